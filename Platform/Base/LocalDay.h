// The local calendar day of a moment as "yyyy-MM-dd".
#pragma once

#include <QDateTime>
#include <QString>

// The local calendar day of a moment as "yyyy-MM-dd" on the Gregorian calendar, whatever the
// user's locale: the log's file names, the usage report's days and the week line share it.
namespace LocalDay {
QString of(const QDateTime& moment);
QString of(const QDate& day);
// Whether `name` is a day so written ("yyyy-MM-dd", digits only) followed by exactly `suffix`.
bool isNamed(const char* name, const char* suffix);
}
