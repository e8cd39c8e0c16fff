// Folding a day of the event log into history: the whole day at once, a load after a few new
// lines, a load of eight days that are all cached, and the History page's first open of the log's
// fourteen days against a jq pass that folds the same ticks into hours:
//
//   scripts/setup-debian --bench   (jq, once)
//   build/bench/bench_history
#include "Core/History.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr qint64 kDayStart = 1717372800; // 2024-06-03T00:00:00Z
constexpr int kTicks = 17280;            // one every 5 s
constexpr int kOthers = 500;

QByteArray stamp(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + 'Z';
}

QByteArray tick(qint64 secs, int i)
{
    return "{\"t\":\"" + stamp(secs) + "\",\"kind\":\"tick\",\"session\":\"5F3A9C1E\",\"swapGB\":"
        + QByteArray::number(1.5 + (i % 97) / 50.0) + ",\"swapOutMBps\":0.25,\"memFreePct\":"
        + QByteArray::number(10 + i % 40) + ",\"diskFreeGB\":212.48,\"load\":" + QByteArray::number(1.0 + (i % 13) / 4.0)
        + ",\"gpu\":-1,\"procs\":431,\"orphans\":1,\"hogs\":0,\"sessions\":2,\"breaches\":[\"Swap 9.1 GB\"],"
          "\"top\":[[\"Firefox\","
        + QByteArray::number(1200 + i % 300) + "],[\"code\",820],[\"Slack\",410],[\"node\","
        + QByteArray::number(300 + i % 50) + "],[\"gnome-shell\",290]]}\n";
}

QByteArray other(qint64 secs, int i)
{
    const QByteArray head = "{\"t\":\"" + stamp(secs) + "\",\"session\":\"5F3A9C1E\",\"kind\":";
    switch (i % 5) {
    case 0:
        return head + "\"diagnosis\",\"findings\":[\"orphan:812\",\"thrash\",\"holder:Firefox\"],\"reclaimableMB\":1450}\n";
    case 1:
        return head + "\"finding\",\"id\":\"orphan:" + QByteArray::number(800 + i % 40)
            + "\",\"severity\":1,\"title\":\"node has run 3 h with no terminal\",\"evidence\":\"node server.js · 310 MB\",\"gainMB\":310}\n";
    case 2:
        return head + "\"self\",\"mb\":88,\"cpu\":0.4}\n";
    case 3:
        return head + "\"remedy\",\"finding\":\"orphan:" + QByteArray::number(800 + i % 40) + "\",\"gainMB\":310,\"survivors\":[]}\n";
    default:
        return head + "\"fixAll\",\"findings\":[\"orphan:" + QByteArray::number(800 + i % 40)
            + "\"],\"survivors\":[],\"refused\":[]}\n";
    }
}

QByteArray syntheticDay(qint64 dayStart)
{
    QByteArray bytes;
    bytes.reserve(kTicks * 400);
    const int every = kTicks / kOthers;
    int others = 0;
    for (int i = 0; i < kTicks; ++i) {
        bytes += tick(dayStart + i * 5, i);
        if (i % every == 0 && others < kOthers)
            bytes += other(dayStart + i * 5 + 1, others++);
    }
    return bytes;
}

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Truncate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct Folders {
    QTemporaryDir root;
    QString log() const { return root.path() + QStringLiteral("/log"); }
    QString cache() const { return root.path() + QStringLiteral("/history"); }
    Folders() { QDir().mkpath(log()); }
};

// The whole day folded from an empty cache, its cache file written.
void BM_FullFold(benchmark::State& state)
{
    Folders folders;
    const QByteArray day = syntheticDay(kDayStart);
    write(folders.log() + QStringLiteral("/2024-06-03.jsonl"), day);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(folders.cache() + QStringLiteral("/2024-06-03.json"));
        state.ResumeTiming();
        const auto days = HistoryStore::load(folders.log(), folders.cache(), {});
        benchmark::DoNotOptimize(days);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * day.size());
}

