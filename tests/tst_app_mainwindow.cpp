// Tests of the main window and its sidebar.
#include "App/Design/BetaBadge.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/ScreenFit.h"
#include "App/Navigation/GoCommands.h"
#include "App/Navigation/PageToolbar.h"
#include "App/Shell/MainWindow.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace {

// Drives the real window, sidebar, sheets and menu actions through their public calls and
// simulated clicks and keys, then checks geometry, text, focus, pictures and reported events. The
// widget tests build their own Nav, change it or press something that changes it, and read the
// result back from the widgets. Events that a window reports through the sink land in one shared
// list, which is emptied before a test runs. Style, font and version text are set once at the
// start, and later checks of sizes and labels depend on them. Changes that go through the window
// system or deferred deletion are waited for; the rest are checked at once.
struct Logged {
    QString kind;
    QJsonObject fields;
};

// Findings get the ids orphan:100, orphan:101 and so on. Live sessions are numbered from 500, and
// ended ones get -1 without using up a number, so { true, true, false } gives 500, 501 and -1. The
// snapshot counts as sampled; a caller wanting the state before the first sample must clear that
// flag itself.
Snapshot withFindingsAndSessions(int findings, const QList<bool>& alive)
{
    Snapshot snapshot;
    snapshot.sampled = true;
    for (int i = 0; i < findings; ++i) {
        Finding f;
        f.id = QStringLiteral("orphan:%1").arg(100 + i);
        snapshot.findings << f;
    }
    int pid = 500;
    for (bool on : alive) {
        AgentSession session;
        session.id = on ? pid++ : -1;
        session.alive = on;
        snapshot.sessions << session;
    }
    return snapshot;
}

// Sets just the six roles below and leaves the others at QPalette's defaults. The light texts on
// near-black grounds are what sidebarPictures relies on when it expects the sidebar to report a
// dark appearance.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x36));
    p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    return p;
}

} // namespace

