// Mirev's processor cost per sample against its peers' per refresh, at the machine's own process
// count and with 5,000 more processes (sleeps of this benchmark's own), printed as one table:
//
//   scripts/setup-debian --bench   (btop and htop, once)
//   build/bench/bench_peers        (MIREV_BENCH_SPAN=seconds to change the 90 s span)
//
// In this process: the scanner (scan after scan, as the program runs it), a full-read floor (stat,
// status, cmdline and exe of every pid) and ps. Running side by side over one span: the program at
// its default 5 s interval (offscreen, in a home of its own, on a private session bus whose tray
// watcher is this benchmark), btop and htop at a 1 s refresh on pseudo-terminals. Each program's
// processor time is utime + stime of /proc/PID/stat over the span.
#include "Core/ProcessScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include "PrivateBus.h"
#include "TrayWatcher.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int extraProcesses = 5000;
constexpr double programInterval = 5.0; // the program's default
constexpr double peerInterval = 1.0;

double spanSeconds()
{
    const double span = qEnvironmentVariable("MIREV_BENCH_SPAN").toDouble();
    return span > 0 ? span : 90.0;
}

// ---- the extra processes

// Sleeps started as this benchmark's children and ended (only they) when it goes.
class Sleepers {
public:
    explicit Sleepers(int count)
    {
        char program[] = "sleep";
        char seconds[] = "3600";
        char* argv[] = {program, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0)
                break;
            pids_.push_back(pid);
        }
    }
    ~Sleepers()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    int count() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

// ---- in this process

bool slurp(const char* path, std::vector<char>& buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (::read(fd, buffer.data(), buffer.size()) > 0) { }
    ::close(fd);
    return true;
}

// What a scan must at least do without remembering anything: read stat, status, cmdline and exe
// of every pid.
void floorRead(benchmark::State& state)
{
    std::vector<char> buffer(64 * 1024);
    char path[300];
    char link[4096];
    int processes = 0;
    for (auto _ : state) {
        processes = 0;
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            ++processes;
            for (const char* leaf : {"stat", "status", "cmdline"}) {
                std::snprintf(path, sizeof path, "/proc/%s/%s", entry->d_name, leaf);
                slurp(path, buffer);
            }
            std::snprintf(path, sizeof path, "/proc/%s/exe", entry->d_name);
            benchmark::DoNotOptimize(::readlink(path, link, sizeof link));
        }
        ::closedir(proc);
    }
    state.counters["processes"] = processes;
}

// Scan after scan with one scanner, as the program samples.
void scanner(benchmark::State& state)
{
    ProcessScanner scanner;
    scanner.scan();
    qsizetype processes = 0;
    for (auto _ : state)
        processes = scanner.scan().size();
    state.counters["processes"] = double(processes);
}

// ps with its output thrown away; its own processor time, start-up included, per run.
void ps(benchmark::State& state)
{
    const double childSeconds = BenchSupport::psSecondsPerIteration(state);
    state.counters["cpu_ms"] = benchmark::Counter(childSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

// ---- running programs

QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

// The processor time of a process, all its threads (ended ones included), in seconds; -1 once it
// is gone. Its CPU clock counts in nanoseconds, where stat's utime + stime count in ticks of 10 ms:
// too coarse for a program that spends a few ms per sample.
double cpuSeconds(pid_t pid)
{
    clockid_t clock {};
    struct timespec spent {};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0)
        return -1;
    return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
}

// Runs the event loop for `seconds`, asleep between events: the benchmark must not load the
// machine it measures.
void pump(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, int(seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
}

// A full-screen program on a pseudo-terminal of 160 × 50 whose output is read and dropped.
class Terminal {
public:
    Terminal(const QString& home, std::vector<std::string> args)
    {
        struct winsize size {};
        size.ws_row = 50;
        size.ws_col = 160;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            const QByteArray h = QFile::encodeName(home);
            ::setenv("HOME", h.constData(), 1);
            ::setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0)
            drain_ = std::thread([this] {
                char buffer[65536];
                pollfd fd{master_, POLLIN, 0};
                while (!stop_) {
                    if (::poll(&fd, 1, 200) > 0 && ::read(master_, buffer, sizeof buffer) <= 0)
                        break;
                }
            });
    }
    ~Terminal()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        if (drain_.joinable())
            drain_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

// The program, btop and htop side by side over one span, after 10 s to settle.
void programs(benchmark::State& state, const std::string& label)
{
    PrivateBus bus;
    Watcher watcher(bus.connect("bench-watcher"));
    watcher.start();
    const QString home = sandbox().filePath(QString::fromStdString(label));
    QDir().mkpath(home + "/.config/btop");
    QFile btopConfig(home + "/.config/btop/btop.conf");
    if (btopConfig.open(QIODevice::WriteOnly))
        btopConfig.write("update_ms = 1000\n");
    btopConfig.close();
    const bool peers = !QStandardPaths::findExecutable("btop").isEmpty() && !QStandardPaths::findExecutable("htop").isEmpty();

    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(BenchSupport::programEnvironment(bus.address(), home));
        app.start(MIREV_BINARY, {});
        if (!app.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            break;
        }
        std::optional<Terminal> btop, htop;
        if (peers) {
            btop.emplace(home, std::vector<std::string>{"btop"});
            htop.emplace(home, std::vector<std::string>{"htop", "-d", "10"});
        }
        pump(10);
        const pid_t appPid = pid_t(app.processId());
        const double appBefore = cpuSeconds(appPid);
        const double btopBefore = peers ? cpuSeconds(btop->pid()) : 0;
        const double htopBefore = peers ? cpuSeconds(htop->pid()) : 0;
        QElapsedTimer clock;
        clock.start();
        pump(spanSeconds());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double appSpent = cpuSeconds(appPid) - appBefore;
        state.SetIterationTime(seconds);
        state.counters["program_ms"] = appSpent * 1e3 / (seconds / programInterval);
        if (peers) {
            const double btopAfter = cpuSeconds(btop->pid());
            const double htopAfter = cpuSeconds(htop->pid());
            if (btopAfter >= 0 && htopAfter >= 0) {
                state.counters["btop_ms"] = (btopAfter - btopBefore) * 1e3 / (seconds / peerInterval);
                state.counters["htop_ms"] = (htopAfter - htopBefore) * 1e3 / (seconds / peerInterval);
            }
        }
        ::kill(appPid, SIGTERM);
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    }
}

// ---- the table

// Keeps each run's processor time (per iteration, in ms) and counters by name.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            cpuMs[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            for (const auto& [key, counter] : run.counters)
                counters[name + "." + key] = counter.value;
        }
    }
    double value(const std::string& key) const
    {
        const auto it = counters.find(key);
        return it == counters.end() ? 0 : it->second;
    }
    double cpu(const std::string& name) const
    {
        const auto it = cpuMs.find(name);
        return it == cpuMs.end() ? 0 : it->second;
    }
    std::map<std::string, double> cpuMs;
    std::map<std::string, double> counters;
};

