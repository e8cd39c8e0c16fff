// Test support: stream sockets of the tests and their stand-ins, at a unix path or at a port of
// 127.0.0.1. Plain C++ and async-signal-safe, so a stand-in and a forked child may use it.
#pragma once

#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A stream socket that listens (or connects) at the unix socket `path`, or without one at `port`
// of 127.0.0.1 (listening on port 0: one the kernel picks); -1 on failure.
inline int streamSocket(const char* path, uint16_t port, bool listen)
{
    const int fd = ::socket(path ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_storage address{};
    socklen_t size = 0;
    if (path) {
        auto* un = reinterpret_cast<sockaddr_un*>(&address);
        un->sun_family = AF_UNIX;
        if (std::strlen(path) >= sizeof un->sun_path) {
            ::close(fd);
            return -1;
        }
        std::strcpy(un->sun_path, path);
        size = sizeof *un;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in->sin_port = htons(port);
        size = sizeof *in;
    }
    const bool done = listen ? ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 16) == 0
                             : ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    if (!done) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The TCP port a socket is bound to; 0 when it cannot be told.
inline uint16_t boundPort(int fd)
{
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0 ? ntohs(bound.sin_port) : 0;
}
