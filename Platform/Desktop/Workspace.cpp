// Workspace: desktop entries matched to running executables, installed entries by name, entry icons.
#include "Platform/Desktop/Workspace.h"

#include "Platform/Base/WindowThread.h"
#include "Platform/Desktop/KeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// How long what was read stays good: long enough for one redraw of many groups.
constexpr qint64 runningLifeMs = 2000;
constexpr qint64 installedLifeMs = 60000;

// The hicolor theme's size folders, best first.
const QStringList& hicolorSizes()
{
    // iconFile() returns its first hit, so this order decides which size wins.
    static const QStringList sizes { QStringLiteral("scalable"), QStringLiteral("512x512"), QStringLiteral("256x256"),
        QStringLiteral("128x128"), QStringLiteral("96x96"), QStringLiteral("64x64"), QStringLiteral("48x48"),
        QStringLiteral("32x32"), QStringLiteral("24x24"), QStringLiteral("16x16") };
    return sizes;
}

} // namespace

LinuxWorkspace::LinuxWorkspace(QStringList entryFolders, ProcessTable table)
    : folders_(std::move(entryFolders))
    , table_(std::move(table))
{
}

// Hands out an immutable snapshot: a reload replaces the pointer and leaves the old object alone,
// so a caller may keep references into its entries for as long as it holds the returned pointer.
std::shared_ptr<const LinuxWorkspace::Installed> LinuxWorkspace::installed() const
{
    // Takes a copy of the folders and touches no member, so it can run on a worker without the
    // lock and after this object is gone.
    const auto read = [folders = folders_] {
        auto fresh = std::make_shared<Installed>();
        fresh->entries = DesktopEntries::load(folders);
        fresh->byExecutable = DesktopEntries::byExecutable(fresh->entries);
        return std::shared_ptr<const Installed>(std::move(fresh));
    };
    QMutexLocker locker(&kept_->lock);
    if (kept_->installed && !kept_->age.hasExpired(installedLifeMs))
        return kept_->installed;
    // Only a stale snapshot can be handed out meanwhile. On the very first call there is none, so
    // even the window's thread falls through and reads the folders itself.
    if (kept_->installed && WindowThread::isCurrent()) {
        // The worker captures the shared Kept by value, which keeps the lock and the snapshot
        // alive if the workspace is destroyed before the reading ends.
        WindowThread::reloadAside(kept_->lock, kept_->reloading, [kept = kept_, read] {
            std::shared_ptr<const Installed> fresh = read();
            QMutexLocker done(&kept->lock);
            kept->installed = std::move(fresh);
            kept->age.start();
        });
        return kept_->installed;
    }
    // The folders are read unlocked, so that other threads are not held up by the disk. Two
    // threads may then read at once; the one that finishes last leaves its snapshot, and both
    // results are complete.
    locker.unlock();
    std::shared_ptr<const Installed> fresh = read();
    locker.relock();
    kept_->installed = std::move(fresh);
    kept_->age.start();
    return kept_->installed;
}

// The kept list and its timer are not covered by the lock in Kept, so calls on one object must not
// overlap between threads.
QList<RunningApplication> LinuxWorkspace::runningApplications() const
{
    // running_ is tested first because the timer is started only once a list has been kept. A list
    // aged exactly 2000 ms is still used.
    if (running_ && runningAge_.elapsed() <= runningLifeMs)
        return *running_;
    const std::shared_ptr<const Installed> installedNow = installed();
    const Installed& apps = *installedNow;
    QList<RunningApplication> list;
    QSet<QString> seen;
    // With no executable to match, the walk over the processes could add nothing.
    if (!apps.byExecutable.isEmpty()) {
        for (int32_t pid : table_.pids()) {
            const std::optional<QString> exe = table_.executablePath(pid);
            if (!exe)
                continue;
            const auto entry = apps.byExecutable.constFind(*exe);
            // Duplicates are told by the entry's path, not by the executable: five processes of
            // one program give one item, and so do two executables that lead to the same entry.
            if (entry == apps.byExecutable.constEnd() || seen.contains(entry->path))
                continue;
            seen.insert(entry->path);
            list.append({ entry->name, entry->path });
        }
    }
    // An empty result is kept too; the optional tells "nothing runs" from "not read yet".
    running_ = list;
    runningAge_.start();
    return list;
}

