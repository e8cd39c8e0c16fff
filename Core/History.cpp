// The event log folded into hourly buckets, cached per day, and the fixes the history lists.
#include "Core/History.h"

#include "Core/Diagnoser.h"
#include "Core/Fmt.h"
#include "Core/LogReader.h"
#include "Core/Programs.h"
#include "Platform/Folders.h"
#include "Platform/Iso8601.h"
#include "Platform/LocalDay.h"
#include "Platform/SmallFile.h"
#include "Platform/StandardError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <unistd.h>

namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kHourMs = kHour * 1000;
// MB figures stay below 2^43, so that a sum of them shifted into bytes still fits 64 bits.
constexpr int64_t kMaxMB = (int64_t(1) << 43) - 1;
// One logged figure (GB, load): far above any machine, far below overflowing a day's sums.
constexpr double kMaxFigure = 1e12;
// A sum of figures read back from a cache file.
constexpr double kMaxSum = 1e18;
// Cache dates: seconds since 2001-01-01 00:00:00 UTC, within about 3,000 years of it.
constexpr qint64 kReferenceDate = 978307200;
constexpr double kMaxReferenceSeconds = 1e11;
constexpr qint64 kChunk = 1 << 20;

int64_t clampMB(int64_t value)
{
    return std::clamp<int64_t>(value, 0, kMaxMB);
}

int64_t addMB(int64_t a, int64_t b)
{
    return clampMB(a + b); // both already within 0..kMaxMB
}

double clampFigure(double value, double max)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, max) : 0.0;
}

QDateTime hourStart(int64_t hourNumber)
{
    return QDateTime::fromMSecsSinceEpoch(hourNumber * kHourMs, Qt::UTC);
}

// JSON value reading rules of the fold.

