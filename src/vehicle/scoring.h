#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct CollisionEvent;
struct GameMessage;
struct VehicleSlot;

// What a car's scoring asks of the layers above it: race control ends the race when the first car is
// done, the front end hears of laps and finishes and starts the end count-down. Filled by the program; each
// is skipped when null.
struct ScoringLinks {
    // Race control's race phase (Steward::SetRacePhase).
    void (*setRacePhase)(int phase) = nullptr;
    // Options::OnVehicleLap: a car completed a lap of a race.
    void (*onVehicleLap)(VehicleSlot& car) = nullptr;
    // Options::OnVehicleFinish: a car finished.
    void (*onVehicleFinish)(VehicleSlot& car) = nullptr;
    // Options::StartEndCountdown: the local player's session is about to end.
    void (*startEndCountdown)() = nullptr;
    // A retirement (retired true) or a rejoin applied: the car's graphics, its view mode and its AI driver
    // follow.
    void (*onRetirementApplied)(VehicleSlot& car, bool retired) = nullptr;
};

// One car's race status inside its VehicleSlot: laps, line and lap times, best times, place, finish or
// retirement and pending penalties. Timing-line crossings arrive from race control's timing trigger (the
// local and AI cars) or from message 4/8 (cars driven elsewhere or replayed); penalties and status changes
// travel as race-control messages so that every machine agrees. Times are seconds of session time; -1
// means not set. Slot numbers are 0..103, kNoCar none. Main thread only.
class VehicleScoring {
public:
    static constexpr int kNoCar = 255;
    static constexpr int kMaxPendingPenalties = 4;
    static constexpr int kMaxLaps = 128;
    static constexpr int kMarkedLaps = 10;

    static constexpr int kStatusRunning = 0;
    static constexpr int kStatusFinished = 1;
    static constexpr int kStatusRetired = 2;
    static constexpr int kStatusDisqualified = 3;

    // Timing states: not timing, armed (the next finish-line crossing starts a timed lap), timing a lap.
    static constexpr int kTimingOff = 0;
    static constexpr int kTimingArmed = 1;
    static constexpr int kTimingLap = 2;

    // Retirement reasons.
    static constexpr int kRetiredEngine = 1;
    static constexpr int kRetiredSuspension = 4;
    static constexpr int kRetiredBrakes = 5;
    static constexpr int kRetiredAccident = 6;
    static constexpr int kRetiredFuel = 9;

    struct Penalty {
        int32_t crossingsLeft = 0;
        int32_t value = 0; // s
    };

    // Makes the record that of an empty slot; the owner and slot index stay.
    void Reset();
    // The end of a session (and an unloaded car): the lap arrays go (their laps in the lead counted first)
    // and the running record is reset: laps, sectors, line times, timing, penalties, finish time, the rule
    // checks' state and the marked laps. The session's result stays for what follows it: status and reason,
    // place and grid position, qualifying time, best times and fines.
    void Clear();
    // Status 0 and no fines.
    void ClearPending();
    // A new session: Clear, status 0, no best times; in a race current sector 2 and no timing, otherwise
    // sector 0 and armed; lap arrays of min(the session's lap limit, 128) entries.
    void AllocLaps();
    // The race start message: current sector 0, lap start t, timing a lap.
    void SetStartTime(float t);

    // The car against its grid slot. The lined-up test (jump false) fails for a car moving faster than
    // 1 m/s and passes within 1.75 m of the slot, at most 1.25 m ahead of it and pointing within
    // acos(0.85) of its direction; with message, a pass removes the translated "Not Lined Up Properly"
    // from the message centre and a failure within 20 m posts it. The jump test (jump true) passes when
    // the car stands (1 m/s at most) within 2.25 m, at most 1.5 m ahead and within acos(0.75); a failure of
    // a car not driven by the AI, with "Flag Rules" on, is a jump start: a 10 s stop/go within 15 m, else
    // disqualification. True on a pass.
    bool CheckStart(bool jump, bool message);

