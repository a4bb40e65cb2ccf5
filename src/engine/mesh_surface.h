#pragma once

#include <cstdint>

#include "engine/gfx_device.h"

struct Material;

// A run of faces of one surface that share a material, with its device geometry.
struct MeshChunk {
    // Buffer flags (in buffers.bufferFlags).
    static constexpr uint32_t kBufferStatic = 0x10;
    static constexpr uint32_t kBufferDynamic = 0x20;
    // Flags word.
    static constexpr uint32_t kFlagLines = 0x10; // particle chunks: drawn as a line list

    BufferPair buffers;
    Material* material = nullptr; // the scene library's, not owned
    uint32_t flags = 0;
    int32_t currentFrame = -1; // texture-animation frame of the chunk's material stages
};

// One mesh body of an instance as far as drawing reads it.
struct MeshSurface {
    static constexpr uint32_t kFlagWireframe = 0x800;
    static constexpr uint32_t kFlagTriangleList = 0x8000; // else a triangle strip
    static constexpr uint32_t kFlagVerticesPlaced = 0x1000000;

    uint32_t flags = 0;
    // Planes of the surface's box tested by culling; small surfaces (4 or fewer) draw with wide clip planes.
    int32_t planeCount = 6;
};
