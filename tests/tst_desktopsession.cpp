// Tests of the desktop session's servers: the display server by its lock file, the bus by its own word.
#include "Fixtures.h"
#include "Platform/Desktop/DesktopSession.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QFile>

class TestDesktopSession : public QObject {
    Q_OBJECT
private slots:
    void displayServer_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("lock");   // the content of .X7-lock; none written when null
        QTest::addColumn<int>("pid");           // 0: none
        const QByteArray written = "      5001\n";
        QTest::newRow("local display") << ":7" << written << 5001;
        QTest::newRow("with a screen") << ":7.0" << written << 5001;
        QTest::newRow("unix form") << "unix:7" << written << 5001;
        QTest::newRow("remote display") << "localhost:7.0" << written << 0;
        QTest::newRow("no display") << "" << written << 0;
        QTest::newRow("no lock file") << ":7" << QByteArray() << 0;
        QTest::newRow("not a pid") << ":7" << QByteArray("xyz\n") << 0;
        QTest::newRow("zero") << ":7" << QByteArray("         0\n") << 0;
    }
    void displayServer()
    {
        QFETCH(QString, display);
        QFETCH(QByteArray, lock);
        QFETCH(int, pid);
        const QString folder = TestSupport::path("x11-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QDir().mkpath(folder);
        QFile::remove(folder + "/.X7-lock");
        if (!lock.isNull())
            Fixtures::writeFile(folder + "/.X7-lock", lock);
        const auto found = DesktopSession::displayServer(display, folder);
        QCOMPARE(found.value_or(0), pid);
    }

    // The test's own session bus names its daemon, a process of this machine.
    void busServer()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        const auto pid = DesktopSession::busServer(bus);
        QVERIFY(pid.has_value());
        QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QVERIFY2(comm.readAll().startsWith("dbus-"), qPrintable(QString::number(*pid)));
        QCOMPARE(DesktopSession::busServer(QDBusConnection(QStringLiteral("none"))), std::nullopt);
    }

    // Both found without blocking the calling thread: the answer comes later, through its event loop.
    void serversWithoutWaiting()
    {
        const QString folder = TestSupport::path("x11-async");
        QDir().mkpath(folder);
        Fixtures::writeFile(folder + "/.X7-lock", "      5001\n");
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const auto daemon = DesktopSession::busServer(bus);
        QVERIFY(daemon.has_value());
        std::optional<QSet<int32_t>> found;
        QObject context;
        DesktopSession::servers(":7", folder, bus, &context, [&](const QSet<int32_t>& pids) { found = pids; });
        QVERIFY(!found);
        QTRY_VERIFY(found.has_value());
        QCOMPARE(*found, (QSet<int32_t>{5001, *daemon}));
        // No bus: the display server alone.
        found.reset();
        DesktopSession::servers(":7", folder, QDBusConnection(QStringLiteral("none")), &context,
                                [&](const QSet<int32_t>& pids) { found = pids; });
        QTRY_VERIFY(found.has_value());
        QCOMPARE(*found, QSet<int32_t>{5001});
    }
};

MIREV_TEST_MAIN(TestDesktopSession)
#include "tst_desktopsession.moc"
