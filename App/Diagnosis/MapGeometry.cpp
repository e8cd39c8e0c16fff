// MapGeometry: the memory map's angles, radii, hit test and pieces, from the picture alone.
#include "App/Diagnosis/MapGeometry.h"

#include "App/Sessions/RingGeometry.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/Decimal.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MapGeometry {

namespace {

// Turns a memory picture into the numbers a ring is drawn and clicked by, keeping no state. arcs()
// lays the segments out in degrees; hit(), icons() and pieces() work on that list, while the angle
// from ramAngle() feeds the label, the spill and the mark. Both scale by the same total, the
// larger of held and installed memory, which is what makes the mark line up with the arcs.
// Painting and hit testing agree only while callers pass the same centre and R to both.
constexpr double degrees = 180.0 / std::numbers::pi;

// QPainterPath::arcTo takes the circle's bounding rectangle, not a centre and radius.
QRectF circle(QPointF c, double r)
{
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

} // namespace

Arcs arcs(const MemoryPicture& picture)
{
    Arcs out;
    // With 16 GB installed, segments adding up to 12 GB end at 270° and leave a gap; with 20 GB
    // held, the circle stands for 20 GB.
    out.total = double(std::max(picture.held(), picture.ram));
    double running = 0;
    for (const MemoryPicture::Segment& seg : picture.segments) {
        // A total of 0 gives arcs of no width. They are still appended, so an arc's index stays
        // equal to its segment's index.
        const double a1 = out.total > 0 ? running + double(seg.bytes) / out.total * 360.0 : running;
        out.arcs.append({seg, running, a1});
        running = a1;
    }
    return out;
}

double ramAngle(const MemoryPicture& picture)
{
    const double total = double(std::max(picture.held(), picture.ram));
    // 20 GB held on 16 GB gives 16 / 20 · 360 = 288°. This test also keeps a total of 0 out of the
    // division.
    if (total <= 0 || picture.held() <= picture.ram)
        return 360.0;
    return double(picture.ram) / total * 360.0;
}

std::optional<int> focus(const MemoryPicture& picture, const std::optional<QString>& hover,
                         const std::optional<QString>& selected)
{
    // A hovered id hides the selected one even if it matches no segment; the search then falls
    // through to the largest.
    const std::optional<QString> key = hover ? hover : selected;
    if (key) {
        for (int i = 0; i < picture.segments.size(); ++i) {
            const MemoryPicture::Segment& seg = picture.segments.at(i);
            if (seg.id == *key || seg.findingIDs.contains(*key))
                return i;
        }
    }
    std::optional<int> largest;
    for (int i = 0; i < picture.segments.size(); ++i) {
        const MemoryPicture::Segment& seg = picture.segments.at(i);
        // The rest is skipped in this fallback alone; a hovered or selected id can still put it in
        // focus.
        if (seg.id == QLatin1String("rest"))
            continue;
        // The strict comparison keeps the earlier segment when two are equally large.
        if (!largest || seg.bytes > picture.segments.at(*largest).bytes)
            largest = i;
    }
    return largest;
}

double radius(QSizeF size)
{
    // The 22 points leave room for what stands outside the ring, such as the mark reaching R + 14.
    // A 300 × 200 view gives 100 − 22 = 78.
    return std::max(std::min(size.width(), size.height()) / 2.0 - 22.0, 60.0);
}

QPointF point(QPointF c, double r, double angle)
{
    // Cosine and sine start at 3 o'clock, hence the 90° taken off. As y grows downwards, a growing
    // angle already runs clockwise: angle 0 gives (c.x, c.y − r), the top.
    const double t = (angle - 90.0) / degrees;
    return QPointF(c.x() + r * std::cos(t), c.y() + r * std::sin(t));
}

double angleOf(QPointF p, QPointF c)
{
    // atan2 gives −180 to 180, so the sum runs from −90 to 270, and the upper left quarter needs a
    // full turn added: −135 becomes −45, then 315.
    double angle = std::atan2(p.y() - c.y(), p.x() - c.x()) * degrees + 90.0;
    if (angle < 0)
        angle += 360.0;
    return angle;
}

std::optional<QString> hit(QPointF p, QPointF c, double R, const QList<Arc>& arcs)
{
    const double d = std::hypot(p.x() - c.x(), p.y() - c.y());
    // The bands start at 0.55·R and end at R, so the pointer has a little slack on both sides.
    if (!(d > 0.5 * R && d < R + 4))
        return std::nullopt;
    const double angle = angleOf(p, c);
    // An angle on a shared border belongs to the later arc, and an arc of no width can't be hit.
    for (const Arc& a : arcs)
        if (a.a0 <= angle && angle < a.a1)
            return a.seg.id;
    return std::nullopt;
}

QPainterPath sector(QPointF c, double r0, double r1, double phi0, double phi1)
{
    // The helper takes r1 before r0, and a span instead of an end angle.
    QPainterPath path = RingGeometry::sectorPath(c, r1, r0, phi0, phi1 - phi0);
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath arc(QPointF c, double r, double phi0, double phi1)
{
    QPainterPath path;
    // Without this move, arcTo would join the path's origin to the arc with a straight line.
    path.moveTo(point(c, r, phi0));
    // A positive sweep runs counter-clockwise in Qt, so the clockwise span is negated.
    path.arcTo(circle(c, r), RingGeometry::qtAngle(phi0), -(phi1 - phi0));
    return path;
}

QList<IconPlace> icons(const QList<Arc>& arcs, QPointF c, double R)
{
    QList<IconPlace> out;
    for (const Arc& a : arcs) {
        if (a.a1 - a.a0 < 14.0 || !a.seg.icon)
            continue;
        // 0.7·R is about the middle of the band from 0.55·R to 0.84·R. The size stops growing at R
        // = 140.
        out.append({a.seg.id, *a.seg.icon, point(c, 0.7 * R, (a.a0 + a.a1) / 2.0), std::min(0.2 * R, 28.0)});
    }
    return out;
}

std::optional<QString> ramLabel(const MemoryPicture& picture)
{
    // The same 359° limit as in spill(), so the label and the dashed arc come and go together.
    if (ramAngle(picture) >= 359.0)
        return std::nullopt;
    return Fmt::ram(picture.ram) + QStringLiteral(" memory");
}

QPointF ramLabelCentre(double ramAngle, QPointF c, double R)
{
    const double t = (ramAngle - 90.0) / degrees;
    return QPointF(c.x() + std::cos(t) * (R + 18), c.y() + std::sin(t) * (R + 16) - 8);
}

QRectF ramLabelFrame(double ramAngle, QPointF c, double R, QSizeF text, QSizeF bounds)
{
    const QPointF at = ramLabelCentre(ramAngle, c, R);
    // The inner max keeps the upper limit from falling below 0, which std::clamp does not allow.
    // Text wider than the bounds starts at 0.
    const double x = std::clamp(at.x() - text.width() / 2, 0.0, std::max(0.0, bounds.width() - text.width()));
    const double y = std::clamp(at.y() - text.height() / 2, 0.0, std::max(0.0, bounds.height() - text.height()));
    return QRectF(QPointF(x, y), text);
}

Parts parts(const MemoryPicture::Segment& seg)
{
    Parts p;
    p.quit = std::min(seg.quitBytes, seg.bytes);
    // Quit is taken first and free from what it leaves, so the unsigned subtractions can't wrap
    // and the parts add up to the bytes. 100 bytes with quit 80 and free 50 become 80, 20 and 0
    // kept.
    p.free = std::min(seg.freeBytes, seg.bytes - p.quit);
    p.kept = seg.bytes - p.quit - p.free;
    return p;
}

QList<Piece> pieces(const QList<Arc>& arcs, double R, const std::optional<QString>& active)
{
    QList<Piece> out;
    for (int i = 0; i < arcs.size(); ++i) {
        const Arc& a = arcs.at(i);
        const double span = a.a1 - a.a0;
        // The gap at either end is 0.3°, or a quarter of a narrow arc: a span of 0.4° loses 0.1°
        // twice and still shows 0.2°.
        const double g = std::min(0.25 * span, 0.3);
        const double s = a.a0 + g;
        const double e = a.a1 - g;
        const bool focused = active && *active == a.seg.id;
        const bool dimmed = active && !focused;
        const double dim = dimmed ? 0.5 : 1.0;

        out.append({Piece::Kind::band, i, 0.55 * R, 0.84 * R, s, e, dim});
        if (focused)
            out.append({Piece::Kind::outline, i, 0.55 * R, 0.84 * R, s, e, 1});

        const Parts p = parts(a.seg);
        const double base = double(std::max<uint64_t>(a.seg.bytes, 1));
        // Measured from a0, not from the gap's end, so the split stays in proportion. If little is
        // kept, k can fall before s, and the max below stops the piece from running backwards.
        const double k = a.a0 + span * double(p.kept) / base;
        out.append({Piece::Kind::kept, i, 0.87 * R, 0.9 * R, s, std::max(s, k), dim});
        const double q = span * double(p.quit) / base;
        if (q > 0)
            out.append({Piece::Kind::quit, i, 0.87 * R, R, k, k + q, 1});
        if (p.free != 0)
            out.append({Piece::Kind::free, i, 0.87 * R, R, k + q, std::max(e, k + q + 2.0), 1});
    }
    return out;
}

QList<QLineF> stripes(QPointF c, double R, std::optional<QRectF> within)
{
    QList<QLineF> out;
    // A line climbs 2R to the right as it rises 2R, so those that cross the square start between
    // c.x − 3R and c.x + R.
    for (double x = c.x() - 3 * R; x < c.x() + R; x += 6) {
        if (within) {
            // Along the line x grows as y falls: x(y) = x + (c.y + R − y).
            const double low = x + c.y() + R - within->bottom();
            const double high = x + c.y() + R - within->top();
            if (high < within->left() || low > within->right())
                continue;
        }
        out.append(QLineF(x, c.y() + R, x + 2 * R, c.y() - R));
    }
    return out;
}

std::optional<Spill> spill(double ramAngle, double R)
{
    if (ramAngle >= 359.0)
        return std::nullopt;
    return Spill{R + 8, ramAngle, 360.0};
}

QLineF ramMark(double ramAngle, QPointF c, double R)
{
    return QLineF(point(c, 0.52 * R, ramAngle), point(c, R + 14, ramAngle));
}

QList<qreal> dashPattern(qreal on, qreal off, qreal width)
{
    // 3 on and 3 off with a pen 1.5 wide become 2 and 2. The width must not be 0.
    return {on / width, off / width};
}

std::optional<Centre> centre(const MemoryPicture& picture, std::optional<int> focus, double R)
{
    if (!focus || *focus < 0 || *focus >= picture.segments.size())
        return std::nullopt;
    const MemoryPicture::Segment& seg = picture.segments.at(*focus);
    Centre out;
    out.label = seg.label;
    const auto amount = Fmt::amount(seg.bytes);
    out.amount = amount[0] + QLatin1Char(' ') + amount[1];
    out.amountSize = std::max(0.16 * R, 18.0);
    const uint64_t back = seg.freeBytes + seg.quitBytes;
    if (back == 0) {
        out.line = share(seg.bytes, picture.ram) + QStringLiteral(" of memory");
    } else {
        out.line = Fmt::mb(back) + QStringLiteral(" can come back");
        out.signal = true;
    }
    return out;
}

QString share(uint64_t part, uint64_t whole)
{
    // Converting to double before multiplying by 100 avoids integer overflow, and a whole of 0 is
    // divided as 1.
    const double p = double(part) * 100.0 / double(std::max<uint64_t>(whole, 1));
    if (p > 0 && p < 1)
        return QStringLiteral("<1%");
    return Decimal::fixed(p, 0) + QLatin1Char('%');
}

} // namespace MapGeometry
