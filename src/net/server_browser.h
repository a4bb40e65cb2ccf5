#pragma once

#include <cstdint>

#include "net/serverlist/query_reporting.h"
#include "net/serverlist/server_list.h"

// The network session's side of finding games. As host it answers status queries on its query port with
// the session's keys and, when "Announce Host" is on and a list server is known, heartbeats to that list
// server. As a player looking for games it drives the list client: the list server's list or a search of
// the local network, then a query to every game found.
//
// Where the list server is: "+listserver host[:heartbeat port[:list port]]" on the command line (a host
// name or a dotted address); without it nobody is announced to and the internet list is empty.
// "+lanbroadcast a.b.c.d" names the address the local search goes to (255.255.255.255 unless given), and
// "+queryport n" replaces the profile's "Gamespy Query Port Start" for this run. Main thread only.
class ServerBrowserLink {
public:
    static constexpr const char* kGameName = "igvmnwse";
    static constexpr const char* kGameVersion = "1.026";
    static constexpr int kQuerySlots = 8;
    static constexpr int kLanPortSpan = 100;
    static constexpr int kAddressChars = 63;

    ServerBrowserLink() = default;
    ~ServerBrowserLink();
    ServerBrowserLink(const ServerBrowserLink&) = delete;
    ServerBrowserLink& operator=(const ServerBrowserLink&) = delete;

    // Reads "+listserver", "+lanbroadcast" and "+queryport".
    void ParseCommandLine(const char* commandLine);
    // The query port from the options and a new list client (an existing one is kept).
    void Create();
    // A host opens its query socket (unless already reporting); announce is "Announce Host".
    void StartReporting();
    void ReportStateChange();
    // Every frame of a host: with announce the heartbeats and the queries, without it the queries alone.
    void Think();
    void StopReporting();
    void Shutdown();

    // The query port a browser searches from and a host opens first.
    int QueryPortStart() const;
    // The secret the host's answers and the list server's exchange share.
    static const char* SecretKey();

    bool reporting = false;
    bool announce = false;
    int queryPort = 34297;
    serverlist::ServerList* serverList = nullptr;
    serverlist::QueryReporting* query = nullptr;
    serverlist::MasterServer master;
    uint32_t broadcastIp = 0xFFFFFFFFu;
    int queryPortOverride = 0;
};

// One game of the list as the front end shows it.
struct ServerListRow {
    char name[32] = {};
    int otherPlayers = 0;
    int maxPlayers = 0;
    int ping = 0;
    int hostPort = 0;
    bool password = false;
};
