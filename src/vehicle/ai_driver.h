#pragma once

#include <array>
#include <cstdint>

struct VehicleSlot;
struct Waypoint;

// What the computer drivers ask of race control above them. Filled by the program; each is skipped when
// null: the lights are then never on, and a car in its garage may always leave.
struct AIDriverLinks {
    // The flag at a lap distance (m): 0 none, 1 green, 2 yellow (Steward::GetFlagAtDistance).
    int (*flagAtDistance)(float distance) = nullptr;
    // Session time (s) at which the first red start light comes on; FLT_MAX while not scheduled.
    float (*lightsOnTime)() = nullptr;
    // The pit-stop manager lets a car waiting in its garage go.
    bool (*mayLeaveGarage)(VehicleSlot& car) = nullptr;
    // The car enters (in 1) or leaves (in 0) the pit lane.
    void (*setPitOccupant)(VehicleSlot& car, int in, int flag) = nullptr;
    // The nearest car ahead of this one along the pit lane (PitStopManager::FindCarAhead); null when none.
    VehicleSlot* (*findPitCarAhead)(VehicleSlot& car) = nullptr;
};

// One of the cars a driver watches in traffic, and what the driver knows of one rival.
// Positions are taken in my frame: side across my forward direction (positive on the side the path's
// lateral vector points to), gap along it (positive ahead).
struct TrafficEntry {
    VehicleSlot* car = nullptr;
    float side = 0.0f;          // m
    float gap = 0.0f;           // m
    float sideSpeed = 0.0f;     // m/s across my velocity
    float closing = 0.0f;       // m/s along my velocity less my speed; negative while I am faster
    float lateral = 0.0f;       // m, at my steering waypoint
    float pathSpeed = 0.0f;     // m/s along its own waypoint's direction
    float distance = 999999.0f; // m^2, planar
    Waypoint* waypoint = nullptr;
    int32_t rival = -1;
    // When the step deals with it (s): the local player's car and stopped cars first.
    float reach = 0.0f;
};
struct RivalState {
    // The traffic states.
    static constexpr int32_t kUndecided = 0;
    static constexpr int32_t kPassPositive = 1;
    static constexpr int32_t kPassNegative = 2;
    static constexpr int32_t kCommitPositive = 3;
    static constexpr int32_t kCommitNegative = 4;
    static constexpr int32_t kIgnore = 5;
    static constexpr int32_t kFollowNegative = 7;
    static constexpr int32_t kFollowPositive = 8;
    static constexpr int32_t kHold = 16;

    int32_t lookIndex = -1;
    uint8_t used = 0;
    float decisionTime = -999.0f;
    int32_t driverId = -1;
    int32_t state = kUndecided;
    float patience = 0.0f;
};

// A planned failure: kind 0 engine, 1 brakes, 2 gearbox, 3 suspension, 4 stall, 5 stall with no start;
// lap -1 none.
struct AIFailureEvent {
    int32_t lap = -1;
    int32_t kind = 0;
};

// A planned pit stop.
struct AIPlannedStop {
    int32_t lap = -1;
    float fuel = 0.0f;
    int32_t kind = 1;
    int32_t flags = 0;
};

// A queued track event.
struct AITrackEvent {
    int32_t kind = 0;
    int32_t value = 0;
};

// The computer driver of one car, living in its VehicleSlot. Set up per session (Init) and per placement
// (ResetForStart) from the driver's talents in the game database, the "AI Driver Strength" option and the
// track's strength scaling; every 0.025 s (every 10th physics tick) Update follows the AI path: it holds the
// car until its reaction delay after a race phase has run out, looks ahead along the waypoints, chooses
// throttle and brake from a braking look-ahead and a speed cap, steers for a lateral target, shifts gears,
// recovers from spins and from being stuck, and writes the car's throttle, steering and brake, which its
// light model reads. Main thread only, inside DynMan's tick; it allocates nothing there.
//
// Times are seconds of session time; speeds m/s; lengths m; angles rad; laterals m along a waypoint's
// lateral vector (to the right of the path).
class AIDriver {
public:
    static constexpr int kLookahead = 20;
    static constexpr int kFailureEvents = 5;
    static constexpr int kTrafficEntries = 5;
    // The five nearest cars of one step: its scan fills the table and its line planning reads it, and no
    // other step reads it; so it lives on the step's stack, not in every car's record.
    using TrafficTable = std::array<TrafficEntry, kTrafficEntries>;
    static constexpr int kPlannedStops = 5;
    static constexpr int kEventCapacity = 10;
    static constexpr int kCompoundCodes = 7;
    static constexpr int kScriptSize = 20;
    static constexpr float kStep = 0.025f;
    static constexpr float kLargest = 3.4028235e38f;
    static constexpr float kNoCap = 999999.0f;
    // Failure kinds.
    static constexpr int32_t kFailEngine = 0;
    static constexpr int32_t kFailBrakes = 1;
    static constexpr int32_t kFailGearbox = 2;
    static constexpr int32_t kFailSuspension = 3;
    static constexpr int32_t kFailStall = 4;
    static constexpr int32_t kFailNoStart = 5;
    // Modes.
    static constexpr int32_t kModeDriving = 0;
    static constexpr int32_t kModeSpin = 1;
    static constexpr int32_t kModeSpinEnd = 2;
    static constexpr int32_t kModeLeavingBox = 3;
    static constexpr int32_t kModeGarageRace = 4;
    static constexpr int32_t kModeGarage = 5;
    static constexpr int32_t kModeReversing = 6;
    static constexpr int32_t kModeStopping = 7;

