// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#include "Core/Safety.h"

#include "Core/Classifier.h"
#include "Platform/Decimal.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Safety {
namespace {

// A tree is judged in passes from strictest to mildest: all ended, a protected process, part of a
// coding session, busy, and otherwise safe. The verdict's text is also data: sessionWord(),
// partOfSession() and word() recognise a case by the words before " (", so the reasons and this
// "reason (name, pid N)" form must change together with them. check() judges one tree, while
// verdicts() judges many and shares the results for single processes between them.
QString named(const QString& reason, const Proc& p)
{
    return reason + QStringLiteral(" (") + p.name + QStringLiteral(", pid ") + QString::number(p.id) + QLatin1Char(')');
}

// What check() finds in one process alone.
std::optional<Verdict> neverCase(const Proc& p, const Programs::Sample& sample)
{
    using Kind = Program::Kind;
    const Program program = sample.what(p);
    // These kinds come before the keep list, so their own reason is given even for a process that
    // is also kept.
    switch (program.kind) {
    case Kind::mirev:
    case Kind::agent:
    case Kind::detachedSession:
    case Kind::desktop:
    case Kind::system:
        return Verdict::never(named(program.reason, p));
    default:
        break;
    }
    if (sample.kept(p))
        return Verdict::never(named(Programs::keptReason(), p));
    // An unrecognised program has no protection of its own; the later passes of checkTree() can
    // still ask for caution.
    if (program.kind == Kind::other)
        return std::nullopt;
    // The reason already holds the name, so only the pid follows. The " (" stays, as word() cuts
    // the text there.
    if (program.namesItself)
        return Verdict::never(program.reason + QStringLiteral(" (pid ") + QString::number(p.id) + QLatin1Char(')'));
    return Verdict::never(named(program.reason, p));
}

// The sessions' reasons: their words are the reasons less their article ("coding session", "terminal session" …).
const QStringList& sessionReasons()
{
    static const QStringList reasons = QStringList{Programs::codingSessionReason()} + Programs::detachedReasons().all();
    return reasons;
}

// "a terminal session" gives "terminal session". Without a space indexOf() returns -1, and mid(0)
// keeps the whole text.
QString lessArticle(const QString& reason)
{
    return reason.mid(reason.indexOf(QLatin1Char(' ')) + 1);
}

// check() with what each process alone gives kept for the trees of one call.
Verdict checkTree(const QList<Proc>& tree, const Programs::Sample& sample,
                  QHash<const Proc*, std::optional<Verdict>>* judged)
{
    // all_of() is true for an empty list, so the emptiness test keeps first() from being called on
    // one. A single live process is enough to go on to the other checks.
    if (!tree.isEmpty() && std::all_of(tree.cbegin(), tree.cend(), [](const Proc& p) { return p.exited; }))
        return Verdict::never(named(Programs::endedReason(), tree.first()));
    for (const Proc& p : tree) {
        const Proc* listed = sample.find(p.id);
        std::optional<Verdict> verdict;
        // The key is the sample's own entry, which stays the same across overlapping trees; a
        // process the sample does not list is judged afresh.
        if (judged && listed) {
            auto at = judged->find(listed);
            if (at == judged->end())
                at = judged->insert(listed, neverCase(p, sample));
            verdict = *at;
        } else {
            verdict = neverCase(p, sample);
        }
        // This pass covers the whole tree before any caution is returned, so a busy parent cannot
        // hide a protected child.
        if (verdict)
            return *verdict;
    }
    // The text names the session's agent, not the process of the tree that belongs to it.
    for (const Proc& p : tree)
        if (const Proc* agent = sample.session(p))
            return Verdict::caution(named(Programs::sessionPartPrefix() + Programs::codingSessionReason(), *agent));
    for (const Proc& p : tree) {
        // Truncated, not rounded, so 5.97 shows as 5% and the figure never exceeds the measured
        // one.
        if (p.cpuPercent >= 5.0)
            return Verdict::caution(Classifier::group(p) + QStringLiteral(" is actively working (")
                                    + Decimal::fixed(std::trunc(p.cpuPercent), 0) + QStringLiteral("% CPU)"));
    }
    return Verdict::safe();
}

} // namespace

std::optional<QString> sessionWord(const Verdict& verdict)
{
    if (verdict.kind != Verdict::Kind::never)
        return std::nullopt;
    const QString& text = verdict.text;
    // Matching up to " (" keeps a longer reason that merely starts with the same words from
    // passing as this one.
    if (text.startsWith(Programs::ownReason() + QStringLiteral(" (")) || text.startsWith(Programs::ownChildReason() + QStringLiteral(" (")))
        return QStringLiteral("Mirev");
    if (text.startsWith(Programs::desktopPrefix()))
        return QStringLiteral("desktop");
    for (const QString& reason : sessionReasons())
        if (text.startsWith(reason + QStringLiteral(" (")))
            return lessArticle(reason);
    return std::nullopt;
}

bool partOfSession(const Verdict& verdict)
{
    return verdict.kind == Verdict::Kind::caution
        && verdict.text.startsWith(Programs::sessionPartPrefix() + Programs::codingSessionReason() + QStringLiteral(" ("));
}

std::optional<QString> word(const Verdict& verdict)
{
    switch (verdict.kind) {
    case Verdict::Kind::safe:
        return std::nullopt;
    case Verdict::Kind::caution:
        // checkTree() gives caution for two causes only, so one that is not a session part means
        // CPU use.
        return partOfSession(verdict) ? QStringLiteral("coding session") : QStringLiteral("busy");
    case Verdict::Kind::never:
        break;
    }
    if (auto session = sessionWord(verdict))
        return session;
    // The reason before " (name, pid N)" says what the deciding process is.
    const QString& text = verdict.text;
    // "not yours" from verdicts() has no " (": the index is -1, and left(-1) returns the whole
    // text.
    return Programs::wordOf(text.left(text.lastIndexOf(QStringLiteral(" ("))));
}

Verdict check(const QList<Proc>& tree, const Programs::Sample& sample)
{
    return checkTree(tree, sample, nullptr);
}

Verdict check(const AppGroup& group, const Programs::Sample& sample)
{
    // The roots' trees are judged as one list, so a single protected process decides for the whole
    // group.
    QList<Proc> trees;
    for (const int32_t root : Classifier::roots(group))
        trees += sample.tree(root);
    return check(trees, sample);
}

Verdict check(const QList<Proc>& tree)
{
    // The sample is built from the tree alone, so nothing outside it can influence the verdict.
    return check(tree, Programs::Sample(tree));
}

QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const Programs::Sample& sample)
{
    // Trees overlap (a root's tree holds its children's): each process is judged once.
    QHash<const Proc*, std::optional<Verdict>> judged;
    QHash<int32_t, Verdict> result;
    result.reserve(pids.size());
    for (int32_t pid : pids) {
        // A repeated pid keeps its first verdict.
        if (result.contains(pid))
            continue;
        const Proc* root = sample.find(pid);
        // Ownership is tested here and not in check(), and it settles the verdict before the tree
        // is walked.
        if (root && !root->isMine()) {
            result.insert(pid, Verdict::never(QStringLiteral("not yours")));
            continue;
        }
        // If 20 is a child of 10 and both are asked for, 20 is judged within 10's tree and looked
        // up the second time. Only the protection result is shared; the session and CPU passes run
        // for each tree.
        result.insert(pid, checkTree(sample.tree(pid), sample, &judged));
    }
    return result;
}

QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const QList<Proc>& procs, const QSet<QString>& keep)
{
    return verdicts(pids, Programs::Sample(procs, keep));
}

} // namespace Safety
