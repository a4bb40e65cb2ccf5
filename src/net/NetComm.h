#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/stopwatch.h"
#include "game/game.h"
#include "game/game_message.h"
#include "net/latency_stats.h"
#include "net/net_command_line.h"
#include "net/net_wire.h"
#include "net/server_browser.h"
#include "net/session_settings.h"
#include "net/transport/transport_callback.h"
#include "net/update_scheduler.h"

class Transport;
class NetComm;

// What the transport calls back: the player list, the clock answer, refused joins and full send buffers.
class NetCallback : public TransportCallback {
public:
    void Closed() override { owner = nullptr; }
    bool ClockRequested(int nodeId, double* clock, uint8_t* extra, int* extraLength) override;
    void JoinRefused(int code, const char* text) override;
    void PlayerData(int index, int nodeId, int kind, const void* data, int length) override;
    void SendBufferFull(int nodeId) override;

    NetComm* owner = nullptr;
};

// The multiplayer session layer over the transport library. One global object; offline (mode 0) until a
// network game is hosted or joined. The mode and the state interval it runs at are the session's
// (gSession.netMode, gSession.stateInterval), which every layer reads. Main thread only, except the clock
// answer, which the transport's worker asks for.
//
// Every machine publishes a player record; the host hands out vehicle slots (the ready handshake) and
// relays every message a client sends to the other players; every machine loads the car of each ready
// player into that player's slot and unloads the cars of players who are gone.
class NetComm {
public:
    enum Mode : int {
        kModeOffline = kNetOffline,
        kModeDedicated = kNetDedicated,
        kModeHost = kNetHost,
        kModeClient = kNetClient,
        kModeJoining = kNetJoining,
    };
    static constexpr int kSlots = kNetSlotCount;
    static constexpr int kChatLogSize = 64;
    static constexpr int kChatLineSize = 160;
    static constexpr int kQuickChatCount = 10;
    static constexpr const char* kApplicationText = "Varonda 1.026";

    NetComm();
    ~NetComm();
    NetComm(const NetComm&) = delete;
    NetComm& operator=(const NetComm&) = delete;

    // Reads the network options of the command line.
    void ParseCommandLine(const char* commandLine);

    // Phases. Enter opens the transport when the command line asks for a network game (an offline game
    // opens no socket); Setup hosts or joins as asked, once, and goes offline otherwise; Post leaves the
    // session; Exit closes the transport.
    int Enter();
    int Setup();
    // Sets the game's authority word in a network game (3 hosting, 2 as a client) and publishes the local
    // player.
    int Init();
    int Restart();
    int Post();
    int Exit();
    // Traces where every car of the session is, as this machine sees it, and the bytes exchanged; the
    // program calls it as a session ends, before the cars go. when goes before the session time ("" for the
    // periodic lines, which compare between machines).
    void ReportCars(const char* when = "") const;

    // The frame steps: receive into queue 1 (and a host's relay of it), timers, players and slots, then
    // send queue 2.
    void ReceiveStep();
    void UpdateStep();
    void RelayStep();

    // The mode; a join becomes a client the first time this sees the transport joined.
    int GetMode();
    bool IsMultiplayer() const { return gSession.IsMultiplayer(); }
    bool IsServer() const { return gSession.IsServer(); }
    // The name given by "+name"; null when there is none.
    const char* NetworkName() const {
        return options_.networkName[0] != '\0' ? options_.networkName : nullptr;
    }

    // What the displays ask.
    bool IsLagging() const;
    bool IsAdvancing() const { return nextTrackPending_; }
    bool HasCountdown() const { return countdown_ > 0.0f; }
    // Counts the countdown down by dt; shows "You have been booted" once when the session is gone.
    void CheckKicked(float dt);
    int CountReadyPlayers() const;
    bool GetPlayerRecord(int position, NetPlayerRecord* record, int* nodeId) const;
    bool FindPlayerRecord(int slot, NetPlayerRecord* record, int* nodeId) const;
    int PlayerCount() const { return playerCount_; }
    // Seconds; 9.999 when unknown.
    float LatencyOf(int slot);
    // The latency of a remote car over a full window of samples (the remote-car spring's measure); false
    // while fewer samples came.
    bool FullWindowLatency(int slot, float* seconds);
    // A negative limit means the collision threshold.
    bool LatencyExceeds(int slot, float limit);

