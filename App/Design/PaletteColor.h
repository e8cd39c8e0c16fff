// PaletteColor: a colour as a view resolves it when it draws: fixed, a token with light and dark values,
// or taken from the palette.
#pragma once

#include "App/Design/DesignSystem.h"

#include <QColor>
#include <QPalette>

#include <variant>

// A colour that follows light and dark: a view keeps one and resolves it against its palette at each
// paint. Made implicitly from a QColor, a colour token or a palette function (RVColor::rvData).
class PaletteColor {
public:
    using FromPalette = QColor (*)(const QPalette&);

    PaletteColor(const QColor& fixed) : value_(fixed) { }
    PaletteColor(Qt::GlobalColor fixed) : value_(QColor(fixed)) { }
    PaletteColor(const RVDynamicColor& token) : value_(token) { }
    PaletteColor(FromPalette fromPalette) : value_(fromPalette) { }

    QColor resolve(const QPalette& palette) const;

    bool operator==(const PaletteColor&) const = default;

private:
    std::variant<QColor, RVDynamicColor, FromPalette> value_;
};
