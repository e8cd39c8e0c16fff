// The autopilot's open pauses and demotions, kept in a small file beside the settings.
#include "Core/Autopilot/LiveActionsFile.h"

#include "Platform/Base/Iso8601.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/OwnFile.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/StandardError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace LiveActionsFile {
namespace {

// Integers that JSON numbers hold exactly.
constexpr double exactLimit = 9007199254740992.0; // 2^53

// Takes a JSON number only when it is whole and lies in low..high, both ends included: 5.0 gives
// 5, while 5.5 and the string "5" give nothing. The range is tested before the cast because
// casting a double that int64_t cannot hold is undefined.
std::optional<int64_t> integer(const QJsonValue& v, double low, double high)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < low || d > high)
        return std::nullopt;
    return int64_t(d);
}

// Starts at 1 because to kill() zero and negative numbers mean process groups, not one process.
// Thread ids are read through this too.
std::optional<int32_t> pid(const QJsonValue& v)
{
    const auto n = integer(v, 1, double(std::numeric_limits<int32_t>::max()));
    return n ? std::optional<int32_t>(int32_t(*n)) : std::nullopt;
}

// Absent, null and out of range all read as no value, so a bad field costs only itself and not the
// thread it belongs to.
std::optional<int> small(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const auto n = integer(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return n ? std::optional<int>(int(*n)) : std::nullopt;
}

// A scope a demotion weighed: a scope's name, a weight the kernel takes (1 to 10,000), and its
// control group's path when the record names one (an absolute path that never climbs).
std::optional<ServiceManager::Scope> scope(const QJsonValue& v)
{
    // A value that is no object becomes an empty one, so an entry without a scope ends at the
    // missing weight below.
    const QJsonObject o = v.toObject();
    const QString unit = o.value(QLatin1String("unit")).toString();
    const auto weight = integer(o.value(QLatin1String("weight")), 1, 10000);
    const QString path = o.value(QLatin1String("path")).toString();
    if (!weight || !ServiceManager::isScope(unit))
        return std::nullopt;
    // For unit "a.scope", "/x/a.scope" passes; "/x/ba.scope" and "/x/../a.scope" do not. An empty
    // path is accepted because encode() leaves the key out then, but a bad one drops the whole
    // scope.
    if (!path.isEmpty()
        && (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1Char('/') + unit)
            || path.split(QLatin1Char('/')).contains(QStringLiteral(".."))))
        return std::nullopt;
    return ServiceManager::Scope{unit, uint64_t(*weight), path};
}

// A session group given nice 19: its number and the nice it had.
std::optional<Priority::Autogroup> autogroup(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    const auto id = integer(o.value(QLatin1String("id")), 0, exactLimit);
    const auto nice = integer(o.value(QLatin1String("nice")), -20, 19);
    // Both are needed: the number finds the group and the nice is what it gets back.
    if (!id || !nice)
        return std::nullopt;
    return Priority::Autogroup{uint64_t(*id), int(*nice)};
}

