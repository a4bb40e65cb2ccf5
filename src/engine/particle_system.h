#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_math.h"
#include "engine/mesh_surface.h"

class Scene;
struct View;

// What the game's effects fill in to ask the scene for a particle system (Scene::AddParticleSystem).
struct ParticleSystemDesc {
    static constexpr size_t kNameSize = 32; // with the terminating NUL
    // The most particles a system holds: its chunk's 16-bit indices reach 65536 vertices, and a quad takes
    // four of them. A larger count is refused, whatever the shape.
    static constexpr int32_t kMaxParticles = 65536;
    static constexpr int32_t kMaxQuads = kMaxParticles / 4;

    // Flags.
    static constexpr uint32_t kFlagQuads = 0x1;
    static constexpr uint32_t kFlagBoxes = 0x2;
    static constexpr uint32_t kFlagRefused = 0x4;
    static constexpr uint32_t kFlagMesh = 0x8; // shape from the template mesh in meshName
    static constexpr uint32_t kFlagFaceView = 0x10;
    static constexpr uint32_t kFlagTurnToView = 0x20; // about the particle's vertical axis only
    static constexpr uint32_t kFlagPerParticleVertices = 0x80;
    static constexpr uint32_t kFlagSingleSided = 0x200;

    static constexpr uint32_t kDefaultColor = 0xFFFFFF;
    static constexpr uint32_t kDefaultBlend = 0x10002;
    static constexpr int32_t kDefaultAlphaLevel = 3;

    // The construction values of every field; clears the last-error text.
    ParticleSystemDesc();

    char name[kNameSize] = {}; // the system's name and the name of the material it makes
    uint32_t flags = 0;
    int32_t particleCount = 0; // capacity, above 0
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    float size = 100.0f;
    char meshName[kNameSize] = {}; // MTS file of the template mesh (flag 0x8)
    uint32_t materialFlags = 0;    // Material flags; 0x8 and 0x10 also become chunk flags 0x1 and 0x2
    uint32_t stageFlags = 0;
    uint32_t color = kDefaultColor; // 0xAARRGGBB; alpha 0 is taken as 0xFF
    // Low 16 bits source factor, high 16 bits destination factor; only blended materials (0x20) keep it.
    uint32_t blend = kDefaultBlend;
    uint32_t stageColor = 0; // key colour of the stage
    int32_t alphaLevel = kDefaultAlphaLevel;
    char textureName[kNameSize] = {};
    char secondTextureName[kNameSize] = {};
};

// One particle of a system.
struct Particle {
    static constexpr uint32_t kFlagActive = 0x40;
    static constexpr uint32_t kFlagPositionSet = 0x1000;
    static constexpr uint32_t kFlagRotationSet = 0x2000;
    static constexpr uint32_t kFlagScalePending = 0x4000;

    uint32_t flags = 0;
    // The particle's index after Build; in a per-particle-vertex system its block in the device buffer
    // while it is active, and -1 once it has been deactivated.
    int32_t vertexSlot = -1;
    uint32_t reserved = 0;
    uint32_t color = 0xFFFFFF; // 0xAARRGGBB
    Transform transform;
    Particle* previous = nullptr; // the active list of a shared-template system
    Particle* next = nullptr;
};

// Many copies of one small shape (quad, box or template mesh) drawn with one draw call per chunk. Owned by
// whoever called Scene::AddParticleSystem (Scene::DeleteParticleSystem frees it; Scene::Release does not).
// Its chunks hold references to materials of the scene's library, so it must be deleted before the scene
// is destroyed. Engine thread only.
//
// In a shared-template system the chunk vertices hold one particle's shape and Render writes a transformed
// copy per active particle into the device buffer every frame. In a per-particle-vertex system (0x80) the
// chunk vertices hold one block per particle; the caller writes the device buffer through
// SetParticleVertex and the system keeps the active blocks packed at the front of the buffer; such a system
// activates, moves and draws the blocks of its first chunk only.
struct ParticleSystem {
    static constexpr size_t kNameSize = 32;

    // Flags: the descriptor's 0x1, 0x2, 0x8, 0x10, 0x20, 0x80, 0x200, and these.
    static constexpr uint32_t kFlagQuads = ParticleSystemDesc::kFlagQuads;
    static constexpr uint32_t kFlagBoxes = ParticleSystemDesc::kFlagBoxes;
    static constexpr uint32_t kFlagMesh = ParticleSystemDesc::kFlagMesh;
    static constexpr uint32_t kFlagFaceView = ParticleSystemDesc::kFlagFaceView;
    static constexpr uint32_t kFlagTurnToView = ParticleSystemDesc::kFlagTurnToView;
    static constexpr uint32_t kFlagPerParticleVertices = ParticleSystemDesc::kFlagPerParticleVertices;
    static constexpr uint32_t kFlagLocked = 0x100; // the vertex buffers are locked for writing
    static constexpr uint32_t kFlagSingleSided = ParticleSystemDesc::kFlagSingleSided;
    static constexpr uint32_t kFlagDeviceResources = 0x400;

    // Half the side of a box: 0.05 in a shared template, 0.5 in per-particle blocks.
    static constexpr float kBoxHalfShared = 0.05f;
    static constexpr float kBoxHalfBlock = 0.5f;

