// Tests of the X11 focus watcher on an X server of the test's own.
#include "Platform/FocusWatcher.h"
#include "Platform/Xcb.h"
#include "TestSupport.h"
#include "XServer.h"
#include "support/FakeFocusWatcher.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// A client of the test's own X server that plays the window manager's part.
class Desktop {
public:
    explicit Desktop(const QByteArray& display)
    {
        c_ = xcb_connect(display.constData(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        active_ = atom("_NET_ACTIVE_WINDOW");
        pid_ = atom("_NET_WM_PID");
    }
    ~Desktop() { xcb_disconnect(c_); }

    bool ok() const { return !xcb_connection_has_error(c_) && screen_; }

    // A window whose _NET_WM_PID is pid (none when 0).
    xcb_window_t window(uint32_t pid)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        if (pid)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_flush(c_);
        return w;
    }

    void activate(xcb_window_t w)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, active_, XCB_ATOM_WINDOW, 32, 1, &w);
        sync();
    }

    void sync() { Xcb::sync(c_); }

private:
    xcb_atom_t atom(const char* name) { return Xcb::atom(c_, name); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t active_ = XCB_ATOM_NONE;
    xcb_atom_t pid_ = XCB_ATOM_NONE;
};

} // namespace

class TestFocusWatcher : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> server;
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
        Desktop desktop(display);
        QVERIFY(desktop.ok());
        const xcb_window_t first = desktop.window(4242);
        const xcb_window_t second = desktop.window(4343);
        const xcb_window_t sameApp = desktop.window(4343);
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
        QTest::qWait(100);
        QCOMPARE(spy.size(), 2);

        desktop.activate(noPid);
        QTRY_COMPARE(watcher.frontmostPid(), std::nullopt);
        desktop.activate(XCB_WINDOW_NONE);
        desktop.activate(second);
        QTRY_COMPARE(spy.size(), 3);
        QCOMPARE(spy.at(2).at(0).toInt(), 4343);
    }

    void knowsTheWindowInFrontAtStart()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        Desktop desktop(display);
        desktop.activate(desktop.window(5151));
        X11FocusWatcher watcher(display);
        QCOMPARE(watcher.frontmostPid(), 5151);
    }

    void aServerThatGoesAway()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            QSKIP("no Xvfb to run an X server");
        QProcess own;
        own.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp"});
        QVERIFY(own.waitForReadyRead(10000));
        const QByteArray ownDisplay = ':' + own.readLine().trimmed();
        X11FocusWatcher watcher(ownDisplay);
        {
            Desktop desktop(ownDisplay);
            desktop.activate(desktop.window(6161));
            QTRY_COMPARE(watcher.frontmostPid(), 6161);
        }
        own.terminate();
        QVERIFY(own.waitForFinished(5000));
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
        QCOMPARE(spy.size(), 2);
        QCOMPARE(watcher.frontmostPid(), 7);
    }
};

MIREV_TEST_MAIN(TestFocusWatcher)
#include "tst_focuswatcher.moc"
