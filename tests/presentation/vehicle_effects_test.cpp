// What is seen and heard of a car: its effects from the light model or a received packed state, the marks
// under its wheels, its lights and its sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../vehicle/slots_fixture.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/parts_state.h"
#include "game/plrfile.h"
#include "game_support/effects_terrain_scope.h"
#include "physics_support/ground_fixtures.h"
#include "presentation/vehicle_effects.h"
#include "track/weather.h"
#include "vehicle/hat_ground.h"
#include "vehicle/vehicle.h"

namespace {

// Wheel centres of the test car (m, car frame): 0.3 m up, so that a 0.33 m tyre presses 3 cm into the
// ground under a car whose position is on it.
constexpr float kCentres[4][3] = {
    {0.8f, 0.3f, -1.5f}, {-0.8f, 0.3f, -1.5f}, {0.8f, 0.3f, 1.3f}, {-0.8f, 0.3f, 1.3f}};

class VehicleEffectsTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        ASSERT_TRUE(terrain_.Ok());
        saved_ = {gWeather.wetnessOnPath, gWeather.wetnessOffPath, gWeather.brightness,
                  gClock.scaledFrameTime};
        gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.0f;
        gWeather.brightness = 1.0f;
        // Road from x -50 to 50, gravel beyond it to 100, all at height 0.
        HatMesh mesh;
        ground_test::AddStripX(mesh, -50.0, 50.0, -50.0, 50.0, 0.0, 10.0, EffectsTerrainScope::kRoad);
        ground_test::AddStripX(mesh, 50.0, 100.0, -50.0, 50.0, 0.0, 10.0, EffectsTerrainScope::kGravel);
        ground_test::BuildTree(gHatTree, mesh, gSpecialFX.Ground());
    }
    void TearDown() override {
        gHatTree.Clear();
        gWeather.wetnessOnPath = saved_.onPath;
        gWeather.wetnessOffPath = saved_.offPath;
        gWeather.brightness = saved_.brightness;
        gClock.scaledFrameTime = saved_.frameStep;
        SlotsTest::TearDown();
    }

    // The patch under a ground point, as the light model's contact query leaves it in a wheel.
    static int32_t PatchAt(float x, float z) {
        HatQuery query;
        query.x = x;
        query.z = z;
        query.riseLimit = 1.0;
        gHatTree.GetHeight(query);
        return query.patch;
    }

    // A car of that kind standing at (x, 0, z) facing -z, its wheels on the ground below them.
    static Vehicle& Car(int slot, int32_t kind, float x, float z) {
        Vehicle& v = AddCar(slot, kind).vehicle;
        // Level and at rest, whatever an earlier test left in the slot.
        v.orientation = EulerToMatrix(EulerAngles{0.0f, 0.0f, 0.0f});
        v.angles = EulerAngles{0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            v.position[k] = v.velocity[k] = v.localVelocity[k] = v.angularVelocity[k] = v.wakeWind[k] = 0.0f;
        }
        v.position[0] = x;
        v.position[2] = z;
        for (int w = 0; w < Vehicle::kWheelCount; ++w) {
            LightWheel& wheel = v.wheels[w];
            std::memcpy(wheel.centre, kCentres[w], sizeof wheel.centre);
            wheel.radius = 0.33f;
            wheel.patch = PatchAt(x + kCentres[w][0], z + kCentres[w][2]);
            v.geometry.wheels[w].centre[0] = kCentres[w][0];
            v.geometry.wheels[w].centre[1] = kCentres[w][1];
            v.geometry.wheels[w].centre[2] = kCentres[w][2];
        }
        v.wheelCentreMean[1] = 0.3f;
        v.wheelCentreMean[2] = -0.1f;
        v.emissionPoint[1] = 0.4f;
        v.emissionPoint[2] = 2.0f;
        return v;
    }

    // Message 2/2 to a slot with the given payload length and bytes.
    static void Receive(int slot, int length, const uint8_t* bytes) {
        GameMessage message;
        message.SetHeader(kMessageVehicleEvent, 2, length, slot, 1.0f, 0, 0);
        std::memcpy(message.payload, bytes, VehiclePartsState::kSize);
        message.Dispatch();
    }

    EffectsTerrainScope terrain_;
    struct Saved {
        float onPath;
        float offPath;
        float brightness;
        double frameStep;
    };
    Saved saved_{};
};

