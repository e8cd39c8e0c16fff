// Which programs are which: the one table of known programs and what a process is by it.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

// What a process is, as the table of known programs tells it, with the words shown for it.
struct Program {
    enum class Kind {
        other,            // none of the table's programs
        mirev,            // a running Mirev of the user, or a process Mirev started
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
    // agent: known by a versioned binary alone, which is its session's only while its parent lives.
    bool versioned = false;
    // desktop: runs from a folder of the system, so part of the system whatever it serves.
    bool systemFolder = false;

    bool operator==(const Program&) const = default;
};

// The table of known programs and the one answer, per process, of what it is: Mirev, an agent, a
// detached session, one of the desktop's programs, part of the system, a database, a build, a
// virtual machine or container, an install, a backup or copy, a git operation or a media encode,
// with the reason a verdict gives and the word a row shows. The gate, the orphan rule, the
// diagnosis and the pages read this answer. What a process's own fields tell is kept while it lives.
namespace Programs {

// The agents' tools, in the order tested.
const QStringList& agentRoots();
// Command prefixes of programs that are part of the operating system.
const QStringList& systemRoots();
// Names of the desktop session's own processes: part of the system while they serve it.
const QSet<QString>& sessionNames();
bool isSessionName(const QString& name);
// Process name → why such a process is never ended: the designed list and Linux's own.
const QHash<QString, QString>& neverNames();
const QSet<QString>& packageManagers();
// The sub-commands that make a package manager's run an installation, in the order tested.
const QStringList& installWords();
// Process names of database servers.
const QSet<QString>& databases();
// Pieces of group names that mark a virtual machine, in the order tested.
const QStringList& virtualMachines();

// The reasons a verdict gives for the user's own running work and a kept program, each followed
// by " (name, pid N)".
const QString& ownReason();
const QString& ownChildReason();
const QString& codingSessionReason();
const QString& desktopPrefix();
const QString& keptReason();
// Whether command is one the user asked to keep running. A short list is compared whole, which
// compares lengths first, so that a sample of thousands of long command lines hashes none of them.
bool kept(const QSet<QString>& keep, const CommandLine& command);
// Begins the caution of a process inside a live agent's session: "part of a coding session
// (claude, pid 7)".
const QString& sessionPartPrefix();
// The reason of a tree whose every process has exited and waits to be reaped.
const QString& endedReason();
// The reasons of the detached sessions.
struct DetachedReasons {
    QString terminal = QStringLiteral("a terminal session");
    QString remoteShell = QStringLiteral("a remote shell session");
    QString editor = QStringLiteral("an editor session");
    QString sharedSsh = QStringLiteral("a shared SSH connection");

    QStringList all() const { return {terminal, remoteShell, editor, sharedSsh}; }
};
const DetachedReasons& detachedReasons();
// Every word byFields() gives, for the pages' legends.
QStringList words();
// The word of the program a never reason names ("a build in progress" gives "build"; the kept and
// ended reasons give "kept" and "ended"); nothing for a reason of no program.
std::optional<QString> wordOf(const QString& reason);

// What the process is by its own fields, the first that holds of:
// - Mirev: a process of the user named mirev, or one whose parent is this Mirev (the application
//   names its pid, setOwnPid); a copy under another name only the gate knows (Sample::byFile);
// - an agent of the user: its executable is named like a tool, or an interpreter runs a script so
//   named (node …/gemini, python3 …/aider: the rule that names the group "node: gemini"), or it is
//   a tool's native build named for its target (codex-x86_64-unknown-linux-musl), or a binary named
//   like a version in a tool's folder (…/claude/versions/2.0.14). A desktop application's process
//   is never one (the Cursor editor's own binary is called cursor);
// - a detached session: a server that keeps the user's shells or buffers alive with no terminal
//   attached, so that detaching makes init or the user manager its parent at once: the terminal
//   multiplexers (tmux and its fork tmate, GNU screen, whose server calls itself SCREEN, zellij,
//   abduco, dtach), mosh-server (a shell kept for a roaming client), Emacs as a daemon (--daemon,
//   -daemon, --fg-daemon, --bg-daemon: unsaved buffers) and the master connection of SSH connection
//   sharing ("ssh: PATH [mux]"). Everything below one is reached through it;
// - a desktop program: the window manager, the panel or shell, the notification server, the
//   compositor, the session bus, the input method, and the display server, session manager, key
//   agents, sound server, settings daemons and portals they rest on. Linux has no registry of them
//   and they run from /usr/bin like any program, so they are known by name against the programs of
//   GNOME, KDE Plasma, Xfce, LXDE/LXQt, MATE, Cinnamon, Budgie and the stand-alone window managers,
//   bars and daemons; whether one serves this session, a sample tells (Sample::byParents);
// - part of the system, by its folder or its name;
// - a never-end name: a database, a git operation, a build, a virtual machine or container, an
//   install or update, a backup or copy, a media encode;
// - a package manager installing.
// A process goes by its name, the executable's basename (a name the kernel cut to 15 bytes, an
// argv[0] such as SCREEN) and, run by an interpreter, its script's basename.
Program byFields(const Proc& proc);

// Which process is Mirev: the application names its own pid at start. Until then no process is
// Mirev's child (a test's children are the test's to end).
void setOwnPid(int32_t pid);
// A program of the system by its path, or a session process by its name, whatever it serves: what
// the autopilot never pauses or demotes. Kept per process.
bool isSystemCommand(const Proc& proc);

// The servers of the desktop session Mirev runs in, by pid: the display server behind $DISPLAY and
// the bus at $DBUS_SESSION_BUS_ADDRESS. The application names them at start.
void setSessionServers(const QSet<int32_t>& pids);
QSet<int32_t> sessionServers();

// What the table's answers are made of, for the sample's judgement (ProgramSample.h).
// A program of the kind, with the reason a verdict gives and the word a row shows.
Program program(Program::Kind kind, const QString& reason, const QString& word);
// A program of the system's own.
Program partOfSystem();
// A display server or a session bus: the desktop's only when the session names it as its own.
bool isServer(const Program& program);
// What the real executable tells beyond the command's words: a program of the system by where it
// lives, or a never-end program by the file's own name (cc run as x86_64-linux-gnu-gcc-12).
std::optional<Program> byExecutable(const Proc& proc);

} // namespace Programs
