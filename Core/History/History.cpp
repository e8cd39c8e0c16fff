// The history's days loaded from the log and its cache, merged, and the week's line.
#include "Core/History/History.h"

#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/History/HistoryCache.h"
#include "Core/History/HistoryFold.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/LocalDay.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace {
// 3,600 s times 1,000 gives 3,600,000 ms, the unit in which the lane and drop calculations below
// compare QDateTime values.
constexpr qint64 kHourMs = HistoryStore::hourSeconds * 1000;
}

namespace HistoryStore {

// Hour 0 starts at the epoch and hour 24 at 1970-01-02 00:00 UTC. The cache reader compares a
// bucket's stored start with this result for its key, so changing the mapping makes existing cache
// files fail to decode.
QDateTime hourStart(int64_t hourNumber)
{
    return QDateTime::fromMSecsSinceEpoch(hourNumber * kHourMs, Qt::UTC);
}

} // namespace HistoryStore

using namespace HistoryStore;

// HourBucket

HourBucket HourBucket::make(int64_t hourNumber)
{
    // The other members keep their defaults. memFreeMin starts at 100 percent so that the first
    // real reading can lower it, while the maxima start at 0.
    HourBucket bucket;
    bucket.start = hourStart(hourNumber);
    return bucket;
}

double HourBucket::swapMean() const
{
    return samples == 0 ? 0.0 : swapSum / double(samples);
}

HourBucket::Seen HourBucket::Seen::at(int64_t at, bool alone)
{
    return {at, at, alone ? std::optional<int64_t>(at) : std::nullopt};
}

// Takes the outer bounds, so the result doesn't depend on the order of merging. An aloneFrom held
// by just one side survives: 100..200 without one, merged with 150..300 left alone from 150, gives
// 100..300 left alone from 150.
void HourBucket::Seen::merge(const Seen& other)
{
    first = std::min(first, other.first);
    last = std::max(last, other.last);
    if (other.aloneFrom)
        aloneFrom = aloneFrom ? std::min(*aloneFrom, *other.aloneFrom) : other.aloneFrom;
}

void HourBucket::note(const QString& cause, int64_t at, bool alone)
{
    const Seen once = Seen::at(at, alone);
    const auto it = seen.find(cause);
    if (it == seen.end())
        seen.insert(cause, once);
    else
        it->merge(once);
}

// HistoryEvent

