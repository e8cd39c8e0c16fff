// What ties a running process to the user's session beyond what program it is: a window or a
// connection to the session's display, a terminal's master side, a mounted file system it serves;
// and what shows a person keeps it: it ignores the terminal's hang-up, or serves a connected client.
#include "Platform/Process/Attachments.h"

#include "Platform/Desktop/DesktopSession.h"
#include "Platform/Desktop/Xcb.h"
#include "Platform/Files/Fd.h"
#include "Platform/Files/MountTable.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Self/StandardError.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// Asks the kernel's socket diagnostics for every socket the request selects and hands each
// socket's message to `each`; false when the kernel cannot be asked or answers with an error (a
// kernel without them).
template <typename Request>
bool dumpSockets(const Request& request, const std::function<void(const nlmsghdr*)>& each)
{
    const Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd)
        return false;
    struct {
        nlmsghdr header;
        Request request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // Aligned for the headers laid over it.
    std::vector<uint64_t> buffer(32 * 1024 / sizeof(uint64_t));
    for (;;) {
        const ssize_t got = ::recv(fd.get(), buffer.data(), buffer.size() * sizeof(uint64_t), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        int left = int(got);
        // NLMSG_OK compares the header's unsigned length with a signed one; the same test, typed.
        const auto fits = [&left](const nlmsghdr* h) {
            return left >= int(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) && h->nlmsg_len <= unsigned(left);
        };
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); fits(h); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY)
                each(h);
        }
    }
}

} // namespace

std::optional<UnixSockets> unixSockets()
{
    unix_diag_req request{};
    request.sdiag_family = AF_UNIX;
    request.udiag_states = ~0u;
    request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;

    UnixSockets result;
    const bool read = dumpSockets(request, [&result](const nlmsghdr* h) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            return;
        const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
        result.listed.insert(socket->udiag_ino);
        if (socket->udiag_state == TCP_LISTEN)
            result.listening.insert(socket->udiag_ino);
        int attributes = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
        for (auto* a = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
            const auto* data = static_cast<const char*>(RTA_DATA(a));
            const qsizetype size = qsizetype(RTA_PAYLOAD(a));
            if (a->rta_type == UNIX_DIAG_NAME && size > 0) {
                // A path ends at its NUL; an abstract name begins with one and is all its bytes.
                result.names.insert(socket->udiag_ino,
                                    data[0] == '\0' ? QByteArray(data, size) : QByteArray(data, qstrnlen(data, size)));
            } else if (a->rta_type == UNIX_DIAG_PEER && size >= qsizetype(sizeof(uint32_t))) {
                uint32_t peer = 0;
                std::memcpy(&peer, data, sizeof peer);
                if (peer)
                    result.peers.insert(socket->udiag_ino, peer);
            }
        }
    });
    if (!read)
        return std::nullopt;
    return result;
}

namespace {

// An address of a diagnostics message in the IPv6 form: an IPv4 one mapped (::ffff:a.b.c.d).
QByteArray address(uint8_t family, const __be32 words[4])
{
    if (family == AF_INET6)
        return QByteArray(reinterpret_cast<const char*>(words), 16);
    QByteArray mapped(10, '\0');
    mapped += QByteArray(2, char(0xff));
    mapped += QByteArray(reinterpret_cast<const char*>(words), 4);
    return mapped;
}

bool unspecified(const QByteArray& address)
{
    static const QByteArray any(16, '\0');
    static const QByteArray anyMapped = QByteArray(10, '\0') + QByteArray(2, char(0xff)) + QByteArray(4, '\0');
    return address == any || address == anyMapped;
}

} // namespace

