// Which process owns the window in front, read from the X11 session.
#include "Platform/Desktop/FocusWatcher.h"

#include "Platform/Desktop/Xcb.h"

#include <cstdlib>
#include <memory>

namespace {

using Xcb::atom;

// The first 32-bit value of a property of the given type; nothing when absent or of another form.
std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const auto values = Xcb::values(c, window, property, type, 1);
    // first() needs a value to return, so an empty list is treated like a missing property.
    if (!values || values->isEmpty())
        return std::nullopt;
    return values->first();
}

} // namespace

X11FocusWatcher::X11FocusWatcher(std::optional<QByteArray> display, QObject* parent)
    : FocusWatcher(parent)
{
    if (!x_.open(display, this, [this] { readEvents(); }))
        return;
    xcb_connection_t* c = x_.connection();
    activeAtom_ = atom(c, "_NET_ACTIVE_WINDOW");
    pidAtom_ = atom(c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Events are selected before the first read: a window change between the two then still
    // arrives as an event, where the reverse order would lose it.
    xcb_change_window_attributes(c, x_.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    readActive();
    // Waiting for replies in readActive() can move events from the socket into xcb's queue, where
    // no socket notification announces them, so they are drained here.
    readEvents();
}

X11FocusWatcher::~X11FocusWatcher()
{
    closeConnection();
}

std::optional<QByteArray> X11FocusWatcher::sessionDisplay(const QByteArray& display, const QByteArray& waylandDisplay,
                                                          const QByteArray& sessionType)
{
    if (sessionType == "wayland" || !waylandDisplay.isEmpty() || display.isEmpty())
        return std::nullopt;
    return display;
}

std::optional<QByteArray> X11FocusWatcher::sessionDisplay()
{
    return sessionDisplay(qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}

void X11FocusWatcher::readEvents()
{
    // Reading the active window may queue further events without the socket turning readable
    // again, so poll until a pass finds no change.
    while (xcb_connection_t* c = x_.connection()) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit marks an event sent by another client; masking it makes 156 compare as
            // 28, the plain property event.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                changed = changed || (notify->window == x_.root() && notify->atom == activeAtom_);
            }
            std::free(event);
        }
        // A null event means either an empty queue or a broken connection, and only this check
        // tells them apart.
        if (xcb_connection_has_error(c)) {
            closeConnection();
            return;
        }
        if (!changed)
            return;
        readActive();
    }
}

void X11FocusWatcher::readActive()
{
    xcb_connection_t* c = x_.connection();
    if (!c)
        return;
    std::optional<int32_t> pid;
    const auto window = cardinal(c, x_.root(), activeAtom_, XCB_ATOM_WINDOW);
    if (window && *window != XCB_WINDOW_NONE) {
        const auto value = cardinal(c, *window, pidAtom_, XCB_ATOM_CARDINAL);
        // A pid past INT32_MAX would turn negative in the cast (4294967295 into -1), so it counts
        // as unknown, as zero does.
        if (value && *value > 0 && *value <= uint32_t(INT32_MAX))
            pid = int32_t(*value);
    }
    // On a broken connection the missing values say nothing about the window, so this comes before
    // any comparison with the old pid.
    if (xcb_connection_has_error(c)) {
        closeConnection();
        return;
    }
    // Moving between two windows of one process emits nothing, but 100, unknown, 100 emits twice
    // because the unknown pid is stored in between.
    const bool changed = pid && pid != pid_;
    // Stored before the signal so that a slot asking frontmostPid() gets the new pid.
    pid_ = pid;
    if (changed)
        emit activated(*pid);
}

void X11FocusWatcher::closeConnection()
{
    x_.close();
    pid_.reset();
}
