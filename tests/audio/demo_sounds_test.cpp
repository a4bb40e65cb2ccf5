// The demo content's sounds: what tools/makesounds makes is what data/demo holds, and the figures of what
// it made hold (the engine's pitch at each sample's speed, seamless loops, the sound sets naming files that
// exist, speech and music that decode to sound).
#include "lib/demo_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"
#include "lib/sound_synth.h"
#include "platform/audio/pcm_sound.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo(VARONDA_DEMO_DIR);

std::vector<float> Stereo(const std::vector<double>& mono) {
    std::vector<float> out(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        out[2 * i] = out[2 * i + 1] = static_cast<float>(mono[i]);
    }
    return out;
}

// The committed file below the demo folder whose path matches without regard to letter case, as the game
// finds it; "" when there is none.
std::string FindNoCase(const std::string& relative) {
    fs::path at = kDemo;
    std::string rest = relative;
    for (char& c : rest) {
        c = c == '\\' ? '/' : c;
    }
    size_t start = 0;
    while (start < rest.size()) {
        const size_t end = rest.find('/', start);
        const std::string part =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool found = false;
        if (fs::is_directory(at)) {
            for (const fs::directory_entry& e : fs::directory_iterator(at)) {
                const std::string name = e.path().filename().string();
                if (name.size() == part.size() &&
                    std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                    })) {
                    at = e.path();
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return "";
        }
        start = end == std::string::npos ? rest.size() : end + 1;
    }
    return at.string();
}

TEST(DemoSounds, TheCommittedFilesAreWhatTheToolMakes) {
    std::vector<tools::DemoSound> sounds;
    std::string error;
    ASSERT_TRUE(tools::BuildDemoSounds(sounds, &error)) << error;
    size_t total = 0;
    for (const tools::DemoSound& sound : sounds) {
        EXPECT_EQ(ReadAll((kDemo / sound.path).string()), sound.bytes)
            << sound.path << ": run makesounds data/demo";
        total += sound.bytes.size();
    }
    EXPECT_LT(total, 1500u * 1024u) << "the demo's sounds stay small";
    // Made again, the same bytes.
    const std::vector<tools::DemoSound> again = tools::BuildSynthesisedSounds();
    for (const tools::DemoSound& sound : again) {
        EXPECT_EQ(ReadAll((kDemo / sound.path).string()), sound.bytes) << sound.path;
    }
}

TEST(DemoSounds, EachEngineSampleSoundsItsFiringFrequencyAndLoopsWithoutASeam) {
    for (int band = 0; band < tools::kDemoEngineBandCount; ++band) {
        for (const bool inside : {true, false}) {
            const std::vector<double> sample = tools::DemoEngineSample(band, inside);
            ASSERT_EQ(sample.size(), static_cast<size_t>(tools::kDemoEngineLoopFrames));
            // Twice round the loop, as a looping voice plays it.
            std::vector<double> twice = sample;
            twice.insert(twice.end(), sample.begin(), sample.end());
            const std::vector<float> stereo = Stereo(twice);
            const double firing = tools::kDemoEngineBands[band].natural * tools::kDemoCylinders / 120.0;
            EXPECT_NEAR(DominantFrequency(stereo, 0, twice.size(), tools::kDemoEngineRate, 50.0, 10000.0),
                        firing, 0.005 * firing)
                << "band " << band << (inside ? " inside" : " outside");
            // The step across the seam is no larger than the steps inside the loop.
            double largest = 0.0;
            for (size_t i = 1; i < sample.size(); ++i) {
                largest = std::max(largest, std::fabs(sample[i] - sample[i - 1]));
            }
            EXPECT_LE(std::fabs(sample.front() - sample.back()), largest) << band;
            EXPECT_LT(tools::Peak(sample), 1.0) << band;
        }
    }
}

