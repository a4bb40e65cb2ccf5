// A host and its clients in one process over loopback: joining and its refusals, reliable and unreliable
// delivery, bundles, player data, clock synchronisation, searches, pings and time-outs, pause and leave.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/byte_io.h"
#include "transport_fixture.h"

namespace transport_session_test {

namespace {

using namespace transport_test;

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A host and one joined client.
class SessionTest : public testing::Test {
protected:
    // Both sides share one base port but get a clock each, so a test can move one side's time
    // forward while the other's stands still. A failed ASSERT in here keeps the test body from
    // running on a half-built session.
    void SetUp() override {
        const uint16_t port = NextBasePort();
        host_ = std::make_unique<TransportHandle>(Params(&hostCallback_, port), hostClock_.Source());
        client_ = std::make_unique<TransportHandle>(Params(&clientCallback_, port), clientClock_.Source());
        ASSERT_TRUE(*host_);
        ASSERT_TRUE(*client_);
        ASSERT_EQ(Host(host(), "Test Session", 8, nullptr), 0);
        ASSERT_EQ(host()->GetState(), 4);
        // A freshly hosted session refuses joiners with code 4, so this has to come before the
        // join below.
        host()->SetInRace(1);
        ASSERT_TRUE(JoinAndWait(client(), JoinAddress(host())));
    }

    Transport* host() const { return host_->Get(); }
    Transport* client() const { return client_->Get(); }

