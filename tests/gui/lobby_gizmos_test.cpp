// The lobby's gizmos over links of the test's own: a player list, a chat log and the calls the buttons make.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/game.h"
#include "game/plrfile.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/gizmo_layer.h"
#include "gui/lobby_gizmos.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/options.h"
#include "gui/selection_lists.h"
#include "gui/text_input_gizmos.h"
#include "gui/weekend_flow.h"

namespace {

// What the links answer and what they were asked.
struct FakeSession {
    std::vector<LobbyPlayer> players;
    std::vector<std::string> chat;
    int chatAdded = 0;
    bool server = true;
    int localNode = 1;
    bool ready = false;
    std::vector<std::string> sent;
    std::vector<int> kicked;
    std::string hostedName;
    std::string hostedPassword;
    std::string joinPassword;
    std::string added;
    int joined = -1;
};
FakeSession* gFake = nullptr;

class LobbyGizmosTest : public ::testing::Test {
protected:
    void SetUp() override {
        gFake = &fake_;
        savedLobby_ = gLobbyLinks;
        savedBrowser_ = gMultiplayerLinks;
        savedInputs_ = gTextInputs;
        savedMode_ = gPlayerFile.settingsType.value;
        // The buttons act on whether a session runs: each test starts in the menus, whatever state an earlier
        // test of the shard left.
        savedSessionState_ = gSession.state;
        gSession.state = kStateSetup;
        LobbyLinks& l = gLobbyLinks;
        l.step = nullptr;
        l.playerCount = [] { return static_cast<int>(gFake->players.size()); };
        l.getPlayer = [](int i, LobbyPlayer* p) {
            if (i < 0 || i >= static_cast<int>(gFake->players.size())) {
                return false;
            }
            *p = gFake->players[static_cast<size_t>(i)];
            return true;
        };
        l.localNodeId = [] { return gFake->localNode; };
        l.isServer = [] { return gFake->server; };
        l.chatLineCount = [] { return static_cast<int>(gFake->chat.size()); };
        l.chatLine = [](int i) { return gFake->chat[static_cast<size_t>(i)].c_str(); };
        l.chatLinesAdded = [] { return gFake->chatAdded; };
        l.sendChat = [](const char* text) {
            gFake->sent.emplace_back(text);
            return true;
        };
        l.setReady = [](bool ready) { gFake->ready = ready; };
        l.isReady = [] { return gFake->ready; };
        l.kick = [](int node) {
            gFake->kicked.push_back(node);
            return true;
        };
        l.hostSession = [](const char* name, const char* password) {
            gFake->hostedName = name;
            gFake->hostedPassword = password;
            return true;
        };
        l.commandLineGameName = nullptr;
        l.readSession = nullptr;
    }
    void TearDown() override {
        gLobbyLinks = savedLobby_;
        gMultiplayerLinks = savedBrowser_;
        gTextInputs = savedInputs_;
        gPlayerFile.settingsType.Set(savedMode_);
        gSession.state = savedSessionState_;
        gFake = nullptr;
    }

    static LobbyPlayer Player(const char* name, int node, bool ready, bool host) {
        LobbyPlayer player;
        std::snprintf(player.name, sizeof player.name, "%s", name);
        player.nodeId = node;
        player.ready = ready;
        player.host = host;
        return player;
    }

    // Adds chat lines as the session's log does: it keeps the 64 newest.
    void Say(int count) {
        for (int i = 0; i < count; ++i) {
            fake_.chat.push_back("line " + std::to_string(fake_.chatAdded++));
            if (fake_.chat.size() > 64) {
                fake_.chat.erase(fake_.chat.begin());
            }
        }
    }

