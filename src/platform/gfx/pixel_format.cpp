/*
 * Translates pixel memory to and from 0xAARRGGBB words, with one static table as the source of
 * sizes and flags. Whole pictures take one of two paths: uncompressed formats go pixel by pixel
 * through PixelToArgb and ArgbToPixel, DXT formats go in 4x4 blocks through DecodeBlock and
 * EncodeBlock. The size functions use the same table, so a buffer sized with RowPitch and RowCount
 * matches the steps of both loops. DXT colour encoding is left to stb_dxt, except for DXT1 blocks
 * with transparent pixels. No state is kept between calls.
 */
#include "platform/gfx/pixel_format.h"

#include "platform/byte_io.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cstring>

namespace platform::gfx::detail {
namespace {

// A format missing here counts as no colour format: GetFormatInfo returns null for it and both
// converters refuse it. The second value is the size of a whole 4x4 block on the DXT rows, 8 for
// DXT1 and 16 for the others.
constexpr FormatInfo kFormats[] = {
    {kFmtR8G8B8, 3, false, false},  {kFmtA8R8G8B8, 4, false, true},  {kFmtX8R8G8B8, 4, false, false},
    {kFmtR5G6B5, 2, false, false},  {kFmtX1R5G5B5, 2, false, false}, {kFmtA1R5G5B5, 2, false, true},
    {kFmtA4R4G4B4, 2, false, true}, {kFmtDxt1, 8, true, true},       {kFmtDxt2, 16, true, true},
    {kFmtDxt3, 16, true, true},     {kFmtDxt4, 16, true, true},      {kFmtDxt5, 16, true, true},
};

// Widens 5 bits to 8 by repeating the top bits at the bottom, so both ends of the range are
// reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, 0 stays 0.
uint32_t Expand5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
// Same idea for 6 bits: 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
uint32_t Expand6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The format stores no alpha, so the result is opaque.
uint32_t Rgb565ToArgb(uint32_t c) {
    return Argb(255, Expand5((c >> 11) & 31), Expand6((c >> 5) & 63), Expand5(c & 31));
}

// Weighted mean of the three colour bytes, rounded down. The weights must add up to div to keep
// each byte within 255: 255 and 0 with weights 2, 1 and div 3 give 170. Alpha comes back as 0,
// which is why ColorPalette ors in 0xFF000000.
uint32_t Lerp3(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF;
        uint32_t cb = (b >> shift) & 0xFF;
        out |= ((ca * wa + cb * wb) / div) << shift;
    }
    return out;
}

// The four colours of a colour block; fourColor forces the opaque four-colour mode (DXT2 to DXT5).
void ColorPalette(const uint8_t* block, bool fourColor, uint32_t palette[4]) {
    uint32_t c0 = LoadU16LE(block);
    uint32_t c1 = LoadU16LE(block + 2);
    palette[0] = Rgb565ToArgb(c0);
    palette[1] = Rgb565ToArgb(c1);
    // In DXT1 the order of the two stored colours is the mode switch. Equal colours fall into the
    // three-colour mode, where index 3 means transparent black.
    if (fourColor || c0 > c1) {
        palette[2] = 0xFF000000 | Lerp3(palette[0], palette[1], 2, 1, 3);
        palette[3] = 0xFF000000 | Lerp3(palette[0], palette[1], 1, 2, 3);
    } else {
        palette[2] = 0xFF000000 | Lerp3(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0;
    }
}

// Colours are decoded first with full alpha; the DXT2 to DXT5 branches then replace the top byte
// from the first half of the block. Premultiplied and plain variants (DXT2 and DXT3, DXT4 and
// DXT5) decode alike, with no division by alpha.
void DecodeBlock(Format format, const uint8_t* block, uint32_t out[16]) {
    // A 16-byte block holds 8 bytes of alpha before its colour half; a DXT1 block is colour alone.
    const uint8_t* colorBlock = format == kFmtDxt1 ? block : block + 8;
    uint32_t palette[4];
    ColorPalette(colorBlock, format != kFmtDxt1, palette);
    uint32_t indices = LoadU32LE(colorBlock + 4);
    for (int i = 0; i < 16; ++i) {
        // Two bits per pixel, lowest bits first, row by row from the top left: pixel 5 uses bits
        // 10 and 11.
        out[i] = palette[(indices >> (2 * i)) & 3];
    }
    if (format == kFmtDxt2 || format == kFmtDxt3) {
        for (int i = 0; i < 16; ++i) {
            // Two pixels share a byte, the even one in the low half. Multiplying by 17 spreads
            // 0..15 over 0..255, so 8 becomes 136 and 15 becomes 255.
            uint32_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            out[i] = (out[i] & 0x00FFFFFF) | (nibble * 17) << 24;
        }
    } else if (format == kFmtDxt4 || format == kFmtDxt5) {
        uint32_t a[8];
        a[0] = block[0];
        a[1] = block[1];
        // The order of the two end values selects the ramp. A larger first value gives six steps
        // between them: 255 and 0 put 6 * 255 / 7 = 218 in entry 2. Otherwise there are four
        // steps, and entries 6 and 7 are fixed at 0 and 255.
        if (a[0] > a[1]) {
            for (uint32_t k = 1; k < 7; ++k) {
                a[k + 1] = ((7 - k) * a[0] + k * a[1]) / 7;
            }
        } else {
            for (uint32_t k = 1; k < 5; ++k) {
                a[k + 1] = ((5 - k) * a[0] + k * a[1]) / 5;
            }
            a[6] = 0;
            a[7] = 255;
        }
        // The sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are
        // joined into one little-endian number first. The cast matters: shifts of 32 and 40 need a
        // 64-bit operand.
        uint64_t bits = 0;
        for (int k = 0; k < 6; ++k) {
            bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
        }
        for (int i = 0; i < 16; ++i) {
            out[i] = (out[i] & 0x00FFFFFF) | a[(bits >> (3 * i)) & 7] << 24;
        }
    }
}

// Drops the low bits of each channel without rounding, and alpha entirely.
uint32_t ArgbTo565(uint32_t c) {
    return ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
}

// Squared distance over red, green and blue; alpha is ignored. The largest result is 3 * 255 * 255
// = 195075, far from overflowing.
uint32_t ColorDistance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int diff = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        d += static_cast<uint32_t>(diff * diff);
    }
    return d;
}

