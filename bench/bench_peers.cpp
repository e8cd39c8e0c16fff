// Mirev's processor cost per sample against the same work done by others: a true view of every
// process every 5 s. In five phases, printed as one table with the process count of each:
//
//   natural        the machine's own processes
//   +5000          5,000 more sleeping, each with a command line of about 4 KB of its own
//   +5000 loaded   the same beside real work: stress-ng's --vm and --cache stressors, one of each per
//                  processor, moving memory through the caches (two busy loops per processor where
//                  stress-ng is missing)
//   churn          1,000 more, of which the oldest 40 are replaced by new ones every second
//   waves          5,000 more with 4 KB command lines appearing at once, kept 8 s, gone for the
//                  rest of a cycle of about 21 s (see the readers' grid), again and again
//
//   scripts/setup-debian --bench   (btop, htop and stress-ng, once)
//   build/bench/bench_peers        (MIREV_BENCH_SPAN=seconds to change each phase's 90 s span, the
//                                   waves' watch of 4N + 1 samples in whole watches;
//                                   MIREV_BENCH_PHASES=waves,churn to run only those phases;
//                                   MIREV_BENCH_PROGRAM=path to measure another build of the program;
//                                   MIREV_BENCH_BESIDE=path to run a second build beside it, in a home
//                                   and on a bus of its own, measured over the same span: before and
//                                   after a change, under the same load)
//
// Every reader pays its own way: each runs in a process of its own with a procfs of its own (a
// mount namespace with its own `mount -t proc`: a new superblock, so the dentries and inodes of a
// new process's files are made for each reader that opens them; the same pid namespace, so each
// sees every process). With one shared /proc whoever opens a new process's files first pays for
// everyone after. The readers: the program at its default 5 s interval (offscreen, in a home of its
// own, on a private session bus whose tray watcher is this benchmark), btop (update_ms = 5000) and
// htop (-d 50) on pseudo-terminals, and this benchmark's own readers every 5 s: the floor (what any
// true view must at least do: open and read stat, status and cmdline of every pid, remembering
// nothing, one read each from /proc held open), a scanner that scans on as the program's does,
// and a run of ps. Each is timed by its own processor clock over the same span; the program's
// window thread (and the second build's) by its own. Without the right to mount (not root), every
// reader reads the one /proc, and the table says so.
//
// The N readers start evenly around the 5 s interval, a step of 5/N s apart, and waves come every
// 20 s and one step, watched for 4N + 1 samples (145 s for seven readers). Every reader then
// samples every point of the wave's cycle on that grid once, the same points as every other, and
// each is the first to read a new wave once: whoever reads a process first pays for bringing the
// kernel's records of it into the processor's caches, which the next reader finds there. (Readers
// packed into part of the interval, the one after the longest gap read 10 to 16 % more than an
// identical copy just after it.)
//
// The process count (the kernel's own threads aside) is taken every second: a phase whose count
// strays more than 10 % from what the phase is meant to have (another program starting or ending
// processes meanwhile) fails the run, its figures printed but not to be trusted.
#include "Core/Process/ProcessScanner.h"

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
#include "ProcessLoad.h"
#include "TrayWatcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int extraProcesses = 5000;
constexpr int churnBase = 1000;
constexpr int churnPerSecond = 40;
constexpr double programInterval = 5.0; // the program's default
constexpr double peerInterval = programInterval; // the same work: btop and htop refresh as often
constexpr int commandBytes = 4096;
constexpr double settleSeconds = 10.0;
constexpr double strayLimit = 0.10;
// The readers' grid: N readers a step of interval / N apart. A wave's cycle is 8 s held and the
// rest of 20 s and one step: in steps, 4N + 1 and the interval's N have no common factor, so over
// 4N + 1 samples a reader samples every step of the cycle once, and the waves' starts move one
// step a cycle round the interval, past each reader once.
constexpr double waveHold = 8.0;
struct Grid {
    int readers = 1;

