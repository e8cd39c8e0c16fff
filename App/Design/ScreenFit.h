// ScreenFit: where a window of a wanted size stands so that all of it, frame included, is on screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ScreenFit {

// The window's client rectangle: the size it wants, cut to the free area `available` less the
// frame's `margins`, about `centre`, and moved so that its frame lies wholly inside that area. An
// unknown area (empty) leaves the wanted size about the centre.
QRect placed(QSize wanted, const QMargins& margins, const QRect& available, QPoint centre);
// The margins of a window's frame (title bar and borders): its own once shown, else those of
// `nearest`, a window already on screen; none when neither is known.
QMargins frame(const QWidget* window, const QWidget* nearest = nullptr);

} // namespace ScreenFit
