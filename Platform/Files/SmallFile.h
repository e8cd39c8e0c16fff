// Small files read whole with plain system calls: the /proc and /sys figures read every sample,
// and the files Mirev writes itself and reads back.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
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

// Writes all of bytes to fd, going on after a write cut short; false when a write fails.
bool writeAll(int fd, const QByteArray& bytes);

// Syncs the open folder fd, so that what was renamed in or out of it lasts through a crash. 0, or
// the error; a file system that cannot sync a folder at all (EINVAL, ENOTSUP) gives 0: a file
// synced and renamed there is as lasting as it allows, and no later attempt would do better.
int syncFolder(int fd);

// What replace() does beyond putting the bytes in place.
struct Replacing {
    // Asked just before the new file takes the name; false leaves path as it was and fails the
    // replace with `changedMeanwhile` set (another program wrote the file since the caller read it).
    std::function<bool()> unchanged {};
    // Where the file replaced goes (the same file, linked under this name in its folder, so that
    // what another program still writes into it is kept there); empty: it goes.
    QByteArray keepOldAs {};
    bool changedMeanwhile = false;
};

// Puts bytes in the place of path: a new file beside it (path + ".new-XXXXXX"), owner only (0600),
// written, synced to disk and renamed over path, and the folder synced. Whatever was at path (a link
// included) is replaced, never written through; a reader sees the old file or the new one whole.
// False, with the reason in `error`, when the folder cannot take the file or a sync fails; path is
// then as it was (a folder whose sync failed gets the old entry back as far as it allows).
bool replace(const QString& path, const QByteArray& bytes, QString* error = nullptr, Replacing* replacing = nullptr);

// Removes what replace() left beside `path` when a run ended before its rename: the regular files
// of the caller's, owner only (0600, as replace() makes them), named exactly path's own name,
// ".new-" and six letters or digits, last written at least `olderThanSeconds` ago (a replace under
// way in another copy takes well under that). Nothing else in the folder is looked at: it may be
// the user's own (a dotfiles folder a settings link leads into).
void removeStale(const QString& path, qint64 olderThanSeconds = 60);
// The same for each file of `folder` whose own name `isOwn` accepts (a family of files one writer
// names, such as the history cache's day files).
void removeStale(const QString& folder, const std::function<bool(const QByteArray& name)>& isOwn,
                 qint64 olderThanSeconds = 60);
// Whether `name` is what replace() names its new file for `own`: own, ".new-" and six letters or digits.
bool isNewFileOf(const QByteArray& name, const QByteArray& own);

// Moves what is at path (a link as the link) to path + ".unreadable", over an earlier one; true
// when it is there. A folder is left where it is.
bool moveAside(const QString& path);

// Takes group and other permissions from a folder of the caller's and, with `files`, from the
// regular files of the caller's in it; never through a link.
void makeOwnerOnly(const QString& folder, bool files);

} // namespace SmallFile
