// The History page's figures: ranges, headline, top apps, lanes, scales, labels and summaries.
#include "App/History/HistoryFigures.h"

#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"

#include "Platform/Base/Decimal.h"

#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace HistoryFigures {

namespace {
// Turns the stored history into the numbers and texts the History page draws, with no widget and
// no state kept between calls. range() comes first: its result filters the hours and events and
// later maps times to x positions. The filtered hours then feed the headline, the top apps, the
// swap scale, the steps and the hour card, and the indexes returned here point into the very list
// that was passed in. Amounts per app are in megabytes and swap is in GB; times are compared as
// moments and become local only in labels and axis marks.
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
constexpr qint64 kWeek = 8 * kDay;
constexpr qsizetype kTopApps = 4;
constexpr qsizetype kLanes = 14;
constexpr qsizetype kEvents = 10;
constexpr qsizetype kCardRows = 3;
constexpr qsizetype kSummaryLanes = 6;
constexpr double kBytesPerMB = 1048576.0;

QString oneDecimal(double v)
{
    return Decimal::fixed1(v);
}

// The value at index min(Int(n × 0.98), n − 1) of the sorted values.
double percentile98(QList<double> values)
{
    // Works on its own copy, so the caller's hours keep their time order. With 192 values the
    // index is 188, which leaves three values above it; with 10 it is 9, the largest. The list
    // must not be empty, as n − 1 would then be −1; both callers test for that first.
    std::stable_sort(values.begin(), values.end());
    const auto n = values.size();
    const auto index = std::min(static_cast<qsizetype>(static_cast<double>(n) * 0.98), n - 1);
    return values[index];
}

// Zero and negative amounts become 0 before the cast, because converting a negative double to an
// unsigned integer is undefined. 1.5 MB gives 1572864 bytes.
uint64_t bytesOfMB(double mb)
{
    return mb <= 0 ? 0 : static_cast<uint64_t>(mb * kBytesPerMB);
}

// The lane's whole life from start to end, in seconds until Diagnoser words it.
QString duration(const HistoryData::Lane& lane)
{
    return Diagnoser::hours(static_cast<double>(lane.start.secsTo(lane.end)));
}
}

QString label(Span span)
{
    return span == Span::day ? QStringLiteral("24 h") : QStringLiteral("8 days");
}

Range range(const HistoryData& data, Span span, const std::optional<QDateTime>& now)
{
    Range r;
    // Without `now` the range ends where the last hour ends, so that hour is drawn in full. last()
    // needs a list with at least one hour.
    r.upper = now ? *now : data.hours.last().start.addSecs(kHour);
    if (span == Span::day) {
        r.lower = r.upper.addSecs(-kDay);
    } else {
        // A history shorter than 8 days starts at its first hour, so the chart has no blank
        // stretch on the left.
        r.lower = std::max(r.upper.addSecs(-kWeek), data.hours.first().start);
    }
    // Happens when `now` lies before the first hour. The range then has no length, which xAt()
    // answers with 0 and axisMarks() with no marks.
    if (r.lower > r.upper)
        r.lower = r.upper;
    return r;
}

namespace {
// The items whose time lies in the range, in their order.
template <typename T, typename Time>
QList<T> within(const QList<T>& items, const Range& range, Time time)
{
    // `time` is a pointer to the member that holds the item's time, so hours and events share this
    // loop. An hour is judged by its start alone: with a range from 10:30, the hour that began at
    // 10:00 is left out whole.
    QList<T> out;
    for (const T& item : items)
        if (range.contains(item.*time))
            out.append(item);
    return out;
}
}

QList<HourBucket> hoursIn(const QList<HourBucket>& hours, const Range& range)
{
    return within(hours, range, &HourBucket::start);
}

QList<HistoryEvent> eventsIn(const QList<HistoryEvent>& events, const Range& range)
{
    return within(events, range, &HistoryEvent::at);
}