TEST_F(VehicleEffectsTest, AnAICarsSmokeAndSkidComeFromTheForceItsTyresCouldNotTransmit) {
    Vehicle& v = Car(4, kControlAI, 0.0f, 0.0f);
    // Each wheel: friction limit (N) and usage; the slide is limit x (1 - usage).
    const float limits[4][2] = {{10000.0f, 0.24f}, {20000.0f, 0.0f}, {3500.0f, 0.25f}, {1000.0f, 0.0f}};
    for (int w = 0; w < 4; ++w) {
        v.wheels[w].frictionLimit = limits[w][0];
        v.wheels[w].frictionUsage = limits[w][1];
    }
    // Smoke after one and two steps, and the skid: the smoke starts at a trace and then rises by at most
    // 0.125 a step towards its target.
    const float smoke[2][4] = {{0.00001f, 0.00001f, 0.0f, 0.0f}, {0.0133333f, 0.12501f, 0.0f, 0.0f}};
    const float skid[4] = {1.0f, 1.0f, 0.5f, 0.0f};
    // The tyres' puffs push the car's own flow sphere, found by its slot.
    gPlayerFile.tireEmitterFlow.value = 1;
    for (int step = 0; step < 2; ++step) {
        v.lastUpdateTime = 1.0f + 0.025f * static_cast<float>(step);
        VehicleEffects::UpdateEffects(v);
        for (int w = 0; w < 4; ++w) {
            SCOPED_TRACE(testing::Message() << "step " << step << " wheel " << w);
            const WheelFXState& fx = v.geometry.wheels[w].fx;
            EXPECT_NEAR(fx.skid, smoke[step][w], 1e-6f);
            EXPECT_NEAR(fx.softSkid, skid[w], 1e-5f);
            EXPECT_EQ(fx.whiteSmoke, fx.skid);
            EXPECT_EQ(fx.dust, fx.softSkid);
            EXPECT_EQ(fx.wetSkid, 0.0f) << "a dry track";
            EXPECT_EQ(fx.effectCounter, 20);
        }
    }
    // The two smoking wheels puffed at the first step; 0.025 s later, not moved, they wait.
    ASSERT_EQ(EffectsTerrainScope::Requests(kReactionWhiteSmoke), 2);
    const ReactionRequest& puff = gSpecialFX.reactionRequests.At(0);
    EXPECT_NEAR(puff.position[0], kCentres[0][0], 0.25f);
    EXPECT_NEAR(puff.position[2], kCentres[0][2], 0.25f);
    EXPECT_EQ(puff.time, 1.0f);
    EXPECT_EQ(puff.flow, 4);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionSpray), 0) << "no spray on a dry track";
}

TEST_F(VehicleEffectsTest, AnAICarsStillWheelsShowNothingWhateverShowedOnThemBefore) {
    Vehicle& v = Car(4, kControlAI, 0.0f, 0.0f);
    const auto slide = [&](int w, float limit) {
        v.wheels[w].frictionLimit = limit;
        v.wheels[w].frictionUsage = 0.0f;
    };
    const auto expectStill = [&](const char* when) {
        for (int w = 0; w < 4; ++w) {
            SCOPED_TRACE(testing::Message() << when << ", wheel " << w);
            const WheelFXState& fx = v.geometry.wheels[w].fx;
            EXPECT_EQ(fx.skid, 0.0f);
            EXPECT_EQ(fx.softSkid, 0.0f);
            EXPECT_EQ(fx.wetSkid, 0.0f);
            EXPECT_EQ(fx.whiteSmoke, 0.0f);
            EXPECT_EQ(fx.dust, 0.0f);
            EXPECT_EQ(fx.spray, 0.0f);
            EXPECT_EQ(fx.effectCounter, 20);
        }
    };
    for (int w = 0; w < 4; ++w) {
        slide(w, 1000.0f);
    }
    VehicleEffects::UpdateEffects(v);
    expectStill("rolling");
    // Wheel 0 slides for a step, then rolls again.
    slide(0, 20000.0f);
    VehicleEffects::UpdateEffects(v);
    EXPECT_EQ(v.geometry.wheels[0].fx.softSkid, 1.0f);
    EXPECT_EQ(v.geometry.wheels[0].fx.skid, 0.00001f);
    slide(0, 1000.0f);
    VehicleEffects::UpdateEffects(v);
    expectStill("after a slide");
    // A replay shows its recorded effects on the car, then gives it back to its driver.
    v.SetControl(kControlReplay, false);
    for (int w = 0; w < 4; ++w) {
        WheelFXState& fx = v.geometry.wheels[w].fx;
        fx.skid = fx.whiteSmoke = 0.5f;
        fx.softSkid = fx.dust = 0.25f;
        fx.effectCounter = 8;
    }
    v.SetControl(kControlAI, false);
    VehicleEffects::UpdateEffects(v);
    expectStill("after the replay");
}

