// Turning one classified sample into ranked findings with remedies.
#include "Core/Diagnosis/Diagnoser.h"

#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/DiagnosisLookups.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessMemo.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <cmath>

namespace Diagnoser {
namespace {

// The integer form is for exact comparisons of byte counts, the double forms for turning them into
// text.
constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr double kGiBd = 1024.0 * 1024.0 * 1024.0;
constexpr double kMiBd = 1024.0 * 1024.0;

const QString dot = QStringLiteral(" · ");

// The shift drops the remainder, so a process just under 2 MB reads as "1 MB".
QString mbText(uint64_t bytes)
{
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

QString gibText(uint64_t bytes)
{
    return Decimal::fixed1(double(bytes) / kGiBd);
}

// A double truncated toward zero and written without an integer cast; "0" for what is not finite.
QString whole(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double truncated = std::trunc(value);
    // Comparing with zero also catches negative zero: -0.4 truncates to -0.0, which would
    // otherwise be written with its sign.
    return truncated == 0 ? QStringLiteral("0") : Decimal::fixed(truncated, 0);
}

// ramBytes is never 0 here.
QString shareOfRAM(uint64_t bytes, uint64_t ramBytes)
{
    return whole(double(bytes) * 100.0 / double(ramBytes));
}

QList<Proc> byFootprint(QList<Proc> procs)
{
    // Works on its own copy, so the group's or tree's list keeps its order. Equal footprints stay
    // in list order, which keeps the "biggest" texts steady between samples.
    std::stable_sort(procs.begin(), procs.end(),
                     [](const Proc& a, const Proc& b) { return a.footprintBytes > b.footprintBytes; });
    return procs;
}

QString procEvidence(const Proc& p, int commandCharacters)
{
    return QStringLiteral("pid ") + QString::number(p.id) + dot + mbText(p.footprintBytes) + dot
        + Fmt::prefix(p.command.text(), commandCharacters);
}

Finding finding(QString id, Finding::Severity severity, QString title, QString evidence, Remedy remedy,
                uint64_t gainBytes)
{
    Finding f;
    f.id = std::move(id);
    f.severity = severity;
    f.title = std::move(title);
    f.evidence = std::move(evidence);
    f.remedy = std::move(remedy);
    f.gainBytes = gainBytes;
    return f;
}


// Process rules.

// The leftovers of ended sessions, each judged on its own tree: those the gate holds back (never,
// or only after a question of their own) are left out of the leftovers finding and found as orphans
// of their own, so one of them holds back none of the others. Kept ones are left out the same way.
QSet<int32_t> guardedLeftovers(Lookups& lookups, const QSet<QString>& keep)
{
    const Snapshot& s = lookups.snapshot();
    QSet<int32_t> held;
    // The leftovers are the one kind of session that is not alive, so the first such entry is
    // taken; with none there is nothing to hold back.
    const auto ended = std::find_if(s.sessions.cbegin(), s.sessions.cend(), [](const AgentSession& a) { return !a.alive; });
    if (ended == s.sessions.cend())
        return held;
    // The keep list is asked first, which spares building and checking the tree of a kept process.
    // Any verdict other than safe holds the process back, so a mere caution does too.
    for (const Proc& p : ended->members)
        if (Programs::kept(keep, p.command) || Safety::check(lookups.tree(p.id), lookups.programs()).kind != Verdict::Kind::safe)
            held.insert(p.id);
    return held;
}

void leftovers(Lookups& lookups, const QSet<int32_t>& held, QList<Finding>& out)
{
    const Snapshot& s = lookups.snapshot();
    const auto ended = std::find_if(s.sessions.cbegin(), s.sessions.cend(), [](const AgentSession& a) { return !a.alive; });
    if (ended == s.sessions.cend())
        return;
    QList<Proc> left;
    // Works on what guardedLeftovers() let through. The same set must go to orphans(), or a
    // leftover would be reported twice or not at all.
    for (const Proc& p : ended->members)
        if (!held.contains(p.id))
            left.append(p);
    if (left.isEmpty())
        return;

    // The names are kept in a separate list because a hash has no dependable order; the counts are
    // looked up from it afterwards.
    QHash<QString, int> counts;
    QStringList order;
    QList<int32_t> ids;
    for (const Proc& p : left) {
        const QString name = Classifier::group(p);
        if (!counts.contains(name))
            order.append(name);
        ++counts[name];
        ids.append(p.id);
    }
    QStringList labels;
    for (const QString& name : order)
        labels.append(QString::number(counts.value(name)) + QStringLiteral("× ") + name);
    // Labels are compared as UTF-8 bytes, so the evidence does not depend on member order. This is
    // text order, not size order: "12× node" comes before "3× vite". Only the first four are
    // shown, while the title and the bytes cover all that are left.
    std::sort(labels.begin(), labels.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    labels = labels.mid(0, 4);

    const uint64_t bytes = Classifier::footprints(left);
    Finding f = finding(QStringLiteral("leftovers"), Finding::Severity::warn,
                        Fmt::plural(left.size(), QStringLiteral("process")) + QStringLiteral(" left behind by ended agent sessions hold ")
                            + mbText(bytes),
                        QStringLiteral("no living parent · ") + labels.join(QStringLiteral(", ")),
                        Remedy::killTrees(ids), bytes);
    f.startedBy = QStringLiteral("agent sessions that have ended");
    out.append(f);
}

// Whether the command runs a browser with a throwaway profile, searched once per process: a
// command stays as it is while its process lives, and thousands of long ones are common.
bool isAutomationCommand(const Proc& proc)
{
    // The unary plus turns the lambda into a plain function pointer. The answer is stored in the
    // process's memo entry, so later samples reuse it.
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::automationCommand, +[](const Proc& p) {
        // The automation pattern needs this text: most commands are passed over without running it.
        return p.command.utf8().contains("--user-data-dir=") && Killer::isAutomationCommand(p.command.text());
    });
}

void automation(Lookups& lookups, const QDateTime& now, QList<Finding>& out)
{
    const Snapshot& s = lookups.snapshot();
    for (const Proc& r : s.processes) {
        if (!r.isMine())
            continue;
        // The group is known from the sample's grouping; the command is searched only for a browser.
        const QString name = Classifier::group(r);
        // The cheap name test comes first, so the command of a process that is no browser is never
        // searched here.
        if (!browsers().contains(name) || !isAutomationCommand(r))
            continue;
        // A parent of the same group means this is a helper of a browser already running.
        // Reporting just the topmost process gives one finding per browser, whose tree covers the
        // helpers.
        const Proc* parent = lookups.find(r.ppid);
        if (parent && Classifier::group(*parent) == name)
            continue;
        // Adopted by init or the user's service manager: whatever started it has ended.
        if (parent && lookups.adopters().contains(r.ppid))
            parent = nullptr;
        const double age = r.age(now);
        // Exactly an hour is still too young. Written as a negated comparison, the test also
        // passes over an age that is not a number.
        if (!(age > 3600))
            continue;

        // The tree is gathered in one pass over the process list, with a set for the lookups. It
        // serves the process count and the byte total; the remedy names the root alone.
        QList<Proc> tree{r};
        const QList<int32_t> below = lookups.descendants(r.id);
        const QSet<int32_t> belowSet(below.cbegin(), below.cend());
        for (const Proc& p : s.processes)
            if (belowSet.contains(p.id))
                tree.append(p);
        const QString starter = parent ? Classifier::group(*parent) : QStringLiteral("an ended session");
        const uint64_t bytes = Classifier::footprints(tree);

        Finding f = finding(QStringLiteral("automation:") + QString::number(r.id), Finding::Severity::warn,
                            QStringLiteral("A hidden automation ") + name + QStringLiteral(" from ") + starter
                                + QStringLiteral(" has run ") + hours(age) + QStringLiteral(" — your own ") + name
                                + QStringLiteral(" may not open while it runs"),
                            QStringLiteral("pid ") + QString::number(r.id) + QStringLiteral(" · temp profile · ")
                                + Fmt::plural(tree.size(), QStringLiteral("process")) + QStringLiteral(" · ") + mbText(bytes),
                            Remedy::killTrees({r.id}), bytes);
        f.startedBy = starter;
        out.append(f);
    }
}

// The service a process runs in, while the pid is still the sampled process.
std::optional<ServiceUnit> serviceUnit(const Proc& p)
{
    // The path is read first and the identity checked afterwards. If the pid passed to another
    // process before or during the read, the later check fails and the path is discarded; the
    // other order would leave a gap between them.
    const auto path = Killer::liveTable().cgroupPath(p.id);
    if (!path || !Killer::isSame(p))
        return std::nullopt;
    return ProcessTable::serviceUnit(*path);
}

void databaseServers(const Snapshot& s, const QDateTime& now, QList<Finding>& out)
{
    // Looks only at orphans, so a database with a living parent is not mentioned. The remedy is
    // advice, which gateIn() passes through untouched, so the reason set here stays.
    for (const Proc& o : s.orphans) {
        if (!Programs::databases().contains(o.name))
            continue;
        Finding f = finding(QStringLiteral("db:") + QString::number(o.id), Finding::Severity::info,
                            o.name + QStringLiteral(" has run ") + hours(o.age(now)) + QStringLiteral(" with no terminal"),
                            procEvidence(o, 90), Remedy::advice(stopCommand(o, serviceUnit(o))), 0);
        f.neverReason = QStringLiteral("a database server: force-killing one means crash recovery");
        f.startedBy = QStringLiteral("a terminal that has closed");
        out.append(f);
    }
}

void orphans(Lookups& lookups, const Thresholds& t, const QSet<int32_t>& guardedLeftovers, const QDateTime& now,
             QList<Finding>& out)
{
    const Snapshot& s = lookups.snapshot();
    // Collects all the leftovers, guarded or not, since a guarded one is reported here but must
    // still be said to come from an ended agent session.
    QSet<int32_t> leftoverIds;
    const auto ended = std::find_if(s.sessions.cbegin(), s.sessions.cend(), [](const AgentSession& a) { return !a.alive; });
    if (ended != s.sessions.cend())
        for (const Proc& p : ended->members)
            leftoverIds.insert(p.id);

    for (const Proc& o : s.orphans) {
        // A leftover is found with the others, unless the gate holds it back on its own.
        const bool leftover = leftoverIds.contains(o.id);
        // Each orphan ends up under one heading at most here: databases belong to
        // databaseServers(), and unguarded leftovers to the common finding built by leftovers().
        if (Programs::databases().contains(o.name) || (leftover && !guardedLeftovers.contains(o.id)))
            continue;
        // Reaching the threshold is enough. A busy orphan becomes critical and its title gains the
        // load; a quiet one stays a warning.
        const bool busy = o.cpuPercent >= t.hogCPUPercent;
        QString title = Classifier::group(o) + QStringLiteral(" has run ") + hours(o.age(now)) + QStringLiteral(" with no terminal");
        if (busy)
            title += QStringLiteral(" at ") + whole(o.cpuPercent) + QStringLiteral("% CPU");
        Finding f = finding(QStringLiteral("orphan:") + QString::number(o.id),
                            busy ? Finding::Severity::critical : Finding::Severity::warn, title, procEvidence(o, 80),
                            Remedy::killTrees({o.id}), o.footprintBytes);
        f.startedBy = leftover ? QStringLiteral("agent sessions that have ended") : QStringLiteral("a terminal that has closed");
        out.append(f);
    }
}

void hogs(Lookups& lookups, const Thresholds& t, const Trend& trend, QList<Finding>& out)
{
    const Snapshot& s = lookups.snapshot();
    // Processes of virtual machine groups are passed over even when the group is too small for a
    // finding of its own, so a busy machine is not offered for ending here.
    QSet<int32_t> vmIds;
    for (qsizetype i = 0; i < s.groups.size(); ++i)
        if (lookups.isVirtualMachine(i))
            for (const Proc& p : s.groups.at(i).processes)
                vmIds.insert(p.id);

    for (const Proc& h : s.hogs) {
        // Busy indexers are left to indexing(), which tells the user to wait instead of offering
        // to end them.
        if (vmIds.contains(h.id) || indexers().contains(h.name))
            continue;
        // A process without an entry in the trend counts as busy for zero seconds, so the title
        // says "0 min" and no start is invented.
        const auto since = trend.busySince.constFind(h.id);
        const double busy = since == trend.busySince.constEnd() ? 0 : double(since->msecsTo(s.takenAt)) / 1000.0;
        // The gain is 0 even though the process holds memory: the finding is about processor time,
        // and among critical findings it therefore ranks behind those that free memory.
        out.append(finding(QStringLiteral("hog:") + QString::number(h.id), Finding::Severity::critical,
                           Classifier::group(h) + QStringLiteral(" has been above ") + whole(t.hogCPUPercent)
                               + QStringLiteral("% CPU for ") + hours(busy) + QStringLiteral(" (") + whole(h.cpuPercent)
                               + QStringLiteral("% now)"),
                           procEvidence(h, 80), Remedy::killTrees({h.id}), 0));
    }
}

// Memory and machine rules.

void virtualMachineGroups(Lookups& lookups, uint64_t ramBytes, QSet<QString>& flagged, QList<Finding>& out)
{
    // Without the installed memory every machine would look over a fifth of it.
    if (ramBytes == 0)
        return;
    const Snapshot& s = lookups.snapshot();
    // Walks by index because the lookup answers for a group's position, not for its name.
    for (qsizetype i = 0; i < s.groups.size(); ++i) {
        const AppGroup& g = s.groups.at(i);
        // More than a fifth of the memory is needed: with 16 GiB installed, a machine holding 3
        // GiB passes unmentioned and one holding 4 GiB is reported.
        if (!lookups.isVirtualMachine(i) || !(double(g.footprintBytes) > double(ramBytes) * 0.2))
            continue;
        // Marks the group as reported, so holders() does not describe the same memory a second
        // time.
        flagged.insert(g.id);
        out.append(finding(QStringLiteral("vm:") + g.id, Finding::Severity::critical,
                           g.id + QStringLiteral(" holds ") + gibText(g.footprintBytes) + QStringLiteral(" GB — ")
                               + shareOfRAM(g.footprintBytes, ramBytes) + QStringLiteral("% of your RAM"),
                           Fmt::plural(g.processes.size(), QStringLiteral("process"))
                               + QStringLiteral(" · a VM keeps its allocation even when its containers are idle"),
                           Remedy::advice(QStringLiteral("Lower the VM's memory limit in its settings, or quit it when not in use")),
                           0));
    }
}

void longOpenBrowsers(const Snapshot& s, const QDateTime& now, QSet<QString>& flagged, QList<Finding>& out)
{
    for (const AppGroup& g : s.groups) {
        if (!(g.footprintBytes > 4 * kGiB) || !browsers().contains(g.id))
            continue;
        // The age of the browser is that of its oldest process not started for automation, as an
        // automated copy says nothing about how long the user's own has been open.
        const Proc* oldest = nullptr;
        for (const Proc& p : g.processes)
            if (!Killer::isAutomationCommand(p.command.text()) && (!oldest || p.started < oldest->started))
                oldest = &p;
        // A group made up of automation processes alone is left unflagged, so holders() may still
        // report it.
        if (!oldest)
            continue;
        const double age = oldest->age(now);
        // The limit is 12 hours, and the age must exceed it.
        if (!(age > 43200))
            continue;
        flagged.insert(g.id);
        // Half the footprint is given as the gain, an estimate used for ranking: a browser holding
        // 6 GiB ranks as if quitting it freed 3 GiB.
        Finding f = finding(QStringLiteral("browser:") + g.id, Finding::Severity::warn,
                            g.id + QStringLiteral(" has been open ") + hours(age) + QStringLiteral(" and holds ")
                                + gibText(g.footprintBytes) + QStringLiteral(" GB"),
                            Fmt::plural(g.processes.size(), QStringLiteral("process"))
                                + QStringLiteral(" · long-lived tabs and extensions accumulate memory"),
                            Remedy::quitApp(g.id), g.footprintBytes / 2);
        f.startedBy = QStringLiteral("you");
        out.append(f);
    }
}

// One candidate for the process that runs an editor's extensions. The bytes are those of the whole
// tree, root included, so comparing them with the root's own footprint tells whether the host or
// its children hold the memory.
struct ExtensionHost {
    Proc root;
    QList<Proc> tree;
    uint64_t bytes = 0;
};

// 2a < b without overflow.
bool twiceBelow(uint64_t a, uint64_t b)
{
    // Doubling in 64 bits would wrap from 2^63 upwards and make a huge value look small; the
    // 128-bit product cannot.
    return static_cast<unsigned __int128>(a) * 2 < b;
}

std::optional<ExtensionHost> extensionHost(Lookups& lookups, const AppGroup& g, uint64_t ramBytes,
                                           const QSet<int32_t>& agentIds)
{
    std::optional<ExtensionHost> best;
    for (const Proc& c : g.processes) {
        // The helper's name alone is not enough, because other plugin helpers may share it; the
        // command must also carry one of the two marks of an extension host.
        if (!c.command.utf8().contains("Helper (Plugin)")
            || !(c.command.utf8().contains("--utility-sub-type=node.mojom.NodeService")
                 || c.command.utf8().contains("extension-host")))
            continue;
        ExtensionHost host{c, lookups.tree(c.id), 0};
        host.bytes = Classifier::footprints(host.tree);
        // Several windows can mean several hosts. The one with the largest tree wins, the first on
        // equal size, and the others are not considered again even if this one is rejected below.
        if (!best || host.bytes > best->bytes)
            best = std::move(host);
    }
    if (!best)
        return std::nullopt;
    // The host is blamed only if the gate does not forbid ending it, its tree holds at least half
    // of the group, and that is at least an eighth of the memory. In a 10 GiB group, 5 GiB passes
    // and 4 GiB does not, since 8 is below 10; with 16 GiB installed the second floor is 2 GiB.
    if (Safety::check(best->tree, lookups.programs()).kind == Verdict::Kind::never || twiceBelow(best->bytes, g.footprintBytes)
        || best->bytes < (ramBytes >> 3))
        return std::nullopt;
    // A live agent started from the editor's extensions would die with the host, so such a tree is
    // not offered and the group gets the general form of the finding.
    for (const Proc& p : best->tree)
        if (agentIds.contains(p.id))
            return std::nullopt;
    return best;
}

void holders(Lookups& lookups, const Thresholds& t, uint64_t ramBytes, const Trend& trend, const QSet<QString>& flagged,
             QList<Finding>& out)
{
    const Snapshot& s = lookups.snapshot();
    const double swapOutMBps = s.stats.swapOutBytesPerSec / kMiBd;
    // Large groups matter only while memory is short: either swap-out is above its limit, or free
    // memory is less than five points above its own. With a limit of 10, the rule starts to apply
    // below 15 percent.
    const bool pressure = swapOutMBps > t.swapOutMBps || s.stats.memoryFreePercent < t.memoryFreePct + 5;
    // Shares of the installed memory mean nothing when it could not be read.
    if (!pressure || ramBytes == 0)
        return;

    // Stays empty until a group passes the size tests, then is filled once and shared by the
    // remaining groups.
    std::optional<QSet<int32_t>> agentIds;
    // The groups come largest first, so the first eight are the ones that can matter.
    for (qsizetype i = 0; i < std::min<qsizetype>(8, s.groups.size()); ++i) {
        // A leading bracket marks a group of another user's processes. Flagged groups already have
        // a finding from the virtual machine or browser rule.
        const AppGroup& g = s.groups.at(i);
        // Mirev never names itself.
        if (g.id.startsWith(QLatin1Char('[')) || flagged.contains(g.id)
            || std::any_of(g.processes.cbegin(), g.processes.cend(),
                           [&](const Proc& p) { return lookups.programs().byParents(p).kind == Program::Kind::mirev; }))
            continue;
        const std::optional<Trend::Low> low = trend.low(g.id);
        // Growth means a rise over the lowest held sample of at least 1 GiB or an eighth of the
        // memory, whichever is more: 2 GiB on a 16 GiB machine, 1 GiB on a 4 GiB one. The
        // footprint is first checked to be larger, because the unsigned subtraction would wrap.
        const bool growth = low && g.footprintBytes > low->bytes
            && g.footprintBytes - low->bytes >= std::max(kGiB, ramBytes >> 3);
        // A group that did not grow is reported only from a quarter of the memory upwards.
        if (!growth && g.footprintBytes < (ramBytes >> 2))
            continue;

        const QList<int32_t> roots = Classifier::roots(g);
        // The desktop's own programs are never asked to quit: their trees go to the gate, which
        // leaves them alone.
        const bool desktop = std::any_of(g.processes.cbegin(), g.processes.cend(), [&](const Proc& p) {
            return lookups.programs().byParents(p).kind == Program::Kind::desktop;
        });
        // One process that belongs to an application makes the whole group one, and so decides
        // between asking it to quit and ending its trees. The plain search for ".app" spares most
        // commands the pattern.
        bool isApp = false;
        for (const Proc& p : g.processes)
            if (!desktop
                && ((p.command.utf8().contains(".app") && Rx::matchesAnywhere(Rx::appBundle(), p.command.text()))
                    || lookups.apps().of(p.command.text()))) {
                isApp = true;
                break;
            }
        QStringList biggest;
        for (const Proc& p : byFootprint(g.processes).mid(0, 3))
            biggest.append(p.name + QStringLiteral(" (pid ") + QString::number(p.id) + QStringLiteral(") ")
                           + mbText(p.footprintBytes));
        // Holds the pids of all members of live sessions, not just of their roots, because an
        // extension host's tree may contain any of them.
        if (!agentIds) {
            agentIds.emplace();
            for (const AgentSession& a : s.sessions)
                if (a.alive)
                    for (const Proc& m : a.members)
                        agentIds->insert(m.id);
        }

        QString growthTitle;
        if (growth) {
            growthTitle = g.id + QStringLiteral(" grew ");
            // Below 100 MiB the starting size is left out, so a group that was absent from a held
            // sample, and so has a low of 0, reads "grew to" instead of "grew from 0".
            if (low->bytes >= 104857600)
                growthTitle += QStringLiteral("from ") + Fmt::gb(low->bytes) + QStringLiteral(" GB ");
            // What was measured is the window since the lowest held sample, not how long the growth
            // took: said as "in the last" whole minutes, rounded up so that the growth lies inside.
            const qint64 minutes = std::max<qint64>(1, (low->at.msecsTo(s.takenAt) + 59999) / 60000);
            growthTitle += QStringLiteral("to ") + Fmt::gb(g.footprintBytes) + QStringLiteral(" GB in the last ")
                + QString::number(minutes) + QStringLiteral(" min");
        }

        Finding f;
        f.id = QStringLiteral("holder:") + g.id;
        // Growth makes the holder critical, and AlertPolicy::causes() treats a critical id
        // beginning with "holder:" as urgent, with the shorter settle time and cooldown. Mere size
        // stays a warning.
        f.severity = growth ? Finding::Severity::critical : Finding::Severity::warn;
        f.startedBy = QStringLiteral("you");

        // The search for a host is made only for the listed editors; for any other group the
        // general form below is used.
        const std::optional<ExtensionHost> host = editorsWithExtensionHosts().contains(g.id)
            ? extensionHost(lookups, g, ramBytes, *agentIds)
            : std::nullopt;
        if (host) {
            QStringList names;
            for (const Proc& p : byFootprint(host->tree).mid(0, 3))
                names.append(script(p) + QLatin1Char(' ') + mbText(p.footprintBytes));
            const int runaways = trend.runawayCount(g.id);
            // If the host's own memory is less than half of its tree, its children hold the larger
            // part and the biggest process of the tree is named. With 1 GiB of 5 GiB in the host
            // the text speaks of a language server; with 3 GiB of 5 GiB it points to an extension
            // itself.
            const QString leak = twiceBelow(host->root.footprintBytes, host->bytes)
                ? QStringLiteral("the leak is in a language server: ") + names.value(0)
                : QStringLiteral("the leak is in an extension itself (") + g.id
                    + QStringLiteral(" › Developer: Show Running Extensions names it)");
            f.title = growth ? growthTitle
                             : g.id + QStringLiteral(" holds ") + Fmt::gb(g.footprintBytes)
                    + QStringLiteral(" GB — its extensions hold ") + Fmt::gb(host->bytes) + QStringLiteral(" GB of it");
            f.evidence = QStringLiteral("extension host (pid ") + QString::number(host->root.id) + QStringLiteral(") holds ")
                + Fmt::gb(host->bytes) + QStringLiteral(" GB of it");
            // The count includes the present episode, so the text appears from the second one on.
            if (runaways >= 2)
                f.evidence += dot + ordinal(runaways) + QStringLiteral(" time this hour");
            f.evidence += dot + leak + dot + g.id + QStringLiteral(" restarts it; windows and terminals stay");
            // Only the host's tree is to be ended, not the editor's, and the gain is limited to
            // what that tree holds.
            f.remedy = Remedy::killTrees({host->root.id});
            f.gainBytes = host->bytes;
            f.caution = g.id + QStringLiteral("'s extensions restart: a debug session or a task running in them stops");
        } else {
            // From the full size of the memory upwards a percentage would read 100 or more, so
            // words take its place.
            const QString share = g.footprintBytes < ramBytes
                ? shareOfRAM(g.footprintBytes, ramBytes) + QStringLiteral("% of your RAM")
                : QStringLiteral("more than all your RAM");
            f.title = growth ? growthTitle
                             : g.id + QStringLiteral(" holds ") + Fmt::gb(g.footprintBytes) + QStringLiteral(" GB — ") + share;
            // When the group grew, the title tells of the growth and the share moves into the
            // evidence; otherwise the title already holds the share.
            QStringList parts;
            if (growth)
                parts.append(share);
            parts.append(Fmt::plural(g.processes.size(), QStringLiteral("process")));
            if (!g.processes.isEmpty())
                parts.append(QStringLiteral("biggest: ") + biggest.join(QStringLiteral(", ")));
            f.evidence = parts.join(dot);
            // An application is asked to quit as a whole. Anything else, including a group with
            // one of the desktop's own programs, gets the trees of its roots, which gateIn() then
            // judges one by one if there are several.
            f.remedy = isApp ? Remedy::quitApp(g.id) : Remedy::killTrees(roots);
            f.gainBytes = g.footprintBytes;
            if (isApp) {
                // A set, so that a pid reached from more than one root is held once.
                QSet<int32_t> below;
                for (int32_t root : roots)
                    for (int32_t pid : lookups.descendants(root))
                        below.insert(pid);
                int started = 0;
                // Counts live agents that run below the application but are not among the group's
                // own processes. Just the agent's root pid is looked up, so a session with many
                // members counts once.
                for (const AgentSession& a : s.sessions)
                    if (a.alive && below.contains(a.id)
                    && std::none_of(g.processes.cbegin(), g.processes.cend(), [&](const Proc& p) { return p.id == a.id; }))
                        ++started;
                // This caution survives the gate, because gateIn() returns a quit remedy unchanged
                // unless the application is kept.
                if (started > 0)
                    f.caution = Fmt::plural(started, QStringLiteral("agent session"))
                        + QStringLiteral(" started from it would end with it");
            }
        }
        out.append(f);
    }
}

void manySessions(const Snapshot& s, QList<Finding>& out)
{
    QStringList parts;
    uint64_t bytes = 0;
    for (const AgentSession& a : s.sessions) {
        // The leftovers of ended sessions are not counted, as leftovers() reports them.
        if (!a.alive)
            continue;
        const uint64_t own = a.footprintBytes();
        bytes += own;
        parts.append(a.tool + QStringLiteral(" pid ") + QString::number(a.id) + QStringLiteral(": ")
                     + QString::number(a.members.size()) + QStringLiteral(" procs, ") + mbText(own));
    }
    // Fewer than three live sessions are taken as ordinary use, whatever they hold.
    if (parts.size() < 3)
        return;
    out.append(finding(QStringLiteral("sessions"), Finding::Severity::warn,
                       QString::number(parts.size()) + QStringLiteral(" agent sessions hold ") + gibText(bytes)
                           + QStringLiteral(" GB"),
                       parts.join(dot),
                       Remedy::advice(QStringLiteral("End the sessions you are not using; each keeps its MCP servers and browsers resident")),
                       0));
}

void thrash(const Snapshot& s, const Thresholds& t, QList<Finding>& out)
{
    // The same measure and limit as one half of the pressure test in holders(), so while this
    // finding appears the holders are examined too, provided the memory size is known. AlertPolicy
    // drops this cause when a holder is urgent.
    const double swapOutMBps = s.stats.swapOutBytesPerSec / kMiBd;
    if (!(swapOutMBps > t.swapOutMBps))
        return;
    QStringList top;
    // The groups are sorted by footprint, so the first three are the largest.
    for (const AppGroup& g : s.groups.mid(0, 3))
        top.append(g.id + QLatin1Char(' ') + gibText(g.footprintBytes) + QStringLiteral(" GB"));
    out.append(finding(QStringLiteral("thrash"), Finding::Severity::critical,
                       QStringLiteral("Memory is being swapped to disk at ") + whole(swapOutMBps) + QStringLiteral(" MB/s"),
                       QStringLiteral("swap ") + gibText(s.stats.swapUsedBytes) + QStringLiteral(" GB · top: ")
                           + top.join(QStringLiteral(", ")),
                       Remedy::advice(QStringLiteral("Fix the causes above first; the thrash stops once resident memory drops")),
                       0));
}

void disk(const Snapshot& s, const Thresholds& t, QList<Finding>& out)
{
    const double freeGB = double(s.stats.diskFreeBytes) / kGiBd;
    // Free space equal to the limit is still enough, and a limit that is not a number produces no
    // finding.
    if (!(freeGB < t.diskFreeGB))
        return;
    out.append(finding(QStringLiteral("disk"), Finding::Severity::critical,
                       QStringLiteral("Only ") + Decimal::fixed(freeGB, 0) + QStringLiteral(" GB of disk is free — it can fill up quickly"),
                       diskEvidence(t.diskFreeGB),
                       Remedy::scanDisk(), 0));
}

} // namespace

QString diskFreeText(uint64_t freeBytes)
{
    return Decimal::fixed(double(freeBytes) / kGiBd, 0) + QStringLiteral(" GB free");
}

QString limitText(double limit)
{
    // A whole limit is written without decimals and a fractional one with a single decimal: 20
    // stays 20, 7.5 keeps its half.
    return limit == std::trunc(limit) ? Decimal::fixed(limit, 0) : Decimal::fixed1(limit);
}

QString diskEvidence(double limitGB)
{
    return QStringLiteral("below the limit of ") + limitText(limitGB) + QStringLiteral(" GB free · ") + PlatformWords::system()
        + QStringLiteral(" cannot write to a full disk");
}

namespace {

void indexing(const Snapshot& s, QList<Finding>& out)
{
    QStringList busy;
    // Each indexer must be above 30 percent on its own; several at 20 percent do not add up to a
    // finding.
    for (const Proc& p : s.processes)
        if (p.cpuPercent > 30 && indexers().contains(p.name))
            busy.append(p.name + QLatin1Char(' ') + whole(p.cpuPercent) + QLatin1Char('%'));
    if (busy.isEmpty())
        return;
    out.append(finding(QStringLiteral("indexing"), Finding::Severity::info,
                       PlatformWords::fileIndexing() + QStringLiteral(" / media analysis is busy (")
                           + busy.join(QStringLiteral(", ")) + QLatin1Char(')'),
                       QStringLiteral("expected after large deletes or updates; it settles on its own"),
                       Remedy::advice(QStringLiteral("Wait; it stops by itself")), 0));
}

// A finding about what the user keeps running: nothing to do but take it off the list.
Finding keptForm(Finding f, const QString& advice)
{
    // The id, title and evidence stay, so the user still sees what is running. The gain and the
    // caution are cleared because nothing is going to be ended.
    f.severity = Finding::Severity::info;
    f.remedy = Remedy::advice(advice);
    f.gainBytes = 0;
    f.caution.reset();
    f.neverReason = keptReason();
    return f;
}

// Whether a process of the app's trees is on the keep list: the app is then never asked to quit
// (Monitor::quitRefusal), so its finding offers no Quit.
bool appKept(const QString& app, Lookups& lookups, const QSet<QString>& keep)
{
    // One kept process anywhere below one of the group's roots is enough, since quitting the
    // application could take it down. For trees to be ended, gateIn() instead compares the roots
    // themselves with the keep list. A group no longer in the snapshot counts as not kept.
    const QList<AppGroup>& groups = lookups.snapshot().groups;
    const auto group = std::find_if(groups.cbegin(), groups.cend(), [&](const AppGroup& g) { return g.id == app; });
    if (group == groups.cend())
        return false;
    for (const int32_t root : Classifier::roots(*group))
        for (const Proc& p : lookups.programs().tree(root))
            if (Programs::kept(keep, p.command))
                return true;
    return false;
}

Finding gateIn(const Finding& f, Lookups& lookups, const QSet<QString>& keep)
{
    if (f.remedy.kind == Remedy::Kind::quitApp && !keep.isEmpty() && appKept(f.remedy.text, lookups, keep))
        return keptForm(f, QStringLiteral("Remove it from Settings › Kept running to let Mirev quit it again."));
    // Advice, disk scans and the quitting of applications that are not kept need no check of trees
    // and pass through as they are.
    if (f.remedy.kind != Remedy::Kind::killTrees)
        return f;
    const QList<int32_t>& ids = f.remedy.pids;

    // Looks for the case where all the roots are kept, and stops at the first that is not. A pid
    // missing from the snapshot cannot be matched with the keep list and so counts as not kept.
    bool kept = !keep.isEmpty();
    for (qsizetype i = 0; kept && i < ids.size(); ++i) {
        const Proc* p = lookups.find(ids.at(i));
        kept = p && Programs::kept(keep, p->command);
    }
    if (kept)
        return keptForm(f, QStringLiteral("Remove it from Settings › Kept running to let Free end it again."));
    Finding g = f;

    // Several trees: each on its own. One the gate holds back (never, part of running work above it,
    // or whose root is on the keep list) stays running, named in the evidence, and the remedy ends
    // the others. When every one is held back, so is the finding, by the first reason that is not
    // the keep list's (all kept is the kept form above).
    QList<Proc> trees;
    QList<int32_t> ending;
    QStringList stays;
    uint64_t stayingBytes = 0;
    std::optional<Verdict> firstHeld;
    for (int32_t id : ids) {
        const QList<Proc> tree = lookups.tree(id);
        // A single tree is not judged here but by the combined check below, which then covers
        // exactly that tree. Its root cannot be on the keep list at this point, as that case has
        // already returned.
        if (ids.size() > 1) {
            const Proc* root = lookups.find(id);
            const bool rootKept = root && Programs::kept(keep, root->command);
            const Verdict own = rootKept ? Verdict::never(keptReason()) : Safety::check(tree, lookups.programs());
            if (own.kind == Verdict::Kind::never || Safety::partOfSession(own)) {
                // Only a reason from the gate is remembered, because it is the one shown if no
                // tree is left to end. A kept root adds its reason to the list of what stays, but
                // not here.
                if (!firstHeld && !rootKept)
                    firstHeld = own;
                // Several trees may stay for the same reason, which is then named once.
                if (!stays.contains(own.text))
                    stays.append(own.text);
                stayingBytes += Classifier::footprints(tree);
                continue;
            }
        }
        ending.append(id);
        trees.append(tree);
    }
    // Rewrites the remedy only for a mixed result. For roots 10, 20 and 30 with 20 held back, the
    // remedy becomes 10 and 30; if the gain was 1000 MB and tree 20 holds 300 MB, it drops to 700
    // MB.
    if (!ending.isEmpty() && !stays.isEmpty()) {
        g.remedy = Remedy::killTrees(ending);
        // The gain is unsigned and may be less than what the staying trees hold, so the
        // subtraction stops at zero instead of wrapping.
        g.gainBytes = g.gainBytes > stayingBytes ? g.gainBytes - stayingBytes : 0;
        g.evidence += dot + QStringLiteral("left running: ") + stays.join(QStringLiteral(", "));
    }
    // The trees still to be ended are checked once more together, so the finding can yet receive a
    // caution or be held back as a whole.
    const Verdict verdict = ending.isEmpty() && firstHeld ? *firstHeld : Safety::check(trees, lookups.programs());
    // What a live agent started is its session's: never ended by Free or a remedy.
    const bool held = verdict.kind == Verdict::Kind::never || Safety::partOfSession(verdict);
    // Work of a live session is moved to the "never" branch whatever kind its verdict has, so the
    // finding loses its remedy instead of just gaining a caution.
    switch (held ? Verdict::Kind::never : verdict.kind) {
    case Verdict::Kind::never:
        g.severity = Finding::Severity::info;
        g.remedy = Remedy::advice(QStringLiteral("Stop it from where it was started."));
        g.gainBytes = 0;
        g.caution.reset();
        g.neverReason = verdict.text;
        return g;
    // The remedy stays, and the gate's reason replaces any caution the rule had set.
    case Verdict::Kind::caution:
        g.caution = verdict.text;
        return g;
    case Verdict::Kind::safe:
        break;
    }
    return g;
}

} // namespace

// Compared with group names as a whole and with case, so a name that merely contains one of these
// does not match. The set is built on the first call and shared afterwards.
const QSet<QString>& browsers()
{
    static const QSet<QString> names{QStringLiteral("Google Chrome"), QStringLiteral("Safari"), QStringLiteral("Arc"),
                                     QStringLiteral("Firefox"), QStringLiteral("Brave Browser"),
                                     QStringLiteral("Microsoft Edge"),
                                     // The same browsers as Linux names them: their executables.
                                     QStringLiteral("chrome"), QStringLiteral("google-chrome"),
                                     QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
                                     QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
                                     QStringLiteral("brave"), QStringLiteral("msedge")};
    return names;
}

// Compared with the name of the process, not with its group. hogs() leaves these out and
// indexing() picks them up, so a name added here changes both.
const QSet<QString>& indexers()
{
    static const QSet<QString> names{QStringLiteral("mds_stores"), QStringLiteral("mds"), QStringLiteral("mediaanalysisd"),
                                     QStringLiteral("spotlightknowledged"), QStringLiteral("corespotlightd"),
                                     QStringLiteral("photoanalysisd"),
                                     // The desktop indexers of Linux: GNOME's and KDE's.
                                     QStringLiteral("tracker-miner-fs-3"), QStringLiteral("tracker-extract-3"),
                                     QStringLiteral("localsearch-3"), QStringLiteral("localsearch-extractor-3"),
                                     QStringLiteral("baloo_file"), QStringLiteral("baloo_file_extractor")};
    return names;
}

// These are group names. Listing one makes holders() look for an extension host and, if it finds a
// suitable one, offer to end that instead of the whole editor.
const QSet<QString>& editorsWithExtensionHosts()
{
    static const QSet<QString> names{QStringLiteral("Visual Studio Code"), QStringLiteral("Cursor")};
    return names;
}

bool isVirtualMachine(const QString& group)
{
    // Matchers built once: a plain search sets up its skip table on every call.
    static const QList<QStringMatcher> matchers = [] {
        QList<QStringMatcher> list;
        for (const QString& piece : Programs::virtualMachines())
            list.append(QStringMatcher(piece));
        return list;
    }();
    // A piece may stand anywhere in the group name, with matching case, unlike the exact lookups
    // in the sets above.
    for (const QStringMatcher& m : matchers)
        if (m.indexIn(group) >= 0)
            return true;
    return false;
}

QList<Finding> diagnose(const Snapshot& s, const Thresholds& t, uint64_t ramBytes, const QSet<QString>& keep,
                        const Trend& trend, const QDateTime& now)
{
    // The temporary sample lives until the end of this full expression, so the pointer that the
    // other overload keeps to it is valid for the whole call.
    return diagnose(s, Programs::Sample(s.processes), t, ramBytes, keep, trend, now);
}

QList<Finding> diagnose(const Snapshot& s, const Programs::Sample& programs, const Thresholds& t, uint64_t ramBytes,
                        const QSet<QString>& keep, const Trend& trend, const QDateTime& now)
{
    Lookups lookups(s, &programs);
    QList<Finding> found;
    // Computed once and given to both leftovers() and orphans(), so that they divide the leftovers
    // between them without gap or overlap.
    const QSet<int32_t> held = guardedLeftovers(lookups, keep);
    leftovers(lookups, held, found);
    automation(lookups, now, found);
    databaseServers(s, now, found);
    orphans(lookups, t, held, now, found);
    hogs(lookups, t, trend, found);

    // Filled by the virtual machine and browser rules and read by holders(), so those two must run
    // first.
    QSet<QString> flagged;
    virtualMachineGroups(lookups, ramBytes, flagged, found);
    longOpenBrowsers(s, now, flagged, found);
    holders(lookups, t, ramBytes, trend, flagged, found);
    manySessions(s, found);
    thrash(s, t, found);
    disk(s, t, found);
    indexing(s, found);

    // Gating comes before ranking because it can lower a finding to info and take away its gain,
    // and both decide its place.
    for (Finding& f : found)
        f = gateIn(f, lookups, keep);
    return ranked(std::move(found));
}

Finding gate(const Finding& f, const Snapshot& s, const QSet<QString>& keep)
{
    // Judges one finding against the given snapshot without running the rules again, for instance
    // when the keep list has changed since it was made.
    Lookups lookups(s);
    return gateIn(f, lookups, keep);
}

QList<Finding> ranked(QList<Finding> findings)
{
    // Severity decides first and gain second: a critical finding with no gain stands before a
    // warning that would free 5 GB. The sort is stable, so findings equal in both keep the order
    // in which diagnose() ran the rules.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        return a.gainBytes > b.gainBytes;
    });
    return findings;
}

