/*
 * Converts a parsed font page between 16- and 32-bit pixel layouts, so that its glyphs can be
 * copied pixel for pixel into a target of the other layout. FontPageNeedsCopy decides from the two
 * format codes alone. CopyFontPage works in two passes: it reads the whole page under a read-only
 * lock into an array of converted pixels and a mask of key pixels, then creates and fills the new
 * texture. The copy's key is chosen between the passes because in 5-6-5 it depends on the values
 * the glyph pixels took.
 */
#include "engine/font_page_copy.h"

#include <cstring>
#include <vector>

#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/pixel_formats.h"
#include "engine/texture.h"

namespace {

// Bytes per pixel; 0 means a format that is not converted here, and both callers take it as a
// refusal.
int32_t BytesOf(uint32_t code) {
    if (code == kPixel555 || code == kPixel565) {
        return 2;
    }
    if (code == kPixelRgb || code == kPixelArgb) {
        return 4;
    }
    return 0;
}

// A 5- or 6-bit channel at 8-bit scale, its top bits repeated below so that full intensity stays full.
uint32_t Widen(uint32_t value, int bits) {
    // Five bits of 31 give 248 | 7 = 255 and 16 gives 128 | 4 = 132; six bits of 63 give 252 | 3 =
    // 255.
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

// A pixel's colour as 0xRRGGBB.
uint32_t ColourOf(uint32_t code, uint32_t pixel) {
    if (code == kPixel565) {
        return Widen((pixel >> 11) & 31u, 5) << 16 | Widen((pixel >> 5) & 63u, 6) << 8 |
               Widen(pixel & 31u, 5);
    }
    if (code == kPixel555) {
        return Widen((pixel >> 10) & 31u, 5) << 16 | Widen((pixel >> 5) & 31u, 5) << 8 |
               Widen(pixel & 31u, 5);
    }
    return pixel & 0xFFFFFFu;
}

// An opaque pixel of the colour.
uint32_t OpaquePixel(uint32_t code, uint32_t rgb) {
    if (code == kPixel555) {
        // With the top bit set, black becomes 0x8000, so no opaque 5-5-5 pixel equals the key 0
        // that CopyFontPage uses.
        return PackColour(kPixel555, rgb) | 0x8000u;
    }
    if (code == kPixel565) {
        return PackColour(kPixel565, rgb);
    }
    return 0xFF000000u | rgb;
}

// A locked surface's pixels, read and written as values of its pixel size.
struct LockedPixels {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    int32_t bytes = 0;

    uint32_t Get(int32_t x, int32_t y) const {
        // The copy below fills two bytes for 16-bit pixels, so the rest must start at zero for
        // comparisons with the key to work.
        uint32_t value = 0;
        std::memcpy(&value, Address(x, y), static_cast<size_t>(bytes));
        return value;
    }
    void Set(int32_t x, int32_t y, uint32_t value) {
        std::memcpy(Address(x, y), &value, static_cast<size_t>(bytes));
    }
    uint8_t* Address(int32_t x, int32_t y) const {
        return bits + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
    }
};

} // namespace

bool FontPageNeedsCopy(uint32_t pageCode, uint32_t targetCode) {
    const int32_t pageBytes = BytesOf(pageCode);
    const int32_t targetBytes = BytesOf(targetCode);
    return pageBytes != 0 && targetBytes != 0 && pageCode != targetCode &&
           (pageBytes == 2 || targetBytes == 2);
}

Texture* CopyFontPage(Texture& page, uint32_t code) {
    const int32_t fromBytes = BytesOf(page.format);
    const int32_t toBytes = BytesOf(code);
    if (fromBytes == 0 || toBytes == 0) {
        return nullptr;
    }
    auto* from = static_cast<uint8_t*>(page.Lock(Texture::kFlagReadOnly, 0));
    if (from == nullptr) {
        return nullptr;
    }
    const LockedPixels source{from, page.pitch, fromBytes};
    // Get returns a 16-bit pixel with its upper half zero, so a key with bits above 0xFFFF would
    // match nothing.
    const uint32_t pageKey = fromBytes == 2 ? page.keyColor & 0xFFFFu : page.keyColor;
    const int32_t w = page.width;
    const int32_t h = page.height;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    std::vector<bool> keyed(pixels.size());
    // 5-6-5 pixels have no alpha: the key is a value that no glyph pixel takes.
    std::vector<bool> taken(0x10000);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const uint32_t value = source.Get(x, y);
            keyed[i] = value == pageKey;
            pixels[i] = OpaquePixel(code, ColourOf(page.format, value));
            if (!keyed[i] && toBytes == 2) {
                taken[pixels[i]] = true;
            }
        }
    }
    page.Unlock(Texture::kFlagReadOnly, 0);

    uint32_t key = Font::kKey32;
    if (code == kPixel555) {
        key = 0; // no alpha bit: no glyph pixel is this
    } else if (code == kPixel565) {
        key = PackColour(kPixel565, Font::kKey32);
        // 0xFFFF would copy every pixel; a page that takes every other value keeps the last one tried.
        for (int32_t tries = 0; (taken[key] || key == 0xFFFFu) && tries < 0xFFFF; ++tries) {
            // The search wraps from 0xFFFF to 0, so values below the starting key are tried too,
            // and the limit on tries ends it on a full page.
            key = (key + 1) & 0xFFFFu;
        }
    }
    auto* copy = new Texture();
    auto* to = copy->Create(w, h, code, Texture::kKindImage) == kEngineOk
                   ? static_cast<uint8_t*>(copy->Lock(0, 0))
                   : nullptr;
    // Null stands for a failed Create as well as a failed Lock; either way the unfinished copy is
    // destroyed here.
    if (to == nullptr) {
        copy->Release();
        delete copy;
        return nullptr;
    }
    LockedPixels dest{to, copy->pitch, toBytes};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            dest.Set(x, y, keyed[i] ? key : pixels[i]);
        }
    }
    copy->Unlock(0, 0);
    copy->flags = (copy->flags | Texture::kFlagKeyColor) & ~Texture::kFlagResident;
    copy->SetKeyColor(key);
    return copy;
}
