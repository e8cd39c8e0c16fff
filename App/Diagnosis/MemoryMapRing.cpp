// MemoryMapRing: paints what MapGeometry computes, follows the pointer and reports clicks on arcs.
#include "App/Diagnosis/MemoryMapRing.h"

#include "App/Design/AppIcons.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/IconView.h"
#include "Core/Base/Fmt.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

// Shows the memory picture as a ring and turns pointer positions into a hovered segment or a
// click. The focus is not stored: it is worked out on request from the picture, the hover and the
// selection. So the three setters keep one order: return if nothing changed, note the focus, store
// the value, ask for a repaint, and emit focusChanged if the index moved. The arcs and texts are
// painted, while the app icons are child widgets placed over them. A click emits picked and leaves
// the selection to the host.
MemoryMapRing::MemoryMapRing(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Memory map. ") + Fmt::visible(picture_.summary()));
}

void MemoryMapRing::setPicture(const MemoryPicture& picture)
{
    if (picture == picture_)
        return;
    // Read before the picture is replaced, or there would be nothing to compare with below.
    const std::optional<int> before = focus();
    picture_ = picture;
    // Renewed together with the picture: the hit test reads the arcs and the focus reads the
    // picture, and both must mean the same segments.
    arcs_ = MapGeometry::arcs(picture_);
    setAccessibleName(QStringLiteral("Memory map. ") + Fmt::visible(picture_.summary()));
    placeIcons();
    update();
    // Indices are compared, so another app taking over the same index sends no signal. MemoryMap
    // covers this by rebuilding its panel for a changed sample.
    if (focus() != before)
        emit focusChanged();
}

void MemoryMapRing::setSelected(const std::optional<QString>& selected)
{
    if (selected == selected_)
        return;
    const std::optional<int> before = focus();
    selected_ = selected;
    update();
    if (focus() != before)
        emit focusChanged();
}

std::optional<int> MemoryMapRing::focus() const
{
    return MapGeometry::focus(picture_, hover_, selected_);
}

// The selected id may be a finding's; this gives the id of the segment that holds it, which is
// what pieces() compares with.
std::optional<QString> MemoryMapRing::activeId() const
{
    const std::optional<int> index = focus();
    if (!index)
        return std::nullopt;
    return picture_.segments.at(*index).id;
}

QPointF MemoryMapRing::centre() const
{
    // Divided as doubles, so a width of 301 centres at 150.5. draw() works out the same centre
    // from the size.
    return QPointF(width() / 2.0, height() / 2.0);
}

double MemoryMapRing::ringRadius() const
{
    return MapGeometry::radius(QSizeF(size()));
}

void MemoryMapRing::setHover(const std::optional<QString>& hover)
{
    if (hover == hover_)
        return;
    const std::optional<int> before = focus();
    hover_ = hover;
    update();
    if (focus() != before)
        emit focusChanged();
}

void MemoryMapRing::mouseMoveEvent(QMouseEvent* event)
{
    // Off the arcs the hit is empty, which clears the hover and gives the focus back to the
    // selection or the largest segment.
    setHover(MapGeometry::hit(event->position(), centre(), ringRadius(), arcs_.arcs));
    QWidget::mouseMoveEvent(event);
}

void MemoryMapRing::leaveEvent(QEvent* event)
{
    // No move event arrives once the pointer is outside, so the last arc would otherwise stay in
    // focus.
    setHover(std::nullopt);
    QWidget::leaveEvent(event);
}

void MemoryMapRing::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed, even when the pointer has been dragged
    // out of it, hence the check.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (const auto id = MapGeometry::hit(event->position(), centre(), ringRadius(), arcs_.arcs))
            emit picked(*id);
    }
    QWidget::mouseReleaseEvent(event);
}

void MemoryMapRing::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The places depend on the centre and the radius, both of which come from the new size.
    placeIcons();
}

void MemoryMapRing::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are looked up while painting, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange)
        update();
}

