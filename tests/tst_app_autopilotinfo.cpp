// Tests for the autopilot's explanatory sheet: its texts, its loader and its Close.
#include "App/Autopilot/AutopilotInfo.h"
#include "TabWalk.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QThread>
#include <QTimeZone>

namespace {

using Action = Decision::Action;

// The id doubles as the minute of the time, so entry 5 is from 14:05 UTC and a higher id is a
// later entry. It has to stay between 0 and 59, or the time is invalid. An outcome of nullopt
// stands for a choice not scored yet.
ShadowRecord::Entry entry(int id, Action action, const QString& target, std::optional<QString> outcome)
{
    ShadowRecord::Entry e;
    e.id = id;
    e.at = QDateTime(QDate(2026, 12, 13), QTime(14, id), Qt::UTC);
    e.action = action;
    e.target = target;
    e.outcome = std::move(outcome);
    return e;
}

// Fills the fields by position. The five numbers share a type, so the compiler doesn't notice two
// of them swapped: 12, 9, 1, 2, 1 reads as 12 choices, 9 scored, 1 wrong, yes 2, no 1.
ShadowRecord::Rule rule(Action action, int decided, int resolved, int regrets, int accepted, int dismissed)
{
    return { action, decided, resolved, regrets, accepted, dismissed };
}

} // namespace

// The tests keep no state in the class. Those of AutopilotTexts compare plain strings, and the
// others build a sheet and look up its parts by object name, such as "counts.end" or "entry.0".
class TestAutopilotInfo : public QObject {
    Q_OBJECT
private slots:
    void counts_data()
    {
        QTest::addColumn<ShadowRecord::Rule>("rule");
        QTest::addColumn<QString>("line");
        QTest::newRow("no decision") << rule(Action::demote, 0, 0, 0, 0, 0)
                                     << "Slow busy background work — 0 choices, 0 scored, 0 wrong";
        QTest::newRow("answers") << rule(Action::pause, 12, 9, 1, 2, 1)
                                 << "Pause idle apps — 12 choices, 9 scored, 1 wrong · you said yes 2, no 1";
        // One answer is enough to show both numbers, so "no 0" appears here. With no answers at
        // all, as in the rows before and after, that part is left out.
        QTest::newRow("one yes") << rule(Action::end, 3, 2, 0, 1, 0)
                                 << "End old leftovers — 3 choices, 2 scored, 0 wrong · you said yes 1, no 0";
        // A count of one takes the singular "choice", while zero takes the plural.
        QTest::newRow("restart") << rule(Action::restart, 1, 0, 0, 0, 0)
                                 << "Restart a leaking editor's extensions — 1 choice, 0 scored, 0 wrong";
    }
    void counts()
    {
        QFETCH(ShadowRecord::Rule, rule);
        QFETCH(QString, line);
        QCOMPARE(AutopilotTexts::counts(rule), line);
    }

    void outcomeWord_data()
    {
        // Qt Test wants the exact column type, so the rows spell out the optional instead of
        // passing a bare string.
        QTest::addColumn<std::optional<QString>>("outcome");
        QTest::addColumn<QString>("word");
        QTest::newRow("held") << std::optional<QString>(QStringLiteral("held")) << "right";
        QTest::newRow("focused") << std::optional<QString>(QStringLiteral("regret:focused")) << "wrong";
        QTest::newRow("woke") << std::optional<QString>(QStringLiteral("regret:woke")) << "wrong";
        QTest::newRow("none") << std::optional<QString>() << "not scored yet";
    }
    void outcomeWord()
    {
        QFETCH(std::optional<QString>, outcome);
        QFETCH(QString, word);
        QCOMPARE(AutopilotTexts::outcomeWord(outcome), word);
    }

    void choiceLine()
    {
        QCOMPARE(AutopilotTexts::choiceLine(entry(5, Action::pause, QStringLiteral("Firefox"), QStringLiteral("held"))),
                 QStringLiteral("2026-12-13 14:05Z · would pause Firefox · right"));
    }

    // Narrow, the target gives up its middle; the time, action and outcome stay whole.
    void choiceLineCutsTheTargetInItsMiddle()
    {
        // Far longer than the part cut away below, so both ends of the name can survive.
        const auto e = entry(5, Action::pause, QStringLiteral("an-application-with-a-rather-long-name"), QStringLiteral("held"));
        const QFontMetrics metrics(QApplication::font());
        const QString whole = AutopilotTexts::choiceLine(e);
        const int full = metrics.horizontalAdvance(whole);
        // A width that fits exactly must not shorten the line.
        QCOMPARE(AutopilotTexts::choiceLine(e, metrics, full), whole);
        // Takes away the width of "rather-long". The cut has to free that much and also make room
        // for the ellipsis.
        const QString cut = AutopilotTexts::choiceLine(e, metrics, full - metrics.horizontalAdvance(QStringLiteral("rather-long")));
        QVERIFY(metrics.horizontalAdvance(cut) <= full - metrics.horizontalAdvance(QStringLiteral("rather-long")));
        QVERIFY(cut.startsWith(QStringLiteral("2026-12-13 14:05Z · would pause an-")));
        QVERIFY(cut.endsWith(QStringLiteral("-name · right")));
        QVERIFY(cut.contains(QChar(0x2026)));
    }

    // Eight pause entries among others: the five latest, newest first.
    void recentFiveNewestFirst()
    {
        ShadowRecord record;
        // Pause gets the even ids 0 to 14 and demote the odd ids 1 to 15. Taking the last five
        // entries before filtering by action would return too few.
        for (int i = 0; i < 8; ++i) {
            record.entries.append(entry(2 * i, Action::pause, QStringLiteral("app%1").arg(i), std::nullopt));
            record.entries.append(entry(2 * i + 1, Action::demote, QStringLiteral("job%1").arg(i), std::nullopt));
        }
        QList<int> ids;
        for (const auto& e : AutopilotTexts::recent(record, Action::pause))
            ids.append(e.id);
        QCOMPARE(ids, (QList<int> { 14, 12, 10, 8, 6 }));
        QVERIFY(AutopilotTexts::recent(record, Action::end).isEmpty());
    }

