// The design tokens: colours with light and dark values, fonts, motion, and the grounds views draw on.
#include "App/Design/DesignSystem.h"

#include "Platform/Desktop/DesktopSettings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPropertyAnimation>
#include <QWidget>

#include <QAbstractScrollArea>

namespace Appearances {

Appearance of(const QPalette& palette)
{
    // HSL lightness runs from 0 to 255, so 128 is the midpoint: a window colour of #202020 has
    // lightness 32 and counts as dark. The Active group is named so that a window losing focus
    // does not change the answer.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance of(const QWidget* widget)
{
    // A null widget is allowed and gets the application's palette.
    return of(widget ? widget->palette() : QApplication::palette());
}

} // namespace Appearances

QColor RVDynamicColor::resolve(Appearance appearance) const
{
    return RVColor::fromHex(appearance == Appearance::dark ? dark : light);
}

namespace RVColor {

namespace {

// Guards the table in registry(), which takes no lock itself: code that touches the table must
// hold this first, as dynamic() and named() do.
QMutex registryMutex;

QHash<QString, RVDynamicColor>& registry()
{
    static QHash<QString, RVDynamicColor> colors;
    return colors;
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Replaces whatever alpha the colour had; it does not multiply the two.
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QColor fromHex(quint32 rgb)
{
    // 0x854F00 becomes red 133, green 79, blue 0, fully opaque.
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

RVDynamicColor dynamic(const QString& name, quint32 light, quint32 dark)
{
    // The masks drop the top byte, so two tokens that differ only there compare equal.
    RVDynamicColor color { QStringLiteral("rv.") + name, light & 0xffffff, dark & 0xffffff };
    QMutexLocker lock(&registryMutex);
    // A second token with the same name replaces the first in the table, while copies already
    // handed out keep their old values.
    registry().insert(color.name, color);
    return color;
}

std::optional<RVDynamicColor> named(const QString& name)
{
    // Every token registers itself on first use.
    for (auto token : { rvSignalText, rvSignalFill, rvSignalFillHover, rvOnSignal, rvSafe, rvCaution, rvNever,
             rvSafeFill, rvCautionFill })
        token();
    // Locked only after the loop: a token's first use runs dynamic(), which takes this same
    // non-recursive mutex, so locking earlier would deadlock.
    QMutexLocker lock(&registryMutex);
    const auto found = registry().constFind(name);
    if (found == registry().constEnd())
        return std::nullopt;
    // The copy is made while the lock is still held, so the caller never holds a reference into
    // the table.
    return *found;
}

// Each token is a function-local static: dynamic() runs once, on the first call, and the reference
// stays valid from then on. A new token also belongs in the list in named(), or it cannot be found
// by name until something has used it.
#define RV_TOKEN(token, name, light, dark) \
    const RVDynamicColor& token() \
    { \
        static const RVDynamicColor color = dynamic(QStringLiteral(name), light, dark); \
        return color; \
    }

// In the dark appearance the text and fill ambers are the same value; in the light one the text is
// much darker than the fill.
RV_TOKEN(rvSignalText, "signalText", 0x854F00, 0xF2B458)
RV_TOKEN(rvSignalFill, "signalFill", 0xEBA941, 0xF2B458)
RV_TOKEN(rvSignalFillHover, "signalFillHover", 0xE29A2C, 0xF7C473)
RV_TOKEN(rvOnSignal, "onSignal", 0x24180A, 0x24180A)
RV_TOKEN(rvSafe, "safe", 0x1B683E, 0x88D1A2)
RV_TOKEN(rvCaution, "caution", 0x91450D, 0xEDA97C)
RV_TOKEN(rvNever, "never", 0xA5342B, 0xF2A294)
RV_TOKEN(rvSafeFill, "safeFill", 0x7CC89A, 0x88D1A2)
RV_TOKEN(rvCautionFill, "cautionFill", 0xEAA77A, 0xEDA97C)

#undef RV_TOKEN

QColor rvContent(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor rvSeparator(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.1);
}

QColor rvSwap(const QPalette& palette)
{
    return secondary(palette);
}

QColor rvData(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.16);
}

QColor rvTint(const QPalette& palette)
{
    return rvSignalText().resolve(palette);
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    // Half-strength label colour, slightly stronger on dark grounds. The appearance comes from the
    // same palette as the colour, so the two cannot disagree.
    return withAlpha(primary(palette), Appearances::of(palette) == Appearance::dark ? 0.55 : 0.5);
}

} // namespace RVColor

namespace SystemColor {

// Unlike RV_TOKEN this skips dynamic(): the names get no "rv." prefix, named() does not find them,
// and the values are not masked, so they must be plain 0xRRGGBB.
#define SYSTEM_COLOR(token, name, light, dark) \
    const RVDynamicColor& token() \
    { \
        static const RVDynamicColor color { QStringLiteral(name), light, dark }; \
        return color; \
    }

SYSTEM_COLOR(gray, "system.gray", 0x8E8E93, 0x8E8E93)
SYSTEM_COLOR(green, "system.green", 0x34C759, 0x30D158)
SYSTEM_COLOR(yellow, "system.yellow", 0xFFCC00, 0xFFD60A)
SYSTEM_COLOR(red, "system.red", 0xFF3B30, 0xFF453A)

#undef SYSTEM_COLOR

} // namespace SystemColor

namespace RVFont {

namespace {

// The text styles as ratios of the body size (13 points where they were first drawn).
QFont style(qreal ratio, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels; 10 points then stands in, since a negative
    // size cannot be scaled. A 13-point body with callout's ratio gives 12.
    const qreal body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * ratio);
    font.setWeight(weight);
    return font;
}

// The system's fixed font; where fontconfig's monospace alias resolves to a face that it does not
// mark as monospaced (Noto Sans Mono), the first family the font database knows to be fixed pitch.
QFont fixedFont()
{
    // The search through the families runs once per process, so a later change of the system's
    // fixed font is not picked up.
    static const QFont font = [] {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (QFontInfo(fixed).fixedPitch())
            return fixed;
        for (const QString& family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
                // Only the family changes. If no family qualifies, the system's font is returned
                // as it came.
                fixed.setFamily(family);
                break;
            }
        return fixed;
    }();
    return font;
}

QFont mono(qreal ratio, QFont::Weight weight)
{
    const qreal body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    // A copy of the cached font: size and weight are set on each call, so they still follow the
    // application's current body size.
    QFont font = fixedFont();
    font.setPointSizeF(body * ratio);
    font.setWeight(weight);
    return font;
}

// The text styles' sizes over the 13-point body: title 3 is 15, callout 12, subheadline 11.
constexpr qreal title3 = 15.0 / 13.0;
constexpr qreal callout = 12.0 / 13.0;
constexpr qreal subheadline = 11.0 / 13.0;

} // namespace

QFont rvHeadline() { return style(title3, QFont::DemiBold); }
QFont rvBody() { return style(1.0); }
// The headline text style: the body's size, bold.
QFont rvLabel() { return style(1.0, QFont::Bold); }
QFont rvCallout() { return style(callout); }
QFont rvCaption() { return style(subheadline); }
QFont rvMono() { return mono(callout, QFont::Normal); }
QFont rvMonoNumber() { return mono(1.0, QFont::Medium); }
QFont rvVerdictWord() { return style(callout, QFont::Medium); }

QFont rvReadoutUnit(qreal size)
{
    // Only the family and style come from the application font; the size is taken from the readout
    // in points, not as a ratio of the body, and must be above zero.
    QFont font = QApplication::font();
    font.setPointSizeF(size * 0.5);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace RVFont

namespace RVMotion {

RVAnimation cubic(qreal x1, qreal y1, qreal x2, qreal y2, int durationMs)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts implicitly at (0, 0), and the segment has to end at (1, 1) for the
    // animation to reach its end value.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return { curve, durationMs };
}

const RVAnimation& tickDown()
{
    static const RVAnimation animation = cubic(0.05, 0.7, 0.1, 1.0, 400);
    return animation;
}

const RVAnimation& rowEnding()
{
    static const RVAnimation animation = cubic(0.2, 0.0, 0.0, 1.0, 400);
    return animation;
}

const RVAnimation& resultIn()
{
    // The same curve as rowEnding(), run in 150 ms instead of 400.
    static const RVAnimation animation = cubic(0.2, 0.0, 0.0, 1.0, 150);
    return animation;
}

std::optional<RVAnimation> respecting(bool reduceMotion, const RVAnimation& animation)
{
    if (reduceMotion)
        return std::nullopt;
    return animation;
}

bool reduceMotion()
{
    return DesktopSettings::shared().reduceMotion();
}

// Does not look at the reduced-motion setting: the caller decides through respecting() whether to
// call this at all.
void fadeIn(QWidget* widget, const RVAnimation& animation)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    // Set before the effect is installed, so the widget is not drawn opaque before the fade
    // begins.
    effect->setOpacity(0);
    // The widget owns the effect, and installing one deletes the one before it. As the fade is a
    // child of its effect, calling this again during a fade drops the old animation and starts
    // over from transparent.
    widget->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(animation.durationMs);
    fade->setEasingCurve(animation.curve);
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start();
}

} // namespace RVMotion

void rvGround(QWidget* widget)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        area->setFrameShape(QFrame::NoFrame);
        // The viewport covers the area and would paint its own ground over the one set below.
        area->viewport()->setAutoFillBackground(false);
    }
    // A role, not a colour: the ground follows the palette when the appearance changes.
    widget->setBackgroundRole(QPalette::Base);
    // The role alone paints nothing on an ordinary child widget; auto-fill makes Qt draw it.
    widget->setAutoFillBackground(true);
}
