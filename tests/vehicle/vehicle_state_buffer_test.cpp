#include "vehicle/vehicle_state_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_io.h"
#include "game/state_quantiser.h"
#include "session_ground.h"
#include "vehicle/vehicle_state_message.h"

namespace {

constexpr int kSession = 3;

// A full state (class 1 subtype 0) of slot 7 at a time.
GameMessage FullState(float time, const VehicleStateFields& fields, int session = kSession) {
    GameMessage m;
    EXPECT_TRUE(m.SetHeader(1, 0, VehicleStateFields::kPayloadSize, 7, time, 0, session));
    EXPECT_TRUE(WriteVehicleStatePayload(fields, m.payload, GameMessage::kPayloadSize));
    return m;
}

VehicleStateFields At(float x, float y, float z, float vx = 0.0f, float vz = 0.0f) {
    VehicleStateFields f;
    f.position[0] = x;
    f.position[1] = y;
    f.position[2] = z;
    f.velocity[0] = vx;
    f.velocity[2] = vz;
    return f;
}

VehicleStateFields Read(const GameMessage& m) {
    VehicleStateFields f;
    EXPECT_TRUE(ReadVehicleStatePayload(m.payload, GameMessage::kPayloadSize, f));
    return f;
}

// A message is taken when it is newer, more than 5 s older (the sender's clock restarted), of another
// session or the buffer is empty; anything that is no state of a known kind, is too short for one, or puts
// the car at a position that is no number or out of the world, is refused and changes nothing.
TEST(VehicleStateBufferTest, ReceiveTakesWhatIsNewOrRestarted) {
    struct Step {
        const char* name;
        GameMessage message;
        bool taken;
    };
    GameMessage shortFull = FullState(30.0f, At(0, 0, 0));
    shortFull.header = (shortFull.header & ~(0x3FFu << 8)) | (40u << 8);
    GameMessage otherClass = FullState(30.0f, At(0, 0, 0));
    otherClass.header = (otherClass.header & 0x1FFFFFFFu) | (2u << 29);
    GameMessage shortCompact;
    shortCompact.SetHeader(1, 7, 10, 7, 30.0f, 0, kSession);
    GameMessage loose;
    loose.SetHeader(1, 2, 29, 7, 30.0f, 0, kSession);
    const std::vector<Step> steps = {
        {"first, into an empty buffer", FullState(10.0f, At(1, 0, 0)), true},
        {"newer", FullState(10.5f, At(2, 0, 0)), true},
        {"the same time again", FullState(10.5f, At(3, 0, 0)), false},
        {"late", FullState(10.2f, At(4, 0, 0)), false},
        {"4.1 s older", FullState(6.4f, At(5, 0, 0)), false},
        {"4.1 s older in another session", FullState(6.4f, At(6, 0, 0), kSession + 1), true},
        {"older again, back in the first session", FullState(6.3f, At(7, 0, 0)), true},
        {"6.1 s older: the sender's clock restarted", FullState(0.2f, At(8, 0, 0)), true},
        {"a full state of 40 bytes", shortFull, false},
        {"another class", otherClass, false},
        {"a compact state of 10 bytes", shortCompact, false},
        {"a loose object's state", loose, false},
        {"no time", FullState(std::nanf(""), At(9, 0, 0)), false},
        // Positions that are no number or lie out of any world are refused where they are received.
        {"a position that is no number", FullState(20.0f, At(std::nanf(""), 0, 0)), false},
        {"an infinite position", FullState(20.0f, At(0, 0, -INFINITY)), false},
        {"an absurd position", FullState(20.0f, At(3e38f, 0, 0)), false},
        {"beyond the world's reach", FullState(20.0f, At(0, 70000.0f, 0)), false},
        {"at its edge", FullState(20.0f, At(65536.0f, 0, 0)), true},
    };
    VehicleStateBuffer buffer;
    EXPECT_FALSE(buffer.HasNewer());
    float x = 0.0f;
    float last = buffer.lastTime;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(buffer.Receive(s.message), s.taken);
        if (s.taken) {
            x = Read(s.message).position[0];
            last = s.message.time;
        }
        EXPECT_EQ(Read(buffer.newer).position[0], x);
        EXPECT_EQ(buffer.lastTime, last);
        EXPECT_FALSE(buffer.HasOlder());
    }
}

