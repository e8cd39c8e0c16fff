// Tests of the diagnosis page: its rows, mode, keys and actions; the calm state, the before-and-after
// bars and the resolved rows; the memory map's side panel.
#include "App/Design/ChartLegend.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/FreeButton.h"
#include "App/Design/Hero.h"
#include "App/Design/ModePicker.h"
#include "App/Design/Readout.h"
#include "App/Diagnosis/BeforeAfter.h"
#include "App/Diagnosis/CalmState.h"
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Diagnosis/FindingCard.h"
#include "App/Diagnosis/MemoryMap.h"
#include "App/Diagnosis/ResolvedRow.h"
#include "App/Navigation/Nav.h"
#include "App/Navigation/PageToolbar.h"
#include "App/Panel/Actions.h"
#include "Children.h"
#include "Core/Base/Fmt.h"
#include "Core/Monitor/Monitor.h"
#include "FedMonitor.h"
#include "FindingFixtures.h"
#include "Fixtures.h"
#include "ScriptedAsker.h"
#include "TabWalk.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QMutex>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives the diagnosis page through hand-made samples: a rig feeds a snapshot to a real monitor,
// the page redraws from it, and the test reads the rows, the hero or the navigation. Questions the
// page asks go to a scripted asker, which answers in advance and records what was asked. The
// ordering, wording and arithmetic rules are tested as static functions on tables, the rest on
// live widgets. Stored settings are cleared before each slot and started processes ended after it.
// The declaration here lets a memory picture be a table column.
Q_DECLARE_METATYPE(MemoryPicture)

using namespace FindingFixtures;
using Fixtures::sampled;
using Row = DiagnosisView::Row;
using Resolved = DiagnosisView::Resolved;

namespace {

// Process ids above any kernel's pid_max: nothing real is ever signalled.
constexpr int32_t ghost = 5'000'000;

// Builds a finding whose remedy ends the process trees rooted at the given pids. The title is the
// id plus " title", and the gain defaults to 100 MiB so that tests about order or state need not
// name one.
Finding trees(const QString& id, QList<int32_t> roots, uint64_t gain = 100 * MiB)
{
    Finding f = finding(id, Remedy::killTrees(std::move(roots)), gain, id + " title", "e");
    f.severity = Finding::Severity::warn;
    return f;
}

// Takes the finding by value, so the one passed in stays without a caution and both can be used
// side by side.
Finding withCaution(Finding f)
{
    f.caution = QStringLiteral("node is actively working (80% CPU)");
    return f;
}

// Flattens rows to text so that order and resolved state can be compared in one step: a live row
// is its id, a resolved one "id=line".
QStringList ids(const QList<Row>& rows)
{
    QStringList list;
    for (const Row& r : rows)
        list.append(r.finding.id + (r.line ? "=" + *r.line : QString()));
    return list;
}

// The id doubles as the label, which is why the captions below name segments by id. freeBytes and
// quitBytes are parts of bytes, not additions to it: 12 GiB with 3 GiB to quit is still 12 GiB
// held.
MemoryPicture::Segment seg(const QString& id, uint64_t bytes, uint64_t freeBytes = 0, uint64_t quitBytes = 0,
                           QStringList findings = {})
{
    MemoryPicture::Segment s;
    s.id = id;
    s.label = id;
    s.bytes = bytes;
    s.freeBytes = freeBytes;
    s.quitBytes = quitBytes;
    s.findingIDs = std::move(findings);
    return s;
}

// The memory defaults to 16 GiB. Segments may add up to more than that, which is how the cases
// with data on disk are made.
MemoryPicture picture(QList<MemoryPicture::Segment> segments, uint64_t ram = 16 * GiB)
{
    MemoryPicture p;
    p.segments = std::move(segments);
    p.ram = ram;
    return p;
}

// A monitor over fed samples, quitting apps by script, and a scripted asker.
class Rig : public FedMonitor {
public:
    // Answers one question with yes unless told otherwise. Pages receive raw pointers to the
    // monitor, the navigation and the asker, so declare the rig before the page: locals are
    // destroyed in reverse order, and the page then goes first.
    explicit Rig(QList<bool> answers = {true})
        : asker(std::move(answers), false)
        , nav(std::make_unique<Nav>())
    {
    }

    ScriptedAsker asker;
    std::unique_ptr<Nav> nav;
};

// A process with parent pid 1 and a chosen size; others() builds on it and replaces only the uid,
// so the two differ in ownership alone.
Proc mine(int32_t pid, const QString& command, uint64_t bytes = 200 * MiB)
{
    return sized(Fixtures::proc(pid, 1, command), bytes);
}

Proc others(int32_t pid, const QString& command)
{
    Proc p = mine(pid, command);
    p.uid = Fixtures::other();
    return p;
}

} // namespace

class TestDiagnosis : public QObject {
    Q_OBJECT

