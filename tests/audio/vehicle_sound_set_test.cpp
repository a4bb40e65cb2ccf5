/*
 * Checks vehicle sounds from the .sfx text that describes them to the audio that comes out of the
 * mixer. The first groups of tests look at the slot tables and the parser alone, filling name
 * tables and engine banks from short texts. The later ones load sets on a loopback sound system,
 * feed a VehicleSoundState to Update or a speed to a bank's Mix, and then inspect voices, gains
 * and rendered frames. Shared parameters, player options, the trace log and gSound.system are
 * global state, so the fixtures set them before each test and put them back or reset them
 * afterwards.
 */
#include "audio/vehicle_sound_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_sample.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "sound_fixture.h"
#include "sound_fixtures.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The conversion factor narrowed to float, for expectations that are compared with a tolerance.
constexpr float kRpm = static_cast<float>(VehicleSoundState::kRpmToRadians);

// An engine speed (rad/s) as the .sfx reader converts one.
float Speed(float rpm) {
    // The product is narrowed here, while kRpm narrows the factor before multiplying, so the two
    // can differ in the last bit. Tests that sit exactly on a band limit, such as 20000 rpm
    // against a maximum of 20000, use this one to get the same float as the parsed limit.
    return static_cast<float>(rpm * VehicleSoundState::kRpmToRadians);
}

// The player file's sound entries a test changes, put back afterwards.
class SoundOptionsScope {
public:
    // The order of the values in saved_ is the contract with the destructor, which restores them
    // by index.
    SoundOptionsScope() {
        PlayerFile& p = gPlayerFile;
        saved_ = {p.playerVolumeRatio.value, p.otherVolumeRatio.value, p.engineVolume.value,
                  p.soundFXVolume.value, p.tractionControl.value};
    }
    // Runs even when an assertion ends the test early, so changed volumes do not leak into the
    // next test.
    ~SoundOptionsScope() {
        PlayerFile& p = gPlayerFile;
        p.playerVolumeRatio.value = saved_[0];
        p.otherVolumeRatio.value = saved_[1];
        p.engineVolume.value = saved_[2];
        p.soundFXVolume.value = saved_[3];
        p.tractionControl.value = saved_[4];
    }

private:
    // Player ratio, other ratio, engine volume, effects volume and traction control, in that
    // order.
    std::vector<float> saved_;
};

// Mode 1 marks the slots that loop while requested and mode 0 the one-shots. The group picks which
// shared falloff a slot's samples take, so a slot moved to another place in the table would change
// both how it plays and how far it carries.
TEST(VehicleSoundSetTest, SlotsHaveTheirModesAndFalloffGroups) {
    struct Case {
        int slot;
        const char* name;
        int mode;
        VehicleSoundSet::Group group;
    };
    // The rows take mostly the first and last slots of each run, such as 0 and 4 for the engines
    // or 12 and 17 for the shifts, where an inserted or dropped name would show up as a shift by
    // one.
    const Case cases[] = {
        {0, "ENGINE_1", 1, VehicleSoundSet::kGroupEngine},
        {4, "ENGINE_5", 1, VehicleSoundSet::kGroupEngine},
        {5, "WIND_NOISE", 1, VehicleSoundSet::kGroupOther},
        {11, "ROADNOISE_RUMBLESTRIP", 1, VehicleSoundSet::kGroupOther},
        {12, "SHIFT_UP_1", 0, VehicleSoundSet::kGroupShift},
        {17, "SHIFT_DOWN_3", 0, VehicleSoundSet::kGroupShift},
        {20, "BACKFIRE_3", 0, VehicleSoundSet::kGroupShift},
        {25, "SKID_GRAVEL", 1, VehicleSoundSet::kGroupOther},
        {26, "SCRAPING", 1, VehicleSoundSet::kGroupOther},
        {27, "HIT_WALL_1", 0, VehicleSoundSet::kGroupOther},
        {37, "HIT_CONE", 0, VehicleSoundSet::kGroupOther},
        {38, "ENGINE_STARTER", 1, VehicleSoundSet::kGroupShift},
        {39, "ENGINE_STARTING", 0, VehicleSoundSet::kGroupShift},
        {41, "LAUNCH_CONTROL_TOGGLE", 0, VehicleSoundSet::kGroupShift},
        {42, "ON_FIRE", 1, VehicleSoundSet::kGroupOther},
        {43, "HORN", 1, VehicleSoundSet::kGroupEngine},
        {44, "TRACTION_CONTROL", 1, VehicleSoundSet::kGroupShift},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(VehicleSoundSet::SlotName(c.slot), c.name);
        EXPECT_EQ(VehicleSoundSet::SlotMode(c.slot), c.mode) << c.name;
        EXPECT_EQ(VehicleSoundSet::SlotGroup(c.slot), c.group) << c.name;
    }
    // One past TRACTION_CONTROL: an index beyond the table gives a null name instead of reading
    // further.
    EXPECT_EQ(VehicleSoundSet::SlotName(45), nullptr);
}

// .sfx files in a scratch folder, the shared parameters as a new program has them.
class SfxFileTest : public ::testing::Test {
protected:
    // The shared parameters are static and outlast a test, so they are reset on both sides:
    // before, to start from the defaults, and after, to leave nothing for the next fixture.
    void SetUp() override { VehicleSoundSet::ResetShared(); }
    void TearDown() override { VehicleSoundSet::ResetShared(); }

