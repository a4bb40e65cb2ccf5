#include "gui/lobby_gizmos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dict.h"
#include "core/text_buffer.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/options.h"
#include "gui/text_input_gizmos.h"
#include "gui/weekend_flow.h"

LobbyLinks gLobbyLinks;

namespace {

constexpr int kGameNameLength = 31;
// The most players a network game has.
constexpr int kMaxPlayers = 104;

std::string LobbyTranslated(const char* text) {
    char buffer[256];
    gDictionary.Translate(text, buffer, sizeof buffer);
    return buffer;
}

void ShowLobbyPage(Gizmo& gizmo, const char* page) {
    if (gizmo.manager != nullptr) {
        gizmo.manager->DoPage(page, GizmoMan::kTransitionNone);
    }
}

// The player list of the page shown: the kick button reads its selection.
LobbyPlayerList* gShownList = nullptr;

const LobbyPlayerList* ThePlayerList() {
    return gShownList;
}

// The player the host chose: a row of the players' list, else a car of the host's grid while it shows the
// grid (not a car's laps); -1 for none.
int ChosenNode(GizmoMan* manager) {
    if (const LobbyPlayerList* list = ThePlayerList(); list != nullptr && list->SelectedNode() >= 0) {
        return list->SelectedNode();
    }
    const auto* grid =
        manager != nullptr
            ? dynamic_cast<const RaceGridList*>(manager->GetUniqueGizmo(RaceGridList::kHostRaceGrid))
            : nullptr;
    const char* slot = grid != nullptr && grid->lapListCar < 0 ? grid->GetSelectedValue() : nullptr;
    if (slot == nullptr || slot[0] == '\0' || gLobbyLinks.nodeOfSlot == nullptr) {
        return -1;
    }
    return gLobbyLinks.nodeOfSlot(std::atoi(slot));
}

bool PageIs(GizmoMan* manager, const char* page) {
    const char* current = manager->GetCurrentPageName();
    return current != nullptr && strcasecmp(current, page) == 0;
}

bool IsServer() {
    return gLobbyLinks.isServer != nullptr && gLobbyLinks.isServer();
}

} // namespace

void LobbyGameName(const char* typed, char* name, int size) {
    const int length = std::min(size - 1, kGameNameLength);
    if (typed != nullptr && typed[0] != '\0') {
        std::snprintf(name, static_cast<size_t>(length + 1), "%s", typed);
        return;
    }
    const char* given =
        gLobbyLinks.commandLineGameName != nullptr ? gLobbyLinks.commandLineGameName() : nullptr;
    if (given != nullptr && given[0] != '\0') {
        std::snprintf(name, static_cast<size_t>(length + 1), "%s", given);
        return;
    }
    char player[64] = {};
    gPlayerFile.GetPlayerName(player, sizeof player);
    std::snprintf(name, static_cast<size_t>(length + 1), "%s", player);
}

// The players.

LobbyPlayerList::~LobbyPlayerList() {
    if (gShownList == this) {
        gShownList = nullptr;
    }
}

void LobbyPlayerList::OnPageEnter() {
    gShownList = this;
    Clear();
    Fill();
}

void LobbyPlayerList::OnPageLeave() {
    if (gShownList == this) {
        gShownList = nullptr;
    }
}

int LobbyPlayerList::SyncWithData() {
    if (gLobbyLinks.step != nullptr) {
        gLobbyLinks.step();
    }
    Fill();
    const bool started =
        !IsServer() && gLobbyLinks.takeSessionStart != nullptr && gLobbyLinks.takeSessionStart();
    // A player who joined after the host's Start goes into the session under way from its grid page, once
    // its car is chosen on the first page.
    const bool underWay = !started && !IsServer() && gSession.state != kStateRunning && manager != nullptr &&
                          PageIs(manager, "MPCLIENTGRID") && gLobbyLinks.takeSessionUnderWay != nullptr &&
                          gLobbyLinks.takeSessionUnderWay();
    if (started || underWay) {
        // The host started: this player follows it into the session.
        TRACE(1, "%s",
              started ? "The host starts the session; the lobby follows it"
                      : "The host's session is under way; the lobby joins it");
        gFrontEndState = Options::kFrontEndSession;
        // The joined player's session monitor: its grid, its Drive and the chat.
        if (manager != nullptr && !PageIs(manager, "MPCLIENTGRID")) {
            manager->DoPage("MPCLIENTGRID", GizmoMan::kTransitionNone);
        }
    }
    return 0;
}

