// The session layer as a dedicated host, with two clients made of bare transports on loopback: the ready
// handshake hands out slots, a client's car state reaches the other client under the sender's own slot (a
// client cannot speak for another's car), chat is relayed and logged, damaged datagrams are dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "gui/lobby_gizmos.h"
#include "gui/text_value_gizmos.h"
#include "net/NetComm.h"
#include "net/net_wire.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "platform/window/window.h"
#include "presentation/vidman.h"
#include "session/lobby_links.h"
#include "temp_dir.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

namespace {

uint16_t BasePort(int which) {
    return static_cast<uint16_t>(
        30500u + (static_cast<uint32_t>(getpid()) * 7919u + 311u * static_cast<uint32_t>(which)) % 9000u);
}

void IgnoreMessage(GameMessage&) {}

// Keeps the records the transport lists, the host's among them; as a host, answers clock requests with its
// clock and the session it runs once it runs one.
struct ListingCallback : TransportCallback {
    void PlayerData(int, int, int, const void* data, int length) override {
        NetPlayerRecord record;
        if (length > 0 && record.Read(static_cast<const uint8_t*>(data), length)) {
            records.push_back(record);
        }
    }
    bool ClockRequested(int, double* clock, uint8_t* extra, int* extraLength) override {
        if (session < 0) {
            return false;
        }
        *clock = gVidMan.TimeRelative();
        extra[0] = static_cast<uint8_t>(session.load());
        *extraLength = 1;
        return true;
    }
    std::vector<NetPlayerRecord> records;
    std::atomic<int> session{-1};
};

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

    // Hosts a game of that name for up to 8 players, open to joiners; the port it listens on, 0 when it could
    // not host.
    uint16_t HostGame(const char* name) {
        transport_->ResumeWorker();
        SessionDescription* description = transport_->LockSessionDescription();
        if (description == nullptr) {
            return 0;
        }
        description->SetName(name);
        description->flagA = 1;
        description->maxPlayers = 8;
        SessionIdentity identity;
        identity.Make("BUILDTAG_01", "RVTQM", GameSession::kVersion);
        const int hosted = transport_->Host(identity, description, nullptr);
        transport_->UnlockSessionDescription(description);
        if (hosted != 0) {
            return 0;
        }
        transport_->SetInRace(1);
        SessionDescription bound;
        transport_->GetSessionDescription(&bound);
        return bound.Port();
    }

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
    // The host's record as this machine lists it; false while none is listed.
    bool HostRecord(NetPlayerRecord* host) {
        callback_.records.clear();
        transport_->PollPlayerData();
        for (const NetPlayerRecord& record : callback_.records) {
            if (record.IsHost()) {
                *host = record;
                return true;
            }
        }
        return false;
    }
    // As a host: the session its clock answers name from now on.
    void RunSession(int sessionType) { callback_.session = sessionType; }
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
    ListingCallback callback_;
    Transport* transport_ = nullptr;
};

