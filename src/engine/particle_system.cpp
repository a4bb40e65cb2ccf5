/*
 * Builds particle systems from a descriptor or a mesh, tracks which particles are active and draws
 * them through gGfxDevice. Build fills the CPU side (materials, template vertices, indices), and
 * CreateDeviceResources must then make the buffers before Render draws anything.
 * kFlagPerParticleVertices picks one of two modes. Without it, active particles form a linked list
 * and Render transforms one shared template for each of them every frame. With it, each active
 * particle holds a block of the vertex buffer that the caller writes, and active blocks stay
 * packed at the front so that one draw covers them. Scene keeps its systems in a linked list and
 * deletes them.
 */
#include "engine/particle_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mts_reader.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

constexpr char kMeshError[] = "Some MTS init error";
constexpr char kNotTriangleList[] = "Particle must be a trilist";
constexpr char kTemplateInstanceName[] = "PTEMP";

// Indices are 16 bits wide, so a chunk's buffer can hold at most this many vertices.
constexpr int64_t kMaxChunkVertices = 65536;

// Buffer-pair flags: a shared-template system rewrites every vertex it draws each frame, so its buffer
// may be discarded on lock; per-particle blocks must survive between locks.
constexpr uint32_t kTemplateBufferFlags = 0x22;
constexpr uint32_t kBlockBufferFlags = 0x12;

// Material flag bits that BuildFromDesc turns into chunk flags 0x1 and 0x2.
constexpr uint32_t kMaterialChunkFlag1 = 0x8;
constexpr uint32_t kMaterialChunkFlag2 = 0x10;

// The quad in the xy plane facing -z, and its two faces.
constexpr float kQuadCorners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
constexpr float kQuadCoords[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
// The last six indices wind the other way and split the quad along corners 1-3 instead of 0-2, so
// taking the first 6 gives one side and all 12 give both.
constexpr uint16_t kQuadIndices[12] = {0, 1, 2, 2, 3, 0, 3, 2, 1, 1, 0, 3};
constexpr int32_t kQuadVertices = 4;
// Ties the descriptor's limits to the 16-bit index range: 65536 / 4 corners allows 16384 quads.
static_assert(ParticleSystemDesc::kMaxParticles == kMaxChunkVertices &&
              ParticleSystemDesc::kMaxQuads * kQuadVertices == kMaxChunkVertices);
constexpr int32_t kQuadSingleIndices = 6;
constexpr int32_t kQuadDoubleIndices = 12;

// Box corners as signs of the half side; faces (a, b, c, d) drawn as (a, b, c), (c, d, a).
constexpr float kBoxCorners[8][3] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                                     {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1}};
constexpr uint16_t kBoxFaces[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                      {4, 5, 1, 0}, {4, 0, 3, 7}, {1, 5, 6, 2}};
constexpr int32_t kBoxVertices = 8;
// Six faces of two triangles with three indices each; this must match what BuildFromDesc expands
// from kBoxFaces, since Render multiplies it by the active count in block mode.
constexpr int32_t kBoxIndices = 36;

// A zero alpha counts as not given: 0x00FF8040 becomes 0xFFFF8040, while any other alpha, even 1,
// is kept.
uint32_t OpaqueWhenClear(uint32_t color) {
    return (color & 0xFF000000u) == 0 ? color | 0xFF000000u : color;
}

// Looks for a zero byte inside the fixed-size field, so that code reading the field as a string
// stops within it.
bool Terminated(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

// Red, green and blue of the template scaled by the particle's ((t + 1) x p / 256); the alpha is the
// particle's times the light intensity, rounded and held within a byte.
uint32_t Modulate(uint32_t templateColor, uint32_t particleColor, float intensity) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t t = templateColor >> shift & 0xFF;
        const uint32_t p = particleColor >> shift & 0xFF;
        // The + 1 lets a white template pass the particle's value through: (255 + 1) * 200 / 256 =
        // 200. The largest result is 255, so no channel spills into the next.
        out |= ((t + 1) * p / 256) << shift;
    }
    float alpha = std::round(static_cast<float>(particleColor >> 24) * intensity);
    // Without the upper limit a bright light would wrap the byte: 200 at intensity 1.5 gives 300,
    // which the shift below would cut to 44.
    alpha = alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
    return out | static_cast<uint32_t>(alpha) << 24;
}

