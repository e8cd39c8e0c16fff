// Tests of polite window close requests on an X server of the test's own.
#include "Platform/Desktop/WindowClose.h"
#include "TestSupport.h"
#include "XDesktop.h"
#include "XServer.h"

#include <QFile>
#include <QProcess>

#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// Checks which windows a close request reaches, by calling WindowClose::requestClose with a
// display and a set of pids and then looking at the receiving side. One server and its display
// name are shared by the tests, which skip themselves when that name is empty. A real client
// process proves delivery through its log and exit code, while windows made by XDesktop carry
// invented pids and cover the cases with and without a managed client list.
class TestWindowClose : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> server;
    // Empty when no X server could be run; the tests that need one check this before anything
    // else.
    QByteArray display;

    // The pids written into windows by XDesktop are only numbers: nothing is signalled. The one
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
        // A started process may not have mapped its window yet, so the log is polled until it
        // holds exactly the ready line.
        return QTest::qWaitFor([&] { return read(log) == "ready\n"; }, 5000);
    }
    // A file that can't be opened reads as empty, so polling may begin before the client has
    // created its log.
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

    // A missing display, an empty name and an unreachable server must each give false, even with a
    // pid to look for.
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

        // The requests that must miss come first, while the client still runs: no pids, then a pid
        // that isn't its own (5000 would become 105000).
        QVERIFY(!WindowClose::requestClose(display, {}));
        QVERIFY(!WindowClose::requestClose(display, {pid + 100000}));
        QVERIFY(!client.waitForFinished(200));

        QVERIFY(WindowClose::requestClose(display, {pid}));
        QVERIFY(client.waitForFinished(5000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        // Comparing the whole log also shows that the client recorded one delete request, with
        // none from the earlier calls.
        QCOMPARE(read(log), QByteArray("ready\nWM_DELETE_WINDOW\n"));
    }

    void aWindowThatTakesNoRequestIsNotAsked()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        XDesktop desktop(display);
        QVERIFY(desktop.ok());
        desktop.window(4141, false);
        QVERIFY(!WindowClose::requestClose(display, {4141}));
        // The same pid now has a second window that accepts the request, and that one is enough
        // for true.
        desktop.window(4141, true);
        QVERIFY(WindowClose::requestClose(display, {4141}));
    }

    void theWindowManagerClosesItsClients()
    {
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        XDesktop desktop(display);
        QVERIFY(desktop.ok());
        const xcb_window_t first = desktop.window(4242, false);
        const xcb_window_t second = desktop.window(4242, true);
        const xcb_window_t other = desktop.window(4343, true);
        const xcb_window_t unlisted = desktop.window(4444, true);
        QVERIFY(desktop.manage({first, second, other}));

        QVERIFY(WindowClose::requestClose(display, {4242}));
        // The first window takes no delete request itself, yet is expected here because the
        // request goes through the manager.
        QCOMPARE(desktop.closeRequests(), (QList<xcb_window_t>{first, second}));
        // Only the manager's clients are top-level windows while it lists them.
        QVERIFY(!WindowClose::requestClose(display, {4444}));
        // The two earlier requests must not show up again, so this list covers only what came
        // since the previous call.
        QCOMPARE(desktop.closeRequests(), QList<xcb_window_t>{});
        Q_UNUSED(unlisted);
    }
};

MIREV_TEST_MAIN(TestWindowClose)
#include "tst_windowclose.moc"
