// The sending half of the socket transport and its maintenance: the outgoing queue to datagrams and
// streams, messages sent straight to a peer, pings, time-outs and the propagation of player data.
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "net/transport/zeduvuvid_winsock.h"

namespace ZedUvuvid {

using platform::kNoSocket;
using platform::SocketResult;

namespace {
// Unsent stream bytes beyond which a write hands them to the system at once instead of at the pass's end.
constexpr size_t kStreamFlushBytes = 64 * 1024;
} // namespace

bool Winsock::SendPending() {
    NetLock lock = LockNet();
    BitPacket* chain = TakeOutgoing();
    const bool any = chain != nullptr;
    while (chain != nullptr) {
        BitPacket* next = chain->next;
        chain->next = nullptr;
        SendMessage(chain);
        chain = next;
    }
    FlushAllStreams();
    return any;
}

void Winsock::SendMessage(BitPacket* message) {
    const int size = message->Encode(sendScratch_, static_cast<int>(sizeof sendScratch_));
    if (size == 0) {
        ReleaseMessage(message);
        return;
    }
    const TargetList* targets = message->targets;
    const bool all = targets == nullptr || targets->AllNodes();
    const int localId = GetLocalNodeId();

    if (message->Reliable()) {
        for (StreamConnection* connection : connections_) {
            if (WantsStream(*connection, targets)) {
                WriteStream(connection, sendScratch_, size);
            }
        }
        ReleaseMessage(message);
        return;
    }

    // Unreliable: the datagram addresses are gathered first, as a failed send may drop a connection.
    destinations_.clear();
    if (all) {
        if (GetState() != kIdle) {
            for (const StreamConnection* connection : connections_) {
                if (connection->node != nullptr && connection->node->id != localId &&
                    connection->datagramAddress.port != 0) {
                    destinations_.push_back(connection->datagramAddress);
                }
            }
        } else {
            destinations_.push_back(platform::BroadcastAddress(BasePort()));
        }
    } else {
        for (int i = 0; i < targets->IdCount(); ++i) {
            const int id = targets->IdAt(i);
            const NodeEntry* node = id != localId ? FindNode(id) : nullptr;
            if (node != nullptr && node->connection != nullptr &&
                node->connection->datagramAddress.port != 0) {
                destinations_.push_back(node->connection->datagramAddress);
            }
        }
    }
    bool failed = false;
    // Addresses named in the list are taken off it once sent to, so a repeat attempt skips them.
    while (!all && message->targets->AddressCount() > 0) {
        const NetAddress to = *message->targets->AddressAt(0);
        SocketResult result;
        if (!SendDatagramTo(sendScratch_, size, to, &result)) {
            DatagramFailed(to, result);
            failed = true;
            break;
        }
        message->targets->RemoveAddressAt(0);
    }
    for (size_t i = 0; i < destinations_.size() && !failed; ++i) {
        SocketResult result;
        if (!SendDatagramTo(sendScratch_, size, destinations_[i], &result)) {
            DatagramFailed(destinations_[i], result);
            failed = true;
        }
    }
    if (failed && ScheduleResend(message)) {
        return;
    }
    ReleaseMessage(message);
}

bool Winsock::WantsStream(const StreamConnection& connection, const TargetList* targets) {
    if (targets == nullptr || targets->AllNodes()) {
        return connection.node != nullptr;
    }
    return targets->ContainsAddress(connection.streamAddress) ||
           targets->ContainsAddress(connection.datagramAddress) ||
           (connection.node != nullptr && targets->ContainsId(connection.node->id));
}

bool Winsock::AdmitReliable(const TargetList* targets, int size) {
    // Taken on the caller's thread, and the callback is told here too: the worker never refuses, it only
    // holds what was admitted until the stream takes it.
    NetLock lock = LockNet();
    const size_t limit = streamBacklogLimit_.load();
    bool admitted = true;
    for (const StreamConnection* connection : connections_) {
        if (WantsStream(*connection, targets) && connection->Unsent() + static_cast<size_t>(size) > limit) {
            admitted = false;
            TransportCallback* callback = Callback();
            if (callback != nullptr && connection->node != nullptr) {
                callback->SendBufferFull(connection->node->id);
            }
        }
    }
    return admitted;
}

void Winsock::SetStreamBacklogLimit(size_t bytes) {
    streamBacklogLimit_.store(bytes);
}

int Winsock::DatagramFailureCount() {
    return datagramFailures_.load();
}

bool Winsock::SendDatagramTo(const uint8_t* bytes, int size, NetAddress to, SocketResult* result) {
    size_t sent = 0;
    *result = platform::SendDatagram(datagramSocket_, bytes, static_cast<size_t>(size), to, &sent);
    return *result == SocketResult::kOk && sent == static_cast<size_t>(size);
}

void Winsock::DatagramFailed(NetAddress to, SocketResult result) {
    datagramFailures_.fetch_add(1);
    switch (result) {
    case SocketResult::kNotSocket:
    case SocketResult::kNotSupported:
    case SocketResult::kAddressNotAvailable:
    case SocketResult::kNetworkDown:
    case SocketResult::kConnectionAborted:
    case SocketResult::kConnectionReset:
    case SocketResult::kShutdown:
    case SocketResult::kTimedOut:
        if (StreamConnection* connection = FindDatagramConnection(to)) {
            DropConnection(connection, platform::SocketResultName(result));
        }
        break;
    // A non-blocking socket whose send buffer is full says "would block": it is the same shortage.
    case SocketResult::kWouldBlock:
    case SocketResult::kNoBuffers: {
        // The node list is this thread's already (the node lock is recursive), so the 1 ms wait the
        // lookup allows is never needed here.
        int id = -1;
        if (const StreamConnection* connection = FindDatagramConnection(to)) {
            id = connection->node != nullptr ? connection->node->id : -1;
        }
        TransportCallback* callback = Callback();
        if (id != -1 && callback != nullptr) {
            callback->SendBufferFull(id);
        }
        break;
    }
    default:
        break;
    }
}

void Winsock::SendToSource(int type, int channel, int value, const uint8_t* payload, int length,
                           const PacketSource& source, bool reliable, bool* sent) {
    *sent = false;
    BitPacket* message = NewTransportMessage(type, reliable, channel, value, payload, length);
    uint8_t bytes[kMaxPacketBytes];
    const int size = message->Encode(bytes, static_cast<int>(sizeof bytes));
    ReleaseMessage(message);
    if (size == 0) {
        return;
    }
    if (reliable) {
        StreamConnection* connection = source.stream && source.connection != nullptr
                                           ? source.connection
                                           : FindConnection(source.address);
        if (connection != nullptr && IsRegistered(connection)) {
            WriteStream(connection, bytes, size);
            SocketResult result;
            *sent = FlushStream(connection, &result);
        }
        return;
    }
    SocketResult result;
    *sent = SendDatagramTo(bytes, size, source.address, &result);
}

void Winsock::SendDirect(StreamConnection* connection, int type, int channel, int value,
                         const uint8_t* payload, int length) {
    BitPacket* message = NewTransportMessage(type, true, channel, value, payload, length);
    uint8_t bytes[kMaxPacketBytes];
    const int size = message->Encode(bytes, static_cast<int>(sizeof bytes));
    ReleaseMessage(message);
    if (size > 0) {
        WriteStream(connection, bytes, size);
        SocketResult result;
        FlushStream(connection, &result);
    }
}

void Winsock::RefuseJoin(int code, const PacketSource& source) {
    uint8_t payload[2];
    StoreU16LE(payload, static_cast<uint16_t>(code));
    bool sent = false;
    SendToSource(kTypeJoinRefused, 1, 0xFFFF, payload, sizeof payload, source, true, &sent);
}

void Winsock::WriteStream(StreamConnection* connection, const uint8_t* bytes, int size) {
    if (connection->socket == kNoSocket || connection->dropMark) {
        return;
    }
    if (connection->Unsent() == 0) {
        connection->lastProgress = GetClock();
    }
    // What the stream took is let go of once it is half the storage, so that a backlog that never quite
    // empties does not keep every byte it ever held.
    if (connection->pendingSent > 0 && connection->pendingSent >= connection->pending.size() / 2) {
        connection->pending.erase(connection->pending.begin(),
                                  connection->pending.begin() +
                                      static_cast<ptrdiff_t>(connection->pendingSent));
        connection->pendingSent = 0;
    }
    connection->pending.insert(connection->pending.end(), bytes, bytes + size);
    // A long run of messages goes to the system as it grows, so that only what the peer has not taken
    // yet is held here; whatever it is, it is held (Send refuses more once it is full, and a peer that
    // takes nothing for kSendStallSeconds is dropped at maintenance).
    if (connection->Unsent() >= kStreamFlushBytes) {
        SocketResult result;
        FlushStream(connection, &result);
    }
    // Written from the caller's thread (a leave, a removal): the worker is to watch the stream for room.
    if (connection->Unsent() > 0) {
        Wake();
    }
}

bool Winsock::FlushStream(StreamConnection* connection, SocketResult* result) {
    *result = SocketResult::kOk;
    while (connection->pendingSent < connection->pending.size()) {
        size_t sent = 0;
        *result =
            platform::SendStream(connection->socket, connection->pending.data() + connection->pendingSent,
                                 connection->pending.size() - connection->pendingSent, &sent);
        if (*result == SocketResult::kWouldBlock) {
            return true;
        }
        if (*result != SocketResult::kOk) {
            // The stream is broken: what it did not take is lost with it, and its reader notices the end.
            connection->pending.clear();
            connection->pendingSent = 0;
            return false;
        }
        if (sent == 0) {
            return true;
        }
        connection->pendingSent += sent;
        connection->lastProgress = GetClock();
    }
    connection->pending.clear();
    connection->pendingSent = 0;
    return true;
}

void Winsock::FlushAllStreams() {
    for (StreamConnection* connection : connections_) {
        if (connection->pendingSent < connection->pending.size()) {
            SocketResult result;
            FlushStream(connection, &result);
        }
    }
}

void Winsock::WaitForWork(int timeoutMs) {
    {
        NetLock lock = LockNet();
        waitPolls_.resize(4 + connections_.size());
        waitPolls_[0] = platform::SocketPoll{WakeEvent()};
        waitPolls_[1] = platform::SocketPoll{datagramSocket_};
        waitPolls_[2] = platform::SocketPoll{IsHosting() ? streamSocket_ : kNoSocket};
        waitPolls_[3] = platform::SocketPoll{connect_.socket, true};
        for (size_t i = 0; i < connections_.size(); ++i) {
            const StreamConnection* connection = connections_[i];
            waitPolls_[4 + i] = platform::SocketPoll{connection->socket, connection->Unsent() > 0};
        }
    }
    // No lock is held while waiting. The sockets are the worker's own; one closed meanwhile by the
    // caller's thread (a leave) is followed by a wake-up.
    platform::PollSockets(waitPolls_.data(), static_cast<int>(waitPolls_.size()), timeoutMs);
}

void Winsock::Maintain(double elapsed) {
    NetLock lock = LockNet();
    pingCountdown_ -= static_cast<float>(elapsed);
    if (pingCountdown_ <= 0.0f) {
        pingCountdown_ = 0.05f;
        const float now = GetClock();
        const bool hosting = IsHosting();
        passConnections_.assign(connections_.begin(), connections_.end());
        for (StreamConnection* connection : passConnections_) {
            if (!IsRegistered(connection)) {
                continue;
            }
            const float dt = now - connection->lastActivity;
            if (dt > kConnectionTimeout) {
                char text[96];
                std::snprintf(text, sizeof text, "Maint Drop - conET=(%8.4f) lastActivity=(%8.4f) dt=(%8.4f)",
                              static_cast<double>(now), static_cast<double>(connection->lastActivity),
                              static_cast<double>(dt));
                DropConnection(connection, text);
            } else if (connection->dropMark) {
                DropConnection(connection, "Drop Flag Set");
            } else if (hosting && connection->node == nullptr &&
                       now - connection->opened > kHandshakeSeconds) {
                TurnAway(connection, "Handshake Time-out");
            } else if (connection->Unsent() > 0 && now - connection->lastProgress > kSendStallSeconds) {
                DropConnection(connection, "Send Stalled");
            } else if (dt > kPingAfter && now - connection->lastPing > kPingInterval &&
                       connection->datagramAddress.port != 0) {
                uint8_t payload[4];
                StoreF32LE(payload, now);
                bool sent = false;
                SendToSource(kTypePing, 2, 0xFFFF, payload, sizeof payload,
                             PacketSource{connection->datagramAddress, connection, false}, false, &sent);
                connection->lastPing = now;
            }
        }
    }
    propagateCountdown_ -= static_cast<float>(elapsed);
    if (propagateCountdown_ <= 0.0f) {
        propagateCountdown_ = 0.125f;
        PropagatePlayerData();
    }
}

} // namespace ZedUvuvid