void registerPhase(const std::string& label)
{
    benchmark::RegisterBenchmark(("floor/" + label).c_str(), floorRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(("scanner/" + label).c_str(), scanner)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    // Its own processor time is what counts, not this thread's: a fixed number of runs.
    benchmark::RegisterBenchmark(("ps/" + label).c_str(), ps)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark(("programs/" + label).c_str(), programs, label)
        ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The scanner holds the processes' files open as the program does.
    ProcessTable::allowKeptFiles();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    const std::vector<std::string> labels{"natural", "extra5000"};
    int extra = 0;
    for (const std::string& label : labels) {
        std::optional<Sleepers> sleepers;
        if (label != labels.front()) {
            sleepers.emplace(extraProcesses);
            extra = sleepers->count();
        }
        benchmark::ClearRegisteredBenchmarks();
        registerPhase(label);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();

    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("\nCPU per sample or refresh (ms)              natural   +%d\n", extra);
    auto figures = [&](const char* title, auto get) {
        std::printf("%-44s %7.2f %7.2f\n", title, get(labels[0]), get(labels[1]));
    };
    figures("full-read floor", [&](const std::string& l) { return reporter.cpu("floor/" + l); });
    figures("scanner", [&](const std::string& l) { return reporter.cpu("scanner/" + l); });
    figures("ps -eo pid,ppid,euid,comm,lstart,rss,args", [&](const std::string& l) { return reporter.value("ps/" + l + ".cpu_ms"); });
    figures("the running program, per 5 s sample", [&](const std::string& l) { return reporter.value("programs/" + l + ".program_ms"); });
    figures("btop, per 1 s refresh", [&](const std::string& l) { return reporter.value("programs/" + l + ".btop_ms"); });
    figures("htop, per 1 s refresh", [&](const std::string& l) { return reporter.value("programs/" + l + ".htop_ms"); });
    std::printf("\nRatio                                        natural   +%d\n", extra);
    auto row = [&](const char* title, auto get) {
        std::printf("%-44s %7.2f %7.2f\n", title, get(labels[0]), get(labels[1]));
    };
    auto program = [&](const std::string& l) { return reporter.value("programs/" + l + ".program_ms"); };
    auto scan = [&](const std::string& l) { return reporter.cpu("scanner/" + l); };
    row("scanner / full-read floor", [&](const std::string& l) { return ratio(scan(l), reporter.cpu("floor/" + l)); });
    row("scanner / ps", [&](const std::string& l) { return ratio(scan(l), reporter.value("ps/" + l + ".cpu_ms")); });
    row("program per sample / full-read floor", [&](const std::string& l) { return ratio(program(l), reporter.cpu("floor/" + l)); });
    row("program / btop (goal: 0.5 natural, 0.9 +5000)", [&](const std::string& l) { return ratio(program(l), reporter.value("programs/" + l + ".btop_ms")); });
    row("program / htop", [&](const std::string& l) { return ratio(program(l), reporter.value("programs/" + l + ".htop_ms")); });
    row("program / scanner", [&](const std::string& l) { return ratio(program(l), scan(l)); });
    if (reporter.value("programs/natural.btop_ms") == 0)
        std::printf("(btop and htop are missing: scripts/setup-debian --bench installs them)\n");
    return 0;
}

#include "moc_TrayWatcher.cpp"
