// Peers that do not play by the rules: datagrams from strangers, control messages from the wrong side or
// over the wrong path, malformed frames and records, forged handshake answers and connections that never
// finish their handshake. Each case ends with a well-formed message on the same path, so that when it
// arrives the hostile one before it has surely been handled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/byte_io.h"
#include "transport_fixture.h"

namespace {

using namespace transport_test;
using namespace ZedUvuvid;

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> U32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    StoreU32LE(bytes.data(), value);
    return bytes;
}

std::vector<uint8_t> UserPacket(const std::string& text, bool reliable) {
    return Packet(1, 0, reliable, 0, 0, Bytes(text));
}

// A host open to joiners, with the raw peer joined by hand.
class HostileToHostTest : public testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<TransportHandle>(Params(&callback_, NextBasePort()), clock_.Source());
        ASSERT_EQ(Host(host(), "Target", 8), 0);
        host()->SetInRace(1);
        SessionDescription description;
        host()->GetSessionDescription(&description);
        hostDatagram_ = NetAddress{kLoopback, description.Port()};
        peerId_ = peer_.Join(hostDatagram_, nullptr);
        ASSERT_GT(peerId_, 1);
        ASSERT_EQ(host()->Object()->GetNodeCount(), 2);
    }

    Transport* host() const { return host_->Get(); }

    // A user message over the peer's stream; true when the host received it from the peer's node.
    bool StreamMarker(const std::string& text) {
        if (!peer_.SendStream(UserPacket(text, true))) {
            return false;
        }
        Received received;
        return ReceiveOne(host(), &received) && Text(received.payload) == text && received.sender == peerId_;
    }

    RecordingCallback callback_;
    WarpClock clock_;
    std::unique_ptr<TransportHandle> host_;
    NetAddress hostDatagram_;
    RawPeer peer_;
    int peerId_ = -1;
};

TEST_F(HostileToHostTest, DatagramsFromAnAddressOfNoNodeAreDropped) {
    RawPeer stranger;
    ASSERT_TRUE(stranger.SendDatagram(hostDatagram_, UserPacket("from a stranger", false)));
    // The joined peer's own datagrams count (its address came with message type 6).
    ASSERT_TRUE(peer_.SendDatagram(hostDatagram_, UserPacket("from the node", false)));
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(Text(received.payload), "from the node");
    EXPECT_EQ(received.sender, peerId_);
    EXPECT_FALSE(AnythingArrives(host(), 100));
}

TEST_F(HostileToHostTest, ControlMessagesOnlyAClientMaySendAreIgnored) {
    uint8_t description[SessionDescription::kMaxBytes];
    SessionDescription forged;
    forged.SetName("Hijacked");
    const int size = forged.Serialise(description, sizeof description);
    const std::vector<uint8_t> clockReply = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        int type;
        std::vector<uint8_t> payload;
    } cases[] = {
        {kTypeJoinAccepted, {9, 0}},
        {kTypeJoinRefused, {5, 0}},
        {kTypeNodeRemoved, U32(1)},
        {kTypeNodeRemoved, U32(static_cast<uint32_t>(peerId_))},
        {kTypeSessionDescription, std::vector<uint8_t>(description, description + size)},
        {kTypeClockReply, clockReply},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(peer_.SendStream(Packet(0, c.type, true, 2, 0xFFFF, c.payload))) << c.type;
        ASSERT_TRUE(StreamMarker("after " + std::to_string(c.type))) << c.type;
        EXPECT_EQ(host()->GetState(), 4) << c.type;
        EXPECT_EQ(host()->Object()->GetNodeCount(), 2) << c.type;
    }
    SessionDescription own;
    host()->GetSessionDescription(&own);
    EXPECT_STREQ(own.name, "Target");
}

TEST_F(HostileToHostTest, StreamOnlyMessagesOverADatagramAreIgnored) {
    // Leaving, sent as a datagram from the node's own address: not taken.
    ASSERT_TRUE(peer_.SendDatagram(hostDatagram_, Packet(0, kTypeLeaving, false, 2, 0xFFFF, {})));
    ASSERT_TRUE(peer_.SendDatagram(hostDatagram_, UserPacket("marker", false)));
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
    // Over the stream it is.
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeLeaving, true, 2, 0xFFFF, {})));
    EXPECT_TRUE(WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }));
}

