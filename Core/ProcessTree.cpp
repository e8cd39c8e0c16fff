// Walks of the process tree by the parent links of one sampled process list.
#include "Core/ProcessTree.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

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
    // Most trees are a few processes listed after their parents: a few passes over the list that
    // add the children of what is already in the tree find them without indexing the whole list.
    // A large or oddly ordered tree is walked through the index instead.
    constexpr qsizetype smallTree = 32;
    constexpr int passes = 3;
    QVarLengthArray<int32_t, smallTree> small{root};
    const auto inSmall = [&](int32_t pid) { return std::find(small.cbegin(), small.cend(), pid) != small.cend(); };
    bool grew = true;
    for (int pass = 0; grew && pass < passes && small.size() <= smallTree; ++pass) {
        grew = false;
        for (const Proc& p : procs) {
            if (inSmall(p.ppid) && !inSmall(p.id)) {
                small.append(p.id);
                grew = true;
            }
        }
    }
    QList<Proc> list;
    if (!grew) {
        for (const Proc& p : procs)
            if (inSmall(p.id))
                list.append(p);
        return list;
    }
    QSet<int32_t> pids{root};
    for (int32_t pid : descendants(root, procs))
        pids.insert(pid);
    for (const Proc& p : procs)
        if (pids.contains(p.id))
            list.append(p);
    return list;
}

} // namespace ProcessTree
