// The event log folded into hourly buckets, cached per day, and the fixes the history lists.
#include "Core/History.h"

#include "Core/Diagnoser.h"
#include "Core/Fmt.h"
#include "Core/LogReader.h"
#include "Core/Programs.h"
#include "Core/TickReader.h"
#include "Platform/Folders.h"
#include "Platform/LocalDay.h"
#include "Platform/SmallFile.h"
#include "Platform/StandardError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Turns the day logs into hourly figures, fix events and finding titles, and answers the history's
// questions from them. foldDays takes each day from the memo, its cache file or an empty
// aggregate, and ingest reads on from the stored offset, handing each complete line to fold, which
// picks the folding function by the line's kind. saveDays then writes the days that grew. An
// aggregate's offset must match exactly the lines folded into it, or lines would be counted twice
// or lost. HistoryData merges the days for lanes and swap drops; WeekProof works on the days
// themselves.
constexpr int64_t kHour = 3600;
constexpr int64_t kHourMs = kHour * 1000;
// MB figures stay below 2^43, so that a sum of them shifted into bytes still fits 64 bits.
constexpr int64_t kMaxMB = (int64_t(1) << 43) - 1;
// One logged figure (GB, load): far above any machine, far below overflowing a day's sums.
constexpr double kMaxFigure = 1e12;
// A sum of figures read back from a cache file.
constexpr double kMaxSum = 1e18;
// Cache dates: seconds since 2001-01-01 00:00:00 UTC, within about 3,000 years of it.
constexpr qint64 kReferenceDate = 978307200;
constexpr double kMaxReferenceSeconds = 1e11;
// Bytes asked of the log per read, 1 MiB; ingest's buffer holds this much on top of one unfinished
// line.
constexpr qint64 kChunk = 1 << 20;

// A negative amount becomes 0 and a huge one kMaxMB. Sample, ended and survivor counts read from
// files go through the same bound, so that adding them cannot overflow.
int64_t clampMB(int64_t value)
{
    return std::clamp<int64_t>(value, 0, kMaxMB);
}

// With both arguments in range the raw sum is at most 2^44 - 2, far from overflow, and the clamp
// brings it back under the bound, so results can be added again.
int64_t addMB(int64_t a, int64_t b)
{
    return clampMB(a + b); // both already within 0..kMaxMB
}

// NaN and the infinities become 0, not max: std::clamp would hand a NaN through, and one such
// figure would spoil the whole sum it is added to.
double clampFigure(double value, double max)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, max) : 0.0;
}

// Hours are numbered from 1970 in UTC, so hour 472222 starts at second 1699999200. A day's hours
// are keyed by that number, whatever the local time zone is.
QDateTime hourStart(int64_t hourNumber)
{
    return QDateTime::fromMSecsSinceEpoch(hourNumber * kHourMs, Qt::UTC);
}

// JSON value reading rules of the fold.

