// The settings store on disk: hand-written files, the earlier INI form, modes, unreadable files.
#include "Core/Autopilot/LiveActionsFile.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Thresholds.h"
#include "FailingDisk.h"
#include "MountNamespace.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QJsonObject stored(const QString& path)
{
    return QJsonDocument::fromJson(contents(path)).object();
}

const QByteArray handThresholds = R"({"swapGB": 4, "swapOutMBps": 5, "memoryFreePct": 10, "diskFreeGB": 15,
    "loadPerCore": 2, "orphanMinHours": 1, "hogCPUPercent": 50, "hogMinHours": 1,
    "autoEndLeftovers": false, "autoLeftoverMinHours": 1})";

} // namespace

class TestUserDefaults : public QObject {
    Q_OBJECT

    int serial = 0;
    QString folder;

    QString settingsFile() const { return folder + QStringLiteral("/Mirev/settings.json"); }
    QString iniFile() const { return folder + QStringLiteral("/Mirev/Mirev.conf"); }

private slots:
    void init()
    {
        // A folder of its own for each test, so the store reads each file fresh.
        folder = TestSupport::path(QStringLiteral("config-%1").arg(++serial));
        QVERIFY(QDir().mkpath(folder));
        UserDefaults::setFile(settingsFile());
    }

    // The settings live where the environment says when they are read, however often it changes.
    void theFileFollowsTheEnvironment()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", home);
            qputenv("XDG_CONFIG_HOME", config);
            UserDefaults::setFile(settingsFile());
        });
        UserDefaults::setFile(QString());
        const QString a = folder + QStringLiteral("/a");
        const QString b = folder + QStringLiteral("/b");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(a));
        QCOMPARE(UserDefaults::file(), a + QStringLiteral("/Mirev/settings.json"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(b));
        QCOMPARE(UserDefaults::file(), b + QStringLiteral("/Mirev/settings.json"));
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(a));
        QCOMPARE(UserDefaults::file(), a + QStringLiteral("/.config/Mirev/settings.json"));
        qputenv("HOME", QFile::encodeName(b));
        QCOMPARE(UserDefaults::file(), b + QStringLiteral("/.config/Mirev/settings.json"));
        // A relative value is not a folder: the one under the home stands.
        qputenv("XDG_CONFIG_HOME", "relative");
        QCOMPARE(UserDefaults::file(), b + QStringLiteral("/.config/Mirev/settings.json"));
    }

    void handWrittenFileInItsNaturalForm()
    {
        QVERIFY(put(settingsFile(), "{\n    \"keepRunning\": [\"tmux new -s work\"],\n    \"thresholds\": " + handThresholds
                                        + ",\n    \"x-note\": \"kept by hand\",\n    \"x-big\": 9007199254740993\n}\n"));
        QCOMPARE(KeepList::commands(), QSet<QString>{"tmux new -s work"});
        const auto thresholds = Thresholds::decode(UserDefaults::data("thresholds").value_or(QByteArray()));
        QVERIFY(thresholds);
        QCOMPARE(thresholds->swapGB, 4.0);
        QCOMPARE(thresholds->memoryFreePct, 10);
        {
            Monitor::Services services;
            services.log = [](const QString&, const QJsonObject&) {};
            Monitor monitor(services);
            QCOMPARE(monitor.thresholds(), *thresholds);
        }

        // The program writes its own keys; what it did not change stays as it was.
        const QJsonObject before = stored(settingsFile());
        UserDefaults::setBoolean("firstRunDone", true);
        KeepList::add("vim notes.md");
        const QJsonObject after = stored(settingsFile());
        QCOMPARE(after.value("x-note"), before.value("x-note"));
        QCOMPARE(after.value("thresholds"), before.value("thresholds"));
        QCOMPARE(after.value("keepRunning"), QJsonValue(QJsonArray{"tmux new -s work", "vim notes.md"}));
        QCOMPARE(after.value("firstRunDone"), QJsonValue(true));
        QVERIFY(contents(settingsFile()).contains("9007199254740993"));
    }

    void earlierIniFormIsReadAtFirstLaunch_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("list by hand") << QByteArray(R"(keepRunning=["tmux new -s work"])") << "keepRunning"
                                      << QJsonValue(QJsonArray{"tmux new -s work"});
        QTest::newRow("thresholds by hand") << "thresholds=" + QByteArray(handThresholds).replace('\n', ' ') << "thresholds"
                                            << QJsonValue(QJsonDocument::fromJson(handThresholds).object());
        QTest::newRow("boolean") << QByteArray("firstRunDone=true") << "firstRunDone" << QJsonValue(true);
        QTest::newRow("text") << QByteArray("usageSentDay=2024-05-03") << "usageSentDay" << QJsonValue("2024-05-03");
        QTest::newRow("bool as 1 stays as written") << QByteArray("firstRunDone=1") << "firstRunDone" << QJsonValue("1");
        QTest::newRow("list not json stays as written") << QByteArray("keepRunning=a, b") << "keepRunning"
                                                        << QJsonValue("a, b");
        QTest::newRow("quoted list of numbers") << QByteArray(R"(keepRunning="[1,2]")") << "keepRunning"
                                                << QJsonValue(QJsonArray{1, 2});
    }
    void earlierIniFormIsReadAtFirstLaunch()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QByteArray ini = "; written by hand\n[General]\n" + line + "\nlastRunVersion=1.0\n";
        QVERIFY(put(iniFile(), ini));
        QVERIFY(QFile::setPermissions(iniFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(UserDefaults::text("lastRunVersion"), std::optional<QString>("1.0"));
        QCOMPARE(stored(settingsFile()).value(key), value);
        // The earlier file keeps its bytes, and is the owner's alone.
        QCOMPARE(contents(iniFile()), ini);
        QCOMPARE(modeOf(iniFile()), 0600);
        QCOMPARE(modeOf(settingsFile()), 0600);
    }

    void valuesTheEarlierVersionWroteAreReadBack()
    {
        // The earlier store wrote every value as a text through Qt's INI writer.
        const QJsonObject lastFix{{"at", "2026-12-14T13:14:37Z"}, {"line", "Freed 1.2 GB · 3 ended"}};
        const QStringList dismissed{"a, \"quoted\" = [x]", "b;c#d", "é ü"};
        {
            QDir().mkpath(QFileInfo(iniFile()).path());
            QSettings earlier(iniFile(), QSettings::IniFormat);
            earlier.setValue("firstRunDone", "true");
            earlier.setValue("shareUsage", "false");
            earlier.setValue("usageID", "0B1C-UUID");
            earlier.setValue("thresholds", QString::fromUtf8(Thresholds().encode()));
            earlier.setValue("keepRunning", QString::fromUtf8(QJsonDocument(QJsonArray{"node /a b/server.js --port=3000"}).toJson(QJsonDocument::Compact)));
            earlier.setValue("autopilotApproved", "[]");
            earlier.setValue("dismissedSuggestions", QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(dismissed)).toJson(QJsonDocument::Compact)));
            earlier.setValue("lastFix", QString::fromUtf8(QJsonDocument(lastFix).toJson(QJsonDocument::Compact)));
            earlier.sync();
        }
        QCOMPARE(UserDefaults::boolean("firstRunDone"), std::optional<bool>(true));
        QCOMPARE(UserDefaults::boolean("shareUsage"), std::optional<bool>(false));
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("0B1C-UUID"));
        QCOMPARE(Thresholds::decode(UserDefaults::data("thresholds").value_or(QByteArray())), std::optional<Thresholds>(Thresholds()));
        QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"node /a b/server.js --port=3000"}));
        QCOMPARE(UserDefaults::textList("autopilotApproved"), std::optional<QStringList>(QStringList()));
        QCOMPARE(UserDefaults::textList("dismissedSuggestions"), std::optional<QStringList>(dismissed));
        QCOMPARE(UserDefaults::record("lastFix"), std::optional<QJsonObject>(lastFix));
    }

    void modesAreOwnerOnly()
    {
        const mode_t mask = ::umask(022);
        UserDefaults::setText("usageID", "x");
        QCOMPARE(modeOf(settingsFile()), 0600);
        QCOMPARE(modeOf(QFileInfo(settingsFile()).path()), 0700);

        // A file and folder an earlier version left readable by everyone are made private.
        QVERIFY(QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(settingsFile()).path()).constData(), 0755) == 0);
        UserDefaults::setText("usageID", "y");
        QCOMPARE(modeOf(settingsFile()), 0600);
        QCOMPARE(modeOf(QFileInfo(settingsFile()).path()), 0700);
        ::umask(mask);
    }

    void aLinkedFolderKeepsItsMode()
    {
        const QString target = folder + QStringLiteral("/dotfiles");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        QVERIFY(QFile::link(target, folder + QStringLiteral("/Mirev")));
        UserDefaults::setText("usageID", "x");
        QCOMPARE(modeOf(target), 0755);
        QCOMPARE(modeOf(target + QStringLiteral("/settings.json")), 0600);
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("x"));
    }

    void unreadableFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("{\"keepRunning\": [\"vim\"");
        QTest::newRow("not an object") << QByteArray("[\"vim\"]");
        QTest::newRow("a comment") << QByteArray("// mine\n{\"keepRunning\": [\"vim\"]}\n");
        QTest::newRow("larger than the bound")
            << "{\"x\": \"" + QByteArray(int(UserDefaults::maxFileBytes), 'a') + "\", \"keepRunning\": [\"vim\"]}";
    }
    void unreadableFileIsNeverOverwritten()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(put(settingsFile(), bytes));
        QVERIFY(!UserDefaults::textList("keepRunning"));
        // What the run sets lasts until quit, and the file stays as it was.
        UserDefaults::setText("usageID", "x");
        KeepList::add("top");
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("x"));
        QCOMPARE(KeepList::commands(), QSet<QString>{"top"});
        QVERIFY(contents(settingsFile()) == bytes);

        // Mended by hand, it is read again.
        QVERIFY(put(settingsFile(), "{\"keepRunning\": [\"vim\"]}"));
        QCOMPARE(KeepList::commands(), QSet<QString>{"vim"});
        QVERIFY(!UserDefaults::text("usageID"));
    }

    // A settings file Mirev did not write in the place of its own (a pipe, a link) is neither read
    // nor written through, and never blocks a read: the run keeps its values in memory.
    void entriesMirevDidNotWrite_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    void entriesMirevDidNotWrite()
    {
        QFETCH(QString, entry);
        const QString userFile = folder + QStringLiteral("/mine.json");
        const QByteArray userBytes = "{\"keepRunning\": [\"vim\"]}";
        QVERIFY(put(userFile, userBytes));
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        if (entry == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), settingsFile()));
        struct stat before {};
        QCOMPARE(::lstat(QFile::encodeName(settingsFile()).constData(), &before), 0);

        std::optional<QStringList> kept = QStringList{"not read"};
        QThread* reader = QThread::create([&] { kept = UserDefaults::textList("keepRunning"); });
        reader->start();
        if (!reader->wait(20000))
            qFatal("reading the settings hangs on a %s", qPrintable(entry));
        delete reader;
        QVERIFY(!kept);
        UserDefaults::setText("usageID", "x");
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("x"));
        struct stat after {};
        QCOMPARE(::lstat(QFile::encodeName(settingsFile()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(contents(userFile), userBytes);
    }

    // A settings file kept in a dotfiles folder behind a link (stow, chezmoi, home-manager) is read
    // through the link when it leads to a regular file of the user's, and saved by replacing that
    // file in its own folder: the link stays a link. A link to anything else is not followed: the run
    // keeps its values in memory, says why, and writes nothing through it.
    void linkedSettingsFile_data()
    {
        const QString notFollowed = "a symbolic link to something other than a regular file of yours, not followed";
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("why");
        QTest::newRow("a file of yours") << "mine" << "";
        QTest::newRow("a link to nothing") << "gone" << "a symbolic link to nothing, not followed";
        QTest::newRow("a folder") << "folder" << notFollowed;
        QTest::newRow("another user's file") << "theirs" << notFollowed;
        QTest::newRow("a device") << "zero" << notFollowed;
    }
    void linkedSettingsFile()
    {
        QFETCH(QString, target);
        QFETCH(QString, why);
        const QString dotfiles = folder + QStringLiteral("/dotfiles");
        const QString mine = dotfiles + QStringLiteral("/settings.json");
        const QByteArray bytes = "{\"keepRunning\": [\"vim\"]}";
        QVERIFY(put(mine, bytes));
        QVERIFY(::chmod(QFile::encodeName(mine).constData(), 0644) == 0);
        const QString copy = dotfiles + QStringLiteral("/theirs.json");
        QVERIFY(put(copy, bytes));
        // Root owns every file it makes, so its copy is handed to nobody; an ordinary user links to
        // one of root's files instead.
        QString theirs = copy;
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(copy).constData(), 65534, 65534), 0);
        else
            theirs = QStringLiteral("/etc/passwd");
        const QByteArray theirBytes = contents(theirs);
        QVERIFY(!theirBytes.isEmpty());
        const QHash<QString, QString> targets{{"mine", mine}, {"gone", dotfiles + "/gone.json"}, {"folder", dotfiles},
                                              {"theirs", theirs}, {"zero", "/dev/zero"}};
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QVERIFY(QFile::link(targets.value(target), settingsFile()));

        if (why.isEmpty()) {
            QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"vim"}));
            QCOMPARE(UserDefaults::problem(), std::nullopt);
            UserDefaults::setText("usageID", "x");
            QVERIFY(QFileInfo(settingsFile()).isSymLink());
            QCOMPARE(QFileInfo(settingsFile()).symLinkTarget(), mine);
            QCOMPARE(stored(mine).value("usageID").toString(), QString("x"));
            QCOMPARE(stored(mine).value("keepRunning").toArray(), QJsonArray({"vim"}));
            QCOMPARE(modeOf(mine), 0600);
            QCOMPARE(QDir(dotfiles).entryList(QDir::Files), (QStringList{"settings.json", "theirs.json"}));
            // A change made to the file behind the link is seen.
            QVERIFY(put(mine, "{\"keepRunning\": [\"emacs\"]}"));
            QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"emacs"}));
            return;
        }
        QVERIFY(!UserDefaults::textList("keepRunning"));
        QCOMPARE(UserDefaults::problem(), QString("The settings file " + Folders::display(settingsFile()) + " cannot be read (" + why
                                              + "); it is left as it is, and settings changed now last until quit."));
        UserDefaults::setText("usageID", "x");
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("x"));
        QCOMPARE(QFileInfo(settingsFile()).symLinkTarget(), targets.value(target));
        QCOMPARE(contents(mine), bytes);
        QCOMPARE(contents(theirs), theirBytes);
        QVERIFY(!QFileInfo::exists(dotfiles + "/gone.json"));
    }

    // A failed sync is a failed save: the file keeps what it held, no new file stays beside it, and
    // the value changed lasts in memory until quit. On a FUSE file system whose syncs of files, or
    // of folders, fail with EIO.
    void aFailedSyncKeepsTheOldFile()
    {
        MIREV_REQUIRE_ROOT("mounting a FUSE file system takes root");
        const MountNamespace::Run run = MountNamespace::run("failedSyncInOwnNamespace");
        if (!run.made)
            QSKIP(qPrintable("this machine does not let the test make a mount namespace: " + run.output));
        QVERIFY2(run.passed("TestUserDefaults::failedSyncInOwnNamespace"), run.output.constData());
        // Said once, on standard error.
        QVERIFY2(run.output.contains("cannot be saved in") && run.output.contains("(Input/output error)"),
                 run.output.constData());
    }
    void failedSyncInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(aFailedSyncKeepsTheOldFile);
        QTemporaryDir dir;
        for (const QString& fail : {QStringLiteral("--files"), QStringLiteral("--folders")}) {
            const QString backing = dir.path() + "/backing" + fail;
            const QString top = dir.path() + "/mnt" + fail;
            const QByteArray old = "{\"usageID\": \"before\"}\n";
            QVERIFY(put(backing + "/settings.json", old));
            QCOMPARE(::chmod(QFile::encodeName(backing + "/settings.json").constData(), 0600), 0);
            const FailingDisk disk(backing, top, {fail});
            QVERIFY(disk.mounted());
            UserDefaults::setFile(top + "/settings.json");
            QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("before"));
            UserDefaults::setText("usageID", "after");
            QCOMPARE(contents(backing + "/settings.json"), old);
            QCOMPARE(QDir(backing).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.json"});
            QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("after"));
            UserDefaults::setFile(settingsFile());
        }
    }

    // Another program saving the file in place (truncating it, then writing) as Mirev reads it: the
    // file read empty or cut short is read again a moment later, whole, and what Mirev then writes
    // keeps the other program's values. The other program is a shell that writes its part once it
    // has started and slept a little, with the shell's own printf.
    void aFileBeingSavedInPlaceIsReadWhole_data()
    {
        QTest::addColumn<int>("written");   // bytes of the whole file already there
        QTest::newRow("empty, then written") << 0;
        QTest::newRow("cut short, then finished") << 30;
    }
    void aFileBeingSavedInPlaceIsReadWhole()
    {
        QFETCH(int, written);
        const QByteArray whole = "{\"keepRunning\": [\"tmux new -s work\"], \"autopilotApproved\": [\"pause\"], \"thresholds\": "
            + handThresholds + "}\n";
        QVERIFY(put(settingsFile(), whole.left(written)));
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("REST", QString::fromUtf8(whole.mid(written)));
        env.insert("FILE", settingsFile());
        other.setProcessEnvironment(env);
        other.start("/bin/sh", {"-c", "echo started; sleep 0.2; printf '%s' \"$REST\" >> \"$FILE\""});
        QVERIFY(other.waitForStarted(10000));
        QVERIFY(other.waitForReadyRead(10000));

        QCOMPARE(KeepList::commands(), QSet<QString>{"tmux new -s work"});
        QVERIFY(!UserDefaults::problem());
        QVERIFY(other.waitForFinished(10000));
        UserDefaults::setText("lastRunVersion", "1.0");
        const QJsonObject after = stored(settingsFile());
        QCOMPARE(after.value("keepRunning"), QJsonValue(QJsonArray{"tmux new -s work"}));
        QCOMPARE(after.value("autopilotApproved"), QJsonValue(QJsonArray{"pause"}));
        QCOMPARE(after.value("thresholds"), QJsonValue(QJsonDocument::fromJson(handThresholds).object()));
        QCOMPARE(after.value("lastRunVersion"), QJsonValue("1.0"));
    }

    // A file that stays empty past the moment reads as no settings; what Mirev saves then takes
    // its place, and the empty file is kept aside as settings.json.bad-TIME, so that what another
    // program writes into it still (it truncated the file and is slow to write) is kept there.
    void aFileReadEmptyIsKeptAsideWhenReplaced()
    {
        const QByteArray whole = "{\"keepRunning\": [\"tmux new -s work\"]}\n";
        QVERIFY(put(settingsFile(), QByteArray()));
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WHOLE", QString::fromUtf8(whole));
        env.insert("FILE", settingsFile());
        other.setProcessEnvironment(env);
        // It writes when told: after Mirev has saved.
        other.start("/bin/sh", {"-c", "exec 3>>\"$FILE\"; echo open; read line; printf '%s' \"$WHOLE\" >&3"});
        QVERIFY(other.waitForStarted(10000));
        QVERIFY(other.waitForReadyRead(10000));

        QVERIFY(!UserDefaults::textList("keepRunning"));
        UserDefaults::setText("lastRunVersion", "1.0");
        other.write("go\n");
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(stored(settingsFile()), QJsonObject({{"lastRunVersion", "1.0"}}));
        const QStringList aside = QDir(QFileInfo(settingsFile()).path()).entryList({"settings.json.bad-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^settings\\.json\\.bad-\\d{8}T\\d{6}Z$").match(aside.first()).hasMatch(),
                 qPrintable(aside.first()));
        QCOMPARE(contents(QFileInfo(settingsFile()).path() + "/" + aside.first()), whole);
        // The next save replaces the file Mirev wrote, with nothing more kept aside.
        UserDefaults::setText("usageID", "x");
        QCOMPARE(QDir(QFileInfo(settingsFile()).path()).entryList({"settings.json.bad-*"}, QDir::Files).size(), 1);
    }

    // A file system that cannot sync a folder at all (it answers EINVAL or ENOTSUP) still saves the
    // settings and the autopilot's record of open actions: the file was synced and renamed, which
    // is all such a file system offers. A folder sync that fails (EIO) fails the save, as above.
    void aFolderThatCannotBeSyncedStillSaves()
    {
        MIREV_REQUIRE_ROOT("mounting a FUSE file system takes root");
        const MountNamespace::Run run = MountNamespace::run("unsupportedSyncInOwnNamespace");
        if (!run.made)
            QSKIP(qPrintable("this machine does not let the test make a mount namespace: " + run.output));
        QVERIFY2(run.passed("TestUserDefaults::unsupportedSyncInOwnNamespace"), run.output.constData());
        QVERIFY2(!run.output.contains("cannot be saved in"), run.output.constData());
    }
    void unsupportedSyncInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(aFolderThatCannotBeSyncedStillSaves);
        QTemporaryDir dir;
        for (const QString& answer : {QStringLiteral("EINVAL"), QStringLiteral("ENOTSUP")}) {
            const QString backing = dir.path() + "/backing-" + answer;
            const QString top = dir.path() + "/mnt-" + answer;
            QVERIFY(put(backing + "/settings.json", "{\"usageID\": \"before\"}\n"));
            QCOMPARE(::chmod(QFile::encodeName(backing + "/settings.json").constData(), 0600), 0);
            const FailingDisk disk(backing, top, {"--folders", "--answer", answer});
            QVERIFY(disk.mounted());
            UserDefaults::setFile(top + "/settings.json");
            UserDefaults::setText("usageID", "after");
            QCOMPARE(stored(backing + "/settings.json").value("usageID"), QJsonValue("after"));
            QVERIFY(!UserDefaults::problem());
            LiveAction paused;
            paused.id = QUuid::createUuid();
            paused.decision = Decision{Decision::Action::pause, "Slack", {4101}, 300ull << 20, "idle 40 min"};
            paused.pids = {4101};
            paused.at = QDateTime::currentDateTimeUtc();
            paused.touched = {{4101, 5, {}, {}, {}}};
            QString error;
            QVERIFY2(LiveActionsFile::save({paused}, &error), qPrintable(error));
            QCOMPARE(QDir(backing).entryList(QDir::Files | QDir::Hidden), (QStringList{"live-actions.json", "settings.json"}));
            UserDefaults::setFile(settingsFile());
        }
    }

    // An earlier file that is garbage gives no keys but Mirev's own; one that is a link is not read.
    void earlierFileOfGarbage()
    {
        QByteArray garbage = "[General]\nfirstRunDone=true\nx-junk=1\n\xff\xfe=\x01\x02\n[Other]\nkey=value\n";
        for (int i = 0; i < 64; ++i)
            garbage += QByteArray::number(i * 7919) + "=" + QByteArray(i, '\x7f') + "\n";
        QVERIFY(put(iniFile(), garbage));
        QCOMPARE(UserDefaults::boolean("firstRunDone"), std::optional<bool>(true));
        QCOMPARE(stored(settingsFile()).keys(), QStringList{"firstRunDone"});
    }
    void earlierFileThroughALink()
    {
        const QString userFile = folder + QStringLiteral("/mine.conf");
        QVERIFY(put(userFile, "firstRunDone=true\n"));
        QVERIFY(QDir().mkpath(QFileInfo(iniFile()).path()));
        QVERIFY(QFile::link(userFile, iniFile()));
        QVERIFY(!UserDefaults::boolean("firstRunDone"));
        QVERIFY(!QFileInfo::exists(settingsFile()));
        QCOMPARE(modeOf(userFile), 0644);
    }

    void aFolderInThePlaceOfTheFile()
    {
        QVERIFY(QDir().mkpath(settingsFile()));
        QVERIFY(!UserDefaults::text("usageID"));
        UserDefaults::setText("usageID", "x");
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("x"));
        QVERIFY(QFileInfo(settingsFile()).isDir());
    }

    void changesOnDiskAreSeen()
    {
        UserDefaults::setText("usageID", "x");
        QVERIFY(put(settingsFile(), "{\"usageID\": \"edited by hand\"}"));
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("edited by hand"));
        QFile::remove(settingsFile());
        QVERIFY(!UserDefaults::contains("usageID"));
    }

    void anEqualValueIsNotWrittenAgain()
    {
        UserDefaults::setTextList("keepRunning", {"a"});
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(settingsFile()).constData(), &before), 0);
        UserDefaults::setTextList("keepRunning", {"a"});
        UserDefaults::remove("absent");
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(settingsFile()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
};

MIREV_TEST_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
