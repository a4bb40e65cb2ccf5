/*
 * Tests saving a rectangle of a texture or the back buffer as an uncompressed 24-bit BMP, and the
 * row conversion and padding behind it. The fixture gives each test a scratch folder and a counter
 * of zero, so a first save into an empty folder lands in GRAB_000.BMP. A typical test paints known
 * colours, saves, then passes the path and the expected size to ReadShot, which checks length and
 * header before Pixel looks up single colours. The global counter links the saves of a test: it
 * picks the next file name and moves on even when a save fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/screenshot.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"
#include "temp_dir.h"

namespace screenshot_test {

namespace {

using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;
namespace gfx = platform::gfx;

// Little-endian, as BMP stores its fields. Each char passes through uint8_t first because char may
// be signed: 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the higher bytes. The caller
// must make sure that at + 3 lies within the string.
uint32_t U32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint32_t U16(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

// A written screenshot: its header fields checked against the layout, its pixels read back as 0xRRGGBB
// with row 0 at the top of the rectangle.
struct Shot {
    int32_t width = 0;
    int32_t height = 0;
    std::string bytes;

    // Rows are stored bottom first, hence height - 1 - y. In a 5 by 3 picture rows take 16 bytes,
    // so (0, 2) is at 54 and (0, 0) at 54 + 2 * 16 = 86. The bytes run blue, green, red, so
    // reading them little-endian gives 0xRRGGBB. Coordinates are not checked against the size.
    uint32_t Pixel(int32_t x, int32_t y) const {
        const size_t row = static_cast<size_t>(ScreenshotRowSize(width));
        const size_t at = 54 + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3;
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16;
    }
};

// The caller supplies the size it asked for; the file's own header is only compared with it.
// Failures are non-fatal, so a Shot comes back in every case.
Shot ReadShot(const std::string& path, int32_t width, int32_t height) {
    Shot shot;
    shot.width = width;
    shot.height = height;
    shot.bytes = ReadAll(path);
    const int64_t size = 54 + static_cast<int64_t>(height) * ScreenshotRowSize(width);
    EXPECT_EQ(static_cast<int64_t>(shot.bytes.size()), size) << path;
    // EXPECT_EQ does not stop the test, so a missing or short file is filled up with zeros to the
    // expected length. Later Pixel calls then report wrong colours instead of reading past the
    // end.
    if (static_cast<int64_t>(shot.bytes.size()) != size) {
        shot.bytes.resize(static_cast<size_t>(size));
        return shot;
    }
    struct Field {
        size_t offset;
        int bytes;
        uint32_t value;
    };
    // 0x4D42 is the letters BM read little-endian. The pixel data begins at 54, after a 14-byte
    // file header and a 40-byte info header, and a positive height marks the rows as bottom first.
    const Field fields[] = {
        {0, 2, 0x4D42},
        {2, 4, static_cast<uint32_t>(size)},
        {6, 2, 0},
        {8, 2, 0},
        {10, 4, 54},
        {14, 4, 40},
        {18, 4, static_cast<uint32_t>(width)},
        {22, 4, static_cast<uint32_t>(height)},
        {26, 2, 1},
        {28, 2, 24},
        {30, 4, 0},
        {34, 4, 0},
        {38, 4, 3700},
        {42, 4, 3700},
        {46, 4, 0},
        {50, 4, 0},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.bytes == 2 ? U16(shot.bytes, f.offset) : U32(shot.bytes, f.offset), f.value)
            << "header offset " << f.offset;
    }
    return shot;
}

class ScreenshotTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // The counter is a global that outlives a test; without the reset the file names would
        // depend on which tests ran before.
        gScreenshotCounter = 0;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            if (entry.is_regular_file()) {
                names.push_back(std::filesystem::relative(entry.path(), dir_.Path()).string());
            }
        }
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list. The order is by byte: upper case comes before lower case.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Fills a rectangle of the back buffer with a colour 0xRRGGBB.
    void FillBack(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
        // x1 and y1 are exclusive: 799, 0, 800, 1 paints a single pixel. A failed assertion here
        // leaves only this helper, not the test that called it.
        const gfx::Rect rect{x0, y0, x1, y1};
        ASSERT_EQ(Device()->Clear(1, &rect, gfx::kClearTarget, colour, 1.0f, 0), gfx::kOk);
    }

    TempDir dir_;
    // Must stay declared after dir_: its initializer uses dir_'s path, and members are destroyed
    // in reverse order, so this one goes before the folder does.
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(ScreenshotTest, NamesCountUpAndTakeTheFolderText) {
    // Puts a file into SHOTS so that the folder exists, since saving into a missing folder fails.
    dir_.Write("SHOTS/README", "");
    Texture* back = gGfxDevice.backBufferTexture;
    ASSERT_EQ(back->SaveScreenshot(0, 0, 8, 8, nullptr), kEngineOk) << ErrorText();
    ASSERT_EQ(back->SaveScreenshot(0, 0, 8, 8, nullptr), kEngineOk) << ErrorText();
    // The folder text goes directly in front of the file name, so it has to bring its own
    // separator.
    ASSERT_EQ(back->SaveScreenshot(0, 0, 8, 8, "SHOTS\\"), kEngineOk) << ErrorText();
    EXPECT_EQ(gScreenshotCounter, 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"GRAB_000.BMP", "GRAB_001.BMP", "SHOTS/GRAB_002.BMP",
                                                 "SHOTS/README"}));
    // Three digits are a minimum width, not a limit: 1000 is written out in full.
    gScreenshotCounter = 1000;
    ASSERT_EQ(back->SaveScreenshot(0, 0, 8, 8, nullptr), kEngineOk) << ErrorText();
    EXPECT_TRUE(std::filesystem::exists(dir_.File("GRAB_1000.BMP")));
}

TEST_F(ScreenshotTest, An800By600BackBufferIsWrittenWholeBottomRowFirst) {
    // The expectations need an 800 by 600 back buffer, so the fixture's device is replaced. The
    // back buffer texture is fetched from gGfxDevice only after this.
    gGfxDevice.ReleaseDevice();
    ASSERT_EQ(gGfxDevice.CreateDevice(adapter_.get(), nullptr, 800, 600, 8, GfxDevice::kDeviceWindowed, 0),
              kEngineOk)
        << ErrorText();
    FillBack(0, 0, 800, 600, 0x102030);
    FillBack(0, 0, 400, 300, 0xFF0000);
    FillBack(400, 300, 800, 600, 0x00FF00);
    // Single pixels in two opposite corners reveal a picture that is flipped, mirrored or off by
    // one at its edges.
    FillBack(799, 0, 800, 1, 0x0000FF);
    FillBack(0, 599, 1, 600, 0xFFFFFF);
    ASSERT_EQ(gGfxDevice.backBufferTexture->SaveScreenshot(0, 0, 800, 600, nullptr), kEngineOk)
        << ErrorText();
    const Shot shot = ReadShot(dir_.File("GRAB_000.BMP"), 800, 600);
    // 800 pixels make 2400 bytes, already a multiple of four, so the size is 54 + 600 * 2400.
    ASSERT_EQ(shot.bytes.size(), 1440054u);
    for (int32_t y = 0; y < 600; ++y) {
        for (int32_t x = 0; x < 800; ++x) {
            uint32_t expected = 0x102030;
            if (x < 400 && y < 300) {
                expected = 0xFF0000;
            } else if (x >= 400 && y >= 300) {
                expected = 0x00FF00;
            }
            if (x == 799 && y == 0) {
                expected = 0x0000FF;
            } else if (x == 0 && y == 599) {
                expected = 0xFFFFFF;
            }
            ASSERT_EQ(shot.Pixel(x, y), expected) << x << "," << y;
        }
    }
    // The bottom row of the picture is the first row in the file.
    EXPECT_EQ(static_cast<uint8_t>(shot.bytes[54]), 0xFF);
}

TEST_F(ScreenshotTest, ARectangleOfTheSourceIsWritten) {
    FillBack(0, 0, 64, 64, 0x000000);
    FillBack(10, 20, 13, 22, 0x123456);
    // SaveScreenshot takes a corner, a width and a height, while FillBack takes two corners. The 3
    // by 2 patch therefore fills the upper left of the 5 by 3 picture and the rest stays black.
    ASSERT_EQ(gGfxDevice.backBufferTexture->SaveScreenshot(10, 20, 5, 3, nullptr), kEngineOk) << ErrorText();
    const Shot shot = ReadShot(dir_.File("GRAB_000.BMP"), 5, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(shot.Pixel(x, y), x < 3 && y < 2 ? 0x123456u : 0u) << x << "," << y;
        }
    }
    // 5 pixels are 15 bytes, padded to 16 with zero.
    EXPECT_EQ(shot.bytes[54 + 15], '\0');
}

TEST_F(ScreenshotTest, SixteenBitSourcesConvertToEightBitChannels) {
    struct Case {
        uint32_t code;
        uint32_t argb;
        uint32_t written; // 0xRRGGBB
    };
    // Channels are shifted up and their low bits left zero, not stretched to 0xFF: five bits of
    // ones give 0x1F << 3 = 0xF8, six give 0x3F << 2 = 0xFC. Green thus tells code 6 (FC) from
    // code 5 (F8).
    const Case cases[] = {
        {6, 0xFF00FF00, 0x00FC00}, // 0x07E0: bytes 00 FC 00
        {6, 0xFFFFFFFF, 0xF8FCF8}, {5, 0xFF00FF00, 0x00F800}, {5, 0xFFFF0000, 0xF80000},
        {5, 0xFF0000FF, 0x0000F8}, {8, 0xFF123456, 0x123456},
    };
    for (const Case& c : cases) {
        // Goes together with the remove at the end of the loop: if the old file stayed, the save
        // would skip its name and ReadShot would read the previous case's picture.
        gScreenshotCounter = 0;
        HeldTexture source = Hold(SolidTexture(800, 600, c.argb, c.code));
        ASSERT_EQ(source->SaveScreenshot(0, 0, 800, 600, nullptr), kEngineOk) << ErrorText();
        const Shot shot = ReadShot(dir_.File("GRAB_000.BMP"), 800, 600);
        EXPECT_EQ(shot.bytes.size(), 1440054u);
        EXPECT_EQ(shot.Pixel(0, 0), c.written) << c.code;
        EXPECT_EQ(shot.Pixel(799, 599), c.written) << c.code;
        std::filesystem::remove(dir_.File("GRAB_000.BMP"));
    }
}

TEST_F(ScreenshotTest, RowsArePaddedToFourBytes) {
    // 801 pixels make 2403 bytes, so each row ends in exactly one padding byte, at index 2403.
    HeldTexture source = Hold(SolidTexture(801, 2, 0xFFABCDEF, 8));
    ASSERT_EQ(source->SaveScreenshot(0, 0, 801, 2, nullptr), kEngineOk) << ErrorText();
    EXPECT_EQ(ScreenshotRowSize(801), 2404);
    const Shot shot = ReadShot(dir_.File("GRAB_000.BMP"), 801, 2);
    EXPECT_EQ(shot.bytes.size(), 54u + 2 * 2404);
    EXPECT_EQ(shot.Pixel(800, 1), 0xABCDEFu);
    EXPECT_EQ(shot.bytes[54 + 2403], '\0');
    EXPECT_EQ(shot.bytes[54 + 2404 + 2403], '\0');
}

TEST_F(ScreenshotTest, NamesAlreadyOnDiskAreSkipped) {
    dir_.Write("GRAB_000.BMP", "first");
    // A name differing only in case counts as taken too, so the save passes over 000 and 001,
    // writes 002 and leaves the counter at 3.
    dir_.Write("grab_001.bmp", "second");
    ASSERT_EQ(gGfxDevice.backBufferTexture->SaveScreenshot(0, 0, 4, 4, nullptr), kEngineOk) << ErrorText();
    EXPECT_EQ(gScreenshotCounter, 3);
    EXPECT_EQ(ReadAll(dir_.File("GRAB_000.BMP")), "first");
    EXPECT_EQ(ReadAll(dir_.File("grab_001.bmp")), "second");
    ReadShot(dir_.File("GRAB_002.BMP"), 4, 4);
    EXPECT_EQ(Files(), (std::vector<std::string>{"GRAB_000.BMP", "GRAB_002.BMP", "grab_001.bmp"}));
}

TEST_F(ScreenshotTest, AFailedScreenshotLeavesNoFile) {
    HeldTexture compressed = Hold(SolidTexture(8, 8, 0xFF000000, 8));
    // Only the format code is changed, to one that ConvertScreenshotRow refuses; the texture
    // itself was made with code 8, which is put back at the end.
    compressed->format = 9;
    struct Case {
        const char* name;
        Texture* source;
        int32_t width;
        int32_t height;
        const char* folder;
        std::string text;
    };
    // Needs to outlive the table, which keeps its c_str pointer.
    const std::string longFolder = std::string(800, 'F') + "\\";
    // The order matters: each failed save uses up a number, so the four cases before the missing
    // folder take 0 to 3 and its message names GRAB_004.
    const Case cases[] = {
        {"compressed source", compressed.get(), 8, 8, nullptr, "Error allocating temp surface memory"},
        {"zero width", gGfxDevice.backBufferTexture, 0, 8, nullptr, "Error allocating temp surface memory"},
        {"negative height", gGfxDevice.backBufferTexture, 8, -8, nullptr,
         "Error allocating temp surface memory"},
        {"absurd width", gGfxDevice.backBufferTexture, 100000, 8, nullptr,
         "Error allocating temp surface memory"},
        {"missing folder", gGfxDevice.backBufferTexture, 8, 8, "NOSUCH\\",
         "Error opening bitmap file NOSUCH\\GRAB_004.BMP"},
        {"folder name too long", gGfxDevice.backBufferTexture, 8, 8, longFolder.c_str(),
         "Error opening bitmap file " + longFolder.substr(0, 100)},
    };
    for (const Case& c : cases) {
        const int32_t before = gScreenshotCounter;
        EXPECT_EQ(c.source->SaveScreenshot(0, 0, c.width, c.height, c.folder), kEngineError) << c.name;
        // Compares only the beginning of the message, as long as the expected text; for the long
        // folder that covers its first 100 characters.
        EXPECT_EQ(ErrorText().substr(0, c.text.size()), c.text) << c.name;
        EXPECT_EQ(gScreenshotCounter, before + 1) << c.name;
        EXPECT_TRUE(Files().empty()) << c.name << ": " << (Files().empty() ? "" : Files()[0]);
    }
    compressed->format = 8;
}

TEST(ScreenshotRowTest, PixelsConvertToBlueGreenRed) {
    struct Case {
        uint32_t code;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> written;
    };
    // Source pixels are given as bytes in memory order: FF 7F is 0x7FFF, all fifteen colour bits
    // of code 5, and 00 7C is its red alone, which comes out as the third byte. Codes 7 and 8 drop
    // their fourth byte.
    const Case cases[] = {
        {5, {0xFF, 0x7F}, {0xF8, 0xF8, 0xF8}},
        {5, {0x1F, 0x00}, {0xF8, 0x00, 0x00}},
        {5, {0x00, 0x7C}, {0x00, 0x00, 0xF8}},
        {6, {0xE0, 0x07}, {0x00, 0xFC, 0x00}},
        {6, {0x00, 0xF8}, {0x00, 0x00, 0xF8}},
        {7, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33}},
        {8, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        ASSERT_TRUE(ConvertScreenshotRow(c.code, c.pixel.data(), 1, out)) << c.code;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), c.written) << c.code;
    }
    const uint8_t pixel[4] = {};
    uint8_t out[3] = {};
    // Codes on either side of the 5 to 8 handled above are refused through the return value.
    EXPECT_FALSE(ConvertScreenshotRow(9, pixel, 1, out));
    EXPECT_FALSE(ConvertScreenshotRow(4, pixel, 1, out));
}

} // namespace

} // namespace screenshot_test
