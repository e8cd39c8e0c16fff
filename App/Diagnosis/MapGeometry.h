// MapGeometry: every number of the memory map's ring — arcs, the installed-memory angle, the segment in
// focus, radius, hit test, icon and label places, the bands to fill — as pure functions of the picture.
#pragma once

#include "App/Design/MemoryPicture.h"

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

// Ring angles are degrees clockwise from 12 o'clock. QPainter counts counter-clockwise from
// 3 o'clock, so every conversion goes through point(), sector() and arc() here (the last two on the
// session rings' RingGeometry, which draws its sectors the same way).
namespace MapGeometry {

// One drawn arc: a segment and the ring angles it spans.
struct Arc {
    MemoryPicture::Segment seg;
    double a0 = 0;
    double a1 = 0;

    bool operator==(const Arc&) const = default;
};

struct Arcs {
    QList<Arc> arcs;
    double total = 0;   // bytes the full circle stands for: the larger of held and installed memory
};

// The segments laid end to end from the top; short of the full circle while the apps hold less than
// the installed memory.
Arcs arcs(const MemoryPicture& picture);
// Where the installed memory ends: 360 while the apps hold no more than it.
double ramAngle(const MemoryPicture& picture);

// The index of the segment in focus: the hovered one, else the selected segment or the one whose
// findings hold the selected id, else the largest segment that is not the rest; none when only the
// rest is left.
std::optional<int> focus(const MemoryPicture& picture, const std::optional<QString>& hover,
                         const std::optional<QString>& selected);

// The ring's outer radius for the space it is given; never below 60.
double radius(QSizeF size);
// The point at a ring angle and a radius around c, in view coordinates (y down).
QPointF point(QPointF c, double r, double angle);
// The ring angle of a point seen from c, in [0, 360).
double angleOf(QPointF p, QPointF c);
// The id of the arc under a point: only strictly between 0.5·R and R + 4 from the centre, and only
// where an arc is (a0 ≤ angle < a1).
std::optional<QString> hit(QPointF p, QPointF c, double R, const QList<Arc>& arcs);

// An annular sector from ring angle phi0 clockwise to phi1, between radii r0 and r1.
QPainterPath sector(QPointF c, double r0, double r1, double phi0, double phi1);
// An open arc of radius r from ring angle phi0 clockwise to phi1.
QPainterPath arc(QPointF c, double r, double phi0, double phi1);

// An app icon on an arc of at least 14°.
struct IconPlace {
    QString id;
    IconRef icon;
    QPointF centre;
    double size = 0;

    bool operator==(const IconPlace&) const = default;
};
QList<IconPlace> icons(const QList<Arc>& arcs, QPointF c, double R);

// "16 GB memory", shown beside the installed-memory mark only when the apps hold more than it.
std::optional<QString> ramLabel(const MemoryPicture& picture);
// The centre of that label.
QPointF ramLabelCentre(double ramAngle, QPointF c, double R);
// The label's frame around that centre, moved inside `bounds` where it would stand out of them
// (a painted label is cut at the view's edge).
QRectF ramLabelFrame(double ramAngle, QPointF c, double R, QSizeF text, QSizeF bounds);

// One filled or stroked piece of the ring, in drawing order.
struct Piece {
    enum class Kind {
        band,      // the segment's own colour
        outline,   // the focused segment's border, stroked
        kept,      // the thin band of what stays
        quit,      // what quitting gives back, filled faintly and hatched
        free,      // what Free ends
    };
    Kind kind = Kind::band;
    int arc = 0;          // index into the arcs
    double r0 = 0;        // radii in points
    double r1 = 0;
    double from = 0;      // ring angles
    double to = 0;
    double opacity = 1;

    bool operator==(const Piece&) const = default;
};
// The pieces of every arc, in order; `active` is the id of the segment in focus.
QList<Piece> pieces(const QList<Arc>& arcs, double R, const std::optional<QString>& active);
// A segment's free and quit bytes as drawn: quit no more than the bytes, free no more than what quit leaves.
struct Parts {
    uint64_t kept = 0;
    uint64_t quit = 0;
    uint64_t free = 0;

    bool operator==(const Parts&) const = default;
};
Parts parts(const MemoryPicture::Segment& seg);

// The hatching of a quit band: parallel lines 6 apart covering the square of side 2R around c;
// with `within`, only those that cross that rectangle (the band's bounds), since the rest is clipped.
QList<QLineF> stripes(QPointF c, double R, std::optional<QRectF> within = std::nullopt);

// The arc beyond the installed memory: none when the apps fit in it.
struct Spill {
    double r = 0;
    double from = 0;
    double to = 360;

    bool operator==(const Spill&) const = default;
};
std::optional<Spill> spill(double ramAngle, double R);
// The mark where the installed memory ends, from 0.52·R to R + 14.
QLineF ramMark(double ramAngle, QPointF c, double R);
// A dash pattern of `on` and `off` points for a pen `width` wide: QPen counts in pen widths.
QList<qreal> dashPattern(qreal on, qreal off, qreal width);

// The readout in the middle of the ring for the segment in focus: its label, its amount, and what can
// come back (signal colour) or its share of the installed memory (secondary colour).
struct Centre {
    QString label;
    QString amount;        // number and unit joined by one space
    double amountSize = 18; // points
    QString line;
    bool signal = false;

    bool operator==(const Centre&) const = default;
};
std::optional<Centre> centre(const MemoryPicture& picture, std::optional<int> focus, double R);

// A part's share of a whole as a whole percentage, "<1%" for a share above 0 and under 1.
QString share(uint64_t part, uint64_t whole);

} // namespace MapGeometry
