// The race operations of a Vehicle on cars of the slots: the AI car's upkeep (failures, brake temperatures,
// fuel), flip recovery, stuck removal and the placement queries. The globals they read are put back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "collision_world.h"
#include "engine/actor_manager.h"
#include "game/commentary_stats.h"
#include "game/random_table.h"
#include "physics/car/vehicle_params.h"
#include "physics_support/ground_fixtures.h"
#include "slots_fixture.h"
#include "track/session_rules.h"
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
        raceTimeScale_ = gSessionRules.lapsScale;
        air_ = gWeather.airTemperature;
        gRandomTable.SeedWith(7, 11);
    }
    void TearDown() override {
        gPlayerFile.crashRecovery.value = crashRecovery_;
        gPlayerFile.vehicleRemoval.value = vehicleRemoval_;
        gPlayerFile.noAIControl.value = noAIControl_;
        gSessionRules.lapsScale = raceTimeScale_;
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
        gSessionRules.lapsScale = c.scale;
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
        for (const auto& source : v.geometry.smoke.sources) {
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

// The lap distance: the current waypoint's, plus the car's offset along the path between its neighbours,
// kept within the lap (wrapped once across the line, never outside 0..the lap length); 0 without a path.
TEST_F(VehicleRace, TheLapDistanceFollowsTheCarAlongThePathAndWrapsAtTheLine) {
    Vehicle& car = AICar(3).vehicle;
    EXPECT_EQ(car.GetLapDistance(), 0.0f) << "no path";
    // Five waypoints 10 m apart along -z, the third at the start line; a lap of 300 m.
    gAIDatabase.lapLength = 300.0f;
    gAIDatabase.waypoints.resize(5);
    const float laps[5] = {280.0f, 290.0f, 0.0f, 10.0f, 20.0f};
    for (int i = 0; i < 5; ++i) {
        Waypoint& w = gAIDatabase.waypoints[static_cast<size_t>(i)];
        w.position[2] = -10.0f * static_cast<float>(i - 2);
        w.lapDistance = laps[i];
        w.branchId = 0;
        w.previous = i > 0 ? &gAIDatabase.waypoints[static_cast<size_t>(i - 1)] : nullptr;
        w.next = i < 4 ? &gAIDatabase.waypoints[static_cast<size_t>(i + 1)] : nullptr;
    }
    const struct {
        float z;
        float distance;
    } cases[] = {{-10.0f, 10.0f}, {-13.0f, 13.0f}, {-1.0f, 1.0f}, {1.0f, 299.0f}, {12.0f, 288.0f}};
    for (const auto& c : cases) {
        car.position[2] = c.z;
        car.currentWaypoint = nullptr;
        EXPECT_NEAR(car.GetLapDistance(), c.distance, 1e-4f) << c.z;
    }
}

// A timing line crossed between two ticks is timed back from the last update to where the probe's point or
// the reference point passed the line's plane (the longer of the two), at most one all-car tick; a car not
// yet over it is timed at its last update.
TEST_F(VehicleRace, ALineCrossingIsTimedBackToWhereTheCarPassedTheLine) {
    Vehicle& car = AICar(3).vehicle;
    car.lastUpdateTime = 10.0f;
    for (LightWheel& w : car.wheels) {
        w.restHeight = w.centre[1] = 0.0f;
        w.radius = 0.3f;
    }
    car.geometry.referenceZ = -1.0f; // the reference point 1 m ahead of the car's origin
    car.probePoints[4][0] = car.probePoints[4][1] = 0.0f;
    car.probePoints[4][2] = -2.0f; // the front probe 2 m ahead
    // Straight on at 40 m/s, not turning, whatever an earlier test left in the slot.
    car.orientation = EulerToMatrix(EulerAngles{0.0f, 0.0f, 0.0f});
    for (int k = 0; k < 3; ++k) {
        car.position[k] = car.angularVelocity[k] = car.localVelocity[k] = 0.0f;
    }
    car.localVelocity[2] = -40.0f;
    // The line is the plane z = 0, facing the way the car goes (-z).
    CollisionEvent event;
    event.probeIndex = 4;
    event.normal = Vector3{0.0f, 0.0f, -1.0f};
    // The car's origin along z: the reference point lies 1 m and the probe's point 2 m ahead of it.
    const struct {
        float z;
        float crossing; // s
    } cases[] = {
        {1.8f, 9.995f},  // the probe 0.2 m past the line: 0.005 s ago
        {1.5f, 9.9875f}, // the probe 0.5 m past, the reference point not yet over
        {0.0f, 9.975f},  // 2 m past: 0.05 s ago, held to one tick back
        {2.5f, 10.0f},   // neither over the line yet
    };
    for (const auto& c : cases) {
        car.position[2] = c.z;
        EXPECT_NEAR(car.GetLineCrossingTime(event), c.crossing, 1e-5f) << c.z;
    }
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
    // Full strength, whatever strength an earlier session gave the slot's car.
    v.aiGripFactor = 1.0f;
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
    EXPECT_NEAR(v.geometry.wheels[0].glow, 0.5f, 1e-4f);
    // Braking hard heats the front; the rear, idle, cools towards the air.
    v.wheels[0].spinRate = v.wheels[1].spinRate = -50.0f;
    v.wheels[0].brakeTorque = v.wheels[1].brakeTorque = 2000.0f;
    v.brakes[1] = LightBrakeAxle{2000.0f, 10.0f, 0.01f, 0.05f, 0.0f};
    v.UpdateAIBrakeTemperatures(0.125f);
    EXPECT_GT(v.wheels[0].brakeTemperature, 1148.16f);
    EXPECT_EQ(v.wheels[1].brakeTemperature, v.wheels[0].brakeTemperature);
    EXPECT_LT(v.wheels[2].brakeTemperature, 1148.16f);
    // Cooled below 750 degrees no brake glows, whatever a replay showed on the car meanwhile, and a brake
    // heated again glows again.
    for (LightWheel& wheel : v.wheels) {
        wheel.brakeTemperature = 400.0f;
    }
    v.UpdateAIBrakeTemperatures(0.0f);
    v.SetControl(kControlReplay, false);
    for (VehicleGeometry::Wheel& shown : v.geometry.wheels) {
        shown.glow = 0.75f;
    }
    v.SetControl(kControlAI, false);
    v.UpdateAIBrakeTemperatures(0.0f);
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(v.geometry.wheels[w].glow, 0.0f) << "wheel " << w;
    }
    // The axle's brakes share a temperature: the rear ones heated.
    v.wheels[2].brakeTemperature = v.wheels[3].brakeTemperature = 1148.16f;
    v.UpdateAIBrakeTemperatures(0.0f);
    EXPECT_EQ(v.geometry.wheels[0].glow, 0.0f);
    EXPECT_NEAR(v.geometry.wheels[2].glow, 0.5f, 1e-4f);
    EXPECT_NEAR(v.geometry.wheels[3].glow, 0.5f, 1e-4f);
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
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseRacing;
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
    gCommentaryStats.Reset();
    gClock.sessionTime = 42.0;
    v.RemoveIfStuck(0.125f);
    EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRetired);
    EXPECT_EQ(v.failureState, 2);
    EXPECT_EQ(gCommentaryStats.cars[6].removedTime, 42.0f) << "the commentary hears the car was taken away";
    // A car whose stalled engine is to start again is waiting, not stuck.
    VehicleSlot& stalled = AICar(8);
    stalled.vehicle.position[0] = stalled.vehicle.position[2] = 100.0f;
    stalled.ai.stallRestartTime = 60.0f;
    for (int i = 0; i < 40; ++i) {
        stalled.vehicle.RemoveIfStuck(0.125f);
    }
    EXPECT_EQ(stalled.scoring.status, VehicleScoring::kStatusRunning);
    // A car that moves more than a metre starts again.
    VehicleSlot& other = AICar(7);
    for (int i = 0; i < 20; ++i) {
        other.vehicle.position[0] = 100.0f + static_cast<float>(i) * 1.5f;
        other.vehicle.RemoveIfStuck(0.125f);
    }
    EXPECT_EQ(other.scoring.status, VehicleScoring::kStatusRunning);
}

