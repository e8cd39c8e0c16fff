// The live-actions file: what it keeps of each action, and a file it cannot read.
#include "Core/LiveActionsFile.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

class TestLiveActionsFile : public QObject {
    Q_OBJECT

    static LiveAction action(Decision::Action verb, QList<Lever::Touched> touched)
    {
        LiveAction a;
        a.id = QUuid::createUuid();
        a.decision = Decision{verb, QStringLiteral("Slack"), {}, 300ull << 20, QStringLiteral("idle 40 min")};
        for (const Lever::Touched& t : touched)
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
            action(Decision::Action::pause, {{4101, 123456789012ull, {}}, {4102, 7, {}}}),
            action(Decision::Action::demote, {{4103, 99, {{4103, 0, 4 << 13, 0}, {4104, std::nullopt, std::nullopt, -5}}}}),
        };
        QVERIFY(LiveActionsFile::save(open));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(LiveActionsFile::path()) & others, QFileDevice::Permissions());
        QCOMPARE(LiveActionsFile::load(), open);
    }

    void nothingOpenLeavesNoFile()
    {
        QVERIFY(LiveActionsFile::save({action(Decision::Action::pause, {{4101, 5, {}}})}));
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
        QCOMPARE(list.first().touched, (QList<Lever::Touched>{{6, 2, {}}}));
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
};

MIREV_TEST_MAIN(TestLiveActionsFile)
#include "tst_liveactionsfile.moc"
