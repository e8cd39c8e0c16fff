// DiskRing: the figures of the free-space ring and its painting.
#include "App/Disk/DiskRing.h"

#include "App/Design/DesignSystem.h"
#include "Core/Base/Fmt.h"

#include <QPainter>

#include <cmath>

double DiskRing::usedShare(uint64_t free, uint64_t capacity)
{
    if (free >= capacity)
        return 0;
    return double(capacity - free) / double(capacity);
}

int DiskRing::percentFree(double used)
{
    return int(std::trunc((1.0 - used) * 100.0));
}

DiskRing::Figures DiskRing::figures(uint64_t free, uint64_t capacity, QSizeF size)
{
    Figures f;
    f.side = std::max(0.0, std::min(size.width(), size.height()));
    const double across = 0.89 * f.side;
    f.circle = QRectF((size.width() - across) / 2, (size.height() - across) / 2, across, across);
    f.lineWidth = 0.11 * f.side;
    f.used = usedShare(free, capacity);
    f.spanAngle = -int(std::lround(f.used * 360 * 16));
    f.percentFree = percentFree(f.used);
    f.percentPixelSize = 0.14 * f.side;
    f.percentText = QString::number(f.percentFree) + QLatin1Char('%');
    // A volume's size reads as the installed memory does, whole GB of 2^30 bytes (as df counts),
    // like the free space in the header; GB of 1000 MiB are for amounts that can be given back.
    const QString gb = Fmt::ram(capacity);
    f.caption = QStringLiteral("free of ") + gb;
    f.accessibleLabel = QStringLiteral("Disk: ") + QString::number(f.percentFree) + QStringLiteral(" percent free of ") + gb;
    return f;
}

DiskRing::DiskRing(uint64_t free, uint64_t capacity, QWidget* parent)
    : QWidget(parent)
    , free_(free)
    , capacity_(capacity)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMaximumSize(320, 320);
    setMinimumSize(120, 120);
    setAccessibleName(figures(free_, capacity_, QSizeF(320, 320)).accessibleLabel);
}

void DiskRing::set(uint64_t free, uint64_t capacity)
{
    if (free == free_ && capacity == capacity_)
        return;
    // The free space moves a little with every sample; the ring is drawn again only when that shows.
    const bool same = figures(free, capacity, size()) == figures(free_, capacity_, size());
    free_ = free;
    capacity_ = capacity;
    if (same)
        return;
    setAccessibleName(figures(free_, capacity_, size()).accessibleLabel);
    update();
}

void DiskRing::paintEvent(QPaintEvent*)
{
    const Figures f = figures(free_, capacity_, size());
    if (f.side <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = RVColor::primary(palette());
    const auto at = [&](double opacity) {
        QColor c = primary;
        c.setAlphaF(float(opacity));
        return c;
    };
    QPen pen(at(freeOpacity), f.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(f.circle);
    if (f.spanAngle != 0) {
        pen.setColor(at(usedOpacity));
        p.setPen(pen);
        p.drawArc(f.circle, f.startAngle, f.spanAngle);
    }

    // The percent and the caption, as one column of spacing 2 in the middle.
    QFont big = font();
    big.setPixelSize(std::max(1, int(std::lround(f.percentPixelSize))));
    big.setWeight(QFont::DemiBold);
    const QFont small = RVFont::rvCallout();
    const QFontMetricsF bigMetrics(big);
    const QFontMetricsF smallMetrics(small);
    const double height = bigMetrics.height() + 2 + smallMetrics.height();
    const QPointF centre = QRectF(rect()).center();
    const double top = centre.y() - height / 2;
    p.setFont(big);
    p.setPen(primary);
    p.drawText(QRectF(0, top, width(), bigMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, f.percentText);
    p.setFont(small);
    p.setPen(RVColor::secondary(palette()));
    p.drawText(QRectF(0, top + bigMetrics.height() + 2, width(), smallMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
        f.caption);
}
