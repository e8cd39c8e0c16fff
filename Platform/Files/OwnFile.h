// The files Mirev writes itself: replaced whole and atomically, what an interrupted save left cleaned
// up, one that cannot be read moved aside, their folder kept owner only.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace OwnFile {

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

} // namespace OwnFile
