#include "Core/LiveAutopilot.h"

#include "Core/Killer.h"
#include "Platform/Signals.h"
#include "Platform/UserDefaults.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace Lever {
namespace {

const Proc* sampled(int32_t pid, const QList<Proc>& procs)
{
    for (const Proc& p : procs)
        if (p.id == pid)
            return p.started.isValid() ? &p : nullptr;
    return nullptr;
}

// act(pid, start second) for each pid of the sample, in order; those it touched.
template <typename Act>
QList<Touched> eachSampled(const QList<int32_t>& pids, const QList<Proc>& procs, Act act)
{
    QList<Touched> touched;
    for (int32_t pid : pids) {
        if (const Proc* p = sampled(pid, procs))
            if (auto t = act(pid, p->started.toSecsSinceEpoch()))
                touched.append(*t);
    }
    return touched;
}

} // namespace

QList<Touched> pause(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return eachSampled(pids, procs, [](int32_t pid, int64_t start) -> std::optional<Touched> {
        if (!Signals::send(pid, start, SIGSTOP, Killer::liveTable()))
            return std::nullopt;
        return Touched{pid, start, {}};
    });
}

QList<Touched> demote(const QList<int32_t>& pids, const QList<Proc>& procs)
{
    return eachSampled(pids, procs, [](int32_t pid, int64_t start) -> std::optional<Touched> {
        const auto demotion = Priority::demote(pid, start, Killer::liveTable());
        if (!demotion)
            return std::nullopt;
        return Touched{pid, start, demotion->threads};
    });
}

void resume(const QList<Touched>& touched)
{
    for (const Touched& t : touched)
        Signals::send(t.pid, t.startSeconds, SIGCONT, Killer::liveTable());
}

void restore(const QList<Touched>& touched)
{
    for (const Touched& t : touched)
        Priority::restore(Priority::Demotion{t.pid, t.startSeconds, t.changes}, Killer::liveTable());
}

} // namespace Lever

QString LiveAction::verb() const
{
    return decision.action == Decision::Action::pause ? QStringLiteral("Paused") : QStringLiteral("Demoted");
}

std::optional<LiveAction> LiveLedger::apply(const Decision& decision, const QList<Proc>& procs, const QDateTime& now)
{
    if (decision.action != Decision::Action::pause && decision.action != Decision::Action::demote)
        return std::nullopt;
    if (isOpen(decision.target))
        return std::nullopt;
    const QList<Lever::Touched> touched = decision.action == Decision::Action::pause
                                              ? levers.pause(decision.pids, procs)
                                              : levers.demote(decision.pids, procs);
    if (touched.isEmpty())
        return std::nullopt;
    LiveAction action;
    action.id = QUuid::createUuid();
    action.decision = decision;
    for (const Lever::Touched& t : touched)
        action.pids.append(t.pid);
    action.at = now;
    action.touched = touched;
    actions.append(action);
    return action;
}

std::optional<LiveAction> LiveLedger::undo(const QUuid& id, const QDateTime& now)
{
    const auto it = std::find_if(actions.begin(), actions.end(), [&](const LiveAction& a) { return a.id == id; });
    if (it == actions.end() || !it->isOpen())
        return std::nullopt;
    if (it->decision.action == Decision::Action::pause)
        levers.resume(it->touched);
    else
        levers.restore(it->touched);
    it->undoneAt = now;
    return *it;
}

QList<LiveAction> LiveLedger::undoAll(const QDateTime& now)
{
    QList<LiveAction> undone;
    for (const LiveAction& a : open())
        if (auto u = undo(a.id, now))
            undone.append(*u);
    return undone;
}

QList<LiveAction> LiveLedger::open() const
{
    QList<LiveAction> list;
    for (const LiveAction& a : actions)
        if (a.isOpen())
            list.append(a);
    return list;
}

bool LiveLedger::isOpen(const QString& target) const
{
    return std::any_of(actions.begin(), actions.end(),
                       [&](const LiveAction& a) { return a.isOpen() && a.decision.target == target; });
}

QList<LiveAction> LiveLedger::undoable(const QDateTime& now) const
{
    QList<LiveAction> list;
    for (const LiveAction& a : actions)
        if (a.isOpen() && double(a.at.msecsTo(now)) / 1000.0 < LiveAction::undoableSeconds)
            list.append(a);
    return list;
}

void LiveLedger::prune(const QDateTime& now)
{
    actions.removeIf([&](const LiveAction& a) {
        return a.undoneAt && double(a.undoneAt->msecsTo(now)) / 1000.0 > LiveAction::undoableSeconds;
    });
}

namespace Approvals {
namespace {
const QString key = QStringLiteral("autopilotApproved");
}

QSet<Decision::Action> actions()
{
    QSet<Decision::Action> set;
    for (const QString& raw : UserDefaults::textList(key).value_or(QStringList()))
        if (const auto action = Decision::actionFromRaw(raw))
            set.insert(*action);
    return set;
}

void setActions(const QSet<Decision::Action>& actions)
{
    QStringList raw;
    for (Decision::Action action : actions)
        raw.append(Decision::rawValue(action));
    std::sort(raw.begin(), raw.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    UserDefaults::setTextList(key, raw);
}

QSet<Decision::Action> acting(const QSet<Decision::Action>& approved, const ShadowRecord& record)
{
    QSet<Decision::Action> set;
    for (const ShadowRecord::Rule& rule : record.rules)
        if (rule.action != Decision::Action::end && approved.contains(rule.action)
            && std::holds_alternative<ShadowRecord::Ready>(record.standing(rule)))
            set.insert(rule.action);
    return set;
}

} // namespace Approvals

namespace Suggestions {
namespace {

const QString key = QStringLiteral("dismissedSuggestions");
// Dates a QDateTime holds with room to spare: about 300,000 years either side of 1970.
constexpr double maxSeconds = 1e13;

} // namespace

QHash<QString, QDateTime> dismissed()
{
    const auto record = UserDefaults::record(key);
    if (!record)
        return {};
    QHash<QString, QDateTime> map;
    for (auto it = record->constBegin(); it != record->constEnd(); ++it) {
        if (!it.value().isDouble())
            return {};
        const double seconds = it.value().toDouble();
        if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds)
            return {};
        map.insert(it.key(), QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC));
    }
    return map;
}

void setDismissed(const QHash<QString, QDateTime>& dismissed)
{
    QJsonObject object;
    for (auto it = dismissed.constBegin(); it != dismissed.constEnd(); ++it)
        object.insert(it.key(), double(it.value().toMSecsSinceEpoch()) / 1000.0);
    UserDefaults::setRecord(key, object);
}

void dismiss(const QString& target, const QDateTime& now)
{
    QHash<QString, QDateTime> map = dismissed();
    map.insert(target, now);
    setDismissed(map);
}

bool isDismissed(const QString& target, const QDateTime& now)
{
    const QHash<QString, QDateTime> map = dismissed();
    const auto it = map.constFind(target);
    return it != map.constEnd() && double(it->msecsTo(now)) / 1000.0 < hiddenSeconds;
}

} // namespace Suggestions