    double step() const { return programInterval / readers; }
    double waveCycle() const { return 4 * programInterval + step(); }
    double waveRest() const { return waveCycle() - waveHold; }
    double waveWatch() const { return (4 * readers + 1) * programInterval; }
};

double spanSeconds(bool waves, const Grid& grid)
{
    const double span = qEnvironmentVariable("MIREV_BENCH_SPAN").toDouble();
    if (!waves)
        return span > 0 ? span : 90.0;
    return grid.waveWatch() * std::max(1.0, std::round((span > 0 ? span : 90.0) / grid.waveWatch()));
}

using BenchSupport::threadSeconds;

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

// What a true view of every process must at least do, remembering nothing: open and read stat,
// status and cmdline of every pid, each with one read (the kernel writes each whole at once),
// opened from the folder held open.
void floorRead()
{
    static std::vector<char> buffer(64 * 1024);
    char path[300];
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const int at = ::dirfd(proc);
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        for (const char* leaf : {"stat", "status", "cmdline"}) {
            std::snprintf(path, sizeof path, "%s/%s", entry->d_name, leaf);
            const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            [[maybe_unused]] const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
        }
    }
    ::closedir(proc);
}

// Sums of one row's figures.
struct Mean {
    double sum = 0;
    int count = 0;
    void add(double value)
    {
        sum += value;
        ++count;
    }
    double value() const { return count > 0 ? sum / count : 0; }
};

// Gives the calling process a procfs of its own: a mount namespace of its own, nothing in it shared
// back, a fresh proc mounted on /proc. For a child between fork and exec (one thread): a namespace
// is the calling thread's. False, with nothing changed that matters, where mounting is not allowed.
bool ownProcfs()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// Whether the readers get a procfs each: tried once in a child.
bool procfsPerReader()
{
    static const bool allowed = [] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(ownProcfs() ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return allowed;
}

// What a child reader does between fork and exec: a procfs of its own, and it goes with the benchmark.
void readerSetUp()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (procfsPerReader())
        ownProcfs();
}

// This benchmark's own reader, in a process of its own (bench_peers --reader KIND): every 5 s from
// its start it does its work and writes the processor time it took, in ms, on a line of its own.
int reader(const char* kind)
{
    const std::string what = kind;
    std::optional<ProcessScanner> scanner;
    if (what == "scanner") {
        // The scanner holds the processes' files open as the program does.
        ProcessTable::allowKeptFiles();
        scanner.emplace();
    } else if (what != "floor" && what != "ps") {
        return 2;
    }
    timespec next {};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        double ms = 0;
        if (what == "ps") {
            ms = BenchSupport::runPs() * 1e3;
        } else {
            const double before = threadSeconds();
            if (scanner)
                scanner->scan();
            else
                floorRead();
            ms = (threadSeconds() - before) * 1e3;
        }
        if (std::printf("%.4f\n", ms) < 0 || std::fflush(stdout) != 0)
            return 0;
        next.tv_sec += time_t(programInterval);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) { }
    }
}

// A reader of this benchmark's own, started as a child; its figures go to `into` while `measuring`.
class Reader {
public:
    Reader(const char* kind, Mean& into, const bool& measuring)
    {
        process_.setChildProcessModifier(readerSetUp);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this, &into, &measuring] {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine();
                if (measuring)
                    into.add(line.trimmed().toDouble());
            }
        });
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reader"), QString::fromLatin1(kind)});
        process_.waitForStarted(10000);
    }
    ~Reader()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    QProcess process_;
};