    // Writes the text over the same car.sfx and parses it into the fixture's own tables. Those are
    // not cleared between calls, so a second Parse in one test adds to what the first one read.
    // The result is 0 for a file that was read and 1 for one that was not.
    int Parse(const std::string& text) {
        const std::string path = dir_.Write("car.sfx", text);
        return VehicleSoundSet::ParseSfx(path.c_str(), inside, outside, insideBank, outsideBank);
    }

    TempDir dir_;
    // One name table and one engine bank per view. The parser fills them without creating any
    // sample, so these tests need no sound system.
    VehicleSoundSet::NameTable inside;
    VehicleSoundSet::NameTable outside;
    EngineSoundBank insideBank;
    EngineSoundBank outsideBank;
};

TEST_F(SfxFileTest, NamesTheSlotsOfEachView) {
    // Each line tries one rule of the key syntax: case, blanks on either side of the equals sign,
    // trailing words, quotes, a repeated key and an unknown slot. The unknown slot is skipped and
    // the result is still 0.
    ASSERT_EQ(Parse("// a comment\n"
                    "VS_INSIDE_ENGINE_1=Demo\\engine_in_1.wav\n"
                    "VS_OUTSIDE_ENGINE_1=  Demo\\engine_out_1.wav  trailing words\n"
                    "vs_inside_horn=horn.wav // lower case is normalised\n"
                    "VS_INSIDE_HORN=horn2.wav\n"
                    "VS_OUTSIDE_WIND_NOISE =wind.wav\n"
                    "VS_OUTSIDE_NO_SUCH_SLOT=x.wav\n"
                    "VS_OUTSIDE_HIT_CONE=\"Quoted Cone.wav\"\n"
                    "VS_INSIDE_ENGINE_STARTER=starter.wav\n"),
              0);
    EXPECT_STREQ(inside[0].name.Text(), "DEMO\\ENGINE_IN_1.WAV") << "names are upper-cased";
    EXPECT_STREQ(outside[0].name.Text(), "DEMO\\ENGINE_OUT_1.WAV") << "blanks after = skipped";
    // Parsing records the name alone; entry and bank stay at -1, meaning not yet resolved.
    EXPECT_EQ(inside[0].entry, -1);
    EXPECT_EQ(inside[0].bank, -1);
    EXPECT_STREQ(inside[43].name.Text(), "HORN2.WAV") << "a later line replaces an earlier one";
    EXPECT_TRUE(outside[5].name.Empty()) << "a blank before = fails the match";
    // Quotes keep both the blank inside the name and its letter case, unlike the unquoted names,
    // which are upper-cased and end at the first blank.
    EXPECT_STREQ(outside[37].name.Text(), "Quoted Cone.wav");
    EXPECT_STREQ(inside[38].name.Text(), "STARTER.WAV") << "ENGINE_STARTER is not ENGINE_1..5";
    // Slot 0 and slot 37 are the two outside names the text gives. The rest must be empty, which
    // shows that neither the unknown slot nor the inside keys landed in the outside table.
    for (int slot = 1; slot < VehicleSoundSet::kSlotCount; ++slot) {
        if (slot != 37) {
            EXPECT_TRUE(outside[static_cast<size_t>(slot)].name.Empty()) << slot;
        }
    }
    EXPECT_EQ(
        VehicleSoundSet::ParseSfx(dir_.File("missing.sfx").c_str(), inside, outside, insideBank, outsideBank),
        1);
}

TEST_F(SfxFileTest, EngineBandsInRevolutionsPerMinuteAreKeptInRadiansPerSecond) {
    // EngineRPMSound sets a band in both views, while the Inside and Outside forms set it in one.
    // The keys of a block may share a line or stand on separate ones, and band 7 lies outside the
    // bank.
    ASSERT_EQ(Parse("EngineRPMSound=0\n{\n  MinimumRPM=0\n  MaximumRPM=6000\n  NaturalRPM=4200\n}\n"
                    "EngineRPMSoundInside=1\n{\nMinimumRPM=5000 MaximumRPM=9000\nNaturalRPM=0\n}\n"
                    "EngineRPMSoundOutside=1\n{\nMinimumRPM=5400\nMaximumRPM=9600\nNaturalRPM=7200\n}\n"
                    "EngineRPMSoundOutside=7\n{\nMinimumRPM=1\n}\n"
                    "EngineRPMSoundOutside=2\n{\nMaximumRPM=12000\n}\n"
                    "VS_INSIDE_ENGINE_2=after.wav\n"),
              0);
    // Band 0 for both views from one block.
    for (const EngineSoundBank* bank : {&insideBank, &outsideBank}) {
        EXPECT_FLOAT_EQ(bank->bands[0].minimum, 0.0f);
        EXPECT_FLOAT_EQ(bank->bands[0].maximum, 6000.0f * kRpm);
        // The natural speed is stored as its inverse, so the playback rate is a plain product with
        // the engine speed: 4200 rpm gives a factor of 1 and 2100 rpm gives 0.5.
        EXPECT_FLOAT_EQ(bank->bands[0].inverseNatural, 1.0f / (4200.0f * kRpm));
    }
    EXPECT_FLOAT_EQ(insideBank.bands[1].minimum, 5000.0f * kRpm);
    EXPECT_FLOAT_EQ(insideBank.bands[1].maximum, 9000.0f * kRpm);
    EXPECT_EQ(insideBank.bands[1].inverseNatural, 0.0f) << "NaturalRPM 0 plays the sample still";
    EXPECT_FLOAT_EQ(outsideBank.bands[1].minimum, 5400.0f * kRpm);
    EXPECT_FLOAT_EQ(outsideBank.bands[1].inverseNatural, 1.0f / (7200.0f * kRpm));
    // A band that does not exist reads nothing; a key a block lacks keeps the earlier value.
    EXPECT_FLOAT_EQ(outsideBank.bands[2].maximum, 12000.0f * kRpm);
    EXPECT_EQ(outsideBank.bands[2].minimum, 0.0f);
    // The block for band 2 named the outside view, so the inside bank keeps its zero.
    EXPECT_EQ(insideBank.bands[2].maximum, 0.0f);
    EXPECT_STREQ(inside[1].name.Text(), "AFTER.WAV") << "the file goes on after the blocks";
}

