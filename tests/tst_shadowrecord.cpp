// Tests of the shadow record rebuilt from the event log.
#include "Core/Autopilot/ShadowRecord.h"
#include "Platform/Base/Iso8601.h"
#include "TestSupport.h"

#include <QJsonDocument>

namespace {

// The log text in loadReadsTheFourKindsFromEveryDayFile spells this same moment as
// 2024-05-01T08:00:00Z, and its since and until are checked against it, so a change here must be
// made there too.
const QDateTime start(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC);

// One parsed log line, as the writer would have put it.
QJsonObject line(const QString& kind, const QDateTime& t, const QString& action, const QString& target,
                 QJsonObject fields = {})
{
    // These five keys go in last and replace any of the same name in `fields`. A test that needs
    // one of them broken or absent has to change the finished line, as
    // unusableLinesChangeNothing_data does.
    fields.insert("t", Iso8601::format(t));
    fields.insert("kind", kind);
    fields.insert("session", "0A1B2C3D");
    fields.insert("action", action);
    fields.insert("target", target);
    return fields;
}

QJsonObject decision(const QDateTime& t, const QString& action, const QString& target, QJsonObject fields = {})
{
    return line("shadowDecision", t, action, target, fields);
}

// `afterMin` is only a field of the line and is not worked out from `t`; the time between a
// decision and its outcome is set by the caller's two times.
QJsonObject outcome(const QDateTime& t, const QString& action, const QString& target, const QString& result,
                    int afterMin = 60)
{
    return line("shadowOutcome", t, action, target, {{"outcome", result}, {"afterMin", afterMin}, {"gainMB", 0}});
}

// The reference points into `record.rules`, so the record must outlive it.
const ShadowRecord::Rule& rule(const ShadowRecord& record, const QString& id)
{
    for (const auto& r : record.rules)
        if (r.id() == id)
            return r;
    // An unknown id ends the whole test program, not just the running test, which is why no return
    // follows.
    qFatal("no rule %s", qPrintable(id));
}

// `resolved` counted outcomes of one rule, `regrets` of them regretted, all within a few hours.
QList<QJsonObject> scored(const QString& action, int resolved, int regrets)
{
    QList<QJsonObject> lines;
    for (int i = 0; i < resolved; ++i) {
        // Each pair has a target of its own because outcomes under one action and target count
        // once per hour; a shared name would merge these, which come a minute apart.
        const QString target = QStringLiteral("App %1").arg(i);
        // The regretted ones come first: with 30 and 1, only App 0 is regretted. Outcome i falls
        // at 60 + i minutes, so 30 pairs end 89 minutes after `start`.
        lines << decision(start.addSecs(i * 60), action, target)
              << outcome(start.addSecs(i * 60 + 3600), action, target, i < regrets ? "regret:focused" : "held");
    }
    return lines;
}

} // namespace

// Lets a Standing be stored in a test table and fetched from it. It has to stand at global scope,
// ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(ShadowRecord::Standing)

class TestShadowRecord : public QObject {
    Q_OBJECT
private slots:
    // A log with no lines must give the same record as a default one: the four rules are there in
    // a fixed order with zero counts, and the regret share is absent rather than a division by
    // zero.
    void emptyLog()
    {
        const ShadowRecord record = ShadowRecord::build({});
        QCOMPARE(record, ShadowRecord());
        QCOMPARE(record.rules.size(), 4);
        const QStringList ids{"demote", "pause", "end", "restart"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(record.rules[i].id(), ids[i]);
            QCOMPARE(record.rules[i], ShadowRecord::Rule{record.rules[i].action});
            QCOMPARE(record.standing(record.rules[i]), ShadowRecord::Standing(ShadowRecord::NeedsData{0}));
            QVERIFY(!record.rules[i].regretPercent());
        }
        QVERIFY(record.entries.isEmpty());
        QVERIFY(!record.since && !record.until);
        QCOMPARE(record.days(), 0.0);
        QVERIFY(record.mostRegretted.isEmpty());
        QCOMPARE(record.decisions(), 0);
        QCOMPARE(record.resolved(), 0);
    }

