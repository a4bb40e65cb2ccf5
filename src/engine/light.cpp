/*
 * Computes vertex colours on the CPU and keeps the lights that feed them. A setter that changes a
 * light's colour or pose sends it to the device and marks the current scene for a rebuild. For
 * each surface the scene collects the omni lights in reach and the half vector is worked out; both
 * must be in place before its chunks are lit, because the chunk pass uses them as they stand.
 * Relight then refreshes a chunk's device vertices and calls LightVertices, which gathers the
 * per-chunk terms once and runs the uniform, per-vertex or per-triangle routine.
 */
#include "engine/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_files.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

// Material flag of uniform lighting: the mesh's own vertex colours go to the device unlit. The same bit marks
// a blended material.
constexpr uint32_t kMaterialOwnColours = 0x20;
// Chunk flag bits choosing the lighting routine: per vertex before per triangle; neither is uniform.
constexpr uint32_t kChunkPerVertex = 0x2;
constexpr uint32_t kChunkPerTriangle = 0x1;

// A template so that one switch serves both const and writable colours. An unknown kind gives
// null, which the callers take as nothing to read or write.
template <typename Colours> auto TermOf(Colours& colours, int32_t kind) -> decltype(&colours.ambient) {
    switch (kind) {
    case Light::kAmbient:
        return &colours.ambient;
    case Light::kDiffuse:
        return &colours.diffuse;
    case Light::kSpecular:
        return &colours.specular;
    default:
        return nullptr;
    }
}

// A changed light goes to the device and makes the current scene relight its surfaces.
void LightChanged(Light* light) {
    gGfxDevice.SetLight(light);
    // Without a current scene only the device learns of the change.
    if (Scene* scene = gEngineRecords.sceneListHead) {
        scene->settings |= Scene::kSettingRebuild;
    }
}

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// Rounded and clamped to a byte; NaN gives 0.
uint32_t ToByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    // Large values are cut off before the conversion, so lrint never sees one that would not fit.
    if (value >= 255.0f) {
        return 255;
    }
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<uint32_t>(std::lrint(value));
}

// bgr holds blue, green, red on the 0..255 scale.
uint32_t Pack(uint32_t alpha, const float bgr[3]) {
    // For example alpha 255 with blue 0, green 128 and red 255 gives 0xFFFF8000.
    return alpha << 24 | ToByte(bgr[2]) << 16 | ToByte(bgr[1]) << 8 | ToByte(bgr[0]);
}

