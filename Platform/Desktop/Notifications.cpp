// Desktop notifications over org.freedesktop.Notifications, and their answers.
#include "Platform/Desktop/Notifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
}

// Calls and runs `done` with the finished call on the context's thread.
template <typename Done>
void callThen(const QDBusConnection& bus, const QDBusMessage& message, QObject* context, Done done)
{
    // A disconnected bus hands back a call that never finishes; make it an error that does.
    const QDBusPendingCall call = bus.isConnected()
        ? bus.asyncCall(message)
        : QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, QStringLiteral("Not connected to D-Bus")));
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(*watcher);
    });
}

} // namespace

// --- Notifications ---

void Notifications::remember(uint id, const QVariant& context)
{
    if (contexts_.contains(id))
        order_.erase(std::find(order_.begin(), order_.end(), id));
    contexts_.insert(id, context);
    order_.push_back(id);
    while (qsizetype(order_.size()) > kRemembered) {
        contexts_.remove(order_.front());
        order_.pop_front();
    }
}

void Notifications::deliverAction(uint id, const QString& action)
{
    const auto it = contexts_.constFind(id);
    if (it == contexts_.constEnd())
        return;
    emit actionInvoked(id, action, it.value());
}

void Notifications::forgetAll()
{
    contexts_.clear();
    order_.clear();
}

void Notifications::deliverClosed(uint id, uint reason)
{
    if (!contexts_.contains(id))
        return;
    const QVariant context = contexts_.take(id);
    order_.erase(std::find(order_.begin(), order_.end(), id));
    emit closed(id, reason, context);
}

QString NotificationText::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// --- DBusNotifications ---

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject* parent)
    : Notifications(parent)
    , bus_(std::move(bus))
{
    // Naming the service makes QtDBus accept these signals only from the name's current owner.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    // A server that restarts numbers from the start again: its "1" is not ours.
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), { kService }, QString(), this,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
}

Notifications::Ticket DBusNotifications::post(const NotificationRequest& request)
{
    const Ticket ticket = ++lastTicket_;
    pending_.insert(ticket);
    if (capabilities_) {
        send(ticket, request);
        return ticket;
    }
    waiting_.append({ticket, request});
    readCapabilities();
    return ticket;
}

void DBusNotifications::withdraw(Ticket ticket)
{
    if (const auto it = numbered_.constFind(ticket); it != numbered_.constEnd()) {
        const Numbered numbered = it.value();
        numbered_.erase(it);
        close(numbered.id, numbered.server);
        return;
    }
    // Not numbered yet: it is closed the moment the server answers. One that was answered or
    // closed meanwhile is already off the desktop.
    if (pending_.contains(ticket))
        withdrawn_.insert(ticket);
}

void DBusNotifications::close(uint id, const QString& server)
{
    // Addressed to the server itself, not to the name: should another one have taken the name
    // since, the call finds no one rather than closing that one's notification of the same number.
    QDBusMessage call = QDBusMessage::createMethodCall(server, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    // A notification that closed meanwhile makes the server answer with an error; nothing to do then.
    callThen(bus_, call, this, [](QDBusPendingCallWatcher&) {});
}

void DBusNotifications::readCapabilities()
{
    if (readingCapabilities_)
        return;
    readingCapabilities_ = true;
    const auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    callThen(bus_, call, this, [this](QDBusPendingCallWatcher& watcher) {
        readingCapabilities_ = false;
        const QDBusPendingReply<QStringList> reply = watcher;
        if (!reply.isError())
            capabilities_ = reply.value();
        // Without an answer the requests still go out (the server may have just appeared); the
        // capabilities are asked again with the next post.
        const auto waiting = std::exchange(waiting_, {});
        for (const auto& [ticket, request] : waiting)
            send(ticket, request);
    });
}

void DBusNotifications::send(Ticket ticket, const NotificationRequest& request)
{
    if (withdrawn_.remove(ticket)) {
        pending_.remove(ticket);
        return;
    }
    // Escaping is the safe side when the capabilities are unknown.
    const bool markup = !capabilities_ || capabilities_->contains(QStringLiteral("body-markup"));

    QStringList actions;
    for (const NotificationAction& action : request.actions)
        actions << action.id << action.title;
    actions << defaultAction() << QString();

    const QVariantMap hints { { QStringLiteral("suppress-sound"), true } };

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Mirev") << uint(0) << QString() << request.title
         << (markup ? NotificationText::escaped(request.body) : request.body) << actions << hints << int(-1);
    const QVariant context = request.context;
    callThen(bus_, call, this, [this, ticket, context](QDBusPendingCallWatcher& watcher) {
        const QDBusPendingReply<uint> reply = watcher;
        pending_.remove(ticket);
        const bool withdrawn = withdrawn_.remove(ticket);
        if (reply.isError())
            return;
        const QString server = reply.reply().service();
        if (withdrawn) {
            close(reply.value(), server);
            return;
        }
        // A number from a server that has lost the name since is no longer on the desktop.
        if (!fromOwner(server))
            return;
        if (!owner_)
            owner_ = server;
        remember(reply.value(), context);
        numbered_.insert(ticket, {reply.value(), server});
        // As many as the answers remembered: the oldest (the lowest tickets) go first.
        while (numbered_.size() > kRemembered)
            numbered_.erase(numbered_.begin());
    });
}

void DBusNotifications::readOnce(QObject* context, std::function<void(Notifications::Permission)> done)
{
    auto* reader = new DBusNotifications(QDBusConnection::sessionBus(), context);
    QObject::connect(reader, &Notifications::permissionRead, context, [reader, done](Notifications::Permission p) {
        done(p);
        reader->deleteLater();
    });
    reader->readPermission();
}

bool DBusNotifications::postNow(QDBusConnection bus, const QString& title, const QString& body, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Escaped: the server's capabilities are not asked first.
    call << QStringLiteral("Mirev") << uint(0) << QString() << title << NotificationText::escaped(body) << QStringList()
         << QVariantMap() << int(-1);
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void DBusNotifications::readPermission()
{
    // Granted when a server owns the name or the bus can start one for it.
    const auto hasName = [](QDBusPendingCallWatcher& watcher) {
        const QDBusPendingReply<QStringList> reply = watcher;
        return !reply.isError() && reply.value().contains(kService);
    };
    callThen(bus_, busCall(QStringLiteral("ListNames")), this, [this, hasName](QDBusPendingCallWatcher& owned) {
        if (hasName(owned)) {
            emit permissionRead(Permission::granted);
            return;
        }
        callThen(bus_, busCall(QStringLiteral("ListActivatableNames")), this,
            [this, hasName](QDBusPendingCallWatcher& activatable) {
                emit permissionRead(hasName(activatable) ? Permission::granted : Permission::denied);
            });
    });
}

bool DBusNotifications::fromOwner(const QString& sender) const
{
    return !owner_ || sender == *owner_;
}

void DBusNotifications::onActionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    if (fromOwner(message.service()))
        deliverAction(id, action);
}

void DBusNotifications::onNotificationClosed(uint id, uint reason, const QDBusMessage& message)
{
    if (!fromOwner(message.service()))
        return;
    // Off the desktop: its number may name another notification later.
    numbered_.removeIf([id](const auto& entry) { return entry.value().id == id; });
    deliverClosed(id, reason);
}

void DBusNotifications::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner)
{
    if (name != kService || newOwner == owner_)
        return;
    // Whatever the earlier server numbered went with it (a server that quits takes its notifications
    // off the desktop); the next one numbers afresh and may read other markup.
    owner_ = newOwner;
    numbered_.clear();
    forgetAll();
    capabilities_.reset();
}
