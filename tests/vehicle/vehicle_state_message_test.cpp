/*
 * Checks the byte form of a vehicle's state by writing a set of fields into a payload and either
 * reading it back or picking the payload apart by hand. The round trips show how far a value may
 * move through rounding and limiting, while the hand-decoded words pin byte offsets and bit
 * positions, which a round trip cannot see because a writer and a reader that shift together still
 * agree. The last test covers the refusal of a buffer that is too short or null.
 */
#include "vehicle/vehicle_state_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds the word from its bytes, lowest first, so the expected layout is little-endian whatever
// the host's byte order. Widening before the shift matters for p[3]: as a plain int, a byte of
// 0x80 or more shifted by 24 would run into the sign bit.
uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Takes the payload as a reference to an array, so sizeof gives the full payload size instead of
// that of a pointer. The bytes stay with the caller after the call. A refused write or read is
// recorded as a failure but does not stop the test.
VehicleStateFields RoundTrip(const VehicleStateFields& in,
                             uint8_t (&payload)[VehicleStateFields::kPayloadSize]) {
    EXPECT_TRUE(WriteVehicleStatePayload(in, payload, sizeof(payload)));
    VehicleStateFields out;
    EXPECT_TRUE(ReadVehicleStatePayload(payload, sizeof(payload), out));
    return out;
}

// Each case sets fields to a value and names what reads back: inside a field's range the nearest code,
// beyond it the largest code of the field.
struct Case {
    // The getter returns float for integer fields as well, so gears and slots share the one
    // tolerance check with the scaled values; numbers this small convert exactly.
    std::string name;
    std::function<void(VehicleStateFields&)> set;
    std::function<float(const VehicleStateFields&)> get;
    float expected;
};

