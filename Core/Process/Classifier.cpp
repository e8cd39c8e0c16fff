// Sorting processes into app groups, agent sessions and their leftovers, orphans and hogs; the breaches.
#include "Core/Process/Classifier.h"

#include "Core/Monitor/Snapshot.h"
#include "Core/Process/ProcessMemo.h"
#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint64_t AgentSession::footprintBytes() const
{
    return Classifier::footprints(members);
}

namespace Rx {
namespace {

QRegularExpression compiled(const QString& pattern)
{
    // Unicode classes for \d and \S, as the pattern language the patterns were written in has them.
    QRegularExpression rx(pattern, QRegularExpression::UseUnicodePropertiesOption);
    rx.optimize();
    Q_ASSERT(rx.isValid());
    return rx;
}

} // namespace

const QRegularExpression& version()
{
    static const QRegularExpression rx = compiled(QStringLiteral("^\\d+\\.\\d+"));
    return rx;
}

const QRegularExpression& appBundle()
{
    static const QRegularExpression rx = compiled(QStringLiteral("/([^/]+)\\.app(/|$)"));
    return rx;
}

const QRegularExpression& insideApp()
{
    static const QRegularExpression rx = compiled(QStringLiteral("/[^/]+\\.app/"));
    return rx;
}

const QRegularExpression& agentLeftover()
{
    // "mcp" as a word of its own ("mcp-server", "mcp_fetch", "server-mcp"), not inside one ("mcpwork").
    static const QRegularExpression rx = compiled(QStringLiteral(
        "(?<![A-Za-z0-9])mcp(?![A-Za-z0-9])|@modelcontextprotocol|_npx/|playwright|chrome-devtools|\\.claude/"));
    return rx;
}

const QRegularExpression& automationProfile()
{
    static const QRegularExpression rx =
        compiled(QStringLiteral("--user-data-dir=\\S*(puppeteer|playwright|chrome-devtools|/T/|/tmp/)"));
    return rx;
}

bool matchesAnywhere(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace Rx

namespace Classifier {
namespace {

const QString nameOfEndedSessions = QStringLiteral("ended sessions");

// The name of the first application bundle in a command, as Rx::appBundle finds it ("/Foo.Bar.app/"
// gives "Foo"), without running the matcher: the segment between a slash and the next slash (or
// the end, or a final line break) that ends in ".app" after at least one character.
template <typename View>
std::optional<View> bundleName(View command)
{
    const qsizetype size = command.size();
    for (qsizetype slash = command.indexOf(QLatin1Char('/')); slash >= 0;) {
        const qsizetype next = command.indexOf(QLatin1Char('/'), slash + 1);
        qsizetype end = next < 0 ? size : next;
        View segment = command.mid(slash + 1, end - slash - 1);
        bool found = segment.size() >= 5 && segment.endsWith(QLatin1String(".app"));
        // "$" also matches before a line break that ends the text.
        if (!found && next < 0 && segment.size() >= 6 && segment.endsWith(QLatin1Char('\n')))
            found = segment.chopped(1).endsWith(QLatin1String(".app"));
        if (found)
            return segment.left(segment.indexOf(QLatin1Char('.')));
        slash = next;
    }
    return std::nullopt;
}

QHash<int32_t, QList<const Proc*>> childrenByParent(const QList<Proc>& procs)
{
    QHash<int32_t, QList<const Proc*>> children;
    children.reserve(procs.size());
    for (const Proc& p : procs)
        children[p.ppid].append(&p);
    return children;
}

} // namespace

const QSet<QString>& interpreters()
{
    static const QSet<QString> set{
        QStringLiteral("node"), QStringLiteral("python"), QStringLiteral("python3"), QStringLiteral("tsx"),
        QStringLiteral("npm"), QStringLiteral("npx"), QStringLiteral("pnpm"), QStringLiteral("bun"),
        QStringLiteral("deno"), QStringLiteral("ruby"), QStringLiteral("perl")};
    return set;
}

const QSet<QString>& launcherWords()
{
    static const QSet<QString> set{QStringLiteral("exec"), QStringLiteral("run"), QStringLiteral("x"), QStringLiteral("dlx")};
    return set;
}

const QStringList& safeRoots()
{
    static const QStringList list{QStringLiteral("/System/"), QStringLiteral("/Applications/"), QStringLiteral("/Library/"),
                                  QStringLiteral("/usr/"), QStringLiteral("/sbin/"), QStringLiteral("/bin/")};
    return list;
}

namespace {

template <typename View>
View lastComponent(View path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const View trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace

QStringView lastPathComponent(QStringView path)
{
    return lastComponent(path);
}

QString lastPathComponent(const QString& path)
{
    return lastPathComponent(QStringView(path)).toString();
}

QString executable(const Proc& proc)
{
    return proc.command.visit([&](auto command) {
        qsizetype start = 0;
        while (start < command.size() && command.at(start) == QLatin1Char(' '))
            ++start;
        qsizetype end = command.indexOf(QLatin1Char(' '), start);
        if (end < 0)
            end = command.size();
        if (start >= command.size())
            return proc.name;
        auto first = lastComponent(command.mid(start, end - start));
        // A program that set its own title ("postgres: 15/main: checkpointer", "sshd: ada@pts/0").
        if (first.size() > 1 && first.endsWith(QLatin1Char(':')))
            first.chop(1);
        return first.toString();
    });
}

QString firstWord(const CommandLine& command)
{
    return command.visit([](auto text) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        return (blank < 0 ? text : text.left(blank)).toString();
    });
}

uint64_t footprints(const QList<Proc>& procs)
{
    uint64_t sum = 0;
    for (const Proc& p : procs)
        sum += p.footprintBytes;
    return sum;
}

namespace {

QString groupOf(const Proc& proc)
{
    // The executable is the first word; the rest is split only for an interpreter's arguments.
    const QString exe = executable(proc);

    const bool xcodeInterpreter = proc.command.utf8().startsWith("/Applications/Xcode")
        && (interpreters().contains(exe) || exe.startsWith(QLatin1String("python3")) || exe == QLatin1String("Python"));

    QString name;
    const std::optional<QString> bundle = xcodeInterpreter ? std::nullopt : proc.command.visit([](auto command) {
        const auto found = bundleName(command);
        return found ? std::optional<QString>(found->toString()) : std::nullopt;
    });
    if (bundle) {
        name = *bundle;
    } else if (exe == QLatin1String("claude")) {
        name = QStringLiteral("Claude Code");
    } else if (interpreters().contains(exe) || xcodeInterpreter) {
        name = exe;
        // At most 16 splits: the 17th piece holds the rest of the command.
        const QString& command = proc.command.text();
        if (const DesktopApps::Script found = DesktopApps::script(command, 16); found.at >= 0) {
            const QStringView script = lastPathComponent(found.in(command));
            name.reserve(exe.size() + 2 + script.size());
            name.append(QLatin1String(": ")).append(script);
        }
    } else {
        name = exe;
    }

    if (!proc.isMine())
        name = QLatin1Char('[') + QString::number(proc.foreignUid()) + QStringLiteral("] ") + name;
    return name;
}

} // namespace

bool beginsWithAny(const QString& text, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes)
        if (text.startsWith(prefix))
            return true;
    return false;
}

bool beginsWithAny(const CommandLine& command, const QStringList& prefixes)
{
    return command.visit([&](auto text) {
        return std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString& prefix) { return text.startsWith(prefix); });
    });
}

void forgetAllBut(const QList<Proc>& alive)
{
    ProcessMemo::shared().retain(alive);
}

QString group(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::group, groupOf);
}

