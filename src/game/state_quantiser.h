#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math_helpers.h"

struct GameMessage;

// The fixed-point payloads of the vehicle-state messages: class 1 subtype 0 carries a VehicleStateMsg,
// class 1 subtype 7 a CompactVehicleState. Both are kept unpacked in memory as their stored integer codes and
// go to a payload field by field, little-endian. Values in m, m/s, rad and rad/s.
//
// Every saturating field stores the largest positive code (32767 or 127) for a value above its limit, the
// negated code for a value below the negative limit, and otherwise the value times its factor rounded to the
// nearest integer (ties to even, as the FPU rounds). NaN stores 0.
struct VehicleStateMsg {
    static constexpr size_t kSize = 52;

    float position[3] = {};
    int16_t orientation[3] = {};  // pitch, yaw, roll x 2048
    int8_t wheelValue1[4] = {};   // per wheel x 256
    int16_t wheelValue2[4] = {};  // per wheel x 100
    int16_t velocity[3] = {};     // x 50
    int8_t angularVelocityX = 0;  // x 20
    int8_t angularVelocityZ = 0;  // x 20
    int16_t angularVelocityY = 0; // x 500
    int16_t planarAccel[2] = {};  // x and z, x 512
    // Bits 0-6 steering, 7 untouched, 8-11 gear + 1, 12-16 throttle, 17-31 engine speed x 10.
    uint32_t wordA = 0;
    // Single flags by bit index; bits 15-21 viewed car's slot, 22-23 level x 3, 28-30 control state.
    uint32_t wordB = 0;

    // The farthest a car's position may lie from the world's origin on any axis (m): as far as the compact
    // state reaches.
    static constexpr float kWorldReach = 65536.0f;

    // False, reading or writing nothing, when size is below kSize; false also, with nothing read, for a
    // position that is no number or lies beyond kWorldReach.
    bool Read(const uint8_t* in, size_t size);
    bool Write(uint8_t* out, size_t size) const;

    void SetPose(const float (&pos)[3], const EulerAngles& angles);
    void GetPose(float (&pos)[3], EulerAngles& angles) const;
    // Saturates at +-15.999512 rad.
    void SetOrientation(const EulerAngles& angles);
    // Wheel 0-3; other indices change nothing and read back 0. The first value saturates at +-0.496, the
    // second at +-327.67.
    void SetWheel(int wheel, float value1, float value2);
    void GetWheel(int wheel, float& value1, float& value2) const;
    // Saturates at +-655.34 m/s.
    void SetVelocity(const float (&v)[3]);
    void GetVelocity(float (&v)[3]) const;
    // x and z saturate at +-6.35 rad/s, y at +-65.534 rad/s.
    void SetAngularVelocity(const float (&w)[3]);
    void GetAngularVelocity(float (&w)[3]) const;
    // Only x and z are carried (+-63.998 m/s2); y reads back 0.
    void SetPlanarAccel(const float (&a)[3]);
    void GetPlanarAccel(float (&a)[3]) const;

    // round(rad/s x 10) limited to 0..32767; reads back x 0.1.
    void SetEngineSpeed(float radPerSecond);
    float GetEngineSpeed() const;
    // round(throttle x 31) for 0..1, kept to its 5 bits.
    void SetThrottle(float throttle);
    float GetThrottle() const;
    // gear + 1 for -1 (reverse) to 14, kept to its 4 bits.
    void SetGear(int gear);
    int GetGear() const;
    // (round(steering x 63) + 64) modulo 128 for -1..1; reads back (code - 64) / 63.
    void SetSteering(float steering);
    float GetSteering() const;

    // Bit 0-31 of word B; other indices change nothing and read false.
    void SetFlag(int bit, bool value);
    bool GetFlag(int bit) const;
    // 3 bits.
    void SetControlState(int state);
    int GetControlState() const;
    // A level 0..1 as round(value x 3), kept to its 2 bits; reads back / 3.
    void SetLevel3(float value);
    float GetLevel3() const;
    // 7 bits.
    void SetViewerSlot(int slot);
    int GetViewerSlot() const;
};

// The 24-bit position field of one coordinate: bits 8-31 of round(value x 32768), so one step is 1/128 m.
// Values above 65535.99 store the largest field, values below -65535.99 the most negative one.
int32_t PositionField24(float value);
// Three fields, 3 little-endian bytes each, into out[0..8].
void PackPosition24(const float (&pos)[3], uint8_t* out);
// Nine bytes from in[0..8] back to a position.
void UnpackPosition24(const uint8_t* in, float (&pos)[3]);

// The unit ground normal under a position; false when no ground is found there. context is the caller's and
// passed back untouched.
struct GroundNormalQuery {
    void* context = nullptr;
    bool (*query)(void* context, const float (&pos)[3], float (&normal)[3]) = nullptr;
};

// The 19-byte payload: position in steps of 1/128 m, velocity x 64 (+-511.98 m/s), throttle level and an
// engine speed code. Bytes 16-18 carry nothing; they are kept as read and packed as 0.
struct CompactVehicleState {
    static constexpr size_t kSize = 19;

    int32_t position[3] = {}; // signed 24-bit fields
    int16_t velocity[3] = {};
    uint8_t levels = 0; // bits 0-1 throttle level, bits 2-7 engine speed code
    uint8_t reserved[3] = {};

    bool Read(const uint8_t* in, size_t size);
    bool Write(uint8_t* out, size_t size) const;

    // Builds the compact form of a full payload.
    void Pack(const VehicleStateMsg& full);

    // 0.75 or less -> level 0, below 0.85 -> 1, below 0.95 -> 2, otherwise 3.
    void SetThrottleLevel(float throttle);
    // Level 0..3 reads 0.7, 0.8, 0.9, 1.0.
    float GetThrottleLevel() const;
    // Code = integer part of (rad/s x 0.0180018) modulo 64.
    void SetEngineSpeed(float radPerSecond);
    // Code x 55.55 rad/s.
    float GetEngineSpeed() const;

    void GetPosition(float (&pos)[3]) const;
    void GetVelocity(float (&v)[3]) const;

    // Rebuilds a full payload in out (over what its payload already holds) and sets its time: position,
    // velocity, throttle and engine speed from this state, angular velocity and planar acceleration 0, and an
    // orientation facing against the velocity, upright on the ground normal ((0, 1, 0) without ground or
    // query). With zero velocity, or one along the normal, the payload's orientation is left as it was.
    void Expand(GameMessage& out, float time, const GroundNormalQuery& ground = {}) const;
    // The same with orientation 0.
    void ExpandSimple(GameMessage& out, float time) const;
};
