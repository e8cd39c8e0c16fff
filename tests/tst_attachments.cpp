// Tests of what ties a process to the user's session: the display's sockets from the environment,
// the kernel's unix socket diagnostics, FUSE mounts and which one a server serves, and the live
// reader over real processes of the test's own.
#include "Capabilities.h"
#include "Children.h"
#include "Fixtures.h"
#include "Platform/Process/AttachmentMounts.h"
#include "Platform/Process/Attachments.h"
#include "StreamSocket.h"
#include "TestSupport.h"
#include "XServer.h"

#include <QScopeGuard>

#include <cstdlib>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using Attachments::FuseMount;

namespace {

uint32_t inode(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? uint32_t(st.st_ino) : 0;
}

// A listening unix socket at path; -1 when it cannot be made.
int listening(const QByteArray& path)
{
    return streamSocket(path.constData(), 0, true);
}

// Connects to the socket at path (in a forked child: async-signal-safe calls only); -1 on failure.
int connected(const char* path)
{
    return streamSocket(path, 0, false);
}

uint64_t startTicks(pid_t pid)
{
    const auto live = ProcessTable().liveness(int32_t(pid));
    return live ? live->startTicks : 0;
}

// Whether a stand-in wrote "ready" to its file.
bool isReady(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("ready");
}

// A sleep started with only `environment` as its environment and an unconnected unix socket open.
pid_t sleeperWithSocket(const QByteArray& environment)
{
    QByteArray variable = environment;
    const pid_t pid = Children::forkStarted();
    if (pid == 0) {
        if (::socket(AF_UNIX, SOCK_STREAM, 0) < 0)
            ::_exit(127);
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
        char* const envp[] = {variable.data(), nullptr};
        ::execve("/bin/sleep", argv, envp);
        ::_exit(127);
    }
    return pid;
}

// What ties a process to the session, the rest of what was read (its sockets …) left aside.
std::optional<Attachments::Held> ties(std::optional<Attachments::Held> held)
{
    if (held) {
        Attachments::Held only;
        only.window = held->window;
        only.display = held->display;
        only.terminals = held->terminals;
        only.mount = held->mount;
        held = only;
    }
    return held;
}

// A child that listens on a unix socket at path or, without one, on a TCP port of 127.0.0.1
// (its number in *port), accepts every connection and holds it; -1 when it cannot be set up.
pid_t server(const QByteArray& path, uint16_t* port = nullptr)
{
    const int fd = streamSocket(path.isEmpty() ? nullptr : path.constData(), 0, true);
    if (fd < 0)
        return -1;
    if (port)
        *port = boundPort(fd);
    const pid_t pid = Children::forkStarted();
    if (pid == 0) {
        for (;;)
            if (::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) < 0 && errno != EINTR)
                ::_exit(1);
    }
    ::close(fd);
    return pid;
}

// A connection of this process to 127.0.0.1:port; -1 on failure.
int connectedTcp(uint16_t port)
{
    return streamSocket(nullptr, port, false);
}

// A process folder of a fixture /proc: its stat (started at `ticks`), status, comm and command,
// its mount table, its executable and working folder as links, and /dev/fuse among its open files
// when it holds it.
void fixtureProcess(const QString& root, int32_t pid, uint64_t ticks, const QByteArray& comm, const QByteArray& executable,
                    const QList<QByteArray>& arguments, const QByteArray& mountinfo, bool fuse)
{
    const QString folder = root + '/' + QString::number(pid);
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder + "/fd"));
    Fixtures::writeFile(folder + "/stat", QByteArray::number(pid) + " (" + comm + ") S 1 " + QByteArray::number(pid) + ' '
                                              + QByteArray::number(pid) + " 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 "
                                              + QByteArray::number(ticks) + " 1000 100\n");
    const QByteArray uid = QByteArray::number(::getuid());
    Fixtures::writeFile(folder + "/status", "Name:\t" + comm + "\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid
                                                + "\nSigIgn:\t0000000000000000\n");
    Fixtures::writeFile(folder + "/comm", comm + '\n');
    Fixtures::writeFile(folder + "/cmdline", arguments.join('\0') + '\0');
    Fixtures::writeFile(folder + "/mountinfo", mountinfo);
    QVERIFY(::symlink(executable.constData(), QFile::encodeName(folder + "/exe").constData()) == 0);
    QVERIFY(::symlink("/", QFile::encodeName(folder + "/cwd").constData()) == 0);
    if (fuse)
        QVERIFY(::symlink("/dev/fuse", QFile::encodeName(folder + "/fd/3").constData()) == 0);
}

} // namespace

