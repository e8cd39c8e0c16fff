// Amounts of memory, counts and durations as text.
#include "Core/Fmt.h"

#include "Core/Diagnoser.h"
#include "Platform/Decimal.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace Fmt {

int64_t mbValue(uint64_t bytes)
{
    // The shift drops any remainder: 1,048,575 bytes gives 0, and 1,048,576 gives 1.
    return int64_t(bytes >> 20);
}

QString mb(uint64_t bytes)
{
    // The no-break space keeps number and unit together when a line wraps.
    return QLocale().toString(qlonglong(mbValue(bytes))) + QChar(0x00A0) + QStringLiteral("MB");
}

QString gb(uint64_t bytes)
{
    // Binary megabytes over a decimal thousand: 16 GiB is 16384 here, so 16.384 goes to the
    // formatter.
    return Decimal::fixed1(double(mbValue(bytes)) / 1000.0);
}

std::array<QString, 2> amount(uint64_t bytes)
{
    const int64_t mib = mbValue(bytes);
    // The limit matches the divisor in gb(), so the GB form starts at 1.0.
    if (mib < 1000)
        return {QString::number(mib), QStringLiteral("MB")};
    return {gb(bytes), QStringLiteral("GB")};
}

QString ram(uint64_t bytes)
{
    // Divides by 1024 cubed, unlike gb(), so 16 GiB reads 16.
    return QString::number(bytes >> 30) + QStringLiteral(" GB");
}

QString plural(int64_t count, const QString& word, const std::optional<QString>& pluralWord)
{
    QString text = QString::number(count) + QLatin1Char(' ');
    if (count == 1)
        return text + word;
    if (pluralWord)
        return text + *pluralWord;
    // Zero and negative counts land here too; "process" becomes "processes".
    return text + word + (word.endsWith(QLatin1Char('s')) ? QStringLiteral("es") : QStringLiteral("s"));
}

QString age(double seconds)
{
    return Diagnoser::hours(seconds);
}

QString prefix(const QString& text, qsizetype characters)
{
    if (characters <= 0)
        return {};
    // A text of no more code units than wanted cannot hold more characters.
    if (text.size() <= characters)
        return text;
    // Grapheme boundaries keep surrogate pairs and combining marks whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == characters)
            return text.left(finder.position());
    }
    // Reached when the text has more code units than wanted but fewer graphemes.
    return text;
}

QString oneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // Swaps one unit for one, so length holds: a newline, 0x0A, becomes U+240A.
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    return out;
}

} // namespace Fmt
