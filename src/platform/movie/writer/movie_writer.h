#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes small movies with FFmpeg's encoders, so that tests can play movies whose every pixel they know.
// Only test programs link it.
namespace platform::movie {

enum class WriterCodec {
    kLosslessRgb, // FFV1 on 8-bit RGB: every pixel comes back exactly
    kLosslessYuv, // FFV1 on 4:4:4 YUV: colours come back within the rounding of the RGB-YUV conversion
    kRaw,         // uncompressed 24-bit RGB
};

struct WriterFormat {
    const char* container = "matroska"; // a libavformat muxer name: "matroska", "avi" ...
    WriterCodec codec = WriterCodec::kLosslessRgb;
    int32_t width = 0;
    int32_t height = 0;
    int32_t framesPerSecond = 25;
    // The sound track (16-bit PCM): 0 channels writes none.
    int32_t soundChannels = 0;
    int32_t soundRate = 22050;
};

// Writes the frames to a native path: pixels holds the frames one after the other, each width x height
// 0xAARRGGBB words row by row from the top. False with the reason in *error (which may be null).
// sound holds the sound track's samples, interleaved by channel, when the format has one.
bool WriteMovie(const char* path, const WriterFormat& format, const std::vector<uint32_t>& pixels,
                std::string* error, const std::vector<int16_t>& sound = {});

} // namespace platform::movie
