/*
 * Covers both sides of finding games. On a host, ServerBrowserLink hands four key functions to
 * QueryReporting::Init; each fills a buffer with one group of key and value pairs, and Think
 * answers queries frame by frame. On a player's machine, the NetComm methods drive the single
 * ServerList that Create makes and turn the same keys back into rows. List progress reaches the
 * page through two variables here, a changed flag and a status text, both written by
 * GameListCallback. ParseCommandLine has to run before Create, because the list receives its
 * options only when it is constructed.
 */
#include "net/server_browser.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dict.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "net/NetComm.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "platform/net/socket.h"

namespace {

// The list client's state changed since the game list page last looked.
bool gListChanged = false;
// The translated progress line of the list search, empty while the list is idle.
// GameListStatusText hands out this buffer itself, so a pointer taken earlier shows the newer text
// after the next state change.
char gStatusText[64] = {};

// The secret, kept scrambled in the program so that it does not stand in its strings.
constexpr uint8_t kKeyTable[6] = {0x1B, 0x3C, 0x0F, 0x26, 0x18, 0x3A};
constexpr uint8_t kKeyMask = 0x55;

// The first place of option in text, ignoring case; null when absent.
const char* FindBrowserOption(const char* text, const char* option) {
    const size_t n = std::strlen(option);
    for (const char* p = text; *p != '\0'; ++p) {
        if (strncasecmp(p, option, n) == 0) {
            return p;
        }
    }
    return nullptr;
}

// The word after an option (blanks skipped, up to the next blank), at most size - 1 characters.
bool OptionWord(const char* commandLine, const char* option, char* out, int size) {
    // Only the first match is examined. The option must be followed by a blank, so "+queryportx 5"
    // fails, and so does an option that ends the line. These early exits leave out untouched.
    const char* at = FindBrowserOption(commandLine, option);
    if (at == nullptr) {
        return false;
    }
    const char* p = at + std::strlen(option);
    if (*p != ' ' && *p != '\t') {
        return false;
    }
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    int n = 0;
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t' && n < size - 1) {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    return n > 0;
}

// Returns 0 for "no usable port", so callers can keep what they had. strtol stops at the first
// character that is no digit: "5000:5001" gives 5000, while ":5001" has no leading digits and
// gives 0, as does 70000, which is above the range.
int ParsePort(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && value > 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

// Appends "\key\value" to the answer; a backslash inside either becomes "_", and what does not fit is left
// out whole.
void AppendPair(char* buffer, int size, const char* key, const char* value) {
    std::string pair = "\\";
    for (const char* p = key; *p != '\0'; ++p) {
        pair += *p == '\\' ? '_' : *p;
    }
    pair += '\\';
    for (const char* p = value; *p != '\0'; ++p) {
        pair += *p == '\\' ? '_' : *p;
    }
    // The buffer must already hold a terminated string, which is why the key functions put a NUL
    // at its start before the first pair. The test counts the terminator too: with 9 characters
    // used and a pair of 10, a buffer of 20 is filled exactly, and one of 19 drops the pair. A
    // shorter pair that comes later may still fit.
    const size_t used = std::strlen(buffer);
    if (used + pair.size() + 1 <= static_cast<size_t>(size)) {
        std::memcpy(buffer + used, pair.c_str(), pair.size() + 1);
    }
}

void AppendInt(char* buffer, int size, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    AppendPair(buffer, size, key, text);
}

// The players listed in the session: every named record but a dedicated host's own.
int ListedPlayers(int* positions, int capacity) {
    int count = 0;
    const int local = gNetComm.LocalNodeId();
    for (int p = 0; p < gNetComm.PlayerCount() && count < capacity; ++p) {
        NetPlayerRecord record;
        int node = -1;
        if (!gNetComm.GetPlayerRecord(p, &record, &node) || record.name[0] == '\0') {
            continue;
        }
        if (gSession.netMode == kNetDedicated && node == local) {
            continue;
        }
        positions[count++] = p;
    }
    return count;
}

void BasicKeys(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    AppendPair(buffer, size, "gamename", ServerBrowserLink::kGameName);
    AppendPair(buffer, size, "gamever", ServerBrowserLink::kGameVersion);
}

void InfoKeys(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    Transport* transport = gNetComm.GetTransport();
    SessionDescription description;
    // Without a transport or a session description the answer stays empty; no partial set of keys
    // is sent.
    if (transport == nullptr || transport->GetSessionDescription(&description) != 0) {
        return;
    }
    // The extra zeroed byte terminates a name that fills its whole field.
    char name[sizeof description.name + 1] = {};
    std::memcpy(name, description.name, sizeof description.name);
    AppendPair(buffer, size, "hostname", name);
    AppendInt(buffer, size, "hostport", description.Port());
    char map[SceneEntry::kNameSize] = {};
    // A season event's name takes precedence over the scene's. If neither exists, mapname is left
    // out and GetServerListEntry shows its fallback text instead.
    if (SeasonRaces::GetEventName(map, sizeof map) == 0 && map[0] != '\0') {
        AppendPair(buffer, size, "mapname", map);
    } else if (const SceneEntry* scene = gSceneList.GetCurrent(); scene != nullptr) {
        AppendPair(buffer, size, "mapname", scene->name);
    }
    int positions[NetComm::kSlots];
    // The opponents set in the profile for multiplayer are counted as players: 5 opponents and 3
    // listed players are announced as 8. PlayerKeys lists only the 3.
    const int opponents = gPlayerFile.opponents[static_cast<int>(GameMode::Multiplayer)].value;
    AppendInt(buffer, size, "numplayers", opponents + ListedPlayers(positions, NetComm::kSlots));
    AppendInt(buffer, size, "maxplayers", description.maxPlayers);
    AppendPair(buffer, size, "gamemode", gNetComm.JoinsOpen() ? "openplaying" : "closedplaying");
}

void RulesKeys(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    AppendPair(buffer, size, "password", gNetComm.HostHasPassword() ? "1" : "0");
}

void PlayerKeys(char* buffer, int size, int) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    int positions[NetComm::kSlots];
    const int count = ListedPlayers(positions, NetComm::kSlots);
    // Keys are numbered by i, not by player position, so the numbers have no gaps when
    // ListedPlayers skipped someone: positions {1, 2} become player_0 and player_1. The score and
    // ping of a player carry the same number as the name.
    for (int i = 0; i < count; ++i) {
        NetPlayerRecord record;
        int node = -1;
        gNetComm.GetPlayerRecord(positions[i], &record, &node);
        char key[24];
        char name[NetPlayerRecord::kNameSize + 1] = {};
        std::memcpy(name, record.name, NetPlayerRecord::kNameSize);
        std::snprintf(key, sizeof key, "player_%d", i);
        AppendPair(buffer, size, key, name);
        std::snprintf(key, sizeof key, "score_%d", i);
        AppendInt(buffer, size, key, record.score);
        std::snprintf(key, sizeof key, "ping_%d", i);
        AppendInt(buffer, size, key, record.ping);
    }
}

void GameListCallback(serverlist::ServerList* list, int message, void*, serverlist::ServerInfo*, int) {
    // An update of a single server does not mark the list as changed; the page is told only when
    // the list moves from one state to another.
    if (message == serverlist::kServerUpdated) {
        return;
    }
    if (message != serverlist::kStateChanged) {
        TRACE(2, "Unknown GameListCallback() msg");
        return;
    }
    gListChanged = true;
    // This text stays for a state the switch does not name, so the status is blank only when the
    // list is idle.
    const char* text = "...";
    switch (list->GetState()) {
    case serverlist::ServerList::kIdle:
        text = "";
        TRACE(2, "Done Updating game list!");
        break;
    case serverlist::ServerList::kListing:
        text = "Getting Game List";
        break;
    case serverlist::ServerList::kLanCollecting:
        text = "Searching LAN...";
        break;
    case serverlist::ServerList::kQuerying:
        text = "Querying Games";
        break;
    default:
        break;
    }
    if (text[0] != '\0') {
        TRACE(2, "%s", text);
        gDictionary.Translate(text, gStatusText, sizeof gStatusText);
    } else {
        gStatusText[0] = '\0';
    }
}

// The list's sort keys by column: name, ping, circuit, players.
struct SortKey {
    const char* key;
    int kind;
};
// The index is the page's column number and is what gameListSortMethod stores. A new column needs
// an entry here and a wider clamp in SortServerList; reordering the entries would change the
// meaning of stored settings.
constexpr SortKey kSortKeys[4] = {{"hostname", 3}, {"ping", 0}, {"mapname", 3}, {"numplayers", 0}};

} // namespace

