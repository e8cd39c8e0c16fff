// Which causes may alert now: settle times, cooldowns and urgent memory holders.
#pragma once

#include "Core/Diagnosis/Diagnoser.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// Which causes may alert: a critical finding's id or "breach". A cause must have lasted unbroken
// for a while and is then held back for a cooldown; a critical memory holder is urgent.
struct AlertPolicy {
    struct Causes {
        QSet<QString> critical;
        QSet<QString> urgent;   // a subset of critical
        bool operator==(const Causes&) const = default;
    };

    double settle = 600;
    double urgentSettle = 60;
    double urgentCooldown = 1800;
    double cooldown = 86400;
    QHash<QString, QDateTime> firstSeen;    // causes present now → start of their unbroken presence
    QHash<QString, QDateTime> lastAlerted;  // never shrinks

    // The critical ids and the urgent holders among them; "thrash" drops out while a holder is urgent.
    static Causes causes(const QList<Finding>& findings);
    // The causes that may alert now; updates firstSeen.
    QSet<QString> due(const QSet<QString>& critical, const QSet<QString>& urgent, bool breaching,
                      const QDateTime& now);
    // The causes that took part in a notification posted at now.
    void record(const QSet<QString>& alerted, const QDateTime& now);

    bool operator==(const AlertPolicy&) const = default;
};