std::optional<qsizetype> worstHour(const QList<HourBucket>& hours)
{
    std::optional<qsizetype> worst;
    // The strict comparison keeps the earliest of equal hours.
    for (qsizetype i = 0; i < hours.size(); ++i)
        if (!worst || hours[i].swapMax > hours[*worst].swapMax)
            worst = i;
    return worst;
}

QString noDropLine(qsizetype fixes)
{
    if (fixes <= 0)
        return QStringLiteral("No fix in this span yet.");
    if (fixes == 1)
        return QStringLiteral("1 fix in this span; it did not lower swap by more than 0.5 GB within the hour.");
    return QString::number(fixes)
        + QStringLiteral(" fixes in this span; none lowered swap by more than 0.5 GB within the hour.");
}

// Prefers the biggest drop after a fix, written as before → after. Without one it falls back to
// the worst hour of the range and counts the fixes; a range without hours shows 0 there.
Headline headline(const HistoryData& data, const Range& range)
{
    Headline h;
    h.unit = QStringLiteral("GB");
    if (const auto drop = data.biggestDrop(range.lower, range.upper)) {
        h.value = oneDecimal(drop->before) + QStringLiteral(" → ") + oneDecimal(drop->after);
        h.label = QStringLiteral("spilled to disk");
        h.line = QStringLiteral("It fell within an hour of ") + drop->event.what + QStringLiteral(", ")
            + QLocale().toString(drop->event.at.toLocalTime(), QStringLiteral("d MMM")) + QStringLiteral(".");
        return h;
    }
    const QList<HourBucket> hours = hoursIn(data.hours, range);
    const auto worst = worstHour(hours);
    h.value = oneDecimal(worst ? hours[*worst].swapMax : 0.0);
    h.label = QStringLiteral("spilled to disk at worst");
    h.line = noDropLine(eventsIn(data.events, range).size());
    return h;
}

QStringList topApps(const QList<HourBucket>& hours)
{
    // Each hour's amount is raised to 0 before it is added, so a negative one can't eat into the
    // app's other hours: −100 and 300 sum to 300.
    QHash<QString, int64_t> totals;
    for (const HourBucket& h : hours)
        for (auto it = h.apps.cbegin(); it != h.apps.cend(); ++it)
            totals[it.key()] += std::max<int64_t>(it.value(), 0);
    QList<std::pair<QString, int64_t>> pairs;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        pairs.append({ it.key(), it.value() });
    // A QHash has no fixed order and std::sort may swap equals. The name settles ties, so the same
    // hours give the same rows in the same order on each rebuild.
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList names;
    for (qsizetype i = 0; i < std::min(kTopApps, pairs.size()); ++i)
        names.append(pairs[i].first);
    return names;
}

QList<HistoryData::Lane> laneRows(const QList<HistoryData::Lane>& lanes)
{
    // Sorted twice: by length to choose which lanes stay, then by start to put those in reading
    // order. Cutting after the second sort would keep the earliest lanes instead of the longest.
    // Among equal lengths at the cut, the given order decides.
    QList<HistoryData::Lane> rows = lanes;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.start.secsTo(a.end) > b.start.secsTo(b.end);
    });
    if (rows.size() > kLanes)
        rows.resize(kLanes);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.start != b.start ? a.start < b.start : a.label < b.label;
    });
    return rows;
}

QList<EventRow> eventRows(const QList<HistoryEvent>& events)
{
    QList<EventRow> rows;
    // Walks from the back, so the events must come in oldest first.
    for (qsizetype i = events.size() - 1; i >= 0 && rows.size() < kEvents; --i) {
        const HistoryEvent& e = events[i];
        EventRow row;
        row.time = localTime(e.at);
        row.what = e.what;
        // Megabytes to bytes by a shift of 20. The cast comes first so that the shift is done in
        // 64 bits.
        if (e.mb > 0)
            row.amount = Fmt::mb(static_cast<uint64_t>(e.mb) << 20);
        row.allEnded = e.survivors == 0;
        row.word = row.allEnded ? QStringLiteral("all ended") : QString::number(e.survivors) + QStringLiteral(" still running");
        rows.append(row);
    }
    return rows;
}

