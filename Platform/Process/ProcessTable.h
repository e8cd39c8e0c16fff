// The process table under a /proc folder: each process as the kernel tells it.
#pragma once

#include "Platform/Process/CommandLine.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One process as /proc tells it, before any sampling logic.
struct ProcessRecord {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t ruid = 0;
    uint32_t euid = 0;
    // The kernel's comm, or the executable's full name when comm was cut to 15 bytes.
    QString name;
    QByteArray comm;              // the kernel's comm as it stands
    int64_t startSeconds = 0;     // whole seconds since 1970, as shown
    uint64_t startTicks = 0;      // clock ticks since boot: with the pid, the process's identity
    char state = 0;               // R, S, D, T (stopped), t (traced), Z (zombie) …
    // The controlling terminal's device number (tty_nr); 0 for none. A terminal that hung up (its
    // window closed) leaves its processes none.
    uint32_t terminal = 0;
    // The session's id: its leader's pid; 0 where the leader is in a pid namespace above the
    // reader's (or for a kernel thread).
    int32_t session = 0;
    // Where the arguments lie in the process's memory: they move when it execs a new program.
    // Zero where the kernel hides them (another user's process).
    uint64_t argStart = 0;
    uint64_t argEnd = 0;
    uint64_t cpuTicks = 0;        // utime + stime, in clock ticks
    uint64_t footprintBytes = 0;  // RssAnon + VmSwap: counts what it shares with relatives whole
    bool usageRead = false;       // false when the memory figures could not be read
    // What tells whether the memory can have changed: pages come only by faults, and any page
    // that goes changes the resident count.
    uint64_t faults = 0;          // minor + major page faults
    uint64_t residentPages = 0;
    bool kernelThread = false;
    // Samples since the owner was last read from the kernel (see Reading::cheapest).
    uint8_t ownerAge = 0;

    // The same process as `other` running the same program: same start, name and argument area.
    bool sameProcess(const ProcessRecord& other) const
    {
        return startTicks == other.startTicks && argStart == other.argStart && argEnd == other.argEnd && comm == other.comm;
    }
    // The process `earlier` was, which has exited since and waits to be reaped: its arguments and
    // memory went with it, so what was read of them then still says what it ran. Not when its name
    // changed: it ran another program in between, whose arguments were never read.
    bool endedSince(const ProcessRecord& earlier) const;
};

// A process's full name and its command, which stay as they are until it execs a new program.
struct ProcessIdentity {
    QString name;
    CommandLine command;          // arguments joined by single blanks; else the executable's path; else name
    bool commandRead = false;     // false when the command is a fallback (no arguments to read yet)
};

// A process's entry in the table's folder, with its folder's inode number. The kernel numbers the
// folder afresh each time it makes its inode, so the number holds only while a descriptor of the
// folder or of a file in it is held; a pid that goes to a new process comes with another one.
struct ProcessEntry {
    int32_t pid = 0;
    uint64_t inode = 0;
};

// A systemd service that a process runs in.
struct ServiceUnit {
    QString name;        // "postgresql@15-main.service"
    bool user = false;   // run by the user's service manager (systemctl --user)

    bool operator==(const ServiceUnit&) const = default;
};

// A process's stat file, held open from one sample to the next. Read again from its start, it gives
// the figures afresh without the walk to it that an open costs. Copies share the file; the last one
// closes it.
class OpenProcess {
public:
    bool isOpen() const { return file_ != nullptr; }

private:
    friend class ProcessTable;
    struct File;
    std::shared_ptr<const File> file_;
};

// The process table under a /proc folder (a fixture tree in tests).
class ProcessTable {
public:
    // The most of a command line read. The screens show a line of it, the log keeps its first 160
    // characters, and the rules look for a program and its first arguments; the longest commands
    // of ordinary programs (a browser's renderer with its feature lists) take a few kilobytes. A
    // process can make its own as long as the kernel lets it (megabytes): that is never held whole.
    static constexpr qsizetype maxCommandBytes = 32 * 1024;

    // What tells whether a pid is still a given process, and whether it still runs.
    struct Liveness {
        uint64_t startTicks = 0;
        char state = 0;

        // A zombie (or a process being torn down) has ended; only its parent has not reaped it yet.
        bool ended() const { return state == 'Z' || state == 'X' || state == 'x'; }
        // Stopped by a signal (T) or by a tracer (t).
        bool stopped() const { return state == 'T' || state == 't'; }
    };

    // How sample() reads the figures that change. `status` reads them from /proc/PID/status, as a
    // fixture tree holds them. `cheapest` takes the effective uid from the owner of /proc/PID, the
    // real uid from the last sample while the effective one and the program stay, and the anonymous
    // memory from statm (resident minus shared); it reads status for a process first seen, one that
    // changed its effective uid or program, and while the machine has swap in use. A process changes
    // its user only by a call of its own: one that has not run since the last sample (its processor
    // time, faults and state as they were) keeps the owner it had, read again at least every
    // ownerRecheck samples, since a call shorter than a clock tick moves none of them. The live
    // /proc gives the same figures both ways.
    enum class Reading { status, cheapest };
    static constexpr uint8_t ownerRecheck = 12;

