// The autopilot's open pauses and demotions, kept in a small file beside the settings.
#pragma once

#include "Core/LiveAutopilot.h"

#include <QList>
#include <QString>

// What the autopilot has paused or demoted and not yet released: each process by pid and start
// ticks, with what its undo needs. Rewritten whole, atomically, whenever that changes, and removed
// when nothing is open; a run that ends without releasing (a crash, SIGKILL) leaves it for the next
// launch to release.
namespace LiveActionsFile {
// "live-actions.json" in the settings file's folder.
QString path();
// Stores the open actions; no file when there are none. False when it could not be written.
bool save(const QList<LiveAction>& open);
// The actions the file lists, in order; an entry that cannot be read is skipped. A file that is not
// a list of actions at all is moved aside to "live-actions.json.unreadable" and reads as none.
QList<LiveAction> load();
}
