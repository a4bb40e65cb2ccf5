#pragma once

#include <cstdint>

#include "core/text_buffer.h"
#include "vehicle/ai_driver.h"
#include "vehicle/scoring.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_state_buffer.h"
#include "vehicle/vehicle_state_message.h"

struct GameMessage;
struct VehicleSlot;

// A car's pit box or garage place number (-1 none), read as an int32_t. Every change of one, and every new
// list of cars (DynMan::BuildVehicleList), is counted: the table of taken places that the search for a
// free place reads (VehicleSlot::AssignPitSpot) is made again only after one, so that a car without a place
// asks every tick without a pass over every car.
class PitPlaceNumber {
public:
    PitPlaceNumber() = default;
    PitPlaceNumber(const PitPlaceNumber& other) : value_(other.value_) { ++changes; }
    PitPlaceNumber& operator=(int32_t value) {
        changes += value != value_ ? 1 : 0;
        value_ = value;
        return *this;
    }
    PitPlaceNumber& operator=(const PitPlaceNumber& other) { return *this = other.value_; }
    operator int32_t() const { return value_; }

    // Changes of any car's number or of the list of cars, since the start.
    static inline uint64_t changes = 0;

private:
    int32_t value_ = -1;
};

// What loading and showing a car asks of the presentation and the sound above it. Filled by the program;
// each is skipped when null (a car is then loaded without a scene file of its own and without samples, and
// keeps its camera and view mode).
struct SlotLinks {
    // Writes the car's scene file from its catalogue entry's template (VehicleScene::Generate); false when
    // it cannot.
    bool (*generateScene)(const char* path, int entryIndex, int slot) = nullptr;
    // The player's own camera choice, once the player's car stands in its garage
    // (CamMan::ApplyPlayerCameraChoice).
    void (*applyPlayerCameraChoice)() = nullptr;
    // The view mode the cameras give the viewed car (CamMan::IsOnboardView).
    int (*viewedCarViewMode)() = nullptr;
    // The car's samples, built when it is loaded and released when it leaves (the sound manager's set of
    // the slot's car).
    void (*loadSounds)(VehicleSlot& slot) = nullptr;
    void (*releaseSounds)(VehicleSlot& slot) = nullptr;
    // The commentary's name indices of the car's driver and team (NameSampleList), written into the slot.
    void (*lookupCommentaryNames)(VehicleSlot& slot) = nullptr;
    // The render binding the presentation keeps for the slot's car (VehicleGraphics): made once the car's
    // scene is read (with setupScene the car's skins and materials too), reset with the car, dropped before
    // the car's instances go, showing the view mode the car's geometry holds, and drawing the poses it was
    // given this frame.
    void (*bindGraphics)(VehicleSlot& slot, bool setupScene) = nullptr;
    void (*resetGraphics)(VehicleSlot& slot, bool clearHistory) = nullptr;
    void (*unbindGraphics)(VehicleSlot& slot) = nullptr;
    void (*showViewMode)(VehicleSlot& slot) = nullptr;
    void (*poseGraphics)(VehicleSlot& slot) = nullptr;
};

// One of DynMan's 104 per-car records: the car's identity (driver, team, number, vehicle and setup file),
// its Vehicle, its scoring, and its life through a session (load, restart and placement, unload, pit
// spot). Its slot number identifies the car in messages and everywhere else. Main thread only.
struct VehicleSlot {
    static constexpr int kSlotCount = 104;
    static constexpr int kDriverNameSize = 64;
    static constexpr int kNationalitySize = 24;
    static constexpr int kDescriptionSize = 64;
    static constexpr int kTeamNameSize = 64;
    static constexpr int kAbbreviationSize = 16;
    static constexpr int kNumberSize = 8;
    static constexpr int kVehicleFileSize = 128;
    static constexpr int kSetupFileSize = 256;
    static constexpr int kPitCount = 52;
    static constexpr int kGaragesPerPit = 3;
    static constexpr int kPartCount = 14;

