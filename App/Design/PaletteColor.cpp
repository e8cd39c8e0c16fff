// PaletteColor: resolving each kind of colour against a palette.
#include "App/Design/PaletteColor.h"

// Tries the stored kinds in turn and resolves the one it finds; a null function pointer or an
// empty std::function gives an invalid QColor instead of being called.
QColor PaletteColor::resolve(const QPalette& palette) const
{
    if (const auto* fixed = std::get_if<QColor>(&value_))
        return *fixed;
    if (const auto* token = std::get_if<RVDynamicColor>(&value_))
        return token->resolve(palette);
    if (const auto* fromPalette = std::get_if<FromPalette>(&value_))
        return *fromPalette ? (*fromPalette)(palette) : QColor();
    const Function& function = std::get<Function>(value_);
    return function ? function(palette) : QColor();
}
