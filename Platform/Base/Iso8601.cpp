// The event log's timestamps: parsing and formatting ISO 8601 with a zone.
#include "Platform/Base/Iso8601.h"

#include <QTimeZone>

namespace Iso8601 {
namespace {

// Reads exactly count characters without looking for an end, so the caller must have checked the
// length first. Anything but an ASCII digit fails, and out then holds only the part read so far.
template <typename Char>
bool digits(const Char* s, int count, int& out)
{
    out = 0;
    for (int i = 0; i < count; ++i) {
        const auto c = s[i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + int(c - '0');
    }
    return true;
}

// Each field sits at a fixed index, so once the length is known to be 20 or 25 no read goes past
// the end.
template <typename Char>
std::optional<QDateTime> parseChars(const Char* s, qsizetype length)
{
    // 2026-01-02T03:04:05Z is 20 characters, with an offset 25.
    if (length != 20 && length != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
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
        // The sign applies to hours and minutes together: "-02:30" gives -9000.
        offsetSeconds = (oh * 3600 + om * 60) * (s[19] == '-' ? -1 : 1);
    }
    const QDate date(year, month, day);
    // QDate refuses days such as 2026-02-30; hour 24 and a leap second's 60 are refused here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // QTimeZone takes a narrower range of offsets than the check above: "+23:59" passes that one
    // but gives an invalid moment, refused below.
    const QDateTime atOffset(date, QTime(hour, minute, second), QTimeZone(offsetSeconds));
    if (!atOffset.isValid())
        return std::nullopt;
    return atOffset.toUTC();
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
    if (!moment.isValid())
        return QStringLiteral("Z");
    return QString::fromLatin1(formatSeconds(moment.toSecsSinceEpoch()));
}

QByteArray formatSeconds(qint64 secs)
{
    // Days to a civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
    const qint64 days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    // Days were rounded down, so this stays within 0 to 86399 before 1970 too: -1 gives day -1 and
    // second 86399, 23:59:59.
    const qint64 ofDay = secs - days * 86400;
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Years are counted from March here, which puts the leap day last. For secs 0, doe is 135080,
    // yoe 369, doy 306 and mp 10: 1 January.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year begun before, hence the added one: 369 + 1600
    // + 1 is 1970.
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999) // Qt has no year 0; leave the rare rest to it
        return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';

    char text[20];
    // Fills from the right, so 7 in width 2 becomes "07". Digits beyond the width would be
    // dropped, which is why the year's range is checked first.
    auto put = [&text](int at, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, ofDay / 3600, 2);
    text[13] = ':';
    put(14, ofDay / 60 % 60, 2);
    text[16] = ':';
    put(17, ofDay % 60, 2);
    text[19] = 'Z';
    // The array has no terminating zero, so the size must be passed.
    return QByteArray(text, sizeof text);
}

} // namespace Iso8601
