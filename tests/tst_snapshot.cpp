// Tests of a snapshot's derived amounts.
#include "Core/Monitor/Snapshot.h"
#include "TestSupport.h"

namespace {

// The shift is done in int, giving 1048576, but a product such as 700 * mib is 64-bit because mib
// is uint64_t.
constexpr uint64_t mib = 1 << 20;

// Fields that are not parameters keep their defaults, so a case that needs a neverReason sets it
// on the returned finding.
Finding finding(const QString& id, Remedy remedy, uint64_t gain, std::optional<QString> caution = std::nullopt)
{
    Finding f;
    f.id = id;
    f.remedy = std::move(remedy);
    f.gainBytes = gain;
    f.caution = std::move(caution);
    return f;
}

// A default Snapshot has sampled false, and readout() then gives nothing whatever the gain, so the
// flag has to be set here.
Snapshot sampled(QList<Finding> findings)
{
    Snapshot s;
    s.sampled = true;
    s.findings = std::move(findings);
    return s;
}

// The order is kept, so comparing the result checks the sequence of the findings as well as which
// ones were picked.
QStringList ids(const QList<Finding>& findings)
{
    QStringList list;
    for (const Finding& f : findings)
        list.append(f.id);
    return list;
}

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void empty()
    {
        // Read before the snapshot is built, so that takenAt can be held between two readings.
        // Both bounds are inclusive because all three may fall in the same millisecond.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Snapshot s;
        QVERIFY(!s.sampled);
        QCOMPARE(s.stats.gpuPercent, -1);
        QCOMPARE(s.stats.cpuCount, 0);
        QCOMPARE(s.stats.swapUsedBytes, uint64_t(0));
        QVERIFY(s.breaches.isEmpty() && s.groups.isEmpty() && s.orphans.isEmpty() && s.hogs.isEmpty());
        QVERIFY(s.sessions.isEmpty() && s.processes.isEmpty() && s.findings.isEmpty());
        QVERIFY(s.takenAt >= before && s.takenAt <= QDateTime::currentDateTimeUtc());
        QVERIFY(s.freeable().isEmpty());
        QCOMPARE(s.freeableBytes(), uint64_t(0));
        QCOMPARE(s.reclaimableBytes(), uint64_t(0));
        QCOMPARE(s.readout(), std::nullopt);
    }

    void derivedAmounts_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QStringList>("freeable");
        QTest::addColumn<quint64>("freeableBytes");
        QTest::addColumn<quint64>("reclaimableBytes");
        // Quitting an app counts as reclaimable but not as freeable, so the 700 MiB show up in one
        // sum and not in the other.
        QTest::newRow("only a quit") << QList<Finding>{finding("browser:Foo", Remedy::quitApp("Foo"), 700 * mib)}
                                     << QStringList() << quint64(0) << quint64(700 * mib);
        // The caution on hog:5 keeps its 300 MiB out of the freeable sum, while the reclaimable
        // sum takes both: 300 + 100 = 400 MiB.
        QTest::newRow("caution is not freeable")
            << QList<Finding>{finding("hog:5", Remedy::killTrees({5}), 300 * mib, "busy"), finding("orphan:6", Remedy::killTrees({6}), 100 * mib)}
            << QStringList{"orphan:6"} << quint64(100 * mib) << quint64(400 * mib);
        // The remedy decides what is freeable, not the gain: orphan:7 is listed with 0 bytes, the
        // disk scan and the advice are not.
        QTest::newRow("freeable without gain")
            << QList<Finding>{finding("orphan:7", Remedy::killTrees({7}), 0), finding("disk", Remedy::scanDisk(), 0),
                              finding("thrash", Remedy::advice("x"), 0)}
            << QStringList{"orphan:7"} << quint64(0) << quint64(0);
        // This finding has a neverReason but no caution. It must stay in the list and in both
        // sums, so a caution is what excludes a finding, not a neverReason.
        Finding never = finding("db:9", Remedy::killTrees({9}), 50 * mib);
        never.neverReason = "a database server";
        QTest::newRow("never reason alone is freeable") << QList<Finding>{never} << QStringList{"db:9"} << quint64(50 * mib)
                                                        << quint64(50 * mib);
    }
    void derivedAmounts()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QStringList, freeable);
        QFETCH(quint64, freeableBytes);
        QFETCH(quint64, reclaimableBytes);
        const Snapshot s = sampled(findings);
        QCOMPARE(ids(s.freeable()), freeable);
        QCOMPARE(s.freeableBytes(), freeableBytes);
        QCOMPARE(s.reclaimableBytes(), reclaimableBytes);
    }

    void readout_data()
    {
        QTest::addColumn<bool>("isSampled");
        QTest::addColumn<quint64>("gain");
        QTest::addColumn<QString>("text");   // null: none
        QTest::newRow("999 MiB") << true << quint64(999 * mib) << "999 MB";
        QTest::newRow("850 MiB") << true << quint64(850 * mib) << "850 MB";
        // Units are steps of 1024 although the text says GB: 1536 / 1024 = 1.5.
        QTest::newRow("1536 MiB") << true << quint64(1536 * mib) << "1.5 GB";
        // A gain of 1000 bytes rounds to zero but still gives a text; the next row shows that a
        // gain of exactly 0 gives none.
        QTest::newRow("below one MiB") << true << quint64(1000) << "0 MB";
        QTest::newRow("no gain") << true << quint64(0) << QString();
        QTest::newRow("not sampled") << false << quint64(999 * mib) << QString();
    }
    void readout()
    {
        QFETCH(bool, isSampled);
        QFETCH(quint64, gain);
        QFETCH(QString, text);
        Snapshot s = sampled({finding("holder:Foo", Remedy::quitApp("Foo"), gain)});
        // Overrides the true set by sampled(), so the "not sampled" row differs from the 999 MiB
        // row in this flag alone.
        s.sampled = isSampled;
        QCOMPARE(s.readout(), text.isNull() ? std::nullopt : std::optional<QString>(text));
    }

    void endResultEquality()
    {
        QVERIFY(EndResult::ended({}) != EndResult::refused("x"));
        QVERIFY(EndResult::ended({1, 2}) != EndResult::ended({2, 1}));
        QCOMPARE(EndResult::ended({1, 2}), EndResult::ended({1, 2}));
        // The kind is part of equality: the same text under another kind is a different result.
        QVERIFY(EndResult::refused("x") != EndResult::needsConfirmation("x"));
        QVERIFY(EndResult::refused("x") != EndResult::refused("y"));
        QCOMPARE(EndResult::needsConfirmation("busy"), EndResult::needsConfirmation("busy"));
    }

    void remediesAndFindings()
    {
        QVERIFY(Remedy::killTrees({1, 2}) != Remedy::killTrees({2, 1}));
        QVERIFY(Remedy::quitApp("x") != Remedy::advice("x"));
        QCOMPARE(Remedy::scanDisk(), Remedy::scanDisk());
        Finding f = finding("holder:Code", Remedy::killTrees({3}), 1);
        f.evidence = "extension host · 2.1 GB";
        QVERIFY(f.restartsExtensions());
        // Evidence and remedy stay as they were, so the changed id alone turns
        // restartsExtensions() off.
        f.id = "browser:Code";
        QVERIFY(!f.restartsExtensions());
        QVERIFY(Finding::Severity::info < Finding::Severity::warn && Finding::Severity::warn < Finding::Severity::critical);
        // Pins the number as well as the order, so a severity inserted before critical fails here.
        QCOMPARE(int(Finding::Severity::critical), 2);
    }
};

MIREV_TEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