    // Host: sorts the ready players and writes each car's place into the session table.
    void BuildPlaceTable();
    // Client: sets each slot's place from the host's order.
    void ApplyQualifyingOrder();

    // The track: a host closes it to the players while it changes the weekend and opens it again once the
    // next session runs, telling every machine; the others note it (SetTrackOpen on a client shows the
    // host's state). A client counts down to the opening the host announced.
    void SetTrackOpen(bool open);
    void OpenTrack();
    void CloseTrack();
    void ShowServerTrackState(bool open);
    bool TrackOpen() const { return trackOpen_; }
    float TrackOpeningTimer() const { return trackOpeningTimer_; }

    // Vehicle uniqueness: a client new to the host's session names its car (once, when it is given a slot);
    // a host with "Unique Vehicle Check" on answers whether another player already drives it. A client
    // refused (2 free, 3 taken; 0 not answered) tells its player and leaves.
    int JoinRefusal() const { return joinRefusal_; }
    int VehiclesInUseCount() const { return vehiclesInUseCount_; }

    // Hosting and joining.
    bool HostSession(const char* gameName, bool dedicated, const char* password);
    // The command line's "+host" at the menus, once: the profile turns to its network game ("Settings
    // Type"), announces the game it will host ("Announce Host") and the transport's worker runs; true when
    // the menus are to show the player the way to host (the circuit page when "+gamename" named the game,
    // else the page that opens a game), where the player hosts as from the menus. A dedicated host has
    // nobody at its menus: it hosts at once (false).
    bool AutoHost();
    // The command line's "+connect": join and wait for the host's answer, once; true when done.
    bool AutoJoinFromCommandLine();
    // A machine started with "+connect", or with "+host" once it has hosted, ends the program when it
    // leaves its network session rather than going back to the menus.
    bool EndsWithItsSession() const { return options_.autoJoin || (options_.autoHost && hostedOnce_); }
    // The host's settings record as the transport's description carries it: the players listed here minus
    // one and the description's size filled in, and the host's port when asked. False (settings untouched)
    // unless exactly a whole valid record came.
    bool GetSessionDescription(SessionSettings* settings, int* port);
    // The record alone, as it came; false unless exactly a whole valid record came.
    bool ReadSessionSettings(SessionSettings* settings);
    // Host: the record becomes the description's payload, sent on to every joined machine.
    bool WriteSessionSettings(const SessionSettings& settings);
    // A joined machine: reads the host's record and takes it over as its own settings (track, database,
    // rules); false when it could not be read.
    bool ApplyHostSettings();
    // The settings of the current session (the host's own, or the last read from the host).
    const SessionSettings& Settings() const { return settings_; }
    // "a.b.c.d:port"; true when the request went out (mode 4 then).
    bool Join(const char* address, const char* password);
    // 0 none, 1 incompatible versions, 2 full, 3 closed, 4 bad password, 5 timed out.
    int JoinState();
    static const char* JoinFailureText(int state);
    void LeaveSession();

    // Host, after the front end moved the session on from previousSession: in a race the players not ready
    // are removed, this machine is marked leaving and every machine is told (the next-session message, with
    // the race's starting order); false elsewhere.
    bool RequestNextSession(int previousSession);
    bool BroadcastNextSession(int target, int previousSession);
    // Host: the next track. The track is closed, the host's settings are made again from its profile (its
    // track now) and published, every machine is told, and the front end moves on to the next session;
    // false (nothing done) when the current settings cannot be read.
    bool SendNextTrack();
    // Host: tells every machine that a player is removed; false elsewhere or when it did not go out.
    bool KickPlayer(int nodeId);
    void KickUnready();
    // Every machine but a dedicated host: the local record says it is changing session.
    void MarkSelfLeaving();

