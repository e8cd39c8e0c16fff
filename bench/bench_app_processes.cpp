// The processes page per snapshot: its rows and the table's update with 5,000 processes, selection kept.
#include "App/Processes/ProcRow.h"
#include "App/Processes/ProcessTableView.h"
#include "BenchSupport.h"
#include "Core/Process/Classifier.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

const QDateTime taken { QDate(2026, 12, 14), QTime(12, 0), Qt::UTC };

// 5,000 processes in 250 trees of 20, a tenth of them left running and a few busy; their groups.
// With `padding`, each command line runs on by that many bytes of arguments (a wave's are 4 KB).
Snapshot snapshot(int salt, int padding = 0)
{
    static const char* programs[] = { "/usr/bin/python3 /home/ada/lab/job%1.py --port %2", "/usr/bin/node /home/ada/app/server%1.js --w=%2",
                                      "/opt/app/app --type=renderer --id=%1 %2", "/usr/lib/postgresql/15/bin/postgres -D /d%1 -p %2",
                                      "/usr/libexec/helper-%1 %2", "/bin/sleep %1%2" };
    Snapshot s;
    s.sampled = true;
    s.takenAt = taken;
    for (int i = 0; i < 5000; ++i) {
        Proc p;
        p.id = 1000 + i;
        p.ppid = i % 20 == 0 ? 1 : 1000 + i - i % 20;
        p.uid = i % 97 == 0 ? 65534 : uint32_t(::getuid());
        p.command = QString::fromLatin1(programs[i % 6]).arg(i).arg(i % 11)
            + (padding > 0 ? QStringLiteral(" --data=") + QString(padding, QLatin1Char('a' + i % 26)) : QString());
        p.name = Classifier::lastPathComponent(p.command.text().section(QLatin1Char(' '), 0, 0));
        p.started = taken.addSecs(-60 * (i % 3000 + 1));
        p.footprintBytes = uint64_t((i * 7919 + salt * 104729) % 4000 + 1) << 20;
        p.cpuPercent = i % 50 == 0 ? 30 : 0.5;
        s.processes.append(p);
        if (i % 10 == 0)
            s.orphans.append(p);
        else if (i % 50 == 7)
            s.hogs.append(p);
    }
    s.groups = Classifier::groups(s.processes);
    return s;
}

void update(benchmark::State& state, ProcRows::Scope scope, ProcRows::Order order, int padding = 0,
            const QString& query = {})
{
    const Snapshot a = snapshot(1, padding), b = snapshot(2, padding);
    const QSet<QString> running{ QStringLiteral("app"), QStringLiteral("node") };
    ProcessTableView table;
    table.resize(800, 600);
    const QString selected = scope == ProcRows::Scope::apps ? QStringLiteral("app:") + a.groups.at(a.groups.size() / 2).id
                                                           : QStringLiteral("pid:3000");
    int n = 0;
    for (auto _ : state) {
        const Snapshot& snap = (n++ % 2) ? b : a;
        table.show(ProcRows::sorted(ProcRows::rows(snap, scope, query, taken, running), order), selected);
    }
    if (table.selectionModel()->selectedRows().size() != 1)
        state.SkipWithError("the selection was not kept");
    state.counters["rows"] = double(table.rowsModel()->rowCount());
}

// The parts of one update: building the rows, sorting them, and the table taking them.
void BM_Parts(benchmark::State& state)
{
    const Snapshot a = snapshot(1);
    const QList<ProcRow> built = ProcRows::rows(a, ProcRows::Scope::all, {}, taken, {});
    const QList<ProcRow> ordered = ProcRows::sorted(built, {});
    ProcessTableView table;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(ProcRows::rows(a, ProcRows::Scope::all, {}, taken, {}));
            break;
        case 1:
            benchmark::DoNotOptimize(ProcRows::sorted(built, {}));
            break;
        default:
            table.show(ordered, QStringLiteral("pid:3000"));
        }
    }
}

void BM_EverythingByMemory(benchmark::State& state)
{
    update(state, ProcRows::Scope::all, {});
}

void BM_EverythingByName(benchmark::State& state)
{
    update(state, ProcRows::Scope::all, { ProcRows::Column::name, true });
}

// The same with command lines of 4 KB each, as a wave of processes brings.
void BM_EverythingByNameLong(benchmark::State& state)
{
    update(state, ProcRows::Scope::all, { ProcRows::Column::name, true }, 4096);
}

// A search of those, which the process kept selected passes.
void BM_EverythingSearchLong(benchmark::State& state)
{
    update(state, ProcRows::Scope::all, {}, 4096, QStringLiteral("RENDERER"));
}

void BM_Apps(benchmark::State& state)
{
    update(state, ProcRows::Scope::apps, {});
}

void BM_LeftRunning(benchmark::State& state)
{
    update(state, ProcRows::Scope::leftovers, {});
}

} // namespace

BENCHMARK(BM_Parts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverythingByMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverythingByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverythingByNameLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverythingSearchLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeftRunning)->Unit(benchmark::kMillisecond);

MIREV_WIDGET_BENCH_MAIN()
