// Gallery views of the memory drawings: the memory bar in its states, the hatch, the legend marks and legends.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Design/ChartLegend.h"
#include "App/Design/Hatch.h"
#include "App/Design/LegendMark.h"
#include "App/Design/MemoryBar.h"

namespace {

// 1,073,741,824 bytes. The 64-bit type matters for the products below: 16 GiB are 17,179,869,184,
// more than 32 bits hold.
constexpr uint64_t GiB = uint64_t(1) << 30;

// The fixture's memory seen on a machine with the given RAM. What the processes hold stays the
// same, so 4 GiB instead of 16 turns the same afternoon into one where more is held than
// installed.
MemoryPicture afternoon(uint64_t ram = 16 * GiB)
{
    return MemoryPicture(GalleryFixtures::snapshot(), ram, 6);
}

// Takes the scale and the highlight first, the ones that most calls change, and leaves the rest at
// their defaults. MemoryBar wants them in another order: height and icon size come before the
// highlight.
QWidget* bar(const MemoryPicture& picture, std::optional<uint64_t> scale = std::nullopt,
             std::optional<QString> highlight = std::nullopt, bool labels = true, qreal height = 16, qreal icon = 12)
{
    return new MemoryBar(picture, scale, height, icon, std::move(highlight), labels);
}

} // namespace

MIREV_GALLERY_VIEW("design.memory-bar", 600, 0)
{
    const MemoryPicture p = afternoon();
    // The second bar is given the scale by hand, the larger of what was held before and the RAM.
    // Without it the smaller picture could be drawn to a scale of its own, and the two bars could
    // not be compared. With 16 GB installed and 9 held the scale is 16; with 18 held it would be
    // 18.
    return Gallery::column({
        Gallery::captioned(QStringLiteral("the afternoon, 16 GB"), bar(p)),
        Gallery::captioned(QStringLiteral("after Free and quitting, same scale"), bar(p.after(), p.held() > p.ram ? p.held() : p.ram)),
        Gallery::captioned(QStringLiteral("4 GB: more held than installed"), bar(afternoon(4 * GiB))),
        Gallery::captioned(QStringLiteral("highlight: chrome"), bar(p, std::nullopt, QStringLiteral("chrome"))),
        Gallery::captioned(QStringLiteral("highlight: an id no segment has"), bar(p, std::nullopt, QStringLiteral("gone"))),
        Gallery::captioned(QStringLiteral("scale 6 GB: cut at the end"), bar(p, 6 * GiB)),
        Gallery::captioned(QStringLiteral("empty picture"), bar(MemoryPicture(Snapshot(), 16 * GiB, 6))),
        Gallery::captioned(QStringLiteral("tall, no labels (first run)"), bar(p, std::nullopt, std::nullopt, false, 34, 22)),
    });
}

// The bars of the wide view at half the width, where the labels and icons have the least room.
MIREV_GALLERY_VIEW("design.memory-bar-narrow", 300, 0)
{
    return Gallery::column({
        Gallery::captioned(QStringLiteral("16 GB"), bar(afternoon())),
        Gallery::captioned(QStringLiteral("4 GB"), bar(afternoon(4 * GiB))),
    });
}

MIREV_GALLERY_VIEW("design.hatch-and-legend-marks", 420, 0)
{
    auto* hatch = new Hatch(RVColor::rvSignalFill());
    // A hatch has no words to take a size from, so it is given one.
    hatch->setFixedSize(120, 24);
    const QList<ChartLegend::Item> marks {
        {LegendMark::fill(RVColor::rvData), QStringLiteral("fill")},
        {LegendMark::line(RVColor::primary), QStringLiteral("line")},
        {LegendMark::dashedLine(SystemColor::red()), QStringLiteral("dashed line")},
        {LegendMark::square(RVColor::rvSwap), QStringLiteral("square")},
        {LegendMark::outlineSquare(RVColor::rvSignalText()), QStringLiteral("outline square")},
        {LegendMark::hatch(), QStringLiteral("hatch")},
        {LegendMark::dashedBox(), QStringLiteral("dashed box")},
    };
    return Gallery::column({Gallery::captioned(QStringLiteral("hatch"), hatch),
                            Gallery::captioned(QStringLiteral("every mark"), new ChartLegend(marks, {}))});
}

MIREV_GALLERY_VIEW("design.chart-legend-memory", 560, 0)
{
    // The flag adds what quitting gives back. Only two values are given for these items in the
    // last legend, so the entries after them go without one.
    const QList<ChartLegend::Item> items = ChartLegend::memory(16 * GiB, true);
    return Gallery::column({
        Gallery::captioned(QStringLiteral("nothing to quit"), new ChartLegend(ChartLegend::memory(16 * GiB, false), {})),
        Gallery::captioned(QStringLiteral("with quitting"), new ChartLegend(items, {})),
        Gallery::captioned(QStringLiteral("values, fewer than items"),
                           new ChartLegend(items, {QStringLiteral("9.4 GB"), QStringLiteral("1.4 GB")})),
    });
}

// The same legend narrower and narrower: more lines, each entry whole.
MIREV_GALLERY_VIEW("design.chart-legend-memory-320", 320, 0)
{
    // Returned without a column or caption around it, so the legend itself gets the width of the
    // view.
    return new ChartLegend(ChartLegend::memory(16 * GiB, true), {});
}

MIREV_GALLERY_VIEW("design.chart-legend-memory-200", 200, 0)
{
    return new ChartLegend(ChartLegend::memory(16 * GiB, true), {});
}