// The three weights of a kind of car must add up to 1 within a small tolerance, otherwise the
// whole set is refused and the earlier values stay. The defaults seen here are a player minimum of
// 0.2 and a rev weight of 0.2 for other cars.
TEST_F(SfxFileTest, EngineWeightsCountOnlyAsAWholeSetAndFalloffsStay) {
    struct Case {
        const char* text;
        float playerMinimum;
        float otherRev;
    };
    // The sums in order: 0.1 + 0.6 + 0.300005 = 1.000005 is accepted, 1.0001 is refused, the third
    // text leaves out the throttle weight, and 0.4 + 0.5 + 0.1 = 1 is accepted for the other cars.
    const Case cases[] = {
        // A sum 0.000005 from 1 is taken.
        {"playerEngineVolumeMinimum=0.1 playerEngineVolumeThrottleFraction=0.6\n"
         "playerEngineVolumeRevFraction=0.300005\n",
         0.1f, 0.2f},
        // 0.0001 from 1 is not.
        {"playerEngineVolumeMinimum=0.1\nplayerEngineVolumeThrottleFraction=0.6\n"
         "playerEngineVolumeRevFraction=0.3001\n",
         0.2f, 0.2f},
        // Two of the three change nothing.
        {"non-playerEngineVolumeMinimum=0.4\nnon-playerEngineVolumeRevFraction=0.1\n", 0.2f, 0.2f},
        {"non-playerEngineVolumeMinimum=0.4\nnon-playerEngineVolumeThrottleFraction=0.5\n"
         "non-playerEngineVolumeRevFraction=0.1\n",
         0.2f, 0.1f},
    };
    for (const Case& c : cases) {
        // Without this reset the 0.1 accepted in the first case would still be there in the
        // second, which expects the default 0.2.
        VehicleSoundSet::ResetShared();
        ASSERT_EQ(Parse(c.text), 0);
        EXPECT_FLOAT_EQ(VehicleSoundSet::Shared().player.minimum, c.playerMinimum) << c.text;
        EXPECT_FLOAT_EQ(VehicleSoundSet::Shared().other.rev, c.otherRev) << c.text;
    }
    // Falloff keys from one car's file stay for every car read after it.
    VehicleSoundSet::ResetShared();
    ASSERT_EQ(Parse("EngineRange=40 ShiftShape=0.25\nOtherAmbient=4\n"), 0);
    ASSERT_EQ(Parse("// another car\n"), 0);
    const VehicleSoundSet::SharedParameters& shared = VehicleSoundSet::Shared();
    EXPECT_FLOAT_EQ(shared.falloff[VehicleSoundSet::kGroupEngine].range, 40.0f);
    EXPECT_FLOAT_EQ(shared.falloff[VehicleSoundSet::kGroupShift].shape, 0.25f);
    EXPECT_FLOAT_EQ(shared.falloff[VehicleSoundSet::kGroupOther].ambient, 4.0f);
    // OtherAmbient was given but OtherRange was not, so the range keeps its default of 20: falloff
    // keys are taken one by one, not as a set like the weights.
    EXPECT_FLOAT_EQ(shared.falloff[VehicleSoundSet::kGroupOther].range, 20.0f);
}

// Sets on a loopback sound system, with tone samples in a scratch folder that is the current folder and
// holds the shared sound-set file.
class VehicleSoundSetMixTest : public SoundSystemTest {
protected:
    // Band b's sample: a tone of kToneHertz[b] recorded at kNatural[b] rpm.
    static constexpr double kToneHertz[3] = {200.0, 300.0, 450.0};
    // At its natural speed a sample plays at its recorded rate. Band 0 at 3000 rpm therefore
    // sounds at 200 x 3000 / 4000 = 150 Hz, which lets a test tell from the pitch which band is
    // playing.
    static constexpr float kNatural[3] = {4000.0f, 8000.0f, 12000.0f};

