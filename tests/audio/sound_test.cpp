#include "audio/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/name_samples.h"
#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "presentation/vidman.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrame = 1024;

// The sound manager entered on a loopback device in a scratch folder that is the current folder (the
// default sound and music folders below it), left again afterwards.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSystem::Instance().SetLoopbackOutput(true);
        gConfig.SetDefaults();
        gRandomTable.SeedWith(1, 2);
        gEffectsRandom.SeedWith(1, 2);
        PlayerFile& p = gPlayerFile;
        saved_ = {p.musicVolume.value, p.pitVolume.value, p.soundFXVolume.value};
        p.musicVolume.value = 0.35f;
        p.pitVolume.value = 0.5f;
        p.soundFXVolume.value = 1.0f;
        gClock = GameClock();
    }
    void TearDown() override {
        gSound.Exit();
        // A fresh manager, with the program's links as the suite found them.
        const SoundHooks hooks = gSound.hooks;
        gSound = Sound();
        gSound.hooks = hooks;
        SoundSystem::Instance().SetLoopbackOutput(false);
        PlayerFile& p = gPlayerFile;
        p.musicVolume.value = saved_[0];
        p.pitVolume.value = saved_[1];
        p.soundFXVolume.value = saved_[2];
        gSession.overlayShown = false;
        gSession.paused = 0;
        gClock = GameClock();
        gConfig.SetDefaults();
    }

    void Enter() {
        ASSERT_EQ(gSound.Enter(), 0);
        ASSERT_NE(gSound.system, nullptr);
    }

    static std::string Tone(double hertz, int frames) {
        return MakeWaveFile(kRate, 1, MakeTone(kRate, 1, frames, hertz, 0.5));
    }

    // Renders frames of the device's mix (a multiple of kFrame), the system's update before each kFrame.
    static std::vector<float> Render(int32_t frames) {
        std::vector<float> mix(2 * static_cast<size_t>(frames));
        for (int32_t done = 0; done < frames; done += kFrame) {
            gSound.system->Update();
            gSound.system->Device()->Render(mix.data() + 2 * static_cast<size_t>(done), kFrame);
        }
        return mix;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    std::vector<float> saved_;
};

TEST_F(SoundTest, TheMusicFolderPlaysWaveFilesBeforeMpegFilesFromARandomPlace) {
    dir_.Write("Audio/Music/b.wav", Tone(300.0, kRate / 10));
    dir_.Write("Audio/Music/a.wav", Tone(400.0, kRate / 10));
    dir_.Write("Audio/Music/c.mp3", "");
    dir_.Write("Audio/Music/notes.txt", "not music");
    Enter();
    const std::vector<std::string>& list = gSound.Playlist();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(list[0].find(".wav"), std::string::npos);
    EXPECT_NE(list[1].find(".wav"), std::string::npos);
    EXPECT_NE(list[2].find("c.mp3"), std::string::npos);
    const int placed = gSound.PlaylistCursor();
    ASSERT_GE(placed, 0);
    ASSERT_LT(placed, 3);
    // The cursor moves before the first piece plays: the one after the random place.
    gSound.StartMusic();
    gSound.UpdateMusic(0.02f);
    EXPECT_EQ(gSound.PlaylistCursor(), (placed + 1) % 3);
    EXPECT_STREQ(gSound.MusicStream()->Item(0).name.Text(),
                 gSound.PlaylistCursor() == 2 ? ""
                                              : list[static_cast<size_t>(gSound.PlaylistCursor())].c_str());
    // A piece that cannot be played leaves the stream idle; the next call takes the next one.
    for (int i = 0; i < 6; ++i) {
        if (!gSound.IsMusicPlaying()) {
            gSound.UpdateMusic(0.02f);
        } else {
            gSound.MusicStream()->Stop();
        }
    }
    EXPECT_NE(gSound.PlaylistCursor(), -1);
}

TEST_F(SoundTest, WithoutMusicFilesTheMusicBankPlaysItsEntriesInItsOrder) {
    std::vector<BankEntry> entries(4);
    for (BankEntry& e : entries) {
        e.rate = 22050;
        e.data = PcmBytes(MakeTone(22050, 1, 2205, 500.0, 0.3));
    }
    dir_.Write("Audio/Music/musicHD.SDT", MakeBank(entries));
    Enter();
    EXPECT_TRUE(gSound.Playlist().empty());
    gSound.StartMusic();
    std::vector<int> played;
    for (int i = 0; i < 5; ++i) {
        gSound.UpdateMusic(0.02f);
        ASSERT_TRUE(gSound.IsMusicPlaying()) << i;
        played.push_back(gSound.MusicStream()->Item(0).entry);
        EXPECT_EQ(gSound.MusicStream()->Item(0).bank, Sound::kMusicBankId);
        gSound.MusicStream()->Stop();
    }
    EXPECT_EQ(played, (std::vector<int>{0, 2, 3, 1, 0}));
}