std::optional<double> doubleOf(const QJsonValue& value)
{
    // No conversion between JSON types: a figure written as a string counts as absent, just like a
    // missing key, and the caller decides on the default.
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> stringOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> flagOf(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QStringList> stringsOf(const QJsonValue& value)
{
    // One element that is not a string voids the whole list. An empty array is a valid empty list,
    // distinct from nullopt, although the folds treat both as nothing.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

int64_t countOf(const QJsonValue& value)
{
    return value.isArray() ? value.toArray().size() : 0;
}

// Finds the hour's bucket or adds an empty one, so merely asking for an hour makes it appear in
// the history. Call it only for a line that belongs to that hour.
HourBucket& bucketOf(DayAggregate& aggregate, int64_t hourNumber)
{
    auto it = aggregate.hours.find(hourNumber);
    if (it == aggregate.hours.end())
        it = aggregate.hours.insert(hourNumber, HourBucket::make(hourNumber));
    return it.value();
}

// A tick without usable figures still counts as a sample: swap and load default to 0, free memory
// to 100, which cannot lower the hour's minimum. The figures are added before the app list is
// looked at, so a bad list costs only the apps.
void foldTick(const QJsonObject& line, HourBucket& bucket)
{
    const double swap = clampFigure(doubleOf(line.value(QLatin1String("swapGB"))).value_or(0), kMaxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(LogReader::integer(line.value(QLatin1String("memFreePct"))).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(doubleOf(line.value(QLatin1String("load"))).value_or(0), kMaxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    const QJsonValue top = line.value(QLatin1String("top"));
    if (!top.isArray())
        return;
    const QJsonArray entries = top.toArray();
    // An entry that is not an array rejects the whole list before anything is stored, while an
    // array of the wrong size or with wrong types is only passed over below.
    for (const QJsonValue& entry : entries)
        if (!entry.isArray())
            return;
    for (const QJsonValue& entry : entries) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2)
            continue;
        const auto name = stringOf(pair.at(0));
        const auto mb = LogReader::integer(pair.at(1));
        if (!name || !mb)
            continue;
        // A name not seen in this hour starts at 0, and the bucket keeps the largest amount, not a
        // sum: ticks of 300, 500 and 400 MB leave 500.
        int64_t& held = bucket.apps[*name];
        held = std::max(held, clampMB(*mb));
    }
}

// What the fold of one file keeps from line to line, so that the lines of a busy log, which mostly
// repeat the line of their kind before them, cost little. Every figure comes out as the fold of
// each line on its own gives it.
struct FoldState {
    // The apps of the last tick's hour, by the largest MB a tick gave each: put into the hour's
    // bucket (the largest of both) at the next tick of another hour and at the end.
    struct App {
        // Kept as bytes and turned into a QString only in flush, so an app repeated over many
        // ticks of one hour is converted once.
        QByteArray name;
        int64_t mb = 0;
    };
    // The hour that the amounts in apps belong to; empty when none are waiting for flush.
    std::optional<int64_t> appsHour;
    std::vector<App> apps;
    std::vector<size_t> guess;  // where the last tick's entries were found in apps, by position

    // The last diagnosis line's hour and lists. A line of the same hour with the same lists changes
    // nothing but the reclaimable amount, while no other line has changed that hour's causes.
    std::optional<int64_t> diagnosisHour;
    // The lists of the last diagnosis line that was folded, in the joined form foldDiagnosis
    // builds. The string below is the scratch for the next line; the two are swapped, so their
    // memory is reused.
    std::string diagnosisLists;
    std::string lists;

    // Must run before the state is dropped, or the apps gathered since the last change of hour are
    // lost. Merging by the largest makes it harmless to flush one hour several times, as happens
    // when ticks go back to an earlier hour. The guesses stay, since app() checks each before
    // using it.
    void flush(DayAggregate& aggregate)
    {
        if (!appsHour)
            return;
        HourBucket& bucket = bucketOf(aggregate, *appsHour);
        for (const App& app : apps) {
            int64_t& held = bucket.apps[QString::fromLatin1(app.name)];
            held = std::max(held, app.mb);
        }
        apps.clear();
        appsHour.reset();
    }

    // Returns the amount held for a name, trying first the place where the entry at this position
    // was found last time. If the last tick listed A, B and this one lists B, A, position 0 still
    // points at A, the names differ, and the scan finds B at 1 and remembers it. The reference
    // lasts only until the next call, because push_back may move the vector.
    int64_t& app(size_t position, QByteArrayView name)
    {
        if (guess.size() <= position)
            guess.resize(position + 1, 0);
        size_t& at = guess[position];
        if (at >= apps.size() || apps[at].name != name) {
            at = 0;
            while (at < apps.size() && apps[at].name != name)
                ++at;
            if (at == apps.size())
                apps.push_back({name.toByteArray(), 0});
        }
        return apps[at].mb;
    }
};

// foldTick over what the reader found.
void foldTick(const TickReader& line, int64_t hour, DayAggregate& aggregate, FoldState& state)
{
    // These steps have to give the same figures as the QJsonObject form above, defaults and clamps
    // included, since which of the two folds a tick depends only on whether TickReader could read
    // it.
    HourBucket& bucket = bucketOf(aggregate, hour);
    const double swap = clampFigure(TickReader::real(line.swapGB()).value_or(0), kMaxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(TickReader::integer(line.memFreePct()).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(TickReader::real(line.load()).value_or(0), kMaxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    if (!line.topIsArray())
        return;
    for (const TickReader::Entry& entry : line.top())
        if (!entry.array)
            return;
    // The amounts held belong to a single hour, so a tick of another hour first moves them to
    // their own bucket. An empty appsHour differs from every hour too, and flush then does
    // nothing.
    if (state.appsHour != hour) {
        state.flush(aggregate);
        state.appsHour = hour;
    }
    size_t position = 0;
    for (const TickReader::Entry& entry : line.top()) {
        if (entry.size != 2 || !entry.first.string)
            continue;
        const auto mb = TickReader::integer(entry.second.number);
        if (!mb)
            continue;
        // The position advances only for entries that are used, so a skipped entry does not shift
        // the guesses of those after it. A name listed twice in one tick ends at its larger
        // amount.
        int64_t& held = state.app(position++, entry.first.text);
        held = std::max(held, clampMB(*mb));
    }
}

// Findings go in first because an id counts as left alone only if it is among the hour's causes.
// That keeps leftAlone a subset of causes, the rule bucketFrom applies again when reading a cache
// file. A cause from an earlier line of the same hour is enough.
void foldDiagnosis(const QJsonObject& line, HourBucket& bucket)
{
    const int64_t reclaim = clampMB(LogReader::integer(line.value(QLatin1String("reclaimableMB"))).value_or(0));
    bucket.reclaimMB = std::max(bucket.reclaimMB, reclaim);
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    for (const QString& id : findings)
        bucket.causes.insert(id);
    for (const QString& id : stringsOf(line.value(QLatin1String("leftAlone"))).value_or(QStringList()))
        if (bucket.causes.contains(id))
            bucket.leftAlone.insert(id);
}

// foldDiagnosis over what the reader found: a list of findings or of those left alone counts only
// when every element is a string, each list on its own.
void foldDiagnosis(const TickReader& line, int64_t hour, DayAggregate& aggregate, FoldState& state)
{
    HourBucket& bucket = bucketOf(aggregate, hour);
    // Done before the comparison of the lists, because the amount may change from line to line
    // while the lists stay the same.
    const int64_t reclaim = clampMB(TickReader::integer(line.reclaimableMB()).value_or(0));
    bucket.reclaimMB = std::max(bucket.reclaimMB, reclaim);
    const auto strings = [](bool isArray, const auto& entries) {
        return isArray
            && std::all_of(entries.cbegin(), entries.cend(), [](const TickReader::Entry& e) { return !e.array && e.first.string; });
    };
    const bool findings = strings(line.findingsIsArray(), line.findings());
    const bool leftAlone = strings(line.leftAloneIsArray(), line.leftAlone());
    // Both lists as they count, each text ended by a byte no text holds.
    std::string& lists = state.lists;
    lists.clear();
    // The closing \x02 is written even for a list that does not count, which keeps the two lists
    // apart: findings [a] alone gives a \x01 \x02 \x02, left alone [a] alone gives \x02 a \x01
    // \x02. An invalid list looks like an empty one, which is right, as neither adds anything.
    for (const auto& [counts, entries] : {std::pair{findings, &line.findings()}, std::pair{leftAlone, &line.leftAlone()}}) {
        if (counts)
            for (const TickReader::Entry& entry : *entries)
                lists.append(entry.first.text.data(), size_t(entry.first.text.size())).push_back('\x01');
        lists.push_back('\x02');
    }
    // Inserting the same ids into the hour's sets again would change nothing, so the line is done.
    // This holds only while no other line has touched the causes, which is why fold resets
    // diagnosisHour before it folds a line from its document.
    if (state.diagnosisHour == hour && lists == state.diagnosisLists)
        return;
    state.diagnosisHour = hour;
    std::swap(state.diagnosisLists, lists);
    if (findings)
        for (const TickReader::Entry& entry : line.findings())
            bucket.causes.insert(QString::fromLatin1(entry.first.text));
    if (leftAlone)
        for (const TickReader::Entry& entry : line.leftAlone()) {
            const QString id = QString::fromLatin1(entry.first.text);
            if (bucket.causes.contains(id))
                bucket.leftAlone.insert(id);
        }
}

// Adds an event for a remedy that was carried out; lines with a refused or needsConfirmation
// member, or with quit false, add none. A browser finding or a line with a quit member reads
// "Quit", so app:Foo with quit true gives "Quit Foo". Others read "Ended" and take their label
// from the titles folded so far, so a title logged later does not change the text.
void foldRemedy(const QJsonObject& line, const QDateTime& at, int64_t survivors, DayAggregate& aggregate)
{
    const auto finding = stringOf(line.value(QLatin1String("finding")));
    if (!finding)
        return;
    if (line.contains(QLatin1String("refused")) || line.contains(QLatin1String("needsConfirmation")))
        return;
    const auto quit = flagOf(line.value(QLatin1String("quit")));
    if (quit && !*quit)
        return;
    QString what;
    if (finding->startsWith(QLatin1String("browser:")) || line.contains(QLatin1String("quit"))) {
        QString name = *finding;
        name.remove(QStringLiteral("browser:"));
        name.remove(QStringLiteral("app:"));
        what = QStringLiteral("Quit ") + name;
    } else {
        what = QStringLiteral("Ended ") + HistoryStore::label(*finding, aggregate.titles);
    }
    const int64_t mb = clampMB(LogReader::integer(line.value(QLatin1String("gainMB"))).value_or(0));
    aggregate.events.append(HistoryEvent{at, what, {*finding}, mb, survivors});
}

// Replaces the single "Ended" events that a Free covers with one event, so that their gain is not
// listed twice. Its amount is the sum of those events: two endings of 100 and 50 MB, 30 seconds
// earlier and both among the findings, become one event of 150 MB. With nothing absorbed the
// amount is 0.
void foldFree(const QJsonObject& line, const QDateTime& at, int64_t survivors, DayAggregate& aggregate)
{
    const auto cancelled = flagOf(line.value(QLatin1String("cancelled")));
    if (cancelled && *cancelled)
        return;
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    QList<HistoryEvent> absorbed;
    for (const HistoryEvent& event : std::as_const(aggregate.events)) {
        // Only texts beginning with "Ended" qualify, so quits and autopilot events stay as they
        // are. An event exactly 90 seconds old is already too old.
        if (!event.what.startsWith(QLatin1String("Ended")) || event.at.msecsTo(at) >= 90 * 1000)
            continue;
        const bool covered = std::all_of(event.ids.begin(), event.ids.end(),
                                         [&](const QString& id) { return findings.contains(id); });
        if (covered)
            absorbed.append(event);
    }
    int64_t mb = 0;
    for (const HistoryEvent& event : std::as_const(absorbed))
        mb = addMB(mb, clampMB(event.mb));
    // Removal compares whole events, so the collected copies are enough to find the originals. It
    // comes after the sum and before the append, which keeps the new event out of both.
    aggregate.events.removeIf([&](const HistoryEvent& event) { return absorbed.contains(event); });
    const QString what = QStringLiteral("Free \u00B7 ") + QString::number(findings.size()) + QStringLiteral(" ended");
    aggregate.events.append(HistoryEvent{at, what, findings, mb, survivors});
}

// Cache file form.

double referenceSeconds(const QDateTime& date)
{
    // Milliseconds become fractional seconds from 2001: one and a half seconds after that midnight
    // is written as 1.5.
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDate);
}

// The range is checked before any arithmetic, so that seconds times 1000, at most 1e14, fits the
// integer. Rounding instead of cutting off restores the exact millisecond, as a fraction such as
// .001 has no exact double.
std::optional<QDateTime> fromReferenceSeconds(const QJsonValue& value)
{
    const auto seconds = doubleOf(value);
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > kMaxReferenceSeconds)
        return std::nullopt;
    const qint64 ms = std::llround(*seconds * 1000.0) + kReferenceDate * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// JSON has no form for NaN or infinity, so encode refuses a day holding one and that day is not
// cached.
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
    // Sets have no fixed order; sorting gives the same bytes for the same causes on each write.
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
    // Written only when it has members, and bucketFrom reads it outside the strict Reader, so its
    // absence is no error.
    if (!bucket.leftAlone.isEmpty()) {
        QStringList leftAlone(bucket.leftAlone.begin(), bucket.leftAlone.end());
        leftAlone.sort();
        json.insert(QStringLiteral("leftAlone"), QJsonArray::fromStringList(leftAlone));
    }
    return json;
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
    // Once false it stays false. The getters return a default after a failure, so a caller may
    // read all its keys in a row and check ok once, but must do so before using the values. The
    // source is held by reference and has to outlive the reader.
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
    // The read comes before the test of ok in each getter, and a missing key arrives as a null
    // value, which then fails the type check as well.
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

// The limit of 12 characters keeps toLongLong from overflowing. "-12" passes, a lone "-" does not,
// and the test below 128 refuses digits of other scripts, which isDigit accepts.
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

// A wrong type or missing key rejects the bucket, and with it the whole cache file; a number out
// of range is only clamped. So a memFreeMin of 250 is read as 100, while the string "250" makes
// the day be folded again from its log.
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
    // The message appears only when the move worked. Both values are filled in by one arg call, so
    // a path that itself contains %2 is not taken for a placeholder.
    if (SmallFile::moveAside(path))
        StandardError::say(QStringLiteral("the history cache file %1 is %2; moved aside to %1.unreadable and folded "
                                          "again from the log").arg(path, why));
}

// Returns nothing for any file it cannot use, and foldDays then starts the day afresh from its
// log. Only an oversized or non-regular file is moved aside; one that merely fails to decode stays
// until the day's next write replaces it.
std::optional<DayAggregate> readCache(const QString& path, const QString& day)
{
    // Never through a link, never a pipe or a device, never more than a cache file can hold.
    const SmallFile::Content read = SmallFile::readRegular(path, HistoryStore::maxCacheBytes, SmallFile::Links::refuse);
    if (read.status == SmallFile::Content::Status::tooLarge || read.status == SmallFile::Content::Status::notRegular)
        moveAside(path, read.error);
    if (!read.ok())
        return std::nullopt;
    auto aggregate = DayAggregate::decode(read.bytes);
    // The day inside the file must match the one asked for, so a cache file copied to another
    // day's name is not taken for that day.
    if (!aggregate || aggregate->format != 1 || aggregate->day != day)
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
    SmallFile::replace(path, *json);
}

// The cache folder (and Mirev's own cache folder above the default one) is the owner's alone: it
// names every process of the machine. Folders and files an earlier version left readable by
// everyone are tightened once a run.
void makePrivate(const QString& cacheDir)
{
    // Loads may run at the same time, so the set of folders already done is shared under a lock.
    // The lock is held to the end, so a second load of the same folder waits until it has been
    // tightened.
    static QMutex mutex;
    static QSet<QString> done;
    Folders::makePrivate(cacheDir);
    QMutexLocker lock(&mutex);
    if (done.contains(cacheDir))
        return;
    done.insert(cacheDir);
    // Only the default history folder has Mirev's own cache folder above it. For a folder given by
    // a caller, the parent is left as it is.
    if (QDir::cleanPath(cacheDir) == QDir::cleanPath(Folders::history()))
        SmallFile::makeOwnerOnly(Folders::cache(), false);
    SmallFile::makeOwnerOnly(cacheDir, true);
}

} // namespace

// HourBucket

HourBucket HourBucket::make(int64_t hourNumber)
{
    HourBucket bucket;
    bucket.start = hourStart(hourNumber);
    return bucket;
}

double HourBucket::swapMean() const
{
    // An hour known only from diagnosis lines has no samples; its mean is 0 rather than a division
    // by zero. Four samples summing to 10 GB give 2.5.
    return samples == 0 ? 0.0 : swapSum / double(samples);
}

// HistoryEvent

QString HistoryEvent::id() const
{
    // The time in seconds since 1970, in the shortest form that reads back as the same double,
    // then the text. to_chars writes a whole number without a point, so ".0" is added: 1700000123
    // seconds and "Quit Foo" give 1700000123.0|Quit Foo. Two events with the same millisecond and
    // text share an id.
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    QString number = QString::fromLatin1(text, result.ptr - text);
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')))
        number += QStringLiteral(".0");
    return number + QLatin1Char('|') + what;
}

// DayAggregate

DayAggregate DayAggregate::fresh(const QString& day)
{
    DayAggregate aggregate;
    aggregate.day = day;
    return aggregate;
}

// Writes all that decode needs, the offset included, so that a later load reads only what the log
// gained. One figure that is not finite gives nothing at all rather than a day with an hour
// missing.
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

// All or nothing: one bad hour, event or title fails the day. Keeping the good parts would be
// wrong, because the offset says that everything before it has been folded, and the lost lines
// would not be read again.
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

// HistoryStore

namespace HistoryStore {

QString cacheDir()
{
    return Folders::history();
}

// Saving comes before the days are moved out, since saveDays still reads them. A caller that wants
// to show the days before anything is written can call the two steps itself.
QList<DayAggregate> load(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo)
{
    Loaded loaded = foldDays(logDir, cacheDir, memo);
    saveDays(cacheDir, loaded);
    return std::move(loaded.days);
}

Loaded foldDays(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo)
{
    static const QString extension = QStringLiteral(".jsonl");
    struct LogFile {
        QByteArray name; // UTF-8, for code-point order
        QString day;
        QString path;
        qint64 size;
    };
    QList<LogFile> files;
    // Regular files only (and links to them): a pipe named like a log day would block the read.
    const QFileInfoList entries = QDir(logDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // A file named just ".jsonl" has no day in its name and is passed over.
        if (name.size() <= extension.size() || !name.endsWith(extension))
            continue;
        files.append({name.toUtf8(), name.chopped(extension.size()), entry.filePath(), entry.size()});
    }
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.name < b.name; });

    makePrivate(cacheDir);
    Loaded loaded;
    // All slots exist before a thread starts, and data() is taken once here, so the threads write
    // to separate elements and the list neither grows nor detaches under them.
    loaded.days.resize(files.size());
    // One char per day rather than a bool: vector<bool> packs neighbours into shared bytes, which
    // threads could not set independently.
    std::vector<char> grew(size_t(files.size()), 0);
    DayAggregate* const days = loaded.days.data();
    // Each day from the memo, else its cache file, else fresh, then what its log gained folded in.
    const auto day = [&](qsizetype i) {
        const LogFile& file = files.at(i);
        DayAggregate& aggregate = days[i];
        if (const auto it = memo.constFind(file.day); it != memo.constEnd())
            aggregate = it.value();
        else if (auto cached = readCache(cacheDir + QLatin1Char('/') + file.day + QStringLiteral(".json"), file.day))
            aggregate = std::move(*cached);
        else
            aggregate = DayAggregate::fresh(file.day);

        // The offset decides what is read. With an offset of 500, a log of 500 bytes needs
        // nothing, one of 800 is read from byte 500, and one of 300 must have been cut or
        // replaced, so the day starts over. A day that needs no reading is not marked as grown and
        // so not written again.
        const uint64_t size = uint64_t(std::max<qint64>(file.size, 0));
        if (size < aggregate.offset)
            aggregate = DayAggregate::fresh(file.day);
        if (size > aggregate.offset) {
            grew[size_t(i)] = 1;
            ingest(aggregate, file.path);
        }
    };
    // Days fold apart from each other: several at once on threads of this load's own, which share
    // its priority, the largest files first.
    std::vector<qsizetype> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&files](qsizetype a, qsizetype b) { return files.at(a).size > files.at(b).size; });
    // Each fetch and increment gives out an index once, so no day is folded by two threads, and a
    // thread that finishes early takes the next one.
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (size_t at = next++; at < order.size(); at = next++)
            day(order[at]);
    };
    std::vector<std::thread> helpers;
    // The calling thread works too and is counted here: 14 days on 8 cores start 7 helpers.
    // idealThreadCount may be smaller than the number of days but is raised to at least 1, and
    // with no files no helper starts.
    const size_t threads = std::min<size_t>(order.size(), size_t(std::max(1, QThread::idealThreadCount())));
    for (size_t t = 1; t < threads; ++t) {
        try {
            // The exception must not leave this function: destroying the helpers already running
            // without joining them would end the program. The threads that did start, and this
            // one, take all the days between them.
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads, the same days
        }
    }
    work();
    // The helpers use this function's locals by reference, so they must be finished before grew is
    // read and before the function returns.
    for (std::thread& helper : helpers)
        helper.join();
    for (qsizetype i = 0; i < files.size(); ++i)
        if (grew[size_t(i)])
            loaded.grown.append(i);
    return loaded;
}

