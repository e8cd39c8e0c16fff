// The central model: sampling on a timer, each snapshot published and logged, remedies through the
// one ending gate.
#include "Core/Monitor/Monitor.h"

#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Base/Background.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Log/Log.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/Iso8601.h"
#include "Platform/Desktop/Notifications.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Process/MachineStats.h"
#include "Platform/Self/Heap.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The time a tree has between SIGTERM and SIGKILL; tests shorten it.
std::atomic<double> graceSeconds = 3.0;
constexpr double quitTimeoutSeconds = 30;
// The monitor's settings.
const QString thresholdsKey = QStringLiteral("thresholds");
const QString lastFixKey = QStringLiteral("lastFix");
// The sampling thread's nice value: below the desktop, above idle work.
constexpr int samplingNice = 10;

qint64 mb(uint64_t bytes)
{
    return qint64(bytes >> 20);
}

double gb(uint64_t bytes)
{
    return double(bytes) / double(uint64_t(1) << 30);
}

QJsonArray pidArray(const QList<int32_t>& pids)
{
    QJsonArray array;
    for (int32_t pid : pids)
        array.append(qint64(pid));
    return array;
}


// Nice values are per thread on Linux; the pool's one thread is lowered once and kept.
void lowerSamplingPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, ::gettid(), samplingNice);
}

// The samples one hour holds at this interval, truncated.
qsizetype historyWindow(double interval)
{
    const double window = std::trunc(3600.0 / interval);
    constexpr auto most = std::numeric_limits<int>::max();
    return window >= double(most) ? most : qsizetype(window);
}

// A timer period QTimer can hold: at least 1 ms, at most its int range.
int timerMSecs(double seconds)
{
    return int(std::clamp(std::round(seconds * 1000.0), 1.0, double(INT_MAX)));
}

bool finite(const Thresholds& t)
{
    for (double v : {t.swapGB, t.swapOutMBps, t.diskFreeGB, t.loadPerCore, t.orphanMinHours, t.hogCPUPercent,
                     t.hogMinHours, t.autoLeftoverMinHours})
        if (!std::isfinite(v))
            return false;
    return true;
}

// The stored last fix: a record with a time under "at" and a text under "line"; else none.
std::optional<LastFix> storedLastFix()
{
    const auto record = UserDefaults::record(lastFixKey);
    if (!record)
        return std::nullopt;
    const QJsonValue at = record->value(QLatin1String("at"));
    const QJsonValue line = record->value(QLatin1String("line"));
    if (!at.isString() || !line.isString())
        return std::nullopt;
    const auto date = Iso8601::parse(at.toString());
    if (!date)
        return std::nullopt;
    return LastFix{date->toUTC(), line.toString()};
}

QJsonObject tickFields(const Snapshot& s)
{
    QJsonArray top;
    for (const AppGroup& g : s.groups.first(std::min<qsizetype>(5, s.groups.size())))
        top.append(QJsonArray{g.id, mb(g.footprintBytes)});
    return QJsonObject{
        {QStringLiteral("swapGB"), gb(s.stats.swapUsedBytes)},
        {QStringLiteral("swapOutMBps"), s.stats.swapOutBytesPerSec / double(1 << 20)},
        {QStringLiteral("memFreePct"), s.stats.memoryFreePercent},
        {QStringLiteral("diskFreeGB"), gb(s.stats.diskFreeBytes)},
        {QStringLiteral("load"), s.stats.loadAverage},
        {QStringLiteral("gpu"), s.stats.gpuPercent},
        {QStringLiteral("procs"), s.processes.size()},
        {QStringLiteral("orphans"), s.orphans.size()},
        {QStringLiteral("hogs"), s.hogs.size()},
        {QStringLiteral("sessions"), s.sessions.size()},
        {QStringLiteral("breaches"), QJsonArray::fromStringList(s.breaches)},
        {QStringLiteral("top"), top},
    };
}

} // namespace

struct Monitor::State {
    Services services;

