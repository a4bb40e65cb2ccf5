#include "game/game.h"
#include "game/game_clock.h"
#include "game_support/catalogue_scope.h"
#include "game_support/effects_terrain_scope.h"
#include "vehicle/hd_car.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "game/setup.h"
#include "lib/demo_car_geometry.h"
#include "physics_support/ground_fixtures.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "track/weather.h"
#include "vehicle/garage_setup.h"
#include "vehicle/hat_ground.h"
#include "vehicle/tire_manager.h"

namespace {

namespace geo = tools::demo_car;

// The demo content's car driven by the local player: found in the catalogue, its tyres loaded, its
// graphics' wheels where the generated meshes put them. The globals it touches are put back.
class HDCarTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        ASSERT_EQ(LoadTireBrands(), 1);
        ASSERT_GE(gVehicleList.Scan(), 1);
        demo_ = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        ASSERT_GE(demo_, 0);
        gWeather.airTemperature = 25.0f;
    }

    void TearDown() override {
        gHDVehicle.Release(nullptr);
        gTireManager.Clear();
        gWeather.airTemperature = air_;
        gPlayerFile.stabilityControl.value = stability_;
        gPlayerFile.antilockBrakes.value = antiLock_;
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
        return car;
    }

    int demo_ = -1;
    CatalogueScope catalogues_;
    const float air_ = gWeather.airTemperature;
    const int32_t stability_ = gPlayerFile.stabilityControl.value;
    const int32_t antiLock_ = gPlayerFile.antilockBrakes.value;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
};

// A computer-driven car loaded again for the next session (as every session loads its cars) takes its
// driver's strength afresh: the same strength gives the same grip, power, gearing and fuel use as in the
// session before, not the unscaled car.
TEST_F(HDCarTest, TheDriversStrengthScalesACarLoadedAgainAsItDidTheFirstTime) {
    const int32_t saved = gPlayerFile.aiPowerCalibration.value;
    gPlayerFile.aiPowerCalibration.value = 1 | 2 | 4;
    VehicleSlot& ai = DemoCar(1, kControlAI);
    struct Scaled {
        float grip;
        float fullTorque;
        float firstGear;
        float fuelUse;
    };
    const auto session = [&ai]() {
        ai.vehicle.LoadPhysics();
        ai.vehicle.SetAIPerformance(0.8f);
        const Vehicle& v = ai.vehicle;
        return Scaled{v.wheels[0].gripAtZeroLoad,
                      v.torqueTable[3].closedThrottle + v.torqueTable[3].throttleSpan, v.gearRatios[1],
                      v.fuelUsePerRevolution};
    };
    const Scaled first = session();
    const Scaled second = session();
    EXPECT_FLOAT_EQ(second.grip, first.grip);
    EXPECT_FLOAT_EQ(second.fullTorque, first.fullTorque);
    EXPECT_FLOAT_EQ(second.firstGear, first.firstGear);
    EXPECT_FLOAT_EQ(second.fuelUse, first.fuelUse);
    gPlayerFile.aiPowerCalibration.value = saved;
}

TEST_F(HDCarTest, OnlyTheLocalCarBuildsTheHighDetailModel) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, &local);
    // "Half Rate" 0 in these tests: 400 steps a second.
    EXPECT_DOUBLE_EQ(gHDVehicle.stepLength, 0.0025);
    EXPECT_DOUBLE_EQ(gHDVehicle.wheels[0].brakeTemperature, 298.16);
    EXPECT_EQ(gHDVehicle.driverHead.restPosition.y, gHDVehicle.graphicsOffset.y + 0.72f);
    // The graphics learn where their origin lies in the frame of the car's position: the model's offset
    // from its chassis less its reference point, the point the car's position stands for.
    EXPECT_FLOAT_EQ(local.vehicle.geometry.graphicsOffset[1],
                    static_cast<float>(gHDVehicle.graphicsOffset.y) -
                        static_cast<float>(gHDVehicle.referencePoint.y));
    EXPECT_NEAR(local.vehicle.geometry.graphicsOffset[1], -geo::kCGHeight, 0.01);
    // The light model's pace comes from the same files.
    EXPECT_EQ(local.vehicle.aiSubsteps, 2);

    // An AI car reads its files for the light model and leaves the local car's model alone.
    VehicleSlot& ai = DemoCar(1, kControlAI);
    ai.vehicle.LoadPhysics();
    EXPECT_EQ(ai.vehicle.aiSubsteps, 2);
    EXPECT_TRUE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, &local);

    // Releasing the local car releases the model and leaves the garage the brakes' temperatures.
    local.vehicle.ReleasePhysics();
    EXPECT_FALSE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.model.BodyCount(), 0);
    EXPECT_FLOAT_EQ(gGarageSetup.wheelTemperatureReadout[2], 298.16f);
}