TEST_F(SoundTest, MusicFadesAndStaysSilentAtVolumeZero) {
    dir_.Write("Audio/Music/a.wav", Tone(400.0, kRate * 4));
    gPlayerFile.musicVolume.value = 0.0f;
    Enter();
    gSound.StartMusic();
    gSound.UpdateMusic(0.02f);
    EXPECT_FALSE(gSound.IsMusicPlaying()) << "Music Volume 0: the music never starts";

    gPlayerFile.musicVolume.value = 0.35f;
    gSound.StartMusic();
    gSound.UpdateMusic(0.02f);
    ASSERT_TRUE(gSound.IsMusicPlaying());
    EXPECT_FLOAT_EQ(gSound.MusicStream()->Volume(), 0.35f);
    const std::vector<float> loud = Render(4 * kFrame);
    EXPECT_GT(ChannelRms(loud, 0, kFrame, 4 * kFrame), 0.02);
    // Fading out over 2 s: 0.175 a second of frame time.
    gSound.FadeOutMusic(2.0f);
    EXPECT_FLOAT_EQ(gSound.fadeRate, 0.175f);
    gSound.UpdateMusic(1.0f);
    EXPECT_NEAR(gSound.MusicStream()->Volume(), 0.175f, 1e-6f);
    // A step of 0 takes the frame time of the game clock.
    gClock.frameTime = 0.5;
    gSound.UpdateMusic(0.0f);
    EXPECT_NEAR(gSound.MusicStream()->Volume(), 0.0875f, 1e-6f);
    gSound.UpdateMusic(1.0f);
    EXPECT_EQ(gSound.MusicStream()->Volume(), 0.0f);
    EXPECT_FALSE(gSound.IsMusicPlaying());
    gSound.UpdateMusic(1.0f);
    EXPECT_FALSE(gSound.IsMusicPlaying()) << "silent until the volume is raised";
    // (What was mixed ahead of the output still sounds in the first frame.)
    EXPECT_LT(ChannelRms(Render(3 * kFrame), 0, kFrame, 3 * kFrame), 1e-6);
    // Raised again and faded in at 0.35 a second.
    gSound.SetMusicVolume(0.05f);
    gSound.UpdateMusic(0.02f);
    ASSERT_TRUE(gSound.IsMusicPlaying());
    gSound.FadeInMusic(1.0f);
    gSound.UpdateMusic(0.5f);
    EXPECT_NEAR(gSound.MusicStream()->Volume(), 0.225f, 1e-6f);
    gSound.UpdateMusic(0.5f);
    EXPECT_FLOAT_EQ(gSound.MusicStream()->Volume(), 0.35f);
    EXPECT_EQ(gSound.fadeState, Sound::kFadeNone);
    gSound.StopMusic();
    EXPECT_FALSE(gSound.IsMusicPlaying());
}

// The video manager reaches the music through the program's links: a movie pauses the music it
// interrupts and resumes it after, the loading screen fades it out over 1 s while servicing it, and the
// end of the load gives the mix its usual preference.
TEST_F(SoundTest, TheVideoManagersLinksPauseResumeAndFadeTheMusic) {
    ASSERT_NE(VidMan::links.pauseMusic, nullptr);
    ASSERT_NE(VidMan::links.resumeMusic, nullptr);
    ASSERT_NE(VidMan::links.fadeOutMusic, nullptr);
    ASSERT_NE(VidMan::links.resetMixPreference, nullptr);
    EXPECT_FALSE(VidMan::links.pauseMusic()) << "no sound system: no music to pause";
    dir_.Write("Audio/Music/a.wav", Tone(400.0, kRate * 4));
    Enter();
    EXPECT_FALSE(VidMan::links.pauseMusic()) << "no music started yet";
    gSound.StartMusic();
    gSound.UpdateMusic(0.02f);
    ASSERT_TRUE(gSound.IsMusicPlaying());
    EXPECT_GT(ChannelRms(Render(4 * kFrame), 0, kFrame, 4 * kFrame), 0.02);

    EXPECT_TRUE(VidMan::links.pauseMusic());
    EXPECT_LT(ChannelRms(Render(4 * kFrame), 0, 2 * kFrame, 4 * kFrame), 1e-6) << "paused under the movie";
    VidMan::links.resumeMusic();
    EXPECT_GT(ChannelRms(Render(4 * kFrame), 0, kFrame, 4 * kFrame), 0.02) << "heard again after it";

    // 0.35 over 1 s: a loading step of 0.5 s takes it to half, and the fade carries on from there.
    VidMan::links.fadeOutMusic(1.0f, 0.5f);
    EXPECT_EQ(gSound.fadeState, Sound::kFadeOut);
    EXPECT_NEAR(gSound.MusicStream()->Volume(), 0.175f, 1e-6f);
    VidMan::links.fadeOutMusic(1.0f, 1.0f);
    EXPECT_EQ(gSound.MusicStream()->Volume(), 0.0f);
    EXPECT_FALSE(gSound.IsMusicPlaying());

    gSound.SetMixPreference(1);
    EXPECT_EQ(gSound.system->GetMixPreference(), SoundSystem::kSessionMixAhead);
    VidMan::links.resetMixPreference();
    EXPECT_EQ(gSound.system->GetMixPreference(), SoundSystem::kMenuMixAhead);
}

