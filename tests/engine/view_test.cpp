/*
 * Pins down the arithmetic and state rules of a view: its name, stored position and angles, view
 * matrix, viewport, field of view, frustum planes, point projection, tree links and the transforms
 * it loads into the device. Setters leave derived values behind that later calls read, so the
 * tests set viewport, clip distances and angles first and then inspect the results. World planes
 * are refreshed by an explicit call after the camera is set up or moved. Most tests run against a
 * forced 800 x 600 display held in the global device, while the last one reads back what a real
 * device received.
 */
#include "engine/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;
// Sine and cosine of 45 degrees, which are the normal components of a side plane when the full
// field is 90 degrees.
constexpr float kHalfSqrt2 = 0.70710678f;

// Views measure fractions and derived angles against the display: 800 x 600 here, as a 4:3 mode would set.
class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        // The display size is global state shared with other tests, so it is saved before being
        // overwritten and put back in TearDown.
        savedWidth_ = gGfxDevice.screenWidth;
        savedHeight_ = gGfxDevice.screenHeight;
        gGfxDevice.screenWidth = 800;
        gGfxDevice.screenHeight = 600;
        ASSERT_EQ(view_.Init("CAM"), kEngineOk);
    }
    void TearDown() override {
        gGfxDevice.screenWidth = savedWidth_;
        gGfxDevice.screenHeight = savedHeight_;
    }

    // A camera at the world origin looking along +z, 90 degrees both ways (tangents 1), clip 1 to 100, on an
    // 800 x 600 pixel viewport.
    void SquareCamera() {
        view_.SetViewport(0, 0, 800, 600, 1);
        view_.SetClipPlanes(1.0f, 100.0f);
        view_.SetFieldOfView(kPi / 2, kPi / 2, 1);
        view_.UpdateWorldPlanes();
    }

    View view_;
    int32_t savedWidth_ = 0;
    int32_t savedHeight_ = 0;
};

// GetMatrix writes 16 floats row by row, so element (i, j) is at i * 4 + j and the translation
// sits in row 3, at indices 12 to 14. The tolerance absorbs the rounding of sines and cosines
// taken at multiples of kPi.
void ExpectMatrixRows(const View& view, const float (&expected)[4][4], const char* what) {
    float m[16];
    view.GetMatrix(m);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(m[i * 4 + j], expected[i][j], 1e-5f) << what << " element " << i << j;
        }
    }
}

TEST(ViewConstruction, ConstructorClearsFlagsAndLinksAndInitSetsTheConstructionValues) {
    // A leftover error text is planted first, so that the empty text afterwards proves the
    // constructor cleared it.
    SetEngineErrorText("old");
    View view;
    EXPECT_STREQ(gEngineError.text, "");
    EXPECT_EQ(view.flags, 0u);
    EXPECT_EQ(view.renderTarget, nullptr);
    EXPECT_EQ(view.parent, nullptr);
    EXPECT_EQ(view.firstChild, nullptr);
    EXPECT_EQ(view.next, nullptr);

    // Fields are dirtied before Init to show that it resets an already used view and doesn't rely
    // on fresh memory.
    view.flags = 0xFFFF;
    view.SetPositionAndOrientation(1, 2, 3, 0.5f, 0.5f, 0.5f);
    view.lodScale = 7.0f;
    ASSERT_EQ(view.Init("PITLANE"), kEngineOk);
    EXPECT_STREQ(view.name, "PITLANE");
    // In this value 0x20 is the draw-particles bit and the active bit 0x08 is clear, as the setter
    // test further down shows, so a view starts out inactive.
    EXPECT_EQ(view.flags, 0x22u);
    EXPECT_EQ(view.nearClip, 1.0f);
    EXPECT_EQ(view.farClip, 1000.0f);
    EXPECT_EQ(view.fovHorizontal, 90.0f);
    EXPECT_EQ(view.fovVertical, 75.0f);
    EXPECT_EQ(view.aspect, 1.0f);
    EXPECT_EQ(view.clearColor, 0x484848u);
    EXPECT_EQ(view.visibilityMask, 0xFFFFFFFFu);
    EXPECT_EQ(view.lodScale, 1.0f);
    // Starting from 9 makes an output that was not written show up in the sum.
    float x = 9, y = 9, z = 9, a = 9, b = 9, c = 9;
    view.GetPositionAndOrientation(&x, &y, &z, &a, &b, &c);
    EXPECT_EQ(x + y + z + a + b + c, 0.0f);
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ExpectMatrixRows(view, identity, "after Init");
}

