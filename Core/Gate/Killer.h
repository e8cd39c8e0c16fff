// Ending processes: trees by signal through the managed-pid check, applications by a polite request.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class ProcessTable;
class QObject;
class QThreadPool;

// Memory of the managed pids, read at most once per 60 s. Callers on any thread wait for each
// other; a failed read keeps what was known.
class ManagedCache {
public:
    // Nothing when the set cannot be read.
    using Reader = std::function<std::optional<QSet<int32_t>>()>;
    // Seconds on a clock that never goes back.
    using Clock = std::function<double()>;

    ManagedCache(Reader reader, Clock clock);
    QSet<int32_t> pids();

private:
    Reader reader_;
    Clock clock_;
    QMutex lock_;
    std::optional<std::pair<QSet<int32_t>, double>> cache_;
};

// The managed answer of each process, kept by its identity (pid and start ticks): a process not
// seen before is read, one seen before is not, unless a process may have moved between cgroups
// since the last refresh, when every one is read again. Refreshed through a ManagedCache, so at
// most once per 60 s; callers on any thread wait for each other; an empty list keeps what was known.
class ManagedByIdentity {
public:
    // Whether pid's cgroup belongs to a managed unit; nothing when it cannot be read.
    using Reader = std::function<std::optional<bool>(int32_t pid)>;
    // True when a process may have changed cgroup since the previous call.
    using Moved = std::function<bool()>;
    using Clock = ManagedCache::Clock;

    ManagedByIdentity(Reader reader, Moved moved, Clock clock);
    QSet<int32_t> pids(const QList<Proc>& procs);

private:
    // The set for `procs_`, when the cache asks for it.
    std::optional<QSet<int32_t>> refresh();

    Reader reader_;
    Moved moved_;
    QMutex lock_;                         // held while procs_ is set
    const QList<Proc>* procs_ = nullptr;
    QHash<std::pair<int32_t, uint64_t>, bool> answers_;
    ManagedCache cache_;
};

// The one place that ends processes: trees by signal, applications by a polite request.
namespace Killer {
// The process table of /proc, shared by everything that checks start times: its boot time is
// read once, so every start time this process computes agrees with the others.
const ProcessTable& liveTable();
// The kernel's start time of a live pid in whole seconds since 1970.
std::optional<int64_t> startTime(int32_t pid);
// True while the pid is still the process that was sampled: the same start, to the clock tick
// since boot (Proc::startTicks) and to the second (Proc::started). A zombie still is.
bool isSame(const Proc& proc);

// What ending one tree came to.
struct TreeEnd {
    // The root was no longer the sampled process (it had exited, or its pid names a newer one):
    // nothing of its tree was signalled.
    bool rootGone = false;
    QList<int32_t> survivors;   // signalled and still alive at the end, in list order
    // Other processes of the tree, in list order, that had already ended (or whose pid names a
    // newer process) before anything was signalled: they were not signalled.
    QList<int32_t> gone;

    bool operator==(const TreeEnd&) const = default;
};

// SIGTERM to the root's tree in the list (own, still the sampled processes only), a grace polled every
// 100 ms, SIGKILL to what is left, 200 ms (longer, up to 5 s after SIGKILL, only while a killed
// process is still there), and the pids still alive (a zombie has ended: only its parent has not
// reaped it). A root missing from the list or of another user is returned alone
// as a survivor and nothing is signalled. A root that is no longer the sampled process is
// reported as gone, with nothing signalled. Blocks the calling thread.
TreeEnd killTree(int32_t root, const QList<Proc>& procs, double graceSeconds);

bool isAutomationCommand(const QString& command);
bool isAutomationInstance(int32_t pid);

// Asks the windows of the given pids to close; true when any window was asked.
using WindowCloser = std::function<bool(const QSet<int32_t>& pids)>;

// Asks every running application called name to quit: a close request to the windows of its
// tree, and SIGTERM to the root processes of those that had no window asked; both after the
// start-time check, never for one whose tree the safety gate (with the keep list) refuses, and never for a browser with
// an automation profile. Runs on the calling thread's event loop without blocking it, checking
// every 250 ms until all have quit or the timeout passes; then done(true when every one has quit;
// when none matched, true unless processes of that group or entry name still run) is called on a
// later turn of the loop. Destroying context cancels the
// wait. The windows are those of the session's X display, when there is one. The asking (a /proc
// scan, the desktop entries, X round trips) runs on `pool` (the global pool when none), never on
// the calling thread.
void quitApp(const QString& name, double timeoutSeconds, QObject* context, std::function<void(bool)> done,
             QThreadPool* pool = nullptr, const QSet<QString>& keep = {});
void quitAppWith(const WindowCloser& closeWindows, const QString& name, double timeoutSeconds, QObject* context,
                 std::function<void(bool)> done, QThreadPool* pool = nullptr, const QSet<QString>& keep = {});

// The pids among a sample's processes that the service manager runs as services (systemd units,
// the user manager's session, the main program of an app scope), from their cgroups; kept per
// process identity, refreshed every 60 s.
QSet<int32_t> managedPIDs(const QList<Proc>& procs);
// Whether a cgroup v2 path belongs to a managed unit.
bool isManagedCgroup(const QString& path);
// The app scope a cgroup v2 path ends in, the desktop's launch of one application
// ("app-gnome-firefox\x2desr-4242.scope"); empty for any other.
QString appScope(const QString& path);
// The main program among an app scope's processes, which the desktop launched and manages (what
// the app left in its scope is an orphan once it is gone): the one whose pid ends the scope's
// name, else the oldest whose name or executable is one of the name's words (the last part of a
// reverse-DNS one counts: org.gnome.Nautilus names nautilus), else, when the name carries no
// pid, the oldest. None when the name carries the pid of a process that has gone and names no
// other.
std::optional<int32_t> appScopeMain(const QString& scope, const QList<Proc>& members);
// The managed pids of a process table; nothing when the table cannot be listed.
std::optional<QSet<int32_t>> readManaged(const ProcessTable& table);
}
