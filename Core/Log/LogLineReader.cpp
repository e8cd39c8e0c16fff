// LogLineReader: the event log's lines read without building a JSON document.
#include "Core/Log/LogLineReader.h"

#include "Platform/Base/Iso8601.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Scans one log line in a single forward pass: read() sets the shared cursor p_ and its limit
// end_, object() walks the members, member() classifies each top-level key, and memberValue()
// stores the wanted values. Nested values recurse through value(), array() and object(), with a
// depth passed down to bound the recursion. Each step starts at p_ and leaves it just past what it
// consumed; one false return travels up and ends the whole scan as no answer. Kept texts are views
// into the caller's bytes, so the line must outlive every use of them. The kept members mean
// something only after read() has given an outcome. The time helpers at the end are static and
// work without a scan.
constexpr int64_t kHour = 3600;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The small steps of the scan, taken for every token of every line, are inlined into the larger ones.
#define TICK_READER_STEP [[gnu::always_inline]] inline

} // namespace

// Neither seen_ nor the kept members are cleared here, so each line needs a fresh reader: on a
// second line with a "kind" the bit would still be set and object() would refuse it.
std::optional<LogLineReader::Outcome> LogLineReader::read(QByteArrayView line)
{
    p_ = line.data();
    end_ = p_ + line.size();
    space();
    if (p_ == end_ || *p_ != '{')
        return std::nullopt;
    if (!object(0, true))
        return std::nullopt;
    // Only white space may follow the closing brace; a second object or stray bytes on the line
    // leave it without an answer.
    space();
    if (p_ != end_)
        return std::nullopt;
    // A missing "kind" and one that is a number, null or container look the same here, and both
    // give no answer rather than Outcome::other.
    if (!kindIsString_)
        return std::nullopt;
    return kind_ == "tick" ? Outcome::tick : kind_ == "diagnosis" ? Outcome::diagnosis : Outcome::other;
}

std::optional<double> LogLineReader::real(const Number& n)
{
    return n.present ? std::optional(n.value) : std::nullopt;
}

// A number written with a point or exponent still counts when its value is whole: 3.0 gives 3 and
// 1e3 gives 1000, while 2.5 gives nothing.
std::optional<int64_t> LogLineReader::integer(const Number& n)
{
    if (!n.present)
        return std::nullopt;
    if (n.whole)
        return n.integer;
    const double d = n.value;
    // The range test comes before the casts because converting a double outside 64 bits is
    // undefined. The lower bound is included, as -2^63 itself fits; 2^63 does not. Zero is left to
    // the last line.
    if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63 && int64_t(d) != 0)
        return int64_t(d);
    return d == 0 ? std::optional<int64_t>(0) : std::nullopt;
}

TICK_READER_STEP void LogLineReader::space()
{
    // Compact lines have none.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ')
        return;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
        ++p_;
}

// What a step means for the container being read: its answer once it closed (true) or went
// wrong (false); none while more follows.
TICK_READER_STEP std::optional<bool> LogLineReader::ended(Next next)
{
    if (next == Next::more)
        return std::nullopt;
    return next == Next::closed;
}

// Past a container's opening character: `close` at once ends it empty; too deep is refused.
TICK_READER_STEP LogLineReader::Next LogLineReader::opening(int depth, char close)
{
    if (depth > 32)
        return Next::bad;
    ++p_;
    space();
    if (p_ != end_ && *p_ == close) {
        ++p_;
        return Next::closed;
    }
    return Next::more;
}

// After an element or member: `close` ends the container, a comma announces the next one.
TICK_READER_STEP LogLineReader::Next LogLineReader::separator(char close)
{
    space();
    if (p_ == end_)
        return Next::bad;
    if (*p_ == close) {
        ++p_;
        return Next::closed;
    }
    if (*p_ != ',')
        return Next::bad;
    ++p_;
    return Next::more;
}