    // The callbacks and clocks are declared before the handles that were given them. Members are
    // destroyed in reverse order, so both transports are gone before the objects they report to
    // and read time from.
    RecordingCallback hostCallback_;
    RecordingCallback clientCallback_;
    WarpClock hostClock_;
    WarpClock clientClock_;
    std::unique_ptr<TransportHandle> host_;
    std::unique_ptr<TransportHandle> client_;
};

// Ids count up from 1 in the order of joining, while an index is a place in the node table and
// starts at 0: the host is id 1 at index 0, the client id 2 at index 1. The kind describes the
// node, not who is looking: the client's table has 2 for the host and 1 for itself.
TEST_F(SessionTest, JoiningGivesNodeIdsInOrderAndTheHostsDescription) {
    EXPECT_EQ(host()->GetLocalNodeId(), 1);
    EXPECT_EQ(host()->GetLocalNodeIndex(), 0);
    EXPECT_EQ(client()->GetLocalNodeId(), 2);
    EXPECT_EQ(client()->GetLocalNodeIndex(), 1);
    EXPECT_TRUE(clientCallback_.Saw("join answered 1 127.0.0.1"));
    EXPECT_EQ(clientCallback_.LastDescriptionName(), "Test Session");
    EXPECT_EQ(client()->GetJoinResult(nullptr), 0);
    ASSERT_EQ(host()->Object()->GetNodeCount(), 2);
    ASSERT_EQ(client()->Object()->GetNodeCount(), 2);
    ZedUvuvid::NetDataRecord record;
    ASSERT_TRUE(client()->Object()->CopyNodeAt(0, &record));
    EXPECT_EQ(record.id, 1);
    EXPECT_EQ(record.kind, 2);
    ASSERT_TRUE(client()->Object()->CopyNodeAt(1, &record));
    EXPECT_EQ(record.id, 2);
    EXPECT_EQ(record.kind, 1);
}

// No Flush is called although the last argument is false: reliable messages do not wait for one.
// The host varies the fifth argument over 0 to 3 and the sixth with i, and the order must hold
// across them. Nothing is received until 1000 messages have been sent, so the queues on both sides
// have to hold them.
TEST_F(SessionTest, ReliableMessagesArriveOnceInOrderBothWays) {
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) {
        const std::string text = "host " + std::to_string(i);
        ASSERT_EQ(host()->Send(text.data(), static_cast<int>(text.size()), nullptr, true, i & 3, i, false),
                  0);
        const std::string back = "client " + std::to_string(i);
        ASSERT_EQ(client()->Send(back.data(), static_cast<int>(back.size()), nullptr, true, 0, 0, false), 0);
    }
    for (int i = 0; i < kCount; ++i) {
        Received atClient;
        ASSERT_TRUE(ReceiveOne(client(), &atClient)) << i;
        EXPECT_EQ(Text(atClient.payload), "host " + std::to_string(i));
        EXPECT_EQ(atClient.sender, 1);
        Received atHost;
        ASSERT_TRUE(ReceiveOne(host(), &atHost)) << i;
        EXPECT_EQ(Text(atHost.payload), "client " + std::to_string(i));
        EXPECT_EQ(atHost.sender, 2);
    }
    // The 100 ms spent waiting for the client give a stray message to the host the same time to
    // show up, so the host's own check need not wait.
    EXPECT_FALSE(AnythingArrives(client(), 100));
    EXPECT_FALSE(AnythingArrives(host(), 0));
}

// Processor time the process spends in ms of idle waiting: the workers wait on their sockets, costing next
// to no processor time; a worker whose wait ended at once every time would use the whole of it.
double IdleCpuMs(int ms) {
    const std::clock_t before = std::clock();
    // The calling thread sleeps through the interval, so it adds next to nothing to the figure
    // itself; what is measured comes from the other threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
}

TEST_F(SessionTest, IdleWorkersWaitInsteadOfSpinning) {
    // Just joined: both transports restarted their workers on the way (host and join), and wake-ups from
    // those restarts must not outlive them.
    EXPECT_LT(IdleCpuMs(600), 150.0);
    // After a burst both ways: many wake-ups, some landing while the worker takes the last one.
    for (int i = 0; i < 300; ++i) {
        // The client's reply to this is taken in step, but what the client sends piles up at the
        // host until the loop below drains it.
        ASSERT_EQ(host()->Send(&i, sizeof i, nullptr, true, 0, 0, true), 0);
        ASSERT_EQ(client()->Send(&i, sizeof i, nullptr, false, 0, 0, true), 0);
        Received received;
        ASSERT_TRUE(ReceiveOne(client(), &received));
    }
    // Ends once 50 ms pass with nothing for the host, so that handling the rest of the burst is
    // not counted as idle time.
    while (AnythingArrives(host(), 50)) {
    }
    // The limit is a quarter of the 600 ms waited: one spinning worker would come to about 600,
    // and the slack covers maintenance work and a busy machine.
    EXPECT_LT(IdleCpuMs(600), 150.0);
}

TEST_F(SessionTest, ALargestPayloadTravelsReliablyAndUnreliably) {
    std::vector<uint8_t> payload(ZedUvuvid::kMaxPayloadBytes);
    for (size_t i = 0; i < payload.size(); ++i) {
        // As 7 is odd, 256 neighbouring bytes hold 256 different values (i = 37 gives 259, stored
        // as 3), so a piece that is lost, moved or swapped shows up in the comparison.
        payload[i] = static_cast<uint8_t>(i * 7);
    }
    for (bool reliable : {true, false}) {
        ASSERT_EQ(
            host()->Send(payload.data(), static_cast<int>(payload.size()), nullptr, reliable, 0, 0, true), 0);
        Received received;
        ASSERT_TRUE(ReceiveOne(client(), &received)) << reliable;
        EXPECT_EQ(received.payload, payload);
    }
}

// The last argument true sends the message at once, so no Flush is needed. The target list is
// borrowed from the transport and has to be handed back; that can be done as soon as Send returns.
TEST_F(SessionTest, UnreliableImmediateMessagesGoAsDatagramsToTheTargets) {
    ZedUvuvid::TargetList* targets = host()->AcquireSendOptions();
    targets->AddId(client()->GetLocalNodeId());
    const std::string text = "straight away";
    ASSERT_EQ(host()->Send(text.data(), static_cast<int>(text.size()), targets, false, 1, 7, true), 0);
    host()->ReleaseSendOptions(targets);
    Received received;
    ASSERT_TRUE(ReceiveOne(client(), &received));
    EXPECT_EQ(Text(received.payload), text);
    EXPECT_EQ(received.sender, 1);
}

TEST_F(SessionTest, AFailedDatagramIsTriedFiveTimesMoreButNeverAgainWhereItWent) {
    ZedUvuvid::TargetList* targets = host()->AcquireSendOptions();
    // The client's datagram address, then one no datagram can go to (port 0).
    targets->AddAddress(NetAddress{kLoopback, client()->Object()->DatagramPort()});
    // One send with two targets, of which one works and one fails, puts the message on the resend
    // list while the client already has it. That is the case in which a careless retry would
    // deliver it twice.
    targets->AddAddress(NetAddress{kLoopback, 0});
    ASSERT_EQ(host()->Send("once", 4, targets, false, 0, 0, true), 0);
    host()->ReleaseSendOptions(targets);
    // The first failure comes from the send itself and needs no clock. It must be counted before
    // the clock moves, so that the resend entry exists when its time is advanced.
    ASSERT_TRUE(WaitFor([&] { return host()->Object()->DatagramFailureCount() >= 1; }));
    // Each attempt waits 750 ms in the resend list, counted down by the maintenance tick.
    for (int attempt = 2; attempt <= 6; ++attempt) {
        // One second is more than the 750 ms wait, so each step makes one retry due. Waiting for
        // the count before the next step keeps two steps from running into one retry. Failures 2
        // to 6 are the five retries after the first attempt.
        hostClock_.Advance(1.0);
        ASSERT_TRUE(WaitFor([&] { return host()->Object()->DatagramFailureCount() >= attempt; })) << attempt;
    }
    // Another second would bring a seventh failure if the message were still listed; the count
    // staying at 6 shows that it was given up.
    hostClock_.Advance(1.0);
    EXPECT_FALSE(WaitFor([&] { return host()->Object()->DatagramFailureCount() > 6; }, 800));
    Received received;
    // The client has one copy in spite of the five retries, since they went just to the address
    // that had failed.
    ASSERT_TRUE(ReceiveOne(client(), &received));
    EXPECT_EQ(Text(received.payload), "once");
    EXPECT_EQ(received.sender, 1);
    EXPECT_FALSE(AnythingArrives(client(), 100));
}

// Unreliable messages sent with the last argument false are collected, and no timer sends them
// within the 150 ms waited here. Code that sends this way has to call Flush, or small messages
// stay behind.
TEST_F(SessionTest, BundledMessagesWaitForTheFlushAndArriveInOrder) {
    for (int i = 0; i < 20; ++i) {
        const std::string text = "small " + std::to_string(i);
        ASSERT_EQ(
            client()->Send(text.data(), static_cast<int>(text.size()), nullptr, false, 0, 100 + i, false), 0);
    }
    EXPECT_FALSE(AnythingArrives(host(), 150));
    client()->Flush(0);
    for (int i = 0; i < 20; ++i) {
        Received received;
        ASSERT_TRUE(ReceiveOne(host(), &received)) << i;
        EXPECT_EQ(Text(received.payload), "small " + std::to_string(i));
        EXPECT_EQ(received.sender, 2);
    }
}

TEST_F(SessionTest, AFlushWithAMinimumKeepsSmallBundlesForTheirNode) {
    const std::string text = "tiny";
    ASSERT_EQ(client()->Send(text.data(), static_cast<int>(text.size()), nullptr, false, 0, 0, false), 0);
    // The argument is the least size a bundle must have to be sent. Four bytes of text are far
    // below 256, so the bundle is kept rather than dropped, and Flush(0) sends it later.
    client()->Flush(256);
    EXPECT_FALSE(AnythingArrives(host(), 150));
    client()->Flush(0);
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(Text(received.payload), text);
}

// The border is exact: 255 bytes are bundled and 256 go out directly. The larger message therefore
// overtakes the one sent before it, so order is not kept between bundled and direct messages.
TEST_F(SessionTest, PayloadsOf256BytesOrMoreNeverWaitInABundle) {
    const std::vector<uint8_t> bundled(255, 1);
    const std::vector<uint8_t> alone(256, 2);
    ASSERT_EQ(client()->Send(bundled.data(), 255, nullptr, false, 0, 0, false), 0);
    ASSERT_EQ(client()->Send(alone.data(), 256, nullptr, false, 0, 0, false), 0);
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(received.payload, alone);
    EXPECT_FALSE(AnythingArrives(host(), 100));
    client()->Flush(0);
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(received.payload, bundled);
}

TEST_F(SessionTest, AFullBundleIsSentBeforeItWouldPassTheLimit) {
    client()->SetBundleLimit(100);
    // Each entry takes 6 + 40 bytes: the third would reach the limit, so the first two leave without a flush.
    const std::vector<uint8_t> payload(40, 3);
    // Two entries come to 92 bytes and fit below 100; a third would make 138. It starts a new
    // bundle, which is why it is still missing after the first two arrive and needs the flush.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client()->Send(payload.data(), 40, nullptr, false, 0, 0, false), 0);
    }
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_FALSE(AnythingArrives(host(), 100));
    client()->Flush(0);
    EXPECT_TRUE(ReceiveOne(host(), &received));
}

