// Tests of the launched program: one copy per user.
#include "Children.h"
#include "MountNamespace.h"
#include "NotificationServer.h"
#include "Platform/Self/AppInfo.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "TrayWatcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Starts a copy that hands over to the one running, `kept`: it ends at once with status 0, and
    // the log holds `count` "secondInstance" lines, the last naming `kept`, and one "launch" line.
    void startHandingOver(QProcess& copy, const PrivateBus& bus, qint64 kept, int count)
    {
        start(copy, bus);
        QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 60000);
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        const QList<QJsonObject> lines = logLines(stateHome());
        QCOMPARE(ofKind(lines, "secondInstance").size(), count);
        QCOMPARE(ofKind(lines, "secondInstance").last().value("kept").toInteger(), kept);
        QCOMPARE(ofKind(lines, "launch").size(), 1);
    }
    // SIGTERM is a clean quit.
    void quit(QProcess& app)
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(180000));   // a sanitized build on a loaded machine ends slowly: it finishes its sample first
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

private slots:
    void cleanup() { Children::endAll(); }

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
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 60000);
        const QVariantMap props = watcher.properties(watcher.registrations.first());
        QCOMPARE(props.value("Id").toString(), "mirev");
        QCOMPARE(iconImage(props).size(), QSize(64, 64));
        QVERIFY(toolTip(props).first.startsWith(QLatin1String("Mirev, ")));
        QTRY_VERIFY(!ofKind(logLines(stateHome()), "launch").isEmpty());

        QProcess second;
        startHandingOver(second, bus, first.processId(), 1);
        if (QTest::currentTestFailed())
            return;
        const QList<QJsonObject> lines = logLines(stateHome());
        QCOMPARE(watcher.registrations.size(), 1); // the second copy showed no item
        // The first copy came forward: its main window opened.
        QTRY_COMPARE(ofKind(logLines(stateHome()), "window").size(), 1);
        QCOMPARE(ofKind(logLines(stateHome()), "window").first().value("open"), QJsonValue(true));
        QVERIFY(ofKind(lines, "secondInstance").first().value("session") != ofKind(lines, "launch").first().value("session"));

        // After a quit the next start is the only copy again.
        quit(first);
        QProcess third;
        start(third, bus);
        QTRY_COMPARE_WITH_TIMEOUT(ofKind(logLines(stateHome()), "launch").size(), 2, 60000);
        QCOMPARE(third.state(), QProcess::Running);
        quit(third);
    }

    // Two starts at the same instant, round after round: one runs, the other hands over to it,
    // whatever lock file an earlier copy left (none, an empty one from a crash between creating it
    // and writing its pid, one naming a dead copy).
    void twoStartsAtOnce_data()
    {
        QTest::addColumn<QString>("left");
        QTest::newRow("no lock file") << "none";
        QTest::newRow("an empty lock file") << "empty";
        QTest::newRow("a dead copy's lock file") << "dead";
    }
    void twoStartsAtOnce()
    {
        QFETCH(QString, left);
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        const QString lock = root + "/runtime/mirev.lock";
        constexpr int rounds = 4;
        for (int round = 1; round <= rounds; ++round) {
            QFile::remove(lock);
            if (left != "none") {
                QFile file(lock);
                QVERIFY(file.open(QIODevice::WriteOnly));
                if (left == "dead")
                    file.write("999999999\nMirev\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            }
            QProcess a;
            QProcess b;
            start(a, bus);
            start(b, bus);
            // The one that hands over ends; the other runs on.
            QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 60000);
            QProcess& second = a.state() == QProcess::NotRunning ? a : b;
            QProcess& first = &second == &a ? b : a;
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(ofKind(logLines(stateHome()), "launch").size(), round, 30000);
            QCOMPARE(first.state(), QProcess::Running);
            const QList<QJsonObject> seconds = ofKind(logLines(stateHome()), "secondInstance");
            QCOMPARE(seconds.size(), round);
            QCOMPARE(seconds.last().value("kept").toInteger(), first.processId());
            quit(first);
            QCOMPARE(ofKind(logLines(stateHome()), "launch").size(), round);
        }
    }

    // A live process holds the lock but has written nothing yet (a copy between taking the lock and
    // writing its pid): a start hands over to it, never runs beside it.
    void anEmptyLockHeldByALiveProcess()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        const QByteArray lock = QFile::encodeName(root + "/runtime/mirev.lock");
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QProcess copy;
        start(copy, bus);
        QVERIFY(copy.waitForFinished(180000));
        ::close(fd);
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 0);
        const QList<QJsonObject> lines = logLines(stateHome());
        QCOMPARE(ofKind(lines, "launch").size(), 0);
        QCOMPARE(ofKind(lines, "secondInstance").size(), 1);
        QCOMPARE(ofKind(lines, "secondInstance").first().value("kept").toInteger(), QCoreApplication::applicationPid());
    }

    // A start removes the new files a save left when a run ended before its rename, by the exact
    // names Mirev's own writers give them: beside the settings file, beside the file of the user's
    // a settings link leads to (a dotfiles folder), and in the history cache. The user's look-alike
    // names in those folders, and a save under way, stay.
    void aStartRemovesOnlyItsOwnNewFiles()
    {
        const QString config = root + "/home/.config/Mirev";
        const QString dotfiles = root + "/home/dotfiles";
        const QString history = root + "/home/.cache/Mirev/history";
        QVERIFY(QDir().mkpath(dotfiles));
        QVERIFY(QDir().mkpath(history));
        QVERIFY(QFile::rename(config + "/settings.json", dotfiles + "/mirev.json"));
        QVERIFY(QFile::link(dotfiles + "/mirev.json", config + "/settings.json"));
        struct Case {
            QString folder;
            QString name;
            mode_t mode;
            int ageSeconds;   // -1: a folder of that name
            bool removed;
        };
        const QList<Case> cases = {
            {config, "settings.json.new-a1B2c3", 0600, 3600, true},
            {config, "live-actions.json.new-Zx9Yw8", 0600, 3600, true},
            {config, "settings.json.new-a1B2c3x", 0600, 3600, false},
            {config, "notes.json.new-a1B2c3", 0600, 3600, false},
            {dotfiles, "mirev.json.new-q1w2e3", 0600, 3600, true},
            {dotfiles, "mirev.json.new-q1w2e4", 0600, 0, false},        // a save under way in another copy
            {dotfiles, "mirev.json.new-backup", 0644, 3600, false},     // not as Mirev makes them
            {dotfiles, "mirev.json.new-q1w2e", 0600, 3600, false},
            {dotfiles, "mirev.json.new-folder", 0700, -1, false},
            {dotfiles, "settings.json.new-a1B2c3", 0600, 3600, false},  // not the name the link leads to
            {dotfiles, "thesis.tex.new-backup", 0600, 3600, false},
            {dotfiles, "photos.new-202401", 0600, 3600, false},
            {history, "2024-01-05.json.new-r4T5y6", 0600, 3600, true},
            {history, "notes.json.new-r4T5y6", 0600, 3600, false},
            {history, "2024-01-05.jsonl.new-r4T5y6", 0600, 3600, false},
        };
        for (const Case& c : cases) {
            const QByteArray path = QFile::encodeName(c.folder + '/' + c.name);
            if (c.ageSeconds < 0) {
                QCOMPARE(::mkdir(path.constData(), c.mode), 0);
                continue;
            }
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, c.mode);
            QVERIFY(fd >= 0);
            QCOMPARE(::fchmod(fd, c.mode), 0);
            const struct timespec then[2] = {{time(nullptr) - c.ageSeconds, 0}, {time(nullptr) - c.ageSeconds, 0}};
            QCOMPARE(::futimens(fd, then), 0);
            ::close(fd);
        }

        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QProcess app;
        start(app, bus);
        QTRY_VERIFY_WITH_TIMEOUT(!ofKind(logLines(stateHome()), "launch").isEmpty(), 30000);
        quit(app);
        for (const Case& c : cases)
            QVERIFY2(QFileInfo::exists(c.folder + '/' + c.name) != c.removed, qPrintable(c.folder + '/' + c.name));
        QVERIFY(QFileInfo(config + "/settings.json").isSymLink());
        QVERIFY(QFileInfo::exists(dotfiles + "/mirev.json"));
    }

    // A runtime folder open to everyone, another user's lock in it (a link in its place): it is
    // neither used nor changed, the program takes the login manager's folder and says why. As root,
    // in a mount namespace of its own with a /run/user of its own.
    void aRuntimeFolderNotPrivateIsLeftAlone()
    {
        MIREV_REQUIRE_ROOT("another user's /run/user and a mount namespace are made by root only");
        MIREV_RUN_IN_MOUNT_NAMESPACE(TestLaunch, runtimeFolderInOwnNamespace);
    }
    void runtimeFolderInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(aRuntimeFolderNotPrivateIsLeftAlone);
        const char* over = QFileInfo("/run/user").isDir() ? "/run/user" : "/run";
        QVERIFY(::mount("tmpfs", over, "tmpfs", 0, "mode=0755") == 0);
        const QString login = QStringLiteral("/run/user/%1").arg(::geteuid());
        QVERIFY(QDir().mkpath(login));
        QCOMPARE(::chmod(QFile::encodeName(login).constData(), 0700), 0);
        const QString runtime = root + "/runtime";
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0777), 0);
        QVERIFY(QFile::link(root + "/theirs", runtime + "/mirev.lock"));

        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QProcess app;
        start(app, bus);
        QTRY_VERIFY_WITH_TIMEOUT(!ofKind(logLines(stateHome()), "launch").isEmpty(), 30000);
        QVERIFY(QFileInfo::exists(login + "/mirev.lock"));
        quit(app);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains("the runtime folder " + runtime + " ($XDG_RUNTIME_DIR) may be written in by other users "
                               "(mode 0777); it is left as it is, and " + login + " is used instead"),
                 qPrintable(said));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(runtime).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0777);
        QCOMPARE(QFileInfo(runtime + "/mirev.lock").symLinkTarget(), root + "/theirs");
        QVERIFY(!QFileInfo::exists(root + "/theirs"));
        QVERIFY(!QFileInfo::exists(runtime + "/mirev.socket"));
    }

    // The runtime folder removed under the running copy (logind removes it at logout while
    // processes may linger), then a start: the start hands over to the running copy, found on the
    // session bus or by the lock and socket it took again, and never runs beside it.
    void aCopyWhoseRuntimeFolderWentIsStillTheOne()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QProcess first;
        start(first, bus);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!ofKind(logLines(stateHome()), "launch").isEmpty(), 30000);

        // Gone at once, as logind takes it (it unmounts it): moved aside in one step, then
        // emptied. Emptied in place, the running copy could take its lock again in it before the
        // folder itself went.
        const QString gone = root + "/runtime-gone";
        QVERIFY(QDir().rename(root + "/runtime", gone));
        QVERIFY(QDir(gone).removeRecursively());
        QProcess second;
        startHandingOver(second, bus, first.processId(), 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(first.state(), QProcess::Running);
        QTRY_COMPARE(ofKind(logLines(stateHome()), "window").size(), 1);

        // It has its lock and socket again: the next start finds it there.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root + "/runtime/mirev.lock")
                                     && QFileInfo::exists(root + "/runtime/mirev.socket"), 30000);
        QProcess third;
        startHandingOver(third, bus, first.processId(), 2);
        if (QTest::currentTestFailed())
            return;
        quit(first);
    }

    // Another user's lock in the user's runtime folder, left there while it was open to others and
    // held by their process: the start replaces it and runs.
    void anotherUsersLockDoesNotStopAStart()
    {
        MIREV_REQUIRE_ROOT("a process of another user is started by root only");
        const QByteArray lock = QFile::encodeName(root + "/runtime/mirev.lock");
        const pid_t holder = Children::forkPaused([&lock] {
            const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            // A new user clears the parent-death signal: set again, so the holder ends with the test.
            return fd >= 0 && ::fchown(fd, 65534, 65534) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0
                && ::setuid(65534) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::flock(fd, LOCK_EX) == 0;
        });
        QVERIFY(holder > 0);
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QProcess app;
        start(app, bus);
        QTRY_VERIFY_WITH_TIMEOUT(!ofKind(logLines(stateHome()), "launch").isEmpty(), 60000);
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(ofKind(logLines(stateHome()), "secondInstance").size(), 0);
        struct stat st {};
        QCOMPARE(::stat(lock.constData(), &st), 0);
        QCOMPARE(st.st_uid, ::geteuid());
        quit(app);
    }

    // Nothing can hold the lock (no runtime folder of the user's own anywhere): the start stops, and
    // says why where a start from the menu is seen, in a notification, as well as on standard error.
    // As root, in a mount namespace of its own with an empty /run/user.
    void whatStopsAStartIsSaid()
    {
        MIREV_REQUIRE_ROOT("a mount namespace is made by root only");
        MIREV_RUN_IN_MOUNT_NAMESPACE(TestLaunch, stoppedStartInOwnNamespace);
    }
    void stoppedStartInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(whatStopsAStartIsSaid);
        const char* over = QFileInfo("/run/user").isDir() ? "/run/user" : "/run";
        QVERIFY(::mount("tmpfs", over, "tmpfs", 0, "mode=0755") == 0);
        // $XDG_RUNTIME_DIR and Qt's stand-in are files.
        QVERIFY(QDir(root + "/runtime").removeRecursively());
        QVERIFY(QDir().mkpath(root + "/tmp"));
        for (const QString& file : {root + "/runtime", root + "/tmp/runtime-root"}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        NotificationServer server(bus.connect("server"), {QStringLiteral("body")});
        QVERIFY(server.start());
        QProcess app;
        Children::guard(app);
        QProcessEnvironment env = environment(bus.address());
        env.insert(QStringLiteral("TMPDIR"), root + "/tmp");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(MIREV_BINARY), {});
        QVERIFY(app.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, 60000);
        // The wait above runs the event loop, where the start may already have been seen to end:
        // waitForFinished answers false for a process that has finished.
        QVERIFY(app.state() == QProcess::NotRunning || app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 1);
        QCOMPARE(server.calls.first().summary, QStringLiteral("Mirev cannot start"));
        QVERIFY2(server.calls.first().body.contains("no runtime folder of the user's own"),
                 qPrintable(server.calls.first().body));
        QVERIFY(QString::fromLocal8Bit(app.readAllStandardError()).contains("cannot make sure that only one copy runs"));
        QCOMPARE(ofKind(logLines(stateHome()), "launch").size(), 0);
    }

    // Another program saves the settings in place (truncates the file, then writes it) just as the
    // program starts: the start reads them whole once they are written and writes nothing over them,
    // since nothing changed. The test is that other program: it truncates the file, waits for the
    // start to open it, and writes it 0.4 s later.
    void settingsSavedInPlaceAtStartAreKept()
    {
        const QString file = root + "/home/.config/Mirev/settings.json";
        const QByteArray whole = "{\"firstRunDone\": true, \"lastRunVersion\": \"" + AppInfo::version().toUtf8()
            + "\", \"keepRunning\": [\"tmux new -s work\"], \"autopilotApproved\": [\"pause\"], \"thresholds\": "
              "{\"swapGB\": 4, \"swapOutMBps\": 5, \"memoryFreePct\": 10, \"diskFreeGB\": 15, \"loadPerCore\": 2, "
              "\"orphanMinHours\": 1, \"hogCPUPercent\": 50, \"hogMinHours\": 1, \"autoEndLeftovers\": false, "
              "\"autoLeftoverMinHours\": 1}}\n";
        const QByteArray name = QFile::encodeName(file);
        const int truncated = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        QVERIFY(truncated >= 0);
        struct stat before {};
        QCOMPARE(::fstat(truncated, &before), 0);
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0 && ::inotify_add_watch(watch, name.constData(), IN_OPEN) >= 0);

        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QProcess app;
        start(app, bus);
        struct pollfd opened = {watch, POLLIN, 0};
        QCOMPARE(::poll(&opened, 1, 60000), 1);
        ::close(watch);
        QTest::qSleep(400);
        QCOMPARE(::write(truncated, whole.constData(), size_t(whole.size())), ssize_t(whole.size()));
        ::close(truncated);

        // The status item comes after every write of the launch.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 60000);
        quit(app);
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), whole);
        struct stat after {};
        QCOMPARE(::stat(name.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(QDir(root + "/home/.config/Mirev").entryList({"settings.json.bad-*"}, QDir::Files), QStringList());
    }

    void aClickOnTheItemOpensThePanel()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        Watcher watcher(bus.connect("watcher"));
        QVERIFY(watcher.start());
        QProcess app;
        start(app, bus);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations.size(), 1, 60000);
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
#include "moc_NotificationServer.cpp"
#include "moc_TrayWatcher.cpp"
#include "tst_app_launch.moc"