namespace {

// The first place from `from` on that holds either letter; the text's size when none does. Sixteen
// bytes at a time where the processor compares them at once.
qsizetype nextOfEither(QByteArrayView text, qsizetype from, char a, char b)
{
    const char* const chars = text.data();
    const qsizetype size = text.size();
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    for (; at + 16 <= size; at += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
        const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(sixteen, wantA), _mm_cmpeq_epi8(sixteen, wantB)));
        if (found != 0)
            return at + std::countr_zero(unsigned(found));
    }
#endif
    for (; at < size; ++at)
        if (chars[at] == a || chars[at] == b)
            return at;
    return size;
}

// Whether the command holds one of the leftover pattern's words, as every match does. Each word
// holds a 'p' or a 'c': the command is read once for those two letters, and each one found is tried
// against the words that hold it, at its place in them. A command of kilobytes, most of a wave's,
// costs one pass instead of one per word. The words are ASCII, which UTF-8 never holds inside a
// character: the bytes are searched as they are.
bool holdsLeftoverWord(QByteArrayView text)
{
    struct Word {
        constexpr Word(std::string_view word, char letter)
            : text(word)
            , at(qsizetype(word.find(letter)))
        {
        }
        std::string_view text;
        qsizetype at;   // where the letter it is found by lies in it
    };
    static constexpr std::array<Word, 4> byP{{{"mcp", 'p'}, {"@modelcontextprotocol", 'p'}, {"_npx/", 'p'},
                                              {"playwright", 'p'}}};
    static constexpr std::array<Word, 2> byC{{{"chrome-devtools", 'c'}, {".claude/", 'c'}}};
    const char* const chars = text.data();
    const auto startsAt = [&](const auto& words, qsizetype at) {
        return std::any_of(words.begin(), words.end(), [&](const Word& word) {
            const qsizetype start = at - word.at;
            // The first character alone turns most places away.
            return start >= 0 && start + qsizetype(word.text.size()) <= text.size() && chars[start] == word.text.front()
                && std::equal(word.text.begin(), word.text.end(), chars + start);
        });
    };
    for (qsizetype at = nextOfEither(text, 0, 'p', 'c'); at < text.size(); at = nextOfEither(text, at + 1, 'p', 'c'))
        if (chars[at] == 'p' ? startsAt(byP, at) : startsAt(byC, at))
            return true;
    return false;
}

} // namespace

