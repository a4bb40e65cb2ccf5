/*
 * Loads a font page from a bitmap, finds its glyph cells from marker pixels and draws text from
 * them. Load picks one of two paths: cells copied one at a time to a target texture, or batched
 * triangles sent through a dynamic vertex buffer. ParseBitmap measures and recolours the page
 * first; on the batched path MakeBatchedPage then moves it into a power-of-two texture. DrawText
 * calls DrawChar for each character, and the two share writePointer and batchPosition while the
 * buffer is locked. Release undoes a load and leaves the font ready for another.
 */
#include "engine/font.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font_page_copy.h"
#include "engine/texture.h"

namespace {

// Lock flags of the batch buffer: 32 appends behind the vertices drawn before, 96 also asks for a discard.
constexpr uint32_t kLockAppend = 32;
constexpr uint32_t kLockRestart = 96;
// Two triangles per character without shared vertices, as no index buffer is used.
constexpr int32_t kVerticesPerChar = 6;
// The division rounds down, so a full chunk of characters fits into an empty buffer.
constexpr int32_t kCharsPerBatch = Font::kBatchVertices / kVerticesPerChar;

// The format must take exactly one string; text longer than the buffer is cut off by snprintf.
void SetFormattedError(const char* format, const char* argument) {
    char text[EngineErrorRecord::kTextSize];
    std::snprintf(text, sizeof text, format, argument);
    SetEngineErrorText(text);
}

std::string UpperCase(const char* text) {
    std::string upper = text != nullptr ? text : "";
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The smallest power of two from 32 that holds the side; 0 when that would exceed the batched limit.
int32_t BatchedSide(int32_t side) {
    // A side of 100 passes 32 and 64 and ends at 128. The loop also stops at the limit, and the
    // final comparison then tells a side that fits from one that does not.
    int32_t p = 32;
    while (p < side && p < Font::kMaxBatchedSide) {
        p *= 2;
    }
    return side <= p ? p : 0;
}

// A locked page's pixels, read and written as 16-bit or 32-bit values.
class PagePixels {
public:
    PagePixels(uint8_t* bits, int32_t pitch, int32_t bytes) : bits_(bits), pitch_(pitch), bytes_(bytes) {}

    // The pitch counts bytes and may exceed the width times the pixel size. Offsets are computed
    // as ptrdiff_t so that large pages do not overflow 32 bits, and memcpy avoids reading through
    // a pointer of another type.
    uint32_t Get(int32_t x, int32_t y) const {
        const uint8_t* p = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * bytes_;
        if (bytes_ == 2) {
            uint16_t value = 0;
            std::memcpy(&value, p, 2);
            return value;
        }
        uint32_t value = 0;
        std::memcpy(&value, p, 4);
        return value;
    }

    void Set(int32_t x, int32_t y, uint32_t value) {
        uint8_t* p = bits_ + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * bytes_;
        if (bytes_ == 2) {
            const auto narrow = static_cast<uint16_t>(value);
            std::memcpy(p, &narrow, 2);
        } else {
            std::memcpy(p, &value, 4);
        }
    }

private:
    uint8_t* bits_;
    int32_t pitch_;
    int32_t bytes_;
};

// Truncation toward zero, held inside the i32 range for absurd scales.
int32_t Truncate(double value) {
    // The negated comparison also catches NaN, which becomes 0. Converting a double outside the
    // int32_t range would be undefined, so both ends are cut off before the cast.
    if (!(value > -2147483648.0)) {
        return value != value ? 0 : INT32_MIN;
    }
    return value < 2147483647.0 ? static_cast<int32_t>(value) : INT32_MAX;
}

// Glyphs placed further right than this are off every target; the advance stops there instead of
// overflowing.
constexpr int32_t kLastPosition = INT32_MAX - 256;

// Writes 28 bytes: four position floats at 0, the colour at 16 and two texture coordinates at 20.
// The pointer is taken by reference and moves on by the stride, so successive calls fill
// successive vertices. A change to this layout has to go together with kVertexStride and
// kFvfScreen.
void PutVertex(uint8_t*& out, float x, float y, uint32_t colour, float u, float v) {
    const float position[4] = {x, y, 0.0f, 1.0f};
    const float uv[2] = {u, v};
    std::memcpy(out, position, sizeof position);
    std::memcpy(out + 16, &colour, 4);
    std::memcpy(out + 20, uv, sizeof uv);
    out += Font::kVertexStride;
}

} // namespace

Font::Font() {
    ClearEngineErrorText();
}

Font::~Font() {
    Release();
}

// Only bit 0x20 of a and bits 0x40 and 0x80 of b survive; b = 0xFF is stored as 0xC0. Load may
// clear 0x80 in style2, and a later call here can set it again.
void Font::SetStyle(uint32_t a, uint32_t b) {
    style1 = a & 0x20;
    style2 = b & 0xC0;
}

// Codes 0 to 4 pick a level from the table, so code 1 gives 127. For another code the word is
// still stored but the level stays as it was.
void Font::SetBlend(uint32_t word, int32_t code) {
    blendWord = word;
    static constexpr int32_t kLevels[] = {191, 127, 63, 0, 255};
    if (code >= 0 && code < 5) {
        alphaLevel = kLevels[code];
    }
}

void Font::SetScale(float x, float y) {
    xScale = x;
    yScale = y;
}

// The previous font is released before the new name is even checked, so a failed load leaves no
// font at all, not the old one.
int Font::Load(const char* fileName, uint32_t loadFlags) {
    Release();
    const DeviceAdapter* adapter = gGfxDevice.GetAdapter(gGfxDevice.selectedAdapter);
    // An adapter limited to 256 texels on either side gets the blit path whatever the caller asked
    // for. Without an adapter record the flags stay as given.
    if (adapter != nullptr && (adapter->maxTextureWidth <= 256 || adapter->maxTextureHeight <= 256)) {
        loadFlags = (loadFlags & ~kFlagBatched) | kFlagBlit;
    }
    flags = loadFlags;
    const bool batched = (flags & kFlagBatched) != 0;

    const std::string upper = UpperCase(fileName);
    if (upper.find(".BMP") == std::string::npos) {
        SetFormattedError("Illegal font file type %s", upper.c_str());
        return kEngineError;
    }
    // The short name runs from after the last backslash to the first dot behind it, so
    // FONTS\SMALL.BMP gives SMALL.
    const size_t slash = upper.rfind('\\');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = upper.find('.', start);
    const std::string shortName =
        upper.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Equality is refused too, because the copy into name below also needs room for the
    // terminating zero.
    if (shortName.size() >= kNameSize) {
        SetFormattedError("Font name too long %s", upper.c_str());
        return kEngineError;
    }

    uint32_t textureFlags = Texture::kKindImage;
    if ((loadFlags & kLoadRenderTargetSurface) != 0) {
        textureFlags = (loadFlags & kLoadColorKey) != 0 ? 0x8802 : 0x8002;
    }
    page = new Texture();
    if (page->LoadFile(upper.c_str(), 0, 0, batched ? 5 : 0, textureFlags) != kEngineOk) {
        delete page;
        // Release deletes a page that is not null, so the pointer has to be cleared along with the
        // delete.
        page = nullptr;
        return kEngineError;
    }
    if (ParseBitmap(upper.c_str()) != kEngineOk) {
        Release();
        return kEngineError;
    }
    std::memcpy(name, shortName.c_str(), shortName.size() + 1);
    uScale = 1.0f / static_cast<float>(page->width);
    vScale = 1.0f / static_cast<float>(page->height);

    if (batched) {
        // ParseBitmap has to have run by now: MakeBatchedPage copies the recoloured page and uses
        // the keyColor it set. MakeBatchedPage also replaces the two scales computed above, as its
        // texture can be larger.
        if (CreateVertexBuffer() != kEngineOk || MakeBatchedPage(upper.c_str()) != kEngineOk) {
            Release();
            return kEngineError;
        }
        if ((loadFlags & kLoadColorKey) == 0) {
            style2 &= ~0x80u;
        }
    } else if ((loadFlags & kLoadColorKey) == 0) {
        // All ones stands for no key, so blitted text then copies the background pixels as well.
        // The batched path drops style bit 0x80 instead.
        keyColor = 0xFFFFFFFF;
    }
    return kEngineOk;
}

// Reads the page's own legend: in the second row from the bottom, the last three pixels hold, from
// right to left, the grid, background and width marker colours. Cell size, glyph widths and the
// key colour all follow from these. The page has to be unlocked on each way out after the lock.
int Font::ParseBitmap(const char* upperName) {
    int32_t bytes = 0;
    if (page->format == 7 || page->format == 8) {
        bytes = 4;
    } else if (page->format == 5 || page->format == 6) {
        bytes = 2;
    } else {
        SetFormattedError("Font page %s has no grid", upperName);
        return kEngineError;
    }
    const int32_t w = page->width;
    const int32_t h = page->height;
    if (w < 3 || h < 2) {
        SetFormattedError("Font page %s has no grid", upperName);
        return kEngineError;
    }
    auto* bits = static_cast<uint8_t*>(page->Lock(0, 0));
    if (bits == nullptr) {
        SetFormattedError("Font page %s has no grid", upperName);
        return kEngineError;
    }
    // A pitch shorter than one row of pixels would make the offsets of neighbouring rows overlap.
    if (page->pitch < w * bytes) {
        page->Unlock(0, 0);
        SetFormattedError("Font page %s has no grid", upperName);
        return kEngineError;
    }
    PagePixels pixels(bits, page->pitch, bytes);
    const uint32_t grid = pixels.Get(w - 1, h - 2);
    const uint32_t background = pixels.Get(w - 2, h - 2);
    const uint32_t marker = pixels.Get(w - 3, h - 2);

    int32_t cw = 0;
    // Row 1 lies just below the top grid line, so the first grid pixel met there is the next
    // vertical line. With lines at x = 0 and x = 17 the cell width is 17, including one line.
    for (int32_t x = 1; x < w && cw == 0; ++x) {
        if (pixels.Get(x, 1) == grid) {
            cw = x;
        }
    }
    int32_t ch = 0;
    for (int32_t y = 1; y < h && ch == 0; ++y) {
        if (pixels.Get(1, y) == grid) {
            ch = y;
        }
    }
    // A cell needs a pixel beside its grid line and a width row above one glyph row.
    if (cw < 2 || ch < 3 || cw > kMaxCellSide || ch > kMaxCellSide) {
        page->Unlock(0, 0);
        SetFormattedError("Font page %s has no grid", upperName);
        return kEngineError;
    }
    // Partial cells are dropped: a page 256 wide with cells of 17 has 15 columns, and the last
    // pixel is ignored.
    const int32_t cols = w / cw;
    const int32_t rowCount = h / ch;
    // The product is taken in 64 bits and checked before use, as it bounds the writes into glyphs.
    if (static_cast<int64_t>(cols) * rowCount > kGlyphCount) {
        page->Unlock(0, 0);
        SetFormattedError("Font page %s has more than 256 cells", upperName);
        return kEngineError;
    }
    cellWidth = cw;
    cellHeight = ch;
    columns = cols;
    rows = rowCount;
    // Cell 0 is code 32, the space. A grid of 16 by 14 has 224 cells and so covers codes 32 to
    // 255.
    codeLimit = 32 + cols * rowCount;
    gridColor = grid;
    endMarker = marker;

    for (Glyph& glyph : glyphs) {
        glyph = Glyph();
    }
    // Cells are numbered row by row, and the + 1 steps over the grid line. With 15 columns and
    // cells of 17 by 17, cell 16 is column 1, row 1 and starts at (18, 18). The first pixel row of
    // a cell encodes its width: the count of pixels before the marker colour, or the full cell - 1
    // when there is no marker.
    for (int32_t j = 0; j < cols * rowCount; ++j) {
        Glyph& glyph = glyphs[j];
        const int32_t gx = (j % cols) * cw + 1;
        const int32_t gy = (j / cols) * ch + 1;
        int32_t width = 0;
        while (width < cw - 1 && pixels.Get(gx + width, gy) != marker) {
            ++width;
        }
        glyph.x = static_cast<int16_t>(gx);
        glyph.y = static_cast<int16_t>(gy);
        glyph.width = static_cast<uint8_t>(width);
        glyph.height = static_cast<uint8_t>(ch - 1);
    }

    // In format 5 the key has bit 0x8000 clear and the other pixels get it set, so no glyph pixel
    // can equal the key: a background of 0xFC1F gives the key 0x7C1F. In format 6 the background
    // is the key itself, and any pixel equal to it counts as background anyway.
    uint32_t key = kKey32;
    uint32_t opaque = 0xFF000000;
    if (bytes == 2) {
        key = page->format == 5 ? background & ~0x8000u : background;
        opaque = page->format == 5 ? 0x8000 : 0;
    }
    // This pass overwrites the marker pixels, so it must come after the widths have been measured.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t value = pixels.Get(x, y);
            if (value == grid || value == background || value == marker) {
                pixels.Set(x, y, key);
            } else {
                pixels.Set(x, y, value | opaque);
            }
        }
    }
    page->Unlock(0, 0);
    page->flags = (page->flags | Texture::kFlagKeyColor) & ~Texture::kFlagResident;
    page->SetKeyColor(key);
    keyColor = key;
    return kEngineOk;
}

