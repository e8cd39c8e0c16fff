// Each autopilot rule's record, rebuilt from the event log: decisions, outcomes and the user's answers.
#pragma once

#include "Core/Autopilot/Engine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

// What the event log says about each autopilot rule: its shadow decisions, how they were scored
// and what the user did with the suggestions. Rebuilt from the log each time, never stored.
struct ShadowRecord {
    struct Rule {
        Decision::Action action = Decision::Action::demote;
        int decided = 0;
        int resolved = 0;  // outcomes counted, at most one per key in any hour
        int regrets = 0;
        int accepted = 0;
        int dismissed = 0;

        QString id() const { return Decision::rawValue(action); }
        std::optional<double> regretPercent() const;
        bool operator==(const Rule&) const = default;
    };

    // One "shadowDecision" line and the outcome that closed it, if any.
    struct Entry {
        int id = 0;  // the line's position in the lines given to build()
        QDateTime at;
        Decision::Action action = Decision::Action::demote;
        QString target;
        QString reason;
        int64_t gainMB = 0;
        std::optional<QString> outcome;
        std::optional<int64_t> afterMin;

        bool operator==(const Entry&) const = default;
    };

    struct TargetCount {
        QString target;
        int count = 0;
        bool operator==(const TargetCount&) const = default;
    };

    struct TooOftenWrong {
        double regretPercent = 0;
        bool operator==(const TooOftenWrong&) const = default;
    };
    struct NeedsData {
        int resolved = 0;
        bool operator==(const NeedsData&) const = default;
    };
    struct ReadyIn {
        int days = 0;
        bool operator==(const ReadyIn&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    using Standing = std::variant<TooOftenWrong, NeedsData, ReadyIn, Ready>;

    QList<Rule> rules;  // demote, pause, end, restart
    QList<Entry> entries;
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    QList<TargetCount> mostRegretted;  // at most five, most regretted first

    // Four empty rules, nothing else.
    ShadowRecord();

    int decisions() const;
    int resolved() const;
    // The span from since to until in days; 0 without one.
    double days() const;

    // A rule's standing against the 30 outcomes, 5 % regret and 7 days the autopilot needs.
    Standing standing(const Rule& rule) const;

    // Folds parsed log lines, in log order, into a record.
    static ShadowRecord build(const QList<QJsonObject>& lines);
    // The record of every day file in the log folder.
    static ShadowRecord load(const QString& logDir);

    // The key shared by a decision, its outcome and the shadow scorer.
    static QString key(Decision::Action action, const QString& target);

    bool operator==(const ShadowRecord&) const = default;
};
