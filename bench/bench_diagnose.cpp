// One sample's classification and diagnosis on a synthetic machine under memory pressure: a tenth
// as many app groups as processes and a hundredth as many agent sessions (2,000 processes: 200
// groups, 20 sessions), with orphans, hogs, an automation browser, a virtual machine and an editor
// whose extension host leaks.
#include "BenchSupport.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

// Builds a repeatable process list with a memory trend behind it, then times three stages on it:
// classifying and diagnosing together, diagnosing alone, and recording one more sample in the
// trend. machine makes the data before the timed loop, and build turns it into a snapshot, inside
// the loop for the first stage and before it for the other two. Start times and trend samples are
// counted back from one fixed moment, which is also passed as the current time, so ages are the
// same in every run.
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;
const QDateTime now = QDateTime::fromSecsSinceEpoch(1736942400, Qt::UTC);

struct Machine {
    QList<Proc> procs;
    Trend trend;
    SystemStats stats;
};

// Takes an age in seconds before now instead of a start time. The call inside must be qualified,
// because this function hides the shared one of the same name.
Proc proc(int32_t id, int32_t ppid, const QString& command, const QString& name, uint64_t mib, double cpu = 0,
          qint64 age = 7200)
{
    Proc p = BenchSupport::proc(id, ppid, command, name, mib, now.addSecs(-age));
    p.cpuPercent = cpu;
    return p;
}

// Each step sizes itself by what the earlier ones added, so their order matters. count must be at
// least 10, since groups is used as a divisor.
Machine machine(int count)
{
    Machine m;
    QList<Proc>& procs = m.procs;
    // Counted ids start above the fixed cast's 100 to 121 and above 900, a parent id that no
    // process in the list has, so no id occurs twice.
    int32_t pid = 1000;
    const int groups = count / 10;
    const int sessions = count / 100;

    // The fixed cast: an editor with a leaking extension host, a virtual machine, an automation browser.
    const QString code = QStringLiteral("/Applications/Visual Studio Code.app/Contents/");
    // The parent ids form the chain 100, 101, 102, which puts the 3,500 MiB process two levels
    // below the editor's root.
    procs << proc(100, 1, code + "MacOS/Electron", "Electron", 400)
          << proc(101, 100, code + "Frameworks/Code Helper (Plugin).app/Contents/MacOS/Code Helper (Plugin) --type=utility "
                                    "--utility-sub-type=node.mojom.NodeService", "Code Helper (Plugin)", 300)
          << proc(102, 101, code + "Frameworks/Code Helper (Plugin).app/Contents/MacOS/Code Helper (Plugin) "
                                    "/x/typescript/lib/tsserver.js --stdio", "Code Helper (Plugin)", 3500)
          << proc(110, 1, "/Applications/Docker.app/Contents/MacOS/com.docker.backend", "com.docker.backend", 4096, 8)
          << proc(120, 1, "node /home/a/dev/scraper/index.js", "node", 80)
          << proc(121, 120, "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome --headless "
                            "--user-data-dir=/tmp/puppeteer_dev_profile-Ab12", "Google Chrome", 300, 2, 9000);

    // Agent sessions, each with two servers; one ended session left its servers behind.
    for (int s = 0; s < sessions; ++s) {
        const int32_t root = pid++;
        procs << proc(root, 900, "/home/a/.local/bin/claude", "claude", 250, 3);
        for (int k = 0; k < 2; ++k)
            procs << proc(pid++, root, QStringLiteral("node /home/a/.npm/_npx/%1/node_modules/mcp-%2/dist/index.js").arg(s).arg(k),
                          "node", 60);
    }
    for (int k = 0; k < 3; ++k)
        procs << proc(pid++, 1, QStringLiteral("node /home/a/.npm/_npx/9/node_modules/mcp-old%1/dist/index.js").arg(k), "node", 40, 0,
                      20000);

    // App groups of every kind; every fifth root is an orphan, about one child in 200 a hog.
    const int perGroup = std::max(1, int((count - procs.size()) / groups));
    // For 2,000 processes, 69 exist by now, so perGroup is 1931 / 200 = 9, root included. The
    // groups bring the list to 1,869 and the filler adds the last 131.
    for (int g = 0; g < groups && procs.size() < count; ++g) {
        QString command;
        QString name;
        // Kinds repeat every 4 groups and orphans every 5, so each kind gets orphaned roots:
        // groups 0, 5, 10 and 15 fall in the four different cases.
        switch (g % 4) {
        case 0:
            command = QStringLiteral("/Applications/App%1.app/Contents/MacOS/App%1").arg(g);
            name = QStringLiteral("App%1").arg(g);
            break;
        case 1:
            command = QStringLiteral("node /home/a/dev/proj%1/server%1.js --port 3000").arg(g);
            name = QStringLiteral("node");
            break;
        case 2:
            command = QStringLiteral("/usr/bin/python3 -m tool%1 --serve").arg(g);
            name = QStringLiteral("python3");
            break;
        default:
            command = QStringLiteral("/home/a/bin/tool%1 --flag --another-flag=value").arg(g);
            name = QStringLiteral("tool%1").arg(g);
        }
        const int32_t root = pid++;
        // Sizes fall with g: of 200 groups, the first root has 1,640 MiB and the last 48.
        const uint64_t mib = 40 + uint64_t(groups - g) * 8;
        procs << proc(root, g % 5 == 0 ? 1 : 900, command, name, mib);
        for (int k = 1; k < perGroup && procs.size() < count; ++k) {
            // Tests the id this child is about to get. With 2,000 processes, worker 1266 is a hog,
            // while 1477 is a root and keeps the default of 0.
            const double cpu = (pid % 211 == 0) ? 85 : 0.5;
            procs << proc(pid++, root, command + QStringLiteral(" --type=worker --id=%1").arg(k), name, 20 + k, cpu);
        }
    }
    // pid advances in the loop header because the body reads it twice, and the order in which
    // arguments are evaluated is not fixed.
    for (; procs.size() < count; ++pid)
        procs << proc(pid, 900, QStringLiteral("/home/a/bin/filler --n=%1").arg(pid), "filler", 5);

    m.stats.memoryFreePercent = 8;
    m.stats.swapOutBytesPerSec = 12 * double(MiB);
    m.stats.swapUsedBytes = 6 * GiB;
    m.stats.diskFreeBytes = 40 * GiB;
    m.stats.loadAverage = 9;
    m.stats.cpuCount = 8;

    // Two hours of busy runs, and a quarter of an hour of footprints, smaller then.
    Thresholds t;
    const QList<AppGroup> grouped = Classifier::groups(procs);
    Snapshot start;
    // This oldest sample has processes but no groups.
    start.processes = procs;
    start.takenAt = now.addSecs(-7200);
    m.trend.record(start, t);
    for (int minute = 15; minute >= 1; --minute) {
        Snapshot earlier;
        earlier.processes = procs;
        earlier.groups = grouped;
        // The reference changes this sample's own list, so every minute scales the full size:
        // 1,600 MiB becomes 100 at minute 15 and 1,500 at minute 1.
        for (AppGroup& g : earlier.groups)
            g.footprintBytes = g.footprintBytes * uint64_t(16 - minute) / 16;
        earlier.takenAt = now.addSecs(-60 * minute);
        m.trend.record(earlier, t);
    }
    return m;
}

