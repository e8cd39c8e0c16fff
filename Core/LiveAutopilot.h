// The autopilot the monitor runs on each sample: its decisions, the levers it takes through the
// ledger and their read-back, its suggestions and restarts.
#pragma once

#include "Core/Clock.h"
#include "Core/Engine.h"
#include "Core/LiveLedger.h"
#include "Core/Log.h"
#include "Core/ProcessScanner.h"
#include "Core/ShadowRecord.h"
#include "Core/Snapshot.h"
#include "Platform/FocusWatcher.h"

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
