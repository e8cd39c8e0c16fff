// Tests of the memory bar's geometry and tooltips, the hatch, the legend marks and the chart legend.
#include "App/Design/ChartLegend.h"
#include "App/Design/Hatch.h"
#include "App/Design/LegendMark.h"
#include "App/Design/MemoryBar.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>

namespace {

// The cast to uint64_t comes before the shift so that products stay in 64 bits: 16 * GiB is 2^34,
// more than a 32-bit int can hold.
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

// Builds a segment from sizes in MiB, quit before free. The id doubles as the label, except for
// "rest", which reads "Everything else" and gets no icon whatever the caller passes. Nothing here
// checks that the quit and free parts fit into mb; the overcommitted case relies on that.
MemoryPicture::Segment segment(const QString& id, uint64_t mb, uint64_t quitMB = 0, uint64_t freeMB = 0,
                               std::optional<IconRef> icon = IconRef::symbol(QStringLiteral("terminal")))
{
    MemoryPicture::Segment s;
    s.id = id;
    s.label = id;
    s.icon = id == QLatin1String("rest") ? std::nullopt : icon;
    if (id == QLatin1String("rest"))
        s.label = QStringLiteral("Everything else");
    s.bytes = mb * MiB;
    s.quitBytes = quitMB * MiB;
    s.freeBytes = freeMB * MiB;
    return s;
}

// Apps holding more than the 16 GB installed: a browser that quitting would shrink, an editor with
// memory Free ends, a small leftover and the rest. 18 452 MiB in all.
MemoryPicture crowded()
{
    // 18 452 MiB held against 16 384 installed leaves 2 068 MiB past the memory, so the bar is
    // scaled by what is held. The tests address the segments by their order here: 0 Chrome, 1
    // code, 2 leftovers, 3 the rest.
    MemoryPicture p;
    p.ram = 16 * GiB;
    p.segments = {
        segment(QStringLiteral("Google Chrome"), 8192, 2048),
        segment(QStringLiteral("code"), 5120, 0, 1024),
        segment(QStringLiteral("leftovers"), 20, 0, 20),
        segment(QStringLiteral("rest"), 5120),
    };
    return p;
}

// Known memory with nothing held. Tests put their own segments on it; while these stay below 16
// GiB the bar's full width stands for 16 384 MiB, which keeps the expected points easy to work
// out.
MemoryPicture emptyPicture()
{
    MemoryPicture p;
    p.ram = 16 * GiB;
    return p;
}

// The label texts in the order the geometry places them, so that one comparison checks the
// wording, the order and which labels were left out.
QStringList labelTexts(const MemoryBar::Geometry& g)
{
    QStringList texts;
    for (const MemoryBar::Placed& p : g.labels)
        texts << p.text;
    return texts;
}

// Compares to a hundredth of a point. The expected positions are written with three decimals, and
// QCOMPARE's much finer tolerance for doubles would reject such rounded figures.
bool near(qreal a, qreal b)
{
    return std::abs(a - b) < 0.01;
}

} // namespace

