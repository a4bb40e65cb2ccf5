#include <gtest/gtest.h>

#include <cmath>

#include "camera_fixture.h"
#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/texture.h"
#include "game/hwinput.h"
#include "platform/input/shared_library.h"

namespace local_camera_set_test {

namespace {

constexpr float kPi = 3.14159265f;
using Set = LocalCameraSet;

class LocalCameraSetTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_EQ(cams_.Init(), 0);
        set_ = cams_.VehicleSet();
        ASSERT_NE(set_, nullptr);
        ASSERT_EQ(set_->view, main_);
        ASSERT_EQ(set_->ExtraCount(), 2);
    }

    Set* set_ = nullptr;
};

// The kind a request leaves current, the onboard kind a later key press resumes and the car's view mode:
// program requests set exactly; a key press steps through the onboard cameras or resumes the last one;
// another driver's cockpit is never shown.
TEST_F(LocalCameraSetTest, SetKindFollowsItsTables) {
    const struct {
        const char* name;
        bool aiViewed;
        int shadows;
        bool pitLane;
        int from;
        int last;
        int kind;
        int step;
        bool exact;
        int kindAfter;
        int lastAfter;
        int viewMode;
    } cases[] = {
        {"exact cockpit", false, 1, false, Set::kSwingman, 2, Set::kCockpit, 1, true, 1, 1, 1},
        {"exact nose", false, 1, false, Set::kCockpit, 1, Set::kNosecam, 1, true, 0, 0, 3},
        {"exact TV cockpit with shadows", false, 1, false, Set::kNosecam, 0, Set::kTVCockpit, 1, true, 2, 2,
         0},
        {"exact TV cockpit without", false, 0, false, Set::kNosecam, 0, Set::kTVCockpit, 1, true, 2, 2, 2},
        {"key from nose", false, 1, false, Set::kNosecam, 0, Set::kNosecam, 1, false, 1, 1, 1},
        {"key from TV cockpit wraps", false, 1, false, Set::kTVCockpit, 2, Set::kNosecam, 1, false, 0, 0, 3},
        {"key back from nose wraps", false, 1, false, Set::kNosecam, 0, Set::kNosecam, -1, false, 2, 2, 0},
        {"key from chase resumes", false, 1, false, Set::kSwingman, 1, Set::kNosecam, 1, false, 1, 1, 1},
        {"AI car: cockpit becomes TV cockpit", true, 1, false, Set::kNosecam, 0, Set::kNosecam, 1, false, 2,
         2, 0},
        {"AI car: cockpit becomes nose", true, 0, false, Set::kNosecam, 0, Set::kNosecam, 1, false, 0, 0, 3},
        {"AI car: back to cockpit becomes nose", true, 1, false, Set::kTVCockpit, 2, Set::kNosecam, -1, false,
         0, 0, 3},
        {"AI car: exact cockpit stays", true, 1, false, Set::kNosecam, 0, Set::kCockpit, 1, true, 1, 1, 1},
        {"chase", false, 1, false, Set::kCockpit, 1, Set::kSwingman, 0, false, 3, 1, 0},
        {"chase in the pit lane resumes", false, 1, true, Set::kSwingman, 1, Set::kSwingman, 1, false, 1, 1,
         1},
        {"extras", false, 1, false, Set::kCockpit, 1, Set::kExtra, 0, false, 4, 1, 0},
        {"2-seater", false, 1, false, Set::kCockpit, 1, Set::kTwoSeater, 0, false, 5, 1, 0},
        {"right of pits", false, 1, false, Set::kCockpit, 1, Set::kRightOfPits, 0, false, 8, 1, 0},
        {"unknown kind", false, 1, false, Set::kCockpit, 1, 9, 0, false, 1, 1, 7},
    };
    VehicleSlot& ai = AddCar(1, kControlAI);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleSlot& viewed = c.aiViewed ? ai : Player();
        gDynMan.SetViewedVehicle(viewed.slotNumber);
        gPlayerFile.shadowsInTVCockpit.value = c.shadows;
        viewed.vehicle.pit.inPitLane = c.pitLane ? 1 : 0;
        viewed.vehicle.geometry.viewMode = 7;
        set_->currentKind = c.from;
        set_->lastOnboardKind = c.last;
        set_->SetKind(c.kind, c.step, c.exact);
        EXPECT_EQ(set_->CurrentKind(), c.kindAfter);
        EXPECT_EQ(set_->lastOnboardKind, c.lastAfter);
        EXPECT_EQ(viewed.vehicle.geometry.viewMode, c.viewMode);
        // The view shows the field of view of the camera now current.
        EXPECT_NEAR(ShownFov(), set_->CurrentCamera()->fov[0], 1e-3f);
        viewed.vehicle.pit.inPitLane = 0;
    }
}

