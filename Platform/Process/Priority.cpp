// Moving a process's threads to the background and back: scheduling policy, I/O class and nice.
#include "Platform/Process/Priority.h"

#include "Platform/Files/SmallFile.h"
#include "Platform/Process/Signals.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace Priority {
namespace {

// Lowers a process's threads in scheduling policy, I/O class and nice value, and puts them back
// from a record of what was found. For each thread, plan reads the current values and picks those
// that may be undone, then demoteThread applies them and keeps what the kernel accepted. demote
// gathers the results into a Demotion, which restore takes later. Pid and start ticks are checked
// together along the way, so a reused pid is not taken for the same process. Autogroups have a
// path of their own: sessionGroupsShare tells whether they matter for a process, and setGroupNice
// changes their nice value.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassShift = 13;
constexpr int ioprioClassNone = 0;
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioClassIdle = 3;
// The bit number of CAP_SYS_NICE in a capability mask, as holdsSysNice tests it.
constexpr int capSysNice = 23;

// The class sits above the level bits: best effort at level 4 is (2 << 13) | 4 = 16388, and
// shifting right by 13 gives 2 again.
int ioClass(int ioprio)
{
    return ioprio >> ioprioClassShift;
}

// The value may carry SCHED_RESET_ON_FORK beside the policy, so callers mask that flag out before
// comparing.
std::optional<int> policyOf(int32_t tid)
{
    const int policy = ::sched_getscheduler(tid);
    return policy < 0 ? std::nullopt : std::optional<int>(policy);
}

bool setPolicy(int32_t tid, int policy)
{
    // The priority stays 0, the one value Linux accepts for SCHED_OTHER and SCHED_BATCH.
    const sched_param param{};
    return ::sched_setscheduler(tid, policy, &param) == 0;
}

std::optional<int> ioprioOf(int32_t tid)
{
    const long value = ::syscall(SYS_ioprio_get, ioprioWhoProcess, tid);
    return value < 0 ? std::nullopt : std::optional<int>(int(value));
}

bool setIoprio(int32_t tid, int ioprio)
{
    return ::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, ioprio) == 0;
}

std::optional<int> niceOf(int32_t tid)
{
    // -1 is a valid nice value as well as the error result. Clearing errno first is what tells the
    // two apart.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(tid));
    return value == -1 && errno != 0 ? std::nullopt : std::optional<int>(value);
}

bool setNice(int32_t tid, int nice)
{
    return ::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

// The class none carries no level when it is set, whatever a read of it reports.
int settable(int ioprio)
{
    return ioClass(ioprio) == ioprioClassNone ? 0 : ioprio;
}

QByteArray readFile(const QString& path)
{
    return SmallFile::read(path).value_or(QByteArray());
}

// Whether this program holds CAP_SYS_NICE where the kernel checks it.
bool selfHoldsSysNice(const ProcessTable& table)
{
    return holdsSysNice(readFile(table.root() + QStringLiteral("/self/status")), readFile(table.root() + QStringLiteral("/self/uid_map")));
}

// The RLIMIT_NICE of `who` ("self" or a pid) under the table's root.
std::optional<uint64_t> niceLimitOf(const ProcessTable& table, const QString& who)
{
    return niceLimit(readFile(table.root() + QLatin1Char('/') + who + QStringLiteral("/limits")));
}

// Whether this program's own RLIMIT_NICE or CAP_SYS_NICE lets it set a nice value back to `nice`.
bool selfMaySetNice(int nice, const ProcessTable& table)
{
    return niceUndoPermitted(nice, niceLimitOf(table, QStringLiteral("self")), selfHoldsSysNice(table));
}

// Whether a process's threads may have their nice value lowered back: its RLIMIT_NICE, or our
// CAP_SYS_NICE.
struct NiceRights {
    std::optional<uint64_t> limit;
    bool capable = false;

    // Asks about the thread's present nice, since that is the value a later restore has to set. A
    // thread whose nice cannot be read counts as not undoable.
    bool undoable(int32_t tid) const
    {
        const auto nice = niceOf(tid);
        return nice && niceUndoPermitted(*nice, limit, capable);
    }
};

NiceRights niceRights(int32_t pid, const ProcessTable& table)
{
    return {niceLimitOf(table, QString::number(pid)), selfHoldsSysNice(table)};
}

// What a demotion would change on a thread, as the values to set back: SCHED_OTHER, the default or
// a best-effort I/O class (a real-time one could not be set again without a capability), a nice
// below 19 that may be lowered back.
ThreadChange plan(int32_t tid, bool niceUndoable, Parts parts)
{
    ThreadChange change{tid, {}, {}, {}};
    // The flag is masked for the comparison but kept in the record, so demoteThread can carry it
    // over.
    if (const auto policy = policyOf(tid); parts == Parts::all && policy && (*policy & ~SCHED_RESET_ON_FORK) == SCHED_OTHER)
        change.policy = *policy;
    if (const auto ioprio = ioprioOf(tid);
        ioprio && (ioClass(*ioprio) == ioprioClassNone || ioClass(*ioprio) == ioprioClassBestEffort))
        change.ioprio = *ioprio;
    if (const auto nice = niceOf(tid); parts == Parts::all && nice && *nice < backgroundNice && niceUndoable)
        change.nice = *nice;
    return change;
}

// The planned changes made, each recorded only once the kernel took it.
ThreadChange demoteThread(const ThreadChange& planned)
{
    const int32_t tid = planned.tid;
    ThreadChange change{tid, {}, {}, {}};
    // Reset-on-fork is carried into the new policy, as the kernel refuses to let an unprivileged
    // caller clear it.
    if (planned.policy && setPolicy(tid, SCHED_BATCH | (*planned.policy & SCHED_RESET_ON_FORK)))
        change.policy = planned.policy;
    // Idle has no levels, so the class alone is set: 3 << 13 = 24576.
    if (planned.ioprio && setIoprio(tid, ioprioClassIdle << ioprioClassShift))
        change.ioprio = planned.ioprio;
    if (planned.nice && setNice(tid, backgroundNice))
        change.nice = planned.nice;
    return change;
}

bool changes(const ThreadChange& change)
{
    return change.policy || change.ioprio || change.nice;
}

} // namespace

