// The host's query object over loopback: its answers and their packing, the query counter, the challenge,
// the port it binds, the heartbeats and their timing, and its limits under a flood of queries.
#include "net/serverlist/query_reporting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace query_reporting_test {

namespace {

using namespace serverlist;
using platform::SocketAddress;

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr char kKey[] = "Zx9Tq2";

void Basic(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\gamename\\igvmnwse\\gamever\\1.8");
}
void Info(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\hostname\\Grid\\mapname\\Oval\\numplayers\\3");
}
void Rules(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\timelimit\\20");
}
// userData 0: one player; otherwise many, more than one datagram holds.
void Players(char* buffer, int size, int userData) {
    if (userData == 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "\\player_0\\Ann");
        return;
    }
    int length = 0;
    // snprintf returns the length added, and the entry begun below 1370 is still finished: ten
    // entries of 25 characters and 42 of 27 make 1384. The buffer must hold that and the ending
    // zero.
    for (int n = 0; length < 1370; ++n) {
        length += std::snprintf(buffer + length, static_cast<size_t>(size - length),
                                "\\player_%d\\Driver number %d", n, n);
    }
}

std::string Text(void (*callback)(char*, int, int), int userData = 0) {
    char buffer[kCallbackBufferSize];
    callback(buffer, sizeof buffer, userData);
    return buffer;
}

// A querier on its own loopback address.
class Querier {
public:
    // Port 0 leaves the choice to the system; the address is what tells one querier from another
    // for the host's limits per address.
    explicit Querier(uint32_t ip = kLoopback) {
        socket_ = platform::OpenDatagramSocket();
        platform::BindSocketTo(socket_, {ip, 0});
    }
    ~Querier() { platform::CloseSocket(socket_); }
    void Send(const std::string& text, uint16_t port) const {
        size_t sent = 0;
        platform::SendDatagram(socket_, text.data(), text.size(), {kLoopback, port}, &sent);
    }
    // Every datagram that has arrived; waits up to waitMs for the first.
    std::vector<std::string> Receive(int waitMs = 0) const {
        std::vector<std::string> got;
        platform::SocketPoll poll{socket_};
        if (platform::PollSockets(&poll, 1, waitMs) <= 0) {
            return got;
        }
        char buffer[2048];
        size_t size = 0;
        SocketAddress from;
        // Reads until a result other than kOk, so a receive on an empty socket has to return
        // rather than wait.
        while (platform::ReceiveDatagram(socket_, buffer, sizeof buffer, &size, &from) ==
               platform::SocketResult::kOk) {
            got.emplace_back(buffer, size);
        }
        return got;
    }
    platform::SocketHandle Socket() const { return socket_; }

private:
    platform::SocketHandle socket_;
};

class QueryReportingTest : public testing::Test {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override {
        // A null argument would reach the default object instead, which this fixture does not own.
        if (host_ != nullptr) {
            QueryReporting::Shutdown(host_);
        }
    }
    void Start(int userData, const MasterServer* master = nullptr, int basePort = 0) {
        if (host_ != nullptr) {
            QueryReporting::Shutdown(host_);
        }
        // Cleared so that TearDown does not shut the old host down again if Init fails without
        // giving a new one.
        host_ = nullptr;
        ASSERT_EQ(QueryReporting::Init(&host_, nullptr, basePort, kGameName, kKey, Basic, Info, Rules,
                                       Players, userData, master),
                  QueryReporting::kInitOk);
        port_ = static_cast<uint16_t>(host_->QueryPort());
    }
    // Sends a query and collects the answer's datagrams.
    std::vector<std::string> Ask(const std::string& query, const Querier& querier) {
        querier.Send(query, port_);
        std::vector<std::string> got;
        // Host and querier share one thread, so each step lets the host work and then reads.
        // Silence costs about 295 ms, 200 in the first step and 5 in each of the 19 others; an
        // answer ends the loop once its newest datagram holds the final key.
        for (int step = 0; step < 20; ++step) {
            QueryReporting::ProcessQueries(host_);
            for (const std::string& datagram : querier.Receive(step == 0 ? 200 : 5)) {
                got.push_back(datagram);
            }
            if (!got.empty() && got.back().find("\\final\\") != std::string::npos) {
                break;
            }
        }
        return got;
    }
    QueryReporting* host_ = nullptr;
    uint16_t port_ = 0;
    Querier querier_;
};

