// RingGeometry: sweeps, gaps and shades of the session rings, their paths and their words.
#include "App/Sessions/RingGeometry.h"

#include "Core/Base/Fmt.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace RingGeometry {

// Turns sessions and their processes into ring sectors, text and sizes, using plain values without
// widgets. Sessions or members become sectors with a start, sweep, gap and opacity in clockwise
// degrees, and sectorPath() converts those into a closed path for the painter. Footprints set the
// opacity through a square root, and in the ring of all sessions the sweep too. The sizing
// functions shrink the centre's text until it fits the hole.
QList<AgentSession> running(const QList<AgentSession>& sessions)
{
    QList<AgentSession> alive;
    for (const AgentSession& s : sessions)
        if (s.alive)
            alive.append(s);
    std::stable_sort(alive.begin(), alive.end(), [](const AgentSession& a, const AgentSession& b) {
        return a.footprintBytes() > b.footprintBytes();
    });
    return alive;
}

QList<Proc> sortedMembers(const AgentSession& session)
{
    QList<Proc> members = session.members;
    std::stable_sort(members.begin(), members.end(),
                     [](const Proc& a, const Proc& b) { return a.footprintBytes > b.footprintBytes; });
    return members;
}

// The square root keeps small footprints visible: a quarter of the largest gives 0.5, not 0.25.
double ratio(uint64_t footprint, double largest)
{
    // Every footprint 0 would be 0 / 0: such a ring is drawn at its faintest.
    if (!(largest > 0))
        return 0;
    return std::sqrt(double(footprint) / largest);
}

// Ranges from 0.12 to 0.42; a quarter of the largest gives 0.5 × 0.3 + 0.12 = 0.27.
double baseShade(uint64_t footprint, double largest)
{
    return ratio(footprint, largest) * 0.3 + 0.12;
}

double shade(double base, int32_t pid, std::optional<int32_t> hovered)
{
    if (!hovered)
        return base;
    // 0.6 lies above the highest base shade of 0.42, so the hovered sector stands out while the
    // largest of the others drops to 0.252.
    return *hovered == pid ? 0.6 : 0.6 * base;
}

QList<Sector> sessionsSectors(const QList<AgentSession>& sessions, std::optional<int32_t> hovered)
{
    QList<Sector> sectors;
    if (sessions.isEmpty())
        return sectors;
    uint64_t total = 0;
    double largest = 0;
    for (const AgentSession& s : sessions) {
        total += s.footprintBytes();
        largest = std::max(largest, double(s.footprintBytes()));
    }
    // With every footprint 0 the divisor becomes 1, so each sweep is 0 instead of NaN and the
    // canvas paints none of them.
    const double denominator = total == 0 ? 1.0 : double(total);
    double at = 0;
    for (const AgentSession& s : sessions) {
        const uint64_t footprint = s.footprintBytes();
        const double sweep = double(footprint) * 360.0 / denominator;
        // The cap takes over from a sweep of 7.5 degrees; a sweep of 5 gives up 1 and keeps 4
        // filled.
        const double gap = std::min(0.2 * sweep, 1.5);
        sectors.append({s.id, at, sweep - gap, gap, shade(baseShade(footprint, largest), s.id, hovered)});
        // Advances by the whole share, gap included, so the shares close at 360. Footprints of 600
        // and 300 start at 0 and 240 and fill 238.5 and 118.5 degrees.
        at += sweep;
    }
    return sectors;
}

QList<Sector> sessionSlices(const AgentSession& session)
{
    QList<Sector> slices;
    const QList<Proc> members = sortedMembers(session);
    if (members.isEmpty())
        return slices;
    // The first member is the largest because sortedMembers() put it there; the empty check above
    // must come before first().
    const double largest = double(members.first().footprintBytes);
    const double step = 360.0 / double(members.size());
    // Three members get steps of 120 with 118.8 filled. Above 60 members the step is under 6
    // degrees and the gap shrinks with it.
    const double gap = std::min(0.2 * step, 1.2);
    for (qsizetype i = 0; i < members.size(); ++i)
        slices.append({members[i].id, double(i) * step, step - gap, gap,
                       ratio(members[i].footprintBytes, largest) * 0.22 + 0.08});
    return slices;
}

