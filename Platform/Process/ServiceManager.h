// Slowing a process through the user's service manager: a scope of its own with the least share of
// the processor, and its earlier weight given back.
#pragma once

#include "Platform/Process/ProcessTable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// The user's service manager (systemd --user, org.freedesktop.systemd1 on the session bus) can weigh
// the processor time of a scope, and the same user can set the weight back. Under a manager whose
// control group may weigh processor time (its cgroup v2 controllers name "cpu"), a scope of a
// program's own at the least weight slows that program whenever another wants the processor: what
// a nice value or the idle scheduling class cannot give an ordinary user. Only a scope that holds
// nothing but the program (and the shells that started it) is weighed, and no process is ever moved:
// every unit keeps its processes, and a service (whose settings would outlive the slowing) is
// never weighed. Calls wait for the manager: never made on the window's thread.
class ServiceManager {
public:
    // The weight a slowed scope gets (of 1 to 10,000), and the kernel's default.
    static constexpr uint64_t slowWeight = 1;
    static constexpr uint64_t defaultWeight = 100;

    // A scope weighed to slow its processes, and the weight its give-back sets again: the weight
    // its control group had before.
    struct Scope {
        QString unit;                       // "app-gnome-render-4120.scope"
        uint64_t weight = defaultWeight;
        QString path;                       // its control group; empty in a record that named none

        bool operator==(const Scope&) const = default;
    };

    // One process: its pid and its start in clock ticks since boot.
    using Process = std::pair<int32_t, uint64_t>;

    // A process and the scope of its own it lies in.
    struct Weighed {
        Process process;
        Scope scope;

        bool operator==(const Weighed&) const = default;
    };

    // How the manager answered a call: it did it, it said no, no manager is there to ask, or no
    // answer came in time, which leaves open whether it will still do it.
    enum class Answer { done, refused, absent, unanswered };

    // `cgroupRoot`: where the cgroup v2 hierarchy is mounted; empty, the first cgroup2 mount of
    // `table`'s self/mountinfo, else /sys/fs/cgroup. Calls on the bus wait at most `timeoutMs`.
    explicit ServiceManager(QDBusConnection bus, const ProcessTable& table, QString cgroupRoot = QString(),
                            int timeoutMs = 2000);

    // The program's one manager: the session bus and the live process table.
    static ServiceManager& shared();

    const QString& cgroupRoot() const { return cgroupRoot_; }
    // Where the cgroup v2 hierarchy is mounted: the first cgroup2 mount of table's self/mountinfo,
    // else /sys/fs/cgroup.
    static QString cgroupMount(const ProcessTable& table);
    const ProcessTable& table() const { return table_; }

    // Whether a unit's name is a scope's: one path component ending in ".scope".
    static bool isScope(const QString& unit);
    // Whether a cgroup.controllers text names the cpu controller.
    static bool namesCpu(const QByteArray& controllers);

    // Whether the manager answers on the bus and may weigh its units' processor time. Asked again
    // at most once a minute.
    bool canWeigh();
    // The processes, still the ones given, that lie under the manager in a scope of their own: one
    // whose control group (with nothing below it) holds no process but them and `starters`, the
    // processes that started them and wait on them. Each with the weight its scope has now. Read
    // without changing anything; none where the manager cannot weigh.
    QList<Weighed> planned(const QList<Process>& processes, const QSet<int32_t>& starters);
    // Gives the scope the least weight, for this run of the manager only.
    Answer weigh(const Scope& scope);
    // Gives the scope its earlier weight back; done at once when there is nothing to give back (the
    // group went with its processes, or was weighed otherwise since).
    Answer restore(const Scope& scope);
    // Whether pid lies in the scope's control group and that group has the least weight: what the
    // kernel says, not the manager.
    bool holds(const Scope& scope, int32_t pid) const;
    // Whether the scope's control group no longer reads the least weight, or is gone.
    bool givenBack(const Scope& scope) const;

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
    std::optional<QString> managerGroup();
    std::optional<uint64_t> weightOf(const QString& cgroupPath) const;
    Answer setWeight(const QString& unit, uint64_t weight);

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