// Outside the race a car standing still past the removal time is taken away (its failure state, the
// commentary) but stays in the session: it neither retires nor gets a retirement reason.
TEST_F(VehicleRace, AStuckCarOutsideTheRaceStaysInItsSession) {
    gPlayerFile.vehicleRemoval.value = 2.0f;
    const int32_t sessions[] = {kSessionPractice1, kSessionQualify, kSessionWarmup};
    int slot = 6;
    for (const int32_t session : sessions) {
        SCOPED_TRACE(session);
        gGame.sessionType = session;
        VehicleSlot& car = AICar(slot++);
        Vehicle& v = car.vehicle;
        v.position[0] = v.position[2] = 100.0f; // away from its garage spot
        v.RemoveIfStuck(0.125f);
        gCommentaryStats.Reset();
        gClock.sessionTime = 42.0;
        for (int i = 0; i < 17; ++i) {
            v.RemoveIfStuck(0.125f);
        }
        EXPECT_EQ(v.failureState, 2) << "taken away";
        EXPECT_EQ(gCommentaryStats.cars[car.index].removedTime, 42.0f);
        EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRunning);
        EXPECT_EQ(car.scoring.retirementReason, 0);
    }
}

// A finished AI car left standing: after 15 s its smoke stops and, in a race only, its driver gets out (the
// graphics' driver switch off, the view mode applied again).
TEST_F(VehicleRace, AFinishedAICarsDriverLeavesItAfterFifteenSecondsInARace) {
    for (const bool race : {false, true}) {
        gGame.sessionType = race ? kSessionRace : kSessionPractice1;
        VehicleSlot& car = AICar(race ? 11 : 10);
        Vehicle& v = car.vehicle;
        v.geometry.driverPresent = 1;
        car.scoring.status = VehicleScoring::kStatusFinished;
        v.engineEffects[0] = 0.5f;
        for (int i = 0; i < 120; ++i) {
            v.RemoveIfStuck(0.125f);
        }
        EXPECT_EQ(v.geometry.driverPresent, 1) << "15 s exactly";
        EXPECT_EQ(v.engineEffects[0], 0.5f);
        v.RemoveIfStuck(0.125f);
        EXPECT_EQ(v.engineEffects[0], 0.0f);
        EXPECT_EQ(v.geometry.driverPresent, race ? 0 : 1) << race;
        EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusFinished);
    }
}