// Leaves the normal as MeshVertex constructs it; BuildFromMesh fills it in afterwards.
MeshVertex TemplateVertex(float x, float y, float z, uint32_t color, float u, float v) {
    MeshVertex vertex;
    vertex.position = {x, y, z};
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

// One particle's vertices of the descriptor shapes. Box texture coordinates project the texture along z
// (the front and back faces show it whole, the sides its edges).
void AppendQuad(std::vector<MeshVertex>& vertices, uint32_t color) {
    for (int k = 0; k < kQuadVertices; ++k) {
        vertices.push_back(TemplateVertex(kQuadCorners[k][0], kQuadCorners[k][1], 0.0f, color,
                                          kQuadCoords[k][0], kQuadCoords[k][1]));
    }
}

// half is half the side length, so the box is centred on the particle's origin.
void AppendBox(std::vector<MeshVertex>& vertices, uint32_t color, float half) {
    for (const auto& c : kBoxCorners) {
        vertices.push_back(TemplateVertex(c[0] * half, c[1] * half, c[2] * half, color,
                                          c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 0.0f : 1.0f));
    }
}

// The normal is written as zero even when the template has one, and only the first texture
// coordinate pair is set, which is why CreateBuffers assigns a fresh DeviceVertex before calling
// this.
void WriteDeviceVertex(DeviceVertex& out, const MeshVertex& in) {
    out.x = in.position.x;
    out.y = in.position.y;
    out.z = in.position.z;
    out.nx = 0.0f;
    out.ny = 0.0f;
    out.nz = 0.0f;
    out.diffuse = in.color;
    out.specular = 0;
    out.tex[0][0] = in.u;
    out.tex[0][1] = in.v;
}

// Positions and colours of one block to another; texture coordinates stay.
void CopyBlock(DeviceVertex* to, const DeviceVertex* from, int32_t count) {
    // The coordinates need no move because the builders fill every block from the same template.
    // The two blocks must not be the same one, which DeactivateParticle checks beforehand.
    for (int32_t k = 0; k < count; ++k) {
        to[k].x = from[k].x;
        to[k].y = from[k].y;
        to[k].z = from[k].z;
        to[k].diffuse = from[k].diffuse;
    }
}

// Name, particles (each with its index as slot and the descriptor colour), the slot array and the copied
// scale and size of a system being built.
void StartParticles(ParticleSystem& system, const ParticleSystemDesc& desc, bool upperName) {
    // The descriptor's name field is as large as the system's and checked for its terminator.
    if (upperName) {
        // Descriptor systems get an upper-case name, mesh systems keep the spelling they were
        // given.
        CopyUpperCased(desc.name, system.name, sizeof system.name);
    } else {
        std::memcpy(system.name, desc.name, sizeof system.name);
    }
    system.particleCount = desc.particleCount;
    system.particles.resize(static_cast<size_t>(desc.particleCount));
    for (int32_t i = 0; i < desc.particleCount; ++i) {
        system.particles[static_cast<size_t>(i)].vertexSlot = i;
        system.particles[static_cast<size_t>(i)].color = OpaqueWhenClear(desc.color);
    }
    // Sized once for every particle, so ActivateParticle can store at index activeCount without
    // growing the array; null marks a block nobody holds.
    system.activeArray.assign(static_cast<size_t>(desc.particleCount), nullptr);
    system.scaleX = desc.scaleX;
    system.scaleY = desc.scaleY;
    system.scaleZ = desc.scaleZ;
    system.size = desc.size;
}

// A scene loaded without a device loads no pictures: its archives are closed once it is prepared, so a
// system added later would fail on the first track texture it tried, and the session with it.
int LoadSceneTextures(Scene& scene) {
    if ((scene.settings & Scene::kSettingNoDevice) != 0) {
        return kEngineOk;
    }
    return scene.materialLib.LoadTextures();
}

} // namespace

// Clearing the text here means that a message found after a failed build was set after the
// descriptor was made. Some refusals, such as a particle count of zero, set no text of their own.
ParticleSystemDesc::ParticleSystemDesc() {
    ClearEngineErrorText();
}

// Gives back material references and device buffers when the owner only deletes the system. After
// an explicit Release there is nothing left to give back, so running it twice does no harm.
ParticleSystem::~ParticleSystem() {
    Release();
}

// Both paths begin with Release and fill the system only after their last check, so a system can
// be built again, and a failed build leaves it without particles or chunks.
int ParticleSystem::Build(const ParticleSystemDesc& desc) {
    return (desc.flags & ParticleSystemDesc::kFlagMesh) != 0 ? BuildFromMesh(desc) : BuildFromDesc(desc);
}

