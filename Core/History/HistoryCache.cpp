// The history's cache: one file per log day holding that day's aggregate.
#include "Core/History/HistoryCache.h"

#include "Core/History/HistoryFold.h"
#include "Core/Log/LogReader.h"
#include "Platform/Base/LocalDay.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/OwnFile.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Self/StandardError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

#include <unistd.h>

namespace {

using namespace HistoryStore;

// A sum of figures read back from a cache file.
constexpr double kMaxSum = 1e18;
// Cache dates: seconds since 2001-01-01 00:00:00 UTC, within about 3,000 years of it.
constexpr qint64 kReferenceDate = 978307200;
constexpr double kMaxReferenceSeconds = 1e11;

// Cache file form.

double referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDate);
}

std::optional<QDateTime> fromReferenceSeconds(const QJsonValue& value)
{
    const auto seconds = doubleOf(value);
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > kMaxReferenceSeconds)
        return std::nullopt;
    const qint64 ms = std::llround(*seconds * 1000.0) + kReferenceDate * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool finite(const HourBucket& bucket)
{
    return std::isfinite(bucket.swapSum) && std::isfinite(bucket.swapMax) && std::isfinite(bucket.loadMax);
}

QJsonObject bucketJson(const HourBucket& bucket)
{
    QJsonObject apps;
    for (auto it = bucket.apps.begin(); it != bucket.apps.end(); ++it)
        apps.insert(it.key(), qint64(it.value()));
    QStringList causes(bucket.causes.begin(), bucket.causes.end());
    causes.sort();
    QJsonObject json{
        {QStringLiteral("start"), referenceSeconds(bucket.start)},
        {QStringLiteral("samples"), qint64(bucket.samples)},
        {QStringLiteral("swapSum"), bucket.swapSum},
        {QStringLiteral("swapMax"), bucket.swapMax},
        {QStringLiteral("memFreeMin"), qint64(bucket.memFreeMin)},
        {QStringLiteral("loadMax"), bucket.loadMax},
        {QStringLiteral("reclaimMB"), qint64(bucket.reclaimMB)},
        {QStringLiteral("apps"), apps},
        {QStringLiteral("causes"), QJsonArray::fromStringList(causes)},
    };
    if (!bucket.leftAlone.isEmpty()) {
        QStringList leftAlone(bucket.leftAlone.begin(), bucket.leftAlone.end());
        leftAlone.sort();
        json.insert(QStringLiteral("leftAlone"), QJsonArray::fromStringList(leftAlone));
    }
    // Per lane cause: [first, last] or [first, last, first left alone], seconds since 1970.
    if (!bucket.seen.isEmpty()) {
        QJsonObject seen;
        for (auto it = bucket.seen.cbegin(); it != bucket.seen.cend(); ++it) {
            QJsonArray times{qint64(it->first), qint64(it->last)};
            if (it->aloneFrom)
                times.append(qint64(*it->aloneFrom));
            seen.insert(it.key(), times);
        }
        json.insert(QStringLiteral("seen"), seen);
    }
    return json;
}

// A bucket's "seen": each entry two or three whole seconds in order, for a cause of the hour.
std::optional<QHash<QString, HourBucket::Seen>> seenFrom(const QJsonValue& value, const QSet<QString>& causes)
{
    QHash<QString, HourBucket::Seen> seen;
    if (value.isUndefined())
        return seen;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonArray times = it.value().toArray();
        if (!it.value().isArray() || times.size() < 2 || times.size() > 3 || !causes.contains(it.key()))
            return std::nullopt;
        std::array<int64_t, 3> read{};
        for (qsizetype i = 0; i < times.size(); ++i) {
            const auto second = LogReader::integer(times.at(i));
            if (!second)
                return std::nullopt;
            read[size_t(i)] = *second;
        }
        HourBucket::Seen entry{read[0], read[1], times.size() == 3 ? std::optional<int64_t>(read[2]) : std::nullopt};
        if (entry.first > entry.last || (entry.aloneFrom && (*entry.aloneFrom < entry.first || *entry.aloneFrom > entry.last)))
            return std::nullopt;
        seen.insert(it.key(), entry);
    }
    return seen;
}

