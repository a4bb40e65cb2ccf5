// The demo's multiplayer pages as the program links them, read from the demo's own screen script and walked
// with the pointer: the local network's game list page leads to the internet page, where Refresh lists the
// games a list server of the test's own (loopback) knows; the host page opens a game with the most players
// and the track chosen, and the host's lobby starts the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/options.h"
#include "gui/select_box.h"
#include "gui/text_input_gizmos.h"
#include "gui/track_page_gizmos.h"
#include "lib/menu_content_lobby.h"
#include "lib/menu_content_multiplayer.h"
#include "menu_fixture.h"
#include "net/NetComm.h"
#include "net/net_wire.h"
#include "net/session_settings.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "net/transport/transport_callback.h"
#include "net_support/free_port.h"
#include "platform/input/virtual_devices.h"
#include "platform/net/socket.h"
#include "platform/window/window.h"
#include "scroll_bar_check.h"
#include "session/browser_links.h"
#include "session/lobby_links.h"
#include "temp_dir.h"
#include "test_master.h"

namespace guigfx {
namespace {

void IgnoreMessage(GameMessage&) {}

using net_test::FreePort;

class MultiplayerPagesTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        savedLobby_ = gLobbyLinks;
        savedBrowser_ = gMultiplayerLinks;
        savedInputs_ = gTextInputs;
        savedEnum_ = gPlayerFile.multiplayerEnumType.value;
        savedAnnounce_ = gPlayerFile.announceHost.value;
        savedMaxPlayers_ = gPlayerFile.maxMPPlayers.value;
        savedPort_ = gPlayerFile.portStart.value;
        savedMode_ = gPlayerFile.settingsType.value;
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Hosty"), 0);
        gQueue1.Reset();
        gQueue1.SetDispatcher(&IgnoreMessage);
        // The program's own links of the multiplayer pages.
        LinkServerBrowser();
        LinkLobby();
    }

    void TearDown() override {
        gNetComm.Browser().StopReporting();
        gNetComm.LeaveSession();
        gNetComm.Exit();
        gNetComm.Browser().master = {};
        gNetComm.Browser().queryPortOverride = 0;
        gSession.netMode = kNetOffline;
        gSession.authority = 3;
        EndProgramMenus(app_);
        gLobbyLinks = savedLobby_;
        gMultiplayerLinks = savedBrowser_;
        gTextInputs = savedInputs_;
        gPlayerFile.multiplayerEnumType.value = savedEnum_;
        gPlayerFile.announceHost.value = savedAnnounce_;
        gPlayerFile.maxMPPlayers.value = savedMaxPlayers_;
        gPlayerFile.portStart.value = savedPort_;
        gPlayerFile.settingsType.Set(savedMode_);
        gHWInput.mouse.leftButton = 0;
        gQueue1.Reset();
        gQueue1.SetDispatcher(&DispatchGameMessage);
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // The demo's menus on a machine that searches the local network and announces no game it hosts.
    void LoadLanMenus() {
        gNetComm.Enter();
        gPlayerFile.portStart.value = FreePort();
        gPlayerFile.multiplayerEnumType.value = 0;
        gPlayerFile.announceHost.value = 0;
        LoadMenus();
    }

    // A game opened from the lobby page by Host and its OK: the host's grid page shows.
    void HostFromTheLobby() {
        ASSERT_EQ(app_->DoPage("MPLOBBY", GizmoMan::kTransitionNone), 1);
        Click(tools::MenuLobbyHostButton());
        Click(tools::MenuLobbyHostOKButton());
        ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    }

    void LoadMenus() { ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_)); }

    // A game hosted from the lobby, its chat line clicked to take the keyboard: the host page's chat box and
    // chat line (null when the page lacks them).
    void HostAndChat(SelectBoxGizmo*& box, TextInputGizmo*& field) {
        LoadLanMenus();
        HostFromTheLobby();
        ASSERT_FALSE(HasFatalFailure());
        Frame();
        box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT"));
        ASSERT_NE(box, nullptr);
        field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT LINE"));
        ASSERT_NE(field, nullptr);
        ClickGizmo("MPHOSTGRID CHAT LINE");
    }

    // One front-end frame of the manager: the pointer read, the page's gizmos synchronised.
    void Frame() {
        gClock.frameTime = 0.02;
        gFrontEndState = kFrontEndFrameInProgress;
        app_->Update();
        if (gFrontEndState == kFrontEndFrameInProgress) {
            gFrontEndState = 0;
        }
    }

    // A press and a release of the left button at a point of the screen.
    void Click(tools::MenuPoint point) {
        gHWInput.mouse.scaledX = static_cast<float>(point.x) / 400.0f;
        gHWInput.mouse.scaledY = static_cast<float>(point.y) / 300.0f;
        gHWInput.mouse.leftButton = 1;
        Frame();
        gHWInput.mouse.leftButton = 0;
        Frame();
    }

    void ClickGizmo(const char* name) {
        Gizmo* gizmo = app_->FindGizmo(name);
        ASSERT_NE(gizmo, nullptr) << name;
        Click({(gizmo->left + gizmo->right) / 2, (gizmo->top + gizmo->bottom) / 2});
    }

    // Runs frames (the host's lobby step among them) until the condition holds, at most 10 s.
    template <typename Condition> bool RunUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            gNetComm.LobbyStep();
            gQueue1.Flush();
            Frame();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    LobbyLinks savedLobby_;
    MultiplayerLinks savedBrowser_;
    TextInputBuffers savedInputs_;
    decltype(gPlayerFile.multiplayerEnumType.value) savedEnum_{};
    decltype(gPlayerFile.announceHost.value) savedAnnounce_{};
    decltype(gPlayerFile.maxMPPlayers.value) savedMaxPlayers_{};
    decltype(gPlayerFile.portStart.value) savedPort_{};
    int32_t savedMode_ = 0;
};

