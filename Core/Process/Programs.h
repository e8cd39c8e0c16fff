// Which programs are which: the one table of known programs, what a process is by it, and what
// each process of a sample is once its parents are known.
#pragma once

#include "Core/Process/ProcessScanner.h"
#include "Platform/Process/Attachments.h"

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
// Every word of() gives, for the pages' legends.
QStringList words();
// The word of the program a never reason names ("a build in progress" gives "build"; the kept and
// ended reasons give "kept" and "ended"); nothing for a reason of no program.
std::optional<QString> wordOf(const QString& reason);

// What the process is by its own fields, the first that holds of:
// - Mirev: a process of the user named mirev, or one whose parent is this Mirev (the application
//   names its pid, setOwnPid); a copy under another name only the gate knows (Sample::judged);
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
//   bars and daemons; whether one serves this session, a sample tells (Sample::what);
// - part of the system, by its folder or its name;
// - a never-end name: a database, a git operation, a build, a virtual machine or container, an
//   install or update, a backup or copy, a media encode;
// - a package manager installing.
// A process goes by its name, the executable's basename (a name the kernel cut to 15 bytes, an
// argv[0] such as SCREEN) and, run by an interpreter, its script's basename.
Program of(const Proc& proc);

// Which process is Mirev: the application names its own pid at start. Until then no process is
// Mirev's child (a test's children are the test's to end).
void setOwnPid(int32_t pid);
// The program file Mirev runs (the application names its own at start, /proc/self/exe): a process
// of the user's that runs the same file under another name, or a copy of the same build, is a
// running Mirev too. Until then, and after an empty path, Mirev is known by its name alone.
void setOwnExecutable(const QByteArray& path);
// A program of the system by its path, or a session process by its name, whatever it serves: what
// the autopilot never pauses or demotes. Kept per process.
bool isSystemCommand(const Proc& proc);

// The servers of the desktop session Mirev runs in, by pid: the display server behind $DISPLAY and
// the bus at $DBUS_SESSION_BUS_ADDRESS. The application names them at start.
void setSessionServers(const QSet<int32_t>& pids);
QSet<int32_t> sessionServers();

// The program file the process runs, as the kernel's exe link names it ("/usr/bin/python3.11"),
// read once per process and kept; nothing for a record not read from the live table, a process
// whose link is hidden, or one that has gone.
std::optional<QString> executablePath(const Proc& proc);
// Where the program a process runs lives, which tells a program of the system from the user's
// own: for an interpreter or a shell the script it runs, nothing when it runs none from a file
// (python3 -m http.server, node -e …, sh -c …); else the real executable, or the command's first
// word when that cannot be read.
std::optional<QString> programPath(const Proc& proc);

// Where a process was started, as far as it tells whose coding session started it: its working
// folder, and the variables of its environment that name the terminal pane, tab or window or the
// remote login it was started in (TMUX_PANE, WINDOWID, GNOME_TERMINAL_SCREEN, SSH_TTY …).
struct Origin {
    QString folder;                                      // empty when it cannot be read
    QList<std::pair<QByteArray, QByteArray>> markers;    // name and value, in name order

    bool operator==(const Origin&) const = default;
};
// The names of the variables that are markers.
const QSet<QByteArray>& markerNames();
// The markers of an environment (NUL-separated NAME=VALUE entries).
QList<std::pair<QByteArray, QByteArray>> markersOf(const QByteArray& environment);
// Where the process was started, read from the live table once per process and kept; empty for a
// record not read from the live table, or a process that has gone or hides it.
Origin origin(const Proc& proc);
// Whether what started with `job`'s origin was started in the session of an agent with `agent`'s:
// it carries every marker of the agent's (which has one at least), or it runs in the agent's
// working folder or below it (below the home folder or the root, only in that folder itself).
bool startedIn(const Origin& job, const Origin& agent);

// What ties a process to the user's session beyond what program it is, or shows that a person
// keeps it: evidence that it was not left behind.
struct Tie {
    enum class Kind {
        mount,       // it serves a mounted FUSE file system
        window,      // a window of the session's display names it
        terminals,   // it holds a terminal's master side: a terminal emulator, a multiplexer
        display,     // a connection to the session's display: the X server or the Wayland compositor
        terminal,    // its controlling terminal is open
        client,      // a program outside its tree, or another host, is connected to a socket it listens on
        background,  // it ignores SIGHUP: started (nohup …) to outlive its terminal
        hidden,      // its open files cannot be read, so what it holds cannot be told
    };
    Kind kind = Kind::terminal;
    QString mount;   // mount: its mount point; empty when it cannot be told

    bool operator==(const Tie&) const = default;
};

// Whether the process adopts orphans besides init: a user's service manager ("systemd --user"
// under init), which Linux desktops make the subreaper of everything the user starts.
bool adopts(const Proc& proc);
// The processes that adopt orphans: init (pid 1) and those that adopts() names.
QSet<int32_t> adopters(const QList<Proc>& procs);

// What each process of one sample is once its parents are known, and what holds it. Built for a
// list (and the keep list in force); each answer is worked out on first ask. One thread at a time.
class Sample {
public:
    explicit Sample(QList<Proc> procs, QSet<QString> keep = {});

    const QList<Proc>& processes() const { return procs_; }
    const QSet<QString>& keep() const { return keep_; }
    // adopters() of the sample's processes.
    const QSet<int32_t>& adopters() const { return adopters_; }
    // The first process with that pid.
    const Proc* find(int32_t pid) const;
    // The processes of the root's tree, root included, in list order.
    QList<Proc> tree(int32_t root) const;

