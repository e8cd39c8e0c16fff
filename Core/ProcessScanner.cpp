/*
 * Gives Proc the equality and hash that hashed containers need, its age in seconds, and the test
 * for the current user's processes.
 */
#include "Core/ProcessScanner.h"

#include <unistd.h>

bool Proc::operator==(const Proc& o) const
{
    return id == o.id && ppid == o.ppid && uid == o.uid && name == o.name && command == o.command
        && started == o.started && footprintBytes == o.footprintBytes && cpuPercent == o.cpuPercent;
}

size_t qHash(const Proc& p, size_t seed)
{
    // 0.0 and -0.0 compare equal, so they must hash alike.
    const double cpu = p.cpuPercent == 0 ? 0.0 : p.cpuPercent;
    // Only the whole seconds of started go in; equal values still hash alike, since equal times
    // have equal seconds.
    return qHashMulti(seed, p.id, p.ppid, p.uid, p.name, p.command, p.started.toSecsSinceEpoch(), p.footprintBytes, cpu);
}

double Proc::age(const QDateTime& now) const
{
    return double(started.secsTo(now));
}

double Proc::age() const
{
    return age(QDateTime::currentDateTimeUtc());
}

bool Proc::isMine() const
{
    return uid == uint32_t(::getuid());
}