void LobbyPlayerList::Fill() {
    const int count = gLobbyLinks.playerCount != nullptr ? gLobbyLinks.playerCount() : 0;
    // Rows as they would be now, compared with those shown: an unchanged list keeps its rows (and the
    // selection) and costs no allocation.
    struct Line {
        char text[64];
        char value[16];
    };
    static Line lines[kMaxPlayers];
    int shown = 0;
    for (int i = 0; i < count && shown < kMaxPlayers; ++i) {
        LobbyPlayer player;
        if (gLobbyLinks.getPlayer == nullptr || !gLobbyLinks.getPlayer(i, &player) ||
            player.name[0] == '\0') {
            continue;
        }
        char standing[32];
        gDictionary.Translate(player.host    ? "Host"
                              : player.ready ? "Ready"
                                             : "Not ready",
                              standing, sizeof standing);
        std::snprintf(lines[shown].text, sizeof lines[shown].text, "%s\t%s", player.name, standing);
        std::snprintf(lines[shown].value, sizeof lines[shown].value, "%d", player.nodeId);
        ++shown;
    }
    bool same = shown == RowCount();
    for (int i = 0; same && i < shown; ++i) {
        same = std::strcmp(lines[i].text, GetRowText(i)) == 0 &&
               std::strcmp(lines[i].value, Row(i)->variableValue.Text()) == 0;
    }
    if (same) {
        return;
    }
    const char* selected = GetSelectedText();
    const std::string remembered = selected != nullptr ? selected : "";
    Clear();
    for (int i = 0; i < shown; ++i) {
        AddRow(lines[i].text, caption2.Text(), "", lines[i].value, false);
        TRACE(2, "The lobby lists \"%s\"", lines[i].text);
    }
    TRACE(2, "The lobby has %d player%s", shown, shown == 1 ? "" : "s");
    // The scroll bar's thumb and the last first row follow the new rows.
    Layout();
    if (!remembered.empty()) {
        SelectByText(remembered.c_str(), false);
    }
}

int LobbyPlayerList::SelectedNode() const {
    const char* value = GetSelectedValue();
    return value != nullptr && value[0] != '\0' ? std::atoi(value) : -1;
}

// The chat.

int LobbyChatBox::Refresh() {
    rowLimit = kLines;
    return SelectBoxGizmo::Refresh();
}

void LobbyChatBox::OnPageEnter() {
    SyncWithData();
}

void LobbyChatBox::ClearAll(GizmoMan* manager) {
    if (manager == nullptr) {
        return;
    }
    // A new game's chat starts empty: the lines of an earlier one are not taken.
    const int added = gLobbyLinks.chatLinesAdded != nullptr ? gLobbyLinks.chatLinesAdded() : 0;
    for (int index : {kHostIndex, kClientIndex}) {
        if (auto* box = dynamic_cast<LobbyChatBox*>(manager->GetUniqueGizmo(index)); box != nullptr) {
            box->Clear();
            box->linesTaken = added;
        }
    }
}

int LobbyChatBox::SyncWithData() {
    const int added = gLobbyLinks.chatLinesAdded != nullptr ? gLobbyLinks.chatLinesAdded() : 0;
    const int kept = gLobbyLinks.chatLineCount != nullptr ? gLobbyLinks.chatLineCount() : 0;
    if (added == linesTaken || gLobbyLinks.chatLine == nullptr) {
        return 0;
    }
    // Only the newest lines are still kept when more came than the log holds.
    const int fresh = std::min(std::max(added - linesTaken, 0), kept);
    // A line wider than the box takes as many rows as it needs.
    for (int i = kept - fresh; i < kept; ++i) {
        AddWrappedText(gLobbyLinks.chatLine(i), "");
    }
    linesTaken = added;
    if (RowCount() > 0) {
        Select(RowCount(), true);
        selectedRow = -1;
    }
    return 0;
}

// The buttons.

