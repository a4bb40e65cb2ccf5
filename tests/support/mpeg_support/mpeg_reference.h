#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the decoder's suite and benchmark share: test signals, streams encoded by twolame, decoding through
// libmpg123 (the reference) and through the decoder itself, and the comparison of two PCM streams.
namespace mpeg_test {

// Interleaved signed 16-bit PCM with its format.
struct Pcm {
    std::vector<int16_t> samples;
    int rate = 0;
    int channels = 0;
    std::string error; // why there is nothing, when decoding or making failed
};

// A chord of three tones per channel (different in each channel) with a slow sweep, about -10 dB.
Pcm MakeTones(int rate, int channels, double seconds);
// White noise from a fixed seed, peaks at -9 dB.
Pcm MakeNoise(int rate, int channels, double seconds, uint32_t seed);
// A sentence spoken by espeak-ng (22050 Hz), resampled to the rate; in stereo the second channel is the
// first delayed by 5 ms and at 70 %.
Pcm MakeSpeech(int rate, int channels, const char* text);

// A stream encoded by twolame from the PCM: mode 's', 'j', 'd' or 'm', bitrate in kbit/s, with or without
// the check word. Empty, with the reason in error, when twolame is missing or fails.
std::vector<uint8_t> EncodeWithTwolame(const Pcm& pcm, char mode, int bitrate, bool crc, std::string* error);

// The whole stream decoded by libmpg123 to signed 16-bit samples at the stream's own rate and channels.
Pcm ReferenceDecode(const std::vector<uint8_t>& stream);

// The whole stream decoded by MpegStream, a frame's PCM per read, until a read brings nothing.
Pcm Decode(const std::vector<uint8_t>& stream);

// Decode the whole stream and discard the PCM, a frame's worth per read into one buffer: the benchmark's
// loops. The PCM bytes made.
size_t DecodeAndDiscard(const std::vector<uint8_t>& stream);
size_t ReferenceDecodeAndDiscard(const std::vector<uint8_t>& stream);

// The differences of two PCM streams over the samples both have.
struct PcmDifference {
    size_t compared = 0;
    int max = 0;
    double rms = 0.0;
};
PcmDifference Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// The full path of a program found along PATH; "" when it is not there.
std::string FindProgram(const char* name);

} // namespace mpeg_test
