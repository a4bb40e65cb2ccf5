// The local network's game list page as the player sees it: two games answering on loopback are found by
// the page's own search, listed with their fields, and drawn as two rows on the screen that is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/osc_reader.h"
#include "menu_fixture.h"
#include "net/NetComm.h"
#include "net/server_browser.h"
#include "net/serverlist/protocol.h"
#include "net/serverlist/query_reporting.h"
#include "net_support/free_port.h"
#include "platform/net/socket.h"
#include "scroll_bar_check.h"
#include "session/browser_links.h"
#include "session/lobby_links.h"
#include "temp_dir.h"
#include "test_master.h"

namespace guigfx {
namespace game_list_picture {
namespace {

void IgnoreMessage(GameMessage&) {}

using net_test::FreePortSpan;

// Two games of fixed keys, told apart by their user data (0 and 1).
constexpr const char* kNames[2] = {"Alpha Cup", "Beta Cup"};
constexpr const char* kTracks[2] = {"Zeta Ring", "Kestrel"};
void Basic(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\gamename\\igvmnwse\\gamever\\1.026");
}
void Info(char* buffer, int size, int game) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\\hostname\\%s\\hostport\\%d\\mapname\\%s\\numplayers\\%d\\maxplayers\\8"
                  "\\gamemode\\openplaying",
                  kNames[game], 4000 + game, kTracks[game], 2 + game);
}
void Rules(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\password\\0");
}
// Games of a larger search, told apart by their names.
void NumberedInfo(char* buffer, int size, int game) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\\hostname\\Cup %02d\\hostport\\%d\\mapname\\Kestrel\\numplayers\\2\\maxplayers\\8"
                  "\\gamemode\\openplaying",
                  game, 4000 + game);
}
void Players(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
}

class GameListPictureTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        savedLobby_ = gLobbyLinks;
        savedBrowser_ = gMultiplayerLinks;
        savedEnum_ = gPlayerFile.multiplayerEnumType.value;
        savedAutoRefresh_ = gPlayerFile.gamelistAutoRefreshLAN.value;
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Ada"), 0);
        gQueue1.Reset();
        gQueue1.SetDispatcher(&IgnoreMessage);
        LinkServerBrowser();
        LinkLobby();
    }

    void TearDown() override {
        for (serverlist::QueryReporting*& game : games_) {
            if (game != nullptr) {
                serverlist::QueryReporting::Shutdown(game);
                game = nullptr;
            }
        }
        for (serverlist::QueryReporting* game : moreGames_) {
            serverlist::QueryReporting::Shutdown(game);
        }
        gNetComm.Exit();
        gNetComm.Browser().master = {};
        gNetComm.Browser().queryPortOverride = 0;
        gNetComm.Browser().broadcastIp = 0xFFFFFFFFu;
        EndProgramMenus(app_);
        gLobbyLinks = savedLobby_;
        gMultiplayerLinks = savedBrowser_;
        gPlayerFile.multiplayerEnumType.value = savedEnum_;
        gPlayerFile.gamelistAutoRefreshLAN.value = savedAutoRefresh_;
        gQueue1.Reset();
        gQueue1.SetDispatcher(&DispatchGameMessage);
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    // The page drawn whole and read back from the screen.
    Picture Drawn() {
        app_->SetFullRedraw(true);
        gFrontEndState = kFrontEndFrameInProgress;
        EXPECT_EQ(app_->Draw(false), 0);
        gFrontEndState = 0;
        return ReadBackBuffer();
    }

    // Pixels of row r's band of the list that differ between two pictures, from its first line on.
    static int Differing(const Picture& a, const Picture& b, const SelectBoxGizmo& list, int r,
                         int first = 0) {
        const int top = list.top + list.extraTopOffset + list.topMargin + r * list.rowHeight + first;
        int count = 0;
        for (int y = top; y < top + list.rowHeight && y < list.bottom; ++y) {
            for (int x = list.left; x < list.right; ++x) {
                count += At(a, x, y) != At(b, x, y) ? 1 : 0;
            }
        }
        return count;
    }

    std::unique_ptr<AppGizmoMan> app_;
    serverlist::QueryReporting* games_[2] = {};
    std::vector<serverlist::QueryReporting*> moreGames_;
    std::unique_ptr<DemoMenusScope> menus_;
    LobbyLinks savedLobby_;
    MultiplayerLinks savedBrowser_;
    decltype(gPlayerFile.multiplayerEnumType.value) savedEnum_{};
    decltype(gPlayerFile.gamelistAutoRefreshLAN.value) savedAutoRefresh_{};
};