ServerBrowserLink::~ServerBrowserLink() {
    Shutdown();
}

const char* ServerBrowserLink::SecretKey() {
    // Static, so the returned pointer stays valid after the call. The additional zeroed byte ends
    // the string.
    static char key[sizeof kKeyTable + 1] = {};
    for (size_t i = 0; i < sizeof kKeyTable; ++i) {
        key[i] = static_cast<char>(kKeyTable[i] ^ kKeyMask);
    }
    return key;
}

void ServerBrowserLink::ParseCommandLine(const char* commandLine) {
    if (commandLine == nullptr) {
        return;
    }
    char word[128];
    if (OptionWord(commandLine, "+listserver", word, sizeof word)) {
        // host[:heartbeat port[:list port]]
        std::string text = word;
        // With "host:5000:5001", first is 4 and second is 9, which gives heartbeat port 5000 and
        // list port 5001. "host::5001" sets only the list port, since an empty or invalid part
        // leaves the previous value in place.
        const size_t first = text.find(':');
        master.host = text.substr(0, first);
        if (first != std::string::npos) {
            const size_t second = text.find(':', first + 1);
            if (const int port = ParsePort(text.c_str() + first + 1); port != 0) {
                master.heartbeatPort = static_cast<uint16_t>(port);
            }
            if (second != std::string::npos) {
                if (const int port = ParsePort(text.c_str() + second + 1); port != 0) {
                    master.listPort = static_cast<uint16_t>(port);
                }
            }
        }
        TRACE(1, "The list server is %s (heartbeats to port %d, list from port %d)", master.host.c_str(),
              master.heartbeatPort, master.listPort);
    }
    if (OptionWord(commandLine, "+lanbroadcast", word, sizeof word)) {
        uint32_t ip = 0;
        if (platform::ResolveHostName(word, &ip)) {
            broadcastIp = ip;
        } else {
            TRACE(1, "\"+lanbroadcast %s\" is no address: the local search goes to every address", word);
        }
    }
    if (OptionWord(commandLine, "+queryport", word, sizeof word)) {
        // An unusable number gives 0, which QueryPortStart takes as no override, so the profile's
        // port applies.
        queryPortOverride = ParsePort(word);
    }
}

