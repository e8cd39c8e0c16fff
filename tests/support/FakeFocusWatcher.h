// A focus watcher for tests: the window in front is the one the test names.
#pragma once

#include "Platform/Desktop/FocusWatcher.h"

// The window in front is the one the test names.
class FakeFocusWatcher : public FocusWatcher {
    Q_OBJECT
public:
    using FocusWatcher::FocusWatcher;

    std::optional<int32_t> frontmostPid() const override { return pid_; }
    // Brings pid's window to the front (activated when it changes); nothing clears it.
    void setFrontmost(std::optional<int32_t> pid);

private:
    std::optional<int32_t> pid_;
};
