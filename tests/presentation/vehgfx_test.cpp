#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "lib/demo_car_geometry.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/render.h"
#include "presentation/vehgfx.h"
#include "presentation/vehicle_scene.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

namespace {

namespace geo = tools::demo_car;

constexpr int kSlot = 3;
constexpr float kTolerance = 1e-4f;

// The demo car loaded into a scene of its own (without a device, as the game loads it headless), in slot 3
// of the vehicle slots, found through the catalogue of the demo content. The globals it touches are put
// back afterwards.
class VehicleGraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        gConfig.SetFolder(ConfigFolder::Log, (log_.Path() + "/").c_str());
        ASSERT_GE(gVehicleList.Scan(), 1);
        gVehicleList.SelectByPrefix("DEMO.VEH");
        entry_ = gVehicleList.CurrentIndex();
        scene_.settings |= Scene::kSettingNoDevice;
        savedScene_ = gEngineRecords.sceneListHead;
        gEngineRecords.sceneListHead = &scene_;
        gLooseObjectMan.Build();
        gGame.state = kStateInit;
        gDynMan.viewed = nullptr;
        car_ = &gDynMan.slots[kSlot];
        car_->SetSlotIndex(kSlot);
        car_->SetEntry(entry_);
        car_->vehicle.SetControl(kControlAI, false);
        car_->flags |= VehicleSlot::kFlagInWorld | VehicleSlot::kFlagShown;
        saved_.shadows = gPlayerFile.shadows.value;
        saved_.selfInRearview = gPlayerFile.selfInRearview.value;
        saved_.wheelsInCockpit = gPlayerFile.wheelsVisibleInCockpit.value;
        saved_.backfire = gPlayerFile.backfireAnimSpeed.value;
        saved_.playerDetail = gPlayerFile.playerDetail.value;
    }

    void TearDown() override {
        graphics().Unload();
        car_->vehicle.SetControl(kControlNone, false);
        car_->ClearIdentity();
        car_->flags = VehicleSlot::kFlagsCleared;
        gDynMan.viewed = nullptr;
        gLooseObjectMan.Free();
        gEngineRecords.sceneListHead = savedScene_;
        gConfig.SetFolder(ConfigFolder::Log, logFolder_.c_str());
        gGame.state = state_;
        gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.0f;
        gClock.sessionTime = 0.0;
        gCamMan.mode = 0;
        gQueue2.Reset();
        gPlayerFile.shadows.value = saved_.shadows;
        gPlayerFile.selfInRearview.value = saved_.selfInRearview;
        gPlayerFile.wheelsVisibleInCockpit.value = saved_.wheelsInCockpit;
        gPlayerFile.backfireAnimSpeed.value = saved_.backfire;
        gPlayerFile.playerDetail.value = saved_.playerDetail;
        gSession.headless = false;
    }

    VehicleGeometry& graphics() { return car_->vehicle.geometry; }
    // The render binding the program's links make for the slot.
    VehicleGraphics& binding() { return gRender.cars[kSlot]; }

    // Writes the car's scene as the slot does and loads it into the scene.
    ::testing::AssertionResult LoadCar() {
        const std::string path = log_.File("car.scn");
        if (!VehicleScene::Generate(path.c_str(), entry_, kSlot, nullptr)) {
            return ::testing::AssertionFailure() << "no scene written";
        }
        return Loaded(path);
    }

    // Loads a scene file written by the test (the demo car's archive gives the meshes).
    ::testing::AssertionResult LoadScene(const std::string& text) {
        return Loaded(log_.Write("own.scn", "MASFILE=SEASONDATA\\VEHICLES\\DEMO\\DEMO.MAS\n" + text));
    }

    ::testing::AssertionResult Loaded(const std::string& path) {
        if (graphics().Load(path.c_str(), true)) {
            return ::testing::AssertionSuccess();
        }
        char error[256];
        Engine::GetErrorText(error, sizeof error);
        return ::testing::AssertionFailure() << "engine: " << error;
    }

    static bool Shown(const Instance* instance) {
        int32_t shown = 0;
        int32_t active = 0;
        instance->GetEnabled(&shown, &active);
        return shown != 0 && active != 0;
    }

    static bool Hidden(const Instance* instance) {
        int32_t shown = 1;
        int32_t active = 1;
        instance->GetEnabled(&shown, &active);
        return shown == 0 && active == 0;
    }

    // The world matrix of an attached piece, built from the body's.
    static Matrix4 WorldMatrix(Instance* body, Instance* piece) {
        body->UpdateWorldMatrix(nullptr, nullptr);
        piece->UpdateWorldMatrix(nullptr, nullptr);
        return piece->worldMatrix;
    }

    struct Saved {
        int32_t shadows = 0;
        uint8_t selfInRearview = 0;
        int32_t wheelsInCockpit = 0;
        float backfire = 0.0f;
        int32_t playerDetail = 0;
    };

    CatalogueScope catalogues_;
    const std::string logFolder_ = gConfig.LogFolder();
    const int state_ = gGame.state;
    Saved saved_;
    TempDir log_;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
    Scene scene_;
    Scene* savedScene_ = nullptr;
    VehicleSlot* car_ = nullptr;
    int entry_ = -1;
};