    // The base fixture goes first because it provides the system that is given voices and
    // published through gSound. The sets create their samples through that global, so it must be
    // in place before a test calls Load.
    void SetUp() override {
        SoundSystemTest::SetUp();
        system->AllocateVoices(16);
        gSound.system = system;
        VehicleSoundSet::ResetShared();
        gConfig.SetDefaults();
        for (int b = 0; b < 3; ++b) {
            dir_.Write("Audio/Vehicle/tone_" + std::to_string(b) + ".wav",
                       MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate, kToneHertz[b], 0.5)));
        }
        dir_.Write("Audio/Vehicle/click.wav",
                   MakeWaveFile(kRate, 1, MakeTone(kRate, 1, kRate / 10, 3000.0, 0.5)));
        // Volumes of 1 make a sample's gain equal to the requested volume, unless a test sets its
        // own. options_ was constructed before SetUp ran and so holds the values from before
        // these.
        gPlayerFile.engineVolume.value = 1.0f;
        gPlayerFile.otherVolumeRatio.value = 1.0f;
        gPlayerFile.playerVolumeRatio.value = 1.0f;
        gPlayerFile.soundFXVolume.value = 1.0f;
    }
    void TearDown() override {
        // Cleared before the base class takes its system down, so that gSound is not left pointing
        // at it.
        gSound.system = nullptr;
        VehicleSoundSet::ResetShared();
        gConfig.SetDefaults();
        SoundSystemTest::TearDown();
    }

    // The path is the one Load and BuildSamples look up relative to the current folder, which is
    // why the fixture changes into its scratch folder. Write the file before loading a set.
    void WriteShared(const std::string& text) { dir_.Write("SeasonData/Vehicles/zorvsounds.sfx", text); }

    // Three overlapping bands: 0..5000, 4000..9000, 8000..20000 rpm.
    static std::string ThreeBands() {
        std::string text;
        // Neighbouring bands overlap in 4000..5000 and 8000..9000 rpm; elsewhere a single band
        // covers the speed.
        const int limits[3][2] = {{0, 5000}, {4000, 9000}, {8000, 20000}};
        for (int b = 0; b < 3; ++b) {
            text += "VS_OUTSIDE_ENGINE_" + std::to_string(b + 1) + "=tone_" + std::to_string(b) + ".wav\n";
            text += "EngineRPMSound=" + std::to_string(b) +
                    "\n{\nMinimumRPM=" + std::to_string(limits[b][0]) +
                    "\nMaximumRPM=" + std::to_string(limits[b][1]) +
                    "\nNaturalRPM=" + std::to_string(static_cast<int>(kNatural[b])) + "\n}\n";
        }
        return text;
    }

    TempDir dir_;
    // Declared after dir_ because it needs the path, and destroyed before it, so the process has
    // left the folder by the time the folder goes away.
    ScopedCurrentDir cwd_{dir_.Path()};
    SoundOptionsScope options_;
};

// In an overlap the fraction f runs from 0 at the upper band's minimum to 1 at the lower band's
// maximum. The squares of the two gains add up to 1, so the loudness does not dip halfway: at 4500
// rpm f is 500 / 1000 = 0.5 and both gains are about 0.707.
TEST_F(VehicleSoundSetMixTest, TheEngineCrossfadesBetweenBandsWithConstantPower) {
    WriteShared(ThreeBands());
    VehicleSoundSet set;
    ASSERT_EQ(set.Load(), 0);
    ASSERT_EQ(set.Bank(false).count, 3);
    // The text gives limits for both views but names outside samples alone, and the count follows
    // the samples, not the limits.
    EXPECT_EQ(set.Bank(true).count, 0);
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    struct Case {
        float rpm;
        float gains[3]; // of the volume
    };
    const Case cases[] = {
        {3000.0f, {1.0f, 0.0f, 0.0f}},
        {4000.0f, {1.0f, 0.0f, 0.0f}},                       // the next band's minimum: f = 0
        {4500.0f, {std::sqrt(0.5f), std::sqrt(0.5f), 0.0f}}, // the middle of the overlap
        {5000.0f, {0.0f, 1.0f, 0.0f}},                       // band 0's maximum: f = 1
        {6000.0f, {0.0f, 1.0f, 0.0f}},
        {8500.0f, {0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}},
        {20000.0f, {0.0f, 0.0f, 1.0f}}, // the last band's maximum still plays
        {20001.0f, {0.0f, 0.0f, 0.0f}}, // above every band: silence
    };
    const EngineSoundBank& bank = set.Bank(false);
    for (const Case& c : cases) {
        // Calls the bank directly, so the gains are fractions of the 0.8 passed in, without the
        // throttle, rev and option factors that Update applies.
        bank.Mix(Speed(c.rpm), at, still, 0.8f);
        for (int b = 0; b < 3; ++b) {
            SoundSample* sample = set.Sample(b, false);
            if (c.gains[b] == 0.0f) {
                // A band with no share has its voice given up instead of being kept at gain 0.
                // Because the cases run on one set, this also checks that a band heard in the
                // previous case is stopped.
                EXPECT_EQ(sample->Voice(), nullptr) << c.rpm << " band " << b;
                continue;
            }
            ASSERT_NE(sample->Voice(), nullptr) << c.rpm << " band " << b;
            EXPECT_NEAR(sample->Gain(), 0.8f * c.gains[b], 1e-5f) << c.rpm << " band " << b;
            // Each band is pitched by its own natural speed. At 4500 rpm band 0 plays at 1.125 and
            // band 1 at 0.5625, so both samples represent the same engine speed.
            EXPECT_NEAR(sample->RateFactor(), c.rpm / kNatural[b], 1e-5f) << c.rpm << " band " << b;
        }
    }
    // What is heard: one tone at its rate, then the next band's tone at the same pitch factor.
    for (const float rpm : {3000.0f, 6000.0f, 15000.0f}) {
        bank.Mix(rpm * kRpm, at, still, 0.8f);
        const std::vector<float> mix = Frames(8 * kFrame);
        const int band = rpm < 5000.0f ? 0 : rpm < 9000.0f ? 1 : 2;
        // The first two frames are left out of the measurement, which lets the change from the
        // previous speed settle. The expected pitches are 150, 225 and 562.5 Hz.
        EXPECT_NEAR(DominantFrequency(mix, 2 * kFrame, 8 * kFrame, kRate, 50.0, 5000.0),
                    kToneHertz[band] * rpm / kNatural[band], 0.01 * kToneHertz[band])
            << rpm;
    }
}

