// Reading the event log back: day files, lines of chosen kinds.
#include "Core/Log/LogReader.h"

#include "Platform/Base/Iso8601.h"
#include "Platform/Files/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogReader {
namespace {

constexpr char extension[] = ".jsonl";

struct DayFile {
    QString name;
    QByteArray sortKey;     // UTF-8 bytes: code-point order
};

std::vector<DayFile> dayFiles(const QString& dir, const std::optional<QSet<QString>>& days)
{
    // Hidden entries included. Only regular files (or links to them): a folder, a pipe or a socket
    // named like a day file is not opened, so a read never blocks.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                  QDir::NoSort);
    std::vector<DayFile> files;
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(extension), Qt::CaseSensitive))
            continue;
        if (days && !days->contains(name.chopped(int(sizeof extension) - 1)))
            continue;
        files.push_back({name, name.toUtf8()});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const DayFile& a, const DayFile& b) { return a.sortKey < b.sortKey; });
    return files;
}

void readPieces(const char* data, qsizetype size, const std::vector<QByteArray>& patterns,
                QList<QJsonObject>& out)
{
    const char* end = data + size;
    const char* p = data;
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* pieceEnd = feed ? feed : end;
        const size_t length = size_t(pieceEnd - p);
        // A line over the bound is passed over unparsed, whatever it holds.
        if (length > 0 && length <= size_t(maxLineBytes)) {
            for (const QByteArray& pattern : patterns) {
                if (!::memmem(p, length, pattern.constData(), size_t(pattern.size())))
                    continue;
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(
                    QByteArray::fromRawData(p, qsizetype(length)), &error);
                if (error.error == QJsonParseError::NoError && doc.isObject())
                    out.append(doc.object());
                break;
            }
        }
        p = pieceEnd + 1;
    }
}

// A large file is cut at line feeds into a few parts parsed side by side; the parts' lines are
// joined in file order.
void readFile(const char* data, qsizetype size, const std::vector<QByteArray>& patterns, QList<QJsonObject>& out)
{
    constexpr qsizetype partBytes = 4 * 1024 * 1024;
    const qsizetype parts = std::min<qsizetype>({size / partBytes, qsizetype(std::thread::hardware_concurrency()), 4});
    if (parts < 2) {
        readPieces(data, size, patterns, out);
        return;
    }
    std::vector<std::pair<const char*, qsizetype>> ranges;
    const char* end = data + size;
    const char* start = data;
    for (qsizetype i = 1; i <= parts && start < end; ++i) {
        const char* cut = i == parts ? end : std::min(end, data + size * i / parts);
        if (cut < end) {
            const char* feed = static_cast<const char*>(std::memchr(cut, '\n', size_t(end - cut)));
            cut = feed ? feed + 1 : end;
        }
        if (cut > start)
            ranges.emplace_back(start, cut - start);
        start = cut;
    }
    std::vector<QList<QJsonObject>> results(ranges.size());
    std::vector<std::thread> workers;
    for (size_t i = 1; i < ranges.size(); ++i)
        workers.emplace_back([&, i] { readPieces(ranges[i].first, ranges[i].second, patterns, results[i]); });
    readPieces(ranges[0].first, ranges[0].second, patterns, results[0]);
    for (std::thread& worker : workers)
        worker.join();
    for (QList<QJsonObject>& part : results)
        out.append(std::move(part));
}

// Reads a file in blocks, so that memory stays bounded whatever the file holds: a line longer
// than maxLineBytes is skipped to its end without being kept.
void readDayFile(const QString& path, const std::vector<QByteArray>& patterns, QList<QJsonObject>& out)
{
    // A regular file only, opened without blocking: a pipe named like a day file must not hang the reader.
    struct stat st {};
    const int fd = SmallFile::openRegular(QFile::encodeName(path).constData(), SmallFile::Links::follow, st);
    if (fd < 0)
        return;
    if (st.st_size <= 0) {
        ::close(fd);
        return;
    }
    constexpr qsizetype blockBytes = 16 * 1024 * 1024;
    QByteArray buffer(std::min<qsizetype>(qsizetype(st.st_size), blockBytes) + maxLineBytes, Qt::Uninitialized);
    qsizetype carried = 0;      // bytes of an unfinished line kept at the start of the buffer
    bool skipping = false;      // inside a line over the bound, until its line feed
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + carried, size_t(buffer.size() - carried));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const char* data = buffer.constData();
        const qsizetype size = carried + got;
        qsizetype start = 0;
        if (skipping) {
            const char* feed = static_cast<const char*>(std::memchr(data, '\n', size_t(size)));
            if (!feed) {
                carried = 0;
                continue;
            }
            start = feed - data + 1;
            skipping = false;
        }
        const char* lastFeed = static_cast<const char*>(::memrchr(data + start, '\n', size_t(size - start)));
        const qsizetype end = lastFeed ? lastFeed - data + 1 : start;
        if (end > start)
            readFile(data + start, end - start, patterns, out);
        carried = size - end;
        if (carried > maxLineBytes) {
            carried = 0;
            skipping = true;
        } else if (carried > 0) {
            std::memmove(buffer.data(), data + end, size_t(carried));
        }
    }
    ::close(fd);
    // A last line without its line feed is read like the others.
    if (!skipping && carried > 0)
        readPieces(buffer.constData(), carried, patterns, out);
}

} // namespace

QList<QJsonObject> lines(const QString& dir, const QStringList& kinds, const std::optional<QSet<QString>>& days)
{
    QList<QJsonObject> result;
    if (kinds.isEmpty() || (days && days->isEmpty()))
        return result;

    std::vector<QByteArray> patterns;
    patterns.reserve(size_t(kinds.size()));
    for (const QString& kind : kinds)
        patterns.push_back(QByteArrayLiteral("\"kind\":\"") + kind.toUtf8() + '"');

    for (const DayFile& file : dayFiles(dir, days))
        readDayFile(dir + QLatin1Char('/') + file.name, patterns, result);
    return result;
}

std::optional<QDateTime> date(const QJsonObject& line)
{
    const QJsonValue t = line.value(QLatin1String("t"));
    if (!t.isString())
        return std::nullopt;
    return Iso8601::parse(QStringView(t.toString()));
}

std::optional<int64_t> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 whole = value.toInteger(0);
    if (whole != 0)
        return whole;
    // toInteger gives the default also for a fraction or a value beyond 64 bits.
    return value.toDouble() == 0 ? std::optional<int64_t>(0) : std::nullopt;
}

} // namespace LogReader