void saveDays(const QString& cacheDir, const Loaded& loaded)
{
    // An unchanged day keeps the cache file it has.
    for (const qsizetype i : loaded.grown) {
        const DayAggregate& day = loaded.days.at(i);
        writeCache(cacheDir + QLatin1Char('/') + day.day + QStringLiteral(".json"), day);
    }
    // A day whose log has gone (the log keeps two weeks) is never read again: its cache file goes too.
    QSet<QString> logged;
    for (const DayAggregate& day : loaded.days)
        logged.insert(day.day + QStringLiteral(".json"));
    QDir cache(cacheDir);
    // Links whose target is gone and hidden entries are listed too, so they can be removed as
    // well. Only names that isCacheName accepts go; any other .json file in the folder stays.
    for (const QString& name : cache.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden))
        if (!logged.contains(name) && isCacheName(QFile::encodeName(name)))
            cache.remove(name);
}

bool isCacheName(const QByteArray& name)
{
    return LocalDay::isNamed(name.constData(), ".json");
}

void removeStaleWrites(const QString& cacheDir)
{
    SmallFile::removeStale(cacheDir, isCacheName);
}

namespace {
// Declared here because ingest calls it while its definition comes after kinds, which it uses.
void fold(QByteArrayView line, DayAggregate& aggregate, bool tickReader, FoldState& state);
}

