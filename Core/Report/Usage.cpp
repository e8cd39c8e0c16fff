// The opt-in daily report of anonymous usage counts, read from the event log and posted.
#include "Core/Report/Usage.h"

#include "Core/Autopilot/Engine.h"
#include "Core/Log/LogReader.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Base/LocalDay.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <cmath>
#include <memory>

namespace Usage {
namespace {

// Reports advance one stored day at a time. setOn() stores an identifier and a last sent day, and
// sendIfDue() compares that day with the log folder's file names through due(). For each day due
// it reads that day's log lines, folds them into one JSON body with report() and posts it. The
// stored day moves on only after the site accepts, so a failed attempt resumes at the same point
// on a later call. preview() builds its text through the same report() path but sends and stores
// nothing.
const QString shareKey = QStringLiteral("shareUsage");
const QString idKey = QStringLiteral("usageID");
const QString sentDayKey = QStringLiteral("usageSentDay");

// Once one of the latest seven days is accepted, the days before it lie behind the last sent day
// and are never due again.
constexpr qsizetype maxDaysPerAttempt = 7;
// Ends a stalled transfer with an error and a finished signal; without it post() could wait in its
// event loop for good.
constexpr int requestTimeoutMs = 60 * 1000;

// The eleven kinds counted under their own name.
const QStringList& countedKinds()
{
    static const QStringList list{"launch", "notify", "notificationAction", "panel", "feedback", "crash", "hang",
                                  "suggestionShown", "suggestionAccepted", "suggestionDismissed", "autopilotAction"};
    return list;
}

// Keeps only the part before the first colon, and only if findingKinds() lists it: "hog:1234"
// gives "hog", "abc:1" gives "other". The rest of an id never reaches the report.
QString findingKind(const QJsonValue& id)
{
    if (!id.isString())
        return QStringLiteral("other");
    const QString text = id.toString();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? text : text.left(colon);
    return findingKinds().contains(kind) ? kind : QStringLiteral("other");
}

// A missing key reads as 0, so the first call creates it at 1. A counter that was never raised is
// therefore absent from the body, not 0.
void increment(QJsonObject& counters, const QString& key)
{
    counters.insert(key, counters.value(key).toInteger() + 1);
}

// Only a JSON true counts; a missing value, a number or the text "true" is false.
bool isTrue(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

// The running kernel's major and minor version, such as "6.1".
QString systemVersion()
{
    // For "6.10-rc1" the parts are "6" and "10-rc1", and cutting the second at its first non-digit
    // gives "6.10". A version without a dot is returned whole.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return QSysInfo::kernelVersion();
    QString minor = parts[1];
    const auto digits = std::find_if(minor.cbegin(), minor.cend(), [](QChar c) { return !c.isDigit(); });
    minor.truncate(digits - minor.cbegin());
    return parts[0] + QLatin1Char('.') + minor;
}

QJsonObject report(const QString& day, const QString& id, const QString& logDir)
{
    const QString version = AppInfo::version();
    const QList<QJsonObject> lines = LogReader::lines(logDir, kinds(), QSet<QString>{day});
    // The qualifier is needed: this overload hides the six-argument one of the enclosing namespace
    // from unqualified lookup.
    return Usage::report(day, lines, id, version.isEmpty() ? QStringLiteral("dev") : version, systemVersion(),
                  ramGB(Monitor::physicalRAM()));
}

// The day texts of the log folder's ".jsonl" entries.
QStringList logDays(const QString& logDir)
{
    const QString extension = QStringLiteral(".jsonl");
    QStringList days;
    // Left unsorted, since due() puts the days it keeps in order.
    const QStringList names =
        QDir(logDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : names)
        if (name.endsWith(extension))
            days.append(name.chopped(extension.size()));
    return days;
}

// Posts one body and waits for the answer in an event loop of this thread; true for a 2xx answer.
bool post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    // The reply is owned here, so it is gone before the caller's manager is destroyed.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    // A reply that has already finished would not signal again, and the loop would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (reply->error() != QNetworkReply::NoError)
        return false;
    // No network error is not enough: a missing status, or one outside 200 to 299, also leaves the
    // day unsent.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

// Appends "u" as a last path segment: an empty path becomes "/u", "/app" and "/app/" both become
// "/app/u".
QUrl reportURL(QUrl site)
{
    QString path = site.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    site.setPath(path + QLatin1Char('u'));
    return site;
}

} // namespace

bool isOn()
{
    return UserDefaults::boolean(shareKey).value_or(false);
}

void setOn(bool on, const QDateTime& now)
{
    UserDefaults::setBoolean(shareKey, on);
    if (on) {
        UserDefaults::setText(idKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // due() leaves out the stored day itself, so switching on during a Wednesday stores
        // Tuesday, and Wednesday becomes the first day reported, from Thursday on.
        UserDefaults::setText(sentDayKey, day(now.addSecs(-86400)));
    } else {
        UserDefaults::remove(idKey);
        UserDefaults::remove(sentDayKey);
    }
}

std::optional<QString> id()
{
    return UserDefaults::text(idKey);
}

std::optional<QUrl> siteFrom(const QString& text)
{
    // The prefixes are matched case-sensitively on the raw text; the checks on the parsed URL
    // below must agree with them.
    const bool secure = text.startsWith(QLatin1String("https://"));
    if (!secure && !text.startsWith(QLatin1String("http://localhost:")))
        return std::nullopt;
    // The prefix alone is not enough: "http://localhost:80@example.org/" names example.org.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (secure)
        return url.scheme() == QLatin1String("https") ? std::optional<QUrl>(url) : std::nullopt;
    // An empty port, as in "localhost:/", passes the prefix test but parses as -1 and is refused
    // here.
    if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("localhost") || url.port() < 0
        || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> site()
{
    return siteFrom(AppInfo::siteURL());
}

bool available()
{
    return site().has_value();
}

QString day(const QDateTime& moment)
{
    return LocalDay::of(moment);
}

QStringList due(const QStringList& logDays, const std::optional<QString>& sent, const QString& today)
{
    // Code-point order, as the day names compare.
    const QByteArray before = today.toUtf8();
    // Without a sent day both bounds are today, and no day lies strictly between them.
    const QByteArray after = sent.value_or(today).toUtf8();
    QStringList days;
    for (const QString& logDay : logDays) {
        const QByteArray bytes = logDay.toUtf8();
        if (bytes < before && bytes > after)
            days.append(logDay);
    }
    std::sort(days.begin(), days.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    // With ten days due, mid(3) drops the three oldest.
    if (days.size() > maxDaysPerAttempt)
        days = days.mid(days.size() - maxDaysPerAttempt);
    return days;
}

// These names, with "other", are the only keys that "findings" and "fixed" can have.
const QSet<QString>& findingKinds()
{
    static const QSet<QString> set{"leftovers", "automation", "db",       "orphan", "hog",  "vm",
                                   "browser",   "holder",     "sessions", "thrash", "disk", "indexing"};
    return set;
}

// A kind that report() handles must be listed here too, as this list is what the log reader is
// asked for.
const QStringList& kinds()
{
    static const QStringList list = countedKinds()
        + QStringList{"tick", "finding", "remedy", "fixAll", "window", "notifications", "shadowDecision", "shadowOutcome"};
    return list;
}

// 16,700,000,000 bytes are about 15.55 units of 2^30 and give 16, where integer division would
// give 15.
int ramGB(uint64_t bytes)
{
    return static_cast<int>(std::llround(static_cast<double>(bytes) / double(uint64_t(1) << 30)));
}

QJsonObject report(const QString& day, const QList<QJsonObject>& lines, const QString& id, const QString& version,
                   const QString& os, int ramGB)
{
    QJsonObject counts, findings, fixed, safety;
    int64_t freedMB = 0;
    // Stays unset when the day has no "notifications" event, so that unknown is told apart from
    // denied.
    std::optional<bool> alertsAllowed;

    for (const QJsonObject& line : lines) {
        const QJsonValue kindValue = line.value(QLatin1String("kind"));
        if (!kindValue.isString())
            continue;
        const QString kind = kindValue.toString();
        if (kind == QLatin1String("tick")) {
            increment(counts, QStringLiteral("samples"));
            // A tick with breaches counts in both "samples" and "pressureSamples", so the second
            // never exceeds the first.
            const QJsonValue breaches = line.value(QLatin1String("breaches"));
            if (breaches.isArray() && !breaches.toArray().isEmpty())
                increment(counts, QStringLiteral("pressureSamples"));
        } else if (kind == QLatin1String("finding")) {
            increment(findings, findingKind(line.value(QLatin1String("id"))));
        } else if (kind == QLatin1String("remedy")) {
            // The presence of "survivors" decides, whatever its value: with it the remedy counts
            // as fixed, without it as refused.
            if (line.contains(QLatin1String("survivors"))) {
                increment(fixed, findingKind(line.value(QLatin1String("finding"))));
                // A hand-edited or absurd figure neither goes below 0 nor wraps the sum.
                const int64_t gain = std::max<int64_t>(0, LogReader::integer(line.value(QLatin1String("gainMB"))).value_or(0));
                // The room left is compared before adding, because signed overflow is undefined:
                // with 10 left and a gain of 25 the sum stops at the maximum.
                freedMB = gain > std::numeric_limits<int64_t>::max() - freedMB ? std::numeric_limits<int64_t>::max() : freedMB + gain;
            } else {
                increment(counts, QStringLiteral("remedyRefused"));
            }
        } else if (kind == QLatin1String("fixAll")) {
            increment(counts, isTrue(line.value(QLatin1String("cancelled"))) ? QStringLiteral("freeCancelled")
                                                                             : QStringLiteral("free"));
        } else if (kind == QLatin1String("window")) {
            if (isTrue(line.value(QLatin1String("open"))))
                increment(counts, QStringLiteral("windowOpens"));
        } else if (kind == QLatin1String("shadowDecision") || kind == QLatin1String("shadowOutcome")) {
            const QJsonValue actionValue = line.value(QLatin1String("action"));
            // An action that does not parse skips the line. The key used below is written back
            // from the parsed value, so free text from the log cannot become a key.
            const auto action = actionValue.isString() ? Decision::actionFromRaw(actionValue.toString()) : std::nullopt;
            if (!action)
                continue;
            QString counter = QStringLiteral("decided");
            if (kind == QLatin1String("shadowOutcome")) {
                const QJsonValue outcome = line.value(QLatin1String("outcome"));
                // Every outcome text that begins with "regret" counts as regret; anything else, a
                // missing outcome included, counts as "held".
                const bool regret = outcome.isString() && outcome.toString().startsWith(QLatin1String("regret"));
                counter = regret ? QStringLiteral("regret") : QStringLiteral("held");
            }
            const QString raw = Decision::rawValue(*action);
            // QJsonObject hands out values as copies, so the inner object is read, changed and
            // stored again.
            QJsonObject perAction = safety.value(raw).toObject();
            increment(perAction, counter);
            safety.insert(raw, perAction);
        } else if (kind == QLatin1String("notifications")) {
            // The last such event of the day wins, and one without "denied" counts as allowed.
            alertsAllowed = !isTrue(line.value(QLatin1String("denied")));
        } else if (countedKinds().contains(kind)) {
            // Kinds handled by none of the branches are ignored.
            increment(counts, kind);
        }
    }

    QJsonObject body{
        {"v", 1},
        {"id", id},
        {"day", day},
        {"app", version},
        {"os", os},
        {"ramGB", ramGB},
        {"counts", counts},
        {"findings", findings},
        {"fixed", fixed},
        {"freedMB", qint64(freedMB)},
        {"safety", safety},
    };
    if (alertsAllowed)
        body.insert(QStringLiteral("alertsAllowed"), *alertsAllowed);
    return body;
}

void sendIfDue(const QDateTime& now, const QString& logDir)
{
    // All three are needed: the switch, an acceptable site and an identifier.
    const auto url = site();
    const auto reportID = id();
    if (!isOn() || !url || !reportID)
        return;
    const QStringList days = due(logDays(logDir), UserDefaults::text(sentDayKey), day(now));
    if (days.isEmpty())
        return;
    {
        // Created here because a manager must be used in the thread it lives in, and scoped so
        // that it is destroyed before the deferred deletions are flushed below.
        QNetworkAccessManager manager;
        for (const QString& dueDay : days) {
            const QByteArray body = QJsonDocument(report(dueDay, *reportID, logDir)).toJson(QJsonDocument::Compact);
            // Going on after a failure would lose a day: if Tuesday failed and Wednesday were
            // recorded, Tuesday would no longer be due.
            if (!post(manager, reportURL(*url), body))
                break;
            // Saved after each day, not after the loop, so that an interruption does not send the
            // accepted days again.
            UserDefaults::setText(sentDayKey, dueDay);
        }
    }
    // A worker thread runs no event loop of its own: release what the network code left to delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QFuture<void> sendInBackground(const QDateTime& now, const QString& logDir)
{
    // Captured by value, since the caller's arguments may be gone when the pool runs this.
    return QtConcurrent::run([now, logDir] { sendIfDue(now, logDir); });
}

QString preview(const QDateTime& now, const QString& logDir)
{
    // Works with the switch off too: this sentence then shows where the identifier would be.
    const QString reportID = id().value_or(QStringLiteral("made when you switch this on"));
    return QString::fromUtf8(QJsonDocument(report(day(now), reportID, logDir)).toJson(QJsonDocument::Indented));
}

} // namespace Usage
