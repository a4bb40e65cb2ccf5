// The session layer as a dedicated host, with two clients made of bare transports on loopback: the ready
// handshake hands out slots, a client's car state reaches the other client under the sender's own slot (a
// client cannot speak for another's car), chat is relayed and logged, damaged datagrams are dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "net/NetComm.h"
#include "net/net_wire.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"

namespace {

uint16_t BasePort(int which) {
    return static_cast<uint16_t>(
        30500u + (static_cast<uint32_t>(getpid()) * 7919u + 311u * static_cast<uint32_t>(which)) % 9000u);
}

void IgnoreMessage(GameMessage&) {}

// A client of bare transport calls: joins, publishes a record, sends and collects game messages.
class BareClient {
public:
    BareClient(const char* name, uint16_t port) {
        TransportParams params;
        params.type = 0;
        params.callback = &callback_;
        params.port = port;
        std::snprintf(params.applicationText, sizeof params.applicationText, "%s", NetComm::kApplicationText);
        Transport::Create(params, &transport_);
        record_.Reset();
        record_.state = NetPlayerRecord::kBuilt;
        NetPlayerRecord::SetText(record_.name, NetPlayerRecord::kNameSize, name);
    }
    ~BareClient() { Transport::Destroy(&transport_); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    Transport* transport() const { return transport_; }

    void Publish() {
        uint8_t bytes[NetPlayerRecord::kBytes];
        record_.Write(bytes);
        transport_->SetPlayerData(bytes, NetPlayerRecord::kBytes);
    }
    bool Send(GameMessage& message, bool reliable) {
        uint8_t bytes[GameMessage::kWireHeaderSize + GameMessage::kPayloadSize];
        message.WriteTo(bytes, sizeof bytes);
        return transport_->Send(bytes, static_cast<int>(message.WireSize()), nullptr, reliable, 1, 0, true) ==
               0;
    }
    bool SendRaw(const std::vector<uint8_t>& bytes) {
        return transport_->Send(bytes.data(), static_cast<int>(bytes.size()), nullptr, true, 1, 0, true) == 0;
    }
    // Takes everything waiting into received.
    void Collect() {
        uint8_t bytes[GameMessage::kWireHeaderSize + GameMessage::kPayloadSize];
        int length = static_cast<int>(sizeof bytes);
        int sender = -1;
        while (transport_->Receive(bytes, &length, &sender) == 0) {
            GameMessage message;
            if (ReadNetMessage(bytes, static_cast<size_t>(length), sender, &message)) {
                received.push_back(message);
            }
            length = static_cast<int>(sizeof bytes);
        }
    }
    const GameMessage* Find(int messageClass, int subtype) const {
        for (const GameMessage& message : received) {
            if (message.Class() == messageClass && message.Subtype() == subtype) {
                return &message;
            }
        }
        return nullptr;
    }

    NetPlayerRecord record_;
    std::vector<GameMessage> received;

private:
    TransportCallback callback_;
    Transport* transport_ = nullptr;
};

class NetCommHostTest : public testing::Test {
protected:
    void SetUp() override {
        savedPort_ = gPlayerFile.portStart.value;
        gPlayerFile.portStart.value = BasePort(0);
        gQueue1.Reset();
        gQueue2.Reset();
        gQueue1.SetDispatcher(&IgnoreMessage);
        gQueue2.SetDispatcher(&IgnoreMessage);
        ASSERT_TRUE(gNetComm.HostSession("Loopback", true, nullptr));
        ASSERT_EQ(gNetComm.GetMode(), NetComm::kModeDedicated);
        gNetComm.Init();
        gNetComm.Restart();
        SessionDescription description;
        gNetComm.GetTransport()->GetSessionDescription(&description);
        address_ = "127.0.0.1:" + std::to_string(description.Port());
    }

    void TearDown() override {
        gNetComm.Post();
        gNetComm.Exit();
        gSession.netMode = kNetOffline;
        gSession.authority = 3;
        gPlayerFile.portStart.value = savedPort_;
        gQueue1.Reset();
        gQueue2.Reset();
        gQueue1.SetDispatcher(&DispatchGameMessage);
        gQueue2.SetDispatcher(&DispatchGameMessage);
    }

    // One host frame: receive (and relay), update, send; the queues flushed as the frame loop does.
    void Frame() {
        gClock.scaledFrameTime = 0.01;
        gClock.sessionTime += 0.01;
        gNetComm.ReceiveStep();
        gQueue1.Flush();
        gNetComm.UpdateStep();
        gNetComm.RelayStep();
        gQueue2.Flush();
    }

