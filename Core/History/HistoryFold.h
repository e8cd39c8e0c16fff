// The event log's lines folded into a day's hourly buckets and fixes.
#pragma once

#include "Core/History/History.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace HistoryStore {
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

// How one JSON value is read, by the fold and by the cache alike: nothing when it is not of the
// type asked for.
std::optional<double> doubleOf(const QJsonValue& value);
std::optional<QString> stringOf(const QJsonValue& value);
std::optional<bool> flagOf(const QJsonValue& value);
// An array of strings only.
std::optional<QStringList> stringsOf(const QJsonValue& value);
// The length of an array; 0 for any other value.
int64_t countOf(const QJsonValue& value);
}