    static AIDriverLinks links;
    // Shared by every driver: set when one acts on the start lights, cleared at the first braking point any
    // of them meets. While set the start skill drives the throttle.
    static uint8_t startFlag;

    // The owning slot; set once with the slot.
    void SetOwner(VehicleSlot* slot) { owner = slot; }

    // Per session (new session) and when a car is put back into its garage (false): the reset state, and in
    // a new session the talents, the event queue, the team mate, the pit box and the car's AI performance.
    void Init(bool newSession);
    // At every placement on the grid or in the garage.
    void ResetForStart();
    // The driver's node of the game database (named like the slot's driver): the talents and what they give.
    void LoadTalents();
    // reaction timer := 0.15 + 0.15 u - strength x 0.001.
    void RollStartDelay();
    // pace := percent x base pace / 100.
    void SetPace(float percent) { pace = percent * basePace * 0.01f; }

    // The control step, every 0.025 s of session time.
    void Update();
    // The target speed at a waypoint.
    float CornerTarget(const Waypoint& w) const;
    // speed cap := min(speed cap, v), at least 5.
    void CapSpeed(float v);
    // Releases the car to drive, unless it is parked.
    void StartDriving();
    void ClearLookahead();
    // The look-ahead along the path and the lateral bounds; false when no waypoint is found.
    bool UpdateLookahead();

    // Before the cars step: the cars by running place, for the formation lap's car ahead. Once per all-car
    // tick, over the listed cars.
    static void IndexPlaces(VehicleSlot* const* list, int count);

    // The race's car at a running place (1-based); null when none.
    static VehicleSlot* CarAtPlace(int place);

    // Before the drivers step: the listed cars in a grid of cells by their place, so that a traffic scan
    // looks only at the cars of the cells around its own. The index holds while no car moves: a driver's step
    // that moves its own car (parks it, puts it on the grid) drops it through KeepPositionIndex, and the
    // drivers' loop drops it at its end; without an index the scan reads every listed car.
    static void IndexPositions(VehicleSlot* const* list, int count);
    static void KeepPositionIndex(int listIndex);
    static void DropPositionIndex();
    // The waypoint of a branch nearest a car, searched from the car's look-ahead's first point
    // (AIDatabase::FindNearestFrom). While the index holds, the answer is kept with the car for the other
    // drivers who ask the same in that tick, and given again only for the same place, starting point and
    // branch.
    static Waypoint* NearestWaypointOf(VehicleSlot& car, int32_t branch);

    // Traffic (ai_driver_traffic.cpp): the five nearest cars of this step, and the answer of the car ahead
    // to a car asking it to give way (the side asked for, 0 for no).
    TrafficTable ScanTraffic();
    int32_t AskToYield(VehicleSlot& approaching, int32_t side);
    // A car leaves the session: links to it are dropped.
    void ClearTargetRef(const VehicleSlot* car);

