#include "audio/mpeg/mpeg_file_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_input.h"
#include "audio/mpeg/mpeg_stream.h"
#include "mpeg_support/mpeg_reference.h"
#include "mpeg_test_encoder.h"

namespace mpeg_file_player_test {

namespace {

using Bytes = std::vector<uint8_t>;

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
    bool Saw(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// A short stream of the suite's encoder: tones, stereo Layer II at 44100 Hz and 192 kbit/s (4608 PCM bytes
// a frame), or Layer I at 384 kbit/s (1536).
Bytes MakeStream(int layer, double seconds = 0.25, int rate = 44100, bool padding = true) {
    mpeg_test::EncoderSettings settings;
    settings.layer = layer;
    settings.rate = rate;
    settings.bitrate = layer == 1 ? 384 : 192;
    settings.padding = padding;
    return mpeg_test::EncodeTestStream(mpeg_test::MakeTones(rate, 2, seconds), settings);
}

// Where each frame of a stream starts.
std::vector<size_t> FrameStarts(const Bytes& stream) {
    std::vector<size_t> starts;
    CMpegBase parser(MpegReportHooks{});
    size_t at = 0;
    while (at + 4 <= stream.size()) {
        const uint32_t header = static_cast<uint32_t>(stream[at]) << 24 |
                                static_cast<uint32_t>(stream[at + 1]) << 16 |
                                static_cast<uint32_t>(stream[at + 2]) << 8 | stream[at + 3];
        if (parser.ProcessHeader(header) != 0) {
            break;
        }
        starts.push_back(at);
        at += 4 + static_cast<size_t>(parser.FrameLength());
    }
    return starts;
}

// Opens a player on the stream and reads total bytes in reads of chunk bytes; the counted bytes in *counted.
Bytes ReadAll(const Bytes& stream, int total, int chunk, int* counted, Messages* messages = nullptr) {
    MpegMemoryInput input(stream.data(), stream.size());
    CMpegFilePlayer player(input, 0, messages != nullptr ? messages->Hooks() : MpegReportHooks{});
    Bytes pcm(static_cast<size_t>(total), 0xA5);
    *counted = 0;
    if (player.Open(0, static_cast<uint32_t>(stream.size())) != 0) {
        return {};
    }
    for (int at = 0; at < total; at += chunk) {
        *counted += player.ReadPcm(pcm.data() + at, std::min(chunk, total - at));
    }
    return pcm;
}

TEST(MpegFilePlayer, AnyReadSizeGivesTheSamePcm) {
    for (int layer : {1, 2}) {
        const Bytes stream = MakeStream(layer);
        const int frames = static_cast<int>(FrameStarts(stream).size());
        const int frameBytes = layer == 1 ? 1536 : 4608;
        const int total = frames * frameBytes;
        int counted = 0;
        const Bytes whole = ReadAll(stream, total, total, &counted);
        ASSERT_EQ(counted, total);
        for (int chunk : {frameBytes, 1000, 7, frameBytes + 1, 3 * frameBytes - 2}) {
            const Bytes pcm = ReadAll(stream, total, chunk, &counted);
            EXPECT_EQ(counted, total) << "layer " << layer << ", reads of " << chunk;
            EXPECT_TRUE(pcm == whole) << "layer " << layer << ", reads of " << chunk;
        }
    }
}

// The player decodes the window it was given and reads nothing past it: the bytes after it (here another
// stream) are never decoded.
TEST(MpegFilePlayer, DecodesOnlyItsWindowOfTheInput) {
    const Bytes stream = MakeStream(2);
    const Bytes next = MakeStream(1);
    Bytes file(1000, 0xFF);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), next.begin(), next.end());
    const int frames = static_cast<int>(FrameStarts(stream).size());
    const int total = frames * 4608;

    MpegMemoryInput input(file.data(), file.size());
    Messages messages;
    CMpegFilePlayer player(input, 1000, messages.Hooks());
    ASSERT_EQ(player.Open(0, static_cast<uint32_t>(stream.size())), 0);
    EXPECT_EQ(player.FrameCount(), static_cast<uint32_t>(frames));
    Bytes pcm(static_cast<size_t>(total + 4608), 0xA5);
    EXPECT_EQ(player.ReadPcm(pcm.data(), total), total);
    EXPECT_EQ(player.ReadPcm(pcm.data() + total, 4608), 0);
    EXPECT_TRUE(messages.Saw("waiting for cd access\n"));
    EXPECT_TRUE(std::all_of(pcm.begin() + total, pcm.end(), [](uint8_t b) { return b == 0; }));