int ParticleSystem::BuildFromDesc(const ParticleSystemDesc& desc) {
    Release();
    if (!Terminated(desc.name, sizeof desc.name) || !Terminated(desc.textureName, sizeof desc.textureName) ||
        !Terminated(desc.secondTextureName, sizeof desc.secondTextureName)) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    // Everything the descriptor can be refused for is checked before the library gains a material.
    const bool quads = (desc.flags & ParticleSystemDesc::kFlagQuads) != 0;
    // Quads win when both shape flags are set.
    const bool boxes = !quads && (desc.flags & ParticleSystemDesc::kFlagBoxes) != 0;
    // The refused flag matters only when quads are not asked for.
    if (desc.particleCount <= 0 || (!quads && (desc.flags & ParticleSystemDesc::kFlagRefused) != 0)) {
        return kEngineError;
    }
    // The vertex check further down cannot catch this when no shape is chosen, because its product
    // is then zero.
    if (desc.particleCount > ParticleSystemDesc::kMaxParticles) {
        SetEngineErrorText(kVertexBufferError);
        return kEngineError;
    }
    // Both facing flags imply a single side, which halves a quad from 12 indices to 6.
    const bool singleSided =
        (desc.flags & (ParticleSystemDesc::kFlagSingleSided | ParticleSystemDesc::kFlagFaceView |
                       ParticleSystemDesc::kFlagTurnToView)) != 0;
    // With neither shape flag both counts stay zero: the system is still built, with one empty
    // chunk that CreateBuffers passes over.
    int32_t vertices = 0;
    int32_t indices = 0;
    if (quads) {
        vertices = kQuadVertices;
        indices = singleSided ? kQuadSingleIndices : kQuadDoubleIndices;
    } else if (boxes) {
        vertices = kBoxVertices;
        indices = kBoxIndices;
    }
    // Multiplied in 64 bits before comparing. 8192 boxes give exactly 65536 vertices and pass;
    // 8193 give 65544 and are refused.
    if (static_cast<int64_t>(vertices) * desc.particleCount > kMaxChunkVertices) {
        SetEngineErrorText(kVertexBufferError);
        return kEngineError;
    }
    // The material goes into the library of the first scene in the engine's list, whichever scene
    // the system is later added to.
    Scene* scene = gEngineRecords.sceneListHead;
    if (scene == nullptr) {
        SetEngineErrorText(kMtsErrorSceneMatlib);
        return kEngineError;
    }
    MaterialLib& library = scene->materialLib;
    // The system's name doubles as the material's name. Textures are loaded only once the material
    // has been added.
    if (library.AddMaterial(desc.name, desc.materialFlags, desc.stageFlags, desc.textureName,
                            desc.secondTextureName, desc.stageColor) != kEngineOk ||
        LoadSceneTextures(*scene) != kEngineOk) {
        return kEngineError;
    }
    // AddMaterial returns only a status, so the material is fetched by the name it was just added
    // under.
    Material* material = library.FindMaterial(desc.name);
    if (material == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }

    const uint32_t color = OpaqueWhenClear(desc.color);
    StartParticles(*this, desc, true);

    chunkCount = 1;
    chunks.resize(1);
    writtenVertices.assign(1, 0);
    writtenIndices.assign(1, 0);
    MeshChunk& chunk = chunks[0];
    // This reference belongs to the system and is handed back in Release.
    material->AddRef();
    chunk.material = material;
    // The descriptor's blend counts only for a blended material; otherwise the default pair is
    // used.
    const uint32_t blend =
        (desc.materialFlags & Material::kFlagBlended) != 0 ? desc.blend : ParticleSystemDesc::kDefaultBlend;
    // The two factors are packed in one word, low half first: 0x00060005 calls SetBlend(5, 6).
    material->SetBlend(static_cast<int32_t>(blend & 0xFFFF), static_cast<int32_t>(blend >> 16));
    // A material may have no stages, and then stages[0] does not exist.
    if (material->StageCount() > 0) {
        material->stages[0].SetColor(desc.stageColor);
        material->stages[0].SetAlphaLevel(desc.alphaLevel);
    }
    chunk.flags = ((desc.materialFlags & kMaterialChunkFlag1) != 0 ? 0x1u : 0u) |
                  ((desc.materialFlags & kMaterialChunkFlag2) != 0 ? 0x2u : 0u);
    // Both facing flags may end up set here; Render lets kFlagTurnToView win.
    if ((desc.flags & ParticleSystemDesc::kFlagFaceView) != 0) {
        flags |= kFlagFaceView | kFlagSingleSided;
    }
    if ((desc.flags & ParticleSystemDesc::kFlagTurnToView) != 0) {
        flags |= kFlagTurnToView | kFlagSingleSided;
    }
    if ((desc.flags & ParticleSystemDesc::kFlagSingleSided) != 0) {
        flags |= kFlagSingleSided;
    }
    flags |= quads ? kFlagQuads : (boxes ? kFlagBoxes : 0u);
    verticesPerParticle = vertices;
    indicesPerParticle = indices;

    const bool blocks = (desc.flags & ParticleSystemDesc::kFlagPerParticleVertices) != 0;
    if (blocks) {
        flags |= kFlagPerParticleVertices;
    }
    // Block mode keeps a CPU copy for every particle, so 100 quads take 400 vertices; shared mode
    // keeps the 4 of a single one. The indices are stored once in either mode, and CreateBuffers
    // repeats them.
    const int32_t copies = blocks ? particleCount : 1;
    chunk.vertices.reserve(static_cast<size_t>(vertices) * static_cast<size_t>(copies));
    // The vertices > 0 test keeps a system without a shape from falling through to AppendBox.
    for (int32_t n = 0; n < copies && vertices > 0; ++n) {
        if (quads) {
            AppendQuad(chunk.vertices, color);
        } else {
            // The half side differs between the modes, so a box does not have the same size in
            // both.
            AppendBox(chunk.vertices, color, blocks ? kBoxHalfBlock : kBoxHalfShared);
        }
    }
    if (quads) {
        // The first 6 entries or all 12, as chosen by the single-sided test above.
        chunk.indices.assign(kQuadIndices, kQuadIndices + indices);
    } else if (boxes) {
        for (const auto& f : kBoxFaces) {
            chunk.indices.insert(chunk.indices.end(), {f[0], f[1], f[2], f[2], f[3], f[0]});
        }
    }
    return kEngineOk;
}

