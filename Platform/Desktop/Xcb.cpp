// Small helpers over libxcb shared by the X11 clients.
#include "Platform/Desktop/Xcb.h"

#include <QSocketNotifier>

#include <cstring>

namespace Xcb {

std::optional<Display> connect(const char* display)
{
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so it
    // gets its owner before the error check.
    Connection c(xcb_connect(display, &screenNumber), &xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // Steps to the screen the display names: ":0.1" gives 1, so one step. If the server has fewer
    // screens, rem reaches 0 and there is no result.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;
    return Display{std::move(c), root, screenNumber};
}

std::optional<QList<uint32_t>> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      uint32_t maxCount)
{
    // maxCount is in 4-byte units; a longer property is cut to it, not refused.
    const auto reply = owned(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxCount), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    // The length is in bytes: 12 bytes make 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    QList<uint32_t> result(count);
    if (count)
        std::memcpy(result.data(), xcb_get_property_value(reply.get()), size_t(count) * 4);
    return result;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 has the server create a missing atom, so XCB_ATOM_NONE here means the request failed.
    const auto reply = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void sync(xcb_connection_t* c)
{
    // Requests are handled in order, so any reply proves that the earlier ones are done; the focus
    // itself is not used.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool Listener::open(const std::optional<QByteArray>& display, QObject* context, std::function<void()> ready)
{
    close();
    if (!display || display->isEmpty())
        return false;
    auto x = connect(display->constData());
    if (!x)
        return false;
    // From here the listener owns the connection, and close() must disconnect it.
    connection_ = x->connection.release();
    root_ = x->root;
    screen_ = x->screen;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, context);
    QObject::connect(notifier_, &QSocketNotifier::activated, context, [ready = std::move(ready)] { ready(); });
    return true;
}

void Listener::close()
{
    // The notifier goes before the disconnect closes the socket it watches. Since `context` owns
    // it too, the listener must be closed before `context` is destroyed. Clearing both pointers
    // makes a second close() harmless.
    delete notifier_;
    notifier_ = nullptr;
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
}

} // namespace Xcb
