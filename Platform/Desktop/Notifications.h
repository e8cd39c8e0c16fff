// Desktop notifications over org.freedesktop.Notifications, and their answers.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

struct NotificationAction {
    QString id;
    QString title;

    bool operator==(const NotificationAction&) const = default;
};

// One desktop notification. `context` is the caller's own value (for example the finding a remedy
// button stands for); it comes back with every response to this notification.
struct NotificationRequest {
    QString title;
    QString body;
    QList<NotificationAction> actions;
    QVariant context;

    bool operator==(const NotificationRequest&) const = default;
};

// Posting desktop notifications and hearing the user's answers. Only notifications posted through
// this object are answered: responses to anything else on the desktop are ignored.
class Notifications : public QObject {
    Q_OBJECT
public:
    enum class Permission { granted, denied };
    Q_ENUM(Permission)

    // The action a click on the notification's body reports.
    static QString defaultAction() { return QStringLiteral("default"); }

    using QObject::QObject;

    // What names a posted notification to its poster, before and after the server numbers it.
    using Ticket = quint64;

    // Posts at once; the outcome is not reported and a failure is ignored.
    virtual Ticket post(const NotificationRequest& request) = 0;
    // Takes a notification posted here off the desktop while it is there: at once once the server
    // has numbered it, else as soon as it does. Nothing once it was closed or answered.
    virtual void withdraw(Ticket ticket) = 0;
    // Returns at once; the answer comes through permissionRead().
    virtual void readPermission() = 0;

    // Servers that never report a close would let the bookkeeping grow; the oldest ids are dropped
    // first, past this many.
    static constexpr qsizetype kRemembered = 64;

signals:
    void actionInvoked(uint id, const QString& action, const QVariant& context);
    void closed(uint id, uint reason, const QVariant& context);
    void permissionRead(Notifications::Permission permission);

protected:
    // Bookkeeping shared by every implementation: which ids were posted here and their contexts.
    void remember(uint id, const QVariant& context);
    void deliverAction(uint id, const QString& action);
    void deliverClosed(uint id, uint reason);
    // Every id posted here forgotten: they were another server's numbers.
    void forgetAll();

private:
    QHash<uint, QVariant> contexts_;
    std::deque<uint> order_;
};

// Markup-reading servers take & < > as markup; these three become entities.
namespace NotificationText {
QString escaped(const QString& text);
}

// The desktop's notification server, org.freedesktop.Notifications, over D-Bus. A server numbers
// only its own notifications: when another program takes the name (the server restarted), every
// number the earlier one gave is forgotten, and a notification is withdrawn only from the server
// that numbered it.
class DBusNotifications : public Notifications {
    Q_OBJECT
public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Ticket post(const NotificationRequest& request) override;
    void withdraw(Ticket ticket) override;
    void readPermission() override;

    // Reads the permission once on the session bus: a server there is granted, none denied. `done`
    // runs on `context`'s thread, unless `context` goes first.
    static void readOnce(QObject* context, std::function<void(Notifications::Permission)> done);
    // Posts one notification without actions and waits up to timeoutMs for the server to take it:
    // for a process about to end (a start that cannot go on). False when no server took it.
    static bool postNow(QDBusConnection bus, const QString& title, const QString& body, int timeoutMs = 3000);

private slots:
    void onActionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void readCapabilities();
    void send(Ticket ticket, const NotificationRequest& request);
    // CloseNotification to the server that gave the number, by its unique name.
    void close(uint id, const QString& server);
    // Whether a message came from the server that owns the name now, or the owner is not known yet.
    bool fromOwner(const QString& sender) const;

    QDBusConnection bus_;
    std::optional<QStringList> capabilities_; // read once, from the first successful answer
    bool readingCapabilities_ = false;
    QList<std::pair<Ticket, NotificationRequest>> waiting_; // posted while the capabilities are being read
    Ticket lastTicket_ = 0;
    // The name's owner (its unique name; empty: nobody) as last heard; none until a change of owner
    // or a reply says.
    std::optional<QString> owner_;
    struct Numbered {
        uint id = 0;
        QString server;   // the unique name of the server that gave the id
    };
    QMap<Ticket, Numbered> numbered_;  // tickets of notifications on the desktop → the server's ids, oldest first
    QSet<Ticket> pending_;             // posted, not yet numbered by the server
    QSet<Ticket> withdrawn_;           // withdrawn before the server numbered them
};
