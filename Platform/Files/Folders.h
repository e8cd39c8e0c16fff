// Where Mirev keeps its files, from the XDG base-directory variables.
#pragma once

#include <QString>
#include <QStringList>

// Where Mirev keeps its files, from the XDG base-directory variables (read at each call, so
// tests that point them at a temporary folder need nothing else).
namespace Folders {
QString home();
// The base directories, each the variable when it holds an absolute path, else the default:
// $XDG_DATA_HOME (~/.local/share), $XDG_STATE_HOME (~/.local/state), $XDG_CACHE_HOME (~/.cache),
// and config() below. Every folder Mirev finds by these rules comes from here.
QString dataHome();
QString stateHome();
QString cacheHome();
// The absolute entries of $XDG_DATA_DIRS (default /usr/local/share, /usr/share) and of
// $XDG_CONFIG_DIRS (default /etc/xdg), the most important first.
QStringList dataDirs();
QStringList configDirs();
// $XDG_STATE_HOME/Mirev (default ~/.local/state/Mirev): the event log.
QString log();
// The older log folder, "Ruvelden" beside the log folder; adopted when the new one is missing.
QString oldLog();
// $XDG_STATE_HOME/Mirev/crashes: crash and hang records written by Mirev itself.
QString crashes();
// $XDG_CACHE_HOME/Mirev (default ~/.cache/Mirev); the history cache lives in its "history".
QString cache();
QString history();
// $XDG_CONFIG_HOME (default ~/.config).
QString config();
// The user's Desktop, or the home folder when there is none.
QString desktop();
// Creates a folder and any missing parents, owner only (0700); false when it is not a folder then.
bool makePrivate(const QString& path);
// A folder as shown to the user: the home folder written as "~".
QString display(const QString& path);
}