    // With nothing regretted there is no text at all, not an empty one, which lets the sheet leave
    // the paragraph out.
    void mostWrong()
    {
        QCOMPARE(AutopilotTexts::mostWrong({}), std::optional<QString>());
        QCOMPARE(AutopilotTexts::mostWrong({ { QStringLiteral("Firefox"), 3 }, { QStringLiteral("Slack"), 2 } }),
                 std::optional<QString>(QStringLiteral("Firefox (3), Slack (2)")));
    }

    // The loader reads off the GUI thread, then shows the sheet; no paragraph without regrets.
    void loaderShowsTheRecordRead()
    {
        ShadowRecord record;
        for (Action a : { Action::demote, Action::pause, Action::end, Action::restart })
            record.rules.append(rule(a, 0, 0, 0, 0, 0));
        record.entries.append(entry(0, Action::end, QStringLiteral("node"), std::nullopt));
        QThread* gui = QThread::currentThread();
        QThread* readOn = nullptr;
        int closed = 0;
        // Both callbacks use local variables by reference. The loader is declared after them and
        // so is destroyed first. The first callback runs on Close, the second reads the record on
        // another thread.
        AutopilotInfoLoader loader([&] { ++closed; }, [&] { readOn = QThread::currentThread(); return record; });
        loader.show();
        // Waiting runs the event loop, so the record can arrive. The thread noted by the reader is
        // looked at only after that.
        QVERIFY(QTest::qWaitFor([&] { return loader.record().has_value(); }, 5000));
        QVERIFY(readOn && readOn != gui);
        auto* sheet = loader.findChild<AutopilotInfo*>();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("counts.end"))->text(),
                 QStringLiteral("End old leftovers — 0 choices, 0 scored, 0 wrong"));
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("entry.0")));
        // The record names no regretted targets, so the paragraph isn't built.
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("mostWrong")));
        sheet->findChild<QPushButton*>(QStringLiteral("close"))->click();
        QCOMPARE(closed, 1);
    }

    // Long rule lines and paragraphs wrap inside the scroll view: nothing runs under its scroll bar.
    void everyLineFitsTheVisibleWidth()
    {
        ShadowRecord record;
        for (Action a : { Action::demote, Action::pause, Action::end, Action::restart })
            record.rules.append(rule(a, 120000, 96000, 4000, 3000, 1000));
        record.entries.append(entry(0, Action::pause, QStringLiteral("an-application-with-a-rather-long-name"),
                                    QStringLiteral("right")));
        record.mostRegretted = { { QStringLiteral("Firefox"), 3 }, { QStringLiteral("Slack"), 2 } };
        AutopilotInfo sheet(record, {});
        sheet.show();
        // Widths are settled by the layout once the window is on screen, so they are measured
        // after this.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* scroll = sheet.findChild<QScrollArea*>();
        QVERIFY(scroll);
        // The viewport leaves out the scroll bar, so this is the width that can really be seen.
        const int visible = scroll->viewport()->width();
        QCOMPARE_LE(scroll->widget()->width(), visible);
        const QList<QLabel*> labels = scroll->widget()->findChildren<QLabel*>();
        // Makes sure that the loop below has labels to check and doesn't pass on an empty list.
        QVERIFY(labels.size() > 10);
        for (QLabel* label : labels) {
            const QRect inViewport(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
            // QRect::right() is the last column inside the rectangle. In a viewport 400 wide, a
            // label may end at column 399.
            QVERIFY2(inViewport.right() < visible, qPrintable(label->text()));
            // A label narrower than its text is fine if it wraps. Otherwise the text would be cut
            // off.
            QVERIFY2(label->sizeHint().width() <= label->width() || label->wordWrap(), qPrintable(label->text()));
        }
        // The recent choice stays on one line, inside the viewport.
        QWidget* choice = scroll->widget()->findChild<QWidget*>(QStringLiteral("entry.0"));
        QVERIFY(choice);
        // The height of one line of its font, so the long target was shortened and not wrapped.
        QCOMPARE(choice->height(), choice->fontMetrics().height());
        QVERIFY(QRect(choice->mapTo(scroll->viewport(), QPoint(0, 0)), choice->size()).right() < visible);
    }

    // Tab reaches the sheet's scroll view, which shows that it has the focus, and Close.
    void theScrollViewShowsItsFocus()
    {
        ShadowRecord record;
        record.rules.append(rule(Action::pause, 12, 9, 1, 2, 1));
        AutopilotInfo sheet(record, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        // Keyboard focus moves only within an active window, so the walk has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        // Both helpers return an empty text if all is well, and otherwise one that is printed as
        // the failure message.
        const QString differs = TabWalk::check(&sheet);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const QString bare = TabWalk::unframed(&sheet);
        QVERIFY2(bare.isEmpty(), qPrintable(bare));
    }

    void mostWrongParagraphOnlyWithRegrets()
    {
        ShadowRecord record;
        record.mostRegretted = { { QStringLiteral("Slack"), 2 } };
        // The sheet isn't shown here: its parts are already there once it is constructed.
        AutopilotInfo sheet(record, {});
        QVERIFY(sheet.findChild<QWidget*>(QStringLiteral("mostWrong")));
    }
};

// The sheets are widgets and need a QApplication before any of them is made.
MIREV_TEST_WIDGETS_MAIN(TestAutopilotInfo)
#include "tst_app_autopilotinfo.moc"
