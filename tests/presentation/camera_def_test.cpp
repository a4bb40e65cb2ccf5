#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/file_line.h"
#include "core/math_helpers.h"
#include "core/text_file.h"
#include "engine/view.h"
#include "presentation/camera_def.h"
#include "presentation/local_camera_set.h"
#include "presentation/trackside_cameras.h"
#include "temp_dir.h"

namespace {

constexpr float kPi = 3.14159265f;

// Reads the first block of the file whose header has the key into the camera: Read's result, -1 without
// such a block.
int ReadFirstBlock(const char* path, const char* key, CameraDef& camera) {
    TextFile file;
    if (!file.OpenRead(path, 1)) {
        return -1;
    }
    FileLine line;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        char name[64] = {};
        if (line.GetWords(key, name, sizeof name, nullptr, 0) != 0) {
            return camera.Read(file, name);
        }
    }
    return -1;
}

int WriteCamera(const char* path, const CameraDef& camera, int indent) {
    TextFile file;
    if (!file.OpenWrite(path, 0, 1, true)) {
        return -1;
    }
    const int result = camera.Write(file, indent);
    file.Close();
    return result;
}

void ExpectNear3(const float (&actual)[3], const float (&expected)[3], const char* what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " " << i;
    }
}

// Every field a block carries, set to values that differ from every default.
void FillBase(CameraDef& c) {
    c.name.Assign("SOMEWHERE");
    const float position[3] = {-12.5f, 3.25f, 480.125f};
    const float orientation[3] = {-0.25f, 2.5f, 0.125f};
    for (int i = 0; i < 3; ++i) {
        c.position[i] = position[i];
        c.orientation[i] = orientation[i];
        c.colour[i] = 10 * (i + 1);
    }
    c.fov[0] = 48.5f;
    c.fov[1] = 36.0f;
    c.fileFov[0] = 30.0f;
    c.fileFov[1] = 22.5f;
    c.nearClip = 0.75f;
    c.farClip = 900.0f;
    c.lodMultiplier = 1.5f;
    c.size[0] = 0.5f;
    c.size[1] = 0.25f;
    c.centre[0] = 0.75f;
    c.centre[1] = 0.125f;
    c.mipmapLodBias = -0.5f;
    c.clear = false;
    c.flags1 = 5;
    c.flags2 = 9;
}

void ExpectBase(const CameraDef& read, const CameraDef& written, const float (&writtenFov)[2]) {
    EXPECT_STREQ(read.name.Text(), written.name.Text());
    for (int i = 0; i < 2; ++i) {
        // What a block gives as its field of view is both the file's and the current one.
        EXPECT_NEAR(read.fov[i], writtenFov[i], 1e-5f);
        EXPECT_NEAR(read.fileFov[i], writtenFov[i], 1e-5f);
        EXPECT_NEAR(read.size[i], written.size[i], 1e-5f);
        EXPECT_NEAR(read.centre[i], written.centre[i], 1e-5f);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.colour[i], written.colour[i]);
    }
    EXPECT_NEAR(read.nearClip, written.nearClip, 1e-5f);
    EXPECT_NEAR(read.farClip, written.farClip, 1e-5f);
    EXPECT_NEAR(read.lodMultiplier, written.lodMultiplier, 1e-5f);
    EXPECT_NEAR(read.mipmapLodBias, written.mipmapLodBias, 1e-5f);
    EXPECT_EQ(read.clear, written.clear);
    EXPECT_EQ(read.flags1, written.flags1);
    EXPECT_EQ(read.flags2, written.flags2);
    EXPECT_EQ(read.type, written.type);
}

class CameraFileTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(CameraFileTest, AVehicleCameraReadsBackWhatItWrote) {
    LocalCam written;
    FillBase(written);
    const float limits[2] = {2.0f, 30.0f};
    const float rate[3] = {3.5f, 1.25f, 0.5f};
    const float offset[3] = {0.125f, -0.5f, 1.75f};
    const float turn[3] = {-0.4f, 0.3f, 0.05f};
    std::copy(limits, limits + 2, written.radiusLimits);
    std::copy(rate, rate + 3, written.orientationRate);
    std::copy(offset, offset + 3, written.positionOffset);
    std::copy(turn, turn + 3, written.orientationOffset);
    // Outside its limits: a read keeps the radius as it stands; the limits apply from the next change on.
    written.radius = 45.5f;
    ASSERT_EQ(WriteCamera("v.cfg", written, 0), 0);

