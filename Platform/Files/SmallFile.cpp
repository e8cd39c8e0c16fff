// Small files read whole with plain system calls; Mirev's own files read within a bound.
#include "Platform/Files/SmallFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace SmallFile {
namespace {

// Reads from fd until the end, or until the buffer holds limit + 1 bytes; `fromStart` reads from
// the file's start whatever its offset.
bool readAll(int fd, QByteArray& buffer, End end, qsizetype limit, bool& cut, bool fromStart = false)
{
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one: with limit
    // 100, a read that reaches 101 is cut back to 100 and sets `cut`. The largest limit is left
    // alone, since adding to it would overflow.
    const qsizetype most = limit < std::numeric_limits<qsizetype>::max() ? limit + 1 : limit;
    qsizetype size = 0;
    cut = false;
    // Storage left from an earlier read is used in full, so a buffer used again seldom has to
    // grow.
    buffer.resize(std::min(std::max<qsizetype>(buffer.capacity(), 4096), most));
    for (;;) {
        const qsizetype room = buffer.size() - size;
        const ssize_t n = fromStart ? ::pread(fd, buffer.data() + size, size_t(room), off_t(size))
                                    : ::read(fd, buffer.data() + size, size_t(room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            buffer.resize(0);
            return false;
        }
        size += n;
        // Under shortRead, a file that exactly fills the room still takes one more read, which
        // comes back empty.
        if (n == 0 || (end == End::shortRead && n < room))
            break;
        if (size == buffer.size()) {
            if (size >= most)
                break;
            // Growing here keeps `room` above zero; a read into no room would return 0 and pass
            // for the end.
            buffer.resize(std::min(buffer.size() * 2, most));
        }
    }
    if (size > limit) {
        size = limit;
        cut = true;
    }
    buffer.resize(size);
    return true;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool read(const char* path, QByteArray& buffer, End end)
{
    return read(AT_FDCWD, path, buffer, end);
}

bool read(int at, const char* path, QByteArray& buffer, End end)
{
    bool cut = false;
    // With the largest limit nothing can be cut, so `cut` is dropped.
    return read(at, path, buffer, end, std::numeric_limits<qsizetype>::max(), cut);
}

bool read(int at, const char* path, QByteArray& buffer, End end, qsizetype limit, bool& cut)
{
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
    // A failed open leaves the buffer's old content in place, while a failed read empties it;
    // callers must go by the result.
    if (fd < 0)
        return false;
    const bool ok = readAll(fd, buffer, end, limit, cut);
    ::close(fd);
    return ok;
}

bool readAgain(int fd, QByteArray& buffer, End end, qsizetype limit, bool& cut)
{
    // pread neither uses nor moves the descriptor's offset, and fd stays open for the caller.
    return readAll(fd, buffer, end, limit, cut, true);
}

std::optional<QByteArray> read(const QString& path)
{
    QByteArray buffer;
    bool cut = false;
    if (!read(AT_FDCWD, QFile::encodeName(path).constData(), buffer, End::emptyRead, maxBytes, cut) || cut)
        return std::nullopt;
    return buffer;
}

// The descriptor returned is the caller's to close.
int openRegular(const char* path, Links links, struct stat& st, QString* error)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting; O_NOFOLLOW concerns only
    // the last part of the path.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path, flags);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP && links == Links::refuse ? QStringLiteral("a symbolic link, not followed")
                                                              : reason(errno);
        return -1;
    }
    // Checked on the open descriptor, so the file checked is the very one read, even if the path
    // changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("not a regular file");
        return -1;
    }
    return fd;
}

Content readRegular(const QString& path, qint64 maxBytes, Links links)
{
    Content out;
    const QByteArray name = QFile::encodeName(path);
    const int fd = openRegular(name.constData(), links, out.st, &out.error);
    if (fd < 0) {
        struct stat entry {};
        // lstat looks at the entry itself, so a link whose target is gone counts as notRegular,
        // not missing. When lstat fails otherwise, `entry` stays zeroed and the status is failed.
        // The text compared must match the one openRegular() sets.
        out.status = ::lstat(name.constData(), &entry) != 0 && errno == ENOENT ? Content::Status::missing
                   : out.error == QLatin1String("not a regular file") || S_ISLNK(entry.st_mode) ? Content::Status::notRegular
                                                                                              : Content::Status::failed;
        return out;
    }
    // The shifts round down: 65536 >> 10 gives "64 KB", 4194304 >> 20 gives "4 MB".
    const QString tooLarge = maxBytes >= (1 << 20) ? QStringLiteral("larger than %1 MB").arg(maxBytes >> 20)
                                                   : QStringLiteral("larger than %1 KB").arg(maxBytes >> 10);
    if (out.st.st_size > maxBytes) {
        ::close(fd);
        out.status = Content::Status::tooLarge;
        out.error = tooLarge;
        return out;
    }
    bool cut = false;
    // The extra byte leaves room for the empty read that ends the file: 5000 bytes fit in 5001
    // without the buffer growing.
    out.bytes.reserve(qsizetype(out.st.st_size) + 1);
    // The bound is passed again because the file may have grown since its size was taken.
    const bool ok = readAll(fd, out.bytes, End::emptyRead, qsizetype(maxBytes), cut);
    // Saved first, as close() may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (!ok) {
        out.status = Content::Status::failed;
        out.error = reason(readError);
    } else if (cut) {
        // The part already read is dropped, so it cannot pass for the whole file.
        out.bytes.clear();
        out.status = Content::Status::tooLarge;
        out.error = tooLarge;
    } else {
        out.status = Content::Status::read;
    }
    return out;
}

} // namespace SmallFile
