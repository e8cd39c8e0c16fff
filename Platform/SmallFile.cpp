// Small files read whole with plain system calls.
#include "Platform/SmallFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SmallFile {

bool read(const char* path, QByteArray& buffer, End end)
{
    return read(AT_FDCWD, path, buffer, end);
}

bool read(int at, const char* path, QByteArray& buffer, End end)
{
    const int fd = ::openat(at, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    qsizetype size = 0;
    // All the capacity the caller's buffer already has serves as room, so a buffer used again
    // needs no new allocation. The floor of 4096 matters for a new buffer: with no room, read()
    // would return 0, which means the end here.
    buffer.resize(std::max<qsizetype>(buffer.capacity(), 4096));
    for (;;) {
        const qsizetype room = buffer.size() - size;
        const ssize_t n = ::read(fd, buffer.data() + size, size_t(room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            buffer.resize(0);
            return false;
        }
        size += n;
        // A 1000-byte file read into 4096 bytes ends here at once under shortRead; emptyRead goes
        // round again until read() gives 0.
        if (n == 0 || (end == End::shortRead && n < room))
            break;
        // A full buffer doubles, 4096 to 8192, so the next read has room.
        if (size == buffer.size())
            buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
    buffer.resize(size);
    return true;
}

std::optional<QByteArray> read(const QString& path)
{
    QByteArray buffer;
    if (!read(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return buffer;
}

} // namespace SmallFile
