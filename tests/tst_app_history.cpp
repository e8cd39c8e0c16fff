// The History page: the figures its charts are drawn from, and the page's states.
#include "App/Design/AppIcons.h"
#include "App/Design/ClampedLabel.h"
#include "App/Design/ContentUnavailable.h"
#include "App/Design/Hero.h"
#include "App/Design/IconView.h"
#include "App/Design/InfoButton.h"
#include "App/Design/ModePicker.h"
#include "App/Design/ProgressView.h"
#include "App/History/HistoryCharts.h"
#include "App/History/HistoryFigures.h"
#include "App/History/HistoryView.h"
#include "App/Navigation/Nav.h"
#include "Core/History/HistoryModel.h"
#include "FontSizes.h"
#include "TabWalk.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMouseEvent>
#include <QTemporaryDir>

using namespace HistoryFigures;

namespace {

// 2024-06-03T08:00:00Z.
constexpr qint64 kEight = 1717401600;

// Builds every instant in UTC, so the constants mean the same moment on any machine. Texts that
// show local time depend on TZ instead, which the tests of such texts set themselves.
QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// Makes one hour's bucket with a single sample, so swapSum is also the hour's mean.
// HourBucket::make gets the count of whole hours since the epoch, so seconds inside the hour are
// dropped: kEight + 4200 gives the 09:00 bucket. A negative max means "same as the mean", which is
// why a test about peaks has to pass its own.
HourBucket hour(qint64 secs, double mean, QMap<QString, int64_t> apps = {}, double max = -1)
{
    HourBucket h = HourBucket::make(secs / 3600);
    h.samples = 1;
    h.swapSum = mean;
    h.swapMax = max < 0 ? mean : max;
    h.apps = std::move(apps);
    return h;
}

// Lays the means out as consecutive hours from kEight, so list index i is the hour that starts i
// hours after 08:00. Tests that need a gap append an hour by hand or set samples to 0 afterwards.
QList<HourBucket> hoursOf(const QList<double>& means)
{
    QList<HourBucket> hours;
    for (qsizetype i = 0; i < means.size(); ++i)
        hours.append(hour(kEight + i * 3600, means[i]));
    return hours;
}

// A fix that by default freed no stated amount and left no survivor. Tests name only what they
// check, mostly the time and the text.
HistoryEvent fix(qint64 secs, const QString& what = QStringLiteral("Free · 2 ended"), int64_t mb = 0, int64_t survivors = 0)
{
    return HistoryEvent{ at(secs), what, { QStringLiteral("orphan:1") }, mb, survivors };
}

// A leftover that lives from start for the given seconds, with no fix that ended it. The id joins
// cause and label, so lanes of one cause still differ by label. Tests that need an ending fix or a
// "left alone" state set those fields on the result.
HistoryData::Lane lane(const QString& label, qint64 start, qint64 seconds, const QString& cause = QStringLiteral("orphan:1"))
{
    return HistoryData::Lane{ cause + QLatin1Char('@') + label, cause, label, at(start), at(start + seconds), std::nullopt };
}

} // namespace

