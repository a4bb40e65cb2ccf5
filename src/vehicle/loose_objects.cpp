/*
 * Keeps a record for each car slot and for the loose bodies, fixed objects and statics found in
 * the scene, and moves records between rest and motion. Build sorts the scene's instances by name
 * and flags and files their records in gSearchGrid. Activate puts a record on the active list,
 * Tick steps what is listed, Deactivate returns what has stopped, and Frame places graphics and
 * posts changed states. A body's motion is worked out by its LooseBody, which reaches mesh and
 * surroundings through InstanceBodyWorld. Grid and active list hold plain pointers into the lists,
 * so these must not be resized between Build and Free.
 */
#include "vehicle/loose_objects.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/check.h"
#include "core/trace_log.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/searchgrid.h"
#include "vehicle/vehicle_contact.h"

// The records themselves work on this one manager: Activate, Deactivate and Reset change its
// active list directly, and the replay's pose sink calls it too.
LooseObjectMan gLooseObjectMan;

namespace {

// The reserved records of each body kind at the start of its list: every slot's tyres, wings and parts.
constexpr int kReserved[LooseObjectMan::kBodyKinds] = {
    LooseObjectMan::ReservedCount(0), LooseObjectMan::ReservedCount(1), LooseObjectMan::ReservedCount(2),
    LooseObjectMan::ReservedCount(3), LooseObjectMan::ReservedCount(4), LooseObjectMan::ReservedCount(5)};

// Indexed by the kind number when Build reports a full list, so the order has to follow
// LooseObject's kind constants.
constexpr const char* kKindNames[] = {"cone", "post",    "sign",  "wheel", "wing",
                                      "part", "vehicle", "fixed", "static"};

// The name prefixes of movable scene instances that are loose bodies, compared case-sensitively over exactly
// their length.
struct Prefix {
    const char* text;
    int32_t kind;
};
// The first match decides. DSCONE needs its own entry because the comparison starts at the first
// letter: "DSCONE01" does not begin with "CONE".
constexpr Prefix kBodyPrefixes[] = {{"DSCONE", LooseObject::kKindCone}, {"CONE", LooseObject::kKindCone},
                                    {"POST", LooseObject::kKindPost},   {"SIGN", LooseObject::kKindSign},
                                    {"WHEEL", LooseObject::kKindWheel}, {"WING", LooseObject::kKindWing},
                                    {"PART", LooseObject::kKindPart}};
// Build tests these before the body prefixes and without regard to the movable flag, so a movable
// DSPOLY instance still becomes a fixed object.
constexpr const char* kFixedPrefixes[] = {"DSPOLY", "DSINDICATOR"};

// A name shorter than the prefix fails at its terminator. "CONE12" matches "CONE", while "Cone12"
// and "CON" do not.
bool HasPrefix(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// An instance whose mesh follows bones is drawn where its animation puts the bones: no body can move it.
bool FollowsBones(const Instance& instance) {
    for (const MeshSurface* surface = instance.firstSurface; surface != nullptr; surface = surface->next) {
        if ((surface->flags & MeshSurface::kFlagBones) != 0) {
            return true;
        }
    }
    return false;
}

// A loose body's mesh in the world: its engine instance, its probes and the static geometry of the search
// grid around it. Made for each call; nothing of it outlives the call.
class InstanceBodyWorld final : public LooseBodyWorld {
public:
    // The instance may be null, as it is for a car part's record that has no mesh bound. Mesh
    // operations then do nothing and the queries about the mesh answer false; only IsOnTrack works
    // without one.
    explicit InstanceBodyWorld(Instance* instance) : instance_(instance) {}

    bool HasMesh() const override { return instance_ != nullptr; }

    void CreateProbes(int count) override {
        if (instance_ == nullptr) {
            return;
        }
        ProbeSegment segments[LooseBody::kMaxProbes];
        // The count is capped at the size of the local array. These segments are given no end
        // points here; SetProbe writes them one at a time.
        instance_->CreateProbes(segments, count < LooseBody::kMaxProbes ? count : LooseBody::kMaxProbes);
    }

    void SetProbe(int i, const float (&start)[3], const float (&end)[3]) override {
        if (instance_ == nullptr) {
            return;
        }
        ProbeSegment segment;
        segment.start = Vector3{start[0], start[1], start[2]};
        segment.end = Vector3{end[0], end[1], end[2]};
        instance_->SetProbe(segment, i);
    }

    void Place(const Vec3d& position, const Vec3d& angles) override {
        if (instance_ != nullptr) {
            instance_->SetPositionAndOrientation(static_cast<float>(position.x),
                                                 static_cast<float>(position.y),
                                                 static_cast<float>(position.z), static_cast<float>(angles.x),
                                                 static_cast<float>(angles.y), static_cast<float>(angles.z));
        }
    }

    // Unlike Place, this leaves the mesh's orientation as it was.
    void MoveTo(const Vec3d& position) override {
        if (instance_ != nullptr) {
            instance_->SetPosition(static_cast<float>(position.x), static_cast<float>(position.y),
                                   static_cast<float>(position.z));
        }
    }

    void TestNearStatic(const float (&centre)[3], float radius) override {
        if (instance_ != nullptr) {
            gSearchGrid.TestNearStatic(instance_, centre, radius);
        }
    }

    // On false, hit is left as the caller had it, so its point and normal may be read only after a
    // true result.
    bool GetProbeHit(int i, Hit& hit) const override {
        CollisionEvent event;
        if (instance_ == nullptr || instance_->GetProbeHit(i, &event) == 0) {
            return false;
        }
        hit.point[0] = event.hitPoint.x;
        hit.point[1] = event.hitPoint.y;
        hit.point[2] = event.hitPoint.z;
        hit.normal[0] = event.normal.x;
        hit.normal[1] = event.normal.y;
        hit.normal[2] = event.normal.z;
        return true;
    }

    void ClearProbeHit(int i) override {
        if (instance_ != nullptr) {
            instance_->ClearProbeHits(i);
        }
    }

    void ClearAllProbeHits() override {
        if (instance_ != nullptr) {
            instance_->ClearProbeHits(ProbeTable::kAllProbes);
        }
    }

    void Remove() override {
        if (instance_ == nullptr) {
            return;
        }
        const float far = static_cast<float>(LooseBody::kRemovedPosition);
        // The mesh is taken far away as well as disabled, so its position also tells that the body
        // is gone.
        instance_->SetPosition(far, far, far);
        instance_->SetEnabled(0, 0, 0, 0);
    }

    // Only the enable flags come back. The mesh stays where Remove put it until Place or MoveTo
    // gives it a position.
    void Restore() override {
        if (instance_ != nullptr) {
            instance_->SetEnabled(1, 1, 0, 0);
        }
    }

    bool IsOnTrack(const Vec3d& position, double radius) override {
        const float at[3] = {static_cast<float>(position.x), static_cast<float>(position.y),
                             static_cast<float>(position.z)};
        const Waypoint* waypoint = gAIDatabase.FindNearestWaypoint(at, nullptr);
        // Without a path nothing tells the track from its surroundings: the body counts as on it.
        if (waypoint == nullptr) {
            return true;
        }
        // The signed sideways distance from the waypoint: the offset projected on its lateral
        // vector. The waypoint's height and its distance along the track drop out as far as they
        // are at right angles to that vector.
        float s = 0.0f;
        for (int k = 0; k < 3; ++k) {
            s += (at[k] - waypoint->position[k]) * waypoint->lateral[k];
        }
        // How far the centre lies past the edge on its own side, negative while inside. With
        // widths 6 and 8 and a radius of 0.3, s = -7.5 gives 1.5, which is not below 1.3, so the
        // body is off the track; s = 8.9 gives 0.9 and still counts as on it.
        const double beyond = s < 0.0f ? -s - waypoint->widths[0] : s - waypoint->widths[1];
        return beyond < radius + 1.0;
    }

private:
    Instance* instance_;
};

// The vertex positions of the instance's mesh with the most vertices (the first on a tie), as x, y, z.
std::vector<float> LargestMeshPositions(const Instance& instance) {
    const MeshSurface* largest = nullptr;
    size_t most = 0;
    for (const MeshSurface* surface = instance.firstSurface; surface != nullptr; surface = surface->next) {
        size_t count = 0;
        for (const MeshChunk& chunk : surface->chunks) {
            count += chunk.vertices.size();
        }
        if (largest == nullptr || count > most) {
            largest = surface;
            most = count;
        }
    }
    std::vector<float> positions;
    if (largest == nullptr) {
        return positions;
    }
    // The counting pass above makes one allocation enough. An instance without meshes or without
    // vertices yields an empty vector, which BindInstance passes on to BuildMeshProbes as it is.
    positions.reserve(3 * most);
    for (const MeshChunk& chunk : largest->chunks) {
        for (const MeshVertex& v : chunk.vertices) {
            positions.push_back(v.position.x);
            positions.push_back(v.position.y);
            positions.push_back(v.position.z);
        }
    }
    return positions;
}

// The debris delay of the player's profile (s).
float DebrisRemoval() {
    // Read anew for each body step, so a changed setting takes effect at the next tick, also for
    // debris already lying about.
    return gPlayerFile.debrisRemoval.value;
}

} // namespace

// Ties a mesh to the record and derives from it what the body needs. The kind, and for a body its
// LooseBody, must be set beforehand, as Build does. With a null instance only the pointer, the
// bounds and the filing change. Passing true for unfiled keeps the record out of the resting grid.
void LooseObject::BindInstance(Instance* newInstance, bool unfiled) {
    if (newInstance != nullptr) {
        newInstance->SetCollisionTarget(0);
        if (kind == kKindCone || kind == kKindPost || kind == kKindSign) {
            // This has to come before the pose, box and vertices are read below: it moves both the
            // instance's position and its vertices, and probes built earlier would refer to the
            // old origin.
            CentreInstanceOrigin(newInstance, kind);
        }
    }
    instance = newInstance;
    if (IsBody() && body != nullptr && newInstance != nullptr) {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float ax = 0.0f;
        float ay = 0.0f;
        float az = 0.0f;
        newInstance->GetPositionAndOrientation(&x, &y, &z, &ax, &ay, &az);
        InstanceBodyWorld world(newInstance);
        float boxMin[3];
        float boxMax[3];
        InstanceBoundingBox(newInstance, boxMin, boxMax);
        if (kind == kKindWheel) {
            body->BuildWheelProbes(boxMin, boxMax, world);
        } else {
            const std::vector<float> positions = LargestMeshPositions(*newInstance);
            body->BuildMeshProbes(positions, world);
        }
        // An empty box has its minimum above its maximum; the test keeps negative extents out of
        // the inertia.
        if (kind == kKindSign && boxMin[0] <= boxMax[0]) {
            const float extent[3] = {boxMax[0] - boxMin[0], boxMax[1] - boxMin[1], boxMax[2] - boxMin[2]};
            body->SetBoxInertia(extent);
        }
        const Vec3d position(x, y, z);
        const Vec3d angles(ax, ay, az);
        body->SetInitialPose(position, angles);
        // The body stands where its mesh does until a reset or a state moves it.
        body->body.position = position;
        body->body.SetOrientation(angles);
        body->lastCentre = position;
    }
    UpdateBounds();
    if (!unfiled) {
        gSearchGrid.AddResting(this);
    }
}

// Recomputes the centre and radius by which the record is filed. A case that finds nothing to
// measure leaves radius 0 and the old centre. Static records match no branch, so calling this on
// one would wipe the radius Build gave it.
void LooseObject::UpdateBounds() {
    radius = 0.0f;
    const bool movableInstance =
        instance != nullptr &&
        (IsBody() || (kind == kKindFixed && (instance->flags & Instance::kFlagMoveable) != 0));
    if (kind == kKindVehicle) {
        if (vehicle != nullptr) {
            for (int k = 0; k < 3; ++k) {
                centre[k] = vehicle->position[k];
            }
            radius = vehicle->probeRadius;
        }
    } else if (movableInstance) {
        // A mesh that can move is bounded around its own origin, because that sphere stays valid
        // however the mesh turns; a box centre would swing around with it.
        centre[0] = instance->position.x;
        centre[1] = instance->position.y;
        centre[2] = instance->position.z;
        const double squared = InstanceMaxRadiusSquared(instance);
        // A mesh without vertices reaches nowhere.
        radius = squared > 0.0 ? static_cast<float>(std::sqrt(squared)) : 0.0f;
    } else if (kind == kKindFixed && instance != nullptr) {
        float lo[3];
        float hi[3];
        InstanceBoundingBox(instance, lo, hi);
        if (lo[0] <= hi[0]) {
            float squared = 0.0f;
            for (int k = 0; k < 3; ++k) {
                centre[k] = (lo[k] + hi[k]) * 0.5f;
                squared += (hi[k] - centre[k]) * (hi[k] - centre[k]);
            }
            radius = std::sqrt(squared);
        }
    }
}

// Wakes a resting record. activeIndex tells which side it is on, so a repeated call changes
// nothing and the record is neither listed nor filed twice.
void LooseObject::Activate() {
    if (activeIndex >= 0) {
        return;
    }
    gLooseObjectMan.Append(*this);
    gSearchGrid.RemoveResting(this);
    gSearchGrid.AddMoving(this);
}

// The reverse of Activate. Tick calls it right after Step has filed the record as moving, which is
// the entry removed here.
void LooseObject::Deactivate() {
    if (activeIndex < 0) {
        return;
    }
    gLooseObjectMan.Unlink(*this);
    gSearchGrid.RemoveMoving(this);
    gSearchGrid.AddResting(this);
}

// Puts a body back to the pose its LooseBody returns to and leaves it resting, whether or not it
// was moving. Other kinds are left alone.
void LooseObject::Reset() {
    if (!IsBody() || body == nullptr) {
        return;
    }
    InstanceBodyWorld world(instance);
    const Vec3d position = body->Reset(world);
    // The record's centre must follow before AddResting below, or the body would be filed where it
    // was rather than where it now stands.
    centre[0] = static_cast<float>(position.x);
    centre[1] = static_cast<float>(position.y);
    centre[2] = static_cast<float>(position.z);
    if (activeIndex >= 0) {
        gLooseObjectMan.Unlink(*this);
        gSearchGrid.RemoveMoving(this);
    } else {
        gSearchGrid.RemoveResting(this);
    }
    gSearchGrid.AddResting(this);
}

void LooseObject::Frame(float now) {
    if (IsBody() && body != nullptr) {
        InstanceBodyWorld world(instance);
        body->PlaceMesh(now, world);
    } else if (kind == kKindVehicle && vehicle != nullptr) {
        vehicle->UpdatePresentation(now);
        // The wheel-mark hook is optional. It runs after UpdatePresentation, so it sees the car as
        // presented at this moment, and is skipped for a car nobody controls.
        if (vehicle->control != kControlNone && DynMan::links.wheelMarks != nullptr) {
            DynMan::links.wheelMarks(*vehicle);
        }
    }
}

// Pushes the object out of a contact by its depth. The centre is kept in step with the new
// position, since later searches use it.
void LooseObject::ApplyCarPenetration(const Contact& contact) {
    if (IsBody() && body != nullptr) {
        InstanceBodyWorld world(instance);
        body->Displace(contact.depth, contact.normal, world, centre);
        // Marks the body for LooseObjectMan::Frame, which posts the state of dirty bodies on the
        // active list even between recording snapshots.
        dirty = 1;
    } else if (kind == kKindVehicle && vehicle != nullptr) {
        vehicle->ApplyContactDepth(contact);
        for (int k = 0; k < 3; ++k) {
            centre[k] = vehicle->position[k];
        }
    }
}

void LooseObjectMan::Build() {
    Build(gEngineRecords.sceneListHead);
}

// Discards the earlier records and builds the lists anew. With a null scene the car records and
// the reserved part records are still made, and the session's timing lines are still bound.
void LooseObjectMan::Build(Scene* scene) {
    Free();
    // The car records are only prepared here. They join the active list through AddVehicle.
    for (int i = 0; i < kVehicleRecords; ++i) {
        LooseObject& record = vehicles_[i];
        record.kind = LooseObject::kKindVehicle;
        record.id = static_cast<int16_t>(i);
        record.vehicle = &gDynMan.slots[i].vehicle;
    }

    // The scene's instances by kind, at most kMaxSceneInstances of each.
    std::vector<Instance*> found[LooseObject::kKindStatic + 1];
    // An instance beyond the limit stays in the scene but gets no record, so nothing here moves it
    // or files it for contacts.
    const auto collect = [&found](int32_t kind, Instance* instance) {
        std::vector<Instance*>& list = found[kind];
        if (static_cast<int>(list.size()) >= kMaxSceneInstances) {
            TRACE(1, "More than %d %s instances in the scene: %s skipped", kMaxSceneInstances,
                  kKindNames[kind], instance->name);
            return;
        }
        list.push_back(instance);
    };
    Instance* const* lines = gSessionRules.timingLines;
    // Timing lines are passed over in the scan and added as fixed objects afterwards, so a line
    // that also carries a fixed prefix is not recorded twice.
    const auto isTimingLine = [lines](const Instance* instance) {
        for (int i = 0; i < SessionRules::kTimingLineCount; ++i) {
            if (lines[i] == instance) {
                return true;
            }
        }
        return false;
    };
    const int32_t count = scene != nullptr ? scene->GetInstanceCount() : 0;
    for (int32_t n = 0; n < count; ++n) {
        Instance* instance = scene->GetInstance(n);
        if (instance == nullptr || isTimingLine(instance)) {
            continue;
        }
        const bool movable = (instance->flags & Instance::kFlagMoveable) != 0;
        // Done before sorting, so it also holds for movable instances that match no prefix and end
        // up without a record.
        if (movable) {
            instance->SetCollisionTarget(0);
        }
        if (HasPrefix(instance->name, kFixedPrefixes[0]) || HasPrefix(instance->name, kFixedPrefixes[1])) {
            collect(LooseObject::kKindFixed, instance);
            continue;
        }
        // What cannot move matters only as an obstacle: it becomes a static when it is a collision
        // target and is ignored otherwise. A body name such as CONE has no effect without the
        // movable flag.
        if (!movable) {
            if (instance->IsCollisionTarget() != 0) {
                collect(LooseObject::kKindStatic, instance);
            }
            continue;
        }
        for (const Prefix& prefix : kBodyPrefixes) {
            if (HasPrefix(instance->name, prefix.text)) {
                if (FollowsBones(*instance)) {
                    TRACE(1, "%s follows its animation: no loose body", instance->name);
                } else {
                    collect(prefix.kind, instance);
                }
                break;
            }
        }
    }
    for (int i = 0; i < SessionRules::kTimingLineCount; ++i) {
        if (lines[i] != nullptr) {
            collect(LooseObject::kKindFixed, lines[i]);
        }
    }

    // The list gets its final size before the first BindInstance, because that call hands the grid
    // a pointer to the record; growing the vector later would leave the pointer dangling. The
    // statics and bodies below follow the same order.
    fixed_.resize(found[LooseObject::kKindFixed].size());
    for (size_t i = 0; i < fixed_.size(); ++i) {
        LooseObject& record = fixed_[i];
        record.kind = LooseObject::kKindFixed;
        record.id = static_cast<int16_t>(i);
        record.BindInstance(found[LooseObject::kKindFixed][i], false);
    }
    statics_.resize(found[LooseObject::kKindStatic].size());
    for (size_t i = 0; i < statics_.size(); ++i) {
        LooseObject& record = statics_[i];
        record.kind = LooseObject::kKindStatic;
        record.id = static_cast<int16_t>(i);
        // Set directly instead of through BindInstance, which would clear the collision-target
        // flag and file the record as resting. The bounds must be ready before AddStatic.
        record.instance = found[LooseObject::kKindStatic][i];
        InstanceBoundingSphere(record.instance, record.centre, record.radius);
        gSearchGrid.AddStatic(&record);
    }
    // Counts the records that can be on the active list. Statics are left out because they never
    // move.
    size_t total = kVehicleRecords + fixed_.size();
    for (int32_t kind = 0; kind < kBodyKinds; ++kind) {
        const std::vector<Instance*>& instances = found[kind];
        // Reserved records come first, so a car part's index follows from slot and part number
        // alone, as PartRecordOf computes it. Scene bodies come after them: with R reserved
        // wheels, the scene's third wheel has id R + 2.
        const size_t n = static_cast<size_t>(kReserved[kind]) + instances.size();
        bodies_[kind].resize(n);
        // bodyStore_ owns the bodies and runs parallel to the records, which only point into it.
        // Both are released together in Free.
        bodyStore_[kind] = std::make_unique<LooseBody[]>(n);
        for (size_t i = 0; i < n; ++i) {
            LooseObject& record = bodies_[kind][i];
            record.id = static_cast<int16_t>(i);
            record.kind = kind;
            record.body = &bodyStore_[kind][i];
            record.body->SetKind(kind);
            // Reserved records get a kind and a body but no mesh yet, and are not filed in the
            // grid. BindVehicleParts supplies the mesh later.
            if (i >= static_cast<size_t>(kReserved[kind])) {
                record.BindInstance(instances[i - static_cast<size_t>(kReserved[kind])], false);
            }
        }
        total += n;
    }
    // Sized for one entry per record. As a record is listed at most once, Append always finds
    // room, and activeCount_ alone says how many entries are in use.
    active_.assign(total, nullptr);
    activeCount_ = 0;
    // Every record may be moving or resting in one cell: the all-car tick then never allocates.
    gSearchGrid.grid.Reserve(CollisionGrid::kMoving, static_cast<int32_t>(total));
    gSearchGrid.grid.Reserve(CollisionGrid::kResting, static_cast<int32_t>(total));
    // Replay playback shows the recorded poses of these records.
    gReplayStatus.poseSink = [](const GameMessage& pose) { gLooseObjectMan.ApplyReplayPose(pose); };
}

void LooseObjectMan::Free() {
    // Cut off first, so a replayed pose cannot reach records that are being released.
    gReplayStatus.poseSink = nullptr;
    // The grid keeps pointers to the records: it lets go of them first.
    gSearchGrid.Clear();
    for (LooseObject& record : vehicles_) {
        record = LooseObject();
    }
    for (int kind = 0; kind < kBodyKinds; ++kind) {
        // Swapping with an empty vector gives the memory back, where clear would keep the
        // capacity. The empty lists also serve as the sign that nothing is built: AddVehicle tests
        // active_ and BindVehicleParts tests the wheel list.
        std::vector<LooseObject>().swap(bodies_[kind]);
        bodyStore_[kind].reset();
    }
    std::vector<LooseObject>().swap(fixed_);
    std::vector<LooseObject>().swap(statics_);
    std::vector<LooseObject*>().swap(active_);
    activeCount_ = 0;
}

void LooseObjectMan::Restart() {
    // Session time starts over. If the value stayed at 600, the next recording snapshot would wait
    // until after 601 s.
    lastBroadcast = 0.0f;
    for (int32_t kind = 0; kind < kBodyKinds; ++kind) {
        std::vector<LooseObject>& list = bodies_[kind];
        // Starts behind the reserved records: car parts belong to their cars and are not put back
        // to a scene pose.
        for (size_t i = static_cast<size_t>(kReserved[kind]); i < list.size(); ++i) {
            list[i].Reset();
        }
    }
}

// Advances the listed records by one step. The moving side of the grid is emptied first and filled
// again by Step as each record reaches its new place.
void LooseObjectMan::Tick(float now) {
    gSearchGrid.ResetMoving();
    for (int i = 0; i < activeCount_;) {
        LooseObject& record = *active_[static_cast<size_t>(i)];
        // The index moves on only when the record stays. With A, B and C listed and A stopping, C
        // takes position 0, the count drops to 2, and C is stepped next.
        if (Step(record, now)) {
            ++i;
        } else {
            // The swap brings an unstepped record into position i.
            record.Deactivate();
        }
    }
}

// Returns whether the record stays on the active list. A record that is neither a body with a
// LooseBody nor a car with a vehicle gives false and is taken off by Tick.
bool LooseObjectMan::Step(LooseObject& record, float now) {
    bool active = false;
    if (record.IsBody() && record.body != nullptr) {
        InstanceBodyWorld world(record.instance);
        active = record.body->Step(now, DebrisRemoval(), world, record.centre);
        if (!active) {
            // Where it stopped, for the replay (and for the other machines when a contact moved it).
            record.PostState();
        }
    } else if (record.kind == LooseObject::kKindVehicle && record.vehicle != nullptr) {
        Vehicle& car = *record.vehicle;
        // A car whose slot lacks the flag is not advanced, but its centre is still refreshed below
        // and it stays listed.
        if (car.owner != nullptr && (car.owner->flags & VehicleSlot::kFlagStepped) != 0) {
            car.Update(now);
        }
        // Headless nobody sees the car: its graphics are placed when its state is sent.
        if (!gSession.headless) {
            car.SyncGraphics();
        }
        for (int k = 0; k < 3; ++k) {
            record.centre[k] = car.position[k];
        }
        // A car never comes to rest by itself; it leaves the list through RemoveVehicle.
        active = true;
    }
    // Also done for a body that has just stopped: Tick then calls Deactivate, which expects to
    // find it among the moving.
    gSearchGrid.AddMoving(&record);
    return active;
}

// The record must not be listed already. Both callers check activeIndex first; a second entry
// would be orphaned when Unlink removes the other.
void LooseObjectMan::Append(LooseObject& record) {
    VARONDA_ASSERT(activeCount_ < static_cast<int>(active_.size()),
                   "room for every record on the active list");
    record.activeIndex = activeCount_;
    active_[static_cast<size_t>(activeCount_++)] = &record;
}

void LooseObjectMan::Unlink(LooseObject& record) {
    const int at = record.activeIndex;
    if (at < 0) {
        return;
    }
    // The last entry fills the gap, so removal costs the same at any position but changes the
    // order of the list. Loops that unlink while walking it have to allow for that, as Tick does.
    LooseObject* last = active_[static_cast<size_t>(--activeCount_)];
    active_[static_cast<size_t>(at)] = last;
    last->activeIndex = at;
    // Clearing comes after the move on purpose. When the record is itself the last entry, the two
    // lines above have just written it back to its own place, and these two undo that.
    active_[static_cast<size_t>(activeCount_)] = nullptr;
    record.activeIndex = -1;
}

void LooseObjectMan::AddVehicle(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    LooseObject& record = vehicles_[slot];
    // Adding twice, or before Build, does nothing. Only the list changes: the car enters the grid
    // when Tick steps it.
    if (record.activeIndex < 0 && !active_.empty()) {
        Append(record);
    }
}

void LooseObjectMan::RemoveVehicle(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    Unlink(vehicles_[slot]);
}

void LooseObjectMan::UpdateVehicleBounds(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    LooseObject& record = vehicles_[slot];
    if (record.vehicle == nullptr) {
        record.vehicle = &gDynMan.slots[slot].vehicle;
    }
    record.UpdateBounds();
}

LooseObject& LooseObjectMan::VehicleRecord(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    return vehicles_[slot];
}

const LooseObject& LooseObjectMan::VehicleRecord(int slot) const {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    return vehicles_[slot];
}

// Gives the vector behind a kind. Cars are excluded because their records lie in a plain array;
// VehicleRecord reaches those.
std::vector<LooseObject>& LooseObjectMan::ListOf(int32_t kind) {
    VARONDA_ASSERT(kind >= 0 && kind <= LooseObject::kKindStatic && kind != LooseObject::kKindVehicle,
                   "a body, fixed or static kind");
    if (kind == LooseObject::kKindFixed) {
        return fixed_;
    }
    if (kind == LooseObject::kKindStatic) {
        return statics_;
    }
    return bodies_[kind];
}

int LooseObjectMan::Count(int32_t kind) const {
    // The cast lets const callers share ListOf. Only the size is read, so nothing changes.
    return static_cast<int>(const_cast<LooseObjectMan*>(this)->ListOf(kind).size());
}

LooseObject& LooseObjectMan::Record(int32_t kind, int i) {
    std::vector<LooseObject>& list = ListOf(kind);
    VARONDA_ASSERT(i >= 0 && static_cast<size_t>(i) < list.size(), "record index within its kind");
    return list[static_cast<size_t>(i)];
}

void LooseObjectMan::Frame(float now) {
    if (gReplayStatus.IsPlayingBack()) {
        // Replayed loose objects are placed by the playback; only the cars move here.
        const int count =
            gDynMan.vehicleCount < DynMan::kSlotCount ? gDynMan.vehicleCount : DynMan::kSlotCount;
        for (int i = 0; i < count; ++i) {
            Vehicle& car = gDynMan.slotList[i]->vehicle;
            car.UpdatePresentation(now);
            if (car.control != kControlNone && DynMan::links.wheelMarks != nullptr) {
                DynMan::links.wheelMarks(car);
            }
        }
        return;
    }
    // All meshes are placed before the posting loop below, so that loop works on records already
    // brought to this moment.
    for (int i = 0; i < activeCount_; ++i) {
        active_[static_cast<size_t>(i)]->Frame(now);
    }
    // While the replay records, every moving object is recorded once a second whether or not anything
    // happened to it; otherwise only the objects a contact or a state changed are posted.
    constexpr float kBroadcastInterval = 1.0f;
    // With the last snapshot at 10.0, now = 10.9 takes none and 11.02 does. The next is then
    // counted from 11.02, so snapshots are at least a second apart and not tied to whole seconds.
    const bool snapshot = gReplayStatus.IsRecording() && now > lastBroadcast + kBroadcastInterval;
    if (snapshot) {
        lastBroadcast = now;
    }
    // The cars' records (never bodies: built as cars, emptied to no kind) are told by where they lie, not
    // read: in a large field they are cold again by now.
    const auto first = reinterpret_cast<uintptr_t>(std::begin(vehicles_));
    const auto last = reinterpret_cast<uintptr_t>(std::end(vehicles_));
    for (int i = 0; i < activeCount_; ++i) {
        LooseObject* const listed = active_[static_cast<size_t>(i)];
        const auto at = reinterpret_cast<uintptr_t>(listed);
        if (at >= first && at < last) {
            continue;
        }
        LooseObject& record = *listed;
        if (record.IsBody() && (snapshot || record.dirty != 0)) {
            record.PostState();
        }
    }
}

// Points a slot's reserved records at the meshes of its car, or at nothing. Only the pointer is
// set: unlike BindInstance, this builds no probes, moves no origin and files nothing in the grid.
void LooseObjectMan::BindVehicleParts(int slot, bool bind) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    if (bodies_[LooseObject::kKindWheel].empty()) {
        return;
    }
    const VehicleGeometry& geometry = gDynMan.slots[slot].vehicle.geometry;
    for (int part = 0; part < VehicleGeometry::kPartCount; ++part) {
        PartRecordOf(slot, part).instance = bind ? geometry.parts[part].instance : nullptr;
    }
}