int LobbyButton::OnReleased() {
    switch (typeIndex) {
    case kSettingsOK: {
        if (gSession.state == kStateRunning) {
            // During a session the host's OK sends every player on to the track chosen.
            const bool sent = gLobbyLinks.sendNextTrack != nullptr && gLobbyLinks.sendNextTrack();
            TRACE(1, "The host chooses the next track (%s)", sent ? "the players are told" : "not sent");
            if (sent) {
                ShowLobbyPage(*this, "MPHOSTGRID");
            }
            return -1;
        }
        if (IsServer()) {
            // The game is open already: its settings take the track chosen, and it is not opened twice.
            const bool written = gLobbyLinks.updateSession != nullptr && gLobbyLinks.updateSession();
            TRACE(1, "The host changes the game's settings (%s)", written ? "written" : "not written");
            ShowLobbyPage(*this, "MPHOSTGRID");
            return -1;
        }
        char game[kGameNameLength + 1] = {};
        LobbyGameName(gTextInputs.gameName, game, sizeof game);
        const std::string starting = LobbyTranslated("Starting Session...");
        TRACE(2, "%s", starting.c_str());
        gOptions.ShowStatusMessage(starting.c_str());
        const int multiplayer = static_cast<int>(GameMode::Multiplayer);
        if (gPlayerFile.settingsType.value != multiplayer) {
            gPlayerFile.SetSettingsType(multiplayer);
        }
        if (gLobbyLinks.hostSession == nullptr || !gLobbyLinks.hostSession(game, gTextInputs.gamePassword)) {
            TRACE(1, "The game \"%s\" could not be opened", game);
            SetJoinFailureText(LobbyTranslated("The game could not be opened.").c_str());
            ShowLobbyPage(*this, "Join Failure Page");
            return -1;
        }
        TRACE(2, "Hosting \"%s\" from the menus", game);
        LobbyChatBox::ClearAll(manager);
        ShowLobbyPage(*this, "MPHOSTGRID");
        return -1;
    }
    case kKick: {
        const int node = ChosenNode(manager);
        if (node < 0 || !IsServer() || gLobbyLinks.kick == nullptr) {
            return 0;
        }
        TRACE(2, "The host removes the player of node %d", node);
        gLobbyLinks.kick(node);
        return 0;
    }
    case kReady: {
        if (gSession.state == kStateRunning) {
            return 0;
        }
        const bool ready = gLobbyLinks.isReady != nullptr && gLobbyLinks.isReady();
        if (gLobbyLinks.setReady != nullptr) {
            gLobbyLinks.setReady(!ready);
        }
        TRACE(2, "The player is %s", ready ? "not ready" : "ready");
        return 0;
    }
    case kStartSession: {
        if (!IsServer() || gSession.state == kStateRunning || gLobbyLinks.startSession == nullptr) {
            return 0;
        }
        const bool told = gLobbyLinks.startSession();
        TRACE(1, "The host starts the session (%s)", told ? "the players are told" : "nobody was told");
        gFrontEndState = Options::kFrontEndSession;
        return -1;
    }
    default:
        return 0;
    }
}

int LobbyButton::OnSync() {
    if (typeIndex == kSettingsOK) {
        // During a session the host page's OK sends the next track, and says so.
        if (scriptCaption.Empty()) {
            scriptCaption.Assign(caption1.Text());
        }
        const std::string caption = gSession.state == kStateRunning ? LobbyTranslated("Next Track")
                                                                    : std::string(scriptCaption.Text());
        if (caption != caption1.Text()) {
            caption1.Assign(caption.c_str());
            Invalidate(true);
        }
    } else if (typeIndex == kStartSession) {
        // Started once: the session runs until the host leaves or sends the next track.
        SetDisabled(!IsServer() || gSession.state == kStateRunning);
    } else if (typeIndex == kKick) {
        // Only another player can be removed, and only by the host.
        const int node = ChosenNode(manager);
        const int local = gLobbyLinks.localNodeId != nullptr ? gLobbyLinks.localNodeId() : -1;
        SetDisabled(!IsServer() || node < 0 || node == local);
    } else if (typeIndex == kReady) {
        SetDisabled(gSession.state == kStateRunning);
        const bool ready = gLobbyLinks.isReady != nullptr && gLobbyLinks.isReady();
        const std::string caption = LobbyTranslated(ready ? "Not Ready" : "Ready");
        if (caption != caption1.Text()) {
            caption1.Assign(caption.c_str());
            Invalidate(true);
        }
    }
    return 0;
}

// The most players.

int MaxPlayersSpinBox::Activate() {
    Step(true);
    return 0;
}

void MaxPlayersSpinBox::Step(bool forward) {
    IntEntry& entry = gPlayerFile.maxMPPlayers;
    entry.Set(entry.value + (forward ? 1 : -1));
    OnSync();
}

int MaxPlayersSpinBox::OnSync() {
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(gPlayerFile.maxMPPlayers.value));
    if (std::strcmp(number, GetText()) != 0) {
        SetText(number);
    }
    return 0;
}

Gizmo* BuildLobbyGizmo(int index) {
    switch (index) {
    case MaxPlayersSpinBox::kIndex:
        return new MaxPlayersSpinBox();
    case LobbyPlayerList::kIndex:
        return new LobbyPlayerList();
    case LobbyChatBox::kHostIndex:
    case LobbyChatBox::kClientIndex:
        return new LobbyChatBox(index);
    case LobbyButton::kKick:
    case LobbyButton::kSettingsOK:
    case LobbyButton::kReady:
    case LobbyButton::kStartSession:
        return new LobbyButton(index);
    default:
        return nullptr;
    }
}
