#pragma once

#include <cstddef>
#include <cstdint>

// IPv4 datagram and stream sockets over BSD sockets, the layer under the network transport. Every socket
// it opens is non-blocking and closed on exec; calls never wait, except ShutdownAndClose's bounded drain.
// A socket is used by one thread at a time; the layer keeps no state of its own.
namespace platform {

// An IPv4 end point with both fields in host byte order (127.0.0.1 is 0x7F000001).
struct SocketAddress {
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const SocketAddress&) const = default;
};

// The address 255.255.255.255 at a port.
inline SocketAddress BroadcastAddress(uint16_t port) {
    return SocketAddress{0xFFFFFFFFu, port};
}

// Reads a dotted IPv4 address ("192.168.0.7") into *ip (host byte order). False for any other text.
bool ParseDottedAddress(const char* text, uint32_t* ip);
// The IPv4 address of a host: a dotted address is taken as it is, any other name is resolved by the
// system's resolver (which may wait on the network). False when the name is empty or unknown.
bool ResolveHostName(const char* name, uint32_t* ip);

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// What a socket call came to. The names follow the conditions the transport tells apart.
enum class SocketResult : int {
    kOk = 0,
    kWouldBlock,   // nothing to read, no room to write, or a connect still under way
    kClosed,       // a stream read found the peer's orderly end
    kAddressInUse, // bind or connect: the local address (or the 4-tuple) is taken
    kAddressNotAvailable,
    kInvalidArgument,
    kAccessDenied, // e.g. a port below 1024, or broadcast without the option
    kConnectionRefused,
    kConnectionReset,
    kConnectionAborted,
    kNotConnected,
    kShutdown,
    kTimedOut,
    kNetworkDown,
    kNetworkUnreachable,
    kNetworkReset,
    kNoBuffers,
    kMessageTooLarge,
    kNotSocket,
    kFault,
    kNotSupported,
    kOther,
};

// A short English name of a result ("Would Block", "Connection Reset" ...), for trace lines.
const char* SocketResultName(SocketResult result);

// A datagram socket that may send to the broadcast address. kNoSocket when it cannot be made.
SocketHandle OpenDatagramSocket();
// A stream socket with no-delay (small packets go out at once) and keep-alive set. kNoSocket on failure.
SocketHandle OpenStreamSocket();
// Sets no-delay and keep-alive on a stream socket (one taken by AcceptConnection, for instance).
SocketResult SetStreamOptions(SocketHandle socket);
// Lets a listener bind its port again while connections of an earlier run linger in TIME_WAIT.
SocketResult SetReuseAddress(SocketHandle socket);

// Binds to a port of every local address (port 0: one the system picks).
SocketResult BindSocket(SocketHandle socket, uint16_t port);
// Binds to one local address and port.
SocketResult BindSocketTo(SocketHandle socket, SocketAddress address);
// Listens with the largest backlog the system allows.
SocketResult ListenSocket(SocketHandle socket);
// Takes one pending connection of a listener: kOk with a new non-blocking socket and the peer's address,
// kWouldBlock when none waits.
SocketResult AcceptConnection(SocketHandle listener, SocketHandle* accepted, SocketAddress* peer);
// Starts connecting a stream socket: kOk when connected at once, kWouldBlock while under way (wait until
// the socket is writable, then ask ConnectResult), else the reason it failed.
SocketResult ConnectSocket(SocketHandle socket, SocketAddress address);
// The outcome of a connect that was under way, once the socket reported writable or an error.
SocketResult ConnectResult(SocketHandle socket);

SocketResult LocalAddress(SocketHandle socket, SocketAddress* address);
SocketResult PeerAddress(SocketHandle socket, SocketAddress* address);

// Sends one datagram; *sent receives the bytes that went out (all of them or none).
SocketResult SendDatagram(SocketHandle socket, const void* data, size_t size, SocketAddress to, size_t* sent);
// Reads one datagram into the buffer. *size receives the datagram's whole length even when it did not fit
// (then only capacity bytes were stored and the rest is lost, as the system drops it).
SocketResult ReceiveDatagram(SocketHandle socket, void* buffer, size_t capacity, size_t* size,
                             SocketAddress* from);
// Writes what the stream takes now; *sent receives the count (less than size when its buffer is full).
SocketResult SendStream(SocketHandle socket, const void* data, size_t size, size_t* sent);
// Reads up to capacity bytes; kClosed (with *received 0) when the peer has ended the stream.
SocketResult ReceiveStream(SocketHandle socket, void* buffer, size_t capacity, size_t* received);

// Ends sending, reads and discards what is still arriving (a bounded amount, without waiting) and closes.
void ShutdownAndClose(SocketHandle socket);
// Closes at once.
void CloseSocket(SocketHandle socket);
// Ends a stream at once with a reset instead of an orderly end, leaving nothing to linger on its port.
void AbortAndClose(SocketHandle socket);

// A wake-up event that a thread waits on among its sockets (in PollSockets, as a readable entry): Signal
// makes it readable until Clear takes the signals. Any thread may signal it. kNoSocket when it cannot be
// made; it is closed with CloseSocket.
SocketHandle OpenWakeEvent();
void SignalWakeEvent(SocketHandle event);
void ClearWakeEvent(SocketHandle event);

// One entry of a readiness test.
struct SocketPoll {
    SocketHandle socket = kNoSocket; // entries with kNoSocket are skipped
    bool wantWrite = false;
    bool readable = false; // out: data or a pending connection waits, or the peer closed
    bool writable = false; // out
    bool failed = false;   // out: an error or hang-up is pending on the socket
};

// Tests the sockets' readiness, waiting at most timeoutMs (0: not at all). The number of entries with
// anything to report; -1 when the test itself failed.
int PollSockets(SocketPoll* entries, int count, int timeoutMs);

} // namespace platform
