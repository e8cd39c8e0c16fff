// The autopilot's live side: the reversible levers, their ledger, the approved rules, dismissed
// suggestions, and the autopilot the monitor runs on each sample.
#pragma once

#include "Core/Clock.h"
#include "Core/Engine.h"
#include "Core/Log.h"
#include "Core/ProcessScanner.h"
#include "Core/ShadowRecord.h"
#include "Core/Snapshot.h"
#include "Platform/FocusWatcher.h"
#include "Platform/Priority.h"
#include "Platform/ServiceManager.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

// The autopilot rules the user approved, under "autopilotApproved" as raw texts sorted ascending.
namespace Approvals {
QSet<Decision::Action> actions();
void setActions(const QSet<Decision::Action>& actions);
// The approved rules that may act: never the ending rule, and only a rule whose shadow record is
// ready (7 days, 30 scored decisions, under 5 % regretted).
QSet<Decision::Action> acting(const QSet<Decision::Action>& approved, const ShadowRecord& record);
}

// The targets whose suggestion the user dismissed, each hidden for a day, under
// "dismissedSuggestions" as target → seconds since 1970.
namespace Suggestions {
inline constexpr double hiddenSeconds = 86'400;

QHash<QString, QDateTime> dismissed();
void setDismissed(const QHash<QString, QDateTime>& dismissed);
void dismiss(const QString& target, const QDateTime& now);
bool isDismissed(const QString& target, const QDateTime& now);
}

// The autopilot as the monitor runs it on each sample: runs the engine, acts on the approved rules
// through the ledger, releases what no longer holds, offers suggestions and scores its decisions in
// the shadow record, logging each step. Lives on the monitor's thread. A lever's effect is read back
// on a thread of its own before the action counts as done (logged, shown, its gain counted); what
// did not hold is taken back and logged as not taken ("autopilotNotTaken").
class LiveAutopilot : public QObject {
    Q_OBJECT
public:
    // What it reaches outside itself, every one given (the monitor resolves the defaults).
    struct Services {
        Clock clock;
        Log::Sink log;
        // The window in front; may be none.
        QPointer<FocusWatcher> focus;
        LiveLedger::Levers levers;
        // Ends a restarted extension host (Monitor::end's shape, on a background thread).
        std::function<EndResult(const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed)> end;
        // The shadow record that lets an approved rule act (read on a background thread, again every hour).
        std::function<ShadowRecord()> shadowRecord;
        // The log's writer thread, where the record is written in order with the lines (Log::eventThen,
        // Log::after). Empty with a test's sink: lines go to the sink and a thread of the autopilot's
        // own stands in for the writer's.
        std::function<void(const QString& kind, const QJsonObject& fields, Log::Then then)> logThen = {};
        std::function<void(std::function<void()>)> behindLog = {};
    };

    explicit LiveAutopilot(Services services, QObject* parent = nullptr);
    // Calls off the read-backs' waits, releases every live action and waits for the background work.
    ~LiveAutopilot() override;

    const QList<Decision>& shadow() const { return shadow_; }
    const QList<Decision>& suggestions() const { return suggestions_; }
    // The open pauses and demotions of the last 600 s that held.
    const QList<LiveAction>& live() const { return live_; }
    // Whether a lever waits for its record to be written, its effect is being read back, or a
    // write of the record is under way.
    bool readingBack() const { return !checking_.isEmpty() || !pending_.isEmpty() || writing_ > 0; }

    // Starts reading the shadow record, off this thread, when a read is due: a rule that could act
    // is approved and the last read was started an hour ago or more. The monitor waits for it
    // beside its sample and hands the record back with it, through takeRecord().
    std::optional<QFuture<ShadowRecord>> readRecordIfDue(const QDateTime& now);
    void takeRecord(ShadowRecord record);

    // One run over a sample taken at now; keep is the keep list of that sample.
    void run(const Snapshot& snap, const QSet<QString>& keep, const QDateTime& now);

