#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One process as sampled.
struct Proc {
    int32_t id = 0;
    int32_t ppid = 0;        // 1: re-parented to init
    uint32_t uid = 0;        // effective user id
    QString name;
    QString command;         // arguments joined by single blanks; else the executable's path; else name
    QDateTime started;       // whole seconds, UTC
    uint64_t footprintBytes = 0;
    double cpuPercent = 0;   // of one core, since the previous sample

    bool operator==(const Proc& other) const;
    // Seconds from started to now.
    double age() const;
    double age(const QDateTime& now) const;
    bool isMine() const;
};

size_t qHash(const Proc& proc, size_t seed = 0);
