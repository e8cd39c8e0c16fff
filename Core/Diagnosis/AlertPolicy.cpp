// Which causes may alert now: settle times, cooldowns and urgent memory holders.
#include "Core/Diagnosis/AlertPolicy.h"

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    // Keeps the milliseconds as a fraction, and is negative when the clock has gone back.
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

AlertPolicy::Causes AlertPolicy::causes(const QList<Finding>& findings)
{
    Causes c;
    for (const Finding& f : findings) {
        if (f.severity != Finding::Severity::critical)
            continue;
        c.critical.insert(f.id);
        if (f.id.startsWith(QLatin1String("holder:")))
            c.urgent.insert(f.id);
    }
    // A runaway holder is the cause of the thrash: alert on the holder alone.
    if (!c.urgent.isEmpty())
        c.critical.remove(QStringLiteral("thrash"));
    return c;
}

QSet<QString> AlertPolicy::due(const QSet<QString>& critical, const QSet<QString>& urgent, bool breaching,
                               const QDateTime& now)
{
    QSet<QString> present = critical;
    if (breaching)
        present.insert(QStringLiteral("breach"));

    // Absent causes are dropped before new ones are added, so a cause missing from one call loses
    // its start and must settle again when it returns.
    for (auto it = firstSeen.begin(); it != firstSeen.end();)
        it = present.contains(it.key()) ? std::next(it) : firstSeen.erase(it);
    for (const QString& cause : std::as_const(present))
        if (!firstSeen.contains(cause))
            firstSeen.insert(cause, now);

    QSet<QString> result;
    for (const QString& cause : std::as_const(present)) {
        const bool isUrgent = urgent.contains(cause);
        // Exactly reaching the limit is enough: with settle at 600, a cause first seen at 0 s is
        // held at 599 s and passes at 600 s.
        if (secondsBetween(firstSeen.value(cause), now) < (isUrgent ? urgentSettle : settle))
            continue;
        // Nothing is written to lastAlerted here. Until record() is called, a due cause is
        // returned again on the next call, so an alert that was not posted starts no cooldown.
        const auto alerted = lastAlerted.constFind(cause);
        if (alerted != lastAlerted.constEnd() && secondsBetween(*alerted, now) < (isUrgent ? urgentCooldown : cooldown))
            continue;
        result.insert(cause);
    }
    return result;
}

void AlertPolicy::record(const QSet<QString>& alerted, const QDateTime& now)
{
    for (const QString& cause : alerted)
        lastAlerted.insert(cause, now);
}
