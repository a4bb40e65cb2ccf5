#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Layer I and Layer II audio data: bit allocation, scale factors and the dequantised subband samples of one
// frame, ready for the synthesis filterbank. For the decoder's own sources only.
namespace mpeg_detail {

// Reads big-endian bit fields of a frame body. The body must be followed by at least kBitReaderPadding
// readable bytes (the frame buffer's padding). A field that would reach past the body's end reads as 0 and
// marks the reader overrun: a frame that needs more bits than it holds is corrupt.
constexpr size_t kBitReaderPadding = 8;

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), limit_(size * 8) {}

    // The next count bits (1..24) as an unsigned value.
    uint32_t Get(int count) {
        if (position_ + static_cast<size_t>(count) > limit_) {
            overrun_ = true;
            position_ = limit_;
            return 0;
        }
        // The 8 bytes from the field's first byte, big-endian: a field of up to 24 bits at any bit offset.
        uint64_t word;
        std::memcpy(&word, data_ + (position_ >> 3), sizeof word);
        word = __builtin_bswap64(word);
        const auto value = static_cast<uint32_t>((word << (position_ & 7)) >> (64 - count));
        position_ += static_cast<size_t>(count);
        return value;
    }
    void Skip(int count) { static_cast<void>(Get(count)); }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t limit_;
    size_t position_ = 0;
    bool overrun_ = false;
};

// What the audio data's layout depends on, from the frame's header.
struct FrameFormat {
    int layer = 0;
    bool lowerRate = false; // the lower-rate or the further-halved extension
    int sampleRate = 0;     // Hz
    int bitrate = 0;        // kbit/s
    int channels = 0;       // 1 or 2
    int mode = 0;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int modeExtension = 0;
    bool crc = false; // a 16-bit check word follows the header
};

// Subband samples of one frame by channel, block of 32 (12 blocks in Layer I, 36 in Layer II) and subband,
// in 16-bit sample units before synthesis (full scale 1.0).
constexpr int kMaxBlocks = 36;
using SubbandSamples = float[2][kMaxBlocks][32];

// Decodes the audio data of a frame body (everything after the 4 header bytes). The number of blocks per
// channel (12 or 36), or -1 for a corrupt frame: a forbidden allocation or more bits needed than the body
// holds. Subbands without samples come out as 0.
int DecodeLayer1(const FrameFormat& format, BitReader& bits, SubbandSamples& out);
int DecodeLayer2(const FrameFormat& format, BitReader& bits, SubbandSamples& out);

} // namespace mpeg_detail
