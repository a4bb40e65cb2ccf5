// The locally driven car's model in the running game: the hand-over of a car the AI was driving, its wheels
// and head drawn from the model, its damage and repair through the vehicle, and the AI path and pit lane
// its driving aids read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/config.h"
#include "core/text_file.h"
#include "game/force_feedback.h"
#include "game/hwinput.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "lib/demo_car_geometry.h"
#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "race/steward.h"
#include "session_ground.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/hd_car.h"
#include "vehicle/hd_car_damage.h"
#include "vehicle/hd_path_source.h"
#include "vehicle/tire_manager.h"

namespace {

namespace geo = tools::demo_car;

// The profile's driving-aid entries.
constexpr IntEntry PlayerFile::*kAidEntries[] = {
    &PlayerFile::throttleControl, &PlayerFile::antilockBrakes, &PlayerFile::stabilityControl,
    &PlayerFile::shiftMode,       &PlayerFile::autoClutch,     &PlayerFile::invulnerability,
    &PlayerFile::oppositeLock,    &PlayerFile::steeringHelp,   &PlayerFile::brakeHelp,
    &PlayerFile::spinRecovery,    &PlayerFile::autopit};

// The demo content's car in a running session on flat ground; the globals it touches are put back.
class HDCarHandOverTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        // The driver's inputs start released, whatever an earlier test left in them.
        gHWInput.driving = DrivingInputs();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        ASSERT_EQ(LoadTireBrands(), 1);
        ASSERT_GE(gVehicleList.Scan(), 1);
        demo_ = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        ASSERT_GE(demo_, 0);
        // The aids at the profile's defaults, whatever a session before loaded into it.
        const PlayerFile defaults;
        for (size_t i = 0; i < std::size(kAidEntries); ++i) {
            savedAids_[i] = (gPlayerFile.*kAidEntries[i]).value;
            (gPlayerFile.*kAidEntries[i]).value = (defaults.*kAidEntries[i]).value;
        }
    }

    void TearDown() override {
        for (size_t i = 0; i < std::size(kAidEntries); ++i) {
            (gPlayerFile.*kAidEntries[i]).value = savedAids_[i];
        }
        gHDVehicle.Release(nullptr);
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gTireManager.Clear();
        gConfig.SetFolder(ConfigFolder::SeasonData, season_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, vehicles_.c_str());
        gRandomTable = random_;
        gPlayerFile.steeringHelpFunctionality.value = functionality_;
        gPlayerFile.autopit.value = autopit_;
        gHWInput.controls[kControlAccelerate] = accelerate_;
        gHWInput.controls[kControlSteerLeft] = steerLeft_;
        gHWInput.controls[kControlSteerRight] = steerRight_;
        gHWInput.driving = driving_;
        SlotsTest::TearDown();
    }

    VehicleSlot& DemoCar(int slot, int32_t control) {
        VehicleSlot& car = AddCar(slot, control);
        car.SetEntry(demo_);
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                car.vehicle.geometry.wheelCentre[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        car.vehicle.LoadPhysics();
        return car;
    }

    // The car's reference point on the ground at (x, z) heading yaw, moving forward at speed (m/s).
    static void PlaceMoving(Vehicle& car, float x, float z, float yaw, float speed) {
        const float place[3] = {x, 0.0f, z};
        car.SetPose(place, EulerAngles{0.0f, yaw, 0.0f});
        car.velocity[0] = -std::sin(yaw) * speed;
        car.velocity[1] = 0.0f;
        car.velocity[2] = -std::cos(yaw) * speed;
    }

    static Vec3d ReferenceOf(const Vehicle& car) {
        float reference[3];
        EulerAngles pose;
        car.GetPose(reference, pose);
        return Vec3d(reference[0], reference[1], reference[2]);
    }

    // The demo circuit's AI path in the session's database.
    static void LoadDemoPath() {
        TextFile file;
        const std::string aiw = std::string(VARONDA_DEMO_DIR) + "/SeasonData/Circuits/Demo/Demo.aiw";
        ASSERT_TRUE(file.OpenRead(aiw.c_str(), 1));
        gAIDatabase.fileName = aiw;
        gAIDatabase.ReadFile(file);
        ASSERT_GT(gAIDatabase.WaypointCount(), 10);
    }

    int32_t savedAids_[std::size(kAidEntries)] = {};
    int demo_ = -1;
    const std::string season_ = gConfig.SeasonDataFolder();
    const std::string vehicles_ = gConfig.VehiclesFolder();
    const RandomTable random_ = gRandomTable;
    const int32_t functionality_ = gPlayerFile.steeringHelpFunctionality.value;
    const int32_t autopit_ = gPlayerFile.autopit.value;
    const Control accelerate_ = gHWInput.controls[kControlAccelerate];
    const Control steerLeft_ = gHWInput.controls[kControlSteerLeft];
    const Control steerRight_ = gHWInput.controls[kControlSteerRight];
    const DrivingInputs driving_ = gHWInput.driving;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
};

