// Test support: how one thread is scheduled, read from the kernel.
#pragma once

#include <QString>

#include <cerrno>
#include <cstdio>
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
    int groupNice = -100;   // its session group's nice (/proc/TID/autogroup); -100 when not read

    bool batch() const { return policy == SCHED_BATCH; }
    bool idleIO() const { return ioClass == 3; }
    // Whether a lever that changes its share of the processor is on: nice 19, on the thread or on
    // its session group.
    bool slowed() const { return nice == 19 || groupNice == 19; }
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
        if (FILE* group = std::fopen(QStringLiteral("/proc/%1/autogroup").arg(tid).toLocal8Bit().constData(), "r")) {
            unsigned long id = 0;
            int nice = 0;
            if (std::fscanf(group, "/autogroup-%lu nice %d", &id, &nice) == 2)
                s.groupNice = nice;
            std::fclose(group);
        }
        return s;
    }
};

inline QString describe(const Scheduling& s)
{
    return QStringLiteral("policy %1, I/O class %2 (%3), nice %4, session group nice %5")
        .arg(s.policy)
        .arg(s.ioClass)
        .arg(s.ioprio)
        .arg(s.nice)
        .arg(s.groupNice);
}

// For QCOMPARE, which frees what it is given; a QVERIFY2 message takes qPrintable(describe(s)).
inline char *toString(const Scheduling& s)
{
    return qstrdup(qPrintable(describe(s)));
}