// Nearly all of this works on plain numbers: MemoryBar::geometry() takes the picture, an optional
// scale in bytes, the width, the bar's height, the icon size, the highlighted id and whether to
// show labels, and returns rectangles with the bar's top left at 0, 0. Widgets are built where
// tooltips, accessibility or sizes are the subject.
class TestMemoryBar : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. The expected texts use a decimal point, as in
    // "8.2 GB", so the default locale must not come from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The fixture bar at two widths: where each part stands, the marker, the caption and the labels.
    void crowdedBar_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QList<qreal>>("starts");       // each segment's left edge
        QTest::addColumn<qreal>("chromeQuit");          // the striped part's width
        QTest::addColumn<qreal>("codeFree");            // the amber part's width
        QTest::addColumn<qreal>("leftoverFree");
        QTest::addColumn<qreal>("rowEnd");              // past the bar: cut at its end
        QTest::addColumn<qreal>("marker");
        QTest::addColumn<qreal>("caption");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<qreal>>("labelRooms");
        // A point stands for 18452 / 600 = 30.75 MiB, so Chrome's 8192 MiB take 266.378 points and
        // code starts 1.5 points later, at 267.878. The leftover's 20 MiB would be 0.65 points but
        // get 3. Three gaps and that widening push the row's end to 606.85. A label's room is its
        // segment's width less 4: 266.378 − 4 = 262.378.
        QTest::newRow("600 wide") << qreal(600) << QList<qreal>{0, 267.878, 435.864, 440.364} << qreal(66.594)
                                  << qreal(33.297) << qreal(3) << qreal(606.85) << qreal(532.755) << qreal(470)
                                  << QStringList{"Chrome 8.2 GB", "code 5.1 GB"} << QList<qreal>{262.378, 162.486};
        // At half the width code starts at 134.689 and is 83.2 points wide, yet it gets no label:
        // the caption begins at 300 − 130 = 170, and 170 − 8 − 134.689 leaves about 27 points,
        // less than the 60 a label needs.
        QTest::newRow("300 wide") << qreal(300) << QList<qreal>{0, 134.689, 219.432, 223.932} << qreal(33.297)
                                  << qreal(16.649) << qreal(3) << qreal(307.175) << qreal(266.378) << qreal(170)
                                  << QStringList{"Chrome 8.2 GB"} << QList<qreal>{129.189};
    }
    void crowdedBar()
    {
        QFETCH(qreal, width);
        QFETCH(QList<qreal>, starts);
        QFETCH(qreal, chromeQuit);
        QFETCH(qreal, codeFree);
        QFETCH(qreal, leftoverFree);
        QFETCH(qreal, rowEnd);
        QFETCH(qreal, marker);
        QFETCH(qreal, caption);
        QFETCH(QStringList, labels);
        QFETCH(QList<qreal>, labelRooms);

        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, width, 14, 10, std::nullopt, true);
        // No scale is passed, so it falls to the larger of held and installed memory, here the 18
        // 452 MiB held.
        QCOMPARE(g.scale, double(18452 * MiB));
        QCOMPARE(g.segments.size(), 4);
        // The size check above ends the test on a mismatch, so indexing by the four expected
        // starts can't run past the segments.
        for (int i = 0; i < starts.size(); ++i)
            QVERIFY2(near(g.segments[i].frame().left(), starts[i]), qPrintable(QString::number(g.segments[i].frame().left())));
        QVERIFY(near(g.segments[0].quit->width(), chromeQuit));
        // A part without bytes is absent, not an empty rectangle: Chrome has nothing Free could
        // end and code has nothing that quitting gives back.
        QVERIFY(!g.segments[0].free);
        QVERIFY(near(g.segments[1].free->width(), codeFree));
        QVERIFY(!g.segments[1].quit);
        // The leftover is free to its last byte, so the widened 3-point part is the whole segment
        // and its kept part has no width.
        QCOMPARE(g.segments[2].free->width(), leftoverFree);
        QCOMPARE(g.segments[2].kept.width(), 0.0);
        // The row is laid out past the bar's 600 points and keeps its real coordinates. Cutting at
        // the bar's end happens elsewhere, as the hit tests show.
        QVERIFY(near(g.segments[3].frame().right(), rowEnd));
        QVERIFY(near(g.marker->left(), marker));
        QCOMPARE(g.marker->width(), 1.5);
        // The marker sticks out 4 points above and 4 below the 14-point bar, hence the negative
        // top and the height of 22.
        QCOMPARE(g.marker->top(), -4.0);
        QCOMPARE(g.marker->height(), 14.0 + 8);
        QVERIFY(g.caption);
        QCOMPARE(g.caption->x(), caption);
        QCOMPARE(g.caption->y(), 14.0 + 3);
        QCOMPARE(g.captionText, QString("16 GB memory · then disk"));
        QCOMPARE(labelTexts(g), labels);
        // The labels were compared just before, so there are as many of them as expected rooms and
        // the index stays in range.
        for (int i = 0; i < labelRooms.size(); ++i)
            QVERIFY(near(g.labels[i].width, labelRooms[i]));
        for (const MemoryBar::Segment& s : g.segments)
            QCOMPARE(s.opacity, 1.0);
    }

    void emptyPictureShowsOutlineAndMarkerAtTheEnd_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::newRow("600") << qreal(600);
        QTest::newRow("300") << qreal(300);
        QTest::newRow("10") << qreal(10);
    }
    void emptyPictureShowsOutlineAndMarkerAtTheEnd()
    {
        QFETCH(qreal, width);
        const MemoryBar::Geometry g = MemoryBar::geometry(emptyPicture(), std::nullopt, width, 14, 10, std::nullopt, true);
        QVERIFY(g.segments.isEmpty());
        QCOMPARE(g.bar, QRectF(0, 0, width, 14));
        // With nothing held the memory ends exactly at the bar's end. The 1.5-point marker is
        // pulled back by its own width to stay inside, and no caption follows because nothing lies
        // beyond the memory.
        QCOMPARE(g.marker->left(), width - 1.5);
        QVERIFY(!g.caption);
        QVERIFY(g.labels.isEmpty());
    }

    // A ram of 0 means the size isn't known. The scale then comes from the held bytes alone, and
    // marker and caption both go.
    void unknownMemoryHasNoMarkerNorCaption()
    {
        MemoryPicture p = crowded();
        p.ram = 0;
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 600, 14, 10, std::nullopt, true);
        QVERIFY(!g.marker);
        QVERIFY(!g.caption);
        // Without a caption to keep clear of, the rest gets its label too. In the 600-point case
        // above, the caption at 470 left it under 22 points from its start at 440.364.
        QCOMPARE(labelTexts(g), (QStringList{"Chrome 8.2 GB", "code 5.1 GB", "Everything else 5.1 GB"}));
    }

    // The caption starts 4 points right of the marker, but never later than 130 points before the end.
    void captionFollowsTheMarker_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<qreal>("left");
        // The memory ends at 1775.9 of 2000 points, so the caption starts at 1779.9, still left of
        // the limit at 2000 − 130 = 1870.
        QTest::newRow("wide: beside the marker") << qreal(2000) << true << qreal(16384.0 / 18452 * 2000 + 4);
        QTest::newRow("narrow: 130 before the end") << qreal(600) << true << qreal(470);
        // 40 − 130 would be −90, which is raised to 0. The memory ends at 35.5, just over 4 points
        // before the end, so the caption is still shown.
        QTest::newRow("tiny: never before the bar's start") << qreal(40) << true << qreal(0);
    }
    void captionFollowsTheMarker()
    {
        QFETCH(qreal, width);
        QFETCH(bool, shown);
        QFETCH(qreal, left);
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, width, 14, 10, std::nullopt, true);
        QCOMPARE(bool(g.caption), shown);
        if (shown)
            QVERIFY(near(g.caption->x(), left));
    }

    // One flag governs both the labels and the caption. The marker doesn't depend on it.
    void noCaptionWithoutLabels()
    {
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, 600, 14, 10, std::nullopt, false);
        QVERIFY(!g.caption);
        QVERIFY(g.labels.isEmpty());
        QVERIFY(g.marker);
    }

    // A memory within 4 points of the end: the caption has no room.
    void captionNeedsTheMemoryToEndBeforeTheBar()
    {
        MemoryPicture p = crowded();
        const MemoryBar::Geometry fits = MemoryBar::geometry(p, std::nullopt, 600, 14, 10, std::nullopt, true);
        QVERIFY(fits.caption);
        // One segment 100 MiB larger than the memory makes the scale 16 484 MiB. The memory then
        // ends at 596.36, leaving 3.64 points where the caption needs 4.
        p.segments = {segment(QStringLiteral("a"), 16384 + 100)};   // memory at 600 × 16384 / 16484
        const MemoryBar::Geometry tight = MemoryBar::geometry(p, std::nullopt, 600, 14, 10, std::nullopt, true);
        QVERIFY(tight.marker->left() > 596);
        QVERIFY(!tight.caption);
    }

    // A given scale is used as it stands, even when more is held. At 8 GiB for 600 points Chrome
    // alone fills the bar and code starts at 601.5.
    void givenScaleSmallerThanHeldOverflowsAndIsCut()
    {
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), 8 * GiB, 600, 14, 10, std::nullopt, false);
        QCOMPARE(g.marker->left(), 598.5);   // 16 GB past the end: the marker stays inside
        QVERIFY(g.segments[1].frame().left() > 600);
        // Hit testing stops at the bar's end, not at the segments' own rectangles: 599 is still
        // Chrome, 601 is nothing.
        QCOMPARE(g.segmentAt(QPointF(599, 7)), std::optional<int>(0));
        QCOMPARE(g.segmentAt(QPointF(601, 7)), std::nullopt);
    }

    // An empty picture with no known memory would give a scale of 0, and a division by it. The
    // floor of one byte keeps the arithmetic defined.
    void scaleIsNeverBelowOne()
    {
        const MemoryBar::Geometry g = MemoryBar::geometry(MemoryPicture(), std::nullopt, 300, 14, 10, std::nullopt, true);
        QCOMPARE(g.scale, 1.0);
        QVERIFY(!g.marker);
    }

    // On this bar a point is 16384 / 600 = 27.3 MiB, so 3 points are 81.9 MiB. That puts 81 MiB
    // just under the minimum, while 1638 MiB come to 60 points and keep their true width.
    void freePartIsAtLeastThreePoints_data()
    {
        QTest::addColumn<uint64_t>("freeMB");
        QTest::addColumn<qreal>("width");
        QTest::newRow("1 MB") << uint64_t(1) << qreal(3);
        QTest::newRow("just under 3 points") << uint64_t(81) << qreal(3);
        QTest::newRow("wide") << uint64_t(1638) << qreal(1638.0 / 16384 * 600);
    }
    void freePartIsAtLeastThreePoints()
    {
        QFETCH(uint64_t, freeMB);
        QFETCH(qreal, width);
        MemoryPicture p = emptyPicture();
        p.segments = {segment(QStringLiteral("leftovers"), freeMB, 0, freeMB)};
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 600, 14, 10, std::nullopt, false);
        QVERIFY(near(g.segments[0].free->width(), width));
    }

    // The icon is 10 points here and the kept part must be wider than 10 + 6 = 16. The bound is
    // strict, so exactly 16 draws none.
    void iconNeedsRoomBeyondItsSize_data()
    {
        QTest::addColumn<qreal>("keptPoints");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("roomy") << qreal(40) << true;
        QTest::newRow("just over size + 6") << qreal(16.5) << true;
        QTest::newRow("exactly size + 6") << qreal(16) << false;
        QTest::newRow("narrow") << qreal(8) << false;
    }
    void iconNeedsRoomBeyondItsSize()
    {
        QFETCH(qreal, keptPoints);
        QFETCH(bool, drawn);
        MemoryPicture p = emptyPicture();
        MemoryPicture::Segment s = segment(QStringLiteral("code"), 0);
        // With 16 GiB on 1024 points a point is 16 MiB, so 16.5 points come to 264 MiB, a whole
        // number of bytes. This keeps the row at exactly 16 from drifting over the bound through
        // rounding.
        s.bytes = uint64_t(keptPoints / 1024.0 * double(16 * GiB));   // a 1024-point bar
        p.segments = {s};
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 1024, 14, 10, std::nullopt, false);
        QCOMPARE(bool(g.segments[0].icon), drawn);
        if (drawn) {
            QCOMPARE(g.segments[0].icon->size(), QSizeF(10, 10));
            // The icon is centred on the kept part, not on the whole segment, so it stays off the
            // striped and amber parts.
            QCOMPARE(g.segments[0].icon->center(), g.segments[0].kept.center());
        }
    }

    void iconlessSegmentsHaveNoIcon()
    {
        MemoryPicture p = emptyPicture();
        // Both segments are far wider than an icon needs, 293 and 146 points, so a missing icon
        // can only come from the segment having none. The rest is also told apart by its ground.
        p.segments = {segment(QStringLiteral("x"), 8000, 0, 0, std::nullopt), segment(QStringLiteral("rest"), 4000)};
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 600, 14, 10, std::nullopt, false);
        QVERIFY(!g.segments[0].icon);
        QCOMPARE(g.segments[0].ground, MemoryBar::Segment::Ground::data);
        QCOMPARE(g.segments[1].ground, MemoryBar::Segment::Ground::rest);
    }

    // Free and quit bytes above the segment's own: nothing kept, both parts at their full width.
    void overcommittedSegmentKeepsNothing()
    {
        MemoryPicture p = emptyPicture();
        p.segments = {segment(QStringLiteral("browser"), 1000, 800, 600)};
        // 16 384 MiB on 16 384 points makes a point one MiB, so the widths read as the sizes
        // passed in. Kept would be 1000 − 800 − 600 = −400 and stops at 0.
        const MemoryBar::Geometry g = MemoryBar::geometry(p, 16384 * MiB, 16384, 14, 10, std::nullopt, false);
        QCOMPARE(g.segments[0].kept.width(), 0.0);
        QCOMPARE(g.segments[0].quit->width(), 800.0);
        QCOMPARE(g.segments[0].free->width(), 600.0);
    }

    void labelsNeedSixtyPointsAndStopBeforeTheCaption_data()
    {
        QTest::addColumn<QList<uint64_t>>("mbs");
        QTest::addColumn<QStringList>("labels");
        // 1024 points for 16 GiB: one point per 16 MiB. Held stays below the memory: the caption is
        // at 1024 − 130 = 894 only when the memory ends before the bar does, which it does not here.
        QTest::newRow("64 points of room") << QList<uint64_t>{68 * 16} << QStringList{"a 1.1 GB"};
        // 63 points less the 4 held back leave 59, one short of the 60 a label needs; the 68-point
        // segment above leaves 64.
        QTest::newRow("59 points of room") << QList<uint64_t>{63 * 16} << QStringList{};
        // A segment too narrow for its label is skipped without ending the row: b has 20 − 4 = 16
        // points and gets none, while c after it does.
        QTest::newRow("a narrow one between") << QList<uint64_t>{100 * 16, 20 * 16, 100 * 16}
                                               << QStringList{"a 1.6 GB", "c 1.6 GB"};
    }
    void labelsNeedSixtyPointsAndStopBeforeTheCaption()
    {
        QFETCH(QList<uint64_t>, mbs);
        QFETCH(QStringList, labels);
        MemoryPicture p = emptyPicture();
        // Ids run a, b, c in order, so the expected texts show which segment each label belongs
        // to.
        for (int i = 0; i < mbs.size(); ++i)
            p.segments.append(segment(QString(QChar('a' + i)), mbs[i]));
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 1024, 14, 10, std::nullopt, true);
        QCOMPARE(labelTexts(g), labels);
    }

    // Twice the memory held on a 512-point bar: 64 MiB a point, the memory ends at 256 and the
    // caption starts at 260, so a label must start before 260 − 8 − 60 = 192.
    void labelsStopEightPointsBeforeTheCaption_data()
    {
        QTest::addColumn<uint64_t>("firstMB");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<qreal>("secondRoom");
        // The first segment ends at 192 and the gap moves the second to 193.5. From there to 260 −
        // 8 = 252 are 58.5 points, too few, though the segment itself is 320 points wide.
        QTest::newRow("second starts at 193.5: 58.5 points") << uint64_t(192 * 64) << QStringList{"a 12.3 GB"} << qreal(0);
        // The second starts at 181.5 and has 252 − 181.5 = 70.5 points. Its room ends at the
        // caption, not at the segment's end.
        QTest::newRow("second starts at 181.5: 70.5 points") << uint64_t(180 * 64)
                                                            << QStringList{"a 11.5 GB", "b 21.2 GB"} << qreal(70.5);
    }
    void labelsStopEightPointsBeforeTheCaption()
    {
        QFETCH(uint64_t, firstMB);
        QFETCH(QStringList, labels);
        QFETCH(qreal, secondRoom);
        MemoryPicture p = emptyPicture();
        p.segments = {segment(QStringLiteral("a"), firstMB), segment(QStringLiteral("b"), 32768 - firstMB)};
        const MemoryBar::Geometry g = MemoryBar::geometry(p, std::nullopt, 512, 14, 10, std::nullopt, true);
        QCOMPARE(g.caption->x(), 260.0);
        QCOMPARE(labelTexts(g), labels);
        // Indexing the second label is allowed only in the row that expects two.
        if (labels.size() == 2)
            QCOMPARE(g.labels[1].width, secondRoom);
    }

    // Space under the bar is short, so the label loses the leading "Google". The tooltip has room
    // for the full name.
    void googleIsDroppedUnderTheBarButNotInTheTooltip()
    {
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, 600, 14, 10, std::nullopt, true);
        QCOMPARE(g.labels[0].text, QString("Chrome 8.2 GB"));
        QCOMPARE(g.segments[0].tooltip, QString("Google Chrome 8.2 GB"));
        QCOMPARE(g.segments[3].tooltip, QString("Everything else 5.1 GB"));
    }

    void highlightDimsTheOthers_data()
    {
        QTest::addColumn<std::optional<QString>>("highlight");
        QTest::addColumn<QList<qreal>>("opacities");
        QTest::newRow("none") << std::optional<QString>() << QList<qreal>{1, 1, 1, 1};
        QTest::newRow("code") << std::optional<QString>("code") << QList<qreal>{0.45, 1, 0.45, 0.45};
        // An id that matches no segment still counts as a highlight, so the whole bar is dimmed.
        // Callers must pass nullopt, not a stale id, to get full opacity.
        QTest::newRow("an id no segment has") << std::optional<QString>("gone") << QList<qreal>{0.45, 0.45, 0.45, 0.45};
    }
    void highlightDimsTheOthers()
    {
        QFETCH(std::optional<QString>, highlight);
        QFETCH(QList<qreal>, opacities);
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, 600, 14, 10, highlight, false);
        QList<qreal> got;
        for (const MemoryBar::Segment& s : g.segments)
            got << s.opacity;
        QCOMPARE(got, opacities);
    }

    // The points follow from the 600-point layout: Chrome 0 to 266.4, code 267.9 to 434.4, the
    // leftover 435.9 to 438.9 and the rest from 440.4. Within a segment the kept part comes first,
    // then the stripes, then the amber, so 250 falls in Chrome's stripes and 420 in code's amber.
    void hitTesting_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("index");   // -1: none
        QTest::newRow("chrome's kept part") << QPointF(10, 7) << 0;
        QTest::newRow("chrome's stripes") << QPointF(250, 1) << 0;
        QTest::newRow("the gap after chrome") << QPointF(267, 7) << -1;
        QTest::newRow("code's amber") << QPointF(420, 13) << 1;
        QTest::newRow("the 3-point leftover") << QPointF(437, 7) << 2;
        QTest::newRow("the rest") << QPointF(599, 7) << 3;
        QTest::newRow("above the bar") << QPointF(10, -1) << -1;
        QTest::newRow("below the bar") << QPointF(10, 15) << -1;
        QTest::newRow("past the end, where the rest is cut") << QPointF(603, 7) << -1;
    }
    void hitTesting()
    {
        QFETCH(QPointF, point);
        QFETCH(int, index);
        const MemoryBar::Geometry g = MemoryBar::geometry(crowded(), std::nullopt, 600, 14, 10, std::nullopt, true);
        QCOMPARE(g.segmentAt(point), index < 0 ? std::nullopt : std::optional<int>(index));
    }

    void tooltipComesFromTheSegmentUnderThePointer()
    {
        MemoryBar bar(crowded(), std::nullopt, 14, 10, std::nullopt, true);
        bar.resize(600, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // geometry() counts y from the bar's top, the widget from its own, so barTop() is added.
        // Seven points further down is the middle of the bar.
        const QPoint at(10, int(bar.barTop()) + 7);
        // Sending the help event directly spares the test the hover delay and makes it independent
        // of where the real pointer is.
        QHelpEvent help(QEvent::ToolTip, at, bar.mapToGlobal(at));
        QApplication::sendEvent(&bar, &help);
        // QTRY_ comparisons poll because a tooltip appears and goes in its own time. Hiding runs
        // on a timer, so a plain check straight after the second event could still find it
        // visible.
        QTRY_COMPARE(QToolTip::text(), QString("Google Chrome 8.2 GB"));
        const QPoint gap(267, int(bar.barTop()) + 7);
        QHelpEvent none(QEvent::ToolTip, gap, bar.mapToGlobal(gap));
        QApplication::sendEvent(&bar, &none);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void barIsOneAccessibleElementNamedBySummary()
    {
        const MemoryPicture p = crowded();
        MemoryBar bar(p, std::nullopt, 14, 10, std::nullopt, false);
        // Asking for the interface is enough, without showing the bar. A screen reader gets the
        // picture's summary as the name and finds no segments as children.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), p.summary());
        QCOMPARE(a->childCount(), 0);
    }

    void heightLeavesRoomForMarkerAndLabels()
    {
        MemoryBar plain(crowded(), std::nullopt, 14, 10, std::nullopt, false);
        MemoryBar labelled(crowded(), std::nullopt, 14, 10, std::nullopt, true);
        // The 4 points above and below are where the marker sticks out. With labels the lower 4
        // become 18, while the top stays the same so that the bar doesn't shift.
        QCOMPARE(plain.sizeHint().height(), 4 + 14 + 4);
        QCOMPARE(labelled.sizeHint().height(), 4 + 14 + 18);
    }

    void hatchStripesEveryFivePoints()
    {
        // Starts run from minus the height in steps of 5 and stay below the width: −4, 1, 6, and
        // 11 would be past 10. Beginning one height to the left covers the left corner with
        // slanted stripes.
        QCOMPARE(Hatch::stripes(10, 4), (QList<qreal>{-4, 1, 6}));
        QCOMPARE(Hatch::stripes(0, 4), (QList<qreal>{-4}));
        // The bound is strict: from 0 the next start would be 5, which equals the width and is
        // left out.
        QVERIFY(Hatch::stripes(5, 0).size() == 1);
    }

    void memoryLegend_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("kinds");
        using K = LegendMark::Kind;
        QTest::newRow("nothing to quit") << false
            << QStringList{"Memory apps are using", "Free can end it", "Spilled to disk — slows your computer", "Your 16 GB of memory"}
            << QList<int>{int(K::fill), int(K::fill), int(K::dashedBox), int(K::line)};
        // The hatch entry goes in third place and the others keep their order, so items 0, 1 and
        // the last mean the same in both rows.
        QTest::newRow("with memory quitting gives back") << true
            << QStringList{"Memory apps are using", "Free can end it", "Comes back if you quit the app",
                           "Spilled to disk — slows your computer", "Your 16 GB of memory"}
            << QList<int>{int(K::fill), int(K::fill), int(K::hatch), int(K::dashedBox), int(K::line)};
    }
    void memoryLegend()
    {
        QFETCH(bool, quit);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, kinds);
        const QList<ChartLegend::Item> items = ChartLegend::memory(16 * GiB, quit);
        QStringList gotLabels;
        QList<int> gotKinds;
        for (const ChartLegend::Item& item : items) {
            gotLabels << item.label;
            // Kinds are compared as ints because the column holds a QList<int>, which the test can
            // also print when a comparison fails.
            gotKinds << int(item.mark.kind);
        }
        QCOMPARE(gotLabels, labels);
        QCOMPARE(gotKinds, kinds);
        // A mark's colour is settled only when resolved against a palette, so the test sets the
        // two roles itself and doesn't depend on the desktop's theme.
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
        light.setColor(QPalette::WindowText, Qt::black);
        QCOMPARE(items[0].mark.color.resolve(light), RVColor::rvData(light));
        QCOMPARE(items[1].mark.color.resolve(light), RVColor::rvSignalFill().resolve(light));
        QCOMPARE(items.last().mark.color.resolve(light), RVColor::primary(light));
    }

    void legendAccessibleText_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("text");
        QTest::newRow("no values") << QStringList{} << "Legend: Swap, Apps, Leftovers";
        // Values are matched to items by position. An item past the end of the values is read out
        // by its label alone.
        QTest::newRow("fewer values than items") << QStringList{"4.1 GB", "9.0 GB"} << "Legend: Swap 4.1 GB, Apps 9.0 GB, Leftovers";
        QTest::newRow("all") << QStringList{"1", "2", "3"} << "Legend: Swap 1, Apps 2, Leftovers 3";
    }
    void legendAccessibleText()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, text);
        const QList<ChartLegend::Item> items {
            {LegendMark::line(Qt::blue), "Swap"}, {LegendMark::fill(Qt::gray), "Apps"}, {LegendMark::square(Qt::red), "Leftovers"}};
        QCOMPARE(ChartLegend::accessibleText(items, values), text);
        ChartLegend legend(items, values);
        // The widget must announce the same text as the static function, so the two can't drift
        // apart.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&legend);
        QCOMPARE(a->text(QAccessible::Name), text);
    }

    void legendWrapsOntoMoreLinesAsItNarrows()
    {
        ChartLegend legend(ChartLegend::memory(16 * GiB, true), {});
        // 4000 points are wide enough for one line, whose height then serves as the unit for the
        // narrow check below.
        const int oneLine = legend.heightForWidth(4000);
        const int some = legend.heightForWidth(400);
        const int narrow = legend.heightForWidth(120);
        QVERIFY(oneLine > 0);
        QVERIFY2(some > oneLine, qPrintable(QString("%1 %2").arg(some).arg(oneLine)));
        QVERIFY2(narrow > some, qPrintable(QString("%1 %2").arg(narrow).arg(some)));
        // Five entries, one per line at the narrowest: five lines and four gaps of 4.
        QCOMPARE(narrow, 5 * oneLine + 4 * 4);
    }

    void legendMarksStandInTheirFrame_data()
    {
        QTest::addColumn<LegendMark>("mark");
        QTest::addColumn<QRectF>("shape");
        const QRectF frame(0, 0, 18, 10);
        QTest::newRow("fill") << LegendMark::fill(Qt::red) << frame;
        // A line mark is 2 points wide, centred at 9 in the 18-point frame, and runs 1 point past
        // the frame at the top and bottom.
        QTest::newRow("line") << LegendMark::line(Qt::red) << QRectF(8, -1, 2, 12);
        QTest::newRow("dashed line") << LegendMark::dashedLine(Qt::red) << QRectF(0, -1, 18, 12);
        QTest::newRow("square") << LegendMark::square(Qt::red) << QRectF(5, 1, 8, 8);
        // Half a point larger on each side than the filled square, with the same centre.
        QTest::newRow("outline square") << LegendMark::outlineSquare(Qt::red) << QRectF(4.5, 0.5, 9, 9);
        QTest::newRow("hatch") << LegendMark::hatch() << frame;
        QTest::newRow("dashed box") << LegendMark::dashedBox() << frame;
    }
    void legendMarksStandInTheirFrame()
    {
        QFETCH(LegendMark, mark);
        QFETCH(QRectF, shape);
        // The expected shapes assume an 18 × 10 frame while this passes LegendMark::frame, so a
        // change of that constant fails the fill row first.
        QCOMPARE(mark.shape(QRectF(QPointF(0, 0), LegendMark::frame)), shape);
    }
};


// The .moc file has to be included after the class: it carries the meta-object code for a Q_OBJECT
// class declared in a .cpp, and without it the test doesn't link.
MIREV_TEST_WIDGETS_MAIN(TestMemoryBar)
#include "tst_app_memorybar.moc"