TEST_F(QueryReportingTest, AnswersThePartsAskedInOrderWithTheQueryCounter) {
    // The parts come in the host's own order, basic before info, though the query names info
    // first. In 2.1 the 2 counts queries, starting at 2 for a new host, and the 1 counts the
    // datagrams of this answer.
    EXPECT_EQ(Ask("\\info\\\\basic\\", querier_),
              std::vector<std::string>{Text(Basic) + Text(Info) + "\\final\\\\queryid\\2.1"});
    EXPECT_EQ(Ask("\\rules\\", querier_), std::vector<std::string>{Text(Rules) + "\\final\\\\queryid\\3.1"});
    EXPECT_EQ(Ask("\\status\\", querier_),
              std::vector<std::string>{Text(Basic) + Text(Info) + Text(Rules) + Text(Players) +
                                       "\\final\\\\queryid\\4.1"});
    // Here each part fills a datagram of its own, and only the last carries the final key.
    EXPECT_EQ(Ask("\\packets\\", querier_), (std::vector<std::string>{
                                                Text(Basic) + "\\queryid\\5.1",
                                                Text(Info) + "\\queryid\\5.2",
                                                Text(Rules) + "\\queryid\\5.3",
                                                Text(Players) + "\\final\\\\queryid\\5.4",
                                            }));
}

TEST_F(QueryReportingTest, EchoesAndAnswersAChallengeButNothingForAnOverlongOne) {
    EXPECT_EQ(Ask("\\echo\\hello\\secure\\abc", querier_),
              std::vector<std::string>{"\\echo\\hello\\validate\\Irej\\final\\\\queryid\\2.1"});
    EXPECT_EQ(Ask("\\basic\\\\secure\\" + std::string(128, 'c'), querier_).size(), 1u);
    // 129 characters: the answer ends unsent, even the basic text already pending.
    EXPECT_TRUE(Ask("\\basic\\\\secure\\" + std::string(129, 'c'), querier_).empty());
    // The three queries took 2, 3 and 4: the one left unanswered has used up a number too.
    EXPECT_EQ(host_->QueryCounter(), 4);
}

TEST_F(QueryReportingTest, RawPacketsAndOverlongDatagramsAreNotQueries) {
    // Static, because a lambda that captures nothing can still reach it; it is set to 0 again so
    // that a repeated run in one process starts afresh.
    static int raw = 0;
    raw = 0;
    host_->SetRawHandler([](const char* packet, int length, SocketAddress, int) {
        raw += std::string(packet, static_cast<size_t>(length)) == ";hello" ? 1 : 100;
    });
    EXPECT_TRUE(Ask(";hello", querier_).empty());
    EXPECT_EQ(raw, 1);
    EXPECT_TRUE(Ask("\\basic\\" + std::string(260, 'x'), querier_).empty());
    // The number is still 2, so neither the raw packet nor the overlong datagram has moved the
    // query counter.
    EXPECT_EQ(Ask("\\basic\\", querier_), std::vector<std::string>{Text(Basic) + "\\final\\\\queryid\\2.1"});
}

TEST_F(QueryReportingTest, LongAnswersArePackedIntoDatagramsAtKeyStarts) {
    // Replaces the host from SetUp by one with many players; its counter begins anew, so the
    // answer is again query 2.
    Start(1);
    const std::vector<std::string> got = Ask("\\status\\", querier_);
    ASSERT_GE(got.size(), 2u);
    std::string joined;
    for (size_t n = 0; n < got.size(); ++n) {
        const std::string id = "\\queryid\\2." + std::to_string(n + 1);
        // Checked first, because the subtraction below would wrap for a datagram shorter than its
        // id.
        ASSERT_GE(got[n].size(), id.size());
        ASSERT_EQ(got[n].substr(got[n].size() - id.size()), id) << n;
        const std::string body = got[n].substr(0, got[n].size() - id.size());
        // The limit covers the text without the query id, which is added on top.
        EXPECT_LE(body.size(), static_cast<size_t>(kReplyPacketLimit));
        EXPECT_EQ(body[0], '\\');
        joined += body;
    }
    // Joined again, the pieces must be the whole answer: nothing lost, doubled or reordered at a
    // cut, and the final key once at the end.
    EXPECT_EQ(joined, Text(Basic) + Text(Info) + Text(Rules) + Text(Players, 1) + "\\final\\");
}

