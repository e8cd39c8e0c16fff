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
#include "Core/Approvals.h"
#include "Core/LiveAutopilot.h"
#include "Core/Monitor.h"
#include "Platform/FocusWatcher.h"
#include "Platform/UserDefaults.h"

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
            QList<Lever::Touched> touched;
            for (const Proc& p : procs)
                if (pids.contains(p.id))
                    touched.append({p.id, p.startTicks, {}, {}});
            return touched;
        };
        levers.resume = [](const QList<Lever::Touched>&) {};
        levers.readBack = [](Decision::Action, const QList<Lever::Touched>& touched, const Lever::Wait&) {
            return Lever::ReadBack{touched, {}};
        };
        s.levers = levers;
        Monitor monitor(s);
        offset = 3600;

        // The window's thread turns its loop every millisecond; the longest gap is the stall.
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turn;
        turn.setInterval(1);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.restart());
        });
        // The first sample reads the shadow record; the rule acts from the next on.
        monitor.refresh();
        waitFor([] { return false; }, 200);
        sinceTurn.start();
        turn.start();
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
        turn.stop();
        state.counters["longestStallMs"] = double(longest);
        state.counters["pulled"] = pulled;
    }
}
BENCHMARK(BM_WindowStallDuringLevers)->Arg(0)->Arg(1)->ArgNames({"busyDisk"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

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
