#pragma once

#include <cstdint>

#include "net/serverlist/containers.h"
#include "net/serverlist/list_stream.h"
#include "net/serverlist/protocol.h"
#include "net/serverlist/query_reporting.h"
#include "net/serverlist/server_info.h"
#include "platform/net/socket.h"

// The browser side of the query protocol: the addresses of game servers from the master (or a broadcast
// on the local network, or one address the player types), then a query to every server with a small pool
// of UDP sockets, keeping each server's key/values and ping. Everything is polled without blocking, except
// the master's connection and challenge at the start of an internet update (bounded by connectTimeoutMs).
// Used from one thread only.
namespace serverlist {

class ServerList;

// Messages to the callback: a state change (no server, value 0) after every change of state; a server
// updated (the server, value = next to query * 100 / number of servers) when its answer is complete or a
// list row was read.
enum ServerListMessage : int { kStateChanged = 1, kServerUpdated = 2 };
using ServerListCallback = void (*)(ServerList* list, int message, void* userData, ServerInfo* server,
                                    int value);

struct ServerListOptions {
    MasterServer master;
    uint32_t broadcastIp = 0xFFFFFFFFu; // where the local-network query goes (host byte order)
    uint32_t lanWaitMs = 3001;          // answers to the broadcast are collected this long
    uint32_t queryTimeoutMs = 3001;     // an unanswered server query is given up after this long
    int connectTimeoutMs = 5000;        // connecting to the master and waiting for its challenge
};

class ServerList {
public:
    enum State : int { kIdle = 0, kListing = 1, kLanCollecting = 2, kQuerying = 3 };
    enum Error : int {
        kNoError = 0,
        kSocketError = 1,
        kMasterUnknown = 2,
        kConnectionError = 3,
        kBusy = 4,
        kBadData = 5,
    };
    static constexpr int kMaxQuerySlots = 64;

    // querySlots: how many servers are queried at once (1 .. 64; the game uses 8). unusedFlag is kept for
    // the callers' sake and does nothing.
    ServerList(const char* listGameName, const char* ownGameName, const char* secretKey, int querySlots,
               ServerListCallback callback, int unusedFlag, void* userData,
               const ServerListOptions& options = ServerListOptions{});
    ~ServerList();
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;

    // The internet list (plain, no filter). With async clear these run until idle.
    int Update(bool async);
    int UpdateEx(bool async, const char* filter, int listType);
    // "\status\" to every port first .. last by step at the broadcast address.
    int LANUpdate(bool async, int firstPort, int lastPort, int step);
    // Adds or refreshes one server (a dotted address or a host name) and queries it.
    int AuxUpdate(const char* address, int port, bool async, int queryType);
    void Think();
    void Halt();
    int Clear();
    void RunUntilIdle();

    int GetState() const { return state_; }
    int Count() const { return servers_.Count(); }
    ServerInfo* GetServer(int n) const;
    // kind 0 integers, 1 floating values, 2 texts byte by byte, any other texts without case.
    void Sort(bool ascending, const char* key, int kind);
    // The error that ended the last list phase (kConnectionError, kBadData), or kNoError.
    int LastError() const { return lastError_; }
    // Queries now out (for the bound on parallel queries).
    int BusySlots() const;

private:
    struct QuerySlot {
        platform::SocketHandle socket = platform::kNoSocket;
        ServerInfo* server = nullptr;
        uint32_t sendTime = 0;
        platform::SocketAddress target;
    };
    class RecordSink;

    void SetState(int state);
    void Notify(int message, ServerInfo* server, int value);
    int Percent() const;
    int OpenQuerySockets();
    void CloseQuerySockets();
    int ConnectMaster();
    int RequestList(const char* filter);
    bool SendAll(const char* data, int length);
    void EndList();
    void ThinkList();
    void ThinkLan();
    void ThinkQueries();
    int FindServer(uint32_t ip, uint16_t port, int limit) const;
    ServerInfo* NewServer(uint32_t ip, uint16_t port, int queryType);
    void ResetPools();

    char listGameName_[33] = {};
    char ownGameName_[33] = {};
    char secretKey_[33] = {};
    ServerListCallback callback_;
    void* userData_;
    ServerListOptions options_;
    int state_ = kIdle;
    DynArray servers_;
    QuerySlot slots_[kMaxQuerySlots];
    int slotCount_;
    int nextToQuery_ = 0;
    bool halt_ = false;
    char sortKey_[64] = {};
    bool sortAscending_ = true;
    platform::SocketHandle connection_ = platform::kNoSocket;
    uint32_t broadcastTime_ = 0;
    int listType_ = kListPlain;
    StringPool* keys_ = nullptr;
    StringPool* values_ = nullptr;
    int knownCount_ = 0;
    int lastError_ = kNoError;
    ListStreamReader reader_;
};

} // namespace serverlist