int ServerBrowserLink::QueryPortStart() const {
    return queryPortOverride != 0 ? queryPortOverride : gPlayerFile.queryPortStart.value;
}

void ServerBrowserLink::Create() {
    queryPort = QueryPortStart();
    reporting = false;
    // A list that already exists keeps the master server and broadcast address it was built with;
    // later changes to those fields do not reach it through here.
    if (serverList != nullptr) {
        return;
    }
    serverlist::ServerListOptions options;
    options.master = master;
    options.broadcastIp = broadcastIp;
    serverList = new serverlist::ServerList(kGameName, kGameName, SecretKey(), kQuerySlots, GameListCallback,
                                            0, nullptr, options);
}

void ServerBrowserLink::StartReporting() {
    if (reporting) {
        return;
    }
    queryPort = QueryPortStart();
    const int result =
        serverlist::QueryReporting::Init(&query, nullptr, queryPort, kGameName, SecretKey(), BasicKeys,
                                         InfoKeys, RulesKeys, PlayerKeys, 0, &master);
    // The other reporting methods test this flag before they use query, so it may be true only
    // while query is a live object.
    reporting = result == serverlist::QueryReporting::kInitOk && query != nullptr;
    // Both conditions are needed: the profile's wish to be announced and a list server to announce
    // to. Otherwise the host still answers queries but sends no state changes or stop notice.
    announce = gPlayerFile.announceHost.value != 0 && !master.host.empty();
    if (reporting) {
        TRACE(1, "Answering game queries on port %d%s", query->QueryPort(),
              announce ? ", announced to the list server" : "");
    } else {
        query = nullptr;
        TRACE(1, "Game queries cannot be answered (error %d): the game is not listed", result);
    }
}

void ServerBrowserLink::ReportStateChange() {
    if (reporting && announce) {
        serverlist::QueryReporting::SendStateChanged(query);
    }
}