TEST_F(MultiplayerPagesTest, TheInternetPageListsTheListServersGamesAndTheHostStartsTheSession) {
    serverlist_test::TestMaster master(ServerBrowserLink::SecretKey());
    const std::string options = "+listserver 127.0.0.1:" + std::to_string(master.HeartbeatPort()) + ":" +
                                std::to_string(master.ListPort()) + " +queryport " +
                                std::to_string(FreePort());
    gNetComm.Browser().ParseCommandLine(options.c_str());
    gNetComm.Enter();
    gPlayerFile.portStart.value = FreePort();
    gPlayerFile.multiplayerEnumType.value = 0;
    gPlayerFile.announceHost.value = 1;
    LoadMenus();
    gPlayerFile.maxMPPlayers.value = 8;

    // The local network's page: the choice of where to look, then Show.
    ASSERT_EQ(app_->DoPage("MPLOBBY", GizmoMan::kTransitionNone), 1);
    Click(tools::MenuGameListLookOn());
    ASSERT_EQ(gPlayerFile.multiplayerEnumType.value, 1) << "the choice says the internet";
    Click(tools::MenuGameListShowButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPINTERNET");
    auto* internetList = dynamic_cast<GameListBox*>(app_->FindGizmo("MPINTERNET MP GAME LIST"));
    ASSERT_NE(internetList, nullptr);
    EXPECT_NE(static_cast<Gizmo*>(internetList), app_->GetUniqueGizmo(GameListBox::kIndex));
    EXPECT_TRUE(master.Requests().empty()) << "entering starts no internet search";

    // Host a game from the menus: a name, one more player than the profile's eight, the track list's track.
    ClickGizmo("MPINTERNET MP HOST");
    ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
    ASSERT_NE(app_->GetUniqueGizmo(16), nullptr) << "the track list is on the page";
    // Beside it the strip of the circuits' icons (its steps are the track page's strip's own).
    auto* strip =
        dynamic_cast<TrackSelectSpinBox*>(app_->GetUniqueGizmo(TrackSelectSpinBox::kMultiTrackSelect));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(app_->FindGizmo("MP CREATE TRACK ICONS"), static_cast<Gizmo*>(strip));
    auto* name = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("MP CREATE NAME"));
    ASSERT_NE(name, nullptr);
    name->SetText("Internet Cup");
    Click(tools::MenuLobbyMaxPlayers());
    EXPECT_EQ(gPlayerFile.maxMPPlayers.value, 9);
    Click(tools::MenuLobbyHostOKButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    SessionDescription description;
    ASSERT_EQ(gNetComm.GetTransport()->GetSessionDescription(&description), 0);
    EXPECT_EQ(description.maxPlayers, 9);
    // The host's lobby reports the game to the list server.
    ASSERT_TRUE(RunUntil([&] { return !master.Reported().empty(); }))
        << "a heartbeat reached the list server";

    // Another look at the internet page: Refresh asks the list server and queries the game.
    ASSERT_EQ(app_->DoPage("MPINTERNET", GizmoMan::kTransitionNone), 1);
    ASSERT_EQ(gPlayerFile.multiplayerEnumType.value, 1);
    ClickGizmo("MPINTERNET MP REFRESH");
    // The local network's search that entering its page started may still wait for answers: Refresh
    // starts the internet's when it has ended.
    ASSERT_TRUE(RunUntil([&] {
        return internetList->RowCount() == 1 &&
               std::string(internetList->GetRowText(0)).rfind("Internet Cup\t", 0) == 0;
    })) << (internetList->RowCount() > 0 ? internetList->GetRowText(0) : "no row");
    const std::string row = internetList->GetRowText(0);
    EXPECT_NE(row.find("/9\t"), std::string::npos) << "the most players chosen: " << row;
    EXPECT_EQ(master.Requests().size(), 1u) << "one list asked for";

    // Back in the host's lobby Start takes the session on.
    ASSERT_EQ(app_->DoPage("MPHOSTGRID", GizmoMan::kTransitionNone), 1);
    Frame();
    Gizmo* start = app_->FindGizmo("MP HOST START");
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->IsDisabled());
    EXPECT_TRUE(start->HitTest(tools::MenuLobbyStartButton().x, tools::MenuLobbyStartButton().y));
    gHWInput.mouse.scaledX = static_cast<float>(tools::MenuLobbyStartButton().x) / 400.0f;
    gHWInput.mouse.scaledY = static_cast<float>(tools::MenuLobbyStartButton().y) / 300.0f;
    gHWInput.mouse.leftButton = 1;
    Frame();
    gHWInput.mouse.leftButton = 0;
    gClock.frameTime = 0.02;
    gFrontEndState = kFrontEndFrameInProgress;
    app_->Update();
    EXPECT_EQ(gFrontEndState, Options::kFrontEndSession) << "the session starts";
}

