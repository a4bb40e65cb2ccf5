/*
 * Pixel work done on the CPU: converting 24-bit pictures to 16 or 32 bits, averaging colours and
 * shrinking a texture into a MIP level, along with a few clipping, colour and surface queries. The
 * pixel loops check formats and sizes first, then hold a LockedPixels on each surface, which reads
 * its rows through the pitch that the lock stored in the texture and unlocks on every return path.
 * Sources are locked read-only and before destinations. Transparency travels in two ways, as a key
 * value written into the pixels and as kFlagKeyColor on the destination, and CreateMipLevel reads
 * both from its source.
 */
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"

namespace {

// Full red and blue with no green, in packed form: 31 << 11 | 31 is 0xF81F, and 31 << 10 | 31 is
// 0x7C1F. The 1-5-5-5 value has no alpha bit because pixels are compared before theirs is added.
constexpr uint32_t kMagenta565 = 0xF81F;
constexpr uint32_t kMagenta555 = 0x7C1F;
constexpr uint32_t kMagenta32 = 0xFF00FF;

// A locked surface of a texture, unlocked when it goes; null bits when it could not be locked.
class LockedPixels {
public:
    LockedPixels(Texture* texture, uint32_t selector) : texture_(texture), selector_(selector) {
        bits_ = static_cast<uint8_t*>(texture->Lock(selector, 0));
    }
    // Unlocks with the same selector that was locked, and only after a lock that succeeded. The
    // texture is not owned and must outlive this object.
    ~LockedPixels() {
        if (bits_ != nullptr) {
            texture_->Unlock(selector_, 0);
        }
    }
    LockedPixels(const LockedPixels&) = delete;
    LockedPixels& operator=(const LockedPixels&) = delete;

    // The pitch is read from the texture on each call, so nothing may change it while rows are
    // still being fetched. The product is formed in ptrdiff_t so that a large surface does not
    // overflow 32 bits.
    uint8_t* Row(int32_t y) const { return bits_ + static_cast<ptrdiff_t>(y) * pitch_(); }
    bool Valid() const { return bits_ != nullptr; }

private:
    int32_t pitch_() const { return texture_->pitch; }