class NetCommHostTest : public testing::Test {
protected:
    void SetUp() override {
        savedPort_ = gPlayerFile.portStart.value;
        gPlayerFile.portStart.value = BasePort(0);
        // The bare clients drive no car: the host relays as it comes (the update scheduler shares out the
        // states of cars in use; its own suite and the three-process run show it).
        savedThrottling_ = gPlayerFile.throttling.value;
        gPlayerFile.throttling.value = 0;
        savedSession_ = gSession.sessionType;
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
        gPlayerFile.throttling.value = savedThrottling_;
        gSession.sessionType = savedSession_;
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
    uint8_t savedThrottling_ = 1;
    int savedSession_ = 0;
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

// The host moves every machine on to the race: a player who never got ready is removed first, and the
// next-session message carries the starting order; a client's own machine is named in it by node.
TEST_F(NetCommHostTest, TheNextSessionRemovesUnreadyPlayersAndCarriesTheStartingOrder) {
    BareClient a("Ada", BasePort(5));
    BareClient b("Bo", BasePort(6));
    const int slotA = JoinAndGetSlot(a);
    ASSERT_GE(slotA, 0);
    ASSERT_EQ(b.transport()->Join(address_.c_str(), nullptr), 0);
    ASSERT_TRUE(RunUntil([&] { return b.transport()->GetState() == 3; }, {&b}));
    b.Publish(); // listed, never ready
    ASSERT_TRUE(RunUntil([&] { return gNetComm.PlayerCount() == 3; }, {&a, &b}));
    ASSERT_TRUE(RunUntil([&] { return gNetComm.CountReadyPlayers() == 1; }, {&a, &b}));

    gSession.sessionType = kSessionRace;
    gDynMan.slots[slotA].scoring.gridPosition = 1; // qualified on pole
    gNetComm.BuildPlaceTable();
    a.received.clear();
    b.received.clear();
    ASSERT_TRUE(gNetComm.RequestNextSession(kSessionWarmup));
    ASSERT_TRUE(RunUntil(
        [&] { return a.Find(4, kNetNextSession) != nullptr && a.Find(4, kNetKick) != nullptr; }, {&a, &b}));
    const GameMessage* kick = a.Find(4, kNetKick);
    EXPECT_EQ(GetI32(kick->payload), b.transport()->GetLocalNodeId());
    NetPlaceTable table;
    const GameMessage* next = a.Find(4, kNetNextSession);
    ASSERT_TRUE(table.Read(next->payload, next->Length()));
    EXPECT_EQ(table.previousSession, kSessionWarmup);
    EXPECT_EQ(next->Length(), 2 + 4 * table.count);
    // Every listed player has a place: the ready one first, then the one without a car.
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(table.nodes[0], a.transport()->GetLocalNodeId());
    const int bo = b.transport()->GetLocalNodeId();
    EXPECT_TRUE(table.nodes[1] == bo || table.nodes[2] == bo);

    // Outside a race the message is the session type alone, and no one is removed.
    gSession.sessionType = kSessionQualify;
    a.received.clear();
    ASSERT_TRUE(gNetComm.RequestNextSession(kSessionPractice4));
    ASSERT_TRUE(RunUntil([&] { return a.Find(4, kNetNextSession) != nullptr; }, {&a}));
    EXPECT_EQ(a.Find(4, kNetNextSession)->Length(), 1);
    EXPECT_EQ(a.Find(4, kNetKick), nullptr);
}

// The race's start goes to the players ready at that moment; a player who gets ready after it (late from the
// warm-up, or slow to load) is sent it with the ready reply, so that its car does not wait on the grid for
// lights it never saw. A new session starts without one.
TEST_F(NetCommHostTest, APlayerReadyAfterTheStartIsToldTheStart) {
    gSession.sessionType = kSessionRace;
    gNetComm.Restart();
    BareClient a("Ada", BasePort(10));
    ASSERT_GE(JoinAndGetSlot(a), 0);
    ASSERT_TRUE(RunUntil([] { return gNetComm.CountReadyPlayers() == 1; }, {&a}));
    PostStartLights(12.0f, StartLightsPayload{34.5f, 40.25f});
    ASSERT_TRUE(RunUntil([&] { return a.Find(4, RaceControlMessage::kStartLights) != nullptr; }, {&a}));

    BareClient b("Bo", BasePort(11));
    ASSERT_GE(JoinAndGetSlot(b), 0);
    ASSERT_TRUE(RunUntil([&] { return b.Find(4, RaceControlMessage::kStartLights) != nullptr; }, {&b}))
        << "the player ready after the start gets it";
    StartLightsPayload told;
    ASSERT_TRUE(ReadStartLights(*b.Find(4, RaceControlMessage::kStartLights), told));
    EXPECT_FLOAT_EQ(told.lightsOn, 34.5f);
    EXPECT_FLOAT_EQ(told.green, 40.25f);

    gNetComm.Restart(); // the race begun again: no start yet
    BareClient c("Cy", BasePort(12));
    ASSERT_GE(JoinAndGetSlot(c), 0);
    ASSERT_TRUE(RunUntil([&] { return c.Find(4, kNetFileCheckSeeds) != nullptr; }, {&c}));
    for (int i = 0; i < 20; ++i) {
        Frame();
        c.Collect();
    }
    EXPECT_EQ(c.Find(4, RaceControlMessage::kStartLights), nullptr);
}

// A joined machine follows the host into its next session by the host's clock answer, which names the
// session the host runs. The host's word comes before it has set the new session up: an answer given
// meanwhile (or a request or answer lost on the way) still names the session it leaves, and the joined
// machine asks again until an answer names the new one.
TEST_F(NetCommHostTest, AJoinedMachineAsksUntilTheHostsAnswerNamesItsNextSession) {
    // Both machines share this process's session globals: each runs with its own mode and session type.
    struct Machine {
        int netMode;
        int sessionType;
    };
    Machine host{gSession.netMode, kSessionWarmup};
    Machine joined{kNetOffline, kSessionWarmup};
    const auto as = [](Machine& machine, auto step) {
        gSession.netMode = machine.netMode;
        gSession.sessionType = machine.sessionType;
        step();
        machine.netMode = gSession.netMode;
        machine.sessionType = gSession.sessionType;
    };
    static int followed = -1;
    followed = -1;
    const NetComm::Links savedLinks = NetComm::links;
    NetComm::links.followSession = [](int sessionType) {
        followed = sessionType;
        gSession.sessionType = sessionType;
    };
    auto client = std::make_unique<NetComm>();
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    };
    const Restore restore{[&] {
        gSession.netMode = joined.netMode;
        client->LeaveSession();
        client->Exit();
        client.reset();
        NetComm::links = savedLinks;
        gSession.netMode = host.netMode;
    }};
    as(host, [&] { Frame(); }); // the host answers for the warm-up
    gPlayerFile.portStart.value = BasePort(9);
    as(joined, [&] { ASSERT_TRUE(client->Join(address_.c_str(), nullptr)); });
    const auto clientFrame = [&] {
        as(joined, [&] {
            gClock.scaledFrameTime = 0.1;
            client->ReceiveStep();
            gQueue1.Flush();
            client->UpdateStep();
            client->RelayStep();
            gQueue2.Flush();
        });
    };
    // A request is asked again every 20 of these frames: about 0.4 s, time enough for its answer on a
    // loaded machine (an answer that comes after the next request is not taken).
    const auto bothUntil = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline && !condition()) {
            as(host, [&] { Frame(); });
            clientFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    };
    ASSERT_TRUE(bothUntil([&] {
        bool in = false;
        as(joined, [&] { in = client->GetMode() == NetComm::kModeClient; });
        return in;
    }));
    as(joined, [&] {
        client->Init();
        client->Restart(); // its clock set to the host's, in the warm-up
    });
    ASSERT_TRUE(bothUntil([] { return gNetComm.CountReadyPlayers() == 1; })) << "the joined player is ready";