TEST_F(VehicleGraphicsTest, TheCarLoadsWithTheBoxWheelCentresAndHeightReferenceOfItsMeshes) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    ASSERT_NE(g.body.instance, nullptr);
    EXPECT_STREQ(g.body.instance->name, "SLOT003");
    EXPECT_EQ(scene_.FindInstance("SLOT003", nullptr), g.body.instance);
    int32_t special = -1;
    g.body.instance->GetSpecialValue(&special, Instance::kFlagSpecial1);
    EXPECT_EQ(special, kSlot);
    EXPECT_EQ(g.body.instance->IsCollisionTarget(), 0);

    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        Instance* tyre = g.parts[w].instance;
        ASSERT_NE(tyre, nullptr);
        EXPECT_EQ(tyre->parent, g.body.instance);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(g.wheelCentre[w][k], geo::kWheelCentre[w][k], kTolerance);
        }
        // The tyre turns about its axle: its origin is its box centre, where its vertices are centred now.
        EXPECT_NEAR(tyre->position.x, geo::kWheelCentre[w][0], kTolerance);
        EXPECT_NEAR(tyre->position.y, geo::kWheelCentre[w][1], kTolerance);
        EXPECT_NEAR(tyre->position.z, geo::kWheelCentre[w][2], kTolerance);
        const MeshSurface* surface = tyre->GetSurface(0);
        ASSERT_NE(surface, nullptr);
        EXPECT_NEAR(surface->center.y, 0.0f, kTolerance);
        ASSERT_NE(g.wheels[w].spindle.instance, nullptr);
        EXPECT_NE(g.wheels[w].spindle.instance, tyre);
        EXPECT_NEAR(g.wheels[w].spindle.instance->position.z, geo::kWheelCentre[w][2], kTolerance);
    }
    // The lowest point is the bottom of the tyres, on the ground under a car at rest.
    EXPECT_NEAR(g.heightReference, 0.0f, kTolerance);
    EXPECT_NEAR(g.boxMin[1], 0.0f, kTolerance);
    // The box takes in the wheels and wings: the rear tyres' outer faces, the front wing ahead, the rear
    // wing behind, the engine cover's top.
    EXPECT_NEAR(g.boxMax[0], geo::kWheelCentre[2][0] + geo::kRearTyreWidth / 2, kTolerance);
    EXPECT_NEAR(g.boxMin[0], -(geo::kWheelCentre[2][0] + geo::kRearTyreWidth / 2), kTolerance);
    EXPECT_NEAR(g.boxMin[2], geo::kFrontWingCentre[2] - geo::kFrontWingSize[2] / 2, kTolerance);
    EXPECT_NEAR(g.boxMax[2], geo::kRearWingCentre[2] + geo::kRearWingSize[2] / 2, kTolerance);
    EXPECT_NEAR(g.boxMax[1], geo::kBodyMax[1], kTolerance);

    for (int p = VehicleGeometry::kFrontWing; p < VehicleGeometry::kPartCount; ++p) {
        SCOPED_TRACE(p);
        ASSERT_NE(g.parts[p].instance, nullptr);
        EXPECT_TRUE(g.IsPartAttached(p));
        EXPECT_EQ(g.parts[p].enabledAtLoad, 1);
        // Wings and debris turn about their middle.
        EXPECT_NEAR(g.parts[p].instance->GetSurface(0)->center.x, 0.0f, 0.01f);
    }
    EXPECT_NEAR(g.parts[VehicleGeometry::kFrontWing].restPosition[2], geo::kFrontWingCentre[2], 0.01f);
    EXPECT_NE(binding().helmet, nullptr);
    EXPECT_NE(binding().suspension, nullptr);
    EXPECT_NE(binding().rainLightInstance, nullptr);
    // The dashboard is the local car's only: an AI car's scene has no mesh for it.
    EXPECT_EQ(binding().cockpit, nullptr);
    // The catalogue entry's attach points.
    EXPECT_FLOAT_EQ(g.eyepoint[1], static_cast<float>(geo::kEyePoint[1]));
    // The loose-object records of the car's parts show its instances.
    for (int p = 0; p < VehicleGeometry::kPartCount; ++p) {
        EXPECT_EQ(gLooseObjectMan.PartRecord(kSlot, p).instance, g.parts[p].instance) << p;
    }
}

TEST_F(VehicleGraphicsTest, AMissingBodyIsTracedAndLeavesTheGraphicsWithoutInstances) {
    gTraceLog.ParseCommandLine("trace=1", (log_.Path() + "/").c_str());
    EXPECT_FALSE(LoadScene("INSTANCE=SLOT009\n{\nMOVEABLE=TRUE\nMESHFILE=DEMOBODY.MTS\n}\n"));
    gTraceLog.Close();
    EXPECT_NE(ReadAll(log_.File("trace.txt")).find("Could not find instance \"SLOT003\""), std::string::npos);
    EXPECT_EQ(graphics().body.instance, nullptr);
    EXPECT_FALSE(graphics().IsPartDetached(VehicleGeometry::kFrontWing));
    EXPECT_TRUE(graphics().IsPartDetached(0)) << "a wheel without a tyre counts as off the car";
}

