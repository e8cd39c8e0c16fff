// Log.event must return fast (the caller never waits for the disk) and the reader must read a
// large day quickly.
//   build/bench/bench_log
#include "BenchSupport.h"
#include "Core/Log/Log.h"
#include "Core/Log/LogReader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QTemporaryDir& sandbox()
{
    static QTemporaryDir dir;
    return dir;
}

QJsonObject tickFields(int i)
{
    return {{"swapGB", 3.25 + i % 7},
            {"swapOutMBps", 0.5},
            {"memFreePct", 14},
            {"diskFreeGB", 120.75},
            {"load", 2.4},
            {"gpu", -1},
            {"procs", 612},
            {"orphans", 2},
            {"hogs", 1},
            {"sessions", 3},
            {"breaches", QJsonArray{"swap 9.1 GB", "free memory 12%"}},
            {"top", QJsonArray{QJsonArray{"Firefox", 2812}, QJsonArray{"Code", 1455}, QJsonArray{"Slack", 812},
                               QJsonArray{"Docker", 640}, QJsonArray{"Terminal", 210}}}};
}

// 100,000 tick lines through the process-wide log, then read back by kind.
void BM_LogEvent(benchmark::State& state)
{
    const QJsonObject fields = tickFields(1);
    for (auto _ : state)
        Log::event("tick", fields);
}
BENCHMARK(BM_LogEvent)->Iterations(100'000)->Unit(benchmark::kMicrosecond);

void BM_ReadBackTicks(benchmark::State& state)
{
    Log::drain(std::chrono::seconds(60));
    qsizetype count = 0;
    for (auto _ : state)
        count = LogReader::lines(Log::dir(), {"tick"}).size();
    state.counters["lines"] = double(count);
}
BENCHMARK(BM_ReadBackTicks)->Unit(benchmark::kMillisecond);

// A 50 MB day: ticks with a finding and a diagnosis every twelfth line.
QString bigDay()
{
    static const QString dir = [] {
        const QString path = sandbox().filePath("big");
        QDir().mkpath(path);
        QFile f(path + "/2026-03-01.jsonl");
        f.open(QIODevice::WriteOnly);
        const QDateTime t(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; f.size() < 50 * 1024 * 1024; ++i) {
            f.write(Log::encode("tick", tickFields(i), t.addSecs(i * 5), "ABCDEF12") + '\n');
            if (i % 12 == 0)
                f.write(Log::encode("diagnosis", {{"findings", QJsonArray{"orphan:123", "thrash"}}, {"reclaimableMB", 900}},
                                    t.addSecs(i * 5), "ABCDEF12") + '\n');
        }
        return path;
    }();
    return dir;
}

void BM_Read50MBDay(benchmark::State& state)
{
    const QString dir = bigDay();
    const QStringList kinds = state.range(0) ? QStringList{"tick"} : QStringList{"diagnosis"};
    qsizetype count = 0;
    for (auto _ : state)
        count = LogReader::lines(dir, kinds).size();
    state.counters["lines"] = double(count);
}
BENCHMARK(BM_Read50MBDay)->Arg(1)->Arg(0)->ArgNames({"ticks"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the real user's log: the log folder is fixed on first use, so point it away first.
    qputenv("XDG_STATE_HOME", QFile::encodeName(sandbox().filePath("state")));
    qunsetenv("RUVELDEN_UNDER_TEST");
    return BenchSupport::run(argc, argv);
}