// Lets the badges table hold a Snapshot as a column value. The macro has to stand at file scope,
// outside any namespace, which is why it comes after the anonymous one.
Q_DECLARE_METATYPE(Snapshot)
Q_DECLARE_METATYPE(Destination)

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // Events in the order they were reported. The one test object runs all the test functions, so
    // without the clearing in init() a test would also see the events of those before it.
    QList<Logged> logged;
    // The returned function keeps a pointer to this object, so it must not outlive the test class.
    // The windows it is handed to are locals of the test functions and are gone well before that.
    MainWindow::EventSink sink()
    {
        return [this](const QString& kind, const QJsonObject& fields) { logged << Logged { kind, fields }; };
    }
    // Drops the fields and keeps the order, so that a test can compare a whole sequence of events
    // in one line.
    QStringList kinds() const
    {
        QStringList out;
        for (const Logged& l : logged)
            out << l.kind;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Fixes the version that the sidebar's badge shows; sidebarLayout expects "Beta 1.4.0"
        // from it, whatever the real build number is.
        AppInfo::overrideForTests(QStringLiteral("1.4.0"), {});
        // One style and one font size for all tests, so that measured heights and widths do not
        // follow the desktop the tests run on.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font = QApplication::font();
        font.setPointSizeF(10);
        QApplication::setFont(font);
    }

    // Qt Test calls this before each test function and again before each row of a data-driven one.
    void init() { logged.clear(); }

    // The design's sizes, cut to the screen's free area: on 1366 x 768 at scale 2 (683 x 384 free)
    // the 960 x 640 window with its 820 x 520 least would open with its edges off the screen.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        // A null rectangle stands for a screen that is not known, and the design's sizes are then
        // kept uncut.
        QTest::newRow("unknown screen") << QRect() << QSize(960, 640) << QSize(820, 520);
        QTest::newRow("1280 x 800, a panel") << QRect(0, 24, 1280, 776) << QSize(960, 640) << QSize(820, 520);
        // Size and minimum are cut separately: 960 x 640 becomes 900 x 600, while 820 x 520 still
        // fits and stays.
        QTest::newRow("room for the least only") << QRect(0, 0, 900, 600) << QSize(900, 600) << QSize(820, 520);
        QTest::newRow("1366 x 768 at scale 2") << QRect(0, 0, 683, 384) << QSize(683, 384) << QSize(683, 384);
        // Width and height are also cut independently of each other: 600 limits both widths, while
        // 1000 leaves the heights 640 and 520 alone.
        QTest::newRow("narrow and tall") << QRect(0, 0, 600, 1000) << QSize(600, 640) << QSize(600, 520);
    }

    void fitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QCOMPARE(MainWindow::fitted(available), (MainWindow::Fit{size, minimum}));
    }

    // Checks the constructor's own placing, before show(), on whatever screen the test runs on.
    // The minimum has to fit as well, or the window could not be held to a size inside the area.
    void theWindowOpensInsideItsScreen()
    {
        Nav nav;
        MainWindow window(&nav);
        QVERIFY(window.screen());
        const QRect available = window.screen()->availableGeometry();
        QVERIFY(available.contains(window.geometry()));
        QVERIFY(window.minimumWidth() <= available.width() && window.minimumHeight() <= available.height());
    }

    void sidebarLayout()
    {
        Nav nav;
        Sidebar sidebar(&nav);
        // The height of 480 leaves free space under the six rows, so the check that the lower
        // group is pinned to the bottom means something.
        sidebar.resize(Sidebar::columnWidth, 480);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QCOMPARE(sidebar.width(), 216);
        QStringList titles;
        // Starts below zero so that the first row, at y 4, passes the order check; the spacing
        // check is skipped for it because there is no row above.
        int lastY = -1;
        for (Destination d : Destinations::allCases()) {
            SidebarRow* row = sidebar.row(d);
            QVERIFY(row);
            titles << row->text();
            QCOMPARE(row->height(), 28);
            QCOMPARE(row->width(), 216 - 16); // 8 points on each side
            // Mapped into the sidebar's coordinates, since a row's own y is relative to its direct
            // parent and the rows sit inside a list.
            const int y = row->mapTo(&sidebar, QPoint()).y();
            QVERIFY(y > lastY);
            // Row height plus a gap of 2 gives a step of 30, so the six rows start at 4, 34, 64,
            // 94, 124 and 154.
            if (lastY >= 0)
                QCOMPARE(y - lastY, 28 + 2);
            lastY = y;
        }
        QCOMPARE(titles, QStringList({ "Diagnosis", "Agent sessions", "Processes", "Disk", "History", "Autopilot" }));
        QCOMPARE(sidebar.row(Destination::diagnosis)->mapTo(&sidebar, QPoint()), QPoint(8, 4));

        QCOMPARE(sidebar.settingsLink()->text(), "Settings");
        QCOMPARE(sidebar.settingsLink()->accessibleName(), "Settings");
        // No settings window yet: the link is there but does nothing.
        QVERIFY(!sidebar.settingsLink()->isEnabled());
        const auto* badge = sidebar.findChild<BetaBadge*>();
        QVERIFY(badge);
        QCOMPARE(badge->text(), "Beta 1.4.0");
        QCOMPARE(badge->accessibleName(), "Beta 1.4.0");
        // Pinned at the bottom, in the order link, rule, badge, 12 points above the edge.
        const int linkY = sidebar.settingsLink()->mapTo(&sidebar, QPoint()).y();
        const int badgeY = badge->mapTo(&sidebar, QPoint()).y();
        // lastY still holds the last row's top, so the link must begin below 154 + 28 = 182.
        QVERIFY(linkY > lastY + 28);
        QVERIFY(badgeY > linkY);
        // The badge's lower edge is expected at 480 - 12 = 468, measured from the sidebar's real
        // height.
        QCOMPARE(badgeY + badge->height(), sidebar.height() - 12);
        QCOMPARE(badge->x(), 16);
    }

    // The optional second argument of Sidebar is what enables the link; sidebarLayout leaves it
    // out and finds the link disabled.
    void settingsLinkOpensTheSettings()
    {
        Nav nav;
        int opened = 0;
        Sidebar sidebar(&nav, [&] { ++opened; });
        QVERIFY(sidebar.settingsLink()->isEnabled());
        sidebar.settingsLink()->click();
        QCOMPARE(opened, 1);
    }

    void badges_data()
    {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<QStringList>("badges"); // in page order; "-" for none

        // Two findings are present but not yet sampled, so Diagnosis must show no badge, while the
        // live session is counted all the same. The sampled flag holds back the findings' count
        // alone.
        Snapshot unsampled = withFindingsAndSessions(2, { true });
        unsampled.sampled = false;
        QTest::newRow("before the first sample") << unsampled << QStringList({ "-", "1", "-", "-", "-", "learning" });
        QTest::newRow("nothing found") << withFindingsAndSessions(0, {}) << QStringList({ "-", "-", "-", "-", "-", "learning" });
        QTest::newRow("three findings") << withFindingsAndSessions(3, {}) << QStringList({ "3", "-", "-", "-", "-", "learning" });
        // The ended session is left out of the count: two sessions in the list, a badge of "1".
        QTest::newRow("one of two sessions ended")
            << withFindingsAndSessions(1, { true, false }) << QStringList({ "1", "1", "-", "-", "-", "learning" });
        // A count of zero shows no badge rather than "0", even though the list of sessions is not
        // empty.
        QTest::newRow("no session alive") << withFindingsAndSessions(0, { false, false })
                                          << QStringList({ "-", "-", "-", "-", "-", "learning" });
        QTest::newRow("twelve sessions") << withFindingsAndSessions(0, QList<bool>(12, true))
                                         << QStringList({ "-", "12", "-", "-", "-", "learning" });
    }

    void badges()
    {
        QFETCH(Snapshot, snapshot);
        QFETCH(QStringList, badges);
        Nav nav;
        Sidebar sidebar(&nav);
        sidebar.setSnapshot(snapshot);
        QStringList shown;
        for (Destination d : Destinations::allCases()) {
            const auto badge = sidebar.row(d)->badge();
            // The static function decides the badge and the row displays it; comparing the two
            // catches a row that was not refreshed by setSnapshot.
            QCOMPARE(badge, Sidebar::badge(d, snapshot));
            shown << badge.value_or(QStringLiteral("-"));
        }
        QCOMPARE(shown, badges);
    }

    void rowsAreOneAccessibleElement()
    {
        Nav nav;
        // Chosen before the sidebar exists, so the sidebar must take its first selection from Nav
        // and not just from later changes.
        nav.setDestination(Destination::autopilot);
        Sidebar sidebar(&nav);
        sidebar.setSnapshot(withFindingsAndSessions(3, {}));
        sidebar.show();
        QCOMPARE(sidebar.row(Destination::diagnosis)->accessibleName(), "Diagnosis, 3");
        QCOMPARE(sidebar.row(Destination::processes)->accessibleName(), "Processes");
        QCOMPARE(sidebar.row(Destination::autopilot)->accessibleName(), "Autopilot, learning");

        // The row itself is asked for its interface, which is what a screen reader would get,
        // instead of trusting accessibleName alone.
        QAccessibleInterface* selected = QAccessible::queryAccessibleInterface(sidebar.row(Destination::autopilot));
        QAccessibleInterface* other = QAccessible::queryAccessibleInterface(sidebar.row(Destination::diagnosis));
        QVERIFY(selected && other);
        QCOMPARE(selected->role(), QAccessible::PageTab);
        QVERIFY(selected->state().selected);
        QVERIFY(!other->state().selected);
        QCOMPARE(selected->text(QAccessible::Name), "Autopilot, learning");
        // No children means the badge is not read as a separate element; its text reaches the
        // reader through the row's name.
        QCOMPARE(selected->childCount(), 0);

        // Pressing through the accessibility interface chooses the page.
        other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press must take the same path as a click: Nav changes first, and both rows then
        // report their new state through the interfaces fetched earlier.
        QCOMPARE(nav.destination(), Destination::diagnosis);
        QVERIFY(other->state().selected);
        QVERIFY(!selected->state().selected);
    }

    void selectedRowIsBoldAndAmber()
    {
        Nav nav;
        Sidebar sidebar(&nav);
        sidebar.resize(Sidebar::columnWidth, 300);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarRow* row = sidebar.row(Destination::diagnosis);
        QVERIFY(row->isSelected());
        // Weight marks the selection as well as colour, so it is checked against a row that is not
        // selected.
        QCOMPARE(row->font().weight(), QFont::DemiBold);
        QCOMPARE(sidebar.row(Destination::disk)->font().weight(), QFont::Normal);
        const QImage image = row->grab().toImage();
        // The rounded fill, away from the corners and the text.
        const QColor fill = RVColor::rvSignalFill().resolve(row->palette());
        // Measured from the image's right edge and its middle, so the point stays near that edge
        // when the picture has more pixels than the widget has points. At scale 1 the row is 200 x
        // 28 and the point is (197, 14).
        QCOMPARE(QColor(image.pixel(image.width() - 3, image.height() / 2)).rgb(), fill.rgb());
        QVERIFY(QColor(image.pixel(0, 0)).rgb() != fill.rgb()); // the corner stays clear
    }

    void clickingARowLogsTheTab()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Building the window has reported one opening, and showing it must not add a second.
        QCOMPARE(kinds(), QStringList({ "window" }));
        QCOMPARE(logged.first().fields, QJsonObject({ { "open", true } }));

        QTest::mouseClick(window.sidebar()->row(Destination::history), Qt::LeftButton);
        QTest::mouseClick(window.sidebar()->row(Destination::disk), Qt::LeftButton);
        QCOMPARE(kinds(), QStringList({ "window", "tab", "tab" }));
        // The event carries the destination's short name in lower case, not the title shown in the
        // row.
        QCOMPARE(logged.at(1).fields, QJsonObject({ { "name", "history" } }));
        QCOMPARE(logged.at(2).fields, QJsonObject({ { "name", "disk" } }));
        QCOMPARE(nav.destination(), Destination::disk);
        QVERIFY(window.sidebar()->row(Destination::disk)->isSelected());
        QVERIFY(!window.sidebar()->row(Destination::history)->isSelected());

        // The selected row again: nothing changes, nothing is logged.
        QWidget* page = window.page();
        // The page pointer is compared afterwards too, because rebuilding the same page would lose
        // its state without any event to show for it.
        QTest::mouseClick(window.sidebar()->row(Destination::disk), Qt::LeftButton);
        QCOMPARE(logged.size(), 3);
        QCOMPARE(window.page(), page);
    }

    void thePageFollowsTheDestination()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        // Nav's first destination is Diagnosis, and the page for it is already there without
        // show() being called.
        QCOMPARE(window.page()->objectName(), "page.diagnosis");
        QCOMPARE(window.navigationTitle(), "Diagnosis");
        QCOMPARE(window.windowTitle(), "Diagnosis — Mirev");
        nav.setDestination(Destination::sessions);
        QCOMPARE(window.page()->objectName(), "page.sessions");
        QCOMPARE(window.page()->accessibleName(), "Agent sessions");
        QCOMPARE(window.navigationTitle(), "Agent sessions");
        QCOMPARE(window.windowTitle(), "Agent sessions — Mirev");
        QCOMPARE(window.findChild<QLabel*>("navigationTitle")->font().pointSizeF(), RVFont::rvHeadline().pointSizeF());
    }

    // A page's toolbar item stands beside the title while the page is shown and goes with it.
    void thePageNamesItsToolbarItem()
    {
        Nav nav;
        // A QPointer turns null when its widget is deleted, which is how this test sees the item
        // go. It is declared before the window because the page builder writes to it by reference.
        QPointer<QWidget> item;
        // The third argument builds the page for a destination. It runs again whenever a page is
        // needed, so returning to Diagnosis makes a new label.
        MainWindow window(&nav, sink(), [&](Destination d) -> QWidget* {
            QWidget* page = placeholderPage(d);
            if (d == Destination::diagnosis) {
                item = new QLabel("picker");
                PageToolbar::setItem(page, item);
            }
            return page;
        });
        QVERIFY(item);
        // The builder made the label without a parent and gave it to the page; the window has
        // since moved it into its toolbar.
        QCOMPARE(item->parentWidget(), window.findChild<QWidget*>("toolbar"));
        QVERIFY(!item->isHidden());
        nav.setDestination(Destination::sessions);
        // Checked without waiting: the item must be gone as soon as the destination has changed.
        QVERIFY(!item);
        nav.setDestination(Destination::diagnosis);
        QVERIFY(item);
        nav.setWindowShown(false);
        // Hiding the window takes down the page, and its toolbar item has to go with it although
        // it is no longer inside the page.
        QVERIFY(!item);

        // Away from a window the item stays a hidden child of its page.
        QWidget page;
        auto* alone = new QLabel("picker");
        PageToolbar::setItem(&page, alone);
        QCOMPARE(alone->parentWidget(), &page);
        QVERIFY(alone->isHidden());
        QCOMPARE(PageToolbar::item(&page), alone);
    }

    void aHiddenWindowHoldsOnlyThePlaceholder()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        // Nav counts the window as shown from the start, so the pages are built even though show()
        // was not called.
        QVERIFY(window.showsPages());
        nav.setWindowShown(false);
        QVERIFY(!window.showsPages());
        QVERIFY(!window.sidebar());
        QVERIFY(!window.page());
        QVERIFY(!window.findChild<Sidebar*>());
        // The minimum must survive the swap to the placeholder, which has no content that would
        // hold the window to that size.
        QCOMPARE(window.minimumSize(), MainWindow::fitted(window.screen()->availableGeometry()).minimum);

        // Snapshots and page changes while hidden rebuild nothing and log nothing.
        window.setSnapshot(withFindingsAndSessions(2, {}));
        nav.setDestination(Destination::history);
        // Hiding reports nothing either: the single entry is still the one from building the
        // window.
        QCOMPARE(kinds(), QStringList({ "window" }));

        // Shown again: built anew on the page chosen meanwhile, with the latest badges.
        nav.setWindowShown(true);
        QVERIFY(window.showsPages());
        QCOMPARE(kinds(), QStringList({ "window", "window" }));
        QCOMPARE(window.page()->objectName(), "page.history");
        // The snapshot arrived while there was no sidebar, so the window must have kept it and
        // passed it to the new one.
        QCOMPARE(window.sidebar()->row(Destination::diagnosis)->badge(), std::optional<QString>("2"));
    }

    // nav.info opens a window-modal sheet with its Info; dismissing it sets none; it closes when
    // nav.info becomes none and when the window goes.
    void theSheetFollowsNavInfo()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.sheet());

        nav.setInfo(Info::finding("orphan:100"));
        // Held in a QPointer because closing deletes the dialog; a plain pointer would dangle and
        // could not be tested.
        QPointer<QDialog> sheet = window.sheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), &window);
        // The content's object name carries the Info's kind and id, so this proves that the right
        // sheet opened and not just any.
        QVERIFY(sheet->findChild<QWidget*>("sheet.f:orphan:100"));

        // Another Info replaces it.
        nav.setInfo(Info::autopilot());
        // Waits because the old dialog's deletion may need the event loop. The window's current
        // sheet is fetched afresh afterwards.
        QTRY_VERIFY(!sheet);
        sheet = window.sheet();
        QVERIFY(sheet && sheet->findChild<QWidget*>("sheet.autopilot"));

        // Dismissed with its Done button: nav.info is none, nothing else is logged.
        logged.clear();
        // The button is found by its visible text, so renaming it breaks this test.
        QPushButton* done = nullptr;
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == "Done")
                done = b;
        QVERIFY(done);
        done->click();
        QTRY_VERIFY(!sheet);
        // Dismissal has to reach back into Nav. If the Info stayed set, the sheet would count as
        // still wanted when the window is rebuilt.
        QVERIFY(!nav.info());
        QVERIFY(!window.sheet());
        QVERIFY(logged.isEmpty());

        // nav.info set to none closes it.
        nav.setInfo(Info::session(500));
        sheet = window.sheet();
        QVERIFY(sheet);
        nav.setInfo(std::nullopt);
        QTRY_VERIFY(!sheet);

        // The window going closes it; an Info set while it is away opens when it is back.
        nav.setInfo(Info::page(Destination::history));
        sheet = window.sheet();
        nav.setWindowShown(false);
        QTRY_VERIFY(!sheet);
        QVERIFY(!window.sheet());
        // Nav remembers the Info although nothing can show it now; the window reads it when it is
        // shown again, and the sheet is there at once.
        nav.setInfo(Info::page(Destination::disk));
        QVERIFY(!window.sheet());
        nav.setWindowShown(true);
        QVERIFY(window.sheet() && window.sheet()->findChild<QWidget*>("sheet.p:disk"));
    }

    // A window's place: its wanted size cut to the free area less its frame, centred where it can
    // be, its frame never off the area.
    void screenFit_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QPoint>("centre");
        QTest::addColumn<QRect>("placed");
        // A 1366×768 screen with a 24-high panel at its top; frames 1 wide with a 20-high title bar.
        QTest::newRow("fits, centred") << QSize(520, 500) << QPoint(683, 400) << QRect(423, 150, 520, 500);
        QTest::newRow("too tall: as tall as the room, below the panel and the title bar")
            << QSize(560, 900) << QPoint(683, 400) << QRect(403, 44, 560, 723);
        // Centring would give y = 700 - 270 = 430 and a lower edge at 970, past 767, so the window
        // moves up to 767 - 540 = 227.
        QTest::newRow("centre near the bottom: moved up") << QSize(560, 540) << QPoint(683, 700) << QRect(403, 227, 560, 540);
        // Centring would put the corner at (-280, -270); it is moved to (1, 44), the first place
        // where the frame still fits.
        QTest::newRow("centre near the top left: moved in") << QSize(560, 540) << QPoint(0, 0) << QRect(1, 44, 560, 540);
        // Width is cut to 1366 - 2 = 1364, while the height keeps its 100 and stays centred: 400 -
        // 50 = 350.
        QTest::newRow("too wide") << QSize(2000, 100) << QPoint(683, 400) << QRect(1, 350, 1364, 100);
    }
    void screenFit()
    {
        QFETCH(QSize, wanted);
        QFETCH(QPoint, centre);
        QFETCH(QRect, placed);
        const QRect available(0, 24, 1366, 744);
        // Left, top, right, bottom: the title bar makes the top margin larger, so the frame cannot
        // be treated as the same on all sides.
        const QMargins frame(1, 20, 1, 1);
        const QRect got = ScreenFit::placed(wanted, frame, available, centre);
        QCOMPARE(got, placed);
        // The result is the content's rectangle without its frame, so the frame is added back
        // before testing against the area.
        QVERIFY(available.contains(got.marginsAdded(frame)));
    }

    // A sheet is as large as what it holds and wholly on the screen, also when what it holds grows
    // after it opened (a record that loaded) beyond the screen: then it scrolls.
    void theSheetFitsItsContentAndTheScreen()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        QPointer<QWidget> content;
        QPointer<QWidget> inside;
        // Replaces the usual sheet contents with one whose size the test controls from outside
        // through the inner widget.
        window.setSheets([&](const Info&) {
            auto* sheet = new QWidget;
            auto* column = new QVBoxLayout(sheet);
            column->setContentsMargins(0, 0, 0, 0);
            // Makes the content resize itself whenever the inner widget's size changes, which
            // imitates a record that loads after the sheet has opened.
            column->setSizeConstraint(QLayout::SetFixedSize);
            auto* waiting = new QWidget(sheet);
            waiting->setFixedSize(420, 200);
            column->addWidget(waiting);
            content = sheet;
            inside = waiting;
            return sheet;
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        nav.setInfo(Info::autopilot());
        QPointer<QDialog> sheet = window.sheet();
        QVERIFY(sheet && content);
        QTRY_COMPARE(sheet->size(), QSize(420, 200));
        const QRect available = sheet->screen()->availableGeometry();
        QVERIFY(available.contains(sheet->frameGeometry()));

        // It grows past the screen: as tall as the screen, still on it, the content scrolled.
        inside->setFixedSize(560, available.height() + 400);
        // Content taller than the screen needs a vertical scroll bar, and the sheet widens by that
        // bar so the 560 of content are not covered. On a narrow screen the width stops at the
        // free area instead.
        QTRY_COMPARE(sheet->width(), std::min(560 + sheet->style()->pixelMetric(QStyle::PM_ScrollBarExtent), available.width()));
        QTRY_VERIFY(sheet->height() <= available.height());
        QTRY_VERIFY(available.contains(sheet->frameGeometry()));
        // And shrinks with it.
        inside->setFixedSize(300, 150);
        // The scroll bar's extra width must go again as well: exactly 300, with nothing left over
        // from the tall state.
        QTRY_COMPARE(sheet->size(), QSize(300, 150));
        QVERIFY(available.contains(sheet->frameGeometry()));
    }

    // Every Tab stop of the sidebar draws itself otherwise when it has the focus; the list around
    // the rows is not a stop.
    void everySidebarStopShowsItsFocus()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        // Without a handler the settings link is disabled, and a disabled widget cannot take the
        // focus this test gives it.
        window.setOpenSettings([] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // hasFocus() is true only in the active window, so the checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<QWidget*> stops;
        for (QWidget* w : window.sidebar()->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
                stops << w;
        QVERIFY(stops.size() >= 7);   // six destinations and the settings link
        for (QWidget* w : std::as_const(stops)) {
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(w), "the sidebar's scroll view takes no focus");
            // Takes the focus off the widget first, so that the plain picture is not taken with
            // the focus mark already drawn.
            window.setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            const QImage plain = w->grab().toImage();
            w->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(w->hasFocus());
            QCoreApplication::processEvents();
            // Any difference in the pixels is enough; on failure the message names the stop by its
            // accessible name.
            QVERIFY2(w->grab().toImage() != plain, qPrintable(w->accessibleName()));
        }
    }

    // Escape, Ctrl+W and Ctrl+F4 close the window; Escape with a sheet open closes the sheet alone.
    void theDesktopsKeysCloseTheWindow_data()
    {
        // Key and modifiers travel as plain integers, so the table needs no metatypes for them,
        // and are cast back when the key is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier);
    }
    void theDesktopsKeysCloseTheWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Nav nav;
        MainWindow window(&nav, sink());
        window.setOpenSettings([] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Starts from the first descendant just to have a widget, then settles on the first
        // visible Tab stop.
        QWidget* focus = window.sidebar()->findChildren<QWidget*>().first();
        for (QWidget* w : window.sidebar()->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
                focus = w;
                break;
            }
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(focus->hasFocus());

        // Escape has two steps: the first press goes to the sheet and must leave the window open,
        // the second must close the window. The sheet took the activation, so window and focus are
        // restored between them.
        if (key == Qt::Key_Escape) {
            nav.setInfo(Info::page(Destination::history));
            QTRY_VERIFY(window.sheet() && window.sheet()->isVisible());
            QTest::keyClick(window.sheet(), Qt::Key_Escape);
            QTRY_VERIFY(!window.sheet());
            QVERIFY(window.isVisible());
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            focus->setFocus(Qt::OtherFocusReason);
        }
        // Sent to the focused widget inside the sidebar and not to the window, so the key has to
        // work from where the user really is.
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!window.isVisible());
    }

    void theWindowReportsWhetherItIsOnScreen()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        QSignalSpy shown(&window, &MainWindow::shownChanged);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exactly one signal for showing: a repeat with the same value would fail here.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.last().first().toBool(), true);
        window.showMinimized();
        // Minimizing goes through the window system and may take a while, so the test waits for a
        // further signal and then looks at the last value, not at an exact count.
        QTRY_VERIFY(shown.size() >= 2);
        QCOMPARE(shown.last().first().toBool(), false);
        window.showNormal();
        QTRY_COMPARE(shown.last().first().toBool(), true);
        window.close();
        QCOMPARE(shown.last().first().toBool(), false);
    }

    void sizes()
    {
        Nav nav;
        MainWindow window(&nav, sink());
        const MainWindow::Fit fit = MainWindow::fitted(window.screen()->availableGeometry());
        QCOMPARE(window.size(), fit.size);
        QCOMPARE(window.minimumSize(), fit.minimum);
        for (int width : { 820, 960, 1400 }) {
            window.resize(width, 600);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_COMPARE(window.width(), width);
            QCOMPARE(window.sidebar()->width(), 216);
            QWidget* detail = window.findChild<QWidget*>("detail");
            // The 1 is the line between the columns: at a window width of 960 the detail column
            // gets 743 and starts at 217. The sidebar keeps its 216 at all three widths, so the
            // detail column takes up the difference.
            QCOMPARE(detail->width(), width - 216 - 1);
            QCOMPARE(detail->x(), 217);
            QCOMPARE(window.page()->width(), detail->width());
        }
        // The detail column takes the ground of content; the tint is the amber text colour.
        QCOMPARE(window.findChild<QWidget*>("detail")->backgroundRole(), QPalette::Base);
        QCOMPARE(window.findChild<QWidget*>("split")->palette().color(QPalette::Highlight),
            RVColor::rvTint(window.palette()));
    }

    void goActions()
    {
        Nav nav;
        int opened = 0, read = 0;
        // The first function is expected to run when a page is chosen, the second when a reading
        // is asked for; the counters below show that neither action sets off the other's.
        GoCommands go(&nav, [&] { ++opened; }, [&] { ++read; });
        QStringList titles, keys;
        for (QAction* action : go.actions()) {
            // The separator is listed as "-" so that its place is checked too; its shortcut is the
            // empty entry in the keys.
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
            keys << action->shortcut().toString();
        }
        QCOMPARE(titles, QStringList({ "Diagnosis", "Agent sessions", "Processes", "Disk", "History", "Autopilot", "-",
                             "Read the Computer Now" }));
        QCOMPARE(keys, QStringList({ "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6", "", "Ctrl+R" }));

        go.page(Destination::history)->trigger();
        QCOMPARE(nav.destination(), Destination::history);
        QCOMPARE(opened, 1);
        QCOMPARE(read, 0);
        go.readNow()->trigger();
        QCOMPARE(read, 1);
        QCOMPARE(opened, 1);
        // Looks an action up by its exact title, capital letters included; a title that does not
        // match gives null.
        QCOMPARE(go.pageTitled("Processes"), go.page(Destination::processes));
        QVERIFY(!go.pageTitled("processes"));
    }

    void sidebarPictures()
    {
        // With this variable set, the pictures are also saved to that folder for a person to look
        // at; otherwise they are just measured.
        const QString folder = qEnvironmentVariable("MIREV_GRAB_DIR");
        // The palette belongs to the whole application, so the one in use is kept and put back
        // after both rounds.
        const QPalette original = QApplication::palette();
        for (const bool dark : { false, true }) {
            // Set before the sidebar is built, so each round starts with a new sidebar in its own
            // colours and not with one being recoloured.
            QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
            Nav nav;
            nav.setDestination(Destination::diagnosis);
            Sidebar sidebar(&nav);
            sidebar.setSnapshot(withFindingsAndSessions(3, { true, true, false }));
            sidebar.resize(Sidebar::columnWidth, 360);
            sidebar.setAutoFillBackground(true);
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            QCOMPARE(Appearances::of(&sidebar), dark ? Appearance::dark : Appearance::light);
            const QImage image = sidebar.grab().toImage();
            // grab() gives device pixels: at scale 2 the image is 432 x 720, and dividing by the
            // ratio brings back 216 x 360.
            QCOMPARE(image.size() / image.devicePixelRatio(), QSize(216, 360));
            if (!folder.isEmpty())
                QVERIFY(image.save(folder + (dark ? QStringLiteral("/sidebar-dark.png") : QStringLiteral("/sidebar-light.png"))));
        }
        QApplication::setPalette(original);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included below;
// Qt Test finds the private slots through it.
MIREV_TEST_WIDGETS_MAIN(TestMainWindow)
#include "tst_app_mainwindow.moc"