TEST_F(HostileToHostTest, AClientsRecordSpeaksOnlyForItsOwnNode) {
    NodeEntry record(1, 0, 2);
    record.SetData("forged host data", 16);
    uint8_t bytes[64];
    const int size = record.Serialise(bytes, sizeof bytes);
    ASSERT_TRUE(peer_.SendStream(
        Packet(0, kTypeNodeRecord, true, 2, 0xFFFF, std::vector<uint8_t>(bytes, bytes + size))));
    NodeEntry own(peerId_, 7, 2);
    own.SetData("mine", 4);
    const int ownSize = own.Serialise(bytes, sizeof bytes);
    ASSERT_TRUE(peer_.SendStream(
        Packet(0, kTypeNodeRecord, true, 2, 0xFFFF, std::vector<uint8_t>(bytes, bytes + ownSize))));
    ASSERT_TRUE(StreamMarker("records sent"));
    NetDataRecord copy;
    ASSERT_TRUE(host()->Object()->CopyNodeById(1, &copy));
    EXPECT_EQ(copy.DataLength(), 0);
    ASSERT_TRUE(host()->Object()->CopyNodeById(peerId_, &copy));
    EXPECT_EQ(copy.DataLength(), 4);
    // Its kind and place stay the host's.
    EXPECT_EQ(copy.kind, 1);
    EXPECT_EQ(copy.index, 1);
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
}

TEST_F(HostileToHostTest, ARecordLongerThanItsPayloadIsRejected) {
    std::vector<uint8_t> record = {200, 0, 'x', 'y'}; // claims 200 bytes, carries 4
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeNodeRecord, true, 2, 0xFFFF, record)));
    std::vector<uint8_t> tiny = {5, 0, 1, 2, 3}; // shorter than the fixed fields
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeNodeRecord, true, 2, 0xFFFF, tiny)));
    // A whole record of 769 bytes is more than a node record may be.
    NodeEntry large(peerId_, 1, 1);
    const std::vector<uint8_t> data(769 - NetDataRecord::kFixedBytes, 1);
    large.data.Assign(data.data(), static_cast<int>(data.size()));
    std::vector<uint8_t> largeBytes(769);
    ASSERT_EQ(large.Serialise(largeBytes.data(), 769), 769);
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeNodeRecord, true, 2, 0xFFFF, largeBytes)));
    ASSERT_TRUE(StreamMarker("after records"));
    NetDataRecord copy;
    ASSERT_TRUE(host()->Object()->CopyNodeById(peerId_, &copy));
    EXPECT_EQ(copy.DataLength(), 0);
}

TEST_F(HostileToHostTest, AFrameLargerThanAPacketDropsTheConnection) {
    std::vector<uint8_t> header(4);
    StoreU16LE(header.data(), 4);
    StoreU16LE(header.data() + 2, 1533); // 4 + 1533 + 4 = 1541
    ASSERT_TRUE(peer_.SendStream(header));
    EXPECT_TRUE(peer_.StreamClosed(5000));
    EXPECT_TRUE(WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }));
    char text[96];
    host()->Object()->LastDropText(text, sizeof text);
    EXPECT_STREQ(text, "Bad Frame");
}

TEST_F(HostileToHostTest, ABundleInsideABundleIsNotOpened) {
    // Entry: header length, 4 header bytes, payload length, payload.
    const auto entry = [](const std::vector<uint8_t>& packet) {
        std::vector<uint8_t> out;
        out.push_back(static_cast<uint8_t>(packet[0]));
        out.insert(out.end(), packet.begin() + 4, packet.begin() + 8);
        out.push_back(static_cast<uint8_t>(packet.size() - 8));
        out.insert(out.end(), packet.begin() + 8, packet.end());
        return out;
    };
    const std::vector<uint8_t> inner = entry(UserPacket("nested", false));
    const std::vector<uint8_t> nested = entry(Packet(0, kTypeBundle, false, 1, 500, inner));
    std::vector<uint8_t> outer = nested;
    const std::vector<uint8_t> plain = entry(UserPacket("plain", false));
    outer.insert(outer.end(), plain.begin(), plain.end());
    // A truncated entry at the end is dropped without harm.
    outer.push_back(4);
    outer.push_back(0x01);
    ASSERT_TRUE(peer_.SendDatagram(hostDatagram_, Packet(0, kTypeBundle, false, 1, 500, outer)));
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(Text(received.payload), "plain");
    EXPECT_EQ(received.sender, peerId_);
    EXPECT_FALSE(AnythingArrives(host(), 150));
}