TEST_F(VehicleGraphicsTest, AWheelPoseTurnsAndSteersTheWheelInstance) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    // The car at (100, 2, -50), heading turned a quarter turn; its graphics origin 0.28 m below its position.
    g.graphicsOffset[1] = -0.28f;
    const EulerAngles heading{0.0f, 1.5707964f, 0.0f};
    const float position[3] = {100.0f, 2.0f, -50.0f};
    g.PlaceAttachPoint(position, heading, EulerToMatrix(heading));
    const float centre[3] = {static_cast<float>(geo::kWheelCentre[0][0]), 0.07f,
                             static_cast<float>(geo::kWheelCentre[0][2])};
    g.InitWheel(0, centre, 0.0f, 0.0f);
    const float spin = 0.7f;
    const float steer = 0.25f;
    g.SetWheelPose(0, 0.09f, spin, steer);
    g.UpdateFrame();

    Instance* tyre = g.parts[0].instance;
    const Matrix4 m = WorldMatrix(g.body.instance, tyre);
    // Where the wheel centre is: the car frame's point (x, 0.09, z) turned with the car.
    const Matrix3 car = EulerToMatrix(heading);
    const float local[3] = {centre[0], 0.09f, centre[2]};
    for (int k = 0; k < 3; ++k) {
        const float expected =
            position[k] + car.m[k][0] * local[0] + car.m[k][1] * local[1] + car.m[k][2] * local[2];
        EXPECT_NEAR(m.m[3][k], expected, 1e-3f) << k;
    }
    // The axle (the tyre's x axis) is turned by the steering and the heading about the vertical, whatever
    // the spin; the tyre's up axis leans by the spin about the axle.
    const Matrix3 steered = EulerToMatrix(EulerAngles{0.0f, heading.yaw + steer, 0.0f});
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(m.m[0][k], steered.m[k][0], 1e-4f) << k;
    }
    EXPECT_NEAR(m.m[1][1], std::cos(spin), 1e-4f);
    const float axleDotUp = m.m[0][0] * m.m[1][0] + m.m[0][1] * m.m[1][1] + m.m[0][2] * m.m[1][2];
    EXPECT_NEAR(axleDotUp, 0.0f, 1e-5f);

    // The spindle steers with the tyre but does not spin.
    const Matrix4 s = WorldMatrix(g.body.instance, g.wheels[0].spindle.instance);
    EXPECT_NEAR(s.m[1][1], 1.0f, 1e-5f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.m[0][k], steered.m[k][0], 1e-4f) << k;
    }

    // Orientations from the full model: the same angles come back from the matrices.
    const Matrix3 wheel = EulerToMatrix(EulerAngles{0.3f, -0.2f, 0.05f});
    g.SetWheelFromMatrices(1, centre, wheel, EulerToMatrix(EulerAngles{0.0f, -0.2f, 0.05f}));
    g.UpdateFrame();
    EXPECT_NEAR(g.parts[1].instance->orientation.x, 0.3f, 1e-5f);
    EXPECT_NEAR(g.parts[1].instance->orientation.y, -0.2f, 1e-5f);
    EXPECT_NEAR(g.parts[1].instance->orientation.z, 0.05f, 1e-5f);
}

TEST_F(VehicleGraphicsTest, TheSuspensionFollowsItsWheelAtTheWheelEndAndStaysAtTheChassis) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    VehicleGraphics& b = binding();
    ASSERT_FALSE(b.wheels[0].suspension.empty());
    // The arms' vertices nearest the chassis and nearest the wheel.
    const SuspensionVertex* inner = &b.wheels[0].suspension.front();
    const SuspensionVertex* outer = inner;
    for (const SuspensionVertex& v : b.wheels[0].suspension) {
        inner = v.weight < inner->weight ? &v : inner;
        outer = v.weight > outer->weight ? &v : outer;
    }
    EXPECT_EQ(inner->weight, 0.0f);
    EXPECT_GT(outer->weight, 0.9f);
    const float innerY = inner->vertex->position.y;
    const float outerY = outer->vertex->position.y;
    // The wheel rises 5 cm.
    const float centre[3] = {static_cast<float>(geo::kWheelCentre[0][0]),
                             static_cast<float>(geo::kWheelCentre[0][1]) + 0.05f,
                             static_cast<float>(geo::kWheelCentre[0][2])};
    g.InitWheel(0, centre, 0.0f, 0.0f);
    g.UpdateFrame();
    b.AnimateSuspension(0);
    EXPECT_FLOAT_EQ(inner->vertex->position.y, innerY);
    EXPECT_NEAR(outer->vertex->position.y, outerY + 0.05f * outer->weight, 1e-4f);
}