TEST(ViewConstruction, NamesOfSixteenCharactersAreRefused) {
    View view;
    ASSERT_EQ(view.Init("ABCDEFGHIJKLMNO"), kEngineOk); // 15 characters fit
    EXPECT_STREQ(view.name, "ABCDEFGHIJKLMNO");
    // The limit is 15 characters plus the terminator. A refused name leaves the earlier one in
    // place, and a null name is accepted as an empty one.
    EXPECT_EQ(view.Init("ABCDEFGHIJKLMNOP"), kEngineError);
    EXPECT_STREQ(gEngineError.text, "View name too long ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(view.name, "ABCDEFGHIJKLMNO");
    ASSERT_EQ(view.Init(nullptr), kEngineOk);
    EXPECT_STREQ(view.name, "");
}

TEST_F(ViewTest, PositionIsTheNegatedCameraPointAndFeedsTheTranslationRow) {
    // Yaw a quarter turn: rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
    view_.SetOrientation(0.0f, kPi / 2, 0.0f);
    view_.SetPosition(-10.0f, -2.0f, -5.0f); // camera at (10, 2, 5)
    float x = 0, y = 0, z = 0;
    view_.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, -10.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, -5.0f);
    view_.GetPosition(nullptr, nullptr, nullptr);
    // m30 = x m00 + y m10 + z m20 and so on: (-5, -2, 10).
    const float expected[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-5, -2, 10, 1}};
    // The last row is the stored position multiplied by the rotation: its third element is -10 *
    // -1 + -2 * 0 + -5 * 0 = 10. Changing either input therefore has to rebuild this row.
    ExpectMatrixRows(view_, expected, "yawed");

    // Turning afterwards keeps the position and rebuilds the row with the new rotation.
    view_.SetOrientation(0.0f, 0.0f, 0.0f);
    const float unturned[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-10, -2, -5, 1}};
    ExpectMatrixRows(view_, unturned, "unturned");
}

TEST_F(ViewTest, OrientationAnglesAreReducedKeepingTheirSign) {
    struct Case {
        float given;
        float stored;
    };
    // Whole turns are removed toward zero, so 7 becomes about 0.717 and -7 becomes about -0.717
    // instead of being wrapped into 0 to 2 pi. Exactly one turn becomes 0.
    const Case cases[] = {
        {7.0f, 7.0f - 6.2831855f},
        {-7.0f, -(7.0f - 6.2831855f)},
        {1.0f, 1.0f},
        {6.2831855f, 0.0f},
        {-0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        view_.SetOrientation(c.given, c.given, c.given);
        float a = 0, b = 0, cc = 0;
        view_.GetOrientation(&a, &b, &cc);
        EXPECT_FLOAT_EQ(a, c.stored) << c.given;
        EXPECT_FLOAT_EQ(b, c.stored) << c.given;
        EXPECT_FLOAT_EQ(cc, c.stored) << c.given;
    }
}

TEST_F(ViewTest, RotationRowsFollowTheTable) {
    struct Case {
        float a, b, c;
        float rows[3][3];
    };
    // Points are row vectors multiplied from the left. The last case fixes the order of the turns:
    // its rows are the yaw matrix times the pitch matrix, so yaw applies first. Row 0 of yaw, (0,
    // 0, -1), picks the negated last row of pitch and gives (0, 1, 0); the opposite order would
    // give (0, 0, -1).
    const Case cases[] = {
        {kPi / 2, 0, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}, // pitch
        {0, kPi / 2, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}}, // yaw
        {0, 0, kPi / 2, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, // roll
        {kPi / 2, kPi / 2, 0, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    };
    for (const Case& c : cases) {
        view_.SetPositionAndOrientation(0, 0, 0, c.a, c.b, c.c);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(view_.viewMatrix.m[i][j], c.rows[i][j], 1e-6f)
                    << "angles " << c.a << " " << c.b << " " << c.c << " element " << i << j;
            }
            EXPECT_EQ(view_.viewMatrix.m[i][3], 0.0f);
        }
    }
    // Any angles give a rotation: the rows are orthonormal.
    view_.SetOrientation(0.3f, 1.1f, -0.7f);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float dot = 0;
            for (int k = 0; k < 3; ++k) {
                dot += view_.viewMatrix.m[i][k] * view_.viewMatrix.m[j][k];
            }
            // A row dotted with itself must give 1 and with another row 0, which keeps lengths and
            // angles intact for angles that are not quarter turns.
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6f);
        }
    }
}

