#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

struct GameMessage;
struct Instance;
class Vehicle;

// One thing a car can collide with besides the ground. The cars' records (kind 6) live for the session;
// the track's loose bodies and instances join them with the collision world.
struct LooseObject {
    static constexpr int32_t kKindWheel = 3;
    static constexpr int32_t kKindWing = 4;
    static constexpr int32_t kKindPart = 5;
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
    // Kinds 3 to 5: the scene instance that shows the object; the scene's, null while unbound.
    Instance* instance = nullptr;
};

// The loose trackside objects, the cars in the collision world and the detached parts of cars. One global
// object, main thread only. The active list holds the cars and the moving bodies; it is stepped on every
// 10th physics tick.
class LooseObjectMan {
public:
    static constexpr int kVehicleRecords = 104;
    // Records reserved for the cars' detachable parts: per slot 4 wheels, 2 wings and 8 debris parts.
    static constexpr int kWheelsPerCar = 4;
    static constexpr int kWingsPerCar = 2;
    static constexpr int kDebrisPerCar = 8;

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
    // The per-frame placement after the ticks: every active car shows its pose at session time now (s).
    void Frame(float now);
    // Binds the slot's reserved wheel, wing and part records to the car's graphics instances (its four
    // tyres, two wings and eight debris parts), or unbinds them.
    void BindVehicleParts(int slot, bool bind);
    // A part put back on its car leaves the loose-object simulation: the wheel, wing or part record that
    // shows the instance is taken off the active list. Nothing during replay playback or for an instance no
    // record shows.
    void ReleaseInstance(const Instance* instance);
    // The reserved record of a car part: part 0..13 as the vehicle graphics number them.
    const LooseObject& PartRecord(int slot, int part) const;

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
    LooseObject& PartRecordOf(int slot, int part);
    template <typename Self> static auto& PartRecordIn(Self& self, int slot, int part);
    void Deactivate(LooseObject& record);

    LooseObject vehicles_[kVehicleRecords];
    LooseObject wheels_[kVehicleRecords * kWheelsPerCar];
    LooseObject wings_[kVehicleRecords * kWingsPerCar];
    LooseObject debris_[kVehicleRecords * kDebrisPerCar];
    // Fixed capacity once built, so that ticks never allocate.
    std::vector<LooseObject*> active_;
    int activeCount_ = 0;
};

extern LooseObjectMan gLooseObjectMan;

// Instance operations shared with the vehicle graphics.
// Subtracts the offset (m) from every vertex of the instance's meshes and recomputes their bounds, principal
// axes and face planes; the surfaces are marked for fresh vertices and lighting.
void ShiftInstanceVertices(Instance* instance, const float (&offset)[3]);
// Moves the instance's origin to a blend of its box centre and the centroid of its first mesh's vertices
// (0.35 of the box centre for mode 2, else 0.7); the vertices shift back, so the mesh stays where it was.
void CentreInstanceOrigin(Instance* instance, int mode);
