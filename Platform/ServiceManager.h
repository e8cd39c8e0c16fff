// Slowing a process through the user's service manager: a scope of its own with the least share of
// the processor, and its earlier weight given back.
#pragma once

#include "Platform/ProcessTable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The user's service manager (systemd --user, org.freedesktop.systemd1 on the session bus) moves a
// process into a transient scope of its own, whose processor weight it sets and can set back. Under
// a manager whose control group may weigh processor time (its cgroup v2 controllers name "cpu"),
// that slows a busy program whenever another wants the processor, and the same user can undo it:
// what a nice value or the idle scheduling class cannot give an ordinary user.
class ServiceManager {
public:
    // The weight a slowed scope gets (of 1 to 10,000), and the kernel's default.
    static constexpr uint64_t slowWeight = 1;
    static constexpr uint64_t defaultWeight = 100;

    // A scope that holds slowed processes, and the weight its undo gives back: the weight of the
    // control group they were taken from.
    struct Scope {
        QString unit;                       // "mirev-slow-4120-881234.scope"
        uint64_t weight = defaultWeight;

        bool operator==(const Scope&) const = default;
    };

    // One process: its pid and its start in clock ticks since boot.
    using Process = std::pair<int32_t, uint64_t>;

    // A slowing: its scope and the processes it moves there, in the order given.
    struct Slowed {
        Scope scope;
        QList<Process> processes;

        bool operator==(const Slowed&) const = default;
    };

    // `cgroupRoot`: where the cgroup v2 hierarchy is mounted; empty, the first cgroup2 mount of
    // `table`'s self/mountinfo, else /sys/fs/cgroup. Calls on the bus wait at most `timeoutMs`.
    explicit ServiceManager(QDBusConnection bus, const ProcessTable& table, QString cgroupRoot = QString(),
                            int timeoutMs = 2000);

    // The program's one manager: the session bus and the live process table.
    static ServiceManager& shared();

    // The unit a slowing of these processes makes: named after the first of them.
    static QString unitName(const Process& first);
    // Whether a unit's name is one unitName() makes: a scope of Mirev's own.
    static bool isOwnScope(const QString& unit);
    // Whether a cgroup.controllers text names the cpu controller.
    static bool namesCpu(const QByteArray& controllers);
    // The slice a control group path lies in ("app.slice"): its innermost component ending in ".slice"
    // below the manager's own group; empty when none.
    static QString sliceOf(const QString& cgroupPath, const QString& managerGroup);

    // Whether the manager answers on the bus and may weigh its units' processor time. Asked again
    // at most once a minute.
    bool canWeigh();
    // Moves the processes that are still the ones given, and lie under the manager, into a scope
    // of their own with the least weight (or gives the least weight back to the scope of an earlier
    // slowing they are all still in). Returns at once; the manager moves them a moment later.
    // Nothing when no process qualifies or the manager refuses.
    std::optional<Slowed> slow(const QList<Process>& processes);
    // What slow() would do, read without changing anything.
    std::optional<Slowed> planned(const QList<Process>& processes);
    // Whether pid lies in the scope's control group and that group has the least weight: what the
    // kernel says, not the manager.
    bool holds(const Scope& scope, int32_t pid) const;
    // Gives the scope its earlier weight back. False when the manager refused (the scope ended
    // with its last process, or no manager answers).
    bool restore(const Scope& scope);

    // The bus's form of a unit property, and of an auxiliary unit (none is sent).
    struct Property {
        QString name;
        QDBusVariant value;
    };
    struct AuxUnit {
        QString name;
        QList<Property> properties;
    };
    // Registers the two forms with QtDBus; done before the first call.
    static void registerTypes();

private:
    struct Plan {
        QList<Process> processes;       // those that qualify, in order
        QString firstGroup;             // the first one's control group now
        std::optional<QString> reused;  // the scope of an earlier slowing they are all in
    };
    std::optional<QString> managerGroup();
    std::optional<Plan> plan(const QList<Process>& processes);
    std::optional<uint64_t> weightOf(const QString& cgroupPath) const;
    bool setWeight(const QString& unit, uint64_t weight);

    QDBusConnection bus_;
    const ProcessTable& table_;
    QString cgroupRoot_;
    int timeoutMs_;
    // The manager's control group and whether it may weigh, as last asked, and when.
    std::optional<QString> group_;
    bool weighs_ = false;
    qint64 askedAt_ = 0;   // milliseconds on the steady clock; 0: never asked
};

Q_DECLARE_METATYPE(ServiceManager::Property)
Q_DECLARE_METATYPE(ServiceManager::AuxUnit)
QDBusArgument& operator<<(QDBusArgument& argument, const ServiceManager::Property& property);
const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceManager::Property& property);
QDBusArgument& operator<<(QDBusArgument& argument, const ServiceManager::AuxUnit& unit);
const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceManager::AuxUnit& unit);
