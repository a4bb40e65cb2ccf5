/*
 * Moves pictures between files in memory, surfaces and texture levels, and converts raw pixel
 * blocks between colour formats. The loading calls turn their source into an ArgbImage, then
 * StoreIntoSurface checks the rectangles, crops, applies the colour key, resamples, encodes to the
 * surface's format and writes. FilterTexture fills mip levels by surface-to-surface loads, each
 * from the level above, while ConvertPixels only decodes and encodes, without scaling. No state is
 * kept between calls, and failures come back as Result codes.
 */
#include "platform/gfx/gfx_image.h"

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/image_decode.h"
#include "platform/gfx/impl.h"
#include "platform/gfx/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::gfx {

using detail::Impl;

namespace {

// A picture as 0xAARRGGBB words, rows top-down.
struct ArgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // Rows follow each other without padding, so pixel (x, y) is at y * width + x.
    std::vector<uint32_t> pixels;
};

Rect WholeRect(uint32_t width, uint32_t height) {
    return Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// Right and bottom are exclusive. Empty and inverted rectangles fail too, and the signed tests
// come first so that the casts only see positive values.
bool InsideRect(const Rect& r, uint32_t width, uint32_t height) {
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
           static_cast<uint32_t>(r.right) <= width && static_cast<uint32_t>(r.bottom) <= height;
}

// The rectangle must already have passed InsideRect for this image, because rows are addressed
// without bounds checks.
ArgbImage Crop(const ArgbImage& image, const Rect& r) {
    ArgbImage out;
    out.width = static_cast<uint32_t>(r.right - r.left);
    out.height = static_cast<uint32_t>(r.bottom - r.top);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t* row =
            image.pixels.data() + static_cast<size_t>(r.top + static_cast<int32_t>(y)) * image.width;
        std::copy(row + r.left, row + r.left + out.width,
                  out.pixels.begin() + static_cast<ptrdiff_t>(y * out.width));
    }
    return out;
}

// The colour key as the source format stores it, so that keys match pixels of lower precision.
uint32_t QuantiseKey(Format sourceFormat, uint32_t key) {
    // Block-compressed formats have no single pixel to encode, so the key makes its round trip
    // through R5G6B5, the precision in which DXT blocks keep their end colours.
    Format f = detail::IsCompressedFormat(sourceFormat) ? kFmtR5G6B5 : sourceFormat;
    uint8_t pixel[4] = {};
    detail::ArgbToPixel(f, key, pixel);
    uint32_t q = detail::PixelToArgb(f, pixel);
    const detail::FormatInfo* info = detail::GetFormatInfo(sourceFormat);
    if (info != nullptr && info->compressed) {
        // R5G6B5 has no alpha, so the caller's alpha byte is put back for the comparison.
        q = (q & 0x00FFFFFF) | (key & 0xFF000000);
    }
    return q;
}