// Placed in its garage the local car has its pit-lane limiter on (silently); on the grid it is off.
TEST_F(HDCarTest, PlacingTheLocalCarSetsItsLimiterForTheGarageOrTheGrid) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    gHDVehicle.requests.soundCount = 0;
    gGame.sessionType = kSessionPractice1;
    local.PlaceAtStart(true);
    EXPECT_EQ(gHDVehicle.rpmLimiter, 1);
    EXPECT_TRUE(local.vehicle.IsPitLimiterOn());
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseGridWalk;
    local.PlaceAtStart(true);
    EXPECT_EQ(gHDVehicle.rpmLimiter, 0);
    EXPECT_EQ(gHDVehicle.requests.soundCount, 0) << "no limiter sound";
}

TEST_F(HDCarTest, TheSessionAndTheTickLookAfterTheModel) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());

    // An aid key changes the model's aids at once: stability control brings the anti-lock brakes.
    gPlayerFile.antilockBrakes.value = 0;
    gPlayerFile.stabilityControl.value = 0;
    gDynMan.ToggleAid(2, gPlayerFile.stabilityControl, 2, "Stability Control");
    EXPECT_EQ(gHDVehicle.aids[2], 1);
    EXPECT_EQ(gHDVehicle.aids[1], 2);

    // Contact forces last until the all-car tick before the next collision pass.
    gHDVehicle.outsideForce = Vec3d(1.0, 2.0, 3.0);
    gHDVehicle.outsideTorque = Vec3d(4.0, 5.0, 6.0);
    gClock.sessionTime = 0.0025;
    gDynMan.Update();
    EXPECT_EQ(gHDVehicle.outsideForce, Vec3d());
    EXPECT_EQ(gHDVehicle.outsideTorque, Vec3d());

    gDynMan.Post();
    EXPECT_FALSE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, nullptr);
}

TEST_F(HDCarTest, TheLocalCarsTickStepsTheModelAndTheCarMirrorsIt) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    // Placing the car places the model: its reference point where the car's position is.
    const float place[3] = {10.0f, 2.0f, -30.0f};
    local.vehicle.SetPose(place, EulerAngles{0.0f, 0.5f, 0.0f});
    const Vec3d reference =
        gHDVehicle.chassis->position + gHDVehicle.chassis->orientation * gHDVehicle.referencePoint;
    EXPECT_NEAR(reference.x, local.vehicle.position[0], 1e-5);
    EXPECT_NEAR(reference.y, local.vehicle.position[1], 1e-5);
    EXPECT_NEAR(reference.z, local.vehicle.position[2], 1e-5);

    // A tick steps the model to the tick's time (with no ground under it, it falls) and the car follows it.
    local.vehicle.Update(0.0025f);
    EXPECT_EQ(gHDVehicle.time, static_cast<double>(0.0025f));
    EXPECT_EQ(local.vehicle.lastUpdateTime, 0.0025f);
    EXPECT_LT(gHDVehicle.chassis->velocity.y, 0.0);
    const Vec3d after =
        gHDVehicle.chassis->position + gHDVehicle.chassis->orientation * gHDVehicle.referencePoint;
    EXPECT_FLOAT_EQ(local.vehicle.position[1], static_cast<float>(after.y));
    EXPECT_FLOAT_EQ(local.vehicle.velocity[1], static_cast<float>(gHDVehicle.chassis->velocity.y));
    EXPECT_NEAR(local.vehicle.angles.yaw, 0.5f, 1e-5f);

    // The car carries the model's fuel in litres, as the pit menu, the refuelling and the displays count
    // it, and weighs it once at 0.75 kg a litre.
    local.vehicle.SetFuel(40.0f);
    local.vehicle.Update(0.005f);
    EXPECT_NEAR(local.vehicle.fuel, static_cast<float>(gHDVehicle.fuel), 1e-4f);
    EXPECT_NEAR(local.vehicle.fuel, 40.0f, 0.01f);
    EXPECT_NEAR(local.vehicle.mass, local.vehicle.baseMass + 0.75f * local.vehicle.fuel, 1e-3f);
}

