// The user's running work is never a target: real process trees (a stand-in tmux server holding a
// shell holding a stand-in agent, a re-parented shell holding an agent, Mirev started with its
// parent gone) adopted by a stand-in user manager, diagnosed with an orphan age of 0.
#include "Children.h"
#include "Core/Autopilot/Engine.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Fixtures.h"
#include "TestSupport.h"
#include "UserManager.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>

namespace {

// Waits until every root's tree holds count processes that have run exec; the last sample.
QList<Proc> waitForTrees(const QList<std::pair<int32_t, int>>& roots)
{
    QElapsedTimer clock;
    clock.start();
    QList<Proc> list;
    while (clock.elapsed() < 60000) {
        list = Children::sample();
        bool ready = true;
        for (const auto& [root, count] : roots) {
            const QList<Proc> tree = ProcessTree::tree(root, list);
            // Until exec a forked child goes by its parent's name.
            ready = ready && tree.size() == count && std::none_of(tree.cbegin(), tree.cend(), [&](const Proc& p) {
                        const auto parent = Children::find(tree, p.ppid);
                        return p.command.isEmpty() || (parent && parent->name == p.name);
                    });
        }
        if (ready)
            return list;
        QThread::msleep(10);
    }
    return {};
}

const Proc* named(const QList<Proc>& tree, const QString& name)
{
    const auto it = std::find_if(tree.cbegin(), tree.cend(), [&](const Proc& p) { return p.name == name; });
    return it == tree.cend() ? nullptr : &*it;
}

} // namespace