TEST_F(VehicleGraphicsTest, AttachPointsFollowTheCarsPose) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    g.graphicsOffset[1] = -0.28f;
    car_->vehicle.velocity[2] = -50.0f;
    const EulerAngles heading{0.0f, 3.1415927f, 0.0f};
    const float position[3] = {5.0f, 1.0f, 7.0f};
    g.PlaceAttachPoint(position, heading, EulerToMatrix(heading));
    float eye[3];
    Matrix3 orientation;
    ASSERT_TRUE(g.GetEyePose(eye, orientation));
    // Turned half round, the eye (ahead of the graphics origin, at its height above the ground) lies behind
    // the car's position.
    EXPECT_NEAR(eye[0], 5.0f, 1e-4f);
    EXPECT_NEAR(eye[1], 1.0f - 0.28f + static_cast<float>(geo::kEyePoint[1]), 1e-4f);
    EXPECT_NEAR(eye[2], 7.0f - static_cast<float>(geo::kEyePoint[2]), 1e-4f);
    EXPECT_NEAR(orientation.m[0][0], -1.0f, 1e-5f);
    float target[3];
    float velocity[3];
    ASSERT_TRUE(g.GetCameraTarget(target, velocity));
    EXPECT_EQ(velocity[2], -50.0f);
    float mirror[3];
    ASSERT_TRUE(g.GetMirrorPoint(mirror, velocity));
    EXPECT_LT(mirror[1], eye[1]) << "the mirror sits below the eye";
}

TEST_F(VehicleGraphicsTest, APartComesOffWhereItIsAndGoesBackToItsRestPose) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    const EulerAngles heading{0.0f, 0.5f, 0.0f};
    const float position[3] = {20.0f, 1.0f, 30.0f};
    g.PlaceAttachPoint(position, heading, EulerToMatrix(heading));
    g.UpdateFrame();
    Instance* wing = g.parts[VehicleGeometry::kFrontWing].instance;
    const Matrix4 before = WorldMatrix(g.body.instance, wing);

    g.SetPartAttached(VehicleGeometry::kFrontWing, true);
    EXPECT_TRUE(g.IsPartDetached(VehicleGeometry::kFrontWing));
    EXPECT_EQ(wing->parent, nullptr);
    EXPECT_TRUE(Shown(wing));
    // Off the car it stays where it was in the world while the car drives on.
    const Matrix4 off = WorldMatrix(wing, wing);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(off.m[r][k], before.m[r][k], 1e-4f) << r << "," << k;
        }
    }
    const float moved[3] = {40.0f, 1.0f, 30.0f};
    g.PlaceAttachPoint(moved, heading, EulerToMatrix(heading));
    g.UpdateFrame();
    EXPECT_NEAR(WorldMatrix(wing, wing).m[3][0], before.m[3][0], 1e-4f);
    // Detaching it again changes nothing.
    g.SetPartAttached(VehicleGeometry::kFrontWing, true);
    EXPECT_EQ(wing->parent, nullptr);

    g.SetPartAttached(VehicleGeometry::kFrontWing, false);
    EXPECT_FALSE(g.IsPartDetached(VehicleGeometry::kFrontWing));
    EXPECT_EQ(wing->parent, g.body.instance);
    EXPECT_FLOAT_EQ(wing->position.z, g.parts[VehicleGeometry::kFrontWing].restPosition[2]);
    EXPECT_NEAR(WorldMatrix(g.body.instance, wing).m[3][0], before.m[3][0] + 20.0f, 1e-3f);

    // A wheel takes its spindle off with it, out of sight; both come back.
    g.SetWheelBlur(2, 100.0f);
    g.UpdateFrame();
    Instance* rearTyre = g.parts[2].instance;
    EXPECT_EQ(rearTyre->GetSurface(0)->chunks[0].currentFrame, 2);
    g.SetPartAttached(2, true);
    EXPECT_TRUE(g.IsPartDetached(2));
    EXPECT_TRUE(Hidden(g.wheels[2].spindle.instance));
    EXPECT_EQ(g.wheels[2].spindle.instance->parent, nullptr);
    // Replay seeking puts back what was saved.
    g.SavePartStates();
    g.SetPartAttached(2, false);
    EXPECT_TRUE(Shown(g.wheels[2].spindle.instance));
    EXPECT_EQ(g.wheels[2].spindle.instance->parent, g.body.instance);
    g.RestorePartStates();
    EXPECT_TRUE(g.IsPartDetached(2));
    // A reset puts every part back on.
    g.Reset(true);
    for (int p = 0; p < VehicleGeometry::kPartCount; ++p) {
        EXPECT_TRUE(g.IsPartAttached(p)) << p;
    }
    // The tyre back on a standing car is drawn still, not with the blur it had when it came off.
    g.SetWheelBlur(2, 0.0f);
    g.UpdateFrame();
    EXPECT_EQ(rearTyre->GetSurface(0)->chunks[0].currentFrame, 0);
    // Numbers outside the parts are ignored.
    g.SetPartAttached(14, true);
    g.SetPartAttached(-1, true);
    EXPECT_FALSE(g.IsPartDetached(14));
}

