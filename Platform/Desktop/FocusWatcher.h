// Which process owns the window in front, read from the X11 session.
#pragma once

#include "Platform/Desktop/Xcb.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <optional>


// Which process owns the window in front, and when another one comes to the front.
class FocusWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The pid of the frontmost window's process; nothing when it is not known.
    virtual std::optional<int32_t> frontmostPid() const = 0;

signals:
    // The frontmost window now belongs to pid (another process than before).
    void activated(int32_t pid);
};

// The X11 desktop's answer: the root window's _NET_ACTIVE_WINDOW and that window's _NET_WM_PID,
// followed through the root window's property events. Knows nothing without a display, when the
// display cannot be reached, or once the connection breaks.
class X11FocusWatcher : public FocusWatcher {
    Q_OBJECT
public:
    // Connects to display; no display means no connection.
    explicit X11FocusWatcher(std::optional<QByteArray> display, QObject* parent = nullptr);
    ~X11FocusWatcher() override;

    // The display of the session from an environment: DISPLAY, unless the session is Wayland's
    // (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set), whose X11 server sees only some windows.
    static std::optional<QByteArray> sessionDisplay(const QByteArray& display, const QByteArray& waylandDisplay,
                                                    const QByteArray& sessionType);
    static std::optional<QByteArray> sessionDisplay();

    std::optional<int32_t> frontmostPid() const override { return pid_; }
    bool connected() const { return x_.connection() != nullptr; }

private:
    void readEvents();
    void readActive();
    void closeConnection();

    Xcb::Listener x_;
    uint32_t activeAtom_ = 0;
    uint32_t pidAtom_ = 0;
    std::optional<int32_t> pid_;
};
