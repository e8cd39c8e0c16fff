// The servers of the desktop session Mirev runs in: its display server and its session bus.
#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QDBusConnection;
class QObject;

// Which processes serve the session this program runs in, so that another display server or bus
// of the same name (a test harness's Xvfb, a dbus-run-session's bus) is told from them.
namespace DesktopSession {
// The display number of a local X display (":1", ":1.0", "unix:1" give "1"); none for a remote or
// malformed display.
std::optional<QString> localDisplayNumber(const QString& display);
// The X server of a local display (":1", ":1.0", "unix:1"), by the pid its lock file
// (FOLDER/.X1-lock) holds; none for a remote or malformed display or a lock file that cannot be read.
std::optional<int32_t> displayServer(const QString& display, const QString& folder = QStringLiteral("/tmp"));
// The bus daemon, by the pid the bus gives for itself; none when it is not connected or does not say.
std::optional<int32_t> busServer(const QDBusConnection& bus);
// Both, handed to `done` on context's thread once known (or once the bus gave no answer): the lock
// file is read on a worker thread and the bus asked without waiting, so that the calling thread
// (the window's) never blocks on either. Nothing is handed over once context is gone.
using Found = std::function<void(const QSet<int32_t>& pids)>;
void servers(const QString& display, const QString& folder, const QDBusConnection& bus, QObject* context, Found done);
// The same for $DISPLAY and the session bus.
void servers(QObject* context, Found done);
}
