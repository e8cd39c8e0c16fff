// What ties a running process to the user's session beyond what program it is: a window or a
// connection to the session's display, a terminal's master side, a mounted file system it serves.
#include "Platform/Attachments.h"

#include "Platform/DesktopSession.h"
#include "Platform/Fd.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessTable.h"
#include "Platform/SmallFile.h"
#include "Platform/StandardError.h"
#include "Platform/Xcb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Attachments {

Display Display::fromEnvironment()
{
    Display d;
    const QByteArray x = qgetenv("DISPLAY");
    // Without a local display number both X fields stay empty, which later keeps windows() from
    // opening an X connection at all.
    if (const std::optional<QString> number = DesktopSession::localDisplayNumber(QString::fromLatin1(x))) {
        const QByteArray path = "/tmp/.X11-unix/X" + number->toLatin1();
        // A client may have connected through either address, so both are kept. The leading NUL
        // needs the counted constructor, since a "\0" literal would read as an empty string.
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

// Sends one dump request and gathers the replies, which span several datagrams, until the kernel's
// end message. A receive failure or an error message drops what was gathered, so a broken-off dump
// is not taken for the full list.
std::optional<UnixSockets> unixSockets()
{
    const Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_UNIX;
    // All state bits are set, so listening and connected sockets are both listed. The name and
    // peer attributes come only because udiag_show asks for them.
    message.request.udiag_states = ~0u;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    UnixSockets result;
    // Aligned for the headers laid over it.
    std::vector<uint64_t> buffer(32 * 1024 / sizeof(uint64_t));
    for (;;) {
        const ssize_t got = ::recv(fd.get(), buffer.data(), buffer.size() * sizeof(uint64_t), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        // NLMSG_NEXT lowers this count as it steps, and fits reads it by reference, so each header
        // is checked against what remains of the datagram.
        int left = int(got);
        // NLMSG_OK compares the header's unsigned length with a signed one; the same test, typed.
        const auto fits = [&left](const nlmsghdr* h) {
            return left >= int(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) && h->nlmsg_len <= unsigned(left);
        };
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); fits(h); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return result;
            // A kernel without the unix socket diagnostics answers with an error.
            if (h->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            // The length test also protects the subtraction below: a message shorter than its
            // fixed part would make the attribute length negative.
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
                continue;
            const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
            int attributes = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket) + 1); RTA_OK(a, attributes);
                 a = RTA_NEXT(a, attributes)) {
                const auto* data = static_cast<const char*>(RTA_DATA(a));
                const qsizetype size = qsizetype(RTA_PAYLOAD(a));
                if (a->rta_type == UNIX_DIAG_NAME && size > 0) {
                    // A path ends at its NUL; an abstract name begins with one and is all its bytes.
                    result.names.insert(socket->udiag_ino,
                                        data[0] == '\0' ? QByteArray(data, size) : QByteArray(data, qstrnlen(data, size)));
                } else if (a->rta_type == UNIX_DIAG_PEER && size >= qsizetype(sizeof(uint32_t))) {
                    uint32_t peer = 0;
                    std::memcpy(&peer, data, sizeof peer);
                    // Inode 0 names no socket, so it is not stored as a peer.
                    if (peer)
                        result.peers.insert(socket->udiag_ino, peer);
                }
            }
        }
    }
}

// A socket the server accepted carries the listening socket's name, and its peer is the client's
// end. If socket 10 bears a wanted name and has peer 11, the result holds 11; the listening socket
// has no peer and adds nothing.
QSet<uint32_t> clientsOf(const UnixSockets& sockets, const QList<QByteArray>& names)
{
    QSet<uint32_t> clients;
    for (auto it = sockets.names.cbegin(); it != sockets.names.cend(); ++it)
        if (names.contains(it.value()))
            if (const auto peer = sockets.peers.constFind(it.key()); peer != sockets.peers.cend())
                clients.insert(*peer);
    return clients;
}

QList<FuseMount> fuseMounts(const QByteArray& mountinfo)
{
    QList<FuseMount> out;
    for (const MountTable::Mount& m : MountTable::parse(mountinfo)) {
        // The dot in the prefix matters: it keeps "fusectl", the kernel's FUSE control file
        // system, out of the list.
        if (m.type != "fuse" && m.type != "fuseblk" && !m.type.startsWith("fuse."))
            continue;
        out.append({m.point, m.type.startsWith("fuse.") ? m.type.mid(5) : QByteArray(), m.source});
    }
    return out;
}

namespace {

// Whether the mount table names program as the mount's server: its type's subtype or its source.
bool namesProgram(const FuseMount& m, const QByteArray& program)
{
    return !program.isEmpty() && (m.subtype == program || m.source == program);
}

} // namespace

