// Desktop entries (*.desktop) of the XDG data folders, and the applications they name.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An application's desktop entry (*.desktop under an XDG data folder's "applications").
struct DesktopEntry {
    QString id;        // the desktop file id: the path under "applications" with '/' as '-'
    QString name;      // Name, unlocalised
    QString icon;      // Icon
    QString exec;      // the program of Exec, unquoted
    QString tryExec;   // TryExec, when given
    QStringList arguments;  // the arguments of Exec after its program, unquoted, field codes kept
    bool terminal = false;  // Terminal=true: a program run inside a terminal window
    QString path;      // the file it was read from; empty when parsed from text

    bool operator==(const DesktopEntry&) const = default;
};

// Running applications are processes whose executable is an entry's program.
namespace DesktopEntries {
// "applications" under $XDG_DATA_HOME and each of $XDG_DATA_DIRS, the first the most important.
QStringList folders();
// The application entries of the folders. An id found in several folders is taken from the first;
// an entry marked Hidden hides that id altogether. Unreadable files and folders are skipped.
QList<DesktopEntry> load(const QStringList& folders = DesktopEntries::folders());
// Nothing when the text is not an application entry with a Name and an Exec, or is Hidden.
std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& id);
// The program of an Exec value: its first argument, unquoted; a leading "env VAR=value …" is
// skipped. Empty when there is none.
QString program(const QString& exec);
// The arguments of an Exec value from its program on (the program first), unquoted; a leading
// "env VAR=value …" is skipped.
QStringList command(const QString& exec);
// The absolute paths of the entry's programs (Exec, TryExec), found through PATH when not
// absolute, each also with its symbolic links resolved.
QStringList programPaths(const DesktopEntry& entry);
// The entries by the executable paths their programs resolve to; the first entry of a path wins.
QHash<QString, DesktopEntry> byExecutable(const QList<DesktopEntry>& entries);
}