    // Strategy and track events (ai_driver_strategy.cpp). Track event kinds: 0 reset, 1 finish line, 2 and 3
    // the sector lines, 4 the pit-lane entry, 5 the pit-lane exit, 14 the look-ahead enters the pit lane,
    // 15 the session ends (or a stop is done).
    void OnTrackEvent(int32_t kind, int32_t value);
    bool HasEvent(int32_t kind) const;
    // At a new session: the stops (the race's "PitStopStrategies" entry of the driver, or the runs out of
    // the garage), fuel per lap, the start fuel and tyres.
    void PlanPitStops();
    // The brand's compound index for the wetness on the racing line.
    int32_t ChooseCompound();
    // The compound code the car's brand has that comes nearest the wanted one: a wet code the brand lacks
    // becomes its nearest wet one (the dry compound when it has none), a dry one the dry compound.
    int32_t AvailableCompound(int32_t wanted) const;
    // 2 s after every finish line: the planned stop, the tyres for the weather, worn tyres.
    void LapCheck();
    // Every 4 s: flags and pace, a finished, broken, damaged or dry car.
    void Decide();
    void RequestPitStop();
    void CheckFuel();
    // The car stands in its box: fuel, repair and tyres chosen in the pit menu; a final stop parks it.
    bool ServiceAtBox();
    void FinishService();
    // The car's retirement was applied: no request, engine off, parked.
    void Retire();
    bool IsFinalStop() const;
    int32_t FuelLaps() const;
    bool EnoughFuel() const;
    int32_t GetLastStopLap() const;
    // The failure kind planned for that lap; -1 none.
    int32_t GetFailureAtLap(int32_t lap) const;
    float PitLaneDistanceTo(const Waypoint* w) const;
    // Only 0 (main track) and 1 (pit lane) are taken.
    void SetTargetBranch(int32_t b);
    void SetBranch(int32_t b);
    // v, or the pit speed limit for 18.
    void SetSpeedLimit(float v);
    void SetTargetBranchToGrid();

    VehicleSlot* owner = nullptr;

    // The waypoint nearest this car that a traffic step of another driver found, and what it was found
    // from: this car's place and look-ahead point and that driver's branch, in which all-car tick. The
    // drivers around ask the same of it up to five times a tick.
    struct NearestAsked {
        float position[3] = {};
        uint32_t tick = 0;
        int32_t branch = -1;
        uint32_t pathStamp = 0;
        Waypoint* hint = nullptr;
        Waypoint* found = nullptr;
        const Waypoint* path = nullptr;
    };

    // What the drivers of the cars near read of this one in their traffic steps, together on two or three
    // cache lines (the look-ahead's first point last), as a field of a hundred cars does not stay in the
    // nearest cache.
    NearestAsked nearestAsked;
    int32_t trafficCount = 0;
    int32_t blockedNegative = 0;
    int32_t blockedPositive = 0;
    int32_t branch = 0;
    int32_t mode = kModeDriving;
    float speedRatio = 1.0f;
    float negativeBendSign = 1.0f;
    float positiveBendSign = 1.0f;
    float brakeSpeed = 9999.0f;
    float brake = 1.0f;
    uint8_t squeezed = 0;
    Waypoint* brakeWaypoint = nullptr;
    Waypoint* look[kLookahead] = {};

    // What the driver's own step reads every time, together after the look-ahead: a field of a hundred cars
    // pushes the record out of the nearest cache between two steps of its car, and every line the step
    // touches comes back from further away. What the step reads seldom (the talents, the stop plan, the
    // events and failures, the start) follows it.
    float lookSpeeds[kLookahead] = {};
    RivalState rivals[kTrafficEntries];
    // The list indices of the cars the last scan took (-1 none): the next scan bounds its search by where
    // they stand then, as long as each of them could still be taken.
    int16_t scannedListIndex[kTrafficEntries] = {-1, -1, -1, -1, -1};
    // Set at a placement: the next scan fills every rival's patience (read by every scan, so kept by them).
    uint8_t resetPatience = 1;
    uint8_t boundsDirty = 0;
    uint8_t refind = 1;
    uint8_t onTrack = 1;
    uint8_t holdLine = 0;
    uint8_t wasSqueezed = 0;
    uint8_t passing = 0;
    uint8_t driving = 0;
    float now = 0.0f;
    float lapCheckTime = kLargest;
    float decisionTime = -1.0f;
    float stallRestartTime = kLargest;
    float stuckCheckTime = 0.0f;
    float speed = 0.0f;
    float speedCap = kLargest;
    float speedLimit = kNoCap;
    float speedScale = 1.0f;
    float pace = 1.0f;
    float rainFactor = 1.0f;
    float corneringAdd = 1.5f;
    float corneringMult = 0.965f;
    float passingFactor = 1.0f;
    float raceFactor = 1.0f;
    float startSkill = 1.0f;
    float throttleCap = 1.0f;
    float steeringLock = 0.0f;
    float steering = 0.0f;
    float throttle = 0.0f;
    float lateral = 0.0f;
    float lateralTarget = 0.0f;
    float wantedLateral = 0.0f;
    float maxBound = 0.0f;
    float minBound = 0.0f;
    float headingLateral = 0.0f;
    float preferredLateral = 0.0f;
    float forcedLateral = 0.0f;
    // Limits of the wanted lateral in this step, and whether a car narrowed them.
    float upperLimit = 0.0f;
    float lowerLimit = 0.0f;
    uint8_t upperMark = 0;
    uint8_t lowerMark = 0;
    uint8_t followMark = 0;
    float scaleNegative = 1.0f;
    float scalePositive = 1.0f;
    float lapDistance = 0.0f;
    float pathDistance = 0.0f;
    int32_t lapCount = -1;
    float pointDistance = 0.0f;
    float travelled = 0.0f;
    float forward[3] = {};
    float refindPosition[3] = {};
    float rearGripMix = 1.0f;
    int32_t steerIndex = 0;
    int32_t slideCounter = 0;
    int32_t slideLimit = 50;
    int32_t targetBranch = 0;
    int32_t approachingStop = 0;
    float stopDistance = 0.0f;
    Waypoint* stopWaypoint = nullptr;
    VehicleSlot* passTarget = nullptr;
    int32_t racing = 1;
    float aggression = 1.0f;
    float trafficCounter = 0.0f;
    VehicleSlot* teamMate = nullptr;

