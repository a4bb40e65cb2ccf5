#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/byte_source.h"

// Our reader of RIFF WAVE files: plain PCM, 8 bits unsigned or 16 bits signed, one or two channels.
namespace platform::audio {

struct WaveFormat {
    int32_t rate = 0;        // frames per second
    int32_t channels = 0;    // 1 or 2
    int32_t bits = 0;        // 8 or 16
    int32_t blockAlign = 0;  // bytes per frame: channels x bits / 8
    uint32_t dataOffset = 0; // bytes from the start of the file to the first sample
    uint32_t dataLength = 0; // bytes of sample data, a whole number of frames
};

// Highest sample rate a file may give.
constexpr int32_t kMaxWaveRate = 384000;

// Reads the header from the start of the source up to the first byte of the "data" chunk, where the source
// is left. False, with nothing promised of out, for anything but a PCM WAVE file of the kinds above (other
// chunks before "data" are skipped). The data length is the one the header gives, cut down to whole frames.
bool ReadWaveHeader(ByteSource& source, WaveFormat& out);

// The same for a whole file image; the data length is also cut to what the image holds.
bool ReadWaveHeader(const uint8_t* data, size_t size, WaveFormat& out);

} // namespace platform::audio
