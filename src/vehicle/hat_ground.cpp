/*
 * Gathers the drivable faces of the engine's scene into a mesh and has the track's height tree
 * built from it or loaded from a cache file. BuildOrLoadGround names the files and hands the tree
 * a callback; that leads through BuildGroundMesh to CollectGround, which filters the faces by
 * flag, material and slope. The surface table passed as fx gives the material indices stored with
 * the triangles, so it must be read before.
 */
#include "vehicle/hat_ground.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/config.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/instance_util.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "physics/ground/hat_mesh.h"
#include "track/terrain_materials.h"

HatTree gHatTree;

namespace {

// A face counts as ground when its unit normal's y is at least this.
constexpr float kMinGroundNormalY = 0.001f;

HatPoint PointOf(const Vector3& v) {
    return HatPoint{v.x, v.y, v.z};
}

} // namespace

void CollectGround(Scene& scene, const TerrainMaterials& fx, HatMesh& collected) {
    // Faces come in runs of one material: the lookup is repeated only when the name changes.
    char previous[Material::kNameSize] = {};
    // These match the empty previous name: a first face without a material needs no lookup and is
    // counted as having no surface.
    int index = -1;
    const SurfaceMaterial* surface = nullptr;
    int refused = 0;
    // Faces marked as ground whose material has no surface with grip: left out, and said so.
    int ungrounded = 0;
    char firstUngrounded[Material::kNameSize] = {};
    const int32_t instances = scene.GetInstanceCount();
    for (int32_t i = 0; i < instances; ++i) {
        const Instance* instance = scene.GetInstance(i);
        if (instance == nullptr) {
            continue;
        }
        const int32_t surfaces = instance->GetSurfaceCount();
        for (int32_t s = 0; s < surfaces; ++s) {
            const MeshSurface* mesh = instance->GetSurface(s);
            if (mesh == nullptr || (mesh->flags & MeshSurface::kFlagHeightTarget) == 0) {
                continue;
            }
            const int32_t faces = mesh->GetFaceCount();
            for (int32_t f = 0; f < faces; ++f) {
                const Material* material = mesh->GetFaceMaterial(f);
                const char* name = material != nullptr ? material->name : "";
                if (std::strcmp(name, previous) != 0) {
                    std::snprintf(previous, sizeof previous, "%s", name);
                    index = fx.FindMaterial(name);
                    surface = fx.MaterialIndex(index);
                }
                // AddGroundTriangle takes the index as 16 bits, so 32767 still fits while 32768
                // would turn negative in the cast.
                if (surface == nullptr || surface->ground.dryGrip == 0.0f ||
                    index > std::numeric_limits<int16_t>::max()) {
                    // The count goes up for each such face, but the name is kept for the first one
                    // alone, for the single trace line at the end.
                    if (ungrounded++ == 0) {
                        std::snprintf(firstUngrounded, sizeof firstUngrounded, "%s", name);
                    }
                    continue;
                }
                Vector3 p0, p1, p2, normal;
                mesh->GetFaceVertices(f, &p0, &p1, &p2);
                // Written as a negated comparison so that a NaN normal is dropped too. Walls and
                // faces turned down, such as a y of 0 or -1, go without being counted.
                if (TriangleNormal(p0, p1, p2, normal) != 0 || !(normal.y >= kMinGroundNormalY)) {
                    continue;
                }
                if (!collected.AddGroundTriangle(PointOf(p0), PointOf(p1), PointOf(p2),
                                                 static_cast<int16_t>(index))) {
                    ++refused;
                }
            }
        }
    }
    if (refused > 0) {
        TRACE(1, "%d ground faces left out of the HAT: too large or not finite", refused);
    }
    if (ungrounded > 0) {
        TRACE(1,
              "%d ground faces left out of the HAT: their material has no surface with grip in the track's "
              "terrain file (the first: \"%s\")",
              ungrounded, firstUngrounded);
    }
}

// The raw triangles live in a local mesh that goes away on return; final receives the finished one
// and is left untouched without a scene.
void BuildGroundMesh(Scene* scene, const TerrainMaterials& fx, HatMesh& final) {
    if (scene == nullptr) {
        return;
    }
    HatMesh collected;
    CollectGround(*scene, fx, collected);
    BuildFinalGroundMesh(collected, final);
}

HatOutcome BuildOrLoadGround(HatTree& tree, const TerrainMaterials& fx, const GroundSources& sources) {
    HatCacheFiles files;
    files.cache = HatCachePath(sources.logFolder, sources.sceneFile);
    // A std::string must not be made from a null pointer, so null names become empty ones.
    files.scene = sources.sceneFile != nullptr ? sources.sceneFile : "";
    files.terrain = sources.terrainPath != nullptr ? sources.terrainPath : "";
    files.alwaysRebuild = sources.alwaysRebuild;
    // The fits want double precision; the engine keeps the x87 unit at 24 bits once it has started.
    const bool engineStarted = gEngineRecords.transformRoutines != nullptr;
    // The 0 is a filler for the case where nothing was changed; the same flag guards the restore,
    // so it is not written back.
    const uint32_t precision = engineStarted ? FpuSetPrecision(kFpuPrecision53) : 0;
    const HatOutcome outcome = tree.BuildOrLoad(
        files, fx.Ground(), [&](HatMesh& final) { BuildGroundMesh(sources.scene, fx, final); });
    if (engineStarted) {
        FpuRestorePrecision(precision);
    }
    return outcome;
}

double SessionWetGripDrop() {
    return LargestWetGripDrop(gTerrainMaterials.Ground());
}
