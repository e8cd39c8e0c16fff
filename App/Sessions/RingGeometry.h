// RingGeometry: the sectors, shades and words of the two session rings, as plain values.
#pragma once

#include "Core/Process/Classifier.h"

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Angles here are degrees measured clockwise from twelve o'clock, as the rings are designed;
// qtAngle() turns one into QPainter's counter-clockwise degrees from three o'clock.
namespace RingGeometry {

// One filled sector: from `start` clockwise through `sweep`, then `gap` left empty before the next.
struct Sector {
    int32_t pid = 0;       // the session's root, or the member process
    double start = 0;
    double sweep = 0;      // the filled part
    double gap = 0;
    double opacity = 0;    // of the primary colour

    bool operator==(const Sector&) const = default;
};

// The inner radius as a share of the outer one.
constexpr double sessionsHole = 0.7;
constexpr double sessionHole = 0.62;

// The sessions that run now, largest footprint first; equal footprints keep their order. The
// leftovers of ended sessions are not among them.
QList<AgentSession> running(const QList<AgentSession>& sessions);
// A session's members, largest footprint first; equal footprints keep their order.
QList<Proc> sortedMembers(const AgentSession& session);

// sqrt(footprint / largest), or 0 when the largest is 0.
double ratio(uint64_t footprint, double largest);
// The ring of all sessions: base shade sqrt(footprint / largest) × 0.3 + 0.12.
double baseShade(uint64_t footprint, double largest);
// 0.6 for the hovered session, 0.6 × the base shade for the others while one is hovered.
double shade(double base, int32_t pid, std::optional<int32_t> hovered);

// One sector per session in list order, each its share of 360 degrees less a gap of a fifth of it,
// at most 1.5 degrees; none for an empty list.
QList<Sector> sessionsSectors(const QList<AgentSession>& sessions, std::optional<int32_t> hovered);
// One equal slice per member, largest first from twelve o'clock, with a gap of a fifth of a slice
// at most 1.2 degrees, shaded sqrt(footprint / largest) × 0.22 + 0.08; none without members.
QList<Sector> sessionSlices(const AgentSession& session);

// QPainter's angle (counter-clockwise from three o'clock) for an angle of the design.
double qtAngle(double degrees);
// The ring sector between radii `inner` and `outer` about `centre`: the outer arc clockwise, the
// inner arc back, closed.
QPainterPath sectorPath(QPointF centre, double outer, double inner, double start, double sweep);

// The centre of the ring of all sessions: the total as number and unit, and "3 AI coding sessions".
std::array<QString, 2> totalAmount(const QList<AgentSession>& sessions);
QString sessionCount(qsizetype n);
// "900 MB across 2 AI coding sessions: 600 MB, 300 MB" (the amounts' units after no-break spaces).
QString sessionsAccessibleName(const QList<AgentSession>& sessions);
// "claude session, 3 processes, 850 MB": the raw tool, not its display name.
QString sessionAccessibleName(const AgentSession& session);
// The ring of all sessions is 300 points wide beside its list; a page too narrow for both gives the
// list its whole width `column` (its names uncut) and the ring what is left of `width`, down to 220.
double sessionsSide(double width, double column);
// Its total's figure: 52 points at 300, in proportion below.
double readoutSize(double side);
// The factor (1 at most) by which two lines stacked `spacing` apart in the centre of a hole of
// `radius` shrink so that every corner of both stays `margin` inside the hole: the figure of
// `upper` size over the count of `lower` size.
double centreScale(double radius, QSizeF upper, QSizeF lower, double spacing, double margin = 4);
// The size of the figure under the icon of a ring `size` points wide: 0.08 × size, at least 12.
double figureSize(double size);
// The icon's side: 0.24 × size.
double iconSize(double size);
// The width the figure may take in a hole `hole` wide: the chord 0.6 of the radius below the
// centre, where the figure's line sits under the icon.
double figureRoom(double hole);
// The figure's point size: `points`, or less, so that `text` in `font` is at most `room` wide.
double figurePoints(const QFont& font, const QString& text, double points, double room);

} // namespace RingGeometry
