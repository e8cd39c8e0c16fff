// The desktop's settings tool and the file manager's reveal.
#include "Platform/Desktop/SettingsTool.h"

#include "Platform/Desktop/DesktopEntries.h"
#include "Platform/Desktop/KeyFile.h"
#include "Platform/Files/Folders.h"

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

QStringList notificationsCommand()
{
    const QList<QStringList> tools = {
        { QStringLiteral("gnome-control-center"), QStringLiteral("notifications") },
        { QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications") },
    };
    // The order of the list decides when both tools are installed. The result holds the full path
    // found, followed by the tool's arguments.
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
    // True means only that the process started; it runs detached and outlives this program.
    return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
}
}

namespace FileManager {
namespace {

const QString folderType = QStringLiteral("inode/directory");

// The ids a key file lists for folders in one group, in order.
QStringList listed(const QString& path, const QString& group)
{
    QStringList ids;
    KeyFile::parse(KeyFile::read(path), [&](const QString& in, const QString& key, const QString& value) {
        if (in != group || key != folderType)
            return;
        // Lists usually end in ";", so "a.desktop;b.desktop;" must give two ids and no empty
        // third. A key that appears again in the group adds its ids after the earlier ones.
        for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ids.append(id.trimmed());
    });
    return ids;
}

} // namespace

// Returns without waiting for the file manager. `otherwise` runs before the return when there is
// no session bus, else later from the event loop if the call fails, so whatever it captures must
// live until then.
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
    // ShowItems takes URIs, not paths, and fromLocalFile() does that conversion. The second
    // argument is the startup id, left empty.
    call << QStringList { QUrl::fromLocalFile(QDir::cleanPath(path)).toString() } << QString();
    // No answer within 5000 ms counts as an error and so leads to `otherwise`. The watcher has no
    // parent; it lives until its own handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [otherwise](QDBusPendingCallWatcher* w) {
        if (w->isError() && otherwise)
            otherwise();
        w->deleteLater();
    });
}

// Gathers candidate ids from the strongest source to the weakest, then returns the first one whose
// desktop file exists, so an id left behind by a removed program is passed over.
QString folderOpener(const QStringList& configFolders, const QStringList& applicationFolders)
{
    QStringList lists;
    for (const QString& folder : configFolders + applicationFolders)
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    QStringList candidates;
    // The group is the outer loop on purpose: a default named in the last list still comes before
    // an added association in the first.
    for (const QString& group : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")})
        for (const QString& list : std::as_const(lists))
            candidates += listed(list, group);
    // The caches only say which programs can open folders, not which one was chosen, so they come
    // last.
    for (const QString& folder : applicationFolders)
        candidates += listed(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"));
    for (const QString& id : std::as_const(candidates)) {
        // A desktop file id names a file under an applications folder, its '-' standing for '/'.
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            continue;
        // The id is tried as written and then with every "-" replaced: "a-b-c.desktop", then
        // "a/b/c.desktop", in each folder in turn. The id itself is returned, not the path that
        // matched.
        for (const QString& folder : applicationFolders)
            if (QFileInfo(folder + QLatin1Char('/') + id).isFile()
                || QFileInfo(folder + QLatin1Char('/') + QString(id).replace(QLatin1Char('-'), QLatin1Char('/'))).isFile())
                return id;
    }
    return {};
}

QString folderOpener()
{
    // Folders::config() goes first so that its mimeapps.list outranks those of the other folders
    // within each group.
    return folderOpener(QStringList{Folders::config()} + Folders::configDirs(), DesktopEntries::folders());
}
}
