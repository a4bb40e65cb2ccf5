#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/sound_system.h"
#include "core/config.h"
#include "platform/audio/audio_device.h"
#include "platform/movie/movie.h"
#include "platform/movie/writer/movie_writer.h"
#include "presentation/vidman.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace movie_sound_test {

namespace {

using platform::movie::Movie;
using platform::movie::SoundOutput;

constexpr int32_t kRate = 44100;      // the sound system's rate at its default quality
constexpr int32_t kTrackRate = 22050; // the movies' sound tracks, converted on the way
constexpr int32_t kFps = 10;
constexpr int32_t kFrames = 20;
constexpr int32_t kPeriod = kRate / kFps; // mix frames per picture

// A movie of 20 pictures at 10 per second, 16 x 16: with a stereo sound track of 300 Hz for its first
// second and 600 Hz for its second, at a peak of 0.5, or without sound.
std::string WriteClip(TempDir& dir, const char* name, bool withSound) {
    platform::movie::WriterFormat format;
    format.width = 16;
    format.height = 16;
    format.framesPerSecond = kFps;
    std::vector<uint32_t> pixels(static_cast<size_t>(16 * 16 * kFrames), 0xFF336699);
    std::vector<int16_t> sound;
    if (withSound) {
        format.soundChannels = 2;
        format.soundRate = kTrackRate;
        const std::vector<int16_t> low = MakeTone(kTrackRate, 2, kTrackRate, 300.0, 0.5);
        const std::vector<int16_t> high = MakeTone(kTrackRate, 2, kTrackRate, 600.0, 0.5);
        sound = low;
        sound.insert(sound.end(), high.begin(), high.end());
    }
    const std::string path = dir.File(name);
    std::string error;
    EXPECT_TRUE(platform::movie::WriteMovie(path.c_str(), format, pixels, &error, sound)) << error;
    return path;
}

// The sound manager entered on a loopback device in a scratch folder, the movie output reached through the
// program's link, as the video manager reaches it.
class MovieSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSystem::Instance().SetLoopbackOutput(true);
        SoundSystem::Instance().SetQuality(2);
        gConfig.SetDefaults();
        ASSERT_EQ(gSound.Enter(), 0);
        ASSERT_NE(gSound.system, nullptr);
        ASSERT_NE(VidMan::links.movieSoundDriver, nullptr);
        output = static_cast<const SoundOutput*>(VidMan::links.movieSoundDriver());
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->rate, kRate);
    }
    void TearDown() override {
        gSound.Exit();
        const SoundHooks hooks = gSound.hooks;
        gSound = Sound();
        gSound.hooks = hooks;
        SoundSystem::Instance().SetLoopbackOutput(false);
        gConfig.SetDefaults();
    }

    // Plays every picture on the movie's clock, rendering one picture's time of the mix after each.
    std::vector<float> Play(Movie& movie, int32_t extraPeriods = 0) {
        double now = 0.0;
        movie.SetTimeSource([&now] { return now; });
        std::vector<float> mix;
        for (int32_t i = 0; i < kFrames + extraPeriods; ++i) {
            now = static_cast<double>(i) / kFps;
            if (i < kFrames) {
                EXPECT_TRUE(movie.FrameDue());
                EXPECT_TRUE(movie.DecodeFrame());
                // After the last picture the movie starts over (and its sound with it).
                written = movie.SoundFramesWritten();
                movie.NextFrame();
            }
            std::vector<float> part(2 * static_cast<size_t>(kPeriod));
            gSound.system->Device()->Render(part.data(), kPeriod);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }

    TempDir dir_;
    const SoundOutput* output = nullptr;
    int64_t written = 0; // sound frames written by the last picture Play showed
};

// While the pictures play, the mix holds the movie's sound of the same time: 300 Hz under the first second
// of pictures, 600 Hz under the second, at the track's level times the movie's volume; once the pictures
// and the short lead of sound beyond them are over, the mix is silent.
TEST_F(MovieSoundTest, TheMixHoldsTheMoviesSoundInStepWithItsPictures) {
    const std::string path = WriteClip(dir_, "clip.mkv", true);
    for (const float volume : {1.0f, 0.5f}) {
        std::string error;
        std::unique_ptr<Movie> movie = Movie::Open(path.c_str(), 0, &error, output);
        ASSERT_NE(movie, nullptr) << error;
        ASSERT_TRUE(movie->HasSound());
        movie->SetVolume(0, static_cast<int32_t>(volume * 32768.0f));
        const std::vector<float> mix = Play(*movie, 10);
        // Picture i's period of the mix is the track from i / 10 s; each check keeps clear of the change.
        for (int32_t i : {1, 5, 8}) {
            const size_t from = static_cast<size_t>(i * kPeriod + 200);
            const size_t to = static_cast<size_t>((i + 1) * kPeriod);
            EXPECT_NEAR(ToneFrequency(mix, 0, from, to, kRate), 300.0, 3.0) << i;
            EXPECT_NEAR(ChannelRms(mix, 1, from, to), volume * 0.5 / std::sqrt(2.0), 0.01) << i;
        }
        for (int32_t i : {11, 15, 18}) {
            const size_t from = static_cast<size_t>(i * kPeriod + 200);
            const size_t to = static_cast<size_t>((i + 1) * kPeriod);
            EXPECT_NEAR(ToneFrequency(mix, 1, from, to, kRate), 600.0, 6.0) << i;
        }
        // Written up to the last picture's end and the lead: the whole two seconds, then nothing more.
        EXPECT_NEAR(static_cast<double>(written), 2.0 * kRate, 8.0);
        EXPECT_LT(ChannelRms(mix, 0, static_cast<size_t>(21 * kPeriod), static_cast<size_t>(30 * kPeriod)),
                  1e-6);
    }
}