// The two arrays are paired by index, so an entry moved in one must move in the other.
MaterialColours ColoursOf(const Material& material) {
    MaterialColours colours;
    const float* sources[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
    ColourTerm* terms[4] = {&colours.diffuse, &colours.ambient, &colours.specular, &colours.emissive};
    for (int i = 0; i < 4; ++i) {
        *terms[i] = ColourTerm{sources[i][0], sources[i][1], sources[i][2], sources[i][3]};
    }
    return colours;
}

// The result is still null when there is no current scene either; the users of this function check
// for that.
Scene* SceneOf(const View* view) {
    return view != nullptr && view->scene != nullptr ? view->scene : gEngineRecords.sceneListHead;
}

// Everything one pass over a chunk needs, computed once per chunk.
struct ChunkLighting {
    const TransformRoutines* routines = nullptr;
    const Material* material = nullptr;
    uint32_t materialFlags = 0;
    float base[3] = {};     // A, with the scene ambient: blue, green, red, 0..255
    float diffuse[3] = {};  // D
    float specular[3] = {}; // S on the 0..1 scale
    // One value for the whole chunk, already a byte; the vertex colours' own alpha enters only
    // through ModulateByVertexColours or the own-colours path of LightUniform.
    uint32_t alpha = 0;
    Vector3 direction; // the directional light's, in mesh coordinates
    Vector3 half;      // the surface's half vector, in mesh coordinates
    Matrix4 world;     // of the owner (identity without one)
    // Borrowed from the surface, not owned. PrepareChunk writes the slot colours through this
    // pointer.
    LightSlot* slots = nullptr;
    int32_t slotCount = 0;
};

// The colour terms of a material under the scene's first directional light. A scene without one lights
// with its ambient colour and the material's emissive colour only.
bool PrepareChunk(const MeshChunk& chunk, const Scene* scene, ChunkLighting& out) {
    out.routines = gEngineRecords.transformRoutines;
    out.material = chunk.material;
    // On false, LightVertices leaves the device colours as they were.
    if (out.routines == nullptr || out.material == nullptr) {
        return false;
    }
    const MeshSurface* surface = chunk.surface;
    const Instance* owner = surface != nullptr ? surface->owner : nullptr;
    const Light* sun = scene != nullptr ? scene->directionalLights : nullptr;
    // Black terms take the place of a missing directional light so that the same calls run either
    // way; the w of 1 keeps the intensity factors below neutral.
    LightColours dark;
    dark.ambient = ColourTerm{0.0f, 0.0f, 0.0f, 1.0f};
    dark.diffuse = ColourTerm{0.0f, 0.0f, 0.0f, 1.0f};
    dark.specular = ColourTerm{0.0f, 0.0f, 0.0f, 1.0f};
    const LightColours& light = sun != nullptr ? sun->colours : dark;
    const MaterialColours colours = ColoursOf(*out.material);
    out.materialFlags = out.material->flags;
    out.routines->VertexColour(scene != nullptr ? scene->ambient : nullptr, light, colours, out.materialFlags,
                               out.base);
    out.routines->LightColour(light, colours, out.diffuse);
    const float intensity = light.diffuse.w;
    // The highlight follows the light's diffuse intensity unless the material asks for its
    // specular colour as stored.
    const float specularFactor =
        (out.materialFlags & Material::kFlagSpecularAsStored) != 0 ? 1.0f : intensity;
    out.specular[0] = colours.specular.b * specularFactor;
    out.specular[1] = colours.specular.g * specularFactor;
    out.specular[2] = colours.specular.r * specularFactor;
    const float alphaFactor = (out.materialFlags & Material::kFlagModulateFactor) != 0 ? intensity : 1.0f;
    // A diffuse w of 0.5 gives 127.5, rounded to 128; with the modulate flag and an intensity of
    // 0.5 it gives 63.75, rounded to 64.
    out.alpha = ToByte(colours.diffuse.w * 255.0f * alphaFactor);

    out.world = owner != nullptr ? owner->worldMatrix : IdentityMatrix();
    // Turning the two directions into mesh coordinates once spares a transform of every normal. A
    // transpose undoes only a rotation, so this relies on a world matrix without scaling.
    const Matrix4 toMesh = owner != nullptr ? owner->transposedWorldMatrix : IdentityMatrix();
    if (sun != nullptr) {
        out.routines->TransformVector(sun->direction, out.direction, toMesh);
    }
    if (surface != nullptr) {
        out.routines->TransformVector(surface->halfVector, out.half, toMesh);
    }

    // The slot colours: each omni light's base term (without the scene ambient) plus its diffuse term.
    if (surface != nullptr && surface->lightSlots != nullptr) {
        out.slots = surface->lightSlots;
        // The count is held within 0 to kLightSlots so that no loop over the slots runs past the
        // array.
        out.slotCount = surface->lightSlotCount < 0 ? 0 : surface->lightSlotCount;
        if (out.slotCount > MeshSurface::kLightSlots) {
            out.slotCount = MeshSurface::kLightSlots;
        }
        // The slot colours depend on the chunk's material, so they are worked out again for each
        // chunk and hold only until the next one of the surface is prepared.
        for (int32_t i = 0; i < out.slotCount; ++i) {
            LightSlot& slot = out.slots[i];
            float a[3] = {};
            float d[3] = {};
            if (slot.light != nullptr) {
                // The null ambient keeps the scene's ambient out of the slots; it is in the base
                // term already and would otherwise be added once more for every omni light.
                out.routines->VertexColour(nullptr, slot.light->colours, colours, out.materialFlags, a);
                out.routines->LightColour(slot.light->colours, colours, d);
            }
            for (int c = 0; c < 3; ++c) {
                slot.colour[c] = a[c] + d[c];
            }
        }
    }
    return true;
}

// The omni sum O at world point q.
void OmniSum(const ChunkLighting& lighting, const Vector3& q, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    for (int32_t i = 0; i < lighting.slotCount; ++i) {
        const LightSlot& slot = lighting.slots[i];
        if (slot.light == nullptr) {
            continue;
        }
        const Vector3 d = Sub(q, slot.light->position);
        const float distanceSquared = Dot(d, d);
        const float range = slot.light->range;
        // Comparing squares leaves the square root to lights in range. The comparison is strict,
        // so a light of range 0 adds nothing even at its own position.
        if (!(range * range > distanceSquared)) {
            continue;
        }
        float factor = 1.0f;
        if ((slot.light->flags & Light::kFlagNoFalloff) == 0) {
            // Linear falloff: with range 10 the reciprocal is 0.1, and a point at distance 4 gets
            // 0.6 of the colour. The normal plays no part in the omni sum.
            factor = 1.0f - std::sqrt(distanceSquared) * slot.reciprocalRange;
        }
        for (int c = 0; c < 3; ++c) {
            out[c] += slot.colour[c] * factor;
        }
    }
}

Vector3 ToWorld(const ChunkLighting& lighting, const Vector3& p) {
    Vector3 q;
    lighting.routines->TransformPoint(p, q, lighting.world);
    return q;
}

// The specular word for normal n (mesh coordinates); 0 when the normal faces away from the half vector.
uint32_t SpecularWord(const ChunkLighting& lighting, const Vector3& n) {
    // Both vectors are in mesh coordinates, so no transform is needed here. Only positive values
    // go on to the table.
    const float s = Dot(n, lighting.half);
    const PowerCurveTable* table = lighting.material->powerTable;
    if (!(s > 0.0f) || table == nullptr) {
        return 0;
    }
    const float level = table->Lookup(s);
    const float colour[3] = {lighting.specular[0] * level, lighting.specular[1] * level,
                             lighting.specular[2] * level};
    return Pack(0, colour);
}

// Reflection-map coordinates into the second texture pair.
void EnvironmentCoordinates(const ChunkLighting& lighting, const View& view, const Vector3& p,
                            const Vector3& n, DeviceVertex& out) {
    // The view holds its position negated, so the sign is turned to get the eye point, as in
    // ComputeHalfVector.
    const Vector3 eye{-view.position[0], -view.position[1], -view.position[2]};
    Vector3 e = Sub(ToWorld(lighting, p), eye);
    const float length = std::sqrt(Dot(e, e));
    // A vertex exactly at the eye keeps a zero vector, which puts both coordinates at 0.5.
    if (length > 0.0f) {
        e = Vector3{e.x / length, e.y / length, e.z / length};
    }
    Vector3 normal;
    lighting.routines->TransformVector(n, normal, lighting.world);
    const float r = Dot(normal, e);
    // Reflects e about the normal and maps x and y from -1..1 to 0..1, so a reflected x of 0.5
    // becomes 0.75. The formula needs a normal of unit length.
    out.tex[1][0] = (2.0f * r * normal.x - e.x) * 0.5f + 0.5f;
    out.tex[1][1] = (2.0f * r * normal.y - e.y) * 0.5f + 0.5f;
}

struct VertexGeometry {
    Vector3 position;
    Vector3 normal;
};

// A deformed chunk has its current positions and normals in the device vertices, while the mesh's
// own vertices still hold the undeformed shape.
VertexGeometry GeometryOf(const MeshChunk& chunk, const DeviceVertex* device, size_t i, bool deformed) {
    if (deformed) {
        const DeviceVertex& d = device[i];
        return VertexGeometry{Vector3{d.x, d.y, d.z}, Vector3{d.nx, d.ny, d.nz}};
    }
    return VertexGeometry{chunk.vertices[i].position, chunk.vertices[i].normal};
}

// Uses no normals: the diffuse term is added at full strength to every vertex, and the omni slots
// are not used.
void LightUniform(const MeshChunk& chunk, const ChunkLighting& lighting, DeviceVertex* device, size_t count) {
    if ((lighting.materialFlags & kMaterialOwnColours) != 0) {
        for (size_t i = 0; i < count; ++i) {
            device[i].diffuse = chunk.vertices[i].color;
        }
        return;
    }
    float colour[3];
    for (int c = 0; c < 3; ++c) {
        colour[c] = lighting.base[c] + lighting.diffuse[c];
    }
    const uint32_t packed = Pack(lighting.alpha, colour);
    for (size_t i = 0; i < count; ++i) {
        device[i].diffuse = packed;
    }
}

void LightPerVertex(const MeshChunk& chunk, const ChunkLighting& lighting, const View* view,
                    DeviceVertex* device, size_t count, bool deformed) {
    for (size_t i = 0; i < count; ++i) {
        const VertexGeometry g = GeometryOf(chunk, device, i, deformed);
        // The light's direction points away from the light, hence the minus sign: with unit
        // vectors c is 1 for a normal facing the light head-on and 0 for one at right angles to
        // it.
        const float c = -Dot(g.normal, lighting.direction);
        float colour[3] = {lighting.base[0], lighting.base[1], lighting.base[2]};
        // A vertex turned away from the directional light keeps the base colour alone and skips
        // the omni sum with its world transform. LightPerTriangle adds the omni sum whichever way
        // the triangle faces.
        if (c > 0.0f) {
            float omni[3] = {};
            if (lighting.slotCount > 0) {
                OmniSum(lighting, ToWorld(lighting, g.position), omni);
            }
            for (int k = 0; k < 3; ++k) {
                colour[k] += lighting.diffuse[k] * c + omni[k];
            }
        }
        device[i].diffuse = Pack(lighting.alpha, colour);
        if ((lighting.materialFlags & Material::kFlagSpecular) != 0) {
            device[i].specular = SpecularWord(lighting, g.normal);
        }
        // Only this routine writes reflection coordinates; the uniform and per-triangle ones leave
        // the second pair alone.
        if ((lighting.materialFlags & Material::kFlagReflection) != 0 && view != nullptr) {
            EnvironmentCoordinates(lighting, *view, g.position, g.normal, device[i]);
        }
    }
}

// One colour per triangle, from its first vertex's normal and the omni sum at its centroid. The centroid is
// taken from the triangle's own vertices, which is where its collision face's centroid lies.
void LightPerTriangle(const MeshChunk& chunk, const ChunkLighting& lighting, DeviceVertex* device,
                      size_t count, bool deformed) {
    // One or two indices left over after the last full triangle are ignored.
    const size_t triangles = chunk.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const uint16_t* corner = &chunk.indices[t * 3];
        // count may be smaller than the mesh's vertex list, so an index is checked before it
        // reaches the device vertices.
        if (corner[0] >= count || corner[1] >= count || corner[2] >= count) {
            continue;
        }
        const VertexGeometry g[3] = {GeometryOf(chunk, device, corner[0], deformed),
                                     GeometryOf(chunk, device, corner[1], deformed),
                                     GeometryOf(chunk, device, corner[2], deformed)};
        float colour[3] = {lighting.base[0], lighting.base[1], lighting.base[2]};
        if (lighting.slotCount > 0) {
            const Vector3 centroid{(g[0].position.x + g[1].position.x + g[2].position.x) / 3.0f,
                                   (g[0].position.y + g[1].position.y + g[2].position.y) / 3.0f,
                                   (g[0].position.z + g[1].position.z + g[2].position.z) / 3.0f};
            float omni[3] = {};
            OmniSum(lighting, ToWorld(lighting, centroid), omni);
            for (int k = 0; k < 3; ++k) {
                colour[k] += omni[k];
            }
        }
        const float c = -Dot(g[0].normal, lighting.direction);
        if (c > 0.0f) {
            for (int k = 0; k < 3; ++k) {
                colour[k] += lighting.diffuse[k] * c;
            }
        }
        const uint32_t packed = Pack(lighting.alpha, colour);
        const bool specular = (lighting.materialFlags & Material::kFlagSpecular) != 0;
        const uint32_t specularWord = specular ? SpecularWord(lighting, g[0].normal) : 0;
        // A vertex shared by several triangles ends up with the colour of the last one, so flat
        // shading shows fully only where triangles have their own vertices. The writes touch
        // colours only, so the geometry read for later triangles is unaffected.
        for (int k = 0; k < 3; ++k) {
            DeviceVertex& v = device[corner[k]];
            v.diffuse = packed;
            if (specular) {
                v.specular = specularWord;
            }
        }
    }
}

