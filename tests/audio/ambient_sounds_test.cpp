/*
 * Tests how loud the crowd should be for a session and how instances marked in a scene turn into
 * ambient emitters that play samples. The first test calls AmbientSounds::CrowdTarget on plain
 * state values; the others write a small scene to disk, load it, call CreateEmitters and then
 * drive Update through the game clock. Results are read from the voices and gains of the samples,
 * the sound system's environment or the rendered mix. These tests work on program-wide state such
 * as gSound, gSession, gClock and gPlayerFile, so the fixture sets it before each test and puts it
 * back afterwards. Emitters must be created after the scene is loaded and after the sample files
 * are in place.
 */
#include "audio/ambient_sounds.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "engine_support/engine_records_scope.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "lib/mts_writer.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

TEST(CrowdTarget, FollowsTheSessionAndTheRace) {
    using State = AmbientSounds::CrowdState;
    // The start light time defaults to FLT_MAX, which stands for lights not yet set. With the
    // session ending at 1000 s, a case at now = 1100 lies 100 s past the end.
    auto race = [](int phase, float now, int leader, int laps) {
        State s;
        s.sessionType = kSessionRace;
        s.racePhase = phase;
        s.now = now;
        s.sessionEnd = 1000.0f;
        s.startLightTime = FLT_MAX;
        s.leaderLaps = leader;
        s.raceLaps = laps;
        return s;
    };
    // The session runs 3600 s, from 30 to 3630, so now = 1830 is exactly half way, and a nonzero
    // start shows that time is measured from sessionStart and not from zero.
    auto session = [](int type, int phase, float now) {
        State s;
        s.sessionType = type;
        s.racePhase = phase;
        s.now = now;
        s.sessionStart = 30.0f;
        s.sessionEnd = 3630.0f;
        return s;
    };
    // At now = 100 a light time of 96 means 4 s have passed and the target is 0.97. With 120 the
    // moment is still ahead, and the target stays at the 0.5 of the formation lap.
    State lights = race(kPhaseStartLights, 100.0f, 0, 60);
    lights.startLightTime = 96.0f;
    State early = lights;
    early.startLightTime = 120.0f;
    struct Case {
        const char* what;
        State state;
        float target;
    };
    // Qualifying goes 0.5, 0.65, 1.0 at start, middle and end, so the rise is not a straight line,
    // which would give 0.75 half way. After the end the targets fall but stop at 0.25: 0.92 after
    // 10 s of qualifying, 0.7 after 100 s of a race. While racing, the crowd peaks at both ends,
    // at 0 and at 59 of 60 laps, with about half in between. A one-lap race is first and last lap
    // at once and must still give 1.0.
    const Case cases[] = {
        {"test day", session(kSessionTestDay, kPhaseRacing, 100.0f), 0.25f},
        {"practice 1", session(kSessionPractice1, kPhaseRacing, 100.0f), 0.25f},
        {"practice 2", session(kSessionPractice2, kPhaseBeforeStart, 100.0f), 0.25f},
        {"practice 3", session(kSessionPractice3, kPhaseRacing, 100.0f), 0.28f},
        {"practice 4", session(kSessionPractice4, kPhaseOver, 100.0f), 0.31f},
        {"warm-up", session(kSessionWarmup, kPhaseRacing, 100.0f), 0.32f},
        {"qualify before", session(kSessionQualify, kPhaseBeforeStart, 0.0f), 0.34f},
        {"qualify at its start", session(kSessionQualify, kPhaseRacing, 30.0f), 0.5f},
        {"qualify half run", session(kSessionQualify, kPhaseRacing, 1830.0f), 0.65f},
        {"qualify at its end", session(kSessionQualify, kPhaseRacing, 3630.0f), 1.0f},
        {"qualify 10 s over", session(kSessionQualify, kPhaseOver, 3640.0f), 0.92f},
        {"qualify 100 s over", session(kSessionQualify, kPhaseOver, 3730.0f), 0.25f},
        {"race before", race(kPhaseBeforeStart, 0.0f, 0, 60), 0.38f},
        {"reconnaissance", race(kPhaseReconnaissance, 0.0f, 0, 60), 0.44f},
        {"grid walk", race(kPhaseGridWalk, 0.0f, 0, 60), 0.44f},
        {"formation lap", race(kPhaseFormationLap, 0.0f, 0, 60), 0.5f},
        {"lights not yet set", race(kPhaseStartLights, 100.0f, 0, 60), 0.5f},
        {"lights 4 s on", lights, 0.97f},
        {"lights still to come", early, 0.5f},
        {"leader at 0 of 60", race(kPhaseRacing, 0.0f, 0, 60), 1.0f},
        {"leader at 30 of 60", race(kPhaseRacing, 0.0f, 30, 60), 0.50014365f},
        {"leader at 59 of 60", race(kPhaseRacing, 0.0f, 59, 60), 1.0f},
        {"a one-lap race", race(kPhaseRacing, 0.0f, 0, 1), 1.0f},
        {"race 100 s over", race(kPhaseOver, 1100.0f, 60, 60), 0.7f},
        {"race long over", race(kPhaseOver, 2000.0f, 60, 60), 0.25f},
    };
    for (const Case& c : cases) {
        // The label is printed on failure, since the line number is the same for every case. The
        // tolerance of 1e-5 is tight enough to tell 0.50014365 from a plain 0.5.
        EXPECT_NEAR(AmbientSounds::CrowdTarget(c.state), c.target, 1e-5f) << c.what;
    }
}