TEST_F(ViewTest, ViewportInFractionsAndPixels) {
    struct Case {
        float x, y, w, h;
        int32_t inPixels;
        int32_t vx, vy, width, height, cx, cy;
    };
    // Fractions are scaled by the display: 0.25 and 0.5 become 200 and 300, and the centre is 200
    // + 400 / 2 = 400, 300 + 300 / 2 = 450. The size is limited without regard to the origin, so x
    // = 800 with width 400 is kept and has its centre at 1000. Huge pixel sizes stop at 16777216,
    // or 2^24, up to which a float holds whole numbers exactly.
    const Case cases[] = {
        {0, 0, 0.5f, 1.0f, 0, 0, 0, 400, 600, 200, 300},
        {0, 0, 1000, 1000, 0, 0, 0, 800, 600, 400, 300},   // clamped to the display
        {0, 0, 1000, 1000, 1, 0, 0, 1000, 1000, 500, 500}, // pixels are not
        {1.0f, 0, 0.5f, 0.5f, 0, 800, 0, 400, 300, 1000, 150},
        {0.25f, 0.5f, 0.5f, 0.5f, 0, 200, 300, 400, 300, 400, 450},
        {10, 20, 101, 51, 1, 10, 20, 101, 51, 60, 45}, // integer halves
        {-30, -40, 100, 100, 1, -30, -40, 100, 100, 20, 10},
        {0, 0, -5, -0.5f, 0, 0, 0, 0, 0, 0, 0}, // negative sizes give 0
        {2, 3, 1e30f, 1e30f, 1, 2, 3, 16777216, 16777216, 2 + 8388608, 3 + 8388608},
    };
    for (const Case& c : cases) {
        view_.SetViewport(c.x, c.y, c.w, c.h, c.inPixels);
        int32_t x = 0, y = 0, w = 0, h = 0;
        view_.GetViewport(&x, &y, &w, &h);
        const std::string label = std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                                  std::to_string(c.w) + "," + std::to_string(c.h) + " pixels " +
                                  std::to_string(c.inPixels);
        EXPECT_EQ(x, c.vx) << label;
        EXPECT_EQ(y, c.vy) << label;
        EXPECT_EQ(w, c.width) << label;
        EXPECT_EQ(h, c.height) << label;
        EXPECT_EQ(view_.viewportCentre[0], c.cx) << label;
        EXPECT_EQ(view_.viewportCentre[1], c.cy) << label;
        // The centre is held both as integers and as floats, and the two must agree after each
        // viewport change.
        EXPECT_EQ(view_.centre[0], static_cast<float>(c.cx)) << label;
        EXPECT_EQ(view_.centre[1], static_cast<float>(c.cy)) << label;
    }
}

