#pragma once

#include <cstdint>

struct GameMessage;
struct PitCrew;

// One car's pit data: its pit request, whether it is in the pit lane, the automatic-pit state and its pit
// crews. It lives inside the car's Vehicle; the car's pit and garage spot are fields of its VehicleSlot.
class VehiclePitState {
public:
    // Request states: 0 none, 1 requested, 2 to 4 stopping or stopped (4: standing in the garage).
    static constexpr int32_t kRequestNone = 0;
    static constexpr int32_t kRequestAsked = 1;
    static constexpr int32_t kRequestInGarage = 4;
    // States of the pit director figure.
    static constexpr int32_t kDirectorHidden = 0;

    void Reset();
    // A pit request of a remote car: request state, commentary, crew and rig set-up at the pit spot.
    void ApplyRequest(const GameMessage& message);
    // The driver's "Request Pit" control: none or in the garage -> requested, requested -> none; a stop
    // under way is not changed.
    void ToggleRequest();
    // The car is placed on the grid: no request, out of the pit lane, director hidden.
    void ClearStop();
    // The car is placed in its garage: standing in the garage, in the pit lane, director hidden.
    void FinishStop();
    // The pit menu's damage item: repair wanted at the next stop (on) or not.
    void SetDamageRepair(bool on) { damageItem = on ? kDamageRepairWanted : kDamageNoRepair; }

    // Values of the pit menu's damage item.
    static constexpr int32_t kDamageNoRepair = 1;
    static constexpr int32_t kDamageRepairWanted = 2;
    int32_t damageItem = kDamageNoRepair;
    uint8_t inPitLane = 0;
    int32_t requestState = kRequestNone;
    // Set while the car is driven through the pit lane automatically.
    uint8_t autoPitState = 0;
    // The pit director figure: 0 hidden, 1 shown, 2 waving.
    int32_t directorState = kDirectorHidden;
    // The car's first pit crew; owned by the pit-crew code, null when the car has none.
    PitCrew* firstCrew = nullptr;
};
