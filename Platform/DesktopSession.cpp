// The servers of the desktop session Mirev runs in: its display server and its session bus.
#include "Platform/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QRegularExpression>

#include <limits>

namespace DesktopSession {

std::optional<int32_t> displayServer(const QString& display, const QString& folder)
{
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d{1,9})(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(display);
    if (!m.hasMatch())
        return std::nullopt;
    QFile lock(folder + QStringLiteral("/.X") + m.captured(1) + QStringLiteral("-lock"));
    // The server writes its pid as ten characters, padded with blanks, and a line feed.
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int pid = lock.read(64).trimmed().toInt(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return int32_t(pid);
}

std::optional<int32_t> busServer(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> reply = bus.interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
    if (!reply.isValid() || reply.value() == 0 || reply.value() > uint(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(reply.value());
}

QSet<int32_t> servers()
{
    QSet<int32_t> pids;
    if (const auto display = displayServer(qEnvironmentVariable("DISPLAY")))
        pids.insert(*display);
    if (const auto bus = busServer(QDBusConnection::sessionBus()))
        pids.insert(*bus);
    return pids;
}

} // namespace DesktopSession
