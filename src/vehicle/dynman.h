#pragma once

#include <cstdint>

#include "vehicle/vehicle_slot.h"

class IntEntry;
class Vehicle;
struct ForceFeedbackCar;

// The vehicle dynamics manager: the 104 vehicle slots, the slot list every subsystem walks, the player's and
// the viewed car, and the fixed 400 Hz physics tick taken from the game clock. One global object, main
// thread only.
//
// The tick number (0..399, wrapping) chooses each tick's work: the locally driven car steps on every tick
// (on every other one with "Half Rate"), and every 10th tick steps every car through the loose-object
// manager; every 50th tick the wakes.
// What DynMan asks of the layers above it; filled by the program, each skipped when null.
struct DynManLinks {
    // The share of the session's cars loaded so far (0 before the first, 1 after the last): the loading
    // screen's progress.
    void (*carsLoaded)(float share) = nullptr;
    // The particles a car's wheels, engine and parts make, on every all-car tick after the collision pass
    // (VehicleEffects::UpdateEffects).
    void (*carEffects)(Vehicle& car) = nullptr;
    // The tyre marks under a car's wheels, once per frame after its presentation
    // (VehicleEffects::LayWheelMarks).
    void (*wheelMarks)(Vehicle& car) = nullptr;
};

class DynMan {
public:
    static constexpr int kSlotCount = VehicleSlot::kSlotCount;
    static DynManLinks links;
    static constexpr int kTicksPerSecond = 400;
    static constexpr double kTickLength = 0.0025; // s
    // The most ticks one frame runs; an older backlog is dropped.
    static constexpr int kMaxTicksPerFrame = 201;
    // Return of FormatGapText when its text is a status word.
    static constexpr int kGapStatusWord = 3;

    DynMan();
    DynMan(const DynMan&) = delete;
    DynMan& operator=(const DynMan&) = delete;

    // Phases; each returns 0.
    // Empties all 104 slots.
    int Enter();
    int Setup();
    // Builds the session's cars: the loose-object records, the player and viewed car (the first slot
    // driven locally; else, in a championship's slots, the season's player's car; else slot 0), the places,
    // the slot list, and loads every listed car, reporting the share loaded before the first, after each
    // and at the end.
    int Init();
    // Counters to 0, every listed car restarted and placed, viewed car := player car.
    int Restart();
    // The frame's physics ticks, see the class comment.
    void Update();
    // Unloads every listed car and empties the slots.
    int Post();
    int Exit();

    // Rebuilds slotList: occupied slots first in slot order, then every other slot; re-finds the list
    // indices of the viewed and the player's car (0 when absent). Returns the number of occupied slots and
    // leaves vehicleCount alone.
    int BuildVehicleList();
    // True unless the AI drives the player's car, the player file asks for no local driver, or this is a
    // dedicated host.
    bool HasLocalDriver() const;
    // The slot becomes the player's car; its list index is stored when the list holds it. A slot outside
    // 0..103 changes nothing.
    void SetPlayerVehicle(int slot);
    // The slot becomes the car the cameras follow; returns the list index found, or 104 (the index left
    // as it was) when the list does not hold it. A slot outside 0..103 changes nothing and returns 104.
    int SetViewedVehicle(int slot);
    // Every slot empty (control none, slot number = slot index); clears keepVehicles.
    void ResetAllSlots();
    // done ticks := floor(t x 400), t in seconds (network clock synchronisation); the tick number stays.
    void SetClock(double t);
    // The results-table text of the car at a list index: best lap outside a race; in a race its finishing
    // time or gap to the leader. Disqualified and, in a race, retired cars get their status word instead
    // (result kGapStatusWord). A list index outside the listed cars returns 0 and leaves text untouched.
    int FormatGapText(int listIndex, char* text, int size) const;
    // The slot of an index 0..103, else null.
    VehicleSlot* Slot(int slot) { return slot >= 0 && slot < kSlotCount ? &slots[slot] : nullptr; }

    // The aid keys (F1 to F11) and the player's car controls of this frame.
    void HandleAidKeys();
    // What force feedback reads of the viewed car (and, when it is the locally driven one, of its
    // high-detail model: the steering rack's force, the front tyres' grip, the chassis axes).
    ForceFeedbackCar ReadForceFeedbackCar() const;
    // Steps one driving aid of the player file (aidIndex as PlayerFile::IsAidAllowed numbers them): value +
    // 1, wrapping above maximum to 0, and shows the label and the new state in the message centre; a
    // disallowed aid shows "Disallowed" and stays.
    void ToggleAid(int aidIndex, IntEntry& entry, int maximum, const char* label);
    // The wake wind of every listed car from the cars ahead of it.
    void UpdateWakes();

    VehicleSlot slots[kSlotCount];
    // Occupied slots first, in slot order, then the free ones.
    VehicleSlot* slotList[kSlotCount];
    // The number of leading slotList entries that per-car loops visit.
    int32_t vehicleCount = 0;
    int32_t viewedIndex = 0;
    VehicleSlot* viewed = nullptr;
    int32_t playerIndex = 0;
    VehicleSlot* player = nullptr;
    // Counts the starts and the ends of the computer drivers' loop of the all-car ticks, never reset: odd
    // while the drivers step. What no driver's step changes (each slot's control kind and slot index) may be
    // read once for all of one such loop.
    uint64_t driversStep = 0;
    // Ticks of 1/400 s simulated in this session, and that count modulo 400.
    int32_t doneTicks = 0;
    int32_t tickNumber = 0;
    // Lets the AI drive the player's car.
    uint8_t aiDrivesPlayer = 0;
    // The slots were filled by the network session, the replay or the menus: Init keeps them.
    uint8_t keepVehicles = 0;
    // Where the player's car stood after the last restart (m, world), and which way its nose pointed then:
    // a horizontal unit vector (x, z).
    float playerStart[3] = {};
    float playerStartFacing[2] = {0.0f, -1.0f};
    // Whether the log has said that the player's car left its start (once a session).
    bool playerAwaySaid = false;

private:
    // One 1/400-s tick ending at session time t (s).
    void Tick(int n, float t);
    void SayWhenThePlayerLeavesTheStart();
    int ListIndexOf(const VehicleSlot* slot) const;
    int ListedCount() const;
};

extern DynMan gDynMan;