    void SetPlace(int newPlace);
    // Remembers the current place as the grid position and the best lap as the qualifying time.
    void SetGridFromPlace();
    // The running position goes back to the grid position.
    void RestorePlaceFromGrid();
    // The session time at which lap n (from 1) ended; -1 for n < 1, n > laps + 1, n > capacity or not yet
    // known.
    float GetLapEndTime(int n) const;
    // The time of lap i + 1 (i from 0); -1 for i >= laps or i >= capacity.
    float GetLapDuration(int i) const;
    // The rules apply while the frame loop runs in phase 5, 6 or 8 to a car running or retired, and to a
    // finished car in qualifying with "Flag Rules" on.
    bool RulesApply() const;
    // Before the car is placed: outside a race a locally driven or AI car is taken back to its garage along
    // the path (Vehicle::MoveToGarage), a lap it was timing is only armed again and its line times go; in
    // every session the rule checks start afresh (wrong way, pit lane, excursion, cuts, blue flag).
    void ResetForPlacement();

    // A timing line crossed by this car's probe (the local and AI cars): checks the order of the lines and
    // the rules, takes the exact crossing time, writes the telemetry split, posts 4/8 and crosses the line.
    void OnTimingLine(const CollisionEvent& event);
    // A line crossing at time t with the elapsed lap time (-1 untimed) and the laps completed before it:
    // splits, lap times, best times, laps, the finish, penalties counting down.
    void CrossLine(float elapsed, float t, int line, int lapsBefore);

    // The rules of the locally driven car, every 10th tick with that span dt (s): the sector commentary,
    // pit-lane speeding, track cutting, driving the wrong way and blue flags.
    void CheckRules(float dt);

    // Penalties. Each posts its message and, for the locally driven car, a translated line.
    // "Warning: <text>" for the local running car; nothing else.
    void Warn(const char* text);
    // A fine of amount US$ ("Fined US$<amount> <text>" with the "Fines" option, else "Penalty: <text>");
    // nothing unless running.
    void Penalise(const char* text, int amount);
    // "Stop/Go Penalty: <text>" and 4/23 with the value; nothing unless running.
    void GiveStopGo(const char* text, int value);
    // "Disqualified: <text>" and 4/28; nothing when already disqualified.
    void Disqualify(const char* text);
    // 4/23: a stop/go of value seconds to serve within 3 crossings of the finish line; with 4 pending the
    // value is added to the fourth.
    void AddStopGoPenalty(int value);
    // A pit stop serves the oldest penalty: posts 4/24 and answers its value (s; 0 without one).
    int PostPenaltyServed();
    // 4/24: the oldest penalty is served; the pit menu's STOP/GO stays on while any remain.
    void ServePenalty();
    // In a race: 4/26 with the car's retirement reason (retired), or 4/27 to run again.
    void PostRetirement(bool retired);
    // 4/26 retires a running car (keeping the first reason); 4/27 lets a retired car run again.
    void ApplyRetirementMessage(const GameMessage& message);
    // Notes the current lap count in the first free marked-lap entry.
    void MarkLap();