    // What the session layer asks of the menus, filled by the program; an empty member does nothing.
    struct Links {
        // A client follows the host into another session: the in-race menu (when the menus run and are
        // not shown), race control's session and a restart of it.
        void (*followSession)(int sessionType) = nullptr;
        // A client takes the host's next track: the front end ends this session into the next one on the
        // new track (a session advance), with the session monitor and the client's grid page.
        void (*advanceSession)(bool client) = nullptr;
        // Whether the front end is moving on to the next session of the same network game (the network
        // session then survives the end of this one).
        bool (*sessionAdvancing)() = nullptr;
        // The network game is gone (its host left, the connection was lost, the host refused this player's
        // car or removed the player): the front end leaves it for its main menu; a program without the
        // menus ends, failing, with why (a line that begins "You have been booted: "). Without the link the
        // program ends.
        void (*sessionLost)(const char* why) = nullptr;
        // A status line over the menus' page; false when the menus could not show it (none is shown).
        bool (*showStatus)(const char* text) = nullptr;
    };
    static Links links;

    // Sends a chat line from this machine to everyone; true when it went out.
    bool SendChat(const char* text);
    // The menus between sessions (the lobby), once a frame: the local player is published, a host answers
    // game queries, messages (the chat) are received and a host relays them, and the player list is read.
    void LobbyStep();
    // The lobby's readiness: the local record's ready bit, published at once.
    void SetLobbyReady(bool ready);
    // Host in the lobby: tells every joined player that the session starts; true when the word went out.
    bool StartLobbySession();
    // A joined player in the lobby: true once when the host started the session, with the track the host's
    // settings name (empty when they name none).
    bool TakeLobbyStart(char* track, int size);
    // A joined player in the lobby: true once a join when the host's record says its session is under way
    // (the player joined after the host's Start, which it never heard) and no Start was taken.
    bool TakeSessionUnderWay();
    // The join status line while a join waits for its answer ("" when none).
    const char* JoinStatusText() const;
    // A joined player whose host has not yet named its session (in a clock answer), or a playing host before
    // its first session starts: the session this machine holds is its own last one, not the network game's,
    // and is not to be shown as the game's.
    bool AwaitsHostSession() const;
    bool LobbyReady() const { return (localRecord_.flags & NetPlayerRecord::kFlagReady) != 0; }
    // Sends a game message: kind 1 channel 1 queued, 2 channel 2 at once, else channel 0 queued; reliable
    // when the message is global; target -1 everyone. True when the transport took it.
    bool SendMessage(GameMessage& message, int kind, int target, int value);
    // Client: the seeded checksums of its program, car, terrain and databases to the host. Host: compares a
    // client's result with its own files and tells everyone of each mismatch in a chat line; true when all
    // five agree.
    void SendFileCheckResult();
    bool VerifyFileCheck(const GameMessage& message);
    // Handles one received session message; true when it was consumed (not queued).
    bool HandleMessage(GameMessage& message);
    // The transport's player data for a list position (the callback's operation).
    void OnPlayerData(int index, int nodeId, const void* data, int length);

    // The chat log, oldest first (received lines, notices).
    int ChatLineCount() const { return chatCount_; }
    // Lines added to the chat log since the start: tells a reader which of the kept lines are new.
    int ChatLinesAdded() const { return chatAdded_; }
    const char* ChatLine(int index) const;
    // The quick chat texts ("autochat_01".."autochat_10" of quickChatText.txt in the profile's folder).
    int QuickChatCount() const { return quickChatCount_; }
    const char* QuickChat(int index) const;
    bool LoadQuickChat(const char* path);
    // Ctrl+1 .. Ctrl+0 among this frame's key events send quick chat line 1 .. 10 to everyone, at most one
    // every 0.667 s and not while the menus are shown.
    void SendQuickChat();

    // Bytes this machine gave to and took from the transport as game messages since the session began.
    int64_t BytesSent() const { return bytesSent_; }
    int64_t BytesReceived() const { return bytesReceived_; }