// Moves the page into the top left corner of a texture with power-of-two sides. Glyph positions in
// pixels stay valid and only the scales change: a page 200 wide goes into 256, and x = 18 becomes
// u = 18 / 256. On failure the old page stays in place for Load to release.
int Font::MakeBatchedPage(const char* upperName) {
    const int32_t width = BatchedSide(page->width);
    const int32_t height = BatchedSide(page->height);
    if (width == 0 || height == 0) {
        SetFormattedError("Font page %s too large for batched text", upperName);
        return kEngineError;
    }
    // A 32-bit page keeps its pixel size: the glyph copy moves pixels without converting them.
    const uint32_t code = page->bitsPerPixel == 16 ? 5 : 8;
    auto* bitmap = new Bitmap2D();
    if (bitmap->Create("FONTTEX", width, height, code, Texture::kKindSystem) != kEngineOk) {
        delete bitmap;
        return kEngineError;
    }
    FillRect clear;
    clear.width = width;
    clear.height = height;
    // The fill has to precede the copy; texels beyond the old page's edges are not covered by it.
    bitmap->texture->FillRect(clear);
    BlitRect copy;
    copy.dest = bitmap->texture;
    copy.width = page->width;
    copy.height = page->height;
    copy.key = static_cast<int32_t>(keyColor);
    // BlitFrom is called on the source texture, and the destination travels in copy.dest.
    if (page->BlitFrom(copy) != kEngineOk) {
        bitmap->Unload();
        delete bitmap;
        return kEngineError;
    }
    page->Release();
    delete page;
    // From here page only borrows the texture inside the bitmap. Release tells the two cases apart
    // by fontTexture and must not delete page when that is set.
    fontTexture = bitmap;
    page = bitmap->texture;
    uScale = 1.0f / static_cast<float>(width);
    vScale = 1.0f / static_cast<float>(height);
    return kEngineOk;
}

