// The network session's side of finding games, on loopback: a game hosted by the session layer answers the
// list client's queries with its name, players, password flag and whether it takes joiners, and is found by
// a search of the local network; announced, it heartbeats to the list server (here a bare socket of the
// test's); the list is sorted by the page's columns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "net/NetComm.h"
#include "net/serverlist/protocol.h"
#include "net/serverlist/query_reporting.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "net_support/free_port.h"
#include "platform/net/socket.h"

namespace server_browser_test {

namespace {

void IgnoreMessage(GameMessage&) {}

using net_test::FreePort;
using net_test::FreePortSpan;

// A second game beside the session's, answering with fixed keys.
void OtherBasic(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\gamename\\igvmnwse\\gamever\\1.026");
}
void OtherInfo(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\\hostname\\Alpha Cup\\hostport\\4000\\mapname\\Zeta Ring\\numplayers\\5\\maxplayers\\8"
                  "\\gamemode\\openplaying");
}
void OtherRules(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\password\\0");
}
void OtherPlayers(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
}

// The map a host names in its status: the season's event, else the current scene, else none.
std::string HostsMap() {
    char map[SceneEntry::kNameSize] = {};
    if (SeasonRaces::GetEventName(map, sizeof map) == 0 && map[0] != '\0') {
        return map;
    }
    const SceneEntry* scene = gSceneList.GetCurrent();
    return scene != nullptr ? scene->name : "(NO MAP)";
}

class ServerBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        savedPort_ = gPlayerFile.portStart.value;
        savedAnnounce_ = gPlayerFile.announceHost.value;
        savedEnum_ = gPlayerFile.multiplayerEnumType.value;
        savedSort_ = gPlayerFile.gameListSortMethod.value;
        // The network game's computer opponents count among the players a host reports; other suites of the
        // process leave their own number there.
        savedOpponents_ = MultiplayerOpponents().value;
        MultiplayerOpponents().value = 0;
        gPlayerFile.portStart.value = FreePort();
        gQueue1.Reset();
        gQueue2.Reset();
        gQueue1.SetDispatcher(&IgnoreMessage);
        gQueue2.SetDispatcher(&IgnoreMessage);
        queryPort_ = FreePortSpan(ServerBrowserLink::kLanPortSpan, serverlist::kDefaultQueryPortStart,
                                  serverlist::kQueryPortTries);
        listServer_ = platform::OpenDatagramSocket();
        platform::BindSocketTo(listServer_, {0x7F000001u, 0});
        platform::SocketAddress bound;
        platform::LocalAddress(listServer_, &bound);
        const std::string options = "+listserver 127.0.0.1:" + std::to_string(bound.port) +
                                    " +lanbroadcast 127.255.255.255 +queryport " + std::to_string(queryPort_);
        gNetComm.Browser().ParseCommandLine(options.c_str());
        gNetComm.Enter();
    }

    void TearDown() override {
        if (other_ != nullptr) {
            serverlist::QueryReporting::Shutdown(other_);
        }
        platform::CloseSocket(listServer_);
        gNetComm.Post();
        gNetComm.Exit();
        gNetComm.Browser().master = {};
        gNetComm.Browser().broadcastIp = 0xFFFFFFFFu;
        gNetComm.Browser().queryPortOverride = 0;
        gSession.netMode = kNetOffline;
        gSession.authority = 3;
        gSession.sessionType = kSessionPractice1;
        gSession.racePhase = kPhaseBeforeStart;
        gPlayerFile.portStart.value = savedPort_;
        gPlayerFile.announceHost.value = savedAnnounce_;
        gPlayerFile.multiplayerEnumType.value = savedEnum_;
        gPlayerFile.gameListSortMethod.value = savedSort_;
        MultiplayerOpponents().value = savedOpponents_;
        gQueue1.Reset();
        gQueue2.Reset();
        gQueue1.SetDispatcher(&DispatchGameMessage);
        gQueue2.SetDispatcher(&DispatchGameMessage);
    }

    void Host(const char* password, bool announce) {
        gPlayerFile.announceHost.value = announce ? 1 : 0;
        ASSERT_TRUE(gNetComm.HostSession("Loopback Cup", true, password));
        gNetComm.Init();
        gNetComm.Restart();
        ASSERT_TRUE(gNetComm.Browser().reporting);
        SessionDescription description;
        gNetComm.GetTransport()->GetSessionDescription(&description);
        hostPort_ = description.Port();
    }

    void Frame() {
        gClock.scaledFrameTime = 0.01;
        gClock.sessionTime += 0.01;
        gNetComm.ReceiveStep();
        gQueue1.Flush();
        gNetComm.UpdateStep();
        gNetComm.RelayStep();
        gQueue2.Flush();
        if (other_ != nullptr) {
            serverlist::QueryReporting::ProcessQueries(other_);
        }
    }

    // Searches (the local network or the list server, by the profile) and runs frames until the search is
    // over, at most 10 s.
    bool Search() {
        gNetComm.StartServerListUpdate();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame();
            gNetComm.ServerListThink();
            if (gNetComm.ServerListState() == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The listed game of that name: its row, track and whether it is closed; false when not listed.
    static bool Find(const char* name, ServerListRow* row, std::string* map, bool* closed) {
        for (int i = 0; i < gNetComm.GetServerCount(); ++i) {
            char track[64] = {};
            if (gNetComm.GetServerListEntry(i, row, track, sizeof track, closed) &&
                std::string(row->name) == name) {
                *map = track;
                return true;
            }
        }
        return false;
    }

    // The listed order of this test's two games. A local search hears whatever answers in its port span, and
    // other test programs on this machine host games of their own there, so their rows are passed over.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < gNetComm.GetServerCount(); ++i) {
            ServerListRow row;
            if (gNetComm.GetServerListEntry(i, &row, nullptr, 0, nullptr) &&
                (std::string(row.name) == "Loopback Cup" || std::string(row.name) == "Alpha Cup")) {
                names.emplace_back(row.name);
            }
        }
        return names;
    }

    // The heartbeats that reached the list server's port so far.
    std::vector<std::string> Heartbeats() {
        char text[512];
        size_t size = 0;
        platform::SocketAddress from;
        while (platform::ReceiveDatagram(listServer_, text, sizeof text - 1, &size, &from) ==
               platform::SocketResult::kOk) {
            heartbeats_.emplace_back(text, std::min(size, sizeof text - 1));
        }
        return heartbeats_;
    }

    platform::SocketHandle listServer_ = platform::kNoSocket;
    std::vector<std::string> heartbeats_;
    serverlist::QueryReporting* other_ = nullptr;
    uint16_t queryPort_ = 0;
    int hostPort_ = 0;
    decltype(gPlayerFile.portStart.value) savedPort_{};
    decltype(gPlayerFile.announceHost.value) savedAnnounce_{};
    decltype(gPlayerFile.multiplayerEnumType.value) savedEnum_{};
    decltype(gPlayerFile.gameListSortMethod.value) savedSort_{};
    int32_t savedOpponents_ = 0;

    static IntEntry& MultiplayerOpponents() {
        return gPlayerFile.opponents[static_cast<int>(GameMode::Multiplayer)];
    }
};

