// ChartLegend: the swatches and words under a chart.
#include "App/Design/ChartLegend.h"

#include "App/Design/DesignSystem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class Swatch : public QWidget {
public:
    Swatch(LegendMark mark, QWidget* parent)
        : QWidget(parent), mark_(std::move(mark)) { setFixedSize(16, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = mark_.color ? mark_.color(palette()) : RVColor::primary(palette());
        switch (mark_.kind) {
        case LegendMark::Kind::fill: p.fillRect(QRectF(0, 1, 16, 8), c); break;
        case LegendMark::Kind::square: p.fillRect(QRectF(4, 1, 8, 8), c); break;
        case LegendMark::Kind::line: p.setPen(QPen(c, 2)); p.drawLine(QPointF(0, 5), QPointF(16, 5)); break;
        case LegendMark::Kind::dashedLine: {
            QPen pen(c, 1);
            pen.setDashPattern({ 3.0, 3.0 });
            p.setPen(pen);
            p.drawLine(QPointF(8, 0), QPointF(8, 10));
            break;
        }
        }
    }

private:
    LegendMark mark_;
};

} // namespace

std::function<QColor(const QPalette&)> LegendMark::primaryAt(double opacity)
{
    return [opacity](const QPalette& pal) {
        QColor c = RVColor::primary(pal);
        c.setAlphaF(static_cast<float>(opacity));
        return c;
    };
}

QString ChartLegend::accessibleLabel(const QList<Item>& items)
{
    QStringList names;
    for (const Item& item : items)
        names.append(item.text);
    return QStringLiteral("Legend: ") + names.join(QStringLiteral(", "));
}

ChartLegend::ChartLegend(const QList<Item>& items, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const Item& item : items) {
        if (&item != &items.first())
            row->addSpacing(10);
        row->addWidget(new Swatch(item.mark, this));
        auto* label = new QLabel(item.text, this);
        label->setFont(RVFont::rvCaption());
        label->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(label);
    }
    row->addStretch(1);
    setAccessibleName(accessibleLabel(items));
}