    int counted = 0;
    const Bytes alone = ReadAll(stream, total, total, &counted);
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), pcm.begin()));
    EXPECT_EQ(player.PlayedBytes(), static_cast<uint64_t>(total + 4608));
}

// A frame cut short leaves silence where it would have been and is not counted, whether it was to be decoded
// straight into the caller's buffer or through the player's own.
TEST(MpegFilePlayer, TruncatedLastFrameGivesUncountedSilence) {
    const Bytes full = MakeStream(2);
    const std::vector<size_t> starts = FrameStarts(full);
    const int frames = static_cast<int>(starts.size());
    const Bytes cut(full.begin(), full.begin() + static_cast<long>(starts.back() + 100));
    const int total = frames * 4608;
    int counted = 0;
    const Bytes reference = ReadAll(full, total, total, &counted);
    for (int chunk : {4608, 1000}) {
        Messages messages;
        const Bytes pcm = ReadAll(cut, total, chunk, &counted, &messages);
        EXPECT_EQ(counted, total - 4608) << chunk;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end() - 4608, reference.begin())) << chunk;
        EXPECT_TRUE(std::all_of(pcm.end() - 4608, pcm.end(), [](uint8_t b) { return b == 0; })) << chunk;
        const std::string report =
            std::string(chunk == 4608 ? "mpeg fail 1 " : "mpeg fail 2 ") + std::to_string(frames) + "\n";
        EXPECT_TRUE(messages.Saw(report)) << chunk;
    }
}

struct CorruptCase {
    const char* name;
    int layer;
    // Spoils the frame whose body starts at the given offset of the stream.
    void (*spoil)(Bytes& stream, size_t body);
};

class MpegCorruptFrameTest : public ::testing::TestWithParam<CorruptCase> {};

// A frame that cannot be decoded becomes silence, uncounted; the frames around it still decode.
TEST_P(MpegCorruptFrameTest, SpoiledFrameBecomesSilence) {
    const CorruptCase& c = GetParam();
    Bytes stream = MakeStream(c.layer);
    const std::vector<size_t> starts = FrameStarts(stream);
    ASSERT_GE(starts.size(), 4u);
    const int frameBytes = c.layer == 1 ? 1536 : 4608;
    const int total = static_cast<int>(starts.size()) * frameBytes;
    int counted = 0;
    const Bytes clean = ReadAll(stream, total, total, &counted);
    c.spoil(stream, starts[2] + 4);

    Messages messages;
    const Bytes pcm = ReadAll(stream, total, frameBytes, &counted, &messages);
    EXPECT_EQ(counted, total - frameBytes);
    EXPECT_TRUE(messages.Saw("mpeg fail 1 3\n"));
    const auto frame = [&](const Bytes& b, int n) {
        return Bytes(b.begin() + n * frameBytes, b.begin() + (n + 1) * frameBytes);
    };
    EXPECT_TRUE(frame(pcm, 1) == frame(clean, 1));
    const Bytes silent = frame(pcm, 2);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](uint8_t b) { return b == 0; }));
    const Bytes after = frame(pcm, 3);
    EXPECT_FALSE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, MpegCorruptFrameTest,
    ::testing::Values(
        // Layer I allocation 15 is forbidden.
        CorruptCase{"Layer1ForbiddenAllocation", 1,
                    [](Bytes& s, size_t body) { s[body] = static_cast<uint8_t>(s[body] | 0xF0); }},
        // Every Layer II allocation at its largest: far more sample bits than the frame holds.
        CorruptCase{"Layer2AllocationBeyondTheFrame", 2,
                    [](Bytes& s, size_t body) {
                        std::fill(s.begin() + static_cast<long>(body),
                                  s.begin() + static_cast<long>(body) + 20, 0xFF);
                    }},
        // A mono header in a stereo stream: the frame's samples would not fit a frame of the stream.
        CorruptCase{"ChannelCountChanges", 2,
                    [](Bytes& s, size_t body) { s[body - 1] = static_cast<uint8_t>(s[body - 1] | 0xC0); }}),
    [](const ::testing::TestParamInfo<CorruptCase>& param) { return std::string(param.param.name); });

