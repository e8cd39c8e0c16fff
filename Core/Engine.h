/*
 * Describes a decision as a plain value that can be copied and compared: an action, the target and
 * process ids it concerns, a gain in bytes and a reason.
 */
#pragma once

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// One autopilot decision.
struct Decision {
    enum class Action { demote, pause, end, restart };

    Action action = Action::demote;
    QString target;          // an app group name, or "agent leftovers"
    QList<int32_t> pids;
    uint64_t gainBytes = 0;
    QString reason;

    bool operator==(const Decision&) const = default;

    // actionFromRaw() searches this list, so an action missing here could be written but not read
    // back.
    static constexpr std::array<Action, 4> allActions{Action::demote, Action::pause, Action::end, Action::restart};
    static QString rawValue(Action action);
    static std::optional<Action> actionFromRaw(const QString& raw);
};