    // Runs host frames (and collects on the clients) until the condition holds, at most 8 s.
    template <typename Condition>
    bool RunUntil(Condition condition, std::initializer_list<BareClient*> clients) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame();
            for (BareClient* client : clients) {
                client->Collect();
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Joins, publishes the record, asks to be ready and takes the slot the host gives.
    int JoinAndGetSlot(BareClient& client) {
        if (client.transport()->Join(address_.c_str(), nullptr) != 0) {
            return -2;
        }
        if (!RunUntil([&] { return client.transport()->GetState() == 3; }, {&client})) {
            return -3;
        }
        client.Publish();
        GameMessage request;
        request.SetHeader(4, kNetReadyRequest, 0, 0, 0.0f, kMessageGlobal, gSession.sessionType);
        client.Send(request, true);
        if (!RunUntil([&] { return client.Find(4, kNetReadyReply) != nullptr; }, {&client})) {
            return -4;
        }
        NetReadyReply reply;
        const GameMessage* answer = client.Find(4, kNetReadyReply);
        if (!reply.Read(answer->payload, answer->Length())) {
            return -5;
        }
        client.record_.slot = static_cast<uint8_t>(reply.slot);
        client.record_.flags = NetPlayerRecord::kFlagReady;
        client.Publish();
        return reply.slot;
    }

    uint16_t savedPort_ = 0;
    std::string address_;
};

TEST_F(NetCommHostTest, SlotsStatesAndChatGoThroughTheHost) {
    BareClient a("Ada", BasePort(1));
    BareClient b("Bo", BasePort(2));
    const int slotA = JoinAndGetSlot(a);
    const int slotB = JoinAndGetSlot(b);
    // The dedicated host took the first slot for itself (it drives no car).
    ASSERT_GE(slotA, 1);
    ASSERT_GE(slotB, 1);
    EXPECT_NE(slotA, slotB);
    EXPECT_TRUE(RunUntil([&] { return a.Find(4, kNetFileCheckSeeds) != nullptr; }, {&a}))
        << "the file check's seeds follow the ready reply";
    ASSERT_TRUE(RunUntil([&] { return gNetComm.CountReadyPlayers() == 2; }, {&a, &b}));
    NetPlayerRecord record;
    int node = -1;
    ASSERT_TRUE(gNetComm.FindPlayerRecord(slotA, &record, &node));
    EXPECT_STREQ(record.name, "Ada");

    // A's car state, claiming B's slot: B gets it under A's slot, and A does not get its own back.
    GameMessage state;
    state.SetHeader(1, 0, 52, slotB, 1.0f, 0, gSession.sessionType);
    std::memset(state.payload, 0, 52);
    PutF32(state.payload, 123.5f);
    a.received.clear();
    ASSERT_TRUE(a.Send(state, false));
    ASSERT_TRUE(RunUntil([&] { return b.Find(1, 0) != nullptr; }, {&a, &b}));
    const GameMessage* relayed = b.Find(1, 0);
    EXPECT_EQ(relayed->Slot(), slotA);
    EXPECT_FLOAT_EQ(GetF32(relayed->payload), 123.5f);
    EXPECT_EQ(a.Find(1, 0), nullptr);

    // Damaged datagrams (a short state, a length that lies) are dropped; chat goes on to the others.
    std::vector<uint8_t> cut(8 + 52, 0);
    GameMessage whole;
    whole.SetHeader(1, 0, 52, slotA, 1.0f, 0, gSession.sessionType);
    ASSERT_TRUE(whole.WriteTo(cut.data(), cut.size()));
    cut.pop_back();
    ASSERT_TRUE(a.SendRaw(cut));
    ASSERT_TRUE(a.SendRaw(std::vector<uint8_t>(5, 0xFF)));
    GameMessage chat;
    const char text[] = "see you at turn one";
    chat.SetHeader(4, kNetChat, static_cast<int>(std::strlen(text)), 0, 1.0f, kMessageGlobal,
                   gSession.sessionType);
    std::memcpy(chat.payload, text, std::strlen(text));
    b.received.clear();
    ASSERT_TRUE(a.Send(chat, true));
    ASSERT_TRUE(RunUntil([&] { return b.Find(4, kNetChat) != nullptr; }, {&a, &b}));
    char got[64];
    ReadChatText(b.Find(4, kNetChat)->payload, b.Find(4, kNetChat)->Length(), got, sizeof got);
    EXPECT_STREQ(got, text);
    EXPECT_EQ(b.Find(1, 0), nullptr) << "the damaged state was passed on";
    ASSERT_GE(gNetComm.ChatLineCount(), 1);
    EXPECT_STREQ(gNetComm.ChatLine(gNetComm.ChatLineCount() - 1), "Ada: see you at turn one");
}

TEST_F(NetCommHostTest, APlayerWhoLeavesFreesTheSlotAndAReadyRequestAgainKeepsIt) {
    auto a = std::make_unique<BareClient>("Ada", BasePort(3));
    const int slotA = JoinAndGetSlot(*a);
    ASSERT_GE(slotA, 0);
    // Asking again while driving: slot -1, the player keeps the slot.
    a->received.clear();
    GameMessage request;
    request.SetHeader(4, kNetReadyRequest, 0, 0, 0.0f, kMessageGlobal, gSession.sessionType);
    a->Send(request, true);
    ASSERT_TRUE(RunUntil([&] { return a->Find(4, kNetReadyReply) != nullptr; }, {a.get()}));
    NetReadyReply reply;
    ASSERT_TRUE(reply.Read(a->Find(4, kNetReadyReply)->payload, NetReadyReply::kBytes));
    EXPECT_EQ(reply.slot, -1);
    a.reset();
    ASSERT_TRUE(RunUntil([&] { return gNetComm.CountReadyPlayers() == 0; }, {}));
    BareClient b("Bo", BasePort(4));
    EXPECT_EQ(JoinAndGetSlot(b), slotA) << "the slot went back to the pool";
}

} // namespace
