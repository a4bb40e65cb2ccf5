#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/transport/byte_buffer.h"
#include "net/transport/byte_ring.h"
#include "net/transport/target_list.h"
#include "net/transport/wire_protocol.h"
#include "net/transport/zeduvuvid_core.h"

namespace ZedUvuvid {

// One stream connection, from the connection pool. On a host every client has one; a client has one, to
// its host. Guarded by the transport's node lock.
struct StreamConnection {
    NetAddress
        datagramAddress;      // the peer's datagram address: the offer's source on a client, type 6 on a host
    NetAddress streamAddress; // the peer's end of the stream
    platform::SocketHandle socket = platform::kNoSocket;
    NodeEntry* node = nullptr;
    bool dropMark = false;     // its node was removed: the next maintenance drops it
    float lastActivity = 0.0f; // transport clock of the last complete packet from either address (s)
    float lastPing = 0.0f;     // transport clock of the last ping sent or received (s)
    float opened = 0.0f;       // transport clock when it was registered (s)
    float lastProgress = 0.0f; // transport clock when the stream last took bytes, or its backlog began (s)
    ByteRing ring;
    // Encoded packets the stream did not take yet, sent in order before anything else; the storage is
    // kept from one use of the record to the next.
    std::vector<uint8_t> pending;
    size_t pendingSent = 0;

    void Reset();
    bool HasAddress(NetAddress address) const {
        return datagramAddress == address || streamAddress == address;
    }
    // Bytes held for the stream that it has not taken yet.
    size_t Unsent() const { return pending.size() - pendingSent; }
};

// Where a received packet came from.
struct PacketSource {
    NetAddress address;                     // the datagram's source, or the stream's peer
    StreamConnection* connection = nullptr; // the stream it came on, or the connection with that address
    bool stream = false;
};

// The socket transport: the wire protocol over one datagram socket, a stream listener (when hosting) or
// one stream connection per peer, with the node list, the pools, the sessions found by searches and the
// latency table. Created and driven by the Transport facade; the worker thread of Core runs its passes.
class Winsock : public Core {
    // The session fuzz target: hands bytes straight to the packet handlers and runs the worker's pass by
    // hand, on a transport without sockets or worker, so that every input starts from the same state.
    friend class WinsockProbe;

public:
    // Stream connections that have not finished the handshake (no node yet) a host keeps at most, in all
    // and from one address, and how long each may take: a flood or idle connections from one address can
    // neither lock joins from others out nor hold their places for long.
    static constexpr int kMaxPendingConnections = 64;
    static constexpr int kMaxPendingPerAddress = 16;
    static constexpr float kHandshakeSeconds = 3.0f;
    // The most nodes a client keeps from its host's records.
    static constexpr int kMaxNodes = 255;
    // Unsent stream bytes a connection may hold before Send refuses reliable messages for it (the
    // no-buffer callback tells which node); a peer that keeps reading is never dropped for its backlog.
    static constexpr size_t kDefaultStreamBacklog = size_t{16} << 20;
    // A stream that holds unsent bytes and takes none of them for this long belongs to a peer that stopped
    // reading: it is dropped with "Send Stalled".
    static constexpr float kSendStallSeconds = 30.0f;
    static constexpr int kMaxFoundSessions = 64;
    static constexpr int kMaxLatencyEntries = 256;
    static constexpr float kConnectionTimeout = 90.0f;
    static constexpr float kPingAfter = 45.0f;
    static constexpr float kPingInterval = 18.0f;

    explicit Winsock(const TransportParams& params, const CounterSource& clock = PerformanceCounterSource());
    ~Winsock() override;

    // Restarts: stops, empties the node list, the id counter back to 1, new sockets, a new (paused)
    // worker. 0, or 6 when a socket could not be made.
    int Start();
    // 8 when never started; otherwise leaves, stops the worker, closes the sockets and empties every queue
    // and list; 0.
    int Stop();

    // Opens a host: 0, or 6 when a socket could not be bound.
    int OpenHost(const char* name, int maxPlayers);
    // Sends the join request to "a.b.c.d:port": 0 (state 1), or 1.
    int Join(const char* address, const char* password);
    // Leaves the session (states 2 to 4); 1.
    int Leave();

    // A session search: message type 1 to the address at the base port, or to every node or the broadcast
    // address without one. 0, 1 for a bad address, 5 when asked within the interval of the last search.
    int Search(const SessionIdentity& identity, const char* address, int minIntervalMs);
    int GetFoundCount();
    bool GetFoundSession(int index, SessionDescription* out);
    void ClearFoundSessions();

    // The own description as message type 10 to one node, or to all for -1.
    void SendDescription(int nodeId);
    // Copies the record into the own description (and, while hosting, sends it to every node).
    void SetDescription(const SessionDescription& description);
    // The own description, with the datagram socket's port as bound now.
    void GetDescription(SessionDescription* out);

