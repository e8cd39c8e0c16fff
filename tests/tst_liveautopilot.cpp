// Tests of the live autopilot: the levers, the ledger, approvals and suggestions.
#include "Children.h"
#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/LiveActionsFile.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Autopilot/Suggestions.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Fixtures.h"
#include "PrivateBus.h"
#include "Scheduling.h"
#include "TestSupport.h"
#include "ThreadTime.h"
#include "UserManagerBus.h"
#include "support/FakeFocusWatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>

#include <memory>

#include <poll.h>
#include <sched.h>

using namespace Children;

Q_DECLARE_METATYPE(Lever::Facts)
Q_DECLARE_METATYPE(Lever::Slowing)

namespace {

const QDateTime t0 = Fixtures::now;

Decision decision(Decision::Action action, const QString& target, QList<int32_t> pids)
{
    return Decision{action, target, std::move(pids), 300 * 1024 * 1024, "idle 40 min, not focused, memory under pressure"};
}

// Levers that touch nothing: they act on every pid of the sample that is not failing, read back
// as holding every pid that nothing took back, give back all but what is owed, plan every pid of
// the sample, find every demotion slowing as `slowing` says, and remember every call. They may be
// called on the lever's own thread.
struct FakeLevers {
    QSet<int32_t> failing;
    QSet<int32_t> takenBack;
    QSet<int32_t> owed;                              // what a give-back leaves
    Lever::Slowing slowing = Lever::Slowing::scope;
    QStringList calls;
    QStringList asked;                    // the pids of each slowing asked about
    QMutex mutex;
    std::function<void()> beforeActing;   // run as a pause or demote starts

    LiveLedger::Levers levers()
    {
        auto act = [this](const char* verb) {
            return [this, verb](const QList<int32_t>& pids, const QList<Proc>& procs) {
                if (beforeActing)
                    beforeActing();
                QMutexLocker lock(&mutex);
                QList<Lever::ActedOn> touched;
                for (int32_t pid : pids)
                    if (!failing.contains(pid) && find(procs, pid))
                        touched.append({pid, uint64_t(1000 + pid), {}, {}, {}});
                calls.append(verb + ids(touched));
                return touched;
            };
        };
        auto resume = [this](const QList<Lever::ActedOn>& touched) {
            QMutexLocker lock(&mutex);
            calls.append("resume" + ids(touched));
        };
        auto restore = [this](const QList<Lever::ActedOn>& touched) {
            QMutexLocker lock(&mutex);
            calls.append("restore" + ids(touched));
            Lever::ReadBack left;
            for (const Lever::ActedOn& t : touched)
                if (owed.contains(t.pid))
                    left.held.append(t);
            if (!left.held.isEmpty())
                left.why = "the service manager refused";
            return left;
        };
        auto readBack = [this](Decision::Action action, const QList<Lever::ActedOn>& touched, const Lever::Wait&) {
            QMutexLocker lock(&mutex);
            Lever::ReadBack found;
            for (const Lever::ActedOn& t : touched)
                if (!takenBack.contains(t.pid))
                    found.held.append(t);
            if (found.held.size() < touched.size())
                found.why = action == Decision::Action::pause ? "something resumed it" : "something set its priority back";
            return found;
        };
        auto planned = [](Decision::Action, const QList<int32_t>& pids, const QList<Proc>& procs) {
            QList<Lever::ActedOn> list;
            for (int32_t pid : pids)
                if (find(procs, pid))
                    list.append({pid, uint64_t(1000 + pid), {}, {}, {}});
            return list;
        };
        auto slows = [this](const QList<int32_t>& pids, const QList<Proc>&) {
            QMutexLocker lock(&mutex);
            QStringList list;
            for (int32_t pid : pids)
                list.append(QString::number(pid));
            asked.append(list.join(QLatin1Char(',')));
            return slowing;
        };
        return {act("pause"), act("demote"), resume, restore, readBack, planned, slows};
    }

    QStringList said()
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
    QStringList askedAbout()
    {
        QMutexLocker lock(&mutex);
        return asked;
    }

    static QString ids(const QList<Lever::ActedOn>& touched)
    {
        QStringList list;
        for (const Lever::ActedOn& t : touched)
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

constexpr uint64_t MiB = 1024 * 1024;

// The machine as a sample sees it.
struct Machine {
    int freePct = 50;
    double load = 0.5;
};
const Machine pressure{10, 0.5};
const Machine calm{50, 0.5};

AppGroup app(const QString& name, uint64_t footprint, double cpu, int32_t pid)
{
    return AppGroup{name, footprint, cpu, {Fixtures::proc(pid, 1, QStringLiteral("/opt/%1/%1").arg(name))}};
}

Snapshot snapshot(const Machine& m, const QList<AppGroup>& groups = {}, const QList<Finding>& findings = {})
{
    Snapshot s;
    s.sampled = true;
    s.stats.memoryFreePercent = m.freePct;
    s.stats.loadAverage = m.load;
    s.stats.cpuCount = 8;
    s.groups = groups;
    s.findings = findings;
    for (const AppGroup& g : groups)
        s.processes += g.processes;
    return s;
}

// Big and idle: paused under pressure. Busy: demoted when the machine is loaded.
const AppGroup slack = app("Slack", 900 * MiB, 0, 301);
const AppGroup mail = app("Mail", 600 * MiB, 0, 302);
const AppGroup notes = app("Notes", 400 * MiB, 0, 303);
const AppGroup build = app("Build", 10 * MiB, 90, 304);

Finding extensionHost(const QString& editor)
{
    Finding f;
    f.id = QStringLiteral("holder:") + editor;
    f.severity = Finding::Severity::critical;
    f.title = editor + QStringLiteral(" extension host grew from 1.0 GB to 4.0 GB in 20 min");
    f.evidence = QStringLiteral("extension host · 4.0 GB");
    f.remedy = Remedy::killTrees({700});
    f.gainBytes = 4000 * MiB;
    return f;
}

// A record in which every rule is ready to act.
ShadowRecord ready()
{
    return record(30, 0, 7);
}

struct Line {
    QString kind;
    QJsonObject fields;
};

// A stand-in for a job-control parent (a terminal multiplexer is one): a started process whose
// child waits in pause(); each time the child stops, the parent continues it and says so with one
// byte on a pipe.
struct JobControl {
    Proc child;
    int said = -1;   // the pipe's reading end

    ~JobControl()
    {
        if (said >= 0)
            ::close(said);
    }
    // Waits for the parent's next word that it continued its child: a bound, not a timing.
    bool continued() const
    {
        pollfd ready{said, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, 60000) == 1 && ::read(said, &byte, 1) == 1;
    }
};

std::unique_ptr<JobControl> startJobControl()
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return nullptr;
    const pid_t parent = Children::forkStarted();
    if (parent == 0) {
        // Only calls that are safe after a fork of a threaded process from here on.
        ::close(pipe[0]);
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;)
                ::pause();
        }
        if (::write(pipe[1], &child, sizeof child) != sizeof child)
            ::_exit(1);
        for (;;) {
            int status = 0;
            if (::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status))
                ::_exit(0);
            ::kill(child, SIGCONT);
            if (::write(pipe[1], "c", 1) != 1)
                ::_exit(1);
        }
    }
    ::close(pipe[1]);
    auto job = std::make_unique<JobControl>();
    job->said = pipe[0];
    pid_t child = 0;
    pollfd ready{pipe[0], POLLIN, 0};
    if (parent < 0 || ::poll(&ready, 1, 60000) != 1 || ::read(pipe[0], &child, sizeof child) != sizeof child)
        return nullptr;
    const auto p = Children::find(Children::sample(), child);
    if (!p)
        return nullptr;
    job->child = *p;
    return job;
}

// A read-back's wait that sleeps.
bool sleeping(int ms)
{
    QThread::msleep(ulong(ms));
    return true;
}

// Ends a driver the test started and waits for it.
struct EndDriver {
    void operator()(QProcess* driver) const
    {
        driver->kill();
        driver->waitForFinished();
        delete driver;
    }
};

// A driver with `count` threads, each scheduled its own way, in a session of its own; nothing when
// it did not come up.
std::unique_ptr<QProcess, EndDriver> startThreads(int count)
{
    std::unique_ptr<QProcess, EndDriver> driver(new QProcess);
    Children::guard(*driver, true);
    driver->start(MIREV_AUTOPILOT_DRIVER, {"threads", QString::number(count)});
    // A bound, not a timing: a loaded machine may take a while to start it.
    if (!driver->waitForReadyRead(60000) || driver->readLine().trimmed() != "ready")
        return nullptr;
    return driver;
}

// How each thread of pid is scheduled.
QHash<int32_t, Scheduling> schedulingOf(int32_t pid)
{
    QHash<int32_t, Scheduling> map;
    for (int32_t tid : ProcessTable().threads(pid))
        map.insert(tid, Scheduling::of(tid));
    return map;
}

// Sets a thread back as it was before a demotion.
void setBack(int32_t tid, const Scheduling& before)
{
    const sched_param param{};
    ::sched_setscheduler(tid, before.policy, &param);
    ::syscall(SYS_ioprio_set, 1, tid, before.ioClass == 0 ? 0 : before.ioprio);
    ::setpriority(PRIO_PROCESS, id_t(tid), before.nice);
}

// A monitor whose samples, clock, log, window in front, levers and endings are the test's own;
// real levers when given.
class Pilot {
public:
    explicit Pilot(ShadowRecord shadowRecord = ready(), std::optional<LiveLedger::Levers> real = {})
        : shadowRecord(std::move(shadowRecord))
    {
        Monitor::Services s;
        s.sample = [this](const Monitor::SampleInput&) { return next; };
        s.clock = [this] { return clock; };
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({kind, fields}); };
        s.focus = &focus;
        s.levers = real ? *real : levers.levers();
        s.end = [this](const QList<int32_t>& pids, const QList<Proc>&, bool confirmed) {
            QMutexLocker lock(&mutex);
            ended.append({pids, confirmed});
            return endResult;
        };
        s.shadowRecord = [this] {
            QMutexLocker lock(&mutex);
            readOn.append(QThread::currentThread());
            return this->shadowRecord;
        };
        monitor = std::make_unique<Monitor>(s);
        QObject::connect(monitor.get(), &Monitor::snapshotChanged, [this] { ++applied; });
    }

    // Applies s as the sample taken at `at`, and waits until what its levers did is read back.
    bool run(const Snapshot& s, const QDateTime& at)
    {
        clock = at;
        next = s;
        next.takenAt = at;
        const int before = applied;
        monitor->refresh();
        return QTest::qWaitFor([&] { return applied > before; }, 5000) && settled();
    }
    // Waits until what the levers did is read back (a bound, not a timing).
    bool settled()
    {
        return QTest::qWaitFor([&] { return !monitor->readingBack(); }, 60000);
    }

    QList<QJsonObject> of(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const Line& l : lines)
            if (l.kind == kind)
                list.append(l.fields);
        return list;
    }
    // What the restarts asked to end, and whether as confirmed.
    QList<std::pair<QList<int32_t>, bool>> endings()
    {
        QMutexLocker lock(&mutex);
        return ended;
    }
    QStringList targets(const QList<Decision>& decisions) const
    {
        QStringList list;
        for (const Decision& d : decisions)
            list.append(d.key());
        return list;
    }

    ShadowRecord shadowRecord;
    FakeLevers levers;
    FakeFocusWatcher focus;
    Snapshot next;
    QDateTime clock = t0;
    QList<Line> lines;
    QMutex mutex;
    QList<std::pair<QList<int32_t>, bool>> ended;
    QList<QThread*> readOn;   // the thread of each read of the shadow record
    EndResult endResult = EndResult::ended({});
    int applied = 0;
    std::unique_ptr<Monitor> monitor;
};