TEST_F(HDCarTest, TheLocalCarsCommandsGoToItsModel) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    Vehicle& car = local.vehicle;
    // Without an Ignition control of the player's, the ignition starts on.
    EXPECT_EQ(gHDVehicle.ignition, 1);
    EXPECT_EQ(car.StopEngine(), kControlLocal);
    EXPECT_EQ(gHDVehicle.ignition, 0);
    car.StartEngine(true);
    EXPECT_EQ(gHDVehicle.ignition, 1);
    EXPECT_EQ(gHDVehicle.engineSpeed, gHDVehicle.idleSpeed[0]);
    car.HoldInPit(true);
    EXPECT_EQ(gHDVehicle.holdMode, 2);
    car.HoldInPit(false);
    EXPECT_EQ(gHDVehicle.holdMode, 0);
    car.SetRpmLimiter(true);
    EXPECT_TRUE(car.IsPitLimiterOn());
    EXPECT_EQ(gHDVehicle.requests.soundCount, 0) << "silent";
    car.SetFuel(12.5f);
    EXPECT_EQ(gHDVehicle.fuel, 12.5);

    // The brake-bias keys step the model's bias and show the split, front then rear.
    gMessageCenter.Clear();
    StepHDBrakeBias(1);
    ASSERT_EQ(gMessageCenter.Count(), 1);
    EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "BRAKE BIAS 59.5:40.5");
    gHDVehicle.rearBrakeSetting.index = gHDVehicle.rearBrakeSetting.count - 1;
    StepHDBrakeBias(1);
    ASSERT_EQ(gMessageCenter.Count(), 1) << "the centre is cleared first";
    EXPECT_STREQ(gMessageCenter.GetLine(0)->text, "BRAKE BIAS 55.0:45.0");

    // The model's requests reach the game: a sound on the car's set, a retirement reason kept once.
    // The gear-change pseudo-slots become one of the three variants of their kind.
    car.sounds = VehicleSoundState();
    car.sounds.localCar = 1;
    gHDVehicle.requests.AddSound(HDCarRequests::kSoundStarter, 2, 1.0f, 1.0f);
    gHDVehicle.requests.AddSound(HDCarRequests::kSoundShiftUp, 0, 1.0f, 1.0f);
    gHDVehicle.requests.AddSound(HDCarRequests::kSoundShiftDown, 0, 1.0f, 1.0f);
    gHDVehicle.requests.Retire(9);
    TakeHDRequests(local);
    const VehicleSoundState::Request& starter = car.sounds.requests[VehicleSoundState::kSlotStarter];
    EXPECT_EQ(starter.pending, 1);
    EXPECT_EQ(starter.priority, 3) << "the local car's priority is raised";
    int ups = 0;
    int downs = 0;
    for (int k = 0; k < 3; ++k) {
        ups += car.sounds.requests[VehicleSoundState::kSlotShiftUp + k].pending;
        downs += car.sounds.requests[VehicleSoundState::kSlotShiftDown + k].pending;
    }
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(local.scoring.retirementReason, VehicleScoring::kRetiredFuel);
    EXPECT_EQ(gHDVehicle.requests.soundCount, 0);
}

TEST_F(HDCarTest, ForceFeedbackFeelsTheLocalCarsSteeringRack) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    gDynMan.viewed = gDynMan.player = &local;
    gHDVehicle.steeringFeedbackForce = 2500.0;
    gHDVehicle.wheels[0].slipUsage = 0.75;
    gHDVehicle.wheels[1].slipUsage = 0.5;
    local.vehicle.steering = -0.25f;
    local.vehicle.wheels[3].spinRate = -80.0f;
    const ForceFeedbackCar car = gDynMan.ReadForceFeedbackCar();
    EXPECT_TRUE(car.viewedIsPlayer);
    EXPECT_EQ(car.controlType, kControlLocal);
    EXPECT_EQ(car.steeringRackForce, -2500.0) << "the tyres' lateral forces turn the wheels the other way";
    EXPECT_EQ(car.frontTireGrip[0], 0.75);
    EXPECT_EQ(car.frontTireGrip[1], 0.5);
    EXPECT_EQ(car.steeringInput, -0.25f);
    EXPECT_EQ(car.wheelRotationRate[3], -80.0f);
    EXPECT_EQ(car.frontWheelPresent[0], 1);
    const Vec3d up = gHDVehicle.chassis->orientation.Column(1);
    EXPECT_EQ(car.chassisOrientation[1][0], up.x);
    EXPECT_EQ(car.chassisOrientation[1][1], up.y);
    EXPECT_EQ(car.chassisOrientation[1][2], up.z);
}