// DXT1 block for pixels of which some are transparent: the three-colour mode with index 3 transparent.
void EncodePunchThrough(const uint32_t pixels[16], uint8_t* block) {
    uint32_t lo = 0xFFFFFFFF;
    uint32_t hi = 0;
    uint32_t loKey = 0xFFFFFFFF;
    uint32_t hiKey = 0;
    for (int i = 0; i < 16; ++i) {
        // Pixels below half alpha are going to be transparent, so their colour must not pull the
        // end colours.
        if ((pixels[i] >> 24) < 128) {
            continue;
        }
        // Brightness weighted 3, 6 and 1 for red, green and blue, at most 2550. It ranks pixels to
        // find the darkest and brightest as end colours.
        uint32_t key = ((pixels[i] >> 16) & 0xFF) * 3 + ((pixels[i] >> 8) & 0xFF) * 6 + (pixels[i] & 0xFF);
        if (key < loKey || lo == 0xFFFFFFFF) {
            loKey = key;
            lo = pixels[i];
        }
        if (key >= hiKey) {
            hiKey = key;
            hi = pixels[i];
        }
    }
    uint32_t c0 = lo == 0xFFFFFFFF ? 0 : ArgbTo565(lo);
    uint32_t c1 = lo == 0xFFFFFFFF ? 0 : ArgbTo565(hi);
    // The first colour must not exceed the second, or a decoder would read the block in
    // four-colour mode and index 3 would turn opaque.
    if (c0 > c1) {
        std::swap(c0, c1);
    }
    StoreU16LE(block, static_cast<uint16_t>(c0));
    StoreU16LE(block + 2, static_cast<uint16_t>(c1));
    uint32_t palette[4];
    // Building the palette with the decoder's own function means indices are matched against the
    // colours DecodeBlock will later produce, including the 565 loss.
    ColorPalette(block, false, palette);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t index = 3;
        if ((pixels[i] >> 24) >= 128) {
            index = 0;
            // Candidates stop at 2 because index 3 is the transparent entry. On a tie the lower
            // index stays.
            for (uint32_t k = 1; k < 3; ++k) {
                if (ColorDistance(pixels[i], palette[k]) < ColorDistance(pixels[i], palette[index])) {
                    index = k;
                }
            }
        }
        indices |= index << (2 * i);
    }
    StoreU32LE(block + 4, indices);
}

