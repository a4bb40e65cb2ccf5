/*
 * Exercises point containment, viewport fractions, mirroring and tree unlinking on a view owned by
 * a scene, and a free point-in-triangle function. The fixture overrides the global display size
 * before it configures the view, since viewport fractions are measured against that size, and
 * derives the world planes last because they depend on the angles, clip distances and position set
 * before. The saved size goes back in TearDown so that later tests see the old display.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_math.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace {

// A view at the origin looking down the z axis with a quarter turn of field, on an 800 x 600 screen.
class ViewQueriesTest : public testing::Test {
protected:
    void SetUp() override {
        savedWidth_ = gGfxDevice.screenWidth;
        savedHeight_ = gGfxDevice.screenHeight;
        gGfxDevice.screenWidth = 800;
        gGfxDevice.screenHeight = 600;
        ASSERT_EQ(scene_.CreateView(&view_, "MAIN"), 0);
        scene_.AddView(view_);
        view_->SetViewport(0.25f, 0.5f, 0.5f, 0.5f, 0);
        view_->SetFieldOfView(1.5707964f, 1.2f, 1);
        view_->SetClipPlanes(1.0f, 100.0f);
        view_->SetPositionAndOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        view_->UpdateWorldPlanes();
    }
    void TearDown() override {
        gGfxDevice.screenWidth = savedWidth_;
        gGfxDevice.screenHeight = savedHeight_;
    }

    Scene scene_;
    View* view_ = nullptr;
    int32_t savedWidth_ = 0;
    int32_t savedHeight_ = 0;
};

TEST_F(ViewQueriesTest, ContainsPointsWithinItsSidePlanes) {
    // Ahead and inside the side planes, whatever the depth (the near and far planes are not asked).
    EXPECT_EQ(view_->ContainsPoint(0.0f, 0.0f, 10.0f), 1);
    EXPECT_EQ(view_->ContainsPoint(0.0f, 0.0f, 500.0f), 1);
    // With a quarter turn of field the half-angle tangent is 1, so at depth 10 a point may lie
    // about 10 to the side; 50 is well outside.
    EXPECT_EQ(view_->ContainsPoint(50.0f, 0.0f, 10.0f), 0);
    EXPECT_EQ(view_->ContainsPoint(0.0f, -50.0f, 10.0f), 0);
    float plane[4] = {};
    EXPECT_EQ(view_->GetFrustumPlane(0, plane), 0);
    EXPECT_FLOAT_EQ(plane[0], view_->worldPlanes[0].nx);
    EXPECT_FLOAT_EQ(plane[3], view_->worldPlanes[0].d);
    // The six planes have indices 0 to 5, so 6 is refused, as is a null destination.
    EXPECT_EQ(view_->GetFrustumPlane(6, plane), -1);
    EXPECT_EQ(view_->GetFrustumPlane(0, nullptr), -1);
}

TEST_F(ViewQueriesTest, ViewportFractionsAndMirroring) {
    float top = 0.0f;
    float left = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // The vertical fraction comes out first, while SetViewport takes the horizontal one first:
    // 0.25, 0.5 went in and top 0.5, left 0.25 come back.
    view_->GetViewportFractions(&top, &left, &width, &height);
    EXPECT_FLOAT_EQ(top, 0.5f);
    EXPECT_FLOAT_EQ(left, 0.25f);
    EXPECT_FLOAT_EQ(width, 0.5f);
    EXPECT_FLOAT_EQ(height, 0.5f);
    const float scale = view_->pixelScale[0];
    EXPECT_GT(scale, 0.0f);
    view_->SetMirrored(1);
    EXPECT_NE(view_->flags & View::kFlagMirrored, 0u);
    EXPECT_FLOAT_EQ(view_->pixelScale[0], -scale);
    view_->SetMirrored(0);
    EXPECT_FLOAT_EQ(view_->pixelScale[0], scale);
}

TEST_F(ViewQueriesTest, UnlinkTakesAChildOutOfItsParent) {
    View* first = nullptr;
    View* second = nullptr;
    ASSERT_EQ(scene_.CreateView(&first, "FIRST"), 0);
    ASSERT_EQ(scene_.CreateView(&second, "SECOND"), 0);
    scene_.AddView(first);
    scene_.AddView(second);
    view_->AddChild(first);
    view_->AddChild(second);
    ASSERT_EQ(view_->firstChild, first);
    first->Unlink();
    // Removing the head must promote its sibling and clear that sibling's back link, or the list
    // would still lead to the detached view.
    EXPECT_EQ(view_->firstChild, second);
    EXPECT_EQ(second->previous, nullptr);
    EXPECT_EQ(first->parent, nullptr);
    // Given back to the scene, which frees it.
    scene_.AddView(first);
    second->Unlink();
    EXPECT_EQ(view_->firstChild, nullptr);
    scene_.AddView(second);
    view_->Unlink(); // no parent: nothing
    EXPECT_EQ(scene_.GetFirstView(), view_);
}

TEST(PointInTriangleTest, InsideAlongTheNormalEdgesIncluded) {
    const Vector3 up{0.0f, 1.0f, 0.0f};
    const Vector3 a{0.0f, 0.0f, 0.0f};
    const Vector3 b{0.0f, 0.0f, 4.0f};
    const Vector3 c{4.0f, 0.0f, 0.0f};
    // The triangle covers x >= 0, z >= 0, x + z <= 4. Height along the normal is ignored, so y = 5
    // still counts as inside.
    EXPECT_EQ(PointInTriangle(up, a, b, c, Vector3{1.0f, 5.0f, 1.0f}), 1);
    EXPECT_EQ(PointInTriangle(up, a, b, c, Vector3{2.0f, 0.0f, 2.0f}), 1); // on the edge b-c
    EXPECT_EQ(PointInTriangle(up, a, b, c, Vector3{3.0f, 0.0f, 3.0f}), 0);
    EXPECT_EQ(PointInTriangle(up, a, b, c, Vector3{-1.0f, 0.0f, 1.0f}), 0);
    // Seen from the other side the winding turns: nothing is inside.
    EXPECT_EQ(PointInTriangle(Vector3{0.0f, -1.0f, 0.0f}, a, b, c, Vector3{1.0f, 0.0f, 1.0f}), 0);
}

} // namespace
