// Whether a compositing manager draws the X11 session's windows.
#include "Platform/Desktop/Compositor.h"

#include "Platform/Desktop/Xcb.h"

#include <string>

namespace Compositor {

bool running(const std::optional<QByteArray>& display)
{
    if (!display)
        return false;
    const auto d = Xcb::connect(display->constData());
    if (!d)
        return false;
    // Borrowed from d, which has to live until the reply is in.
    xcb_connection_t* c = d->connection.get();
    // Screen 0 gives _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(d->screen);
    const xcb_atom_t selection = Xcb::atom(c, name.c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    // Waits for the server's answer; a failed request leaves no reply and counts as no compositor.
    const auto reply = Xcb::owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

} // namespace Compositor
