// Pictures (BMP and TGA of our own, PNG through libpng, JPEG through libjpeg-turbo): the size and format
// alone, then the pixels.
#include <cstdint>

#include "platform/gfx/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::gfx::detail::DecodedImage info;
    platform::gfx::detail::DecodeImage(data, size, true, &info);
    platform::gfx::detail::DecodedImage image;
    platform::gfx::detail::DecodeImage(data, size, false, &image);
    return 0;
}
