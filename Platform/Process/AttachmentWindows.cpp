// The X display's client windows: which processes their windows name.
#include "Platform/Process/AttachmentWindows.h"

#include <QList>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace Attachments {

WindowList::WindowList(QByteArray x11Name)
    : x11Name_(std::move(x11Name))
{
}

QSet<int32_t> WindowList::pids()
{
    QSet<int32_t> pids;
    if (x11Name_.isEmpty())
        return pids;
    // A connection that xcb has marked as failed never recovers, so it is dropped here and the
    // block below connects anew within the same call.
    if (x_ && xcb_connection_has_error(x_->connection.get()))
        x_.reset();
    if (!x_) {
        x_ = Xcb::connect(x11Name_.constData());
        if (!x_)
            return pids;
        // Atom numbers belong to the server that gave them out, so they are looked up again with
        // every new connection.
        clientList_ = Xcb::atom(x_->connection.get(), "_NET_CLIENT_LIST");
        wmPid_ = Xcb::atom(x_->connection.get(), "_NET_WM_PID");
    }
    xcb_connection_t* c = x_->connection.get();
    // The window manager's list of client windows, else the root's children.
    QList<uint32_t> list = Xcb::values(c, x_->root, clientList_, XCB_ATOM_WINDOW, 65536).value_or(QList<uint32_t>());
    if (list.isEmpty()) {
        const auto tree = Xcb::owned(xcb_query_tree_reply(c, xcb_query_tree(c, x_->root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            list = QList<uint32_t>(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    // All asked at once, then the answers read.
    std::vector<xcb_get_property_cookie_t> cookies;
    // Sending every request before reading an answer costs about one round trip for the whole list
    // instead of one per window.
    cookies.reserve(size_t(list.size()));
    for (uint32_t window : std::as_const(list))
        cookies.push_back(xcb_get_property(c, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1));
    for (const xcb_get_property_cookie_t& cookie : cookies) {
        const auto reply = Xcb::owned(xcb_get_property_reply(c, cookie, nullptr));
        // A window closed meanwhile gives a null reply, and one without the property a reply of
        // type none; both are passed over.
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
            && xcb_get_property_value_length(reply.get()) >= 4) {
            // Zero and values above INT32_MAX are dropped: 4294967295 would turn into pid -1 in
            // the cast.
            uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
            if (value > 0 && value <= uint32_t(INT32_MAX))
                pids.insert(int32_t(value));
        }
    }
    return pids;
}

} // namespace Attachments
