/*
 * Plays the list server on loopback from a single background thread. The constructor opens both
 * sockets and starts Run, which waits on them and a wake event together. Datagrams go to
 * TakeHeartbeat, which keeps the set of reported servers; a stream connection goes to Serve, which
 * challenges the browser, checks its answer and sends that set back enciphered. The test's thread
 * reads the results through getters that share one mutex with the background thread.
 */
#include "test_master.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "net/serverlist/protocol.h"
#include "platform/clock.h"

namespace serverlist_test {
namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint8_t kChallenge[] = {'Q', 'w', '3', 'r', 'T', 'y'};
constexpr uint8_t kSalt[] = {'s', 'a', 'l', 't', '-', 'o', 'f', '-', 't', 'e', 's', 't', 's', '!'};

// Sends everything on a non-blocking stream within a second.
bool SendAll(platform::SocketHandle socket, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t at = 0;
    for (int tries = 0; at < size && tries < 1000; ++tries) {
        // Starts at zero each round, as the total below grows by it even when the stream would
        // block.
        size_t sent = 0;
        const platform::SocketResult result = platform::SendStream(socket, bytes + at, size - at, &sent);
        if (result != platform::SocketResult::kOk && result != platform::SocketResult::kWouldBlock) {
            return false;
        }
        at += sent;
        if (at < size) {
            platform::SocketPoll poll{socket, true};
            platform::PollSockets(&poll, 1, 1);
        }
    }
    return at == size;
}

} // namespace

TestMaster::TestMaster(const char* secretKey, MasterBehaviour behaviour)
    : key_(secretKey), behaviour_(std::move(behaviour)) {
    heartbeatSocket_ = platform::OpenDatagramSocket();
    listener_ = platform::OpenStreamSocket();
    wake_ = platform::OpenWakeEvent();
    // Port 0 lets the system pick a free port, which LocalAddress reads back below.
    platform::BindSocketTo(heartbeatSocket_, {kLoopback, 0});
    platform::BindSocketTo(listener_, {kLoopback, 0});
    platform::ListenSocket(listener_);
    platform::SocketAddress local;
    platform::LocalAddress(heartbeatSocket_, &local);
    heartbeatPort_ = local.port;
    platform::LocalAddress(listener_, &local);
    listPort_ = local.port;
    // Started last: Run uses the sockets at once, and the ports are settled by now, so their
    // getters need no lock.
    thread_ = std::thread([this] { Run(); });
}

TestMaster::~TestMaster() {
    // The flag goes up before the wake, so the woken loop sees it. The join comes before the
    // closes, so the thread never polls a closed handle.
    stop_ = true;
    platform::SignalWakeEvent(wake_);
    thread_.join();
    platform::CloseSocket(heartbeatSocket_);
    platform::CloseSocket(listener_);
    platform::CloseSocket(wake_);
}

// Returns a copy made under the lock, so the caller can walk it while the thread goes on changing
// the original.
std::vector<std::pair<uint32_t, uint16_t>> TestMaster::Reported() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reported_;
}

std::vector<std::string> TestMaster::Heartbeats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heartbeats_;
}

std::vector<std::string> TestMaster::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TestMaster::Run() {
    while (!stop_) {
        platform::SocketPoll polls[3] = {{heartbeatSocket_}, {listener_}, {wake_}};
        if (platform::PollSockets(polls, 3, 1000) <= 0) {
            continue;
        }
        if (polls[0].readable) {
            char text[512];
            size_t size = 0;
            platform::SocketAddress from;
            // Drains every datagram waiting, not just one per poll.
            while (platform::ReceiveDatagram(heartbeatSocket_, text, sizeof text - 1, &size, &from) ==
                   platform::SocketResult::kOk) {
                TakeHeartbeat(text, static_cast<int>(std::min(size, sizeof text - 1)), from);
            }
        }
        if (polls[1].readable) {
            platform::SocketHandle connection = platform::kNoSocket;
            platform::SocketAddress peer;
            if (platform::AcceptConnection(listener_, &connection, &peer) == platform::SocketResult::kOk) {
                // Served to the end on this thread: one browser at a time, and heartbeats wait in
                // their socket meanwhile.
                Serve(connection);
                platform::ShutdownAndClose(connection);
            }
        }
    }
}