// Folds the complete lines after aggregate.offset and moves the offset past them. An unfinished
// last line is left for the next call. If the file cannot be opened the aggregate stays as it was,
// offset included, so the next load tries again.
void ingest(DayAggregate& aggregate, const QString& path)
{
    // A regular file only, opened without blocking: a pipe put in its place since it was listed is not read.
    struct stat st {};
    const int fd = SmallFile::openRegular(QFile::encodeName(path).constData(), SmallFile::Links::follow, st);
    QFile file;
    // Once open succeeds, QFile closes the descriptor; when it fails, the descriptor is still this
    // function's to close. Unbuffered, because the loop below reads large chunks into its own
    // buffer.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (aggregate.offset > 0) {
        // The byte before the offset is the newline that ended the last folded line. When it is
        // not, this is not the file the aggregate was folded from (or the position fails):
        // fold it from its start.
        char before = 0;
        // The offset may come from a cache file, so it is compared with the largest qint64 before
        // the cast. Reading this one byte also leaves the file exactly at the offset, so the loop
        // needs no further seek.
        const bool aligned = aggregate.offset <= uint64_t(std::numeric_limits<qint64>::max())
            && file.seek(qint64(aggregate.offset) - 1) && file.read(&before, 1) == 1 && before == '\n';
        if (!aligned) {
            aggregate = DayAggregate::fresh(aggregate.day);
            if (!file.seek(0))
                return;
        }
    }

    // One buffer for the whole file: what follows the offset of an unfinished line at its start,
    // then the next chunk read after it.
    FoldState state;
    // Puts the apps still held into their bucket however the function ends. It is declared after
    // the state, so it runs before the state is destroyed.
    const auto flush = qScopeGuard([&] { state.flush(aggregate); });
    // At the top of each round held is at most maxLineBytes, since a longer rest switches to
    // skipping and sets it to 0. A full chunk read behind it therefore fits.
    QByteArray storage(kChunk + LogReader::maxLineBytes, Qt::Uninitialized);
    char* const data = storage.data();
    qsizetype held = 0;         // bytes after the offset at the buffer's start: an unfinished line
    uint64_t skipped = 0;       // bytes of a line over the bound passed over, past the offset
    bool skipping = false;
    for (;;) {
        // The end of the file and a read error end the loop alike. The offset then stands after
        // the last complete line, so the next call goes on from there.
        const qint64 got = file.read(data + held, kChunk);
        if (got <= 0)
            break;
        const qsizetype filled = held + qsizetype(got);
        qsizetype begin = 0;    // the buffer's byte at the offset
        // Inside a line over the bound nothing is held, so the buffer contains only new bytes.
        // Without a line feed they are just counted. With one at index 9, begin becomes 10 and the
        // offset moves by skipped + 10. Until then the offset stays at the line's start, so a
        // later call passes over it from there again.
        if (skipping) {
            const char* feed = static_cast<const char*>(std::memchr(data, '\n', size_t(filled)));
            if (!feed) {
                skipped += uint64_t(filled);
                continue;
            }
            begin = feed - data + 1;
            aggregate.offset += skipped + uint64_t(begin);
            skipped = 0;
            skipping = false;
        }
        // The last line feed bounds the work to complete lines; what comes after it waits for the
        // next chunk.
        const char* lastFeed = static_cast<const char*>(::memrchr(data + begin, '\n', size_t(filled - begin)));
        if (lastFeed) {
            const qsizetype last = lastFeed - data;
            const qsizetype first = begin;
            // The byte at last is a line feed, so memchr finds one in each round. Empty lines and
            // lines over the bound are not folded but still count towards the offset.
            while (begin <= last) {
                const char* newline = static_cast<const char*>(std::memchr(data + begin, '\n', size_t(last + 1 - begin)));
                const qsizetype end = newline - data;
                if (end > begin && end - begin <= LogReader::maxLineBytes)
                    fold(QByteArrayView(data + begin, end - begin), aggregate, true, state);
                begin = end + 1;
            }
            // Moved only after the lines are folded, and by all their bytes with the line feeds:
            // from first 0 to last 99 it is 100. This keeps the byte before the offset a line
            // feed, which the check at the next start relies on.
            aggregate.offset += uint64_t(last + 1 - first);
        }
        held = filled - begin;
        // The rest may overlap its new place at the start of the buffer, so memmove is needed, not
        // memcpy.
        std::memmove(data, data + begin, size_t(held));
        // A line over the bound is never held whole: it is passed over to its line feed.
        if (held > LogReader::maxLineBytes) {
            skipped = uint64_t(held);
            held = 0;
            skipping = true;
        }
    }
}

