// What ties a running process to the user's session beyond what program it is: a window or a
// connection to the session's display, a terminal's master side, a mounted file system it serves;
// and what shows a person keeps it: it ignores the terminal's hang-up, or serves a connected client.
#include "Platform/Process/Attachments.h"

#include "Platform/Desktop/DesktopSession.h"
#include "Platform/Files/MountTable.h"
#include "Platform/Process/AttachmentFiles.h"
#include "Platform/Process/AttachmentMounts.h"
#include "Platform/Process/AttachmentWindows.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Self/StandardError.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <csignal>
#include <utility>

namespace Attachments {

Display Display::fromEnvironment()
{
    Display d;
    const QByteArray x = qgetenv("DISPLAY");
    if (const std::optional<QString> number = DesktopSession::localDisplayNumber(QString::fromLatin1(x))) {
        const QByteArray path = "/tmp/.X11-unix/X" + number->toLatin1();
        d.x11Sockets = {path, QByteArray(1, '\0') + path};
        d.x11Name = x;
    }
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (wayland.startsWith('/'))
        d.waylandSocket = wayland;
    else if (!wayland.isEmpty() && !wayland.contains('/') && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        d.waylandSocket = qgetenv("XDG_RUNTIME_DIR") + '/' + wayland;
    return d;
}

namespace {

std::shared_ptr<Reader>& current()
{
    static std::shared_ptr<Reader> r;
    return r;
}

QMutex& currentLock()
{
    static QMutex lock;
    return lock;
}

using Clock = std::chrono::steady_clock;

qint64 msSince(Moment at, Moment now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
}

// A scan usable for a look at `now` that takes only what was read since `since`.
bool freshEnough(Moment at, Moment now, const std::optional<Moment>& since, qint64 ms)
{
    return msSince(at, now) < ms && (!since || at >= *since);
}

} // namespace

struct LinuxReader::State {
    Display display;
    QByteArray root;
    ProcessTable table;
    std::function<std::optional<UnixSockets>()> readSockets;

    // The unix sockets as one scan listed them, with the display's clients among them; none when
    // they cannot be read.
    struct UnixScan {
        Moment at;
        uint64_t number = 0;
        std::optional<UnixSockets> sockets;
        std::optional<QSet<uint32_t>> displayClients;
    };
    struct TcpScan {
        Moment at;
        std::optional<QList<TcpSocket>> sockets;
    };
    // The pids the display's client windows name, read after the unix scan numbered afterScan.
    struct WindowScan {
        Moment at;
        uint64_t afterScan = 0;
        QSet<int32_t> pids;
    };
    struct Answer {
        std::optional<Held> held;
        Moment at;
    };

    // Over what is kept below; never held while the machine is read.
    QMutex lock;
    QHash<std::pair<int32_t, uint64_t>, Answer> answers;
    std::shared_ptr<const UnixScan> unix;
    // Sockets asked about that the unix scans of this period did not list: another kind (TCP, UDP,
    // netlink), or gone since. Asked about again, they make no scan of their own.
    QSet<uint32_t> unlisted;
    std::shared_ptr<const TcpScan> tcp;
    std::shared_ptr<const WindowScan> windows;
    uint64_t unixScans = 0;
    bool saidUnreadable = false;

    // One scan of a kind at a time: who comes meanwhile waits for it and takes it.
    QMutex unixScanning;
    QMutex tcpScanning;
    QMutex windowScanning;   // also over the X connection
    WindowList windowList;

    static constexpr qint64 scanMs = 2000;
    static constexpr qint64 recheckMs = 250;

    State(Display d, const QString& procRoot, std::function<std::optional<UnixSockets>()> sockets)
        : display(std::move(d))
        , root(QFile::encodeName(procRoot))
        , table(procRoot)
        , readSockets(std::move(sockets))
        , windowList(display.x11Name)
    {
    }

    // The kept scan when `usable` says so, else a new one by `make` (given the one it replaces), made
    // outside the lock and kept.
    template <typename Scan, typename Usable, typename Make>
    std::shared_ptr<const Scan> scan(std::shared_ptr<const Scan> State::*kept, QMutex& scanning, Usable usable, Make make)
    {
        {
            QMutexLocker locker(&lock);
            if (this->*kept && usable(*(this->*kept)))
                return this->*kept;
        }
        QMutexLocker one(&scanning);
        std::shared_ptr<const Scan> previous;
        {
            QMutexLocker locker(&lock);
            if (this->*kept && usable(*(this->*kept)))
                return this->*kept;
            previous = this->*kept;
        }
        std::shared_ptr<const Scan> made = make(previous);
        QMutexLocker locker(&lock);
        this->*kept = made;
        return made;
    }

    // The unix sockets, scanned again when the kept scan is older than scanMs or than `since`, or
    // does not list one of the sockets asked about (a connection made since). What a scan made for
    // them does not list either (gone since, another network namespace's) asks for none again in
    // its period.
    std::shared_ptr<const UnixScan> unixSockets(const QSet<uint32_t>& asked, Moment now, const std::optional<Moment>& since)
    {
        auto known = [&](const UnixScan& s) {
            return !s.sockets || std::all_of(asked.cbegin(), asked.cend(), [&](uint32_t inode) {
                return s.sockets->listed.contains(inode) || unlisted.contains(inode);
            });
        };
        auto usable = [&](const UnixScan& s) { return freshEnough(s.at, now, since, scanMs) && known(s); };
        return scan<UnixScan>(&State::unix, unixScanning, usable, [&](const std::shared_ptr<const UnixScan>& previous) {
            const bool sooner = previous && freshEnough(previous->at, now, since, scanMs);
            auto s = std::make_shared<UnixScan>();
            s->at = Clock::now();
            s->sockets = readSockets();
            QList<QByteArray> names = display.x11Sockets;
            if (!display.waylandSocket.isEmpty())
                names.append(display.waylandSocket);
            if (s->sockets)
                s->displayClients = clientsOf(*s->sockets, names);
            QMutexLocker locker(&lock);
            s->number = ++unixScans;
            if (!sooner)
                unlisted.clear();
            if (s->sockets)
                for (uint32_t inode : asked)
                    if (!s->sockets->listed.contains(inode))
                        unlisted.insert(inode);
            if (!s->sockets && !saidUnreadable) {
                saidUnreadable = true;
                StandardError::say(QStringLiteral(
                    "which programs are connected to the display cannot be read (the kernel's unix socket diagnostics "
                    "answer nothing); a program whose environment names this display and that holds a socket counts "
                    "as having a window"));
            }
            return std::shared_ptr<const UnixScan>(std::move(s));
        });
    }

    std::shared_ptr<const TcpScan> tcpSockets(Moment now, const std::optional<Moment>& since)
    {
        auto usable = [&](const TcpScan& s) { return freshEnough(s.at, now, since, scanMs); };
        return scan<TcpScan>(&State::tcp, tcpScanning, usable, [](const std::shared_ptr<const TcpScan>&) {
            auto s = std::make_shared<TcpScan>();
            s->at = Clock::now();
            s->sockets = Attachments::tcpSockets();
            return std::shared_ptr<const TcpScan>(std::move(s));
        });
    }

    // The pids the display's client windows name, read again when older than scanMs or `since`;
    // for a pid that may be connected to the display and that they do not name yet, when older
    // than recheckMs or than the unix scan that found the connection (its window may have come
    // since).
    std::shared_ptr<const WindowScan> windowPids(int32_t pid, bool connected, uint64_t unixScan, Moment now,
                                                 const std::optional<Moment>& since)
    {
        auto usable = [&](const WindowScan& w) {
            const bool unnamed = connected && !w.pids.contains(pid);
            return freshEnough(w.at, now, since, scanMs)
                && (!unnamed || (msSince(w.at, now) < recheckMs && w.afterScan == unixScan));
        };
        return scan<WindowScan>(&State::windows, windowScanning, usable, [&](const std::shared_ptr<const WindowScan>&) {
            auto w = std::make_shared<WindowScan>();
            w->at = Clock::now();
            w->afterScan = unixScan;
            w->pids = windowList.pids();
            return std::shared_ptr<const WindowScan>(std::move(w));
        });
    }

    // Under windowScanning.

    // The environment names this program's display.
    bool sameDisplay(const QByteArray& folder) const
    {
        for (const QByteArray& variable : nulSeparated(readProcessFile(folder, "environ"))) {
            if (!display.x11Name.isEmpty() && variable == "DISPLAY=" + display.x11Name)
                return true;
            if (!display.waylandSocket.isEmpty() && variable.startsWith("WAYLAND_DISPLAY=")) {
                const QByteArray name = variable.mid(16);
                if (name == display.waylandSocket || display.waylandSocket.endsWith('/' + name))
                    return true;
            }
        }
        return false;
    }

    // What the process holds, read now; nothing when the pid has gone to another process meanwhile.
    std::optional<Held> read(int32_t pid, uint64_t startTicks, Moment now, const std::optional<Moment>& since)
    {
        const QByteArray folder = root + '/' + QByteArray::number(pid);
        const OpenFiles files = openFiles(folder);
        const QByteArray status = readProcessFile(folder, "status");
        Held held;
        held.terminals = files.terminals;
        held.hidden = files.hidden;
        held.hangupIgnored = (statusMask(status, "SigIgn") >> (SIGHUP - 1)) & 1;
        held.sockets = QList<uint32_t>(files.sockets.cbegin(), files.sockets.cend());
        std::sort(held.sockets.begin(), held.sockets.end());
        uint64_t unixScan = 0;
        std::shared_ptr<const UnixScan> sockets;
        if (!files.unix.isEmpty()) {
            sockets = unixSockets(files.unix, now, since);
            unixScan = sockets->number;
            if (!display.empty()) {
                if (sockets->displayClients)
                    held.display = files.unix.intersects(*sockets->displayClients);
                else
                    held.display = sameDisplay(folder);
            }
        }
        const std::shared_ptr<const TcpScan> tcp = files.tcp.isEmpty() ? nullptr : tcpSockets(now, since);
        if ((sockets && sockets->sockets) || (tcp && tcp->sockets)) {
            const Clients clients = servedClients(sockets && sockets->sockets ? *sockets->sockets : UnixSockets(),
                                                  tcp && tcp->sockets ? *tcp->sockets : QList<TcpSocket>(), held.sockets);
            held.clients = clients.inodes;
            held.remoteClient = clients.remote;
        }
        // Its window is looked for whatever its open files told.
        held.window = windowPids(pid, held.display || held.hidden, unixScan, now, since)->pids.contains(pid);
        if (files.fuse) {
            // Only the mounts of its own user: another user's mount never makes this process a server.
            const std::optional<uint32_t> user = statusFirst(status, "Uid");
            QList<FuseMount> mounts = fuseMounts(readProcessFile(folder, "mountinfo", MountTable::maxBytes));
            mounts.removeIf([&](const FuseMount& m) { return m.user && user && *m.user != *user; });
            const QByteArray executable = link(folder + "/exe");
            const QByteArray program = executable.isEmpty() ? readProcessFile(folder, "comm").trimmed()
                                                            : executable.mid(executable.lastIndexOf('/') + 1);
            held.mount = servedMount(mounts, nulSeparated(readProcessFile(folder, "cmdline")), program,
                                     link(folder + "/cwd"), executable);
        }
        // The pid may have gone to another process while its files were read.
        const auto live = table.liveness(pid);
        if (!live || live->startTicks != startTicks)
            return std::nullopt;
        return held;
    }
};

LinuxReader::LinuxReader(Display display, QString procRoot, std::function<std::optional<UnixSockets>()> sockets)
    : d(std::make_unique<State>(std::move(display), procRoot, std::move(sockets)))
{
}

LinuxReader::~LinuxReader() = default;

std::optional<Held> LinuxReader::held(int32_t pid, uint64_t startTicks, std::optional<Moment> readSince)
{
    const Moment now = Clock::now();
    const std::pair<int32_t, uint64_t> key{pid, startTicks};
    {
        QMutexLocker locker(&d->lock);
        if (const auto at = d->answers.constFind(key);
            at != d->answers.cend() && freshEnough(at->at, now, readSince, keptMs))
            return at->held;
    }
    const auto live = d->table.liveness(pid);
    if (!live || live->startTicks != startTicks)
        return std::nullopt;
    const std::optional<Held> held = d->read(pid, startTicks, now, readSince);
    QMutexLocker locker(&d->lock);
    if (d->answers.size() > 8192)
        d->answers.removeIf([&](const auto& it) { return msSince(it.value().at, now) >= keptMs; });
    d->answers.insert(key, {held, now});
    return held;
}

uint64_t LinuxReader::unixScans() const
{
    QMutexLocker locker(&d->lock);
    return d->unixScans;
}

std::shared_ptr<Reader> reader()
{
    QMutexLocker locker(&currentLock());
    if (!current())
        current() = std::make_shared<LinuxReader>();
    return current();
}

void setReader(std::shared_ptr<Reader> reader)
{
    QMutexLocker locker(&currentLock());
    current() = std::move(reader);
}

} // namespace Attachments
