#include "audio/mpeg/mpeg_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Collects what the decoder reports.
struct Messages {
    std::vector<std::string> lines;
    int halts = 0;

    MpegReportHooks Hooks() {
        MpegReportHooks hooks;
        hooks.print = [](void* context, const char* text) {
            static_cast<Messages*>(context)->lines.push_back(text);
        };
        hooks.halt = [](void* context) { ++static_cast<Messages*>(context)->halts; };
        hooks.context = this;
        return hooks;
    }
};

struct HeaderCase {
    const char* name;
    uint32_t header;
    int layer;
    int sampleRate;
    int sampleRateIndex;
    int bitrate;
    int channels;
    int frameLength;
    int pcmBytes;
};

class MpegHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MpegHeaderTest, ParsesFieldsAndFrameSizes) {
    const HeaderCase& c = GetParam();
    CMpegBase base(MpegReportHooks{});
    ASSERT_EQ(base.ProcessHeader(c.header), 0);
    EXPECT_EQ(base.Layer(), c.layer);
    EXPECT_EQ(base.SampleRate(), c.sampleRate);
    EXPECT_EQ(base.SampleRateIndex(), c.sampleRateIndex);
    EXPECT_EQ(base.Bitrate(), c.bitrate);
    EXPECT_EQ(base.Channels(), c.channels);
    EXPECT_EQ(base.FrameLength(), c.frameLength);
    EXPECT_EQ(base.FramePcmBytes(), c.pcmBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MpegHeaderTest,
    ::testing::Values(
        // MPEG-1 Layer II, 128 kbit/s, 44100 Hz, stereo, no padding: 417 bytes a frame.
        HeaderCase{"Layer2At128k44k", 0xFFFD8000u, 2, 44100, 0, 128, 2, 413, 4608},
        HeaderCase{"Layer2Padded", 0xFFFD8200u, 2, 44100, 0, 128, 2, 414, 4608},
        // MPEG-1 Layer I, 256 kbit/s, 44100 Hz, stereo: 69 slots of 4 bytes.
        HeaderCase{"Layer1At256k44k", 0xFFFF8000u, 1, 44100, 0, 256, 2, 272, 1536},
        HeaderCase{"Layer1PaddedMono48k", 0xFFFF86C0u, 1, 48000, 1, 256, 1, 256, 768},
        // Layer III headers parse (their frames are not decoded).
        HeaderCase{"Layer3At128k44k", 0xFFFB9000u, 3, 44100, 0, 128, 2, 413, 4608},
        HeaderCase{"LowerRateLayer2At64k22k", 0xFFF58000u, 2, 22050, 3, 64, 2, 413, 4608},
        HeaderCase{"LowerRateLayer1At32k16k", 0xFFF718C0u, 1, 16000, 5, 32, 1, 92, 768},
        // Bit 20 clear: the further-halved rates.
        HeaderCase{"HalvedLayer2At64k11k", 0xFFE58000u, 2, 11025, 6, 64, 2, 831, 4608},
        HeaderCase{"HalvedLayer2At160k8kPadded", 0xFFE5EAC0u, 2, 8000, 8, 160, 1, 2877, 2304},
        HeaderCase{"HalvedLayer1At32k12k", 0xFFE71400u, 1, 12000, 7, 32, 2, 124, 1536}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.name); });

TEST(MpegHeader, KeepsModeBitsAndTheStatusBits) {
    CMpegBase base(MpegReportHooks{});
    // Joint stereo, mode extension 3, private, copyright and original set, no check word.
    ASSERT_EQ(base.ProcessHeader(0xFFFD817Cu), 0);
    EXPECT_EQ(base.Mode(), kMpegJointStereo);
    EXPECT_EQ(base.ModeExtension(), 3);
    EXPECT_EQ(base.Private(), 1);
    EXPECT_EQ(base.Copyright(), 1);
    EXPECT_EQ(base.Original(), 1);
    EXPECT_EQ(base.Protection(), 1);
    EXPECT_TRUE(base.IsMpeg1());
    ASSERT_EQ(base.ProcessHeader(0xFFFC8000u), 0);
    EXPECT_EQ(base.Protection(), 0);
}

