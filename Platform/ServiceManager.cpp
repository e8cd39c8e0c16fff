// Slowing a process through the user's service manager: a scope of its own with the least share of
// the processor, and its earlier weight given back.
#include "Platform/ServiceManager.h"

#include "Platform/MountTable.h"
#include "Platform/Signals.h"
#include "Platform/SmallFile.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
// unitName() builds names from this prefix and isOwnScope() recognises them by it, so both must
// keep using the same one.
const QString kScopePrefix = QStringLiteral("mirev-slow-");

// The manager is asked again after a minute: it may have started, or lost the cpu controller.
constexpr qint64 askAgainMs = 60'000;

// Milliseconds on a clock that starts at the first call, so that call gives about 1. Only
// differences between two values mean anything.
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

// "/app.slice/a.scope" gives "a.scope". Without a slash lastIndexOf() gives -1, so the text is
// taken from 0 and comes back whole.
QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The mount point of the first cgroup2 entry in the mount table, or the usual place when the table
// cannot be read or has no such entry.
QString mountedRoot(const ProcessTable& table)
{
    if (const auto mounts = MountTable::read(table.root() + QStringLiteral("/self/mountinfo")))
        for (const MountTable::Mount& m : *mounts)
            if (m.type == "cgroup2")
                return QString::fromUtf8(m.point);
    return QStringLiteral("/sys/fs/cgroup");
}

} // namespace

// Marshals as the D-Bus structure (sv). The order of the fields is the wire format, so the reading
// operator below must follow the same order.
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

// Marshals as (sa(sv)), the element type of StartTransientUnit's last argument. Even an empty list
// needs this type for the call's signature to match.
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

// Qt can only marshal these types inside a QVariant once they are registered. The constructor
// calls this before any message is built, and the static makes it happen once, even with several
// threads.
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
    , cgroupRoot_(cgroupRoot.isEmpty() ? mountedRoot(table) : std::move(cgroupRoot))
    , timeoutMs_(timeoutMs)
{
    registerTypes();
}

// The table is declared before the manager that is built from it, so it is also destroyed after
// it.
ServiceManager& ServiceManager::shared()
{
    static ProcessTable table;
    static ServiceManager manager(QDBusConnection::sessionBus(), table);
    return manager;
}

// The pid and the pair's second number both go into the name: {1234, 5678} gives
// "mirev-slow-1234-5678.scope".
QString ServiceManager::unitName(const Process& first)
{
    return kScopePrefix + QString::number(first.first) + QLatin1Char('-') + QString::number(first.second)
        + QStringLiteral(".scope");
}

// Anchored at both ends, so a unit that merely contains the prefix does not count. plan() reuses a
// scope on the strength of this test.
bool ServiceManager::isOwnScope(const QString& unit)
{
    static const QRegularExpression name(QLatin1Char('^') + kScopePrefix + QStringLiteral("[0-9]+-[0-9]+\\.scope$"));
    return name.match(unit).hasMatch();
}

// Compares whole words: "cpuset cpu io" names the controller, "cpuset io" does not.
bool ServiceManager::namesCpu(const QByteArray& controllers)
{
    return controllers.simplified().split(' ').contains("cpu");
}

QString ServiceManager::sliceOf(const QString& cgroupPath, const QString& managerGroup)
{
    if (!cgroupPath.startsWith(managerGroup + QLatin1Char('/')))
        return {};
    const QStringList parts = cgroupPath.mid(managerGroup.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        if (parts.at(i).endsWith(QLatin1String(".slice")))
            return parts.at(i);
    return {};
}

// Refreshes group_ and weighs_ together and keeps them for askAgainMs. The time is stored before
// asking, so a failure is remembered as well and a silent manager costs at most one timeout a
// minute.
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
    // Properties.Get wraps its answer in a variant, which has to be unpacked before the string can
    // be read.
    const QString group = reply.arguments().first().value<QDBusVariant>().variant().toString();
    // The host's manager stands at the root, a user's in its own group (user@UID.service).
    if (!group.startsWith(QLatin1Char('/')))
        return group_;
    group_ = group;
    const auto controllers = SmallFile::read(cgroupRoot_ + group + QStringLiteral("/cgroup.controllers"));
    weighs_ = controllers && namesCpu(*controllers);
    return group_;
}

// managerGroup() must come first, as it is what brings weighs_ up to date.
bool ServiceManager::canWeigh()
{
    return managerGroup() && weighs_;
}