    // The host moves on to the race; setting it up, it runs no frame.
    as(host, [&] {
        gSession.sessionType = kSessionRace;
        ASSERT_TRUE(gNetComm.RequestNextSession(kSessionWarmup));
    });
    for (int i = 0; i < 100; ++i) {
        clientFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(followed, -1) << "the host's answers named the warm-up";
    // Its race set up, the host runs its frames again: the next answer names the race.
    as(host, [&] { Frame(); });
    EXPECT_TRUE(bothUntil([] { return followed != -1; }));
    EXPECT_EQ(followed, kSessionRace);
    EXPECT_EQ(joined.sessionType, kSessionRace);
}

// Two players may not race one car when the host checks: the first to name it gets it (whatever the case of
// its name), the second is told it is taken; a name that is not a plain file name gets no answer. The car
// stays taken while the player who has it is in the game, however many others are refused it and leave, and
// is free again once that player has left. (With the check off, its default, the three-process run races
// two players in one kind of car.)
TEST_F(NetCommHostTest, TheVehicleCheckGivesEachCarToOnePlayer) {
    const uint8_t savedCheck = gPlayerFile.uniqueVehicleCheck.value;
    gPlayerFile.uniqueVehicleCheck.value = 1;
    auto a = std::make_unique<BareClient>("Ada", BasePort(7));
    auto b = std::make_unique<BareClient>("Bo", BasePort(8));
    ASSERT_GE(JoinAndGetSlot(*a), 0);
    ASSERT_GE(JoinAndGetSlot(*b), 0);
    // The answers (2 free, 3 taken) to names sent in one go, in order.
    const auto ask = [&](BareClient& client, std::initializer_list<const char*> names, size_t answers) {
        client.received.clear();
        for (const char* name : names) {
            GameMessage query;
            query.SetHeader(4, kNetVehicleQuery, static_cast<int>(std::strlen(name)), 0, 0.0f, kMessageGlobal,
                            gSession.sessionType);
            std::memcpy(query.payload, name, std::strlen(name));
            EXPECT_TRUE(client.Send(query, true));
        }
        std::vector<int> got;
        RunUntil(
            [&] {
                got.clear();
                for (const GameMessage& m : client.received) {
                    if (m.Class() == 4 &&
                        (m.Subtype() == kNetVehicleFree || m.Subtype() == kNetVehicleTaken)) {
                        got.push_back(m.Subtype() == kNetVehicleFree ? 2 : 3);
                    }
                }
                return got.size() >= answers;
            },
            {&client});
        return got;
    };
    EXPECT_EQ(ask(*a, {"DEMO.VEH"}, 1), std::vector<int>{2});
    EXPECT_EQ(ask(*b, {"..\\DEMO.VEH", "demo.veh", "OTHER.VEH"}, 2), (std::vector<int>{3, 2}));
    EXPECT_EQ(gNetComm.VehiclesInUseCount(), 2);

    // The player refused leaves; the next one who names the car is refused too.
    b.reset();
    ASSERT_TRUE(RunUntil([] { return gNetComm.PlayerCount() == 2; }, {a.get()}));
    BareClient c("Cy", BasePort(14));
    ASSERT_GE(JoinAndGetSlot(c), 0);
    EXPECT_EQ(ask(c, {"DEMO.VEH"}, 1), std::vector<int>{3});
    // The player who has it leaves: it is free.
    a.reset();
    ASSERT_TRUE(RunUntil([] { return gNetComm.PlayerCount() == 2; }, {&c}));
    EXPECT_EQ(ask(c, {"DEMO.VEH"}, 1), std::vector<int>{2});
    gPlayerFile.uniqueVehicleCheck.value = savedCheck;
}

// The host closes the track and every machine hears of it; the next session's first frame opens it again.
TEST_F(NetCommHostTest, AClosedTrackOpensAgainWithTheNextSession) {
    BareClient a("Ada", BasePort(9));
    ASSERT_GE(JoinAndGetSlot(a), 0);
    a.received.clear();
    gNetComm.CloseTrack();
    EXPECT_FALSE(gNetComm.TrackOpen());
    ASSERT_TRUE(RunUntil([&] { return a.Find(4, kNetTrackClosed) != nullptr; }, {&a}));
    EXPECT_EQ(a.Find(4, kNetTrackOpened), nullptr);
    gNetComm.Restart();
    ASSERT_TRUE(RunUntil([&] { return a.Find(4, kNetTrackOpened) != nullptr; }, {&a}));
    EXPECT_TRUE(gNetComm.TrackOpen());
}

// A player who joins while the session runs hears no Start of the lobby's: the host's record says that its
// session is under way, and that player's grid page takes it in.
TEST_F(NetCommHostTest, APlayerWhoJoinsDuringTheSessionReadsThatItIsUnderWay) {
    BareClient late("Late", BasePort(13));
    ASSERT_EQ(late.transport()->Join(address_.c_str(), nullptr), 0);
    NetPlayerRecord host;
    ASSERT_TRUE(RunUntil([&] { return late.HostRecord(&host); }, {&late}));
    EXPECT_NE(host.flags & NetPlayerRecord::kFlagUnderWay, 0);
}

// The host's display lost: the program's hook keeps what a quit keeps, and its players hear the host leave,
// as on a quit, instead of waiting out their timeout (the program then ends at once; here it stays, so that
// the player would wait for ever).
TEST_F(NetCommHostTest, AHostWhoseDisplayIsLostTellsItsPlayersItLeaves) {
    BareClient player("Ada", BasePort(15));
    ASSERT_GE(JoinAndGetSlot(player), 0);
    const platform::DisplayLostHook hook = platform::GetDisplayLostHook();
    ASSERT_NE(hook, nullptr) << "the program's linking fills it";
    {
        // What the hook saves goes to a scratch folder.
        TempDir scratch;
        ScopedCurrentDir here(scratch.Path());
        hook(":99");
    }
    EXPECT_FALSE(gNetComm.IsMultiplayer());
    EXPECT_TRUE(RunUntil([&] { return player.transport()->GetState() != 3; }, {&player}))
        << "the player hears that the host left";
}

// Quick chat: Ctrl with 1 .. 0 sends the profile's lines in file order (whatever their keys' numbers), cut
// to 159 characters, at most one every 0.667 s; another modifier, or a line the file lacks, sends nothing.
TEST_F(NetCommHostTest, QuickChatKeysSendTheProfilesLines) {
    TempDir dir;
    const std::string longLine(200, 'x');
    const std::string path = dir.Write("quickChatText.txt", "autochat_05=\"Box this lap\"\n"
                                                            "AUTOCHAT_01 = \"" +
                                                                longLine +
                                                                "\"\n"
                                                                "horn=\"not a chat line\"\n");
    ASSERT_TRUE(gNetComm.LoadQuickChat(path.c_str()));
    ASSERT_EQ(gNetComm.QuickChatCount(), 2);
    BareClient a("Ada", BasePort(7));
    ASSERT_GE(JoinAndGetSlot(a), 0);
    ASSERT_TRUE(RunUntil([&] { return gNetComm.CountReadyPlayers() == 1; }, {&a}));
    // A quiet while: the last quick chat is long enough ago.
    for (int i = 0; i < 80; ++i) {
        Frame();
    }
    constexpr uint16_t kCtrl = Keyboard::kCtrl;
    // Presses the keys for one frame; what the client then got within a while (a short one when nothing
    // is expected).
    const auto press = [&](std::initializer_list<uint16_t> codes, bool expected) {
        Keyboard& keyboard = gHWInput.keyboard;
        keyboard.eventCount = 0;
        for (uint16_t code : codes) {
            keyboard.keyEvents[keyboard.eventCount++] = code;
        }
        a.received.clear();
        Frame();
        keyboard.eventCount = 0;
        for (int i = 0; i < (expected ? 1600 : 40); ++i) {
            a.Collect();
            if (const GameMessage* chat = a.Find(4, kNetChat)) {
                char text[256];
                ReadChatText(chat->payload, chat->Length(), text, sizeof text);
                return std::string(text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string();
    };
    const struct {
        std::initializer_list<uint16_t> codes;
        float pauseBefore;
        std::string sent;
    } cases[] = {
        {{static_cast<uint16_t>(kCtrl | Keyboard::kShift | 2)}, 0.0f, ""},
        {{static_cast<uint16_t>(kCtrl | 11), static_cast<uint16_t>(kCtrl | 2)}, 0.0f, "Box this lap"},
        {{static_cast<uint16_t>(kCtrl | 3)}, 0.0f, ""}, // too soon after the last
        {{static_cast<uint16_t>(kCtrl | 3)}, 0.7f, longLine.substr(0, 159)},
    };
    for (const auto& c : cases) {
        for (float t = 0.0f; t < c.pauseBefore; t += 0.01f) {
            Frame();
        }
        EXPECT_EQ(press(c.codes, !c.sent.empty()), c.sent) << c.sent;
    }
}

// A car's file check sum covers the files its physics file names: a gear file that differs by one byte
// changes it, as the physics file itself does; a physics file that cannot be read fails.
TEST(NetVehicleChecksumTest, CoversTheFilesTheCarNames) {
    TempDir dir;
    const std::string hdv =
        dir.Write("Car/CAR.HDV", "[GENERAL]\nDamageFile=CRASH\n\n[DRIVELINE]\nGearFile=GEARS\n");
    dir.Write("Car/GEARS.INI", "ForwardGears=6\n");
    dir.Write("Car/CRASH.INI", "[PHYSICAL]\nX=1\n");
    // The same physics file where the files it names are not.
    const std::string alone = dir.Write("Alone/CAR.HDV", ReadAll(hdv));
    int32_t first = 0;
    ASSERT_TRUE(NetVehicleChecksum(hdv.c_str(), 91, 38, &first));
    int32_t hdvAlone = 0;
    ASSERT_TRUE(NetVehicleChecksum(alone.c_str(), 91, 38, &hdvAlone));
    EXPECT_NE(first, hdvAlone) << "the named files count";
    int32_t again = 0;
    ASSERT_TRUE(NetVehicleChecksum(hdv.c_str(), 91, 38, &again));
    EXPECT_EQ(again, first);
    dir.Write("Car/GEARS.INI", "ForwardGears=5\n");
    int32_t changed = 0;
    ASSERT_TRUE(NetVehicleChecksum(hdv.c_str(), 91, 38, &changed));
    EXPECT_NE(changed, first) << "one byte of the gear file";
    int32_t missing = 0;
    EXPECT_FALSE(NetVehicleChecksum(dir.File("Car/NONE.HDV").c_str(), 91, 38, &missing));
    EXPECT_EQ(missing, 0);
}

// A dedicated host, which has no window, says on its terminal which port the players join it on and how it
// ends; a host that plays has its menus for that and says nothing there.
TEST(NetCommHostingTest, ADedicatedHostNamesItsPortOnItsTerminal) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    for (const bool dedicated : {true, false}) {
        SCOPED_TRACE(dedicated);
        gPlayerFile.portStart.value = BasePort(dedicated ? 70 : 71);
        testing::internal::CaptureStdout();
        const bool hosted = gNetComm.HostSession("Quiet Cup", dedicated, nullptr);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(hosted);
        SessionDescription bound;
        gNetComm.GetTransport()->GetSessionDescription(&bound);
        const std::string line = "varonda: hosting \"Quiet Cup\" on port " + std::to_string(bound.Port()) +
                                 "; Ctrl+C or a termination signal ends it\n";
        EXPECT_EQ(printed, dedicated ? line : std::string());
        gNetComm.LeaveSession();
        gNetComm.Exit();
        gSession.netMode = kNetOffline;
        gSession.authority = 3;
    }
    gPlayerFile.portStart.value = savedPort;
}

// A game for max players takes that many players: a host that plays is one of them, a dedicated host, which
// drives no car, takes none of the places. Players join one after the other on loopback until one is refused
// as the game being full.
TEST(NetCommHostingTest, AGameTakesAsManyPlayersAsItsMaximumAndADedicatedHostIsNoneOfThem) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const int savedMaxPlayers = gPlayerFile.maxMPPlayers.value;
    const int savedSession = gSession.sessionType;
    gQueue1.Reset();
    gQueue2.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    gQueue2.SetDispatcher(&IgnoreMessage);
    const struct {
        bool dedicated;
        int maxPlayers;
        int joined; // the players that get in besides the host
    } cases[] = {{true, 2, 2}, {true, 3, 3}, {false, 2, 1}, {false, 3, 2}};
    int port = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.dedicated ? "dedicated" : "playing") << " host, max " << c.maxPlayers);
        gPlayerFile.portStart.value = BasePort(port++);
        gPlayerFile.maxMPPlayers.value = c.maxPlayers;
        testing::internal::CaptureStdout();
        const bool hosted = gNetComm.HostSession("Full House", c.dedicated, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(hosted);
        gNetComm.Init();
        gNetComm.Restart();
        SessionDescription description;
        gNetComm.GetTransport()->GetSessionDescription(&description);
        EXPECT_EQ(description.maxPlayers, c.maxPlayers) << "the game announces the maximum it was given";
        const std::string address = "127.0.0.1:" + std::to_string(description.Port());
        // Host frames until the joiner is in (state 3) or refused (state 0), at most 8 s.
        const auto settle = [](BareClient& client) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (std::chrono::steady_clock::now() < deadline) {
                gNetComm.ReceiveStep();
                gQueue1.Flush();
                gNetComm.UpdateStep();
                gNetComm.RelayStep();
                gQueue2.Flush();
                const int state = client.transport()->GetState();
                if (state == 0 || state == 3) {
                    return state;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return -1;
        };
        std::vector<std::unique_ptr<BareClient>> players;
        for (int i = 0; i <= c.joined; ++i) {
            SCOPED_TRACE(i);
            players.push_back(
                std::make_unique<BareClient>(("P" + std::to_string(i)).c_str(), BasePort(port++)));
            BareClient& player = *players.back();
            ASSERT_EQ(player.transport()->Join(address.c_str(), nullptr), 0);
            const int state = settle(player);
            if (i < c.joined) {
                EXPECT_EQ(state, 3) << "a place was left";
            } else {
                EXPECT_EQ(state, 0) << "one more than the game takes";
                char text[80] = {};
                EXPECT_EQ(player.transport()->GetJoinResult(text), 3) << "refused as full";
            }
        }
        players.clear();
        gNetComm.LeaveSession();
        gNetComm.Exit();
        gSession.netMode = kNetOffline;
        gSession.authority = 3;
    }
    gPlayerFile.portStart.value = savedPort;
    gPlayerFile.maxMPPlayers.value = savedMaxPlayers;
    gSession.sessionType = savedSession;
    gQueue1.Reset();
    gQueue2.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
    gQueue2.SetDispatcher(&DispatchGameMessage);
}

// A dedicated host draws nothing: its command line makes the session headless before anything is loaded.
TEST(NetCommCommandLineTest, ADedicatedHostIsHeadless) {
    const bool savedHeadless = gSession.headless;
    gSession.headless = false;
    auto comm = std::make_unique<NetComm>();
    comm->ParseCommandLine("Varonda.exe +host +dedicated");
    EXPECT_TRUE(gSession.headless);
    EXPECT_EQ(gSession.netMode, kNetDedicated);
    gSession.headless = false;
    comm->ParseCommandLine("Varonda.exe +host");
    EXPECT_FALSE(gSession.headless);
    gSession.netMode = kNetOffline;
    gSession.headless = savedHeadless;
}

// A game hosted from the menus runs its lobby step before any session: it takes joiners, lists them, names a
// line of chat after the machine it came from (nobody has a slot yet), and, hosted again after leaving,
// takes joiners again.
TEST(NetCommLobbyTest, TheLobbyTakesJoinersListsThemAndNamesTheirChat) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    gPlayerFile.portStart.value = BasePort(20);
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    const auto runUntil = [](auto condition, BareClient& client) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            gNetComm.LobbyStep();
            gQueue1.Flush();
            client.Collect();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(gNetComm.HostSession("Lobby", false, nullptr));
        SessionDescription description;
        gNetComm.GetTransport()->GetSessionDescription(&description);
        const std::string address = "127.0.0.1:" + std::to_string(description.Port());
        gNetComm.LobbyStep();
        BareClient ada("Ada", BasePort(21 + round));
        ASSERT_EQ(ada.transport()->Join(address.c_str(), nullptr), 0);
        ASSERT_TRUE(runUntil([&] { return ada.transport()->GetState() == 3; }, ada))
            << "the lobby takes joiners";
        ada.Publish();
        const auto listed = [] {
            std::vector<std::string> names;
            NetPlayerRecord record;
            int node = -1;
            for (int i = 0; gNetComm.GetPlayerRecord(i, &record, &node); ++i) {
                names.emplace_back(record.name);
            }
            return names;
        };
        // The record comes after the node: listed, the player has a name.
        ASSERT_TRUE(runUntil(
            [&] {
                const std::vector<std::string> names = listed();
                return std::find(names.begin(), names.end(), "Ada") != names.end();
            },
            ada));
        EXPECT_EQ(listed().size(), 2u) << "the host and the player";
        NetPlayerRecord host;
        ASSERT_TRUE(runUntil([&] { return ada.HostRecord(&host); }, ada));
        EXPECT_EQ(host.flags & NetPlayerRecord::kFlagUnderWay, 0) << "no session yet";

