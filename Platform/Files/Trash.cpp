// The freedesktop Trash: the home Trash or the file system's own, info file first, then one rename.
#include "Platform/Files/Trash.h"

#include "Platform/Files/Fd.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Trash {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What an entry is on disk: which file (device and inode), on which mount (its id where the kernel
// gives it, else the device), whose, and of what type and mode.
struct EntryStat {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t mount = 0;
    bool haveMount = false;
    uint32_t uid = 0;
    uint16_t mode = 0;
};

std::optional<EntryStat> entryStat(int at, const char* name)
{
    struct statx st;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] ? 0 : AT_EMPTY_PATH);
    if (::statx(at, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &st) != 0)
        return std::nullopt;
    EntryStat e;
    e.device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
    e.inode = st.stx_ino;
    e.haveMount = st.stx_mask & STATX_MNT_ID;
    e.mount = e.haveMount ? st.stx_mnt_id : e.device;
    e.uid = st.stx_uid;
    e.mode = st.stx_mode;
    return e;
}

// One file system: the same mount and the same device. A btrfs subvolume shares the mount of the
// folder above it but is a device of its own, and the kernel renames nothing across it.
bool sameFileSystem(const EntryStat& a, const EntryStat& b)
{
    return a.device == b.device && (a.haveMount != b.haveMount || a.mount == b.mount);
}