TEST_F(ViewTest, FieldOfViewDerivesTangentsPixelScalesPlanesAndFarRadius) {
    view_.SetViewport(0, 0, 800, 600, 1);
    EXPECT_FLOAT_EQ(view_.aspect, 800.0f / 600.0f);
    // tan(h / 2) = 1 and tan(v / 2) = 0.5.
    const float vertical = 2.0f * std::atan(0.5f);
    view_.SetFieldOfView(kPi / 2, vertical, 1);
    EXPECT_EQ(view_.fovHorizontal, kPi / 2);
    EXPECT_EQ(view_.fovVertical, vertical);
    EXPECT_NEAR(view_.tanHalf[0], 1.0f, 1e-6f);
    EXPECT_NEAR(view_.tanHalf[1], 0.5f, 1e-6f);
    // The pixel scale is half the viewport size over the half-angle tangent: 400 / 1 = 400 across
    // and 300 / 0.5 = 600 down. A point's offset divided by its depth, times this scale, is its
    // distance in pixels from the centre.
    EXPECT_NEAR(view_.pixelScale[0], 400.0f, 1e-3f);
    EXPECT_NEAR(view_.pixelScale[1], 600.0f, 1e-3f);
    EXPECT_NEAR(view_.farRadius, 1118.034f, 1e-2f); // sqrt(1000^2 + 500^2)
    // Sine and cosine of the half vertical angle whose tangent is 0.5, that is 1 / sqrt(5) and 2 /
    // sqrt(5).
    const float sv = 0.4472136f;
    const float cv = 0.8944272f;
    // The order is two horizontal sides, two vertical sides, near, far. The sides pass through the
    // eye, so their d is 0. The far entry carries d as -1000 here, whereas UpdateWorldPlanes
    // yields a positive far distance, so the two sets can't be swapped for one another.
    const Plane expected[6] = {{-kHalfSqrt2, 0, kHalfSqrt2, 0},
                               {kHalfSqrt2, 0, kHalfSqrt2, 0},
                               {0, cv, sv, 0},
                               {0, -cv, sv, 0},
                               {0, 0, 1, 1},
                               {0, 0, -1, -1000}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(view_.cameraPlanes[i].nx, expected[i].nx, 1e-6f) << i;
        EXPECT_NEAR(view_.cameraPlanes[i].ny, expected[i].ny, 1e-6f) << i;
        EXPECT_NEAR(view_.cameraPlanes[i].nz, expected[i].nz, 1e-6f) << i;
        EXPECT_NEAR(view_.cameraPlanes[i].d, expected[i].d, 1e-6f) << i;
    }

    // New clip distances rebuild the near and far planes and the radius with the stored angles.
    view_.SetClipPlanes(2.0f, 500.0f);
    EXPECT_EQ(view_.cameraPlanes[4].d, 2.0f);
    EXPECT_EQ(view_.cameraPlanes[5].d, -500.0f);
    // The radius reaches from the axis to a corner of the far plane: sqrt((500 * 1)^2 + (500 *
    // 0.5)^2) = 559.017.
    EXPECT_NEAR(view_.farRadius, 559.017f, 1e-2f);
    EXPECT_NEAR(view_.tanHalf[1], 0.5f, 1e-6f);

    // A mirrored view negates the horizontal pixel scale, here and on the next viewport change.
    view_.flags |= View::kFlagMirrored;
    view_.SetFieldOfView(kPi / 2, vertical, 1);
    // The flag was written directly, so the sign takes effect when the scale is next derived.
    // SetViewport repeats the derivation: 200 / 2 / 1 = 100, negated for the mirror.
    EXPECT_NEAR(view_.pixelScale[0], -400.0f, 1e-3f);
    view_.SetViewport(0, 0, 200, 100, 1);
    EXPECT_NEAR(view_.pixelScale[0], -100.0f, 1e-3f);
    EXPECT_NEAR(view_.pixelScale[1], 100.0f, 1e-3f);
}

TEST_F(ViewTest, DerivedVerticalAngleFollowsTheDisplayShape) {
    struct Case {
        int32_t width, height;
        float h;
    };
    const Case cases[] = {{800, 600, 1.2f}, {1280, 1024, 1.2f}, {1920, 1080, 0.9f}};
    for (const Case& c : cases) {
        // The display size is read when the angle is set, so it has to be in place before the
        // call. With a last argument of 0 the passed vertical angle, 123 here, is ignored and one
        // is derived: for 1280 x 1024 and 1.2 it comes to about 1.029.
        gGfxDevice.screenWidth = c.width;
        gGfxDevice.screenHeight = c.height;
        view_.SetFieldOfView(c.h, 123.0f, 0);
        const float expected =
            c.h * (static_cast<float>(c.height) / static_cast<float>(c.width)) * 1.33334f * 0.8038585f;
        EXPECT_NEAR(view_.fovVertical, expected, 1e-6f) << c.width << "x" << c.height;
    }
    // On 4:3 the vertical angle is about 0.804 h.
    gGfxDevice.screenWidth = 800;
    gGfxDevice.screenHeight = 600;
    view_.SetFieldOfView(1.0f, 0.0f, 0);
    EXPECT_NEAR(view_.fovVertical, 0.804f, 1e-3f);
}

