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
}
