// Made-up samples that the gallery's views draw from.
#pragma once

#include "Core/Monitor/Snapshot.h"

namespace GalleryFixtures {

constexpr uint64_t MiB = uint64_t(1) << 20;

// A process of the current user with `mb` MiB of footprint; its name is the command's executable.
Proc proc(int32_t pid, int32_t ppid, const QString& command, uint64_t mb, double cpu = 0);

// A busy afternoon: an editor with its extension host, an agent session, a dev server left behind by an
// ended session with its workers, a browser holding memory, a database and shells; findings to end the
// leftovers, to quit the browser and one piece of advice.
Snapshot snapshot();
// The same machine with nothing to free: only the browser could be quit.
Snapshot quitOnlySnapshot();
// A calm sample: no findings.
Snapshot calmSnapshot();
// The disk nearly full, critical, as the diagnosis words it with the default limit of 15 GB.
Finding diskFinding(const QString& title);

} // namespace GalleryFixtures
