// The event log: lines queued from any thread, written to day files by a writer thread of its own.
#include "Core/Log.h"

#include "Platform/AppInfo.h"
#include "Platform/Folders.h"
#include "Platform/Iso8601.h"
#include "Platform/LocalDay.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Lines

namespace {

void appendString(QByteArray& out, QStringView text)
{
    out += '"';
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p < end) {
        const char16_t u = *p;
        if (u >= 0x80) {
            // A run of non-ASCII characters as UTF-8, unescaped.
            const char16_t* run = p;
            while (p < end && *p >= 0x80)
                ++p;
            out += QStringView(run, p - run).toUtf8();
            continue;
        }
        ++p;
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (u < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xF]};
                out.append(escaped, sizeof escaped);
            } else {
                out += char(u);
            }
        }
    }
    out += '"';
}

template <typename Value>
void appendValue(QByteArray& out, const Value& value);

void appendObjectMembers(QByteArray& out, const QJsonObject& object, bool first)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        appendValue(out, it.value());
    }
}

// Compact JSON, as QJsonDocument writes it: no blanks, UTF-8, non-finite numbers as null.
// `Value` is a QJsonValue or a reference into an object or array, read without a copy.
template <typename Value>
void appendValue(QByteArray& out, const Value& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Double: {
        char buffer[32];
        const double d = value.toDouble();
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        // Whole numbers (integers, and doubles without a fraction) without a decimal point.
        constexpr qint64 none = std::numeric_limits<qint64>::min();
        const qint64 whole = value.toInteger(none);
        const auto result = whole != none ? std::to_chars(buffer, buffer + sizeof buffer, whole)
                                          : std::to_chars(buffer, buffer + sizeof buffer, d);
        out.append(buffer, result.ptr - buffer);
        return;
    }
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Array: {
        out += '[';
        const QJsonArray array = value.toArray();
        for (auto it = array.constBegin(); it != array.constEnd(); ++it) {
            if (it != array.constBegin())
                out += ',';
            appendValue(out, *it);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object:
        out += '{';
        appendObjectMembers(out, value.toObject(), true);
        out += '}';
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    }
}

QByteArray encodeAt(const QString& kind, const QJsonObject& fields, qint64 secs, const QString& session)
{
    // The event's own fields win over the common ones.
    const QJsonObject* rest = &fields;
    QJsonObject trimmed;
    QJsonValue own[3] = {QJsonValue::Undefined, QJsonValue::Undefined, QJsonValue::Undefined};
    if (fields.contains(QLatin1String("t")) || fields.contains(QLatin1String("kind"))
        || fields.contains(QLatin1String("session"))) {
        trimmed = fields;
        own[0] = trimmed.take(QLatin1String("t"));
        own[1] = trimmed.take(QLatin1String("kind"));
        own[2] = trimmed.take(QLatin1String("session"));
        rest = &trimmed;
    }

    QByteArray line;
    line.reserve(128 + 24 * fields.size());
    line += "{\"t\":";
    if (own[0].isUndefined())
        line += '"' + Iso8601::formatSeconds(secs) + '"';
    else
        appendValue(line, own[0]);
    line += ",\"kind\":";
    if (own[1].isUndefined())
        appendString(line, kind);
    else
        appendValue(line, own[1]);
    line += ",\"session\":";
    if (own[2].isUndefined())
        appendString(line, session);
    else
        appendValue(line, own[2]);
    appendObjectMembers(line, *rest, false);
    line += '}';
    return line;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

struct FileTimes {
    bool known = false;
    qint64 msecs = 0;   // the earlier of birth and modification
};

FileTimes fileTimes(int dirFd, const char* name)
{
    struct statx st {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0
        || !(st.stx_mask & STATX_MTIME))
        return {};
    auto ms = [](const struct statx_timestamp& ts) { return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000; };
    qint64 created = ms(st.stx_mtime);
    // Some file systems keep no birth time; the modification time alone then bounds the age.
    if (st.stx_mask & STATX_BTIME)
        created = std::min(created, ms(st.stx_btime));
    return {true, created};
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

// A line as it was queued: already encoded, or an event encoded on the writer thread.
using Item = std::variant<QByteArray, LogWriter::Event>;

struct LogWriter::State {
    QByteArray dir;
    QByteArray oldDir;
    Clock clock;
    DayOf dayOf;

    // Touched only on the writer thread.
    int fd = -1;
    QString day;
    qint64 daySecs = std::numeric_limits<qint64>::min();   // the clock's second `day` was found for

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool busy = false;
    bool stopping = false;
    std::thread thread;

    void run();
    void rotateIfNeeded();
    void prune(qint64 cutoffMsecs);
    void write(const QByteArray& line) const;
};

LogWriter::LogWriter(const QString& dir, const QString& oldDir, Clock clock, DayOf day)
    : d(std::make_unique<State>())
{
    d->dir = QFile::encodeName(dir);
    d->oldDir = QFile::encodeName(oldDir);
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    d->dayOf = day ? std::move(day) : DayOf([](const QDateTime& t) { return LocalDay::of(t); });
    d->thread = std::thread([state = d.get()] { state->run(); });
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_one();
    d->thread.join();
    if (d->fd >= 0)
        ::close(d->fd);
}

void LogWriter::append(QByteArray line)
{
    push(std::move(line));
}

void LogWriter::append(Event event)
{
    push(std::move(event));
}

template <typename T>
void LogWriter::push(T&& item)
{
    bool wasEmpty;
    {
        std::lock_guard lock(d->mutex);
        wasEmpty = d->queue.empty();
        d->queue.emplace_back(std::forward<T>(item));
    }
    // The writer takes the whole queue at each wake-up, so only the first line needs to wake it.
    if (wasEmpty)
        d->wake.notify_one();
}

bool LogWriter::drain(std::chrono::milliseconds bound)
{
    std::unique_lock lock(d->mutex);
    return d->idle.wait_for(lock, bound, [this] { return d->queue.empty() && !d->busy; });
}

void LogWriter::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        // Stopping still writes what was queued.
        if (queue.empty())
            return;
        std::deque<Item> batch;
        batch.swap(queue);
        busy = true;
        lock.unlock();
        for (const Item& item : batch) {
            rotateIfNeeded();
            if (const auto* line = std::get_if<QByteArray>(&item)) {
                write(*line);
            } else {
                const Event& event = std::get<Event>(item);
                write(encodeAt(event.kind, event.fields, event.secs, event.session));
            }
        }
        batch.clear();
        lock.lock();
        busy = false;
        if (queue.empty())
            idle.notify_all();
    }
}

void LogWriter::State::rotateIfNeeded()
{
    const QDateTime now = clock();
    // Within one second of the clock the day cannot change: most lines skip the calendar.
    const qint64 secs = now.toSecsSinceEpoch();
    if (secs == daySecs)
        return;
    daySecs = secs;
    const QString today = dayOf(now);
    if (today == day)
        return;
    // The day is recorded before the open is tried: a day whose file cannot be opened stays lost.
    day = today;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!exists(dir) && exists(oldDir))
        ::rename(oldDir.constData(), dir.constData());
    Folders::makePrivate(QFile::decodeName(dir));
    // The folder and its files hold command lines: owner only.
    ::chmod(dir.constData(), 0700);
    const QByteArray path = dir + '/' + QFile::encodeName(today) + ".jsonl";
    fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    prune(now.toMSecsSinceEpoch() - keepSeconds * 1000);
}

