#pragma once

#include <cstdint>

#include "physics/collide/collision_grid.h"

class Scene;
class Vehicle;
struct Instance;
struct LooseObject;

// The broad phase of every collision test between cars, loose trackside objects and the track's static
// collision geometry: the collision grid over the horizontal extent of the session scene's static collision
// targets, holding the loose-object manager's records (never owning them). One global object; Game::Init
// sets it up after the scene load and Game::Post clears it. Main thread only.
class SearchGrid {
public:
    static constexpr int kCellCount = CollisionGrid::kCellCount;

    // The grid's extent from the boxes of the scene's static collision targets (instances that are collision
    // targets and not movable). A scene without such geometry, or whose geometry is flat on an axis, keeps
    // the previous extent: traced. Returns 0.
    int Init();
    int Init(const Scene* scene);
    // Frees the lists of every cell; the extent and the stamp stay.
    void Clear();
    // Empties the moving lists and keeps their storage (every all-car tick).
    void ResetMoving();
    void AddMoving(LooseObject* record);
    void AddResting(LooseObject* record);
    void AddStatic(LooseObject* record);
    void RemoveMoving(LooseObject* record);
    void RemoveResting(LooseObject* record);

    // LooseObject::TestAgainstVehicle with the car for every moving or resting record near the sphere (m),
    // the car's own record skipped. Returns the next stamp.
    uint32_t TestNearObjects(Vehicle* vehicle, const float (&centre)[3], float radius);
    // The instance's probes tested against every static record's instance near the sphere (m); tested (when
    // given) is set to how many were. Returns the next stamp.
    uint32_t TestNearStatic(Instance* instance, const float (&centre)[3], float radius,
                            int* tested = nullptr);

    CollisionGrid grid;
};

extern SearchGrid gSearchGrid;