// Resamples one axis. Shrinking averages the source pixels each destination pixel covers (weighted by the
// covered fraction); growing interpolates linearly between the two nearest source pixels.
void ResampleAxis(const std::vector<float>& in, uint32_t inCount, uint32_t lines, size_t inStep,
                  size_t inLineStep, std::vector<float>& out, uint32_t outCount, size_t outStep,
                  size_t outLineStep, bool point) {
    // Source pixels per destination pixel: 5 to 2 gives 2.5 and averages, 2 to 4 gives 0.5 and
    // interpolates. Both counts must be above zero. Steps count floats, which lets one loop walk
    // along rows or down columns.
    double scale = static_cast<double>(inCount) / outCount;
    for (uint32_t line = 0; line < lines; ++line) {
        const float* src = in.data() + line * inLineStep;
        float* dst = out.data() + line * outLineStep;
        for (uint32_t i = 0; i < outCount; ++i) {
            float acc[4] = {0, 0, 0, 0};
            if (point) {
                // Takes the source pixel under the destination pixel's centre: from 4 to 2,
                // centres 0.5 and 1.5 times 2 pick pixels 1 and 3.
                uint32_t k = std::min(inCount - 1, static_cast<uint32_t>((i + 0.5) * scale));
                for (int c = 0; c < 4; ++c) {
                    acc[c] = src[k * inStep + static_cast<size_t>(c)];
                }
            } else if (scale >= 1.0) {
                // From 5 to 2, pixel 0 spans 0 to 2.5 and weighs source pixels 0, 1 and 2 by 1, 1
                // and 0.5; pixel 1 starts at 2.5 and takes the other half of source pixel 2.
                double begin = i * scale;
                double end = begin + scale;
                for (uint32_t k = static_cast<uint32_t>(begin); k < inCount && k < end; ++k) {
                    double cover = std::min<double>(k + 1, end) - std::max<double>(k, begin);
                    for (int c = 0; c < 4; ++c) {
                        acc[c] += static_cast<float>(cover) * src[k * inStep + static_cast<size_t>(c)];
                    }
                }
                for (float& a : acc) {
                    // The weights add up to scale, so this division keeps a flat colour unchanged.
                    a = static_cast<float>(a / scale);
                }
            } else {
                // The half-pixel shifts line up pixel centres. From 2 to 4, pixel 1 gives 1.5 *
                // 0.5 - 0.5 = 0.25, so 75% of source pixel 0 and 25% of pixel 1; pixel 0 gives
                // -0.25 and is clamped to the border pixel.
                double pos = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(inCount - 1));
                uint32_t k0 = static_cast<uint32_t>(pos);
                uint32_t k1 = std::min(inCount - 1, k0 + 1);
                float t = static_cast<float>(pos - k0);
                for (int c = 0; c < 4; ++c) {
                    acc[c] = src[k0 * inStep + static_cast<size_t>(c)] * (1.0f - t) +
                             src[k1 * inStep + static_cast<size_t>(c)] * t;
                }
            }
            for (int c = 0; c < 4; ++c) {
                dst[i * outStep + static_cast<size_t>(c)] = acc[c];
            }
        }
    }
}

// Scales rows first and then columns through float buffers, so values are rounded only once, at
// the end. Filters other than none and point share the averaging or linear path of ResampleAxis.
ArgbImage Resample(const ArgbImage& image, uint32_t width, uint32_t height, uint32_t filter) {
    if (image.width == width && image.height == height) {
        return image;
    }
    ArgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    if (filter == kFilterNone) {
        // No scaling: the overlap is copied, the rest stays transparent black.
        for (uint32_t y = 0; y < std::min(height, image.height); ++y) {
            for (uint32_t x = 0; x < std::min(width, image.width); ++x) {
                out.pixels[static_cast<size_t>(y) * width + x] =
                    image.pixels[static_cast<size_t>(y) * image.width + x];
            }
        }
        return out;
    }
    bool point = filter == kFilterPoint;
    std::vector<float> src(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            src[4 * i + static_cast<size_t>(c)] = static_cast<float>((image.pixels[i] >> (8 * c)) & 0xFF);
        }
    }
    std::vector<float> horizontal(static_cast<size_t>(width) * image.height * 4);
    ResampleAxis(src, image.width, image.height, 4, static_cast<size_t>(image.width) * 4, horizontal, width,
                 4, static_cast<size_t>(width) * 4, point);
    std::vector<float> both(static_cast<size_t>(width) * height * 4);
    // The steps swap roles here: neighbours along the axis are a whole row apart, and the next
    // line is the next column, 4 floats on.
    ResampleAxis(horizontal, image.height, width, static_cast<size_t>(width) * 4, 4, both, height,
                 static_cast<size_t>(width) * 4, 4, point);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c) {
            // Adding 0.5 before the cast rounds to nearest, so 127.5 becomes 128; the clamp keeps
            // a channel from spilling into its neighbour's bits.
            float v = std::clamp(both[4 * i + static_cast<size_t>(c)] + 0.5f, 0.0f, 255.0f);
            word |= static_cast<uint32_t>(v) << (8 * c);
        }
        out.pixels[i] = word;
    }
    return out;
}