QByteArray servedMount(const QList<FuseMount>& mounts, const QList<QByteArray>& arguments, const QByteArray& program,
                       const QByteArray& workingFolder)
{
    // Arguments and mount points pass through the same cleaning, so "/mnt/a/" matches "/mnt/a". It
    // works on the text alone and does not resolve symbolic links.
    auto clean = [](const QByteArray& path) { return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))); };
    QSet<QByteArray> given;
    // The first argument is the program itself and is skipped. Options are not told apart: "-o" in
    // "/work" becomes "/work/-o", which does no harm unless something is mounted there.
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
        if (namesProgram(m, program))
            named.append(m.point);
    // Two mounts of the same program settle nothing. The list then has at least two entries, so
    // the last line gives an empty result too; it picks a mount only when there is just one.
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

// The target of a symbolic link, or empty on failure. readlink cuts a long target without an
// error, so a completely filled buffer counts as a failure.
QByteArray link(const QByteArray& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 && n < ssize_t(sizeof target) ? QByteArray(target, n) : QByteArray();
}

// What the process's open files are: terminals' master sides, /dev/fuse, socket inodes.
struct OpenFiles {
    bool terminals = false;
    bool fuse = false;
    QSet<uint32_t> sockets;
};

// Sorts a process's descriptors by the text of their links. An fd folder that cannot be opened
// gives nothing, which differs from a process that holds none of these files.
std::optional<OpenFiles> openFiles(const QByteArray& folder)
{
    const QByteArray fds = folder + "/fd";
    DIR* dir = ::opendir(fds.constData());
    if (!dir)
        return std::nullopt;
    OpenFiles files;
    char target[256];
    while (const dirent* entry = ::readdir(dir)) {
        // Descriptors are plain numbers; this passes over "." and "..".
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // One byte is left for the NUL that readlinkat does not write. A longer target is cut,
        // which is harmless because the names compared below are short. A descriptor closed since
        // the listing fails here and is skipped.
        const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (std::strncmp(target, "socket:[", 8) == 0) {
            // "socket:[4711]" gives 4711, as the number ends at the bracket. The inode is held in
            // 32 bits to match the socket diagnostics.
            files.sockets.insert(uint32_t(std::strtoul(target + 8, nullptr, 10)));
        } else if (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0) {
            files.terminals = true;
        } else if (std::strcmp(target, "/dev/fuse") == 0) {
            files.fuse = true;
        }
    }
    ::closedir(dir);
    return files;
}

// Splits the text of files such as cmdline and environ. "a\0b\0" gives "a" and "b": only the empty
// piece after the final NUL is dropped, and empty arguments in between stay. Empty input gives an
// empty list.
QList<QByteArray> nulSeparated(const QByteArray& bytes)
{
    QList<QByteArray> parts = bytes.split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// The shared reader slot. It is handed out by reference, so currentLock() must be held for as long
// as the reference is used.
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

} // namespace

// Caches behind held(), which takes the lock before touching any of them; the methods here take no
// lock themselves. Times are milliseconds of clock, and a time of -1 means not read yet. read()
// asks displayClients() first, then windows(), then the mount tables.
struct LinuxReader::State {
    Display display;
    QByteArray root;
    ProcessTable table;
    QMutex lock;
    QElapsedTimer clock;

    // An empty held is an answer too: a process that could not be read is remembered as such.
    struct Answer {
        std::optional<Held> held;
        qint64 at = 0;
    };
    QHash<std::pair<int32_t, uint64_t>, Answer> answers;

    // The display's clients as one scan found them, and every socket that scan saw; none when they
    // cannot be read.
    std::optional<QSet<uint32_t>> clients;
    QSet<uint32_t> scanned;
    qint64 clientsAt = -1;
    // Counts failed scans as well. windows() compares it with windowsAfterScan to learn whether
    // its list is older than the latest scan.
    uint64_t clientScans = 0;
    bool saidUnreadable = false;

    // Kept open between calls. The two atoms below were obtained over this connection and are
    // fetched again with a new one.
    std::optional<Xcb::Display> x;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    QSet<int32_t> windowPids;
    qint64 windowsAt = -1;
    uint64_t windowsAfterScan = 0;   // the clients' scan the windows were read after

    QList<FuseMount> ownMounts;
    qint64 ownMountsAt = -1;

    static constexpr qint64 scanMs = 2000;
    static constexpr qint64 recheckMs = 250;

    std::function<std::optional<UnixSockets>()> readSockets;

    State(Display d, const QString& procRoot, std::function<std::optional<UnixSockets>()> sockets)
        : display(std::move(d))
        , root(QFile::encodeName(procRoot))
        , table(procRoot)
        , readSockets(std::move(sockets))
    {
        clock.start();
    }