QJsonObject eventJson(const HistoryEvent& event)
{
    return QJsonObject{
        {QStringLiteral("at"), referenceSeconds(event.at)},
        {QStringLiteral("what"), event.what},
        {QStringLiteral("ids"), QJsonArray::fromStringList(event.ids)},
        {QStringLiteral("mb"), qint64(event.mb)},
        {QStringLiteral("survivors"), qint64(event.survivors)},
    };
}

// Strict reading: a key of the record missing or of another JSON type fails the whole file.
struct Reader {
    const QJsonObject& source;
    bool ok = true;

    QJsonValue take(const char* key)
    {
        const auto it = source.constFind(QLatin1String(key));
        if (it == source.constEnd()) {
            ok = false;
            return {};
        }
        return it.value();
    }
    int64_t integer(const char* key)
    {
        const auto value = LogReader::integer(take(key));
        ok = ok && value.has_value();
        return value.value_or(0);
    }
    double number(const char* key)
    {
        const auto value = doubleOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(0);
    }
    QString string(const char* key)
    {
        const auto value = stringOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(QString());
    }
    QStringList strings(const char* key)
    {
        const auto value = stringsOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(QStringList());
    }
    QJsonObject object(const char* key)
    {
        const QJsonValue value = take(key);
        ok = ok && value.isObject();
        return value.toObject();
    }
    QJsonArray array(const char* key)
    {
        const QJsonValue value = take(key);
        ok = ok && value.isArray();
        return value.toArray();
    }
    QDateTime date(const char* key)
    {
        const auto value = fromReferenceSeconds(take(key));
        ok = ok && value.has_value();
        return value.value_or(QDateTime());
    }
};

std::optional<int64_t> hourKey(const QString& name)
{
    // Decimal digits with an optional minus sign, nothing else.
    if (name.isEmpty() || name.size() > 12)
        return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-') && name.size() > 1))
            return std::nullopt;
    }
    return name.toLongLong();
}

std::optional<HourBucket> bucketFrom(const QJsonValue& value, int64_t hourNumber)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader read{object};
    HourBucket bucket;
    bucket.start = read.date("start");
    bucket.samples = clampMB(read.integer("samples"));
    bucket.swapSum = clampFigure(read.number("swapSum"), kMaxSum);
    bucket.swapMax = clampFigure(read.number("swapMax"), kMaxSum);
    bucket.memFreeMin = std::clamp<int64_t>(read.integer("memFreeMin"), 0, 100);
    bucket.loadMax = clampFigure(read.number("loadMax"), kMaxSum);
    bucket.reclaimMB = clampMB(read.integer("reclaimMB"));
    const QJsonObject apps = read.object("apps");
    const QStringList causes = read.strings("causes");
    if (!read.ok)
        return std::nullopt;
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        const auto mb = LogReader::integer(it.value());
        if (!mb)
            return std::nullopt;
        bucket.apps.insert(it.key(), clampMB(*mb));
    }
    bucket.causes = QSet<QString>(causes.begin(), causes.end());
    // Files written before it have none.
    for (const QString& id : stringsOf(object.value(QLatin1String("leftAlone"))).value_or(QStringList()))
        if (bucket.causes.contains(id))
            bucket.leftAlone.insert(id);
    auto seen = seenFrom(object.value(QLatin1String("seen")), bucket.causes);
    if (!seen)
        return std::nullopt;
    bucket.seen = std::move(*seen);
    // The key and the start always agree in a file this program wrote.
    if (bucket.start != hourStart(hourNumber))
        return std::nullopt;
    return bucket;
}

std::optional<HistoryEvent> eventFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader read{object};
    HistoryEvent event;
    event.at = read.date("at");
    event.what = read.string("what");
    event.ids = read.strings("ids");
    event.mb = clampMB(read.integer("mb"));
    event.survivors = clampMB(read.integer("survivors"));
    if (!read.ok)
        return std::nullopt;
    return event;
}

// Moves a cache file that Mirev did not write aside, kept for whoever put it there, and says so.
void moveAside(const QString& path, const QString& why)
{
    if (OwnFile::moveAside(path))
        StandardError::say(QStringLiteral("the history cache file %1 is %2; moved aside to %1.unreadable and folded "
                                          "again from the log").arg(path, why));
}

} // namespace

