// What each process of a sample is once its parents are known, and what holds it.
#pragma once

#include "Core/Process/ProcessScanner.h"
#include "Core/Process/Programs.h"
#include "Platform/Process/Attachments.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace Programs {

// What ties a process to the user's session beyond what program it is, or shows that a person
// keeps it: evidence that it was not left behind.
struct Evidence {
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

    bool operator==(const Evidence&) const = default;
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
    // The processes of the root's tree, root included, in list order (ProcessTree::tree).
    QList<Proc> tree(int32_t root) const;

    // What the process is here: byFields(), with the parents known.
    // - A child of any running Mirev of the user is Mirev's.
    // - A versioned agent binary whose parent is an adopter was left behind by its session.
    // - A desktop program is the desktop's only while it serves this session: a display server or
    //   bus only when it is one of the session's servers (sessionServers), whatever its parent;
    //   any other when nothing but the desktop started the chain it runs in. A display server or
    //   bus that is not this session's (a lone Xvfb whose harness ended, another session's bus), or
    //   any desktop-named program that a program of the user's own started for itself (a test
    //   harness's Xvfb and bus, a dev server's ssh-agent, what a live agent or a detached session
    //   runs), is that program's helper.
    Program byParents(const Proc& proc) const;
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
    // copy, renamed or not: setOwnExecutable); else byParents(), and for a process of the user's that
    // none of the table's programs names, what its real executable tells (part of the system by
    // where it lives, a never-end program by the file's own name).
    Program byFile(const Proc& proc) const;
    // The nearest process above this one, below the adopters, whose work it is part of: a live
    // agent, a detached session, or a program never ended from a button (a build, an install, a
    // virtual machine …); for a live agent's detached job and what runs under it, that agent;
    // none for a process under none of them.
    const Proc* workAbove(const Proc& proc) const;
    // The first of what the process alone shows, in the order of Evidence::Kind: a FUSE file system it
    // serves, a window, a terminal's master side, a connection to the display, an open controlling
    // terminal, SIGHUP ignored, open files that cannot be read. Read for the user's own processes
    // of the live table only.
    std::optional<Evidence> evidenceOf(const Proc& proc) const;
    // The first evidence in a tree (processes in list order) that it was not left behind, and the
    // process that shows it: what ties one to the user's session (a mount, a window, a terminal, a
    // display connection), then a client connected from outside the tree to a socket one listens
    // on, then SIGHUP ignored, then open files that cannot be read.
    std::optional<std::pair<Evidence, Proc>> evidence(const QList<Proc>& tree) const;
    // What the reader says of the user's live processes from now on: only what it read at this
    // moment or after (the evidence at the moment of an ending), never an answer kept from before.
    void readSince(Attachments::Moment at) { readSince_ = at; }
    // Nothing of what processes hold is read: no evidence of a process or a tree. For the window's thread, which
    // never waits on the reader, where what the sampling thread found is known already.
    void readNothing() { readNothing_ = true; }
    bool kept(const Proc& proc) const { return Programs::kept(keep_, proc.command); }
    // The user's running work: Mirev, a live agent, a detached session, a desktop program of this
    // session.
    bool isUserWork(const Proc& proc) const;
    // Mirev or a process below any running Mirev.
    bool underMirev(const Proc& proc) const;

private:
    Program byParentsOf(const Proc& proc) const;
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
    mutable QHash<int32_t, bool> serving_;
    mutable QHash<int32_t, const Proc*> sessions_;
    mutable QHash<int32_t, bool> underMirev_;
    mutable QHash<int32_t, Program> byParents_;
    mutable QHash<int32_t, Program> byFile_;
    mutable QHash<int32_t, const Proc*> workAbove_;
    mutable QHash<int32_t, std::optional<Evidence>> evidenceOf_;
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
