// Movie files (".mkv", any container FFmpeg reads from a local file): opened with a sound output that takes
// every frame written, then played picture by picture on a clock of its own, each picture copied into a
// small buffer, for at most 64 pictures, so that the pictures, the sound track's decoding and conversion
// and the reading ahead for the sound all see the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/movie/movie.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("clip.mkv", data, size);
    static int64_t taken = 0;
    platform::movie::SoundOutput output;
    output.rate = 22050;
    output.open = [](void*) -> void* { return &taken; };
    output.write = [](void*, void*, const float* frames, int32_t count) {
        // Touch every sample, so that a short or bad buffer shows.
        float sum = 0.0f;
        for (int32_t i = 0; i < 2 * count; ++i) {
            sum += frames[i];
        }
        taken += count + (sum != sum ? 1 : 0);
        return count;
    };
    output.close = [](void*, void*) {};
    std::unique_ptr<platform::movie::Movie> movie =
        platform::movie::Movie::Open("clip.mkv", 0, nullptr, &output);
    if (movie == nullptr) {
        return 0;
    }
    double now = 0.0;
    movie->SetTimeSource([&now] { return now; });
    std::vector<uint8_t> pixels(32 * 32 * 4);
    for (int i = 0; i < 64; ++i) {
        now = i / movie->FrameRate();
        if (movie->FrameDue() && movie->DecodeFrame()) {
            movie->CopyFrame(pixels.data(), 32 * 4, 32, 32, 0, 0, platform::movie::PixelLayout::kA8R8G8B8);
        }
        movie->NextFrame();
    }
    return 0;
}
