// What a process's folder under /proc tells of what it holds: its open files, its status lines.
#include "Platform/Process/AttachmentFiles.h"

#include "Platform/Files/SmallFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Attachments {

QByteArray readProcessFile(const QByteArray& folder, const char* name, qsizetype limit)
{
    QByteArray bytes;
    bool cut = false;
    if (!SmallFile::read(AT_FDCWD, (folder + '/' + name).constData(), bytes, SmallFile::End::emptyRead, limit, cut))
        return {};
    return bytes;
}

QByteArray link(const QByteArray& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    // readlink cuts a long target without an error and adds no NUL, so a result that fills the
    // buffer may be incomplete and counts as unreadable.
    return n > 0 && n < ssize_t(sizeof target) ? QByteArray(target, n) : QByteArray();
}

OpenFiles openFiles(const QByteArray& folder)
{
    OpenFiles files;
    const QByteArray fds = folder + "/fd";
    DIR* dir = ::opendir(fds.constData());
    if (!dir) {
        // A process gone meanwhile is told apart by the caller, from its start.
        files.hidden = true;
        return files;
    }
    char target[256];
    char kind[32];
    while (const dirent* entry = ::readdir(dir)) {
        // Descriptors are named by number; this skips "." and "..".
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // One byte stays free for the NUL. A target cut at 255 bytes does no harm, since the tests
        // below look at a short prefix or compare with short names.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        // A descriptor closed since readdir listed it also fails here and is just skipped; a
        // refusal alone marks the files as hidden.
        if (n <= 0) {
            // Root without the right to look into it reads the folder but none of its links.
            if (errno == EACCES || errno == EPERM)
                files.hidden = true;
            continue;
        }
        target[n] = '\0';
        if (std::strncmp(target, "socket:[", 8) == 0) {
            // strtoul stops at the closing bracket: "socket:[12345]" gives 12345.
            const uint32_t inode = uint32_t(std::strtoul(target + 8, nullptr, 10));
            files.sockets.insert(inode);
            // The socket's protocol ("UNIX-STREAM", "TCPv6", "NETLINK"): only a unix or a TCP one
            // is looked for in the kernel's tables.
            const QByteArray link = fds + '/' + entry->d_name;
            // getxattr follows the link to the socket itself. When it gives no answer, the inode
            // goes into both the unix and the TCP set, so neither lookup misses it; a socket that
            // names another protocol stays in `sockets` alone.
            const ssize_t size = ::getxattr(link.constData(), "system.sockprotoname", kind, sizeof kind - 1);
            const bool said = size > 0;
            if (said)
                kind[size] = '\0';
            if (!said || std::strncmp(kind, "UNIX", 4) == 0)
                files.unix.insert(inode);
            if (!said || std::strncmp(kind, "TCP", 3) == 0)
                files.tcp.insert(inode);
        } else if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0) {
            files.terminals = true;
        } else if (std::strcmp(target, "/dev/fuse") == 0) {
            files.fuse = true;
        }
    }
    ::closedir(dir);
    return files;
}

QByteArray statusValue(const QByteArray& status, const char* key)
{
    // The leading newline ties the key to the start of a line, so it cannot match inside another
    // line's text.
    const QByteArray head = '\n' + QByteArray(key) + ':';
    const qsizetype at = status.indexOf(head);
    if (at < 0)
        return {};
    const qsizetype from = at + head.size();
    const qsizetype end = status.indexOf('\n', from);
    // On a last line without a newline, the length -1 takes the rest. simplified() turns tabs into
    // single spaces, which statusFirst relies on when it splits: "\t1000\t1000" becomes "1000
    // 1000".
    return status.mid(from, end < 0 ? -1 : end - from).simplified();
}

uint64_t statusMask(const QByteArray& status, const char* key)
{
    bool number = false;
    // The number is read as base 16: "0000000000001000" gives 4096.
    const uint64_t mask = statusValue(status, key).toULongLong(&number, 16);
    return number ? mask : 0;
}

std::optional<uint32_t> statusFirst(const QByteArray& status, const char* key)
{
    bool number = false;
    const uint32_t value = statusValue(status, key).split(' ').value(0).toUInt(&number);
    return number ? std::optional<uint32_t>(value) : std::nullopt;
}

QList<QByteArray> nulSeparated(const QByteArray& bytes)
{
    QList<QByteArray> parts = bytes.split('\0');
    // Just one empty part is dropped, so an empty last argument survives: "a", NUL, NUL gives "a"
    // and "". Empty input splits into one empty part and so ends as an empty list.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

} // namespace Attachments