TEST_F(HDCarHandOverTest, TheDriverTakesOverACarTheAIWasDrivingMidLapWithoutAJolt) {
    FlatSessionGround ground;
    VehicleSlot& slot = DemoCar(3, kControlAI);
    Vehicle& car = slot.vehicle;
    // The AI has driven the car since the restart: the high-detail model is not its yet.
    EXPECT_FALSE(gHDVehicle.Ready());
    PlaceMoving(car, 20.0f, 100.0f, 0.4f, 40.0f);
    const Vec3d reference = ReferenceOf(car);
    const EulerAngles angles = car.angles;

    car.SetControl(kControlLocal, true);
    ASSERT_TRUE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, &slot);
    // Where it was, as fast as it was, in a gear with its engine running.
    EXPECT_NEAR((ReferenceOf(car) - reference).Length(), 0.0, 1e-3);
    EXPECT_NEAR(car.angles.yaw, angles.yaw, 1e-5f);
    EXPECT_NEAR(car.velocity[0], -std::sin(0.4f) * 40.0f, 1e-3f);
    EXPECT_NEAR(car.velocity[2], -std::cos(0.4f) * 40.0f, 1e-3f);
    EXPECT_EQ(gHDVehicle.chassis->velocity.z, static_cast<double>(-std::cos(0.4f) * 40.0f));
    EXPECT_GE(gHDVehicle.targetGear, 3);
    EXPECT_EQ(gHDVehicle.ignition, 1);
    EXPECT_GT(car.engineSpeed, 0.0f);

    // A quarter of a second of ticks later, the driver holding the throttle a little open on a pedal, it
    // has carried on along its way at its speed with the gear engaged.
    Control& pedal = gHWInput.controls[kControlAccelerate];
    pedal.kind = Control::kKindAxis;
    pedal.value = 0.3f;
    const Vec3d forward(-std::sin(0.4), 0.0, -std::cos(0.4));
    for (int tick = 1; tick <= 100; ++tick) {
        car.Update(static_cast<float>(tick * 0.0025));
    }
    EXPECT_EQ(gHDVehicle.gear, gHDVehicle.targetGear);
    EXPECT_FLOAT_EQ(static_cast<float>(gHDVehicle.rawThrottle), 0.3f);
    const Vec3d travelled = ReferenceOf(car) - reference;
    EXPECT_NEAR(travelled.Dot(forward), 10.0, 0.4);
    EXPECT_LT(std::fabs(travelled.x * forward.z - travelled.z * forward.x), 0.1);
    EXPECT_LT(std::fabs(travelled.y), 0.05);
    const double speed = std::hypot(car.velocity[0], car.velocity[2]);
    EXPECT_NEAR(speed, 40.0, 1.0);
    EXPECT_NEAR(car.angles.yaw, 0.4f, 0.01f);
}

TEST_F(HDCarHandOverTest, SteeringRightTurnsTheLocalCarRightAndTheWheelIsPulledBackToTheCentre) {
    FlatSessionGround ground;
    VehicleSlot& slot = DemoCar(0, kControlAI);
    Vehicle& car = slot.vehicle;
    gDynMan.viewed = gDynMan.player = &slot;
    PlaceMoving(car, 0.0f, 100.0f, 0.0f, 20.0f);
    car.SetControl(kControlLocal, true);
    ASSERT_TRUE(gHDVehicle.Ready());
    // The driver holds a little throttle and a tenth of the steering to the right on his pedal and wheel.
    Control& pedal = gHWInput.controls[kControlAccelerate];
    pedal.kind = Control::kKindAxis;
    pedal.value = 0.3f;
    Control& left = gHWInput.controls[kControlSteerLeft];
    Control& right = gHWInput.controls[kControlSteerRight];
    left.kind = right.kind = Control::kKindAxis;
    left.value = 0.0f;
    right.value = 0.1f;
    for (int tick = 1; tick <= 400; ++tick) {
        car.Update(static_cast<float>(tick * 0.0025));
    }
    // A turn to the right: the heading angle grows and the car has moved to its right (-x).
    EXPECT_GT(car.angles.yaw, 0.05f);
    EXPECT_LT(car.position[0], -0.5f);
    // The force feedback reads a negative rack force, which its steering rule turns into a push of the wheel
    // to the left: back to the centre.
    const ForceFeedbackCar felt = gDynMan.ReadForceFeedbackCar();
    EXPECT_GT(felt.steeringInput, 0.0f);
    EXPECT_LT(felt.steeringRackForce, -100.0);
}

