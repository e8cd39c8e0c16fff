// Polite close requests to the X11 windows of given processes.
#include "Platform/Desktop/WindowClose.h"

#include "Platform/Desktop/Xcb.h"

#include <QList>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Xcb::atom;
using Xcb::owned;

// The 32-bit values of a property of the given type, up to 64 Ki of them: far more windows or
// atoms than any desktop holds.
std::optional<QList<uint32_t>> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length is counted in 32-bit units. A property that is absent or of another type gives
    // nothing, which callers read as "not stated".
    return Xcb::values(c, window, property, type, 65536);
}

// Without a window manager, applications' top-level windows stay direct children of the root, so
// one level of the tree is enough. A failed query gives an empty list, and then no window is
// asked.
QList<uint32_t> rootChildren(xcb_connection_t* c, xcb_window_t root)
{
    const auto reply = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* kids = xcb_query_tree_children(reply.get());
    return QList<uint32_t>(kids, kids + xcb_query_tree_children_length(reply.get()));
}

// `to` is where the event is delivered and `about` the window it names: they differ for a request
// to the window manager and are the same for WM_PROTOCOLS. `data` may hold at most five values,
// the size of data32.
void sendMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about, xcb_atom_t type, uint32_t mask,
                 std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event;
    // The server is sent the whole 32-byte event, so data words not given below must be zero
    // rather than stack contents.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    int i = 0;
    for (uint32_t value : data)
        event.data.data32[i++] = value;
    // With an empty mask the event goes to the client that created `to`; otherwise to the clients
    // that selected one of the mask's events on it. Sent to the root with the substructure masks,
    // it reaches the window manager.
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

} // namespace

namespace WindowClose {

std::optional<QByteArray> sessionDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    return display.isEmpty() ? std::nullopt : std::optional<QByteArray>(display);
}

bool requestClose(const std::optional<QByteArray>& display, const QSet<int32_t>& pids)
{
    if (!display || display->isEmpty() || pids.isEmpty())
        return false;
    const auto x = Xcb::connect(display->constData());
    if (!x)
        return false;
    xcb_connection_t* c = x->connection.get();
    const xcb_window_t root = x->root;

    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t closeAtom = atom(c, "_NET_CLOSE_WINDOW");
    const xcb_atom_t protocolsAtom = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteAtom = atom(c, "WM_DELETE_WINDOW");
    // The atom alone proves nothing, as atom() creates missing ones; the manager must list it in
    // _NET_SUPPORTED.
    const bool managerCloses = closeAtom != XCB_ATOM_NONE
        && values(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).value_or(QList<uint32_t>()).contains(closeAtom);
    const auto listed = values(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const QList<uint32_t> windows = listed ? *listed : rootChildren(c, root);

    bool asked = false;
    for (uint32_t window : windows) {
        const auto pid = values(c, window, pidAtom, XCB_ATOM_CARDINAL);
        // The property is unsigned: without the range check 4294967295 would be cast to -1 before
        // the lookup.
        if (!pid || pid->isEmpty() || pid->first() > uint32_t(INT32_MAX) || !pids.contains(int32_t(pid->first())))
            continue;
        if (managerCloses) {
            // Source 2: a request on the user's behalf; 0: the current time.
            sendMessage(c, root, window, closeAtom,
                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, {0, 2});
            asked = true;
        } else if (deleteAtom != XCB_ATOM_NONE
                   && values(c, window, protocolsAtom, XCB_ATOM_ATOM).value_or(QList<uint32_t>()).contains(deleteAtom)) {
            sendMessage(c, window, window, protocolsAtom, XCB_EVENT_MASK_NO_EVENT, {deleteAtom, XCB_CURRENT_TIME});
            asked = true;
        }
    }
    // A round trip, so the requests are with the server before the connection closes.
    Xcb::sync(c);
    // A connection that broke on the way may have lost the requests, so it counts as not asked.
    return asked && !xcb_connection_has_error(c);
}

} // namespace WindowClose
