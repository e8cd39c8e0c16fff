// Each page open in a shown window as samples arrive: the main thread's processor time per sample
// (the monitor taking the snapshot in, the page updating, the repaint), at 2,000 and 5,000 processes
// of which a tenth are new each sample under names never seen before, on a machine short of memory
// and disk with findings of every kind: a dozen of each kind that names a process or an app (as
// many browsers as there are browser names), and the machine-wide ones. The page's own cost is its
// figure minus the closed window's. The real desktop answers the icon lookups.
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Disk/DiskModel.h"
#include "App/Disk/DiskView.h"
#include "App/Navigation/Nav.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Processes/ProcessesView.h"
#include "App/Sessions/SessionsView.h"
#include "BenchSupport.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Thresholds.h"
#include "ScriptedAsker.h"

#include <QApplication>
#include <QEventLoop>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

enum Page { closed, processes, diagnosis, sessions, panel, disk };

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kRam = 16 * kGiB;

using BenchSupport::threadSeconds;

// Sample `n` of a machine with `count` processes: nine tenths the same programs throughout (a few
// agent sessions, servers, helpers), one tenth short jobs with names of their own.
QList<Proc> machine(int count, int n)
{
    static const char* programs[] = { "/usr/bin/python3 /home/ada/lab/job%1.py --port %2", "/usr/bin/node /home/ada/app/server%1.js --w=%2",
                                      "/opt/app/app --type=renderer --id=%1 %2", "/usr/lib/postgresql/15/bin/postgres -D /d%1 -p %2",
                                      "/usr/libexec/helper-%1 %2", "/bin/sleep %1%2", "/usr/bin/bash -c build%1 %2" };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Proc> procs;
    procs.reserve(count);
    const int stable = count - count / 10;
    for (int i = 0; i < stable; ++i) {
        const int32_t id = 10000 + i;
        const int32_t parent = i % 20 == 0 ? 1 : 10000 + i - i % 20;
        QString command;
        if (i < 40)   // two agent sessions with their tools
            command = i % 20 == 0 ? QStringLiteral("claude --resume s%1").arg(i) : QStringLiteral("/usr/bin/node /home/ada/proj%1/vite.js").arg(i);
        else
            command = QString::fromLatin1(programs[i % 7]).arg(i % 300).arg(i % 11);
        procs << BenchSupport::proc(id, parent, command, uint64_t((i * 7919) % 400 + 1), now.addSecs(-60 * (i % 3000 + 1)));
    }
    for (int j = stable; j < count; ++j) {
        const QString name = QStringLiteral("job-%1-%2").arg(n).arg(j);
        procs << BenchSupport::proc(2000000 + n * count + j, 1, QStringLiteral("/home/ada/bin/%1 --run").arg(name), name, 30,
                                    now.addSecs(-1));
    }
    return procs;
}

// The processes behind findings of every kind, in place of as many of the machine's own; their
// pids lie below the machine's.
constexpr int32_t kFound = 500000;

