// The autopilot's per-sample work outside the levers: Engine::decide and ShadowScorer::step, on
// the live machine's processes and on 2,000 made-up processes in 400 apps under memory pressure
// and load, so that every group is tested for pausing and demotion.
//
//   build/bench/bench_engine
//
// prints Google Benchmark's table. It runs after every sample (5 s by default), on the main thread.

#include "Core/Classifier.h"
#include "Core/Engine.h"
#include "Core/ProcessScanner.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

const QDateTime now = QDateTime::currentDateTimeUtc();

Snapshot under(const QList<Proc>& procs)
{
    Snapshot s;
    s.sampled = true;
    s.stats.memoryFreePercent = 5;
    s.stats.loadAverage = 64;
    s.stats.cpuCount = 8;
    s.processes = procs;
    s.groups = Classifier::groups(procs);
    s.sessions = Classifier::sessions(procs, {});
    return s;
}

Snapshot live()
{
    return under(ProcessScanner().scan());
}

Snapshot synthetic()
{
    QList<Proc> procs;
    for (int i = 0; i < 2000; ++i) {
        Proc p;
        p.id = 10000 + i;
        p.ppid = 1;
        p.uid = uint32_t(::getuid());
        p.name = QStringLiteral("app%1").arg(i % 400);
        p.command = QStringLiteral("/opt/%1/%1 --flag=%2 --profile-directory=Default").arg(p.name).arg(i);
        p.started = now.addDays(-1);
        p.footprintBytes = uint64_t(300) << 20;
        p.cpuPercent = i % 3 == 0 ? 40 : 0;
        procs.append(p);
    }
    return under(procs);
}

Engine::History watched()
{
    Engine::History h;
    h.observedSince = now.addDays(-1);
    return h;
}

void decide(benchmark::State& state, const Snapshot& snap)
{
    const Engine engine;
    const Engine::History history = watched();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.decide(snap, history, std::nullopt, now));
    state.counters["groups"] = double(snap.groups.size());
}

void scoreStep(benchmark::State& state, const Snapshot& snap)
{
    const QList<Decision> decisions = Engine().decide(snap, watched(), std::nullopt, now);
    ShadowScorer scorer;
    scorer.step(decisions, snap, std::nullopt, now);
    for (auto _ : state)
        benchmark::DoNotOptimize(scorer.step(decisions, snap, std::nullopt, now));
    state.counters["open"] = double(scorer.open.size());
}

void BM_DecideLive(benchmark::State& state)
{
    decide(state, live());
}

void BM_DecideSynthetic(benchmark::State& state)
{
    decide(state, synthetic());
}

void BM_ScoreSynthetic(benchmark::State& state)
{
    scoreStep(state, synthetic());
}

} // namespace

BENCHMARK(BM_DecideLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecideSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