// Takes the car part or scene body using this mesh out of the active list and the grid. Its
// activeIndex says which side of the grid to remove it from. The record keeps its instance
// pointer, and the search ends at the first match.
void LooseObjectMan::ReleaseInstance(const Instance* instance) {
    if (instance == nullptr || gReplayStatus.IsPlayingBack()) {
        return;
    }
    for (int32_t kind : {LooseObject::kKindWheel, LooseObject::kKindWing, LooseObject::kKindPart}) {
        for (LooseObject& record : bodies_[kind]) {
            if (record.instance != instance) {
                continue;
            }
            if (record.activeIndex >= 0) {
                Unlink(record);
                gSearchGrid.RemoveMoving(&record);
            } else {
                gSearchGrid.RemoveResting(&record);
            }
            return;
        }
    }
}

LooseObject* LooseObjectMan::FindSignByInstance(const Instance* instance) {
    // Without this test, null would match a sign record that has no mesh.
    if (instance == nullptr) {
        return nullptr;
    }
    for (LooseObject& record : bodies_[LooseObject::kKindSign]) {
        if (record.instance == instance) {
            return &record;
        }
    }
    return nullptr;
}

// Turns a slot and a car-wide part number into a record. Numbers run through the wheels, then the
// wings, then the other parts, while each kind's list holds one block per slot. In slot 2, part
// kWheelsPerCar is the first wing and lies at 2 * kWingsPerCar in the wing list.
LooseObject& LooseObjectMan::PartRecordOf(int slot, int part) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    VARONDA_ASSERT(part >= 0 && part < VehicleGeometry::kPartCount, "part index 0..13");
    VARONDA_ASSERT(!bodies_[LooseObject::kKindWheel].empty(), "the records are built");
    if (part < kWheelsPerCar) {
        return bodies_[LooseObject::kKindWheel][static_cast<size_t>(slot * kWheelsPerCar + part)];
    }
    if (part < kWheelsPerCar + kWingsPerCar) {
        return bodies_[LooseObject::kKindWing]
                      [static_cast<size_t>(slot * kWingsPerCar + part - kWheelsPerCar)];
    }
    return bodies_[LooseObject::kKindPart]
                  [static_cast<size_t>(slot * kDebrisPerCar + part - kWheelsPerCar - kWingsPerCar)];
}

