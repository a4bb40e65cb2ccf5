/*
 * Keeps two timed samples of a remote object, older and newer, and makes from them a state for any
 * asked time. Receive checks a vehicle message and stores it as newer, always in the full form.
 * Predict carries newer forward and blends towards it from older, then stores its own result as
 * older, so each call builds on the one before. Insert and Interpolate work differently: they
 * bracket a time with two samples and mix them. Extrapolate moves a given message without touching
 * the held samples.
 */
#include "vehicle/vehicle_state_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/byte_io.h"
#include "core/math_helpers.h"
#include "game/state_quantiser.h"
#include "physics/ground/hat_tree.h"
#include "vehicle/hat_ground.h"

namespace {

constexpr int kClassObjectState = 1;
constexpr int kSubtypeFull = 0;
constexpr int kSubtypeCompact = 7;
// The loose-object states (subtypes 1..6): a 2-byte record id, the 24-bit position and three angles.
constexpr int kFirstObjectSubtype = 1;
constexpr int kLastObjectSubtype = 6;
// The id fills bytes 0..1, three 24-bit coordinates bytes 2..10 and three 16-bit angles bytes
// 11..16, so a pose needs 17 bytes.
constexpr size_t kObjectPositionAt = 2;
constexpr size_t kObjectAnglesAt = 11;
constexpr size_t kObjectPoseEnd = 17;

constexpr float kGravity = 9.81f;
// Steps per radian of a 16-bit angle: 3.14159 rad is stored as 6433 once truncated.
constexpr float kAngleScale = 2048.0f;
// Angles a 16-bit field holds (rad) before it saturates.
constexpr float kLargestAngle = 15.999f;
// How far above the query point (m) a ground patch may lie and still hold a received car.
constexpr double kStateRiseLimit = 4.0;

bool IsFullState(const GameMessage& m) {
    // The length check keeps a short message from being read as a whole state.
    return m.Class() == kClassObjectState && m.Subtype() == kSubtypeFull &&
           m.Length() >= static_cast<int>(VehicleStateMsg::kSize);
}

bool IsCompactState(const GameMessage& m) {
    return m.Class() == kClassObjectState && m.Subtype() == kSubtypeCompact &&
           m.Length() >= static_cast<int>(CompactVehicleState::kSize);
}

bool IsObjectState(const GameMessage& m) {
    return m.Class() == kClassObjectState && m.Subtype() >= kFirstObjectSubtype &&
           m.Subtype() <= kLastObjectSubtype && m.Length() >= static_cast<int>(kObjectPoseEnd);
}

// The integer part of a value as a field of type T, held to the field's range (no number gives 0).
template <typename T> T Truncated(float value) {
    if (!(value == value)) {
        return 0;
    }
    const float low = static_cast<float>(std::numeric_limits<T>::min());
    const float high = static_cast<float>(std::numeric_limits<T>::max());
    // The value is limited before the cast, since converting a float outside the integer's range
    // is undefined. As int16_t, 40000.7 gives 32767 and -3.9 gives -3.
    return static_cast<T>(std::fmin(std::fmax(std::trunc(value), low), high));
}

template <typename T> T Mixed(float wa, T a, float wb, T b, float bias = 0.0f) {
    return Truncated<T>(wa * static_cast<float>(a) + wb * static_cast<float>(b) + bias);
}

void StoreAngles(const EulerAngles& angles, VehicleStateMsg& state) {
    state.orientation[0] = Truncated<int16_t>(angles.pitch * kAngleScale);
    state.orientation[1] = Truncated<int16_t>(angles.yaw * kAngleScale);
    state.orientation[2] = Truncated<int16_t>(angles.roll * kAngleScale);
}

EulerAngles AnglesOf(const VehicleStateMsg& state) {
    float position[3];
    EulerAngles angles{};
    state.GetPose(position, angles);
    return angles;
}

void UnitOrZero(const float (&v)[3], float (&out)[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) {
        // A zero vector stays zero instead of dividing by zero; in Blend the curve's outer point
        // then falls on the sample itself.
        out[i] = length > 0.0f ? v[i] / length : 0.0f;
    }
}

// The ground normal under a position for the expansion of compact states.
bool GroundNormalAt(void* /*context*/, const float (&position)[3], float (&normal)[3]) {
    HatQuery query;
    query.x = position[0];
    query.y = position[1];
    query.z = position[2];
    query.riseLimit = kStateRiseLimit;
    query.tolerance = 1e37;
    return gHatTree.GetHeightAndNormal(query, normal) != nullptr;
}

// The header word's flag bits (global, local only) as SetHeader takes them.
int FlagsOf(const GameMessage& m) {
    // Receive passes these two bits on when it writes a new header for an expanded compact state.
    return static_cast<int>((m.header >> 27) & 0x3u);
}

} // namespace

