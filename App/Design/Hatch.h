// Hatch: amber-style stripes on a faint ground, standing for memory that quitting an app gives back.
#pragma once

#include "App/Design/PaletteColor.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPainter;

// Fills whatever frame it is given: the colour at 0.22, and lines of the full colour rising to the
// right at 45°, one every 5 points.
class Hatch : public QWidget {
    Q_OBJECT
public:
    explicit Hatch(PaletteColor color, QWidget* parent = nullptr);

    static constexpr qreal groundOpacity = 0.22;
    static constexpr qreal pitch = 5;
    static constexpr qreal lineWidth = 1.6;

    // The x of each stripe's lower end for a frame of w × h: −h, −h + 5, … while below w.
    static QList<qreal> stripes(qreal w, qreal h);
    // Draws the hatch into `frame`, clipped to it.
    static void paint(QPainter& painter, const QRectF& frame, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteColor color_;
};