const LooseObject& LooseObjectMan::PartRecord(int slot, int part) const {
    return const_cast<LooseObjectMan*>(this)->PartRecordOf(slot, part);
}

// For kinds and ids that may be out of range, such as those read from a message: it answers null
// where Record would assert.
LooseObject* LooseObjectMan::FindRecord(int32_t kind, int id) {
    if (kind < 0 || kind >= kBodyKinds || id < 0 || static_cast<size_t>(id) >= bodies_[kind].size()) {
        return nullptr;
    }
    return &bodies_[kind][static_cast<size_t>(id)];
}

bool LooseObjectMan::PartIsLoose(int32_t kind, int id) const {
    // Ids past the reserved block are scene bodies, which belong to no car. A kind without
    // reserved records ends here too, so the divisions below are reached only for car parts.
    if (id >= ReservedCount(kind)) {
        return true;
    }
    // The inverse of PartRecordOf: the quotient is the slot and the remainder the place within
    // that car's block, to which the kind's first part number is added.
    const int slot = id / PartsPerCar(kind);
    const int part = FirstPartNumber(kind) + id % PartsPerCar(kind);
    const VehicleSlot& car = gDynMan.slots[slot];
    // An empty slot has no car to hold its wheels, so they count as loose whatever the part table
    // says. Wings and other parts are still judged by that table.
    if (kind == LooseObject::kKindWheel && !car.IsOccupied()) {
        return true;
    }
    const VehiclePart& record = car.vehicle.geometry.parts[part];
    return record.instance == nullptr || record.attached == 0;
}

