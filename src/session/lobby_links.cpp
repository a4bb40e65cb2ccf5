#include "session/lobby_links.h"

#include <cstdio>

#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "net/net_wire.h"
#include "net/session_settings.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"

void LinkLobby() {
    LobbyLinks& links = gLobbyLinks;
    // In its frame loop the session receives and relays on its own: the lobby's step is the menus' between
    // sessions.
    links.step = [] {
        if (gSession.state != kStateRunning) {
            gNetComm.LobbyStep();
            // What came in is handled as a session's frame handles it, and the queue starts empty again.
            gQueue1.Flush();
        }
    };
    links.playerCount = [] { return gNetComm.PlayerCount(); };
    links.getPlayer = [](int position, LobbyPlayer* player) {
        NetPlayerRecord record;
        int node = -1;
        if (!gNetComm.GetPlayerRecord(position, &record, &node)) {
            return false;
        }
        // A dedicated host publishes a record of its own, but drives no car: it is no player of the game.
        SessionSettings settings;
        if (record.IsHost() && gNetComm.ReadSessionSettings(&settings) &&
            settings.HasFlag(SessionSettings::kFlagDedicated)) {
            return false;
        }
        std::snprintf(player->name, sizeof player->name, "%s", record.name);
        player->nodeId = node;
        player->ready = record.IsReady();
        player->host = record.IsHost();
        return true;
    };
    links.localNodeId = [] { return gNetComm.LocalNodeId(); };
    links.isServer = [] { return gNetComm.IsServer(); };
    links.chatLineCount = [] { return gNetComm.ChatLineCount(); };
    links.chatLine = [](int index) { return gNetComm.ChatLine(index); };
    links.chatLinesAdded = [] { return gNetComm.ChatLinesAdded(); };
    links.sendChat = [](const char* text) { return gNetComm.SendChat(text); };
    links.setReady = [](bool ready) { gNetComm.SetLobbyReady(ready); };
    links.isReady = [] { return gNetComm.LobbyReady(); };
    links.kick = [](int nodeId) { return gNetComm.KickPlayer(nodeId); };
    links.hostSession = [](const char* name, const char* password) {
        // An empty password field leaves the command line's "+password".
        const char* given =
            password != nullptr && password[0] != '\0' ? password : gNetComm.Options().password;
        // The network game's players fill the field: no computer drivers of the host's own.
        const int multiplayer = static_cast<int>(GameMode::Multiplayer);
        gPlayerFile.opponents[multiplayer].Set(0);
        gPlayerFile.opponents[0].Set(0);
        return gNetComm.HostSession(name, false, given);
    };
    links.commandLineGameName = [] {
        const char* name = gNetComm.Options().gameName;
        return name[0] != '\0' ? name : nullptr;
    };
    links.startSession = [] { return gNetComm.StartLobbySession(); };
    links.takeSessionStart = [] {
        char track[32] = {};
        if (!gNetComm.TakeLobbyStart(track, sizeof track)) {
            return false;
        }
        // The host's settings become this machine's: its track (the scene of that name, when this machine has
        // it), its season database and its rules.
        gNetComm.ApplyHostSettings();
        TRACE(1, "The host starts the session on \"%s\"", track);
        return true;
    };
    links.takeSessionUnderWay = [] {
        if (!gNetComm.TakeSessionUnderWay()) {
            return false;
        }
        // As at the host's Start: the host's track, season database and rules become this machine's.
        gNetComm.ApplyHostSettings();
        return true;
    };
    links.awaitsHostSession = [] { return gNetComm.AwaitsHostSession(); };
    links.readSessionTrack = [](char* track, int size) {
        Transport* transport = gNetComm.GetTransport();
        SessionDescription description;
        return transport != nullptr && transport->GetSessionDescription(&description) == 0 &&
               ReadSettingsTrack(description.payload, description.payloadLength, track, size);
    };
    links.readSessionOpponents = [](int* computers, int* people) {
        SessionSettings settings;
        if (!gNetComm.GetSessionDescription(&settings, nullptr)) {
            return false;
        }
        *computers = settings.opponents;
        *people = settings.otherPlayers;
        return true;
    };
    links.updateSession = [] {
        SessionSettings settings;
        if (!gNetComm.IsServer() || !gNetComm.ReadSessionSettings(&settings)) {
            return false;
        }
        const bool dedicated = settings.HasFlag(SessionSettings::kFlagDedicated);
        settings.FromOptions();
        settings.SetFlag(SessionSettings::kFlagDedicated, dedicated);
        return gNetComm.WriteSessionSettings(settings);
    };
    links.sendNextTrack = [] { return gNetComm.SendNextTrack(); };
    links.nodeOfSlot = [](int slot) {
        NetPlayerRecord record;
        int node = -1;
        return gNetComm.FindPlayerRecord(slot, &record, &node) ? node : -1;
    };
    links.readSession = [](char* name, int size, int* maxPlayers) {
        Transport* transport = gNetComm.GetTransport();
        SessionDescription description;
        if (transport == nullptr || transport->GetSessionDescription(&description) != 0) {
            return false;
        }
        std::snprintf(name, static_cast<size_t>(size), "%s", description.name);
        *maxPlayers = description.maxPlayers;
        return true;
    };
}

void StartAutoHost() {
    if (!gNetComm.AutoHost() || gAppGizmoMan == nullptr) {
        return;
    }
    // With its name given the game is opened once its circuit is chosen; without, the page that opens a
    // game asks for the name too.
    const bool named = gNetComm.Options().gameName[0] != '\0';
    gAppGizmoMan->DoPage(named ? "SELECTCIRCUITPAGE" : "MULTIPLAYER_CREATEGAME", GizmoMan::kTransitionNone);
}

void LinkLeavingTheGame() {
    gOptionsLinks.leaveNetworkSession = [] {
        // A host that leaves from the lobby is no longer listed.
        gNetComm.Browser().StopReporting();
        const bool hosting = gNetComm.IsServer();
        gNetComm.LeaveSession();
        // A game started with "+host" ends with the session it hosted, left from the lobby too (a session
        // left from the race ends it at its end). A joined player whose game is lost is told why on the
        // main menu.
        if (hosting && gNetComm.EndsWithItsSession()) {
            gSession.RequestQuit();
        }
    };
    // A lost network game goes back to the main menu, as a Leave would; a program without the menus (a
    // dedicated host, a game the computer drives) has nothing to go back to and ends, failing, with why on
    // the terminal, as a join refused at once does.
    NetComm::links.sessionLost = [](const char* why) {
        if (gOptions.skipOptions) {
            gSession.Refuse("%s", why);
            gSession.RequestQuit();
            return;
        }
        // A running session is ended from its menus; the lobby (between sessions) has none to end, and a
        // leave asked for there would end the next game's first session as it starts.
        if (gSession.state == kStateRunning) {
            gOptions.SetMenuOverlay(true);
            gOptions.RequestLeave();
        }
        gOptions.GoToMainMenu();
    };
    NetComm::links.showStatus = [](const char* text) { return gOptions.ShowStatusMessage(text); };
}
