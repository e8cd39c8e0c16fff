// A focus watcher for tests: the window in front is the one the test names.
#include "support/FakeFocusWatcher.h"

void FakeFocusWatcher::setFrontmost(std::optional<int32_t> pid)
{
    const bool changed = pid && pid != pid_;
    pid_ = pid;
    if (changed)
        emit activated(*pid);
}