// Asks the process table anew for this pid instead of using the kept running list, so a process
// started a moment ago is found; only the installed entries may be old.
std::optional<QString> LinuxWorkspace::entryOfProcess(int32_t pid) const
{
    const std::optional<QString> exe = table_.executablePath(pid);
    if (!exe)
        return std::nullopt;
    const std::shared_ptr<const Installed> apps = installed();
    const auto entry = apps->byExecutable.constFind(*exe);
    if (entry == apps->byExecutable.constEnd())
        return std::nullopt;
    return entry->path;
}

// Two full passes, so a match by Name anywhere in the list wins over a match by file id earlier in
// it. Both compare case-sensitively: "editor" finds editor.desktop only when no entry has exactly
// that Name.
std::optional<QString> LinuxWorkspace::fullPath(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    const std::shared_ptr<const Installed> apps = installed();
    for (const DesktopEntry& entry : apps->entries)
        if (entry.name == name)
            return entry.path;
    const QString id = name + QStringLiteral(".desktop");
    for (const DesktopEntry& entry : apps->entries)
        if (entry.id == id)
            return entry.path;
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::iconName(const QString& entryPath) const
{
    // No path (the generic application's icon) names no entry: not a file to open.
    if (entryPath.isEmpty())
        return std::nullopt;
    // Parses the file itself rather than searching the snapshot, so a path outside the entry
    // folders works and an edited Icon value shows at once.
    const std::optional<DesktopEntry> entry = DesktopEntries::parse(KeyFile::read(entryPath), QFileInfo(entryPath).fileName());
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    return entry->icon;
}

std::optional<QString> LinuxWorkspace::iconFile(const QString& iconName) const
{
    if (iconName.isEmpty())
        return std::nullopt;
    // An absolute path is final: when it is no readable file, the theme is not searched.
    if (QDir::isAbsolutePath(iconName)) {
        const QFileInfo info(iconName);
        return info.isFile() && info.isReadable() ? std::optional(info.filePath()) : std::nullopt;
    }
    // A theme name is one path component; anything else names no icon.
    if (iconName.contains(QLatin1Char('/')) || iconName == QLatin1String("..") || iconName == QLatin1String("."))
        return std::nullopt;
    QStringList bases;
    // Icons lie beside the entry folder, under the same parent: /usr/share/applications gives
    // /usr/share.
    for (const QString& folder : folders_)
        bases.append(QFileInfo(folder).path());
    const QStringList themeTypes { QStringLiteral("svg"), QStringLiteral("png") };
    // Size is the outermost loop, so a better size in a later folder beats a lesser one in an
    // earlier folder: 512x512 under /usr/share wins over 48x48 under /usr/local/share. Folder
    // order decides only within one size, and svg comes before png within one folder.
    for (const QString& size : hicolorSizes())
        for (const QString& base : bases)
            for (const QString& type : themeTypes) {
                const QString path = base + QStringLiteral("/icons/hicolor/") + size + QStringLiteral("/apps/") + iconName
                    + QLatin1Char('.') + type;
                if (QFileInfo(path).isFile())
                    return path;
            }
    // Reached only when no hicolor size has the icon; here the folder order comes first, then the
    // type.
    const QStringList pixmapTypes { QStringLiteral("svg"), QStringLiteral("png"), QStringLiteral("xpm") };
    for (const QString& base : bases)
        for (const QString& type : pixmapTypes) {
            const QString path = base + QStringLiteral("/pixmaps/") + iconName + QLatin1Char('.') + type;
            if (QFileInfo(path).isFile())
                return path;
        }
    return std::nullopt;
}