    LocalCam read;
    ASSERT_EQ(ReadFirstBlock("v.cfg", "LOCALCAM", read), 0);
    ExpectBase(read, written, written.fov);
    EXPECT_NEAR(read.radiusLimits[0], 2.0f, 1e-5f);
    EXPECT_NEAR(read.radiusLimits[1], 30.0f, 1e-5f);
    ExpectNear3(read.orientationRate, rate, "rate");
    ExpectNear3(read.positionOffset, offset, "position offset");
    ExpectNear3(read.orientationOffset, turn, "orientation offset");
    EXPECT_NEAR(read.radius, 45.5f, 1e-5f);
    read.NudgeRadius(true, 0.0f);
    EXPECT_EQ(read.radius, 30.0f);
}

TEST_F(CameraFileTest, TracksideCamerasReadBackWhatTheyWroteWithTheirPath) {
    StaticCam fixed;
    FillBase(fixed);
    const float location[3] = {-60.0f, -0.5f, 12.0f};
    std::copy(location, location + 3, fixed.activationLocation);
    fixed.activationRadius = 42.0f;
    std::copy(fixed.orientation, fixed.orientation + 3, fixed.fileOrientation);
    ASSERT_EQ(WriteCamera("s.cam", fixed, 0), 0);
    StaticCam readFixed;
    ASSERT_EQ(ReadFirstBlock("s.cam", "STATICCAM", readFixed), 0);
    // A static camera writes the field of view it shows.
    ExpectBase(readFixed, fixed, fixed.fov);
    ExpectNear3(readFixed.position, fixed.position, "position");
    ExpectNear3(readFixed.orientation, fixed.orientation, "orientation");
    ExpectNear3(readFixed.fileOrientation, fixed.orientation, "rest orientation");
    ExpectNear3(readFixed.activationLocation, location, "activation location");
    EXPECT_NEAR(readFixed.activationRadiusSquared, 42.0f * 42.0f, 1e-2f);

    TrackingCam tracking;
    FillBase(tracking);
    tracking.type = CameraDef::kTypeTracking;
    std::copy(location, location + 3, tracking.activationLocation);
    tracking.activationRadius = 150.0f;
    tracking.trackingRate = 2.5f;
    tracking.movementRate = 1.25f;
    const float points[5][3] = {{0, 1, 2}, {10, 1, 2}, {20, 2, 5}, {30, 1, 9}, {40, 0, 9}};
    ASSERT_TRUE(tracking.path.SetPoints(points, 5));
    // Indented, as a block inside another file's section would be.
    ASSERT_EQ(WriteCamera("t.cam", tracking, 4), 0);
    TrackingCam readTracking;
    ASSERT_EQ(ReadFirstBlock("t.cam", "TRACKINGCAM", readTracking), 0);
    // A tracking camera zooms, so it writes the field of view it was given.
    ExpectBase(readTracking, tracking, tracking.fileFov);
    EXPECT_NEAR(readTracking.activationRadius, 150.0f, 1e-4f);
    EXPECT_NEAR(readTracking.trackingRate, 2.5f, 1e-5f);
    EXPECT_NEAR(readTracking.movementRate, 1.25f, 1e-5f);
    ASSERT_EQ(readTracking.path.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        ExpectNear3(readTracking.path.points[static_cast<size_t>(i)].position, points[i], "control point");
    }
    EXPECT_NEAR(readTracking.path.totalLength, tracking.path.totalLength, 1e-4f);
}

