/*
 * Finds the cars, loose objects and static geometry near a sphere and hands what it finds to the
 * exact collision tests. Init sizes the grid from the scene's fixed collision geometry; records
 * then go into the moving, resting or static lists through the Add methods. The two test methods
 * query those lists with a callback that turns a grid record back into its LooseObject. The grid
 * holds plain pointers to records it does not own, so a record has to leave it before it is
 * destroyed.
 */
#include "vehicle/searchgrid.h"

#include <cfloat>

#include "core/trace_log.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "vehicle/loose_objects.h"

SearchGrid gSearchGrid;

int SearchGrid::Init() {
    return Init(gEngineRecords.sceneListHead);
}

int SearchGrid::Init(const Scene* scene) {
    TRACE(2, "Entered SearchGrid::Init()");
    // The box starts inside out, so the first instance's box replaces both ends. If no instance
    // qualifies, it stays inverted and the check after the loop rejects it.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const int32_t count = scene != nullptr ? scene->GetInstanceCount() : 0;
    for (int32_t n = 0; n < count; ++n) {
        const Instance* instance = scene->GetInstance(n);
        if (instance == nullptr || instance->IsCollisionTarget() == 0 ||
            (instance->flags & Instance::kFlagMoveable) != 0) {
            continue;
        }
        float boxMin[3];
        float boxMax[3];
        InstanceBoundingBox(instance, boxMin, boxMax);
        for (int k = 0; k < 3; ++k) {
            lo[k] = boxMin[k] < lo[k] ? boxMin[k] : lo[k];
            hi[k] = boxMax[k] > hi[k] ? boxMax[k] : hi[k];
        }
    }
    // All three axes must have depth, though the grid takes only x and z from them: a flat ground
    // plane alone, with hi[1] equal to lo[1], leaves the earlier extent in place.
    if (count == 0 || !(hi[0] > lo[0] && hi[1] > lo[1] && hi[2] > lo[2])) {
        TRACE(1, "Could not get extents of scene ... numInstances=%d", count);
        return 0;
    }
    grid.SetExtent(lo[0], hi[0], lo[2], hi[2]);
    return 0;
}

void SearchGrid::Clear() {
    grid.Clear();
}

void SearchGrid::ResetMoving() {
    grid.ResetMoving();
}

void SearchGrid::AddMoving(LooseObject* record) {
    grid.Add(CollisionGrid::kMoving, record);
}

void SearchGrid::AddResting(LooseObject* record) {
    grid.Add(CollisionGrid::kResting, record);
}

void SearchGrid::AddStatic(LooseObject* record) {
    grid.Add(CollisionGrid::kStatic, record);
}

void SearchGrid::RemoveMoving(LooseObject* record) {
    grid.Remove(CollisionGrid::kMoving, record);
}

void SearchGrid::RemoveResting(LooseObject* record) {
    grid.Remove(CollisionGrid::kResting, record);
}

uint32_t SearchGrid::TestNearObjects(Vehicle* vehicle, const float (&centre)[3], float radius) {
    return grid.Query(centre, radius, CollisionGrid::kMoving, CollisionGrid::kResting, nullptr,
                      [vehicle](GridRecord* found) {
                          auto& record = static_cast<LooseObject&>(*found);
                          // The car can meet its own record in the lists; without this test it
                          // would collide with itself.
                          if (record.kind == LooseObject::kKindVehicle && record.vehicle == vehicle) {
                              return;
                          }
                          LooseObject::TestAgainstVehicle(record, *vehicle);
                      });
}

uint32_t SearchGrid::TestNearStatic(Instance* instance, const float (&centre)[3], float radius, int* tested) {
    int count = 0;
    const uint32_t stamp = grid.Query(centre, radius, CollisionGrid::kStatic, CollisionGrid::kStatic, nullptr,
                                      [instance, &count](GridRecord* found) {
                                          auto& record = static_cast<LooseObject&>(*found);
                                          instance->TestProbes(record.instance, ProbeTable::kTestFaces);
                                          ++count;
                                      });
    if (tested != nullptr) {
        *tested = count;
    }
    return stamp;
}
