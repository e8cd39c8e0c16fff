// The servers of the desktop session Mirev runs in: its display server and its session bus.
#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

class QDBusConnection;

// Which processes serve the session this program runs in, so that another display server or bus
// of the same name (a test harness's Xvfb, a dbus-run-session's bus) is told from them.
namespace DesktopSession {
// The X server of a local display (":1", ":1.0", "unix:1"), by the pid its lock file
// (FOLDER/.X1-lock) holds; none for a remote or malformed display or a lock file that cannot be read.
std::optional<int32_t> displayServer(const QString& display, const QString& folder = QStringLiteral("/tmp"));
// The bus daemon, by the pid the bus gives for itself; none when it is not connected or does not say.
std::optional<int32_t> busServer(const QDBusConnection& bus);
// Both, for $DISPLAY and the session bus. Opens the session bus; blocks for one call to it.
QSet<int32_t> servers();
}