// Writes no value as null, which small() reads back as no value; 0 stays a real value of its own.
QJsonValue orNull(const std::optional<int>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// The keys and limits here must match decode(), which reads them back. The file does not tell an
// owed action from an open one: both list their processes under "touched". 64-bit numbers go out
// as doubles, exact up to 2^53.
QJsonObject encode(const LiveAction& a)
{
    QJsonArray touched;
    // An action released and still owing its give-back holds only what it owes.
    for (const Lever::ActedOn& t : a.owes() ? a.owed : a.touched) {
        QJsonArray threads;
        for (const Priority::ThreadChange& c : t.changes)
            threads.append(QJsonObject{{QStringLiteral("tid"), c.tid}, {QStringLiteral("policy"), orNull(c.policy)},
                                       {QStringLiteral("ioprio"), orNull(c.ioprio)}, {QStringLiteral("nice"), orNull(c.nice)}});
        QJsonObject entry{{QStringLiteral("pid"), t.pid},
                          {QStringLiteral("startTicks"), double(t.startTicks)},
                          {QStringLiteral("threads"), threads}};
        if (t.scope) {
            QJsonObject scope{{QStringLiteral("unit"), t.scope->unit}, {QStringLiteral("weight"), double(t.scope->weight)}};
            if (!t.scope->path.isEmpty())
                scope.insert(QStringLiteral("path"), t.scope->path);
            entry.insert(QStringLiteral("scope"), scope);
        }
        if (t.autogroup)
            entry.insert(QStringLiteral("autogroup"), QJsonObject{{QStringLiteral("id"), double(t.autogroup->id)},
                                                                  {QStringLiteral("nice"), t.autogroup->nice}});
        touched.append(entry);
    }
    // The gain is capped at 2^53, the most decode() accepts; a larger one would read back as 0.
    QJsonObject object{
        {QStringLiteral("id"), a.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("action"), Decision::rawValue(a.decision.action)},
        {QStringLiteral("target"), a.decision.target},
        {QStringLiteral("gainBytes"), double(std::min<uint64_t>(a.decision.gainBytes, uint64_t(exactLimit)))},
        {QStringLiteral("reason"), a.decision.reason},
        {QStringLiteral("at"), Iso8601::format(a.at)},
        {QStringLiteral("touched"), touched},
    };
    // Written only when false, since decode() takes a missing key as true.
    if (!a.logged)
        object.insert(QStringLiteral("logged"), false);
    return object;
}

// An unknown action, an unreadable time, a missing target or an empty process list refuses the
// whole action. Smaller faults cost only their own part: a process, a thread, a scope or a single
// value.
std::optional<LiveAction> decode(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const auto action = Decision::actionFromRaw(o.value(QLatin1String("action")).toString());
    if (!action || (*action != Decision::Action::pause && *action != Decision::Action::demote))
        return std::nullopt;
    const auto at = Iso8601::parse(o.value(QLatin1String("at")).toString());
    if (!at || !o.value(QLatin1String("target")).isString() || !o.value(QLatin1String("touched")).isArray())
        return std::nullopt;
    LiveAction a;
    a.id = QUuid::fromString(o.value(QLatin1String("id")).toString());
    // The autopilot keys what it owes by id, so two actions with a null id would share one entry;
    // an unreadable id gets a fresh one.
    if (a.id.isNull())
        a.id = QUuid::createUuid();
    a.decision.action = *action;
    a.decision.target = o.value(QLatin1String("target")).toString();
    a.decision.reason = o.value(QLatin1String("reason")).toString();
    a.decision.gainBytes = uint64_t(integer(o.value(QLatin1String("gainBytes")), 0, exactLimit).value_or(0));
    a.at = at->toUTC();
    a.logged = o.value(QLatin1String("logged")).toBool(true);
    for (const QJsonValue& tv : o.value(QLatin1String("touched")).toArray()) {
        const QJsonObject t = tv.toObject();
        const auto p = pid(t.value(QLatin1String("pid")));
        const auto ticks = integer(t.value(QLatin1String("startTicks")), 0, exactLimit);
        // A pid alone may name another process by now; the start ticks tell the two apart, so an
        // entry lacking either is of no use to a release.
        if (!p || !ticks)
            continue;
        Lever::ActedOn touched{*p, uint64_t(*ticks), {}, scope(t.value(QLatin1String("scope"))),
                               autogroup(t.value(QLatin1String("autogroup")))};
        for (const QJsonValue& cv : t.value(QLatin1String("threads")).toArray()) {
            const QJsonObject c = cv.toObject();
            const auto tid = pid(c.value(QLatin1String("tid")));
            if (!tid)
                continue;
            touched.changes.append(Priority::ThreadChange{*tid, small(c.value(QLatin1String("policy"))),
                                                          small(c.value(QLatin1String("ioprio"))),
                                                          small(c.value(QLatin1String("nice")))});
        }
        a.touched.append(touched);
        // Appended together with touched, so both lists hold the same processes in the same order.
        a.pids.append(*p);
    }
    if (a.touched.isEmpty())
        return std::nullopt;
    // The decision's own pids are not stored. They are rebuilt from the processes that were read,
    // which may be fewer than were first decided on.
    a.decision.pids = a.pids;
    return a;
}

} // namespace

QString path()
{
    return QFileInfo(UserDefaults::file()).absolutePath() + QStringLiteral("/live-actions.json");
}

// The autopilot pulls a lever only after this has returned true for a list holding that action, so
// every path that leaves the record unwritten must return false.
bool save(const QList<LiveAction>& open, QString* error)
{
    const QString file = path();
    // An old record left behind would have its actions released again at the next launch. A file
    // that is already gone counts as removed.
    if (open.isEmpty()) {
        // The entry itself, a link included: nothing it points at is touched.
        if (::unlink(QFile::encodeName(file).constData()) == 0 || errno == ENOENT)
            return true;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!Folders::makePrivate(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("its folder cannot be made");
        return false;
    }
    QJsonArray actions;
    for (const LiveAction& a : open)
        actions.append(encode(a));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("actions"), actions}}).toJson(QJsonDocument::Compact);
    // What could not be read back is not written.
    if (bytes.size() > maxFileBytes) {
        // The shift turns bytes into whole MB: 4 * 1024 * 1024 gives 4.
        if (error)
            *error = QStringLiteral("the record would be larger than %1 MB").arg(maxFileBytes >> 20);
        return false;
    }
    return OwnFile::replace(file, bytes, error);
}

QList<LiveAction> load()
{
    const QString file = path();
    const SmallFile::Content read = SmallFile::readRegular(file, maxFileBytes, SmallFile::Links::refuse);
    // The normal case after a run that left nothing open, since save() removes the file then;
    // nothing is said.
    if (read.status == SmallFile::Content::Status::missing)
        return {};
    // Holds the reason the record is unusable; still empty after the checks below, it means the
    // list can be decoded.
    QString why = read.error;
    QJsonValue actions;
    if (read.ok()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(read.bytes, &error);
        // After a parse error the document is empty and this is merely undefined. The parse error
        // is tested first so that its more precise text is the one reported.
        actions = doc.object().value(QLatin1String("actions"));
        if (error.error != QJsonParseError::NoError)
            why = error.errorString();
        else if (!actions.isArray())
            why = QStringLiteral("not a list of actions");
    }
    // A read with status failed leaves the file where it is, and the message claims a move only
    // when moveAside() succeeded.
    if (!why.isEmpty()) {
        // Kept for whoever wants to look; never read whole.
        if (read.status != SmallFile::Content::Status::failed && OwnFile::moveAside(file))
            StandardError::say(QStringLiteral("the autopilot's record %1 cannot be read (%2); moved aside to "
                                              "%1.unreadable").arg(file, why));
        else
            StandardError::say(QStringLiteral("the autopilot's record %1 cannot be read (%2)").arg(file, why));
        return {};
    }
    QList<LiveAction> list;
    for (const QJsonValue& v : actions.toArray())
        if (auto a = decode(v))
            list.append(*a);
    return list;
}

} // namespace LiveActionsFile