// Qt Test runs these private slots in the order they are declared, and a slot named x_data
// supplies the rows for slot x. The slots share one process, so the default locale, the TZ
// variable and the application font carry over from one to the next. A slot that changes TZ or the
// font for its own sake puts it back before its checks, because a failed check returns from the
// slot at once.
class TestAppHistory : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The expected texts have a decimal point and English day
    // and month names, so a machine's own locale must not decide how they are formatted.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }

    void spanLabels()
    {
        QCOMPARE(label(Span::day), QStringLiteral("24 h"));
        QCOMPARE(label(Span::week), QStringLiteral("8 days"));
    }

    // Column now holds 0 for "no time given", which ranges() turns into nullopt; no row uses the
    // epoch itself as a real time. Column span is the enum's number, 0 for the day and 1 for the
    // week.
    void ranges_data()
    {
        QTest::addColumn<int>("hourCount");
        QTest::addColumn<int>("span");
        QTest::addColumn<qint64>("now");  // 0: none
        QTest::addColumn<qint64>("lower");
        QTest::addColumn<qint64>("upper");
        // With 9 * 24 + 1 hours from kEight, the last one starts exactly nine days later. That is
        // longer than both spans, so in the first two rows the span's length sets the lower end
        // and not the start of the data.
        const qint64 last = kEight + 9 * 24 * 3600;
        QTest::newRow("day ends an hour after the last start") << 9 * 24 + 1 << 0 << qint64(0) << last + 3600 - 86400 << last + 3600;
        QTest::newRow("week of 8 days") << 9 * 24 + 1 << 1 << qint64(0) << last + 3600 - 691200 << last + 3600;
        // Two hours end at kEight + 7200. Eight days back from there lies before any data, so the
        // week's lower end is raised to the first hour. The day row that follows is not raised: it
        // keeps its full 24 hours and starts 22 hours before the first sample.
        QTest::newRow("young history starts at its first hour") << 2 << 1 << qint64(0) << kEight << kEight + 7200;
        QTest::newRow("day reaches before the first hour") << 2 << 0 << qint64(0) << kEight + 7200 - 86400 << kEight + 7200;
        // A given now replaces the end of the data: there are 48 hours, but the range stops at
        // hour 30 and starts 24 hours earlier, at hour 6.
        QTest::newRow("given now") << 48 << 0 << kEight + 30 * 3600 << kEight + 6 * 3600 << kEight + 30 * 3600;
        // Here the first hour lies two hours after now, so raising the lower end to it would turn
        // the range round. Both ends become now instead, an empty range that still keeps lower <=
        // upper.
        QTest::newRow("now before the first hour is clamped") << 3 << 1 << kEight - 7200 << kEight - 7200 << kEight - 7200;
    }
    void ranges()
    {
        QFETCH(int, hourCount);
        QFETCH(int, span);
        QFETCH(qint64, now);
        QFETCH(qint64, lower);
        QFETCH(qint64, upper);
        HistoryData data;
        data.hours = hoursOf(QList<double>(hourCount, 1.0));
        const Range r = range(data, Span(span), now ? std::optional(at(now)) : std::nullopt);
        QCOMPARE(r.lower.toSecsSinceEpoch(), lower);
        QCOMPARE(r.upper.toSecsSinceEpoch(), upper);
        QVERIFY(r.lower <= r.upper);
    }

    // Each row is read over the week span. The headline has two forms: "before → after" when swap
    // fell by more than 0.5 GB within an hour of a fix, otherwise the worst figure of the span
    // with a line about the fixes in it.
    void headlines_data()
    {
        QTest::addColumn<QList<HourBucket>>("hours");
        QTest::addColumn<QList<HistoryEvent>>("events");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // The fix at 08:30 lies in the hour with mean 6.2 and the next hour has 1.1, a fall of 5.1
        // GB, well over the 0.5 GB needed. The later rise to 1.4 does not enter the text.
        const QList<HourBucket> drop = { hour(kEight, 6.2), hour(kEight + 3600, 1.1), hour(kEight + 7200, 1.4) };
        QTest::newRow("drop") << drop << QList<HistoryEvent>{ fix(kEight + 1800, QStringLiteral("Quit Slack")) }
                              << QStringLiteral("6.2 → 1.1") << QStringLiteral("spilled to disk")
                              << QStringLiteral("It fell within an hour of Quit Slack, 3 Jun.");
        // All three means are 1, so the 7.0 can only come from swapMax, here 7.04 shown with one
        // decimal.
        QTest::newRow("no fix: the worst swapMax, earliest among equals")
            << QList<HourBucket>{ hour(kEight, 1, {}, 3.25), hour(kEight + 3600, 1, {}, 7.04), hour(kEight + 7200, 1, {}, 7.04) }
            << QList<HistoryEvent>{} << QStringLiteral("7.0") << QStringLiteral("spilled to disk at worst")
            << QStringLiteral("No fix in this span yet.");
        // A span with fixes never reads as one without: it counts them.
        QTest::newRow("a fall of 0.5 GB does not count") << QList<HourBucket>{ hour(kEight, 2.0), hour(kEight + 3600, 1.5) }
                                                      << QList<HistoryEvent>{ fix(kEight + 1800) } << QStringLiteral("2.0")
                                                      << QStringLiteral("spilled to disk at worst")
                                                      << QStringLiteral("1 fix in this span; it did not lower swap by "
                                                                        "more than 0.5 GB within the hour.");
        // The first fix says it freed 800 MB, yet the hourly means stay at 1.0. The line goes by
        // the measured swap and not by the amount a fix reports. With two fixes the wording
        // changes from "it did not lower" to "none lowered".
        QTest::newRow("fixes that moved nothing")
            << QList<HourBucket>{ hour(kEight, 1.0), hour(kEight + 3600, 1.0), hour(kEight + 7200, 1.0) }
            << QList<HistoryEvent>{ fix(kEight + 600, QStringLiteral("Ended node"), 800), fix(kEight + 4000) }
            << QStringLiteral("1.0") << QStringLiteral("spilled to disk at worst")
            << QStringLiteral("2 fixes in this span; none lowered swap by more than 0.5 GB within the hour.");
        // The data starts nine days after the fix, so the range starts at that first hour and the
        // fix falls outside it. The line must then read as if there had been no fix, not count one
        // the chart cannot show.
        QTest::newRow("a fix before the span is not counted")
            << QList<HourBucket>{ hour(kEight + 9 * 86400, 1.0), hour(kEight + 9 * 86400 + 3600, 1.0) }
            << QList<HistoryEvent>{ fix(kEight) } << QStringLiteral("1.0") << QStringLiteral("spilled to disk at worst")
            << QStringLiteral("No fix in this span yet.");
    }
    // Every one-decimal figure of the page takes an exact half to the even digit: 1.25 reads 1.2, 2.75 reads 2.8.
    void halvesGoToEven_data()
    {
        // The figures are quarters such as 1.25 and 2.75, which a double holds exactly, so each
        // one is a true tie. A value like 1.15 is already a little off in binary and would not
        // test the tie rule. The texts are made while the rows are built; the test slot only
        // compares them.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        HistoryData fell;
        fell.hours = { hour(kEight, 6.25), hour(kEight + 3600, 1.25) };
        fell.events = { fix(kEight + 1800, QStringLiteral("Quit Slack")) };
        HistoryData worst;
        worst.hours = { hour(kEight, 1, {}, 2.75) };
        QTest::newRow("header with a fix") << headline(fell, range(fell, Span::week)).value << QStringLiteral("6.2 → 1.2");
        QTest::newRow("header at worst") << headline(worst, range(worst, Span::week)).value << QStringLiteral("2.8");
        QTest::newRow("peak label") << peakLabel(hour(kEight, 0.25)) << QStringLiteral("peak 0.2 GB ↑");
        QTest::newRow("hour card") << cardSwap(hour(kEight, 1.25)) << QStringLiteral("1.2 GB on disk");
        // Two ties in one text: "now" is the last hour's mean, 0.75, which goes up to the even
        // 0.8, and the peak is the first hour's maximum, 3.25, which goes down to the even 3.2.
        QTest::newRow("chart summary")
            << swapSummary({ hour(kEight, 1, {}, 3.25), hour(kEight + 3600, 0.75, {}, 0.75) }, {})
            << QStringLiteral("Swap used, hourly: now 0.8 GB, peak 3.2 GB at Mon 3 Jun · 08:00. 0 fixes marked.");
    }
    void halvesGoToEven()
    {
        QFETCH(QString, shown);
        QTEST(shown, "expected");
    }

    // The range is computed from the same data, as the headline counts only the fixes inside the
    // range it is given. The unit is "GB" in both forms, so the value itself carries none, even as
    // "6.2 → 1.1".
    void headlines()
    {
        QFETCH(QList<HourBucket>, hours);
        QFETCH(QList<HistoryEvent>, events);
        HistoryData data;
        data.hours = hours;
        data.events = events;
        const Headline h = headline(data, range(data, Span::week));
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, line);
        QCOMPARE(h.value, value);
        QCOMPARE(h.unit, QStringLiteral("GB"));
        QCOMPARE(h.label, label);
        QCOMPARE(h.line, line);
    }

    void topAppsOrder_data()
    {
        QTest::addColumn<QList<HourBucket>>("hours");
        QTest::addColumn<QStringList>("names");
        using Apps = QMap<QString, int64_t>;
        QTest::newRow("none") << QList<HourBucket>{ hour(kEight, 1) } << QStringList{};
        // Editor leads in the first hour with 700 to 500, but Slack has 500 + 400 = 900 over both
        // hours and comes first. Ranking by a single hour would swap them.
        QTest::newRow("summed over hours, largest first")
            << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Editor", 700 }, { "Slack", 500 } }), hour(kEight + 3600, 1, Apps{ { "Slack", 400 } }) }
            << QStringList{ "Slack", "Editor" };
        // c and d tie at 300, a and b at 100, so each pair goes by name. e, with 50, is fifth and
        // drops out because four names are kept.
        QTest::newRow("ties by name; the fifth gets no row")
            << QList<HourBucket>{ hour(kEight, 1, Apps{ { "b", 100 }, { "a", 100 }, { "d", 300 }, { "c", 300 }, { "e", 50 } }) }
            << QStringList{ "c", "d", "a", "b" };
        // A negative amount does not drop the app from the list: Broken still gets a row, behind
        // Editor's 10.
        QTest::newRow("a negative amount counts as 0")
            << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Broken", -9000000000LL }, { "Editor", 10 } }), hour(kEight + 3600, 1, Apps{ { "Broken", 5 } }) }
            << QStringList{ "Editor", "Broken" };
    }
    void topAppsOrder()
    {
        QFETCH(QList<HourBucket>, hours);
        QFETCH(QStringList, names);
        QCOMPARE(topApps(hours), names);
    }

    // 15 lanes: the shortest goes, the rest by start and then label.
    void laneSelection()
    {
        // l00 to l12 start ten minutes apart in reverse: l12 at kEight + 600 and l00 last, at
        // kEight + 7800. Input order is therefore the opposite of the wanted order, and a result
        // that merely kept it would fail. zeta and alpha both start at kEight.
        QList<HistoryData::Lane> lanes;
        for (int i = 0; i < 13; ++i)
            lanes.append(lane(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), kEight + (13 - i) * 600, 7200 + i));
        lanes.append(lane(QStringLiteral("zeta"), kEight, 9000));
        lanes.append(lane(QStringLiteral("alpha"), kEight, 60)); // the shortest
        const QList<HistoryData::Lane> rows = laneRows(lanes);
        QCOMPARE(rows.size(), 14);
        QStringList labels;
        for (const auto& l : rows)
            labels.append(l.label);
        // alpha lasts 60 seconds against at least 7200 for the others, so it is the one dropped to
        // get to 14. Had it stayed, it would stand first, since it shares zeta's start and sorts
        // before it by name.
        QVERIFY(!labels.contains(QStringLiteral("alpha")));
        QCOMPARE(labels.first(), QStringLiteral("zeta"));
        QCOMPARE(labels.last(), QStringLiteral("l00"));
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].start <= rows[i].start);

        // Same start and same length, given in the wrong order, so only the label can decide which
        // comes first.
        const auto tied = laneRows({ lane(QStringLiteral("redis"), kEight, 60), lane(QStringLiteral("node"), kEight, 60) });
        QCOMPARE(tied[0].label, QStringLiteral("node"));
    }

    // Twelve fixes ten minutes apart, oldest first. Rows come newest first and stop at ten, so fix
    // 11 leads and fixes 1 and 0 are dropped. Fix 11 has no amount and fix 10 has two survivors,
    // which puts both special cases in the first two rows.
    void events()
    {
        QList<HistoryEvent> list;
        for (int i = 0; i < 12; ++i)
            list.append(fix(kEight + i * 600, QStringLiteral("fix %1").arg(i), i == 11 ? 0 : 1536, i == 10 ? 2 : 0));
        const QList<EventRow> rows = eventRows(list);
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.first().what, QStringLiteral("fix 11"));
        QCOMPARE(rows.last().what, QStringLiteral("fix 2"));
        // An amount of 0 gives an empty text rather than "0 MB". The word beside it depends on the
        // survivors alone: none reads "all ended".
        QCOMPARE(rows[0].amount, QString());
        QCOMPARE(rows[0].word, QStringLiteral("all ended"));
        QVERIFY(rows[0].allEnded);
        QCOMPARE(rows[1].word, QStringLiteral("2 still running"));
        QVERIFY(!rows[1].allEnded);
        QVERIFY(rows[1].amount.endsWith(QStringLiteral("MB")));
        // The row's time is formatted in local time when eventRows runs, so TZ is set first and
        // the rows are made again. Fix 11 is 6600 seconds after 08:00, which reads 09:50.
        qputenv("TZ", "UTC");
        QCOMPARE(eventRows(list)[0].time, QStringLiteral("Mon 3 Jun · 09:50"));
        QVERIFY(eventRows({}).isEmpty());
    }

    // One clock for a person: the event rows, the hour card and the summary all read local time,
    // whole minutes included where the zone is half an hour off UTC.
    void oneClock_data()
    {
        // The event is at 04:45 UTC and its hour starts at 04:00 UTC. At +5:30 these read 10:15
        // and 09:30: the card shows the hour's true local start and does not cut it to 09:00. The
        // December date keeps the northern zones on standard time, so their offsets are the ones
        // in the row names.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("card");
        QTest::newRow("UTC") << QByteArray("UTC") << "Tue 15 Dec · 04:45" << "Tue 15 Dec · 04:00";
        QTest::newRow("+1") << QByteArray("Europe/Berlin") << "Tue 15 Dec · 05:45" << "Tue 15 Dec · 05:00";
        QTest::newRow("+5:30") << QByteArray("Asia/Kolkata") << "Tue 15 Dec · 10:15" << "Tue 15 Dec · 09:30";
        QTest::newRow("-3:30") << QByteArray("America/St_Johns") << "Tue 15 Dec · 01:15" << "Tue 15 Dec · 00:30";
    }
    void oneClock()
    {
        // Without its zone file the C library would treat the name as UTC and the row would fail
        // for a reason outside the code, so it is skipped. UTC needs no file.
        QFETCH(QByteArray, zone);
        if (zone != "UTC" && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("the zone database (tzdata) is not installed");
        const qint64 four = QDateTime(QDate(2026, 12, 15), QTime(4, 0), Qt::UTC).toSecsSinceEpoch();
        // All three texts are made while the zone is in force, and TZ goes back to UTC before the
        // first check. A failing check leaves the slot, and the zone would otherwise stay set for
        // the tests after it.
        qputenv("TZ", zone);
        const QList<EventRow> rows = eventRows({ fix(four + 2700) });
        const QString card = cardTitle(hour(four, 6));
        const QString summary = swapSummary({ hour(four, 6) }, {});
        qputenv("TZ", "UTC");
        QTEST(rows.first().time, "event");
        QTEST(card, "card");
        // The expected summary is put together from the card's own title, so the two can never
        // pass with different clocks.
        QCOMPARE(summary, QStringLiteral("Swap used, hourly: now 6.0 GB, peak 6.0 GB at ") + card + QStringLiteral(". 0 fixes marked."));
    }

    // shownHour gives an index into the list, or nullopt when there is nothing to show. No pointed
    // time and a time before the first hour both mean the latest hour; a time that falls where
    // there is no data means none.
    void shown()
    {
        const QList<HourBucket> hours = hoursOf({ 1, 2, 3 });
        QCOMPARE(shownHour({}, at(kEight)), std::nullopt);
        QCOMPARE(shownHour(hours, std::nullopt), 2);
        QCOMPARE(shownHour(hours, at(kEight - 10)), 2); // before the first hour: the latest
        // An hour includes its start and excludes its end: second 3599 still belongs to index 0,
        // second 3600 to index 1.
        QCOMPARE(shownHour(hours, at(kEight + 3599)), 0);
        QCOMPARE(shownHour(hours, at(kEight + 3600)), 1);
        // A gap is no data: past the last hour's end, in the hours between two samples, in an hour without one.
        QCOMPARE(shownHour(hours, at(kEight + 3 * 3600)), std::nullopt);
        // Samples at 08:00, 09:00 and 22:00. Five hours in is 13:00, inside the gap, and the hour
        // before it must not be stretched to cover it. A minute past 22:00 finds index 2, the
        // place in the list and not the count of hours.
        QList<HourBucket> night = hoursOf({ 1, 2 });
        night.append(hour(kEight + 14 * 3600, 3));
        QCOMPARE(shownHour(night, at(kEight + 5 * 3600)), std::nullopt);
        QCOMPARE(shownHour(night, at(kEight + 14 * 3600 + 60)), 2);
        // The 09:00 bucket is still in the list, but without a sample it counts as a gap, so
        // finding a bucket for the time is not enough.
        night[1].samples = 0;
        QCOMPARE(shownHour(night, at(kEight + 3600 + 60)), std::nullopt);
    }

    // The expected caps fit 1.3 times the 98th percentile of the hourly means, rounded up to whole
    // GB and at least 8: for 11 that is 14.3, so 15. The tops are the caps times 1.08, as 15 gives
    // 16.2. Ticks go in steps of 4 up to a cap of 24 and in steps of 8 from 25, and none lies
    // above the cap.
    void scale_data()
    {
        QTest::addColumn<QList<double>>("means");
        QTest::addColumn<double>("cap");
        QTest::addColumn<QList<double>>("ticks");
        QTest::addColumn<double>("top");
        QTest::addColumn<int>("peak"); // -1: none
        QTest::newRow("no hours") << QList<double>{} << 21.0 << QList<double>{ 0, 4, 8, 12, 16, 20 } << 22.68 << -1;
        QTest::newRow("all zero") << QList<double>{ 0, 0 } << 8.0 << QList<double>{ 0, 4, 8 } << 8.64 << -1;
        // 6.15 times 1.3 is 7.995, which still rounds up to the least cap of 8. A mean of 6.16
        // would come to 8.008 and so to 9.
        QTest::newRow("6.15 at most") << QList<double>{ 1, 6.15 } << 8.0 << QList<double>{ 0, 4, 8 } << 8.64 << -1;
        QTest::newRow("p98 10") << QList<double>{ 2, 10 } << 13.0 << QList<double>{ 0, 4, 8, 12 } << 14.04 << -1;
        QTest::newRow("cap 15: no 16 GB tick") << QList<double>{ 11 } << 15.0 << QList<double>{ 0, 4, 8, 12 } << 16.2 << -1;
        QTest::newRow("cap 24: step 4") << QList<double>{ 18.3 } << 24.0 << QList<double>{ 0, 4, 8, 12, 16, 20, 24 } << 25.92 << -1;
        QTest::newRow("cap 25: step 8") << QList<double>{ 19 } << 25.0 << QList<double>{ 0, 8, 16, 24 } << 27.0 << -1;
        // One tall hour in 50 is a full 2 percent, so the percentile still lands on 31.4. The
        // scale grows to 41, the bar fits and no peak needs marking.
        QList<double> fifty(50, 1.0);
        fifty[20] = 31.4;
        QTest::newRow("50 hours: no peak") << fifty << 41.0 << QList<double>{ 0, 8, 16, 24, 32, 40 } << 44.28 << -1;
        // Two tall hours in 120 are less than 2 percent, so the percentile is 1.0 and the cap
        // stays at 8. Both bars exceed it, and the peak is the first of the equal two, index 20.
        QList<double> many(120, 1.0);
        many[20] = 31.4;
        many[40] = 31.4;
        QTest::newRow("120 hours: the earliest largest is the peak") << many << 8.0 << QList<double>{ 0, 4, 8 } << 8.64 << 20;
    }
    void scale()
    {
        QFETCH(QList<double>, means);
        QFETCH(double, cap);
        QFETCH(QList<double>, ticks);
        QFETCH(double, top);
        QFETCH(int, peak);
        const SwapScale s = swapScale(hoursOf(means));
        QCOMPARE(s.cap, cap);
        QCOMPARE(s.ticks, ticks);
        // The top is a product with a fraction and may differ in the last bit, so it is compared
        // with a tolerance. The caps and ticks are whole numbers and compare exactly.
        QVERIFY(qFuzzyCompare(s.top, top));
        QCOMPARE(s.peak, peak < 0 ? std::nullopt : std::optional<qsizetype>(peak));
    }

    // 31.4 is above the cap of 8, so yFraction stops it at the cap: 8 / 8.64 is about 0.93 of the
    // height. The full value appears only in the peak label, whose arrow says the bar goes on.
    void texts()
    {
        QCOMPARE(tickLabel(12), QStringLiteral("12 GB"));
        QCOMPARE(peakLabel(hour(kEight, 31.4)), QStringLiteral("peak 31.4 GB ↑"));
        QCOMPARE(yFraction(31.4, 8, 8.64), 8 / 8.64);
    }

    void summaries_data()
    {
        QTest::addColumn<QList<HourBucket>>("hours");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("summary");
        // With no hours the figures read 0.0 and the time of the peak is a dash, as there is no
        // hour to name.
        QTest::newRow("nothing") << QList<HourBucket>{} << 0
                                 << QStringLiteral("Swap used, hourly: now 0.0 GB, peak 0.0 GB at —. 0 fixes marked.");
        // The peak is the largest swapMax, 11.8, though that hour's mean is only 5. "Now" is the
        // last hour's mean, 3.2, and not its maximum of 4.
        const qint64 march = QDateTime(QDate(2026, 3, 4), QTime(14, 0), Qt::UTC).toSecsSinceEpoch();
        QTest::newRow("two fixes") << QList<HourBucket>{ hour(march, 5, {}, 11.8), hour(march + 3600, 3.2, {}, 4) } << 2
                                   << QStringLiteral("Swap used, hourly: now 3.2 GB, peak 11.8 GB at Wed 4 Mar · 14:00. 2 fixes marked.");
        QTest::newRow("one fix") << QList<HourBucket>{ hour(kEight, 1) } << 1
                                 << QStringLiteral("Swap used, hourly: now 1.0 GB, peak 1.0 GB at Mon 3 Jun · 08:00. 1 fix marked.");
    }
    void summaries()
    {
        QFETCH(QList<HourBucket>, hours);
        QFETCH(int, events);
        QFETCH(QString, summary);
        // Only the number of fixes shows in the summary, so their times and texts do not matter
        // here.
        QList<HistoryEvent> list;
        for (int i = 0; i < events; ++i)
            list.append(fix(kEight + i));
        qputenv("TZ", "UTC");
        QCOMPARE(swapSummary(hours, list), summary);
    }

    // Only three rows fit the card: c leads with 900, and a and b tie at 100 and go by name. An
    // hour without apps gives no rows at all. The title names the start of the hour, so a bucket
    // made from 09:10 reads 09:00.
    void card()
    {
        using Apps = QMap<QString, int64_t>;
        QVERIFY(cardRows(hour(kEight, 1)).isEmpty());
        const auto rows = cardRows(hour(kEight, 1, Apps{ { "b", 100 }, { "a", 100 }, { "c", 900 }, { "d", 5 }, { "x", -4 } }));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].name, QStringLiteral("c"));
        QCOMPARE(rows[1].name, QStringLiteral("a"));
        QCOMPARE(rows[2].name, QStringLiteral("b"));
        QCOMPARE(cardSwap(hour(kEight, 2.24)), QStringLiteral("2.2 GB on disk"));
        qputenv("TZ", "UTC");
        QCOMPARE(cardTitle(hour(kEight + 3600 + 600, 1)), QStringLiteral("Mon 3 Jun · 09:00"));
    }

    // The tops fit 1.1 times a high percentile of the hourly MB, with a floor of 1 MB under it.
    // The floor gives 1.1 when the app is absent, at 0 or negative, so the chart's scale never has
    // a height of zero to divide by.
    void appTops_data()
    {
        QTest::addColumn<QList<HourBucket>>("hours");
        QTest::addColumn<double>("top");
        QTest::addColumn<QString>("summary");
        using Apps = QMap<QString, int64_t>;
        QTest::newRow("never mentioned") << hoursOf({ 1, 2 }) << 1.1 << QStringLiteral("Editor: up to 0.0 GB held");
        QTest::newRow("one hour of 500 MB") << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Editor", 500 } }), hour(kEight + 3600, 1) }
                                           << 550.0 << QStringLiteral("Editor: up to 0.5 GB held");
        QTest::newRow("all 0 or 1") << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Editor", 0 } }), hour(kEight + 3600, 1, Apps{ { "Editor", 1 } }) }
                                   << 1.1 << QStringLiteral("Editor: up to 0.0 GB held");
        // MB become GB by dividing by 1000: 2450 is 2.45 and reads 2.5, while dividing by 1024
        // would give 2.39 and read 2.4. The top is 2450 times 1.1.
        QTest::newRow("2,450 MB") << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Editor", 2450 } }) } << 2695.0
                                 << QStringLiteral("Editor: up to 2.5 GB held");
        QTest::newRow("negative from a damaged cache") << QList<HourBucket>{ hour(kEight, 1, Apps{ { "Editor", -5000 } }) } << 1.1
                                                      << QStringLiteral("Editor: up to 0.0 GB held");
        // One hour in 60 is under 2 percent, so the 9000 does not stretch the scale: the top
        // follows the usual 100 and is 110. The summary still states the true largest, 9.0 GB.
        QList<HourBucket> many;
        for (int i = 0; i < 60; ++i)
            many.append(hour(kEight + i * 3600, 1, Apps{ { "Editor", i == 7 ? 9000 : 100 } }));
        QTest::newRow("60 hours: the largest runs past the top") << many << 110.0 << QStringLiteral("Editor: up to 9.0 GB held");
    }
    void appTops()
    {
        QFETCH(QList<HourBucket>, hours);
        QFETCH(double, top);
        QFETCH(QString, summary);
        QVERIFY(qFuzzyCompare(appTop(QStringLiteral("Editor"), hours), top));
        QCOMPARE(appSummary(QStringLiteral("Editor"), hours), summary);
    }

    // The icon and the "left alone" state depend on both cause and label. postgres counts as a
    // database by its label even under an automation cause, and mydb by its db cause although its
    // label is no known name. Durations still read in hours at 47 h and in whole days at 49 h.
    void lanes_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("never");
        QTest::addColumn<QString>("text");
        QTest::newRow("orphan") << "orphan:12" << "node" << qint64(1800) << "chevron.left.forwardslash.chevron.right" << false << "30 min";
        QTest::newRow("automation") << "automation:3" << "chrome" << qint64(47 * 3600) << "globe" << false << "47 h";
        QTest::newRow("postgres under automation") << "automation:4" << "postgres" << qint64(49 * 3600) << "cylinder.split.1x2" << true
                                                   << "left alone · 2 days";
        QTest::newRow("db") << "db:77" << "mydb" << qint64(3600) << "cylinder.split.1x2" << true << "left alone · 1 h";
    }
    void lanes()
    {
        QFETCH(QString, cause);
        QFETCH(QString, label);
        QFETCH(qint64, seconds);
        const LaneLook look = laneLook(lane(label, kEight, seconds, cause));
        QFETCH(QString, icon);
        QFETCH(bool, never);
        QFETCH(QString, text);
        QCOMPARE(look.icon, icon);
        QCOMPARE(look.never, never);
        QCOMPARE(look.text, text);
        // None of these lanes has a fix that ended it, and the square belongs to those that do, as
        // laneSummaries checks.
        QVERIFY(!look.square);
    }

    // A program kept a minute after it was flagged reads "left alone" for the time since it was kept.
    void leftAloneCountsFromWhenItWasLeftAlone()
    {
        // The lane lives 186 seconds and is left alone from second 53, so the bar reads the
        // remaining 133 seconds, 2 min, while the summary still gives the whole life, 3 min. With
        // aloneFrom cleared, the bar's text falls back to the lane's start and reads 3 min as
        // well.
        HistoryData::Lane kept = lane(QStringLiteral("devserver"), kEight, 186);
        kept.leftAlone = true;
        kept.aloneFrom = at(kEight + 53);
        QCOMPARE(laneLook(kept).text, QStringLiteral("left alone · 2 min"));
        QCOMPARE(laneSummary({ kept }), QStringLiteral("1 leftover; 0 ended by Mirev. devserver lived 3 min"));
        kept.aloneFrom.reset();
        QCOMPARE(laneLook(kept).text, QStringLiteral("left alone · 3 min"));
    }

    // A bar's text stays whole inside its row: moved left at the chart's end, cut only when the row
    // itself is narrower than the text.
    void laneTextsStayInside_data()
    {
        // The row runs from 141 to 700, 559 wide, and a text starts 3 after its bar. A bar at 680
        // would put the text at 683 to 743, so it moves left to 640. At 637 it ends exactly on 700
        // and needs no move. A text of 600 cannot fit, so it starts at the row's left edge and is
        // cut to 559.
        QTest::addColumn<double>("barStart");
        QTest::addColumn<double>("textWidth");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::newRow("room after the bar's start") << 200.0 << 60.0 << 203.0 << 60.0;
        QTest::newRow("a bar at the end") << 680.0 << 60.0 << 640.0 << 60.0;
        QTest::newRow("exactly to the end") << 637.0 << 60.0 << 640.0 << 60.0;
        QTest::newRow("wider than the row") << 150.0 << 600.0 << 141.0 << 559.0;
    }
    void laneTextsStayInside()
    {
        QFETCH(double, barStart);
        QFETCH(double, textWidth);
        QFETCH(double, x);
        QFETCH(double, width);
        // The extra parentheses keep the comma inside the braces from being read as one more
        // argument of the macro.
        QCOMPARE(laneTextPlace(barStart, textWidth, 141, 700), (LaneTextPlace{x, width}));
    }

    // A fix mark stops short of a bar's text: what the text shows is the same with and without it.
    void fixMarksLeaveTheTextsReadable()
    {
        const Range range{at(kEight), at(kEight + 24 * 3600)};
        // A database left alone for the last two hours: its text runs from near the chart's end.
        const HistoryData::Lane db = lane(QStringLiteral("postgres"), kEight + 22 * 3600, 2 * 3600, QStringLiteral("db:7"));
        // A new chart of the same size is drawn each time, so any pixel that differs between two
        // images comes from the fixes alone.
        auto drawn = [&](const QList<HistoryEvent>& events) {
            LaneChart chart({db}, events, range);
            chart.resize(700, chart.rowHeight());
            return chart.grab().toImage();
        };
        const QImage plain = drawn({});
        const QFontMetricsF bf(LaneChart::barFont());
        // These lines repeat the chart's own geometry: the label column first, then the time axis
        // over the rest of the 700 pixels. If the chart places its texts differently, the
        // rectangle compared below no longer covers the text.
        const double left = LaneChart::labelWidth;
        const double x0 = left + xAt(db.start, range, 700 - left);
        const LaneTextPlace place = laneTextPlace(x0, bf.horizontalAdvance(laneLook(db).text), left + 1, 699);
        // The text has to be drawn whole first; otherwise the comparison would cover only what was
        // left of it.
        QCOMPARE(place.width, bf.horizontalAdvance(laneLook(db).text));   // the whole "left alone · 2 h"
        // A fix in the middle of the text.
        const double textMiddle = place.x + place.width / 2;
        // The reverse of xAt: the pixel's share of the axis times 24 hours gives the second at
        // which a mark falls in the middle of the text.
        const qint64 fixAt = kEight + qint64((textMiddle - left) / (700 - left) * 24 * 3600);
        const QImage marked = drawn({fix(fixAt)});
        const double mid = plain.height() / 2.0;
        const QRect text = QRectF(place.x, mid - bf.height() / 2 + 1, place.width, bf.height() - 2).toAlignedRect();
        QCOMPARE(marked.copy(text), plain.copy(text));
        // Without this check the comparison above would also pass if the mark were never drawn.
        QVERIFY(marked != plain);   // the mark is drawn above and below the text
    }

    // The count covers all seven lanes, but only the first six are described, so the text stays
    // short with many leftovers. A lane with endedBy set gets the square and is counted as ended.
    // One lane alone switches to the singular "leftover".
    void laneSummaries()
    {
        QList<HistoryData::Lane> seven;
        for (int i = 0; i < 7; ++i)
            seven.append(lane(QStringLiteral("p%1").arg(i), kEight, 1800));
        seven[3].endedBy = fix(kEight + 1800);
        QVERIFY(laneLook(seven[3]).square);
        QCOMPARE(laneSummary(seven),
            QStringLiteral("7 leftovers; 1 ended by Mirev. p0 lived 30 min, p1 lived 30 min, p2 lived 30 min, "
                           "p3 lived 30 min, p4 lived 30 min, p5 lived 30 min"));
        QCOMPARE(laneSummary({ seven[0] }), QStringLiteral("1 leftover; 0 ended by Mirev. p0 lived 30 min"));
    }

    // A label starts 2 after its mark unless that would run it past the chart's edge.
    void axisLabelsStayInside_data()
    {
        // The chart is 500 wide. A mark at 468 puts its label at 470 to 500, which just fits. One
        // at 480 would end at 512, so the label moves back to 470, even though it then starts left
        // of its mark.
        QTest::addColumn<double>("mark");
        QTest::addColumn<double>("labelWidth");
        QTest::addColumn<double>("left");
        QTest::newRow("room to spare") << 100.0 << 30.0 << 102.0;
        QTest::newRow("just fits") << 468.0 << 30.0 << 470.0;
        QTest::newRow("the last date, near the edge") << 480.0 << 30.0 << 470.0;
        QTest::newRow("at the edge") << 500.0 << 30.0 << 470.0;
    }
    void axisLabelsStayInside()
    {
        QFETCH(double, mark);
        QFETCH(double, labelWidth);
        QFETCH(double, left);
        QCOMPARE(axisLabelLeft(mark, labelWidth, 500), left);
    }

    // The day runs from 08:00 to 08:00, so the 6-hour marks start at 12:00 and there are four. The
    // week's marks are midnights, eight of them from 4 to 11 June. dateAt and xAt undo each other:
    // pixel 50 of 100 is 12 hours in. A point left of the plot has no date.
    void axis()
    {
        qputenv("TZ", "UTC");
        const Range day { at(kEight), at(kEight + 86400) };
        const auto marks = axisMarks(day, Span::day);
        QCOMPARE(marks.size(), 4); // 12:00, 18:00, 00:00, 06:00
        QCOMPARE(marks.first().toUTC(), at(kEight + 4 * 3600));
        const Range week { at(kEight), at(kEight + 8 * 86400) };
        QCOMPARE(axisMarks(week, Span::week).size(), 8);
        QCOMPARE(axisLabel(at(kEight - 8 * 3600 + 86400), Span::week), QStringLiteral("Tue 4"));
        QCOMPARE(dateAt(-1, day, 100), std::nullopt);
        QCOMPARE(dateAt(50, day, 100), at(kEight + 43200));
        QCOMPARE(xAt(at(kEight + 43200), day, 100), 50.0);
    }

    // Each hour's step runs to the next hour's start but never past its own end: a night without
    // samples is a gap, not a plateau; an hour without a sample is no data.
    void gaps_data()
    {
        // A plus sign shows that a step joins the one before it, so the line is drawn through.
        // After a gap the next step starts afresh: hour 1 ends at 2, and hour 14 begins with no
        // plus.
        QTest::addColumn<QList<int>>("hours");    // hour offsets from kEight; a negative one has no sample
        QTest::addColumn<int>("upper");           // the range's end, in hours from kEight
        QTest::addColumn<QStringList>("steps");   // "from-to", "+" when joined to the step before
        QTest::newRow("contiguous") << QList<int>{ 0, 1, 2 } << 24 << QStringList{ "0-1", "+1-2", "+2-3" };
        QTest::newRow("a 13-hour night") << QList<int>{ 0, 1, 14, 15 } << 24 << QStringList{ "0-1", "+1-2", "14-15", "+15-16" };
        QTest::newRow("an hour without a sample") << QList<int>{ 0, -1, 2 } << 24 << QStringList{ "0-1", "2-3" };
        // The second hour starts just where the range ends. Its step is cut to zero length but
        // stays in the list, still joined, so the line reaches the new level.
        QTest::newRow("the last hour ends at the range") << QList<int>{ 0, 1 } << 1 << QStringList{ "0-1", "+1-1" };
    }
    void gaps()
    {
        QFETCH(QList<int>, hours);
        QFETCH(int, upper);
        QList<HourBucket> buckets;
        for (int h : hours) {
            // The sign only marks a missing sample: -1 is the hour at offset 1 with samples set to
            // 0. Hour 0 cannot be marked this way.
            HourBucket b = hour(kEight + std::abs(h) * 3600, 4);
            if (h < 0)
                b.samples = 0;
            buckets.append(b);
        }
        QStringList drawn;
        for (const Step& s : steps(buckets, Range{ at(kEight), at(kEight + upper * 3600) }))
            drawn.append(QStringLiteral("%1%2-%3").arg(s.joined ? "+" : "").arg(at(kEight).secsTo(s.start) / 3600).arg(at(kEight).secsTo(s.end) / 3600));
        QTEST(drawn, "steps");
    }

    // A mark every 6 local hours in every zone: half- and three-quarter-hour offsets, and across
    // daylight-saving changes (Lord Howe's half-hour one; Santiago's skips midnight).
    void axisZones_data()
    {
        // Each row gives the marks twice. The local times show that they fall on 00, 06, 12 and 18
        // by the clock, and the UTC times show which instant each one is, which a clock reading
        // alone would leave open.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("lower"); // UTC; the range is 24 h long
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("utc");
        // 22:10 UTC is 03:40 local on the 15th, so the first mark is 06:00 local, 00:30 UTC. Marks
        // set on whole UTC hours would all be half an hour off.
        QTest::newRow("+5:30") << QByteArray("Asia/Kolkata") << "2026-12-14T22:10:00"
                               << QStringList{ "15 06:00", "15 12:00", "15 18:00", "16 00:00" }
                               << QStringList{ "00:30", "06:30", "12:30", "18:30" };
        QTest::newRow("+5:45") << QByteArray("Asia/Kathmandu") << "2026-12-14T22:10:00"
                               << QStringList{ "15 06:00", "15 12:00", "15 18:00", "16 00:00" }
                               << QStringList{ "00:15", "06:15", "12:15", "18:15" };
        QTest::newRow("-3:30") << QByteArray("America/St_Johns") << "2026-12-14T22:10:00"
                               << QStringList{ "15 00:00", "15 06:00", "15 12:00", "15 18:00" }
                               << QStringList{ "03:30", "09:30", "15:30", "21:30" };
        QTest::newRow("whole hours, into summer time") << QByteArray("Europe/Berlin") << "2026-03-28T23:30:00"
                                                       << QStringList{ "29 06:00", "29 12:00", "29 18:00", "30 00:00" }
                                                       << QStringList{ "04:00", "10:00", "16:00", "22:00" };
        // The clock goes back half an hour between the midnight and the 06:00 marks, so they are
        // six and a half real hours apart, 13:00 to 19:30 UTC. Adding a fixed six hours would put
        // the second mark at 05:30.
        QTest::newRow("+11 to +10:30") << QByteArray("Australia/Lord_Howe") << "2026-04-04T10:10:00"
                                       << QStringList{ "05 00:00", "05 06:00", "05 12:00", "05 18:00" }
                                       << QStringList{ "13:00", "19:30", "01:30", "07:30" };
        // The clock jumps from midnight to 01:00 on the 6th, so 00:00 does not exist that day. The
        // mark is left out rather than moved, and three remain.
        QTest::newRow("midnight skipped") << QByteArray("America/Santiago") << "2026-09-05T12:00:00"
                                          << QStringList{ "05 12:00", "05 18:00", "06 06:00" }
                                          << QStringList{ "16:00", "22:00", "09:00" };
    }
    void axisZones()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, lower);
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("the zone database (tzdata) is not installed");
        // The old value is kept so that it can be put back exactly. A null result means TZ was not
        // set at all, which is not the same as empty, so it is unset again in that case.
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        const QDateTime start(QDate::fromString(lower.left(10), Qt::ISODate), QTime::fromString(lower.mid(11), Qt::ISODate), Qt::UTC);
        const QList<QDateTime> marks = axisMarks(Range{ start, start.addSecs(86400) }, Span::day);
        // The texts must be made before TZ is put back, since toLocalTime goes by the zone then in
        // force. The checks come last for the same reason as in oneClock.
        QStringList local;
        QStringList utc;
        for (const QDateTime& m : marks) {
            local.append(m.toLocalTime().toString(QStringLiteral("dd HH:mm")));
            utc.append(m.toUTC().toString(QStringLiteral("HH:mm")));
        }
        if (before.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        QTEST(local, "local");
        QTEST(utc, "utc");
    }

    // Tab reaches the span picker's options and the info button once each.
    // The events' time and the app label column hold their texts at any font size, the design's
    // widths as the least; a very long name is cut rather than taking the row.
    void labelsFollowTheFont_data() { FontSizes::table(); }
    // timeWidth and labelWidth are the least widths, and a larger font widens the columns past
    // them. The label column also has to hold the icon and the gap beside the text. A name of 200
    // letters must not set the width, or it would leave the charts no room.
    void labelsFollowTheFont()
    {
        QFETCH(qreal, points);
        const QFont font = FontSizes::font(points);
        const QFontMetrics metrics(font);
        const QStringList times { QStringLiteral("Mon 3 Jun, 08:00"), QStringLiteral("Wed 28 Aug, 23:59") };
        const int time = HistoryView::timeColumnWidth(times, font);
        QVERIFY(time >= HistoryView::timeWidth);
        for (const QString& t : times)
            QVERIFY2(time >= metrics.horizontalAdvance(t), qPrintable(t));
        const QStringList names { QStringLiteral("Editor"), QStringLiteral("Mail and Calendar") };
        const int label = HistoryView::labelColumnWidth(names, font);
        QVERIFY(label >= LaneChart::labelWidth);
        QVERIFY(label >= metrics.horizontalAdvance(names.last()) + HistoryView::iconSide + HistoryView::iconGap);
        const QString endless(200, QLatin1Char('w'));
        QVERIFY(HistoryView::labelColumnWidth({ endless }, font) < metrics.horizontalAdvance(endless));
        // The chart has to take the width measured by the page and not its constant, or its bars
        // would no longer start where the label column ends.
        LaneChart lanes({}, {}, Range{ at(kEight), at(kEight + 3600) });
        lanes.setLabelWidth(label);
        QCOMPARE(lanes.shownLabelWidth(), label);
    }

    // The lanes' labels and bar texts take the desktop's font, and a lane is tall enough for them.
    void lanesFollowTheFont_data() { FontSizes::table(); }
    // The lanes' fonts are scaled from the desktop font, 11/13 for labels and 10/13 for bar texts:
    // at 13 points they are 11 and 10. The row height has to suit the taller of the two with 4
    // pixels to spare, and never falls below the design's height.
    void lanesFollowTheFont()
    {
        QFETCH(qreal, points);
        const QFont before = QApplication::font();
        QApplication::setFont(FontSizes::font(points));
        const QFont labels = LaneChart::labelFont();
        const QFont bars = LaneChart::barFont();
        // Both fonts are already copied, so the application font goes back before the checks, and
        // a failed row does not pass its size on to the next test.
        QApplication::setFont(before);
        QVERIFY(qAbs(labels.pointSizeF() - points * 11 / 13) < 0.01);
        QVERIFY(qAbs(bars.pointSizeF() - points * 10 / 13) < 0.01);
        const int row = LaneChart::rowHeightFor(labels, bars);
        QVERIFY(row >= LaneChart::designRowHeight);
        QVERIFY(row >= QFontMetrics(labels).height() + 4 && row >= QFontMetrics(bars).height() + 4);
    }

    // A new desktop font measures the page again: the app column widens for a larger font.
    void aNewDesktopFontMeasuresAgain()
    {
        // Declared first so that it is destroyed last: the model and the page, which use the log
        // and cache folders in it, are gone before the folder is deleted.
        QTemporaryDir root;
        const QString log = root.path() + QStringLiteral("/log");
        QDir().mkpath(log);
        // Writes one log line of kind "tick". The date format has no zone, so the Z is added by
        // hand; the time was made in UTC. The long app name makes the column depend on the text
        // and not on its least width.
        auto tick = [](qint64 secs) {
            const QByteArray t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
            return "{\"t\":\"" + t + "Z\",\"kind\":\"tick\",\"session\":\"5F3A9C1E\",\"swapGB\":1"
                ",\"swapOutMBps\":0,\"memFreePct\":30,\"diskFreeGB\":212.5,\"load\":1,\"gpu\":-1,\"procs\":431,"
                "\"orphans\":0,\"hogs\":0,\"sessions\":0,\"breaches\":[],\"top\":[[\"Mail and Calendar of the Office\",700]]}\n";
        };
        QFile file(log + QStringLiteral("/2024-06-03.jsonl"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two ticks in two different hours are the least that brings the page from "collecting" to
        // its content, where the app rows exist.
        file.write(tick(kEight) + tick(kEight + 3600));
        file.close();
        HistoryModel model(log, root.path() + QStringLiteral("/cache"));
        HistoryView page(&model);
        page.resize(900, 700);
        page.show();
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
        // Looks the label up anew on each call, as the page may build its rows again after a font
        // change and an old pointer would then dangle. It gives -1 while there is no such row.
        auto column = [&page] {
            auto* name = page.findChild<ClampedLabel*>(QStringLiteral("app.Mail and Calendar of the Office"));
            return name ? name->parentWidget()->width() : -1;
        };
        QTRY_VERIFY(column() > 0);
        const int small = column();
        const QFont before = QApplication::font();
        QApplication::setFont(FontSizes::font(20));
        QTRY_VERIFY(column() > small);
        QApplication::setFont(before);
        // Going back to the old font has to give the old width too, so the column is measured
        // again in both directions and does not just grow.
        QTRY_COMPARE(column(), small);
    }

    // Uses the page with real content, because the picker and the info button are checked there as
    // the user meets them. Both TabWalk calls give an empty text when all is well and otherwise
    // say what differs, which becomes the failure message.
    void tabReachesEveryControlOnce()
    {
        QTemporaryDir root;
        const QString log = root.path() + QStringLiteral("/log");
        QDir().mkpath(log);
        auto tick = [](qint64 secs, double swap) {
            const QByteArray t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
            return "{\"t\":\"" + t + "Z\",\"kind\":\"tick\",\"session\":\"5F3A9C1E\",\"swapGB\":" + QByteArray::number(swap)
                + ",\"swapOutMBps\":0,\"memFreePct\":30,\"diskFreeGB\":212.5,\"load\":1,\"gpu\":-1,\"procs\":431,"
                  "\"orphans\":0,\"hogs\":0,\"sessions\":0,\"breaches\":[],\"top\":[[\"Editor\",700]]}\n";
        };
        QFile file(log + QStringLiteral("/2024-06-03.jsonl"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tick(kEight, 1.5) + tick(kEight + 3600, 2.5));
        file.close();
        HistoryModel model(log, root.path() + QStringLiteral("/cache"));
        Nav nav;
        HistoryView page(&model, &nav);
        page.resize(900, 700);
        page.show();
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
        QCOMPARE(page.state(), HistoryView::State::content);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Keyboard focus moves only in the active window, so the walk waits until the window is
        // exposed and active.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        const QString differs = TabWalk::check(&page);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const QString bare = TabWalk::unframed(&page);
        QVERIFY2(bare.isEmpty(), qPrintable(bare));
        QVERIFY(TabWalk::controls(&page).contains(page.infoButton()));
    }

    // The page: reading, collecting below 2 hours, content from 2; a span change reads nothing.
    void pageStates()
    {
        // Goes through the page's life in one run: an empty log, then two hours of data, then the
        // span, the info button and the pointer. The order matters, as each part relies on the
        // state left by the one before.
        QTemporaryDir root;
        const QString log = root.path() + QStringLiteral("/log");
        QDir().mkpath(log);
        HistoryModel model(log, root.path() + QStringLiteral("/cache"));
        Nav nav;
        HistoryView page(&model, &nav);
        QCOMPARE(page.state(), HistoryView::State::loading);
        QVERIFY(page.findChild<ProgressView*>());
        page.resize(900, 700);
        page.show();
        // Checked before the event loop runs again, so the read started by showing the page cannot
        // have been reported as finished yet.
        QVERIFY(model.loading());
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
        QCOMPARE(page.state(), HistoryView::State::collecting);
        QCOMPARE(page.findChild<ContentUnavailable*>()->label(), QStringLiteral("Collecting"));

        auto tick = [](qint64 secs, double swap) {
            const QByteArray t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
            return "{\"t\":\"" + t + "Z\",\"kind\":\"tick\",\"session\":\"5F3A9C1E\",\"swapGB\":" + QByteArray::number(swap)
                + ",\"swapOutMBps\":0,\"memFreePct\":30,\"diskFreeGB\":212.5,\"load\":1,\"gpu\":-1,\"procs\":431,"
                  "\"orphans\":0,\"hogs\":0,\"sessions\":0,\"breaches\":[],\"top\":[[\"Editor\",700],"
                  "[\"an-application-with-a-name-too-long-for-its-column\",600]]}\n";
        };
        QFile file(log + QStringLiteral("/2024-06-03.jsonl"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tick(kEight, 1.5) + tick(kEight + 3600, 2.5));
        file.close();
        // The log file was written after the first read. Hiding and showing the page is what makes
        // the model read again; without it the page would stay at "collecting".
        page.hide();
        page.show();
        QVERIFY(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
        QCOMPARE(page.state(), HistoryView::State::content);
        // There are no fixes, so the headline takes its "at worst" form with the larger of 1.5 and
        // 2.5. The hero has to show the same figures as the page's own headline.
        QCOMPARE(page.headline().value, QStringLiteral("2.5"));
        QCOMPARE(page.hero()->content().value, QStringLiteral("2.5"));
        QCOMPARE(page.hero()->content().unit, QStringLiteral("GB"));
        QCOMPARE(page.hero()->content().label, QStringLiteral("spilled to disk at worst"));
        QCOMPARE(page.span(), HistoryView::Span::week);
        // The app row carries the app's icon; the info button opens the page's sheet.
        const auto icons = page.findChildren<IconView*>();
        // One icon for each of the two apps. Editor comes first because it sums to 1400 MB over
        // the two hours and the long name to 1200.
        QCOMPARE(icons.size(), 2);
        QCOMPARE(icons.first()->ref(), AppIcons::ref(QStringLiteral("Editor"), {}));
        // A name longer than its column is cut with "…" on one line.
        const QString longName = QStringLiteral("an-application-with-a-name-too-long-for-its-column");
        auto* name = page.findChild<ClampedLabel*>(QStringLiteral("app.") + longName);
        QVERIFY(name);
        // The label has no width until the layout has run, and cutting a text to a width of 0
        // would prove nothing.
        QTRY_VERIFY(name->width() > 0);
        const QStringList shownName = name->lines(name->width());
        QCOMPARE(shownName.size(), 1);
        QVERIFY(shownName.first().endsWith(QChar(0x2026)));
        QVERIFY(name->fontMetrics().horizontalAdvance(shownName.first()) <= name->width());
        page.infoButton()->click();
        QCOMPARE(nav.info(), std::optional<Info>(Info::page(Destination::history)));

        // The picker's "24 h" changes the span and reads nothing.
        QCOMPARE(page.spanPicker()->selection().toInt(), static_cast<int>(HistoryView::Span::week));
        page.spanPicker()->buttons().first()->click();
        // Checked right after the click, with no event loop between, so a read started by the
        // click would still be under way and would show.
        QVERIFY(!model.loading());
        QCOMPARE(page.span(), HistoryView::Span::day);
        QCOMPARE(page.spanPicker()->selection().toInt(), static_cast<int>(HistoryView::Span::day));

        // Pointing shows the card; leaving hides it.
        SwapChart* chart = page.swapChart();
        QVERIFY(chart);
        QVERIFY(chart->accessibleName().startsWith(QStringLiteral("Swap used, hourly: now 2.5 GB")));
        const QRectF plot = chart->plot();
        // Two pixels inside the right edge lies in the last hour, which has data. Farther left on
        // the 24-hour span are hours without samples, where no card would appear.
        QTest::mouseMove(chart, QPoint(int(plot.right()) - 2, int(plot.center().y())));
        QVERIFY(QTest::qWaitFor([&] { return page.scrub().has_value(); }, 2000));
        QVERIFY(page.hourCard()->isVisible());
        // The card's rows carry their apps' icons; the card keeps to the chart's top trailing corner
        // as the page is resized.
        QCOMPARE(page.hourCard()->icons(), (QList<IconRef>{ AppIcons::ref(QStringLiteral("Editor"), {}),
                                                            AppIcons::ref(longName, {}) }));
        // QRect's right() is the last pixel inside the rectangle, so width - 1 means flush with
        // the chart's edge. After the resize the chart is asked for again from the page, and the
        // card must have followed its new width while staying at the same height.
        QCOMPARE(page.hourCard()->geometry().right(), chart->width() - 1);
        const int wide = chart->width();
        page.resize(760, 700);
        QTRY_VERIFY(page.swapChart()->width() < wide);
        QTRY_COMPARE(page.hourCard()->geometry().right(), page.swapChart()->width() - 1);
        QCOMPARE(page.hourCard()->y(), 18);
        // Clearing the scrub time stands for the pointer leaving the chart and needs no mouse
        // event.
        page.setScrub(std::nullopt);
        QVERIFY(!page.hourCard()->isVisible());
    }

    // The two values fit a height of 92 less than the given one, with a floor of 220: 600 gives
    // 508, while 200 would give 108 and is raised to 220.
    void chartHeights()
    {
        QCOMPARE(HistoryView::chartHeight(600), 508);
        QCOMPARE(HistoryView::chartHeight(200), 220);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in this source
// file and not in a header; without it the class's meta-object code would be missing at link time.
MIREV_TEST_WIDGETS_MAIN(TestAppHistory)
#include "tst_app_history.moc"
