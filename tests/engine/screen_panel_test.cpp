#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_math.h"
#include "engine/font.h"
#include "engine/screen_panel.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "temp_dir.h"

namespace screen_panel_test {

namespace {

using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;
namespace gfx = platform::gfx;

constexpr uint32_t kYellow = 0xFFFFFF00;

// A page of 10 x 12 cells whose 'A' is a 5 x 6 yellow block with an advance of 7 pixels; 'b', 'C' and 'd'
// have no ink and advance 7 too, so that a character is 7 pixels wide when a text is cut.
std::vector<tools::FontGlyph> Glyphs() {
    std::vector<tools::FontGlyph> glyphs(96);
    for (const char c : {'A', 'b', 'C', 'd'}) {
        glyphs[static_cast<size_t>(c - 32)].width = 7;
    }
    glyphs['A' - 32].image = tools::Image(5, 6, kYellow);
    glyphs[' ' - 32].width = 3;
    return glyphs;
}

class ScreenPanelTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        savedFormat_ = gGfxDevice.screenFormatCode;
        gGfxDevice.screenFormatCode = 8;
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        tools::FontPageLayout layout;
        layout.cellWidth = 10;
        layout.cellHeight = 12;
        tools::Image page;
        std::string error;
        ASSERT_TRUE(tools::BuildFontPage(layout, Glyphs(), page, &error)) << error;
        ASSERT_TRUE(
            tools::WriteFileBytes(dir_.File("PANELFONT.BMP"), tools::EncodeBmp(page, tools::BmpFormat::k24)));
        tools::Image picture(8, 8, 0xFF0000FF);
        ASSERT_TRUE(
            tools::WriteFileBytes(dir_.File("BLUE.BMP"), tools::EncodeBmp(picture, tools::BmpFormat::k24)));
        Font* font = nullptr;
        ASSERT_EQ(engine_.LoadFont(&font, "PANELFONT.BMP", Font::kFlagBatched | Font::kLoadColorKey),
                  kEngineOk)
            << ErrorText();
    }

    void TearDown() override {
        panel_.Free();
        while (gGfxDevice.fontList != nullptr) {
            engine_.FreeFont(gGfxDevice.fontList);
        }
        gGfxDevice.screenFormatCode = savedFormat_;
        GfxDeviceTest::TearDown();
    }

    void Clear() { ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0), gfx::kOk); }

    // Columns of the row that show the yellow of 'A'.
    static std::vector<int32_t> YellowColumns(const std::vector<uint32_t>& pixels, int32_t row) {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < kWidth; ++x) {
            if (At(pixels, x, row) == 0xFFFF00u) {
                columns.push_back(x);
            }
        }
        return columns;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    Engine engine_;
    ScreenPanel panel_;
    int32_t savedFormat_ = 0;
};

TEST(AnchorOffsetTest, EachAnchorPutsTheBoxCornerWhereItSays) {
    struct AnchorCase {
        int32_t anchor;
        bool placed;
        int32_t left;
        int32_t top;
    };
    // A box of 11 x 7 placed at (100, 50): halves are whole pixels (5 and 3).
    for (const AnchorCase& c :
         {AnchorCase{0, true, 100, 50}, AnchorCase{1, true, 89, 50}, AnchorCase{2, true, 95, 50},
          AnchorCase{3, true, 100, 43}, AnchorCase{4, true, 89, 43}, AnchorCase{5, true, 95, 43},
          AnchorCase{6, true, 100, 47}, AnchorCase{7, true, 89, 47}, AnchorCase{8, true, 95, 47},
          AnchorCase{9, false, -1, -1}, AnchorCase{-1, false, -1, -1}}) {
        int32_t left = -1;
        int32_t top = -1;
        EXPECT_EQ(AnchorOffset(c.anchor, 100, 50, 11, 7, &left, &top), c.placed) << c.anchor;
        EXPECT_EQ(left, c.left) << c.anchor;
        EXPECT_EQ(top, c.top) << c.anchor;
    }
}

