// Sampling the process table into Proc values, with each process's processor share since the last sample.
#include "Core/Process/ProcessScanner.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

bool Proc::operator==(const Proc& o) const
{
    return id == o.id && ppid == o.ppid && uid == o.uid && name == o.name && command == o.command
        && started == o.started && footprintBytes == o.footprintBytes && cpuPercent == o.cpuPercent
        && startTicks == o.startTicks && realUid == o.realUid && exited == o.exited && terminal == o.terminal
        && session == o.session;
}

size_t qHash(const Proc& p, size_t seed)
{
    // 0.0 and -0.0 compare equal, so they must hash alike.
    const double cpu = p.cpuPercent == 0 ? 0.0 : p.cpuPercent;
    return qHashMulti(seed, p.id, p.ppid, p.uid, p.name, p.command, p.started.toSecsSinceEpoch(), p.footprintBytes, cpu,
                      p.startTicks, p.realUid.value_or(p.uid), p.exited, p.terminal, p.session);
}

double Proc::age(const QDateTime& now) const
{
    // Fractions of a second count: a limit in hours need not be a whole number of seconds.
    return double(started.msecsTo(now)) / 1000.0;
}

namespace {

// Read once: Mirev never changes its user, and a system call per process per sample is costly.
uint32_t me()
{
    static const uint32_t uid = uint32_t(::getuid());
    return uid;
}

// How long a process is read afresh at every scan before its stat file is held open.
constexpr qint64 holdAfterMs = 15'000;

} // namespace

bool Proc::isMine() const
{
    return uid == me() && realUid.value_or(uid) == me();
}

uint32_t Proc::foreignUid() const
{
    return uid != me() ? uid : realUid.value_or(uid);
}

ProcessScanner::ProcessScanner(ProcessTable table, Clock clock)
    : table_(std::move(table))
    , clock_(Clocks::orSteady(std::move(clock)))
{
}

Proc ProcessScanner::fromRecord(const ProcessRecord& record, const ProcessIdentity& identity)
{
    Proc proc;
    proc.id = record.pid;
    proc.ppid = record.ppid;
    proc.uid = record.euid;
    proc.realUid = record.ruid;
    proc.name = identity.name;
    proc.command = identity.command;
    proc.started = QDateTime::fromSecsSinceEpoch(record.startSeconds, Qt::UTC);
    proc.startTicks = record.startTicks;
    proc.footprintBytes = record.footprintBytes;
    proc.exited = ProcessTable::Liveness{record.startTicks, record.state}.ended();
    proc.terminal = record.terminal;
    proc.session = record.session;
    return proc;
}

std::optional<Proc> ProcessScanner::read(const ProcessTable& table, int32_t pid)
{
    const std::optional<ProcessRecord> record = table.sample(pid, true);
    if (!record || record->kernelThread)
        return std::nullopt;
    return fromRecord(*record, table.identity(pid, record->comm));
}

QList<Proc> ProcessScanner::scan()
{
    table_.entries(entries_);
    const QList<ProcessEntry>& entries = entries_;
    const QDateTime now = clock_();
    const double ticksPerSecond = table_.ticksPerSecond();
    const bool swapInUse = table_.swapInUse();
    // The inode of a fixture's folder says nothing of what is in it.
    const bool skipKernelThreads = table_.reading() == ProcessTable::Reading::cheapest;
    const qint64 millis = lastAt_.isValid() ? lastAt_.msecsTo(now) : 0;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const uint64_t scan = ++scans_;
    QList<Proc> procs;
    procs.reserve(entries.size());
    QHash<int32_t, uint64_t> kernelThreads;
    kernelThreads.reserve(kernelThreads_.size());
    for (const ProcessEntry& entry : entries) {
        const int32_t pid = entry.pid;
        if (skipKernelThreads && entry.inode != 0) {
            const auto thread = kernelThreads_.constFind(pid);
            if (thread != kernelThreads_.constEnd() && *thread == entry.inode) {
                kernelThreads.insert(pid, entry.inode);
                continue;
            }
        }
        auto known = known_.find(pid);
        Known* earlier = known != known_.end() ? &*known : nullptr;
        // A process's stat file is held once it has been seen for 15 s: until then it is read as any
        // true view must read it. Most processes of a build, a test run or a wave live for
        // seconds, and closing a held file after its process has gone frees the kernel's entries
        // for it, which the reaper frees otherwise; a single scan (the ender's) holds nothing.
        OpenProcess open = earlier ? std::move(earlier->open) : OpenProcess();
        std::optional<ProcessRecord> record = !earlier ? table_.sample(pid, swapInUse)
            : nowMs - earlier->firstSeen < holdAfterMs ? table_.sample(pid, swapInUse, &earlier->record)
                                                       : table_.sample(entry, swapInUse, &earlier->record, open);
        if (!record)
            continue;
        if (record->kernelThread) {
            kernelThreads.insert(pid, entry.inode);
            continue;
        }
        const bool same = earlier && earlier->record.sameProcess(*record);
        // A process that has exited keeps the command it ran.
        const bool ended = earlier && record->endedSince(earlier->record);
        // What was read of it stays in place, shared by the Proc, unless it is read again.
        std::optional<ProcessIdentity> reread;
        if (!(ended || (same && earlier->identity.commandRead)))
            reread = table_.identity(pid, record->comm);
        Proc proc = fromRecord(*record, reread ? *reread : earlier->identity);

        // A pid reused by a new process (another start time, or a counter lower than the
        // remembered one) reads 0 like a process first seen, as does a scan at the same date or
        // after the clock was set back. An exec keeps the processor time.
        if (earlier && earlier->record.startTicks == record->startTicks && record->cpuTicks >= earlier->record.cpuTicks
            && millis > 0)
            proc.cpuPercent = double(record->cpuTicks - earlier->record.cpuTicks) / ticksPerSecond / (double(millis) / 1000.0) * 100.0;
        if (earlier) {
            // What it shares is another question for a new process or a new program.
            if (!same)
                earlier->share = {};
            // A new process on the pid is read afresh for its own first 15 s.
            if (earlier->record.startTicks != record->startTicks) {
                earlier->firstSeen = nowMs;
                open = {};
            }
            earlier->record = std::move(*record);
            if (reread)
                earlier->identity = std::move(*reread);
            earlier->scan = scan;
            earlier->open = std::move(open);
        } else {
            known_.emplace(pid, Known{std::move(*record), std::move(*reread), scan, nowMs, std::move(open), {}});
        }
        procs.append(std::move(proc));
    }
    known_.removeIf([scan](const auto& it) { return it.value().scan != scan; });
    // After a wave of processes has gone, the table shrinks back: every scan walks all of it.
    if (known_.capacity() > 4 * (known_.size() + 256))
        known_.squeeze();
    kernelThreads_ = std::move(kernelThreads);
    lastAt_ = now;
    countSharedOnce(procs, scan);
    return procs;
}