    // The display's clients, scanned again when the last scan is older than scanMs or did not see
    // one of the sockets asked about (a connection made since).
    const std::optional<QSet<uint32_t>>& displayClients(const QSet<uint32_t>& asked, qint64 now)
    {
        const bool seen = std::all_of(asked.cbegin(), asked.cend(), [&](uint32_t inode) { return scanned.contains(inode); });
        // After a failed scan the missing sockets do not matter: the failure stands until scanMs
        // has passed, so an unsupported kernel is not asked again for each process.
        if (clientsAt >= 0 && now - clientsAt < scanMs && (seen || !clients))
            return clients;
        clientsAt = now;
        ++clientScans;
        QList<QByteArray> names = display.x11Sockets;
        if (!display.waylandSocket.isEmpty())
            names.append(display.waylandSocket);
        const std::optional<UnixSockets> sockets = readSockets();
        clients = sockets ? std::optional<QSet<uint32_t>>(clientsOf(*sockets, names)) : std::nullopt;
        // Rebuilt from both maps, since a connected client socket is often unbound and then
        // appears only among the peers.
        scanned.clear();
        if (sockets) {
            for (auto it = sockets->names.cbegin(); it != sockets->names.cend(); ++it)
                scanned.insert(it.key());
            for (auto it = sockets->peers.cbegin(); it != sockets->peers.cend(); ++it)
                scanned.insert(it.key());
        }
        if (!clients && !saidUnreadable) {
            saidUnreadable = true;
            StandardError::say(QStringLiteral(
                "which programs are connected to the display cannot be read (the kernel's unix socket diagnostics "
                "answer nothing); a program whose environment names this display and that holds a socket counts "
                "as having a window"));
        }
        return clients;
    }

