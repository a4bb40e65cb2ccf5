// What the track's surfaces do with a wheel's and an engine's effect state: the marks they lay, the
// particles they ask for, and the packed state that carries the effects to other machines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/game_clock.h"
#include "game/parts_state.h"
#include "game_support/effects_terrain_scope.h"
#include "replay/replay.h"
#include "vehicle/wheel_fx_state.h"

namespace surface_effects_test {

namespace {

// Each test gets its own EffectsTerrainScope, since gtest builds a new fixture object per test.
// The clock is a global and is put back by hand; holding it at 10 s gives marks a known birth
// time.
class SurfaceEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terrain_.Ok());
        savedTime_ = gClock.sessionTime;
        gClock.sessionTime = 10.0;
    }
    void TearDown() override { gClock.sessionTime = savedTime_; }

    static const SurfaceMaterial& Road() { return *gSpecialFX.MaterialIndex(EffectsTerrainScope::kRoad); }
    static const SurfaceMaterial& Gravel() { return *gSpecialFX.MaterialIndex(EffectsTerrainScope::kGravel); }

    EffectsTerrainScope terrain_;
    double savedTime_ = 0.0;
};

constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};

// LayMark() keeps the last point and last colours in fx, so each call starts from what the one
// before left. The steps depend on their order.
TEST_F(SurfaceEffectsTest, MarksRunFromTheLastPointAcrossTheDirectionOfTravel) {
    WheelFXState fx;
    fx.markHalfWidth = 0.15f;
    fx.skid = 1.0f;     // dark skid marks
    fx.softSkid = 0.0f; // no soft ones
    fx.wetSkid = 0.5f;
    const SurfaceReaction& skid = *EffectsTerrainScope::Reaction(kReactionSkid);
    const SurfaceReaction& soft = *EffectsTerrainScope::Reaction(kReactionSoftSkid);
    const SurfaceReaction& wet = *EffectsTerrainScope::Reaction(kReactionWetSkid);

    // 8 cm from the last point: nothing, and the last point stays.
    Road().LayMark(fx, {0.08f, 0.0f, 0.0f}, kUp);
    EXPECT_EQ(skid.marks.Count(), 0);
    // The point has to stay so that short steps add up. If it followed each of them, a slowly
    // rolling wheel would never lay a mark.
    EXPECT_EQ(fx.lastMarkPoint[0], 0.0f);

    Road().LayMark(fx, {1.0f, 0.0f, 0.0f}, kUp);
    ASSERT_EQ(skid.marks.Count(), 1);
    const MarkQuad& quad = skid.marks.At(0);
    EXPECT_EQ(quad.start.colour >> 24, 0u) << "the wheel's first mark fades in";
    // Alpha is the top byte: a skid of 1 gives 0xFE, or 254, over white. Wet marks get a quarter
    // of that range, so 0.5 gives 31.75, rounded to 32, or 0x20.
    EXPECT_EQ(quad.end.colour, 0xFEFFFFFFu);
    // Travel along +x on flat ground: the half-width lies along z.
    EXPECT_FLOAT_EQ(quad.end.halfWidth[0], 0.0f);
    EXPECT_FLOAT_EQ(quad.end.halfWidth[2], 0.15f);
    EXPECT_EQ(quad.birth, 10.0f);
    EXPECT_GT(quad.death, 1e30f) << "skid marks stay until their ring slot is reused";
    EXPECT_EQ(soft.marks.Count(), 0) << "both ends transparent";
    ASSERT_EQ(wet.marks.Count(), 1);
    EXPECT_EQ(wet.marks.At(0).end.colour, 0x20FFFFFFu) << "round(0.5 x 63.5)";
    EXPECT_NEAR(wet.marks.At(0).death, 10.0f + wet.duration, 1e-4f) << "wet marks fade";

    // The next quad starts where the last ended, with its colour.
    Road().LayMark(fx, {2.0f, 0.0f, 0.0f}, kUp);
    ASSERT_EQ(skid.marks.Count(), 2);
    EXPECT_EQ(skid.marks.At(1).start.colour, 0xFEFFFFFFu);
    EXPECT_FLOAT_EQ(skid.marks.At(1).start.position[0], 1.0f);

    // A jump of 30 m starts afresh, with no quad across the gap.
    Road().LayMark(fx, {32.0f, 0.0f, 0.0f}, kUp);
    EXPECT_EQ(skid.marks.Count(), 2);
    // The last point moves although no quad is laid, so the next metre, 32 to 33, is measured from
    // here and gives a quad again.
    EXPECT_EQ(fx.lastMarkPoint[0], 32.0f);

    // The ring holds 4 quads: the fifth and sixth replace the first two.
    for (int i = 1; i <= 4; ++i) {
        Road().LayMark(fx, {32.0f + static_cast<float>(i), 0.0f, 0.0f}, kUp);
    }
    // Two quads came before the jump and four in the loop. Count() stops at 4 and At() counts from
    // the oldest left, so At(0) runs from 32 to 33 and At(3) from 35 to 36.
    ASSERT_EQ(skid.marks.Count(), 4);
    EXPECT_FLOAT_EQ(skid.marks.At(0).start.position[0], 32.0f) << "the third laid quad is the oldest";
    EXPECT_FLOAT_EQ(skid.marks.At(3).end.position[0], 36.0f);

    // A surface without mark reactions lays nothing and leaves every last colour transparent.
    Gravel().LayMark(fx, {38.0f, 0.0f, 0.0f}, kUp);
    // A quad takes its start colour from here, so transparent white lets the next mark fade in
    // once the wheel is back on a surface that takes marks.
    for (const uint32_t colour : fx.lastMarkColours) {
        EXPECT_EQ(colour, 0x00FFFFFFu);
    }
}

