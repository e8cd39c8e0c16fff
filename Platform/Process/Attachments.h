// What ties a running process to the user's session beyond what program it is: a window or a
// connection to the session's display, a terminal's master side, a mounted file system it serves;
// and what shows a person keeps it: it ignores the terminal's hang-up, or serves a connected client.
#pragma once

#include "Platform/Process/AttachmentSockets.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <chrono>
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
    // It ignores SIGHUP (nohup and the like): started to outlive its terminal on purpose.
    bool hangupIgnored = false;
    // Its descriptor folder cannot be read (a process that made itself undumpable): what it holds
    // cannot be told, beyond a window that names it.
    bool hidden = false;
    // The other ends, by socket inode, of the connections to its listening sockets (unix stream or
    // TCP) that this machine lists; whether one comes from another host or from an end this machine
    // does not list.
    QList<uint32_t> clients;
    bool remoteClient = false;
    // Its own sockets by inode, sorted: what tells a client of its own tree from one outside it.
    QList<uint32_t> sockets;

    bool operator==(const Held&) const = default;
};

// A moment on the steady clock: what an answer must not be older than.
using Moment = std::chrono::steady_clock::time_point;

// Reads what processes hold. Any thread but the window's: a read walks the process's open files
// and may ask the kernel and the display server for their tables.
class Reader {
public:
    virtual ~Reader() = default;
    // What the process holds, while the pid is still the process started at startTicks (clock ticks
    // since boot); nothing when it cannot be read or the pid now names another process. With
    // `readSince`, only what was read at that moment or after it: the evidence at the moment of an
    // ending, not an answer kept from an earlier look.
    virtual std::optional<Held> held(int32_t pid, uint64_t startTicks, std::optional<Moment> readSince = std::nullopt) = 0;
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

// The live machine: each process's open files and signal dispositions under /proc, the kernel's
// socket diagnostics for the display's clients and a server's, the X display's client windows, and
// the mount table of the process's own mount namespace. What a process holds is kept a short while
// per process (pid and start), the socket tables and the windows for a scan at a time. Each
// socket is looked for in its own kind's table (its protocol, as the socket says it): a unix one
// that a scan does not list (a connection made since) makes one scan more, and one that scan does
// not list either (gone since, another network namespace's) is remembered until the next. Where the display's clients cannot be read, it says so once on standard error and counts a
// process whose environment names the same display and that holds a unix socket as connected. The
// lock over what is kept is never held while the machine is read: callers on other threads wait
// only for a scan they would have to make themselves.
class LinuxReader : public Reader {
public:
    // `sockets` reads the unix sockets (unixSockets() unless a test passes its own).
    explicit LinuxReader(Display display = Display::fromEnvironment(), QString procRoot = QStringLiteral("/proc"),
                         std::function<std::optional<UnixSockets>()> sockets = unixSockets);
    ~LinuxReader() override;

    std::optional<Held> held(int32_t pid, uint64_t startTicks, std::optional<Moment> readSince = std::nullopt) override;
    // How many times the unix sockets were listed: one scan serves every look within scanMs.
    uint64_t unixScans() const;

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