TEST_F(VehicleEffectsTest, AnAICarsWheelsPuffOnlyWhatTheirSurfaceAnswersTheirSlideWith) {
    // On the road's edge: the left wheels (0, 2) on gravel, which raises dust only, the right ones (1, 3) on
    // the road, which smokes but raises no dust.
    Vehicle& v = Car(4, kControlAI, 50.0f, 0.0f);
    struct WheelCase {
        float limit; // N
        float usage;
        int dust;  // dust puffs expected of the wheel
        int smoke; // white smoke puffs expected of the wheel
    };
    const WheelCase cases[4] = {
        {2500.0f, 0.0f, 1, 0},  // a soft slide on gravel: dust, no smoke
        {2500.0f, 0.0f, 0, 0},  // the same slide on the road: nothing the road answers
        {20000.0f, 1.0f, 0, 0}, // gripping on gravel: nothing
        {20000.0f, 0.0f, 0, 1}, // sliding hard on the road: smoke (its dust finds no answer)
    };
    int dust = 0;
    int smoke = 0;
    for (int w = 0; w < 4; ++w) {
        v.wheels[w].frictionLimit = cases[w].limit;
        v.wheels[w].frictionUsage = cases[w].usage;
        dust += cases[w].dust;
        smoke += cases[w].smoke;
    }
    v.lastUpdateTime = 1.0f;
    VehicleEffects::UpdateEffects(v);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionDust), dust);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionWhiteSmoke), smoke);
    for (int i = 0; i < gSpecialFX.reactionRequests.Count(); ++i) {
        const ReactionRequest& puff = gSpecialFX.reactionRequests.At(i);
        const int wheel = puff.reaction->kind == kReactionDust ? 0 : 3;
        EXPECT_NEAR(puff.position[0], 50.0f + kCentres[wheel][0], 0.25f) << "from the wheel that slid";
        EXPECT_NEAR(puff.position[2], kCentres[wheel][2], 0.25f);
    }
}

TEST_F(VehicleEffectsTest, OnAWetTrackTheWheelsOnTheGroundSprayAndHideTheirSmoke) {
    gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.6f;
    Vehicle& v = Car(4, kControlAI, 0.0f, 0.0f);
    v.velocity[2] = -30.0f;
    v.localVelocity[2] = -30.0f;
    // Only the front-left tyre touches, sliding hard.
    v.wheels[0].frictionLimit = 20000.0f;
    v.wheels[0].frictionUsage = 0.0f;
    VehicleEffects::UpdateEffects(v);
    const WheelFXState& fx = v.geometry.wheels[0].fx;
    EXPECT_EQ(fx.wetSkid, 0.6f);
    EXPECT_EQ(fx.skid, 0.0f);
    EXPECT_EQ(fx.whiteSmoke, 0.0f);
    EXPECT_EQ(fx.dust, 0.0f);
    EXPECT_EQ(fx.softSkid, 1.0f) << "the skid mark stays";
    EXPECT_EQ(v.geometry.wheels[1].fx.wetSkid, 0.0f) << "off the ground";
    // One wheel on the ground is enough for the spray under the car, at the mean wheel centre.
    ASSERT_EQ(EffectsTerrainScope::Requests(kReactionSpray), 1);
    const ReactionRequest& spray = gSpecialFX.reactionRequests.At(0);
    EXPECT_FLOAT_EQ(spray.intensity, 0.6f);
    EXPECT_NEAR(spray.position[2], -0.1f, 0.25f);
    EXPECT_FLOAT_EQ(spray.velocity[2], -30.0f);
    EXPECT_EQ(v.geometry.bodySpray.spray, 0.6f);
}

