// The monitor writes the event log and the history, the usage report and the shadow record read it
// back: a real monitor over scripted samples writes a real day file, and the readers fold it.
#include "Children.h"
#include "Core/Autopilot/ShadowRecord.h"
#include "Core/History/History.h"
#include "Core/Log/Log.h"
#include "Core/Log/LogReader.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Report/Usage.h"
#include "Fixtures.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

using namespace Children;

namespace {

// The operand is widened before the shift, so products such as 100 * gib are worked out in 64
// bits; they would not fit in 32.
constexpr uint64_t mib = uint64_t(1) << 20;
constexpr uint64_t gib = uint64_t(1) << 30;

// The defaults describe a machine at rest, and the test writes each reading as a braced list in
// member order: swap, free memory, load, breaches.
struct Reading {
    double swapGB = 0;
    int memFreePct = 100;
    double load = 0;
    QStringList breaches;
};

// Swap is given in GB and cut to whole bytes. The test uses only multiples of a quarter, such as
// 2.5 GB = 2684354560 bytes, so nothing is lost and the swap sums below come out even.
Snapshot snapshot(const Reading& r, QList<AppGroup> groups, QList<Finding> findings, QList<Proc> processes)
{
    Snapshot s;
    s.sampled = true;
    s.stats.swapUsedBytes = uint64_t(r.swapGB * double(gib));
    s.stats.memoryFreePercent = r.memFreePct;
    s.stats.loadAverage = r.load;
    s.stats.diskFreeBytes = 100 * gib;
    s.stats.cpuCount = 4;
    s.breaches = r.breaches;
    s.groups = std::move(groups);
    s.findings = std::move(findings);
    s.processes = std::move(processes);
    return s;
}

// The group holds one process that owns the whole footprint, so the group total and the process
// figure agree. The single arg() fills both %1 marks: Slack becomes /opt/Slack/Slack.
AppGroup group(const QString& name, int32_t pid, uint64_t bytes)
{
    Proc p = Fixtures::proc(pid, 1, QStringLiteral("/opt/%1/%1").arg(name));
    p.footprintBytes = bytes;
    return AppGroup{name, bytes, 0.5, {p}};
}

// Severity falls back to warn, which leaves the orphan as the one critical finding in the test;
// the single notification expected at the end depends on that.
Finding finding(const QString& id, const QString& title, uint64_t gain, Remedy remedy,
                Finding::Severity severity = Finding::Severity::warn)
{
    Finding f;
    f.id = id;
    f.title = title;
    f.evidence = QStringLiteral("started 3 h ago");
    f.remedy = std::move(remedy);
    f.gainBytes = gain;
    f.severity = severity;
    return f;
}

// All times fall on the UTC date of Fixtures::now, which keeps the run within one day file.
QDateTime at(int hour, int minute)
{
    return QDateTime(Fixtures::now.date(), QTime(hour, minute), Qt::UTC);
}

// Whole hours since the epoch, the key of an hour bucket. The division drops the minutes, so 10:10
// and 10:55 share a key and 11:20 gets the next one.
int64_t hourOf(const QDateTime& t)
{
    return t.toSecsSinceEpoch() / 3600;
}

} // namespace

