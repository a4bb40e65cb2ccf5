#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

struct GameMessage;
class Vehicle;

// One thing a car can collide with besides the ground. The cars' records (kind 6) live for the session;
// the track's loose bodies and instances join them with the collision world.
struct LooseObject {
    static constexpr int32_t kKindVehicle = 6;
    static constexpr int32_t kKindBuilt = 9;

    // Position in the active list, -1 when not active.
    int32_t activeIndex = -1;
    // The search grid's query stamp.
    int32_t stamp = INT_MAX;
    // Index of the record within its kind.
    int16_t id = -1;
    // The object's state must be posted on the next frame.
    uint8_t dirty = 0;
    // Bounding sphere (m, world).
    float centre[3] = {};
    float radius = 0.0f;
    int32_t kind = kKindBuilt;
    // Kind 6: the car of slot id; owned by its VehicleSlot.
    Vehicle* vehicle = nullptr;
};

// The loose trackside objects, the cars in the collision world and the detached parts of cars. One global
// object, main thread only. The active list holds the cars and the moving bodies; it is stepped on every
// 10th physics tick.
class LooseObjectMan {
public:
    static constexpr int kVehicleRecords = 104;

    // The session's records: the 104 car records (record i stands for the car of slot i) and room in the
    // active list for all of them. Nothing is active yet.
    void Build();
    // Empties the active list and every record.
    void Free();
    // lastBroadcast := 0.
    void Restart();
    // Steps every active record in list order at session time now (s): a car is stepped
    // (Vehicle::Update) when its slot's flags have bit 3 set, and its graphics follow it in any case. A
    // record that stops is taken off the list by swap and the record moved into its place is stepped next.
    void Tick(float now);

    // Puts the car record of the slot at the end of the active list (nothing when it is already there).
    void AddVehicle(int slot);
    // Takes the car record of the slot off the active list by swap with the last entry.
    void RemoveVehicle(int slot);
    // The car record's sphere: centre at the car's position, radius reset.
    void UpdateVehicleBounds(int slot);

    // Applies a received loose-object state (subtype 1..6 = object kind) to the object.
    void ApplyStateMessage(const GameMessage& message);
    // Resets every loose object and every part not detached from an occupied slot.
    void ResetUnattached();

    int ActiveCount() const { return activeCount_; }
    const LooseObject* Active(int i) const {
        return i >= 0 && i < activeCount_ ? active_[static_cast<size_t>(i)] : nullptr;
    }
    const LooseObject& VehicleRecord(int slot) const;

    // Session time (s) of the last full state broadcast while the replay records.
    float lastBroadcast = 0.0f;

private:
    // False when the record has stopped and leaves the active list.
    bool Step(LooseObject& record, float now);
    void Activate(LooseObject& record);
    void Deactivate(LooseObject& record);

    LooseObject vehicles_[kVehicleRecords];
    // Fixed capacity once built, so that ticks never allocate.
    std::vector<LooseObject*> active_;
    int activeCount_ = 0;
};

extern LooseObjectMan gLooseObjectMan;
