// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#include "Core/Gate/Safety.h"

#include "Core/Process/Classifier.h"
#include "Core/Process/ProgramSample.h"
#include "Platform/Base/Decimal.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Safety {
using Programs::Evidence;
namespace {

QString named(const QString& reason, const Proc& p)
{
    return reason + QStringLiteral(" (") + p.name + QStringLiteral(", pid ") + QString::number(p.id) + QLatin1Char(')');
}

// What the gate says of a process that serves a mounted file system: stopped with its own tool,
// as a database is.
QString mountReason(const QString& point)
{
    if (point.isEmpty())
        return mountPrefix() + QStringLiteral(" — unmount it with `fusermount -u` first");
    return mountPrefix() + QStringLiteral(" (") + point + QStringLiteral(") — unmount it with `fusermount -u ") + point
        + QStringLiteral("`");
}

// What check() finds in one process alone.
std::optional<Verdict> neverCase(const Proc& p, const Programs::Sample& sample, Ending ending)
{
    using Kind = Program::Kind;
    const Program program = sample.byFile(p);
    switch (program.kind) {
    case Kind::agent:
        // The user's own End asks about a live session instead (checkTree).
        if (ending == Ending::own)
            break;
        return Verdict::never(named(program.reason, p));
    case Kind::mirev:
    case Kind::detachedSession:
    case Kind::desktop:
    case Kind::system:
        return Verdict::never(named(program.reason, p));
    default:
        break;
    }
    if (sample.kept(p))
        return Verdict::never(named(Programs::keptReason(), p));
    if (program.kind == Kind::other || program.kind == Kind::agent) {
        if (const std::optional<Evidence> shown = sample.evidenceOf(p); shown && shown->kind == Evidence::Kind::mount)
            return Verdict::never(mountReason(shown->mount));
        return std::nullopt;
    }
    if (program.namesItself)
        return Verdict::never(program.reason + QStringLiteral(" (pid ") + QString::number(p.id) + QLatin1Char(')'));
    return Verdict::never(named(program.reason, p));
}

// The reason a program that holds a process's work gives after "part of ": an install that names
// its manager reads as any install.
QString heldReason(const Program& program)
{
    return program.namesItself ? Programs::neverNames().value(QStringLiteral("apt-get")) : program.reason;
}

// The caution of a process tied to the user's session: "viewer has a window open (pid 7)".
QString shownText(const Evidence& shown, const Proc& p)
{
    return Classifier::group(p) + QLatin1Char(' ') + evidencePhrase(shown.kind) + QStringLiteral(" (pid ") + QString::number(p.id)
        + QLatin1Char(')');
}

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

// check() with what each process alone gives kept for the trees of one call.
Verdict checkTree(const QList<Proc>& tree, const Programs::Sample& sample, Ending ending,
                  QHash<const Proc*, std::optional<Verdict>>* judged)
{
    if (!tree.isEmpty() && std::all_of(tree.cbegin(), tree.cend(), [](const Proc& p) { return p.exited; }))
        return Verdict::never(named(Programs::endedReason(), tree.first()));
    for (const Proc& p : tree) {
        const Proc* listed = sample.find(p.id);
        std::optional<Verdict> verdict;
        if (judged && listed) {
            auto at = judged->find(listed);
            if (at == judged->end())
                at = judged->insert(listed, neverCase(p, sample, ending));
            verdict = *at;
        } else {
            verdict = neverCase(p, sample, ending);
        }
        if (verdict)
            return *verdict;
    }
    if (ending == Ending::own)
        for (const Proc& p : tree)
            if (sample.byFile(p).kind == Program::Kind::agent)
                return Verdict::caution(named(Programs::codingSessionReason(), p));
    // Part of running work above it: a live agent's session, a detached session, a build …
    for (const Proc& p : tree)
        if (const Proc* holder = sample.workAbove(p))
            return Verdict::caution(named(Programs::sessionPartPrefix() + heldReason(sample.byFile(*holder)), *holder));
    // A window, a terminal or a display connection, a client from outside, a hang-up ignored: not
    // left behind, whatever its parent; open files that cannot be read: that cannot be told.
    if (const std::optional<std::pair<Evidence, Proc>> evidence = sample.evidence(tree))
        return Verdict::caution(shownText(evidence->first, evidence->second));
    for (const Proc& p : tree) {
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
    if (text.startsWith(Programs::ownReason() + QStringLiteral(" (")) || text.startsWith(Programs::ownChildReason() + QStringLiteral(" (")))
        return QStringLiteral("Mirev");
    if (text.startsWith(Programs::desktopPrefix()))
        return QStringLiteral("desktop");
    for (const QString& reason : sessionReasons())
        if (text.startsWith(reason + QStringLiteral(" (")))
            return lessArticle(reason);
    return std::nullopt;
}

namespace {

// The reason after "part of " in a caution of partOfSession(), or that of a live coding session
// itself as the user's own End meets it ("a coding session (claude, pid 7)"); empty for any other
// verdict.
QString partReason(const Verdict& verdict)
{
    const QString& prefix = Programs::sessionPartPrefix();
    const QString& text = verdict.text;
    if (verdict.kind != Verdict::Kind::caution || !text.endsWith(QLatin1Char(')')))
        return {};
    if (text.startsWith(Programs::codingSessionReason() + QStringLiteral(" (")))
        return Programs::codingSessionReason();
    if (!text.startsWith(prefix))
        return {};
    const QString reason = text.mid(prefix.size(), text.lastIndexOf(QStringLiteral(" (")) - prefix.size());
    return Programs::wordOf(reason) ? reason : QString();
}

} // namespace

bool partOfSession(const Verdict& verdict)
{
    return !partReason(verdict).isEmpty();
}

const QString& mountPrefix()
{
    static const QString text = QStringLiteral("serves a mounted file system");
    return text;
}

namespace {

// What the gate says of each kind of evidence, and the word a row shows for it.
struct EvidenceText {
    QString phrase;
    QString word;
};

EvidenceText evidenceText(Evidence::Kind kind)
{
    switch (kind) {
    case Evidence::Kind::mount:
        return {mountPrefix(), QStringLiteral("mount")};
    case Evidence::Kind::window:
        return {QStringLiteral("has a window open"), QStringLiteral("window")};
    case Evidence::Kind::terminals:
        return {QStringLiteral("holds open terminals"), QStringLiteral("terminal")};
    case Evidence::Kind::display:
        return {QStringLiteral("is connected to your display"), QStringLiteral("display")};
    case Evidence::Kind::terminal:
        return {QStringLiteral("runs in an open terminal"), QStringLiteral("terminal")};
    case Evidence::Kind::client:
        return {QStringLiteral("is in use by a connected program"), QStringLiteral("in use")};
    case Evidence::Kind::background:
        return {QStringLiteral("was started to keep running in the background"), QStringLiteral("background")};
    case Evidence::Kind::hidden:
        return {QStringLiteral("keeps its open files private"), QStringLiteral("private")};
    }
    return {};
}

} // namespace

QString evidencePhrase(Evidence::Kind kind)
{
    return evidenceText(kind).phrase;
}

QString evidenceWord(Evidence::Kind kind)
{
    return evidenceText(kind).word;
}

std::optional<QString> word(const Verdict& verdict)
{
    switch (verdict.kind) {
    case Verdict::Kind::safe:
        return std::nullopt;
    case Verdict::Kind::caution: {
        if (const QString part = partReason(verdict); !part.isEmpty())
            return Programs::wordOf(part);
        for (const Evidence::Kind kind : {Evidence::Kind::window, Evidence::Kind::terminals, Evidence::Kind::display,
                                          Evidence::Kind::terminal, Evidence::Kind::client, Evidence::Kind::background,
                                          Evidence::Kind::hidden})
            if (verdict.text.contains(QLatin1Char(' ') + evidencePhrase(kind) + QStringLiteral(" (pid ")))
                return evidenceWord(kind);
        return QStringLiteral("busy");
    }
    case Verdict::Kind::never:
        break;
    }
    if (verdict.text.startsWith(mountPrefix()))
        return evidenceWord(Evidence::Kind::mount);
    if (auto session = sessionWord(verdict))
        return session;
    // The reason before " (name, pid N)" says what the deciding process is.
    const QString& text = verdict.text;
    return Programs::wordOf(text.left(text.lastIndexOf(QStringLiteral(" ("))));
}

Verdict check(const QList<Proc>& tree, const Programs::Sample& sample, Ending ending)
{
    return checkTree(tree, sample, ending, nullptr);
}

Verdict check(const AppGroup& group, const Programs::Sample& sample)
{
    QList<Proc> trees;
    for (const int32_t root : Classifier::roots(group))
        trees += sample.tree(root);
    return check(trees, sample);
}

Verdict check(const QList<Proc>& tree)
{
    return check(tree, Programs::Sample(tree));
}

QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const Programs::Sample& sample, Ending ending)
{
    // Trees overlap (a root's tree holds its children's): each process is judged once.
    QHash<const Proc*, std::optional<Verdict>> judged;
    QHash<int32_t, Verdict> result;
    result.reserve(pids.size());
    for (int32_t pid : pids) {
        if (result.contains(pid))
            continue;
        const Proc* root = sample.find(pid);
        if (root && !root->isMine()) {
            result.insert(pid, Verdict::never(QStringLiteral("not yours")));
            continue;
        }
        result.insert(pid, checkTree(sample.tree(pid), sample, ending, &judged));
    }
    return result;
}

QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const QList<Proc>& procs, const QSet<QString>& keep,
                                 Ending ending)
{
    return verdicts(pids, Programs::Sample(procs, keep), ending);
}

Verdict stricter(const Verdict& a, const Verdict& b)
{
    auto rank = [](Verdict::Kind kind) {
        switch (kind) {
        case Verdict::Kind::never: return 2;
        case Verdict::Kind::caution: return 1;
        case Verdict::Kind::safe: return 0;
        }
        return 0;
    };
    return rank(b.kind) > rank(a.kind) ? b : a;
}

} // namespace Safety
