#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sounds the audio suites make for themselves, and measures of what a mix rendered.

// A sine tone of 16-bit samples: frames x channels, the same on every channel, peak amplitude 0..1.
std::vector<int16_t> MakeTone(int32_t rate, int32_t channels, int32_t frames, double hertz, double amplitude);

// A PCM WAVE file image of 16-bit (or, with bits 8, unsigned 8-bit) samples.
std::string MakeWaveFile(int32_t rate, int32_t channels, const std::vector<int16_t>& samples, int bits = 16);

// Encodes a WAVE file into MPEG Layer III with the Debian program lame (constant 128 kbit/s); false when it
// cannot run or fails.
bool EncodeMp3(const std::string& wavePath, const std::string& mp3Path);

// Measures of interleaved stereo float frames from first to end (frames).
double ChannelRms(const std::vector<float>& stereo, int channel, size_t first, size_t end);
// The frequency (Hz) of a tone on one channel, from its upward zero crossings between first and end.
double ToneFrequency(const std::vector<float>& stereo, int channel, size_t first, size_t end, int32_t rate);
// The dominant frequency (Hz) of the mix of both channels between first and end: the strongest component of
// its spectrum between lowest and highest Hz (Hann window, zero-padded to at least 16384 points, the peak
// placed between bins by a parabola through the log magnitudes). 0 for silence.
double DominantFrequency(const std::vector<float>& stereo, size_t first, size_t end, int32_t rate,
                         double lowest, double highest);
// True when every value is a finite number.
bool AllFinite(const std::vector<float>& values);
