#pragma once

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"
#include "gui/select_box.h"
#include "gui/text_gizmo.h"

// The multiplayer pages' gizmos: the game list, its refresh, sort and join buttons, the connection-type
// choice and the status lines of the search and of a join.

// One game of the list as the network session gives it.
struct GameListEntry {
    char name[32] = {};
    int players = 0;
    int maxPlayers = 0;
    int ping = 0;
    bool password = false;
};

// What the multiplayer pages ask of the network session: filled by the program. A null member does
// nothing (queries answer "nothing found").
struct MultiplayerLinks {
    void (*serverListThink)() = nullptr;
    bool (*takeServerListChanged)() = nullptr;
    int (*getServerCount)() = nullptr;
    // 0 idle, 1 getting the list server's list, 2 searching the local network or querying.
    int (*serverListState)() = nullptr;
    void (*sortServerList)(int column, bool toggle, bool markChanged) = nullptr;
    bool (*getServerListEntry)(int index, GameListEntry* entry, char* map, int mapSize,
                               bool* closed) = nullptr;
    void (*startServerListUpdate)() = nullptr;
    void (*cancelServerListUpdate)() = nullptr;
    bool (*addServerByAddress)(const char* address) = nullptr;
    const char* (*gameListStatusText)() = nullptr;
    // True when the join request went out.
    bool (*joinServer)(int index, const char* password) = nullptr;
    // 0 none, else the failure's code for joinFailureText.
    int (*joinState)() = nullptr;
    const char* (*joinFailureText)(int state) = nullptr;
    // True once this machine is a client of the game joined.
    bool (*joined)() = nullptr;
    // The line that says a join is waiting for its answer; "" or null when none.
    const char* (*joinStatusText)() = nullptr;
};
extern MultiplayerLinks gMultiplayerLinks;

// The text the join-failure page shows.
void SetJoinFailureText(const char* text);
const char* JoinFailureMessage();

// The games found, one row each: name, track, players and ping, in a font that tells whether the game can
// be joined (grey closed, red with a password, black open); a row's value is the game's index in the list.
// The local network's page has the unique one; the internet page has its own (a unique gizmo sits on one
// page), and the buttons act on the list last shown.
class GameListBox : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 34;
    static constexpr int kInternetIndex = 513;
    static constexpr const char* kClosedFont = "FTIM14GREYOUT.BMP";
    static constexpr const char* kPasswordFont = "FTIM14REDOUT.BMP";
    static constexpr const char* kOpenFont = "FTIM14BLKOUT.BMP";

    explicit GameListBox(int index = kIndex) : AppCatalogued(index) {}
    ~GameListBox() override;

    void Fill();
    void OnSelect(const char* text, const char* layout, const char* variable, const char* value) override;
    void OnPageEnter() override;
    int SyncWithData() override;

    bool autoRefreshStarted = false;
};

// The buttons of the multiplayer pages.
class MultiplayerButton : public ButtonGizmo, public AppCatalogued {
public:
    static constexpr int kJoin = 76;
    static constexpr int kConnectionTypeSelect = 78;
    static constexpr int kRefresh = 80;
    static constexpr int kRefreshStop = 81;
    static constexpr int kAddServer = 82;
    static constexpr int kSortByName = 83;
    static constexpr int kSortByPlayers = 86;
    static constexpr float kJoinWait = 4.0f;

    explicit MultiplayerButton(int index) : ButtonGizmo(false, false), AppCatalogued(index) {}
    static bool Handles(int index);

    int OnReleased() override;
    int OnSync() override;

    float joinWait = 0.0f;
};

// The status lines: the search's (506), the join's (507) and the join failure's (508).
class MultiplayerStatusText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kEnumStatus = 506;
    static constexpr int kJoinStatus = 507;
    static constexpr int kJoinFailure = 508;

    explicit MultiplayerStatusText(int index) : TextGizmo(kAlignLeft, -1, true), AppCatalogued(index) {}
    void OnPageEnter() override;
    int SyncWithData() override;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildMultiplayerGizmo(int index);