    DirtyRectPoolScope pool_;
    AppGizmoMan man_;
    FakeSession fake_;
    LobbyLinks savedLobby_;
    MultiplayerLinks savedBrowser_;
    TextInputBuffers savedInputs_;
    int32_t savedMode_ = 0;
    decltype(gSession.state) savedSessionState_{};
};

// Each player with readiness; an unchanged list keeps its rows and selection, a change rebuilds it. Kick is
// the host's, for another player chosen, and removes that player's node.
TEST_F(LobbyGizmosTest, ThePlayersShowTheirReadinessAndTheHostKicksTheChosenOne) {
    fake_.players = {Player("Hosty", 1, false, true), Player("Ada", 7, false, false)};
    LobbyPlayerList list;
    list.OnPageEnter();
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_STREQ(list.GetRowText(0), "Hosty\tHost");
    EXPECT_STREQ(list.GetRowText(1), "Ada\tNot ready");

    LobbyButton kick(LobbyButton::kKick);
    kick.OnSync();
    EXPECT_TRUE(kick.IsDisabled()) << "nobody chosen";
    list.Select(1, false);
    kick.OnSync();
    EXPECT_TRUE(kick.IsDisabled()) << "the host cannot remove itself";
    list.Select(2, false);
    list.SyncWithData();
    EXPECT_EQ(list.SelectedNode(), 7) << "an unchanged list keeps the selection";
    kick.OnSync();
    EXPECT_FALSE(kick.IsDisabled());
    kick.OnReleased();
    EXPECT_EQ(fake_.kicked, std::vector<int>{7});

    fake_.players[1].ready = true;
    list.SyncWithData();
    EXPECT_STREQ(list.GetRowText(1), "Ada\tReady");
    fake_.server = false;
    kick.OnSync();
    EXPECT_TRUE(kick.IsDisabled()) << "only the host kicks";
    fake_.players.pop_back();
    list.SyncWithData();
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.SelectedNode(), -1) << "a player gone is no longer chosen";
    list.OnPageLeave();
}

// With no player chosen in the list, the host kicks the driver of the car chosen on its grid, but not while
// the grid shows a car's laps, and not a computer's car.
TEST_F(LobbyGizmosTest, TheHostKicksTheDriverOfTheCarChosenOnItsGrid) {
    gLobbyLinks.nodeOfSlot = [](int slot) { return slot == 3 ? 7 : -1; };
    auto* grid = dynamic_cast<RaceGridList*>(man_.CreateGizmo("APP_Unique_SelBox_HostRaceGrid"));
    ASSERT_NE(grid, nullptr);
    grid->AddRow("1\tAda", "", "", "3", false);
    grid->AddRow("2\tComputer", "", "", "5", false);
    LobbyButton kick(LobbyButton::kKick);
    kick.manager = &man_;
    kick.OnSync();
    EXPECT_TRUE(kick.IsDisabled()) << "no car chosen";
    struct Case {
        int row;
        int lapListCar;
        bool kicks;
    };
    for (const Case& c : {Case{1, -1, true}, Case{1, 3, false}, Case{2, -1, false}}) {
        fake_.kicked.clear();
        grid->Select(c.row, false);
        grid->lapListCar = c.lapListCar;
        kick.OnSync();
        EXPECT_EQ(kick.IsDisabled(), !c.kicks) << c.row << " " << c.lapListCar;
        kick.OnReleased();
        EXPECT_EQ(fake_.kicked, c.kicks ? std::vector<int>{7} : std::vector<int>{}) << c.row;
    }
}

// The chat box takes each new line of the log once, keeps the 64 newest, and after more lines than the log
// holds shows the ones still kept. A game hosted or joined starts both boxes empty.
TEST_F(LobbyGizmosTest, TheChatBoxTakesEachNewLineOnceAndKeepsTheNewest) {
    auto* box =
        dynamic_cast<LobbyChatBox*>(man_.CreateGizmo("APP_Unique_Selbox_Multiplayer_ChatOutput_Client"));
    ASSERT_NE(box, nullptr);
    box->Refresh();
    Say(3);
    box->OnPageEnter();
    ASSERT_EQ(box->RowCount(), 3);
    box->SyncWithData();
    EXPECT_EQ(box->RowCount(), 3) << "no line twice";
    Say(62);
    box->SyncWithData();
    ASSERT_EQ(box->RowCount(), 64);
    EXPECT_STREQ(box->GetRowText(0), "line 1") << "the 65th line removes the first";
    EXPECT_STREQ(box->GetRowText(63), "line 64");
    Say(100);
    box->SyncWithData();
    ASSERT_EQ(box->RowCount(), 64);
    EXPECT_STREQ(box->GetRowText(0), "line 101");
    EXPECT_STREQ(box->GetRowText(63), "line 164");

    LobbyChatBox::ClearAll(&man_);
    box->OnPageEnter();
    EXPECT_EQ(box->RowCount(), 0) << "an earlier game's lines";
    Say(1);
    box->SyncWithData();
    ASSERT_EQ(box->RowCount(), 1);
    EXPECT_STREQ(box->GetRowText(0), "line 165");
}

