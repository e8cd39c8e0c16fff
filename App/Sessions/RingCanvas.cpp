// RingCanvas: painting the sectors and reading the ring as one graphic.
#include "App/Sessions/RingCanvas.h"

#include "App/Design/DesignSystem.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The ring and what stands in its centre read as one picture under the ring's name.
class RingAccessible : public QAccessibleWidget {
public:
    // Registers the ring with the Graphic role; its name comes from the widget's accessible name,
    // which the ring classes set.
    explicit RingAccessible(QWidget* ring)
        : QAccessibleWidget(ring, QAccessible::Graphic)
    {
    }

    // These four overrides have to agree: no children, no index and no hit at any point. If one
    // still answered, assistive technology could reach the centre labels as separate items.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

// Qt asks with the object's class name and then with those of its base classes, so a subclass of
// RingCanvas is matched here through its base.
QAccessibleInterface* ringAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("RingCanvas") && object && object->isWidgetType())
        return new RingAccessible(static_cast<QWidget*>(object));
    // Null lets Qt go on to other factories and its own defaults.
    return nullptr;
}

} // namespace

RingCanvas::RingCanvas(qreal size, double hole, QWidget* parent)
    : QWidget(parent)
    , size_(size)
    , hole_(hole)
{
    // The static initialiser runs once per process, so later rings do not install the factory
    // again.
    static const bool accessible = (QAccessible::installFactory(ringAccessible), true);
    Q_UNUSED(accessible);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A fractional side is rounded up, 72.5 to 73 pixels, as in sizeHint().
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    centre_ = new QVBoxLayout(this);
    centre_->setContentsMargins(0, 0, 0, 0);
    centre_->setSpacing(2);
    centre_->addStretch(1);
    centre_->addStretch(1);
}

QSize RingCanvas::sizeHint() const
{
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void RingCanvas::setSide(qreal size)
{
    if (size == size_)
        return;
    size_ = size;
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // Runs after size_ is set, because the overrides read side() to fit their text.
    sideChanged();
    update();
}

void RingCanvas::setSectors(QList<RingGeometry::Sector> sectors)
{
    if (sectors == sectors_)
        return;
    sectors_ = std::move(sectors);
    update();
}

void RingCanvas::addCentre(QWidget* child)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inserting before the last stretch keeps children in call order, top to bottom.
    centre_->insertWidget(centre_->count() - 1, child, 0, Qt::AlignHCenter);
}

void RingCanvas::paintEvent(QPaintEvent*)
{
    if (sectors_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF area(rect());
    const double outer = std::min(area.width(), area.height()) / 2;
    const QPointF centre = area.center();
    const QColor primary = RVColor::primary(palette());
    for (const RingGeometry::Sector& s : sectors_) {
        // Also skips NaN; a session with no footprint has a sweep of 0.
        if (!(s.sweep > 0))
            continue;
        QColor fill = primary;
        fill.setAlphaF(float(s.opacity));
        painter.setBrush(fill);
        painter.drawPath(RingGeometry::sectorPath(centre, outer, outer * hole_, s.start, s.sweep));
    }
}
