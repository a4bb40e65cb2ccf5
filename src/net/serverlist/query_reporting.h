#pragma once

#include <cstdint>
#include <string>

#include "net/serverlist/protocol.h"
#include "platform/net/socket.h"

// The host side of the query protocol: the UDP query socket of a hosting game, the answers to status
// queries built from the game's callbacks, and the heartbeats that keep the master server informed.
// Used from one thread only (the game's main thread).
namespace serverlist {

// Fills buffer (bufferSize characters, terminator included) with "\key\value" pairs of the game.
using QueryCallback = void (*)(char* buffer, int bufferSize, int userData);
// Receives a packet that begins with ';' (not a query), with its length and sender.
using RawPacketHandler = void (*)(const char* packet, int length, platform::SocketAddress from, int userData);
// The millisecond tick the heartbeat timing reads (platform::TickCount unless a test sets its own).
using TickFn = uint32_t (*)();

// Where the master server is. No host name: the object reports to nobody.
struct MasterServer {
    std::string host;
    uint16_t heartbeatPort = kMasterHeartbeatPort;
    uint16_t listPort = kMasterListPort;
};

// How much one processing step does, so that a flood of queries can neither hold up the game's frame nor
// stop the host answering other queriers: at most maxDatagramsPerStep datagrams are read per step, at most
// maxAnswersPerStep of them answered, and one address gets at most answersPerAddress answers in any
// window of windowMs (what is read beyond is dropped unanswered).
struct QueryLimits {
    int maxDatagramsPerStep = 256;
    int maxAnswersPerStep = 32;
    int answersPerAddress = 8;
    uint32_t windowMs = 1000;
};

class QueryReporting {
public:
    enum InitResult : int { kInitOk = 0, kInitSocketError = 1, kInitBindError = 2 };

    // Opens the query socket on the first port of basePort .. basePort + 99 that binds (basePort 0: one the
    // system picks), at the bind address (a dotted address or a host name; none or 127.0.0.1: every
    // address). With a result slot a new object is made and returned there (Shutdown frees it); without
    // one the built-in default object is filled. master: where heartbeats go (none: nowhere).
    static int Init(QueryReporting** result, const char* bindAddress, int basePort, const char* gameName,
                    const char* secretKey, QueryCallback basic, QueryCallback info, QueryCallback rules,
                    QueryCallback players, int userData, const MasterServer* master = nullptr);
    // The heartbeat check, then the waiting queries (within the limits); called every frame.
    static void ProcessQueries(QueryReporting* object);
    // Answers one query received elsewhere (no limits apply: the caller read it).
    static void HandleQuery(QueryReporting* object, const char* packet, int length,
                            platform::SocketAddress from);
    // One heartbeat at once; stateChanged 0 means no state-change item.
    static void SendHeartbeat(QueryReporting* object, int stateChanged);
    static void SendStateChanged(QueryReporting* object);
    // The last heartbeat, sent just before Shutdown when the game stops reporting.
    static void SendStopped(QueryReporting* object);
    // Closes the sockets; frees an object Init made.
    static void Shutdown(QueryReporting* object);

    // The object every operation given none uses.
    static QueryReporting* Default();

    int QueryPort() const { return queryPort_; }
    int QueryCounter() const { return queryCounter_; }
    int ResendCounter() const { return resendCounter_; }
    uint32_t LastHeartbeat() const { return lastHeartbeat_; }
    platform::SocketHandle QuerySocket() const { return querySocket_; }
    void SetRawHandler(RawPacketHandler handler) { rawHandler_ = handler; }
    void SetLimits(const QueryLimits& limits) { limits_ = limits; }
    void SetTick(TickFn tick) { tick_ = tick; }

    QueryReporting() = default;
    QueryReporting(const QueryReporting&) = delete;
    QueryReporting& operator=(const QueryReporting&) = delete;

private:
    struct Sender {
        uint32_t ip = 0;
        uint32_t windowStart = 0;
        int answers = 0;
        bool used = false;
    };
    static constexpr int kSenders = 32;
    static constexpr int kPendingSize = kReplyPacketLimit + 64;

    void HeartbeatCheck();
    bool MayAnswer(uint32_t ip, uint32_t now);
    void Handle(const char* packet, int length, platform::SocketAddress from);
    void AddCallbackPart(QueryCallback callback);
    void AppendReply(const char* part, int length);
    void FlushPacket();

    platform::SocketHandle heartbeatSocket_ = platform::kNoSocket;
    platform::SocketHandle querySocket_ = platform::kNoSocket;
    char gameName_[64] = {};
    char secretKey_[64] = {};
    QueryCallback basic_ = nullptr;
    QueryCallback info_ = nullptr;
    QueryCallback rules_ = nullptr;
    QueryCallback players_ = nullptr;
    uint32_t lastHeartbeat_ = 0;
    bool heartbeatSent_ = false;
    int queryCounter_ = 1;
    int datagramNumber_ = 0;
    int queryPort_ = 0;
    int8_t resendCounter_ = 1;
    bool masterKnown_ = false;
    platform::SocketAddress master_;
    RawPacketHandler rawHandler_ = nullptr;
    int userData_ = 0;
    bool allocated_ = false;
    TickFn tick_ = nullptr;
    QueryLimits limits_;
    Sender senders_[kSenders];
    int answersThisStep_ = 0;
    // The answer being built: its text and the querier it goes to.
    char pending_[kPendingSize] = {};
    int pendingLength_ = 0;
    platform::SocketAddress querier_;
};

} // namespace serverlist