std::optional<double> doubleOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> stringOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> flagOf(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QStringList> stringsOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

int64_t countOf(const QJsonValue& value)
{
    return value.isArray() ? value.toArray().size() : 0;
}

HourBucket& bucketOf(DayAggregate& aggregate, int64_t hourNumber)
{
    auto it = aggregate.hours.find(hourNumber);
    if (it == aggregate.hours.end())
        it = aggregate.hours.insert(hourNumber, HourBucket::make(hourNumber));
    return it.value();
}

void foldTick(const QJsonObject& line, HourBucket& bucket)
{
    const double swap = clampFigure(doubleOf(line.value(QLatin1String("swapGB"))).value_or(0), kMaxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(LogReader::integer(line.value(QLatin1String("memFreePct"))).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(doubleOf(line.value(QLatin1String("load"))).value_or(0), kMaxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    const QJsonValue top = line.value(QLatin1String("top"));
    if (!top.isArray())
        return;
    const QJsonArray entries = top.toArray();
    for (const QJsonValue& entry : entries)
        if (!entry.isArray())
            return;
    for (const QJsonValue& entry : entries) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2)
            continue;
        const auto name = stringOf(pair.at(0));
        const auto mb = LogReader::integer(pair.at(1));
        if (!name || !mb)
            continue;
        int64_t& held = bucket.apps[*name];
        held = std::max(held, clampMB(*mb));
    }
}

// Tick lines, nine in ten of the log, read without building a document: one pass over the line
// checks it is the JSON the document parser takes and finds the members foldTick reads. What this
// reader does not take exactly as the document parser would (an escape, a byte beyond ASCII, a
// control character, a number outside plain decimal form or near the limits of a double, a
// repeated member the fold reads, deep nesting) leaves the line to the document parser.
class TickReader {
public:
    struct Number {
        bool present = false;   // a JSON number
        bool whole = false;     // held as a 64-bit integer, as the document parser holds it
        int64_t integer = 0;
        double value = 0;
    };
    struct Element {
        bool string = false;
        QByteArrayView text;
        Number number;
    };
    struct Entry {
        bool array = false;
        qsizetype size = 0;
        Element first;
        Element second;
    };

    enum class Outcome { tick, other };

    // Nothing: the document parser decides. Else whether this is a tick, its members read.
    std::optional<Outcome> read(QByteArrayView line)
    {
        p_ = line.data();
        end_ = p_ + line.size();
        space();
        if (p_ == end_ || *p_ != '{')
            return std::nullopt;
        if (!object(0, true))
            return std::nullopt;
        space();
        if (p_ != end_)
            return std::nullopt;
        if (!kindIsString_)
            return std::nullopt;
        return kind_ == "tick" ? Outcome::tick : Outcome::other;
    }

    std::optional<QByteArrayView> t() const { return tIsString_ ? std::optional(t_) : std::nullopt; }
    const Number& swapGB() const { return swapGB_; }
    const Number& memFreePct() const { return memFreePct_; }
    const Number& load() const { return load_; }
    bool topIsArray() const { return topIsArray_; }
    const QVarLengthArray<Entry, 8>& top() const { return top_; }

    // doubleOf's answer.
    static std::optional<double> real(const Number& n)
    {
        return n.present ? std::optional(n.value) : std::nullopt;
    }
    // LogReader::integer's answer: the document's toInteger(0), 0 only for a zero.
    static std::optional<int64_t> integer(const Number& n)
    {
        if (!n.present)
            return std::nullopt;
        if (n.whole)
            return n.integer;
        const double d = n.value;
        if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63 && int64_t(d) != 0)
            return int64_t(d);
        return d == 0 ? std::optional<int64_t>(0) : std::nullopt;
    }

private:
    enum class Member { other, kind, t, swapGB, memFreePct, load, top };

    void space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    // Where a container's scan goes next.
    enum class Next { more, closed, bad };

    // What a step means for the container being read: its answer once it closed (true) or went
    // wrong (false); none while more follows.
    static std::optional<bool> ended(Next next)
    {
        if (next == Next::more)
            return std::nullopt;
        return next == Next::closed;
    }

    // Past a container's opening character: `close` at once ends it empty; too deep is refused.
    Next opening(int depth, char close)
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
    Next separator(char close)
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
    bool string(QByteArrayView& text)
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
    bool number(Number& n)
    {
        const char* begin = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        bool nonZero = false;
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && isDigit(*p_))
                return false;
        } else {
            while (p_ != end_ && isDigit(*p_))
                nonZero |= *p_++ != '0';
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            while (p_ != end_ && isDigit(*p_))
                nonZero |= *p_++ != '0';
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !isDigit(*p_))
                return false;
            while (p_ != end_ && isDigit(*p_))
                ++p_;
        }
        n.present = true;
        if (whole) {
            const auto [ptr, error] = std::from_chars(begin, p_, n.integer);
            if (error == std::errc() && ptr == p_) {
                n.whole = true;
                n.value = double(n.integer);
                return true;
            }
        }
        const auto [ptr, error] = std::from_chars(begin, p_, n.value);
        if (error != std::errc() || ptr != p_ || !std::isfinite(n.value))
            return false;
        // Zero only from zero digits; nothing below the normal range.
        if (n.value == 0 ? nonZero : std::fabs(n.value) < std::numeric_limits<double>::min())
            return false;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool literal(const char* word)
    {
        const size_t length = std::strlen(word);
        if (size_t(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    // Any value; `element` (when given) takes a string's text or a number.
    bool value(int depth, Element* element = nullptr)
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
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
    bool array(int depth, QVarLengthArray<Entry, 8>* entries)
    {
        if (const std::optional<bool> done = ended(opening(depth, ']')))
            return *done;
        for (;;) {
            space();
            if (entries) {
                Entry entry;
                if (p_ != end_ && *p_ == '[') {
                    entry.array = true;
                    if (!pair(depth + 1, entry))
                        return false;
                } else if (!value(depth)) {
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
    bool pair(int depth, Entry& entry)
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

    Member member(QByteArrayView key) const
    {
        if (key == "kind")
            return Member::kind;
        if (key == "t")
            return Member::t;
        if (key == "swapGB")
            return Member::swapGB;
        if (key == "memFreePct")
            return Member::memFreePct;
        if (key == "load")
            return Member::load;
        if (key == "top")
            return Member::top;
        return Member::other;
    }

    // An object; at the top level the fold's members are kept, each seen once.
    bool object(int depth, bool top)
    {
        if (const std::optional<bool> done = ended(opening(depth, '}')))
            return *done;
        for (;;) {
            space();
            QByteArrayView key;
            if (!string(key))
                return false;
            space();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            space();
            const Member which = top ? member(key) : Member::other;
            if (which != Member::other) {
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

    bool memberValue(int depth, Member which)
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
        default:
            break;
        }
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
        default:
            break;
        }
        return true;
    }

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    unsigned seen_ = 0;
    bool kindIsString_ = false;
    QByteArrayView kind_;
    bool tIsString_ = false;
    QByteArrayView t_;
    Number swapGB_;
    Number memFreePct_;
    Number load_;
    bool topIsArray_ = false;
    QVarLengthArray<Entry, 8> top_;
};

// The hour of an instant written as LogReader::date reads it: "2026-01-02T03:04:05Z" at once, the
// rest through the date parser.
std::optional<int64_t> hourOf(QByteArrayView text)
{
    const char* s = text.data();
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
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1] + (month == 2 && leap ? 1 : 0)
            || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        // Days from the civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil.
        const int64_t y = year - (month <= 2 ? 1 : 0);
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const int64_t days = era * 146097 + doe - 719468;
        return (days * 86400 + hour * 3600 + minute * 60 + second) / kHour;
    }
    const std::optional<QDateTime> at = Iso8601::parse(text.toByteArray());
    if (!at)
        return std::nullopt;
    return at->toSecsSinceEpoch() / kHour;
}

// foldTick over what the reader found.
void foldTick(const TickReader& line, HourBucket& bucket)
{
    const double swap = clampFigure(TickReader::real(line.swapGB()).value_or(0), kMaxFigure);
    bucket.samples += 1;
    bucket.swapSum += swap;
    bucket.swapMax = std::max(bucket.swapMax, swap);
    const int64_t memFree = std::clamp<int64_t>(TickReader::integer(line.memFreePct()).value_or(100), 0, 100);
    bucket.memFreeMin = std::min(bucket.memFreeMin, memFree);
    const double load = clampFigure(TickReader::real(line.load()).value_or(0), kMaxFigure);
    bucket.loadMax = std::max(bucket.loadMax, load);

    if (!line.topIsArray())
        return;
    for (const TickReader::Entry& entry : line.top())
        if (!entry.array)
            return;
    for (const TickReader::Entry& entry : line.top()) {
        if (entry.size != 2 || !entry.first.string)
            continue;
        const auto mb = TickReader::integer(entry.second.number);
        if (!mb)
            continue;
        int64_t& held = bucket.apps[QString::fromLatin1(entry.first.text)];
        held = std::max(held, clampMB(*mb));
    }
}

void foldDiagnosis(const QJsonObject& line, HourBucket& bucket)
{
    const int64_t reclaim = clampMB(LogReader::integer(line.value(QLatin1String("reclaimableMB"))).value_or(0));
    bucket.reclaimMB = std::max(bucket.reclaimMB, reclaim);
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    for (const QString& id : findings)
        bucket.causes.insert(id);
    for (const QString& id : stringsOf(line.value(QLatin1String("leftAlone"))).value_or(QStringList()))
        if (bucket.causes.contains(id))
            bucket.leftAlone.insert(id);
}

void foldRemedy(const QJsonObject& line, const QDateTime& at, int64_t survivors, DayAggregate& aggregate)
{
    const auto finding = stringOf(line.value(QLatin1String("finding")));
    if (!finding)
        return;
    if (line.contains(QLatin1String("refused")) || line.contains(QLatin1String("needsConfirmation")))
        return;
    const auto quit = flagOf(line.value(QLatin1String("quit")));
    if (quit && !*quit)
        return;
    QString what;
    if (finding->startsWith(QLatin1String("browser:")) || line.contains(QLatin1String("quit"))) {
        QString name = *finding;
        name.remove(QStringLiteral("browser:"));
        name.remove(QStringLiteral("app:"));
        what = QStringLiteral("Quit ") + name;
    } else {
        what = QStringLiteral("Ended ") + HistoryStore::label(*finding, aggregate.titles);
    }
    const int64_t mb = clampMB(LogReader::integer(line.value(QLatin1String("gainMB"))).value_or(0));
    aggregate.events.append(HistoryEvent{at, what, {*finding}, mb, survivors});
}

void foldFree(const QJsonObject& line, const QDateTime& at, int64_t survivors, DayAggregate& aggregate)
{
    const auto cancelled = flagOf(line.value(QLatin1String("cancelled")));
    if (cancelled && *cancelled)
        return;
    const QStringList findings = stringsOf(line.value(QLatin1String("findings"))).value_or(QStringList());
    QList<HistoryEvent> absorbed;
    for (const HistoryEvent& event : std::as_const(aggregate.events)) {
        if (!event.what.startsWith(QLatin1String("Ended")) || event.at.msecsTo(at) >= 90 * 1000)
            continue;
        const bool covered = std::all_of(event.ids.begin(), event.ids.end(),
                                         [&](const QString& id) { return findings.contains(id); });
        if (covered)
            absorbed.append(event);
    }
    int64_t mb = 0;
    for (const HistoryEvent& event : std::as_const(absorbed))
        mb = addMB(mb, clampMB(event.mb));
    aggregate.events.removeIf([&](const HistoryEvent& event) { return absorbed.contains(event); });
    const QString what = QStringLiteral("Free \u00B7 ") + QString::number(findings.size()) + QStringLiteral(" ended");
    aggregate.events.append(HistoryEvent{at, what, findings, mb, survivors});
}

// Cache file form.

double referenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDate);
}

std::optional<QDateTime> fromReferenceSeconds(const QJsonValue& value)
{
    const auto seconds = doubleOf(value);
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > kMaxReferenceSeconds)
        return std::nullopt;
    const qint64 ms = std::llround(*seconds * 1000.0) + kReferenceDate * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool finite(const HourBucket& bucket)
{
    return std::isfinite(bucket.swapSum) && std::isfinite(bucket.swapMax) && std::isfinite(bucket.loadMax);
}

QJsonObject bucketJson(const HourBucket& bucket)
{
    QJsonObject apps;
    for (auto it = bucket.apps.begin(); it != bucket.apps.end(); ++it)
        apps.insert(it.key(), qint64(it.value()));
    QStringList causes(bucket.causes.begin(), bucket.causes.end());
    causes.sort();
    QJsonObject json{
        {QStringLiteral("start"), referenceSeconds(bucket.start)},
        {QStringLiteral("samples"), qint64(bucket.samples)},
        {QStringLiteral("swapSum"), bucket.swapSum},
        {QStringLiteral("swapMax"), bucket.swapMax},
        {QStringLiteral("memFreeMin"), qint64(bucket.memFreeMin)},
        {QStringLiteral("loadMax"), bucket.loadMax},
        {QStringLiteral("reclaimMB"), qint64(bucket.reclaimMB)},
        {QStringLiteral("apps"), apps},
        {QStringLiteral("causes"), QJsonArray::fromStringList(causes)},
    };
    if (!bucket.leftAlone.isEmpty()) {
        QStringList leftAlone(bucket.leftAlone.begin(), bucket.leftAlone.end());
        leftAlone.sort();
        json.insert(QStringLiteral("leftAlone"), QJsonArray::fromStringList(leftAlone));
    }
    return json;
}

QJsonObject eventJson(const HistoryEvent& event)
{
    return QJsonObject{
        {QStringLiteral("at"), referenceSeconds(event.at)},
        {QStringLiteral("what"), event.what},
        {QStringLiteral("ids"), QJsonArray::fromStringList(event.ids)},
        {QStringLiteral("mb"), qint64(event.mb)},
        {QStringLiteral("survivors"), qint64(event.survivors)},
    };
}

// Strict reading: a key of the record missing or of another JSON type fails the whole file.
struct Reader {
    const QJsonObject& source;
    bool ok = true;

    QJsonValue take(const char* key)
    {
        const auto it = source.constFind(QLatin1String(key));
        if (it == source.constEnd()) {
            ok = false;
            return {};
        }
        return it.value();
    }
    int64_t integer(const char* key)
    {
        const auto value = LogReader::integer(take(key));
        ok = ok && value.has_value();
        return value.value_or(0);
    }
    double number(const char* key)
    {
        const auto value = doubleOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(0);
    }
    QString string(const char* key)
    {
        const auto value = stringOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(QString());
    }
    QStringList strings(const char* key)
    {
        const auto value = stringsOf(take(key));
        ok = ok && value.has_value();
        return value.value_or(QStringList());
    }
    QJsonObject object(const char* key)
    {
        const QJsonValue value = take(key);
        ok = ok && value.isObject();
        return value.toObject();
    }
    QJsonArray array(const char* key)
    {
        const QJsonValue value = take(key);
        ok = ok && value.isArray();
        return value.toArray();
    }
    QDateTime date(const char* key)
    {
        const auto value = fromReferenceSeconds(take(key));
        ok = ok && value.has_value();
        return value.value_or(QDateTime());
    }
};

std::optional<int64_t> hourKey(const QString& name)
{
    // Decimal digits with an optional minus sign, nothing else.
    if (name.isEmpty() || name.size() > 12)
        return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && c == QLatin1Char('-') && name.size() > 1))
            return std::nullopt;
    }
    return name.toLongLong();
}

