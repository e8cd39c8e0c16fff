// The disk scanner: known caches, old browser builds, idle transcripts and stale build folders.
#include "Core/Disk/DiskScanner.h"

#include "Core/Base/Fmt.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Files/Fd.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/MountTable.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/Trash.h"
#include "Platform/Process/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DiskScanner {

// A walk holds one folder open per level, within the descriptors the process table leaves free.
static_assert(ProcessTable::reservedFiles >= maxDepth + 1 + 512);

namespace {

// The earliest date any folder could carry: a project holding only build output is idle since then.
constexpr int64_t distantPast = -62'135'596'800; // 0001-01-01

// A folder's path and a name (or a relative path) in it, as text or as bytes.
template <typename Path>
Path joined(const Path& folder, const Path& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool hidden(const char* name) { return name[0] == '.'; }

int64_t nanos(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The stop flag of the scan running on this thread, if it has one.
thread_local const std::atomic<bool>* stopFlag = nullptr;

// An open folder that is never a symbolic link, closed with its stream.
struct Folder {
    DIR* dir = nullptr;
    int error = 0;   // errno when it could not be opened
    explicit Folder(int at, const char* name)
    {
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return;
        }
        dir = ::fdopendir(fd);
        if (!dir) {
            error = errno;
            ::close(fd);
        }
    }
    ~Folder()
    {
        if (dir)
            ::closedir(dir);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return ::dirfd(dir); }
};

constexpr unsigned statxMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BLOCKS | STATX_MTIME | STATX_MNT_ID;

bool statEntry(int at, const char* name, struct statx& st)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC | (name[0] ? 0 : AT_EMPTY_PATH);
    return ::statx(at, name, flags, statxMask, &st) == 0;
}

uint64_t device(const struct statx& st) { return ::makedev(st.stx_dev_major, st.stx_dev_minor); }

// Whether an open folder is on btrfs, the one file system whose folders may be file systems of
// their own (subvolumes) on the same mount.
bool onBtrfs(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
}

// One measuring walk: the file system it stays on and what stopped it short.
struct Walk {
    uint64_t device = 0;
    uint64_t mount = 0;
    bool haveMount = false;
    bool btrfs = false;        // the walk's file system is btrfs
    bool crossed = false;      // a mounted file system inside was passed over
    bool subvolume = false;    // a file system of its own inside (another device, no mount) was passed over
    bool tooDeep = false;      // a folder deeper than maxDepth was not entered
    bool outOfFiles = false;   // a folder could not be opened for want of descriptors or memory
    bool hiddenToo = false;    // hidden entries are visited and entered as well

    Walk(const Folder& folder, const struct statx& top, bool everyEntry = false)
        : device(DiskScanner::device(top))
        , mount(top.stx_mnt_id)
        , haveMount(top.stx_mask & STATX_MNT_ID)
        , btrfs(onBtrfs(folder.fd()))
        , hiddenToo(everyEntry)
    {
    }
    // Whether an entry is the root of another mount: bind mounts of the same file system included.
    bool mountRoot(const struct statx& st) const
    {
        if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            return MountTable::isMountRoot(st);
        if (haveMount && (st.stx_mask & STATX_MNT_ID))
            return st.stx_mnt_id != mount;
        return S_ISDIR(st.stx_mode) && DiskScanner::device(st) != device;
    }
    // Whether an entry leaves the walk's file system: another mount, or a folder of another device
    // on the same mount of btrfs (a subvolume). Either is passed over, and noted. Elsewhere another
    // device on the same mount is the same file system: overlayfs gives the files of each of its
    // layers that layer's device.
    bool leaves(const struct statx& st)
    {
        if (mountRoot(st))
            crossed = true;
        else if (btrfs && S_ISDIR(st.stx_mode) && DiskScanner::device(st) != device)
            subvolume = true;
        else
            return false;
        return true;
    }
};

// Calls visit(statx) for every visible entry below the open folder on the walk's file system,
// entering the visible folders (never through a link, never into another mount or device, at most
// maxDepth levels). Hidden entries are neither counted nor entered, but a mount among them is noted.
template <typename Visit>
void walk(const Folder& folder, Walk& w, int depth, Visit&& visit)
{
    while (const dirent* entry = ::readdir(folder.dir)) {
        if (stopping())
            return;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG && entry->d_type != DT_DIR)
            continue;
        struct statx st;
        if (!statEntry(folder.fd(), name, st))
            continue;
        if (w.leaves(st) || (hidden(name) && !w.hiddenToo))
            continue;
        visit(st);
        if (!S_ISDIR(st.stx_mode))
            continue;
        if (depth >= maxDepth) {
            w.tooDeep = true;
            continue;
        }
        const Folder inner(folder.fd(), name);
        if (inner.dir)
            walk(inner, w, depth + 1, visit);
        else if (inner.error == EMFILE || inner.error == ENFILE || inner.error == ENOMEM)
            w.outOfFiles = true;
    }
}

