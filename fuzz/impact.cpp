// The 10-byte impact payload that tells a car's graphics where it was hit, read and written back.
#include <cstdint>
#include <cstdlib>

#include "vehicle/vehicle_impact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImpactPayload impact;
    if (!ReadImpactPayload(data, size, impact)) {
        return 0;
    }
    uint8_t again[kImpactPayloadSize];
    if (!WriteImpactPayload(impact.point, impact.direction, 1.0f, impact.time, again, sizeof again)) {
        std::abort();
    }
    return 0;
}