TEST_F(ViewTest, SmallSettersAndGettersWithNullOuts) {
    struct Lod {
        float given;
        float stored;
    };
    // The sequence matters: 2 is stored first, and the zero and negative values that follow are
    // ignored and leave it at 2.
    for (const Lod& c : {Lod{2.0f, 2.0f}, Lod{0.0f, 2.0f}, Lod{-1.0f, 2.0f}, Lod{0.5f, 0.5f}}) {
        view_.SetLodScale(c.given);
        EXPECT_EQ(view_.lodScale, c.stored) << c.given;
    }
    view_.SetColor(0x12, 0x34, 0x56);
    EXPECT_EQ(view_.clearColor, 0x123456u);
    view_.SetActive(1);
    view_.SetDrawParticles(0);
    // From 0x22, activating adds 0x08 and switching particles off removes 0x20, which gives 0x0A.
    // The 0x02 bit is untouched by both setters.
    EXPECT_EQ(view_.flags, 0x0Au);
    view_.SetActive(0);
    view_.SetDrawParticles(1);
    EXPECT_EQ(view_.flags, 0x22u);
    view_.SetClipPlanes(3.0f, 300.0f);
    float nearDistance = 0, farDistance = 0, h = 0, v = 0;
    view_.GetClipPlanes(&nearDistance, &farDistance);
    view_.GetFieldOfView(&h, &v);
    EXPECT_EQ(nearDistance, 3.0f);
    EXPECT_EQ(farDistance, 300.0f);
    EXPECT_EQ(h, view_.fovHorizontal);
    // A null output means the caller doesn't want that value, so these calls must simply return
    // without writing.
    view_.GetClipPlanes(nullptr, nullptr);
    view_.GetFieldOfView(nullptr, nullptr);
    view_.GetViewport(nullptr, nullptr, nullptr, nullptr);
    view_.GetOrientation(nullptr, nullptr, nullptr);
    view_.GetMatrix(nullptr);

    int calls = 0;
    // The callback is a plain function pointer, so the lambda can't capture and reaches the
    // counter through the user data pointer. The counter must stay alive as long as the callback
    // may run.
    view_.SetRenderCallback([](void* data) { ++*static_cast<int*>(data); }, &calls);
    view_.renderCallback(view_.userData);
    EXPECT_EQ(calls, 1);
}

TEST_F(ViewTest, RenderTargetReappliesTheViewportInPixels) {
    view_.SetViewport(0, 0, 0.5f, 0.5f, 0);
    view_.SetRenderTarget(nullptr);
    EXPECT_EQ(view_.renderTarget, nullptr);
    Texture target;
    view_.SetRenderTarget(&target);
    EXPECT_EQ(view_.renderTarget, &target);
    int32_t x = 0, y = 0, w = 0, h = 0;
    view_.GetViewport(&x, &y, &w, &h);
    // The fractions became 400 x 300 pixels earlier. Reapplying those numbers as fractions would
    // clamp them to the full 800 x 600, so this size shows that they were taken as pixels.
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    // Null leaves the target as it is.
    view_.SetRenderTarget(nullptr);
    EXPECT_EQ(view_.renderTarget, &target);
}