TEST_F(SessionTest, AnEntryThatWouldOverrunTheBundleSendsItFirst) {
    client()->SetBundleLimit(1024);
    // 1017 bytes of entries; an entry of 8 more passes the limit rule (2 + 1017 + 4 < 1024) but not the
    // 1024-byte buffer, so the bundle goes first and no message is lost.
    const std::vector<uint8_t> big(249, 1);
    // Three entries of 6 + 249 bytes make 765, and this one of 6 + 246 brings them to 1017. The
    // last, 6 + 2, would end at 1025, one byte past the buffer.
    const std::vector<uint8_t> last(246, 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client()->Send(big.data(), 249, nullptr, false, 0, 0, false), 0);
    }
    ASSERT_EQ(client()->Send(last.data(), 246, nullptr, false, 0, 0, false), 0);
    ASSERT_EQ(client()->Send("xy", 2, nullptr, false, 0, 0, false), 0);
    client()->Flush(0);
    for (int i = 0; i < 5; ++i) {
        Received received;
        ASSERT_TRUE(ReceiveOne(host(), &received)) << i;
        // The sizes tell the messages apart, so this checks both that none was lost and that the
        // split into two bundles kept their order.
        EXPECT_EQ(received.payload.size(), i < 3 ? 249u : (i == 3 ? 246u : 2u));
    }
}

