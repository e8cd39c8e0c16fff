// The servers of the desktop session Mirev runs in: its display server and its session bus.
#include "Platform/Desktop/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <limits>
#include <memory>

namespace DesktopSession {

std::optional<QString> localDisplayNumber(const QString& display)
{
    // The anchors refuse any host name except the literal unix, so localhost:10.0 gives nothing.
    // Only the digits are captured, and the screen number after the dot is dropped.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d{1,9})(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(display);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

std::optional<int32_t> displayServer(const QString& display, const QString& folder)
{
    const std::optional<QString> number = localDisplayNumber(display);
    if (!number)
        return std::nullopt;
    QFile lock(folder + QStringLiteral("/.X") + *number + QStringLiteral("-lock"));
    // The server writes its pid as ten characters, padded with blanks, and a line feed.
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Trimming removes the padding and the line feed, so "      1234\n" gives 1234. Text that is
    // not wholly a number, zero and negative values are refused below.
    const int pid = lock.read(64).trimmed().toInt(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return int32_t(pid);
}

namespace {

std::optional<int32_t> asPid(uint value)
{
    // The bus answers with an unsigned number; one above the int32_t maximum would turn negative
    // in the cast.
    if (value == 0 || value > uint(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(value);
}

// The bus daemon owns this name itself, so asking for the name's process gives the daemon's own
// pid.
const QString busName = QStringLiteral("org.freedesktop.DBus");

} // namespace

std::optional<int32_t> busServer(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    // This call waits for the answer; servers() sends the same request without waiting.
    const QDBusReply<uint> reply = bus.interface()->servicePid(busName);
    return reply.isValid() ? asPid(reply.value()) : std::nullopt;
}

void servers(const QString& display, const QString& folder, const QDBusConnection& bus, QObject* context, Found done)
{
    // What both halves found; the second to finish hands it over.
    struct Gathered {
        QSet<int32_t> pids;
        // One for the lock file and one for the bus. Each half must call add() exactly once, with
        // nullopt on failure, or done is never reached. Both calls run on context's thread, so the
        // count and the set need no lock.
        int pending = 2;
        Found done;
        void add(std::optional<int32_t> pid)
        {
            if (pid)
                pids.insert(*pid);
            if (--pending == 0 && done)
                done(pids);
        }
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->done = std::move(done);
    const QPointer<QObject> guard(context);
    // The strings are captured by copy because the caller's references may be gone when the worker
    // runs.
    QThreadPool::globalInstance()->start([display, folder, guard, gathered] {
        const std::optional<int32_t> pid = displayServer(display, folder);
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [gathered, pid] { gathered->add(pid); }, Qt::QueuedConnection);
    });
    if (!bus.isConnected() || !bus.interface()) {
        // Queued although the outcome is known, so that done is never called from inside
        // servers().
        QMetaObject::invokeMethod(context, [gathered] { gathered->add(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusConnection connection(bus);
    const QDBusMessage call = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/freedesktop/DBus"), busName,
                                                             QStringLiteral("GetConnectionUnixProcessID"))
        << busName;
    // After 5000 ms without an answer the watcher finishes with an error, which counts as nullopt
    // and still completes the pair. As a child of context it is deleted along with it.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, 5000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [gathered](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        gathered->add(reply.isValid() ? asPid(reply.value()) : std::nullopt);
        w->deleteLater();
    });
}

void servers(QObject* context, Found done)
{
    // An unset DISPLAY reads as an empty string, which localDisplayNumber() refuses; the result
    // then holds at most the bus's pid.
    servers(qEnvironmentVariable("DISPLAY"), QStringLiteral("/tmp"), QDBusConnection::sessionBus(), context,
            std::move(done));
}

} // namespace DesktopSession
