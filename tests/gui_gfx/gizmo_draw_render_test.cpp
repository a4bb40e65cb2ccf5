/*
 * Checks three drawing paths by reading pixels back: scaled pictures on the screen target, the
 * manager's picture cache, and lines and bevelled boxes in BBUF. The tests rely on GuiDrawTest for
 * the device, the scratch folder and man_. Where a picture is needed, it is generated, written
 * there as a BMP file and then loaded by name, so the expected values follow from the pixels made
 * here.
 */
#include "gui_fixture.h"

namespace guigfx {
namespace {

TEST_F(GuiDrawTest, AScaledPieceIsCutTo256PixelsAndDrawnWithItsCornerColours) {
    // A picture 300 wide whose column x has red x (mod 256) and blue 255 from column 256 on.
    tools::Image wide(300, 10);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
            wide.At(x, y) = 0xFF000000u | static_cast<uint32_t>(x % 256) << 16 | (x >= 256 ? 0xFFu : 0u);
        }
    }
    WriteBmp("WIDE.BMP", wide);
    Texture* picture = nullptr;
    ASSERT_EQ(gGizmoDraw.LoadSurface(&picture, "WIDE.BMP", Texture::kKindImage), 0);
    Texture* screen = gGizmoDraw.GetScreenTarget();
    screen->FillRect(::FillRect{0, 0, kWidth, kHeight, 0xFF000000});
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // The source is 300 wide but cut to 256, and the target is 256 wide, so one column lands on
    // one pixel: pixel 128 shows red 128. Squeezing all 300 columns in would put column 150 there.
    ASSERT_EQ(gGizmoDraw.DrawScaled(picture, 0, 0, 300, 10, screen, 0, 20, 256, 10, white), 0);
    // The half-bright corners darken what they cover.
    const uint32_t grey[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
    ASSERT_EQ(gGizmoDraw.DrawScaled(picture, 0, 0, 300, 10, screen, 0, 40, 256, 10, grey), 0);
    const Picture shown = ReadBackBuffer();
    for (int32_t x : {0, 17, 128, 255}) {
        EXPECT_TRUE(Near(At(shown, x, 25), static_cast<uint32_t>(x) << 16))
            << x << ": " << std::hex << At(shown, x, 25);
        // 0x80 is about half of 255, so red 255 becomes about 128 where x / 2 gives 127; the wider
        // tolerance of 3 takes up this rounding.
        EXPECT_TRUE(Near(At(shown, x, 45), static_cast<uint32_t>(x / 2) << 16, 3)) << x;
    }
    EXPECT_EQ(At(shown, 260, 25), 0u) << "columns from 256 on are neither copied nor drawn";
    EXPECT_EQ(gGizmoDraw.DrawScaled(picture, 0, 0, 0, 10, screen, 0, 0, 10, 10, white), 0) << "nothing for 0";
    gGizmoDraw.FreeSurface(picture);
}

TEST_F(GuiDrawTest, APictureReleasedFromTheCacheLoadsAgainWhenAskedFor) {
    WriteBmp("LOGO.BMP", tools::Image(20, 10, 0xFF336699));
    PictureEntry* entry = man_->LoadSurface("logo.bmp", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Width(), 20);
    EXPECT_EQ(man_->LoadSurface("LOGO.BMP", false), entry) << "one entry per name, whatever the case";
    EXPECT_TRUE(man_->ReleaseSurface("Logo.bmp"));
    // Releasing drops the surface but keeps the entry, so the pointer held here stays usable and
    // FindSurface can fill it again; a second release finds nothing to drop.
    EXPECT_EQ(entry->surface, nullptr);
    EXPECT_FALSE(man_->ReleaseSurface("Logo.bmp"));
    EXPECT_EQ(man_->FindSurface("LOGO.BMP"), entry);
    ASSERT_NE(entry->surface, nullptr) << "found again, loaded again";
    EXPECT_EQ(man_->FindSurface("OTHER.BMP"), nullptr);
}

TEST_F(GuiDrawTest, LinesAndBevelBoxesDrawIntoBBufClipped) {
    Texture* bbuf = gGizmoDraw.GetBBufTexture();
    gGizmoDraw.FillRect(bbuf, 0, 0, GizmoDraw::kBBufSide, GizmoDraw::kBBufSide, 0xFF000000);
    gGizmoDraw.DrawLine(-100.0f, 5.0f, 2000.0f, 5.0f, 0xFFFF0000, bbuf);
    gGizmoDraw.DrawLine(-5.0f, -5.0f, -1.0f, 300.0f, 0xFF00FF00, bbuf);
    man_->DrawBevelBox(100, 120, 200, 240, 0xFF101010, 0x00C0C0C0);
    // Rows here are kBBufSide pixels long, so At needs that width too; its default of 800 would
    // pick pixels from the wrong rows.
    const Picture p = ReadTexture(bbuf, GizmoDraw::kBBufSide, 200);
    EXPECT_EQ(At(p, 0, 5, GizmoDraw::kBBufSide), 0xFF0000u);
    EXPECT_EQ(At(p, 1023, 5, GizmoDraw::kBBufSide), 0xFF0000u);
    EXPECT_EQ(At(p, 0, 100, GizmoDraw::kBBufSide), 0u) << "a line left of the picture is not drawn";
    EXPECT_EQ(At(p, 220, 100, GizmoDraw::kBBufSide), 0xC0C0C0u) << "top edge in the edge colour";
    EXPECT_EQ(At(p, 239, 110, GizmoDraw::kBBufSide), 0xC0C0C0u) << "right edge";
    // The inverse is taken per channel: 0xFF - 0xC0 = 0x3F. The box covers columns 200 to 239 and
    // rows 100 to 119, its right and bottom bounds being exclusive.
    EXPECT_EQ(At(p, 220, 119, GizmoDraw::kBBufSide), 0x3F3F3Fu) << "bottom edge in the inverse";
    EXPECT_EQ(At(p, 200, 110, GizmoDraw::kBBufSide), 0x3F3F3Fu) << "left edge";
    EXPECT_EQ(At(p, 220, 110, GizmoDraw::kBBufSide), 0x101010u);
    ASSERT_FALSE(DirtyRectPool::Instance().DrawnList().empty());
    EXPECT_EQ(DirtyRectPool::Instance().DrawnList().back()->x, 200) << "the box is marked drawn";
}

} // namespace
} // namespace guigfx
