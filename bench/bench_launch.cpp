// The running program: how soon its status item is drawn after start, and what it costs while it
// waits in the tray with its main window closed at the default 5 s interval.
//   build/bench/bench_launch                     (offscreen)
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/bench_launch   (on an X server)
// The program runs as a user would start it (not under the test runner), in a home of its own and
// on a private session bus whose StatusNotifierWatcher is this benchmark.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include "PrivateBus.h"
#include "TrayWatcher.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <unistd.h>

namespace {

QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

// A private session bus with this benchmark as its tray watcher.
struct Bus {
    Bus()
        : watcher(bus.connect("bench-watcher"))
    {
        watcher.start();
    }
    PrivateBus bus;
    Watcher watcher;
};

void wait(int ms, const std::function<bool()>& done = {})
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void quit(QProcess& app)
{
    ::kill(pid_t(app.processId()), SIGTERM);
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

// Processor ticks (user + system) and resident bytes of a process.
std::pair<long long, long long> usage(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    stat.open(QIODevice::ReadOnly);
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const long long ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    const long long rss = fields.value(21).toLongLong() * ::sysconf(_SC_PAGESIZE);
    return { ticks, rss };
}

// From the start of the process until the watcher holds the item and has read its icon.
void BM_StartToStatusItem(benchmark::State& state)
{
    Bus bus;
    int round = 0;
    for (auto _ : state) {
        const QString home = sandbox().filePath(QStringLiteral("start-%1").arg(++round));
        const QProcessEnvironment env = BenchSupport::programEnvironment(bus.bus.address(), home);
        bus.watcher.registrations.clear();
        QProcess app;
        app.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        app.start(MIREV_BINARY, {});
        bool drawn = false;
        wait(10000, [&] {
            if (bus.watcher.registrations.isEmpty())
                return false;
            drawn = !iconImage(bus.watcher.properties(bus.watcher.registrations.first())).isNull();
            return true;
        });
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!drawn) {
            state.SkipWithError("no status item within 10 s");
            quit(app);
            break;
        }
        state.SetIterationTime(seconds);
        quit(app);
    }
}
BENCHMARK(BM_StartToStatusItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Idle in the tray: resident memory and processor use over a minute at the default interval,
// after ten seconds to settle.
void BM_IdleInTheTray(benchmark::State& state)
{
    Bus bus;
    for (auto _ : state) {
        const QString home = sandbox().filePath(QStringLiteral("idle"));
        QProcess app;
        app.setProcessEnvironment(BenchSupport::programEnvironment(bus.bus.address(), home));
        app.start(MIREV_BINARY, {});
        app.waitForStarted(5000);
        wait(10000);
        const auto [ticksBefore, rssBefore] = usage(app.processId());
        QElapsedTimer clock;
        clock.start();
        wait(60000);
        const auto [ticksAfter, rss] = usage(app.processId());
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double cpu = 100.0 * double(ticksAfter - ticksBefore) / double(::sysconf(_SC_CLK_TCK)) / seconds;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = cpu;
        state.counters["rss_MB"] = double(rss) / (1 << 20);
        quit(app);
    }
}
BENCHMARK(BM_IdleInTheTray)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return BenchSupport::run(argc, argv);
}

#include "moc_TrayWatcher.cpp"
