// The monitor's own cost on the live machine: runs the real monitor (real scanner, sampler,
// classification and diagnosis) for a number of minutes and prints the average of its "self"
// lines, with the process's own processor time from the kernel beside it as a check.
//
//   build/bench/bench_monitor [minutes=10] [interval seconds=5]
//
// The lines are kept in memory; nothing is written to the event log. Goal: under 0.5 % of one
// core on average at 5 s.

#include "Core/Monitor/Monitor.h"
#include "Platform/Process/ProcessTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double processCPUSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The scanner holds the processes' files open as the program does.
    ProcessTable::allowKeptFiles();
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double interval = argc > 2 ? std::atof(argv[2]) : 5.0;
    if (!(minutes > 0) || !(interval > 0)) {
        std::fprintf(stderr, "usage: %s [minutes] [interval seconds]\n", argv[0]);
        return 2;
    }

    int selfLines = 0;
    double cpuSum = 0;
    double mbSum = 0;
    int ticks = 0;
    int skipped = 0;
    Monitor::Services services;
    services.log = [&](const QString& kind, const QJsonObject& fields) {
        if (kind == QLatin1String("self")) {
            ++selfLines;
            cpuSum += fields.value(QLatin1String("cpu")).toDouble();
            mbSum += fields.value(QLatin1String("mb")).toDouble();
        } else if (kind == QLatin1String("tick")) {
            ++ticks;
        } else if (kind == QLatin1String("skippedTicks")) {
            skipped += fields.value(QLatin1String("n")).toInt();
        }
    };
    Monitor monitor(services);
    monitor.setInterval(interval);

    const double cpuBefore = processCPUSeconds();
    QElapsedTimer wall;
    wall.start();
    monitor.start();
    QTimer::singleShot(qint64(minutes * 60'000), &app, &QCoreApplication::quit);
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        std::printf("%6.1f min: %d samples, self cpu average %.3f %%\n", wall.elapsed() / 60000.0, selfLines,
                    selfLines ? cpuSum / selfLines : 0.0);
        std::fflush(stdout);
    });
    progress.start(60'000);
    app.exec();

    const double cpuSeconds = processCPUSeconds() - cpuBefore;
    const double wallSeconds = wall.elapsed() / 1000.0;
    std::printf("interval %.1f s, %.1f min: %d samples, %d skipped ticks\n", interval, wallSeconds / 60, ticks, skipped);
    std::printf("average of the \"self\" lines: cpu %.3f %% of one core, footprint %.1f MB\n",
                selfLines ? cpuSum / selfLines : 0.0, selfLines ? mbSum / selfLines : 0.0);
    std::printf("process processor time (getrusage): %.3f s = %.3f %% of one core\n", cpuSeconds,
                100.0 * cpuSeconds / wallSeconds);
    std::printf("goal: under 0.5 %% -> %s\n", selfLines && cpuSum / selfLines < 0.5 ? "met" : "missed");
    return 0;
}
