// Locale-free decimal text of a number.
#include "Platform/Base/Decimal.h"

#include <charconv>
#include <cmath>

namespace Decimal {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The largest double has 309 digits before the point; with sign and point, 89 decimals still
    // fit. If the text does not fit, to_chars reports an error and the result is a null string.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return QString();
    return QString::fromLatin1(buffer, end - buffer);
}

QString fixed1(double value)
{
    return fixed(value, 1);
}

} // namespace Decimal
