#include "gfx_device_fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "engine/engine.h"
#include "engine/video_texture.h"
#include "platform/movie/movie.h"
#include "platform/movie/writer/movie_writer.h"
#include "temp_dir.h"

namespace gfxdevicetest::video_texture_test {
namespace {

using platform::movie::WriterCodec;
using platform::movie::WriterFormat;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x404040;

// The pixel an opaque 0xRRGGBB colour is in a texture of the code: 16-bit codes by truncation with the
// alpha bit of code 5 set, 32-bit codes with alpha 0xFF.
uint32_t PixelOf(uint32_t code, uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF;
    const uint32_t g = (rgb >> 8) & 0xFF;
    const uint32_t b = rgb & 0xFF;
    switch (code) {
    case 5:
        return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case 6:
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default:
        return 0xFF000000 | rgb;
    }
}

// Colours of two 32-bit pixels are alike when no channel differs by more than the tolerance.
bool Alike(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) {
            return false;
        }
    }
    return true;
}

struct VideoDeleter {
    void operator()(VideoTexture* video) const { VideoTexture::Destroy(video); }
};
using HeldVideo = std::unique_ptr<VideoTexture, VideoDeleter>;

class VideoTextureTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        gEngineRecords.searchPaths.Reset();
    }

    void TearDown() override {
        gEngineRecords.searchPaths.Reset();
        GfxDeviceTest::TearDown();
    }

    // Writes a movie of whole frames (0xRRGGBB words) into the scratch folder under a relative name.
    void WriteMovie(const std::string& name, const WriterFormat& format,
                    const std::vector<uint32_t>& pixels) {
        std::string error;
        std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
        ASSERT_TRUE(platform::movie::WriteMovie(dir_.File(name).c_str(), format, pixels, &error)) << error;
    }

    // A movie of one solid colour per frame.
    void WriteSolid(const std::string& name, const std::vector<uint32_t>& colours, WriterFormat format = {}) {
        if (format.width == 0) {
            format.width = 8;
            format.height = 8;
        }
        std::vector<uint32_t> pixels;
        for (uint32_t colour : colours) {
            pixels.insert(pixels.end(), static_cast<size_t>(format.width) * format.height,
                          0xFF000000 | colour);
        }
        WriteMovie(name, format, pixels);
    }

    // Opens through VideoTexture::Open and puts the movie on the test's clock.
    HeldVideo Open(const char* name, uint32_t flags = 0) {
        VideoTexture* video = nullptr;
        EXPECT_EQ(VideoTexture::Open(&video, name, flags, nullptr), kEngineOk) << ErrorText();
        if (video != nullptr) {
            video->movie->SetTimeSource([this] { return now_; });
        }
        return HeldVideo(video);
    }

    // Pixel (x, y) of the first surface of the kinds, 16 or 32 bits wide by the texture's code.
    static uint32_t PixelAt(Texture& texture, uint32_t kind, int32_t x, int32_t y) {
        auto* bits =
            static_cast<const uint8_t*>(gGfxDevice.LockSurface(&texture, 0, kind | Texture::kFlagReadOnly));
        if (bits == nullptr) {
            ADD_FAILURE() << "texture cannot be locked";
            return 0;
        }
        const uint8_t* p = bits + static_cast<size_t>(y) * texture.pitch;
        uint32_t value = 0;
        if (texture.format == 5 || texture.format == 6) {
            value = static_cast<uint32_t>(p[x * 2] | p[x * 2 + 1] << 8);
        } else {
            std::memcpy(&value, p + x * 4, 4);
        }
        gGfxDevice.UnlockSurface(&texture, 0, kind);
        return value;
    }

    // Every pixel of the texture's system texture (or, for kind 1, image surface).
    static std::vector<uint32_t> Pixels(Texture& texture, uint32_t kind = Texture::kKindSystem) {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                pixels.push_back(PixelAt(texture, kind, x, y));
            }
        }
        return pixels;
    }

    TempDir dir_;
    ScopedCurrentDir inDir_{dir_.Path()};
    double now_ = 0.0; // seconds on the movies' clock
};

