// Lookups in one sampled process list: a process by its pid, and walks of the tree by parent links.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QHash>
#include <QList>

#include <cstdint>

namespace ProcessTree {
// The first process of the list with that pid; none when the list holds none.
const Proc* find(const QList<Proc>& procs, int32_t pid);
// Every descendant of root by the list's parent links, root excluded: a stack walk that appends
// each process's children in list order and walks the last appended first (children A, B with
// A1 under A and B1 under B give A, B, B1, A1). A pid is taken once, so a loop of parent links
// (reused pids) ends.
QList<int32_t> descendants(int32_t root, const QList<Proc>& procs);
// Each pid's children in list order: the parent links of one list, built once for many walks.
QHash<int32_t, QList<int32_t>> children(const QList<Proc>& procs);
QList<int32_t> descendants(int32_t root, const QHash<int32_t, QList<int32_t>>& children);
// The processes of the root's tree, root included, in list order, of any user.
QList<Proc> tree(int32_t root, const QList<Proc>& procs);
// How many processes ending the roots' trees ends: every process of every tree once, and a root
// the list no longer holds as one.
qsizetype count(const QList<int32_t>& roots, const QList<Proc>& procs);
} // namespace ProcessTree