TEST(DemoSounds, TheSoundSetsNameTheCarsEngineBandsAndFilesThatExist) {
    VehicleSoundSet::ResetShared();
    VehicleSoundSet::NameTable inside;
    VehicleSoundSet::NameTable outside;
    EngineSoundBank insideBank;
    EngineSoundBank outsideBank;
    ASSERT_EQ(VehicleSoundSet::ParseSfx((kDemo / "SeasonData/Vehicles/zorvsounds.sfx").c_str(), inside,
                                        outside, insideBank, outsideBank),
              0);
    ASSERT_EQ(VehicleSoundSet::ParseSfx((kDemo / "SeasonData/Vehicles/Demo/Demo.sfx").c_str(), inside,
                                        outside, insideBank, outsideBank),
              0);
    for (int b = 0; b < tools::kDemoEngineBandCount; ++b) {
        const tools::DemoEngineBand& band = tools::kDemoEngineBands[b];
        for (const EngineSoundBank* bank : {&insideBank, &outsideBank}) {
            EXPECT_FLOAT_EQ(bank->bands[b].minimum,
                            static_cast<float>(band.minimum * VehicleSoundState::kRpmToRadians));
            EXPECT_FLOAT_EQ(bank->bands[b].maximum,
                            static_cast<float>(band.maximum * VehicleSoundState::kRpmToRadians));
            EXPECT_FLOAT_EQ(bank->bands[b].inverseNatural,
                            static_cast<float>(1.0 / (band.natural * VehicleSoundState::kRpmToRadians)));
        }
        // Each band overlaps the next, so the engine is never silent between two samples.
        if (b + 1 < tools::kDemoEngineBandCount) {
            EXPECT_LT(tools::kDemoEngineBands[b + 1].minimum, band.maximum);
        }
    }
    // Every slot is named for both views, and every name is a file below the vehicle sound folder.
    for (int slot = 0; slot < VehicleSoundSet::kSlotCount; ++slot) {
        for (const VehicleSoundSet::NameTable* names : {&inside, &outside}) {
            const char* name = (*names)[static_cast<size_t>(slot)].name.Text();
            ASSERT_NE(name[0], '\0') << VehicleSoundSet::SlotName(slot);
            const std::string file = FindNoCase(std::string("Audio/Vehicle/") + name);
            ASSERT_FALSE(file.empty()) << name;
            const std::string bytes = ReadAll(file);
            EXPECT_NE(
                platform::audio::DecodeSound(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                nullptr)
                << name;
        }
    }
    // The demo car's catalogue entry names its own file.
    EXPECT_NE(ReadAll((kDemo / "SeasonData/Vehicles/Demo/Demo.veh").string()).find("Sounds=\"Demo.sfx\""),
              std::string::npos);
    VehicleSoundSet::ResetShared();
}

TEST(DemoSounds, TheTrackNoticeRadioAndMusicFilesHoldSound) {
    // The files the sound manager and the ambient emitters ask for, by the names they ask with.
    const char* const files[] = {
        "Audio/Ambient/fans_normal_1.wav", "Audio/Ambient/air_horns_1.wav",   "Audio/Ambient/air_horns_2.wav",
        "Audio/Ambient/air_horns_3.wav",   "Audio/Ambient/announcer_1.wav",   "Audio/Ambient/pithorn.wav",
        "Audio/options/welcome.wav",       "Audio/options/playerJoined.wav",  "Audio/options/playerLeft.wav",
        "Audio/options/playerKicked.wav",  "Audio/options/chatMessageIn.wav", "Audio/ambient/thunder_1.wav",
        "Audio/ambient/thunder_2.wav",     "Audio/ambient/thunder_3.wav",     "Audio/Pit/pitSounds.mp3",
        "Audio/Music/demo_theme.mp3"};
    for (const char* file : files) {
        const std::string path = FindNoCase(file);
        ASSERT_FALSE(path.empty()) << file;
        const std::string bytes = ReadAll(path);
        const auto sound =
            platform::audio::DecodeSound(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ASSERT_NE(sound, nullptr) << file;
        double sum = 0.0;
        for (int16_t v : sound->samples) {
            sum += static_cast<double>(v) * v;
        }
        const double rms = std::sqrt(sum / static_cast<double>(sound->samples.size())) / 32768.0;
        EXPECT_GT(rms, 0.02) << file;
        EXPECT_GT(sound->Frames(), sound->rate / 10) << file;
    }
    // The menu music is a piece, not a jingle: over fifteen seconds, in stereo.
    const std::string music = ReadAll(FindNoCase("Audio/Music/demo_theme.mp3"));
    const auto piece =
        platform::audio::DecodeSound(reinterpret_cast<const uint8_t*>(music.data()), music.size());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->channels, 2);
    EXPECT_GT(piece->Frames(), 15 * piece->rate);
}

} // namespace