void ShiftInstanceVertices(Instance* instance, const float (&offset)[3]) {
    if (instance == nullptr) {
        return;
    }
    for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            for (MeshVertex& v : chunk.vertices) {
                v.position.x -= offset[0];
                v.position.y -= offset[1];
                v.position.z -= offset[2];
            }
        }
        // Everything derived from the vertices has to follow them: the uploaded positions, the
        // bounds, the axes and the face planes. The lit and placed flags are cleared because they
        // describe the old positions.
        UploadVertexPositions(*surface);
        surface->flags &= ~(MeshSurface::kFlagLit | MeshSurface::kFlagVerticesPlaced);
        surface->ComputeBounds(1);
        surface->ComputePrincipalAxes();
        surface->ComputeFacePlanes();
    }
}

void CentreInstanceOrigin(Instance* instance, int mode) {
    if (instance == nullptr) {
        return;
    }
    // The weight of the box centre against the vertex average; mode is the body kind, and 2 is a
    // sign. With a box centre at 0.5 and an average of 0.3, a cone's origin comes to 0.35 + 0.09 =
    // 0.44 and a sign's to 0.175 + 0.195 = 0.37.
    const float blend = mode == 2 ? 0.35f : 0.7f;
    float lo[3];
    float hi[3];
    InstanceBoundingBox(instance, lo, hi);
    float centroid[3] = {};
    if (MeshSurface* first = instance->firstSurface) {
        double sum[3] = {};
        int32_t count = 0;
        for (const MeshChunk& chunk : first->chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                sum[0] += v.position.x;
                sum[1] += v.position.y;
                sum[2] += v.position.z;
                ++count;
            }
        }
        for (int k = 0; k < 3 && count > 0; ++k) {
            centroid[k] = static_cast<float>(sum[k] / count);
        }
    }
    float origin[3];
    for (int k = 0; k < 3; ++k) {
        // A mesh without vertices has no box: its centre counts as the origin.
        const float boxCentre = lo[k] <= hi[k] ? (lo[k] + hi[k]) * 0.5f : 0.0f;
        origin[k] = blend * boxCentre + (1.0f - blend) * centroid[k];
    }
    // Position and vertices move by opposite amounts, so the mesh stays where it is seen. In an
    // unrotated instance at 10, a vertex at 0.44 stands at 10.44; with an origin of 0.44 it
    // becomes 0 in an instance at 10.44.
    instance->SetPosition(instance->position.x + origin[0], instance->position.y + origin[1],
                          instance->position.z + origin[2]);
    ShiftInstanceVertices(instance, origin);
}

