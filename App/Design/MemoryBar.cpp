// MemoryBar: the bar's geometry, its painting and the tooltips found by hit-testing the geometry.
#include "App/Design/MemoryBar.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Hatch.h"
#include "App/Design/IconView.h"
#include "Core/Base/Fmt.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QToolTip>

#include <algorithm>

namespace {
// Lays a memory picture out as rectangles, then paints them and answers tooltips from the same
// rectangles. currentGeometry() works them out anew from the widget's fields and width, so a
// setter need only store its value and ask for a repaint. Segments run left to right in the
// picture's order, and painting relies on both lists sharing their indexes. Bar coordinates begin
// at the bar's top edge, so painting and hit-testing both shift by barTop().
constexpr qreal radius = 4;
constexpr qreal captionGap = 4;      // between the marker and the caption
constexpr qreal captionReserve = 130; // the caption starts at most this far before the bar's end
constexpr qreal labelGap = 8;        // labels stop this far before the caption
constexpr qreal belowBar = 3;
constexpr qreal restOpacity = 0.07;

// The dashed outline, drawn once per size, colour and pixel ratio: dashing a stroke is the costliest
// part of a bar's paint.
QPixmap outline(QSizeF size, const QColor& color, qreal ratio)
{
    // A 320 by 14 bar at a ratio of 2 needs a 640 by 28 image; the ratio set on the image makes it
    // draw at 320 by 14 again.
    const QSize device = (size * ratio).toSize();
    // The key must name every input that changes the drawing. Without the colour or the ratio, a
    // palette change or a move to another screen would bring back the wrong pixmap.
    const QString key = QStringLiteral("rv.bar-outline:%1x%2:%3:%4").arg(size.width()).arg(size.height())
                            .arg(color.rgba(), 0, 16).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen dashes(color, 1);
        dashes.setDashPattern({3, 2});
        QPainterPath path;
        // The half-point inset keeps the whole 1-point stroke within the image, which would
        // otherwise cut off its outer half.
        path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.strokePath(path, dashes);
    }
    QPixmap out = QPixmap::fromImage(image);
    QPixmapCache::insert(key, out);
    return out;
}
}

QRectF MemoryBar::Segment::frame() const
{
    qreal right = kept.right();
    if (quit)
        right = std::max(right, quit->right());
    if (free)
        right = std::max(right, free->right());
    return QRectF(kept.left(), kept.top(), right - kept.left(), kept.height());
}

std::optional<int> MemoryBar::Geometry::segmentAt(QPointF point) const
{
    // Segments may run past the bar's end, so this test must come first to keep their hidden parts
    // from matching.
    if (!bar.contains(point))
        return std::nullopt;
    for (int i = 0; i < segments.size(); ++i) {
        const QRectF frame = segments[i].frame();
        // The right edge is excluded: with frames from 0 to 100 and from 101.5 to 150, x = 100 is
        // already in the gap. A frame 0 wide never matches.
        if (point.x() >= frame.left() && point.x() < frame.right())
            return i;
    }
    return std::nullopt;
}

qreal MemoryBar::span(uint64_t bytes, double scale, qreal width)
{
    // 8 GB on a 320-point bar standing for 32 GB spans 80 points. The scale must not be 0;
    // geometry() passes at least 1.
    return qreal(double(bytes) / scale * width);
}

QString MemoryBar::labelText(const MemoryPicture::Segment& segment)
{
    // The label is copied because remove() edits in place, and it takes out the word wherever it
    // occurs. tooltipText() keeps the full name.
    const QString name = segment.id == QLatin1String("rest")
        ? QStringLiteral("Everything else")
        : QString(segment.label).remove(QStringLiteral("Google "));
    return name + QLatin1Char(' ') + Fmt::gb(segment.bytes) + QStringLiteral(" GB");
}

QString MemoryBar::tooltipText(const MemoryPicture::Segment& segment)
{
    const QString name = segment.id == QLatin1String("rest") ? QStringLiteral("Everything else") : segment.label;
    return name + QLatin1Char(' ') + Fmt::gb(segment.bytes) + QStringLiteral(" GB");
}

