// Tests of the X11 focus watcher on an X server of the test's own.
#include "Platform/Desktop/FocusWatcher.h"
#include "TestSupport.h"
#include "XDesktop.h"
#include "XServer.h"
#include "support/FakeFocusWatcher.h"

#include <QSignalSpy>

#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// Follows the process whose window is active on an X server started for the tests. One server
// serves the whole class, and its display name stays empty when none could be started; the tests
// that need it then skip, while those on choosing a display, on having none and on the fake run
// anyway. XDesktop makes windows with a given pid and marks one as active, and the watcher's
// frontmostPid and its activated signal are checked against that.
class TestFocusWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> server;
    // Filled once in initTestCase; empty means that there is no server to connect to.
    QByteArray display;

    // The pids below are only numbers written into window properties: nothing is signalled.

private slots:
    void initTestCase()
    {
        server = std::make_unique<XServer>();
        display = server->display();
    }
    void cleanupTestCase() { server.reset(); }

    void sessionDisplay_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("expected");   // empty: none
        QTest::newRow("x11") << QByteArray(":0") << QByteArray() << QByteArray("x11") << QByteArray(":0");
        QTest::newRow("no session type") << QByteArray(":1") << QByteArray() << QByteArray() << QByteArray(":1");
        // A Wayland display or a session type of wayland is each enough to give no X display, even
        // though DISPLAY is set; the two rows below check them one at a time.
        QTest::newRow("wayland with xwayland") << QByteArray(":0") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray();
        QTest::newRow("wayland session type") << QByteArray(":0") << QByteArray() << QByteArray("wayland") << QByteArray();
        QTest::newRow("wayland display") << QByteArray(":0") << QByteArray("wayland-0") << QByteArray() << QByteArray();
        QTest::newRow("headless") << QByteArray() << QByteArray() << QByteArray("tty") << QByteArray();
    }
    void sessionDisplay()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, expected);
        QCOMPARE(X11FocusWatcher::sessionDisplay(display, wayland, type),
                 expected.isEmpty() ? std::nullopt : std::optional<QByteArray>(expected));
    }

    void noDisplay()
    {
        // Two ways to end up without a connection, no display name and a name nobody listens on;
        // both must leave a watcher that can still be asked for its pid.
        X11FocusWatcher none(std::nullopt);
        QVERIFY(!none.connected());
        QCOMPARE(none.frontmostPid(), std::nullopt);
        X11FocusWatcher unreachable(QByteArray("unix:/nonexistent/mirev-no-such-display"));
        QVERIFY(!unreachable.connected());
        QCOMPARE(unreachable.frontmostPid(), std::nullopt);
    }

    void followsTheActiveWindow()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        XDesktop desktop(display);
        QVERIFY(desktop.ok());
        const xcb_window_t first = desktop.window(4242);
        const xcb_window_t second = desktop.window(4343);
        const xcb_window_t sameApp = desktop.window(4343);
        // Pid 0 stands for a window that names no process.
        const xcb_window_t noPid = desktop.window(0);

        X11FocusWatcher watcher(display);
        QVERIFY(watcher.connected());
        QCOMPARE(watcher.frontmostPid(), std::nullopt);
        QSignalSpy spy(&watcher, &FocusWatcher::activated);

        desktop.activate(first);
        QTRY_COMPARE(watcher.frontmostPid(), 4242);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 4242);

        desktop.activate(second);
        QTRY_COMPARE(watcher.frontmostPid(), 4343);
        desktop.activate(sameApp);
        // That no signal comes cannot be polled for, so the test waits a fixed time. The second
        // window has the same pid, 4343, so the count stays at 2.
        QTest::qWait(100);
        QCOMPARE(spy.size(), 2);

        desktop.activate(noPid);
        QTRY_COMPARE(watcher.frontmostPid(), std::nullopt);
        desktop.activate(XCB_WINDOW_NONE);
        desktop.activate(second);
        // Losing the front process sends no signal but forgets the pid, so 4343 coming back counts
        // as a new activation, the third.
        QTRY_COMPARE(spy.size(), 3);
        QCOMPARE(spy.at(2).at(0).toInt(), 4343);
    }

    void knowsTheWindowInFrontAtStart()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        XDesktop desktop(display);
        desktop.activate(desktop.window(5151));
        X11FocusWatcher watcher(display);
        // Compared at once, without retrying: the pid must be known when the constructor returns.
        QCOMPARE(watcher.frontmostPid(), 5151);
    }

    void aServerThatGoesAway()
    {
        // A server of its own, because the test ends it and the shared one has to go on for the
        // other tests.
        XServer own;
        const QByteArray ownDisplay = own.display();
        if (ownDisplay.isEmpty())
            QSKIP("no Xvfb to run an X server");
        X11FocusWatcher watcher(ownDisplay);
        {
            // The block closes the desktop's connection before the server is ended.
            XDesktop desktop(ownDisplay);
            desktop.activate(desktop.window(6161));
            QTRY_COMPARE(watcher.frontmostPid(), 6161);
        }
        QVERIFY(own.end());
        QTRY_VERIFY(!watcher.connected());
        QCOMPARE(watcher.frontmostPid(), std::nullopt);
    }

    void fake()
    {
        FakeFocusWatcher watcher;
        QSignalSpy spy(&watcher, &FocusWatcher::activated);
        watcher.setFrontmost(7);
        watcher.setFrontmost(7);
        watcher.setFrontmost(std::nullopt);
        watcher.setFrontmost(7);
        // The repeated 7 and the nullopt send nothing; the first 7 and the 7 after the nullopt
        // make two.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(watcher.frontmostPid(), 7);
    }
};

MIREV_TEST_MAIN(TestFocusWatcher)
#include "tst_focuswatcher.moc"
