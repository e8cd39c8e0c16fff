// The named symbols the screens draw: the icon theme's symbolic icon, else the bundled drawing.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The named symbols the screens show ("stethoscope", "gearshape" …): the icon theme's symbolic
// icon where the theme has one, else the bundled drawing. Symbols are one colour, drawn in the
// colour asked for.
namespace Symbols {
QIcon icon(const QString& name);
// `size` in device-independent pixels; `ratio` the screen's device pixel ratio.
QPixmap pixmap(const QString& name, int size, const QColor& color, qreal ratio = 1.0);
}
