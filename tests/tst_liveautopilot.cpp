#include "Children.h"
#include "Core/LiveAutopilot.h"
#include "Fixtures.h"
#include "Scheduling.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QProcess>

#include <memory>

using namespace Children;

namespace {

const QDateTime t0 = Fixtures::now;

Decision decision(Decision::Action action, const QString& target, QList<int32_t> pids)
{
    return Decision{action, target, std::move(pids), 300 * 1024 * 1024, "idle 40 min, not focused, memory under pressure"};
}

// Levers that touch nothing: they act on every pid of the sample that is not failing, and
// remember every call.
struct FakeLevers {
    QSet<int32_t> failing;
    QStringList calls;

    LiveLedger::Levers levers()
    {
        auto act = [this](const char* verb) {
            return [this, verb](const QList<int32_t>& pids, const QList<Proc>& procs) {
                QList<Lever::Touched> touched;
                for (int32_t pid : pids)
                    if (!failing.contains(pid) && find(procs, pid))
                        touched.append({pid, 1000 + pid, {}});
                calls.append(verb + ids(touched));
                return touched;
            };
        };
        auto undo = [this](const char* verb) {
            return [this, verb](const QList<Lever::Touched>& touched) { calls.append(verb + ids(touched)); };
        };
        return {act("pause"), act("demote"), undo("resume"), undo("restore")};
    }

    static QString ids(const QList<Lever::Touched>& touched)
    {
        QStringList list;
        for (const Lever::Touched& t : touched)
            list.append(QString::number(t.pid));
        return QLatin1Char(' ') + list.join(QLatin1Char(','));
    }
};

QList<Proc> procs(const QList<int32_t>& ids)
{
    QList<Proc> list;
    for (int32_t id : ids)
        list.append(Fixtures::proc(id, 1, QStringLiteral("/opt/app/app")));
    return list;
}

// A record in which each rule has the given resolved and regretted counts over `days`.
ShadowRecord record(int resolved, int regrets, double days)
{
    ShadowRecord r;
    for (ShadowRecord::Rule& rule : r.rules) {
        rule.decided = resolved;
        rule.resolved = resolved;
        rule.regrets = regrets;
    }
    r.since = t0;
    r.until = t0.addSecs(qint64(days * 86400));
    return r;
}

} // namespace

class TestLiveAutopilot : public QObject {
    Q_OBJECT

    Started started;

    std::optional<Proc> sleeper(const QStringList& prefix = {}) { return started.add(startSleep(prefix)); }

    static bool stopped(const Proc& p) { return state(p.id) == 'T'; }

    // A driver that pulled a lever on pids, with the pids it acted on.
    std::unique_ptr<QProcess> drive(const QString& mode, const QList<int32_t>& pids, QByteArray& applied)
    {
        auto driver = std::make_unique<QProcess>();
        QStringList arguments{mode};
        for (int32_t pid : pids)
            arguments.append(QString::number(pid));
        driver->start(MIREV_AUTOPILOT_DRIVER, arguments);
        started.keep(pid_t(driver->processId()));
        if (!driver->waitForReadyRead(10000))
            return nullptr;
        applied = driver->readLine().trimmed();
        return driver;
    }

private slots:
    void init()
    {
        UserDefaults::remove("autopilotApproved");
        UserDefaults::remove("dismissedSuggestions");
    }
    void cleanup() { started.endAll(); }

    // Levers on processes this test started.

    void pauseAndResume()
    {
        const auto a = sleeper();
        const auto b = sleeper();
        QVERIFY(a && b);
        const QList<Lever::Touched> touched = Lever::pause({a->id, b->id}, sample());
        QCOMPARE(touched, (QList<Lever::Touched>{{a->id, a->started.toSecsSinceEpoch(), {}},
                                                 {b->id, b->started.toSecsSinceEpoch(), {}}}));
        QTRY_VERIFY(stopped(*a) && stopped(*b));
        Lever::resume(touched);
        QTRY_VERIFY(!stopped(*a) && !stopped(*b));
    }

    void onlyTheSampledProcess()
    {
        const auto p = sleeper();
        QVERIFY(p);
        QVERIFY(Lever::pause({p->id}, {}).isEmpty());
        Proc other = *p;
        other.started = other.started.addSecs(-1);
        QVERIFY(Lever::pause({p->id}, {other}).isEmpty());
        QVERIFY(Lever::demote({p->id}, {other}).isEmpty());
        QThread::msleep(50);
        QVERIFY(!stopped(*p));
        QVERIFY(!Scheduling::of(p->id).batch());
    }

