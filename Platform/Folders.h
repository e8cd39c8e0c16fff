// Where Mirev keeps its files, from the XDG base-directory variables.
#pragma once

#include <QString>

// Where Mirev keeps its files, from the XDG base-directory variables (read at each call, so
// tests that point them at a temporary folder need nothing else).
namespace Folders {
QString home();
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