namespace {

// Below this much anonymous memory a process is left out of families: what it could count twice
// is small beside what reading its share costs.
constexpr uint64_t leastShared = 4 * 1024 * 1024;
// A process whose own memory moves has its share read again at most this often (a minute at the
// default interval); in between, what it gained or lost counts whole, as a fork's new pages are
// its own.
constexpr uint64_t shareRefresh = 12;

// Whether a family's size moved enough since a share was read to move the share: each member's part
// of what they share is the whole over their number.
bool familyMoved(uint32_t then, uint32_t now)
{
    return 4 * (then > now ? then - now : now - then) > then;
}

} // namespace

void ProcessScanner::countSharedOnce(QList<Proc>& procs, uint64_t scan)
{
    // A fork shares every anonymous page with its parent until one of them writes it, and the
    // kernel counts each such page whole in both: a parent and its thirty forked workers read as
    // thirty-one times what they hold together. Only processes of some size whose parent is one
    // too can be such a family.
    struct Candidate {
        qsizetype index = 0;     // in procs
        Known* known = nullptr;
        qsizetype parent = -1;   // the candidate it may share with, when any
        qsizetype root = -1;     // the family's eldest, for a member of one
    };
    std::vector<Candidate> candidates;
    QHash<int32_t, qsizetype> byPid;
    for (qsizetype i = 0; i < procs.size(); ++i) {
        if (procs.at(i).footprintBytes < leastShared)
            continue;
        const auto it = known_.find(procs.at(i).id);
        if (it == known_.end())
            continue;
        byPid.insert(procs.at(i).id, qsizetype(candidates.size()));
        candidates.push_back(Candidate{i, &*it});
    }
    if (candidates.size() < 2)
        return;
    // A child may share with its parent only while it has not exec'd: a fork runs in a copy of its
    // parent's memory, its arguments at the same addresses, where an exec gives it memory of its
    // own and its arguments a new place (the stack's, chosen at random). Where the kernel hides
    // where the arguments lie (another user's process), a child may share when it runs the same
    // program, or holds about as much (a fork that renamed itself: a fresh program rarely comes
    // close).
    for (qsizetype i = 0; i < qsizetype(candidates.size()); ++i) {
        const ProcessRecord& child = candidates[i].known->record;
        const auto parent = byPid.constFind(child.ppid);
        if (parent == byPid.constEnd() || *parent == i)
            continue;
        const ProcessRecord& up = candidates[*parent].known->record;
        const bool areasKnown = child.argStart != 0 && up.argStart != 0;
        const bool alike = child.footprintBytes <= 2 * up.footprintBytes && up.footprintBytes <= 2 * child.footprintBytes;
        if (areasKnown ? child.argStart == up.argStart && child.argEnd == up.argEnd : child.comm == up.comm || alike)
            candidates[i].parent = *parent;
    }
    std::vector<uint32_t> children(candidates.size(), 0);
    for (Candidate& c : candidates) {
        if (c.parent < 0)
            continue;
        qsizetype root = c.parent;
        for (size_t steps = 0; candidates[root].parent >= 0 && steps < candidates.size(); ++steps)
            root = candidates[root].parent;
        c.root = root;
        candidates[root].root = root;
        ++children[root];
    }
    for (const Candidate& c : candidates) {
        if (c.root < 0)
            continue;
        const uint32_t family = children[c.root] + 1;
        const uint64_t own = c.known->record.footprintBytes;
        Share& share = c.known->share;
        if (!share.read || share.memberAt + 1 != scan || familyMoved(share.family, family)
            || (own != share.footprintAt && scan - share.readAt >= shareRefresh)) {
            // Unreadable (another user's process), its own count stands.
            const std::optional<uint64_t> counted = table_.proportionalFootprint(c.known->record.pid);
            share = Share{counted.value_or(own), own, family, scan, scan, true};
        }
        share.memberAt = scan;
        procs[c.index].footprintBytes = own >= share.footprintAt ? share.bytes + (own - share.footprintAt)
                                                                  : share.bytes - std::min(share.bytes, share.footprintAt - own);
    }
}

std::optional<QString> ProcessScanner::commandLine(int32_t pid)
{
    return commandLine(ProcessTable(), pid);
}

std::optional<QString> ProcessScanner::commandLine(const ProcessTable& table, int32_t pid)
{
    return table.commandLine(pid);
}
