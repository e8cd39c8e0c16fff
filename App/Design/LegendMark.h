// LegendMark: the small swatch beside a legend's text: a fill, a line, a dashed line, squares, stripes
// or a dashed box.
#pragma once

#include "App/Design/PaletteColor.h"

#include <QRectF>
#include <QSizeF>

class QPainter;

// One swatch of a chart legend. The colour is unused by `hatch` (always amber) and `dashedBox` (the
// separator colour).
struct LegendMark {
    enum class Kind { fill, line, dashedLine, square, outlineSquare, hatch, dashedBox };

    Kind kind = Kind::fill;
    PaletteColor color = QColor();

    static LegendMark fill(PaletteColor c) { return {Kind::fill, c}; }
    static LegendMark line(PaletteColor c) { return {Kind::line, c}; }
    static LegendMark dashedLine(PaletteColor c) { return {Kind::dashedLine, c}; }
    static LegendMark square(PaletteColor c) { return {Kind::square, c}; }
    static LegendMark outlineSquare(PaletteColor c) { return {Kind::outlineSquare, c}; }
    static LegendMark hatch() { return {Kind::hatch, QColor()}; }
    static LegendMark dashedBox() { return {Kind::dashedBox, QColor()}; }
    // The palette's primary colour at an opacity.
    static PaletteColor primaryAt(double opacity);

    // The frame every mark is centred in; the 12-point marks stand out of it by a point each way.
    static constexpr QSizeF frame {18, 10};

    // Where the mark's shape stands, centred in `frame`.
    QRectF shape(const QRectF& frame) const;
    // Draws the mark centred in `frame`.
    void paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const;
};