// One container and codec, played into one texture format.
struct PlayCase {
    const char* label;
    const char* container;
    WriterCodec codec;
    uint32_t code;
    int tolerance; // per channel, for codecs that store YUV
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.label;
}

class VideoTexturePlayTest : public VideoTextureTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(VideoTexturePlayTest, PlaysEachFrameWhenDueAndLoops) {
    const PlayCase& c = GetParam();
    const std::vector<uint32_t> colours = {kRed, kGreen, kBlue, kWhite, kYellow};
    WriterFormat format;
    format.container = c.container;
    format.codec = c.codec;
    format.width = 8;
    format.height = 8;
    format.framesPerSecond = 10;
    WriteSolid("PLAY.BIK", colours, format);
    HeldVideo video = Open("play");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 8);
    EXPECT_EQ(video->height, 8);
    EXPECT_EQ(video->movie->FrameCount(), 5);
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, c.code));

    // Two passes through the movie, one frame per 0.1 s; between frames the picture stays.
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        now_ = step * 0.1;
        texture->flags |= Texture::kFlagResident;
        const int32_t wrapped = video->Update(texture.get(), 0, 0, 0);
        const int32_t expectedFrame = (step + 1) % 5;
        EXPECT_EQ(video->frame, expectedFrame);
        EXPECT_EQ(wrapped, expectedFrame == 0 ? 1 : 0);
        EXPECT_EQ(texture->flags & Texture::kFlagResident, 0u);
        const uint32_t want = PixelOf(c.code, colours[step % 5]);
        for (uint32_t pixel : Pixels(*texture)) {
            if (c.tolerance == 0) {
                ASSERT_EQ(pixel, want);
            } else {
                ASSERT_TRUE(Alike(pixel, want, c.tolerance)) << std::hex << pixel << " " << want;
            }
        }

        now_ += 0.05;
        EXPECT_EQ(video->Update(texture.get(), 0, 0, 0), wrapped);
        EXPECT_EQ(video->frame, expectedFrame);
        EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 7, 7), Pixels(*texture)[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Movies, VideoTexturePlayTest,
    testing::Values(PlayCase{"MatroskaLosslessArgb", "matroska", WriterCodec::kLosslessRgb, 8, 0},
                    PlayCase{"MatroskaLossless565", "matroska", WriterCodec::kLosslessRgb, 6, 0},
                    PlayCase{"MatroskaLossless555", "matroska", WriterCodec::kLosslessRgb, 5, 0},
                    PlayCase{"MatroskaLosslessRgbCode7", "matroska", WriterCodec::kLosslessRgb, 7, 0},
                    PlayCase{"AviRawArgb", "avi", WriterCodec::kRaw, 8, 0},
                    PlayCase{"AviRaw565", "avi", WriterCodec::kRaw, 6, 0},
                    PlayCase{"MatroskaYuvArgb", "matroska", WriterCodec::kLosslessYuv, 8, 4}),
    [](const testing::TestParamInfo<PlayCase>& test) { return std::string(test.param.label); });

// A movie of 100 frames wraps to frame 0 after every 100th decoded frame, and only then reports it; the
// frames come back in their order on every pass (the container may or may not record its frame count).
TEST_F(VideoTextureTest, HundredFrameMovieReportsEachWrap) {
    for (const char* container : {"matroska", "avi"}) {
        SCOPED_TRACE(container);
        std::vector<uint32_t> colours;
        for (uint32_t i = 0; i < 100; ++i) {
            colours.push_back(i << 16 | (99 - i) << 8 | 0x80);
        }
        WriterFormat format;
        format.container = container;
        format.codec = std::string(container) == "avi" ? WriterCodec::kRaw : WriterCodec::kLosslessRgb;
        format.width = 4;
        format.height = 4;
        format.framesPerSecond = 100;
        WriteSolid("HUNDRED.BIK", colours, format);
        HeldVideo video = Open("HUNDRED");
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(video->movie->FrameCount(), 100);
        HeldTexture texture = Hold(SolidTexture(4, 4, 0xFF000000, 8));

        std::vector<int> wraps;
        for (int step = 0; step < 250; ++step) {
            now_ = step / 100.0;
            if (video->Update(texture.get(), 0, 0, 0) == 1) {
                wraps.push_back(step + 1);
            }
            ASSERT_EQ(PixelAt(*texture, Texture::kKindSystem, 2, 2), 0xFF000000 | colours[step % 100])
                << "step " << step;
        }
        EXPECT_EQ(wraps, (std::vector<int>{100, 200}));
        EXPECT_EQ(video->frame, 50);
    }
}

