// The colour an XEmbed system tray asks its icons to be drawn in.
#include "Platform/TrayColors.h"

#include "Platform/Xcb.h"

#include <string>

namespace TrayColors {

std::optional<uint32_t> foregroundFrom(const QList<uint32_t>& values)
{
    if (values.size() < 3)
        return std::nullopt;
    uint32_t rgb = 0;
    for (int i = 0; i < 3; ++i) {
        if (values.at(i) > 0xFFFF)
            return std::nullopt;
        // Scales 0..0xFFFF to 0..255, with half the divisor added to round to the nearest: 0x8000
        // gives 8388607 / 65535 = 128. The range check above keeps the product within 32 bits and
        // each result within its own byte of rgb.
        rgb = (rgb << 8) | ((values.at(i) * 255 + 0x7FFF) / 0xFFFF);
    }
    return rgb;
}

std::optional<uint32_t> foreground(const std::optional<QByteArray>& display)
{
    if (!display)
        return std::nullopt;
    const auto d = Xcb::connect(display->constData());
    if (!d)
        return std::nullopt;
    xcb_connection_t* c = d->connection.get();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(d->screen);
    const xcb_atom_t selection = Xcb::atom(c, name.c_str());
    const xcb_atom_t colors = Xcb::atom(c, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    // The tray's manager window is whichever window owns the selection, so no owner means no tray
    // is running on this screen.
    const auto owner = Xcb::owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Twelve values are four colours of three channels; foregroundFrom uses the first three.
    const auto values = Xcb::values(c, owner->owner, colors, XCB_ATOM_CARDINAL, 12);
    return values ? foregroundFrom(*values) : std::nullopt;
}

} // namespace TrayColors