void InstanceBoundingSphere(const Instance* instance, float (&centre)[3], float& radius) {
    centre[0] = centre[1] = centre[2] = 0.0f;
    radius = 0.0f;
    if (instance == nullptr) {
        return;
    }
    float lo[3];
    float hi[3];
    InstanceBoundingBox(instance, lo, hi);
    // Written as a negation so that a comparison with NaN also ends here, leaving the zero sphere
    // set above.
    if (!(lo[0] <= hi[0])) {
        return;
    }
    float extent[3];
    float c[3];
    for (int k = 0; k < 3; ++k) {
        extent[k] = hi[k] - lo[k];
        c[k] = (lo[k] + hi[k]) * 0.5f;
    }
    // Starts from the sphere around the box, then tries nearby centres and keeps each that gives a
    // smaller one. Corners of the box often hold no vertex, so the measured reach can be well
    // below half the diagonal.
    float r = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]) * 0.5f;
    const MeshSurface* surface = instance->firstSurface;
    // The farthest vertex of the first mesh from a candidate centre.
    const auto reach = [surface](const float(&p)[3]) {
        float largest = 0.0f;
        if (surface == nullptr) {
            return largest;
        }
        for (const MeshChunk& chunk : surface->chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                const float dx = v.position.x - p[0];
                const float dy = v.position.y - p[1];
                const float dz = v.position.z - p[2];
                largest = std::fmax(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        return largest;
    };
    float p[3];
    for (int a = 0; a < 5; ++a) {
        // Offsets run from -4 % to +4 % of the extent in steps of 2 %, from the best centre so far
        // rather than the first. For an extent of 10 they are -0.4 to 0.4; if -0.4 is kept, the
        // next pass tries -0.6. The 125 candidates each visit all the first mesh's vertices, a
        // cost suited to building, not to a tick.
        p[0] = c[0] + static_cast<float>(a - 2) * 0.02f * extent[0];
        for (int b = 0; b < 5; ++b) {
            p[1] = c[1] + static_cast<float>(b - 2) * 0.02f * extent[1];
            for (int k = 0; k < 5; ++k) {
                p[2] = c[2] + static_cast<float>(k - 2) * 0.02f * extent[2];
                const float d = reach(p);
                if (d < r) {
                    c[0] = p[0];
                    c[1] = p[1];
                    c[2] = p[2];
                    r = d;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        centre[k] = c[k];
    }
    radius = r;
}