// Reads the whole surface in its own format before decoding. The output is changed only once the
// read has succeeded.
Result ReadArgb(Surface* surface, ArgbImage* out) {
    const SurfaceDesc& d = Impl::Desc(surface);
    if (!detail::IsColorFormat(d.format)) {
        return kErrInvalidCall;
    }
    uint32_t pitch = detail::RowPitch(d.format, d.width);
    std::vector<uint8_t> raw(static_cast<size_t>(pitch) * detail::RowCount(d.format, d.height));
    Result r = Impl::ReadSurface(surface, WholeRect(d.width, d.height), raw.data(), pitch);
    if (Failed(r)) {
        return r;
    }
    out->width = d.width;
    out->height = d.height;
    out->pixels.resize(static_cast<size_t>(d.width) * d.height);
    detail::DecodeToArgb(d.format, raw.data(), static_cast<int32_t>(pitch), d.width, d.height,
                         out->pixels.data());
    return kOk;
}

// Converts, keys, scales and stores a picture into a rectangle of a surface.
Result StoreIntoSurface(Surface* dest, const Rect* destRect, ArgbImage source, Format sourceFormat,
                        const Rect* sourceRect, uint32_t filter, Color colorKey) {
    const SurfaceDesc& d = Impl::Desc(dest);
    if (!detail::IsColorFormat(d.format)) {
        return kErrInvalidCall;
    }
    // A null rectangle means the whole picture or surface. The check below also guarantees
    // non-empty sizes, which the divisions in ResampleAxis rely on.
    Rect sr = sourceRect != nullptr ? *sourceRect : WholeRect(source.width, source.height);
    Rect dr = destRect != nullptr ? *destRect : WholeRect(d.width, d.height);
    if (!InsideRect(sr, source.width, source.height) || !InsideRect(dr, d.width, d.height)) {
        return kErrInvalidCall;
    }
    if (sourceRect != nullptr) {
        source = Crop(source, sr);
    }
    // A key of 0 turns keying off. Keying comes before scaling because filtering would blend key
    // pixels with their neighbours, and they would no longer match. All four bytes are compared,
    // so alpha has to match too.
    if (colorKey != 0) {
        uint32_t key = QuantiseKey(sourceFormat, colorKey);
        for (uint32_t& p : source.pixels) {
            if (p == key) {
                p = 0;
            }
        }
    }
    uint32_t w = static_cast<uint32_t>(dr.right - dr.left);
    uint32_t h = static_cast<uint32_t>(dr.bottom - dr.top);
    ArgbImage scaled = Resample(source, w, h, (filter & 0xFF) == 0 ? kFilterTriangle : filter & 0xFF);
    if (!detail::ValidRect(dr, d.width, d.height, d.format)) {
        // A DXT rectangle off the block grid: the whole surface is decoded, patched and encoded again.
        ArgbImage whole;
        Result r = ReadArgb(dest, &whole);
        if (Failed(r)) {
            return r;
        }
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                whole.pixels[static_cast<size_t>(dr.top + static_cast<int32_t>(y)) * whole.width +
                             static_cast<size_t>(dr.left) + x] =
                    scaled.pixels[static_cast<size_t>(y) * w + x];
            }
        }
        // The patched copy now replaces the scaled picture, so the rectangle and both sizes must
        // change with it, or the encoder would use the wrong row length.
        scaled = std::move(whole);
        dr = WholeRect(d.width, d.height);
        w = d.width;
        h = d.height;
    }
    uint32_t pitch = detail::RowPitch(d.format, w);
    std::vector<uint8_t> raw(static_cast<size_t>(pitch) * detail::RowCount(d.format, h));
    detail::EncodeFromArgb(d.format, scaled.pixels.data(), w, h, raw.data(), static_cast<int32_t>(pitch));
    return Impl::WriteSurface(dest, dr, raw.data(), pitch);
}

} // namespace

Result GetImageInfoFromFileInMemory(const void* data, size_t size, ImageInfo* info) {
    if (data == nullptr || info == nullptr) {
        return kErrInvalidCall;
    }
    detail::DecodedImage image;
    // The true argument asks for the header details only, so no pixels are decoded.
    Result r = detail::DecodeImage(static_cast<const uint8_t*>(data), size, true, &image);
    if (Succeeded(r)) {
        *info = image.info;
    }
    return r;
}

