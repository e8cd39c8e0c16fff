// FocusFrame: a see-through layer over the area that draws the frame while the area has the focus.
#include "App/Design/FocusFrame.h"

#include "App/Design/DesignSystem.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPen>

namespace {

// follow() and shown() find the layer by this name among the area's direct children, so it also
// marks an area as already framed.
const char* const layerName = "focusFrame";

// Lies over the whole area, scroll bars included, and takes no input.
class Layer : public QWidget {
public:
    // The area is the parent, so the layer is deleted with it and area_ stays valid for the
    // layer's working life.
    explicit Layer(QAbstractScrollArea* area)
        : QWidget(area)
        , area_(area)
    {
        setObjectName(QLatin1String(layerName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        area->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area_) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::PaletteChange:
                follow();
                break;
            case QEvent::ChildAdded:
                // A new child is stacked on top of its siblings and would cover the frame.
                raise();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FocusFrame::paint(painter, rect(), FocusFrame::color(area_->palette()));
    }

private:
    void follow()
    {
        // The layer is a child of the area, so the area's own rect is already in the right
        // coordinates.
        setGeometry(area_->rect());
        raise();
        // Qt updates the focus widget before it sends FocusIn or FocusOut, so this reads the new
        // state.
        setVisible(area_->hasFocus());
        update();
    }

    QAbstractScrollArea* area_;
};

} // namespace

namespace FocusFrame {

QColor color(const QPalette& palette)
{
    return RVColor::rvSignalFill().resolve(palette);
}

void paint(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.save();
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    // A 2-wide pen is centred on its path. Insetting by 1 keeps the whole line inside: in a rect
    // 100 wide the sides cover 0 to 2 and 98 to 100.
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    painter.restore();
}

void follow(QAbstractScrollArea* area)
{
    // Calling this again for the same area does nothing, and a null area is ignored.
    if (area && !area->findChild<QWidget*>(QLatin1String(layerName), Qt::FindDirectChildrenOnly))
        new Layer(area);
}

bool shown(const QAbstractScrollArea* area)
{
    const QWidget* layer = area ? area->findChild<QWidget*>(QLatin1String(layerName), Qt::FindDirectChildrenOnly) : nullptr;
    // False as well while the area itself is not on screen, even if the layer is set to show.
    return layer && layer->isVisible();
}

} // namespace FocusFrame
