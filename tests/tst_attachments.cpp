// Tests of what ties a process to the user's session: the display's sockets from the environment,
// the kernel's unix socket diagnostics, FUSE mounts and which one a server serves, and the live
// reader over real processes of the test's own.
#include "Platform/Attachments.h"
#include "Children.h"
#include "TestSupport.h"
#include "XServer.h"

#include <QScopeGuard>

#include <cstdlib>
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects to the socket at path (in a forked child: async-signal-safe calls only); -1 on failure.
int connected(const char* path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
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
                 (QList<FuseMount>{{"/home/me/srv", "sshfs", "me@host:/srv"},
                                   {"/home/me/my drive", "rclone", "drive:"},
                                   {"/media/usb", "", "/dev/sdb1"},
                                   {"/mnt/bucket", "", "s3fs"}}));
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
        const QList<FuseMount> mounts{{"/home/me/srv", "sshfs", "me@host:/srv"},
                                      {"/home/me/my drive", "rclone", "drive:"},
                                      {"/mnt/bucket", "", "s3fs"}};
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
        QCOMPARE(reader.held(client, startTicks(client)), std::optional<Attachments::Held>(connectedHeld));
        Attachments::Held terminalHeld;
        terminalHeld.terminals = true;
        QCOMPARE(reader.held(terminal, startTicks(terminal)), std::optional<Attachments::Held>(terminalHeld));
        QCOMPARE(reader.held(plain, startTicks(plain)), std::optional<Attachments::Held>(Attachments::Held()));
        QCOMPARE(reader.held(plain, startTicks(plain) + 1), std::nullopt);
        QCOMPARE(reader.held(999999999, 1), std::nullopt);
        Children::endAll();
    }

    // A client that maps a window right after the display's windows were read for another one (a
    // helper connected with none) is seen with its window at once, not only as connected.
    void aNewWindowIsSeenAtOnce()
    {
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start (scripts/setup-debian installs it)");
        const QByteArray before = qgetenv("DISPLAY");
        const auto restore = qScopeGuard([&] { before.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", before); });
        qputenv("DISPLAY", x.display());
        Attachments::LinuxReader reader(Attachments::Display::fromEnvironment());

        const QString helperReady = TestSupport::path("helper.ready"), windowLog = TestSupport::path("window.log");
        const pid_t helper = Children::spawn(MIREV_ATTACHED, {"display", helperReady});
        QVERIFY(helper > 0);
        QVERIFY(QTest::qWaitFor([&] { return isReady(helperReady); }, 20000));
        Attachments::Held connectedHeld;
        connectedHeld.display = true;
        QCOMPARE(reader.held(helper, startTicks(helper)), std::optional<Attachments::Held>(connectedHeld));

        const pid_t viewer = Children::spawn(MIREV_CLOSE_CLIENT, {windowLog});
        QVERIFY(viewer > 0);
        QVERIFY(QTest::qWaitFor([&] { return isReady(windowLog); }, 20000));
        Attachments::Held windowHeld;
        windowHeld.display = true;
        windowHeld.window = true;
        QCOMPARE(reader.held(viewer, startTicks(viewer)), std::optional<Attachments::Held>(windowHeld));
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

    void cleanup() { Children::endAll(); }
};

MIREV_TEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