        GameMessage chat;
        chat.SetHeader(4, kNetChat, 2, 0, 0.0f, kMessageGlobal, gSession.sessionType);
        std::memcpy(chat.payload, "hi", 2);
        const int before = gNetComm.ChatLinesAdded();
        ASSERT_TRUE(ada.Send(chat, true));
        ASSERT_TRUE(runUntil([&] { return gNetComm.ChatLinesAdded() > before; }, ada));
        EXPECT_STREQ(gNetComm.ChatLine(gNetComm.ChatLineCount() - 1), "Ada: hi");
        gNetComm.Browser().StopReporting();
        gNetComm.LeaveSession();
    }
    gNetComm.Exit();
    gSession.netMode = kNetOffline;
    gPlayerFile.portStart.value = savedPort;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

// Three players in a lobby (a playing host and two joined players, none ready): a line one player says
// reaches the other already named, never comes back to its sender, and the host's Start reaches both with the
// track its settings name. On a joined machine a named line is shown as it came and the start is taken once.
TEST(NetCommLobbyTest, ChatIsRelayedNamedAndTheHostsStartReachesEveryone) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const std::string savedScene = gPlayerFile.sceneFile.value.Text();
    gPlayerFile.portStart.value = BasePort(30);
    gPlayerFile.sceneFile.Set("Tracks/Kestrel/KESTREL.scn");
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    BareClient ada("Ada", BasePort(31));
    BareClient bo("Bo", BasePort(32));
    const auto runUntil = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            gNetComm.LobbyStep();
            gQueue1.Flush();
            ada.Collect();
            bo.Collect();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(gNetComm.HostSession("Lobby", false, nullptr));
    SessionDescription description;
    gNetComm.GetTransport()->GetSessionDescription(&description);
    const std::string address = "127.0.0.1:" + std::to_string(description.Port());
    gNetComm.LobbyStep();
    for (BareClient* client : {&ada, &bo}) {
        ASSERT_EQ(client->transport()->Join(address.c_str(), nullptr), 0);
        ASSERT_TRUE(runUntil([&] { return client->transport()->GetState() == 3; }));
        client->Publish();
    }
    ASSERT_TRUE(runUntil([] { return gNetComm.PlayerCount() == 3; }));
    ASSERT_TRUE(runUntil([] {
        NetPlayerRecord record;
        int node = -1;
        int named = 0;
        for (int i = 0; gNetComm.GetPlayerRecord(i, &record, &node); ++i) {
            named += std::string(record.name) == "Ada" || std::string(record.name) == "Bo" ? 1 : 0;
        }
        return named == 2;
    })) << "both players' records are in";

    GameMessage chat;
    chat.SetHeader(4, kNetChat, 2, 0, 0.0f, kMessageGlobal, gSession.sessionType);
    std::memcpy(chat.payload, "hi", 2);
    ASSERT_TRUE(ada.Send(chat, true));
    ASSERT_TRUE(runUntil([&] { return bo.Find(4, kNetChat) != nullptr; })) << "the other player hears it";
    const GameMessage* heard = bo.Find(4, kNetChat);
    EXPECT_EQ(heard->Slot(), kNetNamedChatSlot);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(heard->payload), static_cast<size_t>(heard->Length())),
        "Ada: hi");
    EXPECT_STREQ(gNetComm.ChatLine(gNetComm.ChatLineCount() - 1), "Ada: hi");

    ASSERT_TRUE(gNetComm.StartLobbySession());
    ASSERT_TRUE(runUntil([&] { return bo.Find(4, kNetNextTrack) != nullptr && ada.Find(4, kNetNextTrack); }))
        << "the start reaches every joined player";
    EXPECT_EQ(ada.Find(4, kNetChat), nullptr) << "a line is not sent back to its sender";
    SessionDescription joined;
    ASSERT_EQ(bo.transport()->GetSessionDescription(&joined), 0);
    char track[32];
    ASSERT_TRUE(ReadSettingsTrack(joined.payload, joined.payloadLength, track, sizeof track));
    EXPECT_STREQ(track, "KESTREL");

    gNetComm.Browser().StopReporting();
    gNetComm.LeaveSession();
    // This machine as a joined player now (no longer the host).
    const int savedState = gSession.state;
    gSession.state = kStateSetup;
    GameMessage named;
    named.SetHeader(4, kNetChat, 7, kNetNamedChatSlot, 0.0f, kMessageGlobal, gSession.sessionType);
    std::memcpy(named.payload, "Ada: yo", 7);
    gNetComm.HandleMessage(named);
    EXPECT_STREQ(gNetComm.ChatLine(gNetComm.ChatLineCount() - 1), "Ada: yo");
    GameMessage start;
    start.SetHeader(4, kNetNextTrack, 0, 0, 0.0f, kMessageGlobal, gSession.sessionType);
    char taken[32];
    EXPECT_FALSE(gNetComm.TakeLobbyStart(taken, sizeof taken));
    EXPECT_TRUE(gNetComm.HandleMessage(start));
    EXPECT_TRUE(gNetComm.TakeLobbyStart(taken, sizeof taken));
    EXPECT_FALSE(gNetComm.TakeLobbyStart(taken, sizeof taken)) << "taken once";
    gSession.state = savedState;

    // A join that waits for its answer says so; left, nothing.
    const std::string silent = "127.0.0.1:" + std::to_string(BasePort(33));
    EXPECT_STREQ(gNetComm.JoinStatusText(), "");
    ASSERT_TRUE(gNetComm.Join(silent.c_str(), nullptr));
    EXPECT_STREQ(gNetComm.JoinStatusText(), "Joining Session");
    // Joined after the host's Start, which it never heard: the host's record says whether its session is
    // under way, taken once a join.
    gSession.netMode = NetComm::kModeClient;
    NetPlayerRecord hostRecord;
    hostRecord.Reset();
    hostRecord.state = NetPlayerRecord::kBuilt;
    NetPlayerRecord::SetText(hostRecord.name, NetPlayerRecord::kNameSize, "Hosty");
    for (const uint8_t flags :
         {NetPlayerRecord::kFlagHost,
          static_cast<uint8_t>(NetPlayerRecord::kFlagHost | NetPlayerRecord::kFlagUnderWay)}) {
        hostRecord.flags = flags;
        uint8_t bytes[NetPlayerRecord::kBytes];
        hostRecord.Write(bytes);
        gNetComm.OnPlayerData(0, 1, bytes, NetPlayerRecord::kBytes);
        EXPECT_EQ(gNetComm.TakeSessionUnderWay(), (flags & NetPlayerRecord::kFlagUnderWay) != 0)
            << int{flags};
    }
    EXPECT_FALSE(gNetComm.TakeSessionUnderWay()) << "taken once";
    gNetComm.LeaveSession();
    EXPECT_STREQ(gNetComm.JoinStatusText(), "");

    gNetComm.Exit();
    gSession.netMode = kNetOffline;
    gPlayerFile.portStart.value = savedPort;
    gPlayerFile.sceneFile.Set(savedScene.c_str());
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