    // Finding games (server_browser.cpp): the game list page's operations over the list client.
    void StartServerListUpdate();
    bool AddServerByAddress(const char* text);
    void ServerListThink();
    void CancelServerListUpdate();
    // 0 idle (or no client), 1 getting the list server's list, 2 searching the local network or querying.
    int ServerListState() const;
    // The servers when idle, else 0.
    int GetServerCount() const;
    bool GetServerListEntry(int index, ServerListRow* row, char* map, int mapSize, bool* closed) const;
    bool TakeServerListChanged();
    // Columns 0 name, 1 ping, 2 circuit, 3 players.
    void SortServerList(int column, bool toggle, bool markChanged);
    const char* GameListStatusText() const;
    bool JoinServer(int index, const char* password);
    ServerBrowserLink& Browser() { return browser_; }
    // Whether the transport was last told to take joiners (open until told otherwise).
    bool JoinsOpen() const { return joinsOpen_ != 0; }
    bool HostHasPassword() const { return hostPassword_; }
    // A host with "Throttling" on shares its upstream among its clients instead of relaying everything.
    bool SchedulerInUse() const;
    const NetUpdateScheduler& Scheduler() const { return scheduler_; }

    int LocalNodeId() const;
    int LocalSlot() const;
    int SlotOfNode(int nodeId) const;
    const NetCommandLine& Options() const { return options_; }
    Transport* GetTransport() const { return transport_; }
    const NetPlaceTable& PlaceTable() const { return placeTable_; }

private:
    friend class NetCallback;

    bool CreateTransport();
    void DestroyTransport();
    void SetMode(int mode) { gSession.netMode = mode; }
    // Host: new file check seeds and the season folder's reference checksums under them.
    void NewFileSeeds();
    // The reference checksum of a file, by its name without folder (ignoring case); 0 and false when absent.
    bool FindFileReference(const char* name, int32_t* checksum) const;
    void SendTrackNotice(int subtype);
    void TrackNoticeToChat(const char* line);
    void CountTrackOpening();
    void SendVehicleQuery();
    // Whether a player other than the node drives the car.
    bool VehicleInUse(const char* name, int nodeId) const;
    void AddVehicleInUse(const char* name, int nodeId);
    // Host: the cars of the players no longer listed are free again.
    void FreeVehiclesOfDepartedPlayers();
    void RefreshPlayerList(bool keepListedOnly);
    void BuildLocalRecord();
    bool PublishLocalRecord();
    bool ReadLocalRecord(NetPlayerRecord* record);
    void SendReadyRequest();
    void SetSelfAsReady(int slot);
    void UpdateSlots();
    void UpdateRemoteVisibility();
    void ReceiveMessages();
    void RelayLocalMessages();
    // A host's relay of the chat of a player who drives no car, named, to every other player.
    bool IsUnnamedChat(const GameMessage& message) const;
    void RelayNamedChat(const GameMessage& message);
    void SendClockOffsets(float dt);
    void UpdateJoinPolicy();
    void SynchronizeWithServer();
    // Client: every 7.5 s the host's description is read; a new track there (or the host's next-track
    // word) takes this machine to it.
    void PollSession(float dt);
    bool SessionAdvancing() const;
    bool AutoJoin();
    void AddChatLine(const char* line);
    // The reason this machine's game ends (removed, the host gone) on the menus' status line, when shown.
    void ShowWhyTheGameEnds(const char* text);
    // The game is gone: the front end is told, with why.
    void ReportSessionLost();
    void Notice(const char* text);
    // The command line's host without the menus (or a dedicated one): hosts at once, or ends the program
    // saying why; once.
    bool HostFromCommandLine();
    int FindFreeSlot() const;
    void ResetSlotAssignments();
    const char* NodeName(int nodeId) const;
    float CollisionThreshold() const;
    float SessionTime() const;

    NetCommandLine options_;
    Transport* transport_ = nullptr;
    NetCallback callback_;
    bool transportCreated_ = false;
    bool autoStarted_ = false;
    bool hostedOnce_ = false;

    // This machine's own record as it publishes it.
    NetPlayerRecord localRecord_;
    NetPlayerRecord players_[kSlots];
    int playerNodes_[kSlots];
    int playerCount_ = 0;
    int slotNodes_[kSlots];
    int slotAssignment_[kSlots];
    std::timed_mutex listMutex_;