TEST_F(ScreenPanelTest, APanelFillsItsRectangleInItsColourOrWithItsBitmap) {
    // Untextured panels blend by the inverse of their alpha: alpha 0 is opaque.
    ASSERT_EQ(panel_.Create(0x0000FF00, nullptr, 40.0f, 30.0f, 0, 20, 10, 4, nullptr), 0);
    // Anchor 4 puts the bottom-right corner at (40, 30).
    EXPECT_EQ(panel_.X(), 20.0f);
    EXPECT_EQ(panel_.Y(), 20.0f);
    Clear();
    ASSERT_EQ(panel_.Draw(nullptr), 0);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 21, 21), 0x00FF00u);
    EXPECT_EQ(At(pixels, 38, 28), 0x00FF00u);
    EXPECT_EQ(At(pixels, 41, 25), 0u);
    EXPECT_EQ(At(pixels, 30, 31), 0u);

    // Moved and coloured again, it is drawn there in the new colour.
    panel_.SetPositionRelative(0.0f, 0.0f, 0, 0);
    panel_.SetColour(0x00FF0000);
    Clear();
    ASSERT_EQ(panel_.Draw(nullptr), 0);
    pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 1, 1), 0xFF0000u);
    EXPECT_EQ(At(pixels, 25, 5), 0u);

    // A bitmap panel shows its picture (white vertices keep its colour).
    ASSERT_EQ(panel_.Create(0xFFFFFFFF, "BLUE.BMP", 0.0f, 0.0f, 0, 16, 16, 0, nullptr), 0);
    Clear();
    ASSERT_EQ(panel_.Draw(nullptr), 0);
    pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 8, 8), 0x0000FFu);

    // A missing bitmap leaves the panel free.
    EXPECT_EQ(panel_.Create(0xFFFFFFFF, "MISSING.BMP", 0.0f, 0.0f, 0, 16, 16, 0, nullptr), 1);
    EXPECT_EQ(panel_.Polygon(), nullptr);
    EXPECT_EQ(panel_.Width(), 0);
    EXPECT_EQ(panel_.Draw(nullptr), -1);
}

TEST_F(ScreenPanelTest, TheFontAndTextScaleSurviveCreationAndTextIsMeasuredInPixelsAndFractions) {
    ASSERT_EQ(panel_.CreateWithFont("PANELFONT", 0x80000000, nullptr, 0.5f, 0.0f, 1, 1.0f, 0.25f, 2, nullptr),
              0);
    panel_.SetTextScale(2.0f, 2.0f);
    EXPECT_STREQ(panel_.FontName(), "PANELFONT");
    EXPECT_EQ(panel_.Width(), kWidth);
    EXPECT_EQ(panel_.Height(), kHeight / 4);
    EXPECT_EQ(panel_.X(), 0.0f) << "centre-top anchored at the middle of the screen";
    int32_t w = 0;
    int32_t h = 0;
    float fw = 0.0f;
    float fh = 0.0f;
    panel_.MeasureText("AA", 0.0f, 0.0f, nullptr, &w, &h, &fw, &fh);
    EXPECT_EQ(w, 28);
    EXPECT_EQ(h, 20) << "cell height less the width row and the grid line, doubled";
    EXPECT_FLOAT_EQ(fw, 28.0f / kWidth);
    EXPECT_FLOAT_EQ(fh, 20.0f / kHeight);
    int32_t unknown = -1;
    MeasureFontText("NOSUCHFONT", "AA", 1.0f, 1.0f, &unknown, nullptr);
    EXPECT_EQ(unknown, 0);
}

