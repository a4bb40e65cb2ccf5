#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/collide/collision_grid.h"
#include "physics/collide/loose_body.h"

class Scene;
class Vehicle;
struct Contact;
struct GameMessage;
struct Instance;
struct LooseObjectState;

// One thing a car can collide with besides the ground, as the search grid files it: a loose body (a cone,
// post, sign, loose wheel, wing or part), a car, a fixed instance (the steward's timing lines and the
// scene's fixed markers, which never move) or a static collision instance of the track.
struct LooseObject : GridRecord {
    static constexpr int32_t kKindCone = 0;
    static constexpr int32_t kKindPost = 1;
    static constexpr int32_t kKindSign = 2;
    static constexpr int32_t kKindWheel = 3;
    static constexpr int32_t kKindWing = 4;
    static constexpr int32_t kKindPart = 5;
    static constexpr int32_t kKindVehicle = 6;
    static constexpr int32_t kKindFixed = 7;
    static constexpr int32_t kKindStatic = 8;
    static constexpr int32_t kKindBuilt = 9;

    bool IsBody() const { return kind >= kKindCone && kind <= kKindPart; }

    // Position in the active list, -1 when not active.
    int32_t activeIndex = -1;
    // Index of the record within its kind.
    int16_t id = -1;
    // The object's state must be posted on the next frame.
    uint8_t dirty = 0;
    int32_t kind = kKindBuilt;
    // Kind 6: the car of slot id; owned by its VehicleSlot.
    Vehicle* vehicle = nullptr;
    // Kinds 0 to 5: the instance that shows the body (null while unbound); kinds 7 and 8: the instance. The
    // scene's, never owned.
    Instance* instance = nullptr;
    // Kinds 0 to 5: the body, owned by the manager.
    LooseBody* body = nullptr;

    // Record operations (loose_objects.cpp).
    // Takes the instance for the record: it stops being a collision target; cones, posts and signs get
    // their origin at the middle of their mesh; a body binds its mesh, builds its probes and takes the
    // instance's pose as its initial pose. Filed as resting unless unfiled.
    void BindInstance(Instance* newInstance, bool unfiled);
    // The bounding sphere from the object: a body's instance (radius 0 without one), a car's position and
    // probe radius, a fixed instance's box.
    void UpdateBounds();
    // Onto the active list and into the grid's moving lists (from the resting ones).
    void Activate();
    // Off the active list and into the grid's resting lists.
    void Deactivate();
    // A body back to its initial pose at rest, filed as resting.
    void Reset();
    // The per-frame placement at session time now (s): a body's mesh shows its pose carried on by its
    // motion; a car its pose and presentation.
    void Frame(float now);

    // State messages (loose_object_messages.cpp).
    // Posts the body's state into the local queue: sent to the other machines when the record was dirty,
    // otherwise only recorded by the replay. Clears dirty.
    void PostState();
    // The body takes the state: placed there, moving with it and on the active list from the next tick.
    void ApplyState(const LooseObjectState& state);

    // The collision pass (vehicle_collision.cpp).
    // What the record does against a car near it: a body's box test, or the car's probes tested against a
    // sign, another car or a fixed instance.
    static void TestAgainstVehicle(LooseObject& record, Vehicle& car);
    // The other party of a contact takes its (reversed) impulse at session time now (s): a body is set
    // moving, a car takes it with damage.
    void ApplyCarImpulse(const Contact& contact, float now);
    // The other party takes its share of a contact's depth.
    void ApplyCarPenetration(const Contact& contact);
};

// The loose trackside objects, the cars in the collision world and the detached parts of cars. One global
// object, main thread only. The active list holds the cars and the moving bodies; it is stepped on every
// 10th physics tick, so that resting objects cost nothing.
class LooseObjectMan {
public:
    static constexpr int kVehicleRecords = 104;
    // Records reserved for the cars' detachable parts: per slot 4 wheels, 2 wings and 8 debris parts.
    static constexpr int kWheelsPerCar = 4;
    static constexpr int kWingsPerCar = 2;
    static constexpr int kDebrisPerCar = 8;
    // Scene instances collected per kind; more are skipped.
    static constexpr int kMaxSceneInstances = 256;
    // The body kinds (cone .. part), the fixed and the static instances.
    static constexpr int kBodyKinds = 6;
    // The records of a body kind reserved for the cars' parts, at the start of its list.
    static constexpr int ReservedCount(int32_t kind) {
        return kind == LooseObject::kKindWheel  ? kVehicleRecords * kWheelsPerCar
               : kind == LooseObject::kKindWing ? kVehicleRecords * kWingsPerCar
               : kind == LooseObject::kKindPart ? kVehicleRecords * kDebrisPerCar
                                                : 0;
    }
    // Parts per car of the reserved kinds, and the first of the car's 14 part numbers each stands for.
    static constexpr int PartsPerCar(int32_t kind) {
        return kind == LooseObject::kKindWheel  ? kWheelsPerCar
               : kind == LooseObject::kKindWing ? kWingsPerCar
                                                : kDebrisPerCar;
    }
    static constexpr int FirstPartNumber(int32_t kind) {
        return kind == LooseObject::kKindWheel  ? 0
               : kind == LooseObject::kKindWing ? kWheelsPerCar
                                                : kWheelsPerCar + kWingsPerCar;
    }

