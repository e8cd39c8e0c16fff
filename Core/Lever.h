// The autopilot's two reversible levers, pausing and demoting, and the read-back of their effect.
#pragma once

#include "Core/Engine.h"
#include "Core/ProcessScanner.h"
#include "Platform/Priority.h"
#include "Platform/ServiceManager.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The autopilot's two reversible levers: pausing (SIGSTOP, SIGCONT) and demoting. A demotion slows
// through the user's service manager where it can weigh processor time (a scope of the processes'
// own with the least weight, and the idle I/O class), else it is the background scheduling of
// Priority. Each pid is acted on only while it is still the process that was sampled, and taken
// back only while it still is.
namespace Lever {
// One process a lever acted on.
struct Touched {
    int32_t pid = 0;
    uint64_t startTicks = 0;                  // the sampled process's start, in clock ticks since boot
    QList<Priority::ThreadChange> changes;    // a demotion's changes; empty for a pause
    std::optional<ServiceManager::Scope> scope;   // the scope a demotion moved it into

    bool operator==(const Touched&) const = default;
};

// What a demotion does on this machine, which the words about it must say.
enum class Slowing {
    scope,        // the user's manager gives it the least share of the processor; idle I/O
    nice,         // nice 19 (which this program may take back), the batch class and idle I/O
    background,   // the batch class and idle I/O only: it keeps its share of the processor
};
Slowing slowing();

// The pids of procs (the sample the decision was made on) that were stopped, in order. One that is
// already stopped is left out, so that releasing never continues what someone else stopped.
QList<Touched> pause(const QList<int32_t>& pids, const QList<Proc>& procs);
// The pids that were moved to the background, in order.
QList<Touched> demote(const QList<int32_t>& pids, const QList<Proc>& procs);
// What pause or demote would record for the pids of procs before acting, read without changing
// anything: each sampled pid (not one already stopped, for a pause) and, for a demotion, the values
// of each of its threads that the undo would set back.
QList<Touched> planned(Decision::Action action, const QList<int32_t>& pids, const QList<Proc>& procs);
// SIGCONT to each process that is still the one that was paused.
void resume(const QList<Touched>& touched);
// Puts back each demotion on the processes that are still the ones demoted.
void restore(const QList<Touched>& touched);

// How a read-back waits: wait(ms) sleeps up to ms and gives false once the wait is called off.
using Wait = std::function<bool(int ms)>;
// The longest a stop still waiting to be taken is waited for (the process must run to stop: one
// in uninterruptible sleep, as under heavy swapping, stops only when it wakes).
inline constexpr int stopWaitMs = 3000;
// Then the time given to whatever takes a lever back at once: a job-control parent (a terminal
// multiplexer) continuing its stopped child, a program setting its own priority again.
inline constexpr int settleMs = 300;

// What a lever's read-back found.
struct ReadBack {
    QList<Touched> held;   // what still shows the lever's effect, in order
    QString why;           // why the rest does not ("something resumed it"); empty when all held

    bool operator==(const ReadBack&) const = default;
};
// What of touched still shows the lever's effect after the waits above: a paused process in the
// stopped state (T), and of a demotion each thread's values that still read as demoted. Waits;
// never on the window's thread. Nothing holds once the wait is called off.
ReadBack readBack(Decision::Action action, const QList<Touched>& touched, const Wait& wait);
}
