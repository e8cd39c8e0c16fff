// Tests of polite window close requests on an X server of the test's own.
#include "Platform/WindowClose.h"
#include "Platform/Xcb.h"
#include "TestSupport.h"
#include "XServer.h"

#include <QFile>
#include <QProcess>

#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// A client of the test's own X server: makes windows and, when asked, plays the window manager.
class Desktop {
public:
    explicit Desktop(const QByteArray& display)
    {
        c_ = xcb_connect(display.constData(), nullptr);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Desktop()
    {
        if (managing_) {
            xcb_delete_property(c_, screen_->root, atom("_NET_SUPPORTED"));
            xcb_delete_property(c_, screen_->root, atom("_NET_CLIENT_LIST"));
            sync();
        }
        xcb_disconnect(c_);
    }

    bool ok() const { return !xcb_connection_has_error(c_) && screen_; }

    // A top-level window whose _NET_WM_PID is pid, taking WM_DELETE_WINDOW when deletable.
    xcb_window_t window(uint32_t pid, bool deletable)
    {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (deletable) {
            const xcb_atom_t del = atom("WM_DELETE_WINDOW");
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &del);
        }
        sync();
        return w;
    }

    // Becomes the window manager: takes the root's redirected requests, lists clients, and
    // supports _NET_CLOSE_WINDOW.
    bool manage(const QList<xcb_window_t>& clients)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        auto* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, screen_->root, XCB_CW_EVENT_MASK, &mask));
        std::free(error);
        if (error)
            return false;
        managing_ = true;
        const xcb_atom_t supported[] = {atom("_NET_CLIENT_LIST"), atom("_NET_CLOSE_WINDOW")};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 2, supported);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(clients.size()), clients.constData());
        sync();
        return true;
    }

    // The windows the window manager has been asked to close so far.
    QList<xcb_window_t> closeRequests()
    {
        sync();
        QList<xcb_window_t> windows;
        const xcb_atom_t close = atom("_NET_CLOSE_WINDOW");
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == close)
                    windows.append(message->window);
            }
            std::free(event);
        }
        return windows;
    }

    void sync() { Xcb::sync(c_); }

private:
    xcb_atom_t atom(const char* name) { return Xcb::atom(c_, name); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    bool managing_ = false;
};

} // namespace

class TestWindowClose : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> server;
    QByteArray display;

    // The pids written into windows by Desktop are only numbers: nothing is signalled. The one
    // process the test asks to close is its own close_client child.

    // Starts close_client on the test's display and waits until its window is up.
    bool startClient(QProcess& client, const QString& log)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLocal8Bit(display));
        client.setProcessEnvironment(env);
        client.start(MIREV_CLOSE_CLIENT, {log});
        if (!client.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return read(log) == "ready\n"; }, 5000);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<XServer>();
        display = server->display();
    }
    void cleanupTestCase() { server.reset(); }

    void noDisplayAsksNothing()
    {
        QVERIFY(!WindowClose::requestClose(std::nullopt, {1}));
        QVERIFY(!WindowClose::requestClose(QByteArray(), {1}));
        QVERIFY(!WindowClose::requestClose(QByteArray("unix:/nonexistent/mirev-no-such-display"), {1}));
    }

    void deletesTheWindowWithoutAWindowManager()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        const QString log = TestSupport::path("client.log");
        QProcess client;
        QVERIFY(startClient(client, log));
        const auto pid = int32_t(client.processId());

        QVERIFY(!WindowClose::requestClose(display, {}));
        QVERIFY(!WindowClose::requestClose(display, {pid + 100000}));
        QVERIFY(!client.waitForFinished(200));

        QVERIFY(WindowClose::requestClose(display, {pid}));
        QVERIFY(client.waitForFinished(5000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(read(log), QByteArray("ready\nWM_DELETE_WINDOW\n"));
    }

    void aWindowThatTakesNoRequestIsNotAsked()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        Desktop desktop(display);
        QVERIFY(desktop.ok());
        desktop.window(4141, false);
        QVERIFY(!WindowClose::requestClose(display, {4141}));
        desktop.window(4141, true);
        QVERIFY(WindowClose::requestClose(display, {4141}));
    }

    void theWindowManagerClosesItsClients()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        Desktop desktop(display);
        QVERIFY(desktop.ok());
        const xcb_window_t first = desktop.window(4242, false);
        const xcb_window_t second = desktop.window(4242, true);
        const xcb_window_t other = desktop.window(4343, true);
        const xcb_window_t unlisted = desktop.window(4444, true);
        QVERIFY(desktop.manage({first, second, other}));

        QVERIFY(WindowClose::requestClose(display, {4242}));
        QCOMPARE(desktop.closeRequests(), (QList<xcb_window_t>{first, second}));
        // Only the manager's clients are top-level windows while it lists them.
        QVERIFY(!WindowClose::requestClose(display, {4444}));
        QCOMPARE(desktop.closeRequests(), QList<xcb_window_t>{});
        Q_UNUSED(unlisted);
    }
};

MIREV_TEST_MAIN(TestWindowClose)
#include "tst_windowclose.moc"
