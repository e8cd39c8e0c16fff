// Tests of the alert policy: causes, settle times, cooldowns and urgent holders.
#include "Core/Diagnosis/AlertPolicy.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <functional>

using Fixtures::now;

namespace {

using Severity = Finding::Severity;

// Times are offsets from one fixed moment, so no test depends on the clock.
QDateTime at(qint64 seconds)
{
    return now.addSecs(seconds);
}

// Only the id and severity vary between these tests; the other fields are filler.
Finding finding(const QString& id, Severity severity)
{
    return Finding{id, severity, "", "", Remedy::scanDisk(), 0, {}, {}, {}};
}

// What the policy is fed at one sample. A breach is a flag of its own because it comes from no
// finding; the policy tracks it under the cause "breach".
struct Sample {
    QList<Finding> findings;
    bool breaching = false;
};

// Plays samples every 5 s from 0 to end through the policy as the monitor does, with its own
// 600 s gap between notifications (closed until gapOpensAt). Returns the due set of every sample
// at which a notification went out.
QList<std::pair<qint64, QSet<QString>>> play(AlertPolicy& policy, qint64 end, const std::function<Sample(qint64)>& at_,
                                             qint64 gapOpensAt = 0)
{
    QList<std::pair<qint64, QSet<QString>>> posted;
    std::optional<qint64> lastPosted;
    for (qint64 t = 0; t <= end; t += 5) {
        const Sample s = at_(t);
        const AlertPolicy::Causes causes = AlertPolicy::causes(s.findings);
        // Asked at every sample, even when the gap will block the notification, because this call
        // is also what notes when a cause appeared or went away.
        const QSet<QString> due = policy.due(causes.critical, causes.urgent, s.breaching, at(t));
        if (due.isEmpty())
            continue;
        // The gap must be exceeded, not just reached: after a notification at 60 s, 660 s is still
        // blocked and 665 s is the first sample let through.
        if (t < gapOpensAt || (lastPosted && t - *lastPosted <= 600))
            continue;
        lastPosted = t;
        // Recorded only when a notification goes out, so a cause held back by the gap starts no
        // cooldown and stays due.
        policy.record(due, at(t));
        posted.append({t, due});
    }
    return posted;
}

// Keeps just the moments, for tests where the causes are not in question.
QList<qint64> times(const QList<std::pair<qint64, QSet<QString>>>& posted)
{
    QList<qint64> list;
    for (const auto& [t, due] : posted)
        list.append(t);
    return list;
}

} // namespace

class TestAlertPolicy : public QObject {
    Q_OBJECT
private slots:
    // The other tests' expected times rest on these values, in seconds: 600 to settle and a day's
    // cooldown for an ordinary cause, 60 and 1800 for an urgent one.
    void defaults()
    {
        const AlertPolicy p;
        QCOMPARE(p.settle, 600.0);
        QCOMPARE(p.urgentSettle, 60.0);
        QCOMPARE(p.urgentCooldown, 1800.0);
        QCOMPARE(p.cooldown, 86400.0);
        QVERIFY(p.firstSeen.isEmpty() && p.lastAlerted.isEmpty());
    }

    void causes_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QSet<QString>>("critical");
        QTest::addColumn<QSet<QString>>("urgent");

