/*
 * Checks how held memory is drawn as a ring, from the numbers to the pixels. A picture's segments
 * become arcs, the arcs become bands, icons and hit areas, and a separate angle says where the
 * installed memory ends. The angles are degrees clockwise from 12 o'clock, and lengths follow from
 * the ring's radius R. Most of this is checked as plain geometry; the drawing and the widget come
 * last and look up points with the same functions, so a fault in the geometry shows up there as
 * well.
 */
#include "App/Diagnosis/MapGeometry.h"
#include "App/Diagnosis/MemoryMapRing.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>

using namespace FindingFixtures;
using MapGeometry::Arc;
using MapGeometry::Piece;
using Segment = MemoryPicture::Segment;

namespace {

constexpr uint64_t ram16 = 16 * GiB;

// Sizes are in bytes and free comes before quit. The label is the id, also for "rest", which gets
// no icon even if one is passed. The finding ids let a selection made by finding lead back to its
// segment.
Segment seg(const QString& id, uint64_t bytes, uint64_t freeBytes = 0, uint64_t quitBytes = 0,
            QStringList findings = {}, std::optional<IconRef> icon = IconRef::symbol("gearshape"))
{
    Segment s;
    s.id = id;
    s.label = id;
    s.icon = id == "rest" ? std::nullopt : icon;
    s.bytes = bytes;
    s.freeBytes = freeBytes;
    s.quitBytes = quitBytes;
    s.findingIDs = std::move(findings);
    return s;
}

MemoryPicture picture(QList<Segment> segments, uint64_t ram = ram16)
{
    MemoryPicture p;
    p.segments = std::move(segments);
    p.ram = ram;
    return p;
}

// Builds arcs straight from start and end angles, named s0, s1 and so on. Their segments hold a
// single byte each, so results can depend on the angles alone.
QList<Arc> arcsAt(QList<std::pair<double, double>> spans)
{
    QList<Arc> arcs;
    int n = 0;
    for (auto [a0, a1] : spans)
        arcs.append({seg(QString("s%1").arg(n++), 1), a0, a1});
    return arcs;
}

} // namespace

class TestMemoryMap : public QObject {
    Q_OBJECT
private slots:
    // Fixes the decimal point and the thousands comma in texts such as "4.1 GB" and "1,024 MB",
    // whatever the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The apps' memory laid out from the top; the installed memory's angle and what lies past it.
    void arcsAndRamAngle_data()
    {
        QTest::addColumn<QList<uint64_t>>("sizes");
        QTest::addColumn<QList<double>>("ends");
        QTest::addColumn<double>("ramAngle");
        QTest::addColumn<bool>("spill");
        QTest::addColumn<QString>("ramLabel");

        // While the apps fit, the full circle is the installed memory: 16 GiB over 360° is 22.5°
        // per GiB, so 4 GiB end at 90° and 2 more at 135°. The rest of the ring stays empty.
        QTest::newRow("6 of 16 GB: stops at 135°") << QList<uint64_t>{4 * GiB, 2 * GiB} << QList<double>{90, 135}
                                                 << 360.0 << false << QString();
        // Past the memory the full circle becomes what is held: 15 of 20 GiB end at 270°, and the
        // memory ends at 16 / 20 × 360 = 288°.
        QTest::newRow("20 of 16 GB: fills the ring, mark at 288°")
            << QList<uint64_t>{15 * GiB, 5 * GiB} << QList<double>{270, 360} << 288.0 << true
            << QString("16 GB memory");
        QTest::newRow("exactly 16 of 16 GB: no spill") << QList<uint64_t>{16 * GiB} << QList<double>{360} << 360.0
                                                     << false << QString();
        // 16 384 of 16 400 MiB put the mark at 359.65°. That is so close to the top that neither a
        // spill nor a label is given, though a little more than the memory is held.
        QTest::newRow("a sliver over: mark at 359.x, under the label's 359") << QList<uint64_t>{16 * GiB + 16 * MiB}
                                                                           << QList<double>{360}
                                                                           << 16.0 * 1024 / (16 * 1024 + 16) * 360
                                                                           << false << QString();
        QTest::newRow("nothing held") << QList<uint64_t>{} << QList<double>{} << 360.0 << false << QString();
    }
    void arcsAndRamAngle()
    {
        QFETCH(QList<uint64_t>, sizes);
        QFETCH(QList<double>, ends);
        QFETCH(double, ramAngle);
        QFETCH(bool, spill);
        QFETCH(QString, ramLabel);

        QList<Segment> segments;
        for (uint64_t s : sizes)
            segments.append(seg(QString("app%1").arg(segments.size()), s));
        const MemoryPicture p = picture(segments);
        const MapGeometry::Arcs arcs = MapGeometry::arcs(p);
        QCOMPARE(arcs.arcs.size(), ends.size());
        double previous = 0;
        for (int i = 0; i < ends.size(); ++i) {
            // Each arc starts exactly where the one before ended, with no gap. The gaps seen in
            // the drawing come later, from pieces().
            QCOMPARE(arcs.arcs.at(i).a0, previous);
            QVERIFY2(std::abs(arcs.arcs.at(i).a1 - ends.at(i)) < 1e-9, qPrintable(QString::number(arcs.arcs.at(i).a1)));
            previous = arcs.arcs.at(i).a1;
        }
        QVERIFY(std::abs(MapGeometry::ramAngle(p) - ramAngle) < 1e-9);
        // The spill is worked out from the angle alone, so the same value that places the mark
        // also decides whether there is a spill.
        QCOMPARE(MapGeometry::spill(MapGeometry::ramAngle(p), 100).has_value(), spill);
        // No label and an empty label count as the same here, which lets the column be a plain
        // QString.
        QCOMPARE(MapGeometry::ramLabel(p).value_or(QString()), ramLabel);
    }