// A scene of marked instances (loaded without a device) in a scratch folder that is the current folder,
// with the ambient samples below its sound folder, on a loopback sound system; the game clock and session
// as the test sets them.
class AmbientSoundsTest : public SoundSystemTest {
protected:
    // The base SetUp has to run first, because the voices are allocated on the system it provides.
    // The hooks are copied before activeView is replaced, so that TearDown can restore them.
    void SetUp() override {
        SoundSystemTest::SetUp();
        system->AllocateVoices(16);
        gSound.system = system;
        savedHooks_ = gSound.hooks;
        gSound.hooks.activeView = [] { return static_cast<const View*>(&View_()); };
        gSound.ambient = AmbientSounds();
        gConfig.SetDefaults();
        gSession.sessionType = kSessionRace;
        gSession.racePhase = kPhaseReconnaissance;
        gClock = GameClock();
        // Fixed seeds make the random draws the same on each run, which keeps the countdown spread
        // and the air horn count repeatable.
        gRandomTable.SeedWith(3, 5);
        gEffectsRandom.SeedWith(3, 5);
        savedEffects_ = gPlayerFile.soundFXVolume.value;
        // At full effects volume a sample's gain equals the crowd's loudness, so the tests can
        // compare the two directly.
        gPlayerFile.soundFXVolume.value = 1.0f;
        for (const char* file : {"fans_normal_1.wav", "air_horns_1.wav", "air_horns_2.wav", "air_horns_3.wav",
                                 "announcer_1.wav", "pithorn.wav"}) {
            dir_.Write(std::string("Audio/Ambient/") + file,
                       MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate, 500.0, 0.5)));
        }
        dir_.Write("box.mts", BoxMesh());
    }
    void TearDown() override {
        // Emitters are released while gSound.system still points to the system their samples came
        // from; clearing the pointer and the base TearDown come after that.
        gSound.ambient.Release();
        gSound.ambient = AmbientSounds();
        gSound.system = nullptr;
        // The program's link to the camera, as the suite found it.
        gSound.hooks = savedHooks_;
        gSession.sessionType = kSessionPractice1;
        gSession.racePhase = kPhaseBeforeStart;
        gClock = GameClock();
        gPlayerFile.soundFXVolume.value = savedEffects_;
        gConfig.SetDefaults();
        SoundSystemTest::TearDown();
    }

    SoundHooks savedHooks_;

    // Being static, it can be reached from the activeView lambdas, which capture nothing. The one
    // view lives on from test to test, so a test that narrows its visibilityMask must widen it
    // again.
    static View& View_() {
        static View view;
        return view;
    }

    // A triangle whose box is the 2 m cube around its origin.
    static std::string BoxMesh() {
        tools::MtsMesh mesh;
        tools::MtsMaterial paint;
        paint.name = "PAINT";
        mesh.materials.push_back(paint);
        tools::MtsChunk chunk;
        chunk.vertices.resize(3);
        // The first two points are opposite corners of the cube, so they alone fix the box at -1
        // to 1 on each axis; the third only completes the triangle. The box is centred on the
        // origin, so an instance's world centre equals its POS.
        const float corners[3][3] = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, 1.0f}};
        for (int v = 0; v < 3; ++v) {
            for (int k = 0; k < 3; ++k) {
                chunk.vertices[static_cast<size_t>(v)].position[k] = corners[v][k];
            }
        }
        chunk.indices = {0, 1, 2};
        mesh.chunks.push_back(chunk);
        // Faces are derived from the chunks, so the chunk has to be in the mesh by now.
        tools::AddFacesFromChunks(mesh);
        tools::ComputeBox(mesh);
        const std::vector<uint8_t> bytes = tools::WriteMts410(mesh);
        // Building the string from a byte range keeps zero bytes in the binary mesh, where a C
        // string would end at the first one.
        return std::string(bytes.begin(), bytes.end());
    }

    static std::string Marked(const std::string& name, int kind, float x, float y, float z) {
        char text[256];
        // Kind 0 writes no SPECIAL2 line at all, which leaves the instance unmarked. The temporary
        // string behind c_str() lives until the snprintf call is complete.
        std::snprintf(text, sizeof text, "INSTANCE=%s\n{\nmeshfile=box.mts\nPOS=(%g,%g,%g)\n%s}\n",
                      name.c_str(), x, y, z,
                      kind != 0 ? ("SPECIAL2=(" + std::to_string(kind) + ")\n").c_str() : "");
        return text;
    }

    Scene* LoadScene(const std::string& text) {
        dir_.Write("track.scn", text);
        Scene* scene = nullptr;
        // ASSERT macros return from a void function, so they cannot be used here; a failed load is
        // recorded and the caller may get a null scene.
        EXPECT_EQ(records_.engine.LoadScene(&scene, "track.scn", Scene::kSettingNoDevice), 0);
        return scene;
    }

    // Advances the clock by dt and runs the ambience's update, then renders a frame of mix.
    std::vector<float> Step(float dt, int frames = 1) {
        // The clock is set before Update so that the update sees this step's time. A dt of 0 runs
        // an update without moving any countdown, and Step(0.0f, 4) is one update followed by four
        // frames of output, not four updates.
        gClock.scaledFrameTime = dt;
        gClock.sessionTime += dt;
        gSound.ambient.Update();
        return Frames(frames * kFrame);
    }

    EngineRecordsScope records_;
    TempDir dir_;
    // Declared after dir_ because its initialiser reads dir_.Path(). Members are destroyed in
    // reverse order, so this goes before the folder does.
    ScopedCurrentDir cwd_{dir_.Path()};
    float savedEffects_ = 1.0f;
};