TEST_F(SoundTest, ANoticeCutsOffTheOneBeforeIt) {
    dir_.Write("Audio/options/welcome.wav", Tone(600.0, kRate * 2));
    dir_.Write("Audio/options/chatMessageIn.wav", Tone(900.0, kRate / 2));
    Enter();
    gSound.PlayNotice(8, 1.0f);
    ASSERT_NE(gSound.NoticeStream(), nullptr) << "made though the index names nothing";
    EXPECT_FALSE(gSound.NoticeStream()->IsPlaying());
    gSound.PlayNotice(0, 0.5f);
    ASSERT_TRUE(gSound.NoticeStream()->IsPlaying());
    std::vector<float> mix = Render(4 * kFrame);
    EXPECT_NEAR(DominantFrequency(mix, kFrame, 4 * kFrame, kRate, 100.0, 3000.0), 600.0, 3.0);
    const double half = ChannelRms(mix, 0, kFrame, 4 * kFrame);
    gSound.PlayNotice(4, 1.0f);
    EXPECT_STREQ(gSound.NoticeStream()->Item(0).name.Text(), "Audio\\options\\chatMessageIn.wav");
    mix = Render(4 * kFrame);
    EXPECT_NEAR(DominantFrequency(mix, kFrame, 4 * kFrame, kRate, 100.0, 3000.0), 900.0, 3.0);
    EXPECT_NEAR(ChannelRms(mix, 0, kFrame, 4 * kFrame), 2.0 * half, 0.1 * half) << "at full volume";
}

// Thunder that comes under the in-race menu is held, the latest in place of the one before, and heard at the
// first update after the menu closed; a restart of the session drops what is held.
TEST_F(SoundTest, ANoticeUnderTheRaceMenuIsHeardWhenTheMenuCloses) {
    dir_.Write("Audio/ambient/thunder_1.wav", Tone(500.0, kRate));
    dir_.Write("Audio/ambient/thunder_3.wav", Tone(800.0, kRate));
    Enter();
    gSession.overlayShown = true;
    gSound.HoldNotice(5, 1.0f);
    gSound.HoldNotice(7, 0.5f);
    gSound.Update();
    EXPECT_TRUE(gSound.NoticeStream() == nullptr || !gSound.NoticeStream()->IsPlaying());
    gSession.overlayShown = false;
    gSound.Update();
    ASSERT_NE(gSound.NoticeStream(), nullptr);
    EXPECT_TRUE(gSound.NoticeStream()->IsPlaying());
    EXPECT_STREQ(gSound.NoticeStream()->Item(0).name.Text(), "Audio\\ambient\\thunder_3.wav");
    EXPECT_NEAR(DominantFrequency(Render(4 * kFrame), kFrame, 4 * kFrame, kRate, 100.0, 3000.0), 800.0, 3.0);
    EXPECT_EQ(gSound.HeldNotice(), -1) << "heard once";

    gSession.overlayShown = true;
    gSound.HoldNotice(5, 1.0f);
    gSound.Restart();
    EXPECT_EQ(gSound.HeldNotice(), -1);
}

TEST_F(SoundTest, ThePitRadioIsHeardOnlyAtThePitMonitor) {
    dir_.Write("radio.wav", Tone(700.0, kRate * 2));
    dir_.Write("Audio/Pit/readme.txt", "");
    ASSERT_TRUE(EncodeMp3(dir_.File("radio.wav"), dir_.File("Audio/Pit/pitSounds.mp3")));
    gPlayerFile.pitVolume.value = 0.8f;
    gPlayerFile.soundFXVolume.value = 0.5f;
    Enter();
    ASSERT_NE(gSound.PitRadioStream(), nullptr);
    gSound.Update();
    EXPECT_FALSE(gSound.PitRadioStream()->IsPlaying());
    gSession.overlayShown = true;
    gSound.Update();
    ASSERT_TRUE(gSound.PitRadioStream()->IsPlaying());
    EXPECT_STREQ(gSound.PitRadioStream()->Item(0).name.Text(), "Audio\\Pit\\pitSounds.mp3");
    EXPECT_FLOAT_EQ(gSound.PitRadioStream()->Volume(), 0.4f) << "Pit Volume x SoundFX Volume";
    const std::vector<float> mix = Render(8 * kFrame);
    EXPECT_NEAR(DominantFrequency(mix, 2 * kFrame, 8 * kFrame, kRate, 100.0, 3000.0), 700.0, 5.0);
    gSession.overlayShown = false;
    gSound.Update();
    EXPECT_FALSE(gSound.PitRadioStream()->IsPlaying());
}

