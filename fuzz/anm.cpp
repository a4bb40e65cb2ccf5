// ANM animations: header, channels and keys.
#include <cstdint>
#include <vector>

#include "engine/animation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Animation animation;
    animation.Read(std::vector<uint8_t>(data, data + size));
    return 0;
}
