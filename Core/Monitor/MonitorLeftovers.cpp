// The monitor's automatic ending of old leftovers of ended agent sessions: only those this run saw
// in a live session's tree.
#include "Core/Monitor/Monitor.h"

#include "Core/Autopilot/Engine.h"
#include "Core/Monitor/MonitorState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace {

QJsonArray pidArray(const QList<int32_t>& pids)
{
    QJsonArray array;
    for (int32_t pid : pids)
        array.append(qint64(pid));
    return array;
}

} // namespace

void Monitor::noteSessionMembers(const Snapshot& snap)
{
    // A process that has gone never comes back: its pid can only name a newer one. The few members
    // are looked up among the sample's processes, not thousands of processes among them.
    if (!d->sessionMembers.isEmpty()) {
        QHash<int32_t, uint64_t> still;
        for (const Proc& p : snap.processes)
            if (const auto it = d->sessionMembers.constFind(p.id); it != d->sessionMembers.constEnd() && *it == p.startTicks)
                still.insert(p.id, p.startTicks);
        d->sessionMembers = std::move(still);
    }
    for (const AgentSession& s : snap.sessions)
        if (s.alive)
            for (const Proc& p : s.members)
                d->sessionMembers.insert(p.id, p.startTicks);
}

void Monitor::autopilot(const Snapshot& snap, const QSet<QString>& keep)
{
    if (!d->thresholds.autoEndLeftovers || d->autoEnding)
        return;
    const auto leftovers = std::find_if(snap.sessions.cbegin(), snap.sessions.cend(),
                                        [](const AgentSession& s) { return !s.alive; });
    if (leftovers == snap.sessions.cend())
        return;
    // Only what this run saw inside a live session before it ended; what the patterns alone name
    // stays a finding for the user to end.
    QSet<int32_t> live;
    for (const AgentSession& s : snap.sessions)
        if (s.alive)
            for (const Proc& p : s.members)
                live.insert(p.id);
    AgentSession owned = *leftovers;
    owned.members.removeIf([&](const Proc& p) {
        const auto seen = d->sessionMembers.constFind(p.id);
        return live.contains(p.id) || seen == d->sessionMembers.constEnd() || *seen != p.startTicks;
    });
    const auto [pids, bytes] = Engine::leftovers(owned, snap.processes, keep,
                                                 d->thresholds.autoLeftoverMinHours * 3600, now());
    if (pids.isEmpty())
        return;
    // Each tree's grace would hold the window: the ending runs beside it, one at a time.
    d->autoEnding = true;
    // Structured bindings are captured by copy through initialisers: clang 14 refuses them plainly.
    d->remedyPool.start([this, pids = pids, bytes = bytes, procs = snap.processes, keep] {
        const EndResult result = end(pids, procs, false, keep);
        // The processes ended, each once, as Free and End count theirs; a root that was gone before
        // its turn was not ended here.
        const int64_t ended = result.processesEnded(pids, procs);
        QMetaObject::invokeMethod(this, [this, ended, bytes, result] {
            d->autoEnding = false;
            if (result.kind != EndResult::Kind::ended)
                return;
            log(QStringLiteral("autopilot"), {
                {QStringLiteral("ended"), qint64(ended)},
                {QStringLiteral("mb"), MonitorShared::mb(bytes)},
                {QStringLiteral("survivors"), pidArray(result.survivors)},
            });
        }, Qt::QueuedConnection);
    });
}
