// The monitor's notifications: when a sample alerts, what the notification says and offers, and its answers.
#pragma once

#include "Core/Diagnosis/AlertPolicy.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

class Notifications;
struct NotificationRequest;

// Posts a notification when a sample's causes are due and none was posted in the last 600 s,
// remembers the finding whose remedy it offered, and turns the user's answers into signals.
// Lives on the monitor's thread.
class MonitorAlerts : public QObject {
    Q_OBJECT
public:
    // The least time between two notifications.
    static constexpr double gapSeconds = 600;

    // notifications is not owned; none: nothing is posted and the permission stays unknown.
    MonitorAlerts(QPointer<Notifications> notifications, Log::Sink log, QObject* parent = nullptr);

    // The title of a notification's remedy button for this finding; none when it gets no button.
    static std::optional<QString> action(const Finding& f);
    // The notification about a sample whose causes `due` alert (critical finding ids, "breach"):
    // it names the first finding among them, or the breaches when only they are due. Its amount and
    // its Free button are its own causes': offered only when Free ends one of them or one is about
    // memory (a holder, a virtual machine, swapping, a memory breach), and then what Free would
    // end; a notification about the disk or the processors speaks of that alone. Texts, actions,
    // and what its answers concern.
    static NotificationRequest notification(const Snapshot& s, const QSet<QString>& due);
    // Whether a cause of a notification (a finding of the snapshot, or "breach") is one that Free
    // answers.
    static bool freeAnswers(const QString& cause, const Snapshot& s);

    // Posts about snap when its causes are due at now, and logs "notify". First withdraws every
    // notification shown whose causes are all gone from snap.
    void consider(const Snapshot& snap, const QDateTime& now);
    // Whether the causes a notification was posted for are all gone from snap: none of its findings
    // is listed, and a breach it named has ended.
    static bool gone(const QSet<QString>& causes, const Snapshot& snap);
    // Reads the permission; returns at once, denied() follows.
    void checkPermission();

    const std::optional<bool>& denied() const { return denied_; }
    // The finding whose remedy the last notification offered.
    const std::optional<Finding>& alerted() const { return alerted_; }

signals:
    // As Monitor::notificationAction.
    void answered(const QString& action, const std::optional<Finding>& finding);
    void deniedChanged();

private:
    struct Context;
    // The first of the snapshot's findings among the due causes.
    static const Finding* cause(const Snapshot& s, const QSet<QString>& due);
    void post(const Snapshot& snap, const QSet<QString>& due);
    void answer(const QString& action, const QVariant& context);
    void permissionRead(bool denied);

    QPointer<Notifications> notifications_;
    Log::Sink log_;
    AlertPolicy policy_;
    std::optional<QDateTime> lastNotified_;   // none: never
    // Each notification while it may still be on the desktop, oldest first, and the causes it was
    // posted for; as many as the server's numbers are remembered.
    QList<std::pair<quint64, QSet<QString>>> shown_;
    std::optional<Finding> alerted_;
    std::optional<bool> denied_;
};