struct BadHeaderCase {
    const char* name;
    uint32_t header;
    const char* report; // "" when the failure is silent
};

class MpegBadHeaderTest : public ::testing::TestWithParam<BadHeaderCase> {};

// A header that cannot start a frame fails, and the fields keep the last good header.
TEST_P(MpegBadHeaderTest, FailsAndKeepsTheLastGoodHeader) {
    const BadHeaderCase& c = GetParam();
    Messages messages;
    CMpegBase base(messages.Hooks());
    ASSERT_EQ(base.ProcessHeader(0xFFFD8000u), 0);
    EXPECT_EQ(base.ProcessHeader(c.header), -1);
    EXPECT_EQ(base.Header(), 0xFFFD8000u);
    EXPECT_EQ(base.FrameLength(), 413);
    if (c.report[0] == '\0') {
        EXPECT_TRUE(messages.lines.empty());
    } else {
        ASSERT_EQ(messages.lines.size(), 1u);
        EXPECT_EQ(messages.lines[0], c.report);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, MpegBadHeaderTest,
    ::testing::Values(BadHeaderCase{"NoSync", 0xFFD58000u, ""}, BadHeaderCase{"Zero", 0u, ""},
                      BadHeaderCase{"FreeFormat", 0xFFFD0000u,
                                    "CMpegBase::ProcessHeader() : bad bit rate, returning fail"},
                      BadHeaderCase{"ForbiddenBitrate", 0xFFFDF000u,
                                    "CMpegBase::ProcessHeader() : bad bit rate, returning fail"},
                      BadHeaderCase{"ReservedSampleRate", 0xFFFD8C00u,
                                    "CMpegBase::ProcessHeader() : bad sample rate, returning fail"},
                      BadHeaderCase{"ReservedLayer", 0xFFF98000u,
                                    "CMpegBase::ProcessHeader() : bad layer, returning fail"}),
    [](const ::testing::TestParamInfo<BadHeaderCase>& param) { return std::string(param.param.name); });

// The frame count is estimated from the data length and the mean frame size, as a whole number of frames.
TEST(MpegOpen, EstimatesFramesAndPcmLengthFromTheDataLength) {
    CMpegBase base(MpegReportHooks{});
    // Layer II, 128 kbit/s at 44100 Hz: 417.96 bytes a frame on average.
    ASSERT_EQ(base.Open(0xFFFD8000u, 41796), 0);
    EXPECT_EQ(base.FrameCount(), 100u);
    EXPECT_EQ(base.PcmBytesPerFrame(), 4608);
    EXPECT_EQ(base.PcmLength(), 100u * 4608u);
    ASSERT_EQ(base.Open(0xFFFD8000u, 41794), 0);
    EXPECT_EQ(base.FrameCount(), 99u);
    // Mono Layer II at 48000 Hz, 64 kbit/s: 192 bytes a frame, 2304 PCM bytes.
    ASSERT_EQ(base.Open(0xFFFD44C0u, 192 * 50), 0);
    EXPECT_EQ(base.FrameCount(), 50u);
    EXPECT_EQ(base.PcmLength(), 50u * 2304u);
}

// A Layer I frame holds 384 samples, a third of a Layer II frame, in a third of the bytes: its frame count
// comes from its own mean frame size (278.64 bytes at 256 kbit/s and 44100 Hz).
TEST(MpegOpen, CountsLayer1FramesByTheirOwnSize) {
    CMpegBase base(MpegReportHooks{});
    ASSERT_EQ(base.Open(0xFFFF8000u, 27865), 0);
    EXPECT_EQ(base.FrameCount(), 100u);
    EXPECT_EQ(base.PcmLength(), 100u * 1536u);
}

TEST(MpegOpen, ReportsAFirstHeaderThatFails) {
    Messages messages;
    CMpegBase base(messages.Hooks());
    EXPECT_EQ(base.Open(0x12345678u, 1000), -1);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "CMpegBase::Open GetHeader() failed");
    EXPECT_EQ(base.FrameCount(), 0u);
    EXPECT_EQ(base.PcmLength(), 0u);
}

} // namespace
