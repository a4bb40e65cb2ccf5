/*
 * Drives the pages on which a player finds, picks and joins a network game. The gizmos reach the
 * session through the function pointers of gMultiplayerLinks, testing each for null before the
 * call. A list row carries its game's index as text; the join button reads it back, sends the
 * request and starts a countdown, and its OnSync then polls for failure or success and changes the
 * page. gShownGameList, set when a list's page is entered, tells the buttons which list to act on.
 * The failure text must be stored before its page is shown, because the status line reads it on
 * entering.
 */
#include "gui/multiplayer_gizmos.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dict.h"
#include "core/text_buffer.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/options.h"
#include "gui/text_input_gizmos.h"
#include "gui/weekend_flow.h"

// The members start out null; until the program fills them the list shows "No Games Available" and
// the buttons send nothing.
MultiplayerLinks gMultiplayerLinks;

namespace {

TextBuffer gJoinFailure;

// Returns a std::string so that the result outlives the local buffer; a translation has to fit its
// 256 bytes.
std::string Translated(const char* text) {
    char buffer[256];
    gDictionary.Translate(text, buffer, sizeof buffer);
    return buffer;
}

// A missing link counts as state 0, idle, so Fill then reports no games instead of searching
// without end.
int ListState() {
    return gMultiplayerLinks.serverListState != nullptr ? gMultiplayerLinks.serverListState() : 0;
}

void ShowPage(Gizmo& gizmo, const char* page) {
    if (gizmo.manager != nullptr) {
        gizmo.manager->DoPage(page, GizmoMan::kTransitionNone);
    }
}

// The game list last shown (the local network's or the internet's): the password page's join acts on it too.
GameListBox* gShownGameList = nullptr;

// Prefers the list last entered, provided it belongs to the same manager as the asking gizmo, and
// otherwise looks up the unique list by index 34. The result can be null, so callers test it.
GameListBox* TheGameList(const Gizmo& from) {
    if (gShownGameList != nullptr && gShownGameList->manager == from.manager) {
        return gShownGameList;
    }
    if (from.manager == nullptr) {
        return nullptr;
    }
    return dynamic_cast<GameListBox*>(from.manager->GetUniqueGizmo(GameListBox::kIndex));
}

} // namespace

void SetJoinFailureText(const char* text) {
    gJoinFailure.Assign(text != nullptr ? text : "");
}

const char* JoinFailureMessage() {
    return gJoinFailure.Text();
}

// The game list.