QString HistoryEvent::id() const
{
    // The shortest form that reads back as the same double may be plain or scientific: 1700000001
    // s gives "1700000001", while 1700000000 s gives "1.7e+09". The first has neither a point nor
    // an exponent, so ".0" is added below and the id starts "1700000001.0|".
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

// HistoryStore

namespace HistoryStore {

QList<DayAggregate> load(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo)
{
    Loaded loaded = foldDays(logDir, cacheDir, memo);
    saveDays(cacheDir, loaded);
    // The list is a member of a local, which return would copy, hence the explicit move.
    return std::move(loaded.days);
}

// Lists the log files, then fills one slot of days per file from several threads. Each file has a
// fixed index into files, days and grew, and that index is what lets the threads work without a
// lock.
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
        // A file named just ".jsonl" would leave an empty day name, so the name must be longer
        // than the extension.
        if (name.size() <= extension.size() || !name.endsWith(extension))
            continue;
        files.append({name.toUtf8(), name.chopped(extension.size()), entry.filePath(), entry.size()});
    }
    // The order of files becomes the order of the returned days. With names of the form
    // yyyy-MM-dd, byte order is also date order, which HistoryData relies on when a later day's
    // title replaces an earlier one.
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.name < b.name; });

    makePrivate(cacheDir);
    Loaded loaded;
    // Sized before any thread starts, so no slot moves while the threads write. The raw pointer
    // taken below also keeps them off QList's non-const access, which checks for shared data and
    // may detach.
    loaded.days.resize(files.size());
    // One char per file rather than std::vector<bool>, whose packed bits would make threads with
    // different indexes write to the same memory.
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

        const uint64_t size = uint64_t(std::max<qint64>(file.size, 0));
        // A log shorter than the part already folded isn't the file that offset was counted in, so
        // the aggregate starts over. With offset 5000 and size 3000, the fresh aggregate has
        // offset 0, and the next test then folds the file from its beginning.
        if (size < aggregate.offset)
            aggregate = DayAggregate::fresh(file.day);
        // When size equals offset there is nothing new: the file isn't opened for folding and the
        // day isn't marked, so saveDays() leaves its cache file alone.
        if (size > aggregate.offset) {
            grew[size_t(i)] = 1;
            ingest(aggregate, file.path);
        }
    };
    // Days fold apart from each other: several at once on threads of this load's own, which share
    // its priority, the largest files first.
    std::vector<qsizetype> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), 0);
    // Starting with the largest files keeps a long one from being picked up last, when it would
    // run alone while the other threads have finished. Only the order of work changes, not the
    // order of the result.
    std::stable_sort(order.begin(), order.end(), [&files](qsizetype a, qsizetype b) { return files.at(a).size > files.at(b).size; });
    // Each increment hands out a different position in order, so a file is folded by exactly one
    // thread. A thread stops at the first position past the end.
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (size_t at = next++; at < order.size(); at = next++)
            day(order[at]);
    };
    std::vector<std::thread> helpers;
    // The count includes the calling thread, which is why the loop below starts at 1. With 3 files
    // and 8 cores it is 3, so two helpers start. With no files it is 0, and work() returns at
    // once.
    const size_t threads = std::min<size_t>(order.size(), size_t(std::max(1, QThread::idealThreadCount())));
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads, the same days
        }
    }
    // The calling thread takes files too, so all days get folded even if no helper could be
    // started.
    work();
    // The helpers use this function's locals by reference, so they must end before grew is read
    // and before the function returns.
    for (std::thread& helper : helpers)
        helper.join();
    for (qsizetype i = 0; i < files.size(); ++i)
        if (grew[size_t(i)])
            loaded.grown.append(i);
    return loaded;
}

void saveDays(const QString& cacheDir, const Loaded& loaded)
{
    // Days that gained nothing are skipped, since no new log bytes were folded into them.
    for (const qsizetype i : loaded.grown) {
        const DayAggregate& day = loaded.days.at(i);
        writeCache(cacheDir + QLatin1Char('/') + day.day + QStringLiteral(".json"), day);
    }
    // A day whose log has gone (the log keeps two weeks) is never read again: its cache file goes too.
    QSet<QString> logged;
    for (const DayAggregate& day : loaded.days)
        logged.insert(day.day + QStringLiteral(".json"));
    QDir cache(cacheDir);
    // The System filter also lists entries that aren't regular files, such as dangling links.
    // isCacheName() limits removal to names made of a day and ".json", so other JSON files in the
    // folder stay.
    for (const QString& name : cache.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden))
        if (!logged.contains(name) && isCacheName(QFile::encodeName(name)))
            cache.remove(name);
}

// Shortens the title on record to its subject. Without a title, it falls back to the last
// non-empty piece of the id: "db:postgres" gives "postgres", and an id of colons alone is returned
// whole.
QString label(const QString& id, const QHash<QString, QString>& titles)
{
    const auto it = titles.constFind(id);
    if (it != titles.constEnd()) {
        const QString& title = it.value();
        static const QString hidden = QStringLiteral("A hidden automation");
        static const QString from = QStringLiteral(" from ");
        if (title.startsWith(hidden)) {
            // 20 is the length of "A hidden automation" plus the space after it. "A hidden
            // automation Chrome from node" therefore yields "Chrome", and the label "Hidden
            // automation Chrome". If " from " isn't found from there on, the title goes through
            // the cuts below.
            const qsizetype at = title.indexOf(from, 20);
            if (at >= 0) {
                QString name = title.mid(20, at - 20);
                name.remove(QStringLiteral("automation "));
                return QStringLiteral("Hidden automation ") + name;
            }
        }
        // " grew": a holder's growth title, whose figures are those of when it was logged.
        for (const char* cut : {" has run", " has been", " has used", " holds", " is ", " grew "}) {
            // The phrases are tried in list order, and the first one present decides, wherever it
            // stands in the title. "node has run 3 h" becomes "node". A title with none of them is
            // returned whole.
            const qsizetype at = title.indexOf(QLatin1String(cut));
            if (at >= 0)
                return title.left(at);
        }
        return title;
    }
    const QStringList pieces = id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? id : pieces.last();
}