// A hosted game is found by a search of the local network with what a player needs to choose it; it
// reports itself closed once its race is under way. Without "Announce Host" the list server hears nothing.
TEST_F(ServerBrowserTest, TheLocalSearchFindsTheHostedGameWithItsStatus) {
    Host("secret", false);
    gPlayerFile.multiplayerEnumType.value = 0;
    ASSERT_TRUE(Search());
    EXPECT_STREQ(gNetComm.GameListStatusText(), "");
    ServerListRow row;
    std::string map;
    bool closed = true;
    ASSERT_TRUE(Find("Loopback Cup", &row, &map, &closed)) << "found: " << gNetComm.GetServerCount();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(row.password);
    EXPECT_EQ(row.hostPort, hostPort_);
    EXPECT_EQ(row.otherPlayers, 0) << "a dedicated host is no player";
    EXPECT_GE(row.maxPlayers, 2);
    EXPECT_LT(row.ping, 9999);
    EXPECT_EQ(map, HostsMap())
        << "the map the host is at, whatever event or scene another suite left current";

    gSession.sessionType = kSessionRace;
    gSession.racePhase = kPhaseFormationLap;
    ASSERT_TRUE(Search());
    ASSERT_TRUE(Find("Loopback Cup", &row, &map, &closed));
    EXPECT_TRUE(closed) << "a race under way takes no joiners";
    EXPECT_TRUE(Heartbeats().empty()) << "not announced";
}

// Announced, the game heartbeats to the list server from its query port, and says so when it stops. Beside
// another game the page's sort buttons order the list, the same column twice reversing it.
TEST_F(ServerBrowserTest, AnAnnouncedGameHeartbeatsAndTheListSorts) {
    Host(nullptr, true);
    ASSERT_EQ(serverlist::QueryReporting::Init(&other_, nullptr, queryPort_, "igvmnwse",
                                               ServerBrowserLink::SecretKey(), OtherBasic, OtherInfo,
                                               OtherRules, OtherPlayers, 0, nullptr),
              serverlist::QueryReporting::kInitOk);
    ASSERT_LT(other_->QueryPort(), queryPort_ + ServerBrowserLink::kLanPortSpan);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Heartbeats().empty() && std::chrono::steady_clock::now() < deadline) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(Heartbeats().empty());
    const int ownPort = gNetComm.Browser().query->QueryPort();
    EXPECT_EQ(Heartbeats()[0].rfind("\\heartbeat\\" + std::to_string(ownPort) + "\\gamename\\igvmnwse", 0),
              0u)
        << Heartbeats()[0];

    gPlayerFile.multiplayerEnumType.value = 0;
    ASSERT_TRUE(Search());
    ServerListRow row;
    std::string map;
    bool closed = true;
    ASSERT_TRUE(Find("Loopback Cup", &row, &map, &closed));
    EXPECT_FALSE(row.password);
    ASSERT_TRUE(Find("Alpha Cup", &row, &map, &closed));
    EXPECT_EQ(map, "Zeta Ring");
    EXPECT_EQ(row.otherPlayers, 5);
    EXPECT_EQ(row.maxPlayers, 8);
    EXPECT_EQ(row.hostPort, 4000);

    gPlayerFile.gameListSortMethod.value = 1;
    gNetComm.TakeServerListChanged();
    gNetComm.SortServerList(0, true, true);
    EXPECT_TRUE(gNetComm.TakeServerListChanged());
    EXPECT_EQ(gPlayerFile.gameListSortMethod.value, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha Cup", "Loopback Cup"})) << "a new column: ascending";
    gNetComm.SortServerList(0, true, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Loopback Cup", "Alpha Cup"})) << "the same again: reversed";
    gNetComm.TakeServerListChanged();
    gNetComm.SortServerList(3, true, false);
    EXPECT_FALSE(gNetComm.TakeServerListChanged());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Loopback Cup", "Alpha Cup"})) << "0 players before 5";

    const size_t before = Heartbeats().size();
    gNetComm.Post();
    EXPECT_FALSE(gNetComm.Browser().reporting);
    ASSERT_GT(Heartbeats().size(), before);
    EXPECT_NE(Heartbeats().back().find("\\statechanged\\2"), std::string::npos) << Heartbeats().back();
}

} // namespace

} // namespace server_browser_test
