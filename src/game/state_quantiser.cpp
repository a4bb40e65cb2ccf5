/*
 * Converts a vehicle's state between floats and the integer fields of two message payloads, a full
 * one and a compact one. Setters scale and round values into fields and getters scale them back,
 * so the factors of a pair must match. Read and Write move the fields from and to bytes in one
 * fixed order. Pack reduces a full state to a compact one; Expand and ExpandSimple lay a compact
 * state over the full payload already in a message, and differ in where the orientation comes
 * from.
 */
#include "game/state_quantiser.h"

#include <climits>
#include <cmath>

#include "core/byte_io.h"
#include "game/game_message.h"

namespace {

// Nearest integer in the current rounding mode (ties to even by default); NaN gives 0 and values beyond the
// int range give its ends, so no conversion can overflow.
int RoundToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483520.0f) {
        return INT_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(std::lrint(value));
}

// The limit is where the code reaches full scale, so limit times factor must round to no more than
// 32767, as 15.999512 x 2048 does. The range is symmetric, and NaN passes both comparisons and
// becomes 0.
int16_t Saturate16(float value, float factor, float limit) {
    if (value > limit) {
        return 32767;
    }
    if (value < -limit) {
        return -32767;
    }
    return static_cast<int16_t>(RoundToInt(value * factor));
}

int8_t Saturate8(float value, float factor, float limit) {
    if (value > limit) {
        return 127;
    }
    if (value < -limit) {
        return -127;
    }
    return static_cast<int8_t>(RoundToInt(value * factor));
}

// Writes value into the bits of mask (already shifted into place), leaving the others.
void PutBits(uint32_t& word, int shift, uint32_t mask, uint32_t value) {
    word = (word & ~mask) | ((value << shift) & mask);
}

uint32_t GetBits(uint32_t word, int shift, uint32_t mask) {
    return (word & mask) >> shift;
}

// Layout of wordA: steering in bits 0-6, gear in 8-11, throttle in 12-16 and engine speed in
// 17-31.
constexpr uint32_t kSteeringMask = 0x7Fu;
constexpr int kGearShift = 8;
constexpr uint32_t kGearMask = 0xFu << kGearShift;
constexpr int kThrottleShift = 12;
constexpr uint32_t kThrottleMask = 0x1Fu << kThrottleShift;
constexpr int kEngineShift = 17;
constexpr uint32_t kEngineMask = 0x7FFFu << kEngineShift;

// Layout of wordB: viewer slot in bits 15-21, level in 22-23 and control state in 28-30. SetFlag
// and GetFlag address the same word by bit number, so a flag must stay clear of these ranges.
constexpr int kViewerShift = 15;
constexpr uint32_t kViewerMask = 0x7Fu << kViewerShift;
constexpr int kLevelShift = 22;
constexpr uint32_t kLevelMask = 0x3u << kLevelShift;
constexpr int kControlShift = 28;
constexpr uint32_t kControlMask = 0x7u << kControlShift;

// A 24-bit two's-complement field widened to 32 bits.
int32_t SignExtend24(uint32_t field) {
    return static_cast<int32_t>(field << 8) >> 8;
}

// Three 24-bit fields.
constexpr size_t kPosition24Size = 9;

constexpr int32_t kLargestField24 = 0x7FFFFF;
constexpr int32_t kSmallestField24 = -0x800000;

} // namespace