void LogWriter::State::prune(qint64 cutoffMsecs)
{
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return;
    }
    // Names first: removing while reading a folder may skip entries.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const QByteArray& name : names) {
        // An entry whose times cannot be read counts as created now.
        const FileTimes times = fileTimes(dirFd, name.constData());
        if (!times.known || times.msecs >= cutoffMsecs)
            continue;
        // Folders stay: the crash records live in one, and they are delivered and kept apart.
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            continue;
        ::unlinkat(dirFd, name.constData(), 0);
    }
    ::closedir(listing);
}

void LogWriter::State::write(const QByteArray& line) const
{
    if (fd < 0)
        return;
    // One write call per line, so lines of two processes appending to one file never interleave.
    char feed = '\n';
    iovec parts[2] = {{const_cast<char*>(line.constData()), size_t(line.size())}, {&feed, 1}};
    [[maybe_unused]] const ssize_t written = ::writev(fd, parts, 2);
}

// ---------------------------------------------------------------------------------------------
// Log

namespace Log {
namespace {

bool underTest()
{
    static const bool value = AppInfo::underTest();
    return value;
}

std::atomic<LogWriter*> sharedWriter{nullptr};

LogWriter& writer()
{
    static LogWriter* const instance = [] {
        auto* w = new LogWriter(dir(), Folders::oldLog());
        sharedWriter.store(w);
        // Never destroyed: lines may come from any thread until the very end. The queue is
        // drained with a short bound when the application object goes, while Qt is whole, and
        // again at exit for what came later, so that nothing logged before quitting is lost.
        static constexpr auto drainAtQuit = [] { sharedWriter.load()->drain(std::chrono::milliseconds(2000)); };
        qAddPostRoutine(drainAtQuit);
        std::atexit(drainAtQuit);
        return w;
    }();
    return *instance;
}

} // namespace

QString dir()
{
    static const QString value = Folders::log();
    return value;
}

QString session()
{
    static const QString value = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    return value;
}

QByteArray encode(const QString& kind, const QJsonObject& fields, const QDateTime& t, const QString& session)
{
    return encodeAt(kind, fields, t.toSecsSinceEpoch(), session);
}

void event(const QString& kind, const QJsonObject& fields)
{
    if (underTest())
        return;
    // The time is taken now; the line is encoded on the writer thread, so the caller pays only
    // for sharing the fields (implicitly shared, never copied).
    writer().append(LogWriter::Event{kind, fields, QDateTime::currentSecsSinceEpoch(), session()});
}

void to(const Sink& sink, const QString& kind, const QJsonObject& fields)
{
    if (sink)
        sink(kind, fields);
    else
        event(kind, fields);
}

bool drain(std::chrono::milliseconds bound)
{
    LogWriter* w = sharedWriter.load();
    return !w || w->drain(bound);
}

QJsonObject reclaimFields(qint64 mb, bool ok, const QString& error, const QString& itemKind)
{
    QJsonObject fields{{QStringLiteral("mb"), mb}, {QStringLiteral("ok"), ok}, {QStringLiteral("itemKind"), itemKind}};
    if (!ok)
        fields.insert(QStringLiteral("error"), error);
    return fields;
}

} // namespace Log