Result LoadSurfaceFromFileInMemory(Surface* dest, const Rect* destRect, const void* data, size_t size,
                                   const Rect* sourceRect, uint32_t filter, Color colorKey, ImageInfo* info) {
    if (dest == nullptr || data == nullptr) {
        return kErrInvalidCall;
    }
    detail::DecodedImage image;
    Result r = detail::DecodeImage(static_cast<const uint8_t*>(data), size, false, &image);
    if (Failed(r)) {
        return r;
    }
    // Filled as soon as the file is decoded, so the caller has the details even if storing the
    // picture fails below.
    if (info != nullptr) {
        *info = image.info;
    }
    ArgbImage argb;
    argb.width = image.info.width;
    argb.height = image.info.height;
    argb.pixels.resize(static_cast<size_t>(argb.width) * argb.height);
    detail::DecodeToArgb(image.info.format, image.pixels.data(), static_cast<int32_t>(image.pitch),
                         argb.width, argb.height, argb.pixels.data());
    return StoreIntoSurface(dest, destRect, std::move(argb), image.info.format, sourceRect, filter, colorKey);
}

// The source is read in full before anything is written, so both arguments can name the same
// surface, even with overlapping rectangles.
Result LoadSurfaceFromSurface(Surface* dest, const Rect* destRect, Surface* source, const Rect* sourceRect,
                              uint32_t filter, Color colorKey) {
    if (dest == nullptr || source == nullptr) {
        return kErrInvalidCall;
    }
    ArgbImage argb;
    Result r = ReadArgb(source, &argb);
    if (Failed(r)) {
        return r;
    }
    return StoreIntoSurface(dest, destRect, std::move(argb), Impl::Desc(source).format, sourceRect, filter,
                            colorKey);
}

// Levels are filled from large to small, since each is made from the one just written. Starting at
// the last level leaves nothing to do and returns kOk; a failure part way keeps the levels already
// filled.
Result FilterTexture(Texture* texture, uint32_t sourceLevel, uint32_t filter) {
    if (texture == nullptr) {
        return kErrInvalidCall;
    }
    if (sourceLevel == kFilterDefault) {
        sourceLevel = 0;
    }
    uint32_t levels = texture->GetLevelCount();
    if (sourceLevel >= levels) {
        return kErrInvalidCall;
    }
    uint32_t f = (filter & 0xFF) == 0 || filter == kFilterDefault ? kFilterBox : filter & 0xFF;
    for (uint32_t level = sourceLevel + 1; level < levels; ++level) {
        Surface* above = nullptr;
        Surface* below = nullptr;
        texture->GetSurfaceLevel(level - 1, &above);
        texture->GetSurfaceLevel(level, &below);
        Result r = LoadSurfaceFromSurface(below, nullptr, above, nullptr, f, 0);
        // Both references are given back before the result is tested, so the early return does not
        // leak them.
        above->Release();
        below->Release();
        if (Failed(r)) {
            return r;
        }
    }
    return kOk;
}

// No buffer sizes are passed, so the caller must make sure both blocks hold the rows their pitches
// imply. The source is decoded in full before the first write to dest, and channels pass through 8
// bits on the way.
Result ConvertPixels(Format destFormat, void* dest, int32_t destPitch, Format sourceFormat,
                     const void* source, int32_t sourcePitch, uint32_t width, uint32_t height) {
    if (dest == nullptr || source == nullptr || width == 0 || height == 0 ||
        !detail::IsColorFormat(destFormat) || !detail::IsColorFormat(sourceFormat)) {
        return kErrInvalidCall;
    }
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    detail::DecodeToArgb(sourceFormat, static_cast<const uint8_t*>(source), sourcePitch, width, height,
                         argb.data());
    detail::EncodeFromArgb(destFormat, argb.data(), width, height, static_cast<uint8_t*>(dest), destPitch);
    return kOk;
}

} // namespace platform::gfx
