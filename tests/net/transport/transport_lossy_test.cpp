// A client joined over a lossy link: 5 % of its datagrams lost, the rest 100 +- 50 ms late, and its stream
// relayed with the same delays and held up where a piece is lost (a fixed seed decides which).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transport_fixture.h"

namespace transport_lossy_test {

namespace {

using namespace transport_test;

constexpr double kDropRate = 0.05;
constexpr double kDelay = 0.100;  // s
constexpr double kJitter = 0.050; // s

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class LossyLinkTest : public testing::Test {
protected:
    void SetUp() override {
        const uint16_t port = NextBasePort();
        host_ = std::make_unique<TransportHandle>(Params(&hostCallback_, port));
        client_ = std::make_unique<TransportHandle>(Params(&clientCallback_, port), clientClock_.Source());
        ASSERT_EQ(Host(host(), "Lossy", 8), 0);
        host()->SetInRace(1);
        SessionDescription description;
        host()->GetSessionDescription(&description);
        link_ = std::make_unique<LossyLink>(NetAddress{kLoopback, description.Port()}, kDropRate, kDelay,
                                            kJitter, 20240601u);
        // The handshake lines are datagrams too: a lost request or offer is asked again, as a player would.
        bool joined = false;
        for (int attempt = 0; attempt < 8 && !joined; ++attempt) {
            joined = JoinAndWait(client(), link_->JoinAddress(), nullptr, 2000);
        }
        ASSERT_TRUE(joined);
    }

    Transport* host() const { return host_->Get(); }
    Transport* client() const { return client_->Get(); }

    RecordingCallback hostCallback_;
    RecordingCallback clientCallback_;
    WarpClock clientClock_;
    std::unique_ptr<TransportHandle> host_;
    std::unique_ptr<TransportHandle> client_;
    std::unique_ptr<LossyLink> link_;
};

// Sends count reliable and count unreliable messages from one side, interleaved, and checks the other side:
// every reliable one exactly once and in order, unreliable ones at most once each. Ten of each go per 10 ms,
// as a game sends per frame: a burst of hundreds of datagrams would overflow the link's socket buffer and
// lose more than the link is meant to.
void Exchange(Transport* from, Transport* to, const std::string& tag, int count, int* unreliableArrived) {
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string reliable = tag + " R " + std::to_string(i);
        ASSERT_EQ(from->Send(reliable.data(), static_cast<int>(reliable.size()), nullptr, true, 0, i, false),
                  0);
        const std::string unreliable = tag + " U " + std::to_string(i);
        ASSERT_EQ(
            from->Send(unreliable.data(), static_cast<int>(unreliable.size()), nullptr, false, 1, i, true),
            0);
    }
    int nextReliable = 0;
    std::set<std::string> unreliableSeen;
    while (nextReliable < count) {
        Received received;
        ASSERT_TRUE(ReceiveOne(to, &received)) << tag << " waiting for reliable " << nextReliable;
        const std::string text = Text(received.payload);
        if (text.rfind(tag + " R ", 0) == 0) {
            ASSERT_EQ(text, tag + " R " + std::to_string(nextReliable));
            ++nextReliable;
        } else {
            ASSERT_TRUE(unreliableSeen.insert(text).second) << "twice: " << text;
        }
    }
    // Datagrams still on their way (at most 150 ms late).
    Received received;
    while (ReceiveOne(to, &received, 400)) {
        const std::string text = Text(received.payload);
        ASSERT_EQ(text.rfind(tag + " R ", 0), std::string::npos) << "reliable twice: " << text;
        ASSERT_TRUE(unreliableSeen.insert(text).second) << "twice: " << text;
    }
    *unreliableArrived = static_cast<int>(unreliableSeen.size());
}

TEST_F(LossyLinkTest, ReliableMessagesArriveOnceAndInOrderWhileDatagramsAreLost) {
    constexpr int kCount = 300;
    int atClient = 0;
    int atHost = 0;
    Exchange(host(), client(), "down", kCount, &atClient);
    Exchange(client(), host(), "up", kCount, &atHost);
    // About 95 % of the datagrams make it; far fewer would mean the link or the transport loses more.
    EXPECT_GT(atClient, kCount * 8 / 10);
    EXPECT_LE(atClient, kCount);
    EXPECT_GT(atHost, kCount * 8 / 10);
    EXPECT_LE(atHost, kCount);
    EXPECT_GT(link_->Dropped(), 0);
    // The reliable messages went through the link's stream, which was held up by losses on the way.
    EXPECT_GT(link_->StreamBytes(), 0);
    EXPECT_GT(link_->StreamStalls(), 0);
    EXPECT_EQ(client()->GetState(), 3);
}

TEST_F(LossyLinkTest, TheClientIsDroppedAfterTheTimeOutWhenTheHostVanishes) {
    link_->Cut();
    ASSERT_TRUE(host()->SuspendWorker());
    // 89 s of silence: the client pings (into the void) and waits on.
    clientClock_.Advance(89.0);
    EXPECT_FALSE(WaitFor([&] { return client()->GetState() != 3; }, 800));
    EXPECT_GT(link_->SwallowedFromClient(), 0);
    // Past 90 s the host's connection goes, and with it the session.
    clientClock_.Advance(2.0);
    EXPECT_TRUE(WaitFor([&] { return client()->GetState() == 0; }));
    char text[96];
    client()->Object()->LastDropText(text, sizeof text);
    EXPECT_EQ(std::string(text).rfind("Maint Drop - conET=(", 0), 0u)
        << text << " after " << client()->Object()->DropCount() << " drops";
    ASSERT_TRUE(host()->ResumeWorker());
}

// Over a link that delays each way by 50 ms and loses nothing, a ping's answer records half the round
// trip for the host's node.
TEST(LatencyTest, APingsAnswerRecordsHalfTheRoundTripForTheNode) {
    RecordingCallback hostCallback;
    RecordingCallback clientCallback;
    WarpClock clientClock;
    const uint16_t port = NextBasePort();
    TransportHandle host(Params(&hostCallback, port));
    TransportHandle client(Params(&clientCallback, port), clientClock.Source());
    ASSERT_EQ(Host(host.Get(), "Latency", 8), 0);
    host->SetInRace(1);
    SessionDescription description;
    host->GetSessionDescription(&description);
    LossyLink link(NetAddress{kLoopback, description.Port()}, 0.0, 0.050, 0.0, 7u);
    ASSERT_TRUE(JoinAndWait(client.Get(), link.JoinAddress()));
    EXPECT_EQ(client->Object()->GetNodeLatency(0), 0);
    // Silent for more than 45 s: the client pings its host.
    clientClock.Advance(46.0);
    ASSERT_TRUE(WaitFor([&] { return client->Object()->GetNodeLatency(0) > 0; }));
    const int ms = client->Object()->GetNodeLatency(0);
    EXPECT_GE(ms, 45);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(client->Object()->GetNodeLatency(1), 0);
}

} // namespace

} // namespace transport_lossy_test
