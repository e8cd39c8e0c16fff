// The event log: lines queued from any thread, written to day files by a writer thread of its own.
#include "Core/Log/Log.h"

#include "Platform/Base/Iso8601.h"
#include "Platform/Base/LocalDay.h"
#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"
#include "Platform/Self/StandardError.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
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

bool present(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// "yyyy-MM-dd.jsonl", as the writer names its day files.
bool isDayFile(const char* name)
{
    return LocalDay::isNamed(name, ".jsonl");
}

// "Mirev-<seconds>-<pid>.crash" and "Mirev-<seconds>-<pid>-<n>.hang", as the crash and hang
// records are named.
bool isDiagnosticRecord(const char* name)
{
    if (std::strncmp(name, "Mirev-", 6) != 0)
        return false;
    const char* p = name + 6;
    int numbers = 0;
    for (;;) {
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p == start)
            return false;
        ++numbers;
        if (*p != '-')
            break;
        ++p;
    }
    return (numbers == 2 && std::strcmp(p, ".crash") == 0) || (numbers == 3 && std::strcmp(p, ".hang") == 0);
}

// The latest modification time of the day files of a folder (regular files only); nothing when it
// has none. A day file's last line marks its day, whatever the clock says now.
std::optional<qint64> newestDayFile(const QByteArray& dir)
{
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return std::nullopt;
    std::optional<qint64> newest;
    if (DIR* listing = ::fdopendir(dirFd)) {
        while (const dirent* entry = ::readdir(listing)) {
            struct statx st {};
            if (!isDayFile(entry->d_name)
                || ::statx(dirFd, entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME, &st) != 0
                || !S_ISREG(st.stx_mode) || !(st.stx_mask & STATX_MTIME))
                continue;
            const qint64 ms = qint64(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1'000'000;
            newest = std::max(newest.value_or(ms), ms);
        }
        ::closedir(listing);
    } else {
        ::close(dirFd);
    }
    return newest;
}

// Removes the regular files of the folder open at dirFd that `ours` accepts and that were created
// before the cutoff. Links, folders and every other name stay.
void removeOld(int dirFd, bool (*ours)(const char*), qint64 cutoffMsecs, const char* spare = nullptr)
{
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    // Names first: removing while reading a folder may skip entries.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (ours(entry->d_name) && !(spare && std::strcmp(entry->d_name, spare) == 0))
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // An entry whose times cannot be read counts as created now.
        const FileTimes times = fileTimes(dirFd, name.constData());
        if (!times.known || times.msecs >= cutoffMsecs)
            continue;
        ::unlinkat(dirFd, name.constData(), 0);
    }
}

} // namespace

// A line as it was queued: already encoded, or an event encoded on the writer thread.
using Item = std::variant<QByteArray, LogWriter::Event, LogWriter::Task>;

struct LogWriter::State {
    QByteArray dir;
    QByteArray oldDir;
    Clock clock;
    DayOf dayOf;
    Say say;

    // Touched only on the writer thread.
    int fd = -1;
    QString day;
    qint64 daySecs = std::numeric_limits<qint64>::min();   // the clock's second `day` was found for
    QByteArray path;                 // the day file's path
    dev_t device = 0;                // what fd is, to notice the file removed or replaced
    ino_t inode = 0;
    bool torn = false;               // the file ends inside a line
    qint64 lastTry = std::numeric_limits<qint64>::min();   // ms of the last failed open or write
    bool said = false;
    // What a clock that leaps forward is judged against: the newest day file there before this
    // run's first line (else that line's time), and the boot clock's ms then.
    std::optional<qint64> startedAt;
    qint64 bootAtStart = 0;
    Uptime uptime;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool busy = false;
    bool stopping = false;
    std::atomic<uint64_t> written = 0;   // lines taken from the queue and written (or failed)
    std::thread thread;

    void run();
    void rotateIfNeeded(const QDateTime& now);
    bool open();
    void close();
    void failed(qint64 nowMsecs, const QString& what, int error);
    void prune(qint64 nowMsecs);
    // Whether the whole line went out.
    bool write(const QByteArray& line, const QDateTime& now);
    // Whether what was written is on disk.
    bool sync();
};

