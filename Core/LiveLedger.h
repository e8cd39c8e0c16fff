// The pauses and demotions the autopilot really applied, and their undo.
#pragma once

#include "Core/Engine.h"
#include "Core/Lever.h"
#include "Core/ProcessScanner.h"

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
    QList<Lever::Touched> touched;         // one per pid: what the undo needs
    // Whether the line saying it was taken reached the log before its lever was pulled; a release
    // of one that did not says so.
    bool logged = true;

    // "Paused" or "Demoted".
    QString verb() const;
    bool isOpen() const { return !undoneAt; }
    bool operator==(const LiveAction&) const = default;
};

// Every pause and demote applied, open or undone, in order; at most one open action per target.
struct LiveLedger {
    // The levers the ledger pulls; tests put in their own.
    struct Levers {
        std::function<QList<Lever::Touched>(const QList<int32_t>&, const QList<Proc>&)> pause = Lever::pause;
        std::function<QList<Lever::Touched>(const QList<int32_t>&, const QList<Proc>&)> demote = Lever::demote;
        std::function<void(const QList<Lever::Touched>&)> resume = Lever::resume;
        std::function<void(const QList<Lever::Touched>&)> restore = Lever::restore;
        std::function<Lever::ReadBack(Decision::Action, const QList<Lever::Touched>&, const Lever::Wait&)> readBack
            = Lever::readBack;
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
    // pull: the lever on the planned pids alone; the action as applied (the plan's id) is added,
    // or nothing when no pid could be acted on.
    std::optional<LiveAction> pull(const LiveAction& planned, const QList<Proc>& procs);
    // Nothing for an unknown id or an entry already undone.
    std::optional<LiveAction> undo(const QUuid& id, const QDateTime& now);
    QList<LiveAction> undoAll(const QDateTime& now);
    // What a read-back found still holding of an open action: the entry keeps those (its pids
    // with them), or is forgotten, as never applied, when nothing held. Nothing then, or for an
    // unknown id or an entry already undone.
    std::optional<LiveAction> keep(const QUuid& id, const QList<Lever::Touched>& held);

    QList<LiveAction> open() const;
    bool isOpen(const QString& target) const;
    // The open actions applied less than 600 s before now.
    QList<LiveAction> undoable(const QDateTime& now) const;
    // Forgets actions undone more than 600 s before now; open ones stay, however old.
    void prune(const QDateTime& now);
};
