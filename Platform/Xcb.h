#pragma once

#include <cstdlib>
#include <memory>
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

// The atom called name; none when the server cannot be asked.
xcb_atom_t atom(xcb_connection_t* c, const char* name);
// Returns once the server has handled every request sent so far.
void sync(xcb_connection_t* c);
}
