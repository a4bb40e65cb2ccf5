// Mouse cursor files (".cur" of the options folder): the input decoded as one held in memory; a decoded
// image must come with a pixel for every place of its sides and its hot spot inside them.
#include <cstdint>
#include <cstdlib>

#include "platform/input/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::input::CursorImage image;
    if (!platform::input::DecodeCursorFile(data, size, &image)) {
        return 0;
    }
    const bool sides = image.width > 0 && image.width <= 256 && image.height > 0 && image.height <= 256;
    const bool hotSpot =
        image.hotX >= 0 && image.hotX < image.width && image.hotY >= 0 && image.hotY < image.height;
    if (!sides || !hotSpot ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        std::abort();
    }
    return 0;
}
