#pragma once

#include <cstdint>

// A car's packed visual state, the payload of message 2/2: what another machine needs to show the car's
// wheel smoke and skids, brake glows, engine smoke and fire and the sparks of its parts. 18 bytes,
// little-endian; a 6-byte short form leaves out the engine byte and the emitters when they are all off.
//
//   0-3   wheels: byte 3 wheel 0 (front left) .. byte 0 wheel 3 (rear right); per byte bits 0-2 skid x 7,
//         bits 3-5 smoke x 7, bits 6-7 the skid level / 8 (3 from 24 on)
//   4-5   brake glows x 15, wheel 0 in bits 12-15 .. wheel 3 in bits 0-3
//   6     engine: bits 0-1 white smoke x 3, bits 2-4 black smoke x 7, bits 5-7 fire x 7
//   7     the last active part emitter's kind (high nibble) and size (low nibble), each at most 15
//   8-11  bit j set while part emitter j (0..16) is on
//   12-17 that emitter's velocity x, y, z in 1/64 m/s, saturated at +-32767
struct VehiclePartsState {
    static constexpr int kSize = 18;
    static constexpr int kShortSize = 6;
    static constexpr int kEmitterBits = 17;

    uint32_t wheels = 0;
    uint16_t glows = 0;
    uint8_t engine = 0;
    uint8_t emitterLook = 0;
    uint32_t emitterMask = 0;
    int16_t emitterVelocity[3] = {};

    // Reads a payload of `length` bytes from a buffer of `size`: the whole record at 18, the short form at 6
    // (everything after the glows zero). False, with the record untouched, for any other length or a buffer
    // that does not hold it.
    bool Read(const uint8_t* data, int size, int length);
    // Writes all 18 bytes; false (nothing written) when the buffer is smaller.
    bool Write(uint8_t* data, int size) const;
    // 6 when no engine effect and no emitter is on, else 18.
    int Length() const { return engine == 0 && emitterMask == 0 ? kShortSize : kSize; }

    uint8_t WheelByte(int wheel) const { return static_cast<uint8_t>(wheels >> (8 * (3 - wheel))); }
    // The wheel's byte decoded: smoke and skid 0..1 and the skid level (0, 8, 16 or 24).
    static float WheelSmoke(uint8_t b) { return static_cast<float>((b >> 3) & 7) * 0.14285715f; }
    static float WheelSkid(uint8_t b) { return static_cast<float>(b & 7) * 0.14285715f; }
    static int32_t WheelSkidLevel(uint8_t b) { return ((b >> 6) & 3) * 8; }
    float Glow(int wheel) const {
        return static_cast<float>((glows >> (4 * (3 - wheel))) & 15) * 0.06666667f;
    }
    float WhiteSmoke() const { return static_cast<float>(engine & 3) * 0.33333334f; }
    float BlackSmoke() const { return static_cast<float>((engine >> 2) & 7) * 0.14285715f; }
    float Fire() const { return static_cast<float>(engine >> 5) * 0.14285715f; }
    int32_t EmitterKind() const { return emitterLook >> 4; }
    int32_t EmitterSize() const { return emitterLook & 15; }
    // The emitter velocity in m/s.
    float EmitterVelocity(int axis) const { return static_cast<float>(emitterVelocity[axis]) / 64.0f; }

    // Encoders of single fields.
    // A level 0..1 in `steps` steps, rounded (levels outside 0..1 are held to it).
    static uint32_t Level(float value, float steps);
    // A wheel byte from its smoke and skid (0..1) and skid level.
    static uint8_t WheelByteOf(float smoke, float skid, int32_t skidLevel);
    // A velocity component (m/s) in 1/64 m/s, rounded to nearest even, saturated beyond +-511.98 m/s.
    static int16_t VelocityCode(float velocity);
};