bool isAgentLeftover(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::leftover, +[](const Proc& p) {
        return holdsLeftoverWord(p.command.utf8()) && Rx::matchesAnywhere(Rx::agentLeftover(), p.command.text());
    });
}

std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters)
{
    const Program program = Programs::byFields(proc);
    if (program.kind != Program::Kind::agent || (program.versioned && adopters.contains(proc.ppid)))
        return std::nullopt;
    return program.tool;
}

bool insideApp(const Proc& proc, const DesktopApps& apps)
{
    return Rx::matchesAnywhere(Rx::insideApp(), proc.command.text()) || apps.of(proc.command.text()).has_value();
}

bool isSystemProgram(const Proc& proc)
{
    const std::optional<QString> path = Programs::programPath(proc);
    return path && beginsWithAny(*path, safeRoots());
}

QStringList breaches(const SystemStats& stats, const Thresholds& t)
{
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    constexpr double mib = 1024.0 * 1024.0;
    QStringList texts;
    const double swapGB = double(stats.swapUsedBytes) / gib;
    if (swapGB > t.swapGB)
        texts.append(QStringLiteral("swap ") + Decimal::fixed(swapGB, 1) + QStringLiteral(" GB"));
    const double swapOutMBps = stats.swapOutBytesPerSec / mib;
    if (swapOutMBps > t.swapOutMBps)
        texts.append(QStringLiteral("swapping out ") + Decimal::fixed(swapOutMBps, 0) + QStringLiteral(" MB/s"));
    if (stats.memoryFreePercent < t.memoryFreePct)
        texts.append(QStringLiteral("memory free ") + QString::number(stats.memoryFreePercent) + QLatin1Char('%'));
    const double diskGB = double(stats.diskFreeBytes) / gib;
    if (diskGB < t.diskFreeGB)
        texts.append(QStringLiteral("disk ") + Decimal::fixed(diskGB, 0) + QStringLiteral(" GB free"));
    if (stats.loadAverage > t.loadPerCore * double(stats.cpuCount))
        texts.append(QStringLiteral("load ") + Decimal::fixed(stats.loadAverage, 0));
    return texts;
}

bool isMemoryBreach(const QString& breach)
{
    return breach.startsWith(QLatin1String("swap")) || breach.startsWith(QLatin1String("memory"));
}

QList<int32_t> roots(const AppGroup& group)
{
    QSet<int32_t> members;
    for (const Proc& p : group.processes)
        members.insert(p.id);
    QList<int32_t> list;
    for (const Proc& p : group.processes)
        if (!members.contains(p.ppid))
            list.append(p.id);
    return list;
}

QList<AppGroup> groups(const QList<Proc>& procs)
{
    return groups(Programs::Sample(procs));
}

QList<AppGroup> groups(const Programs::Sample& sample)
{
    const QList<Proc>& procs = sample.processes();
    QList<AppGroup> list;
    QHash<QString, qsizetype> index;
    // Each process's group first, then each group's list made at its size: thousands of one
    // program (a wave of compilers, a worker pool) would grow a list a step at a time.
    std::vector<qsizetype> groupOf;
    groupOf.reserve(size_t(procs.size()));
    std::vector<qsizetype> members;
    for (const Proc& p : procs) {
        // What a live agent started is summed with its session, never with a real leftover of the
        // same name.
        const Proc* session = sample.session(p);
        for (const Proc* outer = session; outer; outer = sample.session(*outer))
            session = outer;
        const QString name = group(session ? *session : p);
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            found = index.insert(name, list.size());
            list.append(AppGroup{name, 0, 0, {}});
            members.push_back(0);
        }
        groupOf.push_back(*found);
        ++members[size_t(*found)];
    }
    for (qsizetype g = 0; g < list.size(); ++g)
        list[g].processes.reserve(members[size_t(g)]);
    for (qsizetype i = 0; i < procs.size(); ++i) {
        const Proc& p = procs.at(i);
        AppGroup& g = list[groupOf[size_t(i)]];
        g.processes.append(p);
        g.footprintBytes += p.footprintBytes;
        g.cpuPercent += p.cpuPercent;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const AppGroup& a, const AppGroup& b) { return a.footprintBytes > b.footprintBytes; });
    return list;
}

