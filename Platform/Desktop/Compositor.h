// Whether a compositing manager draws the X11 session's windows.
#pragma once

#include <QByteArray>

#include <optional>

// Without a compositor a window's transparent pixels show black, so a translucent window draws
// itself square instead.
namespace Compositor {
// True when the display's default screen has a compositing manager: the selection
// _NET_WM_CM_S<screen> has an owner. False without a display or when it cannot be reached.
bool running(const std::optional<QByteArray>& display);
}
