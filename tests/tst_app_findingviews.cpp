// Tests of the finding row, the finding card and the evidence sheet.
#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/EvidenceGrid.h"
#include "App/Design/TreeView.h"
#include "App/Design/VerdictMark.h"
#include "App/Diagnosis/EvidenceSheet.h"
#include "App/Diagnosis/FindingCard.h"
#include "App/Diagnosis/FindingRow.h"
#include "App/Diagnosis/FindingValues.h"
#include "App/Panel/Actions.h"
#include "App/Panel/Confirm.h"
#include "App/Panel/PanelRow.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace FindingFixtures;
using Fixtures::proc;

namespace {

// Builds one set of processes that the findings below refer to by pid. The tree under 812 sums to
// 100 + 50 + 10 = 160 MiB over three processes, and the one under 4120 to 300 + 140 = 440 MiB over
// two. Those sums and counts reappear in the gains, evidence texts and expected labels, so a
// changed size or parent has to be carried through all of them.
Snapshot world()
{
    Snapshot s = snapshot({
        sized(proc(812, 1, "node /home/u/app/server.js"), 100 * MiB),
        sized(proc(813, 812, "/usr/bin/esbuild --service"), 50 * MiB),
        sized(proc(814, 813, "/usr/bin/esbuild --child"), 10 * MiB),
        sized(proc(900, 1, "/usr/bin/Docker"), 4 * GiB),
        sized(proc(4120, 1, "claude"), 300 * MiB),
        sized(proc(4130, 4120, "node /home/u/.npm/_npx/mcp/index.js"), 140 * MiB),
    });
    // The session's members are taken by position: 4 is pid 4120 and 5 is its child 4130. A
    // process inserted ahead of them in the list shifts both indexes.
    AgentSession alive;
    alive.id = 4120;
    alive.tool = "claude";
    alive.alive = true;
    alive.members = {s.processes[4], s.processes[5]};
    // A second, ended session, there so that a count of live sessions differs from the number of
    // entries in the list.
    AgentSession ended;
    ended.id = -1;
    ended.tool = "ended sessions";
    ended.alive = false;
    s.sessions = {alive, ended};
    // Differs on purpose from the "8 GB free" in the evidence of disk(), so the amounts test can
    // tell that the figure shown comes from the stats and not from the finding's text.
    s.stats.diskFreeBytes = 64 * GiB;
    return s;
}

// The gain equals the sum of the tree under 812 in world(), and the label "End 3…" expected for it
// counts that root and its two descendants.
Finding leftover() { return finding("orphan:812", Remedy::killTrees({812}), 160 * MiB, "A server left behind", "3 procs · 160 MB"); }
Finding quitDocker() { return finding("holder:Docker", Remedy::quitApp("Docker"), 4 * GiB, "Docker holds 4.0 GB", "1 proc · 4096 MB"); }
// The caution is what sets this finding apart from leftover(): both end a tree, but this one is
// expected to read "asks first" instead of "safe".
Finding busy()
{
    Finding f = finding("hog:4120", Remedy::killTrees({4120}), 440 * MiB, "claude is busy", "2 procs · 440 MB");
    f.caution = "claude is actively working";
    return f;
}
// Shares the "orphan" prefix with leftover() but has no gain and carries the keep list's reason.
// With nothing to gain, the views are expected to fall back to the 140 MB that pid 4130 holds.
Finding kept()
{
    Finding f = finding("orphan:4130", Remedy::killTrees({4130}), 0, "An MCP server outlived its session", "1 proc · 140 MB");
    f.neverReason = Diagnoser::keptReason();
    return f;
}
Finding thrash() { return finding("thrash", Remedy::advice("Close what you are not using."), 0, "Memory is swapping", "swap 6 GB"); }
Finding sessions() { return finding("sessions", Remedy::advice("See them."), 0, "1 agent session", "claude pid 4120"); }
Finding disk() { return finding("disk", Remedy::scanDisk(), 0, "The disk is nearly full", "8 GB free"); }

// Finds a finding by its full id or by the part before the colon, and the first match wins. So
// "orphan" gives leftover(), which stands ahead of kept(), while "orphan:4130" matches the full id
// of kept(). A name that matches nothing gives a default Finding, not a failure, so the data rows
// must spell the ids exactly.
Finding byName(const QString& name)
{
    for (const Finding& f : {leftover(), quitDocker(), busy(), kept(), thrash(), sessions(), disk()})
        if (f.id.section(':', 0, 0) == name || f.id == name)
            return f;
    return {};
}

// The query returns null for a widget that has no accessible interface. The empty string then
// fails the comparison instead of crashing the test.
QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a ? a->text(QAccessible::Name) : QString();
}

