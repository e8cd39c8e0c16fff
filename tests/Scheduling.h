// Test support: how one thread is scheduled, read from the kernel.
#pragma once

#include <QString>

#include <cerrno>
#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// How one thread is scheduled, read straight from the kernel.
struct Scheduling {
    int policy = -1;   // without the reset-on-fork flag
    int ioClass = -1;
    int ioprio = -1;
    int nice = 0;

    bool batch() const { return policy == SCHED_BATCH; }
    bool idleIO() const { return ioClass == 3; }
    bool operator==(const Scheduling&) const = default;

    static Scheduling of(int32_t tid)
    {
        Scheduling s;
        const int policy = ::sched_getscheduler(tid);
        s.policy = policy < 0 ? -1 : policy & ~SCHED_RESET_ON_FORK;
        const long ioprio = ::syscall(SYS_ioprio_get, 1, tid);
        s.ioprio = int(ioprio);
        s.ioClass = ioprio < 0 ? -1 : int(ioprio >> 13);
        errno = 0;
        s.nice = ::getpriority(PRIO_PROCESS, id_t(tid));
        return s;
    }
};

inline QString describe(const Scheduling& s)
{
    return QStringLiteral("policy %1, I/O class %2 (%3), nice %4").arg(s.policy).arg(s.ioClass).arg(s.ioprio).arg(s.nice);
}

// For QCOMPARE, which frees what it is given; a QVERIFY2 message takes qPrintable(describe(s)).
inline char *toString(const Scheduling& s)
{
    return qstrdup(qPrintable(describe(s)));
}