// Layer III frames parse and count as decoded, and leave the caller's buffer as it was.
TEST(MpegFilePlayer, Layer3FramesCountButWriteNothing) {
    Bytes stream;
    for (int i = 0; i < 4; ++i) {
        const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), 413, static_cast<uint8_t>(0x11 * i));
    }
    for (int chunk : {4608, 1000}) {
        int counted = 0;
        const Bytes pcm = ReadAll(stream, 4 * 4608, chunk, &counted);
        EXPECT_EQ(counted, 4 * 4608) << chunk;
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0xA5; })) << chunk;
    }
}

struct DamageCase {
    const char* name;
    int rate;
    // Damages the stream, given where its frames start.
    void (*damage)(Bytes& stream, const std::vector<size_t>& starts);
    // The first frame whose PCM must equal the undamaged stream's frame `lost` places on; every later one
    // must too.
    int sameFrom;
    // Frames the damage took away.
    int lost = 0;
};

class MpegDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Read frame by frame, a damaged stream gives its frames in their places: the player finds the next frame
// after the damage, and frames before it (after a tag or junk) are found at open.
TEST_P(MpegDamageTest, FramesAfterTheDamageComeInTheirPlaces) {
    const DamageCase& c = GetParam();
    const Bytes clean = MakeStream(2, 0.25, c.rate);
    const std::vector<size_t> starts = FrameStarts(clean);
    ASSERT_GE(starts.size(), 8u);
    const int frames = static_cast<int>(starts.size());
    const int total = frames * 4608;
    int counted = 0;
    const Bytes reference = ReadAll(clean, total, total, &counted);
    Bytes damaged = clean;
    c.damage(damaged, starts);

    MpegMemoryInput input(damaged.data(), damaged.size());
    CMpegFilePlayer player(input, 0, MpegReportHooks{});
    ASSERT_EQ(player.Open(0, static_cast<uint32_t>(damaged.size())), 0);
    const int left = frames - c.lost;
    EXPECT_EQ(player.FrameCount(), static_cast<uint32_t>(left));
    Bytes pcm(static_cast<size_t>(left * 4608), 0xA5);
    counted = 0;
    for (int n = 0; n < left; ++n) {
        counted += player.ReadPcm(pcm.data() + n * 4608, 4608);
    }
    EXPECT_GE(counted, (left - 1) * 4608);
    EXPECT_TRUE(std::equal(pcm.begin() + c.sameFrom * 4608, pcm.end(),
                           reference.begin() + (c.sameFrom + c.lost) * 4608));
    // And then the window is at its end.
    EXPECT_EQ(player.ReadPcm(pcm.data(), 4608), 0);
}

void Insert(Bytes& stream, size_t at, const Bytes& bytes) {
    stream.insert(stream.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, MpegDamageTest,
    ::testing::Values(
        // One stray byte between frames 3 and 4 of a 48 kHz stream, whose frames are never padded.
        DamageCase{"StrayByteBetweenFrames", 48000,
                   [](Bytes& s, const std::vector<size_t>& starts) { Insert(s, starts[4], {0x5A}); }, 0},
        // A byte more inside frame 3: it decodes wrong or fails, and frame 4's header is a byte late.
        DamageCase{"StrayByteInAFrame", 44100,
                   [](Bytes& s, const std::vector<size_t>& starts) { Insert(s, starts[3] + 40, {0x00}); }, 5},
        // Frame 3 loses its last 100 bytes: its body runs into frame 4, whose header is then missed. In the
        // rest of frame 4 a header of the stream is no frame start, since no frame follows it.
        DamageCase{"FrameCutShort", 48000,
                   [](Bytes& s, const std::vector<size_t>& starts) {
                       std::copy(s.begin() + static_cast<long>(starts[5]),
                                 s.begin() + static_cast<long>(starts[5]) + 4,
                                 s.begin() + static_cast<long>(starts[4]) + 200);
                       s.erase(s.begin() + static_cast<long>(starts[4]) - 100,
                               s.begin() + static_cast<long>(starts[4]));
                   },
                   5, 1},
        // A tag in front, whose own bytes hold something like a header.
        DamageCase{"TagInFront", 44100,
                   [](Bytes& s, const std::vector<size_t>&) {
                       Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 0};
                       tag.resize(10 + 256, 0x20);
                       tag[100] = 0xFF;
                       tag[101] = 0xFD;
                       tag[102] = 0x90;
                       Insert(s, 0, tag);
                   },
                   0},
        // Junk in front with no tag of its own: the first frame is found by the one after it.
        DamageCase{"JunkInFront", 48000,
                   [](Bytes& s, const std::vector<size_t>&) {
                       Bytes junk(333);
                       for (size_t i = 0; i < junk.size(); ++i) {
                           junk[i] = static_cast<uint8_t>(i * 97 + 13);
                       }
                       junk[7] = 0xFF;
                       junk[8] = 0xFD;
                       Insert(s, 0, junk);
                   },
                   0}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.name); });

