/*
 * Packs a car's visual state into a fixed byte record and back, and quantises single values into
 * its bit fields. Read and Write must visit the fields in the same order, since nothing in the
 * bytes names them.
 */
#include "game/parts_state.h"

#include <algorithm>
#include <cmath>

#include "core/byte_io.h"

bool VehiclePartsState::Read(const uint8_t* data, int size, int length) {
    if ((length != kSize && length != kShortSize) || size < length) {
        return false;
    }
    ByteReader reader(data, static_cast<size_t>(length));
    // Filled apart from this object, so a failed read cannot leave it half changed.
    VehiclePartsState read;
    read.wheels = reader.U32();
    read.glows = reader.U16();
    if (length == kSize) {
        read.engine = reader.U8();
        read.emitterLook = reader.U8();
        read.emitterMask = reader.U32();
        for (int16_t& v : read.emitterVelocity) {
            v = reader.I16();
        }
    }
    if (!reader.Ok()) {
        return false;
    }
    *this = read;
    return true;
}

bool VehiclePartsState::Write(uint8_t* data, int size) const {
    if (size < kSize) {
        return false;
    }
    ByteWriter writer(data, kSize);
    writer.U32(wheels);
    writer.U16(glows);
    writer.U8(engine);
    writer.U8(emitterLook);
    writer.U32(emitterMask);
    for (const int16_t v : emitterVelocity) {
        writer.I16(v);
    }
    return writer.Ok();
}

uint32_t VehiclePartsState::Level(float value, float steps) {
    const float held = value > 0.0f ? std::min(value, 1.0f) : 0.0f; // NaN too gives 0
    // Adding 0.5 before truncation rounds to nearest: 0.5 in 7 steps gives 3.5 + 0.5 = 4.
    return static_cast<uint32_t>(held * steps + 0.5f);
}

uint8_t VehiclePartsState::WheelByteOf(float smoke, float skid, int32_t skidLevel) {
    const uint32_t level = skidLevel < 24 ? static_cast<uint32_t>(std::max(skidLevel, 0)) >> 3 : 3u;
    // Skid level 17, smoke 1 and skid 0 give 2 << 6 | 7 << 3 | 0 = 184.
    return static_cast<uint8_t>(level << 6 | Level(smoke, 7.0f) << 3 | Level(skid, 7.0f));
}

int16_t VehiclePartsState::VelocityCode(float velocity) {
    if (velocity > 511.98f) {
        return 32767;
    }
    if (velocity < -511.98f) {
        return -32767;
    }
    // NaN passes both comparisons above, and converting it to an integer would be undefined.
    if (!(velocity == velocity)) {
        return 0;
    }
    return static_cast<int16_t>(std::nearbyint(velocity * 64.0f));
}
