// ChartLegend: the entries' drawing and sizes, the wrapping layout, the memory legend and the accessible text.
#include "App/Design/ChartLegend.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/FlowLayout.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/PlatformWords.h"

#include <QPainter>

#include <cmath>

namespace {

// Shows a chart's legend as a row of small child widgets, one per item, that a flow layout wraps
// to the width. The legend keeps items and values as plain lists and rebuilds the children from
// them when the values change. Each child measures itself once for its size and again for
// painting, with the same gaps and fonts, so the two must be changed together. The static
// functions build the memory items and the spoken text without a widget.
constexpr qreal markGap = 6;
const QString valueGap = QStringLiteral("  ");

QFont valueFont()
{
    QFont font = RVFont::rvCaption();
    font.setWeight(QFont::Medium);
    return font;
}

// One entry: the mark, the label and the value, at their natural size.
class Entry : public QWidget {
public:
    // The size is fixed so that the layout moves whole entries to the next line and does not
    // stretch them. Mouse events pass through to the legend beneath.
    Entry(LegendMark mark, QString label, std::optional<QString> value, QWidget* parent)
        : QWidget(parent)
        , mark_(std::move(mark))
        , label_(std::move(label))
        , value_(std::move(value))
    {
        setFont(RVFont::rvCaption());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF label(font());
        qreal width = LegendMark::frame.width() + markGap + label.horizontalAdvance(label_);
        qreal height = std::max(LegendMark::frame.height() + 2, label.height());
        // The gap is measured in the label's font and the value in its own heavier one, as
        // paintEvent draws them.
        if (value_) {
            const QFontMetricsF value(valueFont());
            width += label.horizontalAdvance(valueGap) + value.horizontalAdvance(*value_);
            height = std::max(height, value.height());
        }
        // Rounded up, since cutting a fraction could clip the last letter: 80.2 becomes 81.
        return QSize(int(std::ceil(width)), int(std::ceil(height)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QSizeF frame = LegendMark::frame;
        mark_.paint(painter, QRectF(QPointF(0, (height() - frame.height()) / 2), frame), palette());
        const QFontMetricsF label(font());
        // Centres the label's line in the height and finds its baseline. The value is drawn on the
        // same baseline, so the two weights line up.
        const qreal baseline = (height() - label.height()) / 2 + label.ascent();
        qreal x = frame.width() + markGap;
        painter.setFont(font());
        painter.setPen(RVColor::secondary(palette()));
        painter.drawText(QPointF(x, baseline), label_);
        if (!value_)
            return;
        x += label.horizontalAdvance(label_ + valueGap);
        painter.setFont(valueFont());
        painter.setPen(RVColor::primary(palette()));
        painter.drawText(QPointF(x, baseline), *value_);
    }

private:
    LegendMark mark_;
    QString label_;
    std::optional<QString> value_;
};

} // namespace

ChartLegend::ChartLegend(QList<Item> items, QStringList values, QWidget* parent)
    : QWidget(parent)
    , items_(std::move(items))
    , values_(std::move(values))
    , flow_(new FlowLayout(16, 4, this))
{
    flow_->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the parent's layout that the height depends on the width; without it, extra lines
    // would get no room of their own.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

ChartLegend::ChartLegend(QList<Item> items, QWidget* parent)
    : ChartLegend(std::move(items), QStringList(), parent)
{
}

void ChartLegend::setValues(const QStringList& values)
{
    // Equal values leave the children alone, which saves a rebuild when a moving pointer stays on
    // the same data.
    if (values == values_)
        return;
    values_ = values;
    rebuild();
}

void ChartLegend::rebuild()
{
    // takeAt returns null once the layout is empty. A layout item does not own its widget, so both
    // are deleted, the widget first because it is reached through the item.
    while (QLayoutItem* item = flow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // Items past the end of the values get none, and surplus values are ignored.
        const std::optional<QString> value = i < values_.size() ? std::optional(values_[i]) : std::nullopt;
        flow_->addWidget(new Entry(items_[i].mark, items_[i].label, value, this));
    }
    setAccessibleName(accessibleText(items_, values_));
}

QList<ChartLegend::Item> ChartLegend::memory(uint64_t ram, bool quit)
{
    QList<Item> items {
        {LegendMark::fill(RVColor::rvData), QStringLiteral("Memory apps are using")},
        {LegendMark::fill(RVColor::rvSignalFill()), QStringLiteral("Free can end it")},
    };
    // The hatch entry sits third when present, giving five entries instead of four.
    if (quit)
        items.append({LegendMark::hatch(), QStringLiteral("Comes back if you quit the app")});
    items.append({LegendMark::dashedBox(),
                  QStringLiteral("Spilled to disk — slows your ") + PlatformWords::computer()});
    // The colour function is passed uncalled, because the palette is known only when an entry
    // paints.
    items.append({LegendMark::line(RVColor::primary), QStringLiteral("Your ") + Fmt::ram(ram) + QStringLiteral(" of memory")});
    return items;
}

QString ChartLegend::accessibleText(const QList<Item>& items, const QStringList& values)
{
    QStringList entries;
    // Two items "A" and "B" with the single value "3" read "Legend: A 3, B".
    for (qsizetype i = 0; i < items.size(); ++i)
        entries.append(i < values.size() ? items[i].label + QLatin1Char(' ') + values[i] : items[i].label);
    return QStringLiteral("Legend: ") + entries.join(QStringLiteral(", "));
}