std::optional<HourBucket> bucketFrom(const QJsonValue& value, int64_t hourNumber)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader read{object};
    HourBucket bucket;
    bucket.start = read.date("start");
    bucket.samples = clampMB(read.integer("samples"));
    bucket.swapSum = clampFigure(read.number("swapSum"), kMaxSum);
    bucket.swapMax = clampFigure(read.number("swapMax"), kMaxSum);
    bucket.memFreeMin = std::clamp<int64_t>(read.integer("memFreeMin"), 0, 100);
    bucket.loadMax = clampFigure(read.number("loadMax"), kMaxSum);
    bucket.reclaimMB = clampMB(read.integer("reclaimMB"));
    const QJsonObject apps = read.object("apps");
    const QStringList causes = read.strings("causes");
    if (!read.ok)
        return std::nullopt;
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        const auto mb = LogReader::integer(it.value());
        if (!mb)
            return std::nullopt;
        bucket.apps.insert(it.key(), clampMB(*mb));
    }
    bucket.causes = QSet<QString>(causes.begin(), causes.end());
    // Files written before it have none.
    for (const QString& id : stringsOf(object.value(QLatin1String("leftAlone"))).value_or(QStringList()))
        if (bucket.causes.contains(id))
            bucket.leftAlone.insert(id);
    // The key and the start always agree in a file this program wrote.
    if (bucket.start != hourStart(hourNumber))
        return std::nullopt;
    return bucket;
}