// A puff is due once 0.15 s or 1 m separates it from the last one. That memory lives in the
// wheel's state, so fx has to carry over from case to case.
TEST_F(SurfaceEffectsTest, SmokeAndDustShareOnePuffEveryFifteenHundredthsOrMetre) {
    EXPECT_FALSE(Road().HasActiveReaction(WheelFXState{}));
    WheelFXState dusty;
    dusty.dust = 1.0f;
    EXPECT_TRUE(Gravel().HasActiveReaction(dusty));
    EXPECT_FALSE(Road().HasActiveReaction(dusty)) << "the road throws no dust";

    WheelFXState fx;
    fx.whiteSmoke = 0.7f;
    fx.lastEmitTime = -10.0f;
    const float moving[3] = {20.0f, 0.0f, 0.0f};
    // Each case: time (s), x (m), whether a puff goes.
    struct Case {
        float time;
        float x;
        bool puff;
    };
    // The first case is overdue because lastEmitTime is far in the past. The second is 0.1 s and
    // 0.5 m on, under both limits. The third passes on distance, 1.6 m, and the fourth on time
    // alone, 0.2 s later at the same spot.
    const Case cases[] = {{1.0f, 0.0f, true}, {1.1f, 0.5f, false}, {1.1f, 1.6f, true}, {1.3f, 1.6f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const int before = gSpecialFX.reactionRequests.Count();
        Road().EmitReactions(fx, c.time, {c.x, 0.0f, 0.0f}, moving, 3, 7);
        ASSERT_EQ(gSpecialFX.reactionRequests.Count(), before + (c.puff ? 1 : 0));
        if (c.puff) {
            const ReactionRequest& r = gSpecialFX.reactionRequests.At(before);
            EXPECT_EQ(r.reaction->kind, kReactionWhiteSmoke);
            EXPECT_EQ(r.shape, ReactionRequest::kPuff);
            EXPECT_EQ(r.onGround, 1);
            EXPECT_FLOAT_EQ(r.velocity[0], 2.0f) << "a tenth of the wheel's";
            EXPECT_FLOAT_EQ(r.intensity, 0.7f);
            EXPECT_EQ(r.patch, 3);
            EXPECT_EQ(r.flow, -1) << "no flow chosen";
            EXPECT_NEAR(r.position[0], c.x, 0.25f);
        }
    }

    // Spray asks for a wheel moving at least 1 m/s.
    WheelFXState wet;
    wet.spray = 0.4f;
    const int before = gSpecialFX.reactionRequests.Count();
    // 0.5 m/s along both x and z makes about 0.71 m/s, under the limit. The next call keeps time
    // and place and changes only the velocity, so speed alone decides.
    Road().EmitReactions(wet, 2.0f, {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.5f}, 3, 7);
    EXPECT_EQ(gSpecialFX.reactionRequests.Count(), before);
    Road().EmitReactions(wet, 2.0f, {0.0f, 0.0f, 0.0f}, moving, 3, 7);
    ASSERT_EQ(gSpecialFX.reactionRequests.Count(), before + 1);
    EXPECT_EQ(gSpecialFX.reactionRequests.At(before).shape, ReactionRequest::kSpray);
    EXPECT_FLOAT_EQ(gSpecialFX.reactionRequests.At(before).intensity, 0.4f);
}

TEST_F(SurfaceEffectsTest, EngineSmokeAndFlamesComeOutAtTheirOwnRates) {
    VehicleSmokeState smoke;
    smoke.sources[VehicleSmokeState::kBlackSmoke].intensity = 0.5f;
    smoke.sources[VehicleSmokeState::kFlames].intensity = 1.0f;
    // The white smoke is made overdue as well, so its count of 0 further down comes from its
    // missing intensity and not from the time gap.
    for (VehicleSmokeState::Source& s : smoke.sources) {
        s.lastTime = -10.0f;
    }
    const float velocity[3] = {0.0f, 0.0f, -40.0f};
    // 0.05 s apart the car has moved 2 m: every source emits; at the highest detail a second flame goes
    // with the first, half a tick behind.
    for (const float t : {1.0f, 1.05f}) {
        // 0.05 s is shorter than either source's time gap, so the second call emits only because z
        // went from -40 to -42. Two calls give two black puffs and two pairs of flames.
        gSpecialFX.EmitVehicleSmoke(smoke, t, {0.0f, 0.0f, -40.0f * t}, velocity, 5);
    }
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionBlackSmoke), 2);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionFlames), 4);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionWhiteSmoke), 0) << "no white smoke asked for";
    // Standing still, 0.1 s later: the flames' 0.06 s gap has passed, the smoke's 0.15 s has not.
    const float still[3] = {};
    // z = -42 is where the call at 1.05 s had the car, so distance plays no part and only the time
    // gaps decide.
    gSpecialFX.EmitVehicleSmoke(smoke, 1.15f, {0.0f, 0.0f, -42.0f}, still, 5);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionBlackSmoke), 2);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionFlames), 6);
    // The newest request is the second flame of the last pair, dated 0.0125 s before the call. The
    // car's velocity is zero here, so the upward 0.25 is added by the emission itself.
    const ReactionRequest& last = gSpecialFX.reactionRequests.At(gSpecialFX.reactionRequests.Count() - 1);
    EXPECT_FLOAT_EQ(last.time, 1.15f - 0.0125f);
    EXPECT_FLOAT_EQ(last.velocity[1], 0.25f) << "engine puffs rise";
}