std::optional<qsizetype> shownHour(const QList<HourBucket>& hours, const std::optional<QDateTime>& scrub)
{
    if (hours.isEmpty())
        return std::nullopt;
    // Searches from the end for the last hour that has begun. With hours at 10:00 and 13:00, a
    // pointer at 11:30 finds 10:00, but that hour ended at 11:00, so nothing is shown. The end
    // itself no longer belongs to the hour.
    if (scrub)
        for (qsizetype i = hours.size() - 1; i >= 0; --i)
            if (hours[i].start <= *scrub) {
                // Past that hour's end, or in an hour without a sample, there is no data to show.
                if (*scrub >= hours[i].start.addSecs(kHour) || hours[i].samples <= 0)
                    return std::nullopt;
                return i;
            }
    // Reached without a scrub time, and also with one before the first hour.
    return hours.size() - 1;
}

SwapScale swapScale(const QList<HourBucket>& hours)
{
    SwapScale s;
    QList<double> means;
    means.reserve(hours.size());
    for (const HourBucket& h : hours)
        means.append(h.swapMean());
    // The scale follows the 98th percentile, so a few extreme hours don't flatten the rest of the
    // chart.
    s.p98 = means.isEmpty() ? 16.0 : percentile98(means);
    // A p98 of 10.5 gives 13.65, so the cap is 14, the top 15.12 and the ticks 0, 4, 8 and 12. A
    // p98 of 2 would give 3 and is raised to 8.
    s.cap = std::max(std::ceil(s.p98 * 1.3), 8.0);
    s.top = s.cap * 1.08;
    const double step = s.cap > 24 ? 8 : 4;
    for (double t = 0; t <= s.cap; t += step)
        s.ticks.append(t);
    // Set only when some hour's mean exceeds the cap; the largest wins, and the earliest among
    // equals.
    for (qsizetype i = 0; i < hours.size(); ++i) {
        const double m = hours[i].swapMean();
        if (m > s.cap && (!s.peak || m > hours[*s.peak].swapMean()))
            s.peak = i;
    }
    return s;
}

// Uses the hour's mean, as the scale does, while swapSummary() takes its peak from swapMax; the
// two figures can differ.
QString peakLabel(const HourBucket& hour)
{
    return QStringLiteral("peak ") + oneDecimal(hour.swapMean()) + QStringLiteral(" GB ↑");
}

QString tickLabel(double tick)
{
    return QString::number(static_cast<int64_t>(tick)) + QStringLiteral(" GB");
}

// "Now" is the mean of the last hour in the range, not a live reading, and the peak is the largest
// swapMax. Without hours both are 0 and the time is a dash.
QString swapSummary(const QList<HourBucket>& hours, const QList<HistoryEvent>& events)
{
    const auto worst = worstHour(hours);
    const QString now = oneDecimal(hours.isEmpty() ? 0.0 : hours.last().swapMean());
    const QString peak = oneDecimal(worst ? hours[*worst].swapMax : 0.0);
    const QString at = worst ? localTime(hours[*worst].start) : QStringLiteral("—");
    return QStringLiteral("Swap used, hourly: now ") + now + QStringLiteral(" GB, peak ") + peak + QStringLiteral(" GB at ")
        + at + QStringLiteral(". ") + QString::number(events.size())
        + (events.size() == 1 ? QStringLiteral(" fix") : QStringLiteral(" fixes")) + QStringLiteral(" marked.");
}

QString localTime(const QDateTime& at)
{
    return QLocale().toString(at.toLocalTime(), QStringLiteral("ddd d MMM · HH:mm"));
}

QString cardTitle(const HourBucket& hour)
{
    // Hours are whole UTC hours: in a zone half an hour off UTC one starts at :30 local, and says so.
    return localTime(hour.start);
}

QString cardSwap(const HourBucket& hour)
{
    return oneDecimal(hour.swapMean()) + QStringLiteral(" GB on disk");
}