// Each device colour channel c, alpha included, becomes (c * (v + 1)) >> 8 with v the mesh's own channel;
// the 1 of each channel is the engine's packed lighting constant.
void ModulateByVertexColours(const MeshChunk& chunk, DeviceVertex* device, size_t count) {
    // Holds one 16-bit field per channel, lowest channel first, which is why the loop shifts by 16
    // here and by 8 in the colours.
    const uint64_t ones = gEngineRecords.lightingConstants[1];
    for (size_t i = 0; i < count; ++i) {
        const uint32_t lit = device[i].diffuse;
        const uint32_t own = chunk.vertices[i].color;
        uint32_t result = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t shift = static_cast<uint32_t>(k) * 8;
            const uint32_t one = static_cast<uint32_t>(ones >> (k * 16) & 0xFFFF);
            const uint32_t c = lit >> shift & 0xFF;
            const uint32_t v = own >> shift & 0xFF;
            // With the constant at 1, a lit value of 200 and an own value of 127 give 200 * 128 >>
            // 8 = 100; an own value of 255 leaves the lit value unchanged and 0 gives 0.
            result |= ((c * (v + one)) >> 8 & 0xFF) << shift;
        }
        device[i].diffuse = result;
    }
}

} // namespace

int Light::Init(const char* lightName, uint32_t type) {
    // The name is built in a zeroed local first, so a name that is too long leaves the light
    // untouched and a shorter one leaves nothing of an old name behind it.
    char copy[kNameSize] = {};
    if (lightName != nullptr) {
        const size_t length = std::strlen(lightName);
        // A name of exactly kNameSize characters is refused too, because the terminating NUL needs
        // a place. A null name gives an empty one.
        if (length >= kNameSize) {
            SetEngineErrorName("Light name too long %s", lightName);
            return kEngineError;
        }
        std::memcpy(copy, lightName, length);
    }
    // The type is added to the flags already set, so a second call with another type keeps both.
    flags |= type;
    std::memcpy(name, copy, sizeof name);
    // Comes last because the device is handed this light, whose name and flags are then in place.
    deviceIndex = gGfxDevice.CreateLight(this);
    return kEngineOk;
}

