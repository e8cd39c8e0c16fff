// The local calendar day of a moment as "yyyy-MM-dd".
#include "Platform/Base/LocalDay.h"

#include <cstring>

namespace LocalDay {

QString of(const QDate& day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

bool isNamed(const char* name, const char* suffix)
{
    const auto digits = [](const char* p, int n) {
        for (int i = 0; i < n; ++i)
            if (p[i] < '0' || p[i] > '9')
                return false;
        return true;
    };
    // The length is compared first: the fixed indexes after it are then inside name.
    return std::strlen(name) == 10 + std::strlen(suffix) && digits(name, 4) && name[4] == '-' && digits(name + 5, 2)
        && name[7] == '-' && digits(name + 8, 2) && std::strcmp(name + 10, suffix) == 0;
}

QString of(const QDateTime& moment)
{
    // The conversion must come before the date is taken: 23:30 UTC is already the next day in a
    // zone one hour ahead.
    return of(moment.toLocalTime().date());
}

} // namespace LocalDay