TEST_F(AmbientSoundsTest, MarkedInstancesBecomeEmittersOfTheirKind) {
    Scene* scene = LoadScene(Marked("STAND", 1, 10.0f, 4.0f, 0.0f) + Marked("ROOF", 2, 10.0f, 9.0f, 0.0f) +
                             Marked("ODD3", 3, 0.0f, 0.0f, 0.0f) + Marked("ODD4", 4, 0.0f, 0.0f, 0.0f) +
                             Marked("BRIDGE", 5, -20.0f, 6.0f, 5.0f) + Marked("PITS", 6, 0.0f, 3.0f, -30.0f) +
                             Marked("PTLIT02", 0, 2.0f, 1.0f, 2.0f) + Marked("PLAIN", 0, 0.0f, 0.0f, 0.0f) +
                             Marked("HIGH", 99, 0.0f, 0.0f, 0.0f));
    ASSERT_NE(scene, nullptr);
    gSound.ambient.CreateEmitters(scene);
    ASSERT_EQ(gSound.ambient.EmitterCount(), 5);
    // Nine instances give five emitters, in scene order. Kinds 3, 4 and 99 and the unmarked PLAIN
    // make none, while PTLIT02 has no mark either but is picked up by its name as kind 7.
    const int kinds[] = {1, 2, 5, 6, 7};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gSound.ambient.Emitter(i)->Kind(), kinds[i]) << i;
    }
    // The pit light carries the pit horn now.
    int32_t special = 0;
    scene->FindInstance("PTLIT02", nullptr)->GetSpecialValue(&special, Instance::kFlagSpecial2);
    EXPECT_EQ(special, 7);
    // Where the sound comes from: the instance's world centre, above the ground.
    const AmbientEmitter& stand = *gSound.ambient.Emitter(0);
    EXPECT_NEAR(stand.Position()[0], 10.0f, 1e-4f);
    EXPECT_NEAR(stand.Position()[1], 4.0f, 1e-4f);
    // Periods, and the first firing spread by up to 1.5 s.
    EXPECT_EQ(stand.Period(), 1.0f);
    EXPECT_EQ(gSound.ambient.Emitter(2)->Period(), 0.05f);
    EXPECT_EQ(gSound.ambient.Emitter(3)->Period(), 5.0f);
    // A period this long means the pit horn never comes due by itself. The loop below leaves it
    // out, as a spread of 1.5 s would vanish in the rounding of so large a float.
    EXPECT_GT(gSound.ambient.Emitter(4)->Period(), 1e38f);
    for (int i = 0; i < 4; ++i) {
        const AmbientEmitter& e = *gSound.ambient.Emitter(i);
        EXPECT_GE(e.Countdown(), e.Period());
        EXPECT_LE(e.Countdown(), e.Period() + 1.5f);
    }
    // The samples with their groups' distances.
    SoundSample* crowd = stand.GetSample(0);
    ASSERT_NE(crowd, nullptr);
    EXPECT_FLOAT_EQ(crowd->distanceScale, 1.0f / 75.0f);
    // Scale and offset belong together: 2.5 / 75 + (1 - 2.5 / 75) is exactly 1, so the scaled
    // distance reaches 1 at 2.5 m.
    EXPECT_FLOAT_EQ(crowd->distanceOffset, 1.0f - 2.5f / 75.0f);
    EXPECT_FLOAT_EQ(crowd->curveShape, 0.75f);
    EXPECT_EQ(crowd->Flags(), 17);
    SoundSample* horn = gSound.ambient.Emitter(4)->GetSample(0);
    ASSERT_NE(horn, nullptr);
    EXPECT_FLOAT_EQ(horn->distanceScale, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(horn->curveShape, 0.45f);
    EXPECT_EQ(horn->Flags(), 1);
    gSound.ambient.Release();
    EXPECT_EQ(gSound.ambient.EmitterCount(), 0);
}

