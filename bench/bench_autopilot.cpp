// The window's thread while the autopilot pulls its levers: the longest the thread went without
// turning its event loop, over 20 pauses and their releases, on an idle disk and on a disk kept busy
// by a writer that writes and syncs 8 MiB blocks in the same folder without pause. The autopilot's
// record (the live-actions file) and the event log are the real ones, in a folder of the bench's
// own; the levers touch no process.
//
//   build/bench/bench_autopilot [--benchmark_repetitions=3]
//
// "longestStallMs" is the figure: the longest gap between two turns of the window's event loop
// (a 1 ms timer) while the levers were pulled and released.
//
// BM_WindowStallBesideASlowManager: the same figure while the autopilot demotes a real program in a
// scope of its own under a stand-in user manager (tests/UserManagerBus.h, on a private bus) that
// answers each call only after 3 s, later than the 2 s a lever waits: the take, its read-back, its
// take-back and the give-back's retries, sample after sample.
//
// BM_SlowingAskedOfMany: what the autopilot's question "how would a demotion slow these?" costs
// where the program is thousands of processes (a parallel build, a worker pool), as it asks at every
// sample while they come and go: that many sleeps of the bench's own session, sampled, then asked
// about in a loop. "msPerAsk" and "readsPerProcess" (read calls of the whole bench per process
// asked about, from /proc/self/io) are the figures; they share the bench's session group with one
// more sleep that is not asked about, so no lever would slow them and every one is looked at.
#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/Lever.h"
#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Desktop/FocusWatcher.h"
#include "Platform/Files/UserDefaults.h"
#include "PrivateBus.h"
#include "ProcessLoad.h"
#include "ThreadTime.h"
#include "UserManagerBus.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

// No window is in front.
class NoFocus : public FocusWatcher {
public:
    std::optional<int32_t> frontmostPid() const override { return std::nullopt; }
};

// Writes and syncs 8 MiB blocks into a file of the folder until it goes.
class BusyWriter {
public:
    explicit BusyWriter(const QString& folder)
    {
        thread_ = std::thread([this, path = QFile::encodeName(folder + "/busy")] {
            const QByteArray block(8 << 20, 'x');
            while (!stop_) {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0)
                    return;
                for (int i = 0; i < 8 && !stop_; ++i)
                    if (::write(fd, block.constData(), size_t(block.size())) < 0 || ::fsync(fd) != 0)
                        break;
                ::close(fd);
            }
        });
    }
    ~BusyWriter()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Turns the event loop until `done` or `ms` pass.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// The window's thread turns its loop every millisecond from start() on; the longest gap between
