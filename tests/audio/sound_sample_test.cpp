#include "audio/sound_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "audio/sound_system.h"
#include "platform/files.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

constexpr double kToneRms = 0.5 / 1.4142135623730951; // a sine of amplitude 0.5

class SoundSampleTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        tone = dir.Write("tone.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate, 1000.0, 0.5)));
    }

    // A loaded sample of the tone file (owned by the test).
    std::unique_ptr<SoundSample> Load(const std::string& path, int mode, int flags) {
        const StreamItem item(path.c_str(), -1, -1, 0);
        std::unique_ptr<SoundSample> sample(system->CreateSample(&item, mode, flags));
        EXPECT_NE(sample, nullptr);
        EXPECT_EQ(sample->Load(), 0) << path;
        return sample;
    }

    TempDir dir;
    std::string tone;
};

TEST_F(SoundSampleTest, LevelFallsWithDistanceAsTheCurveSays) {
    // Default curve (range 100, ambient 2.5, shape 0.5): full gain within 2.5 m, 0.3125 at 102.5 m.
    struct Case {
        float distance;
        double factor;
    };
    for (const Case c : {Case{2.0f, 1.0}, Case{52.5f, 0.48148}, Case{102.5f, 0.3125}, Case{402.5f, 0.104}}) {
        auto sample = Load(tone, 1, 0);
        const float at[3] = {0.0f, 0.0f, c.distance}; // straight ahead: both sides at half
        const float still[3] = {};
        ASSERT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 1), 0);
        EXPECT_NEAR(sample->Attenuate(c.distance, 1.0f), c.factor, 1e-4) << c.distance;
        const std::vector<float> mix = Frames(8 * kFrame);
        const double expected = 0.5 * c.factor * kToneRms;
        EXPECT_NEAR(ChannelRms(mix, 0, 2 * kFrame, 8 * kFrame), expected, 0.02 * expected + 1e-4)
            << c.distance;
        EXPECT_NEAR(ChannelRms(mix, 1, 2 * kFrame, 8 * kFrame), expected, 0.02 * expected + 1e-4)
            << c.distance;
    }
}

TEST_F(SoundSampleTest, PansByTheListenersRightVector) {
    // Heading 0: right is +x. A heading of pi turns it to -x, so the same source pans the other way.
    struct Case {
        float heading;
        float x, z;
        int flags;
        double left, right;
    };
    const double pi = 3.14159265358979;
    for (const Case c :
         {Case{0.0f, 2.0f, 0.0f, 0, 0.2, 0.8}, Case{0.0f, -2.0f, 0.0f, 0, 0.8, 0.2},
          Case{static_cast<float>(pi), 2.0f, 0.0f, 0, 0.8, 0.2}, Case{0.0f, 0.0f, 2.0f, 0, 0.5, 0.5},
          Case{0.0f, 2.0f, 0.0f, SoundSample::kCentred, 0.5, 0.5},
          Case{0.0f, 500.0f, 0.0f, SoundSample::kNoAttenuation, 0.2, 0.8}}) {
        const float origin[3] = {};
        const float orientation[3] = {0.0f, c.heading, 0.0f};
        system->SetListener(origin, orientation);
        auto sample = Load(tone, 1, c.flags);
        const float at[3] = {c.x, 0.0f, c.z};
        ASSERT_EQ(sample->Play(0, at, origin, 1.0f, 1.0f, 1), 0);
        const std::vector<float> mix = Frames(4 * kFrame);
        EXPECT_NEAR(ChannelRms(mix, 0, kFrame, 4 * kFrame), c.left * kToneRms, 0.005)
            << c.x << " " << c.flags;
        EXPECT_NEAR(ChannelRms(mix, 1, kFrame, 4 * kFrame), c.right * kToneRms, 0.005)
            << c.x << " " << c.flags;
    }
}