// The sound written runs ahead of the pictures by no more than the lead: after picture i the output has
// the track up to the end of that picture and the lead.
TEST_F(MovieSoundTest, SoundRunsAheadOfThePicturesByTheLeadOnly) {
    const std::string path = WriteClip(dir_, "clip.mkv", true);
    std::unique_ptr<Movie> movie = Movie::Open(path.c_str(), 0, nullptr, output);
    ASSERT_NE(movie, nullptr);
    double now = 0.0;
    movie->SetTimeSource([&now] { return now; });
    for (int32_t i = 0; i < 12; ++i) {
        now = static_cast<double>(i) / kFps;
        ASSERT_TRUE(movie->FrameDue());
        ASSERT_TRUE(movie->DecodeFrame());
        const double due = (static_cast<double>(i + 1) / kFps + Movie::kSoundLead) * kRate;
        EXPECT_NEAR(static_cast<double>(movie->SoundFramesWritten()), due, 2.0) << i;
        movie->NextFrame();
    }
}

// A movie without a sound track, a sound output the movie cannot use and a damaged file all play their
// pictures silent (or are refused), and nothing that is not a number reaches the mix.
TEST_F(MovieSoundTest, MoviesWithoutUsableSoundPlaySilent) {
    const std::string mute = WriteClip(dir_, "mute.mkv", false);
    std::unique_ptr<Movie> movie = Movie::Open(mute.c_str(), 0, nullptr, output);
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->HasSound());
    std::vector<float> mix = Play(*movie);
    EXPECT_LT(ChannelRms(mix, 0, 0, mix.size() / 2), 1e-6);
    EXPECT_EQ(movie->SoundFramesWritten(), 0);

    const std::string clip = WriteClip(dir_, "clip.mkv", true);
    SoundOutput unusable = *output;
    unusable.rate = 1000;
    movie = Movie::Open(clip.c_str(), 0, nullptr, &unusable);
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->HasSound()) << "a rate no track converts to";
    unusable = *output;
    unusable.open = [](void*) -> void* { return nullptr; };
    movie = Movie::Open(clip.c_str(), 0, nullptr, &unusable);
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(movie->HasSound()) << "an output without a channel";

    // Bytes of the file overwritten all through it: refused, or played without harm.
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t stride : {97u, 331u, 1009u}) {
        std::string damaged = bytes;
        for (size_t at = 64; at < damaged.size(); at += stride) {
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        }
        dir_.Write("damaged.mkv", damaged);
        movie = Movie::Open(dir_.File("damaged.mkv").c_str(), 0, nullptr, output);
        if (movie == nullptr) {
            continue;
        }
        double now = 0.0;
        movie->SetTimeSource([&now] { return now; });
        for (int32_t i = 0; i < kFrames; ++i) {
            now = static_cast<double>(i) / kFps;
            movie->FrameDue();
            movie->DecodeFrame();
            movie->NextFrame();
            std::vector<float> part(2 * static_cast<size_t>(kPeriod));
            gSound.system->Device()->Render(part.data(), kPeriod);
            ASSERT_TRUE(AllFinite(part)) << stride;
        }
        movie.reset();
    }
}

// A movie cut short plays the sound it has: the first second's tone, then silence, while its pictures
// run out; cut inside its header, the file is not a movie at all.
TEST_F(MovieSoundTest, ACutMoviePlaysTheSoundItHas) {
    const std::string clip = WriteClip(dir_, "clip.mkv", true);
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir_.Write("head.mkv", bytes.substr(0, 40));
    EXPECT_EQ(Movie::Open(dir_.File("head.mkv").c_str(), 0, nullptr, output), nullptr);

    dir_.Write("half.mkv", bytes.substr(0, bytes.size() * 45 / 100));
    std::unique_ptr<Movie> movie = Movie::Open(dir_.File("half.mkv").c_str(), 0, nullptr, output);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->HasSound());
    const int32_t pictures = movie->FrameCount();
    ASSERT_LT(pictures, kFrames);
    ASSERT_GE(pictures, 4);
    double now = 0.0;
    movie->SetTimeSource([&now] { return now; });
    std::vector<float> mix;
    // The pictures it has, then time for what was written to play out.
    for (int32_t i = 0; i < pictures + 5; ++i) {
        now = static_cast<double>(i) / kFps;
        if (i < pictures) {
            movie->FrameDue();
            movie->DecodeFrame();
            written = movie->SoundFramesWritten();
            movie->NextFrame();
        }
        std::vector<float> part(2 * static_cast<size_t>(kPeriod));
        gSound.system->Device()->Render(part.data(), kPeriod);
        mix.insert(mix.end(), part.begin(), part.end());
    }
    EXPECT_NEAR(ToneFrequency(mix, 0, 200, static_cast<size_t>(3 * kPeriod), kRate), 300.0, 3.0);
    EXPECT_GT(written, kRate / 4);
    EXPECT_LT(written, 2 * kRate);
    EXPECT_LT(ChannelRms(mix, 0, mix.size() / 2 - static_cast<size_t>(kPeriod), mix.size() / 2), 1e-6);
}

} // namespace

} // namespace movie_sound_test