TEST_F(ViewTest, LookAtTurnsTheForwardAxisTowardTheTarget) {
    SquareCamera();
    struct Case {
        float camera[3];
        float target[3];
    };
    // The cases cover the forward axis, a side, slanted directions, moved cameras and a target
    // directly behind, which needs a half turn.
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}},   {{0, 0, 0}, {10, 0, 0}},  {{0, 0, 0}, {0, 10, 10}},
        {{5, 1, -3}, {-20, 4, 7}}, {{0, 0, 0}, {0, 0, -10}}, {{2, 2, 2}, {2, -8, 12}},
    };
    for (const Case& c : cases) {
        view_.SetPositionAndOrientation(-c.camera[0], -c.camera[1], -c.camera[2], 0, 0, 0);
        // LookAt takes the negated point, the same convention as SetPosition, hence the minus
        // signs on both camera and target.
        view_.LookAt(-c.target[0], -c.target[1], -c.target[2]);
        // The target lies straight ahead: at the viewport centre, at a positive view depth.
        const Vector3 target{c.target[0], c.target[1], c.target[2]};
        const Matrix4& m = view_.viewMatrix;
        // This is the third component of the target as a row vector times the view matrix. For a
        // target on the forward axis it equals the full distance to the camera, which is checked
        // next.
        const float depth = target.x * m.m[0][2] + target.y * m.m[1][2] + target.z * m.m[2][2] + m.m[3][2];
        const float dx = c.target[0] - c.camera[0];
        const float dy = c.target[1] - c.camera[1];
        const float dz = c.target[2] - c.camera[2];
        EXPECT_NEAR(depth, std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f) << c.target[0] << c.target[1];
        int32_t sx = 0, sy = 0;
        view_.ProjectPoint(target, &sx, &sy);
        // One pixel of slack allows for rounding when the projected position becomes an integer.
        EXPECT_NEAR(sx, 400, 1) << c.target[0] << c.target[1];
        EXPECT_NEAR(sy, 300, 1) << c.target[0] << c.target[1];
        // The position is kept.
        EXPECT_EQ(view_.position[0], -c.camera[0]);
    }

    // Looking along +x: pitch 0, yaw three quarter turns; the roll becomes the negated current roll.
    view_.SetPositionAndOrientation(0, 0, 0, 0, 0, 0.3f);
    view_.LookAt(-10, 0, 0);
    EXPECT_NEAR(view_.angles[0], 0.0f, 1e-6f);
    // A yaw of one quarter turn faces -x, so facing +x takes three quarters, about 4.712.
    EXPECT_NEAR(view_.angles[1], 3 * kPi / 2, 1e-5f);
    EXPECT_NEAR(view_.angles[2], -0.3f, 1e-6f);
}

TEST_F(ViewTest, LookAtOwnPositionChangesNothingAndTheOffsetMovesTheView) {
    view_.SetPositionAndOrientation(-1, -2, -3, 0.1f, 0.2f, 0.3f);
    const Matrix4 before = view_.viewMatrix;
    view_.LookAt(-1, -2, -3);
    // With camera and target in the same place there is no direction to turn to. The bytewise
    // comparison demands an untouched matrix, and the roll isn't negated as it is in a successful
    // turn.
    EXPECT_EQ(std::memcmp(&before, &view_.viewMatrix, sizeof before), 0);
    EXPECT_FLOAT_EQ(view_.angles[2], 0.3f);

    view_.lookAtOffset[0] = 1;
    view_.lookAtOffset[1] = 2;
    view_.lookAtOffset[2] = 3;
    view_.LookAt(-1, -2, -13);
    // The offset is subtracted from the stored, negated position: -1 - 1 = -2, so the camera
    // itself moves from (1, 2, 3) to (2, 4, 6).
    EXPECT_EQ(view_.position[0], -2.0f);
    EXPECT_EQ(view_.position[1], -4.0f);
    EXPECT_EQ(view_.position[2], -6.0f);
}

TEST_F(ViewTest, WorldPlanesOfAnUnturnedCameraAtTheOrigin) {
    SquareCamera();
    // A point is on the inner side of a plane when n . p + d is positive. The far plane gives -50
    // + 100 = 50 at z = 50 but -5 at z = 105, while the near plane accepts z down to -1.
    const Plane expected[6] = {{-kHalfSqrt2, 0, kHalfSqrt2, 0},
                               {kHalfSqrt2, 0, kHalfSqrt2, 0},
                               {0, kHalfSqrt2, kHalfSqrt2, 0},
                               {0, -kHalfSqrt2, kHalfSqrt2, 0},
                               {0, 0, 1, 1},
                               {0, 0, -1, 100}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(view_.worldPlanes[i].nx, expected[i].nx, 1e-6f) << i;
        EXPECT_NEAR(view_.worldPlanes[i].ny, expected[i].ny, 1e-6f) << i;
        EXPECT_NEAR(view_.worldPlanes[i].nz, expected[i].nz, 1e-6f) << i;
        EXPECT_NEAR(view_.worldPlanes[i].d, expected[i].d, 1e-5f) << i;
    }
}

