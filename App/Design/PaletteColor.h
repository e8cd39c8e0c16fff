// PaletteColor: a colour as a view resolves it when it draws: fixed, a token with light and dark values,
// or computed from the palette.
#pragma once

#include "App/Design/DesignSystem.h"

#include <QColor>
#include <QPalette>

#include <functional>
#include <variant>

// A colour that follows light and dark: a view keeps one and resolves it against its palette at each
// paint. Made implicitly from a QColor, a colour token or a function of the palette (RVColor::rvData).
class PaletteColor {
public:
    using FromPalette = QColor (*)(const QPalette&);
    using Function = std::function<QColor(const QPalette&)>;

    PaletteColor(const QColor& fixed) : value_(fixed) { }
    PaletteColor(Qt::GlobalColor fixed) : value_(QColor(fixed)) { }
    PaletteColor(const RVDynamicColor& token) : value_(token) { }
    PaletteColor(FromPalette fromPalette) : value_(fromPalette) { }
    PaletteColor(Function function) : value_(std::move(function)) { }

    QColor resolve(const QPalette& palette) const;

private:
    std::variant<QColor, RVDynamicColor, FromPalette, Function> value_;
};
