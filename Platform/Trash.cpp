// The freedesktop Trash: the home Trash or the file system's own, info file first, then one rename.
#include "Platform/Trash.h"

#include "Platform/Fd.h"
#include "Platform/Folders.h"
#include "Platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Trash {

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What tells one mount from another: its id where the kernel gives it, else the device.
struct Where {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t mount = 0;
    bool haveMount = false;
    uint32_t uid = 0;
    uint16_t mode = 0;
};

std::optional<Where> where(int at, const char* name)
{
    struct statx st;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] ? 0 : AT_EMPTY_PATH);
    if (::statx(at, name, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &st) != 0)
        return std::nullopt;
    Where w;
    w.device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
    w.inode = st.stx_ino;
    w.haveMount = st.stx_mask & STATX_MNT_ID;
    w.mount = w.haveMount ? st.stx_mnt_id : w.device;
    w.uid = st.stx_uid;
    w.mode = st.stx_mode;
    return w;
}

bool sameMount(const Where& a, const Where& b)
{
    return a.haveMount == b.haveMount ? a.mount == b.mount : a.device == b.device;
}

// A folder inside `at`, made owner-only when missing; never through a link.
Fd folder(int at, const char* name, bool make)
{
    if (make && ::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
        return Fd();
    return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A Trash folder with its files and info folders.
struct Place {
    Fd files;
    Fd info;
    QByteArray topdir;   // empty: the home Trash, whose Path= values are absolute
};

bool openParts(int trash, Place& place)
{
    place.files = folder(trash, "files", true);
    place.info = folder(trash, "info", true);
    return place.files && place.info;
}

std::optional<Place> homeTrash(const Where& item)
{
    // The data folder is made when missing, as the desktop would make it.
    const QString data = QFileInfo(homeFolder()).path();
    if (!Folders::makePrivate(data))
        return std::nullopt;
    const Fd dataFd(::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dataFd)
        return std::nullopt;
    const std::optional<Where> at = where(dataFd.get(), "");
    if (!at || !sameMount(*at, item))
        return std::nullopt;
    const Fd trash = folder(dataFd.get(), "Trash", true);
    const std::optional<Where> trashAt = trash ? where(trash.get(), "") : std::nullopt;
    if (!trashAt || !sameMount(*trashAt, item))
        return std::nullopt;
    Place place;
    if (!openParts(trash.get(), place))
        return std::nullopt;
    return place;
}

// The topmost folder above `path` on the item's mount.
QByteArray topdirOf(const QByteArray& path, const Where& item)
{
    QByteArray top = path;
    while (true) {
        const qsizetype cut = top.lastIndexOf('/');
        const QByteArray up = cut <= 0 ? QByteArray("/") : top.left(cut);
        const std::optional<Where> w = where(AT_FDCWD, up.constData());
        if (!w || !sameMount(*w, item))
            return top == path ? QByteArray() : top;
        if (up == "/")
            return up;
        top = up;
    }
}

std::optional<Place> topdirTrash(const QByteArray& path, const Where& item)
{
    const QByteArray top = topdirOf(path, item);
    if (top.isEmpty())
        return std::nullopt;
    const Fd topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!topFd)
        return std::nullopt;
    const uint32_t uid = ::getuid();
    const QByteArray user = QByteArray::number(uid);
    const auto usable = [&](const Fd& trash) {
        const std::optional<Where> w = trash ? where(trash.get(), "") : std::nullopt;
        return w && w->uid == uid && sameMount(*w, item);
    };
    Place place;
    place.topdir = top;
    // An administrator's .Trash counts only when it is a real folder with the sticky bit.
    const std::optional<Where> shared = where(topFd.get(), ".Trash");
    if (shared && S_ISDIR(shared->mode) && (shared->mode & S_ISVTX)) {
        const Fd sharedFd = folder(topFd.get(), ".Trash", false);
        const Fd mine = sharedFd ? folder(sharedFd.get(), user.constData(), true) : Fd();
        if (usable(mine) && openParts(mine.get(), place))
            return place;
    }
    const Fd own = folder(topFd.get(), (".Trash-" + user).constData(), true);
    if (usable(own) && openParts(own.get(), place))
        return place;
    return std::nullopt;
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
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString data = xdg.startsWith(QLatin1Char('/')) ? QDir::cleanPath(xdg)
                                                           : Folders::home() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

QByteArray encodePath(const QByteArray& path)
{
    return path.toPercentEncoding("/");
}

std::optional<Failure> move(int parent, const QByteArray& name, const QByteArray& path, uint64_t device,
    uint64_t inode)
{
    const auto same = [&](const std::optional<Where>& w) {
        return w && (device == 0 || (w->device == device && w->inode == inode));
    };
    const std::optional<Where> item = where(parent, name.constData());
    if (!item)
        return Failure{Failure::changed, errorText(errno)};
    if (!same(item))
        return Failure{Failure::changed, QStringLiteral("it is no longer the folder that was measured")};

    std::optional<Place> place = homeTrash(*item);
    if (!place)
        place = topdirTrash(path, *item);
    if (!place)
        return Failure{Failure::noTrash, QStringLiteral("there is no Trash Mirev can use on its disk")};

    QByteArray original = path;
    if (!place->topdir.isEmpty())
        original = path.mid(place->topdir == "/" ? 1 : place->topdir.size() + 1);
    const QByteArray info = "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + deletionDate() + "\n";

    // Room for ".trashinfo" and a number within the 255 bytes of a name.
    const QByteArray base = name.left(230);
    for (int n = 1; n < 10'000; ++n) {
        const QByteArray entry = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoName = entry + ".trashinfo";
        const Fd infoFd(::openat(place->info.get(), infoName.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST)
                continue;
            return Failure{Failure::failed, errorText(errno)};
        }
        const auto dropInfo = [&] { ::unlinkat(place->info.get(), infoName.constData(), 0); };
        // The info file is whole and on disk before anything moves.
        if (!SmallFile::writeAll(infoFd.get(), info) || ::fsync(infoFd.get()) != 0) {
            const int error = errno;
            dropInfo();
            return Failure{Failure::failed, errorText(error)};
        }
        if (!same(where(parent, name.constData()))) {
            dropInfo();
            return Failure{Failure::changed, QStringLiteral("it is no longer the folder that was measured")};
        }
        int moved = ::renameat2(parent, name.constData(), place->files.get(), entry.constData(), RENAME_NOREPLACE);
        // A file system without the no-replace flag: the name is checked free just before.
        if (moved != 0 && errno == EINVAL) {
            struct stat st;
            moved = ::fstatat(place->files.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                ? (errno = EEXIST, -1)
                : ::renameat(parent, name.constData(), place->files.get(), entry.constData());
        }
        if (moved != 0) {
            const int error = errno;
            dropInfo();
            if (error == EEXIST)
                continue;
            return Failure{Failure::failed, errorText(error)};
        }
        // What arrived must be what was checked: an entry swapped in meanwhile goes back.
        if (!same(where(place->files.get(), entry.constData()))) {
            if (::renameat2(place->files.get(), entry.constData(), parent, name.constData(), RENAME_NOREPLACE) == 0)
                dropInfo();
            return Failure{Failure::changed, QStringLiteral("it changed while it was being moved")};
        }
        return std::nullopt;
    }
    return Failure{Failure::failed, QStringLiteral("the Trash has too many entries of that name")};
}

} // namespace Trash