TEST_F(LocalCameraSetTest, TheExtrasStepBothWaysAndWithoutExtrasNothingChanges) {
    set_->SetKind(Set::kExtra, 0, false);
    EXPECT_EQ(set_->CurrentCamera(), set_->extras[0].get());
    set_->SetKind(Set::kExtra, 1, false);
    EXPECT_EQ(set_->CurrentCamera(), set_->extras[1].get());
    set_->SetKind(Set::kExtra, 1, false);
    EXPECT_EQ(set_->CurrentCamera(), set_->extras[0].get());
    set_->SetKind(Set::kExtra, -1, false);
    EXPECT_EQ(set_->CurrentCamera(), set_->extras[1].get());
    EXPECT_NEAR(ShownFov(), 85.0f, 1e-3f);

    set_->extras.clear();
    set_->SetKind(Set::kCockpit, 1, true);
    set_->SetKind(Set::kExtra, 0, false);
    EXPECT_EQ(set_->CurrentKind(), Set::kCockpit);
}

TEST_F(LocalCameraSetTest, ThePitCamerasSwingInOnTheirSecondFrame) {
    set_->SetKind(Set::kLeftOfPits, 0, false);
    LocalCam* camera = set_->Camera(Set::kLeftOfPits);
    EXPECT_EQ(set_->pitSwingState, 0);
    Frame(0.02f);
    // Snapped onto the car's yaw (0) plus its offset.
    EXPECT_NEAR(camera->current[1], 0.558251f, 1e-5f);
    Frame(0.02f);
    // Swung by 2 rad, then turned back toward its target at 0.4 of the gap per second.
    const float swung = 0.558251f + 2.0f;
    EXPECT_NEAR(camera->current[1], swung + (0.558251f - swung) * 0.4f * 0.02f, 1e-4f);
    Frame(0.02f);
    EXPECT_EQ(set_->pitSwingState, 2);
}

// Holding the numeric keypad's keys moves the chase camera: 7 and 9 its distance at 6 m/s within its limits,
// 2 and 8 its height angle at 0.5 rad/s, 4 and 6 its side angle at 2 rad/s; 5 puts its angles back.
TEST_F(LocalCameraSetTest, TheKeypadMovesTheChaseCamera) {
    ASSERT_EQ(cams_.SetMode(CamMan::kModeSwingman, false), 0);
    LocalCam* camera = set_->Camera(Set::kSwingman);
    ASSERT_EQ(camera->radius, 6.0f);
    for (int i = 0; i < 5; ++i) {
        Frame(0.1f, {Set::kKeyRadiusOut});
    }
    EXPECT_NEAR(camera->radius, 9.0f, 1e-4f);
    for (int i = 0; i < 10; ++i) {
        Frame(0.1f, {Set::kKeyRadiusOut});
    }
    EXPECT_EQ(camera->radius, 10.0f) << "at its limit";
    Frame(0.5f, {Set::kKeyRadiusIn});
    EXPECT_NEAR(camera->radius, 7.0f, 1e-4f);

    Frame(0.2f, {Set::kKeyPitchUp});
    EXPECT_NEAR(camera->orientationOffset[0], -0.1f, 1e-5f);
    Frame(0.1f, {Set::kKeyYawLeft});
    EXPECT_NEAR(camera->orientationOffset[1], 0.2f, 1e-5f);
    Frame(0.05f, {Set::kKeyYawRight});
    EXPECT_NEAR(camera->orientationOffset[1], 0.1f, 1e-5f);
    Frame(0.1f, {Set::kKeyReset});
    EXPECT_EQ(camera->orientationOffset[0], -0.2f);
    EXPECT_EQ(camera->orientationOffset[1], 0.0f);

    // The pitch offset never comes level: it is held below -0.05 rad.
    Frame(1.0f, {Set::kKeyPitchUp});
    EXPECT_EQ(camera->orientationOffset[0], -0.05f);
    // The keys are held keys: they report every frame while down.
    EXPECT_EQ(gHWInput.keyboard.keyModes[Set::kKeyRadiusOut], static_cast<uint8_t>(KeyMode::Held));
    // In other cameras the keypad does nothing.
    cams_.SetMode(CamMan::kModeCockpit, false);
    Frame(1.0f, {Set::kKeyRadiusIn});
    EXPECT_NEAR(camera->radius, 7.0f, 1e-4f);
}

