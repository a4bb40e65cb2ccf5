#pragma once

#include "core/text_buffer.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/spin_box.h"

class GizmoMan;

// The lobby of a network game in the menus: the host's page (the players, the chat, kick) and the joined
// player's page (the players, the chat, ready or not), and the host page's OK that opens the game.

// One player of the game as the lobby lists it.
struct LobbyPlayer {
    char name[32] = {};
    int nodeId = -1;
    bool ready = false;
    bool host = false;
};

// What the lobby pages ask of the network session: filled by the program. A null member does nothing (and
// a query answers "nothing").
struct LobbyLinks {
    // Once a frame while a lobby page is shown: publish, receive, relay and read the player list.
    void (*step)() = nullptr;
    int (*playerCount)() = nullptr;
    bool (*getPlayer)(int position, LobbyPlayer* player) = nullptr;
    int (*localNodeId)() = nullptr;
    bool (*isServer)() = nullptr;
    // The chat log: lines kept (oldest first), one of them, and how many were ever added.
    int (*chatLineCount)() = nullptr;
    const char* (*chatLine)(int index) = nullptr;
    int (*chatLinesAdded)() = nullptr;
    // True when the line went out.
    bool (*sendChat)(const char* text) = nullptr;
    void (*setReady)(bool ready) = nullptr;
    bool (*isReady)() = nullptr;
    // Host: removes the player of the node; true when the notice went out.
    bool (*kick)(int nodeId) = nullptr;
    // Opens a game as its playing host; true on success.
    bool (*hostSession)(const char* name, const char* password) = nullptr;
    // The "+gamename" of the command line; null when none was given.
    const char* (*commandLineGameName)() = nullptr;
    // A joined player: the host's game name and maximum players; false when they cannot be read.
    bool (*readSession)(char* name, int size, int* maxPlayers) = nullptr;
    // A joined player: the track the host's settings name; false when they name none.
    bool (*readSessionTrack)(char* track, int size) = nullptr;
    // Host: tells the joined players that the session starts; true when the word went out.
    bool (*startSession)() = nullptr;
    // A joined player: true once when the host started the session (the host's track is then the
    // profile's).
    bool (*takeSessionStart)() = nullptr;
    // A joined player who joined after the host's Start: true once when the host's session is under way (the
    // host's settings are then the profile's).
    bool (*takeSessionUnderWay)() = nullptr;
    // A joined player whose host has not named its session yet: the session this machine holds is its own
    // last one, which the session's name and clock do not show as the game's.
    bool (*awaitsHostSession)() = nullptr;
    // A joined player: the computer drivers and the other people of the host's game; false when the host's
    // settings cannot be read.
    bool (*readSessionOpponents)(int* computers, int* people) = nullptr;
    // Host, in the menus before the start: the game's settings follow the profile's (the track chosen) and
    // reach the players with the start; true when written.
    bool (*updateSession)() = nullptr;
    // Host, during a session: every player goes on to the next track (the profile's); true when told.
    bool (*sendNextTrack)() = nullptr;
    // The node of the player who drives the car of the slot; -1 for none (a computer's car).
    int (*nodeOfSlot)(int slot) = nullptr;
};
extern LobbyLinks gLobbyLinks;

// The players of the game, one row each: the name and "Host", "Ready" or "Not ready" (translated); a row's
// value is the player's node. Runs the lobby's network step each frame.
class LobbyPlayerList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 509;

    LobbyPlayerList() : AppCatalogued(kIndex) { rowTranslate = 0; }
    ~LobbyPlayerList() override;

    void OnPageEnter() override;
    void OnPageLeave() override;
    int SyncWithData() override;
    // Rebuilds the rows when a player came, went or changed readiness; the selection stays on the same row
    // text.
    void Fill();
    // The node of the selected row; -1 for none.
    int SelectedNode() const;
};

// The two chat boxes (the host's and the joined player's page): the 64 newest rows of the chat log, a line
// wider than the box broken into rows.
class LobbyChatBox : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kHostIndex = 35;
    static constexpr int kClientIndex = 36;
    static constexpr int kLines = 64;

    explicit LobbyChatBox(int index) : AppCatalogued(index) { rowTranslate = 0; }

    int Refresh() override;
    void OnPageEnter() override;
    int SyncWithData() override;
    // Both boxes of the manager empty, taking no line added before: a game hosted or joined starts here.
    static void ClearAll(GizmoMan* manager);

    // How many of the chat log's lines this box has taken.
    int linesTaken = 0;
};

// The lobby's buttons: the host page's OK (opens the game; once open, it changes the game's track: before the
// start for the start, during a session as the next track), kick (the host removes the player chosen in the
// players' list or by a car of the host's grid), the joined player's ready, which says ready or not ready by
// turns, and the host's start, which takes every player into the session.
class LobbyButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kKick = 77;
    static constexpr int kSettingsOK = 79;
    static constexpr int kReady = 510;
    static constexpr int kStartSession = 511;

    explicit LobbyButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}

    int OnReleased() override;
    int OnSync() override;

    // The OK's caption as the screen script gave it (shown outside a session).
    TextBuffer scriptCaption;
};

// The most players the game being opened takes (the profile's "Max MP Players"), stepped by one.
class MaxPlayersSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 512;

    MaxPlayersSpinBox() : SpinBoxGizmo(0), AppCatalogued(kIndex) { translateText = 0; }

    int Activate() override;
    void Step(bool forward) override;
    int OnSync() override;
};

// The game name a host opens: the name typed, else the command line's "+gamename", else the player's name;
// at most 31 characters.
void LobbyGameName(const char* typed, char* name, int size);

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildLobbyGizmo(int index);