int ParticleSystem::BuildFromMesh(const ParticleSystemDesc& desc) {
    Release();
    if (!Terminated(desc.name, sizeof desc.name) || !Terminated(desc.meshName, sizeof desc.meshName)) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    if (desc.particleCount <= 0) {
        return kEngineError;
    }
    if (desc.particleCount > ParticleSystemDesc::kMaxParticles) {
        SetEngineErrorText(kVertexBufferError);
        return kEngineError;
    }
    Scene* scene = gEngineRecords.sceneListHead;
    // Owns the loaded mesh only for the length of this function; every return destroys it, so
    // whatever the system keeps has to be copied or referenced.
    auto temporary = std::make_unique<Instance>();
    if (scene == nullptr || temporary->LoadNamedMesh(kTemplateInstanceName, desc.meshName) != kEngineOk) {
        // Replaces any more detailed text the loader may have set.
        SetEngineErrorText(kMeshError);
        return kEngineError;
    }
    // Only the first surface serves as the template.
    MeshSurface* surface = temporary->firstSurface;
    if (surface == nullptr || (surface->flags & MeshSurface::kFlagTriangleList) == 0) {
        SetEngineErrorText(kNotTriangleList);
        return kEngineError;
    }
    // Each chunk has its own vertex buffer and index range, so each is checked alone. A 200-vertex
    // chunk allows 327 particles (65400 vertices), while 328 would need 65600.
    for (const MeshChunk& c : surface->chunks) {
        if (static_cast<int64_t>(c.VertexCount()) * desc.particleCount > kMaxChunkVertices) {
            SetEngineErrorText(kVertexBufferError);
            return kEngineError;
        }
    }
    surface->Build(0);
    if (LoadSceneTextures(*scene) != kEngineOk) {
        return kEngineError;
    }

    StartParticles(*this, desc, false);
    const bool blocks = (desc.flags & ParticleSystemDesc::kFlagPerParticleVertices) != 0;
    chunkCount = static_cast<int32_t>(surface->chunks.size());
    chunks.resize(surface->chunks.size());
    writtenVertices.assign(chunks.size(), 0);
    writtenIndices.assign(chunks.size(), 0);
    for (size_t c = 0; c < chunks.size(); ++c) {
        const MeshChunk& source = surface->chunks[c];
        MeshChunk& chunk = chunks[c];
        // The system takes its own reference because the temporary instance is gone when this
        // function returns. A chunk may also have no material, and Release passes over it.
        chunk.material = source.material;
        if (chunk.material != nullptr) {
            chunk.material->AddRef();
        }
        chunk.flags = source.flags;
        chunk.fileMaterial = source.fileMaterial;
        const int32_t copies = blocks ? particleCount : 1;
        chunk.vertices.reserve(source.vertices.size() * static_cast<size_t>(copies));
        for (int32_t n = 0; n < copies; ++n) {
            for (const MeshVertex& v : source.vertices) {
                // Modulate ignores the template's alpha, but block mode copies this colour
                // straight into the device vertex, so it is made opaque here.
                MeshVertex vertex =
                    TemplateVertex(v.position.x, v.position.y, v.position.z, v.color | 0xFF000000u, v.u, v.v);
                vertex.normal = v.normal;
                chunk.vertices.push_back(vertex);
            }
        }
        chunk.indices = source.indices;
    }
    // The per-particle counts describe chunk 0, the one chunk that the block-mode code locks,
    // fills and draws.
    if (!chunks.empty()) {
        verticesPerParticle = static_cast<int32_t>(surface->chunks[0].vertices.size());
        indicesPerParticle = chunks[0].IndexCount();
    }
    // Unlike in BuildFromDesc the two facing flags exclude each other here, and neither sets
    // kFlagSingleSided, since the mesh brings its own faces.
    if ((desc.flags & ParticleSystemDesc::kFlagTurnToView) != 0) {
        flags |= kFlagTurnToView;
    } else if ((desc.flags & ParticleSystemDesc::kFlagFaceView) != 0) {
        flags |= kFlagFaceView;
    }
    flags |= kFlagMesh | (blocks ? kFlagPerParticleVertices : 0u);
    return kEngineOk;
}

int ParticleSystem::CreateDeviceResources() {
    if ((flags & kFlagDeviceResources) != 0) {
        return kEngineOk;
    }
    // A failure may come after some chunks already have buffers, so everything is released and the
    // flag stays clear, which allows another attempt.
    if (CreateBuffers() != kEngineOk) {
        ReleaseBuffers();
        return kEngineError;
    }
    flags |= kFlagDeviceResources;
    return kEngineOk;
}

// The chunks' CPU vertices and indices stay, so CreateDeviceResources can make the buffers again,
// for instance on a new device.
int ParticleSystem::ReleaseDeviceResources() {
    ReleaseBuffers();
    flags &= ~kFlagDeviceResources;
    return kEngineOk;
}

