// The History page: deriving everything it draws from 8 days of hours, and one paint of the swap chart.
#include "App/History/HistoryCharts.h"
#include "App/History/HistoryFigures.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace HistoryFigures;

namespace {

constexpr qint64 kStart = 1717372800; // 2024-06-03T00:00:00Z

// 14 days of hours (the log's keep), 12 apps an hour, a fix every 5 hours, leftovers in the causes.
HistoryData history()
{
    HistoryData data;
    for (int h = 0; h < 14 * 24; ++h) {
        HourBucket b = HourBucket::make(kStart / 3600 + h);
        b.samples = 720;
        // The sum over 720 samples, so the hour's mean is the bracket: 3.0 at h = 0, up to 9.4
        // within each 17 hours, and 36.2 at h = 200, a single spike that the swap scale has to
        // take in.
        b.swapSum = 720 * (3.0 + (h % 17) * 0.4 + (h == 200 ? 28 : 0));
        b.swapMax = b.swapSum / 720 + 0.5;
        for (int a = 0; a < 12; ++a)
            b.apps.insert(QStringLiteral("App %1").arg(a), 200 + a * 90 + (h * 7 + a) % 300);
        // db:77 is there in every hour, one unbroken cause, while the orphan's id changes every
        // nine hours: 1000 for h = 0 to 8, then 1001.
        b.causes = { QStringLiteral("db:77"), QStringLiteral("orphan:%1").arg(1000 + h / 9) };
        // Four hours out of each 31, with a new id each time: automation:0 in hours 0 to 3,
        // automation:1 in hours 31 to 34.
        if (h % 31 < 4)
            b.causes.insert(QStringLiteral("automation:%1").arg(h / 31));
        data.hours.append(b);
        if (h % 5 == 2)
            data.events.append(HistoryEvent{ b.start.addSecs(1800), QStringLiteral("Free · 2 ended"),
                { QStringLiteral("orphan:%1").arg(1000 + h / 9) }, 900, h % 3 });
    }
    data.titles.insert(QStringLiteral("db:77"), QStringLiteral("postgres"));
    return data;
}

void BM_PageDerivation(benchmark::State& state)
{
    const HistoryData data = history();
    for (auto _ : state) {
        const Range r = range(data, Span::week);
        // The range comes first: the hours and events cut to it feed the steps below, while
        // headline() and lanes() take the whole data and the range.
        const QList<HourBucket> hours = hoursIn(data.hours, r);
        const QList<HistoryEvent> events = eventsIn(data.events, r);
        benchmark::DoNotOptimize(headline(data, r));
        const QStringList apps = topApps(hours);
        for (const QString& app : apps) {
            benchmark::DoNotOptimize(appTop(app, hours));
            benchmark::DoNotOptimize(appSummary(app, hours));
        }
        const auto lanes = laneRows(data.lanes(r.lower, r.upper));
        for (const auto& lane : lanes)
            benchmark::DoNotOptimize(laneLook(lane));
        benchmark::DoNotOptimize(laneSummary(lanes));
        benchmark::DoNotOptimize(eventRows(events));
        benchmark::DoNotOptimize(swapScale(hours));
        benchmark::DoNotOptimize(swapSummary(hours, events));
        benchmark::DoNotOptimize(axisMarks(r, Span::week));
    }
}
BENCHMARK(BM_PageDerivation)->Unit(benchmark::kMillisecond);

// The first paint after new data (the whole chart is drawn), and a paint while the pointer moves
// over it (the drawn chart is reused; only the hover rule is new).
void swapChartPaint(benchmark::State& state, bool hover)
{
    const HistoryData data = history();
    const Range r = range(data, Span::week);
    const QList<HourBucket> hours = hoursIn(data.hours, r);
    const QList<HistoryEvent> events = eventsIn(data.events, r);
    // The fourth event is the marked one, so the range must hold at least four.
    const std::optional<HistoryEvent> mark = events.isEmpty() ? std::nullopt : std::optional(events[3]);
    SwapChart chart;
    chart.resize(744, 420);
    chart.set(hours, events, r, mark, Span::week);
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    // Draws the chart once before timing, so the hover run finds it drawn from its first pass on.
    chart.render(&image);
    qsizetype i = 0;
    for (auto _ : state) {
        if (!hover)
            chart.set(hours, events, r, mark, Span::week);
        // The pointer moves on an hour with each paint and starts over after the last, so no pass
        // repeats the position before it.
        chart.setScrub(hours[i++ % hours.size()].start.addSecs(600));
        // Clears the last paint, whose hover rule would otherwise stay in the image; this is timed
        // too.
        image.fill(Qt::transparent);
        chart.render(&image);
    }
}

void BM_SwapChartPaint(benchmark::State& state)
{
    swapChartPaint(state, false);
}
BENCHMARK(BM_SwapChartPaint)->Unit(benchmark::kMillisecond);

void BM_SwapChartHoverPaint(benchmark::State& state)
{
    swapChartPaint(state, true);
}
BENCHMARK(BM_SwapChartHoverPaint)->Unit(benchmark::kMillisecond);

} // namespace

MIREV_WIDGET_BENCH_MAIN()