TEST_F(VehicleSoundSetMixTest, BandsThatMeetAtOneSpeedGiveNoNotANumber) {
    // Band 0 ends exactly where band 1 begins: at that speed the crossfade's fraction would be 0 / 0.
    WriteShared("VS_OUTSIDE_ENGINE_1=tone_0.wav\nVS_OUTSIDE_ENGINE_2=tone_1.wav\n"
                "EngineRPMSound=0\n{\nMinimumRPM=0\nMaximumRPM=6000\nNaturalRPM=4000\n}\n"
                "EngineRPMSound=1\n{\nMinimumRPM=6000\nMaximumRPM=12000\nNaturalRPM=8000\n}\n");
    VehicleSoundSet set;
    set.Load();
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float still[3] = {};
    // Speed gives exactly the float stored for both limits. With kRpm the value might fall just
    // beside the limit and miss the case under test.
    set.Bank(false).Mix(Speed(6000.0f), at, still, 0.8f);
    SoundSample* low = set.Sample(0, false);
    SoundSample* high = set.Sample(1, false);
    ASSERT_NE(low->Voice(), nullptr);
    EXPECT_FLOAT_EQ(low->Gain(), 0.8f) << "band 0 alone, as at the start of any overlap";
    EXPECT_EQ(high->Voice(), nullptr);
    const std::vector<float> mix = Frames(8 * kFrame);
    EXPECT_TRUE(AllFinite(mix));
    EXPECT_GT(ChannelRms(mix, 0, 2 * kFrame, 8 * kFrame), 0.01);
    // Neither a speed that is not a number nor an infinite one plays anything or poisons the mix.
    for (const float speed : {std::nanf(""), INFINITY}) {
        set.Bank(false).Mix(speed, at, still, 0.8f);
        EXPECT_EQ(low->Voice(), nullptr);
        EXPECT_EQ(high->Voice(), nullptr);
    }
    EXPECT_TRUE(AllFinite(Frames(4 * kFrame)));
}

TEST_F(VehicleSoundSetMixTest, EngineSamplesCountUpToTheFirstMissingOne) {
    // ENGINE_1 has no name: the count is 0 and no engine is heard, though ENGINE_2 exists.
    WriteShared("VS_OUTSIDE_ENGINE_2=tone_1.wav\n"
                "EngineRPMSound=1\n{\nMinimumRPM=0\nMaximumRPM=20000\nNaturalRPM=8000\n}\n");
    VehicleSoundSet set;
    VehicleSoundState car;
    set.Load();
    // The count is the length of the unbroken run from ENGINE_1. The sample of ENGINE_2 is created
    // all the same, as the next assertion shows, but it lies beyond the count and is not mixed.
    EXPECT_EQ(set.Bank(false).count, 0);
    ASSERT_NE(set.Sample(1, false), nullptr);
    // 8000 rpm is well inside the limits given for band 1, so the silence comes from the count and
    // not from the speed.
    car.engineSpeed = 8000.0f * kRpm;
    set.Update(car);
    EXPECT_EQ(set.Sample(1, false)->Voice(), nullptr);
    EXPECT_LT(ChannelRms(Frames(4 * kFrame), 0, 0, 4 * kFrame), 1e-6);
}

TEST_F(VehicleSoundSetMixTest, SamplesTakeTheirGroupsFalloffAndStayWhenTheirFileIsMissing) {
    WriteShared("EngineRange=50 EngineShape=0.3 EngineAmbient=5\n"
                "OtherRange=0 OtherAmbient=2\n"
                "VS_OUTSIDE_ENGINE_1=tone_0.wav\nVS_OUTSIDE_SHIFT_UP_1=click.wav\n"
                "VS_OUTSIDE_WIND_NOISE=no_such_file.wav\nVS_INSIDE_HORN=tone_2.wav\n");
    VehicleSoundSet set;
    // The first call builds the tables and returns 0. Calling again on a built set returns 1 and
    // leaves the samples alone.
    EXPECT_EQ(set.BuildSamples(), 0);
    EXPECT_EQ(set.BuildSamples(), 1) << "the tables exist: nothing done";
    SoundSample* engine = set.Sample(0, false);
    ASSERT_NE(engine, nullptr);
    EXPECT_FLOAT_EQ(engine->distanceScale, 1.0f / 50.0f);
    // The scale is 1 / range and the offset 1 - ambient / range, here 1 / 50 = 0.02 and 1 - 5 / 50
    // = 0.9.
    EXPECT_FLOAT_EQ(engine->distanceOffset, 1.0f - 5.0f / 50.0f);
    EXPECT_FLOAT_EQ(engine->curveShape, 0.3f);
    EXPECT_EQ(engine->Mode(), 1);
    SoundSample* shift = set.Sample(12, false);
    ASSERT_NE(shift, nullptr);
    EXPECT_FLOAT_EQ(shift->distanceScale, 1.0f / 70.0f) << "the shift group's default range";
    EXPECT_EQ(shift->Mode(), 0);
    SoundSample* wind = set.Sample(5, false);
    ASSERT_NE(wind, nullptr) << "kept though its file is missing";
    EXPECT_FALSE(wind->HasData());
    EXPECT_FLOAT_EQ(wind->distanceScale, 1.0f) << "a range of 0 reads as 1";
    // With the range read as 1 and an ambient of 2 the offset is 1 - 2 / 1 = -1. Dividing by the 0
    // in the file would have given an infinity.
    EXPECT_FLOAT_EQ(wind->distanceOffset, -1.0f);
    EXPECT_NE(set.Sample(43, true), nullptr);
    // A name belongs to the view its key gives: the horn was named for the inside and has no
    // outside sample.
    EXPECT_EQ(set.Sample(43, false), nullptr);
    // The search folder finds the names below the vehicle sound folder; the samples share their data.
    EXPECT_TRUE(engine->HasData());
    VehicleSoundSet second;
    second.Load();
    EXPECT_EQ(second.Sample(0, false)->Data(), engine->Data());
    set.ReleaseSamples();
    EXPECT_EQ(set.Sample(0, false), nullptr);
    EXPECT_FALSE(set.IsLoaded());
    // The data is shared between sets, so releasing one set must not take it from another that
    // still plays it.
    EXPECT_TRUE(second.Sample(0, false)->HasData());
}

