/*
 * Drives a started sound system through its public calls and reads back what it kept: device rate,
 * clamped settings, listener vectors, voice count and loaded samples. Each case takes its running
 * system from the shared fixture, and some start it again in place. The last two cases also load a
 * short tone, to see how samples fare when voices are reallocated or the system restarts.
 */
#include "audio/sound_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/sound_sample.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

TEST_F(SoundSystemTest, QualityChoosesTheDeviceRate) {
    EXPECT_EQ(system->GetQuality(), 2);
    EXPECT_EQ(system->Device()->Rate(), 44100);
    struct Case {
        int quality;
        int32_t rate;
    };
    // A new quality is followed by Startup, which restarts the running system at the matching rate
    // with the startup voice count. Quality 7 lies past the known steps and gets 44100, the same
    // as 2.
    for (const Case c : {Case{0, 11025}, Case{1, 22050}, Case{2, 44100}, Case{7, 44100}}) {
        system->SetQuality(c.quality);
        ASSERT_EQ(system->Startup(), 0);
        EXPECT_EQ(system->Device()->Rate(), c.rate) << c.quality;
        EXPECT_EQ(system->VoiceCount(), SoundSystem::kStartupVoices);
    }
}

TEST_F(SoundSystemTest, SettingsAreHeldToTheirRanges) {
    struct Case {
        float in, volume, scale;
    };
    // One input feeds both setters, whose ranges differ: 50 becomes volume 1 and scale 10, while
    // -0.2 becomes volume 0 but scale 0.001, so the scale never reaches zero.
    for (const Case c : {Case{1.5f, 1.0f, 1.5f}, Case{-0.2f, 0.0f, 0.001f}, Case{0.0f, 0.0f, 0.001f},
                         Case{50.0f, 1.0f, 10.0f}, Case{0.25f, 0.25f, 0.25f}}) {
        system->SetMasterVolume(c.in);
        system->SetRateScale(c.in);
        EXPECT_FLOAT_EQ(system->GetMasterVolume(), c.volume) << c.in;
        EXPECT_FLOAT_EQ(system->GetRateScale(), c.scale) << c.in;
    }
    // NaN is ignored, so both settings still hold 0.25 from the last case of the loop above;
    // reordering those cases changes what is expected here.
    system->SetMasterVolume(std::nanf(""));
    system->SetRateScale(std::nanf(""));
    EXPECT_FLOAT_EQ(system->GetMasterVolume(), 0.25f);
    EXPECT_FLOAT_EQ(system->GetRateScale(), 0.25f);
    struct Mix {
        int flag;
        int32_t ahead;
    };
    // Only flag 1 gives 50; 2 is treated like 0. The device must report the same value as the
    // system.
    for (const Mix m : {Mix{1, 50}, Mix{0, 8}, Mix{2, 8}}) {
        system->SetMixPreference(m.flag);
        EXPECT_EQ(system->GetMixPreference(), m.ahead);
        EXPECT_EQ(system->Device()->MixAhead(), m.ahead);
    }
    float environment[3];
    // The values read back in another order: the third argument comes first, the second comes
    // last, and 0.01 between them is not passed in. With a first argument of 0 the same settings
    // read as zeros.
    system->SetEnvironment(1, 1.0f, 0.35f);
    system->GetEnvironment(environment);
    EXPECT_FLOAT_EQ(environment[0], 0.35f);
    EXPECT_FLOAT_EQ(environment[1], 0.01f);
    EXPECT_FLOAT_EQ(environment[2], 1.0f);
    system->SetEnvironment(0, 1.0f, 0.35f);
    system->GetEnvironment(environment);
    EXPECT_FLOAT_EQ(environment[0] + environment[1] + environment[2], 0.0f);
}

TEST_F(SoundSystemTest, ListenerRightVectorFollowsTheHeadingOnly) {
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float level[3] = {0.0f, 0.0f, 0.0f};
    system->SetListener(position, level);
    EXPECT_FLOAT_EQ(system->ListenerRight(0), 1.0f);
    EXPECT_FLOAT_EQ(system->ListenerRight(1), 0.0f);
    EXPECT_FLOAT_EQ(system->ListenerRight(2), 0.0f);
    // The heading is the middle angle, here a quarter turn, which swings the right vector from (1,
    // 0, 0) to (0, 0, 1). The 0.7 and -0.3 around it must not tilt it.
    const float turned[3] = {0.7f, 1.5707964f, -0.3f};
    const float velocity[3] = {4.0f, 5.0f, 6.0f};
    system->SetListenerWithVelocity(position, turned, velocity);
    EXPECT_NEAR(system->ListenerRight(0), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(system->ListenerRight(2), 1.0f);
    EXPECT_FLOAT_EQ(system->ListenerVelocity(2), 6.0f);
    // The call without a velocity clears the earlier one, so 6 becomes 0.
    system->SetListener(position, turned);
    EXPECT_FLOAT_EQ(system->ListenerVelocity(2), 0.0f);
    float x, y, z;
    system->GetListenerPosition(x, y, z);
    EXPECT_FLOAT_EQ(x + y + z, 6.0f);
}

TEST_F(SoundSystemTest, NoVoicesMeansNoPlay) {
    TempDir dir;
    const std::string tone = dir.Write("t.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, 100, 1000.0, 0.5)));
    const StreamItem item(tone.c_str(), -1, -1, 0);
    std::unique_ptr<SoundSample> sample(system->CreateSample(&item, 0, 0));
    ASSERT_EQ(sample->Load(), 0);
    // With no voices Play returns 1 although the sample is loaded; once there are 64, the same
    // sample plays without another Load.
    system->AllocateVoices(0);
    const float at[3] = {};
    EXPECT_EQ(sample->Play(0, at, at, 1.0f, 1.0f, 1), 1);
    system->AllocateVoices(64);
    EXPECT_EQ(system->VoiceCount(), 64);
    EXPECT_EQ(sample->Play(0, at, at, 1.0f, 1.0f, 1), 0);
    // Reallocating takes every voice back.
    system->AllocateVoices(16);
    EXPECT_EQ(sample->Voice(), nullptr);
}

TEST_F(SoundSystemTest, ShutdownUnloadsSamplesAndAStartRestarts) {
    TempDir dir;
    const std::string tone = dir.Write("t.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, 100, 1000.0, 0.5)));
    const StreamItem item(tone.c_str(), -1, -1, 0);
    // Samples leave in any order (one from the middle, one last made): the shutdown unloads the rest.
    std::vector<std::unique_ptr<SoundSample>> samples;
    for (int i = 0; i < 5; ++i) {
        samples.emplace_back(system->CreateSample(&item, 0, 0));
        ASSERT_EQ(samples.back()->Load(), 0);
    }
    samples[1].reset();
    samples[4].reset();
    // Samples 0, 2 and 3 remain, and 2 has already given up its data, so the restart meets both
    // loaded and unloaded samples.
    samples[2]->Unload();
    ASSERT_EQ(system->Startup(), 0); // shuts the first start down
    for (const auto& sample : samples) {
        EXPECT_TRUE(sample == nullptr || !sample->HasData());
    }
    EXPECT_TRUE(system->IsStarted());
    EXPECT_EQ(SoundSystem::Create(2), nullptr);
    EXPECT_EQ(SoundSystem::Create(1), system);
}

} // namespace
