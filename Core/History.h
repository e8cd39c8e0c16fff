// The event log folded into hourly buckets, cached per day, and the fixes the history lists.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// One clock hour of samples. Hours are whole hours of universal time since 1970.
struct HourBucket {
    QDateTime start;            // UTC, the hour number times 3600 s after 1970
    int64_t samples = 0;        // "tick" lines folded into the hour
    double swapSum = 0;         // GB, as logged
    double swapMax = 0;
    int64_t memFreeMin = 100;   // percent
    double loadMax = 0;
    int64_t reclaimMB = 0;      // largest reclaimable amount a "diagnosis" line gave
    QMap<QString, int64_t> apps; // per app, the largest MB of one tick's top list
    QSet<QString> causes;       // finding ids of the hour's "diagnosis" lines
    QSet<QString> leftAlone;    // of those, the ones Mirev left alone on purpose

    bool operator==(const HourBucket&) const = default;

    static HourBucket make(int64_t hourNumber);
    // 0 for a bucket without samples.
    double swapMean() const;
};

// One fix that the history marks and lists.
struct HistoryEvent {
    QDateTime at;     // UTC, whole seconds
    QString what;     // "Free · 2 ended", "Ended node", "Quit Safari", "Autopilot · 3 ended"
    QStringList ids;  // finding ids the fix acted on
    int64_t mb = 0;   // memory given back
    int64_t survivors = 0;

    bool operator==(const HistoryEvent&) const = default;

    // Seconds since 1970 as the shortest decimal of the double, "|", and the sentence.
    QString id() const;
};

// Everything folded from one day's log file, and how far that file has been read.
struct DayAggregate {
    int64_t format = 1;
    QString day;         // "yyyy-MM-dd": the log file's name without its extension
    uint64_t offset = 0; // bytes of the log file folded; 0 or just past a newline
    QMap<int64_t, HourBucket> hours; // by hour number
    QList<HistoryEvent> events;
    QHash<QString, QString> titles;  // finding id to the last title logged for it

    bool operator==(const DayAggregate&) const = default;

    static DayAggregate fresh(const QString& day);

    // The cache file's compact JSON; nothing when a double is not finite.
    std::optional<QByteArray> encode() const;
    // Strict: every key present with its JSON type, else nothing. Figures out of range are clamped.
    static std::optional<DayAggregate> decode(const QByteArray& json);
};

// Folds the event log folder into one DayAggregate per log file, incrementally, with a cache file
// per day. Stateless: safe to run from several threads at once.
namespace HistoryStore {
// The largest cache file read or written. A day's aggregate holds at most 24 hours of the apps the
// ticks' five-app top lists named, the ids of the hour's findings, their titles and the day's
// fixes: tens of kilobytes on a busy machine, a few megabytes for a day of a new name every tick.
// A larger file is not one Mirev wrote: it is moved aside unread and the day folded from the log.
inline constexpr qsizetype maxCacheBytes = 8 * 1024 * 1024;

// Folders::history().
QString cacheDir();
// One aggregate per ".jsonl" file of logDir, by file name. Never fails: every error falls back to
// reading more of the log. A memo entry for a day is taken before that day's cache file. A cache
// file that is not a regular file (a link is not followed) or is larger than maxCacheBytes is
// moved aside to "<day>.json.unreadable", with a line on standard error. The cache folder is made
// owner only, and its files are written owner only; the cache file of a day with no log file is
// removed.
QList<DayAggregate> load(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo);
// load() in its two steps, for a caller that takes the days before their cache files are written:
// foldDays() gives the days as load() does and writes no cache file; saveDays() then writes the cache
// files of the days that folded new lines and removes those of days without a log file.
struct Loaded {
    QList<DayAggregate> days;
    QList<qsizetype> grown; // positions in days
};
Loaded foldDays(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo);
void saveDays(const QString& cacheDir, const Loaded& loaded);
// Whether a name is one of a day's cache file ("yyyy-MM-dd.json"), as load() writes them.
bool isCacheName(const QByteArray& name);
// Removes the new files a cache write left (SmallFile::removeStale) when a run ended before
// renaming them; the folder's other files stay.
void removeStaleWrites(const QString& cacheDir);
// Folds every complete line of the log file after the aggregate's offset and moves the offset
// past the last one. An aggregate whose offset does not follow a newline of this file is
// started again from the file's first byte.
void ingest(DayAggregate& aggregate, const QString& file);
// The compact kind members that a line must hold to be parsed at all.
const QList<QByteArray>& kinds();
// Folds one log line (without its newline).
void apply(QByteArrayView line, DayAggregate& aggregate);
// The same fold with every line read as a JSON document, tick lines too: what apply() must equal.
void applyDocument(QByteArrayView line, DayAggregate& aggregate);
// The short name of a finding from its id and the titles on record.
QString label(const QString& id, const QHash<QString, QString>& titles);
}

// The merged history of several days.
struct HistoryData {
    // A stretch of hours during which one orphan, automation browser or database server stood.
    struct Lane {
        QString id;    // cause, "@", unclipped start in seconds since 1970
        QString cause;
        QString label;
        QDateTime start;
        QDateTime end;
        std::optional<HistoryEvent> endedBy;
        bool leftAlone = false;   // an hour of it was left alone on purpose (kept, a never reason)

        bool operator==(const Lane&) const = default;

        // Drawn muted: left alone on purpose, or a database server.
        bool never() const;
    };

    struct Drop {
        double before = 0;
        double after = 0;
        HistoryEvent event;

        bool operator==(const Drop&) const = default;
    };

    QList<HourBucket> hours;   // ascending by start, one per hour
    QList<HistoryEvent> events; // ascending by at
    QHash<QString, QString> titles;

    HistoryData() = default;
    explicit HistoryData(const QList<DayAggregate>& days);

    // Both bounds are included.
    QList<Lane> lanes(const QDateTime& lower, const QDateTime& upper) const;
    // The fix in the range after which the hourly swap mean fell the most, by more than 0.5 GB.
    std::optional<Drop> biggestDrop(const QDateTime& lower, const QDateTime& upper) const;
};

// The panel's one line about the last seven days.
namespace WeekProof {
std::optional<QString> line(const QList<DayAggregate>& days, const QDateTime& now);
}
