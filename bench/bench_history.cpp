// Folding a day of a busy machine's event log into history (a tick and a diagnosis line every 5 s
// sample, and the other kinds among them): the whole day at once, a load after a few new lines, a
// load of eight days that are all cached, the log's fourteen days folded from an empty cache folder
// against a jq pass that folds the same ticks into hours, and the History page opened on those
// fourteen days up to its first drawn frame, in this process and in the running program:
//
//   scripts/setup-debian --bench   (jq, once)
//   build/bench/bench_history
//   build/bench/bench_history --benchmark_filter=Outside   (the program on an X server of its own)
#include "App/History/HistoryCharts.h"
#include "App/History/HistoryView.h"
#include "BenchSupport.h"
#include "Core/History/History.h"
#include "Core/History/HistoryModel.h"
#include "Platform/Desktop/Xcb.h"
#include "PrivateBus.h"
#include "XServer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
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

// The log's fourteen days from the one starting at firstDay, written into logDir; their paths and
// their size.
QStringList writeFourteenDays(const QString& logDir, qint64& bytes, qint64 firstDay = kDayStart)
{
    QStringList files;
    bytes = 0;
    for (int d = 0; d < 14; ++d) {
        const qint64 start = firstDay + d * 86400;
        const QString name = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
        const QByteArray day = syntheticDay(start);
        files.append(logDir + QLatin1Char('/') + name + QStringLiteral(".jsonl"));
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
    const QStringList files = writeFourteenDays(folders.log(), bytes);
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

using BenchSupport::threadSeconds;

// The History page opened on the log's fourteen days for the first time (no cache file, a model
// that has loaded nothing), timed from its showing to the end of its first frame with the swap
// chart drawn; "main_ms" is the window's thread's processor time meanwhile. With the log files'
// pages dropped from the page cache first (cold), or left there (warm).
void BM_FirstOpenPage(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    Folders folders;
    qint64 bytes = 0;
    const QStringList files = writeFourteenDays(folders.log(), bytes);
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

// An X client beside the program, as a user's desktop is: finds the program's window by its
// title, types into it and reads what it shows.
class XClient {
public:
    explicit XClient(const QByteArray& display)
        : x_(Xcb::connect(display.constData()))
    {
        if (!x_)
            return;
        name_ = Xcb::atom(c(), "_NET_WM_NAME");
        utf8_ = Xcb::atom(c(), "UTF8_STRING");
    }

    bool ok() const { return x_ && !xcb_connection_has_error(x_->connection.get()); }

    // The shown top-level window whose title ends with `suffix`; none when there is none.
    xcb_window_t window(const QByteArray& suffix)
    {
        const auto tree = Xcb::owned(xcb_query_tree_reply(c(), xcb_query_tree(c(), x_->root), nullptr));
        if (!tree)
            return XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes
                = Xcb::owned(xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && title(children[i]).endsWith(suffix))
                return children[i];
        }
        return XCB_NONE;
    }

    QSize size(xcb_window_t window)
    {
        const auto geometry = Xcb::owned(xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr));
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

    // What the window shows in a rectangle: 32-bit pixels, row after row.
    QByteArray pixels(xcb_window_t window, const QRect& r)
    {
        const auto image = Xcb::owned(xcb_get_image_reply(
            c(),
            xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                          uint16_t(r.height()), ~0u),
            nullptr));
        if (!image)
            return {};
        return QByteArray(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                          xcb_get_image_data_length(image.get()));
    }

    // Ctrl and a key pressed and let go over the window, as the keyboard sends them.
    bool ctrlKey(xcb_window_t window, xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto mapping = Xcb::owned(xcb_get_keyboard_mapping_reply(
            c(), xcb_get_keyboard_mapping(c(), setup->min_keycode, uint8_t(count)), nullptr));
        if (!mapping)
            return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        xcb_keycode_t code = 0;
        for (int i = 0; i < count * mapping->keysyms_per_keycode && code == 0; ++i)
            if (syms[i] == keysym)
                code = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
        if (code == 0)
            return false;
        xcb_set_input_focus(c(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event {};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = x_->root;
            event.event = window;
            event.child = XCB_NONE;
            event.event_x = event.event_y = 10;
            event.state = XCB_MOD_MASK_CONTROL;
            event.same_screen = 1;
            xcb_send_event(c(), 0, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(c());
        return true;
    }

private:
    xcb_connection_t* c() const { return x_->connection.get(); }
    QByteArray title(xcb_window_t window)
    {
        const auto reply
            = Xcb::owned(xcb_get_property_reply(c(), xcb_get_property(c(), 0, window, name_, utf8_, 0, 256), nullptr));
        return reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                  xcb_get_property_value_length(reply.get()))
                     : QByteArray();
    }

    std::optional<Xcb::Display> x_;
    xcb_atom_t name_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
};

// Processor time of a process, all its threads' (those that ended too), and of its main thread,
// in seconds.
struct Times {
    double process = 0;
    double main = 0;
};
Times timesOf(qint64 pid)
{
    const auto seconds = [](const QString& path) {
        QFile stat(path);
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    };
    return {seconds(QStringLiteral("/proc/%1/stat").arg(pid)), seconds(QStringLiteral("/proc/%1/task/%1/stat").arg(pid))};
}

// The History page opened for the first time in the running program, from outside: the program
// runs on an X server of its own, as a user starts it, over fourteen busy days of log ending today
// and an empty history cache; its window opens on Diagnosis; once it has settled, Ctrl+5 is typed
// into it and the window's page area is read every few milliseconds until it has held still for
// 2 s. The time is from the key to the first reading that shows the page as it stays. "main_ms"
// is the window's thread's processor time meanwhile, "load_ms" the other threads'. Cold: the log
// files' pages dropped from the page cache before the key.
void BM_FirstOpenFromOutside(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    XServer server(QStringLiteral("1440x900x24"));
    PrivateBus bus;
    if (server.display().isEmpty() || !bus.isValid()) {
        state.SkipWithError("no Xvfb or no dbus-daemon");
        return;
    }
    QTemporaryDir root;
    const QByteArray frames = qgetenv("MIREV_BENCH_FRAMES"); // a folder for the readings' pictures
    double fastest = 0;
    double mainMs = 0;
    double loadMs = 0;
    qint64 bytes = 0;
    int round = 0;
    for (auto _ : state) {
        const QString home = root.filePath(QStringLiteral("home-%1").arg(++round));
        QProcessEnvironment env = BenchSupport::programEnvironment(bus.address(), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        env.insert(QStringLiteral("RUVELDEN_OPEN"), QStringLiteral("diagnosis"));
        const QString logDir = BenchSupport::logDir(home);
        QDir().mkpath(logDir);
        const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;
        const QStringList files = writeFourteenDays(logDir, bytes, today - 13 * 86400);

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        app.start(QString::fromUtf8(MIREV_BINARY), {});
        const auto quit = qScopeGuard([&app] { BenchSupport::quit(app); });
        XClient x(server.display());
        xcb_window_t window = XCB_NONE;
        QElapsedTimer opening;
        opening.start();
        while (x.ok() && window == XCB_NONE && opening.elapsed() < 30000) {
            QThread::msleep(50);
            window = x.window(QByteArrayLiteral(" \xE2\x80\x94 Mirev"));
        }
        if (window == XCB_NONE) {
            state.SkipWithError("the program's window did not open");
            break;
        }
        // Settled: the first samples taken, the Diagnosis page drawn.
        QThread::msleep(3000);
        if (cold)
            dropFromPageCache(files);
        const QSize size = x.size(window);
        // The page area: right of the sidebar, the page's header and its first chart.
        const QRect area(size.width() / 4, 0, size.width() - size.width() / 4, size.height() * 2 / 3);

        struct Reading {
            qint64 ns;
            size_t hash;
            QByteArray pixels;
        };
        QList<Reading> changes;
        const Times before = timesOf(app.processId());
        QElapsedTimer clock;
        clock.start();
        if (!x.ctrlKey(window, '5')) {
            state.SkipWithError("no key for 5");
            break;
        }
        while (clock.elapsed() < 15000) {
            QByteArray pixels = x.pixels(window, area);
            const qint64 ns = clock.nsecsElapsed();
            const size_t hash = qHash(pixels);
            if (changes.isEmpty() || changes.last().hash != hash)
                changes.append({ns, hash, frames.isEmpty() ? QByteArray() : std::move(pixels)});
            else if (ns - changes.last().ns > 2'000'000'000)
                break;
            QThread::usleep(2000);
        }
        const Times after = timesOf(app.processId());
        const double seconds = changes.last().ns / 1e9;
        const double main = after.main - before.main;
        const double load = after.process - before.process - main;
        if (!frames.isEmpty()) {
            for (qsizetype i = 0; i < changes.size(); ++i) {
                const QImage image(reinterpret_cast<const uchar*>(changes[i].pixels.constData()), area.width(),
                                   area.height(), QImage::Format_RGB32);
                image.save(QStringLiteral("%1/%2-%3-%4ms.png")
                               .arg(QString::fromLocal8Bit(frames))
                               .arg(cold ? "cold" : "warm")
                               .arg(round)
                               .arg(changes[i].ns / 1'000'000));
            }
        }
        std::fprintf(stderr, "round %d: %lld readings changed, page at %.3f s; main %.0f ms, others %.0f ms\n", round,
                     qlonglong(changes.size()), seconds, main * 1e3, load * 1e3);
        state.SetIterationTime(seconds);
        if (fastest == 0 || seconds < fastest) {
            fastest = seconds;
            mainMs = main * 1e3;
            loadMs = load * 1e3;
        }
    }
    state.counters["MB"] = double(bytes) / (1 << 20);
    state.counters["fastest_s"] = fastest;
    state.counters["main_ms"] = mainMs;
    state.counters["load_ms"] = loadMs;
}

} // namespace

BENCHMARK(BM_FullFold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalLoad)->Arg(0)->Arg(1)->ArgName("memo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEightCachedDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenFourteenDays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstOpenPage)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstOpenFromOutside)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

MIREV_WIDGET_BENCH_MAIN()