TEST_F(HDCarTest, ABrakeWornThroughRetiresTheLocalCar) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    // A wheel spinning fast against its brake, its disc a hair above its failure thickness.
    HDWheel& wheel = gHDVehicle.wheels[0];
    wheel.spinRate = 1000.0;
    wheel.discThickness = wheel.failureThickness + 1e-9;
    wheel.brakeWearFactor = 1.0;
    // The car's brakes are held on at its start.
    ASSERT_EQ(gHDVehicle.holdMode, 1);
    local.vehicle.Update(0.0025f);
    EXPECT_EQ(wheel.discThickness, 0.0);
    EXPECT_EQ(wheel.brakeTorque, 0.0);
    EXPECT_EQ(local.scoring.retirementReason, VehicleScoring::kRetiredBrakes);
    EXPECT_EQ(wheel.events, 0) << "the step's events are taken";
    // The first reason stays.
    local.scoring.retirementReason = VehicleScoring::kRetiredEngine;
    wheel.discThickness = wheel.failureThickness + 1e-9;
    local.vehicle.Update(0.005f);
    EXPECT_EQ(local.scoring.retirementReason, VehicleScoring::kRetiredEngine);
}

TEST_F(HDCarTest, TheStepTakesTheGroundClockMenuWeatherAndWingsOfTheGame) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    gClock.timeScale = 30.0;
    gSession.overlayShown = true;
    gWeather.trackTemperature = 31.0f;
    gWeather.wetnessOnPath = 0.25f;
    GiveParts(local);
    local.vehicle.geometry.SetPartAttached(5, true); // true detaches
    const HDStepContext context = HDStepContextFor(local);
    EXPECT_EQ(context.ground, &gHatTree);
    EXPECT_EQ(context.timeScale, 30.0);
    EXPECT_TRUE(context.menuOverlay);
    EXPECT_EQ(context.trackTemperature, 31.0);
    EXPECT_EQ(context.wetnessOnPath, 0.25);
    EXPECT_TRUE(context.frontWingAttached);
    EXPECT_FALSE(context.rearWingAttached);
    gClock.timeScale = 1.0;
    gSession.overlayShown = false;
    gWeather.trackTemperature = 0.0f;
    gWeather.wetnessOnPath = 0.0f;
}

// The model is built with the most any of the track's surfaces loses of its grip in the wet (the road's
// DRY 1.0 against WET 0.8 here; gravel 0.6 against 0.5): its wet-track grip loss, by which the braking help
// slows the car in the wet, scales it by the tyre's wet grip over its dry grip.
TEST_F(HDCarTest, TheModelTakesTheTracksWetGripLoss) {
    EffectsTerrainScope terrain;
    ASSERT_TRUE(terrain.Ok());
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    EXPECT_NEAR(gHDVehicle.surfaceWetGripDrop, 0.2, 1e-6);
    const TireCompoundAxle& rear = gTireManager.Brand(0).Compound(gHDVehicle.compound).rear;
    EXPECT_NEAR(gHDVehicle.wetGripLoss,
                0.2 * (rear.wetLatLong[0] + rear.wetLatLong[1]) / (rear.dryLatLong[0] + rear.dryLatLong[1]),
                1e-6);
}

// A strip of mapped ground 20 m wide along z at height 0 for the life of the object, with "Crash Recovery"
// on; both put back after.
class RecoveryGround {
public:
    RecoveryGround() {
        HatMesh mesh;
        ground_test::AddStripX(mesh, -10.0, 10.0, -100.0, 100.0, 0.0, 5.0);
        ground_test::BuildTree(gHatTree, mesh, GroundMaterials());
        gPlayerFile.crashRecovery.value = true;
    }
    ~RecoveryGround() {
        gHatTree.Clear();
        gPlayerFile.crashRecovery.value = saved_;
    }
    RecoveryGround(const RecoveryGround&) = delete;
    RecoveryGround& operator=(const RecoveryGround&) = delete;

private:
    const bool saved_ = gPlayerFile.crashRecovery.value;
};

