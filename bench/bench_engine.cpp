// The autopilot's per-sample work outside the levers: Engine::decide and ShadowScorer::step, on
// the live machine's processes and on 2,000 made-up processes in 400 apps under memory pressure
// and load, so that every group is tested for pausing and demotion; and decide on a wave of 5,000
// processes never seen before, each with a command line of about 4 KB, in one busy group on a
// loaded machine (every process of it is asked what it is): sleeps as bench_peers starts them, or
// a build's compiler runs. DecideWave/0 and /1 give every iteration a new wave; DecideWaveAgain
// decides on the same wave again; DecideWavePrepared is decide's share once Engine::prepare has
// run on the wave (on the sampling thread in the program).
//
//   build/bench/bench_engine
//
// prints Google Benchmark's table. It runs after every sample (5 s by default), on the main thread.

#include "Core/Autopilot/Engine.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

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

// A wave of 5,000 new processes of one program in one group, busy, on a loaded machine without
// memory pressure: demotion is what calls for every process to be asked. Each call gives the wave
// new identities.
Snapshot wave(bool build)
{
    static uint64_t generation = 0;
    ++generation;
    QList<Proc> procs;
    for (int i = 0; i < 5000; ++i) {
        Proc p;
        p.id = 100000 + i;
        p.ppid = 99999;
        p.uid = uint32_t(::getuid());
        p.startTicks = generation * 100000 + uint64_t(i);
        p.started = now;
        p.footprintBytes = uint64_t(2) << 20;
        p.cpuPercent = 1;
        QString command;
        if (build) {
            p.name = QStringLiteral("cc1plus");
            command = QStringLiteral("/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus -quiet -I/usr/include/x86_64-linux-gnu/qt6/QtCore");
            for (int k = 0; command.size() < 4096; ++k)
                command += QStringLiteral(" -I/home/ada/src/project/component%1/include -DPROJECT_CONFIG_%2=1 -fPIC -pipe")
                               .arg(k)
                               .arg(i);
            command += QStringLiteral(" -c /home/ada/src/project/src/file%1.cpp -o file%1.cpp.o").arg(i);
        } else {
            p.name = QStringLiteral("sleep");
            command = QStringLiteral("sleep 3600");
            for (int k = 0; command.size() < 4096; ++k)
                command += QStringLiteral(" 0.0000000000%1%2").arg(generation * 10000 + uint64_t(i)).arg(k);
        }
        p.command = command;
        procs.append(p);
    }
    Snapshot s = under(procs);
    s.stats.memoryFreePercent = 50;
    Classifier::forgetAllBut(procs);
    return s;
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

// decide on a new wave each iteration; with `prepared`, the window thread's share once the
// sampling thread has run Engine::prepare on it.
void decideOnWaves(benchmark::State& state, bool prepared)
{
    const Engine engine;
    const Engine::History history = watched();
    Snapshot snap;
    Engine::Prepared found;
    for (auto _ : state) {
        state.PauseTiming();
        snap = wave(state.range(0) == 1);
        if (prepared)
            found = engine.prepare(snap);
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine.decide(snap, history, std::nullopt, now, prepared ? &found : nullptr));
    }
}

void BM_DecideWave(benchmark::State& state)
{
    decideOnWaves(state, false);
}

void BM_DecideWavePrepared(benchmark::State& state)
{
    decideOnWaves(state, true);
}

void BM_DecideWaveAgain(benchmark::State& state)
{
    const Snapshot snap = wave(state.range(0) == 1);
    const Engine engine;
    const Engine::History history = watched();
    engine.decide(snap, history, std::nullopt, now);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.decide(snap, history, std::nullopt, now));
}

} // namespace

BENCHMARK(BM_DecideLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecideSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecideWave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecideWavePrepared)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecideWaveAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