        QTest::newRow("none") << QList<Finding>{} << QSet<QString>{} << QSet<QString>{};
        QTest::newRow("warn and info only")
            << QList<Finding>{finding("orphan:1", Severity::warn), finding("indexing", Severity::info)} << QSet<QString>{}
            << QSet<QString>{};
        QTest::newRow("thrash alone") << QList<Finding>{finding("thrash", Severity::critical)} << QSet<QString>{"thrash"}
                                      << QSet<QString>{};
        // A critical holder takes thrash out of the critical set, but leaves an unrelated cause
        // such as disk in place.
        QTest::newRow("urgent holder drops thrash")
            << QList<Finding>{finding("thrash", Severity::critical), finding("holder:Safari", Severity::critical),
                              finding("disk", Severity::critical)}
            << QSet<QString>{"holder:Safari", "disk"} << QSet<QString>{"holder:Safari"};
        // A holder that is merely a warning is in neither set, so it does not displace thrash.
        QTest::newRow("warn holder keeps thrash")
            << QList<Finding>{finding("thrash", Severity::critical), finding("holder:Safari", Severity::warn)}
            << QSet<QString>{"thrash"} << QSet<QString>{};
    }

    void causes()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QSet<QString>, critical);
        QFETCH(QSet<QString>, urgent);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(AlertPolicy::causes(findings), (AlertPolicy::Causes{critical, urgent}));
    }

    void ordinaryCause()
    {
        AlertPolicy policy;
        const auto thrash = [](qint64) { return Sample{{finding("thrash", Severity::critical)}, false}; };
        // The first call only starts the settling time. At 595 s it is 5 s short; at exactly 600 s
        // the cause is due.
        QCOMPARE(policy.due({"thrash"}, {}, false, at(0)), QSet<QString>{});
        QCOMPARE(policy.due({"thrash"}, {}, false, at(595)), QSet<QString>{});
        QCOMPARE(policy.due({"thrash"}, {}, false, at(600)), QSet<QString>{"thrash"});

        AlertPolicy played;
        // The second alert comes a full cooldown after the first: 600 + 86400 = 87000. A third
        // would fall far beyond the end at 90000.
        QCOMPARE(times(play(played, 90000, thrash)), (QList<qint64>{600, 87000}));
    }

    void urgentHolder()
    {
        AlertPolicy policy;
        const auto holder = [](qint64) { return Sample{{finding("holder:Code", Severity::critical)}, false}; };
        // Due after a minute, then every 1800 s after each alert while it stays.
        QCOMPARE(times(play(policy, 6000, holder)), (QList<qint64>{60, 1860, 3660, 5460}));
    }

    void holderEndsThenThrashSettles()
    {
        AlertPolicy policy;
        // Thrash is present throughout but masked while the holder is critical, through the sample
        // at 895 s. It is first seen at 900 s and so due at 900 + 600 = 1500 s. The holder's next
        // alert would have been at 1860 s, but by then it is only a warning.
        const auto both = [](qint64 t) {
            return Sample{{finding("thrash", Severity::critical),
                           finding("holder:Code", t < 900 ? Severity::critical : Severity::warn)},
                          false};
        };
        const auto posted = play(policy, 2000, both);
        QCOMPARE(posted.first(), (std::pair<qint64, QSet<QString>>{60, {"holder:Code"}}));
        QCOMPARE(posted.last(), (std::pair<qint64, QSet<QString>>{1500, {"thrash"}}));
        QCOMPARE(posted.size(), 2);
    }

    void thrashIsForgottenWhileAHolderIsUrgent()
    {
        AlertPolicy policy;
        policy.due({"thrash"}, {}, false, at(0));
        const auto c = AlertPolicy::causes({finding("thrash", Severity::critical), finding("holder:Code", Severity::critical)});
        // Thrash is missing from this critical set, so its start at 0 s is dropped and it would
        // have to settle afresh. The holder begins its own settling at 5 s.
        policy.due(c.critical, c.urgent, false, at(5));
        QVERIFY(!policy.firstSeen.contains("thrash"));
        QCOMPARE(policy.firstSeen.value("holder:Code"), at(5));
    }

    void aBreakRestartsSettling()
    {
        AlertPolicy policy;
        // Samples from 305 to 395 s lack the finding. Settling starts over at 400 s, which makes
        // the alert due at 1000 s instead of 600 s.
        const auto broken = [](qint64 t) {
            const bool present = t <= 300 || t >= 400;
            return Sample{present ? QList<Finding>{finding("disk", Severity::critical)} : QList<Finding>{}, false};
        };
        QCOMPARE(times(play(policy, 1100, broken)), QList<qint64>{1000});
    }

    void cooldownOutlastsAbsence()
    {
        AlertPolicy policy;
        // The absence clears the settling time but not the last alert, so a cause that comes and
        // goes cannot alert more often than its cooldown allows: 600 + 86400 = 87000.
        const auto comesBack = [](qint64 t) {
            const bool present = t < 700 || t >= 4000;
            return Sample{present ? QList<Finding>{finding("disk", Severity::critical)} : QList<Finding>{}, false};
        };
        QCOMPARE(times(play(policy, 88000, comesBack)), (QList<qint64>{600, 87000}));
        // Settled again from 4000 s, so due no earlier than 4600 s, but still cooling down then.
        AlertPolicy direct;
        // Recorded without an earlier due(), to set up a past alert directly and check the policy
        // without play()'s gap.
        direct.record({"disk"}, at(600));
        direct.due({"disk"}, {}, false, at(4000));
        QCOMPARE(direct.due({"disk"}, {}, false, at(4600)), QSet<QString>{});
        QCOMPARE(direct.due({"disk"}, {}, false, at(87000)), QSet<QString>{"disk"});
    }

    void breach()
    {
        AlertPolicy policy;
        const auto breaching = [](qint64) {
            return Sample{{finding("holder:Code", Severity::critical)}, true};
        };
        // The holder's alert at 60 s closes the gap through 660 s. At 665 s the holder is still
        // cooling down, until 1860 s, so the breach goes out alone.
        const auto posted = play(policy, 90000, breaching);
        QCOMPARE(posted.at(0), (std::pair<qint64, QSet<QString>>{60, {"holder:Code"}}));
        // The breach settles in 600 s, though the monitor's gap holds it back to 665 s.
        QCOMPARE(posted.at(1), (std::pair<qint64, QSet<QString>>{665, {"breach"}}));
        // Holder alerts keep coming between the breach's, so those are picked out by cause.
        QList<qint64> breachTimes;
        for (const auto& [t, due] : posted)
            if (due.contains("breach"))
                breachTimes.append(t);
        // The second is 665 + 86400 = 87065. The holder's alert before it falls at 60 + 48 × 1800
        // = 86460, which is 605 s earlier and so just clear of the gap.
        QCOMPARE(breachTimes, (QList<qint64>{665, 87065}));
    }

    void twoCausesShareOneAlert()
    {
        AlertPolicy policy;
        const auto two = [](qint64) {
            return Sample{{finding("disk", Severity::critical), finding("thrash", Severity::critical)}, false};
        };
        // Both causes settle at the same sample, so the due set holds the two and a single
        // notification covers them.
        const auto posted = play(policy, 700, two);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().second, (QSet<QString>{"disk", "thrash"}));
        // Each cause gets its own entry, so each cools down separately from here on.
        QCOMPARE(policy.lastAlerted, (QHash<QString, QDateTime>{{"disk", at(600)}, {"thrash", at(600)}}));
    }

    void monitorGapHoldsCausesDue()
    {
        AlertPolicy policy;
        const auto disk = [](qint64) { return Sample{{finding("disk", Severity::critical)}, false}; };
        // The cause has settled by 600 s, but the gap opens only at 800 s, and the alert goes out
        // at that very sample.
        const auto posted = play(policy, 1000, disk, 800);
        QCOMPARE(times(posted), QList<qint64>{800});
        // Before the gap opened the cause was due every sample and nothing was recorded.
        AlertPolicy direct;
        direct.due({"disk"}, {}, false, at(0));
        QCOMPARE(direct.due({"disk"}, {}, false, at(600)), QSet<QString>{"disk"});
        // Asking does not use up an alert: without record() the cause is due again at the next
        // sample.
        QCOMPARE(direct.due({"disk"}, {}, false, at(605)), QSet<QString>{"disk"});
        QVERIFY(direct.lastAlerted.isEmpty());
    }

    void warnOnly()
    {
        AlertPolicy policy;
        const auto c = AlertPolicy::causes({finding("holder:Code", Severity::warn), finding("orphan:3", Severity::warn)});
        QVERIFY(c.critical.isEmpty());
        QCOMPARE(policy.due(c.critical, c.urgent, false, at(0)), QSet<QString>{});
        // The breach is first seen here, at 5 s, so it is tracked but not yet due.
        QCOMPARE(policy.due(c.critical, c.urgent, true, at(5)), QSet<QString>{});
        // Warnings are not tracked at all; the breach is the only key.
        QCOMPARE(policy.firstSeen.keys(), QStringList{"breach"});
        QCOMPARE(policy.due(c.critical, c.urgent, false, at(10)), QSet<QString>{});
        // One sample without the breach is enough to forget it.
        QVERIFY(policy.firstSeen.isEmpty());
    }

    void exactBoundaries()
    {
        AlertPolicy policy;
        // An urgent cause is passed in both sets, as causes() gives it.
        policy.due({"holder:A"}, {"holder:A"}, false, at(0));
        QCOMPARE(policy.due({"holder:A"}, {"holder:A"}, false, at(59)), QSet<QString>{});
        QCOMPARE(policy.due({"holder:A"}, {"holder:A"}, false, at(60)), QSet<QString>{"holder:A"});
        policy.record({"holder:A"}, at(60));
        // 1859 - 60 = 1799 s, one short of the cooldown; a second later it has passed, so this
        // limit is inclusive too.
        QCOMPARE(policy.due({"holder:A"}, {"holder:A"}, false, at(1859)), QSet<QString>{});
        QCOMPARE(policy.due({"holder:A"}, {"holder:A"}, false, at(1860)), QSet<QString>{"holder:A"});
        // Without a lastAlerted entry a cause is cooled down.
        QCOMPARE(AlertPolicy().lastAlerted.value("x"), QDateTime());
    }
};

// The moc include after it is needed because the Q_OBJECT class is declared in this source file,
// not in a header.
MIREV_TEST_MAIN(TestAlertPolicy)
#include "tst_alertpolicy.moc"
