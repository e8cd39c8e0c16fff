// Sorting processes into app groups, agent sessions and their leftovers, orphans and hogs; the breaches.
#pragma once

#include "Core/ProcessScanner.h"
#include "Core/SystemStats.h"
#include "Core/Thresholds.h"

class DesktopApps;
struct DesktopApp;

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

bool found(const QRegularExpression& pattern, const QString& text);
}

// Naming and sorting of one sample. Pure functions of their arguments and the current user's id.
namespace Classifier {
const QSet<QString>& interpreters();
const QSet<QString>& launcherWords();
const QStringList& agentRoots();
// Command prefixes of programs that are part of the operating system.
const QStringList& systemRoots();
// Names of the desktop session's own processes: part of the system wherever they run from.
const QSet<QString>& sessionNames();
// Command prefixes under which nothing counts as an orphan.
const QStringList& safeRoots();

// The display name: the application bundle, the script an interpreter runs, or the executable;
// "[uid] " in front for another user's process.
QString group(const Proc& proc);
// Forgets what was concluded about processes not in `alive` (a whole sample): the answers kept for
// processes, and the command lines they hold, last only as long as their processes.
void forgetAllBut(const QList<Proc>& alive);
// The agent tool whose root process this is, one of agentRoots. A desktop application's process
// is never one (the Cursor editor's own binary is called cursor); a versioned agent binary whose
// parent is one of the adopters was left behind by its session.
std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters = {1});
// Runs from inside an application: an application bundle, or a desktop application's program or
// folder (see DesktopApps).
bool insideApp(const Proc& proc, const DesktopApps& apps);
// The desktop application the process runs (DesktopApps::of its command), kept per process while
// the installed applications stay the same.
std::optional<DesktopApp> desktopApp(const Proc& proc, const std::shared_ptr<const DesktopApps>& apps);
// A system program that is never an orphan: its command begins with one of safeRoots, unless it
// is an interpreter (/usr/bin/node, python3 …) whose script lies outside them.
bool isSystemProgram(const QString& command);
// Part of the operating system or of the desktop session.
bool isSystem(const Proc& proc);
bool isSessionName(const QString& name);
// A program of the system by its path, or a session process by its name; kept per process.
bool isSystemCommand(const Proc& proc);
// Whether the command is one an agent session leaves behind (a dev server, a watcher, a test
// runner…); kept per process.
bool isAgentLeftover(const Proc& proc);

// The user's own running work, recognised from one process. Never an orphan, never ended, paused or
// demoted by Mirev, whatever its parent.
//
// Sessions that run detached by design: a server that keeps the user's shells or buffers alive with
// no terminal attached. Detaching makes init or the user manager its parent at once, so by the
// orphan test alone every one would be "left running". On Linux these are the terminal
// multiplexers (tmux and its fork tmate, GNU screen, whose server calls itself SCREEN, zellij,
// abduco, dtach), mosh-server (a shell kept for a roaming client), Emacs started as a daemon
// (--daemon, --fg-daemon: unsaved buffers) and the master connection of SSH connection sharing
// ("ssh: PATH [mux]": every shared session goes through it). Recognised by the process name or the
// executable's basename, as they are started by name from a shell and their command lines do not
// begin with a system folder. Everything below such a server (its shells and what they run) is
// reached through it: its tree is never ended.
// The reason such a session is never ended; nothing for any other process.
std::optional<QString> detachedSession(const Proc& proc);
// The reasons detachedSession() gives.
struct DetachedReasons {
    QString terminal = QStringLiteral("a terminal session");
    QString remoteShell = QStringLiteral("a remote shell session");
    QString editor = QStringLiteral("an editor session");
    QString sharedSsh = QStringLiteral("a shared SSH connection");

    QStringList all() const { return {terminal, remoteShell, editor, sharedSsh}; }
};
const DetachedReasons& detachedReasons();
// The desktop's own programs: the window manager, the panel or shell, the notification server, the
// compositor, the session bus, the input method, and the display server, session manager, key
// agents, sound server, settings daemons and portals they rest on. Linux has no single registry of
// them (X11 names only some through selection owners: WM_S0, _NET_WM_CM_S0,
// _NET_SYSTEM_TRAY_S0; D-Bus names the notification server and the input method by bus names), and
// they run from /usr/bin like any program, so they are recognised by name: the process name, or
// the executable's basename when the kernel cut the name short, against a table of the known
// programs of GNOME, KDE Plasma, Xfce, LXDE/LXQt, MATE, Cinnamon, Budgie and the stand-alone window
// managers, bars and daemons. The role it plays in the desktop; nothing for any other process.
std::optional<QString> desktopRole(const Proc& proc);
// Which process is Mirev: the application names its own pid at start. Until then nothing is Mirev's
// own (a test's children are the test's to end).
void setOwnPid(int32_t pid);
std::optional<int32_t> ownPid();
// Mirev itself, or a process Mirev started (its parent is Mirev).
bool isOwn(const Proc& proc);
// The pids of Mirev and everything below it in the list; empty until the pid is named.
QSet<int32_t> ownTree(const QList<Proc>& procs);
// Init alone, the adopter of orphans where no other is known.
const QSet<int32_t>& initAdopter();
// Whether the process is a running agent (agentTool, with these adopters), a detached session, a
// desktop program or Mirev's own.
bool isUserSession(const Proc& proc, const QSet<int32_t>& adopters = initAdopter());

// One text per breached threshold, in the order swap, swap-out, memory, disk, load.
QStringList breaches(const SystemStats& stats, const Thresholds& t);
// Largest footprint first.
QList<AppGroup> groups(const QList<Proc>& procs);
// The processes that adopt orphans: init (pid 1) and the users' service managers ("systemd --user"
// under init), which Linux desktops make the subreaper of everything the user starts.
QSet<int32_t> adopters(const QList<Proc>& procs);
// Processes of the user adopted by one of the adopters, not managed, no system program, not inside
// an application (the installed ones), no user session and holding none (isUserSession anywhere in
// its tree: a shell that runs a live agent, a multiplexer, Mirev), and at least orphanMinHours old.
QList<Proc> orphans(const QList<Proc>& procs, const QSet<int32_t>& managed, const Thresholds& t,
                    const QDateTime& now);
QList<Proc> hogs(const QList<Proc>& procs, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now);
// Real sessions in list order of their roots, the leftovers last.
QList<AgentSession> sessions(const QList<Proc>& procs, const QList<Proc>& orphans);

// The part of a path after its last slash, a trailing slash ignored ("/" stays "/").
QString lastPathComponent(const QString& path);
// The executable: the last path component of the command's first word; the name when the command
// is blank.
QString executable(const Proc& proc);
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