    Snapshot snapshot;
    QList<SystemStats> history;
    Thresholds thresholds;
    double interval = 5.0;
    // Touched only by the sampling task, one at a time.
    ProcessScanner scanner;
    SystemStatsSampler stats;
    QTimer* timer = nullptr;                 // a child of the monitor while sampling runs
    QSet<QString> seenFindings;
    // The keep list of the sample in flight or last taken, with what was kept since; and the same
    // for the autopilot's endings on other threads.
    QSet<QString> keep;
    struct SharedKeep {
        QMutex lock;
        QSet<QString> commands;

        QSet<QString> read()
        {
            QMutexLocker locker(&lock);
            return commands;
        }
    };
    std::shared_ptr<SharedKeep> sharedKeep = std::make_shared<SharedKeep>();
    void setKeep(QSet<QString> commands)
    {
        keep = commands;
        QMutexLocker locker(&sharedKeep->lock);
        sharedKeep->commands = std::move(commands);
    }
    quint64 keepRead = 0;   // UserDefaults::changes() when `keep` was read
    bool inFlight = false;
    // One look at the settings file serves a sample, from the tick to the end of its apply.
    std::optional<UserDefaults::Batch> settingsLook;
    int skipped = 0;
    Trend trend;
    uint64_t ramBytes = Monitor::physicalRAM();
    std::optional<LastFix> lastFix;
    // The processes this run has seen in a live agent session's tree, pid → start ticks, while
    // they still run: only these are leftovers the monitor may end without asking.
    QHash<int32_t, uint64_t> sessionMembers;
    bool autoEnding = false;   // an automatic ending of leftovers is under way
    // The most processes a sample has held since the heap was last given back.
    qsizetype peakProcesses = 0;

    // One thread for sampling, kept between samples; remedies end trees on threads of their own.
    QThreadPool samplingPool;
    QThreadPool remedyPool;
};

// The remedies of several findings, run one after another.
struct Monitor::Chain {
    QList<Finding> findings;
    QList<Proc> named;
    bool cautionConfirmed = false;
    QList<EndResult> results;
    std::function<void(const QList<EndResult>&)> done;
};

Monitor::Monitor(Services services, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<State>())
{
    // Every service the caller left empty is the real one from here on.
    Services& s = d->services;
    s = std::move(services);
    s.clock = Clocks::orWall(std::move(s.clock));
    const bool ownLog = !s.log;
    if (!s.log)
        s.log = &Log::event;
    if (!s.sample)
        s.sample = [state = d.get()](const SampleInput& in) {
            return Monitor::sample(state->scanner, state->stats, in.thresholds, in.ramBytes, in.keep, in.trend,
                                   state->services.clock);
        };
    if (!s.quitApp)
        s.quitApp = [pool = &d->remedyPool, keep = d->sharedKeep](const QString& name, double timeout, QObject* context,
                                                                  std::function<void(bool)> done) {
            Killer::quitApp(name, timeout, context, std::move(done), pool, keep->read());
        };
    if (!s.focus)
        s.focus = new X11FocusWatcher(X11FocusWatcher::sessionDisplay(), this);
    if (!s.end)
        s.end = [keep = d->sharedKeep](const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed) {
            return Monitor::end(pids, procs, cautionConfirmed, keep->read());
        };
    if (!s.shadowRecord)
        s.shadowRecord = [] { return ShadowRecord::load(Log::dir()); };

    alerts_ = std::make_unique<MonitorAlerts>(s.notifications, s.log);
    connect(alerts_.get(), &MonitorAlerts::answered, this, &Monitor::notificationAction);
    connect(alerts_.get(), &MonitorAlerts::deniedChanged, this, &Monitor::notificationsDeniedChanged);

    LiveAutopilot::Services pilot{s.clock, s.log, s.focus, s.levers.value_or(LiveLedger::Levers()), s.end, s.shadowRecord};
    // The autopilot's record follows its lines on the log's own writer thread.
    if (ownLog) {
        pilot.logThen = s.logThen ? s.logThen : &Log::eventThen;
        pilot.behindLog = &Log::after;
    }
    pilot_ = std::make_unique<LiveAutopilot>(std::move(pilot));
    connect(pilot_.get(), &LiveAutopilot::shadowChanged, this, &Monitor::shadowChanged);
    connect(pilot_.get(), &LiveAutopilot::suggestionsChanged, this, &Monitor::suggestionsChanged);
    connect(pilot_.get(), &LiveAutopilot::liveChanged, this, &Monitor::liveChanged);
    // Paused processes are resumed and demoted ones restored however the application quits:
    // the quit signals end in a normal quit, so aboutToQuit comes first, then destruction.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Monitor::releaseAllLive);

    d->samplingPool.setMaxThreadCount(1);
    d->samplingPool.setExpiryTimeout(-1);
    d->lastFix = storedLastFix();
    // An unreadable stored value keeps the defaults and stays in the store until the next change.
    if (const auto data = UserDefaults::data(thresholdsKey)) {
        if (const auto stored = Thresholds::decode(*data)) {
            d->thresholds = *stored;
            save();
        }
    }
}