TEST_F(HDCarHandOverTest, ACarHandedBackKeepsItsOwnModel) {
    FlatSessionGround ground;
    VehicleSlot& slot = DemoCar(0, kControlLocal);
    Vehicle& car = slot.vehicle;
    ASSERT_TRUE(gHDVehicle.Ready());
    // Damage shows whether the model was built again.
    gHDVehicle.DamageFrontWing(1.0);
    const double damaged = gHDVehicle.frontWing.liftParams[0];
    car.SetControl(kControlAI, true);
    PlaceMoving(car, -5.0f, 30.0f, -0.2f, 25.0f);
    car.SetControl(kControlLocal, true);
    EXPECT_EQ(gHDVehicle.frontWing.liftParams[0], damaged);
    EXPECT_NEAR(
        (gHDVehicle.chassis->velocity - Vec3d(car.velocity[0], car.velocity[1], car.velocity[2])).Length(),
        0.0, 1e-5);
    EXPECT_NEAR(car.velocity[2], -std::cos(0.2f) * 25.0f, 1e-3f);
    // Outside the running session the kind changes and nothing else.
    car.SetControl(kControlAI, true);
    gGame.state = kStateRunning + 1;
    PlaceMoving(car, 0.0f, 0.0f, 0.0f, 10.0f);
    car.SetControl(kControlLocal, true);
    EXPECT_EQ(car.control, kControlLocal);
    EXPECT_EQ(gHDVehicle.chassis->velocity.z, static_cast<double>(-std::cos(0.2f) * 25.0f));
}

TEST_F(HDCarHandOverTest, TheLocalCarsWheelsAndHeadAreDrawnFromItsModel) {
    FlatSessionGround ground;
    VehicleSlot& slot = DemoCar(0, kControlLocal);
    GiveParts(slot);
    Vehicle& car = slot.vehicle;
    ASSERT_TRUE(gHDVehicle.Ready());
    PlaceMoving(car, 0.0f, 0.0f, 0.0f, 0.0f);
    // A wheel torn off is not drawn from the model.
    car.geometry.SetPartAttached(3, true); // true detaches
    gHDVehicle.BendWheel(0, 1.0f, 0.5);
    car.Update(0.0025f);
    car.UpdatePresentation(0.0025f);
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(w);
        Vec3d offset;
        Matrix3d wheel;
        Matrix3d spindle;
        gHDVehicle.GetWheelPose(w, offset, wheel, spindle);
        const VehicleGeometry::Wheel& drawn = car.geometry.wheels[w];
        EXPECT_TRUE(drawn.fromMatrices);
        EXPECT_FLOAT_EQ(drawn.centre[0], static_cast<float>(offset.x));
        EXPECT_FLOAT_EQ(drawn.centre[1], static_cast<float>(offset.y));
        EXPECT_FLOAT_EQ(drawn.centre[2], static_cast<float>(offset.z));
        EXPECT_FLOAT_EQ(drawn.orientation.m[0][2], static_cast<float>(wheel.m[2]));
        EXPECT_FLOAT_EQ(drawn.spindleOrientation.m[2][0], static_cast<float>(spindle.m[6]));
    }
    EXPECT_FALSE(car.geometry.wheels[3].fromMatrices);
    // The bent wheel is drawn toed by its bend.
    const Matrix3& bent = car.geometry.wheels[0].orientation;
    const Matrix3& upright = car.geometry.wheels[0].spindleOrientation;
    float axle[3] = {};
    for (int k = 0; k < 3; ++k) {
        axle[k] =
            upright.m[0][k] * bent.m[0][0] + upright.m[1][k] * bent.m[1][0] + upright.m[2][k] * bent.m[2][0];
    }
    EXPECT_NEAR(std::atan2(-axle[2], axle[0]), 5.0f * 0.017453292f, 1e-4f);
}

