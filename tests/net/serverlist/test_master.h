#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

// A small list server for the suite, on loopback: it takes heartbeats on a UDP port and hands out the
// encrypted list of the servers that reported on a TCP port, as the browser's side of the protocol
// expects. It runs on its own thread (the browser waits for its challenge), joined by the destructor.
namespace serverlist_test {

struct MasterBehaviour {
    bool sendChallenge = true; // false: a text without challenge, then the connection closes
    // Send only this many bytes of the enciphered list, then close (-1: all of it, then "\final\").
    int cutListAfter = -1;
    // Entries sent before the reported servers, as (ip, port).
    std::vector<std::pair<uint32_t, uint16_t>> extra;
    // Rows for the groups and info2 kinds: the whole plain text after the salt, "\final\" included.
    std::string tableText;
};

class TestMaster {
public:
    TestMaster(const char* secretKey, MasterBehaviour behaviour = {});
    ~TestMaster();

    uint16_t HeartbeatPort() const { return heartbeatPort_; }
    uint16_t ListPort() const { return listPort_; }
    // The servers that reported and have not stopped, as (ip, query port).
    std::vector<std::pair<uint32_t, uint16_t>> Reported() const;
    std::vector<std::string> Heartbeats() const;
    // The list requests received, and how many carried a right validation.
    std::vector<std::string> Requests() const;
    int Validated() const { return validated_; }

private:
    void Run();
    void TakeHeartbeat(const char* text, int length, platform::SocketAddress from);
    void Serve(platform::SocketHandle connection);

    std::string key_;
    MasterBehaviour behaviour_;
    platform::SocketHandle heartbeatSocket_ = platform::kNoSocket;
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::SocketHandle wake_ = platform::kNoSocket;
    uint16_t heartbeatPort_ = 0;
    uint16_t listPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> validated_{0};
    mutable std::mutex mutex_; // guards reported_, heartbeats_, requests_
    std::vector<std::pair<uint32_t, uint16_t>> reported_;
    std::vector<std::string> heartbeats_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace serverlist_test