TEST_F(AmbientSoundsTest, AnEmitterWhoseSamplesAreMissingIsDroppedOrStaysSilent) {
    // The crowd's one sample and the horns' second are missing (a file that is there but cannot be decoded
    // would load, silent).
    std::remove(dir_.File("Audio/Ambient/fans_normal_1.wav").c_str());
    // Both files must be gone before CreateEmitters, which is when the samples are loaded.
    std::remove(dir_.File("Audio/Ambient/air_horns_2.wav").c_str());
    Scene* scene = LoadScene(Marked("STAND", 1, 0.0f, 0.0f, 0.0f) + Marked("ROOF", 2, 0.0f, 0.0f, 0.0f));
    gSound.ambient.CreateEmitters(scene);
    ASSERT_EQ(gSound.ambient.EmitterCount(), 1) << "the crowd without its sample is dropped";
    const AmbientEmitter& horns = *gSound.ambient.Emitter(0);
    EXPECT_EQ(horns.Kind(), AmbientEmitter::kAirHorns);
    EXPECT_NE(horns.GetSample(0), nullptr);
    // Samples keep their index when one is missing: the third horn stays at 2 and does not move
    // down to 1.
    EXPECT_EQ(horns.GetSample(1), nullptr) << "its place stays empty";
    EXPECT_NE(horns.GetSample(2), nullptr);
    // Without a sound system every kind is made, with no samples.
    gSound.ambient.Release();
    // Only the program's pointer is cleared. The fixture's own system still exists, so the Step at
    // the end can render while Update runs over emitters with no samples.
    gSound.system = nullptr;
    gSound.ambient.CreateEmitters(scene);
    EXPECT_EQ(gSound.ambient.EmitterCount(), 2);
    Step(2.0f);
}

