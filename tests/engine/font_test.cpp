/*
 * Draws text with bitmap fonts and checks the pixels, measurements and list of loaded fonts that
 * result. The fixture builds a small glyph page, writes it as BMP files into a temporary current
 * directory and loads it through the engine, so a test runs the path from file to page texture to
 * drawn glyphs. The load flags pick the path: 0x10000 copies glyphs into a target texture or the
 * back buffer, 0x20000 draws textured quads from a vertex buffer, and the added 0x800 makes the
 * page's background transparent. Loaded fonts and the display format live in the global
 * gGfxDevice, so the fixture frees the fonts and restores the format after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "temp_dir.h"

namespace font_test {

namespace {

using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;
namespace gfx = platform::gfx;

// One column and one row of a cell belong to the grid line and one more row carries the glyph's
// width, so a 10 x 12 cell leaves 9 x 10 pixels for ink. That is the block 'X' fills, and 10 is
// also the unscaled text height the measuring tests expect.
constexpr int32_t kCellWidth = 10;
constexpr int32_t kCellHeight = 12;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kCyan = 0xFF00FFFF;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGreen = 0xFF00FF00;

// The test page: 16 x 6 cells of 10 x 12 pixels (characters 32 to 127). 'A' is a 5 x 6 yellow block with
// width 7, 'B' a 6 x 7 cyan block with width 8, '!' has width 0 and no ink, 'X' fills its whole glyph
// area in white (width 9), character 127 a 3 x 3 green block with width 4.
std::vector<tools::FontGlyph> TestGlyphs() {
    // The index is the code minus 32, so the 96 entries end with character 127 at index 95.
    std::vector<tools::FontGlyph> glyphs(96);
    auto set = [&](int code, int width, int w, int h, uint32_t colour) {
        glyphs[code - 32].width = width;
        glyphs[code - 32].image = tools::Image(w, h, colour);
    };
    set('A', 7, 5, 6, kYellow);
    set('B', 8, 6, 7, kCyan);
    set('X', 9, 9, 10, kWhite);
    set(127, 4, 3, 3, kGreen);
    glyphs['!' - 32].width = 0;
    // A width without an image: the space moves the pen by 3 and leaves no ink.
    glyphs[' ' - 32].width = 3;
    return glyphs;
}

tools::FontPageLayout TestSpec() {
    tools::FontPageLayout pageLayout;
    pageLayout.cellWidth = kCellWidth;
    pageLayout.cellHeight = kCellHeight;
    return pageLayout;
}

// A page laid out by hand: grid lines every cellWidth columns and cellHeight rows, markers in row
// height - 2. For the layouts the page generator refuses to make.
tools::Image HandPage(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight) {
    constexpr uint32_t kGrid = 0xFF0000FF;
    tools::Image page(width, height, 0xFF000000);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The checks for a positive size come first because a remainder by zero is undefined;
            // a size of 0 leaves out the lines of that direction.
            if ((cellWidth > 0 && x % cellWidth == 0) || (cellHeight > 0 && y % cellHeight == 0)) {
                page.At(x, y) = kGrid;
            }
        }
    }
    // The markers are written after the grid because they may lie on a line. On a 41 x 26 page
    // with 10 x 12 cells, row 24 is itself a grid row (24 % 12 is 0), and drawing the grid last
    // would wipe them out. The page must be at least 3 pixels wide and 2 high.
    page.At(width - 1, height - 2) = kGrid;
    page.At(width - 2, height - 2) = 0xFF000000;
    page.At(width - 3, height - 2) = 0xFFFF0000;
    return page;
}

// Fixture that gives each test the page as SMALL.BMP and as FONTS/SMALL.BMP, an engine to load it
// with, and helpers to read textures back. A test may change the display format or leave fonts
// loaded, since TearDown undoes both.
class FontTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // Pages loaded in the default format take the display's: 32-bit here, whatever mode an earlier
        // test chose.
        savedScreenFormat_ = gGfxDevice.screenFormatCode;
        gGfxDevice.screenFormatCode = 8;
        tools::Image page;
        std::string error;
        ASSERT_TRUE(tools::BuildFontPage(TestSpec(), TestGlyphs(), page, &error)) << error;
        WriteBmp("SMALL.BMP", page);
        dir_.Write("FONTS/README", "");
        // The same page under the same base name in a folder lets a test register several fonts
        // that are all called SMALL.
        WriteBmp("FONTS/SMALL.BMP", page);
    }

    void TearDown() override {
        // The loop ends only because FreeFont unlinks the font it is given, which makes the next
        // one the head. Fonts are freed before the base fixture is torn down, the reverse of the
        // order in SetUp.
        while (gGfxDevice.fontList != nullptr) {
            engine_.FreeFont(gGfxDevice.fontList);
        }
        gGfxDevice.screenFormatCode = savedScreenFormat_;
        GfxDeviceTest::TearDown();
    }

    void WriteBmp(const std::string& name, const tools::Image& image) {
        // A fatal assertion in a helper returns from the helper alone, so after a failed write the
        // calling test goes on and fails again when it loads the file.
        ASSERT_TRUE(tools::WriteFileBytes(dir_.File(name), tools::EncodeBmp(image, tools::BmpFormat::k24)));
    }

    int32_t FontCount() const {
        int32_t count = 0;
        for (const Font* font = gGfxDevice.fontList; font != nullptr; font = font->next) {
            ++count;
        }
        return count;
    }

    // Reports a failed load without ending the test and then returns null, which is why callers
    // assert on the pointer before using it.
    Font* Load(const char* name, uint32_t flags) {
        Font* font = nullptr;
        EXPECT_EQ(engine_.LoadFont(&font, name, flags), kEngineOk) << name << ": " << ErrorText();
        return font;
    }

    // An image-surface texture of the page's format filled with a colour.
    static HeldTexture Target(const Font& font, int32_t width, int32_t height, uint32_t argb) {
        auto texture = std::make_unique<Texture>();
        EXPECT_EQ(texture->Create(width, height, font.page->format, Texture::kKindImage), kEngineOk)
            << ErrorText();
        FillRect fill;
        fill.width = width;
        fill.height = height;
        fill.colour = argb;
        texture->FillRect(fill);
        return HeldTexture(texture.release());
    }

    // The pixels of a 32-bit texture.
    static std::vector<uint32_t> Pixels(Texture& texture) {
        std::vector<uint32_t> pixels;
        if (texture.bitsPerPixel != 32) {
            ADD_FAILURE() << "not a 32-bit texture";
            return pixels;
        }
        // Both early returns happen without a lock being held, so the Unlock below pairs with the
        // one successful Lock and passes the same arguments.
        auto* bits = static_cast<const uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
        if (bits == nullptr) {
            ADD_FAILURE() << "texture cannot be locked";
            return pixels;
        }
        for (int32_t y = 0; y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                uint32_t value = 0;
                // Rows are found through the pitch, which may be larger than width * 4. The copy
                // by memcpy avoids reading a uint32_t through a byte pointer.
                std::memcpy(&value, bits + static_cast<ptrdiff_t>(y) * texture.pitch + x * 4, 4);
                pixels.push_back(value);
            }
        }
        texture.Unlock(Texture::kFlagReadOnly, 0);
        return pixels;
    }

    // The pixels of a 16- or 32-bit texture as 0xRRGGBB, 5- and 6-bit channels widened to full scale.
    static std::vector<uint32_t> Colours(Texture& texture) {
        std::vector<uint32_t> colours;
        auto* bits = static_cast<const uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
        if (bits == nullptr) {
            ADD_FAILURE() << "texture cannot be locked";
            return colours;
        }
        // Repeats the top bits of a channel in the low bits so that full stays full: for 5 bits,
        // 31 gives 248 | 7 = 255, and for 6 bits, 63 gives 252 | 3 = 255. Zero stays zero, so
        // colours made of full and empty channels compare exactly in each layout.
        const auto widen = [](uint32_t v, int b) { return (v << (8 - b)) | (v >> (2 * b - 8)); };
        for (int32_t y = 0; y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                const uint8_t* p = bits + static_cast<ptrdiff_t>(y) * texture.pitch;
                uint32_t v = 0;
                if (texture.bitsPerPixel == 16) {
                    std::memcpy(&v, p + x * 2, 2);
                    // Format 6 has six bits of green, which puts red at bit 11. The other 16-bit
                    // layout has five bits for each channel with red at bit 10, and its top bit is
                    // left out of the result.
                    const bool wide = texture.format == 6;
                    colours.push_back(widen((v >> (wide ? 11 : 10)) & 31, 5) << 16 |
                                      widen((v >> 5) & (wide ? 63 : 31), wide ? 6 : 5) << 8 |
                                      widen(v & 31, 5));
                } else {
                    std::memcpy(&v, p + x * 4, 4);
                    // The top byte is dropped so that a 32-bit pixel compares equal to a widened
                    // 16-bit one, which has no such byte here.
                    colours.push_back(v & 0xFFFFFF);
                }
            }
        }
        texture.Unlock(Texture::kFlagReadOnly, 0);
        return colours;
    }

    void ClearBackBuffer() {
        ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0), gfx::kOk);
    }

    TempDir dir_;
    // Must stay declared after dir_: it is initialised from dir_'s path, and members are destroyed
    // in reverse order, so the current directory is given up before the temporary directory object
    // goes.
    ScopedCurrentDir cwd_{dir_.Path()};
    Engine engine_;
    int32_t savedScreenFormat_ = 0;
};

// A font is registered under its file name in upper case without folder and extension, and
// FindFont compares that name exactly, so "small" finds nothing. LoadFont itself accepts either
// case and returns the font already loaded, with its first flags.
TEST_F(FontTest, LoadFontRegistersByNameAndAFolderNeverMatches) {
    Font* small = Load("Small.bmp", 0x10800);
    ASSERT_NE(small, nullptr);
    EXPECT_STREQ(small->name, "SMALL");
    EXPECT_EQ(engine_.FindFont("SMALL"), small);
    EXPECT_EQ(engine_.FindFont("small"), nullptr);
    Font* again = nullptr;
    ASSERT_EQ(engine_.LoadFont(&again, "SMALL.BMP", 0x20000), kEngineOk);
    EXPECT_EQ(again, small);
    EXPECT_EQ(small->flags, 0x10800u) << "the flags of a second load are ignored";

    // A path with a folder is not matched against loaded fonts, so loading the same file twice
    // gives two more entries with the same name. FindFont returns the earliest of the three.
    Font* first = Load("FONTS\\SMALL.BMP", 0x10800);
    Font* second = Load("fonts\\small.bmp", 0x10800);
    EXPECT_NE(first, small);
    EXPECT_NE(second, first);
    EXPECT_STREQ(first->name, "SMALL");
    EXPECT_EQ(FontCount(), 3);
    EXPECT_EQ(engine_.FindFont("SMALL"), small);

    // Removing the head must move the list's start to the next font and clear that font's back
    // link. The name SMALL then finds the next font that carries it.
    engine_.FreeFont(small);
    EXPECT_EQ(FontCount(), 2);
    EXPECT_EQ(gGfxDevice.fontList, first);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(engine_.FindFont("SMALL"), first);
    // This font was never registered and lives on the stack, so FreeFont has to recognise that it
    // is not in the list and leave it alone, as it does a null pointer.
    Font outsider;
    engine_.FreeFont(&outsider);
    engine_.FreeFont(nullptr);
    EXPECT_EQ(FontCount(), 2);
}

TEST_F(FontTest, ThePageGivesCellsGlyphsAndTheCodeLimit) {
    Font* font = Load("SMALL.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->cellWidth, kCellWidth);
    EXPECT_EQ(font->cellHeight, kCellHeight);
    EXPECT_EQ(font->columns, 16);
    EXPECT_EQ(font->rows, 6);
    EXPECT_EQ(font->codeLimit, 128);
    // 'A' is glyph 33, which is column 1 (33 % 16) of row 2 (33 / 16). Its area starts one pixel
    // past the grid lines, at x = 11 and y = 25. The height of 11 still includes the row that
    // carries the width, one more than the ink rows.
    const Font::Glyph& a = font->GetGlyph('A' - 32);
    EXPECT_EQ(a.x, (33 % 16) * kCellWidth + 1);
    EXPECT_EQ(a.y, (33 / 16) * kCellHeight + 1);
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(a.height, kCellHeight - 1);
    struct Case {
        int32_t code;
        int32_t advance;
    };
    // Six rows of 16 cells starting at code 32 give a limit of 128. Codes below 32, at or above
    // the limit, or negative draw nothing and advance by 0; the glyph table must not be indexed
    // with them.
    const Case cases[] = {{'A', 7}, {'B', 8}, {'X', 9}, {'!', 0}, {' ', 3}, {127, 4},
                          {128, 0}, {31, 0},  {0, 0},   {-5, 0},  {255, 0}, {100000, 0}};
    HeldTexture target = Target(*font, 32, 32, 0xFF000000);
    for (const Case& c : cases) {
        EXPECT_EQ(font->DrawChar(c.code, 0, 0, target.get()), c.advance) << c.code;
    }
    EXPECT_EQ(font->page->flags & Texture::kFlagKeyColor, Texture::kFlagKeyColor);
    EXPECT_EQ(font->keyColor, Font::kKey32);
}

// The widths are summed first and the sum is then scaled and cut: "AB" is 7 + 8 = 15, times 1.5 is
// 22.5, giving 22, and the height is 10 * 1.25 = 12.5, giving 12. Codes without a glyph add
// nothing, and an empty text still has the font's height.
TEST_F(FontTest, MeasureTextSumsWidthsAndTruncatesTheScaledSize) {
    Font* font = Load("SMALL.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    font->SetScale(1.5f, 1.25f);
    struct Case {
        const char* text;
        int32_t scaled;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"AB", 1, 22, 12}, {"AB", 0, 15, 10},           {"", 1, 0, 12},
        {"!A", 0, 7, 10},  {"A\x01\x80\xFF", 0, 7, 10}, {"XXXXXXXXXX", 1, 135, 12},
    };
    for (const Case& c : cases) {
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(font->MeasureText(c.text, &width, &height, c.scaled), c.width) << c.text;
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
    }
    int32_t height = 0;
    // The return value depends on the pointers: it is the width when a width pointer is passed,
    // and the height when that pointer is null. A null text is accepted too.
    EXPECT_EQ(font->MeasureText("AB", nullptr, &height, 1), 12);
    EXPECT_EQ(font->MeasureText(nullptr, nullptr, nullptr, 0), 10);
    // Converting a float outside the range of int32_t is undefined in C++, so the scaled size has
    // to be clamped to the type's limits before the conversion.
    font->SetScale(1e30f, -1e30f);
    int32_t width = 0;
    EXPECT_EQ(font->MeasureText("AB", &width, &height, 1), INT32_MAX);
    EXPECT_EQ(height, INT32_MIN);

    int32_t w = -1;
    int32_t h = -1;
    // The engine's call by name measures unscaled, so the huge scale set just above does not show
    // in 15 and 10. An unknown name measures 0.
    EXPECT_EQ(engine_.MeasureFontText("SMALL", "AB", &w, &h), 15);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(engine_.MeasureFontText("ABSENT", "AB", &w, &h), 0);
}

TEST_F(FontTest, BlitTextCopiesGlyphsWithTheKeyAndAdvancesByTheirWidths) {
    Font* font = Load("SMALL.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->page->format, 8u);
    constexpr uint32_t kFill = 0xFF203040;
    HeldTexture target = Target(*font, 40, 20, kFill);
    font->DrawText("!AB", 2, 3, target.get());
    // The whole target is compared, so a stray pixel anywhere fails the test. '!' has width 0, so
    // 'A' starts at x = 2, and its width of 7 puts 'B' at x = 9. Ink begins on the text's own row
    // here, unlike in batched drawing.
    std::vector<uint32_t> expected(40 * 20, kFill);
    auto paint = [&](int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t colour) {
        for (int32_t y = y0; y < y0 + h; ++y) {
            for (int32_t x = x0; x < x0 + w; ++x) {
                expected[static_cast<size_t>(y) * 40 + x] = colour;
            }
        }
    };
    paint(2, 3, 5, 6, kYellow);
    paint(9, 3, 6, 7, kCyan);
    EXPECT_EQ(Pixels(*target), expected);
}

TEST_F(FontTest, BlitTextWithoutTheKeyCopiesWholeCells) {
    Font* font = Load("SMALL.BMP", 0x10000);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->keyColor, 0xFFFFFFFFu);
    HeldTexture target = Target(*font, 40, 20, 0xFF203040);
    font->DrawText("A", 2, 3, target.get());
    const std::vector<uint32_t> pixels = Pixels(*target);
    EXPECT_EQ(pixels[4 * 40 + 3], kYellow);
    // Offset (8, 9) is the last pixel of the 9 x 10 glyph area. It lies beyond A's width of 7, so
    // an unkeyed copy covers more columns than the pen advances.
    EXPECT_EQ(pixels[(3 + 9) * 40 + 2 + 8], Font::kKey32) << "the cell's background is copied too";
    EXPECT_EQ(pixels[(3 + 10) * 40 + 2], 0xFF203040u) << "below the glyph area nothing is copied";
}

// A page loaded in a 16-bit display mode is 16-bit, while the menus compose their picture in a 32-bit
// bitmap (and a 32-bit picture's page may meet a 16-bit target): the glyphs still arrive in their colours,
// keyed, whatever the two layouts are. The colours have only full or empty channels, which every layout
// holds exactly.
TEST_F(FontTest, BlitTextReachesTargetsOfAnotherPixelLayoutThanThePage) {
    constexpr uint32_t kFill = 0x0000FF;
    struct Case {
        int32_t display; // the page's format
        uint32_t target;
    };
    const Case cases[] = {{6, 8}, {5, 8}, {8, 6}, {8, 5}, {6, 5}, {5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.display << ", target " << c.target);
        gGfxDevice.screenFormatCode = c.display;
        Font* font = Load("SMALL.BMP", 0x10800);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->page->format, static_cast<uint32_t>(c.display));
        auto texture = std::make_unique<Texture>();
        ASSERT_EQ(texture->Create(40, 20, c.target, Texture::kKindImage), kEngineOk) << ErrorText();
        HeldTexture target(texture.release());
        FillRect fill;
        fill.width = 40;
        fill.height = 20;
        fill.colour = 0xFF000000 | kFill;
        target->FillRect(fill);
        // Twice: the second draw goes through the page copy the first one made.
        for (int pass = 0; pass < 2; ++pass) {
            font->DrawText("!AB", 2, 3, target.get());
            const std::vector<uint32_t> pixels = Colours(*target);
            EXPECT_EQ(pixels[3 * 40 + 2], kYellow & 0xFFFFFF) << "A's first ink pixel";
            // 'A' is 5 x 6 pixels from (2, 3), so its last ink pixel is (6, 8). 'B' is 6 x 7 from
            // (9, 3) and ends at (14, 9), the last pixel checked for it below.
            EXPECT_EQ(pixels[8 * 40 + 6], kYellow & 0xFFFFFF) << "A's last ink pixel";
            EXPECT_EQ(pixels[3 * 40 + 9], kCyan & 0xFFFFFF) << "B starts at A's advance";
            EXPECT_EQ(pixels[9 * 40 + 14], kCyan & 0xFFFFFF);
            EXPECT_EQ(pixels[5 * 40 + 8], kFill) << "beside A's ink the key leaves the picture";
            EXPECT_EQ(pixels[12 * 40 + 2], kFill) << "below A's ink, inside its cell";
        }
        // Without this the next case would get the font already registered for SMALL.BMP, whose
        // page still has the previous case's format.
        engine_.FreeFont(font);
    }
}

// The back buffer cannot be locked, so glyphs reach it through the device; the key still leaves what was
// drawn there before around every glyph. Without the key whole cells are copied.
TEST_F(FontTest, BlitTextOntoTheBackBufferKeepsThePictureAroundTheGlyphs) {
    constexpr uint32_t kFill = 0x203040;
    struct Case {
        const char* label;
        uint32_t loadFlags;
        uint32_t besideA; // a pixel of A's cell right of its ink
    };
    const Case cases[] = {
        {"keyed", 0x10800, kFill},
        {"unkeyed", 0x10000, Font::kKey32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Font* font = Load("SMALL.BMP", c.loadFlags);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFF000000 | kFill, 1.0f, 0), gfx::kOk);
        font->DrawText("!AB", 2, 3, gGfxDevice.backBufferTexture);
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        EXPECT_EQ(At(pixels, 2, 3), kYellow & 0xFFFFFF);
        EXPECT_EQ(At(pixels, 6, 8), kYellow & 0xFFFFFF);
        EXPECT_EQ(At(pixels, 9, 3), kCyan & 0xFFFFFF);
        EXPECT_EQ(At(pixels, 14, 9), kCyan & 0xFFFFFF);
        // Column 8 is the last one of A's advance. B's cell starts at column 9 and, unkeyed,
        // overwrites the rest of A's cell from there, so a pixel further right would not show A's
        // background.
        EXPECT_EQ(At(pixels, 8, 5), c.besideA);
        EXPECT_EQ(At(pixels, 2, 12), c.besideA) << "below A's ink, inside its cell";
        EXPECT_EQ(At(pixels, 40, 40), kFill) << "away from the text";
        // A font left registered would be returned for the next case's load with its old flags,
        // and the unkeyed case would draw keyed.
        engine_.FreeFont(font);
    }
}

TEST_F(FontTest, BatchedTextDrawsTexturedQuadsIntoTheBackBuffer) {
    Font* font = Load("SMALL.BMP", 0x20800);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->flags & (Font::kFlagBatched | Font::kFlagBlit), Font::kFlagBatched);
    ASSERT_NE(font->fontTexture, nullptr);
    EXPECT_STREQ(font->fontTexture->name, "FONTTEX");
    EXPECT_EQ(font->page, font->fontTexture->texture);
    // Sixteen cells of 10 pixels need more than 128 columns and six rows of 12 need more than 64,
    // so the texture takes the next powers of two, 256 x 128.
    EXPECT_EQ(font->page->width, 256);
    EXPECT_EQ(font->page->height, 128);
    EXPECT_EQ(font->page->format, 5u);
    EXPECT_EQ(font->uScale, 1.0f / 256);
    ASSERT_NE(font->vertexBuffer, nullptr);
    // Each glyph takes two triangles, or 6 vertices, so 768 vertices hold 128 glyphs.
    EXPECT_EQ(font->vertexBuffer->capacity, 768);
    EXPECT_EQ(font->vertexBuffer->stride, 28);
    EXPECT_EQ(font->style2, 0xC0u);

    ClearBackBuffer();
    // A newly loaded font has a colour with alpha 0xC0. Opaque white is set so that the page's own
    // colours can be compared exactly.
    font->SetColor(0xFFFFFFFF);
    font->DrawText("AB", 2, 3, nullptr);
    EXPECT_EQ(font->batchPosition, 12);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // The quad starts at the glyph's width row, so the ink lies one row below the text position.
    EXPECT_EQ(At(pixels, 4, 6), 0xFFFF00u);
    EXPECT_EQ(At(pixels, 12, 7), 0x00FFFFu);
    EXPECT_EQ(At(pixels, 4, 11), 0x000000u) << "keyed pixels are alpha-tested away";
    EXPECT_EQ(At(pixels, 30, 5), 0x000000u);

    ClearBackBuffer();
    font->SetScale(2.0f, 2.0f);
    // The text position is scaled along with the glyph: (10, 10) becomes (20, 20), and X's 9 x 11
    // area becomes 18 x 22, ending at 38 and 42. The vertices go behind the 12 from the first
    // text, which makes 18.
    font->DrawText("X", 10, 10, nullptr);
    EXPECT_EQ(font->batchPosition, 18);
    pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 30, 30), 0xFFFFFFu) << "scaled corners: 20..38 x 20..42";
    EXPECT_EQ(At(pixels, 19, 30), 0x000000u);
    EXPECT_EQ(At(pixels, 41, 30), 0x000000u);
}

TEST_F(FontTest, BatchedTextLongerThanTheBufferIsDrawnInChunks) {
    Font* font = Load("SMALL.BMP", 0x20800);
    ASSERT_NE(font, nullptr);
    ClearBackBuffer();
    // 199 glyphs of width 0 and no ink, then a white block: 1200 vertices, more than the 768 the buffer
    // holds.
    const std::string text = std::string(199, '!') + "X";
    const uint32_t drawsBefore = gGfxDevice.drawCalls;
    font->DrawText(text.c_str(), 20, 20, nullptr);
    // Glyphs of width 0 still take vertices, so all 200 count: the first chunk holds 128 glyphs
    // and the second the remaining 72. The position afterwards counts only the second chunk, 72 *
    // 6 = 432.
    EXPECT_EQ(gGfxDevice.drawCalls - drawsBefore, 2u);
    EXPECT_EQ(font->batchPosition, 72 * 6);
    EXPECT_EQ(At(ReadBackBuffer(), 24, 26), 0xFFFFFFu);

    // The next text fits behind the vertices drawn before and appends without a discard.
    font->DrawText("A", 0, 40, nullptr);
    EXPECT_EQ(font->batchPosition, 72 * 6 + 6);
    // One that does not fit starts the buffer again.
    font->DrawText(std::string(100, 'A').c_str(), 0, 50, nullptr);
    // 438 vertices are in use and 100 glyphs need 600 more, over the 768 available, so writing
    // starts again at 0 and ends at 600.
    EXPECT_EQ(font->batchPosition, 600);

    // Characters without glyphs write no vertices and nothing stale is drawn for them.
    const uint32_t drawsThen = gGfxDevice.drawCalls;
    font->DrawText("\x80\x90\xA0\x01", 0, 0, nullptr);
    EXPECT_EQ(gGfxDevice.drawCalls, drawsThen);
    EXPECT_EQ(font->batchPosition, 600);
    font->DrawText("", 0, 0, nullptr);
    font->DrawText(nullptr, 0, 0, nullptr);
    EXPECT_EQ(gGfxDevice.drawCalls, drawsThen);
}

TEST_F(FontTest, BatchedBuffersFollowTheDeviceResources) {
    Font* font = Load("SMALL.BMP", 0x20800);
    ASSERT_NE(font, nullptr);
    // A second font in blit mode, which has no vertex buffer, so releasing and recreating the
    // resources has to cope with both kinds in the list.
    Load("FONTS\\SMALL.BMP", 0x10800);
    // Drawing once makes the page resident on the device, so the release that follows has
    // something to drop.
    font->DrawText("A", 0, 0, nullptr);
    ASSERT_TRUE(font->page->flags & Texture::kFlagResident);
    gGfxDevice.ReleaseResources(nullptr);
    EXPECT_EQ(font->vertexBuffer->buffer, nullptr);
    EXPECT_EQ(font->page->deviceTexture, nullptr);
    ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk);
    ASSERT_NE(font->vertexBuffer->buffer, nullptr);
    // The new device buffer holds none of the earlier vertices, so the write position has to go
    // back to 0.
    EXPECT_EQ(font->batchPosition, 0);
    ClearBackBuffer();
    font->SetColor(0xFFFFFFFF);
    font->DrawText("X", 20, 20, nullptr);
    EXPECT_EQ(At(ReadBackBuffer(), 24, 26), 0xFFFFFFu);
}

TEST_F(FontTest, AnAdapterLimitedTo256LoadsEveryFontInBlitMode) {
    DeviceAdapter& adapter = gGfxDevice.adapters[gGfxDevice.selectedAdapter];
    const int32_t saved = adapter.maxTextureWidth;
    adapter.maxTextureWidth = 256;
    Font* font = Load("SMALL.BMP", 0x20800);
    // The adapter record is global, so its limit is restored before the first assertion that could
    // leave the test.
    adapter.maxTextureWidth = saved;
    ASSERT_NE(font, nullptr);
    // The request for batched text is turned into blit mode, while the key flag 0x800 is kept.
    EXPECT_EQ(font->flags, 0x10800u);
    EXPECT_EQ(font->fontTexture, nullptr);
    EXPECT_EQ(font->vertexBuffer, nullptr);
}

TEST_F(FontTest, BadPagesAreRefusedAndLeaveTheRegistryAlone) {
    tools::Image noGrid(40, 30, 0xFF000000);
    noGrid.At(39, 28) = 0xFF0000FF;
    noGrid.At(37, 28) = 0xFFFF0000;
    WriteBmp("NOGRID.BMP", noGrid);
    WriteBmp("MANY.BMP", HandPage(17 * 3 + 1, 16 * 4 + 2, 3, 4));         // 272 cells
    WriteBmp("HUGECELL.BMP", HandPage(300 * 2 + 1, 12 * 2 + 2, 300, 12)); // cells wider than 256
    WriteBmp("THIN.BMP", HandPage(41, 26, 1, 12));                        // a cell of one column
    WriteBmp("TINY.BMP", tools::Image(2, 2, 0xFF0000FF));
    WriteBmp("VERYLONGFONTNAME.BMP", HandPage(41, 26, 10, 12));
    const std::vector<uint8_t> good = tools::EncodeBmp(HandPage(41, 26, 10, 12), tools::BmpFormat::k24);
    // The pixels of a 41 x 26 bitmap at 24 bits take 26 rows of 124 bytes, so 100 bytes cut the
    // file off far too early. The load reports it with the same message as an absent file.
    dir_.Write("TRUNC.BMP", std::string(good.begin(), good.begin() + 100));
    struct Case {
        const char* name;
        const char* text; // the start of the last-error text
    };
    const Case cases[] = {
        {"OTHER.TGA", "Illegal font file type OTHER.TGA"},
        {"other", "Illegal font file type OTHER"},
        {"ABSENT.BMP", "Could not locate bitmap file"},
        {"TRUNC.BMP", "Could not locate bitmap file"},
        {"NOGRID.BMP", "Font page NOGRID.BMP has no grid"},
        {"TINY.BMP", "Font page TINY.BMP has no grid"},
        {"THIN.BMP", "Font page THIN.BMP has no grid"},
        {"HUGECELL.BMP", "Font page HUGECELL.BMP has no grid"},
        {"MANY.BMP", "Font page MANY.BMP has more than 256 cells"},
        {"VERYLONGFONTNAME.BMP", "Font name too long VERYLONGFONTNAME.BMP"},
    };
    // One good font is registered first, so a refused load that added or removed an entry would
    // change the count from 1.
    Load("SMALL.BMP", 0x10800);
    for (const Case& c : cases) {
        // A marker value that is never dereferenced; finding it unchanged shows that a failed load
        // does not write to the caller's pointer.
        Font* out = reinterpret_cast<Font*>(0x1);
        EXPECT_EQ(engine_.LoadFont(&out, c.name, 0x10800), kEngineError) << c.name;
        EXPECT_EQ(ErrorText().rfind(c.text, 0), 0u) << c.name << ": " << ErrorText();
        EXPECT_EQ(out, reinterpret_cast<Font*>(0x1)) << c.name;
        EXPECT_EQ(FontCount(), 1) << c.name;
    }
    EXPECT_EQ(engine_.LoadFont(nullptr, nullptr, 0), kEngineError);
}

TEST_F(FontTest, ABatchedPageAbove2048IsRefused) {
    // 15 cells of 140 pixels: 2101 pixels wide.
    WriteBmp("WIDE.BMP", HandPage(15 * 140 + 1, 12 + 2, 140, 12));
    Font* out = nullptr;
    EXPECT_EQ(engine_.LoadFont(&out, "WIDE.BMP", 0x20800), kEngineError);
    EXPECT_EQ(ErrorText(), "Font page WIDE.BMP too large for batched text");
    EXPECT_EQ(FontCount(), 0);
    // The size limit belongs to the batched texture, so the same page loads in blit mode. Its
    // single row of 15 cells covers codes 32 to 46.
    Font* blit = Load("WIDE.BMP", 0x10800);
    ASSERT_NE(blit, nullptr);
    EXPECT_EQ(blit->codeLimit, 32 + 15);
}

TEST_F(FontTest, StyleBlendAndScaleSettersAndTheirFronts) {
    Font* font = Load("SMALL.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->colour, 0xC0FFFFFFu);
    EXPECT_EQ(font->blendWord, 0x10002u);
    EXPECT_EQ(font->alphaLevel, 127);
    EXPECT_EQ(font->xScale, 1.0f);
    const int32_t levels[] = {191, 127, 63, 0, 255};
    for (int32_t code = 0; code < 5; ++code) {
        font->SetBlend(0x50006, code);
        EXPECT_EQ(font->alphaLevel, levels[code]) << code;
    }
    // Blend codes outside 0 to 4 are accepted: the alpha level reads 255 after them and the blend
    // word is still stored.
    font->SetBlend(0x20002, 5);
    EXPECT_EQ(font->alphaLevel, 255);
    font->SetBlend(0x20002, -1);
    EXPECT_EQ(font->alphaLevel, 255);
    EXPECT_EQ(font->blendWord, 0x20002u);

    // The two all-ones arguments do not end up in the style words, which read 0x20 and 0xC0
    // afterwards. The colour, the blend word and the level for code 2 are taken over.
    engine_.SetFontStyle("SMALL", 0x80FF0000, 0xFFFFFFFF, 0xFFFFFFFF, 0x60005, 2);
    EXPECT_EQ(font->colour, 0x80FF0000u);
    EXPECT_EQ(font->style1, 0x20u);
    EXPECT_EQ(font->style2, 0xC0u);
    EXPECT_EQ(font->blendWord, 0x60005u);
    EXPECT_EQ(font->alphaLevel, 63);
    engine_.SetFontScale("SMALL", 0.5f, 2.0f);
    EXPECT_EQ(font->xScale, 0.5f);
    EXPECT_EQ(font->yScale, 2.0f);
    // Calls with an unknown font name are ignored, and the scale of the loaded font stays as it
    // was.
    engine_.SetFontStyle("ABSENT", 0, 0, 0, 0, 0);
    engine_.SetFontScale("ABSENT", 3.0f, 3.0f);
    engine_.DrawFontText("ABSENT", "AB", 0, 0, nullptr);
    EXPECT_EQ(font->xScale, 0.5f);

    HeldTexture target = Target(*font, 20, 20, 0xFF000000);
    engine_.DrawFontText("SMALL", "A", 1, 1, target.get());
    EXPECT_EQ(Pixels(*target)[2 * 20 + 2], kYellow);
}

TEST_F(FontTest, BlitTextFarOffTheTargetIsClippedAway) {
    Font* font = Load("SMALL.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    HeldTexture target = Target(*font, 16, 16, 0xFF000000);
    // From here one advance of 7 would carry the pen past INT32_MAX, and the next call starts at
    // the smallest value. Clipping has to deal with both without signed overflow, which is
    // undefined.
    font->DrawText("AAAA", INT32_MAX - 3, 0, target.get());
    font->DrawText("AAAA", INT32_MIN, INT32_MIN, target.get());
    // A's 5 x 6 ink covers columns -4 to 0 and rows -2 to 3, so only its last column is visible. B
    // starts at -4 + 7 = 3, which puts (3, 3) inside its ink.
    font->DrawText("AB", -4, -2, target.get());
    const std::vector<uint32_t> pixels = Pixels(*target);
    EXPECT_EQ(pixels[0], kYellow) << "the part of A inside the target";
    EXPECT_EQ(pixels[3 * 16 + 3], kCyan);
    EXPECT_EQ(pixels[15 * 16 + 15], 0xFF000000u);
}

// A profile name typed with an accented letter ("Zoe ändrik", the letter stored as code page 850's 0x84) is
// drawn in the built-in font with the letter's glyph, a's pixels and two dots above them, between "Zoe " and
// "ndrik"; a code the font has no glyph for draws nothing and takes no room.
TEST_F(FontTest, TheBuiltInFontDrawsATypedAccentedLetterBetweenItsNeighbours) {
    tools::Image built;
    ASSERT_TRUE(
        tools::BuildFontPage(tools::BuiltInFontLayout(1), tools::BuiltInFontGlyphs(1, kWhite), built));
    WriteBmp("LATIN.BMP", built);
    Font* font = Load("LATIN.BMP", 0x10800);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->codeLimit, 256);
    // A hex escape runs on for as long as hex digits follow. It ends after 84 here because 'n' is
    // not one; a letter from a to f would need the literal to be split.
    constexpr char kName[] = "Zoe \x84ndrik";
    constexpr uint32_t kFill = 0x203040;
    constexpr int32_t kWide = 80;
    constexpr int32_t kHigh = 8;
    auto drawn = [&](const char* text, int32_t x) {
        HeldTexture target = Target(*font, kWide, kHigh, 0xFF000000 | kFill);
        font->DrawText(text, x, 0, target.get());
        return Colours(*target);
    };
    int32_t before = 0;
    int32_t a = 0;
    font->MeasureText("Zoe ", &before, nullptr, 0);
    font->MeasureText("a", &a, nullptr, 0);
    int32_t whole = 0;
    int32_t unaccented = 0;
    font->MeasureText(kName, &whole, nullptr, 0);
    font->MeasureText("Zoe ndrik", &unaccented, nullptr, 0);
    EXPECT_EQ(whole, unaccented + a) << "the accented letter advances as far as its base letter";

    // The full name is compared with its pieces, each drawn alone at the position measured for it.
    // The columns before the letter must match "Zoe ", those after it "ndrik", and in the letter's
    // own columns rows 2 and down must match a plain 'a'.
    const std::vector<uint32_t> name = drawn(kName, 0);
    const std::vector<uint32_t> start = drawn("Zoe ", 0);
    const std::vector<uint32_t> letter = drawn("a", before);
    const std::vector<uint32_t> rest = drawn("ndrik", before + a);
    int32_t dots = 0;
    for (int32_t y = 0; y < kHigh; ++y) {
        for (int32_t x = 0; x < kWide; ++x) {
            const size_t at = static_cast<size_t>(y * kWide + x);
            if (x < before) {
                ASSERT_EQ(name[at], start[at]) << x << "," << y;
            } else if (x >= before + a) {
                ASSERT_EQ(name[at], rest[at]) << x << "," << y;
            } else if (y >= 2) {
                ASSERT_EQ(name[at], letter[at]) << x << "," << y << ": a's pixels";
            } else {
                EXPECT_EQ(letter[at], kFill);
                // The two top rows of a plain 'a' are empty, so white pixels found there in the
                // name can only belong to the accent.
                dots += name[at] == (kWhite & 0xFFFFFF) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(dots, 2) << "two dots above the a";

    for (const char* nothing : {"\xB3", "\xDB", "\x7F"}) {
        const std::vector<uint32_t> none = drawn(nothing, 4);
        EXPECT_EQ(none, std::vector<uint32_t>(kWide * kHigh, kFill)) << std::hex << (*nothing & 0xFF);
        // The cast keeps codes above 127 positive where char is signed; 0xB3 would otherwise
        // arrive as a negative code. The target may be null here because a code without a glyph
        // draws nothing.
        EXPECT_EQ(font->DrawChar(static_cast<unsigned char>(*nothing), 0, 0, nullptr), 0);
    }
}

} // namespace

} // namespace font_test