QList<MemoryBar::Placed> MemoryBar::placed(const MemoryPicture& picture, double scale, qreal width,
                                           std::optional<qreal> limit)
{
    QList<Placed> out;
    qreal x = 0;
    for (const MemoryPicture::Segment& segment : picture.segments) {
        const qreal w = span(segment.bytes, scale, width);
        qreal room = w - 4;
        if (limit)
            room = std::min(room, *limit - x - labelGap);
        // A 100-point segment at x = 0 with a limit of 70 has min(96, 62) = 62 points and gets its
        // label; with a limit of 65 it has 57 and is skipped.
        if (room >= labelRoom)
            out.append({x, room, labelText(segment)});
        x += w + spacing;
    }
    return out;
}

MemoryBar::Geometry MemoryBar::geometry(const MemoryPicture& picture, std::optional<uint64_t> scale, qreal width,
                                        qreal height, qreal iconSize, const std::optional<QString>& highlight,
                                        bool labels)
{
    Geometry g;
    g.width = width;
    g.height = height;
    // The floor of 1 avoids a division by zero when the picture is empty and its ram unknown.
    g.scale = std::max(1.0, double(scale ? *scale : std::max(picture.ram, picture.held())));
    g.bar = QRectF(0, 0, width, height);

    qreal x = 0;
    for (const MemoryPicture::Segment& s : picture.segments) {
        Segment out;
        out.id = s.id;
        // Free and quit bytes may together exceed the segment's bytes, and an unsigned subtraction
        // would then wrap. 10 GB with 4 free and 3 to quit keeps 3; with 4 free and 8 to quit it
        // keeps 0.
        const uint64_t keptBytes = s.bytes > s.freeBytes + s.quitBytes ? s.bytes - s.freeBytes - s.quitBytes : 0;
        const qreal kept = std::max<qreal>(0, span(keptBytes, g.scale, width));
        out.kept = QRectF(x, 0, kept, height);
        qreal end = x + kept;
        if (s.quitBytes > 0) {
            const qreal quit = span(s.quitBytes, g.scale, width);
            out.quit = QRectF(end, 0, quit, height);
            end += quit;
        }
        if (s.freeBytes > 0) {
            // The minimum keeps a tiny freeable amount visible. It may be wider than its true
            // share, which pushes the following segments to the right.
            const qreal free = std::max(minimumFree, span(s.freeBytes, g.scale, width));
            out.free = QRectF(end, 0, free, height);
            end += free;
        }
        out.ground = s.id == QLatin1String("rest") ? Segment::Ground::rest
            : s.icon                               ? Segment::Ground::icon
                                                   : Segment::Ground::data;
        // The icon needs more than 3 points on either side within the kept part, so a 14-point
        // icon shows only when that part is wider than 20.
        if (s.icon && kept > iconSize + 6)
            out.icon = QRectF(x + (kept - iconSize) / 2, (height - iconSize) / 2, iconSize, iconSize);
        out.opacity = !highlight || *highlight == s.id ? 1.0 : dimmed;
        out.tooltip = tooltipText(s);
        g.segments.append(out);
        x = end + spacing;
    }

    std::optional<qreal> limit;
    if (picture.ram > 0) {
        const qreal memory = span(picture.ram, g.scale, width);
        // When memory fills the whole bar, the marker is pulled back inside: at a width of 320 it
        // starts at 318.5.
        g.marker = QRectF(std::min(memory, width - markerWidth), -markerOverhang, markerWidth,
                          height + 2 * markerOverhang);
        // The caption needs the bar to go on for more than 4 points past the memory's end, which
        // happens only when the scale exceeds the ram.
        if (labels && memory < width - captionGap) {
            // Never left of the bar, where a narrow bar would push it out of sight.
            const qreal left = std::max<qreal>(0, std::min(memory + captionGap, width - captionReserve));
            g.caption = QPointF(left, height + belowBar);
            g.captionText = Fmt::ram(picture.ram) + QStringLiteral(" memory · then disk");
            limit = left;
        }
    }
    // Labels come last because they must stop short of the caption, whose left edge is known only
    // now.
    if (labels)
        g.labels = placed(picture, g.scale, width, limit);
    return g;
}

MemoryBar::MemoryBar(MemoryPicture picture, std::optional<uint64_t> scale, qreal height, qreal iconSize,
                     std::optional<QString> highlight, bool labels, QWidget* parent)
    : QWidget(parent)
    , picture_(std::move(picture))
    , scale_(scale)
    , height_(height)
    , iconSize_(iconSize)
    , highlight_(std::move(highlight))
    , labels_(labels)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(Fmt::visible(picture_.summary()));
    setFont(RVFont::rvCaption());
}

