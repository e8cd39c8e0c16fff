// The disk scanner: known caches, old browser builds, idle transcripts and stale build folders.
#include "Core/DiskScanner.h"

#include "Platform/Decimal.h"
#include "Platform/Folders.h"
#include "Platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DiskScanner {

namespace {

// The earliest date any folder could carry: a project holding only build output is idle since then.
constexpr int64_t distantPast = -62'135'596'800; // 0001-01-01

// The slash test keeps a folder of "/" from giving a double slash: "/" and "a" make "/a", "/home"
// and "a" make "/home/a".
QString join(const QString& folder, const QString& relative)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

QString cacheHome(const QString& home)
{
    // An unset, empty or relative value falls back to ".cache" under the home folder; the XDG base
    // directory rules say a relative path here is to be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    return xdg.startsWith(QLatin1Char('/')) ? QDir::cleanPath(xdg) : join(home, QStringLiteral(".cache"));
}

// Also true for "." and "..", which is what keeps walk() from entering the folder itself or its
// parent again.
bool hidden(const char* name) { return name[0] == '.'; }

// The cast comes before the multiplication so that the product is formed in 64 bits whatever the
// width of time_t.
int64_t nanos(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The stop flag of the scan running on this thread, if it has one.
thread_local const std::atomic<bool>* stopFlag = nullptr;

// An open folder that is never a symbolic link, closed with its stream.
struct Folder {
    DIR* dir = nullptr;
    explicit Folder(int at, const char* name)
    {
        // O_NOFOLLOW refuses a link only in the last part of the name; links further up are still
        // followed. O_DIRECTORY makes a plain file fail here too, so callers need only test dir
        // for null.
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // On success the stream owns the descriptor and closedir() closes both; on failure it is
        // still ours, hence the close below.
        dir = ::fdopendir(fd);
        if (!dir)
            ::close(fd);
    }
    ~Folder()
    {
        if (dir)
            ::closedir(dir);
    }
    // A copy would close the same stream twice.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // Valid only while dir is not null, and only as long as this object lives.
    int fd() const { return ::dirfd(dir); }
};

// Calls visit(parent fd, entry, stat) for every visible entry below the open folder, entering the
// visible folders (never through a link). With statFolders false, folders known by d_type are not stat'ed.
template <typename Visit>
void walk(const Folder& folder, bool statFolders, Visit&& visit)
{
    while (const dirent* entry = ::readdir(folder.dir)) {
        // Each level of the recursion makes this test before its next entry, so a stop unwinds the
        // whole walk; totals gathered by then are partial.
        if (stopping())
            return;
        if (hidden(entry->d_name))
            continue;
        struct stat st;
        bool isDir = entry->d_type == DT_DIR;
        bool haveStat = false;
        // Regular files are stat'ed for their size and time, unknown types because some file
        // systems leave d_type unset, and folders only when asked. Links, sockets and the like
        // reach visit with a null pointer, so visitors must test for it.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_REG || (isDir && statFolders)) {
            // An entry that vanished since it was listed is skipped.
            if (::fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            haveStat = true;
            isDir = S_ISDIR(st.st_mode);
        }
        visit(haveStat ? &st : nullptr);
        if (isDir) {
            // Opened relative to the parent's descriptor, so renaming a folder higher up does not
            // derail the walk. If the entry cannot be opened, or has become a link, its contents
            // are skipped although visit has already seen it. One descriptor stays open per level.
            const Folder inner(folder.fd(), entry->d_name);
            if (inner.dir)
                walk(inner, statFolders, visit);
        }
    }
}

// Nanoseconds since 1970 as a date; INT64_MIN (nothing seen) is the distant past.
QDateTime date(int64_t nanoseconds)
{
    // INT64_MIN is tested first because dividing it would give a date in the seventeenth century
    // instead of the "nothing seen" value.
    const int64_t ms = nanoseconds == INT64_MIN ? distantPast * 1000 : nanoseconds / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// The visible entries of a folder (never through a link) whose type reads as a folder.
QStringList subfolders(const QString& folder)
{
    QStringList out;
    // The temporary byte array lives until the end of this statement, which is enough: the
    // constructor does not keep the name.
    const Folder dir(AT_FDCWD, local(folder).constData());
    if (!dir.dir)
        return out;
    while (const dirent* entry = ::readdir(dir.dir)) {
        if (hidden(entry->d_name))
            continue;
        struct stat st;
        // Asks for the type of each entry without following links, so a link to a folder is left
        // out.
        if (::fstatat(dir.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        out.append(join(folder, QFile::decodeName(entry->d_name)));
    }
    return out;
}

// Entry names of a folder in listing order, hidden ones kept only when asked.
QStringList names(const QString& folder, bool withHidden)
{
    QStringList out;
    const Folder dir(AT_FDCWD, local(folder).constData());
    if (!dir.dir)
        return out;
    while (const dirent* entry = ::readdir(dir.dir)) {
        const char* n = entry->d_name;
        // "." and ".." are dropped even when hidden names are wanted.
        if ((n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) || (!withHidden && hidden(n)))
            continue;
        out.append(QFile::decodeName(n));
    }
    return out;
}

double daysSince(const QDateTime& then)
{
    // Negative for a time in the future, which therefore never counts as idle. The distant past
    // gives more than 719,162 days, far over idleDays.
    return double(QDateTime::currentMSecsSinceEpoch() - then.toMSecsSinceEpoch()) / 1000.0 / 86'400.0;
}

QString days(double value) { return Decimal::fixed(value, 0); }

QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, so the whole text is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The position of the version suffix's hyphen ("-" and lower-case hexadecimal digits at the end), or -1.
qsizetype suffixAt(const QString& name)
{
    // "chromium-1148" gives 8; "chromium-", "chromium" and "chromium-11B" give -1, the last
    // because upper-case digits are refused.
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

} // namespace

QString ReclaimError::description() const
{
    switch (kind) {
    case OutsideKnownRoots:
        return field + QStringLiteral(" is not a cache or a build folder Mirev found, so it was left where it is.");
    case OwnerRunning:
        return field + QStringLiteral(" is running and may be using it. Quit ") + field
            + QStringLiteral(" first; nothing was changed.");
    case MoveFailed:
        break;
    }
    // Qt's error texts end without a full stop; the sentence around this one needs it.
    QString text = field.trimmed();
    // A text that is empty after trimming becomes "the Trash refused it."
    if (text.isEmpty())
        text = QStringLiteral("the Trash refused it");
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

const Places& places()
{
    // The language runs this initialiser once even when several threads arrive together. Later
    // changes to the environment are not noticed.
    static const Places made = [] {
        Places p;
        p.home = QDir::cleanPath(Folders::home());
        const QString cache = cacheHome(p.home);
        const auto home = [&](const char* relative) { return join(p.home, QString::fromUtf8(relative)); };
        const auto cached = [&](const char* relative) { return join(cache, QString::fromUtf8(relative)); };
        // Rows with an empty path stay in the list because scan() counts each row as a progress
        // step. Users of the list must skip them: resolved() would turn an empty path into the
        // working folder.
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
    // Names match exactly, case included. The set steers several places at once: staleBuildDirs()
    // looks for these names, newestSourceMtime() ignores them, scan() passes over projects called
    // so, and isReclaimable() accepts them below a project root. A name added here therefore also
    // widens what reclaim() will move.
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
    // Only the address is kept, so the flag must outlive this object.
    stopFlag = &stop;
}

StopWhen::~StopWhen()
{
    // Puts back the flag of an enclosing StopWhen. Nesting works only when the objects end in
    // reverse order on the thread that made them.
    stopFlag = previous_;
}

bool stopping()
{
    // Relaxed order is enough because the flag guards no other data. A thread without a flag never
    // stops.
    return stopFlag && stopFlag->load(std::memory_order_relaxed);
}

QStringList defaultProjectRoots()
{
    return {join(places().home, QStringLiteral("Projects"))};
}

uint64_t directorySize(const QString& folder)
{
    const Folder top(AT_FDCWD, local(folder).constData());
    if (!top.dir)
        return 0;
    uint64_t total = 0;
    // Folders need no stat here, since their own blocks are not counted. st_blocks is in units of
    // 512 bytes: a file with 8 blocks adds 4096, and a sparse file adds only what is allocated. A
    // file with two hard links below the folder is counted twice.
    walk(top, false, [&](const struct stat* st) {
        if (st && S_ISREG(st->st_mode))
            total += uint64_t(st->st_blocks) * 512;
    });
    return total;
}

QDateTime newestMtime(const QString& folder)
{
    int64_t newest = INT64_MIN;
    const Folder top(AT_FDCWD, local(folder).constData());
    // Folders are stat'ed here because adding, removing or renaming an entry changes only the
    // folder's time. The top folder's own time is not considered.
    if (top.dir)
        walk(top, true, [&](const struct stat* st) {
            if (st)
                newest = std::max(newest, nanos(st->st_mtim));
        });
    return date(newest);
}

QDateTime newestSourceMtime(const QString& folder)
{
    int64_t newest = INT64_MIN;
    const Folder dir(AT_FDCWD, local(folder).constData());
    if (dir.dir) {
        const QSet<QString>& build = buildDirs();
        while (const dirent* entry = ::readdir(dir.dir)) {
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            const QString name = QFile::decodeName(n);
            // Counting these would let a build or a git command alone make an idle project look
            // active. Other hidden entries do count, unlike in walk().
            if (name == QLatin1String(".git") || build.contains(name))
                continue;
            struct stat st;
            if (::fstatat(dir.fd(), n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                newest = std::max(newest, nanos(st.st_mtim));
        }
    }
    return date(newest);
}

QList<Reclaimable> staleBuildDirs(const QString& folder, int depth)
{
    QList<Reclaimable> items;
    // Each level down uses up one of depth. With 2, as scan() passes, "project/build" and
    // "project/app/build" are examined, but "project/a/b/build" is not.
    if (depth < 1)
        return items;
    for (const QString& entry : subfolders(folder)) {
        const QString name = lastComponent(entry);
        if (buildDirs().contains(name)) {
            // The age is that of the folder holding the build folder, not of the build folder
            // itself. When it holds nothing else, the distant past makes it idle.
            const double age = daysSince(newestSourceMtime(folder));
            if (age > idleDays) {
                // The full walk for the size comes only after the cheaper age test has passed.
                const uint64_t size = directorySize(entry);
                if (size > folderLimit)
                    items.append({entry, name, size, QStringLiteral("project idle ") + days(age) + QStringLiteral(" days")});
            }
        } else {
            // Only folders that are not build output are entered, so a "dist" inside
            // "node_modules" is never listed separately.
            items.append(staleBuildDirs(entry, depth - 1));
        }
    }
    return items;
}

QString family(const QString& name)
{
    // "chromium-1148" gives "chromium"; a name without a version suffix is its own family.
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
    // The whole part must be digits: "12ab" stops at the "a" and gives -1, as does a number too
    // large for 64 bits.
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
        // Versions compare as numbers, so 999 comes before 1148, which a text comparison would
        // reverse. Suffixes that are not decimal all count as -1: they sort before the decimal
        // ones, and by name among themselves.
        std::sort(group.begin(), group.end(), [](const QString& a, const QString& b) {
            const int64_t va = version(a), vb = version(b);
            return va != vb ? va < vb : a < b;
        });
        // Drops the newest, which is to be kept. A group is only made by appending to it, so it is
        // never empty here. From chromium-1140, chromium-1148 and firefox-1400 only chromium-1140
        // remains as old.
        group.removeLast();
        old.append(group);
    }
    // QHash has no fixed order, so without this sort the result could differ from run to run.
    std::sort(old.begin(), old.end());
    return old;
}

bool isRunning(const QString& app)
{
    const ProcessTable table;
    const uint32_t me = ::getuid();
    for (int32_t pid : table.pids()) {
        const std::optional<ProcessRecord> record = table.read(pid);
        // A process whose record cannot be read is passed over.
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
        // realpath() fails when any part is missing, so the loop cuts one part off the end and
        // tries again. If "/home/u/link" leads to "/data" and "new" does not exist,
        // "/home/u/link/new/x" takes three tries and gives "/data/new/x". The buffer comes from
        // malloc() and must be freed.
        char* real = ::realpath(local(head).constData(), nullptr);
        if (real) {
            const QString done = QFile::decodeName(real);
            std::free(real);
            return QDir::cleanPath(tail.isEmpty() ? done : join(done, tail));
        }
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        // Not even the topmost part could be resolved, so the cleaned path is returned as it is.
        if (cut <= 0)
            return QDir::cleanPath(absolute);
        const QString last = head.mid(cut + 1);
        // Parts are cut from the right, so each goes in front of those already collected.
        tail = tail.isEmpty() ? last : last + QLatin1Char('/') + tail;
        head = head.left(cut);
    }
}

bool isReclaimable(const QString& path, const QStringList& projectRoots, const Places& where)
{
    // The given path must already be resolved. The known places are resolved here as well, so a
    // cache reached through a link still matches.
    for (const Cache& cache : where.caches)
        if (!cache.path.isEmpty() && path == resolved(cache.path))
            return true;
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut <= 0 ? QStringLiteral("/") : path.left(cut);
    const QString last = path.mid(cut + 1);
    // Only direct children count: neither the folder itself nor anything deeper inside a child is
    // accepted.
    for (const QString& folder : {where.playwright, where.transcripts})
        if (!folder.isEmpty() && parent == resolved(folder) && !last.startsWith(QLatin1Char('.')) && !last.isEmpty())
            return true;
    if (buildDirs().contains(last)) {
        for (const QString& root : projectRoots) {
            QString r = resolved(root);
            // With the slash, a root "/home/u/Projects" does not match "/home/u/Projects2/build".
            // The root itself is not accepted either, even when it is named like a build folder.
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
    const QString path = resolved(item.id);
    // Both refusals come before the data folder is made, so a refused item leaves the disk
    // untouched.
    if (!isReclaimable(path, projectRoots, where))
        return ReclaimError{ReclaimError::OutsideKnownRoots, item.id};
    // Owners are keyed by unresolved paths, so each key is resolved before comparing. The test for
    // an empty isRunning matters because calling an empty std::function throws.
    for (auto owner = where.owners.cbegin(); owner != where.owners.cend(); ++owner)
        if (resolved(owner.key()) == path && where.isRunning && where.isRunning(owner.value()))
            return ReclaimError{ReclaimError::OwnerRunning, owner.value()};
    // The Trash lives in the data folder. Qt makes "Trash" there but not a missing data folder, and
    // then falls back to the working folder; so the data folder is made first, and without it
    // nothing moves.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !Folders::makePrivate(data))
        return ReclaimError{ReclaimError::MoveFailed, QStringLiteral("The Trash folder could not be made.")};
    QFile folder(path);
    if (!folder.moveToTrash())
        return ReclaimError{ReclaimError::MoveFailed, folder.errorString()};
    return std::nullopt;
}

QList<Reclaimable> scan(const QStringList& projectRoots, const Progress& progress, const Places& where)
{
    const auto report = [&](int done, int total) {
        if (progress)
            progress(done, total);
    };
    // The projects are listed before anything is measured because the first progress report
    // already needs the total.
    QStringList projects;
    for (const QString& root : projectRoots)
        projects.append(subfolders(root));
    const int fixed = int(where.caches.size());
    // One step per cache row, one for the browsers, one for the transcripts and one per project:
    // 15 rows and 4 projects make 21, and the last project reports 15 + 3 + 3 = 21.
    const int total = fixed + 2 + int(projects.size());

    QList<Reclaimable> items;
    for (int i = 0; i < fixed && !stopping(); ++i) {
        const Cache& cache = where.caches.at(i);
        report(i + 1, total);
        if (cache.path.isEmpty())
            continue;
        const auto owner = where.owners.constFind(cache.path);
        // A cache whose owner is running is left out before the costly walk.
        if (owner != where.owners.cend() && where.isRunning && where.isRunning(owner.value()))
            continue;
        const uint64_t size = directorySize(cache.path);
        // The limit itself is not enough: a cache of exactly 52,428,800 bytes is skipped.
        if (size <= cacheLimit)
            continue;
        const QString note = owner != where.owners.cend()
            ? QStringLiteral("downloaded again when ") + owner.value() + QStringLiteral(" next needs it")
            : QStringLiteral("recreated on next use");
        items.append({cache.path, cache.label, size, note});
    }

    for (const QString& name : oldVersions(names(where.playwright, true))) {
        const QString path = join(where.playwright, name);
        const uint64_t size = directorySize(path);
        if (size > folderLimit)
            items.append({path, QStringLiteral("Old Playwright browser"), size,
                QStringLiteral("a newer ") + family(name) + QStringLiteral(" is installed")});
    }
    report(fixed + 1, total);

    for (const QString& name : names(where.transcripts, false)) {
        const QString path = join(where.transcripts, name);
        // The age is taken before the size. If a stop cuts this walk short the age may come out
        // too high, but while the flag stays set directorySize() then returns 0 and the folder is
        // not listed. An empty folder drops out by its size in the same way.
        const double age = daysSince(newestMtime(path));
        if (age <= idleDays)
            continue;
        const uint64_t size = directorySize(path);
        if (size > folderLimit)
            items.append({path, QStringLiteral("Claude Code transcripts"), size,
                QStringLiteral("last session ") + days(age) + QStringLiteral(" days ago \u00b7 your history, not a cache")});
    }
    report(fixed + 2, total);

    for (int k = 0; k < projects.size() && !stopping(); ++k) {
        const QString& project = projects.at(k);
        // A project that is itself named like build output is not searched, yet it still reports
        // its step so that the count reaches the total.
        if (!buildDirs().contains(lastComponent(project)))
            items.append(staleBuildDirs(project, 2));
        report(fixed + 3 + k, total);
    }

    // Stable, so items of equal size keep the order in which they were found: caches, browsers,
    // transcripts, build folders.
    std::stable_sort(items.begin(), items.end(), [](const Reclaimable& a, const Reclaimable& b) {
        return a.bytes > b.bytes;
    });
    return items;
}

} // namespace DiskScanner