// The PCM length covers every frame of the window, also when frames are padded less often than the mean
// frame size supposes (here never), where an estimate from the data length falls short.
TEST(MpegFilePlayer, PcmLengthCoversEveryFrame) {
    for (int layer : {1, 2}) {
        for (bool padding : {true, false}) {
            const Bytes stream = MakeStream(layer, 1.0, 44100, padding);
            const size_t frames = FrameStarts(stream).size();
            MpegMemoryInput input(stream.data(), stream.size());
            MpegStream decoder;
            decoder.SetReportHooks(MpegReportHooks{});
            ASSERT_TRUE(decoder.Open(input, 0, static_cast<uint32_t>(stream.size())));
            EXPECT_EQ(decoder.PcmLength(), frames * (layer == 1 ? 1536u : 4608u))
                << "layer " << layer << (padding ? ", padded" : ", unpadded");
        }
    }
}

// Delivers the stream's bytes, except that once armed, one read reaching past a given position stops there,
// once: the way a slow source runs dry for a moment.
class StallingInput final : public MpegInput {
public:
    StallingInput(const Bytes& bytes, size_t stallAt) : bytes_(bytes), stallAt_(stallAt) {}
    // From now on the next read across the position stalls.
    void Arm() { armed_ = true; }
    int Read(void* buffer, int count) override {
        size_t end = std::min(position_ + static_cast<size_t>(count), bytes_.size());
        if (armed_ && !stalled_ && position_ < stallAt_ && end > stallAt_) {
            end = stallAt_;
            stalled_ = true;
        }
        std::memcpy(buffer, bytes_.data() + position_, end - position_);
        const int n = static_cast<int>(end - position_);
        position_ = end;
        return n;
    }
    bool Seek(long position) override {
        position_ = static_cast<size_t>(position);
        return position_ <= bytes_.size();
    }

private:
    const Bytes& bytes_;
    size_t stallAt_;
    size_t position_ = 0;
    bool armed_ = false;
    bool stalled_ = false;
};

// A body cut short by the source is read again under the same header on the next call: the frame comes one
// frame late, after a frame of silence, and nothing is lost.
TEST(MpegFilePlayer, ShortBodyIsReadAgainUnderTheSameHeader) {
    const Bytes stream = MakeStream(2);
    const std::vector<size_t> starts = FrameStarts(stream);
    const int frames = static_cast<int>(starts.size());
    int counted = 0;
    const Bytes clean = ReadAll(stream, frames * 4608, frames * 4608, &counted);

    StallingInput input(stream, starts[1] + 50);
    CMpegFilePlayer player(input, 0, MpegReportHooks{});
    ASSERT_EQ(player.Open(0, static_cast<uint32_t>(stream.size())), 0);
    input.Arm();
    Bytes pcm(static_cast<size_t>((frames + 1) * 4608), 0xA5);
    counted = 0;
    for (int n = 0; n <= frames; ++n) {
        counted += player.ReadPcm(pcm.data() + n * 4608, 4608);
    }
    EXPECT_EQ(counted, frames * 4608);
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 4608, pcm.begin()));
    EXPECT_TRUE(std::all_of(pcm.begin() + 4608, pcm.begin() + 2 * 4608, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(clean.begin() + 4608, clean.end(), pcm.begin() + 2 * 4608));
}

TEST(MpegFilePlayer, ReportsOpenFailuresOfTheGivenAndTheReadHeader) {
    const Bytes garbage(500, 0x12);
    MpegMemoryInput input(garbage.data(), garbage.size());
    Messages messages;
    CMpegFilePlayer player(input, 0, messages.Hooks());
    EXPECT_EQ(player.Open(0x12345678u, 500), -1);
    EXPECT_EQ(player.Open(0, 500), -1);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(messages.lines, (std::vector<std::string>{"CMpegFilePlayer::Open GetHeader() failed 1",
                                                        "CMpegFilePlayer::Open GetHeader() failed 2"}));
    uint8_t pcm[16] = {};
    EXPECT_EQ(player.ReadPcm(pcm, 16), 0);
}