TEST_F(CameraFileTest, KeysABlockLacksTakeTheReadersDefaults) {
    dir_.Write("bare.cam", "LocalCam=Bare\n{\n}\nStaticCam=Bare\n{\n}\nTrackingCam=Bare\n{\n}\n");
    LocalCam local;
    local.radius = 7.0f;
    local.orientationRate[0] = 3.0f;
    StaticCam fixed;
    fixed.activationRadius = 33.0f;
    fixed.UpdateDerived();
    TrackingCam tracking;
    tracking.activationRadius = 33.0f;
    tracking.trackingRate = 3.0f;
    ASSERT_EQ(ReadFirstBlock("bare.cam", "LOCALCAM", local), 0);
    ASSERT_EQ(ReadFirstBlock("bare.cam", "STATICCAM", fixed), 0);
    ASSERT_EQ(ReadFirstBlock("bare.cam", "TRACKINGCAM", tracking), 0);
    for (const CameraDef* camera : {static_cast<CameraDef*>(&local), static_cast<CameraDef*>(&fixed),
                                    static_cast<CameraDef*>(&tracking)}) {
        SCOPED_TRACE(camera->type);
        EXPECT_STREQ(camera->name.Text(), "BARE");
        EXPECT_EQ(camera->fov[0], 0.0f);
        EXPECT_EQ(camera->fileFov[1], 0.0f);
        EXPECT_EQ(camera->nearClip, 0.0f);
        EXPECT_EQ(camera->farClip, 0.0f);
        EXPECT_EQ(camera->size[0], 0.0f);
        EXPECT_EQ(camera->centre[1], 0.0f);
        EXPECT_EQ(camera->lodMultiplier, 1.0f);
        EXPECT_TRUE(camera->clear);
    }
    // The camera's own keys are read straight in: absent ones keep what the camera had.
    EXPECT_EQ(local.radius, 7.0f);
    EXPECT_EQ(local.orientationRate[0], 3.0f);
    EXPECT_EQ(fixed.activationRadius, 33.0f);
    EXPECT_EQ(tracking.trackingRate, 3.0f);
    // The tracking camera's sphere has defaults of its own.
    EXPECT_EQ(tracking.activationRadius, 100.0f);
    EXPECT_EQ(tracking.activationRadiusSquared, 10000.0f);
}

