/*
 * Runs a table of signals, rates, modes and bitrates through one chain: a signal is made as PCM,
 * twolame encodes it, and the stream is decoded twice, once by the decoder under test and once by
 * libmpg123. The second decoding is the yardstick, so a failure in any earlier stage ends the case
 * before samples are compared. Rate, channel count and sample count must then agree, and the
 * samples may differ by one step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mpeg_support/mpeg_reference.h"

namespace {

using mpeg_test::Pcm;

enum class Signal { kTones, kNoise, kSpeech };

struct ReferenceCase {
    const char* name;
    Signal signal;
    int rate;
    char mode; // twolame's: s stereo, j joint stereo, d dual channel, m mono
    int bitrate;
    bool crc;
};

// Mode m gives one channel and s, j and d give two, so the PCM already fits the mode that the
// encoder is told later.
Pcm MakeSignal(const ReferenceCase& c) {
    const int channels = c.mode == 'm' ? 1 : 2;
    switch (c.signal) {
    case Signal::kTones:
        return mpeg_test::MakeTones(c.rate, channels, 2.0);
    case Signal::kNoise:
        return mpeg_test::MakeNoise(c.rate, channels, 2.0, 1234u);
    case Signal::kSpeech:
        break;
    }
    // Speech is made after the switch, which leaves a return on every path through the function.
    // Its length follows from the sentence and not from a number passed in.
    return mpeg_test::MakeSpeech(c.rate, channels,
                                 "Green flag. Lap one of fifty, and the field streams into turn one.");
}

class MpegReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

// Every Layer II stream twolame makes decodes to libmpg123's output within one step of 16 bits.
TEST_P(MpegReferenceTest, DecodesWithinOneStepOfLibmpg123) {
    const ReferenceCase& c = GetParam();
    const Pcm input = MakeSignal(c);
    ASSERT_TRUE(input.error.empty()) << input.error;
    std::string error;
    const std::vector<uint8_t> stream = mpeg_test::EncodeWithTwolame(input, c.mode, c.bitrate, c.crc, &error);
    ASSERT_FALSE(stream.empty()) << error;

    const Pcm reference = mpeg_test::ReferenceDecode(stream);
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    const Pcm decoded = mpeg_test::Decode(stream);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;

    EXPECT_EQ(decoded.rate, reference.rate);
    EXPECT_EQ(decoded.channels, reference.channels);
    EXPECT_EQ(decoded.samples.size(), reference.samples.size());
    // Against the input just a lower bound holds: Layer II works in frames of 1152 samples per
    // channel, so the decoded sound may run past the input's end but must not stop short of it.
    ASSERT_GE(decoded.samples.size(), input.samples.size());
    const mpeg_test::PcmDifference difference = mpeg_test::Compare(decoded.samples, reference.samples);
    std::printf("[ figures  ] %-28s %6zu bytes, %8zu samples: max difference %d, RMS %.4f\n", c.name,
                stream.size(), difference.compared, difference.max, difference.rms);
    // One step leaves room for two decoders that round the same value differently.
    EXPECT_LE(difference.max, 1);
}

// The name of a row becomes part of the test's name, so it must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Twolame, MpegReferenceTest,
    ::testing::Values(ReferenceCase{"StereoTones44k192", Signal::kTones, 44100, 's', 192, false},
                      ReferenceCase{"JointSpeech44k128Crc", Signal::kSpeech, 44100, 'j', 128, true},
                      ReferenceCase{"MonoTones48k64", Signal::kTones, 48000, 'm', 64, false},
                      ReferenceCase{"DualNoise32k128", Signal::kNoise, 32000, 'd', 128, false},
                      ReferenceCase{"JointNoise44k64", Signal::kNoise, 44100, 'j', 64, false},
                      ReferenceCase{"JointTones32k96Crc", Signal::kTones, 32000, 'j', 96, true},
                      ReferenceCase{"StereoNoise48k384Crc", Signal::kNoise, 48000, 's', 384, true},
                      ReferenceCase{"MonoNoise44k192", Signal::kNoise, 44100, 'm', 192, false},
                      ReferenceCase{"MonoSpeech32k56", Signal::kSpeech, 32000, 'm', 56, false},
                      ReferenceCase{"MonoSpeech48k48Crc", Signal::kSpeech, 48000, 'm', 48, true},
                      ReferenceCase{"MonoSpeech22k32Crc", Signal::kSpeech, 22050, 'm', 32, true},
                      ReferenceCase{"StereoTones24k96", Signal::kTones, 24000, 's', 96, false},
                      ReferenceCase{"JointNoise16k48", Signal::kNoise, 16000, 'j', 48, false},
                      ReferenceCase{"DualSpeech22k160Crc", Signal::kSpeech, 22050, 'd', 160, true},
                      ReferenceCase{"MonoNoise16k8", Signal::kNoise, 16000, 'm', 8, false}),
    [](const ::testing::TestParamInfo<ReferenceCase>& param) { return std::string(param.param.name); });

} // namespace
