/*
 * Looks up atoms and waits for the X server, each by blocking on the reply to one request.
 */
#include "Platform/Xcb.h"

#include <cstring>

namespace Xcb {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const auto reply = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void sync(xcb_connection_t* c)
{
    // The server handles a connection's requests in order, so this reply means the earlier ones
    // are done.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace Xcb