    // A paused process that died may leave its pid to another: the undo asks again.
    void resumeAndRestoreOnlyWhatWasTouched()
    {
        const auto p = sleeper();
        QVERIFY(p);
        QList<Lever::Touched> touched = Lever::pause({p->id}, sample());
        QCOMPARE(touched.size(), 1);
        QTRY_VERIFY(stopped(*p));
        QList<Lever::Touched> reused = touched;
        reused[0].startSeconds += 1;
        Lever::resume(reused);
        QThread::msleep(50);
        QVERIFY(stopped(*p));
        Lever::resume(touched);
        QTRY_VERIFY(!stopped(*p));

        touched = Lever::demote({p->id}, sample());
        QCOMPARE(touched.size(), 1);
        QVERIFY(!touched[0].changes.isEmpty());
        QVERIFY(Scheduling::of(p->id).batch());
        reused = touched;
        reused[0].startSeconds -= 1;
        Lever::restore(reused);
        QVERIFY(Scheduling::of(p->id).batch());
        Lever::restore(touched);
        QVERIFY(!Scheduling::of(p->id).batch());
    }

    void anotherUsersProcessIsLeftAlone()
    {
        const auto p = sleeper({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        QVERIFY(p);
        QVERIFY(Lever::pause({p->id}, sample()).isEmpty());
        QVERIFY(Lever::demote({p->id}, sample()).isEmpty());
        QThread::msleep(50);
        QVERIFY(!stopped(*p));
    }

    void ledgerOnRealProcesses()
    {
        const auto p = sleeper();
        QVERIFY(p);
        LiveLedger ledger;
        const auto action = ledger.apply(decision(Decision::Action::pause, "sleep", {p->id, 0x7ffffff0}), sample(), t0);
        QVERIFY(action);
        QCOMPARE(action->pids, QList<int32_t>{p->id});
        QCOMPARE(action->verb(), QString("Paused"));
        QTRY_VERIFY(stopped(*p));
        QCOMPARE(ledger.undoAll(t0.addSecs(5)).size(), 1);
        QTRY_VERIFY(!stopped(*p));
    }

    // The ledger's bookkeeping, on levers that touch nothing.

    void apply()
    {
        FakeLevers fake;
        fake.failing = {302};
        LiveLedger ledger{fake.levers(), {}};
        const auto a = ledger.apply(decision(Decision::Action::pause, "Slack", {301, 302, 303, 304}), procs({301, 302, 304}), t0);
        QVERIFY(a);
        QCOMPARE(a->pids, (QList<int32_t>{301, 304}));
        QCOMPARE(a->at, t0);
        QCOMPARE(a->undoneAt, std::nullopt);
        QCOMPARE(a->decision.pids, (QList<int32_t>{301, 302, 303, 304}));
        QVERIFY(!a->id.isNull());
        QCOMPARE(ledger.actions, QList<LiveAction>{*a});
        QVERIFY(ledger.isOpen("Slack"));

        // One open action per target, whatever the pids.
        QCOMPARE(ledger.apply(decision(Decision::Action::demote, "Slack", {305}), procs({305}), t0), std::nullopt);
        // Ending and restarting are not levers.
        QCOMPARE(ledger.apply(decision(Decision::Action::end, "agent leftovers", {306}), procs({306}), t0), std::nullopt);
        QCOMPARE(ledger.apply(decision(Decision::Action::restart, "Code", {307}), procs({307}), t0), std::nullopt);
        // Nothing acted on: nothing recorded.
        QCOMPARE(ledger.apply(decision(Decision::Action::demote, "Mail", {302, 999}), procs({302}), t0), std::nullopt);
        QCOMPARE(ledger.actions.size(), 1);
        QCOMPARE(fake.calls, (QStringList{"pause 301,304", "demote "}));

        const auto demote = ledger.apply(decision(Decision::Action::demote, "Mail", {308}), procs({308}), t0);
        QVERIFY(demote);
        QCOMPARE(demote->verb(), QString("Demoted"));
    }

    void undo()
    {
        FakeLevers fake;
        LiveLedger ledger{fake.levers(), {}};
        const auto pause = ledger.apply(decision(Decision::Action::pause, "Slack", {301, 302}), procs({301}), t0);
        const auto demote = ledger.apply(decision(Decision::Action::demote, "Build", {401, 402}), procs({401, 402}), t0);
        QVERIFY(pause && demote);
        fake.calls.clear();

        const auto undone = ledger.undo(pause->id, t0.addSecs(30));
        QVERIFY(undone);
        QCOMPARE(undone->undoneAt, t0.addSecs(30));
        QCOMPARE(fake.calls, QStringList{"resume 301"});
        QVERIFY(!ledger.isOpen("Slack"));
        // Undone already, or unknown: nothing is sent.
        QCOMPARE(ledger.undo(pause->id, t0.addSecs(40)), std::nullopt);
        QCOMPARE(ledger.undo(QUuid::createUuid(), t0.addSecs(40)), std::nullopt);
        QCOMPARE(ledger.undo(demote->id, t0.addSecs(50)).value().undoneAt, t0.addSecs(50));
        QCOMPARE(fake.calls, (QStringList{"resume 301", "restore 401,402"}));
        QVERIFY(ledger.open().isEmpty());
        QCOMPARE(ledger.actions.size(), 2);
    }

    void undoAllInLedgerOrder()
    {
        FakeLevers fake;
        LiveLedger ledger{fake.levers(), {}};
        const auto a = ledger.apply(decision(Decision::Action::demote, "A", {1}), procs({1}), t0);
        const auto b = ledger.apply(decision(Decision::Action::pause, "B", {2}), procs({2}), t0);
        const auto c = ledger.apply(decision(Decision::Action::pause, "C", {3}), procs({3}), t0);
        ledger.undo(b->id, t0);
        fake.calls.clear();
        const auto undone = ledger.undoAll(t0.addSecs(9));
        QCOMPARE(undone.size(), 2);
        QCOMPARE(undone[0].id, a->id);
        QCOMPARE(undone[1].id, c->id);
        QCOMPARE(fake.calls, (QStringList{"restore 1", "resume 3"}));
        QVERIFY(ledger.undoAll(t0.addSecs(10)).isEmpty());
    }

    void undoableAndPrune()
    {
        FakeLevers fake;
        LiveLedger ledger{fake.levers(), {}};
        const auto a = ledger.apply(decision(Decision::Action::pause, "A", {1}), procs({1}), t0);
        const auto b = ledger.apply(decision(Decision::Action::pause, "B", {2}), procs({2}), t0.addSecs(100));
        QCOMPARE(ledger.undoable(t0.addSecs(599)).size(), 2);
        QCOMPARE(ledger.undoable(t0.addSecs(600)), QList<LiveAction>{*b});
        // Open and older than 600 s: no longer undoable from the panel, still open and still blocking.
        QCOMPARE(ledger.open().size(), 2);
        QCOMPARE(ledger.apply(decision(Decision::Action::demote, "A", {1}), procs({1}), t0.addSecs(5000)), std::nullopt);
        ledger.prune(t0.addSecs(100000));
        QCOMPARE(ledger.actions.size(), 2);

        ledger.undo(a->id, t0.addSecs(1000));
        ledger.prune(t0.addSecs(1600));
        QCOMPARE(ledger.actions.size(), 2);
        ledger.prune(t0.addSecs(1601));
        QCOMPARE(ledger.actions, ledger.open());
        QCOMPARE(ledger.actions.value(0).id, b->id);
    }

    // Approvals and dismissals in the settings.

    void approvals()
    {
        QCOMPARE(Approvals::actions(), QSet<Decision::Action>());
        UserDefaults::setTextList("autopilotApproved", {"pause", "quit", "Demote"});
        QCOMPARE(Approvals::actions(), QSet<Decision::Action>{Decision::Action::pause});
        Approvals::setActions({Decision::Action::pause, Decision::Action::demote});
        QCOMPARE(UserDefaults::textList("autopilotApproved"), (QStringList{"demote", "pause"}));
        QCOMPARE(Approvals::actions(), (QSet<Decision::Action>{Decision::Action::pause, Decision::Action::demote}));
        UserDefaults::setText("autopilotApproved", "pause");
        QCOMPARE(Approvals::actions(), QSet<Decision::Action>());
        Approvals::setActions({});
        QCOMPARE(UserDefaults::textList("autopilotApproved"), QStringList());
    }

    void acting_data()
    {
        QTest::addColumn<int>("resolved");
        QTest::addColumn<int>("regrets");
        QTest::addColumn<double>("days");
        QTest::addColumn<bool>("acts");
        QTest::newRow("ready") << 30 << 1 << 7.0 << true;
        QTest::newRow("29 scored") << 29 << 0 << 7.0 << false;
        QTest::newRow("6.9 days") << 30 << 0 << 6.9 << false;
        QTest::newRow("exactly 5 %") << 40 << 2 << 7.0 << false;
        QTest::newRow("4.9 %") << 41 << 2 << 7.0 << true;
    }
    void acting()
    {
        QFETCH(int, resolved);
        QFETCH(int, regrets);
        QFETCH(double, days);
        QFETCH(bool, acts);
        const QSet<Decision::Action> all{Decision::Action::pause, Decision::Action::demote, Decision::Action::end,
                                         Decision::Action::restart};
        const QSet<Decision::Action> expected = acts ? QSet<Decision::Action>{Decision::Action::pause, Decision::Action::demote,
                                                                              Decision::Action::restart}
                                                     : QSet<Decision::Action>();
        // Ending is never approved, however good its record.
        QCOMPARE(Approvals::acting(all, record(resolved, regrets, days)), expected);
        QCOMPARE(Approvals::acting({Decision::Action::pause}, record(resolved, regrets, days)),
                 acts ? QSet<Decision::Action>{Decision::Action::pause} : QSet<Decision::Action>());
        QCOMPARE(Approvals::acting({}, record(resolved, regrets, days)), QSet<Decision::Action>());
    }

    void dismissed()
    {
        QVERIFY(Suggestions::dismissed().isEmpty());
        QVERIFY(!Suggestions::isDismissed("Slack", t0));
        Suggestions::dismiss("Slack", t0);
        Suggestions::dismiss("Mail", t0.addSecs(-5));
        QCOMPARE(UserDefaults::record("dismissedSuggestions").value().value("Slack").toDouble(), double(t0.toSecsSinceEpoch()));
        QVERIFY(Suggestions::isDismissed("Slack", t0.addSecs(86399)));
        QVERIFY(!Suggestions::isDismissed("Slack", t0.addSecs(86400)));
        QVERIFY(!Suggestions::isDismissed("Notes", t0));
        // A later dismissal replaces the date.
        Suggestions::dismiss("Slack", t0.addSecs(86400));
        QCOMPARE(Suggestions::dismissed(), (QHash<QString, QDateTime>{{"Slack", t0.addSecs(86400)}, {"Mail", t0.addSecs(-5)}}));
        QVERIFY(Suggestions::isDismissed("Slack", t0.addSecs(86401)));
    }

    void fractionalSecondsRoundTrip()
    {
        UserDefaults::setRecord("dismissedSuggestions", {{"Slack", 1736942400.25}});
        QCOMPARE(Suggestions::dismissed().value("Slack"), QDateTime::fromMSecsSinceEpoch(1736942400250, Qt::UTC));
        Suggestions::setDismissed(Suggestions::dismissed());
        QCOMPARE(UserDefaults::record("dismissedSuggestions").value().value("Slack").toDouble(), 1736942400.25);
    }

    void unreadableDismissals_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::newRow("a text") << QJsonObject{{"Slack", 1736942400.0}, {"Mail", "yesterday"}};
        QTest::newRow("a list") << QJsonObject{{"Slack", QJsonArray{1.0}}};
        QTest::newRow("beyond any date") << QJsonObject{{"Slack", 1e300}};
    }
    void unreadableDismissals()
    {
        QFETCH(QJsonObject, stored);
        UserDefaults::setRecord("dismissedSuggestions", stored);
        QVERIFY(Suggestions::dismissed().isEmpty());
        QVERIFY(!Suggestions::isDismissed("Slack", t0));
        // A later dismissal writes the whole map again.
        Suggestions::dismiss("Notes", t0);
        QCOMPARE(Suggestions::dismissed().keys(), QStringList{"Notes"});
    }

    void notARecord()
    {
        UserDefaults::setText("dismissedSuggestions", "Slack");
        QVERIFY(Suggestions::dismissed().isEmpty());
    }

    // Quitting by signal releases what the autopilot holds.

    void quitBySignal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("sig");
        QTest::newRow("pause, SIGTERM") << "pause" << SIGTERM;
        QTest::newRow("pause, SIGINT") << "pause" << SIGINT;
        QTest::newRow("pause, SIGHUP") << "pause" << SIGHUP;
        QTest::newRow("demote, SIGTERM") << "demote" << SIGTERM;
    }
    void quitBySignal()
    {
        QFETCH(QString, mode);
        QFETCH(int, sig);
        const auto a = sleeper();
        const auto b = sleeper();
        QVERIFY(a && b);
        const Scheduling before = Scheduling::of(a->id);
        QByteArray applied;
        const auto driver = drive(mode, {a->id, b->id}, applied);
        QVERIFY(driver);
        QCOMPARE(applied, QStringLiteral("applied %1 %2").arg(a->id).arg(b->id).toUtf8());
        if (mode == "pause")
            QTRY_VERIFY(stopped(*a) && stopped(*b));
        else
            QVERIFY(Scheduling::of(a->id).batch() && Scheduling::of(b->id).batch());

        QCOMPARE(::kill(pid_t(driver->processId()), sig), 0);
        QVERIFY(driver->waitForFinished(10000));
        QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver->exitCode(), 0);
        QVERIFY(isAlive(*a) && isAlive(*b));
        QVERIFY(!stopped(*a) && !stopped(*b));
        QCOMPARE(Scheduling::of(a->id), before);
        QCOMPARE(Scheduling::of(b->id), before);
    }
};

MIREV_TEST_MAIN(TestLiveAutopilot)
#include "tst_liveautopilot.moc"
