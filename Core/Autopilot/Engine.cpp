// The autopilot's decision maker and the shadow scorer of its decisions.
#include "Core/Autopilot/Engine.h"

#include "Core/Base/Fmt.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/PlatformWords.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

// These texts are stored by Approvals and form the first part of decision keys. Changing one would
// make approvals already saved under the old text unreadable.
QString Decision::rawValue(Action action)
{
    switch (action) {
    case Action::demote: return QStringLiteral("demote");
    case Action::pause: return QStringLiteral("pause");
    case Action::end: return QStringLiteral("end");
    case Action::restart: return QStringLiteral("restart");
    }
    return QString();
}

std::optional<Decision::Action> Decision::actionFromRaw(const QString& raw)
{
    // Compares with rawValue() itself, so the two directions cannot drift apart. An action missing
    // from allActions could be written but not read back. The match is exact and case-sensitive.
    for (Action action : allActions)
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

// Pausing "firefox" gives "pause|firefox". The action is part of the key, so a regret about
// pausing a target leaves demoting it open.
QString Decision::key(Action action, const QString& target)
{
    return rawValue(action) + QLatin1Char('|') + target;
}

size_t qHash(const Decision& d, size_t seed)
{
    // The pids are hashed in list order, so the same pids in another order can give another hash.
    seed = qHashMulti(seed, Decision::rawValue(d.action), d.target, d.pids.size());
    seed = qHashRange(d.pids.begin(), d.pids.end(), seed);
    return qHashMulti(seed, d.gainBytes, d.reason);
}

namespace {

constexpr double cooling = 3600;            // seconds a regret silences its action on its target
// A group must be under this figure to be paused.
constexpr double busyPercent = 1.0;
// Seconds a group must have been out of focus before it may be demoted.
constexpr double notFocusedSeconds = 600;
// One fixed target for the leftovers, whichever processes they are, so an end decision keeps the
// same target from sample to sample.
const QString leftoversTarget = QStringLiteral("agent leftovers");

// Whole seconds from a to b, as a double; a missing date is the distant past.
double secondsSince(const std::optional<QDateTime>& a, const QDateTime& b)
{
    // Infinity passes every "at least this long ago" test, so a group with no focus date counts as
    // long out of focus.
    if (!a || !a->isValid())
        return std::numeric_limits<double>::infinity();
    // Fractions are kept: 1500 ms gives 1.5. The result is negative when a is later than b.
    return double(a->msecsTo(b)) / 1000.0;
}

std::optional<QDateTime> entry(const QHash<QString, QDateTime>& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

// A process whose group is never paused or demoted: what the system runs, an agent's leftover, a
// command on the keep list. The first two are remembered per process.
bool kept(const Proc& p, const QSet<QString>& keep)
{
    return Programs::isSystemCommand(p) || Classifier::isAgentLeftover(p) || Programs::kept(keep, p.command);
}

// Why a group gets no pause or demote decision, less what its processes are (heldBack).
bool skipped(const AppGroup& group, const std::optional<QString>& foreground, const QSet<int32_t>& liveSession)
{
    // prepare() repeats this test and the next one; a change here belongs there too.
    if (group.id.startsWith(QLatin1Char('[')))
        return true;
    if (Engine::isProtected(group.id))
        return true;
    if (foreground && *foreground == group.id)
        return true;
    // One member of a live agent session is enough to leave the whole group alone.
    for (const Proc& p : group.processes)
        if (liveSession.contains(p.id))
            return true;
    return false;
}

// Whether the group's processes keep it from a pause or demote decision.
bool heldBack(const AppGroup& group, const Programs::Sample& sample, const QSet<QString>& keep)
{
    // One such process holds back the whole group, since a decision carries the pids of all its
    // processes.
    for (const Proc& p : group.processes)
        if (kept(p, keep))
            return true;
    // The user's running work, this program and what it started among it: a paused multiplexer
    // server freezes every shell inside it.
    for (const Proc& p : group.processes)
        if (sample.isUserWork(p))
            return true;
    return false;
}

} // namespace

const QSet<QString>& Engine::protectedNames()
{
    // Names match exactly and with case, which is why some stand here in two spellings, such as
    // "Cursor" and "cursor".
    static const QSet<QString> set{
        QStringLiteral("Finder"), QStringLiteral("Dock"), QStringLiteral("SystemUIServer"),
        QStringLiteral("WindowServer"), QStringLiteral("loginwindow"), QStringLiteral("Terminal"),
        QStringLiteral("iTerm"), QStringLiteral("iTerm2"), QStringLiteral("Warp"), QStringLiteral("Ghostty"),
        QStringLiteral("Xcode"), QStringLiteral("Visual Studio Code"), QStringLiteral("Cursor"),
        QStringLiteral("Claude Code"), QStringLiteral("Spotify"), QStringLiteral("Music"), QStringLiteral("zoom.us"),
        QStringLiteral("FaceTime"), QStringLiteral("Microsoft Teams"), QStringLiteral("Webex"),
        QStringLiteral("Discord"), QStringLiteral("Mirev"), QStringLiteral("Activity Monitor"),
        QStringLiteral("1Password"), QStringLiteral("Keychain Access"),
        // The same kinds of app as Linux groups them, under their executables' names: terminals,
        // editors, calls and music, the system monitor, the password store, and Mirev itself.
        QStringLiteral("gnome-terminal-server"), QStringLiteral("konsole"), QStringLiteral("xterm"),
        QStringLiteral("alacritty"), QStringLiteral("kitty"), QStringLiteral("wezterm-gui"), QStringLiteral("foot"),
        QStringLiteral("tilix"), QStringLiteral("terminator"), QStringLiteral("xfce4-terminal"), QStringLiteral("ghostty"),
        QStringLiteral("warp-terminal"), QStringLiteral("code"), QStringLiteral("code-oss"), QStringLiteral("codium"),
        QStringLiteral("cursor"), QStringLiteral("claude"), QStringLiteral("spotify"), QStringLiteral("zoom"),
        QStringLiteral("teams-for-linux"), QStringLiteral("Discord"), QStringLiteral("discord"),
        QStringLiteral("gnome-system-monitor"), QStringLiteral("plasma-systemmonitor"), QStringLiteral("1password"),
        QStringLiteral("keepassxc"), QStringLiteral("seahorse"), QStringLiteral("mirev")};
    return set;
}

bool Engine::isProtected(const QString& group)
{
    return protectedNames().contains(group) || Programs::isSessionName(group);
}

Engine::Leftovers Engine::leftovers(const AgentSession& session, const QList<Proc>& processes,
                                    const QSet<QString>& keep, double minSeconds, const QDateTime& at)
{
    // Bytes and pids grow together, and only for members that pass both tests, so the gain matches
    // the processes listed.
    Leftovers result;
    std::optional<Programs::Sample> sample;
    for (const Proc& member : session.members) {
        // The negated comparison also passes over an age that compares false with everything, such
        // as NaN.
        if (Programs::kept(keep, member.command) || !(member.age(at) >= minSeconds))
            continue;
        // Built for the first member that is old enough and not kept, then shared by the rest; a
        // session without one costs no reading.
        if (!sample)
            sample.emplace(processes, keep);
        // The verdict is on the member's whole tree, but only the member itself is added below. A
        // child is listed only if it is a member that passes on its own.
        if (Safety::check(sample->tree(member.id), *sample).kind != Verdict::Kind::safe)
            continue;
        result.pids.append(member.id);
        result.bytes += member.footprintBytes;
    }
    return result;
}

Engine::Conditions Engine::conditions(const Snapshot& snapshot)
{
    const SystemStats& s = snapshot.stats;
    Conditions c;
    // Either sign is enough: 25 % free with 2 MiB swapped out per second is pressure, and so is 19
    // % free with no swapping.
    c.underPressure = s.memoryFreePercent < 20 || s.swapOutBytesPerSec > 1'048'576.0;
    // Loaded means more than one unit of load per CPU: with 8 CPUs, 8.0 is not loaded and 8.1 is.
    // A count of zero is taken as one.
    c.loaded = s.loadAverage > double(std::max(s.cpuCount, 1));
    return c;
}

bool Engine::touchesKept(const Decision& decision, const QList<Proc>& processes) const
{
    // Nothing can match an empty keep list, so the process trees are not walked.
    if (keep.isEmpty())
        return false;
    QSet<int32_t> pids(decision.pids.cbegin(), decision.pids.cend());
    // A restart names only the roots of the trees it ends, so a kept program further down has to
    // be looked for among their descendants.
    if (decision.action == Decision::Action::restart)
        for (int32_t root : decision.pids)
            for (int32_t pid : ProcessTree::descendants(root, processes))
                pids.insert(pid);
    return std::any_of(processes.cbegin(), processes.cend(),
                       [&](const Proc& p) { return pids.contains(p.id) && Programs::kept(keep, p.command); });
}

Engine::Prepared Engine::prepare(const Snapshot& snapshot) const
{
    // The keep list travels with the answers so that decide() can tell whether they still apply.
    // With neither condition met the answers stay empty, and decide() reads each as unknown.
    Prepared prepared{keep, {}};
    const Conditions c = conditions(snapshot);
    if (!c.underPressure && !c.loaded)
        return prepared;
    // Entries line up with snapshot.groups by index, so decide() must get the same snapshot; it
    // checks only the keep list. An entry left unset means not examined, not free to act on.
    prepared.heldBack.resize(snapshot.groups.size());
    std::optional<Programs::Sample> sample;
    for (qsizetype i = 0; i < snapshot.groups.size(); ++i) {
        const AppGroup& group = snapshot.groups.at(i);
        // What decide() asks before it looks at processes, less what hangs on its history.
        const bool mayPause = c.underPressure && group.footprintBytes >= minPauseBytes && group.cpuPercent < busyPercent;
        // Looser than decide(), which also asks about regrets, idle time and focus. A group may be
        // examined here for nothing, but the figures do not rule out one that decide() could
        // choose.
        const bool mayDemote = c.loaded && group.cpuPercent >= demoteCPU;
        if ((!mayPause && !mayDemote) || group.id.startsWith(QLatin1Char('[')) || isProtected(group.id))
            continue;
        if (!sample)
            sample.emplace(snapshot.processes);
        prepared.heldBack[i] = heldBack(group, *sample, keep);
    }
    return prepared;
}

QList<Decision> Engine::decide(const Snapshot& snapshot, const History& history,
                               const std::optional<QString>& foreground, const QDateTime& now,
                               const Prepared* prepared) const
{
    // Pauses and restarts need pressure and demotions need load, while the end decision for
    // leftovers depends on neither.
    const Conditions c = conditions(snapshot);

    // The reading of the sample is made only when a group or a finding needs it.
    std::optional<Programs::Sample> sample;
    // Returns a reference into the optional above, so the groups that need a reading share one.
    const auto programs = [&]() -> const Programs::Sample& {
        if (!sample)
            sample.emplace(snapshot.processes);
        return *sample;
    };
    // Gathered once for skipped(), which looks up the processes of each candidate group here.
    QSet<int32_t> liveSession;
    for (const AgentSession& session : snapshot.sessions)
        if (session.alive)
            for (const Proc& p : session.members)
                liveSession.insert(p.id);

    auto cool = [&](Decision::Action action, const QString& group) {
        const auto last = entry(history.regretted, Decision::key(action, group));
        // A regret at 10:00 silences the action until 11:00, when exactly 3600 seconds have
        // passed.
        return !last || secondsSince(last, now) >= cooling;
    };

    // What prepare() found holds for this keep list only.
    if (prepared && prepared->keep != keep)
        prepared = nullptr;
    QList<Decision> decisions;
    for (qsizetype i = 0; i < snapshot.groups.size(); ++i) {
        const AppGroup& group = snapshot.groups.at(i);
        // Watching that never began counts as beginning now.
        QDateTime latest = history.observedSince.isValid() ? history.observedSince : now;
        // Idle time runs from the latest of three moments: watching began, last busy, last
        // focused. With watching from 9:00, busy at 9:30 and focused at 9:20, a group has been
        // idle for 30 minutes at 10:00.
        const auto busy = entry(history.lastBusy, group.id);
        const auto focused = entry(history.lastFocused, group.id);
        for (const auto& date : {busy, focused})
            if (date && date->isValid() && *date > latest)
                latest = *date;
        const double idleSeconds = secondsSince(latest, now);
        // Unlike idle time, this ignores when watching began: a group with no focus entry gives
        // infinity and passes the focus test at once.
        const double sinceFocus = secondsSince(focused, now);

        // Pause is tried first and rules out demote, so a group gets at most one of the two.
        const bool pause = c.underPressure && cool(Decision::Action::pause, group.id) && group.footprintBytes >= minPauseBytes
            && idleSeconds / 60.0 >= idleMinutes && group.cpuPercent < busyPercent;
        // Recent CPU use does not count against a demotion, as it does for a pause: a busy group
        // out of focus for ten minutes is the very case meant.
        const bool demote = !pause && c.loaded && cool(Decision::Action::demote, group.id) && sinceFocus >= notFocusedSeconds
            && group.cpuPercent >= demoteCPU;
        // What its processes are is asked only of a group the figures call for: most are not.
        if ((!pause && !demote) || skipped(group, foreground, liveSession))
            continue;
        // Without usable prepared answers, or where an entry is unset, the next line works the
        // answer out from the processes.
        const std::optional<bool> known = prepared ? prepared->heldBack.value(i) : std::nullopt;
        if (known ? *known : heldBack(group, programs(), keep))
            continue;

        QList<int32_t> pids;
        for (const Proc& p : group.processes)
            pids.append(p.id);

        if (pause) {
            // The gain is the group's whole footprint. Minutes are cut, not rounded: 29.9 reads as
            // 29.
            decisions.append(Decision{Decision::Action::pause, group.id, pids, group.footprintBytes,
                                      QStringLiteral("idle ") + QString::number(int64_t(std::trunc(idleSeconds / 60.0)))
                                          + QStringLiteral(" min, not focused, memory under pressure")});
        } else {
            // Demoting frees no memory, so the gain is 0 and the decision sorts after those with a
            // gain.
            decisions.append(Decision{Decision::Action::demote, group.id, pids, 0,
                                      QString::number(int64_t(std::trunc(group.cpuPercent)))
                                          + QStringLiteral("% CPU in the background while your ")
                                          + PlatformWords::computer() + QStringLiteral(" is busy")});
        }
    }

    if (c.underPressure) {
        // Only critical findings about extensions whose remedy kills process trees become
        // restarts; their pids are the roots that touchesKept() expands.
        for (const Finding& f : snapshot.findings) {
            if (!f.restartsExtensions() || f.severity != Finding::Severity::critical
                || f.remedy.kind != Remedy::Kind::killTrees)
                continue;
            // The target is the finding's id without its first seven characters; an id no longer
            // than that leaves the target empty.
            const Decision restart{Decision::Action::restart, f.id.mid(7), f.remedy.pids, f.gainBytes, f.title};
            // A kept program is never restarted.
            if (!touchesKept(restart, snapshot.processes))
                decisions.append(restart);
        }
    }

    for (const AgentSession& session : snapshot.sessions) {
        if (session.alive)
            continue;
        // Unlike a pause, which needs its whole group free of kept processes, ending picks single
        // processes, so a kept one drops out and the others remain.
        const auto [pids, gain] = leftovers(session, snapshot.processes, keep, leftoverHours * 3600.0, now);
        if (!pids.isEmpty())
            decisions.append(Decision{Decision::Action::end, leftoversTarget, pids, gain,
                                      Fmt::plural(pids.size(), QStringLiteral("process")) + QStringLiteral(" from ended sessions, older than ")
                                          + QString::number(int64_t(std::trunc(leftoverHours))) + QStringLiteral(" h")});
        // Only the first session that is not alive is asked, so at most one end decision is made.
        break;
    }

    // Targets compare by code point: their UTF-8 bytes, made once per decision.
    QList<std::pair<QByteArray, qsizetype>> order;
    // Sorts pairs of bytes and index, so the decisions stay in place until they are copied out in
    // order.
    for (qsizetype i = 0; i < decisions.size(); ++i)
        order.append({decisions[i].target.toUtf8(), i});
    // Largest gain first, then targets in descending order: of two demotions with gain 0,
    // "firefox" comes before "chrome". Full ties keep the order in which they were made.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const uint64_t gainA = decisions[a.second].gainBytes;
        const uint64_t gainB = decisions[b.second].gainBytes;
        if (gainA != gainB)
            return gainA > gainB;
        return a.first > b.first;
    });
    QList<Decision> sorted;
    sorted.reserve(decisions.size());
    for (const auto& [target, i] : order)
        sorted.append(decisions[i]);
    return sorted;
}