// In a child after fork: runs the program args name, found on PATH; exits if it cannot.
[[noreturn]] void execute(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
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
            readerSetUp();
            const QByteArray h = QFile::encodeName(home);
            ::setenv("HOME", h.constData(), 1);
            ::setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            execute(args);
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

// What loads the machine beside a loaded phase, until it goes: stress-ng's vm and cache stressors,
// one of each per processor, in a process group of their own; two busy loops per processor where
// stress-ng is missing.
class Load {
public:
    explicit Load(int processors)
    {
        if (processors <= 0)
            return;
        if (!QStandardPaths::findExecutable("stress-ng").isEmpty()) {
            const std::string n = std::to_string(processors);
            std::vector<std::string> args{"stress-ng", "--vm", n, "--vm-bytes", "256M", "--cache", n, "--quiet", "--timeout", "3600"};
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, 0);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 1);
                ::dup2(null, 2);
                execute(args);
            }
            if (pid > 0) {
                ::setpgid(pid, pid);
                group_ = pid;
                real_ = true;
                // Its workers start within a moment.
                std::this_thread::sleep_for(std::chrono::seconds(2));
            }
            return;
        }
        for (int i = 0; i < 2 * processors; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile uint64_t n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~Load()
    {
        if (group_ > 0) {
            ::kill(-group_, SIGKILL);
            ::waitpid(group_, nullptr, 0);
        }
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    // Its processes now.
    int count() const
    {
        if (group_ <= 0)
            return int(pids_.size());
        int n = 0;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return 0;
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            const std::string path = std::string("/proc/") + entry->d_name + "/stat";
            char text[512] {};
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t got = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            const char* close = got > 0 ? std::strrchr(text, ')') : nullptr;
            int ppid = 0, group = 0;
            char state = 0;
            if (close && std::sscanf(close + 1, " %c %d %d", &state, &ppid, &group) == 3 && group == group_)
                ++n;
        }
        ::closedir(proc);
        return n;
    }
    // stress-ng, not busy loops.
    bool real() const { return real_; }

private:
    pid_t group_ = 0;
    bool real_ = false;
    std::vector<pid_t> pids_;
};

struct Phase {
    std::string label;
    int extra = 0;            // processes the phase adds at most
    bool waves = false;       // the count goes between the base and base + extra
    int loadedProcessors = 0; // processors the load beside the phase works on (see Load)
    // Measured:
    int least = 0;
    int most = 0;
    Mean count;
    int expectedLow = 0;
    int expectedHigh = 0;
    bool strayed = false;
    Mean floorMs, scannerMs, psMs;
    double load = 0;          // the one-minute load average at the span's end
    double programMs = 0, besideMs = 0, btopMs = 0, htopMs = 0;
    double windowMs = 0;      // the program's window thread
    double besideWindowMs = 0; // the second build's
    bool realLoad = false;    // the load was stress-ng's
    bool peers = false;
    bool started = false;
};

QString besideBinary()
{
    return qEnvironmentVariable("MIREV_BENCH_BESIDE");
}

QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

// Whether `count` is further from `expected` than 10 % of `scale` (by default, of what is expected).
bool off(int count, int expected, int scale = -1)
{
    return std::abs(double(count) - double(expected)) > strayLimit * double(scale < 0 ? expected : scale);
}

// The processor time of one thread of a process, in seconds, from the scheduler's count in
// nanoseconds; -1 once it is gone.
double threadCpuSeconds(pid_t pid, pid_t tid)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double ns = file.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? ns * 1e-9 : -1;
}

