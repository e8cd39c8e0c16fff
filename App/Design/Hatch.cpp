// Hatch: the faint ground and the diagonal stripes, clipped to the frame.
#include "App/Design/Hatch.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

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

namespace {

// The stripes through a frame are the lines x + y = 5k from its top-left corner: one 5 × 5 tile
// repeats them. Stroking each stripe costs far more than filling with the tile, which is drawn once
// per colour and pixel ratio.
std::optional<QPixmap> tile(const QColor& color, qreal ratio)
{
    const qreal device = Hatch::pitch * ratio;
    if (std::abs(device - std::round(device)) > 1e-6)
        return std::nullopt;
    const QString key = QStringLiteral("rv.hatch:%1:%2").arg(color.rgba(), 0, 16).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Drawn three tiles wide and cut from the middle, so that the stripes meet across the edges.
    const int side = int(std::round(device));
    QImage canvas(side * 3, side * 3, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.scale(ratio, ratio);
        QColor ground = color;
        ground.setAlphaF(ground.alphaF() * float(Hatch::groundOpacity));
        p.fillRect(QRectF(0, 0, 3 * Hatch::pitch, 3 * Hatch::pitch), ground);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, Hatch::lineWidth));
        for (int k = 0; k <= 6; ++k)
            p.drawLine(QPointF(k * Hatch::pitch + 1, -1), QPointF(-1, k * Hatch::pitch + 1));
    }
    QPixmap out = QPixmap::fromImage(canvas.copy(side, side, side, side));
    out.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, out);
    return out;
}

} // namespace

void Hatch::paint(QPainter& painter, const QRectF& frame, const QColor& color)
{
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (const std::optional<QPixmap> pattern = tile(color, ratio)) {
        QBrush brush(*pattern);
        brush.setTransform(QTransform::fromTranslate(frame.left(), frame.top()));
        painter.fillRect(frame, brush);
        painter.restore();
        return;
    }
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