std::optional<HistoryEvent> eventFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader read{object};
    HistoryEvent event;
    event.at = read.date("at");
    event.what = read.string("what");
    event.ids = read.strings("ids");
    event.mb = clampMB(read.integer("mb"));
    event.survivors = clampMB(read.integer("survivors"));
    if (!read.ok)
        return std::nullopt;
    return event;
}

// Moves a cache file that Mirev did not write aside, kept for whoever put it there, and says so.
void moveAside(const QString& path, const QString& why)
{
    if (SmallFile::moveAside(path))
        StandardError::say(QStringLiteral("the history cache file %1 is %2; moved aside to %1.unreadable and folded "
                                          "again from the log").arg(path, why));
}

std::optional<DayAggregate> readCache(const QString& path, const QString& day)
{
    // Never through a link, never a pipe or a device, never more than a cache file can hold.
    const SmallFile::Content read = SmallFile::readRegular(path, HistoryStore::maxCacheBytes, SmallFile::Links::refuse);
    if (read.status == SmallFile::Content::Status::tooLarge || read.status == SmallFile::Content::Status::notRegular)
        moveAside(path, read.error);
    if (!read.ok())
        return std::nullopt;
    auto aggregate = DayAggregate::decode(read.bytes);
    if (!aggregate || aggregate->format != 1 || aggregate->day != day)
        return std::nullopt;
    return aggregate;
}

