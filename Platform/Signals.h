#pragma once

#include "Platform/ProcessTable.h"

#include <cstdint>

// Signals to the current user's own processes, never to a pid that now names another process.
namespace Signals {
// Whether pid is still the current user's process (effective uid) that started at startSeconds.
bool isStill(int32_t pid, int64_t startSeconds, const ProcessTable& table);

// Sends sig to pid only while that pid is still the process that started at startSeconds (whole
// seconds since 1970) and is the current user's (effective uid). Where the kernel has pidfds the
// process is pinned before the check and signalled through the pidfd, so a pid reused between the
// check and the signal is never hit; elsewhere kill(2) follows the check. True when sent.
bool send(int32_t pid, int64_t startSeconds, int sig, const ProcessTable& table);
}