TEST_F(SessionTest, ABundleLeftByAFlushStillGoesOnlyToItsNode) {
    // A second client made inside a test uses the base port the host was given and reports to the
    // same callback object as the first, so that callback's records may come from either of them.
    TransportHandle second(Params(&clientCallback_, host()->Object()->BasePort()));
    ASSERT_TRUE(JoinAndWait(second.Get(), JoinAddress(host())));
    ZedUvuvid::TargetList* targets = host()->AcquireSendOptions();
    targets->AddId(client()->GetLocalNodeId());
    ASSERT_EQ(host()->Send("for the first", 13, targets, false, 0, 0, false), 0);
    // Too small to be sent by this flush: it waits, still for the first client.
    host()->Flush(256);
    targets->Clear();
    // The same list is reused for another node while the first message is still waiting. The
    // bundle must have kept its own target: if it read the list at the flush, the first message
    // would go to the second client.
    targets->AddId(second->GetLocalNodeId());
    ASSERT_EQ(host()->Send("for the second", 14, targets, false, 0, 0, false), 0);
    host()->ReleaseSendOptions(targets);
    host()->Flush(0);
    Received received;
    ASSERT_TRUE(ReceiveOne(client(), &received));
    EXPECT_EQ(Text(received.payload), "for the first");
    ASSERT_TRUE(ReceiveOne(second.Get(), &received));
    EXPECT_EQ(Text(received.payload), "for the second");
    EXPECT_FALSE(AnythingArrives(client(), 100));
    EXPECT_FALSE(AnythingArrives(second.Get(), 0));
}

// A message that does not fit is used up, not kept for a larger buffer: Receive returns 0 with
// length 0 and still names the sender. A caller has to look at the length as well as the result,
// and a retry finds nothing and gets 11.
TEST_F(SessionTest, AReceiveBufferTooSmallDropsTheMessage) {
    const std::string text = "twelve bytes";
    ASSERT_EQ(host()->Send(text.data(), static_cast<int>(text.size()), nullptr, true, 0, 0, true), 0);
    uint8_t buffer[4];
    int length = 0;
    int sender = -2;
    ASSERT_TRUE(WaitFor([&] {
        // The length is both input and output: it holds the buffer size going in and the message
        // size coming out. It must be set again before each try, or a later call would see what
        // the last one left.
        length = sizeof buffer;
        return client()->Receive(buffer, &length, &sender) == 0;
    }));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sender, 1);
    EXPECT_EQ(client()->Receive(buffer, &length, &sender), 11);
}