TEST_F(QueryReportingTest, TheDefaultObjectServesCallsGivenNoObject) {
    ASSERT_EQ(QueryReporting::Init(nullptr, "127.0.0.1", 0, kGameName, kKey, Basic, Info, Rules, Players, 0),
              QueryReporting::kInitOk);
    const uint16_t port = static_cast<uint16_t>(QueryReporting::Default()->QueryPort());
    querier_.Send("\\basic\\", port);
    std::vector<std::string> got;
    for (int step = 0; step < 20 && got.empty(); ++step) {
        QueryReporting::ProcessQueries(nullptr);
        got = querier_.Receive(step == 0 ? 100 : 10);
    }
    EXPECT_EQ(got, std::vector<std::string>{Text(Basic) + "\\final\\\\queryid\\2.1"});
    QueryReporting::Shutdown(nullptr);
    EXPECT_EQ(QueryReporting::Default()->QuerySocket(), platform::kNoSocket);
}

// A base port whose next `count` ports are all free on every address now.
int FreeBase(int count) {
    // Starts at one of 97 places from 41000 to 45800, picked by the clock, so that runs at
    // different times tend to begin apart.
    for (int base = 41000 + static_cast<int>(platform::TickCount() % 97) * 50; base < 65000; base += 37) {
        std::vector<platform::SocketHandle> probes;
        bool free = true;
        // The probes stay open until the run of ports is judged; a failed one is in the vector too
        // and is closed with the rest.
        for (int n = 0; n < count && free; ++n) {
            probes.push_back(platform::OpenDatagramSocket());
            free = platform::BindSocket(probes.back(), static_cast<uint16_t>(base + n)) ==
                   platform::SocketResult::kOk;
        }
        for (platform::SocketHandle probe : probes) {
            platform::CloseSocket(probe);
        }
        if (free) {
            return base;
        }
    }
    return 0;
}

TEST_F(QueryReportingTest, BindsTheFirstFreePortAndReportsItInHeartbeats) {
    // Four ports to occupy and a fifth for the host, which must pass over base to base + 3.
    const int base = FreeBase(5);
    ASSERT_NE(base, 0);
    std::vector<platform::SocketHandle> taken;
    for (int n = 0; n < 4; ++n) {
        taken.push_back(platform::OpenDatagramSocket());
        ASSERT_EQ(platform::BindSocket(taken.back(), static_cast<uint16_t>(base + n)),
                  platform::SocketResult::kOk);
    }
    Querier master;
    SocketAddress masterAddress;
    platform::LocalAddress(master.Socket(), &masterAddress);
    const MasterServer where{"127.0.0.1", masterAddress.port, kMasterListPort};
    Start(0, &where, base);
    EXPECT_EQ(host_->QueryPort(), base + 4);
    QueryReporting::ProcessQueries(host_);
    const std::string heartbeat = "\\heartbeat\\" + std::to_string(base + 4) + "\\gamename\\igvmnwse";
    EXPECT_EQ(master.Receive(1000), std::vector<std::string>{heartbeat});
    // SendStateChanged and SendStopped send at once, without a ProcessQueries in between; the
    // first reports 1 and the second 2.
    QueryReporting::SendStateChanged(host_);
    EXPECT_EQ(master.Receive(1000), std::vector<std::string>{heartbeat + "\\statechanged\\1"});
    QueryReporting::SendStopped(host_);
    EXPECT_EQ(master.Receive(1000), std::vector<std::string>{heartbeat + "\\statechanged\\2"});
    for (platform::SocketHandle socket : taken) {
        platform::CloseSocket(socket);
    }
}

// A global, because FakeTick takes no argument through which a test could pass the time.
uint32_t gNow = 0;
uint32_t FakeTick() {
    return gNow;
}

