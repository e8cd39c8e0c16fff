// The files Mirev writes itself: replaced whole and atomically, cleaned up, moved aside.
#include "Platform/Files/OwnFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFile {
namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int syncFolder(int fd)
{
    if (::fsync(fd) == 0)
        return 0;
    const int failure = errno;
    return failure == EINVAL || failure == ENOTSUP || failure == EOPNOTSUPP ? 0 : failure;
}

bool replace(const QString& path, const QByteArray& bytes, QString* error, Replacing* replacing)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".new-XXXXXX";
    const auto fail = [&](int failure) {
        if (error)
            *error = reason(failure ? failure : EIO);
        return false;
    };
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // The new name lasts through a crash only once its folder is on disk too.
    const int folder = ok ? ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
    if (ok && folder < 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(failure);
    }
    // Asked last before anything touches what is there (a link to it changes its change time).
    if (replacing && replacing->unchanged && !replacing->unchanged()) {
        replacing->changedMeanwhile = true;
        ::unlink(temporary.constData());
        ::close(folder);
        return fail(EAGAIN);
    }
    // What was there stays under a name of the new files' family until the new name is on disk, so
    // that a folder that cannot be synced gets it back; a crash meanwhile leaves it to removeStale.
    QByteArray kept;
    bool existed = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + ".new-XXXXXX";
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (qsizetype i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        // Linked as the entry itself: a link in the file's place is kept as the link.
        if (::linkat(AT_FDCWD, target.constData(), AT_FDCWD, name.constData(), 0) == 0) {
            kept = name;
            break;
        }
        if (errno == ENOENT)
            existed = false;
        if (errno != EEXIST)
            break;
    }
    // rename replaces the entry itself: a link there is replaced, its target left alone.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        failure = errno;
        ::unlink(temporary.constData());
        if (!kept.isEmpty())
            ::unlink(kept.constData());
        ::close(folder);
        return fail(failure);
    }
    if (const int synced = syncFolder(folder); synced != 0) {
        // A failed sync is a failed write: the old state comes back as far as the folder allows.
        if (!kept.isEmpty())
            ::rename(kept.constData(), target.constData());
        else if (!existed)
            ::unlink(target.constData());
        ::fsync(folder);
        ::close(folder);
        return fail(synced);
    }
    if (!kept.isEmpty() && replacing && !replacing->keepOldAs.isEmpty()
        && ::rename(kept.constData(), replacing->keepOldAs.constData()) == 0) {
        syncFolder(folder);
        kept.clear();
    }
    ::close(folder);
    if (!kept.isEmpty())
        ::unlink(kept.constData());
    return true;
}

bool isNewFileOf(const QByteArray& name, const QByteArray& own)
{
    static constexpr qsizetype suffix = 6;
    if (own.isEmpty() || name.size() != own.size() + 5 + suffix || !name.startsWith(own)
        || name.mid(own.size(), 5) != ".new-")
        return false;
    const char* p = name.constData() + own.size() + 5;
    return std::all_of(p, p + suffix, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

void removeStale(const QString& folder, const std::function<bool(const QByteArray& name)>& isOwn,
                 qint64 olderThanSeconds)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries && listing >= 0)
        ::close(listing);
    // Names first: removing while reading a folder may skip entries.
    QList<QByteArray> stale;
    while (const dirent* entry = entries ? ::readdir(entries) : nullptr) {
        const QByteArray name(entry->d_name);
        const qsizetype at = name.lastIndexOf(".new-");
        if (at > 0 && isNewFileOf(name, name.left(at)) && isOwn(name.left(at)))
            stale.append(name);
    }
    if (entries)
        ::closedir(entries);
    const qint64 now = ::time(nullptr);
    for (const QByteArray& name : std::as_const(stale)) {
        struct stat st {};
        // Only regular files as replace() makes them, and none a running writer may still be filling.
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 && now - st.st_mtim.tv_sec >= olderThanSeconds)
            ::unlinkat(dir, name.constData(), 0);
    }
    ::close(dir);
}

void removeStale(const QString& path, qint64 olderThanSeconds)
{
    const QFileInfo file(path);
    const QByteArray own = QFile::encodeName(file.fileName());
    removeStale(file.path(), [&own](const QByteArray& name) { return name == own; }, olderThanSeconds);
}

bool moveAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    // A folder in the file's place is no file of anyone's: it stays, and is not read.
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::rename(from.constData(), (from + ".unreadable").constData()) == 0;
}

void makeOwnerOnly(const QString& folder, bool files)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    struct stat st {};
    if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::fchmod(dir, st.st_mode & 0700);
    if (!files) {
        ::close(dir);
        return;
    }
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries && listing >= 0)
        ::close(listing);
    while (entries) {
        const dirent* entry = ::readdir(entries);
        if (!entry)
            break;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        // Opened without following a link and without blocking on a pipe; only a regular file is changed.
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat file {};
        if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && (file.st_mode & 077))
            ::fchmod(fd, file.st_mode & 0700);
        ::close(fd);
    }
    if (entries)
        ::closedir(entries);
    ::close(dir);
}

} // namespace OwnFile
