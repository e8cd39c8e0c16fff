// The freedesktop Trash: moves one entry of an open folder into the Trash of its file system.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The freedesktop Trash, as the desktops share it: the home Trash under the data folder
// ($XDG_DATA_HOME/Trash, or the user's own folder a link there leads to) for what lies on its file
// system (the same mount and the same device), else the file system's own ($topdir/.Trash/$uid
// when an administrator made a sticky .Trash, else $topdir/.Trash-$uid). The info file is written
// whole and synced before the entry moves, so an entry in the Trash always has its restore path,
// and the folders are synced after; nothing is ever copied or deleted.
namespace Trash {

// The home Trash folder, from XDG_DATA_HOME at each call (default ~/.local/share/Trash).
QString homeFolder();

// The Path= value of an info file: every byte but unreserved ones and "/" percent-encoded.
QByteArray encodePath(const QByteArray& path);

// What was in the way of a move.
struct Failure {
    enum Kind { changed, noTrash, failed, notPutBack };
    Kind kind = failed;
    // Why, without a full stop; for notPutBack, where in the Trash the entry that took the
    // measured one's place stays.
    QString text;
};

// Moves the entry `name` of the open folder `parent` to the Trash of its file system, as the
// original `path` (absolute, the folder's real path joined with the name). When `device` and
// `inode` are not 0 the entry must be exactly that one (never through a link): otherwise nothing
// moves (`changed`), and an entry swapped in while the move is made is put back (`notPutBack`
// when it cannot be). Nothing when moved.
std::optional<Failure> move(int parent, const QByteArray& name, const QByteArray& path, uint64_t device = 0,
    uint64_t inode = 0);

} // namespace Trash
