// The central model: sampling on a timer, each snapshot published and logged, the settings it
// keeps, the alerts and the live autopilot it owns. Its remedies are in MonitorEnding.cpp, the
// automatic ending of leftovers in MonitorLeftovers.cpp.
#include "Core/Monitor/Monitor.h"

#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Gate/Killer.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/MonitorState.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/Iso8601.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Process/MachineStats.h"
#include "Platform/Self/Heap.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QScopeGuard>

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

// The sampling thread's nice value: below the desktop, above idle work.
constexpr int samplingNice = 10;
// The monitor's limits in the settings.
const QString thresholdsKey = QStringLiteral("thresholds");

double gb(uint64_t bytes)
{
    return double(bytes) / double(uint64_t(1) << 30);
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

// A tick period: at least 1 ms, at most the int range of milliseconds.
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
    const auto record = UserDefaults::record(MonitorShared::lastFixKey);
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
        top.append(QJsonArray{g.id, MonitorShared::mb(g.footprintBytes)});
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
        pilot.onLogWriter = &Log::after;
    }
    pilot_ = std::make_unique<LiveAutopilot>(std::move(pilot));
    connect(pilot_.get(), &LiveAutopilot::shadowChanged, this, &Monitor::shadowChanged);
    connect(pilot_.get(), &LiveAutopilot::suggestionsChanged, this, &Monitor::suggestionsChanged);
    connect(pilot_.get(), &LiveAutopilot::liveChanged, this, &Monitor::liveChanged);
    // Paused processes are resumed and demoted ones restored however the application quits:
    // the quit signals end in a normal quit, so aboutToQuit comes first, then destruction.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Monitor::releaseAllLive);

    d->ticker = std::make_unique<Ticker>([this] { tick(); });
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
    const QDateTime at = clock();
    // Only an adopted process of the user's old enough can be an orphan, and only such a one is
    // asked whether a service manager runs it: the others' cgroups are never read.
    const QSet<int32_t> adopters = Programs::adopters(processes);
    QList<Proc> candidates;
    for (const Proc& p : processes)
        if (Classifier::mayBeOrphan(p, adopters, t, at))
            candidates.append(p);
    const QSet<int32_t> managed = Killer::managedPIDs(candidates);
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
    // Ticks still running are stopped before they start again, with the new interval.
    stop();
    refresh();
    d->ticker->start(std::chrono::milliseconds(timerMSecs(d->interval)));
}

void Monitor::stop()
{
    d->ticker->stop();
}

bool Monitor::sampling() const
{
    return d->ticker->period().has_value();
}

std::optional<int> Monitor::tickMSecs() const
{
    const auto period = d->ticker->period();
    return period ? std::optional<int>(int(period->count())) : std::nullopt;
}

void Monitor::refresh()
{
    std::optional<Next> ready;
    {
        QMutexLocker lock(&d->ticks.lock);
        if (d->ticks.inFlight) {
            ++d->ticks.skipped;
            return;
        }
        d->ticks.inFlight = true;
        ready = std::exchange(d->ticks.next, std::nullopt);
    }
    d->settingsLook.emplace();
    // A read of the shadow record started for the ticks is not lost.
    begin(next(ready ? std::move(ready->reading) : std::nullopt));
}

Monitor::Next Monitor::next(std::optional<QFuture<ShadowRecord>> reading)
{
    // The kept list is read again only when the settings changed.
    const quint64 settings = UserDefaults::changes();
    if (settings != d->keepRead) {
        d->setKeep(KeepList::commands());
        d->keepRead = settings;
    }
    Next n;
    n.input = SampleInput{d->thresholds, d->ramBytes, d->keep, d->trend};
    // The log is read for the shadow record beside the sample, never on this thread.
    n.reading = reading ? std::move(reading) : pilot_->readRecordIfDue(now());
    // The engine as the autopilot will run it on this sample, with this sample's keep list.
    n.engine = pilot_->engine();
    n.engine.keep = d->keep;
    n.settings = settings;
    return n;
}