    void spillAndMark()
    {
        const QPointF c(200, 200);
        // The spill's arc lies 8 points outside the ring, at 100 + 8, and runs from the mark to
        // the top. The dereference relies on 288° having a spill.
        const MapGeometry::Spill s = *MapGeometry::spill(288, 100);
        QCOMPARE(s, (MapGeometry::Spill{108, 288, 360}));
        // The mark stands at the top while the apps fit, at 288° (left of the centre, a little up) past it.
        const QLineF top = MapGeometry::ramMark(360, c, 100);
        // At the top the mark is vertical, from 52 to 114 points above the centre: y = 200 − 52 =
        // 148 and 200 − 114 = 86. So it begins within the ring and ends 14 points outside it.
        QVERIFY(std::abs(top.p1().x() - 200) < 1e-9 && std::abs(top.p1().y() - 148) < 1e-9);
        QVERIFY(std::abs(top.p2().x() - 200) < 1e-9 && std::abs(top.p2().y() - 86) < 1e-9);
        const QLineF mark = MapGeometry::ramMark(288, c, 100);
        QVERIFY(mark.p2().x() < 200 - 100 && mark.p2().y() < 200);
        // The mark keeps its length at any angle; only its direction turns with the memory.
        QVERIFY(std::abs(QLineF(c, mark.p1()).length() - 52) < 1e-9);
        QVERIFY(std::abs(QLineF(c, mark.p2()).length() - 114) < 1e-9);
        // Three points on, three off for a pen 1.5 wide.
        QCOMPARE(MapGeometry::dashPattern(3, 3, 1.5), (QList<qreal>{2, 2}));
        // The label sits just outside the mark: t = 198°, x = c.x + cos t·118, y = c.y + sin t·116 − 8.
        const QPointF label = MapGeometry::ramLabelCentre(288, c, 100);
        // sin and cos count from 3 o'clock, so 90 is taken off the ring angle: 288 − 90 = 198.
        // This gives x = 200 − 112.2 = 87.8, and below y = 200 − 35.8 − 8 = 156.2.
        QVERIFY(std::abs(label.x() - (200 + std::cos(198 * M_PI / 180) * 118)) < 1e-9);
        QVERIFY(std::abs(label.y() - (200 + std::sin(198 * M_PI / 180) * 116 - 8)) < 1e-9);
    }

