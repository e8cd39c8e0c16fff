// The colour an XEmbed system tray asks its icons to be drawn in.
#include "Platform/Desktop/TrayColors.h"

#include "Platform/Desktop/Xcb.h"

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
        rgb = (rgb << 8) | ((values.at(i) * 255 + 0x7FFF) / 0xFFFF);
    }
    return rgb;
}

} // namespace TrayColors

TrayColorWatch::TrayColorWatch(const std::optional<QByteArray>& display, QObject* parent)
    : QObject(parent)
{
    if (!x_.open(display, this, [this] { readEvents(); }))
        return;
    xcb_connection_t* c = x_.connection();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(x_.screen());
    selection_ = Xcb::atom(c, name.c_str());
    colors_ = Xcb::atom(c, "_NET_SYSTEM_TRAY_COLORS");
    manager_ = Xcb::atom(c, "MANAGER");
    if (selection_ == XCB_ATOM_NONE || colors_ == XCB_ATOM_NONE) {
        closeConnection();
        return;
    }
    // A tray that takes the selection says so to the root window's structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, x_.root(), XCB_CW_EVENT_MASK, &mask);
    readOwner();
    readEvents();
}

TrayColorWatch::~TrayColorWatch()
{
    closeConnection();
}

void TrayColorWatch::readOwner()
{
    xcb_connection_t* c = x_.connection();
    if (!c)
        return;
    const auto reply = Xcb::owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    const uint32_t owner = reply ? reply->owner : uint32_t(XCB_WINDOW_NONE);
    if (owner != owner_ && owner != XCB_WINDOW_NONE) {
        // Followed before its colours are read, so that no change falls in between. A window gone
        // meanwhile answers with an error, which the event loop passes over.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &mask);
    }
    owner_ = owner;
    std::optional<uint32_t> rgb;
    if (owner != XCB_WINDOW_NONE)
        if (const auto values = Xcb::values(c, owner, colors_, XCB_ATOM_CARDINAL, 12))
            rgb = TrayColors::foregroundFrom(*values);
    if (xcb_connection_has_error(c)) {
        closeConnection();
        rgb.reset();
    }
    if (rgb == foreground_)
        return;
    foreground_ = rgb;
    emit changed();
}

void TrayColorWatch::readEvents()
{
    // Reading the owner may queue further events without the socket turning readable again, so
    // poll until a pass finds nothing to read again.
    while (xcb_connection_t* c = x_.connection()) {
        bool again = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                again = again || (message->type == manager_ && message->format == 32 && message->data.data32[1] == selection_);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                again = again || (notify->window == owner_ && notify->atom == colors_);
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                again = again || destroyed->window == owner_;
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            closeConnection();
            if (foreground_) {
                foreground_.reset();
                emit changed();
            }
            return;
        }
        if (!again)
            return;
        readOwner();
    }
}

void TrayColorWatch::closeConnection()
{
    x_.close();
}