// The closing quote is part of each pattern, so "kill" does not match a longer kind that begins
// with it. A new kind has to be added here as well as to the branches in fold, or its lines are
// dropped before they are parsed. The list is a local static because several threads may ask for
// it first at the same time.
const QList<QByteArray>& kinds()
{
    static const QList<QByteArray> patterns = [] {
        QList<QByteArray> list;
        for (const char* kind : {"tick", "diagnosis", "finding", "remedy", "fixAll", "autopilot", "kill"})
            list.append(QByteArray("\"kind\":\"") + kind + '"');
        return list;
    }();
    return patterns;
}

namespace {

// Folds one line into the aggregate. Lines without a known kind are dropped by a byte search,
// ticks and diagnoses go through TickReader where it can read them, and the rest are parsed as
// JSON. The match is only a filter: the text may sit inside another value, so the document's own
// kind decides in the end.
void fold(QByteArrayView line, DayAggregate& aggregate, bool tickReader, FoldState& state)
{
    // Every pattern begins with the same kind member, so one search for it and a comparison of
    // what follows finds any of them.
    static const QByteArray member("\"kind\":\"");
    bool wanted = false;
    for (qsizetype from = line.indexOf(member); from >= 0 && !wanted; from = line.indexOf(member, from + 1)) {
        const QByteArrayView rest = line.sliced(from);
        for (const QByteArray& pattern : kinds()) {
            if (rest.startsWith(pattern)) {
                wanted = true;
                break;
            }
        }
    }
    if (!wanted)
        return;

    TickReader fast;
    const std::optional<TickReader::Outcome> outcome = tickReader ? fast.read(line) : std::nullopt;
    if (outcome == TickReader::Outcome::tick || outcome == TickReader::Outcome::diagnosis) {
        // A line that TickReader recognised but whose time gives no hour is dropped here and not
        // tried again as a document.
        const std::optional<QByteArrayView> t = fast.t();
        const std::optional<int64_t> hour = t ? TickReader::hourOf(*t) : std::nullopt;
        if (hour && outcome == TickReader::Outcome::tick)
            foldTick(fast, *hour, aggregate, state);
        else if (hour)
            foldDiagnosis(fast, *hour, aggregate, state);
        return;
    }
    // Any line folded from its document may change an hour's causes.
    state.diagnosisHour.reset();

    // Parses the line in place without copying it. The bytes belong to the caller's buffer, which
    // stays unchanged until the parse is done.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const auto kind = stringOf(object.value(QLatin1String("kind")));
    if (!kind)
        return;
    const auto at = LogReader::date(object);
    if (!at)
        return;
    // Whole hours since 1970: second 1700000123 gives hour 472222, which began 923 seconds
    // earlier.
    const int64_t hourNumber = at->toSecsSinceEpoch() / kHour;
    const int64_t survivors = countOf(object.value(QLatin1String("survivors")));

    if (*kind == QLatin1String("tick")) {
        foldTick(object, bucketOf(aggregate, hourNumber));
    } else if (*kind == QLatin1String("diagnosis")) {
        foldDiagnosis(object, bucketOf(aggregate, hourNumber));
    } else if (*kind == QLatin1String("finding")) {
        const auto id = stringOf(object.value(QLatin1String("id")));
        const auto title = stringOf(object.value(QLatin1String("title")));
        if (id && title)
            aggregate.titles.insert(*id, *title);
    } else if (*kind == QLatin1String("fixAll")) {
        foldFree(object, *at, survivors, aggregate);
    } else if (*kind == QLatin1String("remedy")) {
        foldRemedy(object, *at, survivors, aggregate);
    } else if (*kind == QLatin1String("autopilot")) {
        const int64_t ended = clampMB(LogReader::integer(object.value(QLatin1String("ended"))).value_or(0));
        const int64_t mb = clampMB(LogReader::integer(object.value(QLatin1String("mb"))).value_or(0));
        const QString what = QStringLiteral("Autopilot \u00B7 ") + QString::number(ended) + QStringLiteral(" ended");
        // It carries no finding ids, so lanes cannot match it to a cause and no lane ends at it.
        aggregate.events.append(HistoryEvent{*at, what, {}, mb, survivors});
    } else if (*kind == QLatin1String("kill")) {
        // Such a line records an ending that did not go through, so it adds no event.
        if (object.contains(QLatin1String("refused")) || object.contains(QLatin1String("needsConfirmation")))
            return;
        const QString group = stringOf(object.value(QLatin1String("group"))).value_or(QStringLiteral("a process"));
        const int64_t mb = clampMB(LogReader::integer(object.value(QLatin1String("mb"))).value_or(0));
        aggregate.events.append(HistoryEvent{*at, QStringLiteral("Ended ") + group, {}, mb, survivors});
    }
}

} // namespace