// Returns the texture to copy glyphs from and rewrites the caller's key to suit it. When the
// target needs another format, a converted copy is kept in targetPage and reused until a target of
// a different format comes along, so alternating between two such formats converts each time. Null
// means that the conversion failed.
Texture* Font::GlyphSource(const Texture& target, int32_t* key) {
    if (!FontPageNeedsCopy(page->format, target.format)) {
        return page;
    }
    if (targetPage == nullptr || targetPage->format != target.format) {
        ReleaseTargetPage();
        targetPage = CopyFontPage(*page, target.format);
        if (targetPage == nullptr) {
            return nullptr;
        }
    }
    // In the page's terms a 16-bit key is its low half, and all ones copies every pixel.
    const uint32_t mask = page->bitsPerPixel == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    // With a 16-bit page keyed 0x7C1F, asking for 0x7C1F yields the copy's own key. Asking for -1,
    // or for a colour that is not the page's key, yields -1.
    const uint32_t asked = static_cast<uint32_t>(*key) & mask;
    const bool keyed = asked != mask && asked == (page->keyColor & mask);
    *key = keyed ? static_cast<int32_t>(targetPage->keyColor) : -1;
    return targetPage;
}

void Font::ReleaseTargetPage() {
    if (targetPage != nullptr) {
        targetPage->Release();
        delete targetPage;
        targetPage = nullptr;
    }
}

