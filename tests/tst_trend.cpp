// Tests of the trend the diagnoser reads across samples.
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Fixtures.h"
#include "TestSupport.h"

using Fixtures::now;

namespace {

// The cast comes before the shift so the arithmetic is done in 64 bits; 4 * GB, used below, would
// not fit in 32.
constexpr uint64_t GB = uint64_t(1) << 30;

// Works in whole milliseconds, so fractions of a second survive: at(960.5) is 960500 ms after the
// fixture time. A negative argument gives an earlier time.
QDateTime at(double seconds)
{
    return now.addMSecs(qint64(seconds * 1000));
}

// Builds a sample with just the parts a test cares about. Whatever is not passed stays empty, and
// an empty group or process list is itself meaningful to the trend.
Snapshot snap(double seconds, const QList<AppGroup>& groups = {}, const QList<Finding>& findings = {},
              const QList<Proc>& procs = {})
{
    Snapshot s;
    s.takenAt = at(seconds);
    s.groups = groups;
    s.findings = findings;
    s.processes = procs;
    return s;
}

AppGroup group(const QString& name, uint64_t bytes)
{
    return AppGroup{name, bytes, 0, {}};
}

// The part of the id after "holder:" is the name under which the trend files an onset, so
// holder("Code") is read back with runaways.value("Code").
Finding holder(const QString& name, Finding::Severity severity = Finding::Severity::critical)
{
    return Finding{"holder:" + name, severity, "", "", Remedy::quitApp(name), 0, {}, {}, {}};
}

Proc busy(int32_t pid, double cpu)
{
    return Fixtures::proc(pid, 1, "/home/a/bin/work", {}, cpu);
}

QList<QDateTime> heldTimes(const Trend& trend)
{
    QList<QDateTime> list;
    for (const Trend::Held& h : trend.held)
        list.append(h.at);
    return list;
}

} // namespace

// Each test feeds samples to Trend::record in the order they are taken, then reads the trend's
// state back. Three histories with separate rules are covered: held group sizes, the start of each
// busy run, and the onsets of critical holders.
class TestTrend : public QObject {
    Q_OBJECT
private slots:
    // An empty trend has no low at all, while a name missing from a held sample counts as 0 bytes
    // at that sample's time.
    void firstSample()
    {
        Trend trend;
        QCOMPARE(trend.low("Safari"), std::nullopt);
        trend.record(snap(0, {group("Safari", 3 * GB)}), Thresholds{});
        QCOMPARE(trend.low("Safari"), (Trend::Low{3 * GB, at(0)}));
        QCOMPARE(trend.low("Mail"), (Trend::Low{0, at(0)}));
    }

    void heldSpacing_data()
    {
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("held");
        QTest::newRow("59 s later") << 59.0 << 1;
        QTest::newRow("59.999 s later") << 59.999 << 1;
        QTest::newRow("exactly 60 s later") << 60.0 << 2;
        QTest::newRow("clock set back") << -30.0 << 1;
    }

    // The first sample is held at once; a second one joins it only when at least 60 s have passed.
    // A clock set back gives a negative gap, which is below 60 and so adds nothing.
    void heldSpacing()
    {
        QFETCH(double, second);
        QFETCH(int, held);
        Trend trend;
        trend.record(snap(0, {group("Safari", GB)}), Thresholds{});
        trend.record(snap(second, {group("Safari", 2 * GB)}), Thresholds{});
        QCOMPARE(trend.held.size(), held);
    }

    void heldWindow()
    {
        Trend trend;
        for (int i = 0; i <= 15; ++i)
            trend.record(snap(60.0 * i), Thresholds{});
        QCOMPARE(trend.held.size(), 16);
        // 900 s after the first: it stays; the next one, 900.5 s after the second, drops the first two.
        QCOMPARE(trend.held.first().at, at(0));
        // The window reaches back 900 s, here to 60.5. The samples at 0 and 60 fall out and the
        // new one comes in: 16 - 2 + 1 = 15.
        trend.record(snap(960.5), Thresholds{});
        QCOMPARE(heldTimes(trend).first(), at(120));
        QCOMPARE(trend.held.size(), 15);
    }

    void unrecordedSampleStillPrunesNothing()
    {
        Trend trend;
        trend.record(snap(0), Thresholds{});
        trend.record(snap(10), Thresholds{});
        QCOMPARE(heldTimes(trend), QList<QDateTime>{at(0)});
    }

    // The lowest size occurs at both 60 s and 120 s; the earlier time is the one reported.
    void low()
    {
        Trend trend;
        const QList<uint64_t> sizes{3 * GB, 2 * GB, 2 * GB, 4 * GB};
        for (int i = 0; i < sizes.size(); ++i)
            trend.record(snap(60.0 * i, {group("Safari", sizes.at(i))}), Thresholds{});
        QCOMPARE(trend.low("Safari"), (Trend::Low{2 * GB, at(60)}));
    }

    void emptyGroupsHoldAnEmptyMap()
    {
        Trend trend;
        trend.record(snap(0, {group("Safari", 3 * GB)}), Thresholds{});
        trend.record(snap(60), Thresholds{});
        QCOMPARE(trend.held.size(), 2);
        QVERIFY(trend.held.last().bytes.isEmpty());
        trend.record(snap(120, {group("Safari", 5 * GB)}), Thresholds{});
        // The sample without groups counts as 0 bytes for Safari, so it is the low even though 3
        // GB and 5 GB surround it. Mail is 0 in every sample, and the earliest wins.
        QCOMPARE(trend.low("Safari"), (Trend::Low{0, at(60)}));
        QCOMPARE(trend.low("Mail"), (Trend::Low{0, at(0)}));
    }

