#pragma once

#include <cstdint>
#include <vector>

#include "mpeg_support/mpeg_reference.h"

// A small Layer I and Layer II encoder for the tests, for what twolame does not make: Layer I, and the
// further-halved rates 11025, 12000 and 8000 Hz. The standard's analysis filterbank, scale factors from the
// block's peak, a greedy bit allocation that lowers the loudest quantisation noise first, and the standard's
// bitstream with padding and check word. Not tuned for quality: it only has to make valid streams whose
// decoded sound can be measured against the input.
namespace mpeg_test {

struct EncoderSettings {
    int layer = 2;         // 1 or 2
    int rate = 44100;      // Hz, one of the nine rates
    int mode = 0;          // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono (the PCM's channels must match)
    int modeExtension = 0; // joint stereo: the bound is 4 (modeExtension + 1)
    int bitrate = 192;     // kbit/s, one of the version's and layer's
    bool crc = false;
    // False: no frame is padded, as some encoders write them (the frames then fall short of the bitrate).
    bool padding = true;
};

// The PCM as whole frames (the last one filled with silence). Empty when the settings name no valid rate or
// bitrate.
std::vector<uint8_t> EncodeTestStream(const Pcm& pcm, const EncoderSettings& settings);

// Signal-to-noise ratio in dB of the decoded PCM against the input, at the delay (in sample frames, 0..1000)
// that gives the best ratio; the filterbanks' own delay is 481.
struct RoundTrip {
    double snr = 0.0;
    int delay = 0;
};
RoundTrip MeasureRoundTrip(const Pcm& input, const Pcm& decoded);

} // namespace mpeg_test