    // Ids are positions in the given lines, so the tick takes 0, Slack gets 1 and Xcode 2. The
    // tick names a pause of "x" yet makes no entry and adds nothing to the pause rule's count.
    void entryCarriesTheDecisionAndItsOutcome()
    {
        const ShadowRecord record = ShadowRecord::build({
            line("tick", start, "pause", "x"),  // another kind: only widens the span
            decision(start.addSecs(60), "pause", "Slack", {{"reason", "idle 3 h"}, {"gainMB", 812}, {"pids", 4}}),
            decision(start.addSecs(120), "demote", "Xcode"),
            outcome(start.addSecs(3660), "pause", "Slack", "regret:woke", 60),
        });
        QCOMPARE(record.entries.size(), 2);
        const ShadowRecord::Entry& slack = record.entries[0];
        QCOMPARE(slack.id, 1);
        QCOMPARE(slack.at, start.addSecs(60));
        QCOMPARE(slack.action, Decision::Action::pause);
        QCOMPARE(slack.target, QStringLiteral("Slack"));
        QCOMPARE(slack.reason, QStringLiteral("idle 3 h"));
        QCOMPARE(slack.gainMB, 812);
        QCOMPARE(slack.outcome, std::optional<QString>("regret:woke"));
        QCOMPARE(slack.afterMin, std::optional<int64_t>(60));
        const ShadowRecord::Entry& xcode = record.entries[1];
        QCOMPARE(xcode.id, 2);
        QCOMPARE(xcode.reason, QString());
        QCOMPARE(xcode.gainMB, 0);
        // No outcome came for demote and Xcode, so the entry stays open; that is told by absent
        // values, not by an empty text or a zero.
        QVERIFY(!xcode.outcome && !xcode.afterMin);
        QCOMPARE(record.since, std::optional<QDateTime>(start));
        QCOMPARE(record.until, std::optional<QDateTime>(start.addSecs(3660)));
        QCOMPARE(rule(record, "pause").decided, 1);
        QCOMPARE(rule(record, "demote").decided, 1);
        QCOMPARE(record.decisions(), 2);
        QCOMPARE(record.resolved(), 1);
        // One resolved and one regretted gives 100; the open Xcode decision has no part in it.
        QCOMPARE(rule(record, "pause").regretPercent(), std::optional<double>(100.0));
    }

    void outcomesOfOneKeyCountOncePerHour_data()
    {
        QTest::addColumn<int>("apartMinutes");
        QTest::addColumn<int>("resolved");
        QTest::newRow("59 minutes apart: one") << 59 << 1;
        QTest::newRow("60 minutes apart: two") << 60 << 2;
    }
    void outcomesOfOneKeyCountOncePerHour()
    {
        QFETCH(int, apartMinutes);
        QFETCH(int, resolved);
        // The first outcome is at minute 60, so the second falls at minute 119 or 120. The hour is
        // measured between outcomes, not decisions, and exactly 60 minutes is already enough to
        // count again.
        const QDateTime second = start.addSecs(3600 + apartMinutes * 60);
        const ShadowRecord record = ShadowRecord::build({
            decision(start, "pause", "Slack"),
            outcome(start.addSecs(3600), "pause", "Slack", "held"),
            decision(second.addSecs(-60), "pause", "Slack"),
            outcome(second, "pause", "Slack", "regret:focused"),
        });
        QCOMPARE(rule(record, "pause").resolved, resolved);
        // The first outcome held, so a regret can come only from the second: 0 when it is not
        // counted, 1 when it is.
        QCOMPARE(rule(record, "pause").regrets, resolved - 1);
        // Counted or not, each outcome closes the entry open under its key.
        QCOMPARE(record.entries[0].outcome, std::optional<QString>("held"));
        QCOMPARE(record.entries[1].outcome, std::optional<QString>("regret:focused"));
    }

    // The second line lies two hours before the first. Taken as a plain distance, 120 minutes
    // would count; the difference is signed, so going back in time never reaches the hour. Neither
    // outcome has a decision, and the first counts all the same.
    void anOutcomeBeforeTheLastCountedOneIsNotCounted()
    {
        const ShadowRecord record = ShadowRecord::build({
            outcome(start.addSecs(7200), "end", "agent leftovers", "held"),
            outcome(start, "end", "agent leftovers", "held"),
        });
        QCOMPARE(rule(record, "end").resolved, 1);
    }

