// FlowLayout: the line-filling arrangement and its use as a Qt layout.
#include "App/Design/FlowLayout.h"

#include <QWidget>

// Wraps items into lines, with arrange() doing the geometry as a pure function of sizes and a
// limit. The size hint calls it without a limit, while heightForWidth() and setGeometry() pass the
// width inside the margins, so the promised height matches the placement. Changes to items or
// spacing call invalidate(), which makes Qt ask again.
FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent)
    , spacing_(spacing)
    , lineSpacing_(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSize>& sizes, std::optional<int> limit, int spacing,
                                            int lineSpacing)
{
    Arrangement out;
    qint64 x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const QSize& size : sizes) {
        const qint64 w = size.width(), h = size.height();
        // With limit 100, spacing 10, line spacing 4 and items 20 high, widths 50 and 40 end
        // exactly at 100 and stay; a third of 30 would start at 110, so it moves to y = 24.
        if (limit && x > 0 && x + w > *limit) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        out.frames.append(QRect(int(x), int(y), int(w), int(h)));
        x += w + spacing;
        lineHeight = std::max(lineHeight, h);
        // x already includes the gap after this item, which must not count towards the line's
        // width.
        widest = std::max(widest, x - spacing);
    }
    out.size = QSize(limit ? *limit : int(widest), int(y + lineHeight));
    return out;
}

void FlowLayout::setSpacing(int spacing)
{
    spacing_ = spacing;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem*> FlowLayout::shown() const
{
    QList<QLayoutItem*> list;
    // Items of hidden widgets report themselves empty and take no room or gap.
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            list.append(item);
    return list;
}

QList<QSize> FlowLayout::sizes() const
{
    QList<QSize> list;
    for (QLayoutItem* item : shown())
        list.append(item->sizeHint());
    return list;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return arrange(sizes(), width - m.left() - m.right(), spacing_, lineSpacing_).size.height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    return arrange(sizes(), std::nullopt, spacing_, lineSpacing_).size.grownBy(m);
}

QSize FlowLayout::minimumSize() const
{
    QSize widest(0, 0);
    for (const QSize& size : sizes())
        widest = widest.expandedTo(size);
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inside = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = shown();
    // sizes() is built from shown() too, so frame i belongs to item i.
    const Arrangement arrangement = arrange(sizes(), inside.width(), spacing_, lineSpacing_);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setGeometry(arrangement.frames[i].translated(inside.topLeft()));
}
