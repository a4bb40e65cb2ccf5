#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/byte_source.h"

// MPEG audio (the game's music, pit radio and bank entries are Layer III) decoded by libmpg123 into 16-bit
// PCM. Nothing of libmpg123 shows in this header. A decoder is used by one thread at a time.
namespace platform::audio {

class Mp3Decoder {
public:
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Starts decoding the source (which must outlive the decoder) and decodes up to its first frame. Null
    // when no MPEG audio frame is found.
    static std::unique_ptr<Mp3Decoder> Open(ByteSource& source);

    int32_t Rate() const { return rate_; }
    int32_t Channels() const { return channels_; }
    // Decodes up to maxFrames frames (interleaved samples, Channels() per frame) into out; the number
    // decoded, 0 at the end of the data or at damage the decoder cannot pass (a change of format in the
    // middle of a stream counts as its end).
    int32_t Read(int16_t* out, int32_t maxFrames);

private:
    Mp3Decoder() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int32_t rate_ = 0;
    int32_t channels_ = 0;
};

} // namespace platform::audio
