#pragma once

#include <cstdint>

struct Bitmap2D;
struct VertexBuffer;

// A list of up to 16 screen vertices drawn with an optional bitmap. The device keeps every polygon in its
// list so that the polygon's device buffer follows device resets.
struct Polygon2D {
    static constexpr uint32_t kFlagFormat1 = 0x1; // 24-byte vertices, format 0x142
    static constexpr uint32_t kFlagFormat2 = 0x2; // 28-byte pre-transformed vertices, format 0x144
    static constexpr uint32_t kFlagChanged = 0x8000;

    uint32_t flags = kFlagFormat2;
    int32_t vertexCount = 0;
    uint32_t style1 = 0;
    uint32_t style2 = 0;
    Bitmap2D* bitmap = nullptr;           // not owned
    VertexBuffer* vertexBuffer = nullptr; // owned by the polygon's code
    Polygon2D* previous = nullptr;
    Polygon2D* next = nullptr;
};