// Nanoseconds since 1970 as a date; INT64_MIN (nothing seen) is the distant past.
QDateTime date(int64_t nanoseconds)
{
    const int64_t ms = nanoseconds == INT64_MIN ? distantPast * 1000 : nanoseconds / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QByteArray pathBytes(const QString& path) { return QFile::encodeName(path); }

std::optional<QList<MountTable::Mount>> mountTable(const Places& where)
{
    return where.mountTable ? where.mountTable() : MountTable::read();
}

// The path of an open descriptor as the kernel has it (links resolved).
QByteArray realPathOf(int fd)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 && buffer[0] == '/' ? QByteArray(buffer, n) : QByteArray();
}

QString shown(const QByteArray& path) { return Fmt::visible(Folders::display(QFile::decodeName(path))); }

// Why a folder must stay, from its own real path, its statx and its parent's, what its walk met and
// the mount table; empty when it may go.
QString blockedBy(const QByteArray& real, const struct statx& st, const struct statx& parent, const Walk& w,
    const std::optional<QList<MountTable::Mount>>& mounts)
{
    const bool parentMount = (st.stx_mask & STATX_MNT_ID) && (parent.stx_mask & STATX_MNT_ID);
    if (MountTable::isMountRoot(st) || (parentMount && st.stx_mnt_id != parent.stx_mnt_id))
        return QStringLiteral("is a mounted file system, so it is not moved");
    if (w.btrfs && device(st) != device(parent))
        return QStringLiteral("is a file system of its own (a btrfs subvolume), so it is not moved");
    if (!mounts)
        return QStringLiteral("is not moved: Mirev could not read the list of mounted file systems");
    const QByteArray inside = real.isEmpty() ? QByteArray() : MountTable::firstAtOrBelow(*mounts, real);
    if (!inside.isEmpty() && inside != real)
        return QStringLiteral("holds a mounted file system (") + shown(inside) + QStringLiteral("), so it is not moved");
    if (!inside.isEmpty())
        return QStringLiteral("is a mounted file system, so it is not moved");
    if (w.crossed)
        return QStringLiteral("holds a mounted file system, so it is not moved");
    if (w.subvolume)
        return QStringLiteral("holds a file system of its own (a btrfs subvolume), so it is not moved");
    if (w.outOfFiles)
        return QStringLiteral("ran out of open files while measuring it, so it is only partly counted and not moved");
    if (w.tooDeep)
        return QStringLiteral("has folders more than ") + QString::number(maxDepth)
            + QStringLiteral(" levels deep, so it is only partly counted and not moved");
    return {};
}

