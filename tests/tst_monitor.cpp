// Tests of the monitor: sampling, publishing, logging and remedies.
#include "Children.h"
#include "Core/Gate/KeepList.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Log/LogReader.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Fixtures.h"
#include "Platform/Base/Iso8601.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace Children;

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;

// The title is derived from the id, so "thrash" gets "thrash title", which lets a test tell from a
// logged title which finding it came from.
Finding finding(const QString& id, uint64_t gain = 0, Remedy remedy = Remedy::advice("look"),
                const QString& evidence = QStringLiteral("e"), Finding::Severity severity = Finding::Severity::warn)
{
    Finding f;
    f.id = id;
    f.title = id + QStringLiteral(" title");
    f.evidence = evidence;
    f.remedy = std::move(remedy);
    f.gainBytes = gain;
    f.severity = severity;
    return f;
}

using Fixtures::sampled;

// One call of the log service. The kind is kept apart from the fields here, whereas the log file
// holds it as a key of the line, so field counts differ between a Rig and the live run.
struct Line {
    QString kind;
    QJsonObject fields;
};

// A monitor over a scripted sampler, a settable clock and a log kept in memory.
class Rig {
public:
    // The adjustment runs after the defaults are set and before the monitor is built, so a test
    // can replace a single service and keep the others. The lambdas read members through this, so
    // changing rig.clock takes effect at the monitor's next call, and a Rig must stay at its
    // address.
    explicit Rig(std::function<void(Monitor::Services&)> adjust = {})
    {
        Monitor::Services s;
        s.sample = script.service();
        s.clock = [this] { return clock; };
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({kind, fields}); };
        if (adjust)
            adjust(s);
        monitor = std::make_unique<Monitor>(s);
        QObject::connect(monitor.get(), &Monitor::snapshotChanged, [this] { ++applied; });
    }
    // The sampler is opened first, so that no sample is still held back when the monitor is
    // destroyed.
    ~Rig()
    {
        script.open();
        monitor.reset();
    }

    // One sample of s, applied.
    bool feed(Snapshot s)
    {
        // The snapshot is scripted before the refresh that is to take it. Call this with no sample
        // in flight: the refresh would then only be counted as skipped, and the wait would end on
        // the other sample.
        script.push(std::move(s));
        const int before = applied;
        monitor->refresh();
        // Woken by the sample itself, not by polling: a thousand samples take no ten seconds.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        // A quit that arrives before exec() has no effect. The queued connection posts it instead,
        // so the loop still receives it once it runs.
        QObject::connect(monitor.get(), &Monitor::snapshotChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(5000);
        // The loop may return for either signal, so the count decides. A limit that has fired is
        // no longer active, which ends the wait after 5 s and makes feed() return false.
        while (applied <= before && limit.isActive())
            loop.exec();
        return applied > before;
    }
    // Monitor::kill over the current snapshot, waited for: the ending runs off the main thread.
    EndResult kill(int32_t pid, bool cautionConfirmed)
    {
        std::optional<EndResult> result;
        monitor->kill(pid, monitor->snapshot().processes, cautionConfirmed, [&](const EndResult& r) { result = r; });
        // The wait keeps the event loop running, which lets the answer be delivered to this
        // thread.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
            return EndResult::refused(QStringLiteral("no answer"));
        return *result;
    }
    QList<QJsonObject> of(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const Line& l : lines)
            if (l.kind == kind)
                list.append(l.fields);
        return list;
    }
    QStringList kinds() const
    {
        QStringList list;
        for (const Line& l : lines)
            list.append(l.kind);
        return list;
    }

    ScriptedSampler script;
    QList<Line> lines;
    QDateTime clock = Fixtures::now;
    // Counts the snapshotChanged signals, that is, the samples applied and not those merely
    // started.
    int applied = 0;
    // Declared last and therefore destroyed first, while the script, the lines and the clock its
    // services use still exist.
    std::unique_ptr<Monitor> monitor;
};

// The list with the process of p's pid replaced by p.
QList<Proc> with(QList<Proc> list, const Proc& p)
{
    // A pid that is not in the list leaves the list as it was; p is not added.
    for (Proc& q : list)
        if (q.id == p.id)
            q = p;
    return list;
}

// A live sample in which the process of p's pid reads as p.
QList<Proc> sampleWith(const Proc& p)
{
    return with(sample(), p);
}

// The result is an empty list for anything but an array, and a 0 for an element that is not a
// number.
QList<qint64> ints(const QJsonValue& value)
{
    QList<qint64> list;
    for (const QJsonValue& v : value.toArray())
        list.append(v.toInteger());
    return list;
}

} // namespace

// Most tests feed a Rig made-up snapshots and compare the lines its monitor logs. Tests that end
// processes start real ones and place them in a live sample, often with altered figures: the gate
// judges the figures in the list, while signals go to the real process.
class TestMonitor : public QObject {
    Q_OBJECT

    Started started;

    Proc sleeper() { return mustStartSleeper(); }

private slots:
    void initTestCase()
    {
        // No desktop entries: quitting an app by name finds none.
        qputenv("XDG_DATA_DIRS", TestSupport::path("share").toLocal8Bit());
        // A stubborn tree's grace, shortened: what it guards is the order of signals, not its length.
        Monitor::setGrace(0.3);
    }
    // Tests store thresholds, fixes and keep-list entries, and a new monitor reads stored values
    // back. Without this, one test's settings would shape the next one's monitor.
    void init()
    {
        UserDefaults::remove("thresholds");
        UserDefaults::remove("lastFix");
        UserDefaults::remove("keepRunning");
    }
    // Qt Test calls this after each test, also after a failed one, so the processes a test started
    // do not outlive it.
    void cleanup() { started.endAll(); }

    // ---- building a snapshot

    void buildFillsTheSnapshotInOrder()
    {
        const QDateTime at = Fixtures::now;
        Proc orphanHog = Fixtures::proc(500, 1, "/home/u/tools/server --mcp", {}, 90);
        // Its parent, 400, is in the list, so this process is no orphan, though it is as busy as
        // 500.
        Proc hog = Fixtures::proc(501, 400, "/home/u/bin/crunch", {}, 90);
        Proc plain = Fixtures::proc(400, 1, "/usr/bin/bash", {}, 0);
        plain.started = at;   // too young to be an orphan
        Trend trend;
        // Both processes have been busy for two hours, so it is not their load that separates the
        // orphan from the hog below.
        trend.busySince.insert(500, at.addSecs(-7200));
        trend.busySince.insert(501, at.addSecs(-7200));
        SystemStats stats = Fixtures::stats(50);
        // 9 GB stands above the default swap limit of 8, which gives the single breach expected
        // below.
        stats.swapUsedBytes = uint64_t(9) << 30;
        const QList<Proc> procs{orphanHog, hog, plain};

        const Snapshot s = Monitor::build(procs, stats, {}, Thresholds(), 16 * (uint64_t(1) << 30), {}, trend, at);
        QVERIFY(s.sampled);
        QCOMPARE(s.takenAt, at);
        QCOMPARE(s.stats, stats);
        QCOMPARE(s.processes, procs);
        QCOMPARE(s.breaches, Classifier::breaches(stats, Thresholds()));
        QCOMPARE(s.breaches.size(), 1);
        QCOMPARE(s.groups, Classifier::groups(procs));
        // Process 500 would qualify as a hog too, but an orphan is listed once, among the orphans.
        QCOMPARE(Fixtures::ids(s.orphans), QList<int32_t>{500});
        QCOMPARE(Fixtures::ids(s.hogs), QList<int32_t>{501});
        QCOMPARE(s.sessions, Classifier::sessions(procs, s.orphans));
    }

    void sampleReadsTheLiveMachine()
    {
        ProcessScanner scanner;
        SystemStatsSampler sampler;
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // The clock is a function that returns a fixed time, so takenAt can be compared exactly
        // even though the sample is a live one.
        const Snapshot s = Monitor::sample(scanner, sampler, Thresholds(), Monitor::physicalRAM(), {}, Trend(), [at] { return at; });
        QVERIFY(s.sampled);
        QCOMPARE(s.takenAt, at);
        // The test's own process is the one entry that is sure to be running during the scan.
        QVERIFY(find(s.processes, int32_t(::getpid())).has_value());
        QVERIFY(s.stats.cpuCount > 0);
        QVERIFY(!s.groups.isEmpty());
    }

    // ---- the sampling loop