    // The keep list as the user changed it since the last run.
    void setKeep(const QSet<QString>& keep);
    // The user's answers, from the panel. A suggestion that would touch a kept program is dropped.
    void acceptSuggestion(const Decision& decision, const QDateTime& now);
    void dismissSuggestion(const Decision& decision, const QDateTime& now);
    void undoLive(const QUuid& id);
    // Releases a live action the moment its app comes to the front. Once.
    void watchFocus();
    // Resumes every paused process and restores every demoted one.
    void releaseAll();
    // As Monitor::releaseLeftLive.
    void releaseLeft();

signals:
    void shadowChanged();
    void suggestionsChanged();
    void liveChanged();

private:
    // A restart the autopilot made, scored once within the hour after it.
    struct Restart {
        QDateTime at;
        bool scored = false;
    };

    void log(const QString& kind, const QJsonObject& fields) const;
    void scoreRestarts(const Snapshot& snap, const QDateTime& now);
    void release(const LiveAction& action, const QString& why, const QDateTime& now);
    void restart(const Decision& decision, const QList<Proc>& procs, const QString& how, const QDateTime& now);
    // The approved rules that may act now, from the shadow record last read.
    QSet<Decision::Action> actingRules() const;
    // The group name of the frontmost window's process; nothing when none is known.
    std::optional<QString> foreground(const QList<Proc>& procs) const;
    void publishLive(const QDateTime& now);
    // Writes the open live actions (and those waiting for their record) to the live-actions file
    // when they changed (or always), on the log's writer thread.
    void storeLive(bool always = false);
    // What the record's write found, back on this thread.
    void stored(const QList<LiveAction>& written, bool ok, const QString& error);
    // Takes a pause or demote: the line saying so (`how`) and the record holding it reach the disk,
    // in that order, on the log's writer thread; only then is the lever pulled (recorded()). False
    // when there is nothing to take (see LiveLedger::plan) or the target waits already.
    bool take(const Decision& decision, const QList<Proc>& procs, const QString& how, const QDateTime& now);
    void recorded(const QUuid& id, const QList<LiveAction>& written, bool ok, const QString& error);
    // Whether the target has an open action or one waiting for its record.
    bool held(const QString& target) const;
    // Runs `job` on the log's writer thread (or the stand-in), after what was queued there before.
    void behindLog(std::function<void()> job);
    // Reads back, off this thread, what a lever just did; `how` is the kind of its line.
    void checkLever(const LiveAction& applied, const QString& how);
    // The read-back's answer, on this thread: the action keeps what held, the rest is taken back.
    void leverChecked(const QUuid& id, const Lever::ReadBack& found, const QString& how);
    // procs without the processes a lever did not hold on since the last sample began: not tried
    // again on that sample.
    QList<Proc> untried(const QList<Proc>& procs) const;

    Services services_;
    Engine engine_;
    Engine::History history_;
    ShadowScorer scorer_;
    LiveLedger ledger_;
    QHash<QString, Restart> restarts_;
    QSet<QString> suggested_;       // targets whose "suggestionShown" was logged since launch
    QList<Proc> decidedOn_;         // the processes of the last engine run
    QList<Decision> shadow_;        // the last run's decisions that were not made live
    QList<Decision> suggestions_;   // at most two of them
    QList<LiveAction> live_;
    QList<LiveAction> stored_;      // the open actions as the live-actions file was last asked to hold
    bool unrecorded_ = false;       // the last write of the live-actions file failed, and was said
    // Takes waiting for their record: the plan, the sample it was made on and its line's kind.
    struct Pending {
        LiveAction planned;
        QList<Proc> procs;
        QString how;
    };
    QHash<QUuid, Pending> pending_;
    int writing_ = 0;               // writes of the record asked for and not answered yet
    // This object, for what the writer's thread hands back; cleared as it goes.
    struct Inbox {
        QMutex lock;
        LiveAutopilot* self = nullptr;
    };
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();

    std::optional<ShadowRecord> record_;     // as the last read, handed back with a sample, left it
    std::optional<QDateTime> recordAsked_;   // when the last read was started
    bool watching_ = false;
    QSet<QUuid> checking_;                  // applied actions whose effect is being read back
    QList<Lever::Touched> notTaken_;        // what a lever did not hold on, since the last sample began
    std::shared_ptr<std::atomic<bool>> leaving_ = std::make_shared<std::atomic<bool>>(false);
    // One thread reads the record, one reads back the levers; restarts end their processes on others.
    QThreadPool recordPool_;
    QThreadPool leverPool_;
    QThreadPool restartPool_;
    QThreadPool writerPool_;   // stands in for the log's writer thread beside a test's sink
};