    // This machine's player data: stored in the local record, marked changed and sent on at once. 0, or 1
    // when the bytes cannot be stored.
    int SetPlayerData(const void* data, int length);
    // 0 with the local record's data copied and *copied its length; 1 when size is too small.
    int GetPlayerData(void* buffer, int size, int* copied);
    // Calls the callback's PlayerData for every node in list order, under the node lock.
    int PollPlayerData();
    // This machine's position in the node list (255 before it hosts or is accepted).
    int GetLocalNodeIndex();
    int GetNodeCount();
    bool CopyNodeAt(int position, NetDataRecord* out);
    bool CopyNodeById(int id, NetDataRecord* out);
    // The last latency (ms) of the node at a list position, 0 when none was measured.
    int GetNodeLatency(int position);

    SessionDescription* AcquireDescription();
    void ReleaseDescription(SessionDescription* description);
    TargetList* AcquireTargetList();
    void ReleaseTargetList(TargetList* targets);
    BitPacket* AcquireMessage() override;
    void ReleaseMessage(BitPacket* message) override;

    // Whether every stream a reliable message of size encoded bytes would go over can hold it: false
    // (after the callback's SendBufferFull for each node whose stream cannot) when one's backlog is full.
    bool AdmitReliable(const TargetList* targets, int size);
    // The backlog a stream may hold (kDefaultStreamBacklog; tests lower it).
    void SetStreamBacklogLimit(size_t bytes);

    uint16_t DatagramPort() const;
    uint16_t StreamPort() const;
    int ConnectionCount();
    // Datagrams that failed to go out so far (diagnostics).
    int DatagramFailureCount();
    // Connections dropped so far and the text of the last drop (diagnostics; the worker may not write
    // the trace log, which belongs to the main thread).
    int DropCount();
    void LastDropText(char* out, int capacity);

protected:
    bool ReceivePending() override;
    bool SendPending() override;
    void Maintain(double elapsed) override;
    int CollectRemoteNodeIds(int* ids, int max) override;
    int NodeCount() override { return GetNodeCount(); }
    void WaitForWork(int timeoutMs) override;

private:
    struct LatencyEntry {
        uint32_t ip;
        int last;
        int64_t sum;
        int count;
    };
    // A client's stream connect to the host, under way between the offer and the connection.
    struct JoinConnect {
        platform::SocketHandle socket = platform::kNoSocket;
        int attempt = 0;
        NetAddress hostStream;
        NetAddress hostDatagram;
        NetAddress seen; // this client's datagram address as the host saw it
        float started = 0.0f;
    };

    using NetLock = std::unique_lock<std::recursive_mutex>;
    NetLock LockNet() { return NetLock(netMutex_); }

    // Sockets.
    void CloseSockets();
    // Binds from first over the next 99 ports (stopping at an invalid argument); the port, or 0.
    static uint16_t BindFrom(platform::SocketHandle socket, int first);
    bool SendDatagramTo(const uint8_t* bytes, int size, NetAddress to, platform::SocketResult* result);

    // Connections (node lock held).
    StreamConnection* NewConnection(platform::SocketHandle socket, NetAddress streamAddress);
    void RegisterConnection(StreamConnection* connection);
    bool IsRegistered(const StreamConnection* connection) const;
    StreamConnection* FindConnection(NetAddress address) const;
    // The connection whose peer sends its datagrams from the address (stream ends are not compared).
    StreamConnection* FindDatagramConnection(NetAddress address) const;
    // Whether a reliable message with these targets goes over the connection.
    static bool WantsStream(const StreamConnection& connection, const TargetList* targets);
    void DropConnection(StreamConnection* connection, const char* text);
    void DropAllConnections(const char* text);
    // Puts encoded bytes behind the connection's pending ones and sends what the stream takes now.
    void WriteStream(StreamConnection* connection, const uint8_t* bytes, int size);
    // Sends pending bytes; false when the connection failed (the caller drops it).
    bool FlushStream(StreamConnection* connection, platform::SocketResult* result);
    void FlushAllStreams();
    void NoteDrop(const char* text);

    // Nodes (node lock held).
    NodeEntry* FindNode(int id) const;
    int NodePosition(int id) const;
    int AddNode(int kind, bool localCopy, StreamConnection* connection);
    void RemoveNode(int id);
    void Link(NodeEntry* node, StreamConnection* connection);
    void ClearNodes();
    void AdoptLocalNode(int id);
    void PropagatePlayerData();
    void SendNodeRecord(const NodeEntry& record, int targetId, StreamConnection* direct);