const QString& keptReason()
{
    static const QString reason = QStringLiteral("on your Keep list — you asked Mirev to leave it running");
    return reason;
}

QString hours(double seconds)
{
    // A non-finite or negative duration reads as no time at all rather than reaching an integer cast.
    if (!std::isfinite(seconds) || seconds < 3600)
        return whole(std::max(seconds, 0.0) / 60) + QStringLiteral(" min");
    // Hours are used up to two days, and each unit is cut, not rounded: 5400 s is "1 h", 172799 s
    // is "47 h" and 172800 s is "2 days".
    if (seconds < 172800)
        return whole(seconds / 3600) + QStringLiteral(" h");
    return whole(seconds / 86400) + QStringLiteral(" days");
}

// holders() asks from the second episode on, so a first one has no form of its own.
QString ordinal(int64_t n)
{
    if (n == 2)
        return QStringLiteral("2nd");
    if (n == 3)
        return QStringLiteral("3rd");
    return QString::number(n) + QStringLiteral("th");
}

QString stopCommand(const Proc& p, const std::optional<ServiceUnit>& unit)
{
    // Stopped any other way, the service manager restarts it or records a failure.
    if (unit)
        return QStringLiteral("Stop it with its own tool (systemctl ") + (unit->user ? QStringLiteral("--user ") : QString())
            + QStringLiteral("stop ") + unit->name + QStringLiteral(") — never force-kill a database");
    // The match includes the option itself, so it can be put straight into the command: "postgres
    // -D /data/pg" leads to "pg_ctl stop -D /data/pg -m fast". Without a data directory in the
    // command the general advice below is given.
    if (p.name == QLatin1String("postgres") || p.name == QLatin1String("postmaster")) {
        static const QRegularExpression dataDir(QStringLiteral("-D \\S+"), QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = dataDir.match(p.command.text());
        if (m.hasMatch())
            return QStringLiteral("Stop it gracefully: pg_ctl stop ") + m.captured(0) + QStringLiteral(" -m fast");
    }
    return QStringLiteral("Stop it with its own tool (systemctl stop or systemctl --user stop, or the command that started "
                          "it) — never force-kill a database");
}

QString script(const Proc& p)
{
    // Takes the first file name ending in .js, .cjs or .mjs, without its folders: "node
    // /opt/x/tsserver.js --stdio" gives "tsserver.js". The word boundary keeps "package.json" from
    // matching. With no such file the process name is used.
    static const QRegularExpression js(QStringLiteral("[^/ ]+\\.[cm]?js\\b"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = js.match(p.command.text());
    return m.hasMatch() ? m.captured(0) : p.name;
}

} // namespace Diagnoser