    // The live /proc is read the cheapest way, any other folder through status.
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));
    ProcessTable(QString procRoot, Reading reading);

    const QString& root() const { return root_; }

    // Numeric entries of the folder, in directory order.
    QList<int32_t> pids() const;
    QList<ProcessEntry> entries() const;
    // The same into `into`, replacing what it held and keeping its room for the next call.
    void entries(QList<ProcessEntry>& into) const;
    // The thread ids of a process (its task folder), in directory order; empty when it is gone.
    QList<int32_t> threads(int32_t pid) const;
    // Nothing when the process cannot be read (it ended, or its stat file is malformed).
    std::optional<ProcessRecord> read(int32_t pid) const;
    // The figures a sample needs, read as `reading` says; the name is left empty (see identity()).
    // With `last`, the process's record from the previous sample: see Reading::cheapest; the
    // footprint is taken over when neither its faults nor its resident pages moved since (its
    // memory cannot have changed then).
    std::optional<ProcessRecord> sample(int32_t pid, bool swapInUse, const ProcessRecord* last = nullptr) const;
    // The same for the process listed as `entry`, its stat file held in `open` (the live /proc
    // only, within keptOpenLimit()): opened at the first call, read again at the next ones while
    // it is the listed process's (the folder's inode is the listed one), opened anew when the pid
    // has another process.
    std::optional<ProcessRecord> sample(const ProcessEntry& entry, bool swapInUse, const ProcessRecord* last,
                                        OpenProcess& open) const;
    // Lets the program hold processes' files open: raises its soft limit of open files toward the
    // hard one (to 65,536 at most), and allows one per process within it, less reservedFiles for
    // everything else. Until then no file is held open. Every program started after (by fork)
    // gets back the soft limit the program had before the first raise.
    static void allowKeptFiles();
    // Everything else at once: a disk walk holds a folder open per level (1,000 at most), and a
    // settings save, the log, a Trash move, the desktop's sockets and Qt's own need some more.
    static constexpr qsizetype reservedFiles = 2048;
    // How many processes may have their files held open at once, in the whole program.
    static void setKeptOpenLimit(qsizetype most);
    // How many have them now.
    static qsizetype keptOpen();
    // Whether any swap is in use on the machine (always true for the status reading, which reads
    // the swap of every process anyway).
    bool swapInUse() const;
    // What the kernel counts as the process's share of anonymous memory and swap: Pss_Anon +
    // SwapPss of smaps_rollup, in bytes, where pages it shares with forked relatives count a part
    // each. Nothing when the file cannot be read (another user's process, an older kernel). The
    // kernel walks the process's page tables for it: milliseconds for hundreds of megabytes.
    std::optional<uint64_t> proportionalFootprint(int32_t pid) const;
    // The full name (comm completed from the executable or argv[0] when the kernel cut it to 15
    // bytes) and the command of a process whose stat gave `comm`.
    ProcessIdentity identity(int32_t pid, const QByteArray& comm) const;
    // The arguments joined by single blanks; nothing when there are none (a kernel thread, a zombie,
    // or a process of another user whose arguments are hidden). Only the first maxCommandBytes are
    // read; a longer command line ends there with "…".
    std::optional<QString> commandLine(int32_t pid) const;
    std::optional<QString> executablePath(int32_t pid) const;
    // The working folder (the cwd link); nothing when it cannot be read.
    std::optional<QString> workingFolder(int32_t pid) const;
    // The environment the process was started with, NUL-separated NAME=VALUE entries, at most its
    // first maxEnvironmentBytes; nothing when it cannot be read (another user's, a non-dumpable
    // process, one that has gone).
    std::optional<QByteArray> environment(int32_t pid) const;
    static constexpr qsizetype maxEnvironmentBytes = 256 * 1024;
    // The start time in whole seconds since 1970, read afresh.
    std::optional<int64_t> startSeconds(int32_t pid) const;
    // The start time in clock ticks since boot and the state, read afresh from the stat file alone.
    std::optional<Liveness> liveness(int32_t pid) const;
    // A start time in ticks since boot as whole seconds since 1970.
    int64_t startSeconds(uint64_t startTicks) const;
    // The path of the cgroup v2 line ("0::/user.slice/…"); nothing when absent.
    std::optional<QString> cgroupPath(int32_t pid) const;
    // The service whose cgroup a cgroup v2 path lies in: the innermost component ending in
    // ".service" below the user manager's own (user@UID.service), or any at system level.
    static std::optional<ServiceUnit> serviceUnit(const QString& cgroupPath);

    double ticksPerSecond() const;
    // btime of <root>/stat, read once per folder for the whole run.
    int64_t bootTime() const;

    Reading reading() const { return reading_; }

private:
    int rootFd() const { return *rootFd_; }

    QString root_;
    QByteArray rootBytes_;
    Reading reading_;
    int64_t boot_ = 0;
    std::shared_ptr<const int> rootFd_;   // the folder, open: each process's files are opened from it
};

inline bool ProcessRecord::endedSince(const ProcessRecord& earlier) const
{
    return startTicks == earlier.startTicks && comm == earlier.comm && ProcessTable::Liveness{startTicks, state}.ended();
}
