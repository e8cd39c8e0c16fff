// LegendMark: each mark's shape, size and drawing.
#include "App/Design/LegendMark.h"

#include "App/Design/Hatch.h"

#include <QPainter>
#include <QPainterPath>

// Turns a mark's kind into a centred rectangle and draws that kind's figure in it. paint() first
// takes the rectangle from shape(), then resolves colours against the palette it is handed, so the
// same mark follows a palette change at its next paint. primaryAt() fits this by returning a
// colour that is worked out only when a palette is known.
PaletteColor LegendMark::primaryAt(double opacity)
{
    return PaletteColor::Function([opacity](const QPalette& palette) {
        QColor color = RVColor::primary(palette);
        color.setAlphaF(float(opacity));
        return color;
    });
}

QRectF LegendMark::shape(const QRectF& frame) const
{
    QSizeF size = frame.size();
    switch (kind) {
    case Kind::fill:
    case Kind::hatch:
    case Kind::dashedBox: size = frame.size(); break;
    case Kind::line: size = QSizeF(2, 12); break;
    case Kind::dashedLine: size = QSizeF(18, 12); break;
    case Kind::square: size = QSizeF(8, 8); break;
    case Kind::outlineSquare: size = QSizeF(9, 9); break;
    }
    const QPointF centre = frame.center();
    // In an 18 by 10 frame at the origin the centre is (9, 5), so a line becomes the rectangle (8,
    // -1, 2, 12).
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void LegendMark::paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const
{
    const QRectF at = shape(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto rounded = [](const QRectF& r, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    switch (kind) {
    case Kind::fill:
        painter.fillPath(rounded(at, 2), color.resolve(palette));
        // A stroke is centred on its path. Insetting by 0.25, half the pen's width, keeps it
        // within the fill, and the radius shrinks by the same amount.
        painter.strokePath(rounded(at.adjusted(0.25, 0.25, -0.25, -0.25), 1.75),
                           QPen(RVColor::rvSeparator(palette), 0.5));
        break;
    case Kind::line:
        painter.fillRect(at, color.resolve(palette));
        break;
    case Kind::dashedLine: {
        QPen pen(color.resolve(palette), 1.5, Qt::CustomDashLine, Qt::FlatCap);
        // Dash lengths are counted in pen widths, so 3 / 1.5 = 2 units gives 3 points.
        pen.setDashPattern({3 / 1.5, 3 / 1.5});
        painter.setPen(pen);
        painter.drawLine(QPointF(at.left() + 9, at.top()), QPointF(at.left() + 9, at.bottom()));
        break;
    }
    case Kind::square:
        painter.fillRect(at, color.resolve(palette));
        break;
    case Kind::outlineSquare:
        painter.setPen(QPen(color.resolve(palette), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(at.adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    case Kind::hatch:
        // Intersecting keeps a clip the caller has already set; restore() below removes this one.
        painter.setClipPath(rounded(at, 2), Qt::IntersectClip);
        Hatch::paint(painter, at, RVColor::rvSignalFill().resolve(palette));
        break;
    case Kind::dashedBox: {
        QPen pen(RVColor::rvSeparator(palette), 1, Qt::CustomDashLine);
        pen.setDashPattern({3, 2});
        painter.strokePath(rounded(at.adjusted(0.5, 0.5, -0.5, -0.5), 1.5), pen);
        break;
    }
    }
    painter.restore();
}
