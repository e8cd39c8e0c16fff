// Each page open in a shown window as samples arrive: the main thread's processor time per sample
// (the monitor taking the snapshot in, the page updating, the repaint), at 2,000 and 5,000 processes
// of which a tenth are new each sample under names never seen before. The page's own cost is its
// figure minus the closed window's. The real desktop answers the icon lookups.
#include "App/Diagnosis/DiagnosisView.h"
#include "ScriptedAsker.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Processes/ProcessesView.h"
#include "App/Sessions/SessionsView.h"
#include "App/Navigation/Nav.h"
#include "BenchSupport.h"
#include "Core/Monitor.h"
#include "Core/Thresholds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

enum Page { closed, processes, diagnosis, sessions, panel };

double threadSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
        return Monitor::build(machine(count, n++), SystemStats {}, {}, in.thresholds, in.ramBytes, in.keep, in.trend,
                              QDateTime::currentDateTimeUtc());
    };
    services.log = [](const QString&, const QJsonObject&) {};
    Monitor monitor(services);
    Nav nav;
    ScriptedAsker asker;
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
    case closed:
        break;
    }
    if (shown) {
        shown->resize(1100, 800);
        shown->show();
    }
    bool arrived = false;
    QObject::connect(&monitor, &Monitor::snapshotChanged, [&] { arrived = true; });
    // One sample to fill the page, then the measured ones.
    auto one = [&] {
        arrived = false;
        monitor.refresh();
        built.acquire();
        QElapsedTimer waited;
        waited.start();
        while (!arrived && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The repaint the new snapshot asked for.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return arrived;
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
}

void BM_Closed(benchmark::State& state) { perSample(state, closed); }
void BM_Processes(benchmark::State& state) { perSample(state, processes); }
void BM_Diagnosis(benchmark::State& state) { perSample(state, diagnosis); }
void BM_Sessions(benchmark::State& state) { perSample(state, sessions); }
void BM_Panel(benchmark::State& state) { perSample(state, panel); }

} // namespace

#define PAGE(fn) \
    BENCHMARK(fn)->Arg(2000)->Arg(5000)->UseManualTime()->Iterations(12)->Repetitions(3)->Unit(benchmark::kMillisecond) \
        ->ComputeStatistics("min", BenchSupport::fastest)->ReportAggregatesOnly(true)
PAGE(BM_Closed);
PAGE(BM_Processes);
PAGE(BM_Diagnosis);
PAGE(BM_Sessions);
PAGE(BM_Panel);

MIREV_WIDGET_BENCH_MAIN()