void Light::ClearName() {
    std::memset(name, 0, sizeof name);
}

// Changes the flag alone; unlike the colour and pose setters below, it sends nothing to the device
// and requests no rebuild.
void Light::SetActive(int32_t on) {
    if (on != 0) {
        flags |= kFlagActive;
    } else {
        flags &= ~kFlagActive;
    }
}

void Light::SetColorRGB(int32_t kind, uint8_t r, uint8_t g, uint8_t b) {
    if (ColourTerm* term = TermOf(colours, kind)) {
        // The channels are stored already multiplied by the term's intensity at this moment: with
        // w at 0.5 each is kept at half its unit value.
        term->r = static_cast<float>(r) * kByteToUnit * term->w;
        term->g = static_cast<float>(g) * kByteToUnit * term->w;
        term->b = static_cast<float>(b) * kByteToUnit * term->w;
    }
    LightChanged(this);
}

void Light::SetColor(int32_t kind, uint32_t rgb) {
    // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8040 gives 255,
    // 128 and 64. The casts drop the top byte.
    SetColorRGB(kind, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                static_cast<uint8_t>(rgb));
}

void Light::SetIntensity(int32_t kind, float value) {
    if (ColourTerm* term = TermOf(colours, kind)) {
        // Only w changes here. The channels keep the scale they got in SetColorRGB, so set the
        // intensity before the colour if the colour is to include it.
        term->w = value;
    }
    LightChanged(this);
}