TEST_F(GameListPictureTest, TheLocalNetworksPageDrawsBothGamesFound) {
    const uint16_t base = FreePortSpan(ServerBrowserLink::kLanPortSpan, serverlist::kDefaultQueryPortStart,
                                       serverlist::kQueryPortTries);
    gNetComm.Browser().ParseCommandLine(
        ("+lanbroadcast 127.255.255.255 +queryport " + std::to_string(base)).c_str());
    gNetComm.Enter();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(serverlist::QueryReporting::Init(&games_[i], nullptr, base, "igvmnwse",
                                                   ServerBrowserLink::SecretKey(), Basic, Info, Rules,
                                                   Players, i),
                  0);
    }
    app_ = std::make_unique<AppGizmoMan>();
    gAppGizmoMan = app_.get();
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    gPlayerFile.multiplayerEnumType.value = 0;
    gPlayerFile.gamelistAutoRefreshLAN.value = 0;
    auto* list = dynamic_cast<GameListBox*>(app_->GetUniqueGizmo(GameListBox::kIndex));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(app_->DoPage("MPLOBBY", GizmoMan::kTransitionNone), 1);
    const auto frame = [&] {
        gClock.frameTime = 0.02;
        gFrontEndState = kFrontEndFrameInProgress;
        app_->Update();
        gFrontEndState = 0;
    };
    frame();
    ASSERT_EQ(list->RowCount(), 1) << "the list's one line before any game is found";
    const Picture before = Drawn();

    // The page's search of the local network (its Refresh), answered by both games (and by whatever else
    // hosts a game on this machine within the search's ports).
    Gizmo* refresh = app_->FindGizmo("MP REFRESH");
    ASSERT_NE(refresh, nullptr);
    refresh->OnReleased();
    int rows[2] = {-1, -1};
    const auto findRows = [&] {
        for (int game = 0; game < 2; ++game) {
            rows[game] = -1;
            for (int r = 0; r < list->RowCount(); ++r) {
                if (std::string(list->GetRowText(r)).rfind(std::string(kNames[game]) + "\t", 0) == 0) {
                    rows[game] = r;
                }
            }
        }
        return rows[0] >= 0 && rows[1] >= 0 && gMultiplayerLinks.serverListState() == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !findRows()) {
        for (serverlist::QueryReporting* game : games_) {
            serverlist::QueryReporting::ProcessQueries(game);
        }
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string listed;
    for (int r = 0; r < list->RowCount(); ++r) {
        listed += std::string(list->GetRowText(r)) + "\n";
    }
    ASSERT_TRUE(findRows()) << listed;
    // Each game's row: its name, track, players of the most and a ping, in the open game's font.
    for (int game = 0; game < 2; ++game) {
        const std::string text = list->GetRowText(rows[game]);
        const std::string fields =
            std::string(kNames[game]) + "\t" + kTracks[game] + "\t" + std::to_string(2 + game) + "/8\t";
        EXPECT_EQ(text.rfind(fields, 0), 0u) << text;
        EXPECT_GT(text.size(), fields.size()) << "a ping";
        EXPECT_STREQ(list->GetRowVariable(rows[game]), GameListBox::kOpenFont);
    }

    // On the screen: each game's row drawn where the list's one line (or nothing) was, and nothing below the
    // rows listed.
    const Picture after = Drawn();
    ASSERT_GT(list->rowHeight, 0);
    for (int game = 0; game < 2; ++game) {
        EXPECT_GT(Differing(before, after, *list, rows[game]), 20) << kNames[game];
    }
    if (list->RowCount() < list->visibleRows) {
        // The row fonts ring each glyph with an outline a pixel wide, which may reach the next band's first
        // lines; below them nothing.
        constexpr int kOutlineReach = 2;
        EXPECT_EQ(Differing(before, after, *list, list->RowCount(), kOutlineReach), 0)
            << "no row below the games listed";
    }
}

