// The demo's TV helicopter seen and heard: the real session on the demo circuit binds the scene's
// helicopter, flies its loop with the session clock, and its sound, mixed through the loopback device, is
// loud beside it and faint far from it. Only the helicopter sounds: the other ambient files are left out, the
// session's other sounds are switched off where the sound manager switches them, and every frame checks that
// nothing but the helicopter holds a voice or plays a stream.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"
#include "engine/instance.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/plrfile_entries.h"
#include "game_support/demo_game_scope.h"
#include "platform/audio/audio_device.h"
#include "presentation/helicopter.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "session/game.h"
#include "sound_fixtures.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/dynman.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int32_t kMixPerFrame = 44100 / 60;

class DemoHelicopterTest : public ::testing::Test {
protected:
    // The demo's sounds with the helicopter's own file or without it.
    void Prepare(bool withHelicopterSound) {
        scope_ = std::make_unique<DemoGameScope>(1);
        const fs::path copy(scope_->Dir().Path());
        fs::copy(fs::path(VARONDA_DEMO_DIR) / "Audio", copy / "Audio", fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(copy / "Audio" / "Ambient")) {
            if (!withHelicopterSound || entry.path().filename() != "helicopter.wav") {
                fs::remove(entry.path());
            }
        }
        SoundSystem::Instance().SetLoopbackOutput(true);
        VehicleSoundSet::ResetShared();
    }

    void TearDown() override {
        if (started_) {
            gGame.Post();
        }
        if (entered_) {
            gGame.Exit();
        }
        if (scope_ != nullptr) {
            SoundSystem::Instance().SetLoopbackOutput(false);
            VehicleSoundSet::ResetShared();
        }
        if (settingsSet_) {
            for (int i = 0; i < kVolumeCount; ++i) {
                Volume(i)->value = savedVolumes_[i];
            }
            gPlayerFile.weather[0].value = savedWeather_;
            gPlayerFile.settingsType.value = savedMode_;
        }
        scope_.reset();
    }

    void StartSession() {
        ASSERT_EQ(gGame.Enter(), 0);
        entered_ = true;
        ASSERT_NE(gSound.system, nullptr);
        ASSERT_TRUE(gSound.system->Device()->IsLoopback());
        ASSERT_EQ(gGame.Setup(), 0);
        // Whatever an earlier test left: the helicopter at the effects' full loudness; the cars' engines and
        // effects silent through the player's and the other cars' ratios (a computer-driven car, which the
        // profile or the game mode may bring, cranks its starter at the start); no speech, music or pit
        // radio.
        for (int i = 0; i < kVolumeCount; ++i) {
            savedVolumes_[i] = Volume(i)->value;
        }
        savedWeather_ = gPlayerFile.weather[0].value;
        savedMode_ = gPlayerFile.settingsType.value;
        settingsSet_ = true;
        constexpr float kVolumes[kVolumeCount] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < kVolumeCount; ++i) {
            Volume(i)->value = kVolumes[i];
        }
        // A fair day: the random forecast's rain and thunder would sound everywhere alike. A quick race: a
        // test day brings a field of its own.
        gPlayerFile.weather[0].value = static_cast<int32_t>(WeatherSetting::Sunny);
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        gDynMan.vehicleCount = 1;
        gDynMan.BuildVehicleList();
        ASSERT_EQ(gGame.Init(), 0);
        started_ = true;
        ASSERT_EQ(gGame.Restart(), 0);
        // The cars' samples go: these tests hear the helicopter alone. (After a race the computer drove
        // the player's car in, the player's standing car has been heard sounding its starter, shifts and
        // tyres at the effects' loudness whatever the engine volume and ratios.)
        for (VehicleSoundSet& set : gSound.vehicleSets) {
            set.ReleaseSamples();
        }
    }

    // One frame of the session's loop, the listener where asked (m, world), the clock advanced or held
    // (a pause); returns the frame's mix.
    std::vector<float> Frame(const float (&listener)[3], bool advance = true) {
        gQueue1.Flush();
        gAIDatabase.Update();
        gSteward.Update();
        gDynMan.Update();
        gQueue2.Flush();
        const float still[3] = {};
        gSound.PlaceListener(listener, still, still, false);
        gSound.Update();
        if (advance) {
            gVidMan.AdvanceClock(kFrameSeconds);
        }
        std::vector<float> mix(2 * kMixPerFrame);
        gSound.system->Device()->Render(mix.data(), kMixPerFrame);
        NoteOtherSounds();
        return mix;
    }

    // Every sample other than the helicopter's that plays audibly on a voice, and every stream that plays, by
    // name: what the mix would hold besides the helicopter.
    void NoteOtherSounds() {
        for (int i = 0; i < gSound.system->VoiceCount(); ++i) {
            const SoundSample* sample = gSound.system->GetVoice(i)->owner;
            // A car's sample played at the ratios' nought keeps its voice, silently.
            if (sample != nullptr && sample->Status() != 2 && sample->Gain() >= SoundSample::kMinGain &&
                !IsHelicopterSound(sample->Name())) {
                others_.insert(std::string("sample ") + sample->Name());
            }
        }
        for (const SoundStream* stream :
             {gSound.MusicStream(), gSound.PitRadioStream(), gSound.NoticeStream(), gCommentary.stream}) {
            if (stream != nullptr && stream->IsPlaying()) {
                others_.insert(std::string("stream ") + stream->Item(0).name.Text());
            }
        }
    }

    static bool IsHelicopterSound(const std::string& name) {
        const std::string file = "helicopter.wav";
        return name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0;
    }

    // Of the player file's volumes: the sound effects, engines, player's and other cars' ratios, commentary,
    // music and pit radio.
    static constexpr int kVolumeCount = 7;
    static FloatEntry* Volume(int i) {
        FloatEntry* const volumes[kVolumeCount] = {
            &gPlayerFile.soundFXVolume,    &gPlayerFile.engineVolume,    &gPlayerFile.playerVolumeRatio,
            &gPlayerFile.otherVolumeRatio, &gPlayerFile.announcerVolume, &gPlayerFile.musicVolume,
            &gPlayerFile.pitVolume};
        return volumes[i];
    }

    // The mix's level (RMS of both sides) over frames with the listener at a fixed offset (m) from the
    // helicopter, which it follows.
    double LevelAt(float above, float aside, int frames) {
        std::vector<float> all;
        for (int f = 0; f < frames; ++f) {
            const float at[3] = {Centre()[0] + aside, Centre()[1] + above, Centre()[2]};
            const std::vector<float> mix = Frame(at);
            all.insert(all.end(), mix.begin(), mix.end());
        }
        EXPECT_TRUE(AllFinite(all));
        std::string others;
        for (const std::string& name : others_) {
            others += " [" + name + "]";
        }
        EXPECT_TRUE(others_.empty()) << "also sounding:" << others;
        return 0.5 * (ChannelRms(all, 0, 0, all.size() / 2) + ChannelRms(all, 1, 0, all.size() / 2));
    }

    std::vector<float> Centre() const {
        std::vector<float> c(3, 0.0f);
        float at[3];
        gHelicopter.Where(at);
        c.assign(at, at + 3);
        return c;
    }

    std::unique_ptr<DemoGameScope> scope_;
    bool entered_ = false;
    bool started_ = false;
    bool settingsSet_ = false;
    float savedVolumes_[kVolumeCount] = {};
    int32_t savedWeather_ = 0;
    int32_t savedMode_ = 0;
    std::set<std::string> others_;
};