void VehicleStateBuffer::Reset() {
    lastTime = kNoMessage;
    sessionIndex = kNoSession;
    ClearNewer();
    ClearOlder();
}

void VehicleStateBuffer::ClearNewer() {
    newer = GameMessage();
    // Set after the fresh message is assigned, which would otherwise overwrite the marker time.
    newer.time = kEmptyNewer;
}

void VehicleStateBuffer::ClearOlder() {
    older = GameMessage();
    older.time = kEmptyOlder;
}

bool VehicleStateBuffer::Receive(const GameMessage& message) {
    const bool full = IsFullState(message);
    // A time that is not finite is refused first, because the comparisons below and every later
    // blend depend on it.
    if ((!full && !IsCompactState(message)) || !std::isfinite(message.time)) {
        return false;
    }
    // A state whose position is no number or lies out of the world is not taken.
    VehicleStateMsg state;
    if (full && !state.Read(message.payload, GameMessage::kPayloadSize)) {
        return false;
    }
    const int session = message.SessionType();
    // Drops repeats and late arrivals, but only within the restart window and the same session.
    // With a window of 5 s and a last time of 100, messages at 100 and 98 are dropped, while one
    // at 94 is taken as a restarted clock.
    if (message.time <= lastTime && message.time >= lastTime - kClockRestart && HasNewer() &&
        session == sessionIndex) {
        return false;
    }
    lastTime = message.time;
    sessionIndex = session;
    if (full) {
        newer.CopyFrom(message);
        return true;
    }
    CompactVehicleState compact;
    compact.Read(message.payload, GameMessage::kPayloadSize);
    if (HasNewer()) {
        // What the compact state lacks (orientation, wheels, words) comes from the newer sample.
        compact.Expand(newer, message.time, GroundNormalQuery{nullptr, GroundNormalAt});
    } else {
        ClearNewer();
        compact.ExpandSimple(newer, message.time);
    }
    // The sample now holds a full state, so its header must say so: the later full-state checks go
    // by class, subtype and length.
    newer.SetHeader(kClassObjectState, kSubtypeFull, static_cast<int>(VehicleStateMsg::kSize), message.Slot(),
                    message.time, FlagsOf(message), session);
    return true;
}