void Light::GetIntensity(int32_t kind, float* out) const {
    if (out == nullptr) {
        return;
    }
    if (const ColourTerm* term = TermOf(colours, kind)) {
        *out = term->w;
    }
}

void Light::SetDirection(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector cannot be normalised and is stored as given; its dot product with any normal
    // is 0, so the light then adds no directional diffuse in the per-vertex and per-triangle
    // routines.
    if (length > 0.0f) {
        direction = Vector3{x / length, y / length, z / length};
    } else {
        direction = Vector3{x, y, z};
    }
    LightChanged(this);
}

void Light::GetDirection(float* x, float* y, float* z) const {
    if (x != nullptr) {
        *x = direction.x;
    }
    if (y != nullptr) {
        *y = direction.y;
    }
    if (z != nullptr) {
        *z = direction.z;
    }
}

void Light::SetPosition(float x, float y, float z) {
    position = Vector3{x, y, z};
    LightChanged(this);
}

void Light::SetRange(float value) {
    // Light slots hold their own reciprocal of the range, which stays at the old value until
    // CollectSurfaceLights fills them again.
    range = value;
    LightChanged(this);
}

void Scene::CollectSurfaceLights(Instance* instance, MeshSurface* surface, const Matrix4* matrix) {
    // A surface already marked as lit keeps the slots it has.
    if (surface == nullptr || (surface->flags & MeshSurface::kFlagLit) != 0) {
        return;
    }
    // Cleared before the next checks, so a surface that leaves early does not go on using lights
    // from an earlier pass.
    surface->lightSlotCount = 0;
    // The first chunk's flag decides for the whole surface.
    if (surface->lightSlots == nullptr || surface->chunks.empty() ||
        (surface->chunks.front().flags & MeshChunk::kFlagSceneLights) == 0) {
        return;
    }
    Vector3 centre = surface->center;
    if (instance != nullptr) {
        if ((instance->flags & Instance::kFlagMoveable) != 0) {
            // A matrix passed in takes precedence over the instance's own. Its translation row,
            // the instance's origin, serves as the sphere's centre.
            const Matrix4& m = matrix != nullptr ? *matrix : instance->worldMatrix;
            centre = Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
        } else {
            centre = instance->SurfaceWorldCenter(*surface);
        }
    }
    int32_t count = 0;
    // When more lights reach the surface than there are slots, the first ones in list order win,
    // not the nearest or brightest.
    for (Light* light = staticOmniLights; light != nullptr && count < MeshSurface::kLightSlots;
         light = light->next) {
        if (!light->IsActive()) {
            continue;
        }
        const Vector3 d = Sub(light->position, centre);
        const float reach = surface->radius + light->range;
        // The spheres of surface and light must touch: with radius 3 and range 5 the reach is 8,
        // so a light at distance 7 is taken (64 >= 49) and one at 9 is not (64 < 81).
        if (reach * reach >= Dot(d, d)) {
            LightSlot& slot = surface->lightSlots[count++];
            slot.light = light;
            // A zero range gets a reciprocal of 0 rather than a division by zero; OmniSum skips
            // such a light anyway.
            slot.reciprocalRange = light->range != 0.0f ? 1.0f / light->range : 0.0f;
        }
    }
    surface->lightSlotCount = count;
}

