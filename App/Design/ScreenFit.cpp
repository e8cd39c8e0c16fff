// ScreenFit: a window's size and place cut to the screen's free area.
#include "App/Design/ScreenFit.h"

#include <QWidget>

namespace ScreenFit {

// Fits a window's client rectangle to a screen: the frame's margins come off the free area first,
// then the size is cut to what is left, centred and pushed back inside.
QRect placed(QSize wanted, const QMargins& margins, const QRect& available, QPoint centre)
{
    if (!available.isValid())
        return QRect(centre - QPoint(wanted.width() / 2, wanted.height() / 2), wanted);
    const QRect room = available.marginsRemoved(margins);
    // The floor of 1 by 1 keeps the size valid when the margins use up the whole area.
    const QSize size = wanted.boundedTo(room.size()).expandedTo(QSize(1, 1));
    QRect rect(centre - QPoint(size.width() / 2, size.height() / 2), size);
    if (rect.right() > room.right())
        rect.moveRight(room.right());
    if (rect.bottom() > room.bottom())
        rect.moveBottom(room.bottom());
    // Left and top are corrected last, so they win if the room is too small for both edges.
    if (rect.left() < room.left())
        rect.moveLeft(room.left());
    if (rect.top() < room.top())
        rect.moveTop(room.top());
    return rect;
}

QMargins frame(const QWidget* window, const QWidget* nearest)
{
    // A window not yet visible may not have its frame, so a visible neighbour's is measured
    // instead.
    const QWidget* framed = window && window->isVisible() ? window : nearest && nearest->isVisible() ? nearest : nullptr;
    if (!framed)
        return {};
    const QRect outer = framed->frameGeometry();
    const QRect inner = framed->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

} // namespace ScreenFit
