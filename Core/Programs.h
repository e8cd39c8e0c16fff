// Which programs are which: the tables of known programs, and what one process is by them.
#pragma once

#include "Core/ProcessScanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What a process is, as the tables of known programs tell it, with the words shown for it.
struct Program {
    enum class Kind {
        other,            // none of the tables' programs
        mirev,            // Mirev, or a process it started
        agent,            // an AI coding agent: the root of a coding session
        detachedSession,  // a server that keeps the user's shells or buffers alive with no terminal
        desktop,          // one of the desktop's own programs
        system,           // part of the operating system
        database,
        build,
        virtualMachine,
        container,
        install,          // an install or update of packages
        backup,           // a backup or a file copy
        versionControl,   // a git operation
        encode,           // a media encode
    };

    Kind kind = Kind::other;
    // Why such a process is never ended, as a verdict says it before " (name, pid N)": "a database
    // server", "a terminal session", "your desktop's window manager" …; empty for other.
    QString reason;
    // The reason names the program itself ("npm is installing packages"): only the pid follows it.
    bool namesItself = false;
    // The short word a row shows for it: "database", "terminal session", "desktop" …
    QString word;
    // agent: the tool, one of agentRoots().
    QString tool;

    bool operator==(const Program&) const = default;
};

// The tables of known programs and the one answer, per process, of what it is: Mirev, an agent, a
// detached session, one of the desktop's programs, part of the system, a database, a build, a
// virtual machine or container, an install, a backup, a git operation or a media encode. The gate,
// the orphan rule, the diagnosis and the pages read this answer. Pure functions of the process and
// of Mirev's own pid; what a process's own fields tell is kept while it lives.
namespace Programs {

// The agents' tools, in the order tested.
const QStringList& agentRoots();
// Command prefixes of programs that are part of the operating system.
const QStringList& systemRoots();
// Names of the desktop session's own processes: part of the system wherever they run from.
const QSet<QString>& sessionNames();
// Process name → why such a process is never ended.
const QHash<QString, QString>& neverNames();
const QSet<QString>& packageManagers();
// The sub-commands that make a package manager's run an installation, in the order tested.
const QStringList& installWords();
// Process names of database servers.
const QSet<QString>& databases();
// Pieces of group names that mark a virtual machine, in the order tested.
const QStringList& virtualMachines();

// What the process is: the first of Mirev and what it started, a running agent of the user, a
// detached session, a desktop program, part of the system, a never-end name, a package manager
// installing.
Program of(const Proc& proc);

// The reasons of the user's own running work, each followed by " (name, pid N)" in a verdict.
const QString& ownReason();
const QString& ownChildReason();
const QString& codingSessionReason();
const QString& desktopPrefix();

// The agent tool whose root process this is, one of agentRoots. A desktop application's process
// is never one (the Cursor editor's own binary is called cursor); a versioned agent binary whose
// parent is one of the adopters was left behind by its session.
std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters = {1});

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
// Part of the operating system or of the desktop session.
bool isSystem(const Proc& proc);
bool isSessionName(const QString& name);
// A program of the system by its path, or a session process by its name; kept per process.
bool isSystemCommand(const Proc& proc);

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
// The processes that adopt orphans: init (pid 1) and the users' service managers ("systemd --user"
// under init), which Linux desktops make the subreaper of everything the user starts.
QSet<int32_t> adopters(const QList<Proc>& procs);
// Whether the process is a running agent (agentTool, with these adopters), a detached session, a
// desktop program or Mirev's own.
bool isUserSession(const Proc& proc, const QSet<int32_t>& adopters = initAdopter());

} // namespace Programs
