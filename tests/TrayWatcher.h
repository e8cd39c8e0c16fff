// Test support: a StatusNotifierWatcher of the test's own, reading items as a tray host does.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

// A StatusNotifierWatcher of the test's own on a private bus, with the reads a tray host makes of
// an item. Include "moc_TrayWatcher.cpp" at the end of the test's source.
namespace TrayTest {

inline const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

inline QList<Pixmap> pixmaps(const QDBusArgument& arg)
{
    QList<Pixmap> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        Pixmap p;
        arg.beginStructure();
        arg >> p.width >> p.height >> p.argb;
        arg.endStructure();
        out << p;
    }
    arg.endArray();
    return out;
}

// Calls without blocking the thread: the item answers from this same event loop.
inline QDBusMessage await(const QDBusConnection& bus, const QDBusMessage& call)
{
    QDBusPendingCall pending = bus.asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
        qWarning("no answer to %s within 5 s", qPrintable(call.member()));
    return pending.reply();
}

// The item's icon as an image: the largest of its pixmaps.
inline QImage iconImage(const QVariantMap& properties)
{
    const QList<Pixmap> all = pixmaps(properties.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    if (all.isEmpty())
        return {};
    const Pixmap& p = all.last();
    QImage image(p.width, p.height, QImage::Format_ARGB32);
    const auto* in = reinterpret_cast<const uchar*>(p.argb.constData());
    for (int y = 0; y < p.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < p.width; ++x, in += 4)
            line[x] = qRgba(in[1], in[2], in[3], in[0]);
    }
    return image;
}

// The tooltip's title and text.
inline QPair<QString, QString> toolTip(const QVariantMap& properties)
{
    const QDBusArgument arg = properties.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString icon, title, text;
    arg.beginStructure();
    arg >> icon;
    pixmaps(arg);
    arg >> title >> text;
    arg.endStructure();
    return { title, text };
}

} // namespace TrayTest

using namespace TrayTest;

// A StatusNotifierWatcher of the test's own: records the items that register.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    Watcher(QDBusConnection bus, bool refuse = false)
        : bus(std::move(bus))
        , refuse_(refuse)
    {
    }

    bool start()
    {
        exported_ = exported_
            || bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        return exported_ && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    void stop() { bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }

    QVariantMap properties(const QString& service) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        call << kItemInterface;
        const QDBusMessage reply = await(bus, call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().first());
    }

    QDBusMessage callItem(const QString& service, const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, kItemPath, kItemInterface, method);
        call.setArguments(arguments);
        return await(bus, call);
    }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QDBusConnection bus;
    QStringList registrations;

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        registrations << service;
        if (refuse_) {
            message.setDelayedReply(true);
            bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not wanted here")));
        }
    }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    bool refuse_;
    bool exported_ = false;
};