void GameListBox::Fill() {
    // The selected text is copied before Clear, since the pointer may belong to a row that Clear
    // removes.
    const char* selected = GetSelectedText();
    const std::string remembered = selected != nullptr ? selected : "";
    Clear();
    const MultiplayerLinks& links = gMultiplayerLinks;
    const int count = links.getServerCount != nullptr ? links.getServerCount() : 0;
    int added = 0;
    // Rows are built while the session is idle; during a search the list stays empty and gets the
    // "Searching..." row below.
    if (count > 0 && ListState() == 0 && links.getServerListEntry != nullptr) {
        // Sorting comes before the entries are read, because each row stores its index in the
        // sorted order. The last argument is false so that this sort is not reported as a change,
        // which SyncWithData would answer with another Fill.
        if (links.sortServerList != nullptr) {
            links.sortServerList(gPlayerFile.gameListSortMethod.value, false, false);
        }
        for (int index = 0; index < count; ++index) {
            GameListEntry entry;
            char map[64] = {};
            bool closed = false;
            // An unreadable entry, or one with a ping of 9999 or more, gets no row, but index
            // still advances. If entry 0 is skipped, entry 1 becomes row 0 with the value "1", so
            // a row number must not be used as a game index.
            if (!links.getServerListEntry(index, &entry, map, sizeof map, &closed) || entry.ping >= 9999) {
                continue;
            }
            TextBuffer text;
            text.Assign(entry.name);
            AppendTab(text);
            text.Append(Translated(map).c_str());
            AppendTab(text);
            char number[32];
            std::snprintf(number, sizeof number, "%d/%d", entry.players, entry.maxPlayers);
            text.Append(number);
            AppendTab(text);
            std::snprintf(number, sizeof number, "%d", entry.ping);
            text.Append(number);
            // The buffer is reused now that the ping has been appended to the text: from here it
            // holds the row's value, which the join button turns back into an index.
            std::snprintf(number, sizeof number, "%d", index);
            AddRow(text.Text(), caption2.Text(), "", number, false);
            // Closed is tested first, so a closed game with a password still gets the closed font.
            SetRowVariable(RowCount() - 1, closed ? kClosedFont : entry.password ? kPasswordFont : kOpenFont);
            TRACE(2, "The game list shows \"%s\" (%s)", text.Text(),
                  closed ? "closed" : (entry.password ? "password" : "open"));
            ++added;
        }
    }
    // The scroll bar's thumb and the last first row follow the new rows.
    Layout();
    // The selection is restored by text, as sorting or a new search can give the same game another
    // row and index.
    if (!remembered.empty()) {
        SelectByText(remembered.c_str(), false);
    }
    if (added > 0) {
        SetSelectable(true);
        return;
    }
    // The placeholder must not be chosen as a game: the list is made unselectable, and the row's
    // empty value would be refused by the join button as well.
    SetSelectable(false);
    AddRow(Translated(ListState() != 0 ? "Searching..." : "No Games Available").c_str(), "", "", "", false);
    // Laid out a second time because the placeholder was added after the first Layout.
    Layout();
}

void GameListBox::OnSelect(const char* text, const char*, const char*, const char* value) {
    TRACE(2, "The player chooses the game \"%s\" (%s)", text != nullptr ? text : "",
          value != nullptr ? value : "");
}

// Clears the shared pointer if it points here, otherwise TheGameList would go on to read a
// destroyed list.
GameListBox::~GameListBox() {
    if (gShownGameList == this) {
        gShownGameList = nullptr;
    }
}

void GameListBox::OnPageEnter() {
    gShownGameList = this;
    // A password typed for an earlier game must not go out with the next join, so entering the
    // list empties it.
    gTextInputs.gamePassword[0] = '\0';
    Fill();
    // The automatic search runs for the local network (type 0) when the profile asks for it, and
    // once per box: autoRefreshStarted stays set, so coming back to the page does not start
    // another.
    if (gPlayerFile.multiplayerEnumType.value == 0 && gPlayerFile.gamelistAutoRefreshLAN.value != 0 &&
        !autoRefreshStarted && gMultiplayerLinks.startServerListUpdate != nullptr) {
        gMultiplayerLinks.startServerListUpdate();
        autoRefreshStarted = true;
    }
}

int GameListBox::SyncWithData() {
    // The session works first, so that a change it finds now is shown in the same sync.
    if (gMultiplayerLinks.serverListThink != nullptr) {
        gMultiplayerLinks.serverListThink();
    }
    if (gMultiplayerLinks.takeServerListChanged != nullptr && gMultiplayerLinks.takeServerListChanged()) {
        Fill();
    }
    return 0;
}

// The buttons.

bool MultiplayerButton::Handles(int index) {
    // The range 80 to 86 takes in refresh, stop, add server and the four sort columns, 83 to 86.
    return index == kJoin || index == kConnectionTypeSelect || (index >= kRefresh && index <= kSortByPlayers);
}

