// Test support: the user's service manager as the slowing lever speaks to it, on a private bus.
#pragma once

#include "Fixtures.h"
#include "Platform/Process/ServiceManager.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>

// org.freedesktop.systemd1's Manager with the calls the slowing makes. It keeps its units the way
// the kernel then shows them, in a folder standing in for /proc (a process's cgroup file) and one
// standing in for the cgroup v2 hierarchy (a unit's cgroup.procs and cpu.weight). It answers from a
// thread of its own, one call after another, as a real manager from its own process: the lever's
// calls wait for their answers, and one it answers late is still done, then answered.
class UserManagerBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
    Q_PROPERTY(QString ControlGroup READ controlGroup)
public:
    struct Call {
        QString method;
        QString unit;
        QString mode;      // StartTransientUnit's
        bool runtime = false;
        QList<ServiceManager::Property> properties;
    };

    // `group`: the manager's control group; `procRoot`, `cgroupRoot`: the two folders.
    UserManagerBus(QDBusConnection bus, QString group, QString procRoot, QString cgroupRoot)
        : bus_(std::move(bus))
        , group_(std::move(group))
        , procRoot_(std::move(procRoot))
        , cgroupRoot_(std::move(cgroupRoot))
    {
        ServiceManager::registerTypes();
    }

    ~UserManagerBus() override
    {
        if (thread_.isRunning()) {
            thread_.quit();
            thread_.wait();
        }
    }

    // Answers on the bus from now on, from its thread.
    bool start()
    {
        moveToThread(&thread_);
        thread_.start();
        return bus_.registerObject(QStringLiteral("/org/freedesktop/systemd1"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus_.registerService(QStringLiteral("org.freedesktop.systemd1"));
    }

    QList<Call> calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

    QString controlGroup() const { return group_; }

    // Puts pid in a unit below the manager's group, as it was before any slowing: its cgroup file
    // names the group, the group's cgroup.procs lists it; `weight` written when given.
    void place(int32_t pid, const QString& below, std::optional<uint64_t> weight = std::nullopt)
    {
        const QString path = group_ + QLatin1Char('/') + below;
        Fixtures::writeFile(procRoot_ + QStringLiteral("/%1/cgroup").arg(pid), "0::" + path.toUtf8() + "\n");
        QDir().mkpath(cgroupRoot_ + path);
        QFile procs(cgroupRoot_ + path + QStringLiteral("/cgroup.procs"));
        if (procs.open(QIODevice::Append))
            procs.write(QByteArray::number(pid) + '\n');
        if (weight)
            Fixtures::writeFile(cgroupRoot_ + path + QStringLiteral("/cpu.weight"), QByteArray::number(qulonglong(*weight)) + "\n");
        QMutexLocker lock(&mutex_);
        scopes_.insert(below.mid(below.lastIndexOf(QLatin1Char('/')) + 1), below);
    }
    // The weight the stand-in kernel shows for a unit's group (below the manager's); none when unset.
    std::optional<uint64_t> weightOf(const QString& below) const
    {
        QFile file(cgroupRoot_ + group_ + QLatin1Char('/') + below + QStringLiteral("/cpu.weight"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll().trimmed().toULongLong();
    }
    QString groupOf(const QString& below) const { return group_ + QLatin1Char('/') + below; }
    // Leaves the bus, as a manager that ends: calls find no one to answer them.
    void leave()
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.systemd1"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
    }
    // Comes back, as the manager of the next login, with the units it had.
    bool rejoin()
    {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/systemd1"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus_.registerService(QStringLiteral("org.freedesktop.systemd1"));
    }

    std::atomic<bool> refuse = false;   // answers every call with an error
    std::atomic<bool> moves = true;     // false: takes the call, answers it and changes nothing
    std::atomic<int> answerAfterMs = 0; // how long each call takes before it is done and answered

public slots:
    QDBusObjectPath StartTransientUnit(const QString& name, const QString& mode,
                                       const QList<ServiceManager::Property>& properties,
                                       const QList<ServiceManager::AuxUnit>& aux)
    {
        Q_UNUSED(aux);
        record({QStringLiteral("StartTransientUnit"), name, mode, false, properties});
        takeTime();
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.systemd1.UnitExists"), QStringLiteral("Unit %1 was already loaded").arg(name));
            return {};
        }
        if (moves) {
            QString slice;
            uint64_t weight = ServiceManager::defaultWeight;
            QList<uint> pids;
            for (const ServiceManager::Property& p : properties) {
                if (p.name == QLatin1String("Slice"))
                    slice = p.value.variant().toString();
                else if (p.name == QLatin1String("CPUWeight"))
                    weight = p.value.variant().toULongLong();
                else if (p.name == QLatin1String("PIDs"))
                    pids = qdbus_cast<QList<uint>>(p.value.variant());
            }
            const QString below = (slice.isEmpty() ? QString() : slice + QLatin1Char('/')) + name;
            for (uint pid : pids)
                place(int32_t(pid), below, weight);
        }
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(calls().size()));
    }

    void SetUnitProperties(const QString& name, bool runtime, const QList<ServiceManager::Property>& properties)
    {
        record({QStringLiteral("SetUnitProperties"), name, QString(), runtime, properties});
        takeTime();
        QString below;
        {
            QMutexLocker lock(&mutex_);
            below = scopes_.value(name);
        }
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Access denied"));
            return;
        }
        if (below.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"), QStringLiteral("Unit %1 not loaded.").arg(name));
            return;
        }
        for (const ServiceManager::Property& p : properties)
            if (p.name == QLatin1String("CPUWeight") && moves)
                Fixtures::writeFile(cgroupRoot_ + group_ + QLatin1Char('/') + below + QStringLiteral("/cpu.weight"),
                                    QByteArray::number(p.value.variant().toULongLong()) + "\n");
    }

private:
    // A manager busy elsewhere: the call is done, and answered, only after a while.
    void takeTime()
    {
        if (const int ms = answerAfterMs; ms > 0)
            QThread::msleep(ulong(ms));
    }
    void record(const Call& call)
    {
        QMutexLocker lock(&mutex_);
        calls_.append(call);
    }

    QThread thread_;
    mutable QMutex mutex_;
    QList<Call> calls_;
    QDBusConnection bus_;
    QString group_;
    QString procRoot_;
    QString cgroupRoot_;
    QHash<QString, QString> scopes_;   // unit → its path below the manager's group; under mutex_
};