// A compact state lends its position, velocity, throttle level and engine speed to the newer sample and
// keeps the rest of it; into an empty buffer it stands alone, level.
TEST(VehicleStateBufferTest, CompactStatesExpandIntoFullOnes) {
    VehicleStateBuffer buffer;
    VehicleStateFields full = At(10.0f, 1.0f, 20.0f);
    full.wheelSpin[2] = -50.0f;
    full.angles.yaw = 1.0f;
    full.partFlags = 0x3FFF;
    ASSERT_TRUE(buffer.Receive(FullState(5.0f, full)));

    VehicleStateMsg source;
    const float moved[3] = {12.0f, 1.0f, 20.0f};
    source.SetPose(moved, EulerAngles{0.0f, 0.0f, 0.0f});
    const float velocity[3] = {0.0f, 0.0f, -30.0f};
    source.SetVelocity(velocity);
    CompactVehicleState compact;
    compact.Pack(source);
    GameMessage message;
    ASSERT_TRUE(message.SetHeader(1, 7, CompactVehicleState::kSize, 7, 5.1f, 0, kSession));
    ASSERT_TRUE(compact.Write(message.payload, GameMessage::kPayloadSize));
    ASSERT_TRUE(buffer.Receive(message));

    EXPECT_EQ(buffer.newer.Subtype(), 0);
    EXPECT_EQ(buffer.newer.Length(), VehicleStateFields::kPayloadSize);
    EXPECT_EQ(buffer.newer.time, 5.1f);
    const VehicleStateFields expanded = Read(buffer.newer);
    EXPECT_NEAR(expanded.position[0], 12.0f, 1.0f / 128.0f);
    EXPECT_NEAR(expanded.velocity[2], -30.0f, 0.02f);
    EXPECT_FLOAT_EQ(expanded.wheelSpin[2], -50.0f);
    EXPECT_EQ(expanded.partFlags, 0x3FFF);
    // Facing along its velocity (-z): heading 0.
    EXPECT_NEAR(expanded.angles.yaw, 0.0f, 1e-3f);

    VehicleStateBuffer empty;
    ASSERT_TRUE(empty.Receive(message));
    const VehicleStateFields alone = Read(empty.newer);
    EXPECT_NEAR(alone.position[0], 12.0f, 1.0f / 128.0f);
    EXPECT_EQ(alone.wheelSpin[2], 0.0f);
    EXPECT_EQ(alone.angles.yaw, 0.0f);
}

