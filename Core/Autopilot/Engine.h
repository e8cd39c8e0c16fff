// The autopilot's decision maker and the shadow scorer of its decisions.
#pragma once

#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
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

    static constexpr std::array<Action, 4> allActions{Action::demote, Action::pause, Action::end, Action::restart};
    static QString rawValue(Action action);
    static std::optional<Action> actionFromRaw(const QString& raw);

    // The action's raw text, "|" and the target: the one key of the shadow scorer, the regret
    // memory and the shadow record.
    static QString key(Action action, const QString& target);
    QString key() const { return key(action, target); }
};

inline size_t qHash(Decision::Action action, size_t seed = 0)
{
    return qHash(int(action), seed);
}

// The action's raw text, the target, the pid count and each pid, the gain and the reason.
size_t qHash(const Decision& decision, size_t seed = 0);

// The autopilot's decision maker: proposes, from one sample, what it would pause, demote, restart
// or end. Acts on nothing.
struct Engine {
    // What the engine remembers between samples, in memory only.
    struct History {
        QHash<QString, QDateTime> lastBusy;     // group → last sample above 1.0 % CPU
        QHash<QString, QDateTime> lastFocused;  // group → last sample in front
        QHash<QString, QDateTime> regretted;    // decision key → last regret
        QDateTime observedSince;                // when watching began; none: at the sample's time

        bool operator==(const History&) const = default;
    };

    struct Conditions {
        bool underPressure = false;  // free memory below 20 % or swapping out above 1 MiB/s
        bool loaded = false;         // load above the processor count (at least 1)

        bool operator==(const Conditions&) const = default;
    };

    double idleMinutes = 30;
    uint64_t minPauseBytes = 209'715'200;  // 200 MiB
    double demoteCPU = 25;
    double leftoverHours = 24;
    // Full command lines on the keep list: a group with a kept process is never paused or demoted,
    // a tree holding one never restarted or ended.
    QSet<QString> keep;

    // The group names never paused or demoted; the desktop session's own processes are protected
    // too (isProtected), by the classifier's list of session names.
    static const QSet<QString>& protectedNames();
    static bool isProtected(const QString& group);
    static Conditions conditions(const Snapshot& snapshot);

    // The members of an ended session that may be ended: not on the keep list, at least minSeconds
    // old at `at` (none when minSeconds is not a number), and with a tree the safety gate calls
    // safe; with their footprints added up.
    struct Leftovers {
        QList<int32_t> pids;
        uint64_t bytes = 0;
    };
    static Leftovers leftovers(const AgentSession& session, const QList<Proc>& processes, const QSet<QString>& keep,
                               double minSeconds, const QDateTime& at);

    // Whether the decision would touch a process on the keep list: one of its pids, or for a restart
    // any process of the trees it ends.
    bool touchesKept(const Decision& decision, const QList<Proc>& processes) const;

    // What prepare() found of one snapshot's processes, for decide() on that snapshot: for each
    // group (by its place in the snapshot's list) the figures may call to pause or demote, whether
    // its processes keep it from both (a kept or system program, an agent's leftover, the user's
    // running work); with the keep list it was worked out for.
    struct Prepared {
        QSet<QString> keep;
        QList<std::optional<bool>> heldBack;

        bool operator==(const Prepared&) const = default;
    };

    // The decisions for one sample, larger gains first, then targets in descending order. Given
    // what prepare() found of the same snapshot with the same keep list, it reads no process of
    // the groups prepare() answered for.
    QList<Decision> decide(const Snapshot& snapshot, const History& history, const std::optional<QString>& foreground,
                           const QDateTime& now, const Prepared* prepared = nullptr) const;
    // Works out ahead, on any thread, what decide() will ask of the processes of each group the
    // sample's figures may call to pause or demote: a wave of thousands of new processes is then
    // read where the sample is taken, not on decide's thread.
    Prepared prepare(const Snapshot& snapshot) const;

    bool operator==(const Engine&) const = default;
};

// Scores the decisions the autopilot keeps in shadow: a regret when the user brings the target to
// the front or a paused target turns out to be working, held when an hour passes without either.
struct ShadowScorer {
    struct Open {
        Decision d;
        QDateTime at;

        bool operator==(const Open&) const = default;
    };

    struct Resolved {
        Decision d;
        QString outcome;     // "held", "regret:focused" or "regret:woke"
        double seconds = 0;  // from opening to the step that resolved it

        bool operator==(const Resolved&) const = default;
    };

    struct Step {
        QList<Decision> opened;      // in the order given
        QList<Resolved> resolved;    // in key order

        bool operator==(const Step&) const = default;
    };

    double window = 3600;
    QMap<QString, Open> open;  // by decision key; at most one per key

    // Opens the new decisions (never a restart) and resolves what this sample settles.
    Step step(const QList<Decision>& decisions, const Snapshot& snapshot, const std::optional<QString>& foreground,
              const QDateTime& now);

    bool operator==(const ShadowScorer&) const = default;
};
