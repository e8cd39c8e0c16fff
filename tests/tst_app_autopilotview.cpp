// Tests for the Autopilot page: its figures over fixture records, the rows' switches, and what opening
// the page and flipping a switch store and log.
#include "App/Autopilot/AutopilotView.h"
#include "App/Autopilot/LiveLeftoversRule.h"
#include "App/Autopilot/RuleTrack.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ProgressView.h"
#include "App/Design/Switch.h"
#include "App/Design/VerdictMark.h"
#include "App/Navigation/Nav.h"
#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "FontSizes.h"
#include "Platform/Files/UserDefaults.h"
#include "TabWalk.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStackedLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

namespace {

using Action = Decision::Action;
using Standing = ShadowRecord::Standing;

// A record with the given counts (action, resolved, regrets) and its lines spread over `days`.
ShadowRecord record(const QList<std::tuple<Action, int, int>>& counts, double days = 8)
{
    // The default record already holds its rules; the loop only fills in counts for those it
    // finds. An action left out of `counts` stays at zero, so `record({})` means "known rules,
    // nothing scored".
    ShadowRecord r;
    for (auto& [action, resolved, regrets] : counts)
        for (ShadowRecord::Rule& rule : r.rules)
            if (rule.action == action) {
                // Decided equals resolved, so a fixture has no decisions still waiting for their
                // outcome.
                rule.decided = resolved;
                rule.resolved = resolved;
                rule.regrets = regrets;
            }
    const QDateTime since(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    r.since = since;
    // `days` may be a fraction: 6.2 becomes 535,680,000 ms. The default of 8 lies past the seven
    // days the rows below expect before a rule is ready, so a test about counts isn't held back by
    // time.
    r.until = since.addMSecs(qint64(days * 86'400'000));
    return r;
}

// Works on its own copy and drops the rule's entry altogether. That is a different input from
// `record({})`, where the entry is there with zero counts, and a row has to cope with both.
ShadowRecord without(ShadowRecord r, Action action)
{
    r.rules.removeIf([action](const ShadowRecord::Rule& rule) { return rule.action == action; });
    return r;
}

// One call of the page's log callback, kept so that a test can count the calls and compare their
// contents.
struct Line {
    QString kind;
    QJsonObject fields;
};

// Writes one day file of shadow lines: `count` pause decisions each scored an hour later, `regrets`
// of them regretted, from 8 days before `until`.
void writeShadowLog(const QString& dir, int count, int regrets)
{
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/2026-12-10.jsonl"));
    // QVERIFY returns from this helper only, which is why it has to be a void function. The
    // calling test carries on, though the failure is still recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QDateTime start(QDate(2026, 12, 2), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        // Spreads the decisions evenly over eight days. With 30 they are 23,040 s (6.4 hours)
        // apart and the last comes about 7.7 days after the first; with 10 it comes 7.2 days
        // after. Both spans pass seven days, so time never keeps the rule from being ready. A
        // count of 0 skips the loop and so the division.
        const QDateTime at = start.addSecs(qint64(i) * 8 * 86'400 / count);
        // Each decision gets a target of its own, so an outcome line names exactly one decision.
        const QString target = QStringLiteral("App %1").arg(i);
        auto write = [&](const QJsonObject& line) {
            // Compact JSON has no line breaks inside an object, which keeps to one object per
            // line.
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        };
        write({ { "t", at.toString(Qt::ISODate) }, { "kind", "shadowDecision" }, { "action", "pause" },
                { "target", target }, { "reason", "idle" }, { "gainMB", 300 } });
        // The first `regrets` decisions get the regretted outcome and the rest are held, so 30 and
        // 1 give 1 / 30 = 3.33 % wrong.
        write({ { "t", at.addSecs(3600).toString(Qt::ISODate) }, { "kind", "shadowOutcome" }, { "action", "pause" },
                { "target", target }, { "outcome", i < regrets ? "regret:focused" : "held" }, { "afterMin", 60 } });
    }
}

// A page over a log folder, its approvals as stored, and the lines it logged.
struct Rig {
    // Shows the page at once but doesn't wait for its record. Tests of the reading state look
    // right after this; the others call `read()` first.
    explicit Rig(const QString& logDir)
    {
        // The callback keeps a pointer to this Rig, so a Rig has to stay where it was made for as
        // long as its view lives.
        view = std::make_unique<AutopilotView>(nullptr, &nav,
            [this](const QString& kind, const QJsonObject& fields) { lines.append({ kind, fields }); }, logDir);
        view->resize(900, 600);
        view->show();
    }
    // Runs the event loop while it waits, because the record reaches the page through that loop.
    // Gives false after 10 seconds, so callers wrap it in QVERIFY.
    bool read() { return QTest::qWaitFor([this] { return view->record().has_value(); }, 10'000); }

    // `nav` and `lines` are declared before `view` on purpose: members are destroyed in reverse
    // order, so the page goes first and never outlives what it points to.
    Nav nav;
    QList<Line> lines;
    std::unique_ptr<AutopilotView> view;
};

} // namespace

// Lets a ShadowRecord travel in a test data column. The macro specialises a template of Qt's, so
// it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(ShadowRecord)

class TestAutopilotView : public QObject {
    Q_OBJECT
private slots:
    // A rule row's title, figure and mark hold their texts at any font size, the design's widths as the least.
    void rowWidthsFollowTheFont_data() { FontSizes::table(); }
    void rowWidthsFollowTheFont()
    {
        QFETCH(qreal, points);
        const QFont font = FontSizes::font(points);
        QFont verdict = font;
        verdict.setPointSizeF(points * 13 / 15);
        // A mix of figures to fit: pause is 10 of 40, or 25 %, demote is 0 of 40, restart has too
        // few for a figure and end has none at all.
        const QList<AutopilotFigures::Row> rows = AutopilotFigures::rows(
            record({ { Action::pause, 40, 10 }, { Action::demote, 40, 0 }, { Action::restart, 3, 0 } }, 3), {});
        const AutopilotView::RowWidths w = AutopilotView::rowWidths(rows, font, font, verdict);
        // A default RowWidths carries the design's widths, the floor that measuring may raise but
        // not go below.
        const AutopilotView::RowWidths design;
        QVERIFY(w.title >= design.title && w.figure >= design.figure && w.word >= design.word);
        const QFontMetrics metrics(font);
        // No row here shows "100%", but a later record could, so the column has to have room for
        // it already.
        QVERIFY(w.figure >= metrics.horizontalAdvance(QStringLiteral("100%")));
        for (const AutopilotFigures::Row& r : rows) {
            QVERIFY2(w.title >= metrics.horizontalAdvance(r.title), qPrintable(r.title));
            QVERIFY2(w.figure >= metrics.horizontalAdvance(r.percentText), qPrintable(r.percentText));
            QVERIFY2(w.word >= VerdictMark::widthFor(r.word, verdict), qPrintable(r.word));
        }
    }

    // Qt Test runs this before each test function and each data row. Approvals are stored outside
    // the page, so without it a switch flipped in one test would still be on in the next.
    void init()
    {
        UserDefaults::remove(QStringLiteral("autopilotApproved"));
    }

    // Below 10 a figure keeps one decimal and is cut, not rounded: 4.96 is under the 5 % limit,
    // and "5.0%" beside a rule that is ready would contradict it. From 10 on it is rounded to a
    // whole number, with halves going to the even digit.
    void percent_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("4.96 is cut, never 5.0") << 4.96 << "4.9%";
        QTest::newRow("exactly 5") << 5.0 << "5.0%";
        QTest::newRow("4.2") << 4.2 << "4.2%";
        // 4.9 has no exact binary form. A cut that took it for a hair less would show "4.8%".
        QTest::newRow("4.9 from a division") << 49 * 100.0 / 1000 << "4.9%";
        QTest::newRow("9.99") << 9.99 << "9.9%";
        QTest::newRow("10 and more without decimals") << 10.0 << "10%";
        QTest::newRow("10.6 rounds") << 10.6 << "11%";
        QTest::newRow("12.5: a half goes to the even digit") << 12.5 << "12%";
        QTest::newRow("13.5: a half goes to the even digit") << 13.5 << "14%";
        QTest::newRow("none wrong") << 0.0 << "0.0%";
    }
    void percent()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(AutopilotFigures::percent(value, true), text);
        // Without the sign the digits must be the same; `chopped(1)` takes the "%" off the
        // expected text. The header needs this form, since it shows the unit apart from the value.
        QCOMPARE(AutopilotFigures::percent(value, false), text.chopped(1));
    }

    void header_data()
    {
        QTest::addColumn<ShadowRecord>("record");
        QTest::addColumn<QList<Action>>("approved");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("help");
        const QString learning = "Learning — not acting yet. A rule can turn on once it stays under 5%.";
        QTest::newRow("none") << ShadowRecord() << QList<Action>() << "—" << "" << "learning" << learning;
        // The header pools the rules rather than averaging their rates: 2 + 0 regrets over 40 + 10
        // resolved is 4.0 %.
        QTest::newRow("learning") << record({ { Action::pause, 40, 2 }, { Action::demote, 10, 0 } }) << QList<Action>()
                                  << "4.0" << "%" << "learning" << learning;
        QTest::newRow("one rule on") << record({ { Action::pause, 40, 1 } }) << QList<Action> { Action::pause }
                                     << "2.5" << "%" << "1 rule on"
                                     << "1 rule on — undoable for 10 minutes from the panel. The rest learn and act on nothing.";
        // Demote has no data in this record, yet it counts as on: the number comes from the
        // approvals, not from the record.
        QTest::newRow("two rules on") << record({ { Action::pause, 40, 1 } }) << QList<Action> { Action::pause, Action::demote }
                                      << "2.5" << "%" << "2 rules on"
                                      << "2 rules on — undoable for 10 minutes from the panel. The rest learn and act on nothing.";
        // 30 + 1 regrets over 600 + 25 resolved is 4.96 %, which the header cuts to 4.9 just as a
        // row would.
        QTest::newRow("4.96 over every rule") << record({ { Action::pause, 600, 30 }, { Action::end, 25, 1 } })
                                              << QList<Action>() << "4.9" << "%" << "learning" << learning;
        // Nothing resolved means nothing to divide by, so the value is a dash and the unit goes
        // away with it.
        QTest::newRow("decisions but none scored") << record({ { Action::pause, 0, 0 } }) << QList<Action>()
                                                   << "—" << "" << "learning" << learning;
    }
    void header()
    {
        QFETCH(ShadowRecord, record);
        QFETCH(QList<Action>, approved);
        const auto h = AutopilotFigures::header(record, QSet<Action>(approved.begin(), approved.end()));
        QTEST(h.value, "value");
        QTEST(h.unit, "unit");
        QTEST(h.word, "word");
        QTEST(h.help, "help");
    }

    // The expected tops lie 8 above the largest rate, and never below 25: 30 % gives 38 and 25 %
    // gives 33, while 10 % would give 18 and so stays at 25.
    void trackTop_data()
    {
        QTest::addColumn<ShadowRecord>("record");
        QTest::addColumn<double>("top");
        QTest::newRow("nothing scored") << ShadowRecord() << 25.0;
        QTest::newRow("largest 10") << record({ { Action::pause, 40, 4 } }) << 25.0;
        QTest::newRow("largest 30") << record({ { Action::pause, 40, 12 }, { Action::demote, 40, 1 } }) << 38.0;
        // 5 of 20 needs more data on its own row, yet its 25 % sets the scale.
        QTest::newRow("a rule that needs data counts") << record({ { Action::restart, 20, 5 } }) << 33.0;
    }
    void trackTop()
    {
        QFETCH(ShadowRecord, record);
        QTEST(AutopilotFigures::trackTop(record), "top");
    }

    // The rows follow one rule through its states: too little data, too few days, too often wrong,
    // ready, approved. Two things are kept apart: the word and tone judge the record, while the
    // switch and status sentence also depend on the approval.
    void rows_data()
    {
        QTest::addColumn<ShadowRecord>("record");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QList<Action>>("approved");
        QTest::addColumn<QString>("percentText");
        QTest::addColumn<bool>("over");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("accessible");
        const QList<Action> none;
        // A rule missing from the record must read the same as one without data.
        QTest::newRow("no rule in the record") << without(record({}), Action::demote) << Action::demote << none
            << "–" << false << Tone::advice << "needs data" << false << "needs more data"
            << "Slow busy background work: not enough data, needs data";
        // 5 of 20 is 25 %, but the row shows a dash instead of a rate that rests on so few, and
        // doesn't count it as over the limit.
        QTest::newRow("20 resolved, 5 wrong: needs data") << record({ { Action::pause, 20, 5 } }) << Action::pause << none
            << "–" << false << Tone::advice << "needs data" << false << "needs more data"
            << "Pause idle apps: not enough data, needs data";
        // 31 of 625 is 4.96 %, and seven days exactly are enough.
        QTest::newRow("4.96 over 7 days: ready") << record({ { Action::pause, 625, 31 } }, 7) << Action::pause << none
            << "4.9%" << false << Tone::safe << "ready" << true << "ready to turn on"
            << "Pause idle apps: 4.9% wrong, ready";
        // 3 of 60 is exactly 5 %, which already counts as over: a rule has to stay under the
        // limit, not on it.
        QTest::newRow("exactly 5: too often wrong") << record({ { Action::demote, 60, 3 } }) << Action::demote << none
            << "5.0%" << true << Tone::caution << "too often wrong" << false << "too often wrong"
            << "Slow busy background work: 5.0% wrong, too often wrong";
        QTest::newRow("10.6") << record({ { Action::demote, 500, 53 } }) << Action::demote << none
            << "11%" << true << Tone::caution << "too often wrong" << false << "too often wrong"
            << "Slow busy background work: 11% wrong, too often wrong";
        // 0.8 of a day is left of the seven and is rounded up to a whole one, with "day" in the
        // singular. The rate, 1 of 30 or 3.33 %, is cut to 3.3.
        QTest::newRow("6.2 days: ready in 1 day") << record({ { Action::pause, 30, 1 } }, 6.2) << Action::pause << none
            << "3.3%" << false << Tone::advice << "ready in 1 day" << false << "ready in 1 day"
            << "Pause idle apps: 3.3% wrong, ready in 1 day";
        QTest::newRow("2 days: ready in 5 days") << record({ { Action::pause, 30, 0 } }, 2) << Action::pause << none
            << "0.0%" << false << Tone::advice << "ready in 5 days" << false << "ready in 5 days"
            << "Pause idle apps: 0.0% wrong, ready in 5 days";
        // Approval changes the status sentence only; word and tone still say "ready".
        QTest::newRow("approved pause") << record({ { Action::pause, 40, 1 } }) << Action::pause << QList<Action> { Action::pause }
            << "2.5%" << false << Tone::safe << "ready" << true << "On — undoable for 10 minutes"
            << "Pause idle apps: 2.5% wrong, ready";
        QTest::newRow("approved restart") << record({ { Action::restart, 40, 1 } }) << Action::restart << QList<Action> { Action::restart }
            << "2.5%" << false << Tone::safe << "ready" << true << "On — the editor brings its extensions back within seconds"
            << "Restart a leaking editor's extensions: 2.5% wrong, ready";
        // A rule that is on can be turned off whatever its data says. If the switch followed
        // readiness alone, the user would be stuck with it.
        QTest::newRow("approved and needing data still turns off") << record({}) << Action::demote << QList<Action> { Action::demote }
            << "–" << false << Tone::advice << "needs data" << true << "On — undoable for 10 minutes"
            << "Slow busy background work: not enough data, needs data";
        // 1 of 40 would make any other rule ready. This one stays a suggestion however good its
        // rate is, so its switch is disabled.
        QTest::newRow("end, ready: suggests only") << record({ { Action::end, 40, 1 } }) << Action::end << none
            << "2.5%" << false << Tone::advice << "suggests only" << false << "Stays a suggestion: ending cannot be undone"
            << "End old leftovers: 2.5% wrong, suggests only";
        // An approval for this rule can still be in the store, so the switch is enabled to take it
        // back.
        QTest::newRow("end, stored as approved: may be turned off") << record({ { Action::end, 40, 1 } }) << Action::end
            << QList<Action> { Action::end } << "2.5%" << false << Tone::advice << "suggests only" << true
            << "On — undoable for 10 minutes" << "End old leftovers: 2.5% wrong, suggests only";
        // "suggests only" wins over "needs data" for this rule, while the figure still falls back
        // to the dash.
        QTest::newRow("end needing data") << record({ { Action::end, 3, 1 } }) << Action::end << none
            << "–" << false << Tone::advice << "suggests only" << false << "Stays a suggestion: ending cannot be undone"
            << "End old leftovers: not enough data, suggests only";
    }
    void rows()
    {
        QFETCH(ShadowRecord, record);
        QFETCH(Action, action);
        QFETCH(QList<Action>, approved);
        const auto row = AutopilotFigures::row(record, action, QSet<Action>(approved.begin(), approved.end()));
        QTEST(row.percentText, "percentText");
        QTEST(row.over, "over");
        QTEST(row.tone, "tone");
        QTEST(row.word, "word");
        QTEST(row.switchEnabled, "enabled");
        QTEST(row.statusSentence, "status");
        QTEST(row.accessibleName, "accessible");
        QCOMPARE(row.approved, approved.contains(action));
        // The optional number and the text must agree: a dash exactly when there is no percentage.
        QCOMPARE(row.regretPercent.has_value(), row.percentText != QStringLiteral("–"));
    }

    // Even an empty record gives all four rows, in this fixed order.
    void rowOrder()
    {
        QList<Action> order;
        QStringList titles;
        for (const auto& row : AutopilotFigures::rows(ShadowRecord(), {})) {
            order.append(row.action);
            titles.append(row.title);
        }
        QCOMPARE(order, (QList<Action> { Action::pause, Action::demote, Action::restart, Action::end }));
        QCOMPARE(titles, (QStringList { "Pause idle apps", "Slow busy background work",
                                        "Restart a leaking editor's extensions", "End old leftovers" }));
    }

    void trackPositions_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("bar");
        // A 250-wide track whose right end stands for 25.
        QTest::newRow("the line") << 5.0 << 50.0 << 50.0;
        // Each percent is 250 / 25 = 10 wide, so 4.96 ends at 49.6, visibly short of the line at
        // 50. Position and bar use the uncut rate, not the text.
        QTest::newRow("4.96 ends left of the line") << 4.96 << 49.6 << 49.6;
        // The position is a true 0, but the bar keeps a least width of 6 so that a rule without
        // regrets still shows one.
        QTest::newRow("none wrong keeps a stub") << 0.0 << 0.0 << 6.0;
        // 40 % would reach 400 and is held at the track's width.
        QTest::newRow("past the top stays at the end") << 40.0 << 250.0 << 250.0;
    }
    void trackPositions()
    {
        QFETCH(double, percent);
        QTEST(AutopilotFigures::trackX(percent, 25, 250), "x");
        QTEST(AutopilotFigures::barWidth(percent, 25, 250), "bar");
    }