// Measures the open folder `top` at the real path `real` (its parent's statx beside it) on its own
// file system, and says whether it may go. With `everyEntry` the hidden ones count and are looked
// through as well: all that a move would carry.
Measure measureOpen(const Folder& top, const struct statx& st, const struct statx& parent, const QByteArray& real,
    const std::optional<QList<MountTable::Mount>>& mounts, bool everyEntry = false)
{
    Measure m;
    m.device = device(st);
    m.inode = st.stx_ino;
    Walk w(top, st, everyEntry);
    walk(top, w, 0, [&](const struct statx& entry) {
        if (S_ISREG(entry.stx_mode))
            m.bytes += uint64_t(entry.stx_blocks) * 512;
    });
    m.blocked = blockedBy(real, st, parent, w, mounts);
    return m;
}

using Mounts = std::optional<QList<MountTable::Mount>>;

// Measures a folder by its path (never through a link at its end), with the mount table the scan read.
Measure measureIn(const QByteArray& folder, const Mounts& mounts)
{
    const Folder top(AT_FDCWD, folder.constData());
    struct statx st, parent;
    if (!top.dir || !statEntry(top.fd(), "", st) || !statEntry(top.fd(), "..", parent))
        return {};
    return measureOpen(top, st, parent, realPathOf(top.fd()), mounts);
}