TEST_F(SessionTest, PlayerDataReachesEveryNode) {
    ASSERT_EQ(host()->SetPlayerData("host data", 9), 0);
    ASSERT_EQ(client()->SetPlayerData("client data", 11), 0);
    // Polls the transport, which reports the players to the callback, and joins them as
    // index:nodeId:kind:data. Both sides must come to the same text, in the same order. Polling
    // happens inside WaitFor because the other side's data arrives over the network.
    const auto listed = [](Transport* t, RecordingCallback& callback) {
        t->PollPlayerData();
        std::string all;
        for (const RecordingCallback::Player& p : callback.TakePlayers()) {
            all += std::to_string(p.index) + ":" + std::to_string(p.nodeId) + ":" + std::to_string(p.kind) +
                   ":" + p.data + ";";
        }
        return all;
    };
    const std::string expected = "0:1:2:host data;1:2:1:client data;";
    EXPECT_TRUE(WaitFor([&] { return listed(host(), hostCallback_) == expected; }));
    EXPECT_TRUE(WaitFor([&] { return listed(client(), clientCallback_) == expected; }));
    char out[32] = {};
    int copied = 0;
    ASSERT_EQ(client()->GetPlayerData(out, sizeof out, &copied), 0);
    // The data was set by length without a terminating zero, so the string is built from the
    // copied count.
    EXPECT_EQ(std::string(out, static_cast<size_t>(copied)), "client data");
}

TEST_F(SessionTest, PlayerDataOfOneClientReachesTheOthers) {
    TransportHandle second(Params(&clientCallback_, host()->Object()->BasePort()));
    ASSERT_TRUE(JoinAndWait(second.Get(), JoinAddress(host())));
    ASSERT_EQ(second->SetPlayerData("second", 6), 0);
    EXPECT_TRUE(WaitFor([&] {
        ZedUvuvid::NetDataRecord record;
        // The first client has to learn of the newcomer's node before it can see its data; until
        // then the lookup fails and the length is not read. The two clients are joined to the
        // host, not to each other, so the data has to pass through it.
        return client()->Object()->CopyNodeById(second->GetLocalNodeId(), &record) &&
               record.DataLength() == 6;
    }));
}

TEST_F(SessionTest, AClockRequestIsAnsweredWithTheHostsClockAndExtras) {
    // The host will answer with clock 500 and one extra byte, 4. The client's value may lie up to
    // 2 above that, which leaves room for the time the answer takes.
    hostCallback_.SetClockAnswer(500.0, {4});
    ASSERT_EQ(client()->RequestClockSync(), 0);
    float clock = 0.0f;
    char* extra = nullptr;
    int extraLength = 0;
    ASSERT_TRUE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }));
    EXPECT_GE(clock, 500.0f);
    EXPECT_LT(clock, 502.0f);
    ASSERT_EQ(extraLength, 1);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra[0], 4);
    EXPECT_TRUE(hostCallback_.Saw("clock request from 2"));
    // An answer is handed out once: after a successful call the next returns false until another
    // request has been answered.
    EXPECT_FALSE(client()->GetClockSync(&clock, &extra, &extraLength));
}

TEST_F(SessionTest, ANewDescriptionReachesTheClients) {
    SessionDescription* description = host()->LockSessionDescription();
    // The locked description is first filled with the current one, because SetSessionDescription
    // takes a whole description: changing the name alone would otherwise put whatever else the
    // object held in place of the other fields.
    host()->GetSessionDescription(description);
    description->SetName("Renamed");
    host()->SetSessionDescription(description);
    host()->UnlockSessionDescription(description);
    EXPECT_TRUE(WaitFor([&] { return clientCallback_.LastDescriptionName() == "Renamed"; }));
    SessionDescription copy;
    client()->GetSessionDescription(&copy);
    EXPECT_STREQ(copy.name, "Renamed");
}

