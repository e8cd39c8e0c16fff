// The autopilot the monitor runs on each sample: its decisions, the levers it takes through the
// ledger and their read-back, its suggestions and restarts.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/LiveLedger.h"
#include "Core/Autopilot/ShadowRecord.h"
#include "Core/Base/Clock.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/ProcessScanner.h"
#include "Platform/Desktop/FocusWatcher.h"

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

// The autopilot as the monitor runs it on each sample: runs the engine, acts on the approved rules
// through the ledger, releases what no longer holds, offers suggestions and scores its decisions in
// the shadow record, logging each step. Lives on the monitor's thread, which never waits on another
// program: a demotion's plan, its pull and its give-back speak to the user's service manager on a
// thread of the lever's own and hand their answer back. A lever's effect is read back on another
// thread before the action counts as done (logged, shown, its gain counted); what did not hold is
// taken back and logged as not taken ("autopilotNotTaken"). A give-back counts once it is read back:
// one that the manager refused or did not answer is logged as failed, kept in the record and tried
// again on each sample and at the next launch.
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
        std::function<void(std::function<void()>)> onLogWriter = {};
    };

    explicit LiveAutopilot(Services services, QObject* parent = nullptr);
    // Calls off the read-backs' waits, releases every live action and waits for the background work.
    ~LiveAutopilot() override;

    const QList<Decision>& shadow() const { return shadow_; }
    const QList<Decision>& suggestions() const { return suggestions_; }
    // The open pauses and demotions of the last 600 s that held.
    const QList<LiveAction>& live() const { return live_; }
    // Whether a lever waits for its plan, its record or its pull, its effect is being read back, a
    // give-back or another question to the levers is under way, or a write of the record is.
    bool readingBack() const
    {
        return !checking_.isEmpty() || !pending_.isEmpty() || writing_ > 0 || !returning_.isEmpty() || leverJobs_ > 0;
    }
    // How a demotion of the decision's processes would slow them, once read (off this thread) for
    // a demote suggestion; nothing before, or for another action.
    std::optional<Lever::Slowing> slowingOf(const Decision& decision) const;

    // Starts reading the shadow record, off this thread, when a read is due: a rule that could act
    // is approved and the last read was started an hour ago or more. The monitor waits for it
    // beside its sample and hands the record back with it, through takeRecord().
    std::optional<QFuture<ShadowRecord>> readRecordIfDue(const QDateTime& now);
    void takeRecord(ShadowRecord record);

    // The decision maker run() uses, for Engine::prepare on the sampling thread.
    const Engine& engine() const { return engine_; }

    // One run over a sample taken at now; keep is the keep list of that sample, prepared what
    // Engine::prepare found of it (if it was run).
    void run(const Snapshot& snap, const QSet<QString>& keep, const QDateTime& now,
             const Engine::Prepared* prepared = nullptr);

    // The keep list as the user changed it since the last run: what the autopilot holds of a
    // program now kept is released at once ("kept").
    void setKeep(const QSet<QString>& keep);
    // The user's answers, from the panel. A suggestion that would touch a kept program is dropped.
    void acceptSuggestion(const Decision& decision, const QDateTime& now);
    void dismissSuggestion(const Decision& decision, const QDateTime& now);
    void undoLive(const QUuid& id);
    // Releases a live action the moment its app comes to the front. Once.
    void watchFocus();
    // Resumes every paused process and restores every demoted one, waiting for the give-backs at
    // most quitWaitMs: one not answered by then is logged as failed and left in the record for the
    // next launch.
    void releaseAll();
    // As Monitor::releaseLeftLive: what the record lists is given back off this thread; an earlier
    // run's line that said a lever was taken and was never answered is answered as not taken.
    void releaseLeft();

    // The longest quitting waits for the levers' give-backs.
    static constexpr int quitWaitMs = 5000;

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
    // The suggestions from the last run's shadow list: at most two, none whose target is held or
    // dismissed, and a demotion only once how it would slow is known.
    void offer(const QDateTime& now);
    // Reads, off this thread, how a demotion of the decision would slow its processes.
    void askSlowing(const Decision& decision, const QDateTime& now);
    // Writes the open live actions (and those waiting for their record, and those still owing their
    // give-back) to the live-actions file when they changed (or always), on the log's writer thread.
    void storeLive(bool always = false);
    QList<LiveAction> recordable() const;
    // What the record's write found, back on this thread.
    void stored(const QList<LiveAction>& written, bool ok, const QString& error);
    // Takes a pause or demote: its plan (off this thread for a demotion), then the line saying so
    // (`how`) and the record holding it reach the disk, in that order, on the log's writer thread;
    // only then is the lever pulled (recorded(); off this thread for a demotion). False when there
    // is nothing to take (see LiveLedger::plan), the target is held already or backed off.
    bool take(const Decision& decision, const QList<Proc>& procs, const QString& how, const QDateTime& now);
    void planned(const QUuid& id, const QList<Lever::ActedOn>& touched);
    void writeRecord(const QUuid& id);
    void recorded(const QUuid& id, const QList<LiveAction>& written, bool ok, const QString& error);
    // The line saying a take's processes were not acted on.
    void notTaken(const Decision& decision, qsizetype pids, const QString& why);
    // Whether the target has an open action, one waiting for its record or pull, or one whose
    // give-back is not done.
    bool actionOpen(const QString& target) const;
    // The autopilot's own takes on a target that held nothing are tried again only after a while,
    // longer each time.
    void missed(const QString& target, const QDateTime& now);
    bool backedOff(const QString& target, const QDateTime& now) const;
    // Runs `job` on the log's writer thread (or the stand-in), after what was queued there before.
    void onLogWriter(std::function<void()> job);
    // Runs `work` on the lever's thread; `then` gets its answer on this thread.
    template <typename Work, typename Then>
    void onLever(Work work, Then then);
    // What the other threads handed back, run on this thread.
    void drain();
    // Reads back, off this thread, what a lever just did; `how` is the kind of its line.
    void checkLever(const LiveAction& applied, const QString& how);
    // The read-back's answer, on this thread: the action keeps what held, the rest is taken back.
    void leverChecked(const QUuid& id, const Lever::ReadBack& found, const QString& how);
    // Gives back what an undone action owes (at once for a pause, off this thread for a demotion).
    void giveBack(const LiveAction& owing);
    // What a give-back left (nothing: all given back), on this thread: logged as its release, or
    // as a failed one.
    void givenBack(const QUuid& id, const QList<Lever::ActedOn>& left, const QString& why);
    // procs without the processes a lever did not hold on since the last sample began: not tried
    // again on that sample.
    QList<Proc> untried(const QList<Proc>& procs) const;
    // Answers, off this thread, the lines of earlier runs that said a lever was taken and that
    // nothing answered: `recorded` are the actions the record listed, answered by their release.
    void answerUnanswered(const QList<LiveAction>& recorded);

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
    QList<LiveAction> stored_;      // the actions as the live-actions file was last asked to hold
    bool unrecorded_ = false;       // the last write of the live-actions file failed, and was said
    // Takes under way: the plan, the sample it was made on, its line's kind, and how far it got.
    enum class Stage { planning, recording, pulling };
    struct Pending {
        LiveAction planned;
        QList<Proc> procs;
        QString how;
        Stage stage = Stage::planning;
    };
    QHash<QUuid, Pending> pending_;
    // What the lever did for a take (touched, nothing when it could act on nothing), on this thread.
    void pulled(const Pending& p, const QList<Lever::ActedOn>& touched);
    int writing_ = 0;               // writes of the record asked for and not answered yet
    int leverJobs_ = 0;             // work handed to the lever's thread and not answered yet
    // Undone actions whose give-back is not done: why they were released and when, and whether a
    // failed give-back was said already.
    struct Owing {
        QString why;
        QDateTime at;
        bool failedSaid = false;
        bool quiet = false;         // its release is said only if it fails
    };
    QHash<QUuid, Owing> owing_;
    QSet<QUuid> returning_;         // give-backs under way
    QSet<QUuid> triedAtQuit_;       // give-backs quitting waited for already
    bool quitting_ = false;
    // Targets the autopilot's own takes leave alone for a while.
    struct Backoff {
        QDateTime until;
        int misses = 0;
    };
    QHash<QString, Backoff> backoff_;
    // How a demotion of a suggestion's processes would slow them, by decision key.
    struct Known {
        QList<int32_t> pids;
        Lever::Slowing slowing = Lever::Slowing::none;
        QDateTime at;   // when every one of them was read
        // Where none would be slowed: the processes that were read (pid and start ticks).
        QSet<std::pair<int32_t, uint64_t>> read;
    };
    QHash<QString, Known> slowings_;
    QSet<QString> asking_;          // decision keys whose slowing is being read
    // This object, for what the other threads hand back; cleared as it goes.
    struct HandBack {
        QMutex lock;
        LiveAutopilot* self = nullptr;
        QList<std::function<void()>> done;
    };
    std::shared_ptr<HandBack> handBack_ = std::make_shared<HandBack>();
    // Hands `answer` back to this thread, unless it has gone.
    static void deliver(const std::shared_ptr<HandBack>& handBack, std::function<void()> answer);

    std::optional<ShadowRecord> record_;     // as the last read, handed back with a sample, left it
    std::optional<QDateTime> recordAsked_;   // when the last read was started
    bool watching_ = false;
    QSet<QUuid> checking_;                  // applied actions whose effect is being read back
    QList<Lever::ActedOn> notTaken_;        // what a lever did not hold on, since the last sample began
    std::shared_ptr<std::atomic<bool>> leaving_ = std::make_shared<std::atomic<bool>>(false);
    // One thread reads the record, one pulls and gives back the levers (in order), one reads their
    // effect back; restarts end their processes on others.
    QThreadPool recordPool_;
    QThreadPool leverPool_;
    QThreadPool readPool_;
    QThreadPool restartPool_;
    QThreadPool writerPool_;   // stands in for the log's writer thread beside a test's sink
};