void VehicleStateBuffer::CarryForward(float t, const GameMessage& source, GameMessage& out,
                                      float gravityFactor) {
    // Beyond the limit the motion stops growing, so a car whose messages cease comes to rest
    // instead of running off.
    const float dt = std::fmin(std::fmax(t - source.time, -kMaxExtrapolation), kMaxExtrapolation);
    // Share of the acceleration added to the speed. For dt 0.1 s, k is 0.0334, so 50 m/s with 10
    // m/s² moves the car 0.1 x 50.334 = 5.0334 m. From about 0.225 s on k stays at 0.075, which
    // keeps a brief acceleration from being stretched over a long gap.
    const float k = std::fmin(std::fmax(0.334f * dt, -0.075f), 0.075f);
    VehicleStateMsg state;
    state.Read(source.payload, GameMessage::kPayloadSize);
    float v[3];
    float a[3];
    float w[3];
    state.GetVelocity(v);
    state.GetPlanarAccel(a);
    state.GetAngularVelocity(w);
    state.position[0] += dt * (v[0] + k * a[0]);
    // The vertical axis takes gravity in place of a received acceleration. Predict passes factor
    // 1; Extrapolate passes 0, which leaves plain vertical velocity.
    state.position[1] += dt * (v[1] - kGravity * gravityFactor * k);
    state.position[2] += dt * (v[2] + k * a[2]);
    Matrix3 turned = EulerToMatrix(AnglesOf(state));
    // The spin is damped: 0.6 of it about the vertical axis and 0.3 about the other two. At 1
    // rad/s for 0.1 s the car yaws by 0.06 rad.
    StoreAngles(turned.RotateAxis(dt * 0.3f * w[0], dt * 0.6f * w[1], dt * 0.3f * w[2]), state);
    out.CopyFrom(source);
    // The asked time is stamped even when dt was cut, so a following blend measures its span from
    // t.
    out.time = t;
    state.Write(out.payload, GameMessage::kPayloadSize);
}

