// Tests of the design tokens: colours, fonts and motion.
#include "App/Design/DesignSystem.h"
#include "TestSupport.h"

#include <QApplication>

namespace {

// Checks the design tokens against literal expected values: token colours looked up by name,
// colours taken from a palette, system colours, font sizes and weights, and easing curves. Two
// fixed palettes, one light and one dark, keep the colour results independent of the desktop
// theme. Where a slot has a partner ending in _data, Qt Test fills a table from the partner and
// runs the slot once per row. The font slot sets the application font itself before it measures,
// and that font stays set for the slots after it.
QPalette paletteWithWindow(const QColor& window, const QColor& text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Base is derived from the window colour but must differ from it, or a test reading Base could
    // not tell it from Window. For 0x2B (43) a tenth more gives about 47; for 0xEF (239) the
    // result passes 255 and is clamped to white.
    palette.setColor(QPalette::Base, window.lighter(110));
    return palette;
}

const QPalette light = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), Qt::black);
const QPalette dark = paletteWithWindow(QColor(0x2B, 0x2B, 0x2B), Qt::white);

} // namespace

class TestDesignSystem : public QObject {
    Q_OBJECT
private slots:
    void hexColours()
    {
        QCOMPARE(RVColor::fromHex(0x854F00), QColor(0x85, 0x4F, 0x00));
        QCOMPARE(RVColor::fromHex(0xFF24180A), QColor(0x24, 0x18, 0x0A)); // the top byte is ignored
        // A six-digit value has a zero top byte. Read as alpha, that byte would make the colour
        // fully transparent, so the expected 255 shows that the alpha is set apart from the input.
        QCOMPARE(RVColor::fromHex(0x854F00).alpha(), 255);
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("name");
        // Qt Test checks at run time that each value streamed into a row has the exact type of its
        // column. The u suffix on the literals below is therefore needed: a plain int would abort
        // the run.
        QTest::addColumn<uint>("light");
        QTest::addColumn<uint>("dark");
        QTest::newRow("signalText") << "rv.signalText" << 0x854F00u << 0xF2B458u;
        QTest::newRow("signalFill") << "rv.signalFill" << 0xEBA941u << 0xF2B458u;
        QTest::newRow("signalFillHover") << "rv.signalFillHover" << 0xE29A2Cu << 0xF7C473u;
        QTest::newRow("onSignal") << "rv.onSignal" << 0x24180Au << 0x24180Au;
        QTest::newRow("safe") << "rv.safe" << 0x1B683Eu << 0x88D1A2u;
        QTest::newRow("caution") << "rv.caution" << 0x91450Du << 0xEDA97Cu;
        QTest::newRow("never") << "rv.never" << 0xA5342Bu << 0xF2A294u;
        // The fill variants differ from their text tokens in light only: 0x7CC89A against 0x1B683E
        // here, while both are 0x88D1A2 in dark.
        QTest::newRow("safeFill") << "rv.safeFill" << 0x7CC89Au << 0x88D1A2u;
        QTest::newRow("cautionFill") << "rv.cautionFill" << 0xEAA77Au << 0xEDA97Cu;
    }

    void tokens()
    {
        QFETCH(QString, name);
        QFETCH(uint, light);
        QFETCH(uint, dark);
        const auto token = RVColor::named(name);
        // QVERIFY returns from the slot when the lookup finds nothing, so the dereferences below
        // are reached only with a token.
        QVERIFY(token);
        QCOMPARE(token->resolve(Appearance::light), RVColor::fromHex(light));
        QCOMPARE(token->resolve(Appearance::dark), RVColor::fromHex(dark));
        // The fetched locals light and dark hide the palettes of the same names, so the scope
        // operator is needed to reach the palettes. Resolving by palette must give the same colour
        // as resolving by appearance.
        QCOMPARE(token->resolve(::light), RVColor::fromHex(light));
        QCOMPARE(token->resolve(::dark), RVColor::fromHex(dark));
    }

    void unknownNamesAreNoToken()
    {
        QVERIFY(!RVColor::named("rv.nothing"));
        // The prefix is part of the name: without "rv." a known token is not found.
        QVERIFY(!RVColor::named("signalText"));
    }

    void darkSignalTextAndFillAreOneColour()
    {
        QCOMPARE(RVColor::rvSignalText().resolve(Appearance::dark), RVColor::rvSignalFill().resolve(Appearance::dark));
        QVERIFY(RVColor::rvSignalText().resolve(Appearance::light) != RVColor::rvSignalFill().resolve(Appearance::light));
        QCOMPARE(RVColor::rvOnSignal().resolve(Appearance::light), RVColor::rvOnSignal().resolve(Appearance::dark));
    }

