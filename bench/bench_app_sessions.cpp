// The agent sessions page's work for each sample: 2,000 processes, eight sessions, thirty leftovers.
#include "App/Sessions/LeftoverStrip.h"
#include "App/Sessions/RingGeometry.h"
#include "App/Sessions/SessionsView.h"
#include "BenchSupport.h"
#include "Core/Process/Classifier.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1736942400, Qt::UTC);

Proc proc(int32_t id, int32_t ppid, const QString& command, uint64_t mib)
{
    return BenchSupport::proc(id, ppid, command, mib, now.addSecs(-600 - id));
}

// 2,000 processes: eight agent sessions of twenty members, thirty orphans with findings, the rest
// ordinary. `grow` shifts every footprint, as the next sample would.
Snapshot machine(uint64_t grow)
{
    Snapshot s;
    static const QStringList tools{"claude", "cursor", "codex", "aider", "gemini"};
    int32_t pid = 1000;
    for (int a = 0; a < 8; ++a) {
        AgentSession session{pid, tools[a % tools.size()], true, {}};
        const int32_t root = pid++;
        session.members << proc(root, 900, tools[a % tools.size()], 300 + a * 40 + grow);
        for (int k = 0; k < 19; ++k)
            session.members << proc(pid++, root, QStringLiteral("node /home/a/p%1/worker.js %2").arg(a).arg(k), 20 + k + grow);
        s.processes << session.members;
        s.sessions << session;
    }
    for (int o = 0; o < 30; ++o) {
        const Proc p = proc(pid++, 1, QStringLiteral("node /home/a/shop%1/node_modules/.bin/vite").arg(o), 100 + o + grow);
        s.processes << p;
        s.orphans << p;
        Finding f;
        f.id = QStringLiteral("orphan:%1").arg(p.id);
        f.remedy = Remedy::killTrees({p.id});
        f.gainBytes = p.footprintBytes;
        if (o % 4 == 1)
            f.caution = QStringLiteral("busy");
        s.findings << f;
    }
    for (; s.processes.size() < 2000; ++pid)
        s.processes << proc(pid, 900, QStringLiteral("/usr/bin/python3 /opt/tool%1.py").arg(pid % 50), 10 + grow);
    s.groups = Classifier::groups(s.processes);
    s.takenAt = now;
    s.sampled = true;
    return s;
}

// A page on screen: each sample hands it the new snapshot, then it is painted.
void sessionsPageRedraw(benchmark::State& state)
{
    const Snapshot a = machine(0);
    const Snapshot b = machine(1);
    SessionsView page(nullptr, nullptr, nullptr, [] { return now; });
    page.resize(960, 900);
    page.present(a);
    QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    bool flip = false;
    for (auto _ : state) {
        page.present(flip ? a : b);
        flip = !flip;
        image.fill(Qt::transparent);
        page.render(&image);
    }
}
BENCHMARK(sessionsPageRedraw)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// The same without painting: what the page does with a snapshot.
void sessionsPagePresent(benchmark::State& state)
{
    const Snapshot a = machine(0);
    const Snapshot b = machine(1);
    SessionsView page(nullptr, nullptr, nullptr, [] { return now; });
    page.resize(960, 900);
    page.present(a);
    bool flip = false;
    for (auto _ : state) {
        page.present(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(sessionsPagePresent)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// The numbers alone: running sessions, ring sectors and the strip's rows.
void sessionsFigures(benchmark::State& state)
{
    const Snapshot snap = machine(0);
    for (auto _ : state) {
        const QList<AgentSession> running = RingGeometry::running(snap.sessions);
        benchmark::DoNotOptimize(RingGeometry::sessionsSectors(running, std::nullopt));
        benchmark::DoNotOptimize(LeftoverStrip::rows(snap, now));
    }
}
BENCHMARK(sessionsFigures)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

MIREV_WIDGET_BENCH_MAIN()
