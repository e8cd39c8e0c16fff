// The event log's lines folded into a day's hourly buckets and fixes.
#include "Core/History/HistoryFold.h"

#include "Core/Log/LogLineReader.h"
#include "Core/Log/LogReader.h"
#include "Platform/Files/SmallFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace HistoryStore {

std::optional<double> doubleOf(const QJsonValue& value)
{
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

} // namespace HistoryStore

namespace {

using namespace HistoryStore;

constexpr qint64 kChunk = 1 << 20;

HourBucket& bucketOf(DayAggregate& aggregate, int64_t hourNumber)
{
    auto it = aggregate.hours.find(hourNumber);
    if (it == aggregate.hours.end())
        it = aggregate.hours.insert(hourNumber, HourBucket::make(hourNumber));
    return it.value();
}

void foldTick(const QJsonObject& line, HourBucket& bucket)
{
    const double swap = clampFigure(doubleOf(line.value(QLatin1String("swapGB"))).value_or(0), maxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(LogReader::integer(line.value(QLatin1String("memFreePct"))).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(doubleOf(line.value(QLatin1String("load"))).value_or(0), maxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    const QJsonValue top = line.value(QLatin1String("top"));
    if (!top.isArray())
        return;
    const QJsonArray entries = top.toArray();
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
        QByteArray name;
        int64_t mb = 0;
    };
    std::optional<int64_t> appsHour;
    std::vector<App> apps;
    std::vector<size_t> guess;  // where the last tick's entries were found in apps, by position

    // The last diagnosis line's hour and lists. A line of the same hour with the same lists changes
    // nothing but the reclaimable amount and when its lanes' causes were listed, while no other
    // line has changed that hour's causes.
    std::optional<int64_t> diagnosisHour;
    std::string diagnosisLists;
    std::string lists;
    QList<std::pair<QString, bool>> laneCauses;   // of the last diagnosis line, with whether left alone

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
void foldTick(const LogLineReader& line, int64_t hour, DayAggregate& aggregate, FoldState& state)
{
    HourBucket& bucket = bucketOf(aggregate, hour);
    const double swap = clampFigure(LogLineReader::real(line.swapGB()).value_or(0), maxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(LogLineReader::integer(line.memFreePct()).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(LogLineReader::real(line.load()).value_or(0), maxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    if (!line.topIsArray())
        return;
    for (const LogLineReader::Entry& entry : line.top())
        if (!entry.array)
            return;
    if (state.appsHour != hour) {
        state.flush(aggregate);
        state.appsHour = hour;
    }
    size_t position = 0;
    for (const LogLineReader::Entry& entry : line.top()) {
        if (entry.size != 2 || !entry.first.string)
            continue;
        const auto mb = LogLineReader::integer(entry.second.number);
        if (!mb)
            continue;
        int64_t& held = state.app(position++, entry.first.text);
        held = std::max(held, clampMB(*mb));
    }
}

void foldDiagnosis(const QJsonObject& line, int64_t at, HourBucket& bucket)
{
    const int64_t reclaim = clampMB(LogReader::integer(line.value(QLatin1String("reclaimableMB"))).value_or(0));
    bucket.reclaimMB = std::max(bucket.reclaimMB, reclaim);
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    for (const QString& id : findings)
        bucket.causes.insert(id);
    const QStringList leftAlone = stringsOf(line.value(QLatin1String("leftAlone"))).value_or(QStringList());
    for (const QString& id : leftAlone)
        if (bucket.causes.contains(id))
            bucket.leftAlone.insert(id);
    for (const QString& id : findings)
        if (laneCause(id))
            bucket.note(id, at, leftAlone.contains(id));
}

// foldDiagnosis over what the reader found: a list of findings or of those left alone counts only
// when every element is a string, each list on its own.
void foldDiagnosis(const LogLineReader& line, int64_t at, DayAggregate& aggregate, FoldState& state)
{
    const int64_t hour = at / hourSeconds;
    HourBucket& bucket = bucketOf(aggregate, hour);
    const int64_t reclaim = clampMB(LogLineReader::integer(line.reclaimableMB()).value_or(0));
    bucket.reclaimMB = std::max(bucket.reclaimMB, reclaim);
    const auto strings = [](bool isArray, const auto& entries) {
        return isArray
            && std::all_of(entries.cbegin(), entries.cend(), [](const LogLineReader::Entry& e) { return !e.array && e.first.string; });
    };
    const bool findings = strings(line.findingsIsArray(), line.findings());
    const bool leftAlone = strings(line.leftAloneIsArray(), line.leftAlone());
    // Both lists as they count, each text ended by a byte no text holds.
    std::string& lists = state.lists;
    lists.clear();
    for (const auto& [counts, entries] : {std::pair{findings, &line.findings()}, std::pair{leftAlone, &line.leftAlone()}}) {
        if (counts)
            for (const LogLineReader::Entry& entry : *entries)
                lists.append(entry.first.text.data(), size_t(entry.first.text.size())).push_back('\x01');
        lists.push_back('\x02');
    }
    if (state.diagnosisHour == hour && lists == state.diagnosisLists) {
        for (const auto& [cause, alone] : std::as_const(state.laneCauses))
            bucket.note(cause, at, alone);
        return;
    }
    state.diagnosisHour = hour;
    std::swap(state.diagnosisLists, lists);
    if (findings)
        for (const LogLineReader::Entry& entry : line.findings())
            bucket.causes.insert(QString::fromLatin1(entry.first.text));
    QSet<QString> alone;
    if (leftAlone)
        for (const LogLineReader::Entry& entry : line.leftAlone()) {
            const QString id = QString::fromLatin1(entry.first.text);
            alone.insert(id);
            if (bucket.causes.contains(id))
                bucket.leftAlone.insert(id);
        }
    state.laneCauses.clear();
    if (findings)
        for (const LogLineReader::Entry& entry : line.findings()) {
            const QString id = QString::fromLatin1(entry.first.text);
            if (!laneCause(id))
                continue;
            state.laneCauses.append({id, alone.contains(id)});
            bucket.note(id, at, alone.contains(id));
        }
}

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

void foldFree(const QJsonObject& line, const QDateTime& at, int64_t survivors, DayAggregate& aggregate)
{
    const auto cancelled = flagOf(line.value(QLatin1String("cancelled")));
    if (cancelled && *cancelled)
        return;
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    QList<HistoryEvent> absorbed;
    for (const HistoryEvent& event : std::as_const(aggregate.events)) {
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
    aggregate.events.removeIf([&](const HistoryEvent& event) { return absorbed.contains(event); });
    // The programs it ended, as its question and its line count them; a line written before Free
    // logged them counts its findings.
    const int64_t ended = clampMB(LogReader::integer(line.value(QLatin1String("ended"))).value_or(findings.size()));
    const QString what = QStringLiteral("Free \u00B7 ") + QString::number(ended) + QStringLiteral(" ended");
    aggregate.events.append(HistoryEvent{at, what, findings, mb, survivors});
}

} // namespace

namespace HistoryStore {

namespace {
void fold(QByteArrayView line, DayAggregate& aggregate, bool tickReader, FoldState& state);
}

void ingest(DayAggregate& aggregate, const QString& path)
{
    // A regular file only, opened without blocking: a pipe put in its place since it was listed is not read.
    struct stat st {};
    const int fd = SmallFile::openRegular(QFile::encodeName(path).constData(), SmallFile::Links::follow, st);
    QFile file;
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
    const auto flush = qScopeGuard([&] { state.flush(aggregate); });
    QByteArray storage(kChunk + LogReader::maxLineBytes, Qt::Uninitialized);
    char* const data = storage.data();
    qsizetype held = 0;         // bytes after the offset at the buffer's start: an unfinished line
    uint64_t skipped = 0;       // bytes of a line over the bound passed over, past the offset
    bool skipping = false;
    for (;;) {
        const qint64 got = file.read(data + held, kChunk);
        if (got <= 0)
            break;
        const qsizetype filled = held + qsizetype(got);
        qsizetype begin = 0;    // the buffer's byte at the offset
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
        const char* lastFeed = static_cast<const char*>(::memrchr(data + begin, '\n', size_t(filled - begin)));
        if (lastFeed) {
            const qsizetype last = lastFeed - data;
            const qsizetype first = begin;
            while (begin <= last) {
                const char* newline = static_cast<const char*>(std::memchr(data + begin, '\n', size_t(last + 1 - begin)));
                const qsizetype end = newline - data;
                if (end > begin && end - begin <= LogReader::maxLineBytes)
                    fold(QByteArrayView(data + begin, end - begin), aggregate, true, state);
                begin = end + 1;
            }
            aggregate.offset += uint64_t(last + 1 - first);
        }
        held = filled - begin;
        std::memmove(data, data + begin, size_t(held));
        // A line over the bound is never held whole: it is passed over to its line feed.
        if (held > LogReader::maxLineBytes) {
            skipped = uint64_t(held);
            held = 0;
            skipping = true;
        }
    }
}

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

    LogLineReader fast;
    const std::optional<LogLineReader::Outcome> outcome = tickReader ? fast.read(line) : std::nullopt;
    if (outcome == LogLineReader::Outcome::tick || outcome == LogLineReader::Outcome::diagnosis) {
        const std::optional<QByteArrayView> t = fast.t();
        const std::optional<int64_t> seconds = t ? LogLineReader::secondsOf(*t) : std::nullopt;
        if (seconds && outcome == LogLineReader::Outcome::tick)
            foldTick(fast, *seconds / hourSeconds, aggregate, state);
        else if (seconds)
            foldDiagnosis(fast, *seconds, aggregate, state);
        return;
    }
    // Any line folded from its document may change an hour's causes.
    state.diagnosisHour.reset();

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
    const int64_t hourNumber = at->toSecsSinceEpoch() / hourSeconds;
    const int64_t survivors = countOf(object.value(QLatin1String("survivors")));

    if (*kind == QLatin1String("tick")) {
        foldTick(object, bucketOf(aggregate, hourNumber));
    } else if (*kind == QLatin1String("diagnosis")) {
        foldDiagnosis(object, at->toSecsSinceEpoch(), bucketOf(aggregate, hourNumber));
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
        aggregate.events.append(HistoryEvent{*at, what, {}, mb, survivors});
    } else if (*kind == QLatin1String("kill")) {
        if (object.contains(QLatin1String("refused")) || object.contains(QLatin1String("needsConfirmation")))
            return;
        const QString group = stringOf(object.value(QLatin1String("group"))).value_or(QStringLiteral("a process"));
        const int64_t mb = clampMB(LogReader::integer(object.value(QLatin1String("mb"))).value_or(0));
        aggregate.events.append(HistoryEvent{*at, QStringLiteral("Ended ") + group, {}, mb, survivors});
    }
}

} // namespace

void apply(QByteArrayView line, DayAggregate& aggregate)
{
    FoldState state;
    fold(line, aggregate, true, state);
    state.flush(aggregate);
}

void applyDocument(QByteArrayView line, DayAggregate& aggregate)
{
    FoldState state;
    fold(line, aggregate, false, state);
    state.flush(aggregate);
}

} // namespace HistoryStore
