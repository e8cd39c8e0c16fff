// The menu-bar panel with 2,000 processes and 30 findings: from the click to the painted panel, and
// its redraw for each new snapshot.
#include "App/Panel/MenuBarPanel.h"
#include "BenchSupport.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

namespace {

// Times a panel that is never shown on screen, over one synthetic snapshot built before the timed
// loops. A monitor whose sampler hands back that fixed snapshot publishes it once, and the panel
// reads from this monitor. One benchmark builds, sizes, renders and destroys a panel in each pass.
// The other keeps one panel and repeats the monitor's change signal, with no painting.
constexpr uint64_t MiB = uint64_t(1) << 20;

Proc proc(int32_t id, int32_t ppid, const QString& command, const QString& name, uint64_t mib)
{
    // A higher id means an earlier start: id 1000 started 8200 s ago, id 2999 started 10199 s ago.
    return BenchSupport::proc(id, ppid, command, name, mib, QDateTime::currentDateTimeUtc().addSecs(-7200 - id));
}

// 200 groups of ten processes; 30 orphan findings, each ending one tree.
Snapshot machine()
{
    QList<Proc> procs;
    QList<int32_t> roots;
    int32_t pid = 1000;
    for (int g = 0; g < 200; ++g) {
        const QString command = QStringLiteral("node /home/a/dev/proj%1/server.js").arg(g);
        const int32_t root = pid++;
        roots << root;
        // Root footprints fall by 8 MiB per group, from 1640 MiB at g = 0 to 48 MiB at g = 199, so
        // no two trees weigh the same.
        procs << proc(root, 1, command, QStringLiteral("node"), 40 + uint64_t(200 - g) * 8);
        for (int k = 1; k < 10; ++k)
            procs << proc(pid++, root, command + QStringLiteral(" --worker=%1").arg(k), QStringLiteral("node"), 20);
    }
    QList<Finding> findings;
    for (int i = 0; i < 30; ++i) {
        Finding f;
        // Every sixth root gets a finding; the last, i = 29, takes roots[174], pid 2740, so the
        // index stays within the 200 roots.
        f.id = QStringLiteral("orphan:%1").arg(roots[i * 6]);
        f.severity = Finding::Severity::warn;
        f.remedy = Remedy::killTrees({ roots[i * 6] });
        f.gainBytes = 300 * MiB;
        f.title = QStringLiteral("node has run %1 h with no parent").arg(i + 2);
        f.evidence = QStringLiteral("node · idle %1 h · 10 procs · 300 MB").arg(i + 2);
        findings << f;
    }
    Snapshot s;
    s.processes = procs;
    s.groups = Classifier::groups(procs);
    s.findings = findings;
    s.takenAt = QDateTime::currentDateTimeUtc();
    s.sampled = true;
    return s;
}

// A monitor that has published the machine's snapshot.
std::unique_ptr<Monitor> published(const Snapshot& snap)
{
    Monitor::Services services;
    services.sample = [snap](const Monitor::SampleInput&) { return snap; };
    services.log = [](const QString&, const QJsonObject&) {};
    auto monitor = std::make_unique<Monitor>(services);
    QEventLoop loop;
    // Connected before refresh() so that the signal cannot be missed. After 10 s the loop quits
    // anyway, and the monitor is returned without the snapshot.
    QObject::connect(monitor.get(), &Monitor::snapshotChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    monitor->refresh();
    loop.exec();
    return monitor;
}

void paint(QWidget& w)
{
    // Twice the pixels at a device pixel ratio of 2: the widget still draws in its own
    // coordinates, at high-density cost.
    QImage image(w.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    w.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

// The click: a new panel over the current snapshot, laid out and painted once.
void panelOpen(benchmark::State& state)
{
    const auto monitor = published(machine());
    for (auto _ : state) {
        MenuBarPanel::Services services;
        // The monitor is declared outside the loop and outlives every panel that holds its
        // pointer.
        services.monitor = monitor.get();
        MenuBarPanel panel(services);
        panel.resize(panel.sizeHint());
        paint(panel);
    }
}
BENCHMARK(panelOpen)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", BenchSupport::fastest);

// A new snapshot: the panel's sections built again and laid out.
void panelRedraw(benchmark::State& state)
{
    const auto monitor = published(machine());
    MenuBarPanel::Services services;
    services.monitor = monitor.get();
    MenuBarPanel panel(services);
    panel.resize(panel.sizeHint());
    for (auto _ : state) {
        // Emitted by hand, so neither sampling nor a wait for the event loop enters the time.
        emit monitor->snapshotChanged();
        panel.resize(panel.sizeHint());
    }
}
BENCHMARK(panelRedraw)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

MIREV_WIDGET_BENCH_MAIN()