QList<Proc> withFindings(QList<Proc> procs)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto hoursAgo = [&](double h) { return now.addSecs(qint64(-h * 3600)); };
    QList<Proc> found;
    int32_t id = kFound;
    const int32_t shell = id++;
    found << BenchSupport::proc(shell, 1, QStringLiteral("/usr/bin/bash"), 4, hoursAgo(30));
    const int32_t runner = id++;
    found << BenchSupport::proc(runner, shell, QStringLiteral("/usr/bin/node /home/ada/app/node_modules/.bin/playwright test"), 120,
                                hoursAgo(3));
    for (int i = 0; i < 12; ++i) {
        // Left running with no terminal.
        found << BenchSupport::proc(id++, 1, QStringLiteral("/home/ada/tools/worker-%1 --serve --port %2").arg(i).arg(8000 + i), 200,
                                    hoursAgo(3 + i));
        // Database servers with no terminal.
        Proc db = BenchSupport::proc(id++, 1, QStringLiteral("/home/ada/pg%1/bin/postgres -D /home/ada/pg%1/data").arg(i), 150,
                                     hoursAgo(5));
        db.name = QStringLiteral("postgres");
        found << db;
        // Busy for hours (see hogTrend).
        Proc hog = BenchSupport::proc(id++, shell, QStringLiteral("/home/ada/bin/crunch-%1 --threads 8").arg(i), 300, hoursAgo(4));
        hog.cpuPercent = 95;
        found << hog;
        // Hidden automation browsers of a live test runner.
        found << BenchSupport::proc(id++, runner,
                                    QStringLiteral("/home/ada/.cache/ms-playwright/chromium-1105/chrome-linux/chrome "
                                                   "--user-data-dir=/tmp/playwright_chromiumdev_profile-%1 --remote-debugging-pipe")
                                        .arg(i),
                                    250, hoursAgo(2));
        // Virtual machines of a fifth of the memory and more.
        found << BenchSupport::proc(id++, shell, QStringLiteral("/home/ada/vms/qemu-vm%1 -m 4096").arg(i), 4 * 1024, hoursAgo(6));
        // Apps holding a quarter of the memory and more, under memory pressure: the eight largest
        // groups are looked at.
        found << BenchSupport::proc(id++, shell, QStringLiteral("/home/ada/apps/studio%1 --project p%1").arg(i), 6 * 1024,
                                    hoursAgo(8));
        // Helpers of an ended agent session.
        found << BenchSupport::proc(id++, 1, QStringLiteral("/home/ada/.npm/_npx/a1b2/node_modules/.bin/mcp-server-%1 --stdio").arg(i),
                                    90, hoursAgo(2));
    }
    // Browsers open half a day and more, holding over 4 GB.
    for (const char* browser : {"firefox", "chromium", "brave", "msedge", "google-chrome", "firefox-esr", "chromium-browser", "chrome"}) {
        const QString name = QString::fromLatin1(browser);
        const int32_t root = id++;
        found << BenchSupport::proc(root, shell, QStringLiteral("/home/ada/browsers/%1/%1").arg(name), 3 * 1024, hoursAgo(14));
        for (int tab = 0; tab < 3; ++tab)
            found << BenchSupport::proc(id++, root, QStringLiteral("/home/ada/browsers/%1/%1 --type=renderer --tab=%2").arg(name).arg(tab),
                                        700, hoursAgo(13));
    }
    // Four live agent sessions with their tools.
    for (int a = 0; a < 4; ++a) {
        const int32_t agent = id++;
        found << BenchSupport::proc(agent, shell, QStringLiteral("claude --resume busy%1").arg(a), 400, hoursAgo(2));
        for (int t = 0; t < 3; ++t)
            found << BenchSupport::proc(id++, agent, QStringLiteral("/usr/bin/node /home/ada/proj%1/vite.js --tool %2").arg(a).arg(t), 150,
                                        hoursAgo(2));
    }
    // The indexer at work.
    Proc indexer = BenchSupport::proc(id++, shell, QStringLiteral("/usr/libexec/tracker-miner-fs-3"), 80, hoursAgo(1));
    indexer.cpuPercent = 40;
    found << indexer;
    procs.remove(0, std::min(procs.size(), found.size()));
    return found + procs;
}

// The busy ones have been busy for two hours.
Trend hogTrend(Trend trend, const QList<Proc>& procs)
{
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    for (const Proc& p : procs)
        if (p.id >= kFound && p.id < 2000000 && p.cpuPercent >= 50 && !trend.busySince.contains(p.id))
            trend.busySince.insert(p.id, since);
    return trend;
}

// A machine swapping out, short of memory and of disk.
SystemStats pressed()
{
    SystemStats stats;
    stats.swapUsedBytes = 9 * kGiB;
    stats.swapOutBytesPerSec = 40.0 * (1 << 20);
    stats.memoryFreePercent = 6;
    stats.diskFreeBytes = 9 * kGiB;
    stats.cpuCount = 8;
    stats.loadAverage = 6;
    return stats;
}

