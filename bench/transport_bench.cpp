// The transport library over loopback, each transport with its own worker thread as in a game:
// - the round trip of a reliable 64-byte message from the host to one client and back (median, 99th
//   percentile), the client answering from its own thread as soon as it sees the message;
// - reliable throughput to one client: 8,000 messages of 1 KB sent at once, all of them taken by Send,
//   then read in order by the client (MB/s from the first send to the last receipt);
// - 16 clients asking to join at once, until every one is joined;
// - a host with 16 joined clients under a flood of junk datagrams and connection attempts from another
//   loopback address (127.0.0.2): the round trips to its clients and a new client's join meanwhile;
// - reliable messages per second from the host to 1, 8 and 32 clients.
// Run with the run_transport_bench target in the release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/transport/transport.h"
#include "net/transport/zeduvuvid_winsock.h"
#include "platform/net/socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Overrides nothing, so whatever TransportCallback does by default stays in force. The benchmarks
// learn about progress by polling GetState and Receive instead of through callbacks.
class QuietCallback : public TransportCallback {};

// Fractional milliseconds on the steady clock, so a change of the system time cannot bend a
// measurement.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Host and clients all get their parameters here, so they share the same type and application
// text. The callback is passed as a pointer and has to outlive the transport created with it.
TransportParams Params(TransportCallback* callback, uint16_t port) {
    TransportParams params;
    params.type = 0;
    params.callback = callback;
    params.port = port;
    std::snprintf(params.applicationText, sizeof params.applicationText, "Varonda 1.026");
    return params;
}