void TestMaster::TakeHeartbeat(const char* text, int length, platform::SocketAddress from) {
    const std::string heartbeat(text, static_cast<size_t>(length));
    const char* value = nullptr;
    int valueLength = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept even when the text has no "heartbeat" value and changes no server.
    heartbeats_.push_back(heartbeat);
    if (!serverlist::GetQueryValue(text, length, "heartbeat", &value, &valueLength)) {
        return;
    }
    // The value points into the text with only a length to end it, so it is copied into a string
    // before atoi reads it.
    const uint16_t port =
        static_cast<uint16_t>(std::atoi(std::string(value, static_cast<size_t>(valueLength)).c_str()));
    // The address is the sender's, but the port is the one named in the text, not the one the
    // datagram came from.
    const std::pair<uint32_t, uint16_t> server{from.ip, port};
    // Removing first keeps one entry per server: a repeated heartbeat moves it to the end, and a
    // stopping one leaves it out.
    reported_.erase(std::remove(reported_.begin(), reported_.end(), server), reported_.end());
    if (heartbeat.find("\\statechanged\\2") == std::string::npos) {
        reported_.push_back(server);
    }
}

void TestMaster::Serve(platform::SocketHandle connection) {
    const std::string challenge = "\\basic\\\\secure\\" + std::string(kChallenge, kChallenge + 6);
    if (!behaviour_.sendChallenge) {
        SendAll(connection, "\\basic\\", 7);
        return;
    }
    if (!SendAll(connection, challenge.data(), challenge.size())) {
        return;
    }
    // The validation, then the list request, each ending in "\final\".
    std::string request;
    const uint64_t deadline = platform::TickCount64() + 5000;
    while (platform::TickCount64() < deadline && !stop_) {
        // Searches all the text so far, since a marker may be split between reads. The "\final\"
        // must follow "\list\", because the validation ends in one of its own.
        const size_t list = request.find("\\list\\");
        if (list != std::string::npos && request.find("\\final\\", list) != std::string::npos) {
            break;
        }
        platform::SocketPoll poll{connection};
        if (platform::PollSockets(&poll, 1, 10) <= 0) {
            continue;
        }
        char buffer[512];
        size_t received = 0;
        const platform::SocketResult result =
            platform::ReceiveStream(connection, buffer, sizeof buffer, &received);
        if (result == platform::SocketResult::kWouldBlock) {
            continue;
        }
        if (result != platform::SocketResult::kOk) {
            return;
        }
        request.append(buffer, received);
    }
    {
        // The lock ends with this block: Reported() takes the same mutex further down and would
        // deadlock if it were still held.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    char expected[serverlist::kMasterResponseLength + 1];
    serverlist::BrowserValidation(kChallenge, key_.c_str(), expected);
    // The closing backslash makes the whole value match, not just its beginning.
    if (request.find(std::string("\\validate\\") + expected + "\\") == std::string::npos) {
        return;
    }
    ++validated_;

    std::string plain;
    if (request.find("\\list\\cmp\\") != std::string::npos) {
        std::vector<std::pair<uint32_t, uint16_t>> servers = behaviour_.extra;
        for (const auto& server : Reported()) {
            servers.push_back(server);
        }
        for (const auto& [ip, port] : servers) {
            const char record[6] = {static_cast<char>(ip >> 24),  static_cast<char>(ip >> 16),
                                    static_cast<char>(ip >> 8),   static_cast<char>(ip),
                                    static_cast<char>(port >> 8), static_cast<char>(port)};
            plain.append(record, 6);
        }
        plain += "\\final\\";
    } else {
        plain = behaviour_.tableText;
    }
    serverlist::ListCipher cipher;
    cipher.KeyWithSalt(kSalt, sizeof kSalt);
    std::vector<uint8_t> wire;
    wire.push_back(static_cast<uint8_t>(sizeof kSalt ^ serverlist::kSaltLengthMask));
    for (size_t i = 0; i < sizeof kSalt; ++i) {
        // The salt travels masked with the key, while the cipher was keyed with the plain salt.
        // Bytes past the key's end go as they are: a 6-character key masks the first 6 of the 14.
        wire.push_back(static_cast<uint8_t>(i < key_.size() ? kSalt[i] ^ key_[i] : kSalt[i]));
    }
    const size_t start = wire.size();
    wire.insert(wire.end(), plain.begin(), plain.end());
    cipher.Crypt(wire.data() + start, static_cast<int>(plain.size()));
    // The cut counts from the end of the salt, so 0 still sends the length byte and the salt, and
    // a count beyond the list changes nothing.
    if (behaviour_.cutListAfter >= 0) {
        wire.resize(std::min(wire.size(), start + static_cast<size_t>(behaviour_.cutListAfter)));
    }
    // In pieces, so the browser reads the stream across several steps.
    for (size_t at = 0; at < wire.size(); at += 5) {
        if (!SendAll(connection, wire.data() + at, std::min<size_t>(5, wire.size() - at))) {
            return;
        }
        platform::Sleep(0);
    }
}

} // namespace serverlist_test