std::optional<QList<TcpSocket>> tcpSockets()
{
    QList<TcpSocket> all;
    for (const uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        inet_diag_req_v2 request{};
        request.sdiag_family = family;
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = (1u << TCP_LISTEN) | (1u << TCP_ESTABLISHED);
        const bool read = dumpSockets(request, [&all](const nlmsghdr* h) {
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            TcpSocket t;
            t.inode = socket->idiag_inode;
            t.listening = socket->idiag_state == TCP_LISTEN;
            t.local = address(socket->idiag_family, socket->id.idiag_src);
            t.localPort = ntohs(socket->id.idiag_sport);
            t.remote = address(socket->idiag_family, socket->id.idiag_dst);
            t.remotePort = ntohs(socket->id.idiag_dport);
            all.append(t);
        });
        // A kernel without IPv6 answers the second dump with an error: the first one stands.
        if (!read && family == AF_INET)
            return std::nullopt;
    }
    return all;
}

QSet<uint32_t> clientsOf(const UnixSockets& sockets, const QList<QByteArray>& names)
{
    QSet<uint32_t> clients;
    for (auto it = sockets.names.cbegin(); it != sockets.names.cend(); ++it)
        if (names.contains(it.value()))
            if (const auto peer = sockets.peers.constFind(it.key()); peer != sockets.peers.cend())
                clients.insert(*peer);
    return clients;
}

Clients servedClients(const UnixSockets& sockets, const QList<TcpSocket>& tcp, const QList<uint32_t>& own)
{
    Clients clients;
    QSet<uint32_t> inodes;
    // Unix stream servers: the ends connected to the sockets accepted on the names they listen on.
    QList<QByteArray> names;
    for (const uint32_t inode : own)
        if (sockets.listening.contains(inode))
            if (const QByteArray name = sockets.names.value(inode); !name.isEmpty())
                names.append(name);
    if (!names.isEmpty())
        inodes = clientsOf(sockets, names);
    // TCP servers: each connection on a port they listen on, and its other end here if it is here.
    QList<const TcpSocket*> listeners;
    for (const TcpSocket& t : tcp)
        if (t.listening && t.inode != 0 && std::binary_search(own.cbegin(), own.cend(), t.inode))
            listeners.append(&t);
    if (!listeners.isEmpty()) {
        auto key = [](const QByteArray& local, uint16_t localPort, const QByteArray& remote, uint16_t remotePort) {
            return local + char(localPort >> 8) + char(localPort & 0xff) + remote + char(remotePort >> 8)
                + char(remotePort & 0xff);
        };
        QHash<QByteArray, uint32_t> ends;
        for (const TcpSocket& t : tcp)
            if (!t.listening)
                ends.insert(key(t.local, t.localPort, t.remote, t.remotePort), t.inode);
        for (const TcpSocket& t : tcp) {
            if (t.listening)
                continue;
            const bool accepted = std::any_of(listeners.cbegin(), listeners.cend(), [&](const TcpSocket* l) {
                return l->localPort == t.localPort && (unspecified(l->local) || l->local == t.local);
            });
            if (!accepted)
                continue;
            const auto end = ends.constFind(key(t.remote, t.remotePort, t.local, t.localPort));
            if (end == ends.cend())
                clients.remote = true;
            else if (*end != 0)
                inodes.insert(*end);
        }
    }
    clients.inodes = QList<uint32_t>(inodes.cbegin(), inodes.cend());
    std::sort(clients.inodes.begin(), clients.inodes.end());
    return clients;
}

QList<FuseMount> fuseMounts(const QByteArray& mountinfo)
{
    QList<FuseMount> out;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<MountTable::Mount> parsed = MountTable::parse(line);
        if (parsed.size() != 1)
            continue;
        const MountTable::Mount& m = parsed.first();
        if (m.type != "fuse" && m.type != "fuseblk" && !m.type.startsWith("fuse."))
            continue;
        FuseMount fuse{m.point, m.type.startsWith("fuse.") ? m.type.mid(5) : QByteArray(), m.source, std::nullopt};
        // The super options follow the type and the source after the separator.
        const qsizetype separator = line.indexOf(" - ");
        const QList<QByteArray> tail = separator < 0 ? QList<QByteArray>() : line.mid(separator + 3).split(' ');
        if (tail.size() >= 3)
            for (const QByteArray& option : tail.at(2).split(','))
                if (option.startsWith("user_id=")) {
                    bool number = false;
                    const uint32_t user = option.mid(8).toUInt(&number);
                    if (number)
                        fuse.user = user;
                }
        out.append(fuse);
    }
    return out;
}