// The words are unpacked into R, G, B, A bytes, the order stb_dxt reads. One pixel under alpha 128
// is enough to send a DXT1 block to EncodePunchThrough.
void EncodeBlock(Format format, const uint32_t pixels[16], uint8_t* block) {
    unsigned char rgba[64];
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = static_cast<unsigned char>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(pixels[i]);
        rgba[4 * i + 3] = static_cast<unsigned char>(pixels[i] >> 24);
        transparent = transparent || (pixels[i] >> 24) < 128;
    }
    switch (format) {
    case kFmtDxt1:
        if (transparent) {
            EncodePunchThrough(pixels, block);
        } else {
            stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        }
        break;
    case kFmtDxt2:
    case kFmtDxt3:
        for (int i = 0; i < 8; ++i) {
            // Scales alpha to 4 bits with rounding to nearest: 128 gives (1920 + 127) / 255 = 8,
            // which decodes to 136. The even pixel goes in the low half, as DecodeBlock expects.
            uint32_t a0 = ((pixels[2 * i] >> 24) * 15 + 127) / 255;
            uint32_t a1 = ((pixels[2 * i + 1] >> 24) * 15 + 127) / 255;
            block[i] = static_cast<uint8_t>(a0 | a1 << 4);
        }
        stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
        break;
    // DXT4 and DXT5 land here. With the alpha argument set to 1, stb_dxt writes the full 16 bytes,
    // alpha half first.
    default:
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        break;
    }
}

} // namespace