// Can be called repeatedly and on a font that never loaded, as the pointers are cleared once
// freed.
void Font::Release() {
    ReleaseTargetPage();
    ReleaseVertexBuffer();
    vertexBuffer = nullptr;
    if (fontTexture != nullptr) {
        fontTexture->Unload();
        delete fontTexture;
        fontTexture = nullptr;
        page = nullptr;
    } else if (page != nullptr) {
        page->Release();
        delete page;
        page = nullptr;
    }
    // With a limit of 0 no code passes the range test, so DrawChar and BlitChar return 0 and
    // MeasureText adds up no widths.
    codeLimit = 0;
}

int Font::CreateVertexBuffer() {
    if ((flags & kFlagBatched) == 0) {
        return kEngineOk;
    }
    bufferRecord.flags = VertexBuffer::kFlagWriteOnly | VertexBuffer::kFlagDynamic;
    bufferRecord.vertexFormat = GfxDevice::kFvfScreen;
    bufferRecord.stride = kVertexStride;
    bufferRecord.capacity = kBatchVertices;
    // This points at a member of the font, so it is set to null on release and never deleted.
    vertexBuffer = &bufferRecord;
    batchPosition = 0;
    if (gGfxDevice.CreateVertexBuffer(&bufferRecord) != kEngineOk) {
        return kEngineError;
    }
    auto* vertices =
        static_cast<uint8_t*>(gGfxDevice.LockVertexBuffer(&bufferRecord, kLockRestart, 0, kBatchVertices));
    // A failed lock is not an error here, because DrawText writes the vertices it draws before
    // each draw call.
    if (vertices != nullptr) {
        for (int32_t i = 0; i < kBatchVertices; ++i) {
            PutVertex(vertices, 0.0f, 0.0f, 0, 0.0f, 0.0f);
        }
        gGfxDevice.UnlockVertexBuffer(&bufferRecord);
    }
    return kEngineOk;
}

