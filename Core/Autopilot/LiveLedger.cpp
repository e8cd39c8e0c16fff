// The pauses and demotions the autopilot really applied, and their undo.
#include "Core/Autopilot/LiveLedger.h"

#include <algorithm>

// Keeps the list of actions taken and moves each entry from open to undone, then to owing nothing.
// A decision is turned into a plan, may be handed to a callback for recording, and is then pulled
// through the levers and appended with what they really touched. Undoing stamps the entry, marks
// what it touched as owed, and cuts that down to what the give-back left. Planning, adding,
// releasing and settling can also be called singly when the lever work happens elsewhere, and the
// entry's id ties those steps together.
QString LiveAction::verb() const
{
    return decision.action == Decision::Action::pause ? QStringLiteral("Paused") : QStringLiteral("Demoted");
}

LiveLedger::Levers LiveLedger::Levers::through(ServiceManager& manager)
{
    Levers levers;
    // The lambdas hold this bare pointer, so the manager must outlive the returned levers and
    // their copies. pause and resume keep their defaults, which take no manager.
    ServiceManager* m = &manager;
    levers.demote = [m](const QList<int32_t>& pids, const QList<Proc>& procs) { return Lever::demote(pids, procs, *m); };
    levers.restore = [m](const QList<Lever::ActedOn>& touched) { return Lever::restore(touched, *m); };
    levers.readBack = [m](Decision::Action action, const QList<Lever::ActedOn>& touched, const Lever::Wait& wait) {
        return Lever::readBack(action, touched, wait, *m);
    };
    levers.planned = [m](Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs) {
        return Lever::planned(action, pids, procs, *m);
    };
    levers.slowing = [m](const QList<int32_t>& pids, const QList<Proc>& procs) { return Lever::slowing(pids, procs, *m); };
    return levers;
}

std::optional<LiveAction> LiveLedger::plan(const Decision& decision, const QList<Proc>& procs, const QDateTime& now) const
{
    if (decision.action != Decision::Action::pause && decision.action != Decision::Action::demote)
        return std::nullopt;
    // Tested before the levers are asked, since planning may wait for the service manager's
    // answers. The overload below tests again for callers that reach it directly.
    if (isOpen(decision.target))
        return std::nullopt;
    return plan(decision, levers.planned(decision.action, decision.pids, procs), now);
}

std::optional<LiveAction> LiveLedger::plan(const Decision& decision, const QList<Lever::ActedOn>& touched,
                                           const QDateTime& now) const
{
    if (decision.action != Decision::Action::pause && decision.action != Decision::Action::demote)
        return std::nullopt;
    if (isOpen(decision.target))
        return std::nullopt;
    // Every pid the lever may touch: a run that dies before its record is rewritten with what was
    // really done leaves enough for the next launch to take it back.
    LiveAction planned;
    planned.id = QUuid::createUuid();
    planned.decision = decision;
    planned.at = now;
    planned.touched = touched;
    for (const Lever::ActedOn& t : std::as_const(planned.touched))
        planned.pids.append(t.pid);
    // An entry without pids would have nothing to undo, so such a plan stops here.
    if (planned.pids.isEmpty())
        return std::nullopt;
    return planned;
}

std::optional<LiveAction> LiveLedger::pull(const LiveAction& planned, const QList<Proc>& procs)
{
    // The target may have gained an open action since the plan was made, so this is tested before
    // the lever moves anything.
    if (isOpen(planned.decision.target))
        return std::nullopt;
    // The lever gets the plan's pids, not the decision's. With 10, 11 and 12 decided, 10 and 12
    // planned and 12 alone touched, the entry ends up with pid 12.
    return add(planned, planned.decision.action == Decision::Action::pause ? levers.pause(planned.pids, procs)
                                                                          : levers.demote(planned.pids, procs));
}

std::optional<LiveAction> LiveLedger::add(const LiveAction& planned, const QList<Lever::ActedOn>& touched)
{
    if (touched.isEmpty() || isOpen(planned.decision.target))
        return std::nullopt;
    // Copying the plan keeps its id and time, so a record written beforehand still names this
    // entry. The pids are rebuilt from touched to keep both lists matching one to one.
    LiveAction action = planned;
    action.pids.clear();
    for (const Lever::ActedOn& t : touched)
        action.pids.append(t.pid);
    action.touched = touched;
    actions.append(action);
    return action;
}

std::optional<LiveAction> LiveLedger::apply(const Decision& decision, const QList<Proc>& procs, const QDateTime& now,
                                            const Record& recordFirst)
{
    if (decision.action != Decision::Action::pause && decision.action != Decision::Action::demote)
        return std::nullopt;
    if (isOpen(decision.target))
        return std::nullopt;
    LiveAction planned;
    planned.id = QUuid::createUuid();
    planned.decision = decision;
    planned.at = now;
    // Without a record the lever acts on every pid of the decision the sample holds.
    planned.pids = decision.pids;
    if (recordFirst) {
        planned.pids.clear();
        // A plan replaces the whole action, including the id made above. When plan() finds
        // nothing, the callback gets that first id with no pids.
        if (const auto made = plan(decision, procs, now))
            planned = *made;
        // The refusal comes before the lever is pulled, so there is nothing to take back.
        if (!recordFirst(planned))
            return std::nullopt;
    }
    return pull(planned, procs);
}