// The undertray's scrape of the frame reaches the local car's sound set as a scrape at its point, with a
// pitch that rises with the sliding speed; the model gathers afresh for the next frame, so a later, weaker
// scrape is heard too.
TEST_F(HDCarHandOverTest, TheLocalCarHearsItsUndertrayScrapeEachFrame) {
    FlatSessionGround ground;
    VehicleSlot& slot = DemoCar(0, kControlLocal);
    Vehicle& car = slot.vehicle;
    ASSERT_TRUE(gHDVehicle.Ready());
    PlaceMoving(car, 0.0f, 0.0f, 0.0f, 0.0f);
    const auto frame = [&](double intensity, double slideSpeed) {
        car.sounds.scrapeIntensity = 0.0f;
        gHDVehicle.scrapeForce = 1000.0;
        gHDVehicle.scrapeIntensity = intensity;
        gHDVehicle.scrapeSize = 0.5 + 0.01 * slideSpeed;
        gHDVehicle.scrapePoint = gHDVehicle.undertrayPoint[2];
        car.UpdatePresentation(0.0f);
    };
    frame(0.4, 25.6);
    EXPECT_FLOAT_EQ(car.sounds.scrapeIntensity, 0.4f);
    EXPECT_FLOAT_EQ(car.sounds.scrapePitch, 0.1f + 0.875f);
    EXPECT_FLOAT_EQ(car.sounds.scrapePosition[2], static_cast<float>(gHDVehicle.undertrayPoint[2].z));
    EXPECT_EQ(gHDVehicle.scrapeIntensity, 0.0);
    EXPECT_EQ(gHDVehicle.scrapeForce, 0.0);
    frame(0.1, 0.0);
    EXPECT_FLOAT_EQ(car.sounds.scrapeIntensity, 0.1f);
    EXPECT_FLOAT_EQ(car.sounds.scrapePitch, 0.875f);
    car.sounds.scrapeIntensity = 0.0f;
    car.UpdatePresentation(0.0f);
    EXPECT_EQ(car.sounds.scrapeIntensity, 0.0f) << "no scrape this frame";
}

TEST_F(HDCarHandOverTest, ImpactsAndRepairsReachTheLocalCarsModelOnly) {
    VehicleSlot& ai = DemoCar(1, kControlAI);
    VehicleSlot& local = DemoCar(0, kControlLocal);
    ASSERT_TRUE(gHDVehicle.Ready());
    gRandomTable.SeedWith(7, 7);
    const double frontLift = gHDVehicle.frontWing.liftParams[0];
    const double bodyLift = gHDVehicle.bodyAero.baseLift;
    const double diffuser = gHDVehicle.diffuser.base[0];
    const double rearLift = gHDVehicle.rearWing.liftParams[0];

    DamageLocalCarAero(ai, ImpactZone::kFront, 1.0);
    EXPECT_EQ(gHDVehicle.frontWing.liftParams[0], frontLift) << "an AI car's impact";
    DamageLocalCarAero(local, ImpactZone::kFront, 0.4);
    EXPECT_NEAR(gHDVehicle.frontWing.liftParams[0] - frontLift, 0.023, 1e-12);
    EXPECT_NEAR(gHDVehicle.bodyAero.baseLift - bodyLift, 0.069, 1e-12);
    // The middle's split comes from the random table: body and diffuser share the amount.
    const uint32_t cursor = gRandomTable.Cursor();
    DamageLocalCarAero(local, ImpactZone::kMiddle, 0.4);
    EXPECT_EQ(gRandomTable.Cursor(), cursor + 1);
    EXPECT_NEAR((gHDVehicle.bodyAero.baseLift - bodyLift - 0.069) / 0.23 +
                    (gHDVehicle.diffuser.base[0] - diffuser) / 0.37,
                0.4, 1e-9);
    DamageLocalCarAero(local, ImpactZone::kRear, 0.4);
    EXPECT_NEAR(gHDVehicle.rearWing.liftParams[0] - rearLift, 0.023, 1e-12);

    // The pit crew's bodywork repair puts the wings back.
    local.vehicle.RepairBodywork();
    EXPECT_EQ(gHDVehicle.frontWing.liftParams[0], frontLift);
    EXPECT_EQ(gHDVehicle.rearWing.liftParams[0], rearLift);
    EXPECT_GT(gHDVehicle.bodyAero.baseLift, bodyLift);

    // Bends add up until the suspension breaks and the car retires, unless it had a reason already.
    BendLocalCarWheel(local, 2, 0.1f);
    EXPECT_EQ(local.scoring.retirementReason, 0);
    BendLocalCarWheel(local, 2, 0.1f);
    EXPECT_EQ(local.scoring.retirementReason, VehicleScoring::kRetiredSuspension);
    local.scoring.retirementReason = VehicleScoring::kRetiredEngine;
    BendLocalCarWheel(local, 2, 0.1f);
    EXPECT_EQ(local.scoring.retirementReason, VehicleScoring::kRetiredEngine);
    BendLocalCarWheel(ai, 1, 5.0f);
    EXPECT_EQ(ai.scoring.retirementReason, 0);
    EXPECT_EQ(gHDVehicle.wheels[1].bend, 0.0);

    DetachLocalCarWheel(ai, 3);
    EXPECT_EQ(gHDVehicle.wheels[3].detached, 0);
    DetachLocalCarWheel(local, 3);
    EXPECT_EQ(gHDVehicle.wheels[3].detached, 1);
}