TEST_F(VehicleEffectsTest, ARemoteCarShowsWhatItsReceivedStateSays) {
    Vehicle& v = Car(3, kControlRemote, 0.0f, 0.0f);
    v.velocity[2] = -20.0f;
    v.localVelocity[2] = -20.0f;
    for (int j : {13, 16}) {
        v.geometry.partEmitters[j].offset[1] = -0.1f;
    }
    const uint8_t bytes[VehiclePartsState::kSize] = {
        0x00,                    // wheel 3
        (2 << 6) | (3 << 3) | 5, // wheel 2: smoke 3/7, skid 5/7, skid level 16
        0x00,                    // wheel 1
        0xFF,                    // wheel 0: smoke 1, skid 1, skid level 24
        0x00,
        0xF1, // glows: wheel 0 full, wheel 1 1/15
        0x65, // white smoke 1/3, black 1/7, fire 3/7
        0xF9, // emitters' kind 15, size 9
        0x00,
        0x20,
        0x01,
        0x00, // emitters 13 and 16
        0x40,
        0x00,
        0x00,
        0x00,
        0x80,
        0xFF, // (1, 0, -2) m/s
    };
    Receive(3, VehiclePartsState::kSize, bytes);
    v.lastUpdateTime = 2.0f;
    VehicleEffects::UpdateEffects(v);

    const WheelFXState* fx[4];
    for (int w = 0; w < 4; ++w) {
        fx[w] = &v.geometry.wheels[w].fx;
    }
    EXPECT_EQ(fx[0]->skid, 1.0f);
    EXPECT_EQ(fx[0]->whiteSmoke, 1.0f);
    EXPECT_EQ(fx[0]->softSkid, 1.0f);
    EXPECT_EQ(fx[0]->effectCounter, 24);
    EXPECT_NEAR(fx[2]->skid, 3.0f / 7.0f, 1e-6f);
    EXPECT_NEAR(fx[2]->dust, 5.0f / 7.0f, 1e-6f);
    EXPECT_EQ(fx[2]->effectCounter, 16);
    EXPECT_EQ(fx[1]->skid, 0.0f);
    EXPECT_FLOAT_EQ(v.geometry.wheels[0].glow, 1.0f);
    EXPECT_NEAR(v.geometry.wheels[1].glow, 1.0f / 15.0f, 1e-6f);
    EXPECT_EQ(v.geometry.wheels[3].glow, 0.0f);
    const VehicleSmokeState::Source* smoke = v.geometry.smoke.sources;
    EXPECT_NEAR(smoke[VehicleSmokeState::kWhiteSmoke].intensity, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(smoke[VehicleSmokeState::kBlackSmoke].intensity, 1.0f / 7.0f, 1e-6f);
    EXPECT_NEAR(smoke[VehicleSmokeState::kFlames].intensity, 3.0f / 7.0f, 1e-6f);
    // Puffs: the two smoking wheels and the engine's white smoke; the engine's black smoke; two flames.
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionWhiteSmoke), 3);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionBlackSmoke), 1);
    EXPECT_EQ(EffectsTerrainScope::Requests(kReactionFlames), 2);
    // Every emitter that is on throws the sent sparks, at its own point.
    ASSERT_EQ(EffectsTerrainScope::Requests(kReactionSpark), 2);
    for (int i = 0; i < gSpecialFX.reactionRequests.Count(); ++i) {
        const ReactionRequest& r = gSpecialFX.reactionRequests.At(i);
        if (r.reaction->kind != kReactionSpark) {
            continue;
        }
        EXPECT_EQ(r.count, 15);
        EXPECT_EQ(r.spread, 9);
        EXPECT_FLOAT_EQ(r.velocity[0], 1.0f);
        EXPECT_FLOAT_EQ(r.velocity[2], -2.0f);
        EXPECT_FLOAT_EQ(r.position[1], -0.1f);
    }

    // Wet, the wheels pressed into the ground spray, and their smoke goes.
    gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.5f;
    VehicleEffects::UpdateEffects(v);
    EXPECT_EQ(fx[0]->wetSkid, 0.5f);
    EXPECT_EQ(fx[0]->skid, 0.0f);
    EXPECT_EQ(fx[0]->softSkid, 1.0f);
    EXPECT_GE(EffectsTerrainScope::Requests(kReactionSpray), 1) << "under the car";
}