// Twelve lines appended to a folded day, then a load: from the cache file, or from the memo.
void BM_IncrementalLoad(benchmark::State& state)
{
    const bool memo = state.range(0) != 0;
    Folders folders;
    const QString log = folders.log() + QStringLiteral("/2024-06-03.jsonl");
    write(log, syntheticDay(kDayStart));
    QList<DayAggregate> days = HistoryStore::load(folders.log(), folders.cache(), {});
    qint64 secs = kDayStart + 86400 - 60;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray lines;
        for (int n = 0; n < 12; ++n)
            lines += tick(secs, i++);
        write(log, lines, QIODevice::Append);
        const QHash<QString, DayAggregate> given = memo ? QHash<QString, DayAggregate>{{days.first().day, days.first()}}
                                                        : QHash<QString, DayAggregate>{};
        state.ResumeTiming();
        days = HistoryStore::load(folders.log(), folders.cache(), given);
        benchmark::DoNotOptimize(days);
    }
}

// Eight days whose logs have not grown since their cache files were written.
void BM_LoadEightCachedDays(benchmark::State& state)
{
    Folders folders;
    for (int d = 0; d < 8; ++d) {
        const qint64 start = kDayStart + d * 86400;
        const QString name = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
        write(folders.log() + QLatin1Char('/') + name + QStringLiteral(".jsonl"), syntheticDay(start));
    }
    HistoryStore::load(folders.log(), folders.cache(), {});
    for (auto _ : state) {
        const auto days = HistoryStore::load(folders.log(), folders.cache(), {});
        if (days.size() != 8)
            state.SkipWithError("not eight days");
        benchmark::DoNotOptimize(days);
    }
}

// The log's fourteen days folded from an empty cache folder, as the History page's first open does,
// with a jq pass that folds the same files' ticks into hours (count and mean swap per hour) as the
// rival: "xJq" is this load's wall time over jq's, jq timed once beforehand.
void BM_FirstOpenFourteenDays(benchmark::State& state)
{
    Folders folders;
    QStringList files;
    qint64 bytes = 0;
    for (int d = 0; d < 14; ++d) {
        const qint64 start = kDayStart + d * 86400;
        const QString name = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
        const QByteArray day = syntheticDay(start);
        files.append(folders.log() + QLatin1Char('/') + name + QStringLiteral(".jsonl"));
        write(files.last(), day);
        bytes += day.size();
    }
    double jqSeconds = 0;
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (!jq.isEmpty()) {
        QProcess run;
        run.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        run.start(jq, QStringList{QStringLiteral("-n"), QStringLiteral("-c"),
                                  QStringLiteral("reduce (inputs | select(.kind == \"tick\")) as $t ({}; "
                                                 ".[$t.t[0:13]] |= ((. // {n: 0, swap: 0}) | .n += 1 | .swap += $t.swapGB))"
                                                 " | map_values(.swap / .n)")}
                      + files);
        if (run.waitForFinished(-1) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
            jqSeconds = clock.nsecsElapsed() / 1e9;
    }
    double fastest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folders.cache()).removeRecursively();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const auto days = HistoryStore::load(folders.log(), folders.cache(), {});
        const double seconds = clock.nsecsElapsed() / 1e9;
        fastest = fastest > 0 ? std::min(fastest, seconds) : seconds;
        if (days.size() != 14)
            state.SkipWithError("not fourteen days");
        benchmark::DoNotOptimize(days);
    }
    state.counters["MB"] = double(bytes) / (1 << 20);
    state.counters["fastest_s"] = fastest;
    state.counters["jq_s"] = jqSeconds;
    if (jqSeconds > 0)
        state.counters["xJq"] = fastest / jqSeconds;
}

} // namespace

BENCHMARK(BM_FullFold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalLoad)->Arg(0)->Arg(1)->ArgName("memo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEightCachedDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenFourteenDays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
