// The race operations of a Vehicle on cars of the slots: the AI car's upkeep (failures, brake temperatures,
// fuel), flip recovery, stuck removal and the placement queries. The globals they read are put back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "game/random_table.h"
#include "physics/car/vehicle_params.h"
#include "physics_support/ground_fixtures.h"
#include "slots_fixture.h"
#include "track/weather.h"
#include "vehicle/hat_ground.h"

namespace {

class VehicleRace : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        crashRecovery_ = gPlayerFile.crashRecovery.value;
        vehicleRemoval_ = gPlayerFile.vehicleRemoval.value;
        noAIControl_ = gPlayerFile.noAIControl.value;
        raceTimeScale_ = gSteward.raceTimeScale;
        air_ = gWeather.airTemperature;
        gRandomTable.SeedWith(7, 11);
    }
    void TearDown() override {
        gPlayerFile.crashRecovery.value = crashRecovery_;
        gPlayerFile.vehicleRemoval.value = vehicleRemoval_;
        gPlayerFile.noAIControl.value = noAIControl_;
        gSteward.raceTimeScale = raceTimeScale_;
        gWeather.airTemperature = air_;
        gRandomTable.SeedWith(1, 0);
        SlotsTest::TearDown();
    }
    // An AI car whose light model has an engine: rev limit 2000 rad/s, a torque table of two rows.
    VehicleSlot& AICar(int slot) {
        VehicleSlot& car = AddCar(slot, kControlAI);
        Vehicle& v = car.vehicle;
        v.revLimit = 2000.0f;
        v.torqueTable.assign(2, LightTorqueEntry{-30.0f, 300.0f});
        v.fuel = 50.0f;
        v.baseMass = 600.0f;
        return car;
    }

    bool crashRecovery_ = false;
    float vehicleRemoval_ = 0.0f;
    int32_t noAIControl_ = 0;
    float raceTimeScale_ = 1.0f;
    float air_ = 0.0f;
};

TEST_F(VehicleRace, FailureTimersFollowTheFailureRate) {
    VehicleParams params;
    params.engine.lifetimeAvg = 5000.0;
    params.engine.lifetimeVar = 0.0;
    const struct {
        int32_t rate;
        bool race;
        float scale;
        float timer;
    } cases[] = {
        {0, false, 1.0f, FLT_MAX},  {3, false, 1.0f, FLT_MAX}, {1, false, 1.0f, 15000.0f},
        {2, false, 0.5f, 15000.0f}, {2, true, 0.5f, 30000.0f}, {1, true, 0.5f, 15000.0f},
    };
    VehicleSlot& car = AICar(1);
    for (const auto& c : cases) {
        gPlayerFile.failureRate[0].value = c.rate;
        gGame.sessionType = c.race ? kSessionRace : kSessionPractice1;
        gSteward.raceTimeScale = c.scale;
        car.vehicle.SetUpAIFailures(params);
        for (const float timer : car.vehicle.failureTimers) {
            EXPECT_EQ(timer, c.timer) << c.rate << " " << c.race;
        }
    }
}

