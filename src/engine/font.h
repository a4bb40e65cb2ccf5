#pragma once

#include <cstddef>
#include <cstdint>

#include "core/check.h"
#include "engine/gfx_device.h"

struct Bitmap2D;
struct Texture;

// A bitmap font: one picture laid out as a grid of character cells, with marker colours that give the grid
// and each glyph's width. Drawn by copying glyph rectangles into a target texture (blit mode) or, where the
// adapter allows textures above 256 pixels, as two textured triangles per character from a dynamic vertex
// buffer (batched mode). The engine keeps the loaded fonts in the device's font list (Engine::LoadFont).
// Main thread only.
//
// Page layout: the marker colours are read from row height - 2: the grid colour at column width - 1, the
// background (key) colour at width - 2, the end-of-glyph marker at width - 3. Row 0 and column 0 are grid
// lines; the cell size is the position of the first grid pixel of row 1 and of column 1. Cell j holds
// character 32 + j; its first row is the width row (the glyph's width is the run of pixels before the first
// end marker) and the rows below it hold the glyph.
struct Font {
    static constexpr uint32_t kFlagBlit = 0x10000;
    static constexpr uint32_t kFlagBatched = 0x20000;
    // Load flags: 0x2 loads the page as a render-target surface in an explicit format, 0x800 with the
    // colour key (and keeps the key in blit mode and alpha testing in batched mode).
    static constexpr uint32_t kLoadRenderTargetSurface = 0x2;
    static constexpr uint32_t kLoadColorKey = 0x800;

    static constexpr int32_t kBatchVertices = 768;
    static constexpr int32_t kVertexStride = 28;
    static constexpr int32_t kGlyphCount = 256;      // cells a page may hold
    static constexpr size_t kNameSize = 16;          // with the terminating NUL
    static constexpr int32_t kMaxBatchedSide = 2048; // sides of the power-of-two batched page
    static constexpr int32_t kMaxCellSide = 256;     // a glyph's width and height fit a byte
    static constexpr uint32_t kKey32 = 0x00F0F0F0;   // the key value of 32-bit pages

    struct Glyph {
        int16_t x = 0; // the glyph's first pixel (its width row)
        int16_t y = 0;
        uint8_t width = 0; // the advance, pixels
        uint8_t height = 0;
    };

    // Blit mode, colour 0xC0FFFFFF, style 2 0xC0, blend word 0x10002, alpha level 127, scales 1.0; clears
    // the engine's last-error text.
    Font();
    // Release.
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Loads the ".BMP" page and parses it. 0 or -1 with the last-error text: "Illegal font file type %s",
    // the texture loader's texts, "Font name too long %s", "Font page %s has no grid" (no grid pixel in row
    // 1 or column 1, cells under 2 x 3 or over 256 pixels, or a page that is not 16- or 32-bit), "Font
    // page %s has more than 256 cells", "Font page %s too large for batched text".
    int Load(const char* fileName, uint32_t loadFlags);
    // Frees the vertex buffer and the page (and the batched page's bitmap); the font draws nothing after.
    void Release();

    void SetColor(uint32_t argb) { colour = argb; }
    // Style 1 keeps only bit 0x20, style 2 only bits 0xC0.
    void SetStyle(uint32_t a, uint32_t b);
    // The blend word; the alpha level 191, 127, 63, 0, 255 for codes 0 to 4, unchanged for other codes.
    void SetBlend(uint32_t word, int32_t code);
    void SetScale(float x, float y);

    // Blit mode copies each glyph into target at (x, y) pixels, advancing x by the glyph width. Batched mode
    // draws into the current render target with the font colour and scales; a text longer than the vertex
    // buffer holds is drawn in chunks.
    void DrawText(const char* text, int32_t x, int32_t y, Texture* target);
    // One character; its glyph width (the advance), 0 for codes without a glyph. In batched mode the vertices
    // are written only while DrawText holds the buffer locked.
    int32_t DrawChar(int32_t code, int32_t x, int32_t y, Texture* target);
    // The width (or, when width is null, the height) of the text: height (cell height - 2) x y scale, width
    // the sum of the glyph widths x x scale, each truncated toward zero; unscaled (scaled 0) uses 1.0.
    int32_t MeasureText(const char* text, int32_t* width, int32_t* height, int32_t scaled) const;

    // The character cell's size in pixels (grid line included), times the font's scales when scaled is
    // nonzero (truncated); outs may be null.
    void GetCellSize(int32_t* width, int32_t* height, int32_t scaled) const;
    // Copies the character's glyph cell from the page to x, y of the target (Texture::BlitFrom with the key
    // value) and returns its width, by which a caller advances x; characters below 32 or without a glyph
    // draw nothing and give 0.
    int32_t BlitChar(int32_t code, int32_t x, int32_t y, Texture* target, int32_t key);

    // Batched mode: the 768-vertex buffer (z 0 and rhw 1 written once); the device calls these for every
    // registered font when it creates and releases its resources. 0 or -1.
    int CreateVertexBuffer();
    void ReleaseVertexBuffer();
    // Releases the batched page's device copy.
    void UnbindTexture();

    const Glyph& GetGlyph(int32_t index) const {
        VARONDA_ASSERT(index >= 0 && index < kGlyphCount, "glyph index out of range");
        return glyphs[index];
    }

    float uScale = 0.0f;                  // 1 / page width
    float vScale = 0.0f;                  // 1 / page height
    int32_t batchPosition = 0;            // next free vertex of the batch buffer
    VertexBuffer* vertexBuffer = nullptr; // &bufferRecord while batched
    uint8_t* writePointer = nullptr;      // next vertex while the buffer is locked
    char name[kNameSize] = {};            // upper-cased file name without folder and extension
    uint32_t flags = kFlagBlit;
    uint32_t gridColor = 0;
    uint32_t keyColor = 0; // the transparent value after parsing; -1 (copy every pixel) in plain blit mode
    uint32_t endMarker = 0;
    int32_t cellWidth = 0; // pixels, grid line included
    int32_t cellHeight = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t codeLimit = 0; // 32 + columns x rows: the first code without a glyph
    uint32_t colour = 0xC0FFFFFF;
    uint32_t style1 = 0;
    uint32_t style2 = 0xC0;
    uint32_t blendWord = 0x10002;
    int32_t alphaLevel = 127;
    float xScale = 1.0f;
    float yScale = 1.0f;
    Texture* page = nullptr; // owned; in batched mode fontTexture's texture
    // Blit mode: the page copied into the format of the last target whose pixels the page's do not fit;
    // owned, made when a glyph is first copied into such a target.
    Texture* targetPage = nullptr;
    Glyph glyphs[kGlyphCount];
    Bitmap2D* fontTexture = nullptr; // batched mode: "FONTTEX", the power-of-two page; owned
    Font* previous = nullptr;        // the font list
    Font* next = nullptr;

private:
    // Reads the markers, grid and glyphs and rewrites the page's pixels to the key and opaque values.
    int ParseBitmap(const char* upperName);
    int MakeBatchedPage(const char* upperName);
    // The page to copy glyphs from into the target (the page itself, or targetPage when the target's pixels
    // have another layout) with the key turned into that page's terms: the page's key value becomes the
    // copy's, any other key copies every pixel. Null when no copy can be made.
    Texture* GlyphSource(const Texture& target, int32_t* key);
    void ReleaseTargetPage();

    VertexBuffer bufferRecord;
};