// The movie's clock decides when the next frame is due; a caller that stalls gets one frame and then the
// normal pace, not a burst of the frames it missed.
TEST_F(VideoTextureTest, FramesFollowTheMovieClock) {
    WriterFormat format;
    format.framesPerSecond = 4;
    WriteSolid("PACE.BIK", {kRed, kGreen, kBlue, kWhite, kYellow, kGrey, kBlack, kRed}, format);
    HeldVideo video = Open("PACE");
    ASSERT_NE(video, nullptr);
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, 8));

    struct Step {
        double seconds;
        int32_t frame;
    };
    // Four frames per second from 10 s on; at 20 s the caller comes back after a stall.
    const Step steps[] = {
        {10.0, 1}, {10.1, 1}, {10.2499, 1}, {10.25, 2}, {10.5, 3},
        {20.0, 4}, {20.0, 4}, {20.2, 4},    {20.25, 5}, {20.5, 6},
    };
    for (const Step& step : steps) {
        now_ = step.seconds;
        video->Update(texture.get(), 0, 0, 0);
        EXPECT_EQ(video->frame, step.frame) << "at " << step.seconds;
    }
}

// Without a clock of the test's, the monotonic clock paces: a movie of one frame per second shows its first
// frame at once and not its second right after.
TEST_F(VideoTextureTest, MonotonicClockPacesByDefault) {
    WriterFormat format;
    format.framesPerSecond = 1;
    WriteSolid("SLOW.BIK", {kRed, kGreen}, format);
    VideoTexture* raw = nullptr;
    ASSERT_EQ(VideoTexture::Open(&raw, "slow", 0, nullptr), kEngineOk) << ErrorText();
    HeldVideo video(raw);
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, 8));
    EXPECT_EQ(video->Update(texture.get(), 0, 0, 0), 0);
    EXPECT_EQ(video->Update(texture.get(), 0, 0, 0), 0);
    EXPECT_EQ(video->frame, 1);
    EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 0, 0), PixelOf(8, kRed));
}

// Names are upper-cased and get ".BIK" unless they contain it; the file is found without regard to case.
TEST_F(VideoTextureTest, NamesGetTheMovieExtensionOnce) {
    WriteSolid("intro.bik", {kRed});
    WriteSolid("CLIP.BIK.OLD", {kGreen});
    struct NameCase {
        const char* name;
        bool opens;
    };
    const NameCase cases[] = {
        {"intro", true},     {"intro.bik", true},    {"Intro.Bik", true},
        {"INTRO.BIK", true}, {"clip.bik.old", true}, // contains the extension: nothing is appended
        {"clip", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTexture unused;
        VideoTexture* video = &unused;
        const int32_t result = VideoTexture::Open(&video, c.name, 0, nullptr);
        EXPECT_EQ(result, c.opens ? kEngineOk : kEngineError);
        EXPECT_EQ(video == nullptr, !c.opens);
        HeldVideo held(result == kEngineOk ? video : nullptr);
    }
    EXPECT_EQ(ErrorText(), "Error: No such file or directory for BINK file CLIP.BIK");
}

// After the name as given, each search path is tried in the table's order (the most recently added first).
TEST_F(VideoTextureTest, SearchPathsAreTriedInOrder) {
    WriteSolid("first/MOVIE.BIK", {kRed});
    WriteSolid("second/MOVIE.BIK", {kBlue});
    WriteSolid("second/ONLY.BIK", {kGreen});
    gEngineRecords.searchPaths.Add("second");
    gEngineRecords.searchPaths.Add("first");
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, 8));
    const struct {
        const char* name;
        uint32_t colour;
    } cases[] = {{"movie", kRed}, {"only", kGreen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldVideo video = Open(c.name);
        ASSERT_NE(video, nullptr);
        video->Update(texture.get(), 0, 0, 0);
        EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 0, 0), PixelOf(8, c.colour));
    }
}