void Font::ReleaseVertexBuffer() {
    gGfxDevice.ReleaseVertexBuffer(&bufferRecord);
    writePointer = nullptr;
    batchPosition = 0;
}

void Font::UnbindTexture() {
    if (fontTexture != nullptr) {
        gGfxDevice.UnbindTexture(fontTexture);
    }
}

// Returns the distance to advance, which is 0 for a code without a glyph. The advance is returned
// even when nothing is drawn, so the layout does not depend on clipping or on a failed copy.
int32_t Font::DrawChar(int32_t code, int32_t x, int32_t y, Texture* target) {
    if (code < 32 || code >= codeLimit || page == nullptr) {
        return 0;
    }
    const Glyph& glyph = glyphs[code - 32];
    if ((flags & kFlagBatched) == 0) {
        // A glyph wholly off the target is not handed to the copy, whose clipping would have to move the
        // source by that far.
        const int64_t left = x;
        const int64_t top = y;
        // The sums are 64-bit because x + cellWidth could pass the int32_t range. With a cell
        // width of 17, x = -17 gives 0 and is skipped, while x = -16 gives 1 and is copied.
        if (target != nullptr && left + cellWidth > 0 && left < target->width && top + cellHeight > 0 &&
            top < target->height) {
            BlitRect copy;
            copy.sourceX = glyph.x;
            // The + 1 skips the width row, and the height leaves out that row and the grid line: a
            // cell 17 high copies 15 rows.
            copy.sourceY = glyph.y + 1;
            copy.dest = target;
            copy.destX = x;
            copy.destY = y;
            copy.width = cellWidth - 1;
            copy.height = cellHeight - 2;
            copy.key = static_cast<int32_t>(keyColor);
            if (Texture* source = GlyphSource(*target, &copy.key); source != nullptr) {
                source->BlitFrom(copy);
            }
        }
        return glyph.width;
    }
    // writePointer is set only while DrawText holds the lock, so a batched character drawn on its
    // own writes nothing and just reports its width.
    if (writePointer == nullptr || batchPosition + kVerticesPerChar > kBatchVertices) {
        return glyph.width;
    }
    // Scaling applies to the position as well as the size: x = 10, a cell width of 17 and xScale 2
    // span 20 to 52. The quad covers the whole cell, not just the glyph's width.
    const float x0 = static_cast<float>(x) * xScale;
    const float y0 = static_cast<float>(y) * yScale;
    const float x1 = (static_cast<float>(x) + static_cast<float>(cellWidth - 1)) * xScale;
    const float y1 = (static_cast<float>(y) + static_cast<float>(cellHeight - 1)) * yScale;
    const float u0 = static_cast<float>(glyph.x) * uScale;
    const float v0 = static_cast<float>(glyph.y) * vScale;
    const float u1 = u0 + static_cast<float>(cellWidth - 1) * uScale;
    const float v1 = v0 + static_cast<float>(cellHeight - 1) * vScale;
    // The triangles are top left, bottom left, bottom right and bottom right, top right, top left,
    // both wound the same way.
    PutVertex(writePointer, x0, y0, colour, u0, v0);
    PutVertex(writePointer, x0, y1, colour, u0, v1);
    PutVertex(writePointer, x1, y1, colour, u1, v1);
    PutVertex(writePointer, x1, y1, colour, u1, v1);
    PutVertex(writePointer, x1, y0, colour, u1, v0);
    PutVertex(writePointer, x0, y0, colour, u0, v0);
    batchPosition += kVerticesPerChar;
    return glyph.width;
}

