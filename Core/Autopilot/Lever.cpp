// The autopilot's two reversible levers, pausing and demoting, and the read-back of their effect.
#include "Core/Autopilot/Lever.h"

#include "Core/Gate/Killer.h"
#include "Platform/Process/Signals.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <csignal>

namespace Lever {
namespace {

// The sampled processes by pid (the first listed with it), those whose start is known.
class Sampled {
public:
    explicit Sampled(const QList<Proc>& procs)
    {
        byPid_.reserve(procs.size());
        for (const Proc& p : procs)
            if (!byPid_.contains(p.id))
                byPid_.insert(p.id, &p);
    }
    const Proc* operator()(int32_t pid) const
    {
        const Proc* p = byPid_.value(pid);
        return p && p->started.isValid() ? p : nullptr;
    }

private:
    QHash<int32_t, const Proc*> byPid_;
};

// act(pid, start ticks) for each pid of the sample, in order; those it touched.
template <typename Act>
QList<ActedOn> eachSampled(const QList<int32_t>& pids, const QList<Proc>& procs, Act act)
{
    const Sampled sampled(procs);
    QList<ActedOn> touched;
    for (int32_t pid : pids) {
        if (const Proc* p = sampled(pid); p && Killer::isSame(*p))
            if (auto t = act(pid, p->startTicks))
                touched.append(*t);
    }
    return touched;
}

// The processes that started the pids, as the sample links them: the shells and launchers that
// wait on them.
QSet<int32_t> startersOf(const QSet<int32_t>& pids, const QList<Proc>& procs)
{
    QHash<int32_t, int32_t> parent;
    for (const Proc& p : procs)
        parent.insert(p.id, p.ppid);
    QSet<int32_t> starters;
    for (int32_t pid : pids) {
        int32_t at = parent.value(pid, 0);
        while (at > 1 && !starters.contains(at) && !pids.contains(at)) {
            starters.insert(at);
            at = parent.value(at, 0);
        }
    }
    return starters;
}

// Every process's session group, by group: read only when a group's members are asked for.
QHash<uint64_t, QList<int32_t>> sessionGroups(const ProcessTable& table)
{
    QHash<uint64_t, QList<int32_t>> groups;
    for (int32_t pid : table.pids())
        if (const auto group = Priority::autogroupOf(pid, table))
            groups[group->id].append(pid);
    return groups;
}

// Whether the session group holds a process that is none of `ours`, read process by process until
// one is found: most groups hold others, and the first tells. From the sample (`session` its
// session there, where known), the processes it lists in that session (or in one not known) are
// read first and those it lists in another never: a session group is made by setsid and handed
// down by fork, as the session is, so its members share one session; then those it does not list.
// Else every process.
bool holdsOthers(uint64_t group, const QSet<int32_t>& ours, const ProcessTable& table, const QList<Proc>* sample,
                 int32_t session)
{
    const auto other = [&](int32_t pid) {
        if (ours.contains(pid))
            return false;
        const auto now = Priority::autogroupOf(pid, table);
        return now && now->id == group;
    };
    if (!sample || session <= 0) {
        const QList<int32_t> pids = table.pids();
        return std::any_of(pids.cbegin(), pids.cend(), other);
    }
    QSet<int32_t> listed;
    listed.reserve(sample->size());
    for (const Proc& p : *sample) {
        listed.insert(p.id);
        if ((p.session == session || p.session <= 0) && other(p.id))
            return true;
    }
    const QList<int32_t> pids = table.pids();
    return std::any_of(pids.cbegin(), pids.cend(), [&](int32_t pid) { return !listed.contains(pid) && other(pid); });
}

const QString& cgroupMount()
{
    static const QString mount = ServiceManager::cgroupMount(Killer::liveTable());
    return mount;
}

// One process a demotion would reach and what could slow it.
struct Candidate {
    int32_t pid = 0;
    uint64_t startTicks = 0;
    std::optional<ServiceManager::Scope> scope;   // its scope of its own
    std::optional<Priority::Autogroup> group;     // its session group, where groups share
    Slowing lever = Slowing::none;
    Slowing fallback = Slowing::none;             // the lever once the scope is refused
};

// What the candidates of a demotion of the pids are read for: the demotion (or its plan), which
// wants each of them and reads a session group's members afresh from every process; or the
// question how one would slow them, which wants only the first that a lever would slow, looks for a
// group's members only where the sample says they may be and reads each session's group once: an
// answer that a demotion of the same pids reads again before it acts.
enum class Purpose { demotion, question };

QList<Candidate> candidates(const QList<int32_t>& pids, const QList<Proc>& procs, ServiceManager& manager,
                            Purpose purpose = Purpose::demotion)
{
    const ProcessTable& table = Killer::liveTable();
    const Sampled sampled(procs);
    const bool question = purpose == Purpose::question;
    QList<ServiceManager::Process> same;
    QSet<int32_t> targets;
    for (int32_t pid : pids)
        // Whether each is still the process sampled; for the question, only of the first that a lever
        // would slow, the one its answer is: a program of thousands of processes is asked about at
        // every sample while they come and go.
        if (const Proc* p = sampled(pid); p && !targets.contains(pid) && (question || Killer::isSame(*p))) {
            same.append({pid, p->startTicks});
            targets.insert(pid);
        }
    if (same.isEmpty())
        return {};
    const QSet<int32_t> starters = startersOf(targets, procs);
    QHash<int32_t, ServiceManager::Scope> scopes;
    for (const ServiceManager::Weighed& w : manager.planned(same, starters))
        scopes.insert(w.process.first, w.scope);
    const QSet<int32_t> ours = targets + starters;
    Priority::Reader reader(table, cgroupMount());
    QHash<uint64_t, bool> othersIn;   // by session group
    // From the sample, the session group of each session it lists, read from the first of its
    // processes: the group is made by setsid with the session and handed down with it.
    QHash<int32_t, Priority::Autogroup> groupOfSession;
    QList<Candidate> list;
    for (const auto& [pid, start] : std::as_const(same)) {
        const Proc* p = sampled(pid);
        Candidate c{pid, start, {}, {}, Slowing::none, Slowing::none};
        Facts facts;
        if (const auto scope = scopes.constFind(pid); scope != scopes.constEnd()) {
            facts.ownScope = true;
            c.scope = *scope;
        }
        facts.groupsShare = reader.sessionGroupsShare(pid);
        if (facts.groupsShare) {
            const int32_t session = question ? p->session : 0;
            std::optional<Priority::Autogroup> group;
            if (const auto known = groupOfSession.constFind(session); session > 0 && known != groupOfSession.constEnd())
                group = *known;
            else if ((group = Priority::autogroupOf(pid, table)) && session > 0)
                groupOfSession.insert(session, *group);
            if (group) {
                auto others = othersIn.constFind(group->id);
                if (others == othersIn.constEnd())
                    others = othersIn.insert(group->id, holdsOthers(group->id, ours, table, question ? &procs : nullptr, session));
                facts.ownGroup = !*others;
                facts.groupNiceUndoable = group->nice < Priority::backgroundNice
                    && Priority::mayGiveBackGroupNice(group->nice, table);
                c.group = group;
            }
        } else {
            facts.niceUndoable = reader.mayUndoNiceOf(pid);
        }
        c.lever = slowingBy(facts);
        facts.ownScope = false;
        c.fallback = slowingBy(facts);
        if (c.fallback != Slowing::autogroup)
            c.group.reset();
        if (!question) {
            list.append(c);
        } else if (c.lever != Slowing::none && Killer::isSame(*p)) {
            list.append(c);
            break;
        }
    }
    return list;
}

bool slowsItsShare(const ActedOn& t)
{
    return t.scope || t.autogroup
        || std::any_of(t.changes.cbegin(), t.changes.cend(), [](const Priority::ThreadChange& c) { return c.nice.has_value(); });
}

// Gives a session group its earlier nice where it still reads 19: through the process when it is
// still the one and still in the group, else through any process the group still holds. Whether
// nothing of the lever is left in it (the group gone counts).
bool giveBackGroup(const ActedOn& t, const ProcessTable& table)
{
    const Priority::Autogroup& group = *t.autogroup;
    QList<std::pair<int32_t, uint64_t>> through;
    if (Signals::isStill(t.pid, t.startTicks, table))
        through.append({t.pid, t.startTicks});
    if (const auto now = Priority::autogroupOf(t.pid, table); !now || now->id != group.id || through.isEmpty())
        for (int32_t member : sessionGroups(table).value(group.id))
            if (const auto record = table.read(member))
                through.append({member, record->startTicks});
    for (const auto& [pid, start] : std::as_const(through)) {
        const auto now = Priority::autogroupOf(pid, table);
        if (!now || now->id != group.id)
            continue;
        if (now->nice != Priority::backgroundNice)
            return true;
        if (Priority::setGroupNice(pid, start, group.id, group.nice, table))
            return true;
    }
    // No process holds the group any more, or none would take its nice back.
    return std::none_of(through.cbegin(), through.cend(), [&](const auto& p) {
        const auto now = Priority::autogroupOf(p.first, table);
        return now && now->id == group.id && now->nice == Priority::backgroundNice;
    });
}

} // namespace

Slowing slowingBy(const Facts& facts)
{
    if (facts.ownScope)
        return Slowing::scope;
    if (facts.groupsShare)
        return facts.ownGroup && facts.groupNiceUndoable ? Slowing::autogroup : Slowing::none;
    return facts.niceUndoable ? Slowing::nice : Slowing::none;
}

QList<ActedOn> pause(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return eachSampled(pids, procs, [](int32_t pid, uint64_t start) -> std::optional<ActedOn> {
        // One already stopped (by the user, or a debugger) is not ours to continue later.
        const auto now = Killer::liveTable().liveness(pid);
        if (!now || now->stopped())
            return std::nullopt;
        if (!Signals::send(pid, start, SIGSTOP, Killer::liveTable()))
            return std::nullopt;
        return ActedOn{pid, start, {}, {}, {}};
    });
}

Slowing slowing(const QList<int32_t>& pids, const QList<Proc>& procs, ServiceManager& manager)
{
    const QList<Candidate> first = candidates(pids, procs, manager, Purpose::question);
    return first.isEmpty() ? Slowing::none : first.first().lever;
}

Slowing slowing(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return slowing(pids, procs, ServiceManager::shared());
}

QList<ActedOn> demote(const QList<int32_t>& pids, const QList<Proc>& procs, ServiceManager& manager)
{
    const ProcessTable& table = Killer::liveTable();
    const QList<Candidate> list = candidates(pids, procs, manager);
    // Each scope once, and each session group: they hold every process of the slowing in them.
    QHash<QString, ServiceManager::Answer> answers;
    for (const Candidate& c : list)
        if (c.lever == Slowing::scope && !answers.contains(c.scope->unit))
            answers.insert(c.scope->unit, manager.weigh(*c.scope));
    QHash<uint64_t, bool> groupsSet;
    QList<ActedOn> touched;
    for (const Candidate& c : list) {
        Slowing lever = c.lever;
        ActedOn t{c.pid, c.startTicks, {}, {}, {}};
        if (lever == Slowing::scope) {
            // Not answered in time, it may still be done: kept, for the read-back and the give-back.
            if (const auto answer = answers.value(c.scope->unit);
                answer == ServiceManager::Answer::refused || answer == ServiceManager::Answer::absent)
                lever = c.fallback;
            else
                t.scope = c.scope;
        }
        if (lever == Slowing::autogroup) {
            auto set = groupsSet.constFind(c.group->id);
            if (set == groupsSet.constEnd())
                set = groupsSet.insert(c.group->id,
                                       Priority::setGroupNice(c.pid, c.startTicks, c.group->id, Priority::backgroundNice, table));
            if (*set)
                t.autogroup = c.group;
            else
                lever = Slowing::none;
        }
        if (lever == Slowing::none)
            continue;
        const Priority::Parts parts = lever == Slowing::nice ? Priority::Parts::all : Priority::Parts::io;
        if (const auto demotion = Priority::demote(c.pid, c.startTicks, table, parts))
            t.changes = demotion->threads;
        // Nice 19 refused on every thread: the batch class alone slows nothing, so it is taken back.
        if (!slowsItsShare(t)) {
            Priority::restore(Priority::Demotion{c.pid, c.startTicks, t.changes}, table);
            continue;
        }
        touched.append(t);
    }
    return touched;
}

QList<ActedOn> demote(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return demote(pids, procs, ServiceManager::shared());
}

namespace {

// A pause's plan: each sampled pid not stopped already. Read from the process table alone.
QList<ActedOn> plannedPause(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    QList<ActedOn> list;
    const Sampled sampled(procs);
    for (int32_t pid : pids) {
        const Proc* p = sampled(pid);
        if (!p)
            continue;
        if (const auto now = Killer::liveTable().liveness(pid); now && now->stopped())
            continue;
        list.append(ActedOn{pid, p->startTicks, {}, {}, {}});
    }
    return list;
}

} // namespace

QList<ActedOn> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs,
                       ServiceManager& manager)
{
    const ProcessTable& table = Killer::liveTable();
    if (action == Decision::Action::pause)
        return plannedPause(pids, procs);
    QList<ActedOn> list;
    for (const Candidate& c : candidates(pids, procs, manager)) {
        if (c.lever == Slowing::none)
            continue;
        // Everything the lever, or the one it falls back to, could change.
        ActedOn t{c.pid, c.startTicks, {}, c.lever == Slowing::scope ? c.scope : std::nullopt, c.group};
        const bool nice = c.lever == Slowing::nice || c.fallback == Slowing::nice;
        t.changes = Priority::planned(c.pid, c.startTicks, table, nice ? Priority::Parts::all : Priority::Parts::io);
        list.append(t);
    }
    return list;
}