// A real program in a scope of its own ("app-render-1.scope", weight 100) under a stand-in user
// manager on a private bus, which shows what it does in stand-ins of /proc and the cgroup
// hierarchy: the levers speak to it, and the stand-in kernel says what holds.
struct Managed {
    static inline const QString group = QStringLiteral("/user.slice/user-1000.slice/user@1000.service");
    static inline const QString below = QStringLiteral("app.slice/app-render-1.scope");

    QTemporaryDir dir;
    QString proc = dir.filePath(QStringLiteral("proc"));
    QString cgroup = dir.filePath(QStringLiteral("cgroup"));
    PrivateBus bus;
    std::unique_ptr<UserManagerBus> manager;
    std::unique_ptr<ProcessTable> table;
    std::unique_ptr<ServiceManager> slowing;
    QString error;

    bool start(const Proc& program)
    {
        if (!bus.isValid()) {
            error = bus.error();
            return false;
        }
        QDir().mkpath(cgroup + group);
        Fixtures::writeFile(cgroup + group + QStringLiteral("/cgroup.controllers"), "cpuset cpu io memory pids\n");
        for (const char* file : {"stat", "status"}) {
            QFile from(QStringLiteral("/proc/%1/%2").arg(program.id).arg(QLatin1String(file)));
            if (!from.open(QIODevice::ReadOnly))
                return false;
            Fixtures::writeFile(proc + QStringLiteral("/%1/%2").arg(program.id).arg(QLatin1String(file)), from.readAll());
        }
        manager = std::make_unique<UserManagerBus>(bus.connect(QStringLiteral("manager")), group, proc, cgroup);
        if (!manager->start()) {
            error = QStringLiteral("the stand-in manager did not start");
            return false;
        }
        manager->place(program.id, below, ServiceManager::defaultWeight);
        table = std::make_unique<ProcessTable>(proc);
        slowing = std::make_unique<ServiceManager>(bus.connect(QStringLiteral("mirev")), *table, cgroup);
        return true;
    }
    // The weight the stand-in kernel shows for the program's scope.
    uint64_t weight() const { return manager->weightOf(below).value_or(0); }
    LiveLedger::Levers levers() const { return LiveLedger::Levers::through(*slowing); }
    // What a driver of its own needs to speak to the same manager.
    void hand(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("MIREV_DRIVER_MANAGER"), bus.address());
        env.insert(QStringLiteral("MIREV_DRIVER_PROC"), proc);
        env.insert(QStringLiteral("MIREV_DRIVER_CGROUP"), cgroup);
    }
};

// The program as one app busy in the background of a loaded machine (or one that is no longer).
Snapshot busy(const Proc& program, bool loaded = true, const QString& name = QStringLiteral("render"))
{
    return snapshot(loaded ? Machine{50, 9.0} : Machine{50, 0.5}, {AppGroup{name, 10 * MiB, 90, {program}}});
}

} // namespace

class TestLiveAutopilot : public QObject {
    Q_OBJECT

    Started started;

    std::optional<Proc> sleeper(const QStringList& prefix = {}) { return started.add(startSleep(prefix)); }
    // A sleep in a session of its own, as the desktop or its own terminal starts a program: a
    // demotion has a lever that slows it (its session group's nice, or its threads' where session
    // groups do not share the processor).
    std::optional<Proc> sessionSleeper() { return started.add(startSessionSleep()); }
    // A program in a session of its own and in a scope of its own under the stand-in manager `m`,
    // with the demote rule approved and no record left from before.
    std::optional<Proc> managedProgram(Managed& m)
    {
        QFile::remove(LiveActionsFile::path());
        Approvals::setActions({Decision::Action::demote});
        const auto program = sessionSleeper();
        if (!program || !m.start(*program))
            return std::nullopt;
        return program;
    }

    static bool stopped(const Proc& p) { return state(p.id) == 'T'; }

