// The live-actions file: what it keeps of each action, and a file it cannot read.
#include "Core/Autopilot/LiveActionsFile.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

class TestLiveActionsFile : public QObject {
    Q_OBJECT

    static LiveAction action(Decision::Action verb, QList<Lever::ActedOn> touched)
    {
        LiveAction a;
        a.id = QUuid::createUuid();
        a.decision = Decision{verb, QStringLiteral("Slack"), {}, 300ull << 20, QStringLiteral("idle 40 min")};
        for (const Lever::ActedOn& t : touched)
            a.pids.append(t.pid);
        a.decision.pids = a.pids;
        a.at = Fixtures::now;
        a.touched = std::move(touched);
        return a;
    }

private slots:
    void init() { QFile::remove(LiveActionsFile::path()); }

    void livesBesideTheSettings()
    {
        QCOMPARE(QFileInfo(LiveActionsFile::path()).absolutePath(), QFileInfo(UserDefaults::file()).absolutePath());
    }

    void keepsWhatTheUndoNeeds()
    {
        const QList<LiveAction> open{
            action(Decision::Action::pause, {{4101, 123456789012ull, {}, {}, {}}, {4102, 7, {}, {}, {}}}),
            action(Decision::Action::demote, {{4103, 99, {{4103, 0, 4 << 13, 0}, {4104, std::nullopt, std::nullopt, -5}}, {}, {}}}),
            // Slowed through the user's manager: its scope, the weight its undo gives back and its
            // control group; one from before the group was recorded.
            action(Decision::Action::demote,
                   {{4105, 42, {{4105, std::nullopt, 0, std::nullopt}},
                     ServiceManager::Scope{"app-render-4105.scope", 250, "/user.slice/user@1000.service/app.slice/app-render-4105.scope"}, {}},
                    {4106, 43, {}, ServiceManager::Scope{"mirev-slow-4105-42.scope", 250, {}}, {}}}),
            // Slowed through its session group: the group and the nice its undo gives back.
            action(Decision::Action::demote, {{4107, 44, {{4107, std::nullopt, 0, std::nullopt}}, {}, Priority::Autogroup{8812, 0}}}),
        };
        QVERIFY(LiveActionsFile::save(open));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(LiveActionsFile::path()) & others, QFileDevice::Permissions());
        QCOMPARE(LiveActionsFile::load(), open);
    }

    // Only a scope is given a weight back at launch (never a service, whose settings would outlive
    // it), only a weight the kernel takes, and only at a control group path of its own name.
    void aScopeNotOfMirevsMakingIsNotRead_data()
    {
        QTest::addColumn<QByteArray>("scope");
        QTest::addColumn<bool>("read");
        QTest::newRow("Mirev's") << QByteArray(R"({"unit":"mirev-slow-5-1.scope","weight":100})") << true;
        QTest::newRow("an app's scope")
            << QByteArray(R"({"unit":"app-render-5.scope","weight":100,"path":"/user.slice/user@1000.service/app.slice/app-render-5.scope"})")
            << true;
        QTest::newRow("the user's own service") << QByteArray(R"({"unit":"pipewire.service","weight":100})") << false;
        QTest::newRow("a path") << QByteArray(R"({"unit":"../mirev-slow-5-1.scope","weight":100})") << false;
        QTest::newRow("a group of another name")
            << QByteArray(R"({"unit":"app-render-5.scope","weight":100,"path":"/user.slice/other.scope"})") << false;
        QTest::newRow("a group that climbs")
            << QByteArray(R"({"unit":"app-render-5.scope","weight":100,"path":"/user.slice/../../app-render-5.scope"})") << false;
        QTest::newRow("a relative group") << QByteArray(R"({"unit":"app-render-5.scope","weight":100,"path":"app-render-5.scope"})") << false;
        QTest::newRow("weight 0") << QByteArray(R"({"unit":"mirev-slow-5-1.scope","weight":0})") << false;
        QTest::newRow("weight too large") << QByteArray(R"({"unit":"mirev-slow-5-1.scope","weight":10001})") << false;
        QTest::newRow("not an object") << QByteArray(R"("mirev-slow-5-1.scope")") << false;
    }
    void aScopeNotOfMirevsMakingIsNotRead()
    {
        QFETCH(QByteArray, scope);
        QFETCH(bool, read);
        Fixtures::writeFile(LiveActionsFile::path(),
                            R"({"actions":[{"action":"demote","target":"render","at":"2025-01-15T12:00:00Z","touched":[{"pid":5,"startTicks":1,"threads":[],"scope":)"
                                + scope + "}]}]}");
        const QList<LiveAction> list = LiveActionsFile::load();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().touched.first().scope.has_value(), read);
    }

    void nothingOpenLeavesNoFile()
    {
        QVERIFY(LiveActionsFile::save({action(Decision::Action::pause, {{4101, 5, {}, {}, {}}})}));
        QVERIFY(QFile::exists(LiveActionsFile::path()));
        QVERIFY(LiveActionsFile::save({}));
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
        QCOMPARE(LiveActionsFile::load(), QList<LiveAction>());
    }

    void unreadableEntriesAreSkipped()
    {
        Fixtures::writeFile(LiveActionsFile::path(),
                            R"({"actions":[{"action":"end","target":"x","at":"2025-01-15T12:00:00Z","touched":[{"pid":5,"startTicks":1}]},)"
                            R"({"action":"pause","target":"x","at":"yesterday","touched":[{"pid":5,"startTicks":1}]},)"
                            R"({"action":"pause","target":"x","at":"2025-01-15T12:00:00Z","touched":[{"pid":-5,"startTicks":1}]},)"
                            R"({"action":"pause","target":"Slack","at":"2025-01-15T12:00:00Z","touched":[{"pid":5,"startTicks":1.5},{"pid":6,"startTicks":2}]}]})");
        const QList<LiveAction> list = LiveActionsFile::load();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().decision.target, QString("Slack"));
        QCOMPARE(list.first().touched, (QList<Lever::ActedOn>{{6, 2, {}, {}, {}}}));
    }

    void aFileThatIsNotAListIsMovedAside()
    {
        Fixtures::writeFile(LiveActionsFile::path(), "{\"actions\":[");
        QCOMPARE(LiveActionsFile::load(), QList<LiveAction>());
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
        QFile aside(LiveActionsFile::path() + ".unreadable");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{\"actions\":["));
    }

    // What Mirev did not write is never followed, never read past the bound and never blocks the
    // launch: it is moved aside as it was (a link as the link) and reads as none.
    void entriesMirevDidNotWrite_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("link to a user file") << "user";
        QTest::newRow("larger than the bound") << "large";
    }
    void entriesMirevDidNotWrite()
    {
        QFETCH(QString, entry);
        const QString file = LiveActionsFile::path();
        const QString userFile = TestSupport::path("home/mine.json");
        const QByteArray userBytes = R"({"actions":[{"action":"pause","target":"Slack","at":"2025-01-15T12:00:00Z","touched":[{"pid":5,"startTicks":1}]}]})";
        QFile::remove(file + ".unreadable");
        Fixtures::writeFile(userFile, userBytes);
        if (entry == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (entry == "zero") {
            QVERIFY(QFile::link("/dev/zero", file));
        } else if (entry == "user") {
            QVERIFY(QFile::link(userFile, file));
        } else {
            // Whole and readable, were it read: one action padded past the bound.
            QByteArray big = userBytes;
            big.insert(big.indexOf("\"at\""), "\"reason\":\"" + QByteArray(LiveActionsFile::maxFileBytes, 'x') + "\",");
            Fixtures::writeFile(file, big);
        }
        struct stat before {};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);

        QList<LiveAction> loaded{action(Decision::Action::pause, {{1, 1, {}, {}, {}}})};
        QThread* loader = QThread::create([&] { loaded = LiveActionsFile::load(); });
        loader->start();
        if (!loader->wait(20000))
            qFatal("loading the live-actions file hangs on a %s", qPrintable(entry));
        delete loader;
        QCOMPARE(loaded, QList<LiveAction>());
        struct stat aside {};
        QCOMPARE(::lstat(QFile::encodeName(file + ".unreadable").constData(), &aside), 0);
        QCOMPARE(aside.st_ino, before.st_ino);
        QVERIFY(!QFileInfo::exists(file));

        // The next record is a file of its own; the user's file keeps its bytes.
        const QList<LiveAction> open{action(Decision::Action::pause, {{4101, 5, {}, {}, {}}})};
        QVERIFY(QFile::link(userFile, file));
        QVERIFY(LiveActionsFile::save(open));
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(LiveActionsFile::load(), open);
        QFile mine(userFile);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), userBytes);
        QVERIFY(LiveActionsFile::save({}));
        QVERIFY(!QFileInfo::exists(file) && !QFileInfo(file).isSymLink());
        QVERIFY(QFileInfo::exists(userFile));
    }

    // A folder that cannot take the file (tests run as root, where a read-only mode does not stop a
    // write: a file stands where the folder should be) fails the save with its reason.
    void aFolderThatCannotTakeTheFile()
    {
        const QString settings = UserDefaults::file();
        const QString blocker = TestSupport::path("home/blocker");
        Fixtures::writeFile(blocker, "a file");
        UserDefaults::setFile(blocker + "/Mirev/settings.json");
        QString error;
        QVERIFY(!LiveActionsFile::save({action(Decision::Action::pause, {{4101, 5, {}, {}, {}}})}, &error));
        QVERIFY(!error.isEmpty());
        UserDefaults::setFile(settings);
    }

    // A record larger than the bound would be moved aside when read back: it is not written.
    void aRecordOverTheBoundIsNotWritten()
    {
        LiveAction big = action(Decision::Action::pause, {{4101, 5, {}, {}, {}}});
        big.decision.reason = QString(int(LiveActionsFile::maxFileBytes), QLatin1Char('x'));
        QString error;
        QVERIFY(!LiveActionsFile::save({big}, &error));
        QVERIFY(error.contains("larger than"));
        QVERIFY(!QFileInfo::exists(LiveActionsFile::path()));
    }
};

MIREV_TEST_MAIN(TestLiveActionsFile)
#include "tst_liveactionsfile.moc"