// The starting setting passes all 15 sparks. At 2 the count becomes 15 >> 2 = 3, the fraction of
// 3.75 being dropped. At 0 no request is queued, not even one with a count of zero.
TEST_F(SurfaceEffectsTest, PartSparksAreShiftedWithTheDetailAndNeedASparkReaction) {
    const SurfaceReaction& spark = *gSpecialFX.sparkReaction;
    const float v[3] = {1.0f, 2.0f, 3.0f};
    spark.Emit({0.0f, 0.0f, 0.0f}, 15, v, 10, 4);
    ASSERT_EQ(gSpecialFX.reactionRequests.Count(), 1);
    EXPECT_EQ(gSpecialFX.reactionRequests.At(0).count, 15);
    EXPECT_EQ(gSpecialFX.reactionRequests.At(0).spread, 10);
    gPlayerFile.specialFX.value = 2; // a quarter of the sparks
    spark.Emit({0.0f, 0.0f, 0.0f}, 15, v, 10, 4);
    EXPECT_EQ(gSpecialFX.reactionRequests.At(1).count, 3);
    gPlayerFile.specialFX.value = 0; // no particles at all
    spark.Emit({0.0f, 0.0f, 0.0f}, 15, v, 10, 4);
    EXPECT_EQ(gSpecialFX.reactionRequests.Count(), 2);
}