// A file that is missing, empty, not a movie, or cut off before its first frame is refused with the engine's
// text, which names what went wrong with the file rather than the search paths that do not hold it.
TEST_F(VideoTextureTest, UnplayableFilesAreRefused) {
    WriteSolid("GOOD.BIK", {kRed, kGreen, kBlue});
    const std::string good = ReadAll(dir_.File("GOOD.BIK"));
    ASSERT_GT(good.size(), 64u);
    std::string noise;
    for (int i = 0; i < 4096; ++i) {
        noise += static_cast<char>((i * 7919) >> 3);
    }
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"EMPTY", ""},
        {"TEXT", "This is not a movie file at all.\n"},
        {"NOISE", noise},
        {"HEADER", good.substr(0, 40)},
        {"HEADNOISE", good.substr(0, 200) + noise},
    };
    gEngineRecords.searchPaths.Add("nowhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.Write(std::string(c.label) + ".BIK", c.bytes);
        VideoTexture unused;
        VideoTexture* video = &unused;
        ASSERT_EQ(VideoTexture::Open(&video, c.label, 0, nullptr), kEngineError);
        EXPECT_EQ(video, nullptr);
        const std::string text = ErrorText();
        EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(" for BINK file ") + c.label + ".BIK"), std::string::npos) << text;
        EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
    }

    VideoTexture* video = nullptr;
    EXPECT_EQ(VideoTexture::Open(&video, "missing", 0, nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Error: No such file or directory for BINK file MISSING.BIK");
    EXPECT_EQ(VideoTexture::Open(nullptr, "good", 0, nullptr), kEngineError);
}

// Movies with bytes overwritten here and there, or cut anywhere, are refused or play; either way nothing is
// written outside the texture and the frame counter stays within the frame count.
TEST_F(VideoTextureTest, DamagedMoviesAreRefusedOrPlay) {
    for (const char* container : {"matroska", "avi"}) {
        SCOPED_TRACE(container);
        WriterFormat format;
        format.container = container;
        format.width = 16;
        format.height = 12;
        WriteSolid("WHOLE.BIK", {kRed, kGreen, kBlue, kWhite, kYellow, kGrey}, format);
        const std::string whole = ReadAll(dir_.File("WHOLE.BIK"));
        uint32_t seed = 20240611;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int variant = 0; variant < 40; ++variant) {
            std::string bytes = whole;
            for (uint32_t n = 1 + next() % 16; n > 0; --n) {
                bytes[next() % bytes.size()] = static_cast<char>(next());
            }
            if (variant % 3 == 0) {
                bytes.resize(next() % bytes.size());
            }
            dir_.Write("DAMAGED.BIK", bytes);
            VideoTexture* raw = nullptr;
            if (VideoTexture::Open(&raw, "damaged", 0, nullptr) != kEngineOk) {
                EXPECT_EQ(raw, nullptr);
                continue;
            }
            HeldVideo video(raw);
            video->movie->SetTimeSource([this] { return now_; });
            HeldTexture texture = Hold(SolidTexture(12, 10, 0xFF000000, 6));
            for (int step = 0; step < 14; ++step) {
                now_ = step * 0.04;
                video->Update(texture.get(), step - 4, 3 - step, 0);
                ASSERT_GE(video->frame, 0);
                ASSERT_LT(video->frame, video->movie->FrameCount());
            }
        }
    }
}

