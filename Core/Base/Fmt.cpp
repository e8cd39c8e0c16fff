// Amounts of memory, counts and durations as text.
#include "Core/Base/Fmt.h"

#include "Core/Diagnosis/Diagnoser.h"
#include "Platform/Base/Decimal.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace Fmt {

int64_t mbValue(uint64_t bytes)
{
    return int64_t(bytes >> 20);
}

QString mb(uint64_t bytes)
{
    return QLocale().toString(qlonglong(mbValue(bytes))) + QChar(0x00A0) + QStringLiteral("MB");
}

QString gb(uint64_t bytes)
{
    return Decimal::fixed1(double(mbValue(bytes)) / 1000.0);
}

std::array<QString, 2> amount(uint64_t bytes)
{
    const int64_t mib = mbValue(bytes);
    if (mib < 1000)
        return {QString::number(mib), QStringLiteral("MB")};
    return {gb(bytes), QStringLiteral("GB")};
}

QString ram(uint64_t bytes)
{
    return QString::number(bytes >> 30) + QStringLiteral(" GB");
}

QString plural(int64_t count, const QString& word, const std::optional<QString>& pluralWord)
{
    QString text = QString::number(count) + QLatin1Char(' ');
    if (count == 1)
        return text + word;
    if (pluralWord)
        return text + *pluralWord;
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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == characters)
            return text.left(finder.position());
    }
    return text;
}

QString visible(const QString& text)
{
    // Characters that reorder what follows them or break the line: C1 controls, ALM, LRM, RLM, the
    // line and paragraph separators, LRE RLE PDF LRO RLO, LRI RLI FSI PDI.
    const auto escaped = [](char16_t c) {
        return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e)
            || (c >= 0x2066 && c <= 0x2069);
    };
    const auto plain = [&](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f && !escaped(c.unicode()); };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            out += QChar(0x2400 + u);
        else if (u == 0x7f)
            out += QChar(0x2421);
        else if (escaped(u))
            out += QStringLiteral("\\u") + QString::number(uint(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace Fmt
