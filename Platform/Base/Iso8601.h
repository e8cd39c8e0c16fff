// The event log's timestamps: parsing and formatting ISO 8601 with a zone.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The event log's timestamps: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "±HH:MM". Nothing else is
// accepted: no fractions, no missing zone, no blanks.
namespace Iso8601 {
std::optional<QDateTime> parse(QStringView text);
std::optional<QDateTime> parse(const QByteArray& utf8);
// Whole seconds in UTC with "Z".
QString format(const QDateTime& moment);
// The same from seconds since 1970, by arithmetic alone: safe while the program exits, when the
// log's writer drains its queue and Qt's date formatting may already be torn down.
QByteArray formatSeconds(qint64 secs);
}