void writeCache(const QString& path, const DayAggregate& aggregate)
{
    const auto json = aggregate.encode();
    // A day that outgrew the bound is not cached: each load folds it from its log, as after a failed write.
    if (!json || json->size() > HistoryStore::maxCacheBytes)
        return;
    // A new file renamed into place: a concurrent load reads the old file or the new one whole, and
    // a link put in the file's place is replaced, never written through.
    SmallFile::replace(path, *json);
}

// The cache folder (and Mirev's own cache folder above the default one) is the owner's alone: it
// names every process of the machine. Folders and files an earlier version left readable by
// everyone are tightened once a run.
void makePrivate(const QString& cacheDir)
{
    static QMutex mutex;
    static QSet<QString> done;
    Folders::makePrivate(cacheDir);
    QMutexLocker lock(&mutex);
    if (done.contains(cacheDir))
        return;
    done.insert(cacheDir);
    if (QDir::cleanPath(cacheDir) == QDir::cleanPath(Folders::history()))
        SmallFile::makeOwnerOnly(Folders::cache(), false);
    SmallFile::makeOwnerOnly(cacheDir, true);
}

} // namespace

// HourBucket

HourBucket HourBucket::make(int64_t hourNumber)
{
    HourBucket bucket;
    bucket.start = hourStart(hourNumber);
    return bucket;
}

double HourBucket::swapMean() const
{
    return samples == 0 ? 0.0 : swapSum / double(samples);
}

// HistoryEvent

QString HistoryEvent::id() const
{
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    QString number = QString::fromLatin1(text, result.ptr - text);
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')))
        number += QStringLiteral(".0");
    return number + QLatin1Char('|') + what;
}

// DayAggregate

DayAggregate DayAggregate::fresh(const QString& day)
{
    DayAggregate aggregate;
    aggregate.day = day;
    return aggregate;
}

std::optional<QByteArray> DayAggregate::encode() const
{
    QJsonObject hoursJson;
    for (auto it = hours.begin(); it != hours.end(); ++it) {
        if (!finite(it.value()))
            return std::nullopt;
        hoursJson.insert(QString::number(it.key()), bucketJson(it.value()));
    }
    QJsonArray eventsJson;
    for (const HistoryEvent& event : events)
        eventsJson.append(eventJson(event));
    QJsonObject titlesJson;
    for (auto it = titles.begin(); it != titles.end(); ++it)
        titlesJson.insert(it.key(), it.value());
    const QJsonObject object{
        {QStringLiteral("format"), qint64(format)},
        {QStringLiteral("day"), day},
        {QStringLiteral("offset"), qint64(offset)},
        {QStringLiteral("hours"), hoursJson},
        {QStringLiteral("events"), eventsJson},
        {QStringLiteral("titles"), titlesJson},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DayAggregate> DayAggregate::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Reader read{object};
    DayAggregate aggregate;
    aggregate.format = read.integer("format");
    aggregate.day = read.string("day");
    const int64_t offset = read.integer("offset");
    const QJsonObject hoursJson = read.object("hours");
    const QJsonArray eventsJson = read.array("events");
    const QJsonObject titlesJson = read.object("titles");
    // A negative offset is no position in a file: the whole file is not trusted.
    if (!read.ok || offset < 0)
        return std::nullopt;
    aggregate.offset = uint64_t(offset);
    for (auto it = hoursJson.begin(); it != hoursJson.end(); ++it) {
        const auto key = hourKey(it.key());
        if (!key)
            return std::nullopt;
        auto bucket = bucketFrom(it.value(), *key);
        if (!bucket)
            return std::nullopt;
        aggregate.hours.insert(*key, std::move(*bucket));
    }
    aggregate.events.reserve(eventsJson.size());
    for (const QJsonValue& value : eventsJson) {
        auto event = eventFrom(value);
        if (!event)
            return std::nullopt;
        aggregate.events.append(std::move(*event));
    }
    for (auto it = titlesJson.begin(); it != titlesJson.end(); ++it) {
        const auto title = stringOf(it.value());
        if (!title)
            return std::nullopt;
        aggregate.titles.insert(it.key(), *title);
    }
    return aggregate;
}

// HistoryStore

namespace HistoryStore {

QString cacheDir()
{
    return Folders::history();
}

QList<DayAggregate> load(const QString& logDir, const QString& cacheDir, const QHash<QString, DayAggregate>& memo)
{
    static const QString extension = QStringLiteral(".jsonl");
    struct LogFile {
        QByteArray name; // UTF-8, for code-point order
        QString day;
        QString path;
        qint64 size;
    };
    QList<LogFile> files;
    // Regular files only (and links to them): a pipe named like a log day would block the read.
    const QFileInfoList entries = QDir(logDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.size() <= extension.size() || !name.endsWith(extension))
            continue;
        files.append({name.toUtf8(), name.chopped(extension.size()), entry.filePath(), entry.size()});
    }
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return a.name < b.name; });

    makePrivate(cacheDir);
    QList<DayAggregate> result;
    result.reserve(files.size());
    QList<qsizetype> grown;   // the days with lines to fold
    for (const LogFile& file : std::as_const(files)) {
        const QString cachePath = cacheDir + QLatin1Char('/') + file.day + QStringLiteral(".json");
        DayAggregate aggregate;
        if (const auto it = memo.constFind(file.day); it != memo.constEnd())
            aggregate = it.value();
        else if (auto cached = readCache(cachePath, file.day))
            aggregate = std::move(*cached);
        else
            aggregate = DayAggregate::fresh(file.day);

        const uint64_t size = uint64_t(std::max<qint64>(file.size, 0));
        if (size < aggregate.offset)
            aggregate = DayAggregate::fresh(file.day);
        if (size > aggregate.offset)
            grown.append(result.size());
        result.append(std::move(aggregate));
    }
    // Days fold apart from each other: several at once where there are several (a first open).
    DayAggregate* days = result.data();
    auto fold = [days, &files](qsizetype i) { ingest(days[i], files.at(i).path); };
    if (grown.size() > 1)
        QtConcurrent::blockingMap(grown, fold);
    else
        std::for_each(grown.cbegin(), grown.cend(), fold);
    for (const qsizetype i : std::as_const(grown))
        writeCache(cacheDir + QLatin1Char('/') + files.at(i).day + QStringLiteral(".json"), result.at(i));

    // A day whose log has gone (the log keeps two weeks) is never read again: its cache file goes too.
    QSet<QString> logged;
    for (const LogFile& file : std::as_const(files))
        logged.insert(file.day + QStringLiteral(".json"));
    QDir cache(cacheDir);
    for (const QString& name : cache.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::System | QDir::Hidden))
        if (!logged.contains(name))
            cache.remove(name);
    return result;
}

