#pragma once

#include <cstdint>

struct VehicleSlot;

// What the pit-stop manager asks of the AI drivers above it. Filled by the program; each is skipped when
// null (the car is then taken as one without plans: mode 0, no runs done, nothing driven, no laps left).
struct PitStopManagerLinks {
    // The AI's mode (4 and 5: standing or parked in the pit lane).
    int (*aiMode)(const VehicleSlot& car) = nullptr;
    // The AI still drives in the pit lane (its pit-lane state).
    bool (*inPitLaneState)(const VehicleSlot& car) = nullptr;
    // The car has driven all its planned runs of this session.
    bool (*doneAllRuns)(const VehicleSlot& car) = nullptr;
    // The share (0..1) of its planned laps the car has driven, and the laps left in its planned run.
    float (*plannedLapsDriven)(const VehicleSlot& car) = nullptr;
    int (*lapsLeftInRun)(const VehicleSlot& car) = nullptr;
};

// The table of the cars in the pit lane and when the next AI car may leave its garage in a practice
// session. One global object; main thread only. Cars are not owned (DynMan's slots).
class PitStopManager {
public:
    static constexpr int kSlotCount = 104;
    // Two AI cars leave their garages at least this far apart (s).
    static constexpr float kDepartureGap = 18.0f;

    // Both empty the table and set the departure time to 0.
    int Init();
    int Restart();
    // Enters (in) or clears the car's entry.
    void SetOccupant(VehicleSlot& car, bool in);
    // Whether an AI car waiting in its garage drives out now (every AI tick).
    bool MayLeaveGarage(VehicleSlot& car);
    // Among the other cars, the nearest one ahead along the AI path of the car in entry `index` (cars in the
    // table measured along the pit lane, AI cars not in it skipped); null when none or the entry is empty.
    VehicleSlot* FindCarAhead(int index);
    // The room factor of MayLeaveGarage: 1 - the cars out of the table over 11 (practice 3 and 4,
    // qualifying) or 14, at least 0.01.
    float Room() const;
    // The eagerness (0..1) of MayLeaveGarage's step 5 at session fraction f; yes (-1) when the car should
    // leave at once.
    float Eagerness(VehicleSlot& car, float f, float room, float now);

    // The car in an entry (0..103); null when none or outside the table.
    VehicleSlot* Occupant(int entry) const {
        return entry >= 0 && entry < kSlotCount ? occupants_[entry] : nullptr;
    }

    float nextDeparture = 0.0f;

    static PitStopManagerLinks links;

private:
    static constexpr int kMaskWords = (kSlotCount + 63) / 64;

    // Every entry is written here, so that the mask of the entries that hold a car stays true.
    void WriteEntry(int entry, VehicleSlot* car);
    void ClearTable();

    VehicleSlot* occupants_[kSlotCount] = {};
    // A bit per entry that holds a car: a search visits only those.
    uint64_t held_[kMaskWords] = {};
};

extern PitStopManager gPitStopManager;
