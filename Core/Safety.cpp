// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#include "Core/Safety.h"

#include "Core/Classifier.h"
#include "Core/Killer.h"
#include "Core/ProcessTree.h"
#include "Platform/Decimal.h"
#include "Platform/PlatformWords.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Safety {
namespace {

QString pidText(const Proc& p)
{
    return QString::number(p.id);
}

// The words of a command line at spaces (tabs do not separate; runs of spaces give no empty word).
QStringList words(const QString& command)
{
    return command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString named(const QString& reason, const Proc& p)
{
    return reason + QStringLiteral(" (") + p.name + QStringLiteral(", pid ") + pidText(p) + QLatin1Char(')');
}

const QString& desktopPrefix()
{
    static const QString text = QStringLiteral("your desktop's ");
    return text;
}

// The user's own running work, before everything else: a tree that holds any of it is never ended,
// whatever else it holds.
std::optional<Verdict> sessionCase(const Proc& p)
{
    if (Classifier::isOwn(p))
        return Verdict::never(named(p.id == Classifier::ownPid() ? ownReason() : ownChildReason(), p));
    if (p.isMine() && Classifier::agentTool(p))
        return Verdict::never(named(codingSessionReason(), p));
    if (auto reason = Classifier::detachedSession(p))
        return Verdict::never(named(*reason, p));
    if (auto role = Classifier::desktopRole(p))
        return Verdict::never(named(desktopPrefix() + *role, p));
    return std::nullopt;
}

std::optional<Verdict> neverCase(const Proc& p)
{
    if (auto session = sessionCase(p))
        return session;
    if (Classifier::isSystem(p))
        return Verdict::never(named(QStringLiteral("part of ") + PlatformWords::system(), p));
    const auto reason = neverNames().constFind(p.name);
    if (reason != neverNames().constEnd())
        return Verdict::never(named(*reason, p));
    // Only a package manager's command needs all its words.
    const QString exe = Classifier::executable(p);
    if (packageManagers().contains(exe)) {
        const QStringList w = words(p.command);
        for (const QString& install : installWords())
            if (w.indexOf(install, 1) >= 1)
                return Verdict::never(exe + QStringLiteral(" is installing packages (pid ") + pidText(p) + QLatin1Char(')'));
    }
    return std::nullopt;
}

} // namespace

const QString& ownReason()
{
    static const QString text = QStringLiteral("Mirev itself");
    return text;
}

const QString& ownChildReason()
{
    static const QString text = QStringLiteral("started by Mirev");
    return text;
}

const QString& codingSessionReason()
{
    static const QString text = QStringLiteral("a coding session");
    return text;
}

namespace {
// The sessions' reasons: their words are the reasons less their article ("coding session", "terminal session" …).
const QStringList& sessionReasons()
{
    static const QStringList reasons = QStringList{codingSessionReason()} + Classifier::detachedReasons().all();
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
    if (text.startsWith(ownReason() + QStringLiteral(" (")) || text.startsWith(ownChildReason() + QStringLiteral(" (")))
        return QStringLiteral("Mirev");
    if (text.startsWith(desktopPrefix()))
        return QStringLiteral("desktop");
    for (const QString& reason : sessionReasons())
        if (text.startsWith(reason + QStringLiteral(" (")))
            return lessArticle(reason);
    return std::nullopt;
}

const QHash<QString, QString>& neverNames()
{
    static const QHash<QString, QString> names = [] {
        const QString db = QStringLiteral("a database server");
        const QString build = QStringLiteral("a build in progress");
        const QString rust = QStringLiteral("a Rust build in progress");
        const QString encode = QStringLiteral("a media encode in progress");
        const QString vm = QStringLiteral("a virtual machine");
        return QHash<QString, QString>{
            {QStringLiteral("postgres"), db},
            {QStringLiteral("postmaster"), db},
            {QStringLiteral("mysqld"), db},
            {QStringLiteral("mariadbd"), db},
            {QStringLiteral("redis-server"), db},
            {QStringLiteral("mongod"), db},
            {QStringLiteral("clickhouse-server"), db},
            {QStringLiteral("sqlite3"), QStringLiteral("a database session")},
            {QStringLiteral("git"), QStringLiteral("a git operation in progress")},
            {QStringLiteral("brew"), QStringLiteral("a Homebrew operation in progress")},
            {QStringLiteral("softwareupdate"), QStringLiteral("a system update")},
            {QStringLiteral("rsync"), QStringLiteral("a file copy in progress")},
            {QStringLiteral("tmutil"), QStringLiteral("a Time Machine operation")},
            {QStringLiteral("backupd"), QStringLiteral("a backup")},
            {QStringLiteral("ffmpeg"), encode},
            {QStringLiteral("HandBrakeCLI"), encode},
            {QStringLiteral("xcodebuild"), build},
            {QStringLiteral("swift-frontend"), build},
            {QStringLiteral("clang"), build},
            {QStringLiteral("ld"), build},
            {QStringLiteral("cargo"), rust},
            {QStringLiteral("rustc"), rust},
            {QStringLiteral("go"), QStringLiteral("a Go build in progress")},
            {QStringLiteral("com.docker.backend"), QStringLiteral("Docker")},
            {QStringLiteral("qemu-system-aarch64"), vm},
            {QStringLiteral("limactl"), vm},
        };
    }();
    return names;
}

const QSet<QString>& packageManagers()
{
    static const QSet<QString> set{
        QStringLiteral("npm"), QStringLiteral("pnpm"), QStringLiteral("yarn"), QStringLiteral("bun"),
        QStringLiteral("pip"), QStringLiteral("pip3"), QStringLiteral("uv"), QStringLiteral("poetry"),
        QStringLiteral("gem"), QStringLiteral("bundle"), QStringLiteral("pod")};
    return set;
}

const QStringList& installWords()
{
    static const QStringList list{QStringLiteral("install"), QStringLiteral("add"), QStringLiteral("update"),
                                  QStringLiteral("upgrade"), QStringLiteral("ci"), QStringLiteral("sync"),
                                  QStringLiteral("publish")};
    return list;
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