TEST_F(HostileToHostTest, ASecondJoinRequestOnTheSameConnectionIsIgnored) {
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeJoinRequest, true, 2, 0xFFFF, std::vector<uint8_t>(17, 0))));
    ASSERT_TRUE(StreamMarker("after the second request"));
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
}

TEST_F(HostileToHostTest, AJoinRequestAfterTheLeaveOnTheSameConnectionAddsNoNode) {
    RawPeer other;
    const int otherId = other.Join(hostDatagram_, nullptr);
    ASSERT_GT(otherId, peerId_);
    // The peer leaves, then asks to join again on the stream its leave has marked for dropping.
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeLeaving, true, 2, 0xFFFF, {})));
    ASSERT_TRUE(peer_.SendStream(Packet(0, kTypeJoinRequest, true, 2, 0xFFFF, std::vector<uint8_t>(17, 0))));
    ASSERT_TRUE(peer_.StreamClosed(5000));
    // The other client hears of the leave, and of no node besides the ones it knows, for a few
    // maintenance ticks.
    std::vector<int> removed;
    std::vector<int> recorded;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        int type = 0;
        std::vector<uint8_t> payload;
        if (!other.ReadPacket(&type, &payload, 100)) {
            continue;
        }
        if (type == kTypeNodeRemoved && payload.size() >= 4) {
            removed.push_back(static_cast<int>(LoadU32LE(payload.data())));
        }
        NetDataRecord record;
        if (type == kTypeNodeRecord && record.Deserialise(payload.data(), static_cast<int>(payload.size()))) {
            recorded.push_back(record.id);
        }
    }
    EXPECT_EQ(removed, std::vector<int>{peerId_});
    for (const int id : recorded) {
        EXPECT_TRUE(id == 1 || id == otherId) << id;
    }
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
}

TEST_F(HostileToHostTest, AClientAddressOfAnotherClientIsRefused) {
    RawPeer other;
    ASSERT_GT(other.Join(hostDatagram_, nullptr), 1);
    // The second peer claims the first one's datagram address: the first keeps it.
    std::vector<uint8_t> address(kNodeAddressBytes);
    WriteNodeAddress(address.data(), peer_.DatagramAddress());
    ASSERT_TRUE(other.SendStream(Packet(0, kTypeClientAddress, true, 2, 0xFFFF, address)));
    ASSERT_TRUE(other.SendStream(UserPacket("claimed", true)));
    Received received;
    ASSERT_TRUE(ReceiveOne(host(), &received));
    ASSERT_TRUE(peer_.SendDatagram(hostDatagram_, UserPacket("still mine", false)));
    ASSERT_TRUE(ReceiveOne(host(), &received));
    EXPECT_EQ(Text(received.payload), "still mine");
    EXPECT_EQ(received.sender, peerId_);
}

TEST_F(HostileToHostTest, AStreamFromTheNodesDatagramPortNumberIsAnotherPeer) {
    // Another player behind the same address whose stream port happens to be this node's datagram port:
    // a different end of a different protocol, so the node keeps its connection.
    RawPeer other;
    const NetAddress listener{kLoopback, host()->Object()->StreamPort()};
    const NetAddress bindTo = peer_.DatagramAddress();
    ASSERT_TRUE(other.Connect(listener, &bindTo));
    ASSERT_TRUE(WaitFor([&] { return host()->Object()->ConnectionCount() == 2; }));
    EXPECT_GT(other.Handshake(other.DatagramAddress(), nullptr), peerId_);
    EXPECT_TRUE(StreamMarker("still joined"));
    EXPECT_EQ(host()->Object()->GetNodeCount(), 3);
    EXPECT_EQ(host()->Object()->DropCount(), 0);
}