// A shared sound set that cannot be read, or a sound it names that cannot be played, leaves the cars (or
// that sound) silent: the player is told once which file, however many cars load the set.
TEST_F(VehicleSoundSetMixTest, AMissingSetOrSoundIsToldOnce) {
    const std::string trace = dir_.File("trace.txt");
    // Opens trace.txt in the scratch folder. The log is closed again before the file is read, so
    // that the messages are complete on disk.
    gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    VehicleSoundSet first;
    EXPECT_EQ(first.BuildSamples(), 0);
    VehicleSoundSet second;
    EXPECT_EQ(second.BuildSamples(), 0);
    gTraceLog.Close();
    const std::string missing = ReadAll(trace);
    const std::string said = "zorvsounds.sfx cannot be read";
    ASSERT_NE(missing.find(said), std::string::npos) << missing;
    // Searches again from just behind the first hit. Two sets were built, so a second hit would
    // mean that each car repeats the message.
    EXPECT_EQ(missing.find(said, missing.find(said) + 1), std::string::npos) << missing;

    // Forgets the failed read, so the third set reads the file that now exists.
    VehicleSoundSet::ResetShared();
    WriteShared("VS_OUTSIDE_ENGINE_1=tone_0.wav\nVS_OUTSIDE_WIND_NOISE=no_such_file.wav\n");
    gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    VehicleSoundSet third;
    EXPECT_EQ(third.BuildSamples(), 0);
    gTraceLog.Close();
    const std::string sound = ReadAll(trace);
    EXPECT_NE(sound.find("The sound file NO_SUCH_FILE.WAV cannot be played"), std::string::npos) << sound;
    // The playable sound must not be mentioned, and neither must the shared file, which was read
    // without trouble this time.
    EXPECT_EQ(sound.find("TONE_0.WAV"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("zorvsounds.sfx"), std::string::npos) << sound;
}

// A sound file that reads but names no sound (emptied, garbage) or holds lines no rule takes is told once,
// with the file and the first such line; the good lines still count.
TEST_F(VehicleSoundSetMixTest, ASoundFileNamingNoSoundOrWithUnknownLinesIsTold) {
    struct Case {
        const char* text;
        const char* said;
    };
    // An empty file and one of pure garbage give the same message. In the third text two lines fit
    // no rule, ENGINE_9 and the misspelt range key; the message quotes the first in upper case and
    // counts both.
    const Case cases[] = {
        {"", "zorvsounds.sfx names no sound (emptied or damaged)"},
        {"\x01\x7f garbage ]]] ==\n", "zorvsounds.sfx names no sound (emptied or damaged)"},
        {"VS_OUTSIDE_ENGINE_1=tone_0.wav\nVS_OUTSIDE_ENGINE_9=tone_1.wav\nEngineRnage=75\n",
         "zorvsounds.sfx: \"VS_OUTSIDE_ENGINE_9=TONE_1.WAV\" is no sound key or slot: skipped (2 such "
         "lines)"},
    };
    const std::string trace = dir_.File("trace.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first two cases expect the same words, so the shared state is reset and the log
        // reopened for each case; otherwise the second message would be withheld or counted
        // together with the first.
        VehicleSoundSet::ResetShared();
        WriteShared(c.text);
        gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
        VehicleSoundSet first;
        EXPECT_EQ(first.BuildSamples(), 0);
        VehicleSoundSet second;
        EXPECT_EQ(second.BuildSamples(), 0);
        gTraceLog.Close();
        const std::string told = ReadAll(trace);
        ASSERT_NE(told.find(c.said), std::string::npos) << told;
        EXPECT_EQ(told.find(c.said, told.find(c.said) + 1), std::string::npos) << told;
    }
}

TEST_F(VehicleSoundSetMixTest, TheEngineIsAsLoudAsThrottleAndRevsMakeIt) {
    WriteShared(ThreeBands());
    // A slot borrowed from the global manager. Its flags and the player pointer are saved here and
    // restored at the end of the test.
    VehicleSlot& slot = gDynMan.slots[7];
    const uint32_t savedFlags = slot.flags;
    VehicleSlot* const savedPlayer = gDynMan.player;
    VehicleSoundSet set;
    VehicleSoundState car;
    car.owner = &slot;
    set.Load(&slot);
    car.engineSpeedRange[0] = 4000.0f * kRpm;
    car.engineSpeedRange[1] = 20000.0f * kRpm;
    car.UpdateRpmScale();
    EXPECT_FLOAT_EQ(car.rpmScale, 1.0f / (16000.0f * kRpm));
    // Update plays nothing for an owner that is not in the world, as the end of this test shows,
    // so the flag must be set before the volumes can be measured.
    slot.flags |= VehicleSlot::kFlagInWorld;
    gPlayerFile.engineVolume.value = 0.8f;
    gPlayerFile.playerVolumeRatio.value = 0.9f;
    gPlayerFile.otherVolumeRatio.value = 0.7f;
    struct Case {
        bool player;
        float rpm;
        float throttle;
        float volume;
    };
    // Revs 12000 of the range 4000..20000: fraction 0.5. Player: (0.2 + 0.5 t^2 + 0.3 r) x 0.8 x 0.9;
    // other cars: (0.5 + 0.3 t + 0.2 r) x 0.7 x 0.8.
    const Case cases[] = {
        {true, 12000.0f, 1.0f, (0.2f + 0.5f + 0.15f) * 0.72f},
        {true, 12000.0f, 0.5f, (0.2f + 0.125f + 0.15f) * 0.72f},
        {false, 12000.0f, 0.5f, (0.5f + 0.15f + 0.1f) * 0.56f},
        {false, 2000.0f, 0.0f, 0.5f * 0.56f}, // below the range: fraction 0
    };
    for (const Case& c : cases) {
        // The same slot is heard as the player or as another car purely by whether gDynMan.player
        // points at it.
        gDynMan.player = c.player ? &slot : nullptr;
        car.engineSpeed = c.rpm * kRpm;
        car.throttle = c.throttle;
        set.Update(car);
        // 2000 and 12000 rpm each lie in a single band, so no crossfade factor enters the gain.
        const int band = c.rpm < 5000.0f ? 0 : 2;
        ASSERT_NE(set.Sample(band, false)->Voice(), nullptr) << c.rpm;
        EXPECT_NEAR(set.Sample(band, false)->Gain(), c.volume, 1e-5f) << c.player << " " << c.throttle;
    }
    // A stopped engine is silent; a car out of the world plays nothing and keeps its requests.
    car.engineSpeed = 0.0f;
    set.Update(car);
    EXPECT_EQ(set.Sample(0, false)->Voice(), nullptr);
    slot.flags &= ~VehicleSlot::kFlagInWorld;
    car.engineSpeed = 3000.0f * kRpm;
    set.Update(car);
    EXPECT_EQ(set.Sample(0, false)->Voice(), nullptr);
    set.ReleaseSamples();
    slot.flags = savedFlags;
    gDynMan.player = savedPlayer;
}

TEST_F(VehicleSoundSetMixTest, LoopsLastWhileRequestedAndOneShotsPlayToTheirEnd) {
    WriteShared("VS_OUTSIDE_WIND_NOISE=tone_0.wav\nVS_OUTSIDE_SHIFT_UP_1=click.wav\n"
                "VS_OUTSIDE_TRACTION_CONTROL=tone_1.wav\nVS_OUTSIDE_SCRAPING=tone_2.wav\n");
    VehicleSoundSet set;
    VehicleSoundState car;
    set.Load();
    gPlayerFile.soundFXVolume.value = 0.5f;
    // The wind: requested this frame, heard; not requested the next, stopped.
    car.Trigger(VehicleSoundState::kSlotWind, 1, 0.8f, 1.0f);
    set.Update(car);
    SoundSample* wind = set.Sample(VehicleSoundState::kSlotWind, false);
    ASSERT_NE(wind->Voice(), nullptr);
    EXPECT_FLOAT_EQ(wind->Gain(), 0.4f) << "x SoundFX Volume";
    // Update consumes the request. A loop has to be triggered again before each update that should
    // keep it going.
    EXPECT_EQ(car.requests[VehicleSoundState::kSlotWind].pending, 0);
    EXPECT_GT(ChannelRms(Frames(4 * kFrame), 0, kFrame, 4 * kFrame), 0.01);
    // No request was made since the last update, and for a looping slot that alone stops the
    // voice.
    set.Update(car);
    EXPECT_EQ(wind->Voice(), nullptr);
    // A gear change plays on after its frame.
    car.Trigger(12, 1, 1.0f, 1.0f);
    set.Update(car);
    // This second update has no request for the slot either, but a one-shot in mode 0 is left to
    // run out.
    set.Update(car);
    EXPECT_NE(set.Sample(12, false)->Voice(), nullptr);
    EXPECT_GT(ChannelRms(Frames(2 * kFrame), 0, 0, 2 * kFrame), 0.01);
    // Traction control is as loud as the engine lets it be: no engine, no traction sound.
    car.Trigger(VehicleSoundState::kSlotTraction, 1, 1.0f, 1.0f);
    set.Update(car);
    EXPECT_EQ(set.Sample(VehicleSoundState::kSlotTraction, false)->Voice(), nullptr);
    // The body's scraping becomes a request where it scrapes, carried into the world by the car's pose.
    car.scrapeIntensity = 0.6f;
    car.scrapePitch = 1.1f;
    car.scrapePosition[0] = 1.0f;
    car.position[2] = 10.0f;
    // A half turn about the vertical axis. The scrape at (1, 0, 0) on the body turns to (-1, 0, 0)
    // and, with the car at (0, 0, 10), ends up at (-1, 0, 10) in the world.
    car.orientation = Matrix3{{{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}};
    set.Update(car);
    SoundSample* scrape = set.Sample(VehicleSoundState::kSlotScraping, false);
    ASSERT_NE(scrape->Voice(), nullptr);
    EXPECT_FLOAT_EQ(scrape->Gain(), 0.3f);
    EXPECT_FLOAT_EQ(scrape->RateFactor(), 1.1f);
    // Confirms that the listener's right is +x, which the comparison of the two channels below
    // depends on.
    const float listenerRight = system->ListenerRight(0);
    EXPECT_FLOAT_EQ(listenerRight, 1.0f);
    const std::vector<float> mix = Frames(4 * kFrame);
    EXPECT_GT(ChannelRms(mix, 0, kFrame, 4 * kFrame), ChannelRms(mix, 1, kFrame, 4 * kFrame))
        << "the car turned about: its left side (+x) is at world -x, the listener's left";
}

TEST_F(VehicleSoundSetMixTest, TheViewChosenIsHeardAndTheOtherFallsSilent) {
    // The views use different tones, 200 Hz inside and 450 Hz outside, so the rendered pitch tells
    // which one is heard.
    WriteShared("VS_INSIDE_WIND_NOISE=tone_0.wav\nVS_OUTSIDE_WIND_NOISE=tone_2.wav\n");
    VehicleSoundSet set;
    VehicleSoundState car;
    set.Load();
    car.Trigger(VehicleSoundState::kSlotWind, 1, 1.0f, 1.0f);
    set.Update(car);
    ASSERT_NE(set.Sample(VehicleSoundState::kSlotWind, false)->Voice(), nullptr);
    // The graphics' view puts the car inside; its samples follow at the next update.
    car.inCarMode = 1;
    set.Update(car);
    EXPECT_EQ(set.Sample(VehicleSoundState::kSlotWind, false)->Voice(), nullptr);
    // The earlier request was used up by the first update, so the inside sample needs a new one.
    car.Trigger(VehicleSoundState::kSlotWind, 1, 1.0f, 1.0f);
    set.Update(car);
    EXPECT_NE(set.Sample(VehicleSoundState::kSlotWind, true)->Voice(), nullptr);
    const std::vector<float> mix = Frames(6 * kFrame);
    EXPECT_NEAR(DominantFrequency(mix, kFrame, 6 * kFrame, kRate, 50.0, 5000.0), kToneHertz[0], 2.0);
}

// The program reads a loaded car's samples through its link, unless the session is headless: nobody hears
// the cars of a dedicated host or a benchmark.
TEST_F(VehicleSoundSetMixTest, ACarsSamplesAreReadOnlyWhenTheSessionCanBeHeard) {
    WriteShared(ThreeBands());
    ASSERT_NE(VehicleSlot::links.loadSounds, nullptr);
    VehicleSlot& slot = gDynMan.slots[7];
    const int savedNumber = slot.slotNumber;
    // The link finds the set by the slot's number, so it must match the index used for vehicleSets
    // just below.
    slot.slotNumber = 7;
    VehicleSoundSet& set = gSound.vehicleSets[7];
    // The set is global and may hold samples from before; released first, IsLoaded can turn true
    // through the link alone.
    set.ReleaseSamples();
    const bool wasHeadless = gSession.headless;
    gSession.headless = true;
    VehicleSlot::links.loadSounds(slot);
    EXPECT_FALSE(set.IsLoaded());
    gSession.headless = false;
    VehicleSlot::links.loadSounds(slot);
    EXPECT_TRUE(set.IsLoaded());
    // vehicleSets outlives the test, so its samples are released while the fixture's sound system
    // is still there.
    set.ReleaseSamples();
    gSession.headless = wasHeadless;
    slot.slotNumber = savedNumber;
}

TEST_F(VehicleSoundSetMixTest, WithoutASoundSystemNothingIsMadeAndEverythingIsSafe) {
    WriteShared(ThreeBands());
    gSound.system = nullptr;
    VehicleSoundSet set;
    VehicleSoundState car;
    // Load still succeeds and marks the set as loaded, but its slots stay without samples, and
    // callers must expect null from Sample.
    EXPECT_EQ(set.Load(), 0);
    EXPECT_TRUE(set.IsLoaded());
    for (int slot = 0; slot < VehicleSoundSet::kSlotCount; ++slot) {
        EXPECT_EQ(set.Sample(slot, false), nullptr);
    }
    // A running engine, a pending loop and then a change of view take Update through its main
    // paths with null samples throughout.
    car.engineSpeed = 5000.0f * kRpm;
    car.Trigger(VehicleSoundState::kSlotWind, 1, 1.0f, 1.0f);
    set.Update(car);
    EXPECT_EQ(car.requests[VehicleSoundState::kSlotWind].pending, 0) << "a request with no sample is dropped";
    car.inCarMode = 1;
    set.Update(car);
    set.ReleaseSamples();
}

} // namespace
