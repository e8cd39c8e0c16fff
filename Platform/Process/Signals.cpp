// Signals to the user's own processes, only while a pid still names the process meant.
#include "Platform/Process/Signals.h"

#include "Platform/Files/SmallFile.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace Signals {

bool isStill(int32_t pid, uint64_t startTicks, const ProcessTable& table)
{
    const auto record = table.read(pid);
    const auto me = uint32_t(::getuid());
    return record && !record->kernelThread && record->startTicks == startTicks && record->euid == me
        && record->ruid == me;
}

namespace {

int openPidfd(int32_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool sendThroughPidfd(int fd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
#else
    return false;
#endif
}

} // namespace

bool send(int32_t pid, uint64_t startTicks, int sig, const ProcessTable& table)
{
    // 0 and negative pids name process groups or every process.
    if (pid <= 0)
        return false;
    const int fd = openPidfd(pid);
    if (fd >= 0) {
        const bool sent = isStill(pid, startTicks, table) && sendThroughPidfd(fd, sig);
        ::close(fd);
        return sent;
    }
    if (errno == ESRCH)
        return false;
    // No pidfds here (an older kernel, or out of descriptors): check, then signal by pid.
    return isStill(pid, startTicks, table) && ::kill(pid, sig) == 0;
}

bool pending(int32_t pid, int sig, const ProcessTable& table)
{
    if (pid <= 0 || sig <= 0 || sig > 64)
        return false;
    const auto status = SmallFile::read(table.root() + QStringLiteral("/%1/status").arg(pid));
    if (!status)
        return false;
    // A signal sent to the process waits in its shared set ("ShdPnd"), one sent to a thread in that
    // thread's ("SigPnd"): masks in hexadecimal, signal n at bit n - 1.
    const uint64_t bit = uint64_t(1) << (sig - 1);
    for (const QByteArray& line : status->split('\n')) {
        if (!line.startsWith("ShdPnd:") && !line.startsWith("SigPnd:"))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (mask & bit))
            return true;
    }
    return false;
}

} // namespace Signals