    // The pids the display's client windows name, read again when older than scanMs; for a pid
    // connected to the display that they do not name yet, when older than recheckMs or than the
    // clients' scan that found the connection (its window may have come since).
    const QSet<int32_t>& windows(int32_t pid, bool connected, qint64 now)
    {
        const qint64 age = now - windowsAt;
        const bool unnamed = connected && !windowPids.contains(pid);
        // For a connected pid without a window, a list 100 ms old is used if it was read after the
        // latest scan, and one 300 ms old is read again. Other pids accept it until 2000 ms.
        if (windowsAt >= 0 && age < scanMs && (!unnamed || (age < recheckMs && windowsAfterScan == clientScans)))
            return windowPids;
        // Stamped before the attempt, so after a failed connection the empty list is kept under
        // the same age limits instead of connecting on each call.
        windowsAt = now;
        windowsAfterScan = clientScans;
        windowPids.clear();
        if (display.x11Name.isEmpty())
            return windowPids;
        // An X connection with an error stays unusable, so it is dropped and made anew below.
        if (x && xcb_connection_has_error(x->connection.get()))
            x.reset();
        if (!x) {
            x = Xcb::connect(display.x11Name.constData());
            if (!x)
                return windowPids;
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
                // The children lie inside the reply, which is freed at the end of this block, so
                // they are copied out.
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
            // A window without the property answers with type none. Type, format and length are
            // all checked before four bytes are copied out.
            if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32
                && xcb_get_property_value_length(reply.get()) >= 4) {
                uint32_t pid = 0;
                std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
                // Clients set this property themselves, so it may hold anything. 4294967295, for
                // one, would turn into -1 in the cast.
                if (pid > 0 && pid <= uint32_t(INT32_MAX))
                    windowPids.insert(int32_t(pid));
            }
        }
        return windowPids;
    }

    // The FUSE mounts of this program's own mount namespace, shared by all pids asked about and
    // therefore cached for scanMs. read() takes a process's own table when that process has
    // /dev/fuse open.
    const QList<FuseMount>& mountsHere(qint64 now)
    {
        if (ownMountsAt < 0 || now - ownMountsAt >= scanMs) {
            ownMountsAt = now;
            ownMounts = fuseMounts(readProcessFile(root + "/self", "mountinfo", MountTable::maxBytes));
        }
        return ownMounts;
    }

    // The environment names this program's display.
    bool sameDisplay(const QByteArray& folder) const
    {
        for (const QByteArray& variable : nulSeparated(readProcessFile(folder, "environ"))) {
            if (!display.x11Name.isEmpty() && variable == "DISPLAY=" + display.x11Name)
                return true;
            if (!display.waylandSocket.isEmpty() && variable.startsWith("WAYLAND_DISPLAY=")) {
                // The prefix is 16 characters long. From "WAYLAND_DISPLAY=wayland-0" this leaves
                // "wayland-0", which matches a socket path ending in "/wayland-0"; the process's
                // own runtime folder is not compared.
                const QByteArray name = variable.mid(16);
                if (name == display.waylandSocket || display.waylandSocket.endsWith('/' + name))
                    return true;
            }
        }
        return false;
    }

    // Puts together one process's answer without using the answers cache. The display comes before
    // the window, because windows() reads its list again sooner for a connected pid.
    std::optional<Held> read(int32_t pid, uint64_t startTicks, qint64 now)
    {
        const QByteArray folder = root + '/' + QByteArray::number(pid);
        const std::optional<OpenFiles> files = openFiles(folder);
        if (!files)
            return std::nullopt;
        Held held;
        held.terminals = files->terminals;
        if (!files->sockets.isEmpty() && !display.empty()) {
            // Three outcomes: clients known, so the inodes are compared; clients unreadable, so
            // the environment decides; no sockets or no display, so nothing is scanned and the
            // flag stays false.
            if (const std::optional<QSet<uint32_t>>& connected = displayClients(files->sockets, now))
                held.display = files->sockets.intersects(*connected);
            else
                held.display = sameDisplay(folder);
        }
        // Asked even without a connection, since a window may name a process other than the one
        // holding the socket.
        held.window = windows(pid, held.display, now).contains(pid);
        if (files->fuse) {
            const QList<FuseMount> mounts = fuseMounts(readProcessFile(folder, "mountinfo", MountTable::maxBytes));
            // Assigned even when the point is empty: a process with /dev/fuse open counts as
            // serving a mount, so any() is true although the place is unknown.
            held.mount = servedMount(mounts, nulSeparated(readProcessFile(folder, "cmdline")),
                                     readProcessFile(folder, "comm").trimmed(), link(folder + "/cwd"));
        } else if (const QList<FuseMount>& here = mountsHere(now); !here.isEmpty()) {
            // A server that handed its device on: the mount table names its program, and it was
            // given the mount point.
            const QByteArray program = readProcessFile(folder, "comm").trimmed();
            QList<FuseMount> named;
            for (const FuseMount& m : here)
                if (namesProgram(m, program))
                    named.append(m);
            if (!named.isEmpty()) {
                const QList<QByteArray> arguments = nulSeparated(readProcessFile(folder, "cmdline"));
                // The program is left empty because the list is already narrowed to its mounts;
                // only the arguments, or there being a single mount, can decide now.
                const QByteArray point = servedMount(named, arguments, {}, link(folder + "/cwd"));
                // Among several mounts of the program, one argument must equal the point exactly.
                // With two sshfs mounts, "/mnt/a" settles it but a relative "a" does not. A single
                // mount needs no argument.
                if (!point.isEmpty() && (arguments.contains(point) || named.size() == 1))
                    held.mount = point;
            }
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

// Defined here because the unique_ptr must see the complete State to delete it, and the header
// only declares it.
LinuxReader::~LinuxReader() = default;

// Tries the cache, then checks that the pid is still the same process, then reads and stores. The
// lock is held throughout, so a second caller waits even while the first talks to the X server.
std::optional<Held> LinuxReader::held(int32_t pid, uint64_t startTicks)
{
    QMutexLocker locker(&d->lock);
    const qint64 now = d->clock.elapsed();
    // The start time is part of the key, so a reused pid does not get the earlier process's
    // answer.
    const std::pair<int32_t, uint64_t> key{pid, startTicks};
    // A kept answer is returned without a liveness check: one stored at 1000 ms serves through
    // 20999 ms, even if the process has ended since.
    if (const auto at = d->answers.constFind(key); at != d->answers.cend() && now - at->at < keptMs)
        return at->held;
    // Checked before the costly reading; a pid that is gone or reused triggers no scan and leaves
    // no entry.
    const auto live = d->table.liveness(pid);
    if (!live || live->startTicks != startTicks)
        return std::nullopt;
    // Only expired answers go, so the table may stay above this size while many are still fresh.
    if (d->answers.size() > 8192)
        d->answers.removeIf([&](const auto& it) { return now - it.value().at >= keptMs; });
    const std::optional<Held> held = d->read(pid, startTicks, now);
    // Stored with the time from before the reading, and stored even when empty, so an unreadable
    // process is not tried again until keptMs has passed.
    d->answers.insert(key, {held, now});
    return held;
}

// Made under the lock, so two threads cannot each create one. The caller gets its own shared
// pointer, which keeps the reader alive if setReader() replaces it meanwhile.
std::shared_ptr<Reader> reader()
{
    QMutexLocker locker(&currentLock());
    if (!current())
        current() = std::make_shared<LinuxReader>();
    return current();
}

// Passing null clears the slot, and the next reader() call makes a live one.
void setReader(std::shared_ptr<Reader> reader)
{
    QMutexLocker locker(&currentLock());
    current() = std::move(reader);
}

} // namespace Attachments
