/*
 * Runs a network game over a transport: it hosts or joins a session, keeps the list of players and
 * their car slots, and holds the clients to the host's clock, session and track. Enter, Setup,
 * Init and Restart bring a session up in that order, Post leaves it and Exit closes the transport.
 * During play ReceiveStep puts incoming messages into gQueue1, UpdateStep turns the player records
 * into loaded cars, and RelayStep sends what the game left in gQueue2. The host hands out the
 * slots, and a player's published record tells the other machines which one it holds.
 * HandleMessage carries the exchange that gets a player ready, moves machines on and removes them.
 */
#include "net/NetComm.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/dict.h"
#include "core/dir_listing.h"
#include "core/stopwatch.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/setup.h"
#include "net/transport/transport.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "track/surface_material.h"
#include "vehicle/car_files.h"
#include "vehicle/dynman.h"
#include "vehicle/remote_spring.h"

NetComm gNetComm;
// Hooks into the menus and the session flow. Each use below tests the member for null first, so a
// program without menus can leave them unset; with no sessionLost, UpdateStep ends the program
// instead of going back to a menu.
NetComm::Links NetComm::links;

namespace {

// The class of every message built here. HandleMessage returns false for another class, which
// sends that message on to the game's queue.
constexpr int kClassRaceControl = 4;
// The largest message on the wire, a header with a full payload. SendMessage and ReceiveMessages
// both size their buffers by it, so a larger payload needs no change in either.
constexpr int kReceiveBuffer = GameMessage::kWireHeaderSize + GameMessage::kPayloadSize;
// Seconds a lost session is kept before the game leaves it.
constexpr float kConnectionLostDelay = 5.0f;
// Seconds between a client's looks at the host's settings. A next-track message refills the timer
// with this value, so the new settings are read about 7.5 seconds after the word arrives.
constexpr float kSessionPollPeriod = 7.5f;
// Seconds between the host's reports to each ready client of the latency it measures for that
// client.
constexpr float kClockOffsetPeriod = 5.0f;
// A client told of the host's next session asks for its clock this often until the answer names the new
// session (the reply window of a clock request is as long), for at most kFollowWait seconds.
constexpr float kFollowRetryPeriod = 2.0f;
constexpr float kFollowWait = 60.0f;
// Seconds per step of the 16-bit clock offset, a quarter of a millisecond. The sender limits the
// latency to 5 seconds either way, which is 20000 steps and fits a signed 16-bit number. Both ends
// must use the same unit.
constexpr float kClockOffsetUnit = 0.00025f;
// Seconds that must pass between two quick chat lines, so that a key held or hit repeatedly does
// not flood the game.
constexpr float kQuickChatPause = 0.667f;
constexpr int kMaxChatChars = 159;
// Seconds a join request may stay unanswered before AutoJoin sends it again.
constexpr float kJoinRetry = 10.0f;
constexpr float kReportPeriod = 5.0f;
// Seconds from the host's word that the track is open until a client opens it. CountTrackOpening
// also compares the timer with this exact value to recognise the first frame of the count.
constexpr float kTrackOpeningDelay = 5.0f;

// A translated text (the text itself without a translation).
const char* Tr(const char* text, char* buffer, int size) {
    // The result is the caller's own buffer, so it lives only as long as that buffer, and two
    // translations in one expression need two buffers.
    gDictionary.Translate(text, buffer, size);
    return buffer;
}

void PostNotice(const char* text) {
    gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
}

// The base name of a path: after its last slash or backslash.
const char* BaseName(const char* path) {
    // Returns a pointer into the argument, not a copy, so the path has to outlive the result and
    // must not be null. "cars\team/a.veh" gives "a.veh", a path without a separator gives itself,
    // and one that ends in a separator gives an empty text.
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// The casts to unsigned char matter: std::tolower is undefined for a negative char, which a letter
// beyond ASCII can be.
bool SameNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // The loop ends at the shorter text, so equality needs both to end there: "abc" against "abcd"
    // compares the terminator with 'd' and fails.
    return *a == *b;
}

// The seeded checksum of a file: the sum of each byte times a weight that starts at b and steps by one
// modulo a. False when the file cannot be read.
bool SeededChecksum(const char* path, uint8_t a, uint8_t b, int32_t* out) {
    *out = 0;
    // The result stays 0 on every failure and is written only after the whole file has been read,
    // so a read error halfway never leaves a partial sum.
    TextFile file;
    if (path == nullptr || path[0] == '\0' || !file.OpenRead(path, 0)) {
        return false;
    }
    // A period of zero would divide by zero, so it counts as 1. For a = 8 and b = 10 the weight
    // starts at 2, and three bytes of value 1 add 2 + 3 + 4 = 9; after weight 7 it goes back to 0.
    const uint32_t period = a == 0 ? 1u : a;
    uint32_t weight = b % period;
    uint32_t sum = 0;
    uint8_t buffer[4096];
    for (;;) {
        const int n = file.Read(buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        // The weight runs on from one buffer to the next, so the size of the reads does not change
        // the sum. The sum is unsigned and wraps on overflow the same way on every machine.
        for (int i = 0; i < n; ++i) {
            sum += static_cast<uint32_t>(buffer[i]) * weight;
            weight = (weight + 1) % period;
        }
    }
    *out = static_cast<int32_t>(sum);
    return true;
}

} // namespace

// Adds to the physics file's own checksum those of the files it names. False with 0 means that the
// file itself could not be read; false with a value means that it could not be parsed or that a
// named file was unreadable. NewFileSeeds stores complete sums only, while OwnFileCheck sends
// whatever sum came out.
bool NetVehicleChecksum(const char* path, uint8_t a, uint8_t b, int32_t* out) {
    *out = 0;
    int32_t own = 0;
    if (!SeededChecksum(path, a, b, &own)) {
        return false;
    }
    uint32_t sum = static_cast<uint32_t>(own);
    bool complete = true;
    VehicleFileContext context = GameVehicleFileContext();
    // Both machines read the names alone, without the tyre brands (loaded on one only at the time).
    context.tires = nullptr;
    context.quiet = true;
    auto params = std::make_unique<VehicleParams>();
    auto setup = std::make_unique<VehicleSetup>();
    if (params->ReadFile(path, *setup, VehicleParams::kModeNamesOnly, context) != 0) {
        complete = false;
    } else {
        // Plain addition makes the order of these files irrelevant. An empty name is no fault and
        // is passed over, while a named file that cannot be read makes the result incomplete.
        for (const TextBuffer* file :
             {&params->gearFile, &params->restrictorPlateEngineFile, &params->normalEngineFile,
              &params->damageFile, &params->physicalModelFile}) {
            if (file->Text()[0] == '\0') {
                continue;
            }
            int32_t part = 0;
            if (SeededChecksum(file->Text(), a, b, &part)) {
                sum += static_cast<uint32_t>(part);
            } else {
                complete = false;
            }
        }
    }
    *out = static_cast<int32_t>(sum);
    return complete;
}

namespace {

// The checked files of this machine under the seeds: the program code, the vehicle's physics file, the
// track's terrain, the track's database and the season's database.
NetFileCheckResult OwnFileCheck(uint8_t a, uint8_t b, const char* vehicleFile) {
    NetFileCheckResult result;
    // Mixes both seeds into this machine's program checksum and keeps the low 16 bits. The
    // arithmetic is unsigned, so it wraps alike everywhere; host and client compare the results,
    // so both must run exactly this expression.
    const uint32_t code = static_cast<uint32_t>(a) * 304444136u - static_cast<uint32_t>(b) * 79767u +
                          static_cast<uint32_t>(gSession.ownChecksum) + 468717489u;
    result.programCode = static_cast<uint16_t>(code);
    // Without an entry in the vehicle list the vehicle's checksum is left alone. VerifyFileCheck
    // makes use of that: it passes an empty name and takes the vehicle's checksum from the stored
    // references.
    const VehicleEntry* entry = vehicleFile != nullptr ? gVehicleList.FindByFile(vehicleFile) : nullptr;
    if (entry != nullptr) {
        NetVehicleChecksum(entry->hdvFile.Text(), a, b, &result.vehicle);
    }
    char terrain[kTerrainPathSize];
    TerrainIniPath(terrain, sizeof terrain);
    SeededChecksum(terrain, a, b, &result.terrain);
    // The track's database lies beside its scene file under the same name: "x/oval.scn" becomes
    // "x/oval.gdb". A name without a dot simply gets the ending added.
    std::string track = gPlayerFile.sceneFile.value.Text();
    const size_t dot = track.find_last_of('.');
    if (dot != std::string::npos) {
        track.resize(dot);
    }
    track += ".gdb";
    SeededChecksum(track.c_str(), a, b, &result.trackDatabase);
    const std::string season = std::string(gConfig.SeasonDataFolder()) + gPlayerFile.gdb.value.Text();
    SeededChecksum(season.c_str(), a, b, &result.seasonDatabase);
    return result;
}

} // namespace

// Answers another machine's clock request with this machine's time and one extra byte, the session
// it runs. SendClockOffsets and SynchronizeWithServer read that byte to learn that the host has
// moved on. Without an owner there is no answer.
bool NetCallback::ClockRequested(int, double* clock, uint8_t* extra, int* extraLength) {
    if (owner == nullptr) {
        return false;
    }
    *clock = gVidMan.TimeRelative();
    // ReceiveStep stores this value each time it runs; reading it through an atomic load lets the
    // answer be made without a lock on the game's state.
    extra[0] = static_cast<uint8_t>(owner->answerSession_.load());
    *extraLength = 1;
    return true;
}

// Keeps the host's reason for JoinState and AutoJoin. The text is written under the mutex because
// AutoJoin copies it under the same one, and a null text is stored as an empty one.
void NetCallback::JoinRefused(int code, const char* text) {
    if (owner == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(owner->refusedMutex_);
    owner->refusedCode_ = code;
    std::snprintf(owner->refusedText_, sizeof owner->refusedText_, "%s", text != nullptr ? text : "");
}

void NetCallback::PlayerData(int index, int nodeId, int, const void* data, int length) {
    if (owner != nullptr) {
        owner->OnPlayerData(index, nodeId, data, length);
    }
}

void NetCallback::SendBufferFull(int nodeId) {
    // The peer reads too slowly: its reliable messages wait in the transport; what NetComm could not hand
    // over this frame is dropped or sent again by its sender's own logic.
    TRACE(2, "Send buffer full for node %d", nodeId);
}

NetComm::NetComm() {
    // Three tables with -1 for "nobody": playerNodes_ goes by position in the player list,
    // slotNodes_ by car slot as the players published it, and slotAssignment_ by car slot as the
    // host gave it out. Position and slot are different numbers and must not be mixed.
    for (int i = 0; i < kSlots; ++i) {
        players_[i].Reset();
        playerNodes_[i] = -1;
        slotNodes_[i] = -1;
        slotAssignment_[i] = -1;
    }
    callback_.owner = this;
}

NetComm::~NetComm() {
    DestroyTransport();
}

// The options are replaced as a whole, so nothing of an earlier command line stays. Clearing
// autoStarted_ lets the host or join option act once more.
void NetComm::ParseCommandLine(const char* commandLine) {
    options_ = NetCommandLine{};
    options_.Parse(commandLine);
    autoStarted_ = false;
    hostedOnce_ = false;
    browser_.ParseCommandLine(commandLine);
    // A dedicated host runs without a display: the mode is known before the window would be made.
    if (options_.dedicated) {
        SetMode(kModeDedicated);
        // Nobody watches a dedicated host: no frame draws the world, so nothing is posed for drawing.
        gSession.headless = true;
    }
}

// Does nothing when a transport exists, so Enter, HostSession and Join may each ask for it. After
// a failure transport_ is null again, which is what the other methods test before they use it.
bool NetComm::CreateTransport() {
    if (transport_ != nullptr) {
        return true;
    }
    TransportParams params;
    params.type = 0;
    params.callback = &callback_;
    params.port = gPlayerFile.portStart.value;
    std::snprintf(params.applicationText, sizeof params.applicationText, "%s", kApplicationText);
    callback_.owner = this;
    transportCreated_ = Transport::Create(params, &transport_);
    if (!transportCreated_) {
        transport_ = nullptr;
        TRACE(1, "NetComm: the transport could not be created (port %d)", params.port);
    }
    return transportCreated_;
}

// A second call finds a null pointer and changes nothing; the destructor relies on this when Exit
// has already run.
void NetComm::DestroyTransport() {
    if (transport_ != nullptr) {
        Transport::Destroy(&transport_);
        transport_ = nullptr;
    }
    transportCreated_ = false;
}

int NetComm::Enter() {
    TRACE(2, "Entered NetComm::Enter()");
    browser_.Create();
    // Only a network game opens sockets: an offline game (the usual one) binds no port.
    if (options_.autoHost || options_.autoJoin) {
        CreateTransport();
    }
    return 0;
}

// Returns 1 only when a host or join asked for on the command line failed. autoStarted_ is tested
// before the two calls because both also return false when they have already run, and that must
// not count as a failure on the next pass.
int NetComm::Setup() {
    TRACE(2, "Entered NetComm::Setup()");
    if (!transportCreated_) {
        SetMode(kModeOffline);
        return 0;
    }
    // The front end moves on to the next session of this network game: the session and its mode stay.
    if (SessionAdvancing()) {
        return 0;
    }
    // The command line's host or join that failed has said why: the program ends failing, with no session.
    if (!autoStarted_ && ((options_.autoHost && !HostFromCommandLine()) ||
                          (options_.autoJoin && !AutoJoinFromCommandLine()))) {
        return 1;
    }
    if (!IsMultiplayer()) {
        return 0;
    }
    // The network session fills the slots: no computer drivers, and each player's car goes where the host
    // puts it; the profile runs its multiplayer settings.
    const int multiplayer = static_cast<int>(GameMode::Multiplayer);
    // The settings type is switched before the opponents are cleared. Computer drivers are set to
    // none both in the multiplayer settings and in entry 0.
    if (gPlayerFile.settingsType.value != multiplayer) {
        gPlayerFile.SetSettingsType(multiplayer);
    }
    gPlayerFile.opponents[multiplayer].Set(0);
    gPlayerFile.opponents[0].Set(0);
    // The slots start empty with a count of 0; UpdateSlots then loads a car for each ready player
    // whose record names a vehicle and a slot.
    gDynMan.ResetAllSlots();
    gDynMan.keepVehicles = 1;
    gDynMan.vehicleCount = 0;
    return 0;
}

// True tells the caller to take the player to the hosting page. Setting autoStarted_ here keeps
// Setup from hosting by itself later. A dedicated host has no such page: it starts hosting at once
// and the answer is false.
bool NetComm::AutoHost() {
    if (!options_.autoHost || autoStarted_) {
        return false;
    }
    if (options_.dedicated) {
        HostFromCommandLine();
        return false;
    }
    autoStarted_ = true;
    gPlayerFile.settingsType.Set(static_cast<int>(GameMode::Multiplayer));
    gPlayerFile.announceHost.Set(1);
    if (transport_ != nullptr) {
        transport_->ResumeWorker();
    }
    TRACE(1, "NetComm: the menus take the player to host%s",
          options_.gameName[0] != '\0' ? " (game named)" : "");
    return true;
}

// Hosts once for the command line. False means either that there was nothing to do or that hosting
// failed; in the second case the mode is offline, the reason is recorded and the program is asked
// to quit.
bool NetComm::HostFromCommandLine() {
    if (!options_.autoHost || autoStarted_) {
        return false;
    }
    autoStarted_ = true;
    const char* name = options_.gameName[0] != '\0' ? options_.gameName : "Varonda";
    if (!HostSession(name, options_.dedicated, options_.password)) {
        SetMode(kModeOffline);
        gSession.Refuse("Could not host a network game on port %d", gPlayerFile.portStart.value);
        gSession.RequestQuit();
        return false;
    }
    return true;
}

// The counterpart of HostFromCommandLine for joining. It does not return until AutoJoin has
// joined, given up or been asked to end.
bool NetComm::AutoJoinFromCommandLine() {
    if (!options_.autoJoin || autoStarted_) {
        return false;
    }
    autoStarted_ = true;
    // The profile is loaded by now: an address without a port of its own takes the profile's.
    options_.AssignConnectPort(gPlayerFile.portStart.value);
    if (!AutoJoin()) {
        SetMode(kModeOffline);
        gSession.RequestQuit();
        return false;
    }
    return true;
}

int NetComm::Init() {
    TRACE(2, "Entered NetComm::Init()");
    // The profile's quick chat lines, whatever the mode.
    char folder[512] = {};
    gPlayerFile.GetSafeProfileName(folder, sizeof folder);
    LoadQuickChat((std::string(folder) + "quickChatText.txt").c_str());
    if (!IsMultiplayer()) {
        return 0;
    }
    gSession.authority = IsServer() ? 3 : 2;
    // Moving on to the next track keeps the record the session knows (its slot and flags).
    if (!SessionAdvancing()) {
        BuildLocalRecord();
        // Players who join from now on hear no Start of the lobby's: the host's record tells them.
        if (IsServer()) {
            localRecord_.flags |= NetPlayerRecord::kFlagUnderWay;
        }
        PublishLocalRecord();
        // A new session has lost nothing yet, whatever an earlier one lost.
        connectionLostTimer_ = kConnectionLostDelay;
        connectionLostHandled_ = false;
    }
    // Marks a session just begun. Restart clears the player list and sets the clock while it is
    // set, and the first UpdateStep with a live connection then sends the ready request and clears
    // it.
    entered_ = true;
    placeTable_.count = 0;
    // The connection type picks the rate, which is then held within the setting's own limits.
    const int rate = NetDataRateOfConnection(gPlayerFile.netConnectionType.value);
    gPlayerFile.netDataRate.value =
        std::clamp(rate, gPlayerFile.netDataRate.minimum, gPlayerFile.netDataRate.maximum);
    // The host paces its sending by its own clock and takes its own data rate as the highest one.
    if (IsServer()) {
        scheduler_.Reset(gPlayerFile.netConnectionType.value);
        scheduler_.SetRates(gPlayerFile.throttleUpstreamOverride.value);
        schedulerClock_.Init(Stopwatch::kModeCounter);
        schedulerClock_.Start();
        gPlayerFile.netDataRateMax.value = gPlayerFile.netDataRate.value;
    }
    // States are sent at the wanted rate, raised to at least 4 a second but never above the
    // highest rate: a rate of 20 under a maximum of 15 gives 15, an interval of about 0.067
    // seconds. The inner limit of 1 below keeps a zero rate from dividing by zero.
    const int effective =
        std::min(gPlayerFile.netDataRateMax.value, std::max(gPlayerFile.netDataRate.value, 4));
    gSession.stateInterval = 1.0f / static_cast<float>(std::max(effective, 1));
    if (transport_ != nullptr) {
        transport_->SetBundleLimit(gPlayerFile.netFlushThreshold.value);
    }
    bootedNoticeGiven_ = false;
    removedNoticeShown_ = false;
    if (IsServer()) {
        browser_.StartReporting();
    }
    return 0;
}

// Prepares each session of a network game, the first after Init as well as those the host moves on
// to. The cars are reported before anything is reset, since their remote states are cleared below.
int NetComm::Restart() {
    TRACE(2, "Entered NetComm::Restart()");
    // A network mode without a transport (set by hand) has no session to prepare.
    if (!IsMultiplayer() || transport_ == nullptr) {
        return 0;
    }
    // A session that ends into the next one (the host moved every machine on) is reported as it ended, the
    // cars still where and as they finished, as a session that ends into the menus is.
    ReportCars("at its end ");
    // Still set means that this is the first session since Init: the records of an earlier game
    // are dropped and the list is read afresh. Otherwise the players stay as they are, and setting
    // the flag again makes the next UpdateStep ask for readiness once more.
    if (entered_) {
        for (int i = 0; i < kSlots; ++i) {
            slotNodes_[i] = -1;
            players_[i].Reset();
            gDynMan.slots[i].remoteState.Reset();
        }
        RefreshPlayerList(true);
        if (GetMode() == kModeClient) {
            TRACE(1, "Entering \"SynchronizeWithServer()\"");
            // Blocks until the host's clock arrives, the connection goes or 60 seconds have
            // passed.
            SynchronizeWithServer();
        }
    } else {
        entered_ = true;
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.remoteState.Reset();
        }
    }
    if (IsServer()) {
        // The start of an earlier race must not reach players who get ready in this session. A
        // joinsOpen_ of -1 equals neither open nor closed, so the call below tells the transport
        // the state even if it has not changed.
        haveStartProcedure_ = false;
        joinsOpen_ = -1;
        UpdateJoinPolicy();
        browser_.ReportStateChange();
    } else {
        // The session's own start sets the clock back after the synchronisation: it is asked again at once.
        clockRequestPending_ = true;
        clockCheckTimer_ = 0.0f;
        followWait_ = 0.0f;
        // Begins at the narrowest tolerance, 10 milliseconds. The handling of kNetClockOffset
        // widens it while the two latencies disagree and narrows it again afterwards.
        clockTolerance_ = 0.01f;
    }
    silenceTimer_ = 0.0f;
    countdown_ = 0.0f;
    latency_.Reset();
    return 0;
}

void NetComm::ReportCars(const char* when) const {
    if (!IsMultiplayer()) {
        return;
    }
    // Where the session left every car, this machine's and the others' as they were last seen here.
    for (const VehicleSlot& slot : gDynMan.slots) {
        if (slot.IsOccupied()) {
            float at[3];
            EulerAngles angles{0.0f, 0.0f, 0.0f};
            slot.vehicle.GetPose(at, angles);
            const float* v = slot.vehicle.velocity;
            const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const int status = slot.scoring.status;
            // The first text is joined straight to "et=", which is why callers that pass one, such
            // as "at its end ", must end it with a space.
            TRACE(1, "NetComm: %set=%.2f slot %d \"%s\" (%s) at %.2f %.2f %.2f speed %.1f laps %d %s", when,
                  static_cast<double>(SessionTime()), slot.index, slot.driverName,
                  slot.vehicle.control == kControlRemote ? "remote" : "local", static_cast<double>(at[0]),
                  static_cast<double>(at[1]), static_cast<double>(at[2]), static_cast<double>(speed),
                  static_cast<int>(slot.scoring.laps),
                  status == VehicleScoring::kStatusFinished  ? "finished"
                  : status == VehicleScoring::kStatusRunning ? "running"
                                                             : "out");
        }
    }
    TRACE(1, "NetComm: sent %lld bytes, received %lld bytes", static_cast<long long>(bytesSent_),
          static_cast<long long>(bytesReceived_));
}

// Without the link the answer is false, and Post then leaves the session instead of keeping it for
// the next one.
bool NetComm::SessionAdvancing() const {
    return links.sessionAdvancing != nullptr && links.sessionAdvancing();
}

// Leaves the network game unless the weekend is only moving on. In that case the early return
// keeps the connection, the reporting to players who look for games and the host's track in the
// profile for the next session.
int NetComm::Post() {
    TRACE(2, "Entered NetComm::Post()");
    // The session survives the change to the next one.
    if (SessionAdvancing()) {
        return 0;
    }
    browser_.StopReporting();
    // The host's track and database were this machine's for the network game only.
    gPlayerFile.RestorePreviousSelection();
    if (IsMultiplayer()) {
        LeaveSession();
    }
    // A game started from the command line ends with its network session; a race of a "+host" machine
    // whose player never hosted was no network session.
    if (EndsWithItsSession()) {
        gSession.RequestQuit();
    }
    return 0;
}

int NetComm::Exit() {
    TRACE(2, "Entered NetComm::Exit()");
    browser_.Shutdown();
    DestroyTransport();
    return 0;
}

// Asking for the mode can change it: a joining machine becomes a client here once the transport
// reports state 3. Code that reads gSession.netMode directly sees the change only after some call
// of this method.
int NetComm::GetMode() {
    if (gSession.netMode == kModeJoining && transport_ != nullptr && transport_->GetState() == 3) {
        SetMode(kModeClient);
    }
    return gSession.netMode;
}

// A client counts as lagging after 1.25 seconds without a message, the host after 20. Any readable
// message sets the timer back to 0 in ReceiveMessages, and UpdateStep advances it.
bool NetComm::IsLagging() const {
    return silenceTimer_ > (IsServer() ? 20.0f : 1.25f);
}

// The range test depends on the order of the mode constants. The notice appears once, because
// bootedNoticeGiven_ stays set until Init or a new lobby visit clears it.
void NetComm::CheckKicked(float dt) {
    const int mode = gSession.netMode;
    if (mode < kModeDedicated || mode > kModeClient) {
        return;
    }
    countdown_ -= dt;
    if (transport_ != nullptr && transport_->GetState() == 0 && !bootedNoticeGiven_) {
        char text[128];
        PostNotice(Tr("You have been booted", text, sizeof text));
        bootedNoticeGiven_ = true;
    }
}

int NetComm::CountReadyPlayers() const {
    int n = 0;
    for (int i = 0; i < playerCount_; ++i) {
        n += players_[i].IsReady() ? 1 : 0;
    }
    return n;
}

bool NetComm::GetPlayerRecord(int position, NetPlayerRecord* record, int* nodeId) const {
    if (position < 0 || position >= playerCount_) {
        return false;
    }
    *record = players_[position];
    *nodeId = playerNodes_[position];
    return true;
}

// Searches by car slot, while GetPlayerRecord goes by position in the list. When nobody holds the
// slot both outputs are left untouched and the answer is false; the chat handling then names the
// line after the sending machine.
bool NetComm::FindPlayerRecord(int slot, NetPlayerRecord* record, int* nodeId) const {
    for (int i = 0; i < playerCount_; ++i) {
        if (players_[i].slot == slot) {
            *record = players_[i];
            *nodeId = playerNodes_[i];
            return true;
        }
    }
    return false;
}

float NetComm::CollisionThreshold() const {
    return gPlayerFile.collisionThreshold.value;
}

float NetComm::SessionTime() const {
    return static_cast<float>(gClock.sessionTime);
}

// Starts from kUnknown, the value of a slot without a measurement. A slot outside the range counts
// as not remote, so the table of cars is never read out of bounds.
float NetComm::LatencyOf(int slot) {
    float value = LatencyStats::kUnknown;
    const bool remote = slot >= 0 && slot < kSlots && gDynMan.slots[slot].vehicle.control == kControlRemote;
    latency_.GetLatency(slot, remote, false, CollisionThreshold(), &value);
    return value;
}

// Differs from LatencyOf in the third argument, which asks for a value over the full window, and
// in handing on whether there is one.
bool NetComm::FullWindowLatency(int slot, float* seconds) {
    const bool remote = slot >= 0 && slot < kSlots && gDynMan.slots[slot].vehicle.control == kControlRemote;
    return latency_.GetLatency(slot, remote, true, CollisionThreshold(), seconds);
}

// A negative limit stands for the profile's collision threshold. The size of the latency counts,
// not its sign, so -0.4 exceeds a limit of 0.3.
bool NetComm::LatencyExceeds(int slot, float limit) {
    const float threshold = limit < 0.0f ? CollisionThreshold() : limit;
    return std::fabs(LatencyOf(slot)) > threshold;
}

int NetComm::LocalNodeId() const {
    return transport_ != nullptr ? transport_->GetLocalNodeId() : -1;
}

// The test for a node of 0 or more is needed: without a transport the local node is -1, which
// would match the first empty slot and report slot 0 as this player's.
int NetComm::LocalSlot() const {
    const int node = LocalNodeId();
    for (int s = 0; s < kSlots; ++s) {
        if (slotNodes_[s] == node && node >= 0) {
            return s;
        }
    }
    return -1;
}

// Gives the no-driver slot instead of -1, because the result is written into the low byte of a
// message header. IsUnnamedChat looks for that slot to find the chat of players without a car.
int NetComm::SlotOfNode(int nodeId) const {
    for (int s = 0; s < kSlots; ++s) {
        if (slotNodes_[s] == nodeId && nodeId >= 0) {
            return s;
        }
    }
    return kNetNoDriverSlot;
}

// Never null: an unknown node gives an empty text, which callers test by its first character. The
// name belongs to the player list and changes when the list is read again.
const char* NetComm::NodeName(int nodeId) const {
    for (int i = 0; i < playerCount_; ++i) {
        if (playerNodes_[i] == nodeId) {
            return players_[i].name;
        }
    }
    TRACE(1, "*** Could not find name for nodeid %d", nodeId);
    return "";
}

// Looks at what the host has given out, not at the published slots: a player's record carries its
// slot only after the reply has reached it, and until then slotNodes_ would still show the slot as
// free.
int NetComm::FindFreeSlot() const {
    for (int s = 0; s < kSlots; ++s) {
        if (slotAssignment_[s] == -1) {
            return s;
        }
    }
    return -1;
}

void NetComm::ResetSlotAssignments() {
    std::fill(slotAssignment_, slotAssignment_ + kSlots, -1);
}

// Hosting and joining.

bool NetComm::HostSession(const char* gameName, bool dedicated, const char* password) {
    // Describes the game, opens it on the transport and then clears what an earlier session left.
    // The mode changes only after the transport has accepted, so a failed attempt leaves the mode
    // as it was.
    if (transport_ == nullptr && !CreateTransport()) {
        return false;
    }
    transport_->ResumeWorker();
    // From here until the unlock below the description belongs to this method, so a return added
    // in between would have to unlock it first.
    SessionDescription* description = transport_->LockSessionDescription();
    if (description == nullptr) {
        return false;
    }
    description->SetName(gameName != nullptr ? gameName : "");
    description->flagA = 1;
    // A number on the command line goes before the profile's. The limits below hold the result
    // between 2 and the number of slots, so 1 becomes 2.
    const int maxPlayers = options_.maxPlayers > 0 ? options_.maxPlayers : gPlayerFile.maxMPPlayers.value;
    description->maxPlayers = static_cast<uint8_t>(std::clamp(maxPlayers, 2, kSlots));
    // The session's rules as every joined machine takes them over: the track, the database, the lengths,
    // the aids and the rules of the host's multiplayer settings.
    settings_.Init();
    settings_.FromOptions();
    std::snprintf(settings_.name, sizeof settings_.name, "%s", gameName != nullptr ? gameName : "");
    settings_.maxPlayers = description->maxPlayers;
    settings_.SetFlag(SessionSettings::kFlagDedicated, dedicated);
    settings_.SetFlag(SessionSettings::kFlagPassword, password != nullptr && password[0] != '\0');
    uint8_t settings[SessionSettings::kBytes];
    settings_.Write(settings);
    description->SetPayload(settings, sizeof settings);
    SessionIdentity identity;
    identity.Make("BUILDTAG_01", "RVTQM", GameSession::kVersion);
    // A dedicated host drives no car: all the places the game announces are left for the players.
    const int result = transport_->Host(
        identity, description, password != nullptr && password[0] != '\0' ? password : nullptr,
        dedicated ? Transport::HostNode::kServer : Transport::HostNode::kPlayer);
    // Unlocked before the result is looked at, so a failed attempt gives the description back too.
    transport_->UnlockSessionDescription(description);
    if (result != 0) {
        TRACE(1, "NetComm: hosting failed (%d)", result);
        return false;
    }
    SetMode(dedicated ? kModeDedicated : kModeHost);
    hostedOnce_ = true;
    hostPassword_ = password != nullptr && password[0] != '\0';
    // A new session: no slot of an earlier one carries over.
    localRecord_.Reset();
    // All slots are free again; the node ids of an earlier session would otherwise hold them.
    ResetSlotAssignments();
    // The lobby's grid lists the game's players: no car of the session this machine played before stays in
    // it (the session's set-up fills the slots again at the Start).
    gDynMan.ResetAllSlots();
    gDynMan.keepVehicles = 1;
    gDynMan.vehicleCount = 0;
    gDynMan.BuildVehicleList();
    // The host's own car is taken from the start; a dedicated host drives none.
    vehiclesInUseCount_ = 0;
    // Runs after hosting succeeded, when the transport can name this machine's node. The entry
    // makes a client's query for the same car come back as taken.
    if (!dedicated) {
        char vehicle[256] = {};
        gPlayerFile.GetVehicleFileName(vehicle, sizeof vehicle);
        AddVehicleInUse(BaseName(vehicle), LocalNodeId());
    }
    trackOpen_ = true;
    NewFileSeeds();
    bytesSent_ = 0;
    bytesReceived_ = 0;
    SessionDescription bound;
    transport_->GetSessionDescription(&bound);
    TRACE(1, "NetComm: hosting \"%s\" on port %d", gameName != nullptr ? gameName : "", bound.Port());
    if (dedicated) {
        // A dedicated host has no window: the terminal it was started from is where its operator learns the
        // port the players join on (the next free one when the profile's was taken) and how it ends.
        std::printf("varonda: hosting \"%s\" on port %d; Ctrl+C or a termination signal ends it\n",
                    gameName != nullptr ? gameName : "", bound.Port());
        std::fflush(stdout);
    }
    return true;
}

// True means only that the request went out. Whether it was accepted shows later through GetMode,
// and a refusal through JoinState. Everything that an earlier game left behind, such as a pending
// start or the reason it ended, is cleared here.
bool NetComm::Join(const char* address, const char* password) {
    if (transport_ == nullptr && !CreateTransport()) {
        return false;
    }
    transport_->ResumeWorker();
    // Cleared before the request goes out, so that an earlier game's refusal is not taken for this
    // one's answer.
    refusedCode_ = 0;
    if (transport_->Join(address, password != nullptr && password[0] != '\0' ? password : nullptr) != 0) {
        return false;
    }
    trackOpen_ = true;
    trackOpeningTimer_ = -1.0f;
    joinRefusal_ = 0;
    leftBecause_[0] = '\0';
    clockCheckTimer_ = 5.0f;
    Tr("Joining Session", joinStatus_, sizeof joinStatus_);
    lobbyStartPending_ = false;
    followedHost_ = false;
    hostSessionKnown_ = false;
    localRecord_.Reset();
    SetMode(kModeJoining);
    bytesSent_ = 0;
    bytesReceived_ = 0;
    return true;
}

// Reads into a local copy first, so the caller's settings stay as they were when there is no
// description or its payload cannot be read.
bool NetComm::ReadSessionSettings(SessionSettings* settings) {
    SessionDescription description;
    if (transport_ == nullptr || transport_->GetSessionDescription(&description) != 0) {
        return false;
    }
    SessionSettings read;
    if (!read.Read(description.payload, description.payloadLength)) {
        return false;
    }
    *settings = read;
    return true;
}

bool NetComm::GetSessionDescription(SessionSettings* settings, int* port) {
    SessionDescription description;
    if (transport_ == nullptr || transport_->GetSessionDescription(&description) != 0) {
        return false;
    }
    SessionSettings read;
    if (!read.Read(description.payload, description.payloadLength)) {
        return false;
    }
    // The counts come from the live list instead of the host's payload. This machine is not
    // counted among the others: three listed players give 2, and an empty list gives 0 instead of
    // -1.
    read.otherPlayers = static_cast<uint8_t>(std::clamp(playerCount_ - 1, 0, kSlots - 1));
    read.maxPlayers = static_cast<uint8_t>(std::clamp(static_cast<int>(description.maxPlayers), 2, kSlots));
    *settings = read;
    if (port != nullptr) {
        *port = description.Port();
    }
    return true;
}

// Takes the present description and replaces its payload alone, which keeps the name and the
// number of places as they are.
bool NetComm::WriteSessionSettings(const SessionSettings& settings) {
    if (transport_ == nullptr) {
        return false;
    }
    SessionDescription description;
    if (transport_->GetSessionDescription(&description) != 0) {
        return false;
    }
    uint8_t bytes[SessionSettings::kBytes];
    settings.Write(bytes);
    description.SetPayload(bytes, sizeof bytes);
    if (transport_->SetSessionDescription(&description) != 0) {
        return false;
    }
    // Kept only after the transport has taken the new description, so settings_ matches what the
    // other machines can read.
    settings_ = settings;
    return true;
}

bool NetComm::ApplyHostSettings() {
    SessionSettings settings;
    if (!ReadSessionSettings(&settings)) {
        TRACE(1, "NetComm: the host's settings could not be read");
        return false;
    }
    // What the profile chose before the network game comes back when it ends (once a game: a later apply
    // would take the host's choice for the player's own).
    if (gPlayerFile.previousGameDatabase.value.Empty() && gPlayerFile.previousVehicleFile.value.Empty()) {
        // Has to come before the Apply below, which puts the host's choice into the profile. Post
        // brings the saved selection back.
        gPlayerFile.SavePreviousSelection();
    }
    settings_ = settings;
    settings_.Apply();
    return true;
}

// True while this machine does not yet know a running session: a client until a clock answer has
// named the host's, a host until its record is marked under way in Init.
bool NetComm::AwaitsHostSession() const {
    const bool joined = gSession.netMode == kModeJoining || gSession.netMode == kModeClient;
    // The host's record is marked under way when its first session starts.
    const bool hostBeforeStart =
        gSession.netMode == kModeHost && (localRecord_.flags & NetPlayerRecord::kFlagUnderWay) == 0;
    return (joined && !hostSessionKnown_) || hostBeforeStart;
}

const char* NetComm::JoinStatusText() const {
    const bool waiting =
        gSession.netMode == kModeJoining && transport_ != nullptr && transport_->GetState() != 0;
    return waiting ? joinStatus_ : "";
}

// Turns the refusal into the numbers JoinFailureText takes: 2 becomes 1, 3 becomes 2, 5 becomes 4
// and another nonzero code becomes 3. It gives 0 while the transport is still busy or nothing was
// refused. State 5, timed out, does not come from here: AutoJoin sets it.
int NetComm::JoinState() {
    if (transport_ == nullptr || transport_->GetState() != 0) {
        return 0;
    }
    // The transport's own result goes first; the code left by JoinRefused is used when the
    // transport has none.
    int code = transport_->GetJoinResult(nullptr);
    if (code == 0) {
        code = refusedCode_.load();
    }
    switch (code) {
    case 0:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 4;
    default:
        return 3;
    }
}

// The texts are also the keys for the translation, since AutoJoin passes them through Tr. A
// changed word here loses its translated form.
const char* NetComm::JoinFailureText(int state) {
    switch (state) {
    case 1:
        return "Incompatible game versions.";
    case 2:
        return "The game is full.";
    case 3:
        return "Game closed.";
    case 4:
        return "Bad password.";
    case 5:
        return "Join timed out.";
    default:
        return "No join failure.";
    }
}

// Blocks the program until the host has let this machine in and its settings are applied. It gives
// up when asked to quit, when the time is over or on a refusal other than a closed game, and each
// of these ends leaves the transport.
bool NetComm::AutoJoin() {
    if (!Join(options_.connectAddress, options_.password)) {
        TRACE(1, "Could not autojoin session @ \"%s\"", options_.connectAddress);
        gSession.Refuse("Could not join %s: the address is not a.b.c.d:port or no socket could be opened",
                        options_.connectAddress);
        return false;
    }
    const float timeout = gPlayerFile.netJoinTimeout.value;
    // Nothing on the screen counts the wait down (a game without the menus shows no page at all): the
    // terminal says that the game waits for the host and how long at most, and the trace counts it down.
    std::printf("varonda: joining the game at %s: waiting up to %d seconds for the host\n",
                options_.connectAddress, static_cast<int>(timeout));
    std::fflush(stdout);
    // The steady clock does not jump when the system's time is set, so the wait keeps its length.
    const auto start = std::chrono::steady_clock::now();
    auto lastTry = start;
    int attempt = 1;
    // -1 matches no count, so the first pass writes a line. After that one line comes per ten
    // seconds: 29 to 20 seconds left all give 2, and 19 gives 1 and a new line.
    int toldTens = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked to end while waiting (a quit message, a termination signal): no session is run.
        if (gOSMan.PumpMessages() < 0 || gSession.quitRequest) {
            TRACE(1, "NetComm: asked to end while joining %s", options_.connectAddress);
            transport_->Leave();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        const float elapsed = std::chrono::duration<float>(now - start).count();
        char joining[48];
        const int left = std::max(static_cast<int>(timeout - elapsed), 0);
        std::snprintf(joinStatus_, sizeof joinStatus_, "%s: %d",
                      Tr("Joining Session", joining, sizeof joining), left);
        if (left / 10 != toldTens) {
            toldTens = left / 10;
            TRACE(1, "%s", joinStatus_);
        }
        // The call itself turns a joining machine into a client, so the loop would not end by
        // reading the mode from the session.
        if (GetMode() == kModeClient) {
            TRACE(1, "AutoJoin attempt %d succeeded", attempt);
            // The host's settings come with the join: this machine runs the host's track and rules.
            if (ApplyHostSettings()) {
                return true;
            }
            continue;
        }
        int state = JoinState();
        // Overrides whatever JoinState gave, so a closed game stops being waited for when the time
        // is over.
        if (elapsed > timeout) {
            state = 5;
        }
        // A closed game may open again after its race: waiting goes on.
        if (state != 0 && state != 3) {
            char text[128];
            char reason[96] = {};
            {
                // The reason is copied out under the lock and used after it, so a refusal that
                // arrives meanwhile cannot change the text while it is being printed.
                std::lock_guard<std::mutex> lock(refusedMutex_);
                std::snprintf(reason, sizeof reason, "%s", refusedText_);
            }
            Tr(JoinFailureText(state), text, sizeof text);
            gSession.Refuse("Could not join %s: %s%s%s", options_.connectAddress, text,
                            reason[0] != '\0' ? " " : "", reason);
            transport_->Leave();
            return false;
        }
        // A request is asked again only while it is unanswered: once the host's stream is connected its
        // answer is on the way, and a new request would start the handshake again under it.
        const int transportState = transport_->GetState();
        // Two cases ask again: a request still unanswered after kJoinRetry seconds, and a closed
        // game with an idle transport, which is asked about once a second.
        if ((transportState <= 1 && std::chrono::duration<float>(now - lastTry).count() > kJoinRetry) ||
            (state == 3 && transport_->GetState() == 0 &&
             std::chrono::duration<float>(now - lastTry).count() > 1.0f)) {
            transport_->Join(options_.connectAddress,
                             options_.password[0] != '\0' ? options_.password : nullptr);
            // The old refusal is dropped together with its request; left in place, JoinState would
            // report it again on the next pass.
            refusedCode_ = 0;
            ++attempt;
            lastTry = now;
        }
    }
}

// Ends the session but keeps the transport, so another game can be hosted or joined without
// creating it again. The slots handed out by a host are left alone here; HostSession clears them.
void NetComm::LeaveSession() {
    if (transport_ != nullptr) {
        transport_->Leave();
    }
    SetMode(kModeOffline);
    localRecord_.Reset();
    playerCount_ = 0;
    for (int i = 0; i < kSlots; ++i) {
        players_[i].Reset();
        playerNodes_[i] = -1;
        slotNodes_[i] = -1;
    }
}

// The player list.

void NetComm::OnPlayerData(int index, int nodeId, const void* data, int length) {
    // Waits at most a quarter of a second for the list and then drops the record instead of
    // holding up the caller. The list is polled again and again, so a record lost this way can
    // come with a later poll.
    std::unique_lock<std::timed_mutex> lock(listMutex_, std::chrono::milliseconds(250));
    if (!lock.owns_lock() || index < 0 || index >= kSlots) {
        return;
    }
    playerNodes_[index] = nodeId;
    // The count is the highest position seen plus one, not the number of players. A position that
    // was skipped keeps node -1, which is why the loops that send to players test for a negative
    // node.
    playerCount_ = std::max(playerCount_, index + 1);
    NetPlayerRecord record;
    if (length > 0 && record.Read(static_cast<const uint8_t*>(data), length)) {
        players_[index] = record;
        // A slot is tied to its node only when the player is ready, so players who are still
        // loading are found in the list but not by slot.
        if (record.IsReady() && record.HasSlot()) {
            slotNodes_[record.slot] = nodeId;
        }
    } else {
        // An empty record is normal and passes silently; one that has bytes but cannot be read is
        // traced. In both cases the position keeps its node with a blank record.
        if (length > 0) {
            TRACE(1, "NetComm: the player record of node %d is damaged (%d bytes): ignored", nodeId, length);
        }
        players_[index].Reset();
    }
}

// Reads the whole list again: the poll hands the records to OnPlayerData, which fills the tables
// cleared just before. With keepListedOnly the records beyond the new count are blanked as well.
void NetComm::RefreshPlayerList(bool keepListedOnly) {
    if (transport_ == nullptr) {
        return;
    }
    playerCount_ = 0;
    // Cleared first because OnPlayerData only adds entries; without it a player who left would
    // keep its node and slot.
    std::fill(playerNodes_, playerNodes_ + kSlots, -1);
    std::fill(slotNodes_, slotNodes_ + kSlots, -1);
    transport_->PollPlayerData();
    if (keepListedOnly) {
        for (int i = playerCount_; i < kSlots; ++i) {
            players_[i].Reset();
        }
    }
    // The host takes back what departed players held. A slot given out stays reserved as long as
    // its node is listed, even before the player has published it. If slot 3 belongs to node 7 and
    // no position lists 7, slot 3 becomes free.
    if (IsServer()) {
        for (int s = 0; s < kSlots; ++s) {
            const int node = slotAssignment_[s];
            if (node == -1) {
                continue;
            }
            bool listed = false;
            for (int i = 0; i < playerCount_; ++i) {
                listed = listed || playerNodes_[i] == node;
            }
            if (!listed) {
                TRACE(1, "** Marking slot %d as unused, couldn't find nodeid %d in player list (et %8.3f)", s,
                      node, static_cast<double>(SessionTime()));
                slotAssignment_[s] = -1;
            }
        }
        FreeVehiclesOfDepartedPlayers();
    }
}

// Fills the record from the profile anew but carries over the slot. Of the flags only the host's
// survives, so ready, leaving and under way have to be set again by whoever builds it; Init does
// so for under way.
void NetComm::BuildLocalRecord() {
    NetPlayerRecord record;
    // Keep what the session gave: a slot handed out earlier stays this player's.
    ReadLocalRecord(&record);
    const uint8_t slot = record.slot;
    const uint8_t flags = record.flags;
    record.Reset();
    record.state = NetPlayerRecord::kBuilt;
    char name[64] = {};
    if (NetworkName() != nullptr) {
        std::snprintf(name, sizeof name, "%s", NetworkName());
    } else {
        gPlayerFile.GetPlayerName(name, sizeof name);
    }
    NetPlayerRecord::SetText(record.name, NetPlayerRecord::kNameSize, name);
    NetPlayerRecord::SetText(record.nationality, NetPlayerRecord::kNationalitySize,
                             gPlayerFile.nationality.value.Text());
    char vehicle[256] = {};
    gPlayerFile.GetVehicleFileName(vehicle, sizeof vehicle);
    NetPlayerRecord::SetText(record.vehicleFile, NetPlayerRecord::kFileSize, BaseName(vehicle));
    record.connectionType = static_cast<uint8_t>(std::clamp(gPlayerFile.netConnectionType.value, 0, 4));
    // A host without a car names no vehicle, and UpdateSlots loads nothing for a record with an
    // empty one.
    if (gSession.netMode == kModeDedicated) {
        record.vehicleFile[0] = '\0';
    }
    record.slot = slot;
    record.flags = static_cast<uint8_t>(flags & NetPlayerRecord::kFlagHost);
    localRecord_ = record;
}

// Changes to localRecord_ stay on this machine until this is called. That is why the methods that
// set a flag or slot end with it.
bool NetComm::PublishLocalRecord() {
    if (transport_ == nullptr) {
        return false;
    }
    uint8_t bytes[NetPlayerRecord::kBytes];
    localRecord_.Write(bytes);
    return transport_->SetPlayerData(bytes, NetPlayerRecord::kBytes) == 0;
}

bool NetComm::ReadLocalRecord(NetPlayerRecord* record) {
    *record = localRecord_;
    return true;
}

// Session messages.

bool NetComm::SendMessage(GameMessage& message, int kind, int target, int value) {
    // The kind chooses the transport's channel: 1 and 2 go by their own number, anything else by
    // channel 0, and kind 2 also sets the last argument. The result is true only when the
    // transport accepted the message, which does not say that it has arrived.
    if (transport_ == nullptr) {
        return false;
    }
    uint8_t bytes[kReceiveBuffer];
    if (!message.WriteTo(bytes, sizeof bytes)) {
        return false;
    }
    ZedUvuvid::TargetList* targets = nullptr;
    // A target of -1 leaves the list null, so the message is not narrowed to one node. A list that
    // was acquired is released below whatever the send returned.
    if (target != -1) {
        targets = transport_->AcquireSendOptions();
        if (targets == nullptr) {
            return false;
        }
        targets->AddId(target);
    }
    const int channel = kind == 1 ? 1 : kind == 2 ? 2 : 0;
    const int length = static_cast<int>(message.WireSize());
    const int result =
        transport_->Send(bytes, length, targets, message.IsGlobal(), channel, value, kind == 2);
    if (targets != nullptr) {
        transport_->ReleaseSendOptions(targets);
    }
    // Counts accepted messages once per call, even when one goes to several machines.
    if (result == 0) {
        bytesSent_ += length;
    } else if (result == 10) {
        TRACE(2, "NetComm: the transport refused a message for node %d (its backlog is full)", target);
    }
    return result == 0;
}

// The first step of getting ready. A client asks the host, whose reply brings SetSelfAsReady its
// slot; the host has nobody to ask and makes itself ready at once.
void NetComm::SendReadyRequest() {
    if (IsServer()) {
        SetSelfAsReady(-1);
        return;
    }
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetReadyRequest, 0, 0, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    const bool sent = SendMessage(message, 2, -1, -1);
    TRACE(1, "Sending server OK request (ret=%s)", sent ? "OK" : "ERR");
}

// Finishes getting ready and publishes the record, upon which the other machines load this
// player's car. The slot given is used on a client only; the host finds its own.
void NetComm::SetSelfAsReady(int slot) {
    NetPlayerRecord& record = localRecord_;
    // A dedicated host never becomes ready, so UpdateSlots passes over its record.
    if (gSession.netMode != kModeDedicated) {
        record.flags |= NetPlayerRecord::kFlagReady;
    }
    // Undoes MarkSelfLeaving, which marked the record when the last session ended.
    record.flags &= static_cast<uint8_t>(~NetPlayerRecord::kFlagLeaving);
    TRACE(1, "NetComm::SetSelfAsReady(): Setting self as ready");
    record.connectionType = static_cast<uint8_t>(std::clamp(gPlayerFile.netConnectionType.value, 0, 4));
    if (IsServer()) {
        // The host keeps the slot it already has from one session to the next. A new one is
        // written into slotAssignment_ at once, so that no client is offered the same.
        if (record.slot == NetPlayerRecord::kNoSlot) {
            const int free = FindFreeSlot();
            if (free >= 0) {
                slotAssignment_[free] = LocalNodeId();
                record.slot = static_cast<uint8_t>(free);
                TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", free);
            }
        }
        record.flags |= NetPlayerRecord::kFlagHost;
        TRACE(1, "NetComm::SetSelfAsReady(): Setting self as server node");
    } else if (slot >= 0 && slot < kSlots) {
        // Reached only when the host gave a new slot. A reply of -1 goes to the branch below and
        // the record keeps the slot it has.
        record.slot = static_cast<uint8_t>(slot);
        TRACE(1, "NetComm::SetSelfAsReady(): Setting self as slot %d", slot);
    } else {
        TRACE(1, "NetComm::SetSelfAsReady(): UNKNOWN NODE ID passed back from server.  No need to set slot");
    }
    PublishLocalRecord();
}

// Tells the clients to follow the host into its next session. gSession.sessionType is read as the
// session moved to, so it has to be set before the call. Before a race, players who are not ready
// are removed.
bool NetComm::RequestNextSession(int previousSession) {
    if (!IsServer()) {
        return false;
    }
    if (gSession.sessionType == kSessionRace) {
        KickUnready();
    }
    MarkSelfLeaving();
    const bool sent = BroadcastNextSession(-1, previousSession);
    // Stops UpdateSlots from loading or unloading cars while the records change; RelayStep clears
    // it again at its end.
    sessionChanging_ = true;
    TRACE(1, "NetComm: every machine moves on to session %d (%s)", gSession.sessionType, sent ? "OK" : "ERR");
    return true;
}

bool NetComm::BroadcastNextSession(int target, int previousSession) {
    // The place table goes along as it stands in placeTable_, so BuildPlaceTable must have run
    // before if its order is to be the new one. The previous session is held to 0 to 7, the same
    // range accepted from a clock answer.
    placeTable_.previousSession = static_cast<uint8_t>(std::clamp(previousSession, 0, 7));
    GameMessage message;
    const int length = placeTable_.Write(message.payload, gSession.sessionType == kSessionRace);
    message.SetHeader(kClassRaceControl, kNetNextSession, length, 255, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    return SendMessage(message, 1, target, -1);
}

// The order matters: the track is closed and the new settings are written before the message goes
// out, so a client that reads the settings after it finds the new track. The host itself moves on
// last.
bool NetComm::SendNextTrack() {
    SessionSettings settings;
    if (!IsServer() || !ReadSessionSettings(&settings)) {
        return false;
    }
    SetTrackOpen(false);
    settings.FromOptions();
    settings.SetFlag(SessionSettings::kFlagDedicated, gSession.netMode == kModeDedicated);
    WriteSessionSettings(settings);
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetNextTrack, 0, 0, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    const bool sent = SendMessage(message, 2, -1, -1);
    TRACE(1, "NetComm: the next track is \"%s\" (%s)", settings.track, sent ? "OK" : "ERR");
    if (links.advanceSession != nullptr) {
        links.advanceSession(false);
    }
    return true;
}

// The request goes to every machine with the node as its payload. The machine named leaves by
// itself, and the others tell their players who was removed.
bool NetComm::KickPlayer(int nodeId) {
    if (!IsServer()) {
        return false;
    }
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetKick, 4, 255, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    PutI32(message.payload, nodeId);
    return SendMessage(message, 1, -1, -1);
}

// Passes over the host's own node and positions that hold no player.
void NetComm::KickUnready() {
    const int localNode = LocalNodeId();
    for (int i = 0; i < playerCount_; ++i) {
        if (!players_[i].IsReady() && playerNodes_[i] >= 0 && playerNodes_[i] != localNode) {
            KickPlayer(playerNodes_[i]);
        }
    }
}

void NetComm::MarkSelfLeaving() {
    if (gSession.netMode == kModeDedicated) {
        return;
    }
    localRecord_.flags |= NetPlayerRecord::kFlagLeaving;
    PublishLocalRecord();
}

// The text is cut to kMaxChatChars for the network. The sender's own line is added here, because
// the host does not send a message back to the machine it came from.
bool NetComm::SendChat(const char* text) {
    if (!IsMultiplayer() || text == nullptr) {
        return false;
    }
    GameMessage message;
    const int length = std::min(static_cast<int>(std::strlen(text)), kMaxChatChars);
    message.SetHeader(kClassRaceControl, kNetChat, length, 0, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    std::memcpy(message.payload, text, static_cast<size_t>(length));
    const bool sent = SendMessage(message, 0, -1, -1);
    char line[256];
    MessageCenter::FormatChatLine(localRecord_.name, text, line, kChatLineSize);
    AddChatLine(line);
    if (gSession.netMode != kModeDedicated) {
        PostNotice(line);
    }
    return sent;
}

void NetComm::ShowWhyTheGameEnds(const char* text) {
    // The player learns why the game ends on the menus' page too, held long enough to be read.
    if (links.showStatus != nullptr && links.showStatus(text)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
}

void NetComm::ReportSessionLost() {
    if (links.sessionLost == nullptr) {
        return;
    }
    char why[160];
    // leftBecause_ was filled if the host removed this player or refused its vehicle; without a
    // reason the connection itself is named.
    std::snprintf(why, sizeof why, "You have been booted: %s",
                  leftBecause_[0] != '\0' ? leftBecause_ : "the connection to the game was lost");
    links.sessionLost(why);
}

// Keeps the lobby alive between joining and the start: it publishes this player's record, notices
// a lost host, takes messages in and reads the player list again. It waits until a joining machine
// has become a client.
void NetComm::LobbyStep() {
    if (!IsMultiplayer() || transport_ == nullptr || GetMode() == kModeJoining) {
        return;
    }
    // HostSession and Join reset the record, so the first step of a new game comes through here
    // once and also rearms the notices.
    if (localRecord_.state != NetPlayerRecord::kBuilt) {
        BuildLocalRecord();
        if (IsServer()) {
            localRecord_.flags |= NetPlayerRecord::kFlagHost;
            // Players look for games while the host waits in the lobby: it answers their queries from now
            // on (tried once a visit: a port that cannot be had is not asked for again every frame).
            browser_.StartReporting();
        }
        PublishLocalRecord();
        bootedNoticeGiven_ = false;
        removedNoticeShown_ = false;
        // A game hosted again is opened to joiners again.
        joinsOpen_ = -1;
    }
    if (!IsServer() && transport_->GetState() == 0) {
        playerCount_ = 0;
        // The host is gone (or removed this player): the lobby's chat says so, once, and the player goes
        // back to the main menu told why, as from a session, instead of waiting in a game it is no longer in.
        if (!bootedNoticeGiven_) {
            char text[128];
            AddChatLine(Tr("The connection to the game was lost", text, sizeof text));
            bootedNoticeGiven_ = true;
            // A removed player was told so already: a second line would hide the reason.
            if (!removedNoticeShown_) {
                ShowWhyTheGameEnds(text);
            }
            ReportSessionLost();
        }
        return;
    }
    if (IsServer()) {
        // No session runs yet, so none is under way: the game takes joiners (its session decides again).
        if (joinsOpen_ != 1) {
            // Despite the method's name, 1 is the open state here, the same value UpdateJoinPolicy
            // passes when players may join.
            transport_->SetInRace(1);
            joinsOpen_ = 1;
            TRACE(1, "NetComm: the lobby is open to joining players");
        }
        browser_.Think();
    }
    ReceiveStep();
    // Like RefreshPlayerList, but without taking back slots and vehicles from players who left.
    playerCount_ = 0;
    std::fill(playerNodes_, playerNodes_ + kSlots, -1);
    transport_->PollPlayerData();
}

// Uses the next-track message: a machine whose game is not running reads it as the start from the
// lobby. The flush pushes it out now instead of leaving it for a later step.
bool NetComm::StartLobbySession() {
    if (!IsServer() || transport_ == nullptr) {
        return false;
    }
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetNextTrack, 0, 0, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    const bool sent = SendMessage(message, 1, -1, -1);
    transport_->Flush(0);
    TRACE(1, "NetComm: the host starts the session from the lobby (%s)", sent ? "sent" : "not sent");
    return sent;
}

// Reports a start once and then forgets it. followedHost_ is set too, so TakeSessionUnderWay does
// not report the same session again. An unreadable track still returns true, with an empty name.
bool NetComm::TakeLobbyStart(char* track, int size) {
    if (!lobbyStartPending_) {
        return false;
    }
    lobbyStartPending_ = false;
    followedHost_ = true;
    SessionDescription description;
    if (transport_ == nullptr || transport_->GetSessionDescription(&description) != 0 ||
        !ReadSettingsTrack(description.payload, description.payloadLength, track, size)) {
        if (track != nullptr && size > 0) {
            track[0] = '\0';
        }
    }
    return true;
}

// For players who join after the start message went out: the host's record carries the under-way
// flag instead. It answers true once per join, and not at all when TakeLobbyStart has already
// taken the start.
bool NetComm::TakeSessionUnderWay() {
    if (followedHost_ || GetMode() != kModeClient) {
        return false;
    }
    for (int i = 0; i < playerCount_ && i < kSlots; ++i) {
        const NetPlayerRecord& record = players_[i];
        if (record.IsHost() && (record.flags & NetPlayerRecord::kFlagUnderWay) != 0) {
            followedHost_ = true;
            return true;
        }
    }
    return false;
}

void NetComm::SetLobbyReady(bool ready) {
    if (ready) {
        localRecord_.flags |= NetPlayerRecord::kFlagReady;
    } else {
        localRecord_.flags &= static_cast<uint8_t>(~NetPlayerRecord::kFlagReady);
    }
    PublishLocalRecord();
}

// True means that the message is dealt with; false lets ReceiveMessages put it into the game's
// queue. Chat and the track's opening and closing are handled here and still return false, so that
// they reach the queue as well.
bool NetComm::HandleMessage(GameMessage& message) {
    if (message.Class() != kClassRaceControl) {
        return false;
    }
    const int sender = message.Origin();
    const int length = message.Length();
    switch (message.Subtype()) {
    case 0:
    case 1:
        return true;
    case kNetReadyRequest: {
        if (!IsServer()) {
            return true;
        }
        NetReadyReply reply;
        // Stays -1 in two cases: the sender already has a slot, or none is free. The client does
        // not tell them apart and keeps the slot it had.
        int given = -1;
        bool drives = false;
        for (int s = 0; s < kSlots; ++s) {
            // Both tables are needed: one shows the slots published by ready players, the other
            // the slots given out but not yet published.
            drives = drives || slotNodes_[s] == sender || slotAssignment_[s] == sender;
        }
        if (!drives) {
            given = FindFreeSlot();
            if (given >= 0) {
                // Reserved before the reply goes out, so a second request from the same player, or
                // one from somebody else, cannot be given another or the same slot.
                slotAssignment_[given] = sender;
            }
        }
        reply.slot = given;
        for (int s = 0; s < kSlots; ++s) {
            const VehicleSlot& car = gDynMan.slots[s];
            // -1 stands for an empty slot; the client takes over only times above 0, so neither -1
            // nor a lap not yet driven overwrites anything.
            reply.bestLap[s] = car.IsOccupied() ? car.scoring.best[0] : -1.0f;
        }
        GameMessage answer;
        answer.SetHeader(kClassRaceControl, kNetReadyReply, NetReadyReply::kBytes, 255, SessionTime(),
                         kMessageGlobal, gSession.sessionType);
        reply.Write(answer.payload);
        SendMessage(answer, 2, sender, -1);
        // The seeds follow every ready reply, so a client's files are checked again each time it
        // gets ready.
        GameMessage seeds;
        seeds.SetHeader(kClassRaceControl, kNetFileCheckSeeds, 2, 255, SessionTime(), kMessageGlobal,
                        gSession.sessionType);
        seeds.payload[0] = fileSeedA_;
        seeds.payload[1] = fileSeedB_;
        SendMessage(seeds, 2, sender, -1);
        // A player who gets ready after the race's start went out (late from the last session, or slow to
        // load) is told where the start stands: it only ever went to the players ready then, and without it
        // the player's car would wait on the grid for lights it never sees.
        if (haveStartProcedure_ && startProcedure_.SessionType() == gSession.sessionType) {
            GameMessage start;
            start.CopyFrom(startProcedure_);
            SendMessage(start, 2, sender, -1);
        }
        return true;
    }
    case kNetReadyReply: {
        NetReadyReply reply;
        if (IsServer() || !reply.Read(message.payload, length)) {
            return true;
        }
        TRACE(1, "Received server verify, setting self as ready...");
        for (int s = 0; s < kSlots; ++s) {
            // A player who joins in the middle of a session has not seen the earlier laps, so the
            // best times come from the host, for the cars loaded here.
            if (gDynMan.slots[s].IsOccupied() && reply.bestLap[s] > 0.0f) {
                gDynMan.slots[s].scoring.best[0] = reply.bestLap[s];
            }
        }
        SetSelfAsReady(reply.slot);
        // A slot given means a player new to the host's session: its car is named once.
        if (reply.slot >= 0) {
            SendVehicleQuery();
        }
        return true;
    }
    case kNetVehicleQuery: {
        char name[kNetVehicleNameMax + 1];
        if (!IsServer() || gPlayerFile.uniqueVehicleCheck.value == 0 ||
            !ReadVehicleQuery(message.payload, length, name, static_cast<int>(sizeof name))) {
            return true;
        }
        // Runs before the test, so the car of a player who has just left is not reported as taken.
        FreeVehiclesOfDepartedPlayers();
        const bool taken = VehicleInUse(name, sender);
        if (!taken) {
            AddVehicleInUse(name, sender);
        }
        TRACE(1, "NetComm: %s asks for \"%s\": %s", NodeName(sender), name, taken ? "taken" : "free");
        GameMessage answer;
        answer.SetHeader(kClassRaceControl, taken ? kNetVehicleTaken : kNetVehicleFree, 0, 255, SessionTime(),
                         kMessageGlobal, gSession.sessionType);
        SendMessage(answer, 2, sender, -1);
        return true;
    }
    case kNetVehicleFree:
        // 2 records that the vehicle is free and 3 below that it was refused. Join sets the value
        // back to 0.
        if (!IsServer()) {
            joinRefusal_ = 2;
        }
        return true;
    case kNetVehicleTaken: {
        // A refusal already acted on is not shown a second time.
        if (IsServer() || joinRefusal_ == 3) {
            return true;
        }
        joinRefusal_ = 3;
        std::snprintf(leftBecause_, sizeof leftBecause_, "%s",
                      "the host refused this player's vehicle, which another player already drives");
        // Racing a car another player drives is refused: the player is told why and leaves the game.
        char text[160];
        Tr("Your vehicle is already driven in this game", text, sizeof text);
        TRACE(1, "NetComm: %s", text);
        AddChatLine(text);
        PostNotice(text);
        if (transport_ != nullptr) {
            transport_->Leave();
        }
        return true;
    }
    case kNetTrackClosed:
    case kNetTrackOpened:
        if (!IsServer()) {
            ShowServerTrackState(message.Subtype() == kNetTrackOpened);
        }
        // Queued as every global message is.
        return false;
    case kNetFileCheckSeeds:
        // The answer goes out at once, computed with the seeds just received, since the host
        // compares under the same pair.
        if (!IsServer()) {
            fileSeedA_ = message.payload[0];
            fileSeedB_ = message.payload[1];
            SendFileCheckResult();
        }
        return true;
    case kNetFileCheckResult:
        if (IsServer()) {
            VerifyFileCheck(message);
        }
        return true;
    case kNetNextSession: {
        if (gSession.netMode != kModeClient) {
            return true;
        }
        NetPlaceTable table;
        if (table.Read(message.payload, length)) {
            placeTable_ = table;
        }
        MarkSelfLeaving();
        // The client does not change session here. It asks for the host's clock after 1.5 seconds
        // and then every 2 seconds for up to 60, and SendClockOffsets follows as soon as an answer
        // names another session.
        clockCheckTimer_ = 1.5f;
        clockRequestPending_ = true;
        followWait_ = kFollowWait;
        char text[128];
        PostNotice(Tr("Next session", text, sizeof text));
        countdown_ = 5.0f;
        return true;
    }
    case kNetNextTrack: {
        // The same message has two meanings: outside a running session it is the start from the
        // lobby, during one it announces the next track.
        if (gSession.state != kStateRunning) {
            // In the lobby: the host has started the session; the menus take this machine into it.
            if (!IsServer()) {
                lobbyStartPending_ = true;
                TRACE(1, "NetComm: the host starts the session");
            }
            return true;
        }
        // Nothing more is taken in until the host's new settings are read (the session poll).
        if (!nextTrackPending_) {
            // The timer is filled only on the first word, so a repeated message does not push the
            // reading of the settings back.
            sessionPollTimer_ = kSessionPollPeriod;
            nextTrackPending_ = true;
        }
        char text[128];
        PostNotice(Tr("Next Track", text, sizeof text));
        return true;
    }
    case kNetKick: {
        if (IsServer()) {
            return true;
        }
        const int node = GetI32(message.payload);
        char text[160];
        if (node == LocalNodeId()) {
            std::snprintf(leftBecause_, sizeof leftBecause_, "%s",
                          "the host removed this player from the game");
            Tr("You have been booted", text, sizeof text);
            AddChatLine(text);
            PostNotice(text);
            if (transport_ != nullptr) {
                transport_->Leave();
            }
            ShowWhyTheGameEnds(text);
            // Keeps LobbyStep from putting its general notice of a lost connection over the reason
            // shown here.
            removedNoticeShown_ = true;
        } else {
            const char* name = NodeName(node);
            if (name[0] != '\0') {
                char removed[96];
                std::snprintf(text, sizeof text, "%s %s", name,
                              Tr("was removed from the game", removed, sizeof removed));
                PostNotice(text);
            }
        }
        return true;
    }
    case kNetChat: {
        char text[GameMessage::kPayloadSize + 1];
        ReadChatText(message.payload, length, text, static_cast<int>(sizeof text));
        NetPlayerRecord record;
        int node = -1;
        // Before the session (in the lobby) no player has a slot: the line is named after the machine it
        // came from.
        const char* name = FindPlayerRecord(message.Slot(), &record, &node) ? record.name : NodeName(sender);
        {
            char line[256];
            // Such a line already carries its name inside the text, so formatting it again would
            // put a second name in front. The host does not accept the mark from a client.
            if (message.Slot() == kNetNamedChatSlot && !IsServer()) {
                // The host named the line of a player who drives no car.
                ReadChatText(message.payload, std::min(length, kMaxChatChars), line,
                             static_cast<int>(sizeof line));
            } else {
                MessageCenter::FormatChatLine(name, text, line, sizeof line);
            }
            if (gSession.netMode != kModeDedicated && !gSession.overlayShown &&
                gPlayerFile.allowChatInCar.value != 0) {
                PostNotice(line);
            }
            AddChatLine(line);
        }
        // Queued whatever its session: a host relays it and the replay records it.
        return false;
    }
    case kNetClockOffset: {
        // The host's view of this machine's latency: a clock far from it is checked again soon.
        const float offset =
            static_cast<float>(static_cast<int16_t>(GetU16(message.payload))) * kClockOffsetUnit;
        for (int i = 0; i < playerCount_; ++i) {
            if (!players_[i].IsHost() || !players_[i].HasSlot()) {
                continue;
            }
            float measured = 0.0f;
            const int slot = players_[i].slot;
            const bool remote = gDynMan.slots[slot].vehicle.control == kControlRemote;
            if (!latency_.GetLatency(slot, remote, true, CollisionThreshold(), &measured)) {
                continue;
            }
            // Both ends measure the same link, so their latencies should agree. With a tolerance
            // of 0.010, an offset of 0.050 and a measured 0.030, the difference of 0.020 brings a
            // clock request in one second and a tolerance of 0.035. A negative latency on either
            // side means that the clocks disagree and always counts.
            if (std::fabs(offset - measured) > clockTolerance_ || offset < 0.0f || measured < 0.0f) {
                clockRequestPending_ = true;
                clockCheckTimer_ = 1.0f;
                clockTolerance_ += 0.025f;
            } else {
                // While the latencies agree the tolerance shrinks by a twentieth, at least 0.5 and
                // at most 10 milliseconds a step, down to 10 milliseconds: 0.035 becomes 0.03325.
                const float step = std::clamp(clockTolerance_ * 0.05f, 0.0005f, 0.01f);
                clockTolerance_ = std::max(0.01f, clockTolerance_ - step);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Draws the seeds for this hosting and computes the reference checksums under them. Seeds and
// references belong together, so one cannot be renewed without the other. The first seed lies
// between 8 and 254, which rules out a period of zero.
void NetComm::NewFileSeeds() {
    fileSeedA_ = static_cast<uint8_t>(std::rand() % 247 + 8);
    fileSeedB_ = static_cast<uint8_t>(std::rand());
    // Every client of the session is checked against the same checksums: the season folder's databases,
    // vehicle physics files and terrain files under these seeds, once.
    fileReferences_.clear();
    for (const char* pattern : {"*.gdb", "*.hdv", "terrain.ini"}) {
        DirListing listing;
        listing.Scan(pattern, true, gConfig.SeasonDataFolder(), false);
        for (bool more = listing.First(); more; more = listing.Next()) {
            FileReference reference;
            const char* path = listing.CurrentPath();
            // Vehicles need the longer checksum that adds the files they name, because that is the
            // one a client sends. A file whose checksum is incomplete gets no reference.
            const bool vehicle = std::strcmp(pattern, "*.hdv") == 0;
            if (path != nullptr &&
                (vehicle ? NetVehicleChecksum(path, fileSeedA_, fileSeedB_, &reference.checksum)
                         : SeededChecksum(path, fileSeedA_, fileSeedB_, &reference.checksum))) {
                std::snprintf(reference.name, sizeof reference.name, "%s", BaseName(path));
                fileReferences_.push_back(reference);
            }
        }
    }
    TRACE(1, "NetComm: file check seeds %d %d, %d files of reference", fileSeedA_, fileSeedB_,
          static_cast<int>(fileReferences_.size()));
}

// Compares base names without regard to case, and the first match wins. A missing file leaves 0,
// which VerifyFileCheck takes as a mismatch.
bool NetComm::FindFileReference(const char* name, int32_t* checksum) const {
    *checksum = 0;
    const char* base = BaseName(name);
    for (const FileReference& reference : fileReferences_) {
        if (SameNoCase(reference.name, base)) {
            *checksum = reference.checksum;
            return true;
        }
    }
    return false;
}

// The track.

void NetComm::SetTrackOpen(bool open) {
    if (IsServer()) {
        if (open) {
            OpenTrack();
        } else {
            CloseTrack();
        }
    } else {
        ShowServerTrackState(open);
    }
}

void NetComm::SendTrackNotice(int subtype) {
    GameMessage message;
    message.SetHeader(kClassRaceControl, subtype, 0, 255, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    SendMessage(message, 1, -1, -1);
}

void NetComm::TrackNoticeToChat(const char* line) {
    TRACE(1, "%s", line);
    if (gPlayerFile.fidelityUnilateralNeutralizer.value != 0) {
        AddChatLine(line);
    }
}

void NetComm::OpenTrack() {
    SendTrackNotice(kNetTrackOpened);
    trackOpen_ = true;
    char line[80];
    // The name is cut to 63 characters: with the 12 before it and the terminator that makes 76,
    // which fits the 80 of the line.
    std::snprintf(line, sizeof line, "*** Opening %.63s", BaseName(gPlayerFile.sceneFile.value.Text()));
    TrackNoticeToChat(line);
}

void NetComm::CloseTrack() {
    SendTrackNotice(kNetTrackClosed);
    trackOpen_ = false;
    TrackNoticeToChat("*** Closing track");
}

// The two directions differ on a client. Closing acts at once and cancels a running count, while
// opening only starts the count and trackOpen_ changes when CountTrackOpening reaches zero.
void NetComm::ShowServerTrackState(bool open) {
    if (open) {
        trackOpeningTimer_ = kTrackOpeningDelay;
    } else {
        trackOpeningTimer_ = -1.0f;
        trackOpen_ = false;
    }
    if (gPlayerFile.fidelityUnilateralNeutralizer.value != 0) {
        char line[kChatLineSize];
        std::snprintf(line, sizeof line, "*** The server %s %.63s", open ? "opened" : "closed",
                      BaseName(gPlayerFile.sceneFile.value.Text()));
        AddChatLine(line);
        PostNotice(line);
        TRACE(1, "%s", line);
    }
}

void NetComm::CountTrackOpening() {
    // A negative timer means that no count is running, as Join and a closing of the track leave
    // it.
    if (trackOpeningTimer_ < 0.0f) {
        return;
    }
    // The clock is checked as the count begins, so that the track opens on the host's time.
    if (trackOpeningTimer_ == kTrackOpeningDelay && !nextTrackPending_) {
        transport_->RequestClockSync();
    }
    // A frame counts as at least 0.01 seconds, so the count goes on even when the frame time is 0,
    // and as at most 0.5, so one long frame cannot open the track at once: five seconds take at
    // least ten frames. The lower limit also moves the timer off its first value, so the clock is
    // asked for once.
    const float frame = std::clamp(static_cast<float>(gClock.frameTime), 0.01f, 0.5f);
    TRACE(2, "Applying frame time %.3f toward opening track (%.3f)", static_cast<double>(frame),
          static_cast<double>(trackOpeningTimer_));
    trackOpeningTimer_ -= frame;
    if (trackOpeningTimer_ <= 0.0f) {
        trackOpen_ = true;
        trackOpeningTimer_ = -1.0f;
    }
}

// Vehicle uniqueness.

void NetComm::SendVehicleQuery() {
    // Asks the host whether this player's car is free. Without a vehicle nothing is asked, and a
    // name longer than kNetVehicleNameMax is cut.
    char vehicle[256] = {};
    gPlayerFile.GetVehicleFileName(vehicle, sizeof vehicle);
    const char* name = BaseName(vehicle);
    const int length = std::min(static_cast<int>(std::strlen(name)), kNetVehicleNameMax);
    if (length == 0) {
        return;
    }
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetVehicleQuery, length, 0, SessionTime(), kMessageGlobal,
                      gSession.sessionType);
    // The name goes without a terminator; the length in the header tells where it ends.
    std::memcpy(message.payload, name, static_cast<size_t>(length));
    SendMessage(message, 2, -1, -1);
}

// The asking player's own entry does not count, so a repeated query for its own car finds it free.
bool NetComm::VehicleInUse(const char* name, int nodeId) const {
    for (int i = 0; i < vehiclesInUseCount_; ++i) {
        if (vehiclesInUse_[i].nodeId != nodeId && SameNoCase(vehiclesInUse_[i].name, name)) {
            return true;
        }
    }
    return false;
}

// Ignores an empty name, a full table and a pair of node and name that is already there, so a
// repeated query uses up no second place.
void NetComm::AddVehicleInUse(const char* name, int nodeId) {
    if (name[0] == '\0' || vehiclesInUseCount_ >= kSlots) {
        return;
    }
    for (int i = 0; i < vehiclesInUseCount_; ++i) {
        if (vehiclesInUse_[i].nodeId == nodeId && SameNoCase(vehiclesInUse_[i].name, name)) {
            return;
        }
    }
    VehicleInUseEntry& entry = vehiclesInUse_[vehiclesInUseCount_++];
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.nodeId = nodeId;
}

// Called before a vehicle query is answered and whenever the host reads the list again. The host's
// own entry stays even if its node is not in the list.
void NetComm::FreeVehiclesOfDepartedPlayers() {
    const int localNode = LocalNodeId();
    int kept = 0;
    for (int i = 0; i < vehiclesInUseCount_; ++i) {
        const VehicleInUseEntry& entry = vehiclesInUse_[i];
        bool listed = entry.nodeId == localNode;
        for (int p = 0; p < playerCount_ && !listed; ++p) {
            listed = playerNodes_[p] == entry.nodeId;
        }
        if (listed) {
            // Closes the gaps in place: kept never runs ahead of i, so an entry is written only to
            // a position that has already been read. Of three entries where the second has left,
            // the third moves to position 1.
            vehiclesInUse_[kept++] = entry;
        } else {
            TRACE(1, "NetComm: \"%s\" is free again, node %d left", entry.name, entry.nodeId);
        }
    }
    vehiclesInUseCount_ = kept;
}

// The file check.

void NetComm::SendFileCheckResult() {
    if (GetMode() != kModeClient) {
        return;
    }
    char vehicle[256] = {};
    gPlayerFile.GetVehicleFileName(vehicle, sizeof vehicle);
    NetFileCheckResult result = OwnFileCheck(fileSeedA_, fileSeedB_, vehicle);
    // A filler that VerifyFileCheck does not compare. The time rounded down to 4 seconds fills the
    // upper byte and a random number the lower one: at 125 seconds it is 124 * 64 = 7936 plus 0 to
    // 255.
    result.noise =
        static_cast<uint16_t>(((static_cast<int>(SessionTime()) & 0xFFFC) * 64 + (std::rand() & 0xFF)));
    GameMessage message;
    message.SetHeader(kClassRaceControl, kNetFileCheckResult, NetFileCheckResult::kBytes, 0, SessionTime(),
                      kMessageGlobal, gSession.sessionType);
    result.Write(message.payload);
    SendMessage(message, 2, -1, -1);
}

// Compares a client's checksums with the host's and announces each mismatch to all players as a
// chat line. It removes nobody; the result only tells whether everything matched.
bool NetComm::VerifyFileCheck(const GameMessage& message) {
    NetFileCheckResult theirs;
    if (!theirs.Read(message.payload, message.Length())) {
        return false;
    }
    // The sender's car tells which vehicle it checked.
    const int slot = message.Slot();
    const VehicleSlot* car = slot >= 0 && slot < kSlots ? &gDynMan.slots[slot] : nullptr;
    const char* vehicle = "";
    // The sender's own record names its car (its slot may not be published yet).
    for (int i = 0; i < playerCount_; ++i) {
        if (playerNodes_[i] == message.Origin()) {
            vehicle = players_[i].vehicleFile;
        }
    }
    if (vehicle[0] == '\0' && car != nullptr && car->IsOccupied()) {
        vehicle = car->GetVehicleFileName();
    }
    // The host's side: its reference checksums of the season folder's files, made when it began hosting;
    // the terrain is the track's own (a season holds a terrain file per track, all of one name).
    const NetFileCheckResult own = OwnFileCheck(fileSeedA_, fileSeedB_, "");
    // Program code and terrain come from the host's own files as computed just now, the others
    // from the references. An unknown vehicle looks up an empty name, finds nothing and so keeps
    // 0.
    NetFileCheckResult ours;
    ours.programCode = own.programCode;
    ours.terrain = own.terrain;
    const VehicleEntry* entry = vehicle[0] != '\0' ? gVehicleList.FindByFile(vehicle) : nullptr;
    FindFileReference(entry != nullptr ? BaseName(entry->hdvFile.Text()) : "", &ours.vehicle);
    std::string track = BaseName(gPlayerFile.sceneFile.value.Text());
    const size_t dot = track.find_last_of('.');
    if (dot != std::string::npos) {
        track.resize(dot);
    }
    track += ".gdb";
    const std::string season = std::string(gConfig.SeasonDataFolder()) + gPlayerFile.gdb.value.Text();
    FindFileReference(track.c_str(), &ours.trackDatabase);
    FindFileReference(BaseName(season.c_str()), &ours.seasonDatabase);
    // A checksum of 0 on the host's side means not found or not readable, so it fails even when
    // the client sends 0 too. The labels point into track and season, which therefore have to live
    // as long as this table.
    const struct {
        bool ok;
        const char* label;
    } checks[] = {
        {ours.programCode == theirs.programCode, "EXE"},
        {vehicle[0] != '\0' && ours.vehicle != 0 && ours.vehicle == theirs.vehicle, vehicle},
        {ours.terrain != 0 && ours.terrain == theirs.terrain, "terrain.ini"},
        {ours.trackDatabase != 0 && ours.trackDatabase == theirs.trackDatabase, track.c_str()},
        {ours.seasonDatabase != 0 && ours.seasonDatabase == theirs.seasonDatabase, season.c_str()},
    };
    bool all = true;
    const char* name = NodeName(message.Origin());
    for (const auto& check : checks) {
        if (check.ok) {
            continue;
        }
        all = false;
        char mismatch[64];
        char line[kChatLineSize];
        std::snprintf(line, sizeof line, "%s \"%s\" %s", name, check.label,
                      Tr("mismatch", mismatch, sizeof mismatch));
        AddChatLine(line);
        PostNotice(line);
        GameMessage chat;
        const int length = std::min(static_cast<int>(std::strlen(line)), kMaxChatChars);
        chat.SetHeader(kClassRaceControl, kNetChat, length, 0, SessionTime(), kMessageGlobal,
                       gSession.sessionType);
        std::memcpy(chat.payload, line, static_cast<size_t>(length));
        SendMessage(chat, 0, -1, -1);
    }
    return all;
}

// The frame steps.

void NetComm::ReceiveStep() {
    // Stores the session for ClockRequested first, so a clock request answered from now on names
    // the session that is running.
    if (!IsMultiplayer() || transport_ == nullptr) {
        return;
    }
    answerSession_ = gSession.sessionType;
    transport_->Flush(256);
    ReceiveMessages();
}

// Only a host shares out what it sends; a client sends straight to its host even with the setting
// on.
bool NetComm::SchedulerInUse() const {
    return IsServer() && gPlayerFile.throttling.value != 0;
}

void NetComm::ReceiveMessages() {
    uint8_t bytes[kReceiveBuffer];
    // Remembers where the queue stood, so that the passes below touch only the messages posted in
    // this call.
    const int queuedBefore = gQueue1.WriteIndex();
    const bool scheduled = SchedulerInUse();
    if (scheduled) {
        scheduler_.BeginFrame(static_cast<float>(schedulerClock_.Lap()));
        for (const VehicleSlot& slot : gDynMan.slots) {
            if (slot.IsOccupied()) {
                scheduler_.MarkActive(slot.index);
            }
        }
    }
    for (;;) {
        int length = static_cast<int>(sizeof bytes);
        int sender = -1;
        if (transport_->Receive(bytes, &length, &sender) != 0) {
            break;
        }
        bytesReceived_ += length;
        GameMessage message;
        if (length <= 0 || !ReadNetMessage(bytes, static_cast<size_t>(length), sender, &message)) {
            TRACE(2, "NetComm: a damaged message of %d bytes from node %d was dropped", length, sender);
            continue;
        }
        silenceTimer_ = 0.0f;
        // The low byte of the header is the slot. A sender without a car gets the no-driver slot,
        // by which IsUnnamedChat recognises it later.
        if (IsServer()) {
            // A client speaks only for its own car.
            message.header = (message.header & ~0xFFu) | static_cast<uint32_t>(SlotOfNode(sender));
        }
        // Has to come after the slot was corrected above, or the host would add the latency to
        // whatever car the message named.
        latency_.RecordMessage(message, SessionTime(), CollisionThreshold());
        // While a next track is pending, messages are still handled here, so the player can be
        // removed or spoken to, but none reach the game's queue.
        if (HandleMessage(message) || nextTrackPending_) {
            continue;
        }
        const bool chat = message.Class() == kClassRaceControl && message.Subtype() == kNetChat;
        // A message of another session is dropped unless it is global or chat: cars and states of
        // the old session have no place in the new one.
        if (message.SessionType() != gSession.sessionType && !message.IsGlobal() && !chat) {
            continue;
        }
        GameMessage* queued = gQueue1.Post();
        queued->CopyFrom(message);
    }
    if (!IsServer()) {
        return;
    }
    const int end = gQueue1.WriteIndex();
    // Chat from players without a car goes out separately, with the name written in. Both ways of
    // relaying below leave it out, so nobody hears it twice.
    for (int q = queuedBefore; q < end; ++q) {
        RelayNamedChat(gQueue1.At(q));
    }
    if (scheduled) {
        // The relay step shares it out within each client's rate.
        for (int q = queuedBefore; q < end; ++q) {
            if (!IsUnnamedChat(gQueue1.At(q))) {
                scheduler_.Enqueue(gQueue1.At(q));
            }
        }
        return;
    }
    // The host passes what each client sent on to every other active player.
    const int localNode = LocalNodeId();
    bool relayed = false;
    for (int i = 0; i < playerCount_; ++i) {
        const int node = playerNodes_[i];
        if (!players_[i].IsActive() || node == localNode || node < 0) {
            continue;
        }
        for (int q = queuedBefore; q < end; ++q) {
            GameMessage message;
            message.CopyFrom(gQueue1.At(q));
            // The sender does not get its own message back.
            if (message.Origin() == node || IsUnnamedChat(message)) {
                continue;
            }
            // The send stands on the left of the operator on purpose: the other way round, the
            // first success would cut the evaluation short and no further message would go out.
            relayed = SendMessage(message, 1, node, 1000) || relayed;
        }
    }
    // Pushes the relayed messages out now instead of in RelayStep, unless the profile asks for
    // late flushing or the rate is 8 or lower.
    if (relayed && gPlayerFile.netLazyFlush.value == 0 && gPlayerFile.netDataRate.value > 8) {
        transport_->Flush(0);
    }
}

// One frame of a network session: first the connection, then the player list, the cars that follow
// from it, the host's settings and the latencies. A machine still joining stops early, and one
// whose connection is gone runs only the countdown to leaving.
void NetComm::UpdateStep() {
    if (!IsMultiplayer() || transport_ == nullptr) {
        return;
    }
    if (IsServer()) {
        browser_.Think();
    }
    const float dt = static_cast<float>(gClock.scaledFrameTime);
    // A host alone in its game hears nobody, so its silence is not counted and it never looks like
    // lagging.
    if (!IsServer() || playerCount_ > 1) {
        silenceTimer_ += dt;
    }
    if (GetMode() == kModeJoining) {
        return;
    }
    if (transport_->GetState() == 0) {
        // The loss has to last kConnectionLostDelay seconds before the game acts.
        // connectionLostHandled_ makes it act once, although this branch goes on running every
        // frame.
        connectionLostTimer_ -= dt;
        if (connectionLostTimer_ < 0.0f && !connectionLostHandled_ && !gSession.quitRequest) {
            connectionLostHandled_ = true;
            TRACE(1, "NetComm: the network session is gone; leaving");
            char text[128];
            PostNotice(Tr("The connection to the game was lost", text, sizeof text));
            // From the menus' pages over the session the player is taken to the main menu: without this
            // line the game would just end there.
            ShowWhyTheGameEnds(text);
            if (links.sessionLost != nullptr) {
                ReportSessionLost();
            } else {
                gSession.RequestQuit();
            }
        }
        return;
    }
    connectionLostHandled_ = false;
    if (IsServer()) {
        UpdateJoinPolicy();
    }
    // The list has to be read before UpdateSlots, which loads and unloads cars by these records.
    // The remote cars are shown or hidden after the latencies have advanced.
    RefreshPlayerList(false);
    UpdateSlots();
    PollSession(dt);
    latency_.Advance(dt);
    UpdateRemoteVisibility();
    // Sent once per session, and only from here, where the connection is known to be up. A host
    // whose track was closed for the change opens it again.
    if (entered_) {
        SendReadyRequest();
        entered_ = false;
        if (IsServer() && !trackOpen_) {
            OpenTrack();
        }
    }
    if (!IsServer()) {
        CountTrackOpening();
    }
    quickChatTimer_ += dt;
    SendQuickChat();
    // Every few seconds the trace says where each car is as this machine sees it.
    // On the same session times on every machine (their clocks are the host's), so that the lines compare.
    const int period = static_cast<int>(SessionTime() / kReportPeriod);
    // The report comes when the session time enters a new five-second span: 14.9 seconds gives 2
    // and 15.0 gives 3.
    if (period != reportPeriod_) {
        reportPeriod_ = period;
        ReportCars();
    }
}

// A client's regular look at the host's settings. It completes a next track that was announced,
// and finds one whose announcement never arrived.
void NetComm::PollSession(float dt) {
    if (gSession.netMode != kModeClient) {
        return;
    }
    sessionPollTimer_ -= dt;
    if (sessionPollTimer_ >= 0.0f) {
        return;
    }
    SessionSettings settings;
    // Returns without refilling the timer, so the reading is tried again on the next frame instead
    // of one period later.
    if (!ReadSessionSettings(&settings)) {
        return;
    }
    if (nextTrackPending_) {
        // The host moved on to this track: this machine takes its settings and follows it there.
        TRACE(1, "NetComm: the host's next track is \"%s\"", settings.track);
        settings_ = settings;
        settings_.Apply();
        // Cleared before the session moves on: while it is set, ReceiveMessages drops the game's
        // messages and no clock is asked for.
        nextTrackPending_ = false;
        if (links.advanceSession != nullptr) {
            links.advanceSession(true);
        }
    } else {
        // A track other than the one this machine runs: the host has moved on (its word may have been lost).
        uint8_t running[SessionSettings::kBytes] = {};
        // The running track is written and read back in the settings' own form, so that both names
        // went through the same treatment; comparing the raw path could find a difference where
        // there is none.
        WriteSettingsTrack(running, gPlayerFile.sceneFile.value.Text());
        char track[SessionSettings::kTextSize] = {};
        ReadSettingsTrack(running, sizeof running, track, sizeof track);
        if (settings.track[0] != '\0' && strcasecmp(settings.track, track) != 0) {
            TRACE(1, "NetComm: the host runs \"%s\", this machine \"%s\"", settings.track, track);
            // Only marks the change; the settings are applied by the next poll, 7.5 seconds later,
            // the same way as after a message.
            nextTrackPending_ = true;
        }
    }
    sessionPollTimer_ = kSessionPollPeriod;
}

// Decides from the session and its phase whether new players are let in, and tells the transport
// only when the answer changes.
void NetComm::UpdateJoinPolicy() {
    if (transport_ == nullptr) {
        return;
    }
    // A race takes joiners until its cars leave the grid (the formation lap or the lights): a player who
    // joins then still starts from the grid. A qualifying session closes when the profile says so.
    const bool race = gSession.sessionType == kSessionRace;
    const bool closed =
        (race && gSession.racePhase >= kPhaseFormationLap) ||
        (gSession.sessionType == kSessionQualify && gPlayerFile.closedMPQualifySessions.value != 0);
    const int open = closed ? 0 : 1;
    if (open != joinsOpen_) {
        transport_->SetInRace(open);
        joinsOpen_ = open;
        TRACE(1, "NetComm: the session is %s to joining players", open != 0 ? "open" : "closed");
    }
}

// The sending half of a frame. sessionChanging_ is cleared on both ways out, so it holds
// UpdateSlots back for the rest of a change and no longer.
void NetComm::RelayStep() {
    if (!IsMultiplayer() || transport_ == nullptr || GetMode() == kModeJoining) {
        sessionChanging_ = false;
        return;
    }
    RelayLocalMessages();
    transport_->Flush(0);
    SendClockOffsets(static_cast<float>(gClock.scaledFrameTime));
    sessionChanging_ = false;
}

bool NetComm::IsUnnamedChat(const GameMessage& message) const {
    // The host gave it the no-driver slot: its sender drives no car (63 may still be a real car's slot).
    return message.Class() == kClassRaceControl && message.Subtype() == kNetChat &&
           message.Slot() == kNetNoDriverSlot && slotNodes_[kNetNoDriverSlot] != message.Origin();
}

// The receivers name a chat line by its slot, which this sender does not have. The host therefore
// writes the name into the text and marks it with kNetNamedChatSlot.
void NetComm::RelayNamedChat(const GameMessage& message) {
    if (!IsUnnamedChat(message)) {
        return;
    }
    char text[GameMessage::kPayloadSize + 1];
    ReadChatText(message.payload, message.Length(), text, static_cast<int>(sizeof text));
    char line[256];
    MessageCenter::FormatChatLine(NodeName(message.Origin()), text, line, kChatLineSize);
    GameMessage named;
    const int length = std::min(static_cast<int>(std::strlen(line)), kMaxChatChars);
    named.SetHeader(kClassRaceControl, kNetChat, length, kNetNamedChatSlot, message.time, kMessageGlobal,
                    message.SessionType());
    std::memcpy(named.payload, line, static_cast<size_t>(length));
    // Every other player hears it, ready or not: in the lobby nobody is ready yet.
    const int localNode = LocalNodeId();
    for (int i = 0; i < playerCount_; ++i) {
        const int node = playerNodes_[i];
        if (node < 0 || node == localNode || node == message.Origin() || players_[i].IsLeaving()) {
            continue;
        }
        SendMessage(named, 1, node, 1000);
    }
}

// Sends what the game has queued since the last dispatch: straight to the players, or through the
// scheduler on a host that throttles. It reads the range of gQueue2 and leaves its indices alone.
void NetComm::RelayLocalMessages() {
    const int localNode = LocalNodeId();
    // -1 while this player is not active or has no slot. Class 1 messages that name a car are then
    // held back below, since none of them is this machine's to send.
    const int localSlot = localRecord_.IsActive() && localRecord_.HasSlot() ? localRecord_.slot : -1;
    const bool client = !IsServer();
    const bool scheduled = SchedulerInUse();
    for (int q = gQueue2.DispatchIndex(); q < gQueue2.WriteIndex(); ++q) {
        const GameMessage& queued = gQueue2.At(q);
        if (queued.IsLocalOnly()) {
            continue;
        }
        // The host keeps the latest message about the lights or the race's phase, so a player who
        // gets ready later can still be told where the start stands.
        if (!client && queued.Class() == kClassRaceControl &&
            (queued.Subtype() == RaceControlMessage::kStartLights ||
             queued.Subtype() == RaceControlMessage::kRacePhase)) {
            startProcedure_.CopyFrom(queued);
            haveStartProcedure_ = true;
        }
        GameMessage message;
        message.CopyFrom(queued);
        // A copy is changed, not the queued message. Any car slot in it is replaced by the slot
        // the network gave this player.
        if (localSlot >= 0 && message.Slot() < kSlots) {
            message.header = (message.header & ~0xFFu) | static_cast<uint32_t>(localSlot);
        }
        // Another machine's cars are its own to send; only this machine's car (and session-wide messages)
        // go out.
        if (message.Class() == 1 && message.Slot() < kSlots && message.Slot() != localSlot) {
            continue;
        }
        if (scheduled) {
            scheduler_.Enqueue(message);
            continue;
        }
        for (int i = 0; i < playerCount_; ++i) {
            const int node = playerNodes_[i];
            if (node == localNode || node < 0) {
                continue;
            }
            // A client sends everything to its host, which passes it on: a dedicated host drives no car and
            // is never ready, yet it takes every client's states.
            if (client && !players_[i].IsHost()) {
                continue;
            }
            // Global messages reach players who are not active yet, the others only those who take
            // part.
            if (!client && !message.IsGlobal() && !players_[i].IsActive()) {
                continue;
            }
            SendMessage(message, 1, node, 2000);
        }
    }
    if (!scheduled) {
        return;
    }
    // The scheduler works per player: BuildFor picks the messages for one slot and Next hands them
    // out until none is left. Players who are not active or have no slot get nothing here.
    for (int i = 0; i < playerCount_; ++i) {
        const int node = playerNodes_[i];
        const NetPlayerRecord& record = players_[i];
        if (node == localNode || node < 0 || !record.IsActive() || !record.HasSlot()) {
            continue;
        }
        scheduler_.BuildFor(record.slot, node);
        const GameMessage* next = nullptr;
        while (scheduler_.Next(&next)) {
            GameMessage message;
            message.CopyFrom(*next);
            SendMessage(message, 1, node, 500);
        }
    }
}

// On the host it sends each ready client the latency measured for it. On a client it asks for the
// host's clock when due, sets the clocks by the answer and follows the host into another session.
void NetComm::SendClockOffsets(float dt) {
    if (IsServer()) {
        clockOffsetTimer_ += dt;
        if (clockOffsetTimer_ <= kClockOffsetPeriod) {
            return;
        }
        clockOffsetTimer_ = 0.0f;
        for (int i = 0; i < playerCount_; ++i) {
            const NetPlayerRecord& record = players_[i];
            if (!record.IsReady() || record.IsHost() || !record.HasSlot()) {
                continue;
            }
            float latency = 0.0f;
            const bool remote = gDynMan.slots[record.slot].vehicle.control == kControlRemote;
            // Without a full window of measurements nothing is sent, so a client is not made to
            // check its clock by a first rough value.
            if (!latency_.GetLatency(record.slot, remote, true, CollisionThreshold(), &latency)) {
                continue;
            }
            GameMessage message;
            message.SetHeader(kClassRaceControl, kNetClockOffset, 2, 255, SessionTime(), 0,
                              gSession.sessionType);
            // Keeps the number within 16 bits: 5 seconds are 20000 steps. A latency of 0.05
            // seconds goes out as 200, and the client turns it back into 0.05.
            const float clamped = std::clamp(latency, -5.0f, 5.0f);
            PutU16(message.payload,
                   static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped / kClockOffsetUnit))));
            SendMessage(message, 2, playerNodes_[i], -1);
        }
        return;
    }
    clockCheckTimer_ -= dt;
    followWait_ = std::max(followWait_ - dt, 0.0f);
    if (clockCheckTimer_ < 0.0f) {
        // Told that the host moves on, this machine asks until it follows.
        const bool following = followWait_ > 0.0f;
        // While following the host the next request comes after 2 seconds, otherwise after the
        // usual period, and then a request goes out only if one is pending.
        clockCheckTimer_ = following ? kFollowRetryPeriod : clockCheckPeriod_;
        if (clockRequestPending_ || following) {
            clockRequestPending_ = false;
            if (!nextTrackPending_) {
                transport_->RequestClockSync();
            }
        }
    }
    float clock = 0.0f;
    char* extra = nullptr;
    int extraLength = 0;
    if (transport_->GetClockSync(&clock, &extra, &extraLength)) {
        // An infinite or undefined number from the network would spread through every time
        // computed from the clock, so the answer is dropped.
        if (!std::isfinite(clock)) {
            return;
        }
        // The host has moved on to another session (after its next-session message): this machine follows.
        const int hostSession = extraLength >= 1 && extra != nullptr ? static_cast<uint8_t>(extra[0]) : -1;
        // The answer alone is enough to move this machine on, so a next-session message that was
        // lost does no harm. A byte outside 0 to 7 is ignored.
        if (hostSession >= 0 && hostSession < 8 && hostSession != gSession.sessionType) {
            TRACE(1, "NetComm: the host runs session %d; following it from session %d", hostSession,
                  gSession.sessionType);
            // Keeps UpdateSlots still until the end of the frame, as RequestNextSession does on
            // the host.
            sessionChanging_ = true;
            followWait_ = 0.0f;
            if (links.followSession != nullptr) {
                links.followSession(hostSession);
            }
            clockCheckTimer_ = 2.0f;
        }
        // This machine now holds the host's session (followed just now, or already the same).
        if (hostSession >= 0 && hostSession < 8) {
            hostSessionKnown_ = true;
        }
        // How far this machine is behind the host. Up to 1 millisecond nothing changes and beyond
        // that the display clock is set; above 0.1 seconds the player is told, and above 0.5 the
        // cars' clock is set too. A difference of 0.3 thus shows "(300 ms)" and leaves the cars'
        // clock alone.
        const float d = clock - static_cast<float>(gVidMan.TimeRelative());
        if (std::fabs(d) > 0.001f) {
            if (std::fabs(d) > 0.1f) {
                char text[128];
                char line[160];
                std::snprintf(line, sizeof line, "%s (%d ms)", Tr("Synchronizing game", text, sizeof text),
                              static_cast<int>(d * 1000.0f));
                PostNotice(line);
            }
            if (std::fabs(d) > 0.5f) {
                gDynMan.SetClock(clock);
            }
            gVidMan.SetClock(clock);
        }
    }
}

// Used by Restart before a client's first session. It repeats the request every 4 seconds and
// gives up after 60 or when the connection ends, and then the session starts on this machine's own
// clock.
void NetComm::SynchronizeWithServer() {
    const auto start = std::chrono::steady_clock::now();
    // Set back by 10 seconds so that the first pass sends a request at once.
    auto lastRequest = start - std::chrono::seconds(10);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<float>(now - lastRequest).count() >= 4.0f) {
            transport_->RequestClockSync();
            lastRequest = now;
        }
        float clock = 0.0f;
        char* extra = nullptr;
        int extraLength = 0;
        if (transport_->GetClockSync(&clock, &extra, &extraLength) && std::isfinite(clock)) {
            gVidMan.SetClock(clock);
            gDynMan.SetClock(clock);
            const int hostSession =
                extraLength >= 1 && extra != nullptr ? static_cast<uint8_t>(extra[0]) : -1;
            if (hostSession >= 0 && hostSession < 8) {
                // The session is set directly here instead of through the followSession link, as
                // this already runs inside the preparation of a session.
                if (hostSession != gSession.sessionType) {
                    gSteward.SetSession(hostSession);
                }
                hostSessionKnown_ = true;
            }
            // Latencies taken against the old clock mean nothing under the new one.
            latency_.Reset();
            TRACE(1, "NetComm: clock set to the host's %.3f s", static_cast<double>(clock));
            return;
        }
        if (std::chrono::duration<float>(now - start).count() > 60.0f || transport_->GetState() == 0) {
            TRACE(1, "NetComm: no clock answer from the host; the session starts unsynchronised");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Vehicle slots of the players.

void NetComm::UpdateSlots() {
    // Brings the cars into line with the player records in two passes: the first loads or changes
    // the car of each ready player, the second unloads the cars no record accounts for. During a
    // change of session the records are in motion, so nothing is touched.
    if (sessionChanging_) {
        return;
    }
    bool seen[kSlots] = {};
    int ready = 0;
    bool localLoaded = false;
    bool remoteLoaded = false;
    bool departed = false;
    const int localSlot = LocalSlot();
    char text[128];
    for (int i = 0; i < playerCount_; ++i) {
        const NetPlayerRecord& record = players_[i];
        if (!record.IsReady()) {
            continue;
        }
        ++ready;
        if (record.vehicleFile[0] == '\0' || !record.HasSlot()) {
            continue;
        }
        const int s = record.slot;
        VehicleSlot& slot = gDynMan.slots[s];
        bool announce = false;
        // A slot that already holds the car named in the record is left as it is, so this costs
        // nothing on an ordinary frame.
        const bool same = slot.IsOccupied() && slot.entryIndex >= 0 &&
                          SameNoCase(slot.GetVehicleFileName(), record.vehicleFile);
        if (!same) {
            const int before = slot.entryIndex;
            slot.SetEntryByFile(record.vehicleFile);
            const bool carries =
                slot.entryIndex >= 0 && SameNoCase(slot.GetVehicleFileName(), record.vehicleFile);
            // The car is changed when the list has the new one, or when the slot had none before.
            // An occupied slot whose new vehicle is unknown here keeps the car it has.
            if (carries || before < 0) {
                if (slot.entryIndex < 0) {
                    TRACE(1, "NetComm: vehicle \"%s\" of slot %d is not in the vehicle list",
                          record.vehicleFile, s);
                    seen[s] = true;
                    continue;
                }
                // The old car has to go before the new one is loaded, and the count is lowered
                // here because it is raised again below.
                if (slot.IsOccupied()) {
                    slot.UnloadVehicle();
                    slot.vehicle.SetControl(kControlNone, false);
                    --gDynMan.vehicleCount;
                }
                slot.SetEntryByFile(record.vehicleFile);
                // Remote state, spring and latency belong to the previous holder of the slot. Left
                // in place they would act on the new car.
                slot.remoteState.Reset();
                RemoteSpringOf(s).Reset();
                latency_.ResetSlot(s);
                if (s == localSlot) {
                    // The load builds the driven model; taking over a car that is not loaded yet would not.
                    // Without a driver at this machine ("noPlayer") the computer drives the player's car,
                    // as in the attract mode: a car nobody drives would never finish its race.
                    slot.vehicle.SetControl(gDynMan.HasLocalDriver() ? kControlLocal : kControlAI, false);
                } else {
                    slot.vehicle.SetControl(kControlRemote, false);
                }
                // Place and grid position count from 1 while slots count from 0, so slot 0 begins
                // in place 1.
                slot.scoring.SetPlace(s + 1);
                slot.scoring.gridPosition = s + 1;
                TRACE(1, "*** LOADING Slot (index %d, \"%s\") @ et=%8.4f", s, record.vehicleFile,
                      static_cast<double>(SessionTime()));
                ++gDynMan.vehicleCount;
                gDynMan.BuildVehicleList();
                slot.LoadVehicle(true);
                slot.Restart(true);
                gSteward.ResetPitSpots();
                if (s == localSlot) {
                    TRACE(1, "*** Slot is tagged as player slot");
                    localLoaded = true;
                    // The player's own car also becomes the one that is viewed.
                    gDynMan.SetPlayerVehicle(s);
                    gDynMan.SetViewedVehicle(s);
                } else {
                    // Other machines' cars get a sending rate by their player's connection. The
                    // entry is announced only after the driver's name has been set below.
                    scheduler_.SetRowRate(s, record.connectionType);
                    remoteLoaded = true;
                    announce = true;
                }
            }
        }
        NetPlayerRecord::SetText(slot.nationality, VehicleSlot::kNationalitySize, record.nationality);
        if (std::strcmp(slot.driverName, record.name) != 0) {
            slot.SetDriverName(record.name);
        }
        if (announce) {
            char line[160];
            std::snprintf(line, sizeof line, "%s %s", slot.driverName,
                          Tr("has entered the game.", text, sizeof text));
            PostNotice(line);
            AddChatLine(line);
        }
        seen[s] = true;
    }
    int unloaded = 0;
    // An occupied slot that was not marked has no ready player any more: with cars in slots 0, 1
    // and 2 and records for 0 and 2, slot 1 is unloaded.
    for (int s = 0; s < kSlots; ++s) {
        VehicleSlot& slot = gDynMan.slots[s];
        if (seen[s] || !slot.IsOccupied()) {
            continue;
        }
        char line[160];
        // The line is made before the unload, while the slot still has its driver.
        std::snprintf(line, sizeof line, "%s %s", slot.driverName, Tr("left the game.", text, sizeof text));
        PostNotice(line);
        AddChatLine(line);
        TRACE(1, "*** UNLOADING Slot (index %d) @ et=%8.4f", s, static_cast<double>(SessionTime()));
        departed = true;
        // Noted before the unload. If the camera was on this car it goes to the player's own, or
        // without one to the first car left.
        const bool wasViewed = gDynMan.viewed == &slot;
        slot.UnloadVehicle();
        slot.vehicle.SetControl(kControlNone, false);
        slot.remoteState.Reset();
        ++unloaded;
        if (wasViewed) {
            if (gDynMan.player != nullptr && gDynMan.player->IsOccupied()) {
                gDynMan.SetViewedVehicle(gDynMan.player->index);
            } else {
                for (VehicleSlot& other : gDynMan.slots) {
                    if (other.IsOccupied()) {
                        gDynMan.SetViewedVehicle(other.index);
                        break;
                    }
                }
            }
        }
        TRACE(1, "*** Unsetting Slot (index %d)", s);
    }
    if (unloaded > 0) {
        gDynMan.vehicleCount = std::max(0, gDynMan.vehicleCount - unloaded);
        gDynMan.BuildVehicleList();
    }
    (void)localLoaded;
    (void)remoteLoaded;
    (void)departed;
    // Counts the occupied slots afresh and corrects the total if it has drifted, because the
    // vehicle list is built by it.
    int occupied = 0;
    for (const VehicleSlot& slot : gDynMan.slots) {
        occupied += slot.IsOccupied() ? 1 : 0;
    }
    if (occupied != gDynMan.vehicleCount) {
        gDynMan.vehicleCount = occupied;
        gDynMan.BuildVehicleList();
    }
}

// Hides the cars of machines that have fallen silent or whose time is too far off. The threshold
// is held above zero because it divides below.
void NetComm::UpdateRemoteVisibility() {
    const float threshold = std::max(CollisionThreshold(), 0.001f);
    for (int s = 0; s < kSlots; ++s) {
        VehicleSlot& slot = gDynMan.slots[s];
        if (slot.vehicle.control != kControlRemote) {
            continue;
        }
        // The silence measured in thresholds. With a threshold of 0.5 seconds a car without a
        // correction is up to date through 1 second of silence, then still shown but marked out of
        // date, and hidden after 4 seconds.
        const float r = latency_.Silence(s) / threshold;
        float correction = 0.0f;
        const bool corrected = latency_.GetTimeCorrection(s, &correction);
        if (r <= 2.0f && !corrected) {
            slot.SetUpToDate(true);
            slot.SetVisible(true);
        } else {
            slot.SetUpToDate(false);
            // A correction alone makes the car out of date; only one above 0.75 seconds hides it.
            slot.SetVisible(r <= 8.0f && std::fabs(correction) <= 0.75f);
        }
    }
}

// Orders the players for the next session and stores their nodes for BroadcastNextSession. It goes
// by node and not by slot, which the receivers translate back in ApplyQualifyingOrder.
void NetComm::BuildPlaceTable() {
    struct Item {
        int slot;
        int node;
        int grid;
    };
    Item items[kSlots];
    int n = 0;
    for (int i = 0; i < playerCount_ && n < kSlots; ++i) {
        const NetPlayerRecord& record = players_[i];
        const int slot = record.IsReady() && record.HasSlot() ? record.slot : -1;
        const int grid = slot >= 0 ? gDynMan.slots[slot].scoring.gridPosition : -1;
        items[n++] = Item{slot, playerNodes_[i], grid};
    }
    // Players with a grid position come first, in its order, and the rest follow by slot.
    // Positions 3, none and 1 give the order 1, 3, none, which become places 1, 2 and 3. Equal
    // ones keep the order of the player list.
    std::stable_sort(items, items + n, [](const Item& a, const Item& b) {
        const bool ga = a.grid > 0;
        const bool gb = b.grid > 0;
        if (ga != gb) {
            return ga;
        }
        return ga ? a.grid < b.grid : a.slot < b.slot;
    });
    // Resets every slot first and then writes the listed players over it. The old positions are
    // already copied into items, so nothing needed is lost.
    for (int s = 0; s < kSlots; ++s) {
        gDynMan.slots[s].scoring.gridPosition = s + 1;
    }
    for (int c = 0; c < n; ++c) {
        placeTable_.nodes[c] = items[c].node;
        if (items[c].slot >= 0) {
            gDynMan.slots[items[c].slot].scoring.gridPosition = c + 1;
        }
    }
    placeTable_.count = static_cast<uint8_t>(n);
}

// Puts the host's order on the cars of this machine: if the table's second node is 4 and slot 2
// belongs to node 4, slot 2 starts from position 2. An empty table leaves the grid as it is.
void NetComm::ApplyQualifyingOrder() {
    if (placeTable_.count == 0) {
        return;
    }
    const int localNode = LocalNodeId();
    bool foundSelf = false;
    for (int p = 0; p < placeTable_.count; ++p) {
        for (int j = 0; j < kSlots; ++j) {
            if (slotNodes_[j] != placeTable_.nodes[p] || slotNodes_[j] < 0) {
                continue;
            }
            gDynMan.slots[j].scoring.gridPosition = p + 1;
            const bool self = placeTable_.nodes[p] == localNode;
            foundSelf = foundSelf || self;
            TRACE(1, "--Set slot %d to place %d %s", j, p + 1, self ? "(local)" : "");
        }
    }
    // A player missing from the host's table starts last instead of keeping a position that
    // somebody else was given.
    if (!foundSelf && gDynMan.player != nullptr) {
        TRACE(1,
              "!!!!!  Could not find self in server's qualification view, setting self in last position (%d)",
              gDynMan.vehicleCount);
        gDynMan.player->scoring.SetPlace(gDynMan.vehicleCount);
        gDynMan.player->scoring.gridPosition = gDynMan.vehicleCount;
    }
}

// Chat.

void NetComm::AddChatLine(const char* line) {
    // The log is a ring. Until it is full the new line goes behind the last one; when full this
    // index is that of the oldest line. With a size of 4, a first index of 1 and 4 lines, it is 5
    // % 4 = 1, and the first index then moves to 2.
    const int index = (chatFirst_ + chatCount_) % kChatLogSize;
    std::snprintf(chatLog_[index], kChatLineSize, "%s", line);
    if (chatCount_ < kChatLogSize) {
        ++chatCount_;
    } else {
        chatFirst_ = (chatFirst_ + 1) % kChatLogSize;
    }
    // Goes on counting when the ring is full, so a reader can still tell that a line has come
    // although chatCount_ no longer changes.
    ++chatAdded_;
    TRACE(1, "Chat: %s", line);
}

// Index 0 is the oldest line kept. An index out of range gives an empty text, so callers need no
// test of their own.
const char* NetComm::ChatLine(int index) const {
    if (index < 0 || index >= chatCount_) {
        return "";
    }
    return chatLog_[(chatFirst_ + index) % kChatLogSize];
}

const char* NetComm::QuickChat(int index) const {
    return index >= 0 && index < quickChatCount_ ? quickChat_[index] : "";
}

// Reads lines of the form autochat_01 = "text". They are stored in the order of the file, not by
// their number, and lines of another form are passed over. The old lines are dropped even when the
// file cannot be opened, and true says only that it was read.
bool NetComm::LoadQuickChat(const char* path) {
    quickChatCount_ = 0;
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return false;
    }
    char line[385];
    while (quickChatCount_ < kQuickChatCount && file.GetLineSkippingRest(line, sizeof line) != nullptr) {
        char key[32] = {};
        const char* eq = std::strchr(line, '=');
        if (eq == nullptr) {
            continue;
        }
        int k = 0;
        // Blanks are left out of the key, so spacing before the equals sign does not matter; 31
        // characters are enough to compare with the names below.
        for (const char* p = line; p < eq && k < 31; ++p) {
            if (*p != ' ' && *p != '\t') {
                key[k++] = *p;
            }
        }
        key[k] = '\0';
        bool match = false;
        for (int n = 1; n <= kQuickChatCount && !match; ++n) {
            char want[16];
            std::snprintf(want, sizeof want, "autochat_%02d", n);
            match = SameNoCase(key, want);
        }
        if (!match) {
            continue;
        }
        const char* open = std::strchr(eq, '"');
        if (open == nullptr) {
            continue;
        }
        const char* close = std::strchr(open + 1, '"');
        // Without a closing quote the rest of the line is taken. The text is cut at 255
        // characters, leaving room for the terminator.
        const size_t n = std::min<size_t>(
            close != nullptr ? static_cast<size_t>(close - open - 1) : std::strlen(open + 1), 255);
        std::memcpy(quickChat_[quickChatCount_], open + 1, n);
        quickChat_[quickChatCount_][n] = '\0';
        ++quickChatCount_;
    }
    return true;
}

// Sends a stored line when its key is pressed, at most one per pause. While the overlay is shown
// the keys are not read here.
void NetComm::SendQuickChat() {
    if (quickChatTimer_ < kQuickChatPause || gSession.overlayShown) {
        return;
    }
    const Keyboard& keyboard = gHWInput.keyboard;
    const int events = std::clamp(keyboard.eventCount, 0, Keyboard::kMaxEvents);
    for (int i = 0; i < events; ++i) {
        const uint16_t code = keyboard.keyEvents[i];
        // Ctrl alone with the digit row's 1 .. 0 (scan codes 2 .. 11): another modifier makes another key.
        const int scan = code & Keyboard::kScanCodeMask;
        if ((code & ~Keyboard::kScanCodeMask) != Keyboard::kCtrl || scan < 2 || scan > 11) {
            continue;
        }
        const int line = scan - 2;
        if (line >= quickChatCount_) {
            continue;
        }
        const char* text = quickChat_[line];
        GameMessage message;
        const int length = std::min(static_cast<int>(std::strlen(text)), kMaxChatChars);
        message.SetHeader(kClassRaceControl, kNetChat, length, 0, SessionTime(), kMessageGlobal,
                          gSession.sessionType);
        std::memcpy(message.payload, text, static_cast<size_t>(length));
        SendMessage(message, 0, -1, -1);
        char name[64] = {};
        gPlayerFile.GetPlayerName(name, sizeof name);
        char own[128];
        MessageCenter::FormatChatLine(name, text, own, sizeof own);
        AddChatLine(own);
        PostNotice(own);
        // Starts the pause again, and the return makes sure that one frame with several keys sends
        // a single line.
        quickChatTimer_ = 0.0f;
        return;
    }
}