Monitor::~Monitor()
{
    stop();
    // The tasks use the scanner, the sampler and the monitor as the target of their results.
    d->samplingPool.waitForDone();
    d->remedyPool.waitForDone();
    // Releases what the autopilot holds while the monitor can still announce it.
    pilot_.reset();
}

uint64_t Monitor::physicalRAM()
{
    static const uint64_t bytes = MachineStats().memTotalBytes();
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Sampling

Snapshot Monitor::sample(ProcessScanner& scanner, SystemStatsSampler& stats, const Thresholds& t, uint64_t ramBytes,
                         const QSet<QString>& keep, const Trend& trend, const Clock& clock)
{
    const QList<Proc> processes = scanner.scan();
    const SystemStats machine = stats.sample();
    // Only an adopted process of the user's can be an orphan, and only an orphan is asked whether
    // a service manager runs it: the others' cgroups are never read.
    const QSet<int32_t> adopters = Programs::adopters(processes);
    QList<Proc> adopted;
    for (const Proc& p : processes)
        if (adopters.contains(p.ppid) && p.isMine())
            adopted.append(p);
    const QSet<int32_t> managed = Killer::managedPIDs(adopted);
    const QDateTime at = clock();
    Snapshot snap = build(processes, machine, managed, t, ramBytes, keep, trend, at);
    Classifier::forgetAllBut(processes);
    return snap;
}

Snapshot Monitor::build(const QList<Proc>& processes, const SystemStats& stats, const QSet<int32_t>& managed,
                        const Thresholds& t, uint64_t ramBytes, const QSet<QString>& keep, const Trend& trend,
                        const QDateTime& at)
{
    Snapshot snap;
    snap.stats = stats;
    snap.processes = processes;
    snap.takenAt = at;
    snap.sampled = true;
    snap.breaches = Classifier::breaches(stats, t);
    // One reading of what each process is, for every question the sample asks.
    const Programs::Sample programs(processes);
    snap.groups = Classifier::groups(programs);
    snap.orphans = Classifier::orphans(programs, managed, t, at);
    snap.hogs = Classifier::hogs(programs, snap.orphans, t, trend.busySince, at);
    snap.sessions = Classifier::sessions(programs, snap.orphans);
    snap.findings = Diagnoser::diagnose(snap, programs, t, ramBytes, keep, trend, at);
    return snap;
}

void Monitor::start()
{
    // Never two timers: one still running is stopped before it is replaced.
    stop();
    refresh();
    d->timer = new QTimer(this);
    connect(d->timer, &QTimer::timeout, this, &Monitor::refresh);
    d->timer->start(timerMSecs(d->interval));
}

void Monitor::stop()
{
    if (!d->timer)
        return;
    d->timer->stop();
    d->timer->deleteLater();
    d->timer = nullptr;
}

bool Monitor::sampling() const
{
    return d->timer != nullptr;
}

void Monitor::refresh()
{
    if (d->inFlight) {
        ++d->skipped;
        return;
    }
    d->inFlight = true;
    d->settingsLook.emplace();
    // The kept list is read again only when the settings changed.
    if (const quint64 settings = UserDefaults::changes(); settings != d->keepRead) {
        d->setKeep(KeepList::commands());
        d->keepRead = settings;
    }
    SampleInput input{d->thresholds, d->ramBytes, d->keep, d->trend};
    // The log is read for the shadow record beside the sample, never on this thread.
    std::optional<QFuture<ShadowRecord>> reading = pilot_->readRecordIfDue(now());
    // The engine as the autopilot will run it on this sample, with this sample's keep list.
    Engine engine = pilot_->engine();
    engine.keep = d->keep;
    d->samplingPool.start([this, input = std::move(input), reading = std::move(reading), engine = std::move(engine)] {
        lowerSamplingPriority();
        Snapshot snap = d->services.sample(input);
        Engine::Prepared prepared = engine.prepare(snap);
        std::optional<ShadowRecord> record;
        if (reading)
            record = reading->result();
        QMetaObject::invokeMethod(this, [this, snap = std::move(snap), prepared = std::move(prepared), record = std::move(record)] {
            if (record)
                pilot_->takeRecord(*record);
            apply(snap, prepared);
        }, Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------
// Applying a sample

void Monitor::apply(const Snapshot& snap, const Engine::Prepared& prepared)
{
    const auto lookDone = qScopeGuard([this] { d->settingsLook.reset(); });
    d->inFlight = false;
    if (d->skipped > 0) {
        log(QStringLiteral("skippedTicks"), {{QStringLiteral("n"), d->skipped}});
        d->skipped = 0;
    }

    // The previous sample is let go on the sampling thread once the autopilot has taken this one
    // in its place: freeing thousands of processes' strings is not the window's work.
    Snapshot previous = std::exchange(d->snapshot, snap);
    emit snapshotChanged();

    d->trend.record(d->snapshot, d->thresholds);
    log(QStringLiteral("tick"), tickFields(snap));

    d->history.append(snap.stats);
    const qsizetype window = historyWindow(d->interval);
    if (d->history.size() > window)
        d->history.remove(0, d->history.size() - window);
    emit historyChanged();

    if (!snap.findings.isEmpty()) {
        QJsonArray ids;
        QJsonArray leftAlone;
        uint64_t reclaimable = 0;
        for (const Finding& f : snap.findings) {
            ids.append(f.id);
            if (f.neverReason)
                leftAlone.append(f.id);
            reclaimable += f.gainBytes;
        }
        QJsonObject fields{{QStringLiteral("findings"), ids}, {QStringLiteral("reclaimableMB"), mb(reclaimable)}};
        // What the history draws as left alone on purpose.
        if (!leftAlone.isEmpty())
            fields.insert(QStringLiteral("leftAlone"), leftAlone);
        log(QStringLiteral("diagnosis"), fields);
        for (const Finding& f : snap.findings) {
            if (d->seenFindings.contains(f.id))
                continue;
            d->seenFindings.insert(f.id);
            log(QStringLiteral("finding"), {
                {QStringLiteral("id"), f.id},
                {QStringLiteral("severity"), int(f.severity)},
                {QStringLiteral("title"), f.title},
                {QStringLiteral("evidence"), Fmt::prefix(f.evidence, 160)},
                {QStringLiteral("gainMB"), mb(f.gainBytes)},
            });
        }
    }

    const int32_t self = int32_t(::getpid());
    for (const Proc& p : snap.processes) {
        if (p.id != self)
            continue;
        log(QStringLiteral("self"), {{QStringLiteral("mb"), mb(p.footprintBytes)}, {QStringLiteral("cpu"), p.cpuPercent}});
        break;
    }

    noteSessionMembers(snap);
    autopilot(snap, d->keep);
    pilot_->run(snap, d->keep, now(), &prepared);
    alerts_->consider(snap, now());
    d->samplingPool.start([previous = std::move(previous)]() mutable { previous = Snapshot(); });
    giveBackAfterABurst(snap.processes.size());
}

void Monitor::giveBackAfterABurst(qsizetype processes)
{
    // When a thousand processes or more have gone, what was kept for them (their samples, names,
    // command lines and memos) has been freed by now, or is once the views have taken this sample.
    d->peakProcesses = std::max(d->peakProcesses, processes);
    if (d->peakProcesses - processes < kBurst)
        return;
    d->peakProcesses = processes;
    // Walking a heap of a wave's worth takes milliseconds: the sampling thread does it, after it has
    // let the previous sample go.
    d->samplingPool.start([] { Heap::giveBack(); });
}

void Monitor::noteSessionMembers(const Snapshot& snap)
{
    // A process that has gone never comes back: its pid can only name a newer one. The few members
    // are looked up among the sample's processes, not thousands of processes among them.
    if (!d->sessionMembers.isEmpty()) {
        QHash<int32_t, uint64_t> still;
        for (const Proc& p : snap.processes)
            if (const auto it = d->sessionMembers.constFind(p.id); it != d->sessionMembers.constEnd() && *it == p.startTicks)
                still.insert(p.id, p.startTicks);
        d->sessionMembers = std::move(still);
    }
    for (const AgentSession& s : snap.sessions)
        if (s.alive)
            for (const Proc& p : s.members)
                d->sessionMembers.insert(p.id, p.startTicks);
}

void Monitor::autopilot(const Snapshot& snap, const QSet<QString>& keep)
{
    if (!d->thresholds.autoEndLeftovers || d->autoEnding)
        return;
    const auto leftovers = std::find_if(snap.sessions.cbegin(), snap.sessions.cend(),
                                        [](const AgentSession& s) { return !s.alive; });
    if (leftovers == snap.sessions.cend())
        return;
    // Only what this run saw inside a live session before it ended; what the patterns alone name
    // stays a finding for the user to end.
    QSet<int32_t> live;
    for (const AgentSession& s : snap.sessions)
        if (s.alive)
            for (const Proc& p : s.members)
                live.insert(p.id);
    AgentSession owned = *leftovers;
    owned.members.removeIf([&](const Proc& p) {
        const auto seen = d->sessionMembers.constFind(p.id);
        return live.contains(p.id) || seen == d->sessionMembers.constEnd() || *seen != p.startTicks;
    });
    const auto [pids, bytes] = Engine::leftovers(owned, snap.processes, keep,
                                                 d->thresholds.autoLeftoverMinHours * 3600, now());
    if (pids.isEmpty())
        return;
    // Each tree's grace would hold the window: the ending runs beside it, one at a time.
    d->autoEnding = true;
    // Structured bindings are captured by copy through initialisers: clang 14 refuses them plainly.
    d->remedyPool.start([this, pids = pids, bytes = bytes, procs = snap.processes, keep] {
        const EndResult result = end(pids, procs, false, keep);
        // The processes ended, each once, as Free and End count theirs; a root that was gone before
        // its turn was not ended here.
        const int64_t ended = result.processesEnded(pids, procs);
        QMetaObject::invokeMethod(this, [this, ended, bytes, result] {
            d->autoEnding = false;
            if (result.kind != EndResult::Kind::ended)
                return;
            log(QStringLiteral("autopilot"), {
                {QStringLiteral("ended"), qint64(ended)},
                {QStringLiteral("mb"), mb(bytes)},
                {QStringLiteral("survivors"), pidArray(result.survivors)},
            });
        }, Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------
// Remedies

void Monitor::setGrace(double seconds)
{
    if (std::isfinite(seconds) && seconds >= 0)
        graceSeconds = seconds;
}

namespace {

const Proc* findIn(const QList<Proc>& procs, int32_t pid)
{
    const auto p = std::find_if(procs.cbegin(), procs.cend(), [pid](const Proc& q) { return q.id == pid; });
    return p == procs.cend() ? nullptr : &*p;
}

// The gate's verdict on the trees of these roots in one list.
Verdict judged(const QList<int32_t>& roots, const Programs::Sample& sample, Safety::Ending ending)
{
    QList<Proc> trees;
    for (int32_t pid : roots)
        trees += sample.tree(pid);
    return Safety::check(trees, sample, ending);
}

// The roots and the detached jobs of a live agent among them: its session ends whole.
QList<int32_t> withJobs(const QList<int32_t>& roots, const Programs::Sample& sample)
{
    QList<int32_t> all = roots;
    for (int32_t pid : roots)
        for (const Proc* job : sample.jobs(pid))
            if (!all.contains(job->id))
                all.append(job->id);
    return all;
}

} // namespace

EndResult Monitor::end(const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed,
                       const QSet<QString>& keep, Safety::Ending ending, const QList<Proc>& latest)
{
    for (int32_t pid : pids) {
        const Proc* p = findIn(procs, pid);
        if (p && !p->isMine())
            return EndResult::refused(Classifier::group(*p) + QStringLiteral(" is not yours: listed, never ended"));
    }
    // The evidence at the moment of ending: what the processes hold is read afresh, so a window
    // mapped since the last look is seen.
    const Attachments::Moment since = std::chrono::steady_clock::now();
    Programs::Sample sample(procs, keep);
    sample.readSince(since);
    const QList<int32_t> roots = withJobs(pids, sample);
    Verdict verdict = judged(roots, sample, ending);
    if (!latest.isEmpty() && verdict.kind != Verdict::Kind::never) {
        // The roots as the newer sample shows them, while each is still the named process there.
        QList<int32_t> same;
        for (int32_t pid : roots) {
            const Proc* named = findIn(procs, pid);
            const Proc* now = findIn(latest, pid);
            if (named && now && now->startTicks == named->startTicks && now->started == named->started)
                same.append(pid);
        }
        if (!same.isEmpty()) {
            Programs::Sample newer(latest, keep);
            newer.readSince(since);
            verdict = Safety::stricter(verdict, judged(same, newer, ending));
        }
    }
    if (verdict.kind == Verdict::Kind::never)
        return EndResult::refused(verdict.text);
    if (verdict.kind == Verdict::Kind::caution && !cautionConfirmed)
        return EndResult::needsConfirmation(verdict.text);
    QList<int32_t> survivors;
    QList<int32_t> gone;
    for (int32_t pid : roots) {
        const Killer::TreeEnd tree = Killer::killTree(pid, procs, graceSeconds.load());
        survivors += tree.survivors;
        if (tree.rootGone)
            gone.append(pid);
        gone += tree.gone;
    }
    return EndResult::ended(survivors, gone);
}

void Monitor::apply(const Finding& finding, bool cautionConfirmed, Done done)
{
    applyOver(finding, std::nullopt, cautionConfirmed, std::move(done));
}

void Monitor::apply(const Finding& finding, const QList<Proc>& named, bool cautionConfirmed, Done done)
{
    applyOver(finding, named, cautionConfirmed, std::move(done));
}

void Monitor::applyOver(const Finding& finding, std::optional<QList<Proc>> named, bool cautionConfirmed, Done done)
{
    switch (finding.remedy.kind) {
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        if (done)
            done(EndResult::refused(QStringLiteral("nothing to run")));
        return;
    case Remedy::Kind::killTrees: {
        // Without named processes the current snapshot is both what is named and what is judged.
        QList<Proc> latest = named ? d->snapshot.processes : QList<Proc>();
        QList<Proc> procs = named ? std::move(*named) : d->snapshot.processes;
        d->remedyPool.start([this, finding, procs = std::move(procs), latest = std::move(latest), keep = d->keep,
                             cautionConfirmed, done = std::move(done)] {
            const EndResult result = end(finding.remedy.pids, procs, cautionConfirmed, keep, Safety::Ending::finding, latest);
            QMetaObject::invokeMethod(
                this, [this, finding, result, done] { finishRemedy(finding, result, false, done); }, Qt::QueuedConnection);
        });
        return;
    }
    case Remedy::Kind::quitApp: {
        const QString name = finding.remedy.text;
        // What the gate never ends is not asked to quit either: a kept app, one a live session runs
        // in. The gate reads what the app's processes hold: beside the window, as ending does.
        auto refusal = [name](const Snapshot& snap, const QSet<QString>& keep) {
            return [name, snap, keep] { return quitRefusal(name, snap, keep); };
        };
        Background::run(&d->remedyPool, this, refusal(d->snapshot, d->keep),
                        [this, finding, name, refusal, done = std::move(done)](const std::optional<QString>& refused) {
            if (refused) {
                finishRemedy(finding, EndResult::refused(*refused), true, done);
                return;
            }
            d->services.quitApp(name, quitTimeoutSeconds, this, [this, finding, name, refusal, done](bool quitted) {
                if (quitted) {
                    finishRemedy(finding, EndResult::ended({}), true, done);
                    return;
                }
                // The gate's own reason when it held the app back: nothing was asked of it.
                Background::run(&d->remedyPool, this, refusal(d->snapshot, d->keep),
                                [this, finding, name, done](const std::optional<QString>& held) {
                    finishRemedy(finding,
                                 EndResult::refused(held.value_or(name + QStringLiteral(" did not quit. Check it for a prompt."))),
                                 true, done);
                });
            });
        });
        return;
    }
    }
}

std::optional<QString> Monitor::quitRefusal(const QString& name, const Snapshot& snap, const QSet<QString>& keep)
{
    const auto group = std::find_if(snap.groups.cbegin(), snap.groups.cend(), [&](const AppGroup& g) { return g.id == name; });
    if (group == snap.groups.cend())
        return std::nullopt;
    const Verdict verdict = Safety::check(*group, Programs::Sample(snap.processes, keep));
    if (verdict.kind != Verdict::Kind::never)
        return std::nullopt;
    // A kept app is refused in End's words.
    if (verdict.text.startsWith(Programs::keptReason() + QStringLiteral(" (")))
        return QStringLiteral("Left running: ") + verdict.text + QLatin1Char('.');
    return QStringLiteral("Mirev leaves ") + name + QStringLiteral(" running: ") + verdict.text + QStringLiteral(" runs in it.");
}

void Monitor::finishRemedy(const Finding& finding, const EndResult& result, bool quit, const Done& done)
{
    QJsonObject fields{{QStringLiteral("finding"), finding.id}, {QStringLiteral("gainMB"), mb(finding.gainBytes)}};
    result.addLogField(fields);
    if (quit)
        fields.insert(QStringLiteral("quit"), result.kind == EndResult::Kind::ended);
    log(QStringLiteral("remedy"), fields);
    refresh();
    if (done)
        done(result);
}

void Monitor::applyAll(const QList<Finding>& findings, const QList<Proc>& named, bool cautionConfirmed,
                       std::function<void(const QList<EndResult>&)> done)
{
    auto chain = std::make_shared<Chain>();
    chain->findings = findings;
    chain->named = named;
    chain->cautionConfirmed = cautionConfirmed;
    chain->done = std::move(done);
    applyNext(chain);
}

void Monitor::applyNext(const std::shared_ptr<Chain>& chain)
{
    if (chain->results.size() == chain->findings.size()) {
        if (chain->done)
            chain->done(chain->results);
        return;
    }
    const Finding& next = chain->findings.at(chain->results.size());
    apply(next, chain->named, chain->cautionConfirmed, [this, chain](const EndResult& result) {
        chain->results.append(result);
        applyNext(chain);
    });
}

void Monitor::kill(int32_t pid, const QList<Proc>& named, bool cautionConfirmed, Done done)
{
    const QDateTime at = now();
    // The grace and the names of the log line (desktop entries) are waited for beside the window.
    d->remedyPool.start([this, pid, procs = named, latest = d->snapshot.processes, keep = d->keep, cautionConfirmed,
                         at, done = std::move(done)] {
        const Proc* found = findIn(procs, pid);
        const EndResult result = end({pid}, procs, cautionConfirmed, keep, Safety::Ending::own, latest);

        QJsonObject fields{{QStringLiteral("pid"), pid}};
        if (found) {
            fields.insert(QStringLiteral("group"), Classifier::group(*found));
            fields.insert(QStringLiteral("cmd"), Fmt::prefix(found->command, 120));
            fields.insert(QStringLiteral("ageH"), found->age(at) / 3600);
            fields.insert(QStringLiteral("mb"), mb(found->footprintBytes));
        } else {
            fields.insert(QStringLiteral("group"), QStringLiteral("?"));
            fields.insert(QStringLiteral("cmd"), QString());
            fields.insert(QStringLiteral("ageH"), -1);
            fields.insert(QStringLiteral("mb"), 0);
        }
        fields.insert(QStringLiteral("children"), ProcessTree::descendants(pid, procs).size());
        result.addLogField(fields);
        QMetaObject::invokeMethod(this, [this, result, fields, done] {
            if (result.kind == EndResult::Kind::ended)
                refresh();
            log(QStringLiteral("kill"), fields);
            if (done)
                done(result);
        }, Qt::QueuedConnection);
    });
}

void Monitor::recordFix(const QString& line)
{
    // Whole seconds: the stored time has no finer unit, and a relaunch reads the same value.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(now().toSecsSinceEpoch(), Qt::UTC);
    d->lastFix = LastFix{at, line};
    emit lastFixChanged();
    UserDefaults::setRecord(lastFixKey,
                            {{QStringLiteral("at"), Iso8601::format(at)}, {QStringLiteral("line"), line}});
}

void Monitor::keepRunning(const QString& command)
{
    KeepList::add(command);
    QSet<QString> kept = d->keep;
    kept.insert(command);
    d->setKeep(kept);
    pilot_->setKeep(kept);
    log(QStringLiteral("keep"), {{QStringLiteral("cmd"), Fmt::prefix(command, 160)}});
    refresh();
}

// ---------------------------------------------------------------------------------------------
// State

const Snapshot& Monitor::snapshot() const { return d->snapshot; }
const QSet<QString>& Monitor::keep() const { return d->keep; }
const QList<SystemStats>& Monitor::history() const { return d->history; }
const Thresholds& Monitor::thresholds() const { return d->thresholds; }

void Monitor::setThresholds(const Thresholds& t)
{
    d->thresholds = t;
    save();
    emit thresholdsChanged();
}

void Monitor::save()
{
    // JSON has no form for a number that is not finite: such a value is not stored.
    if (!finite(d->thresholds))
        return;
    UserDefaults::setData(thresholdsKey, d->thresholds.encode());
}

double Monitor::interval() const { return d->interval; }

void Monitor::setInterval(double seconds)
{
    // 0, a negative or a non-finite period would make the timer fire without pause.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds == d->interval)
        return;
    d->interval = seconds;
    emit intervalChanged();
}

const std::optional<LastFix>& Monitor::lastFix() const { return d->lastFix; }
uint64_t Monitor::ramBytes() const { return d->ramBytes; }
int Monitor::skippedTicks() const { return d->skipped; }

QDateTime Monitor::now() const
{
    return d->services.clock();
}

void Monitor::logEvent(const QString& kind, const QJsonObject& fields) const
{
    log(kind, fields);
}

void Monitor::log(const QString& kind, const QJsonObject& fields) const
{
    Log::to(d->services.log, kind, fields);
}

// ---------------------------------------------------------------------------------------------
// Alerts and the live autopilot, which the monitor owns

void Monitor::checkNotifications() { alerts_->checkPermission(); }
const std::optional<bool>& Monitor::notificationsDenied() const { return alerts_->denied(); }
const std::optional<Finding>& Monitor::alerted() const { return alerts_->alerted(); }

const QList<Decision>& Monitor::shadow() const { return pilot_->shadow(); }
const QList<Decision>& Monitor::suggestions() const { return pilot_->suggestions(); }
const QList<LiveAction>& Monitor::live() const { return pilot_->live(); }
bool Monitor::readingBack() const { return pilot_->readingBack(); }
std::optional<Lever::Slowing> Monitor::slowingOf(const Decision& decision) const { return pilot_->slowingOf(decision); }

void Monitor::acceptSuggestion(const Decision& decision, const QDateTime& at)
{
    pilot_->acceptSuggestion(decision, at);
}

void Monitor::dismissSuggestion(const Decision& decision, const QDateTime& at)
{
    pilot_->dismissSuggestion(decision, at);
}

void Monitor::undoLive(const QUuid& id) { pilot_->undoLive(id); }
void Monitor::watchFocus() { pilot_->watchFocus(); }
void Monitor::releaseAllLive() { pilot_->releaseAll(); }
void Monitor::releaseLeftLive() { pilot_->releaseLeft(); }
