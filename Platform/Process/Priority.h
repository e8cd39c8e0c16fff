// Moving a process's threads to the background and back: scheduling policy, I/O class and nice.
#pragma once

#include "Platform/Process/ProcessTable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// Moving a process to the background in ways the same user can take back, thread by thread:
// SCHED_BATCH in place of SCHED_OTHER, the idle I/O class in place of the default or best-effort
// one, and nice 19 only where lowering it back is permitted (the process's RLIMIT_NICE, or
// CAP_SYS_NICE). A change whose undo the kernel would refuse is not made.
namespace Priority {

inline constexpr int backgroundNice = 19;

// What a demotion changed on one thread: the values it found, to be put back.
struct ThreadChange {
    int32_t tid = 0;
    std::optional<int> policy;  // SCHED_OTHER, with its reset-on-fork flag
    std::optional<int> ioprio;  // as ioprio_get gave it
    std::optional<int> nice;

    bool operator==(const ThreadChange&) const = default;
};

struct Demotion {
    int32_t pid = 0;
    uint64_t startTicks = 0;    // the process the changes were made on: its start in ticks since boot
    QList<ThreadChange> threads;

    bool operator==(const Demotion&) const = default;
};

// What a demotion changes: everything above, or only the I/O class (the processor share being left
// to the user's service manager).
enum class Parts { all, io };

// Demotes every thread of pid while it is the current user's process that started at startTicks;
// nothing when no thread was changed.
std::optional<Demotion> demote(int32_t pid, uint64_t startTicks, const ProcessTable& table, Parts parts = Parts::all);
// What a demotion of pid would change on each of its threads, read without changing anything: the
// values it would set back, thread by thread, as demote decides them. Empty when the pid no longer
// names the process or nothing would change.
QList<ThreadChange> planned(int32_t pid, uint64_t startTicks, const ProcessTable& table, Parts parts = Parts::all);
// The part of a thread's change that still reads as the demotion left it (the batch policy, the idle
// I/O class, nice 19): what the demotion still holds on that thread.
ThreadChange holding(const ThreadChange& change);
// Puts back what the demotion changed and what is still as the demotion left it, on every thread
// of the process (threads started since inherited the main thread's values). Nothing is touched
// when the pid no longer names that process; false then.
bool restore(const Demotion& demotion, const ProcessTable& table);

// Whether this program may give nice 0 back after setting 19 on one of its own kind (a process with
// its limits): its RLIMIT_NICE allows it, or it holds CAP_SYS_NICE.
bool mayUndoNice(const ProcessTable& table);
// Whether pid's threads may have nice 19 lowered back to what they have now: its RLIMIT_NICE, or
// this program's CAP_SYS_NICE.
bool mayUndoNiceOf(int32_t pid, const ProcessTable& table);

// The kernel's automatic session groups ("autogroups"): with them on, the processor is shared
// between sessions (a terminal's, a desktop launch's) before it is shared between the threads of a
// session by their nice values, so neither nice 19 nor the batch class of one program moves any
// share away from another session. A session group's own nice (/proc/PID/autogroup) does: the
// same user may set it to 19 and back to any value from 0 up.
struct Autogroup {
    uint64_t id = 0;   // the kernel's number of the group ("/autogroup-ID")
    int nice = 0;      // the group's nice before the lever

    bool operator==(const Autogroup&) const = default;
};
// The "/autogroup-ID nice N" text of /proc/PID/autogroup; nothing for any other.
std::optional<Autogroup> parseAutogroup(const QByteArray& text);
// pid's session group as the kernel states it now.
std::optional<Autogroup> autogroupOf(int32_t pid, const ProcessTable& table);
// Whether session groups share the processor for pid: they are on, and pid's processor group is the
// root one (no control group above it weighs processor time, where session groups do not apply).
// `cgroupRoot` is where the cgroup v2 hierarchy is mounted.
bool sessionGroupsShare(int32_t pid, const ProcessTable& table, const QString& cgroupRoot);

// sessionGroupsShare and mayUndoNiceOf for one who asks of many processes: what does not depend on
// the process (whether session groups are on, this program's CAP_SYS_NICE) is read once, and
// whether the cpu controller reaches a control group once per group.
class Reader {
public:
    Reader(const ProcessTable& table, QString cgroupRoot);
    bool sessionGroupsShare(int32_t pid);
    bool mayUndoNiceOf(int32_t pid);

private:
    bool reachesCpu(const QString& group);

    const ProcessTable& table_;
    QString cgroupRoot_;
    std::optional<bool> on_;
    std::optional<bool> capable_;
    QHash<QString, bool> reachesCpu_;
};
// Whether a session group's nice may be given back: 0 and up always, below 0 only with the
// rights lowering a nice needs (this program's RLIMIT_NICE or CAP_SYS_NICE).
bool mayGiveBackGroupNice(int earlier, const ProcessTable& table);
// Sets the nice of pid's session group, while pid is still the process that started at startTicks
// and still in group `id`. The kernel takes one such change per 100 ms from an ordinary user:
// one it turns away for that is tried again, within a bound. False when not made.
bool setGroupNice(int32_t pid, uint64_t startTicks, uint64_t id, int nice, const ProcessTable& table);
// Whether a nice value may be lowered back to `nice`: the process's RLIMIT_NICE soft limit allows
// 20 - nice, or the caller holds CAP_SYS_NICE.
bool niceUndoPermitted(int nice, std::optional<uint64_t> niceLimit, bool capable);
// The soft "Max nice priority" of a limits file; "unlimited" reads as the largest value.
std::optional<uint64_t> niceLimit(const QByteArray& limits);
// Whether a status file's CapEff holds CAP_SYS_NICE and the uid map is the whole identity map
// (the initial user namespace, where the kernel checks the capability).
bool holdsSysNice(const QByteArray& status, const QByteArray& uidMap);
}

namespace Priority {
// Lowers the calling thread alone to a background share of the processor (nice `nice` on Linux,
// where each thread carries its own nice value). Nothing happens when the kernel refuses.
void lowerCurrentThread(int nice = 10);
}
