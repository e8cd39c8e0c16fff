// Lookups in one sampled process list: a process by its pid, and walks of the tree by parent links.
#include "Core/Process/ProcessTree.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace ProcessTree {

const Proc* find(const QList<Proc>& procs, int32_t pid)
{
    const auto p = std::find_if(procs.cbegin(), procs.cend(), [pid](const Proc& q) { return q.id == pid; });
    return p == procs.cend() ? nullptr : &*p;
}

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

namespace {

using Positions = std::vector<std::pair<int32_t, qsizetype>>;   // (pid, position in the list), sorted

// The parent links and pids of one list, sorted for lookups. Each thread keeps the index of the
// last list it was asked about together with a copy of that list: the copy keeps the list's buffer
// alive, and a list changes only by detaching to a buffer of its own, so another list at the same
// address with the same length is the same list.
struct Index {
    QList<Proc> list;
    Positions byParent;
    Positions byPid;

    bool isOf(const QList<Proc>& procs) const
    {
        return list.constData() == procs.constData() && list.size() == procs.size();
    }
};

const Index& indexOf(const QList<Proc>& procs)
{
    thread_local Index index;
    if (index.isOf(procs))
        return index;
    index.list = procs;
    index.byParent.clear();
    index.byPid.clear();
    index.byParent.reserve(size_t(procs.size()));
    index.byPid.reserve(size_t(procs.size()));
    for (qsizetype i = 0; i < procs.size(); ++i) {
        index.byParent.emplace_back(procs[i].ppid, i);
        index.byPid.emplace_back(procs[i].id, i);
    }
    std::sort(index.byParent.begin(), index.byParent.end());
    std::sort(index.byPid.begin(), index.byPid.end());
    return index;
}

std::pair<Positions::const_iterator, Positions::const_iterator> range(const Positions& sorted, int32_t pid)
{
    const auto first = std::lower_bound(sorted.cbegin(), sorted.cend(), std::pair<int32_t, qsizetype>(pid, 0));
    auto last = first;
    while (last != sorted.cend() && last->first == pid)
        ++last;
    return {first, last};
}

} // namespace

QList<Proc> tree(int32_t root, const QList<Proc>& procs)
{
    // A redraw asks for many trees of one sample: the list is indexed once, and each tree costs
    // its own size rather than the list's.
    const Index& index = indexOf(procs);
    QVarLengthArray<int32_t, 32> pids{root};
    QSet<int32_t> seen{root};
    for (qsizetype next = 0; next < pids.size(); ++next) {
        const auto [first, last] = range(index.byParent, pids[next]);
        for (auto it = first; it != last; ++it) {
            const int32_t kid = procs[it->second].id;
            if (!seen.contains(kid)) {
                seen.insert(kid);
                pids.append(kid);
            }
        }
    }
    QVarLengthArray<qsizetype, 32> positions;
    for (int32_t pid : pids) {
        const auto [first, last] = range(index.byPid, pid);
        for (auto it = first; it != last; ++it)
            positions.append(it->second);
    }
    std::sort(positions.begin(), positions.end());
    QList<Proc> list;
    list.reserve(positions.size());
    for (qsizetype at : positions)
        list.append(procs[at]);
    return list;
}

qsizetype count(const QList<int32_t>& roots, const QList<Proc>& procs)
{
    QSet<int32_t> pids;
    for (int32_t root : roots) {
        pids.insert(root);
        for (const Proc& p : tree(root, procs))
            pids.insert(p.id);
    }
    return pids.size();
}

} // namespace ProcessTree
