// The pauses and demotions the autopilot really applied, and their undo.
#include "Core/LiveLedger.h"

#include <algorithm>

// Keeps a list of pauses and demotions and drives the levers that make and reverse them. A
// decision becomes a plan, which touches nothing; pulling the plan adds an entry holding what the
// lever reports it touched. A read-back may then shrink or erase that entry, and an undo hands its
// touched list back to the matching lever and stamps the time. An entry counts as open until it
// has that stamp, and an open entry blocks another take on its target. Undone entries stay listed
// until pruned.
QString LiveAction::verb() const
{
    return decision.action == Decision::Action::pause ? QStringLiteral("Paused") : QStringLiteral("Demoted");
}

std::optional<LiveAction> LiveLedger::plan(const Decision& decision, const QList<Proc>& procs, const QDateTime& now) const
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
    planned.touched = Lever::planned(decision.action, decision.pids, procs);
    for (const Lever::Touched& t : std::as_const(planned.touched))
        planned.pids.append(t.pid);
    if (planned.pids.isEmpty())
        return std::nullopt;
    return planned;
}

// The target is checked again because another action on it may have been added since the plan was
// made.
std::optional<LiveAction> LiveLedger::pull(const LiveAction& planned, const QList<Proc>& procs)
{
    if (isOpen(planned.decision.target))
        return std::nullopt;
    const QList<Lever::Touched> touched = planned.decision.action == Decision::Action::pause
                                              ? levers.pause(planned.pids, procs)
                                              : levers.demote(planned.pids, procs);
    if (touched.isEmpty())
        return std::nullopt;
    LiveAction action = planned;
    // The plan's pids give way to those the lever reports: planned 10, 11, 12 with 10 and 12
    // touched leaves 10, 12, so pids and touched stay in step.
    action.pids.clear();
    for (const Lever::Touched& t : touched)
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
    if (const auto made = plan(decision, procs, now)) {
        planned = *made;
    } else {
        // With nothing to plan, recordFirst is still asked, with an action that has no pids.
        planned.id = QUuid::createUuid();
        planned.decision = decision;
        planned.at = now;
    }
    if (recordFirst && !recordFirst(planned))
        return std::nullopt;
    // Without a record the lever acts on every pid of the decision the sample holds.
    if (!recordFirst)
        planned.pids = decision.pids;
    return pull(planned, procs);
}

std::optional<LiveAction> LiveLedger::keep(const QUuid& id, const QList<Lever::Touched>& held)
{
    const auto it = std::find_if(actions.begin(), actions.end(), [&](const LiveAction& a) { return a.id == id; });
    if (it == actions.end() || !it->isOpen())
        return std::nullopt;
    // Erasing the entry frees its target at once, so a later decision can act on it again.
    if (held.isEmpty()) {
        actions.erase(it);
        return std::nullopt;
    }
    it->touched = held;
    it->pids.clear();
    for (const Lever::Touched& t : held)
        it->pids.append(t.pid);
    return *it;
}

// Age is not checked here: an entry too old for undoable() can still be undone while it is open.
std::optional<LiveAction> LiveLedger::undo(const QUuid& id, const QDateTime& now)
{
    const auto it = std::find_if(actions.begin(), actions.end(), [&](const LiveAction& a) { return a.id == id; });
    if (it == actions.end() || !it->isOpen())
        return std::nullopt;
    if (it->decision.action == Decision::Action::pause)
        levers.resume(it->touched);
    else
        levers.restore(it->touched);
    it->undoneAt = now;
    return *it;
}

QList<LiveAction> LiveLedger::undoAll(const QDateTime& now)
{
    QList<LiveAction> undone;
    // open() returns a list of copies, so stamping entries in actions does not disturb this loop.
    for (const LiveAction& a : open())
        if (auto u = undo(a.id, now))
            undone.append(*u);
    return undone;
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

QList<LiveAction> LiveLedger::undoable(const QDateTime& now) const
{
    QList<LiveAction> list;
    // The bound is strict: an action 599.9 s old is listed, one exactly 600 s old is not, though
    // it stays open.
    for (const LiveAction& a : actions)
        if (a.isOpen() && double(a.at.msecsTo(now)) / 1000.0 < LiveAction::undoableSeconds)
            list.append(a);
    return list;
}

void LiveLedger::prune(const QDateTime& now)
{
    // Age counts from the undo, not from the take: undone 600 s ago stays, 600.001 s ago goes.
    actions.removeIf([&](const LiveAction& a) {
        return a.undoneAt && double(a.undoneAt->msecsTo(now)) / 1000.0 > LiveAction::undoableSeconds;
    });
}
