// Damage files as the car's graphics read them: the dent limits, restriction spheres and force fields, then
// a small panel built and dented with them.
#include <cmath>
#include <cstdint>

#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "presentation/deformable_mesh.h"
#include "presentation/vehgfx.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ_DEFORM.INI", data, size);
    DeformRestrictions restrictions;
    restrictions.Read("FUZZ_DEFORM.INI");
    // Every value kept is a finite number and no limit or radius is negative.
    if (!std::isfinite(restrictions.defaultLimitSquared) || restrictions.defaultLimitSquared < 0.0f) {
        __builtin_trap();
    }
    for (const DeformRestrictions::Restriction& r : restrictions.restrictions) {
        if (!std::isfinite(r.radiusSquared) || !std::isfinite(r.limitSquared)) {
            __builtin_trap();
        }
    }
    for (const DeformRestrictions::ForceField& f : restrictions.forceFields) {
        if (!std::isfinite(f.radius * f.radius) || f.radius < 0.0f) {
            __builtin_trap();
        }
    }
    Instance instance;
    auto* surface = new MeshSurface();
    MeshChunk& chunk = surface->chunks.emplace_back();
    for (int i = 0; i < 9; ++i) {
        MeshVertex v;
        v.position = {static_cast<float>(i % 3) * 0.2f - 0.2f, 0.5f, static_cast<float>(i / 3) * 0.2f - 0.2f};
        chunk.vertices.push_back(v);
    }
    MeshFace face;
    face.chunk = &surface->chunks[0];
    face.vertices[0] = 0;
    face.vertices[1] = 1;
    face.vertices[2] = 3;
    surface->faces.push_back(face);
    instance.AppendSurface(surface);
    VehiclePart part;
    part.instance = &instance;
    DeformableMesh mesh;
    mesh.Build(restrictions, &part);
    mesh.AddImpact(1.0f, {0.0f, 0.5f, 0.0f}, {0.0f, -0.4f, 0.1f});
    mesh.DeformTo(0.0f, -1);
    return 0;
}