namespace {

// Whether root or a process below it is the user's running work, or is tied to the user's session
// (a window, a terminal, a display connection, a mounted file system it serves), or shows that a
// person keeps it (a client from outside, SIGHUP ignored), or cannot be told (Sample::evidence).
bool holdsUserWork(const Proc& root, const Programs::Sample& sample)
{
    const QList<Proc> tree = sample.tree(root.id);
    if (std::any_of(tree.cbegin(), tree.cend(), [&](const Proc& p) { return sample.isUserWork(p); }))
        return true;
    // Only now, for the few processes that are left: reading what a process holds costs a walk over
    // its open files.
    return sample.evidence(tree).has_value();
}

} // namespace

std::optional<DesktopApp> desktopApp(const Proc& proc, const std::shared_ptr<const DesktopApps>& apps)
{
    return ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        if (!e.app || !ProcessMemo::sameOwner(e.appOf, apps)) {
            e.app = apps->of(proc.command.text());
            e.appOf = apps;
        }
        return *e.app;
    });
}

bool mayBeOrphan(const Proc& proc, const QSet<int32_t>& adopters, const Thresholds& t, const QDateTime& now)
{
    // The age goes with the cheap checks: a young process is none, and where a wave of thousands
    // starts right under init (a container's), the questions asked of a candidate would search
    // every command.
    return proc.isMine() && !proc.exited && adopters.contains(proc.ppid) && proc.age(now) >= t.orphanMinHours * 3600;
}

QList<Proc> orphans(const QList<Proc>& procs, const QSet<int32_t>& managed, const Thresholds& t, const QDateTime& now)
{
    return orphans(Programs::Sample(procs), managed, t, now);
}

QList<Proc> orphans(const Programs::Sample& sample, const QSet<int32_t>& managed, const Thresholds& t, const QDateTime& now)
{
    const QList<Proc>& procs = sample.processes();
    const QSet<int32_t>& adopted = sample.adopters();
    std::shared_ptr<const DesktopApps> apps;
    QList<Proc> list;
    for (const Proc& p : procs) {
        // One that has exited and waits to be reaped is gone, not left running.
        if (!mayBeOrphan(p, adopted, t, now) || managed.contains(p.id))
            continue;
        // Worked out outside the memo's lock: where the program lives is kept in the memo too.
        std::optional<bool> system = ProcessMemo::shared().with(p, [](ProcessMemo::Entry& e) { return e.systemProgram; });
        if (!system) {
            system = isSystemProgram(p);
            ProcessMemo::shared().with(p, [&](ProcessMemo::Entry& e) { e.systemProgram = system; });
        }
        if (*system)
            continue;
        // Outside the memo's lock: a reload of the desktop entries must not hold up group() on
        // the window's thread.
        if (!apps)
            apps = DesktopApps::installed();
        const bool inside = ProcessMemo::shared().with(p, [&](ProcessMemo::Entry& e) {
            if (!e.insideApp || !ProcessMemo::sameOwner(e.insideOf, apps)) {
                e.insideApp = insideApp(p, *apps);
                e.insideOf = apps;
            }
            return *e.insideApp;
        });
        if (inside)
            continue;
        // A live agent's detached job is its session's, not left behind.
        if (sample.session(p))
            continue;
        // Nor is a copy of Mirev under another name.
        if (sample.byFile(p).kind == Program::Kind::mirev)
            continue;
        if (!holdsUserWork(p, sample))
            list.append(p);
    }
    return list;
}

QList<Proc> hogs(const QList<Proc>& procs, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now)
{
    return hogs(Programs::Sample(procs), excluding, t, busySince, now);
}

