// The transport library over loopback: one host and 1, 8 or 32 clients in this process, each transport with
// its own worker thread as in a game. Reliable messages per second from the host to every client, and the
// round trip of a reliable message from the host to each client and back (median and 99th percentile),
// with the clients answering from the benchmark's thread the way the game's frame loop would.
// Run with the run_transport_bench target in the release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/transport/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietCallback : public TransportCallback {};

TransportParams Params(TransportCallback* callback, uint16_t port) {
    TransportParams params;
    params.type = 0;
    params.callback = callback;
    params.port = port;
    std::snprintf(params.applicationText, sizeof params.applicationText, "Varonda 1.026");
    return params;
}

// A host and n joined clients. Empty (ok false) when a transport could not be made or a join failed.
class Session {
public:
    explicit Session(int clients) {
        // Spread by process over 40000..49999; a taken port makes the transports move on to the next.
        const uint16_t port = static_cast<uint16_t>(40000 + (getpid() * 7919) % 10000);
        if (!Transport::Create(Params(&callback_, port), &host_)) {
            return;
        }
        SessionDescription* description = host_->LockSessionDescription();
        description->SetName("Bench");
        description->maxPlayers = static_cast<uint8_t>(clients + 1);
        const int hosted = host_->Host(SessionIdentity{}, description, nullptr);
        host_->UnlockSessionDescription(description);
        if (hosted != 0) {
            return;
        }
        host_->SetInRace(1);
        SessionDescription own;
        host_->GetSessionDescription(&own);
        const std::string address = "127.0.0.1:" + std::to_string(own.Port());
        for (int i = 0; i < clients; ++i) {
            Transport* client = nullptr;
            if (!Transport::Create(Params(&callback_, port), &client)) {
                return;
            }
            clients_.push_back(client);
            if (client->Join(address.c_str(), nullptr) != 0 ||
                !WaitUntil([&] { return client->GetState() == 3; })) {
                return;
            }
        }
        ok_ = true;
    }

    ~Session() {
        for (Transport*& client : clients_) {
            Transport::Destroy(&client);
        }
        Transport::Destroy(&host_);
    }

    bool ok() const { return ok_; }
    Transport* host() const { return host_; }
    const std::vector<Transport*>& clients() const { return clients_; }

    template <typename Condition> static bool WaitUntil(Condition condition, int timeoutMs = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    QuietCallback callback_;
    Transport* host_ = nullptr;
    std::vector<Transport*> clients_;
    bool ok_ = false;
};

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
        session.host()->Flush(0);
        const bool all = Session::WaitUntil([&] {
            bool done = true;
            for (int c = 0; c < clientCount; ++c) {
                int length = sizeof buffer;
                int sender = 0;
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
    state.counters["sent/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["delivered/s"] =
        benchmark::Counter(static_cast<double>(sent * clientCount), benchmark::Counter::kIsRate);
}

// A reliable message from the host to every client, each client answering it reliably as soon as its
// receive loop sees it; the time from the host's send to the host's receipt of each answer.
void BM_ReliableRoundTrip(benchmark::State& state) {
    const int clientCount = static_cast<int>(state.range(0));
    Session session(clientCount);
    if (!session.ok()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    constexpr int kRounds = 60;
    std::vector<double> samples; // ms
    uint8_t buffer[1600];
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            session.host()->Send(&round, sizeof round, nullptr, true, 0, 0, true);
            std::vector<bool> answered(static_cast<size_t>(clientCount), false);
            int answers = 0;
            const bool all = Session::WaitUntil([&] {
                for (Transport* client : session.clients()) {
                    int length = sizeof buffer;
                    int sender = 0;
                    while (client->Receive(buffer, &length, &sender) == 0) {
                        client->Send(buffer, length, nullptr, true, 0, 0, true);
                        length = sizeof buffer;
                    }
                }
                int length = sizeof buffer;
                int sender = 0;
                while (session.host()->Receive(buffer, &length, &sender) == 0) {
                    int echoed = -1;
                    std::memcpy(&echoed, buffer, sizeof echoed);
                    const int index = sender - 2; // client node ids count from 2
                    if (echoed == round && index >= 0 && index < clientCount &&
                        !answered[static_cast<size_t>(index)]) {
                        answered[static_cast<size_t>(index)] = true;
                        ++answers;
                        samples.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    }
                    length = sizeof buffer;
                }
                return answers == clientCount;
            });
            if (!all) {
                state.SkipWithError("an answer went missing");
                return;
            }
        }
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    state.counters["rtt_median_ms"] = at(0.5);
    state.counters["rtt_p99_ms"] = at(0.99);
    state.counters["samples"] = static_cast<double>(samples.size());
}

BENCHMARK(BM_ReliableHostToClients)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReliableRoundTrip)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
