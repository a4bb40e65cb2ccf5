#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A sound held whole in memory as the voices play it: 16-bit PCM, interleaved.
namespace platform::audio {

struct PcmSound {
    int32_t rate = 0;     // frames per second
    int32_t channels = 0; // 1 or 2
    // Bytes per frame of the file it came from (an 8-bit mono WAVE file has 1), so that positions given as
    // byte offsets into the file's data find the same frame.
    int32_t fileBlockAlign = 0;
    std::vector<int16_t> samples;

    int64_t Frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Longest sound DecodeSound keeps, in frames (about 12 minutes at 44.1 kHz); the rest is dropped.
constexpr int64_t kMaxSoundFrames = int64_t{1} << 25;

// Decodes a whole file image: a PCM WAVE file by our reader, anything else as MPEG audio by libmpg123.
// Null when it is neither or holds no sound.
std::shared_ptr<const PcmSound> DecodeSound(const uint8_t* data, size_t size);

} // namespace platform::audio