TEST_F(SoundSampleTest, ApproachRaisesThePitchByDoppler) {
    // The owner plays the loop every frame with rate 1; each update shifts it once by
    // (listener velocity . u + 330) / (source velocity . u + 330).
    struct Case {
        float sourceSpeed;   // along the line from the listener, towards it when negative
        float listenerSpeed; // the same for the listener
        int flags;
        double hertz;
    };
    for (const Case c :
         {Case{-33.0f, 0.0f, 0, 1000.0 * 330.0 / 297.0}, Case{33.0f, 0.0f, 0, 1000.0 * 330.0 / 363.0},
          Case{0.0f, 33.0f, 0, 1000.0 * 363.0 / 330.0},
          Case{-33.0f, 0.0f, SoundSample::kNoDoppler, 1000.0}}) {
        const float origin[3] = {};
        const float listenerVelocity[3] = {0.0f, 0.0f, c.listenerSpeed};
        system->SetListenerWithVelocity(origin, origin, listenerVelocity);
        auto sample = Load(tone, 1, c.flags);
        const float at[3] = {0.0f, 0.0f, 20.0f};
        const float velocity[3] = {0.0f, 0.0f, c.sourceSpeed};
        std::vector<float> mix(2 * 16 * kFrame);
        for (int frame = 0; frame < 16; ++frame) {
            ASSERT_EQ(sample->Play(0, at, velocity, 1.0f, 1.0f, frame == 0 ? 1 : 0), 0);
            system->Update();
            system->Device()->Render(mix.data() + 2 * frame * kFrame, kFrame);
        }
        EXPECT_NEAR(ToneFrequency(mix, 0, 2 * kFrame, 16 * kFrame, kRate), c.hertz, c.hertz * 0.003)
            << c.sourceSpeed << " " << c.listenerSpeed;
    }
    // Faster than sound towards the listener: the factor is held at its lower limit.
    auto sample = Load(tone, 1, 0);
    const float at[3] = {0.0f, 0.0f, 20.0f};
    const float fast[3] = {0.0f, 0.0f, -400.0f};
    const float still[3] = {};
    system->SetListener(still, still);
    sample->Play(0, at, fast, 1.0f, 1.0f, 1);
    const float u[3] = {0.0f, 0.0f, 1.0f};
    sample->ApplyDoppler(u);
    EXPECT_FLOAT_EQ(sample->RateFactor(), SoundSample::kMinDoppler);
}

TEST_F(SoundSampleTest, RateScaleAndRateFactorSetThePitch) {
    auto sample = Load(tone, 1, SoundSample::kNoDoppler);
    system->SetRateScale(0.5f);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    ASSERT_EQ(sample->Play(0, at, still, 1.0f, 1.5f, 1), 0);
    const std::vector<float> mix = Frames(16 * kFrame);
    EXPECT_NEAR(ToneFrequency(mix, 0, kFrame, 16 * kFrame, kRate), 750.0, 2.0);
}

TEST_F(SoundSampleTest, TheThirteenthSoundStealsTheQuietestVoice) {
    // Twelve loops from 10 m to 120 m hold the twelve voices; a thirteenth sound 5 m away takes the voice of
    // the farthest, which falls silent, and is heard.
    const float still[3] = {};
    std::vector<std::unique_ptr<SoundSample>> loops;
    for (int i = 0; i < SoundSystem::kStartupVoices; ++i) {
        loops.push_back(Load(tone, 1, 0));
        const float at[3] = {0.0f, 0.0f, 10.0f * static_cast<float>(i + 1)};
        ASSERT_EQ(loops.back()->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    }
    const SoundVoice* farthest = loops.back()->Voice();
    auto extra =
        Load(dir.Write("high.wav", MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate, 3000.0, 0.5))), 1, 0);
    const float near[3] = {5.0f, 0.0f, 0.0f};
    ASSERT_EQ(extra->Play(0, near, still, 1.0f, 1.0f, 1), 0);
    EXPECT_EQ(extra->Voice(), farthest);
    EXPECT_EQ(loops.back()->Voice(), nullptr);
    EXPECT_EQ(loops.back()->Status(), 2);
    EXPECT_EQ(extra->Status(), 1);
    for (int i = 0; i + 1 < SoundSystem::kStartupVoices; ++i) {
        EXPECT_NE(loops[static_cast<size_t>(i)]->Voice(), nullptr) << i;
    }
    // A sound farther than every voice gets none.
    auto far = Load(tone, 1, 0);
    const float away[3] = {0.0f, 0.0f, 500.0f};
    EXPECT_EQ(far->Play(0, away, still, 1.0f, 1.0f, 1), 1);
    EXPECT_EQ(far->Voice(), nullptr);
    // The same distance at a higher priority counts as nearer: priority 2 halves a distance.
    EXPECT_EQ(far->Play(10, away, still, 1.0f, 1.0f, 1), 0);
}

