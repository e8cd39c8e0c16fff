// What several benchmarks share: a thread's processor time, ps as the scan's rival, the program
// started and ended as a user would, the table reporter that keeps real times for a ratio, and the
// main() of the widget benchmarks.
#pragma once

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace BenchSupport {

// Processor time of the calling thread, in seconds.
inline double threadSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Load on a shared machine only ever adds time: the fastest repetition is the figure to compare.
inline double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

// A process of the current user holding `mib` MiB.
inline Proc proc(int32_t id, int32_t ppid, const QString& command, const QString& name, uint64_t mib,
                 const QDateTime& started)
{
    Proc p;
    p.id = id;
    p.ppid = ppid;
    p.uid = uint32_t(::getuid());
    p.command = command;
    p.name = name;
    p.started = started;
    p.footprintBytes = mib * (uint64_t(1) << 20);
    return p;
}

// The same, named after the command's executable.
inline Proc proc(int32_t id, int32_t ppid, const QString& command, uint64_t mib, const QDateTime& started)
{
    return proc(id, ppid, command, Classifier::lastPathComponent(command.section(QLatin1Char(' '), 0, 0)), mib, started);
}

// Runs `ps -eo pid,ppid,euid,comm,lstart,rss,args` with its output thrown away: the processor
// time it used, start-up included, in seconds; negative when it could not start or failed.
inline double runPs()
{
    char program[] = "ps";
    char a1[] = "-eo";
    char a2[] = "pid,ppid,euid,comm,lstart,rss,args";
    char* argv[] = {program, a1, a2, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return -1;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs ps once per benchmark iteration: the processor time its runs used, start-up included,
// summed in seconds. Stops the benchmark with an error when ps cannot start or fails.
inline double psSecondsPerIteration(benchmark::State& state)
{
    double childSeconds = 0;
    for (auto _ : state) {
        const double seconds = runPs();
        if (seconds < 0) {
            state.SkipWithError("ps cannot be started or failed");
            break;
        }
        childSeconds += seconds;
    }
    return childSeconds;
}

// The program's environment as a user would start it (not under the test runner), in a home of
// its own whose first run is done, on the given session bus.
inline QProcessEnvironment programEnvironment(const QString& busAddress, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("RUVELDEN_UNDER_TEST");
    env.remove("RUVELDEN_INTERVAL");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    QDir().mkpath(home + "/.config/Mirev");
    QDir().mkpath(home + "/runtime");
    // Qt warns about a runtime folder that others may read.
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(home + "/.config/Mirev/settings.json");
    if (settings.open(QIODevice::WriteOnly))
        settings.write("{\"firstRunDone\": true}\n");
    return env;
}

// The program's log folder in a home that programEnvironment made.
inline QString logDir(const QString& home)
{
    return home + "/.local/state/Mirev";
}

// Ends the program as the end of a session does (SIGTERM); kills it when it has not gone in 10 s.
inline void quit(QProcess& program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// Google Benchmark's console table, keeping the real time (in each benchmark's unit) of every run
// by function name, for the ratio printed after the table.
class RealTimes : public benchmark::ConsoleReporter {
public:
    RealTimes()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    // The mean over the benchmark's runs; 0 when it did not run.
    double mean(const std::string& name) const
    {
        const auto it = times_.find(name);
        if (it == times_.end() || it->second.empty())
            return 0;
        double sum = 0;
        for (const double t : it->second)
            sum += t;
        return sum / double(it->second.size());
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

// A benchmark's main() that runs the table and then prints the mean real time of `mine` against its
// rival's, in the benchmarks' unit, with the goal for their ratio.
struct Rivals {
    const char* mine;
    const char* mineLabel;
    const char* rival;
    const char* rivalLabel;
    const char* unit;
    double goal;
};

// Runs the benchmarks the command line selects, to the reporter given (else the console); 1 for
// an argument the library does not know.
inline int run(int argc, char** argv, benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runAgainst(int argc, char** argv, const Rivals& r)
{
    RealTimes reporter;
    if (const int status = run(argc, argv, &reporter))
        return status;
    const double mine = reporter.mean(r.mine), rival = reporter.mean(r.rival);
    if (mine > 0 && rival > 0)
        std::printf("%s %.1f %s, %s %.1f %s: ratio %.2f (goal: at most %g)\n", r.mineLabel, mine, r.unit, r.rivalLabel,
                    rival, r.unit, mine / rival, r.goal);
    return 0;
}

} // namespace BenchSupport

// The main() of a benchmark of widgets: Qt (offscreen unless a platform is named), then Google
// Benchmark. The file including this includes <QApplication>.
#define MIREV_WIDGET_BENCH_MAIN() \
    int main(int argc, char** argv) \
    { \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) \
            qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv); \
        return BenchSupport::run(argc, argv); \
    }