// A caller's broken promise is reported with the assertion texts, the halt hook runs, and the call fails.
TEST(MpegFilePlayer, NullBufferOrNegativeCountIsAnAssertion) {
    const Bytes stream = MakeStream(2);
    MpegMemoryInput input(stream.data(), stream.size());
    Messages messages;
    CMpegFilePlayer player(input, 0, messages.Hooks());
    ASSERT_EQ(player.Open(0, static_cast<uint32_t>(stream.size())), 0);
    EXPECT_EQ(player.ReadPcm(nullptr, 10), -1);
    uint8_t pcm[16] = {};
    EXPECT_EQ(player.ReadPcm(pcm, -1), -1);
    EXPECT_EQ(messages.halts, 2);
    ASSERT_EQ(messages.lines.size(), 4u);
    EXPECT_EQ(messages.lines[0], "\n\n\nAUDIO ASSERT !!! ... \n");
    EXPECT_EQ(messages.lines[1].rfind("mpeg_file_player.cpp(", 0), 0u) << messages.lines[1];
    EXPECT_NE(messages.lines[1].find(") : ReadPcm: null buffer\n"), std::string::npos) << messages.lines[1];
    EXPECT_EQ(player.ReadPcm(pcm, 0), 0);
}

TEST(MpegStream, OpensReadsAndClosesOnce) {
    const Bytes stream = MakeStream(2);
    MpegMemoryInput input(stream.data(), stream.size());
    MpegStream decoder;
    decoder.SetReportHooks(MpegReportHooks{});
    uint8_t pcm[4608];
    EXPECT_EQ(decoder.Read(pcm, 4608), 0);
    EXPECT_FALSE(decoder.Close());
    ASSERT_TRUE(decoder.Open(input, 0, static_cast<uint32_t>(stream.size())));
    EXPECT_FALSE(decoder.Open(input, 0, static_cast<uint32_t>(stream.size())));
    EXPECT_TRUE(decoder.IsOpen());
    EXPECT_EQ(decoder.SampleRate(), 44100);
    EXPECT_EQ(decoder.Channels(), 2);
    EXPECT_EQ(decoder.Layer(), 2);
    EXPECT_EQ(decoder.PcmLength(), FrameStarts(stream).size() * 4608u);
    EXPECT_EQ(decoder.Read(pcm, 4608), 4608);
    EXPECT_TRUE(decoder.Close());
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(decoder.PcmLength(), 0u);

    const Bytes garbage(100, 0);
    MpegMemoryInput bad(garbage.data(), garbage.size());
    EXPECT_FALSE(decoder.Open(bad, 0, 100));
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_EQ(decoder.SampleRate(), 0);
}

// The decoder reads a window of a file as it reads memory.
TEST(MpegStream, ReadsAWindowOfAFile) {
    const Bytes stream = MakeStream(2);
    Bytes file(1000, 0xFF);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), 3000, 0xFF);
    const std::string path = ::testing::TempDir() + "mpeg_window_test.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);

    const int total = static_cast<int>(FrameStarts(stream).size()) * 4608;
    int counted = 0;
    const Bytes reference = ReadAll(stream, total, total, &counted);
    MpegFileInput input(path.c_str());
    ASSERT_TRUE(input.IsOpen());
    MpegStream decoder;
    decoder.SetReportHooks(MpegReportHooks{});
    ASSERT_TRUE(decoder.Open(input, 1000, static_cast<uint32_t>(stream.size())));
    EXPECT_EQ(decoder.PcmLength(), static_cast<uint64_t>(total));
    Bytes pcm(static_cast<size_t>(total));
    EXPECT_EQ(decoder.Read(pcm.data(), total), total);
    EXPECT_TRUE(pcm == reference);
    EXPECT_TRUE(decoder.Close());
    std::remove(path.c_str());

    MpegFileInput missing((path + ".missing").c_str());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(decoder.Open(missing, 0, 1000));
}

} // namespace

} // namespace mpeg_file_player_test