// The replay state and play mode are global, so both are saved here and put back at the end. The
// checks between are EXPECTs, which let the test go on after a failure and reach that restore.
TEST_F(SurfaceEffectsTest, AReplayPausedOrRewindingMakesNoNewMarksOrParticles) {
    ReplayData& data = gReplayController.Data();
    const int savedState = gReplayController.state;
    const int savedMode = data.playMode;
    gReplayController.state = ReplayController::kPlayback;
    // Each case: the play mode, whether the wheel marks and smokes.
    struct Case {
        int mode;
        bool makes;
    };
    // Two of the six modes lay a mark, so the ring of four quads does not fill up and a rise of
    // one in Count() stays visible.
    const Case cases[] = {{ReplayData::kPlayPaused, false},     {ReplayData::kPlayRewind, false},
                          {ReplayData::kPlayRewindFast, false}, {ReplayData::kPlayRewindSlow, false},
                          {ReplayData::kPlayForward, true},     {ReplayData::kPlayForwardSlow, true}};
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        data.playMode = c.mode;
        // A fresh state per case, 1 m past its last mark point and long after its last puff, makes
        // both a quad and a puff due. If none comes, the play mode is the reason.
        WheelFXState fx;
        fx.skid = 1.0f;
        fx.whiteSmoke = 1.0f;
        fx.lastEmitTime = -10.0f;
        fx.lastMarkPoint[0] = x;
        x += 1.0f;
        const int marks = EffectsTerrainScope::Reaction(kReactionSkid)->marks.Count();
        const int requests = gSpecialFX.reactionRequests.Count();
        Road().LayMark(fx, {x, 0.0f, 0.0f}, kUp);
        Road().EmitReactions(fx, 1.0f, {x, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 3, 7);
        EXPECT_EQ(EffectsTerrainScope::Reaction(kReactionSkid)->marks.Count(), marks + (c.makes ? 1 : 0));
        EXPECT_EQ(gSpecialFX.reactionRequests.Count(), requests + (c.makes ? 1 : 0));
    }
    data.playMode = savedMode;
    gReplayController.state = savedState;
}

// Marks are addressed by reaction kind here, not by surface. A kind the track lacks is ignored by
// AddSegment() and Clear() alike, so a caller need not ask first.
TEST_F(SurfaceEffectsTest, MarkSetsReachTheFirstReactionOfTheirKind) {
    SurfaceMarkSets sets(gSpecialFX);
    MarkPoint start;
    MarkPoint end;
    end.position[2] = 5.0f;
    sets.AddSegment(kReactionSoftSkid, start, end);
    sets.AddSegment(kReactionSoftSkid, end, start);
    sets.AddSegment(kReactionGroove, start, end); // the track has no groove: nothing
    const SurfaceReaction& soft = *EffectsTerrainScope::Reaction(kReactionSoftSkid);
    ASSERT_EQ(soft.marks.Count(), 2);
    EXPECT_EQ(soft.marks.At(0).end.position[2], 5.0f);
    EXPECT_EQ(EffectsTerrainScope::Reaction(kReactionSkid)->marks.Count(), 0);
    sets.Clear(kReactionSoftSkid);
    EXPECT_EQ(soft.marks.Count(), 0);
    sets.Clear(kReactionGroove);
}

// The requests are numbered through count. Numbers 0, 1 and 2 are overwritten, so the oldest left
// holds 3 and the last index holds the newest, kCapacity + 2.
TEST(ReactionQueueTest, TheOldestRequestGivesWayWhenTheRingIsFull) {
    auto queue = std::make_unique<ReactionQueue>();
    for (int i = 0; i < ReactionQueue::kCapacity + 3; ++i) {
        ReactionRequest r;
        r.count = i;
        queue->Push(r);
    }
    ASSERT_EQ(queue->Count(), ReactionQueue::kCapacity);
    EXPECT_EQ(queue->At(0).count, 3);
    EXPECT_EQ(queue->At(ReactionQueue::kCapacity - 1).count, ReactionQueue::kCapacity + 2);
}

