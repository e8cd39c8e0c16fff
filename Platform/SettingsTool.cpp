// The desktop's settings tool and the file manager's reveal.
#include "Platform/SettingsTool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace SettingsTool {

QStringList notificationsCommand()
{
    const QList<QStringList> tools = {
        { QStringLiteral("gnome-control-center"), QStringLiteral("notifications") },
        { QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications") },
    };
    for (const QStringList& tool : tools) {
        const QString program = QStandardPaths::findExecutable(tool.first());
        if (!program.isEmpty())
            return QStringList { program } + tool.mid(1);
    }
    return {};
}

bool openNotifications()
{
    const QStringList command = notificationsCommand();
    return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
}
}

namespace FileManager {

void reveal(const QString& path, std::function<void()> otherwise)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (otherwise)
            otherwise();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QDir::cleanPath(path)).toString() } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [otherwise](QDBusPendingCallWatcher* w) {
        if (w->isError() && otherwise)
            otherwise();
        w->deleteLater();
    });
}
}