TEST_F(VehicleGraphicsTest, HeadlessNothingIsPosedAndAWheelComesOffWhereTheFrameWouldHaveDrawnIt) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    const EulerAngles heading{0.02f, 0.8f, -0.03f};
    const float position[3] = {-15.0f, 1.5f, 60.0f};
    g.PlaceAttachPoint(position, heading, EulerToMatrix(heading));
    const float centre[3] = {static_cast<float>(geo::kWheelCentre[1][0]), 0.07f,
                             static_cast<float>(geo::kWheelCentre[1][2])};
    g.InitWheel(1, centre, 0.01f, -0.02f);
    g.SetWheelPose(1, 0.11f, 1.3f, -0.2f);
    Instance* tyre = g.parts[1].instance;
    const Vector3 rest = tyre->position;

    // Drawn: the frame poses the wheel, and off the car it stays where it was drawn.
    g.UpdateFrame();
    const Vector3 bodyAt = g.body.instance->position;
    const Vector3 bodyTurn = g.body.instance->orientation;
    g.SetPartAttached(1, true);
    const Matrix4 drawn = WorldMatrix(tyre, tyre);
    g.SetPartAttached(1, false);
    // Another spin and steering drawn, then the first given again headless: the wheel that comes off
    // takes the pose last given, whose turns no frame worked out.
    g.SetWheelPose(1, 0.11f, 0.4f, 0.1f);
    g.UpdateFrame();

    // Headless no frame moves a part; the collision pass places the body (here by hand), and the wheel
    // that comes off takes the pose the frame would have given it.
    gSession.headless = true;
    g.SetWheelPose(1, 0.11f, 1.3f, -0.2f);
    g.body.instance->SetPositionAndOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    tyre->SetPosition(rest.x, rest.y, rest.z);
    g.UpdateFrame();
    EXPECT_EQ(g.body.instance->position.x, 0.0f);
    EXPECT_EQ(tyre->position.x, rest.x);
    EXPECT_EQ(tyre->position.y, rest.y);
    g.body.instance->SetPositionAndOrientation(bodyAt.x, bodyAt.y, bodyAt.z, bodyTurn.x, bodyTurn.y,
                                               bodyTurn.z);
    g.SetPartAttached(1, true);
    const Matrix4 loose = WorldMatrix(tyre, tyre);
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(loose.m[r][k], drawn.m[r][k], 1e-5f) << r << "," << k;
        }
    }
}

TEST_F(VehicleGraphicsTest, ACarWithoutARearWingHasNoRearWingToLose) {
    ASSERT_TRUE(LoadScene("INSTANCE=SLOT003\n{\nMOVEABLE=TRUE\nMESHFILE=DEMOBODY.MTS\nINSTANCE=FWING\n{\n"
                          "MOVEABLE=TRUE\nMESHFILE=DEMOFWING.MTS\n}\n}\n"));
    VehicleGeometry& g = graphics();
    EXPECT_EQ(g.parts[VehicleGeometry::kRearWing].instance, nullptr);
    EXPECT_FALSE(g.IsPartDetached(VehicleGeometry::kRearWing));
    g.SetPartAttached(VehicleGeometry::kRearWing, true);
    EXPECT_FALSE(g.IsPartDetached(VehicleGeometry::kRearWing));
    // Without tyres the body's box is its own and the height reference its floor.
    EXPECT_NEAR(g.heightReference, geo::kBodyMin[1], kTolerance);
}

// The LEDs may sit on the dashboard or on the steering wheel: the cockpit display switches them on both
// cockpit instances of the viewed car.
TEST_F(VehicleGraphicsTest, TheCockpitLedsSwitchOnBothCockpitInstances) {
    ASSERT_TRUE(LoadScene("INSTANCE=SLOT003\n{\nMOVEABLE=TRUE\nMESHFILE=DEMOBODY.MTS\n"
                          "INSTANCE=COCKPIT\n{\nMOVEABLE=TRUE\nMESHFILE=DEMOCOCKPIT.MTS\n}\n"
                          "INSTANCE=WHEEL\n{\nMOVEABLE=TRUE\nMESHFILE=DEMOCOCKPIT.MTS\n}\n}\n"));
    VehicleGraphics& b = binding();
    ASSERT_NE(b.cockpit, nullptr);
    ASSERT_NE(b.steeringWheel, nullptr);
    Material* shift =
        scene_.GetMaterialLib()->FindMaterial(CockpitDisplay::kLedNames[CockpitDisplay::kShift0]);
    ASSERT_NE(shift, nullptr);
    const auto frames = [shift](const Instance* instance) {
        std::vector<int32_t> out;
        for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
            for (const MeshChunk& chunk : surface->chunks) {
                if (chunk.material == shift) {
                    out.push_back(chunk.currentFrame);
                }
            }
        }
        return out;
    };
    ASSERT_FALSE(frames(b.cockpit).empty());
    gCockpitDisplay.leds[CockpitDisplay::kShift0] = shift;
    gDynMan.viewed = car_;
    car_->vehicle.revLimit = 1000.0f;
    car_->vehicle.engineSpeed = 990.0f;
    gCockpitDisplay.Draw();
    for (const Instance* instance : {b.cockpit, b.steeringWheel}) {
        for (const int32_t frame : frames(instance)) {
            EXPECT_EQ(frame, 1) << instance->name;
        }
    }
    car_->vehicle.engineSpeed = 100.0f;
    gCockpitDisplay.Draw();
    for (const Instance* instance : {b.cockpit, b.steeringWheel}) {
        for (const int32_t frame : frames(instance)) {
            EXPECT_EQ(frame, 0) << instance->name;
        }
    }
    gCockpitDisplay.leds[CockpitDisplay::kShift0] = nullptr;
    gDynMan.viewed = nullptr;
}

