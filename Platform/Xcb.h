// Small helpers over libxcb shared by the X11 clients.
#pragma once

#include <QList>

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
