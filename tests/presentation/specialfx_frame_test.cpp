// The drawn side of the surface effects: particle systems sized by the detail level, the requests the cars
// queue turned into particles, their motion each frame, replays taking back what came later, wet marks
// fading, and swaying trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/replay_status.h"
#include "presentation/camera.h"
#include "presentation/specialfx.h"
#include "temp_dir.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/wheel_fx_state.h"

namespace {

constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};

// A replay the test drives: playing back at a time it sets, in a mode it sets.
struct FakeReplay {
    static inline float time = 0.0f;
    static inline int mode = ReplayStatus::kPlayForward;
    static int State() { return ReplayStatus::kPlayback; }
    static float Time() { return time; }
    static int Mode() { return mode; }
};

// The surfaces of a terrain file with their particle systems in a scene without a device, at a "Special FX"
// level; the session clock at 10 s, not paused, no rain. Everything is put back afterwards.
class EffectsFrameTest : public ::testing::Test {
protected:
    static constexpr const char* kTerrain = R"([FEEDBACK]
MATERIALS="ROAD"
DRY=1.0 WET=0.8
REACTION=SKID MAX=500
REACTION=WETSKID MAX=64 ASDENVELOPE=(1,1,2)
REACTION=WHITESMOKE MAX=64 ASDENVELOPE=(1,2,1) GROWTH=(1,1,1)
REACTION=SPRAY MAX=64 RAMPSPEED=16
REACTION=GROOVE MAX=100

[LOOSE]
REACTION=SPARK MAX=64 DURATION=5
REACTION=RAIN MAX=256
REACTION=FLAMES MAX=8
REACTION=BLACKSMOKE MAX=16 PARTICLE=CROSS
)";

    void SetUp() override {
        savedReplay_ = gReplayStatus;
        savedListener_ = gCamMan.listener;
        // Rain falls about the camera: earlier tests leave it anywhere, these start at the origin at rest.
        gCamMan.listener = CamMan::ListenerPose();
        saved_.level = gPlayerFile.specialFX.value;
        saved_.time = gClock.sessionTime;
        saved_.step = gClock.scaledFrameTime;
        saved_.rain = gWeather.rain;
        saved_.paused = gSession.paused;
        scene_.settings |= Scene::kSettingNoDevice;
        // The systems' materials go into the current scene's library.
        savedScene_ = gEngineRecords.sceneListHead;
        gEngineRecords.sceneListHead = &scene_;
        gClock.sessionTime = 10.0;
        gClock.scaledFrameTime = 0.0;
        gWeather.rain = 0.0f;
        gSession.paused = 0;
        Read(4);
    }

    void TearDown() override {
        gSpecialFX.ReleaseSurfaces();
        gEngineRecords.sceneListHead = savedScene_;
        gReplayStatus = savedReplay_;
        gCamMan.listener = savedListener_;
        gPlayerFile.specialFX.value = saved_.level;
        gClock.sessionTime = saved_.time;
        gClock.scaledFrameTime = saved_.step;
        gWeather.rain = saved_.rain;
        gSession.paused = saved_.paused;
    }

    void Read(int level) {
        gPlayerFile.specialFX.value = level;
        const std::string path = dir_.Write("terrain.ini", kTerrain);
        ASSERT_TRUE(gSpecialFX.ReadTerrain(path.c_str(), "Effects", 0, false));
        gSpecialFX.CreateParticles(&scene_);
        // The black smoke's shape alone is one the engine refuses: where the level gives it particles, the
        // session is refused with its line, which is forgotten here so that the tests run on with the systems
        // that were made.
        if (level > 0) {
            EXPECT_NE(std::string(gSession.refusal).find("REACTION=BLACKSMOKE"), std::string::npos)
                << gSession.refusal;
        }
        gSession.ClearRefusal();
    }

    static SurfaceReaction& Reaction(int32_t kind) { return *gSpecialFX.FirstReaction(kind); }
    static ReactionParticles* Particles(int32_t kind) { return gSpecialFX.Particles(Reaction(kind)); }
    static const SurfaceMaterial& Road() { return *gSpecialFX.MaterialIndex(0); }

    // One frame after the session clock moved on by dt (s).
    static void Step(float dt) {
        gClock.sessionTime += dt;
        gClock.scaledFrameTime = dt;
        gSpecialFX.Frame();
    }

    static void PlayReplay() {
        gReplayStatus.state = &FakeReplay::State;
        gReplayStatus.currentTime = &FakeReplay::Time;
        gReplayStatus.playMode = &FakeReplay::Mode;
    }

    struct Saved {
        int32_t level;
        double time;
        double step;
        float rain;
        uint8_t paused;
    };
    Saved saved_{};
    TempDir dir_;
    Scene scene_;
    Scene* savedScene_ = nullptr;
    ReplayStatus savedReplay_;
    CamMan::ListenerPose savedListener_;
};