TEST_F(VehicleGraphicsTest, ViewModesShowWhatEachCameraSees) {
    gPlayerFile.selfInRearview.value = 0;
    gPlayerFile.wheelsVisibleInCockpit.value = 0;
    gPlayerFile.shadows.value = 0;
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    Instance* body = g.body.instance;
    Instance* frontTyre = g.parts[0].instance;
    Instance* rearTyre = g.parts[2].instance;
    Instance* rearWing = g.parts[VehicleGeometry::kRearWing].instance;
    Instance* frontWing = g.parts[VehicleGeometry::kFrontWing].instance;

    g.SetViewMode(VehicleGeometry::kViewOutside);
    EXPECT_EQ(g.viewMode, 0);
    for (Instance* i : {body, frontTyre, rearTyre, rearWing, frontWing, binding().suspension}) {
        EXPECT_TRUE(Shown(i)) << i->name;
    }

    g.SetViewMode(VehicleGeometry::kViewCockpit);
    int32_t bodyShown = 0;
    int32_t bodyActive = 1;
    body->GetEnabled(&bodyShown, &bodyActive);
    EXPECT_EQ(bodyShown, 1) << "the body's tree is traversed";
    EXPECT_EQ(bodyActive, 0) << "but its own meshes are not drawn";
    EXPECT_TRUE(Shown(frontWing));
    EXPECT_TRUE(Hidden(rearWing));
    EXPECT_TRUE(Hidden(frontTyre)) << "wheels are not seen from the cockpit unless the player wants them";
    EXPECT_TRUE(Hidden(binding().suspension));

    // The onboard view shows the front wheels and suspension whatever that option says.
    g.SetViewMode(VehicleGeometry::kViewOnboard);
    EXPECT_TRUE(Shown(frontTyre));
    EXPECT_TRUE(Shown(binding().suspension));
    EXPECT_TRUE(Hidden(rearTyre));
    gPlayerFile.selfInRearview.value = 1;
    g.SetViewMode(VehicleGeometry::kViewOnboard);
    EXPECT_TRUE(Shown(rearTyre));
    EXPECT_TRUE(Shown(rearWing));

    g.SetViewMode(VehicleGeometry::kViewHidden);
    for (Instance* i : {frontTyre, rearTyre, rearWing, frontWing, binding().helmet}) {
        EXPECT_TRUE(Hidden(i)) << i->name;
    }
    // Out of the world the car is hidden whatever the camera asks.
    car_->flags &= ~VehicleSlot::kFlagInWorld;
    g.SetViewMode(VehicleGeometry::kViewOutside);
    EXPECT_EQ(g.viewMode, VehicleGeometry::kViewHidden);
    EXPECT_TRUE(Hidden(frontWing));
    car_->flags |= VehicleSlot::kFlagInWorld;

    // Seen from outside, a driver who is not there and a wheel the graphics hide are not drawn.
    g.driverPresent = 0;
    g.wheelsShown = 0;
    g.SetViewMode(VehicleGeometry::kViewOutside);
    EXPECT_TRUE(Hidden(binding().helmet));
    EXPECT_TRUE(Hidden(frontTyre));
    EXPECT_TRUE(Shown(frontWing));
    // The TV cockpit of the followed car shows its own rear only in the mirrors.
    g.driverPresent = 1;
    g.wheelsShown = 1;
    gPlayerFile.selfInRearview.value = 0;
    gDynMan.viewed = car_;
    gCamMan.mode = CamMan::kModeTVCockpit;
    g.SetViewMode(VehicleGeometry::kViewOutside);
    EXPECT_TRUE(Hidden(rearWing));
    EXPECT_TRUE(Hidden(rearTyre));
    EXPECT_TRUE(Shown(frontTyre));
    EXPECT_EQ(car_->vehicle.sounds.inCarMode, 1);
}

TEST_F(VehicleGraphicsTest, WheelSpeedChoosesTheBlurredTyre) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    const struct {
        float rate;
        int level;
    } cases[] = {{0.0f, 0},  {15.99f, 0}, {16.0f, 1},   {-16.0f, 1},
                 {63.9f, 1}, {64.0f, 2},  {-200.0f, 2}, {NAN, 0}};
    for (const auto& c : cases) {
        g.SetWheelBlur(1, c.rate);
        g.UpdateFrame();
        EXPECT_EQ(binding().wheels[1].blurLevel, c.level) << c.rate;
        // The tyre's texture shows the frame of its level.
        EXPECT_EQ(g.parts[1].instance->GetSurface(0)->chunks[0].currentFrame, c.level) << c.rate;
    }
}