void ServerBrowserLink::Think() {
    if (!reporting) {
        return;
    }
    // Exactly one of the two paths reads the query socket in a frame: ProcessQueries when
    // announcing, the loop below otherwise.
    if (announce) {
        serverlist::QueryReporting::ProcessQueries(query);
        return;
    }
    // Without heartbeats the queries alone, within the same bound on one frame's work.
    char packet[256];
    // At most 64 datagrams are handled per frame, so a flood of queries cannot hold up the game;
    // the rest wait for the next call. The loop ends early when nothing more can be read or a
    // datagram is empty.
    for (int n = 0; n < 64; ++n) {
        platform::SocketAddress from;
        size_t length = 0;
        // One byte of the buffer is held back for the terminator written below. A datagram of 300
        // bytes is therefore handled as its first 255.
        if (platform::ReceiveDatagram(query->QuerySocket(), packet, sizeof packet - 1, &length, &from) !=
                platform::SocketResult::kOk ||
            length == 0) {
            break;
        }
        // A longer datagram is cut to what was read (the size says how long it was).
        length = std::min(length, sizeof packet - 1);
        packet[length] = '\0';
        serverlist::QueryReporting::HandleQuery(query, packet, static_cast<int>(length), from);
    }
}

void ServerBrowserLink::StopReporting() {
    if (!reporting) {
        return;
    }
    // The stop notice has to go out before Shutdown, while query still exists. Clearing the flag
    // and the pointer afterwards makes a second call do nothing.
    if (announce) {
        serverlist::QueryReporting::SendStopped(query);
    }
    serverlist::QueryReporting::Shutdown(query);
    query = nullptr;
    reporting = false;
    TRACE(2, "No longer answering game queries");
}

// May be called repeatedly, and the destructor does so: StopReporting returns at once when nothing
// is reporting, and deleting a null list has no effect.
void ServerBrowserLink::Shutdown() {
    StopReporting();
    delete serverList;
    serverList = nullptr;
}

// The game list page's operations.

void NetComm::StartServerListUpdate() {
    serverlist::ServerList* list = browser_.serverList;
    if (list == nullptr) {
        return;
    }
    // A running search is halted and given one Think at once, so that if it can finish immediately
    // the new search starts in this same call.
    if (list->GetState() != serverlist::ServerList::kIdle) {
        list->Halt();
        list->Think();
    }
    // A search still waiting for its last answers ends first; the new one starts when it has (a Refresh
    // during the page's own search is not lost).
    serverListRestart_ = list->GetState() != serverlist::ServerList::kIdle;
    if (serverListRestart_ || list->Clear() != serverlist::ServerList::kNoError) {
        return;
    }
    // The value 1 asks the list server; every other value searches the local network.
    if (gPlayerFile.multiplayerEnumType.value == 1) {
        const int error = list->Update(true);
        TRACE(1, "Starting Internet update... (err=%d)", error);
    } else {
        const int first = browser_.QueryPortStart();
        // The span counts the first port: starting at 34297 the search ends at 34396. The cap
        // keeps a high start, such as 65500, from running past the last valid port.
        const int last = std::min(first + ServerBrowserLink::kLanPortSpan - 1, 65535);
        const int error = list->LANUpdate(true, first, last, 1);
        TRACE(1, "Starting LAN update on ports %d - %d... (err=%d)", first, last, error);
    }
}

bool NetComm::AddServerByAddress(const char* text) {
    serverlist::ServerList* list = browser_.serverList;
    if (list == nullptr || text == nullptr) {
        return true;
    }
    // Works on a copy because the text is cut at the colon. "somehost:34300" becomes "somehost"
    // and port 34300; without a colon the usual first query port is used. The result is true in
    // every case, so it does not tell whether a server was found or even asked.
    char address[ServerBrowserLink::kAddressChars + 1] = {};
    std::snprintf(address, sizeof address, "%s", text);
    int port = browser_.QueryPortStart();
    if (char* colon = std::strchr(address, ':'); colon != nullptr) {
        *colon = '\0';
        port = std::atoi(colon + 1);
    }
    list->AuxUpdate(address, port, true, 5);
    return true;
}

void NetComm::ServerListThink() {
    if (browser_.serverList != nullptr) {
        browser_.serverList->Think();
        // Carries out a restart that StartServerListUpdate had to put off. That call sets the flag
        // anew, and it becomes false once the list is idle, so one request starts one search.
        if (serverListRestart_ && browser_.serverList->GetState() == serverlist::ServerList::kIdle) {
            StartServerListUpdate();
        }
    }
}

