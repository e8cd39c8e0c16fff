// Sampling the process table into Proc values, with each process's processor share since the last sample.
#pragma once

#include "Core/Base/Clock.h"
#include "Platform/Process/ProcessTable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// One process as sampled.
struct Proc {
    int32_t id = 0;
    int32_t ppid = 0;        // 1: re-parented to init
    uint32_t uid = 0;        // effective user id
    QString name;
    CommandLine command;     // arguments joined by single blanks; else the executable's path; else name
    QDateTime started;       // whole seconds, UTC
    uint64_t footprintBytes = 0;
    double cpuPercent = 0;   // of one core, since the previous sample
    // Clock ticks since boot: with id, what tells this process from a later one given the same pid
    // within the same second. 0 in records not read from the process table.
    uint64_t startTicks = 0;
    // The real user id; none in records that know only the effective one.
    std::optional<uint32_t> realUid;
    // It has exited and waits for its parent to reap it (a zombie).
    bool exited = false;
    // The controlling terminal's device number; 0 without one (a terminal that hung up leaves
    // none). 0 in records not read from the process table.
    uint32_t terminal = 0;
    // The session's id (its leader's pid); 0 where the leader is not seen, and in records not read
    // from the process table.
    int32_t session = 0;

    bool operator==(const Proc& other) const;
    // Seconds from started to now.
    double age(const QDateTime& now) const;
    // The current user's: the effective and the real user id are both ours (a set-user-id program
    // that another user started is not).
    bool isMine() const;
    // The user id shown for a process that is not ours: the effective one, or the real one when
    // only that differs.
    uint32_t foreignUid() const;
};

// Its members move as bytes: a list of thousands grows by moving memory, not by copying each.
Q_DECLARE_TYPEINFO(Proc, Q_RELOCATABLE_TYPE);

size_t qHash(const Proc& proc, size_t seed = 0);

// Turns the process table into Proc values, one list per sample, and remembers each process's
// processor time so the next scan can tell how busy it was in between. A process's name and command
// are read once and reused until it execs a new program (its name or argument area changes) or its
// pid goes to another process; a command the kernel did not give yet is read again. One task at a
// time.
class ProcessScanner {
public:

    // The live table and the steady clock (processor shares are measured over real time, whatever
    // is done to the wall clock) unless a test passes its own.
    explicit ProcessScanner(ProcessTable table = ProcessTable(), Clock clock = {});

    // Every process but kernel threads, in table order; processes that cannot be read are left out.
    QList<Proc> scan();

    // The arguments joined by single blanks, or nothing.
    static std::optional<QString> commandLine(int32_t pid);
    // One process as a scan lists it, with no processor use; nothing for a kernel thread or a
    // process that cannot be read.
    static std::optional<Proc> read(const ProcessTable& table, int32_t pid);
    static std::optional<QString> commandLine(const ProcessTable& table, int32_t pid);

private:
    static Proc fromRecord(const ProcessRecord& record, const ProcessIdentity& identity);

    // The kernel's proportional count of a process's anonymous memory, read while it may share
    // pages with forked relatives: what was read, at which footprint of its own and in a family of
    // how many, at which scan, and the last scan that found it in a family.
    struct Share {
        uint64_t bytes = 0;
        uint64_t footprintAt = 0;
        uint32_t family = 0;
        uint64_t readAt = 0;
        uint64_t memberAt = 0;
        bool read = false;
    };
    // Gives the processes of procs that may share anonymous memory with relatives their share of
    // it (see the definition).
    void countSharedOnce(QList<Proc>& procs, uint64_t scan);

    // What the last scan saw of a process: its figures (processor time, memory), and what stays
    // fixed until it execs a new program, kept while the same process (start, name, argument
    // area) holds the pid.
    struct Known {
        ProcessRecord record;
        ProcessIdentity identity;
        uint64_t scan = 0;   // the last scan that saw it
        qint64 firstSeen = 0; // when a scan first saw it, by the scanner's clock (ms)
        OpenProcess open;    // its stat file, held open for the next scan
        Share share;
    };

    ProcessTable table_;
    Clock clock_;
    QHash<int32_t, Known> known_;
    QList<ProcessEntry> entries_;   // the last scan's listing, its room kept for the next
    QDateTime lastAt_;       // when the last scan ran, by the scanner's clock
    uint64_t scans_ = 0;
    // Kernel threads of the live table by pid, with the inode of their folder: one is skipped
    // unread while its folder is the same, since a kernel thread never becomes anything else.
    QHash<int32_t, uint64_t> kernelThreads_;
};