double qtAngle(double degrees)
{
    // Twelve o'clock, 0, becomes 90; three o'clock, 90, becomes 0.
    return 90.0 - degrees;
}

QPainterPath sectorPath(QPointF centre, double outer, double inner, double start, double sweep)
{
    const QRectF out(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF in(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    QPainterPath path;
    path.arcMoveTo(out, qtAngle(start));
    // A negative sweep runs clockwise in Qt. The next arcTo() first draws a straight line to the
    // inner arc's start, and closing the path adds the other radial edge.
    path.arcTo(out, qtAngle(start), -sweep);
    path.arcTo(in, qtAngle(start + sweep), sweep);
    path.closeSubpath();
    return path;
}

std::array<QString, 2> totalAmount(const QList<AgentSession>& sessions)
{
    uint64_t total = 0;
    for (const AgentSession& s : sessions)
        total += s.footprintBytes();
    return Fmt::amount(total);
}

QString sessionCount(qsizetype n)
{
    return Fmt::plural(n, QStringLiteral("AI coding session"));
}

QString sessionsAccessibleName(const QList<AgentSession>& sessions)
{
    const std::array<QString, 2> total = totalAmount(sessions);
    QStringList each;
    for (const AgentSession& s : sessions)
        each.append(Fmt::mb(s.footprintBytes()));
    return total[0] + QLatin1Char(' ') + total[1] + QStringLiteral(" across ") + sessionCount(sessions.size())
        + QStringLiteral(": ") + each.join(QStringLiteral(", "));
}

QString sessionAccessibleName(const AgentSession& session)
{
    return session.tool + QStringLiteral(" session, ") + Fmt::plural(session.members.size(), QStringLiteral("process"))
        + QStringLiteral(", ") + Fmt::mb(session.footprintBytes());
}

double sessionsSide(double width, double column)
{
    // Leading and trailing margins of 24 and the spacing of 32 between ring and list.
    return std::clamp(width - 24 - 32 - 24 - column, 220.0, 300.0);
}

double readoutSize(double side)
{
    return 52.0 * side / 300.0;
}

double centreScale(double radius, QSizeF upper, QSizeF lower, double spacing, double margin)
{
    const double room = radius - margin;
    if (!(room > 0))
        return 0;
    // Both lines reach out to the stack's top or bottom edge, half its height from the centre.
    auto fits = [&](double scale) {
        // Only the lines scale, the spacing stays fixed. The wider line's half width is tested at
        // the full half height, which covers the corners of both.
        const double half = ((upper.height() + lower.height()) * scale + spacing) / 2;
        const double wide = std::max(upper.width(), lower.width()) * scale / 2;
        return wide * wide + half * half <= room * room;
    };
    if (fits(1))
        return 1;
    double low = 0;
    double high = 1;
    // Halves the interval 30 times, keeping `low` at a scale that fits, or 0, and `high` at one
    // that does not. Returning `low` therefore never overshoots the hole.
    for (int i = 0; i < 30; ++i) {
        const double mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

double figureSize(double size)
{
    // The minimum holds up to a size of 150: a ring of 72 would get 5.76 and takes 12.
    return std::max(0.08 * size, 12.0);
}

double iconSize(double size)
{
    return 0.24 * size;
}

double figureRoom(double hole)
{
    return hole * 0.8;   // 2 × sqrt(1 − 0.6²) × the radius
}

double figurePoints(const QFont& font, const QString& text, double points, double room)
{
    const auto width = [&](double size) {
        QFont sized = font;
        sized.setPointSizeF(size);
        return QFontMetricsF(sized).horizontalAdvance(text);
    };
    double size = points;
    const double wide = width(size);
    // Text without width, such as an empty string, returns here, before the division by its width.
    if (wide <= room || wide <= 0)
        return size;
    // Widths grow about in proportion to the size; hinting may need a step or two more.
    size = std::floor(points * room / wide * 4) / 4;
    // The estimate was rounded down to a quarter point: 12 points at width 40 for a room of 35.7
    // gives 10.5. This loop only trims what still measures too wide.
    while (size > 1 && width(size) > room)
        size -= 0.25;
    // A tiny room can round the estimate down to 0, which is no valid point size for a font; text
    // may then exceed the room.
    return std::max(size, 1.0);
}

} // namespace RingGeometry
