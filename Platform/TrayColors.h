// The colour an XEmbed system tray asks its icons to be drawn in.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

// An XEmbed tray may state the colours of its panel's symbols in the property _NET_SYSTEM_TRAY_COLORS
// of its manager window: foreground, error, warning and success, each red, green and blue of 16 bits.
namespace TrayColors {
// The foreground of such a value as 0xRRGGBB; none for fewer than three values or a channel above
// 16 bits.
std::optional<uint32_t> foregroundFrom(const QList<uint32_t>& values);
// The foreground the system tray of the display's default screen states: the property of the owner
// of _NET_SYSTEM_TRAY_S<screen>. None without a display, a tray or the property.
std::optional<uint32_t> foreground(const std::optional<QByteArray>& display);
}