void MeshSurface::ComputeHalfVector(const View* view) {
    if (view == nullptr || (flags & kFlagNeedsHalfVector) == 0) {
        return;
    }
    // Set before the search for a light, so a surface without an active directional light is
    // marked as well and keeps its previous half vector.
    flags |= kFlagHalfVectorDone;
    const Scene* scene = SceneOf(view);
    const Light* sun = scene != nullptr ? scene->directionalLights : nullptr;
    while (sun != nullptr && !sun->IsActive()) {
        sun = sun->next;
    }
    if (sun == nullptr) {
        return;
    }
    // One vector, taken from the centre, serves the whole surface, so the view direction does not
    // vary across it.
    const Vector3 centre = owner != nullptr ? owner->SurfaceWorldCenter(*this) : center;
    const Vector3 camera{-view->position[0], -view->position[1], -view->position[2]};
    Vector3 v = Sub(camera, centre);
    const float viewLength = std::sqrt(Dot(v, v));
    if (viewLength > 0.0f) {
        v = Vector3{v.x / viewLength, v.y / viewLength, v.z / viewLength};
    }
    // Subtracting the light's direction adds the vector towards the light. The result is in world
    // space; PrepareChunk turns it into mesh coordinates.
    Vector3 h = Sub(v, sun->direction);
    const float length = std::sqrt(Dot(h, h));
    // When the camera looks from the side opposite the light, the two parts can cancel to zero;
    // the half vector then stays zero and SpecularWord gives no highlight.
    if (length > 0.0f) {
        h = Vector3{h.x / length, h.y / length, h.z / length};
    }
    halfVector = h;
}