TEST_F(VehicleRace, AnEngineFailureWaitsForHighRevsAndThenShowsOrKills) {
    VehicleSlot& car = AICar(2);
    Vehicle& v = car.vehicle;
    for (float& t : v.failureTimers) {
        t = FLT_MAX;
    }
    v.failureTimers[Vehicle::kFailureEngine] = 0.5f;
    v.engineSpeed = 800.0f; // idling below half the rev limit
    v.UpdateAIFuel(1.0f);
    EXPECT_EQ(v.failureTimers[Vehicle::kFailureEngine], 0.0f) << "it waits";
    EXPECT_EQ(car.scoring.retirementReason, VehicleScoring::kRetiredEngine);
    v.UpdateAIFuel(1.0f);
    EXPECT_EQ(v.failureTimers[Vehicle::kFailureEngine], 0.0f) << "and tries again every second";
    EXPECT_GT(v.torqueTable[1].throttleSpan, 299.0f);
    // At high revs it happens: either a smoking engine that dies later or one that dies now.
    v.engineSpeed = 1500.0f;
    v.UpdateAIFuel(1.0f);
    const bool dead = v.failureState == 2;
    if (dead) {
        EXPECT_EQ(v.torqueTable[1].throttleSpan, 0.0f);
        EXPECT_GT(v.engineEffects[0] + v.engineEffects[1] + v.engineEffects[2], 0.0f);
    } else {
        EXPECT_FLOAT_EQ(v.torqueTable[1].throttleSpan, 270.0f);
        EXPECT_GE(v.failureTimers[Vehicle::kFailureEngine], 0.0f);
        EXPECT_TRUE(v.engineEffects[0] == -789.0f || v.engineEffects[1] == -789.0f ||
                    v.engineEffects[2] == -789.0f);
        // A level that follows the load shows it: half the throttle times the cube of the revs' share.
        v.throttle = 1.0f;
        v.engineSpeed = 1000.0f;
        v.UpdateEngineEffects();
        float shown = 0.0f;
        for (const auto& source : v.graphics.smoke.sources) {
            shown = std::max(shown, source.intensity);
        }
        EXPECT_FLOAT_EQ(shown, 0.5f * 0.125f);
    }
}

TEST_F(VehicleRace, FuelBurnsTheMassFollowsAndAnEmptyTankRetiresTheCar) {
    VehicleSlot& car = AICar(3);
    Vehicle& v = car.vehicle;
    v.fuelUsePerRevolution = 1e-4f;
    v.engineSpeed = 1000.0f;
    v.throttle = 0.5f;
    v.UpdateAIFuel(1.0f);
    EXPECT_FLOAT_EQ(v.fuel, 50.0f - 0.05f);
    EXPECT_FLOAT_EQ(v.mass, 600.0f + 0.75f * v.fuel);
    v.fuel = 0.01f;
    v.UpdateAIFuel(1.0f);
    EXPECT_EQ(v.fuel, 0.0f);
    EXPECT_EQ(car.scoring.retirementReason, VehicleScoring::kRetiredFuel);
}

// The wet reaches the computer-driven cars' tyres twice: the track's own grip falls from its dry to its wet
// value, and the tyres' grip from their dry to their wet figure.
TEST_F(VehicleRace, TheWetTrackTakesGripFromTheAICars) {
    const WeatherState savedState = gWeather;
    const float savedDry = gWeather.trackGripDry;
    const float savedWet = gWeather.trackGripWet;
    gWeather.trackGripDry = 1.0f;
    gWeather.trackGripWet = 0.8f;
    VehicleSlot& car = AICar(5);
    Vehicle& v = car.vehicle;
    for (LightWheel& wheel : v.wheels) {
        wheel.dryGrip = 2.0f;
        wheel.wetGrip = 1.6f;
        wheel.wear = 1.0f;
    }
    const struct {
        float wetness;
        float grip;
    } cases[] = {{0.0f, 2.0f}, {0.5f, 0.9f * 1.8f}, {1.0f, 0.8f * 1.6f}};
    for (const auto& c : cases) {
        gWeather.wetnessOnPath = c.wetness;
        v.UpdateAIFuel(0.0f);
        for (const LightWheel& wheel : v.wheels) {
            EXPECT_FLOAT_EQ(wheel.gripAtZeroLoad, c.grip) << c.wetness;
        }
    }
    static_cast<WeatherState&>(gWeather) = savedState;
    gWeather.trackGripDry = savedDry;
    gWeather.trackGripWet = savedWet;
}