    VehicleSlot* owner = nullptr;
    int32_t slotIndex = 0;
    int32_t laps = 0;
    // The last line crossed: 0 the finish line, 1 and 2 the sector lines.
    int32_t currentSector = 0;
    // Distance (m) from the finish line, kept by the running order.
    float lapDistance = 0.0f;
    // The distance (m) the race's running order ranks by: the lap distance, but negative by the distance
    // still to run to the finish line while the car is behind it in sector 0, so the nearer car runs ahead.
    float orderDistance = 0.0f;
    float previousLapDistance = -1.0f;
    // This lap's times at line 0 (lap time), 1 and 2 (splits from the lap start).
    float lineTimes[3] = {-1.0f, -1.0f, -1.0f};
    // The grid position (the qualifying place); -1 unset.
    int32_t gridPosition = -1;
    float qualifyingTime = -1.0f;
    // The running position; -1 unset.
    int32_t place = -1;
    int32_t status = kStatusRunning;
    // The first retirement reason.
    int32_t retirementReason = 0;
    int32_t penaltyCount = 0;
    // Oldest first.
    Penalty penalties[kMaxPendingPenalties];
    int32_t timingState = kTimingOff;
    float lapStart = -1.0f;
    // Best lap time and best splits at lines 1 and 2.
    float best[3] = {-1.0f, -1.0f, -1.0f};
    // Lap time and the two splits of the best lap.
    float bestLapLines[3] = {-1.0f, -1.0f, -1.0f};
    float bestLapStart = -1.0f;
    // Race time at the finish, with the penalties not served.
    float finishTime = -1.0f;
    int32_t lapCapacity = 0;
    // Per lap n + 1: the time it ended, its time and the place at its end.
    std::vector<float> lapEndTimes;
    std::vector<float> lapTimes;
    std::vector<uint8_t> lapPlaces;
    // Laps completed in first place, counted when the lap arrays go.
    int32_t lapsLed = 0;
    // Neighbours in the running order (message 4/7).
    int32_t carAhead = kNoCar;
    int32_t carBehind = kNoCar;
    float fines = 0.0f; // US$
    // Distance (m) driven against the path; the timing lines are ignored above 10 m.
    float wrongWay = 0.0f;
    // Set while a placement moves the car (its probes may cross lines it has not driven to).
    uint8_t placementFlag = 0;
    // The rule checks' state: in the pit lane at the last check, the distance (m) driven above the pit
    // speed limit in this visit.
    uint8_t pitLaneSeen = 0;
    float pitExcess = 0.0f;
    // An excursion beyond the track's edge, and where it began: laps, place, path branch, path distance
    // (m), the seconds the speed profile takes from the lap's start to there (unset without a profile) and
    // the car's speed (m/s); the time (s) spent off and the lowest heading alignment during it.
    uint8_t offTrack = 0;
    int32_t excursionLaps = 0;
    int32_t excursionPlace = 0;
    int32_t excursionBranch = 0;
    float excursionPathDistance = 0.0f;
    std::optional<float> excursionPathTime;
    float excursionSpeed = 0.0f;
    float excursionTime = 0.0f;
    float excursionAlignment = 0.0f;
    int32_t cuts = 0;
    // A faster car is close behind (list index blueTarget); blueTime (s) it has been ignored.
    uint8_t blueFlag = 0;
    int32_t blueTarget = -1;
    float blueTime = 0.0f;
    // The order the car was loaded in (1..n), for the grid of a first session.
    int32_t startOrder = 0;
    // Lap numbers noted by the AI's pit strategy; -1 free.
    int32_t markedLaps[kMarkedLaps] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    // Process-wide links (see ScoringLinks).
    static ScoringLinks links;

private:
    // Frees the lap arrays, counting the laps led.
    void FreeLaps();
    // The rule checks' state: wrong way, pit lane, excursion, cuts, blue flag.
    void ClearRuleChecks();
    // The finish line (laps, finish, penalties); the sector lines.
    void CrossFinishLine(float elapsed, float t);
    void Finish(float t);
    // The parts of CheckRules; offset is how far (m) the car is beyond the track's edge.
    void CheckPitSpeed(float dt, float speed);
    void CheckTrackLimits(float dt, float offset, float pathDistance);
    void CheckWrongWay(float dt);
    void CheckBlueFlag(float dt, float offset, float speed);
    // The car is faster than `other` would need to lap it, close behind: the distance (m), else -1.
    float BlueFlagDistance(const VehicleSlot& other, float radius, float window, float speed) const;
};

// The English name of a retirement reason ("" for a reason without one); callers translate it.
const char* GetRetirementReasonName(int reason);

// Gives the cars of the session places 1 to n in ascending order of car number (equal numbers by slot);
// cars numbered 999 or more are not placed.
void AssignPlacesByCarNumber(int sessionType);

// Running-order comparisons (negative: a ranks first). In a race: disqualified cars last, then more laps,
// then the finished by their finish time, then the further by sector and lap distance; ties by previous
// place and slot. Other sessions: disqualified last, then the car with a best lap, the faster best lap;
// ties alike.
int RaceOrderCompare(const VehicleScoring& a, const VehicleScoring& b);
int BestLapOrderCompare(const VehicleScoring& a, const VehicleScoring& b);
// In a race the car's stored place; otherwise 1 + the cars ranked ahead of it by best lap.
int GetSessionPlace(const VehicleSlot& car);
// Keeps, per line (0 lap, 1 and 2 splits), the slot holding the best time (the session rules' holders).
// Without force a recorded holder is replaced only by a car whose own best at that line is set and not
// slower (false otherwise), and the commentary hears of it. The holder becomes the slot; true.
bool SetSectorBest(int line, int slot, bool force);