void Font::DrawText(const char* text, int32_t x, int32_t y, Texture* target) {
    if (text == nullptr || text[0] == '\0' || page == nullptr) {
        return;
    }
    // Read as unsigned, so that characters above 127 reach their glyphs instead of turning
    // negative and failing the range test.
    const auto* codes = reinterpret_cast<const unsigned char*>(text);
    if ((flags & kFlagBatched) == 0) {
        for (; *codes != '\0' && x <= kLastPosition; ++codes) {
            x += DrawChar(*codes, x, y, target);
        }
        return;
    }
    if (vertexBuffer == nullptr || vertexBuffer->buffer == nullptr) {
        return;
    }
    GfxDevice& device = gGfxDevice;
    size_t remaining = std::strlen(text);
    // A text longer than the buffer goes in chunks of what the buffer holds, one lock and draw each.
    while (remaining > 0) {
        const auto chars = static_cast<int32_t>(std::min<size_t>(remaining, kCharsPerBatch));
        const int32_t needed = chars * kVerticesPerChar;
        uint32_t lockFlags = kLockAppend;
        // With room for 12 vertices and three characters to write, 18 are needed, so writing
        // restarts at 0 with the discard flag. Otherwise the chunk is appended behind vertices
        // that earlier draws may still be using.
        if (kBatchVertices - batchPosition < needed) {
            batchPosition = 0;
            lockFlags = kLockRestart;
        }
        writePointer =
            static_cast<uint8_t*>(device.LockVertexBuffer(vertexBuffer, lockFlags, batchPosition, needed));
        if (writePointer == nullptr) {
            return;
        }
        const int32_t first = batchPosition;
        for (int32_t i = 0; i < chars; ++i, ++codes) {
            // A stored width is at most 255, so adding it to kLastPosition cannot overflow. The
            // loop clamps instead of stopping, as codes has to move on by the full chunk to stay
            // in step with remaining.
            x = std::min(x, kLastPosition);
            x += DrawChar(*codes, x, y, target);
        }
        writePointer = nullptr;
        device.UnlockVertexBuffer(vertexBuffer);
        remaining -= static_cast<size_t>(chars);
        // Only the characters that have a glyph wrote vertices; nothing stale is drawn.
        const int32_t written = batchPosition - first;
        if (written == 0) {
            continue;
        }
        const bool ownScene = device.IsTileRenderer() == 0;
        if (ownScene) {
            device.BeginScene();
        }
        device.DrawVertices(gEngineRecords.sceneListHead, vertexBuffer, first, written, page, style1, style2,
                            static_cast<uint32_t>(alphaLevel), 0);
        if (ownScene) {
            device.EndScene();
        }
    }
}

