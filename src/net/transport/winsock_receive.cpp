// The receiving half of the socket transport, on the worker thread: accepting and connecting streams,
// reading datagrams and streams, the handshake lines, and the dispatch of every received message.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "net/transport/zeduvuvid_winsock.h"

namespace ZedUvuvid {

using platform::kNoSocket;
using platform::SocketResult;

namespace {

// Datagrams read in one pass at most, so that a flood cannot hold the worker in its read loop.
constexpr int kMaxDatagramsPerPass = 256;
// Counted for each connection separately: ReadStream starts from zero for every stream it is
// called on.
constexpr int kMaxStreamReadsPerPass = 8;
// Measured from connect_.started, which is set once when the offer arrives, so retries on further
// local ports share the same ten seconds.
constexpr float kConnectSeconds = 10.0f;
// The last attempt number, not a count: attempts run from 0 to 50, which makes 51. With a base
// port of 3397 the ports asked for start at 3447 and end at 3497.
constexpr int kMaxConnectAttempt = 50;
// Pending stream connections taken from the listener in one pass at most: enough to empty a flood of
// connection attempts quickly, few enough that the pass still reads its clients.
constexpr int kMaxAcceptsPerPass = 8;

// The read errors after which a stream connection is gone (the others, "would block" among them, only
// end the read).
bool DropsConnection(SocketResult result) {
    // The default keeps the connection, so a result that means the stream is dead has to be listed
    // by name. An orderly end (kClosed) is not in the list because ReadStream deals with it before
    // asking here.
    switch (result) {
    case SocketResult::kFault:
    case SocketResult::kInvalidArgument:
    case SocketResult::kNotSocket:
    case SocketResult::kNotSupported:
    case SocketResult::kNetworkDown:
    case SocketResult::kNetworkReset:
    case SocketResult::kConnectionAborted:
    case SocketResult::kConnectionReset:
    case SocketResult::kNotConnected:
    case SocketResult::kShutdown:
    case SocketResult::kTimedOut:
        return true;
    default:
        return false;
    }
}

// The reason handed to DropConnection after a failed read: a reset has its own wording, everything
// else takes the platform layer's name for the result.
const char* ReadDropText(SocketResult result) {
    return result == SocketResult::kConnectionReset ? "TCP connection reset"
                                                    : platform::SocketResultName(result);
}

// The fallback serves both for address 0 and for a failed format, so a caller can go on to use the
// text without a check of its own. The capacity must be at least 1 to leave room for the
// terminating zero.
void DottedOr(NetAddress address, const char* fallback, char* out, int capacity) {
    if (address.ip == 0 || !FormatDotted(address, out, capacity)) {
        std::snprintf(out, static_cast<size_t>(capacity), "%s", fallback);
    }
}

} // namespace

// One pass over the sockets, with the lock from LockNet held from start to end, callbacks
// included. Accepts come first, then a connect under way, datagrams and streams. The result is
// true when the listener was readable or a read reported activity; progress of a connect or a
// flush alone does not count.
bool Winsock::ReceivePending() {
    NetLock lock = LockNet();
    bool any = false;
    // One readiness test for every socket: the datagram socket, the listener, a connect under way, then
    // each stream connection.
    passConnections_.assign(connections_.begin(), connections_.end());
    // Slots 0 to 2 are fixed and connection i has slot 3 + i, so two connections need five slots.
    // The indices follow the copy in passConnections_, because handlers can add to or remove from
    // connections_ while the loops below still run.
    polls_.resize(3 + passConnections_.size());
    polls_[0] = platform::SocketPoll{datagramSocket_};
    // A client has no listener, but the slot stays, filled with kNoSocket, so that the numbering
    // of the later ones does not shift.
    polls_[1] = platform::SocketPoll{IsHosting() ? streamSocket_ : kNoSocket};
    // The second field asks for writability, which is how a non-blocking connect announces that it
    // has finished.
    polls_[2] = platform::SocketPoll{connect_.socket, true};
    for (size_t i = 0; i < passConnections_.size(); ++i) {
        const StreamConnection* connection = passConnections_[i];
        // Writability is asked for only while part of the backlog is unsent, for example 200 of
        // 500 bytes gone. A stream with nothing to send would otherwise report itself writable on
        // nearly every pass.
        polls_[3 + i] =
            platform::SocketPoll{connection->socket, connection->pendingSent < connection->pending.size()};
    }
    // A wait of 0 only takes a snapshot. The lock is held here, so a poll that blocked would hold
    // up every thread that wants it.
    platform::PollSockets(polls_.data(), static_cast<int>(polls_.size()), 0);

    if (polls_[1].readable) {
        // The number of waiting connections is not known; once accepting yields nothing, AcceptOne
        // returns and the remaining rounds have no effect.
        for (int i = 0; i < kMaxAcceptsPerPass; ++i) {
            AcceptOne();
        }
        any = true;
    }
    if (connect_.socket != kNoSocket) {
        // A failed socket goes to ContinueConnect as well, since the reason decides whether
        // another local port is tried. The time limit is looked at only when the poll reported
        // nothing.
        if (polls_[2].writable || polls_[2].failed) {
            ContinueConnect();
        } else if (GetClock() - connect_.started > kConnectSeconds) {
            EndJoin(kJoinRefused, "No connection to the host");
        }
    }
    if (polls_[0].readable) {
        // The call stands to the left of the || so that it runs even when any is already true.
        any = ReadDatagrams() || any;
    }
    for (size_t i = 0; i < passConnections_.size(); ++i) {
        StreamConnection* connection = passConnections_[i];
        // Handling an earlier packet may have dropped it (its record is back in the pool then).
        if (!IsRegistered(connection)) {
            continue;
        }
        if (polls_[3 + i].writable) {
            SocketResult result;
            FlushStream(connection, &result);
        }
        // Bytes left in the ring are parsed again even when the socket has nothing new; the second
        // argument then keeps ReadStream from reading the socket.
        if (polls_[3 + i].readable || connection->ring.Count() > 3) {
            any = ReadStream(connection, polls_[3 + i].readable) || any;
        }
    }
    return any;
}

// ---- streams

void Winsock::AcceptOne() {
    platform::SocketHandle socket;
    NetAddress peer;
    if (platform::AcceptConnection(streamSocket_, &socket, &peer) != SocketResult::kOk) {
        return;
    }
    // Connections that have not finished the handshake are capped, in all (so that peers opening many and
    // saying nothing cannot take every descriptor of the process) and from one address (so that one
    // address cannot take every place from the others).
    int pending = 0;
    int fromPeer = 0;
    // A connection counts as pending until OnJoinRequest gives it a node. One already marked for
    // dropping is left out, as it will not finish the handshake.
    for (const StreamConnection* connection : connections_) {
        if (connection->node == nullptr && !connection->dropMark) {
            ++pending;
            fromPeer += connection->streamAddress.ip == peer.ip ? 1 : 0;
        }
    }
    // The new socket is not among those counted, so >= is the right test: with a cap of N it is
    // still taken when N - 1 are pending and turned away when N are.
    if (pending >= kMaxPendingConnections || fromPeer >= kMaxPendingPerAddress) {
        // A joiner among them learns why (a refusal, code 1) instead of finding its stream simply ended.
        uint8_t code[2];
        StoreU16LE(code, static_cast<uint16_t>(kJoinRefused));
        // This socket has no StreamConnection, so SendDirect cannot be used as in TurnAway. The
        // message is encoded into a local buffer and can go back to the pool before the bytes are
        // sent.
        BitPacket* refusal = NewTransportMessage(kTypeJoinRefused, true, 1, 0xFFFF, code, sizeof code);
        uint8_t bytes[kMaxPacketBytes];
        const int size = refusal->Encode(bytes, static_cast<int>(sizeof bytes));
        ReleaseMessage(refusal);
        size_t sent = 0;
        platform::SendStream(socket, bytes, static_cast<size_t>(size), &sent);
        platform::ShutdownAndClose(socket);
        NoteDrop("Too Many Pending Connections");
        return;
    }
    // Once registered, the connection is polled from the next pass on and counts towards the caps
    // above until it has a node.
    RegisterConnection(NewConnection(socket, peer));
}

// Refuses a peer whose connection is already registered. The refusal is sent first, because the
// connection's record may not be used once DropConnection has returned. The peer receives only the
// two-byte code; the text is the local reason for the drop.
void Winsock::TurnAway(StreamConnection* connection, const char* text) {
    uint8_t code[2];
    StoreU16LE(code, static_cast<uint16_t>(kJoinRefused));
    SendDirect(connection, kTypeJoinRefused, 1, 0xFFFF, code, sizeof code);
    DropConnection(connection, text);
}

// Ends this machine's join at whatever stage it has reached and reports the outcome twice: stored
// for GetJoinResult, and through the callback. The state is idle and the result stored before the
// callback runs, so both can already be read from inside it.
void Winsock::EndJoin(int code, const char* text) {
    FailConnect();
    // Only in this state has FinishConnect made a connection that Leave must take down; before it,
    // the attempt is held in connect_, which FailConnect has just reset.
    if (GetState() == kStreamConnected) {
        Leave();
    }
    SetState(kIdle);
    SetJoinResult(code, text);
    if (TransportCallback* callback = Callback()) {
        callback->JoinRefused(code, text);
    }
}

// Each round opens a new socket, since one that is bound keeps its local port. The function ends
// in one of three ways: connected at once, connect under way and left to later passes, or the join
// ended with a refusal.
void Winsock::StartConnectAttempts(int firstAttempt) {
    for (int attempt = firstAttempt; attempt <= kMaxConnectAttempt; ++attempt) {
        const platform::SocketHandle socket = platform::OpenStreamSocket();
        if (socket == kNoSocket) {
            break;
        }
        // A result of 0 means that no port could be bound. Higher attempts are not tried then, and
        // the join ends below.
        if (BindFrom(socket, BasePort() + 50 + attempt) == 0) {
            platform::CloseSocket(socket);
            break;
        }
        const SocketResult result = platform::ConnectSocket(socket, connect_.hostStream);
        if (result == SocketResult::kOk) {
            FinishConnect(socket);
            return;
        }
        if (result == SocketResult::kWouldBlock) {
            // ReceivePending polls the socket kept here, and the attempt number tells
            // ContinueConnect where to go on if this port turns out to be taken.
            connect_.socket = socket;
            connect_.attempt = attempt;
            return;
        }
        platform::CloseSocket(socket);
        // The local port (or the pair of ends) is taken: the next attempt binds the next port.
        if (result != SocketResult::kAddressInUse && result != SocketResult::kAddressNotAvailable) {
            break;
        }
    }
    // Reached by every break above and also when attempt 50 has failed on a taken port.
    EndJoin(kJoinRefused, "No connection to the host");
}

void Winsock::ContinueConnect() {
    const platform::SocketHandle socket = connect_.socket;
    const SocketResult result = platform::ConnectResult(socket);
    if (result == SocketResult::kWouldBlock) {
        return;
    }
    // Cleared before the socket is passed on or closed. EndJoin goes through FailConnect, which
    // closes whatever connect_.socket holds, and would otherwise close this handle a second time.
    connect_.socket = kNoSocket;
    if (result == SocketResult::kOk) {
        FinishConnect(socket);
        return;
    }
    platform::CloseSocket(socket);
    if (result == SocketResult::kAddressInUse || result == SocketResult::kAddressNotAvailable) {
        // connect_ still has the host's addresses and the start time, so the attempt number is all
        // that changes: a failure at attempt 3 goes on with 4.
        StartConnectAttempts(connect_.attempt + 1);
        return;
    }
    EndJoin(kJoinRefused, "No connection to the host");
}

// The whole record is reset, not just the socket, so the host's addresses and the start time of
// one join cannot carry over into the next.
void Winsock::FailConnect() {
    platform::CloseSocket(connect_.socket);
    connect_ = JoinConnect{};
}

void Winsock::FinishConnect(platform::SocketHandle socket) {
    // The copy is taken because the reset on the next line discards the host's addresses and the
    // address the host saw, all of which are needed further down.
    const JoinConnect made = connect_;
    connect_ = JoinConnect{};
    // The join was given up (or refused) while the connect was under way.
    if (GetState() != kJoinRequested) {
        platform::CloseSocket(socket);
        return;
    }
    SetState(kStreamConnected);
    // The address that was connected to serves as the starting value, and PeerAddress may then put
    // the system's own answer in its place.
    NetAddress peer = made.hostStream;
    platform::PeerAddress(socket, &peer);
    StreamConnection* connection = NewConnection(socket, peer);
    // The host's datagrams come from the address its offer came from, not from the stream's port,
    // so both addresses are kept on the one connection.
    connection->datagramAddress = made.hostDatagram;
    {
        // The inner braces release this lock before the password is copied and the messages are
        // built and sent.
        std::lock_guard local(LocalMutex());
        LocalRecordLocked().Reset();
    }
    uint8_t address[kNodeAddressBytes];
    WriteNodeAddress(address, made.seen);
    uint8_t password[kPasswordSize];
    CopyPassword(reinterpret_cast<char*>(password));
    // The address goes ahead of the join request because the host handles a stream in order:
    // PreDispatch there records the client's datagram address before OnJoinRequest creates the
    // node.
    BitPacket* first = NewTransportMessage(kTypeClientAddress, true, 2, 0xFFFF, address, sizeof address);
    BitPacket* second = NewTransportMessage(kTypeJoinRequest, true, 2, 0xFFFF, password, sizeof password);
    // Addressed by socket address, since this client has no node for the host yet; that comes with
    // the host's node record.
    first->targets->AddAddress(peer);
    second->targets->AddAddress(peer);
    SendNow(first);
    SendNow(second);
    RegisterConnection(connection);
    // From here on AcceptedFrom takes host-only messages from this connection alone, and
    // HandleHandshake ignores further offers.
    hostConnection_ = connection;
}

// Moves bytes from the socket through the ring into packets and handles each one. True means that
// bytes arrived, a packet was handled or the connection was dropped. As the last is possible, a
// caller must ask IsRegistered before using the pointer again.
bool Winsock::ReadStream(StreamConnection* connection, bool readable) {
    bool any = false;
    bool mayRead = readable;
    // A read takes at most the ring's free space; while reads fill it, the ring is emptied into packets and
    // read again, a bounded number of times so that one busy peer cannot hold the pass.
    for (int read = 0; read < kMaxStreamReadsPerPass; ++read) {
        bool filled = false;
        // The read asks for no more than this, so what arrives always fits the ring when it is
        // appended.
        const int room = connection->ring.Free();
        if (mayRead && room > 0) {
            size_t received = 0;
            const SocketResult result = platform::ReceiveStream(connection->socket, streamScratch_,
                                                                static_cast<size_t>(room), &received);
            if (result == SocketResult::kClosed) {
                DropConnection(connection, "Closed Gracefully");
                return true;
            }
            // An error that does not end the connection, "would block" among them, falls through,
            // so packets already in the ring are still handled.
            if (result != SocketResult::kOk) {
                if (DropsConnection(result)) {
                    DropConnection(connection, ReadDropText(result));
                    return true;
                }
            } else if (received > 0) {
                connection->ring.Append(streamScratch_, static_cast<int>(received));
                // A read that took all the room suggests that more is waiting. With 2000 bytes
                // free, receiving 2000 leads to another round, while receiving 1200 ends the loop
                // after the packets are handled.
                filled = static_cast<int>(received) == room;
                any = true;
            }
        }
        // Every complete packet the ring holds. A handler may drop this connection, which ends the walk.
        while (IsRegistered(connection) && connection->ring.Count() >= kFrameBytes) {
            // Peek leaves the bytes in the ring, so a packet that is still incomplete waits there
            // for its remainder. One packet's maximum is enough to look at, as a single frame is
            // parsed at a time.
            const int available = std::min(connection->ring.Count(), kMaxPacketBytes);
            connection->ring.Peek(frameScratch_, available);
            PacketView packet;
            const FrameResult frame = ParseStreamFrame(frameScratch_, available, &packet);
            if (frame == FrameResult::kInvalid) {
                // Only the frames mark where packets begin in a stream. After an invalid one the
                // start of the next cannot be found, so the connection cannot go on.
                DropConnection(connection, "Bad Frame");
                return true;
            }
            if (frame == FrameResult::kIncomplete) {
                break;
            }
            // The packet leaves the ring before it is handled, because a handler may drop the
            // connection and with it the ring. Its contents stay readable, as the view refers to
            // frameScratch_ and not to the ring.
            connection->ring.Skip(packet.size);
            HandlePacket(packet, PacketSource{connection->streamAddress, connection, true});
            any = true;
        }
        if (!filled || !IsRegistered(connection)) {
            break;
        }
        mayRead = true;
    }
    return any;
}

// ---- datagrams

bool Winsock::ReadDatagrams() {
    bool any = false;
    for (int i = 0; i < kMaxDatagramsPerPass; ++i) {
        size_t size = 0;
        NetAddress from;
        const SocketResult result =
            platform::ReceiveDatagram(datagramSocket_, receiveBuffer_.Data(),
                                      static_cast<size_t>(receiveBuffer_.Capacity()), &size, &from);
        if (result != SocketResult::kOk) {
            // Would block, or an error the system reports without the datagram's source: either way the
            // read ends here.
            break;
        }
        // Set ahead of the checks, so a datagram that is thrown away below still counts as
        // activity.
        any = true;
        // Empty datagrams and ones cut short by the buffer (longer than any packet) are dropped.
        if (size == 0 || size > static_cast<size_t>(receiveBuffer_.Capacity())) {
            continue;
        }
        const uint8_t* bytes = receiveBuffer_.Data();
        const int length = static_cast<int>(size);
        // Handshake lines share the socket with framed packets and have to be sorted out before
        // the frame parser sees them.
        if (IsHandshakeDatagram(bytes, length)) {
            HandleHandshake(bytes, length, from);
            continue;
        }
        PacketView packet;
        // A malformed datagram costs only itself, unlike a bad stream frame: the next datagram
        // brings its own boundaries.
        if (!ParseDatagramFrame(bytes, length, &packet)) {
            continue;
        }
        // The final false marks the packet as a datagram, on which AcceptedFrom refuses
        // stream-only types. The connection may be null when the address belongs to none, and
        // handlers have to allow for that.
        HandlePacket(packet, PacketSource{from, FindDatagramConnection(from), false});
    }
    return any;
}

// Carries a join up to the point where a stream exists. A host answers a request with an offer or
// a refusal; a joiner turns an offer into a connect and a refusal into the end of its join. A line
// that does not suit the current role or state is dropped without an answer.
void Winsock::HandleHandshake(const uint8_t* bytes, int size, NetAddress from) {
    HandshakeLine line;
    if (!ParseHandshakeLine(bytes, size, &line)) {
        return;
    }
    switch (line.kind) {
    case HandshakeLine::kRequest: {
        if (!IsHosting()) {
            return;
        }
        // The offer has to name the port the listener really has, so the system is asked instead
        // of computing it from the configured port.
        platform::SocketAddress listening;
        if (platform::LocalAddress(streamSocket_, &listening) != SocketResult::kOk) {
            return;
        }
        char reply[kHandshakePrefixLength + 16 + kJoinTextSize];
        int length;
        bool open = false;
        bool notFull = false;
        IsOpenAndNotFull(&open, &notFull);
        // The order decides which refusal is given: a different application text comes before
        // everything else, and closed comes before full. A host that is both closed and full
        // therefore answers closed.
        if (std::strcmp(line.applicationText, ApplicationText()) != 0) {
            length = FormatRefusalLine(reply, static_cast<int>(sizeof reply), kJoinWrongApplication,
                                       ApplicationText());
        } else if (open && notFull) {
            // The sender's address is put into the offer so that the joiner learns how the host
            // sees it. FinishConnect sends it back over the stream, where it ties the client's
            // datagrams to its connection.
            length = FormatOfferLine(reply, static_cast<int>(sizeof reply), listening.port, from);
        } else {
            length =
                FormatRefusalLine(reply, static_cast<int>(sizeof reply), open ? kJoinFull : kJoinClosed, "");
        }
        SocketResult result;
        if (length > 0) {
            SendDatagramTo(reinterpret_cast<const uint8_t*>(reply), length, from, &result);
        }
        return;
    }
    case HandshakeLine::kOffer:
        // Only from where the request went, once, while the join is asked for.
        if (GetState() != kJoinRequested || !(from == joinTarget_) || connect_.socket != kNoSocket ||
            hostConnection_ != nullptr) {
            return;
        }
        // The IP is the offer's source and the port comes from its text: an offer sent from port
        // 3397 that names 3447 makes the stream go to 3447, while datagrams stay with 3397.
        connect_.hostStream = NetAddress{from.ip, line.streamPort};
        connect_.hostDatagram = from;
        connect_.seen = line.seenAddress;
        connect_.started = GetClock();
        StartConnectAttempts(0);
        return;
    case HandshakeLine::kRefusal:
        // Once the stream is connected this form no longer applies; the host then refuses with a
        // kTypeJoinRefused message.
        if (GetState() != kJoinRequested || !(from == joinTarget_)) {
            return;
        }
        // The text is passed on only for the code that reports another application, where it is
        // the host's own application text.
        EndJoin(line.code, line.code == kJoinWrongApplication ? line.refusalText : "");
        return;
    case HandshakeLine::kUnknown:
        return;
    }
}

// ---- packets

void Winsock::HandlePacket(const PacketView& packet, const PacketSource& source) {
    StreamConnection* connection = source.connection;
    if (connection != nullptr) {
        // Updated before the message is judged, so even a packet that is refused afterwards shows
        // that the peer is alive.
        connection->lastActivity = GetClock();
    }
    BitPacket* message = AcquireMessage();
    message->Decode(packet);
    // The id comes from the connection, not from the packet, so a peer cannot speak as another
    // node. It is set after Decode, so nothing decoded can replace it.
    message->sender = connection != nullptr && connection->node != nullptr ? connection->node->id : -1;
    if (!Admitted(*message, source)) {
        ReleaseMessage(message);
        return;
    }
    // The message belongs to Process from here on, whether it queues or releases it.
    Process(message, source);
}

// The first of two gates. This one goes by the session's state and by whether the source has a
// node yet; AcceptedFrom then goes by message type, role and carrier.
bool Winsock::Admitted(const BitPacket& message, const PacketSource& source) const {
    const int state = GetState();
    // Idle and join requested, states 0 and 1, have no members to check against. Transport
    // messages still have to pass AcceptedFrom.
    if (state < kStreamConnected) {
        return true;
    }
    // The type field of a user message is not consulted, so such a message cannot pass for a
    // search or a search reply below.
    const bool user = message.User() != 0;
    const int type = user ? kTypeUserData : message.Type();
    // Search replies come from hosts that are no node of this session, searches from anyone.
    if (!user && type == kTypeSearchReply) {
        return true;
    }
    if (!user && type == kTypeSessionSearch) {
        return state == kHosting;
    }
    if (state == kStreamConnected) {
        // Until the host's node record arrives its connection has no node, so being a known
        // connection has to be enough at this stage.
        return source.connection != nullptr;
    }
    // Joined or hosting: only what comes from a node's connection. Before its node exists, a host takes
    // nothing from a new connection but the handshake itself.
    if (source.connection != nullptr && source.connection->node != nullptr) {
        return true;
    }
    return state == kHosting && source.stream && !user &&
           (type == kTypeJoinRequest || type == kTypeClientAddress);
}

// Decides by role which transport messages are acted upon: a host ignores what only a host may
// say, and a client takes such messages from its host alone. Types not listed pass in either role,
// so a new type that needs limits has to be added to both switches.
bool Winsock::AcceptedFrom(int type, const PacketSource& source) const {
    if (IsStreamOnlyType(type) && !source.stream) {
        return false;
    }
    if (IsHosting()) {
        switch (type) {
        case kTypeJoinAccepted:
        case kTypeJoinRefused:
        case kTypeNodeRemoved:
        case kTypeSessionDescription:
        case kTypeClockReply:
            return false;
        case kTypeLeaving:
        case kTypeNodeRecord:
            // Both messages concern the sender's own node, so there has to be one. OnNodeRecord
            // relies on this when it follows source.connection without a null test.
            return source.connection != nullptr && source.connection->node != nullptr;
        default:
            return true;
        }
    }
    switch (type) {
    case kTypeJoinAccepted:
    case kTypeJoinRefused:
    case kTypeLeaving:
    case kTypeNodeRecord:
    case kTypeNodeRemoved:
    case kTypeSessionDescription:
    case kTypeClockReply:
        // The null test is needed because hostConnection_ is null before a stream exists: a source
        // without a connection would otherwise compare equal to it.
        return source.connection != nullptr && source.connection == hostConnection_;
    case kTypeSessionSearch:
    case kTypeJoinRequest:
    case kTypeClientAddress:
    case kTypeClockRequest:
        return false;
    default:
        return true;
    }
}

// Takes over the message. A user message passes to the receive queue and is not released here; any
// other goes back to the pool after its handlers, so a handler must copy what it wants to keep of
// the payload.
void Winsock::Process(BitPacket* message, const PacketSource& source) {
    if (message->User() != 0) {
        QueueReceived(message);
        return;
    }
    if (AcceptedFrom(message->Type(), source)) {
        // Comes first because it records addresses and ping times on the connection and, for a
        // refusal, leaves the session before OnJoinRefused reports it.
        PreDispatch(message, source);
        Dispatch(message, source);
    }
    ReleaseMessage(message);
}

void Winsock::PreDispatch(BitPacket* message, const PacketSource& source) {
    switch (message->Type()) {
    case kTypeJoinRefused:
        Leave();
        break;
    case kTypeClientAddress: {
        NetAddress address;
        StreamConnection* connection = source.connection;
        if (connection == nullptr ||
            !ReadNodeAddress(message->payload.Data(), message->payload.Length(), &address)) {
            break;
        }
        // Another client's datagram address would let this one's datagrams pass for that client's.
        for (const StreamConnection* other : connections_) {
            if (other != connection && other->datagramAddress == address) {
                // The connection keeps the datagram address it had; nothing is reported to the
                // client.
                return;
            }
        }
        connection->datagramAddress = address;
        break;
    }
    case kTypePing:
        if (source.connection != nullptr) {
            source.connection->lastPing = GetClock();
        }
        break;
    default:
        break;
    }
}

void Winsock::Dispatch(BitPacket* message, const PacketSource& source) {
    const uint8_t* payload = message->payload.Data();
    const int size = message->payload.Length();
    switch (message->Type()) {
    case kTypeSessionSearch:
        OnSessionSearch(*message, source);
        break;
    case kTypeSearchReply:
        OnSearchReply(*message, source);
        break;
    case kTypeJoinRequest:
        OnJoinRequest(*message, source);
        break;
    case kTypeJoinAccepted:
        OnJoinAccepted(*message, source);
        break;
    case kTypeJoinRefused:
        OnJoinRefused(*message);
        break;
    case kTypeLeaving:
        if (source.connection != nullptr && IsRegistered(source.connection) &&
            source.connection->node != nullptr) {
            RemoveNode(source.connection->node->id);
        }
        break;
    case kTypeNodeRecord:
        OnNodeRecord(*message, source);
        break;
    case kTypeNodeRemoved:
        if (size >= 4) {
            // The id is the first four bytes, lowest first: 07 00 00 00 removes node 7. Further
            // bytes are ignored.
            RemoveNode(static_cast<int>(LoadU32LE(payload)));
        }
        break;
    case kTypeSessionDescription: {
        // Parsing goes into a pooled record, so a payload that is too short leaves the transport's
        // own description as it was. The callback is given this record as well, after
        // descriptionMutex_ has been released.
        SessionDescription* description = AcquireDescription();
        if (description->Deserialise(payload, size)) {
            {
                std::lock_guard lock(descriptionMutex_);
                description_.CopyFrom(*description);
            }
            if (TransportCallback* callback = Callback()) {
                callback->DescriptionReceived(*description);
            }
        }
        ReleaseDescription(description);
        break;
    }
    case kTypePing: {
        if (size < 4) {
            break;
        }
        bool sent = false;
        // The four bytes go back untouched. They are the sender's clock, which its ping-reply case
        // subtracts from the time it reads then.
        SendToSource(kTypePingReply, 2, 0xFFFF, payload, 4, source, false, &sent);
        char address[20];
        DottedOr(source.address, "Unknown Node", address, static_cast<int>(sizeof address));
        char text[48];
        std::snprintf(text, sizeof text, "Ping Request from %s", address);
        if (TransportCallback* callback = Callback()) {
            callback->PingRequested(text, 0);
        }
        break;
    }
    case kTypePingReply: {
        if (size < 4) {
            break;
        }
        const double echoed = LoadF32LE(payload);
        const double roundTrip = ClockSeconds() - echoed;
        // The finite test is needed because NaN compares false with both limits and would get
        // through. The upper limit also keeps the conversion to int in range: 3600 s gives
        // 3,600,000 ms.
        if (!std::isfinite(roundTrip) || roundTrip < 0.0 || roundTrip > 3600.0) {
            break;
        }
        // Half the round trip in whole milliseconds, rounded down at both steps: 0.125 s becomes
        // 125, and half of that 62.
        RecordLatency(source.address.ip, static_cast<int>(roundTrip * 1000.0) / 2);
        break;
    }
    case kTypeBundle:
        SplitBundle(*message, source);
        break;
    case kTypeClockRequest:
        OnClockRequest(*message, source);
        break;
    case kTypeClockReply: {
        // i32 request, f64 clock, u8 extra length x, x bytes: the extras must lie inside the payload.
        if (size < 13 || 13 + payload[12] > size) {
            break;
        }
        // The clock travels as the bit pattern of a double, low half first, just as OnClockRequest
        // writes it. Copying the bits avoids a numeric conversion.
        uint64_t bits = static_cast<uint64_t>(LoadU32LE(payload + 4)) |
                        static_cast<uint64_t>(LoadU32LE(payload + 8)) << 32;
        double clock;
        std::memcpy(&clock, &bits, sizeof clock);
        // With no extra bytes the payload may end at 13, and the pointer then stands just past its
        // end; the length of 0 says that nothing may be read there.
        AcceptClockReply(static_cast<int32_t>(LoadU32LE(payload)), clock, payload + 13, payload[12]);
        break;
    }
    default:
        break;
    }
}

void Winsock::SplitBundle(const BitPacket& bundle, const PacketSource& source) {
    // The entries count as datagrams whatever carried the bundle, so that a stream-only message cannot
    // be smuggled in one.
    PacketSource inner = source;
    inner.stream = false;
    BundleReader reader(bundle.payload.Data(), bundle.payload.Length());
    BundleReader::Entry entry;
    while (reader.Next(&entry)) {
        BitPacket* message = AcquireMessage();
        // The view refers to bytes inside the bundle, which stays alive because Process releases
        // it only after this function has returned.
        message->Decode(PacketView{entry.headerLength, entry.payloadLength, entry.header, entry.payload,
                                   kFrameBytes + entry.headerLength + entry.payloadLength});
        // An entry has no sender of its own and takes the bundle's. Admitted has judged the bundle
        // as a whole, so entries go straight to Process.
        message->sender = bundle.sender;
        // A bundle inside a bundle would nest without end.
        if (message->User() == 0 && message->Type() == kTypeBundle) {
            ReleaseMessage(message);
            continue;
        }
        Process(message, inner);
    }
}

// ---- handlers

void Winsock::OnSessionSearch(const BitPacket& message, const PacketSource& source) {
    // A full or closed host stays silent, so a search does not list it. The payload needs 48 bytes
    // of identity and 4 of clock, 52 in all.
    if (!IsHosting() || !IsOpenAndNotFull(nullptr, nullptr) ||
        message.payload.Length() < SessionIdentity::kBytes + 4) {
        return;
    }
    SessionIdentity asked;
    asked.Read(message.payload.Data());
    if (!asked.Matches(Identity())) {
        return;
    }
    SessionDescription* description = AcquireDescription();
    // The reply is built from a copy, since its value field is about to be overwritten with the
    // searcher's clock.
    GetDescription(description);
    // The searcher's clock word goes back as it came, so that it can time the round trip.
    description->value = LoadF32LE(message.payload.Data() + SessionIdentity::kBytes);
    uint8_t bytes[SessionDescription::kMaxBytes];
    const int size = description->Serialise(bytes, static_cast<int>(sizeof bytes));
    ReleaseDescription(description);
    bool sent = false;
    SendToSource(kTypeSearchReply, 1, 0xFFFF, bytes, size, source, false, &sent);
    char text[40];
    // The address gets 24 of the 40 bytes, at most 23 characters. With the 8 of "--FAILED" and the
    // zero that comes to 32, so the suffix is not cut.
    DottedOr(source.address, "Unknown Node", text, 24);
    if (!sent) {
        std::strncat(text, "--FAILED", sizeof text - std::strlen(text) - 1);
    }
    if (TransportCallback* callback = Callback()) {
        callback->SearchRequested(text);
    }
}

void Winsock::OnSearchReply(const BitPacket& message, const PacketSource& source) {
    SessionDescription* description = AcquireDescription();
    if (!description->Deserialise(message.payload.Data(), message.payload.Length()) ||
        !std::isfinite(description->value)) {
        ReleaseDescription(description);
        return;
    }
    // The value comes back as this machine's own clock at the time of the search: sent at 100.0
    // and answered at 100.5, it becomes 0.25.
    description->value = static_cast<float>((ClockSeconds() - description->value) * 0.5);
    char text[24];
    DottedOr(source.address, "Unknown Address", text, static_cast<int>(sizeof text));
    if (TransportCallback* callback = Callback()) {
        // The count is read before the session is added, so the first reply reports 0.
        callback->SessionFound(GetFoundCount(), text, *description);
    }
    // The address seen on the wire replaces the one the replier wrote, but only after the
    // callback: SessionFound still sees the replier's value, while the stored session has the
    // observed one.
    description->address = source.address.ip;
    AddFoundSession(*description);
    ReleaseDescription(description);
}

void Winsock::OnJoinRequest(const BitPacket& message, const PacketSource& source) {
    StreamConnection* connection = source.connection;
    // A connection asks once: a second request would give it a second node. One whose node was removed
    // (its peer left) is dropped at the next maintenance: a node given to it now would be announced to
    // every client and removed again at once.
    if (!IsHosting() || connection == nullptr || connection->node != nullptr || connection->dropMark) {
        return;
    }
    // The password: 16 characters and a zero. One that is not ended within its 17 bytes is no password.
    const int size = message.payload.Length();
    const uint8_t* bytes = message.payload.Data();
    // The search for the zero stays within what arrived and within the password's size: 5 bytes of
    // a 5-byte payload, 17 of a 40-byte one. After it succeeds the bytes can be used as a C
    // string.
    const int limit = size < kPasswordSize ? size : kPasswordSize;
    if (bytes == nullptr || std::memchr(bytes, 0, static_cast<size_t>(limit)) == nullptr) {
        return;
    }
    const char* password = reinterpret_cast<const char*>(bytes);
    bool open = false;
    bool notFull = false;
    // Asked again although the offer depended on it already, because the host may have filled up
    // or closed between the offer and this request.
    IsOpenAndNotFull(&open, &notFull);
    if (!open) {
        RefuseJoin(kJoinClosed, source);
        return;
    }
    if (!notFull) {
        RefuseJoin(kJoinFull, source);
        return;
    }
    if (HasPassword() && !PasswordMatches(password)) {
        RefuseJoin(kJoinWrongPassword, source);
        return;
    }
    const int id = AddNode(1, false, connection);
    // The node records and the description are sent ahead of the acceptance, so the client has
    // them to work with when OnJoinAccepted adopts its own node.
    for (const NodeEntry* node : nodes_) {
        SendNodeRecord(*node, id, nullptr);
    }
    SendDescription(id);
    uint8_t payload[2];
    StoreU16LE(payload, static_cast<uint16_t>(id));
    BitPacket* accepted = NewTransportMessage(kTypeJoinAccepted, true, 1, 0xFFFF, payload, sizeof payload);
    accepted->targets->AddId(id);
    SendNow(accepted);
}

void Winsock::OnJoinAccepted(const BitPacket& message, const PacketSource& source) {
    // The state test also makes a repeated acceptance harmless: the first one moves the state on
    // to kJoined.
    if (GetState() != kStreamConnected || message.payload.Length() < 2) {
        return;
    }
    const int id = LoadU16LE(message.payload.Data());
    SetLocalNodeId(id);
    AdoptLocalNode(id);
    char text[24];
    DottedOr(source.address, "Unknown Node", text, static_cast<int>(sizeof text));
    if (TransportCallback* callback = Callback()) {
        callback->JoinAnswered(1, text);
    }
    // Set last, so during JoinAnswered GetState still gives 2, although the local node id is
    // already in place.
    SetState(kJoined);
}

void Winsock::OnJoinRefused(const BitPacket& message) {
    // A payload without a complete code counts as a plain refusal.
    const int code = message.payload.Length() >= 2 ? static_cast<int>(LoadU16LE(message.payload.Data()))
                                                   : static_cast<int>(kJoinRefused);
    SetState(kIdle);
    const char* text = code == kJoinRefused ? "Refused by the host" : "";
    SetJoinResult(code, text);
    if (TransportCallback* callback = Callback()) {
        // A refusal over the stream calls both operations, whereas a join that EndJoin finishes
        // calls JoinRefused only.
        callback->JoinAnswered(0, "Unknown Node");
        callback->JoinRefused(code, text);
    }
}

void Winsock::OnNodeRecord(const BitPacket& message, const PacketSource& source) {
    const int size = message.payload.Length();
    // The size is checked first, so a payload longer than any record is not parsed at all. The
    // scratch record is reused, which is why the data is copied into the node below.
    if (size > NetDataRecord::kMaxWireBytes || !recordScratch_.Deserialise(message.payload.Data(), size)) {
        return;
    }
    const NetDataRecord& record = recordScratch_;
    if (IsHosting()) {
        // A client speaks only for its own node, and only its data: its id, kind and place in the list are
        // the host's to give.
        NodeEntry* node = source.connection->node;
        if (node == nullptr || record.id != node->id) {
            return;
        }
        node->data.Assign(record.data.Data(), record.data.Length());
        node->RaiseMark();
        return;
    }
    NodeEntry* node = FindNode(record.id);
    if (node == nullptr) {
        // The cap applies to new nodes only; records for nodes already known still update them
        // when the list is full.
        if (static_cast<int>(nodes_.size()) >= kMaxNodes) {
            return;
        }
        node = new NodeEntry(record.id, record.index, record.kind);
        nodes_.push_back(node);
    }
    node->data.Assign(record.data.Data(), record.data.Length());
    node->kind = record.kind;
    node->index = record.index;
    // Kind 2 is the host's own record. Linking it gives the host's connection a node, without
    // which Admitted would reject the host's messages once this client is in the joined state.
    if (node->kind == 2 && source.connection != nullptr) {
        Link(node, source.connection);
    }
}

void Winsock::OnClockRequest(const BitPacket& message, const PacketSource& source) {
    TransportCallback* callback = Callback();
    if (!IsHosting() || callback == nullptr || message.payload.Length() < 4) {
        return;
    }
    // The literal is a float widened to double, so the preset is the float nearest to -1e38 and
    // does not equal the double -1e38.
    double clock = static_cast<double>(-1e38f);
    uint8_t extra[255] = {};
    int extraLength = 0;
    if (!callback->ClockRequested(message.sender, &clock, extra, &extraLength)) {
        return;
    }
    // Keeps the copy below inside both buffers and the length inside its one byte: -4 becomes 0
    // and 300 becomes 255.
    extraLength = extraLength < 0 ? 0 : (extraLength > 255 ? 255 : extraLength);
    uint8_t payload[13 + 255];
    // The requester's first four bytes are returned as they came; at the other end
    // AcceptClockReply receives them as the request number.
    std::memcpy(payload, message.payload.Data(), 4);
    uint64_t bits;
    std::memcpy(&bits, &clock, sizeof bits);
    StoreU32LE(payload + 4, static_cast<uint32_t>(bits));
    StoreU32LE(payload + 8, static_cast<uint32_t>(bits >> 32));
    payload[12] = static_cast<uint8_t>(extraLength);
    std::memcpy(payload + 13, extra, static_cast<size_t>(extraLength));
    bool sent = false;
    // Only the used part is sent: 20 extra bytes make a payload of 33.
    SendToSource(kTypeClockReply, 3, 0xFFFF, payload, 13 + extraLength, source, false, &sent);
}

} // namespace ZedUvuvid