// The look-around: the look keys (or a head tracker) set targets the look angles follow at the glance rate.
TEST_F(LocalCameraSetTest, LookKeysAndTheHeadTrackerTurnTheOnboardView) {
    cams_.SetMode(CamMan::kModeCockpit, false);
    gPlayerFile.glanceRate.value = 2.0f;
    gHWInput.controls[kControlLookLeft].value = 1.0f;
    Frame(0.1f);
    EXPECT_NEAR(set_->lookAngles[1], -0.2f, 1e-5f) << "0.1 s at 2 rad/s toward -0.75";
    for (int i = 0; i < 5; ++i) {
        Frame(0.1f);
    }
    EXPECT_NEAR(set_->lookAngles[1], -0.75f, 1e-5f);
    gHWInput.controls[kControlLookLeft].value = 0.0f;
    // The chase camera does not glance.
    cams_.SetMode(CamMan::kModeSwingman, false);
    gHWInput.controls[kControlLookUp].value = 1.0f;
    Frame(1.0f);
    EXPECT_EQ(set_->lookAngles[0], 0.0f);
    EXPECT_EQ(set_->lookAngles[1], 0.0f);
    gHWInput.controls[kControlLookUp].value = 0.0f;

    // A head tracker: counts of a quarter turn and an eighth, shaped by the exponent settings.
    platform::input::SharedLibrary fake;
    ASSERT_TRUE(fake.Open(VARONDA_FAKE_HEAD_TRACKER));
    auto setPose = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(fake.Symbol("FakeHeadTrackerSet"));
    ASSERT_NE(setPose, nullptr);
    HeadTracker& tracker = gHWInput.headTracker;
    ASSERT_EQ(tracker.Start(VARONDA_FAKE_HEAD_TRACKER), 0);
    gPlayerFile.vfx3DHeadTracking.value = 1;
    gPlayerFile.glanceRate.value = 1000.0f;
    gPlayerFile.hmdPitchExponent.value = 2.0f;
    gPlayerFile.hmdRollExponent.value = -1.0f;
    cams_.SetMode(CamMan::kModeCockpit, false);
    const struct {
        int32_t yaw, pitch, roll;
        float look[3];
    } cases[] = {
        // At the centre nothing turns, whatever the exponents (a negative one included).
        {0x8000, 0x8000, 0x8000, {0.0f, 0.0f, 0.0f}},
        // Yaw a quarter turn to the left: the look yaw is -(pi / 2) x "Glance Angle". Pitch an eighth up:
        // pi x (1/4)^2 x "Look Up/Down Angle".
        {0x8000 + 0x4000, 0x8000 + 0x2000, 0x8000, {0.75f * kPi / 16.0f, -0.75f * kPi / 2.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        setPose(c.yaw, c.pitch, c.roll);
        Frame(0.1f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(set_->lookAngles[i], c.look[i], 1e-4f) << i;
        }
    }
    // The "Zero HMD" control makes the present pose the centre.
    gHWInput.controls[kControlZeroHMD].active = 1;
    Frame(0.1f);
    gHWInput.controls[kControlZeroHMD].active = 0;
    for (float angle : set_->lookAngles) {
        EXPECT_EQ(angle, 0.0f);
    }
    tracker.Stop();
}

TEST_F(LocalCameraSetTest, LookingBehindTurnsTheViewAboutExceptInThePassengerSeats) {
    cams_.SetMode(CamMan::kModeCockpit, false);
    Frame(0.02f);
    float forward[16];
    main_->GetMatrix(forward);
    gHWInput.controls[kControlRearLook].active = 1;
    Frame(0.02f);
    EXPECT_TRUE(set_->lookBehind);
    float behind[16];
    main_->GetMatrix(behind);
    // The view's forward axis is reversed.
    EXPECT_NEAR(behind[2], -forward[2], 1e-4f);
    EXPECT_NEAR(behind[10], -forward[10], 1e-4f);

    for (int kind : {Set::kTwoSeater, Set::kThreeSeater}) {
        set_->lookBehind = false;
        set_->SetKind(kind, 0, false);
        Frame(0.02f);
        EXPECT_FALSE(set_->lookBehind) << kind;
    }
    // Both look keys together look back when "Alternate Rearlook Activation" is on.
    gHWInput.controls[kControlRearLook].active = 0;
    set_->SetKind(Set::kCockpit, 1, true);
    gHWInput.controls[kControlLookLeft].active = 1;
    gHWInput.controls[kControlLookRight].active = 1;
    Frame(0.02f);
    EXPECT_TRUE(set_->lookBehind);
    gPlayerFile.alternateRearlookActivation.value = 0;
    Frame(0.02f);
    EXPECT_FALSE(set_->lookBehind);
}

// The cockpit view rides with the car: after every move of the car the main view's matrix puts the eye at
// the driver's eye point and looks along the car.
TEST_F(LocalCameraSetTest, TheCockpitViewsMatrixFollowsTheCarsPose) {
    ASSERT_EQ(cams_.SetMode(CamMan::kModeCockpit, false), 0);
    const struct {
        float position[3];
        EulerAngles angles;
    } poses[] = {
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{120.0f, 2.5f, -340.0f}, {0.0f, 1.2f, 0.0f}},
        {{-55.0f, 4.0f, 80.0f}, {0.08f, -2.4f, -0.05f}},
    };
    Vehicle& car = Player().vehicle;
    for (const auto& pose : poses) {
        car.SetPose(pose.position, pose.angles);
        car.SyncGraphics();
        Frame(0.02f);
        float m[16];
        main_->GetMatrix(m);
        // The eye: the car's position plus its turned eye point. The view stores it negated, and its
        // translation row is that negated point through the rotation.
        const Matrix3 r = EulerToMatrix(pose.angles);
        float eye[3];
        for (int i = 0; i < 3; ++i) {
            eye[i] = car.position[i] + r.m[i][0] * kEye[0] + r.m[i][1] * kEye[1] + r.m[i][2] * kEye[2];
        }
        for (int j = 0; j < 3; ++j) {
            const float translation = -(eye[0] * m[j] + eye[1] * m[4 + j] + eye[2] * m[8 + j]);
            EXPECT_NEAR(m[12 + j], translation, 2e-3f) << j;
        }
        float position[3];
        main_->GetPosition(&position[0], &position[1], &position[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(-position[i], eye[i], 1e-3f) << i;
        }
        // Its forward axis is the car's forward (-z of the car), its up axis the car's up.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m[4 * i + 2], -r.m[i][2], 1e-4f) << "forward " << i;
            EXPECT_NEAR(m[4 * i + 1], r.m[i][1], 1e-4f) << "up " << i;
        }
    }
    EXPECT_NEAR(ShownFov(), 70.0f, 1e-3f);
    float nearClip = 0.0f;
    float farClip = 0.0f;
    main_->GetClipPlanes(&nearClip, &farClip);
    EXPECT_NEAR(nearClip, 0.1f, 1e-6f);
    EXPECT_EQ(farClip, 1200.0f) << "the vehicle cameras take the main view's far plane";
}

TEST_F(LocalCameraSetTest, AViewedSlotWithoutACarLeavesTheViewWhereItIs) {
    main_->SetPositionAndOrientation(-5.0f, -2.0f, 40.0f, 0.0f, 0.3f, 0.0f);
    gDynMan.SetViewedVehicle(7);
    for (int mode : {CamMan::kModeCockpit, CamMan::kModeSwingman, CamMan::kModeTV}) {
        cams_.SetMode(mode, false);
        Frame(0.02f);
        EXPECT_EQ(main_->position[2], 40.0f) << mode;
        EXPECT_EQ(main_->angles[1], 0.3f) << mode;
    }
}

// The rear-view mirror: the scene's "REARVIEW" draws into its "MIRROR.BMP", active in the two cockpit
// cameras while "Rearview" is on; the key "1" switches it.
class MirrorTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_EQ(scene_.CreateView(&rear_, "REARVIEW"), kEngineOk);
        scene_.AddView(rear_);
        main_->AddChild(rear_);
        texture_.width = 64;
        texture_.height = 32;
        texture_.flags = Texture::kFlagRenderTarget;
        bitmaps_ = new Bitmap2D[1];
        std::snprintf(bitmaps_[0].name, sizeof bitmaps_[0].name, "MIRROR.BMP");
        bitmaps_[0].texture = &texture_;
        scene_.GetMaterialLib()->AddBitmaps(bitmaps_);
        gPlayerFile.rearview.value = 1;
    }

    void TearDown() override {
        bitmaps_[0].texture = nullptr; // ours, not the library's
        CameraTest::TearDown();
    }

    View* rear_ = nullptr;
    Texture texture_;
    Bitmap2D* bitmaps_ = nullptr;
};