    Children::Started started;

private slots:
    // Amounts are compared as text such as "1.2 GB". Fixing the locale keeps the decimal point
    // from turning into a comma on a machine with other settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        // Stored settings outlive a page. A mode saved by one slot would open the next slot's page
        // on the map, and a leftover last fix could put a line into a hero that is expected to
        // have none.
        UserDefaults::remove(DiagnosisView::modeKey);
        UserDefaults::remove(QStringLiteral("lastFix"));
    }
    // Qt Test calls this after each slot, also when a check failed and returned early, so a child
    // process started by a test does not outlive it.
    void cleanup() { started.endAll(); }

    // ---- mode

    void modeFromStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        // Tells a setting that is absent from one that holds a text; the stored column alone would
        // show both as a string.
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("mode");
        QTest::newRow("nothing stored") << "" << false << int(DiagnosisView::Mode::cards);
        QTest::newRow("Cards") << "Cards" << true << int(DiagnosisView::Mode::cards);
        QTest::newRow("Map") << "Map" << true << int(DiagnosisView::Mode::map);
        // The match is exact, and a text that is not recognised falls back to cards instead of
        // failing.
        QTest::newRow("map in lower case") << "map" << true << int(DiagnosisView::Mode::cards);
        QTest::newRow("something else") << "Ring" << true << int(DiagnosisView::Mode::cards);
    }
    void modeFromStoredText()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(int, mode);
        if (present)
            UserDefaults::setText("diagnosisMode", stored);
        QCOMPARE(int(DiagnosisView::storedMode()), mode);
        Rig rig;
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        QCOMPARE(int(page.currentMode()), mode);
        // The picker's selection is the mode's stored text, not its number, so the same text
        // serves the picker and the setting.
        QCOMPARE(page.picker()->selection().toString(), DiagnosisView::rawValue(DiagnosisView::Mode(mode)));
    }

    void pickerStoresTheMode()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled({trees("orphan:1", {ghost})}, {mine(ghost, "/usr/bin/node a.js")})));
        {
            // The inner block destroys the first page before the second is built. The second can
            // then learn about the map only from the stored setting.
            DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
            // QCOMPARE needs both sides to be of one type, hence the cast of the picker to the
            // plain widget pointer that item() returns.
            QCOMPARE(PageToolbar::item(&page), static_cast<QWidget*>(page.picker()));
            QCOMPARE(page.picker()->toolTip(), QString("Cards: every cause with its button. Map: where the memory is."));
            QCOMPARE(page.picker()->options().size(), 2);
            QCOMPARE(page.picker()->options().at(0).label, QString("Cards"));
            QCOMPARE(page.picker()->options().at(1).label, QString("Map"));
            page.picker()->buttons().at(1)->click();
            QCOMPARE(page.currentMode(), DiagnosisView::Mode::map);
            QCOMPARE(UserDefaults::text("diagnosisMode").value_or(QString()), QString("Map"));
        }
        DiagnosisView again(rig.monitor.get(), rig.nav.get(), &rig.asker);
        QCOMPARE(again.currentMode(), DiagnosisView::Mode::map);
        // isVisibleTo asks whether the map would show if its container did, so the check works
        // although the page is never shown.
        QVERIFY(again.map()->isVisibleTo(again.content()));
    }

    // ---- rows

    void rowsGroupByKind()
    {
        const Finding kill = trees("orphan:1", {1});
        const Finding cautionKill = withCaution(trees("hog:2", {2}));
        const Finding cautionQuit = withCaution(finding("app:Firefox", Remedy::quitApp("Firefox"), GiB));
        const Finding quit = finding("app:Chrome", Remedy::quitApp("Chrome"), GiB);
        const Finding advice = finding("thrash", Remedy::advice("Close something"));
        const Finding disk = finding("disk", Remedy::scanDisk());
        // The snapshot order is mixed on purpose. Ending without caution comes first, then
        // anything with a caution, then quitting, then the rest. Within a group the snapshot order
        // holds: Firefox precedes hog:2 here, so it does in the result, and thrash precedes disk.
        const Snapshot snap = sampled({advice, quit, cautionQuit, disk, kill, cautionKill});
        QCOMPARE(ids(DiagnosisView::rows(snap, {})),
                 (QStringList{"orphan:1", "app:Firefox", "hog:2", "app:Chrome", "thrash", "disk"}));
        // A caution outranks the kind of remedy: the same quit remedy is in group 1 with a caution
        // and in group 2 without.
        QCOMPARE(DiagnosisView::group(cautionQuit), 1);
        QCOMPARE(DiagnosisView::group(quit), 2);
        QCOMPARE(DiagnosisView::group(advice), 3);
    }

    void resolvedRowsFollowTheirGroup()
    {
        const Finding a = trees("orphan:1", {1}), b = trees("orphan:2", {2}), c = finding("app:Chrome", Remedy::quitApp("Chrome"));
        const Finding gone = trees("orphan:9", {9});
        const Snapshot snap = sampled({c, b, a});
        // Only orphan:1 stays live. orphan:2 and Chrome are still in the snapshot but show as
        // resolved, and orphan:9 is no longer in it yet keeps its row. Chrome comes last although
        // it was resolved before orphan:9, because the groups are ordered first.
        const QList<Resolved> done{{b, "Ended with Free"}, {c, "Chrome quit"}, {gone, "1 ended"}};
        // Live first in snapshot order, then the resolved ones in the order resolved; a resolved
        // finding still reported shows only as resolved.
        QCOMPARE(ids(DiagnosisView::rows(snap, done)),
                 (QStringList{"orphan:1", "orphan:2=Ended with Free", "orphan:9=1 ended", "app:Chrome=Chrome quit"}));
    }

    void oneRowPerResolvedId()
    {
        QList<Resolved> done;
        const Finding a = trees("orphan:1", {1}), b = trees("orphan:2", {2});
        DiagnosisView::resolve(done, a, "1 ended · 0 survivors · 100 MB");
        DiagnosisView::resolve(done, b, "Ended with Free");
        // Resolving an id again replaces its line where it stands: orphan:1 keeps the first place
        // and takes the new text, so the row does not jump.
        DiagnosisView::resolve(done, a, "Ended with Free");
        QCOMPARE(done, (QList<Resolved>{{a, "Ended with Free"}, {b, "Ended with Free"}}));
    }

    void freedMarksOnlyWhatEnded()
    {
        // Six findings are handed to Free but only five have an outcome below. unworked is the one
        // without, and it must get no row, since nothing is known to have happened to it.
        const Finding ended = trees("orphan:1", {1}), refused = trees("orphan:2", {2}), held = trees("orphan:3", {3});
        const Finding survived = trees("orphan:4", {4}), unworked = trees("orphan:5", {5}), gone = trees("orphan:6", {6});
        Actions::FreeResult r;
        r.line = "2 ended";
        r.outcomes = {{ended, EndResult::ended({})},
                      {refused, EndResult::refused("[65534] other is not yours: listed, never ended")},
                      {held, EndResult::needsConfirmation("node is actively working (12% CPU)")},
                      {survived, EndResult::ended({4})},
                      {gone, EndResult::ended({}, {6})}};
        const Snapshot snap = sampled({}, {mine(4, "/usr/bin/node w.js")});
        const QList<Resolved> got = DiagnosisView::freed({ended, refused, held, survived, unworked, gone}, r, snap);
        QCOMPARE(got.size(), 5);
        QCOMPARE(got.at(0).line, QString("Ended with Free"));
        // The refusal is wrapped into a sentence: a fixed lead-in goes before it and a full stop
        // after it. The same wrapping applies to a finding that needs confirmation.
        QCOMPARE(got.at(1).line, QString("Left running: [65534] other is not yours: listed, never ended."));
        QCOMPARE(got.at(2).line, QString("Left running: node is actively working (12% CPU)."));
        QVERIFY(got.at(3).line.contains("did not exit"));
        // The process was gone before Free reached it, so nothing was ended by it. The line counts
        // 0 and does not pass as a fix, although there is no survivor either.
        QCOMPARE(got.at(4).line, QString("0 ended · 0 survivors · 0\u00A0MB · pid 6 had already ended"));
        QVERIFY(Actions::fixed(got.at(0).line));
        // Only the first line counts as fixed. Rows use this difference to decide whether a
        // finding is marked as done, so the wording of these lines carries meaning.
        for (int i = 1; i < 5; ++i)
            QVERIFY(!Actions::fixed(got.at(i).line));
    }

    void runningText_data()
    {
        QTest::addColumn<QList<Finding>>("targets");
        QTest::addColumn<QString>("text");
        QTest::newRow("one root") << QList<Finding>{trees("a", {1})} << "Ending 1 process\u2026";
        // The number counts root processes, not findings: two roots and one root from two findings
        // give 3. Zero takes the plural form.
        QTest::newRow("three roots") << QList<Finding>{trees("a", {1, 2}), trees("b", {3})} << "Ending 3 processes\u2026";
        QTest::newRow("none") << QList<Finding>{} << "Ending 0 processes\u2026";
    }
    void runningText()
    {
        QFETCH(QList<Finding>, targets);
        QFETCH(QString, text);
        QCOMPARE(DiagnosisView::runningText(targets), text);
    }

    void heroLine_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("denied");   // -1 unknown
        QTest::addColumn<QString>("lastFix");
        QTest::addColumn<QString>("line");
        const QString off = "Alerts are off, so Mirev waits here until you look.";
        const QString fix = "3 ended · 0 survivors · 300 MB";
        QTest::newRow("unknown permission") << "" << -1 << "" << "";
        QTest::newRow("allowed") << "" << 0 << "" << "";
        QTest::newRow("denied") << "" << 1 << "" << off;
        QTest::newRow("a result replaces it") << "2 ended · 0 survivors · 1 GB" << 1 << "" << "2 ended · 0 survivors · 1 GB";
        // A last fix made anywhere (the panel, a notification) shows when the page has no line of its own.
        QTest::newRow("a last fix") << "" << 0 << fix << "Last fix: " + fix + ".";
        QTest::newRow("a last fix, permission unknown") << "" << -1 << fix << "Last fix: " + fix + ".";
        // This row and the next pin the precedence: a result of the page's own comes first, then
        // the notice that alerts are off, then the last fix.
        QTest::newRow("alerts off before a last fix") << "" << 1 << fix << off;
        QTest::newRow("a result before a last fix") << "2 ended · 0 survivors · 1 GB" << 0 << fix << "2 ended · 0 survivors · 1 GB";
    }
    void heroLine()
    {
        QFETCH(QString, result);
        QFETCH(int, denied);
        QFETCH(QString, lastFix);
        QFETCH(QString, line);
        // Empty table cells and -1 become absent values here. An unknown permission is not the
        // same as a denied one: it must not bring up the notice about alerts.
        const auto got = DiagnosisView::heroLine(result.isEmpty() ? std::nullopt : std::optional<QString>(result),
                                                 denied < 0 ? std::nullopt : std::optional<bool>(denied == 1),
                                                 lastFix.isEmpty() ? std::nullopt : std::optional<QString>(lastFix));
        // An absent line is compared as an empty text, so the table can state "no line" as "".
        QCOMPARE(got.value_or(QString()), line);
    }

    // ---- the page's states

    void readingCalmAndFindings()
    {
        // One page is followed through its states without being rebuilt: nothing fed yet means
        // reading, a sample without findings means calm, and a sample with one means findings.
        // Each feed alone must move the page on.
        Rig rig;
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        QCOMPARE(page.state(), DiagnosisView::State::reading);
        // Before the first sample there is no hero, so code that reaches for it has to check for
        // null; the picker is already there.
        QVERIFY(!page.hero());
        QVERIFY(page.picker());
        auto* reading = qobject_cast<ContentUnavailable*>(page.content());
        QVERIFY(reading);
        QCOMPARE(reading->label(), QString("Reading your computer\u2026"));
        QCOMPARE(reading->description(), QString("This takes a few seconds."));
        QVERIFY(!reading->button());

        QVERIFY(rig.feed(sampled({}, {mine(ghost, "/usr/bin/node a.js")})));
        QCOMPARE(page.state(), DiagnosisView::State::calm);

        const Finding f = trees("orphan:1", {ghost}, 300 * MiB);
        QVERIFY(rig.feed(sampled({f}, {mine(ghost, "/usr/bin/node a.js")})));
        QCOMPARE(page.state(), DiagnosisView::State::findings);
        // Value and unit are separate texts so that the hero can set them at different sizes; the
        // finding's gain of 300 MiB reads as "300" and "MB".
        QCOMPARE(page.hero()->content().value, QString("300"));
        QCOMPARE(page.hero()->content().unit, QString("MB"));
        QCOMPARE(page.hero()->content().size, 64.0);
        QVERIFY(page.hero()->content().live);
        QCOMPARE(page.hero()->content().label, QString("you can free"));
        QCOMPARE(ids(page.shownRows()), QStringList{"orphan:1"});
        QVERIFY(page.findChild<QWidget*>("row.orphan:1"));
    }

    // In the cards' and the map's modes Tab reaches the mode picker, Free, the findings' buttons and
    // the info buttons once each.
    void tabReachesEveryControlOnce()
    {
        Rig rig;
        const Finding a = trees("orphan:1", {ghost}, 300 * MiB), b = trees("orphan:2", {ghost + 1}, 200 * MiB);
        QVERIFY(rig.feed(sampled({a, b}, {mine(ghost, "/usr/bin/node a.js"), mine(ghost + 1, "/usr/bin/node b.js")})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        // Tab moves the focus only inside the active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QCOMPARE(page.state(), DiagnosisView::State::findings);
        for (DiagnosisView::Mode mode : {DiagnosisView::Mode::cards, DiagnosisView::Mode::map}) {
            page.setMode(mode);
            // Lets the change of mode settle before the walk; events still queued could alter
            // which controls can take the focus.
            QCoreApplication::processEvents();
            const QString differs = TabWalk::check(&page);
            // The walk returns a description of what is wrong and an empty text when all is well.
            // The mode's number is put before it because both modes run in the same slot.
            QVERIFY2(differs.isEmpty(), qPrintable(QString::number(int(mode)) + QStringLiteral(": ") + differs));
            const QString bare = TabWalk::unframed(&page);
            QVERIFY2(bare.isEmpty(), qPrintable(bare));
        }
    }

    void selectionAndKeys()
    {
        Rig rig;
        const Finding a = trees("orphan:1", {ghost}), b = trees("orphan:2", {ghost + 1});
        QVERIFY(rig.feed(sampled({a, b}, {mine(ghost, "/usr/bin/node a.js"), mine(ghost + 1, "/usr/bin/node b.js")})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Counts changes of the info target, so the first checks can show that Space without a
        // selection causes none.
        QSignalSpy sheets(rig.nav.get(), &Nav::infoChanged);

        // Nothing selected: Space opens nothing, Esc changes nothing.
        QTest::keyClick(&page, Qt::Key_Space);
        QTest::keyClick(&page, Qt::Key_Escape);
        QCOMPARE(sheets.size(), 0);
        QVERIFY(!page.selected());

        QTest::mouseClick(page.findChild<QWidget*>("row.orphan:2"), Qt::LeftButton, {}, QPoint(30, 20));
        QCOMPARE(page.selected().value_or(QString()), QString("orphan:2"));
        QTest::keyClick(&page, Qt::Key_Space);
        QCOMPARE(rig.nav->info(), std::optional<Info>(Info::finding("orphan:2")));
        // The info is closed first, so that the Escape that follows has only the selection left to
        // clear.
        rig.nav->setInfo(std::nullopt);
        QTest::keyClick(&page, Qt::Key_Escape);
        QVERIFY(!page.selected());

        // Ctrl+Backspace runs the selected finding's remedy, only while the snapshot holds it.
        page.setSelected("orphan:1");
        // The answer is no, so the question is recorded but no process is ended and the finding
        // stays as it was.
        rig.asker.answers = {false};
        page.runSelected();
        QCOMPARE(rig.asker.asked.size(), 1);
        // This id is not in the snapshot. The count of questions stays at one, which shows that a
        // selection left over from an older sample runs nothing.
        page.setSelected("orphan:gone");
        page.runSelected();
        QCOMPARE(rig.asker.asked.size(), 1);
    }

    void realKeysReachThePage()
    {
        Rig rig({false});
        const Finding a = trees("orphan:1", {ghost});
        QVERIFY(rig.feed(sampled({a}, {mine(ghost, "/usr/bin/node a.js")})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.resize(800, 600);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.setSelected("orphan:1");
        // Key events go to the page by way of focus and shortcuts here, unlike the slot above,
        // which calls runSelected() directly. Both the active window and the focus are needed for
        // that.
        page.setFocus();
        QTest::keyClick(&page, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(rig.asker.asked.size(), 1);
        QCOMPARE(rig.asker.asked.first().verb, QString("End 1 program"));
        // Return presses the hero's button: Free.
        QTest::keyClick(&page, Qt::Key_Return);
        // The second question can only come from the hero's button, since Return was the only key
        // pressed after the first.
        QCOMPARE(rig.asker.asked.size(), 2);
        QVERIFY(rig.asker.asked.last().title.startsWith("End 1 program"));
    }

    // A row kept in place across samples acts on its finding as the page draws it now, from a menu
    // opened before the sample too: never on the trees the finding named when the menu opened.
    void aKeptRowActsOnItsFindingAsItIsNow()
    {
        Rig rig({false});
        const Proc a = mine(ghost, "/usr/bin/node first.js"), b = mine(ghost + 1, "/usr/bin/node second.js");
        // The finding keeps its id throughout while its root changes from first.js to second.js.
        // Both processes are in each sample, so either could be named in the question, and the
        // test can tell which one was.
        QVERIFY(rig.feed(sampled({trees("orphan:1", {ghost})}, {a, b})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWidget* row = page.findChild<QWidget*>("row.orphan:1");
        QVERIFY(row);
        // Once kept in place already, then the menu, then a sample that changes the finding's trees.
        QVERIFY(rig.feed(sampled({trees("orphan:1", {ghost}, 101 * MiB)}, {a, b})));
        QCOMPARE(page.findChild<QWidget*>("row.orphan:1"), row);
        const QPoint at = row->rect().center();
        // Sent directly to the row so that the menu opens without a real pointer; the popup that
        // is then active is the row's menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &event);
        // A QPointer becomes null when its object is destroyed. That lets the check after the next
        // sample show that the open menu survived the update.
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(rig.feed(sampled({trees("orphan:1", {ghost + 1})}, {a, b})));
        QCOMPARE(page.findChild<QWidget*>("row.orphan:1"), row);   // updated in place
        QVERIFY(menu);
        // The menu was built while the finding still named first.js. Had it kept a copy of that
        // finding, the question would name the wrong process.
        menu->actions().first()->trigger();
        menu->close();
        // Waits for the question, as the action may reach the asker only through the event loop.
        QTRY_COMPARE(rig.asker.asked.size(), 1);
        QStringList ends;
        // The evidence lists what would be ended, so it is the place to see which tree the row
        // acted on.
        for (const EvidenceLine& line : rig.asker.asked.first().ends)
            ends << line.name + QLatin1Char(' ') + line.line;
        QVERIFY2(ends.join(' ').contains("second.js") && !ends.join(' ').contains("first.js"), qPrintable(ends.join(" | ")));
    }

    void runOnAdviceDiskAndSessions()
    {
        Rig rig;
        const Finding advice = finding("thrash", Remedy::advice("Close something"));
        const Finding disk = finding("disk", Remedy::scanDisk());
        // This is an advice too, like the first finding, yet running it changes the page: the id
        // decides here, not the kind of remedy.
        const Finding sessions = finding("sessions", Remedy::advice("Review them"));
        QVERIFY(rig.feed(sampled({advice, disk, sessions})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.run(advice);
        // Plain advice has nothing to carry out, so it must leave neither a row in progress nor a
        // resolved one, and ask nothing.
        QVERIFY(page.ending().isEmpty());
        QVERIFY(page.done().isEmpty());
        QVERIFY(rig.asker.asked.isEmpty());
        page.run(disk);
        QTRY_COMPARE(rig.nav->destination(), Destination::disk);
        page.run(sessions);
        QTRY_COMPARE(rig.nav->destination(), Destination::sessions);
        QVERIFY(rig.asker.asked.isEmpty());
    }

    void runResolvesItsRow()
    {
        Rig rig({true});
        const Finding f = trees("orphan:1", {ghost});
        const Snapshot snap = sampled({f}, {mine(ghost, "/usr/bin/node a.js")});
        QVERIFY(rig.feed(snap));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        bool sawEnding = false;
        // The hook runs while the question is open. It is the only moment to see that the finding
        // is already marked as ending before the answer is known.
        rig.asker.whileAsking = [&](const Confirmation&) { sawEnding = page.ending().contains("orphan:1"); };
        page.run(f);
        QVERIFY(sawEnding);
        QTRY_COMPARE(page.done().size(), 1);
        QVERIFY(page.ending().isEmpty());
        QVERIFY(!page.result());   // a single remedy never sets the hero's line
        // The next sample still reports it: one resolved row, no live row beside it.
        QVERIFY(rig.feed(snap));
        QCOMPARE(page.shownRows().size(), 1);
        QVERIFY(page.shownRows().first().line);
        QVERIFY(page.findChild<ResolvedRow*>("resolved.orphan:1"));
        // Waits because a replaced widget may be deleted only once control returns to the event
        // loop; until then it can still be found by name.
        QTRY_VERIFY(!page.findChild<QWidget*>("row.orphan:1"));
    }

    void cancelledFreeLeavesNoTrace()
    {
        Rig rig({false});
        const Finding f = trees("orphan:1", {ghost});
        QVERIFY(rig.feed(sampled({f}, {mine(ghost, "/usr/bin/node a.js")})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.free(rig.monitor->snapshot());
        // The question was put, so Free did start. The checks after it show that a no restores the
        // page fully: no result, no rows, nothing running or ending.
        QCOMPARE(rig.asker.asked.size(), 1);
        QVERIFY(!page.result());
        QVERIFY(page.done().isEmpty());
        QVERIFY(!page.running());
        QVERIFY(page.ending().isEmpty());
    }

    // A child this test started is ended for real; another user's listed process is refused and,
    // being made up (a pid above pid_max), could not be signalled anyway.
    void freeMarksWhatEndedAndWhatWasLeft()
    {
        Rig rig({true});
        // A real process is needed here, because only one that exists can show that Free ends it.
        // started records it, so cleanup() can end it if a check fails first.
        const std::optional<Proc> child = started.add(Children::startSleep());
        QVERIFY(child);
        const Finding ends = trees(QString("orphan:%1").arg(child->id), {child->id}, 100 * MiB);
        const Finding refused = trees("orphan:2", {ghost + 2}, 200 * MiB);
        // One process can be ended and one belongs to another user, so a single Free yields both
        // outcomes, and the rows must come out in the order of the findings.
        const Snapshot snap = sampled({ends, refused}, {*child, others(ghost + 2, "/usr/bin/node b.js")});
        QVERIFY(rig.feed(snap));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.free(rig.monitor->snapshot());
        // Ending a process takes time, so the result is awaited; once it is there, the running
        // state must already be over.
        QTRY_VERIFY(page.result());
        QVERIFY(!page.running());
        QVERIFY(page.ending().isEmpty());
        QCOMPARE(page.done().size(), 2);
        QCOMPARE(page.done().at(0).line, QString("Ended with Free"));
        QVERIFY(page.done().at(1).line.startsWith("Left running: "));
        QCOMPARE(page.hero()->content().line, page.result());
        // With a result to show, the hero's number no longer counts as live, whereas a last fix
        // made elsewhere leaves it live.
        QVERIFY(!page.hero()->content().live);
        QVERIFY2(page.result()->startsWith("1 ended"), qPrintable(*page.result()));

        // Every finding gone: the hero and the resolved rows stay; no calm state.
        QVERIFY(rig.feed(sampled({}, {})));
        QCOMPARE(page.state(), DiagnosisView::State::findings);
        QCOMPARE(page.shownRows().size(), 2);
        // Looks in a fresh reading of the real process table, not in the fed snapshot, which says
        // nothing about whether the child has gone.
        QTRY_VERIFY(!Children::find(Children::sample(), child->id));
        auto* done = page.findChild<ResolvedRow*>("resolved." + ends.id);
        QVERIFY(done && done->done());
        auto* left = page.findChild<ResolvedRow*>("resolved.orphan:2");
        // A finding left running gets a resolved row as well, but one that is not marked as done.
        QVERIFY(left && !left->done());
    }

    // A Free started from the panel or a notification is seen on the page: the hero shows the
    // monitor's last fix in both modes; the fixes made here show as resolved rows in the map mode too.
    void fixesMadeElsewhereAndInTheMapAreSeen()
    {
        Rig rig({true});
        const Finding f = trees("orphan:1", {ghost});
        const Finding other = trees("orphan:3", {ghost + 3});
        const Snapshot snap = sampled({f, other}, {mine(ghost, "/usr/bin/node a.js"), mine(ghost + 3, "/usr/bin/node c.js")});
        QVERIFY(rig.feed(snap));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        page.resize(900, 700);
        page.show();
        QCOMPARE(page.hero()->content().line, std::nullopt);
        // Records the fix on the monitor without touching the page, as another part of the
        // application would; the page has to pick it up by itself.
        rig.monitor->recordFix(QStringLiteral("2 ended · 0 survivors · 300 MB"));
        QCOMPARE(page.hero()->content().line, std::optional<QString>("Last fix: 2 ended · 0 survivors · 300 MB."));
        QVERIFY(page.hero()->content().live);

        page.setMode(DiagnosisView::Mode::map);
        QCOMPARE(page.hero()->content().line, std::optional<QString>("Last fix: 2 ended · 0 survivors · 300 MB."));
        auto* resolved = page.findChild<QWidget*>("mapResolved");
        QVERIFY(resolved);
        // The area for resolved rows exists from the start but stays hidden while it has none, so
        // the map gives up no space for it.
        QVERIFY(!resolved->isVisibleTo(&page));
        page.run(f);
        QTRY_COMPARE(page.done().size(), 1);
        // The confirmed remedy must bring the area into view without a change of mode.
        QTRY_VERIFY(resolved->isVisibleTo(&page));
        QVERIFY(resolved->findChild<ResolvedRow*>("resolved.orphan:1"));
    }

    void alertsOffLineUntilAResult()
    {
        Rig rig;
        QVERIFY(rig.feed(sampled({trees("orphan:1", {ghost})}, {mine(ghost, "/usr/bin/node a.js")})));
        DiagnosisView page(rig.monitor.get(), rig.nav.get(), &rig.asker);
        QCOMPARE(page.hero()->content().line, std::nullopt);
    }

    // ---- calm state, bars, resolved rows

    void calmLine_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::addColumn<bool>("lastFix");
        QTest::addColumn<QString>("line");
        QTest::newRow("fine, no fix") << true << false << "Nothing to free. Mirev keeps watching.";
        QTest::newRow("fine, a fix") << true << true << "Nothing to free. Last fix: 2 ended · 0 survivors · 300 MB.";
        // When memory is not fine, the reason passed in is shown unchanged and the last fix is
        // left out, even though there is one.
        QTest::newRow("not fine, a fix") << false << true << "Memory is tight.";
    }
    void calmLine()
    {
        QFETCH(bool, fine);
        QFETCH(bool, lastFix);
        QFETCH(QString, line);
        // The time of the fix is needed to build the value but does not appear in the expected
        // line.
        const std::optional<LastFix> fix = lastFix ? std::optional<LastFix>(LastFix{Fixtures::now, "2 ended · 0 survivors · 300 MB"})
                                                   : std::nullopt;
        QCOMPARE(CalmState::secondLine(fine, "Memory is tight.", fix), line);
    }

    void calmStateShowsBarsOnlyWithMemory()
    {
        Nav nav;
        const Snapshot empty = sampled({}, {});
        // Without processes there is no memory to draw, so the bars are left out instead of being
        // shown empty.
        CalmState none(empty, std::nullopt, 16 * GiB, &nav);
        QVERIFY(!none.findChild<BeforeAfter*>());
        QVERIFY(none.findChild<QWidget*>("fine"));
        Snapshot busy = sampled({}, {mine(ghost, "/usr/bin/node a.js", 2 * GiB)});
        // A breach is enough to switch from the fine mark to the other one, even though the sample
        // has no finding.
        busy.breaches = {"swap"};
        CalmState some(busy, std::nullopt, 16 * GiB, &nav);
        QVERIFY(some.findChild<BeforeAfter*>());
        QVERIFY(some.findChild<QWidget*>("notFine"));
    }

    void legend_data()
    {
        QTest::addColumn<MemoryPicture>("picture");
        QTest::addColumn<QStringList>("entries");
        // The segments hold 12 + 6 = 18 GiB against 16, so 2 GiB are on disk. Amounts count MiB
        // and divide by 1000 for GB: 3 GiB is 3072 MiB and reads "3.1 GB". The memory itself reads
        // as a plain "16 GB".
        QTest::newRow("free, quit and held over the memory")
            << picture({seg("Chrome", 12 * GiB, 0, 3 * GiB), seg("leftovers", 6 * GiB, 1200 * MiB)})
            << QStringList{"Free can end=1.2 GB", "Comes back if you quit=3.1 GB", "Your memory=16 GB",
                           "On disk, slows your computer=2.0 GB"};
        // Held and memory are equal, so nothing exceeds it. Entries without an amount are left out
        // instead of being shown as zero.
        QTest::newRow("held equals the memory: nothing on disk")
            << picture({seg("Chrome", 16 * GiB)}) << QStringList{"Your memory=16 GB"};
        QTest::newRow("small amounts in MB") << picture({seg("leftovers", GiB, 300 * MiB)})
                                             << QStringList{"Free can end=300 MB", "Your memory=16 GB"};
    }
    void legend()
    {
        QFETCH(MemoryPicture, picture);
        QFETCH(QStringList, entries);
        // Each entry becomes "label=value", so a missing, extra or misplaced one shows up in a
        // single comparison.
        QStringList got;
        for (const BeforeAfter::Entry& e : BeforeAfter::legend(picture, picture.ram))
            got.append(e.label + "=" + e.value);
        QCOMPARE(got, entries);
    }

    void legendMarks()
    {
        // 20 GiB held against 16, with something to free and something to quit, makes all four
        // entries appear. Their marks are then checked by position, so the order matters.
        const auto entries = BeforeAfter::legend(picture({seg("Chrome", 20 * GiB, GiB, GiB)}), 16 * GiB);
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0).mark.kind, LegendMark::Kind::fill);
        QCOMPARE(entries.at(1).mark.kind, LegendMark::Kind::hatch);
        QCOMPARE(entries.at(2).mark.kind, LegendMark::Kind::line);
        QCOMPARE(entries.at(3).mark.kind, LegendMark::Kind::dashedBox);
    }

    void caption_data()
    {
        QTest::addColumn<MemoryPicture>("picture");
        QTest::addColumn<QString>("caption");
        // The 2 GiB of leftovers are freed whole, which leaves 10547 MiB, shown as 10.5. That is
        // within the memory, so the caption compares it with the total.
        QTest::newRow("after Free, within the memory")
            << picture({seg("leftovers", 2 * GiB, 2 * GiB), seg("rest", 10547 * MiB)})
            << "After Free \u00B7 10.5 of 16 GB used";
        // 17 GiB less the freed one leaves exactly 16 GiB. That still counts as used, not as on
        // disk, and reads 16.4 because 16384 MiB are divided by 1000 while the total keeps its
        // plain 16.
        QTest::newRow("exactly the memory left: used")
            << picture({seg("leftovers", GiB, GiB), seg("rest", 16 * GiB)}) << "After Free \u00B7 16.4 of 16 GB used";
        // 21 GiB less one each for Chrome and Slack leaves 19 GiB, shown as 19.5 GB. That is 3 GiB
        // over the memory, shown as 3.1 GB on disk. Both apps are named, since both must be quit
        // for it.
        QTest::newRow("two apps to quit, still on disk")
            << picture({seg("Chrome", 10 * GiB, 0, GiB), seg("Slack", 3 * GiB, 0, GiB), seg("rest", 8 * GiB)})
            << "After Free and quitting Chrome, Slack \u00B7 19.5 GB \u00B7 3.1 GB on disk";
    }
    void caption()
    {
        QFETCH(MemoryPicture, picture);
        QFETCH(QString, caption);
        QCOMPARE(BeforeAfter::caption(picture, picture.ram), caption);
    }

    void barFollowsThePointerOnlyWhenSomethingComesBack()
    {
        // Nothing to free or quit means before and after would look the same, so pointing at the
        // bar changes nothing.
        const MemoryPicture nothing = picture({seg("Chrome", 4 * GiB)});
        QVERIFY(!BeforeAfter::showsAfter(nothing, true));
        const MemoryPicture quit = picture({seg("Chrome", 4 * GiB, 0, GiB)});
        QVERIFY(BeforeAfter::showsAfter(quit, true));
        QVERIFY(!BeforeAfter::showsAfter(quit, false));
        // The same width stands for the same bytes before and after.
        QCOMPARE(BeforeAfter::scale(picture({seg("a", 20 * GiB)}), 16 * GiB), 20 * GiB);
        // The bar's full width is the larger of what is held and the memory: 20 GiB held sets it
        // to 20, while 2 GiB held leaves it at 16.
        QCOMPARE(BeforeAfter::scale(picture({seg("a", 2 * GiB)}), 16 * GiB), 16 * GiB);

        const Snapshot snap = sampled({trees("orphan:1", {ghost}, 300 * MiB)}, {mine(ghost, "/usr/bin/node a.js", 300 * MiB)});
        BeforeAfter bars(snap, 16 * GiB);
        QVERIFY(!bars.after());
        bars.hoverBar(true);
        // Compared with the rule applied to the bar's own picture, because that picture is
        // computed from the snapshot and not written out in the test.
        QCOMPARE(bars.after(), BeforeAfter::givesBack(bars.picture()));
        bars.hoverBar(false);
        QVERIFY(!bars.after());
    }

    void resolvedRowMarks_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("done");
        QTest::newRow("ended") << "Ended with Free" << true;
        QTest::newRow("left running") << "Left running: part of Linux (init, pid 1)." << false;
        QTest::newRow("did not quit") << "Firefox did not quit. Check it for a prompt." << false;
        // A process that outlived the last signal is not a fix, so its row stays unmarked like the
        // ones left running.
        QTest::newRow("a survivor") << "0 ended · 1 survivor: node (pid 7) did not exit after KILL" << false;
    }
    void resolvedRowMarks()
    {
        QFETCH(QString, line);
        QFETCH(bool, done);
        const Finding f = trees("orphan:1", {ghost});
        ResolvedRow row(f, line, sampled({f}, {mine(ghost, "/usr/bin/node a.js")}));
        QCOMPARE(row.done(), done);
        // Striking the name through is the visible form of done, so the two must agree on all rows
        // of the table.
        QCOMPARE(row.findChild<QWidget*>("name")->font().strikeOut(), done);
        // The row may shorten the line to fit, so the tooltip carries it in full.
        QCOMPARE(row.findChild<QWidget*>("result")->toolTip(), line);
        QVERIFY(row.minimumHeight() >= 60);
    }

    void resolvedLineIsCutInTheMiddle()
    {
        const QString line = "2 ended · 1 survivor: node (pid 7) did not exit after KILL · 1 left running";
        const QFont font;
        // Half of the line's own width forces a cut with any font. The cut is in the middle
        // because both ends matter: the start says what ended, the end says what was left running.
        const QString cut = ResolvedRow::shown(line, font, QFontMetrics(font).horizontalAdvance(line) / 2);
        QVERIFY(cut.contains(QChar(0x2026)));
        QVERIFY(cut.startsWith("2 ended"));
        QVERIFY(cut.endsWith("running"));
    }

    // ---- the map's side panel

    void sideLists()
    {
        const Finding a = trees("orphan:1", {1}), b = trees("orphan:2", {2}), c = finding("disk", Remedy::scanDisk());
        const Finding q = finding("app:Chrome", Remedy::quitApp("Chrome"));
        const MemoryPicture p = picture({seg("Chrome", 4 * GiB, 0, GiB, {"app:Chrome"}),
                                         seg("leftovers", GiB, GiB, 0, {"orphan:1", "orphan:2"}), seg("rest", GiB)});
        const QList<Finding> findings{q, b, c, a};
        // Segment 1 names both orphans. Its first list holds them in the order of the findings, b
        // before a, not in the segment's order. The disk finding belongs to no segment, so it is
        // in the second list whatever the focus is.
        QCOMPARE(MemoryMap::side(p, 1, findings), (MemoryMap::Side{{b, a}, {c}}));
        QCOMPARE(MemoryMap::side(p, 0, findings), (MemoryMap::Side{{q}, {c}}));
        // Without a focus, or with a segment that names no finding, the first list is empty.
        // Findings of other segments do not move to the second list: they are simply not shown.
        QCOMPARE(MemoryMap::side(p, std::nullopt, findings), (MemoryMap::Side{{}, {c}}));
        QCOMPARE(MemoryMap::side(p, 2, findings), (MemoryMap::Side{{}, {c}}));
    }

    void mapPanelShowsTheFocus()
    {
        Nav nav;
        // Declared before the map because the callback refers to it; the map is destroyed first,
        // so the reference stays valid for as long as it can be used.
        QList<Finding> acted;
        MemoryMap map(&nav, [&](const Finding& f) { acted.append(f); });
        map.resize(800, 600);
        const Finding disk = finding("disk", Remedy::scanDisk());
        // Only the rest: no header, no cards; "Also found" for the finding about no segment.
        map.setState(sampled({disk}, {}), 16 * GiB, std::nullopt);
        QVERIFY(!map.sidePanel()->findChild<QWidget*>("header"));
        QVERIFY(map.sidePanel()->findChild<QWidget*>("alsoFound"));
        QVERIFY(map.sidePanel()->findChild<QWidget*>("other.disk"));
        // The legend has no quit item when nothing would come back from quitting.
        for (const ChartLegend::Item& item : map.legend()->items())
            QVERIFY(item.mark.kind != LegendMark::Kind::hatch);
        QCOMPARE(map.legend()->items().first().label, QString("Inner ring: apps using memory"));

        // A selected finding puts its segment in focus: its card, whose button runs the remedy.
        const QString id = QString("orphan:%1").arg(ghost);
        // The finding's root is the one process in the sample, so its memory forms a segment that
        // the finding belongs to. The disk finding is kept to show that it stays listed beside a
        // focused segment.
        const Snapshot snap = sampled({trees(id, {ghost}, 2 * GiB), disk}, {mine(ghost, "/opt/shop/devserver", 2 * GiB)});
        map.setState(snap, 16 * GiB, id);
        QVERIFY(map.sidePanel()->findChild<QWidget*>("header"));
        auto* card = map.sidePanel()->findChild<FindingCard*>("card." + id);
        QVERIFY(card);
        QVERIFY(card->button());
        // The card's button hands the finding to the callback and does not run the remedy by
        // itself, which is why acted is the place to look.
        card->button()->click();
        QCOMPARE(acted.size(), 1);
        QCOMPARE(acted.first().id, id);
        QVERIFY(map.sidePanel()->findChild<QWidget*>("other.disk"));
        // A finding shown as a card must not be repeated in the list of other findings.
        QVERIFY(!map.sidePanel()->findChild<QWidget*>("other." + id));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestDiagnosis)
#include "tst_app_diagnosis.moc"