void ingest(DayAggregate& aggregate, const QString& path)
{
    // A regular file only, opened without blocking: a pipe put in its place since it was listed is not read.
    struct stat st {};
    const int fd = SmallFile::openRegular(QFile::encodeName(path).constData(), SmallFile::Links::follow, st);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (aggregate.offset > 0) {
        // The byte before the offset is the newline that ended the last folded line. When it is
        // not, this is not the file the aggregate was folded from (or the position fails):
        // fold it from its start.
        char before = 0;
        const bool aligned = aggregate.offset <= uint64_t(std::numeric_limits<qint64>::max())
            && file.seek(qint64(aggregate.offset) - 1) && file.read(&before, 1) == 1 && before == '\n';
        if (!aligned) {
            aggregate = DayAggregate::fresh(aggregate.day);
            if (!file.seek(0))
                return;
        }
    }

    QByteArray buffer;          // the bytes after the offset: an unfinished line
    uint64_t skipped = 0;       // bytes of a line over the bound passed over, past the offset
    bool skipping = false;
    for (;;) {
        QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (skipping) {
            const qsizetype feed = chunk.indexOf('\n');
            if (feed < 0) {
                skipped += uint64_t(chunk.size());
                continue;
            }
            aggregate.offset += skipped + uint64_t(feed) + 1;
            skipped = 0;
            skipping = false;
            chunk.remove(0, feed + 1);
        }
        buffer.append(chunk);
        const qsizetype last = buffer.lastIndexOf('\n');
        if (last >= 0) {
            const char* data = buffer.constData();
            qsizetype begin = 0;
            while (begin <= last) {
                const char* newline = static_cast<const char*>(std::memchr(data + begin, '\n', size_t(last + 1 - begin)));
                const qsizetype end = newline - data;
                if (end > begin && end - begin <= LogReader::maxLineBytes)
                    apply(QByteArrayView(data + begin, end - begin), aggregate);
                begin = end + 1;
            }
            aggregate.offset += uint64_t(last + 1);
            buffer.remove(0, last + 1);
        }
        // A line over the bound is never held whole: it is passed over to its line feed.
        if (buffer.size() > LogReader::maxLineBytes) {
            skipped = uint64_t(buffer.size());
            buffer.clear();
            skipping = true;
        }
    }
}

const QList<QByteArray>& kinds()
{
    static const QList<QByteArray> patterns = [] {
        QList<QByteArray> list;
        for (const char* kind : {"tick", "diagnosis", "finding", "remedy", "fixAll", "autopilot", "kill"})
            list.append(QByteArray("\"kind\":\"") + kind + '"');
        return list;
    }();
    return patterns;
}

