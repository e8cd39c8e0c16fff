// The socket tables the kernel's socket diagnostics give (NETLINK_SOCK_DIAG): unix and TCP sockets,
// and the clients a server's listening sockets serve.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <optional>

namespace Attachments {

// The unix sockets of this network namespace by inode, as the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, what `ss -x` reads) give them.
struct UnixSockets {
    QHash<uint32_t, QByteArray> names;   // bound sockets and those accepted on them: the path (abstract: a leading NUL)
    QHash<uint32_t, uint32_t> peers;     // connected sockets: the other end's inode
    QSet<uint32_t> listening;            // stream sockets that listen
    QSet<uint32_t> listed;               // every socket listed: bound or not, connected or not
};
std::optional<UnixSockets> unixSockets();
// The sockets connected to any of the named ones from the other end: a server's clients.
QSet<uint32_t> clientsOf(const UnixSockets& sockets, const QList<QByteArray>& names);

// One TCP socket of this network namespace, as the kernel's socket diagnostics give it. Addresses
// in the IPv6 form (an IPv4 one mapped), ports in host order.
struct TcpSocket {
    uint32_t inode = 0;   // 0 for a connection not accepted yet
    bool listening = false;
    QByteArray local;     // 16 bytes
    uint16_t localPort = 0;
    QByteArray remote;
    uint16_t remotePort = 0;

    bool operator==(const TcpSocket&) const = default;
};
// The listening and established TCP sockets, IPv4 and IPv6.
std::optional<QList<TcpSocket>> tcpSockets();
// The clients of the listening sockets among `own`: the other ends of the connections accepted
// (or waiting to be) on them, by inode, where this machine lists that end; whether one comes from
// an end it does not list (another host, another network namespace).
struct Clients {
    QList<uint32_t> inodes;
    bool remote = false;

    bool operator==(const Clients&) const = default;
};
Clients servedClients(const UnixSockets& sockets, const QList<TcpSocket>& tcp, const QList<uint32_t>& own);

} // namespace Attachments