// The session's name and clock as the lobby's pages show them.
std::string ShownSessionAndClock() {
    std::string texts[2];
    const int indices[2] = {TextValueGizmo::kCurrentSession, TextValueGizmo::kSessionTime};
    for (int i = 0; i < 2; ++i) {
        TextValueGizmo gizmo(indices[i]);
        gizmo.SyncWithData();
        texts[i] = gizmo.caption1.Text();
    }
    return texts[0] + " | " + texts[1];
}

// A player who joins a game shows no session of its own on the lobby's pages: until the host names the
// session it runs (its clock answer, once the joined player's session starts after the host's Start), the
// session's name is blank and its clock not begun; then they are the host's session's. Left, the player's own
// session shows again.
TEST(NetCommLobbyTest, AJoinedPlayerShowsTheHostsSessionNotItsOwnLastOne) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const int32_t savedRate = gPlayerFile.netDataRate.value;
    const int32_t savedRaceSession = gPlayerFile.raceSession.value;
    const float savedInterval = gSession.stateInterval;
    const int savedSession = gSession.sessionType;
    const SessionRules savedRules = gSessionRules;
    const double savedNow = gClock.sessionTime;
    const LobbyLinks savedLobby = gLobbyLinks;
    const int savedState = gSession.state;
    // In the menus, where a joined player waits for the host's Start (a session running takes it otherwise).
    gSession.state = kStateSetup;
    gPlayerFile.portStart.value = BasePort(50);
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    LinkLobby();
    const auto shown = ShownSessionAndClock;
    // This machine's last session: the first practice, 45 minutes left.
    gSession.sessionType = kSessionPractice1;
    gSession.paused = 0;
    gSessionRules.lapLimit = INT32_MAX;
    gSessionRules.phaseStart = 0.0f;
    gSessionRules.sessionEnd = 2800.0f;
    gClock.sessionTime = 100.0;
    ASSERT_EQ(shown(), "PRACTICE 1 | 45:00");

    BareClient host("Hosty", BasePort(51));
    const uint16_t port = host.HostGame("Qualify Cup");
    ASSERT_NE(port, 0);
    const auto runUntil = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            gNetComm.LobbyStep();
            gQueue1.Flush();
            host.transport()->Flush(0);
            host.Collect();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(gNetComm.Join(("127.0.0.1:" + std::to_string(port)).c_str(), nullptr));
    EXPECT_EQ(shown(), " | --:--") << "joining";
    ASSERT_TRUE(runUntil([] { return gNetComm.GetMode() == NetComm::kModeClient; }));
    EXPECT_EQ(shown(), " | --:--") << "joined, in the lobby";

    // The host starts its qualifying session and tells the player.
    host.RunSession(kSessionQualify);
    GameMessage start;
    start.SetHeader(4, kNetNextTrack, 0, 0, 0.0f, kMessageGlobal, kSessionQualify);
    ASSERT_TRUE(host.Send(start, true));
    char track[32];
    ASSERT_TRUE(runUntil([&] { return gNetComm.TakeLobbyStart(track, sizeof track); }));
    EXPECT_EQ(shown(), " | --:--") << "the Start heard, the session not yet named";
    // The player's session starts as the program starts one, and asks the host's clock.
    gNetComm.Init();
    gNetComm.Restart();
    EXPECT_EQ(gSession.sessionType, kSessionQualify);
    // Its clock runs: an hour left.
    gSessionRules.sessionEnd = 3700.0f;
    gClock.sessionTime = 100.0;
    EXPECT_EQ(shown(), "QUALIFYING | 60:00") << "the host's session";

    gNetComm.LeaveSession();
    gSession.sessionType = kSessionPractice1;
    EXPECT_EQ(shown(), "PRACTICE 1 | 60:00") << "left, the player's own";

    gNetComm.Exit();
    gSession.netMode = kNetOffline;
    gSession.authority = 3;
    gSession.stateInterval = savedInterval;
    gSession.sessionType = savedSession;
    gSession.state = savedState;
    gSessionRules = savedRules;
    gClock.sessionTime = savedNow;
    gLobbyLinks = savedLobby;
    gPlayerFile.portStart.value = savedPort;
    gPlayerFile.netDataRate.value = savedRate;
    gPlayerFile.raceSession.value = savedRaceSession;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