// The local car lost off the mapped ground as it tumbled (past a wall's end, say) goes back to where it last
// stood, upright on its heading and at rest, and stays on the ground there: put back on its side it would
// stand in the ground and be thrown out of it.
TEST_F(HDCarTest, ACarLostOffTheMappedGroundGoesBackUprightAndStaysOnTheGround) {
    const RecoveryGround ground;
    VehicleSlot& local = DemoCar(0, kControlLocal);
    GiveParts(local);
    Vehicle& car = local.vehicle;
    car.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    const float start[3] = {0.0f, 0.3f, 0.0f};
    car.SetPose(start, EulerAngles{0.0f, 0.5f, 0.0f});
    float t = 0.0f;
    const auto step = [&](float seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 400.0f); ++i) {
            t += 0.0025f;
            car.Update(t);
        }
    };
    step(1.0f);
    car.CheckFlipRecovery(0.125f);
    ASSERT_EQ(car.hasGoodPosition, 1);
    const float stood[3] = {car.position[0], car.position[1], car.position[2]};
    // Over the strip's edge on its side, falling and turning.
    const float beyond[3] = {14.0f, 0.6f, 3.0f};
    car.SetPose(beyond, EulerAngles{0.3f, 0.5f, 1.8f});
    step(0.1f);
    for (int w = 0; w < 4; ++w) {
        ASSERT_LT(car.wheels[w].patch, 0) << w;
    }
    car.CheckFlipRecovery(0.125f);
    EXPECT_NEAR(car.position[0], stood[0], 0.05f);
    EXPECT_NEAR(car.position[2], stood[2], 0.05f);
    EXPECT_GT(car.orientation.m[1][1], 0.999f) << "upright";
    EXPECT_NEAR(car.angles.yaw, 0.5f, 0.05f) << "on its heading";
    EXPECT_EQ(car.velocity[0], 0.0f);
    // It settles where it stood: never thrown up, on its wheels, its weight on its tyres.
    float highest = -1e9f;
    for (int i = 0; i < 4; ++i) {
        step(0.25f);
        highest = std::max(highest, car.position[1]);
    }
    EXPECT_LT(highest, stood[1] + 0.1f);
    EXPECT_GT(car.orientation.m[1][1], 0.99f);
    double load = 0.0;
    for (const HDWheel& wheel : gHDVehicle.wheels) {
        load += wheel.load;
    }
    const double weight = gHDVehicle.totalMass * 9.81;
    EXPECT_NEAR(load, weight, 0.1 * weight);
}

// A car hanging over the edge of the mapped ground with two wheels and moving on away from it is turned back
// towards where it last stood, at half that speed; moving back already, it is left alone.
TEST_F(HDCarTest, ACarHalfOffTheMappedGroundIsTurnedBackTowardsWhereItStood) {
    const RecoveryGround ground;
    VehicleSlot& slot = DemoCar(1, kControlAI);
    GiveParts(slot);
    Vehicle& car = slot.vehicle;
    car.LoadPhysics();
    const float start[3] = {0.0f, 0.3f, 0.0f};
    car.SetPose(start, EulerAngles{0.0f, 0.0f, 0.0f});
    for (LightWheel& wheel : car.wheels) {
        wheel.patch = 3;
    }
    car.CheckFlipRecovery(0.125f);
    ASSERT_EQ(car.hasGoodPosition, 1);
    const float edge[3] = {9.5f, 0.3f, 0.0f};
    car.SetPose(edge, EulerAngles{0.0f, 0.0f, 0.0f});
    car.wheels[0].patch = car.wheels[2].patch = -1; // the left wheels (+x) over the edge
    struct Case {
        float away; // m/s along +x
        float after;
    };
    for (const Case& c : {Case{4.0f, -2.0f}, Case{-3.0f, -3.0f}}) {
        SCOPED_TRACE(c.away);
        car.SetPose(edge, EulerAngles{0.0f, 0.0f, 0.0f});
        for (int k = 0; k < 3; ++k) {
            car.velocity[k] = car.angularVelocity[k] = car.localVelocity[k] = 0.0f;
        }
        car.velocity[0] = c.away;
        car.localVelocity[0] = c.away; // the car's left is +x at heading 0
        car.CheckFlipRecovery(0.125f);
        EXPECT_NEAR(car.velocity[0], c.after, 0.15f);
        EXPECT_NEAR(car.position[0], 9.5f, 1e-4f) << "it is not moved, only turned back";
    }
}

} // namespace
