// Hatch: the faint ground and the diagonal stripes, clipped to the frame.
#include "App/Design/Hatch.h"

#include <QPainter>
#include <QPainterPath>

Hatch::Hatch(PaletteColor color, QWidget* parent)
    : QWidget(parent)
    , color_(std::move(color))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<qreal> Hatch::stripes(qreal w, qreal h)
{
    QList<qreal> xs;
    for (qreal x = -h; x < w; x += pitch)
        xs.append(x);
    return xs;
}

void Hatch::paint(QPainter& painter, const QRectF& frame, const QColor& color)
{
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    QColor ground = color;
    ground.setAlphaF(ground.alphaF() * float(groundOpacity));
    painter.fillRect(frame, ground);
    const qreal h = frame.height();
    QPainterPath lines;
    for (qreal x : stripes(frame.width(), h)) {
        lines.moveTo(frame.left() + x, frame.top() + h);
        lines.lineTo(frame.left() + x + h, frame.top());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(lines, QPen(color, lineWidth));
    painter.restore();
}

void Hatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), color_.resolve(palette()));
}
