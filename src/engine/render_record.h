#pragma once

#include <cstdint>
#include <vector>

#include "engine/render_state_cache.h"

struct Instance;
struct Material;
struct MeshChunk;
struct MeshSurface;

// One queued chunk of a view's draw lists; the pointers are the scene's.
struct RenderEntry {
    Instance* instance = nullptr;
    MeshSurface* surface = nullptr;
    MeshChunk* chunk = nullptr;
    Material* material = nullptr;
};

// The draw state and per-view queue of one material.
struct RenderRecord {
    static constexpr uint32_t kFlagAlphaTest = 0x1;
    static constexpr uint32_t kFlagNoCull = 0x4;
    static constexpr uint32_t kFlagGouraud = 0x100;
    static constexpr uint32_t kFlagSpecular = 0x400;
    static constexpr uint32_t kFlagBlend = 0x800;

    uint32_t flags = kFlagGouraud;
    StageStates stages[8];
    int32_t queueCapacity = 0;
    int32_t queuedCount = 0;
    std::vector<RenderEntry> queue; // queueCapacity entries
};
