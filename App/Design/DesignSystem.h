// The design tokens: colours with light and dark values, fonts, motion, and the grounds views draw on.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

// Light or dark, as the palette a widget draws with says: a dark window colour is dark.
enum class Appearance { light, dark };

namespace Appearances {
Appearance of(const QPalette& palette);
Appearance of(const QWidget* widget);
}

// A colour token with its own light and dark values, registered under "rv." and the token's name
// without its prefix.
struct RVDynamicColor {
    QString name;
    QRgb light = 0;
    QRgb dark = 0;

    QColor resolve(Appearance appearance) const;
    QColor resolve(const QPalette& palette) const { return resolve(Appearances::of(palette)); }

    bool operator==(const RVDynamicColor&) const = default;
};

namespace RVColor {
// The sRGB colour of 0xRRGGBB; the top byte is ignored.
QColor fromHex(quint32 rgb);
// A token named "rv." + name, registered so that named() finds it.
RVDynamicColor dynamic(const QString& name, quint32 light, quint32 dark);
// A registered token by its full name ("rv.signalText").
std::optional<RVDynamicColor> named(const QString& name);

const RVDynamicColor& rvSignalText();
const RVDynamicColor& rvSignalFill();
const RVDynamicColor& rvSignalFillHover();
const RVDynamicColor& rvOnSignal();
const RVDynamicColor& rvSafe();
const RVDynamicColor& rvCaution();
const RVDynamicColor& rvNever();
const RVDynamicColor& rvSafeFill();
const RVDynamicColor& rvCautionFill();

// Tokens taken from the palette the view draws with.
QColor rvContent(const QPalette& palette);   // the ground of windows and panels
QColor rvSeparator(const QPalette& palette); // dividers and outlines
QColor rvSwap(const QPalette& palette);      // the swap series of the history chart
QColor rvData(const QPalette& palette);      // memory that apps use: the primary colour at 0.16
QColor rvTint(const QPalette& palette);      // the accent of windows and panels: rvSignalText

// The label colours the tokens are built on.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
}

// The system colours the health dot and the charts use, with fixed light and dark values.
namespace SystemColor {
const RVDynamicColor& gray();
const RVDynamicColor& green();
const RVDynamicColor& yellow();
const RVDynamicColor& red();
}

// Font tokens: text styles scaled from the application's body font.
namespace RVFont {
QFont rvHeadline();
QFont rvBody();
QFont rvLabel();
QFont rvCallout();
QFont rvCaption();
QFont rvMono();
QFont rvMonoNumber();
QFont rvVerdictWord();
// The unit beside a readout of `size` points: half the size, semibold.
QFont rvReadoutUnit(qreal size);
}

// Motion tokens: a cubic timing curve and a duration.
struct RVAnimation {
    QEasingCurve curve;
    int durationMs = 0;

    bool operator==(const RVAnimation& other) const { return curve == other.curve && durationMs == other.durationMs; }
};

namespace RVMotion {
RVAnimation cubic(qreal x1, qreal y1, qreal x2, qreal y2, int durationMs);
const RVAnimation& tickDown();
const RVAnimation& rowEnding();
const RVAnimation& resultIn();
// No animation when the user asked for reduced motion; the animation unchanged otherwise.
std::optional<RVAnimation> respecting(bool reduceMotion, const RVAnimation& animation);
// The desktop's reduced-motion setting (DesktopSettings::shared()), for respecting().
bool reduceMotion();
// Fades `widget` in from transparent over the animation; once in, it draws plainly again.
void fadeIn(QWidget* widget, const RVAnimation& animation);
}

// Hides the default ground of a scrolling view and puts rvContent behind it.
void rvGround(QWidget* widget);