    void whatCountsAsRegret_data()
    {
        QTest::addColumn<QJsonValue>("outcome");
        QTest::addColumn<int>("regrets");
        QTest::newRow("regret:woke") << QJsonValue("regret:woke") << 1;
        QTest::newRow("regret:regrew") << QJsonValue("regret:regrew") << 1;
        QTest::newRow("held") << QJsonValue("held") << 0;
        QTest::newRow("empty") << QJsonValue("") << 0;
        // Undefined stands for a line without the key; the test then leaves the field out.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("not text") << QJsonValue(7) << 0;
    }
    void whatCountsAsRegret()
    {
        QFETCH(QJsonValue, outcome);
        QFETCH(int, regrets);
        QJsonObject scoredLine = line("shadowOutcome", start, "restart", "Code");
        if (!outcome.isUndefined())
            scoredLine.insert("outcome", outcome);
        const ShadowRecord record = ShadowRecord::build({decision(start.addSecs(-3600), "restart", "Code"), scoredLine});
        // Even a missing or non-text outcome resolves the decision; it just isn't a regret.
        QCOMPARE(rule(record, "restart").resolved, 1);
        QCOMPARE(rule(record, "restart").regrets, regrets);
        QCOMPARE(record.mostRegretted.size(), regrets);
        // What is not text is kept as an empty outcome, not as none, so the entry counts as
        // closed.
        QCOMPARE(record.entries[0].outcome, std::optional<QString>(outcome.isString() ? outcome.toString() : ""));
    }

    // A dismissal puts its target on the most regretted list but leaves the rule's regrets and
    // resolved at 0, so it can't spoil the rule's regret share. An accepted suggestion is counted
    // on the rule and leaves its target, Slack, off the list.
    void dismissedWeighsOnTheTargetOnly()
    {
        const ShadowRecord record = ShadowRecord::build({
            line("suggestionShown", start, "demote", "Chrome"),
            line("suggestionDismissed", start.addSecs(10), "demote", "Chrome", {{"gainMB", 400}}),
            line("suggestionAccepted", start.addSecs(20), "demote", "Slack", {{"pids", 3}}),
        });
        const auto& demote = rule(record, "demote");
        QCOMPARE(demote.dismissed, 1);
        QCOMPARE(demote.accepted, 1);
        QCOMPARE(demote.regrets, 0);
        QCOMPARE(demote.resolved, 0);
        QVERIFY(!demote.regretPercent());
        QCOMPARE(record.mostRegretted, (QList<ShadowRecord::TargetCount>{{"Chrome", 1}}));
    }

    // The order is by count, highest first, then by name, and the list stops at five: Fig, with
    // one regret, falls off. The input is in neither order, so a list left unsorted would fail.
    void mostRegrettedOrder()
    {
        QList<QJsonObject> lines;
        const QList<QPair<QString, int>> counts{{"Fig", 1}, {"Delta", 2}, {"Bravo", 3}, {"Echo", 2},
                                                {"Alpha", 3}, {"Charlie", 2}};
        QDateTime t = start;
        for (const auto& [target, count] : counts)
            for (int i = 0; i < count; ++i) {
                // An hour's step for every outcome keeps those of one target at least 60 minutes
                // apart, so that each of them counts.
                t = t.addSecs(3600);
                lines << outcome(t, "pause", target, "regret:focused");
            }
        const ShadowRecord record = ShadowRecord::build(lines);
        QCOMPARE(record.mostRegretted, (QList<ShadowRecord::TargetCount>{
                                           {"Alpha", 3}, {"Bravo", 3}, {"Charlie", 2}, {"Delta", 2}, {"Echo", 2}}));
    }

    // The checks have an order: fewer than 30 resolved needs data whatever the regrets (9 of 29 is
    // 31%), then too many regrets, and only then the span. One regret in 30 (3.3%) passes, two
    // (6.7%) do not, even when the span is still short.
    void standing_data()
    {
        QTest::addColumn<int>("resolved");
        QTest::addColumn<int>("regrets");
        QTest::addColumn<double>("spanDays");
        QTest::addColumn<ShadowRecord::Standing>("standing");
        using S = ShadowRecord::Standing;
        // The days still to wait are rounded up: 7 - 6.2 leaves 0.8, shown as 1. At exactly 7.0
        // nothing is left and the rule is ready.
        QTest::newRow("30, 1 regret, 6.2 days: ready in 1 day") << 30 << 1 << 6.2 << S(ShadowRecord::ReadyIn{1});
        QTest::newRow("30, 1 regret, 7.0 days: ready") << 30 << 1 << 7.0 << S(ShadowRecord::Ready{});
        QTest::newRow("30, 1 regret, 1 day: ready in 6") << 30 << 1 << 1.0 << S(ShadowRecord::ReadyIn{6});
        QTest::newRow("30, 2 regrets, 7 days: too often wrong")
            << 30 << 2 << 7.0 << S(ShadowRecord::TooOftenWrong{2 * 100.0 / 30});
        QTest::newRow("30, 2 regrets, 1 day: too often wrong")
            << 30 << 2 << 1.0 << S(ShadowRecord::TooOftenWrong{2 * 100.0 / 30});
        QTest::newRow("29 resolved, 0 regrets, 8 days: needs data") << 29 << 0 << 8.0 << S(ShadowRecord::NeedsData{29});
        QTest::newRow("29 resolved, 9 regrets: needs data") << 29 << 9 << 8.0 << S(ShadowRecord::NeedsData{29});
    }
    void standing()
    {
        QFETCH(int, resolved);
        QFETCH(int, regrets);
        QFETCH(double, spanDays);
        QFETCH(ShadowRecord::Standing, standing);
        QList<QJsonObject> lines = scored("pause", resolved, regrets);
        // A line of another rule stretches the record's span.
        lines << line("suggestionShown", start.addMSecs(qint64(spanDays * 86400 * 1000)), "demote", "Mail");
        // The pause lines end after 89 minutes, so the Mail line, at least a day out, alone sets
        // the end of the span.
        const ShadowRecord record = ShadowRecord::build(lines);
        QCOMPARE(record.days(), spanDays);
        QCOMPARE(record.standing(rule(record, "pause")), standing);
        // A suggestion merely shown resolves nothing, so this rule still stands at 0.
        QCOMPARE(record.standing(rule(record, "demote")), ShadowRecord::Standing(ShadowRecord::NeedsData{0}));
    }