QList<ActedOn> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs)
{
    // A pause asks nothing of the manager: it is planned on whatever thread asks.
    if (action == Decision::Action::pause)
        return plannedPause(pids, procs);
    return planned(action, pids, procs, ServiceManager::shared());
}

void resume(const QList<ActedOn>& touched)
{
    for (const ActedOn& t : touched)
        Signals::send(t.pid, t.startTicks, SIGCONT, Killer::liveTable());
}

ReadBack restore(const QList<ActedOn>& touched, ServiceManager& manager)
{
    const ProcessTable& table = Killer::liveTable();
    // Each scope and each session group once. A scope is given back even when the process has
    // ended: the shell that started it may still be in it.
    QHash<QString, bool> scopesBack;
    QHash<uint64_t, bool> groupsBack;
    QString why;
    for (const ActedOn& t : touched) {
        if (t.scope && !scopesBack.contains(t.scope->unit)) {
            if (t.scope->path.isEmpty() && !Signals::isStill(t.pid, t.startTicks, table)) {
                // Recorded without its group: one whose process ended went with it.
                scopesBack.insert(t.scope->unit, true);
                continue;
            }
            const ServiceManager::Answer answer = manager.restore(*t.scope);
            const bool back = t.scope->path.isEmpty() ? answer == ServiceManager::Answer::done : manager.givenBack(*t.scope);
            scopesBack.insert(t.scope->unit, back);
            if (!back && why.isEmpty())
                why = answer == ServiceManager::Answer::refused      ? QStringLiteral("the service manager refused")
                      : answer == ServiceManager::Answer::absent     ? QStringLiteral("no service manager answers")
                      : answer == ServiceManager::Answer::unanswered ? QStringLiteral("the service manager did not answer")
                                                                     : QStringLiteral("the service manager did not give its share back");
        }
        if (t.autogroup && !groupsBack.contains(t.autogroup->id)) {
            const bool back = giveBackGroup(t, table);
            groupsBack.insert(t.autogroup->id, back);
            if (!back && why.isEmpty())
                why = QStringLiteral("its session group kept nice 19");
        }
    }
    ReadBack left;
    for (const ActedOn& t : touched) {
        Priority::restore(Priority::Demotion{t.pid, t.startTicks, t.changes}, table);
        ActedOn rest{t.pid, t.startTicks, {}, {}, {}};
        if (t.scope && !scopesBack.value(t.scope->unit))
            rest.scope = t.scope;
        if (t.autogroup && !groupsBack.value(t.autogroup->id))
            rest.autogroup = t.autogroup;
        if (rest.scope || rest.autogroup)
            left.held.append(rest);
    }
    if (!left.held.isEmpty())
        left.why = why;
    return left;
}