// The packed state, byte by byte.
TEST(VehiclePartsStateTest, FieldsSitInTheirBytesAndReadBack) {
    // Wheel 0 goes into the top byte of wheels and wheel 3 into the lowest; glows does the same
    // with four bits a wheel. Fields are written lowest byte first, which is why wheel 3 leads the
    // expected bytes.
    VehiclePartsState state;
    // A wheel byte holds the skid level in its top two bits, in steps of 8, then smoke and skid in
    // three bits each. 17 / 8 gives 2, 40 / 8 = 5 is capped at 3, and a skid of 0.5 x 7 = 3.5
    // rounds to 4.
    state.wheels = static_cast<uint32_t>(VehiclePartsState::WheelByteOf(1.0f, 0.5f, 17)) << 24 |
                   static_cast<uint32_t>(VehiclePartsState::WheelByteOf(0.0f, 1.0f, 40));
    state.glows = static_cast<uint16_t>(VehiclePartsState::Level(1.0f, 15.0f) << 12 |
                                        VehiclePartsState::Level(0.2f, 15.0f));
    state.engine = 0x65;
    state.emitterLook = 0xF9;
    state.emitterMask = 1u << 16 | 1u << 2;
    // Velocities travel as 16-bit counts of 1/64 m/s. 600 x 64 = 38400 does not fit, so the code
    // stops at 32767, and at -32767 (0x8001) on the negative side.
    state.emitterVelocity[0] = VehiclePartsState::VelocityCode(600.0f);
    state.emitterVelocity[1] = VehiclePartsState::VelocityCode(-600.0f);
    state.emitterVelocity[2] = VehiclePartsState::VelocityCode(-1.5f);
    uint8_t bytes[VehiclePartsState::kSize];
    ASSERT_TRUE(state.Write(bytes, sizeof bytes));
    const uint8_t expected[VehiclePartsState::kSize] = {
        (3 << 6) | 7, // wheel 3: skid 1, no smoke, skid level 40 sent as 3
        0,
        0,                       // wheels 2 and 1
        (2 << 6) | (7 << 3) | 4, // wheel 0: smoke 1, skid 0.5 -> 4, skid level 17 -> 2
        3,
        0xF0, // glows: wheel 3 at 0.2 -> 3, wheel 0 full
        0x65,
        0xF9, // engine, emitter look
        0x04,
        0x00,
        0x01,
        0x00, // emitters 2 and 16
        0xFF,
        0x7F,
        0x01,
        0x80, // +-600 m/s saturate at +-32767
        0xA0,
        0xFF, // -1.5 m/s = -96 / 64
    };
    for (int i = 0; i < VehiclePartsState::kSize; ++i) {
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    }
    EXPECT_EQ(state.Length(), 18);

    VehiclePartsState back;
    ASSERT_TRUE(back.Read(bytes, sizeof bytes, VehiclePartsState::kSize));
    EXPECT_FLOAT_EQ(back.Glow(0), 1.0f);
    // 0x65 is 011 001 01 in bits: fire 3 of 7 on top, black smoke 1 of 7 in the middle, white
    // smoke 1 of 3 in the lowest two.
    EXPECT_NEAR(back.WhiteSmoke(), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(back.BlackSmoke(), 1.0f / 7.0f, 1e-6f);
    EXPECT_NEAR(back.Fire(), 3.0f / 7.0f, 1e-6f);
    EXPECT_EQ(back.EmitterKind(), 15);
    EXPECT_EQ(back.EmitterSize(), 9);
    EXPECT_FLOAT_EQ(back.EmitterVelocity(2), -1.5f);

    // A wheel byte of 0xFF: smoke 1, skid 1, skid level 24.
    EXPECT_FLOAT_EQ(VehiclePartsState::WheelSmoke(0xFF), 1.0f);
    EXPECT_FLOAT_EQ(VehiclePartsState::WheelSkid(0xFF), 1.0f);
    EXPECT_EQ(VehiclePartsState::WheelSkidLevel(0xFF), 24);
}

TEST(VehiclePartsStateTest, TheShortFormLeavesEngineAndEmittersOffAndOtherLengthsAreRefused) {
    uint8_t bytes[VehiclePartsState::kSize];
    // The filler is non-zero, so an engine or emitter field read by mistake from beyond the sixth
    // byte would not come out as 0.
    std::memset(bytes, 0xAB, sizeof bytes);
    VehiclePartsState state;
    ASSERT_TRUE(state.Read(bytes, sizeof bytes, VehiclePartsState::kShortSize));
    EXPECT_EQ(state.wheels, 0xABABABABu);
    EXPECT_EQ(state.glows, 0xABABu);
    EXPECT_EQ(state.engine, 0);
    EXPECT_EQ(state.emitterMask, 0u);
    EXPECT_EQ(state.Length(), 6);
    for (const int length : {0, 5, 7, 17, 19, -1}) {
        VehiclePartsState untouched;
        EXPECT_FALSE(untouched.Read(bytes, sizeof bytes, length)) << length;
        EXPECT_EQ(untouched.wheels, 0u);
    }
    EXPECT_FALSE(state.Read(bytes, 10, VehiclePartsState::kSize)) << "a buffer too short for its claim";
    uint8_t small[10];
    // Room for the 6-byte form is not enough: Write() refuses 10 bytes even for a state whose
    // Length() was 6.
    EXPECT_FALSE(state.Write(small, sizeof small));
}

} // namespace

} // namespace surface_effects_test