TEST_F(HostileToHostTest, AReconnectionFromTheSameStreamEndReplacesTheOldConnection) {
    // The peer's stream dies and it connects again from the same end before the host has read the end of
    // the old one: the host sees both at once (its worker paused meanwhile) and keeps the new one.
    const NetAddress end = peer_.StreamAddress();
    const NetAddress listener{kLoopback, host()->Object()->StreamPort()};
    ASSERT_TRUE(host()->SuspendWorker());
    peer_.AbortStream();
    ASSERT_TRUE(peer_.Connect(listener, &end));
    ASSERT_TRUE(host()->ResumeWorker());
    ASSERT_TRUE(WaitFor([&] { return host()->Object()->DropCount() == 1; }));
    char text[96];
    host()->Object()->LastDropText(text, sizeof text);
    EXPECT_STREQ(text, "Duplicate connection");
    const int again = peer_.Handshake(peer_.DatagramAddress(), nullptr);
    EXPECT_GT(again, peerId_);
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
    EXPECT_EQ(host()->Object()->ConnectionCount(), 1);
}

TEST_F(HostileToHostTest, AFullBacklogRefusesSendsWithoutDroppingAPeerThatReadsOnlyOneThatStops) {
    // The peer stops reading: the system's buffers fill (a few megabytes on loopback), then the host's
    // own backlog up to its limit, and then Send refuses and names the node, taking nothing it would lose.
    host()->Object()->SetStreamBacklogLimit(64 * 1024);
    std::vector<uint8_t> payload(kMaxPayloadBytes, 9);
    TargetList* targets = host()->AcquireSendOptions();
    targets->AddId(peerId_);
    std::vector<int> accepted;
    const auto fill = [&](int first) {
        for (int i = first; i < first + 40000; ++i) {
            StoreU32LE(payload.data(), static_cast<uint32_t>(i));
            const int code = host()->Send(payload.data(), kMaxPayloadBytes, targets, true, 0, 0, true);
            if (code == 10) {
                return true;
            }
            EXPECT_EQ(code, 0);
            accepted.push_back(i);
        }
        return false;
    };
    ASSERT_TRUE(fill(0));
    EXPECT_TRUE(callback_.Saw("no buffer for " + std::to_string(peerId_)));
    EXPECT_FALSE(WaitFor([&] { return host()->Object()->GetNodeCount() != 2; }, 300));
    // Reading again, the peer gets every message that was taken, in order, and sends are taken again.
    for (size_t k = 0; k < accepted.size(); ++k) {
        int type = 0;
        std::vector<uint8_t> received;
        ASSERT_TRUE(peer_.ReadPacket(&type, &received, 10000)) << k;
        ASSERT_EQ(type, -1);
        ASSERT_EQ(received.size(), payload.size());
        ASSERT_EQ(LoadU32LE(received.data()), static_cast<uint32_t>(accepted[k])) << k;
    }
    EXPECT_EQ(host()->Send(payload.data(), kMaxPayloadBytes, targets, true, 0, 0, true), 0);
    EXPECT_EQ(host()->Object()->GetNodeCount(), 2);
    // Stopped for good: once its stream has taken nothing for the stall time, the peer is dropped. The
    // system's buffers grow as they fill, so the backlog is topped up until neither takes any more.
    ASSERT_TRUE(fill(100000));
    for (int round = 0, idle = 0; idle < 2 && round < 50; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const size_t before = accepted.size();
        ASSERT_TRUE(fill(200000 + round * 40000));
        idle = accepted.size() == before ? idle + 1 : 0;
    }
    host()->ReleaseSendOptions(targets);
    // The worker may still be pushing its backlog into the system's buffers when the fill returns, and a
    // write after the clock's jump counts as progress: the jump is made again once the buffers are full
    // (twice the stall time stays inside the connection's time-out).
    bool dropped = false;
    for (int jump = 0; jump < 2 && !dropped; ++jump) {
        clock_.Advance(Winsock::kSendStallSeconds + 1.0);
        dropped = WaitFor([&] { return host()->Object()->GetNodeCount() == 1; }, 5000);
    }
    EXPECT_TRUE(dropped);
    char text[96];
    host()->Object()->LastDropText(text, sizeof text);
    EXPECT_STREQ(text, "Send Stalled");
}

