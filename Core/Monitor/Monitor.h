// The central model: sampling on a timer, each snapshot published and logged, remedies through the
// one ending gate; it owns the alerts and the live autopilot.
#pragma once

#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Base/Clock.h"
#include "Core/Diagnosis/AlertPolicy.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Gate/Safety.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/MonitorAlerts.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Monitor/SystemStats.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"
#include "Platform/Desktop/FocusWatcher.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Notifications;
struct NotificationRequest;

// The result line of the last fix and when it was made.
struct LastFix {
    QDateTime at;
    QString line;

    bool operator==(const LastFix&) const = default;
};

// The central model: samples the machine on a timer, one sample at a time on a background thread,
// publishes each snapshot, logs it, and runs the remedies through the one ending gate. Every member
// is used on the thread the monitor lives on (the main thread); only the static functions run
// anywhere.
class Monitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(Snapshot snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QList<SystemStats> history READ history NOTIFY historyChanged)
    Q_PROPERTY(Thresholds thresholds READ thresholds WRITE setThresholds NOTIFY thresholdsChanged)
    Q_PROPERTY(double interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(QList<Decision> shadow READ shadow NOTIFY shadowChanged)
    Q_PROPERTY(QList<Decision> suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QList<LiveAction> live READ live NOTIFY liveChanged)
    Q_PROPERTY(std::optional<LastFix> lastFix READ lastFix NOTIFY lastFixChanged)
    Q_PROPERTY(std::optional<bool> notificationsDenied READ notificationsDenied NOTIFY notificationsDeniedChanged)

public:
    // What one sample is given, copied on the main thread when it starts.
    struct SampleInput {
        Thresholds thresholds;
        uint64_t ramBytes = 0;
        QSet<QString> keep;
        Trend trend;
    };

    // What the monitor reaches outside itself; an empty member takes the real one. Tests script
    // the samples, the clock, the log and the quitting of apps.
    struct Services {
        // Runs on the sampling thread; by default Monitor::sample on the monitor's scanner and sampler.
        std::function<Snapshot(const SampleInput&)> sample;
        Clock clock;
        Log::Sink log;
        // Killer::quitApp's shape: done(true when every matching app quit) on a later turn of the loop.
        std::function<void(const QString& name, double timeoutSeconds, QObject* context, std::function<void(bool)> done)> quitApp;
        // Where alerts are posted and answered; not owned. None: nothing is posted and the
        // permission stays unknown.
        QPointer<Notifications> notifications;
        // The autopilot's: the window in front (by default the X11 session's, none elsewhere; an
        // injected one is not owned), the levers, the ending of a restarted extension host
        // (Monitor::end's shape, on a background thread) and the shadow record that lets an
        // approved rule act (read from the log on a background thread, again every hour).
        QPointer<FocusWatcher> focus;
        std::optional<LiveLedger::Levers> levers;
        std::function<EndResult(const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed)> end;
        std::function<ShadowRecord()> shadowRecord;
        // With the event log itself (no sink given), how a line that work must follow is written:
        // Log::eventThen unless a test gives its own.
        std::function<void(const QString& kind, const QJsonObject& fields, Log::Then then)> logThen;
    };

    using Done = std::function<void(const EndResult&)>;

    explicit Monitor(Services services = {}, QObject* parent = nullptr);
    ~Monitor() override;

    // Installed memory in bytes, read once; 0 when it cannot be read.
    static uint64_t physicalRAM();

    // One sample: the processes, the machine's figures, the managed pids and the time, classified
    // and diagnosed. Only one caller at a time per scanner and sampler.
    static Snapshot sample(ProcessScanner& scanner, SystemStatsSampler& stats, const Thresholds& t,
                           uint64_t ramBytes, const QSet<QString>& keep, const Trend& trend, const Clock& clock);

    // Classifies and diagnoses a sample already taken. Touches no state.
    static Snapshot build(const QList<Proc>& processes, const SystemStats& stats, const QSet<int32_t>& managed,
                          const Thresholds& t, uint64_t ramBytes, const QSet<QString>& keep, const Trend& trend,
                          const QDateTime& at);

    // The one gate for ending process trees: another user's root refuses all, the safety gate (with
    // the keep list, for who ends) may refuse or hold a busy tree until confirmed, then each tree is
    // ended with a 3 s grace. `procs` are the processes the ending names (those a question showed):
    // only they are signalled, and only while each is still that process; the others are `gone`.
    // `latest`, a newer sample when there is one, is judged too, for the roots still the named
    // processes there: what started below them or turned busy since counts, the stricter verdict
    // holding. A live agent's detached jobs (Programs::Sample::jobs) end with its tree. What the
    // trees' processes hold (a window, a terminal, a client …) is read afresh at the call. Blocks
    // its thread meanwhile; any thread but the window's.
    static EndResult end(const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed,
                         const QSet<QString>& keep = {}, Safety::Ending ending = Safety::Ending::finding,
                         const QList<Proc>& latest = {});
    // Why the gate (with the keep list) leaves the app of that name running, in a snapshot: a kept
    // app in End's words ("Left running: kept — … (name, pid N)."); none when it would let it quit.
    // Reads what the app's processes hold: any thread but the window's.
    static std::optional<QString> quitRefusal(const QString& name, const Snapshot& snap, const QSet<QString>& keep);
    // The grace of end, for every monitor of the process (3 s); tests shorten it.
    static void setGrace(double seconds);

    // The process counts of the samples, to tell when the memory kept for a burst of processes can
    // go back to the system: kBurst or more have gone from the peak, and the count stayed within
    // kBurst of where it fell for kCalmSeconds (processes that come in waves, a build's or a test
    // run's, would have that memory faulted in afresh for every wave).
    struct Bursts {
        static constexpr qsizetype kBurst = 1000;
        static constexpr qint64 kCalmSeconds = 30;
        qsizetype peak = 0;              // the most since the last burst went, or since the start
        qsizetype fell = 0;              // the count when it was seen gone
        std::optional<QDateTime> goneAt; // none once given back, or while another burst runs
        // Takes a sample's count at `now`; true when the heap is to be given back now.
        bool seen(qsizetype processes, const QDateTime& now);
    };

    const Snapshot& snapshot() const;
    // The keep list in force: that of the last sample, with what was kept since.
    const QSet<QString>& keep() const;
    const QList<SystemStats>& history() const;
    const Thresholds& thresholds() const;
    // Stores the value at once, even an equal one.
    void setThresholds(const Thresholds& t);
    double interval() const;
    // Only a finite number of seconds above 0 is taken; it applies from the next start().
    void setInterval(double seconds);
    const QList<Decision>& shadow() const;
    const QList<Decision>& suggestions() const;
    // The autopilot's open pauses and demotions of the last 600 s.
    const QList<LiveAction>& live() const;
    // Whether the autopilot is reading back what a lever just did (it counts as done only then), or
    // has a plan, a pull or a give-back under way.
    bool readingBack() const;
    // How a demotion of a demote suggestion's processes would slow them, once known.
    std::optional<Lever::Slowing> slowingOf(const Decision& decision) const;
    const std::optional<LastFix>& lastFix() const;
    const std::optional<bool>& notificationsDenied() const;
    // The finding whose remedy the last notification offered.
    const std::optional<Finding>& alerted() const;
    uint64_t ramBytes() const;
    // Ticks that found a sample in flight since the last applied sample.
    int skippedTicks() const;
    bool sampling() const;
    // The period of the ticks while sampling runs.
    std::optional<int> tickMSecs() const;

    // Samples at once, then every interval seconds. Running ticks are stopped first. The ticks come
    // on a thread of their own and start each sample with what the last applied sample left ready,
    // so the window's thread is woken once a sample, by its result.
    void start();
    void stop();
    // Starts a sample unless one is in flight (then the tick is counted as skipped). Returns at once.
    void refresh();
    // Stores the thresholds under "thresholds".
    void save();

    // Runs a finding's remedy off the main thread, over the current snapshot; done gets the result
    // on the monitor's thread. The monitor keeps the work and its logging alive whoever asked for it.
    // A quit is refused, before anything is asked of the app, when the gate (with the keep list)
    // never ends the app's trees.
    void apply(const Finding& finding, bool cautionConfirmed, Done done = {});
    // The same for what the user confirmed: `named`, the processes of the snapshot the question was
    // built from, are all that may be signalled (Monitor::end, with the current snapshot as the
    // latest).
    void apply(const Finding& finding, const QList<Proc>& named, bool cautionConfirmed, Done done = {});
    // The remedies of several findings one after another over the processes the question named;
    // done gets their results in order.
    void applyAll(const QList<Finding>& findings, const QList<Proc>& named, bool cautionConfirmed,
                  std::function<void(const QList<EndResult>&)> done = {});
    // The user's own End of one tree off the main thread, as a remedy does, over the processes the
    // question named: a live agent's session ends once confirmed. Logs "kill", samples again when
    // something ended, and gives done the result on the monitor's thread.
    void kill(int32_t pid, const QList<Proc>& named, bool cautionConfirmed, Done done = {});
    void recordFix(const QString& line);
    // Writes one event where the monitor's own events go: the event log unless a test gave a sink.
    void logEvent(const QString& kind, const QJsonObject& fields) const;
    void keepRunning(const QString& command);

    // Reads the notification permission; returns at once, notificationsDenied follows.
    void checkNotifications();

    // The user's answers to the autopilot, from the panel.
    void acceptSuggestion(const Decision& decision, const QDateTime& now);
    void dismissSuggestion(const Decision& decision, const QDateTime& now);
    void undoLive(const QUuid& id);
    // Releases a live action the moment its app comes to the front. Once, at launch.
    void watchFocus();
    // Resumes every paused process and restores every demoted one, waiting for the service manager
    // a bounded while; at quit (the monitor also does it when it is destroyed or the application
    // is about to quit).
    void releaseAllLive();
    // Releases what a run that ended without releasing left paused or demoted (the live-actions
    // file), each process only while it is still the one acted on, logs each as released with
    // why "launch" once given back (or as failed, kept and tried again), and answers an earlier
    // run's line that said a lever was taken when nothing answered it. Once at launch, after this
    // copy is known to be the only one; returns at once.
    void releaseLeftLive();

signals:
    void snapshotChanged();
    void historyChanged();
    void thresholdsChanged();
    void intervalChanged();
    void shadowChanged();
    void suggestionsChanged();
    void liveChanged();
    void lastFixChanged();
    void notificationsDeniedChanged();
    // The user answered one of the monitor's notifications: "remedy", "free", "show" or "default"
    // (a click on its body). The finding is the one that notification named, taken when it was
    // posted, so an answer to an older notification concerns that notification's finding; for
    // "remedy" it is the finding whose remedy that notification offered, none when it offered none
    // or when a root process of that remedy has gone or its pid now names another process.
    void notificationAction(const QString& action, const std::optional<Finding>& finding);

private:
    QDateTime now() const;
    void log(const QString& kind, const QJsonObject& fields) const;
    // Takes a finished sample in, on the monitor's thread, with what Engine::prepare found of it.
    void apply(const Snapshot& snap, const Engine::Prepared& prepared = {});
    // What a sample is given, made on the monitor's thread; the shadow record's read is `reading`
    // when one was started already.
    struct Next;
    Next next(std::optional<QFuture<ShadowRecord>> reading);
    // Leaves the next sample's input ready for the ticks, once a sample has been applied.
    void prepareNext();
    // Starts a sample on the sampling thread; from any thread.
    void begin(Next next);
    // A tick, on the ticker's thread.
    void tick();
    // Remembers the members of live agent sessions, forgets those that have gone.
    void noteSessionMembers(const Snapshot& snap);
    // Gives the heap's free memory back once a burst of processes has gone (Bursts::seen).
    void giveBackAfterABurst(qsizetype processes);
    // Ends old leftovers of ended agent sessions when the user switched that on: only those this
    // run saw in a live session's tree, on a thread of their own; the result is logged here.
    void autopilot(const Snapshot& snap, const QSet<QString>& keep);
    void applyOver(const Finding& finding, std::optional<QList<Proc>> named, bool cautionConfirmed, Done done);
    void finishRemedy(const Finding& finding, const EndResult& result, bool quit, const Done& done);

    struct Chain;
    void applyNext(const std::shared_ptr<Chain>& chain);

    struct State;
    std::unique_ptr<State> d;
    std::unique_ptr<MonitorAlerts> alerts_;
    std::unique_ptr<LiveAutopilot> pilot_;
};