    // No log folder: the reading state, then "—", "learning", the empty state and "Works now"; opening
    // the page stores and logs nothing.
    void noLogShowsTheEmptyState()
    {
        QTemporaryDir dir;
        Rig rig(dir.filePath(QStringLiteral("missing")));
        auto* stack = rig.view->findChild<QStackedLayout*>();
        QVERIFY(stack);
        // Has to be checked before `read()`: that runs the event loop, and the record's arrival
        // replaces the progress view.
        QVERIFY(qobject_cast<ProgressView*>(stack->currentWidget()));
        QCOMPARE(qobject_cast<ProgressView*>(stack->currentWidget())->label(), QStringLiteral("Reading what it learned…"));
        QVERIFY(rig.read());
        // A missing folder gives an empty record, not the absence of one; otherwise the page would
        // stay in its reading state and `read()` would time out.
        QCOMPARE(rig.view->record()->decisions(), 0);
        QCOMPARE(rig.view->header().value, QStringLiteral("—"));
        QCOMPARE(rig.view->headerMark()->shownWord(), QStringLiteral("learning"));
        auto* empty = rig.view->findChild<ContentUnavailable*>();
        QVERIFY(empty);
        QCOMPARE(empty->label(), QStringLiteral("Still learning"));
        QVERIFY(rig.view->findChildren<RuleTrack*>().isEmpty());
        QVERIFY(rig.view->leftovers());
        // With the empty state no rows are built, so there is no switch to return.
        QVERIFY(!rig.view->approvalSwitch(Action::pause));
        QVERIFY(rig.lines.isEmpty());
        // `init()` removed the key, so finding it here would mean that the page had stored
        // something by being opened.
        QVERIFY(!UserDefaults::contains(QStringLiteral("autopilotApproved")));
    }

