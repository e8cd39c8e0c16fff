/*
 * Converts between moments and one strict ISO 8601 form in whole seconds. Both parse overloads
 * hand their characters to one template, which checks length, separators and ranges before it
 * builds a moment and turns it into UTC. Text that breaks a rule gives nothing rather than a
 * guess.
 */
#include "Platform/Iso8601.h"

#include <QTimeZone>

namespace Iso8601 {
namespace {

template <typename Char>
bool digits(const Char* s, int count, int& out)
{
    out = 0;
    for (int i = 0; i < count; ++i) {
        const auto c = s[i];
        if (c < '0' || c > '9')
            return false;
        // Digits only, with no sign or space: "07" goes 0, then 7, while "+7" fails.
        out = out * 10 + int(c - '0');
    }
    return true;
}

template <typename Char>
std::optional<QDateTime> parseChars(const Char* s, qsizetype length)
{
    // 2026-01-02T03:04:05Z is 20 characters, with an offset 25.
    if (length != 20 && length != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    // The length check above keeps every index used here and for the offset within the text.
    if (!digits(s, 4, year) || s[4] != '-' || !digits(s + 5, 2, month) || s[7] != '-'
        || !digits(s + 8, 2, day) || s[10] != 'T' || !digits(s + 11, 2, hour) || s[13] != ':'
        || !digits(s + 14, 2, minute) || s[16] != ':' || !digits(s + 17, 2, second))
        return std::nullopt;
    int offsetSeconds = 0;
    if (length == 20) {
        if (s[19] != 'Z')
            return std::nullopt;
    } else {
        int oh, om;
        if ((s[19] != '+' && s[19] != '-') || !digits(s + 20, 2, oh) || s[22] != ':' || !digits(s + 23, 2, om))
            return std::nullopt;
        if (oh > 23 || om > 59)
            return std::nullopt;
        // "-05:30" gives -(18000 + 1800) = -19800, so 03:04:05 there becomes 08:34:05 UTC.
        offsetSeconds = (oh * 3600 + om * 60) * (s[19] == '-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    // A leap second written as 60 is refused.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDateTime local(date, QTime(hour, minute, second), QTimeZone(offsetSeconds));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    return parseChars(text.utf16(), text.size());
}

std::optional<QDateTime> parse(const QByteArray& utf8)
{
    return parseChars(utf8.constData(), utf8.size());
}

QString format(const QDateTime& moment)
{
    // Fractions of a second are dropped.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

} // namespace Iso8601
