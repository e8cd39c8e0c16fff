// Navigation state: the pages, the one shown, the info sheet, and whether the main window is on screen.
#include "App/Navigation/Nav.h"

#include <QHashFunctions>
#include <QPointer>
#include <QTimer>

namespace Destinations {

namespace {

// Keeps a table with one row per page, from which raw names, titles and symbols are read, and
// implements the navigation object, whose setters store a value and then announce it. The rows
// must stand in enum order, because row() indexes the table by the enum value. The page and window
// setters stay silent when nothing changes, while the sheet setter does not compare. Replacing one
// open sheet by another passes through a closed state and a timer on the event loop.
struct Row {
    Destination d;
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr Row rows[] = {
    { Destination::diagnosis, "diagnosis", "Diagnosis", "stethoscope" },
    { Destination::sessions, "sessions", "Agent sessions", "person.2" },
    { Destination::processes, "processes", "Processes", "list.bullet.rectangle" },
    { Destination::disk, "disk", "Disk", "internaldrive" },
    { Destination::history, "history", "History", "clock" },
    { Destination::autopilot, "autopilot", "Autopilot", "airplane" },
};

const Row& row(Destination d)
{
    return rows[static_cast<int>(d)];
}

} // namespace

const QList<Destination>& allCases()
{
    static const QList<Destination> cases = [] {
        QList<Destination> list;
        for (const Row& r : rows)
            list << r.d;
        return list;
    }();
    return cases;
}

QString rawValue(Destination d)
{
    return QLatin1String(row(d).raw);
}

std::optional<Destination> fromRawValue(const QString& raw)
{
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.d;
    }
    return std::nullopt;
}

QString title(Destination d)
{
    return QLatin1String(row(d).title);
}

QString key(Destination d)
{
    return QString::number(static_cast<int>(d) + 1);
}

QString symbol(Destination d)
{
    return QLatin1String(row(d).symbol);
}

} // namespace Destinations

QString Info::id() const
{
    // The prefix keeps payloads of different kinds apart: session 7 gives "s:7", while a finding
    // whose id is "7" gives "f:7".
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Finding>)
                return QStringLiteral("f:") + v.id;
            else if constexpr (std::is_same_v<T, Session>)
                return QStringLiteral("s:") + QString::number(v.pid);
            else if constexpr (std::is_same_v<T, Page>)
                return QStringLiteral("p:") + Destinations::rawValue(v.page);
            else
                return QStringLiteral("autopilot");
        },
        value_);
}

size_t qHash(const Info& info, size_t seed)
{
    // The id names the case and its payload exactly, as equality compares them.
    return qHashMulti(seed, info.value().index(), info.id());
}

Nav::Nav(QObject* parent)
    : QObject(parent)
{
}

void Nav::setDestination(Destination d)
{
    if (destination_ == d)
        return;
    // Stored before the signal, so a slot that reads destination() sees the new page.
    destination_ = d;
    emit destinationChanged(d);
}

void Nav::setInfo(const std::optional<Info>& info)
{
    info_ = info;
    emit infoChanged();
}

void Nav::setWindowShown(bool shown)
{
    if (windowShown_ == shown)
        return;
    windowShown_ = shown;
    emit windowShownChanged(shown);
}

void Nav::show(const std::optional<Info>& request)
{
    // Only a different sheet over an open one takes the delayed path; a close, a repeat or a first
    // opening goes straight to setInfo.
    if (info_ && request && *request != *info_) {
        setInfo(std::nullopt);
        QPointer<Nav> self(this);
        const Info next = *request;
        // The sheet is checked again when the timer fires. If B is waiting and C is requested
        // within the pause, C opens at once because nothing is open, and B's timer then finds C
        // and drops B.
        QTimer::singleShot(swapDelayMs, [self, next] {
            if (!self || self->info_)
                return;
            self->setInfo(next);
        });
        return;
    }
    setInfo(request);
}
