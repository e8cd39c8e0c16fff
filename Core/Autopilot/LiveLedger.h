// The pauses and demotions the autopilot really applied, and their undo.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/Lever.h"
#include "Core/Process/ProcessScanner.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// A pause or demote the autopilot really applied.
struct LiveAction {
    static constexpr double undoableSeconds = 600;

    QUuid id;
    Decision decision;
    QList<int32_t> pids;                   // those acted on, a subset of decision.pids in order; never empty
    QDateTime at;
    std::optional<QDateTime> undoneAt;     // absent while open
    QList<Lever::ActedOn> touched;         // one per pid: what the undo needs
    // Once undone: what its give-back has not taken back yet (the service manager refused or did
    // not answer). Such an action stays recorded, and its give-back is tried again.
    QList<Lever::ActedOn> owed;
    // Whether the line saying it was taken reached the log before its lever was pulled; a release
    // of one that did not says so.
    bool logged = true;

    // "Paused" or "Demoted".
    QString verb() const;
    bool isOpen() const { return !undoneAt; }
    bool owes() const { return undoneAt && !owed.isEmpty(); }
    bool operator==(const LiveAction&) const = default;
};

// Every pause and demote applied, open or undone, in order; at most one open action per target.
struct LiveLedger {
    // The levers the ledger pulls; tests put in their own. What speaks to the service manager
    // (planned and demote, restore, slowing) waits for its answers.
    struct Levers {
        std::function<QList<Lever::ActedOn>(const QList<int32_t>&, const QList<Proc>&)> pause = Lever::pause;
        std::function<QList<Lever::ActedOn>(const QList<int32_t>&, const QList<Proc>&)> demote
            = [](const QList<int32_t>& pids, const QList<Proc>& procs) { return Lever::demote(pids, procs); };
        std::function<void(const QList<Lever::ActedOn>&)> resume = Lever::resume;
        std::function<Lever::ReadBack(const QList<Lever::ActedOn>&)> restore
            = [](const QList<Lever::ActedOn>& touched) { return Lever::restore(touched); };
        std::function<Lever::ReadBack(Decision::Action, const QList<Lever::ActedOn>&, const Lever::Wait&)> readBack
            = [](Decision::Action action, const QList<Lever::ActedOn>& touched, const Lever::Wait& wait) {
                  return Lever::readBack(action, touched, wait);
              };
        std::function<QList<Lever::ActedOn>(Decision::Action, const QList<int32_t>&, const QList<Proc>&)> planned
            = [](Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs) {
                  return Lever::planned(action, pids, procs);
              };
        std::function<Lever::Slowing(const QList<int32_t>&, const QList<Proc>&)> slowing
            = [](const QList<int32_t>& pids, const QList<Proc>& procs) { return Lever::slowing(pids, procs); };

        // The real levers, speaking to `manager`.
        static Levers through(ServiceManager& manager);
    };

    Levers levers;
    QList<LiveAction> actions;

    // Before a lever acts, what it is about to do (the action with each pid of procs it may touch)
    // is handed to recordFirst when given; when that gives false, nothing is done.
    using Record = std::function<bool(const LiveAction& planned)>;

    // Nothing for an ending or restart decision, a target with an open action, when the record
    // could not be made, or when no pid could be acted on.
    std::optional<LiveAction> apply(const Decision& decision, const QList<Proc>& procs, const QDateTime& now,
                                    const Record& recordFirst = {});
    // apply() in two steps, for a record written elsewhere in between. plan: what the lever is
    // about to do (each pid of procs it may touch), changing nothing; nothing for an ending or
    // restart decision, a target with an open action, or no pid to act on.
    std::optional<LiveAction> plan(const Decision& decision, const QList<Proc>& procs, const QDateTime& now) const;
    // plan() from what the levers' plan found (`touched`), for a plan made elsewhere.
    std::optional<LiveAction> plan(const Decision& decision, const QList<Lever::ActedOn>& touched, const QDateTime& now) const;
    // pull: the lever on the planned pids alone; the action as applied (the plan's id) is added,
    // or nothing when no pid could be acted on.
    std::optional<LiveAction> pull(const LiveAction& planned, const QList<Proc>& procs);
    // pull() for a lever pulled elsewhere: what it touched is added as the action applied.
    std::optional<LiveAction> add(const LiveAction& planned, const QList<Lever::ActedOn>& touched);
    // Undoes an open action and gives back what it holds through the levers; the entry as it then
    // stands. Nothing for an unknown id or an entry already undone.
    std::optional<LiveAction> undo(const QUuid& id, const QDateTime& now);
    // undo() in two steps, for a give-back made elsewhere. release: the action is undone at now and
    // owes everything it touched; nothing for an unknown id or an entry already undone.
    std::optional<LiveAction> release(const QUuid& id, const QDateTime& now);
    // settle: what the give-back left (nothing when all was given back) is what the entry still owes.
    std::optional<LiveAction> settle(const QUuid& id, const QList<Lever::ActedOn>& left);
    // An action that was never counted as applied but holds what `left` says (a lever's effect that
    // could not be taken back): recorded as undone at now and owing it.
    void owe(const LiveAction& action, const QList<Lever::ActedOn>& left, const QDateTime& now);
    QList<LiveAction> undoAll(const QDateTime& now);
    // What a read-back found still holding of an open action: the entry keeps those (its pids
    // with them), or is forgotten, as never applied, when nothing held. Nothing then, or for an
    // unknown id or an entry already undone.
    std::optional<LiveAction> keep(const QUuid& id, const QList<Lever::ActedOn>& held);

    // The entry with the id, open or not; none for an unknown id.
    LiveAction* entry(const QUuid& id);
    QList<LiveAction> open() const;
    bool isOpen(const QString& target) const;
    // The undone actions whose give-back is not done yet, in order.
    QList<LiveAction> owing() const;
    bool owes(const QString& target) const;
    // The open actions applied less than 600 s before now.
    QList<LiveAction> undoable(const QDateTime& now) const;
    // Forgets actions undone more than 600 s before now that owe nothing; open ones stay, however old.
    void prune(const QDateTime& now);
};
