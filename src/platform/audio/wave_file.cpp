/*
 * Finds the sample data of a PCM WAVE file by walking its RIFF chunks in order. The stream version
 * does the parsing: it checks the format chunk, skips what it does not need and stops at the first
 * data byte. The memory version wraps the image in a source, runs the same parser and then trims
 * the length to the bytes present.
 */
#include "platform/audio/wave_file.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"

namespace platform::audio {
namespace {

// A file with more chunks than this before its data is refused rather than walked to its end.
constexpr int kMaxChunks = 64;
constexpr uint16_t kFormatPcm = 1;

bool ReadExactly(ByteSource& source, uint8_t* out, size_t count) {
    return source.Read(out, count) == count;
}

} // namespace

bool ReadWaveHeader(ByteSource& source, WaveFormat& out) {
    uint8_t riff[12];
    if (!ReadExactly(source, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    uint64_t offset = sizeof riff;
    bool haveFormat = false;
    WaveFormat format;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint8_t header[8];
        if (!ReadExactly(source, header, sizeof header)) {
            return false;
        }
        offset += sizeof header;
        const uint32_t size = LoadU32LE(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            // A format chunk must come first: its nonzero blockAlign is the divisor below. The
            // offset is kept in 64 bits and must fit the 32-bit field.
            if (!haveFormat || offset > UINT32_MAX) {
                return false;
            }
            format.dataOffset = static_cast<uint32_t>(offset);
            format.dataLength = size - size % static_cast<uint32_t>(format.blockAlign);
            out = format;
            return true;
        }
        // Chunks are padded to an even length.
        const uint64_t padded = static_cast<uint64_t>(size) + (size & 1u);
        uint64_t skip = padded;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t fields[16];
            if (size < sizeof fields || !ReadExactly(source, fields, sizeof fields)) {
                return false;
            }
            // Only the rest of the chunk is still to be skipped: a size of 18 leaves 2 bytes.
            skip -= sizeof fields;
            const uint16_t tag = LoadU16LE(fields);
            format.channels = LoadU16LE(fields + 2);
            const uint32_t rate = LoadU32LE(fields + 4);
            format.blockAlign = LoadU16LE(fields + 12);
            format.bits = LoadU16LE(fields + 14);
            // The frame size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4.
            if (tag != kFormatPcm || (format.channels != 1 && format.channels != 2) ||
                (format.bits != 8 && format.bits != 16) || rate == 0 || rate > kMaxWaveRate ||
                format.blockAlign != format.channels * format.bits / 8) {
                return false;
            }
            format.rate = static_cast<int32_t>(rate);
            haveFormat = true;
        }
        if (!SkipBytes(source, static_cast<size_t>(skip))) {
            return false;
        }
        // Counts the whole padded chunk, including format fields already read.
        offset += padded;
    }
    return false;
}

bool ReadWaveHeader(const uint8_t* data, size_t size, WaveFormat& out) {
    MemorySource source(data, size);
    WaveFormat format;
    if (!ReadWaveHeader(source, format)) {
        return false;
    }
    const size_t available = size - format.dataOffset;
    if (format.dataLength > available) {
        // Whole frames only: 1002 bytes left with 4-byte frames give 1000.
        format.dataLength =
            static_cast<uint32_t>(available - available % static_cast<size_t>(format.blockAlign));
    }
    out = format;
    return true;
}

} // namespace platform::audio