// Takes the fields in the order Write puts them. The position goes through a local array first, so
// a refused payload leaves the object unchanged.
bool VehicleStateMsg::Read(const uint8_t* in, size_t size) {
    if (in == nullptr || size < kSize) {
        return false;
    }
    ByteReader r(in, size);
    float read[3];
    for (float& p : read) {
        p = r.F32();
        // A position that is no number, or beyond any world, is refused where the state is received.
        if (!(std::fabs(p) <= kWorldReach)) {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        position[i] = read[i];
    }
    for (int16_t& a : orientation) {
        a = r.I16();
    }
    for (int8_t& w : wheelValue1) {
        w = r.I8();
    }
    for (int16_t& w : wheelValue2) {
        w = r.I16();
    }
    for (int16_t& v : velocity) {
        v = r.I16();
    }
    angularVelocityX = r.I8();
    angularVelocityZ = r.I8();
    angularVelocityY = r.I16();
    for (int16_t& a : planarAccel) {
        a = r.I16();
    }
    wordA = r.U32();
    wordB = r.U32();
    return true;
}

bool VehicleStateMsg::Write(uint8_t* out, size_t size) const {
    if (out == nullptr || size < kSize) {
        return false;
    }
    ByteWriter w(out, size);
    for (float p : position) {
        w.F32(p);
    }
    for (int16_t a : orientation) {
        w.I16(a);
    }
    for (int8_t v : wheelValue1) {
        w.I8(v);
    }
    for (int16_t v : wheelValue2) {
        w.I16(v);
    }
    for (int16_t v : velocity) {
        w.I16(v);
    }
    w.I8(angularVelocityX);
    w.I8(angularVelocityZ);
    w.I16(angularVelocityY);
    for (int16_t a : planarAccel) {
        w.I16(a);
    }
    w.U32(wordA);
    w.U32(wordB);
    return true;
}

void VehicleStateMsg::SetPose(const float (&pos)[3], const EulerAngles& angles) {
    for (int i = 0; i < 3; ++i) {
        position[i] = pos[i];
    }
    SetOrientation(angles);
}

void VehicleStateMsg::GetPose(float (&pos)[3], EulerAngles& angles) const {
    for (int i = 0; i < 3; ++i) {
        pos[i] = position[i];
    }
    constexpr float kScale = 1.0f / 2048.0f;
    angles.pitch = orientation[0] * kScale;
    angles.yaw = orientation[1] * kScale;
    angles.roll = orientation[2] * kScale;
}

// Steps of 1/2048: 1.5 is stored as 3072 and reads back as 1.5. Angles beyond about 16 either way
// are clamped, not wrapped.
void VehicleStateMsg::SetOrientation(const EulerAngles& angles) {
    constexpr float kLimit = 15.999512f;
    orientation[0] = Saturate16(angles.pitch, 2048.0f, kLimit);
    orientation[1] = Saturate16(angles.yaw, 2048.0f, kLimit);
    orientation[2] = Saturate16(angles.roll, 2048.0f, kLimit);
}

// value1 is held in steps of 1/256 up to about 0.496 either way, value2 in hundredths up to
// 327.67: 0.25 becomes 64 and 12.34 becomes 1234. A wheel outside 0-3 is ignored.
void VehicleStateMsg::SetWheel(int wheel, float value1, float value2) {
    if (wheel < 0 || wheel > 3) {
        return;
    }
    wheelValue1[wheel] = Saturate8(value1, 256.0f, 0.496f);
    wheelValue2[wheel] = Saturate16(value2, 100.0f, 327.67f);
}

void VehicleStateMsg::GetWheel(int wheel, float& value1, float& value2) const {
    if (wheel < 0 || wheel > 3) {
        value1 = 0.0f;
        value2 = 0.0f;
        return;
    }
    value1 = wheelValue1[wheel] / 256.0f;
    value2 = wheelValue2[wheel] * 0.01f;
}

void VehicleStateMsg::SetVelocity(const float (&v)[3]) {
    for (int i = 0; i < 3; ++i) {
        velocity[i] = Saturate16(v[i], 50.0f, 655.34f);
    }
}

void VehicleStateMsg::GetVelocity(float (&v)[3]) const {
    for (int i = 0; i < 3; ++i) {
        v[i] = velocity[i] * 0.02f;
    }
}

// Component 1 gets 16 bits in steps of 0.002; the other two get 8 bits in steps of 0.05 and clamp
// at 6.35.
void VehicleStateMsg::SetAngularVelocity(const float (&w)[3]) {
    angularVelocityX = Saturate8(w[0], 20.0f, 6.35f);
    angularVelocityY = Saturate16(w[1], 500.0f, 65.534f);
    angularVelocityZ = Saturate8(w[2], 20.0f, 6.35f);
}

void VehicleStateMsg::GetAngularVelocity(float (&w)[3]) const {
    w[0] = angularVelocityX * 0.05f;
    w[1] = angularVelocityY * 0.002f;
    w[2] = angularVelocityZ * 0.05f;
}

// The two slots hold components 0 and 2; component 1 is dropped and reads back as 0.
void VehicleStateMsg::SetPlanarAccel(const float (&a)[3]) {
    planarAccel[0] = Saturate16(a[0], 512.0f, 63.998f);
    planarAccel[1] = Saturate16(a[2], 512.0f, 63.998f);
}

void VehicleStateMsg::GetPlanarAccel(float (&a)[3]) const {
    constexpr float kScale = 1.0f / 512.0f;
    a[0] = planarAccel[0] * kScale;
    a[1] = 0.0f;
    a[2] = planarAccel[1] * kScale;
}

// Tenths in 15 bits, so 1047.2 is stored as 10472 and 3276.7 is the ceiling; negative values and
// NaN become 0.
void VehicleStateMsg::SetEngineSpeed(float radPerSecond) {
    int code = RoundToInt(radPerSecond * 10.0f);
    if (code < 0) {
        code = 0;
    } else if (code > 32767) {
        code = 32767;
    }
    PutBits(wordA, kEngineShift, kEngineMask, static_cast<uint32_t>(code));
}

float VehicleStateMsg::GetEngineSpeed() const {
    return static_cast<float>(GetBits(wordA, kEngineShift, kEngineMask)) * 0.1f;
}

// Expects 0 to 1, because the mask keeps five bits of the result and nothing clamps it. 0.5 gives
// 15.5, is stored as 16 and reads back as about 0.516.
void VehicleStateMsg::SetThrottle(float throttle) {
    PutBits(wordA, kThrottleShift, kThrottleMask, static_cast<uint32_t>(RoundToInt(throttle * 31.0f)));
}

float VehicleStateMsg::GetThrottle() const {
    return static_cast<float>(GetBits(wordA, kThrottleShift, kThrottleMask)) / 31.0f;
}

// Stored one higher so that gear -1 becomes 0; four bits then cover gears -1 to 14.
void VehicleStateMsg::SetGear(int gear) {
    PutBits(wordA, kGearShift, kGearMask, static_cast<uint32_t>(gear) + 1u);
}

int VehicleStateMsg::GetGear() const {
    return static_cast<int>(GetBits(wordA, kGearShift, kGearMask)) - 1;
}

// Centred on 64: -1, 0 and 1 become 1, 64 and 127. The unsigned sum wraps a negative rounded value
// back into range, as -63 + 64 gives 1.
void VehicleStateMsg::SetSteering(float steering) {
    const uint32_t code = static_cast<uint32_t>(RoundToInt(steering * 63.0f)) + 64u;
    PutBits(wordA, 0, kSteeringMask, code);
}

float VehicleStateMsg::GetSteering() const {
    return static_cast<float>(static_cast<int>(GetBits(wordA, 0, kSteeringMask)) - 64) / 63.0f;
}

void VehicleStateMsg::SetFlag(int bit, bool value) {
    if (bit < 0 || bit > 31) {
        return;
    }
    PutBits(wordB, bit, 1u << bit, value ? 1u : 0u);
}

bool VehicleStateMsg::GetFlag(int bit) const {
    if (bit < 0 || bit > 31) {
        return false;
    }
    return GetBits(wordB, bit, 1u << bit) != 0;
}

void VehicleStateMsg::SetControlState(int state) {
    PutBits(wordB, kControlShift, kControlMask, static_cast<uint32_t>(state));
}

int VehicleStateMsg::GetControlState() const {
    return static_cast<int>(GetBits(wordB, kControlShift, kControlMask));
}

// Thirds in two bits, for values from 0 to 1: 0.5 gives 1.5, is stored as 2 and reads back as
// about 0.667.
void VehicleStateMsg::SetLevel3(float value) {
    PutBits(wordB, kLevelShift, kLevelMask, static_cast<uint32_t>(RoundToInt(value * 3.0f)));
}

float VehicleStateMsg::GetLevel3() const {
    return static_cast<float>(GetBits(wordB, kLevelShift, kLevelMask)) / 3.0f;
}

void VehicleStateMsg::SetViewerSlot(int slot) {
    PutBits(wordB, kViewerShift, kViewerMask, static_cast<uint32_t>(slot));
}

int VehicleStateMsg::GetViewerSlot() const {
    return static_cast<int>(GetBits(wordB, kViewerShift, kViewerMask));
}

// Gives the position in steps of 1/128: 1.0 becomes 32768 and then 128, while -0.001 becomes -33
// and then -1, which unpacks to -0.0078125. NaN gives 0, and values beyond the range give the ends
// of the field.
int32_t PositionField24(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value > 65535.99f) {
        return kLargestField24;
    }
    if (value < -65535.99f) {
        return kSmallestField24;
    }
    // |value| x 32768 stays below 2^31 here. The field is the fixed-point value's bits 8-31, so the shift
    // rounds toward minus infinity.
    const int32_t fixed = static_cast<int32_t>(std::lrint(static_cast<double>(value) * 32768.0));
    return fixed >> 8;
}

