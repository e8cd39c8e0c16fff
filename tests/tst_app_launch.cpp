// Tests of the launched program: one copy per user.
#include "Children.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TrayWatcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

namespace {

// The log lines a copy wrote, in order, from every day file of its log folder.
QList<QJsonObject> logLines(const QString& stateHome)
{
    QList<QJsonObject> lines;
    const QDir folder(stateHome + QStringLiteral("/Mirev"));
    for (const QString& name : folder.entryList({ QStringLiteral("*.jsonl") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        }
    }
    return lines;
}

QList<QJsonObject> ofKind(const QList<QJsonObject>& lines, const QString& kind)
{
    QList<QJsonObject> out;
    for (const QJsonObject& line : lines) {
        if (line.value("kind").toString() == kind)
            out << line;
    }
    return out;
}

} // namespace

// Starts the real program, as a user would, in a home of the test's own and on a private bus
// with the test's tray watcher; not under the test runner, so it logs and checks for a copy.
class TestLaunch : public QObject {
    Q_OBJECT
private:
    QString root;
    QProcessEnvironment environment(const QString& busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("RUVELDEN_UNDER_TEST"));
        env.insert(QStringLiteral("HOME"), root + "/home");
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + "/home/.config");
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + "/home/.local/state");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + "/home/.cache");
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + "/home/.local/share");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + "/runtime");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    QString stateHome() const { return root + "/home/.local/state"; }
    void start(QProcess& app, const PrivateBus& bus)
    {
        Children::guard(app);
        app.setProcessEnvironment(environment(bus.address()));
        app.start(QStringLiteral(MIREV_BINARY), {});
        QVERIFY(app.waitForStarted(5000));
    }
    // SIGTERM is a clean quit.
    void quit(QProcess& app)
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(60000));   // a sanitized build on a loaded machine ends slowly
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

private slots:
    void init()
    {
        static int round = 0;
        root = TestSupport::path(QStringLiteral("launch-%1").arg(++round));
        QDir().mkpath(root + "/home/.config/Mirev");
        QDir().mkpath(root + "/runtime");
        QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(root + "/home/.config/Mirev/settings.json");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"firstRunDone\": true}\n");
    }

    void oneCopyPerUser()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());

        QProcess first;
        start(first, bus);
        // Its item comes up with the ring and the label in the tooltip.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 10000);
        const QVariantMap props = watcher.properties(watcher.registrations.first());
        QCOMPARE(props.value("Id").toString(), "mirev");
        QCOMPARE(iconImage(props).size(), QSize(64, 64));
        QVERIFY(toolTip(props).first.startsWith(QLatin1String("Mirev, ")));
        QTRY_VERIFY(!ofKind(logLines(stateHome()), "launch").isEmpty());

        QProcess second;
        start(second, bus);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QList<QJsonObject> lines = logLines(stateHome());
        const QList<QJsonObject> seconds = ofKind(lines, "secondInstance");
        QCOMPARE(seconds.size(), 1);
        QCOMPARE(seconds.first().value("kept").toInteger(), first.processId());
        QCOMPARE(ofKind(lines, "launch").size(), 1);
        QCOMPARE(watcher.registrations.size(), 1); // the second copy showed no item
        // The first copy came forward: its main window opened.
        QTRY_COMPARE(ofKind(logLines(stateHome()), "window").size(), 1);
        QCOMPARE(ofKind(logLines(stateHome()), "window").first().value("open"), QJsonValue(true));
        QVERIFY(ofKind(lines, "secondInstance").first().value("session") != ofKind(lines, "launch").first().value("session"));

        // After a quit the next start is the only copy again.
        quit(first);
        QProcess third;
        start(third, bus);
        QTRY_COMPARE_WITH_TIMEOUT(ofKind(logLines(stateHome()), "launch").size(), 2, 10000);
        QCOMPARE(third.state(), QProcess::Running);
        quit(third);
    }

    void aClickOnTheItemOpensThePanel()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QProcess app;
        start(app, bus);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 10000);
        // Not under the test runner the window is closed after launch and nothing logs "window".
        QTest::qWait(300);
        QCOMPARE(ofKind(logLines(stateHome()), "window").size(), 0);
        QCOMPARE(watcher.callItem(watcher.registrations.first(), "Activate", { 5, 5 }).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(ofKind(logLines(stateHome()), "panel").size(), 1);
        QCOMPARE(ofKind(logLines(stateHome()), "window").size(), 0);
        // It quits with the panel open.
        quit(app);
    }
};

MIREV_TEST_WIDGETS_MAIN(TestLaunch)
#include "tst_app_launch.moc"
#include "moc_TrayWatcher.cpp"
