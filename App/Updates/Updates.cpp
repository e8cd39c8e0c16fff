// Updates: the version that ran last.
#include "App/Updates/Updates.h"

#include "Core/Log/Log.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"

namespace Updates {

namespace {

// The version that ran last, in the settings.
const QString lastRunVersionKey = QStringLiteral("lastRunVersion");

} // namespace

std::optional<QString> updatedFrom()
{
    // Kept in a static because noteRun() replaces the stored version: asked again in the same
    // process, it would find no change.
    static const std::optional<QString> from = noteRun(AppInfo::version());
    return from;
}

std::optional<QString> noteRun(const QString& current, const EventSink& log)
{
    // The earlier version must be read before the next line overwrites it. With "1.2" stored and
    // "1.3" running, "1.2" is returned and "1.3" is stored.
    const std::optional<QString> previous = UserDefaults::text(lastRunVersionKey);
    UserDefaults::setText(lastRunVersionKey, current);
    if (!previous || *previous == current)
        return std::nullopt;
    const QJsonObject fields { { QStringLiteral("from"), *previous }, { QStringLiteral("to"), current } };
    Log::to(log, QStringLiteral("updated"), fields);
    return previous;
}

} // namespace Updates
