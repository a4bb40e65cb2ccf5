#pragma once

#include <cstdint>

struct GameMessage;

// One car's scoring record: running position, grid position, laps and penalties. It lives inside the car's
// VehicleSlot; slot numbers stored here are 0..103, kNoCar when there is none.
class VehicleScoring {
public:
    static constexpr int kNoCar = 255;
    static constexpr int kMaxPendingPenalties = 4;
    // The status word that message 4/28 gives.
    static constexpr int kStatusDisqualified = 3;

    // Makes the record that of an empty slot.
    void Reset();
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

    int32_t status = 0;
    int32_t place = 0;
    int32_t gridPosition = 0;
    // Laps completed in the session.
    int32_t laps = 0;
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

// Gives all cars of the session places 1 to n in ascending order of car number.
void AssignPlacesByCarNumber(int sessionType);