    Texture* texture_;
    uint32_t selector_;
    uint8_t* bits_ = nullptr;
};

uint32_t Read16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

void Write16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// memcpy lets the pixel sit at any address, whatever its alignment.
uint32_t Read32(const uint8_t* p) {
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void Write32(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}

// A 16-bit pixel's channels at 6-bit precision (5-bit channels doubled).
void Channels6(uint32_t pixel, uint32_t format, uint32_t* r, uint32_t* g, uint32_t* b) {
    if (format == 6) {
        *r = ((pixel >> 11) & 31u) * 2;
        *g = (pixel >> 5) & 63u;
        *b = (pixel & 31u) * 2;
    } else {
        *r = ((pixel >> 10) & 31u) * 2;
        *g = ((pixel >> 5) & 31u) * 2;
        *b = (pixel & 31u) * 2;
    }
}

// The inverse of Channels6. Each channel must be at most 63, or it would spill into its neighbour;
// an average of Channels6 values stays within that. The 1-5-5-5 result always has its alpha bit
// set, so it is opaque.
uint32_t Pack6(uint32_t r, uint32_t g, uint32_t b, uint32_t format) {
    if (format == 6) {
        return ((r >> 1) << 11) | (g << 5) | (b >> 1);
    }
    return 0x8000u | ((r >> 1) << 10) | ((g >> 1) << 5) | (b >> 1);
}

} // namespace

void Texture::ClipRect(float& x, float& y, float& w, float& h) const {
    // With a limit of 256, position -10 and extent 50 become 0 and 40, and position 200 with
    // extent 100 keeps 56. A rectangle wholly outside ends with an extent of 0 or less (position
    // 300 gives -44), which the caller has to treat as empty.
    auto clip = [](float& position, float& extent, float limit) {
        if (position < 0.0f) {
            extent += position;
            position = 0.0f;
        }
        if (position + extent > limit) {
            extent = limit - position;
        }
        if (extent >= limit) {
            extent = limit;
        }
    };
    clip(x, w, static_cast<float>(width));
    clip(y, h, static_cast<float>(height));
}

int Texture::ConvertRgb24To16(Texture* source, Texture* dest, uint32_t key) {
    // The loops run over the source's size, so a smaller destination would be written past its
    // rows.
    if (source == nullptr || dest == nullptr || source->bitsPerPixel != 24 ||
        (dest->format != 5 && dest->format != 6) || dest->width < source->width ||
        dest->height < source->height) {
        return kEngineError;
    }
    const LockedPixels from(source, kFlagReadOnly);
    if (!from.Valid()) {
        return kEngineError;
    }
    const LockedPixels to(dest, 0);
    if (!to.Valid()) {
        return kEngineError;
    }
    const bool rgb565 = dest->format == 6;
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = from.Row(y);
        uint8_t* out = to.Row(y);
        for (int32_t x = 0; x < source->width; ++x, in += 3, out += 2) {
            const uint32_t b = in[0];
            const uint32_t g = in[1];
            const uint32_t r = in[2];
            if (rgb565) {
                const uint32_t value = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                // The test comes after the reduction to 16 bits, so near-magentas count too: red
                // and blue of 248 or more with green below 4 all give 0xF81F.
                if (value == kMagenta565) {
                    Write16(out, key);
                    dest->flags |= kFlagKeyColor;
                } else {
                    Write16(out, value);
                }
            } else {
                const uint32_t value = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                // The reduced value never has bit 15 set, so only a key whose low 16 bits are
                // below 0x8000 can match here; magenta matches whatever the key is.
                if (value == kMagenta555 || value == (key & 0xFFFFu)) {
                    // Clearing bit 15 gives the key pixel alpha 0, whereas the other pixels get
                    // the bit set below.
                    Write16(out, key & 0x7FFFu);
                    dest->flags |= kFlagKeyColor;
                } else {
                    Write16(out, value | 0x8000u);
                }
            }
        }
    }
    dest->bitsPerPixel = 16;
    // Set only after the last Row call, since Row reads this field; the next lock writes it again.
    dest->pitch = dest->width * 2;
    return kEngineOk;
}

int Texture::ConvertRgb24To32(Texture* source, Texture* dest, uint32_t key) {
    if (source == nullptr || dest == nullptr || source->bitsPerPixel != 24 || dest->format != 8 ||
        dest->width < source->width || dest->height < source->height) {
        return kEngineError;
    }
    const LockedPixels from(source, kFlagReadOnly);
    if (!from.Valid()) {
        return kEngineError;
    }
    const LockedPixels to(dest, 0);
    if (!to.Valid()) {
        return kEngineError;
    }
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* in = from.Row(y);
        uint8_t* out = to.Row(y);
        for (int32_t x = 0; x < source->width; ++x, in += 3, out += 4) {
            const uint32_t value =
                (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[1]) << 8) | in[0];
            // Unlike the 16-bit conversion, all 24 bits must match. The key's top byte is ignored,
            // so a key of 0xFFFFFFFF turns white pixels transparent.
            if (value == kMagenta32 || value == (key & 0xFFFFFFu)) {
                Write32(out, key & 0xFFFFFFu);
                dest->flags |= kFlagKeyColor;
            } else {
                Write32(out, value | 0xFF000000u);
            }
        }
    }
    dest->bitsPerPixel = 32;
    dest->pitch = dest->width * 4;
    return kEngineOk;
}

void Texture::SplitColor16(uint32_t colour, int32_t* red, int32_t* green, int32_t* blue) const {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    if (format == 6) {
        // Scaling by 8 or 4 leaves the low bits 0, so white in format 6 gives 248, 252, 248 rather
        // than 255 for each.
        r = static_cast<int32_t>((colour >> 11) & 31u) * 8;
        g = static_cast<int32_t>((colour >> 5) & 63u) * 4;
        b = static_cast<int32_t>(colour & 31u) * 8;
    } else if (format == 5) {
        r = static_cast<int32_t>((colour >> 10) & 31u) * 8;
        g = static_cast<int32_t>((colour >> 5) & 31u) * 8;
        b = static_cast<int32_t>(colour & 31u) * 8;
    }
    // Each output may be null and is then skipped.
    if (red != nullptr) {
        *red = r;
    }
    if (green != nullptr) {
        *green = g;
    }
    if (blue != nullptr) {
        *blue = b;
    }
}

