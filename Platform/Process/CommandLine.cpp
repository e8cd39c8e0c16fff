/*
 * Keeps a command line as one shared block of UTF-8 bytes with an ASCII flag, and decodes it to a
 * QString only when text() is first called. An empty line has no block at all, so the accessors
 * fall back to static empty values. Equality and hashing use the bytes alone and never cause
 * decoding.
 */
#include "Platform/Process/CommandLine.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

bool allAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (uchar(c) & 0x80) == 0; });
}

} // namespace

CommandLine::CommandLine(std::shared_ptr<Data> d)
    : d_(std::move(d))
{
}

CommandLine::CommandLine(const QString& text)
{
    if (text.isEmpty())
        return;
    auto d = std::make_shared<Data>();
    d->bytes = text.toUtf8();
    d->ascii = allAscii(d->bytes);
    // Uses up the once flag, so text() returns this string instead of decoding the bytes again.
    std::call_once(d->once, [&] { d->text = text; });
    d_ = std::move(d);
}

CommandLine::CommandLine(const char* text)
    : CommandLine(QString::fromUtf8(text))
{
}

CommandLine CommandLine::fromUtf8(QByteArray bytes)
{
    const bool ascii = allAscii(bytes);
    return fromUtf8(std::move(bytes), ascii);
}

CommandLine CommandLine::fromUtf8(QByteArray bytes, bool ascii)
{
    if (bytes.isEmpty())
        return {};
    auto d = std::make_shared<Data>();
    // The flag is taken as given: were it true for "é" (bytes C3 A9), text() would decode two
    // Latin-1 characters instead of one.
    d->ascii = ascii;
    d->bytes = std::move(bytes);
    return CommandLine(std::move(d));
}

const QByteArray& CommandLine::utf8() const
{
    static const QByteArray none;
    return d_ ? d_->bytes : none;
}

const QString& CommandLine::text() const
{
    static const QString none;
    if (!d_)
        return none;
    Data& d = *d_;
    // Threads arriving during the decoding wait for it, after which the text no longer changes and
    // can be read without a lock.
    std::call_once(d.once, [&d] { d.text = d.ascii ? QString::fromLatin1(d.bytes) : QString::fromUtf8(d.bytes); });
    return d.text;
}

bool CommandLine::is(QStringView other) const
{
    if (isAscii())
        return QLatin1StringView(utf8()) == other;
    return text() == other;
}

bool operator==(const CommandLine& a, const CommandLine& b)
{
    return a.d_ == b.d_ || a.utf8() == b.utf8();
}

size_t qHash(const CommandLine& command, size_t seed)
{
    return qHash(command.utf8(), seed);
}
