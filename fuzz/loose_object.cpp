// The 29-byte loose-object state payload, read and written back.
#include <cstdint>
#include <cstdlib>

#include "vehicle/loose_object_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int16_t id = 0;
    LooseObjectState state;
    if (!ReadLooseObjectPayload(data, size, id, state)) {
        return 0;
    }
    uint8_t again[kLooseObjectPayloadSize];
    if (!WriteLooseObjectPayload(id, state, again, sizeof again)) {
        std::abort();
    }
    return 0;
}
