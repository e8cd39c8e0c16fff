// One ProcessScanner.scan() plus one SystemStatsSampler.sample(), on the live machine and on a
// synthetic /proc tree of 2,000 processes, against ps reading the same live table.
//
//   build/bench/bench_scan
//
// prints Google Benchmark's table and then the ratio of the live scan to ps.

#include "Core/Monitor/SystemStats.h"
#include "Core/Process/ProcessScanner.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int syntheticProcesses = 2000;

bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A /proc tree of 2,000 processes shaped like a desktop's: most with a long command line, some
// with a name cut to 15 bytes, a few zombies and kernel threads.
class SyntheticProc {
public:
    SyntheticProc()
    {
        const QString root = dir_.path();
        write(root + QStringLiteral("/stat"), "cpu  1 2 3 4\nbtime 1797254028\nprocesses 90000\n");
        write(root + QStringLiteral("/meminfo"), "MemTotal:       24682156 kB\nMemFree:        24045964 kB\nMemAvailable:   24311368 kB\n"
                                                 "SwapTotal:       2097148 kB\nSwapFree:        2097148 kB\n");
        write(root + QStringLiteral("/vmstat"), "nr_free_pages 6011491\npswpin 0\npswpout 0\n");
        write(root + QStringLiteral("/loadavg"), "1.56 0.92 0.40 2/174 8162\n");
        QByteArray status;
        for (int i = 0; i < 55; ++i)
            status += "Field" + QByteArray::number(i) + ":\t" + QByteArray::number(i * 1000) + " kB\n";
        for (int pid = 100; pid < 100 + syntheticProcesses; ++pid) {
            const QString dir = root + QLatin1Char('/') + QString::number(pid);
            QDir().mkpath(dir);
            const bool kernel = pid % 50 == 0;
            const bool zombie = pid % 97 == 0;
            const bool longName = pid % 7 == 0;
            const QByteArray comm = kernel ? "kworker/3:1-events" : longName ? "sleeperwithlong" : "worker-" + QByteArray::number(pid % 13);
            const QByteArray flags = kernel ? "69238880" : "4194304";
            write(dir + QStringLiteral("/stat"),
                  QByteArray::number(pid) + " (" + comm + ") " + (zombie ? "Z" : "S") + " 1 9453 5445 0 -1 " + flags
                      + " 135 0 0 0 " + QByteArray::number(pid * 3) + " " + QByteArray::number(pid)
                      + " 0 0 20 0 1 0 55558 2990080 444 18446744073709551615 94849082187776 94849082205705 140735512452992"
                        " 0 0 0 0 6 0 1 0 0 17 4 0 0 0 0 0 94849082219792 94849082221056 94849817600000 140735512455593"
                        " 140735512455619 140735512455619 140735512457186 0\n");
            write(dir + QStringLiteral("/status"),
                  "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + QByteArray::number(pid) + "\nPPid:\t1\n"
                      + "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n" + status
                      + (zombie || kernel ? QByteArray() : QByteArray("RssAnon:\t   20480 kB\nVmSwap:\t       0 kB\n")));
            write(dir + QStringLiteral("/cmdline"),
                  zombie || kernel ? QByteArray()
                                   : "/usr/lib/some/tool/bin/" + comm + (longName ? "name" : "") + QByteArray("\0--type=renderer\0--lang=en-US\0--enable-crash-reporter\0--field-trial-handle=12345\0", 83));
            write(dir + QStringLiteral("/cgroup"), "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-tool.scope\n");
            if (!kernel && !zombie)
                QFile::link("/usr/lib/some/tool/bin/" + QString::fromUtf8(comm) + (longName ? QStringLiteral("name") : QString()), dir + QStringLiteral("/exe"));
        }
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

const SyntheticProc& synthetic()
{
    static const SyntheticProc tree;
    return tree;
}

void scanAndSample(benchmark::State& state, ProcessScanner scanner, SystemStatsSampler sampler)
{
    qsizetype processes = 0;
    for (auto _ : state) {
        const QList<Proc> procs = scanner.scan();
        benchmark::DoNotOptimize(sampler.sample());
        processes = procs.size();
    }
    state.counters["processes"] = double(processes);
}

void scanLive(benchmark::State& state)
{
    scanAndSample(state, ProcessScanner(), SystemStatsSampler());
}

// The sampler's share of the above.
void sampleLive(benchmark::State& state)
{
    SystemStatsSampler sampler;
    for (auto _ : state)
        benchmark::DoNotOptimize(sampler.sample());
}

void scanSynthetic(benchmark::State& state)
{
    scanAndSample(state, ProcessScanner(ProcessTable(synthetic().path())), SystemStatsSampler(MachineStats(synthetic().path())));
}

// ps with its output thrown away, started and waited for as the scan's rival.
void psLive(benchmark::State& state)
{
    const double childSeconds = BenchSupport::psSecondsPerIteration(state);
    // The processor time ps itself used, start-up included, per run.
    state.counters["ps_cpu_us"] = benchmark::Counter(childSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(scanLive)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(sampleLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(psLive)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(scanSynthetic)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    // The scanner holds the processes' files open as the program does.
    ProcessTable::allowKeptFiles();
    return BenchSupport::runAgainst(argc, argv, {"scanLive", "live scan + sample", "psLive", "ps", "us", 1});
}