    // A driver whose monitor's autopilot pulled a lever on pids; `action` gets the fields of its
    // "autopilotAction" line.
    std::unique_ptr<QProcess> drive(const QString& mode, const QList<int32_t>& pids, QJsonObject& action)
    {
        auto driver = std::make_unique<QProcess>();
        QStringList arguments{mode};
        for (int32_t pid : pids)
            arguments.append(QString::number(pid));
        Children::guard(*driver);
        driver->start(MIREV_AUTOPILOT_DRIVER, arguments);
        // A bound, not a timing: on a loaded machine the driver's monitor may take a while.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (!driver->canReadLine() && !driver->waitForReadyRead(500))
                continue;
            const QByteArray line = driver->readLine().trimmed();
            if (line.startsWith("autopilotAction ")) {
                action = QJsonDocument::fromJson(line.mid(16)).object();
                return driver;
            }
        }
        return nullptr;
    }

    // The fields of each of the driver's remaining lines of kind.
    static QList<QJsonObject> linesOf(QProcess& driver, const QByteArray& kind)
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : driver.readAllStandardOutput().split('\n'))
            if (line.startsWith(kind + ' '))
                list.append(QJsonDocument::fromJson(line.mid(kind.size() + 1)).object());
        return list;
    }

    // The lines of the day files in a log folder, each with its kind, without its time and session.
    static QList<std::pair<QString, QJsonObject>> loggedIn(const QString& folder)
    {
        QList<std::pair<QString, QJsonObject>> list;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({"*.jsonl"}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& text : file.readAll().split('\n')) {
                QJsonObject line = QJsonDocument::fromJson(text).object();
                const QString kind = line.take("kind").toString();
                line.remove("t");
                line.remove("session");
                if (!kind.isEmpty())
                    list.append({kind, line});
            }
        }
        return list;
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
        const QList<Lever::ActedOn> touched = Lever::pause({a->id, b->id}, sample());
        QCOMPARE(touched, (QList<Lever::ActedOn>{{a->id, a->startTicks, {}, {}, {}},
                                                 {b->id, b->startTicks, {}, {}, {}}}));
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
        QVERIFY(!Scheduling::of(p->id).batch() && !Scheduling::of(p->id).slowed());
    }

    // A paused process that died may leave its pid to another: the undo asks again.
    void resumeAndRestoreOnlyWhatWasTouched()
    {
        const auto p = sleeper();
        QVERIFY(p);
        QList<Lever::ActedOn> touched = Lever::pause({p->id}, sample());
        QCOMPARE(touched.size(), 1);
        QTRY_VERIFY(stopped(*p));
        QList<Lever::ActedOn> reused = touched;
        reused[0].startTicks += 1;
        Lever::resume(reused);
        QThread::msleep(50);
        QVERIFY(stopped(*p));
        Lever::resume(touched);
        QTRY_VERIFY(!stopped(*p));

        // A demotion's threads likewise. (Its session group is given back whoever holds it now:
        // the kernel never numbers another group the same.)
        const auto q = sessionSleeper();
        QVERIFY(q);
        const Scheduling before = Scheduling::of(q->id);
        touched = Lever::demote({q->id}, sample());
        QCOMPARE(touched.size(), 1);
        QVERIFY(!touched[0].changes.isEmpty());
        QVERIFY(Scheduling::of(q->id).slowed() && Scheduling::of(q->id).idleIO());
        reused = touched;
        reused[0].startTicks -= 1;
        reused[0].autogroup.reset();
        Lever::restore(reused);
        QVERIFY(Scheduling::of(q->id).slowed() && Scheduling::of(q->id).idleIO());
        QCOMPARE(Lever::restore(touched), Lever::ReadBack());
        QCOMPARE(Scheduling::of(q->id), before);
    }

    void anotherUsersProcessIsLeftAlone()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        const auto p = sleeper(asNobody());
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

    void keepWhatHeld()
    {
        FakeLevers fake;
        LiveLedger ledger{fake.levers(), {}};
        const auto a = ledger.apply(decision(Decision::Action::pause, "Slack", {301, 302}), procs({301, 302}), t0);
        QVERIFY(a);
        QCOMPARE(a->touched.size(), 2);
        const auto kept = ledger.keep(a->id, {a->touched.at(1)});
        QVERIFY(kept);
        QCOMPARE(kept->pids, QList<int32_t>{302});
        QCOMPARE(kept->touched, QList<Lever::ActedOn>{a->touched.at(1)});
        QCOMPARE(ledger.open(), QList<LiveAction>{*kept});
        // Nothing held: forgotten, as never applied, and the target is free again.
        QCOMPARE(ledger.keep(a->id, {}), std::nullopt);
        QVERIFY(ledger.actions.isEmpty());
        QVERIFY(!ledger.isOpen("Slack"));
        QCOMPARE(ledger.keep(a->id, {a->touched.at(0)}), std::nullopt);
        QCOMPARE(fake.calls, QStringList{"pause 301,302"});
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

    // Quitting by signal releases what the autopilot holds. A run that dies without releasing
    // (SIGKILL) leaves the live-actions file; the next launch releases what it lists and is still
    // the same process, logs it, and clears the file.
    void quitBySignal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("sig");
        QTest::newRow("pause, SIGTERM") << "pause" << SIGTERM;
        QTest::newRow("pause, SIGINT") << "pause" << SIGINT;
        QTest::newRow("pause, SIGHUP") << "pause" << SIGHUP;
        QTest::newRow("demote, SIGTERM") << "demote" << SIGTERM;
        QTest::newRow("pause, SIGKILL, launch") << "pause" << SIGKILL;
        QTest::newRow("demote, SIGKILL, launch") << "demote" << SIGKILL;
    }
    void quitBySignal()
    {
        QFETCH(QString, mode);
        QFETCH(int, sig);
        QFile::remove(LiveActionsFile::path());
        // Each in a session of its own: a demotion slows only a program it can slow alone.
        const auto a = sessionSleeper();
        const auto b = sessionSleeper();
        QVERIFY(a && b);
        const Scheduling before = Scheduling::of(a->id);
        QJsonObject action;
        const auto driver = drive(mode, {a->id, b->id}, action);
        QVERIFY(driver);
        QCOMPARE(action.value("action").toString(), mode);
        QCOMPARE(action.value("target").toString(), QString("driven"));
        QCOMPARE(action.value("pids").toInt(), 2);
        auto applied = [&] {
            return mode == "pause" ? stopped(*a) && stopped(*b)
                                   : Scheduling::of(a->id).slowed() && Scheduling::of(b->id).slowed();
        };
        QTRY_VERIFY(applied());
        QTRY_VERIFY(QFile::exists(LiveActionsFile::path()));

        QCOMPARE(::kill(pid_t(driver->processId()), sig), 0);
        QVERIFY(driver->waitForFinished(60000));   // a sanitized build on a loaded machine ends slowly
        if (sig == SIGKILL) {
            QThread::msleep(100);
            QVERIFY(applied());
            QProcess launch;
            launch.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
            QVERIFY(launch.waitForFinished(60000));
            QCOMPARE(launch.exitCode(), 0);
            QList<QJsonObject> released = linesOf(launch, "autopilotRelease");
            // The driver's clock ran an hour ahead.
            for (QJsonObject& line : released)
                QVERIFY(line.take("afterMin").isDouble());
            QCOMPARE(released, (QList<QJsonObject>{{{"action", mode}, {"target", "driven"}, {"why", "launch"}}}));
        } else {
            QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
            QCOMPARE(driver->exitCode(), 0);
            QCOMPARE(linesOf(*driver, "autopilotRelease"),
                     (QList<QJsonObject>{{{"action", mode}, {"target", "driven"}, {"why", "quit"}}}));
        }
        QVERIFY(isAlive(*a) && isAlive(*b));
        QVERIFY(!stopped(*a) && !stopped(*b));
        QCOMPARE(Scheduling::of(a->id), before);
        QCOMPARE(Scheduling::of(b->id), Scheduling::of(a->id));
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // Killed the moment a pause holds, round after round: the event log holds the pause's line,
    // written before the lever was pulled, and the next launch's release follows it; no release
    // stands without its action.
    void aKillWhileAPauseIsHeld()
    {
        const QString state = TestSupport::path("kill-state");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("RUVELDEN_UNDER_TEST");
        env.insert("MIREV_DRIVER_EVENT_LOG", "1");
        env.insert("XDG_STATE_HOME", state);
        constexpr int rounds = 4;
        for (int round = 1; round <= rounds; ++round) {
            QFile::remove(LiveActionsFile::path());
            const auto p = sleeper();
            QVERIFY(p);
            QProcess driver;
            Children::guard(driver);
            driver.setProcessEnvironment(env);
            driver.start(MIREV_AUTOPILOT_DRIVER, {"pause", QString::number(p->id)});
            QVERIFY(driver.waitForStarted(10000));
            QVERIFY(QTest::qWaitFor([&] { return stopped(*p); }, 60000));
            QCOMPARE(::kill(pid_t(driver.processId()), SIGKILL), 0);
            QVERIFY(driver.waitForFinished(60000));
            QProcess launch;
            Children::guard(launch);
            launch.setProcessEnvironment(env);
            launch.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
            QVERIFY(launch.waitForFinished(60000));
            QCOMPARE(launch.exitCode(), 0);
            QVERIFY(!stopped(*p));

            int actions = 0;
            int releases = 0;
            QDir folder(state + "/Mirev");
            for (const QString& name : folder.entryList({"*.jsonl"}, QDir::Files, QDir::Name)) {
                QFile file(folder.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                for (const QByteArray& text : file.readAll().split('\n')) {
                    const QJsonObject line = QJsonDocument::fromJson(text).object();
                    const QString kind = line.value("kind").toString();
                    if (kind == "autopilotAction" && line.value("target").toString() == "driven") {
                        QCOMPARE(line.value("action").toString(), QString("pause"));
                        ++actions;
                    } else if (kind == "autopilotRelease") {
                        QVERIFY2(actions > releases, text.constData());
                        QCOMPARE(line.value("why").toString(), QString("launch"));
                        QVERIFY(!line.contains("logged"));
                        ++releases;
                    }
                }
            }
            QCOMPARE(actions, round);
            QCOMPARE(releases, round);
        }
    }

    // A process someone else stopped is not paused, so no release ever continues it.
    void aStoppedProcessIsLeftStopped()
    {
        const auto userStopped = sleeper();
        const auto running = sleeper();
        QVERIFY(userStopped && running);
        QCOMPARE(::kill(userStopped->id, SIGSTOP), 0);
        QTRY_VERIFY(stopped(*userStopped));
        QVERIFY(Lever::pause({userStopped->id}, sample()).isEmpty());

        LiveLedger ledger;
        const auto action = ledger.apply(decision(Decision::Action::pause, "driven", {userStopped->id, running->id}),
                                         sample(), t0);
        QVERIFY(action);
        QCOMPARE(action->pids, QList<int32_t>{running->id});
        QTRY_VERIFY(stopped(*running));
        QCOMPARE(ledger.undoAll(t0.addSecs(60)).size(), 1);
        QTRY_VERIFY(!stopped(*running));
        QThread::msleep(50);
        QVERIFY(stopped(*userStopped));
    }

    // A pause counts once the process reads back as stopped; one something continued does not.
    void aPauseIsReadBack()
    {
        const auto a = sleeper();
        const auto b = sleeper();
        QVERIFY(a && b);
        const QList<Lever::ActedOn> touched = Lever::pause({a->id, b->id}, sample());
        QCOMPARE(touched.size(), 2);
        QCOMPARE(::kill(b->id, SIGCONT), 0);
        const Lever::ReadBack found = Lever::readBack(Decision::Action::pause, touched, sleeping);
        QCOMPARE(found.held, QList<Lever::ActedOn>{touched.first()});
        QCOMPARE(found.why, QString("something resumed it"));
        QVERIFY(stopped(*a));
        QVERIFY(!stopped(*b));
        // Called off: nothing is said to hold.
        QVERIFY(Lever::readBack(Decision::Action::pause, touched, [](int) { return false; }).held.isEmpty());
        Lever::resume(touched);
    }

    // The parent continues its child the moment it stops. The read-back's settling lasts until the
    // parent has said it did, so no timing decides the outcome.
    void aJobControlParentUndoesThePause()
    {
        const auto job = startJobControl();
        QVERIFY(job);
        const QList<Lever::ActedOn> touched = Lever::pause({job->child.id}, sample());
        QCOMPARE(touched.size(), 1);
        const Lever::Wait untilContinued = [&](int ms) { return ms == Lever::settleMs ? job->continued() : sleeping(ms); };
        const Lever::ReadBack found = Lever::readBack(Decision::Action::pause, touched, untilContinued);
        QVERIFY(found.held.isEmpty());
        QCOMPARE(found.why, QString("something resumed it"));
        QVERIFY(!stopped(job->child));
    }

    // The autopilot's pause of that child: its line, written before the lever, is answered by one
    // saying it was not taken; kept nowhere; not tried again on that sample, tried again a minute
    // later, then two minutes after that.
    void aPauseItsParentUndidIsNotTaken()
    {
        QFile::remove(LiveActionsFile::path());
        Approvals::setActions({Decision::Action::pause});
        const auto job = startJobControl();
        QVERIFY(job);
        LiveLedger::Levers real;
        real.readBack = [&](Decision::Action action, const QList<Lever::ActedOn>& touched, const Lever::Wait& wait) {
            return Lever::readBack(action, touched, [&](int ms) { return ms == Lever::settleMs ? job->continued() : wait(ms); });
        };
        Pilot p(ready(), real);
        const AppGroup driven{"driven", 900 * MiB, 0, {job->child}};
        QSignalSpy liveSpy(p.monitor.get(), &Monitor::liveChanged);
        QVERIFY(p.run(snapshot(pressure, {driven}), t0.addSecs(3600)));
        const QList<QJsonObject> notTaken{{{"action", "pause"}, {"target", "driven"}, {"pids", 1},
                                           {"reason", "could not pause driven: something resumed it"}}};
        QCOMPARE(p.of("autopilotNotTaken"), notTaken);
        QCOMPARE(p.of("autopilotAction").size(), 1);
        QVERIFY(p.monitor->live().isEmpty());
        QCOMPARE(liveSpy.size(), 0);
        QVERIFY(LiveActionsFile::load().isEmpty());
        QVERIFY(!stopped(job->child));

        // Accepted by hand on the same sample: the process is not tried again.
        p.monitor->acceptSuggestion(decision(Decision::Action::pause, "driven", {job->child.id}), t0.addSecs(3601));
        QVERIFY(p.settled());
        QCOMPARE(p.of("autopilotNotTaken").size(), 1);
        QVERIFY(p.of("suggestionAccepted").isEmpty());

        // The autopilot's own rule tries it again only after a while, longer each time.
        QVERIFY(p.run(snapshot(pressure, {driven}), t0.addSecs(3605)));
        QCOMPARE(p.of("autopilotAction").size(), 1);
        QVERIFY(p.run(snapshot(pressure, {driven}), t0.addSecs(3660)));
        QCOMPARE(p.of("autopilotNotTaken").size(), 2);
        QCOMPARE(p.of("autopilotAction").size(), 2);
        QVERIFY(p.run(snapshot(pressure, {driven}), t0.addSecs(3660 + 119)));
        QCOMPARE(p.of("autopilotAction").size(), 2);
        QVERIFY(p.run(snapshot(pressure, {driven}), t0.addSecs(3660 + 120)));
        QCOMPARE(p.of("autopilotNotTaken").size(), 3);
        QCOMPARE(p.of("autopilotAction").size(), 3);
        QVERIFY(!stopped(job->child));
    }

    // A demotion of a real busy program beside a competitor on the same processor: the lever that
    // slows it (a scope, its session group's nice, or its threads' nice where session groups do not
    // share the processor) makes its share fall, every thread reads back as that lever leaves it,
    // and undone all is as it was. One that shares its session group with other programs, where
    // groups share the processor, is not demoted at all: nothing this user can undo would slow it.
    void aDemotionSlowsOnlyWhereItSaysSo()
    {
        cpu_set_t allowed;
        QCOMPARE(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int cpu = CPU_SETSIZE - 1;
        while (cpu > 0 && !CPU_ISSET(cpu, &allowed))
            --cpu;
        std::unique_ptr<QProcess, EndDriver> hog(new QProcess);
        std::unique_ptr<QProcess, EndDriver> rival(new QProcess);
        std::unique_ptr<QProcess, EndDriver> sharing(new QProcess);
        // As many threads each, so that they share the processor evenly; the hog and its rival each
        // in a session of its own, the third in the test's.
        for (QProcess* driver : {hog.get(), rival.get(), sharing.get()}) {
            Children::guard(*driver, driver != sharing.get());
            driver->start(MIREV_AUTOPILOT_DRIVER, {"spin", QStringLiteral("2"), QString::number(cpu)});
            // A bound, not a timing: a loaded machine may take a while to start it.
            QVERIFY(driver->waitForReadyRead(60000));
            QCOMPARE(driver->readLine().trimmed(), QByteArray("ready"));
        }
        const auto pid = int32_t(hog->processId());
        const auto rivalPid = int32_t(rival->processId());
        const auto sharingPid = int32_t(sharing->processId());
        // The one sharing its group is not slowed where groups share; else it is, by its nice.
        const Lever::Slowing shared = Lever::slowing({sharingPid}, sample());
        if (Priority::sessionGroupsShare(sharingPid, ProcessTable(), ServiceManager::cgroupMount(ProcessTable()))) {
            QCOMPARE(shared, Lever::Slowing::none);
            const Scheduling untouched = Scheduling::of(sharingPid);
            QVERIFY(Lever::demote({sharingPid}, sample()).isEmpty());
            QVERIFY(Lever::planned(Decision::Action::demote, {sharingPid}, sample()).isEmpty());
            QCOMPARE(Scheduling::of(sharingPid), untouched);
        }
        sharing.reset();

        const QHash<int32_t, Scheduling> before = schedulingOf(pid);
        QCOMPARE(before.size(), 3);
        // The hog's part of what the two got of the processor over a while.
        const auto share = [&] {
            const auto ticks = [](int32_t p) { return ProcessTable().read(p).value_or(ProcessRecord()).cpuTicks; };
            const uint64_t hog0 = ticks(pid), rival0 = ticks(rivalPid);
            QThread::msleep(1500);
            const double h = double(ticks(pid) - hog0), r = double(ticks(rivalPid) - rival0);
            return h + r > 0 ? h / (h + r) : -1.0;
        };
        const double even = share();
        QVERIFY2(even > 0.35 && even < 0.65, qPrintable(QString::number(even)));

        const Lever::Slowing slowing = Lever::slowing({pid}, sample());
        QVERIFY(slowing != Lever::Slowing::none);
        const QList<Lever::ActedOn> touched = Lever::demote({pid}, sample());
        QCOMPARE(touched.size(), 1);
        const Lever::ReadBack found = Lever::readBack(Decision::Action::demote, touched, [](int) { return true; });
        QCOMPARE(found.why, QString());
        QCOMPARE(found.held, touched);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const Scheduling now = Scheduling::of(it.key());
            QVERIFY2(now.idleIO(), qPrintable(describe(now)));
            switch (slowing) {
            case Lever::Slowing::scope:
                QCOMPARE(now.policy, it.value().policy);
                QCOMPARE(now.nice, it.value().nice);
                break;
            case Lever::Slowing::autogroup:
                QCOMPARE(now.policy, it.value().policy);
                QCOMPARE(now.nice, it.value().nice);
                QCOMPARE(now.groupNice, Priority::backgroundNice);
                break;
            case Lever::Slowing::nice:
                QVERIFY2(now.batch() && now.nice == Priority::backgroundNice, qPrintable(describe(now)));
                break;
            case Lever::Slowing::none:
                break;
            }
        }
        const double demoted = share();
        QVERIFY2(demoted < 0.2, qPrintable(QStringLiteral("%1 → %2").arg(even).arg(demoted)));

        QCOMPARE(Lever::restore(touched), Lever::ReadBack());
        QCOMPARE(schedulingOf(pid), before);
        const double undone = share();
        QVERIFY2(undone > 0.35 && undone < 0.65, qPrintable(QString::number(undone)));
    }

    // Each thread's values are read back: a thread set back meanwhile leaves the record, and one
    // whose nice 19 is all set back holds nothing that slows it.
    void aDemotionIsReadBackThreadByThread()
    {
        MIREV_REQUIRE_ROOT("lowering a raised nice value back takes CAP_SYS_NICE");
        const auto driver = startThreads(3);
        QVERIFY(driver);
        const int32_t pid = int32_t(driver->processId());
        const QHash<int32_t, Scheduling> before = schedulingOf(pid);
        QCOMPARE(before.size(), 4);
        const auto p = find(sample(), pid);
        QVERIFY(p);
        // Its threads' nice, the lever where session groups do not share the processor.
        const auto demotion = Priority::demote(pid, p->startTicks, ProcessTable());
        QVERIFY(demotion);
        const QList<Lever::ActedOn> touched{{pid, p->startTicks, demotion->threads, {}, {}}};
        QCOMPARE(touched.first().changes.size(), 4);

        const int32_t undone = ProcessTable().threads(pid).last();
        const Lever::ReadBack found = Lever::readBack(Decision::Action::demote, touched, [&](int ms) {
            if (ms == Lever::settleMs)
                setBack(undone, before.value(undone));
            return true;
        });
        QCOMPARE(found.why, QString());
        QCOMPARE(found.held.size(), 1);
        QList<Priority::ThreadChange> kept = touched.first().changes;
        kept.removeIf([&](const Priority::ThreadChange& c) { return c.tid == undone; });
        QCOMPARE(found.held.first().changes, kept);

        const Lever::ReadBack none = Lever::readBack(Decision::Action::demote, touched, [&](int ms) {
            if (ms == Lever::settleMs)
                for (auto it = before.cbegin(); it != before.cend(); ++it)
                    setBack(it.key(), it.value());
            return true;
        });
        QVERIFY(none.held.isEmpty());
        QCOMPARE(none.why, QString("something set its priority back"));
        QCOMPARE(schedulingOf(pid), before);
    }

    // The record made before a demotion holds every thread it will change, with that thread's
    // own values; taken back from the record alone, every thread is as it was.
    void thePlanHoldsEveryThread()
    {
        const auto driver = startThreads(3);
        QVERIFY(driver);
        const int32_t pid = int32_t(driver->processId());
        const QHash<int32_t, Scheduling> before = schedulingOf(pid);
        const QList<Lever::ActedOn> plan = Lever::planned(Decision::Action::demote, {pid}, sample());
        QCOMPARE(plan.size(), 1);
        QCOMPARE(plan.first().changes.size(), before.size());
        for (const Priority::ThreadChange& change : plan.first().changes) {
            QVERIFY(before.contains(change.tid));
            QCOMPARE(change.ioprio, before.value(change.tid).ioprio);
        }
        const QList<Lever::ActedOn> demoted = Lever::demote({pid}, sample());
        QCOMPARE(demoted.size(), 1);
        QCOMPARE(demoted.at(0).changes, plan.first().changes);
        Lever::restore(plan);
        QCOMPARE(schedulingOf(pid), before);
    }

    // A run that dies between the record and the lever's own record of what it did: the next
    // launch takes back every thread's demotion from the record made before the lever acted.
    void aCrashBetweenRecordAndLever()
    {
        QFile::remove(LiveActionsFile::path());
        const auto target = startThreads(3);
        QVERIFY(target);
        const int32_t pid = int32_t(target->processId());
        const QHash<int32_t, Scheduling> before = schedulingOf(pid);
        QProcess driver;
        Children::guard(driver);
        driver.start(MIREV_AUTOPILOT_DRIVER, {"demote-crash", QString::number(pid)});
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(Scheduling::of(it.key()).slowed(), qPrintable(describe(Scheduling::of(it.key()))));
        QCOMPARE(LiveActionsFile::load().size(), 1);

        QProcess launch;
        launch.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(linesOf(launch, "autopilotRelease").size(), 1);
        QCOMPARE(schedulingOf(pid), before);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // What is recorded before a lever acts is enough to take it back, and no more: a process
    // someone else stopped is left out of a pause, and a demotion's undo is the values read now.
    void plannedBeforeActing()
    {
        const auto userStopped = sleeper();
        const auto running = sessionSleeper();
        QVERIFY(userStopped && running);
        QCOMPARE(::kill(userStopped->id, SIGSTOP), 0);
        QTRY_VERIFY(stopped(*userStopped));
        QCOMPARE(Lever::planned(Decision::Action::pause, {userStopped->id, running->id, 0x7ffffff0}, sample()),
                 (QList<Lever::ActedOn>{{running->id, running->startTicks, {}, {}, {}}}));

        const Scheduling before = Scheduling::of(running->id);
        const QList<Lever::ActedOn> plan = Lever::planned(Decision::Action::demote, {running->id}, sample());
        QCOMPARE(plan.size(), 1);
        QCOMPARE(plan.first().changes.size(), 1);
        QVERIFY(!before.slowed());
        // Taken back from the plan alone, as a launch after a crash would.
        QVERIFY(!Lever::demote({running->id}, sample()).isEmpty());
        QVERIFY(Scheduling::of(running->id).slowed());
        QCOMPARE(Lever::restore(plan), Lever::ReadBack());
        QCOMPARE(Scheduling::of(running->id), before);
    }

    // What the file lists but is no longer the same process (another start tick) is not touched.
    void launchLeavesAnotherProcessAlone()
    {
        const auto p = sleeper();
        QVERIFY(p);
        QCOMPARE(::kill(p->id, SIGSTOP), 0);
        QTRY_VERIFY(stopped(*p));
        LiveAction gone;
        gone.id = QUuid::createUuid();
        gone.decision = decision(Decision::Action::pause, "driven", {p->id});
        gone.pids = {p->id};
        gone.at = t0;
        gone.touched = {Lever::ActedOn{p->id, p->startTicks + 1, {}, {}, {}}};
        QVERIFY(LiveActionsFile::save({gone}));
        QCOMPARE(LiveActionsFile::load().size(), 1);

        QStringList lines;
        Monitor::Services services;
        services.log = [&](const QString& kind, const QJsonObject&) { lines.append(kind); };
        services.sample = [](const Monitor::SampleInput&) { return Snapshot(); };
        {
            Monitor monitor(services);
            monitor.releaseLeftLive();
        }
        QCOMPARE(lines, QStringList());
        QThread::msleep(50);
        QVERIFY(stopped(*p));
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // A launch after the clock was set back releases what the file lists with afterMin 0, never a
    // negative count of minutes.
    void launchReleaseAfterAClockStep()
    {
        const auto p = sleeper();
        QVERIFY(p);
        QCOMPARE(::kill(p->id, SIGSTOP), 0);
        QTRY_VERIFY(stopped(*p));
        LiveAction left;
        left.id = QUuid::createUuid();
        left.decision = decision(Decision::Action::pause, "driven", {p->id});
        left.pids = {p->id};
        left.at = t0.addSecs(7200);
        left.touched = {Lever::ActedOn{p->id, p->startTicks, {}, {}, {}}};
        QVERIFY(LiveActionsFile::save({left}));

        QList<QJsonObject> released;
        Monitor::Services services;
        services.clock = [] { return t0; };
        services.log = [&](const QString& kind, const QJsonObject& fields) {
            if (kind == "autopilotRelease")
                released.append(fields);
        };
        services.sample = [](const Monitor::SampleInput&) { return Snapshot(); };
        {
            Monitor monitor(services);
            monitor.releaseLeftLive();
        }
        QCOMPARE(released, (QList<QJsonObject>{{{"action", "pause"}, {"target", "driven"}, {"why", "launch"}, {"afterMin", 0}}}));
        QTRY_VERIFY(!stopped(*p));
    }

    // What slows a program, the strongest lever first; nothing where no lever this user can undo
    // changes its share of the processor.
    void whatSlows_data()
    {
        QTest::addColumn<Lever::Facts>("facts");
        QTest::addColumn<Lever::Slowing>("slowing");
        // ownScope, groupsShare, ownGroup, groupNiceUndoable, niceUndoable
        QTest::newRow("a scope of its own") << Lever::Facts{true, false, false, false, true} << Lever::Slowing::scope;
        QTest::newRow("a scope, where groups share") << Lever::Facts{true, true, true, true, false} << Lever::Slowing::scope;
        QTest::newRow("a session group of its own") << Lever::Facts{false, true, true, true, true} << Lever::Slowing::autogroup;
        QTest::newRow("a session group shared with others") << Lever::Facts{false, true, false, true, true} << Lever::Slowing::none;
        QTest::newRow("a group whose nice could not be given back")
            << Lever::Facts{false, true, true, false, true} << Lever::Slowing::none;
        QTest::newRow("no groups, nice may be given back") << Lever::Facts{false, false, false, false, true} << Lever::Slowing::nice;
        QTest::newRow("no groups, nice may not be given back")
            << Lever::Facts{false, false, false, false, false} << Lever::Slowing::none;
    }
    void whatSlows()
    {
        QFETCH(Lever::Facts, facts);
        QFETCH(Lever::Slowing, slowing);
        QCOMPARE(Lever::slowingBy(facts), slowing);
    }

    // The give-back against a stand-in user manager: the log and the stand-in kernel agree after each.

    // The manager answers only after 3 s, later than the 2 s the lever waits: the window's thread
    // never waits meanwhile. Not read back as slowed, the demotion is taken back; the manager
    // does both calls in order (the late one, then the give-back), so it ends at its earlier
    // weight, and the give-back that got no answer is said to have failed, kept, tried again and
    // said done.
    void aLateAnswerIsTakenBackInOrder()
    {
        Managed m;
        const auto program = managedProgram(m);
        QVERIFY2(program, qPrintable(m.error));
        const Scheduling before = Scheduling::of(program->id);
        m.manager->answerAfterMs = 3000;
        Pilot p(ready(), m.levers());
        ThreadTime::LoopStalls stalls;
        QVERIFY(p.run(busy(*program), t0.addSecs(3600)));
        const qint64 longest = stalls.longest();
        QCOMPARE(p.of("autopilotAction").size(), 1);
        QCOMPARE(p.of("autopilotNotTaken"),
                 (QList<QJsonObject>{{{"action", "demote"}, {"target", "render"}, {"pids", 1},
                                      {"reason", "could not demote render: the service manager did not slow it"}}}));
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "demote"}, {"target", "render"}, {"why", "not taken"}, {"afterMin", 0},
                                      {"failed", "the service manager did not answer"}}}));
        QVERIFY(p.monitor->live().isEmpty());
        QCOMPARE(LiveActionsFile::load().size(), 1);
        // The late call, then the give-back.
        QTRY_COMPARE_WITH_TIMEOUT(m.weight(), ServiceManager::defaultWeight, 30000);
        m.manager->answerAfterMs = 0;
        QVERIFY(p.run(busy(*program), t0.addSecs(3605)));
        QCOMPARE(p.of("autopilotRelease").value(1),
                 (QJsonObject{{"action", "demote"}, {"target", "render"}, {"why", "not taken"}, {"afterMin", 0}}));
        QCOMPARE(p.of("autopilotRelease").size(), 2);
        QCOMPARE(p.of("autopilotAction").size(), 1);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        QCOMPARE(Scheduling::of(program->id), before);
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("the window's thread went %1 ms without a turn").arg(longest)));
    }

    // The manager refuses the give-back: the release is logged as failed, the record kept, and the
    // give-back tried again on each sample (said once) until the manager takes it.
    void aRefusedGiveBackIsKeptAndTriedAgain()
    {
        Managed m;
        const auto program = managedProgram(m);
        QVERIFY2(program, qPrintable(m.error));
        Pilot p(ready(), m.levers());
        QVERIFY(p.run(busy(*program), t0.addSecs(3600)));
        QCOMPARE(p.monitor->live().size(), 1);
        QCOMPARE(p.monitor->live().value(0).verb(), QString("Demoted"));
        QCOMPARE(m.weight(), ServiceManager::slowWeight);

        m.manager->refuse = true;
        QVERIFY(p.run(busy(*program, false), t0.addSecs(3660)));
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "demote"}, {"target", "render"}, {"why", "condition passed"}, {"afterMin", 1},
                                      {"failed", "the service manager refused"}}}));
        QCOMPARE(m.weight(), ServiceManager::slowWeight);
        QVERIFY(p.monitor->live().isEmpty());
        const QList<LiveAction> kept = LiveActionsFile::load();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().touched.value(0).scope.value_or(ServiceManager::Scope()).unit, QString("app-render-1.scope"));
        QVERIFY(p.run(busy(*program, false), t0.addSecs(3665)));
        QCOMPARE(p.of("autopilotRelease").size(), 1);
        // Loaded again meanwhile: nothing new is taken while the give-back is owed.
        QVERIFY(p.run(busy(*program), t0.addSecs(3670)));
        QCOMPARE(p.of("autopilotAction").size(), 1);

        m.manager->refuse = false;
        QVERIFY(p.run(busy(*program, false), t0.addSecs(3675)));
        QCOMPARE(p.of("autopilotRelease").value(1),
                 (QJsonObject{{"action", "demote"}, {"target", "render"}, {"why", "condition passed"}, {"afterMin", 1}}));
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // The manager is gone at the give-back and stays gone until Mirev quits: quitting waits a
    // bounded while, the record stays, and the next launch gives it back once a manager answers.
    void aManagerGoneAtTheGiveBackIsAnsweredAtTheNextLaunch()
    {
        Managed m;
        const auto program = managedProgram(m);
        QVERIFY2(program, qPrintable(m.error));
        {
            Pilot p(ready(), m.levers());
            QVERIFY(p.run(busy(*program), t0.addSecs(3600)));
            QCOMPARE(m.weight(), ServiceManager::slowWeight);
            m.manager->leave();
            p.clock = t0.addSecs(3630);
            p.monitor->undoLive(p.monitor->live().value(0).id);
            QVERIFY(p.settled());
            QCOMPARE(p.of("autopilotRelease"),
                     (QList<QJsonObject>{{{"action", "demote"}, {"target", "render"}, {"why", "undo"}, {"afterMin", 0},
                                          {"failed", "no service manager answers"}}}));
            QElapsedTimer quitting;
            quitting.start();
            p.monitor->releaseAllLive();
            QVERIFY2(quitting.elapsed() < LiveAutopilot::quitWaitMs + 2000, qPrintable(QString::number(quitting.elapsed())));
            p.monitor.reset();
            QCOMPARE(p.of("autopilotRelease").size(), 1);
        }
        QCOMPARE(m.weight(), ServiceManager::slowWeight);
        QCOMPARE(LiveActionsFile::load().size(), 1);

        QVERIFY(m.manager->rejoin());
        Pilot next(ready(), m.levers());
        next.clock = t0.addSecs(3700);
        next.monitor->releaseLeftLive();
        QVERIFY(next.settled());
        QCOMPARE(next.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "demote"}, {"target", "render"}, {"why", "launch"}, {"afterMin", 1}}}));
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // A manager that answers but never weighs anything: not read back as slowed, so not taken, and
    // the autopilot tries again a minute later, then two, not on every sample.
    void aManagerThatNeverWeighsIsTriedWithABackOff()
    {
        Managed m;
        const auto program = managedProgram(m);
        QVERIFY2(program, qPrintable(m.error));
        m.manager->moves = false;
        Pilot p(ready(), m.levers());
        const QList<int> seconds{0, 5, 30, 60, 65, 90, 179, 180};
        const QList<int> actions{1, 1, 1, 2, 2, 2, 2, 3};
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            QVERIFY(p.run(busy(*program), t0.addSecs(3600 + seconds.at(i))));
            QCOMPARE(p.of("autopilotAction").size(), actions.at(i));
            QCOMPARE(p.of("autopilotNotTaken").size(), actions.at(i));
        }
        QCOMPARE(p.of("autopilotNotTaken").value(0).value("reason").toString(),
                 QString("could not demote render: the service manager did not slow it"));
        // Taken back each time without a word more: nothing was left to give back.
        QVERIFY(p.of("autopilotRelease").isEmpty());
        QVERIFY(p.monitor->live().isEmpty());
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // The manager refuses the slowing, so the demotion falls back to the program's session group;
    // killed before the record says so, the next launch gives back all the plan could have fallen
    // back to.
    void aCrashAfterTheFallback()
    {
        QFile::remove(LiveActionsFile::path());
        const auto program = sessionSleeper();
        QVERIFY(program);
        // What it falls back to without the manager: its session group's nice, or its threads'.
        const Lever::Slowing fallback = Lever::slowing({program->id}, sample());
        QVERIFY(fallback != Lever::Slowing::none);
        Managed m;
        QVERIFY2(m.start(*program), qPrintable(m.error));
        const Scheduling before = Scheduling::of(program->id);
        m.manager->refuse = true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        m.hand(env);
        QProcess driver;
        Children::guard(driver);
        driver.setProcessEnvironment(env);
        driver.start(MIREV_AUTOPILOT_DRIVER, {"demote-crash", QString::number(program->id)});
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        QVERIFY2(Scheduling::of(program->id).slowed(), qPrintable(describe(Scheduling::of(program->id))));
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        const QList<LiveAction> recorded = LiveActionsFile::load();
        QCOMPARE(recorded.size(), 1);
        // The record made before the lever, which names the scope the manager refused.
        QVERIFY(recorded.first().touched.value(0).scope);
        if (fallback == Lever::Slowing::autogroup)
            QVERIFY(recorded.first().touched.value(0).autogroup);

        m.manager->refuse = false;
        QProcess launch;
        Children::guard(launch);
        launch.setProcessEnvironment(env);
        launch.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(linesOf(launch, "autopilotRelease").size(), 1);
        QCOMPARE(Scheduling::of(program->id), before);
        QCOMPARE(m.weight(), ServiceManager::defaultWeight);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // Killed once the line saying a demotion is taken is on disk and before its record: the lever
    // was never pulled, and the next launch answers the line as not taken.
    void aCrashAfterTheActionLine()
    {
        QFile::remove(LiveActionsFile::path());
        const QString state = TestSupport::path("crash-line-state");
        QDir(state).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("RUVELDEN_UNDER_TEST");
        env.insert("MIREV_DRIVER_EVENT_LOG", "1");
        env.insert("XDG_STATE_HOME", state);
        const auto program = sessionSleeper();
        QVERIFY(program);
        const Scheduling before = Scheduling::of(program->id);
        QProcess driver;
        Children::guard(driver);
        driver.setProcessEnvironment(env);
        driver.start(MIREV_AUTOPILOT_DRIVER, {"demote-crash-line", QString::number(program->id)});
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
        QCOMPARE(Scheduling::of(program->id), before);

        QProcess launch;
        Children::guard(launch);
        launch.setProcessEnvironment(env);
        launch.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 0);
        QList<QJsonObject> taken;
        QList<QJsonObject> answered;
        for (const auto& [kind, line] : loggedIn(state + "/Mirev")) {
            if (kind == "autopilotAction")
                taken.append(line);
            else if (kind == "autopilotNotTaken" || kind == "autopilotRelease")
                answered.append(line);
        }
        QCOMPARE(taken.size(), 1);
        QCOMPARE(answered,
                 (QList<QJsonObject>{{{"action", "demote"}, {"target", "driven"}, {"pids", 1},
                                      {"reason", "could not demote driven: Mirev ended before it acted"}}}));
        // Answered once: a later launch finds nothing to answer.
        QProcess again;
        Children::guard(again);
        again.setProcessEnvironment(env);
        again.start(MIREV_AUTOPILOT_DRIVER, {"launch"});
        QVERIFY(again.waitForFinished(60000));
        const auto all = loggedIn(state + "/Mirev");
        QCOMPARE(std::count_if(all.cbegin(), all.cend(), [](const auto& l) { return l.first == "autopilotNotTaken"; }), 1);
    }

    // How a demotion would slow a program is the lever of the first of its processes that one would
    // reach, in their order: ones that share their session group with other programs (where groups
    // share the processor) and one that ended after the sample do not hide it, nor does the ended
    // one answer for itself, whatever this program's rights.
    void theQuestionAnswersForTheFirstALeverWouldSlow()
    {
        const auto shared = sleeper();
        const auto other = sleeper();
        const auto own = sessionSleeper();
        const auto ended = sessionSleeper();
        QVERIFY(shared && other && own && ended);
        const QList<Proc> procs = sample();
        const Lever::Slowing ownSlowing = Lever::slowing({own->id}, procs);
        QVERIFY(ownSlowing != Lever::Slowing::none);
        Children::end(*ended);
        QVERIFY(Children::gone(*ended));
        QCOMPARE(Lever::slowing({ended->id}, procs), Lever::Slowing::none);
        QCOMPARE(Lever::slowing({ended->id, own->id}, procs), ownSlowing);
        // The other sleep holds the shared one's group with it.
        if (Lever::slowing({shared->id}, procs) == Lever::Slowing::none)
            QCOMPARE(Lever::slowing({shared->id, ended->id, own->id}, procs), ownSlowing);
    }

    // Where none of a program's processes would be slowed, the next samples ask only about the
    // processes that came since (a pid taken by another process is one), a minute on about all of
    // them again; once one would be, about all of them whenever they change.
    void aSlowingOfNoneIsAskedOfNewcomersOnly()
    {
        Pilot p;
        p.levers.slowing = Lever::Slowing::none;
        qint64 second = 3600;
        const auto sample = [&](const QList<Proc>& list, qint64 after) {
            second += after;
            const Snapshot s = snapshot(Machine{50, 9.0}, {AppGroup{"render", 10 * MiB, 90, list}});
            const int asked = p.levers.askedAbout().size();
            // Answered before the next sample (a bound, not a timing).
            return p.run(s, t0.addSecs(second)) && QTest::qWaitFor([&] { return p.levers.askedAbout().size() > asked; }, 60000)
                && QTest::qWaitFor([&] { return p.monitor->slowingOf(p.monitor->shadow().value(0)).has_value(); }, 60000);
        };
        QList<Proc> render = procs({401, 402});
        QVERIFY(sample(render, 0));
        render.append(procs({403}));
        QVERIFY(sample(render, 5));
        render.removeFirst();
        render.append(procs({404}));
        render[0].startTicks += 1;
        QVERIFY(sample(render, 5));
        render.append(procs({405}));
        QVERIFY(sample(render, 60));
        QCOMPARE(p.levers.askedAbout(), (QStringList{"401,402", "403", "402,404", "402,403,404,405"}));
        QCOMPARE(p.monitor->slowingOf(p.monitor->shadow().value(0)), Lever::Slowing::none);

        p.levers.slowing = Lever::Slowing::nice;
        render.append(procs({406}));
        QVERIFY(sample(render, 5));
        render.append(procs({407}));
        QVERIFY(sample(render, 5));
        QCOMPARE(p.levers.askedAbout().mid(4), (QStringList{"406", "402,403,404,405,406,407"}));
        QCOMPARE(p.monitor->slowingOf(p.monitor->shadow().value(0)), Lever::Slowing::nice);
    }

    // A demotion that nothing this user can undo would make slow (a program sharing its session
    // group where groups share the processor) is neither taken nor offered as the answer: no
    // "Demoted", no Do it. One in a session of its own is, and its share falls.
    void aDemotionThatWouldNotSlowIsNotOffered()
    {
        QFile::remove(LiveActionsFile::path());
        const auto shared = sleeper();
        const auto own = sessionSleeper();
        QVERIFY(shared && own);
        const Lever::Slowing sharedSlowing = Lever::slowing({shared->id}, sample());
        QVERIFY(Lever::slowing({own->id}, sample()) != Lever::Slowing::none);
        const Scheduling before = Scheduling::of(shared->id);
        for (const bool approved : {false, true}) {
            Approvals::setActions(approved ? QSet<Decision::Action>{Decision::Action::demote} : QSet<Decision::Action>());
            Pilot p(ready(), LiveLedger::Levers());
            QVERIFY(p.run(busy(*shared), t0.addSecs(3600)));
            if (!approved) {
                QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"demote|render"});
                QCOMPARE(p.monitor->slowingOf(p.monitor->suggestions().value(0)), sharedSlowing);
                continue;
            }
            if (sharedSlowing == Lever::Slowing::none) {
                QVERIFY(p.of("autopilotAction").isEmpty());
                QVERIFY(p.monitor->live().isEmpty());
                QCOMPARE(Scheduling::of(shared->id), before);
            }
            QVERIFY(p.run(busy(*own, true, "encode"), t0.addSecs(3605)));
            QCOMPARE(p.of("autopilotAction").size(), sharedSlowing == Lever::Slowing::none ? 1 : 2);
            QCOMPARE(p.monitor->live().size(), 1);
            QCOMPARE(p.monitor->live().value(0).verb(), QString("Demoted"));
            QVERIFY(Scheduling::of(own->id).slowed());
            p.monitor->releaseAllLive();
            QVERIFY(!Scheduling::of(own->id).slowed());
        }
    }

    // Kept while the autopilot holds it: released at once.
    void keepingAProgramReleasesIt()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3600)));
        QCOMPARE(p.monitor->live().size(), 2);
        p.clock = t0.addSecs(3720);
        p.monitor->keepRunning(slack.processes[0].command.text());
        QVERIFY(p.settled());
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "kept"}, {"afterMin", 2}}}));
        QVERIFY(p.levers.calls.contains("resume 301"));
        QCOMPARE(p.monitor->live().size(), 1);
        QCOMPARE(p.monitor->live().value(0).decision.target, QString("Mail"));
        KeepList::remove(slack.processes[0].command.text());
    }

    // The monitor's autopilot run.
    // The monitor's autopilot run.

    void nothingApproved()
    {
        Suggestions::dismiss("Mail", t0.addSecs(-60));
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack, mail, notes}), t0.addSecs(3600)));
        QCOMPARE(p.targets(p.monitor->shadow()), (QStringList{"pause|Slack", "pause|Mail", "pause|Notes"}));
        QCOMPARE(p.targets(p.monitor->suggestions()), (QStringList{"pause|Slack", "pause|Notes"}));
        QVERIFY(p.monitor->live().isEmpty());
        QVERIFY(p.levers.calls.isEmpty());
        QCOMPARE(p.of("shadowDecision").size(), 3);
        QCOMPARE(p.of("shadowDecision").value(0),
                 (QJsonObject{{"action", "pause"}, {"target", "Slack"}, {"pids", 1}, {"gainMB", 900},
                              {"reason", "idle 60 min, not focused, memory under pressure"}}));
        QCOMPARE(p.of("suggestionShown").value(1),
                 (QJsonObject{{"action", "pause"}, {"target", "Notes"}, {"gainMB", 400},
                              {"reason", "idle 60 min, not focused, memory under pressure"}}));
        QVERIFY(p.of("autopilotAction").isEmpty());
    }

    void suggestionShownOncePerTarget()
    {
        Pilot p;
        for (int i = 0; i < 5; ++i)
            QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600 + 5 * i)));
        QCOMPARE(p.of("suggestionShown").size(), 1);
        QCOMPARE(p.of("shadowDecision").size(), 1);
        QCOMPARE(p.monitor->suggestions().size(), 1);
    }

    void approvedPauseActs()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QSignalSpy liveSpy(p.monitor.get(), &Monitor::liveChanged);
        QVERIFY(p.run(snapshot(pressure, {slack, build}), t0.addSecs(3600)));
        QCOMPARE(p.levers.calls, QStringList{"pause 301"});
        QCOMPARE(p.of("autopilotAction"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"pids", 1}, {"gainMB", 900},
                                      {"reason", "idle 60 min, not focused, memory under pressure"}}}));
        QCOMPARE(p.monitor->live().size(), 1);
        QCOMPARE(p.monitor->live().value(0).verb(), QString("Paused"));
        QCOMPARE(liveSpy.size(), 1);
        // Approved decisions are neither shadowed nor suggested.
        QVERIFY(p.monitor->shadow().isEmpty());
        QVERIFY(p.of("shadowDecision").isEmpty());

        // Still under pressure: the open pause is neither applied again nor shadowed.
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3605)));
        QCOMPARE(p.levers.calls, QStringList{"pause 301"});
        QVERIFY(p.monitor->shadow().isEmpty());
        QVERIFY(p.monitor->suggestions().isEmpty());
        // Shown for 600 s, open until released.
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(4200)));
        QVERIFY(p.monitor->live().isEmpty());
        QVERIFY(p.of("autopilotRelease").isEmpty());
    }

    // The keep list is read by every decision that acts: with pause, demote and restart approved, a
    // kept program is neither paused, demoted nor restarted, nor shadowed or suggested; the same
    // machine without the keep list gets all three.
    void keptProgramsAreLeftAlone()
    {
        Approvals::setActions({Decision::Action::pause, Decision::Action::demote, Decision::Action::restart});
        const Proc host = Fixtures::proc(700, 1, "/usr/share/code/code --type=extensionHost");
        const Machine both{10, 9.0};
        auto machine = [&] {
            Snapshot s = snapshot(both, {slack, build}, {extensionHost("Code")});
            s.processes.append(host);
            return s;
        };
        for (const bool kept : {true, false}) {
            if (kept)
                for (const QString& command : {slack.processes[0].command.text(), build.processes[0].command.text(), host.command.text()})
                    KeepList::add(command);
            Pilot p;
            QVERIFY(p.run(machine(), t0.addSecs(3600)));
            if (kept) {
                QVERIFY(p.levers.calls.isEmpty());
                QVERIFY(p.endings().isEmpty());
                QVERIFY(p.of("autopilotAction").isEmpty());
                QVERIFY(p.monitor->shadow().isEmpty());
                QVERIFY(p.monitor->suggestions().isEmpty());
                for (const QString& command : KeepList::commands())
                    KeepList::remove(command);
                continue;
            }
            QCOMPARE(p.levers.calls, (QStringList{"pause 301", "demote 304"}));
            QTRY_COMPARE(p.endings().size(), 1);
        }
    }

    // A suggestion the user kept the program of before accepting it touches nothing and goes away.
    void aSuggestionKeptSinceIsNotApplied()
    {
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3600)));
        const Decision first = p.monitor->suggestions().value(0);
        QCOMPARE(first.target, QString("Slack"));
        p.monitor->keepRunning(slack.processes[0].command.text());
        p.monitor->acceptSuggestion(first, t0.addSecs(3610));
        QVERIFY(p.settled());
        QVERIFY(p.levers.calls.isEmpty());
        QVERIFY(p.of("suggestionAccepted").isEmpty());
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Mail"});
        QVERIFY(p.monitor->live().isEmpty());
        KeepList::remove(slack.processes[0].command.text());
    }

    // The record of a pause is on disk before the lever acts, so that no crash can leave a process
    // stopped that the next launch does not know of; afterwards it lists what was really done.
    void theRecordIsOnDiskBeforeTheLeverActs()
    {
        QFile::remove(LiveActionsFile::path());
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QList<LiveAction> onDisk;
        qsizetype linesBefore = -1;
        p.levers.beforeActing = [&] {
            onDisk = LiveActionsFile::load();
            linesBefore = p.of("autopilotAction").size();
        };
        QVERIFY(p.run(snapshot(pressure, {slack, build}), t0.addSecs(3600)));
        QCOMPARE(p.levers.calls, QStringList{"pause 301"});
        QCOMPARE(linesBefore, 1);
        QCOMPARE(onDisk.size(), 1);
        QCOMPARE(onDisk.first().decision.target, QString("Slack"));
        QCOMPARE(onDisk.first().touched.size(), 1);
        QCOMPARE(onDisk.first().touched.at(0).pid, 301);
        QCOMPARE(LiveActionsFile::load(), p.monitor->live());
        QCOMPARE(LiveActionsFile::load().first().touched, (QList<Lever::ActedOn>{{301, 1301, {}, {}, {}}}));
    }

    // What did not hold is taken back, logged as not taken and kept nowhere; what held is logged
    // with the gain of its own processes.
    void onlyWhatHeldCounts()
    {
        QFile::remove(LiveActionsFile::path());
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        p.levers.takenBack = {402};
        Proc kept = Fixtures::proc(401, 1, "/opt/chat/chat");
        kept.footprintBytes = 600 * MiB;
        Proc lost = Fixtures::proc(402, 1, "/opt/chat/chat");
        lost.footprintBytes = 300 * MiB;
        const AppGroup chat{"Chat", 900 * MiB, 0, {kept, lost}};
        QVERIFY(p.run(snapshot(pressure, {chat}), t0.addSecs(3600)));
        QCOMPARE(p.levers.calls, (QStringList{"pause 401,402", "resume 402"}));
        // The line went out before the lever, with what it was about to do; what did not hold follows.
        QCOMPARE(p.of("autopilotAction"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Chat"}, {"pids", 2}, {"gainMB", 900},
                                      {"reason", "idle 60 min, not focused, memory under pressure"}}}));
        QCOMPARE(p.of("autopilotNotTaken"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Chat"}, {"pids", 1},
                                      {"reason", "could not pause Chat: something resumed it"}}}));
        QCOMPARE(p.monitor->live().value(0).pids, QList<int32_t>{401});
        QCOMPARE(LiveActionsFile::load().value(0).touched, p.monitor->live().value(0).touched);

        // A demotion nothing held on.
        Approvals::setActions({Decision::Action::demote});
        p.levers.takenBack = {304};
        QVERIFY(p.run(snapshot({50, 9.0}, {build}), t0.addSecs(3700)));
        QCOMPARE(p.of("autopilotNotTaken").value(1),
                 (QJsonObject{{"action", "demote"}, {"target", "Build"}, {"pids", 1},
                              {"reason", "could not demote Build: something set its priority back"}}));
        QCOMPARE(p.levers.calls.last(), QString("restore 304"));
        QCOMPARE(p.of("autopilotAction").size(), 2);
    }

    // Released while its read-back runs (quit): taken back without a line, as it was never done.
    void releasedWhileReadBack()
    {
        Approvals::setActions({Decision::Action::pause});
        QSemaphore readBack;
        FakeLevers fake;
        LiveLedger::Levers levers = fake.levers();
        auto held = levers.readBack;
        levers.readBack = [&, held](Decision::Action action, const QList<Lever::ActedOn>& touched, const Lever::Wait& wait) {
            readBack.release();
            while (wait(10)) {
            }
            return held(action, touched, wait);
        };
        Pilot p(ready(), levers);
        p.clock = t0.addSecs(3600);
        p.next = snapshot(pressure, {slack});
        p.next.takenAt = p.clock;
        p.monitor->refresh();
        QVERIFY(QTest::qWaitFor([&] { return readBack.available() == 1; }, 60000));
        QVERIFY(p.monitor->readingBack());
        p.monitor->releaseAllLive();
        // Its line went out before the lever: its release follows it.
        QCOMPARE(p.of("autopilotAction").size(), 1);
        QCOMPARE(p.of("autopilotRelease"), (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "quit"}}}));
        QCOMPARE(fake.calls, (QStringList{"pause 301", "resume 301"}));
        // Going calls the read-back's wait off.
        p.monitor.reset();
        QVERIFY(p.of("autopilotNotTaken").isEmpty());
    }

    // A read-back that quitting called off answers while the quit waits for the lever's thread:
    // what it saw by then (nothing) is no loss, and the action is released as quitting releases it.
    void aReadBackCalledOffIsNoLoss()
    {
        QFile::remove(LiveActionsFile::path());
        Approvals::setActions({Decision::Action::pause, Decision::Action::demote});
        QSemaphore reading;
        QSemaphore calledOff;
        QSemaphore pulling;
        FakeLevers fake;
        LiveLedger::Levers levers = fake.levers();
        levers.readBack = [&](Decision::Action action, const QList<Lever::ActedOn>&, const Lever::Wait& wait) {
            if (action == Decision::Action::pause) {
                reading.release();
                while (wait(10)) {
                }
                calledOff.release();
            }
            // As the real read-back answers once called off: nothing seen held.
            return Lever::ReadBack();
        };
        // The demotion's pull keeps the lever's thread busy as quitting begins, until the pause's
        // read-back has been called off and its answer handed back.
        levers.demote = [&, demote = levers.demote](const QList<int32_t>& pids, const QList<Proc>& procs) {
            pulling.release();
            calledOff.acquire();
            QThread::msleep(50);
            return demote(pids, procs);
        };
        Pilot p(ready(), levers);
        p.clock = t0.addSecs(3600);
        p.next = snapshot(pressure, {slack});
        p.next.takenAt = p.clock;
        p.monitor->refresh();
        QVERIFY(QTest::qWaitFor([&] { return reading.available() == 1; }, 60000));
        // Memory still tight, and the machine loaded with a busy build.
        p.clock = t0.addSecs(3605);
        p.next = snapshot({10, 9.0}, {slack, build});
        p.next.takenAt = p.clock;
        p.monitor->refresh();
        QVERIFY(QTest::qWaitFor([&] { return pulling.available() == 1; }, 60000));

        p.monitor->releaseAllLive();
        QVERIFY(p.of("autopilotNotTaken").isEmpty());
        QCOMPARE(p.of("autopilotRelease"), (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "quit"}},
                                                               {{"action", "demote"}, {"target", "Build"}, {"why", "quit"}}}));
        QCOMPARE(fake.said(), (QStringList{"pause 301", "demote 304", "resume 301", "restore 304"}));
        // Nothing is left for the next launch to give back.
        p.monitor.reset();
        QVERIFY(LiveActionsFile::load().isEmpty());
    }

    // When the record cannot be written, nothing is paused, and the log says so once; once it can
    // be written again, the autopilot acts. Tests run as root, where a folder's mode does not stop
    // a write: a file stands where the settings folder should be.
    void anUnwritableRecordHoldsTheAutopilot()
    {
        const QString settings = UserDefaults::file();
        const QString blocker = TestSupport::path("home/blocker");
        Fixtures::writeFile(blocker, "a file");
        UserDefaults::setFile(blocker + "/Mirev/settings.json");
        Approvals::setActions({Decision::Action::pause});
        {
            Pilot p;
            for (int i = 0; i < 3; ++i)
                QVERIFY(p.run(snapshot(pressure, {slack, build}), t0.addSecs(3600 + 5 * i)));
            QVERIFY(p.levers.calls.isEmpty());
            QVERIFY(p.monitor->live().isEmpty());
            // The first try's line, answered; then the autopilot holds back without a word.
            QCOMPARE(p.of("autopilotAction").size(), 1);
            QCOMPARE(p.of("autopilotNotTaken"),
                     (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"pids", 1},
                                          {"reason", "could not pause Slack: its record could not be written"}}}));
            const QList<QJsonObject> held = p.of("autopilotHeld");
            QCOMPARE(held.size(), 1);
            QCOMPARE(held.first().value("action").toString(), QString("pause"));
            QCOMPARE(held.first().value("target").toString(), QString("Slack"));
            QVERIFY(held.first().value("error").toString().contains("live-actions.json"));

            UserDefaults::setFile(settings);
            Approvals::setActions({Decision::Action::pause});
            // Once the record can be written again, the autopilot acts.
            QVERIFY(QTest::qWaitFor([&] {
                return p.run(snapshot(pressure, {slack, build}), t0.addSecs(3700)) && !p.levers.calls.isEmpty();
            }, 10000));
            QCOMPARE(p.levers.calls, QStringList{"pause 301"});
            QCOMPARE(p.of("autopilotHeld").size(), 1);
            QCOMPARE(LiveActionsFile::load().size(), 1);
        }
        QVERIFY(!QFile::exists(LiveActionsFile::path()));
    }

    // The log is read for the shadow record beside a sample, never on the monitor's thread, and
    // again only after an hour; nothing is read while no rule is approved.
    void shadowRecordIsReadOffTheMainThread()
    {
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        QVERIFY(p.readOn.isEmpty());

        Approvals::setActions({Decision::Action::pause});
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3605)));
        QCOMPARE(p.levers.calls, QStringList{"pause 301"});
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3605 + 3599)));
        {
            QMutexLocker lock(&p.mutex);
            QCOMPARE(p.readOn.size(), 1);
            QVERIFY(p.readOn.first() != QThread::currentThread());
        }
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3605 + 3600)));
        QMutexLocker lock(&p.mutex);
        QCOMPARE(p.readOn.size(), 2);
    }

    void approvedButNotYetEarned_data()
    {
        QTest::addColumn<int>("resolved");
        QTest::addColumn<int>("regrets");
        QTest::addColumn<double>("days");
        QTest::newRow("29 scored") << 29 << 0 << 7.0;
        QTest::newRow("6.9 days") << 30 << 0 << 6.9;
        QTest::newRow("5 % regretted") << 40 << 2 << 7.0;
        QTest::newRow("no record") << 0 << 0 << 0.0;
    }
    void approvedButNotYetEarned()
    {
        QFETCH(int, resolved);
        QFETCH(int, regrets);
        QFETCH(double, days);
        Approvals::setActions({Decision::Action::pause});
        Pilot p(resolved ? record(resolved, regrets, days) : ShadowRecord());
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        QVERIFY(p.levers.calls.isEmpty());
        QCOMPARE(p.targets(p.monitor->shadow()), QStringList{"pause|Slack"});
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Slack"});
    }

    void endingIsNeverApproved()
    {
        Approvals::setActions({Decision::Action::end});
        Pilot p;
        // Ages count from the sample's time.
        const QDateTime clock = t0.addSecs(3600);
        Proc old = Fixtures::proc(801, 1, "node /home/a/_npx/1/playwright-mcp");
        old.started = clock.addSecs(-48 * 3600);
        Snapshot s = snapshot(calm);
        s.sessions = {AgentSession{-1, "ended sessions", false, {old}}};
        s.processes = {old};
        QVERIFY(p.run(s, t0.addSecs(3600)));
        QCOMPARE(p.targets(p.monitor->shadow()), QStringList{"end|agent leftovers"});
        QVERIFY(p.monitor->suggestions().isEmpty());
        QVERIFY(p.endings().isEmpty());
        QVERIFY(p.levers.calls.isEmpty());
    }

    void conditionPassed()
    {
        Approvals::setActions({Decision::Action::pause, Decision::Action::demote});
        Pilot p;
        QVERIFY(p.run(snapshot({10, 9.0}, {slack, build}), t0.addSecs(3600)));
        QCOMPARE(p.monitor->live().size(), 2);
        // Exactly 20 % free, load still above the cores: the pause goes, the demote stays.
        QVERIFY(p.run(snapshot({20, 9.0}, {slack, build}), t0.addSecs(3660)));
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "condition passed"}, {"afterMin", 1}}}));
        QCOMPARE(p.levers.calls.mid(2), QStringList{"resume 301"});
        // Load equal to the cores: the demote goes too.
        QVERIFY(p.run(snapshot({20, 8.0}, {slack, app("Build", 10 * MiB, 0, 304)}), t0.addSecs(3720)));
        QCOMPARE(p.of("autopilotRelease").value(1),
                 (QJsonObject{{"action", "demote"}, {"target", "Build"}, {"why", "condition passed"}, {"afterMin", 2}}));
        QVERIFY(p.monitor->live().isEmpty());
    }

    void aSampleWithTheTargetInFront()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        // No pressure left and Slack in front: released as focused, never as condition passed.
        p.focus.setFrontmost(301);
        QVERIFY(p.run(snapshot(calm, {slack}), t0.addSecs(3700)));
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "focused"}, {"afterMin", 1}}}));
    }

    void bringingThePausedAppToTheFront()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        p.monitor->watchFocus();
        p.monitor->watchFocus();
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3600)));
        QCOMPARE(p.monitor->live().size(), 2);
        p.clock = t0.addSecs(3630);
        p.focus.setFrontmost(302);
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Mail"}, {"why", "focused"}, {"afterMin", 0}}}));
        QCOMPARE(p.monitor->live().size(), 1);
        QCOMPARE(p.monitor->live().value(0).decision.target, QString("Slack"));
        QCOMPARE(p.levers.calls.last(), QString("resume 302"));
    }

    void regretsCoolTheEngine()
    {
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        p.focus.setFrontmost(301);
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3660)));
        QCOMPARE(p.of("shadowOutcome"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"outcome", "regret:focused"},
                                      {"afterMin", 1}, {"gainMB", 900}}}));
        p.focus.setFrontmost(9999999);
        // Out of focus again, but the regret silences pausing Slack for an hour.
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3660 + 3599)));
        QVERIFY(p.monitor->shadow().isEmpty());
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3660 + 3600 + 1800)));
        QCOMPARE(p.targets(p.monitor->shadow()), QStringList{"pause|Slack"});
    }

    // A restart at T: the extension host grown back at T + 100 s is not counted, at T + 121 s it
    // is a regret, once; a restart decision meanwhile is dropped; the record goes at T + 3600 s.
    void restartTimeline()
    {
        Approvals::setActions({Decision::Action::restart});
        Pilot p;
        const QDateTime T = t0.addSecs(3600);
        const Snapshot runaway = snapshot(pressure, {}, {extensionHost("Code")});
        QVERIFY(p.run(runaway, T));
        QTRY_COMPARE(p.of("autopilotAction").size(), 1);
        QCOMPARE(p.endings(), (QList<std::pair<QList<int32_t>, bool>>{{{700}, true}}));
        QCOMPARE(p.of("shadowDecision"),
                 (QList<QJsonObject>{{{"action", "restart"}, {"target", "Code"}, {"pids", 1}, {"gainMB", 4000},
                                      {"reason", extensionHost("Code").title}}}));
        QCOMPARE(p.of("autopilotAction").value(0),
                 (QJsonObject{{"action", "restart"}, {"target", "Code"}, {"pids", 1}, {"gainMB", 4000},
                              {"reason", extensionHost("Code").title}, {"survivors", QJsonArray()}}));

        QVERIFY(p.run(runaway, T.addSecs(100)));
        QVERIFY(p.of("shadowOutcome").isEmpty());
        QVERIFY(p.run(runaway, T.addSecs(121)));
        QCOMPARE(p.of("shadowOutcome"),
                 (QList<QJsonObject>{{{"action", "restart"}, {"target", "Code"}, {"outcome", "regret:regrew"},
                                      {"afterMin", 2}, {"gainMB", 0}}}));
        QVERIFY(p.run(runaway, T.addSecs(1800)));
        QCOMPARE(p.of("shadowOutcome").size(), 1);
        QCOMPARE(p.endings().size(), 1);
        QVERIFY(p.monitor->shadow().isEmpty());
        // The hour over: the record goes, and a new restart decision comes through.
        QVERIFY(p.run(runaway, T.addSecs(3600)));
        QCOMPARE(p.of("shadowOutcome").size(), 1);
        QTRY_COMPARE(p.endings().size(), 2);
    }

    void restartHeldAfterAnHour()
    {
        Approvals::setActions({Decision::Action::restart});
        Pilot p;
        p.endResult = EndResult::refused("code is part of the system");
        const QDateTime T = t0.addSecs(3600);
        QVERIFY(p.run(snapshot(pressure, {}, {extensionHost("Code")}), T));
        QTRY_COMPARE(p.of("autopilotAction").size(), 1);
        QCOMPARE(p.of("autopilotAction").value(0).value("refused").toString(), QString("code is part of the system"));
        QVERIFY(p.run(snapshot(calm), T.addSecs(3599)));
        QVERIFY(p.of("shadowOutcome").isEmpty());
        QVERIFY(p.run(snapshot(calm), T.addSecs(3600)));
        QCOMPARE(p.of("shadowOutcome"),
                 (QList<QJsonObject>{{{"action", "restart"}, {"target", "Code"}, {"outcome", "held"}, {"afterMin", 60}, {"gainMB", 0}}}));
        QVERIFY(p.run(snapshot(calm), T.addSecs(3700)));
        QCOMPARE(p.of("shadowOutcome").size(), 1);
    }

    void acceptingSuggestions()
    {
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3600)));
        const Decision first = p.monitor->suggestions().value(0);
        QCOMPARE(first.target, QString("Slack"));
        QSignalSpy liveSpy(p.monitor.get(), &Monitor::liveChanged);
        p.monitor->acceptSuggestion(first, t0.addSecs(3610));
        QVERIFY(p.settled());
        QCOMPARE(p.of("suggestionAccepted"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"pids", 1}, {"gainMB", 900}}}));
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Mail"});
        QCOMPARE(p.monitor->live().size(), 1);
        QCOMPARE(p.monitor->live().value(0).at, t0.addSecs(3610));
        QCOMPARE(liveSpy.size(), 1);

        // Nothing to act on: its line is answered as not taken, and the suggestion stays.
        p.levers.failing = {302};
        p.monitor->acceptSuggestion(p.monitor->suggestions().value(0), t0.addSecs(3620));
        QVERIFY(p.settled());
        QCOMPARE(p.of("suggestionAccepted").size(), 2);
        QCOMPARE(p.of("autopilotNotTaken"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Mail"}, {"pids", 1},
                                      {"reason", "could not pause Mail: no process could be acted on"}}}));
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Mail"});
        // The next run does not offer the target with an open action.
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3630)));
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Mail"});
        QCOMPARE(p.targets(p.monitor->shadow()), (QStringList{"pause|Slack", "pause|Mail"}));
    }

    void acceptingARestart()
    {
        Pilot p;
        p.endResult = EndResult::ended({700});
        QVERIFY(p.run(snapshot(pressure, {slack}, {extensionHost("Code")}), t0.addSecs(3600)));
        QCOMPARE(p.targets(p.monitor->suggestions()), (QStringList{"restart|Code", "pause|Slack"}));
        p.monitor->acceptSuggestion(p.monitor->suggestions().value(0), t0.addSecs(3610));
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Slack"});
        QTRY_COMPARE(p.of("suggestionAccepted").size(), 1);
        QCOMPARE(p.of("suggestionAccepted").value(0),
                 (QJsonObject{{"action", "restart"}, {"target", "Code"}, {"pids", 1}, {"gainMB", 4000},
                              {"reason", extensionHost("Code").title}, {"survivors", QJsonArray{700}}}));
        QCOMPARE(p.of("shadowDecision").last().value("action").toString(), QString("restart"));
        // Restarted within the hour: no new restart decision.
        QVERIFY(p.run(snapshot(pressure, {slack}, {extensionHost("Code")}), t0.addSecs(3620)));
        QCOMPARE(p.targets(p.monitor->shadow()), QStringList{"pause|Slack"});
    }

    void dismissing()
    {
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack, mail, notes}), t0.addSecs(3600)));
        p.monitor->dismissSuggestion(p.monitor->suggestions().value(0), t0.addSecs(3610));
        QCOMPARE(p.of("suggestionDismissed"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"gainMB", 900}}}));
        QCOMPARE(p.targets(p.monitor->suggestions()), QStringList{"pause|Mail"});
        QVERIFY(Suggestions::isDismissed("Slack", t0.addSecs(3610)));
        QVERIFY(p.run(snapshot(pressure, {slack, mail, notes}), t0.addSecs(3620)));
        QCOMPARE(p.targets(p.monitor->suggestions()), (QStringList{"pause|Mail", "pause|Notes"}));
        QVERIFY(p.run(snapshot(pressure, {slack, mail, notes}), t0.addSecs(3610 + 86400)));
        QCOMPARE(p.targets(p.monitor->suggestions()), (QStringList{"pause|Slack", "pause|Mail"}));
    }

    void undoFromThePanel()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        const LiveAction action = p.monitor->live().value(0);
        p.clock = t0.addSecs(3600 + 150);
        p.monitor->undoLive(action.id);
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "undo"}, {"afterMin", 2}}}));
        QVERIFY(p.monitor->live().isEmpty());
        QSignalSpy liveSpy(p.monitor.get(), &Monitor::liveChanged);
        p.monitor->undoLive(action.id);
        p.monitor->undoLive(QUuid::createUuid());
        QCOMPARE(p.of("autopilotRelease").size(), 1);
        QCOMPARE(p.levers.calls, (QStringList{"pause 301", "resume 301"}));
    }

    void releasedAtQuit()
    {
        Approvals::setActions({Decision::Action::pause, Decision::Action::demote});
        Pilot p;
        QVERIFY(p.run(snapshot({10, 9.0}, {slack, build}), t0.addSecs(3600)));
        QCOMPARE(p.monitor->live().size(), 2);
        p.monitor->releaseAllLive();
        QCOMPARE(p.of("autopilotRelease"),
                 (QList<QJsonObject>{{{"action", "pause"}, {"target", "Slack"}, {"why", "quit"}},
                                     {{"action", "demote"}, {"target", "Build"}, {"why", "quit"}}}));
        QVERIFY(p.monitor->live().isEmpty());
        QCOMPARE(p.levers.calls.mid(2), (QStringList{"resume 301", "restore 304"}));
        // Destroying the monitor finds nothing left to release.
        p.monitor.reset();
        QCOMPARE(p.of("autopilotRelease").size(), 2);
    }

    void releasedWhenTheMonitorGoes()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        p.monitor.reset();
        QCOMPARE(p.of("autopilotRelease").size(), 1);
        QCOMPARE(p.levers.calls.last(), QString("resume 301"));
    }

    void releasedAboutToQuit()
    {
        Approvals::setActions({Decision::Action::pause});
        Pilot p;
        QVERIFY(p.run(snapshot(pressure, {slack}), t0.addSecs(3600)));
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(p.of("autopilotRelease").size(), 1);
        QVERIFY(p.monitor->live().isEmpty());
    }

    void theWindowInFrontIsNamedByItsProcess()
    {
        Pilot p;
        p.focus.setFrontmost(302);
        QVERIFY(p.run(snapshot(pressure, {slack, mail}), t0.addSecs(3600)));
        QCOMPARE(p.targets(p.monitor->shadow()), QStringList{"pause|Slack"});
    }
};

MIREV_TEST_MAIN(TestLiveAutopilot)
#include "moc_UserManagerBus.cpp"
#include "tst_liveautopilot.moc"
