// The transport's packet handling with state: a socket transport put in one of its states (idle, join asked
// for, stream connected to a host, joined, hosting) the way its own handshake gets there, then handed the
// input as datagrams, handshake lines and stream bytes from a few loopback peers, then its worker pass and
// maintenance run by hand, with the clock moved on past the time-outs.
//
// Input: one byte for the state, then records of a selector byte, a 16-bit little-endian length and that
// many bytes. Selector bits 0-2 pick the peer (an address for a datagram, a connection for stream bytes),
// bit 3 sends the bytes over a stream, bit 4 runs a worker pass after them.
//
// No socket is opened: the transport is never started, so its sockets stay unmade and every send fails or
// is held (streams of connections without a socket take nothing), and nothing ever leaves the process. The
// clock is a counter the target moves, so the same input always takes the same path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/transport/bit_packet.h"
#include "net/transport/net_data_record.h"
#include "net/transport/transport_callback.h"
#include "net/transport/wire_protocol.h"
#include "net/transport/zeduvuvid_winsock.h"

namespace ZedUvuvid {
namespace {

constexpr uint32_t kPeerIp = 0x7F000002u;
constexpr uint16_t kBasePort = 20000;
constexpr int kMaxRecords = 64;

// The peers a selector picks: the datagram and stream ends of the connections the states make, a stranger
// and the address a join request went to.
const NetAddress kAddresses[8] = {
    {kPeerIp, kBasePort},          {kPeerIp, kBasePort + 50},    {kPeerIp + 1, kBasePort},
    {kPeerIp + 1, kBasePort + 51}, {kPeerIp + 2, kBasePort},     {kPeerIp + 2, kBasePort + 52},
    {0x7F000009u, kBasePort},      {0x7F000001u, kBasePort + 1},
};

uint64_t g_counter = 0;

uint64_t Frequency(void*) {
    return 1000000;
}

uint64_t Counter(void*) {
    return g_counter;
}

// Answers clock requests with extras, so that replies carry them.
class Callback : public TransportCallback {
public:
    bool ClockRequested(int, double* clock, uint8_t* extra, int* extraLength) override {
        *clock = 42.25;
        extra[0] = 1;
        extra[1] = 2;
        *extraLength = 2;
        return true;
    }
};

std::vector<uint8_t> Encode(int type, int channel, const std::vector<uint8_t>& payload) {
    BitPacket message;
    message.SetHeader(0, type, 1, channel, 0xFFFF);
    message.payload.Assign(payload.data(), static_cast<int>(payload.size()));
    std::vector<uint8_t> bytes(static_cast<size_t>(message.EncodedSize()));
    message.Encode(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> Record(int id, int position, int kind) {
    NetDataRecord record(id, position, kind);
    const uint8_t data[6] = {'p', 'l', 'a', 'y', static_cast<uint8_t>(id), 0};
    record.SetData(data, sizeof data);
    std::vector<uint8_t> bytes(NetDataRecord::kMaxWireBytes);
    bytes.resize(static_cast<size_t>(record.Serialise(bytes.data(), static_cast<int>(bytes.size()))));
    return bytes;
}

} // namespace

// Friend of the socket transport (see its class).
class WinsockProbe {
public:
    explicit WinsockProbe(TransportParams params) : w_(std::make_unique<Winsock>(params, Clock())) {}

    ~WinsockProbe() {
        {
            Winsock::NetLock lock = w_->LockNet();
            w_->DropAllConnections("Probe done");
            w_->ClearNodes();
            w_->FailConnect();
            w_->hostConnection_ = nullptr;
        }
        w_->DrainOutgoing();
        w_->DrainReceived();
        w_->DrainResend();
        w_->ClearFoundSessions();
    }

    static CounterSource Clock() { return CounterSource{nullptr, &Frequency, &Counter}; }

    void Enter(int state) {
        switch (state) {
        case Core::kJoinRequested:
            w_->joinTarget_ = kAddresses[6];
            w_->SetState(Core::kJoinRequested);
            break;
        case Core::kStreamConnected:
            Connect();
            break;
        case Core::kJoined:
            Connect();
            // What a host sends a client it accepts: every node's record, the description, the acceptance.
            FromHost(Encode(kTypeNodeRecord, 2, Record(1, 0, 2)));
            FromHost(Encode(kTypeNodeRecord, 2, Record(2, 1, 1)));
            FromHost(Encode(kTypeNodeRecord, 2, Record(3, 2, 1)));
            FromHost(Encode(kTypeJoinAccepted, 1, {2, 0}));
            break;
        case Core::kHosting:
            Host();
            break;
        default:
            break;
        }
        w_->SendPending();
        // A setup that no longer reaches its state would leave the target fuzzing something else unnoticed.
        const int nodes = state == Core::kJoined || state == Core::kHosting ? 3 : 0;
        const int connections = state == Core::kHosting ? 3 : (state >= Core::kStreamConnected ? 1 : 0);
        if (w_->GetState() != state || w_->GetNodeCount() != nodes || w_->ConnectionCount() != connections) {
            std::abort();
        }
    }

    void Datagram(int peer, const uint8_t* bytes, int size) {
        if (size <= 0) {
            return;
        }
        Winsock::NetLock lock = w_->LockNet();
        const NetAddress from = kAddresses[peer];
        if (IsHandshakeDatagram(bytes, size)) {
            // An offer from the join target starts a stream connect, which would need a real host.
            HandshakeLine line;
            if (ParseHandshakeLine(bytes, size, &line) && line.kind == HandshakeLine::kOffer) {
                return;
            }
            w_->HandleHandshake(bytes, size, from);
            return;
        }
        PacketView packet;
        if (ParseDatagramFrame(bytes, size, &packet)) {
            w_->HandlePacket(packet, PacketSource{from, w_->FindDatagramConnection(from), false});
        }
    }

    // Bytes arriving on one of the connections registered now (as a datagram when there is none), read into
    // packets as the worker reads its streams.
    void Stream(int peer, const uint8_t* bytes, int size) {
        Winsock::NetLock lock = w_->LockNet();
        if (w_->connections_.empty()) {
            lock.unlock();
            Datagram(peer, bytes, size);
            return;
        }
        StreamConnection* connection = w_->connections_[static_cast<size_t>(peer) % w_->connections_.size()];
        Feed(connection, bytes, size);
    }

    // The worker's pass after the clock moved on by the seconds, then what the game does each frame.
    void Pass(double seconds) {
        g_counter += static_cast<uint64_t>(seconds * 1e6);
        // A clock request (numbered 1, 2, ... in each input), so that a reply in the next packets can count.
        w_->RequestClockSync();
        BitPacket* message = w_->AcquireMessage();
        message->SetHeader(1, kTypeUserData, 0, 1, 5);
        const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        message->payload.Assign(payload, sizeof payload);
        message->targets->SetAllNodes(true);
        w_->QueueSend(message);
        w_->FlushBundles(0);
        w_->SendPending();
        w_->LowerResendCountdowns(static_cast<int>(seconds * 1000.0));
        w_->Maintain(seconds);
        w_->SendPending();
        w_->PollPlayerData();
        BitPacket copy;
        while (w_->ReceiveUser(&copy)) {
        }
        NetDataRecord record;
        for (int i = 0; i < w_->GetNodeCount(); ++i) {
            w_->CopyNodeAt(i, &record);
            w_->GetNodeLatency(i);
        }
        w_->GetLocalNodeIndex();
        float clock = 0.0f;
        const uint8_t* extra = nullptr;
        int extraLength = 0;
        w_->GetClockSync(&clock, &extra, &extraLength);
    }

private:
    void Feed(StreamConnection* connection, const uint8_t* bytes, int size) {
        int offset = 0;
        while (w_->IsRegistered(connection) && size - offset >= kFrameBytes) {
            PacketView packet;
            const FrameResult frame =
                ParseStreamFrame(bytes + offset, std::min(size - offset, kMaxPacketBytes), &packet);
            if (frame == FrameResult::kInvalid) {
                w_->DropConnection(connection, "Bad Frame");
                return;
            }
            if (frame == FrameResult::kIncomplete) {
                return;
            }
            offset += packet.size;
            w_->HandlePacket(packet, PacketSource{connection->streamAddress, connection, true});
        }
    }

    void FromHost(const std::vector<uint8_t>& bytes) {
        Winsock::NetLock lock = w_->LockNet();
        if (w_->hostConnection_ != nullptr) {
            Feed(w_->hostConnection_, bytes.data(), static_cast<int>(bytes.size()));
        }
    }

    // A client's stream to its host, made as FinishConnect makes it after the host's offer.
    void Connect() {
        Winsock::NetLock lock = w_->LockNet();
        w_->joinTarget_ = kAddresses[0];
        w_->SetState(Core::kJoinRequested);
        w_->connect_.hostStream = kAddresses[1];
        w_->connect_.hostDatagram = kAddresses[0];
        w_->connect_.seen = NetAddress{0x7F000001u, kBasePort};
        w_->FinishConnect(platform::kNoSocket);
    }

    // A host as OpenHost leaves it, with two clients accepted over their streams and a third connection
    // that has not said anything yet.
    void Host() {
        Winsock::NetLock lock = w_->LockNet();
        {
            std::lock_guard description(w_->descriptionMutex_);
            w_->description_.SetName("Probe");
            w_->description_.flagA = 1;
            w_->description_.hosted = 1;
            w_->description_.maxPlayers = 8;
        }
        w_->SetState(Core::kHosting);
        w_->AddNode(2, true, nullptr);
        for (int i = 0; i < 3; ++i) {
            StreamConnection* connection = w_->NewConnection(platform::kNoSocket, kAddresses[2 * i + 1]);
            w_->RegisterConnection(connection);
            if (i == 2) {
                break;
            }
            std::vector<uint8_t> address(kNodeAddressBytes);
            WriteNodeAddress(address.data(), kAddresses[2 * i]);
            const std::vector<uint8_t> first = Encode(kTypeClientAddress, 2, address);
            const std::vector<uint8_t> second = Encode(kTypeJoinRequest, 2, std::vector<uint8_t>(17, 0));
            Feed(connection, first.data(), static_cast<int>(first.size()));
            Feed(connection, second.data(), static_cast<int>(second.size()));
        }
    }

    std::unique_ptr<Winsock> w_;
};

} // namespace ZedUvuvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ZedUvuvid;
    if (size < 1) {
        return 0;
    }
    static Callback callback;
    TransportParams params;
    params.callback = &callback;
    params.port = kBasePort;
    std::snprintf(params.applicationText, sizeof params.applicationText, "%s", "Varonda 1.026");
    g_counter = 1000000;
    WinsockProbe probe(params);
    probe.Enter(data[0] % 5);
    size_t position = 1;
    for (int record = 0; record < kMaxRecords && position + 3 <= size; ++record) {
        const uint8_t selector = data[position];
        const size_t length =
            std::min<size_t>(data[position + 1] | data[position + 2] << 8, size - position - 3);
        const uint8_t* bytes = data + position + 3;
        position += 3 + length;
        const int peer = selector & 7;
        if ((selector & 8) != 0) {
            probe.Stream(peer, bytes, static_cast<int>(length));
        } else {
            probe.Datagram(peer, bytes, static_cast<int>(length));
        }
        if ((selector & 16) != 0) {
            probe.Pass(0.4);
        }
    }
    // Then the maintenance: pings are due after 45 s of silence, and after 90 s every connection is gone.
    probe.Pass(0.4);
    probe.Pass(50.0);
    probe.Pass(50.0);
    return 0;
}