// Enter on the chat line sends its first 159 characters and empties it; an empty line sends nothing, and
// neither does a line left when the field loses the keyboard.
TEST_F(LobbyGizmosTest, TheChatLineSendsWhatWasTypedOnce) {
    TextInputGizmo field(TextInputGizmo::kChatInput);
    field.Refresh();
    field.OnEditEnd();
    EXPECT_TRUE(fake_.sent.empty());
    const std::string longLine(200, 'x');
    field.SetText(longLine.c_str());
    field.OnEditEnd();
    ASSERT_EQ(fake_.sent.size(), 1u);
    EXPECT_EQ(fake_.sent[0], std::string(159, 'x'));
    EXPECT_STREQ(field.GetText(), "");

    // A click elsewhere took the keyboard: the line ends unsent.
    field.manager = &man_;
    field.SetText("half a line");
    field.SetEditing(false);
    EXPECT_EQ(fake_.sent.size(), 1u);
}

// The host page's OK opens the game under the name typed with the password typed, else under the player's
// name; the profile then runs its network game's settings. Ready says ready and not ready by turns.
TEST_F(LobbyGizmosTest, HostingTakesTheTypedNameAndPasswordAndReadyToggles) {
    // No game is open yet.
    fake_.server = false;
    LobbyButton ok(LobbyButton::kSettingsOK);
    ok.manager = &man_;
    std::snprintf(gTextInputs.gameName, sizeof gTextInputs.gameName, "Sunday Cup");
    std::snprintf(gTextInputs.gamePassword, sizeof gTextInputs.gamePassword, "secret");
    ok.OnReleased();
    EXPECT_EQ(fake_.hostedName, "Sunday Cup");
    EXPECT_EQ(fake_.hostedPassword, "secret");
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::Multiplayer));
    gTextInputs.gameName[0] = '\0';
    ok.OnReleased();
    char player[64] = {};
    gPlayerFile.GetPlayerName(player, sizeof player);
    EXPECT_EQ(fake_.hostedName, std::string(player).substr(0, 31));

    LobbyButton ready(LobbyButton::kReady);
    for (bool expected : {true, false}) {
        ready.OnReleased();
        EXPECT_EQ(fake_.ready, expected);
        ready.OnSync();
        EXPECT_STREQ(ready.caption1.Text(), expected ? "Not Ready" : "Ready");
    }
}

