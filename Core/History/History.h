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

#include <algorithm>
#include <cmath>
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
    // When a "diagnosis" line of the hour first and last listed each cause a lane follows
    // (HistoryStore::laneCause), and first listed it as left alone: seconds since 1970.
    struct Seen {
        int64_t first = 0;
        int64_t last = 0;
        std::optional<int64_t> aloneFrom;

        bool operator==(const Seen&) const = default;
        // One listing, at `at`.
        static Seen at(int64_t at, bool alone);
        // Both listings as one.
        void merge(const Seen& other);
    };
    QHash<QString, Seen> seen;

    // A diagnosis line at `at` (seconds since 1970) listed the cause, left alone or not.
    void note(const QString& cause, int64_t at, bool alone);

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
    // The cache file's layout; a file of another is folded again from its log. 2: hours hold when
    // each lane's cause was listed.
    static constexpr int64_t currentFormat = 2;
    int64_t format = currentFormat;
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
// per day (the fold: Core/HistoryFold, the cache: Core/HistoryCache). Stateless: safe to run from
// several threads at once.
namespace HistoryStore {
// The bounds of the history's figures, which the fold, the cache and the merge apply alike.
inline constexpr int64_t hourSeconds = 3600;
// MB figures stay below 2^43, so that a sum of them shifted into bytes still fits 64 bits.
inline constexpr int64_t maxMB = (int64_t(1) << 43) - 1;
// One logged figure (GB, load): far above any machine, far below overflowing a day's sums.
inline constexpr double maxFigure = 1e12;
inline int64_t clampMB(int64_t value)
{
    return std::clamp<int64_t>(value, 0, maxMB);
}
// Both already within 0..maxMB.
inline int64_t addMB(int64_t a, int64_t b)
{
    return clampMB(a + b);
}
inline double clampFigure(double value, double max)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, max) : 0.0;
}
// The start of an hour, in UTC.
QDateTime hourStart(int64_t hourNumber);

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
// The short name of a finding from its id and the titles on record.
QString label(const QString& id, const QHash<QString, QString>& titles);
// Whether the history draws a lane for a finding: an orphan, an automation browser, a database server.
bool laneCause(QStringView id);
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
        // Since when it was left alone, clipped as start is: what its "left alone" time counts from.
        std::optional<QDateTime> aloneFrom = std::nullopt;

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
