// Signals to the user's own processes, only while a pid still names the process meant.
#pragma once

#include "Platform/Process/ProcessTable.h"

#include <cstdint>

// Signals to the current user's own processes, never to a pid that now names another process.
// A process is known by its pid and its start time in clock ticks since boot: a pid reused within
// the same second still starts at another tick.
namespace Signals {
// Whether pid is still the process that started at startTicks and is the current user's (its real
// and its effective user id are ours).
bool isStill(int32_t pid, uint64_t startTicks, const ProcessTable& table);

// Sends sig to pid only while isStill holds. Where the kernel has pidfds the process is pinned
// before the check and signalled through the pidfd, so a pid reused between the check and the
// signal is never hit; elsewhere kill(2) follows the check. True when sent.
bool send(int32_t pid, uint64_t startTicks, int sig, const ProcessTable& table);

// Whether sig was sent to pid and waits to be taken: a stop waits there until the process next
// runs. False when the process cannot be read.
bool pending(int32_t pid, int sig, const ProcessTable& table);
}