    ParticleSystem() = default;
    // Release.
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // BuildFromMesh with descriptor flag 0x8, else BuildFromDesc. The materials go into the library of the
    // engine's current scene, where the template mesh is read too. 0 or -1 with the last-error text; a
    // count of 0 or less and descriptor flag 0x4 (without 0x1) give -1 with no text. A system whose chunk
    // would hold more vertices than 16-bit indices can number (65536) is refused here, before anything is
    // added to the library, with "Error creating vertex buffer". Building again releases the old system.
    int Build(const ParticleSystemDesc& desc);
    int BuildFromDesc(const ParticleSystemDesc& desc);
    int BuildFromMesh(const ParticleSystemDesc& desc);

    // The device vertex and index buffers of every chunk (template-mesh systems too), and flag 0x400;
    // CreateDeviceResources does nothing while 0x400 is set. 0 or -1 "Error creating vertex buffer". After
    // a new device the active per-particle blocks hold their particle's template again.
    int CreateDeviceResources();
    int ReleaseDeviceResources();
    int CreateBuffers();
    void ReleaseBuffers();
    // Returns the chunk materials to their library, unlocks and releases the device buffers, frees every
    // array; the system is then empty. Safe to repeat.
    void Release();

    // Per-particle calls; an index outside 0 .. count - 1 is ignored.
    void ActivateParticle(int32_t i);
    void DeactivateParticle(int32_t i);
    void SetParticlePosition(int32_t i, float x, float y, float z);
    // Stored as the particle transform's scale and applied on the next Render.
    void SetParticleScale(int32_t i, float sx, float sy, float sz);
    void SetParticleColor(int32_t i, uint32_t color); // 0xAARRGGBB
    // Additions of the configuration tool's engine. SetActiveCount deactivates every particle, then
    // activates the first n (n held to 0 .. the capacity). SetParticleRotation gives particle i its own
    // three angles in radians (each reduced modulo kAngleTurn) and Particle::kFlagRotationSet, in a system
    // that does not turn its particles to the view (flags 0x30; there it changes nothing); a scale set
    // on the particle still applies (Render rebuilds a scaled particle's rotation from its angles).
    // SetParticleColorParts sets particle i's colour from parts 0..255 (larger ones held at 255):
    // a << 24 | r << 16 | g << 8 | b of the parts that are not negative (a negative alpha gives 0), ORed
    // with base when base is not negative.
    void SetActiveCount(int32_t n);
    void SetParticleRotation(int32_t i, float a, float b, float c);
    void SetParticleColorParts(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b, int32_t base);
    // Per-particle-vertex systems of one chunk: vertex k (0 .. vertices per particle - 1) of particle i's
    // current block in the device buffer. Ignored for any other system, index or vertex.
    void SetParticleVertex(int32_t i, int32_t k, float x, float y, float z, uint32_t color);
    void SetParticleVertexColor(int32_t i, int32_t k, uint32_t color);

    // Locks the chunk's whole vertex buffer (room for every particle) for writing unless it is locked
    // already, and sets 0x100. 0, or -1 when the chunk has no buffer or the lock failed. UnlockBuffer
    // unlocks it and clears 0x100 once no chunk is locked.
    int LockBuffer(int32_t chunk);
    void UnlockBuffer(int32_t chunk);

    // Draws the active particles into the view. Shared-template systems write each particle's vertices:
    // the template through the particle's matrix (turned to the view with 0x10 or 0x20), colour = template
    // modulated by the particle colour, alpha = particle alpha x the diffuse intensity of the scene's first
    // directional light, or unscaled when the scene has none. A scaled particle of a system that does not
    // face the view has its rotation rebuilt from its own angles first, so its scale never compounds from
    // frame to frame. Nothing without device resources. Allocates nothing.
    void Render(Scene* scene, View* view);

    // The device vertices of the chunk while the system holds the buffers locked, else null.
    DeviceVertex* LockedVertices(int32_t chunk) const;

    char name[kNameSize] = {}; // upper case for descriptor-built systems, as given for template meshes
    uint32_t flags = 0;
    // Of the first chunk for template meshes.
    int32_t verticesPerParticle = 0;
    int32_t indicesPerParticle = 0;
    int32_t particleCount = 0;
    int32_t activeCount = 0;
    std::vector<Particle> particles;
    Particle* firstActive = nullptr; // shared-template systems, in activation order
    Particle* lastActive = nullptr;
    // Per-particle-vertex systems: the particle in each slot, slots 0 .. active count - 1 used.
    std::vector<Particle*> activeArray;
    // Counts written into each chunk's buffer in the current frame.
    std::vector<int32_t> writtenVertices;
    std::vector<int32_t> writtenIndices;
    int32_t chunkCount = 0;
    // Templates: one particle's vertices and indices per chunk (every particle's block with 0x80); the
    // chunk's buffers hold count particles. The chunk materials hold one reference each.
    std::vector<MeshChunk> chunks;
    float scaleX = 1.0f; // copied from the descriptor, not read by the particle code
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    float size = 100.0f;
    ParticleSystem* previous = nullptr; // the scene's list
    ParticleSystem* next = nullptr;
};