// The host's grid page is its lobby and, once started, its session monitor: the grid, Drive (only with a car
// of the player's on track), Next Session and Track. Track leads back to the host page: before the start its
// OK changes the open game's track instead of opening a second game; during the session it sends every
// player on to the next track and returns to the grid page, where Start stays off. A joined player's first
// page leads on to its grid page with the chat, Ready and Drive.
TEST_F(MultiplayerPagesTest, TheGridPagesRunTheSessionAndTheHostsOKSendsTheNextTrack) {
    LoadLanMenus();
    // The profile's track and the game's state come back however the case ends.
    struct Restore {
        std::string scene = gPlayerFile.sceneFile.value.Text();
        decltype(gSession.state) state = gSession.state;
        ~Restore() {
            gPlayerFile.sceneFile.value.Assign(scene.c_str());
            gSession.state = state;
        }
    } restore;

    ASSERT_EQ(app_->DoPage("MPLOBBY", GizmoMan::kTransitionNone), 1);
    Click(tools::MenuLobbyHostButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
    auto* name = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("MP CREATE NAME"));
    ASSERT_NE(name, nullptr);
    name->SetText("Grid Cup");
    Click(tools::MenuLobbyHostOKButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    Frame();
    EXPECT_EQ(app_->FindGizmo("MPHOSTGRID GRID"), app_->GetUniqueGizmo(31)) << "the host's grid";
    struct Expected {
        const char* gizmo;
        tools::MenuPoint at;
        bool disabled;
    };
    for (const Expected& e : {Expected{"MPHOSTGRID DRIVE", tools::MenuLobbyDriveButton(), true},
                              Expected{"MP HOST NEXT SESSION", tools::MenuLobbyNextSessionButton(), false},
                              Expected{"MP HOST TRACK", tools::MenuLobbyTrackButton(), false},
                              Expected{"MP HOST START", tools::MenuLobbyStartButton(), false}}) {
        Gizmo* gizmo = app_->FindGizmo(e.gizmo);
        ASSERT_NE(gizmo, nullptr) << e.gizmo;
        EXPECT_TRUE(gizmo->HitTest(e.at.x, e.at.y)) << e.gizmo;
        EXPECT_EQ(gizmo->IsDisabled(), e.disabled) << e.gizmo << ": no car of the player's runs yet";
    }

    // Before the start: the open game takes another track, and stays the one game.
    Click(tools::MenuLobbyTrackButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
    gPlayerFile.sceneFile.value.Assign("TRACKS\\NEWTRACK\\NEWTRACK.SCN");
    name->SetText("Second Cup");
    Click(tools::MenuLobbyHostOKButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    SessionSettings settings;
    ASSERT_TRUE(gNetComm.ReadSessionSettings(&settings));
    EXPECT_STREQ(settings.track, "NEWTRACK");
    EXPECT_STREQ(settings.name, "Grid Cup") << "not opened a second time";

    // During the session: OK sends the next track and comes back; Start is off.
    gSession.state = kStateRunning;
    Click(tools::MenuLobbyTrackButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
    gPlayerFile.sceneFile.value.Assign("TRACKS\\THIRD\\THIRD.SCN");
    Click(tools::MenuLobbyHostOKButton());
    EXPECT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    ASSERT_TRUE(gNetComm.ReadSessionSettings(&settings));
    EXPECT_STREQ(settings.track, "THIRD") << "the next track";
    Frame();
    EXPECT_TRUE(app_->FindGizmo("MP HOST START")->IsDisabled());
    gSession.state = restore.state;

    // Between sessions the host page's Back goes to the game list.
    Click(tools::MenuLobbyTrackButton());
    ClickGizmo("MP CREATE BACK");
    EXPECT_STREQ(app_->GetCurrentPageName(), "MPLOBBY");

    // A joined player's pages.
    ASSERT_EQ(app_->DoPage("Client Team Select", GizmoMan::kTransitionNone), 1);
    Click(tools::MenuLobbyContinueButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPCLIENTGRID");
    EXPECT_EQ(app_->FindGizmo("MPCLIENTGRID GRID"), app_->GetUniqueGizmo(32));
    EXPECT_EQ(app_->FindGizmo("MPCLIENTGRID CHAT"), app_->GetUniqueGizmo(36));
    Gizmo* ready = app_->FindGizmo("MP CLIENT READY");
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(ready->HitTest(tools::MenuLobbyKickOrReady().x, tools::MenuLobbyKickOrReady().y));
    Gizmo* drive = app_->FindGizmo("MPCLIENTGRID DRIVE");
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(drive->HitTest(tools::MenuLobbyDriveButton().x, tools::MenuLobbyDriveButton().y));
}

// The host's chat box follows its newest line: each line typed and sent comes into view at once, the newest
// at the bottom, however many lines came before it.
TEST_F(MultiplayerPagesTest, TheLobbysChatBoxShowsTheNewestLineAsLinesArrive) {
    LoadLanMenus();
    ASSERT_EQ(app_->DoPage("MPLOBBY", GizmoMan::kTransitionNone), 1);
    Click(tools::MenuLobbyHostButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
    Click(tools::MenuLobbyHostOKButton());
    ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
    Frame();
    auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT"));
    ASSERT_NE(box, nullptr);
    auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT LINE"));
    ASSERT_NE(field, nullptr);
    ASSERT_GT(box->visibleRows, 1);
    ClickGizmo("MPHOSTGRID CHAT LINE");
    ASSERT_EQ(app_->GetKeyboardFocus(), static_cast<Gizmo*>(field)) << "the chat line takes the keyboard";

    const int lines = box->visibleRows + 4;
    for (int i = 1; i <= lines; ++i) {
        const std::string line = "line " + std::to_string(i);
        field->SetText(line.c_str());
        field->OnEditEnd();
        Frame();
        ASSERT_EQ(box->RowCount(), i);
        const int newest = i - 1;
        ASSERT_NE(std::string(box->GetRowText(newest)).find(line), std::string::npos)
            << box->GetRowText(newest);
        EXPECT_GE(newest, box->firstRow) << line;
        EXPECT_LT(newest, box->firstRow + box->visibleRows) << line << " is below the box";
        EXPECT_EQ(box->firstRow, std::max(0, i - box->visibleRows)) << line << ": the box stays full";
    }
}

// A line wider than the chat box takes as many rows as it needs, each within the rows' width: broken between
// words, and a word wider than the box where its row ends; nothing of the line is lost.
TEST_F(MultiplayerPagesTest, TheLobbysChatBreaksALineWiderThanTheBoxIntoRows) {
    SelectBoxGizmo* box = nullptr;
    TextInputGizmo* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(HostAndChat(box, field));
    const std::string line = "short words first, then " + std::string(70, 'w') + " and the end";
    field->SetText(line.c_str());
    field->OnEditEnd();
    Frame();

    int scrollBar = 0;
    int y = 0;
    ASSERT_TRUE(box->GetPoint(0, scrollBar, y));
    const int room = scrollBar - (box->left + 2 * box->rowIndent);
    ASSERT_GE(box->RowCount(), 3) << "the long word alone is wider than the box";
    app_->SetCurrentFont(box->FontName(1));
    std::string joined;
    for (int r = 0; r < box->RowCount(); ++r) {
        const std::string row = box->GetRowText(r);
        int width = 0;
        int height = 0;
        app_->MeasureText(row.c_str(), &width, &height, false);
        EXPECT_LE(width, room) << row;
        EXPECT_FALSE(row.empty());
        joined += row + "|";
    }
    EXPECT_NE(joined.find("short words first, then|"), std::string::npos) << joined;
    EXPECT_NE(joined.find("w|w"), std::string::npos) << "the long word goes on in the next row: " << joined;
    std::string letters;
    for (char c : joined) {
        if (c != '|' && c != ' ') {
            letters += c;
        }
    }
    std::string expected;
    for (char c : line) {
        if (c != ' ') {
            expected += c;
        }
    }
    EXPECT_NE(letters.find(expected), std::string::npos) << joined;
}

// More lines than the host's chat box shows: a scroll bar down its right edge pages back to the first line
// and on to the newest, for a player without a mouse wheel.
TEST_F(MultiplayerPagesTest, TheLobbysChatScrollsBackToItsFirstLineAndOnToTheNewest) {
    SelectBoxGizmo* box = nullptr;
    TextInputGizmo* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(HostAndChat(box, field));
    const int lines = box->visibleRows + 6;
    for (int i = 1; i <= lines; ++i) {
        field->SetText(("line " + std::to_string(i)).c_str());
        field->OnEditEnd();
        Frame();
    }
    ASSERT_EQ(box->RowCount(), lines);
    ExpectScrollBarReachesLastRow(
        box,
        [&] {
            Frame();
            app_->SetFullRedraw(true);
            gFrontEndState = kFrontEndFrameInProgress;
            EXPECT_EQ(app_->Draw(false), 0);
            gFrontEndState = 0;
            return ReadBackBuffer();
        },
        [&](int x, int y) {
            Click({x, y});
        });
    EXPECT_NE(std::string(box->GetRowText(lines - 1)).find("line " + std::to_string(lines)),
              std::string::npos);
}

// More players than the host's players list shows, each joined from a transport of its own on loopback with
// a record of its name: a scroll bar down the list's right edge pages down to the last of them.
TEST_F(MultiplayerPagesTest, TheLobbysPlayersListScrollsToItsLastPlayer) {
    // A joiner of bare transport calls.
    struct Joiner {
        explicit Joiner(uint16_t port) {
            TransportParams params;
            params.type = 0;
            params.callback = &callback;
            params.port = port;
            std::snprintf(params.applicationText, sizeof params.applicationText, "%s",
                          NetComm::kApplicationText);
            Transport::Create(params, &transport);
        }
        ~Joiner() { Transport::Destroy(&transport); }
        Joiner(const Joiner&) = delete;
        Joiner& operator=(const Joiner&) = delete;
        void Publish(const char* name) {
            NetPlayerRecord record;
            record.Reset();
            record.state = NetPlayerRecord::kBuilt;
            NetPlayerRecord::SetText(record.name, NetPlayerRecord::kNameSize, name);
            uint8_t bytes[NetPlayerRecord::kBytes];
            record.Write(bytes);
            transport->SetPlayerData(bytes, NetPlayerRecord::kBytes);
        }
        TransportCallback callback;
        Transport* transport = nullptr;
    };
    constexpr int kJoiners = 12;
    LoadLanMenus();
    gPlayerFile.maxMPPlayers.value = kJoiners + 4;
    HostFromTheLobby();
    ASSERT_FALSE(HasFatalFailure());
    SessionDescription description;
    ASSERT_EQ(gNetComm.GetTransport()->GetSessionDescription(&description), 0);
    const std::string address = "127.0.0.1:" + std::to_string(description.Port());
    std::vector<std::unique_ptr<Joiner>> joiners;
    for (int i = 0; i < kJoiners; ++i) {
        joiners.push_back(std::make_unique<Joiner>(FreePort()));
        Joiner& joiner = *joiners.back();
        ASSERT_NE(joiner.transport, nullptr);
        ASSERT_EQ(joiner.transport->Join(address.c_str(), nullptr), 0);
        ASSERT_TRUE(RunUntil([&] { return joiner.transport->GetState() == 3; })) << "joiner " << i;
        joiner.Publish(("Joiner " + std::to_string(i + 1)).c_str());
    }
    // The host's lobby, and the pages a joined player sees, which list the same players.
    for (const char* page : {"MPHOSTGRID", "Client Team Select", "MPCLIENTGRID"}) {
        SCOPED_TRACE(page);
        ASSERT_EQ(app_->DoPage(page, GizmoMan::kTransitionNone), 1);
        auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo((std::string(page) + " PLAYERS").c_str()));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(RunUntil([&] { return box->RowCount() == kJoiners + 1; }))
            << box->RowCount() << " players";
        ExpectScrollBarReachesLastRow(
            box,
            [&] {
                Frame();
                app_->SetFullRedraw(true);
                gFrontEndState = kFrontEndFrameInProgress;
                EXPECT_EQ(app_->Draw(false), 0);
                gFrontEndState = 0;
                return ReadBackBuffer();
            },
            [&](int x, int y) {
                Click({x, y});
            });
    }
}

// A quick typist on slow menus: every key of the line is pressed and let go before the menus' next frame
// reads the keyboard, and the chat line still takes them all, in the order typed; Enter sends the line.
TEST_F(MultiplayerPagesTest, TheLobbysChatLineTakesEveryKeyTypedWithinOneFrameInOrder) {
    LoadLanMenus();
    HostFromTheLobby();
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    auto* box = dynamic_cast<SelectBoxGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT"));
    ASSERT_NE(box, nullptr);
    auto* field = dynamic_cast<TextInputGizmo*>(app_->FindGizmo("MPHOSTGRID CHAT LINE"));
    ASSERT_NE(field, nullptr);
    ClickGizmo("MPHOSTGRID CHAT LINE");
    ASSERT_EQ(app_->GetKeyboardFocus(), static_cast<Gizmo*>(field));
    const std::string before = field->GetText();

    // The keyboard as the menus open it, read by their loop: the window's events taken, the input polled.
    const uint8_t savedFocus = gWindowFocus;
    gWindowFocus = 1;
    gHWInput.Setup();
    gHWInput.Init();
    gHWInput.Restart();
    const auto menuFrame = [&] {
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
        gHWInput.Poll(0.2f);
        Frame();
    };
    const auto type = [](const std::vector<int>& keys) {
        for (int code : keys) {
            ASSERT_TRUE(platform::input::PostKeyEvent(code, true)) << code;
            ASSERT_TRUE(platform::input::PostKeyEvent(code, false)) << code;
        }
    };
    menuFrame();
    // "see line 33": s e e space l i n e space 3 3.
    type({31, 18, 18, 57, 38, 23, 49, 18, 57, 4, 4});
    menuFrame();
    EXPECT_EQ(field->GetText(), before + "see line 33");
    menuFrame();
    EXPECT_EQ(field->GetText(), before + "see line 33") << "each key once";

    type({InputBoxGizmo::kKeyEnter});
    menuFrame();
    gHWInput.Post();
    gWindowFocus = savedFocus;
    ASSERT_EQ(box->RowCount(), 1);
    EXPECT_NE(std::string(box->GetRowText(0)).find("see line 33"), std::string::npos) << box->GetRowText(0);
}

// A game started with "+host" and the menus hosts nothing by itself: its first frame turns the profile to its
// network game, announced, and takes the player to host: to the circuit page when "+gamename" named the game
// (its Start leads on to the page that opens a game), else straight to that page, where the player's Host
// opens it under the name given, or the player's own. A race of a player who has not hosted yet ends
// nothing; once hosted, leaving the game from its lobby ends the program.
TEST_F(MultiplayerPagesTest, AGameStartedToHostTakesThePlayerToHostAndEndsWithTheGameItHosted) {
    struct Case {
        const char* line;
        const char* firstPage;
        const char* hostedAs;
    };
    for (const Case& c :
         {Case{"varonda +host", "MULTIPLAYER_CREATEGAME", "Hosty"},
          Case{"varonda +host +gamename \"Sunday Cup\"", "SELECTCIRCUITPAGE", "Sunday Cup"}}) {
        SCOPED_TRACE(c.line);
        struct Restore {
            OptionsLinks options = gOptionsLinks;
            ~Restore() {
                gNetComm.ParseCommandLine("");
                gOptionsLinks = options;
                gSession.quitRequest = false;
            }
        } restore;
        gPlayerFile.portStart.value = FreePort();
        gNetComm.ParseCommandLine(c.line);
        LoadLanMenus();
        LinkLeavingTheGame();
        gPlayerFile.settingsType.Set(static_cast<int>(GameMode::QuickRace));
        ASSERT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");

        StartAutoHost();
        EXPECT_EQ(gSession.netMode, kNetOffline) << "nothing is hosted before the player's Host";
        EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int>(GameMode::Multiplayer));
        EXPECT_EQ(gPlayerFile.announceHost.value, 1);
        ASSERT_STREQ(app_->GetCurrentPageName(), c.firstPage);
        if (std::string(c.firstPage) == "SELECTCIRCUITPAGE") {
            ClickGizmo("START");
            ASSERT_STREQ(app_->GetCurrentPageName(), "MULTIPLAYER_CREATEGAME");
        }
        gNetComm.Post();
        EXPECT_FALSE(gSession.quitRequest) << "the player has hosted nothing to end with";

        Click(tools::MenuLobbyHostOKButton());
        ASSERT_STREQ(app_->GetCurrentPageName(), "MPHOSTGRID");
        SessionDescription description;
        ASSERT_EQ(gNetComm.GetTransport()->GetSessionDescription(&description), 0);
        EXPECT_STREQ(description.name, c.hostedAs);
        EXPECT_FALSE(gSession.quitRequest);
        Click(tools::MenuLobbyLeaveButton());
        EXPECT_EQ(gSession.netMode, kNetOffline);
        EXPECT_TRUE(gSession.quitRequest) << "the game hosted from the command line is left";
    }
}

// A dedicated host (started with "+host" as well) has nobody at its menus: it hosts at once and turns them
// nowhere.
TEST_F(MultiplayerPagesTest, ADedicatedHostHostsAtOnceFromItsMenusFirstFrame) {
    const bool savedHeadless = gSession.headless;
    gPlayerFile.portStart.value = FreePort();
    gNetComm.ParseCommandLine("varonda +dedicated +host +gamename \"Night Cup\"");
    LoadLanMenus();
    gPlayerFile.settingsType.Set(static_cast<int>(GameMode::QuickRace));
    StartAutoHost();
    EXPECT_EQ(gSession.netMode, kNetDedicated);
    EXPECT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
    EXPECT_EQ(gPlayerFile.settingsType.value, static_cast<int>(GameMode::QuickRace));
    SessionDescription description;
    ASSERT_EQ(gNetComm.GetTransport()->GetSessionDescription(&description), 0);
    EXPECT_STREQ(description.name, "Night Cup");
    gNetComm.ParseCommandLine("");
    gSession.headless = savedHeadless;
}

// A joined player waiting in the lobby whose game ends there, removed by the host or the host gone, is taken
// back to the main menu told why on the menus' page (as from a session): not left on the joined page with a
// Continue into a game it is no longer in.
TEST_F(MultiplayerPagesTest, APlayerWhoseGameEndsInTheLobbyGoesBackToTheMainMenuToldWhy) {
    struct Case {
        const char* ending;
        const char* told;
    };
    for (const Case& c : {Case{"removed by the host", "You have been booted"},
                          Case{"the host gone", "The connection to the game was lost"}}) {
        SCOPED_TRACE(c.ending);
        gNetComm.Enter();
        gPlayerFile.portStart.value = FreePort();
        gPlayerFile.multiplayerEnumType.value = 0;
        gPlayerFile.announceHost.value = 0;
        LoadMenus();
        gPlayerFile.settingsType.Set(static_cast<int>(GameMode::Multiplayer));
        // The program's way out of a game, its status line watched on its way to the menus.
        struct Restore {
            NetComm::Links net = NetComm::links;
            OptionsLinks options = gOptionsLinks;
            decltype(gSession.state) state = gSession.state;
            ~Restore() {
                NetComm::links = net;
                gOptionsLinks = options;
                gSession.state = state;
                gOptions.leaveRequest = false;
            }
        } restore;
        gSession.state = kStateSetup;
        LinkLeavingTheGame();
        static bool (*programShows)(const char*) = nullptr;
        static std::vector<std::string> shown;
        programShows = NetComm::links.showStatus;
        shown.clear();
        NetComm::links.showStatus = [](const char* text) {
            const bool drawn = programShows(text);
            shown.emplace_back(std::string(text) + (drawn ? "" : " (not drawn)"));
            return drawn;
        };

        // A bare host with an open game.
        TransportCallback callback;
        TransportParams params;
        params.type = 0;
        params.callback = &callback;
        params.port = FreePort();
        std::snprintf(params.applicationText, sizeof params.applicationText, "%s", NetComm::kApplicationText);
        Transport* host = nullptr;
        ASSERT_TRUE(Transport::Create(params, &host));
        struct HostCloser {
            Transport*& host;
            ~HostCloser() { Transport::Destroy(&host); }
        } closer{host};
        host->ResumeWorker();
        SessionDescription* description = host->LockSessionDescription();
        ASSERT_NE(description, nullptr);
        description->SetName("Lobby Cup");
        description->flagA = 1;
        description->maxPlayers = 8;
        SessionIdentity identity;
        identity.Make("BUILDTAG_01", "RVTQM", GameSession::kVersion);
        const int hosted = host->Host(identity, description, nullptr);
        host->UnlockSessionDescription(description);
        ASSERT_EQ(hosted, 0);
        host->SetInRace(1);
        SessionDescription bound;
        host->GetSessionDescription(&bound);

        // Joined, on the joined player's first page.
        ASSERT_TRUE(gNetComm.Join(("127.0.0.1:" + std::to_string(bound.Port())).c_str(), nullptr));
        ASSERT_EQ(app_->DoPage("Client Team Select", GizmoMan::kTransitionNone), 1);
        ASSERT_TRUE(RunUntil([] { return gNetComm.GetMode() == NetComm::kModeClient; }));
        const int node = gNetComm.LocalNodeId();
        ASSERT_GE(node, 0);
        Frame();
        ASSERT_STREQ(app_->GetCurrentPageName(), "CLIENT TEAM SELECT");

        if (std::string(c.ending) == "removed by the host") {
            GameMessage kick;
            kick.SetHeader(4, kNetKick, 4, 255, 0.0f, kMessageGlobal, gSession.sessionType);
            std::memcpy(kick.payload, &node, 4);
            uint8_t bytes[GameMessage::kWireHeaderSize + GameMessage::kPayloadSize];
            kick.WriteTo(bytes, sizeof bytes);
            ASSERT_EQ(host->Send(bytes, static_cast<int>(kick.WireSize()), nullptr, true, 1, 0, true), 0);
        } else {
            Transport::Destroy(&host);
        }
        // The joined page's frames alone take the player out (its player list runs the lobby's step).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline &&
               std::string(app_->GetCurrentPageName()) == "CLIENT TEAM SELECT") {
            if (host != nullptr) {
                host->Flush(0);
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
        EXPECT_EQ(shown, std::vector<std::string>{c.told});
        EXPECT_EQ(gNetComm.GetMode(), NetComm::kModeOffline) << "the player is out of the game";
        EXPECT_FALSE(gOptions.leaveRequest) << "the next game's first session would end as it starts";
        // Nothing more happens on the frames that follow.
        for (int i = 0; i < 5; ++i) {
            Frame();
        }
        EXPECT_STREQ(app_->GetCurrentPageName(), "MAIN MENU");
        EXPECT_EQ(shown.size(), 1u);
        gNetComm.LeaveSession();
        gNetComm.Exit();
        gAppGizmoMan = nullptr;
        app_.reset();
    }
}

} // namespace
} // namespace guigfx