TEST_F(CameraFileTest, OnlyTheWordFalseClearsTheScreenOff) {
    const struct {
        const char* value;
        bool clear;
    } cases[] = {{"false", false}, {"FALSE", false}, {"NO", true}, {"true", true}, {"0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        dir_.Write("clear.cam", std::string("StaticCam=A\n{\n  Clear=") + c.value + "\n}\n");
        StaticCam camera;
        ASSERT_EQ(ReadFirstBlock("clear.cam", "STATICCAM", camera), 0);
        EXPECT_EQ(camera.clear, c.clear);
    }
}

TEST_F(CameraFileTest, ABlockCutShortOrWithBrokenValuesChangesNothingItCannotRead) {
    // The file ends inside the block: nothing of it is taken, not even the name.
    dir_.Write("cut.cam", "LocalCam=Cut\n{\n  Radius=(9.0)\n  Fov=(10.0, 8.0)\n");
    LocalCam cut;
    EXPECT_EQ(ReadFirstBlock("cut.cam", "LOCALCAM", cut), 1);
    EXPECT_STREQ(cut.name.Text(), "");
    EXPECT_EQ(cut.radius, 0.0f);
    EXPECT_EQ(cut.fov[0], 60.0f);

    // Values that are not finite numbers, or not all there, leave their key at its default.
    dir_.Write("broken.cam", "StaticCam=Broken\n{\n  Position=(nan, 1, 2)\n  Fov=(inf, 30)\n"
                             "  ActivationRadius=(1e999)\n  ClipPlanes=(0.5)\n  Color=(1,2)\n}\n");
    StaticCam broken;
    ASSERT_EQ(ReadFirstBlock("broken.cam", "STATICCAM", broken), 0);
    const float zero[3] = {};
    ExpectNear3(broken.position, zero, "position");
    EXPECT_EQ(broken.fov[0], 0.0f);
    EXPECT_EQ(broken.activationRadius, 25.0f);
    EXPECT_EQ(broken.nearClip, 0.0f);
    EXPECT_EQ(broken.colour[0], 0);
}

TEST_F(CameraFileTest, APathNeedsFourControlPointsAndKeepsTwenty) {
    const auto block = [](int points, bool closed) {
        std::string text = "TrackingCam=P\n{\n  MovementPath\n  {\n";
        for (int i = 0; i < points; ++i) {
            text += "    ControlPoint=(" + std::to_string(i) + ", 0, 0)\n";
        }
        return text + (closed ? "  }\n}\n" : "");
    };
    const struct {
        int points;
        bool closed;
        int read;
        int count;
    } cases[] = {{3, true, 0, 0}, {4, true, 0, 4}, {25, true, 0, 20}, {6, false, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        dir_.Write("path.cam", block(c.points, c.closed));
        TrackingCam camera;
        EXPECT_EQ(ReadFirstBlock("path.cam", "TRACKINGCAM", camera), c.read);
        EXPECT_EQ(camera.path.Count(), c.count);
    }
    // A path of fewer than four points is not written either.
    TrackingCam camera;
    const float three[3][3] = {};
    EXPECT_FALSE(camera.path.SetPoints(three, 3));
    ASSERT_EQ(WriteCamera("short.cam", camera, 0), 0);
    EXPECT_EQ(ReadAll(dir_.File("short.cam")).find("MovementPath"), std::string::npos);
}

TEST_F(CameraFileTest, EachTracksideSetTakesItsOwnBlocksUpTo128) {
    std::string text = "// trackside cameras\n";
    for (int i = 0; i < 130; ++i) {
        text += "StaticCam=S" + std::to_string(i) + "\n{\n  ActivationRadius=(" + std::to_string(i + 1) +
                ")\n}\n";
    }
    text += "TrackingCam=T0\n{\n  MovementPath\n  {\n  ControlPoint=(0,0,0)\n  }\n}\n";
    dir_.Write("track.cam", text);

    StaticCameraSet fixed(nullptr);
    TrackingCameraSet tracking(nullptr);
    EXPECT_EQ(fixed.Load("track.cam"), 0);
    EXPECT_EQ(fixed.Count(), TracksideCameraSet::kMaxCameras);
    EXPECT_EQ(fixed.CameraAt(127)->activationRadius, 128.0f);
    EXPECT_EQ(fixed.FindCamera("s5"), fixed.CameraAt(5));
    EXPECT_EQ(fixed.FindCamera("T0"), nullptr);
    EXPECT_EQ(tracking.Load("track.cam"), 0);
    ASSERT_EQ(tracking.Count(), 1);
    EXPECT_STREQ(tracking.CameraAt(0)->name.Text(), "T0");
    EXPECT_EQ(tracking.CameraAt(0)->type, CameraDef::kTypeTracking);

    EXPECT_EQ(fixed.Load("missing.cam"), 1);
    StaticCameraSet empty(nullptr);
    EXPECT_EQ(empty.Load("missing.cam"), 1);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.CurrentCamera(), nullptr);
}

TEST_F(CameraFileTest, TheVehicleCameraFileGivesTheNamedCamerasAndAtMost32Extras) {
    std::string text = "LocalCam=cockpit\n{\n  Radius=(1.0)\n}\nLocalCam=Cockpit\n{\n  Radius=(2.0)\n}\n";
    for (int i = 0; i < 40; ++i) {
        text += "LocalCam=Extra" + std::to_string(i) + "\n{\n  Radius=(" + std::to_string(i) + ")\n}\n";
    }
    dir_.Write("cams.cfg", text);
    LocalCameraSet set(nullptr);
    ASSERT_EQ(set.ReadFile("cams.cfg"), 0);
    // A repeated name overwrites; a named camera the file lacks has its defaults.
    EXPECT_EQ(set.Camera(LocalCameraSet::kCockpit)->radius, 2.0f);
    ASSERT_NE(set.Camera(LocalCameraSet::kSwingman), nullptr);
    EXPECT_EQ(set.Camera(LocalCameraSet::kSwingman)->radius, 0.0f);
    EXPECT_EQ(set.Camera(LocalCameraSet::kSwingman)->fov[0], 60.0f);
    ASSERT_EQ(set.ExtraCount(), LocalCameraSet::kMaxExtras);
    EXPECT_STREQ(set.extras[31]->name.Text(), "EXTRA31");
    EXPECT_EQ(set.FindCamera("extra7"), set.extras[7].get());
    // The built-in cameras come with every load.
    ASSERT_NE(set.FindCamera("LEFT_OF_PITS"), nullptr);
    EXPECT_EQ(set.Camera(LocalCameraSet::kLeftOfPits)->radius, 5.0f);

    // Saved and read again, the player's cameras are the same; the built-in ones are not written.
    ASSERT_EQ(set.Save("again.cfg", true), 0);
    const std::string saved = ReadAll(dir_.File("again.cfg"));
    EXPECT_EQ(saved.find("LEFT_OF_PITS"), std::string::npos);
    LocalCameraSet again(nullptr);
    ASSERT_EQ(again.ReadFile("again.cfg"), 0);
    EXPECT_EQ(again.Camera(LocalCameraSet::kCockpit)->radius, 2.0f);
    EXPECT_EQ(again.ExtraCount(), LocalCameraSet::kMaxExtras);

    EXPECT_EQ(set.ReadFile("missing.cfg"), 1);
    EXPECT_EQ(set.ExtraCount(), LocalCameraSet::kMaxExtras) << "a missing file changes nothing";
}

TEST(MovementPathTest, TheCurveRunsThroughItsInnerControlPoints) {
    // Irregular spacing and heights: the curve passes each inner point i + 1 at the length of point i,
    // and ends on the last inner point at the total length (the length of point count - 3).
    const float points[7][3] = {{0, 0, 0},    {5, 1, 0},   {12, 3, 4}, {14, 0, 15},
                                {30, -2, 16}, {33, 0, 40}, {50, 5, 50}};
    MovementPath path;
    ASSERT_TRUE(path.SetPoints(points, 7));
    EXPECT_EQ(path.totalLength, path.points[4].length);
    for (int i = 0; i <= 3; ++i) {
        SCOPED_TRACE(i);
        float at[3];
        ASSERT_TRUE(path.Evaluate(path.points[static_cast<size_t>(i)].length, at));
        ExpectNear3(at, points[i + 1], "inner point");
        EXPECT_EQ(path.currentDistance, path.points[static_cast<size_t>(i)].length);
    }
    float end[3];
    path.Evaluate(path.totalLength, end);
    // Exactly the last inner point, count - 2.
    EXPECT_EQ(end[0], 33.0f);
    EXPECT_EQ(end[1], 0.0f);
    EXPECT_EQ(end[2], 40.0f);
    float past[3];
    path.Evaluate(path.totalLength + 100.0f, past);
    ExpectNear3(past, end, "past the end");
    EXPECT_EQ(path.currentDistance, path.totalLength);
    float before[3];
    path.Evaluate(-3.0f, before);
    ExpectNear3(before, points[1], "before the start");
    EXPECT_EQ(path.currentDistance, 0.0f);
    EXPECT_FALSE(path.started);
    path.EvaluateAndStart(1.0f, before);
    EXPECT_TRUE(path.started);

    // Evenly spaced points on a line give a straight curve at even speed.
    const float line[5][3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    ASSERT_TRUE(path.SetPoints(line, 5));
    float mid[3];
    path.Evaluate(12.5f, mid);
    const float expected[3] = {22.5f, 0.0f, 0.0f};
    ExpectNear3(mid, expected, "on the line");

    MovementPath none;
    float untouched[3] = {1, 2, 3};
    EXPECT_FALSE(none.EvaluateAndStart(0.0f, untouched));
    EXPECT_EQ(untouched[0], 1.0f);
    EXPECT_FALSE(none.started);
}

// The orbit camera: after a snap it sits at its target at once, RADIUS metres out along its direction.
TEST(LocalCamTest, ASnappedCameraSitsOnItsTargetAtOnceAndThenTurnsAtItsRate) {
    LocalCam camera;
    camera.radius = 5.0f;
    camera.orientationOffset[0] = -0.3f;
    camera.orientationRate[0] = camera.orientationRate[1] = 2.0f;
    const float point[3] = {10.0f, 1.0f, -20.0f};
    const float velocity[3] = {0.0f, 0.0f, -30.0f};
    const EulerAngles car{0.05f, 0.8f, 0.1f};
    camera.Snap();
    camera.Update(point, car, velocity, 0.01f, 0.01f);
    EXPECT_FALSE(camera.snap);
    EXPECT_NEAR(camera.current[0], -0.25f, 1e-6f);
    EXPECT_NEAR(camera.current[1], 0.8f, 1e-6f);
    EXPECT_EQ(camera.current[2], 0.0f) << "no roll rate: the camera stays level";
    // The eye (negated position) lies 5 m from the point, behind and above the car's heading.
    float eye[3];
    camera.GetEye(eye);
    const float d[3] = {eye[0] - point[0], eye[1] - point[1], eye[2] - point[2]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 5.0f, 1e-4f);
    EXPECT_NEAR(d[1], 5.0f * std::sin(0.25f), 1e-4f);
    // Behind: against the car's forward direction (-sin yaw, 0, -cos yaw).
    EXPECT_GT(d[0] * std::sin(0.8f) + d[2] * std::cos(0.8f), 4.0f);
    EXPECT_EQ(camera.velocity[2], -30.0f);

    // The view it gives looks from the eye at the point.
    View view;
    view.SetPositionAndOrientation(camera.position[0], camera.position[1], camera.position[2],
                                   camera.orientation[0], camera.orientation[1], camera.orientation[2]);
    float m[16];
    view.GetMatrix(m);
    const float forward[3] = {m[2], m[6], m[10]}; // the view's z column
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(forward[i], -d[i] / 5.0f, 1e-4f) << i;
    }

    // Without a snap it turns 2 x 0.1 of the way in 0.1 s.
    const EulerAngles turned{0.05f, 1.3f, 0.1f};
    camera.Update(point, turned, velocity, 0.1f, 0.1f);
    EXPECT_NEAR(camera.current[1], 0.8f + 0.2f * 0.5f, 1e-5f);
    // Across the half turn it takes the short way round.
    camera.current[1] = 3.0f;
    camera.Update(point, EulerAngles{-0.05f, -3.0f, 0.0f}, velocity, 0.1f, 0.1f);
    EXPECT_GT(camera.current[1], 3.0f);
}

// An onboard camera with a position offset (the TV cockpit's: above and behind the target, pitched down)
// keeps its eye at the same point of the car whatever the car's heading: the offset is written for a car
// heading along yaw 0, and turns with the car. It swung the other way before, off the car's side.
TEST(LocalCamTest, AnOnboardCamerasEyeStaysOnTheCarAtEveryHeading) {
    constexpr float kPitch = -0.06f;
    // The eye's point in the car's frame relative to the target, and the offset the camera file gives for
    // it: the turn of a level car heading along 0 (pitch, pi, 0) times that point.
    const float inCar[3] = {0.0f, 0.465f, 0.573f};
    const Matrix3 level = EulerToMatrix(EulerAngles{kPitch, std::numbers::pi_v<float>, 0.0f});
    LocalCam camera;
    camera.orientationOffset[0] = kPitch;
    for (int i = 0; i < 3; ++i) {
        camera.orientationRate[i] = 360.0f;
        camera.positionOffset[i] =
            level.m[i][0] * inCar[0] + level.m[i][1] * inCar[1] + level.m[i][2] * inCar[2];
    }
    const float point[3] = {40.0f, 0.8f, 340.0f};
    const float still[3] = {};
    for (float yaw : {0.0f, 1.0f, std::numbers::pi_v<float> / 2.0f, 3.1f, -3.1f, -2.47f,
                      -std::numbers::pi_v<float> / 2.0f}) {
        camera.Snap();
        camera.Update(point, EulerAngles{0.0f, yaw, 0.0f}, still, 0.01f, 0.01f);
        float eye[3];
        camera.GetEye(eye);
        const Matrix3 car = EulerToMatrix(EulerAngles{0.0f, yaw, 0.0f});
        for (int i = 0; i < 3; ++i) {
            const float expected =
                point[i] + car.m[i][0] * inCar[0] + car.m[i][1] * inCar[1] + car.m[i][2] * inCar[2];
            EXPECT_NEAR(eye[i], expected, 1e-4f) << "yaw " << yaw << ", axis " << i;
        }
    }
}

TEST(TrackingCamTest, AZoomingCameraNarrowsWithDistanceDownToATenth) {
    const struct {
        float distance;
        float share;
    } cases[] = {{10.0f, 1.0f}, {35.0f, 1.0f}, {70.0f, 0.5f}, {350.0f, 0.1f}, {1000.0f, 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        TrackingCam camera;
        camera.flags1 = kCameraZoomWithDistance;
        camera.fileFov[0] = 40.0f;
        camera.fileFov[1] = 30.0f;
        const float point[3] = {c.distance, 0.0f, 0.0f};
        const float still[3] = {};
        camera.Update(point, EulerAngles{0, 0, 0}, still, 0.02f, 0.02f);
        EXPECT_NEAR(camera.fov[0], 40.0f * c.share, 1e-4f);
        EXPECT_NEAR(camera.fov[1], 30.0f * c.share, 1e-4f);
    }
}

TEST(TrackingCamTest, ItLooksAtTheCarAtOnceOrTurnsTowardItAtItsRate) {
    TrackingCam camera;
    const float eye[3] = {5.0f, 8.0f, -3.0f};
    for (int i = 0; i < 3; ++i) {
        camera.position[i] = -eye[i];
    }
    const float point[3] = {-20.0f, 1.0f, 40.0f};
    const float still[3] = {};
    camera.Update(point, EulerAngles{0, 0, 0}, still, 0.02f, 0.02f);
    View view;
    view.SetPositionAndOrientation(camera.position[0], camera.position[1], camera.position[2],
                                   camera.orientation[0], camera.orientation[1], camera.orientation[2]);
    float m[16];
    view.GetMatrix(m);
    float d[3] = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_NEAR(m[2], d[0] / length, 1e-5f);
    EXPECT_NEAR(m[6], d[1] / length, 1e-5f);
    EXPECT_NEAR(m[10], d[2] / length, 1e-5f);
    EXPECT_EQ(camera.orientation[2], 0.0f);

    // With a rate it turns through that share of the remaining turn per second.
    camera.trackingRate = 1.0f;
    const EulerAngles from{0.0f, 0.2f, 0.0f};
    const EulerAngles to{0.0f, 1.0f, 0.0f};
    const EulerAngles quarter = camera.TurnToward(to, from, 0.25f);
    EXPECT_NEAR(quarter.yaw, 0.4f, 1e-4f);
    EXPECT_NEAR(quarter.pitch, 0.0f, 1e-5f);
    const EulerAngles done = camera.TurnToward(to, from, 1.5f);
    EXPECT_EQ(done.yaw, 1.0f);
    // Across the half turn the short way.
    const EulerAngles wrapped =
        camera.TurnToward(EulerAngles{0.0f, -3.0f, 0.0f}, EulerAngles{0.0f, 3.0f, 0.0f}, 0.5f);
    EXPECT_GT(std::fabs(wrapped.yaw), 3.0f);
}

TEST(TrackingCamTest, ACameraOnRailsStartsAtTheEndNearerTheCarAndKeepsPace) {
    TrackingCam camera;
    camera.flags1 = kCameraMoveWithCar;
    camera.movementRate = 1.0f;
    // Rails along -x in the view convention: the world points run along +x.
    const float rails[6][3] = {{10, 0, 0}, {0, 0, 0}, {-10, 0, 0}, {-20, 0, 0}, {-30, 0, 0}, {-40, 0, 0}};
    ASSERT_TRUE(camera.path.SetPoints(rails, 6));
    camera.Reset();
    const float nearEnd[3] = {29.0f, 0.0f, 5.0f};
    const float velocity[3] = {-20.0f, 0.0f, 0.0f};
    camera.Update(nearEnd, EulerAngles{0, 0, 0}, velocity, 0.1f, 0.1f);
    EXPECT_EQ(camera.pathDirection, -1.0f);
    EXPECT_EQ(camera.position[0], -30.0f);
    EXPECT_EQ(camera.velocity[0], 0.0f);
    // Then it runs back toward the start at the car's 20 m/s; its velocity is a world velocity.
    camera.Update(nearEnd, EulerAngles{0, 0, 0}, velocity, 0.1f, 0.1f);
    EXPECT_NEAR(camera.position[0], -28.0f, 1e-3f);
    EXPECT_NEAR(camera.velocity[0], -20.0f, 1e-2f);
    // A reset puts it back to its start for the next time it is chosen.
    camera.Reset();
    EXPECT_FALSE(camera.path.started);
    EXPECT_EQ(camera.pathDirection, 1.0f);
    EXPECT_TRUE(camera.snap);
}

TEST(StaticCamTest, AShakeSettlesBackOnTheExactRestOrientation) {
    StaticCam camera;
    camera.orientation[0] = -0.2f;
    camera.orientation[1] = 1.1f;
    camera.orientation[2] = 0.0f;
    int calls = 0;
    static int sequence = 0;
    sequence = 0;
    auto draw = []() { return sequence++; };
    camera.Shake(0.8f, 0.5f, draw);
    ++calls;
    EXPECT_TRUE(camera.shaking);
    // a = min(0.8 x 0.5 x 0.5, 0.5) = 0.2; each angle moves by +-a x dt = 0.1, even draws up, odd down.
    EXPECT_NEAR(camera.orientation[0], -0.1f, 1e-6f);
    EXPECT_NEAR(camera.orientation[1], 1.0f, 1e-6f);
    EXPECT_NEAR(camera.orientation[2], 0.1f, 1e-6f);
    camera.Shake(1.0f, 0.5f, draw);
    camera.HoldShake(false);
    EXPECT_FALSE(camera.shaking);
    EXPECT_EQ(camera.orientation[0], -0.2f);
    EXPECT_EQ(camera.orientation[1], 1.1f);
    EXPECT_EQ(camera.orientation[2], 0.0f);
    EXPECT_EQ(calls, 1);
}

} // namespace
