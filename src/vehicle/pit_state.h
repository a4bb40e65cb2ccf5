#pragma once

#include <cstdint>

struct PitCrew;
struct VehicleSlot;

// One car's pit data: its pit request, whether it is in the pit lane, the automatic-pit state and its pit
// crews. It lives inside the car's Vehicle; the car's pit and garage spot are fields of its VehicleSlot.
class VehiclePitState {
public:
    // Request states: 0 none, 1 requested, 2 to 4 stopping or stopped (4: standing in the garage).
    static constexpr int32_t kRequestNone = 0;
    static constexpr int32_t kRequestAsked = 1;
    static constexpr int32_t kRequestEntering = 2;
    static constexpr int32_t kRequestInBox = 3;
    static constexpr int32_t kRequestInGarage = 4;
    // States of the pit director figure.
    static constexpr int32_t kDirectorHidden = 0;

    // Everything back to its start but the owner.
    void Reset();
    // The car this record belongs to; set once with the slot.
    void SetOwner(VehicleSlot* slot) { owner = slot; }
    // A request's new state (0..4, message 6/1) as every machine applies it: stored with the message's
    // time (s); a car driven elsewhere leaves the pit lane with state 0 and enters it with state 2.
    void ApplyRequest(int32_t state, float time);
    // Changes the request: nothing when unchanged; the request time is taken for a new request (1) and for
    // an entry (2) that was not requested; posts 6/1 and applies it at once.
    void SetRequest(int32_t state);
    // The pit-in line: nothing when already in the pit lane; request 2, in the pit lane, and outside a race
    // a lap being timed is timed no more.
    void EnterPitLane();
    // The pit-out line: when in the pit lane, request 0 and out of it; the pit director is hidden.
    void ExitPitLane();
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
    // Session time (s) of the request's last application, and of the last new request.
    float requestMessageTime = 0.0f;
    float requestTime = 0.0f;
    // Set while the car is driven through the pit lane automatically.
    uint8_t autoPitState = 0;
    // The pit director figure: 0 hidden, 1 shown, 2 waving.
    int32_t directorState = kDirectorHidden;
    // The car's first pit crew; owned by the pit-crew code, null when the car has none.
    PitCrew* firstCrew = nullptr;
    VehicleSlot* owner = nullptr;
};