// Folds a single line with a state of its own. The flush is needed at once, as a tick's apps would
// otherwise vanish with the state.
void apply(QByteArrayView line, DayAggregate& aggregate)
{
    FoldState state;
    fold(line, aggregate, true, state);
    state.flush(aggregate);
}

// The same line without TickReader, so that ticks and diagnoses too are folded from their JSON
// document. The figures have to equal those of apply.
void applyDocument(QByteArrayView line, DayAggregate& aggregate)
{
    FoldState state;
    fold(line, aggregate, false, state);
    state.flush(aggregate);
}

// Makes a short name from a finding's title, or from its id when no title is known. "Foo has been
// running for days" gives "Foo", and the untitled orphan:node:vite gives "vite". An id with
// nothing between its colons is returned unchanged.
QString label(const QString& id, const QHash<QString, QString>& titles)
{
    const auto it = titles.constFind(id);
    if (it != titles.constEnd()) {
        const QString& title = it.value();
        static const QString hidden = QStringLiteral("A hidden automation");
        static const QString from = QStringLiteral(" from ");
        if (title.startsWith(hidden)) {
            // 20 is the length of "A hidden automation" and the space after it, where the name
            // begins: "A hidden automation Foo from Bar" has " from " at 23, and the three
            // characters before it give "Hidden automation Foo". A title with no name there, "A
            // hidden automation from Bar", has " from " at 19, is not matched, and goes on to the
            // cuts below.
            const qsizetype at = title.indexOf(from, 20);
            if (at >= 0) {
                QString name = title.mid(20, at - 20);
                name.remove(QStringLiteral("automation "));
                return QStringLiteral("Hidden automation ") + name;
            }
        }
        // The phrases are tried in this order, not by where they stand in the title; the first one
        // present decides the cut.
        for (const char* cut : {" has run", " has been", " has used", " holds", " is "}) {
            const qsizetype at = title.indexOf(QLatin1String(cut));
            if (at >= 0)
                return title.left(at);
        }
        return title;
    }
    const QStringList pieces = id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? id : pieces.last();
}

} // namespace HistoryStore