bool niceUndoPermitted(int nice, std::optional<uint64_t> niceLimit, bool capable)
{
    if (capable)
        return true;
    // The limit counts upwards from 1 for nice 19 to 40 for nice -20. Going back to nice 0
    // therefore needs a limit of at least 20, and nice 10 needs 10. An unknown limit permits
    // nothing.
    return niceLimit && uint64_t(20 - nice) <= *niceLimit;
}

std::optional<uint64_t> niceLimit(const QByteArray& limits)
{
    static const QByteArray label = "Max nice priority";
    for (const QByteArray& line : limits.split('\n')) {
        if (!line.startsWith(label))
            continue;
        // The label contains blanks itself, so it is cut off before the split; the first field
        // left is the soft limit and the next the hard one.
        const QList<QByteArray> fields = line.mid(label.size()).simplified().split(' ');
        if (fields.isEmpty() || fields.first().isEmpty())
            return std::nullopt;
        if (fields.first() == "unlimited")
            return std::numeric_limits<uint64_t>::max();
        bool ok = false;
        const qulonglong value = fields.first().toULongLong(&ok);
        return ok ? std::optional<uint64_t>(value) : std::nullopt;
    }
    return std::nullopt;
}

bool holdsSysNice(const QByteArray& status, const QByteArray& uidMap)
{
    // The map must cover all ids one to one. In a user namespace with another map, a set
    // capability bit would not count for the kernel's check on processes outside it.
    if (uidMap.simplified() != "0 0 4294967295")
        return false;
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        // The mask is hexadecimal: 800000 shifted right by 23 leaves 1, so the capability is held.
        // Text that does not parse counts as not held.
        return ok && ((caps >> capSysNice) & 1);
    }
    return false;
}

bool mayUndoNice(const ProcessTable& table)
{
    // Zero stands for the ordinary nice of a process. Unlike the variant that takes a pid, this
    // one looks at the program's own limit.
    return selfMaySetNice(0, table);
}

bool mayUndoNiceOf(int32_t pid, const ProcessTable& table)
{
    return Reader(table, {}).mayUndoNiceOf(pid);
}

std::optional<Autogroup> parseAutogroup(const QByteArray& text)
{
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() != 3 || !words.at(0).startsWith("/autogroup-") || words.at(1) != "nice")
        return std::nullopt;
    bool idOk = false;
    bool niceOk = false;
    // "/autogroup-" is 11 characters long, so "/autogroup-42 nice 5" gives id 42 and nice 5.
    const qulonglong id = words.at(0).mid(11).toULongLong(&idOk);
    const int nice = words.at(2).toInt(&niceOk);
    if (!idOk || !niceOk || nice < -20 || nice > 19)
        return std::nullopt;
    return Autogroup{uint64_t(id), nice};
}