namespace HistoryStore {

std::optional<DayAggregate> readCache(const QString& path, const QString& day)
{
    // Never through a link, never a pipe or a device, never more than a cache file can hold.
    const SmallFile::Content read = SmallFile::readRegular(path, HistoryStore::maxCacheBytes, SmallFile::Links::refuse);
    if (read.status == SmallFile::Content::Status::tooLarge || read.status == SmallFile::Content::Status::notRegular)
        moveAside(path, read.error);
    if (!read.ok())
        return std::nullopt;
    auto aggregate = DayAggregate::decode(read.bytes);
    if (!aggregate || aggregate->format != DayAggregate::currentFormat || aggregate->day != day)
        return std::nullopt;
    return aggregate;
}

void writeCache(const QString& path, const DayAggregate& aggregate)
{
    const auto json = aggregate.encode();
    // A day that outgrew the bound is not cached: each load folds it from its log, as after a failed write.
    if (!json || json->size() > HistoryStore::maxCacheBytes)
        return;
    // A new file renamed into place: a concurrent load reads the old file or the new one whole, and
    // a link put in the file's place is replaced, never written through.
    OwnFile::replace(path, *json);
}

// The cache folder (and Mirev's own cache folder above the default one) is the owner's alone: it
// names every process of the machine. Folders and files an earlier version left readable by
// everyone are tightened once a run.
void makePrivate(const QString& cacheDir)
{
    static QMutex mutex;
    static QSet<QString> done;
    Folders::makePrivate(cacheDir);
    QMutexLocker lock(&mutex);
    if (done.contains(cacheDir))
        return;
    done.insert(cacheDir);
    if (QDir::cleanPath(cacheDir) == QDir::cleanPath(Folders::history()))
        OwnFile::makeOwnerOnly(Folders::cache(), false);
    OwnFile::makeOwnerOnly(cacheDir, true);
}

} // namespace HistoryStore

std::optional<QByteArray> DayAggregate::encode() const
{
    QJsonObject hoursJson;
    for (auto it = hours.begin(); it != hours.end(); ++it) {
        if (!finite(it.value()))
            return std::nullopt;
        hoursJson.insert(QString::number(it.key()), bucketJson(it.value()));
    }
    QJsonArray eventsJson;
    for (const HistoryEvent& event : events)
        eventsJson.append(eventJson(event));
    QJsonObject titlesJson;
    for (auto it = titles.begin(); it != titles.end(); ++it)
        titlesJson.insert(it.key(), it.value());
    const QJsonObject object{
        {QStringLiteral("format"), qint64(format)},
        {QStringLiteral("day"), day},
        {QStringLiteral("offset"), qint64(offset)},
        {QStringLiteral("hours"), hoursJson},
        {QStringLiteral("events"), eventsJson},
        {QStringLiteral("titles"), titlesJson},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DayAggregate> DayAggregate::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Reader read{object};
    DayAggregate aggregate;
    aggregate.format = read.integer("format");
    aggregate.day = read.string("day");
    const int64_t offset = read.integer("offset");
    const QJsonObject hoursJson = read.object("hours");
    const QJsonArray eventsJson = read.array("events");
    const QJsonObject titlesJson = read.object("titles");
    // A negative offset is no position in a file: the whole file is not trusted.
    if (!read.ok || offset < 0)
        return std::nullopt;
    aggregate.offset = uint64_t(offset);
    for (auto it = hoursJson.begin(); it != hoursJson.end(); ++it) {
        const auto key = hourKey(it.key());
        if (!key)
            return std::nullopt;
        auto bucket = bucketFrom(it.value(), *key);
        if (!bucket)
            return std::nullopt;
        aggregate.hours.insert(*key, std::move(*bucket));
    }
    aggregate.events.reserve(eventsJson.size());
    for (const QJsonValue& value : eventsJson) {
        auto event = eventFrom(value);
        if (!event)
            return std::nullopt;
        aggregate.events.append(std::move(*event));
    }
    for (auto it = titlesJson.begin(); it != titlesJson.end(); ++it) {
        const auto title = stringOf(it.value());
        if (!title)
            return std::nullopt;
        aggregate.titles.insert(it.key(), *title);
    }
    return aggregate;
}

namespace HistoryStore {

QString cacheDir()
{
    return Folders::history();
}

bool isCacheName(const QByteArray& name)
{
    return LocalDay::isNamed(name.constData(), ".json");
}

void removeStaleWrites(const QString& cacheDir)
{
    OwnFile::removeStale(cacheDir, isCacheName);
}

} // namespace HistoryStore