    // Groups sharing a name are not added up: 3 GB and 1 GB give 3 GB.
    void firstOfTwoNamesCounts()
    {
        Trend trend;
        trend.record(snap(0, {group("node", 3 * GB), group("node", GB)}), Thresholds{});
        QCOMPARE(trend.held.first().bytes.value("node"), 3 * GB);
    }

    // The threshold is inclusive: 50.0 starts a run and 49.9 does not. A run keeps its first time
    // while it lasts, and one quiet sample ends it, so pid 1 restarts at 15. The samples are 5 s
    // apart, so this history does not wait for the 60 s spacing of held samples.
    void busySince()
    {
        Trend trend;
        Thresholds t; // hogCPUPercent 50
        trend.record(snap(0, {}, {}, {busy(1, 50.0), busy(2, 49.9)}), t);
        QCOMPARE(trend.busySince, (QHash<int32_t, QDateTime>{{1, at(0)}}));
        trend.record(snap(5, {}, {}, {busy(1, 80), busy(2, 60)}), t);
        QCOMPARE(trend.busySince, (QHash<int32_t, QDateTime>{{1, at(0)}, {2, at(5)}}));
        trend.record(snap(10, {}, {}, {busy(1, 49.9), busy(2, 60)}), t);
        QCOMPARE(trend.busySince, (QHash<int32_t, QDateTime>{{2, at(5)}}));
        trend.record(snap(15, {}, {}, {busy(1, 55), busy(2, 60)}), t);
        QCOMPARE(trend.busySince, (QHash<int32_t, QDateTime>{{1, at(15)}, {2, at(5)}}));
        // A process that is gone ends its run.
        trend.record(snap(20, {}, {}, {busy(1, 55)}), t);
        QCOMPARE(trend.busySince, (QHash<int32_t, QDateTime>{{1, at(15)}}));
    }

    void onlyCriticalHoldersAreOnsets_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::newRow("warn holder") << holder("Safari", Finding::Severity::warn);
        QTest::newRow("critical, another kind")
            << Finding{"vm:Safari", Finding::Severity::critical, "", "", Remedy::scanDisk(), 0, {}, {}, {}};
    }

    void onlyCriticalHoldersAreOnsets()
    {
        QFETCH(Finding, finding);
        Trend trend;
        trend.record(snap(0, {}, {finding}), Thresholds{});
        QVERIFY(trend.runaways.isEmpty());
        // The count includes the episode being diagnosed, so it is 1 even with no onset on record.
        QCOMPARE(trend.runawayCount("Safari"), 1);
    }

    void runaways()
    {
        Trend trend;
        QCOMPARE(trend.runawayCount("Code"), 1);
        trend.record(snap(0, {}, {holder("Code")}), Thresholds{});
        QCOMPARE(trend.runawayCount("Code"), 1);
        // The holder was already critical in the previous sample, so this continues the episode
        // and adds no onset.
        trend.record(snap(300, {}, {holder("Code")}), Thresholds{});
        QCOMPARE(trend.runaways.value("Code").size(), 1);
        trend.record(snap(600), Thresholds{});
        // The diagnosis of a new episode counts it before it is recorded.
        QCOMPARE(trend.runawayCount("Code"), 2);
        trend.record(snap(1200, {}, {holder("Code")}), Thresholds{});
        QCOMPARE(trend.runaways.value("Code"), (QList<QDateTime>{at(0), at(1200)}));
        QCOMPARE(trend.runawayCount("Code"), 2);
        // The onset at 0 is now 3600.5 s old and is dropped. The episode has run on since 1200, so
        // no new onset replaces it.
        trend.record(snap(3600.5, {}, {holder("Code")}), Thresholds{});
        QCOMPARE(trend.runaways.value("Code"), QList<QDateTime>{at(1200)});
        QCOMPARE(trend.runawayCount("Code"), 1);
        // The last onset also passes one hour, and the name's entry goes with it rather than
        // staying as an empty list.
        trend.record(snap(4800.5), Thresholds{});
        QVERIFY(!trend.runaways.contains("Code"));
        QCOMPARE(trend.runawayCount("Code"), 1);
    }

    void onsetExactlyAnHourOldStays()
    {
        Trend trend;
        trend.record(snap(0, {}, {holder("Code")}), Thresholds{});
        trend.record(snap(3600), Thresholds{});
        QCOMPARE(trend.runaways.value("Code"), QList<QDateTime>{at(0)});
    }

    // The sample at 60 s changes the original alone. It ends Safari's episode there, so the next
    // would be the second; in the copy the first is still running and the count stays 1.
    void aCopyIsItsOwn()
    {
        Trend trend;
        trend.record(snap(0, {group("Safari", GB)}, {holder("Safari")}, {busy(1, 90)}), Thresholds{});
        const Trend copy = trend;
        trend.record(snap(60), Thresholds{});
        QVERIFY(copy != trend);
        QCOMPARE(copy.held.size(), 1);
        QCOMPARE(copy.busySince.size(), 1);
        QCOMPARE(copy.runawayCount("Safari"), 1);
        QCOMPARE(trend.runawayCount("Safari"), 2);
    }
};

MIREV_TEST_MAIN(TestTrend)
#include "tst_trend.moc"
