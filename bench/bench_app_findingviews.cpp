// Painting the memory bar of eight segments and a list of thirty finding rows, as the panel and the
// diagnosis page redraw them for each sample.
#include "App/Design/MemoryBar.h"
#include "App/Diagnosis/FindingRow.h"
#include "BenchSupport.h"
#include "Core/Process/Classifier.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;
const QDateTime now = QDateTime::fromSecsSinceEpoch(1736942400, Qt::UTC);

Proc proc(int32_t id, int32_t ppid, const QString& command, uint64_t mib)
{
    return BenchSupport::proc(id, ppid, command, mib, now.addSecs(-7200 - id));
}

// Eight segments: six apps (some with free or quit bytes), the leftovers and the rest.
MemoryPicture eightSegments()
{
    MemoryPicture p;
    p.ram = 16 * GiB;
    const QStringList apps {"firefox", "code", "slack", "docker", "spotify", "thunderbird"};
    for (int i = 0; i < apps.size(); ++i) {
        MemoryPicture::Segment s;
        s.id = apps[i];
        s.label = apps[i];
        s.icon = IconRef::symbol(QStringLiteral("terminal"));
        s.bytes = uint64_t(2400 - i * 300) * MiB;
        s.freeBytes = i % 3 == 1 ? 300 * MiB : 0;
        s.quitBytes = i % 3 == 0 ? 800 * MiB : 0;
        p.segments.append(s);
    }
    MemoryPicture::Segment leftovers;
    leftovers.id = QStringLiteral("leftovers");
    leftovers.label = QStringLiteral("3 leftovers");
    leftovers.icon = IconRef::symbol(QStringLiteral("chevron.left.forwardslash.chevron.right"));
    leftovers.bytes = leftovers.freeBytes = 900 * MiB;
    p.segments.append(leftovers);
    MemoryPicture::Segment rest;
    rest.id = QStringLiteral("rest");
    rest.label = QStringLiteral("Everything else");
    rest.bytes = 2 * GiB;
    p.segments.append(rest);
    return p;
}

// Thirty findings of every kind over thirty process trees.
Snapshot thirtyFindings()
{
    Snapshot s;
    int32_t pid = 1000;
    for (int t = 0; t < 30; ++t) {
        const int32_t root = pid++;
        s.processes << proc(root, 1, QStringLiteral("node /home/a/proj%1/server.js").arg(t), 200);
        for (int k = 0; k < 4; ++k)
            s.processes << proc(pid++, root, QStringLiteral("/usr/bin/esbuild --service %1").arg(k), 30);
        Finding f;
        f.title = QStringLiteral("node has run %1 h").arg(t + 2);
        f.evidence = QStringLiteral("5 procs · 320 MB · idle %1 h").arg(t + 2);
        switch (t % 5) {
        case 0: f.id = QStringLiteral("orphan:%1").arg(root); f.remedy = Remedy::killTrees({root}); f.gainBytes = 320 * MiB; break;
        case 1: f.id = QStringLiteral("hog:%1").arg(root); f.remedy = Remedy::killTrees({root}); f.gainBytes = 320 * MiB;
            f.caution = QStringLiteral("node is actively working (80% CPU)"); break;
        case 2: f.id = QStringLiteral("holder:node"); f.remedy = Remedy::quitApp(QStringLiteral("node")); f.gainBytes = 2 * GiB; break;
        case 3: f.id = QStringLiteral("db:%1").arg(root); f.remedy = Remedy::advice(QStringLiteral("Run: pg_ctl stop")); break;
        case 4: f.id = QStringLiteral("thrash"); f.remedy = Remedy::advice(QStringLiteral("Quit something.")); break;
        }
        s.findings << f;
    }
    s.groups = Classifier::groups(s.processes);
    s.takenAt = now;
    s.sampled = true;
    return s;
}

// Both at the usual desktop ratio of 1 and at 2 (a high-density screen), into an image kept between
// paints, as a backing store is.
void memoryBarPaint(benchmark::State& state)
{
    const qreal ratio = qreal(state.range(0));
    MemoryBar bar(eightSegments(), std::nullopt, 16, 12, std::nullopt, true);
    bar.resize(600, bar.sizeHint().height());
    QImage image(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    for (auto _ : state)
        bar.render(&image);
    state.counters["segments"] = double(bar.picture().segments.size());
}
BENCHMARK(memoryBarPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

struct List {
    QWidget widget;
    QList<FindingRow*> rows;

    explicit List(const Snapshot& snap)
    {
        auto* column = new QVBoxLayout(&widget);
        column->setSpacing(4);
        for (const Finding& f : snap.findings) {
            rows << new FindingRow(f, snap, false, false, {}, nullptr, &widget);
            column->addWidget(rows.last());
        }
        widget.resize(760, widget.sizeHint().height());
    }
};

// Each sample hands every row of the list the new snapshot: faces, words, labels and layout.
void findingRowsUpdate(benchmark::State& state)
{
    const Snapshot snap = thirtyFindings();
    List list(snap);
    for (auto _ : state) {
        for (int i = 0; i < list.rows.size(); ++i)
            list.rows[i]->set(snap.findings[i], snap);
        list.widget.layout()->activate();
    }
    state.counters["rows"] = double(list.rows.size());
}
BENCHMARK(findingRowsUpdate)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// Painting all thirty rows of the list (a window shows fewer).
void findingRowsPaint(benchmark::State& state)
{
    const qreal ratio = qreal(state.range(0));
    const Snapshot snap = thirtyFindings();
    List list(snap);
    QImage image(list.widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    for (auto _ : state)
        list.widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    state.counters["rows"] = double(list.rows.size());
}
BENCHMARK(findingRowsPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// The list built from nothing and painted once, as when the page first opens.
void findingRowsBuild(benchmark::State& state)
{
    const Snapshot snap = thirtyFindings();
    QImage image(QSize(760, 2000), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        List list(snap);
        list.widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}
BENCHMARK(findingRowsBuild)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

MIREV_WIDGET_BENCH_MAIN()