TEST(HostileJoinTest, APasswordWithoutItsEndIsNoPassword) {
    RecordingCallback callback;
    TransportHandle host(Params(&callback, NextBasePort()));
    ASSERT_EQ(Host(host.Get(), "Target", 8), 0);
    host->SetInRace(1);
    SessionDescription description;
    host->GetSessionDescription(&description);
    RawPeer peer;
    ASSERT_TRUE(peer.SendText(NetAddress{kLoopback, description.Port()},
                              std::string(kHandshakePrefix) + "TCPReq" + kApplicationText));
    std::vector<uint8_t> line;
    NetAddress from;
    HandshakeLine offer;
    ASSERT_TRUE(peer.ReceiveDatagram(&line, &from, 5000));
    ASSERT_TRUE(ParseHandshakeLine(line.data(), static_cast<int>(line.size()), &offer));
    ASSERT_TRUE(peer.Connect(NetAddress{kLoopback, offer.streamPort}));
    ASSERT_TRUE(peer.SendStream(Packet(0, kTypeJoinRequest, true, 2, 0xFFFF, std::vector<uint8_t>(17, 'a'))));
    int type = 0;
    std::vector<uint8_t> payload;
    EXPECT_FALSE(peer.ReadPacket(&type, &payload, 300));
    EXPECT_EQ(host->Object()->GetNodeCount(), 1);
    // The same connection may still ask properly.
    ASSERT_TRUE(peer.SendStream(Packet(0, kTypeJoinRequest, true, 2, 0xFFFF, std::vector<uint8_t>(17, 0))));
    ASSERT_TRUE(peer.ReadPacket(&type, &payload, 5000));
    EXPECT_EQ(type, kTypeNodeRecord);
}

TEST(HostileJoinTest, SilentConnectionsFromOneAddressNeitherLockOthersOutNorStay) {
    RecordingCallback callback;
    WarpClock clock;
    TransportHandle host(Params(&callback, NextBasePort()), clock.Source());
    ASSERT_EQ(Host(host.Get(), "Target", 8), 0);
    host->SetInRace(1);
    const NetAddress listener{kLoopback, host->Object()->StreamPort()};
    // Another loopback address opens twice as many connections as it may keep and says nothing.
    const NetAddress elsewhere{kLoopback + 1, 0};
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 2 * Winsock::kMaxPendingPerAddress; ++i) {
        silent.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(silent.back()->Connect(listener, &elsewhere));
    }
    // The ones past its share are told why (a refusal, code 1) and closed.
    int type = 0;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(silent.back()->ReadPacket(&type, &payload, 5000));
    EXPECT_EQ(type, kTypeJoinRefused);
    EXPECT_EQ(payload, (std::vector<uint8_t>{1, 0}));
    EXPECT_TRUE(silent.back()->StreamClosed(5000));
    ASSERT_TRUE(WaitFor([&] { return host->Object()->DropCount() >= Winsock::kMaxPendingPerAddress; }));
    // A client from elsewhere gets in at once, and the silent ones are gone soon after.
    TransportHandle client(Params(&callback, host->Object()->BasePort()));
    EXPECT_TRUE(JoinAndWait(client.Get(), JoinAddress(host.Get())));
    clock.Advance(Winsock::kHandshakeSeconds + 1.0);
    EXPECT_TRUE(WaitFor([&] { return host->Object()->ConnectionCount() == 1; }));
    char text[96];
    host->Object()->LastDropText(text, sizeof text);
    EXPECT_STREQ(text, "Handshake Time-out");
    EXPECT_TRUE(silent.front()->StreamClosed(5000));
    EXPECT_EQ(host->Object()->GetNodeCount(), 2);
}

TEST(HostileJoinTest, AJoinerTurnedAwayLearnsWhy) {
    RecordingCallback hostCallback;
    RecordingCallback clientCallback;
    TransportHandle host(Params(&hostCallback, NextBasePort()));
    ASSERT_EQ(Host(host.Get(), "Target", 8), 0);
    host->SetInRace(1);
    // Its own address has used up its places with connections that say nothing.
    const NetAddress listener{kLoopback, host->Object()->StreamPort()};
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < Winsock::kMaxPendingPerAddress; ++i) {
        silent.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(silent.back()->Connect(listener));
    }
    ASSERT_TRUE(WaitFor([&] { return host->Object()->ConnectionCount() == Winsock::kMaxPendingPerAddress; }));
    TransportHandle client(Params(&clientCallback, host->Object()->BasePort()));
    ASSERT_EQ(client->Join(JoinAddress(host.Get()).c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return clientCallback.Saw("join refused 1 Refused by the host"); }));
    EXPECT_EQ(client->GetState(), 0);
    char text[80] = {};
    EXPECT_EQ(client->GetJoinResult(text), 1);
    EXPECT_STREQ(text, "Refused by the host");
}