void NetComm::CancelServerListUpdate() {
    // Cleared before the halt; otherwise ServerListThink would start the postponed search as soon
    // as the halted list became idle.
    serverListRestart_ = false;
    if (browser_.serverList != nullptr && browser_.serverList->GetState() != serverlist::ServerList::kIdle) {
        browser_.serverList->Halt();
    }
}

int NetComm::ServerListState() const {
    if (browser_.serverList == nullptr) {
        return 0;
    }
    switch (browser_.serverList->GetState()) {
    case serverlist::ServerList::kIdle:
        return 0;
    case serverlist::ServerList::kListing:
        return 1;
    default:
        return 2;
    }
}

int NetComm::GetServerCount() const {
    // Rows are offered only once the search has ended. The null test is still needed because
    // ServerListState also returns 0 when there is no list.
    return ServerListState() == 0 && browser_.serverList != nullptr ? browser_.serverList->Count() : 0;
}

bool NetComm::GetServerListEntry(int index, ServerListRow* row, char* map, int mapSize, bool* closed) const {
    const serverlist::ServerInfo* server =
        browser_.serverList != nullptr ? browser_.serverList->GetServer(index) : nullptr;
    if (server == nullptr) {
        return false;
    }
    const char* mode = server->GetStringValue("gamemode", "openplaying");
    // A game in this mode is refused with every output untouched, yet it still counts in
    // GetServerCount. A caller walking the indexes must skip a false result rather than stop
    // there.
    if (strcasecmp(mode, "openstaging") == 0) {
        return false;
    }
    // A game that sends no gamemode counts as open through the default above; any value other than
    // openplaying counts as closed.
    if (closed != nullptr) {
        *closed = strcasecmp(mode, "openplaying") != 0;
    }
    if (row != nullptr) {
        *row = ServerListRow{};
        row->password = server->GetIntValue("password", 0) != 0;
        std::snprintf(row->name, sizeof row->name, "%s", server->GetStringValue("hostname", "(NONAME)"));
        row->ping = server->GetPing();
        row->hostPort = server->GetIntValue("hostport", 0);
        row->otherPlayers = server->GetIntValue("numplayers", 0);
        row->maxPlayers = server->GetIntValue("maxplayers", 0);
    }
    if (map != nullptr && mapSize > 0) {
        std::snprintf(map, static_cast<size_t>(mapSize), "%s", server->GetStringValue("mapname", "(NO MAP)"));
    }
    return true;
}

bool NetComm::TakeServerListChanged() {
    const bool changed = gListChanged;
    gListChanged = false;
    return changed;
}

void NetComm::SortServerList(int column, bool toggle, bool markChanged) {
    serverlist::ServerList* list = browser_.serverList;
    if (list == nullptr) {
        return;
    }
    IntEntry& method = gPlayerFile.gameListSortMethod;
    if (toggle) {
        // Must run before the stored column is overwritten. Choosing the current column again
        // reverses the direction, and a different column starts ascending: after column 1
        // ascending, another 1 gives descending, and a 3 gives ascending.
        sortAscending_ = column != method.value ? true : !sortAscending_;
    }
    method.value = std::clamp(column, 0, 3);
    // While a search runs only the choice is stored and the page is told to look again; the list
    // itself is sorted only when idle.
    if (list->GetState() == serverlist::ServerList::kIdle) {
        const SortKey& key = kSortKeys[method.value];
        list->Sort(sortAscending_, key.key, key.kind);
        if (markChanged) {
            gListChanged = true;
        }
    } else {
        gListChanged = true;
    }
}

const char* NetComm::GameListStatusText() const {
    return gStatusText;
}

bool NetComm::JoinServer(int index, const char* password) {
    ServerListRow row;
    // Success here means the list exists and holds a server at this index, which the unguarded
    // GetServer call below relies on. The address is joined with the game's own hostport, not the
    // port that answered the query.
    if (!GetServerListEntry(index, &row, nullptr, 0, nullptr) || row.hostPort <= 0) {
        return false;
    }
    char address[48];
    std::snprintf(address, sizeof address, "%s:%d", browser_.serverList->GetServer(index)->GetAddressText(),
                  row.hostPort);
    TRACE(1, "Joining \"%s\" at %s", row.name, address);
    return Join(address, password);
}
