// BeforeAfter: the legend's entries, the caption, and the bar that follows the pointer.
#include "App/Diagnosis/BeforeAfter.h"

#include "App/Design/ChartLegend.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/MemoryBar.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/PlatformWords.h"

#include <QEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Draws a memory bar with a legend under it, and swaps both for an after state while the pointer
// is on the bar. The constructor, setSnapshot() and hoverBar() end in apply(), which redraws from
// picture_, ram_ and after_, so those fields must be set before it runs. Pointer events reach
// hoverBar() through an event filter on the bar. The static functions work out entries, caption
// and scale from a picture and the RAM size, without touching a widget.
QString joined(uint64_t bytes)
{
    const auto amount = Fmt::amount(bytes);
    return amount[0] + QLatin1Char(' ') + amount[1];
}

} // namespace

BeforeAfter::BeforeAfter(const Snapshot& snap, uint64_t ram, QWidget* parent)
    : QWidget(parent)
    , picture_(snap, ram, 6)
    , ram_(ram)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    bar_ = new MemoryBar(picture_, scale(picture_, ram_), 56, 24, std::nullopt, false, this);
    bar_->setObjectName(QStringLiteral("bar"));
    // Makes Qt send HoverEnter and HoverLeave to the bar, which eventFilter() handles next to
    // Enter and Leave.
    bar_->setAttribute(Qt::WA_Hover);
    bar_->installEventFilter(this);
    column->addWidget(bar_);

    auto* under = new QWidget(this);
    under->setMinimumHeight(16);
    under_ = new QStackedLayout(under);
    under_->setContentsMargins(0, 0, 0, 0);
    // A lasting page for the stack: apply() can delete and rebuild the legend inside it without
    // changing the stack's pages.
    legendSlot_ = new QWidget(under);
    auto* legendColumn = new QVBoxLayout(legendSlot_);
    legendColumn->setContentsMargins(0, 0, 0, 0);
    under_->addWidget(legendSlot_);
    caption_ = new ClampedLabel(QString(), 1, under);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setFont(RVFont::rvCaption());
    under_->addWidget(caption_);
    column->addWidget(under);
    apply();
}

void BeforeAfter::setSnapshot(const Snapshot& snap, uint64_t ram)
{
    MemoryPicture picture(snap, ram, 6);
    if (picture == picture_ && ram == ram_)
        return;
    picture_ = std::move(picture);
    ram_ = ram;
    apply();
}

void BeforeAfter::hoverBar(bool inside)
{
    inside_ = inside;
    const bool after = showsAfter(picture_, inside);
    // Enter and HoverEnter may both report one arrival; the second finds after_ already set and
    // redraws nothing.
    if (after == after_)
        return;
    after_ = after;
    apply();
}

bool BeforeAfter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bar_) {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::Enter)
            hoverBar(true);
        else if (event->type() == QEvent::HoverLeave || event->type() == QEvent::Leave)
            hoverBar(false);
    }
    return QWidget::eventFilter(watched, event);
}

void BeforeAfter::apply()
{
    // Taken from picture_ even while the after picture is drawn, so both share one scale and the
    // difference can be seen.
    bar_->setScale(scale(picture_, ram_));
    bar_->setPicture(after_ ? picture_.after() : picture_);

    const QList<Entry> entries = legend(picture_, ram_);
    QList<ChartLegend::Item> items;
    QStringList values;
    for (const Entry& e : entries) {
        items.append({e.mark, e.label});
        values.append(e.value);
    }
    // The same entries (their labels say which) keep the legend and take the new values.
    if (!legend_ || ChartLegend::accessibleText(legend_->items(), {}) != ChartLegend::accessibleText(items, {})) {
        // Null on the first call, when the delete does nothing. Later it takes the old legend out
        // of the layout before the new one goes in.
        delete legend_;
        legend_ = new ChartLegend(items, values, legendSlot_);
        legend_->setObjectName(QStringLiteral("legend"));
        legendSlot_->layout()->addWidget(legend_);
    } else {
        legend_->setValues(values);
    }

    caption_->setText(Fmt::visible(caption(picture_, ram_)));
    caption_->setColor(RVColor::secondary(palette()));
    under_->setCurrentWidget(after_ ? static_cast<QWidget*>(caption_) : legendSlot_);
}

QList<BeforeAfter::Entry> BeforeAfter::legend(const MemoryPicture& picture, uint64_t ram)
{
    QList<Entry> entries;
    if (picture.freeBytes() > 0)
        entries.append({LegendMark::fill(RVColor::rvSignalFill()), QStringLiteral("Free can end"), joined(picture.freeBytes())});
    if (picture.quitBytes() > 0)
        entries.append({LegendMark::hatch(), QStringLiteral("Comes back if you quit"), joined(picture.quitBytes())});
    entries.append({LegendMark::line(&RVColor::primary), QStringLiteral("Your memory"), Fmt::ram(ram)});
    const uint64_t used = picture.inUse();
    // Strictly more than the RAM, so exactly full memory adds no entry and the unsigned
    // subtraction cannot wrap.
    if (used > ram)
        entries.append({LegendMark::dashedBox(), QStringLiteral("On disk, slows your ") + PlatformWords::computer(),
                        Fmt::gb(used - ram) + QStringLiteral(" GB")});
    return entries;
}

QString BeforeAfter::caption(const MemoryPicture& picture, uint64_t ram)
{
    const QStringList quits = picture.quitApps();
    QString text = quits.isEmpty() ? QStringLiteral("After Free")
                                   : QStringLiteral("After Free and quitting ") + quits.join(QStringLiteral(", "));
    const uint64_t remaining = picture.after().inUse();
    text += QStringLiteral(" \u00B7 ") + Fmt::gb(remaining);
    // Returning here keeps remaining - ram below from wrapping. Fmt::ram brings its own unit,
    // while Fmt::gb gives the bare number and needs " GB" added.
    if (remaining <= ram)
        return text + QStringLiteral(" of ") + Fmt::ram(ram) + QStringLiteral(" used");
    return text + QStringLiteral(" GB \u00B7 ") + Fmt::gb(remaining - ram) + QStringLiteral(" GB on disk");
}

uint64_t BeforeAfter::scale(const MemoryPicture& picture, uint64_t ram)
{
    // With 16 GB installed and 20 GB in use the bar spans 20 GB; with 10 GB in use it spans 16 GB.
    return std::max(ram, picture.inUse());
}

bool BeforeAfter::givesBack(const MemoryPicture& picture)
{
    return picture.freeBytes() > 0 || picture.quitBytes() > 0;
}

bool BeforeAfter::showsAfter(const MemoryPicture& picture, bool pointerInside)
{
    return pointerInside && givesBack(picture);
}