int ParticleSystem::CreateBuffers() {
    const bool blocks = (flags & kFlagPerParticleVertices) != 0;
    for (MeshChunk& chunk : chunks) {
        // A template holds one particle; blocks hold every particle's.
        const int32_t templateVertices = blocks ? chunk.VertexCount() / particleCount : chunk.VertexCount();
        const int64_t totalVertices = static_cast<int64_t>(templateVertices) * particleCount;
        const int64_t totalIndices = static_cast<int64_t>(chunk.IndexCount()) * particleCount;
        // An empty chunk is not an error: a system without a shape still gets its device flag.
        if (totalVertices == 0 || totalIndices == 0) {
            continue;
        }
        // Keeps the 16-bit cast of t + p * templateVertices below from wrapping.
        if (totalVertices > kMaxChunkVertices) {
            SetEngineErrorText(kVertexBufferError);
            return kEngineError;
        }
        BufferPair& pair = chunk.buffers;
        // Flags and counts must be set before AllocateBuffers, which is handed nothing but the
        // pair.
        pair.bufferFlags = blocks ? kBlockBufferFlags : kTemplateBufferFlags;
        pair.vertexCount = static_cast<int32_t>(totalVertices);
        pair.indexCount = static_cast<int32_t>(totalIndices);
        if (gGfxDevice.AllocateBuffers(&pair) != kEngineOk) {
            SetEngineErrorText(kVertexBufferError);
            return kEngineError;
        }
        gGfxDevice.LockBuffers(&pair, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
        // One of the two locks may have succeeded, so both are undone here; the caller then
        // releases the buffers.
        if (pair.vertices == nullptr || pair.indices == nullptr) {
            gGfxDevice.UnlockBuffers(&pair, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
            SetEngineErrorText(kVertexBufferError);
            return kEngineError;
        }
        // Indices for every particle are written once and stay valid, as active particles always
        // fill the front of the vertex buffer. With 4 template vertices, index 3 of particle 2
        // becomes 3 + 2 * 4 = 11.
        uint16_t* index = pair.indices;
        for (int32_t p = 0; p < particleCount; ++p) {
            for (uint16_t t : chunk.indices) {
                *index++ = static_cast<uint16_t>(t + p * templateVertices);
            }
        }
        // Active blocks get their particle's template again (a new device lost what the caller wrote);
        // the others their own, for the texture coordinates.
        auto* device = static_cast<DeviceVertex*>(pair.vertices);
        for (int32_t slot = 0; slot < particleCount; ++slot) {
            // Shared mode has only block 0 to copy from.
            int32_t source = 0;
            if (blocks) {
                const Particle* held = slot < activeCount ? activeArray[static_cast<size_t>(slot)] : nullptr;
                // The pointer difference is the particle's number: when slot 0 holds particle 7,
                // template block 7 is copied into it.
                source = held != nullptr ? static_cast<int32_t>(held - particles.data()) : slot;
            }
            for (int32_t k = 0; k < templateVertices; ++k) {
                DeviceVertex& out = device[static_cast<size_t>(slot) * templateVertices + k];
                out = DeviceVertex();
                WriteDeviceVertex(out, chunk.vertices[static_cast<size_t>(source) * templateVertices + k]);
            }
        }
        gGfxDevice.UnlockBuffers(&pair, GfxDevice::kLockVertices | GfxDevice::kLockIndices);
    }
    return kEngineOk;
}

void ParticleSystem::ReleaseBuffers() {
    for (int32_t c = 0; c < chunkCount; ++c) {
        // A buffer may still be locked by a vertex setter, so it is unlocked before it is
        // released.
        UnlockBuffer(c);
        gGfxDevice.ReleaseBuffers(&chunks[static_cast<size_t>(c)].buffers);
    }
    flags &= ~kFlagLocked;
}

void ParticleSystem::Release() {
    for (MeshChunk& chunk : chunks) {
        Material* material = chunk.material;
        if (material == nullptr) {
            continue;
        }
        if ((material->flags & Material::kFlagNotLoaded) != 0) {
            // Never loaded (a scene without a device): only the reference the system took is handed back.
            --material->referenceCount;
            --material->loadCount;
        } else {
            material->ReleaseTextures();
        }
        chunk.material = nullptr;
    }
    // Must run before chunks is cleared, because it reaches the buffers through chunks and
    // chunkCount.
    ReleaseDeviceResources();
    chunks.clear();
    chunkCount = 0;
    writtenVertices.clear();
    writtenIndices.clear();
    particles.clear();
    // activeArray, firstActive and lastActive all point into particles, so they are reset together
    // with it.
    activeArray.clear();
    firstActive = nullptr;
    lastActive = nullptr;
    particleCount = 0;
    activeCount = 0;
    verticesPerParticle = 0;
    indicesPerParticle = 0;
    // The builders only add flags, so they rely on starting from zero.
    flags = 0;
}

// Does not lock anything: the result is null for a bad chunk number or a chunk that is not locked
// at the moment.
DeviceVertex* ParticleSystem::LockedVertices(int32_t chunk) const {
    if (chunk < 0 || chunk >= chunkCount) {
        return nullptr;
    }
    return static_cast<DeviceVertex*>(chunks[static_cast<size_t>(chunk)].buffers.vertices);
}

int ParticleSystem::LockBuffer(int32_t chunk) {
    if (chunk < 0 || chunk >= chunkCount) {
        return kEngineError;
    }
    BufferPair& pair = chunks[static_cast<size_t>(chunk)].buffers;
    // An existing lock is kept, so a run of SetParticleVertex calls shares one lock, which Render
    // ends before it draws.
    if (pair.vertices == nullptr) {
        if (pair.vertexBuffer == nullptr) {
            return kEngineError;
        }
        gGfxDevice.LockBuffers(&pair, GfxDevice::kLockVertices);
        if (pair.vertices == nullptr) {
            return kEngineError;
        }
    }
    flags |= kFlagLocked;
    return kEngineOk;
}

void ParticleSystem::UnlockBuffer(int32_t chunk) {
    if (chunk < 0 || chunk >= chunkCount) {
        return;
    }
    gGfxDevice.UnlockBuffers(&chunks[static_cast<size_t>(chunk)].buffers, GfxDevice::kLockVertices);
    // kFlagLocked stands for the whole system and is dropped only when no chunk is locked any
    // more.
    for (const MeshChunk& c : chunks) {
        if (c.buffers.vertices != nullptr) {
            return;
        }
    }
    flags &= ~kFlagLocked;
}

void ParticleSystem::ActivateParticle(int32_t i) {
    if (activeCount >= particleCount || i < 0 || i >= particleCount) {
        return;
    }
    Particle& p = particles[static_cast<size_t>(i)];
    // Activating twice would link the particle to itself or give it two blocks.
    if ((p.flags & Particle::kFlagActive) != 0) {
        return;
    }
    if ((flags & kFlagPerParticleVertices) == 0) {
        p.next = nullptr;
        // Appending at the tail makes Render visit particles in the order they were activated.
        p.previous = lastActive;
        (lastActive != nullptr ? lastActive->next : firstActive) = &p;
        lastActive = &p;
    } else {
        // Active blocks fill slots 0 to activeCount - 1, so the next free slot is activeCount
        // itself.
        const int32_t slot = activeCount;
        // Without device buffers the lock fails, but the slot is still assigned below;
        // CreateBuffers later finds the particle in activeArray and fills its block.
        if (LockBuffer(0) == kEngineOk) {
            DeviceVertex* device = LockedVertices(0);
            const std::vector<MeshVertex>& templates = chunks[0].vertices;
            for (int32_t k = 0; k < verticesPerParticle; ++k) {
                DeviceVertex& out = device[static_cast<size_t>(slot) * verticesPerParticle + k];
                const MeshVertex& in = templates[static_cast<size_t>(i) * verticesPerParticle + k];
                // The block still holds what its last holder wrote, so position and colour are
                // reset from the particle's template; texture coordinates are already in place.
                out.x = in.position.x;
                out.y = in.position.y;
                out.z = in.position.z;
                out.diffuse = in.color;
            }
        }
        p.vertexSlot = slot;
        activeArray[static_cast<size_t>(slot)] = &p;
    }
    p.flags |= Particle::kFlagActive;
    ++activeCount;
}

void ParticleSystem::DeactivateParticle(int32_t i) {
    if (activeCount <= 0 || i < 0 || i >= particleCount) {
        return;
    }
    Particle& p = particles[static_cast<size_t>(i)];
    if ((p.flags & Particle::kFlagActive) == 0) {
        return;
    }
    if ((flags & kFlagPerParticleVertices) == 0) {
        (p.previous != nullptr ? p.previous->next : firstActive) = p.next;
        (p.next != nullptr ? p.next->previous : lastActive) = p.previous;
        // ActivateParticle sets both links again when the particle is appended anew.
        p.previous = nullptr;
        p.next = nullptr;
    } else {
        const int32_t slot = p.vertexSlot;
        const int32_t lastSlot = activeCount - 1;
        // The last active block moves into the gap to keep the front packed. With 5 active and
        // slot 1 freed, slot 4 moves to slot 1 and slots 0 to 3 remain. If the freed block is the
        // last one, nothing moves.
        if (slot != lastSlot) {
            Particle* last = activeArray[static_cast<size_t>(lastSlot)];
            if (LockBuffer(0) == kEngineOk) {
                DeviceVertex* device = LockedVertices(0);
                CopyBlock(device + static_cast<size_t>(slot) * verticesPerParticle,
                          device + static_cast<size_t>(lastSlot) * verticesPerParticle, verticesPerParticle);
            }
            // The bookkeeping changes even if the lock failed, because CreateBuffers rebuilds the
            // blocks from activeArray.
            last->vertexSlot = slot;
            activeArray[static_cast<size_t>(slot)] = last;
        }
        activeArray[static_cast<size_t>(lastSlot)] = nullptr;
        // No block while inactive, so SetParticleVertex cannot write into another particle's.
        p.vertexSlot = -1;
    }
    p.flags &= ~Particle::kFlagActive;
    --activeCount;
}

// A number out of range is ignored without an error, as in the other setters. Render reads the
// transform only in shared mode; in block mode the caller places vertices with SetParticleVertex.
void ParticleSystem::SetParticlePosition(int32_t i, float x, float y, float z) {
    if (i < 0 || i >= particleCount) {
        return;
    }
    Particle& p = particles[static_cast<size_t>(i)];
    p.transform.SetPosition(x, y, z);
    p.flags |= Particle::kFlagPositionSet;
}

void ParticleSystem::SetParticleScale(int32_t i, float sx, float sy, float sz) {
    if (i < 0 || i >= particleCount) {
        return;
    }
    Particle& p = particles[static_cast<size_t>(i)];
    p.transform.SetScale(sx, sy, sz);
    // Render does not clear this flag, so from now on it rebuilds the particle's rotation rows and
    // scales them again each frame.
    p.flags |= Particle::kFlagScalePending;
}

// A zero alpha is kept here, unlike in the descriptor, so a particle can fade out completely. Only
// shared mode draws with this colour.
void ParticleSystem::SetParticleColor(int32_t i, uint32_t color) {
    if (i < 0 || i >= particleCount) {
        return;
    }
    particles[static_cast<size_t>(i)].color = color;
}

void ParticleSystem::SetActiveCount(int32_t n) {
    const int32_t wanted = std::clamp(n, 0, particleCount);
    // Everything is switched off first, so the particles afterwards are exactly 0 to wanted - 1 in
    // that order, each in the block of its own number. In block mode this also resets their
    // vertices to the template.
    for (int32_t i = 0; i < particleCount; ++i) {
        DeactivateParticle(i);
    }
    for (int32_t i = 0; i < wanted; ++i) {
        ActivateParticle(i);
    }
}

void ParticleSystem::SetParticleRotation(int32_t i, float a, float b, float c) {
    // Facing particles take their rotation from the view in Render, which would overwrite one set
    // here.
    if (i < 0 || i >= particleCount || (flags & (kFlagFaceView | kFlagTurnToView)) != 0) {
        return;
    }
    Particle& p = particles[static_cast<size_t>(i)];
    p.transform.SetOrientation(a, b, c);
    p.flags |= Particle::kFlagRotationSet;
}

void ParticleSystem::SetParticleColorParts(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b,
                                           int32_t base) {
    // Negative parts count as 0 and large ones are held at 255: a = 300, r = -5, g = 128, b = 0
    // gives 0xFF008000.
    auto part = [](int32_t value, int shift) {
        return value >= 0 ? static_cast<uint32_t>(std::min(value, 255)) << shift : 0u;
    };
    uint32_t color = part(a, 24) | part(r, 16) | part(g, 8) | part(b, 0);
    // The base is combined by OR, so it can add bits to the parts but never lower them; a negative
    // base is left out.
    if (base >= 0) {
        color |= static_cast<uint32_t>(base);
    }
    SetParticleColor(i, color);
}

void ParticleSystem::SetParticleVertex(int32_t i, int32_t k, float x, float y, float z, uint32_t color) {
    DeviceVertex* vertex = nullptr;
    if (i >= 0 && i < particleCount && k >= 0 && k < verticesPerParticle && chunkCount == 1 &&
        (flags & kFlagPerParticleVertices) != 0) {
        const int32_t slot = particles[static_cast<size_t>(i)].vertexSlot;
        // Only an active block may be written. The lock is left open for the calls that follow,
        // until Render or a release unlocks the buffer.
        if (slot >= 0 && slot < activeCount && LockBuffer(0) == kEngineOk) {
            vertex = LockedVertices(0) + static_cast<size_t>(slot) * verticesPerParticle + k;
        }
    }
    if (vertex != nullptr) {
        vertex->x = x;
        vertex->y = y;
        vertex->z = z;
        vertex->diffuse = color;
    }
}

// Changes the colour alone and keeps the vertex position; the same conditions hold as for
// SetParticleVertex, and the lock stays open in the same way.
void ParticleSystem::SetParticleVertexColor(int32_t i, int32_t k, uint32_t color) {
    if (i < 0 || i >= particleCount || k < 0 || k >= verticesPerParticle || chunkCount != 1 ||
        (flags & kFlagPerParticleVertices) == 0) {
        return;
    }
    const int32_t slot = particles[static_cast<size_t>(i)].vertexSlot;
    if (slot >= 0 && slot < activeCount && LockBuffer(0) == kEngineOk) {
        LockedVertices(0)[static_cast<size_t>(slot) * verticesPerParticle + k].diffuse = color;
    }
}

void ParticleSystem::Render(Scene* scene, View* view) {
    // The routines are installed when the engine starts, before any device exists.
    const TransformRoutines* routines = gEngineRecords.transformRoutines;
    if ((flags & kFlagDeviceResources) == 0 || activeCount == 0 || chunkCount == 0 || routines == nullptr) {
        return;
    }
    if ((flags & kFlagPerParticleVertices) != 0) {
        // Ends the lock that the vertex setters left open, then draws the packed front blocks: 10
        // active single-sided quads take 40 vertices and 60 indices.
        UnlockBuffer(0);
        gGfxDevice.DrawParticles(scene, &chunks[0], verticesPerParticle * activeCount,
                                 indicesPerParticle * activeCount);
        return;
    }

    const uint32_t facingFlags = flags & (kFlagTurnToView | kFlagFaceView);
    Transform facing;
    // One rotation is worked out per call and shared by all particles. Turn-to-view negates only
    // the view's second angle, face-view all three; without a view, facing keeps its initial
    // rotation.
    if (facingFlags != 0 && view != nullptr) {
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        view->GetOrientation(&a, &b, &c);
        if ((flags & kFlagTurnToView) != 0) {
            facing.SetOrientation(0.0f, -b, 0.0f);
        } else {
            facing.SetOrientation(-a, -b, -c);
        }
    }
    for (int32_t c = 0; c < chunkCount; ++c) {
        // The buffers are refilled from the start on each call. If a lock fails, the vertex
        // pointer stays null and the particle loop passes over that chunk.
        writtenVertices[static_cast<size_t>(c)] = 0;
        writtenIndices[static_cast<size_t>(c)] = 0;
        LockBuffer(c);
    }
    // Without a directional light the particles keep their own alpha.
    float intensity = 1.0f;
    // Only the light that directionalLights points to is asked; further lights have no influence.
    if (scene != nullptr && scene->directionalLights != nullptr) {
        scene->directionalLights->GetIntensity(Light::kDiffuse, &intensity);
    }

    for (Particle* p = firstActive; p != nullptr; p = p->next) {
        Transform& t = p->transform;
        if (facingFlags != 0) {
            // Only the first three rows are replaced by the shared rotation; the position is then
            // set again from the particle's own.
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 4; ++col) {
                    t.matrix.m[row][col] = facing.matrix.m[row][col];
                }
            }
            t.SetPosition(t.position.x, t.position.y, t.position.z);
        } else if ((p->flags & Particle::kFlagScalePending) != 0) {
            // The rows carry last frame's scale: start again from the particle's own rotation.
            t.SetOrientation(t.angles.x, t.angles.y, t.angles.z);
        }
        // Either branch above has just rebuilt the rows, so the scale does not build up from frame
        // to frame.
        if ((p->flags & Particle::kFlagScalePending) != 0) {
            t.SetScale(t.scale.x, t.scale.y, t.scale.z);
        }
        t.ApplyScale();
        for (int32_t c = 0; c < chunkCount; ++c) {
            MeshChunk& chunk = chunks[static_cast<size_t>(c)];
            auto* device = static_cast<DeviceVertex*>(chunk.buffers.vertices);
            if (device == nullptr) {
                continue;
            }
            // Runs on across particles, so the n-th active one starts at n times the template
            // size, exactly where the indices from CreateBuffers expect it.
            int32_t& written = writtenVertices[static_cast<size_t>(c)];
            for (const MeshVertex& v : chunk.vertices) {
                DeviceVertex& out = device[written++];
                Vector3 position;
                routines->TransformPoint(v.position, position, t.matrix);
                out.x = position.x;
                out.y = position.y;
                out.z = position.z;
                // Written again every frame because the template buffer may be discarded when it
                // is locked.
                out.tex[0][0] = v.u;
                out.tex[0][1] = v.v;
                out.diffuse = Modulate(v.color, p->color, intensity);
            }
            // Counts indices without writing any, since CreateBuffers has already laid them out
            // for every particle.
            writtenIndices[static_cast<size_t>(c)] += chunk.IndexCount();
        }
    }

    for (int32_t c = 0; c < chunkCount; ++c) {
        // The vertices must be unlocked before the draw. A chunk that could not be locked has
        // counted no indices and is not drawn.
        UnlockBuffer(c);
        if (writtenIndices[static_cast<size_t>(c)] > 0) {
            gGfxDevice.DrawParticles(scene, &chunks[static_cast<size_t>(c)],
                                     writtenVertices[static_cast<size_t>(c)],
                                     writtenIndices[static_cast<size_t>(c)]);
        }
    }
}