    // Bits of flags: 0 the state is up to date (set by the network layer), 1 and 2 the car is in the world
    // (shown), 3 the physics steps it.
    static constexpr uint32_t kFlagUpToDate = 0x1;
    static constexpr uint32_t kFlagInWorld = 0x2;
    static constexpr uint32_t kFlagShown = 0x4;
    static constexpr uint32_t kFlagStepped = 0x8;
    static constexpr uint32_t kFlagsCleared = kFlagUpToDate | kFlagInWorld | kFlagStepped;
    // The part-flags time of a slot whose remote parts were never applied.
    static constexpr float kNeverApplied = -3.4028235e38f;
    // Seconds between two applications of a remote car's part flags.
    static constexpr float kPartFlagsInterval = 15.0f;

    VehicleSlot();
    ~VehicleSlot() = default;
    VehicleSlot(const VehicleSlot&) = delete;
    VehicleSlot& operator=(const VehicleSlot&) = delete;

    bool IsOccupied() const { return vehicle.control != kControlNone; }

    // Identity.
    // Slot number := i, and i is stored as the slot index of the slot, its car and its scoring.
    void SetSlotIndex(int i);
    // Copies at most 63 characters (null reads as empty), then MakeAbbreviation.
    void SetDriverName(const char* name);
    // The game database's "Abbreviation" of the driver (translated, at most 13 characters), else the
    // translated name as "F. SURNAME" (surname cut to 11 characters) or its first 13 characters; upper-cased.
    void MakeAbbreviation();
    // Copies at most 7 characters; the car number is their integer value. Returns it.
    int SetNumber(const char* text);
    // The vehicle file after its last backslash (the whole path without one).
    const char* GetVehicleFileName() const;
    // Takes driver, nationality (from the game database), description, team, number and vehicle file from
    // the catalogue entry; an index outside the catalogue changes nothing.
    void SetEntry(int index);
    // Selects the catalogue entry whose file name begins with the name, then SetEntry with it.
    void SetEntryByFile(const char* fileName);
    // Every text empty; number, entry, commentary phrases, pit and garage -1; remote state cleared; flags 11.
    void ClearIdentity();

    // Life through a session.
    // Empties the pending scoring and the pit spot, takes the player's name for the local car and puts the
    // car into the collision world.
    void LoadVehicle(bool firstLoad);
    // The commentary's indices of the driver and team names (through the links); both stay -1 without them.
    void LookupCommentaryNames();
    // Rebuilds the physics, makes sure the car has a pit spot, places the car at its start (moving it there
    // first in a new session).
    void Restart(bool newSession);
    // Places the car at the steward's start position when forced or when it is not lined up there: the
    // garage with the rev limiter on, or its grid slot with it off; in a race's formation lap or start
    // lights its engine starts.
    void PlaceAtStart(bool force);
    // Takes the car out of the world and empties the slot's identity.
    void UnloadVehicle();

    // The car's spots (m, Euler angles) from the AI database. The grid slot of its grid position (slot 0
    // when the position is unset or beyond the table); the pit spot of its pit index and the garage place of
    // its pit and garage index, which give the car a spot first when it has none (a spot that does not exist
    // reads as all zeros). The start position: in a race during the grid walk, the formation lap and the
    // start lights the grid slot (true), otherwise the garage place (false).
    void GetGridPosition(float (&position)[3], EulerAngles& angles) const;
    void GetPitPosition(float (&position)[3], EulerAngles& angles);
    void GetGaragePosition(float (&position)[3], EulerAngles& angles);
    bool GetStartPosition(float (&position)[3], EulerAngles& angles);
    // Gives the car a free pit box and garage place: its team's place in the pit order (else slot number
    // modulo 52) and the garage order its car number picks, then any set spot; -1 for both when none is
    // free.
    void AssignPitSpot();

    void SetUpToDate(bool upToDate);
    // In the world (bits 1 and 2) with the graphics in the camera's view mode for the viewed car, else 0;
    // out of it hidden (view mode 3).
    void SetVisible(bool visible);
    // The slot is DynMan's player car.
    bool IsPlayer() const;
    // Stores the control state of a received vehicle-state message.
    void SetRemoteFlags(int state) { remoteControlState = state; }
    int GetSenderControlState() const { return VehicleStateFields::kSenderControlState; }

