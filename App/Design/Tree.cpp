// Tree: the depth-first walk with its cap and guard, and the indent of a line.
#include "App/Design/Tree.h"

#include "Core/Base/Fmt.h"
#include "Core/Process/Classifier.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Tree {

namespace {

struct Walk {
    QHash<int32_t, QList<const Proc*>> children;
    QSet<int32_t> seen;
    QList<TreeLine> out;
    int cap = 0;

    void visit(const Proc& p, int depth, bool last)
    {
        if (out.size() >= cap || seen.contains(p.id))
            return;
        seen.insert(p.id);
        out.append({ p.id, depth, last,
                     Classifier::group(p) + QStringLiteral(" · pid ") + QString::number(p.id), Fmt::mb(p.footprintBytes) });
        QList<const Proc*> kids = children.value(p.id);
        std::stable_sort(kids.begin(), kids.end(),
                         [](const Proc* a, const Proc* b) { return a->footprintBytes > b->footprintBytes; });
        for (qsizetype i = 0; i < kids.size(); ++i)
            visit(*kids[i], depth + 1, i == kids.size() - 1);
    }
};

} // namespace

QList<TreeLine> lines(const QList<int32_t>& roots, const QList<Proc>& procs, int cap)
{
    Walk walk;
    walk.cap = cap;
    QHash<int32_t, const Proc*> byPid;
    for (const Proc& p : procs) {
        walk.children[p.ppid].append(&p);
        if (!byPid.contains(p.id))
            byPid.insert(p.id, &p);
    }
    for (int32_t root : roots)
        if (const Proc* p = byPid.value(root, nullptr))
            walk.visit(*p, 0, true);
    return walk.out;
}

QString indent(const TreeLine& line)
{
    if (line.depth <= 0)
        return {};
    return QString(3 * (line.depth - 1), QLatin1Char(' ')) + (line.last ? QStringLiteral("└─ ") : QStringLiteral("├─ "));
}

} // namespace Tree