// Expects exactly one mark in the view. With none or several it returns text such as "0 marks" or
// "2 marks", so the failed comparison prints how many there were.
QString shownVerdict(QWidget* view)
{
    const auto marks = view->findChildren<VerdictMark*>();
    return marks.size() == 1 ? marks.first()->shownWord() : QString("%1 marks").arg(marks.size());
}

// Tells "no opacity effect" (nullopt) apart from an effect at full opacity. The ending test
// depends on this, as it wants the effect gone once the remedy has finished.
std::optional<qreal> dimming(QWidget* view)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect ? std::optional(effect->opacity()) : std::nullopt;
}

// The suffix that a button's tooltip carries when the button ends or quits something. The Review
// buttons are expected to lack it.
const QString endKey = " (Ctrl+Backspace when selected)";

// Every text a view shows or says: its labels' texts, tooltips and accessible names and
// descriptions, and what a process tree says of its lines.
QStringList shownTexts(QWidget* view)
{
    QStringList texts;
    QList<QWidget*> widgets = view->findChildren<QWidget*>();
    // findChildren leaves out the widget it is called on, so the view is added by hand; its own
    // tooltip and accessible name count too.
    widgets.prepend(view);
    for (QWidget* w : widgets) {
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        // The casts are independent of each other. A widget that passes two of them adds its text
        // twice, which does no harm to callers that search the joined texts.
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        if (auto* clamped = qobject_cast<ClampedLabel*>(w))
            texts << clamped->text();
        if (auto* button = qobject_cast<QPushButton*>(w))
            texts << button->text();
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

// The tests build real widgets from the fixtures above and read them back through child object
// names, accessibility and rendered pixels. Object names such as "amount", "name", "sentence" and
// "remedy" are therefore part of what is tested: renaming one makes findChild return null here.
class TestFindingViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Expected texts such as "4,096" need the comma as thousands separator, and the size
        // checks need a known font. Qt Test runs this once before the other test functions, so
        // neither depends on the desktop's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QFont body = QApplication::font();
        body.setPointSizeF(13);
        QApplication::setFont(body);
    }

    void rowButton_data()
    {
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("label");   // empty: no button
        QTest::addColumn<QString>("helpStart");
        // The counts come from world(): 812 with 813 and 814 makes three, 4120 with 4130 makes
        // two.
        QTest::newRow("leftover tree") << "orphan" << "End 3…" << "";
        QTest::newRow("quit an app") << "holder" << "Quit…" << "";
        QTest::newRow("busy tree") << "hog" << "End 2…" << "";
        QTest::newRow("sessions: Review") << "sessions" << "Review" << "Opens Agent sessions";
        QTest::newRow("disk: Review") << "disk" << "Review" << "Opens Disk";
        QTest::newRow("advice: nothing") << "thrash" << "" << "";
    }
    void rowButton()
    {
        QFETCH(QString, finding);
        QFETCH(QString, label);
        QFETCH(QString, helpStart);
        const Finding f = byName(finding);
        // Declared before the row because the callback holds a reference to it, and locals are
        // destroyed in reverse order.
        int acted = 0;
        FindingRow row(f, world(), false, false, [&acted] { ++acted; }, nullptr);
        QCOMPARE(FindingRow::buttonLabel(f, world()).value_or(QString()), label);
        // The button, the menu action and the context menu policy must agree: a finding with
        // nothing to do offers none of the three, not even an empty menu on right click.
        QCOMPARE(row.button()->isVisibleTo(&row), !label.isEmpty());
        QCOMPARE(row.menuAction()->isVisible(), !label.isEmpty());
        QCOMPARE(row.contextMenuPolicy(), label.isEmpty() ? Qt::NoContextMenu : Qt::CustomContextMenu);
        if (label.isEmpty())
            return;
        QCOMPARE(row.button()->text(), label);
        QCOMPARE(row.menuAction()->text(), label);
        const QString help = row.button()->toolTip();
        // Despite the column's name, the whole tooltip is compared. An empty helpStart means the
        // tooltip must instead be built from the finding's CardFace.
        if (!helpStart.isEmpty()) {
            QCOMPARE(help, helpStart);
        } else {
            const CardFace face(f, world());
            // The expected text is what the face says the action does, with the first letter
            // raised and the key hint appended. Indexing the first character needs a non-empty
            // text.
            QString does = face.does;
            does[0] = does[0].toUpper();
            QCOMPARE(help, does + endKey);
            QVERIFY(help.at(0).isUpper());
        }
        // The button and the menu item must run the same callback, so one use of each makes two.
        row.button()->click();
        row.menuAction()->trigger();
        QCOMPARE(acted, 2);
    }

    void cardButton_data()
    {
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("label");
        // The same findings as for the row, with one difference: sessions and disk have a Review
        // button in a row but none in a card.
        QTest::newRow("leftover tree") << "orphan" << "End 3…";
        QTest::newRow("quit an app") << "holder" << "Quit…";
        QTest::newRow("sessions: no Review") << "sessions" << "";
        QTest::newRow("disk: no Review") << "disk" << "";
        QTest::newRow("advice: nothing") << "thrash" << "";
    }
    void cardButton()
    {
        QFETCH(QString, finding);
        QFETCH(QString, label);
        const Finding f = byName(finding);
        // This shorter constructor takes no ending or selected state; the checks below pin both to
        // false.
        FindingCard card(f, world(), {}, nullptr);
        QCOMPARE(card.button()->isVisibleTo(&card), !label.isEmpty());
        QCOMPARE(card.contextMenuPolicy(), label.isEmpty() ? Qt::NoContextMenu : Qt::CustomContextMenu);
        QCOMPARE(card.ending(), false);
        QCOMPARE(card.selected(), false);
        if (label.isEmpty())
            return;
        QCOMPARE(card.button()->text(), label);
        // A card must not show the help of a Review button, which begins with "Opens " and has no
        // key hint.
        QVERIFY(card.button()->toolTip().endsWith(endKey));
        QVERIFY(!card.button()->toolTip().startsWith("Opens "));
    }

    // The row and the card read the same: name, sentence, the mark's word, the amount back.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("tail");
        // The amount is joined to its unit by a no-break space, so an ordinary space in the
        // expected text would not match.
        QTest::newRow("safe, with an amount") << "orphan" << "safe" << ". safe. 160\u00A0MB back";
        QTest::newRow("asks first") << "hog" << "asks first" << ". asks first. 440\u00A0MB back";
        // Two words meet here: the tone's own word stays "left alone", while the spoken name says
        // "kept". The tail ends in a space because no amount follows.
        QTest::newRow("kept reads kept, nothing back") << "orphan:4130" << "left alone" << ". kept. ";
        QTest::newRow("tip") << "thrash" << "tip" << ". tip. ";
    }
    void accessibleNames()
    {
        QFETCH(QString, finding);
        QFETCH(QString, word);
        QFETCH(QString, tail);
        const Finding f = finding == "orphan:4130" ? kept() : byName(finding);
        const FindingValues v(f, world());
        // For "orphan" this gives name, full stop, sentence, then ". safe. 160 MB back". Name and
        // sentence come from the same FindingValues, so what is really tested is the order, the
        // separators and the tail.
        const QString expected = v.name + ". " + v.sentence + tail;
        // Without these two checks, an empty name or sentence would stand on both sides of the
        // comparison and pass unnoticed.
        QVERIFY(!v.name.isEmpty());
        QVERIFY(!v.sentence.isEmpty());
        FindingRow row(f, world(), false, false, {}, nullptr);
        FindingCard card(f, world(), {}, nullptr);
        QCOMPARE(accessibleName(&row), expected);
        QCOMPARE(accessibleName(&card), expected);
        QCOMPARE(Tones::word(v.tone), word);
        // The children stay reachable.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(a->childCount() > 0);
    }

    void keptShowsKeptInRowAndCard()
    {
        // The row and the card are built separately from the same finding. The row of leftover()
        // at the end shows that "kept" comes from the reason and not from the shared "orphan"
        // prefix.
        FindingRow row(kept(), world(), false, false, {}, nullptr);
        FindingCard card(kept(), world(), {}, nullptr);
        QCOMPARE(shownVerdict(&row), QString("kept"));
        QCOMPARE(shownVerdict(&card), QString("kept"));
        FindingRow other(leftover(), world(), false, false, {}, nullptr);
        QCOMPARE(shownVerdict(&other), QString("safe"));
    }

    // Only the keep list's own reason is "kept"; another never reason keeps the tone's word, unless it
    // is the user's running work.
    void otherNeverReasonsAreLeftAlone()
    {
        // leftover() reads "safe" by itself, so setting neverReason is the one change that turns
        // the word into "left alone".
        Finding f = leftover();
        f.neverReason = "a database — never ended from a button";
        FindingRow row(f, world(), false, false, {}, nullptr);
        QCOMPARE(shownVerdict(&row), QString("left alone"));
        // markWord is set when the mark should say something other than the tone's word. Here it
        // is unset, so the mark falls back to the tone.
        QVERIFY(!FindingValues(f, world()).markWord);

        // The user's running work says which it is.
        f.neverReason = "a coding session (claude, pid 31)";
        // The reason's text decides the word: a coding session and the desktop's window manager
        // each get their own, although both are never reasons.
        QCOMPARE(FindingValues(f, world()).markWord, QString("coding session"));
        FindingRow session(f, world(), false, false, {}, nullptr);
        QCOMPARE(shownVerdict(&session), QString("coding session"));
        f.neverReason = "your desktop's window manager (openbox, pid 5)";
        QCOMPARE(FindingValues(f, world()).markWord, QString("desktop"));
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<bool>("amber");
        QTest::newRow("MB") << "orphan" << "160 MB" << "160\u00A0MB" << true;
        // 4 GiB is 4096 MiB. The row's 4.1 GB is 4096 divided by 1000 and rounded, where dividing
        // by 1024 would give 4.0. The free disk space below goes the other way: 64 GiB reads 64
        // GB.
        QTest::newRow("GB in the row, whole MB in the card") << "holder" << "4.1 GB" << "4,096\u00A0MB" << true;
        // The gain is 0, so the figure is what the process holds, and it is grey because that
        // memory is not offered back.
        QTest::newRow("no gain: what it holds, grey") << "orphan:4130" << "140 MB" << "140\u00A0MB" << false;
        // The disk holds no memory: its free space, where memory would read 0 MB.
        QTest::newRow("the disk: what is free") << "disk" << "64 GB free" << "64 GB free" << false;
    }
    void amounts()
    {
        QFETCH(QString, finding);
        QFETCH(QString, rowText);
        QFETCH(QString, cardText);
        QFETCH(bool, amber);
        const Finding f = finding == "orphan:4130" ? kept() : byName(finding);
        FindingRow row(f, world(), false, false, {}, nullptr);
        FindingCard card(f, world(), {}, nullptr);
        auto* rowAmount = row.findChild<QLabel*>("amount");
        auto* cardAmount = card.findChild<QLabel*>("amount");
        QCOMPARE(rowAmount->text(), rowText);
        QCOMPARE(cardAmount->text(), cardText);
        // Both labels are held to colours resolved from the row's palette, so the row and the card
        // must start from the same palette.
        const QColor expected = amber ? RVColor::rvSignalText().resolve(row.palette()) : RVColor::secondary(row.palette());
        QCOMPARE(rowAmount->palette().color(QPalette::WindowText), expected);
        QCOMPARE(cardAmount->palette().color(QPalette::WindowText), expected);
    }

    void sessionsRowCountsLiveSessions()
    {
        // world() lists two sessions, one alive and one ended, so "1" shows that the ended one is
        // left out.
        FindingRow row(sessions(), world(), false, false, {}, nullptr);
        auto* count = row.findChild<QLabel*>("count");
        QVERIFY(count->isVisibleTo(&row));
        QCOMPARE(count->text(), QString("1"));
        FindingRow other(leftover(), world(), false, false, {}, nullptr);
        // The count label exists in other rows as well but is hidden; findChild must still find
        // it.
        QVERIFY(!other.findChild<QLabel*>("count")->isVisibleTo(&other));
    }

    void rowExplainsByTooltip()
    {
        // A row has room for the name alone, so its sentence moves into the tooltip. A card shows
        // the sentence itself, which leaves its name's tooltip free for the name in full.
        const FindingValues v(leftover(), world());
        FindingRow row(leftover(), world(), false, false, {}, nullptr);
        QCOMPARE(row.help(), v.sentence);
        QCOMPARE(row.findChild<ClampedLabel*>("name")->toolTip(), v.sentence);
        FindingCard card(leftover(), world(), {}, nullptr);
        QCOMPARE(card.findChild<ClampedLabel*>("sentence")->text(), v.sentence);
        QCOMPARE(card.findChild<ClampedLabel*>("name")->toolTip(), v.face.name);
    }

    // A program whose name carries a right-to-left override (U+202E, "dmetsys" drawn as "systemd")
    // is shown as it is in the panel's row, the finding's row and card, its sheet and the question
    // before it ends: the override escaped, never obeyed. The finding itself keeps the bytes.
    void namesAreShownAsTheyAre()
    {
        // The escape here puts the real control character into the name. The checks below look for
        // a backslash followed by u202E, which is visible text.
        const QString name = QStringLiteral("\u202Edmetsys");
        const Snapshot snap = snapshot({sized(proc(700, 1, "/home/u/bin/" + name + " --serve"), 300 * MiB),
                                        sized(proc(701, 700, "/home/u/bin/" + name + " --child"), 20 * MiB)});
        const Finding f = finding("orphan:700", Remedy::killTrees({700}), 320 * MiB, name + " has been running for 3 h",
                                  "2 processes · " + name + " (pid 700)");
        // A failed QVERIFY2 returns from the lambda and not from the test, so the views after it
        // are still checked. The label passed in says which view a failure belongs to.
        const auto check = [&](QWidget* view, const char* what) {
            const QStringList texts = shownTexts(view);
            QVERIFY2(!texts.join('|').contains(QChar(0x202E)), qPrintable(QString(what) + ": " + texts.join(" | ")));
            QVERIFY2(texts.join('|').contains("\\u202Edmetsys"), qPrintable(QString(what) + ": " + texts.join(" | ")));
        };
        FindingRow row(f, snap, false, false, {}, nullptr);
        check(&row, "the finding's row");
        FindingCard card(f, snap, {}, nullptr);
        check(&card, "the finding's card");
        EvidenceSheet sheet(f, snap, {}, {});
        check(&sheet, "the evidence sheet");
        QVERIFY(sheet.findChildren<TreeView*>().size() == 1);
        // The tree is checked through its accessible description, because its lines are not child
        // labels whose text could be collected.
        QVERIFY(sheet.findChildren<TreeView*>().first()->accessibleDescription().contains("\\u202Edmetsys"));
        // Declared before panelRow, so it is destroyed after the row that was built with it.
        QWidget context;
        std::unique_ptr<QWidget> panelRow(PanelRow::make(f, snap, false, nullptr, &context, {}, context.palette()));
        check(panelRow.get(), "the panel's row");
        const std::optional<Confirmation> question = Actions::runConfirmation(f, snap);
        // runConfirmation may return nothing, so this has to pass before the question is
        // dereferenced.
        QVERIFY(question);
        QVERIFY(question->title.contains(name));   // what is logged keeps the bytes
        ConfirmView asked(*question);
        check(&asked, "the question");
        QCOMPARE(f.title, name + " has been running for 3 h");
    }

    // While the remedy runs: dimmed, the button waits, the menu item still runs it.
    void ending()
    {
        int acted = 0;
        FindingRow row(leftover(), world(), true, false, [&acted] { ++acted; }, nullptr);
        // The two booleans are ending and then selected; outline() uses the same constructor with
        // the second one set.
        FindingCard card(leftover(), world(), true, false, [&acted] { ++acted; }, nullptr);
        for (QWidget* view : {static_cast<QWidget*>(&row), static_cast<QWidget*>(&card)}) {
            QCOMPARE(dimming(view), std::optional<qreal>(0.4));
            auto* button = view->findChild<QPushButton*>("remedy");
            QVERIFY(!button->isEnabled());
            // value(0) gives null when the view has no action, where indexing would fail; hence
            // the null check in the next line.
            QAction* item = view->actions().value(0);
            QVERIFY(item && item->isEnabled());
            item->trigger();
        }
        // One call from the row's menu item and one from the card's. The disabled buttons were not
        // clicked.
        QCOMPARE(acted, 2);
        row.setEnding(false);
        card.setEnding(false);
        // The effect must be removed, not set to opacity 1: dimming() returns nullopt only when
        // there is no opacity effect.
        QCOMPARE(dimming(&row), std::nullopt);
        QCOMPARE(dimming(&card), std::nullopt);
        QVERIFY(row.button()->isEnabled());
    }

    // The outline: 2 points of amber when selected, none for a row and a 1-point rule for a card.
    void outline()
    {
        const Snapshot snap = world();
        // Samples the second pixel from the left at half height. At a device pixel ratio of 1, an
        // outline 2 wide covers x = 0 and 1, while a rule 1 wide stops at x = 0. The widget needs
        // a size before the grab, hence the resize.
        const auto edge = [](QWidget* view) {
            view->resize(600, view->sizeHint().height());
            return view->grab().toImage().pixelColor(QPoint(1, view->height() / 2));
        };
        FindingRow selected(leftover(), snap, false, true, {}, nullptr);
        FindingRow plain(leftover(), snap, false, false, {}, nullptr);
        const QColor amber = RVColor::rvSignalFill().resolve(selected.palette());
        // rgb() leaves the alpha out, so the colours are compared by their red, green and blue
        // alone.
        QCOMPARE(edge(&selected).rgb(), amber.rgb());
        QVERIFY(edge(&plain).rgb() != amber.rgb());
        FindingCard selectedCard(leftover(), snap, false, true, {}, nullptr);
        FindingCard plainCard(leftover(), snap, false, false, {}, nullptr);
        QCOMPARE(edge(&selectedCard).rgb(), amber.rgb());
        QVERIFY(edge(&plainCard).rgb() != amber.rgb());
        // A plain card must still stand out from the window behind it, which is not asked of a
        // plain row.
        QVERIFY(edge(&plainCard).rgb() != plainCard.palette().color(QPalette::Window).rgb());
    }

    void rowIsAtLeastSixtyTall()
    {
        // This finding has no visible button, so the height of 60 has to hold without one.
        FindingRow row(thrash(), world(), false, false, {}, nullptr);
        QVERIFY(row.minimumSizeHint().height() >= 60);
        row.resize(700, row.sizeHint().height());
        QVERIFY(row.height() >= 60);
    }

    void aClickAnywhereOnTheRow()
    {
        FindingRow row(leftover(), world(), false, false, {}, nullptr);
        row.resize(700, 60);
        row.show();
        // Mouse events are sent once the window is up, when the layout has given the children
        // their places.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy clicked(&row, &FindingRow::clicked);
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(300, 30));
        // The second click lands on a child widget. It has to reach the row as well, so two clicks
        // give two signals.
        QWidget* name = row.findChild<ClampedLabel*>("name");
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 2);
    }

    // A new sample recomputes everything; a new finding gets its own info sheet.
    void setRecomputes()
    {
        // One row is moved through three findings, because what the first left behind is the
        // point: the old amount of 160, the old word and the old button must all be gone.
        FindingRow row(leftover(), world(), false, false, {}, nullptr);
        row.set(kept(), world());
        QCOMPARE(shownVerdict(&row), QString("kept"));
        QVERIFY(!row.findChild<QLabel*>("amount")->text().contains("160"));
        QCOMPARE(accessibleName(&row), FindingValues::accessibleName(kept(), FindingValues(kept(), world())));
        row.set(thrash(), world());
        QVERIFY(!row.button()->isVisibleTo(&row));
        QCOMPARE(shownVerdict(&row), QString("tip"));
    }
    // The sheet explains a finding in the tone's own words; a kept one reads "kept", as on every screen.
    void sheetVerdictIsTheTonesWord_data()
    {
        QTest::addColumn<QString>("finding");
        QTest::addColumn<QString>("word");
        QTest::newRow("safe") << "orphan" << "safe";
        QTest::newRow("asks first") << "hog" << "asks first";
        // The sheet says "kept" here, although the tone's own word for this finding is "left
        // alone", as accessibleNames() checks.
        QTest::newRow("kept") << "orphan:4130" << "kept";
        QTest::newRow("tip") << "thrash" << "tip";
    }
    void sheetVerdictIsTheTonesWord()
    {
        QFETCH(QString, finding);
        QFETCH(QString, word);
        const Finding f = finding == "orphan:4130" ? kept() : byName(finding);
        EvidenceSheet sheet(f, world(), {}, [] {});
        QCOMPARE(shownVerdict(&sheet), word);
        const FindingValues v(f, world());
        QCOMPARE(sheet.findChild<QLabel*>("name")->text(), v.name);
        QCOMPARE(sheet.findChild<QLabel*>("sub")->text(), v.face.sub);
        QCOMPARE(sheet.findChild<QLabel*>("sentence")->text(), v.sentence);
        QCOMPARE(sheet.findChildren<EvidenceGrid*>().size(), 1);
    }

    void sheetButtons()
    {
        // This counter hides the kept() fixture inside this test.
        int kept = 0;
        int closed = 0;
        // An empty keep callback means no keep button, which leaves Close as the sheet's one push
        // button.
        EvidenceSheet without(leftover(), world(), {}, [&closed] { ++closed; });
        QVERIFY(!without.keepButton());
        QCOMPARE(without.findChildren<QPushButton*>().size(), 1);
        without.closeButton()->click();
        QCOMPARE(closed, 1);

        EvidenceSheet with(leftover(), world(), [&kept] { ++kept; }, [&closed] { ++closed; });
        QVERIFY(with.keepButton());
        QCOMPARE(with.keepButton()->text(), QString("Keep this one running"));
        QCOMPARE(with.keepButton()->toolTip(), QString("Never in Free or Autopilot. Undo in Settings › Kept running."));
        // The geometry checks below need a finished layout, so the sheet is sized and shown first.
        with.resize(with.sizeHint());
        with.show();
        QVERIFY(QTest::qWaitForWindowExposed(&with));
        // Keep at the leading end, Close at the trailing end.
        QVERIFY(with.keepButton()->geometry().left() < 40);
        QVERIFY(with.closeButton()->geometry().right() > with.width() - 40);
        with.keepButton()->click();
        QCOMPARE(kept, 1);
        // Still 1 from the first sheet: keeping runs its own callback and does not close the sheet
        // as well.
        QCOMPARE(closed, 1);
    }

    // Escape runs close, also inside the window-modal dialog the main window puts a sheet in.
    void escapeCloses()
    {
        QWidget window;
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int closed = 0;
        // WA_DeleteOnClose makes the dialog delete itself, so it must be on the heap. The sheet
        // goes with it as a child.
        auto* dialog = new QDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        auto* column = new QVBoxLayout(dialog);
        // The dialog is captured by value and the counter by reference, because the callback runs
        // while this function's locals are still alive.
        auto* sheet = new EvidenceSheet(leftover(), world(), [] {}, [&closed, dialog] {
            ++closed;
            dialog->close();
        });
        column->addWidget(sheet);
        QPointer<QDialog> open(dialog);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        sheet->closeButton()->setFocus();
        // The key goes to the widget that has the focus, as a real one would. Where the platform
        // gives no focus, the sheet gets it directly.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Escape);
        // QDialog would also close on Escape by itself, but without touching the counter. The 1
        // shows that the sheet's own callback ran, and ran once.
        QCOMPARE(closed, 1);
        // The deletion is deferred to the event loop, so the pointer is polled until it is null.
        QTRY_VERIFY(!open);
    }

    void sheetIsAlways520Wide_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << "A server";
        QTest::newRow("long") << QString("A very long name that goes on and on ").repeated(8);
    }
    void sheetIsAlways520Wide()
    {
        QFETCH(QString, title);
        Finding f = leftover();
        f.title = title;
        // Title, evidence and starter are all made far wider than 520, so a part that refuses to
        // wrap or elide would push the sheet wider.
        f.evidence = QStringList(20, "a long piece of evidence").join(" · ");
        f.startedBy = QString("claude pid 4120: ").append(QString("in ~/a/very/deep/folder").repeated(10));
        EvidenceSheet sheet(f, world(), [] {}, [] {});
        sheet.adjustSize();
        QCOMPARE(sheet.width(), 520);
        // Equal minimum and maximum mean a layout or dialog around the sheet cannot stretch or
        // squeeze it either.
        QCOMPARE(sheet.minimumWidth(), 520);
        QCOMPARE(sheet.maximumWidth(), 520);
        QVERIFY(sheet.findChild<QLabel*>("sentence")->wordWrap());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file, and it has
// to come after the class.
MIREV_TEST_WIDGETS_MAIN(TestFindingViews)
#include "tst_app_findingviews.moc"