TEST_F(VehicleGraphicsTest, TheRainLightBlinksOnlyOnceTheTrackIsWetterThanTheCarsThreshold) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    g.Reset(true);
    EXPECT_GE(g.rainLightThreshold, 0.01f);
    EXPECT_LE(g.rainLightThreshold, 0.15f);
    VehicleGraphics& b = binding();
    EXPECT_NEAR(b.rainLightPeriod, 0.67f, 0.67f / 32.0f + 1e-6f);
    auto frameAt = [&](double t) {
        gClock.sessionTime = t;
        g.UpdateFrame();
        return b.rainLightInstance->GetSurface(0)->chunks[0].currentFrame;
    };
    const double period = b.rainLightPeriod;
    gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.0f;
    EXPECT_EQ(frameAt(10.0 * period + 0.1), 0);
    gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.16f;
    EXPECT_EQ(frameAt(10.0 * period + 0.1), 1);
    EXPECT_EQ(frameAt(10.0 * period + 0.4), 0);
    EXPECT_EQ(frameAt(11.0 * period + 0.2), 1);
    // The driver's switch lights it on a dry track.
    gWeather.wetnessOnPath = gWeather.wetnessOffPath = 0.0f;
    g.rearLight = 1;
    EXPECT_EQ(frameAt(12.0 * period + 0.1), 1);
}

TEST_F(VehicleGraphicsTest, TheBackfireFlameRunsThroughItsFramesForThirtyTwoOverItsSpeedSeconds) {
    gPlayerFile.backfireAnimSpeed.value = 0.5f;
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    g.Reset(true);
    EXPECT_FLOAT_EQ(binding().backfireDuration, 32.0f) << "the speed divides no less than 1";
    gClock.sessionTime = 100.0;
    g.StartBackfire();
    const struct {
        double elapsed;
        int frame;
    } cases[] = {{0.0, 0}, {1.0, 1}, {10.0, 5}, {31.9, 16}, {32.5, 0}};
    for (const auto& c : cases) {
        gClock.sessionTime = 100.0 + c.elapsed;
        g.UpdateFrame();
        EXPECT_EQ(binding().backfireFrame, c.frame) << c.elapsed;
    }
}

TEST_F(VehicleGraphicsTest, LevelOfDetailScalesAndTheDriverLeans) {
    ASSERT_TRUE(LoadCar());
    VehicleGeometry& g = graphics();
    MeshSurface* body = g.body.instance->GetSurface(0);
    MeshSurface* wing = g.parts[VehicleGeometry::kRearWing].instance->GetSurface(0);
    const float bodyOut = body->lodOut;
    const float wingOut = wing->lodOut;
    // The detail the car asks for is drawn from the next frame.
    g.SetScale(0.5f);
    g.UpdateFrame();
    EXPECT_FLOAT_EQ(body->lodOut, bodyOut * 0.5f);
    EXPECT_FLOAT_EQ(wing->lodOut, wingOut * 0.5f);
    // A multiplier of 0 ("Garage Detail" allows it) keeps distances that a later multiplier can restore.
    g.SetScale(0.0f);
    g.UpdateFrame();
    g.SetScale(1.0f);
    g.UpdateFrame();
    EXPECT_NEAR(body->lodOut, bodyOut, bodyOut * 1e-5f);
    EXPECT_TRUE(std::isfinite(body->lodIn));

    VehicleGraphics& b = binding();
    const float restX = b.helmetRest[0];
    g.LowerPart(0.3f);
    g.UpdateFrame();
    EXPECT_FLOAT_EQ(b.helmet->position.x, restX - 0.06f);
    EXPECT_FLOAT_EQ(g.lean, 0.3f);
}

TEST_F(VehicleGraphicsTest, UnloadDeletesTheCarFromTheSceneAndKeepsItsOwner) {
    ASSERT_TRUE(LoadCar());
    graphics().SetPartAttached(VehicleGeometry::kRearWing, true);
    const int before = scene_.GetInstanceCount();
    graphics().Unload();
    EXPECT_EQ(scene_.FindInstance("SLOT003", nullptr), nullptr);
    EXPECT_EQ(scene_.FindInstance("RWING", nullptr), nullptr) << "a part off the car goes with it";
    EXPECT_EQ(scene_.GetInstanceCount(), before - 2);
    EXPECT_EQ(graphics().body.instance, nullptr);
    EXPECT_EQ(graphics().owner, car_);
    EXPECT_EQ(binding().helmet, nullptr) << "the render binding goes before the car's instances";
    EXPECT_EQ(binding().deformableCount, 0);
    EXPECT_EQ(gLooseObjectMan.PartRecord(kSlot, 0).instance, nullptr);
    // The slot's load writes the scene into the log folder, loads it and removes it again.
    car_->LoadVehicle(true);
    EXPECT_NE(graphics().body.instance, nullptr);
    EXPECT_EQ(ReadAll(log_.File("vehgen.scn")), "");
}

// The packed visual state, as message 2/2 carries it.
class PartsStateTest : public VehicleGraphicsTest {};

