// Stand-ins for programs that hold a part of the user's session, which the safety tests start under
// the names of real ones (copied to that name).
//
//   attached terminal READY PROGRAM [ARGUMENTS…]
//       a terminal emulator: opens a terminal's master side, starts PROGRAM in a session of its own
//       with the terminal's other side as its controlling terminal and standard streams, writes
//       READY, then reads and drops what the terminal shows until nothing holds that side open
//   attached display READY
//       a helper with a connection to the X display of $DISPLAY and no window: connects, writes
//       READY, and holds the connection
//   attached fuse READY SOURCE POINT
//       a FUSE server: opens /dev/fuse, mounts a file system of type fuse.NAME (NAME: its own file
//       name) from SOURCE at POINT in a mount namespace of its own, so that nothing else sees the
//       mount or waits on it, writes READY, and holds it without ever answering. Takes root.
//   attached serve READY unix PATH
//   attached serve READY tcp
//       a server: listens on the unix socket PATH, or on a TCP port of 127.0.0.1 that the kernel
//       picks (written after "ready " in READY), writes READY, then accepts every connection and
//       holds it
//   attached client READY unix PATH
//   attached client READY tcp PORT
//       a client: connects to the unix socket PATH or to 127.0.0.1:PORT, writes READY, and holds the
//       connection
//   attached undumpable READY
//       a program that closes its open files to its own user (PR_SET_DUMPABLE 0, as password
//       managers and sandbox helpers do), writes READY and waits
//
// Each exits 3 when it cannot set itself up, and otherwise runs until it is ended.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StreamSocket.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// READY holds "ready" (and what follows it) once the stand-in is set up, written whole by a rename.
bool ready(const char* path, const std::string& more = {})
{
    const std::string partial = std::string(path) + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = "ready" + (more.empty() ? std::string() : " " + more) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written && std::rename(partial.c_str(), path) == 0;
}

[[noreturn]] void holdForever()
{
    for (;;)
        ::pause();
}

int terminal(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 3;
    const char* slaveName = ::ptsname(master);
    if (!slaveName)
        return 3;
    const std::string slavePath = slaveName;
    const pid_t child = ::fork();
    if (child < 0)
        return 3;
    if (child == 0) {
        // A session of its own, whose controlling terminal is the one this process shows.
        if (::setsid() < 0)
            ::_exit(127);
        const int slave = ::open(slavePath.c_str(), O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
            ::_exit(127);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2)
            ::close(slave);
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    if (!ready(argv[2]))
        return 3;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // EIO once every process has closed the other side.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    ::waitpid(child, nullptr, 0);
    return 0;
}

int display(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    xcb_connection_t* c = ::xcb_connect(nullptr, nullptr);
    if (::xcb_connection_has_error(c) || !::xcb_get_setup(c))
        return 3;
    // A round trip: the server has taken the connection before READY says so.
    std::free(::xcb_get_input_focus_reply(c, ::xcb_get_input_focus(c), nullptr));
    if (!ready(argv[2]))
        return 3;
    holdForever();
}

int fuse(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* name = std::strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 3;
    // Nothing outside this namespace sees the mount; nothing inside it looks at it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 3;
    const std::string type = std::string("fuse.") + name;
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=" + std::to_string(::getuid())
                                + ",group_id=" + std::to_string(::getgid());
    if (::mount(argv[3], argv[4], type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return 3;
    if (!ready(argv[2]))
        return 3;
    holdForever();
}

int serve(int argc, char** argv)
{
    const bool tcp = argc == 4 && std::string(argv[3]) == "tcp";
    if (!tcp && !(argc == 5 && std::string(argv[3]) == "unix"))
        return 2;
    const int server = streamSocket(tcp ? nullptr : argv[4], 0, true);
    if (server < 0)
        return 3;
    const std::string port = tcp ? std::to_string(boundPort(server)) : std::string();
    if ((tcp && port == "0") || !ready(argv[2], port))
        return 3;
    // Every connection accepted is held open: the descriptors are never closed.
    for (;;)
        if (::accept4(server, nullptr, nullptr, SOCK_CLOEXEC) < 0 && errno != EINTR && errno != EMFILE)
            return 3;
}

int client(int argc, char** argv)
{
    const bool tcp = argc == 5 && std::string(argv[3]) == "tcp";
    if (!tcp && !(argc == 5 && std::string(argv[3]) == "unix"))
        return 2;
    if (streamSocket(tcp ? nullptr : argv[4], tcp ? uint16_t(std::atoi(argv[4])) : 0, false) < 0 || !ready(argv[2]))
        return 3;
    holdForever();
}

int undumpable(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (::prctl(PR_SET_DUMPABLE, 0) != 0 || !ready(argv[2]))
        return 3;
    holdForever();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "terminal")
        return terminal(argc, argv);
    if (mode == "display")
        return display(argc, argv);
    if (mode == "fuse")
        return fuse(argc, argv);
    if (mode == "serve")
        return serve(argc, argv);
    if (mode == "client")
        return client(argc, argv);
    if (mode == "undumpable")
        return undumpable(argc, argv);
    return 2;
}
