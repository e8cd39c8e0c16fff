// The desktop's settings tool and the file manager's reveal.
#include "Platform/SettingsTool.h"

#include "Platform/DesktopEntries.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace SettingsTool {

// Finds programs the desktop already has and hands work to them: a settings tool looked up on PATH
// and started detached, and a file manager asked over the session bus to show a file. The bus
// request is asynchronous, and its failure runs the caller's fallback. Separately, the desktop's
// association files are read to find which application opens folders: one overload gathers the
// folders to search from the environment, the other ranks the listed ids and returns the first
// whose desktop file exists.
QStringList notificationsCommand()
{
    const QList<QStringList> tools = {
        { QStringLiteral("gnome-control-center"), QStringLiteral("notifications") },
        { QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications") },
    };
    // The order is the preference: with both tools installed, the first is used.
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
    // The emptiness test must come first, since first() needs a non-empty list.
    return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
}
}

namespace FileManager {
namespace {

const QString folderType = QStringLiteral("inode/directory");

// The ids a key file lists for folders in one section, in order.
QStringList listed(const QString& path, const QString& section)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList ids;
    QString current;
    // Association files are a few kilobytes; a larger one is not read past this.
    const QList<QByteArray> lines = file.read(1 << 20).split('\n');
    for (const QByteArray& raw : lines) {
        // Trimming also drops the '\r' of a CRLF file, which would otherwise keep a section header
        // from matching.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            current = line;
            continue;
        }
        if (current != section)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != folderType)
            continue;
        // "inode/directory=a.desktop;b.desktop;" gives two ids; the empty piece after the last ';'
        // is skipped.
        for (const QString& id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ids.append(id.trimmed());
    }
    return ids;
}

} // namespace

void reveal(const QString& path, std::function<void()> otherwise)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus the fallback runs at once, before reveal() returns.
        if (otherwise)
            otherwise();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // cleanPath drops a trailing slash, so "/a/b/" names the item b. The empty string is the
    // startup id that ShowItems takes second.
    call << QStringList { QUrl::fromLocalFile(QDir::cleanPath(path)).toString() } << QString();
    // The watcher has no parent, so the handler below must delete it. No answer within 5 seconds
    // counts as an error and leads to the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [otherwise](QDBusPendingCallWatcher* w) {
        if (w->isError() && otherwise)
            otherwise();
        w->deleteLater();
    });
}

QString folderOpener(const QStringList& configFolders, const QStringList& applicationFolders)
{
    QStringList lists;
    for (const QString& folder : configFolders + applicationFolders)
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    QStringList candidates;
    // Section is the outer loop, so a default in the last list still outranks an added association
    // in the first.
    for (const QString& section : {QStringLiteral("[Default Applications]"), QStringLiteral("[Added Associations]")})
        for (const QString& list : std::as_const(lists))
            candidates += listed(list, section);
    for (const QString& folder : applicationFolders)
        candidates += listed(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("[MIME Cache]"));
    for (const QString& id : std::as_const(candidates)) {
        // A desktop file id names a file under an applications folder, its '-' standing for '/'.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            continue;
        // With "kde-viewer.desktop", each folder is tried for that name, then for
        // "kde/viewer.desktop". The id is returned as listed, not as a path.
        for (const QString& folder : applicationFolders)
            if (QFileInfo(folder + QLatin1Char('/') + id).isFile()
                || QFileInfo(folder + QLatin1Char('/') + QString(id).replace(QLatin1Char('-'), QLatin1Char('/'))).isFile())
                return id;
    }
    return {};
}

QString folderOpener()
{
    auto absolute = [](const QString& path) { return !path.isEmpty() && QDir::isAbsolutePath(path); };
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!absolute(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    QStringList config = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // A relative entry would depend on the working directory, so it is dropped; if none remain,
    // /etc/xdg serves.
    config.removeIf([&](const QString& dir) { return !absolute(dir); });
    if (config.isEmpty())
        config = {QStringLiteral("/etc/xdg")};
    // The user's own folder goes first so that its choices outrank the system's within a section.
    return folderOpener(QStringList{home} + config, DesktopEntries::folders());
}
}
