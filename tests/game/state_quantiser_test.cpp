/*
 * Checks how a vehicle's motion and control state is squeezed into fixed-width integers, sent as
 * bytes and read back. The tests are mostly tables: a setter or packer runs on an input, the
 * stored integer or bytes are compared with exact values, and the getter must return the value
 * that integer stands for. The full message, VehicleStateMsg, is covered first, then the 24-bit
 * position helpers. CompactVehicleState comes last: Pack derives it from a full message, and
 * Expand or ExpandSimple merges it back into a GameMessage whose payload already holds a full
 * message. Small helpers at the top reduce array and out-parameter accessors to single floats so
 * they fit the tables.
 */
#include "game/state_quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_message.h"

namespace {

// One quantised field: what is set, the integer code it must store and the value it must read back.
struct FieldCase {
    std::string name;
    std::function<void(VehicleStateMsg&)> set;
    // Reads the raw stored integer, bypassing the getter, so a setter and getter that share the
    // same wrong scale cannot cancel out and pass.
    std::function<int(const VehicleStateMsg&)> code;
    int expectedCode;
    std::function<float(const VehicleStateMsg&)> get;
    float expected;
};

EulerAngles Angles(float pitch, float yaw, float roll) {
    return EulerAngles{pitch, yaw, roll};
}

// GetPose returns position and angles together, so the position array here is only scratch space.
float Pitch(const VehicleStateMsg& s) {
    float p[3];
    EulerAngles a;
    s.GetPose(p, a);
    return a.pitch;
}

float Yaw(const VehicleStateMsg& s) {
    float p[3];
    EulerAngles a;
    s.GetPose(p, a);
    return a.yaw;
}

float Wheel1(const VehicleStateMsg& s, int wheel) {
    float a, b;
    s.GetWheel(wheel, a, b);
    return a;
}

float Wheel2(const VehicleStateMsg& s, int wheel) {
    float a, b;
    s.GetWheel(wheel, a, b);
    return b;
}

// The axis indexes a three-element array without a check, so callers must pass 0, 1 or 2.
float Velocity(const VehicleStateMsg& s, int axis) {
    float v[3];
    s.GetVelocity(v);
    return v[axis];
}

float Angular(const VehicleStateMsg& s, int axis) {
    float w[3];
    s.GetAngularVelocity(w);
    return w[axis];
}

float Accel(const VehicleStateMsg& s, int axis) {
    // Prefilled with 9 so that a component GetPlanarAccel failed to write would show up; the
    // "accel y not carried" case relies on this to prove that y is set to 0.
    float a[3] = {9.0f, 9.0f, 9.0f};
    s.GetPlanarAccel(a);
    return a[axis];
}

void SetVelocity(VehicleStateMsg& s, float x, float y, float z) {
    const float v[3] = {x, y, z};
    s.SetVelocity(v);
}

void SetAngular(VehicleStateMsg& s, float x, float y, float z) {
    const float w[3] = {x, y, z};
    s.SetAngularVelocity(w);
}

void SetAccel(VehicleStateMsg& s, float x, float y, float z) {
    const float a[3] = {x, y, z};
    s.SetPlanarAccel(a);
}

// Extracts one bit field of wordA. The mask is applied after the shift, so it is given
// right-aligned: shift 17 with 0x7FFF is engine speed, 12 with 0x1F throttle, 8 with 0xF gear and
// 0 with 0x7F steering.
int WordA(const VehicleStateMsg& s, int shift, uint32_t mask) {
    return static_cast<int>((s.wordA >> shift) & mask);
}

TEST(VehicleStateMsgTest, FieldsQuantiseSaturateAndReadBack) {
    // Signed fields round to the nearest step and saturate symmetrically at plus or minus 32767 or
    // 127. An angle has 2048 steps per unit, so 20 would be 40960, is held at 32767 and reads back
    // as 32767 / 2048 = 15.9995. Angular x and z use steps of 0.05 in one byte (0.33 / 0.05 = 6.6,
    // stored as 7), while y uses 0.002 in two bytes (617.25, stored as 617). Gear is stored plus
    // one so that -1 fits as 0. Steering is centred on 64 with 63 steps each way: 0.5 gives 31.5,
    // rounded to 32, so 96.
    const std::vector<FieldCase> cases = {
        {"angle 20", [](auto& s) { s.SetOrientation(Angles(20.0f, 0, 0)); },
         [](auto& s) { return int{s.orientation[0]}; }, 32767, Pitch, 15.99951171875f},
        {"angle -20", [](auto& s) { s.SetOrientation(Angles(-20.0f, 0, 0)); },
         [](auto& s) { return int{s.orientation[0]}; }, -32767, Pitch, -15.99951171875f},
        {"angle 1", [](auto& s) { s.SetOrientation(Angles(0, 1.0f, 0)); },
         [](auto& s) { return int{s.orientation[1]}; }, 2048, Yaw, 1.0f},
        {"angle -0.25 by pose",
         [](auto& s) {
             // The position is filler; the case shows that SetPose quantises angles with the same
             // 2048 scale as SetOrientation.
             const float p[3] = {1, 2, 3};
             s.SetPose(p, Angles(0, -0.25f, 0));
         },
         [](auto& s) { return int{s.orientation[1]}; }, -512, Yaw, -0.25f},
        {"wheel value 0.25", [](auto& s) { s.SetWheel(2, 0.25f, 0); },
         [](auto& s) { return int{s.wheelValue1[2]}; }, 64, [](auto& s) { return Wheel1(s, 2); }, 0.25f},
        {"wheel value 1", [](auto& s) { s.SetWheel(0, 1.0f, 0); },
         [](auto& s) { return int{s.wheelValue1[0]}; }, 127, [](auto& s) { return Wheel1(s, 0); },
         0.49609375f},
        {"wheel value -1", [](auto& s) { s.SetWheel(3, -1.0f, 0); },
         [](auto& s) { return int{s.wheelValue1[3]}; }, -127, [](auto& s) { return Wheel1(s, 3); },
         -0.49609375f},
        {"wheel second 12.34", [](auto& s) { s.SetWheel(1, 0, 12.34f); },
         [](auto& s) { return int{s.wheelValue2[1]}; }, 1234, [](auto& s) { return Wheel2(s, 1); }, 12.34f},
        {"wheel second 400", [](auto& s) { s.SetWheel(1, 0, 400.0f); },
         [](auto& s) { return int{s.wheelValue2[1]}; }, 32767, [](auto& s) { return Wheel2(s, 1); }, 327.67f},
        {"wheel second -400", [](auto& s) { s.SetWheel(1, 0, -400.0f); },
         [](auto& s) { return int{s.wheelValue2[1]}; }, -32767, [](auto& s) { return Wheel2(s, 1); },
         -327.67f},
        {"velocity 10.5", [](auto& s) { SetVelocity(s, 10.5f, 0, 0); },
         [](auto& s) { return int{s.velocity[0]}; }, 525, [](auto& s) { return Velocity(s, 0); }, 10.5f},
        {"velocity 700", [](auto& s) { SetVelocity(s, 0, 700.0f, 0); },
         [](auto& s) { return int{s.velocity[1]}; }, 32767, [](auto& s) { return Velocity(s, 1); }, 655.34f},
        {"velocity -700", [](auto& s) { SetVelocity(s, 0, 0, -700.0f); },
         [](auto& s) { return int{s.velocity[2]}; }, -32767, [](auto& s) { return Velocity(s, 2); },
         -655.34f},
        {"angular x 0.33", [](auto& s) { SetAngular(s, 0.33f, 1.2345f, -0.5f); },
         [](auto& s) { return int{s.angularVelocityX}; }, 7, [](auto& s) { return Angular(s, 0); }, 0.35f},
        {"angular y 1.2345", [](auto& s) { SetAngular(s, 0.33f, 1.2345f, -0.5f); },
         [](auto& s) { return int{s.angularVelocityY}; }, 617, [](auto& s) { return Angular(s, 1); }, 1.234f},
        {"angular z -0.5", [](auto& s) { SetAngular(s, 0.33f, 1.2345f, -0.5f); },
         [](auto& s) { return int{s.angularVelocityZ}; }, -10, [](auto& s) { return Angular(s, 2); }, -0.5f},
        {"angular x 10", [](auto& s) { SetAngular(s, 10.0f, 0, 0); },
         [](auto& s) { return int{s.angularVelocityX}; }, 127, [](auto& s) { return Angular(s, 0); }, 6.35f},
        {"angular y -100", [](auto& s) { SetAngular(s, 0, -100.0f, 0); },
         [](auto& s) { return int{s.angularVelocityY}; }, -32767, [](auto& s) { return Angular(s, 1); },
         -65.534f},
        {"accel x 1.5", [](auto& s) { SetAccel(s, 1.5f, 5.0f, 0); },
         [](auto& s) { return int{s.planarAccel[0]}; }, 768, [](auto& s) { return Accel(s, 0); }, 1.5f},
        {"accel y not carried", [](auto& s) { SetAccel(s, 1.5f, 5.0f, 0); },
         [](auto& s) { return int{s.planarAccel[1]}; }, 0, [](auto& s) { return Accel(s, 1); }, 0.0f},
        {"accel z 100", [](auto& s) { SetAccel(s, 0, 0, 100.0f); },
         [](auto& s) { return int{s.planarAccel[1]}; }, 32767, [](auto& s) { return Accel(s, 2); },
         63.998046875f},
        {"engine -5", [](auto& s) { s.SetEngineSpeed(-5.0f); }, [](auto& s) { return WordA(s, 17, 0x7FFF); },
         0, [](auto& s) { return s.GetEngineSpeed(); }, 0.0f},
        {"engine 4000", [](auto& s) { s.SetEngineSpeed(4000.0f); },
         [](auto& s) { return WordA(s, 17, 0x7FFF); }, 32767, [](auto& s) { return s.GetEngineSpeed(); },
         3276.7f},
        {"engine 500", [](auto& s) { s.SetEngineSpeed(500.0f); },
         [](auto& s) { return WordA(s, 17, 0x7FFF); }, 5000, [](auto& s) { return s.GetEngineSpeed(); },
         500.0f},
        {"throttle 1", [](auto& s) { s.SetThrottle(1.0f); }, [](auto& s) { return WordA(s, 12, 0x1F); }, 31,
         [](auto& s) { return s.GetThrottle(); }, 1.0f},
        {"throttle 0.8", [](auto& s) { s.SetThrottle(0.8f); }, [](auto& s) { return WordA(s, 12, 0x1F); }, 25,
         [](auto& s) { return s.GetThrottle(); }, 25.0f / 31.0f},
        {"gear -1", [](auto& s) { s.SetGear(-1); }, [](auto& s) { return WordA(s, 8, 0xF); }, 0,
         [](auto& s) { return float(s.GetGear()); }, -1.0f},
        {"gear 14", [](auto& s) { s.SetGear(14); }, [](auto& s) { return WordA(s, 8, 0xF); }, 15,
         [](auto& s) { return float(s.GetGear()); }, 14.0f},
        {"steering 0", [](auto& s) { s.SetSteering(0.0f); }, [](auto& s) { return WordA(s, 0, 0x7F); }, 64,
         [](auto& s) { return s.GetSteering(); }, 0.0f},
        {"steering 1", [](auto& s) { s.SetSteering(1.0f); }, [](auto& s) { return WordA(s, 0, 0x7F); }, 127,
         [](auto& s) { return s.GetSteering(); }, 1.0f},
        {"steering -1", [](auto& s) { s.SetSteering(-1.0f); }, [](auto& s) { return WordA(s, 0, 0x7F); }, 1,
         [](auto& s) { return s.GetSteering(); }, -1.0f},
        {"steering 0.5", [](auto& s) { s.SetSteering(0.5f); }, [](auto& s) { return WordA(s, 0, 0x7F); }, 96,
         [](auto& s) { return s.GetSteering(); }, 32.0f / 63.0f},
        {"level 1", [](auto& s) { s.SetLevel3(1.0f); },
         [](auto& s) { return static_cast<int>((s.wordB >> 22) & 3); }, 3,
         [](auto& s) { return s.GetLevel3(); }, 1.0f},
        {"level 0.5", [](auto& s) { s.SetLevel3(0.5f); },
         [](auto& s) { return static_cast<int>((s.wordB >> 22) & 3); }, 2,
         [](auto& s) { return s.GetLevel3(); }, 2.0f / 3.0f},
        {"viewer slot 103", [](auto& s) { s.SetViewerSlot(103); },
         [](auto& s) { return static_cast<int>((s.wordB >> 15) & 0x7F); }, 103,
         [](auto& s) { return float(s.GetViewerSlot()); }, 103.0f},
        {"control state 2", [](auto& s) { s.SetControlState(2); },
         [](auto& s) { return static_cast<int>((s.wordB >> 28) & 7); }, 2,
         [](auto& s) { return float(s.GetControlState()); }, 2.0f},
    };
    for (const FieldCase& c : cases) {
        // A fresh message per case keeps one setter's result from leaking into the next case.
        VehicleStateMsg state;
        c.set(state);
        EXPECT_EQ(c.code(state), c.expectedCode) << c.name;
        EXPECT_FLOAT_EQ(c.get(state), c.expected) << c.name;
        // What goes through the wire reads back the same.
        uint8_t wire[VehicleStateMsg::kSize];
        // ASSERT rather than EXPECT, because going on after a failed write would read an
        // uninitialised buffer.
        ASSERT_TRUE(state.Write(wire, sizeof wire));
        VehicleStateMsg back;
        ASSERT_TRUE(back.Read(wire, sizeof wire));
        // Compared with the expected value and not the original input, since quantisation loss
        // happens once in the setter and the wire must add none.
        EXPECT_FLOAT_EQ(c.get(back), c.expected) << c.name;
    }
}

TEST(VehicleStateMsgTest, WordSettersChangeOnlyTheirOwnBits) {
    struct Case {
        std::string name;
        // Starting from all ones shows that a setter clears its old bits before storing; starting
        // from zero shows that an oversized value does not spill into neighbouring fields.
        uint32_t start;
        std::function<void(VehicleStateMsg&)> set;
        // Selects which word the case starts from and checks; the other word then serves as a
        // guard.
        bool wordB;
        uint32_t expected;
    };
    // Most packed fields mask an oversized value instead of saturating it. Steering 2 gives 64 +
    // 126 = 190, and 190 & 0x7F = 62. Gear 20 is stored as 21, and 21 & 0xF = 5, hence 0x500.
    // Throttle 2 gives 62, and 62 & 0x1F = 30, hence 0x1E000. Viewer slot 200 keeps 72, hence 72
    // << 15 = 0x240000. Engine speed differs: it is held to 0..32767 and NaN becomes 0. A flag
    // index outside 0..31 leaves the word alone.
    const std::vector<Case> cases = {
        {"steering 0 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetSteering(0.0f); }, false, 0xFFFFFFC0u},
        {"steering 2 wraps", 0u, [](auto& s) { s.SetSteering(2.0f); }, false, 62u},
        {"gear -1 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetGear(-1); }, false, 0xFFFFF0FFu},
        {"gear 20 kept to 4 bits", 0u, [](auto& s) { s.SetGear(20); }, false, 0x500u},
        {"throttle 0 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetThrottle(0.0f); }, false, 0xFFFE0FFFu},
        {"throttle 2 kept to 5 bits", 0u, [](auto& s) { s.SetThrottle(2.0f); }, false, 0x1E000u},
        {"engine 0 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetEngineSpeed(0.0f); }, false, 0x0001FFFFu},
        {"engine max", 0u, [](auto& s) { s.SetEngineSpeed(1e30f); }, false, 0xFFFE0000u},
        {"engine NaN", 0xFFFFFFFFu, [](auto& s) { s.SetEngineSpeed(std::nanf("")); }, false, 0x0001FFFFu},
        {"flag 31", 0u, [](auto& s) { s.SetFlag(31, true); }, true, 0x80000000u},
        {"flag 3 off", 0xFFFFFFFFu, [](auto& s) { s.SetFlag(3, false); }, true, 0xFFFFFFF7u},
        {"flag 32 ignored", 0x12345678u, [](auto& s) { s.SetFlag(32, true); }, true, 0x12345678u},
        {"flag -1 ignored", 0x12345678u, [](auto& s) { s.SetFlag(-1, false); }, true, 0x12345678u},
        {"control 5", 0u, [](auto& s) { s.SetControlState(5); }, true, 0x50000000u},
        {"control 9 kept to 3 bits", 0x80000000u, [](auto& s) { s.SetControlState(9); }, true, 0x90000000u},
        {"control 0 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetControlState(0); }, true, 0x8FFFFFFFu},
        {"viewer 127", 0u, [](auto& s) { s.SetViewerSlot(127); }, true, 0x003F8000u},
        {"viewer 200 kept to 7 bits", 0u, [](auto& s) { s.SetViewerSlot(200); }, true, 0x00240000u},
        {"level 1", 0u, [](auto& s) { s.SetLevel3(1.0f); }, true, 0x00C00000u},
        {"level 0 on ones", 0xFFFFFFFFu, [](auto& s) { s.SetLevel3(0.0f); }, true, 0xFF3FFFFFu},
    };
    for (const Case& c : cases) {
        VehicleStateMsg state;
        // The word not under test gets a mixed bit pattern, so a setter that writes to the wrong
        // word, by setting or by clearing bits, is likely to disturb it.
        state.wordA = c.wordB ? 0xA5A5A5A5u : c.start;
        state.wordB = c.wordB ? c.start : 0xA5A5A5A5u;
        c.set(state);
        EXPECT_EQ(c.wordB ? state.wordB : state.wordA, c.expected) << c.name;
        EXPECT_EQ(c.wordB ? state.wordA : state.wordB, 0xA5A5A5A5u) << c.name;
    }
}

TEST(VehicleStateMsgTest, WordAHoldsAllFourFieldsAtOnce) {
    VehicleStateMsg state;
    state.SetSteering(1.0f);
    state.SetGear(14);
    state.SetThrottle(1.0f);
    state.SetEngineSpeed(4000.0f);
    // All four fields are at their maximum codes: 127 in bits 0-6, 15 in bits 8-11, 31 in bits
    // 12-16 and 32767 in bits 17-31. Bit 7 lies between steering and gear, belongs to neither, and
    // stays 0, which turns the low byte into 0x7F.
    EXPECT_EQ(state.wordA, 0xFFFFFF7Fu);
    EXPECT_EQ(state.GetGear(), 14);
    EXPECT_FLOAT_EQ(state.GetSteering(), 1.0f);
}

TEST(VehicleStateMsgTest, WireLayoutIsLittleEndianAtTheTableOffsets) {
    // Fields are assigned directly, not through the setters, so that the byte values are chosen
    // freely and the test depends on layout alone.
    VehicleStateMsg state;
    state.position[0] = 1.0f;
    state.position[2] = -2.0f;
    state.orientation[0] = 0x1234;
    // Negative values pin the two's complement form: -2 in 16 bits is 0xFFFE and must appear as FE
    // FF.
    state.orientation[2] = -2;
    state.wheelValue1[0] = -2;
    state.wheelValue1[3] = 5;
    state.wheelValue2[3] = 0x0102;
    state.velocity[0] = 0x0A0B;
    state.angularVelocityX = 7;
    // Z is set before Y to follow the wire order: the bytes at offset 36 are x, z, then the
    // two-byte y, so 7, -1 and 0x0C0D become 07 FF 0D 0C.
    state.angularVelocityZ = -1;
    state.angularVelocityY = 0x0C0D;
    state.planarAccel[0] = 0x0E0F;
    state.planarAccel[1] = 0x1011;
    state.wordA = 0x44332211u;
    state.wordB = 0x88776655u;

    uint8_t wire[VehicleStateMsg::kSize];
    ASSERT_TRUE(state.Write(wire, sizeof wire));
    // Pairs of byte offset and expected bytes. Changing a field's width or place shifts those
    // after it, so this table has to change together with both Read and Write.
    const std::vector<std::pair<size_t, std::vector<uint8_t>>> expected = {
        {0, {0x00, 0x00, 0x80, 0x3F}},
        {8, {0x00, 0x00, 0x00, 0xC0}},
        {12, {0x34, 0x12}},
        {16, {0xFE, 0xFF}},
        {18, {0xFE}},
        {21, {0x05}},
        {28, {0x02, 0x01}},
        {30, {0x0B, 0x0A}},
        {36, {0x07, 0xFF, 0x0D, 0x0C}},
        {40, {0x0F, 0x0E, 0x11, 0x10}},
        {44, {0x11, 0x22, 0x33, 0x44}},
        {48, {0x55, 0x66, 0x77, 0x88}},
    };
    for (const auto& [offset, bytes] : expected) {
        EXPECT_EQ(std::vector<uint8_t>(wire + offset, wire + offset + bytes.size()), bytes) << offset;
    }

    // Reading and writing again must reproduce the whole buffer, which also covers fields the
    // table above leaves out, such as position[1] and the middle wheels.
    VehicleStateMsg back;
    ASSERT_TRUE(back.Read(wire, sizeof wire));
    uint8_t again[VehicleStateMsg::kSize];
    back.Write(again, sizeof again);
    EXPECT_EQ(0, std::memcmp(wire, again, sizeof wire));
}

TEST(VehicleStateMsgTest, ShortBuffersAreRefused) {
    // One byte short of the full size, the tightest case that must still be refused.
    uint8_t wire[VehicleStateMsg::kSize - 1];
    std::memset(wire, 0xCC, sizeof wire);
    VehicleStateMsg state;
    state.wordA = 1;
    EXPECT_FALSE(state.Write(wire, sizeof wire));
    // A refused Write must leave the buffer as it was; the 0xCC fill makes a stray first byte
    // visible.
    EXPECT_EQ(wire[0], 0xCC);
    EXPECT_FALSE(state.Read(wire, sizeof wire));
    // A refused Read must keep the message's earlier contents rather than leave it half filled.
    EXPECT_EQ(state.wordA, 1u);
    // The size given here would be large enough, so it is the null pointer alone that has to cause
    // the refusal.
    EXPECT_FALSE(state.Read(nullptr, 100));
}

TEST(VehicleStateMsgTest, OutOfRangeWheelIndexChangesNothing) {
    VehicleStateMsg state;
    // Index 4 is the first one past the four wheels and -1 the first one below them. Both calls
    // must be ignored, which is checked by comparing the serialised bytes with those of a message
    // that was never changed.
    state.SetWheel(4, 0.25f, 10.0f);
    state.SetWheel(-1, 0.25f, 10.0f);
    VehicleStateMsg untouched;
    uint8_t a[VehicleStateMsg::kSize];
    uint8_t b[VehicleStateMsg::kSize];
    state.Write(a, sizeof a);
    untouched.Write(b, sizeof b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // Preset to 1 so the checks can tell that GetWheel writes zeros for a bad index instead of
    // leaving its outputs untouched.
    float v1 = 1, v2 = 1;
    state.GetWheel(7, v1, v2);
    EXPECT_EQ(v1, 0.0f);
    EXPECT_EQ(v2, 0.0f);
}

// Positions are stored as signed 24-bit counts of 1/128, low byte first. The range is -65536 to
// 65535.9921875 and inputs beyond it saturate, so 70000 becomes 0x7FFFFF.
TEST(PositionPackerTest, TwentyFourBitFieldsInStepsOfAnEighthOfACentimetre) {
    struct Case {
        float value;
        int32_t field;
        uint8_t bytes[3];
        float readBack;
    };
    // Unlike the full message's rounded fields, these round down: -0.001 x 128 = -0.128 becomes
    // -1, which reads back as -0.0078125. A worked case for the byte order: 1000.5 x 128 = 128064
    // = 0x01F440, stored as 40 F4 01.
    const std::vector<Case> cases = {
        {1.0f, 128, {0x80, 0x00, 0x00}, 1.0f},
        {-1.0f, -128, {0x80, 0xFF, 0xFF}, -1.0f},
        {70000.0f, 0x7FFFFF, {0xFF, 0xFF, 0x7F}, 65535.9921875f},
        {-70000.0f, -0x800000, {0x00, 0x00, 0x80}, -65536.0f},
        {0.0f, 0, {0x00, 0x00, 0x00}, 0.0f},
        // Below one step: the fixed-point value's low 8 bits are dropped.
        {1.0f / 256.0f, 0, {0x00, 0x00, 0x00}, 0.0f},
        // The dropped bits make negative values round toward minus infinity.
        {-0.001f, -1, {0xFF, 0xFF, 0xFF}, -0.0078125f},
        {1000.5f, 128064, {0x40, 0xF4, 0x01}, 1000.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PositionField24(c.value), c.field) << c.value;
        // The tested value sits on both sides of a fixed 2.0, so a packer that writes a fourth
        // byte or sign-extends across a field boundary damages a neighbour.
        const float pos[3] = {c.value, 2.0f, c.value};
        uint8_t out[9];
        PackPosition24(pos, out);
        EXPECT_EQ(0, std::memcmp(out, c.bytes, 3)) << c.value;
        EXPECT_EQ(0, std::memcmp(out + 6, c.bytes, 3)) << c.value;
        float back[3];
        UnpackPosition24(out, back);
        // Exact equality is possible because a 24-bit count divided by 128 fits a float without
        // rounding.
        EXPECT_EQ(back[0], c.readBack) << c.value;
        EXPECT_EQ(back[1], 2.0f);
        EXPECT_EQ(back[2], c.readBack) << c.value;
    }
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion; the agreed result is 0.
    EXPECT_EQ(PositionField24(std::nanf("")), 0);
}

// Two bits hold the throttle as one of 0.7, 0.8, 0.9 or 1.0. Low throttle is therefore not
// preserved: 0 is stored as level 0 and reads back as 0.7. The inputs 0.75, 0.85 and 0.95 pin the
// behaviour at the midpoints between levels.
TEST(CompactVehicleStateTest, ThrottleLevels) {
    struct Case {
        float throttle;
        int level;
        float readBack;
    };
    const std::vector<Case> cases = {
        {0.0f, 0, 0.7f},  {0.75f, 0, 0.7f}, {0.76f, 1, 0.8f}, {0.8f, 1, 0.8f},
        {0.85f, 2, 0.9f}, {0.9f, 2, 0.9f},  {0.95f, 3, 1.0f}, {1.0f, 3, 1.0f},
    };
    for (const Case& c : cases) {
        CompactVehicleState compact;
        // The upper six bits belong to the engine speed code; they start as ones so the test can
        // see that the throttle setter keeps them.
        compact.levels = 0xFC;
        compact.SetThrottleLevel(c.throttle);
        EXPECT_EQ(compact.levels & 3, c.level) << c.throttle;
        EXPECT_EQ(compact.levels >> 2, 0x3F) << c.throttle;
        EXPECT_FLOAT_EQ(compact.GetThrottleLevel(), c.readBack) << c.throttle;
    }
}

TEST(CompactVehicleStateTest, EngineSpeedCodes) {
    struct Case {
        float radPerSecond;
        int code;
        float readBack;
    };
    const std::vector<Case> cases = {
        {500.0f, 9, 499.95f},
        {0.0f, 0, 0.0f},
        {3276.7f, 58, 3221.9f},
        // 64.8 wraps modulo 64.
        {3600.0f, 0, 0.0f},
        {3700.0f, 2, 111.1f},
    };
    for (const Case& c : cases) {
        CompactVehicleState compact;
        // Both throttle bits are set, so a setter that overwrites the whole byte fails the check
        // on the low bits.
        compact.levels = 3;
        compact.SetEngineSpeed(c.radPerSecond);
        EXPECT_EQ(compact.levels >> 2, c.code) << c.radPerSecond;
        EXPECT_EQ(compact.levels & 3, 3) << c.radPerSecond;
        EXPECT_FLOAT_EQ(compact.GetEngineSpeed(), c.readBack) << c.radPerSecond;
    }
}

// Pack works from values already quantised in the full message, so two roundings apply. Throttle
// 0.8 is first stored as 25 / 31 = 0.806 and then becomes level 1.
TEST(CompactVehicleStateTest, PackBuildsTheNineteenBytes) {
    VehicleStateMsg full;
    const float pos[3] = {1.0f, -1.0f, 70000.0f};
    full.SetPose(pos, Angles(0.1f, 0.2f, 0.3f));
    SetVelocity(full, 10.0f, -600.0f, 0.5f);
    full.SetThrottle(0.8f);
    full.SetEngineSpeed(500.0f);

    CompactVehicleState compact;
    // Dirties a reserved byte before packing; the last three wire bytes must still come out as
    // zero.
    compact.reserved[1] = 9;
    compact.Pack(full);
    EXPECT_EQ(compact.position[0], 128);
    EXPECT_EQ(compact.position[1], -128);
    EXPECT_EQ(compact.position[2], 0x7FFFFF);
    // Compact velocity has 64 steps per unit against 50 in the full message, so its range is
    // narrower: 10 gives 640, while -600 would be -38400 and is held at -32767, read back as
    // -511.984375.
    EXPECT_EQ(compact.velocity[0], 640);
    EXPECT_EQ(compact.velocity[1], -32767);
    EXPECT_EQ(compact.velocity[2], 32);
    EXPECT_EQ(compact.levels, 1 | 9 << 2);

    uint8_t wire[CompactVehicleState::kSize];
    ASSERT_TRUE(compact.Write(wire, sizeof wire));
    // Nine position bytes, six velocity bytes, the levels byte 37 (1 + 9 x 4) and three reserved
    // bytes. Multi-byte values are little-endian, so -32767, or 0x8001, appears as 01 80.
    const uint8_t expected[CompactVehicleState::kSize] = {0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0x7F, 0x80, 0x02, 0x01, 0x80, 0x20,
                                                          0x00, 37,   0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(wire, expected, sizeof wire));

    CompactVehicleState back;
    ASSERT_TRUE(back.Read(wire, sizeof wire));
    float p[3];
    back.GetPosition(p);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], -1.0f);
    EXPECT_EQ(p[2], 65535.9921875f);
    float v[3];
    back.GetVelocity(v);
    EXPECT_EQ(v[0], 10.0f);
    EXPECT_FLOAT_EQ(v[1], -511.984375f);
    EXPECT_EQ(v[2], 0.5f);
    EXPECT_FLOAT_EQ(back.GetThrottleLevel(), 0.8f);
    EXPECT_FLOAT_EQ(back.GetEngineSpeed(), 499.95f);

    EXPECT_FALSE(back.Read(wire, sizeof wire - 1));
    EXPECT_FALSE(back.Write(wire, sizeof wire - 1));
}

// A payload whose orientation and untouched fields Expand must respect.
GameMessage PreparedMessage() {
    GameMessage message;
    VehicleStateMsg state;
    // Differs from the 2, 3, 4 used by the Expand tests, so a position that was not replaced is
    // noticed.
    const float pos[3] = {9, 9, 9};
    state.SetPose(pos, Angles(0.1f, 0.2f, 0.3f));
    // Angular velocity and acceleration start non-zero so the tests can see them cleared, while
    // gear and control state must survive the merge.
    SetAngular(state, 1, 1, 1);
    SetAccel(state, 1, 0, 1);
    state.SetGear(3);
    state.SetControlState(2);
    state.Write(message.payload, sizeof message.payload);
    return message;
}

// Builds the compact state through Pack, as real use would, with a fixed throttle and engine speed
// that give level 2 and code 9. The angles passed are zero because the compact form carries none.
CompactVehicleState CompactWith(float x, float y, float z, float vx, float vy, float vz) {
    VehicleStateMsg full;
    const float pos[3] = {x, y, z};
    full.SetPose(pos, Angles(0, 0, 0));
    SetVelocity(full, vx, vy, vz);
    full.SetThrottle(0.9f);
    full.SetEngineSpeed(500.0f);
    CompactVehicleState compact;
    compact.Pack(full);
    return compact;
}

// The tolerance is one angle step, because 0.1 is stored as 205 / 2048 = 0.1001 and cannot match
// exactly.
void ExpectOrientation(const GameMessage& message, float pitch, float yaw, float roll) {
    VehicleStateMsg state;
    state.Read(message.payload, sizeof message.payload);
    float pos[3];
    EulerAngles a;
    state.GetPose(pos, a);
    EXPECT_NEAR(a.pitch, pitch, 1.0f / 2048);
    EXPECT_NEAR(a.yaw, yaw, 1.0f / 2048);
    EXPECT_NEAR(a.roll, roll, 1.0f / 2048);
}

TEST(CompactVehicleStateTest, ExpandWithZeroVelocityKeepsTheOldOrientation) {
    GameMessage message = PreparedMessage();
    // Zero velocity gives no direction to derive a heading from, so Expand has to leave the
    // payload's old angles in place while it still updates the other fields.
    CompactWith(2, 3, 4, 0, 0, 0).Expand(message, 6.5f);

    EXPECT_EQ(message.time, 6.5f);
    ExpectOrientation(message, 0.1f, 0.2f, 0.3f);
    VehicleStateMsg state;
    state.Read(message.payload, sizeof message.payload);
    EXPECT_EQ(state.position[0], 2.0f);
    EXPECT_EQ(state.position[1], 3.0f);
    EXPECT_EQ(state.position[2], 4.0f);
    EXPECT_EQ(state.angularVelocityX, 0);
    EXPECT_EQ(state.angularVelocityY, 0);
    EXPECT_EQ(state.planarAccel[0], 0);
    EXPECT_EQ(state.planarAccel[1], 0);
    EXPECT_FLOAT_EQ(state.GetThrottle(), 28.0f / 31.0f); // level 2 -> 0.9 -> code 28
    EXPECT_FLOAT_EQ(state.GetEngineSpeed(), 500.0f);     // code 9 -> 499.95 -> 5000 x 0.1
    EXPECT_EQ(state.GetGear(), 3);
    EXPECT_EQ(state.GetControlState(), 2);
}

// Ground callback that records the queried position through the context pointer, which must point
// to a vector of floats. The normal is already unit length: 0.64 + 0.36 = 1.
bool TiltedGround(void* context, const float (&pos)[3], float (&normal)[3]) {
    auto* seen = static_cast<std::vector<float>*>(context);
    seen->assign(pos, pos + 3);
    normal[0] = 0.0f;
    normal[1] = 0.8f;
    normal[2] = -0.6f;
    return true;
}

// Writes a sideways normal but returns false, so Expand passes only if it ignores the output and
// falls back to straight up. Using (1, 0, 0) would roll the vehicle.
bool NoGround(void*, const float (&)[3], float (&normal)[3]) {
    normal[0] = 1.0f;
    normal[1] = 0.0f;
    normal[2] = 0.0f;
    return false;
}

// The orientation is built as three columns: the second is the ground normal, the third points
// against the velocity after being made perpendicular to that normal, and the first completes the
// set. Moving along -z on flat ground therefore gives zero angles.
TEST(CompactVehicleStateTest, ExpandFacesAgainstTheVelocityOnTheGroundNormal) {
    // Declared before the table because one case stores its address as the callback context.
    std::vector<float> seen;
    struct Case {
        std::string name;
        float velocity[3];
        GroundNormalQuery ground;
        float pitch, yaw, roll;
    };
    const std::vector<Case> cases = {
        {"along -z, flat", {0, 0, -10}, {}, 0, 0, 0},
        // Columns (0,0,1), (0,1,0), (-1,0,0): a quarter turn about y.
        {"along +x, flat", {10, 0, 0}, {}, 0, -1.5707964f, 0},
        {"along -z, no ground found", {0, 0, -10}, {nullptr, NoGround}, 0, 0, 0},
        // Columns (1,0,0), (0,0.8,-0.6), (0,0.6,0.8): pitch atan2(-0.6, 0.8).
        {"along -z, tilted ground", {0, 0, -10}, {&seen, TiltedGround}, -0.6435011f, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a payload with non-zero angles, so the zero results must have been
        // written by Expand and not left over.
        GameMessage message = PreparedMessage();
        CompactWith(2, 3, 4, c.velocity[0], c.velocity[1], c.velocity[2]).Expand(message, 1.0f, c.ground);
        SCOPED_TRACE(c.name);
        ExpectOrientation(message, c.pitch, c.yaw, c.roll);
        VehicleStateMsg state;
        state.Read(message.payload, sizeof message.payload);
        float v[3];
        state.GetVelocity(v);
        EXPECT_EQ(v[0], c.velocity[0]);
        EXPECT_EQ(v[2], c.velocity[2]);
    }
    // Confirms that the ground query receives the new position from the compact state, not the 9,
    // 9, 9 in the old payload.
    EXPECT_EQ(seen, (std::vector<float>{2, 3, 4}));
}

TEST(CompactVehicleStateTest, ExpandWithVelocityAlongTheNormalKeepsTheOldOrientation) {
    GameMessage message = PreparedMessage();
    // Without a ground query the normal is straight up, so a purely vertical velocity has no part
    // along the ground to take a heading from; it is handled like zero velocity.
    CompactWith(2, 3, 4, 0, 20, 0).Expand(message, 1.0f);
    ExpectOrientation(message, 0.1f, 0.2f, 0.3f);
}

TEST(CompactVehicleStateTest, ExpandSimpleZeroesTheOrientation) {
    GameMessage message = PreparedMessage();
    // The velocity along +x would make Expand produce a yaw of about -1.57; ExpandSimple ignores
    // it and writes zero angles.
    CompactWith(2, 3, 4, 10, 0, 0).ExpandSimple(message, 2.0f);
    EXPECT_EQ(message.time, 2.0f);
    ExpectOrientation(message, 0, 0, 0);
    VehicleStateMsg state;
    state.Read(message.payload, sizeof message.payload);
    // Velocity changes scale on the way: 10 is 640 in the compact state and 10 x 50 = 500 in the
    // full message.
    EXPECT_EQ(state.velocity[0], 500);
    EXPECT_EQ(state.angularVelocityZ, 0);
    EXPECT_EQ(state.GetGear(), 3);
}

} // namespace
