// The running program: how soon its status item is drawn and its first sample logged after start,
// and what it costs while it waits in the tray with its main window closed at the default 5 s
// interval.
//   build/bench/bench_launch                     (offscreen)
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/bench_launch   (on an X server)
// The program runs as a user would start it (not under the test runner), in a home of its own and
// on a private session bus whose StatusNotifierWatcher is this benchmark.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDate>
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

#include <algorithm>
#include <csignal>
#include <vector>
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

using BenchSupport::quit;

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

// Whether today's log file holds a "tick" line. Polled from the event loop, which answers the
// program's calls to the tray watcher meanwhile.
bool ticked(const QString& logDir)
{
    ::usleep(500);
    QFile file(logDir + QLatin1Char('/') + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".jsonl"));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(QByteArrayLiteral("\"kind\":\"tick\""));
}

// From the start of the process until its first sample's line is in the log, read from outside.
void BM_StartToFirstSample(benchmark::State& state)
{
    Bus bus;
    int round = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const QString home = sandbox().filePath(QStringLiteral("sample-%1").arg(++round));
        const QProcessEnvironment env = BenchSupport::programEnvironment(bus.bus.address(), home);
        QProcess app;
        app.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        app.start(MIREV_BINARY, {});
        const QString logDir = BenchSupport::logDir(home);
        bool logged = false;
        wait(10000, [&] { return logged = ticked(logDir); });
        const double seconds = clock.nsecsElapsed() / 1e9;
        quit(app);
        if (!logged) {
            state.SkipWithError("no tick line within 10 s");
            break;
        }
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["fastest_ms"] = times.front() * 1e3;
        state.counters["median_ms"] = times[times.size() / 2] * 1e3;
        state.counters["slowest_ms"] = times.back() * 1e3;
    }
}
BENCHMARK(BM_StartToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
