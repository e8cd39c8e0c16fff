// The socket tables the kernel's socket diagnostics give (NETLINK_SOCK_DIAG).
#include "Platform/Process/AttachmentSockets.h"

#include "Platform/Files/Fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Attachments {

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
    // The dump flag asks for every matching socket instead of a single one; the answer comes as a
    // series of messages closed by NLMSG_DONE.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = 1;
    message.request = request;
    sockaddr_nl kernel{};
    // The port id stays 0, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // Aligned for the headers laid over it.
    std::vector<uint64_t> buffer(32 * 1024 / sizeof(uint64_t));
    // One recv can bring several messages, and a dump can take several recvs. Only NLMSG_DONE
    // counts as success, so `each` may already have run for some sockets when this returns false.
    for (;;) {
        const ssize_t got = ::recv(fd.get(), buffer.data(), buffer.size() * sizeof(uint64_t), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // Signed on purpose: NLMSG_NEXT subtracts the length rounded up to the alignment, which
        // can take `left` below zero after the last message, and `fits` must then say no.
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
    // All state bits are set, so `listed` also gets sockets that are neither bound nor connected.
    request.udiag_states = ~0u;
    request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;

    UnixSockets result;
    const bool read = dumpSockets(request, [&result](const nlmsghdr* h) {
        // A message too short for the fixed part is skipped before the struct is laid over it.
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            return;
        const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
        result.listed.insert(socket->udiag_ino);
        // Unix sockets report their state with the TCP state numbers.
        if (socket->udiag_state == TCP_LISTEN)
            result.listening.insert(socket->udiag_ino);
        // What remains after the header and the fixed part is the attributes; RTA_NEXT counts this
        // down as it steps through them.
        int attributes = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
        for (auto* a = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
            const auto* data = static_cast<const char*>(RTA_DATA(a));
            const qsizetype size = qsizetype(RTA_PAYLOAD(a));
            if (a->rta_type == UNIX_DIAG_NAME && size > 0) {
                // A path ends at its NUL; an abstract name begins with one and is all its bytes.
                result.names.insert(socket->udiag_ino,
                                    data[0] == '\0' ? QByteArray(data, size) : QByteArray(data, qstrnlen(data, size)));
            } else if (a->rta_type == UNIX_DIAG_PEER && size >= qsizetype(sizeof(uint32_t))) {
                // Copied out because the payload is plain bytes; a peer of 0 is not recorded, so a
                // key in `peers` has a real inode behind it.
                uint32_t peer = 0;
                std::memcpy(&peer, data, sizeof peer);
                if (peer)
                    result.peers.insert(socket->udiag_ino, peer);
            }
        }
    });
    // A dump that broke off is dropped whole, so callers don't mistake a partial list for the full
    // one.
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
    // Ten zero bytes, two of 0xff and the four address bytes make 16. With one form for both
    // families, an IPv6 socket that serves an IPv4 client compares equal to that client's IPv4
    // end.
    QByteArray mapped(10, '\0');
    mapped += QByteArray(2, char(0xff));
    mapped += QByteArray(reinterpret_cast<const char*>(words), 4);
    return mapped;
}

bool unspecified(const QByteArray& address)
{
    // The wildcard address in both forms, as a listener bound to no particular address has it.
    static const QByteArray any(16, '\0');
    static const QByteArray anyMapped = QByteArray(10, '\0') + QByteArray(2, char(0xff)) + QByteArray(4, '\0');
    return address == any || address == anyMapped;
}

} // namespace

std::optional<QList<TcpSocket>> tcpSockets()
{
    QList<TcpSocket> all;
    // A request covers one address family, so two dumps fill the same list.
    for (const uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        inet_diag_req_v2 request{};
        request.sdiag_family = family;
        request.sdiag_protocol = IPPROTO_TCP;
        // Each state is one bit at its own number: listening is 10 and established is 1, so the
        // mask is 0x402. Connections still opening or closing are left out.
        request.idiag_states = (1u << TCP_LISTEN) | (1u << TCP_ESTABLISHED);
        const bool read = dumpSockets(request, [&all](const nlmsghdr* h) {
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            TcpSocket t;
            t.inode = socket->idiag_inode;
            t.listening = socket->idiag_state == TCP_LISTEN;
            t.local = address(socket->idiag_family, socket->id.idiag_src);
            // The message carries ports in network byte order; they are kept in host order so that
            // servedClients can compare them and split them into bytes.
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

// An accepted socket carries the name of its listener, so a name finds both. The listener has no
// peer and adds nothing; the peer of an accepted socket is the client's end.
QSet<uint32_t> clientsOf(const UnixSockets& sockets, const QList<QByteArray>& names)
{
    QSet<uint32_t> clients;
    for (auto it = sockets.names.cbegin(); it != sockets.names.cend(); ++it)
        if (names.contains(it.value()))
            if (const auto peer = sockets.peers.constFind(it.key()); peer != sockets.peers.cend())
                clients.insert(*peer);
    return clients;
}

// `own` must be sorted in ascending order, because the TCP part looks inodes up in it by binary
// search; in another order, listeners could be missed.
Clients servedClients(const UnixSockets& sockets, const QList<TcpSocket>& tcp, const QList<uint32_t>& own)
{
    Clients clients;
    QSet<uint32_t> inodes;
    // Unix stream servers: the ends connected to the sockets accepted on the names they listen on.
    QList<QByteArray> names;
    // Turns the server's listening inodes into names, since accepted sockets are found by name; a
    // listener without one is passed over.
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
        // The parts have fixed widths, 16 + 2 + 16 + 2 = 36 bytes, so two different connections
        // cannot give the same key. Port 8080 becomes the bytes 0x1f and 0x90.
        auto key = [](const QByteArray& local, uint16_t localPort, const QByteArray& remote, uint16_t remotePort) {
            return local + char(localPort >> 8) + char(localPort & 0xff) + remote + char(remotePort >> 8)
                + char(remotePort & 0xff);
        };
        // Files each connection end under its own view, local side first. The index must be
        // complete before the next loop, as the other end may come later in the list.
        QHash<QByteArray, uint32_t> ends;
        for (const TcpSocket& t : tcp)
            if (!t.listening)
                ends.insert(key(t.local, t.localPort, t.remote, t.remotePort), t.inode);
        for (const TcpSocket& t : tcp) {
            if (t.listening)
                continue;
            // A connection belongs to the server when its local port is a listener's and that
            // listener is bound to the same address or to the wildcard.
            const bool accepted = std::any_of(listeners.cbegin(), listeners.cend(), [&](const TcpSocket* l) {
                return l->localPort == t.localPort && (unspecified(l->local) || l->local == t.local);
            });
            if (!accepted)
                continue;
            // The other end sees the same connection with its sides swapped: for a server end 8080
            // to 50000, the client's end is filed as 50000 to 8080. No such entry means a remote
            // client; an entry with inode 0 adds nothing.
            const auto end = ends.constFind(key(t.remote, t.remotePort, t.local, t.localPort));
            if (end == ends.cend())
                clients.remote = true;
            else if (*end != 0)
                inodes.insert(*end);
        }
    }
    clients.inodes = QList<uint32_t>(inodes.cbegin(), inodes.cend());
    // A QSet has no fixed order; sorting lets two results with the same clients compare equal.
    std::sort(clients.inodes.begin(), clients.inodes.end());
    return clients;
}

} // namespace Attachments
