// The autopilot's two reversible levers, pausing and demoting, and the read-back of their effect.
#include "Core/Lever.h"

#include "Core/Killer.h"
#include "Platform/Signals.h"

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>

namespace Lever {
namespace {

const Proc* sampled(int32_t pid, const QList<Proc>& procs)
{
    for (const Proc& p : procs)
        if (p.id == pid)
            return p.started.isValid() ? &p : nullptr;
    return nullptr;
}

// act(pid, start ticks) for each pid of the sample, in order; those it touched.
template <typename Act>
QList<Touched> eachSampled(const QList<int32_t>& pids, const QList<Proc>& procs, Act act)
{
    QList<Touched> touched;
    for (int32_t pid : pids) {
        if (const Proc* p = sampled(pid, procs); p && Killer::isSame(*p))
            if (auto t = act(pid, p->startTicks))
                touched.append(*t);
    }
    return touched;
}

} // namespace

QList<Touched> pause(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return eachSampled(pids, procs, [](int32_t pid, uint64_t start) -> std::optional<Touched> {
        // One already stopped (by the user, or a debugger) is not ours to continue later.
        const auto now = Killer::liveTable().liveness(pid);
        if (!now || now->stopped())
            return std::nullopt;
        if (!Signals::send(pid, start, SIGSTOP, Killer::liveTable()))
            return std::nullopt;
        return Touched{pid, start, {}, {}};
    });
}

Slowing slowing()
{
    if (ServiceManager::shared().canWeigh())
        return Slowing::scope;
    // Read again once a minute, like the manager: a limit changes only with a new login.
    static QElapsedTimer read;
    static bool nice = false;
    if (!read.isValid() || read.hasExpired(60'000)) {
        read.start();
        nice = Priority::mayUndoNice(Killer::liveTable());
    }
    return nice ? Slowing::nice : Slowing::background;
}

QList<Touched> demote(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    QList<ServiceManager::Process> same;
    for (int32_t pid : pids)
        if (const Proc* p = sampled(pid, procs); p && Killer::isSame(*p))
            same.append({pid, p->startTicks});
    // The processes the user's manager slows get the idle I/O class beside; the rest, where it
    // cannot, the background scheduling.
    const std::optional<ServiceManager::Slowed> slowed = ServiceManager::shared().slow(same);
    QList<Touched> touched;
    for (const auto& [pid, start] : std::as_const(same)) {
        if (slowed && slowed->processes.contains(ServiceManager::Process{pid, start})) {
            const auto io = Priority::demote(pid, start, Killer::liveTable(), Priority::Parts::io);
            touched.append(Touched{pid, start, io ? io->threads : QList<Priority::ThreadChange>(), slowed->scope});
        } else if (const auto demotion = Priority::demote(pid, start, Killer::liveTable())) {
            touched.append(Touched{pid, start, demotion->threads, {}});
        }
    }
    return touched;
}

QList<Touched> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs)
{
    QList<Touched> list;
    QList<ServiceManager::Process> sampledOnes;
    for (int32_t pid : pids)
        if (const Proc* p = sampled(pid, procs))
            sampledOnes.append({pid, p->startTicks});
    std::optional<ServiceManager::Slowed> slowed;
    if (action != Decision::Action::pause)
        slowed = ServiceManager::shared().planned(sampledOnes);
    for (const auto& [pid, start] : std::as_const(sampledOnes)) {
        Touched t{pid, start, {}, {}};
        if (action == Decision::Action::pause) {
            if (const auto now = Killer::liveTable().liveness(pid); now && now->stopped())
                continue;
        } else if (slowed && slowed->processes.contains(ServiceManager::Process{pid, start})) {
            t.changes = Priority::planned(pid, start, Killer::liveTable(), Priority::Parts::io);
            t.scope = slowed->scope;
        } else {
            t.changes = Priority::planned(pid, start, Killer::liveTable());
        }
        list.append(t);
    }
    return list;
}

void resume(const QList<Touched>& touched)
{
    for (const Touched& t : touched)
        Signals::send(t.pid, t.startTicks, SIGCONT, Killer::liveTable());
}

void restore(const QList<Touched>& touched)
{
    // Each scope once: it holds every process of the slowing. One whose processes have all ended
    // has ended with them, and the manager refuses; nothing more to do then.
    QList<ServiceManager::Scope> scopes;
    for (const Touched& t : touched)
        if (t.scope && !scopes.contains(*t.scope) && Signals::isStill(t.pid, t.startTicks, Killer::liveTable()))
            scopes.append(*t.scope);
    for (const ServiceManager::Scope& scope : std::as_const(scopes))
        ServiceManager::shared().restore(scope);
    for (const Touched& t : touched)
        Priority::restore(Priority::Demotion{t.pid, t.startTicks, t.changes}, Killer::liveTable());
}

ReadBack readBack(Decision::Action action, const QList<Touched>& touched, const Wait& wait)
{
    constexpr int pollMs = 10;
    const ProcessTable& table = Killer::liveTable();
    auto same = [&](const Touched& t) { return Signals::isStill(t.pid, t.startTicks, table); };
    ReadBack found;
    if (action == Decision::Action::pause) {
        auto stopping = [&](const Touched& t) { return same(t) && Signals::pending(t.pid, SIGSTOP, table); };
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
    for (const Touched& t : touched) {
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
        Touched kept{t.pid, t.startTicks, {}, {}};
        const QList<int32_t> threads = table.threads(t.pid);
        for (const Priority::ThreadChange& change : t.changes) {
            if (!threads.contains(change.tid))
                continue;
            if (const Priority::ThreadChange held = Priority::holding(change); held.policy || held.ioprio || held.nice)
                kept.changes.append(held);
        }
        // A slowing holds only while the kernel has the process in its scope at the least weight:
        // idle I/O alone is not what was said.
        if (t.scope) {
            if (!ServiceManager::shared().holds(*t.scope, t.pid)) {
                unweighed = true;
                continue;
            }
            kept.scope = t.scope;
        }
        if (kept.changes.isEmpty() && !kept.scope)
            reset = true;
        else
            found.held.append(kept);
    }
    if (found.held.size() < touched.size())
        found.why = resumed    ? QStringLiteral("something resumed it")
                    : stopping ? QStringLiteral("it did not stop in time")
                    : unweighed ? QStringLiteral("the service manager did not slow it")
                    : reset    ? QStringLiteral("something set its priority back")
                               : QStringLiteral("it ended");
    return found;
}

} // namespace Lever
