// Gallery views of the History page: loading, collecting, both spans, the scrubbed hour card, and the
// body below the chart, drawn from four synthetic days of log.
#include "Gallery.h"

#include "App/History/HistoryCharts.h"
#include "App/History/HistoryView.h"
#include "Core/History/HistoryModel.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

namespace {

// The first hour of the four days, and the end of the range every view draws.
const QDateTime start(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC);
// Midnight UTC on 14 December, ten minutes after the last tick. It is initialised from `start`, so
// it has to stay below it.
const QDateTime end = start.addSecs(4 * 24 * 3600);

// Four days of ticks every 10 minutes: a 31.4 GB hour, a Free that ended a leftover, a quit of Docker
// Desktop after a 6.2 GB hour, an ending with 2 survivors, a database, leftovers and an automation browser.
QString writeLog(const QString& folder)
{
    QDir().mkpath(folder);
    // One entry per log file, keyed by date; lines keep the order in which they were emitted, not
    // that of their times.
    QMap<QString, QList<QByteArray>> days;
    // Takes the fields by value and adds the three that each line carries.
    auto emitLine = [&](const QDateTime& t, const QString& kind, QJsonObject fields) {
        fields.insert(QStringLiteral("t"), t.toString(Qt::ISODate));
        fields.insert(QStringLiteral("kind"), kind);
        fields.insert(QStringLiteral("session"), QStringLiteral("5F3A9C1E"));
        // The stamp is in UTC but the file is chosen by local date: at UTC+2, a tick at 22:30 UTC
        // on 10 December goes into 2026-12-11.jsonl.
        days[t.toLocalTime().date().toString(Qt::ISODate)].append(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    };
    // Hour 40 is 16:00 UTC on 11 December, and hour 70 is 22:00 on the 12th.
    const QDateTime spike = start.addSecs(40 * 3600);
    const QDateTime drop = start.addSecs(70 * 3600);
    for (int h = 0; h < 4 * 24; ++h) {
        const QDateTime hour = start.addSecs(qint64(h) * 3600);
        // Swings between 1.8 and 4.2 GB. The two special hours replace it, and after the drop it
        // stays between 0.8 and 1.4.
        double swap = 3.0 + 1.2 * std::sin(h / 5.0);
        if (hour == spike)
            swap = 31.4;
        else if (hour == drop)
            swap = 6.2;
        else if (hour > drop)
            swap = 1.1 + 0.3 * std::sin(h / 3.0);
        for (int m = 0; m < 60; m += 10) {
            const QDateTime t = hour.addSecs(m * 60);
            // Pairs of name and size. The node entry climbs by 10 an hour, from 350 to 1300 in the
            // last hour, while Code and Firefox go up and down in short cycles.
            QJsonArray top { QJsonArray { "Code", 1800 + 40 * (h % 9) }, QJsonArray { "Firefox", 1400 + 60 * (h % 5) },
                             QJsonArray { "Slack", 600 }, QJsonArray { "node: server.js", 350 + 10 * h } };
            if (h >= 20 && h < 50)
                top.append(QJsonArray { "Docker Desktop", 2400 });
            emitLine(t, QStringLiteral("tick"), { { "swapGB", std::round(swap * 100) / 100 }, { "swapOutMBps", 0 },
                     { "memFreePct", 22 }, { "diskFreeGB", 120.5 }, { "load", 1.2 }, { "gpu", -1 }, { "procs", 420 },
                     { "orphans", 1 }, { "hogs", 0 }, { "sessions", 1 }, { "breaches", QJsonArray() }, { "top", top } });
            // A leftover's span comes from the hours whose diagnosis lists its id: orphan:4242 is
            // in those of hours 10 to 39 and gone at 40, the hour of the Free. The database is in
            // all of them.
            QJsonArray findings { "db:77" };
            if (h >= 10 && h < 40)
                findings.append("orphan:4242");
            if (h >= 30 && h < 34)
                findings.append("automation:990");
            if (h >= 60)
                findings.append("orphan:5150");
            // One diagnosis an hour, 5 s after the first of its six ticks.
            if (m == 0)
                emitLine(t.addSecs(5), QStringLiteral("diagnosis"), { { "reclaimableMB", 900 }, { "findings", findings } });
        }
        // Titles are logged once, in the first hour, even for ids listed much later, such as
        // orphan:5150 from hour 60.
        if (h == 0) {
            const QDateTime t = hour.addSecs(6);
            emitLine(t, QStringLiteral("finding"), { { "id", "db:77" }, { "title", "postgres is running with nothing attached" } });
            emitLine(t, QStringLiteral("finding"), { { "id", "orphan:4242" }, { "title", "node has run 2 h since its window closed" } });
            emitLine(t, QStringLiteral("finding"), { { "id", "orphan:5150" }, { "title", "vite has run 1 h since its window closed" } });
            emitLine(t, QStringLiteral("finding"), { { "id", "automation:990" }, { "title", "chrome-headless is an automation browser" } });
        }
    }
    // At 16:05:00 UTC on 11 December, with the fixAll 30 s later; both name the finding that the
    // diagnoses stop listing.
    emitLine(spike.addSecs(300), QStringLiteral("remedy"), { { "finding", "orphan:4242" }, { "gainMB", 1200 } });
    emitLine(spike.addSecs(330), QStringLiteral("fixAll"), { { "findings", QJsonArray { "orphan:4242" } },
                                                             { "survivors", QJsonArray() }, { "refused", QJsonArray() } });
    emitLine(drop.addSecs(1800), QStringLiteral("remedy"), { { "finding", "app:Docker Desktop" }, { "quit", true }, { "gainMB", 2400 } });
    // 08:12 UTC on 13 December; the two entries in `survivors` are what makes this an incomplete
    // ending.
    emitLine(start.addSecs(80 * 3600 + 720), QStringLiteral("kill"), { { "group", "node" }, { "mb", 0 },
                                                                      { "survivors", QJsonArray { 1, 2 } } });
    // Writes one JSON object per line. A file that cannot be opened is skipped.
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        QFile file(folder + QLatin1Char('/') + it.key() + QStringLiteral(".jsonl"));
        if (file.open(QIODevice::WriteOnly))
            for (const QByteArray& line : it.value())
                file.write(line + '\n');
    }
    return folder;
}

// The one model of the gallery, loaded once from the synthetic log.
HistoryModel* model()
{
    // Static, so that the folder lasts as long as the program and is removed at exit. It comes
    // before `loaded`, whose initialiser writes into it.
    static QTemporaryDir dir;
    static HistoryModel* loaded = [] {
        auto* m = new HistoryModel(writeLog(dir.filePath(QStringLiteral("log"))), dir.filePath(QStringLiteral("cache")));
        QEventLoop wait;
        // Connected before refresh() so the signal is not missed. If it does not come, the timer
        // ends the wait after 20 s and the model is returned as it is.
        QObject::connect(m, &HistoryModel::dataChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(20'000, &wait, &QEventLoop::quit);
        m->refresh();
        wait.exec();
        return m;
    }();
    return loaded;
}

// Passes `end` to the view so the range is tied to the made-up log and not to today's date. Each
// call makes a new view on the one shared model.
HistoryView* page(HistoryView::Span span, QSize size)
{
    auto* view = new HistoryView(model(), nullptr, end);
    view->setSpan(span);
    view->resize(size);
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("history.page-loading", 740, 560)
{
    // refresh() is never called on this model, so it has nothing loaded. It is static because the
    // view still uses it after this body has returned.
    static HistoryModel never(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"));
    return new HistoryView(&never);
}

MIREV_GALLERY_VIEW("history.page-collecting", 740, 560)
{
    // Nothing is written into this folder, so the model finishes a refresh without any log; that
    // is what sets this view apart from the loading one. The wait has no time limit and relies on
    // dataChanged coming for an empty log too.
    static QTemporaryDir empty;
    static HistoryModel* none = [] {
        auto* m = new HistoryModel(empty.filePath(QStringLiteral("log")), empty.filePath(QStringLiteral("cache")));
        QEventLoop wait;
        QObject::connect(m, &HistoryModel::dataChanged, &wait, &QEventLoop::quit);
        m->refresh();
        wait.exec();
        return m;
    }();
    return new HistoryView(none);
}

MIREV_GALLERY_VIEW("history.page-week", 740, 560)
{
    return page(HistoryView::Span::week, QSize(740, 560));
}

MIREV_GALLERY_VIEW("history.page-day", 740, 560)
{
    return page(HistoryView::Span::day, QSize(740, 560));
}

MIREV_GALLERY_VIEW("history.page-scrubbed", 740, 560)
{
    HistoryView* view = page(HistoryView::Span::week, QSize(740, 560));
    // 16:20 UTC on 11 December, inside the hour of 31.4 GB.
    view->setScrub(start.addSecs(40 * 3600 + 1200));
    return view;
}

MIREV_GALLERY_VIEW("history.page-body", 740, 560)
{
    HistoryView* view = page(HistoryView::Span::week, QSize(740, 560));
    // Scrolled to the end whenever the body's height becomes known.
    if (auto* scroll = view->findChild<QScrollArea*>()) {
        QScrollBar* bar = scroll->verticalScrollBar();
        // Setting the value now would do nothing lasting, since the range is only known after
        // layout. The bar is also the context object, so the connection ends with it.
        QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
    }
    return view;
}

// The leftover lanes of a day with fixes: a fix mark stops short of a bar's text, and the text of a
// lane at the day's end is moved inside the chart rather than cut.
MIREV_GALLERY_VIEW("history.lanes-day-fixes", 600, 0)
{
    const QDateTime dayEnd = start.addSecs(24 * 3600);
    const HistoryFigures::Range range{start, dayEnd};
    // Takes whole hours from the start of the day. The id joins label and cause to keep lanes
    // apart.
    auto lane = [&](const QString& label, const QString& cause, qint64 from, qint64 to) {
        HistoryData::Lane l;
        l.id = label + cause;
        l.cause = cause;
        l.label = label;
        l.start = start.addSecs(from * 3600);
        l.end = start.addSecs(to * 3600);
        return l;
    };
    HistoryEvent fix;
    fix.what = QStringLiteral("Free · 2 ended");
    // 22:36, inside the postgres lane of 22 to 24 h; the earlier fix is at 06:18, inside the node
    // lane of 5 to 9 h.
    fix.at = start.addSecs(qint64(22.6 * 3600));
    HistoryEvent earlier = fix;
    earlier.at = start.addSecs(qint64(6.3 * 3600));
    QList<HistoryData::Lane> lanes{lane(QStringLiteral("postgres"), QStringLiteral("db:77"), 22, 24),
                                   lane(QStringLiteral("node: server.js"), QStringLiteral("orphan:4120"), 5, 9),
                                   lane(QStringLiteral("redis-server"), QStringLiteral("db:78"), 3, 24)};
    // Only the node lane is tied to a fix; the later one is passed to the chart just as an event.
    lanes[1].endedBy = earlier;
    // Flagged at 14:08:54, kept at 14:09:47, last listed at 14:12:00: left alone for 2 min.
    HistoryData::Lane kept = lane(QStringLiteral("devserver"), QStringLiteral("orphan:4300"), 0, 0);
    // The helper counts in whole hours, so the lane is made with zeros and its times are set here
    // to the second. From 14:09:47 to 14:12:00 is 2 min 13 s.
    kept.start = start.addSecs(14 * 3600 + 8 * 60 + 54);
    kept.end = start.addSecs(14 * 3600 + 12 * 60);
    kept.leftAlone = true;
    kept.aloneFrom = start.addSecs(14 * 3600 + 9 * 60 + 47);
    lanes.append(kept);
    auto* chart = new LaneChart(lanes, {earlier, fix}, range);
    // The view is registered with height 0, so its height follows from this width.
    chart->setFixedWidth(600);
    return chart;
}
