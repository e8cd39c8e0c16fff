// The desktop's own settings tool, opened at its notifications page, and revealing a folder.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace SettingsTool {
// The command that opens the desktop's notification settings, from the tools installed on PATH
// (gnome-control-center, systemsettings); empty when none is.
QStringList notificationsCommand();
// Starts it detached; false when there is none or it could not start.
bool openNotifications();
}

namespace FileManager {
// Shows `path` selected in its parent's window through org.freedesktop.FileManager1 without
// waiting for the answer; when that service is missing or fails, calls `otherwise` later.
void reveal(const QString& path, std::function<void()> otherwise);
// The desktop entry id of the application set to open folders (the MIME type inode/directory):
// the defaults, then the added associations of each mimeapps.list in `configFolders` and
// `applicationFolders`, then each folder's mimeinfo.cache; the first whose entry is installed in
// `applicationFolders`. Empty when there is none: opening a folder would do nothing. Reads files:
// never on the window's thread.
QString folderOpener(const QStringList& configFolders, const QStringList& applicationFolders);
// The same over the XDG configuration folders and the desktop entries' folders.
QString folderOpener();
}