// out must have room for 9 bytes, three for each coordinate; the length cannot be checked here.
void PackPosition24(const float (&pos)[3], uint8_t* out) {
    ByteWriter w(out, kPosition24Size);
    for (float p : pos) {
        w.U24(static_cast<uint32_t>(PositionField24(p)));
    }
}

void UnpackPosition24(const uint8_t* in, float (&pos)[3]) {
    ByteReader r(in, kPosition24Size);
    for (float& p : pos) {
        p = static_cast<float>(SignExtend24(r.U24())) / 128.0f;
    }
}

bool CompactVehicleState::Read(const uint8_t* in, size_t size) {
    if (in == nullptr || size < kSize) {
        return false;
    }
    ByteReader r(in, size);
    for (int32_t& p : position) {
        p = SignExtend24(r.U24());
    }
    for (int16_t& v : velocity) {
        v = r.I16();
    }
    levels = r.U8();
    for (uint8_t& b : reserved) {
        b = r.U8();
    }
    return true;
}

bool CompactVehicleState::Write(uint8_t* out, size_t size) const {
    if (out == nullptr || size < kSize) {
        return false;
    }
    ByteWriter w(out, size);
    for (int32_t p : position) {
        w.U24(static_cast<uint32_t>(p));
    }
    for (int16_t v : velocity) {
        w.I16(v);
    }
    w.U8(levels);
    for (uint8_t b : reserved) {
        w.U8(b);
    }
    return true;
}