// Shared by planned() and slow(), so both choose the same processes and scope from the same state.
// Processes that are gone or outside the manager's group are dropped; none left means no plan.
// firstGroup is the group of the first one kept, from which the earlier weight and the slice are
// taken.
std::optional<ServiceManager::Plan> ServiceManager::plan(const QList<Process>& processes)
{
    const std::optional<QString> group = managerGroup();
    if (!group || !weighs_)
        return std::nullopt;
    Plan p;
    std::optional<QString> scope;
    bool allInOne = true;
    for (const Process& process : processes) {
        if (!Signals::isStill(process.first, process.second, table_))
            continue;
        const std::optional<QString> path = table_.cgroupPath(process.first);
        // Only what the user's manager holds: it cannot move what another manager placed.
        if (!path || !path->startsWith(*group + QLatin1Char('/')))
            continue;
        if (p.processes.isEmpty())
            p.firstGroup = *path;
        p.processes.append(process);
        // A scope is reused only when every kept process is already in that one scope of ours. Two
        // in "mirev-slow-10-5.scope" reuse it; if one of them sits in "app.scope", allInOne turns
        // false for good and a new scope is made for both.
        const QString unit = lastComponent(*path);
        if (!isOwnScope(unit) || (scope && *scope != unit))
            allInOne = false;
        scope = unit;
    }
    if (p.processes.isEmpty())
        return std::nullopt;
    if (allInOne)
        p.reused = scope;
    return p;
}

// None when the group has no readable cpu.weight or its text is not a number; callers then fall
// back to defaultWeight.
std::optional<uint64_t> ServiceManager::weightOf(const QString& cgroupPath) const
{
    const auto text = SmallFile::read(cgroupRoot_ + cgroupPath + QStringLiteral("/cpu.weight"));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qulonglong weight = text->trimmed().toULongLong(&ok);
    return ok ? std::optional<uint64_t>(weight) : std::nullopt;
}

// Gives the scope and processes slow() would, without asking the manager to change anything.
std::optional<ServiceManager::Slowed> ServiceManager::planned(const QList<Process>& processes)
{
    const std::optional<Plan> p = plan(processes);
    if (!p)
        return std::nullopt;
    // A scope slowed before and given its weight back since restores the weight it holds now; a
    // group without a weight of its own shares its parent's, the default among its siblings.
    const uint64_t earlier = weightOf(p->firstGroup).value_or(defaultWeight);
    return Slowed{Scope{p->reused.value_or(unitName(p->processes.first())), earlier}, p->processes};
}

std::optional<ServiceManager::Slowed> ServiceManager::slow(const QList<Process>& processes)
{
    const std::optional<Plan> p = plan(processes);
    if (!p)
        return std::nullopt;
    // Read before any change: afterwards a reused scope would show slowWeight, and restore() would
    // have nothing to go back to.
    const uint64_t earlier = weightOf(p->firstGroup).value_or(defaultWeight);
    if (p->reused) {
        if (!setWeight(*p->reused, slowWeight))
            return std::nullopt;
        return Slowed{Scope{*p->reused, earlier}, p->processes};
    }
    // Named after the first process kept by plan(), which need not be the first one passed in.
    const QString unit = unitName(p->processes.first());
    QList<uint> pids;
    for (const Process& process : p->processes)
        pids.append(uint(process.first));
    // The manager checks the type of each value: PIDs must be an array of unsigned 32-bit numbers
    // and CPUWeight an unsigned 64-bit one, hence the explicit conversions.
    QList<Property> properties{
        {QStringLiteral("Description"), QDBusVariant(QStringLiteral("Slowed by Mirev"))},
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(pids))},
        {QStringLiteral("CPUWeight"), QDBusVariant(QVariant::fromValue(qulonglong(slowWeight)))},
    };
    // Beside the group it came from, so that it competes with what it competed with before.
    if (const QString slice = sliceOf(p->firstGroup, *group_); !slice.isEmpty())
        properties.append({QStringLiteral("Slice"), QDBusVariant(slice)});
    QDBusMessage start = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("StartTransientUnit"));
    // In "fail" mode the request is refused if it conflicts with a job already queued, instead of
    // replacing that job.
    start << unit << QStringLiteral("fail") << QVariant::fromValue(properties) << QVariant::fromValue(QList<AuxUnit>());
    start.setAutoStartService(false);
    const QDBusMessage reply = bus_.call(start, QDBus::Block, timeoutMs_);
    // A reply means the manager accepted the job, not that the processes have moved; holds() looks
    // at the cgroup itself.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return Slowed{Scope{unit, earlier}, p->processes};
}

// Checks both membership and weight, so it is false once the process has been moved elsewhere, the
// weight has changed or it cannot be read.
bool ServiceManager::holds(const Scope& scope, int32_t pid) const
{
    const std::optional<QString> path = table_.cgroupPath(pid);
    return path && lastComponent(*path) == scope.unit && weightOf(*path) == slowWeight;
}

// Only the weight changes back. The processes stay in the scope, which is why plan() can find and
// reuse it later.
bool ServiceManager::restore(const Scope& scope)
{
    return setWeight(scope.unit, scope.weight);
}

bool ServiceManager::setWeight(const QString& unit, uint64_t weight)
{
    if (!bus_.isConnected())
        return false;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("SetUnitProperties"));
    // For this run of the manager only: nothing of it is written to the user's unit files.
    set << unit << true
        << QVariant::fromValue(QList<Property>{{QStringLiteral("CPUWeight"), QDBusVariant(QVariant::fromValue(qulonglong(weight)))}});
    set.setAutoStartService(false);
    return bus_.call(set, QDBus::Block, timeoutMs_).type() == QDBusMessage::ReplyMessage;
}
