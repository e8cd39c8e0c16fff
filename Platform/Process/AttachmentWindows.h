// The X display's client windows: which processes their windows name.
#pragma once

#include "Platform/Desktop/Xcb.h"

#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <optional>

namespace Attachments {

// The pids the client windows of one X display name (_NET_WM_PID): the window manager's list of
// client windows, else the root's children. Connects on first use and again after the connection
// broke. One thread at a time.
class WindowList {
public:
    explicit WindowList(QByteArray x11Name);

    // None when there is no X display or it cannot be reached.
    QSet<int32_t> pids();

private:
    QByteArray x11Name_;
    std::optional<Xcb::Display> x_;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t wmPid_ = XCB_ATOM_NONE;
};

} // namespace Attachments
