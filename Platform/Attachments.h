// What ties a running process to the user's session beyond what program it is: a window or a
// connection to the session's display, a terminal's master side, a mounted file system it serves.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Attachments {

// What one process holds of the user's session.
struct Held {
    bool window = false;      // a client window of the session's X display names it (_NET_WM_PID)
    bool display = false;     // a socket connected to the session's display: the X server or the Wayland compositor
    bool terminals = false;   // a terminal's master side (/dev/ptmx): a terminal emulator, a multiplexer, an
                              // editor's server with terminals
    // It serves a mounted FUSE file system: the mount point, empty when it cannot be told.
    std::optional<QByteArray> mount;

    bool any() const { return window || display || terminals || mount.has_value(); }
    bool operator==(const Held&) const = default;
};

// Reads what processes hold. Any thread.
class Reader {
public:
    virtual ~Reader() = default;
    // What the process holds, while the pid is still the process started at startTicks (clock ticks
    // since boot); nothing when it cannot be read or the pid now names another process.
    virtual std::optional<Held> held(int32_t pid, uint64_t startTicks) = 0;
};

// The session's display as this program's environment names it.
struct Display {
    // The X server's sockets for $DISPLAY (":1", "unix:1", ":1.0"): its file and its abstract
    // name (a leading NUL byte); none for a remote or malformed display.
    QList<QByteArray> x11Sockets;
    QByteArray x11Name;             // $DISPLAY, to reach the server's windows
    // The compositor's socket for $WAYLAND_DISPLAY: a name in $XDG_RUNTIME_DIR, or a path.
    QByteArray waylandSocket;

    bool empty() const { return x11Sockets.isEmpty() && waylandSocket.isEmpty(); }
    // From $DISPLAY, $WAYLAND_DISPLAY and $XDG_RUNTIME_DIR.
    static Display fromEnvironment();
};

// The unix sockets of this network namespace by inode, as the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, what `ss -x` reads) give them.
struct UnixSockets {
    QHash<uint32_t, QByteArray> names;   // bound sockets and those accepted on them: the path (abstract: a leading NUL)
    QHash<uint32_t, uint32_t> peers;     // connected sockets: the other end's inode
};
std::optional<UnixSockets> unixSockets();
// The sockets connected to any of the named ones from the other end: a server's clients.
QSet<uint32_t> clientsOf(const UnixSockets& sockets, const QList<QByteArray>& names);

// One line of a mount table as the FUSE test reads it.
struct FuseMount {
    QByteArray point;
    QByteArray subtype;   // "sshfs" of "fuse.sshfs"; empty for a plain "fuse" or "fuseblk"
    QByteArray source;    // the mount's source field ("me@host:/srv", "s3fs")

    bool operator==(const FuseMount&) const = default;
};
// The FUSE mounts of a mountinfo text, in its order.
QList<FuseMount> fuseMounts(const QByteArray& mountinfo);
// Which of the mounts a server serves, by what it was started with: the one whose point is among
// its arguments (a relative one taken from its working folder), else the one named by its
// program (subtype or source), else the only one; empty when none or several fit.
QByteArray servedMount(const QList<FuseMount>& mounts, const QList<QByteArray>& arguments, const QByteArray& program,
                       const QByteArray& workingFolder);

// The live machine: each process's open files under /proc, the kernel's socket diagnostics for
// the display's clients, the X display's client windows, and the mount table of the process's
// own mount namespace. What a process holds is kept a short while per process (pid and start),
// the display's clients and windows for a scan at a time. Where the display's clients cannot be
// read, it says so once on standard error and counts a process whose environment names the same
// display and that holds a unix socket as connected.
class LinuxReader : public Reader {
public:
    // `sockets` reads the unix sockets (unixSockets() unless a test passes its own).
    explicit LinuxReader(Display display = Display::fromEnvironment(), QString procRoot = QStringLiteral("/proc"),
                         std::function<std::optional<UnixSockets>()> sockets = unixSockets);
    ~LinuxReader() override;

    std::optional<Held> held(int32_t pid, uint64_t startTicks) override;

    // How long an answer is kept.
    static constexpr int64_t keptMs = 20000;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The reader every judgement uses: the live one for this program's environment, made on first
// use, unless a test put its own.
std::shared_ptr<Reader> reader();
void setReader(std::shared_ptr<Reader> reader);

} // namespace Attachments
