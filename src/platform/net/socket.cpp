/*
 * Turns BSD socket calls into calls that take host-order addresses and return a SocketResult in
 * place of errno. Addresses go out through ToSockaddr and come back through FromSockaddr, and
 * failures pass through LastResult. An outgoing stream runs OpenStreamSocket, ConnectSocket, a
 * PollSockets wait for writable, then ConnectResult. A listener runs SetReuseAddress, BindSocket,
 * ListenSocket and AcceptConnection, and each accepted socket still needs SetStreamOptions. Wake
 * events are descriptors as well, so one PollSockets call can wait on them together with the
 * sockets.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// Folds errno values that call for the same reaction into one result. EINTR counts as kWouldBlock,
// so an interrupted call looks to the caller like one to try again later.
SocketResult FromErrno(int error) {
    switch (error) {
    case 0:
        return SocketResult::kOk;
    // Where both constants have the same value, as on Linux, a second label would be a duplicate
    // case and not compile, hence the preprocessor test.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // A non-blocking connect gives EINPROGRESS when it starts and EALREADY when it is asked again
    // before it has finished.
    case EINPROGRESS:
    case EALREADY:
    case EINTR:
        return SocketResult::kWouldBlock;
    case EADDRINUSE:
        return SocketResult::kAddressInUse;
    case EADDRNOTAVAIL:
        return SocketResult::kAddressNotAvailable;
    case EINVAL:
        return SocketResult::kInvalidArgument;
    case EACCES:
    case EPERM:
        return SocketResult::kAccessDenied;
    case ECONNREFUSED:
        return SocketResult::kConnectionRefused;
    case ECONNRESET:
    case EPIPE:
        return SocketResult::kConnectionReset;
    case ECONNABORTED:
        return SocketResult::kConnectionAborted;
    case ENOTCONN:
        return SocketResult::kNotConnected;
    case ESHUTDOWN:
        return SocketResult::kShutdown;
    case ETIMEDOUT:
        return SocketResult::kTimedOut;
    case ENETDOWN:
        return SocketResult::kNetworkDown;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return SocketResult::kNetworkUnreachable;
    case ENETRESET:
        return SocketResult::kNetworkReset;
    case ENOBUFS:
    case ENOMEM:
        return SocketResult::kNoBuffers;
    case EMSGSIZE:
        return SocketResult::kMessageTooLarge;
    case ENOTSOCK:
    case EBADF:
        return SocketResult::kNotSocket;
    case EFAULT:
        return SocketResult::kFault;
    case EOPNOTSUPP:
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return SocketResult::kNotSupported;
    default:
        return SocketResult::kOther;
    }
}

// Must run straight after the call that failed, since any library call in between may overwrite
// errno.
SocketResult LastResult() {
    return FromErrno(errno);
}

// The value-initialisation also zeroes the structure's padding. Port 80 (0x0050) ends up in memory
// as the bytes 00 50, whatever the machine's own byte order.
sockaddr_in ToSockaddr(SocketAddress address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port);
    out.sin_addr.s_addr = htonl(address.ip);
    return out;
}

// The inverse of ToSockaddr. It does not look at the family, so it holds only for AF_INET sockets,
// the one kind opened here.
SocketAddress FromSockaddr(const sockaddr_in& in) {
    return SocketAddress{ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
}

// Serves options whose value is a plain int. SO_LINGER takes a structure, which is why
// AbortAndClose calls setsockopt itself.
SocketResult SetIntOption(SocketHandle socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0 ? SocketResult::kOk : LastResult();
}

} // namespace

// The switch has no default label, so a compiler can warn when a new result lacks a name. kOther
// and values outside the enum both reach the final return.
const char* SocketResultName(SocketResult result) {
    switch (result) {
    case SocketResult::kOk:
        return "OK";
    case SocketResult::kWouldBlock:
        return "Would Block";
    case SocketResult::kClosed:
        return "Closed Gracefully";
    case SocketResult::kAddressInUse:
        return "Address In Use";
    case SocketResult::kAddressNotAvailable:
        return "Address Not Available";
    case SocketResult::kInvalidArgument:
        return "Invalid";
    case SocketResult::kAccessDenied:
        return "Access Denied";
    case SocketResult::kConnectionRefused:
        return "Connection Refused";
    case SocketResult::kConnectionReset:
        return "Connection Reset";
    case SocketResult::kConnectionAborted:
        return "Aborted";
    case SocketResult::kNotConnected:
        return "Not Connected";
    case SocketResult::kShutdown:
        return "Shutdown";
    case SocketResult::kTimedOut:
        return "Timed Out";
    case SocketResult::kNetworkDown:
        return "Network Down";
    case SocketResult::kNetworkUnreachable:
        return "Network Unreachable";
    case SocketResult::kNetworkReset:
        return "Network Reset";
    case SocketResult::kNoBuffers:
        return "No Buffers";
    case SocketResult::kMessageTooLarge:
        return "Message Too Large";
    case SocketResult::kNotSocket:
        return "Not Socket";
    case SocketResult::kFault:
        return "Fault";
    case SocketResult::kNotSupported:
        return "Not Supported";
    case SocketResult::kOther:
        break;
    }
    return "Other";
}

// inet_pton wants all four decimal parts, so "10.1" is refused. On false, *ip keeps its old value.
bool ParseDottedAddress(const char* text, uint32_t* ip) {
    in_addr address{};
    if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
        return false;
    }
    *ip = ntohl(address.s_addr);
    return true;
}

bool ResolveHostName(const char* name, uint32_t* ip) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    // Trying the dotted form first keeps a literal address from ever reaching the resolver and its
    // possible wait.
    if (ParseDottedAddress(name, ip)) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type. The address
    // found serves streams just as well.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    bool ok = false;
    // The first IPv4 entry wins. Its length is checked before the cast, so that a whole
    // sockaddr_in is there to read.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            *ip = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            ok = true;
            break;
        }
    }
    // The list belongs to this function once the lookup succeeds. The loop therefore breaks
    // instead of returning, so that both outcomes pass through here.
    freeaddrinfo(found);
    return ok;
}

SocketHandle OpenDatagramSocket() {
    // Giving the flags at creation leaves no moment in which another thread could fork and exec
    // with the descriptor still inheritable.
    const SocketHandle handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        return kNoSocket;
    }
    if (SetIntOption(handle, SOL_SOCKET, SO_BROADCAST, 1) != SocketResult::kOk) {
        close(handle);
        return kNoSocket;
    }
    return handle;
}

SocketHandle OpenStreamSocket() {
    const SocketHandle handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        return kNoSocket;
    }
    if (SetStreamOptions(handle) != SocketResult::kOk) {
        close(handle);
        return kNoSocket;
    }
    return handle;
}

// Stops at the first option that fails, so an error can leave the socket with no-delay set but not
// keep-alive.
SocketResult SetStreamOptions(SocketHandle socket) {
    const SocketResult noDelay = SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    if (noDelay != SocketResult::kOk) {
        return noDelay;
    }
    return SetIntOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
}

// Has to come before the bind, because the system looks at the option when it binds.
SocketResult SetReuseAddress(SocketHandle socket) {
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

SocketResult BindSocket(SocketHandle socket, uint16_t port) {
    // INADDR_ANY is zero, so the byte order conversion in ToSockaddr leaves it unchanged.
    return BindSocketTo(socket, SocketAddress{INADDR_ANY, port});
}

// After binding to port 0, LocalAddress tells which port the system picked.
SocketResult BindSocketTo(SocketHandle socket, SocketAddress address) {
    const sockaddr_in in = ToSockaddr(address);
    return bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? SocketResult::kOk
                                                                                : LastResult();
}

SocketResult ListenSocket(SocketHandle socket) {
    return listen(socket, SOMAXCONN) == 0 ? SocketResult::kOk : LastResult();
}

// *accepted is kNoSocket on every failure. On success the caller owns the new socket and must
// close it; peer may be null when the address is not wanted.
SocketResult AcceptConnection(SocketHandle listener, SocketHandle* accepted, SocketAddress* peer) {
    *accepted = kNoSocket;
    sockaddr_in in{};
    socklen_t length = sizeof in;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for again here. Without it, later reads on the connection could block.
    const SocketHandle handle =
        accept4(listener, reinterpret_cast<sockaddr*>(&in), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (handle < 0) {
        return LastResult();
    }
    *accepted = handle;
    if (peer != nullptr) {
        *peer = FromSockaddr(in);
    }
    return SocketResult::kOk;
}

// On a non-blocking socket the usual answer is EINPROGRESS, which FromErrno turns into
// kWouldBlock. That is a start, not a failure, and the socket must be kept.
SocketResult ConnectSocket(SocketHandle socket, SocketAddress address) {
    const sockaddr_in in = ToSockaddr(address);
    return connect(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 ? SocketResult::kOk
                                                                                   : LastResult();
}

SocketResult ConnectResult(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a failed connect gives its reason only once. A second
    // call would find no error and no peer and answer kWouldBlock, so the caller must act on the
    // first answer.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return LastResult();
    }
    if (error != 0) {
        return FromErrno(error);
    }
    // No error pending but not connected (yet): still under way.
    SocketAddress peer;
    return PeerAddress(socket, &peer) == SocketResult::kOk ? SocketResult::kOk : SocketResult::kWouldBlock;
}

// *address is written only on success.
SocketResult LocalAddress(SocketHandle socket, SocketAddress* address) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return LastResult();
    }
    *address = FromSockaddr(in);
    return SocketResult::kOk;
}

// Fails with kNotConnected while a connect is still pending, which is what ConnectResult uses to
// tell "finished" from "under way".
SocketResult PeerAddress(SocketHandle socket, SocketAddress* address) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
        return LastResult();
    }
    *address = FromSockaddr(in);
    return SocketResult::kOk;
}

// An empty datagram is legal and gives kOk with *sent 0, so success has to be read from the result
// and not from the count.
SocketResult SendDatagram(SocketHandle socket, const void* data, size_t size, SocketAddress to,
                          size_t* sent) {
    *sent = 0;
    const sockaddr_in in = ToSockaddr(to);
    const ssize_t n =
        sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    if (n < 0) {
        return LastResult();
    }
    *sent = static_cast<size_t>(n);
    return SocketResult::kOk;
}

// With a capacity of 512 and a datagram of 600 bytes, *size is 600 but only 512 bytes of the
// buffer are filled. Callers must compare *size with capacity before reading that far. A size of 0
// with kOk is an empty datagram, not an end; from may be null.
SocketResult ReceiveDatagram(SocketHandle socket, void* buffer, size_t capacity, size_t* size,
                             SocketAddress* from) {
    *size = 0;
    sockaddr_in in{};
    socklen_t length = sizeof in;
    // MSG_TRUNC: the whole length of a datagram that did not fit, so the caller can tell it was cut.
    const ssize_t n =
        recvfrom(socket, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&in), &length);
    if (n < 0) {
        return LastResult();
    }
    *size = static_cast<size_t>(n);
    if (from != nullptr) {
        *from = FromSockaddr(in);
    }
    return SocketResult::kOk;
}

// A short count is still kOk: if 1000 bytes are offered and 300 fit, *sent is 300 and the caller
// must offer the other 700 again later. When nothing fits, the result is kWouldBlock.
SocketResult SendStream(SocketHandle socket, const void* data, size_t size, size_t* sent) {
    *sent = 0;
    // MSG_NOSIGNAL: a peer that went away must give an error here, not end the process with SIGPIPE.
    const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
    if (n < 0) {
        return LastResult();
    }
    *sent = static_cast<size_t>(n);
    return SocketResult::kOk;
}

SocketResult ReceiveStream(SocketHandle socket, void* buffer, size_t capacity, size_t* received) {
    *received = 0;
    const ssize_t n = recv(socket, buffer, capacity, 0);
    if (n < 0) {
        return LastResult();
    }
    // recv also returns 0 when it is given no room, so only a zero with a real capacity means that
    // the peer has ended the stream.
    if (n == 0 && capacity > 0) {
        return SocketResult::kClosed;
    }
    *received = static_cast<size_t>(n);
    return SocketResult::kOk;
}

void ShutdownAndClose(SocketHandle socket) {
    if (socket == kNoSocket) {
        return;
    }
    // Only the sending side is shut, so that the reads below still work.
    shutdown(socket, SHUT_WR);
    // What has already arrived is read away so that the close sends an orderly end instead of a reset; a
    // peer that keeps sending cannot hold us here, as the socket never blocks and the drain is bounded.
    char scrap[512];
    // At most 64 reads of 512 bytes, 32768 bytes in all. The loop ends earlier at the peer's end,
    // at an error or when nothing is waiting.
    for (int i = 0; i < 64; ++i) {
        if (recv(socket, scrap, sizeof scrap, 0) <= 0) {
            break;
        }
    }
    close(socket);
}

// Also closes wake events. The system may reuse the number at once, so the caller must drop its
// copy of the handle.
void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) {
        close(socket);
    }
}

void AbortAndClose(SocketHandle socket) {
    if (socket == kNoSocket) {
        return;
    }
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset. It
    // has to be set before the close to have that effect.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(socket);
}

// The counter starts at 0, so the event is not readable until the first signal.
SocketHandle OpenWakeEvent() {
    const int handle = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return handle < 0 ? kNoSocket : handle;
}

// Each signal adds one to the event's counter, so several signals before a clear merge into a
// single wake.
void SignalWakeEvent(SocketHandle event) {
    if (event == kNoSocket) {
        return;
    }
    const uint64_t one = 1;
    // A full counter (never reached in practice) still leaves the event readable, which is all a wake needs.
    [[maybe_unused]] const ssize_t n = write(event, &one, sizeof one);
}

// One read takes the whole counter and sets it back to 0, so three signals need one clear. With no
// signal pending the non-blocking read simply fails, which is harmless. Clear before looking at
// the shared work, or a signal that arrives in between is lost.
void ClearWakeEvent(SocketHandle event) {
    if (event == kNoSocket) {
        return;
    }
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(event, &count, sizeof count);
}

int PollSockets(SocketPoll* entries, int count, int timeoutMs) {
    // One system call over every entry, so that a wait ends on whichever socket is ready first. The
    // arrays are the thread's own and only grow, so a test of as many sockets as before allocates nothing.
    thread_local std::vector<pollfd> fds;
    // Holds, for each pollfd, the index of its entry, as skipped entries make the two arrays
    // differ. Sockets 5, none, 7 give the descriptors 5, 7 and the map 0, 2, so the second
    // descriptor reports into entries[2].
    thread_local std::vector<int> map;
    fds.clear();
    map.clear();
    for (int i = 0; i < count; ++i) {
        SocketPoll& entry = entries[i];
        // Cleared before the skip, so that an entry without a socket does not keep flags from an
        // earlier call.
        entry.readable = entry.writable = entry.failed = false;
        if (entry.socket == kNoSocket) {
            continue;
        }
        // Errors and hang-ups need no request, because poll reports them in any case.
        fds.push_back(pollfd{entry.socket, static_cast<short>(POLLIN | (entry.wantWrite ? POLLOUT : 0)), 0});
        map.push_back(i);
    }
    // With no sockets at all this returns at once and does not sleep for timeoutMs, so it cannot
    // serve as a timer.
    if (fds.empty()) {
        return 0;
    }
    int n;
    // An interrupted test is repeated only when it does not wait. Repeating a timed wait would
    // start the full timeout again, so that case returns 0 below and the caller decides whether to
    // go on.
    do {
        n = poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs == 0);
    if (n < 0) {
        return errno == EINTR ? 0 : -1;
    }
    int reported = 0;
    for (size_t k = 0; k < fds.size(); ++k) {
        const short revents = fds[k].revents;
        if (revents == 0) {
            continue;
        }
        SocketPoll& entry = entries[map[k]];
        // A hang-up counts as readable as well as failed, so that a caller who only reads still
        // goes on to find the end of the stream.
        entry.readable = (revents & (POLLIN | POLLHUP)) != 0;
        entry.writable = (revents & POLLOUT) != 0;
        // POLLNVAL means that the descriptor is not open, so a stale handle shows up as a failed
        // entry and not as a failure of the whole call.
        entry.failed = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        ++reported;
    }
    return reported;
}

} // namespace platform