TEST_F(MirrorTest, TheRearViewDrawsIntoTheMirrorInTheCockpitCameras) {
    ASSERT_EQ(cams_.Init(), 0);
    cams_.SetMode(CamMan::kModeCockpit, false);
    Frame(0.02f);
    LocalCameraSet* set = cams_.VehicleSet();
    ASSERT_EQ(set->rearView, rear_);
    EXPECT_EQ(rear_->renderTarget, &texture_);
    EXPECT_EQ(rear_->lodScale, 0.5f);
    EXPECT_NEAR(rear_->fovHorizontal, 64.0f * View::kDegreesToRadians, 1e-5f);
    EXPECT_NE(rear_->flags & View::kFlagActive, 0u);

    // The mirror looks back along the car from its mirror point.
    float m[16];
    rear_->GetMatrix(m);
    EXPECT_NEAR(m[10], 1.0f, 1e-5f) << "the car looks along -z; its mirror along +z";
    float position[3];
    rear_->GetPosition(&position[0], &position[1], &position[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(-position[i], kMirror[i], 1e-5f);
    }

    // The render callbacks: the main view draws with the main-view bit, the mirror without it and as a
    // mirror pass.
    ASSERT_NE(rear_->renderCallback, nullptr);
    rear_->renderCallback(rear_->userData);
    EXPECT_EQ(gEngineRecords.visibilityMask & CamMan::kMainViewVisibility, 0u);
    EXPECT_NE(scene_.settings & Scene::kSettingShadowsOff, 0u);
    main_->renderCallback(main_->userData);
    EXPECT_NE(gEngineRecords.visibilityMask & CamMan::kMainViewVisibility, 0u);
    EXPECT_EQ(scene_.settings & Scene::kSettingShadowsOff, 0u);

    cams_.SetMode(CamMan::kModeSwingman, false);
    EXPECT_EQ(rear_->flags & View::kFlagActive, 0u);
    cams_.SetMode(CamMan::kModeTVCockpit, false);
    EXPECT_NE(rear_->flags & View::kFlagActive, 0u);
    Frame(0.02f, {Set::kKeyMirror});
    EXPECT_EQ(gPlayerFile.rearview.value, 0);
    EXPECT_EQ(rear_->flags & View::kFlagActive, 0u);
    cams_.SetMode(CamMan::kModeCockpit, false);
    EXPECT_EQ(rear_->flags & View::kFlagActive, 0u) << "switched off stays off";
    Frame(0.02f, {Set::kKeyMirror});
    EXPECT_NE(rear_->flags & View::kFlagActive, 0u);
}

} // namespace

} // namespace local_camera_set_test
