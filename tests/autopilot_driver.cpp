// A small program the autopilot tests run as a child of their own.
//
//   autopilot_driver pause PID...    runs a monitor whose samples show the given processes as
//   autopilot_driver demote PID...   one idle app under memory pressure (pause) or one busy app
//                                    on a loaded machine (demote), with that rule approved and
//                                    earned; prints the monitor's log lines ("kind {json}") and
//                                    runs until SIGTERM, SIGINT or SIGHUP quit it the way the
//                                    application quits
//   autopilot_driver demote-own      demotes a child of its own and restores it, printing the
//                                    child's policy, I/O class and nice after each step
//   autopilot_driver threads N       starts N sleeping threads, prints "ready", sleeps

#include "Core/LiveAutopilot.h"
#include "Core/Monitor.h"
#include "Core/ProcessScanner.h"
#include "Platform/QuitSignals.h"
#include "support/FakeFocusWatcher.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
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
    const QList<Lever::Touched> touched = Lever::demote({child}, procs);
    say(QStringLiteral("demoted %1 ").arg(touched.size()) + scheduling(child));
    Lever::restore(touched);
    say(QStringLiteral("restored ") + scheduling(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return 0;
}

int threads(int count)
{
    std::vector<std::thread> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back([] { ::pause(); });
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

int lever(QCoreApplication& app, Decision::Action action, const QStringList& arguments)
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
    services.log = [](const QString& kind, const QJsonObject& fields) {
        say(kind + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
    };
    services.focus = &focus;
    services.shadowRecord = earned;
    Monitor monitor(services);
    offset = 3600;
    QuitSignals::install(app);
    monitor.start();
    return app.exec();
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
    if (mode == QLatin1String("demote-own"))
        return demoteOwn();
    if (mode == QLatin1String("threads"))
        return threads(arguments.value(1).toInt());
    std::fprintf(stderr, "usage: autopilot_driver pause|demote PID... | demote-own | threads N\n");
    return 2;
}
