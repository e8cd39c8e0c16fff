// The colour an XEmbed system tray asks its icons to be drawn in.
#pragma once

#include "Platform/Desktop/Xcb.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <optional>

// An XEmbed tray may state the colours of its panel's symbols in the property _NET_SYSTEM_TRAY_COLORS
// of its manager window: foreground, error, warning and success, each red, green and blue of 16 bits.
namespace TrayColors {
// The foreground of such a value as 0xRRGGBB; none for fewer than three values or a channel above
// 16 bits.
std::optional<uint32_t> foregroundFrom(const QList<uint32_t>& values);
}

// The foreground the system tray of a display's default screen states, followed on one connection
// kept open: read when a tray owns _NET_SYSTEM_TRAY_S<screen> (at start, and when a tray announces
// itself with the MANAGER message on the root window), and again on each PropertyNotify of the
// colours on the owner's window; none while no tray owns the selection or the owner states none.
// Knows nothing without a display, when it cannot be reached, or once the connection breaks.
class TrayColorWatch : public QObject {
    Q_OBJECT
public:
    explicit TrayColorWatch(const std::optional<QByteArray>& display, QObject* parent = nullptr);
    ~TrayColorWatch() override;

    std::optional<uint32_t> foreground() const { return foreground_; }
    bool connected() const { return x_.connection() != nullptr; }

signals:
    // The stated foreground changed (a tray came, went, or stated other colours).
    void changed();

private:
    void readEvents();
    // Finds the selection's owner, follows its window and reads its colours.
    void readOwner();
    void closeConnection();

    Xcb::Listener x_;
    uint32_t selection_ = 0;
    uint32_t colors_ = 0;
    uint32_t manager_ = 0;
    uint32_t owner_ = 0;
    std::optional<uint32_t> foreground_;
};