// A password typed in the join page's password field goes with the join, instead of asking for it again; an
// address typed in the address field is the one added to the list.
TEST_F(LobbyGizmosTest, TheTypedPasswordAndAddressGoWithTheJoinAndTheAdd) {
    MultiplayerLinks& links = gMultiplayerLinks;
    links = MultiplayerLinks{};
    links.getServerCount = [] { return 1; };
    links.getServerListEntry = [](int, GameListEntry* entry, char*, int, bool* closed) {
        if (entry != nullptr) {
            std::snprintf(entry->name, sizeof entry->name, "Locked Cup");
            entry->password = true;
            entry->maxPlayers = 8;
            entry->ping = 20;
        }
        if (closed != nullptr) {
            *closed = false;
        }
        return true;
    };
    links.joinServer = [](int index, const char* password) {
        gFake->joined = index;
        gFake->joinPassword = password;
        return true;
    };
    auto* list = dynamic_cast<GameListBox*>(man_.CreateGizmo("APP_Unique_Selbox_Multiplayer_GameList"));
    ASSERT_NE(list, nullptr);
    list->Fill();
    ASSERT_EQ(list->Select(1, false), 0);
    Gizmo* made = man_.CreateGizmo("APP_Button_Multiplayer_Join");
    auto* join = dynamic_cast<MultiplayerButton*>(made);
    ASSERT_NE(join, nullptr);
    join->manager = &man_;
    TextInputGizmo field(TextInputGizmo::kMultiGamePassword);
    field.Refresh();
    field.SetText("letmein");
    join->OnReleased();
    EXPECT_EQ(fake_.joined, 0);
    EXPECT_EQ(fake_.joinPassword, "letmein");
    delete made;

    links.addServerByAddress = [](const char* address) {
        gFake->added = address;
        return true;
    };
    TextInputGizmo address(TextInputGizmo::kHostAddress);
    address.Refresh();
    address.SetText("127.0.0.1:4000");
    MultiplayerButton add(MultiplayerButton::kAddServer);
    add.OnReleased();
    EXPECT_EQ(fake_.added, "127.0.0.1:4000");
}

// The host's Start tells the players and takes the session on; a joined player's lobby follows when the host
// started, once. Start is the host's alone. The most players step within 2 to 24, and the join status line
// shows the join's text while a join waits, nothing otherwise.
TEST_F(LobbyGizmosTest, TheHostStartsTheJoinedPlayersFollowAndTheStatusLinesShow) {
    static int told = 0;
    static int starts = 0;
    told = 0;
    starts = 0;
    gLobbyLinks.startSession = [] {
        ++told;
        return true;
    };
    gLobbyLinks.takeSessionStart = [] { return starts-- > 0; };
    const int savedState = gFrontEndState;
    LobbyButton start(LobbyButton::kStartSession);
    fake_.server = false;
    start.OnSync();
    EXPECT_TRUE(start.IsDisabled());
    gFrontEndState = 0;
    start.OnReleased();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(gFrontEndState, 0);
    fake_.server = true;
    start.OnSync();
    EXPECT_FALSE(start.IsDisabled());
    start.OnReleased();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(gFrontEndState, Options::kFrontEndSession);

    LobbyPlayerList list;
    for (const bool server : {true, false}) {
        fake_.server = server;
        gFrontEndState = 0;
        starts = 1;
        list.SyncWithData();
        EXPECT_EQ(gFrontEndState, server ? 0 : Options::kFrontEndSession) << server;
        gFrontEndState = 0;
        list.SyncWithData();
        EXPECT_EQ(gFrontEndState, 0) << "followed once";
    }
    gFrontEndState = savedState;

    const int32_t savedMost = gPlayerFile.maxMPPlayers.value;
    MaxPlayersSpinBox most;
    for (const auto& [from, forward, to] : {std::tuple{8, true, 9}, {24, true, 24}, {2, false, 2}}) {
        gPlayerFile.maxMPPlayers.value = from;
        most.Step(forward);
        EXPECT_EQ(gPlayerFile.maxMPPlayers.value, to) << from;
        EXPECT_EQ(std::string(most.GetText()), std::to_string(to));
    }
    gPlayerFile.maxMPPlayers.value = savedMost;

    static const char* status = nullptr;
    gMultiplayerLinks.joinStatusText = [] { return status; };
    MultiplayerStatusText line(MultiplayerStatusText::kJoinStatus);
    for (const char* text : {"Joining Session: 12", "", static_cast<const char*>(nullptr)}) {
        status = text;
        line.SyncWithData();
        EXPECT_STREQ(line.caption1.Text(), text != nullptr ? text : "");
    }
}