class TestIntegration : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after a failed check as well, when the test function has returned before
    // reaching its end.
    void cleanup() { endAll(); }
    void initTestCase()
    {
        UserDefaults::remove("thresholds");
        UserDefaults::remove("keepRunning");
    }

    // Five samples go in, at 10:10, 10:50, 10:55, 11:20 and 11:40, with the remedy just before the
    // third. The readers are compared with the file only once the writer has been destroyed.
    void monitorLogFoldsIntoHistoryUsageAndShadowRecord()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString logDir = root.filePath("Logs/Mirev");
        const QString cacheDir = root.filePath("History");
        const QString day = Fixtures::now.date().toString(Qt::ISODate);

        // The clock the monitor stamps its lines with is the one the writer names the day file by.
        std::atomic<qint64> clockSecs = at(10, 10).toSecsSinceEpoch();
        // The closure refers to clockSecs, which is declared before the writer and the monitor and
        // so outlives both. The value is atomic so that it can be read off this thread.
        auto clock = [&] { return QDateTime::fromSecsSinceEpoch(clockSecs.load(), Qt::UTC); };
        // Held by pointer so the test can destroy it midway. The naming function converts to UTC,
        // so the file name matches day in any local time zone.
        auto writer = std::make_unique<LogWriter>(logDir, root.filePath("Logs/Ruvelden"), clock,
                                                  [](const QDateTime& t) { return t.toUTC().date().toString(Qt::ISODate); });
        QList<QPair<QString, QJsonObject>> written;

        ScriptedSampler script(ScriptedSampler::WhenEmpty::fail);
        std::atomic<int> applied = 0;
        Monitor::Services services;
        services.sample = script.service();
        services.clock = clock;
        // The line is recorded and handed to the writer in one call, so written keeps the order of
        // the file and the two can later be compared index by index.
        services.log = [&](const QString& kind, const QJsonObject& fields) {
            written.append({kind, fields});
            writer->append(Log::encode(kind, fields, clock(), QStringLiteral("0A1B2C3D")));
        };
        services.shadowRecord = [logDir] { return ShadowRecord::load(logDir); };
        Monitor monitor(services);
        connect(&monitor, &Monitor::snapshotChanged, this, [&] { ++applied; });
        // The order matters: the clock moves first so the lines carry the sample's time, the
        // snapshot is queued before the monitor asks for it, and the count is read before
        // refresh() so a quick answer is not missed. False means no snapshot was applied within
        // five seconds.
        auto feed = [&](const QDateTime& t, Snapshot s) {
            clockSecs = t.toSecsSinceEpoch();
            script.push(std::move(s));
            const int before = applied;
            monitor.refresh();
            return QTest::qWaitFor([&] { return applied > before; }, 5000);
        };

        // A real process, because the remedy has to end something. It starts before sample() is
        // called, so that the live list can include it.
        const Proc sleeper = mustStartSleeper();
        const QList<Proc> live = sample();
        const QString orphanId = QStringLiteral("orphan:%1").arg(sleeper.id);
        // Half a MiB each: the reclaimable amount is summed in bytes before it becomes MB.
        const Finding orphan = finding(orphanId, QStringLiteral("sleep has run 3 h with no terminal"), 120 * mib + mib / 2,
                                       Remedy::killTrees({sleeper.id}), Finding::Severity::critical);
        // Advice names no process to end, so this finding can stay in the snapshots after the
        // orphan has been dealt with.
        const Finding db = finding(QStringLiteral("db:77"), QStringLiteral("postgres holds 0.4 GB"), 40 * mib + mib / 2,
                                   Remedy::advice(QStringLiteral("Stop it when you are done")));
        const QString breach = QStringLiteral("Swap 2.5 GB (limit 2.0 GB)");

        // Hour 10: two samples with both findings, the second under pressure with Slack idle.
        QVERIFY(feed(at(10, 10), snapshot({1.5, 40, 1.2, {}}, {group("Slack", 90001, 500 * mib), group("Firefox", 90002, 300 * mib)},
                                          {orphan, db}, live)));
        QVERIFY(feed(at(10, 50), snapshot({2.5, 12, 3.1, {breach}}, {group("Slack", 90001, 700 * mib), group("Firefox", 90002, 150 * mib)},
                                          {orphan, db}, live)));
        // The remedy ends the orphan, then samples again.
        clockSecs = at(10, 55).toSecsSinceEpoch();
        // Queued before apply(), which takes the next sample itself. The sleeper still runs when
        // sample() is called here; it is the finding list, now with db alone, that shows the
        // orphan as resolved.
        script.push(snapshot({1.0, 30, 0.9, {}}, {group("Slack", 90001, 600 * mib)}, {db}, sample()));
        std::optional<EndResult> result;
        const int before = applied;
        monitor.apply(orphan, false, [&](const EndResult& r) { result = r; });
        // Both the result and the following snapshot are awaited. Going on after the result alone
        // could let the next feed() move the clock to 11:20 while the 10:55 sample was still being
        // logged.
        QVERIFY(QTest::qWaitFor([&] { return result.has_value() && applied > before; }, 10000));
        QCOMPARE(*result, EndResult::ended({}));
        QVERIFY(gone(sleeper));
        // Hour 11: the database server stays a while, then nothing.
        QVERIFY(feed(at(11, 20), snapshot({0.5, 25, 0.8, {}}, {group("Slack", 90001, 650 * mib)}, {db}, sample())));
        QVERIFY(feed(at(11, 40), snapshot({0.25, 50, 0.5, {}}, {}, {}, sample())));
        // The log service writes through this pointer, so the monitor must not be fed again after
        // this.
        writer.reset();   // writes what was queued

        const QStringList files = QDir(logDir).entryList(QDir::Files);
        QCOMPARE(files, QStringList{day + QStringLiteral(".jsonl")});
        QStringList kinds;
        for (const auto& line : std::as_const(written))
            kinds.append(line.first);
        QCOMPARE(kinds.count("tick"), 5);
        // Four of the five samples carry findings; the one at 11:40 has none.
        QCOMPARE(kinds.count("diagnosis"), 4);
        // One line for each id, although db is present in four samples and the orphan in two.
        QCOMPARE(kinds.count("finding"), 2);
        QCOMPARE(kinds.count("remedy"), 1);
        QVERIFY(kinds.contains("self"));

        // The file holds exactly those lines, compact, with the common keys.
        QFile file(logDir + QLatin1Char('/') + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> raw = file.readAll().split('\n');
        // Splitting after a final newline leaves one empty piece, hence the extra one; it also
        // shows that the last line was finished.
        QCOMPARE(raw.size(), written.size() + 1);
        QVERIFY(raw.last().isEmpty());
        for (qsizetype i = 0; i < written.size(); ++i) {
            // The raw text is searched, since a parsed object would not reveal spaces around the
            // colon.
            QVERIFY2(raw[i].contains("\"kind\":\"" + written[i].first.toUtf8() + '"'), raw[i].constData());
            const QJsonObject object = QJsonDocument::fromJson(raw[i]).object();
            QCOMPARE(object.value("session").toString(), QStringLiteral("0A1B2C3D"));
            QVERIFY(LogReader::date(object).has_value());
        }

        // History: two hour buckets, one fix, the causes and the titles.
        const QList<DayAggregate> days = HistoryStore::load(logDir, cacheDir, {});
        QCOMPARE(days.size(), 1);
        const DayAggregate& aggregate = days.first();
        QCOMPARE(aggregate.day, day);
        QCOMPARE(aggregate.hours.keys(), (QList<int64_t>{hourOf(at(10, 0)), hourOf(at(11, 0))}));

        const HourBucket ten = aggregate.hours.value(hourOf(at(10, 0)));
        QCOMPARE(ten.start, at(10, 0));
        QCOMPARE(ten.samples, 3);
        // 1.5 + 2.5 + 1.0 from the three samples; the maximum below is the middle one.
        QCOMPARE(ten.swapSum, 5.0);
        QCOMPARE(ten.swapMax, 2.5);
        QCOMPARE(ten.memFreeMin, 12);
        QCOMPARE(ten.loadMax, 3.1);
        // Cutting each gain to whole MB first would give 120 + 40 = 160. The bucket keeps the
        // largest sample, not the sum of all three.
        QCOMPARE(ten.reclaimMB, 161);   // 120.5 + 40.5 MiB
        // Each app keeps its own peak: Slack from 500, 700 and 600, Firefox from 300 and 150.
        QCOMPARE(ten.apps, (QMap<QString, int64_t>{{"Slack", 700}, {"Firefox", 300}}));
        QCOMPARE(ten.causes, (QSet<QString>{orphanId, "db:77"}));

        const HourBucket eleven = aggregate.hours.value(hourOf(at(11, 0)));
        QCOMPARE(eleven.start, at(11, 0));
        QCOMPARE(eleven.samples, 2);
        QCOMPARE(eleven.swapSum, 0.75);
        QCOMPARE(eleven.swapMax, 0.5);
        QCOMPARE(eleven.memFreeMin, 25);
        QCOMPARE(eleven.loadMax, 0.8);
        // Only the 11:20 sample has a finding, and its 40.5 MiB loses the half.
        QCOMPARE(eleven.reclaimMB, 40);
        QCOMPARE(eleven.apps, (QMap<QString, int64_t>{{"Slack", 650}}));
        QCOMPARE(eleven.causes, QSet<QString>{"db:77"});

        // The event carries the time of the remedy and the orphan's 120.5 MiB as 120.
        QCOMPARE(aggregate.events, (QList<HistoryEvent>{HistoryEvent{at(10, 55), "Ended sleep", {orphanId}, 120, 0}}));
        QCOMPARE(aggregate.titles.value(orphanId), orphan.title);
        QCOMPARE(HistoryStore::label("db:77", aggregate.titles), QStringLiteral("postgres"));

        // The cache written on the way gives the same day back.
        QCOMPARE(HistoryStore::load(logDir, cacheDir, {}), days);
        const HistoryData history(days);
        QCOMPARE(history.hours.size(), 2);
        QCOMPARE(history.events.size(), 1);

        // Usage: the same day counted from the same file.
        const QJsonObject report =
            Usage::report(day, LogReader::lines(logDir, Usage::kinds(), QSet<QString>{day}), "ID", "1.0", "6.1", 16);
        const QJsonObject counts = report.value("counts").toObject();
        QCOMPARE(counts.value("samples").toInteger(), 5);
        QCOMPARE(counts.value("pressureSamples").toInteger(), 1);
        // The critical orphan, unbroken for 40 minutes at 10:50.
        QCOMPARE(kinds.count("notify"), 1);
        QCOMPARE(counts.value("notify").toInteger(), 1);
        // An absent key reads as 0, so this also holds when no suggestion was logged.
        QCOMPARE(counts.value("suggestionShown").toInteger(), kinds.count("suggestionShown"));
        QVERIFY(!counts.contains("remedyRefused"));
        // Findings are counted by the part of the id before the colon, once per finding and not
        // once per sample.
        QCOMPARE(report.value("findings").toObject(), (QJsonObject{{"orphan", 1}, {"db", 1}}));
        QCOMPARE(report.value("fixed").toObject(), (QJsonObject{{"orphan", 1}}));
        QCOMPARE(report.value("freedMB").toInteger(), 120);

        // Shadow record: Slack, idle since the monitor began and under pressure at 10:50, was
        // decided in shadow.
        const ShadowRecord record = ShadowRecord::load(logDir);
        QCOMPARE(record.decisions(), kinds.count("shadowDecision"));
        QCOMPARE(record.entries.size(), 1);
        const ShadowRecord::Entry& entry = record.entries.first();
        QCOMPARE(entry.at, at(10, 50));
        QCOMPARE(entry.action, Decision::Action::pause);
        QCOMPARE(entry.target, QStringLiteral("Slack"));
        // Slack's footprint in the 10:50 sample, not the 500 of the sample before.
        QCOMPARE(entry.gainMB, 700);
        QCOMPARE(record.rules.at(1).decided, 1);
        // The usage report reaches the same single decision by reading the file on its own,
        // without the shadow record.
        QCOMPARE(report.value("safety").toObject(), (QJsonObject{{"pause", QJsonObject{{"decided", 1}}}}));
    }
};

MIREV_TEST_MAIN(TestIntegration)
#include "tst_integration.moc"