    LooseObjectMan() = default;
    LooseObjectMan(const LooseObjectMan&) = delete;
    LooseObjectMan& operator=(const LooseObjectMan&) = delete;

    // The session's records over the current scene (the given one): the 104 car records (record i stands
    // for the car of slot i), the fixed, static and body records of the scene's instances by their names,
    // and the records reserved for the cars' parts. Nothing is active yet.
    void Build();
    void Build(Scene* scene);
    // Empties the active list, frees every record and body and takes them out of the search grid.
    void Free();
    // lastBroadcast := 0; every cone, post and sign and every track wheel, wing and part back to its
    // initial pose at rest.
    void Restart();
    // Steps every active record in list order at session time now (s): a body by its physics, a car
    // (Vehicle::Update) when its slot's flags have bit 3 set, its graphics following it in any case; each is
    // filed in the grid's moving lists afresh. A record that stops is taken off the list by swap and the
    // record moved into its place is stepped next.
    void Tick(float now);

    // Puts the car record of the slot at the end of the active list (nothing when it is already there).
    void AddVehicle(int slot);
    // Takes the car record of the slot off the active list by swap with the last entry.
    void RemoveVehicle(int slot);
    // The car record's sphere: centre at the car's position, the car's probe radius.
    void UpdateVehicleBounds(int slot);
    // The per-frame placement after the ticks: every active body shows its pose at session time now (s)
    // and every active car its pose and presentation.
    void Frame(float now);
    // Binds the slot's reserved wheel, wing and part records to the car's graphics instances (its four
    // tyres, two wings and eight debris parts), or unbinds them.
    void BindVehicleParts(int slot, bool bind);
    // A part put back on its car leaves the loose-object simulation: the wheel, wing or part record that
    // shows the instance is taken off the active list and out of the grid. Nothing during replay playback
    // or for an instance no record shows.
    void ReleaseInstance(const Instance* instance);
    // The sign record whose body shows the instance, or null.
    LooseObject* FindSignByInstance(const Instance* instance);
    // The reserved record of a car part: part 0..13 as the vehicle graphics number them.
    const LooseObject& PartRecord(int slot, int part) const;

    // State messages and replay (loose_object_messages.cpp).
    // A part that broke off the car of the slot becomes a loose body with the part's physics: kind 3 wheel
    // (index 0..3), 4 wing (0 front, 1 rear) or 5 debris part (0..7). It takes the car's graphics instance of
    // the part, lives at most "Parts Duration" from the state's time and moves off with the state. Nothing
    // when the car has no such instance.
    void DetachPartToWorld(int32_t kind, const PartPhysics& physics, int slot, int index,
                           const LooseObjectState& state);
    // A loose-object state from another machine (class 1, subtypes 1..6): the object takes it. A part of a
    // car comes off that car first. Messages of another kind, too short, or naming no record or a part the
    // car has no instance of are ignored.
    void ApplyStateMessage(const GameMessage& message);
    // Replay playback: the object's mesh shows the recorded pose; nothing else changes. A car's part that is
    // on its car is left there.
    void ApplyReplayPose(const GameMessage& message);
    // After the replay viewer moved the time: every loose object's mesh back at its own pose, except parts
    // that are on their cars.
    void PlaceForReplaySeek();

    int ActiveCount() const { return activeCount_; }
    const LooseObject* Active(int i) const {
        return i >= 0 && i < activeCount_ ? active_[static_cast<size_t>(i)] : nullptr;
    }
    LooseObject& VehicleRecord(int slot);
    const LooseObject& VehicleRecord(int slot) const;
    // Records of a body kind (cone .. part; the wheel, wing and part kinds begin with the reserved ones), of
    // the fixed and of the static instances.
    int Count(int32_t kind) const;
    LooseObject& Record(int32_t kind, int i);

    // Session time (s) of the last full state broadcast while the replay records.
    float lastBroadcast = 0.0f;

private:
    friend struct LooseObject;

    // False when the record has stopped and leaves the active list.
    bool Step(LooseObject& record, float now);
    // The record of a body kind and id, or null when there is none.
    LooseObject* FindRecord(int32_t kind, int id);
    // Whether a reserved car-part record's part is off its car (or the car has no such part): only then its
    // mesh is the body's to place.
    bool PartIsLoose(int32_t kind, int id) const;
    void Append(LooseObject& record);
    void Unlink(LooseObject& record);
    LooseObject& PartRecordOf(int slot, int part);
    std::vector<LooseObject>& ListOf(int32_t kind);

    LooseObject vehicles_[kVehicleRecords];
    std::vector<LooseObject> bodies_[kBodyKinds];
    std::unique_ptr<LooseBody[]> bodyStore_[kBodyKinds];
    std::vector<LooseObject> fixed_;
    std::vector<LooseObject> statics_;
    // Room for every record, so that activation never allocates.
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
// A sphere around the instance's first mesh (m, mesh coordinates): the box's centre moved in steps of 2 % of
// the box towards the centre that needs the smallest radius.
void InstanceBoundingSphere(const Instance* instance, float (&centre)[3], float& radius);
