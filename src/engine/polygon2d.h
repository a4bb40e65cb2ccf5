#pragma once

#include <cstdint>
#include <memory>

#include "engine/gfx_device.h"

struct Bitmap2D;
struct Texture;

// A pre-transformed screen vertex (vertex format 2, flexible vertex format 0x144): 28 bytes.
struct ScreenVertex {
    float x = 0.0f; // pixels
    float y = 0.0f;
    float z = 0.0f;
    float rhw = 1.0f;
    uint32_t colour = 0; // 0xAARRGGBB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(ScreenVertex) == 28);

// A vertex of format 1 (flexible vertex format 0x142), transformed by the device: 24 bytes.
struct PlainVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(PlainVertex) == 24);

// The two end points of a line drawn into a texture (Texture::DrawLine); the z values are not used.
struct LinePoints {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float z0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float z1 = 0.0f;
};

// A list of up to 16 screen vertices drawn with an optional bitmap. The device keeps every polygon in its
// list so that the polygon's device buffer follows device resets. Made by Create and freed by Destroy;
// main thread only.
struct Polygon2D {
    static constexpr uint32_t kFlagFormat1 = 0x1; // 24-byte vertices, format 0x142
    static constexpr uint32_t kFlagFormat2 = 0x2; // 28-byte pre-transformed vertices, format 0x144
    static constexpr uint32_t kFlagChanged = 0x8000;
    static constexpr int32_t kMaxVertices = 16;

    // Format 2, count 0, styles 0, no bitmap, an empty buffer record, no vertex array; clears the engine's
    // last-error text.
    Polygon2D();
    // Destruct, and unlinks a polygon still in the device's list.
    ~Polygon2D();
    Polygon2D(const Polygon2D&) = delete;
    Polygon2D& operator=(const Polygon2D&) = delete;

    // A new registered polygon in *out; format 1 or 2 gets its storage and device buffer (a buffer the
    // device cannot make now is made by the device's next CreateResources). Always 0.
    static int Create(Polygon2D** out, int32_t format, Bitmap2D* bitmap, uint32_t style1, uint32_t style2);
    // Unregisters, releases and deletes; a null polygon does nothing.
    static void Destroy(Polygon2D* polygon);

    // Format 1 or 2: switches the flags, makes the vertex array when absent, sets the buffer record and
    // creates the device buffer (-1 when that fails); vertices already held are written into it, and in
    // format 2 their x goes through the 2D mapping once more. Other formats do nothing (0).
    int SetFormat(int32_t format);
    void SetTexture(Bitmap2D* newBitmap) { bitmap = newBitmap; }
    void SetStyle(uint32_t newStyle1, uint32_t newStyle2) {
        style1 = newStyle1;
        style2 = newStyle2;
    }
    // Vertex i (0..15) of a format-2 polygon: x is mapped onto the engine's 2D area (x offset x screen width
    // + x scale x x), rhw 1. -1 with "Too many vertices for polygon" or "Wrong vertex format".
    int SetVertex(int32_t i, float x, float y, float z, float u, float v, uint32_t colour);
    // Vertex i of a format-1 polygon as given (no mapping onto the 2D area): -1 with "Wrong vertex format"
    // for another format, "Too many vertices for polygon" for i outside 0..15. Marks the polygon changed.
    int SetVertexRaw(int32_t i, float x, float y, float z, uint32_t colour, float u, float v);
    // Draws the vertices as one triangle fan into the target (the back buffer when null or the back-buffer
    // texture). 0 also when there is nothing to draw (fewer than three vertices); -1 when the device
    // refused the draw.
    int Draw(Texture* target);
    // Frees the vertex array and releases the device buffer.
    void Destruct();

    // Vertex i of a format-2 polygon as stored; a default vertex when i or the format does not hold one.
    ScreenVertex GetScreenVertex(int32_t i) const;
    // Vertex i of a format-1 polygon as stored; a default vertex when i or the format does not hold one.
    PlainVertex GetPlainVertex(int32_t i) const;

    uint32_t flags = kFlagFormat2;
    int32_t vertexCount = 0;
    uint32_t style1 = 0;
    uint32_t style2 = 0;
    Bitmap2D* bitmap = nullptr;           // not owned
    VertexBuffer* vertexBuffer = nullptr; // &bufferRecord once a format is set
    VertexBuffer bufferRecord;
    // Room for 16 vertices of the larger format, so that a change of format never outgrows the array;
    // vertex i starts at i x the format's stride.
    std::unique_ptr<uint8_t[]> vertices;
    Polygon2D* previous = nullptr;
    Polygon2D* next = nullptr;

private:
    int32_t Stride() const;
    // Copies the held vertices into the device buffer; false when it cannot be locked.
    bool UploadVertices();
};