// Follows the same code range as DrawChar, so unknown characters add nothing. The widths are
// summed first and scaled once: 7 and 5 at xScale 1.5 give 18. The return value is the width, or
// the height when width is null.
int32_t Font::MeasureText(const char* text, int32_t* width, int32_t* height, int32_t scaled) const {
    const float xs = scaled != 0 ? xScale : 1.0f;
    const float ys = scaled != 0 ? yScale : 1.0f;
    const int32_t h = Truncate(static_cast<double>(static_cast<float>(cellHeight - 2) * ys));
    if (height != nullptr) {
        *height = h;
    }
    if (width == nullptr) {
        return h;
    }
    int64_t sum = 0;
    if (text != nullptr) {
        for (const auto* codes = reinterpret_cast<const unsigned char*>(text); *codes != '\0'; ++codes) {
            if (*codes >= 32 && *codes < codeLimit) {
                sum += glyphs[*codes - 32].width;
            }
        }
    }
    *width = Truncate(static_cast<double>(static_cast<float>(sum) * xs));
    return *width;
}

// Gives the full cell including its grid line, unlike MeasureText, whose height is 2 less before
// scaling. A cell width of 17 at xScale 1.5 is cut from 25.5 to 25.
void Font::GetCellSize(int32_t* width, int32_t* height, int32_t scaled) const {
    if (width != nullptr) {
        *width = scaled != 0 ? static_cast<int32_t>(static_cast<float>(cellWidth) * xScale) : cellWidth;
    }
    if (height != nullptr) {
        *height = scaled != 0 ? static_cast<int32_t>(static_cast<float>(cellHeight) * yScale) : cellHeight;
    }
}

// Copies one glyph whatever path the font was loaded for, with the caller's key in place of
// keyColor. It takes no part in batching and leaves the vertex buffer alone.
int32_t Font::BlitChar(int32_t code, int32_t x, int32_t y, Texture* target, int32_t key) {
    if (code < 32 || code >= codeLimit || page == nullptr || target == nullptr) {
        return 0;
    }
    const Glyph& glyph = glyphs[code - 32];
    BlitRect copy;
    copy.sourceX = glyph.x;
    copy.sourceY = glyph.y + 1;
    copy.dest = target;
    copy.destX = x;
    copy.destY = y;
    copy.width = cellWidth - 1;
    copy.height = cellHeight - 2;
    copy.key = key;
    if (Texture* source = GlyphSource(*target, &copy.key); source != nullptr) {
        source->BlitFrom(copy);
    }
    return glyph.width;
}