TEST(VehicleStateMessageTest, FieldsReadBackAsTheirCodesAllow) {
    using F = VehicleStateFields;
    // A value is divided by its step and rounded to a code: a wheel height of 0.1 is 25.6 steps of
    // 1/256, so code 26 and 0.1015625 back. Beyond the range the code stops at its end: 700 m/s
    // would be 35000 steps of 0.02, is held at 32767 and reads 655.34. Negative limits mirror the
    // positive ones, so -32767 is the lowest 16-bit code expected here. A viewed slot of -1 comes
    // back as 255, which code testing for "none" has to expect.
    const std::vector<Case> cases = {
        {"position is raw", [](F& f) { f.position[1] = -1234.5678f; },
         [](const F& f) { return f.position[1]; }, -1234.5678f},
        {"angle in steps of 1/2048", [](F& f) { f.angles.yaw = 1.0f + 0.3f / 2048.0f; },
         [](const F& f) { return f.angles.yaw; }, 1.0f},
        {"angle above the limit", [](F& f) { f.angles.pitch = 20.0f; },
         [](const F& f) { return f.angles.pitch; }, 32767.0f / 2048.0f},
        {"angle below the limit", [](F& f) { f.angles.roll = -20.0f; },
         [](const F& f) { return f.angles.roll; }, -32767.0f / 2048.0f},
        {"wheel height in steps of 1/256", [](F& f) { f.wheelHeight[2] = 0.1f; },
         [](const F& f) { return f.wheelHeight[2]; }, 26.0f / 256.0f},
        {"wheel height above 0.496", [](F& f) { f.wheelHeight[0] = 0.6f; },
         [](const F& f) { return f.wheelHeight[0]; }, 127.0f / 256.0f},
        {"wheel height below -0.496", [](F& f) { f.wheelHeight[3] = -0.6f; },
         [](const F& f) { return f.wheelHeight[3]; }, -127.0f / 256.0f},
        {"wheel spin in steps of 0.01", [](F& f) { f.wheelSpin[1] = -50.123f; },
         [](const F& f) { return f.wheelSpin[1]; }, -50.12f},
        {"wheel spin beyond 327.67", [](F& f) { f.wheelSpin[3] = 400.0f; },
         [](const F& f) { return f.wheelSpin[3]; }, 327.67f},
        {"velocity in steps of 0.02", [](F& f) { f.velocity[2] = 12.34f; },
         [](const F& f) { return f.velocity[2]; }, 12.34f},
        {"velocity of 700 m/s", [](F& f) { f.velocity[0] = 700.0f; },
         [](const F& f) { return f.velocity[0]; }, 655.34f},
        {"velocity of -700 m/s", [](F& f) { f.velocity[1] = -700.0f; },
         [](const F& f) { return f.velocity[1]; }, -655.34f},
        {"roll rate beyond 6.35", [](F& f) { f.angularVelocity[0] = 10.0f; },
         [](const F& f) { return f.angularVelocity[0]; }, 6.35f},
        {"yaw rate in steps of 1/500", [](F& f) { f.angularVelocity[1] = 1.234f; },
         [](const F& f) { return f.angularVelocity[1]; }, 1.234f},
        {"yaw rate below -65.534", [](F& f) { f.angularVelocity[1] = -70.0f; },
         [](const F& f) { return f.angularVelocity[1]; }, -65.534f},
        {"pitch rate below -6.35", [](F& f) { f.angularVelocity[2] = -10.0f; },
         [](const F& f) { return f.angularVelocity[2]; }, -6.35f},
        {"acceleration beyond 64", [](F& f) { f.acceleration[0] = 70.0f; },
         [](const F& f) { return f.acceleration[0]; }, 32767.0f / 512.0f},
        {"acceleration z", [](F& f) { f.acceleration[2] = -2.5f; },
         [](const F& f) { return f.acceleration[2]; }, -2.5f},
        {"vertical acceleration is not sent", [](F& f) { f.acceleration[1] = 5.0f; },
         [](const F& f) { return f.acceleration[1]; }, 0.0f},
        {"full right lock", [](F& f) { f.steering = 1.0f; }, [](const F& f) { return f.steering; }, 1.0f},
        {"half lock in steps of 1/63", [](F& f) { f.steering = -0.5f; },
         [](const F& f) { return f.steering; }, -32.0f / 63.0f},
        {"throttle in steps of 1/31", [](F& f) { f.throttle = 0.5f; }, [](const F& f) { return f.throttle; },
         16.0f / 31.0f},
        {"engine speed in steps of 0.1", [](F& f) { f.engineSpeed = 523.4f; },
         [](const F& f) { return f.engineSpeed; }, 523.4f},
        {"engine speed of 5000 rad/s", [](F& f) { f.engineSpeed = 5000.0f; },
         [](const F& f) { return f.engineSpeed; }, 3276.7f},
        {"negative engine speed", [](F& f) { f.engineSpeed = -5.0f; },
         [](const F& f) { return f.engineSpeed; }, 0.0f},
        {"traction level in thirds", [](F& f) { f.tractionLevel = 0.7f; },
         [](const F& f) { return f.tractionLevel; }, 2.0f / 3.0f},
        {"reverse gear", [](F& f) { f.gear = -1; }, [](const F& f) { return static_cast<float>(f.gear); },
         -1.0f},
        {"gear 14", [](F& f) { f.gear = 14; }, [](const F& f) { return static_cast<float>(f.gear); }, 14.0f},
        {"viewed slot 103", [](F& f) { f.viewedSlot = 103; },
         [](const F& f) { return static_cast<float>(f.viewedSlot); }, 103.0f},
        {"no viewed slot", [](F& f) { f.viewedSlot = -1; },
         [](const F& f) { return static_cast<float>(f.viewedSlot); }, 255.0f},
    };
    // The tolerance is far below one step of a code, so a result one code off fails: at 3276.7 it
    // is about 0.0033 against a step of 0.1, and at an angle of 1.0 about 0.00001 against 0.0005.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fields for every case, so a value set by one case cannot carry over into the next.
        VehicleStateFields in;
        c.set(in);
        uint8_t payload[VehicleStateFields::kPayloadSize];
        // A float's own rounding: a few units of its last place.
        EXPECT_NEAR(c.get(RoundTrip(in, payload)), c.expected, 1e-5f + 1e-6f * std::fabs(c.expected));
    }
}

TEST(VehicleStateMessageTest, SwitchesAndPartsReadBackBitForBit) {
    VehicleStateFields in;
    in.rearLight = true;
    // Fits the 14 bits of the part flags and has both the lowest and the highest of them set, with
    // a mix between, so a field cut short or moved by one bit shows up.
    in.partFlags = 0x2A5B;
    in.horn = true;
    // One switch is left off among the ones that are on, so a reader that reports true for
    // everything fails too.
    in.headlights = false;
    in.braking = true;
    in.driverPresent = true;
    in.inPitLane = true;
    // Binary 101 sets both outer bits of the three-bit field, so losing either end changes the
    // value.
    in.controlState = 5;
    uint8_t payload[VehicleStateFields::kPayloadSize];
    const VehicleStateFields out = RoundTrip(in, payload);
    EXPECT_TRUE(out.rearLight);
    EXPECT_EQ(out.partFlags, 0x2A5B);
    EXPECT_TRUE(out.horn);
    EXPECT_FALSE(out.headlights);
    EXPECT_TRUE(out.braking);
    EXPECT_TRUE(out.driverPresent);
    EXPECT_TRUE(out.inPitLane);
    EXPECT_EQ(out.controlState, 5);
}