void VehicleStateBuffer::Blend(float t, const GameMessage& a, const GameMessage& b, GameMessage& out) const {
    // Holding t between the samples keeps the weights within 0..1.
    t = std::fmin(std::fmax(t, a.time), b.time);
    VehicleStateMsg sa;
    VehicleStateMsg sb;
    sa.Read(a.payload, GameMessage::kPayloadSize);
    sb.Read(b.payload, GameMessage::kPayloadSize);

    const float span = b.time - a.time;
    // The weights start as the later state alone; the branches below change them only to hold the
    // earlier state or to mix.
    float wa = 0.0f;
    float wb = 1.0f;
    const float dx = sb.position[0] - sa.position[0];
    const float dz = sb.position[2] - sa.position[2];
    // Height is left out of the jump test and counts only in the length of the curve below.
    const float distanceSquared = dx * dx + dz * dz;
    if (span > kMaxBlendSpan) {
        // Too far apart to join: hold the shown state while there is one.
        if (HasOlder()) {
            wa = 1.0f;
            wb = 0.0f;
        }
    } else if (span > 0.0f ? distanceSquared / span >= kJumpSpeedSquared : distanceSquared > 0.0f) {
        // A jump (a car put back on the track, say): straight to the later state.
    } else if (span == 0.0f) {
        // Reached only with both samples at the same time and place, where the division below
        // would be by zero.
        wa = 1.0f;
        wb = 0.0f;
    } else {
        wb = (t - a.time) / span;
        wa = 1.0f - wb;
    }

    // Starting from the later state means that whatever is not mixed below keeps its value.
    VehicleStateMsg m = sb;
    const float* p0 = sa.position;
    const float* p1 = sb.position;
    if (wa > 0.0f && wa < 1.0f) {
        // A Catmull-Rom segment whose outer points lie along each sample's velocity, so that the path leaves
        // and meets the samples in their directions of travel.
        float va[3];
        float vb[3];
        float u0[3];
        float u1[3];
        sa.GetVelocity(va);
        sb.GetVelocity(vb);
        UnitOrZero(va, u0);
        UnitOrZero(vb, u1);
        const float d = std::sqrt(distanceSquared + (p1[1] - p0[1]) * (p1[1] - p0[1]));
        const float u = wb;
        const float u2 = u * u;
        const float u3 = u2 * u;
        for (int i = 0; i < 3; ++i) {
            // The outer points lie one sample distance before and after the segment. From 0 to 10
            // m with both samples moving forwards, they are -10 and 20, and the midpoint comes out
            // at 5 as on a straight line.
            const float q0 = p0[i] - d * u0[i];
            const float q3 = p1[i] + d * u1[i];
            m.position[i] = 0.5f * (2.0f * p0[i] + (-q0 + p1[i]) * u +
                                    (2.0f * q0 - 5.0f * p0[i] + 4.0f * p1[i] - q3) * u2 +
                                    (-q0 + 3.0f * p0[i] - 3.0f * p1[i] + q3) * u3);
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            m.position[i] = wa * p0[i] + wb * p1[i];
        }
    }

    // Angles cannot be mixed one by one: yaw from 3.1 to -3.1 would swing through 0, nearly a full
    // turn.
    Quat q = QuatSlerp(EulerToQuat(AnglesOf(sa)), EulerToQuat(AnglesOf(sb)), wb);
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm > 0.0f) {
        q = Quat{q.w / norm, q.x / norm, q.y / norm, q.z / norm};
    }
    StoreAngles(QuatToEuler(q), m);

    for (int i = 0; i < 4; ++i) {
        // Truncation alone would pull this value down; the 0.5 rounds non-negative ones to the
        // nearest, so 10 and 11 mixed equally give 11, not 10.
        m.wheelValue1[i] = Mixed(wa, sa.wheelValue1[i], wb, sb.wheelValue1[i], 0.5f);
        m.wheelValue2[i] = Mixed(wa, sa.wheelValue2[i], wb, sb.wheelValue2[i]);
    }
    for (int i = 0; i < 3; ++i) {
        m.velocity[i] = Mixed(wa, sa.velocity[i], wb, sb.velocity[i]);
    }
    for (int i = 0; i < 2; ++i) {
        m.planarAccel[i] = Mixed(wa, sa.planarAccel[i], wb, sb.planarAccel[i]);
    }
    m.angularVelocityX = Mixed(wa, sa.angularVelocityX, wb, sb.angularVelocityX);
    m.angularVelocityZ = Mixed(wa, sa.angularVelocityZ, wb, sb.angularVelocityZ);
    m.angularVelocityY = Mixed(wa, sa.angularVelocityY, wb, sb.angularVelocityY);

    // At either end both words come whole from one state. In between, only steering, throttle and
    // engine speed are set.
    if (wb <= 0.0f) {
        m.wordA = sa.wordA;
        m.wordB = sa.wordB;
    } else if (wb < 1.0f) {
        m.SetSteering(wa * sa.GetSteering() + wb * sb.GetSteering());
        m.SetThrottle(wa * sa.GetThrottle() + wb * sb.GetThrottle());
        // Engine speed jumps with a gear change, so it is mixed only within one gear. Otherwise
        // the earlier speed holds until the midpoint and the later one follows.
        if (sa.GetGear() == sb.GetGear()) {
            m.SetEngineSpeed(wa * sa.GetEngineSpeed() + wb * sb.GetEngineSpeed());
        } else if (t < (a.time + b.time) * 0.5f) {
            m.SetEngineSpeed(sa.GetEngineSpeed());
        }
    }

    out.CopyFrom(a);
    out.time = t;
    m.Write(out.payload, GameMessage::kPayloadSize);
}

bool VehicleStateBuffer::Predict(float t, GameMessage& out, float clearance, bool keepAboveGround) {
    if (!HasNewer()) {
        return false;
    }
    if (HasOlder() && older.time < t) {
        // Aim at where the newer state leads a little ahead, and join it from what was shown last.
        const float ahead = std::fmin(std::fmax(t - older.time, 0.001f), 0.5f);
        GameMessage target;
        CarryForward(t + ahead, newer, target, 1.0f);
        Blend(t, older, target, out);
    } else {
        // With nothing shown before t there is nothing to join, so the carried state is used
        // directly.
        CarryForward(t, newer, out, 1.0f);
    }
    // Stored before the lift, so that the ground correction affects only the output and does not
    // feed into the next blend.
    older.CopyFrom(out);
    if (keepAboveGround) {
        KeepAboveGround(out, clearance);
    }
    return true;
}

