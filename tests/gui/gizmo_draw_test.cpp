/*
 * Checks how line segments are clipped to a texture, and how the drawing classes behave when there
 * is no display device or picture file. Clipping runs through one table of cases, and the clipped
 * ends are compared only where the call reports something to draw. The remaining tests call load,
 * measure, draw and release functions that cannot succeed, and look at the return values and the
 * output arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/polygon2d.h"
#include "engine/texture.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"

namespace {

struct Segment {
    float x0, y0, x1, y1;
};

TEST(GizmoDrawTest, LinesAreClippedToTheTextureOrRefused) {
    Texture texture;
    // The last column is 99 and the last row 49, so clipped ends land on width - 1 and height - 1:
    // a line from x = -50 to x = 150 comes back as 0 to 99.
    texture.width = 100;
    texture.height = 50;
    struct Case {
        const char* what;
        Segment in;
        bool drawn;
        Segment out;
    };
    const std::vector<Case> cases = {
        {"inside", {10, 10, 20, 30}, true, {10, 10, 20, 30}},
        {"both ends left of it", {-5, 10, -1, 40}, false, {}},
        {"both ends above it", {5, -10, 60, -1}, false, {}},
        {"beyond the last column, the other end on it", {120, 10, 99, 20}, false, {}},
        {"beyond the last row, the other end beyond too", {10, 60, 20, 49.5f}, false, {}},
        {"exactly along the last column", {99, 0, 99, 49}, true, {99, 0, 99, 49}},
        {"across the whole width", {-50, 25, 150, 25}, true, {0, 25, 99, 25}},
        {"in from the top left corner", {-10, -10, 20, 20}, true, {0, 0, 20, 20}},
        {"shrinking to one point", {-10, -10, 0, 0}, false, {}},
        {"out through the bottom", {50, 0, 50, 200}, true, {50, 0, 50, 49}},
    };
    for (const Case& c : cases) {
        LinePoints segment{c.in.x0, c.in.y0, 0.0f, c.in.x1, c.in.y1, 0.0f};
        ASSERT_EQ(GizmoDraw::ClipLine(&texture, segment), c.drawn) << c.what;
        if (c.drawn) {
            EXPECT_FLOAT_EQ(segment.x0, c.out.x0) << c.what;
            EXPECT_FLOAT_EQ(segment.y0, c.out.y0) << c.what;
            EXPECT_FLOAT_EQ(segment.x1, c.out.x1) << c.what;
            EXPECT_FLOAT_EQ(segment.y1, c.out.y1) << c.what;
        }
    }
    LinePoints any{0, 0, 0, 5, 5, 0};
    EXPECT_FALSE(GizmoDraw::ClipLine(nullptr, any));
}

TEST(GizmoDrawTest, WithoutADeviceNothingIsMadeAndNothingBreaks) {
    GizmoDraw draw;
    draw.ReleaseBBufTexture();
    draw.ReleaseABufTexture();
    EXPECT_NE(draw.Init(), 0);
    EXPECT_FALSE(draw.IsReady());
    EXPECT_EQ(draw.GetBBufTexture(), nullptr);
    // Any non-null address will do here; it is not dereferenced, and the null check after the
    // failed load proves that LoadSurface overwrote it.
    Texture* picture = reinterpret_cast<Texture*>(&draw);
    EXPECT_NE(draw.LoadSurface(&picture, "BACK.BMP", Texture::kKindImage), 0);
    EXPECT_EQ(picture, nullptr);
    EXPECT_NE(draw.LoadFont("FONT.BMP"), 0);
    int32_t w = -1;
    int32_t h = -1;
    draw.MeasureText("FONT", "text", &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    draw.ShowBBufFrame();
    draw.DrawBBufPolygon();
    draw.Exit();
}

TEST(GizmoDrawDeathTest, APictureThatMustLoadEndsTheProgram) {
    // The threadsafe style runs the test program anew for the child process, so the manager is
    // built inside the statement that has to exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestGizmoMan man;
            man.LoadSurface("NoSuchPicture.bmp", true);
        },
        testing::ExitedWithCode(1), "Unable to load surface \"NoSuchPicture.bmp\"");
    TestGizmoMan man;
    EXPECT_EQ(man.LoadSurface("NoSuchPicture.bmp", false), nullptr);
    EXPECT_FALSE(man.AddMas("NoSuchArchive.mas"));
}

} // namespace