// Connection type and join return -1 whatever happens, as does adding a server without an address;
// the other paths return 0.
int MultiplayerButton::OnReleased() {
    const MultiplayerLinks& links = gMultiplayerLinks;
    switch (typeIndex) {
    case kConnectionTypeSelect:
        ShowPage(*this, gPlayerFile.multiplayerEnumType.value == 1 ? "MPINTERNET" : "MPLOBBY");
        return -1;
    case kRefresh:
        if (links.startServerListUpdate != nullptr) {
            links.startServerListUpdate();
        }
        return 0;
    case kRefreshStop:
        if (links.cancelServerListUpdate != nullptr) {
            links.cancelServerListUpdate();
        }
        return 0;
    case kAddServer:
        if (gTextInputs.hostAddress[0] == '\0') {
            return -1;
        }
        if (links.addServerByAddress != nullptr) {
            links.addServerByAddress(gTextInputs.hostAddress);
        }
        return 0;
    case kJoin: {
        GameListBox* list = TheGameList(*this);
        const char* value = list != nullptr ? list->GetSelectedValue() : nullptr;
        // Covers no list, no selected row and the placeholder row, whose value is empty.
        if (value == nullptr || value[0] == '\0' || links.getServerListEntry == nullptr) {
            return -1;
        }
        const int index = std::atoi(value);
        GameListEntry entry;
        // The entry is read again for its name and password flag; the map and the closed flag are
        // not wanted, hence the null arguments.
        if (!links.getServerListEntry(index, &entry, nullptr, 0, nullptr)) {
            return -1;
        }
        // Without a password the request is held back: the password page opens and its entry field
        // is clicked for the player. The join button there comes through this same case, now with
        // gamePassword filled.
        if (entry.password && gTextInputs.gamePassword[0] == '\0') {
            ShowPage(*this, "Multi Client Password Entry");
            if (manager != nullptr) {
                manager->SimulateClick("Client Password Entry");
            }
            return -1;
        }
        // The countdown starts when the request went out; a refused request leaves joinWait as it
        // was and OnSync has nothing to wait for.
        if (links.joinServer != nullptr && links.joinServer(index, gTextInputs.gamePassword)) {
            TRACE(2, "Joining the game \"%s\"", entry.name);
            joinWait = kJoinWait;
        }
        return -1;
    }
    default:
        // The column is the distance from the first sort button: index 83 gives column 0 and 86
        // gives column 3.
        if (typeIndex >= kSortByName && typeIndex <= kSortByPlayers && links.sortServerList != nullptr) {
            links.sortServerList(typeIndex - kSortByName, true, true);
        }
        return 0;
    }
}