// Follows each decision from the step that first brings it until it is regretted or its window
// ends. Opening comes first, so a new decision is also scored in the same step and can be
// regretted at once.
ShadowScorer::Step ShadowScorer::step(const QList<Decision>& decisions, const Snapshot& snapshot,
                                      const std::optional<QString>& foreground, const QDateTime& now)
{
    Step result;
    for (const Decision& d : decisions) {
        // Restarts are not scored and so do not show up as opened or resolved.
        if (d.action == Decision::Action::restart)
            continue;
        const QString k = d.key();
        // The same decision usually returns with the next sample. Keeping the first entry leaves
        // its clock running; replacing it would put off the end of the window each time.
        if (open.contains(k))
            continue;
        open.insert(k, Open{d, now});
        result.opened.append(d);
    }

    QHash<QString, double> cpu;
    // Added up, so groups that share an id count as one target.
    for (const AppGroup& group : snapshot.groups)
        cpu[group.id] += group.cpuPercent;

    for (auto it = open.begin(); it != open.end();) {
        const Decision& d = it->d;
        const double elapsed = double(it->at.msecsTo(now)) / 1000.0;
        const bool lever = d.action == Decision::Action::demote || d.action == Decision::Action::pause;
        QString outcome;
        // The order matters: a regret seen in the step where the window ends still counts as a
        // regret, not as held. An end decision has no regret test and can only be held.
        if (lever && foreground && *foreground == d.target)
            outcome = QStringLiteral("regret:focused");
        else if (d.action == Decision::Action::pause && cpu.contains(d.target) && cpu.value(d.target) > 5.0)
            outcome = QStringLiteral("regret:woke");
        else if (elapsed >= window)
            outcome = QStringLiteral("held");
        // An empty outcome means undecided, so the entry stays open. A paused target at 3 % CPU is
        // such a case until its window ends, as waking takes more than 5 %. A target gone from the
        // snapshot has not woken either.
        if (outcome.isEmpty()) {
            ++it;
            continue;
        }
        // d refers into the open entry, so it must be copied before the erase below destroys it.
        // Once erased, the same decision can open again in a later step.
        result.resolved.append(Resolved{d, outcome, elapsed});
        it = open.erase(it);
    }
    return result;
}
