// A small program the autopilot tests run as a child of their own.
//
//   autopilot_driver pause PID...    runs a monitor whose samples show the given processes as
//   autopilot_driver demote PID...   one idle app under memory pressure (pause) or one busy app
//                                    on a loaded machine (demote), with that rule approved and
//                                    earned; prints the monitor's log lines ("kind {json}") and
//                                    runs until SIGTERM, SIGINT or SIGHUP quit it the way the
//                                    application quits
//   autopilot_driver demote-crash PID...
//                                    as demote, but dies (SIGKILL) the moment the lever has acted,
//                                    before the record is written again with what it did
//   autopilot_driver demote-crash-line PID...
//                                    as demote, but dies (SIGKILL) the moment the line saying it is
//                                    taken is on disk, before its record is written
//   autopilot_driver demote-own      demotes the threads of a child of its own and restores them,
//                                    printing the child's policy, I/O class and nice after each step
//   autopilot_driver threads N       starts N sleeping threads, thread i (from 1) at nice i and
//                                    best-effort I/O level i (the main thread as it started), prints
//                                    "ready", sleeps
//   autopilot_driver spin N CPU      pins itself to processor CPU, starts N threads that keep it
//                                    busy beside the main thread, prints "ready" and spins
//   autopilot_driver launch          releases what an earlier driver left paused or demoted, as the
//                                    application does at launch, prints the log lines and exits
//   autopilot_driver own FILE        names itself Mirev as the application does, starts a child,
//                                    then diagnoses one sample of the machine (orphan age 0, itself
//                                    and the child busy and large, memory tight, load high) and writes
//                                    to FILE, one a line: "parent PID", then "orphan", "hog",
//                                    "remedy", "free", "decision" each with the own pids found there,
//                                    and "verdict PID TEXT" for itself and the child; ends the child
//                                    and runs until a signal ends it, so that whoever started it
//                                    finds it running however soon it wrote FILE
//
// With MIREV_DRIVER_EVENT_LOG set (and RUVELDEN_UNDER_TEST unset) the pause, demote and launch
// modes write their lines to the real event log ($XDG_STATE_HOME/Mirev) instead, as the
// application does, and print nothing of them. With MIREV_DRIVER_MANAGER set to a bus address,
// their levers speak to the user manager there, over MIREV_DRIVER_PROC and MIREV_DRIVER_CGROUP
// standing in for /proc and the cgroup hierarchy.
//   autopilot_driver reuse           as pid 1 of a private pid namespace (unshare --pid --fork
//                                    --mount-proc), as root: gives a sampled process's pid to a new
//                                    one within the same second and points every ender at the old
//                                    record; prints "case NAME hit|missed" for each, then "done"

#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/Engine.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/Programs.h"
#include "Platform/Self/QuitSignals.h"
#include "support/FakeFocusWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString scheduling(int32_t pid)
{
    const int policy = ::sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK;
    const long ioprio = ::syscall(SYS_ioprio_get, 1, pid);
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(pid));
    return QStringLiteral("%1 %2 %3").arg(policy == SCHED_BATCH ? "batch" : policy == SCHED_OTHER ? "other" : "?")
        .arg(ioprio < 0 ? -1 : ioprio >> 13)
        .arg(nice);
}