TEST_F(SessionTest, ASilentConnectionIsPingedThenKeptAlive) {
    // Nothing heard for 46 s: the client pings and the answer counts as activity.
    clientClock_.Advance(46.0);
    // The ping must be seen before the clock moves again. Two steps of 46 s without it would add
    // up to 92 s of silence, past the 90 s time-out, and the client would be dropped.
    EXPECT_TRUE(WaitFor([&] { return hostCallback_.Saw("Ping Request from 127.0.0.1 0"); }));
    clientClock_.Advance(46.0);
    // 92 s since the join, but the ping's answer came in between: still joined.
    EXPECT_FALSE(WaitFor([&] { return client()->GetState() != 3; }, 800));
}

TEST_F(SessionTest, AClientIsDroppedWhenTheHostFallsSilentForTheTimeOut) {
    // With its worker paused the host answers no pings. Only the client's clock is advanced, so
    // the host's own time-out for the client does not run and the drop must come from the client's
    // side: 89 s is still within 90, 91 s is not.
    ASSERT_TRUE(host()->SuspendWorker());
    clientClock_.Advance(89.0);
    EXPECT_FALSE(WaitFor([&] { return client()->GetState() != 3; }, 800));
    clientClock_.Advance(2.0);
    EXPECT_TRUE(WaitFor([&] { return client()->GetState() == 0; }));
    EXPECT_EQ(client()->Object()->GetNodeCount(), 0);
    EXPECT_EQ(client()->Object()->ConnectionCount(), 0);
    // The host's worker has to run again before the check below, since it is the one that notices
    // the closed connection.
    ASSERT_TRUE(host()->ResumeWorker());
    // The host hears the end of the stream and removes the client's node.
    EXPECT_TRUE(WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }));
}

TEST_F(SessionTest, AHostDropsASilentClientAfterTheTimeOut) {
    ASSERT_TRUE(client()->SuspendWorker());
    hostClock_.Advance(91.0);
    EXPECT_TRUE(WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }));
    char text[96];
    host()->Object()->LastDropText(text, sizeof text);
    // Only the first 20 characters are fixed; the values after the bracket vary from run to run.
    EXPECT_EQ(std::strncmp(text, "Maint Drop - conET=(", 20), 0) << text;
    // Losing a client does not end the hosted session: the state stays 4, whereas a client that
    // loses its host falls back to 0.
    EXPECT_EQ(host()->GetState(), 4);
    ASSERT_TRUE(client()->ResumeWorker());
    EXPECT_TRUE(WaitFor([&] { return client()->GetState() == 0; }));
}

// Send succeeds although the receiver is paused, as it does not wait for the other side. The
// message is held back, not lost, and comes through once the worker runs again.
TEST_F(SessionTest, APausedWorkerDeliversNothingUntilResumed) {
    ASSERT_TRUE(client()->SuspendWorker());
    const std::string text = "while paused";
    ASSERT_EQ(host()->Send(text.data(), static_cast<int>(text.size()), nullptr, true, 0, 0, true), 0);
    EXPECT_FALSE(AnythingArrives(client(), 200));
    ASSERT_TRUE(client()->ResumeWorker());
    Received received;
    ASSERT_TRUE(ReceiveOne(client(), &received));
    EXPECT_EQ(Text(received.payload), text);
}

TEST_F(SessionTest, AClientLeavingIsRemovedFromTheHost) {
    EXPECT_EQ(client()->Leave(), 1);
    // The leaving side is reset by the time Leave returns, so its state is checked directly; the
    // host learns of it over the network and has to be waited for.
    EXPECT_EQ(client()->GetState(), 0);
    EXPECT_EQ(client()->GetLocalNodeIndex(), 0);
    EXPECT_TRUE(WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }));
    EXPECT_EQ(host()->GetState(), 4);
    // The host carries on: a new client gets the next id.
    TransportHandle again(Params(&clientCallback_, host()->Object()->BasePort()));
    ASSERT_TRUE(JoinAndWait(again.Get(), JoinAddress(host())));
    // Ids are not reused within a session, but places are: id 2 has gone, so the newcomer gets id
    // 3 at the freed index 1.
    EXPECT_EQ(again->GetLocalNodeId(), 3);
    EXPECT_EQ(again->GetLocalNodeIndex(), 1);
}