TEST_F(VehicleEffectsTest, APartsStateReachesOnlyCarsShownFromElsewhereInAFormItMayHave) {
    Vehicle& remote = Car(3, kControlRemote, 0.0f, 0.0f);
    Vehicle& ai = Car(5, kControlAI, 10.0f, 0.0f);
    uint8_t bytes[VehiclePartsState::kSize];
    std::memset(bytes, 0x5A, sizeof bytes);
    // Each case: the slot, the length, whether the remote car takes it.
    struct Case {
        int slot;
        int length;
        bool taken;
    };
    const Case cases[] = {
        {3, 0, false},  {3, 5, false},   {3, 7, false},    {3, 17, false},
        {3, 19, false}, {3, 400, false}, {200, 18, false}, // no such slot
        {5, 18, false},                                    // an AI car is driven here
        {3, 6, true},   {3, 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " length " << c.length);
        std::memset(remote.geometry.partsState, 0xAA, VehicleGeometry::kPartsStateSize);
        std::memset(ai.geometry.partsState, 0xAA, VehicleGeometry::kPartsStateSize);
        Receive(c.slot, c.length, bytes);
        EXPECT_EQ(ai.geometry.partsState[0], 0xAA);
        EXPECT_EQ(remote.geometry.partsState[0], c.taken ? 0x5A : 0xAA);
        if (c.taken) {
            // The short form: the engine byte and the emitters off.
            const uint8_t tail = c.length == 6 ? 0x00 : 0x5A;
            for (int i = 6; i < VehicleGeometry::kPartsStateSize; ++i) {
                EXPECT_EQ(remote.geometry.partsState[i], tail) << i;
            }
        }
    }
}

TEST_F(VehicleEffectsTest, TheMarksOfSlidingWheelsRunUnderTheWheelsAsDrawn) {
    Vehicle& v = Car(4, kControlAI, 30.0f, 0.0f);
    for (VehicleGeometry::Wheel& wheel : v.geometry.wheels) {
        wheel.fx.skid = 1.0f;
        wheel.fx.markHalfWidth = 0.15f;
    }
    const SurfaceReaction& skid = *EffectsTerrainScope::Reaction(kReactionSkid);
    const Matrix3 level = EulerToMatrix(EulerAngles{0.0f, 0.0f, 0.0f});
    // From the origin the first points lie 30 m away: no quad across that.
    v.geometry.PlaceAttachPoint({30.0f, 0.0f, 0.0f}, EulerAngles{0.0f, 0.0f, 0.0f}, level);
    VehicleEffects::LayWheelMarks(v);
    EXPECT_EQ(skid.marks.Count(), 0);
    v.geometry.PlaceAttachPoint({30.0f, 0.0f, -1.0f}, EulerAngles{0.0f, 0.0f, 0.0f}, level);
    // The physics' ground hints: drawing the marks must not move them, or the race would depend on
    // whether anything is drawn.
    const int32_t hints[4] = {-1, 5, -1, 9};
    for (int w = 0; w < 4; ++w) {
        v.wheels[w].patch = hints[w];
    }
    VehicleEffects::LayWheelMarks(v);
    ASSERT_EQ(skid.marks.Count(), 4);
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(v.wheels[w].patch, hints[w]) << "wheel " << w;
    }
    const MarkQuad& quad = skid.marks.At(0);
    EXPECT_FLOAT_EQ(quad.end.position[0], 30.8f);
    EXPECT_FLOAT_EQ(quad.end.position[2], -2.5f);
    EXPECT_NEAR(quad.end.position[1], 0.05f, 1e-5f) << "just above the ground";
    EXPECT_NEAR(std::fabs(quad.end.halfWidth[0]), 0.15f, 1e-6f) << "across the travel along z";

    // Headless nobody sees the track: the sliding car lays no more marks.
    const bool wasHeadless = gSession.headless;
    gSession.headless = true;
    v.geometry.PlaceAttachPoint({30.0f, 0.0f, -2.0f}, EulerAngles{0.0f, 0.0f, 0.0f}, level);
    VehicleEffects::LayWheelMarks(v);
    gSession.headless = wasHeadless;
    EXPECT_EQ(skid.marks.Count(), 4);
}

