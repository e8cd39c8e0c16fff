#include "Core/Log.h"

#include "Platform/AppInfo.h"
#include "Platform/Folders.h"
#include "Platform/Iso8601.h"
#include "Platform/LocalDay.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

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

// Removes a folder and everything in it without following any symbolic link.
void removeTree(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir)) {
                const char* child = entry->d_name;
                if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0)
                    continue;
                struct stat st {};
                if (::fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    removeTree(fd, child);
                else
                    ::unlinkat(fd, child, 0);
            }
            ::closedir(dir);   // closes fd
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

void makePath(const QByteArray& path)
{
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.left(i).constData(), 0700);
    }
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

struct LogWriter::State {
    QByteArray dir;
    QByteArray oldDir;
    Clock clock;
    DayOf dayOf;

    // Touched only on the writer thread.
    int fd = -1;
    QString day;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<QByteArray> queue;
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
    drain(std::chrono::milliseconds(2000));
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
    bool wasEmpty;
    {
        std::lock_guard lock(d->mutex);
        wasEmpty = d->queue.empty();
        d->queue.push_back(std::move(line));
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
        if (queue.empty())
            return;
        std::deque<QByteArray> batch;
        batch.swap(queue);
        busy = true;
        lock.unlock();
        for (const QByteArray& line : batch) {
            rotateIfNeeded();
            write(line);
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
    makePath(dir);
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
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            removeTree(dirFd, name.constData());
        else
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

bool plainAscii(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7E || u == '"' || u == '\\')
            return false;
    }
    return true;
}

// A JSON value as its compact text.
void appendValue(QByteArray& out, const QJsonValue& value)
{
    if (value.isString() && plainAscii(value.toString())) {
        out += '"';
        out += value.toString().toLatin1();
        out += '"';
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out += QByteArrayView(array).sliced(1, array.size() - 2);
}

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
        // Never destroyed: lines may come from any thread until the very end. At exit the queue
        // is drained with a short bound so that nothing logged before quitting is lost.
        std::atexit([] { sharedWriter.load()->drain(std::chrono::milliseconds(2000)); });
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
    QJsonValue tValue = Iso8601::format(t);
    QJsonValue kindValue = kind;
    QJsonValue sessionValue = session;
    const QJsonObject* rest = &fields;
    QJsonObject trimmed;
    if (fields.contains(QLatin1String("t")) || fields.contains(QLatin1String("kind"))
        || fields.contains(QLatin1String("session"))) {
        // The event's own fields win over the common ones.
        trimmed = fields;
        for (auto [key, value] : {std::pair{"t", &tValue}, {"kind", &kindValue}, {"session", &sessionValue}}) {
            const auto found = trimmed.constFind(QLatin1String(key));
            if (found != trimmed.constEnd()) {
                *value = found.value();
                trimmed.remove(QLatin1String(key));
            }
        }
        rest = &trimmed;
    }

    QByteArray line;
    line.reserve(96);
    line += "{\"t\":";
    appendValue(line, tValue);
    line += ",\"kind\":";
    appendValue(line, kindValue);
    line += ",\"session\":";
    appendValue(line, sessionValue);
    if (!rest->isEmpty()) {
        const QByteArray body = QJsonDocument(*rest).toJson(QJsonDocument::Compact);
        line += ',';
        line += QByteArrayView(body).sliced(1);
    } else {
        line += '}';
    }
    return line;
}

void event(const QString& kind, const QJsonObject& fields)
{
    if (underTest())
        return;
    writer().append(encode(kind, fields, QDateTime::currentDateTimeUtc(), session()));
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