int demoteOwn()
{
    // A copy of this program that waits: no exec, so nothing depends on what another user may run.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    QList<Proc> procs;
    for (const Proc& p : ProcessScanner().scan())
        if (p.id == child)
            procs.append(p);
    say(QStringLiteral("before ") + scheduling(child));
    // Its threads alone, whatever would slow it on this machine.
    const std::optional<Priority::Demotion> demotion =
        procs.isEmpty() ? std::nullopt : Priority::demote(child, procs.first().startTicks, Killer::liveTable());
    say(QStringLiteral("demoted %1 ").arg(demotion ? 1 : 0) + scheduling(child));
    if (demotion)
        Priority::restore(*demotion, Killer::liveTable());
    say(QStringLiteral("restored ") + scheduling(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return 0;
}

int threads(int count)
{
    // Each thread scheduled its own way, so that a thread given another's values shows.
    std::atomic<int> set = 0;
    std::vector<std::thread> list;
    for (int i = 1; i <= count; ++i)
        list.emplace_back([i, &set] {
            const auto tid = id_t(::syscall(SYS_gettid));
            ::setpriority(PRIO_PROCESS, tid, i);
            ::syscall(SYS_ioprio_set, 1, tid, (2 << 13) | (i % 8));
            ++set;
            for (;;)
                ::pause();
        });
    while (set < count)
        QThread::msleep(1);
    say(QStringLiteral("ready"));
    ::pause();
    return 0;
}

// A sample in which pids make one app, "driven", idle and big under memory pressure, or busy on a
// loaded machine.
Snapshot drivenSample(const QSet<int32_t>& pids, bool busy, const QDateTime& at)
{
    Snapshot s;
    s.sampled = true;
    s.takenAt = at;
    s.stats.memoryFreePercent = 5;
    s.stats.loadAverage = 100;
    s.stats.cpuCount = 1;
    s.processes = ProcessScanner().scan();
    AppGroup group{QStringLiteral("driven"), 500ull << 20, busy ? 90.0 : 0.0, {}};
    for (const Proc& p : std::as_const(s.processes))
        if (pids.contains(p.id))
            group.processes.append(p);
    s.groups = {group};
    return s;
}

// Every rule earned: a week of 30 scored decisions, none regretted.
ShadowRecord earned()
{
    ShadowRecord record;
    for (ShadowRecord::Rule& rule : record.rules)
        rule.decided = rule.resolved = 30;
    record.until = QDateTime::currentDateTimeUtc();
    record.since = record.until->addDays(-7);
    return record;
}

// The levers, speaking to the manager MIREV_DRIVER_MANAGER names when it is set.
std::optional<LiveLedger::Levers> levers()
{
    const QString address = qEnvironmentVariable("MIREV_DRIVER_MANAGER");
    if (address.isEmpty())
        return std::nullopt;
    static ProcessTable table(qEnvironmentVariable("MIREV_DRIVER_PROC"));
    static ServiceManager manager(QDBusConnection::connectToBus(address, QStringLiteral("driver")), table,
                                  qEnvironmentVariable("MIREV_DRIVER_CGROUP"));
    return LiveLedger::Levers::through(manager);
}

// Where the driver dies on purpose.
enum class Crash { none, afterLever, afterLine };

int lever(QCoreApplication& app, Decision::Action action, const QStringList& arguments, Crash crash = Crash::none)
{
    QSet<int32_t> pids;
    for (const QString& a : arguments)
        pids.insert(a.toInt());
    Approvals::setActions({action});

    // The monitor starts watching an hour before its first sample, so the app has been idle long enough.
    qint64 offset = 0;
    FakeFocusWatcher focus;
    Monitor::Services services;
    services.clock = [&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); };
    services.sample = [&services, pids, action](const Monitor::SampleInput&) {
        return drivenSample(pids, action == Decision::Action::demote, services.clock());
    };
    if (!qEnvironmentVariableIsSet("MIREV_DRIVER_EVENT_LOG"))
        services.log = [](const QString& kind, const QJsonObject& fields) {
            say(kind + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
        };
    services.focus = &focus;
    services.shadowRecord = earned;
    services.levers = levers();
    if (crash == Crash::afterLever) {
        LiveLedger::Levers real = services.levers.value_or(LiveLedger::Levers());
        real.demote = [demote = real.demote](const QList<int32_t>& pids, const QList<Proc>& procs) {
            const QList<Lever::ActedOn> touched = demote(pids, procs);
            ::kill(::getpid(), SIGKILL);
            return touched;
        };
        services.levers = real;
    }
    if (crash == Crash::afterLine)
        services.logThen = [](const QString& kind, const QJsonObject& fields, Log::Then then) {
            Log::eventThen(kind, fields, [kind, then](bool onDisk) {
                if (kind == QLatin1String("autopilotAction"))
                    ::kill(::getpid(), SIGKILL);
                then(onDisk);
            });
        };
    Monitor monitor(services);
    offset = 3600;
    QuitSignals::install(app);
    monitor.start();
    return app.exec();
}

void logLine(const QString& kind, const QJsonObject& fields)
{
    say(kind + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
}

int launch()
{
    Monitor::Services services;
    if (!qEnvironmentVariableIsSet("MIREV_DRIVER_EVENT_LOG"))
        services.log = logLine;
    services.sample = [](const Monitor::SampleInput&) { return Snapshot(); };
    services.levers = levers();
    Monitor monitor(services);
    monitor.releaseLeftLive();
    // The give-backs and the answers to an earlier run's lines, off the window's thread.
    while (monitor.readingBack())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    say(QStringLiteral("done"));
    return 0;
}

// ---- pid reuse within one second

pid_t forkSleeper()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own, so that a demotion has a lever that slows it.
        ::setsid();
        ::execl("/bin/sleep", "sleep", "600", nullptr);
        ::_exit(127);
    }
    return pid;
}

std::optional<Proc> sampled(pid_t pid)
{
    // After its exec, so the record is the one that stays.
    for (int i = 0; i < 500; ++i) {
        if (auto p = ProcessScanner::read(Killer::liveTable(), pid); p && p->name == QLatin1String("sleep"))
            return p;
        QThread::usleep(2000);
    }
    return std::nullopt;
}

bool setLastPid(pid_t pid)
{
    QFile f(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(pid)) > 0;
}

void endChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// An old record and the new process now holding its pid: same start second, another start tick.
struct Reused {
    Proc old;
    Proc now;
};

std::optional<Reused> reuse()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Early in a second, so that the second child still starts within it.
        while (QDateTime::currentMSecsSinceEpoch() % 1000 > 300)
            QThread::usleep(5000);
        const pid_t first = forkSleeper();
        const auto old = sampled(first);
        endChild(first);
        if (!old)
            continue;
        QThread::usleep(30'000);   // past the old start's clock tick
        if (!setLastPid(first - 1))
            return std::nullopt;
        const pid_t second = forkSleeper();
        const auto now = sampled(second);
        if (second == first && now && now->started == old->started && now->startTicks != old->startTicks)
            return Reused{*old, *now};
        endChild(second);
    }
    return std::nullopt;
}

