// The deformation side of a car's graphics: the deformable meshes built from the damage file, and the
// impacts, pit repairs and resets that reach them as game messages.
#include <algorithm>
#include <cmath>

#include "game/setup.h"
#include "physics/car/vehicle_params.h"
#include "presentation/vehgfx.h"
#include "vehicle/car_files.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_slot.h"

void VehicleGraphics::BuildDeformables() {
    DeformRestrictions restrictions;
    if (const VehicleEntry* entry = owner != nullptr ? gVehicleList.Entry(owner->entryIndex) : nullptr) {
        // Only the names of the files the physics file refers to; nothing else of it is read.
        VehicleParams params;
        VehicleSetup setup;
        params.ReadFile(entry->hdvFile.Text(), setup, VehicleParams::kModeNamesOnly,
                        GameVehicleFileContext());
        restrictions.Read(params.damageFile.Text());
    }
    BuildDeformables(restrictions);
}

void VehicleGraphics::BuildDeformables(const DeformRestrictions& restrictions) {
    FreeDeformables();
    if (owner == nullptr || Geometry().body.instance == nullptr) {
        return;
    }
    VehicleGeometry& geometry = Geometry();
    deformables[0].Build(restrictions, &geometry.body);
    deformableCount = 1;
    for (int p = kFrontWing; p < kPartCount && deformableCount < kMaxDeformables; ++p) {
        VehiclePart& part = geometry.parts[p];
        if (part.instance != nullptr && part.attached != 0 && part.enabledAtLoad != 0) {
            deformables[deformableCount++].Build(restrictions, &part);
        }
    }
}

void VehicleGraphics::ApplyImpact(float time, const float (&position)[3], const float (&direction)[3]) {
    if (owner == nullptr) {
        return;
    }
    // The meshes are in the graphics frame, whose origin lies at graphicsOffset in the car frame.
    const float(&graphicsOffset)[3] = Geometry().graphicsOffset;
    const float point[3] = {position[0] - graphicsOffset[0], position[1] - graphicsOffset[1],
                            position[2] - graphicsOffset[2]};
    for (int i = 0; i < std::clamp(deformableCount, 0, kMaxDeformables); ++i) {
        deformables[i].AddImpact(time, point, direction);
    }
}

namespace {

void PostEvent(DeformableMesh* meshes, int count, int32_t kind, float time) {
    if (!std::isfinite(time)) {
        return;
    }
    DeformEvent event;
    event.kind = kind;
    event.time = time;
    for (int i = 0; i < count; ++i) {
        // An undamaged mesh records no repair or reset.
        if (meshes[i].EventCount() > 0) {
            meshes[i].AddEvent(event);
        }
    }
}

} // namespace

void VehicleGraphics::PostDeformEvent1(float time) {
    PostEvent(deformables, std::clamp(deformableCount, 0, kMaxDeformables), DeformEvent::kPitRepair, time);
}

void VehicleGraphics::PostDeformEvent2(float time) {
    PostEvent(deformables, std::clamp(deformableCount, 0, kMaxDeformables), DeformEvent::kReset, time);
}

void VehicleGraphics::RebuildDeformation(float time) {
    if (!std::isfinite(time)) {
        return;
    }
    for (int i = 0; i < std::clamp(deformableCount, 0, kMaxDeformables); ++i) {
        deformables[i].DeformTo(time, -1);
    }
}

void VehicleGraphics::ClearDeformation() {
    for (int i = 0; i < std::clamp(deformableCount, 0, kMaxDeformables); ++i) {
        deformables[i].Clear();
    }
}

void VehicleGraphics::FreeDeformables() {
    deformableCount = std::clamp(deformableCount, 0, kMaxDeformables);
    for (int i = 0; i < deformableCount; ++i) {
        deformables[i].Free();
    }
    deformableCount = 0;
}