int MultiplayerButton::OnSync() {
    if (typeIndex != kJoin) {
        return 0;
    }
    const GameListBox* list = TheGameList(*this);
    // Read before the countdown, so the frame that uses up the time still polls for an answer:
    // with 0.01 left and a frame time of 0.016, joinWait turns negative but waiting is true. If no
    // answer comes, the button is enabled again on the next sync, provided a game is selected.
    const bool waiting = joinWait > 0.0f;
    if (waiting && manager != nullptr) {
        joinWait -= manager->FrameTime();
    }
    // Despite its name this is also true when there is no list or no selected row, which disables
    // the button as well; the checks below therefore test waiting again.
    const bool joining = waiting || list == nullptr || list->GetSelectedRow() == nullptr;
    SetDisabled(joining);
    if (!joining) {
        return 0;
    }
    const int failure = gMultiplayerLinks.joinState != nullptr ? gMultiplayerLinks.joinState() : 0;
    // Failure is looked at before success, and a code left from an earlier join is ignored unless
    // this button is waiting.
    if (waiting && failure != 0) {
        const char* text =
            gMultiplayerLinks.joinFailureText != nullptr ? gMultiplayerLinks.joinFailureText(failure) : "";
        SetJoinFailureText(Translated(text).c_str());
        TRACE(2, "The join failed: %s", JoinFailureMessage());
        ShowPage(*this, "Join Failure Page");
        // Ends the wait; otherwise the next sync would open the failure page again.
        joinWait = 0.0f;
        return 0;
    }
    char session[32] = {};
    int maxPlayers = 0;
    // Being a client is not enough: the session must be readable too. Until both hold, the
    // following syncs try again while the countdown lasts.
    if (waiting && gMultiplayerLinks.joined != nullptr && gMultiplayerLinks.joined() &&
        gLobbyLinks.readSession != nullptr && gLobbyLinks.readSession(session, sizeof session, &maxPlayers)) {
        // The session's description goes to the trace log only from the menus between sessions.
        if (gSession.state != kStateRunning) {
            char track[64] = {};
            if (gLobbyLinks.readSessionTrack == nullptr ||
                !gLobbyLinks.readSessionTrack(track, sizeof track)) {
                // A failed read may have left something in the buffer, so it is emptied before it
                // is traced.
                track[0] = '\0';
            }
            TRACE(2, "Join Session was successful, setting local session description:");
            TRACE(2, " ** Session Name:  %s", session);
            TRACE(2, " ** Scene Base:    %s", track);
            int computers = 0;
            int people = 0;
            if (gLobbyLinks.readSessionOpponents == nullptr ||
                !gLobbyLinks.readSessionOpponents(&computers, &people)) {
                computers = 0;
                people = 0;
            }
            TRACE(2, " ** AI Opp:        %d", computers);
            TRACE(2, " ** Human Opp:     %d", people);
            TRACE(2, " ** Max Players:   %d", maxPlayers);
        }
        // The player's own game database and car are remembered before the host's game takes their place.
        gPlayerFile.SavePreviousSelection();
        if (GameListBox* box = TheGameList(*this); box != nullptr) {
            box->Clear();
        }
        LobbyChatBox::ClearAll(manager);
        // The host's game becomes this player's (its track, game database and rules), so that the pages after
        // the join show it and the team list below is filtered by the host's database; the host's Start
        // applies it again with whatever the host changed meanwhile.
        if (gWeekendLinks.applyHostSettings != nullptr) {
            gWeekendLinks.applyHostSettings();
        }
        // The player is in a network game now: leaving its pages leaves the game.
        const int multiplayer = static_cast<int>(GameMode::Multiplayer);
        if (gPlayerFile.settingsType.value != multiplayer) {
            gPlayerFile.SetSettingsType(multiplayer);
        }
        // The network game's team list is narrowed as its game database says (in the network game's mode).
        gOptions.ApplyGameFilter();
        ShowPage(*this, "Client Team Select");
        // Ends the wait so that these steps run once per join.
        joinWait = 0.0f;
    }
    return 0;
}

// The status lines.

void MultiplayerStatusText::OnPageEnter() {
    // The failure line is set here, on entering, and SyncWithData leaves it alone.
    if (typeIndex == kJoinFailure) {
        SetText(Translated(JoinFailureMessage()).c_str());
    }
}

int MultiplayerStatusText::SyncWithData() {
    // Picks the query that belongs to this line; a null one gives an empty text.
    const char* (*line)() = typeIndex == kEnumStatus   ? gMultiplayerLinks.gameListStatusText
                            : typeIndex == kJoinStatus ? gMultiplayerLinks.joinStatusText
                                                       : nullptr;
    if (typeIndex == kJoinFailure) {
        return 0;
    }
    const char* text = line != nullptr ? line() : nullptr;
    // An empty status is shown as it is and not sent through the dictionary.
    SetText(text != nullptr && text[0] != '\0' ? Translated(text).c_str() : "");
    return 0;
}

Gizmo* BuildMultiplayerGizmo(int index) {
    // The three tests accept separate indices (34 and 513; 76, 78 and 80 to 86; 506 to 508), so
    // their order does not matter.
    if (index == GameListBox::kIndex || index == GameListBox::kInternetIndex) {
        return new GameListBox(index);
    }
    if (MultiplayerButton::Handles(index)) {
        return new MultiplayerButton(index);
    }
    if (index == MultiplayerStatusText::kEnumStatus || index == MultiplayerStatusText::kJoinStatus ||
        index == MultiplayerStatusText::kJoinFailure) {
        return new MultiplayerStatusText(index);
    }
    return nullptr;
}
