// The local calendar day of a moment as "yyyy-MM-dd".
#include "Platform/LocalDay.h"

namespace LocalDay {

QString of(const QDate& day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString of(const QDateTime& moment)
{
    return of(moment.toLocalTime().date());
}

} // namespace LocalDay