// The monitor's own classification and diagnosis of a sample already taken.
Snapshot build(const Machine& m, const QSet<QString>& keep = {})
{
    return Monitor::build(m.procs, m.stats, {}, Thresholds{}, 16 * GiB, keep, m.trend, now);
}

void classifyAndDiagnose(benchmark::State& state)
{
    const Machine m = machine(int(state.range(0)));
    // Equals the command of group 3's root exactly; its workers have a longer one.
    const QSet<QString> keep{QStringLiteral("/home/a/bin/tool3 --flag --another-flag=value")};
    size_t findings = 0;
    for (auto _ : state) {
        const Snapshot s = build(m, keep);
        findings = size_t(s.findings.size());
        benchmark::DoNotOptimize(s);
    }
    state.counters["findings"] = double(findings);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(classifyAndDiagnose)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN)
    ->ComputeStatistics("min", BenchSupport::fastest);

void diagnoseOnly(benchmark::State& state)
{
    const Machine m = machine(int(state.range(0)));
    const Thresholds t;
    // Built without the keep list, which here goes only to the timed call.
    const Snapshot s = build(m);
    const QSet<QString> keep{QStringLiteral("/home/a/bin/tool3 --flag --another-flag=value")};
    for (auto _ : state)
        benchmark::DoNotOptimize(Diagnoser::diagnose(s, t, 16 * GiB, keep, m.trend, now));
    state.counters["orphans"] = double(s.orphans.size());
    state.counters["hogs"] = double(s.hogs.size());
    state.counters["sessions"] = double(s.sessions.size());
    state.counters["groups"] = double(s.groups.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(diagnoseOnly)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN)
    ->ComputeStatistics("min", BenchSupport::fastest);

void recordTrend(benchmark::State& state)
{
    const Machine m = machine(int(state.range(0)));
    const Snapshot s = build(m);
    for (auto _ : state) {
        // A fresh copy keeps recordings from piling up across iterations; its cost is part of the
        // measured time.
        Trend trend = m.trend;
        trend.record(s, Thresholds{});
        benchmark::DoNotOptimize(trend);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(recordTrend)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
