#pragma once

#include "platform/gfx/gfx_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Picture file decoding into the pixel layout reported by ImageInfo (see gfx_image.h).
namespace platform::gfx::detail {

struct DecodedImage {
    ImageInfo info;
    // Rows top-down at pitch bytes in info.format.
    uint32_t pitch = 0;
    std::vector<uint8_t> pixels;
};

// Pictures larger than this on a side, or than kMaxImagePixels in all, are refused as invalid data.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 1u << 26;

// With infoOnly only out->info is filled. kErrInvalidData for anything that is no readable picture.
Result DecodeImage(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out);

} // namespace platform::gfx::detail