QList<CardRow> cardRows(const HourBucket& hour)
{
    QList<std::pair<QString, int64_t>> apps;
    // A negative amount counts as 0 but keeps its app in the running, so it can still fill a row
    // when there are few apps.
    for (auto it = hour.apps.cbegin(); it != hour.apps.cend(); ++it)
        apps.append({ it.key(), std::max<int64_t>(it.value(), 0) });
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<CardRow> rows;
    for (qsizetype i = 0; i < std::min(kCardRows, apps.size()); ++i)
        rows.append({ apps[i].first, Fmt::mb(bytesOfMB(static_cast<double>(apps[i].second))) });
    return rows;
}

double appMB(const QString& app, const HourBucket& hour)
{
    const auto it = hour.apps.constFind(app);
    return it == hour.apps.cend() ? 0.0 : static_cast<double>(std::max<int64_t>(*it, 0));
}

double appTop(const QString& app, const QList<HourBucket>& hours)
{
    // Only hours that list the app count. Zeros for its absent hours would pull the percentile
    // down for an app that runs now and then.
    QList<double> values;
    for (const HourBucket& h : hours)
        if (h.apps.contains(app))
            values.append(appMB(app, h));
    const double value = values.isEmpty() ? 1.0 : percentile98(values);
    // At least 1.1, so a band's height can be divided by it. A percentile of 500 MB gives a top of
    // 550.
    return std::max(std::floor(value), 1.0) * 1.1;
}

// The true maximum, which can lie above appTop() as that one ignores the highest hours.
QString appSummary(const QString& app, const QList<HourBucket>& hours)
{
    double largest = 0;
    for (const HourBucket& h : hours)
        largest = std::max(largest, appMB(app, h));
    return app + QStringLiteral(": up to ") + Fmt::gb(bytesOfMB(largest)) + QStringLiteral(" GB held");
}

LaneLook laneLook(const HistoryData::Lane& lane)
{
    LaneLook look;
    // Being left alone outranks the cause: such a lane gets its own icon even if an automation
    // started it.
    look.never = lane.never();
    if (look.never)
        look.icon = QStringLiteral("cylinder.split.1x2");
    else if (lane.cause.startsWith(QLatin1String("automation:")))
        look.icon = QStringLiteral("globe");
    else
        look.icon = QStringLiteral("chevron.left.forwardslash.chevron.right");
    // Left alone for as long as it was: from when it was kept (or first listed so), not its whole life.
    look.text = look.never ? QStringLiteral("left alone · ")
                                 + Diagnoser::hours(static_cast<double>(lane.aloneFrom.value_or(lane.start).secsTo(lane.end)))
                           : duration(lane);
    look.square = lane.endedBy.has_value();
    return look;
}

LaneTextPlace laneTextPlace(double barStart, double textWidth, double left, double right)
{
    // In a row from 0 to 200, a text 60 wide for a bar at 190 starts at 140 rather than 193. One
    // 300 wide would start at −100, so it is held at 0 and cut to 200.
    const double x = std::max(left, std::min(barStart + 3, right - textWidth));
    return {x, std::min(textWidth, std::max(0.0, right - x))};
}

QString laneSummary(const QList<HistoryData::Lane>& lanes)
{
    // Counts over all the lanes passed in, while only the first six are named below.
    const auto ended = std::count_if(lanes.cbegin(), lanes.cend(), [](const auto& l) { return l.endedBy.has_value(); });
    QStringList lived;
    for (qsizetype i = 0; i < std::min(kSummaryLanes, lanes.size()); ++i)
        lived.append(lanes[i].label + QStringLiteral(" lived ") + duration(lanes[i]));
    return Fmt::plural(lanes.size(), QStringLiteral("leftover")) + QStringLiteral("; ") + QString::number(ended)
        + QStringLiteral(" ended by Mirev. ") + lived.join(QStringLiteral(", "));
}