TEST_F(VehicleRace, BrakesHeatWithTheirWorkCoolInTheAirAndGlowFrom750Degrees) {
    gWeather.airTemperature = 20.0f;
    VehicleSlot& car = AICar(4);
    Vehicle& v = car.vehicle;
    v.brakes[0] = LightBrakeAxle{3000.0f, 10.0f, 0.01f, 0.05f, 0.0f};
    for (LightWheel& wheel : v.wheels) {
        wheel.brakeTemperature = 1148.16f;
    }
    v.UpdateAIBrakeTemperatures(0.0f);
    EXPECT_NEAR(v.graphics.wheels[0].glow, 0.5f, 1e-4f);
    // Braking hard heats the front; the rear, idle, cools towards the air.
    v.wheels[0].spinRate = v.wheels[1].spinRate = -50.0f;
    v.wheels[0].brakeTorque = v.wheels[1].brakeTorque = 2000.0f;
    v.brakes[1] = LightBrakeAxle{2000.0f, 10.0f, 0.01f, 0.05f, 0.0f};
    v.UpdateAIBrakeTemperatures(0.125f);
    EXPECT_GT(v.wheels[0].brakeTemperature, 1148.16f);
    EXPECT_EQ(v.wheels[1].brakeTemperature, v.wheels[0].brakeTemperature);
    EXPECT_LT(v.wheels[2].brakeTemperature, 1148.16f);
}

TEST_F(VehicleRace, ACarOnItsSideIsSetUprightAfterFiveSecondsStandingStill) {
    gPlayerFile.crashRecovery.value = true;
    gPlayerFile.vehicleRemoval.value = 1000.0f;
    VehicleSlot& car = AICar(5);
    Vehicle& v = car.vehicle;
    const EulerAngles onItsSide{0.0f, 0.7f, 1.5f};
    v.angles = onItsSide;
    v.orientation = EulerToMatrix(onItsSide);
    v.velocity[0] = 2.0f;
    int checks = 0;
    while (v.orientation.m[1][1] < 0.7f && checks < 100) {
        v.CheckFlipRecovery(0.125f);
        ++checks;
    }
    EXPECT_EQ(checks, 41) << "5 s in steps of 0.125 s, then the next";
    EXPECT_NEAR(v.angles.yaw, 0.7f, 1e-5f) << "its heading kept";
    EXPECT_EQ(v.angles.roll, 0.0f);
    EXPECT_EQ(v.velocity[0], 0.0f);
    // Too fast to be set upright.
    v.angles = onItsSide;
    v.orientation = EulerToMatrix(onItsSide);
    v.velocity[2] = 6.0f;
    for (int i = 0; i < 60; ++i) {
        v.CheckFlipRecovery(0.125f);
    }
    EXPECT_LT(v.orientation.m[1][1], 0.7f);
}

TEST_F(VehicleRace, AStuckRunningCarIsRemovedAfterTheRemovalTime) {
    gPlayerFile.vehicleRemoval.value = 2.0f;
    VehicleSlot& car = AICar(6);
    Vehicle& v = car.vehicle;
    // At its garage spot (the origin, on a track without spots) a car is never removed.
    for (int i = 0; i < 40; ++i) {
        v.RemoveIfStuck(0.125f);
    }
    EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRunning);
    v.position[0] = v.position[2] = 100.0f;
    v.RemoveIfStuck(0.125f); // moved: the reference follows
    for (int i = 0; i < 16; ++i) {
        v.RemoveIfStuck(0.125f);
    }
    EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRunning);
    v.RemoveIfStuck(0.125f);
    EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRetired);
    EXPECT_EQ(v.failureState, 2);
    // A car that moves more than a metre starts again.
    VehicleSlot& other = AICar(7);
    for (int i = 0; i < 20; ++i) {
        other.vehicle.position[0] = 100.0f + static_cast<float>(i) * 1.5f;
        other.vehicle.RemoveIfStuck(0.125f);
    }
    EXPECT_EQ(other.scoring.status, VehicleScoring::kStatusRunning);
}

