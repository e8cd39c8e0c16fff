// FocusFrame: the frame that shows which list or scrolling area has the keyboard focus.
#pragma once

#include <QColor>
#include <QRect>

class QAbstractScrollArea;
class QPainter;
class QPalette;

namespace FocusFrame {

// The frame's colour: the amber of a selection.
QColor color(const QPalette& palette);
// A 2-wide line in `color` just inside `rect`.
void paint(QPainter& painter, const QRect& rect, const QColor& color);
// Frames `area` while it has the keyboard focus; the area keeps its keys and its mouse.
void follow(QAbstractScrollArea* area);
// Whether `area` follows the focus with a frame and shows it now.
bool shown(const QAbstractScrollArea* area);

} // namespace FocusFrame