    // A ready pause rule: its switch is the only one enabled; a flip stores the approvals and logs once.
    void flippingAReadyRule()
    {
        QTemporaryDir dir;
        // One regret in 30 is 3.33 %, under the limit and over more than seven days: just enough
        // to make pause ready, while the other rules have no data.
        writeShadowLog(dir.path(), 30, 1);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QCOMPARE(rig.view->header().value, QStringLiteral("3.3"));
        Switch* pause = rig.view->approvalSwitch(Action::pause);
        QVERIFY(pause);
        QVERIFY(pause->isEnabled());
        QVERIFY(!pause->isChecked());
        QCOMPARE(pause->toolTip(), QStringLiteral("ready to turn on"));
        QCOMPARE(pause->accessibleName(), QStringLiteral("Pause idle apps"));
        for (Action other : { Action::demote, Action::restart, Action::end })
            QVERIFY(!rig.view->approvalSwitch(other)->isEnabled());
        // Nothing logged so far, so the counts of 1 and 2 below belong to the flips alone.
        QVERIFY(rig.lines.isEmpty());

        QTest::mouseClick(pause, Qt::LeftButton, {}, pause->rect().center());
        QVERIFY(pause->isChecked());
        // Checked twice: the raw text in the store, then what Approvals makes of it.
        QCOMPARE(UserDefaults::textList(QStringLiteral("autopilotApproved")), QStringList { "pause" });
        QCOMPARE(Approvals::actions(), QSet<Action> { Action::pause });
        QCOMPARE(rig.lines.size(), 1);
        QCOMPARE(rig.lines[0].kind, QStringLiteral("autopilotApproval"));
        QCOMPARE(rig.lines[0].fields, (QJsonObject { { "action", "pause" }, { "approved", true } }));
        QCOMPARE(rig.view->headerMark()->shownWord(), QStringLiteral("1 rule on"));
        QCOMPARE(rig.view->headerMark()->toolTip(),
                 QStringLiteral("1 rule on — undoable for 10 minutes from the panel. The rest learn and act on nothing."));
        // The same Switch pointer is used before and after the flip, so the page has to update its
        // rows in place and not build them anew.
        QCOMPARE(pause->toolTip(), QStringLiteral("On — undoable for 10 minutes"));

        pause->click();
        QVERIFY(!pause->isChecked());
        // Turning the last rule off leaves an empty list.
        QCOMPARE(UserDefaults::textList(QStringLiteral("autopilotApproved")), QStringList());
        QCOMPARE(rig.lines.size(), 2);
        QCOMPARE(rig.lines[1].fields, (QJsonObject { { "action", "pause" }, { "approved", false } }));
        QCOMPARE(rig.view->headerMark()->shownWord(), QStringLiteral("learning"));
        QCOMPARE(pause->toolTip(), QStringLiteral("ready to turn on"));
    }