TEST_F(SoundSampleTest, EqualVoicesGoToNoneFartherAndToTheFirstNearer) {
    const float still[3] = {};
    const float at50[3] = {0.0f, 0.0f, 50.0f};
    std::vector<std::unique_ptr<SoundSample>> loops;
    for (int i = 0; i < SoundSystem::kStartupVoices; ++i) {
        loops.push_back(Load(tone, 1, 0));
        ASSERT_EQ(loops.back()->Play(0, at50, still, 1.0f, 1.0f, 1), 0);
    }
    auto extra = Load(tone, 0, 0);
    const float at60[3] = {0.0f, 0.0f, 60.0f};
    EXPECT_EQ(extra->Play(0, at60, still, 1.0f, 1.0f, 1), 1);
    const SoundVoice* first = loops.front()->Voice();
    const float at40[3] = {0.0f, 0.0f, 40.0f};
    EXPECT_EQ(extra->Play(0, at40, still, 1.0f, 1.0f, 1), 0);
    EXPECT_EQ(extra->Voice(), first);
    EXPECT_EQ(loops.front()->Voice(), nullptr);
}

TEST_F(SoundSampleTest, SilentGainsAndADisabledSystemPlayNothing) {
    auto sample = Load(tone, 0, 0);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    EXPECT_EQ(sample->Play(0, at, still, 0.0019f, 1.0f, 1), 1);
    EXPECT_EQ(sample->Voice(), nullptr);
    EXPECT_EQ(sample->Play(0, at, still, 0.002f, 1.0f, 1), 0);
    EXPECT_NE(sample->Voice(), nullptr);
    // Master volume scales the gain, and the result is capped at 1.
    system->SetMasterVolume(0.5f);
    EXPECT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    EXPECT_FLOAT_EQ(sample->Gain(), 0.5f);
    system->SetEnabled(0);
    EXPECT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 1), 1);
    EXPECT_EQ(sample->Voice(), nullptr);
    system->SetEnabled(1);
    const float nan[3] = {0.0f, std::nanf(""), 0.0f};
    EXPECT_EQ(sample->Play(0, nan, still, 1.0f, 1.0f, 1), 1);
    EXPECT_EQ(sample->Play(0, at, still, std::nanf(""), 1.0f, 1), 1);
}

TEST_F(SoundSampleTest, OneShotsAreFreedByTheUpdateAfterTheyEnd) {
    const std::string shortTone =
        dir.Write("short.wav", MakeWaveFile(22050, 1, MakeTone(22050, 1, 1102, 1000.0, 0.5)));
    auto sample = Load(shortTone, 0, 0);
    EXPECT_FLOAT_EQ(sample->BaseRate(), 22050.0f);
    EXPECT_FLOAT_EQ(sample->DataLength(), 2204.0f);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    ASSERT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 0), 0);
    EXPECT_EQ(sample->Voice()->pending, 1);
    EXPECT_EQ(sample->Status(), 2); // queued: the next update starts it
    Frames(kFrame);
    EXPECT_EQ(sample->Status(), 0);
    Frames(4 * kFrame);
    EXPECT_EQ(sample->Voice(), nullptr);
}

