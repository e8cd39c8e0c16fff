// What each process of a sample is once its parents are known, and what holds it.
#include "Core/Process/ProgramSample.h"

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProcessTree.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace Programs {

using Kind = Program::Kind;

bool adopts(const Proc& proc)
{
    return proc.ppid == 1 && proc.name == QLatin1String("systemd");
}

QSet<int32_t> adopters(const QList<Proc>& procs)
{
    QSet<int32_t> set{1};
    for (const Proc& p : procs)
        if (adopts(p))
            set.insert(p.id);
    return set;
}

Sample::Sample(QList<Proc> procs, QSet<QString> keep)
    : procs_(std::move(procs))
    , keep_(std::move(keep))
    , adopters_{1}
{
    first_.reserve(procs_.size());
    // Every process is asked what it is and which session it is in: grown once, not step by step.
    byParents_.reserve(procs_.size());
    sessions_.reserve(procs_.size());
    for (qsizetype i = 0; i < procs_.size(); ++i) {
        const Proc& p = procs_.at(i);
        if (!first_.contains(p.id))
            first_.insert(p.id, i);
        if (adopts(p))
            adopters_.insert(p.id);
    }
}

const Proc* Sample::find(int32_t pid) const
{
    const auto at = first_.constFind(pid);
    return at == first_.constEnd() ? nullptr : &procs_.at(*at);
}

QList<Proc> Sample::tree(int32_t root) const
{
    return ProcessTree::tree(root, procs_);
}

bool Sample::isMirev(const Proc& proc) const
{
    const Program program = byFields(proc);
    return program.kind == Kind::mirev && program.reason == ownReason();
}

Program Sample::byParents(const Proc& proc) const
{
    // Kept for the sample's own processes: every question of a sample asks it again and again.
    const bool own = find(proc.id) == &proc;
    if (own)
        if (const auto at = byParents_.constFind(proc.id); at != byParents_.constEnd())
            return *at;
    Program program = byParentsOf(proc);
    if (own)
        byParents_.insert(proc.id, program);
    return program;
}

Program Sample::byParentsOf(const Proc& proc) const
{
    Program program = byFields(proc);
    if (program.kind != Kind::mirev && proc.isMine())
        if (const Proc* parent = find(proc.ppid); parent && parent->id != proc.id && parent->isMine() && isMirev(*parent))
            return Programs::program(Kind::mirev, ownChildReason(), QStringLiteral("Mirev"));
    switch (program.kind) {
    case Kind::agent:
        if (program.versioned && adopters_.contains(proc.ppid))
            return {};
        return program;
    case Kind::desktop:
        if (serves(proc))
            return program;
        if (program.systemFolder)
            return partOfSystem();
        return {};
    default:
        return program;
    }
}

bool Sample::serves(const Proc& proc) const
{
    if (const auto at = serving_.constFind(proc.id); at != serving_.constEnd())
        return *at;
    // A loop of parent links serves nothing.
    serving_.insert(proc.id, false);
    bool result = true;
    const QSet<int32_t> servers = sessionServers();
    if (servers.contains(proc.id)) {
        result = true;
    } else if (isServer(byFields(proc))) {
        // A display server or bus is this session's only when it is the one the session names.
        result = false;
    } else {
        // Up the chain of the user's own processes it runs in, to the first that says whose it is.
        QSet<int32_t> seen{proc.id};
        const Proc* at = find(proc.ppid);
        while (at && at->isMine() && !adopters_.contains(at->id) && !seen.contains(at->id)) {
            seen.insert(at->id);
            const Program above = byFields(*at);
            if (above.kind == Kind::desktop) {
                result = serves(*at);
                break;
            }
            if (above.kind == Kind::system)
                break;
            if (above.kind == Kind::agent || above.kind == Kind::detachedSession || above.kind == Kind::mirev) {
                result = false;
                break;
            }
            const Proc* up = find(at->ppid);
            if (!up || !up->isMine() || adopters_.contains(up->id) || seen.contains(up->id)) {
                // The program that started the chain: a login's shell or a session the system
                // started is the desktop's; a program of the user's own under the adopters is not.
                result = !(up && adopters_.contains(up->id)) || at->command.utf8().startsWith('-');
                break;
            }
            at = up;
        }
    }
    serving_.insert(proc.id, result);
    return result;
}

Program Sample::byFile(const Proc& proc) const
{
    if (const auto at = byFile_.constFind(proc.id); at != byFile_.constEnd())
        return *at;
    Program program = byParents(proc);
    // A renamed copy of Mirev is known by its program file. Asked only where ending is judged: it
    // reads every new process's executable.
    if (program.kind != Kind::mirev && runsOwnExecutable(proc))
        program = Programs::program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    else if (program.kind == Kind::other && proc.isMine())
        program = byExecutable(proc).value_or(program);
    byFile_.insert(proc.id, program);
    return program;
}

namespace {

// The kinds of program whose descendants are part of its work.
bool holdsWork(Kind kind)
{
    switch (kind) {
    case Kind::agent:
    case Kind::detachedSession:
    case Kind::database:
    case Kind::build:
    case Kind::virtualMachine:
    case Kind::container:
    case Kind::install:
    case Kind::backup:
    case Kind::versionControl:
    case Kind::encode:
        return true;
    default:
        return false;
    }
}

} // namespace

template <typename Holds>
const Proc* Sample::nearestAbove(const Proc& proc, QHash<int32_t, const Proc*>& memo, bool mineOnly, Holds holds) const
{
    if (const auto at = memo.constFind(proc.id); at != memo.constEnd())
        return *at;
    // A loop of parent links holds nothing.
    memo.insert(proc.id, nullptr);
    const Proc* result = nullptr;
    const Proc* parent = find(proc.ppid);
    if (parent && parent->id != proc.id && (!mineOnly || parent->isMine()) && !adopters_.contains(parent->id))
        result = holds(*parent) ? parent : nearestAbove(*parent, memo, mineOnly, holds);
    memo.insert(proc.id, result);
    return result;
}

const Proc* Sample::workAbove(const Proc& proc) const
{
    if (const Proc* holder = nearestAbove(proc, workAbove_, true, [this](const Proc& above) { return holdsWork(byFile(above).kind); }))
        return holder;
    return detachedOwner(proc);
}

const std::optional<Attachments::Held>& Sample::held(const Proc& proc) const
{
    if (const auto at = held_.constFind(proc.id); at != held_.constEnd())
        return *at;
    std::optional<Attachments::Held> held;
    // Records not read from the live table (startTicks 0) name no process whose files could be read.
    if (proc.isMine() && proc.startTicks != 0 && !proc.exited && !readNothing_)
        held = Attachments::reader()->held(proc.id, proc.startTicks, readSince_);
    return *held_.insert(proc.id, std::move(held));
}

std::optional<Evidence> Sample::evidenceOf(const Proc& proc) const
{
    if (const auto at = evidenceOf_.constFind(proc.id); at != evidenceOf_.constEnd())
        return *at;
    std::optional<Evidence> result;
    const std::optional<Attachments::Held>& held = this->held(proc);
    if (held && held->mount)
        result = Evidence{Evidence::Kind::mount, QString::fromUtf8(*held->mount)};
    else if (held && held->window)
        result = Evidence{Evidence::Kind::window, {}};
    else if (held && held->terminals)
        result = Evidence{Evidence::Kind::terminals, {}};
    else if (held && held->display)
        result = Evidence{Evidence::Kind::display, {}};
    else if (proc.terminal != 0)
        result = Evidence{Evidence::Kind::terminal, {}};
    else if (held && held->hangupIgnored)
        result = Evidence{Evidence::Kind::background, {}};
    else if (held && held->hidden)
        result = Evidence{Evidence::Kind::hidden, {}};
    evidenceOf_.insert(proc.id, result);
    return result;
}

const Proc* Sample::servedOutside(const QList<Proc>& tree) const
{
    QList<const Proc*> servers;
    for (const Proc& p : tree) {
        const std::optional<Attachments::Held>& h = held(p);
        if (!h)
            continue;
        if (h->remoteClient)
            return &p;
        if (!h->clients.isEmpty())
            servers.append(&p);
    }
    if (servers.isEmpty())
        return nullptr;
    // A client the tree holds itself goes with it.
    QSet<uint32_t> own;
    for (const Proc& p : tree)
        if (const std::optional<Attachments::Held>& h = held(p))
            for (uint32_t inode : h->sockets)
                own.insert(inode);
    for (const Proc* p : std::as_const(servers)) {
        const QList<uint32_t>& clients = held(*p)->clients;
        if (std::any_of(clients.cbegin(), clients.cend(), [&](uint32_t inode) { return !own.contains(inode); }))
            return p;
    }
    return nullptr;
}

std::optional<std::pair<Evidence, Proc>> Sample::evidence(const QList<Proc>& tree) const
{
    // Each kind over the whole tree before the next: a window anywhere tells more than a hang-up
    // ignored.
    auto first = [&](auto wanted) -> std::optional<std::pair<Evidence, Proc>> {
        for (const Proc& p : tree)
            if (const std::optional<Evidence> t = evidenceOf(p); t && wanted(t->kind))
                return std::make_pair(*t, p);
        return std::nullopt;
    };
    if (auto tied = first([](Evidence::Kind k) { return k <= Evidence::Kind::terminal; }))
        return tied;
    if (const Proc* server = servedOutside(tree))
        return std::make_pair(Evidence{Evidence::Kind::client, {}}, *server);
    if (auto kept = first([](Evidence::Kind k) { return k == Evidence::Kind::background; }))
        return kept;
    return first([](Evidence::Kind k) { return k == Evidence::Kind::hidden; });
}

const Proc* Sample::session(const Proc& proc) const
{
    if (const Proc* agent = nearestAbove(proc, sessions_, false, [this](const Proc& above) { return byParents(above).kind == Kind::agent; }))
        return agent;
    return detachedOwner(proc);
}

namespace {

// Whether the process started before the other: by clock ticks where both were read from the
// live table.
bool startedBefore(const Proc& first, const Proc& then)
{
    if (first.startTicks != 0 && then.startTicks != 0)
        return first.startTicks < then.startTicks;
    return first.started < then.started;
}

} // namespace

void Sample::findDetached() const
{
    if (detached_)
        return;
    detached_.emplace();
    QList<const Proc*> agents;
    for (const Proc& p : procs_)
        if (p.isMine() && !p.exited && find(p.id) == &p && byParents(p).kind == Kind::agent)
            agents.append(&p);
    if (agents.isEmpty())
        return;
    // Each tree below the adopters in which a process matches the pattern, by its root, with the
    // first such process: its origin tells where the job was started.
    QHash<int32_t, const Proc*> shows;
    QList<const Proc*> roots;
    for (const Proc& p : procs_) {
        if (!p.isMine() || p.exited || find(p.id) != &p || !Classifier::isAgentLeftover(p))
            continue;
        const Proc* root = nullptr;
        QSet<int32_t> seen;
        for (const Proc* at = &p; at && at->isMine() && !seen.contains(at->id) && !isUserWork(*at);) {
            seen.insert(at->id);
            const Proc* parent = find(at->ppid);
            if (parent && adopters_.contains(parent->id)) {
                root = at;
                break;
            }
            at = parent;
        }
        if (root && !root->exited && !shows.contains(root->id)) {
            shows.insert(root->id, &p);
            roots.append(root);
        }
    }
    std::sort(roots.begin(), roots.end(), [this](const Proc* a, const Proc* b) { return first_.value(a->id) < first_.value(b->id); });
    for (const Proc* root : std::as_const(roots)) {
        const Origin job = origin(*shows.value(root->id));
        const Proc* owner = nullptr;
        std::tuple<bool, qsizetype> best{false, -1};
        for (const Proc* agent : std::as_const(agents)) {
            if (!startedBefore(*agent, *root))
                continue;
            const Origin at = origin(*agent);
            if (!startedIn(job, at))
                continue;
            const std::tuple<bool, qsizetype> rank{carriesMarkers(job, at), at.folder.size()};
            // Of equals, the last started.
            if (!owner || rank > best || (rank == best && startedBefore(*owner, *agent))) {
                owner = agent;
                best = rank;
            }
        }
        if (owner) {
            detached_->insert(root->id, owner);
            jobs_[owner->id].append(root);
        }
    }
}

const Proc* Sample::detachedOwner(const Proc& proc) const
{
    findDetached();
    if (detached_->isEmpty())
        return nullptr;
    // The sample's own record: the process may be asked about through a copy (a tree's).
    const Proc* listed = find(proc.id);
    if (!listed || listed->startTicks != proc.startTicks || listed->started != proc.started)
        return nullptr;
    QSet<int32_t> seen;
    for (const Proc* at = listed; at && !seen.contains(at->id);) {
        seen.insert(at->id);
        if (const auto owner = detached_->constFind(at->id); owner != detached_->constEnd())
            return *owner;
        const Proc* parent = find(at->ppid);
        if (!parent || adopters_.contains(parent->id))
            break;
        at = parent;
    }
    return nullptr;
}

QList<const Proc*> Sample::jobs(int32_t agent) const
{
    findDetached();
    return jobs_.value(agent);
}

QList<Proc> Sample::sessionTree(int32_t root) const
{
    QList<Proc> list = tree(root);
    for (const Proc* job : jobs(root))
        list += tree(job->id);
    return list;
}

bool Sample::isUserWork(const Proc& proc) const
{
    switch (byParents(proc).kind) {
    case Kind::mirev:
    case Kind::agent:
    case Kind::detachedSession:
    case Kind::desktop:
        return true;
    default:
        return false;
    }
}

bool Sample::underMirev(const Proc& proc) const
{
    if (const auto at = underMirev_.constFind(proc.id); at != underMirev_.constEnd())
        return *at;
    underMirev_.insert(proc.id, false);
    bool result = isMirev(proc);
    if (!result)
        if (const Proc* parent = find(proc.ppid); parent && parent->id != proc.id)
            result = underMirev(*parent);
    underMirev_.insert(proc.id, result);
    return result;
}

} // namespace Programs
