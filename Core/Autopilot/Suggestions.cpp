// The targets whose suggestion the user dismissed.
#include "Core/Autopilot/Suggestions.h"

#include "Platform/Files/UserDefaults.h"

#include <QJsonObject>

#include <cmath>

namespace Suggestions {
namespace {

const QString key = QStringLiteral("dismissedSuggestions");
// Dates a QDateTime holds with room to spare: about 300,000 years either side of 1970.
constexpr double maxSeconds = 1e13;

} // namespace

QHash<QString, QDateTime> dismissed()
{
    const auto record = UserDefaults::record(key);
    if (!record)
        return {};
    QHash<QString, QDateTime> map;
    for (auto it = record->constBegin(); it != record->constEnd(); ++it) {
        // One value that is not a number discards the whole record, so a caller gets either the
        // complete map or an empty one.
        if (!it.value().isDouble())
            return {};
        const double seconds = it.value().toDouble();
        if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds)
            return {};
        map.insert(it.key(), QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC));
    }
    return map;
}

void setDismissed(const QHash<QString, QDateTime>& dismissed)
{
    QJsonObject object;
    for (auto it = dismissed.constBegin(); it != dismissed.constEnd(); ++it)
        object.insert(it.key(), double(it.value().toMSecsSinceEpoch()) / 1000.0);
    UserDefaults::setRecord(key, object);
}

void dismiss(const QString& target, const QDateTime& now)
{
    QHash<QString, QDateTime> map = dismissed();
    // Inserting over an earlier entry restarts that target's span. The other entries have to be
    // read first, because setDismissed() builds the record from this map alone.
    map.insert(target, now);
    setDismissed(map);
}

bool isDismissed(const QString& target, const QDateTime& now)
{
    const QHash<QString, QDateTime> map = dismissed();
    const auto it = map.constFind(target);
    // The span is half open: with hiddenSeconds at 86,400, a target dismissed at noon is still
    // hidden at 11:59:59 the next day and shown again at noon.
    return it != map.constEnd() && double(it->msecsTo(now)) / 1000.0 < hiddenSeconds;
}

} // namespace Suggestions