TEST_F(SessionTest, AHostLeavingEndsTheClientsSession) {
    EXPECT_EQ(host()->Leave(), 1);
    EXPECT_EQ(host()->GetState(), 0);
    EXPECT_TRUE(WaitFor([&] { return client()->GetState() == 0; }));
    EXPECT_EQ(client()->Object()->GetNodeCount(), 0);
}

TEST_F(SessionTest, ANodeBeforeThisOneLeavingMovesItsIndex) {
    TransportHandle second(Params(&clientCallback_, host()->Object()->BasePort()));
    ASSERT_TRUE(JoinAndWait(second.Get(), JoinAddress(host())));
    // The table is host 0, first client 1, second client 2. When the first leaves, the second
    // moves down to 1, so an index must not be kept across changes of the table; the id is what
    // names a node.
    ASSERT_EQ(second->GetLocalNodeIndex(), 2);
    client()->Leave();
    EXPECT_TRUE(WaitFor([&] { return second->GetLocalNodeIndex() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return second->Object()->GetNodeCount() == 2; }));
}

// ---- joins that are refused

class RefusalTest : public testing::Test {
protected:
    // Each test gets a new fixture and so a new port. The transports are locals of the tests,
    // which host with different settings, and are destroyed before the callbacks they use.
    uint16_t port_ = NextBasePort();
    RecordingCallback hostCallback_;
    RecordingCallback clientCallback_;
};

TEST_F(RefusalTest, AFullOpenSessionRefusesWithCode3) {
    TransportHandle host(Params(&hostCallback_, port_));
    // The limit of 2 counts the host itself, so one client fills the session.
    ASSERT_EQ(Host(host.Get(), "Full", 2), 0);
    host->SetInRace(1);
    TransportHandle first(Params(&clientCallback_, port_));
    ASSERT_TRUE(JoinAndWait(first.Get(), JoinAddress(host.Get())));
    TransportHandle second(Params(&clientCallback_, port_));
    // A result of 0 means just that the attempt has started. The refusal comes later: the state
    // returns to 0 and GetJoinResult gives the reason.
    ASSERT_EQ(second->Join(JoinAddress(host.Get()).c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return second->GetState() == 0; }));
    char text[80] = {};
    EXPECT_EQ(second->GetJoinResult(text), 3);
    EXPECT_STREQ(text, "");
    // Reading the result clears it, so a caller that needs the code twice has to keep it.
    EXPECT_EQ(second->GetJoinResult(text), 0);
}

TEST_F(RefusalTest, ASessionClosedToJoinersRefusesWithCode4) {
    TransportHandle host(Params(&hostCallback_, port_));
    // Hosting closes the session until the session layer opens it.
    ASSERT_EQ(Host(host.Get(), "Closed", 8), 0);
    TransportHandle client(Params(&clientCallback_, port_));
    ASSERT_EQ(client->Join(JoinAddress(host.Get()).c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return client->GetState() == 0; }));
    EXPECT_EQ(client->GetJoinResult(nullptr), 4);
}

TEST_F(RefusalTest, AnotherApplicationTextRefusesWithCode2AndTheHostsText) {
    TransportHandle host(Params(&hostCallback_, port_));
    ASSERT_EQ(Host(host.Get(), "Versions", 8), 0);
    host->SetInRace(1);
    // The text that comes back is the one the host runs with, in brackets, not the one this client
    // sent, so a player can be told what to match.
    TransportHandle client(Params(&clientCallback_, port_, "Varonda 1.027"));
    ASSERT_EQ(client->Join(JoinAddress(host.Get()).c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return client->GetState() == 0; }));
    char text[80] = {};
    EXPECT_EQ(client->GetJoinResult(text), 2);
    EXPECT_STREQ(text, "(Varonda 1.026)");
}

