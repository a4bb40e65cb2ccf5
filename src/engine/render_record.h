#pragma once

#include <cstdint>
#include <vector>

#include "engine/render_state_cache.h"

struct Instance;
struct Material;
struct MaterialLib;
struct MeshChunk;
struct MeshSurface;

// One queued chunk of a view's draw lists; the pointers are the scene's.
struct RenderEntry {
    Instance* instance = nullptr;
    MeshSurface* surface = nullptr;
    MeshChunk* chunk = nullptr;
    Material* material = nullptr;
};

// The draw state and per-view queue of one material. The queue is allocated once, when the scene is
// prepared, with room for every chunk that uses the material; the render traversal only resets and fills
// it, so drawing a frame allocates nothing.
struct RenderRecord {
    // The flag word is the device's render-flag word (GfxDevice::SetRenderFlags).
    static constexpr uint32_t kFlagAlphaTest = 0x1; // a stage keys its bitmaps with its colour
    static constexpr uint32_t kFlagNoCull = 0x4;
    static constexpr uint32_t kFlagFlat = 0x10; // flat shading, as is the next bit; records set neither
    static constexpr uint32_t kFlagFlat2 = 0x20;
    static constexpr uint32_t kFlagGouraud = 0x100; // always set
    static constexpr uint32_t kFlagSpecular = 0x400;
    static constexpr uint32_t kFlagBlend = 0x800;
    static constexpr uint32_t kFlagAdditive =
        0x1000; // blending ONE, ONE whatever the blend word; records never

    // Stage-state slots of a record's StageStates (the device maps them to texture-stage states): 0 the
    // operation code (colorMode), 1 the argument code (alphaMode), 2 the texture-coordinate index, 4 the MIP
    // filter switch, 5 and 6 the u and v addressing modes.

    RenderRecord() = default;

    // Compiles the material into this record: flags, the stage states of its stages and a zeroed queue of
    // the material's reference count. deviceStageCount is the device's texture-stage count
    // (GfxDevice::GetTextureStageCount). A reflection stage's texture-coordinate set becomes 1 in the
    // material itself.
    void Compile(Material& material, int32_t deviceStageCount);
    // Frees the queue; capacity and count become 0.
    void Destruct();

    // Appends an entry unless the queue is full (the chunk is then dropped for this view). True when
    // queued.
    bool Push(Instance* instance, MeshSurface* surface, MeshChunk* chunk, Material* material) {
        if (queuedCount >= queueCapacity || queuedCount >= static_cast<int32_t>(queue.size())) {
            return false;
        }
        queue[static_cast<size_t>(queuedCount++)] = RenderEntry{instance, surface, chunk, material};
        return true;
    }

    uint32_t flags = kFlagGouraud;
    StageStates stages[8];
    int32_t queueCapacity = 0;
    int32_t queuedCount = 0;
    std::vector<RenderEntry> queue; // queueCapacity entries, owned
};

// Frees the four lists and rebuilds them from the library: one record per material in the list its flags
// 0x20 and 0x100 choose (MaterialLib::ListOf), in library order; each material's renderIndex becomes its
// record's index within that list and its record is compiled (RenderRecord::Compile). Scene preparation
// calls it; the counts are taken from the materials' flags, so they always match the lists.
void BuildRenderLists(MaterialLib& library, std::vector<RenderRecord> (&lists)[4], int32_t deviceStageCount);