TEST_F(ViewTest, WorldPlanesFollowAMovedAndTurnedCamera) {
    SquareCamera();
    // Camera at (10, 0, 0) yawed a quarter turn: it looks along -x.
    view_.SetPositionAndOrientation(-10, 0, 0, 0, kPi / 2, 0);
    // The planes were derived for the camera at the origin and have to be derived again after the
    // move, before IsOutside is asked.
    view_.UpdateWorldPlanes();
    struct Case {
        Vector3 point;
        bool outside;
    };
    // Depth is 10 - x for this camera, and with tangents of 1 a point may lie as far off the axis
    // as it is deep. At x = 0 the depth is 10, so y = 11 is outside and y = -9 is inside.
    const Case cases[] = {
        {{0, 0, 0}, false},    // 10 ahead
        {{-80, 5, -5}, false}, // 90 ahead, a little off the axis
        {{-95, 0, 0}, true},   // beyond the far plane (105 ahead)
        {{0, 0, 20}, true},    // 10 ahead but 20 aside: outside a 90-degree cone
        {{0, 11, 0}, true},    // above
        {{0, -9, 0}, false},   // below but inside
        {{30, 0, 0}, true},    // 20 behind
        {{9.5f, 0, 0}, false}, // closer than near: the near plane sits at -near
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view_.IsOutside(c.point), c.outside) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST_F(ViewTest, ProjectPointTableWithClampingAndPointsAtOrBehindTheEye) {
    // Tangents 1 and 0.75 on 800 x 600: both pixel scales 400.
    view_.SetViewport(0, 0, 800, 600, 1);
    view_.SetFieldOfView(kPi / 2, 2.0f * std::atan(0.75f), 1);
    // The table relies on equal scales of 400, so the test stops here if 300 / 0.75 didn't produce
    // that.
    ASSERT_NEAR(view_.pixelScale[1], 400.0f, 1e-3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vector3 point;
        int32_t x, y;
    };
    // In front of the eye the result is centre + scale * offset / depth: (0, 3, 10) gives 300 +
    // 400 * 3 / 10 = 420. At or behind the eye no division is meaningful, so the sign of the
    // offset picks the viewport edge and a zero offset gives the centre. NaN also ends at the
    // centre, and overflowing or infinite results are clamped to the edge.
    const Case cases[] = {
        {{0, 0, 10}, 400, 300},      {{5, 0, 10}, 600, 300},     {{0, 3, 10}, 400, 420},
        {{-2.5f, -1, 4}, 150, 200},  {{100, 100, 10}, 800, 600}, {{-100, -100, 10}, 0, 0},
        {{0, 0, -10}, 400, 300},     {{5, 0, -10}, 800, 300},    {{-5, 3, -10}, 0, 600},
        {{1, -1, 0}, 800, 0},        {{0, 0, 0}, 400, 300},      {{1e30f, 0, 1e-30f}, 800, 300},
        {{nan, nan, nan}, 400, 300}, {{inf, 0, 1}, 800, 300},    {{0, -1, 0}, 400, 0},
    };
    for (const Case& c : cases) {
        int32_t x = -1, y = -1;
        view_.ProjectPoint(c.point, &x, &y);
        EXPECT_EQ(x, c.x) << c.point.x << " " << c.point.y << " " << c.point.z;
        EXPECT_EQ(y, c.y) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
    // Clamped to an offset viewport's own rectangle.
    view_.SetViewport(100, 50, 200, 100, 1);
    int32_t x = 0, y = 0;
    view_.ProjectPoint(Vector3{1000, -1000, 1}, &x, &y);
    // The right edge is 100 + 200 = 300 and the upper edge is 50, so the limits include the
    // viewport's origin. The next call is behind the eye with zero offset and gives the vertical
    // centre, 50 + 100 / 2 = 100, while the null x is skipped.
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 50);
    view_.ProjectPoint(Vector3{0, 0, -1}, nullptr, &y);
    EXPECT_EQ(y, 100);
}

TEST(ViewTree, AddChildMovesAViewFromTheSceneListUnderItsParent) {
    Scene scene;
    View* a = nullptr;
    View* b = nullptr;
    View* c = nullptr;
    ASSERT_EQ(scene.CreateView(&a, "A"), kEngineOk);
    ASSERT_EQ(scene.CreateView(&b, "B"), kEngineOk);
    ASSERT_EQ(scene.CreateView(&c, "C"), kEngineOk);
    scene.AddView(a);
    scene.AddView(b);
    scene.AddView(c);
    a->AddChild(b);
    a->AddChild(c);
    // Adding a child has to unhook it from the scene's list first, because the same next and
    // previous links serve both lists. Children are appended, so b stays ahead of c.
    EXPECT_EQ(scene.firstView, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->firstChild, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->previous, b);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, a);

    // A loop is refused; a child moves between parents cleanly.
    b->AddChild(a);
    // b is already below a, so putting a under b would close a cycle and the call leaves the tree
    // as it was.
    EXPECT_EQ(a->parent, nullptr);
    b->AddChild(c);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->firstChild, c);
    EXPECT_EQ(c->parent, b);
    EXPECT_EQ(c->previous, nullptr);
    a->AddChild(nullptr);
    a->AddChild(a);
    EXPECT_EQ(a->firstChild, b);
}