    // Tab reaches the info buttons and the one enabled switch once each.
    void tabReachesEveryControlOnce()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 30, 1);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.view->activateWindow();
        // Keyboard focus moves only in an active window, so the walk can't start before this.
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        // The helpers return a description of what is wrong, and an empty string when nothing is;
        // QVERIFY2 prints it on failure.
        const QString differs = TabWalk::check(rig.view.get());
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const QString bare = TabWalk::unframed(rig.view.get());
        QVERIFY2(bare.isEmpty(), qPrintable(bare));
        QVERIFY(TabWalk::controls(rig.view.get()).contains(rig.view->approvalSwitch(Action::pause)));
    }

    // A new desktop font measures the rows again: a title column that held "Pause idle apps" at the
    // old size holds it at the new one.
    void aNewDesktopFontMeasuresAgain()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 30, 1);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        // Looks the label up on every call, as a new font may replace the rows and leave an old
        // pointer dangling. Hidden labels with the same text are passed over, and null means none
        // is showing yet.
        auto title = [&rig]() -> QLabel* {
            for (QLabel* label : rig.view->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Pause idle apps") && label->isVisible())
                    return label;
            return nullptr;
        };
        QTRY_VERIFY(title() && title()->width() > 0);
        const int small = title()->width();
        const QFont before = QApplication::font();
        QApplication::setFont(FontSizes::font(30));
        // Waits for the font and the width together: the label can have its new font before the
        // column has been measured and laid out again.
        QTRY_VERIFY(title() && title()->font().pointSizeF() > 20
                    && title()->width() >= title()->fontMetrics().horizontalAdvance(title()->text()));
        QVERIFY(title()->width() > small);
        // The font belongs to the whole application, so it has to be put back for the tests that
        // follow. The title returning to its first width also shows that columns shrink again.
        QApplication::setFont(before);
        QTRY_VERIFY(title() && title()->width() == small);
    }

    // The page's corner info button stands over the content that came after it: a click where it
    // is drawn reaches it and opens the autopilot's sheet.
    void theCornerInfoButtonTakesItsClick()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 30, 1);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        InfoButton* corner = nullptr;
        // The leftovers section has info buttons of its own; the corner one is the button outside
        // it.
        for (InfoButton* b : rig.view->findChildren<InfoButton*>())
            if (!rig.view->leftovers()->isAncestorOf(b))
                corner = b;
        QVERIFY(corner);
        const QPoint centre = corner->mapTo(rig.view.get(), corner->rect().center());
        // `childAt` gives the topmost widget at that point, so content lying over the button would
        // be returned instead.
        QCOMPARE(rig.view->childAt(centre), corner);
        // Sent to the window, not to the button, so that Qt picks the receiver by position as it
        // does for a real click. A click sent straight to the button would arrive even if it were
        // covered.
        QTest::mouseClick(rig.view->windowHandle(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(rig.nav.info(), std::optional<Info>(Info::autopilot()));
    }

    // Stored approvals are read when the page is made; the end rule stored as approved can be switched
    // off, and opening the page writes nothing.
    void openingReadsStoredApprovalsAndWritesNothing()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 10, 0);
        // Has to come before the Rig, since the page takes its approvals when it is made.
        Approvals::setActions({ Action::end, Action::restart });
        // Compares the whole settings file, so a change to any key shows, not just one to the
        // approvals.
        const QByteArray before = [] { QFile f(UserDefaults::file()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QCOMPARE(rig.view->headerMark()->shownWord(), QStringLiteral("2 rules on"));
        QVERIFY(rig.view->approvalSwitch(Action::end)->isEnabled());
        QVERIFY(rig.view->approvalSwitch(Action::end)->isChecked());
        // Ten decisions are too few for a figure, and pause isn't approved, so there is nothing to
        // turn on or off.
        QVERIFY(!rig.view->approvalSwitch(Action::pause)->isEnabled());
        QCOMPARE(rig.view->approvalSwitch(Action::restart)->toolTip(),
                 QStringLiteral("On — the editor brings its extensions back within seconds"));
        QVERIFY(rig.lines.isEmpty());
        const QByteArray after = [] { QFile f(UserDefaults::file()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QCOMPARE(after, before);

        rig.view->approvalSwitch(Action::end)->click();
        QCOMPARE(Approvals::actions(), QSet<Action> { Action::restart });
        // Turning this rule off is one-way: without its approval it is a mere suggestion again and
        // the switch is disabled.
        QVERIFY(!rig.view->approvalSwitch(Action::end)->isEnabled());
        QCOMPARE(rig.lines.size(), 1);
        QCOMPARE(rig.lines[0].fields, (QJsonObject { { "action", "end" }, { "approved", false } }));
    }

    // The record is read once per page: lines that arrive while it stays open do not change it.
    void readsOncePerPage()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 10, 0);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QCOMPARE(rig.view->record()->decisions(), 10);
        // Opening the file for writing empties it first, so the log now holds 30 decisions, not
        // 40.
        writeShadowLog(dir.path(), 30, 0);
        rig.view->hide();
        rig.view->show();
        // Gives a second read, if hiding and showing had started one, time to arrive. Without the
        // wait the check would pass before it could.
        QTest::qWait(200);
        QCOMPARE(rig.view->record()->decisions(), 10);
        // A page made anew reads again.
        Rig again(dir.path());
        QVERIFY(again.read());
        QCOMPARE(again.view->record()->decisions(), 30);
    }

    void onlyTheFirstRowLabelsTheLine()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 10, 0);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        const auto tracks = rig.view->findChildren<RuleTrack*>();
        // The log holds pause decisions only, yet each of the four rules gets its track.
        QCOMPARE(tracks.size(), 4);
        QCOMPARE(std::count_if(tracks.begin(), tracks.end(), [](RuleTrack* t) { return t->labelLine(); }), 1);
        QVERIFY(rig.view->leftovers());
    }

    // "Turns on under" is secondary; the figure keeps the primary colour and is semibold.
    void theGateFigureIsPrimary()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 10, 0);
        Rig rig(dir.path());
        QVERIFY(rig.read());
        QLabel* words = nullptr;
        QLabel* figure = nullptr;
        for (QLabel* l : rig.view->findChildren<QLabel*>()) {
            if (l->text() == QStringLiteral("Turns on under"))
                words = l;
            if (l->text() == QStringLiteral("5%"))
                figure = l;
        }
        QVERIFY(words && figure);
        QCOMPARE(words->foregroundRole(), QPalette::PlaceholderText);
        QCOMPARE(figure->foregroundRole(), QPalette::WindowText);
        QCOMPARE(figure->font().weight(), QFont::DemiBold);
        // The two labels are separate widgets, so their parent carries the whole phrase for a
        // screen reader.
        QCOMPARE(words->parentWidget()->accessibleName(), QStringLiteral("Turns on under 5%"));
    }

    // The page can go while the record is read.
    // A page closed while its record is read drops the record when it arrives: nothing is built.
    void closingWhileReadingIsSafe()
    {
        QTemporaryDir dir;
        writeShadowLog(dir.path(), 30, 0);
        // Taken before the page exists, so any widget left over or built late shows up as a
        // difference.
        const qsizetype widgets = QApplication::allWidgets().size();
        {
            Rig rig(dir.path());
            // No event loop has run since the page was made, so the record can't have been
            // delivered yet and the page closes in the middle of its read.
            QVERIFY(!rig.view->record());
        }
        QCOMPARE(QApplication::allWidgets().size(), widgets);
        // The read ends and its result comes back to the application's loop.
        QThreadPool::globalInstance()->waitForDone();
        // Only after the worker has finished is its result in the queue, so the wait has to come
        // first. A handler that still used the closed page would run here.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(QApplication::allWidgets().size(), widgets);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestAutopilotView)
#include "tst_app_autopilotview.moc"