// The visible entries of a folder (never through a link) whose type reads as a folder.
QList<QByteArray> subfolders(const QByteArray& folder)
{
    QList<QByteArray> out;
    const Folder dir(AT_FDCWD, folder.constData());
    if (!dir.dir)
        return out;
    while (const dirent* entry = ::readdir(dir.dir)) {
        if (hidden(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        out.append(joined(folder, QByteArray(entry->d_name)));
    }
    return out;
}

// Entry names of a folder in listing order, hidden ones kept only when asked.
QList<QByteArray> names(const QString& folder, bool withHidden)
{
    QList<QByteArray> out;
    const Folder dir(AT_FDCWD, pathBytes(folder).constData());
    if (!dir.dir)
        return out;
    while (const dirent* entry = ::readdir(dir.dir)) {
        const char* n = entry->d_name;
        if ((n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) || (!withHidden && hidden(n)))
            continue;
        out.append(QByteArray(n));
    }
    return out;
}

// The real path of a folder with the links in it resolved; empty when it does not exist.
QByteArray realPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    const QByteArray out(real);
    std::free(real);
    return out;
}

// An item found at `path`, measured as `m`.
Reclaimable found(const QByteArray& path, const QString& kind, const Measure& m, const QString& note)
{
    return {QFile::decodeName(path), kind, m.bytes, note, path, m.device, m.inode, m.blocked};
}

double daysSince(const QDateTime& then)
{
    return double(QDateTime::currentMSecsSinceEpoch() - then.toMSecsSinceEpoch()) / 1000.0 / 86'400.0;
}

QString days(double value) { return Decimal::fixed(value, 0); }

QByteArray lastComponent(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The position of the version suffix's hyphen ("-" and lower-case hexadecimal digits at the end), or -1.
qsizetype suffixAt(const QString& name)
{
    const qsizetype at = name.lastIndexOf(QLatin1Char('-'));
    if (at < 0 || at + 1 == name.size())
        return -1;
    for (qsizetype i = at + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return -1;
    }
    return at;
}

// The latest modification time of the folder's own entries other than build folders and ".git".
QDateTime sourceMtime(const QByteArray& folder)
{
    int64_t newest = INT64_MIN;
    const Folder dir(AT_FDCWD, folder.constData());
    if (dir.dir) {
        const QSet<QString>& build = buildDirs();
        while (const dirent* entry = ::readdir(dir.dir)) {
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            const QString name = QFile::decodeName(n);
            if (name == QLatin1String(".git") || build.contains(name))
                continue;
            struct stat st;
            if (::fstatat(dir.fd(), n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                newest = std::max(newest, nanos(st.st_mtim));
        }
    }
    return date(newest);
}

// The build folders at most `depth` levels below a folder whose project is idle.
QList<Reclaimable> staleUnder(const QByteArray& folder, int depth, const Mounts& mounts)
{
    QList<Reclaimable> items;
    if (depth < 1)
        return items;
    for (const QByteArray& entry : subfolders(folder)) {
        const QString name = QFile::decodeName(lastComponent(entry));
        if (buildDirs().contains(name)) {
            const double age = daysSince(sourceMtime(folder));
            if (age > idleDays) {
                const Measure m = measureIn(entry, mounts);
                if (m.bytes > folderLimit)
                    items.append(found(entry, name, m, QStringLiteral("project idle ") + days(age) + QStringLiteral(" days")));
            }
        } else {
            items.append(staleUnder(entry, depth - 1, mounts));
        }
    }
    return items;
}

} // namespace

QString ReclaimError::description() const
{
    switch (kind) {
    case OutsideKnownRoots:
        return Fmt::visible(field) + QStringLiteral(" is not a cache or a build folder Mirev found, so it was left where it is.");
    case Changed:
        return Fmt::visible(field) + QStringLiteral(" is no longer the folder Mirev measured (") + why
            + QStringLiteral("), so it was left where it is.");
    case Blocked:
        return Fmt::visible(field) + QLatin1Char(' ') + why + QLatin1Char('.');
    case MountsUnknown:
        return QStringLiteral("Mirev could not read the list of mounted file systems, so it moved nothing.");
    case NotPutBack:
        return Fmt::visible(field) + QStringLiteral(" changed while it was being moved, and Mirev could not put back what "
                                                    "took its place: it is in the Trash as ")
            + Fmt::visible(why) + QLatin1Char('.');
    case OwnerRunning:
        return field + QStringLiteral(" is running and may be using it. Quit ") + field
            + QStringLiteral(" first; nothing was changed.");
    case MoveFailed:
        break;
    }
    // Qt's error texts end without a full stop; the sentence around this one needs it.
    QString text = field.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("the Trash refused it");
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

const Places& places()
{
    static const Places made = [] {
        Places p;
        p.home = QDir::cleanPath(Folders::home());
        const QString cache = Folders::cacheHome();
        const auto home = [&](const char* relative) { return joined(p.home, QString::fromUtf8(relative)); };
        const auto cached = [&](const char* relative) { return joined(cache, QString::fromUtf8(relative)); };
        p.caches = {
            {cached("pnpm"), QStringLiteral("pnpm cache")},
            {home(".npm/_cacache"), QStringLiteral("npm cache")},
            {home(".npm/_npx"), QStringLiteral("npx cache")},
            {cached("pip"), QStringLiteral("pip cache")},
            // The second pip row is the same folder as the first here; listed once.
            {QString(), QStringLiteral("pip cache")},
            {cached("Homebrew"), QStringLiteral("Homebrew cache")},
            {home(".cargo/registry"), QStringLiteral("cargo registry")},
            {QString(), QStringLiteral("Xcode DerivedData")},
            {cached("google-chrome"), QStringLiteral("Chrome cache")},
            {QString(), QStringLiteral("Xcode cache")},
            {cached("puppeteer"), QStringLiteral("Puppeteer browsers")},
            {cached("uv"), QStringLiteral("uv cache")},
            {cached("codex-runtimes"), QStringLiteral("Codex runtimes")},
            {cached("huggingface"), QStringLiteral("Hugging Face cache")},
            {QString(), QStringLiteral("Claude app VM bundle")},
        };
        // The app's VM bundle has no place on Linux, so no cache here has an owner.
        p.playwright = cached("ms-playwright");
        p.transcripts = home(".claude/projects");
        p.isRunning = &DiskScanner::isRunning;
        return p;
    }();
    return made;
}

const QSet<QString>& buildDirs()
{
    static const QSet<QString> names = {
        QStringLiteral("node_modules"), QStringLiteral(".next"), QStringLiteral(".turbo"), QStringLiteral("dist"),
        QStringLiteral("build"), QStringLiteral("target"), QStringLiteral(".venv"), QStringLiteral("venv"),
        QStringLiteral("DerivedData"), QStringLiteral(".pytest_cache"),
    };
    return names;
}

StopWhen::StopWhen(const std::atomic<bool>& stop)
    : previous_(stopFlag)
{
    stopFlag = &stop;
}

StopWhen::~StopWhen()
{
    stopFlag = previous_;
}

bool stopping()
{
    return stopFlag && stopFlag->load(std::memory_order_relaxed);
}

QStringList defaultProjectRoots()
{
    return {joined(places().home, QStringLiteral("Projects"))};
}

Measure measure(const QByteArray& folder, const Places& where)
{
    return measureIn(folder, mountTable(where));
}

uint64_t directorySize(const QString& folder)
{
    return measure(pathBytes(folder)).bytes;
}

QDateTime newestMtime(const QString& folder)
{
    return newestBelow(pathBytes(folder));
}

QDateTime newestBelow(const QByteArray& folder)
{
    int64_t newest = INT64_MIN;
    const Folder top(AT_FDCWD, folder.constData());
    struct statx st;
    if (top.dir && statEntry(top.fd(), "", st)) {
        Walk w(top, st);
        walk(top, w, 0, [&](const struct statx& entry) {
            newest = std::max(newest, int64_t(entry.stx_mtime.tv_sec) * 1'000'000'000 + entry.stx_mtime.tv_nsec);
        });
    }
    return date(newest);
}

QDateTime newestSourceMtime(const QString& folder)
{
    return sourceMtime(pathBytes(folder));
}

QList<Reclaimable> staleBuildDirs(const QString& folder, int depth)
{
    return staleUnder(pathBytes(folder), depth, mountTable(places()));
}

QString family(const QString& name)
{
    const qsizetype at = suffixAt(name);
    return at < 0 ? name : name.left(at);
}

int64_t version(const QString& name)
{
    const QByteArray part = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toLatin1();
    if (part.isEmpty())
        return -1;
    int64_t value = -1;
    const char* end = part.constData() + part.size();
    const auto [ptr, error] = std::from_chars(part.constData(), end, value);
    if (error != std::errc() || ptr != end || value < 0)
        return -1;
    return value;
}

QStringList oldVersions(const QStringList& names)
{
    QHash<QString, QStringList> groups;
    for (const QString& name : names)
        if (!name.startsWith(QLatin1Char('.')) && suffixAt(name) >= 0)
            groups[family(name)].append(name);
    QStringList old;
    for (QStringList& group : groups) {
        std::sort(group.begin(), group.end(), [](const QString& a, const QString& b) {
            const int64_t va = version(a), vb = version(b);
            return va != vb ? va < vb : a < b;
        });
        group.removeLast();
        old.append(group);
    }
    std::sort(old.begin(), old.end());
    return old;
}

bool isRunning(const QString& app)
{
    const ProcessTable table;
    const uint32_t me = ::getuid();
    for (int32_t pid : table.pids()) {
        const std::optional<ProcessRecord> record = table.read(pid);
        if (record && record->ruid == me && !record->kernelThread && record->name == app)
            return true;
    }
    return false;
}

QString resolved(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // The longest existing prefix is resolved; what does not exist yet is appended as written.
    QString head = QDir::cleanPath(absolute);
    QString tail;
    while (true) {
        char* real = ::realpath(pathBytes(head).constData(), nullptr);
        if (real) {
            const QString done = QFile::decodeName(real);
            std::free(real);
            return QDir::cleanPath(tail.isEmpty() ? done : joined(done, tail));
        }
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return QDir::cleanPath(absolute);
        const QString last = head.mid(cut + 1);
        tail = tail.isEmpty() ? last : last + QLatin1Char('/') + tail;
        head = head.left(cut);
    }
}

QString resolvedAbove(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype cut = clean.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return clean;
    const QString parent = resolved(cut == 0 ? QStringLiteral("/") : clean.left(cut));
    return parent == QLatin1String("/") ? parent + clean.mid(cut + 1) : parent + clean.mid(cut);
}

bool isReclaimable(const QString& path, const QStringList& projectRoots, const Places& where)
{
    for (const Cache& cache : where.caches)
        if (!cache.path.isEmpty() && path == resolvedAbove(cache.path))
            return true;
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut <= 0 ? QStringLiteral("/") : path.left(cut);
    const QString last = path.mid(cut + 1);
    for (const QString& folder : {where.playwright, where.transcripts})
        if (!folder.isEmpty() && parent == resolved(folder) && !last.startsWith(QLatin1Char('.')) && !last.isEmpty())
            return true;
    if (buildDirs().contains(last)) {
        for (const QString& root : projectRoots) {
            QString r = resolved(root);
            if (!r.endsWith(QLatin1Char('/')))
                r += QLatin1Char('/');
            if (path.startsWith(r) && path.size() > r.size())
                return true;
        }
    }
    return false;
}

std::optional<ReclaimError> reclaim(const Reclaimable& item, const QStringList& projectRoots, const Places& where)
{
    const QByteArray path = item.path.isEmpty() ? pathBytes(item.id) : item.path;
    const qsizetype cut = path.lastIndexOf('/');
    const QByteArray name = path.mid(cut + 1);
    if (cut < 0 || name.isEmpty() || name == "." || name == "..")
        return ReclaimError{ReclaimError::OutsideKnownRoots, item.id};
    const auto changed = [&](const QString& why) { return ReclaimError{ReclaimError::Changed, item.id, why}; };
    // The links above the folder are the user's own (a cache folder kept on another disk); the
    // folder itself is never followed.
    const QByteArray parent = realPath(cut == 0 ? QByteArray("/") : path.left(cut));
    if (parent.isEmpty())
        return changed(QStringLiteral("the folder that held it is gone"));
    const QByteArray real = joined(parent, name);
    const QString realName = QFile::decodeName(real);
    if (!isReclaimable(realName, projectRoots, where))
        return ReclaimError{ReclaimError::OutsideKnownRoots, item.id};
    for (auto owner = where.owners.cbegin(); owner != where.owners.cend(); ++owner)
        if (resolvedAbove(owner.key()) == realName && where.isRunning && where.isRunning(owner.value()))
            return ReclaimError{ReclaimError::OwnerRunning, owner.value()};
    if (!item.blocked.isEmpty())
        return ReclaimError{ReclaimError::Blocked, item.id, item.blocked};

    // The folder that holds it, reached with no link on the way.
    int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& part : parent.split('/')) {
        if (part.isEmpty() || at < 0)
            continue;
        const int next = ::openat(at, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    if (at < 0)
        return changed(QStringLiteral("the folder that held it changed"));
    const Fd held(at);

    struct statx st;
    if (!statEntry(at, name.constData(), st))
        return changed(QStringLiteral("it is gone"));
    if (S_ISLNK(st.stx_mode))
        return changed(QStringLiteral("it is a symbolic link now"));
    if (!S_ISDIR(st.stx_mode))
        return changed(QStringLiteral("it is no longer a folder"));
    if (item.device != 0 && (device(st) != item.device || st.stx_ino != item.inode))
        return changed(QStringLiteral("another folder has taken its place"));

    // Whatever the scan saw, the folder is looked through again for a file system inside it, by the
    // mount table and by each entry's own mount and device: one mounted since would move with it.
    const std::optional<QList<MountTable::Mount>> mounts = mountTable(where);
    if (!mounts)
        return ReclaimError{ReclaimError::MountsUnknown, item.id};
    const Folder top(at, name.constData());
    struct statx opened, parentSt;
    if (!top.dir || !statEntry(top.fd(), "", opened) || device(opened) != device(st) || opened.stx_ino != st.stx_ino)
        return changed(QStringLiteral("another folder has taken its place"));
    if (!statEntry(at, "", parentSt))
        return changed(QStringLiteral("the folder that held it changed"));
    const QString blocked = measureOpen(top, st, parentSt, real, mounts, true).blocked;
    if (!blocked.isEmpty())
        return ReclaimError{ReclaimError::Blocked, item.id, blocked};

    const std::optional<Trash::Failure> failure = Trash::move(at, name, real, device(st), st.stx_ino);
    if (!failure)
        return std::nullopt;
    if (failure->kind == Trash::Failure::changed)
        return changed(failure->text);
    if (failure->kind == Trash::Failure::notPutBack)
        return ReclaimError{ReclaimError::NotPutBack, item.id, failure->text};
    return ReclaimError{ReclaimError::MoveFailed, failure->text};
}

QList<Reclaimable> scan(const QStringList& projectRoots, const Progress& progress, const Places& where)
{
    const auto report = [&](int done, int total) {
        if (progress)
            progress(done, total);
    };
    // A project root that is the user's own link (~/Projects → /data/work) is resolved once, here.
    QList<QByteArray> projects;
    for (const QString& root : projectRoots) {
        const QByteArray real = realPath(pathBytes(root));
        if (!real.isEmpty())
            projects.append(subfolders(real));
    }
    const int fixed = int(where.caches.size());
    const int total = fixed + 2 + int(projects.size());
    // Read once for the whole scan: on a container host it runs to megabytes.
    const Mounts mounts = mountTable(where);

    QList<Reclaimable> items;
    for (int i = 0; i < fixed && !stopping(); ++i) {
        const Cache& cache = where.caches.at(i);
        report(i + 1, total);
        if (cache.path.isEmpty())
            continue;
        const auto owner = where.owners.constFind(cache.path);
        if (owner != where.owners.cend() && where.isRunning && where.isRunning(owner.value()))
            continue;
        const Measure m = measureIn(pathBytes(cache.path), mounts);
        if (m.bytes <= cacheLimit)
            continue;
        const QString note = owner != where.owners.cend()
            ? QStringLiteral("downloaded again when ") + owner.value() + QStringLiteral(" next needs it")
            : QStringLiteral("recreated on next use");
        items.append(found(pathBytes(cache.path), cache.label, m, note));
    }

    QHash<QString, QByteArray> playwright;
    for (const QByteArray& name : names(where.playwright, true))
        playwright.insert(QFile::decodeName(name), name);
    for (const QString& name : oldVersions(playwright.keys())) {
        const QByteArray path = joined(pathBytes(where.playwright), playwright.value(name));
        const Measure m = measureIn(path, mounts);
        if (m.bytes > folderLimit)
            items.append(found(path, QStringLiteral("Old Playwright browser"), m,
                QStringLiteral("a newer ") + family(name) + QStringLiteral(" is installed")));
    }
    report(fixed + 1, total);

    for (const QByteArray& name : names(where.transcripts, false)) {
        const QByteArray path = joined(pathBytes(where.transcripts), name);
        const double age = daysSince(newestBelow(path));
        if (age <= idleDays)
            continue;
        const Measure m = measureIn(path, mounts);
        if (m.bytes > folderLimit)
            items.append(found(path, QStringLiteral("Claude Code transcripts"), m,
                QStringLiteral("last session ") + days(age) + QStringLiteral(" days ago \u00b7 your history, not a cache")));
    }
    report(fixed + 2, total);

    for (int k = 0; k < projects.size() && !stopping(); ++k) {
        const QByteArray& project = projects.at(k);
        if (!buildDirs().contains(QFile::decodeName(lastComponent(project))))
            items.append(staleUnder(project, 2, mounts));
        report(fixed + 3 + k, total);
    }

    std::stable_sort(items.begin(), items.end(), [](const Reclaimable& a, const Reclaimable& b) {
        return a.bytes > b.bytes;
    });
    return items;
}

} // namespace DiskScanner
