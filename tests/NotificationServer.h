// Test support: a notification server of the test's own on a private bus.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server of the test's own: records every Notify call and answers as told.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    struct Call {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    NotificationServer(QDBusConnection bus, QStringList capabilities)
        : bus_(std::move(bus))
        , capabilities_(std::move(capabilities))
    {
    }

    bool start()
    {
        // The object is registered before the name, so a client that sees the service appear can
        // already call it; if the first step fails, the name is not requested.
        return bus_.registerObject(path(), this, QDBusConnection::ExportAllSlots) && bus_.registerService(service());
    }

    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        // The interface has the same text as the service name, so service() serves for both. The
        // D-Bus signature follows from the types held in the variants: an id must be a uint, not
        // an int.
        QDBusMessage message = QDBusMessage::createSignal(path(), service(), name);
        message.setArguments(arguments);
        bus_.send(message);
    }

    QList<Call> calls;
    QList<uint> closed;   // the ids CloseNotification was called with, in order
    int capabilityReads = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityReads;
        return capabilities_;
    }

    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.append({ app, replaces, icon, summary, body, actions, hints, timeout });
        // The call is already appended, so the first id is 41 and the second 42. A call with
        // `replaces` set gets a new id too.
        return 40 + uint(calls.size());
    }

    // Only records the id; a test that wants the closing signal sends it through emitSignal.
    void CloseNotification(uint id) { closed.append(id); }

private:
    QDBusConnection bus_;
    QStringList capabilities_;
};

