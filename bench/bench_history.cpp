// Folding a day of a busy machine's event log into history (a tick and a diagnosis line every 5 s
// sample, and the other kinds among them): the whole day at once, a load after a few new lines, a
// load of eight days that are all cached, the log's fourteen days folded from an empty cache folder
// against a jq pass that folds the same ticks into hours, and the History page opened on those
// fourteen days up to its first drawn frame:
//
//   scripts/setup-debian --bench   (jq, once)
//   build/bench/bench_history
#include "BenchSupport.h"
#include "App/History/HistoryCharts.h"
#include "App/History/HistoryView.h"
#include "Core/History.h"
#include "Core/HistoryModel.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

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

// The "diagnosis" line of a sample with findings, as a busy machine writes one every sample: a
// handful of findings whose subjects change over the hours.
QByteArray diagnosis(qint64 secs, int i)
{
    const int hour = i / 720;
    QByteArray ids = "\"holder:Firefox\",\"orphan:" + QByteArray::number(800 + hour / 3) + "\",\"db:77\"";
    if (i % 720 < 400)
        ids += ",\"thrash\",\"hog:" + QByteArray::number(4100 + hour) + '"';
    if (hour % 5 < 2)
        ids += ",\"automation:" + QByteArray::number(9000 + hour / 5) + "\",\"sessions\",\"leftovers\"";
    return "{\"t\":\"" + stamp(secs) + "\",\"kind\":\"diagnosis\",\"session\":\"5F3A9C1E\",\"findings\":[" + ids
        + "],\"reclaimableMB\":" + QByteArray::number(1200 + i % 700) + "}\n";
}

QByteArray syntheticDay(qint64 dayStart)
{
    QByteArray bytes;
    bytes.reserve(kTicks * 560);
    const int every = kTicks / kOthers;
    int others = 0;
    for (int i = 0; i < kTicks; ++i) {
        bytes += tick(dayStart + i * 5, i);
        bytes += diagnosis(dayStart + i * 5, i);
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

// The log's fourteen days, written into the folders' log folder; their paths and their size.
QStringList writeFourteenDays(const Folders& folders, qint64& bytes)
{
    QStringList files;
    bytes = 0;
    for (int d = 0; d < 14; ++d) {
        const qint64 start = kDayStart + d * 86400;
        const QString name = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
        const QByteArray day = syntheticDay(start);
        files.append(folders.log() + QLatin1Char('/') + name + QStringLiteral(".jsonl"));
        write(files.last(), day);
        bytes += day.size();
    }
    return files;
}

// Drops the files' pages from the page cache, as after a restart: they are read from the disk again.
void dropFromPageCache(const QStringList& files)
{
    for (const QString& path : files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The log's fourteen days folded from an empty cache folder, as the History page's first open does,
// with a jq pass that folds the same files' ticks into hours (count and mean swap per hour) as the
// rival: "xJq" is this load's wall time over jq's, jq timed once beforehand.
void BM_FirstOpenFourteenDays(benchmark::State& state)
{
    Folders folders;
    qint64 bytes = 0;
    const QStringList files = writeFourteenDays(folders, bytes);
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

double threadSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The History page opened on the log's fourteen days for the first time (no cache file, a model
// that has loaded nothing), timed from its showing to the end of its first frame with the swap
// chart drawn; "main_ms" is the window's thread's processor time meanwhile. With the log files'
// pages dropped from the page cache first (cold), or left there (warm).
void BM_FirstOpenPage(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    Folders folders;
    qint64 bytes = 0;
    const QStringList files = writeFourteenDays(folders, bytes);
    double fastest = 0;
    double mainMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folders.cache()).removeRecursively();
        if (cold)
            dropFromPageCache(files);
        HistoryModel model(folders.log(), folders.cache());
        HistoryView view(&model);
        view.resize(1100, 800);
        // The end of the first paint of a swap chart: the page is drawn.
        QEventLoop loop;
        struct Painted : QObject {
            HistoryView* view = nullptr;
            QEventLoop* loop = nullptr;
            bool done = false;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && !done && view->swapChart() && watched == view->swapChart()) {
                    done = true;
                    // Once this paint and the rest of the frame are done.
                    QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
                }
                return QObject::eventFilter(watched, event);
            }
        } painted;
        painted.view = &view;
        painted.loop = &loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double before = threadSeconds();
        qApp->installEventFilter(&painted);
        view.show();
        // Asleep until the page has drawn: the window's thread does only what the page asks.
        loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double main = threadSeconds() - before;
        qApp->removeEventFilter(&painted);
        state.PauseTiming();
        if (!painted.done)
            state.SkipWithError("the page was never drawn");
        if (fastest == 0 || seconds < fastest) {
            fastest = seconds;
            mainMs = main * 1e3;
        }
        view.hide();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(bytes) / (1 << 20);
    state.counters["fastest_s"] = fastest;
    state.counters["main_ms"] = mainMs;
}

} // namespace

BENCHMARK(BM_FullFold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalLoad)->Arg(0)->Arg(1)->ArgName("memo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEightCachedDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenFourteenDays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstOpenPage)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

MIREV_WIDGET_BENCH_MAIN()