LogWriter::LogWriter(const QString& dir, const QString& oldDir, Clock clock, DayOf day, Say say, Uptime uptime)
    : d(std::make_unique<State>())
{
    d->dir = QFile::encodeName(dir);
    d->oldDir = QFile::encodeName(oldDir);
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    d->dayOf = day ? std::move(day) : DayOf([](const QDateTime& t) { return LocalDay::of(t); });
    d->say = say ? std::move(say) : Say(StandardError::say);
    d->uptime = uptime ? std::move(uptime) : Uptime([] {
        struct timespec t {};
        ::clock_gettime(CLOCK_BOOTTIME, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    });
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
    d->close();
}

void LogWriter::append(QByteArray line)
{
    push(std::move(line));
}

void LogWriter::append(Event event)
{
    push(std::move(event));
}

void LogWriter::append(Task task)
{
    push(std::move(task));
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

bool LogWriter::drain(std::chrono::milliseconds stall)
{
    std::unique_lock lock(d->mutex);
    for (;;) {
        const uint64_t before = d->written.load();
        if (d->idle.wait_for(lock, stall, [this] { return d->queue.empty() && !d->busy; }))
            return true;
        // A writer that still writes is waited for (a loaded machine); one stuck on its disk is not.
        if (d->written.load() == before)
            return false;
    }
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
            const QDateTime now = clock();
            rotateIfNeeded(now);
            if (const auto* line = std::get_if<QByteArray>(&item)) {
                write(*line, now);
            } else if (const auto* event = std::get_if<Event>(&item)) {
                const bool written = write(encodeAt(event->kind, event->fields, event->secs, event->session), now);
                if (event->then)
                    event->then(written && sync());
            } else {
                std::get<Task>(item)();
            }
            ++written;
        }
        batch.clear();
        lock.lock();
        busy = false;
        if (queue.empty())
            idle.notify_all();
    }
}

void LogWriter::State::rotateIfNeeded(const QDateTime& now)
{
    // Within one second of the clock the day cannot change: most lines skip the calendar.
    const qint64 secs = now.toSecsSinceEpoch();
    if (secs == daySecs)
        return;
    daySecs = secs;
    const QString today = dayOf(now);
    if (today == day)
        return;
    day = today;
    close();
    path = dir + '/' + QFile::encodeName(today) + ".jsonl";
    if (!present(dir) && present(oldDir) && ::rename(oldDir.constData(), dir.constData()) == 0) {
        // The earlier version's own folder, now the log folder: owner only, unless it is a link.
        struct stat st {};
        if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            ::chmod(dir.constData(), 0700);
    }
    lastTry = std::numeric_limits<qint64>::min();
    if (!startedAt) {
        startedAt = newestDayFile(dir).value_or(now.toMSecsSinceEpoch());
        bootAtStart = uptime();
    }
    if (!open())
        failed(now.toMSecsSinceEpoch(), QStringLiteral("open"), errno);
    prune(now.toMSecsSinceEpoch());
}

bool LogWriter::State::open()
{
    // A missing folder is made owner only (it holds command lines); one that exists keeps its mode.
    if (!present(dir))
        Folders::makePrivate(QFile::decodeName(dir));
    // Never through a link to the day file; never blocking on something else put in its place.
    constexpr int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int handle = ::open(path.constData(), O_RDWR | flags, 0600);
    if (handle < 0 && errno == EACCES)
        handle = ::open(path.constData(), O_WRONLY | flags, 0600);
    if (handle < 0)
        return false;
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(handle);
        errno = EINVAL;
        return false;
    }
    if ((st.st_mode & 07777) != 0600 && st.st_uid == ::geteuid())
        ::fchmod(handle, 0600);
    // A line torn by a crash or a full disk is ended first, so the next line stands on its own.
    char last = '\n';
    torn = st.st_size > 0 && ::pread(handle, &last, 1, st.st_size - 1) == 1 && last != '\n';
    fd = handle;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