class TestUserSessions : public QObject {
    Q_OBJECT

private slots:
    void sessionsAreNeverTargets()
    {
        const QString dir = TestSupport::path("sessions/bin");
        const QString tmux = copyProgram("/bin/sh", dir + "/tmux");
        const QString shell = copyProgram("/bin/sh", dir + "/bash");
        const QString claude = copyProgram("/bin/sleep", dir + "/claude");
        const QString worker = copyProgram("/bin/sleep", dir + "/worker");
        QVERIFY(!tmux.isEmpty() && !shell.isEmpty() && !claude.isEmpty() && !worker.isEmpty());
        const QString agent = claude + " 600";
        // Each shell waits for what it runs (": " after it), as a shell with a prompt does.
        const QString inShell = shell + " -c '" + agent + "; :'; :";

        FakeUserManager manager({
            {tmux, "-c", inShell},                 // tmux server → bash → claude
            {shell, "-c", agent + "; :"},          // a shell re-parented to the manager → claude
            {worker, "600"},                       // a true orphan, the control
        });
        QVERIFY(manager.started());
        const int32_t server = manager.program(0).id;
        const int32_t loose = manager.program(1).id;
        const int32_t orphan = manager.program(2).id;
        // The manager and what it adopted, as the sample of a machine whose manager init started.
        const QList<Proc> sample = underInit(
            ProcessTree::tree(manager.manager().id, waitForTrees({{server, 3}, {loose, 2}, {orphan, 1}})),
            manager.manager().id);
        QVERIFY(!sample.isEmpty());
        const QList<Proc> serverTree = ProcessTree::tree(server, sample);
        const QList<Proc> looseTree = ProcessTree::tree(loose, sample);
        for (const QList<Proc>& tree : {serverTree, looseTree})
            for (const Proc& p : tree)
                QVERIFY2(p.ppid != 1, qPrintable(p.command.text()));
        const Proc* inner = named(serverTree, "bash");
        const Proc* agentInTmux = named(serverTree, "claude");
        const Proc* agentLoose = named(looseTree, "claude");
        QVERIFY(inner && agentInTmux && agentLoose);

        // Orphan age 0, memory tight: the worker is an orphan Free would end; nothing else here is.
        const SystemStats stats = Fixtures::stats(10);
        Thresholds t;
        t.orphanMinHours = 0;
        const QSet<int32_t> managed{manager.manager().id};
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(7200);
        const Snapshot s = Monitor::build(sample, stats, managed, t, uint64_t(16) << 30, {}, Trend(), now);

        QSet<int32_t> sessions;
        for (const QList<Proc>& tree : {serverTree, looseTree})
            for (const Proc& p : tree)
                sessions.insert(p.id);
        QVERIFY(Fixtures::ids(s.orphans).contains(orphan));
        for (const Proc& p : s.orphans)
            QVERIFY2(!sessions.contains(p.id), qPrintable(p.command.text()));
        QSet<int32_t> inRemedies;
        for (const Finding& f : s.findings)
            if (f.remedy.kind == Remedy::Kind::killTrees)
                for (int32_t root : f.remedy.pids)
                    for (const Proc& p : ProcessTree::tree(root, s.processes))
                        inRemedies.insert(p.id);
        QVERIFY(inRemedies.contains(orphan));
        QVERIFY(!inRemedies.intersects(sessions));
        for (const Finding& f : s.findings)
            for (const QString& id : {QString::number(server), QString::number(loose)})
                QVERIFY2(!f.id.endsWith(":" + id), qPrintable(f.id));
        uint64_t free = 0;
        for (const Finding& f : s.freeable())
            if (f.id == "orphan:" + QString::number(orphan))
                free += f.gainBytes;
        QCOMPARE(s.freeableBytes(), free);

        // Asked directly, the gate leaves each alone with its reason, and ending refuses without a
        // signal.
        const QHash<int32_t, Verdict> verdicts = Safety::verdicts({server, inner->id, agentInTmux->id, loose}, s.processes);
        // The tree's first process in list order that the gate never ends decides: the server, or
        // its agent where the agent's pid wrapped around below the server's.
        const auto decides = std::find_if(serverTree.cbegin(), serverTree.cend(),
                                          [&](const Proc& p) { return p.id == server || p.id == agentInTmux->id; });
        QCOMPARE(verdicts.value(server).text,
                 decides->id == server ? "a terminal session (tmux, pid " + QString::number(server) + ")"
                                       : "a coding session (claude, pid " + QString::number(agentInTmux->id) + ")");
        QCOMPARE(verdicts.value(inner->id).text, "a coding session (claude, pid " + QString::number(agentInTmux->id) + ")");
        QCOMPARE(verdicts.value(agentInTmux->id).text, "a coding session (claude, pid " + QString::number(agentInTmux->id) + ")");
        QCOMPARE(verdicts.value(loose).text, "a coding session (claude, pid " + QString::number(agentLoose->id) + ")");
        QCOMPARE(Safety::sessionWord(verdicts.value(server)), QString(decides->id == server ? "terminal session" : "coding session"));
        QCOMPARE(Safety::sessionWord(verdicts.value(loose)), QString("coding session"));
        for (int32_t root : {server, loose}) {
            const EndResult r = Monitor::end({root}, s.processes, true);
            QCOMPARE(r.kind, EndResult::Kind::refused);
        }

        // The autopilot: as leftovers of an ended session they are never ended, and no lever is
        // pulled on a group that holds them.
        const AgentSession left{-1, "ended sessions", false, {manager.program(0), manager.program(1)}};
        QVERIFY(Engine::leftovers(left, s.processes, {}, 0, now).pids.isEmpty());
        Engine engine;
        engine.leftoverHours = 0;
        Engine::History history;
        history.observedSince = now.addSecs(-3 * 3600);
        for (const Decision& d : engine.decide(s, history, std::nullopt, now))
            for (int32_t pid : d.pids)
                QVERIFY2(!sessions.contains(pid), qPrintable(d.target));

        for (const QList<Proc>& tree : {serverTree, looseTree})
            for (const Proc& p : tree)
                QVERIFY(Killer::isSame(p));
    }