// The demo session binds the helicopter; its loop carries it along as the session clock runs, at the
// loop's cruising pace, and a held clock holds it still with the rotor's standing frame set.
TEST_F(DemoHelicopterTest, TheDemoSessionFliesTheHelicopterWithTheSessionClock) {
    Prepare(true);
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NE(gHelicopter.instance, nullptr);
    EXPECT_GT(gHelicopter.length, 10.0f);
    EXPECT_NE(gHelicopter.rotor, nullptr);
    EXPECT_TRUE(gHelicopter.soundStarted);
    const float away[3] = {0.0f, 0.0f, 0.0f};
    Frame(away);
    const std::vector<float> start = Centre();
    const double before = gClock.sessionTime;
    for (int f = 0; f < 60; ++f) {
        Frame(away);
    }
    const double elapsed = gClock.sessionTime - before;
    ASSERT_GT(elapsed, 0.5);
    const std::vector<float> later = Centre();
    const double moved = std::hypot(later[0] - start[0], later[2] - start[2]);
    EXPECT_GT(moved, 15.0 * elapsed) << "the helicopter flies on with the clock";
    EXPECT_LT(moved, 60.0 * elapsed);
    EXPECT_NEAR(later[1], start[1], 0.5f) << "a level circle";
    EXPECT_FALSE(gHelicopter.rotorStill);

    for (int f = 0; f < 10; ++f) {
        Frame(away, false);
    }
    const std::vector<float> held = Centre();
    Frame(away, false);
    const std::vector<float> stillHeld = Centre();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(stillHeld[i], held[i]);
    }
    EXPECT_TRUE(gHelicopter.rotorStill);
}

// Beside the helicopter its rotor and turbine are plainly heard; a kilometre away they fade to a trace.
TEST_F(DemoHelicopterTest, TheHelicopterIsHeardLoudBesideItAndFaintFarAway) {
    Prepare(true);
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NE(gHelicopter.instance, nullptr);
    ASSERT_TRUE(gHelicopter.soundStarted);
    const double near = LevelAt(0.0f, 10.0f, 60);
    const double far = LevelAt(1000.0f, 0.0f, 60);
    EXPECT_GT(near, 0.01);
    EXPECT_GT(near, 4.0 * far) << "near " << near << ", far " << far;
}

// Without its sound file the helicopter still flies, and nothing is heard beside it.
TEST_F(DemoHelicopterTest, WithoutItsFileTheHelicopterFliesSilently) {
    Prepare(false);
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_NE(gHelicopter.instance, nullptr);
    EXPECT_FALSE(gHelicopter.soundStarted);
    EXPECT_LT(LevelAt(0.0f, 10.0f, 60), 1e-4);
}

} // namespace
