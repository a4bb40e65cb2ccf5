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
            const bool wanted =
                all ? connection->node != nullptr
                    : targets->ContainsAddress(connection->streamAddress) ||
                          targets->ContainsAddress(connection->datagramAddress) ||
                          (connection->node != nullptr && targets->ContainsId(connection->node->id));
            if (wanted) {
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

bool Winsock::SendDatagramTo(const uint8_t* bytes, int size, NetAddress to, SocketResult* result) {
    size_t sent = 0;
    *result = platform::SendDatagram(datagramSocket_, bytes, static_cast<size_t>(size), to, &sent);
    return *result == SocketResult::kOk && sent == static_cast<size_t>(size);
}

void Winsock::DatagramFailed(NetAddress to, SocketResult result) {
    switch (result) {
    case SocketResult::kNotSocket:
    case SocketResult::kNotSupported:
    case SocketResult::kAddressNotAvailable:
    case SocketResult::kNetworkDown:
    case SocketResult::kConnectionAborted:
    case SocketResult::kConnectionReset:
    case SocketResult::kShutdown:
    case SocketResult::kTimedOut:
        if (StreamConnection* connection = FindConnection(to)) {
            DropConnection(connection, platform::SocketResultName(result));
        }
        break;
    case SocketResult::kNoBuffers: {
        // The node list is this thread's already (the node lock is recursive), so the 1 ms wait the
        // lookup allows is never needed here.
        int id = -1;
        if (const StreamConnection* connection = FindConnection(to)) {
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
    connection->pending.insert(connection->pending.end(), bytes, bytes + size);
    const size_t unsent = connection->pending.size() - connection->pendingSent;
    if (unsent < kStreamFlushBytes) {
        return;
    }
    // A long run of messages goes to the system as it grows, so that only what the peer has not taken
    // yet is held here. A peer that stops reading would make that grow without end: past the limit it is
    // dropped at the next maintenance.
    SocketResult result;
    FlushStream(connection, &result);
    if (connection->pending.size() - connection->pendingSent > static_cast<size_t>(kMaxPendingStreamBytes)) {
        connection->dropMark = true;
        connection->pending.clear();
        connection->pendingSent = 0;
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
                DropConnection(connection, "Handshake Time-out");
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