// ---- a joining client and forged handshake answers

TEST(HostileHandshakeTest, OffersAndRefusalsCountOnlyFromWhereTheRequestWent) {
    RecordingCallback hostCallback;
    RecordingCallback clientCallback;
    const uint16_t port = NextBasePort();
    TransportHandle realHost(Params(&hostCallback, port));
    ASSERT_EQ(Host(realHost.Get(), "Real", 8), 0);
    realHost->SetInRace(1);
    RawPeer asked;    // where the client sends its request; it answers only when told to
    RawPeer stranger; // someone else
    TransportHandle client(Params(&clientCallback, port));
    const std::string address = "127.0.0.1:" + std::to_string(asked.DatagramAddress().port);
    ASSERT_EQ(client->Join(address.c_str(), nullptr), 0);
    std::vector<uint8_t> request;
    NetAddress clientAddress;
    ASSERT_TRUE(asked.ReceiveDatagram(&request, &clientAddress, 5000));
    const std::string prefix = kHandshakePrefix;
    ASSERT_TRUE(stranger.SendText(clientAddress, prefix + "TCPDeny3"));
    char offer[96];
    FormatOfferLine(offer, sizeof offer, realHost->Object()->StreamPort(), clientAddress);
    ASSERT_TRUE(stranger.SendText(clientAddress, offer));
    // The asked address's refusal is taken; when it arrives the stranger's lines were read before it.
    ASSERT_TRUE(asked.SendText(clientAddress, prefix + "TCPDeny4"));
    ASSERT_TRUE(WaitFor([&] { return client->GetState() == 0; }));
    EXPECT_EQ(client->GetJoinResult(nullptr), 4);
    EXPECT_EQ(realHost->Object()->ConnectionCount(), 0);
}

TEST(HostileSearchTest, ASearchReplyShorterThanItsDescriptionIsDropped) {
    RecordingCallback callback;
    RawPeer fakeHost;
    ZedUvuvid::Winsock searcher(Params(&callback, fakeHost.DatagramAddress().port));
    ASSERT_EQ(searcher.Start(), 0);
    searcher.ResumeWorker();
    SessionIdentity identity;
    ASSERT_EQ(searcher.Search(identity, "127.0.0.1", 0), 0);
    std::vector<uint8_t> request;
    NetAddress from;
    ASSERT_TRUE(fakeHost.ReceiveDatagram(&request, &from, 5000));
    SessionDescription reply;
    reply.SetName("Short");
    reply.SetPayload("0123456789", 10);
    uint8_t bytes[SessionDescription::kMaxBytes];
    const int size = reply.Serialise(bytes, sizeof bytes);
    ASSERT_TRUE(fakeHost.SendDatagram(
        from, Packet(0, kTypeSearchReply, false, 1, 0xFFFF, std::vector<uint8_t>(bytes, bytes + size - 1))));
    reply.SetName("Whole");
    reply.Serialise(bytes, sizeof bytes);
    ASSERT_TRUE(fakeHost.SendDatagram(
        from, Packet(0, kTypeSearchReply, false, 1, 0xFFFF, std::vector<uint8_t>(bytes, bytes + size))));
    ASSERT_TRUE(WaitFor([&] { return searcher.GetFoundCount() == 1; }));
    SessionDescription found;
    ASSERT_TRUE(searcher.GetFoundSession(0, &found));
    EXPECT_STREQ(found.name, "Whole");
    EXPECT_FALSE(callback.Saw("found 0 127.0.0.1 Short"));
}

