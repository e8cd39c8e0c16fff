// Reading the event log back: day files, lines of chosen kinds.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Reads the event log back: whole day files, lines of chosen kinds. Stateless; callable from any
// thread. Nothing is reported: an unlistable folder, an unreadable file or a line that is not a
// JSON object is passed over.
namespace LogReader {

// The longest line read: a longer one is skipped, never held whole, whatever it holds.
inline constexpr qsizetype maxLineBytes = 1024 * 1024;

// The parsed lines of the given kinds from the ".jsonl" day files of `dir`, only from the days in
// `days` when it is given; oldest day first (files in name order), then in write order.
// A kind is found by the exact bytes "kind":"<kind>", so lines must be written compactly.
// Files are read in blocks: memory stays bounded whatever their size.
QList<QJsonObject> lines(const QString& dir, const QStringList& kinds,
                         const std::optional<QSet<QString>>& days = std::nullopt);

// The line's "t" as an instant: whole seconds with "Z" or a numeric offset; nothing when the field
// is missing, not a string, has fractional seconds or no zone.
std::optional<QDateTime> date(const QJsonObject& line);

// A field read as an integer: a JSON number with no fraction that fits in 64 bits; anything else
// is absent.
std::optional<int64_t> integer(const QJsonValue& value);

}