std::optional<Autogroup> autogroupOf(int32_t pid, const ProcessTable& table)
{
    if (pid <= 0)
        return std::nullopt;
    const auto text = SmallFile::read(table.root() + QStringLiteral("/%1/autogroup").arg(pid));
    return text ? parseAutogroup(*text) : std::nullopt;
}

bool sessionGroupsShare(int32_t pid, const ProcessTable& table, const QString& cgroupRoot)
{
    return Reader(table, cgroupRoot).sessionGroupsShare(pid);
}

Reader::Reader(const ProcessTable& table, QString cgroupRoot)
    : table_(table)
    , cgroupRoot_(std::move(cgroupRoot))
{
}

bool Reader::sessionGroupsShare(int32_t pid)
{
    // Read at the first question and kept for the life of the Reader, so a later change of the
    // setting is seen only by a new Reader. An unreadable file counts as off.
    if (!on_)
        on_ = readFile(table_.root() + QStringLiteral("/sys/kernel/sched_autogroup_enabled")).trimmed() == "1";
    if (!*on_)
        return false;
    const QByteArray lines = readFile(table_.root() + QStringLiteral("/%1/cgroup").arg(pid));
    if (lines.isEmpty())
        return false;
    QByteArray unified;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        // Cut by length instead of taking the third field, because a path may itself contain
        // colons. For "0::/a:b" the cut is 1 + 0 + 2 = 3 characters, which leaves "/a:b".
        const QByteArray path = line.mid(fields.at(0).size() + fields.at(1).size() + 2);
        // A version 1 hierarchy of the cpu controller: the root group or not.
        if (fields.at(1).split(',').contains("cpu"))
            return path == "/";
        // The version 2 entry has number 0 and no controller names. It is only remembered, since a
        // version 1 cpu line further down would decide the matter instead.
        if (fields.at(0) == "0" && fields.at(1).isEmpty())
            unified = path;
    }
    // Version 2: any group on its path below the root that the cpu controller reaches weighs it.
    const QList<QByteArray> parts = unified.split('/');
    QString group = cgroupRoot_;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        // The path grows one level at a time: "/a/b" checks the root plus "/a", then plus "/a/b".
        // The root itself is not checked, so a process sitting there gets true.
        group += QLatin1Char('/') + QString::fromUtf8(part);
        if (reachesCpu(group))
            return false;
    }
    return true;
}

bool Reader::reachesCpu(const QString& group)
{
    if (const auto known = reachesCpu_.constFind(group); known != reachesCpu_.constEnd())
        return *known;
    // Compared as whole words, so "cpuset" does not pass for "cpu". An unreadable file gives no
    // controllers, and that answer is kept for the group too.
    const bool reaches = readFile(group + QStringLiteral("/cgroup.controllers")).simplified().split(' ').contains("cpu");
    reachesCpu_.insert(group, reaches);
    return reaches;
}

bool Reader::mayUndoNiceOf(int32_t pid)
{
    // The capability belongs to this program and is read once; the limit belongs to the process
    // asked about and is read for each call.
    if (!capable_)
        capable_ = selfHoldsSysNice(table_);
    // A thread at 19 goes back to 0 at worst (a lower nice is not planned to be lowered further).
    return niceUndoPermitted(0, niceLimitOf(table_, QString::number(pid)), *capable_);
}

bool mayGiveBackGroupNice(int earlier, const ProcessTable& table)
{
    // Values from 0 up need no rights, so the limits and status files are read only for a negative
    // one.
    return earlier >= 0
        || selfMaySetNice(earlier, table);
}

