// BetaBadge: its text, size and outlined capsule.
#include "App/Design/BetaBadge.h"

#include "App/Design/DesignSystem.h"
#include "Platform/Self/AppInfo.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

// Draws a fixed-size capsule around a short text; text() supplies the accessible name, the
// measured width and the painted words alike, so the three agree.
BetaBadge::BetaBadge(QWidget* parent)
    : QWidget(parent)
{
    setFont(RVFont::rvCaption());
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BetaBadge::text() const
{
    return QStringLiteral("Beta ") + AppInfo::version();
}

QSize BetaBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 14 leaves 7 on each side of the text for the rounded ends, the 2 one pixel above and
    // below.
    return QSize(metrics.horizontalAdvance(text()) + 14, metrics.height() + 2);
}

void BetaBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen's width keeps the outline inside the widget: 60 × 18 gives an edge
    // of 59 × 17 and a radius of 8.5.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(RVColor::rvSeparator(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    painter.setPen(RVColor::secondary(palette()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void BetaBadge::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