namespace {

// Whether the mount table names the program as the mount's server: its type's subtype or its
// source names the program or its executable's path (an AppImage mounts itself under its file's
// name).
bool namesProgram(const FuseMount& m, const QByteArray& program, const QByteArray& executable)
{
    return (!program.isEmpty() && (m.subtype == program || m.source == program))
        || (!executable.isEmpty() && m.source == executable);
}

} // namespace

QByteArray servedMount(const QList<FuseMount>& mounts, const QList<QByteArray>& arguments, const QByteArray& program,
                       const QByteArray& workingFolder, const QByteArray& executable)
{
    auto clean = [](const QByteArray& path) { return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))); };
    QSet<QByteArray> given;
    for (const QByteArray& argument : arguments.mid(1)) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith('/'))
            given.insert(clean(argument));
        else if (!workingFolder.isEmpty())
            given.insert(clean(workingFolder + '/' + argument));
    }
    for (const FuseMount& m : mounts)
        if (given.contains(clean(m.point)))
            return m.point;
    QList<QByteArray> named;
    for (const FuseMount& m : mounts)
        if (namesProgram(m, program, executable))
            named.append(m.point);
    if (named.size() == 1)
        return named.first();
    return mounts.size() == 1 ? mounts.first().point : QByteArray();
}

namespace {

// A small file of a process's folder; empty when it cannot be read.
QByteArray readProcessFile(const QByteArray& folder, const char* name, qsizetype limit = 256 * 1024)
{
    QByteArray bytes;
    bool cut = false;
    if (!SmallFile::read(AT_FDCWD, (folder + '/' + name).constData(), bytes, SmallFile::End::emptyRead, limit, cut))
        return {};
    return bytes;
}

QByteArray link(const QByteArray& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 && n < ssize_t(sizeof target) ? QByteArray(target, n) : QByteArray();
}

// What the process's open files are: terminals' master sides, /dev/fuse, socket inodes (by what
// the socket's own kind says: unix, TCP, or either when it says nothing); hidden when the folder
// or the links in it cannot be read (a process that made itself undumpable).
struct OpenFiles {
    bool terminals = false;
    bool fuse = false;
    bool hidden = false;
    QSet<uint32_t> sockets;
    QSet<uint32_t> unix;
    QSet<uint32_t> tcp;
};

OpenFiles openFiles(const QByteArray& folder)
{
    OpenFiles files;
    const QByteArray fds = folder + "/fd";
    DIR* dir = ::opendir(fds.constData());
    if (!dir) {
        // A process gone meanwhile is told apart by the caller, from its start.
        files.hidden = true;
        return files;
    }
    char target[256];
    char kind[32];
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n <= 0) {
            // Root without the right to look into it reads the folder but none of its links.
            if (errno == EACCES || errno == EPERM)
                files.hidden = true;
            continue;
        }
        target[n] = '\0';
        if (std::strncmp(target, "socket:[", 8) == 0) {
            const uint32_t inode = uint32_t(std::strtoul(target + 8, nullptr, 10));
            files.sockets.insert(inode);
            // The socket's protocol ("UNIX-STREAM", "TCPv6", "NETLINK"): only a unix or a TCP one
            // is looked for in the kernel's tables.
            const QByteArray link = fds + '/' + entry->d_name;
            const ssize_t size = ::getxattr(link.constData(), "system.sockprotoname", kind, sizeof kind - 1);
            const bool said = size > 0;
            if (said)
                kind[size] = '\0';
            if (!said || std::strncmp(kind, "UNIX", 4) == 0)
                files.unix.insert(inode);
            if (!said || std::strncmp(kind, "TCP", 3) == 0)
                files.tcp.insert(inode);
        } else if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0) {
            files.terminals = true;
        } else if (std::strcmp(target, "/dev/fuse") == 0) {
            files.fuse = true;
        }
    }
    ::closedir(dir);
    return files;
}