    int32_t pitBoxBranch = -1;
    AIFailureEvent failures[kFailureEvents];
    uint8_t parked = 0;
    float reactionTimer = 0.0f;
    int32_t actedPhase = 0;
    float garageLeaveTime = -1.0f;
    float stuckPosition[3] = {0.0f, 999.0f, 0.0f};
    AITrackEvent events[kEventCapacity];
    int32_t eventCount = 0;
    int32_t lastEvent = -1;
    float startStalls = 2.0f;
    float qualifyingFactor = 0.5f;
    float rainSensitivity = 0.0f;
    float crash = 10.0f;
    float raceFactorB = 1.0f;
    float paceBonus = 0.0f;
    float completedLaps = 60.0f;
    char script[kScriptSize] = "default.scp";
    float basePace = 1.0f;
    int32_t startLane = 1;
    float rivalAbility = 0.0f;
    float garageWaitTime = 0.0f;
    float blipTime = 0.0f;
    float blipNext = 0.0f;
    int32_t blipToggle = 0;
    uint8_t lastStint = 0;
    int32_t stopCount = 0;
    int32_t dryCompound = 0;
    AIPlannedStop plannedStops[kPlannedStops];
    int32_t nextStop = 0;
    float fuelPerLap = 0.0f;
    float startFuel = 0.0f;
    int32_t compoundCodes[kCompoundCodes] = {};
    float pitBoxDistance = 999999.0f;

private:
    // The parts of Update, in their order.
    void StartHold();
    void DriveStep();
    void ControlSpeed();
    void PlanLine(TrafficTable& traffic);
    void Steer();
    void LimitThrottle();
    void ShiftGears();
    // False when the step ends without writing outputs (mode 2).
    bool ModeStep();
    void PreRace();
    void Output();
    void ComputeBounds(const Waypoint& current);
    // The traffic part of PlanLine: narrows the step's limits and caps the speed for the cars near.
    void PlanTraffic(TrafficTable& traffic);
    // run: LookIsRun(), which the lookups of a step share.
    void HandleTraffic(TrafficEntry& e, bool first, bool run);
    // Whether the look-ahead's points lie one after another in one array (look[i] = look[0] + i): a
    // point's place in it then follows from its address.
    bool LookIsRun() const;
    // The first place of w in the look-ahead; -1 when it is not there.
    int32_t LookIndexOf(const Waypoint* w, bool run) const;
    // The corner target at the look-ahead's first point without pace, rain and events, at most 75 m/s.
    float CornerTargetCap(const Waypoint& w) const;
    // The point after w along the path the car follows (the branch link towards the target branch).
    const Waypoint* Follow(const Waypoint* w) const;
    void FireStartFailures();
    void ProcessEvents();
    void StallRestart();
    bool Disabled() const;
    void ResetCommon();
};

// The laps of a pit strategy text ("2: 20,41": the count, then from the fourth character the laps): the
// count (1 to 4); laps not in the text are left as they are.
int32_t ReadStrategyLaps(const char* text, int32_t (&laps)[4]);

// 0.75 + 0.01 x (strength - 70) below strength 95, 1 from 95 ("AI Driver Strength").
float GetAIStrengthFactor();
// The AI database's strength adjust for the present "AI Driver Strength".
float GetAIStrengthAdjust();
