// The autopilot's open pauses and demotions, kept in a small file beside the settings.
#pragma once

#include "Core/Autopilot/LiveLedger.h"

#include <QList>
#include <QString>

// What the autopilot has paused or demoted and not yet released or not yet given back: each process
// by pid and start ticks, with what its undo needs (a released action's only what it still owes),
// and whether the line saying so reached the log. Rewritten whole, atomically, whenever that
// changes, and removed when nothing is open or owed; a run that ends without releasing (a crash,
// SIGKILL) or whose give-back failed leaves it for the next launch to release.
namespace LiveActionsFile {
// The largest file read or written. An open action lists each process it acted on in about 60
// bytes and, for a demotion, each thread's earlier values in about 70: a demoted tree of 10,000
// threads takes 700 KB, and a few targets are open at once. A larger file is not one Mirev wrote.
inline constexpr qsizetype maxFileBytes = 4 * 1024 * 1024;

// "live-actions.json" in the settings file's folder.
QString path();
// Stores the open actions, owner only, through a new file renamed into place (a link in the file's
// place is replaced, never written through) and synced to disk; no file when there are none. False,
// with the reason in `error`, when it could not be written.
bool save(const QList<LiveAction>& open, QString* error = nullptr);
// The actions the file lists, in order; an entry that cannot be read is skipped. A file that is not
// a list of actions at all, not a regular file (a link is not followed) or larger than maxFileBytes
// is moved aside to "live-actions.json.unreadable", unread beyond the bound, with a line on
// standard error, and reads as none.
QList<LiveAction> load();
}