// A string of printable ASCII without escapes; its text between the quotes.
TICK_READER_STEP bool LogLineReader::string(QByteArrayView& text)
{
    if (p_ == end_ || *p_ != '"')
        return false;
    const char* begin = ++p_;
    while (p_ != end_) {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            text = QByteArrayView(begin, p_ - begin);
            ++p_;
            return true;
        }
        if (c < 0x20 || c >= 0x80 || c == '\\')
            return false;
        ++p_;
    }
    return false;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, a normal double or zero.
bool LogLineReader::number(Number& n)
{
    const char* begin = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative)
        ++p_;
    if (p_ == end_ || !isDigit(*p_))
        return false;
    // Tells a true zero from a value that rounded down to zero. Only digits before the exponent
    // count, so 0e5 remains a zero.
    bool nonZero = false;
    // The digits as one integer while there are at most 15 of them, and how many follow the point.
    uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    if (*p_ == '0') {
        ++p_;
        ++digits;
        // JSON allows no leading zero, so 01 is refused, while 0 and 0.5 go on.
        if (p_ != end_ && isDigit(*p_))
            return false;
    } else {
        while (p_ != end_ && isDigit(*p_)) {
            nonZero |= *p_ != '0';
            mantissa = mantissa * 10 + uint64_t(*p_++ - '0');
            // The sixteenth digit rules out both short conversions, so the mantissa is no longer
            // needed and stops growing before it could overflow. The loop below still consumes the
            // remaining digits and keeps nonZero right.
            if (++digits > 15)
                break;
        }
        while (p_ != end_ && isDigit(*p_))
            nonZero |= *p_++ != '0';
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
        whole = false;
        ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        while (p_ != end_ && isDigit(*p_)) {
            nonZero |= *p_ != '0';
            // Counts every digit but adds only the first 15 to the mantissa. For 12.345 this
            // leaves mantissa 12345, fraction 3 and digits 5, hence 12345 / 1000 below.
            if (++digits <= 15) {
                mantissa = mantissa * 10 + uint64_t(*p_ - '0');
                ++fraction;
            }
            ++p_;
        }
    }
    bool exponent = false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        whole = false;
        exponent = true;
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        while (p_ != end_ && isDigit(*p_))
            ++p_;
    }
    n.present = true;
    // An exponent is excluded because the mantissa does not reflect it. At least one of the 15
    // digits stands before the point, so fraction is at most 14 and stays inside the table.
    if (!whole && !exponent && digits <= 15) {
        // At most 15 digits, which a double holds exactly, over a power of ten that it holds
        // exactly: the quotient is the correctly rounded value, as from_chars gives it.
        static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double magnitude = double(mantissa) / powers[fraction];
        n.value = negative ? -magnitude : magnitude;
        return true;
    }
    if (whole && digits <= 15) {
        n.whole = true;
        n.integer = negative ? -int64_t(mantissa) : int64_t(mantissa);
        n.value = double(n.integer);
        return true;
    }
    // Sixteen digits or more may still fit 64 bits: 9223372036854775807 is held as an integer,
    // while 9223372036854775808 is out of range and falls through to be read as a double.
    if (whole) {
        const auto [ptr, error] = std::from_chars(begin, p_, n.integer);
        if (error == std::errc() && ptr == p_) {
            n.whole = true;
            n.value = double(n.integer);
            return true;
        }
    }
    // Requiring ptr to equal p_ makes sure that from_chars took the same characters as the scan
    // above. A value too large for a double, such as 1e999, is refused.
    const auto [ptr, error] = std::from_chars(begin, p_, n.value);
    if (error != std::errc() || ptr != p_ || !std::isfinite(n.value))
        return false;
    // Zero only from zero digits; nothing below the normal range.
    if (n.value == 0 ? nonZero : std::fabs(n.value) < std::numeric_limits<double>::min())
        return false;
    return true;
}