TEST(HostileHandshakeTest, AStreamLostBeforeTheAcceptanceEndsTheJoin) {
    RecordingCallback callback;
    TransportHandle client(Params(&callback, NextBasePort()));
    RawPeer host;
    const platform::SocketHandle listener = platform::OpenStreamSocket();
    ASSERT_EQ(platform::BindSocketTo(listener, NetAddress{kLoopback, 0}), platform::SocketResult::kOk);
    ASSERT_EQ(platform::ListenSocket(listener), platform::SocketResult::kOk);
    NetAddress listening;
    platform::LocalAddress(listener, &listening);
    const std::string address = "127.0.0.1:" + std::to_string(host.DatagramAddress().port);
    ASSERT_EQ(client->Join(address.c_str(), nullptr), 0);
    std::vector<uint8_t> request;
    NetAddress clientAddress;
    ASSERT_TRUE(host.ReceiveDatagram(&request, &clientAddress, 5000));
    char offer[96];
    FormatOfferLine(offer, sizeof offer, listening.port, clientAddress);
    ASSERT_TRUE(host.SendText(clientAddress, offer));
    EXPECT_TRUE(WaitFor([&] { return client->GetState() == 2; }));
    platform::SocketHandle accepted = platform::kNoSocket;
    NetAddress peer;
    EXPECT_TRUE(WaitFor([&] {
        return platform::AcceptConnection(listener, &accepted, &peer) == platform::SocketResult::kOk;
    }));
    platform::CloseSocket(accepted);
    platform::CloseSocket(listener);
    EXPECT_TRUE(WaitFor([&] { return client->GetState() == 0; }));
    EXPECT_EQ(client->Object()->ConnectionCount(), 0);
}

// ---- a joined client and forged messages from elsewhere

class HostileToClientTest : public testing::Test {
protected:
    void SetUp() override {
        const uint16_t port = NextBasePort();
        host_ = std::make_unique<TransportHandle>(Params(&hostCallback_, port));
        client_ = std::make_unique<TransportHandle>(Params(&clientCallback_, port), clientClock_.Source());
        ASSERT_EQ(Host(host(), "Host", 8), 0);
        host()->SetInRace(1);
        SessionDescription description;
        host()->GetSessionDescription(&description);
        // A faithful link: it lets the test speak from the address the client knows the host by.
        link_ = std::make_unique<LossyLink>(NetAddress{kLoopback, description.Port()}, 0.0, 0.0, 0.0, 1);
        ASSERT_TRUE(JoinAndWait(client(), link_->JoinAddress()));
    }

    Transport* host() const { return host_->Get(); }
    Transport* client() const { return client_->Get(); }

    // A datagram marker from the host through the link; true when the client got it.
    bool DatagramMarker(const std::string& text) {
        if (!link_->InjectToClient(UserPacket(text, false))) {
            return false;
        }
        Received received;
        return ReceiveOne(client(), &received) && Text(received.payload) == text;
    }

    RecordingCallback hostCallback_;
    RecordingCallback clientCallback_;
    WarpClock clientClock_;
    std::unique_ptr<TransportHandle> host_;
    std::unique_ptr<TransportHandle> client_;
    std::unique_ptr<LossyLink> link_;
};

// A clock reply of request number request with the clock and no extras.
std::vector<uint8_t> ClockReply(uint32_t request, double clock) {
    std::vector<uint8_t> reply = U32(request);
    uint64_t bits;
    std::memcpy(&bits, &clock, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        reply.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    reply.push_back(0);
    return reply;
}

TEST_F(HostileToClientTest, DatagramsFromAnAddressOfNoNodeAreDropped) {
    RawPeer stranger;
    SessionDescription description;
    ASSERT_TRUE(WaitFor([&] { return client()->Object()->DatagramPort() != 0; }));
    const NetAddress clientDatagram{kLoopback, client()->Object()->DatagramPort()};
    ASSERT_TRUE(stranger.SendDatagram(clientDatagram, UserPacket("stranger", false)));
    ASSERT_TRUE(DatagramMarker("from the host"));
    EXPECT_FALSE(AnythingArrives(client(), 100));
}

TEST_F(HostileToClientTest, StreamOnlyMessagesFromTheHostsDatagramAddressAreIgnored) {
    const int hostId = host()->GetLocalNodeId();
    ASSERT_TRUE(link_->InjectToClient(Packet(0, kTypeLeaving, false, 2, 0xFFFF, {})));
    ASSERT_TRUE(link_->InjectToClient(
        Packet(0, kTypeNodeRemoved, false, 2, 0xFFFF, U32(static_cast<uint32_t>(hostId)))));
    ASSERT_TRUE(link_->InjectToClient(Packet(0, kTypeJoinRefused, false, 1, 0xFFFF, {5, 0})));
    ASSERT_TRUE(DatagramMarker("still here"));
    EXPECT_EQ(client()->GetState(), 3);
    EXPECT_EQ(client()->Object()->GetNodeCount(), 2);
}

TEST_F(HostileToClientTest, AClockReplyCountsOnlyFromTheHostAndWithinItsPayload) {
    client()->RequestClockSync();
    // The host's own reply may come first; it is taken away so that only the forged ones are left.
    float clock = 0.0f;
    char* extra = nullptr;
    int extraLength = 0;
    ASSERT_TRUE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }));
    std::vector<uint8_t> reply = {1, 0, 0, 0};
    const double forgedClock = 9999.0;
    uint64_t bits;
    std::memcpy(&bits, &forgedClock, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        reply.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    // Extras claimed beyond the payload.
    std::vector<uint8_t> overlong = reply;
    overlong.push_back(200);
    overlong.push_back(1);
    ASSERT_TRUE(link_->InjectToClient(Packet(0, kTypeClockReply, false, 3, 0xFFFF, overlong)));
    // A well-formed reply from a stranger.
    std::vector<uint8_t> wellFormed = reply;
    wellFormed.push_back(0);
    RawPeer stranger;
    ASSERT_TRUE(stranger.SendDatagram(NetAddress{kLoopback, client()->Object()->DatagramPort()},
                                      Packet(0, kTypeClockReply, false, 3, 0xFFFF, wellFormed)));
    ASSERT_TRUE(DatagramMarker("after the replies"));
    EXPECT_FALSE(client()->GetClockSync(&clock, &extra, &extraLength));
    // The same well-formed reply from the host's address is taken.
    ASSERT_TRUE(link_->InjectToClient(Packet(0, kTypeClockReply, false, 3, 0xFFFF, wellFormed)));
    ASSERT_TRUE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }));
    EXPECT_GE(clock, 9999.0f);
    EXPECT_EQ(extraLength, 0);
}

