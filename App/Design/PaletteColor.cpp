// PaletteColor: resolving each kind of colour against a palette.
#include "App/Design/PaletteColor.h"

QColor PaletteColor::resolve(const QPalette& palette) const
{
    if (const auto* fixed = std::get_if<QColor>(&value_))
        return *fixed;
    if (const auto* token = std::get_if<RVDynamicColor>(&value_))
        return token->resolve(palette);
    const FromPalette fromPalette = std::get<FromPalette>(value_);
    return fromPalette ? fromPalette(palette) : QColor();
}
