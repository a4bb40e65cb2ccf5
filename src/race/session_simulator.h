#pragma once

#include <cstdint>

struct VehicleSlot;
class VehicleScoring;

// What the simulator asks of the replay above it. Filled by the program; skipped when null.
struct SessionSimulatorLinks {
    // Replay recording stops for the simulated session (ReplayController::SuspendRecording).
    void (*suspendRecording)() = nullptr;
};

// A session the player skips, computed in coarse steps of session time instead of being driven: each
// computer-driven (or remote) car draws lap times from a base lap and its driver's qualifying or race
// factor, may crash or break down in the race, and completes laps until the session's time or laps are
// used up. The cars' scoring (laps, lap starts, best laps, finish times, places, status) is written as if
// the session had been run. A menu action makes one, calls Advance while it returns true and discards it.
// Main thread only. Times are session time (s).
class SessionSimulator {
public:
    static constexpr int kSlotCount = 104;
    // Failure results of RollFailure.
    static constexpr int kNoFailure = 0;
    static constexpr int kAccident = 1;
    static constexpr int kMechanical = 2;

    SessionSimulator();
    // One step; true while cars still run. The abort flag is cleared on entry: the caller stops when it
    // finds it set. Length: the session's length (s), 1.0e9 for the race.
    bool Advance(bool& abort, float length);

    // Internal steps, public for the tests.
    void Start(float length, bool finishNow);
    float ComputeBaseLapTime(int32_t session, const char* raceName, float strength);
    float DrawLapTime(const VehicleSlot& car, float base) const;
    int RollFailure(const VehicleSlot& car, float x) const;
    void ReorderCar(VehicleSlot& car);
    void Finish();
    // The car takes part in this step (simulated, laps left, not finished, retired or disqualified).
    bool Runs(const VehicleSlot& car) const;
    // The share of its dry pace the car keeps on the track's wetness (1 dry).
    float WetPace(const VehicleSlot& car) const;

    float nextLap[kSlotCount];
    float spent[kSlotCount];
    uint8_t accidents = 1;
    uint8_t mechanicalFailures = 1;
    uint8_t baseComputed = 0;
    float failureMultiplier = 1.0f;
    float strengthFactor = 1.0f;
    float baseLap = 600.0f;
    float step = 10.0f;
    float elapsed = 0.0f;
    float sessionLength = 0.0f;
    int32_t targetLaps = 10;
    int32_t sessionType = 5;
    // ComputeBaseLapTime took the race's reference lap time (a dry one) rather than laps of this session.
    uint8_t referenceBase = 0;
    // The on-path wetness the drawn laps are slowed for: the track's at the start when the base lap is the
    // dry reference time, 0 when it came from laps driven on this session's track, wet or dry.
    float wetness = 0.0f;
    // The session was over in time, or the race's winner finished, in the step just run.
    uint8_t over = 0;

    static SessionSimulatorLinks links;

private:
    // A simulated lap ends at the finish line: in a race the car's place in the lap goes there too, where
    // the running order's rule reads it. A car that stops later in the simulation ranks among the cars of
    // its laps by the place the simulation gave it, not by where it stood when the simulation began.
    void ReachLine(VehicleScoring& scoring) const;
    void RetireCar(VehicleSlot& car, int8_t reason);
    void FinishCar(VehicleSlot& car);
};