// More games found than the list shows, on the local network or through the list server: a scroll bar down
// the list's right edge pages down to the last of them, for a player without a mouse wheel.
TEST_F(GameListPictureTest, TheGameListsScrollToTheLastGameFound) {
    constexpr int kGames = 14;
    const uint16_t base = FreePortSpan(ServerBrowserLink::kLanPortSpan, serverlist::kDefaultQueryPortStart,
                                       serverlist::kQueryPortTries);
    serverlist_test::MasterBehaviour listed;
    for (int i = 0; i < kGames; ++i) {
        serverlist::QueryReporting* game = nullptr;
        ASSERT_EQ(serverlist::QueryReporting::Init(&game, nullptr, base, "igvmnwse",
                                                   ServerBrowserLink::SecretKey(), Basic, NumberedInfo, Rules,
                                                   Players, i),
                  0);
        moreGames_.push_back(game);
        listed.extra.emplace_back(0x7F000001u, static_cast<uint16_t>(game->QueryPort()));
    }
    // The list server knows the same games.
    serverlist_test::TestMaster master(ServerBrowserLink::SecretKey(), listed);
    gNetComm.Browser().ParseCommandLine(("+lanbroadcast 127.255.255.255 +queryport " + std::to_string(base) +
                                         " +listserver 127.0.0.1:" + std::to_string(master.HeartbeatPort()) +
                                         ":" + std::to_string(master.ListPort()))
                                            .c_str());
    gNetComm.Enter();
    app_ = std::make_unique<AppGizmoMan>();
    gAppGizmoMan = app_.get();
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    gPlayerFile.gamelistAutoRefreshLAN.value = 0;
    const auto frame = [&] {
        gClock.frameTime = 0.02;
        gFrontEndState = kFrontEndFrameInProgress;
        app_->Update();
        gFrontEndState = 0;
    };
    const struct {
        const char* page;
        const char* prefix;
        int lookOn;
    } cases[] = {{"MPINTERNET", "MPINTERNET ", 1}, {"MPLOBBY", "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        gPlayerFile.multiplayerEnumType.value = c.lookOn;
        ASSERT_EQ(app_->DoPage(c.page, GizmoMan::kTransitionNone), 1);
        auto* list =
            dynamic_cast<GameListBox*>(app_->FindGizmo((std::string(c.prefix) + "MP GAME LIST").c_str()));
        ASSERT_NE(list, nullptr);
        frame();
        // The page's Refresh, answered by every game (and by whatever else hosts a game on this machine
        // within the search's ports).
        Gizmo* refresh = app_->FindGizmo((std::string(c.prefix) + "MP REFRESH").c_str());
        ASSERT_NE(refresh, nullptr);
        refresh->OnReleased();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline &&
               (list->RowCount() < kGames || gMultiplayerLinks.serverListState() != 0)) {
            for (serverlist::QueryReporting* game : moreGames_) {
                serverlist::QueryReporting::ProcessQueries(game);
            }
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(list->RowCount(), kGames);
        if (c.lookOn == 1) {
            EXPECT_FALSE(master.Requests().empty()) << "the games came from the list server";
        }
        ExpectScrollBarReachesLastRow(
            list,
            [&] {
                frame();
                return Drawn();
            },
            [&](int x, int y) {
                gHWInput.mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
                gHWInput.mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
                gHWInput.mouse.leftButton = 1;
                frame();
                gHWInput.mouse.leftButton = 0;
                frame();
            });
    }
}

} // namespace
} // namespace game_list_picture
} // namespace guigfx
