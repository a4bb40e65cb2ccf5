/*
 * Encodes tones or speech with the suite's own encoder, decodes the stream and measures how near
 * the result comes to the input at the delay that fits best. The settings of a case drive the
 * whole path: they fix the signal's rate and channels, then the stream, then what the decoder must
 * report. libmpg123 gives a second opinion where it decodes the stream; where it does not, the
 * case rests on the ratio and the delay.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mpeg_support/mpeg_reference.h"
#include "mpeg_test_encoder.h"

namespace {

using mpeg_test::EncoderSettings;
using mpeg_test::Pcm;

struct RoundTripCase {
    const char* name;
    EncoderSettings settings;
    bool speech;       // speech from espeak-ng, else tones
    double minimumSnr; // dB
};

class MpegRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Streams of the suite's own encoder, for Layer I and the further-halved rates that twolame does not make:
// the decoded sound matches the input to the stated ratio, a few dB under what it measures, and libmpg123
// decodes the same samples. The ratios are the encoder's: the lower rates' Layer II table gives the subbands
// above 11 at most 9 steps (about 19 dB), and joint stereo shares one signal over two different ones.
TEST_P(MpegRoundTripTest, DecodedSoundMatchesTheInput) {
    const RoundTripCase& c = GetParam();
    // Mode 3 is mono. The encoder returns an empty stream when the PCM's channel count does not
    // fit the mode, so the signal is made from the same setting.
    const int channels = c.settings.mode == 3 ? 1 : 2;
    const Pcm input = c.speech
                          ? mpeg_test::MakeSpeech(c.settings.rate, channels, "Box, box, box. Pit this lap.")
                          : mpeg_test::MakeTones(c.settings.rate, channels, 1.5);
    ASSERT_TRUE(input.error.empty()) << input.error;
    const std::vector<uint8_t> stream = mpeg_test::EncodeTestStream(input, c.settings);
    ASSERT_FALSE(stream.empty());

    const Pcm decoded = mpeg_test::Decode(stream);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_EQ(decoded.rate, c.settings.rate);
    EXPECT_EQ(decoded.channels, channels);
    ASSERT_GE(decoded.samples.size(), input.samples.size());
    const mpeg_test::RoundTrip trip = mpeg_test::MeasureRoundTrip(input, decoded);

    const Pcm reference = mpeg_test::ReferenceDecode(stream);
    // This text stands unless libmpg123 yields samples: a stream it refuses shows in the printed
    // figures but does not fail the case.
    std::string against = "libmpg123 does not decode it";
    if (reference.error.empty() && !reference.samples.empty()) {
        EXPECT_EQ(reference.samples.size(), decoded.samples.size());
        const mpeg_test::PcmDifference difference = mpeg_test::Compare(decoded.samples, reference.samples);
        EXPECT_LE(difference.max, 1);
        // to_string writes six decimals and substr cuts without rounding, so 0.123456 is printed
        // as 0.1234.
        against = "against libmpg123 max " + std::to_string(difference.max) + ", RMS " +
                  std::to_string(difference.rms).substr(0, 6);
    }
    std::printf("[ figures  ] %-24s SNR %5.1f dB at delay %d; %s\n", c.name, trip.snr, trip.delay,
                against.c_str());
    // MeasureRoundTrip tries delays from 0 to 1000, so a best fit anywhere but 481 means that the
    // sound has moved in time.
    EXPECT_EQ(trip.delay, 481);
    EXPECT_GE(trip.snr, c.minimumSnr);
}

// Padding is not a parameter and keeps its default of true. The mode extension counts in joint
// stereo alone, where 1 puts the bound at subband 8.
EncoderSettings Settings(int layer, int rate, int mode, int bitrate, bool crc, int modeExtension = 0) {
    EncoderSettings settings;
    settings.layer = layer;
    settings.rate = rate;
    settings.mode = mode;
    settings.bitrate = bitrate;
    settings.crc = crc;
    settings.modeExtension = modeExtension;
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    OwnEncoder, MpegRoundTripTest,
    ::testing::Values(RoundTripCase{"Layer1Stereo44k384", Settings(1, 44100, 0, 384, false), false, 62.0},
                      RoundTripCase{"Layer1Mono48k192Crc", Settings(1, 48000, 3, 192, true), false, 68.0},
                      RoundTripCase{"Layer1Joint32k256", Settings(1, 32000, 1, 256, false, 1), false, 20.0},
                      RoundTripCase{"Layer1Dual44k448Crc", Settings(1, 44100, 2, 448, true), true, 45.0},
                      RoundTripCase{"Layer1Mono22k128", Settings(1, 22050, 3, 128, false), true, 40.0},
                      RoundTripCase{"Layer1Stereo16k256Crc", Settings(1, 16000, 0, 256, true), false, 72.0},
                      RoundTripCase{"Layer1Mono11k64", Settings(1, 11025, 3, 64, false), true, 38.0},
                      RoundTripCase{"Layer1Stereo12k128Crc", Settings(1, 12000, 0, 128, true), false, 60.0},
                      RoundTripCase{"Layer1Mono8k32", Settings(1, 8000, 3, 32, false), false, 48.0},
                      RoundTripCase{"Layer2Mono11k32", Settings(2, 11025, 3, 32, false), true, 18.0},
                      RoundTripCase{"Layer2Stereo12k64Crc", Settings(2, 12000, 0, 64, true), false, 22.0},
                      RoundTripCase{"Layer2Joint8k40", Settings(2, 8000, 1, 40, false, 2), false, 16.0},
                      RoundTripCase{"Layer2Mono8k160Crc", Settings(2, 8000, 3, 160, true), true, 20.0},
                      RoundTripCase{"Layer2Stereo44k256", Settings(2, 44100, 0, 256, false), false, 48.0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) { return std::string(param.param.name); });

} // namespace