    // Receiving (worker, node lock held).
    void AcceptOne();
    void ContinueConnect();
    void StartConnectAttempts(int firstAttempt);
    void FinishConnect(platform::SocketHandle socket);
    void FailConnect();
    // A join that ends before its acceptance: state 0, the result code and text, and the callback told.
    void EndJoin(int code, const char* text);
    // A connection the host will not keep through the handshake: told why (type 5, code 1), then dropped.
    void TurnAway(StreamConnection* connection, const char* text);
    bool ReadDatagrams();
    bool ReadStream(StreamConnection* connection, bool readable);
    void HandleHandshake(const uint8_t* bytes, int size, NetAddress from);
    void HandlePacket(const PacketView& packet, const PacketSource& source);
    bool Admitted(const BitPacket& message, const PacketSource& source) const;
    bool AcceptedFrom(int type, const PacketSource& source) const;
    void Process(BitPacket* message, const PacketSource& source);
    void PreDispatch(BitPacket* message, const PacketSource& source);
    void Dispatch(BitPacket* message, const PacketSource& source);
    void SplitBundle(const BitPacket& bundle, const PacketSource& source);
    void OnSessionSearch(const BitPacket& message, const PacketSource& source);
    void OnSearchReply(const BitPacket& message, const PacketSource& source);
    void OnJoinRequest(const BitPacket& message, const PacketSource& source);
    void OnJoinAccepted(const BitPacket& message, const PacketSource& source);
    void OnJoinRefused(const BitPacket& message);
    void OnNodeRecord(const BitPacket& message, const PacketSource& source);
    void OnClockRequest(const BitPacket& message, const PacketSource& source);
    void AddFoundSession(const SessionDescription& description);
    void RecordLatency(uint32_t ip, int ms);

    // Sending (node lock held).
    void SendMessage(BitPacket* message);
    // A datagram failure: drops the connection of the target address for the errors that mean it is gone,
    // and tells the callback when the system had no buffer space.
    void DatagramFailed(NetAddress to, platform::SocketResult result);
    // A transport message of this type and payload, unreliable to an address or reliable over one
    // connection, sent now (not queued).
    void SendToSource(int type, int channel, int value, const uint8_t* payload, int length,
                      const PacketSource& source, bool reliable, bool* sent);
    void SendDirect(StreamConnection* connection, int type, int channel, int value, const uint8_t* payload,
                    int length);
    BitPacket* NewTransportMessage(int type, bool reliable, int channel, int value, const void* payload,
                                   int length);
    void RefuseJoin(int code, const PacketSource& source);

    // Parameters and own description.
    TransportParams params_;
    std::mutex descriptionMutex_; // leaf: the own description
    SessionDescription description_;

    // Sockets: changed only while there is no worker (Start, Stop), read by the worker.
    platform::SocketHandle datagramSocket_ = platform::kNoSocket;
    platform::SocketHandle streamSocket_ = platform::kNoSocket;
    bool started_ = false;
    NetAddress joinTarget_; // where the join request went: offers and refusals count only from there

    // The node lock: the node list, the connection list, the id counter, the client's host connection and
    // its connect under way (recursive: removing a node while the list is held).
    std::recursive_mutex netMutex_;
    std::vector<NodeEntry*> nodes_; // owned, in host order (index = position)
    std::vector<StreamConnection*> connections_;
    int nextNodeId_ = 1;
    StreamConnection* hostConnection_ = nullptr; // a client's connection to its host
    JoinConnect connect_;
    float pingCountdown_ = 0.05f;
    float propagateCountdown_ = 0.125f;

    // Found sessions and latency table: leaves.
    std::mutex foundMutex_;
    std::vector<SessionDescription*> found_; // from the description pool
    std::mutex latencyMutex_;
    std::vector<LatencyEntry> latency_;
    std::mutex dropMutex_;
    int dropCount_ = 0;
    char lastDrop_[96] = {};
    std::atomic<int> datagramFailures_{0};
    std::atomic<size_t> streamBacklogLimit_{kDefaultStreamBacklog};

    // Worker scratch: one datagram, one stream read, one encoded packet, the readiness entries.
    ByteBuffer receiveBuffer_{2048};
    uint8_t streamScratch_[ByteRing::kCapacity] = {};
    uint8_t frameScratch_[kMaxPacketBytes] = {};
    uint8_t sendScratch_[kMaxPacketBytes] = {};
    NetDataRecord recordScratch_;
    std::vector<platform::SocketPoll> polls_;
    std::vector<platform::SocketPoll> waitPolls_;
    std::vector<StreamConnection*> passConnections_;
    std::vector<NetAddress> destinations_;

    TransportPool<TargetList> targetPool_{16, 4};
    TransportPool<BitPacket> messagePool_{16, 4};
    TransportPool<SessionDescription> descriptionPool_{2, 2};
    TransportPool<StreamConnection> connectionPool_{2, 2};
};

} // namespace ZedUvuvid
