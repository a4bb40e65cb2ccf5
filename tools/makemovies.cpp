// makemovies: writes the demo content's intro movies, "Intro.mkv" (played first, not skippable) and
// "IntroShort.mkv" (played after the legal notice, a key skips it), into a folder (made with its parents when
// missing): the name drawn in over a stripe that sweeps across, with a rising tone. FFmpeg's lossless encoder
// through the platform's movie writer; the same bytes each run.
//
//   makemovies FOLDER
//
// scripts/demo runs "makemovies data/demo/MOVIES" when the movies are missing or the tool is newer.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lib/images.h"
#include "lib/paint.h"
#include "platform/movie/writer/movie_writer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFramesPerSecond = 25;
constexpr int kSoundRate = 22050;

// frames frames of the intro; the stripe crosses in the first half, the name appears in the second.
std::vector<uint32_t> Frames(int frames, uint32_t stripe) {
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(frames) * kWidth * kHeight);
    for (int f = 0; f < frames; ++f) {
        tools::Image image(kWidth, kHeight, 0xFF081020);
        const int sweep = std::min(kWidth, (2 * kWidth * (f + 1)) / frames);
        image.Fill(0, 150, sweep, 8, stripe);
        if (2 * f >= frames) {
            const double shown = static_cast<double>(2 * f - frames + 1) / frames;
            const uint32_t colour = tools::Mix(0xFF081020, 0xFFFFD040, std::min(1.0, 2.0 * shown));
            tools::DrawTextFitted(image, 0, 70, kWidth, 70, "VARONDA", colour, 6);
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels.push_back(image.At(x, y));
            }
        }
    }
    return pixels;
}

// A tone rising an octave over the movie, faded in and out.
std::vector<int16_t> Tone(int frames, double from) {
    const int samples = frames * kSoundRate / kFramesPerSecond;
    std::vector<int16_t> sound(static_cast<size_t>(samples));
    double phase = 0.0;
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        phase += 2.0 * 3.141592653589793 * from * (1.0 + t) / kSoundRate;
        const double envelope = std::min(1.0, std::min(t, 1.0 - t) * 10.0);
        sound[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(6000.0 * envelope * std::sin(phase)));
    }
    return sound;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    struct Movie {
        const char* name;
        int frames;
        uint32_t stripe;
        double tone;
    };
    const Movie movies[] = {{"Intro.mkv", 40, 0xFFC02018, 220.0}, {"IntroShort.mkv", 50, 0xFF20A040, 330.0}};
    for (const Movie& movie : movies) {
        platform::movie::WriterFormat format;
        format.width = kWidth;
        format.height = kHeight;
        format.framesPerSecond = kFramesPerSecond;
        format.soundChannels = 1;
        format.soundRate = kSoundRate;
        const std::string path = (folder / movie.name).string();
        std::string error;
        if (!platform::movie::WriteMovie(path.c_str(), format, Frames(movie.frames, movie.stripe), &error,
                                         Tone(movie.frames, movie.tone))) {
            std::fprintf(stderr, "makemovies: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s: %d frames\n", path.c_str(), movie.frames);
    }
    return 0;
}