namespace QTest {
template <>
char* toString(const Attachments::Held& h)
{
    return qstrdup(QStringLiteral("window %1 display %2 terminals %3 mount %4")
                       .arg(h.window)
                       .arg(h.display)
                       .arg(h.terminals)
                       .arg(h.mount ? QString::fromUtf8(*h.mount) : QStringLiteral("none"))
                       .toUtf8()
                       .constData());
}
}

class TestAttachments : public QObject {
    Q_OBJECT
private slots:
    void displayFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("runtime");
        QTest::addColumn<QList<QByteArray>>("x11Sockets");
        QTest::addColumn<QByteArray>("waylandSocket");
        const QList<QByteArray> three{"/tmp/.X11-unix/X3", QByteArray(1, '\0') + "/tmp/.X11-unix/X3"};
        QTest::newRow("local display") << QByteArray(":3") << QByteArray() << QByteArray() << three << QByteArray();
        QTest::newRow("unix form with a screen") << QByteArray("unix:3.0") << QByteArray() << QByteArray() << three
                                                 << QByteArray();
        QTest::newRow("remote display") << QByteArray("localhost:10.0") << QByteArray() << QByteArray()
                                        << QList<QByteArray>() << QByteArray();
        QTest::newRow("wayland by name") << QByteArray() << QByteArray("wayland-1") << QByteArray("/run/user/1000")
                                         << QList<QByteArray>() << QByteArray("/run/user/1000/wayland-1");
        QTest::newRow("wayland by path") << QByteArray() << QByteArray("/tmp/w/sock") << QByteArray()
                                         << QList<QByteArray>() << QByteArray("/tmp/w/sock");
        QTest::newRow("wayland name without a runtime folder") << QByteArray() << QByteArray("wayland-1") << QByteArray()
                                                               << QList<QByteArray>() << QByteArray();
        QTest::newRow("both") << QByteArray(":3") << QByteArray("wayland-0") << QByteArray("/r") << three
                              << QByteArray("/r/wayland-0");
    }
    void displayFromEnvironment()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, runtime);
        QFETCH(QList<QByteArray>, x11Sockets);
        QFETCH(QByteArray, waylandSocket);
        const QByteArray savedDisplay = qgetenv("DISPLAY"), savedWayland = qgetenv("WAYLAND_DISPLAY"),
                         savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("DISPLAY", savedDisplay);
            qputenv("WAYLAND_DISPLAY", savedWayland);
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });
        auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        set("XDG_RUNTIME_DIR", runtime);
        const Attachments::Display d = Attachments::Display::fromEnvironment();
        QCOMPARE(d.x11Sockets, x11Sockets);
        QCOMPARE(d.x11Name, x11Sockets.isEmpty() ? QByteArray() : display);
        QCOMPARE(d.waylandSocket, waylandSocket);
    }

    void fuseMounts()
    {
        const QByteArray table =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "64 30 0:52 / /home/me/srv rw,nosuid,nodev shared:33 - fuse.sshfs me@host:/srv rw,user_id=1000\n"
            "65 30 0:53 / /home/me/my\\040drive rw,nosuid - fuse.rclone drive: rw\n"
            "66 30 0:54 / /media/usb rw - fuseblk /dev/sdb1 rw\n"
            "67 30 0:55 / /mnt/bucket rw - fuse s3fs rw\n"
            "68 30 0:56 / /run/user/1000 rw - tmpfs tmpfs rw\n"
            "garbage line\n";
        QCOMPARE(Attachments::fuseMounts(table),
                 (QList<FuseMount>{{"/home/me/srv", "sshfs", "me@host:/srv", 1000u},
                                   {"/home/me/my drive", "rclone", "drive:", std::nullopt},
                                   {"/media/usb", "", "/dev/sdb1", std::nullopt},
                                   {"/mnt/bucket", "", "s3fs", std::nullopt}}));
    }

    void servedMount_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("point");
        QTest::newRow("the point among its arguments")
            << QList<QByteArray>{"rclone", "mount", "drive:", "/home/me/my drive/"} << QByteArray("rclone")
            << QByteArray("/") << QByteArray("/home/me/my drive");
        QTest::newRow("a relative point") << QList<QByteArray>{"sshfs", "me@host:/srv", "srv"} << QByteArray("sshfs")
                                          << QByteArray("/home/me") << QByteArray("/home/me/srv");
        QTest::newRow("by the program's name") << QList<QByteArray>{"rclone", "mount", "--daemon"} << QByteArray("rclone")
                                               << QByteArray("/") << QByteArray("/home/me/my drive");
        QTest::newRow("by the source") << QList<QByteArray>{"s3fs", "-f"} << QByteArray("s3fs") << QByteArray("/")
                                       << QByteArray("/mnt/bucket");
        QTest::newRow("several fit, none named") << QList<QByteArray>{"gocryptfs", "-f"} << QByteArray("gocryptfs")
                                                 << QByteArray("/") << QByteArray();
    }
    void servedMount()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, point);
        const QList<FuseMount> mounts{{"/home/me/srv", "sshfs", "me@host:/srv", std::nullopt},
                                      {"/home/me/my drive", "rclone", "drive:", std::nullopt},
                                      {"/mnt/bucket", "", "s3fs", std::nullopt}};
        QCOMPARE(Attachments::servedMount(mounts, arguments, program, folder), point);
        // A server with one mount serves that one, however it was started.
        QCOMPARE(Attachments::servedMount(mounts.mid(0, 1), {"x"}, "x", "/"), QByteArray("/home/me/srv"));
    }

    // The kernel's own answer: a listening socket, a client of it and the end accepted for it.
    void unixSocketsOfThisProcess()
    {
        const QByteArray path = QFile::encodeName(TestSupport::path("display-socket"));
        QFile::remove(QFile::decodeName(path));
        const int server = listening(path);
        QVERIFY(server >= 0);
        const int client = connected(path.constData());
        QVERIFY(client >= 0);
        const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(accepted >= 0);
        const auto close = qScopeGuard([&] {
            ::close(accepted);
            ::close(client);
            ::close(server);
        });

        const std::optional<Attachments::UnixSockets> sockets = Attachments::unixSockets();
        QVERIFY2(sockets, "the kernel's unix socket diagnostics answered nothing");
        QCOMPARE(sockets->names.value(inode(server)), path);
        // The accepted end carries the address it was accepted on; the client has none.
        QCOMPARE(sockets->names.value(inode(accepted)), path);
        QVERIFY(!sockets->names.contains(inode(client)));
        QCOMPARE(sockets->peers.value(inode(client)), inode(accepted));
        QCOMPARE(sockets->peers.value(inode(accepted)), inode(client));
        QCOMPARE(Attachments::clientsOf(*sockets, {path}), QSet<uint32_t>{inode(client)});
        QCOMPARE(Attachments::clientsOf(*sockets, {path + "-other"}), QSet<uint32_t>());
    }

    // What real processes hold: a display connection (the display's socket here is one of the
    // test's own), a terminal's master side, nothing; a pid that is another process is not read.
    void heldByRealProcesses()
    {
        const QByteArray path = QFile::encodeName(TestSupport::path("display-" + QString::number(::getpid())));
        QFile::remove(QFile::decodeName(path));
        const int server = listening(path);
        QVERIFY(server >= 0);
        const auto close = qScopeGuard([&] { ::close(server); });
        Attachments::Display display;
        display.x11Sockets = {path};
        Attachments::LinuxReader reader(display);

        const char* socketPath = path.constData();
        const pid_t client = Children::forkPaused([socketPath] { return connected(socketPath) >= 0; });
        const pid_t terminal = Children::forkPaused([] { return ::posix_openpt(O_RDWR | O_NOCTTY) >= 0; });
        const pid_t plain = Children::forkPaused([] { return true; });
        QVERIFY(client > 0 && terminal > 0 && plain > 0);
        // The server takes the connection: only then is the client's end its peer.
        const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(accepted >= 0);
        const auto closeAccepted = qScopeGuard([&] { ::close(accepted); });

        Attachments::Held connectedHeld;
        connectedHeld.display = true;
        QCOMPARE(ties(reader.held(client, startTicks(client))), std::optional<Attachments::Held>(connectedHeld));
        Attachments::Held terminalHeld;
        terminalHeld.terminals = true;
        QCOMPARE(ties(reader.held(terminal, startTicks(terminal))), std::optional<Attachments::Held>(terminalHeld));
        QCOMPARE(ties(reader.held(plain, startTicks(plain))), std::optional<Attachments::Held>(Attachments::Held()));
        QCOMPARE(reader.held(plain, startTicks(plain) + 1), std::nullopt);
        QCOMPARE(reader.held(999999999, 1), std::nullopt);
        Children::endAll();
    }

    // A client that maps a window right after the display's windows were read for another one (a
    // helper connected with none) is seen with its window at once, not only as connected.
    void aNewWindowIsSeenAtOnce()
    {
        const OwnDisplay x;
        QVERIFY2(x.up(), "Xvfb did not start (scripts/setup-debian installs it)");
        Attachments::LinuxReader reader(Attachments::Display::fromEnvironment());

        const QString helperReady = TestSupport::path("helper.ready"), windowLog = TestSupport::path("window.log");
        const pid_t helper = Children::spawn(MIREV_ATTACHED, {"display", helperReady});
        QVERIFY(helper > 0);
        QVERIFY(QTest::qWaitFor([&] { return isReady(helperReady); }, 20000));
        Attachments::Held connectedHeld;
        connectedHeld.display = true;
        QCOMPARE(ties(reader.held(helper, startTicks(helper))), std::optional<Attachments::Held>(connectedHeld));

        const pid_t viewer = Children::spawn(MIREV_CLOSE_CLIENT, {windowLog});
        QVERIFY(viewer > 0);
        QVERIFY(QTest::qWaitFor([&] { return isReady(windowLog); }, 20000));
        Attachments::Held windowHeld;
        windowHeld.display = true;
        windowHeld.window = true;
        QCOMPARE(ties(reader.held(viewer, startTicks(viewer))), std::optional<Attachments::Held>(windowHeld));
        Children::endAll();
    }

    // Where the display's clients cannot be read, a process whose environment names the display and
    // that holds a unix socket counts as connected.
    void withoutTheSocketDiagnostics()
    {
        Attachments::Display display;
        display.x11Name = ":77";
        display.x11Sockets = {"/tmp/.X11-unix/X77"};
        Attachments::LinuxReader reader(display, "/proc", [] { return std::optional<Attachments::UnixSockets>(); });
        const pid_t same = sleeperWithSocket("DISPLAY=:77");
        const pid_t other = sleeperWithSocket("DISPLAY=:78");
        QVERIFY(Children::waitNamed(same, "sleep") && Children::waitNamed(other, "sleep"));
        QCOMPARE(reader.held(same, startTicks(same)).value_or(Attachments::Held()).display, true);
        QCOMPARE(reader.held(other, startTicks(other)).value_or(Attachments::Held()).display, false);
        Children::endAll();
    }

    // The clients of a server's listening sockets, from the kernel's tables: a unix stream
    // socket's accepted ends, and for TCP the other end of each connection on its port, here or,
    // when this machine lists none, elsewhere.
    void servedClients_data()
    {
        QTest::addColumn<QList<uint32_t>>("own");
        QTest::addColumn<QList<uint32_t>>("inodes");
        QTest::addColumn<bool>("remote");
        QTest::newRow("a unix server with a client") << QList<uint32_t>{10, 11} << QList<uint32_t>{21} << false;
        QTest::newRow("only the client's end") << QList<uint32_t>{21} << QList<uint32_t>{} << false;
        QTest::newRow("a TCP server on every address") << QList<uint32_t>{30} << QList<uint32_t>{41} << true;
        QTest::newRow("a TCP server on loopback") << QList<uint32_t>{50} << QList<uint32_t>{61} << false;
        QTest::newRow("nothing that listens") << QList<uint32_t>{41, 61} << QList<uint32_t>{} << false;
    }
    void servedClients()
    {
        QFETCH(QList<uint32_t>, own);
        QFETCH(QList<uint32_t>, inodes);
        QFETCH(bool, remote);
        Attachments::UnixSockets unix;
        unix.names = {{10, "/run/srv"}, {11, "/run/srv"}};
        unix.peers = {{11, 21}, {21, 11}};
        unix.listening = {10};
        unix.listed = {10, 11, 21};
        auto v4 = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
            const char bytes[] = {char(a), char(b), char(c), char(d)};
            return QByteArray(10, '\0') + QByteArray(2, char(0xff)) + QByteArray(bytes, 4);
        };
        const QByteArray any = v4(0, 0, 0, 0), loop = v4(127, 0, 0, 1), lan = v4(192, 168, 1, 5),
                         far = v4(192, 168, 1, 9);
        const QList<Attachments::TcpSocket> tcp{
            {30, true, any, 8888, any, 0},
            // A client here, its accepted end, and one from another host.
            {41, false, loop, 40000, loop, 8888},
            {31, false, loop, 8888, loop, 40000},
            {32, false, lan, 8888, far, 50000},
            {50, true, loop, 5173, any, 0},
            {61, false, loop, 40001, loop, 5173},
            {0, false, loop, 5173, loop, 40001},   // waiting to be accepted
            // Another server's port: none of theirs.
            {70, false, loop, 9000, loop, 40002},
            {71, false, loop, 40002, loop, 9000},
        };
        const Attachments::Clients clients = Attachments::servedClients(unix, tcp, own);
        QCOMPARE(clients.inodes, inodes);
        QCOMPARE(clients.remote, remote);
    }

    // What shows a person keeps real processes: SIGHUP ignored, a client connected to a unix or a
    // TCP server (here this test), each read from the kernel.
    void evidenceOfRealProcesses()
    {
        Attachments::LinuxReader reader(Attachments::Display{});
        const pid_t nohup = Children::forkPaused([] { return ::signal(SIGHUP, SIG_IGN) != SIG_ERR; });
        const QByteArray path = QFile::encodeName(TestSupport::path("server-" + QString::number(::getpid())));
        QFile::remove(QFile::decodeName(path));
        const pid_t unixServer = server(path);
        uint16_t port = 0;
        const pid_t tcpServer = server({}, &port);
        QVERIFY(nohup > 0 && unixServer > 0 && tcpServer > 0);

        QVERIFY(reader.held(nohup, startTicks(nohup)).value_or(Attachments::Held()).hangupIgnored);
        // Nobody connected yet.
        QCOMPARE(reader.held(unixServer, startTicks(unixServer)).value_or(Attachments::Held()).clients, QList<uint32_t>());
        const int unixClient = connected(path.constData());
        const int tcpClient = connectedTcp(port);
        QVERIFY(unixClient >= 0 && tcpClient >= 0);
        const auto close = qScopeGuard([&] {
            ::close(unixClient);
            ::close(tcpClient);
        });
        // Read afresh until each server has taken its connection.
        auto clientsOf = [&](pid_t pid) {
            return reader.held(pid, startTicks(pid), std::chrono::steady_clock::now()).value_or(Attachments::Held());
        };
        QVERIFY(QTest::qWaitFor([&] { return clientsOf(unixServer).clients == QList<uint32_t>{inode(unixClient)}; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return clientsOf(tcpServer).clients == QList<uint32_t>{inode(tcpClient)}; }, 10000));
        QVERIFY(!clientsOf(tcpServer).remoteClient);
        QVERIFY(!clientsOf(unixServer).hangupIgnored);
        // The server's own sockets are listed, the client's end is not among them.
        QVERIFY(!clientsOf(tcpServer).sockets.contains(inode(tcpClient)));
        Children::endAll();
    }

    // A process whose open files its user cannot read (undumpable) cannot be told to hold nothing:
    // it is hidden, and its window is looked for all the same.
    void anUndumpableProcess()
    {
        const OwnDisplay x;
        QVERIFY2(x.up(), "Xvfb did not start (scripts/setup-debian installs it)");
        Attachments::LinuxReader reader(Attachments::Display::fromEnvironment());
        const QString windowLog = TestSupport::path("undumpable-window.log"), ready = TestSupport::path("undumpable.ready");
        const pid_t viewer = Children::spawn(MIREV_CLOSE_CLIENT, {windowLog, "undumpable"});
        const pid_t vault = Children::spawn(MIREV_ATTACHED, {"undumpable", ready});
        QVERIFY(viewer > 0 && vault > 0);
        QVERIFY(QTest::qWaitFor([&] { return isReady(windowLog) && isReady(ready); }, 20000));
        const auto viewerHeld = withoutCapabilities([&] { return reader.held(viewer, startTicks(viewer)); });
        const auto vaultHeld = withoutCapabilities([&] { return reader.held(vault, startTicks(vault)); });
        QVERIFY(viewerHeld && vaultHeld);
        QVERIFY(viewerHeld->hidden);
        QVERIFY(viewerHeld->window);
        QVERIFY(vaultHeld->hidden);
        QVERIFY(!vaultHeld->window);
        Children::endAll();
    }

    // Which mount a process serves, by the FUSE descriptor it holds: one that holds none serves
    // none, whatever its name; another user's mount is never its own; an AppImage is found by its
    // file. Read from a fixture /proc.
    void whichMountAProcessServes_data()
    {
        QTest::addColumn<bool>("fuse");
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("mountinfo");
        QTest::addColumn<std::optional<QByteArray>>("mount");
        const QByteArray me = QByteArray::number(::getuid()), someone = QByteArray::number(::getuid() + 4242);
        auto line = [](int id, const QByteArray& point, const QByteArray& type, const QByteArray& source,
                       const QByteArray& user) {
            return QByteArray::number(id) + " 30 0:" + QByteArray::number(id) + " / " + point + " rw,nosuid,nodev - " + type
                + ' ' + source + " rw,user_id=" + user + ",group_id=" + user + '\n';
        };
        const QByteArray theirs = line(60, "/home/b/srv", "fuse.sshfs", "b@host:/srv", someone);
        const QByteArray mine = line(61, "/home/me/srv", "fuse.sshfs", "me@host:/srv", me);
        QTest::newRow("named sshfs, no FUSE descriptor, another user's mount")
            << false << QByteArray("sshfs") << QByteArray("/usr/bin/sshfs") << QList<QByteArray>{"sshfs", "-V"} << theirs
            << std::optional<QByteArray>();
        QTest::newRow("named sshfs, no FUSE descriptor, given its own mount's point")
            << false << QByteArray("sshfs") << QByteArray("/usr/bin/sshfs")
            << QList<QByteArray>{"sshfs", "me@host:/srv", "/home/me/srv"} << mine << std::optional<QByteArray>();
        QTest::newRow("a server, another user's mount beside its own")
            << true << QByteArray("sshfs") << QByteArray("/usr/bin/sshfs") << QList<QByteArray>{"sshfs", "-f"}
            << theirs + mine << std::optional<QByteArray>("/home/me/srv");
        QTest::newRow("a server whose only mount is another user's")
            << true << QByteArray("sshfs") << QByteArray("/usr/bin/sshfs") << QList<QByteArray>{"sshfs", "-f"} << theirs
            << std::optional<QByteArray>(QByteArray());
        QTest::newRow("an AppImage beside an sshfs mount")
            << true << QByteArray("Obsidian-1.5.12") << QByteArray("/home/me/Apps/Obsidian-1.5.12.AppImage")
            << QList<QByteArray>{"/home/me/Apps/Obsidian-1.5.12.AppImage"}
            << mine + line(62, "/tmp/.mount_ObsidiAbCdEf", "fuse.Obsidian-1.5.12.AppImage",
                           "/home/me/Apps/Obsidian-1.5.12.AppImage", me)
            << std::optional<QByteArray>("/tmp/.mount_ObsidiAbCdEf");
    }
    void whichMountAProcessServes()
    {
        QFETCH(bool, fuse);
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, executable);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, mountinfo);
        QFETCH(std::optional<QByteArray>, mount);
        const QString root = TestSupport::path("proc-mounts");
        Fixtures::writeFile(root + "/stat", "btime 1700000000\n");
        fixtureProcess(root, 700, 5000, comm, executable, arguments, mountinfo, fuse);
        // The reader's own mount table lists the same mounts.
        Fixtures::writeFile(root + "/self/mountinfo", mountinfo);
        Attachments::LinuxReader reader(Attachments::Display{}, root, [] { return std::optional(Attachments::UnixSockets()); });
        const std::optional<Attachments::Held> held = reader.held(700, 5000);
        QVERIFY(held);
        QCOMPARE(held->mount, mount);
    }

    // One listing of the unix sockets serves a look at many processes, each holding an unbound unix
    // socket and sockets of other kinds: none of them asks for the table again.
    void oneScanServesALook()
    {
        Attachments::LinuxReader reader(Attachments::Display{});
        QList<pid_t> holders;
        for (int i = 0; i < 30; ++i)
            holders.append(Children::forkPaused([] {
                return ::socket(AF_UNIX, SOCK_STREAM, 0) >= 0 && ::socket(AF_INET, SOCK_DGRAM, 0) >= 0
                    && ::socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE) >= 0;
            }));
        QVERIFY(std::all_of(holders.cbegin(), holders.cend(), [](pid_t pid) { return pid > 0; }));
        for (const pid_t pid : std::as_const(holders))
            QVERIFY(reader.held(pid, startTicks(pid)));
        QVERIFY2(reader.unixScans() <= 2, QByteArray::number(qulonglong(reader.unixScans())));
        Children::endAll();
    }

    void cleanup() { Children::endAll(); }
};

MIREV_TEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