    // The demote lines cover only 89 minutes; the dismissal of another rule's suggestion 8 days
    // earlier brings the span past the 7 days that demote needs to be ready.
    void spanCountsLinesOfEveryRuleAndKind()
    {
        QList<QJsonObject> lines = scored("demote", 30, 1);
        lines.prepend(line("suggestionDismissed", start.addDays(-8), "restart", "Code"));
        const ShadowRecord record = ShadowRecord::build(lines);
        QVERIFY(record.days() > 7);
        QCOMPARE(record.standing(rule(record, "demote")), ShadowRecord::Standing(ShadowRecord::Ready{}));
    }

    // Only the latest decision under a key is open. The outcome at 3660 s closes the second entry,
    // and the first never gets one. The outcome at 9000 s finds nothing open but comes 89 minutes
    // after the last counted one, so it still raises resolved to 2.
    void aSecondDecisionTakesTheKeyOver()
    {
        const ShadowRecord record = ShadowRecord::build({
            decision(start, "demote", "Chrome"),
            decision(start.addSecs(60), "demote", "Chrome"),
            outcome(start.addSecs(3660), "demote", "Chrome", "held"),
            outcome(start.addSecs(9000), "demote", "Chrome", "held"),
        });
        QCOMPARE(record.entries.size(), 2);
        QVERIFY(!record.entries[0].outcome);
        QCOMPARE(record.entries[1].outcome, std::optional<QString>("held"));
        QCOMPARE(rule(record, "demote").resolved, 2);
    }