// Extrapolation reaches no further than 1.25 s: with v = (10, 0, 0) three seconds ahead move the car
// 12.5 m; the prediction's gravity drops it 1.25 x 9.81 x 0.075 m, the replay's none. The turn rates turn
// it by 0.6 dt of the yaw rate.
TEST(VehicleStateBufferTest, ExtrapolationReachesAtMostOnePointTwoFiveSeconds) {
    VehicleStateFields f = At(100.0f, 5.0f, -20.0f, 10.0f);
    f.angularVelocity[1] = 0.4f;
    f.wheelSpin[0] = -30.0f;
    VehicleStateBuffer buffer;
    ASSERT_TRUE(buffer.Receive(FullState(20.0f, f)));

    GameMessage predicted;
    ASSERT_TRUE(buffer.Predict(23.0f, predicted, 0.0f, false));
    const VehicleStateFields p = Read(predicted);
    EXPECT_EQ(predicted.time, 23.0f);
    EXPECT_NEAR(p.position[0], 112.5f, 1e-4f);
    EXPECT_NEAR(p.position[1], 5.0f - 1.25f * 9.81f * 0.075f, 1e-4f);
    EXPECT_FLOAT_EQ(p.position[2], -20.0f);
    EXPECT_NEAR(p.angles.yaw, 1.25f * 0.6f * 0.4f, 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(p.wheelSpin[0], -30.0f);
    // What was shown is where the next prediction starts from.
    EXPECT_TRUE(buffer.HasOlder());
    EXPECT_EQ(std::memcmp(buffer.older.payload, predicted.payload, VehicleStateFields::kPayloadSize), 0);

    GameMessage replayed;
    ASSERT_TRUE(buffer.Extrapolate(23.0f, buffer.newer, replayed));
    EXPECT_NEAR(Read(replayed).position[0], 112.5f, 1e-4f);
    EXPECT_FLOAT_EQ(Read(replayed).position[1], 5.0f);

    VehicleStateBuffer empty;
    EXPECT_FALSE(empty.Predict(23.0f, predicted, 0.0f, false));
    GameMessage compact;
    compact.SetHeader(1, 7, CompactVehicleState::kSize, 7, 20.0f, 0, kSession);
    EXPECT_FALSE(buffer.Extrapolate(23.0f, compact, replayed));
}

// Replay: the state between two samples, and none unless both exist.
TEST(VehicleStateBufferTest, InterpolateNeedsBothSamples) {
    VehicleStateBuffer buffer;
    GameMessage out;
    EXPECT_FALSE(buffer.Interpolate(10.05f, out));
    buffer.Insert(10.05f, FullState(10.0f, At(0, 0, 0, 10.0f)));
    EXPECT_TRUE(buffer.HasOlder());
    EXPECT_FALSE(buffer.Interpolate(10.05f, out));
    buffer.ClearOlder();
    buffer.Insert(10.05f, FullState(10.1f, At(1, 0, 0, 10.0f)));
    EXPECT_TRUE(buffer.HasNewer());
    EXPECT_FALSE(buffer.Interpolate(10.05f, out));

    buffer.Insert(10.05f, FullState(10.0f, At(0, 0, 0, 10.0f)));
    // A later sample before the playback time replaces the older one; an earlier one does not.
    buffer.Insert(10.05f, FullState(10.02f, At(0.2f, 0, 0, 10.0f)));
    buffer.Insert(10.05f, FullState(10.01f, At(0.1f, 0, 0, 10.0f)));
    EXPECT_EQ(buffer.older.time, 10.02f);
    ASSERT_TRUE(buffer.Interpolate(10.05f, out));
    // Straight along the velocity: the path stays on the line at the time's share.
    EXPECT_NEAR(Read(out).position[0], 0.5f, 1e-4f);
    EXPECT_EQ(out.time, 10.05f);
}

// Two samples 10 m apart horizontally and 0.005 s apart are a teleport: the later one at once. Samples
// more than 5 s apart hold the earlier one. Different gears switch the engine speed at the midpoint; the
// same gear blends it with steering and throttle.
TEST(VehicleStateBufferTest, BlendHoldsJumpsAndSwitchesGears) {
    struct Case {
        const char* name;
        float times[2];
        float x[2];
        int gears[2];
        float t;
        float x_expected;
        float engine_expected;
    };
    const std::vector<Case> cases = {
        {"teleport", {10.0f, 10.005f}, {0.0f, 10.0f}, {3, 3}, 10.001f, 10.0f, 600.0f},
        {"gap above 5 s", {10.0f, 16.0f}, {0.0f, 10.0f}, {3, 3}, 12.0f, 0.0f, 800.0f},
        {"other gear before the midpoint", {10.0f, 10.1f}, {0.0f, 1.0f}, {3, 4}, 10.04f, 0.4f, 800.0f},
        {"other gear after the midpoint", {10.0f, 10.1f}, {0.0f, 1.0f}, {3, 4}, 10.06f, 0.6f, 600.0f},
        {"same gear", {10.0f, 10.1f}, {0.0f, 1.0f}, {3, 3}, 10.05f, 0.5f, 700.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleStateFields a = At(c.x[0], 0, 0, 10.0f);
        VehicleStateFields b = At(c.x[1], 0, 0, 10.0f);
        a.gear = c.gears[0];
        b.gear = c.gears[1];
        a.engineSpeed = 800.0f;
        b.engineSpeed = 600.0f;
        a.steering = -0.5f;
        b.steering = 0.5f;
        a.angles.yaw = 0.0f;
        b.angles.yaw = 0.5f;
        VehicleStateBuffer buffer;
        buffer.Insert(c.t, FullState(c.times[0], a));
        buffer.Insert(c.t, FullState(c.times[1], b));
        GameMessage out;
        ASSERT_TRUE(buffer.Interpolate(c.t, out));
        const VehicleStateFields f = Read(out);
        EXPECT_NEAR(f.position[0], c.x_expected, 1e-3f);
        EXPECT_NEAR(f.engineSpeed, c.engine_expected, 0.11f);
        if (std::string(c.name) == "same gear") {
            EXPECT_NEAR(f.steering, 0.0f, 1.0f / 63.0f);
            EXPECT_NEAR(f.angles.yaw, 0.25f, 1.0f / 1024.0f);
        }
    }
}

// Replayed loose objects: position and angles between the samples, the record id and the motion the
// older sample's.
TEST(VehicleStateBufferTest, ObjectStatesInterpolateTheirPose) {
    auto object = [](float time, float x, int16_t yaw, int16_t id) {
        GameMessage m;
        EXPECT_TRUE(m.SetHeader(1, 1, 29, 0, time, 0, kSession));
        ByteWriter(m.payload, 2).I16(id);
        const float position[3] = {x, 2.0f, -3.0f};
        PackPosition24(position, m.payload + 2);
        ByteWriter w(m.payload + 11, 18);
        w.I16(0);
        w.I16(yaw);
        w.I16(0);
        w.I16(static_cast<int16_t>(64 * x));
        return m;
    };
    VehicleStateBuffer buffer;
    buffer.Insert(5.0f, object(4.0f, 10.0f, 0, 12));
    buffer.Insert(5.0f, object(6.0f, 20.0f, 2048, 13));
    GameMessage out;
    ASSERT_TRUE(buffer.Interpolate(5.5f, out));
    ByteReader r(out.payload, 29);
    EXPECT_EQ(r.I16(), 12);
    float position[3];
    UnpackPosition24(out.payload + 2, position);
    EXPECT_FLOAT_EQ(position[0], 17.5f);
    EXPECT_FLOAT_EQ(position[2], -3.0f);
    r.Skip(9);
    EXPECT_EQ(r.I16(), 0);
    EXPECT_EQ(r.I16(), 1536);
    EXPECT_EQ(r.I16(), 0);
    EXPECT_EQ(r.I16(), 640);

    // A full state and an object state do not blend.
    buffer.Insert(5.0f, FullState(4.5f, At(0, 0, 0)));
    EXPECT_FALSE(buffer.Interpolate(5.5f, out));
}

// The ground lifts a state that sinks into it to the clearance, and never lowers one.
TEST(VehicleStateBufferTest, KeepAboveGroundNeverLowers) {
    FlatSessionGround ground;
    struct Case {
        float y;
        bool lifted;
        float after;
    };
    for (const Case& c : {Case{0.1f, true, 0.3f}, Case{-0.5f, true, 0.3f}, Case{1.0f, false, 1.0f}}) {
        SCOPED_TRACE(c.y);
        GameMessage m = FullState(1.0f, At(10.0f, c.y, 10.0f));
        EXPECT_EQ(VehicleStateBuffer::KeepAboveGround(m, 0.3f), c.lifted);
        EXPECT_FLOAT_EQ(Read(m).position[1], c.after);
    }
    // Off the ground: nothing to keep above.
    GameMessage off = FullState(1.0f, At(900.0f, -2.0f, 0.0f));
    EXPECT_FALSE(VehicleStateBuffer::KeepAboveGround(off, 0.3f));
    EXPECT_FLOAT_EQ(Read(off).position[1], -2.0f);
}

} // namespace