std::optional<LiveAction> LiveLedger::keep(const QUuid& id, const QList<Lever::ActedOn>& held)
{
    LiveAction* const it = entry(id);
    if (!it || !it->isOpen())
        return std::nullopt;
    if (held.isEmpty()) {
        // The entry is removed rather than stamped undone, so it owes nothing and its target is
        // free again. The pointer found above is stale after this, hence the immediate return.
        actions.removeIf([&](const LiveAction& a) { return a.id == id; });
        return std::nullopt;
    }
    it->touched = held;
    it->pids.clear();
    for (const Lever::ActedOn& t : held)
        it->pids.append(t.pid);
    return *it;
}

std::optional<LiveAction> LiveLedger::undo(const QUuid& id, const QDateTime& now)
{
    // The entry is already undone and owing in full while the levers work. They get a copy, not a
    // pointer into the list.
    const auto released = release(id, now);
    if (!released)
        return std::nullopt;
    // resume reports nothing back, so a pause is settled as fully given back. restore reports what
    // is still held: if one of three stays held, the entry owes that one.
    if (released->decision.action == Decision::Action::pause) {
        levers.resume(released->owed);
        return settle(id, {});
    }
    return settle(id, levers.restore(released->owed).held);
}

std::optional<LiveAction> LiveLedger::release(const QUuid& id, const QDateTime& now)
{
    LiveAction* const it = entry(id);
    if (!it || !it->isOpen())
        return std::nullopt;
    it->undoneAt = now;
    // touched stays as the account of what was done, while owed is the part that later settling
    // replaces.
    it->owed = it->touched;
    return *it;
}

std::optional<LiveAction> LiveLedger::settle(const QUuid& id, const QList<Lever::ActedOn>& left)
{
    LiveAction* const it = entry(id);
    // The guard is the reverse of release(): an entry still open cannot be settled. A retry may
    // settle the same entry again, and its list replaces the former one.
    if (!it || it->isOpen())
        return std::nullopt;
    it->owed = left;
    return *it;
}

void LiveLedger::owe(const LiveAction& action, const QList<Lever::ActedOn>& left, const QDateTime& now)
{
    if (left.isEmpty())
        return;
    LiveAction owing = action;
    // Stamped undone from the start, so it does not count as an open action and does not block a
    // new one on the same target.
    owing.undoneAt = now;
    owing.touched = left;
    owing.owed = left;
    owing.pids.clear();
    for (const Lever::ActedOn& t : left)
        owing.pids.append(t.pid);
    actions.append(owing);
}

QList<LiveAction> LiveLedger::undoAll(const QDateTime& now)
{
    QList<LiveAction> undone;
    // open() returns copies, so stamping the entries during the loop does not disturb the
    // iteration.
    for (const LiveAction& a : open())
        if (auto u = undo(a.id, now))
            undone.append(*u);
    return undone;
}

LiveAction* LiveLedger::entry(const QUuid& id)
{
    // The result points into the list's own storage, so do not hold it across an append or a
    // removal.
    const auto it = std::find_if(actions.begin(), actions.end(), [&](const LiveAction& a) { return a.id == id; });
    return it == actions.end() ? nullptr : &*it;
}

QList<LiveAction> LiveLedger::open() const
{
    QList<LiveAction> list;
    for (const LiveAction& a : actions)
        if (a.isOpen())
            list.append(a);
    return list;
}

bool LiveLedger::isOpen(const QString& target) const
{
    return std::any_of(actions.begin(), actions.end(),
                       [&](const LiveAction& a) { return a.isOpen() && a.decision.target == target; });
}

QList<LiveAction> LiveLedger::owing() const
{
    QList<LiveAction> list;
    for (const LiveAction& a : actions)
        if (a.owes())
            list.append(a);
    return list;
}

bool LiveLedger::owes(const QString& target) const
{
    return std::any_of(actions.begin(), actions.end(),
                       [&](const LiveAction& a) { return a.owes() && a.decision.target == target; });
}

QList<LiveAction> LiveLedger::undoable(const QDateTime& now) const
{
    QList<LiveAction> list;
    // The limit is exclusive: 599.9 s after applying still qualifies, 600 s does not. undo()
    // itself does not test the age.
    for (const LiveAction& a : actions)
        if (a.isOpen() && double(a.at.msecsTo(now)) / 1000.0 < LiveAction::undoableSeconds)
            list.append(a);
    return list;
}

void LiveLedger::prune(const QDateTime& now)
{
    // Age counts from the undoing, not the applying: applied at 0 s and undone at 1800 s, an entry
    // goes once now is past 2400 s. One that still owes something stays, or its give-back could
    // not be tried again.
    actions.removeIf([&](const LiveAction& a) {
        return a.undoneAt && a.owed.isEmpty() && double(a.undoneAt->msecsTo(now)) / 1000.0 > LiveAction::undoableSeconds;
    });
}
