// A small program the autopilot tests run as a child of their own.
//
//   autopilot_driver pause PID...    pauses the given processes through a live ledger, prints
//   autopilot_driver demote PID...   "applied" and the pids acted on, then runs until SIGTERM,
//                                    SIGINT or SIGHUP quit it the way the application quits, and
//                                    releases what it applied on the way out
//   autopilot_driver demote-own      demotes a child of its own and restores it, printing the
//                                    child's policy, I/O class and nice after each step
//   autopilot_driver threads N       starts N sleeping threads, prints "ready", sleeps

#include "Core/LiveAutopilot.h"
#include "Core/ProcessScanner.h"
#include "Platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTextStream>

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

int lever(QCoreApplication& app, Decision::Action action, const QStringList& arguments)
{
    Decision decision{action, QStringLiteral("driven"), {}, 0, QStringLiteral("driven by a test")};
    for (const QString& a : arguments)
        decision.pids.append(a.toInt());
    LiveLedger ledger;
    const auto applied = ledger.apply(decision, ProcessScanner().scan(), QDateTime::currentDateTimeUtc());
    QStringList pids;
    if (applied)
        for (int32_t pid : applied->pids)
            pids.append(QString::number(pid));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&ledger] {
        ledger.undoAll(QDateTime::currentDateTimeUtc());
    });
    QuitSignals::install(app);
    say(QStringLiteral("applied ") + pids.join(QLatin1Char(' ')));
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