// Each case points one ender at the old record; "hit" when the new process was acted on.
int reusePids()
{
    int cases = 0;
    auto report = [&](const char* name, bool hit) {
        ++cases;
        say(QStringLiteral("case %1 %2").arg(QLatin1String(name), hit ? QStringLiteral("hit") : QStringLiteral("missed")));
    };
    auto fresh = [] {
        const auto r = reuse();
        if (!r) {
            say(QStringLiteral("no reuse"));
            std::exit(3);
        }
        return *r;
    };
    auto gone = [](const Proc& p) {
        int status = 0;
        return ::waitpid(p.id, &status, WNOHANG) == p.id;
    };
    auto stopped = [](const Proc& p) {
        const auto l = Killer::liveTable().liveness(p.id);
        return l && l->stopped();
    };
    auto stoppedWithin = [&](const Proc& p, int ms) {
        for (int waited = 0; waited < ms; waited += 2) {
            if (stopped(p))
                return true;
            QThread::usleep(2000);
        }
        return stopped(p);
    };
    // Any lever of a demotion on it: the batch class, idle I/O, nice 19, or its session group's nice 19.
    auto demoted = [](const Proc& p) {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(p.id));
        const auto group = Priority::autogroupOf(p.id, Killer::liveTable());
        return (::sched_getscheduler(p.id) & ~SCHED_RESET_ON_FORK) == SCHED_BATCH || (::syscall(SYS_ioprio_get, 1, p.id) >> 13) == 3
            || (errno == 0 && nice == Priority::backgroundNice) || (group && group->nice == Priority::backgroundNice);
    };

    {
        const Reused r = fresh();
        Killer::killTree(r.old.id, {r.old}, 0.2);
        report("killTree", gone(r.now));
        endChild(r.now.id);
    }
    {
        const Reused r = fresh();
        Monitor::end({r.old.id}, {r.old}, true);
        report("Monitor::end", gone(r.now));
        endChild(r.now.id);
    }
    {
        const pid_t root = forkSleeper();
        const auto rootProc = sampled(root);
        Reused r = fresh();
        r.old.ppid = root;
        if (rootProc)
            Killer::killTree(root, {*rootProc, r.old}, 0.2);
        report("reused child in a tree", gone(r.now));
        endChild(r.now.id);
        endChild(root);
    }
    {
        const Reused r = fresh();
        const auto touched = Lever::pause({r.old.id}, {r.old});
        // A stop sent by mistake shows once the process has run: look for a while.
        report("pause", !touched.isEmpty() || stoppedWithin(r.now, 200));
        endChild(r.now.id);
    }
    {
        const Reused r = fresh();
        const auto touched = Lever::demote({r.old.id}, {r.old});
        report("demote", !touched.isEmpty() || demoted(r.now));
        endChild(r.now.id);
    }
    {
        const Reused r = fresh();
        ::kill(r.now.id, SIGSTOP);
        if (!stoppedWithin(r.now, 10000)) {
            say(QStringLiteral("the new process did not stop"));
            std::exit(4);
        }
        Lever::resume({Lever::ActedOn{r.old.id, r.old.startTicks, {}, {}, {}}});
        QThread::usleep(20'000);
        report("resume", !stopped(r.now));
        endChild(r.now.id);
    }
    {
        const Reused r = fresh();
        const auto own = Lever::demote({r.now.id}, {r.now});
        // A record of the old process's threads: none of them is touched. (A scope or a session
        // group is given back whoever holds it now: its number is never used again.)
        if (!own.isEmpty()) {
            Lever::ActedOn stale = own.first();
            stale.startTicks = r.old.startTicks;
            stale.scope.reset();
            stale.autogroup.reset();
            Lever::restore({stale});
        }
        report("restore", own.isEmpty() || !demoted(r.now));
        endChild(r.now.id);
    }
    say(QStringLiteral("done %1").arg(cases));
    return 0;
}