// One phase: its load, then the program, btop, htop and the readers side by side, each started a
// step of the readers' grid after the one before, and after settleSeconds the span over which
// every row is measured.
void run(Phase& phase, int base)
{
    PrivateBus bus;
    Watcher watcher(bus.connect("bench-watcher"));
    watcher.start();
    const QString home = sandbox().filePath(QString::fromStdString(phase.label));
    QDir().mkpath(home + "/.config/btop");
    QFile btopConfig(home + "/.config/btop/btop.conf");
    if (btopConfig.open(QIODevice::WriteOnly))
        btopConfig.write("update_ms = 5000\n");
    btopConfig.close();
    phase.peers = !QStandardPaths::findExecutable("btop").isEmpty() && !QStandardPaths::findExecutable("htop").isEmpty();
    // The program, the second build, btop and htop, the floor, the scanner and ps.
    const QString besideProgram = besideBinary();
    const Grid grid{1 + (besideProgram.isEmpty() ? 0 : 1) + (phase.peers ? 2 : 0) + 3};
    const double stagger = grid.step();

    std::optional<ProcessLoad::Sleeps> sleeping;
    std::optional<ProcessLoad::Churn> churn;
    std::optional<ProcessLoad::Waves> waves;
    if (phase.label == "churn") {
        churn.emplace(churnBase, churnPerSecond);
    } else if (phase.waves) {
        waves.emplace(phase.extra, waveHold, grid.waveRest(), commandBytes);
    } else if (phase.extra > 0) {
        sleeping.emplace(commandBytes);
        for (int i = 0; i < phase.extra; ++i)
            sleeping->add();
    }
    const Load load(phase.loadedProcessors);
    phase.realLoad = load.real();

    QProcess app;
    app.setProcessEnvironment(BenchSupport::programEnvironment(bus.address(), home));
    app.setChildProcessModifier(readerSetUp);
    const QString program = qEnvironmentVariable("MIREV_BENCH_PROGRAM", QStringLiteral(MIREV_BINARY));
    app.start(program, {});
    if (!app.waitForStarted(10000)) {
        std::fprintf(stderr, "%s: the program did not start\n", phase.label.c_str());
        return;
    }
    // The second build, if any, as the first is run.
    std::optional<PrivateBus> besideBus;
    std::optional<Watcher> besideWatcher;
    QProcess beside;
    if (!besideProgram.isEmpty()) {
        pump(stagger);
        besideBus.emplace();
        besideWatcher.emplace(besideBus->connect("bench-watcher-beside"));
        besideWatcher->start();
        beside.setProcessEnvironment(BenchSupport::programEnvironment(besideBus->address(), home + "-beside"));
        beside.setChildProcessModifier(readerSetUp);
        beside.start(besideProgram, {});
        if (!beside.waitForStarted(10000)) {
            std::fprintf(stderr, "%s: the second program did not start\n", phase.label.c_str());
            return;
        }
    }
    phase.started = true;
    std::optional<Terminal> btop, htop;
    if (phase.peers) {
        pump(stagger);
        btop.emplace(home, std::vector<std::string>{"btop"});
        pump(stagger);
        htop.emplace(home, std::vector<std::string>{"htop", "-d", std::to_string(int(peerInterval * 10))});
    }
    bool measuring = false;
    pump(stagger);
    const Reader floor("floor", phase.floorMs, measuring);
    pump(stagger);
    const Reader scanner("scanner", phase.scannerMs, measuring);
    pump(stagger);
    const Reader ps("ps", phase.psMs, measuring);
    // The program, btop, htop, the readers and the load are counted as well.
    const int running = grid.readers + load.count();
    phase.expectedLow = base + running + (phase.waves ? 0 : phase.extra);
    phase.expectedHigh = base + running + phase.extra;

    QTimer counts;
    counts.setInterval(1000);
    QObject::connect(&counts, &QTimer::timeout, [&] {
        const int n = ProcessLoad::processCount();
        phase.least = phase.count.count == 0 ? n : std::min(phase.least, n);
        phase.most = std::max(phase.most, n);
        phase.count.add(n);
        // Waves go between the two ends; a steady phase stays at its count.
        if (phase.waves ? n < phase.expectedLow * (1 - strayLimit) || n > phase.expectedHigh * (1 + strayLimit)
                        : off(n, phase.expectedHigh))
            phase.strayed = true;
    });

    pump(settleSeconds);
    const pid_t appPid = pid_t(app.processId());
    const double appBefore = cpuSeconds(appPid);
    const double windowBefore = threadCpuSeconds(appPid, appPid);
    const pid_t besidePid = besideProgram.isEmpty() ? 0 : pid_t(beside.processId());
    const double besideBefore = besidePid > 0 ? cpuSeconds(besidePid) : 0;
    const double besideWindowBefore = besidePid > 0 ? threadCpuSeconds(besidePid, besidePid) : 0;
    const double btopBefore = phase.peers ? cpuSeconds(btop->pid()) : 0;
    const double htopBefore = phase.peers ? cpuSeconds(htop->pid()) : 0;
    measuring = true;
    counts.start();
    QElapsedTimer clock;
    clock.start();
    pump(spanSeconds(phase.waves, grid));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    measuring = false;
    counts.stop();
    double loads[1] {};
    if (::getloadavg(loads, 1) == 1)
        phase.load = loads[0];
    const double samples = seconds / programInterval;
    phase.programMs = (cpuSeconds(appPid) - appBefore) * 1e3 / samples;
    phase.windowMs = (threadCpuSeconds(appPid, appPid) - windowBefore) * 1e3 / samples;
    if (besidePid > 0) {
        phase.besideMs = (cpuSeconds(besidePid) - besideBefore) * 1e3 / samples;
        phase.besideWindowMs = (threadCpuSeconds(besidePid, besidePid) - besideWindowBefore) * 1e3 / samples;
    }
    if (phase.peers) {
        const double btopAfter = cpuSeconds(btop->pid());
        const double htopAfter = cpuSeconds(htop->pid());
        if (btopAfter >= 0 && htopAfter >= 0) {
            phase.btopMs = (btopAfter - btopBefore) * 1e3 / (seconds / peerInterval);
            phase.htopMs = (htopAfter - htopBefore) * 1e3 / (seconds / peerInterval);
        }
    }
    // Waves must have reached both ends, within a tenth of a wave: where starting thousands of
    // processes takes longer than the rest between waves, the count turns up again as it reaches
    // the low end.
    if (phase.waves && (off(phase.least, phase.expectedLow, phase.extra) || off(phase.most, phase.expectedHigh, phase.extra)))
        phase.strayed = true;
    for (QProcess* p : {&app, &beside})
        if (p->state() != QProcess::NotRunning)
            BenchSupport::quit(*p);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--reader") == 0)
        return reader(argv[2]);
    QCoreApplication app(argc, argv);
    std::vector<Phase> phases(5);
    phases[0].label = "natural";
    phases[1].label = "+5000";
    phases[1].extra = extraProcesses;
    phases[2].label = "+5000 loaded";
    phases[2].extra = extraProcesses;
    phases[2].loadedProcessors = int(std::thread::hardware_concurrency());
    phases[3].label = "churn";
    phases[3].extra = churnBase;
    phases[4].label = "waves";
    phases[4].extra = extraProcesses;
    phases[4].waves = true;
    const QStringList only = qEnvironmentVariable("MIREV_BENCH_PHASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!only.isEmpty())
        phases.erase(std::remove_if(phases.begin(), phases.end(),
                                    [&](const Phase& p) { return !only.contains(QString::fromStdString(p.label)); }),
                     phases.end());
    const int base = ProcessLoad::processCount();
    for (Phase& phase : phases) {
        std::fprintf(stderr, "%s …\n", phase.label.c_str());
        run(phase, base);
    }

    std::printf("\nProcesses over the span          ");
    for (const Phase& p : phases)
        std::printf(" %13s", p.label.c_str());
    std::printf("\n%-33s", "expected");
    for (const Phase& p : phases)
        std::printf(" %13s", (p.expectedLow == p.expectedHigh ? std::to_string(p.expectedHigh)
                                                               : std::to_string(p.expectedLow) + "–" + std::to_string(p.expectedHigh)).c_str());
    std::printf("\n%-33s", "least, mean, most");
    for (const Phase& p : phases)
        std::printf(" %13s", (std::to_string(p.least) + " " + std::to_string(int(std::lround(p.count.value()))) + " "
                              + std::to_string(p.most)).c_str());
    std::printf("\n%-33s", "within 10 %");
    for (const Phase& p : phases)
        std::printf(" %13s", !p.started ? "not run" : p.strayed ? "STRAYED" : "yes");
    std::printf("\n%-33s", "what loaded the machine");
    for (const Phase& p : phases)
        std::printf(" %13s", p.loadedProcessors == 0 ? "-" : p.realLoad ? "stress-ng" : "busy loops");
    std::printf("\n%-33s", "load average at the end");
    for (const Phase& p : phases)
        std::printf(" %13.1f", p.load);

    std::printf("\n\nCPU per 5 s sample or refresh (ms)");
    for (const Phase& p : phases)
        std::printf(" %13s", p.label.c_str());
    auto figures = [&](const char* title, auto get) {
        std::printf("\n%-33s", title);
        for (const Phase& p : phases)
            std::printf(" %13.2f", get(p));
    };
    figures("floor: stat, status, cmdline", [](const Phase& p) { return p.floorMs.value(); });
    figures("scanner, scanning every 5 s", [](const Phase& p) { return p.scannerMs.value(); });
    figures("ps -eo pid,ppid,euid,comm,lstart,…", [](const Phase& p) { return p.psMs.value(); });
    figures("the running program, per sample", [](const Phase& p) { return p.programMs; });
    figures("  its window thread", [](const Phase& p) { return p.windowMs; });
    if (!besideBinary().isEmpty()) {
        figures("the second build, per sample", [](const Phase& p) { return p.besideMs; });
        figures("  its window thread", [](const Phase& p) { return p.besideWindowMs; });
    }
    figures("btop, update_ms = 5000", [](const Phase& p) { return p.btopMs; });
    figures("htop, -d 50", [](const Phase& p) { return p.htopMs; });

    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("\n\nRatio                            ");
    for (const Phase& p : phases)
        std::printf(" %13s", p.label.c_str());
    figures("scanner / floor", [&](const Phase& p) { return ratio(p.scannerMs.value(), p.floorMs.value()); });
    figures("scanner / ps", [&](const Phase& p) { return ratio(p.scannerMs.value(), p.psMs.value()); });
    figures("program / scanner", [&](const Phase& p) { return ratio(p.programMs, p.scannerMs.value()); });
    figures("program / htop", [&](const Phase& p) { return ratio(p.programMs, p.htopMs); });
    figures("program / btop", [&](const Phase& p) { return ratio(p.programMs, p.btopMs); });
    figures("program / floor", [&](const Phase& p) { return ratio(p.programMs, p.floorMs.value()); });
    std::printf("\n%-33s", "  goal: at most");
    for ([[maybe_unused]] const Phase& p : phases)
        std::printf(" %13.1f", 1.0);
    if (!besideBinary().isEmpty()) {
        figures("second build / btop", [&](const Phase& p) { return ratio(p.besideMs, p.btopMs); });
        figures("second build / htop", [&](const Phase& p) { return ratio(p.besideMs, p.htopMs); });
        figures("second build / floor", [&](const Phase& p) { return ratio(p.besideMs, p.floorMs.value()); });
        figures("program / second build", [&](const Phase& p) { return ratio(p.programMs, p.besideMs); });
    }
    std::printf("\n%s\n", procfsPerReader() ? "Each reader read a procfs of its own."
                                              : "Every reader read the one /proc (mounting one of its own needs root).");
    if (!phases.front().peers)
        std::printf("(btop and htop are missing: scripts/setup-debian --bench installs them)\n");

    bool strayed = false;
    for (const Phase& p : phases)
        if (!p.started || p.strayed) {
            std::fprintf(stderr, "%s: %s\n", p.label.c_str(),
                         !p.started ? "did not run"
                                    : "the process count strayed more than 10 % from the phase's: measure again on a quiet machine");
            strayed = true;
        }
    return strayed ? 1 : 0;
}

#include "moc_TrayWatcher.cpp"