// A folder inside `at`, made owner-only when missing; never through a link.
Fd folder(int at, const char* name, bool make)
{
    if (make && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
        return Fd();
    return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A Trash folder's files and info folders, open.
struct TrashFolder {
    Fd files;
    Fd info;
    QByteArray topdir;   // empty: the home Trash, whose Path= values are absolute
    QByteArray path;     // the Trash folder, for what is said about it
};

bool openParts(int at, TrashFolder& trash)
{
    trash.files = folder(at, "files", true);
    trash.info = folder(at, "info", true);
    return trash.files && trash.info;
}

QString shown(const QByteArray& path) { return Folders::display(QFile::decodeName(path)); }

// What the home Trash is for one item.
struct HomeTrash {
    std::optional<TrashFolder> folder;   // it takes the item
    bool elsewhere = false;              // it is on another file system than the item
    QString refused;                     // why it cannot be used for an item on its file system
};

HomeTrash homeTrash(const EntryStat& item)
{
    HomeTrash out;
    const QByteArray path = QFile::encodeName(homeFolder());
    // The data folder is made when missing, as the desktop would make it; links to it are the user's own.
    const QString data = QFileInfo(homeFolder()).path();
    if (!Folders::makePrivate(data))
        return out;
    const Fd dataFd(::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<EntryStat> dataAt = dataFd ? entryStat(dataFd.get(), "") : std::nullopt;
    if (!dataAt)
        return out;
    // The Trash folder itself, or a link the user made to a folder of theirs (kept on another disk).
    QString refused;
    Fd trashFd;
    const std::optional<EntryStat> entry = entryStat(dataFd.get(), "Trash");
    if (!entry) {
        trashFd = folder(dataFd.get(), "Trash", true);
    } else if (S_ISLNK(entry->mode)) {
        trashFd = Fd(::openat(dataFd.get(), "Trash", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::optional<EntryStat> target = trashFd ? entryStat(trashFd.get(), "") : std::nullopt;
        if (!target)
            refused = QStringLiteral(" is a link to no folder");
        else if (target->uid != ::getuid())
            refused = QStringLiteral(" is a link to a folder that is not yours");
    } else if (S_ISDIR(entry->mode)) {
        trashFd = folder(dataFd.get(), "Trash", false);
    } else {
        refused = QStringLiteral(" is not a folder");
    }
    if (!refused.isEmpty()) {
        // It matters only to what lies where the home Trash would be.
        if (sameFileSystem(*dataAt, item))
            out.refused = QStringLiteral("the Trash folder ") + shown(path) + refused + QStringLiteral(", so Mirev does not use it");
        return out;
    }
    const std::optional<EntryStat> trashAt = trashFd ? entryStat(trashFd.get(), "") : std::nullopt;
    if (!trashAt)
        return out;
    if (!sameFileSystem(*trashAt, item)) {
        out.elsewhere = true;
        return out;
    }
    TrashFolder trash;
    trash.path = path;
    if (openParts(trashFd.get(), trash))
        out.folder = std::move(trash);
    return out;
}

// The topmost folder above `path` on the item's file system.
QByteArray topdirOf(const QByteArray& path, const EntryStat& item)
{
    QByteArray top = path;
    while (true) {
        const qsizetype cut = top.lastIndexOf('/');
        const QByteArray up = cut <= 0 ? QByteArray("/") : top.left(cut);
        const std::optional<EntryStat> w = entryStat(AT_FDCWD, up.constData());
        if (!w || !sameFileSystem(*w, item))
            return top == path ? QByteArray() : top;
        if (up == "/")
            return up;
        top = up;
    }
}

std::optional<TrashFolder> topdirTrash(const QByteArray& top, const EntryStat& item)
{
    const Fd topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!topFd)
        return std::nullopt;
    const uint32_t uid = ::getuid();
    const QByteArray user = QByteArray::number(uid);
    const auto usable = [&](const Fd& folder) {
        const std::optional<EntryStat> w = folder ? entryStat(folder.get(), "") : std::nullopt;
        return w && w->uid == uid && sameFileSystem(*w, item);
    };
    const QByteArray above = top == "/" ? QByteArray() : top;
    TrashFolder trash;
    trash.topdir = top;
    // An administrator's .Trash counts only when it is a real folder with the sticky bit.
    const std::optional<EntryStat> shared = entryStat(topFd.get(), ".Trash");
    if (shared && S_ISDIR(shared->mode) && (shared->mode & S_ISVTX)) {
        const Fd sharedFd = folder(topFd.get(), ".Trash", false);
        const Fd mine = sharedFd ? folder(sharedFd.get(), user.constData(), true) : Fd();
        trash.path = above + "/.Trash/" + user;
        if (usable(mine) && openParts(mine.get(), trash))
            return trash;
    }
    const QByteArray own = ".Trash-" + user;
    const Fd ownFd = folder(topFd.get(), own.constData(), true);
    trash.path = above + '/' + own;
    if (usable(ownFd) && openParts(ownFd.get(), trash))
        return trash;
    return std::nullopt;
}

// Makes what was renamed in or out of a folder last through a crash; 0, or why it could not.
int syncFolder(int at)
{
    const Fd folder(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return errno;
    return ::fsync(folder.get()) == 0 ? 0 : errno;
}

QByteArray deletionDate()
{
    const std::time_t now = std::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return QByteArray(text, qsizetype(n));
}

} // namespace

QString homeFolder()
{
    return Folders::dataHome() + QStringLiteral("/Trash");
}

QByteArray encodePath(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}

std::optional<Failure> move(int parent, const QByteArray& name, const QByteArray& path, uint64_t device,
    uint64_t inode)
{
    const auto isMeasured = [&](const std::optional<EntryStat>& w) {
        return w && (device == 0 || (w->device == device && w->inode == inode));
    };
    const std::optional<EntryStat> item = entryStat(parent, name.constData());
    if (!item)
        return Failure{Failure::changed, errorText(errno)};
    if (!isMeasured(item))
        return Failure{Failure::changed, QStringLiteral("it is no longer the folder that was measured")};

    HomeTrash home = homeTrash(*item);
    if (!home.refused.isEmpty())
        return Failure{Failure::noTrash, home.refused};
    std::optional<TrashFolder> trash = std::move(home.folder);
    const QByteArray top = trash ? QByteArray() : topdirOf(path, *item);
    if (!trash && top.isEmpty())
        return Failure{Failure::noTrash, QStringLiteral("it is the top of a file system of its own, and no Trash on it can take it")};
    if (!trash)
        trash = topdirTrash(top, *item);
    if (!trash && home.elsewhere)
        return Failure{Failure::noTrash, QStringLiteral("the Trash (") + shown(QFile::encodeName(homeFolder()))
            + QStringLiteral(") is on another disk, and Mirev could not make one on this disk")};
    if (!trash)
        return Failure{Failure::noTrash, QStringLiteral("there is no Trash Mirev can use on its disk")};

    QByteArray original = path;
    if (!trash->topdir.isEmpty())
        original = path.mid(trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    const QByteArray info = "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";

    // Room for ".trashinfo" and a number within the 255 bytes of a name.
    const QByteArray base = name.left(230);
    for (int n = 1; n < 10'000; ++n) {
        const QByteArray entry = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoName = entry + ".trashinfo";
        const Fd infoFd(::openat(trash->info.get(), infoName.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST)
                continue;
            return Failure{Failure::failed, errorText(errno)};
        }
        const auto dropInfo = [&] { ::unlinkat(trash->info.get(), infoName.constData(), 0); };
        // The info file is whole and on disk, and listed in its folder, before anything moves: a
        // failed sync is a failed write, and nothing moves.
        if (!OwnFile::writeAll(infoFd.get(), info) || ::fsync(infoFd.get()) != 0 || ::fsync(trash->info.get()) != 0) {
            const int error = errno;
            dropInfo();
            ::fsync(trash->info.get());
            return Failure{Failure::failed, QStringLiteral("the Trash could not record it on disk (") + errorText(error)
                + QStringLiteral("), so it was left where it is")};
        }
        // 0, or the errno of the first sync that failed.
        const auto syncAll = [&] {
            const int results[] = {syncFolder(parent), ::fsync(trash->files.get()) == 0 ? 0 : errno,
                                   ::fsync(trash->info.get()) == 0 ? 0 : errno};
            for (int r : results)
                if (r != 0)
                    return r;
            return 0;
        };
        if (!isMeasured(entryStat(parent, name.constData()))) {
            dropInfo();
            return Failure{Failure::changed, QStringLiteral("it is no longer the folder that was measured")};
        }
        int moved = ::renameat2(parent, name.constData(), trash->files.get(), entry.constData(), RENAME_NOREPLACE);
        // A file system without the no-replace flag: the name is checked free just before.
        if (moved != 0 && errno == EINVAL) {
            struct stat st;
            moved = ::fstatat(trash->files.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                ? (errno = EEXIST, -1)
                : ::renameat(parent, name.constData(), trash->files.get(), entry.constData());
        }
        if (moved != 0) {
            const int error = errno;
            dropInfo();
            if (error == EEXIST)
                continue;
            // The Trash was checked to be on the item's file system; never a bare kernel message.
            // overlayfs without redirect_dir moves a folder of its lower layer only by copying.
            struct statfs fs {};
            if (error == EXDEV && ::fstatfs(parent, &fs) == 0 && fs.f_type == OVERLAYFS_SUPER_MAGIC)
                return Failure{Failure::noTrash, QStringLiteral("the overlay file system it is on could move it to "
                    "the Trash only by copying it, and Mirev never copies")};
            if (error == EXDEV)
                return Failure{Failure::noTrash, QStringLiteral("its Trash (") + shown(trash->path)
                    + QStringLiteral(") is on another file system, and Mirev never copies")};
            return Failure{Failure::failed, errorText(error)};
        }
        // What arrived must be what was checked: an entry swapped in meanwhile goes back.
        if (!isMeasured(entryStat(trash->files.get(), entry.constData()))) {
            const bool back = ::renameat2(trash->files.get(), entry.constData(), parent, name.constData(), RENAME_NOREPLACE) == 0;
            if (back)
                dropInfo();
            syncAll();
            if (!back)
                return Failure{Failure::notPutBack, shown(trash->path + "/files/" + entry)};
            return Failure{Failure::changed, QStringLiteral("it changed while it was being moved")};
        }
        if (const int error = syncAll()) {
            // A move that cannot be made to last is not made: the entry goes back where it was.
            const bool back = ::renameat2(trash->files.get(), entry.constData(), parent, name.constData(), RENAME_NOREPLACE) == 0;
            if (back)
                dropInfo();
            syncAll();
            const QString why = QStringLiteral("the Trash could not record the move on disk (") + errorText(error);
            if (!back)
                return Failure{Failure::failed, why + QStringLiteral("), and it could not be put back: it is in the Trash as ")
                    + shown(trash->path + "/files/" + entry)};
            return Failure{Failure::failed, why + QStringLiteral("), so it was put back where it was")};
        }
        return std::nullopt;
    }
    return Failure{Failure::failed, QStringLiteral("the Trash has too many entries of that name")};
}

} // namespace Trash
