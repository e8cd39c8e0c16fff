// Polite close requests to the X11 windows of given processes.
#pragma once

#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <optional>

// Polite close requests to the top-level X11 windows of given processes.
namespace WindowClose {
// The X display to reach the session's windows through: DISPLAY, nothing when it is unset.
std::optional<QByteArray> sessionDisplay();

// Asks every top-level window whose _NET_WM_PID is one of pids to close: _NET_CLOSE_WINDOW to the
// window manager when it supports it, else WM_DELETE_WINDOW to a window that takes it. Top-level
// windows are the root's _NET_CLIENT_LIST, or its children without a window manager. True when
// any window was asked; false without a display, when it cannot be reached, or when no window of
// those pids takes a request. Sends and returns: nothing waits for the windows to go.
bool requestClose(const std::optional<QByteArray>& display, const QSet<int32_t>& pids);
}