// The game list: a game not yet answered (ping 9999) is left out, one just under it listed; each row in the
// font of whether the game can be joined (a closed game grey even with a password). A refill keeps the game
// chosen while its row reads the same and loses it when its players or ping change. With no game the list
// says whether it still searches. Join on a game with a password and none typed asks for it instead of
// joining. On entering, only the local network's page searches by itself, once.
TEST_F(LobbyGizmosTest, TheGameListShowsWhatCanBeJoinedAndKeepsTheChoiceWhileItsRowReadsTheSame) {
    struct Game {
        const char* name;
        int ping;
        bool password;
        bool closed;
    };
    static std::vector<Game> games;
    static int state = 0;
    static int searches = 0;
    games = {{"Open Cup", 20, false, false},
             {"Locked Cup", 30, true, false},
             {"Closed Cup", 40, true, true},
             {"Far Cup", 9999, false, false},
             {"Near Cup", 9998, false, false}};
    state = 0;
    searches = 0;
    MultiplayerLinks& links = gMultiplayerLinks;
    links = MultiplayerLinks{};
    links.getServerCount = [] { return static_cast<int>(games.size()); };
    links.serverListState = [] { return state; };
    links.getServerListEntry = [](int index, GameListEntry* entry, char* map, int size, bool* closed) {
        if (index < 0 || index >= static_cast<int>(games.size())) {
            return false;
        }
        const Game& game = games[static_cast<size_t>(index)];
        std::snprintf(entry->name, sizeof entry->name, "%s", game.name);
        entry->players = 1;
        entry->maxPlayers = 8;
        entry->ping = game.ping;
        entry->password = game.password;
        if (map != nullptr && size > 0) {
            std::snprintf(map, static_cast<size_t>(size), "Kestrel");
        }
        if (closed != nullptr) {
            *closed = game.closed;
        }
        return true;
    };
    links.joinServer = [](int index, const char*) {
        gFake->joined = index;
        return true;
    };
    links.startServerListUpdate = [] { ++searches; };
    auto* list = dynamic_cast<GameListBox*>(man_.CreateGizmo("APP_Unique_Selbox_Multiplayer_GameList"));
    ASSERT_NE(list, nullptr);
    list->Fill();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Open Cup\tKestrel\t1/8\t20", GameListBox::kOpenFont},
        {"Locked Cup\tKestrel\t1/8\t30", GameListBox::kPasswordFont},
        {"Closed Cup\tKestrel\t1/8\t40", GameListBox::kClosedFont},
        {"Near Cup\tKestrel\t1/8\t9998", GameListBox::kOpenFont}};
    ASSERT_EQ(list->RowCount(), static_cast<int>(expected.size()));
    for (int r = 0; r < list->RowCount(); ++r) {
        EXPECT_EQ(list->GetRowText(r), expected[static_cast<size_t>(r)].first);
        EXPECT_EQ(list->GetRowVariable(r), expected[static_cast<size_t>(r)].second) << r;
    }

    ASSERT_EQ(list->Select(2, false), 0);
    list->Fill();
    EXPECT_STREQ(list->GetSelectedText(), "Locked Cup\tKestrel\t1/8\t30") << "the same row, still chosen";
    // Join on it with no password typed: the password page instead of a join.
    gTextInputs.gamePassword[0] = '\0';
    MultiplayerButton join(MultiplayerButton::kJoin);
    join.manager = &man_;
    join.OnReleased();
    EXPECT_EQ(fake_.joined, -1);
    EXPECT_EQ(join.joinWait, 0.0f);
    games[1].ping = 31;
    list->Fill();
    EXPECT_EQ(list->GetSelectedRow(), nullptr) << "its ping changed";

    for (const auto& [searching, line] : {std::pair{2, "Searching..."}, {0, "No Games Available"}}) {
        games.clear();
        state = searching;
        list->Fill();
        ASSERT_EQ(list->RowCount(), 1);
        EXPECT_STREQ(list->GetRowText(0), line);
        EXPECT_EQ(list->selectable, 0);
    }

    const auto savedEnum = gPlayerFile.multiplayerEnumType.value;
    const auto savedAuto = gPlayerFile.gamelistAutoRefreshLAN.value;
    gPlayerFile.gamelistAutoRefreshLAN.value = 1;
    for (const auto& [type, after] : {std::pair{1, 0}, {0, 1}, {0, 1}}) {
        gPlayerFile.multiplayerEnumType.value = type;
        list->OnPageEnter();
        EXPECT_EQ(searches, after) << "looking on " << type;
    }
    gPlayerFile.multiplayerEnumType.value = savedEnum;
    gPlayerFile.gamelistAutoRefreshLAN.value = savedAuto;
}