TEST_F(HDCarHandOverTest, TheAidsReadTheSessionsAIPathAndPitLane) {
    LoadDemoPath();

    AIPathSource path(gAIDatabase);
    std::vector<Waypoint>& waypoints = gAIDatabase.waypoints;
    // Each waypoint reads as it stands, its neighbours by their places in the path.
    for (size_t i = 0; i < waypoints.size(); i += 7) {
        SCOPED_TRACE(i);
        const Waypoint& w = waypoints[i];
        HDPathPoint point;
        ASSERT_TRUE(path.GetPoint(static_cast<int32_t>(i), point));
        EXPECT_EQ(point.position, Vec3d(w.position[0], w.position[1], w.position[2]));
        EXPECT_EQ(point.lateral, Vec3d(w.lateral[0], w.lateral[1], w.lateral[2]));
        EXPECT_EQ(point.direction, Vec3d(w.direction[0], w.direction[1], w.direction[2]));
        EXPECT_EQ(point.widthNegative, w.widths[0]);
        EXPECT_EQ(point.widthPositive, w.widths[1]);
        EXPECT_EQ(point.segmentLength, w.segmentLength);
        EXPECT_EQ(point.speed, w.cornerSpeed);
        EXPECT_EQ(point.next < 0 ? nullptr : &waypoints[static_cast<size_t>(point.next)], w.next);
        EXPECT_EQ(point.previous < 0 ? nullptr : &waypoints[static_cast<size_t>(point.previous)], w.previous);
        // Beside it, the car finds the waypoint the database finds, with or without a hint.
        const Vec3d at = point.position + point.lateral * 0.5;
        const float near[3] = {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)};
        const int32_t found =
            static_cast<int32_t>(gAIDatabase.FindNearestWaypoint(near, nullptr) - waypoints.data());
        EXPECT_EQ(path.FindNearest(at, -1), found);
        Waypoint* hint = &waypoints[i];
        const int32_t hinted =
            static_cast<int32_t>(gAIDatabase.FindNearestWaypoint(near, hint) - waypoints.data());
        EXPECT_EQ(path.FindNearest(at, static_cast<int32_t>(i)), hinted);
    }
    HDPathPoint none;
    EXPECT_FALSE(path.GetPoint(-1, none));
    EXPECT_FALSE(path.GetPoint(gAIDatabase.WaypointCount(), none));
    // A hint that names no waypoint is no hint.
    const Vec3d first(waypoints[0].position[0], waypoints[0].position[1], waypoints[0].position[2]);
    EXPECT_EQ(path.FindNearest(first, gAIDatabase.WaypointCount() + 5), 0);

    // The local car's aids in the pit lane: its pit spot, the cars of the session (itself among them, at a
    // place of the list that is not its slot number) and its options.
    VehicleSlot& ai = DemoCar(0, kControlAI);
    VehicleSlot& local = DemoCar(5, kControlLocal);
    ASSERT_TRUE(gHDVehicle.Ready());
    gPlayerFile.steeringHelpFunctionality.value = 2;
    local.vehicle.pit.inPitLane = 1;
    local.scoring.status = VehicleScoring::kStatusFinished;
    const HDPathAidInputs& in = PathAidInputsFor(local);
    EXPECT_NE(in.path, nullptr);
    EXPECT_EQ(in.steeringHelpFunctionality, 2);
    EXPECT_EQ(in.scoringStatus, VehicleScoring::kStatusFinished);
    float spot[3];
    EulerAngles spotAngles;
    local.GetPitPosition(spot, spotAngles);
    EXPECT_EQ(in.pitSpot, Vec3d(spot[0], spot[1], spot[2]));
    EXPECT_EQ(in.pitSpotAngles.y, static_cast<double>(spotAngles.yaw));
    EXPECT_EQ(in.carPosition, ReferenceOf(local.vehicle));
    ASSERT_EQ(in.carCount, 2);
    EXPECT_EQ(in.cars[0].slot, &ai);
    EXPECT_EQ(in.cars[1].slot, &local);
    EXPECT_NE(local.slotNumber, 1);
    // The step reads them.
    EXPECT_EQ(HDStepContextFor(local).pathAids, &in);
    // Out of the pit lane the car sees no others.
    local.vehicle.pit.inPitLane = 0;
    EXPECT_EQ(PathAidInputsFor(local).carCount, 0);
}