TEST_F(EffectsFrameTest, TheDetailLevelSizesEverySystemButTheGrooves) {
    struct Case {
        int level;
        int32_t skid;
        int32_t groove;
        int32_t flames;
    };
    for (const Case& c : {Case{4, 500, 100, 8}, Case{0, 0, 100, 0}, Case{1, 62, 100, 1}}) {
        Read(c.level);
        const auto capacity = [](int32_t kind) {
            ReactionParticles* p = Particles(kind);
            return p != nullptr ? p->Capacity() : 0;
        };
        EXPECT_EQ(capacity(kReactionSkid), c.skid) << "level " << c.level;
        EXPECT_EQ(capacity(kReactionGroove), c.groove) << "level " << c.level;
        EXPECT_EQ(capacity(kReactionFlames), c.flames) << "level " << c.level;
    }
    // At level 1 the flames' single particle is reused by every emission.
    ReactionParticles& flames = *Particles(kReactionFlames);
    ParticleRecord* first = flames.NextParticle();
    EXPECT_EQ(flames.NextParticle(), first);
    EXPECT_EQ(flames.ActiveCount(), 1);
}

// However much the effects' detail lets them emit, smoke, spray, sparks and rain draw nothing from the
// simulation's random source: the race is the same whatever is drawn.
TEST_F(EffectsFrameTest, WhatTheEffectsEmitLeavesTheSimulationsDrawsAlone) {
    gWeather.rain = 1.0f;
    for (const int level : {4, 1}) {
        SCOPED_TRACE(level);
        Read(level);
        const RandomTable before = gRandomTable;
        WheelFXState fx;
        fx.whiteSmoke = 1.0f;
        fx.spray = 1.0f;
        for (int i = 0; i < 10; ++i) {
            Road().EmitReactions(fx, 10.0f, {5.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, -1, 0);
            Reaction(kReactionSpark).Emit({0.0f, 1.0f, 0.0f}, 4, {10.0f, 0.0f, 0.0f}, 0, -1);
            Step(0.05f);
        }
        if (level == 4) {
            EXPECT_GT(Particles(kReactionSpark)->ActiveCount(), 0) << "the effects drew";
        }
        RandomTable after = gRandomTable;
        RandomTable expected = before;
        EXPECT_EQ(after.Cursor(), expected.Cursor());
        EXPECT_EQ(after.Rand(), expected.Rand());
    }
    gWeather.rain = 0.0f;
}

TEST_F(EffectsFrameTest, ASystemThatCannotBeCreatedLeavesItsReactionWithoutParticles) {
    // PARTICLE=CROSS alone is a shape the engine refuses.
    EXPECT_EQ(Particles(kReactionBlackSmoke), nullptr);
    VehicleSmokeState smoke;
    smoke.sources[VehicleSmokeState::kBlackSmoke].intensity = 1.0f;
    gSpecialFX.EmitVehicleSmoke(smoke, 10.0f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0);
    Step(0.1f);
    EXPECT_EQ(gSpecialFX.reactionRequests.Count(), 0);
    int systems = 0;
    for (const ParticleSystem* s = scene_.firstParticleSystem; s != nullptr; s = s->next) {
        ++systems;
    }
    EXPECT_EQ(systems, scene_.particleSystemCount);
    EXPECT_EQ(systems, gSpecialFX.ReactionCount() - 1) << "the refused system is not left in the scene";
}

TEST_F(EffectsFrameTest, SmokeRisesGrowsAndFadesThroughItsEnvelope) {
    WheelFXState fx;
    fx.whiteSmoke = 1.0f;
    Road().EmitReactions(fx, 10.0f, {5.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, -1, 0);
    Step(0.0f);
    ReactionParticles& smoke = *Particles(kReactionWhiteSmoke);
    ASSERT_EQ(smoke.ActiveCount(), 1);
    ParticleRecord& p = smoke.Active(0);
    EXPECT_FLOAT_EQ(p.birth, 10.0f);
    EXPECT_EQ(p.colour >> 24, 0u) << "born transparent";
    EXPECT_NEAR(p.velocity[0], 1.0f, 1e-6f) << "a tenth of the wheel's velocity";
    // Half way through its attack, it is about half as opaque as it gets.
    Step(p.attackEnd * 0.5f);
    EXPECT_NEAR(static_cast<float>(p.colour >> 24), p.maxAlpha * 0.5f, 1.5f);
    // Paused, it stands where it is.
    gSession.paused = 1;
    const uint32_t colour = p.colour;
    gSpecialFX.Frame();
    EXPECT_EQ(p.colour, colour);
    gSession.paused = 0;
    // After its envelope it is gone.
    Step(p.envelopeEnd + 0.1f);
    EXPECT_EQ(smoke.ActiveCount(), 0);
}

TEST_F(EffectsFrameTest, SprayNeedsSpeedAndRampsItsAlphaBelowTheRampSpeed) {
    WheelFXState fx;
    fx.spray = 1.0f;
    ReactionParticles& spray = *Particles(kReactionSpray);
    Road().EmitReactions(fx, 10.0f, {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, -1, 0);
    Step(0.0f);
    EXPECT_EQ(spray.ActiveCount(), 0) << "0.5 m/s throws no spray";
    Road().EmitReactions(fx, 10.0f, {0.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, -1, 0);
    Step(0.0f);
    ASSERT_EQ(spray.ActiveCount(), 1);
    // (64 u + 190) halved at 8 of 16 m/s.
    EXPECT_GE(spray.Active(0).maxAlpha, 95.0f);
    EXPECT_LE(spray.Active(0).maxAlpha, 127.0f);
    EXPECT_FLOAT_EQ(spray.Active(0).sizeFactor, 8.0f);
}

// With "Rainspray Flow" 1 the followed car's flow sphere ("Vehicle Flow Radius" round a centre "Vehicle Flow
// Offset" below the car along the ground's normal) pushes the spray thrown inside it out to its surface;
// with the flow off the spray stays where it was thrown.
TEST_F(EffectsFrameTest, TheFollowedCarsFlowPushesSprayOutOfItsSphere) {
    VehicleSlot& car = gDynMan.slots[0];
    VehicleSlot* const savedViewed = gDynMan.viewed;
    const int32_t savedFlow = gPlayerFile.rainsprayFlow.value;
    car.vehicle.control = kControlAI;
    car.flags |= VehicleSlot::kFlagInWorld;
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    gDynMan.viewed = &car;
    for (float& v : car.vehicle.geometry.placedPosition) {
        v = 0.0f;
    }
    const float radius = gPlayerFile.vehicleFlowRadius.value;
    const float offset = gPlayerFile.vehicleFlowOffset.value;
    WheelFXState fx;
    fx.spray = 1.0f;
    ReactionParticles& spray = *Particles(kReactionSpray);
    for (const int32_t flow : {0, 1}) {
        SCOPED_TRACE(flow);
        gPlayerFile.rainsprayFlow.value = flow;
        Road().EmitReactions(fx, 10.0f, {0.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, -1, 0);
        Step(0.0f);
        ASSERT_GE(spray.ActiveCount(), 1);
        const ParticleRecord& p = spray.Active(spray.ActiveCount() - 1);
        const Particle& drawn = spray.System()->particles[static_cast<size_t>(p.engineIndex)];
        const Vector3& at = drawn.transform.position;
        const float halfHeight = drawn.transform.scale.y * 0.5f;
        // From the sphere's centre (below the car) to the bottom of the puff.
        const float d = std::hypot(at.x, at.y - halfHeight + offset, at.z);
        if (flow == 0) {
            EXPECT_LT(d, radius - 0.1f) << "thrown inside the sphere, left there";
        } else {
            EXPECT_NEAR(d, radius, 1e-3f) << "pushed out to the sphere's surface";
        }
    }
    gPlayerFile.rainsprayFlow.value = savedFlow;
    gDynMan.viewed = savedViewed;
    car.vehicle.control = kControlNone;
    car.flags = VehicleSlot::kFlagsCleared;
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
}

// The other flows with a car standing at the origin, level, its box 2 m wide: "Smoke Flow" lets every car
// but the emitter push a wheel's smoke out of its sphere (off, smoke another car made stays inside it),
// "Spark Flow" 1 stops a spark flying into the followed car's box at the box's side and "Raindrop Flow" 1 a
// drop falling onto it at its top (off, they fly and fall on).
TEST_F(EffectsFrameTest, SmokeSparksAndRainFlowOverTheCarOnlyWithTheirFlowOn) {
    VehicleSlot& car = gDynMan.slots[0];
    VehicleSlot* const savedViewed = gDynMan.viewed;
    const bool savedSmoke = gPlayerFile.smokeFlow.value;
    const bool savedTire = gPlayerFile.tireEmitterFlow.value;
    const int32_t savedSpark = gPlayerFile.sparkFlow.value;
    const int32_t savedRain = gPlayerFile.raindropFlow.value;
    car.vehicle.control = kControlAI;
    car.flags |= VehicleSlot::kFlagInWorld;
    VehicleGeometry& g = car.vehicle.geometry;
    float savedBox[2][3];
    std::copy(std::begin(g.boxMin), std::end(g.boxMin), savedBox[0]);
    std::copy(std::begin(g.boxMax), std::end(g.boxMax), savedBox[1]);
    for (int k = 0; k < 3; ++k) {
        g.placedPosition[k] = 0.0f;
        g.graphicsOffset[k] = 0.0f;
    }
    const float boxMin[3] = {-1.0f, -0.5f, -2.5f};
    const float boxMax[3] = {1.0f, 1.0f, 2.5f};
    std::copy(std::begin(boxMin), std::end(boxMin), g.boxMin);
    std::copy(std::begin(boxMax), std::end(boxMax), g.boxMax);
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
    gDynMan.viewed = &car;
    const float radius = gPlayerFile.vehicleFlowRadius.value;
    const float offset = gPlayerFile.vehicleFlowOffset.value;
    gPlayerFile.tireEmitterFlow.value = false;
    ReactionParticles& smoke = *Particles(kReactionWhiteSmoke);
    ReactionParticles& sparks = *Particles(kReactionSpark);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "flow on" : "flow off");
        gPlayerFile.smokeFlow.value = on;
        gPlayerFile.sparkFlow.value = on ? 1 : 0;
        gPlayerFile.raindropFlow.value = on ? 1 : 0;
        // Smoke from the wheel of the car in slot 1, thrown over the car at the origin.
        WheelFXState fx;
        fx.whiteSmoke = 1.0f;
        Road().EmitReactions(fx, static_cast<float>(gClock.sessionTime), {0.5f, 0.0f, 0.0f},
                             {10.0f, 0.0f, 0.0f}, -1, 1);
        Step(0.0f);
        ASSERT_GE(smoke.ActiveCount(), 1);
        const ParticleRecord& puff = smoke.Active(smoke.ActiveCount() - 1);
        const Particle& drawn = smoke.System()->particles[static_cast<size_t>(puff.engineIndex)];
        const Vector3& at = drawn.transform.position;
        const float d = std::hypot(at.x, at.y - drawn.transform.scale.y * 0.5f + offset, at.z);
        if (on) {
            EXPECT_NEAR(d, radius, 1e-3f) << "pushed out to the sphere's surface";
        } else {
            EXPECT_LT(d, radius - 0.1f) << "left where it was thrown";
        }
        // A spark 1.5 m left of the car's centre flies 1 m towards it in a step.
        Reaction(kReactionSpark).Emit({-1.5f, 0.5f, 0.0f}, 16, {10.0f, 0.0f, 0.0f}, 0, -1);
        Step(0.0f);
        ASSERT_GE(sparks.ActiveCount(), 1);
        ParticleRecord& spark = sparks.Active(sparks.ActiveCount() - 1);
        Step(0.1f);
        EXPECT_NEAR(spark.start[0], on ? boxMin[0] : -0.5f, 1e-4f);
        // A drop 0.2 m over the car's roof falls about 0.5 m in a step.
        gWeather.rain = 1.0f;
        Step(0.01f);
        gWeather.rain = 0.0f;
        ReactionParticles& rain = *Particles(kReactionRain);
        ASSERT_GE(rain.ActiveCount(), 1);
        ParticleRecord& drop = rain.Active(0);
        const float over = boxMax[1] + 0.2f;
        drop.start[0] = 0.0f;
        drop.start[1] = over;
        drop.start[2] = 0.0f;
        Step(0.02f);
        EXPECT_NEAR(drop.start[1], on ? boxMax[1] : over + 0.02f * drop.velocity[1], 1e-4f);
        // Out of the way of the next case.
        Step(30.0f);
    }
    gPlayerFile.smokeFlow.value = savedSmoke;
    gPlayerFile.tireEmitterFlow.value = savedTire;
    gPlayerFile.sparkFlow.value = savedSpark;
    gPlayerFile.raindropFlow.value = savedRain;
    std::copy(std::begin(savedBox[0]), std::end(savedBox[0]), g.boxMin);
    std::copy(std::begin(savedBox[1]), std::end(savedBox[1]), g.boxMax);
    gDynMan.viewed = savedViewed;
    car.vehicle.control = kControlNone;
    car.flags = VehicleSlot::kFlagsCleared;
    gDynMan.vehicleCount = gDynMan.BuildVehicleList();
}

TEST_F(EffectsFrameTest, SparksFlyAndFallAndARewindTakesBackWhatWasBornLater) {
    SurfaceReaction& sparks = Reaction(kReactionSpark);
    sparks.Emit({0.0f, 1.0f, 0.0f}, 4, {10.0f, 0.0f, 0.0f}, 0, -1);
    Step(0.0f);
    ReactionParticles& particles = *Particles(kReactionSpark);
    ASSERT_EQ(particles.ActiveCount(), 4);
    ParticleRecord& p = particles.Active(0);
    Step(0.1f);
    EXPECT_NEAR(p.start[0], 1.0f, 1e-4f);
    EXPECT_NEAR(p.velocity[1], -0.981f, 1e-4f);

    // In a replay at 12 s the sparks born at 10 s stay; rewound to 9 s they are taken back.
    PlayReplay();
    FakeReplay::mode = ReplayStatus::kPlayForward;
    FakeReplay::time = 10.05f;
    gSpecialFX.Frame();
    EXPECT_EQ(particles.ActiveCount(), 4);
    FakeReplay::time = 9.0f;
    FakeReplay::mode = ReplayStatus::kPlayRewind;
    gSpecialFX.Frame();
    EXPECT_EQ(particles.ActiveCount(), 0);
    FakeReplay::mode = ReplayStatus::kPlayForward;
}

TEST_F(EffectsFrameTest, MarksAreDrawnFromTheirRingsAndARewindTakesBackLaterSkids) {
    WheelFXState fx;
    fx.markHalfWidth = 0.15f;
    fx.skid = 1.0f;
    fx.wetSkid = 1.0f;
    fx.lastMarkColours[0] = 0xFEFFFFFFu;
    for (int i = 1; i <= 3; ++i) {
        Road().LayMark(fx, {static_cast<float>(i), 0.0f, 0.0f}, kUp);
    }
    Step(0.0f);
    const ParticleSystem& skids = *Particles(kReactionSkid)->System();
    EXPECT_EQ(skids.activeCount, 3);

    // The wet mark fades from the alpha it was laid with (64 of 254) over its duration of 4 s.
    const ParticleSystem& wet = *Particles(kReactionWetSkid)->System();
    SurfaceReaction& wetReaction = Reaction(kReactionWetSkid);
    ASSERT_EQ(wetReaction.marks.Count(), 3);
    EXPECT_EQ(wet.activeCount, 3);
    Step(0.5f);
    const MarkQuad& quad = wetReaction.marks.At(1);
    EXPECT_EQ(quad.end.colour >> 24, static_cast<uint32_t>(std::lround((64.0f / 254.0f - 0.125f) * 254.0f)));
    Step(1.0f);
    EXPECT_EQ(wet.activeCount, 0) << "faded out";

    // A replay rewound to before the last skid takes it away for good.
    PlayReplay();
    FakeReplay::mode = ReplayStatus::kPlayForward;
    FakeReplay::time = 12.0f;
    Road().LayMark(fx, {4.0f, 0.0f, 0.0f}, kUp);
    gSpecialFX.Frame();
    EXPECT_EQ(skids.activeCount, 4);
    FakeReplay::time = 11.0f;
    gSpecialFX.Frame();
    EXPECT_EQ(skids.activeCount, 3);
    FakeReplay::time = 12.5f;
    gSpecialFX.Frame();
    EXPECT_EQ(skids.activeCount, 3) << "playing on does not bring it back";
}

TEST_F(EffectsFrameTest, AfterALostDeviceEveryParticleAndMarkIsClearedAndTheGrooveComesBack) {
    const MarkPoint kGrooveStart{{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, 0xFFFFFFFFu};
    const MarkPoint kGrooveEnd{{0.0f, 0.0f, 5.0f}, {0.5f, 0.0f, 0.0f}, 0xFFFFFFFFu};
    WheelFXState fx;
    fx.markHalfWidth = 0.15f;
    fx.skid = 1.0f;
    fx.lastMarkColours[0] = 0xFEFFFFFFu;
    for (int i = 1; i <= 3; ++i) {
        Road().LayMark(fx, {static_cast<float>(i), 0.0f, 0.0f}, kUp);
    }
    Reaction(kReactionSpark).Emit({0.0f, 1.0f, 0.0f}, 4, {10.0f, 0.0f, 0.0f}, 0, -1);
    SurfaceMarkSets sets(gSpecialFX);
    sets.AddSegment(kReactionGroove, kGrooveStart, kGrooveEnd);
    Step(0.0f);
    ASSERT_EQ(Particles(kReactionSkid)->System()->activeCount, 3);
    ASSERT_EQ(Particles(kReactionSpark)->ActiveCount(), 4);
    ASSERT_EQ(Reaction(kReactionGroove).marks.Count(), 1);

    gSpecialFX.ClearAllMarks();
    Step(0.0f);
    EXPECT_EQ(Reaction(kReactionSkid).marks.Count(), 0);
    EXPECT_EQ(Reaction(kReactionGroove).marks.Count(), 0);
    EXPECT_EQ(Particles(kReactionSkid)->System()->activeCount, 0);
    EXPECT_EQ(Particles(kReactionSpark)->ActiveCount(), 0);

    // The groove laid again is drawn again; the skids stay gone.
    sets.AddSegment(kReactionGroove, kGrooveStart, kGrooveEnd);
    Step(0.0f);
    EXPECT_EQ(Particles(kReactionGroove)->System()->activeCount, 1);
    EXPECT_EQ(Particles(kReactionSkid)->System()->activeCount, 0);
}

TEST_F(EffectsFrameTest, RainFallsAboutTheCameraOnlyWhileTheGameRuns) {
    ReactionParticles& rain = *Particles(kReactionRain);
    gWeather.rain = 1.0f;
    gSession.paused = 1;
    gSpecialFX.Frame();
    EXPECT_EQ(rain.ActiveCount(), 0) << "no rain falls while paused";
    gSession.paused = 0;
    Step(0.1f);
    // round(0.1 x 256 x 1 x 2.5263157) drops.
    ASSERT_EQ(rain.ActiveCount(), 65);
    const ParticleRecord& drop = rain.Active(0);
    EXPECT_LE(std::hypot(drop.start[0], drop.start[2]), 22.0f);
    // Born 8 m above the camera, it fell for the frame it was born in.
    EXPECT_NEAR(drop.start[1], 8.0f + 0.1f * drop.velocity[1], 1e-4f);
    EXPECT_LE(drop.velocity[1], -24.0f);
    EXPECT_GE(drop.velocity[1], -27.0f);
}

// A tree of one surface: a trunk line of vertices from the ground to its height, in a moveable instance.
std::unique_ptr<Instance> MakeTree(const char* name, float height, bool moveable) {
    auto tree = std::make_unique<Instance>();
    std::snprintf(tree->name, sizeof tree->name, "%s", name);
    tree->flags = moveable ? Instance::kFlagMoveable : 0;
    auto* surface = new MeshSurface();
    MeshChunk& chunk = surface->chunks.emplace_back();
    for (int i = 0; i <= 4; ++i) {
        MeshVertex v;
        v.position = {0.1f * static_cast<float>(i % 2), height * static_cast<float>(i) / 4.0f, 0.0f};
        chunk.vertices.push_back(v);
    }
    tree->AppendSurface(surface);
    return tree;
}

TEST(SwayingTreeTest, TreesBendWithTheSquareOfHeightAndStandStillWhilePaused) {
    std::unique_ptr<Instance> tree = MakeTree("LPTREE01", 12.0f, true);
    EXPECT_TRUE(IsSwayingTree(*tree));
    EXPECT_FALSE(IsSwayingTree(*MakeTree("LPTREE02", 12.0f, false)));
    EXPECT_FALSE(IsSwayingTree(*MakeTree("OAKTREE1", 12.0f, true)));

    SwayingTree sway;
    sway.Build(tree.get());
    ASSERT_EQ(sway.vertices.size(), 4u) << "every vertex above the lowest point";
    const float camera[3] = {0.0f, 0.0f, 10.0f};
    sway.Sway(0.3f, camera, 430.0f, 0.0f);
    const std::vector<MeshVertex>& v = tree->firstSurface->chunks[0].vertices;
    const float top = v[4].position.x - 0.0f;
    const float middle = v[2].position.x - 0.0f;
    EXPECT_NE(top, 0.0f);
    EXPECT_NEAR(top, 4.0f * middle, 1e-5f);
    EXPECT_FLOAT_EQ(v[4].position.y, 12.0f);
    // Paused (dt 0): the last pose stays.
    const float pose = v[4].position.x;
    sway.Sway(0.0f, camera, 430.0f, 0.0f);
    EXPECT_FLOAT_EQ(v[4].position.x, pose);
    // Far away it does not move at all.
    const float far[3] = {1000.0f, 0.0f, 0.0f};
    sway.Sway(0.5f, far, 430.0f, 0.0f);
    EXPECT_FLOAT_EQ(v[4].position.x, pose);
    // Rain bends it further.
    sway.Sway(0.0f, camera, 430.0f, 1.0f);
    const float wet = v[4].position.x;
    EXPECT_NEAR(wet / pose, (3.4f + sway.amplitudeFactor) / sway.amplitudeFactor, 1e-3f);
}

} // namespace
