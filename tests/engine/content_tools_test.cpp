/*
 * Checks the content tools by reading back what they write: encoded pictures, mip and frame file
 * sets, font pages and MAS archives. Pictures pass through the table in EncodingCases, which one
 * test gives to the image header reader and another decodes on a device, comparing each pixel with
 * what the encoding can hold. Font pages are rebuilt by ParsePage, which finds cells and glyph
 * widths from the pixels alone, and ExpectPageHolds compares the result with the layout. Archives
 * are checked byte by byte through Get32. Tests that decode need the device fixture, while the
 * others run without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx_device_fixture.h"
#include "lib/font_page.h"
#include "lib/image_sets.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "platform/gfx/gfx_image.h"
#include "temp_dir.h"

namespace {

namespace gfx = platform::gfx;

// Reads a little-endian word: bytes 21 00 00 00 give 0x21. There is no bounds check, so at + 3
// must lie inside the vector, which is why callers check the size first or know the layout. Each
// byte is cast before shifting because a promoted int would reach its sign bit at << 24.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A 5 x 3 picture (odd width, so BMP rows are padded) of distinct colours and alphas.
tools::Image TestPicture() {
    tools::Image image(5, 3);
    const uint32_t colours[] = {0xFF000000, 0xFFFFFFFF, 0x80FF0000, 0x4000FF00, 0xC00000FF,
                                0xFF123456, 0x00ABCDEF, 0xFF7F7F7F, 0x10F0E0D0, 0xFF010203,
                                0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00, 0x7F808080, 0xFFC8641E};
    for (int32_t i = 0; i < 15; ++i) {
        // Fills row by row: i = 7 goes to (2, 1) and gets 0xFF7F7F7F.
        image.At(i % 5, i / 5) = colours[i];
    }
    return image;
}

// A channel of fewer than eight bits widened the usual way, by repeating its top bits below it.
uint32_t Expand(uint32_t value, uint32_t bits) {
    // With 5 bits this is value << 3 | value >> 2, so 18 becomes 144 | 4 = 148 and the top value
    // 31 becomes 255, not 248. The second shift needs bits to be at least 4, and value must
    // already be masked to its width.
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

// What each encoding keeps of a colour, as the decoder expands it back to 0xAARRGGBB.
uint32_t Keep555(uint32_t c) {
    // Each shift drops a channel's three low bits. 0xFF123456 gives red 2, green 6 and blue 10,
    // which widen to 0x10, 0x31 and 0x52, so 0xFF103152 is expected. Alpha is forced opaque
    // because the format stores none.
    return 0xFF000000 | Expand((c >> 19) & 0x1F, 5) << 16 | Expand((c >> 11) & 0x1F, 5) << 8 |
           Expand((c >> 3) & 0x1F, 5);
}
uint32_t Keep565(uint32_t c) {
    // Green keeps six bits here, hence the shift by 10 and the wider mask. For 0xFF123456 green is
    // 13 and widens to 0x34, where the 555 form gives 0x31.
    return 0xFF000000 | Expand((c >> 19) & 0x1F, 5) << 16 | Expand((c >> 10) & 0x3F, 6) << 8 |
           Expand((c >> 3) & 0x1F, 5);
}
uint32_t KeepOpaque(uint32_t c) {
    // For encodings that keep the colour channels exactly but lose alpha: 0x80FF0000 is expected
    // back as 0xFFFF0000.
    return 0xFF000000 | (c & 0xFFFFFF);
}
uint32_t KeepAll(uint32_t c) {
    return c;
}

// One encoder with what readers should make of its output: format and fileFormat are what the
// header must report, and keep maps a source pixel to the pixel expected after decoding. A new
// encoding added to the table is picked up by both tests that loop over it.
struct EncodingCase {
    const char* what;
    std::function<std::vector<uint8_t>(const tools::Image&)> encode;
    gfx::Format format;
    gfx::ImageFileFormat fileFormat;
    uint32_t (*keep)(uint32_t);
};

const std::vector<EncodingCase>& EncodingCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<EncodingCase> cases = {
        {"BMP 16-bit 555",
         [](const tools::Image& i) { return tools::EncodeBmp(i, tools::BmpFormat::k16X555); },
         gfx::kFmtX1R5G5B5, gfx::kIffBmp, Keep555},
        {"BMP 16-bit 565",
         [](const tools::Image& i) { return tools::EncodeBmp(i, tools::BmpFormat::k16R565); },
         gfx::kFmtR5G6B5, gfx::kIffBmp, Keep565},
        {"BMP 24-bit", [](const tools::Image& i) { return tools::EncodeBmp(i, tools::BmpFormat::k24); },
         gfx::kFmtR8G8B8, gfx::kIffBmp, KeepOpaque},
        {"BMP 32-bit no alpha",
         [](const tools::Image& i) { return tools::EncodeBmp(i, tools::BmpFormat::k32NoAlpha); },
         gfx::kFmtX8R8G8B8, gfx::kIffBmp, KeepOpaque},
        {"BMP 32-bit", [](const tools::Image& i) { return tools::EncodeBmp(i, tools::BmpFormat::k32); },
         gfx::kFmtA8R8G8B8, gfx::kIffBmp, KeepAll},
        {"TGA 24-bit", [](const tools::Image& i) { return tools::EncodeTga(i, 24); }, gfx::kFmtR8G8B8,
         gfx::kIffTga, KeepOpaque},
        {"TGA 32-bit", [](const tools::Image& i) { return tools::EncodeTga(i, 32); }, gfx::kFmtA8R8G8B8,
         gfx::kIffTga, KeepAll},
        {"PNG", [](const tools::Image& i) { return tools::EncodePng(i); }, gfx::kFmtX8R8G8B8, gfx::kIffPng,
         KeepOpaque},
    };
    return cases;
}

TEST(ContentToolsImages, EncodingsDescribeThemselvesToTheImageReader) {
    const tools::Image picture = TestPicture();
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = c.encode(picture);
        gfx::ImageInfo info;
        // A failed read ends the test here, since the fields of info would mean nothing
        // afterwards.
        ASSERT_EQ(gfx::GetImageInfoFromFileInMemory(file.data(), file.size(), &info), gfx::kOk);
        EXPECT_EQ(info.width, 5u);
        EXPECT_EQ(info.height, 3u);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.imageFileFormat, c.fileFormat);
    }
}

// The pixel offset depends on the header each format needs. 54 is the 14-byte file header plus a
// 40-byte info header, and 565 adds three 4-byte colour masks to reach 66.
TEST(ContentToolsImages, BmpSizesAndPaddingAreConsistent) {
    const tools::Image picture = TestPicture();
    struct Case {
        tools::BmpFormat format;
        uint32_t bits;
        uint32_t pixelOffset;
    };
    const Case cases[] = {
        {tools::BmpFormat::k16X555, 16, 54}, {tools::BmpFormat::k16R565, 16, 66},
        {tools::BmpFormat::k24, 24, 54},     {tools::BmpFormat::k32NoAlpha, 32, 54},
        {tools::BmpFormat::k32, 32, 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<uint8_t> file = tools::EncodeBmp(picture, c.format);
        // Rows are rounded up to whole 4-byte words, so the division has to come before the
        // multiplication. Five pixels take (80 + 31) / 32 * 4 = 12 bytes at 16 bits, 16 at 24 bits
        // and 20 at 32 bits. The 24-bit file is therefore 54 + 3 * 16 = 102 bytes.
        const uint32_t stride = (5 * c.bits + 31) / 32 * 4;
        ASSERT_EQ(file.size(), c.pixelOffset + 3 * stride);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // A BMP header holds the file size at byte 2 and the start of the pixel data at byte 10.
        EXPECT_EQ(Get32(file, 2), file.size());
        EXPECT_EQ(Get32(file, 10), c.pixelOffset);
    }
}

// Refusal is reported as an empty vector, so callers of the encoders have to test for that before
// using the bytes.
TEST(ContentToolsImages, EncodersRefuseWhatTheyCannotWrite) {
    EXPECT_TRUE(tools::EncodeBmp(tools::Image(), tools::BmpFormat::k24).empty());
    EXPECT_TRUE(tools::EncodeBmp(tools::Image(0, 4), tools::BmpFormat::k24).empty());
    tools::Image shortOfPixels(4, 4);
    // The picture still claims 4 x 4 but holds 3 pixels instead of 16. An encoder that trusted
    // width and height would read past the end of the vector.
    shortOfPixels.pixels.resize(3);
    EXPECT_TRUE(tools::EncodeBmp(shortOfPixels, tools::BmpFormat::k32).empty());
    EXPECT_TRUE(tools::EncodeTga(tools::Image(), 32).empty());
    EXPECT_TRUE(tools::EncodeTga(tools::Image(2, 2), 16).empty());
    // TGA stores its dimensions in 16 bits, so a width above 65535 cannot be written.
    EXPECT_TRUE(tools::EncodeTga(tools::Image(70000, 1), 24).empty());
    EXPECT_TRUE(tools::EncodePng(tools::Image()).empty());
    EXPECT_TRUE(tools::EncodePng(shortOfPixels).empty());
}

// Adds decoding to the device fixture, because the graphics layer loads a file into a surface that
// a device has to create.
class ContentToolsDecodeTest : public gfxdevicetest::GfxDeviceTest {
protected:
    // The file decoded by the graphics layer into a 32-bit surface, as 0xAARRGGBB words.
    std::vector<uint32_t> Decode(const std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
        gfx::Surface* surface = nullptr;
        // EXPECT is used rather than ASSERT because ASSERT returns without a value, which a
        // function returning a vector cannot do. Without a surface the result is empty, and the
        // size checks in the calling tests then fail.
        EXPECT_EQ(Device()->CreateImageSurface(width, height, gfx::kFmtA8R8G8B8, &surface), gfx::kOk);
        if (surface == nullptr) {
            return {};
        }
        EXPECT_EQ(gfx::LoadSurfaceFromFileInMemory(surface, nullptr, file.data(), file.size(), nullptr,
                                                   gfx::kFilterNone, 0, nullptr),
                  gfx::kOk);
        gfx::LockedRect locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, gfx::kLockReadOnly), gfx::kOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        // Rows are copied one at a time because the surface's pitch may be larger than width * 4;
        // a single copy would then shift every row after the first.
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(&pixels[static_cast<size_t>(y) * width],
                        static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                        width * 4);
        }
        // The copy is finished by now, so locked.bits is no longer needed; the surface is unlocked
        // before its reference is given up.
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
};

TEST_F(ContentToolsDecodeTest, PixelsSurviveEveryEncodingAtItsPrecision) {
    const tools::Image picture = TestPicture();
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> pixels = Decode(c.encode(picture), 5, 3);
        // Stops before the loops index pixels, since Decode may have returned nothing.
        ASSERT_EQ(pixels.size(), 15u);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                EXPECT_EQ(pixels[static_cast<size_t>(y) * 5 + x], c.keep(picture.At(x, y)))
                    << std::hex << picture.At(x, y) << " at " << std::dec << x << "," << y;
            }
        }
    }
}

// Level 0 keeps the name unchanged. Other levels insert _MIP and a two-digit number before the
// last '.', so A.B.BMP splits into A.B and .BMP.
TEST(ContentToolsSets, MipLevelFileNames) {
    struct Case {
        const char* name;
        int level;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME.BMP", 0, "NAME.BMP"},
        {"NAME.BMP", 1, "NAME_MIP01.BMP"},
        {"NAME.BMP", 12, "NAME_MIP12.BMP"},
        {"TRACK\\ROAD.TGA", 2, "TRACK\\ROAD_MIP02.TGA"},
        {"A.B.BMP", 1, "A.B_MIP01.BMP"},
        {"NAME", 1, "_MIP01NAME"}, // without '.' the name is all extension
        {".BMP", 3, "_MIP03.BMP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::MipLevelFileName(c.name, c.level), c.expected) << c.name << " " << c.level;
    }
}

// The number is added only when the set has more than one frame: FLAG.TGA stays as it is for a
// count of 1 but becomes FLAG00.TGA for a count of 3. Unlike mip names, a name without an
// extension gets .BMP.
TEST(ContentToolsSets, FrameFileNames) {
    struct Case {
        const char* name;
        int frame;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"FLAG.TGA", 0, 3, "FLAG00.TGA"}, {"FLAG.TGA", 2, 3, "FLAG02.TGA"}, {"FLAG", 1, 3, "FLAG01.BMP"},
        {"FLAG.TGA", 0, 1, "FLAG.TGA"},   {"FLAG", 0, 1, "FLAG.BMP"},       {"A.B.BMP", 10, 11, "A.B10.BMP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tools::FrameFileName(c.name, c.frame, c.count), c.expected) << c.name << " " << c.frame;
    }
}

TEST(ContentToolsSets, HalvingAveragesEachBlock) {
    // An odd size rounds down, so the 3 x 3 picture has a single 2 x 2 block and its last row and
    // column take no part. Only the four pixels of that block are set.
    tools::Image image(3, 3);
    image.At(0, 0) = 0xFF000000;
    image.At(1, 0) = 0xFF0000FF;
    image.At(0, 1) = 0x00FF0000;
    image.At(1, 1) = 0x0000FF01;
    const tools::Image half = tools::HalveImage(image);
    ASSERT_EQ(half.width, 1);
    ASSERT_EQ(half.height, 1);
    // alpha (255+255+0+0)/4, red 255/4, green 255/4, blue (255+1)/4, each rounded.
    EXPECT_EQ(half.At(0, 0), 0x80404040u);

    // A side of 1 cannot be halved, so the width stays 1 and pixels are averaged in pairs down the
    // column: (0x10 + 0x20) / 2 = 0x18.
    tools::Image column(1, 4);
    column.At(0, 0) = 0xFF000010;
    column.At(0, 1) = 0xFF000020;
    column.At(0, 2) = 0xFF000000;
    column.At(0, 3) = 0xFF000001;
    const tools::Image thin = tools::HalveImage(column);
    ASSERT_EQ(thin.width, 1);
    ASSERT_EQ(thin.height, 2);
    EXPECT_EQ(thin.At(0, 0), 0xFF000018u);
    EXPECT_EQ(thin.At(0, 1), 0xFF000001u); // 0.5 rounds up
}

TEST(ContentToolsSets, MipChainsHalveDownToOnePixel) {
    tools::Image base(8, 2, 0xFF336699);
    const std::vector<tools::NamedFile> chain = tools::EncodeMipChain("ROAD.BMP", base, 4);
    ASSERT_EQ(chain.size(), 4u);
    // Each side halves on its own and stops at 1, so the height reaches 1 at level 1 while the
    // width goes on for two more levels.
    const uint32_t sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain[i].name, tools::MipLevelFileName("ROAD.BMP", static_cast<int>(i)));
        gfx::ImageInfo info;
        ASSERT_EQ(gfx::GetImageInfoFromFileInMemory(chain[i].bytes.data(), chain[i].bytes.size(), &info),
                  gfx::kOk);
        EXPECT_EQ(info.width, sizes[i][0]);
        EXPECT_EQ(info.height, sizes[i][1]);
        EXPECT_EQ(info.format, gfx::kFmtR8G8B8);
    }
    // Asking for no levels gives an empty chain, not the base picture alone.
    EXPECT_TRUE(tools::EncodeMipChain("ROAD.BMP", base, 0).empty());

    // The extension chooses the file type whatever its case, and the generated name keeps the case
    // it was given.
    const std::vector<tools::NamedFile> tga = tools::EncodeMipChain("SKY.tga", base, 2);
    gfx::ImageInfo info;
    ASSERT_EQ(gfx::GetImageInfoFromFileInMemory(tga[1].bytes.data(), tga[1].bytes.size(), &info), gfx::kOk);
    EXPECT_EQ(tga[1].name, "SKY_MIP01.tga");
    EXPECT_EQ(info.imageFileFormat, gfx::kIffTga);
}

TEST(ContentToolsSets, FrameSetsAreNumberedAndWritten) {
    const std::vector<tools::Image> frames = {tools::Image(2, 2, 0xFF110000), tools::Image(2, 2, 0xFF220000),
                                              tools::Image(2, 2, 0xFF330000)};
    tools::ImageEncoding encoding;
    // A format other than 24-bit lets the check on the files read back show that the encoding
    // reached every frame.
    encoding.bmpFormat = tools::BmpFormat::k16R565;
    const std::vector<tools::NamedFile> set = tools::EncodeFrameSet("FLAG", frames, encoding);
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].name, "FLAG00.BMP");
    EXPECT_EQ(set[2].name, "FLAG02.BMP");

    TempDir dir;
    std::string error;
    ASSERT_TRUE(tools::WriteNamedFiles(dir.Path(), set, &error)) << error;
    for (const tools::NamedFile& file : set) {
        std::vector<uint8_t> read;
        ASSERT_TRUE(tools::ReadFileBytes(dir.File(file.name), read));
        EXPECT_EQ(read, file.bytes);
        gfx::ImageInfo info;
        ASSERT_EQ(gfx::GetImageInfoFromFileInMemory(read.data(), read.size(), &info), gfx::kOk);
        EXPECT_EQ(info.format, gfx::kFmtR5G6B5);
    }
    // The folder does not exist and is not created by the writer, so the call has to fail and
    // explain itself in error.
    EXPECT_FALSE(tools::WriteNamedFiles(dir.File("no/such/folder"), set, &error));
    EXPECT_FALSE(error.empty());
    std::vector<uint8_t> read;
    EXPECT_FALSE(tools::ReadFileBytes(dir.File("absent"), read));
}

// The page read the way the engine's font loader reads it.
struct ParsedPage {
    uint32_t grid = 0;
    uint32_t key = 0;
    uint32_t end = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<int32_t> widths;
};

ParsedPage ParsePage(const std::vector<uint32_t>& argb, int32_t width, int32_t height) {
    // Alpha is masked off so that a page decoded from a file without alpha compares like the
    // original. There are no bounds checks: the page must be at least 3 pixels wide and 2 high for
    // the marker reads.
    auto at = [&](int32_t x, int32_t y) { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    ParsedPage page;
    // The three key colours sit at the right end of row height - 2, which is the row just after
    // the last cell row. They are read first because every later step compares pixels with them.
    page.grid = at(width - 1, height - 2);
    page.key = at(width - 2, height - 2);
    page.end = at(width - 3, height - 2);
    // Looks along row 1, just inside the first cell, for the next grid pixel; its x is the cell
    // pitch, counting one grid line. Starting at 1 skips the left grid line and leaves 0 free to
    // mean not found. The height is found the same way down column 1, so a grid-coloured glyph
    // pixel there would cut the cell short.
    for (int32_t x = 1; x < width && page.cellWidth == 0; ++x) {
        if (at(x, 1) == page.grid) {
            page.cellWidth = x;
        }
    }
    for (int32_t y = 1; y < height && page.cellHeight == 0; ++y) {
        if (at(1, y) == page.grid) {
            page.cellHeight = y;
        }
    }
    if (page.cellWidth == 0 || page.cellHeight == 0) {
        return page;
    }
    // The page has one extra column and two extra rows of pixels, which integer division drops.
    // Cells of 6 x 5 in 3 columns and 2 rows make a 19 x 12 page, and 19 / 6 = 3 and 12 / 5 = 2.
    // Cells 1 wide or 2 high would yield one column or row too many.
    page.columns = width / page.cellWidth;
    page.rows = height / page.cellHeight;
    for (int32_t j = 0; j < page.columns * page.rows; ++j) {
        // The + 1 steps over the grid line. With 3 columns of 6 x 5 cells, cell 4 is column 1 of
        // row 1 and starts at (7, 6).
        const int32_t x0 = (j % page.columns) * page.cellWidth + 1;
        const int32_t y0 = (j / page.columns) * page.cellHeight + 1;
        int32_t glyphWidth = 0;
        // The glyph's width is the distance to the end marker in the cell's top row. A glyph
        // filling the cell leaves no room for a marker, so the scan also stops after cellWidth - 1
        // pixels, which keeps it off the next grid line.
        while (glyphWidth < page.cellWidth - 1 && at(x0 + glyphWidth, y0) != page.end) {
            ++glyphWidth;
        }
        page.widths.push_back(glyphWidth);
    }
    return page;
}

void ExpectPageHolds(const ParsedPage& parsed, const tools::FontPageLayout& pageLayout,
                     const std::vector<tools::FontGlyph>& glyphs) {
    EXPECT_EQ(parsed.grid, pageLayout.gridColor & 0xFFFFFF);
    EXPECT_EQ(parsed.key, pageLayout.backgroundColor & 0xFFFFFF);
    EXPECT_EQ(parsed.end, pageLayout.endMarkerColor & 0xFFFFFF);
    EXPECT_EQ(parsed.cellWidth, pageLayout.cellWidth);
    EXPECT_EQ(parsed.cellHeight, pageLayout.cellHeight);
    EXPECT_EQ(parsed.columns, pageLayout.columns);
    EXPECT_EQ(parsed.rows, pageLayout.rows);
    // Guards the loop below, but a failure here returns only from this helper and the calling test
    // carries on.
    ASSERT_EQ(parsed.widths.size(), static_cast<size_t>(pageLayout.columns * pageLayout.rows));
    for (size_t j = 0; j < parsed.widths.size(); ++j) {
        // Cells beyond the last glyph must read as width 0. Characters start at code 32, so cell j
        // holds character 32 + j.
        EXPECT_EQ(parsed.widths[j], j < glyphs.size() ? glyphs[j].width : 0) << "character " << 32 + j;
    }
}

TEST(ContentToolsFonts, BuiltInPagesReadBackAsTheirGlyphs) {
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const tools::FontPageLayout pageLayout = tools::BuiltInFontLayout(scale);
        const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs(scale, 0xFFF0F0F0);
        // One glyph for each code from 32 to 255.
        ASSERT_EQ(glyphs.size(), 224u);
        tools::Image page;
        std::string error;
        ASSERT_TRUE(tools::BuildFontPage(pageLayout, glyphs, page, &error)) << error;
        EXPECT_EQ(page.width, pageLayout.columns * pageLayout.cellWidth + 1);
        EXPECT_EQ(page.height, pageLayout.rows * pageLayout.cellHeight + 2);
        ExpectPageHolds(ParsePage(page.pixels, page.width, page.height), pageLayout, glyphs);

        // The glyph pixels lie below each cell's width row.
        const int32_t a = 'A' - 32;
        const int32_t x0 = (a % pageLayout.columns) * pageLayout.cellWidth + 1;
        const int32_t y0 = (a / pageLayout.columns) * pageLayout.cellHeight + 1;
        const tools::FontGlyph& glyph = glyphs[static_cast<size_t>(a)];
        for (int32_t y = 0; y < glyph.image.height; ++y) {
            for (int32_t x = 0; x < glyph.image.width; ++x) {
                // Fully transparent glyph pixels show the page's background; any other pixel has
                // to arrive unchanged, alpha included.
                const uint32_t want =
                    glyph.image.At(x, y) >> 24 == 0 ? pageLayout.backgroundColor : glyph.image.At(x, y);
                // y0 is the row that holds the width marker, so the picture starts one row lower.
                ASSERT_EQ(page.At(x0 + x, y0 + 1 + y), want) << x << "," << y;
            }
        }
    }
    const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
    EXPECT_EQ(glyphs[0].width, 3);        // space
    EXPECT_EQ(glyphs['i' - 32].width, 4); // three columns of ink and one of spacing
    EXPECT_EQ(glyphs['W' - 32].width, 6);
    EXPECT_EQ(glyphs['!' - 32].width, 2);
}

TEST(ContentToolsFonts, GlyphWidthsFromZeroToTheWholeCell) {
    tools::FontPageLayout pageLayout;
    // A 6 x 5 cell has 5 usable columns after its grid line, and 3 picture rows after the grid
    // line and the width row. The 2 x 3 picture below therefore uses the full height.
    pageLayout.cellWidth = 6;
    pageLayout.cellHeight = 5;
    pageLayout.columns = 3;
    pageLayout.rows = 2;
    // Four glyphs for six cells, so the last two cells also check that unused ones read as width
    // 0.
    std::vector<tools::FontGlyph> glyphs(4);
    glyphs[0].width = 0;
    glyphs[1].width = 5; // the whole cell: no end marker
    glyphs[2].width = 2;
    glyphs[2].image = tools::Image(2, 3, 0xFFFFFFFF);
    glyphs[3].width = 4;
    tools::Image page;
    std::string error;
    ASSERT_TRUE(tools::BuildFontPage(pageLayout, glyphs, page, &error)) << error;
    ExpectPageHolds(ParsePage(page.pixels, page.width, page.height), pageLayout, glyphs);
}

TEST_F(ContentToolsDecodeTest, FontPageMarkersSurviveA16BitFile) {
    const tools::FontPageLayout pageLayout = tools::BuiltInFontLayout(1);
    const std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
    tools::Image page;
    ASSERT_TRUE(tools::BuildFontPage(pageLayout, glyphs, page));
    const std::vector<uint8_t> file = tools::EncodeBmp(page, tools::BmpFormat::k16R565);
    const std::vector<uint32_t> decoded =
        Decode(file, static_cast<uint32_t>(page.width), static_cast<uint32_t>(page.height));
    ASSERT_EQ(decoded.size(), page.pixels.size());
    // The marker colours are not compared with the layout, because 565 may round them. ParsePage
    // takes them from the decoded page itself, so the geometry survives as long as the rounded
    // colours stay distinct from one another.
    const ParsedPage parsed = ParsePage(decoded, page.width, page.height);
    EXPECT_EQ(parsed.cellWidth, pageLayout.cellWidth);
    EXPECT_EQ(parsed.cellHeight, pageLayout.cellHeight);
    EXPECT_EQ(parsed.columns, pageLayout.columns);
    EXPECT_EQ(parsed.rows, pageLayout.rows);
    ASSERT_EQ(parsed.widths.size(), 224u);
    for (size_t j = 0; j < glyphs.size(); ++j) {
        EXPECT_EQ(parsed.widths[j], glyphs[j].width) << "character " << 32 + j;
    }
}

TEST(ContentToolsFonts, PagesTheLoaderCouldNotReadAreRefused) {
    struct Case {
        const char* what;
        std::function<void(tools::FontPageLayout&, std::vector<tools::FontGlyph>&)> change;
    };
    // Each change breaks one rule that ParsePage relies on or one limit of the cell. A glyph can
    // be at most cellWidth - 1 wide and its picture cellHeight - 2 high, so the oversized cases
    // are one pixel too big.
    const std::vector<Case> cases = {
        {"cells too narrow", [](tools::FontPageLayout& s, auto&) { s.cellWidth = 1; }},
        {"cells too low", [](tools::FontPageLayout& s, auto&) { s.cellHeight = 2; }},
        {"no cells", [](tools::FontPageLayout& s, auto&) { s.rows = 0; }},
        {"more than 256 cells", [](tools::FontPageLayout& s, auto&) { s.rows = 17; }},
        {"grid equals background", [](tools::FontPageLayout& s, auto&) { s.gridColor = s.backgroundColor; }},
        {"end marker equals background at 16 bits",
         [](tools::FontPageLayout& s, auto&) {
             // Setting the lowest bit of each channel gives a colour that differs at most in bits
             // a 16-bit file drops: 0x10 and 0x11 both become 2 in five bits. The scan for a
             // glyph's end would then stop at plain background.
             s.endMarkerColor = (s.backgroundColor & 0xFFFFFF) | 0x00010101;
         }},
        {"magenta marker", [](tools::FontPageLayout& s, auto&) { s.gridColor = 0xFFFF00FF; }},
        {"more glyphs than cells",
         [](tools::FontPageLayout& s, auto& g) { g.resize(static_cast<size_t>(s.columns * s.rows) + 1); }},
        {"glyph wider than its cell", [](tools::FontPageLayout& s, auto& g) { g[5].width = s.cellWidth; }},
        {"negative glyph width", [](tools::FontPageLayout&, auto& g) { g[5].width = -1; }},
        {"glyph picture too large",
         [](tools::FontPageLayout& s, auto& g) { g[5].image = tools::Image(1, s.cellHeight - 1, 0xFFFFFFFF); }},
        {"glyph pixel in the grid colour",
         [](tools::FontPageLayout& s, auto& g) { g[5].image = tools::Image(1, 1, s.gridColor); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Layout and glyphs are built afresh for each case so that one change cannot cause the
        // next refusal.
        tools::FontPageLayout pageLayout = tools::BuiltInFontLayout(1);
        std::vector<tools::FontGlyph> glyphs = tools::BuiltInFontGlyphs();
        c.change(pageLayout, glyphs);
        tools::Image page;
        std::string error;
        EXPECT_FALSE(tools::BuildFontPage(pageLayout, glyphs, page, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ContentToolsMas, PackerWritesTheDirectoryLayout) {
    tools::MasPacker packer;
    const std::vector<uint8_t> first = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> second(4000, 7);
    // The name is stored without its folders and in upper case, and both kinds of slash separate
    // folders. A name that ends in a slash has nothing left and is refused.
    ASSERT_TRUE(packer.Add("Some\\Folder/first.bin", first, false));
    ASSERT_TRUE(packer.Add("second.bin", second, true));
    EXPECT_FALSE(packer.Add("", first, false));
    EXPECT_FALSE(packer.Add("folder\\", first, false));
    // The name field is 256 - 20 = 236 bytes and needs a terminating zero, so 235 characters is
    // the longest name that fits.
    EXPECT_FALSE(packer.Add(std::string(236, 'X'), first, false));
    EXPECT_TRUE(packer.Add(std::string(235, 'X'), first, false));
    EXPECT_FALSE(packer.Add("null.bin", nullptr, 3, false));
    packer.SetArchiveFlags(0x21);
    // Refused additions leave no entry behind, so only three of the six calls count.
    ASSERT_EQ(packer.Count(), 3u);

    const std::vector<uint8_t> archive = packer.Build();
    // The 11 characters and their terminating zero make up the 12 bytes compared. Archive flags,
    // entry count and a zero word follow at 12, 16 and 20.
    EXPECT_EQ(std::memcmp(archive.data(), "DRAVMAS4.10", 12), 0);
    EXPECT_EQ(Get32(archive, 12), 0x21u);
    EXPECT_EQ(Get32(archive, 16), 3u);
    EXPECT_EQ(Get32(archive, 20), 0u);
    // A 24-byte header and one 256-byte record per entry come before the data, so it starts at 792
    // here. Offsets in the records count from this point, not from the start of the archive.
    const size_t data = 24 + 3 * 256;
    // First entry: plain, at offset 0.
    EXPECT_EQ(Get32(archive, 24), 0u);
    EXPECT_EQ(Get32(archive, 28), 0u);
    EXPECT_EQ(Get32(archive, 32), 5u);
    EXPECT_EQ(Get32(archive, 36), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&archive[24 + 20]), "FIRST.BIN");
    EXPECT_EQ(std::vector<uint8_t>(archive.begin() + data, archive.begin() + data + 5), first);
    // Second entry: compressed, right behind the first.
    const size_t second0 = 24 + 256;
    // A record holds its flags at 0, data offset at 4, full size at 8, stored size at 12 and name
    // at 20. Compression sets 0x10 and makes the two sizes differ.
    EXPECT_EQ(Get32(archive, second0), 0x10u);
    EXPECT_EQ(Get32(archive, second0 + 4), 5u);
    EXPECT_EQ(Get32(archive, second0 + 8), 4000u);
    const uint32_t stored = Get32(archive, second0 + 12);
    EXPECT_LT(stored, 4000u);
    EXPECT_EQ(archive[data + 5], 0x78); // a zlib stream header
    EXPECT_STREQ(reinterpret_cast<const char*>(&archive[second0 + 20]), "SECOND.BIN");
    const size_t third0 = 24 + 512;
    // The third entry, the 235-character name, follows the stored size of the second, not its full
    // 4000 bytes. No padding lies between entries, as the total size confirms.
    EXPECT_EQ(Get32(archive, third0 + 4), 5u + stored);
    EXPECT_EQ(archive.size(), data + 5 + stored + 5);

    EXPECT_EQ(std::memcmp(packer.Build(tools::MasPacker::kMagic410).data(), "DRAVMAS4.10", 12), 0);
    // The array has exactly room for the 11 characters and the terminating zero that Build puts at
    // the front.
    const char old[12] = "DRAVMAS4.00";
    EXPECT_EQ(std::memcmp(packer.Build(old).data(), old, 12), 0);
}

TEST(ContentToolsMas, AddFileAndWrite) {
    TempDir dir;
    dir.Write("sub/Pit.Anm", "animation bytes");
    tools::MasPacker packer;
    std::string error;
    ASSERT_TRUE(packer.AddFile(dir.File("sub/Pit.Anm"), false, &error)) << error;
    EXPECT_FALSE(packer.AddFile(dir.File("sub/absent"), false, &error));
    // The message has to name the file that could not be read.
    EXPECT_NE(error.find("absent"), std::string::npos);
    ASSERT_TRUE(packer.Write(dir.File("OUT.MAS"), &error)) << error;
    std::vector<uint8_t> written;
    ASSERT_TRUE(tools::ReadFileBytes(dir.File("OUT.MAS"), written));
    // Building again gives the same bytes, so neither Write nor Build may use up or alter the
    // entries.
    EXPECT_EQ(written, packer.Build());
    EXPECT_STREQ(reinterpret_cast<const char*>(&written[24 + 20]), "PIT.ANM");
    EXPECT_FALSE(packer.Write(dir.File("missing/OUT.MAS"), &error));
}

} // namespace
