/*
 * The links hold no state of their own: a call from a page goes through to the global network
 * session as it stands at that moment. Only a game list row is reshaped on the way, from the
 * network layer's record into the entry the page draws.
 */
#include "session/browser_links.h"

#include <cstdio>

#include "gui/multiplayer_gizmos.h"
#include "net/NetComm.h"

void LinkServerBrowser() {
    MultiplayerLinks& links = gMultiplayerLinks;
    links.serverListThink = [] { gNetComm.ServerListThink(); };
    links.takeServerListChanged = [] { return gNetComm.TakeServerListChanged(); };
    links.getServerCount = [] { return gNetComm.GetServerCount(); };
    links.serverListState = [] { return gNetComm.ServerListState(); };
    links.sortServerList = [](int column, bool toggle, bool markChanged) {
        gNetComm.SortServerList(column, toggle, markChanged);
    };
    // False means there is no such row, and entry is then left as the caller had it. A null entry
    // is allowed, for a caller that wants only the map and the closed flag, which the network
    // session receives directly.
    links.getServerListEntry = [](int index, GameListEntry* entry, char* map, int mapSize, bool* closed) {
        ServerListRow row;
        if (!gNetComm.GetServerListEntry(index, &row, map, mapSize, closed)) {
            return false;
        }
        if (entry != nullptr) {
            // A name longer than the entry's field is cut to fit and still ends in a null.
            std::snprintf(entry->name, sizeof entry->name, "%s", row.name);
            entry->players = row.otherPlayers;
            entry->maxPlayers = row.maxPlayers;
            entry->ping = row.ping;
            entry->password = row.password;
        }
        return true;
    };
    links.startServerListUpdate = [] { gNetComm.StartServerListUpdate(); };
    links.cancelServerListUpdate = [] { gNetComm.CancelServerListUpdate(); };
    links.addServerByAddress = [](const char* address) { return gNetComm.AddServerByAddress(address); };
    links.gameListStatusText = [] { return gNetComm.GameListStatusText(); };
    links.joinServer = [](int index, const char* password) { return gNetComm.JoinServer(index, password); };
    links.joinState = [] { return gNetComm.JoinState(); };
    links.joinFailureText = [](int state) { return NetComm::JoinFailureText(state); };
    // Client mode alone counts as joined; a machine that hosts answers false.
    links.joined = [] { return gNetComm.GetMode() == NetComm::kModeClient; };
    links.joinStatusText = [] { return gNetComm.JoinStatusText(); };
}