// Matches the id's prefix including its colon. lanes() skips every cause that fails this test, so
// a new kind of lane has to be added here.
bool laneCause(QStringView id)
{
    return id.startsWith(QLatin1String("orphan:")) || id.startsWith(QLatin1String("automation:"))
        || id.startsWith(QLatin1String("db:"));
}

} // namespace HistoryStore

// HistoryData

HistoryData::HistoryData(const QList<DayAggregate>& days)
{
    // Keyed by hour number, so the same hour found in two days becomes one bucket. That can happen
    // where local midnight falls inside a UTC hour, as in a zone at +05:30.
    std::map<int64_t, HourBucket> merged;
    for (const DayAggregate& day : days) {
        for (auto it = day.hours.begin(); it != day.hours.end(); ++it) {
            const auto [slot, added] = merged.try_emplace(it.key(), it.value());
            if (added)
                continue;
            HourBucket& into = slot->second;
            const HourBucket& from = it.value();
            // Samples and swapSum are both added, so swapMean() of the merged hour weighs each
            // part by its samples: 10 samples summing to 20 and 30 summing to 30 give 50 / 40 =
            // 1.25. The other figures are extremes, for which the larger or smaller one is kept.
            into.samples = addMB(clampMB(into.samples), clampMB(from.samples));
            into.swapSum += from.swapSum;
            into.swapMax = std::max(into.swapMax, from.swapMax);
            into.memFreeMin = std::min(into.memFreeMin, from.memFreeMin);
            into.loadMax = std::max(into.loadMax, from.loadMax);
            into.reclaimMB = std::max(into.reclaimMB, from.reclaimMB);
            for (auto app = from.apps.begin(); app != from.apps.end(); ++app) {
                // An app new to the merged hour starts at 0 here, so its amount is taken as it is.
                int64_t& held = into.apps[app.key()];
                held = std::max(held, app.value());
            }
            into.causes.unite(from.causes);
            into.leftAlone.unite(from.leftAlone);
            for (auto seen = from.seen.cbegin(); seen != from.seen.cend(); ++seen) {
                const auto at = into.seen.find(seen.key());
                if (at == into.seen.end())
                    into.seen.insert(seen.key(), seen.value());
                else
                    at->merge(seen.value());
            }
        }
        events.append(day.events);
        // Insert replaces an existing entry, so the title from the last day in the list wins.
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            titles.insert(it.key(), it.value());
    }
    hours.reserve(qsizetype(merged.size()));
    for (auto& entry : merged)
        hours.append(std::move(entry.second));
    std::stable_sort(hours.begin(), hours.end(), [](const HourBucket& a, const HourBucket& b) { return a.start < b.start; });
    // lanes() takes the first event that matches and stops, so it needs this order to find the
    // earliest fix. Fixes at the same time keep the order of their days.
    std::stable_sort(events.begin(), events.end(), [](const HistoryEvent& a, const HistoryEvent& b) { return a.at < b.at; });
}

bool HistoryData::Lane::never() const
{
    return leftAlone || cause.startsWith(QLatin1String("db:")) || Programs::databases().contains(label);
}