uint32_t Texture::GetAverageColor() {
    if (bitsPerPixel != 16) {
        return 0;
    }
    const LockedPixels pixels(this, kFlagReadOnly);
    if (!pixels.Valid()) {
        return 0;
    }
    uint64_t sums[3] = {};
    uint64_t count = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // A 1-5-5-5 pixel is averaged by its colour alone: its alpha bit says nothing of the colour.
            const uint32_t pixel = Read16(row + x * 2) & (format == 5 ? 0x7FFFu : 0xFFFFu);
            if (pixel == 0) {
                continue;
            }
            uint32_t r = 0;
            uint32_t g = 0;
            uint32_t b = 0;
            Channels6(pixel, format, &r, &g, &b);
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    // The quotient is at most 63, so times 4 it fits in 8 bits and cannot carry into the next
    // channel. Format 6 pixels 0xF800 and 0x001F give red 62 / 2 * 4 = 124 and the same blue, so
    // 0x7C007C.
    const auto level = [&](uint64_t sum) { return static_cast<uint32_t>(sum / count) * 4; };
    return (level(sums[0]) << 16) | (level(sums[1]) << 8) | level(sums[2]);
}

int Texture::CreateMipLevel(Texture* dest, int32_t level, int32_t create) {
    if (level < 0) {
        SetEngineErrorText("Illegal specification for MIP level");
        return kEngineError;
    }
    if (dest == nullptr || width <= 0 || height <= 0 ||
        (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    // More halvings than a side has bits leave one pixel.
    const int32_t shift = std::min(level, 31);
    // The block size is worked out per side: width 100 at level 3 gives 100 >> 3 = 12, blocks of 8
    // and 12 destination pixels, and the last 4 columns are not read. A side that is already down
    // to one pixel uses its whole length as the block.
    const int32_t blockWidth = width / std::max(1, width >> shift);
    const int32_t blockHeight = height / std::max(1, height >> shift);
    const int32_t destWidth = std::max(1, width / blockWidth);
    const int32_t destHeight = std::max(1, height / blockHeight);
    // With any other value of create, dest must already have a surface of this size in this
    // texture's format, since the pixels are written in that format without a check.
    if (create == 1 && dest->Create(destWidth, destHeight, format, dest->flags) != kEngineOk) {
        return kEngineError;
    }
    // Cleared after Create, which was handed the old flags, so that the bit ends up set only if
    // this reduction meets a key pixel.
    dest->flags &= ~kFlagKeyColor;
    dest->width = destWidth;
    dest->height = destHeight;
    dest->bitsPerPixel = bitsPerPixel;

    const LockedPixels from(this, kFlagReadOnly);
    if (!from.Valid()) {
        return kEngineError;
    }
    const LockedPixels to(dest, 0);
    if (!to.Valid()) {
        return kEngineError;
    }
    const bool keyed = (flags & kFlagKeyColor) != 0;
    // Level 2 has 4 x 4 blocks and a limit of 4: four key pixels still leave an average of the
    // other twelve, a fifth makes the result the key. The shift is done in 64 bits because 1 << 31
    // does not fit in int32_t.
    const int64_t keyLimit = int64_t{1} << shift;
    const int32_t bytes = static_cast<int32_t>(bitsPerPixel / 8);
    const uint32_t key16 = keyColor & 0xFFFFu;
    const uint32_t key24 = keyColor & 0xFFFFFFu;
    bool metKey = false;
    for (int32_t dy = 0; dy < destHeight; ++dy) {
        uint8_t* out = to.Row(dy);
        for (int32_t dx = 0; dx < destWidth; ++dx, out += bytes) {
            uint64_t sums[3] = {};
            int64_t used = 0;
            int64_t keys = 0;
            bool keyOut = false;
            for (int32_t sy = dy * blockHeight; sy < (dy + 1) * blockHeight && !keyOut && sy < height; ++sy) {
                const uint8_t* in = from.Row(sy);
                for (int32_t sx = dx * blockWidth; sx < (dx + 1) * blockWidth && sx < width; ++sx) {
                    const uint8_t* p = in + static_cast<ptrdiff_t>(sx) * bytes;
                    uint32_t r = 0;
                    uint32_t g = 0;
                    uint32_t b = 0;
                    bool isKey = false;
                    if (bytes == 2) {
                        const uint32_t pixel = Read16(p);
                        isKey = keyed && pixel == key16;
                        Channels6(pixel, format, &r, &g, &b);
                    } else if (bytes == 3) {
                        b = p[0];
                        g = p[1];
                        r = p[2];
                        isKey = keyed && ((r << 16) | (g << 8) | b) == key24;
                    } else {
                        const uint32_t pixel = Read32(p);
                        // The whole word is compared, alpha included. A key of 0xRRGGBB therefore
                        // matches pixels with alpha 0, as ConvertRgb24To32 writes them, while an
                        // opaque pixel of the same colour is averaged.
                        isKey = keyed && pixel == keyColor;
                        r = (pixel >> 16) & 0xFFu;
                        g = (pixel >> 8) & 0xFFu;
                        b = pixel & 0xFFu;
                    }
                    if (isKey) {
                        metKey = true;
                        if (++keys > keyLimit) {
                            // The break leaves only the inner loop; keyOut also ends the loop over
                            // the rows.
                            keyOut = true;
                            break;
                        }
                        continue;
                    }
                    sums[0] += r;
                    sums[1] += g;
                    sums[2] += b;
                    ++used;
                }
            }
            // Catches blocks made up of key pixels that stay within the limit, such as the
            // single-pixel blocks of level 0.
            if (used == 0) {
                keyOut = true;
            }
            const auto n = static_cast<uint64_t>(std::max<int64_t>(used, 1));
            if (bytes == 2) {
                // Rounds to nearest because Pack6 then drops a bit: reds 2, 2, 2 and 0 give (6 +
                // 2) / 4 = 2, stored as 1, where plain division would store 0. The 24-bit and
                // 32-bit cases truncate.
                const auto rounded = [n](uint64_t sum) { return static_cast<uint32_t>((sum + n / 2) / n); };
                Write16(out,
                        keyOut ? key16 : Pack6(rounded(sums[0]), rounded(sums[1]), rounded(sums[2]), format));
            } else if (bytes == 3) {
                out[0] = keyOut ? uint8_t{0} : static_cast<uint8_t>(sums[2] / n);
                out[1] = keyOut ? uint8_t{0} : static_cast<uint8_t>(sums[1] / n);
                out[2] = keyOut ? uint8_t{0} : static_cast<uint8_t>(sums[0] / n);
            } else if (keyOut) {
                Write32(out, key24);
                dest->flags |= kFlagKeyColor;
            } else {
                Write32(out, 0xFF000000u | static_cast<uint32_t>(sums[0] / n) << 16 |
                                 static_cast<uint32_t>(sums[1] / n) << 8 |
                                 static_cast<uint32_t>(sums[2] / n));
            }
        }
    }
    if (metKey) {
        dest->flags |= kFlagKeyColor;
    }
    return kEngineOk;
}

platform::gfx::Surface* Texture::GetSurface() const {
    // The kind bits decide, not the pointers, so the result can be null even with a bit set. No
    // reference is added for the caller.
    if ((flags & kKindImage) != 0) {
        return imageSurface;
    }
    if ((flags & kKindRenderTarget) != 0) {
        return renderTargetSurface;
    }
    return nullptr;
}

int Texture::CheckScreenFormat16() {
    if (gGfxDevice.screenFormatCode != 5 && gGfxDevice.screenFormatCode != 6) {
        SetEngineErrorText("Unsupported format requested");
        return kEngineError;
    }
    // The lock is only a probe and the pixels are not touched, but it does rewrite pitch.
    if (Lock(0, 0) == nullptr) {
        return kEngineError;
    }
    Unlock(0, 0);
    return kEngineOk;
}
