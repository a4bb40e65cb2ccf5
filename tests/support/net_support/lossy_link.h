#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/transport/zeduvuvid_winsock.h"
#include "platform/net/socket.h"

// A lossy link between a client and a host on loopback, for the suites that join a transport over a bad
// path: the transport's own suite and the network session's end-to-end test of the real program.
namespace net_test {

using ZedUvuvid::NetAddress;

constexpr uint32_t kLoopback = 0x7F000001u;

// A link between one client and a host that loses and delays: each datagram is dropped with the given
// probability, otherwise delivered after delay +- jitter seconds (uniform), decided by a generator of fixed
// seed. The stream is relayed too (the host's offer is rewritten to send the client to the link's own
// listener): its bytes, cut into pieces at random, arrive in order after the same delay, and a piece that
// the dice lose holds the stream up for a retransmission time, as a stream over a lossy path does. The
// client sends to ClientFacing(); the host sees the link's other sockets as the client. Its thread
// ("lossy link") is joined by the destructor.
class LossyLink {
public:
    LossyLink(NetAddress host, double dropRate, double delay, double jitter, uint32_t seed);
    ~LossyLink();
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;

    NetAddress ClientFacing() const { return clientFacingAddress_; }
    std::string JoinAddress() const;
    // Nothing passes any more in either direction (the host has vanished from the network).
    void Cut();
    // Sends bytes to the client as if the host had sent them (from the address the client knows it by).
    bool InjectToClient(const std::vector<uint8_t>& bytes);
    int Dropped() const { return dropped_.load(); }
    // Stream pieces that were held up for a retransmission, and stream bytes relayed.
    int StreamStalls() const { return streamStalls_.load(); }
    int64_t StreamBytes() const { return streamBytes_.load(); }
    int Forwarded() const { return forwarded_.load(); }
    // Datagrams that arrived from the client after the link was cut.
    int SwallowedFromClient() const { return swallowedFromClient_.load(); }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        bool toHost;
        std::vector<uint8_t> bytes;
    };
    // One direction of the relayed stream: pieces in order, each sent once due.
    struct StreamDirection {
        std::vector<Pending> pieces;
        std::chrono::steady_clock::time_point lastDue;
    };
    void Run();
    void RelayStreams(std::mt19937& random);
    void CloseStreams();
    std::chrono::steady_clock::time_point Due(std::mt19937& random);

    NetAddress host_;
    double dropRate_;
    double delay_;
    double jitter_;
    uint32_t seed_;
    platform::SocketHandle clientFacing_ = platform::kNoSocket;
    platform::SocketHandle hostFacing_ = platform::kNoSocket;
    NetAddress clientFacingAddress_;
    std::mutex mutex_; // guards client_, clientKnown_ and the pending list between the thread and Inject
    NetAddress client_;
    bool clientKnown_ = false;
    std::vector<Pending> pending_;
    std::atomic<bool> cut_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    std::atomic<int> forwarded_{0};
    std::atomic<int> swallowedFromClient_{0};
    std::atomic<int> streamStalls_{0};
    std::atomic<int64_t> streamBytes_{0};
    // The relayed stream (thread only): the link's listener, the client's stream to it and the link's
    // stream to the host's listener.
    platform::SocketHandle listener_ = platform::kNoSocket;
    NetAddress listenerAddress_;
    uint16_t hostStreamPort_ = 0;
    platform::SocketHandle clientStream_ = platform::kNoSocket;
    platform::SocketHandle hostStream_ = platform::kNoSocket;
    StreamDirection toHostStream_;
    StreamDirection toClientStream_;
    std::thread thread_;
};

} // namespace net_test