QList<Proc> hogs(const Programs::Sample& sample, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now)
{
    QSet<int32_t> left;
    for (const Proc& p : excluding)
        left.insert(p.id);
    const double minSeconds = t.hogMinHours * 3600;
    QList<Proc> list;
    for (const Proc& p : sample.processes()) {
        if (!(p.cpuPercent >= t.hogCPUPercent) || !p.isMine() || left.contains(p.id))
            continue;
        if (beginsWithAny(p.command, Programs::systemRoots()))
            continue;
        const auto since = busySince.constFind(p.id);
        if (since == busySince.constEnd())
            continue;
        if (!(double(since->msecsTo(now)) / 1000.0 >= minSeconds))
            continue;
        // Any running Mirev and what it started are never listed.
        if (!sample.underMirev(p))
            list.append(p);
    }
    return list;
}

QList<AgentSession> sessions(const QList<Proc>& procs, const QList<Proc>& orphans)
{
    return sessions(Programs::Sample(procs), orphans);
}

QList<AgentSession> sessions(const Programs::Sample& sample, const QList<Proc>& orphans)
{
    const QList<Proc>& procs = sample.processes();
    const auto children = childrenByParent(procs);
    QList<AgentSession> list;
    for (const Proc& root : procs) {
        if (!root.isMine())
            continue;
        const Program agent = sample.byParents(root);
        if (agent.kind != Program::Kind::agent)
            continue;
        AgentSession session{root.id, agent.tool, true, {root}};
        // Depth-first, pre-order. A pid seen once is not walked again: reused pids can make the
        // parent links of one scan loop.
        QSet<int32_t> seen{root.id};
        QList<const Proc*> stack;
        auto pushChildren = [&](int32_t pid) {
            const auto kids = children.value(pid);
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.append(*it);
        };
        auto walk = [&](int32_t top) {
            pushChildren(top);
            while (!stack.isEmpty()) {
                const Proc* p = stack.takeLast();
                if (seen.contains(p->id))
                    continue;
                seen.insert(p->id);
                session.members.append(*p);
                pushChildren(p->id);
            }
        };
        walk(root.id);
        // Then the jobs it detached, each with what runs under it.
        for (const Proc* job : sample.jobs(root.id)) {
            if (seen.contains(job->id))
                continue;
            seen.insert(job->id);
            session.members.append(*job);
            walk(job->id);
        }
        list.append(session);
    }

    QList<Proc> leftovers;
    for (const Proc& p : orphans)
        if (isAgentLeftover(p))
            leftovers.append(p);
    if (!leftovers.isEmpty())
        list.append(AgentSession{-1, nameOfEndedSessions, false, leftovers});
    return list;
}

} // namespace Classifier

void Trend::record(const Snapshot& snap, const Thresholds& t)
{
    const QDateTime& at = snap.takenAt;

    QSet<int32_t> busy;
    for (const Proc& p : snap.processes)
        if (p.cpuPercent >= t.hogCPUPercent)
            busy.insert(p.id);
    for (auto it = busySince.begin(); it != busySince.end();)
        it = busy.contains(it.key()) ? std::next(it) : busySince.erase(it);
    for (int32_t pid : busy)
        if (!busySince.contains(pid))
            busySince.insert(pid, at);

    QSet<QString> current;
    for (const Finding& f : snap.findings)
        if (f.severity == Finding::Severity::critical && f.id.startsWith(QLatin1String("holder:")))
            current.insert(f.id.mid(7));
    for (const QString& group : std::as_const(current))
        if (!runningAway.contains(group))
            runaways[group].append(at);
    runningAway = current;

    for (auto it = runaways.begin(); it != runaways.end();) {
        it->removeIf([&](const QDateTime& onset) { return onset.msecsTo(at) > 3600 * 1000; });
        it = it->isEmpty() ? runaways.erase(it) : std::next(it);
    }

    // Clock set back: a sample older than the newest held one adds nothing.
    if (!held.isEmpty() && held.last().at.msecsTo(at) < 60 * 1000)
        return;
    Held sample{at, {}};
    for (const AppGroup& g : snap.groups)
        if (!sample.bytes.contains(g.id))
            sample.bytes.insert(g.id, g.footprintBytes);
    held.append(std::move(sample));
    held.removeIf([&](const Held& h) { return h.at.msecsTo(at) > 900 * 1000; });
}

std::optional<Trend::Low> Trend::low(const QString& group) const
{
    std::optional<Low> lowest;
    for (const Held& h : held) {
        const uint64_t bytes = h.bytes.value(group, 0);
        if (!lowest || bytes < lowest->bytes)
            lowest = Low{bytes, h.at};
    }
    return lowest;
}

int Trend::runawayCount(const QString& group) const
{
    const auto onsets = runaways.constFind(group);
    const int count = onsets == runaways.constEnd() ? 0 : int(onsets->size());
    return count + (runningAway.contains(group) ? 0 : 1);
}