// Mirev started with its parent gone: what one diagnosis makes of Mirev and its child.
int own(const QString& file)
{
    const int32_t self = int32_t(::getpid());
    Programs::setOwnPid(self);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    QList<Proc> list;
    for (int tries = 0; tries < 500; ++tries) {
        list = ProcessScanner().scan();
        const auto started = std::find_if(list.cbegin(), list.cend(), [&](const Proc& p) { return p.id == child; });
        if (started != list.cend() && started->name == QLatin1String("sleep"))
            break;
        QThread::msleep(10);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Trend trend;
    int32_t parent = 0;
    for (Proc& p : list) {
        if (p.id != self && p.id != int32_t(child))
            continue;
        if (p.id == self)
            parent = p.ppid;
        p.cpuPercent = 90;
        p.footprintBytes = uint64_t(2) << 30;
        trend.busySince.insert(p.id, now.addSecs(-3 * 3600));
    }
    // Whoever adopted it (init, the user manager, a stand-in of it), the sample shows it adopted.
    for (Proc& p : list)
        if (p.id == parent && p.name == QLatin1String("systemd"))
            p.ppid = 1;

    SystemStats stats;
    stats.memoryFreePercent = 10;
    stats.loadAverage = 64;
    stats.cpuCount = 4;
    stats.diskFreeBytes = uint64_t(100) << 30;
    Thresholds t;
    t.orphanMinHours = 0;
    t.hogMinHours = 1;
    const Snapshot s = Monitor::build(list, stats, {}, t, uint64_t(4) << 30, {}, trend, now);

    const QSet<int32_t> mine{self, int32_t(child)};
    auto found = [&](const QString& word, const QList<int32_t>& pids) {
        QStringList hits;
        for (int32_t pid : pids)
            if (mine.contains(pid))
                hits.append(QString::number(pid));
        return (QStringList{word} + hits).join(QLatin1Char(' '));
    };
    auto ids = [](const QList<Proc>& procs) {
        QList<int32_t> pids;
        for (const Proc& p : procs)
            pids.append(p.id);
        return pids;
    };
    auto ended = [&](const QList<Finding>& findings) {
        QList<int32_t> pids;
        for (const Finding& f : findings)
            if (f.remedy.kind == Remedy::Kind::killTrees)
                for (int32_t root : f.remedy.pids)
                    pids += ids(ProcessTree::tree(root, s.processes));
        return pids;
    };
    Engine engine;
    Engine::History history;
    history.observedSince = now.addSecs(-3 * 3600);
    QList<int32_t> decided;
    for (const Decision& d : engine.decide(s, history, std::nullopt, now))
        decided += d.pids;

    QStringList lines{QStringLiteral("parent ") + QString::number(parent), found(QStringLiteral("orphan"), ids(s.orphans)),
                      found(QStringLiteral("hog"), ids(s.hogs)), found(QStringLiteral("remedy"), ended(s.findings)),
                      found(QStringLiteral("free"), ended(s.freeable())), found(QStringLiteral("decision"), decided)};
    const QHash<int32_t, Verdict> verdicts = Safety::verdicts({self, int32_t(child)}, s.processes);
    for (int32_t pid : {self, int32_t(child)})
        lines.append(QStringLiteral("verdict ") + QString::number(pid) + QLatin1Char(' ') + verdicts.value(pid).text);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QFile out(file + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    out.close();
    if (!out.rename(file))
        return 1;
    for (;;)
        ::pause();
}

int spin(int count, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
        return 1;
    // Each thread inherits the processor; none ever waits. The empty statement the compiler must
    // keep makes a loop it cannot leave out.
    const auto busy = [] {
        for (;;)
            __asm__ __volatile__("");
    };
    std::vector<std::thread> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(busy);
    say(QStringLiteral("ready"));
    busy();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == QLatin1String("pause"))
        return lever(app, Decision::Action::pause, arguments.mid(1));
    if (mode == QLatin1String("demote"))
        return lever(app, Decision::Action::demote, arguments.mid(1));
    if (mode == QLatin1String("demote-crash"))
        return lever(app, Decision::Action::demote, arguments.mid(1), Crash::afterLever);
    if (mode == QLatin1String("demote-crash-line"))
        return lever(app, Decision::Action::demote, arguments.mid(1), Crash::afterLine);
    if (mode == QLatin1String("demote-own"))
        return demoteOwn();
    if (mode == QLatin1String("threads"))
        return threads(arguments.value(1).toInt());
    if (mode == QLatin1String("spin"))
        return spin(arguments.value(1).toInt(), arguments.value(2).toInt());
    if (mode == QLatin1String("launch"))
        return launch();
    if (mode == QLatin1String("reuse"))
        return reusePids();
    if (mode == QLatin1String("own"))
        return own(arguments.value(1));
    std::fprintf(stderr, "usage: autopilot_driver pause|demote|demote-crash|demote-crash-line PID... | demote-own | threads N | spin N CPU | launch | reuse | own FILE\n");
    return 2;
}
