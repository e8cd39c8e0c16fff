// IconView: draws an application's icon, or a symbol in the secondary colour on a tinted tile.
#include "App/Design/IconView.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

// Keeps one icon reference and paints it centred in a fixed square. The reference comes from the
// constructor, setRef or follow, which also listens for icons resolved later. paintEvent only
// passes the widget's state to the static paint, so other views can draw the same picture without
// a widget.
IconView::IconView(IconRef ref, qreal size, QWidget* parent)
    : QWidget(parent)
    , ref_(std::move(ref))
    , size_(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accessible name is the caller's: the group's name beside the icon says what it is.
}

void IconView::setRef(const IconRef& ref)
{
    if (ref == ref_)
        return;
    ref_ = ref;
    update();
}

void IconView::follow(const QString& group, const QList<Proc>& procs)
{
    // A null group_ means nothing has been followed yet, so the connection is made once. Later
    // calls only change group_, which the lambda reads when the signal arrives.
    if (group_.isNull())
        connect(AppIcons::notifier(), &AppIconNotifier::resolved, this, [this](const QString& resolved) {
            // The signal names whichever group was resolved; others are ignored.
            if (resolved == group_)
                setRef(AppIcons::ref(group_, {}));
        });
    group_ = group;
    setRef(AppIcons::ref(group, procs));
}

QSize IconView::sizeHint() const
{
    // Rounded up so that a fractional side is not cut: 15.5 takes 16.
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, ref_, QRectF(rect()).center(), size_, palette(), devicePixelRatioF());
}

void IconView::paint(QPainter& painter, const IconRef& ref, QPointF centre, qreal size, const QPalette& palette,
                     qreal devicePixelRatio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (ref.kind == IconRef::Kind::app) {
        const QPixmap picture = AppIcons::image(ref.text, size);
        // The source is the whole pixmap, so a picture of any resolution is scaled into the
        // square.
        painter.drawPixmap(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), picture,
                           QRectF(picture.rect()));
        painter.restore();
        return;
    }

    const qreal tile = size * 0.84;
    const qreal radius = size * 0.22;
    const QRectF frame(centre.x() - tile / 2, centre.y() - tile / 2, tile, tile);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    QColor ground = RVColor::primary(palette);
    ground.setAlphaF(0.06f);
    painter.fillPath(shape, ground);
    QPainterPath edge;
    edge.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(edge, QPen(RVColor::rvSeparator(palette), 1));

    // The symbol as tall as a glyph of size × 0.42 points.
    const int glyph = qMax(1, qRound(size * 0.46));
    const QPixmap symbol = Symbols::pixmap(ref.text, glyph, RVColor::secondary(palette), devicePixelRatio);
    // For size 32 the glyph is 14.72 rounded to 15, set 7.5 to the left of and above the centre.
    painter.drawPixmap(QPointF(centre.x() - glyph / 2.0, centre.y() - glyph / 2.0), symbol);
    painter.restore();
}