// Walks the hours in ascending order with one open stretch per cause, closes a stretch when the
// cause has been away too long, and closes the rest at the end. The whole history is walked
// whatever the range, so a stretch that began before lower keeps its true start.
QList<HistoryData::Lane> HistoryData::lanes(const QDateTime& lower, const QDateTime& upper) const
{
    struct Stretch {
        qint64 start; // ms since 1970: its first hour
        qint64 last;  // its last hour
        bool leftAlone = false;
        // When its diagnosis lines listed it, as far as the hours know (none in hours folded
        // without): first, last, first as left alone. Seconds since 1970.
        std::optional<HourBucket::Seen> seen;

        void add(const HourBucket& bucket, const QString& cause)
        {
            // One hour left alone marks the whole stretch.
            leftAlone = leftAlone || bucket.leftAlone.contains(cause);
            const auto at = bucket.seen.constFind(cause);
            if (at == bucket.seen.cend())
                return;
            if (seen)
                seen->merge(*at);
            else
                seen = *at;
        }
    };
    const qint64 low = lower.toMSecsSinceEpoch();
    const qint64 high = upper.toMSecsSinceEpoch();
    QList<Lane> result;

    auto close = [&](const QString& cause, const Stretch& stretch) {
        const qint64 end = stretch.last + kHourMs;
        const HistoryEvent* ending = nullptr;
        for (const HistoryEvent& event : events) {
            const qint64 at = event.at.toMSecsSinceEpoch();
            // The fix may come up to one hour after the end of the last hour. For a stretch whose
            // last hour is 10:00, end is 11:00, and a fix until 12:00 still counts as ending it.
            if (at >= stretch.start && at <= end + kHourMs && event.ids.contains(cause)) {
                ending = &event;
                break;
            }
        }
        // Judged by whole hours, not by the listing times, so a lane can pass here although its
        // last listing came before lower. The clipping below then gives it zero length.
        if (!(end > low && stretch.start < high))
            return;
        Lane lane;
        // Built from the unclipped start, so the id stays the same when the shown range moves.
        lane.id = cause + QLatin1Char('@') + QString::number(stretch.start / 1000);
        lane.cause = cause;
        lane.label = HistoryStore::label(cause, titles);
        // From its first listing to the fix that ended it, else to its last listing: the time it
        // stood, not the hours it touched. Hours that kept no times stand for their whole hour.
        const qint64 first = stretch.seen ? stretch.seen->first * 1000 : stretch.start;
        const qint64 lastSeen = stretch.seen ? stretch.seen->last * 1000 : end;
        const qint64 start = std::max(first, low);
        lane.start = QDateTime::fromMSecsSinceEpoch(start, Qt::UTC);
        const qint64 laneEnd = ending ? ending->at.toMSecsSinceEpoch() : lastSeen;
        // The outer max keeps the end from falling before the start. With lower at 10:30 and
        // listings from 10:05 to 10:20, both become 10:30.
        lane.end = QDateTime::fromMSecsSinceEpoch(std::max(start, std::min(laneEnd, high)), Qt::UTC);
        if (ending)
            lane.endedBy = *ending;
        lane.leftAlone = stretch.leftAlone;
        // std::clamp needs its low bound not above its high one, which holds because lane.end was
        // kept at or after start.
        if (stretch.leftAlone && stretch.seen && stretch.seen->aloneFrom)
            lane.aloneFrom = QDateTime::fromMSecsSinceEpoch(std::clamp<qint64>(*stretch.seen->aloneFrom * 1000, start,
                                                                       lane.end.toMSecsSinceEpoch()),
                                                            Qt::UTC);
        result.append(lane);
    };

    std::map<QString, Stretch> open;
    for (const HourBucket& bucket : hours) {
        const qint64 start = bucket.start.toMSecsSinceEpoch();
        for (const QString& cause : bucket.causes) {
            if (!HistoryStore::laneCause(cause))
                continue;
            auto it = open.find(cause);
            if (it == open.end()) {
                // A single missing hour is bridged: listings in hours 10 and 12 are 2 hours apart
                // and stay one stretch, while 10 and 13 make two.
                it = open.emplace(cause, Stretch{start, start, false, std::nullopt}).first;
            } else if (start - it->second.last > 2 * kHourMs) {
                close(cause, it->second);
                it->second = Stretch{start, start, false, std::nullopt};
            } else {
                it->second.last = start;
            }
            it->second.add(bucket, cause);
        }
    }
    // What is still open has no later hour to close it, so it is closed here.
    for (const auto& [cause, stretch] : open)
        close(cause, stretch);

    // The stretches were closed in no useful order, so they are sorted by their clipped start.
    // Lanes clipped to the same lower bound fall back to their labels.
    std::stable_sort(result.begin(), result.end(), [](const Lane& a, const Lane& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.label < b.label;
    });
    return result;
}

