#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/stopwatch.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "net/transport/wire_protocol.h"
#include "net/transport/zeduvuvid_winsock.h"
#include "net_support/lossy_link.h"
#include "platform/net/socket.h"

// What the transport suite's tests share: ports, waiting, a clock the tests move on, a recording callback,
// a hand-driven peer for hostile bytes and a lossy datagram link. Everything runs on loopback.
namespace transport_test {

using net_test::LossyLink;
using ZedUvuvid::NetAddress;

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr char kApplicationText[] = "Varonda 1.026";

// A base port for one test's transports, spread over 20000..29999 by process and call so that suites run
// side by side rarely start on the same one (a transport moves on to the next free port when one is taken).
uint16_t NextBasePort();

// Polls until the condition holds or timeoutMs passes; true when it held.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The performance counter plus an offset the test moves forward: what a transport sees when hours pass.
class WarpClock {
public:
    CounterSource Source();
    void Advance(double seconds);

private:
    std::atomic<uint64_t> offset_{0}; // ns
};

// Records what the transport reports; every operation may run on the worker thread.
class RecordingCallback : public TransportCallback {
public:
    bool ClockRequested(int nodeId, double* clock, uint8_t* extra, int* extraLength) override;
    void SessionFound(int foundBefore, const char* address, const SessionDescription& description) override;
    void JoinAnswered(int accepted, const char* hostAddress) override;
    void JoinRefused(int code, const char* text) override;
    void SendBufferFull(int nodeId) override;
    void PingRequested(const char* text, int zero) override;
    void SearchRequested(const char* text) override;
    void DescriptionReceived(const SessionDescription& description) override;
    void PlayerData(int index, int nodeId, int kind, const void* data, int length) override;

    struct Player {
        int index;
        int nodeId;
        int kind;
        std::string data;
    };

    // What the clock answer hands out from now on.
    void SetClockAnswer(double clock, std::vector<uint8_t> extra);

    std::vector<std::string> Events() const;
    bool Saw(const std::string& event) const;
    // PollPlayerData's visits since the last call.
    std::vector<Player> TakePlayers();
    std::string LastDescriptionName() const;

private:
    void Note(std::string event);

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<Player> players_;
    double answerClock_ = 123.5;
    std::vector<uint8_t> answerExtra_ = {7};
    std::string lastDescriptionName_;
};

TransportParams Params(TransportCallback* callback, uint16_t port,
                       const char* applicationText = kApplicationText);

// A transport made and destroyed with the test.
class TransportHandle {
public:
    TransportHandle() = default;
    explicit TransportHandle(const TransportParams& params);
    TransportHandle(const TransportParams& params, const CounterSource& clock);
    ~TransportHandle();
    TransportHandle(const TransportHandle&) = delete;
    TransportHandle& operator=(const TransportHandle&) = delete;

    Transport* operator->() const { return transport_; }
    Transport* Get() const { return transport_; }
    explicit operator bool() const { return transport_ != nullptr; }

private:
    Transport* transport_ = nullptr;
};

// Hosts on t with the name, a limit of maxPlayers nodes and the password; 0 on success.
int Host(Transport* t, const char* name, int maxPlayers, const char* password = nullptr,
         const SessionIdentity* identity = nullptr);
// "127.0.0.1:<port>" of the host's datagram socket.
std::string JoinAddress(Transport* host);
// Joins and waits until the client is joined (state 3); false when it was not within the time.
bool JoinAndWait(Transport* client, const std::string& address, const char* password = nullptr,
                 int timeoutMs = 10000);

struct Received {
    std::vector<uint8_t> payload;
    int sender = -2;
};
// Waits for the next user message of t (Receive), at most timeoutMs.
bool ReceiveOne(Transport* t, Received* out, int timeoutMs = 10000);
// Whether a user message arrives within ms (taking it).
bool AnythingArrives(Transport* t, int ms);

// A packet as the wire carries it.
std::vector<uint8_t> Packet(int user, int type, bool reliable, int channel, int value,
                            const std::vector<uint8_t>& payload);

// A peer driven by hand over the platform's sockets: hostile bytes, handshakes done step by step.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // The datagram socket, bound to 127.0.0.1 on a port the system picks.
    NetAddress DatagramAddress() const { return datagramAddress_; }
    bool SendDatagram(NetAddress to, const std::vector<uint8_t>& bytes);
    bool SendText(NetAddress to, const std::string& text);
    // The next datagram within timeoutMs.
    bool ReceiveDatagram(std::vector<uint8_t>* bytes, NetAddress* from, int timeoutMs);

    // A stream to the address (connected within the time), optionally bound to a local address first.
    bool Connect(NetAddress to, const NetAddress* bindTo = nullptr);
    // The local end of the stream.
    NetAddress StreamAddress() const;
    // Ends the stream at once with a reset.
    void AbortStream();
    bool SendStream(const std::vector<uint8_t>& bytes);
    // The next complete packet of the stream within timeoutMs: its type (-1 for user data) and payload.
    bool ReadPacket(int* type, std::vector<uint8_t>* payload, int timeoutMs);
    // True when the host has ended the stream (read returns the end) within timeoutMs.
    bool StreamClosed(int timeoutMs);

    // The whole join by hand: request line, offer, stream, client address and password. Reads the host's
    // answer until the acceptance; its node id, or -1.
    int Join(NetAddress hostDatagram, const char* password, const char* applicationText = kApplicationText);
    // The stream half of a join on the connected stream: client address (seen) and password, then the
    // host's answer until the acceptance; the node id, or -1.
    int Handshake(NetAddress seen, const char* password);

private:
    platform::SocketHandle datagram_ = platform::kNoSocket;
    platform::SocketHandle stream_ = platform::kNoSocket;
    NetAddress datagramAddress_;
    std::vector<uint8_t> streamBytes_;
};

} // namespace transport_test