using ViewDeviceTest = gfxdevicetest::GfxDeviceTest;

// Reads the matrix back from the device, so the checks see what was actually loaded and not the
// view's own copy.
gfxdevicetest::gfx::Matrix DeviceTransform(gfxdevicetest::gfx::TransformState state) {
    gfxdevicetest::gfx::Matrix m;
    gGfxDevice.device->GetTransform(state, &m);
    return m;
}

TEST_F(ViewDeviceTest, UpdateProjectionLoadsTheChosenPartsIntoTheDevice) {
    namespace gfx = gfxdevicetest::gfx;
    View view;
    ASSERT_EQ(view.Init("DEV"), kEngineOk);
    view.SetViewport(8, 4, 32, 16, 1);
    view.SetClipPlanes(2.0f, 10.0f);
    view.SetFieldOfView(kPi / 2, 2.0f * std::atan(0.5f), 1);
    view.SetPositionAndOrientation(-1, -2, -3, 0, 0, 0);

    view.UpdateProjection(View::kProjection);
    gfx::Matrix p = DeviceTransform(gfx::kTsProjection);
    // The diagonal holds the inverse tangents, 1 / 1 and 1 / 0.5. Depth maps near to 0 and far to
    // 1: at z = 2, (2 * 1.25 - 2.5) / 2 = 0, and at z = 10, (12.5 - 2.5) / 10 = 1. The 1 in
    // m[2][3] passes z on as the divisor.
    EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[1][1], 2.0f, 1e-5f);
    EXPECT_NEAR(p.m[2][2], 10.0f / 8.0f, 1e-6f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -20.0f / 8.0f, 1e-6f);
    EXPECT_EQ(p.m[3][3], 0.0f);

    view.UpdateProjection(View::kProjection | View::kOrthographic);
    p = DeviceTransform(gfx::kTsProjection);
    // Both axes get the same fixed scale although the tangents differ, and w stays 1, so size no
    // longer depends on depth.
    EXPECT_EQ(p.m[0][0], 0.2f);
    EXPECT_EQ(p.m[1][1], 0.2f);
    EXPECT_NEAR(p.m[2][2], 1.0f / 8.0f, 1e-7f);
    EXPECT_NEAR(p.m[3][2], 2.0f / 8.0f, 1e-7f);
    EXPECT_EQ(p.m[3][3], 1.0f);
    EXPECT_EQ(p.m[2][3], 0.0f);

    view.flags |= View::kFlagMirrored;
    view.UpdateProjection(View::kAllParts);
    p = DeviceTransform(gfx::kTsProjection);
    EXPECT_NEAR(p.m[0][0], -1.0f, 1e-6f);
    const gfx::Matrix v = DeviceTransform(gfx::kTsView);
    // Without any rotation the translation row is the stored position itself.
    EXPECT_EQ(v.m[3][0], -1.0f);
    EXPECT_EQ(v.m[3][2], -3.0f);
    gfx::Viewport viewport;
    gGfxDevice.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 8u);
    EXPECT_EQ(viewport.y, 4u);
    EXPECT_EQ(viewport.width, 32u);
    EXPECT_EQ(viewport.height, 16u);
    // A mirrored view culls the other winding.
    EXPECT_EQ(RenderState(gfx::kRsCullMode), static_cast<uint32_t>(gfx::kCullCcw));
    view.flags &= ~View::kFlagMirrored;
    view.UpdateProjection(View::kDeviceView);
    // The winding follows the mirror flag at the time of the call and is set together with the
    // view part, even when the projection part isn't requested.
    EXPECT_EQ(RenderState(gfx::kRsCullMode), static_cast<uint32_t>(gfx::kCullCw));
}

} // namespace
