// The disk scanner: known caches, old browser builds, idle transcripts and stale build folders.
#pragma once

#include "Platform/Files/MountTable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

// One folder the disk scan found.
struct Reclaimable {
    QString id;        // the folder's path as the scan reached it (links not resolved)
    QString kind;      // the cache's label, "Old Playwright browser", … or the build folder's name
    uint64_t bytes = 0;
    QString note;      // why it may go
    // The path's own bytes; id shows a name that is not valid UTF-8 with replacement characters.
    // Empty: id's local encoding.
    QByteArray path {};
    // The folder the scan measured, never through a link; 0: not known.
    uint64_t device = 0;
    uint64_t inode = 0;
    // Why it is left where it is (a mounted file system in it, a walk cut short); empty: it can go.
    QString blocked {};

    bool operator==(const Reclaimable&) const = default;

    // What names this very folder when it is ticked and moved: its path's own bytes, one character
    // each (id when there are none), so two folders whose names show alike (bytes that are not
    // UTF-8) are never taken for one another.
    QString key() const { return path.isEmpty() ? id : QString::fromLatin1(path); }
};

// Finds folders under the home folder that can go to the Trash without losing work, measures them,
// and moves one to the Trash after checking again that it is a place it knows. Holds no state; the
// only change it ever makes is the one move in reclaim(). Symbolic links are never followed or
// measured; sizes are allocated blocks of visible regular files.
namespace DiskScanner {

// One fixed cache folder: its absolute path (empty when the tool has no place on Linux) and label.
struct Cache {
    QString path;
    QString label;
};

// Where the scanner looks and what it asks of the running programs. The real one is places();
// tests hand in their own.
struct Places {
    QString home;
    QList<Cache> caches;               // fifteen rows, in order
    QHash<QString, QString> owners;    // a cache's path, exactly as in caches → the app using it
    QString playwright;                // one entry per downloaded browser build
    QString transcripts;               // one entry per project of the agent
    std::function<bool(const QString& app)> isRunning;
    // The mount table; none: MountTable::read().
    std::function<std::optional<QList<MountTable::Mount>>()> mountTable {};
};

// Made once, on first use, from HOME and XDG_CACHE_HOME.
const Places& places();
// The ten folder names that count as build output.
const QSet<QString>& buildDirs();
// The home folder's "Projects".
QStringList defaultProjectRoots();

constexpr uint64_t cacheLimit = 52'428'800;
constexpr uint64_t folderLimit = 20'971'520;
constexpr double idleDays = 30.0;
// Levels a measuring walk enters below a folder; a deeper folder is not measured whole.
constexpr int maxDepth = 1000;

using Progress = std::function<void(int done, int total)>;

// While one lives on a thread, the disk scans on that thread end soon after `stop` turns true:
// every walk through a folder ends at its next entry, and scan() returns what it has found.
class StopWhen {
public:
    explicit StopWhen(const std::atomic<bool>& stop);
    ~StopWhen();
    StopWhen(const StopWhen&) = delete;
    StopWhen& operator=(const StopWhen&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether the scan on this thread was asked to stop.
bool stopping();

// Every place in order (caches, old browser builds, idle transcripts, stale build folders), largest
// first (stable). Reports progress exactly `total` times on the calling thread unless stopped (see
// StopWhen); never fails.
QList<Reclaimable> scan(const QStringList& projectRoots, const Progress& progress,
    const Places& where = places());

// Why reclaim() left a folder where it is.
struct ReclaimError {
    enum Kind { OutsideKnownRoots, OwnerRunning, MoveFailed, Changed, Blocked, MountsUnknown, NotPutBack };
    Kind kind = MoveFailed;
    // The item's id, the owner's name, or the Trash's own error text; for Changed and Blocked
    // the item's id, and `why` says what; for NotPutBack the item's id, and `why` where in the
    // Trash the entry that took its place went
    QString field {};
    QString why {};

    // The sentence shown to the user; always ends with a full stop.
    QString description() const;
};

// Resolves the links above the item (never the item itself), checks it is a known place whose owner
// is not running, that it is still the folder the scan measured (same device and inode, not a link)
// and that no other file system is in it (by the whole mount table, which must be readable, and by
// a walk through it), and moves that very folder to the Trash. Nothing when moved; on an error
// nothing was changed, except NotPutBack, which says what was.
std::optional<ReclaimError> reclaim(const Reclaimable& item, const QStringList& projectRoots,
    const Places& where = places());

// The helpers of scan() and reclaim().
bool isReclaimable(const QString& resolvedPath, const QStringList& projectRoots, const Places& where);
// What measuring one folder found.
struct Measure {
    uint64_t bytes = 0;
    uint64_t device = 0;   // the folder itself; 0 when it could not be opened
    uint64_t inode = 0;
    QString blocked;       // why it must stay (see Reclaimable::blocked)
};
// Measures a folder (never through a link at its end) on its own file system: allocated bytes of
// the visible regular files below it; other file systems inside (mounts, btrfs subvolumes) are
// neither entered nor counted, and keep it where it is.
Measure measure(const QByteArray& folder, const Places& where = places());
// Allocated bytes of the visible regular files below a folder; 0 for a link, a file or a missing folder.
uint64_t directorySize(const QString& folder);
// The latest modification time of any visible entry below the folder; the distant past when none.
QDateTime newestMtime(const QString& folder);
QDateTime newestBelow(const QByteArray& folder);
// The latest modification time of the folder's own entries other than build folders and ".git".
QDateTime newestSourceMtime(const QString& folder);
QList<Reclaimable> staleBuildDirs(const QString& folder, int depth);
QStringList oldVersions(const QStringList& names);
QString family(const QString& name);
// The decimal version after the last hyphen; -1 when it is not a decimal number that fits.
int64_t version(const QString& name);
// True when one of the user's running processes has exactly this executable name.
bool isRunning(const QString& app);
// The path with its symbolic links resolved and standardised; a missing tail is kept as written.
QString resolved(const QString& path);
// The path with the links above its last part resolved; the last part is kept as it is.
QString resolvedAbove(const QString& path);

} // namespace DiskScanner