// A remote car is left to the machine that drives it: standing still past the removal time, even on its
// side, it is neither taken away nor set upright here.
TEST_F(VehicleRace, ARemoteCarIsNeitherTakenAwayNorSetUprightHere) {
    gPlayerFile.crashRecovery.value = true;
    gPlayerFile.vehicleRemoval.value = 2.0f;
    VehicleSlot& car = AddCar(12, kControlRemote);
    Vehicle& v = car.vehicle;
    const EulerAngles onItsSide{0.0f, 0.7f, 1.5f};
    v.angles = onItsSide;
    v.orientation = EulerToMatrix(onItsSide);
    v.position[0] = v.position[2] = 100.0f; // away from its garage spot
    // Through the frames' physics ticks, twice the removal time.
    for (int c = 1; c <= 400; ++c) {
        gClock.sessionTime = c * 0.01;
        gDynMan.Update();
    }
    EXPECT_EQ(car.scoring.status, VehicleScoring::kStatusRunning);
    EXPECT_EQ(v.failureState, 0);
    EXPECT_LT(v.orientation.m[1][1], 0.7f) << "a remote car follows its states; it is not set upright here";
}

TEST_F(VehicleRace, TheAIsStrengthScalesGripAndByItsBitsPowerGearingAndFuel) {
    const int32_t saved = gPlayerFile.aiPowerCalibration.value;
    VehicleSlot& car = AICar(9);
    Vehicle& v = car.vehicle;
    // Full strength to start from, whatever strength an earlier session gave the slot's car.
    v.aiGripFactor = 1.0f;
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

namespace garage_walk {

using namespace collision_world;

// The lines the timing response heard of, in order, with where the car stood and its placement flag then.
struct Crossing {
    std::string line;
    float x = 0.0f;
    float z = 0.0f;
    uint8_t placementFlag = 0;
};
std::vector<Crossing> gCrossings;
int gWalkSlot = 0;

int32_t RecordCrossing(const CollisionEvent& event) {
    const VehicleSlot& slot = gDynMan.slots[gWalkSlot];
    // Several probes of one step may cross the same line: one crossing.
    if (gCrossings.empty() || gCrossings.back().line != event.hitInstance->name ||
        gCrossings.back().z != slot.vehicle.position[2]) {
        gCrossings.push_back({event.hitInstance->name, slot.vehicle.position[0], slot.vehicle.position[2],
                              slot.scoring.placementFlag});
    }
    return 0;
}

// A straight track along -z (waypoints every 10 m at x = 0, main path) with its pit lane beside it (x = 20,
// branch 1; every main waypoint's cross link is the pit-lane one beside it). Sectors along both: 1 down to
// z = -10, 2 down to z = -70, then 0. The second sector line crosses both at z = -15, the finish line at
// z = -75; the garage stands in the pit lane at z = -52. The timing lines report their crossings as the
// game's timing response would.
class MoveToGarageTest : public CollisionWorldTest {
protected:
    static constexpr int kSlot = 5;
    static constexpr int kCount = 12;

    void SetUp() override {
        CollisionWorldTest::SetUp();
        savedActors_ = gEngineRecords.actorManager;
        gEngineRecords.actorManager = &actors_;
        ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
        ASSERT_EQ(engine_.AddResponse("TIMING", RecordCrossing, 0), kEngineOk);
        for (const auto& [name, z] : {std::pair{"XSECTOR2", -15.0f}, std::pair{"XFINISH", -75.0f}}) {
            Instance* line = Static(name, Quad({-10.0f, -1.0f, z}, {30.0f, -1.0f, z}, {30.0f, 3.0f, z},
                                               {-10.0f, 3.0f, z}, {0.0f, 0.0f, 1.0f}));
            ASSERT_EQ(engine_.BindResponse(line, "VEHICLE", "TIMING"), kEngineOk);
        }
        BuildWorld();

        std::vector<Waypoint>& path = gAIDatabase.waypoints;
        path.resize(2 * kCount);
        for (int lane = 0; lane < 2; ++lane) {
            for (int i = 0; i < kCount; ++i) {
                Waypoint& w = path[static_cast<size_t>(lane * kCount + i)];
                w.position[0] = 20.0f * static_cast<float>(lane);
                w.position[2] = -10.0f * static_cast<float>(i);
                w.branchId = lane;
                w.score = i <= 1 ? 1 : (i <= 7 ? 2 : 0);
                w.previous = i > 0 ? &w - 1 : nullptr;
                w.next = i + 1 < kCount ? &w + 1 : nullptr;
                w.branch = lane == 0 ? &w + kCount : &w - kCount;
                w.lateral[0] = 1.0f;
                w.widths[0] = w.widths[1] = 5.0f;
                w.drivableWidths[0] = w.drivableWidths[1] = 8.0f;
                std::copy(std::begin(w.position), std::end(w.position), std::begin(w.racingPoint));
            }
        }
        garage_.position[0] = 20.0f;
        garage_.position[2] = -52.0f;
        garage_.angles = EulerAngles{0.0f, 0.4f, 0.0f};
        gAIDatabase.garageSpots = {{garage_}};

        gWalkSlot = kSlot;
        gCrossings.clear();
        gGame.racePhase = kPhaseRacing;
        gGame.sessionType = kSessionPractice1;
    }

    void TearDown() override {
        gEngineRecords.actorManager = savedActors_;
        CollisionWorldTest::TearDown();
    }

    // The demo car standing at (x, z), its scoring in the sector, its garage the path's one.
    Vehicle& CarAt(float x, float z, int sector) {
        Vehicle& car = Car(kSlot, kControlAI, x, z, 0.0f, 0.0f);
        EXPECT_EQ(engine_.AttachActor(car.geometry.body.instance, "VEHICLE", 0), kEngineOk);
        car.StoreProbeOrigin();
        VehicleSlot& slot = gDynMan.slots[kSlot];
        slot.pitIndex = 0;
        slot.garageIndex = 0;
        slot.scoring.currentSector = sector;
        return car;
    }

    SpotPose garage_;
    Engine engine_;
    ActorManager actors_;
    ActorManager* savedActors_ = nullptr;
};

// A car on the track in sector 1 (though already past the second sector line, which did not time it) is
// walked from where its sector began into the pit lane, past its garage to the first waypoint after the
// finish line: the second sector line, then the finish line time it there, in order, each once, with its
// placement flag set. It is left there turned as in its garage, its probe hits cleared.
TEST_F(MoveToGarageTest, ACarIsWalkedThroughThePitLaneAndTimedByTheLinesOnTheWay) {
    Vehicle& car = CarAt(0.0f, -22.0f, 1);
    car.MoveToGarage();
    ASSERT_EQ(gCrossings.size(), 2u);
    EXPECT_EQ(gCrossings[0].line, "XSECTOR2");
    EXPECT_EQ(gCrossings[0].x, 20.0f) << "in the pit lane";
    EXPECT_EQ(gCrossings[0].z, -20.0f);
    EXPECT_EQ(gCrossings[1].line, "XFINISH");
    EXPECT_EQ(gCrossings[1].z, -80.0f);
    for (const Crossing& c : gCrossings) {
        EXPECT_EQ(c.placementFlag, 1);
    }
    EXPECT_EQ(car.position[0], 20.0f);
    EXPECT_EQ(car.position[2], -80.0f);
    EXPECT_EQ(car.angles.yaw, 0.4f);
    for (int i = 0; i < Vehicle::kProbeCount; ++i) {
        EXPECT_EQ(car.geometry.body.instance->GetProbeHit(i, nullptr), 0) << i;
    }
}

// Nothing moves the car when it stands within 0.5 m of its garage spot, when the session's rules do not
// apply to it, when it is in the pit lane but the path from it to its garage leaves the pit lane, or when it
// has no garage spot.
TEST_F(MoveToGarageTest, ACarNearItsGarageOrOutsideTheRulesOrOffThePitLaneStays) {
    const struct Case {
        const char* what;
        float x, z; // m, where the car's reference point stands
        int phase;
        uint8_t inPitLane;
    } cases[] = {
        {"0.4 m from the garage", 20.0f, -52.4f, kPhaseRacing, 0},
        {"before the start", 0.0f, -22.0f, kPhaseBeforeStart, 0},
        {"in the pit lane by its state, on the track", 0.0f, -22.0f, kPhaseRacing, 1},
        {"without a garage spot", 0.0f, -22.0f, kPhaseRacing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCrossings.clear();
        Vehicle& car = CarAt(0.0f, 0.0f, 2);
        const float spot[3] = {c.x, 0.0f, c.z};
        car.SetPose(spot, garage_.angles);
        gGame.racePhase = c.phase;
        car.pit.inPitLane = c.inPitLane;
        const bool noGarage = c.what == std::string("without a garage spot");
        gAIDatabase.garageSpots = {{noGarage ? SpotPose() : garage_}};
        float before[3];
        std::copy(std::begin(car.position), std::end(car.position), before);
        car.MoveToGarage();
        EXPECT_TRUE(gCrossings.empty());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(car.position[k], before[k]);
        }
        car.pit.inPitLane = 0;
        gGame.racePhase = kPhaseRacing;
    }
}

// The placement before a car is put at its start takes a local or AI car outside a race back to its
// garage and only arms a lap it was timing; in a race it stays.
TEST_F(MoveToGarageTest, PlacementOutsideARaceTakesTheCarToItsGarageFirst) {
    for (const int session : {kSessionPractice1, kSessionRace}) {
        SCOPED_TRACE(session);
        gCrossings.clear();
        gGame.sessionType = session;
        Vehicle& car = CarAt(0.0f, -22.0f, 1);
        VehicleScoring& scoring = gDynMan.slots[kSlot].scoring;
        scoring.timingState = VehicleScoring::kTimingLap;
        scoring.ResetForPlacement();
        const bool walked = session != kSessionRace;
        EXPECT_EQ(gCrossings.size(), walked ? 2u : 0u);
        EXPECT_EQ(car.position[2], walked ? -80.0f : -22.0f);
        EXPECT_EQ(scoring.timingState, walked ? VehicleScoring::kTimingArmed : VehicleScoring::kTimingLap);
    }
}

} // namespace garage_walk
