// Small files read whole with plain system calls: the /proc and /sys figures read every sample,
// and the files Mirev writes itself (OwnFile) read back within a bound.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace SmallFile {

// How a read tells the end. Most /proc files (a process's stat, status, statm, cmdline; meminfo,
// loadavg) hand over all they have at once, so a read that fills less than the room given has
// reached it; files the kernel writes record by record (vmstat, swaps) do not, and only an empty
// read ends them.
enum class End { shortRead, emptyRead };

// Reads the whole file into buffer, keeping its storage; false when it cannot be opened or read.
// A relative path is taken from the open folder `at`.
bool read(int at, const char* path, QByteArray& buffer, End end = End::emptyRead);
bool read(const char* path, QByteArray& buffer, End end = End::emptyRead);
// At most `limit` bytes of the file; `cut` tells whether it held more.
bool read(int at, const char* path, QByteArray& buffer, End end, qsizetype limit, bool& cut);
// The file open as fd read whole again from its start, at most `limit` bytes: a /proc file kept
// open gives its figures afresh this way.
bool readAgain(int fd, QByteArray& buffer, End end, qsizetype limit, bool& cut);
// The most read by read(path). The kernel's own files (meminfo, vmstat, a mount table) take a few
// kilobytes, a mount table of thousands of mounts a megabyte.
inline constexpr qsizetype maxBytes = 4 * 1024 * 1024;
// The whole file; nothing when it cannot be opened or read, or holds more than maxBytes.
std::optional<QByteArray> read(const QString& path);

// Whether a symbolic link in the place of the file itself is followed. Mirev's own files (the
// settings, the live-actions file, the history cache) are never read or written through one:
// whoever put it there chose what Mirev would read or overwrite. Links among the folders above
// are followed.
enum class Links { follow, refuse };

// Opens path for reading when it is a regular file, filling `st`; -1 otherwise, with the reason in
// `error` when given. The open never blocks: a pipe or a device in the file's place is refused
// without being read.
int openRegular(const char* path, Links links, struct stat& st, QString* error = nullptr);

// A file read whole up to a bound.
struct Content {
    enum class Status { read, missing, notRegular, tooLarge, failed };
    Status status = Status::failed;
    QByteArray bytes;
    struct stat st {};      // of the file opened; st_ino 0 when none was
    QString error;          // why it was not read, for a message; empty when read

    bool ok() const { return status == Status::read; }
};
// The whole file when it is a regular file of at most maxBytes. A larger one is never read whole:
// at most one byte past the bound is, when the file grows while it is read.
Content readRegular(const QString& path, qint64 maxBytes, Links links);

} // namespace SmallFile