    bool entered_ = false;
    bool sessionChanging_ = false;
    bool nextTrackPending_ = false;
    bool bootedNoticeGiven_ = false;
    // The host removed this player and the menus showed it: the lobby leaves the game without another line.
    bool removedNoticeShown_ = false;
    bool trackOpen_ = true;
    // Client: seconds to the track's opening, negative when not counting.
    float trackOpeningTimer_ = -1.0f;
    int joinRefusal_ = 0;
    // Host: the cars (file names without folder) the session's players drive, for the uniqueness check, each
    // with the node of the player who has it: a car is free again when that player leaves, and only then
    // (another player's car of the same name, refused, leaves this one taken).
    struct VehicleInUseEntry {
        char name[kNetVehicleNameMax + 1] = {};
        int nodeId = -1;
    };
    VehicleInUseEntry vehiclesInUse_[kSlots];
    int vehiclesInUseCount_ = 0;
    // What the transport was last told of joiners: 1 open, 0 closed, -1 not yet.
    int joinsOpen_ = -1;
    bool clockRequestPending_ = false;
    // Client: seconds left to keep asking for the host's clock after its word that it moves on, until an
    // answer names the new session (0: not waiting). One request is not enough: it or its answer may be
    // lost, and a host still setting up its new session answers with the one it leaves.
    float followWait_ = 0.0f;
    // Host: the last message of the race's start this session (the grid walk, the formation lap or the start
    // lights), for a player who gets ready after it went out.
    GameMessage startProcedure_;
    bool haveStartProcedure_ = false;
    float sessionPollTimer_ = 0.0f;
    SessionSettings settings_;
    float clockCheckPeriod_ = 15.0f;
    float clockCheckTimer_ = 15.0f;
    float clockTolerance_ = 0.01f;
    float clockOffsetTimer_ = 0.0f;
    float connectionLostTimer_ = 0.0f;
    // The loss of the current connection was dealt with (once, until a connection stands again).
    bool connectionLostHandled_ = false;
    // Why this machine left the game itself (the host removed the player or refused its car); empty when the
    // connection was lost.
    char leftBecause_[96] = {};
    float countdown_ = 0.0f;
    float quickChatTimer_ = 0.0f;
    float silenceTimer_ = 0.0f;
    int reportPeriod_ = -1;
    // The session time the clock answer gives the transport's worker.
    std::atomic<float> answerClock_{0.0f};
    std::atomic<int> answerSession_{0};
    // The last refused join (the transport's code and text), for the reason the player sees.
    std::atomic<int> refusedCode_{0};
    char refusedText_[80] = {};
    std::mutex refusedMutex_;

    NetUpdateScheduler scheduler_;
    Stopwatch schedulerClock_;

    NetPlaceTable placeTable_;
    LatencyStats latency_;
    uint8_t fileSeedA_ = 0;
    uint8_t fileSeedB_ = 0;
    struct FileReference {
        char name[64] = {};
        int32_t checksum = 0;
    };
    std::vector<FileReference> fileReferences_;

    char chatLog_[kChatLogSize][kChatLineSize] = {};
    int chatFirst_ = 0;
    int chatCount_ = 0;
    int chatAdded_ = 0;
    char quickChat_[kQuickChatCount][256] = {};
    int quickChatCount_ = 0;

    int64_t bytesSent_ = 0;
    int64_t bytesReceived_ = 0;

    ServerBrowserLink browser_;
    bool hostPassword_ = false;
    bool lobbyStartPending_ = false;
    // This join has followed the host into its session (its Start or its session under way).
    bool followedHost_ = false;
    // The host's clock answer has named its session since this join.
    bool hostSessionKnown_ = false;
    // A search was asked for while the last one still waited for answers.
    bool serverListRestart_ = false;
    char joinStatus_[64] = {};
    bool sortAscending_ = true;
};

extern NetComm gNetComm;

// The file check's seeded checksum of a car: its physics file and every file that file names (the engines,
// the gears, the damage, the physical model), summed. False when one of them cannot be read (what could be
// read is summed all the same).
bool NetVehicleChecksum(const char* path, uint8_t a, uint8_t b, int32_t* out);
