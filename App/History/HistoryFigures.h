// The History page's figures: every number and text that decides what the page and its charts draw.
#pragma once

#include "Core/History/History.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Pure functions of the history and the span; the page's widgets only paint what these return.
namespace HistoryFigures {

enum class Span { day, week };
// "24 h", "8 days": the picker's labels.
QString label(Span span);

// A closed range of dates; both ends belong to it.
struct Range {
    QDateTime lower;
    QDateTime upper;
    bool operator==(const Range&) const = default;
    bool contains(const QDateTime& t) const { return t >= lower && t <= upper; }
};

// Ends at `now`, or at the last hour's start plus an hour; starts 24 h earlier, or 8 days earlier
// but not before the first hour. A start past the end is clamped to the end. Needs at least one hour.
Range range(const HistoryData& data, Span span, const std::optional<QDateTime>& now = std::nullopt);
QList<HourBucket> hoursIn(const QList<HourBucket>& hours, const Range& range);
QList<HistoryEvent> eventsIn(const QList<HistoryEvent>& events, const Range& range);

// The page header.
struct Headline {
    QString value;
    QString unit;
    QString label;
    QString line;
    bool operator==(const Headline&) const = default;
};
// `dayFormat` renders the event's date in the line ("d MMM" in the user's locale by default).
Headline headline(const HistoryData& data, const Range& range);
// The header's line when no fix of the span lowered swap by more than 0.5 GB within an hour:
// how many fixes there were, or "No fix in this span yet." without any.
QString noDropLine(qsizetype fixes);
// The hour with the largest swapMax; the earliest among equals. Nothing without hours.
std::optional<qsizetype> worstHour(const QList<HourBucket>& hours);

// The 4 apps with the most megabytes summed over the hours, largest first, then by name.
// A negative amount (a damaged cache) counts as 0.
QStringList topApps(const QList<HourBucket>& hours);
// The lanes to show: the 14 longest, then by start and label.
QList<HistoryData::Lane> laneRows(const QList<HistoryData::Lane>& lanes);

// One row of "What Mirev did".
// A time as the page shows it to a person: local, "ddd d MMM · HH:mm" in the user's locale.
QString localTime(const QDateTime& at);

struct EventRow {
    QString time;   // local, as localTime() writes it
    QString what;
    QString amount; // empty when no megabytes were freed
    bool allEnded = true;
    QString word;   // "all ended" or "N still running"
    bool operator==(const EventRow&) const = default;
};

// The last 10 events, newest first.
QList<EventRow> eventRows(const QList<HistoryEvent>& events);

// The hour the card shows: the last hour starting at or before the scrubbed time, else the last hour;
// none where the scrubbed time is past that hour's end or the hour has no sample (no data).
std::optional<qsizetype> shownHour(const QList<HourBucket>& hours, const std::optional<QDateTime>& scrub);

// The swap chart's vertical scale.
struct SwapScale {
    double p98 = 16;
    double cap = 8;            // whole GB
    double top = 8 * 1.08;     // the y domain's end
    QList<double> ticks;
    std::optional<qsizetype> peak; // the hour drawn at the cap with its label
    bool operator==(const SwapScale&) const = default;
};
SwapScale swapScale(const QList<HourBucket>& hours);
// "peak 31.4 GB ↑"
QString peakLabel(const HourBucket& hour);
// "12 GB"
QString tickLabel(double tick);
// The chart's accessibility sentence.
QString swapSummary(const QList<HourBucket>& hours, const QList<HistoryEvent>& events);

// The hour card.
struct CardRow {
    QString name;
    QString amount;
    bool operator==(const CardRow&) const = default;
};
QString cardTitle(const HourBucket& hour);
QString cardSwap(const HourBucket& hour);
// The 3 largest apps, largest first; equal amounts keep the map's order.
QList<CardRow> cardRows(const HourBucket& hour);

// An app chart's top in MB: the app's 98th percentile hour (at least 1 MB) times 1.1.
double appTop(const QString& app, const QList<HourBucket>& hours);
// The app's megabytes in an hour, 0 when absent or negative.
double appMB(const QString& app, const HourBucket& hour);
// "Editor: up to 2.5 GB held"
QString appSummary(const QString& app, const QList<HourBucket>& hours);

// How one lane is drawn.
struct LaneLook {
    QString icon;   // symbol name
    bool never = false;
    QString text;   // the bar's text
    bool square = false;
    bool operator==(const LaneLook&) const = default;
};
LaneLook laneLook(const HistoryData::Lane& lane);
QString laneSummary(const QList<HistoryData::Lane>& lanes);
// Where a bar's text goes along the row from `left` to `right`: 3 after the bar's start, moved left
// as far as needed to end inside the row (never before `left`), and the width it may take; a text
// wider than the row is cut to that width.
struct LaneTextPlace {
    double x = 0;
    double width = 0;
    bool operator==(const LaneTextPlace&) const = default;
};
LaneTextPlace laneTextPlace(double barStart, double textWidth, double left, double right);

// One hour's flat step on the stepped charts: from the hour's start to the next hour's start, but no
// further than its own end (a gap without samples is no data, never bridged), nor past the range.
// Hours without a sample draw nothing. `joined`: it begins where the step before it ended.
struct Step {
    qsizetype hour = 0;
    QDateTime start;
    QDateTime end;
    bool joined = false;
    bool operator==(const Step&) const = default;
};
QList<Step> steps(const QList<HourBucket>& hours, const Range& range);

// The x axis: every 6 local hours for a day, every local midnight for a week, inside the range.
QList<QDateTime> axisMarks(const Range& range, Span span);
QString axisLabel(const QDateTime& mark, Span span);
// Where an axis label starts: 2 after its mark, moved left as far as needed to end inside `limit`.
double axisLabelLeft(double mark, double labelWidth, double limit);

// Horizontal position of a time in a plot `width` wide, and back; nothing outside the plot.
double xAt(const QDateTime& t, const Range& range, double width);
std::optional<QDateTime> dateAt(double x, const Range& range, double width);

// The y position (0 at the bottom, 1 at the top) of a value under a domain end, clipped to it.
double yFraction(double value, double clip, double domainTop);

} // namespace HistoryFigures
