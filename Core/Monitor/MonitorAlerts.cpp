// The monitor's notifications: when a sample alerts, what the notification says and offers, and its answers.
#include "Core/Monitor/MonitorAlerts.h"

#include "Core/Base/Fmt.h"
#include "Core/Gate/Killer.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Platform/Desktop/Notifications.h"

#include <QJsonArray>

#include <algorithm>

// What a posted notification carries back with each answer.
struct MonitorAlerts::Context {
    std::optional<Finding> named;   // the notification's first finding
    bool remedy = false;            // its remedy button offers that finding's remedy
    QList<Proc> roots;              // the remedy's root processes as the sample held them

    bool operator==(const Context&) const = default;
};

MonitorAlerts::MonitorAlerts(QPointer<Notifications> notifications, Log::Sink log, QObject* parent)
    : QObject(parent)
    , notifications_(std::move(notifications))
    , log_(std::move(log))
{
    if (!notifications_)
        return;
    connect(notifications_, &Notifications::actionInvoked, this,
            [this](uint, const QString& action, const QVariant& context) { answer(action, context); });
    connect(notifications_, &Notifications::permissionRead, this,
            [this](Notifications::Permission permission) { permissionRead(permission == Notifications::Permission::denied); });
}

bool MonitorAlerts::gone(const QSet<QString>& causes, const Snapshot& snap)
{
    for (const QString& cause : causes) {
        if (cause == QLatin1String("breach") ? !snap.breaches.isEmpty()
                                             : std::any_of(snap.findings.cbegin(), snap.findings.cend(),
                                                           [&](const Finding& f) { return f.id == cause; }))
            return false;
    }
    return true;
}

void MonitorAlerts::consider(const Snapshot& snap, const QDateTime& at)
{
    // A notification that speaks of what has ended (Free ended the holder, the disk was cleared) and
    // offers to fix it is taken back, the older ones as well as the last.
    if (snap.sampled)
        shown_.removeIf([&](const std::pair<quint64, QSet<QString>>& shown) {
            if (!gone(shown.second, snap))
                return false;
            if (notifications_)
                notifications_->withdraw(shown.first);
            return true;
        });
    const AlertPolicy::Causes causes = AlertPolicy::causes(snap.findings);
    const QSet<QString> due = policy_.due(causes.critical, causes.urgent, !snap.breaches.isEmpty(), at);
    if (due.isEmpty())
        return;
    if (lastNotified_ && double(lastNotified_->msecsTo(at)) <= gapSeconds * 1000)
        return;
    lastNotified_ = at;
    policy_.record(due, at);
    const Finding* named = cause(snap, due);
    post(snap, due);
    Log::to(log_, QStringLiteral("notify"), {
        {QStringLiteral("breaches"), QJsonArray::fromStringList(snap.breaches)},
        {QStringLiteral("causes"), QJsonArray::fromStringList(due.values())},
        {QStringLiteral("title"), named ? named->title : QString()},
    });
}

std::optional<QString> MonitorAlerts::action(const Finding& f)
{
    if (f.restartsExtensions())
        return QStringLiteral("Restart ") + f.id.mid(7) + QStringLiteral("'s extensions");
    if (f.remedy.kind == Remedy::Kind::quitApp)
        return QStringLiteral("Quit ") + f.remedy.text;
    return std::nullopt;
}