TEST_F(VehicleEffectsTest, TheViewedCarsSoundsFollowItsTyresSurfacesAndSpeed) {
    Vehicle& v = Car(4, kControlAI, 0.0f, 0.0f);
    gDynMan.viewed = &gDynMan.slots[4];
    v.velocity[2] = -40.0f;
    // The front tyres slide on the road with usage 0.25 and 0.375: (0.5 - u) x F / 8192 with F = 8192.
    for (int w = 0; w < 4; ++w) {
        v.wheels[w].frictionLimit = 8192.0f;
        v.wheels[w].frictionUsage = w == 0 ? 0.25f : w == 1 ? 0.375f : 0.5f;
        v.wheels[w].slipSpeed = 25.6f;
    }
    v.UpdateSounds(true);
    const VehicleSoundState& s = v.sounds;
    constexpr int kSkid = 6; // the DRY sounds
    constexpr int kRoad = 21;
    EXPECT_FLOAT_EQ(s.SlotVolume(kSkid), 0.25f) << "the loudest wheel";
    // Weighted 2:1 by the slide: position and rate (1.1 - 0.5 u + slip / 256).
    EXPECT_NEAR(s.requests[kSkid].position[0], (2.0f * 0.8f - 0.8f) / 3.0f, 1e-5f);
    EXPECT_NEAR(s.requests[kSkid].rate, (2.0f * 1.075f + 1.0125f) / 3.0f, 1e-5f);
    // At 40 m/s the rolling sound's gain takes 32 m/s, its rate 40: F x 32 / 2^18 = 1.
    EXPECT_FLOAT_EQ(s.SlotVolume(kRoad), 1.0f);
    EXPECT_FLOAT_EQ(s.requests[kRoad].rate, 0.95625f);
    // Wind: ((40 - 2) / 98)^2 at 40 / 256 + 0.9.
    EXPECT_NEAR(s.SlotVolume(VehicleSoundState::kSlotWind), std::pow(38.0f / 98.0f, 2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(s.requests[VehicleSoundState::kSlotWind].rate, 1.05625f);

    // Another car's only the fire and its starter.
    Vehicle& other = Car(5, kControlAI, 20.0f, 0.0f);
    other.velocity[2] = -40.0f;
    other.geometry.smoke.sources[VehicleSmokeState::kFlames].intensity = 0.5f;
    other.starterTiming[2] = 0.2f;
    other.starterTimer = 0.5f;
    other.UpdateSounds(false);
    EXPECT_EQ(other.sounds.SlotVolume(VehicleSoundState::kSlotWind), 0.0f);
    EXPECT_FLOAT_EQ(other.sounds.SlotVolume(VehicleSoundState::kSlotFire), 0.5f);
    EXPECT_FLOAT_EQ(other.sounds.SlotVolume(VehicleSoundState::kSlotCranking), 1.0f);
    // The fire's request is withdrawn at once when it goes out.
    other.geometry.smoke.sources[VehicleSmokeState::kFlames].intensity = 0.0f;
    other.UpdateSounds(false);
    EXPECT_EQ(other.sounds.SlotVolume(VehicleSoundState::kSlotFire), 0.0f);

    // The horn and traction control of a car driven elsewhere sound as its states say.
    Vehicle& remote = Car(3, kControlRemote, -20.0f, 0.0f);
    remote.horn = 1;
    remote.tractionLevel = 0.3f;
    remote.UpdatePresentation(remote.lastUpdateTime);
    EXPECT_FLOAT_EQ(remote.sounds.SlotVolume(VehicleSoundState::kSlotHorn), 1.0f);
    EXPECT_FLOAT_EQ(remote.sounds.SlotVolume(VehicleSoundState::kSlotTraction), 0.3f);
}

TEST_F(VehicleEffectsTest, TheHeadlightComesOnInTheDarkOrWetAndGoesOffOnlyWellClearOfIt) {
    Vehicle& v = Car(4, kControlAI, 0.0f, 0.0f);
    v.geometry.rainLightThreshold = 0.1f; // the car's sensitivity: the threshold T is 0.85
    const float threshold = 0.94f - 0.9f * 0.1f;
    // Each case: light level, wetness, the headlight before and after.
    struct Case {
        float light;
        float wet;
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 0, 1},               // dark
        {1.0f, 0.2f, 0, 1},               // wetter than the sensitivity
        {1.0f, 0.05f, 1, 1},              // damp: left on
        {threshold + 0.03f, 0.0f, 1, 1},  // at the edge: kept
        {threshold + 0.03f, 0.0f, 0, 0},  // (either way)
        {threshold + 0.031f, 0.0f, 1, 0}, // clear and dry: off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.light << " " << c.wet);
        gWeather.brightness = c.light;
        gWeather.wetnessOnPath = gWeather.wetnessOffPath = c.wet;
        v.geometry.headlight = c.before;
        // Every 16th frame checks it.
        v.presentationCounter = 15;
        v.UpdatePresentation(v.lastUpdateTime);
        EXPECT_EQ(v.geometry.headlight, c.after);
    }
}

} // namespace
