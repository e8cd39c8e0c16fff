// Workspace: desktop entries matched to running executables, installed entries by name, entry icons.
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// How long what was read stays good: long enough for one redraw of many groups.
constexpr qint64 runningLifeMs = 2000;
// A newly installed or removed application can go unnoticed for up to this long.
constexpr qint64 installedLifeMs = 60000;

// The hicolor theme's size folders, best first.
const QStringList& hicolorSizes()
{
    // iconFile() returns the first match in this order, so moving an entry changes which icon
    // wins.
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

// Loads the entries on first use and again once they are too old. The reference, and iterators
// into it, hold only until a later call reloads. The caches are filled from const methods without
// a lock, so one object serves one thread at a time.
const LinuxWorkspace::Installed& LinuxWorkspace::installed() const
{
    if (!installed_ || installedAge_.elapsed() > installedLifeMs) {
        Installed fresh;
        fresh.entries = DesktopEntries::load(folders_);
        fresh.byExecutable = DesktopEntries::byExecutable(fresh.entries);
        installed_ = std::move(fresh);
        installedAge_.start();
    }
    return *installed_;
}

QList<RunningApplication> LinuxWorkspace::runningApplications() const
{
    if (running_ && runningAge_.elapsed() <= runningLifeMs)
        return *running_;
    const Installed& apps = installed();
    QList<RunningApplication> list;
    QSet<QString> seen;
    // With no entry to match, the walk over the process table is skipped.
    if (!apps.byExecutable.isEmpty()) {
        for (int32_t pid : table_.pids()) {
            const std::optional<QString> exe = table_.executablePath(pid);
            if (!exe)
                continue;
            const auto entry = apps.byExecutable.constFind(*exe);
            // Several processes of one application give one row: the entry's path is the key, so
            // ten processes matching the same entry add it once.
            if (entry == apps.byExecutable.constEnd() || seen.contains(entry->path))
                continue;
            seen.insert(entry->path);
            list.append({ entry->name, entry->path });
        }
    }
    // An empty list is kept too, so finding nothing also spares the next calls a scan. The age
    // counts from the end of the scan.
    running_ = list;
    runningAge_.start();
    return list;
}

std::optional<QString> LinuxWorkspace::entryOfProcess(int32_t pid) const
{
    const std::optional<QString> exe = table_.executablePath(pid);
    if (!exe)
        return std::nullopt;
    const auto entry = installed().byExecutable.constFind(*exe);
    if (entry == installed().byExecutable.constEnd())
        return std::nullopt;
    return entry->path;
}

std::optional<QString> LinuxWorkspace::fullPath(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    // Display names are tried over all entries before any id, so for "editor" an entry named
    // "editor" wins over an earlier one whose id is "editor.desktop". Among equal names the first
    // loaded wins.
    for (const DesktopEntry& entry : installed().entries)
        if (entry.name == name)
            return entry.path;
    const QString id = name + QStringLiteral(".desktop");
    for (const DesktopEntry& entry : installed().entries)
        if (entry.id == id)
            return entry.path;
    return std::nullopt;
}

std::optional<QString> LinuxWorkspace::iconName(const QString& entryPath) const
{
    // No path (the generic application's icon) names no entry: not a file to open.
    if (entryPath.isEmpty())
        return std::nullopt;
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 1 MiB, so a huge file costs no more than that; anything beyond it is not
    // parsed.
    const std::optional<DesktopEntry> entry = DesktopEntries::parse(file.read(1 << 20), QFileInfo(entryPath).fileName());
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    return entry->icon;
}

std::optional<QString> LinuxWorkspace::iconFile(const QString& iconName) const
{
    if (iconName.isEmpty())
        return std::nullopt;
    // An absolute path names the icon file itself, so a missing or unreadable one gives nothing
    // rather than a search of the theme.
    if (QDir::isAbsolutePath(iconName)) {
        const QFileInfo info(iconName);
        return info.isFile() && info.isReadable() ? std::optional(info.filePath()) : std::nullopt;
    }
    // A theme name is one path component; anything else names no icon.
    if (iconName.contains(QLatin1Char('/')) || iconName == QLatin1String("..") || iconName == QLatin1String("."))
        return std::nullopt;
    QStringList bases;
    // Icons lie beside the entry folder: "/usr/share/applications" gives the base "/usr/share".
    // The folders must come without a trailing slash, which would make path() return the folder
    // itself.
    for (const QString& folder : folders_)
        bases.append(QFileInfo(folder).path());
    const QStringList themeTypes { QStringLiteral("svg"), QStringLiteral("png") };
    // Size is the outermost loop, so a better size in a later base beats a worse one in an earlier
    // base: 512x512 in the second wins over 256x256 in the first. Within one size the order of the
    // folders decides, then svg before png.
    for (const QString& size : hicolorSizes())
        for (const QString& base : bases)
            for (const QString& type : themeTypes) {
                const QString path = base + QStringLiteral("/icons/hicolor/") + size + QStringLiteral("/apps/") + iconName
                    + QLatin1Char('.') + type;
                if (QFileInfo(path).isFile())
                    return path;
            }
    // Reached only when no hicolor size has the icon. There are no size folders here, so the order
    // of the bases comes first, and xpm is the last choice in each.
    const QStringList pixmapTypes { QStringLiteral("svg"), QStringLiteral("png"), QStringLiteral("xpm") };
    for (const QString& base : bases)
        for (const QString& type : pixmapTypes) {
            const QString path = base + QStringLiteral("/pixmaps/") + iconName + QLatin1Char('.') + type;
            if (QFileInfo(path).isFile())
                return path;
        }
    return std::nullopt;
}