// A player who hosts a game from the menus after playing a weekend sees neither that weekend's session nor
// its field on the lobby's pages: until its first session starts, the session's name is blank, its clock not
// begun and the grid empty; once it starts, its own session shows.
TEST(NetCommLobbyTest, AHostsLobbyShowsNoSessionOrFieldOfTheGameItLeft) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const int savedSession = gSession.sessionType;
    const int savedState = gSession.state;
    const float savedInterval = gSession.stateInterval;
    const SessionRules savedRules = gSessionRules;
    const double savedNow = gClock.sessionTime;
    const LobbyLinks savedLobby = gLobbyLinks;
    const int32_t savedRate = gPlayerFile.netDataRate.value;
    gSession.state = kStateSetup;
    gPlayerFile.portStart.value = BasePort(60);
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    LinkLobby();
    const auto shown = ShownSessionAndClock;
    const auto occupied = [] {
        int count = 0;
        for (const VehicleSlot& slot : gDynMan.slots) {
            count += slot.IsOccupied() ? 1 : 0;
        }
        return count;
    };
    // The weekend left behind: its third practice with 18:38 to go, and its field of computer drivers.
    gSession.sessionType = kSessionPractice3;
    gSession.paused = 0;
    gSessionRules.lapLimit = INT32_MAX;
    gSessionRules.phaseStart = 0.0f;
    gSessionRules.sessionEnd = 1218.0f;
    gClock.sessionTime = 100.0;
    for (int i = 0; i < 5; ++i) {
        gDynMan.slots[i].vehicle.SetControl(kControlAI, false);
    }
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    ASSERT_EQ(shown(), "PRACTICE 3 | 18:38");

    ASSERT_NE(gLobbyLinks.hostSession, nullptr);
    ASSERT_TRUE(gLobbyLinks.hostSession("Sunday Cup", ""));
    EXPECT_EQ(shown(), " | --:--") << "hosting, before the Start";
    EXPECT_EQ(occupied(), 0) << "the weekend's field left in the grid";
    EXPECT_EQ(gDynMan.vehicleCount, 0);

    // The host's first session starts as the program starts one.
    gSession.sessionType = kSessionPractice2;
    gNetComm.Init();
    gSessionRules.sessionEnd = 3700.0f;
    EXPECT_EQ(shown(), "PRACTICE 2 | 60:00") << "the game's session";

    gNetComm.Browser().StopReporting();
    gNetComm.LeaveSession();
    gNetComm.Exit();
    gDynMan.ResetAllSlots();
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    gSession.netMode = kNetOffline;
    gSession.authority = 3;
    gSession.stateInterval = savedInterval;
    gSession.sessionType = savedSession;
    gSession.state = savedState;
    gSessionRules = savedRules;
    gClock.sessionTime = savedNow;
    gLobbyLinks = savedLobby;
    gPlayerFile.portStart.value = savedPort;
    gPlayerFile.netDataRate.value = savedRate;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