TEST_F(ScreenPanelTest, TextTooWideLosesCharactersFromItsEndOrFromItsFrontUntilItFits) {
    // A panel 30 pixels wide from x 10: four 'A's (28 pixels) fit, not six.
    ASSERT_EQ(panel_.CreateWithFont("PANELFONT", 0x00000000, nullptr, 0.0f, 0.0f, 0, 1.0f, 1.0f, 0, nullptr),
              0);
    panel_.SetSize(30, 20);
    panel_.SetPosition(10.0f, 10.0f, 0, 0);

    struct FitCase {
        const char* what;
        int32_t dx;
        int32_t anchor;
        int32_t first; // first and last wholly yellow column across the glyphs, -1 when nothing is drawn
        int32_t last;
    };
    for (const FitCase& c :
         {FitCase{"left-aligned at the panel's left", 0, 0, 11, 35},
          FitCase{"right-aligned at the panel's right", 30, 1, 13, 37},
          FitCase{"left-aligned left of the panel: cut from the front in vain", -14, 0, -1, -1}}) {
        Clear();
        panel_.DrawText("AAAAAA", c.dx, 2, 0xFFFFFFFF, c.anchor, 1.0f, 1.0f, nullptr);
        const std::vector<int32_t> columns = YellowColumns(ReadBackBuffer(), 15);
        if (c.first < 0) {
            EXPECT_TRUE(columns.empty()) << c.what;
            continue;
        }
        ASSERT_FALSE(columns.empty()) << c.what;
        EXPECT_EQ(columns.front(), c.first) << c.what;
        EXPECT_EQ(columns.back(), c.last) << c.what;
        // The glyphs are filtered at their edges: four inner columns of each of four glyphs are wholly
        // yellow.
        EXPECT_EQ(columns.size(), 16u) << c.what;
    }

    // A box below the panel, or a text of which nothing fits, draws nothing.
    Clear();
    panel_.DrawText("AAAAAA", 0, 15, 0xFFFFFFFF, 0, 1.0f, 1.0f, nullptr);
    panel_.DrawText("AAAAAA", 0, 2, 0xFFFFFFFF, 0, 5.0f, 1.0f, nullptr);
    EXPECT_TRUE(YellowColumns(ReadBackBuffer(), 15).empty());
    EXPECT_EQ(panel_.TextScaleX(), 5.0f) << "a scale above 0 replaces the panel's";
}

TEST_F(ScreenPanelTest, APointIsProjectedOnlyInFrontOfTheEyeAndWithinRange) {
    View view;
    ASSERT_EQ(view.Init("PROJECT"), kEngineOk);
    view.SetViewport(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 1);
    view.SetClipPlanes(1.0f, 1000.0f);
    view.SetFieldOfView(1.5708f, 1.5708f, 1);
    // The eye at (0, 0, -10) looking along +z; views keep the negated position.
    view.SetPositionAndOrientation(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f);
    view.UpdateWorldPlanes();

    int32_t x = -1;
    int32_t y = -1;
    float distance = 0.0f;
    ASSERT_TRUE(ProjectToScreen(&view, Vector3{0.0f, 0.0f, 10.0f}, &x, &y, &distance, 100.0f));
    EXPECT_EQ(x, kWidth / 2);
    EXPECT_EQ(y, kHeight / 2);
    EXPECT_FLOAT_EQ(distance, 20.0f);
    // A point to the right lands right of the centre.
    ASSERT_TRUE(ProjectToScreen(&view, Vector3{5.0f, 0.0f, 10.0f}, &x, &y, &distance, 100.0f));
    EXPECT_GT(x, kWidth / 2);
    // Behind the eye, or beyond the range: not seen.
    EXPECT_FALSE(ProjectToScreen(&view, Vector3{0.0f, 0.0f, -20.0f}, &x, &y, &distance, 100.0f));
    EXPECT_FALSE(ProjectToScreen(&view, Vector3{0.0f, 0.0f, 10.0f}, &x, &y, &distance, 19.0f));
    EXPECT_FALSE(ProjectToScreen(nullptr, Vector3{0.0f, 0.0f, 10.0f}, &x, &y, &distance, 100.0f));
}

} // namespace

} // namespace screen_panel_test