// Works from the values the full state decodes, so velocity is rounded twice: 12.34 is coded again
// in steps of 1/64 as 790, which reads back as 12.34375. Orientation, wheels, gear, steering and
// flags are not carried over.
void CompactVehicleState::Pack(const VehicleStateMsg& full) {
    for (int i = 0; i < 3; ++i) {
        position[i] = PositionField24(full.position[i]);
    }
    float v[3];
    full.GetVelocity(v);
    for (int i = 0; i < 3; ++i) {
        velocity[i] = Saturate16(v[i], 64.0f, 511.98f);
    }
    // Cleared first because the two setters below each rewrite their own bits and keep the
    // other's.
    levels = 0;
    SetThrottleLevel(full.GetThrottle());
    SetEngineSpeed(full.GetEngineSpeed());
    for (uint8_t& b : reserved) {
        b = 0;
    }
}

// The two bits tell high throttle values apart; anything up to 0.75, closed throttle included,
// reads back as 0.7.
void CompactVehicleState::SetThrottleLevel(float throttle) {
    uint8_t level;
    if (throttle <= 0.75f) {
        level = 0;
    } else if (throttle < 0.85f) {
        level = 1;
    } else if (throttle < 0.95f) {
        level = 2;
    } else {
        level = 3;
    }
    levels = static_cast<uint8_t>((levels & ~0x03u) | level);
}

float CompactVehicleState::GetThrottleLevel() const {
    static constexpr float kLevels[4] = {0.7f, 0.8f, 0.9f, 1.0f};
    return kLevels[levels & 0x03u];
}

