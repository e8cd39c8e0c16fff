// The user's limits that decide breaches, orphans, hogs and the automatic ending, and their JSON form.
#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The user's limits. Stored as JSON (the monitor keeps them in the settings); every key is required
// when reading.
struct Thresholds {
    double swapGB = 8;
    double swapOutMBps = 5;
    int memoryFreePct = 15;
    double diskFreeGB = 15;
    double loadPerCore = 2;
    double orphanMinHours = 1;
    double hogCPUPercent = 50;
    double hogMinHours = 1;
    bool autoEndLeftovers = false;
    double autoLeftoverMinHours = 1;

    bool operator==(const Thresholds&) const = default;

    QJsonObject toJson() const;
    QByteArray encode() const;
    // Nothing when a key is missing, of the wrong type, or out of range (a non-finite number,
    // hogCPUPercent not above 0, negative hours or GB, memoryFreePct outside 0 to 100).
    static std::optional<Thresholds> fromJson(const QJsonObject& object);
    static std::optional<Thresholds> decode(const QByteArray& json);
};