    // The vehicle-state message (vehicle_state_message.cpp).
    // Header (class 1, subtype 0, 52 bytes, this slot, the session time) and the car's state.
    void WriteStateMessage(GameMessage& message) const;
    // Posts the state of a local or AI car into queue 2: every frame, or in a network session when its
    // send timer runs out.
    void SendState();
    // Moves a remote or replayed car (and its graphics and sounds) to a received state at time t (s).
    void ApplyStateMessage(const GameMessage& message, float t);
    // Offers a received vehicle state (class 1, subtype 0 or 7) to the remote-state buffer, which keeps it
    // when it is newer, more than 5 s older (the sender's clock restarted) or of another session. True when
    // kept.
    bool StoreRemoteState(const GameMessage& message);
    // The received-state buffer while it holds a state, else null.
    const VehicleStateBuffer* RemoteVehicleState() const;
    // The car's state at session time t (s), predicted from its received states and kept above the ground by
    // the car's clearance; false when it has received none.
    bool ExtrapolateRemote(float t, GameMessage& out);
    // Seconds until the car's next vehicle-state message is due: base (the session's state interval when
    // base is not above 0), stretched up to 2.25 times for a car slower than 25 mph and 4 times for a car
    // whose state flag bit 1 is clear, limited to 0..0.5 s.
    float PredictionHorizon(float base) const;

    // The slot's head has a cache line of its own before the car's record: what the passes over every car
    // read of the slot itself (its index, number and flags) lies in it.
    VehicleSlot* owner = nullptr;
    int32_t index = 0;
    // 0..103; -1 before the first SetSlotIndex.
    int32_t slotNumber = -1;
    uint32_t flags = kFlagsCleared;
    Vehicle vehicle;
    VehicleScoring scoring;
    // The computer driver; it drives the car while its control kind is AI.
    AIDriver ai;
    char driverName[kDriverNameSize] = {};
    char nationality[kNationalitySize] = {};
    char description[kDescriptionSize] = {};
    char teamName[kTeamNameSize] = {};
    char abbreviation[kAbbreviationSize] = {};
    char numberText[kNumberSize] = {};
    int32_t carNumber = -1;
    char vehicleFile[kVehicleFileSize] = {};
    // The car's setup (.svm) file.
    char setupFile[kSetupFileSize] = {};
    // Filled by multiplayer slot records together with the vehicle file.
    TextBuffer vehicleText2;
    // Catalogue index of the car's vehicle entry; -1 none.
    int32_t entryIndex = -1;
    int32_t commentaryDriverPhrase = -1;
    int32_t commentaryTeamPhrase = -1;
    PitPlaceNumber pitIndex;    // 0..51
    PitPlaceNumber garageIndex; // 0..2
    // Control state and viewed slot of the last received vehicle-state message.
    int32_t remoteControlState = 0;
    uint16_t remoteViewedSlot = 0;
    // Session time (s) at which a remote car's part flags were last applied.
    float partFlagsTime = kNeverApplied;
    // Local or AI car: seconds until the next state message. Remote or replayed car: time (s) of the last
    // applied message.
    float sendTimer = 0.0f;
    // The newest received states of a remote car.
    VehicleStateBuffer remoteState;

    // Process-wide links to the presentation (see SlotLinks).
    static SlotLinks links;

private:
    // True when another listed car holds this pit box (0..51) and garage place (0..2).
    bool PitSpotTaken(int pit, int garage) const;

    // How many times the list of cars named this slot when the table of taken places was last made (with
    // the table's mark; another mark: none).
    uint64_t takenTableMark_ = 0;
    int32_t listedTimes_ = 0;
    friend struct TakenPlaces;
};

class HatTree;
// A car's start spot on the mapped ground: a spot with ground above or below it stays; one without (a track
// that gives no spots yet puts every car at the origin) moves to the nearest point with ground under it and 3
// m around it found on rings around it, 2.5 m apart, out to 500 m, at the ground's height. Nothing changes on
// a track without a height tree.
void GroundSpot(const HatTree& ground, float (&position)[3]);