std::optional<HistoryData::Drop> HistoryData::biggestDrop(const QDateTime& lower, const QDateTime& upper) const
{
    std::optional<Drop> best;
    double bestDrop = 0;
    for (const HistoryEvent& event : events) {
        if (event.at < lower || event.at > upper)
            continue;
        const qint64 at = event.at.toMSecsSinceEpoch();
        const HourBucket* fixHour = nullptr;
        // Searched from the newest hour back, so the first hit is the latest hour that began at or
        // before the fix. If the fix's own hour has no bucket, that is an earlier one.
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
            // Buckets start on whole hours, so this window holds at most one of them: a fix at
            // 10:20 is compared with the hour from 11:00, and one at exactly 10:00 also with
            // 11:00.
            if (start > at && start <= at + kHourMs)
                after = std::min(after.value_or(bucket.swapMean()), bucket.swapMean());
        }
        // Without a following hour the drop is 0, so a fix too recent to judge isn't chosen.
        const double drop = before - after.value_or(before);
        // The first candidate must exceed 0.5 GB, later ones must beat the best so far, and on a
        // tie the earlier fix stays. A mean going from 6.0 to 4.5 is a drop of 1.5.
        if (best ? drop > bestDrop : drop > 0.5) {
            best = Drop{before, after.value_or(before), event};
            bestDrop = drop;
        }
    }
    return best;
}

// WeekProof

namespace WeekProof {

std::optional<QString> line(const QList<DayAggregate>& days, const QDateTime& now)
{
    const QDateTime weekStart = now.addSecs(-7 * 86400);
    // Day names of the form yyyy-MM-dd compare as bytes in date order. The day in which the week
    // starts is kept: its fixes are then checked by exact time, but its titles carry no time and
    // count for the whole day.
    const QByteArray firstDay = LocalDay::of(weekStart).toUtf8();
    int64_t runaways = 0;
    int64_t fixes = 0;
    // Signed: fixes built elsewhere may carry a negative amount, and a negative sum says nothing.
    int64_t given = 0;
    for (const DayAggregate& day : days) {
        if (day.day.toUtf8() < firstDay)
            continue;
        // Titles are keyed by finding id, so a holder counts once per day however often it was
        // logged, and again on another day.
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            if (it.key().startsWith(QLatin1String("holder:")) && it.value().contains(QLatin1String(" grew ")))
                ++runaways;
        for (const HistoryEvent& event : day.events) {
            if (event.at < weekStart)
                continue;
            ++fixes;
            // Both the amount and the running sum are held within maxMB either way, so the
            // addition can't overflow however many fixes there are.
            given = std::clamp<int64_t>(given + std::clamp<int64_t>(event.mb, -maxMB, maxMB), -maxMB, maxMB);
        }
    }
    QStringList parts;
    if (runaways >= 1)
        parts.append(Fmt::plural(runaways, QStringLiteral("runaway")) + QStringLiteral(" named"));
    if (fixes >= 1)
        parts.append(QString::number(fixes) + (fixes == 1 ? QStringLiteral(" fix") : QStringLiteral(" fixes")));
    if (given >= 1) {
        // Shifting by 20 turns MB into bytes. given is from 1 to 2^43 - 1 here, so the result
        // stays below 2^63.
        const auto amount = Fmt::amount(uint64_t(given) << 20);
        parts.append(amount[0] + QLatin1Char(' ') + amount[1] + QStringLiteral(" given back"));
    }
    // With nothing to report there is no line at all, rather than a bare "This week: ".
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("This week: ") + parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace WeekProof