ReadBack restore(const QList<ActedOn>& touched)
{
    return restore(touched, ServiceManager::shared());
}

ReadBack readBack(Decision::Action action, const QList<ActedOn>& touched, const Wait& wait, ServiceManager& manager)
{
    constexpr int pollMs = 10;
    const ProcessTable& table = Killer::liveTable();
    auto same = [&](const ActedOn& t) { return Signals::isStill(t.pid, t.startTicks, table); };
    ReadBack found;
    if (action == Decision::Action::pause) {
        auto stopping = [&](const ActedOn& t) { return same(t) && Signals::pending(t.pid, SIGSTOP, table); };
        for (int waited = 0; waited < stopWaitMs && std::any_of(touched.cbegin(), touched.cend(), stopping);
             waited += pollMs) {
            if (!wait(pollMs))
                return found;
        }
    }
    if (!wait(settleMs))
        return found;

    bool resumed = false;
    bool stopping = false;
    bool reset = false;
    bool unweighed = false;
    for (const ActedOn& t : touched) {
        if (!same(t))
            continue;
        if (action == Decision::Action::pause) {
            // Read in this order: a stop is taken and the process stopped in one step of the kernel's.
            const bool waiting = Signals::pending(t.pid, SIGSTOP, table);
            if (const auto now = table.liveness(t.pid); now && now->state == 'T')
                found.held.append(t);
            else if (waiting)
                stopping = true;
            else
                resumed = true;
            continue;
        }
        ActedOn kept{t.pid, t.startTicks, {}, {}, {}};
        const QList<int32_t> threads = table.threads(t.pid);
        for (const Priority::ThreadChange& change : t.changes) {
            if (!threads.contains(change.tid))
                continue;
            if (const Priority::ThreadChange held = Priority::holding(change); held.policy || held.ioprio || held.nice)
                kept.changes.append(held);
        }
        // What slows holds only as the kernel shows it: the scope at the least weight with the
        // process in it, the session group at nice 19. Idle I/O alone is not what was said.
        if (t.scope && manager.holds(*t.scope, t.pid))
            kept.scope = t.scope;
        if (t.autogroup) {
            if (const auto now = Priority::autogroupOf(t.pid, table);
                now && now->id == t.autogroup->id && now->nice == Priority::backgroundNice)
                kept.autogroup = t.autogroup;
        }
        if (slowsItsShare(kept))
            found.held.append(kept);
        else if (t.scope)
            unweighed = true;
        else
            reset = true;
    }
    if (found.held.size() < touched.size())
        found.why = resumed    ? QStringLiteral("something resumed it")
                    : stopping ? QStringLiteral("it did not stop in time")
                    : unweighed ? QStringLiteral("the service manager did not slow it")
                    : reset    ? QStringLiteral("something set its priority back")
                               : QStringLiteral("it ended");
    return found;
}

ReadBack readBack(Decision::Action action, const QList<ActedOn>& touched, const Wait& wait)
{
    return readBack(action, touched, wait, ServiceManager::shared());
}

} // namespace Lever