TEST_F(PartsStateTest, WheelsGlowsSmokeAndEmittersPackIntoTheirBits) {
    VehicleGeometry& g = graphics();
    g.wheels[0].fx.skid = 1.0f;
    g.wheels[0].fx.softSkid = 0.5f;    // 3.5 + 0.5 -> 4
    g.wheels[0].fx.effectCounter = 17; // 17 / 8 = 2
    g.wheels[3].fx.skid = 3.0f;        // held to 1
    g.wheels[3].fx.effectCounter = 40; // at most 3
    g.wheels[1].glow = 1.0f;
    g.wheels[2].glow = 0.2f; // 3
    g.smoke.sources[VehicleSmokeState::kWhiteSmoke].intensity = 1.0f;
    g.smoke.sources[VehicleSmokeState::kBlackSmoke].intensity = 0.5f;
    g.smoke.sources[VehicleSmokeState::kFlames].intensity = 0.3f; // 2.6 -> 2
    g.partEmitterFlag = 1;
    g.partEmitters[2] = PartEmitter{3, 4, {}, {0.0f, 0.0f, 0.0f}};
    g.partEmitters[16] = PartEmitter{20, 9, {}, {600.0f, -600.0f, -1.5f}};

    const uint8_t* s = g.PackState();
    EXPECT_EQ(s[3], (2 << 6) | (7 << 3) | 4);
    EXPECT_EQ(s[0], (3 << 6) | (7 << 3));
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[4] | s[5] << 8, (15 << 8) | (3 << 4));
    EXPECT_EQ(s[6], (2 << 5) | (4 << 2) | 3);
    EXPECT_EQ(s[7], (15 << 4) | 9) << "the last emitter that is on, its count at most 15";
    EXPECT_EQ(s[8] | s[9] << 8 | s[10] << 16 | s[11] << 24, (1 << 2) | (1 << 16));
    EXPECT_EQ(static_cast<int16_t>(s[12] | s[13] << 8), 32767);
    EXPECT_EQ(static_cast<int16_t>(s[14] | s[15] << 8), -32767);
    EXPECT_EQ(static_cast<int16_t>(s[16] | s[17] << 8), -96);
    EXPECT_EQ(g.PackedStateLength(), 18);

    // Without the emitter flag the emitters are not sent.
    g.partEmitterFlag = 0;
    g.smoke.sources[VehicleSmokeState::kWhiteSmoke].intensity = 0.0f;
    g.smoke.sources[VehicleSmokeState::kBlackSmoke].intensity = 0.0f;
    g.smoke.sources[VehicleSmokeState::kFlames].intensity = 0.0f;
    s = g.PackState();
    for (int i = 6; i < VehicleGeometry::kPartsStateSize; ++i) {
        EXPECT_EQ(s[i], 0) << i;
    }
    EXPECT_EQ(g.PackedStateLength(), 6);
}

TEST_F(PartsStateTest, TheStateTravelsAsMessageTwoTwoToARemoteCarAndOnlyWhenDue) {
    VehicleSlot& sender = gDynMan.slots[8];
    sender.SetSlotIndex(8);
    sender.vehicle.SetControl(kControlAI, false);
    VehicleGeometry& g = sender.vehicle.geometry;
    gQueue2.Reset();
    car_->vehicle.SetControl(kControlRemote, false);

    // Each case: time (s), a change of the state, whether a message goes and how long it is.
    struct Step {
        double time;
        float glow;
        float flames;
        bool sent;
        int length;
    };
    const Step steps[] = {
        {1.0, 0.5f, 0.0f, true, 6},  // changed since the empty state
        {1.1, 0.9f, 0.0f, false, 0}, // changed, but within 0.125 s
        {1.2, 0.9f, 0.0f, true, 6},  // the change goes now
        {3.0, 0.9f, 0.0f, false, 0}, // unchanged
        {5.3, 0.9f, 0.0f, true, 6},  // unchanged, but 4 s went by
        {5.5, 0.9f, 1.0f, true, 18}, // flames make the long form
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        gClock.sessionTime = step.time;
        g.wheels[0].glow = step.glow;
        g.smoke.sources[VehicleSmokeState::kFlames].intensity = step.flames;
        const int before = gQueue2.Count();
        sender.vehicle.SendPartsState();
        ASSERT_EQ(gQueue2.Count(), before + (step.sent ? 1 : 0));
        if (!step.sent) {
            continue;
        }
        GameMessage message;
        message.CopyFrom(gQueue2.At(before));
        EXPECT_EQ(message.Class(), 2);
        EXPECT_EQ(message.Subtype(), 2);
        EXPECT_EQ(message.Slot(), 8);
        EXPECT_EQ(message.Length(), step.length);
        // Received for car 3, a remote car, it becomes that car's packed state byte for byte.
        message.header = (message.header & ~0xFFu) | kSlot;
        std::memset(car_->vehicle.geometry.partsState, 0xAA, VehicleGeometry::kPartsStateSize);
        message.Dispatch();
        EXPECT_EQ(
            std::memcmp(car_->vehicle.geometry.partsState, g.partsState, VehicleGeometry::kPartsStateSize),
            0);
    }
    sender.vehicle.SetControl(kControlNone, false);
}

} // namespace