bool setGroupNice(int32_t pid, uint64_t startTicks, uint64_t id, int nice, const ProcessTable& table)
{
    const QByteArray path = QFile::encodeName(table.root() + QStringLiteral("/%1/autogroup").arg(pid));
    const QByteArray text = QByteArray::number(nice);
    // 100 ms is the kernel's spacing; a second covers others changing theirs at the same time.
    for (int tries = 0; tries < 40; ++tries) {
        // Identity and group are checked on each pass, as the process may end or move to another
        // session's group during the waits.
        if (!Signals::isStill(pid, startTicks, table))
            return false;
        const auto now = autogroupOf(pid, table);
        if (!now || now->id != id)
            return false;
        // Success is told by reading the wanted value back, not by the write alone. A group that
        // already has it is left untouched.
        if (now->nice == nice)
            return true;
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (written == text.size())
            continue;
        // EAGAIN is the kernel's answer to changes that come too fast and is worth a wait: 40
        // tries at 25 ms make up the second. Other errors would not pass with time.
        if (error != EAGAIN)
            return false;
        ::usleep(25'000);
    }
    return false;
}

std::optional<Demotion> demote(int32_t pid, uint64_t startTicks, const ProcessTable& table, Parts parts)
{
    if (pid <= 0 || !Signals::isStill(pid, startTicks, table))
        return std::nullopt;
    // The limit and capability are read once for the whole process; each thread is then judged by
    // its own nice value.
    const NiceRights rights = niceRights(pid, table);
    Demotion demotion{pid, startTicks, {}};
    for (int32_t tid : table.threads(pid)) {
        if (!Signals::isStill(pid, startTicks, table))
            break;
        const ThreadChange change = demoteThread(plan(tid, rights.undoable(tid), parts));
        if (changes(change))
            demotion.threads.append(change);
    }
    if (demotion.threads.isEmpty())
        return std::nullopt;
    return demotion;
}

// Uses the same plan step as demote but stops short of applying it. The kernel may still refuse a
// change listed here, so demote can end up with fewer.
QList<ThreadChange> planned(int32_t pid, uint64_t startTicks, const ProcessTable& table, Parts parts)
{
    if (pid <= 0 || !Signals::isStill(pid, startTicks, table))
        return {};
    const NiceRights rights = niceRights(pid, table);
    QList<ThreadChange> list;
    for (int32_t tid : table.threads(pid))
        if (const ThreadChange change = plan(tid, rights.undoable(tid), parts); changes(change))
            list.append(change);
    return list;
}

// An empty field in the result means that value was not changed, can no longer be read, or has
// been altered since. The values kept are the recorded originals, not the present ones.
ThreadChange holding(const ThreadChange& change)
{
    ThreadChange held{change.tid, {}, {}, {}};
    if (change.policy) {
        if (const auto now = policyOf(change.tid); now && (*now & ~SCHED_RESET_ON_FORK) == SCHED_BATCH)
            held.policy = change.policy;
    }
    if (change.ioprio) {
        if (const auto now = ioprioOf(change.tid); now && ioClass(*now) == ioprioClassIdle)
            held.ioprio = change.ioprio;
    }
    // An unreadable nice is an empty optional, which never equals 19, so a thread that has ended
    // holds nothing.
    if (change.nice && niceOf(change.tid) == backgroundNice)
        held.nice = change.nice;
    return held;
}

bool restore(const Demotion& demotion, const ProcessTable& table)
{
    if (demotion.pid <= 0 || !Signals::isStill(demotion.pid, demotion.startTicks, table))
        return false;
    // The main thread is the one whose tid equals the pid. Its record stands in for threads that
    // have none of their own, and if it has none either, such threads are skipped.
    const ThreadChange* main = nullptr;
    for (const ThreadChange& change : demotion.threads)
        if (change.tid == demotion.pid)
            main = &change;
    for (int32_t tid : table.threads(demotion.pid)) {
        const ThreadChange* change = main;
        // A thread's own record wins over the main thread's, since threads may have had different
        // values before.
        for (const ThreadChange& c : demotion.threads)
            if (c.tid == tid)
                change = &c;
        if (!change)
            continue;
        // Checked again before each thread: the process may have ended (and its pid been reused) since.
        if (!Signals::isStill(demotion.pid, demotion.startTicks, table))
            return false;
        // Only what still reads as the demotion left it: the program may have changed it since.
        if (change->nice && niceOf(tid) == backgroundNice)
            setNice(tid, *change->nice);
        if (change->ioprio) {
            if (const auto now = ioprioOf(tid); now && ioClass(*now) == ioprioClassIdle)
                setIoprio(tid, settable(*change->ioprio));
        }
        if (change->policy) {
            if (const auto now = policyOf(tid); now && (*now & ~SCHED_RESET_ON_FORK) == SCHED_BATCH)
                setPolicy(tid, SCHED_OTHER | (*now & SCHED_RESET_ON_FORK));
        }
    }
    // True says that the process was still there at each check; the results of the single set
    // calls are not part of it.
    return true;
}

} // namespace Priority

void Priority::lowerCurrentThread(int nice)
{
    // On Linux PRIO_PROCESS accepts a thread id. The process id here would name the main thread,
    // whichever thread made the call.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, nice);
}