NotificationRequest MonitorAlerts::notification(const Snapshot& s, const QSet<QString>& due)
{
    // The notification is about what made it due: a finding that is only listed beside a breach
    // (or beside another cause) is not its title.
    const Finding* first = cause(s, due);
    const QString breaches = s.breaches.join(QStringLiteral(", "));

    NotificationRequest request;
    request.title = first ? first->title : QStringLiteral("Mirev: ") + breaches;

    // The amount is what the Free button would end, not what quitting apps might add to it, and
    // only where Free answers the notification's causes: the body where it answers the one named.
    const bool answered = std::any_of(due.cbegin(), due.cend(), [&](const QString& c) { return freeAnswers(c, s); });
    const uint64_t freeable = answered ? s.freeableBytes() : 0;
    const bool namedAnswered = first ? freeAnswers(first->id, s) : answered;
    if (first && first->remedy.kind == Remedy::Kind::quitApp)
        request.body = QStringLiteral("Quitting ") + first->remedy.text + QStringLiteral(" gives back about ")
            + Fmt::gb(first->gainBytes) + QStringLiteral(" GB. Save your work first.");
    else if (s.sampled && Snapshot::worthFreeing(freeable) && namedAnswered) {
        const auto [number, unit] = Fmt::amount(freeable);
        request.body = number + QLatin1Char(' ') + unit + QStringLiteral(" reclaimable");
    } else if (first && !first->evidence.isEmpty())
        // The body speaks of the title's cause, not of a breach that may be another one.
        request.body = first->evidence;
    else
        request.body = breaches;

    Context context;
    if (first) {
        context.named = *first;
        if (const auto title = action(*first)) {
            context.remedy = true;
            for (int32_t pid : first->remedy.pids)
                if (const Proc* p = ProcessTree::find(s.processes, pid))
                    context.roots.append(*p);
            request.actions.append({QStringLiteral("remedy"), *title});
            if (first->restartsExtensions())
                request.body.prepend(QStringLiteral("Restarting its extensions gives back ") + Fmt::gb(first->gainBytes)
                                     + QStringLiteral(" GB; your windows stay. "));
        }
    }
    if (Snapshot::worthFreeing(freeable))
        request.actions.append({QStringLiteral("free"), QStringLiteral("Free ") + Fmt::mb(freeable) + QChar(0x2026)});
    request.actions.append({QStringLiteral("show"), QStringLiteral("Show")});
    request.context = QVariant::fromValue(context);
    // Names as they are on the desktop: nothing in them reorders or hides the words (the log keeps
    // the bytes).
    request.title = Fmt::visible(request.title);
    request.body = Fmt::visible(request.body);
    for (NotificationAction& a : request.actions)
        a.title = Fmt::visible(a.title);
    return request;
}

bool MonitorAlerts::freeAnswers(const QString& cause, const Snapshot& s)
{
    if (cause == QLatin1String("breach"))
        return std::any_of(s.breaches.cbegin(), s.breaches.cend(), &Classifier::isMemoryBreach);
    if (cause == QLatin1String("thrash") || cause.startsWith(QLatin1String("holder:")) || cause.startsWith(QLatin1String("vm:")))
        return true;
    const QList<Finding> freeable = s.freeable();
    return std::any_of(freeable.cbegin(), freeable.cend(), [&](const Finding& f) { return f.id == cause; });
}

const Finding* MonitorAlerts::cause(const Snapshot& s, const QSet<QString>& due)
{
    for (const Finding& f : s.findings)
        if (due.contains(f.id))
            return &f;
    return nullptr;
}

void MonitorAlerts::post(const Snapshot& snap, const QSet<QString>& due)
{
    const NotificationRequest request = notification(snap, due);
    const auto context = request.context.value<Context>();
    alerted_ = context.remedy ? context.named : std::nullopt;
    // The outcome is not awaited: a notification the desktop refuses is simply not shown.
    if (!notifications_)
        return;
    shown_.append({notifications_->post(request), due});
    // A server remembers no more of them than that; the oldest were closed long ago.
    if (shown_.size() > Notifications::kRemembered)
        shown_.removeFirst();
}

void MonitorAlerts::answer(const QString& action, const QVariant& context)
{
    const auto posted = context.value<Context>();
    if (action != QLatin1String("remedy")) {
        emit answered(action, posted.named);
        return;
    }
    // A remedy answered long after it was offered: a root that has gone, or whose pid now names
    // another process, makes it concern nothing, so the new process is never ended in its place.
    const bool current = std::all_of(posted.roots.cbegin(), posted.roots.cend(), &Killer::isSame);
    emit answered(action, posted.remedy && current ? posted.named : std::nullopt);
}

void MonitorAlerts::checkPermission()
{
    if (notifications_)
        notifications_->readPermission();
}

void MonitorAlerts::permissionRead(bool denied)
{
    if (denied_ == denied)
        return;
    denied_ = denied;
    emit deniedChanged();
    Log::to(log_, QStringLiteral("notifications"), {{QStringLiteral("denied"), denied}});
}