TEST_F(QueryReportingTest, HeartbeatsFollowTheResendAndFiveMinuteRules) {
    Querier master;
    SocketAddress masterAddress;
    platform::LocalAddress(master.Socket(), &masterAddress);
    const MasterServer where{"127.0.0.1", masterAddress.port, kMasterListPort};
    Start(0, &where);
    // Set before the first ProcessQueries, so that the first heartbeat already takes its time from
    // gNow.
    host_->SetTick(FakeTick);
    // Each step: the tick, and whether a heartbeat goes out at it.
    struct Step {
        uint32_t now;
        bool beat;
    };
    auto run = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            gNow = step.now;
            // A heartbeat is seen by its time alone, so one sent at the very tick of the heartbeat
            // before it would go unnoticed.
            const uint32_t before = host_->LastHeartbeat();
            QueryReporting::ProcessQueries(host_);
            EXPECT_EQ(host_->LastHeartbeat() != before, step.beat) << step.now;
        }
    };
    const uint32_t t0 = 5000;
    // The wait must exceed 30000 ms: at exactly 30000 nothing goes out.
    run({{t0, true}, {t0 + 30000, false}, {t0 + 30001, true}});
    uint32_t last = t0 + 30001;
    // Nine more resends, 30001 ms apart, then they stop.
    for (int n = 0; n < 9; ++n) {
        last += 30001;
        run({{last - 1, false}, {last, true}});
    }
    // The first heartbeat is followed by ten resends, the one at t0 + 30001 and the nine of the
    // loop.
    EXPECT_EQ(host_->ResendCounter(), 0);
    // With no resends left the wait must exceed 300000 ms, so 30001 is no longer enough.
    run({{last + 30001, false}, {last + 300000, false}, {last + 300001, true}});
    last += 300001;
    // The tick wrapped below the last heartbeat.
    run({{last - 10, true}});
    EXPECT_GE(master.Receive(1000).size(), 1u);

    // A query during the resends stops them: the next heartbeat follows the five-minute rule.
    Start(0, &where);
    host_->SetTick(FakeTick);
    run({{t0, true}});
    // The tick stands at t0 while Ask steps the host, so no heartbeat falls due meanwhile.
    EXPECT_EQ(Ask("\\basic\\", querier_).size(), 1u);
    EXPECT_EQ(host_->ResendCounter(), 0);
    run({{t0 + 30001, false}, {t0 + 300000, false}, {t0 + 300001, true}});
}

TEST_F(QueryReportingTest, AFloodFromOneAddressNeitherStopsOtherAnswersNorHoldsUpAStep) {
    Querier flooder(0x7F000002u);
    Querier other(0x7F000003u);
    // The other querier's datagram lies between 60 flood queries before it and 60 behind it, and
    // the single step below has to get as far as it.
    for (int n = 0; n < 60; ++n) {
        flooder.Send("\\status\\", port_);
    }
    other.Send("\\basic\\", port_);
    for (int n = 0; n < 60; ++n) {
        flooder.Send("\\status\\", port_);
    }
    QueryReporting::ProcessQueries(host_);
    // The answer bears the newest number, so the flood queries behind it have not moved the
    // counter.
    EXPECT_EQ(other.Receive(1000), std::vector<std::string>{Text(Basic) + "\\final\\\\queryid\\" +
                                                            std::to_string(host_->QueryCounter()) + ".1"});
    const QueryLimits limits;
    size_t answered = 0;
    for (int step = 0; step < 5; ++step) {
        // With userData 0 a status answer is one datagram, so counting datagrams counts answers.
        answered += flooder.Receive(step == 0 ? 200 : 10).size();
        QueryReporting::ProcessQueries(host_);
    }
    EXPECT_EQ(answered, static_cast<size_t>(limits.answersPerAddress));

    // One step reads no more than its share, so the game's frame goes on.
    QueryLimits small;
    small.maxDatagramsPerStep = 16;
    host_->SetLimits(small);
    for (int n = 0; n < 40; ++n) {
        flooder.Send("\\basic\\", port_);
    }
    platform::SocketPoll poll{host_->QuerySocket()};
    ASSERT_EQ(platform::PollSockets(&poll, 1, 1000), 1);
    QueryReporting::ProcessQueries(host_);
    // Cleared so that the next poll has to set it: of the 40 datagrams at most 16 were read, so 24
    // or more remain.
    poll.readable = false;
    EXPECT_EQ(platform::PollSockets(&poll, 1, 0), 1);
    EXPECT_TRUE(poll.readable);
}

} // namespace

} // namespace query_reporting_test
