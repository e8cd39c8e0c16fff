/*
 * Turns a sample into a desktop notification and the user's answer to it into a signal. notify()
 * posts what alertNotification() builds, with a context that travels along and comes back to
 * answer(), which therefore works from what was offered and not from a later sample. Permission
 * takes its own path: checkNotifications() asks and permissionRead() stores the reply.
 * setUpAlerts() must run first, because the other members use alerting_ without checking it.
 */
#include "Core/Monitor.h"

#include "Core/Fmt.h"
#include "Core/Killer.h"
#include "Platform/Notifications.h"

#include <QPointer>

#include <algorithm>

namespace MonitorAlerts {

// What a posted notification carries back with each answer.
struct Context {
    // Empty when the sample had breaches but no findings.
    std::optional<Finding> named;   // the notification's first finding
    bool remedy = false;            // its remedy button offers that finding's remedy
    // Whole records and not bare pids, so that answer() can tell a sampled process from a newer
    // one with the same pid.
    QList<Proc> roots;              // the remedy's root processes as the sample held them

    bool operator==(const Context&) const = default;
};

} // namespace MonitorAlerts

struct Monitor::Alerting {
    // Not owned; it turns null when the object is destroyed, so each use tests it.
    QPointer<Notifications> notifications;
    std::optional<Finding> alerted;
    // Empty until the first reading, which is different from false.
    std::optional<bool> notificationsDenied;
};

// Defined here, where Alerting is a complete type, as delete needs.
void Monitor::AlertingDeleter::operator()(Alerting* alerting) const
{
    delete alerting;
}

void Monitor::setUpAlerts(const QPointer<Notifications>& notifications)
{
    // The state is made even without notifications, since the accessors dereference it.
    alerting_.reset(new Alerting{notifications, std::nullopt, std::nullopt});
    if (!notifications)
        return;
    connect(notifications, &Notifications::actionInvoked, this,
            [this](uint, const QString& action, const QVariant& context) { answer(action, context); });
    connect(notifications, &Notifications::permissionRead, this,
            [this](Notifications::Permission permission) { permissionRead(permission == Notifications::Permission::denied); });
}

std::optional<QString> Monitor::alertAction(const Finding& f)
{
    // Asked before the quit remedy, so a finding that fits both offers the restart. mid(7) drops a
    // prefix as long as "holder:", so "holder:Foo" gives "Foo".
    if (f.restartsExtensions())
        return QStringLiteral("Restart ") + f.id.mid(7) + QStringLiteral("'s extensions");
    if (f.remedy.kind == Remedy::Kind::quitApp)
        return QStringLiteral("Quit ") + f.remedy.text;
    return std::nullopt;
}

NotificationRequest Monitor::alertNotification(const Snapshot& s)
{
    const Finding* first = s.findings.isEmpty() ? nullptr : &s.findings.first();
    const QString breaches = s.breaches.join(QStringLiteral(", "));

    NotificationRequest request;
    request.title = first ? first->title : QStringLiteral("Mirev: ") + breaches;

    // The body takes the first that applies: the cost of quitting the app, the reclaimable total,
    // or the breaches.
    if (first && first->remedy.kind == Remedy::Kind::quitApp)
        request.body = QStringLiteral("Quitting ") + first->remedy.text + QStringLiteral(" gives back about ")
            + Fmt::gb(first->gainBytes) + QStringLiteral(" GB. Save your work first.");
    else if (const auto readout = s.readout())
        request.body = *readout + QStringLiteral(" reclaimable");
    else
        request.body = breaches;

    MonitorAlerts::Context context;
    if (first) {
        context.named = *first;
        if (const auto title = alertAction(*first)) {
            context.remedy = true;
            // Keeps the order of the remedy's pids; a pid that is not among the sampled processes
            // adds no root.
            for (int32_t pid : first->remedy.pids)
                for (const Proc& p : s.processes)
                    if (p.id == pid)
                        context.roots.append(p);
            request.actions.append({QStringLiteral("remedy"), *title});
            // Goes before the text chosen above, so the reclaimable total can still follow it.
            if (first->restartsExtensions())
                request.body.prepend(QStringLiteral("Restarting its extensions gives back ") + Fmt::gb(first->gainBytes)
                                     + QStringLiteral(" GB; your windows stay. "));
        }
    }
    if (const uint64_t freeable = s.freeableBytes(); freeable > 0)
        request.actions.append({QStringLiteral("free"), QStringLiteral("Free ") + Fmt::mb(freeable) + QChar(0x2026)});
    request.actions.append({QStringLiteral("show"), QStringLiteral("Show")});
    request.context = QVariant::fromValue(context);
    return request;
}

void Monitor::notify(const Snapshot& snap)
{
    const NotificationRequest request = alertNotification(snap);
    const auto context = request.context.value<MonitorAlerts::Context>();
    // Set only when the remedy button was offered, and even if nothing can be posted.
    alerting_->alerted = context.remedy ? context.named : std::nullopt;
    // The outcome is not awaited: a notification the desktop refuses is simply not shown.
    if (alerting_->notifications)
        alerting_->notifications->post(request);
}

void Monitor::answer(const QString& action, const QVariant& context)
{
    const auto posted = context.value<MonitorAlerts::Context>();
    // Other actions end no process by this remedy, so they pass on the finding without checking
    // its roots.
    if (action != QLatin1String("remedy")) {
        emit notificationAction(action, posted.named);
        return;
    }
    // A remedy answered long after it was offered: a root that has gone, or whose pid now names
    // another process, makes it concern nothing, so the new process is never ended in its place.
    const bool current = std::all_of(posted.roots.cbegin(), posted.roots.cend(), &Killer::isSame);
    // The signal goes out even when the remedy is outdated, then with no finding. One changed root
    // is enough for that.
    emit notificationAction(action, posted.remedy && current ? posted.named : std::nullopt);
}

void Monitor::checkNotifications()
{
    if (alerting_->notifications)
        alerting_->notifications->readPermission();
}

void Monitor::permissionRead(bool denied)
{
    // An empty optional equals neither true nor false, so the first reading always passes, and
    // later ones only on a change.
    if (alerting_->notificationsDenied == denied)
        return;
    // Stored before the signal, so a slot that calls notificationsDenied() reads the new value.
    alerting_->notificationsDenied = denied;
    emit notificationsDeniedChanged();
    log(QStringLiteral("notifications"), {{QStringLiteral("denied"), denied}});
}

const std::optional<bool>& Monitor::notificationsDenied() const
{
    return alerting_->notificationsDenied;
}

const std::optional<Finding>& Monitor::alerted() const
{
    return alerting_->alerted;
}
