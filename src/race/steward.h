#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math_helpers.h"

struct GameMessage;
struct Instance;
class Scene;
struct VehicleSlot;

// What race control asks of the network session above it. Filled by the program, each skipped when null.
struct StewardLinks {
    // A network race starts from the host's places: the host builds the place table
    // (NetComm::BuildPlaceTable), a client takes the host's qualifying order (NetComm::ApplyQualifyingOrder).
    void (*orderNetworkPlaces)() = nullptr;
};

// Race control: sessions, race phases, start lights, timing, the pit lane and results. One global object,
// main thread only.
class Steward {
public:
    static constexpr int kSlotCount = 104;
    static constexpr uint8_t kNoCar = 255;
    // The timing lines of the track scene, found by name: pit-lane entry and exit, finish line, first and
    // second sector line.
    static constexpr int kTimingLineCount = 5;
    static constexpr const char* kTimingLineNames[kTimingLineCount] = {"XPITIN", "XPITOUT", "XFINISH",
                                                                       "XSECTOR1", "XSECTOR2"};

    Steward();

    int Setup();
    // Forgets the pit order and finds the timing lines in the session's track scene (null: none).
    int Init(const Scene* trackScene);
    int Restart();
    void Update();
    int Post();

    // Changes the session type with the place bookkeeping of the session change, and stores it into the
    // player file's "Race Session" limited to that entry's range.
    void SetSession(int sessionType);
    // Sets the race phase: past the grid walk the grid scenery is freed; in the frame loop the formation lap
    // is announced (with the recon timer on) and the cars are placed at their starts up to the start lights.
    void SetRacePhase(int phase);
    // Frees the grid scenery (grid models and signs) when present.
    void FreeGridScenery();
    // Finds the timing lines in the scene (null: none); a line the scene lacks stays null.
    void FindTimingLines(const Scene* scene);
    void ApplyFlagMessage(const GameMessage& message);
    void ApplyPhaseMessage(const GameMessage& message);
    void ApplyStartMessage(const GameMessage& message);

    // Spots of a car (m, Euler angles) from the AI database: its grid slot by its grid position, the pit
    // spot of its pit index and the garage place of its pit and garage index. The pit and garage queries
    // assign the car a spot first when it has none. A spot that does not exist reads as all zeros.
    void GetGridPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles);
    void GetPitPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles);
    void GetGaragePosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles);
    // In a race during the grid walk-through, the formation lap and the start lights the grid slot (true),
    // otherwise the garage place (false).
    bool GetStartPosition(VehicleSlot& car, float (&position)[3], EulerAngles& angles);
    // The team of entry n of the game database's "PITORDER" list (its "TEAM" entries), reversed when the
    // current race has a "ReversePitOrder" other than "False"; read on first use. Null beyond the list.
    const char* GetPitOrderTeam(int n);
    // Forgets the pit order read so far; the next GetPitOrderTeam reads it again.
    void ForgetPitOrder();

    // 1 while the grid scenery (grid models and signs) is present.
    uint8_t gridScenery = 0;
    // Set to 1 by message 4/33 and to 0 by 4/34.
    uint8_t messageFlag = 0;
    // Set when a car's lap count reaches half of the session's laps, rounded up.
    uint8_t halfDistance = 0;
    // Laps after which a car finishes; INT32_MAX for none.
    int32_t lapLimit = INT32_MAX;
    // The current timed span (s of session time): its start (the session's start, the green light, a phase
    // message's time) and its end. The time the first red start light comes on; the largest float until
    // it is set.
    float phaseStart = 0.0f;
    float sessionEnd = 0.0f;
    float lightsOnTime = FLT_MAX;
    // Slot of each running position (index 0 the leader); kNoCar where there is none.
    uint8_t runningOrder[kSlotCount];
    // The race's time-scale factor (1 for a race of full length); with time-scaled failures it speeds up
    // the wear of the local car's brakes and, in a race, of its engine.
    float raceTimeScale = 1.0f;
    // The pit lane's speed limit (m/s) that the cars' limiters hold; 80 km/h until a track gives its own.
    float pitLaneSpeedLimit = 22.222222f;
    // The scene's timing-line instances in the order of kTimingLineNames; null where the scene has none.
    // The scene's; forgotten at Post.
    Instance* timingLines[kTimingLineCount] = {};

    // Process-wide links to the network session (see StewardLinks).
    static StewardLinks links;

private:
    void ReadPitOrder();

    bool pitOrderRead_ = false;
    std::vector<std::string> pitOrder_;
};

extern Steward gSteward;