    // Every bad line that has a time is dated before the good ones, which begin at 600 s. If one
    // were used even just for the span, `since` would move and the comparison would fail.
    void unusableLinesChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QJsonObject noTarget = decision(start, "pause", "x");
        noTarget.remove("target");
        QJsonObject numericTarget = decision(start, "pause", "x");
        numericTarget.insert("target", 5);
        QJsonObject noTime = decision(start, "pause", "x");
        noTime.remove("t");
        // Half a second makes the time unusable, though ISO 8601 allows fractions; the line is
        // dropped, not rounded.
        QJsonObject fractionalTime = decision(start, "pause", "x");
        fractionalTime.insert("t", "2024-05-01T08:00:00.5Z");
        QJsonObject noAction = decision(start, "pause", "x");
        noAction.remove("action");
        QTest::newRow("unknown action") << decision(start.addDays(-30), "quit", "Mail");
        QTest::newRow("action in another case") << decision(start.addDays(-30), "Pause", "Mail");
        QTest::newRow("no action") << noAction;
        QTest::newRow("no target") << noTarget;
        QTest::newRow("target not text") << numericTarget;
        QTest::newRow("no time") << noTime;
        QTest::newRow("time with a fraction") << fractionalTime;
    }
    void unusableLinesChangeNothing()
    {
        QFETCH(QJsonObject, bad);
        const QList<QJsonObject> good{decision(start.addSecs(600), "pause", "Slack"),
                                      outcome(start.addSecs(4200), "pause", "Slack", "held")};
        ShadowRecord withBad = ShadowRecord::build(QList<QJsonObject>{bad} + good);
        const ShadowRecord without = ShadowRecord::build(good);
        // Entry ids are positions in the given lines; everything else must match.
        QCOMPARE(withBad.entries[0].id, 1);
        // The bad line took position 0 and pushed the decision to 1. Setting the id back lets the
        // two records be compared whole.
        withBad.entries[0].id = 0;
        QCOMPARE(withBad, without);
    }

    void loadReadsTheFourKindsFromEveryDayFile()
    {
        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        // The later day is written first, and its outcome belongs to a decision in the other file.
        // It closes that entry only if load reads the files by day, not in the order they were
        // made.
        write("2024-05-02.jsonl",
              R"({"t":"2024-05-02T09:00:00Z","kind":"shadowOutcome","session":"AB12CD34","action":"pause","target":"Slack","outcome":"regret:focused","afterMin":60,"gainMB":0})"
              "\n"
              R"({"t":"2024-05-02T09:30:00Z","kind":"suggestionShown","session":"AB12CD34","action":"pause","target":"Slack","gainMB":700,"reason":"idle"})"
              "\n"
              R"({"t":"2024-05-02T10:00:00Z","kind":"suggestionAccepted","session":"AB12CD34","action":"pause","target":"Slack","pids":3,"gainMB":700})"
              "\n");
        // The tick is five seconds before `start`, and the last line breaks off without its
        // closing brace, as after an interrupted write.
        write("2024-05-01.jsonl",
              R"({"t":"2024-05-01T07:59:55Z","kind":"tick","session":"AB12CD34","swapGB":0.5,"load":1.2,"procs":300,"breaches":[],"top":[["Slack",700]]})"
              "\n"
              R"({"t":"2024-05-01T08:00:00Z","kind":"shadowDecision","session":"AB12CD34","action":"pause","target":"Slack","pids":3,"gainMB":700,"reason":"idle 2 h"})"
              "\n"
              R"({"t":"2024-05-01T08:10:00Z","kind":"suggestionDismissed","session":"AB12CD34","action":"demote","target":"Chrome","gainMB":1)");
        // A sound decision line in a file that is not a day file; were it read, the end rule would
        // show one decided.
        write("notes.txt", R"({"t":"2024-05-01T08:00:00Z","kind":"shadowDecision","action":"end","target":"x"})");

        const ShadowRecord record = ShadowRecord::load(dir.path());
        QCOMPARE(record.entries.size(), 1);
        // Position 0, though the tick stands before it in the file: load drops other kinds before
        // the lines are numbered. For the same reason `since` is `start` and not 07:59:55, whereas
        // build, given a tick directly, lets it widen the span.
        QCOMPARE(record.entries[0].id, 0);
        QCOMPARE(record.entries[0].reason, QStringLiteral("idle 2 h"));
        QCOMPARE(record.entries[0].outcome, std::optional<QString>("regret:focused"));
        QCOMPARE(rule(record, "pause").decided, 1);
        QCOMPARE(rule(record, "pause").resolved, 1);
        QCOMPARE(rule(record, "pause").regrets, 1);
        QCOMPARE(rule(record, "pause").accepted, 1);
        QCOMPARE(rule(record, "demote").dismissed, 0);  // its line is torn
        QCOMPARE(rule(record, "end").decided, 0);
        QCOMPARE(record.since, std::optional<QDateTime>(start));
        // 26 hours after `start` is 10:00 on the second day, the time of the accepted suggestion.
        QCOMPARE(record.until, std::optional<QDateTime>(start.addSecs(26 * 3600)));
        QCOMPARE(record.mostRegretted, (QList<ShadowRecord::TargetCount>{{"Slack", 1}}));

        // A folder that does not exist reads as an empty log, not as an error.
        QCOMPARE(ShadowRecord::load(dir.filePath("missing")), ShadowRecord());
    }

    // Unlike a line with an unknown action, which is ignored altogether, this one has a good time,
    // action and target, so it still moves `since` back two days. Without a kind it is not taken
    // for a decision: one entry, one decided.
    void aLineWithoutKindOnlyWidensTheSpan()
    {
        QJsonObject noKind = decision(start.addDays(-2), "pause", "Slack");
        noKind.remove("kind");
        const ShadowRecord record = ShadowRecord::build({noKind, decision(start, "pause", "Slack")});
        QCOMPARE(record.since, std::optional<QDateTime>(start.addDays(-2)));
        QCOMPARE(record.entries.size(), 1);
        QCOMPARE(rule(record, "pause").decided, 1);
    }
};

MIREV_TEST_MAIN(TestShadowRecord)
#include "tst_shadowrecord.moc"