// A movie whose file ends before the frame count its header gives plays the frames it has and wraps after
// them.
TEST_F(VideoTextureTest, CutMoviePlaysTheFramesItHas) {
    WriterFormat format;
    format.container = "avi";
    format.codec = WriterCodec::kRaw;
    format.width = 8;
    format.height = 8;
    format.framesPerSecond = 10;
    const std::vector<uint32_t> colours = {kRed,  kGreen, kBlue, kWhite, kYellow,
                                           kGrey, kBlack, kRed,  kGreen, kBlue};
    WriteSolid("FULL.BIK", colours, format);
    const std::string full = ReadAll(dir_.File("FULL.BIK"));
    // The frames follow "movi" as chunks of an 8-byte header and 8 x 8 x 3 bytes; cut in the middle of the
    // sixth.
    const size_t frameBytes = 8 * 8 * 3;
    const size_t movi = full.find("movi");
    ASSERT_NE(movi, std::string::npos);
    const size_t firstFrame = movi + 4;
    dir_.Write("CUT.BIK", full.substr(0, firstFrame + 5 * (frameBytes + 8) + frameBytes / 2));

    HeldVideo video = Open("cut");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->movie->FrameCount(), 10);
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, 8));
    std::vector<int> wraps;
    for (int step = 0; step < 12; ++step) {
        now_ = step * 0.1;
        if (video->Update(texture.get(), 0, 0, 0) == 1) {
            wraps.push_back(step + 1);
        }
        EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 3, 3), PixelOf(8, colours[step % 5])) << step;
    }
    EXPECT_EQ(video->movie->FrameCount(), 5);
    EXPECT_EQ(wraps, (std::vector<int>{5, 10}));
}

// The doubling and interlace flags of the open lay a 2 x 2 picture (red, green / blue, white) into the
// texture at the given point: doubled pixels across or down, interlaced copies only on even rows, and
// everything off the texture left out.
TEST_F(VideoTextureTest, CopyModesAndPlacement) {
    WriterFormat format;
    format.width = 2;
    format.height = 2;
    WriteMovie("QUAD.BIK", format,
               {0xFF000000 | kRed, 0xFF000000 | kGreen, 0xFF000000 | kBlue, 0xFF000000 | kWhite});
    const uint32_t picture[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};

    const struct {
        uint32_t flags;
        int32_t x, y;
        int sx, sy;
        bool interlaced;
    } cases[] = {
        {0x00, 0, 0, 1, 1, false},
        {0x04, 0, 0, 2, 1, false},
        {0x08, 0, 0, 1, 2, false},
        {0x0C, 0, 0, 2, 2, false},
        {0x10, 0, 0, 1, 1, true},
        {0x14, 0, 0, 2, 1, true},
        {0x18, 0, 0, 1, 2, true},
        {0x1C, 0, 0, 2, 2, true},
        {0x00, 5, 3, 1, 1, false},
        {0x0C, 6, 6, 2, 2, false},
        {0x0C, -1, -3, 2, 2, false},
        {0x00, 100, 0, 1, 1, false},
        {0x00, std::numeric_limits<int32_t>::min(), 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        HeldVideo video = Open("QUAD", c.flags);
        ASSERT_NE(video, nullptr);
        HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000 | kGrey, 8));
        video->Update(texture.get(), c.x, c.y, 0);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                const int64_t px = static_cast<int64_t>(x) - c.x;
                const int64_t py = static_cast<int64_t>(y) - c.y;
                const bool covered =
                    px >= 0 && py >= 0 && px < 2 * c.sx && py < 2 * c.sy && !(c.interlaced && py % 2 == 1);
                const uint32_t want = covered ? picture[py / c.sy][px / c.sx] : kGrey;
                ASSERT_EQ(PixelAt(*texture, Texture::kKindSystem, x, y), PixelOf(8, want)) << x << "," << y;
            }
        }
    }
}