TEST_F(SoundTest, AtTheMonitorTheListenerStandsAtTheGarageFacingBack) {
    Enter();
    VehicleSlot* const savedPlayer = gDynMan.player;
    VehicleSlot& car = gDynMan.slots[0];
    const int32_t savedPit[2] = {car.pitIndex, car.garageIndex};
    car.pitIndex = 0;
    car.garageIndex = 0;
    gDynMan.player = &car;
    gSession.overlayShown = true;
    const float away[3] = {50.0f, 2.0f, 50.0f};
    const float orientation[3] = {};
    gSound.system->SetListener(away, orientation);
    gSound.Update();
    float x = 1.0f;
    float y = 1.0f;
    float z = 1.0f;
    gSound.system->GetListenerPosition(x, y, z);
    // No track: the garage spot reads as the origin with no turn, so the listener faces pi.
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_NEAR(gSound.system->ListenerRight(0), -1.0f, 1e-6f);
    gDynMan.player = savedPlayer;
    car.pitIndex = savedPit[0];
    car.garageIndex = savedPit[1];
}

TEST_F(SoundTest, PausedSoundsStayPausedAndTheRateScaleReachesTheSystem) {
    dir_.Write("loop.wav", Tone(500.0, kRate));
    gSound.SetRateScale(0.5f);
    // A pause left by a session before the start is not the new system's.
    gSound.PauseAll();
    Enter();
    EXPECT_EQ(gSound.paused, 0);
    EXPECT_FLOAT_EQ(gSound.system->GetRateScale(), 0.5f) << "asked for before the start";
    gSound.SetRateScale(50.0f);
    EXPECT_FLOAT_EQ(gSound.system->GetRateScale(), 10.0f);
    gSound.SetRateScale(1.0f);
    const StreamItem item("loop.wav", -1, -1, 0);
    std::unique_ptr<SoundSample> loop(gSound.system->CreateSample(&item, 1, 0));
    ASSERT_EQ(loop->Load(), 0);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    ASSERT_EQ(loop->Play(0, at, still, 1.0f, 1.0f, 1), 0);
    gSound.PauseAll();
    for (int i = 0; i < 3; ++i) {
        gSound.Update();
    }
    // (What was mixed ahead of the output still sounds in the first frame.)
    std::vector<float> mix(4 * kFrame);
    gSound.system->Device()->Render(mix.data(), 2 * kFrame);
    EXPECT_LT(ChannelRms(mix, 0, kFrame, 2 * kFrame), 1e-6)
        << "the frame's update left the paused loop alone";
    gSound.ResumeAll();
    gSound.Update();
    gSound.system->Device()->Render(mix.data(), 2 * kFrame);
    EXPECT_GT(ChannelRms(mix, 0, kFrame, 2 * kFrame), 0.05);
    loop.reset();
}

// Starting the sound builds the commentary's name lists once.
TEST_F(SoundTest, TheNamesAreLoadedOnceAtTheStart) {
    const int32_t before = gNameSamples.LoadCount();
    Enter();
    EXPECT_EQ(gNameSamples.LoadCount(), before + 1);
}

TEST_F(SoundTest, WithoutASoundSystemEveryOperationDoesNothing) {
    // The game after a failed start: no system, no streams.
    ASSERT_EQ(gSound.system, nullptr);
    gSound.StartMusic();
    gSound.UpdateMusic(0.1f);
    gSound.FadeInMusic(1.0f);
    gSound.FadeOutMusic(1.0f);
    gSound.PlayNotice(0, 1.0f);
    gSound.PlayPitRadio();
    gSound.StopPitRadio();
    EXPECT_EQ(gSound.PauseAll(), 0);
    EXPECT_EQ(gSound.StopAll(), 0);
    gSound.ResumeAll();
    gSound.ClearEnvironment();
    gSound.SetMixPreference(1);
    const float zero[3] = {};
    gSound.PlaceListener(zero, zero, zero, false);
    gSession.overlayShown = true;
    gSound.Update();
    EXPECT_FALSE(gSound.IsMusicPlaying());
    EXPECT_EQ(gSound.NoticeStream(), nullptr);
    EXPECT_EQ(gSound.MusicStream(), nullptr);
    EXPECT_EQ(gSound.PitRadioStream(), nullptr);
    EXPECT_EQ(gSound.Exit(), 0);
}

} // namespace