    // What the process is here: of(), with the parents known.
    // - A child of any running Mirev of the user is Mirev's.
    // - A versioned agent binary whose parent is an adopter was left behind by its session.
    // - A desktop program is the desktop's only while it serves this session: a display server or
    //   bus only when it is one of the session's servers (sessionServers), whatever its parent;
    //   any other when nothing but the desktop started the chain it runs in. A display server or
    //   bus that is not this session's (a lone Xvfb whose harness ended, another session's bus), or
    //   any desktop-named program that a program of the user's own started for itself (a test
    //   harness's Xvfb and bus, a dev server's ssh-agent, what a live agent or a detached session
    //   runs), is that program's helper.
    Program what(const Proc& proc) const;
    // The live agent of the user whose session the process is part of: its nearest agent
    // ancestor, or the agent whose detached job it is or runs under (jobs); none for processes
    // outside every session.
    const Proc* session(const Proc& proc) const;
    // The roots of the live agent's detached jobs, in list order: trees that left the agent's
    // (`setsid npx vite &` from its tool shell leaves one to the adopters) but are its work. Such
    // a root is one of the user's own below the adopters, none of its tree the user's running
    // work, with a process in its tree that matches the leftover pattern (Rx::agentLeftover); it
    // is the job of the agent that was running when it started and whose origin that process's
    // matches (startedIn). Of several, the one whose markers it carries, then the one of the
    // deepest folder, then the last started. Environments and folders are read only for those
    // processes and the live agents, and only while an agent runs.
    QList<const Proc*> jobs(int32_t agent) const;
    // The root's tree and, for a live agent, its detached jobs' trees after it: what ending its
    // session ends.
    QList<Proc> sessionTree(int32_t root) const;
    // What the gate takes the process for: Mirev when it runs Mirev's program file (any running
    // copy, renamed or not: setOwnExecutable); else what(), and for a process of the user's that
    // none of the table's programs names, what its real executable tells (part of the system by
    // where it lives, a never-end program by the file's own name).
    Program judged(const Proc& proc) const;
    // The nearest process above this one, below the adopters, whose work it is part of: a live
    // agent, a detached session, or a program never ended from a button (a build, an install, a
    // virtual machine …); for a live agent's detached job and what runs under it, that agent;
    // none for a process under none of them.
    const Proc* heldBy(const Proc& proc) const;
    // The first of what the process alone shows, in the order of Tie::Kind: a FUSE file system it
    // serves, a window, a terminal's master side, a connection to the display, an open controlling
    // terminal, SIGHUP ignored, open files that cannot be read. Read for the user's own processes
    // of the live table only.
    std::optional<Tie> tie(const Proc& proc) const;
    // The first evidence in a tree (processes in list order) that it was not left behind, and the
    // process that shows it: what ties one to the user's session (a mount, a window, a terminal, a
    // display connection), then a client connected from outside the tree to a socket one listens
    // on, then SIGHUP ignored, then open files that cannot be read.
    std::optional<std::pair<Tie, Proc>> evidence(const QList<Proc>& tree) const;
    // What the reader says of the user's live processes from now on: only what it read at this
    // moment or after (the evidence at the moment of an ending), never an answer kept from before.
    void readSince(Attachments::Moment at) { readSince_ = at; }
    // Nothing of what processes hold is read: no tie, no evidence. For the window's thread, which
    // never waits on the reader, where what the sampling thread found is known already.
    void readNothing() { readNothing_ = true; }
    bool kept(const Proc& proc) const { return keep_.contains(proc.command); }
    // The user's running work: Mirev, a live agent, a detached session, a desktop program of this
    // session.
    bool isUserWork(const Proc& proc) const;
    // Mirev or a process below any running Mirev.
    bool underMirev(const Proc& proc) const;

private:
    Program whatOf(const Proc& proc) const;
    bool serves(const Proc& proc) const;
    // The nearest process above this one, below the adopters (and the user's own when mineOnly),
    // that holds, each answer kept in memo.
    template <typename Holds>
    const Proc* nearestAbove(const Proc& proc, QHash<int32_t, const Proc*>& memo, bool mineOnly, Holds holds) const;
    bool isMirev(const Proc& proc) const;
    // Finds the live agents' detached jobs, once.
    void findDetached() const;
    // The agent whose detached job holds the process: its own, or that of the root it runs under.
    const Proc* detachedOwner(const Proc& proc) const;

    QList<Proc> procs_;
    QSet<QString> keep_;
    QSet<int32_t> adopters_;
    QHash<int32_t, qsizetype> first_;
    QHash<int32_t, QList<qsizetype>> children_;
    mutable QHash<int32_t, bool> serving_;
    mutable QHash<int32_t, const Proc*> sessions_;
    mutable QHash<int32_t, bool> underMirev_;
    mutable QHash<int32_t, Program> what_;
    mutable QHash<int32_t, Program> judged_;
    mutable QHash<int32_t, const Proc*> heldBy_;
    mutable QHash<int32_t, std::optional<Tie>> ties_;
    mutable std::optional<QHash<int32_t, const Proc*>> detached_;   // job root → its agent
    mutable QHash<int32_t, QList<const Proc*>> jobs_;               // agent → its jobs' roots
    mutable QHash<int32_t, std::optional<Attachments::Held>> held_;
    std::optional<Attachments::Moment> readSince_;
    bool readNothing_ = false;

    // What the reader says the process holds; none for another user's, an exited one, or a record
    // not read from the live table.
    const std::optional<Attachments::Held>& held(const Proc& proc) const;
    // The process of the tree that serves a client from outside it.
    const Proc* servedOutside(const QList<Proc>& tree) const;
};

} // namespace Programs