// Keeps the latest message at or before t and the earliest after it. For t = 10, messages at 9.6,
// 9.9, 10.3 and 10.1 leave 9.9 and 10.1, in whatever order they come. A newer sample that t has
// passed is not moved to older here.
void VehicleStateBuffer::Insert(float t, const GameMessage& message) {
    if (message.time <= t) {
        if (message.time > older.time) {
            older.CopyFrom(message);
        }
    } else if (message.time < newer.time) {
        newer.CopyFrom(message);
    }
}

bool VehicleStateBuffer::Interpolate(float t, GameMessage& out) const {
    if (!HasOlder() || !HasNewer()) {
        return false;
    }
    if (IsFullState(older)) {
        // A vehicle state and a loose-object state have different layouts and cannot be mixed.
        if (!IsFullState(newer)) {
            return false;
        }
        Blend(t, older, newer, out);
        return true;
    }
    if (!IsObjectState(older) || !IsObjectState(newer) || older.Subtype() != newer.Subtype()) {
        return false;
    }
    const float span = newer.time - older.time;
    // Samples with equal times give weight 0, the older pose, instead of a division by zero.
    const float w = span != 0.0f ? (t - older.time) / span : 0.0f;
    // The record id and what follows the pose (the motion) stay the older sample's.
    out.CopyFrom(older);
    out.time = t;
    float p0[3];
    float p1[3];
    UnpackPosition24(older.payload + kObjectPositionAt, p0);
    UnpackPosition24(newer.payload + kObjectPositionAt, p1);
    float p[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = p0[i] + w * (p1[i] - p0[i]);
    }
    PackPosition24(p, out.payload + kObjectPositionAt);
    ByteReader ra(older.payload + kObjectAnglesAt, 6);
    ByteReader rb(newer.payload + kObjectAnglesAt, 6);
    ByteWriter wr(out.payload + kObjectAnglesAt, 6);
    for (int i = 0; i < 3; ++i) {
        const float a = static_cast<float>(ra.I16()) / kAngleScale;
        const float b = static_cast<float>(rb.I16()) / kAngleScale;
        const float angle = a + w * (b - a);
        // Stays 0 for an angle that is no number. Larger angles saturate because 16 rad x 2048 =
        // 32768 no longer fits the field.
        int16_t code = 0;
        if (angle > kLargestAngle) {
            code = 32767;
        } else if (angle < -kLargestAngle) {
            code = -32767;
        } else if (angle == angle) {
            code = static_cast<int16_t>(std::lrint(angle * kAngleScale));
        }
        wr.I16(code);
    }
    return true;
}

bool VehicleStateBuffer::Extrapolate(float t, const GameMessage& source, GameMessage& out) const {
    if (!IsFullState(source)) {
        return false;
    }
    // Without gravity the height follows the source's vertical velocity alone.
    CarryForward(t, source, out, 0.0f);
    return true;
}

bool VehicleStateBuffer::KeepAboveGround(GameMessage& message, float clearance) {
    if (!IsFullState(message)) {
        return false;
    }
    VehicleStateMsg state;
    state.Read(message.payload, GameMessage::kPayloadSize);
    HatQuery query;
    query.x = state.position[0];
    query.y = state.position[1];
    query.z = state.position[2];
    query.riseLimit = kStateRiseLimit;
    query.tolerance = 1e37;
    float normal[3];
    if (gHatTree.GetHeightAndNormal(query, normal) == nullptr) {
        return false;
    }
    const float lowest = static_cast<float>(query.height) + clearance;
    // Written as a negation so that a comparison with no number also leaves the message alone.
    // With ground at 12.0 and clearance 0.3, a car at 11.5 is lifted to 12.3, while one at 12.4
    // stays. True means the message was changed.
    if (!(lowest > state.position[1])) {
        return false;
    }
    state.position[1] = lowest;
    state.Write(message.payload, GameMessage::kPayloadSize);
    return true;
}