void perSample(benchmark::State& state, Page page)
{
    const int count = int(state.range(0));
    int n = 0;
    Monitor::Services services;
    // The main thread sleeps on this while the sampling thread builds the snapshot, so that polling
    // for its arrival adds nothing to the main thread's time.
    QSemaphore built;
    services.sample = [count, &n, &built](const Monitor::SampleInput& in) {
        const auto release = qScopeGuard([&built] { built.release(); });
        const QList<Proc> procs = withFindings(machine(count, n++));
        return Monitor::build(procs, pressed(), {}, in.thresholds, kRam, in.keep, hogTrend(in.trend, procs),
                              QDateTime::currentDateTimeUtc());
    };
    services.log = [](const QString&, const QJsonObject&) {};
    Monitor monitor(services);
    Nav nav;
    ScriptedAsker asker;
    std::unique_ptr<DiskModel> diskModel;
    std::unique_ptr<QWidget> shown;
    switch (page) {
    case processes:
        shown = std::make_unique<ProcessesView>(&monitor, &nav, &asker);
        break;
    case diagnosis:
        shown = std::make_unique<DiagnosisView>(&monitor, &nav, &asker);
        break;
    case sessions:
        shown = std::make_unique<SessionsView>(&monitor, &nav, &asker);
        break;
    case panel: {
        MenuBarPanel::Services ps;
        ps.monitor = &monitor;
        ps.asker = &asker;
        shown = std::make_unique<MenuBarPanel>(ps);
        break;
    }
    case disk:
        diskModel = std::make_unique<DiskModel>();
        shown = std::make_unique<DiskView>(diskModel.get(), &monitor, &nav, DiskView::SectionsFor{});
        break;
    case closed:
        break;
    }
    if (shown) {
        shown->resize(1100, 800);
        shown->show();
    }
    // The main thread waits in an event loop, asleep between events as the program's own loop is:
    // a loop polled without waiting would count its spinning as the page's time.
    QEventLoop waiting;
    bool arrived = false;
    bool drawn = true;
    auto settled = [&] {
        if (arrived && drawn)
            waiting.quit();
    };
    QObject::connect(&monitor, &Monitor::snapshotChanged, [&] {
        arrived = true;
        settled();
    });
    // The processes page builds a snapshot's rows aside and draws them when they come back.
    if (auto* processesPage = qobject_cast<ProcessesView*>(shown.get()))
        QObject::connect(processesPage, &ProcessesView::rowsShown, [&] {
            drawn = true;
            settled();
        });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
    // One sample to fill the page, then the measured ones.
    auto one = [&] {
        arrived = false;
        drawn = page != processes;
        monitor.refresh();
        built.acquire();
        limit.start(20000);
        waiting.exec();
        limit.stop();
        // The repaint the new snapshot asked for.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return arrived && drawn;
    };
    for (int i = 0; i < 3; ++i)
        one();
    for (auto _ : state) {
        const double before = threadSeconds();
        if (!one()) {
            state.SkipWithError("no sample arrived");
            break;
        }
        state.SetIterationTime(threadSeconds() - before);
    }
    state.counters["processes"] = count;
    state.counters["findings"] = double(monitor.snapshot().findings.size());
}

void BM_Closed(benchmark::State& state) { perSample(state, closed); }
void BM_Processes(benchmark::State& state) { perSample(state, processes); }
void BM_Diagnosis(benchmark::State& state) { perSample(state, diagnosis); }
void BM_Sessions(benchmark::State& state) { perSample(state, sessions); }
void BM_Panel(benchmark::State& state) { perSample(state, panel); }
void BM_Disk(benchmark::State& state) { perSample(state, disk); }

} // namespace

#define PAGE(fn) \
    BENCHMARK(fn)->Arg(2000)->Arg(5000)->UseManualTime()->Iterations(12)->Repetitions(3)->Unit(benchmark::kMillisecond) \
        ->ComputeStatistics("min", BenchSupport::fastest)->ReportAggregatesOnly(true)
PAGE(BM_Closed);
PAGE(BM_Processes);
PAGE(BM_Diagnosis);
PAGE(BM_Sessions);
PAGE(BM_Panel);
PAGE(BM_Disk);

MIREV_WIDGET_BENCH_MAIN()