void MeshChunk::Relight(const View* view, int32_t lock) {
    uint32_t& state = buffers.bufferFlags;
    // A chunk that is lit and has no relight request costs nothing more than this test.
    if ((state & kBufferLit) != 0 && (state & kBufferRelight) == 0) {
        return;
    }
    state = (state & ~kBufferRelight) | kBufferLit;
    // With lock 0 the caller must have made buffers.vertices usable already, and it stays
    // responsible for unlocking.
    const bool locking = lock != 0 && buffers.vertexBuffer != nullptr;
    if (locking) {
        MeshSurface::LockBuffers(*this, MeshSurface::kLockVertices);
    }
    auto* device = static_cast<DeviceVertex*>(buffers.vertices);
    if (device != nullptr) {
        // The smaller of the mesh's and the buffer's vertex counts bounds every write; a negative
        // buffer count is taken as 0 before the cast, which would otherwise make it huge.
        const size_t count = std::min(vertices.size(), static_cast<size_t>(std::max(buffers.vertexCount, 0)));
        const bool coordinates = (state & kBufferCoordsChanged) != 0;
        for (size_t i = 0; i < count; ++i) {
            // Writes the mesh's own positions back, replacing any deformed ones, which is why
            // LightVertices is called below with deformed 0.
            device[i].x = vertices[i].position.x;
            device[i].y = vertices[i].position.y;
            device[i].z = vertices[i].position.z;
            if (coordinates) {
                device[i].tex[0][0] = vertices[i].u;
                device[i].tex[0][1] = vertices[i].v;
            }
        }
        // Cleared only after the copy, so a request for new coordinates stays pending while there
        // are no vertices to write to.
        state &= ~kBufferCoordsChanged;
        LightVertices(view, 0);
    }
    if (locking) {
        MeshSurface::UnlockBuffers(*this, MeshSurface::kLockVertices);
    }
}

// Does no locking itself: the device vertices must be writable when it is called, as Relight
// arranges.
void MeshChunk::LightVertices(const View* view, int32_t deformed) {
    auto* device = static_cast<DeviceVertex*>(buffers.vertices);
    if (device == nullptr) {
        return;
    }
    ChunkLighting lighting;
    if (!PrepareChunk(*this, SceneOf(view), lighting)) {
        return;
    }
    const size_t count = std::min(vertices.size(), static_cast<size_t>(std::max(buffers.vertexCount, 0)));
    if ((flags & kChunkPerVertex) != 0) {
        LightPerVertex(*this, lighting, view, device, count, deformed != 0);
    } else if ((flags & kChunkPerTriangle) != 0) {
        LightPerTriangle(*this, lighting, device, count, deformed != 0);
    } else {
        LightUniform(*this, lighting, device, count);
    }
    // Has to follow the lighting, since it multiplies the colours just written in place; running
    // it twice over the same colours would darken them twice.
    if (surface != nullptr && (surface->flags & MeshSurface::kFlagExtraLighting) != 0) {
        ModulateByVertexColours(*this, device, count);
    }
}

int32_t Light::GetColor(int32_t kind, uint32_t* out) const {
    // The returned values are the stored channels, so they include the intensity that SetColorRGB
    // multiplied in.
    const ColourTerm* term = kind == 1   ? &colours.ambient
                             : kind == 2 ? &colours.diffuse
                             : kind == 3 ? &colours.specular
                                         : nullptr;
    if (term == nullptr) {
        return -1;
    }
    const auto byte = [](float value) {
        const float scaled = value * 255.0f;
        // Cuts off the fraction instead of rounding as ToByte does: 0.5 gives 127, not 128.
        return scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    if (out != nullptr) {
        *out = byte(term->r) << 16 | byte(term->g) << 8 | byte(term->b);
    }
    return 0;
}

int32_t Light::GetColorParts(int32_t kind, int32_t* red, int32_t* green, int32_t* blue) const {
    uint32_t colour = 0;
    // An unknown kind leaves all three outs untouched.
    if (GetColor(kind, &colour) != 0) {
        return -1;
    }
    if (red != nullptr) {
        *red = static_cast<int32_t>((colour >> 16) & 0xFF);
    }
    if (green != nullptr) {
        *green = static_cast<int32_t>((colour >> 8) & 0xFF);
    }
    if (blue != nullptr) {
        *blue = static_cast<int32_t>(colour & 0xFF);
    }
    return 0;
}