namespace {

void fold(QByteArrayView line, DayAggregate& aggregate, bool tickReader)
{
    // Every pattern begins with the same kind member, so one search for it and a comparison of
    // what follows finds any of them.
    static const QByteArray member("\"kind\":\"");
    bool wanted = false;
    for (qsizetype from = line.indexOf(member); from >= 0 && !wanted; from = line.indexOf(member, from + 1)) {
        const QByteArrayView rest = line.sliced(from);
        for (const QByteArray& pattern : kinds()) {
            if (rest.startsWith(pattern)) {
                wanted = true;
                break;
            }
        }
    }
    if (!wanted)
        return;

    TickReader fast;
    if (tickReader && fast.read(line) == TickReader::Outcome::tick) {
        const std::optional<QByteArrayView> t = fast.t();
        const std::optional<int64_t> hour = t ? hourOf(*t) : std::nullopt;
        if (hour)
            foldTick(fast, bucketOf(aggregate, *hour));
        return;
    }

    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const auto kind = stringOf(object.value(QLatin1String("kind")));
    if (!kind)
        return;
    const auto at = LogReader::date(object);
    if (!at)
        return;
    const int64_t hourNumber = at->toSecsSinceEpoch() / kHour;
    const int64_t survivors = countOf(object.value(QLatin1String("survivors")));

    if (*kind == QLatin1String("tick")) {
        foldTick(object, bucketOf(aggregate, hourNumber));
    } else if (*kind == QLatin1String("diagnosis")) {
        foldDiagnosis(object, bucketOf(aggregate, hourNumber));
    } else if (*kind == QLatin1String("finding")) {
        const auto id = stringOf(object.value(QLatin1String("id")));
        const auto title = stringOf(object.value(QLatin1String("title")));
        if (id && title)
            aggregate.titles.insert(*id, *title);
    } else if (*kind == QLatin1String("fixAll")) {
        foldFree(object, *at, survivors, aggregate);
    } else if (*kind == QLatin1String("remedy")) {
        foldRemedy(object, *at, survivors, aggregate);
    } else if (*kind == QLatin1String("autopilot")) {
        const int64_t ended = clampMB(LogReader::integer(object.value(QLatin1String("ended"))).value_or(0));
        const int64_t mb = clampMB(LogReader::integer(object.value(QLatin1String("mb"))).value_or(0));
        const QString what = QStringLiteral("Autopilot \u00B7 ") + QString::number(ended) + QStringLiteral(" ended");
        aggregate.events.append(HistoryEvent{*at, what, {}, mb, survivors});
    } else if (*kind == QLatin1String("kill")) {
        if (object.contains(QLatin1String("refused")) || object.contains(QLatin1String("needsConfirmation")))
            return;
        const QString group = stringOf(object.value(QLatin1String("group"))).value_or(QStringLiteral("a process"));
        const int64_t mb = clampMB(LogReader::integer(object.value(QLatin1String("mb"))).value_or(0));
        aggregate.events.append(HistoryEvent{*at, QStringLiteral("Ended ") + group, {}, mb, survivors});
    }
}

} // namespace

void apply(QByteArrayView line, DayAggregate& aggregate)
{
    fold(line, aggregate, true);
}

void applyDocument(QByteArrayView line, DayAggregate& aggregate)
{
    fold(line, aggregate, false);
}

QString label(const QString& id, const QHash<QString, QString>& titles)
{
    const auto it = titles.constFind(id);
    if (it != titles.constEnd()) {
        const QString& title = it.value();
        static const QString hidden = QStringLiteral("A hidden automation");
        static const QString from = QStringLiteral(" from ");
        if (title.startsWith(hidden)) {
            const qsizetype at = title.indexOf(from, 20);
            if (at >= 0) {
                QString name = title.mid(20, at - 20);
                name.remove(QStringLiteral("automation "));
                return QStringLiteral("Hidden automation ") + name;
            }
        }
        for (const char* cut : {" has run", " has been", " has used", " holds", " is "}) {
            const qsizetype at = title.indexOf(QLatin1String(cut));
            if (at >= 0)
                return title.left(at);
        }
        return title;
    }
    const QStringList pieces = id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? id : pieces.last();
}

} // namespace HistoryStore

// HistoryData

HistoryData::HistoryData(const QList<DayAggregate>& days)
{
    std::map<int64_t, HourBucket> merged;
    for (const DayAggregate& day : days) {
        for (auto it = day.hours.begin(); it != day.hours.end(); ++it) {
            const auto [slot, added] = merged.try_emplace(it.key(), it.value());
            if (added)
                continue;
            HourBucket& into = slot->second;
            const HourBucket& from = it.value();
            into.samples = addMB(clampMB(into.samples), clampMB(from.samples));
            into.swapSum += from.swapSum;
            into.swapMax = std::max(into.swapMax, from.swapMax);
            into.memFreeMin = std::min(into.memFreeMin, from.memFreeMin);
            into.loadMax = std::max(into.loadMax, from.loadMax);
            into.reclaimMB = std::max(into.reclaimMB, from.reclaimMB);
            for (auto app = from.apps.begin(); app != from.apps.end(); ++app) {
                int64_t& held = into.apps[app.key()];
                held = std::max(held, app.value());
            }
            into.causes.unite(from.causes);
            into.leftAlone.unite(from.leftAlone);
        }
        events.append(day.events);
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            titles.insert(it.key(), it.value());
    }
    hours.reserve(qsizetype(merged.size()));
    for (auto& entry : merged)
        hours.append(std::move(entry.second));
    std::stable_sort(hours.begin(), hours.end(), [](const HourBucket& a, const HourBucket& b) { return a.start < b.start; });
    std::stable_sort(events.begin(), events.end(), [](const HistoryEvent& a, const HistoryEvent& b) { return a.at < b.at; });
}

bool HistoryData::Lane::never() const
{
    return leftAlone || cause.startsWith(QLatin1String("db:")) || Programs::databases().contains(label);
}