// HistoryData

HistoryData::HistoryData(const QList<DayAggregate>& days)
{
    // Buckets are UTC hours while days are local, so one hour can lie in two days: at UTC+5:30
    // midnight falls at 18:30 UTC, and both days hold a bucket for 18:00. The map joins such
    // halves and keeps the hours in order.
    std::map<int64_t, HourBucket> merged;
    for (const DayAggregate& day : days) {
        for (auto it = day.hours.begin(); it != day.hours.end(); ++it) {
            const auto [slot, added] = merged.try_emplace(it.key(), it.value());
            if (added)
                continue;
            HourBucket& into = slot->second;
            const HourBucket& from = it.value();
            into.samples = addMB(clampMB(into.samples), clampMB(from.samples));
            // Sums and sample counts are added, not means, so the mean stays weighted: 3 samples
            // summing to 6 and 1 sample of 6 give 12 / 4 = 3.
            into.swapSum += from.swapSum;
            into.swapMax = std::max(into.swapMax, from.swapMax);
            into.memFreeMin = std::min(into.memFreeMin, from.memFreeMin);
            into.loadMax = std::max(into.loadMax, from.loadMax);
            into.reclaimMB = std::max(into.reclaimMB, from.reclaimMB);
            for (auto app = from.apps.begin(); app != from.apps.end(); ++app) {
                int64_t& held = into.apps[app.key()];
                held = std::max(held, app.value());
            }
            into.causes.unite(from.causes);
            into.leftAlone.unite(from.leftAlone);
        }
        events.append(day.events);
        // A title from a day later in the list replaces an earlier one for the same id.
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            titles.insert(it.key(), it.value());
    }
    hours.reserve(qsizetype(merged.size()));
    for (auto& entry : merged)
        hours.append(std::move(entry.second));
    // biggestDrop searches backwards for the latest hour, and lanes takes the first matching event
    // and measures gaps between neighbouring hours; both depend on this ascending order. Equal
    // times keep the order of the days.
    std::stable_sort(hours.begin(), hours.end(), [](const HourBucket& a, const HourBucket& b) { return a.start < b.start; });
    std::stable_sort(events.begin(), events.end(), [](const HistoryEvent& a, const HistoryEvent& b) { return a.at < b.at; });
}

// True when the finding was left alone in some hour of the lane, when its cause is a database, or
// when its label is one of the known database names.
bool HistoryData::Lane::never() const
{
    return leftAlone || cause.startsWith(QLatin1String("db:")) || Programs::databases().contains(label);
}