void LogWriter::State::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void LogWriter::State::failed(qint64 nowMsecs, const QString& what, int error)
{
    close();
    lastTry = nowMsecs;
    if (said)
        return;
    said = true;
    say(QStringLiteral("cannot %1 the event log %2: %3; lines are lost until it can be written again")
            .arg(what, QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))));
}

void LogWriter::State::prune(qint64 nowMsecs)
{
    // Old by the clock and by the log's own days: the newest day file there before this run, moved
    // on by the time the boot clock saw pass since (which a change of the clock does not move). A
    // clock set weeks ahead (a machine that boots before its clock is set, a restored virtual
    // machine) removes nothing the calendar would keep.
    const qint64 logNow = *startedAt + std::max<qint64>(0, uptime() - bootAtStart);
    const qint64 cutoffMsecs = std::min(nowMsecs, logNow) - keepSeconds * 1000;
    // Only the log's own files, and never through a link: a log folder that is a link is left alone.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return;
    const QByteArray current = QFile::encodeName(day) + ".jsonl";
    removeOld(dirFd, isDayFile, cutoffMsecs, current.constData());
    const int crashesFd = ::openat(dirFd, "crashes", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (crashesFd >= 0) {
        removeOld(crashesFd, isDiagnosticRecord, cutoffMsecs);
        ::close(crashesFd);
    }
    ::close(dirFd);
}

bool LogWriter::State::sync()
{
    return fd >= 0 && ::fdatasync(fd) == 0;
}

bool LogWriter::State::write(const QByteArray& line, const QDateTime& now)
{
    const qint64 nowMsecs = now.toMSecsSinceEpoch();
    if (fd >= 0) {
        // Removed (or its folder with it) or replaced since it was opened: open the day's file again.
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || st.st_dev != device || st.st_ino != inode) {
            close();
            lastTry = std::numeric_limits<qint64>::min();
        }
    }
    if (fd < 0) {
        // A failed open or write is tried again at most once a second.
        if (lastTry != std::numeric_limits<qint64>::min() && std::abs(nowMsecs - lastTry) < 1000)
            return false;
        if (!open()) {
            failed(nowMsecs, QStringLiteral("open"), errno);
            return false;
        }
    }
    // One write call per line, so lines of two processes appending to one file never interleave.
    char feed = '\n';
    iovec parts[3] = {{&feed, 1}, {const_cast<char*>(line.constData()), size_t(line.size())}, {&feed, 1}};
    const iovec* from = torn ? parts : parts + 1;
    const size_t count = torn ? 3 : 2;
    const size_t total = line.size() + count - 1;
    ssize_t written;
    do {
        written = ::writev(fd, from, int(count));
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        failed(nowMsecs, QStringLiteral("write"), errno);
        return false;
    }
    // A short write (a full disk) leaves the file inside this line, unless only the feed that
    // ended the torn one went out.
    if (written > 0)
        torn = size_t(written) < total && !(from == parts && written == 1);
    return size_t(written) == total;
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
        // Quitting waits for what is queued while the writer keeps writing, not for a stuck disk.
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

void eventThen(const QString& kind, const QJsonObject& fields, Then then)
{
    if (underTest()) {
        writer().append(LogWriter::Task([then = std::move(then)] { then(false); }));
        return;
    }
    writer().append(LogWriter::Event{kind, fields, QDateTime::currentSecsSinceEpoch(), session(), std::move(then)});
}

void after(LogWriter::Task task)
{
    writer().append(std::move(task));
}

void to(const Sink& sink, const QString& kind, const QJsonObject& fields)
{
    if (sink)
        sink(kind, fields);
    else
        event(kind, fields);
}

bool drain(std::chrono::milliseconds stall)
{
    LogWriter* w = sharedWriter.load();
    return !w || w->drain(stall);
}

QJsonObject reclaimFields(qint64 mb, bool ok, const QString& error, const QString& itemKind)
{
    QJsonObject fields{{QStringLiteral("mb"), mb}, {QStringLiteral("ok"), ok}, {QStringLiteral("itemKind"), itemKind}};
    if (!ok)
        fields.insert(QStringLiteral("error"), error);
    return fields;
}

} // namespace Log