    void startSamplesBeforeTheFirstTick()
    {
        Rig rig;
        // With an hour between ticks, the sample that arrives within 5 s can only come from
        // start() itself.
        rig.monitor->setInterval(3600);
        QVERIFY(!rig.monitor->sampling());
        rig.monitor->start();
        QVERIFY(rig.monitor->sampling());
        QVERIFY(QTest::qWaitFor([&] { return rig.applied == 1; }, 5000));
        QCOMPARE(rig.script.calls(), 1);
        QVERIFY(rig.monitor->snapshot().sampled);
        rig.monitor->stop();
        QVERIFY(!rig.monitor->sampling());
        QVERIFY(!rig.monitor->tickMSecs());
    }

    void theTimerSamplesEveryInterval()
    {
        Rig rig;
        rig.monitor->setInterval(0.05);
        rig.monitor->start();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied >= 5; }, 5000));
        // 0.05 s becomes a tick of 50 ms.
        QCOMPARE(rig.monitor->tickMSecs().value_or(0), 50);
    }

    // The ticks start samples on a thread of their own: while the window's thread is busy, the next
    // sample starts all the same, and the ticks that find it in flight are counted.
    void ticksNeedNotTheWindowsThread()
    {
        Rig rig;
        rig.monitor->setInterval(0.05);
        rig.monitor->start();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied >= 2; }, 5000));
        const int applied = rig.applied;
        // A tick may already have found a sample in flight on a loaded machine: what the busy
        // second skipped is logged after what is logged now.
        const qsizetype logged = rig.of("skippedTicks").size();
        // Sleeping blocks this thread's event loop. A new sample can start but cannot be applied,
        // so it stays in flight while about twenty ticks of 50 ms find it there.
        QThread::msleep(1000);
        // Exactly one sample started beyond those applied, because the next may not start until
        // this one has been applied.
        QCOMPARE(rig.script.calls(), applied + 1);
        QVERIFY(rig.monitor->skippedTicks() >= 2);
        QVERIFY(QTest::qWaitFor([&] { return rig.applied >= applied + 2; }, 5000));
        QVERIFY(rig.of("skippedTicks").size() > logged);
        // The index is the number of lines logged before the pause, so this reads the first line
        // written after it.
        QVERIFY(rig.of("skippedTicks").at(logged).value("n").toInteger() >= 2);
    }

    // What the ticks start a sample with was made when the last sample was applied: a change since,
    // on disk or through the monitor, reaches the next sample all the same.
    void aChangeBetweenSamplesReachesTheNext_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the keep list, on disk") << "keep";
        QTest::newRow("the thresholds, through the monitor") << "thresholds";
        // Not stored (JSON has no such number): only the monitor knows of it.
        QTest::newRow("thresholds that are not stored") << "infinite";
    }
    void aChangeBetweenSamplesReachesTheNext()
    {
        QFETCH(QString, change);
        Rig rig;
        // Long enough that the change falls between an applied sample and the next tick.
        rig.monitor->setInterval(1);
        rig.monitor->start();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied >= 2; }, 10000));
        Thresholds changed = rig.monitor->thresholds();
        // The finite case moves the limit by 7, from the default 8 to 15, so the new value cannot
        // be mistaken for the old one.
        changed.swapGB = change == "infinite" ? std::numeric_limits<double>::infinity() : changed.swapGB + 7;
        // The keep list is changed directly, without telling the monitor, which therefore has to
        // notice the change by itself.
        if (change == "keep")
            KeepList::add("/usr/bin/kept between samples");
        else
            rig.monitor->setThresholds(changed);
        // Calls are counted from one and inputs indexed from zero, so the current count is the
        // index of the next sample's input.
        const int first = rig.script.calls();
        QVERIFY(QTest::qWaitFor([&] { return rig.script.calls() > first; }, 10000));
        const Monitor::SampleInput input = rig.script.input(first);
        if (change == "keep")
            QVERIFY(input.keep.contains("/usr/bin/kept between samples"));
        else
            QCOMPARE(input.thresholds.swapGB, changed.swapGB);
    }

    void ticksDuringASampleAreCountedNotQueued()
    {
        Rig rig;
        // The first refresh starts a sample that is held, and the two that follow find it in
        // flight, hence the count of 2.
        rig.script.hold();
        rig.monitor->refresh();
        rig.monitor->refresh();
        rig.monitor->refresh();
        QCOMPARE(rig.monitor->skippedTicks(), 2);
        rig.script.release();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied == 1; }, 5000));
        QCOMPARE(rig.script.calls(), 1);
        // Applying the sample writes the count to the log, ahead of the tick line, and sets it
        // back to zero.
        QCOMPARE(rig.monitor->skippedTicks(), 0);
        QCOMPARE(rig.kinds().mid(0, 2), (QStringList{"skippedTicks", "tick"}));
        QCOMPARE(rig.of("skippedTicks").first().value("n").toInteger(), 2);

        rig.script.open();
        QVERIFY(rig.feed(sampled()));
        // A sample during which nothing was skipped adds no line, so the count stays at the one
        // from before.
        QCOMPARE(rig.of("skippedTicks").size(), 1);
        QCOMPARE(rig.script.calls(), 2);
    }

    void changingTheIntervalWhileASampleRuns()
    {
        Rig rig;
        rig.script.hold();
        rig.monitor->setInterval(3600);
        rig.monitor->start();
        rig.monitor->setInterval(0.05);
        rig.monitor->stop();
        rig.monitor->start();
        // The second start asks for a sample while the first is still held. That request is
        // counted as skipped, and no second sample runs beside the first.
        QCOMPARE(rig.monitor->skippedTicks(), 1);
        QVERIFY(rig.monitor->tickMSecs());
        QCOMPARE(rig.monitor->tickMSecs().value_or(0), 50);
        rig.script.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied >= 3; }, 5000));
        // Ticks of 50 ms may have added to the count before the sample was let go, so only a lower
        // bound holds.
        QVERIFY(rig.of("skippedTicks").first().value("n").toInteger() >= 1);
    }

    void startingTwiceKeepsOneTimer()
    {
        Rig rig;
        rig.monitor->setInterval(0.05);
        rig.monitor->start();
        rig.monitor->start();
        QVERIFY(rig.monitor->tickMSecs());
    }

    void intervalTakesOnlyFinitePositiveSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("kept");
        // The 5 s in the refused rows is the monitor's default interval, which stays in force.
        QTest::newRow("zero") << 0.0 << 5.0;
        QTest::newRow("negative") << -2.0 << 5.0;
        QTest::newRow("nan") << std::nan("") << 5.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 5.0;
        QTest::newRow("half a second") << 0.5 << 0.5;
        QTest::newRow("a minute") << 60.0 << 60.0;
    }
    void intervalTakesOnlyFinitePositiveSeconds()
    {
        QFETCH(double, seconds);
        QFETCH(double, kept);
        Rig rig;
        QSignalSpy changed(rig.monitor.get(), &Monitor::intervalChanged);
        rig.monitor->setInterval(seconds);
        QCOMPARE(rig.monitor->interval(), kept);
        // The signal is emitted once for an accepted value and not at all for a refused one. For
        // NaN the comparison is false as well, which gives the expected 0.
        QCOMPARE(changed.size(), kept == seconds ? 1 : 0);
    }

    // Samples as "count@second", and the samples (by index) at which the heap goes back.
    void theHeapGoesBackOnceABurstHasGone_data()
    {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<QList<int>>("givenBack");
        // A rise from 300 to 900 and back is too small to count as a burst, so nothing is given
        // back even after a long calm.
        QTest::newRow("no burst") << "300@0 900@5 300@10 300@60" << QList<int>{};
        // The count is down again at second 10. Second 15 is too early, and second 40, 30 s after
        // the fall, gives the memory back.
        QTest::newRow("gone, then calm") << "300@0 5300@5 300@10 300@15 300@40 300@45" << QList<int>{4};
        // Once given back, the memory is not given back again at 45 or 90; that would take a new
        // burst.
        QTest::newRow("only once") << "300@0 5300@5 300@10 300@40 300@45 300@90" << QList<int>{3};
        // Waves every 21 s keep their memory; the last one's goes 30 s after it.
        QTest::newRow("waves") << "300@0 5300@5 300@15 5300@25 300@35 5300@45 300@55 300@80 300@85" << QList<int>{8};
        // The burst at 5 has gone by 10. The later growth to 800 and 1200 does not restart the
        // wait, so it ends at 40.
        QTest::newRow("a slow climb is no burst") << "300@0 5300@5 300@10 800@20 1200@40" << QList<int>{4};
        // The wait runs from the last step down. The count reaches 300 at 30, so 45 is too early
        // and 60 is the moment.
        QTest::newRow("gone in two steps") << "300@0 5300@5 3000@10 1500@20 300@30 300@45 300@60" << QList<int>{6};
        // The time falls from 100 to 20, and the wait starts anew there: 45 is 25 s later and 50
        // is 30 s later. Without the restart, a time in the future would delay the release.
        QTest::newRow("clock set back") << "300@0 5300@5 300@100 300@20 300@45 300@50" << QList<int>{5};
    }
    void theHeapGoesBackOnceABurstHasGone()
    {
        QFETCH(QString, samples);
        QFETCH(QList<int>, givenBack);
        Monitor::Bursts bursts;
        const QDateTime start(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
        QList<int> back;
        const QStringList list = samples.split(QLatin1Char(' '));
        for (int i = 0; i < list.size(); ++i) {
            const QStringList parts = list.at(i).split(QLatin1Char('@'));
            // Records the index of the sample at which the heap is to be given back, which is what
            // the rows list.
            if (bursts.seen(parts.at(0).toLongLong(), start.addSecs(parts.at(1).toLongLong())))
                back.append(i);
        }
        QCOMPARE(back, givenBack);
    }

    void aHugeIntervalStillMakesATimer()
    {
        Rig rig;
        // 1e12 s is 1e15 ms, far beyond a 32-bit count of milliseconds; the interval must still
        // come out positive rather than wrapped round.
        rig.monitor->setInterval(1e12);
        rig.monitor->start();
        QVERIFY(rig.monitor->tickMSecs());
        QVERIFY(*rig.monitor->tickMSecs() > 0);
    }

    void theSampleRunsBelowTheInterface()
    {
        // The start value lies outside the range of nice values, so a sample that never ran fails
        // the check below. It is atomic because another thread writes it.
        std::atomic<int> nice = -100;
        Rig rig([&](Monitor::Services& s) {
            s.sample = [&](const Monitor::SampleInput&) {
                // On Linux the nice value belongs to the thread, and passing a thread id reads
                // that thread's own value.
                nice = ::getpriority(PRIO_PROCESS, ::gettid());
                return sampled();
            };
        });
        const int before = ::getpriority(PRIO_PROCESS, ::gettid());
        QVERIFY(rig.feed(sampled()));
        QVERIFY(nice >= 10);
        // Lowering the sampling thread must leave the thread of the interface as it was.
        QCOMPARE(::getpriority(PRIO_PROCESS, ::gettid()), before);
    }

    void theSampleGetsCopiesTakenAtItsStart()
    {
        Rig rig;
        Thresholds t;
        t.swapGB = 3;
        rig.monitor->setThresholds(t);
        KeepList::add("/usr/bin/keep me");
        QVERIFY(rig.feed(sampled()));
        const Monitor::SampleInput in = rig.script.lastInput();
        QCOMPARE(in.thresholds, t);
        QCOMPARE(in.keep, QSet<QString>{"/usr/bin/keep me"});
        QCOMPARE(in.ramBytes, Monitor::physicalRAM());
        // No sample has been applied yet, so the trend handed to the first one is empty.
        QCOMPARE(in.trend, Trend());
    }

    // ---- applying a sample

    void tickLine()
    {
        Rig rig;
        Snapshot s = sampled();
        s.stats.swapUsedBytes = uint64_t(3) << 29;         // 1.5 GB
        s.stats.swapOutBytesPerSec = 3 * double(mib);
        s.stats.memoryFreePercent = 12;
        s.stats.diskFreeBytes = uint64_t(20) << 30;
        s.stats.loadAverage = 2.5;
        s.stats.gpuPercent = -1;
        s.breaches = {"swap", "memory"};
        // Six groups of 600 down to 100 MiB, each with 5 bytes more. The line keeps five of them
        // in whole MiB, so the last one logged is app4 with 200.
        for (int i = 0; i < 6; ++i)
            s.groups.append(AppGroup{QStringLiteral("app%1").arg(i), uint64_t(600 - i * 100) * mib + 5, 0, {}});
        s.processes = {Fixtures::proc(10, 1, "/a"), Fixtures::proc(11, 1, "/b"), Fixtures::proc(12, 1, "/c")};
        s.orphans = {s.processes[0]};
        s.hogs = {s.processes[1], s.processes[2]};
        s.sessions = {AgentSession{-1, "ended sessions", false, {}}};
        QVERIFY(rig.feed(s));

        const QList<QJsonObject> ticks = rig.of("tick");
        QCOMPARE(ticks.size(), 1);
        const QJsonObject tick = ticks.first();
        // The twelve fields checked below are the whole line, so a field added to it shows up
        // here.
        QCOMPARE(tick.size(), 12);
        QCOMPARE(tick.value("swapGB").toDouble(), 1.5);
        QCOMPARE(tick.value("swapOutMBps").toDouble(), 3.0);
        QCOMPARE(tick.value("memFreePct").toInteger(), 12);
        QCOMPARE(tick.value("diskFreeGB").toDouble(), 20.0);
        QCOMPARE(tick.value("load").toDouble(), 2.5);
        // A negative GPU reading is logged as it is, not clamped or left out.
        QCOMPARE(tick.value("gpu").toInteger(), -1);
        QCOMPARE(tick.value("procs").toInteger(), 3);
        QCOMPARE(tick.value("orphans").toInteger(), 1);
        QCOMPARE(tick.value("hogs").toInteger(), 2);
        QCOMPARE(tick.value("sessions").toInteger(), 1);
        QCOMPARE(tick.value("breaches").toArray(), (QJsonArray{"swap", "memory"}));
        const QJsonArray top = tick.value("top").toArray();
        QCOMPARE(top.size(), 5);
        QCOMPARE(top.first().toArray(), (QJsonArray{"app0", 600}));
        QCOMPARE(top.last().toArray(), (QJsonArray{"app4", 200}));

        Snapshot two = sampled();
        two.groups = {AppGroup{"a", 2 * mib, 0, {}}, AppGroup{"b", mib, 0, {}}};
        QVERIFY(rig.feed(two));
        QCOMPARE(rig.of("tick").last().value("top").toArray().size(), 2);
        QVERIFY(rig.feed(sampled()));
        QCOMPARE(rig.of("tick").last().value("top").toArray(), QJsonArray());
        QCOMPARE(rig.of("tick").last().value("breaches").toArray(), QJsonArray());
    }

    void publishesTheSnapshotAndRecordsTheTrend()
    {
        Rig rig;
        Proc busy = Fixtures::proc(77, 1, "/home/u/bin/crunch", {}, 95);
        Snapshot s = sampled({}, {busy});
        s.takenAt = Fixtures::now;
        QVERIFY(rig.feed(s));
        QCOMPARE(rig.monitor->snapshot(), s);
        // The next sample gets the trend the first one fed.
        QVERIFY(rig.feed(sampled()));
        Trend expected;
        // The expected trend is built by recording the same snapshot under the default thresholds,
        // as the monitor should have done when it applied it.
        expected.record(s, Thresholds());
        QCOMPARE(rig.script.lastInput().trend, expected);
        // Guards against both trends being empty, which would satisfy the comparison above as
        // well.
        QVERIFY(rig.script.lastInput().trend.busySince.contains(77));
    }

    void diagnosisAndFindingLines()
    {
        Rig rig;
        const QList<Finding> three{finding("orphan:1", 10 * mib, Remedy::killTrees({1})),
                                   finding("holder:Code", 20 * mib, Remedy::quitApp("Code"), "x", Finding::Severity::critical),
                                   finding("disk", 0, Remedy::scanDisk(), "y", Finding::Severity::info)};
        QVERIFY(rig.feed(sampled(three)));
        QCOMPARE(rig.of("diagnosis").size(), 1);
        QCOMPARE(rig.of("diagnosis").first().value("findings").toArray(), (QJsonArray{"orphan:1", "holder:Code", "disk"}));
        // The sum of 10, 20 and 0 MiB.
        QCOMPARE(rig.of("diagnosis").first().value("reclaimableMB").toInteger(), 30);
        const QList<QJsonObject> found = rig.of("finding");
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[1].value("id").toString(), QString("holder:Code"));
        // Severities are logged as numbers: critical is 2, and the info finding below is 0.
        QCOMPARE(found[1].value("severity").toInteger(), 2);
        QCOMPARE(found[1].value("title").toString(), QString("holder:Code title"));
        QCOMPARE(found[1].value("evidence").toString(), QString("x"));
        QCOMPARE(found[1].value("gainMB").toInteger(), 20);
        QCOMPARE(found[2].value("severity").toInteger(), 0);
        QCOMPARE(rig.kinds(), (QStringList{"tick", "diagnosis", "finding", "finding", "finding"}));

        // A diagnosis is logged for each sample that has findings, but a finding line only the
        // first time its id is seen.
        QVERIFY(rig.feed(sampled(three)));
        QCOMPARE(rig.of("diagnosis").size(), 2);
        QCOMPARE(rig.of("finding").size(), 3);

        // A cause that went away and came back is not logged again.
        QVERIFY(rig.feed(sampled()));
        QCOMPARE(rig.of("diagnosis").size(), 2);
        QVERIFY(rig.feed(sampled({three[0], finding("thrash")})));
        // The orphan was logged before, so only "thrash" adds a line to the three.
        QCOMPARE(rig.of("finding").size(), 4);
        QCOMPARE(rig.of("finding").last().value("id").toString(), QString("thrash"));
    }

    void reclaimableIsSummedInBytesFirst()
    {
        Rig rig;
        // This is 629145 bytes, less than one MiB. Three of them make 1887435 bytes, logged as 1;
        // rounding each one down before adding would give 0.
        const uint64_t gain = mib * 6 / 10;
        QVERIFY(rig.feed(sampled({finding("a", gain), finding("b", gain), finding("c", gain)})));
        QCOMPARE(rig.of("diagnosis").first().value("reclaimableMB").toInteger(), 1);
        for (const QJsonObject& f : rig.of("finding"))
            QCOMPARE(f.value("gainMB").toInteger(), 0);
    }

    void evidenceIsCutAtWholeCharacters_data()
    {
        QTest::addColumn<QString>("evidence");
        QTest::addColumn<QString>("logged");
        QTest::newRow("200") << QString(200, 'e') << QString(160, 'e');
        QTest::newRow("100") << QString(100, 'e') << QString(100, 'e');
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");   // one character, four code units
        // The limit is 160 characters as a reader sees them. The 160 flags kept are 640 code
        // units, and cutting by code units would have kept only 40.
        QTest::newRow("flags") << flag.repeated(170) << flag.repeated(160);
        const QString accent = QString::fromUtf8("e\u0301");
        // The accented letter is the 160th character but takes code units 160 and 161. A cut after
        // 160 units would drop the accent and keep a bare "e".
        QTest::newRow("combining") << QString(159, 'x') + accent + "tail" << QString(159, 'x') + accent;
    }
    void evidenceIsCutAtWholeCharacters()
    {
        QFETCH(QString, evidence);
        QFETCH(QString, logged);
        Rig rig;
        QVERIFY(rig.feed(sampled({finding("a", 0, Remedy::advice("x"), evidence)})));
        QCOMPARE(rig.of("finding").first().value("evidence").toString(), logged);
    }

    void noFindingsNoDiagnosis()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled()));
        QCOMPARE(rig.kinds(), QStringList{"tick"});
    }

    void historyKeepsOneHour_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("kept");
        // The limit is one hour divided by the interval, rounded down: 3600 / 5 is 720, 3600 / 7
        // is 514, and 3600 / 5000 is 0, so no history is kept there.
        QTest::newRow("5 s") << 5.0 << 725 << 720;
        QTest::newRow("7 s") << 7.0 << 520 << 514;
        QTest::newRow("5000 s") << 5000.0 << 3 << 0;
        QTest::newRow("3600 s") << 3600.0 << 3 << 1;
    }
    void historyKeepsOneHour()
    {
        QFETCH(double, interval);
        QFETCH(int, samples);
        QFETCH(int, kept);
        Rig rig;
        rig.monitor->setInterval(interval);
        for (int i = 0; i < samples; ++i) {
            Snapshot s = sampled();
            s.stats.memoryFreePercent = i % 100;
            // The swap figure carries the sample's number, which identifies it in the history
            // afterwards.
            s.stats.swapUsedBytes = uint64_t(i);
            QVERIFY(rig.feed(s));
            // The limit must hold after each sample, not just at the end.
            QVERIFY(rig.monitor->history().size() <= kept);
        }
        QCOMPARE(rig.monitor->history().size(), kept);
        if (kept > 0) {
            QCOMPARE(rig.monitor->history().last().swapUsedBytes, uint64_t(samples - 1));
            // The oldest samples are dropped first: of 725 samples with 720 kept, the history
            // begins with number 5.
            QCOMPARE(rig.monitor->history().first().swapUsedBytes, uint64_t(samples - kept));
        }
    }

    void selfLine()
    {
        Rig rig;
        // The monitor finds itself in the sample by its own pid, so the line is logged only if
        // that pid is among the processes.
        Proc me = Fixtures::proc(int32_t(::getpid()), 1, "/usr/bin/mirev");
        me.footprintBytes = 42 * mib + 7;
        me.cpuPercent = 0.25;
        QVERIFY(rig.feed(sampled({}, {Fixtures::proc(3, 1, "/x"), me})));
        QCOMPARE(rig.of("self").size(), 1);
        // The 7 bytes above 42 MiB are dropped.
        QCOMPARE(rig.of("self").first().value("mb").toInteger(), 42);
        QCOMPARE(rig.of("self").first().value("cpu").toDouble(), 0.25);
        QVERIFY(rig.feed(sampled({}, {Fixtures::proc(3, 1, "/x")})));
        // A sample without the own process adds no line, so the count stays at one.
        QCOMPARE(rig.of("self").size(), 1);
    }

    void theOrderOfTheLines()
    {
        Rig rig;
        rig.script.hold();
        rig.monitor->refresh();
        // This second refresh finds the held sample in flight and so produces the skippedTicks
        // line.
        rig.monitor->refresh();
        Proc me = Fixtures::proc(int32_t(::getpid()), 1, "/usr/bin/mirev");
        // The snapshot is scripted while the sample is held, so the sample yields it once it is
        // let go.
        rig.script.push(sampled({finding("a"), finding("b")}, {me}));
        rig.script.open();
        QVERIFY(QTest::qWaitFor([&] { return rig.applied == 1; }, 5000));
        QCOMPARE(rig.kinds(), (QStringList{"skippedTicks", "tick", "diagnosis", "finding", "finding", "self"}));
    }

    // ---- alerts

    void notificationsAreMoreThan600SecondsApart()
    {
        Rig rig;
        const QDateTime t0 = Fixtures::now;
        Snapshot breach = sampled();
        breach.breaches = {"Swap 9.0 GB (limit 8 GB)"};
        Snapshot both = breach;
        both.findings = {finding("thrash", 0, Remedy::advice("x"), "e", Finding::Severity::critical)};

        rig.clock = t0;
        QVERIFY(rig.feed(breach));
        // A cause becomes due once it has lasted 600 s, with exactly 600 being enough. The gap
        // between two notifications must be longer than 600 s, so the two limits differ at the
        // boundary.
        rig.clock = t0.addSecs(600);
        QVERIFY(rig.feed(both));   // the breach has lasted 600 s: due; "thrash" is first seen
        QCOMPARE(rig.of("notify").size(), 1);
        QCOMPARE(rig.of("notify").first().value("causes").toArray(), QJsonArray{"breach"});
        QCOMPARE(rig.of("notify").first().value("breaches").toArray(), QJsonArray{"Swap 9.0 GB (limit 8 GB)"});
        // The notification is about the breach that made it due, not about the finding first seen now.
        QCOMPARE(rig.of("notify").first().value("title").toString(), QString(""));

        rig.clock = t0.addSecs(1200);   // "thrash" due, but only 600 s since the last notification
        QVERIFY(rig.feed(both));
        QCOMPARE(rig.of("notify").size(), 1);
        // The last notification was at 600, so the gap is now 601 s, just over the limit.
        rig.clock = t0.addSecs(1201);
        QVERIFY(rig.feed(both));
        QCOMPARE(rig.of("notify").size(), 2);
        // The breach still lasts but has been notified already, so it is not among the causes
        // again.
        QCOMPARE(rig.of("notify").last().value("causes").toArray(), QJsonArray{"thrash"});
        QCOMPARE(rig.of("notify").last().value("title").toString(), QString("thrash title"));
        QCOMPARE(rig.kinds().last(), QString("notify"));
    }

    void breachAloneNotifiesWithAnEmptyTitle()
    {
        Rig rig;
        Snapshot breach = sampled();
        breach.breaches = {"Disk"};
        rig.clock = Fixtures::now;
        QVERIFY(rig.feed(breach));
        rig.clock = Fixtures::now.addSecs(601);
        QVERIFY(rig.feed(breach));
        QCOMPARE(rig.of("notify").size(), 1);
        QCOMPARE(rig.of("notify").first().value("title").toString(), QString(""));
        // A missing title would also read as an empty string above, so this makes sure that the
        // field is there.
        QVERIFY(rig.of("notify").first().value("title").isString());
    }

    // ---- the automatic ending of leftovers

    void leftoversTooYoungOrKeptAreLeftAlone()
    {
        Rig rig;
        Thresholds t;
        t.autoEndLeftovers = true;
        t.autoLeftoverMinHours = 1;
        rig.monitor->setThresholds(t);
        Proc young = Fixtures::proc(900001, 1, "/home/u/.npm/_npx/1/node mcp-server");
        // One second short of the required hour, measured against the Rig's clock, which stands at
        // Fixtures::now.
        young.started = Fixtures::now.addSecs(-3599);
        Proc kept = Fixtures::proc(900002, 1, "/home/u/.npm/_npx/2/node playwright");
        // The keep list is matched by the process's command text.
        KeepList::add(kept.command.text());
        Snapshot s = sampled({}, {young, kept});
        s.sessions = {AgentSession{-1, "ended sessions", false, {young, kept}}};
        QVERIFY(rig.feed(s));
        QCOMPARE(rig.of("autopilot").size(), 0);
    }

    void leftoversEndOnlyWhenSwitchedOn()
    {
        Rig rig;
        const Proc p = sleeper();
        // Moving the clock two hours past the start makes a process started just now old enough,
        // without waiting.
        rig.clock = p.started.addSecs(2 * 3600);
        // Seen inside a live session first, then left behind when it ended.
        Snapshot alive = sampled({}, sample());
        alive.sessions = {AgentSession{4242, "claude", true, {p}}};
        QVERIFY(rig.feed(alive));
        Snapshot s = sampled({}, sample());
        s.sessions = {AgentSession{4243, "claude", true, {}}, AgentSession{-1, "ended sessions", false, {p}}};
        QVERIFY(rig.feed(s));
        QCOMPARE(rig.of("autopilot").size(), 0);
        QVERIFY(isAlive(p));

        Thresholds t;
        t.autoEndLeftovers = true;
        rig.monitor->setThresholds(t);
        Proc busy = p;
        busy.cpuPercent = 50;   // a tree the gate holds back is never selected
        Snapshot held = s;
        held.sessions.last().members = {busy};
        // The busy copy replaces p in the process list as well as in the session, so both agree on
        // the load whichever one is consulted.
        held.processes = with(held.processes, busy);
        QVERIFY(rig.feed(held));
        // An ending would run in the background, so it is given time to show before its absence is
        // checked.
        QTest::qWait(100);
        QCOMPARE(rig.of("autopilot").size(), 0);
        QVERIFY(isAlive(p));

        Proc fat = p;
        // 3 MiB and 100 bytes, logged below as 3.
        fat.footprintBytes = 3 * mib + 100;
        Snapshot ready = s;
        ready.sessions.last().members = {fat};
        QVERIFY(rig.feed(ready));
        QTRY_COMPARE_WITH_TIMEOUT(rig.of("autopilot").size(), 1, 10000);
        const QList<QJsonObject> lines = rig.of("autopilot");
        QCOMPARE(lines.first().value("ended").toInteger(), 1);
        QCOMPARE(lines.first().value("mb").toInteger(), 3);
        QCOMPARE(lines.first().value("survivors").toArray(), QJsonArray());
        QVERIFY(gone(p));
        // No sample is asked for: only the ones fed.
        QCOMPARE(rig.script.calls(), 4);
    }

    // An orphan that only the patterns name (no session of this run owned it) is never ended
    // without asking: it stays a finding for Free.
    void leftoversNoSessionOwnedAreLeftAlone()
    {
        const QString link = TestSupport::path("bin/mcp-server");
        QDir().mkpath(TestSupport::path("bin"));
        QFile::remove(link);
        // The link gives a plain sleep process a command that matches the leftover pattern, so the
        // pattern really applies to a live process.
        QVERIFY(QFile::link("/bin/sleep", link));
        const auto orphan = started.add(startNamed(link, {"60"}, "mcp-server"));
        QVERIFY(orphan);
        QVERIFY(Rx::matchesAnywhere(Rx::agentLeftover(), orphan->command.text()));
        Rig rig;
        Thresholds t;
        t.autoEndLeftovers = true;
        rig.monitor->setThresholds(t);
        rig.clock = orphan->started.addSecs(2 * 3600);
        // A live session that never held it, and a process of the same pid and another start
        // that one did hold.
        Proc before = *orphan;
        // A process is identified by its pid together with its start. One tick earlier makes this
        // another process, so the session's claim to it does not carry over to the orphan.
        before.startTicks -= 1;
        Snapshot alive = sampled({}, sample());
        alive.sessions = {AgentSession{4242, "claude", true, {before}}};
        QVERIFY(rig.feed(alive));
        Snapshot s = sampled({}, sample());
        s.sessions = {AgentSession{-1, "ended sessions", false, {*orphan}}};
        QVERIFY(rig.feed(s));
        QVERIFY(rig.feed(s));
        // Long enough for a background ending to have logged its line, had one been started.
        QTest::qWait(500);
        QCOMPARE(rig.of("autopilot").size(), 0);
        QVERIFY(isAlive(*orphan));
    }

    // Four leftovers that ignore SIGTERM take a grace each; the window is not held meanwhile, and
    // each killed one counts as ended.
    void leftoversEndBesideTheMainThread()
    {
        // A grace of 1 s each: four held on the main thread would stall it 4 s.
        Monitor::setGrace(1.0);
        // Restores the short grace however the test ends, since a failed check returns early.
        auto shortAgain = qScopeGuard([] { Monitor::setGrace(0.3); });
        QList<Proc> stubborn;
        for (int i = 0; i < 4; ++i)
            stubborn.append(mustStartSleeper(true));
        // A process that did not yet ignore SIGTERM would die at once, and there would be no grace
        // to wait out.
        for (const Proc& p : std::as_const(stubborn))
            QVERIFY(ignoresTerm(p.id));
        Rig rig;
        Thresholds t;
        t.autoEndLeftovers = true;
        rig.monitor->setThresholds(t);
        rig.clock = stubborn.last().started.addSecs(2 * 3600);
        Snapshot alive = sampled({}, sample());
        alive.sessions = {AgentSession{4242, "claude", true, stubborn}};
        QVERIFY(rig.feed(alive));
        Snapshot s = sampled({}, sample());
        s.sessions = {AgentSession{-1, "ended sessions", false, stubborn}};

        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer pulse;
        pulse.setInterval(10);
        // The pulse is due every 10 ms on this thread. A longer gap between two pulses means that
        // something held the event loop for that time.
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            longest = std::max(longest, beat.restart());
        });
        beat.start();
        pulse.start();
        QVERIFY(rig.feed(s));
        QVERIFY(rig.feed(s));   // a second sample while the first ending runs starts no other
        QTRY_COMPARE_WITH_TIMEOUT(rig.of("autopilot").size(), 1, 30000);
        pulse.stop();
        qInfo("longest main-thread stall while ending four SIGTERM-ignoring leftovers: %lld ms", longest);
        // The four graces take 4 s in all if waited out one after another, so ending them on this
        // thread would exceed the 2 s allowed here.
        QVERIFY2(longest < 2000, QByteArray::number(longest));
        const QJsonObject line = rig.of("autopilot").first();
        QCOMPARE(line.value("ended").toInteger(), 4);
        QCOMPARE(line.value("survivors").toArray(), QJsonArray());
        for (const Proc& p : std::as_const(stubborn))
            QVERIFY(gone(p));
    }

    // ---- the gate

    void endRefusesEverythingWhenOneRootIsAnotherUsers()
    {
        const Proc mine = sleeper();
        Proc theirs = Fixtures::proc(900010, 1, "/usr/bin/someone");
        theirs.uid = Fixtures::other();
        // The foreign process exists only in the list. The real sleeper stands first among the
        // roots, so ending roots one by one before checking them all would hit it.
        const QList<Proc> procs = sample() + QList<Proc>{theirs};
        const EndResult r = Monitor::end({mine.id, theirs.id}, procs, true);
        QCOMPARE(r, EndResult::refused(Classifier::group(theirs) + " is not yours: listed, never ended"));
        QVERIFY(Classifier::group(theirs).startsWith("["));
        // A signal sent by mistake needs a moment to take effect, so the check that the process
        // lives waits for that.
        QThread::msleep(200);
        QVERIFY(isAlive(mine));
    }

    void endHoldsABusyTreeUntilConfirmed()
    {
        const Proc p = sleeper();
        Proc busy = p;
        // The real process sleeps; only the list says 30 %. The gate judges the list it is given,
        // so this is enough to hold the tree back.
        busy.cpuPercent = 30;
        const QList<Proc> procs = sampleWith(busy);
        const Verdict verdict = Safety::check(ProcessTree::tree(p.id, procs));
        QCOMPARE(verdict.kind, Verdict::Kind::caution);
        // The answer carries the gate's own text, and until it is confirmed nothing is sent.
        QCOMPARE(Monitor::end({p.id}, procs, false), EndResult::needsConfirmation(verdict.text));
        QVERIFY(isAlive(p));
        QCOMPARE(Monitor::end({p.id}, procs, true), EndResult::ended({}));
        QVERIFY(gone(p));
    }

    void endRefusesANeverTreeWhateverTheConfirmation()
    {
        const Proc p = sleeper();
        Proc db = p;
        db.name = "postgres";
        const QList<Proc> procs = sampleWith(db);
        const Verdict verdict = Safety::check({db});
        QCOMPARE(verdict.kind, Verdict::Kind::never);
        // Confirmation lifts a caution but not a never: both calls give the same refusal.
        QCOMPARE(Monitor::end({p.id}, procs, true), EndResult::refused(verdict.text));
        QCOMPARE(Monitor::end({p.id}, procs, false), EndResult::refused(verdict.text));
        QVERIFY(isAlive(p));
    }

    // A root whose pid now names a newer process is reported gone, beside the roots that really ended,
    // and nothing is sent to it.
    void endReportsARootGoneBeforeItsTurn()
    {
        const Proc a = sleeper();
        const Proc b = sleeper();
        Proc replaced = b;
        // The list now claims a start 5 s before the real one. The process running under that pid
        // is therefore newer than the one the list means, and must not be touched.
        replaced.started = b.started.addSecs(-5);
        const EndResult r = Monitor::end({a.id, b.id}, sampleWith(replaced), false);
        // The first list of the result holds the survivors, the second the roots that were gone
        // before their turn.
        QCOMPARE(r, EndResult::ended({}, {b.id}));
        QVERIFY(gone(a));
        QThread::msleep(100);
        QVERIFY(isAlive(b));
        QJsonObject fields;
        r.addLogField(fields);
        QCOMPARE(fields, (QJsonObject{{"survivors", QJsonArray{}}, {"gone", QJsonArray{qint64(b.id)}}}));
        fields = {};
        EndResult::ended({7}).addLogField(fields);
        // The "gone" field appears only when there is such a root, while "survivors" is logged
        // even when empty, as above.
        QCOMPARE(fields, (QJsonObject{{"survivors", QJsonArray{7}}}));
    }

    void endEndsTreesAndReportsSurvivorsInOrder()
    {
        const Proc a = sleeper();
        const Proc b = sleeper();
        QCOMPARE(Monitor::end({a.id, b.id}, sample(), false), EndResult::ended({}));
        QVERIFY(QTest::qWaitFor([&] { return !isAlive(a) && !isAlive(b); }, 5000));
    }

    // ---- remedies

    void adviceHasNothingToRun_data()
    {
        QTest::addColumn<Remedy>("remedy");
        QTest::newRow("advice") << Remedy::advice("Restart it");
        QTest::newRow("disk") << Remedy::scanDisk();
    }
    void adviceHasNothingToRun()
    {
        QFETCH(Remedy, remedy);
        Rig rig;
        QVERIFY(rig.feed(sampled()));
        std::optional<EndResult> result;
        rig.monitor->apply(finding("x", 5 * mib, remedy), false, [&](const EndResult& r) { result = r; });
        // The answer is given before apply() returns, without an event loop. A remedy with nothing
        // to run logs no line and asks for no new sample.
        QCOMPARE(result, EndResult::refused("nothing to run"));
        QTest::qWait(50);
        QCOMPARE(rig.of("remedy").size(), 0);
        QCOMPARE(rig.script.calls(), 1);
    }

    void killTreesRemedyEndsOffTheMainThread()
    {
        Rig rig;
        const Proc p = sleeper();
        QVERIFY(rig.feed(sampled({}, sample())));
        std::optional<EndResult> result;
        QThread* thread = nullptr;
        rig.monitor->apply(finding("orphan:x", 8 * mib + 1, Remedy::killTrees({p.id})), false, [&](const EndResult& r) {
            result = r;
            thread = QThread::currentThread();
        });
        QVERIFY(!result);   // the ending runs in the background
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QCOMPARE(*result, EndResult::ended({}));
        // The ending runs elsewhere, but its answer comes back on the thread that asked, so a view
        // may use it directly.
        QCOMPARE(thread, QThread::currentThread());
        QVERIFY(gone(p));
        const QList<QJsonObject> remedy = rig.of("remedy");
        QCOMPARE(remedy.size(), 1);
        // The gain of 8 MiB and one byte is logged as 8.
        QCOMPARE(remedy.first(), (QJsonObject{{"finding", "orphan:x"}, {"gainMB", 8}, {"survivors", QJsonArray()}}));
        // And samples again.
        QVERIFY(QTest::qWaitFor([&] { return rig.script.calls() == 2; }, 5000));
    }

    void killTreesRemedyLogsTheHold()
    {
        Rig rig;
        const Proc p = sleeper();
        Proc busy = p;
        busy.cpuPercent = 80;
        const QList<Proc> procs = sampleWith(busy);
        QVERIFY(rig.feed(sampled({}, procs)));
        std::optional<EndResult> result;
        rig.monitor->apply(finding("hog:x", 0, Remedy::killTrees({p.id})), false, [&](const EndResult& r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QCOMPARE(result->kind, EndResult::Kind::needsConfirmation);
        QCOMPARE(rig.of("remedy").first().value("needsConfirmation").toString(), result->reason);
        // The reason takes the place of the survivors when nothing was ended. The "quit" field
        // belongs to the other kind of remedy.
        QVERIFY(!rig.of("remedy").first().contains("survivors"));
        QVERIFY(!rig.of("remedy").first().contains("quit"));
        QVERIFY(isAlive(p));
    }

    void quitRemedyForAnAppThatIsNotRunning()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled()));
        std::optional<EndResult> result;
        rig.monitor->apply(finding("holder:NoSuchApp", 3 * mib, Remedy::quitApp("NoSuchApp")), false,
                           [&](const EndResult& r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // An app that is not running has nothing left to quit, so the remedy counts as done
        // instead of failing, and "quit" is logged as true.
        QCOMPARE(*result, EndResult::ended({}));
        QCOMPARE(rig.of("remedy").first(),
                 (QJsonObject{{"finding", "holder:NoSuchApp"}, {"gainMB", 3}, {"survivors", QJsonArray()}, {"quit", true}}));
        QVERIFY(QTest::qWaitFor([&] { return rig.script.calls() == 2; }, 5000));
    }

    void quitRemedyForAnAppThatKeepsAPrompt()
    {
        double asked = 0;
        Rig rig([&](Monitor::Services& s) {
            s.quitApp = [&](const QString&, double timeout, QObject* context, std::function<void(bool)> done) {
                asked = timeout;
                // The stub answers later through the event loop, as a real quit would. The context
                // object drops the timer if it is destroyed first.
                QTimer::singleShot(10, context, [done] { done(false); });
            };
        });
        std::optional<EndResult> result;
        rig.monitor->apply(finding("holder:Pages", 0, Remedy::quitApp("Pages")), false,
                           [&](const EndResult& r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // The monitor allows an app 30 s to quit.
        QCOMPARE(asked, 30.0);
        QCOMPARE(*result, EndResult::refused("Pages did not quit. Check it for a prompt."));
        QCOMPARE(rig.of("remedy").first(),
                 (QJsonObject{{"finding", "holder:Pages"}, {"gainMB", 0}, {"refused", "Pages did not quit. Check it for a prompt."}, {"quit", false}}));
    }

    // A quit the gate holds back says the gate's reason, not that the app kept a prompt.
    void quitRemedyTheGateRefusesSaysWhy()
    {
        Rig rig([&](Monitor::Services& s) {
            s.quitApp = [&](const QString&, double, QObject* context, std::function<void(bool)> done) {
                QTimer::singleShot(10, context, [done] { done(false); });
            };
        });
        // The parents form a chain: the editor 500, its terminal host 501, the shell 502 and the
        // session 503. The gate has to walk down all of it to find the session.
        Snapshot snap = sampled({}, {Fixtures::proc(500, 1, "/usr/share/code/code"),
                                     Fixtures::proc(501, 500, "/usr/share/code/code --type=ptyHost"),
                                     Fixtures::proc(502, 501, "/bin/bash", "bash"),
                                     Fixtures::proc(503, 502, "/home/u/.local/bin/claude")});
        // A snapshot made by hand has no groups, and these are what ties the app's name to its
        // processes.
        snap.groups = Classifier::groups(snap.processes);
        QVERIFY(rig.feed(snap));
        std::optional<EndResult> result;
        rig.monitor->apply(finding("holder:code", 0, Remedy::quitApp("code")), false, [&](const EndResult& r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        QCOMPARE(*result, EndResult::refused("Mirev leaves code running: a coding session (claude, pid 503) runs in it."));
    }

    void aRemedyChainOutlivesTheViewThatStartedIt()
    {
        Rig rig;
        const Proc a = sleeper();
        const Proc b = sleeper();
        QVERIFY(rig.feed(sampled({}, sample())));
        auto panel = std::make_unique<QObject>();
        // The guarded pointer turns null when the panel is destroyed, so the callback can tell
        // whether the view is still there.
        QPointer<QObject> view = panel.get();
        std::optional<QList<EndResult>> results;
        const QList<Finding> findings{finding("orphan:a", mib, Remedy::killTrees({a.id})),
                                      finding("advice", 0, Remedy::advice("x")),
                                      finding("orphan:b", 2 * mib, Remedy::killTrees({b.id}))};
        rig.monitor->applyAll(findings, rig.monitor->snapshot().processes, false, [&, view](const QList<EndResult>& r) {
            results = r;
            if (view)   // the closed panel is not touched
                view->setObjectName("shown");
        });
        // The panel is destroyed right after the chain is started, before the event loop has
        // delivered the last answer.
        panel.reset();
        QVERIFY(QTest::qWaitFor([&] { return results.has_value(); }, 15000));
        // There is one result for each finding, in the order given. The advice is refused in the
        // middle without stopping the chain.
        QCOMPARE(*results, (QList<EndResult>{EndResult::ended({}), EndResult::refused("nothing to run"), EndResult::ended({})}));
        // The advice ran nothing, so it has no line.
        QCOMPARE(rig.of("remedy").size(), 2);
        QCOMPARE(rig.of("remedy")[0].value("finding").toString(), QString("orphan:a"));
        QCOMPARE(rig.of("remedy")[1].value("finding").toString(), QString("orphan:b"));
        QVERIFY(gone(a) && gone(b));
    }

    void anEmptyChainAnswersAtOnce()
    {
        Rig rig;
        std::optional<QList<EndResult>> results;
        rig.monitor->applyAll({}, {}, false, [&](const QList<EndResult>& r) { results = r; });
        // The callback has run by the time applyAll() returns; the event loop was not entered in
        // between.
        QCOMPARE(results, QList<EndResult>());
    }

    // ---- kill

    void killEndsATreeAndSamplesAgain()
    {
        Rig rig;
        const Proc p = sleeper();
        Proc withMemory = p;
        withMemory.footprintBytes = 5 * mib + 3;
        const QList<Proc> procs = sampleWith(withMemory);
        // 5400 s after the start gives the 1.5 hours logged as ageH.
        rig.clock = p.started.addSecs(5400);
        QVERIFY(rig.feed(sampled({}, procs)));
        const EndResult r = rig.kill(p.id, false);
        QCOMPARE(r, EndResult::ended({}));
        QVERIFY(gone(p));
        const QJsonObject line = rig.of("kill").first();
        QCOMPARE(line.value("pid").toInteger(), p.id);
        QCOMPARE(line.value("group").toString(), Classifier::group(p));
        QCOMPARE(line.value("cmd").toString(), p.command);
        QCOMPARE(line.value("ageH").toDouble(), 1.5);
        QCOMPARE(line.value("mb").toInteger(), 5);
        QCOMPARE(line.value("children").toInteger(), 0);
        QCOMPARE(line.value("survivors").toArray(), QJsonArray());
        // The seven fields checked above are the whole line.
        QCOMPARE(line.size(), 7);
        QVERIFY(QTest::qWaitFor([&] { return rig.script.calls() == 2; }, 5000));
    }

    void killOfABusyTreeAsksAndDoesNotSample()
    {
        Rig rig;
        const Proc p = sleeper();
        Proc busy = p;
        busy.cpuPercent = 40;
        // Longer than the kill line allows: its command is cut to 120 characters.
        busy.command = QString(300, 'c');
        const QList<Proc> procs = sampleWith(busy);
        QVERIFY(rig.feed(sampled({}, procs)));
        const EndResult r = rig.kill(p.id, false);
        QCOMPARE(r.kind, EndResult::Kind::needsConfirmation);
        const QJsonObject line = rig.of("kill").first();
        QCOMPARE(line.value("needsConfirmation").toString(), r.reason);
        QCOMPARE(line.value("cmd").toString(), QString(120, 'c'));
        QVERIFY(!line.contains("survivors"));
        QTest::qWait(100);
        // Nothing was ended, so the snapshot still holds and no new sample is taken; the only call
        // is the one from feed().
        QCOMPARE(rig.script.calls(), 1);
        QVERIFY(isAlive(p));
        QCOMPARE(rig.kill(p.id, true), EndResult::ended({}));
    }

    void killOfAPidNoLongerInTheSnapshot()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled({}, {Fixtures::proc(300, 1, "/x")})));
        // This is 2147483632, above the highest pid Linux hands out, so no real process can have
        // it.
        constexpr int32_t gone = 0x7ffffff0;
        const EndResult r = rig.kill(gone, false);
        // The gate passes an empty tree; the ender cannot find the root and reports it alive.
        QCOMPARE(r, EndResult::ended({gone}));
        const QJsonObject line = rig.of("kill").first();
        QCOMPARE(line.value("group").toString(), QString("?"));
        QCOMPARE(line.value("cmd").toString(), QString(""));
        QVERIFY(line.value("ageH").isDouble());
        // An unknown age is logged as the number -1. The type check before it tells that number
        // from a missing field.
        QCOMPARE(line.value("ageH").toInteger(0), -1);
        QCOMPARE(line.value("mb").toInteger(), 0);
        QCOMPARE(line.value("children").toInteger(), 0);
        QCOMPARE(ints(line.value("survivors")), QList<qint64>{gone});
    }

    void killCountsTheChildren()
    {
        Rig rig;
        QList<Proc> procs{Fixtures::proc(300, 1, "/x"), Fixtures::proc(301, 300, "/y"), Fixtures::proc(302, 301, "/z")};
        procs[2].uid = Fixtures::other();
        // The root belongs to another user, so the gate refuses and no signal goes to these
        // made-up pids.
        procs[0].uid = Fixtures::other();
        QVERIFY(rig.feed(sampled({}, procs)));
        const EndResult r = rig.kill(300, false);
        QCOMPARE(r.kind, EndResult::Kind::refused);
        // Descendants at any depth count: 301 is a child of the root and 302 a child of 301.
        QCOMPARE(rig.of("kill").first().value("children").toInteger(), 2);
        QCOMPARE(rig.of("kill").first().value("refused").toString(), r.reason);
    }

    // ---- last fix, keep list, thresholds

    void lastFixOutlivesTheMonitor()
    {
        {
            Rig rig;
            QVERIFY(!rig.monitor->lastFix());
            // The 700 ms are dropped when the fix is recorded, so the value in memory equals the
            // one read back from the store, which holds whole seconds.
            rig.clock = Fixtures::now.addMSecs(700);
            QSignalSpy changed(rig.monitor.get(), &Monitor::lastFixChanged);
            rig.monitor->recordFix("Freed 1.2 GB");
            QCOMPARE(changed.size(), 1);
            QCOMPARE(rig.monitor->lastFix(), (LastFix{Fixtures::now, "Freed 1.2 GB"}));
        }
        // The first monitor is gone by now, so this one can only know the fix from the store.
        Rig again;
        QCOMPARE(again.monitor->lastFix(), (LastFix{Fixtures::now, "Freed 1.2 GB"}));
        QCOMPARE(UserDefaults::record("lastFix")->value("at").toString(), Iso8601::format(Fixtures::now));
    }

    void lastFixThatIsNotADateAndALine_data()
    {
        QTest::addColumn<QJsonObject>("record");
        // Each of these records lacks a readable time or a text line. A half-usable record counts
        // as no fix at all.
        QTest::newRow("at a number") << QJsonObject{{"at", 1700000000}, {"line", "x"}};
        QTest::newRow("at not a time") << QJsonObject{{"at", "yesterday"}, {"line", "x"}};
        QTest::newRow("no line") << QJsonObject{{"at", "2025-01-15T12:00:00Z"}};
        QTest::newRow("line a list") << QJsonObject{{"at", "2025-01-15T12:00:00Z"}, {"line", QJsonArray{"x"}}};
    }
    void lastFixThatIsNotADateAndALine()
    {
        QFETCH(QJsonObject, record);
        UserDefaults::setRecord("lastFix", record);
        Rig rig;
        QVERIFY(!rig.monitor->lastFix());
    }

    void keepRunningAddsLogsAndSamples()
    {
        Rig rig;
        const QString command = "/usr/bin/long " + QString(300, 'k');
        rig.monitor->keepRunning(command);
        QVERIFY(KeepList::commands().contains(command));
        // The log cuts the command to 160 characters, while the keep list holds it whole; a
        // shortened command would no longer match the process.
        QCOMPARE(rig.of("keep").first(), (QJsonObject{{"cmd", command.left(160)}}));
        QVERIFY(QTest::qWaitFor([&] { return rig.applied == 1; }, 5000));
        QVERIFY(rig.script.lastInput().keep.contains(command));
    }

    void noStoredThresholdsWritesNothing()
    {
        Rig rig;
        QCOMPARE(rig.monitor->thresholds(), Thresholds());
        // Falling back to the defaults does not store them.
        QVERIFY(!UserDefaults::contains("thresholds"));
    }

    void unreadableStoredThresholdsAreLeftAsTheyAre_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QByteArray missing = Thresholds().encode();
        // The replacement relies on the exact text encode() writes. If it found nothing, the value
        // would still decode, and the test would fail at its first check.
        missing.replace("\"autoLeftoverMinHours\":1,", "");
        QTest::newRow("missing key") << missing;
        QTest::newRow("not json") << QByteArray("{swap");
        QByteArray negative = Thresholds().encode();
        negative.replace("\"swapGB\":8", "\"swapGB\":-8");
        QTest::newRow("out of range") << negative;
    }
    void unreadableStoredThresholdsAreLeftAsTheyAre()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(!Thresholds::decode(stored));
        UserDefaults::setData("thresholds", stored);
        {
            Rig rig;
            QCOMPARE(rig.monitor->thresholds(), Thresholds());
            // The unreadable bytes stay as they are when a monitor starts. They are replaced only
            // when thresholds are set, as checked at the end.
            QCOMPARE(UserDefaults::data("thresholds"), stored);
            Thresholds t;
            t.hogCPUPercent = 80;
            rig.monitor->setThresholds(t);
        }
        QCOMPARE(Thresholds::decode(*UserDefaults::data("thresholds"))->hogCPUPercent, 80.0);
    }

    void validStoredThresholdsAreReadAndStoredAgain()
    {
        Thresholds t;
        t.swapGB = 4;
        t.autoEndLeftovers = true;
        // The leading blank leaves the JSON valid but changes the bytes, so the comparison at the
        // end shows that the value was written again.
        UserDefaults::setData("thresholds", " " + t.encode());
        Rig rig;
        QCOMPARE(rig.monitor->thresholds(), t);
        QCOMPARE(UserDefaults::data("thresholds"), t.encode());
    }

    void assigningAnEqualValueStoresIt()
    {
        Rig rig;
        QSignalSpy changed(rig.monitor.get(), &Monitor::thresholdsChanged);
        // Setting a value equal to the current one is no shortcut: it still signals the change and
        // writes the store, which was empty until now.
        rig.monitor->setThresholds(Thresholds());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(UserDefaults::data("thresholds"), Thresholds().encode());
    }

    void thresholdsThatJsonCannotHoldAreNotStored()
    {
        Rig rig;
        rig.monitor->setThresholds(Thresholds());
        Thresholds t;
        t.swapGB = std::numeric_limits<double>::infinity();
        rig.monitor->setThresholds(t);
        QCOMPARE(rig.monitor->thresholds().swapGB, t.swapGB);
        // The monitor works with the infinite limit, but the store keeps the last value that could
        // be written.
        QCOMPARE(UserDefaults::data("thresholds"), Thresholds().encode());
    }

    // ---- the real thing

    void runsOnTheLiveMachine()
    {
        const QString state = TestSupport::path("live-state");
        QVERIFY(QDir().mkpath(state));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("RUVELDEN_UNDER_TEST");
        // The child's log goes to a folder of its own under this state folder, so the lines read
        // below come from this run.
        env.insert("XDG_STATE_HOME", state);
        // Makes the child, which is this same program, take the live branch of main() for 3500 ms.
        // At one sample a second that gives about four, hence the range of 3 to 5 below.
        env.insert("MIREV_MONITOR_CHILD", "3500");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        Children::guard(child);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        const QString dir = state + "/Mirev";
        const QList<QJsonObject> ticks = LogReader::lines(dir, {"tick"});
        QVERIFY2(ticks.size() >= 3 && ticks.size() <= 5, qPrintable(QString::number(ticks.size())));
        for (const QJsonObject& tick : ticks) {
            // The twelve fields a Rig sees, and three more that are present once the line has gone
            // through the log file.
            QCOMPARE(tick.size(), 12 + 3);
            QVERIFY(LogReader::date(tick).has_value());
            for (const char* key : {"swapGB", "swapOutMBps", "diskFreeGB", "load"})
                QVERIFY(tick.value(key).isDouble());
            // These must be whole numbers, whereas the fields above only have to be numbers.
            for (const char* key : {"memFreePct", "gpu", "procs", "orphans", "hogs", "sessions"})
                QVERIFY(LogReader::integer(tick.value(key)).has_value());
            QVERIFY(tick.value("procs").toInteger() > 1);
            QVERIFY(tick.value("diskFreeGB").toDouble() > 0);
            QVERIFY(tick.value("breaches").isArray());
            const QJsonArray top = tick.value("top").toArray();
            QVERIFY(!top.isEmpty() && top.size() <= 5);
            for (const QJsonValue& entry : top) {
                QCOMPARE(entry.toArray().size(), 2);
                QVERIFY(entry.toArray().at(0).isString());
                QVERIFY(LogReader::integer(entry.toArray().at(1)).has_value());
            }
        }
        const QList<QJsonObject> self = LogReader::lines(dir, {"self"});
        // The child is itself in each live sample, so every tick has a self line beside it.
        QCOMPARE(self.size(), ticks.size());
        for (const QJsonObject& line : self) {
            QVERIFY(LogReader::integer(line.value("mb")).has_value());
            QVERIFY(line.value("cpu").isDouble());
            QVERIFY(line.value("cpu").toDouble() >= 0);
        }
    }
};

// The program has two roles. Normally it runs the tests; with the variable set it is the child of
// runsOnTheLiveMachine and runs a plain monitor until its time is up, without the isolation the
// tests get.
int main(int argc, char** argv)
{
    // The live run: the real monitor sampling every second, logging as a real run does.
    if (const QByteArray msecs = qgetenv("MIREV_MONITOR_CHILD"); !msecs.isEmpty()) {
        // It runs its time, and on a loaded machine on until three samples have been applied.
        QCoreApplication app(argc, argv);
        Monitor monitor;
        int applied = 0;
        bool timeUp = false;
        QObject::connect(&monitor, &Monitor::snapshotChanged, &app, [&] {
            // The count comes first in the condition, so it rises even while the time is not yet
            // up.
            if (++applied >= 3 && timeUp)
                app.quit();
        });
        // Either the time or the third sample may come last, so both places check for the end, and
        // whichever completes the pair quits.
        QTimer::singleShot(msecs.toInt(), &app, [&] {
            timeUp = true;
            if (applied >= 3)
                app.quit();
        });
        monitor.setInterval(1);
        monitor.start();
        return app.exec();
    }
    // Called before the application and the test object exist, so that nothing they set up
    // precedes it.
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    TestMonitor tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_monitor.moc"