TEST(VehicleStateMessageTest, WordsSitAtTheirOffsets) {
    struct Steering {
        float value;
        uint32_t code;
    };
    // Steering is stored as 64 plus 63 times its value: 0 gives 64, full right 127 and full left
    // 1. Centre therefore has an exact code of its own and both locks are equally far from it.
    for (const Steering& s : {Steering{0.0f, 64}, Steering{1.0f, 127}, Steering{-1.0f, 1}}) {
        VehicleStateFields in;
        in.steering = s.value;
        uint8_t payload[VehicleStateFields::kPayloadSize] = {};
        ASSERT_TRUE(WriteVehicleStatePayload(in, payload, sizeof(payload)));
        // The mask leaves out bit 7 of this byte, which belongs to the rear light.
        EXPECT_EQ(payload[44] & 0x7Fu, s.code) << s.value;
    }

    VehicleStateFields in;
    in.position[0] = 1.5f;
    in.rearLight = true;
    in.gear = 3;
    in.throttle = 1.0f;
    // Beyond the range on purpose: 50000 steps of 0.1 would need 16 bits, and the field has the 15
    // from bit 17 up. The limit of 32767 fills it exactly, where an unlimited value would lose its
    // top bit.
    in.engineSpeed = 5000.0f;
    in.partFlags = 0x0003;
    in.viewedSlot = 42;
    in.tractionLevel = 1.0f;
    in.driverPresent = true;
    in.controlState = 5;
    in.inPitLane = true;
    uint8_t payload[VehicleStateFields::kPayloadSize] = {};
    ASSERT_TRUE(WriteVehicleStatePayload(in, payload, sizeof(payload)));
    // The position is carried as raw float bytes from offset 0. Copying them out avoids reading a
    // float through a byte pointer, which the aliasing rules forbid.
    float x;
    std::memcpy(&x, payload, sizeof(x));
    EXPECT_EQ(x, 1.5f);
    const uint32_t a = Word(&payload[44]);
    EXPECT_EQ(a & 0x80u, 0x80u);
    // The gear is stored plus one, so 3 becomes 4. That lets reverse, -1, be code 0 and gear 14 be
    // code 15, the whole of the four bits.
    EXPECT_EQ((a >> 8) & 0xFu, 4u);
    EXPECT_EQ((a >> 12) & 0x1Fu, 31u);
    EXPECT_EQ(a >> 17, 32767u);
    const uint32_t b = Word(&payload[48]);
    EXPECT_EQ(b & 0x3FFFu, 0x0003u);
    EXPECT_EQ((b >> 15) & 0x7Fu, 42u);
    // The traction level is held in thirds, so full level is code 3 and takes both bits.
    EXPECT_EQ((b >> 22) & 0x3u, 3u);
    EXPECT_EQ((b >> 27) & 1u, 1u);
    EXPECT_EQ((b >> 28) & 0x7u, 5u);
    EXPECT_EQ(b >> 31, 1u);
}

// One byte short is the tightest case: a check that was off by one would let it through.
TEST(VehicleStateMessageTest, AShortBufferIsRefusedUntouched) {
    uint8_t payload[VehicleStateFields::kPayloadSize - 1];
    // A known pattern makes a write visible: had the writer begun before checking the length, the
    // first byte would hold part of position[0] instead of 0xAB.
    std::memset(payload, 0xAB, sizeof(payload));
    VehicleStateFields fields;
    EXPECT_FALSE(WriteVehicleStatePayload(fields, payload, sizeof(payload)));
    EXPECT_EQ(payload[0], 0xAB);
    // A marker set before the read, to show that a refused read leaves the caller's fields as they
    // were.
    fields.gear = 7;
    EXPECT_FALSE(ReadVehicleStatePayload(payload, sizeof(payload), fields));
    EXPECT_EQ(fields.gear, 7);
    // A null buffer is refused even though the length given with it reaches the end of the word at
    // byte 48.
    EXPECT_FALSE(ReadVehicleStatePayload(nullptr, 52, fields));
}

} // namespace