TEST_F(AmbientSoundsTest, TheCrowdRisesWithTheRaceAndIsLouderNearItsStand) {
    Scene* scene = LoadScene(Marked("STAND", 1, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    ASSERT_EQ(gSound.ambient.EmitterCount(), 1);
    // In the reconnaissance the crowd's loudness climbs to 0.44 in nine steps of 0.4 s.
    float gains[9];
    // Loudness moves by at most 0.05 a step: eight steps reach 0.40, and the ninth adds just the
    // remaining 0.04 and stops at the target.
    for (float& g : gains) {
        Step(0.4f);
        g = gSound.ambient.crowdGain;
    }
    EXPECT_NEAR(gains[0], 0.05f, 1e-6f);
    EXPECT_NEAR(gains[7], 0.40f, 1e-6f);
    EXPECT_NEAR(gains[8], 0.44f, 1e-6f);
    // At its next firing its loop plays at the crowd's loudness.
    gSound.ambient.Emitter(0)->SetCountdown(0.0f);
    Step(0.0f);
    SoundSample* crowd = gSound.ambient.Emitter(0)->GetSample(0);
    ASSERT_NE(crowd->Voice(), nullptr);
    EXPECT_NEAR(crowd->Gain(), 0.44f, 1e-6f);
    std::vector<float> mix = Step(0.0f, 4);
    // (What was mixed ahead of the output at the last place still sounds in the first frame.)
    const double near = ChannelRms(mix, 0, kFrame, 4 * kFrame);
    const float away[3] = {0.0f, 0.0f, 300.0f};
    const float orientation[3] = {};
    // The stand is at z = 5, so a listener at z = 300 is 295 m away. The sample's gain does not
    // include distance, which is why the comparison is made on the rendered mix.
    system->SetListener(away, orientation);
    mix = Step(0.0f, 4);
    const double far = ChannelRms(mix, 0, kFrame, 4 * kFrame);
    // An absolute floor is needed as well, since the ratio alone could hold between two levels too
    // faint to hear.
    EXPECT_GT(near, 0.01);
    EXPECT_GT(near, 4.0 * far) << "5 m from the stand against 295 m";
    EXPECT_TRUE(AllFinite(mix));
}

TEST_F(AmbientSoundsTest, EmittersFireOnlyWhereTheirInstanceIsSeen) {
    Scene* scene = LoadScene(Marked("STAND", 1, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    gSound.ambient.crowdGain = 0.5f;
    // The formation lap's target is 0.5, the same as the loudness set above, so the updates leave
    // crowdGain where it is.
    gSession.racePhase = kPhaseFormationLap;
    // No view: nothing fires.
    gSound.hooks.activeView = nullptr;
    // The first countdown is at most the 1 s period plus 1.5 s of spread, so after 3 s a firing is
    // certainly due and the silence comes from the missing view. The later 1 s steps each cover a
    // full period.
    Step(3.0f);
    SoundSample* crowd = gSound.ambient.Emitter(0)->GetSample(0);
    EXPECT_EQ(crowd->Voice(), nullptr);
    // A view whose mask leaves out the instance's: still nothing.
    Instance* stand = scene->FindInstance("STAND", nullptr);
    // 0x40 and 0x20 share no bit, so the instance is not seen by the view, though both masks are
    // nonzero.
    stand->visibilityMask = 0x40;
    View_().visibilityMask = 0x20;
    gSound.hooks.activeView = [] { return static_cast<const View*>(&View_()); };
    Step(1.0f);
    EXPECT_EQ(crowd->Voice(), nullptr);
    View_().visibilityMask = 0xFFFFFFFF;
    Step(1.0f);
    ASSERT_NE(crowd->Voice(), nullptr);
    EXPECT_NEAR(crowd->Gain(), 0.5f, 1e-6f) << "crowd loudness x SoundFX Volume, before distance";
    stand->visibilityMask = 0;
}

TEST_F(AmbientSoundsTest, ASilentCrowdOrATestDayPlaysNothing) {
    Scene* scene = LoadScene(Marked("STAND", 1, 0.0f, 0.0f, 5.0f) + Marked("ROOF", 2, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    gSession.racePhase = kPhaseBeforeStart;
    gSession.sessionType = kSessionTestDay;
    for (int i = 0; i < 20; ++i) {
        Step(0.4f);
    }
    // The loudness did rise to its target, so the missing voices below are due to the test day and
    // not to a crowd at 0.
    EXPECT_NEAR(gSound.ambient.crowdGain, 0.25f, 1e-6f);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) {
            // The crowd has one sample, so its places 1 and 2 are null and must be tested before
            // Voice() is called.
            EXPECT_EQ(gSound.ambient.Emitter(i)->GetSample(k) != nullptr &&
                          gSound.ambient.Emitter(i)->GetSample(k)->Voice() != nullptr,
                      false);
        }
    }
    // A crowd at loudness 0 plays at gain 0, which gives its voice back.
    gSession.sessionType = kSessionPractice1;
    // A long crowdTimer holds off the next loudness step, so the crowdGain set by hand is still in
    // force when the emitter fires.
    gSound.ambient.crowdTimer = 100.0f;
    gSound.ambient.Emitter(0)->SetCountdown(0.0f);
    Step(0.0f);
    ASSERT_NE(gSound.ambient.Emitter(0)->GetSample(0)->Voice(), nullptr);
    gSound.ambient.crowdGain = 0.0f;
    gSound.ambient.Emitter(0)->SetCountdown(0.0f);
    Step(0.0f);
    EXPECT_EQ(gSound.ambient.Emitter(0)->GetSample(0)->Voice(), nullptr);
}

TEST_F(AmbientSoundsTest, AirHornsBlowByChanceWithTheCrowdsLoudness) {
    Scene* scene = LoadScene(Marked("ROOF", 2, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    AmbientEmitter& horns = *gSound.ambient.Emitter(0);
    // Count blasts over many one-second firings, each horn let finish before the next firing.
    for (const float loudness : {1.0f, 0.25f}) {
        int blasts = 0;
        const int firings = 2000;
        for (int i = 0; i < firings; ++i) {
            for (int k = 0; k < 3; ++k) {
                // A horn that still sounds blocks new blasts, so voices are given back before each
                // firing to keep the trials independent.
                if (horns.GetSample(k)->Voice() != nullptr) {
                    horns.GetSample(k)->ReleaseVoice();
                }
            }
            gSound.ambient.crowdGain = loudness;
            gSound.ambient.crowdTimer = 100.0f;
            horns.SetCountdown(0.0f);
            gClock.scaledFrameTime = 0.0f;
            // Update is called directly, without Step, so no audio is rendered for the 2000
            // firings.
            gSound.ambient.Update();
            for (int k = 0; k < 3; ++k) {
                blasts += horns.GetSample(k)->Voice() != nullptr ? 1 : 0;
            }
        }
        const double chance = 0.15 * loudness;
        // The chances are 0.15 and 0.0375, or about 300 and 75 blasts in 2000 firings. The margin
        // is some four standard deviations plus 0.01, roughly 0.045 and 0.027, so the two accepted
        // ranges do not overlap.
        EXPECT_NEAR(static_cast<double>(blasts) / firings, chance, 4.0 * std::sqrt(chance / firings) + 0.01)
            << loudness;
    }
    // Never while a horn still sounds.
    gSound.ambient.crowdGain = 1.0f;
    const float at[3] = {0.0f, 0.0f, 5.0f};
    const float still[3] = {};
    ASSERT_EQ(horns.GetSample(1)->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    // At full loudness 200 free firings would bring about 30 blasts, so none at all shows that the
    // sounding horn holds the others back. No frames are rendered in this loop.
    for (int i = 0; i < 200; ++i) {
        horns.SetCountdown(0.0f);
        gSound.ambient.Update();
        EXPECT_EQ(horns.GetSample(0)->Voice(), nullptr);
        EXPECT_EQ(horns.GetSample(2)->Voice(), nullptr);
    }
}

TEST_F(AmbientSoundsTest, AnEnvironmentZoneReachesTenMetres) {
    Scene* scene = LoadScene(Marked("BRIDGE", 5, 0.0f, 6.0f, 0.0f));
    gSound.ambient.CreateEmitters(scene);
    const float orientation[3] = {};
    // The limit is exclusive: 9.9 m is inside and exactly 10 m is outside. The second pass also
    // shows that the environment set by the first is cleared once the listener has left.
    for (const float distance : {9.9f, 10.0f}) {
        const float at[3] = {0.0f, 6.0f, distance};
        system->SetListener(at, orientation);
        gSound.ambient.Emitter(0)->SetCountdown(0.0f);
        gSound.ambient.Update();
        float environment[3];
        system->GetEnvironment(environment);
        EXPECT_EQ(environment[2], distance < 10.0f ? 1.0f : 0.0f) << distance;
        EXPECT_EQ(environment[0], distance < 10.0f ? 0.35f : 0.0f) << distance;
    }
}

TEST_F(AmbientSoundsTest, TheAnnouncerWaitsOutTheGridWalk) {
    Scene* scene = LoadScene(Marked("PITS", 6, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    AmbientEmitter& announcer = *gSound.ambient.Emitter(0);
    gSession.racePhase = kPhaseGridWalk;
    // The announcer's period is 5 s, so it is made due by hand; otherwise the silence would prove
    // nothing about the grid walk.
    announcer.SetCountdown(0.0f);
    gSound.ambient.Update();
    EXPECT_EQ(announcer.GetSample(0)->Voice(), nullptr);
    gSession.racePhase = kPhaseFormationLap;
    announcer.SetCountdown(0.0f);
    gSound.ambient.Update();
    ASSERT_NE(announcer.GetSample(0)->Voice(), nullptr);
    EXPECT_EQ(announcer.GetSample(0)->Mode(), 1);
}

TEST_F(AmbientSoundsTest, ThePitHornSoundsOnceWhenAsked) {
    Scene* scene = LoadScene(Marked("PTLIT02", 0, 0.0f, 0.0f, 5.0f));
    gSound.ambient.CreateEmitters(scene);
    ASSERT_EQ(gSound.ambient.EmitterCount(), 1);
    AmbientEmitter& pitHorn = *gSound.ambient.Emitter(0);
    SoundSample* horn = pitHorn.GetSample(0);
    // Never by its countdown.
    for (int i = 0; i < 10; ++i) {
        // Ten steps add up to 1000 s, far more than any period of the other kinds.
        Step(100.0f);
    }
    EXPECT_EQ(horn->Voice(), nullptr);
    // Two of race control's pit-entry messages (sound, subtype 7) within one update: one blast.
    for (int i = 0; i < 2; ++i) {
        GameMessage message;
        ASSERT_TRUE(message.SetHeader(kMessageSound, RaceControlMessage::kPitEntrySound, 0, 0, 12.0f, 0, 1));
        message.Dispatch();
    }
    EXPECT_EQ(gSound.ambient.lastEventTime, 12.0f);
    Step(0.0f);
    ASSERT_NE(horn->Voice(), nullptr);
    // After the blast the countdown is back out of reach, so the horn waits for the next request.
    EXPECT_GT(pitHorn.Countdown(), 1e38f);
    horn->ReleaseVoice();
    // With the voice given back, a second queued request would sound now; silence shows that the
    // two messages were merged into one.
    Step(0.02f);
    EXPECT_EQ(horn->Voice(), nullptr);
    // A request while its light is out of sight is lost.
    gSound.hooks.activeView = nullptr;
    gSound.ambient.TriggerPitHorn();
    // This update uses up the request while there is no view, so bringing the view back does not
    // sound the horn late.
    Step(0.02f);
    gSound.hooks.activeView = [] { return static_cast<const View*>(&View_()); };
    Step(0.02f);
    EXPECT_EQ(horn->Voice(), nullptr);
}

} // namespace
