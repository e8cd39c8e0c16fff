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

bool sameMount(const EntryStat& a, const EntryStat& b)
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

// A Trash folder's files and info folders, open.
struct TrashFolder {
    Fd files;
    Fd info;
    QByteArray topdir;   // empty: the home Trash, whose Path= values are absolute
};

bool openParts(int at, TrashFolder& trash)
{
    trash.files = folder(at, "files", true);
    trash.info = folder(at, "info", true);
    return trash.files && trash.info;
}

std::optional<TrashFolder> homeTrash(const EntryStat& item)
{
    // The data folder is made when missing, as the desktop would make it.
    const QString data = QFileInfo(homeFolder()).path();
    if (!Folders::makePrivate(data))
        return std::nullopt;
    const Fd dataFd(::open(QFile::encodeName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dataFd)
        return std::nullopt;
    const std::optional<EntryStat> at = entryStat(dataFd.get(), "");
    if (!at || !sameMount(*at, item))
        return std::nullopt;
    const Fd trashFd = folder(dataFd.get(), "Trash", true);
    const std::optional<EntryStat> trashAt = trashFd ? entryStat(trashFd.get(), "") : std::nullopt;
    if (!trashAt || !sameMount(*trashAt, item))
        return std::nullopt;
    TrashFolder trash;
    if (!openParts(trashFd.get(), trash))
        return std::nullopt;
    return trash;
}

// The topmost folder above `path` on the item's mount.
QByteArray topdirOf(const QByteArray& path, const EntryStat& item)
{
    QByteArray top = path;
    while (true) {
        const qsizetype cut = top.lastIndexOf('/');
        const QByteArray up = cut <= 0 ? QByteArray("/") : top.left(cut);
        const std::optional<EntryStat> w = entryStat(AT_FDCWD, up.constData());
        if (!w || !sameMount(*w, item))
            return top == path ? QByteArray() : top;
        if (up == "/")
            return up;
        top = up;
    }
}

std::optional<TrashFolder> topdirTrash(const QByteArray& path, const EntryStat& item)
{
    const QByteArray top = topdirOf(path, item);
    if (top.isEmpty())
        return std::nullopt;
    const Fd topFd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!topFd)
        return std::nullopt;
    const uint32_t uid = ::getuid();
    const QByteArray user = QByteArray::number(uid);
    const auto usable = [&](const Fd& folder) {
        const std::optional<EntryStat> w = folder ? entryStat(folder.get(), "") : std::nullopt;
        return w && w->uid == uid && sameMount(*w, item);
    };
    TrashFolder trash;
    trash.topdir = top;
    // An administrator's .Trash counts only when it is a real folder with the sticky bit.
    const std::optional<EntryStat> shared = entryStat(topFd.get(), ".Trash");
    if (shared && S_ISDIR(shared->mode) && (shared->mode & S_ISVTX)) {
        const Fd sharedFd = folder(topFd.get(), ".Trash", false);
        const Fd mine = sharedFd ? folder(sharedFd.get(), user.constData(), true) : Fd();
        if (usable(mine) && openParts(mine.get(), trash))
            return trash;
    }
    const Fd own = folder(topFd.get(), (".Trash-" + user).constData(), true);
    if (usable(own) && openParts(own.get(), trash))
        return trash;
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
    const auto isMeasured = [&](const std::optional<EntryStat>& w) {
        return w && (device == 0 || (w->device == device && w->inode == inode));
    };
    const std::optional<EntryStat> item = entryStat(parent, name.constData());
    if (!item)
        return Failure{Failure::changed, errorText(errno)};
    if (!isMeasured(item))
        return Failure{Failure::changed, QStringLiteral("it is no longer the folder that was measured")};

    std::optional<TrashFolder> trash = homeTrash(*item);
    if (!trash)
        trash = topdirTrash(path, *item);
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
        // The info file is whole and on disk before anything moves.
        if (!SmallFile::writeAll(infoFd.get(), info) || ::fsync(infoFd.get()) != 0) {
            const int error = errno;
            dropInfo();
            return Failure{Failure::failed, errorText(error)};
        }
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
            return Failure{Failure::failed, errorText(error)};
        }
        // What arrived must be what was checked: an entry swapped in meanwhile goes back.
        if (!isMeasured(entryStat(trash->files.get(), entry.constData()))) {
            if (::renameat2(trash->files.get(), entry.constData(), parent, name.constData(), RENAME_NOREPLACE) == 0)
                dropInfo();
            return Failure{Failure::changed, QStringLiteral("it changed while it was being moved")};
        }
        return std::nullopt;
    }
    return Failure{Failure::failed, QStringLiteral("the Trash has too many entries of that name")};
}

} // namespace Trash