// The remaining length is compared first, so memcmp never reads past end_. A longer word such as
// "truex" passes here but fails at the separator that must follow.
TICK_READER_STEP bool LogLineReader::literal(const char* word)
{
    const size_t length = std::strlen(word);
    if (size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
        return false;
    p_ += length;
    return true;
}

// Any value; `element` (when given) takes a string's text or a number.
bool LogLineReader::value(int depth, Element* element)
{
    if (p_ == end_)
        return false;
    switch (*p_) {
    case '{':
        // Passing false for `top` keeps a nested "kind" or "t" from being taken for the line's
        // own, or counted as a repeat.
        return object(depth + 1, false);
    case '[':
        return array(depth + 1, nullptr);
    case '"': {
        QByteArrayView text;
        if (!string(text))
            return false;
        if (element) {
            element->string = true;
            element->text = text;
        }
        return true;
    }
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default: {
        Number n;
        if (!number(n))
            return false;
        if (element)
            element->number = n;
        return true;
    }
    }
}

// An array; `entries` (when given) takes what the fold reads of each element.
bool LogLineReader::array(int depth, QVarLengthArray<Entry, 8>* entries)
{
    if (const std::optional<bool> done = ended(opening(depth, ']')))
        return *done;
    for (;;) {
        space();
        if (entries) {
            Entry entry;
            if (p_ != end_ && *p_ == '[') {
                entry.array = true;
                // The inner array goes one level deeper, just as value() would count it, so the
                // depth limit is the same on both paths.
                if (!pair(depth + 1, entry))
                    return false;
            } else if (!value(depth, &entry.first)) {
                return false;
            }
            entries->append(entry);
        } else if (!value(depth)) {
            return false;
        }
        if (const std::optional<bool> done = ended(separator(']')))
            return *done;
    }
}

// An element of "top": an array whose first two elements are kept.
bool LogLineReader::pair(int depth, Entry& entry)
{
    if (const std::optional<bool> done = ended(opening(depth, ']')))
        return *done;
    for (;;) {
        space();
        Element* into = entry.size == 0 ? &entry.first : entry.size == 1 ? &entry.second : nullptr;
        if (!value(depth, into))
            return false;
        ++entry.size;
        if (const std::optional<bool> done = ended(separator(']')))
            return *done;
    }
}

// The comparison covers key.size() bytes, so each name must stand under the case of its own
// length; under a larger one memcmp would read beyond the name.
TICK_READER_STEP LogLineReader::Member LogLineReader::member(QByteArrayView key) const
{
    // By length first: most members are none of these.
    const auto is = [&key](const char* name) { return std::memcmp(key.data(), name, size_t(key.size())) == 0; };
    switch (key.size()) {
    case 1:
        return key.front() == 't' ? Member::t : Member::other;
    case 3:
        return is("top") ? Member::top : Member::other;
    case 4:
        return is("kind") ? Member::kind : is("load") ? Member::load : Member::other;
    case 6:
        return is("swapGB") ? Member::swapGB : Member::other;
    case 8:
        return is("findings") ? Member::findings : Member::other;
    case 9:
        return is("leftAlone") ? Member::leftAlone : Member::other;
    case 10:
        return is("memFreePct") ? Member::memFreePct : Member::other;
    case 13:
        return is("reclaimableMB") ? Member::reclaimableMB : Member::other;
    default:
        return Member::other;
    }
}

// An object; at the top level the fold's members are kept, each seen once.
bool LogLineReader::object(int depth, bool top)
{
    if (const std::optional<bool> done = ended(opening(depth, '}')))
        return *done;
    for (;;) {
        space();
        QByteArrayView key;
        // Keys with an escape are refused here, so a wanted name spelled with escapes cannot slip
        // by as Member::other.
        if (!string(key))
            return false;
        space();
        if (p_ == end_ || *p_ != ':')
            return false;
        ++p_;
        space();
        const Member which = top ? member(key) : Member::other;
        if (which != Member::other) {
            // Each Member has its own bit in seen_. A repeated wanted member gives up the line, so
            // this reader never has to choose between two values; repeats of other keys are let
            // through.
            const unsigned bit = 1u << unsigned(which);
            if (seen_ & bit)
                return false;
            seen_ |= bit;
        }
        if (!memberValue(depth, which))
            return false;
        if (const std::optional<bool> done = ended(separator('}')))
            return *done;
    }
}

// A wanted member of an unexpected type is still checked as JSON but leaves its flag or `present`
// false, so to the accessors it looks the same as a missing one.
bool LogLineReader::memberValue(int depth, Member which)
{
    Element element;
    switch (which) {
    case Member::other:
        return value(depth);
    case Member::top:
        if (p_ != end_ && *p_ == '[') {
            topIsArray_ = true;
            return array(depth + 1, &top_);
        }
        return value(depth);
    case Member::findings:
        if (p_ != end_ && *p_ == '[') {
            findingsIsArray_ = true;
            return array(depth + 1, &findings_);
        }
        return value(depth);
    case Member::leftAlone:
        if (p_ != end_ && *p_ == '[') {
            leftAloneIsArray_ = true;
            return array(depth + 1, &leftAlone_);
        }
        return value(depth);
    default:
        break;
    }
    // These members share one Element: a string fills only its text and a number only its number,
    // so "load":"1" stores a number that is not present.
    if (!value(depth, &element))
        return false;
    switch (which) {
    case Member::kind:
        kindIsString_ = element.string;
        kind_ = element.text;
        break;
    case Member::t:
        tIsString_ = element.string;
        t_ = element.text;
        break;
    case Member::swapGB:
        swapGB_ = element.number;
        break;
    case Member::memFreePct:
        memFreePct_ = element.number;
        break;
    case Member::load:
        load_ = element.number;
        break;
    case Member::reclaimableMB:
        reclaimableMB_ = element.number;
        break;
    default:
        break;
    }
    return true;
}

std::optional<int64_t> LogLineReader::hourOf(QByteArrayView text)
{
    const std::optional<int64_t> seconds = secondsOf(text);
    if (!seconds)
        return std::nullopt;
    return *seconds / kHour;
}

// Text of the exact 20-character form is settled here, including refusal: 2026-02-30T00:00:00Z
// gives nothing without asking the parser. Any other shape goes to Iso8601::parse.
std::optional<int64_t> LogLineReader::secondsOf(QByteArrayView text)
{
    const char* s = text.data();
    // Does no bounds check of its own; the size test that comes first in the condition below keeps
    // every index inside the text.
    auto digits = [s](int at, int count, int& out) {
        out = 0;
        for (int i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (text.size() == 20 && s[19] == 'Z' && digits(0, 4, year) && s[4] == '-' && digits(5, 2, month) && s[7] == '-'
        && digits(8, 2, day) && s[10] == 'T' && digits(11, 2, hour) && s[13] == ':' && digits(14, 2, minute)
        && s[16] == ':' && digits(17, 2, second)) {
        static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // The month is tested before the day because it indexes lengths. A leap second, :60, is
        // refused.
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1] + (month == 2 && leap ? 1 : 0)
            || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        // Days from the civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil.
        const int64_t y = year - (month <= 2 ? 1 : 0);
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        // Day of the March-based year from 0: March 1 gives 0 and January 2 gives 1532 / 5 + 2 - 1
        // = 307.
        const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // An era is 400 years, or 146097 days, and 719468 moves the origin to 1970-01-01. For
        // 2026-01-02, y is 2025, era 5, yoe 25 and doe 9125 + 6 - 0 + 307 = 9438, so days is
        // 730485 + 9438 - 719468 = 20455.
        const int64_t days = era * 146097 + doe - 719468;
        return days * 86400 + hour * 3600 + minute * 60 + second;
    }
    const std::optional<QDateTime> at = Iso8601::parse(text.toByteArray());
    if (!at)
        return std::nullopt;
    return at->toSecsSinceEpoch();
}