TEST_F(HostileToClientTest, AClockReplyToAnOlderRequestOrTooLateChangesNothing) {
    // The host's link is cut so that only the test's replies arrive.
    link_->Cut();
    client()->RequestClockSync();
    client()->RequestClockSync();
    float clock = 0.0f;
    char* extra = nullptr;
    int extraLength = 0;
    const auto inject = [&](uint32_t request, double value) {
        return link_->InjectToClient(
            Packet(0, kTypeClockReply, false, 3, 0xFFFF, ClockReply(request, value)));
    };
    ASSERT_TRUE(inject(1, 100.0));
    EXPECT_FALSE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }, 200));
    ASSERT_TRUE(inject(2, 200.0));
    ASSERT_TRUE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }));
    EXPECT_GE(clock, 200.0f);
    EXPECT_LT(clock, 202.0f);
    // A reply 2 s or more after its request is too late to tell the time by.
    client()->RequestClockSync();
    clientClock_.Advance(2.0);
    ASSERT_TRUE(inject(3, 300.0));
    EXPECT_FALSE(WaitFor([&] { return client()->GetClockSync(&clock, &extra, &extraLength); }, 200));
}

TEST_F(HostileToClientTest, ATruncatedDescriptionChangesNothing) {
    uint8_t bytes[SessionDescription::kMaxBytes];
    SessionDescription forged;
    forged.SetName("Truncated");
    forged.SetPayload("0123456789", 10);
    const int size = forged.Serialise(bytes, sizeof bytes);
    // Delivered by the host over its stream, one byte short.
    std::vector<uint8_t> payload(bytes, bytes + size - 1);
    SessionDescription current;
    client()->GetSessionDescription(&current);
    // Only the host may send descriptions, so the test has the host's own transport send it.
    ZedUvuvid::BitPacket* message = host()->Object()->AcquireMessage();
    message->SetHeader(0, kTypeSessionDescription, 1, 2, 0xFFFF);
    message->payload.Assign(payload.data(), static_cast<int>(payload.size()));
    message->targets->SetAllNodes(true);
    host()->Object()->SendNow(message);
    const std::string marker = "after the description";
    ASSERT_EQ(host()->Send(marker.data(), static_cast<int>(marker.size()), nullptr, true, 0, 0, true), 0);
    Received received;
    ASSERT_TRUE(ReceiveOne(client(), &received));
    EXPECT_EQ(Text(received.payload), marker);
    SessionDescription after;
    client()->GetSessionDescription(&after);
    EXPECT_STREQ(after.name, current.name);
}

} // namespace