// The returned pointer refers to the static table, so callers may keep it and must not free it.
const FormatInfo* GetFormatInfo(Format format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

bool IsColorFormat(Format format) {
    return GetFormatInfo(format) != nullptr;
}

bool IsDepthFormat(Format format) {
    return format == kFmtD16 || format == kFmtD24X8 || format == kFmtD24S8 || format == kFmtD32;
}

bool IsCompressedFormat(Format format) {
    const FormatInfo* info = GetFormatInfo(format);
    return info != nullptr && info->compressed;
}

// Width 5 gives 15 bytes rounded up to 16 for R8G8B8, and two blocks or 16 bytes for DXT1. An
// unknown format gives 0, which also makes SurfaceBytes 0. DXT rows count at least one block, even
// at width 0.
uint32_t RowPitch(Format format, uint32_t width) {
    const FormatInfo* info = GetFormatInfo(format);
    if (info == nullptr) {
        return 0;
    }
    if (info->compressed) {
        return std::max(1u, (width + 3) / 4) * info->bytes;
    }
    return (width * info->bytes + 3) & ~3u;
}

uint32_t RowCount(Format format, uint32_t height) {
    return IsCompressedFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

// Widening before the multiplication keeps large surfaces from wrapping at 32 bits where size_t is
// wider.
size_t SurfaceBytes(Format format, uint32_t width, uint32_t height) {
    return static_cast<size_t>(RowPitch(format, width)) * RowCount(format, height);
}

// R8G8B8 lies in memory as blue, green, red, matching the little-endian order of the 32-bit
// formats. DXT and unknown formats return 0, since a single pixel can't be addressed there.
uint32_t PixelToArgb(Format format, const uint8_t* p) {
    switch (format) {
    case kFmtR8G8B8:
        return Argb(255, p[2], p[1], p[0]);
    case kFmtA8R8G8B8:
        return LoadU32LE(p);
    case kFmtX8R8G8B8:
        return LoadU32LE(p) | 0xFF000000;
    case kFmtR5G6B5:
        return Rgb565ToArgb(LoadU16LE(p));
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5: {
        uint32_t w = LoadU16LE(p);
        // The comparison and the bit test are joined before the ?: applies: the X format is opaque
        // whatever its top bit holds, the A format gets 255 or 0.
        uint32_t a = format == kFmtX1R5G5B5 || (w & 0x8000) != 0 ? 255 : 0;
        return Argb(a, Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31));
    }
    case kFmtA4R4G4B4: {
        uint32_t w = LoadU16LE(p);
        return Argb(((w >> 12) & 15) * 17, ((w >> 8) & 15) * 17, ((w >> 4) & 15) * 17, (w & 15) * 17);
    }
    default:
        return 0;
    }
}

// Low bits are cut, not rounded: red 0x87 in five bits is 16 and reads back as 132. Formats it
// doesn't handle leave the destination untouched.
void ArgbToPixel(Format format, uint32_t c, uint8_t* p) {
    uint32_t a = c >> 24;
    uint32_t r = (c >> 16) & 0xFF;
    uint32_t g = (c >> 8) & 0xFF;
    uint32_t b = c & 0xFF;
    switch (format) {
    case kFmtR8G8B8:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
    case kFmtA8R8G8B8:
        StoreU32LE(p, c);
        break;
    case kFmtX8R8G8B8:
        StoreU32LE(p, c | 0xFF000000);
        break;
    case kFmtR5G6B5:
        StoreU16LE(p, static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        break;
    case kFmtX1R5G5B5:
        // The unused top bit is written as 1, so the pixel is also opaque if read as A1R5G5B5.
        StoreU16LE(p, static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
        break;
    case kFmtA1R5G5B5:
        StoreU16LE(
            p, static_cast<uint16_t>((a >= 128 ? 0x8000 : 0) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
        break;
    case kFmtA4R4G4B4:
        StoreU16LE(p, static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)));
        break;
    default:
        break;
    }
}

// The pitch is signed and used as a pointer offset, so a negative one walks upwards from the first
// row. For DXT it is the distance between rows of blocks. The output is packed without row
// padding.
bool DecodeToArgb(Format format, const uint8_t* source, int32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* out) {
    const FormatInfo* info = GetFormatInfo(format);
    if (info == nullptr) {
        return false;
    }
    if (!info->compressed) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = source + static_cast<ptrdiff_t>(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                out[static_cast<size_t>(y) * width + x] = PixelToArgb(format, row + x * info->bytes);
            }
        }
        return true;
    }
    uint32_t pixels[16];
    for (uint32_t by = 0; by * 4 < height; ++by) {
        const uint8_t* row = source + static_cast<ptrdiff_t>(by) * pitch;
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            DecodeBlock(format, row + bx * info->bytes, pixels);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx * 4 + i % 4;
                uint32_t y = by * 4 + i / 4;
                // Blocks on the right and bottom edge may reach past the picture: a width of 5
                // takes two blocks, and three columns of the second are dropped.
                if (x < width && y < height) {
                    out[static_cast<size_t>(y) * width + x] = pixels[i];
                }
            }
        }
    }
    return true;
}

bool EncodeFromArgb(Format format, const uint32_t* in, uint32_t width, uint32_t height, uint8_t* dest,
                    int32_t pitch) {
    const FormatInfo* info = GetFormatInfo(format);
    if (info == nullptr) {
        return false;
    }
    if (!info->compressed) {
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = dest + static_cast<ptrdiff_t>(y) * pitch;
            for (uint32_t x = 0; x < width; ++x) {
                ArgbToPixel(format, in[static_cast<size_t>(y) * width + x], row + x * info->bytes);
            }
        }
        return true;
    }
    // Must come before the clamps below, where width - 1 or height - 1 would wrap for an empty
    // picture.
    if (width == 0 || height == 0) {
        return true;
    }
    uint32_t pixels[16];
    for (uint32_t by = 0; by * 4 < height; ++by) {
        uint8_t* row = dest + static_cast<ptrdiff_t>(by) * pitch;
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            for (uint32_t i = 0; i < 16; ++i) {
                // Blocks over the picture's edge repeat its last column and row.
                uint32_t x = std::min(bx * 4 + i % 4, width - 1);
                uint32_t y = std::min(by * 4 + i / 4, height - 1);
                pixels[i] = in[static_cast<size_t>(y) * width + x];
            }
            EncodeBlock(format, pixels, row + bx * info->bytes);
        }
    }
    return true;
}

} // namespace platform::gfx::detail
