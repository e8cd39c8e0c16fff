// Opening the program at login: an XDG autostart entry for the running program.
#pragma once

#include <QString>

// The login item is $XDG_CONFIG_HOME/autostart/mirev.desktop; switching off removes it.
namespace LoginItem {
QString entryPath();
// One Exec argument quoted by the desktop entry rules, then escaped as a desktop entry string.
QString quoteExec(const QString& argument);
// The whole entry for `program`.
QString entry(const QString& program);
// An entry is present.
bool enabled();
// Writes or removes the entry for `program` (by default the running program); false with the
// system's description in `error` when that fails.
bool setEnabled(bool on, QString* error = nullptr, const QString& program = {});
}