void MemoryMapRing::placeIcons()
{
    const QList<MapGeometry::IconPlace> places = MapGeometry::icons(arcs_.arcs, centre(), ringRadius());
    // Id, icon, centre and size are compared, so a sample that moves nothing keeps the existing
    // widgets.
    if (places == placed_)
        return;
    placed_ = places;
    for (const QPointer<IconView>& icon : std::as_const(icons_))
        delete icon.data();
    icons_.clear();
    for (const MapGeometry::IconPlace& place : places) {
        auto* icon = new IconView(place.icon, place.size, this);
        icon->setObjectName(QStringLiteral("icon.") + place.id);
        // Pointer events pass through to the ring; otherwise the hover would be lost whenever the
        // pointer crossed an icon.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSize side = icon->sizeHint();
        icon->setGeometry(QRectF(place.centre.x() - side.width() / 2.0, place.centre.y() - side.height() / 2.0,
                                 side.width(), side.height()).toRect());
        // A child created after its parent is on screen stays hidden until it is shown.
        icon->show();
        icons_.append(icon);
    }
}

void MemoryMapRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // draw() restores the painter's state, so nothing it set carries over to the texts below.
    draw(painter, QSizeF(size()), picture_, arcs_, activeId(), palette());

    // The centre readout, over the ring and under nothing that takes the pointer.
    const QPointF c = centre();
    const double R = ringRadius();
    const auto readout = MapGeometry::centre(picture_, focus(), R);
    if (!readout)
        return;
    // The hole is 1.1·R across, so the lines keep some distance from the bands: 95 against 110 at
    // R = 100.
    const double width = 0.95 * R;
    QFont label = RVFont::rvLabel();
    QFont amount = font();
    amount.setPointSizeF(readout->amountSize);
    amount.setWeight(QFont::DemiBold);
    QFont line = RVFont::rvCallout();
    const QFontMetricsF ml(label), ma(amount), mc(line);
    const double spacing = 2;
    const double height = ml.height() + ma.height() + mc.height() + 2 * spacing;
    // The three lines and the two gaps between them are centred as one block.
    double y = c.y() - height / 2;
    auto text = [&](const QFont& f, const QFontMetricsF& m, const QString& s, const QColor& colour) {
        painter.setFont(f);
        painter.setPen(colour);
        const QString shown = m.elidedText(Fmt::visible(s), Qt::ElideRight, width);
        painter.drawText(QRectF(c.x() - width / 2, y, width, m.height()), Qt::AlignHCenter | Qt::AlignVCenter, shown);
        // y is shared between the calls, so the lines must be drawn from top to bottom.
        y += m.height() + spacing;
    };
    text(label, ml, readout->label, RVColor::primary(palette()));
    text(amount, ma, readout->amount, RVColor::primary(palette()));
    text(line, mc, readout->line,
         readout->signal ? RVColor::rvSignalText().resolve(palette()) : RVColor::secondary(palette()));

    // The installed memory's label beside its mark, when the apps hold more than it.
    if (const auto ramText = MapGeometry::ramLabel(picture_)) {
        QFont f = RVFont::rvCaption();
        f.setWeight(QFont::DemiBold);
        const QFontMetricsF m(f);
        const QSizeF text(m.horizontalAdvance(*ramText) + 2, m.height());
        painter.setFont(f);
        painter.setPen(RVColor::primary(palette()));
        painter.drawText(MapGeometry::ramLabelFrame(MapGeometry::ramAngle(picture_), c, R, text, QSizeF(size())),
                         Qt::AlignCenter, *ramText);
    }
}

namespace {

// One period of the quit band's stripes: a 45° line, 1.8 wide, every 6 points, through the corners.
QPixmap stripeTile(const QColor& colour, qreal ratio)
{
    // Whole device pixels: a ratio of 1.25 asks for 7.5 and gets 8. The scale and the tile's own
    // ratio then use 8 / 6, so the tile still measures exactly 6 points and the pattern does not
    // drift.
    const int side = qMax(1, qRound(6 * ratio));
    QPixmap tile(side, side);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(qreal(side) / 6, qreal(side) / 6);
    painter.setPen(QPen(colour, 1.8));
    // The middle line is the tile's diagonal. The outer two just touch the other corners, where
    // their thickness fills in what neighbouring tiles cut off, so the stripes join without
    // notches.
    for (int x = -6; x <= 6; x += 6)
        painter.drawLine(QLineF(x, 6, x + 6, 0));
    painter.end();
    tile.setDevicePixelRatio(qreal(side) / 6);
    return tile;
}

} // namespace