TEST_F(RefusalTest, AWrongPasswordIsRefusedAfterConnectingWithCode5) {
    TransportHandle host(Params(&hostCallback_, port_));
    ASSERT_EQ(Host(host.Get(), "Secret", 8, "letmein"), 0);
    host->SetInRace(1);
    TransportHandle client(Params(&clientCallback_, port_));
    ASSERT_EQ(client->Join(JoinAddress(host.Get()).c_str(), "guess"), 0);
    // Here the client gets as far as connecting, so the refusal arrives through the callback as
    // well, with 0 where an accepted join has 1. The host then has to close that connection
    // without adding a node, which the two checks on it confirm.
    ASSERT_TRUE(WaitFor([&] { return clientCallback_.Saw("join answered 0 Unknown Node"); }));
    EXPECT_EQ(client->GetState(), 0);
    EXPECT_EQ(client->GetJoinResult(nullptr), 5);
    EXPECT_TRUE(WaitFor([&] { return host->Object()->ConnectionCount() == 0; }));
    EXPECT_EQ(host->Object()->GetNodeCount(), 1);
    // The right one gets in.
    ASSERT_TRUE(JoinAndWait(client.Get(), JoinAddress(host.Get()), "letmein"));
}

TEST_F(RefusalTest, AHostWithoutPasswordAcceptsAnyPassword) {
    TransportHandle host(Params(&hostCallback_, port_));
    ASSERT_EQ(Host(host.Get(), "Open", 8, ""), 0);
    host->SetInRace(1);
    TransportHandle client(Params(&clientCallback_, port_));
    EXPECT_TRUE(JoinAndWait(client.Get(), JoinAddress(host.Get()), "anything at all"));
}

// ---- searches

TEST(SearchTest, AHostAnswersASearchWithItsIdentityOnly) {
    RecordingCallback hostCallback;
    RecordingCallback searchCallback;
    const uint16_t port = NextBasePort();
    TransportHandle host(Params(&hostCallback, port));
    SessionIdentity identity;
    identity.Make("Varonda", "key", 1.026f);
    ASSERT_EQ(Host(host.Get(), "Searchable", 8, nullptr, &identity), 0);
    host->SetInRace(1);
    // Searches go to the base port: the searcher's is the host's port as bound.
    ZedUvuvid::Winsock searcher(Params(&searchCallback, host->Object()->DatagramPort()));
    ASSERT_EQ(searcher.Start(), 0);
    // The searcher is used without the handle, so the test starts it and sets its worker going
    // itself; answers are taken in by that worker.
    searcher.ResumeWorker();
    SessionIdentity other;
    other.Make("Other", "key", 1.026f);
    // The search that must find nothing comes first: once the host is listed, the found count
    // could no longer show that it kept silent. The last argument is the least time since the
    // previous search in ms, so 0 lets the next search follow at once.
    ASSERT_EQ(searcher.Search(other, "127.0.0.1", 0), 0);
    EXPECT_FALSE(WaitFor([&] { return searcher.GetFoundCount() > 0; }, 300));
    ASSERT_EQ(searcher.Search(identity, "127.0.0.1", 0), 0);
    ASSERT_TRUE(WaitFor([&] { return searcher.GetFoundCount() == 1; }));
    SessionDescription found;
    ASSERT_TRUE(searcher.GetFoundSession(0, &found));
    EXPECT_STREQ(found.name, "Searchable");
    EXPECT_EQ(found.maxPlayers, 8);
    EXPECT_EQ(found.Port(), host->Object()->DatagramPort());
    EXPECT_EQ(found.address, kLoopback);
    EXPECT_GE(found.value, 0.0f);
    EXPECT_LT(found.value, 2.0f);
    EXPECT_TRUE(searchCallback.Saw("found 0 127.0.0.1 Searchable"));
    // The host tells its callback after it has answered.
    EXPECT_TRUE(WaitFor([&] { return hostCallback.Saw("search from 127.0.0.1"); }));
    // Asked again within the interval: too soon.
    EXPECT_EQ(searcher.Search(identity, "127.0.0.1", 60000), 5);
    // A malformed address gives 1, a different code from the 5 for searching too soon; the
    // interval of 0 keeps that other refusal out of the way.
    EXPECT_EQ(searcher.Search(identity, "not an address", 0), 1);
}

} // namespace

} // namespace transport_session_test
