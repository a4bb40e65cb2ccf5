#pragma once

#include <cstdint>

#include "audio/vehicle_sound_set.h"
#include "core/text_buffer.h"
#include "game/game_message.h"
#include "presentation/vehgfx.h"
#include "race/pit_state.h"
#include "race/scoring.h"

// Control kinds of a Vehicle.
enum VehicleControl : int32_t {
    kControlNone = -1,
    kControlLocal = 0,
    kControlAI = 1,
    kControlRemote = 2,
    kControlReplay = 3,
};

// The simulation object of one car.
class Vehicle {
public:
    // Stores the control kind; the old one is kept for the apply step, which only acts in a running session.
    void SetControl(int32_t kind, bool apply);
    // Re-attaches the wings, restores the aerodynamics and recomputes the car's constants.
    void RepairBodywork();
    // The every-10th-tick surface and weather effects of the car.
    void UpdateEffects();

    int32_t control = kControlNone;
    int32_t previousControl = kControlNone;
    VehicleGraphics graphics;
    VehicleSoundSet sounds;
};

// The two newest state samples of a remote or replayed car, kept so that its pose can be extrapolated.
class VehicleStateBuffer {
public:
    static constexpr float kEmptyNewer = 1e38f;
    static constexpr float kEmptyOlder = -1e38f;

    VehicleStateBuffer() { Reset(); }

    // Both samples empty.
    void Reset();
    void Clear() { Reset(); }
    void ClearOlder() { older.time = kEmptyOlder; }
    void ClearNewer() { newer.time = kEmptyNewer; }
    bool HasOlder() const { return older.time != kEmptyOlder; }
    bool HasNewer() const { return newer.time != kEmptyNewer; }
    // Keeps the samples that bracket t (s): a message at or before t replaces the older sample when it is
    // later than that sample; a message after t replaces the newer sample when it is not later than it.
    void Insert(float t, const GameMessage& message);

    // Time (s) of the last message stored.
    float lastTime = 0.0f;
    int32_t sessionIndex = 0;
    GameMessage newer;
    GameMessage older;
};

// One of DynMan's 104 per-car records; its index identifies the car everywhere.
struct VehicleSlot {
    static constexpr int kDriverNameSize = 64;
    // Bit of flags: the car is in the world.
    static constexpr uint32_t kFlagInWorld = 0x2;
    static constexpr int kPitCount = 52;
    static constexpr int kGaragesPerPit = 3;

    // Makes the slot empty.
    void Reset(int slotIndex);
    bool IsOccupied() const { return vehicle.control != kControlNone; }

    // When the car is driven locally and its send timer is due, posts its state into queue 2.
    void SendState();
    // Stores the control state of a received vehicle-state message.
    void SetRemoteFlags(int received) { remoteFlags = received; }
    // Places the car for the session start (grid or garage), resets its scoring, pit state and AI.
    void PlaceAtStart(int flag);
    // Gives the car its pit index and a free garage index 0..2; -1 when no spot is free.
    int AssignPitSpot();
    // Sets the driver name, cut to 63 characters.
    void SetDriverName(const char* name);
    // The base name (after the last backslash) of the vehicle file path.
    const char* GetVehicleFileName() const;
    // Sets or clears the in-world flag.
    void SetVisible(bool visible);

    int32_t index = 0;
    Vehicle vehicle;
    char driverName[kDriverNameSize] = {};
    TextBuffer description;
    TextBuffer vehicleFile;
    // Filled by multiplayer slot records together with the vehicle file.
    TextBuffer vehicleText2;
    // Equal to the slot index for occupied slots.
    int32_t driverId = -1;
    uint32_t flags = 0;
    // The saved setup (.svm) of the car.
    TextBuffer setupFile;
    int32_t carNumber = 0;
    VehicleScoring scoring;
    VehiclePitState pit;
    VehicleStateBuffer remoteState;
    // Control state of the last received vehicle-state message.
    int32_t remoteFlags = 0;
};

// The vehicle dynamics manager: the 104 vehicle slots and the fixed 400 Hz tick. One global object, main
// thread only.
class DynMan {
public:
    static constexpr int kSlotCount = 104;

    DynMan();
    DynMan(const DynMan&) = delete;
    DynMan& operator=(const DynMan&) = delete;

    // Resets all 104 slots to empty.
    int Enter();
    int Setup();
    // Builds the session's cars and the slot list; the player and viewed slot is the first slot driven
    // locally, else slot 0.
    int Init();
    int Restart();
    // The due physics ticks of the frame.
    void Update();
    int Post();
    int Exit();

    // Rebuilds slotList: occupied slots first in slot order, then every other slot; re-finds the list
    // indices of the viewed and the player's car (0 when absent). Returns the number of occupied slots and
    // leaves vehicleCount alone.
    int BuildVehicleList();
    // True unless the AI drives the player's car, the player file asks for no local driver, or this is a
    // dedicated host.
    bool HasLocalDriver() const;
    void SetPlayerVehicle(int slot);
    // Returns the list index of the car the cameras now follow; an absent slot leaves it unchanged.
    int SetViewedVehicle(int slot);
    // Empties every slot.
    void ResetAllSlots();
    // The slot of an index 0..103, else null.
    VehicleSlot* Slot(int slot) { return slot >= 0 && slot < kSlotCount ? &slots[slot] : nullptr; }

    VehicleSlot slots[kSlotCount];
    // Occupied slots first, in slot order, then the free ones.
    VehicleSlot* slotList[kSlotCount];
    // The number of leading slotList entries that per-car loops visit.
    int32_t vehicleCount = 0;
    int32_t viewedIndex = 0;
    VehicleSlot* viewed = nullptr;
    int32_t playerIndex = 0;
    VehicleSlot* player = nullptr;
    // Lets the AI drive the player's car.
    uint8_t aiDrivesPlayer = 0;
    // Init keeps the slots as they are instead of filling them (replay playback sets it).
    uint8_t slotsAssigned = 0;
    // The next session keeps its vehicles (a server-driven session change).
    uint8_t keepVehicles = 0;

private:
    int ListIndexOf(const VehicleSlot* slot) const;
};

extern DynMan gDynMan;
