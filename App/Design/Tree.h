// Tree: process trees below given roots, flattened into indented lines for drawing.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QList>
#include <QString>

#include <cstdint>

// One line of a drawn process tree.
struct TreeLine {
    int32_t id = 0;      // the process id
    int depth = 0;       // 0 for a root
    bool last = true;    // the last child of its parent in display order; true for every root
    QString label;       // group name, " · pid ", pid
    QString mb;          // the process's own footprint as Fmt::mb prints it

    bool operator==(const TreeLine&) const = default;
};

namespace Tree {
// The trees below `roots` in display order, parents before children, children largest first (equal
// footprints in list order); roots missing from `procs` are skipped. At most `cap` lines, with nothing
// saying how many were left out. A process is listed once, so a parent cycle or a pid listed twice
// ends the walk there.
QList<TreeLine> lines(const QList<int32_t>& roots, const QList<Proc>& procs, int cap);
// What stands before a line's label: three spaces per level below the first, then "└─ " for a last
// child or "├─ " for another one; nothing for a root.
QString indent(const TreeLine& line);
}