    void appearanceFollowsTheWindowColour_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("isDark");
        QTest::newRow("light grey") << QColor(0xEF, 0xEF, 0xEF) << false;
        QTest::newRow("white") << QColor(Qt::white) << false;
        QTest::newRow("dark grey") << QColor(0x2B, 0x2B, 0x2B) << true;
        QTest::newRow("black") << QColor(Qt::black) << true;
        // The boundary case: 0x80 is 128, just above half of 255, and still counts as light.
        QTest::newRow("middle grey") << QColor(0x80, 0x80, 0x80) << false;
    }

    void appearanceFollowsTheWindowColour()
    {
        QFETCH(QColor, window);
        QFETCH(bool, isDark);
        // The text colour is black on all rows, even over a black window, so it gives no hint and
        // the answer has to come from the window side of the palette.
        QCOMPARE(Appearances::of(paletteWithWindow(window, Qt::black)) == Appearance::dark, isDark);
    }

    void paletteTokens()
    {
        QCOMPARE(RVColor::rvContent(light), light.color(QPalette::Base));
        QCOMPARE(RVColor::rvTint(light), RVColor::fromHex(0x854F00));
        QCOMPARE(RVColor::rvTint(dark), RVColor::fromHex(0xF2B458));
        const QColor data = RVColor::rvData(light);
        // rgb() reports the colour as opaque whatever its alpha, so this compares the hue alone;
        // the alpha is checked on its own in the next step.
        QCOMPARE(data.rgb(), QColor(Qt::black).rgb());
        // QColor stores alpha in 16 bits, so 0.16 does not come back exactly. Rounding to whole
        // percent makes the comparison stable.
        QCOMPARE(qRound(data.alphaF() * 100), 16);
        QCOMPARE(RVColor::rvData(dark).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(qRound(RVColor::rvSeparator(light).alphaF() * 100), 10);
        QVERIFY(RVColor::secondary(light).alphaF() < 1.0);
    }

    void systemColours()
    {
        QCOMPARE(SystemColor::green().resolve(Appearance::light), QColor(0x34, 0xC7, 0x59));
        QCOMPARE(SystemColor::red().resolve(Appearance::dark), QColor(0xFF, 0x45, 0x3A));
        QCOMPARE(SystemColor::gray().resolve(Appearance::light), SystemColor::gray().resolve(Appearance::dark));
    }

    void fonts()
    {
        QFont body = QApplication::font();
        // The expected sizes below hold for a 13-point body, so the size is fixed first instead of
        // taken from the desktop's settings.
        body.setPointSizeF(13);
        QApplication::setFont(body);
        QCOMPARE(RVFont::rvBody().pointSizeF(), 13.0);
        // Title 3 is 15 points over a 13-point body; the headline style is bold.
        QCOMPARE(RVFont::rvHeadline().pointSizeF(), 15.0);
        QCOMPARE(RVFont::rvHeadline().weight(), QFont::DemiBold);
        QCOMPARE(RVFont::rvLabel().pointSizeF(), 13.0);
        QCOMPARE(RVFont::rvLabel().weight(), QFont::Bold);
        QCOMPARE(RVFont::rvCallout().pointSizeF(), 12.0);
        QCOMPARE(RVFont::rvCaption().pointSizeF(), 11.0);
        QCOMPARE(RVFont::rvVerdictWord().weight(), QFont::Medium);
        QCOMPARE(RVFont::rvMonoNumber().weight(), QFont::Medium);
        QCOMPARE(RVFont::rvMono().pointSizeF(), 12.0);
        // QFontInfo describes the font the system really matched, not the one requested, so this
        // fails if no fixed-pitch font can be found.
        QVERIFY(QFontInfo(RVFont::rvMono()).fixedPitch());

        const QFont unit = RVFont::rvReadoutUnit(40);
        // The unit is set at half the size of its number: 40 points give 20.
        QCOMPARE(unit.pointSizeF(), 20.0);
        QCOMPARE(unit.weight(), QFont::DemiBold);
        QCOMPARE(unit.family(), QApplication::font().family());
    }

    void motion_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QPointF>("c1");
        QTest::addColumn<QPointF>("c2");
        QTest::newRow("tickDown") << 0 << 400 << QPointF(0.05, 0.7) << QPointF(0.1, 1.0);
        QTest::newRow("rowEnding") << 1 << 400 << QPointF(0.2, 0.0) << QPointF(0.0, 1.0);
        QTest::newRow("resultIn") << 2 << 150 << QPointF(0.2, 0.0) << QPointF(0.0, 1.0);
    }

    void motion()
    {
        QFETCH(int, which);
        QFETCH(int, duration);
        QFETCH(QPointF, c1);
        QFETCH(QPointF, c2);
        // The row's index picks the animation: 0 and 1 are tested for, and any other value means
        // resultIn.
        const RVAnimation& animation = which == 0 ? RVMotion::tickDown() : which == 1 ? RVMotion::rowEnding() : RVMotion::resultIn();
        QCOMPARE(animation.durationMs, duration);
        QCOMPARE(animation.curve.type(), QEasingCurve::BezierSpline);
        // Each segment of a spline yields two control points and an end point, so three points
        // mean a single segment, and the last one must be (1, 1) for the curve to finish at full
        // progress.
        const QList<QPointF> points = animation.curve.toCubicSpline();
        QCOMPARE(points.size(), 3);
        QCOMPARE(points.at(0), c1);
        QCOMPARE(points.at(1), c2);
        QCOMPARE(points.at(2), QPointF(1, 1));
        QCOMPARE(animation.curve.valueForProgress(0.0), 0.0);
        QCOMPARE(animation.curve.valueForProgress(1.0), 1.0);

        QCOMPARE(RVMotion::respecting(false, animation), std::optional(animation));
        // With true the result is empty rather than a shortened animation, so callers have to
        // handle having none.
        QVERIFY(!RVMotion::respecting(true, animation));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestDesignSystem)
#include "tst_app_designsystem.moc"