    // A job an agent's tool shell detached (`( setsid JOB & )`: adopted by the user manager, with
    // no terminal) whose command matches the leftover pattern. Started after a live agent in its
    // working folder or below it, or with its terminal pane in its environment, it is that
    // session's: no orphan or leftover, in no remedy or decision, held for a question by the gate,
    // counted in the session and ended with it by End session…; once the agent has ended it is a
    // leftover that Free ends. Otherwise (another pane, another folder, started before the agent)
    // it is a leftover while the agent runs.
    void detachedJobOfALiveSession_data()
    {
        QTest::addColumn<QStringList>("agentEnvironment");
        QTest::addColumn<QString>("start");          // how the agent's shell starts the job; %1 the job
        QTest::addColumn<bool>("jobFirst");          // the manager starts the job before the agent instead
        QTest::addColumn<bool>("sessions");          // the job is the live session's
        QTest::addColumn<bool>("agentExits");        // the agent then exits instead of End session…
        const QStringList pane{"TMUX=/tmp/tmux-0/default,4242,0", "TMUX_PANE=%7"};
        QTest::newRow("in its folder") << QStringList() << "( %1 600 & )" << false << true << false;
        QTest::newRow("below its folder, the agent exits") << QStringList() << "( cd web && %1 600 & )" << false << true
                                                           << true;
        QTest::newRow("its pane, elsewhere") << pane << "( cd / && %1 600 & )" << false << true << false;
        QTest::newRow("its pane, elsewhere, the agent exits") << pane << "( cd / && %1 600 & )" << false << true << true;
        QTest::newRow("another pane, elsewhere") << pane << "( cd / && TMUX_PANE=%8 %1 600 & )" << false << false << false;
        QTest::newRow("elsewhere") << QStringList() << "( cd / && %1 600 & )" << false << false << false;
        QTest::newRow("before the agent, in its folder") << QStringList() << QString() << true << false << false;
    }
    void detachedJobOfALiveSession()
    {
        QFETCH(QStringList, agentEnvironment);
        QFETCH(QString, start);
        QFETCH(bool, jobFirst);
        QFETCH(bool, sessions);
        QFETCH(bool, agentExits);
        DetachingAgent started(start, agentEnvironment, jobFirst);
        QVERIFY(started.started());
        const Proc agent = started.agent();
        const int32_t managerPid = started.manager();
        const std::optional<Proc> job = started.job();
        const QList<Proc> list = started.sample();
        QCOMPARE(job->terminal, 0u);

        const SystemStats stats = Fixtures::stats(10);
        Thresholds t;
        t.orphanMinHours = 0;
        const QSet<int32_t> managed{managerPid};
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(7200);
        const Snapshot s = Monitor::build(list, stats, managed, t, uint64_t(16) << 30, {}, Trend(), now);
        const auto live = std::find_if(s.sessions.cbegin(), s.sessions.cend(), [&](const AgentSession& a) { return a.id == agent.id; });
        QVERIFY(live != s.sessions.cend() && live->alive);
        const auto ended = std::find_if(s.sessions.cbegin(), s.sessions.cend(), [](const AgentSession& a) { return !a.alive; });
        QSet<int32_t> freed;
        for (const Finding& f : s.freeable())
            for (int32_t root : f.remedy.pids)
                for (const Proc& p : ProcessTree::tree(root, s.processes))
                    freed.insert(p.id);
        const Verdict verdict = Safety::verdicts({job->id}, s.processes).value(job->id);
        qInfo().noquote() << "job" << job->command.text() << "| verdict:" << verdict.text << "| members:" << live->members.size();

        if (!sessions) {
            // A leftover while the agent runs: Free ends it.
            QVERIFY(Fixtures::ids(s.orphans).contains(job->id));
            QVERIFY(ended != s.sessions.cend() && Fixtures::ids(ended->members).contains(job->id));
            QVERIFY(!Fixtures::ids(live->members).contains(job->id));
            QVERIFY(freed.contains(job->id));
            QCOMPARE(verdict.kind, Verdict::Kind::safe);
            return;
        }

        // The live session's: counted in it, never freed, held for a question.
        QVERIFY(!Fixtures::ids(s.orphans).contains(job->id));
        QVERIFY(ended == s.sessions.cend() || !Fixtures::ids(ended->members).contains(job->id));
        QCOMPARE(live->members.size(), 3);
        QCOMPARE(live->members.last().id, job->id);
        QVERIFY(!freed.contains(job->id));
        for (const Finding& f : s.findings)
            QVERIFY2(!f.id.endsWith(":" + QString::number(job->id)), qPrintable(f.id));
        QCOMPARE(verdict.kind, Verdict::Kind::caution);
        QCOMPARE(verdict.text, "part of a coding session (claude, pid " + QString::number(agent.id) + ")");
        QCOMPARE(Monitor::end({job->id}, s.processes, false).kind, EndResult::Kind::needsConfirmation);
        Engine engine;
        engine.leftoverHours = 0;
        Engine::History history;
        history.observedSince = now.addSecs(-3 * 3600);
        for (const Decision& d : engine.decide(s, history, std::nullopt, now))
            QVERIFY2(!d.pids.contains(job->id), qPrintable(d.target));
        QVERIFY(Children::isAlive(*job));

        if (!agentExits) {
            // End session… ends the agent's tree and the job with it.
            const EndResult r = Monitor::end({agent.id}, s.processes, true, {}, Safety::Ending::own);
            QCOMPARE(r.kind, EndResult::Kind::ended);
            QVERIFY(r.survivors.isEmpty());
            QVERIFY(Children::gone(*job, 20000));
            QVERIFY(Children::gone(agent, 20000));
            return;
        }

        // The agent ends (its own sleep stays behind): now the job is a leftover that Free ends.
        QVERIFY(Children::signalIfChildOf(agent.id, managerPid, SIGKILL));
        QVERIFY(Children::gone(agent, 20000));
        const QList<Proc> after = started.sample();
        QVERIFY(Children::find(after, job->id));
        const Snapshot next = Monitor::build(after, stats, managed, t, uint64_t(16) << 30, {}, Trend(), now);
        QVERIFY(Fixtures::ids(next.orphans).contains(job->id));
        const auto left = std::find_if(next.sessions.cbegin(), next.sessions.cend(), [](const AgentSession& a) { return !a.alive; });
        QVERIFY(left != next.sessions.cend() && Fixtures::ids(left->members).contains(job->id));
        const auto leftovers = std::find_if(next.findings.cbegin(), next.findings.cend(), [](const Finding& f) { return f.id == "leftovers"; });
        QVERIFY(leftovers != next.findings.cend() && leftovers->remedy.pids.contains(job->id));
        QVERIFY(next.freeable().contains(*leftovers));
        QCOMPARE(Safety::verdicts({job->id}, next.processes).value(job->id).kind, Verdict::Kind::safe);
    }

    // Mirev started with its parent gone (a launcher's double fork): it is no orphan, no hog, in
    // no remedy, Free or decision, and the gate names it and its child.
    void mirevNeverListsItself()
    {
        const QString result = TestSupport::path("own-result");
        QFile::remove(result);
        FakeUserManager manager({{MIREV_AUTOPILOT_DRIVER, "own", result}});
        QVERIFY(manager.started());
        const int32_t driver = manager.program(0).id;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(result), 60000);
        QFile file(result);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.at(0), "parent " + QString::number(manager.manager().id));
        for (const char* empty : {"orphan", "hog", "remedy", "free", "decision"})
            QVERIFY2(lines.contains(QLatin1String(empty)), qPrintable(lines.join(" | ")));
        QCOMPARE(lines.at(6), "verdict " + QString::number(driver) + " Mirev itself (autopilot_driver, pid "
                                  + QString::number(driver) + ")");
        QVERIFY2(lines.at(7).contains(" started by Mirev (sleep, pid "), qPrintable(lines.at(7)));
    }
};

MIREV_TEST_MAIN(TestUserSessions)
#include "tst_usersessions.moc"