// A player who joined after the host's Start never hears it: its grid page (not its first page, where it
// still chooses its car) takes it into the session under way, once; a host's page or a session already
// running asks nothing.
TEST_F(LobbyGizmosTest, APlayerWhoJoinedAfterTheStartGoesInFromItsGridPage) {
    static int asked = 0;
    asked = 0;
    gLobbyLinks.takeSessionStart = [] { return false; };
    gLobbyLinks.takeSessionUnderWay = [] { return ++asked == 1; };
    auto* layer = new GizmoLayer(false);
    man_.AddLayer(layer);
    GizmoPage* pages[2] = {new GizmoPage(), new GizmoPage()};
    pages[0]->SetName("CLIENT TEAM SELECT");
    pages[1]->SetName("MPCLIENTGRID");
    for (GizmoPage* page : pages) {
        layer->AddPage(page);
    }
    LobbyPlayerList list;
    list.manager = &man_;
    const int savedFrontEnd = gFrontEndState;
    fake_.server = false;
    struct Case {
        GizmoPage* page;
        bool server;
        int state;
        int asks;
        int frontEnd;
    };
    const Case cases[] = {
        {pages[0], false, kStateSetup, 0, 0},   {pages[1], true, kStateSetup, 0, 0},
        {pages[1], false, kStateRunning, 0, 0}, {pages[1], false, kStateSetup, 1, Options::kFrontEndSession},
        {pages[1], false, kStateSetup, 2, 0},
    };
    for (const Case& c : cases) {
        man_.ShowPage(c.page, GizmoMan::kTransitionNone);
        fake_.server = c.server;
        gSession.state = c.state;
        gFrontEndState = 0;
        list.SyncWithData();
        EXPECT_EQ(asked, c.asks) << c.page->Name() << " " << c.server << " " << c.state;
        EXPECT_EQ(gFrontEndState, c.frontEnd) << c.page->Name() << " " << c.server << " " << c.state;
    }
    gFrontEndState = savedFrontEnd;
}

// A join that succeeds narrows the network game's team list by the game database's "Game Filter".
TEST_F(LobbyGizmosTest, AJoinThatSucceedsFiltersTheTeamListByTheGameDatabase) {
    MultiplayerLinks& links = gMultiplayerLinks;
    links = MultiplayerLinks{};
    links.getServerCount = [] { return 1; };
    links.getServerListEntry = [](int, GameListEntry* entry, char*, int, bool* closed) {
        if (entry != nullptr) {
            std::snprintf(entry->name, sizeof entry->name, "Open Cup");
            entry->maxPlayers = 8;
            entry->ping = 20;
        }
        if (closed != nullptr) {
            *closed = false;
        }
        return true;
    };
    links.joinServer = [](int, const char*) { return true; };
    links.joinState = [] { return 0; };
    links.joined = [] { return true; };
    gLobbyLinks.readSession = [](char* name, int size, int* maxPlayers) {
        std::snprintf(name, static_cast<size_t>(size), "Open Cup");
        *maxPlayers = 8;
        return true;
    };
    NameTreeNode* added = nullptr;
    if (gGameDatabase.Find("Game Filter") == nullptr) {
        added = gGameDatabase.Add("Game Filter", "NOT: Old", nullptr, nullptr);
    }
    const std::string filter = gGameDatabase.GetValue("Game Filter");
    auto* teams = dynamic_cast<TeamSelectBox*>(man_.CreateGizmo("APP_Unique_ScrollBox_MP_TeamSelect"));
    ASSERT_NE(teams, nullptr);
    teams->gameFilter.Assign("stale");
    auto* list = dynamic_cast<GameListBox*>(man_.CreateGizmo("APP_Unique_Selbox_Multiplayer_GameList"));
    ASSERT_NE(list, nullptr);
    list->Fill();
    ASSERT_EQ(list->Select(1, false), 0);
    MultiplayerButton join(MultiplayerButton::kJoin);
    join.manager = &man_;
    AppGizmoMan* savedApp = gAppGizmoMan;
    gAppGizmoMan = &man_;
    // The join remembers the profile's own database and car: kept for the tests after this one.
    const std::string savedDatabase = gPlayerFile.previousGameDatabase.value.Text();
    const std::string savedVehicle = gPlayerFile.previousVehicleFile.value.Text();
    // The host's settings are applied before the filter is read from the database they name.
    static TeamSelectBox* filtered = nullptr;
    static std::string filterWhenApplied;
    filtered = teams;
    filterWhenApplied.clear();
    const WeekendLinks savedWeekendLinks = gWeekendLinks;
    gWeekendLinks.applyHostSettings = [] {
        filterWhenApplied = filtered->gameFilter.Text();
        return true;
    };
    join.OnReleased();
    join.OnSync();
    gWeekendLinks = savedWeekendLinks;
    gAppGizmoMan = savedApp;
    EXPECT_EQ(filterWhenApplied, "stale") << "the join applies the host's settings, then filters";
    gPlayerFile.previousGameDatabase.Set(savedDatabase.c_str());
    gPlayerFile.previousVehicleFile.Set(savedVehicle.c_str());
    EXPECT_EQ(std::string(teams->gameFilter.Text()), filter);
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int32_t>(GameMode::Multiplayer));
    if (added != nullptr) {
        gGameDatabase.RemoveNode(added);
    }
}