TEST_F(HDCarHandOverTest, TheAutomaticPitLaneDrivesTheLocalCarIntoItsBoxOnTheDemoCircuitAndOut) {
    FlatSessionGround ground;
    LoadDemoPath();
    gPlayerFile.autopit.value = 1;
    VehicleSlot& slot = DemoCar(5, kControlLocal);
    Vehicle& car = slot.vehicle;
    ASSERT_TRUE(gHDVehicle.Ready());
    ASSERT_EQ(gHDVehicle.aids[10], 1);
    car.BuildAISpeedProfile();
    float spotAt[3];
    EulerAngles spotAngles;
    slot.GetPitPosition(spotAt, spotAngles);
    const Vec3d spot(spotAt[0], spotAt[1], spotAt[2]);
    // The box lies beside the straight pit lane (beside the main straight, which runs along +z from the start
    // line at the origin), well down it from where its straight begins.
    const tools::TrackAIWLayout aiw = tools::AIWLayoutOf(tools::BuildTrack(tools::TrackOptions{}));
    ASSERT_GT(spot.z, aiw.pitLaneFirst + 60.0);
    ASSERT_NEAR(spot.x, aiw.spotOffset, 0.01);
    const double lane = aiw.pitLaneOffset;

    // Standing at the start of the lane's straight with a stop asked for, the engine running and the
    // driver's hands off: the automatic pit lane drives.
    PlaceMoving(car, static_cast<float>(lane), aiw.pitLaneFirst, 3.1415927f, 0.0f);
    gHDVehicle.StartEngine(true);
    car.pit.inPitLane = 1;
    car.pit.requestState = 2;
    int tick = 0;
    double fastest = 0.0;
    const auto drive = [&](double seconds) {
        for (const int end = tick + static_cast<int>(seconds * 400.0); tick < end;) {
            ++tick;
            car.Update(static_cast<float>(tick * 0.0025));
            fastest = std::max(fastest, static_cast<double>(std::hypot(car.velocity[0], car.velocity[2])));
        }
    };
    drive(30.0);
    // Stopped in its box: on the spot within a box's length, beside the lane, nearly along it, never above
    // the pit lane's limit on the way.
    Vec3d reference = ReferenceOf(car);
    EXPECT_LT(std::hypot(car.velocity[0], car.velocity[2]), 0.1);
    EXPECT_NEAR(reference.z, spot.z, 1.5);
    EXPECT_NEAR(reference.x, spot.x, 0.5);
    EXPECT_NEAR(std::fabs(car.angles.yaw), 3.1415927f, 0.2f);
    EXPECT_LT(fastest, gSessionRules.pitSpeedLimit + 0.5);
    EXPECT_GT(gHDVehicle.rpmLimiter, 0);

    // The stop done, the car leaves the box, back onto the lane and on down it.
    car.pit.requestState = 4;
    drive(6.0);
    reference = ReferenceOf(car);
    EXPECT_GT(reference.z, spot.z + 40.0);
    EXPECT_LT(reference.z, aiw.pitLaneLast);
    EXPECT_NEAR(reference.x, lane, 0.7);
    EXPECT_GT(car.velocity[2], 10.0f);
    EXPECT_LT(fastest, gSessionRules.pitSpeedLimit + 0.5);
}

} // namespace