TEST_F(VehicleRace, TheAIsStrengthScalesGripAndByItsBitsPowerGearingAndFuel) {
    const int32_t saved = gPlayerFile.aiPowerCalibration.value;
    VehicleSlot& car = AICar(9);
    Vehicle& v = car.vehicle;
    v.forwardGears = 2;
    v.gearRatios[1] = 10.0f;
    v.gearRatios[2] = 7.0f;
    v.fuelUsePerRevolution = 1e-4f;
    for (LightWheel& wheel : v.wheels) {
        wheel.gripAtZeroLoad = 1.5f;
    }
    gPlayerFile.aiPowerCalibration.value = 1 | 2 | 4;
    v.SetAIPerformance(1.1f);
    EXPECT_FLOAT_EQ(v.wheels[2].gripAtZeroLoad, 1.65f);
    EXPECT_FLOAT_EQ(v.torqueTable[0].closedThrottle + v.torqueTable[0].throttleSpan,
                    std::pow(1.1f, 0.45f) * 270.0f);
    EXPECT_FLOAT_EQ(v.gearRatios[1], 10.0f / std::pow(1.1f, 0.27f));
    EXPECT_FLOAT_EQ(v.fuelUsePerRevolution, 1e-4f * std::pow(1.1f, 0.25f));
    EXPECT_EQ(v.aiGripFactor, 1.1f);
    // Relative to the factor in force: back to 1.0 undoes the grip, and without bits only the grip moves.
    gPlayerFile.aiPowerCalibration.value = 0;
    const float ratio = v.gearRatios[1];
    v.SetAIPerformance(1.0f);
    EXPECT_FLOAT_EQ(v.wheels[2].gripAtZeroLoad, 1.5f);
    EXPECT_EQ(v.gearRatios[1], ratio);
    gPlayerFile.aiPowerCalibration.value = saved;
}

TEST_F(VehicleRace, HeadingAlignmentIsTheCosineOfTheMotionToTheNose) {
    VehicleSlot& car = AICar(8);
    Vehicle& v = car.vehicle;
    EXPECT_EQ(v.GetHeadingAlignment(), 0.0f);
    v.velocity[2] = -10.0f; // forward at heading 0
    EXPECT_FLOAT_EQ(v.GetHeadingAlignment(), 1.0f);
    v.velocity[0] = 10.0f;
    v.velocity[2] = 0.0f;
    EXPECT_NEAR(v.GetHeadingAlignment(), 0.0f, 1e-6f);
    v.velocity[0] = 0.0f;
    v.velocity[2] = 5.0f;
    EXPECT_FLOAT_EQ(v.GetHeadingAlignment(), -1.0f);
}

} // namespace

namespace {

// A road 12 m wide along z at x = 60 (z -150 .. 150), 0.3 m high; nothing else is mapped ground.
class GroundSpotTest : public ::testing::Test {
protected:
    void SetUp() override {
        HatMesh mesh;
        ground_test::AddStripX(mesh, 54.0, 66.0, -150.0, 150.0, 0.3, 3.0);
        ground_test::BuildTree(tree_, mesh, GroundMaterials());
    }
    HatTree tree_;
};

TEST_F(GroundSpotTest, ASpotWithoutGroundMovesToTheNearestGroundTheWholeCarStandsOn) {
    // A spot over the road stays, whatever its height.
    float onRoad[3] = {60.0f, 5.0f, 10.0f};
    GroundSpot(tree_, onRoad);
    EXPECT_EQ(onRoad[0], 60.0f);
    EXPECT_EQ(onRoad[1], 5.0f);
    EXPECT_EQ(onRoad[2], 10.0f);
    // The origin (where a track without spots puts every car) goes onto the road, 3 m in from its edge.
    float origin[3] = {0.0f, 0.0f, 0.0f};
    GroundSpot(tree_, origin);
    EXPECT_GE(origin[0], 57.0f);
    EXPECT_LE(origin[0], 63.0f);
    EXPECT_NEAR(origin[2], 0.0f, 30.0f);
    EXPECT_NEAR(origin[1], 0.3f, 1e-4f);
    // Without a height tree nothing moves.
    HatTree empty;
    float anywhere[3] = {1.0f, 2.0f, 3.0f};
    GroundSpot(empty, anywhere);
    EXPECT_EQ(anywhere[0], 1.0f);
}

} // namespace