// Tests the condition before the clock, so it runs at least once and an already true one returns
// immediately. Callers put work such as draining Receive inside the condition. The loop yields
// instead of sleeping, so measured times are not rounded up to a sleep period. False means the
// time ran out.
template <typename Condition> bool WaitUntil(Condition condition, int timeoutMs = 20000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A host and n clients (joined one after another, or all at once).
class Session {
public:
    // Reports failure by returning early with ok_ still false, so callers must test ok() before
    // using the session. The port comes from the process id: pid 1234 gives 1234 * 7919 = 9772046,
    // whose remainder 2046 makes port 42046.
    explicit Session(int clients, bool atOnce = false) {
        // Spread by process over 40000..49999; a taken port makes the transports move on to the next.
        port_ = static_cast<uint16_t>(40000 + (getpid() * 7919) % 10000);
        if (!Transport::Create(Params(&callback_, port_), &host_)) {
            return;
        }
        SessionDescription* description = host_->LockSessionDescription();
        description->SetName("Bench");
        // Two more than the clients, which leaves room for the extra client that BM_FloodedHost16
        // joins: 16 clients give 18. The cap at 255 keeps the value within eight bits.
        description->maxPlayers = static_cast<uint8_t>(std::min(clients + 2, 255));
        const int hosted = host_->Host(SessionIdentity{}, description, nullptr);
        // The description is unlocked before the result is looked at, so a failed Host does not
        // leave it locked.
        host_->UnlockSessionDescription(description);
        if (hosted != 0) {
            return;
        }
        host_->SetInRace(1);
        SessionDescription own;
        // The host may have ended up on another port than port_, so the address for the clients is
        // built from the port it reports.
        host_->GetSessionDescription(&own);
        address_ = "127.0.0.1:" + std::to_string(own.Port());
        const auto start = Clock::now();
        for (int i = 0; i < clients; ++i) {
            Transport* client = nullptr;
            if (!Transport::Create(Params(&callback_, port_), &client)) {
                return;
            }
            // Stored before Join is tried, so the destructor also destroys a client whose join
            // fails.
            clients_.push_back(client);
            if (client->Join(address_.c_str(), nullptr) != 0) {
                return;
            }
            // One-by-one mode waits here for each client before creating the next. With atOnce the
            // loop goes straight on and the joins overlap.
            if (!atOnce && !WaitUntil([&] { return client->GetState() == 3; })) {
                return;
            }
        }
        // Both modes pass through here, so ok() means that every client was in state 3 at the same
        // check, not just at some earlier moment.
        if (!WaitUntil([&] {
                return std::all_of(clients_.begin(), clients_.end(),
                                   [](Transport* c) { return c->GetState() == 3; });
            })) {
            return;
        }
        // Counted from before the first client was created, so creating the client transports is
        // part of the time, while setting up the host is not.
        joinMs_ = MsSince(start);
        ok_ = true;
    }

    // Also runs after a constructor that gave up halfway. Clients go before the host, and
    // callback_ is still alive because members are destroyed only after this body.
    ~Session() {
        for (Transport*& client : clients_) {
            Transport::Destroy(&client);
        }
        Transport::Destroy(&host_);
    }

    bool ok() const { return ok_; }
    double JoinMs() const { return joinMs_; }
    uint16_t Port() const { return port_; }
    const std::string& Address() const { return address_; }
    Transport* host() const { return host_; }
    const std::vector<Transport*>& clients() const { return clients_; }

private:
    QuietCallback callback_;
    uint16_t port_ = 0;
    std::string address_;
    Transport* host_ = nullptr;
    std::vector<Transport*> clients_;
    bool ok_ = false;
    double joinMs_ = 0.0;
};

// Every client sends back each message it receives, reliably and at once, from this thread.
class Echo {
public:
    // Copies the pointers but does not own the transports, so an Echo must be gone before its
    // Session is. The benchmarks ensure this by declaring it after the session. While it runs, its
    // thread takes the clients' incoming messages, so nothing else should call Receive on them.
    explicit Echo(const std::vector<Transport*>& clients) : clients_(clients), thread_([this] { Run(); }) {}
    ~Echo() {
        stop_.store(true);
        thread_.join();
    }

private:
    void Run() {
        uint8_t buffer[1600];
        while (!stop_.load()) {
            bool any = false;
            for (Transport* client : clients_) {
                // Receive takes the buffer's capacity in length and leaves the message size there,
                // so it is set back to the full size before every call.
                int length = sizeof buffer;
                int sender = 0;
                while (client->Receive(buffer, &length, &sender) == 0) {
                    client->Send(buffer, length, nullptr, true, 0, 0, true);
                    length = sizeof buffer;
                    any = true;
                }
            }
            if (!any) {
                std::this_thread::yield();
            }
        }
    }

    std::vector<Transport*> clients_;
    std::atomic<bool> stop_{false};
    // Declared last because members are initialised in this order: the thread starts running at
    // once and needs clients_ and stop_ ready.
    std::thread thread_;
};

// Round trips of 64-byte reliable messages from the host to every client; the samples in ms, sorted.
bool RoundTrips(const Session& session, int rounds, std::vector<double>* samples) {
    uint8_t payload[64] = {};
    uint8_t buffer[1600];
    const int clients = static_cast<int>(session.clients().size());
    for (int round = 0; round < rounds; ++round) {
        // The round number travels in the first bytes and comes back in the echo, which ties an
        // answer to its round.
        std::memcpy(payload, &round, sizeof round);
        const auto start = Clock::now();
        if (session.host()->Send(payload, sizeof payload, nullptr, true, 0, 0, true) != 0) {
            return false;
        }
        int answers = 0;
        if (!WaitUntil([&] {
                int length = sizeof buffer;
                int sender = 0;
                while (session.host()->Receive(buffer, &length, &sender) == 0) {
                    int echoed = -1;
                    std::memcpy(&echoed, buffer, sizeof echoed);
                    // An answer carrying another round's number is read and dropped. The starting
                    // value -1 matches no round.
                    if (echoed == round) {
                        ++answers;
                        samples->push_back(MsSince(start));
                    }
                    length = sizeof buffer;
                }
                return answers == clients;
            })) {
            return false;
        }
    }
    std::sort(samples->begin(), samples->end());
    return true;
}

double At(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
}

void BM_ReliableRoundTrip64(benchmark::State& state) {
    Session session(1);
    if (!session.ok()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    // Has to be running before RoundTrips sends, and is destroyed before the session because it
    // was declared later.
    Echo echo(session.clients());
    std::vector<double> samples;
    for (auto _ : state) {
        if (!RoundTrips(session, 2000, &samples)) {
            state.SkipWithError("an answer went missing");
            return;
        }
    }
    state.counters["rtt_median_ms"] = At(samples, 0.5);
    state.counters["rtt_p99_ms"] = At(samples, 0.99);
    state.counters["samples"] = static_cast<double>(samples.size());
}

void BM_ReliableThroughput1K(benchmark::State& state) {
    Session session(1);
    if (!session.ok()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    constexpr int kMessages = 8000;
    constexpr int kSize = 1024;
    Transport* client = session.clients()[0];
    uint8_t payload[kSize] = {};
    uint8_t buffer[1600];
    double mbPerSecond = 0.0;
    int inOrder = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        int refused = 0;
        for (int i = 0; i < kMessages; ++i) {
            std::memcpy(payload, &i, sizeof i);
            refused += session.host()->Send(payload, kSize, nullptr, true, 0, 0, true) != 0 ? 1 : 0;
        }
        int next = 0;
        bool ordered = refused == 0;
        const bool all = WaitUntil([&] {
            int length = sizeof buffer;
            int sender = 0;
            // The count is tested first, so once the last message is in, Receive is not called
            // again.
            while (next < kMessages && client->Receive(buffer, &length, &sender) == 0) {
                int index = -1;
                std::memcpy(&index, buffer, sizeof index);
                // Each message carries its send index, which must equal the number received before
                // it. If message 6 arrives when 5 is due, ordered turns false and stays so for
                // this iteration.
                ordered = ordered && index == next && length == kSize;
                ++next;
                length = sizeof buffer;
            }
            return next == kMessages;
        });
        const double seconds = MsSince(start) / 1000.0;
        if (!all) {
            state.SkipWithError("messages went missing");
            return;
        }
        // Megabytes are decimal: 8000 * 1024 = 8192000 bytes in 0.1 s give 81.92 MB/s. Each
        // iteration overwrites the value, so the counter shows the last one.
        mbPerSecond = static_cast<double>(kMessages) * kSize / seconds / 1e6;
        inOrder = ordered ? 1 : 0;
        state.counters["refused"] = refused;
    }
    state.counters["MB/s"] = mbPerSecond;
    state.counters["all_in_order"] = inOrder;
}

void BM_Connect16AtOnce(benchmark::State& state) {
    double ms = 0.0;
    for (auto _ : state) {
        // Built inside the loop, so the benchmark's own time also covers host setup and teardown.
        // The connect16_ms counter takes the narrower JoinMs instead.
        Session session(16, true);
        if (!session.ok()) {
            state.SkipWithError("not every client joined");
            return;
        }
        ms = session.JoinMs();
    }
    state.counters["connect16_ms"] = ms;
}

// Junk datagrams and connection attempts from 127.0.0.2 until stopped: bounded bursts every millisecond.
class Flood {
public:
    Flood(uint16_t datagramPort, uint16_t streamPort)
        : datagramPort_(datagramPort), streamPort_(streamPort), thread_([this] { Run(); }) {}
    ~Flood() {
        // The flag is read only between bursts, so the join waits for the current burst and its
        // sleep to finish.
        stop_.store(true);
        thread_.join();
    }
    int64_t Datagrams() const { return datagrams_.load(); }
    int64_t Connections() const { return connections_.load(); }

private:
    void Run() {
        constexpr uint32_t kElsewhere = 0x7F000002u;
        const platform::SocketHandle datagram = platform::OpenDatagramSocket();
        platform::BindSocketTo(datagram, platform::SocketAddress{kElsewhere, 0});
        std::vector<platform::SocketHandle> open;
        uint8_t junk[200];
        uint32_t seed = 12345;
        while (!stop_.load()) {
            for (int i = 0; i < 50; ++i) {
                for (uint8_t& b : junk) {
                    // A linear congruential generator that relies on unsigned wraparound. The byte
                    // is taken from the top bits because the low bits of such a generator repeat
                    // after short periods. The fixed seed gives the same junk in every run.
                    seed = seed * 1664525u + 1013904223u;
                    b = static_cast<uint8_t>(seed >> 24);
                }
                size_t sent = 0;
                // The length runs from 8 to 197 bytes, so it stays inside the 200-byte array.
                platform::SendDatagram(datagram, junk, 8 + seed % 190, {0x7F000001u, datagramPort_}, &sent);
                ++datagrams_;
            }
            // Connections that never say anything, closed a few milliseconds later.
            for (int i = 0; i < 4; ++i) {
                const platform::SocketHandle stream = platform::OpenStreamSocket();
                platform::BindSocketTo(stream, platform::SocketAddress{kElsewhere, 0});
                platform::ConnectSocket(stream, {0x7F000001u, streamPort_});
                open.push_back(stream);
                ++connections_;
            }
            // Four sockets are added per burst, so the limit is first passed at 36, after nine
            // bursts, and then all are closed together. This bounds the number of sockets held
            // open.
            if (open.size() > 32) {
                for (platform::SocketHandle s : open) {
                    platform::CloseSocket(s);
                }
                open.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (platform::SocketHandle s : open) {
            platform::CloseSocket(s);
        }
        platform::CloseSocket(datagram);
    }

    uint16_t datagramPort_;
    uint16_t streamPort_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> datagrams_{0};
    std::atomic<int64_t> connections_{0};
    std::thread thread_;
};

void BM_FloodedHost16(benchmark::State& state) {
    Session session(16, true);
    if (!session.ok()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    ZedUvuvid::Winsock* host = session.host()->Object();
    std::vector<double> samples;
    double lateJoinMs = -1.0;
    int64_t datagrams = 0;
    int64_t connections = 0;
    for (auto _ : state) {
        // Lives until the end of the iteration, so both the round trips and the late join happen
        // under the flood. Leaving early through a return also stops it.
        Flood flood(host->DatagramPort(), host->StreamPort());
        // Lets the flood get going before the first round trip is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            // The inner block ends the echo thread before the late join is timed.
            Echo echo(session.clients());
            if (!RoundTrips(session, 200, &samples)) {
                state.SkipWithError("an answer went missing under the flood");
                return;
            }
        }
        // Declared before the late client and destroyed after it, since the transport keeps being
        // used with this callback until Destroy.
        QuietCallback callback;
        Transport* late = nullptr;
        if (!Transport::Create(Params(&callback, session.Port()), &late)) {
            state.SkipWithError("no transport for the late client");
            return;
        }
        const auto start = Clock::now();
        // A refused Join skips the wait. A failed join does not abort the benchmark but shows up
        // as -1 in late_join_ms.
        const bool joined = late->Join(session.Address().c_str(), nullptr) == 0 &&
                            WaitUntil([&] { return late->GetState() == 3; }, 10000);
        lateJoinMs = joined ? MsSince(start) : -1.0;
        Transport::Destroy(&late);
        datagrams = flood.Datagrams();
        connections = flood.Connections();
    }
    state.counters["rtt_median_ms"] = At(samples, 0.5);
    state.counters["rtt_p99_ms"] = At(samples, 0.99);
    state.counters["late_join_ms"] = lateJoinMs;
    state.counters["junk_datagrams"] = static_cast<double>(datagrams);
    state.counters["junk_connections"] = static_cast<double>(connections);
    state.counters["clients_kept"] = static_cast<double>(host->GetNodeCount() - 1);
}

// Reliable 64-byte messages from the host to all clients, until every client has every one.
void BM_ReliableHostToClients(benchmark::State& state) {
    const int clientCount = static_cast<int>(state.range(0));
    Session session(clientCount);
    if (!session.ok()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    constexpr int kMessages = 20000;
    uint8_t payload[64] = {};
    uint8_t buffer[1600];
    int64_t sent = 0;
    for (auto _ : state) {
        std::vector<int> received(static_cast<size_t>(clientCount), 0);
        for (int i = 0; i < kMessages; ++i) {
            std::memcpy(payload, &i, sizeof i);
            session.host()->Send(payload, sizeof payload, nullptr, true, 0, 0, false);
        }
        // The sends above pass false as their last argument, unlike those in the other benchmarks,
        // and this single Flush follows them before the wait begins.
        session.host()->Flush(0);
        const bool all = WaitUntil([&] {
            bool done = true;
            for (int c = 0; c < clientCount; ++c) {
                int length = sizeof buffer;
                int sender = 0;
                // Each client is drained until it has nothing waiting or has its full count, then
                // the next one gets its turn. A finished client is not polled again.
                while (received[static_cast<size_t>(c)] < kMessages &&
                       session.clients()[static_cast<size_t>(c)]->Receive(buffer, &length, &sender) == 0) {
                    ++received[static_cast<size_t>(c)];
                    length = sizeof buffer;
                }
                done = done && received[static_cast<size_t>(c)] == kMessages;
            }
            return done;
        });
        if (!all) {
            state.SkipWithError("messages went missing");
            return;
        }
        sent += kMessages;
    }
    // kIsRate divides by the elapsed time of all iterations, which is wall-clock time because of
    // UseRealTime. The delivered rate counts each message once per client.
    state.counters["sent/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["delivered/s"] =
        benchmark::Counter(static_cast<double>(sent * clientCount), benchmark::Counter::kIsRate);
}

// The iteration count is fixed because one iteration already holds 2000 round trips. Real time is
// used because much of the work happens on other threads, which the main thread's CPU time would
// miss.
BENCHMARK(BM_ReliableRoundTrip64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReliableThroughput1K)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Connect16AtOnce)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodedHost16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run, whose value reaches the function as state.range(0), the
// number of clients.
BENCHMARK(BM_ReliableHostToClients)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
