// Slowing a process through the user's service manager: a scope of its own with the least share of
// the processor, and its earlier weight given back.
#include "Platform/Process/ServiceManager.h"

#include "Platform/Files/MountTable.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Process/Signals.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");

// The manager is asked again after a minute: it may have started, or lost the cpu controller.
constexpr qint64 askAgainMs = 60'000;

qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    // Never 0, which stands for "never asked".
    return clock.elapsed() + 1;
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString ServiceManager::cgroupMount(const ProcessTable& table)
{
    if (const auto mounts = MountTable::read(table.root() + QStringLiteral("/self/mountinfo")))
        for (const MountTable::Mount& m : *mounts)
            if (m.type == "cgroup2")
                return QString::fromUtf8(m.point);
    return QStringLiteral("/sys/fs/cgroup");
}

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceManager::Property& property)
{
    argument.beginStructure();
    argument << property.name << property.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceManager::Property& property)
{
    argument.beginStructure();
    argument >> property.name >> property.value;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceManager::AuxUnit& unit)
{
    argument.beginStructure();
    argument << unit.name << unit.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceManager::AuxUnit& unit)
{
    argument.beginStructure();
    argument >> unit.name >> unit.properties;
    argument.endStructure();
    return argument;
}

void ServiceManager::registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Property>();
        qDBusRegisterMetaType<QList<Property>>();
        qDBusRegisterMetaType<AuxUnit>();
        qDBusRegisterMetaType<QList<AuxUnit>>();
        return true;
    }();
    (void)registered;
}

ServiceManager::ServiceManager(QDBusConnection bus, const ProcessTable& table, QString cgroupRoot, int timeoutMs)
    : bus_(std::move(bus))
    , table_(table)
    , cgroupRoot_(cgroupRoot.isEmpty() ? cgroupMount(table) : std::move(cgroupRoot))
    , timeoutMs_(timeoutMs)
{
    registerTypes();
}

ServiceManager& ServiceManager::shared()
{
    static ProcessTable table;
    static ServiceManager manager(QDBusConnection::sessionBus(), table);
    return manager;
}

bool ServiceManager::isScope(const QString& unit)
{
    return unit.size() > 6 && unit.size() <= 255 && unit.endsWith(QLatin1String(".scope")) && !unit.contains(QLatin1Char('/'))
        && !unit.startsWith(QLatin1Char('.'));
}

bool ServiceManager::namesCpu(const QByteArray& controllers)
{
    return controllers.simplified().split(' ').contains("cpu");
}

std::optional<QString> ServiceManager::managerGroup()
{
    const qint64 now = steadyMs();
    if (askedAt_ != 0 && now - askedAt_ < askAgainMs)
        return group_;
    askedAt_ = now;
    group_.reset();
    weighs_ = false;
    if (!bus_.isConnected())
        return group_;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kManager << QStringLiteral("ControlGroup");
    // Nothing is started for this: no manager, no slowing.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(get, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return group_;
    const QString group = reply.arguments().first().value<QDBusVariant>().variant().toString();
    // The host's manager stands at the root, a user's in its own group (user@UID.service).
    if (!group.startsWith(QLatin1Char('/')))
        return group_;
    group_ = group;
    const auto controllers = SmallFile::read(cgroupRoot_ + group + QStringLiteral("/cgroup.controllers"));
    weighs_ = controllers && namesCpu(*controllers);
    return group_;
}

bool ServiceManager::canWeigh()
{
    return managerGroup() && weighs_;
}

QList<ServiceManager::Weighed> ServiceManager::planned(const QList<Process>& processes, const QSet<int32_t>& starters)
{
    const std::optional<QString> group = managerGroup();
    if (!group || !weighs_)
        return {};
    QSet<int32_t> allowed = starters;
    for (const Process& process : processes)
        allowed.insert(process.first);
    QList<Weighed> list;
    QHash<QString, bool> ownScope;   // control group → whether it is a scope of their own
    for (const Process& process : processes) {
        if (!Signals::isStill(process.first, process.second, table_))
            continue;
        const std::optional<QString> path = table_.cgroupPath(process.first);
        // Only what the user's manager holds: another manager's units are not its to weigh.
        if (!path || !path->startsWith(*group + QLatin1Char('/')))
            continue;
        const QString unit = lastComponent(*path);
        if (!isScope(unit) || unit == QLatin1String("init.scope"))
            continue;
        auto own = ownScope.constFind(*path);
        if (own == ownScope.constEnd()) {
            // Weighing a scope weighs all it holds: only one that holds nothing else, and no group
            // below it that could.
            const QString folder = cgroupRoot_ + *path;
            bool alone = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
            const auto members = SmallFile::read(folder + QStringLiteral("/cgroup.procs"));
            alone = alone && members;
            if (alone)
                for (const QByteArray& line : members->split('\n'))
                    if (!line.trimmed().isEmpty() && !allowed.contains(line.trimmed().toInt()))
                        alone = false;
            own = ownScope.insert(*path, alone);
        }
        if (*own)
            list.append(Weighed{process, Scope{unit, weightOf(*path).value_or(defaultWeight), *path}});
    }
    return list;
}

std::optional<uint64_t> ServiceManager::weightOf(const QString& cgroupPath) const
{
    const auto text = SmallFile::read(cgroupRoot_ + cgroupPath + QStringLiteral("/cpu.weight"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qulonglong weight = text->trimmed().toULongLong(&ok);
    return ok ? std::optional<uint64_t>(weight) : std::nullopt;
}

ServiceManager::Answer ServiceManager::weigh(const Scope& scope)
{
    return setWeight(scope.unit, slowWeight);
}

ServiceManager::Answer ServiceManager::restore(const Scope& scope)
{
    // Looked at first: a group gone went with its processes, and one weighed otherwise since is not
    // ours to set. One that reads its earlier weight is set all the same: a call to slow it that
    // got no answer may still be waiting at the manager, which takes this one after it.
    if (!scope.path.isEmpty()) {
        if (!QFileInfo(cgroupRoot_ + scope.path).isDir())
            return Answer::done;
        if (const auto now = weightOf(scope.path); now && *now != slowWeight && *now != scope.weight)
            return Answer::done;
    }
    return setWeight(scope.unit, scope.weight);
}

bool ServiceManager::holds(const Scope& scope, int32_t pid) const
{
    const std::optional<QString> path = table_.cgroupPath(pid);
    if (!path || lastComponent(*path) != scope.unit || (!scope.path.isEmpty() && *path != scope.path))
        return false;
    return weightOf(*path) == slowWeight;
}

bool ServiceManager::givenBack(const Scope& scope) const
{
    if (scope.path.isEmpty() || !QFileInfo(cgroupRoot_ + scope.path).isDir())
        return true;
    return weightOf(scope.path) != slowWeight;
}

ServiceManager::Answer ServiceManager::setWeight(const QString& unit, uint64_t weight)
{
    if (!bus_.isConnected())
        return Answer::absent;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("SetUnitProperties"));
    // For this run of the manager only: nothing of it is written to the user's unit files.
    set << unit << true
        << QVariant::fromValue(QList<Property>{{QStringLiteral("CPUWeight"), QDBusVariant(QVariant::fromValue(qulonglong(weight)))}});
    set.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(set, QDBus::Block, timeoutMs_);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Answer::done;
    // No answer in time: the manager may still do it.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return Answer::unanswered;
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return Answer::absent;
    return Answer::refused;
}