QList<HistoryData::Lane> HistoryData::lanes(const QDateTime& lower, const QDateTime& upper) const
{
    struct Stretch {
        qint64 start; // ms since 1970
        qint64 last;
        bool leftAlone = false;
    };
    const qint64 low = lower.toMSecsSinceEpoch();
    const qint64 high = upper.toMSecsSinceEpoch();
    QList<Lane> result;

    auto close = [&](const QString& cause, const Stretch& stretch) {
        const qint64 end = stretch.last + kHourMs;
        const HistoryEvent* ending = nullptr;
        for (const HistoryEvent& event : events) {
            const qint64 at = event.at.toMSecsSinceEpoch();
            if (at >= stretch.start && at <= end + kHourMs && event.ids.contains(cause)) {
                ending = &event;
                break;
            }
        }
        if (!(end > low && stretch.start < high))
            return;
        Lane lane;
        lane.id = cause + QLatin1Char('@') + QString::number(stretch.start / 1000);
        lane.cause = cause;
        lane.label = HistoryStore::label(cause, titles);
        lane.start = QDateTime::fromMSecsSinceEpoch(std::max(stretch.start, low), Qt::UTC);
        const qint64 laneEnd = ending ? ending->at.toMSecsSinceEpoch() : end;
        lane.end = QDateTime::fromMSecsSinceEpoch(std::min(laneEnd, high), Qt::UTC);
        if (ending)
            lane.endedBy = *ending;
        lane.leftAlone = stretch.leftAlone;
        result.append(lane);
    };

    std::map<QString, Stretch> open;
    for (const HourBucket& bucket : hours) {
        const qint64 start = bucket.start.toMSecsSinceEpoch();
        for (const QString& cause : bucket.causes) {
            if (!cause.startsWith(QLatin1String("orphan:")) && !cause.startsWith(QLatin1String("automation:"))
                && !cause.startsWith(QLatin1String("db:")))
                continue;
            const bool alone = bucket.leftAlone.contains(cause);
            const auto it = open.find(cause);
            if (it == open.end()) {
                open.emplace(cause, Stretch{start, start, alone});
            } else if (start - it->second.last > 2 * kHourMs) {
                close(cause, it->second);
                it->second = Stretch{start, start, alone};
            } else {
                it->second.last = start;
                it->second.leftAlone = it->second.leftAlone || alone;
            }
        }
    }
    for (const auto& [cause, stretch] : open)
        close(cause, stretch);

    std::stable_sort(result.begin(), result.end(), [](const Lane& a, const Lane& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.label < b.label;
    });
    return result;
}

std::optional<HistoryData::Drop> HistoryData::biggestDrop(const QDateTime& lower, const QDateTime& upper) const
{
    std::optional<Drop> best;
    double bestDrop = 0;
    for (const HistoryEvent& event : events) {
        if (event.at < lower || event.at > upper)
            continue;
        const qint64 at = event.at.toMSecsSinceEpoch();
        const HourBucket* fixHour = nullptr;
        for (auto it = hours.crbegin(); it != hours.crend(); ++it) {
            if (it->start.toMSecsSinceEpoch() <= at) {
                fixHour = &*it;
                break;
            }
        }
        if (!fixHour)
            continue;
        const double before = fixHour->swapMean();
        std::optional<double> after;
        for (const HourBucket& bucket : hours) {
            const qint64 start = bucket.start.toMSecsSinceEpoch();
            if (start > at && start <= at + kHourMs)
                after = std::min(after.value_or(bucket.swapMean()), bucket.swapMean());
        }
        const double drop = before - after.value_or(before);
        if (best ? drop > bestDrop : drop > 0.5) {
            best = Drop{before, after.value_or(before), event};
            bestDrop = drop;
        }
    }
    return best;
}

// WeekProof

namespace WeekProof {

std::optional<QString> line(const QList<DayAggregate>& days, const QDateTime& now)
{
    const QDateTime weekStart = now.addSecs(-7 * 86400);
    const QByteArray firstDay = LocalDay::of(weekStart).toUtf8();
    int64_t runaways = 0;
    int64_t fixes = 0;
    // Signed: fixes built elsewhere may carry a negative amount, and a negative sum says nothing.
    int64_t given = 0;
    for (const DayAggregate& day : days) {
        if (day.day.toUtf8() < firstDay)
            continue;
        for (auto it = day.titles.begin(); it != day.titles.end(); ++it)
            if (it.key().startsWith(QLatin1String("holder:")) && it.value().contains(QLatin1String(" grew ")))
                ++runaways;
        for (const HistoryEvent& event : day.events) {
            if (event.at < weekStart)
                continue;
            ++fixes;
            given = std::clamp<int64_t>(given + std::clamp<int64_t>(event.mb, -kMaxMB, kMaxMB), -kMaxMB, kMaxMB);
        }
    }
    QStringList parts;
    if (runaways >= 1)
        parts.append(Fmt::plural(runaways, QStringLiteral("runaway")) + QStringLiteral(" named"));
    if (fixes >= 1)
        parts.append(QString::number(fixes) + (fixes == 1 ? QStringLiteral(" fix") : QStringLiteral(" fixes")));
    if (given >= 1) {
        const auto amount = Fmt::amount(uint64_t(given) << 20);
        parts.append(amount[0] + QLatin1Char(' ') + amount[1] + QStringLiteral(" given back"));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("This week: ") + parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace WeekProof