// Once the game is open the host page's OK changes it instead of opening another: before the start the
// game's settings follow the profile, during a session (its caption then says so) every player is sent on to
// the next track. During a session Start and Ready are off and do nothing.
TEST_F(LobbyGizmosTest, OnceOpenTheHostsOKChangesTheGameAndDuringASessionSendsTheNextTrack) {
    static int updates = 0;
    static int nexts = 0;
    static bool nextSent = true;
    static int told = 0;
    updates = 0;
    nexts = 0;
    told = 0;
    gLobbyLinks.updateSession = [] {
        ++updates;
        return true;
    };
    gLobbyLinks.sendNextTrack = [] {
        ++nexts;
        return nextSent;
    };
    gLobbyLinks.startSession = [] {
        ++told;
        return true;
    };
    const auto savedState = gSession.state;
    fake_.server = true;
    LobbyButton ok(LobbyButton::kSettingsOK);
    ok.manager = &man_;
    ok.caption1.Assign("Host");
    gSession.state = kStateSetup;
    ok.OnSync();
    EXPECT_STREQ(ok.caption1.Text(), "Host");
    EXPECT_EQ(ok.OnReleased(), -1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(nexts, 0);
    EXPECT_TRUE(fake_.hostedName.empty()) << "the open game is not opened again";

    gSession.state = kStateRunning;
    ok.OnSync();
    const std::string during = ok.caption1.Text();
    for (const bool sent : {true, false}) {
        nextSent = sent;
        EXPECT_EQ(ok.OnReleased(), -1);
    }
    EXPECT_EQ(nexts, 2);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(fake_.hostedName.empty());

    LobbyButton start(LobbyButton::kStartSession);
    LobbyButton ready(LobbyButton::kReady);
    start.OnSync();
    ready.OnSync();
    const bool startOff = start.IsDisabled();
    const bool readyOff = ready.IsDisabled();
    start.OnReleased();
    ready.OnReleased();
    // Out of the session (whatever state the suite's earlier tests left behind).
    gSession.state = kStateSetup;
    ok.OnSync();
    gSession.state = savedState;
    EXPECT_EQ(during, "Next Track");
    EXPECT_STREQ(ok.caption1.Text(), "Host") << "the script's caption again";
    EXPECT_TRUE(startOff);
    EXPECT_TRUE(readyOff);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(fake_.ready);
}

} // namespace