void MemoryBar::setPicture(const MemoryPicture& picture)
{
    // An equal picture costs no repaint. A new one must also renew the accessible name, which is
    // built from the picture.
    if (picture == picture_)
        return;
    picture_ = picture;
    setAccessibleName(Fmt::visible(picture_.summary()));
    update();
}

void MemoryBar::setScale(std::optional<uint64_t> scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    update();
}

MemoryBar::Geometry MemoryBar::currentGeometry() const
{
    return geometry(picture_, scale_, width(), height_, iconSize_, highlight_, labels_);
}

QSize MemoryBar::sizeHint() const
{
    // A 14-point bar asks for 4 + 14 + 18 = 36 points with labels and 4 + 14 + 4 = 22 without.
    const qreal tall = markerOverhang + height_ + (labels_ ? labelsHeight : markerOverhang);
    return QSize(320, int(std::ceil(tall)));
}

QSize MemoryBar::minimumSizeHint() const
{
    // The minimum width of 0 lets a layout squeeze the bar as far as it likes, while the height
    // stays whole.
    return QSize(0, sizeHint().height());
}

bool MemoryBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Geometry g = currentGeometry();
        const std::optional<int> at = g.segmentAt(QPointF(help->pos()) - QPointF(0, barTop()));
        if (at)
            QToolTip::showText(help->globalPos(), Fmt::visible(g.segments[*at].tooltip), this);
        else
            QToolTip::hideText();
        // Returning true marks the event as handled, even when there was no segment to describe.
        return true;
    }
    return QWidget::event(event);
}

void MemoryBar::paintEvent(QPaintEvent*)
{
    const Geometry g = currentGeometry();
    const QPalette& colors = palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, barTop());

    QPainterPath shape;
    shape.addRoundedRect(g.bar, radius, radius);
    if (!g.bar.isEmpty())
        painter.drawPixmap(g.bar.topLeft(), outline(g.bar.size(), RVColor::rvSeparator(colors), painter.device()->devicePixelRatioF()));

    painter.save();
    // The clip rounds the outer corners and cuts off segments that run past the bar's end.
    painter.setClipPath(shape);
    const QColor amber = RVColor::rvSignalFill().resolve(colors);
    for (int i = 0; i < g.segments.size(); ++i) {
        const Segment& s = g.segments[i];
        const MemoryPicture::Segment& source = picture_.segments[i];
        // Each later segment starts further right, so none of them can be visible either.
        if (s.kept.left() >= g.width)
            break;
        painter.setOpacity(s.opacity);
        if (s.kept.width() > 0) {
            QColor ground;
            switch (s.ground) {
            case Segment::Ground::rest:
                ground = RVColor::primary(colors);
                ground.setAlphaF(float(restOpacity));
                break;
            // geometry() chooses this ground only for a segment with an icon, so the optional
            // holds a value here.
            case Segment::Ground::icon: ground = AppIcons::tint(*source.icon, colors); break;
            case Segment::Ground::data: ground = RVColor::rvData(colors); break;
            }
            painter.fillRect(s.kept, ground);
        }
        if (s.icon)
            IconView::paint(painter, *source.icon, s.icon->center(), s.icon->width(), colors, devicePixelRatioF());
        if (s.quit)
            Hatch::paint(painter, *s.quit, amber);
        if (s.free)
            painter.fillRect(*s.free, amber);
    }
    // Restoring drops the clip and the last segment's opacity; otherwise the marker would lose its
    // overhang and could be drawn dimmed.
    painter.restore();

    if (g.marker)
        painter.fillRect(*g.marker, RVColor::primary(colors));

    if (!g.caption && g.labels.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(RVColor::secondary(colors));
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.height();
    if (g.caption)
        painter.drawText(QRectF(*g.caption, QSizeF(metrics.horizontalAdvance(g.captionText) + 1, lineHeight)),
                         Qt::AlignLeft | Qt::AlignTop, g.captionText);
    for (const Placed& label : g.labels)
        painter.drawText(QRectF(label.x, g.height + belowBar, label.width, lineHeight), Qt::AlignLeft | Qt::AlignTop,
                         metrics.elidedText(Fmt::visible(label.text), Qt::ElideRight, label.width));
}