void Monitor::prepareNext()
{
    if (!sampling())
        return;
    std::optional<QFuture<ShadowRecord>> reading;
    {
        QMutexLocker lock(&d->ticks.lock);
        // A sample started meanwhile takes its input when it is applied.
        if (d->ticks.inFlight)
            return;
        if (d->ticks.next)
            reading = std::move(d->ticks.next->reading);
        d->ticks.next.reset();
    }
    Next n = next(std::move(reading));
    QMutexLocker lock(&d->ticks.lock);
    d->ticks.next = std::move(n);
}

void Monitor::tick()
{
    // The settings file looked at here, on the ticker's thread: after a change, the input is made
    // again on the window's thread.
    const quint64 settings = UserDefaults::changes();
    std::optional<Next> ready;
    {
        QMutexLocker lock(&d->ticks.lock);
        if (d->ticks.inFlight) {
            ++d->ticks.skipped;
            return;
        }
        if (d->ticks.next && !d->ticks.next->stale && d->ticks.next->settings == settings) {
            d->ticks.inFlight = true;
            ready = std::exchange(d->ticks.next, std::nullopt);
        }
    }
    if (ready) {
        begin(std::move(*ready));
        return;
    }
    QMetaObject::invokeMethod(this, [this] {
        if (sampling())
            refresh();
    }, Qt::QueuedConnection);
}

void Monitor::begin(Next next)
{
    d->samplingPool.start([this, next = std::move(next)] {
        lowerSamplingPriority();
        Snapshot snap = d->services.sample(next.input);
        Engine::Prepared prepared = next.engine.prepare(snap);
        std::optional<ShadowRecord> record;
        if (next.reading)
            record = next.reading->result();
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
    if (!d->settingsLook)
        d->settingsLook.emplace();
    const auto lookDone = qScopeGuard([this] { d->settingsLook.reset(); });
    int skipped = 0;
    {
        QMutexLocker lock(&d->ticks.lock);
        d->ticks.inFlight = false;
        skipped = std::exchange(d->ticks.skipped, 0);
    }
    if (skipped > 0)
        log(QStringLiteral("skippedTicks"), {{QStringLiteral("n"), skipped}});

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
        QJsonObject fields{{QStringLiteral("findings"), ids}, {QStringLiteral("reclaimableMB"), MonitorShared::mb(reclaimable)}};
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
                {QStringLiteral("gainMB"), MonitorShared::mb(f.gainBytes)},
            });
        }
    }

    const int32_t self = int32_t(::getpid());
    for (const Proc& p : snap.processes) {
        if (p.id != self)
            continue;
        log(QStringLiteral("self"), {{QStringLiteral("mb"), MonitorShared::mb(p.footprintBytes)}, {QStringLiteral("cpu"), p.cpuPercent}});
        break;
    }

    noteSessionMembers(snap);
    autopilot(snap, d->keep);
    pilot_->run(snap, d->keep, now(), &prepared);
    alerts_->consider(snap, now());
    d->samplingPool.start([previous = std::move(previous)]() mutable { previous = Snapshot(); });
    giveBackAfterABurst(snap.processes.size());
    prepareNext();
}

void Monitor::giveBackAfterABurst(qsizetype processes)
{
    // What was kept for the processes that went (their samples, names, command lines and memos)
    // has been freed by now, or is once the views have taken this sample. Walking a heap of a
    // wave's worth takes milliseconds: the sampling thread does it.
    if (d->bursts.seen(processes, now()))
        d->samplingPool.start([] { Heap::giveBack(); });
}

bool Monitor::Bursts::seen(qsizetype processes, const QDateTime& now)
{
    peak = std::max(peak, processes);
    if (peak - processes >= kBurst) {
        peak = fell = processes;
        goneAt = now;
        return false;
    }
    if (!goneAt)
        return false;
    // Another burst: the memory is given back once that one has gone.
    if (processes - fell >= kBurst) {
        goneAt.reset();
        return false;
    }
    // A clock set back starts the wait again.
    if (now < *goneAt)
        goneAt = now;
    if (goneAt->secsTo(now) < kCalmSeconds)
        return false;
    goneAt.reset();
    return true;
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
    {
        QMutexLocker lock(&d->ticks.lock);
        if (d->ticks.next)
            d->ticks.next->stale = true;
    }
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
int Monitor::skippedTicks() const
{
    QMutexLocker lock(&d->ticks.lock);
    return d->ticks.skipped;
}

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