void MemoryMapRing::draw(QPainter& painter, QSizeF size, const MemoryPicture& picture, const MapGeometry::Arcs& arcs,
                         const std::optional<QString>& active, const QPalette& palette)
{
    using MapGeometry::Piece;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    const double R = MapGeometry::radius(size);
    const QColor primary = RVColor::primary(palette);
    const QColor signal = RVColor::rvSignalFill().resolve(palette);
    // Translucent colours flattened over the ground the ring stands on: the same look, and opaque
    // fills are several times cheaper to rasterise than blended ones.
    const QColor ground = RVColor::rvContent(palette);
    // Mixes the colour into the ground by its own alpha times the opacity. Black at 0.07 over
    // white gives a light grey of 0.93.
    auto faded = [&ground](const QColor& colour, double opacity) {
        const double a = colour.alphaF() * opacity;
        return QColor::fromRgbF(float(colour.redF() * a + ground.redF() * (1 - a)),
                                float(colour.greenF() * a + ground.greenF() * (1 - a)),
                                float(colour.blueF() * a + ground.blueF() * (1 - a)));
    };
    // The rest is tested first, so it stays faint with or without an icon. Other segments take
    // their icon's tint, or the data colour if they have none.
    auto segmentColour = [&](const MemoryPicture::Segment& seg) {
        if (seg.id == QLatin1String("rest"))
            return faded(primary, 0.07);
        if (!seg.icon)
            return RVColor::rvData(palette);
        return AppIcons::tint(*seg.icon, palette);
    };

    // Pieces are painted in list order and later ones cover earlier ones, so a free piece widened
    // past its arc can be covered by the next arc's outer pieces.
    for (const Piece& piece : MapGeometry::pieces(arcs.arcs, R, active)) {
        const MemoryPicture::Segment& seg = arcs.arcs.at(piece.arc).seg;
        const QPainterPath path = MapGeometry::sector(c, piece.r0, piece.r1, piece.from, piece.to);
        switch (piece.kind) {
        case Piece::Kind::band:
            painter.fillPath(path, faded(segmentColour(seg), piece.opacity));
            break;
        case Piece::Kind::outline:
            painter.strokePath(path, QPen(signal, 2));
            break;
        case Piece::Kind::kept:
            painter.fillPath(path, faded(RVColor::rvSeparator(palette), piece.opacity));
            break;
        case Piece::Kind::quit: {
            // The faint fill goes first and shows through the transparent parts of the stripes
            // laid over it.
            painter.fillPath(path, faded(signal, 0.22));
            // The stripes repeat every 6 points both ways, so one tile of them, laid from a point of
            // the first stripe, draws them all without clipping each line.
            QBrush hatch(stripeTile(signal, painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
            // R is at least 60 here, so the list is not empty. Its first line starts at (c.x − 3R,
            // c.y + R); putting a tile corner there makes the pattern match stripes(), as the
            // tile's lines run through its corners.
            const QLineF first = MapGeometry::stripes(c, R).constFirst();
            hatch.setTransform(QTransform::fromTranslate(first.p1().x(), first.p1().y()));
            painter.fillPath(path, hatch);
            break;
        }
        case Piece::Kind::free:
            painter.fillPath(path, signal);
            break;
        }
    }

    const double ramAngle = MapGeometry::ramAngle(picture);
    if (const auto spill = MapGeometry::spill(ramAngle, R)) {
        QPen dashed(RVColor::secondary(palette), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dashed.setMiterLimit(10);
        dashed.setDashPattern(MapGeometry::dashPattern(3, 3, 1.5));
        dashed.setDashOffset(0);
        painter.strokePath(MapGeometry::arc(c, spill->r, spill->from, spill->to), dashed);
    }
    painter.setPen(QPen(primary, 1.5));
    // Drawn after the pieces, so it crosses the bands visibly. When the apps fit in memory the
    // angle is 360 and the mark stands at 12 o'clock.
    painter.drawLine(MapGeometry::ramMark(ramAngle, c, R));
    painter.restore();
}
