#pragma once

#include <cstdint>

struct GameMessage;
struct VehicleSlot;

// One car's scoring record: running position, grid position, laps and penalties. It lives inside the car's
// VehicleSlot; slot numbers stored here are 0..103, kNoCar when there is none.
class VehicleScoring {
public:
    static constexpr int kNoCar = 255;
    static constexpr int kMaxPendingPenalties = 4;
    // The status word that message 4/28 gives.
    static constexpr int kStatusDisqualified = 3;

    // Retirement reasons.
    static constexpr int kRetiredEngine = 1;
    static constexpr int kRetiredSuspension = 4;
    static constexpr int kRetiredBrakes = 5;
    static constexpr int kRetiredAccident = 6;
    static constexpr int kRetiredFuel = 9;
    static constexpr int kStatusRunning = 0;
    static constexpr int kStatusFinished = 1;
    static constexpr int kStatusRetired = 2;

    // Makes the record that of an empty slot; the owner and slot index stay.
    void Reset();
    void Clear() { Reset(); }
    // Status 0 and no fines.
    void ClearPending();
    // The car against its grid slot. The lined-up test (jump false) fails for a car moving faster than
    // 1 m/s and passes within 1.75 m of the slot, at most 1.25 m ahead of it and pointing within
    // acos(0.85) of its direction; with message, a pass removes the translated "Not Lined Up Properly"
    // from the message centre and a failure within 20 m posts it. The jump test (jump true) passes when
    // the car stands (1 m/s at most) within 2.25 m, at most 1.5 m ahead and within acos(0.75). True on a
    // pass.
    bool CheckStart(bool jump, bool message);
    // Clears what a session start clears: status, best lap, penalties and retirement. The running and grid
    // positions stay.
    void ResetForStart();

    void SetPlace(int newPlace);
    // Remembers the current place as the grid position.
    void SetGridFromPlace();
    // The running position goes back to the grid position.
    void RestorePlaceFromGrid();
    // Queues a stop/go penalty; at most kMaxPendingPenalties are pending, further ones are dropped.
    void AddStopGoPenalty(const GameMessage& message);
    // Removes the oldest pending penalty.
    void ServePenalty();
    // Subtype 26 retires the car, other subtypes let a retired car rejoin.
    void ApplyRetirementMessage(const GameMessage& message);
    // A timing-line crossing (line, session time in s, the two 16-bit values of the message).
    void CrossLine(int line, float time, int16_t first, int16_t second);

    VehicleSlot* owner = nullptr;
    int32_t slotIndex = 0;
    // 0 running, 1 finished, 2 retired, 3 disqualified.
    int32_t status = 0;
    // Written only while it is 0.
    int32_t retirementReason = 0;
    int32_t laps = 0;
    // Seconds.
    float raceTime = 0.0f;
    int32_t currentSector = 0;
    int32_t startOrder = 0;
    uint8_t placementFlag = 0;
    int32_t fines = 0;
    int32_t place = 0;
    int32_t gridPosition = 0;
    // The qualifying time (s) the starting grid took from the race's qualifying list; -1 when none.
    float qualifyingTime = -1.0f;
    // Seconds; -1 when there is none yet.
    float bestLapTime = -1.0f;
    // Session time (s) at which the best lap started.
    float bestLapStart = 0.0f;
    // Slots of the cars directly ahead and behind in the running order.
    int32_t carAhead = kNoCar;
    int32_t carBehind = kNoCar;
    // The leader's three values of the running-order message, kept in the leader's record.
    float leaderData[3] = {};
    int32_t pendingPenalties = 0;
    uint8_t retired = 0;
};

// The English name of a retirement reason ("" for a reason without one); callers translate it.
const char* GetRetirementReasonName(int reason);

// Gives all cars of the session places 1 to n in ascending order of car number.
void AssignPlacesByCarNumber(int sessionType);
