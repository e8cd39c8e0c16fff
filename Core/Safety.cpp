// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#include "Core/Safety.h"

#include "Core/Classifier.h"
#include "Core/Programs.h"
#include "Platform/Decimal.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Safety {
namespace {

QString named(const QString& reason, const Proc& p)
{
    return reason + QStringLiteral(" (") + p.name + QStringLiteral(", pid ") + QString::number(p.id) + QLatin1Char(')');
}

std::optional<Verdict> neverCase(const Proc& p)
{
    const Program program = Programs::of(p);
    if (program.kind == Program::Kind::other)
        return std::nullopt;
    if (program.namesItself)
        return Verdict::never(program.reason + QStringLiteral(" (pid ") + QString::number(p.id) + QLatin1Char(')'));
    return Verdict::never(named(program.reason, p));
}

} // namespace

namespace {
// The sessions' reasons: their words are the reasons less their article ("coding session", "terminal session" …).
const QStringList& sessionReasons()
{
    static const QStringList reasons = QStringList{Programs::codingSessionReason()} + Programs::detachedReasons().all();
    return reasons;
}

QString lessArticle(const QString& reason)
{
    return reason.mid(reason.indexOf(QLatin1Char(' ')) + 1);
}
} // namespace

QStringList sessionWords()
{
    QStringList words{QStringLiteral("Mirev"), QStringLiteral("desktop")};
    for (const QString& reason : sessionReasons())
        words.append(lessArticle(reason));
    return words;
}

std::optional<QString> sessionWord(const Verdict& verdict)
{
    if (verdict.kind != Verdict::Kind::never)
        return std::nullopt;
    const QString& text = verdict.text;
    if (text.startsWith(Programs::ownReason() + QStringLiteral(" (")) || text.startsWith(Programs::ownChildReason() + QStringLiteral(" (")))
        return QStringLiteral("Mirev");
    if (text.startsWith(Programs::desktopPrefix()))
        return QStringLiteral("desktop");
    for (const QString& reason : sessionReasons())
        if (text.startsWith(reason + QStringLiteral(" (")))
            return lessArticle(reason);
    return std::nullopt;
}

Verdict check(const QList<Proc>& tree)
{
    for (const Proc& p : tree)
        if (auto verdict = neverCase(p))
            return *verdict;
    for (const Proc& p : tree) {
        if (p.cpuPercent >= 5.0)
            return Verdict::caution(Classifier::group(p) + QStringLiteral(" is actively working (")
                                    + Decimal::fixed(std::trunc(p.cpuPercent), 0) + QStringLiteral("% CPU)"));
    }
    return Verdict::safe();
}

QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    QHash<int32_t, QList<int32_t>> children;
    QHash<int32_t, const Proc*> index;
    children.reserve(procs.size());
    index.reserve(procs.size());
    for (const Proc& p : procs) {
        children[p.ppid].append(p.id);
        if (!index.contains(p.id))
            index.insert(p.id, &p);
    }
    // Trees overlap (a root's tree holds its children's), so each process is judged once: what
    // check() would find in it alone.
    QHash<const Proc*, std::optional<Verdict>> judged;
    judged.reserve(procs.size());
    auto neverOf = [&judged](const Proc* p) -> const std::optional<Verdict>& {
        auto at = judged.find(p);
        if (at == judged.end())
            at = judged.insert(p, neverCase(*p));
        return *at;
    };
    QHash<int32_t, Verdict> result;
    result.reserve(pids.size());
    QSet<int32_t> seen;
    QList<int32_t> stack;
    for (int32_t pid : pids) {
        const Proc* root = index.value(pid);
        if (root && !root->isMine()) {
            result.insert(pid, Verdict::never(QStringLiteral("not yours")));
            continue;
        }
        // The same walk and the same first finds as check() over the walked tree.
        seen.clear();
        stack = {pid};
        const std::optional<Verdict>* never = nullptr;
        const Proc* busy = nullptr;
        while (!stack.isEmpty()) {
            const int32_t next = stack.takeLast();
            if (seen.contains(next))
                continue;
            seen.insert(next);
            if (const Proc* p = index.value(next)) {
                if (!never) {
                    const std::optional<Verdict>& v = neverOf(p);
                    if (v)
                        never = &v;
                }
                if (!busy && p->cpuPercent >= 5.0)
                    busy = p;
            }
            stack.append(children.value(next));
        }
        if (never)
            result.insert(pid, **never);
        else if (busy)
            result.insert(pid, check({*busy}));
        else
            result.insert(pid, Verdict::safe());
    }
    return result;
}

} // namespace Safety