int Scene::AddParticleSystem(ParticleSystem** out, const ParticleSystemDesc& desc) {
    auto* system = new (std::nothrow) ParticleSystem;
    // The system is built before it is linked, so a failed one never enters the scene's list, and
    // the caller gets null.
    if (system == nullptr || system->Build(desc) != kEngineOk) {
        delete system;
        if (out != nullptr) {
            *out = nullptr;
        }
        return kEngineError;
    }
    system->next = nullptr;
    system->previous = nullptr;
    if (firstParticleSystem == nullptr) {
        firstParticleSystem = system;
    } else {
        ParticleSystem* last = firstParticleSystem;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = system;
        system->previous = last;
    }
    ++particleSystemCount;
    if (out != nullptr) {
        *out = system;
    }
    // When Prepare fails, the system is already listed and handed out, so the caller can still
    // remove it with DeleteParticleSystem.
    return Prepare() == kEngineOk ? kEngineOk : kEngineError;
}

int Scene::DeleteParticleSystem(ParticleSystem* system) {
    bool listed = false;
    // Only addresses are compared, so a pointer to a system that no longer exists is not read;
    // null is simply not found.
    for (const ParticleSystem* s = firstParticleSystem; s != nullptr && !listed; s = s->next) {
        listed = s == system;
    }
    // A system of another scene, or one deleted already, is left alone: only listed systems are counted.
    if (!listed) {
        return kEngineOk;
    }
    (system->previous != nullptr ? system->previous->next : firstParticleSystem) = system->next;
    if (system->next != nullptr) {
        system->next->previous = system->previous;
    }
    system->Release();
    delete system;
    if (--particleSystemCount <= 0) {
        particleSystemCount = 0;
        firstParticleSystem = nullptr;
    }
    return kEngineOk;
}