    void ramLabelStaysInTheView_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QSizeF>("bounds");
        QTest::addColumn<QRectF>("frame");
        // R = 178 in 400 × 400; the label is 100 × 20.
        const QPointF right = MapGeometry::ramLabelCentre(60, QPointF(200, 200), 178);
        // The view is 600 wide while the ring takes 400, so the label has room to its right and
        // its frame is simply centred on the point.
        QTest::newRow("room enough: centred where the design puts it")
            << 60.0 << QSizeF(600, 400) << QRectF(right.x() - 50, right.y() - 10, 100, 20);
        // Centred at 270° the 100-point label would begin left of 0. Only x is moved; y stays
        // where the angle puts it.
        const QPointF left = MapGeometry::ramLabelCentre(270, QPointF(200, 200), 178);
        QTest::newRow("at 270°: moved in from the left edge") << 270.0 << QSizeF(400, 400)
                                                              << QRectF(0, left.y() - 10, 100, 20);
        // Here only y is corrected: the frame would begin above the view, so its top goes to 0 and
        // x keeps its value.
        QTest::newRow("near the top: moved down from the top edge")
            << 355.0 << QSizeF(400, 400)
            << QRectF(MapGeometry::ramLabelCentre(355, QPointF(200, 200), 178).x() - 50, 0, 100, 20);
    }
    void ramLabelStaysInTheView()
    {
        QFETCH(double, angle);
        QFETCH(QSizeF, bounds);
        QFETCH(QRectF, frame);
        QCOMPARE(MapGeometry::ramLabelFrame(angle, QPointF(200, 200), 178, QSizeF(100, 20), bounds), frame);
    }

    void radius_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("R");
        // Half the shorter side less 22 points, which leaves space for the mark and the spill
        // outside the ring: 300 / 2 − 22 = 128.
        QTest::newRow("300 × 500") << QSizeF(300, 500) << 128.0;
        QTest::newRow("800 × 600") << QSizeF(800, 600) << 278.0;
        // 100 / 2 − 22 would be 28. The radius doesn't go below 60, so in such a small view the
        // ring is larger than the space it has.
        QTest::newRow("100 high, wide") << QSizeF(2000, 100) << 60.0;
        QTest::newRow("100 high, narrow") << QSizeF(50, 100) << 60.0;
    }
    void radius()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, R);
        QCOMPARE(MapGeometry::radius(size), R);
    }

    // Ring angles run clockwise from 12 o'clock, whatever QPainter counts in.
    void points_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("0: top") << 0.0 << QPointF(100, 0);
        QTest::newRow("90: right") << 90.0 << QPointF(200, 100);
        QTest::newRow("180: bottom") << 180.0 << QPointF(100, 200);
        QTest::newRow("270: left") << 270.0 << QPointF(0, 100);
    }
    void points()
    {
        QFETCH(double, angle);
        QFETCH(QPointF, expected);
        const QPointF c(100, 100);
        const QPointF p = MapGeometry::point(c, 100, angle);
        QVERIFY(std::abs(p.x() - expected.x()) < 1e-9 && std::abs(p.y() - expected.y()) < 1e-9);
        // angleOf() undoes point(). Pointer tests depend on this pair agreeing, since one places
        // the arcs and the other reads the mouse.
        QVERIFY(std::abs(MapGeometry::angleOf(p, c) - std::fmod(angle, 360.0)) < 1e-9);
    }

    void sectorRunsClockwise_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("inside");
        QTest::addColumn<double>("outside");
        // The outside angle is the inside one mirrored, 360 − 45 = 315, which is where a sector
        // drawn counter-clockwise would lie. The other rows follow the same rule.
        QTest::newRow("first quarter") << 0.0 << 90.0 << 45.0 << 315.0;
        QTest::newRow("third quarter") << 180.0 << 270.0 << 225.0 << 135.0;
        QTest::newRow("across 3 o'clock") << 60.0 << 120.0 << 100.0 << 260.0;
        QTest::newRow("a thin one near the top") << 350.0 << 360.0 << 355.0 << 5.0;
    }
    void sectorRunsClockwise()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, inside);
        QFETCH(double, outside);
        const QPointF c(100, 100);
        const QPainterPath path = MapGeometry::sector(c, 50, 90, from, to);
        QVERIFY(path.contains(MapGeometry::point(c, 70, inside)));
        QVERIFY(!path.contains(MapGeometry::point(c, 70, outside)));
        // The sector is a ring segment from 50 to 90, not a pie slice: 40 lies in the hole and 95
        // beyond the rim, both at an angle that is otherwise inside.
        QVERIFY(!path.contains(MapGeometry::point(c, 40, inside)));
        QVERIFY(!path.contains(MapGeometry::point(c, 95, inside)));
    }

    // Only strictly between 0.5·R and R + 4, and where an arc is; an arc's end belongs to the next.
    // Points on the axes, so that the strict bounds are tested without rounding.
    void hit_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("axis");   // 0 up, 1 right, 2 down, 3 left
        QTest::addColumn<QString>("id");
        QTest::newRow("at the top: the first arc") << 80.0 << 0 << "s0";
        // For a radius of 100 the inner bound is 50 and the outer 104, and both are themselves
        // misses. The rows 0.001 to the other side show that the bound is strict.
        QTest::newRow("exactly 0.5·R") << 50.0 << 1 << "";
        QTest::newRow("just past 0.5·R") << 50.001 << 1 << "s1";
        QTest::newRow("exactly R + 4") << 104.0 << 1 << "";
        QTest::newRow("just inside R + 4") << 103.999 << 1 << "s1";
        // Straight right is 90°, where s0 ends and s1 begins. Arcs include their start and not
        // their end, so a shared edge belongs to one arc only.
        QTest::newRow("exactly a1 of the first: the second") << 80.0 << 1 << "s1";
        QTest::newRow("the empty part") << 80.0 << 2 << "";
        QTest::newRow("the empty part, left") << 80.0 << 3 << "";
    }
    void hit()
    {
        QFETCH(double, distance);
        QFETCH(int, axis);
        QFETCH(QString, id);
        const QPointF c(150, 150);
        const QList<Arc> arcs = arcsAt({{0, 90}, {90, 135}});
        // Unit steps in the order of the axis column. The y axis points down in Qt, so up is −1.
        const QPointF steps[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        const QPointF p = c + steps[axis] * distance;
        QCOMPARE(MapGeometry::hit(p, c, 100, arcs).value_or(QString()), id);
        // The centre is a miss whatever its angle: it has no direction, and the inner bound rules
        // it out first.
        QVERIFY(!MapGeometry::hit(c, c, 100, arcs));
        QCOMPARE(MapGeometry::hit(MapGeometry::point(c, 80, 30), c, 100, arcs).value_or(QString()), QString("s0"));
    }

    // The result is an index into the segments, with −1 in the table for no focus. A hovered
    // segment comes first, then the selection, then the largest app.
    void focus_data()
    {
        QTest::addColumn<QList<Segment>>("segments");
        QTest::addColumn<QString>("hover");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("focus");

        // The rest is the largest here at 8 GiB, so falling back to Browser at index 1 proves that
        // it is passed over.
        const QList<Segment> three = {seg("Editor", 2 * GiB, 0, 0, {"holder:Editor"}),
                                      seg("Browser", 3 * GiB, 0, 0, {"app:Browser"}), seg("rest", 8 * GiB)};
        QTest::newRow("nothing: the largest app, never the rest") << three << "" << "" << 1;
        QTest::newRow("a selected segment id") << three << "" << "Editor" << 0;
        // A selection may name a segment or one of its findings. Both lead to Editor, though it
        // isn't the largest.
        QTest::newRow("a selected finding id") << three << "" << "holder:Editor" << 0;
        QTest::newRow("hover wins over the selection") << three << "Browser" << "holder:Editor" << 1;
        // An id that matches nothing is treated as no selection, so a segment that has gone
        // doesn't leave the ring without a focus.
        QTest::newRow("an id that left: the largest app") << three << "" << "orphan:42" << 1;
        const QList<Segment> tie = {seg("A", GiB), seg("B", GiB), seg("rest", GiB)};
        QTest::newRow("a tie: the earlier") << tie << "" << "" << 0;
        QTest::newRow("only the rest: no focus") << QList<Segment>{seg("rest", GiB)} << "" << "" << -1;
        QTest::newRow("nothing at all") << QList<Segment>{} << "" << "" << -1;
    }
    void focus()
    {
        QFETCH(QList<Segment>, segments);
        QFETCH(QString, hover);
        QFETCH(QString, selected);
        QFETCH(int, focus);
        // The columns are plain strings, with an empty one standing for no id.
        auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(MapGeometry::focus(picture(segments), opt(hover), opt(selected)).value_or(-1), focus);
    }

    void icons_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<bool>("hasIcon");
        QTest::addColumn<bool>("shown");
        QTest::newRow("13.9°") << 13.9 << true << false;
        QTest::newRow("14°") << 14.0 << true << true;
        QTest::newRow("14° without an icon") << 14.0 << false << false;
        QTest::newRow("wide") << 200.0 << true << true;
    }
    void icons()
    {
        QFETCH(double, span);
        QFETCH(bool, hasIcon);
        QFETCH(bool, shown);
        // The arc starts at 10°, not 0, so that its middle, 10 + span / 2, differs from half its
        // span and a forgotten start angle would show.
        Arc a{seg("Editor", GiB), 10, 10 + span};
        if (!hasIcon)
            a.seg.icon.reset();
        const QPointF c(100, 100);
        const QList<MapGeometry::IconPlace> places = MapGeometry::icons({a}, c, 200);
        QCOMPARE(places.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(places.first().size, 28.0);   // min(0.2·200, 28)
            // The icon's centre lies at 0.7 of the radius, 140 of 200, in the middle of the arc.
            const QPointF expected = MapGeometry::point(c, 140, 10 + span / 2);
            QCOMPARE(places.first().centre, expected);
        }
        // Below a radius of 140 the cap of 28 no longer applies: 0.2 × 100 = 20.
        QCOMPARE(MapGeometry::icons({Arc{seg("x", 1), 0, 90}}, c, 100).first().size, 20.0);
    }

    void pieces_data()
    {
        QTest::addColumn<Segment>("segment");
        QTest::addColumn<double>("span");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QList<Piece>>("expected");
        const double R = 100;
        // s = 0.3, e = span − 0.3 for spans of at least 1.2°.
        QTest::newRow("kept only, in focus")
            << seg("A", 4 * GiB) << 90.0 << "A"
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.3, 89.7, 1}, {Piece::Kind::outline, 0, 55, 84, 0.3, 89.7, 1},
                            {Piece::Kind::kept, 0, 87, 90, 0.3, 90, 1}};
        // The broad band runs from 55 to 84 for a radius of 100, and the thin kept band from 87 to
        // 90. The focused arc also gets an outline over its band. The kept band runs to the full
        // 90°, without a gap, so that it meets the next part when there is one.
        QTest::newRow("dimmed by another's focus; free and quit never dimmed")
            << seg("A", 4 * GiB, 2 * GiB, GiB) << 80.0 << "B"
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.3, 79.7, 0.5}, {Piece::Kind::kept, 0, 87, 90, 0.3, 20, 0.5},
                            {Piece::Kind::quit, 0, 87, 100, 20, 40, 1}, {Piece::Kind::free, 0, 87, 100, 40, 79.7, 1}};
        // 4 GiB on 80° are 20° per GiB: kept 4 − 2 − 1 = 1 GiB ends at 20, quit at 40 and free at
        // the arc's end less the gap, 79.7. Quit and free reach out to 100, so they stand out from
        // the kept band.
        QTest::newRow("a tiny free part still spans 2°")
            << seg("A", 4 * GiB, 4 * MiB) << 90.0 << ""
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.3, 89.7, 1},
                            {Piece::Kind::kept, 0, 87, 90, 0.3, 90 * (4096.0 - 4) / 4096, 1},
                            {Piece::Kind::free, 0, 87, 100, 90 * (4096.0 - 4) / 4096, 90 * (4096.0 - 4) / 4096 + 2, 1}};
        // Kept ends at 0° while its start is already moved in to 0.3, so the end is raised to the
        // start and the band has no length.
        QTest::newRow("all free: the kept band does not run backwards")
            << seg("A", GiB, GiB) << 40.0 << ""
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.3, 39.7, 1}, {Piece::Kind::kept, 0, 87, 90, 0.3, 0.3, 1},
                            {Piece::Kind::free, 0, 87, 100, 0, 39.7, 1}};
        // Quit takes the whole GiB first, which leaves nothing for free, so there is no free piece
        // at all.
        QTest::newRow("free and quit above the bytes: clamped, kept saturates at 0")
            << seg("A", GiB, GiB, GiB) << 40.0 << ""
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.3, 39.7, 1}, {Piece::Kind::kept, 0, 87, 90, 0.3, 0.3, 1},
                            {Piece::Kind::quit, 0, 87, 100, 0, 40, 1}};
        // The usual gap of 0.3° on each side would use up a 0.4° arc. With 0.4 / 4 = 0.1 the band
        // still has half the span; from 1.2° on, a quarter reaches 0.3.
        QTest::newRow("a sliver's gap is a quarter of its span")
            << seg("A", GiB) << 0.4 << ""
            << QList<Piece>{{Piece::Kind::band, 0, 55, 84, 0.1, 0.30000000000000004, 1}, {Piece::Kind::kept, 0, 87, 90, 0.1, 0.4, 1}};
        Q_UNUSED(R);
    }
    void pieces()
    {
        QFETCH(Segment, segment);
        QFETCH(double, span);
        QFETCH(QString, active);
        QFETCH(QList<Piece>, expected);
        const QList<Piece> got = MapGeometry::pieces({Arc{segment, 0, span}}, 100,
                                                     active.isEmpty() ? std::nullopt : std::optional<QString>(active));
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            const Piece& g = got.at(i);
            const Piece& e = expected.at(i);
            QCOMPARE(int(g.kind), int(e.kind));
            // Angles and radii are compared with a small tolerance because they come from
            // divisions. The message gives the piece's index, or its index and angle, to find it
            // in the row.
            QVERIFY2(std::abs(g.r0 - e.r0) < 1e-9 && std::abs(g.r1 - e.r1) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(std::abs(g.from - e.from) < 1e-9, qPrintable(QString("%1: from %2").arg(i).arg(g.from)));
            QVERIFY2(std::abs(g.to - e.to) < 1e-9, qPrintable(QString("%1: to %2").arg(i).arg(g.to)));
            QCOMPARE(g.opacity, e.opacity);
        }
    }

    void parts()
    {
        // The result reads kept, quit, free, while seg() takes free before quit: of 10 bytes 4 are
        // quit, 3 free and 3 kept.
        QCOMPARE(MapGeometry::parts(seg("A", 10, 3, 4)), (MapGeometry::Parts{3, 4, 3}));
        // 4 + 8 exceed the 10 bytes. Quit keeps its 4, free is cut to the remaining 6 and kept is
        // 0, so the three still add up to the segment.
        QCOMPARE(MapGeometry::parts(seg("A", 10, 8, 4)), (MapGeometry::Parts{0, 4, 6}));
        QCOMPARE(MapGeometry::parts(seg("A", 10, 0, 12)), (MapGeometry::Parts{0, 10, 0}));
    }

    void stripesCoverTheSquare()
    {
        const QList<QLineF> lines = MapGeometry::stripes(QPointF(100, 100), 60);
        // The square is 40 to 160 on both axes. Each line climbs 120 points to the right from the
        // bottom edge, so the first starts a full side early, at 40 − 120 = −80, and ends in the
        // top left corner.
        QCOMPARE(lines.first(), QLineF(-80, 160, 40, 40));
        QCOMPARE(lines.size(), 40);   // x = −80, −74, … 154 < 160
        QVERIFY(lines.last().p1().x() < 160);

        // Only the lines that cross a band's bounds: the same ones, fewer.
        const QRectF band(130, 50, 20, 30);
        const QList<QLineF> crossing = MapGeometry::stripes(QPointF(100, 100), 60, band);
        // A line starting at x passes the band's height between x + 80 and x + 110, so it meets
        // 130 to 150 when x is about 20 to 70. At 6 points apart that is well under 15 lines.
        QVERIFY(!crossing.isEmpty() && crossing.size() < 15);
        for (const QLineF& line : lines) {
            const bool crosses = QPainterPath(line.p1()).intersects(band)
                || [&] { QPainterPath p(line.p1()); p.lineTo(line.p2()); return p.intersects(band); }();
            // Checked both ways for each line of the full set: one that crosses must be in the
            // short list, and one that doesn't must not. The lines must also be identical, or
            // stripes in neighbouring bands wouldn't join up.
            QCOMPARE(crossing.contains(line), crosses);
        }
    }

    void share_data()
    {
        QTest::addColumn<uint64_t>("part");
        QTest::addColumn<uint64_t>("whole");
        QTest::addColumn<QString>("text");
        // The casts are needed because Qt Test checks each cell's type against its column, and a
        // plain 0 would be an int.
        QTest::newRow("nothing") << uint64_t(0) << uint64_t(1000) << "0%";
        // A share that isn't zero must not read as 0%, so anything that small is shown as less
        // than one percent.
        QTest::newRow("0.5 %") << uint64_t(5) << uint64_t(1000) << "<1%";
        QTest::newRow("99.6 %") << uint64_t(996) << uint64_t(1000) << "100%";
        QTest::newRow("a quarter") << 4 * GiB << 16 * GiB << "25%";
        // 5 / 40 is 12.5%, and a half rounds to the even 12. In the next row 13.5% goes up to 14
        // by the same rule.
        QTest::newRow("5 of 40: a half goes to the even digit") << uint64_t(5) << uint64_t(40) << "12%";
        QTest::newRow("27 of 200: a half goes to the even digit") << uint64_t(27) << uint64_t(200) << "14%";
        // A whole of 0 is taken as 1, which avoids dividing by zero: 3 / 1 gives 300%.
        QTest::newRow("no whole") << uint64_t(3) << uint64_t(0) << "300%";
    }
    void share()
    {
        QFETCH(uint64_t, part);
        QFETCH(uint64_t, whole);
        QFETCH(QString, text);
        QCOMPARE(MapGeometry::share(part, whole), text);
    }

    void centre()
    {
        const MemoryPicture p = picture({seg("Browser", 4 * GiB), seg("node", 2 * GiB, GiB, 0), seg("rest", GiB)});
        // Without a focus there is nothing to show in the middle. The calls below dereference the
        // result because they pass an index.
        QVERIFY(!MapGeometry::centre(p, std::nullopt, 100));
        const MapGeometry::Centre share = *MapGeometry::centre(p, 0, 100);
        QCOMPARE(share.label, QString("Browser"));
        QCOMPARE(share.amount, QString("4.1 GB"));
        // The share is of the installed 16 GiB, not of the 7 GiB held: 4 / 16 is 25%.
        QCOMPARE(share.line, QString("25% of memory"));
        QVERIFY(!share.signal);
        QCOMPARE(share.amountSize, 18.0);
        const MapGeometry::Centre back = *MapGeometry::centre(p, 1, 200);
        // Free memory replaces the share with what can come back and raises the signal. Number and
        // unit are joined by a no-break space, which the expected text must contain.
        QCOMPARE(back.line, QString("1,024\u00A0MB can come back"));
        QVERIFY(back.signal);
        // The text grows with the ring, but not in step with it: 18 at a radius of 100 and 32 at
        // 200, not 36.
        QCOMPARE(back.amountSize, 32.0);
        const MemoryPicture small = picture({seg("tiny", 8 * MiB)});
        QCOMPARE(MapGeometry::centre(small, 0, 100)->line, QString("<1% of memory"));
    }

    // The drawing puts the installed-memory mark at 288° for 20 of 16 GB, where the design has it,
    // not where QPainter's own angles would.
    void renderedMarkStandsAtTheRamAngle()
    {
        const MemoryPicture p = picture({seg("A", 15 * GiB), seg("rest", 5 * GiB)});
        const QSizeF size(400, 400);
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPalette palette;
        palette.setColor(QPalette::WindowText, Qt::black);
        {
            // The inner block ends the painter before the pixels are read. An image must not be
            // inspected while a painter is still active on it.
            QPainter painter(&image);
            MemoryMapRing::draw(painter, size, p, MapGeometry::arcs(p), std::nullopt, palette);
        }
        const QPointF c(200, 200);
        const double R = MapGeometry::radius(size);
        // The darkest of the 3 × 3 pixels round the point.
        auto dark = [&](double angle, double r) {
            // The point is rounded to a whole pixel and antialiasing can move the darkest one, so
            // the neighbours are looked at too.
            const QPoint at = MapGeometry::point(c, r, angle).toPoint();
            int least = 255;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    least = std::min(least, qGray(image.pixel(at + QPoint(dx, dy))));
            return least < 128;
        };
        // R + 12 is past the dashes at R + 8 and before the mark's end at R + 14, so of the two
        // only the mark can be dark there.
        QVERIFY(dark(288, R + 12));
        // Where counter-clockwise or 3 o'clock-based angles would have put it.
        QVERIFY(!dark(72, R + 12));
        // From 3 o'clock, which is 90° on the ring, 288° counter-clockwise ends at 90 − 288 =
        // −198, the same as 162. The 72 above is 360 − 288.
        QVERIFY(!dark(162, R + 12));
        // The spill's dashes lie on R + 8 between 288° and the top, nowhere else.
        int dashed = 0;
        // Starts at 290 to keep clear of the mark at 288 and stops short of the top. About half of
        // the 136 samples can fall between dashes, so the check asks for more than 20 dark ones.
        for (double a = 290; a < 358; a += 0.5)
            dashed += dark(a, R + 8) ? 1 : 0;
        QVERIFY(dashed > 20);
        for (double a = 10; a < 280; a += 5)
            QVERIFY(!dark(a, R + 8));
    }

    void ringFollowsThePointer()
    {
        MemoryMapRing ring;
        ring.resize(400, 400);
        ring.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ring));
        // On 16 GB this gives Browser 0° to 90°, Editor 90° to 270° and the rest 270° to 315°,
        // with the last 45° empty.
        ring.setPicture(picture({seg("Browser", 4 * GiB), seg("Editor", 8 * GiB), seg("rest", 2 * GiB)}));
        QCOMPARE(ring.focus().value_or(-1), 1);
        // The spies are connected after the picture is set, so the focus change that setting it
        // may cause isn't counted.
        QSignalSpy picked(&ring, &MemoryMapRing::picked);
        QSignalSpy focus(&ring, &MemoryMapRing::focusChanged);
        const QPointF c = ring.centre();
        const double R = ring.ringRadius();
        // 0.7 of the radius is in the middle of the broad band and 45° in the middle of Browser,
        // so rounding to whole pixels can't miss it.
        QTest::mouseMove(&ring, MapGeometry::point(c, 0.7 * R, 45).toPoint());
        QCOMPARE(ring.hover().value_or(QString()), QString("Browser"));
        QCOMPARE(ring.focus().value_or(-1), 0);
        // Moving from the largest app to the hovered one is one change of focus and gives one
        // signal.
        QCOMPARE(focus.size(), 1);
        QTest::mouseClick(&ring, Qt::LeftButton, {}, MapGeometry::point(c, 0.7 * R, 45).toPoint());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().toString(), QString("Browser"));
        // The empty part and the centre pick nothing.
        QTest::mouseClick(&ring, Qt::LeftButton, {}, MapGeometry::point(c, 0.7 * R, 350).toPoint());
        QTest::mouseClick(&ring, Qt::LeftButton, {}, c.toPoint());
        QCOMPARE(picked.size(), 1);
        // Off the ring the selection decides again.
        ring.setSelected(QString("Browser"));
        // The pointer goes to the hole, which clears the hover. Without the selection the focus
        // would return to Editor at index 1, so the 0 below shows that the selection decides.
        QTest::mouseMove(&ring, c.toPoint());
        QCOMPARE(ring.hover(), std::nullopt);
        QCOMPARE(ring.focus().value_or(-1), 0);
        // Icons only on arcs of 14° and more: the rest has none.
        QVERIFY(ring.findChild<QWidget*>("icon.Browser"));
        QVERIFY(ring.findChild<QWidget*>("icon.Editor"));
        // The rest's arc is 45° and wide enough for an icon. It has none because seg() gives that
        // segment no icon.
        QVERIFY(!ring.findChild<QWidget*>("icon.rest"));
        QVERIFY(ring.accessibleName().startsWith("Memory map. Apps hold"));
    }
};

// The .moc include follows the class because its meta-object code needs the full declaration
// above.
MIREV_TEST_WIDGETS_MAIN(TestMemoryMap)
#include "tst_app_memorymap.moc"