// Steps of 55.55 in six bits: 1000 scales to 18.0018, is cut to 18 and reads back as about 999.9.
// A speed of 3600 scales to 64.8 and wraps to 0.
void CompactVehicleState::SetEngineSpeed(float radPerSecond) {
    const float scaled = radPerSecond * 0.0180018f;
    // The integer part, taken modulo 64 the way the low bits of a two's-complement value fall.
    const int whole = std::isnan(scaled)         ? 0
                      : scaled >= 2147483520.0f  ? INT_MAX
                      : scaled <= -2147483648.0f ? INT_MIN
                                                 : static_cast<int>(scaled);
    const uint32_t code = static_cast<uint32_t>(whole) & 0x3Fu;
    levels = static_cast<uint8_t>((levels & 0x03u) | code << 2);
}

float CompactVehicleState::GetEngineSpeed() const {
    return static_cast<float>(levels >> 2) * 55.55f;
}

void CompactVehicleState::GetPosition(float (&pos)[3]) const {
    for (int i = 0; i < 3; ++i) {
        pos[i] = static_cast<float>(position[i]) / 128.0f;
    }
}

void CompactVehicleState::GetVelocity(float (&v)[3]) const {
    for (int i = 0; i < 3; ++i) {
        v[i] = static_cast<float>(velocity[i]) / 64.0f;
    }
}

namespace {

void Cross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Length(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Fills the parts of a full payload both expansions share.
void ExpandCommon(const CompactVehicleState& compact, VehicleStateMsg& state) {
    float v[3];
    compact.GetVelocity(v);
    state.SetVelocity(v);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    state.SetAngularVelocity(zero);
    state.SetPlanarAccel(zero);
    compact.GetPosition(state.position);
    state.SetThrottle(compact.GetThrottleLevel());
    state.SetEngineSpeed(compact.GetEngineSpeed());
}

} // namespace

void CompactVehicleState::Expand(GameMessage& out, float time, const GroundNormalQuery& ground) const {
    VehicleStateMsg state;
    // The payload already in the message is the base: fields the compact form lacks, such as
    // wheels, gear and steering, survive from it. A refused read leaves state as constructed.
    state.Read(out.payload, sizeof out.payload);
    ExpandCommon(*this, state);

    float v[3];
    GetVelocity(v);
    const float speed = Length(v);
    // A standing vehicle has no direction of travel, so its old orientation stays; the test also
    // prevents a division by zero.
    if (speed > 0.0f) {
        // This vector points against the velocity. Moving along -z on level ground gives right =
        // 1, 0, 0 and back = 0, 0, 1, which is no rotation at all.
        const float forward[3] = {-v[0] / speed, -v[1] / speed, -v[2] / speed};
        float pos[3];
        GetPosition(pos);
        float normal[3] = {0.0f, 1.0f, 0.0f};
        // The level normal is written again because a query that fails may have changed it.
        if (ground.query == nullptr || !ground.query(ground.context, pos, normal)) {
            normal[0] = 0.0f;
            normal[1] = 1.0f;
            normal[2] = 0.0f;
        }
        float right[3];
        Cross(normal, forward, right);
        const float rightLength = Length(right);
        // A velocity along the normal leaves no heading to take; the old orientation is then kept.
        if (rightLength > 1e-6f) {
            for (float& c : right) {
                c /= rightLength;
            }
            float back[3];
            // Derived from right and normal so that the three axes are perpendicular on a slope
            // too; the query's normal must have unit length, as it is not rescaled.
            Cross(right, normal, back);
            const Matrix3 rotation{{{right[0], normal[0], back[0]},
                                    {right[1], normal[1], back[1]},
                                    {right[2], normal[2], back[2]}}};
            state.SetOrientation(MatrixToEuler(rotation));
        }
    }

    state.Write(out.payload, sizeof out.payload);
    out.time = time;
}

// Needs no ground query: the orientation is set to zero whatever the velocity, while wheels, gear,
// steering and flags survive as in Expand.
void CompactVehicleState::ExpandSimple(GameMessage& out, float time) const {
    VehicleStateMsg state;
    state.Read(out.payload, sizeof out.payload);
    ExpandCommon(*this, state);
    state.SetOrientation(EulerAngles{0.0f, 0.0f, 0.0f});
    state.Write(out.payload, sizeof out.payload);
    out.time = time;
}
