// Small helpers over libxcb shared by the X11 clients.
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

// Small helpers over libxcb shared by the X11 clients.
namespace Xcb {
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply, which libxcb allocates with malloc.
template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection to a display and the root window of its default screen.
struct Display {
    Connection connection;
    xcb_window_t root = XCB_WINDOW_NONE;
    int screen = 0;
};
// None when the display cannot be reached or names no screen.
std::optional<Display> connect(const char* display);

// The atom called name; none when the server cannot be asked.
xcb_atom_t atom(xcb_connection_t* c, const char* name);
// Up to maxCount 32-bit values of a property of the given type; nothing when absent or of another
// form.
std::optional<QList<uint32_t>> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      uint32_t maxCount);
// Returns once the server has handled every request sent so far.
void sync(xcb_connection_t* c);
}

class QObject;
class QSocketNotifier;

namespace Xcb {
// A connection kept open to follow a display's events: `ready` runs on the opening thread's loop
// whenever its socket turns readable. Nothing without a display, or when it cannot be reached.
class Listener {
public:
    Listener() = default;
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Connects, watching the socket with a notifier owned by `context`; false when not connected.
    bool open(const std::optional<QByteArray>& display, QObject* context, std::function<void()> ready);
    void close();

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int screen() const { return screen_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    int screen_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};
}
