// Walks of the process tree by the parent links of one sampled process list.
#include "Core/ProcessTree.h"

#include <QSet>

namespace ProcessTree {

QList<int32_t> descendants(int32_t root, const QList<Proc>& procs)
{
    return descendants(root, children(procs));
}

QHash<int32_t, QList<int32_t>> children(const QList<Proc>& procs)
{
    QHash<int32_t, QList<int32_t>> children;
    children.reserve(procs.size());
    for (const Proc& p : procs)
        children[p.ppid].append(p.id);
    return children;
}

QList<int32_t> descendants(int32_t root, const QHash<int32_t, QList<int32_t>>& children)
{
    QList<int32_t> result;
    QSet<int32_t> seen{root};
    QList<int32_t> stack{root};
    while (!stack.isEmpty()) {
        const int32_t pid = stack.takeLast();
        for (int32_t kid : children.value(pid)) {
            if (seen.contains(kid))
                continue;
            seen.insert(kid);
            result.append(kid);
            stack.append(kid);
        }
    }
    return result;
}

QList<Proc> tree(int32_t root, const QList<Proc>& procs)
{
    QSet<int32_t> pids{root};
    for (int32_t pid : descendants(root, procs))
        pids.insert(pid);
    QList<Proc> list;
    for (const Proc& p : procs)
        if (pids.contains(p.id))
            list.append(p);
    return list;
}

} // namespace ProcessTree