// A player in a session whose connection to the host is lost (the host's game ended) is taken back to the
// main menu and told why on the menus' page (the pages over a running session show no message centre); the
// front end is told why, for a program without the menus to say as it ends.
TEST(NetCommLobbyTest, APlayerWhoseHostIsGoneIsToldOnTheMenusPage) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const double savedStep = gClock.scaledFrameTime;
    gPlayerFile.portStart.value = BasePort(60);
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    static std::vector<std::string> shown;
    static int lost = 0;
    static std::string why;
    shown.clear();
    lost = 0;
    why.clear();
    const NetComm::Links savedLinks = NetComm::links;
    NetComm::links.showStatus = [](const char* text) {
        shown.emplace_back(text);
        return true;
    };
    NetComm::links.sessionLost = [](const char* text) {
        ++lost;
        why = text;
    };
    auto host = std::make_unique<BareClient>("Hosty", BasePort(61));
    const uint16_t port = host->HostGame("Gone Cup");
    ASSERT_NE(port, 0);
    const auto runUntil = [&](auto step, auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            step();
            gQueue1.Flush();
            if (host != nullptr) {
                host->transport()->Flush(0);
                host->Collect();
            }
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(gNetComm.Join(("127.0.0.1:" + std::to_string(port)).c_str(), nullptr));
    ASSERT_TRUE(
        runUntil([] { gNetComm.LobbyStep(); }, [] { return gNetComm.GetMode() == NetComm::kModeClient; }));
    // In the session the connection to the host is lost (as the transport finds when the host's process has
    // gone: here it is dropped on this side, at once), and the game waits its grace time before it gives up.
    host->RunSession(gSession.sessionType);
    gNetComm.Init();
    gNetComm.Restart();
    gNetComm.GetTransport()->Leave();
    host.reset();
    gClock.scaledFrameTime = 0.5;
    ASSERT_TRUE(runUntil([] { gNetComm.UpdateStep(); }, [] { return lost > 0; })) << "the session is left";
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(shown, std::vector<std::string>{"The connection to the game was lost"});
    // What a program without the menus says on the terminal as it ends.
    EXPECT_EQ(why, "You have been booted: the connection to the game was lost");

    NetComm::links = savedLinks;
    gClock.scaledFrameTime = savedStep;
    gNetComm.LeaveSession();
    gNetComm.Exit();
    gSession.netMode = kNetOffline;
    gSession.authority = 3;
    gPlayerFile.portStart.value = savedPort;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

// A player joined to a host that removes it: the menus show why, as they show a refused join's reason, and
// the lobby's chat keeps the line.
TEST(NetCommLobbyTest, AKickedPlayerIsToldOnTheMenusPage) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    gPlayerFile.portStart.value = BasePort(40);
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    static std::vector<std::string> shown;
    shown.clear();
    const NetComm::Links savedLinks = NetComm::links;
    NetComm::links.showStatus = [](const char* text) {
        shown.emplace_back(text);
        return true;
    };
    BareClient host("Hosty", BasePort(41));
    const uint16_t port = host.HostGame("Kick Cup");
    ASSERT_NE(port, 0);
    const auto runUntil = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            gNetComm.LobbyStep();
            gQueue1.Flush();
            host.transport()->Flush(0);
            host.Collect();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(gNetComm.Join(("127.0.0.1:" + std::to_string(port)).c_str(), nullptr));
    ASSERT_TRUE(runUntil([] { return gNetComm.GetMode() == NetComm::kModeClient; }));
    const int node = gNetComm.LocalNodeId();
    ASSERT_GE(node, 0);

    GameMessage kick;
    kick.SetHeader(4, kNetKick, 4, 255, 0.0f, kMessageGlobal, gSession.sessionType);
    std::memcpy(kick.payload, &node, 4);
    ASSERT_TRUE(host.Send(kick, true));
    ASSERT_TRUE(runUntil([] { return !shown.empty(); })) << "the menus show why the game ended";
    EXPECT_EQ(shown, std::vector<std::string>{"You have been booted"});
    EXPECT_EQ(gNetComm.GetTransport()->GetState(), 0) << "the player is out of the game";
    EXPECT_STREQ(gNetComm.ChatLine(gNetComm.ChatLineCount() - 1), "You have been booted");

    NetComm::links = savedLinks;
    gNetComm.LeaveSession();
    gNetComm.Exit();
    gSession.netMode = kNetOffline;
    gSession.authority = 3;
    gPlayerFile.portStart.value = savedPort;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&DispatchGameMessage);
}

} // namespace