TEST_F(SoundSampleTest, PauseAndResumeAll) {
    auto sample = Load(tone, 0, 0);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    ASSERT_EQ(sample->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    system->PauseAll();
    EXPECT_EQ(sample->Status(), 2);
    std::vector<float> mix(2 * 4 * kFrame);
    system->Device()->Render(mix.data(), 4 * kFrame);
    EXPECT_LT(ChannelRms(mix, 0, 2 * kFrame, 4 * kFrame), 1e-6);
    system->ResumeAll();
    EXPECT_EQ(sample->Status(), 0);
    system->StopAll();
    EXPECT_EQ(sample->Voice(), nullptr);
}

TEST_F(SoundSampleTest, NamesFindTheirFilesAndShareTheirData) {
    const std::string wave = MakeWaveFile(kRate, 1, MakeTone(kRate, 1, 100, 1000.0, 0.5));
    dir.Write("Beep.wav", wave);
    dir.Write("other.wavx", wave);
    dir.Write("sub/deep.wav", wave);
    // ".wav" is added when the name lacks it anywhere; a name holding it (also in a longer extension) is
    // read as it is; a name not found is looked for in the search folders.
    auto beep = Load(dir.File("Beep"), 0, 0);
    auto other = Load(dir.File("other.wavx"), 0, 0);
    system->AddSearchFolder((dir.Path() + "/sub/").c_str());
    system->AddSearchFolder((dir.Path() + "/SUB/").c_str()); // the same folder: ignored
    system->AddSearchFolder(nullptr);
    auto deep = Load("deep", 0, 0);
    // A name that differs only in case shares the first one's data, without reading the file again.
    ASSERT_TRUE(platform::RemoveFile(dir.File("Beep.wav").c_str()));
    auto again = Load(dir.File("BEEP"), 0, 0);
    EXPECT_EQ(again->Data(), beep->Data());
    EXPECT_EQ(beep->Data()->references, 2);
    again.reset();
    EXPECT_EQ(beep->Data()->references, 1);
    // Once no sample holds it the data is gone: the name is read again, and the file is no longer there.
    beep.reset();
    const StreamItem gone(dir.File("beep").c_str(), -1, -1, 0);
    std::unique_ptr<SoundSample> unread(system->CreateSample(&gone, 0, 0));
    EXPECT_EQ(unread->Load(), 1);
    // Missing everywhere.
    const StreamItem missing("nowhere", -1, -1, 0);
    std::unique_ptr<SoundSample> lost(system->CreateSample(&missing, 0, 0));
    EXPECT_EQ(lost->Load(), 1);
    // A file that is there but cannot be decoded loads, silent, at the base rate of 44100 it starts with,
    // and playing it is harmless.
    dir.Write("Broken.wav", "this is no sound of any kind");
    auto broken = Load(dir.File("Broken"), 0, 0);
    ASSERT_NE(broken, nullptr);
    ASSERT_NE(broken->Data(), nullptr);
    EXPECT_EQ(broken->BaseRate(), 44100.0f);
    const float at[3] = {};
    broken->Play(1, at, at, 1.0f, 1.0f, 1);
    system->Update();
}

TEST_F(SoundSampleTest, FramesOfPlaysAndUpdatesAllocateNothing) {
    if (!AllocationCounter::Available()) {
        GTEST_SKIP() << "no allocation hooks in this build";
    }
    // Twice as many moving loops as voices, played every frame from changing places: voices are taken,
    // stolen and re-placed, and nothing on the game's thread allocates.
    system->AllocateVoices(32);
    std::vector<std::unique_ptr<SoundSample>> loops;
    for (int i = 0; i < 64; ++i) {
        loops.push_back(Load(tone, 1, 0));
    }
    std::vector<float> mix(2 * kFrame);
    long allocations = 0;
    for (int frame = 0; frame < 30; ++frame) {
        AllocationCounter::Arm();
        for (size_t i = 0; i < loops.size(); ++i) {
            const float at[3] = {static_cast<float>(i), 0.0f, static_cast<float>((frame * 7 + i * 13) % 200)};
            const float velocity[3] = {0.0f, 0.0f, static_cast<float>(i) - 30.0f};
            loops[i]->Play(static_cast<int>(i % 3), at, velocity, 0.5f,
                           1.0f + 0.01f * static_cast<float>(frame), 0);
        }
        system->Update();
        allocations += AllocationCounter::Disarm();
        system->Device()->Render(mix.data(), kFrame);
    }
    EXPECT_EQ(allocations, 0);
}

TEST(SoundSystemStopped, MakesNothingAndPlaysNothing) {
    SoundSystem& system = SoundSystem::Instance();
    ASSERT_FALSE(system.IsStarted());
    const StreamItem item("tone.wav", -1, -1, 0);
    EXPECT_EQ(system.CreateSample(&item, 0, 0), nullptr);
    EXPECT_EQ(system.CreateStream(), nullptr);
    EXPECT_EQ(system.Shutdown(), 0);
}

} // namespace
