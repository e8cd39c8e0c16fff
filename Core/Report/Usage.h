// The opt-in daily report of anonymous usage counts, read from the event log and posted.
#pragma once

#include "Core/Log/Log.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

// The opt-in daily report of anonymous usage counts: one JSON object per finished day, read back
// from that day's event log and posted to the site's "/u". It carries counts only, never a name,
// path, command line or finding title.
namespace Usage {

// The opt-in ("shareUsage"); missing reads as off.
bool isOn();
// Switching on (even when already on) makes a new identifier and takes the day before `now` as
// the last day sent; switching off forgets both.
void setOn(bool on, const QDateTime& now);
// The anonymous identifier ("usageID").
std::optional<QString> id();

// A site address is accepted when it is "https://" with a host, or plain HTTP to the host name
// "localhost" with an explicit port and no user part.
std::optional<QUrl> siteFrom(const QString& text);
// The configured site (AppInfo::siteURL()), when acceptable.
std::optional<QUrl> site();
bool available();

// The local day of a moment, "yyyy-MM-dd", as the log names its files.
QString day(const QDateTime& moment);
// The log days after the last sent day and before today, oldest first, at most the latest seven.
// Nothing is due without a last sent day.
QStringList due(const QStringList& logDays, const std::optional<QString>& sent, const QString& today);

// The finding kinds counted by name; any other counts as "other".
const QSet<QString>& findingKinds();
// The event kinds the report reads.
const QStringList& kinds();
// Installed memory in whole GB of 2^30 bytes, halves away from zero.
int ramGB(uint64_t bytes);

// The body for one day from that day's parsed log lines.
QJsonObject report(const QString& day, const QList<QJsonObject>& lines, const QString& id, const QString& version,
                   const QString& os, int ramGB);

// Posts every due day's report, oldest first, one request at a time, and records each day the
// site accepts (a 2xx answer); the first failure ends the attempt. Blocks until done: it runs its
// requests in an event loop of the calling thread, so call it from a background thread.
void sendIfDue(const QDateTime& now, const QString& logDir = Log::dir());
// sendIfDue() on a thread of the global pool.
QFuture<void> sendInBackground(const QDateTime& now, const QString& logDir = Log::dir());

// Today's report so far, indented and with sorted keys, for people to read.
QString preview(const QDateTime& now, const QString& logDir = Log::dir());

}
