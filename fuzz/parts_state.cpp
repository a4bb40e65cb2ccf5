// The parts state of a car shown from elsewhere: the 6-byte short and the 18-byte whole payload, read at
// every claimed length from the bytes given, written back and decoded wheel by wheel.
#include <cstdint>
#include <cstdlib>

#include "game/parts_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte is the length the message header claims; the rest is the payload buffer.
    const int length = static_cast<int>(data[0]) - 128;
    VehiclePartsState state;
    if (!state.Read(data + 1, static_cast<int>(size - 1), length)) {
        return 0;
    }
    uint8_t again[VehiclePartsState::kSize];
    VehiclePartsState reread;
    if (!state.Write(again, sizeof again) || !reread.Read(again, sizeof again, state.Length())) {
        std::abort();
    }
    for (int wheel = 0; wheel < 4; ++wheel) {
        const uint8_t b = state.WheelByte(wheel);
        VehiclePartsState::WheelSmoke(b);
        VehiclePartsState::WheelSkid(b);
    }
    return 0;
}
