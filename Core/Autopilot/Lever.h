// The autopilot's two reversible levers, pausing and demoting, and the read-back of their effect.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Process/ProcessScanner.h"
#include "Platform/Process/Priority.h"
#include "Platform/Process/ServiceManager.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The autopilot's two reversible levers: pausing (SIGSTOP, SIGCONT) and demoting. A demotion slows
// a program only by a lever that gives it a smaller share of the processor and that the same user
// can take back: the weight of a scope of its own under the user's service manager, the nice of a
// session group of its own where the kernel shares the processor between session groups, or nice
// 19 on its threads where it does not and the nice may be lowered back; with it, its disk use goes
// last (the idle I/O class). Where none of these would change its share nothing is done: the batch
// class and idle I/O alone leave its share as it was. Each pid is acted on only while it is still
// the process that was sampled, and taken back only while it still is.
//
// What speaks to the service manager waits for its answers: called on a thread of the lever's own,
// never on the window's.
namespace Lever {
// One process a lever acted on, with what its give-back needs.
struct ActedOn {
    int32_t pid = 0;
    uint64_t startTicks = 0;                  // the sampled process's start, in clock ticks since boot
    QList<Priority::ThreadChange> changes;    // a demotion's changes to its threads; empty for a pause
    std::optional<ServiceManager::Scope> scope;      // the scope of its own a demotion weighed
    std::optional<Priority::Autogroup> autogroup;    // the session group a demotion gave nice 19

    bool operator==(const ActedOn&) const = default;
};

// What a demotion does to a program, which the words about it must say.
enum class Slowing {
    scope,       // the user's manager gives its scope the least share of the processor
    autogroup,   // its session group gets nice 19: the least share beside other sessions
    nice,        // nice 19 on its threads (which this program may take back), and the batch class
    none,        // nothing this user can undo would change its share of the processor
};

// What each process a demotion would reach could be slowed by, read without changing anything.
struct Facts {
    bool ownScope = false;           // in a scope of its own under a manager that can weigh
    bool groupsShare = false;        // the kernel shares the processor between session groups for it
    bool ownGroup = false;           // its session group holds only the program and what started it
    bool groupNiceUndoable = false;  // that group's nice may be given back
    bool niceUndoable = false;       // nice 19 on its threads may be lowered back

    bool operator==(const Facts&) const = default;
};
// The lever the facts allow, the strongest first.
Slowing slowingBy(const Facts& facts);

// The pids of procs (the sample the decision was made on) that were stopped, in order. One that is
// already stopped is left out, so that releasing never continues what someone else stopped.
QList<ActedOn> pause(const QList<int32_t>& pids, const QList<Proc>& procs);
// The pids that were slowed, in order, each with what was done to it. A scope the manager did not
// answer for is in the record all the same: its call may still be done.
QList<ActedOn> demote(const QList<int32_t>& pids, const QList<Proc>& procs, ServiceManager& manager);
QList<ActedOn> demote(const QList<int32_t>& pids, const QList<Proc>& procs);
// What pause or demote would record for the pids of procs before acting, read without changing
// anything: each sampled pid (not one already stopped, for a pause) and, for a demotion, each pid it
// would slow with everything its demotion could change (its scope, its session group's nice and
// its threads' values, for the lever that would act and the one it falls back to).
QList<ActedOn> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs,
                       ServiceManager& manager);
QList<ActedOn> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs);
// How a demotion of pids would slow them: the lever of the first that one would reach, read up to
// that one. The members of a session group are looked for among the processes not in procs and
// those procs lists in the pids' own sessions (a session group never reaches beyond its session),
// and the group of each session procs lists is read from one of its processes; demote and planned
// look at every process and read each one's group.
Slowing slowing(const QList<int32_t>& pids, const QList<Proc>& procs, ServiceManager& manager);
Slowing slowing(const QList<int32_t>& pids, const QList<Proc>& procs);
// SIGCONT to each process that is still the one that was paused.
void resume(const QList<ActedOn>& touched);

// What a lever's read-back found.
struct ReadBack {
    QList<ActedOn> held;   // what still shows the lever's effect, in order
    QString why;           // why the rest does not ("something resumed it"); empty when all held

    bool operator==(const ReadBack&) const = default;
};
// Puts back each demotion: the scope's earlier weight and the session group's earlier nice where
// they still read as the demotion left them (the process itself may be gone, and what started it
// still in them), each thread's values on the processes that are still the ones demoted. What
// could not be given back (the manager refused or did not answer, a group's nice stayed), with why;
// nothing held when all is given back.
ReadBack restore(const QList<ActedOn>& touched, ServiceManager& manager);
ReadBack restore(const QList<ActedOn>& touched);

// How a read-back waits: wait(ms) sleeps up to ms and gives false once the wait is called off.
using Wait = std::function<bool(int ms)>;
// The longest a stop still waiting to be taken is waited for (the process must run to stop: one
// in uninterruptible sleep, as under heavy swapping, stops only when it wakes).
inline constexpr int stopWaitMs = 3000;
// Then the time given to whatever takes a lever back at once: a job-control parent (a terminal
// multiplexer) continuing its stopped child, a program setting its own priority again.
inline constexpr int settleMs = 300;

// What of touched still shows the lever's effect after the waits above: a paused process in the
// stopped state (T); a demoted one whose scope reads the least weight, whose session group reads
// nice 19, or whose threads read nice 19 (with its other values, thread by thread). Waits; never
// on the window's thread. Nothing holds once the wait is called off.
ReadBack readBack(Decision::Action action, const QList<ActedOn>& touched, const Wait& wait, ServiceManager& manager);
ReadBack readBack(Decision::Action action, const QList<ActedOn>& touched, const Wait& wait);
}
