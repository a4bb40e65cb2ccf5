#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/plrfile.h"
#include "lib/helicopter_loop.h"
#include "presentation/helicopter.h"

namespace {

// What the helicopter asked of its sound.
struct SoundCalls {
    std::vector<float> started; // factor, offset, shape
    std::vector<std::vector<float>> placed;
    int released = 0;
};
SoundCalls gSoundCalls;

// A scene with the helicopter's instance: one surface that flies the generated loop (a 40 s circle of
// 150 m radius, 60 m up) and, in its material library, the rotor material "HELI".
class HelicopterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(loop_.Read(tools::WriteAnm(tools::HelicopterLoop({}))), kEngineOk);
        ASSERT_EQ(scene_.CreateInstanceNamed(&instance_, "HELICOPTER", Scene::kCreateWithSurface), 0);
        scene_.AddInstance(instance_);
        ASSERT_NE(instance_->firstSurface, nullptr);
        ASSERT_EQ(instance_->firstSurface->AddAnimationTrack(&loop_), kEngineOk);
        savedLinks_ = Helicopter::links;
        gSoundCalls = SoundCalls();
        Helicopter::links.startSound = [](float factor, float offset, float shape) {
            gSoundCalls.started = {factor, offset, shape};
            return true;
        };
        Helicopter::links.playSound = [](const float(&position)[3], float gain) {
            gSoundCalls.placed.push_back({position[0], position[1], position[2], gain});
        };
        Helicopter::links.releaseSound = [] { ++gSoundCalls.released; };
        gRandomTable.SeedWith(7, 3);
        gEffectsRandom.SeedWith(7, 3);
    }

    void TearDown() override {
        helicopter_.Release();
        Helicopter::links = savedLinks_;
    }

    // Where the loop carries the helicopter (the posed channel's translation).
    void Position(float (&out)[3]) const {
        const Matrix4* pose = helicopter_.track->BoneMatrix(0);
        ASSERT_NE(pose, nullptr);
        for (int i = 0; i < 3; ++i) {
            out[i] = pose->m[3][i];
        }
    }

    Animation loop_;
    Scene scene_;
    Instance* instance_ = nullptr;
    Helicopter helicopter_;
    Helicopter::Links savedLinks_;
};

TEST_F(HelicopterTest, ASceneWithoutTheHelicopterHasNoFlightAndNoSound) {
    Scene other;
    helicopter_.Init(&other, other.FindInstance("HELICOPTER", nullptr));
    helicopter_.RandomizePhase();
    helicopter_.Update(12.0);
    EXPECT_EQ(helicopter_.instance, nullptr);
    EXPECT_TRUE(gSoundCalls.started.empty());
    EXPECT_TRUE(gSoundCalls.placed.empty());
}

// The loop follows the session clock from a random phase; the sound starts with the range, ambient and
// shape settings and stays at the helicopter; a standing clock stills the rotor.
TEST_F(HelicopterTest, TheLoopFollowsTheClockFromARandomPhaseAndAPauseStillsTheRotor) {
    ASSERT_EQ(scene_.GetMaterialLib()->AddMaterial("HELI", 0, 0, nullptr, nullptr), 0);
    helicopter_.Init(&scene_, instance_);
    ASSERT_EQ(helicopter_.instance, instance_);
    EXPECT_NEAR(helicopter_.length, loop_.length, 1e-6f);
    EXPECT_GT(helicopter_.length, 40.0f);
    ASSERT_EQ(gSoundCalls.started.size(), 3u);
    const PlayerFile& p = gPlayerFile;
    EXPECT_FLOAT_EQ(gSoundCalls.started[0], 1.0f / p.helicopterRange.value);
    EXPECT_FLOAT_EQ(gSoundCalls.started[1], 1.0f - p.helicopterAmbient.value / p.helicopterRange.value);
    EXPECT_FLOAT_EQ(gSoundCalls.started[2], p.helicopterShape.value);
    ASSERT_NE(helicopter_.rotor, nullptr);

    // Two sessions start the loop at different points.
    helicopter_.RandomizePhase();
    const float first = helicopter_.phase;
    helicopter_.RandomizePhase();
    EXPECT_NE(helicopter_.phase, first);
    EXPECT_GE(helicopter_.phase, 0.0f);
    EXPECT_LE(helicopter_.phase, helicopter_.length);

    // At time t the helicopter is where the loop is at (t + phase) mod length: 150 m from the centre, 60 m
    // up, a quarter turn on for every quarter of the loop.
    helicopter_.phase = 0.0f;
    const float quarter = helicopter_.length / 4.0f;
    float a[3];
    float b[3];
    helicopter_.Update(helicopter_.length * 3.0); // whole loops later: the start
    Position(a);
    EXPECT_NEAR(a[0], 150.0f, 0.5f);
    EXPECT_NEAR(a[1], 60.0f, 1e-3f);
    EXPECT_NEAR(a[2], 0.0f, 0.5f);
    helicopter_.phase = quarter;
    helicopter_.Update(helicopter_.length * 4.0);
    Position(b);
    EXPECT_NEAR(std::hypot(b[0], b[2]), 150.0f, 3.0f);
    EXPECT_NEAR(b[0], 0.0f, 12.0f) << "a quarter turn on";
    EXPECT_FALSE(helicopter_.rotorStill);

    // The clock stands (a pause): the same pose, the rotor's still frames; it moves on with the clock.
    helicopter_.Update(helicopter_.length * 4.0);
    float c[3];
    Position(c);
    EXPECT_EQ(c[0], b[0]);
    EXPECT_EQ(c[2], b[2]);
    EXPECT_TRUE(helicopter_.rotorStill);
    helicopter_.Update(helicopter_.length * 4.0 + 1.0);
    EXPECT_FALSE(helicopter_.rotorStill);

    // The sound is placed where the loop carries the helicopter (not where its mesh was modelled, which
    // the instance's world centre keeps) at the sound effects' volume, every frame.
    ASSERT_EQ(gSoundCalls.placed.size(), 4u);
    float flying[3];
    Position(flying);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gSoundCalls.placed.back()[i], flying[i], 1e-3f) << i;
    }
    EXPECT_NEAR(gSoundCalls.placed.back()[1], 60.0f, 1e-3f);
    EXPECT_EQ(gSoundCalls.placed.back()[3], p.soundFXVolume.value);
    helicopter_.Release();
    helicopter_.Release();
    EXPECT_EQ(gSoundCalls.released, 1);
    EXPECT_EQ(helicopter_.lastTime, Helicopter::kNoTime);
}

} // namespace
