// Sorting processes into app groups, agent sessions and their leftovers, orphans and hogs; the breaches.
#pragma once

#include "Core/Monitor/SystemStats.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/Thresholds.h"

class DesktopApps;
struct DesktopApp;
namespace Programs {
class Sample;
}

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

// Processes summed under one display name.
struct AppGroup {
    QString id;                  // the group name
    uint64_t footprintBytes = 0;
    double cpuPercent = 0;
    QList<Proc> processes;       // in process-list order

    bool operator==(const AppGroup&) const = default;
};

// An AI coding agent and its descendants, or (id -1) the leftovers of ended sessions.
struct AgentSession {
    int32_t id = 0;              // the agent's pid; -1 for the leftovers
    QString tool;                // "ended sessions" for the leftovers
    bool alive = false;
    QList<Proc> members;         // the root first, then its descendants depth-first

    uint64_t footprintBytes() const;
    bool operator==(const AgentSession&) const = default;
};

// Patterns searched anywhere in a text, case-sensitively, built once on first use.
namespace Rx {
// An executable named like a version number ("2.0.14").
const QRegularExpression& version();
// The first application bundle of a command; the capture is its name.
const QRegularExpression& appBundle();
// A command that runs inside an application bundle.
const QRegularExpression& insideApp();
// A command left behind by an agent session.
const QRegularExpression& agentLeftover();
// A browser started with a throw-away automation profile.
const QRegularExpression& automationProfile();

// Whether the pattern is found anywhere in the text.
bool matchesAnywhere(const QRegularExpression& pattern, const QString& text);
}

// Naming and sorting of one sample. Pure functions of their arguments and the current user's id.
namespace Classifier {
const QSet<QString>& interpreters();
const QSet<QString>& launcherWords();
// Command prefixes under which nothing counts as an orphan.
const QStringList& safeRoots();

// The display name: the application bundle, the script an interpreter runs, or the executable;
// "[uid] " in front for another user's process.
QString group(const Proc& proc);
// Forgets what was concluded about processes not in `alive` (a whole sample): the answers kept for
// processes, and the command lines they hold, last only as long as their processes.
void forgetAllBut(const QList<Proc>& alive);
// The agent tool whose root process this is, one of Programs::agentRoots (see Programs::byFields); a
// versioned agent binary whose parent is one of the adopters was left behind by its session.
std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters = {1});
// Runs from inside an application: an application bundle, or a desktop application's program or
// folder (see DesktopApps).
bool insideApp(const Proc& proc, const DesktopApps& apps);
// The desktop application the process runs (DesktopApps::of its command), kept per process while
// the installed applications stay the same.
std::optional<DesktopApp> desktopApp(const Proc& proc, const std::shared_ptr<const DesktopApps>& apps);
// A system program that is never an orphan: where its program lives (Programs::programPath: the
// real executable, however it was typed, or the script an interpreter or a shell runs) begins
// with one of safeRoots. An interpreter that runs no script file (python3 -m …, node -e …) is
// none.
bool isSystemProgram(const Proc& proc);
// Whether the command is one an agent session leaves behind (a dev server, a watcher, a test
// runner…); kept per process.
bool isAgentLeftover(const Proc& proc);

// One text per breached threshold, in the order swap, swap-out, memory, disk, load.
QStringList breaches(const SystemStats& stats, const Thresholds& t);
// Whether a text of breaches() is about memory (swap, swap-out, free memory), not disk or load.
bool isMemoryBreach(const QString& breach);
// Largest footprint first. What a live agent started is summed under the group of its session's
// outermost agent.
QList<AppGroup> groups(const QList<Proc>& procs);
QList<AppGroup> groups(const Programs::Sample& sample);
// The group's processes whose parent is not in it, in list order: the roots of its trees.
QList<int32_t> roots(const AppGroup& group);
// Whether a process may be an orphan before anything is read of it: the user's, not exited, adopted
// by one of `adopters`, and at least orphanMinHours old.
bool mayBeOrphan(const Proc& proc, const QSet<int32_t>& adopters, const Thresholds& t, const QDateTime& now);
// Processes of the user, not exited, adopted by one of the adopters, not managed, no system
// program, not inside an application (the installed ones), no running work of the user's and holding none
// (Programs::Sample::isUserWork anywhere in its tree: a shell that runs a live agent, a multiplexer,
// Mirev, the desktop's own programs), tied to the user's session nowhere in its tree (no window,
// display connection, open terminal, terminal's master side or mounted file system), kept by a
// person nowhere in it (no client from outside, no SIGHUP ignored, no open files that cannot be
// read: Programs::Sample::evidence), no live agent's detached job (Programs::Sample::jobs), and at
// least orphanMinHours old.
QList<Proc> orphans(const QList<Proc>& procs, const QSet<int32_t>& managed, const Thresholds& t,
                    const QDateTime& now);
QList<Proc> orphans(const Programs::Sample& sample, const QSet<int32_t>& managed, const Thresholds& t,
                    const QDateTime& now);
QList<Proc> hogs(const QList<Proc>& procs, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now);
QList<Proc> hogs(const Programs::Sample& sample, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now);
// Real sessions in list order of their roots, the leftovers last. A live session's members are
// its agent's tree, then each of its detached jobs (Programs::Sample::jobs) with its tree.
QList<AgentSession> sessions(const QList<Proc>& procs, const QList<Proc>& orphans);
QList<AgentSession> sessions(const Programs::Sample& sample, const QList<Proc>& orphans);
// The overloads over a Programs::Sample read one sample's processes through it: a sample's
// classification builds it once (with no keep list) and asks every question of that one.

// Whether text starts with any of the prefixes.
bool beginsWithAny(const QString& text, const QStringList& prefixes);
bool beginsWithAny(const CommandLine& command, const QStringList& prefixes);
// The part of a path after its last slash, a trailing slash ignored ("/" stays "/"); the view
// is of the path's own text.
QStringView lastPathComponent(QStringView path);
QString lastPathComponent(const QString& path);
// The executable: the last path component of the command's first word, without the colon of a
// title the program set itself ("postgres: …"); the name when the command is blank.
QString executable(const Proc& proc);
// The command up to its first blank; all of it without one.
QString firstWord(const CommandLine& command);
// The footprints of procs added up.
uint64_t footprints(const QList<Proc>& procs);
}

struct Snapshot;

// The short memory of recent samples: since when processes are busy, how small each app group was
// in the last quarter of an hour, and when groups ran away with memory in the last hour.
struct Trend {
    struct Held {
        QDateTime at;
        QHash<QString, uint64_t> bytes;   // group name → footprint
        bool operator==(const Held&) const = default;
    };
    struct Low {
        uint64_t bytes = 0;
        QDateTime at;
        bool operator==(const Low&) const = default;
    };

    QHash<int32_t, QDateTime> busySince;      // pid → first sample of its run at or above the hog threshold
    QList<Held> held;                         // oldest first, at least 60 s apart, at most 900 s old
    QHash<QString, QList<QDateTime>> runaways; // group → onsets within the last hour, oldest first

    // Folds one sample in.
    void record(const Snapshot& snap, const Thresholds& t);
    // The group's smallest held footprint (0 where a held sample lacks it), the oldest on ties.
    std::optional<Low> low(const QString& group) const;
    // Runaway episodes of the group in the last hour, counting the one being diagnosed.
    int runawayCount(const QString& group) const;

    bool operator==(const Trend&) const = default;

private:
    QSet<QString> runningAway;                // critical holders of the last recorded sample
};