// Update writes the texture's first lockable kind (its image surface here); UpdateSystemTexture writes the
// system texture, interlaced with its flag.
TEST_F(VideoTextureTest, SystemTextureUpdateWritesTheMasterCopy) {
    WriteSolid("TWO.BIK", {kRed, kGreen}, WriterFormat{"matroska", WriterCodec::kLosslessRgb, 4, 4, 10});
    HeldVideo video = Open("two");
    ASSERT_NE(video, nullptr);
    auto owned = std::make_unique<Texture>();
    owned->width = 4;
    owned->height = 4;
    owned->format = 6;
    owned->bitsPerPixel = 16;
    owned->flags = Texture::kKindImage | Texture::kKindSystem;
    ASSERT_EQ(gGfxDevice.CreateSurfaces(owned.get(), 1), kEngineOk) << ErrorText();
    HeldTexture texture = Hold(std::move(owned));
    for (uint32_t kind : {Texture::kKindImage, Texture::kKindSystem}) {
        auto* bits = static_cast<uint8_t*>(gGfxDevice.LockSurface(texture.get(), 0, kind));
        ASSERT_NE(bits, nullptr);
        for (int32_t y = 0; y < 4; ++y) {
            std::memset(bits + y * texture->pitch, 0, 4 * 2);
        }
        gGfxDevice.UnlockSurface(texture.get(), 0, kind);
    }

    video->Update(texture.get(), 0, 0, 0);
    EXPECT_EQ(PixelAt(*texture, Texture::kKindImage, 1, 1), PixelOf(6, kRed));
    EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 1, 1), PixelOf(6, kBlack));

    now_ = 0.1;
    texture->flags |= Texture::kFlagResident;
    video->UpdateSystemTexture(texture.get(), 0, 0, VideoTexture::kUpdateInterlaced);
    EXPECT_EQ(video->frame, 0);
    EXPECT_EQ(texture->flags & Texture::kFlagResident, 0u);
    EXPECT_EQ(PixelAt(*texture, Texture::kKindImage, 1, 1), PixelOf(6, kRed));
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(PixelAt(*texture, Texture::kKindSystem, 2, y), PixelOf(6, y % 2 == 0 ? kGreen : kBlack))
            << y;
    }
}

// Textures the movie cannot be copied into are left alone while the movie still advances.
TEST_F(VideoTextureTest, TexturesWithoutALayoutAreNotWritten) {
    WriteSolid("SKIP.BIK", {kRed, kGreen});
    HeldVideo video = Open("skip");
    ASSERT_NE(video, nullptr);
    Texture empty; // no surfaces
    empty.flags = Texture::kFlagResident;
    EXPECT_EQ(video->Update(&empty, 0, 0, 0), 0);
    EXPECT_EQ(empty.flags, Texture::kFlagResident);
    EXPECT_EQ(video->Update(nullptr, 0, 0, 0), 0);

    HeldTexture palette = Hold(SolidTexture(8, 8, 0xFF000000 | kGrey, 8));
    palette->format = 4; // a code without a movie layout
    palette->flags |= Texture::kFlagResident;
    now_ = 0.04;
    EXPECT_EQ(video->Update(palette.get(), 0, 0, 0), 1);
    EXPECT_NE(palette->flags & Texture::kFlagResident, 0u);
    EXPECT_EQ(PixelAt(*palette, Texture::kKindSystem, 0, 0), PixelOf(8, kGrey));
}

// The volume takes values in 0..1 that differ from the current one; track 0 of the movie gets it scaled
// to 32768.
TEST_F(VideoTextureTest, VolumeIsCheckedAndScaled) {
    WriteSolid("LOUD.BIK", {kRed});
    HeldVideo video = Open("loud");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->volume, 1.0f);
    EXPECT_EQ(video->movie->Volume(0), 32768);
    const struct {
        float set;
        float volume;
        int32_t track0;
    } steps[] = {
        {1.5f, 1.0f, 32768}, {-0.1f, 1.0f, 32768}, {0.5f, 0.5f, 16384}, {std::nanf(""), 0.5f, 16384},
        {0.3f, 0.3f, 9830},  {0.0f, 0.0f, 0},      {1.0f, 1.0f, 32768},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set);
        video->SetVolume(s.set);
        EXPECT_EQ(video->volume, s.volume);
        EXPECT_EQ(video->movie->Volume(0), s.track0);
    }
    video->Close();
    EXPECT_EQ(video->movie, nullptr);
    video->SetVolume(0.25f);
    EXPECT_EQ(video->volume, 0.25f);
    VideoTexture::Destroy(nullptr);
}

TEST(EngineVideoSwitch, AnyNonZeroValueIsOn) {
    Engine engine;
    for (int32_t on : {0, 5, -1, 0, 1}) {
        engine.EnableVideoTextures(on);
        EXPECT_EQ(gEngineRecords.videoTextures, on != 0 ? 1 : 0);
    }
}

} // namespace
} // namespace gfxdevicetest::video_texture_test