// Joins the hours in which a cause was seen into stretches and returns one lane per stretch that
// overlaps the window, cut to its edges. All hours are walked, not just those in the window, so a
// stretch keeps its real start.
QList<HistoryData::Lane> HistoryData::lanes(const QDateTime& lower, const QDateTime& upper) const
{
    struct Stretch {
        qint64 start; // ms since 1970
        qint64 last;
        bool leftAlone = false;
    };
    const qint64 low = lower.toMSecsSinceEpoch();
    const qint64 high = upper.toMSecsSinceEpoch();
    QList<Lane> result;

    // A stretch ends an hour after the start of its last bucket, unless an event naming the cause
    // falls between its start and one hour past that end. With the last bucket at 12:00 the end is
    // 13:00; a fix at 13:40 makes the lane end at 13:40, one at 14:01 is too late. The first
    // matching event is taken.
    auto close = [&](const QString& cause, const Stretch& stretch) {
        const qint64 end = stretch.last + kHourMs;
        const HistoryEvent* ending = nullptr;
        for (const HistoryEvent& event : events) {
            const qint64 at = event.at.toMSecsSinceEpoch();
            if (at >= stretch.start && at <= end + kHourMs && event.ids.contains(cause)) {
                ending = &event;
                break;
            }
        }
        if (!(end > low && stretch.start < high))
            return;
        Lane lane;
        // Uses the start before it is cut to the window, so a lane keeps its id when the window
        // moves.
        lane.id = cause + QLatin1Char('@') + QString::number(stretch.start / 1000);
        lane.cause = cause;
        lane.label = HistoryStore::label(cause, titles);
        lane.start = QDateTime::fromMSecsSinceEpoch(std::max(stretch.start, low), Qt::UTC);
        const qint64 laneEnd = ending ? ending->at.toMSecsSinceEpoch() : end;
        lane.end = QDateTime::fromMSecsSinceEpoch(std::min(laneEnd, high), Qt::UTC);
        if (ending)
            lane.endedBy = *ending;
        lane.leftAlone = stretch.leftAlone;
        result.append(lane);
    };

    std::map<QString, Stretch> open;
    for (const HourBucket& bucket : hours) {
        const qint64 start = bucket.start.toMSecsSinceEpoch();
        for (const QString& cause : bucket.causes) {
            // Other causes, such as holder findings, get no lane.
            if (!cause.startsWith(QLatin1String("orphan:")) && !cause.startsWith(QLatin1String("automation:"))
                && !cause.startsWith(QLatin1String("db:")))
                continue;
            const bool alone = bucket.leftAlone.contains(cause);
            const auto it = open.find(cause);
            if (it == open.end()) {
                open.emplace(cause, Stretch{start, start, alone});
            } else if (start - it->second.last > 2 * kHourMs) {
                close(cause, it->second);
                it->second = Stretch{start, start, alone};
            } else {
                it->second.last = start;
                // One hour left alone marks the whole stretch.
                it->second.leftAlone = it->second.leftAlone || alone;
            }
        }
    }
    // Stretches that were not followed by a gap are still open here, the ones that reach the
    // newest hour among them. They come out in order of cause, so the sort below is needed.
    for (const auto& [cause, stretch] : open)
        close(cause, stretch);

    std::stable_sort(result.begin(), result.end(), [](const Lane& a, const Lane& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.label < b.label;
    });
    return result;
}

// Picks the event in the window, both ends included, after which mean swap fell most. A fix at
// 14:20 compares the 14:00 hour with the 15:00 one: 6.0 GB before and 2.5 GB after is a drop of
// 3.5. The first hour is taken whole, samples after the fix included. Nothing is returned when no
// drop exceeds 0.5 GB.
std::optional<HistoryData::Drop> HistoryData::biggestDrop(const QDateTime& lower, const QDateTime& upper) const
{
    std::optional<Drop> best;
    double bestDrop = 0;
    for (const HistoryEvent& event : events) {
        if (event.at < lower || event.at > upper)
            continue;
        const qint64 at = event.at.toMSecsSinceEpoch();
        const HourBucket* fixHour = nullptr;
        // Backwards, so the first hit is the latest hour that had begun. If the log has no bucket
        // for the event's own hour, an earlier one stands in.
        for (auto it = hours.crbegin(); it != hours.crend(); ++it) {
            if (it->start.toMSecsSinceEpoch() <= at) {
                fixHour = &*it;
                break;
            }
        }
        if (!fixHour)
            continue;
        const double before = fixHour->swapMean();
        std::optional<double> after;
        for (const HourBucket& bucket : hours) {
            const qint64 start = bucket.start.toMSecsSinceEpoch();
            if (start > at && start <= at + kHourMs)
                after = std::min(after.value_or(bucket.swapMean()), bucket.swapMean());
        }
        // Without a following hour the drop is 0, so the event cannot be chosen.
        const double drop = before - after.value_or(before);
        // The first candidate must beat 0.5, later ones the best so far; of two equal drops the
        // earlier event stays.
        if (best ? drop > bestDrop : drop > 0.5) {
            best = Drop{before, after.value_or(before), event};
            bestDrop = drop;
        }
    }
    return best;
}

// WeekProof

namespace WeekProof {

// Builds the week's sentence from the parts that have something to say, and nothing at all when
// none has. Titles carry no time, so they count for each whole day from the one seven days ago,
// while events are held to the exact moment. A holder named on two days counts twice, since each
// day has its own titles.
std::optional<QString> line(const QList<DayAggregate>& days, const QDateTime& now)
{
    const QDateTime weekStart = now.addSecs(-7 * 86400);
    const QByteArray firstDay = LocalDay::of(weekStart).toUtf8();
    int64_t runaways = 0;
    int64_t fixes = 0;
    // Signed: fixes built elsewhere may carry a negative amount, and a negative sum says nothing.
    int64_t given = 0;
    for (const DayAggregate& day : days) {
        if (day.day.toUtf8() < firstDay)
            continue;
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            if (it.key().startsWith(QLatin1String("holder:")) && it.value().contains(QLatin1String(" grew ")))
                ++runaways;
        for (const HistoryEvent& event : day.events) {
            if (event.at < weekStart)
                continue;
            ++fixes;
            // Each amount is clamped before it is added and the sum after, so neither step can
            // overflow, whatever the events carry.
            given = std::clamp<int64_t>(given + std::clamp<int64_t>(event.mb, -kMaxMB, kMaxMB), -kMaxMB, kMaxMB);
        }
    }
    QStringList parts;
    if (runaways >= 1)
        parts.append(Fmt::plural(runaways, QStringLiteral("runaway")) + QStringLiteral(" named"));
    if (fixes >= 1)
        parts.append(QString::number(fixes) + (fixes == 1 ? QStringLiteral(" fix") : QStringLiteral(" fixes")));
    if (given >= 1) {
        // Shifting by 20 turns MB into bytes. The sum is at least 1 here and below 2^43, so the
        // result stays below 2^63.
        const auto amount = Fmt::amount(uint64_t(given) << 20);
        parts.append(amount[0] + QLatin1Char(' ') + amount[1] + QStringLiteral(" given back"));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("This week: ") + parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace WeekProof
