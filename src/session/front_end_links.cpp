#include <string>

#include "audio/sound.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/hwinput.h"
#include "gui/app_gizmo_man.h"
#include "gui/auto_launch.h"
#include "gui/options.h"
#include "gui/weekend_flow.h"
#include "net/NetComm.h"
#include "race/steward.h"
#include "replay/replay.h"
#include "session/browser_links.h"
#include "session/game.h"
#include "session/lobby_links.h"

namespace {

// The career statistics list of the profile pages.
constexpr int kCareerStatsGizmo = 27;

} // namespace

void Game::LinkFrontEnd() {
    // A front-end frame starts and services the menu music, and refreshes the career statistics.
    gFrontEndLinks.startMusic = [] { gSound.StartMusic(); };
    gFrontEndLinks.updateMusic = [](float seconds) { gSound.UpdateMusic(seconds); };
    gFrontEndLinks.refreshCareerStats = [] {
        if (gAppGizmoMan != nullptr) {
            if (Gizmo* stats = gAppGizmoMan->GetUniqueGizmo(kCareerStatsGizmo)) {
                stats->Refresh();
            }
        }
    };
    // The first overlay frame, the return to the menus, the session's start and driving off are the menu
    // glue's.
    gFrontEndLinks.openRaceOverlay = [] { gOptions.OpenRaceOverlay(); };
    gFrontEndLinks.resumeMenus = [] { gOptions.ResumeMenus(); };
    gFrontEndLinks.startSessionMonitor = [] { gOptions.StartSessionMonitor(); };
    gFrontEndLinks.startDriving = [] { gOptions.StartDriving(); };
    // The network session: the command line's automatic host and join, the file check before driving,
    // leaving for the main menu, and the attract mode's network launches.
    gFrontEndLinks.autoHost = &StartAutoHost;
    gFrontEndLinks.autoJoin = [] {
        // Joined from the command line: the host's game database narrows the team list, and the player is
        // taken to the joined game's first page, as a join from the game list does; left on the main menu,
        // nothing would tell the player that the game is joined.
        if (gNetComm.AutoJoinFromCommandLine()) {
            gOptions.ApplyGameFilter();
            if (gAppGizmoMan != nullptr) {
                gAppGizmoMan->DoPage("Client Team Select", GizmoMan::kTransitionNone);
            }
        }
    };
    gOptionsLinks.sendFileCheckResult = [] { gNetComm.SendFileCheckResult(); };
    gOptionsLinks.isServer = [] { return gNetComm.IsServer(); };
    gAutoLaunchLinks.hostSession = [] { gNetComm.HostSession("Varonda", false, nullptr); };
    gAutoLaunchLinks.joinSession = [](const char* address) { gNetComm.Join(address, nullptr); };
    // The multiplayer pages: the game list, its search and sorting, and joining a game listed.
    LinkServerBrowser();
    // The lobby: its players, chat, readiness and kick, and hosting from the menus.
    LinkLobby();
    // A host's "Next Session" moves its own session on, then takes every machine with it; a client follows
    // when the host's clock answer names the new session.
    gWeekendLinks.requestNextSession = [] {
        const int before = gSession.sessionType;
        return gNetComm.IsServer() && gOptions.NextSession() == 0 && gNetComm.RequestNextSession(before);
    };
    // A joined player's Start Season: the host's settings record (its track, database and rules) becomes
    // this machine's.
    gWeekendLinks.netMode = [] { return gNetComm.GetMode(); };
    gWeekendLinks.applyHostSettings = [] { return gNetComm.ApplyHostSettings(); };
    // The host's next track: this session ends into the next one on the new track; a client shows the
    // session monitor (unless the menus are up) and its grid page.
    NetComm::links.advanceSession = [](bool client) {
        gOptions.RequestSessionAdvance();
        if (!client) {
            return;
        }
        if (!gSession.overlayShown) {
            gOptions.StartSessionMonitor();
        }
        if (gAppGizmoMan != nullptr) {
            gAppGizmoMan->DoPage("MPCLIENTGRID", GizmoMan::kTransitionNone);
        }
    };
    NetComm::links.sessionAdvancing = [] { return gOptions.sessionAdvanceRequest; };
    // Leaving the game, by the player's Leave or because it was lost, for the main menu.
    LinkLeavingTheGame();
    NetComm::links.followSession = [](int sessionType) {
        if (!gOptions.skipOptions && !gSession.overlayShown) {
            gOptions.EnterRaceMenu();
        }
        gSteward.SetSession(sessionType);
        gOptions.RequestRestart();
    };
    // The attract mode's quick race keeps the keyboard to Escape; its replays are played by the replay
    // controller from the replay folder.
    HWInput::SetLocalLaunchQuery([] { return gAutoLaunch.IsLocalLaunch(); });
    gAutoLaunchLinks.playReplay = [](const char* file) {
        if (file == nullptr || file[0] == '\0') {
            return false;
        }
        const std::string path = std::string(gConfig.ReplayFolder()) + file;
        gReplayController.SetName(path.c_str());
        gReplayController.state = ReplayController::kPlayback;
        return true;
    };
}