// two turns is the stall.
class LongestGap {
public:
    LongestGap()
    {
        turn_.setInterval(1);
        QObject::connect(&turn_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
    }
    void start()
    {
        since_.start();
        turn_.start();
    }
    qint64 stop()
    {
        turn_.stop();
        return longest_;
    }

private:
    QElapsedTimer since_;
    qint64 longest_ = 0;
    QTimer turn_;
};

Proc idleApp(int32_t pid)
{
    Proc p;
    p.id = pid;
    p.ppid = 1;
    p.uid = uint32_t(::getuid());
    p.name = QStringLiteral("chat");
    p.command = QStringLiteral("/opt/chat/chat");
    p.started = QDateTime::currentDateTimeUtc().addDays(-1);
    p.footprintBytes = 900ull << 20;
    return p;
}

Snapshot sample(bool pressure, const QDateTime& at)
{
    Snapshot s;
    s.sampled = true;
    s.takenAt = at;
    s.stats.memoryFreePercent = pressure ? 5 : 60;
    s.stats.loadAverage = 0.5;
    s.stats.cpuCount = 8;
    s.processes = {idleApp(4242)};
    s.groups = {AppGroup{QStringLiteral("Chat"), 900ull << 20, 0, s.processes}};
    return s;
}

ShadowRecord earned()
{
    ShadowRecord record;
    for (ShadowRecord::Rule& rule : record.rules)
        rule.decided = rule.resolved = 30;
    record.until = QDateTime::currentDateTimeUtc();
    record.since = record.until->addDays(-7);
    return record;
}

void BM_WindowStallDuringLevers(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    Approvals::setActions({Decision::Action::pause});
    for (auto _ : state) {
        std::optional<BusyWriter> writer;
        if (busy)
            writer.emplace(sandbox().path());
        NoFocus focus;
        qint64 offset = 0;
        bool pressure = true;
        Monitor::Services s;
        s.clock = [&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); };
        s.sample = [&](const Monitor::SampleInput&) { return sample(pressure, s.clock()); };
        s.focus = &focus;
        s.shadowRecord = earned;
        LiveLedger::Levers levers;
        levers.pause = [](const QList<int32_t>& pids, const QList<Proc>& procs) {
            QList<Lever::ActedOn> touched;
            for (const Proc& p : procs)
                if (pids.contains(p.id))
                    touched.append({p.id, p.startTicks, {}, {}, {}});
            return touched;
        };
        levers.resume = [](const QList<Lever::ActedOn>&) {};
        levers.readBack = [](Decision::Action, const QList<Lever::ActedOn>& touched, const Lever::Wait&) {
            return Lever::ReadBack{touched, {}};
        };
        s.levers = levers;
        Monitor monitor(s);
        offset = 3600;

        LongestGap gap;
        // The first sample reads the shadow record; the rule acts from the next on.
        monitor.refresh();
        waitFor([] { return false; }, 200);
        gap.start();
        int pulled = 0;
        for (int i = 0; i < 20; ++i) {
            pressure = true;
            monitor.refresh();
            if (waitFor([&] { return monitor.live().size() == 1; }, 30000))
                ++pulled;
            pressure = false;
            monitor.refresh();
            waitFor([&] { return monitor.live().isEmpty() && !monitor.readingBack(); }, 30000);
        }
        state.counters["longestStallMs"] = double(gap.stop());
        state.counters["pulled"] = pulled;
    }
}
BENCHMARK(BM_WindowStallDuringLevers)->Arg(0)->Arg(1)->ArgNames({"busyDisk"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A sleep in a session of its own, ended with the bench.
struct Program {
    pid_t pid = -1;
    Program()
    {
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            ::execl("/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::optional<Proc> sampled() const
    {
        for (int i = 0; i < 500; ++i) {
            for (const Proc& p : ProcessScanner().scan())
                if (p.id == pid && p.name == QLatin1String("sleep"))
                    return p;
            QThread::msleep(10);
        }
        return std::nullopt;
    }
};

void BM_WindowStallBesideASlowManager(benchmark::State& state)
{
    Approvals::setActions({Decision::Action::demote});
    const QString group = QStringLiteral("/user.slice/user-1000.slice/user@1000.service");
    const QString below = QStringLiteral("app.slice/app-render-1.scope");
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString proc = dir.filePath("proc");
        const QString cgroup = dir.filePath("cgroup");
        Program program;
        const std::optional<Proc> sampled = program.sampled();
        PrivateBus bus;
        if (!sampled || !bus.isValid()) {
            state.SkipWithError("no program or no private bus");
            return;
        }
        QDir().mkpath(cgroup + group);
        Fixtures::writeFile(cgroup + group + "/cgroup.controllers", "cpuset cpu io memory pids\n");
        for (const char* file : {"stat", "status"}) {
            QFile from(QStringLiteral("/proc/%1/%2").arg(program.pid).arg(QLatin1String(file)));
            from.open(QIODevice::ReadOnly);
            Fixtures::writeFile(proc + QStringLiteral("/%1/%2").arg(program.pid).arg(QLatin1String(file)), from.readAll());
        }
        UserManagerBus manager(bus.connect("manager"), group, proc, cgroup);
        manager.start();
        manager.place(program.pid, below, ServiceManager::defaultWeight);
        manager.answerAfterMs = 3000;
        ProcessTable table(proc);
        ServiceManager slowing(bus.connect("mirev"), table, cgroup);

        NoFocus focus;
        qint64 offset = 0;
        int lines = 0;
        Monitor::Services s;
        s.clock = [&offset] { return QDateTime::currentDateTimeUtc().addSecs(offset); };
        s.sample = [&](const Monitor::SampleInput&) {
            Snapshot snap;
            snap.sampled = true;
            snap.takenAt = s.clock();
            snap.stats.memoryFreePercent = 60;
            snap.stats.loadAverage = 9;
            snap.stats.cpuCount = 8;
            snap.processes = {*sampled};
            snap.groups = {AppGroup{QStringLiteral("render"), 10ull << 20, 90, snap.processes}};
            return snap;
        };
        s.log = [&lines](const QString&, const QJsonObject&) { ++lines; };
        s.focus = &focus;
        s.shadowRecord = earned;
        s.levers = LiveLedger::Levers::through(slowing);
        Monitor monitor(s);
        offset = 3600;

        // From the first sample on: the rule may act on it as soon as the shadow record is read.
        LongestGap gap;
        QElapsedTimer cycle;
        cycle.start();
        gap.start();
        // The same, less the time the thread waited for a processor on a loaded machine.
        ThreadTime::LoopStalls own(1);
        monitor.refresh();
        waitFor([] { return false; }, 200);
        // Each sample a minute apart: the take, then the give-back tried again, the rule backed off.
        for (int i = 0; i < 4; ++i) {
            offset += 60;
            monitor.refresh();
            waitFor([] { return false; }, 100);
            waitFor([&] { return !monitor.readingBack(); }, 60000);
        }
        state.counters["longestStallMs"] = double(gap.stop());
        state.counters["longestOwnStallMs"] = double(own.longest());
        state.counters["cycleMs"] = double(cycle.elapsed());
        state.counters["lines"] = lines;
        manager.answerAfterMs = 0;
    }
}
BENCHMARK(BM_WindowStallBesideASlowManager)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read calls this process made so far.
uint64_t readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toULongLong();
    return 0;
}

void BM_SlowingAskedOfMany(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Another program in the session group, whoever started the bench.
    ProcessLoad::Sleeps other;
    other.add();
    ProcessLoad::Sleeps sleeps;
    for (int i = 0; i < count; ++i)
        if (!sleeps.add()) {
            state.SkipWithError("could not start the sleeps");
            return;
        }
    QList<Proc> procs;
    QList<int32_t> pids;
    // Until the scan lists every one of them as sleep (a new one may not have run its exec yet).
    for (int tries = 0; tries < 100 && pids.size() < count; ++tries) {
        procs = ProcessScanner().scan();
        pids.clear();
        for (const Proc& p : std::as_const(procs))
            if (p.ppid == ::getpid() && p.name == QLatin1String("sleep") && p.id != other.first())
                pids.append(p.id);
        QThread::msleep(20);
    }
    if (pids.size() < count) {
        state.SkipWithError("the sleeps were not all sampled");
        return;
    }
    int asks = 0;
    const uint64_t before = readCalls();
    QElapsedTimer clock;
    clock.start();
    Lever::Slowing slowing = Lever::Slowing::none;
    for (auto _ : state) {
        slowing = Lever::slowing(pids, procs);
        ++asks;
    }
    state.counters["msPerAsk"] = double(clock.nsecsElapsed()) / 1e6 / asks;
    state.counters["readsPerProcess"] = double(readCalls() - before) / asks / count;
    state.counters["slows"] = slowing == Lever::Slowing::none ? 0 : 1;
}
BENCHMARK(BM_SlowingAskedOfMany)->Arg(2000)->ArgNames({"processes"})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#include "moc_UserManagerBus.cpp"

int main(int argc, char** argv)
{
    // Never the real user's files: the log and the settings (with the record beside them) are the bench's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(sandbox().filePath("state")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox().filePath("config")));
    qunsetenv("RUVELDEN_UNDER_TEST");
    QDir().mkpath(sandbox().filePath("config/Mirev"));
    UserDefaults::setFile(sandbox().filePath("config/Mirev/settings.json"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