QList<Step> steps(const QList<HourBucket>& hours, const Range& range)
{
    QList<Step> list;
    for (qsizetype i = 0; i < hours.size(); ++i) {
        if (hours[i].samples <= 0)
            continue;
        // For hours at 10:00, 11:00 and 14:00 the steps are 10–11, 11–12 and 14–15. The second is
        // joined to the first; the third stands alone after the gap.
        const QDateTime own = hours[i].start.addSecs(kHour);
        const QDateTime next = i + 1 < hours.size() ? std::min(hours[i + 1].start, own) : own;
        // Carries the index into `hours`, not into the steps, since hours without samples are
        // skipped.
        Step step{ i, hours[i].start, std::min(next, range.upper), false };
        step.joined = !list.isEmpty() && list.last().end == step.start;
        list.append(step);
    }
    return list;
}

QList<QDateTime> axisMarks(const Range& range, Span span)
{
    QList<QDateTime> marks;
    if (range.upper <= range.lower)
        return marks;
    const QDateTime lower = range.lower.toLocalTime();
    if (span == Span::day) {
        // The local wall-clock hours 0, 6, 12 and 18 of every local day the range touches: whole
        // hours of the zone, whatever its offset from UTC (+5:30, -3:30) and across a change of
        // daylight-saving time. An hour that a change skips gets no mark.
        const QDate last = range.upper.toLocalTime().date();
        for (QDate d = lower.date(); d <= last; d = d.addDays(1)) {
            for (int hour = 0; hour < 24; hour += 6) {
                const QDateTime t(d, QTime(hour, 0), Qt::LocalTime);
                // Qt may shift a local time that a clock change skips, so the time is compared
                // with the one asked for besides the validity check.
                if (t.isValid() && t.time() == QTime(hour, 0) && range.contains(t))
                    marks.append(t);
            }
        }
    } else {
        // Ends at the first midnight past the range. The first day's midnight mostly lies before
        // the range and is dropped below; startOfDay() gives the day's first valid moment where
        // midnight itself is skipped.
        for (QDate d = lower.date(); ; d = d.addDays(1)) {
            const QDateTime midnight = d.startOfDay();
            if (midnight > range.upper)
                break;
            if (midnight >= range.lower)
                marks.append(midnight);
        }
    }
    return marks;
}

QString axisLabel(const QDateTime& mark, Span span)
{
    const QLocale locale;
    if (span == Span::week)
        return locale.toString(mark.toLocalTime(), QStringLiteral("ddd d"));
    // Qt's time patterns write the AM/PM marker as "ap", so its presence tells a 12-hour locale:
    // "6 AM" there, "06" elsewhere.
    const bool twelveHour = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1String("ap"), Qt::CaseInsensitive);
    return locale.toString(mark.toLocalTime(), twelveHour ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

double axisLabelLeft(double mark, double labelWidth, double limit)
{
    // With a limit of 600, a label 30 wide for a mark at 590 starts at 570 instead of 592.
    return std::min(mark + 2, limit - labelWidth);
}

double xAt(const QDateTime& t, const Range& range, double width)
{
    // Not clamped: a time before the range gives a negative x and one after it exceeds the width.
    // In a 24 h range 600 wide, six hours in lies at 150.
    const double span = static_cast<double>(range.lower.msecsTo(range.upper));
    if (span <= 0)
        return 0;
    return static_cast<double>(range.lower.msecsTo(t)) / span * width;
}

std::optional<QDateTime> dateAt(double x, const Range& range, double width)
{
    // Both edges count as inside the plot. The width is tested first because it divides below.
    if (width <= 0 || x < 0 || x > width)
        return std::nullopt;
    const double span = static_cast<double>(range.lower.msecsTo(range.upper));
    return range.lower.addMSecs(static_cast<qint64>(x / width * span));
}

double yFraction(double value, double clip, double domainTop)
{
    if (domainTop <= 0)
        return 0;
    // With a cap of 14 and a top of 15.12, a value of 30 is drawn at 14, about 0.93 of the height,
    // which leaves room above the capped hours.
    return std::clamp(std::min(value, clip) / domainTop, 0.0, 1.0);
}

} // namespace HistoryFigures