// The text after "Key:" on a line of a status file (never its first: that is the name's).
QByteArray statusValue(const QByteArray& status, const char* key)
{
    const QByteArray head = '\n' + QByteArray(key) + ':';
    const qsizetype at = status.indexOf(head);
    if (at < 0)
        return {};
    const qsizetype from = at + head.size();
    const qsizetype end = status.indexOf('\n', from);
    return status.mid(from, end < 0 ? -1 : end - from).simplified();
}

// A hexadecimal mask of a status file ("SigIgn:\t0000000000001000"); 0 when absent.
uint64_t statusMask(const QByteArray& status, const char* key)
{
    bool number = false;
    const uint64_t mask = statusValue(status, key).toULongLong(&number, 16);
    return number ? mask : 0;
}

// The first number of a status line ("Uid:\t1000\t1000\t1000\t1000": the real uid).
std::optional<uint32_t> statusFirst(const QByteArray& status, const char* key)
{
    bool number = false;
    const uint32_t value = statusValue(status, key).split(' ').value(0).toUInt(&number);
    return number ? std::optional<uint32_t>(value) : std::nullopt;
}

QList<QByteArray> nulSeparated(const QByteArray& bytes)
{
    QList<QByteArray> parts = bytes.split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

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
    std::optional<Xcb::Display> x;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;

    static constexpr qint64 scanMs = 2000;
    static constexpr qint64 recheckMs = 250;

    State(Display d, const QString& procRoot, std::function<std::optional<UnixSockets>()> sockets)
        : display(std::move(d))
        , root(QFile::encodeName(procRoot))
        , table(procRoot)
        , readSockets(std::move(sockets))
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
            w->pids = readWindows();
            return std::shared_ptr<const WindowScan>(std::move(w));
        });
    }

    // Under windowScanning.
    QSet<int32_t> readWindows()
    {
        QSet<int32_t> pids;
        if (display.x11Name.isEmpty())
            return pids;
        if (x && xcb_connection_has_error(x->connection.get()))
            x.reset();
        if (!x) {
            x = Xcb::connect(display.x11Name.constData());
            if (!x)
                return pids;
            clientList = Xcb::atom(x->connection.get(), "_NET_CLIENT_LIST");
            wmPid = Xcb::atom(x->connection.get(), "_NET_WM_PID");
        }
        xcb_connection_t* c = x->connection.get();
        // The window manager's list of client windows, else the root's children.
        QList<uint32_t> list = Xcb::values(c, x->root, clientList, XCB_ATOM_WINDOW, 65536).value_or(QList<uint32_t>());
        if (list.isEmpty()) {
            const auto tree = Xcb::owned(xcb_query_tree_reply(c, xcb_query_tree(c, x->root), nullptr));
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                list = QList<uint32_t>(children, children + xcb_query_tree_children_length(tree.get()));
            }
        }
        // All asked at once, then the answers read.
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(size_t(list.size()));
        for (uint32_t window : std::as_const(list))
            cookies.push_back(xcb_get_property(c, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1));
        for (const xcb_get_property_cookie_t& cookie : cookies) {
            const auto reply = Xcb::owned(xcb_get_property_reply(c, cookie, nullptr));
            if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
                && xcb_get_property_value_length(reply.get()) >= 4) {
                uint32_t value = 0;
                std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
                if (value > 0 && value <= uint32_t(INT32_MAX))
                    pids.insert(int32_t(value));
            }
        }
        return pids;
    }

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
