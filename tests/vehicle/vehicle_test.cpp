/*
 * Tests a car as it lives in its slot: how its physics are set up and released, how it takes over
 * the result of the detailed model, and how its pose, control, gear and failure timers change.
 * Most tests work on the globals that the fixture provides, taking a slot's vehicle directly or
 * filling the slot through AddCar first when its kind of control matters. The mirror tests fill an
 * HDVehicleState, pass it to MirrorHDVehicle and compare the car's own fields with values worked
 * out by hand. The last tests check addresses instead of behaviour, so adding or reordering
 * members of the car can fail them although nothing it computes has changed.
 */
#include "vehicle/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>

#include "game/game_clock.h"
#include "slots_fixture.h"

namespace vehicle_test {

namespace {

using VehicleTest = SlotsTest;

// The number of passes is kept within 1 to 64, and the passes together make up 1/40 s. Two passes
// give steps of 1/80 s, with 1/120 s held ready for three. Zero or a negative number becomes one
// pass, which also keeps the division by n valid.
TEST_F(VehicleTest, LoadPhysicsLimitsTheLightModelsPasses) {
    struct Case {
        int passes;
        int n;
    };
    // 42.5 is exact in float as well as in double, so the car's copy of the time can be compared
    // for equality.
    gClock.sessionTime = 42.5;
    Vehicle& car = gDynMan.slots[0].vehicle;
    // An empty slot's car is only released.
    car.aiSubsteps = 5;
    // 5 is a marker: were the load to run its normal course for an empty slot, it would be
    // replaced by a pass count, and the update time would become 42.5.
    car.LoadPhysics();
    EXPECT_EQ(car.aiSubsteps, 5);
    EXPECT_EQ(car.lastUpdateTime, 0.0f);
    // Giving the slot a kind of control makes it occupied; from here on a load sets the values up.
    car.SetControl(kControlRemote, false);
    for (const Case& c : {Case{0, 1}, Case{-7, 1}, Case{2, 2}, Case{64, 64}, Case{100, 64}}) {
        SCOPED_TRACE(c.passes);
        // The threshold is handed over as a rate and kept as its square, so 0.05 becomes 0.0025.
        // The new pace takes effect in this call, without a separate LoadPhysics.
        car.SetLightModelPace({c.passes, 0.05f});
        EXPECT_EQ(car.aiSubsteps, c.n);
        EXPECT_FLOAT_EQ(car.aiSubstep, 1.0f / (40.0f * static_cast<float>(c.n)));
        EXPECT_FLOAT_EQ(car.stepForN, car.aiSubstep);
        EXPECT_FLOAT_EQ(car.stepForNPlusOne, 1.0f / (40.0f * static_cast<float>(c.n + 1)));
        EXPECT_FLOAT_EQ(car.rotationThresholdSquared, 0.0025f);
        EXPECT_EQ(car.lastUpdateTime, 42.5f);
    }
    // Without values from the physics file: two passes and a threshold of 0.03 rad/s.
    car.LoadPhysics();
    // The last pace set was 64 passes and 0.05, so a plain load goes back to the defaults instead
    // of keeping an earlier pace.
    EXPECT_EQ(car.aiSubsteps, 2);
    EXPECT_FLOAT_EQ(car.rotationThresholdSquared, 0.0009f);
}

TEST_F(VehicleTest, ReleasePhysicsStopsEverythingThatMoves) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    car.velocity[0] = 3.0f;
    car.angularVelocity[1] = 1.0f;
    car.throttle = 1.0f;
    car.engineSpeed = 900.0f;
    car.gear = 3;
    car.torqueTable = {{1.0f, 2.0f}};
    car.wheels[2].spinRate = -40.0f;
    car.wheels[2].frictionUsage = 0.4f;
    car.wheels[2].radius = 0.33f;
    car.idleSpeed = 90.0f;
    car.ReleasePhysics();
    EXPECT_EQ(car.velocity[0], 0.0f);
    EXPECT_EQ(car.angularVelocity[1], 0.0f);
    EXPECT_EQ(car.throttle, 0.0f);
    EXPECT_EQ(car.engineSpeed, 0.0f);
    EXPECT_EQ(car.gear, 0);
    // -2 matches no gear, since reverse is -1 and neutral 0. The gear of 0 that the release leaves
    // therefore still differs from the previous one.
    EXPECT_EQ(car.previousGear, -2);
    EXPECT_TRUE(car.torqueTable.empty());
    EXPECT_EQ(car.wheels[2].spinRate, 0.0f);
    // Friction usage rests at 1, not 0, so clearing the wheel's moving state with zeros throughout
    // would be wrong.
    EXPECT_EQ(car.wheels[2].frictionUsage, 1.0f);
    // What the car is made of stays.
    EXPECT_EQ(car.wheels[2].radius, 0.33f);
    EXPECT_EQ(car.idleSpeed, 90.0f);
}

// Gives a model that is turned but otherwise has its default state. The element order is the same
// on both sides; only the type changes from float to double.
HDVehicleState TurnedModel(const EulerAngles& angles) {
    HDVehicleState hd;
    const Matrix3 m = EulerToMatrix(angles);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            hd.chassisOrientation[i][j] = m.m[i][j];
        }
    }
    return hd;
}

// MirrorHDVehicle has to undo EulerToMatrix. The sample pitches stay inside a quarter turn either
// way, where a matrix belongs to just one set of angles.
TEST_F(VehicleTest, MirrorRecoversTheAnglesOfTheChassis) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    for (const EulerAngles& angles :
         {EulerAngles{0.1f, 2.5f, -0.3f}, EulerAngles{-0.7f, -1.0f, 0.4f}, EulerAngles{0.0f, 3.0f, 0.0f}}) {
        car.MirrorHDVehicle(TurnedModel(angles));
        EXPECT_NEAR(car.angles.pitch, angles.pitch, 1e-5f);
        EXPECT_NEAR(car.angles.yaw, angles.yaw, 1e-5f);
        EXPECT_NEAR(car.angles.roll, angles.roll, 1e-5f);
    }
    // Nose straight down: the roll is 0 and the whole turn about y goes to the heading.
    HDVehicleState down;
    // Element [1][2] holds minus the sine of the pitch, so 1 there means a pitch of -90 degrees.
    // Yaw and roll then turn about the same axis and cannot be told apart, hence the fixed rule
    // that gives the whole turn to the yaw.
    const double m[3][3] = {{0.0, -1.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0, 0.0, 0.0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            down.chassisOrientation[i][j] = m[i][j];
        }
    }
    car.MirrorHDVehicle(down);
    EXPECT_NEAR(car.angles.pitch, -std::numbers::pi_v<float> / 2.0f, 1e-6f);
    EXPECT_EQ(car.angles.roll, 0.0f);
    // The expected yaw is a quarter turn, taken from the remaining elements of the matrix because
    // those that normally give it are zero here.
    EXPECT_NEAR(car.angles.yaw, std::atan2(1.0f, 0.0f), 1e-6f);
    // A rounding excess beyond 1 reads as straight down too, not as NaN.
    down.chassisOrientation[1][2] = 1.0000001;
    car.MirrorHDVehicle(down);
    EXPECT_FALSE(std::isnan(car.angles.pitch));
}

TEST_F(VehicleTest, MirrorPlacesTheReferencePointAndTurnsTheMotionIntoTheCarFrame) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    // The mass is the base mass plus 0.75 for each unit of fuel: 600 + 40 * 0.75 = 630. The
    // inverse has to be renewed along with it.
    car.baseMass = 600.0f;
    // Heading a quarter turn: the car's -z (forward) is the world's -x.
    HDVehicleState hd = TurnedModel({0.0f, std::numbers::pi_v<float> / 2.0f, 0.0f});
    // In the car's frame. With the car's z along the world's x, the offset of -2 becomes -2 in
    // world x, which puts the position at 100 - 2 = 98.
    hd.referencePoint[2] = -2.0;
    hd.chassisPosition[0] = 100.0;
    // 30 m/s along the world's -x is straight ahead for this heading, so it shows up as -30 in
    // local z and nothing sideways.
    hd.chassisVelocity[0] = -30.0;
    hd.chassisAngularVelocity[1] = 0.5;
    // Scaled by the mass factor on its way over: -4 * 0.5 = -2, seen in the world's x and the
    // car's z alike.
    hd.chassisAcceleration[0] = -4.0;
    hd.massFactor = 0.5;
    hd.fuel = 40.0;
    car.MirrorHDVehicle(hd);
    EXPECT_NEAR(car.position[0], 98.0f, 1e-5f);
    EXPECT_NEAR(car.localVelocity[2], -30.0f, 1e-4f);
    EXPECT_NEAR(car.localVelocity[0], 0.0f, 1e-4f);
    EXPECT_NEAR(car.angularVelocity[1], 0.5f, 1e-6f);
    EXPECT_NEAR(car.localAcceleration[2], -2.0f, 1e-5f);
    EXPECT_NEAR(car.acceleration[0], -2.0f, 1e-5f);
    EXPECT_EQ(car.fuel, 40.0f);
    EXPECT_EQ(car.mass, 630.0f);
    EXPECT_FLOAT_EQ(car.inverseMass, 1.0f / 630.0f);
}

// Wheels 0 and 1 are the front pair, 2 and 3 the rear. The four spins differ so that each drive
// type has its own mean: rear (-30 - 50) / 2 = -40, front (-10 - 20) / 2 = -15, all four -110 / 4
// = -27.5.
TEST_F(VehicleTest, MirrorAveragesTheDrivenWheelsAndKeepsTheEngineWithinItsLimit) {
    struct Case {
        int32_t driveType;
        float spin;
    };
    Vehicle& car = gDynMan.slots[0].vehicle;
    HDVehicleState hd;
    const double spins[4] = {-10.0, -20.0, -30.0, -50.0};
    for (int w = 0; w < 4; ++w) {
        hd.wheels[w].spinRate = spins[w];
    }
    for (const Case& c : {Case{Vehicle::kDriveRear, -40.0f}, Case{Vehicle::kDriveFront, -15.0f},
                          Case{Vehicle::kDriveAll, -27.5f}}) {
        car.driveType = c.driveType;
        car.MirrorHDVehicle(hd);
        EXPECT_FLOAT_EQ(car.drivenWheelSpin, c.spin) << c.driveType;
    }
    // The engine speed is held between 0 and the limit that arrives with the same state, so 1200
    // reads as 1000 and -5 as 0.
    hd.revLimit = 1000.0;
    hd.engineSpeed = 1200.0;
    car.MirrorHDVehicle(hd);
    EXPECT_EQ(car.engineSpeed, 1000.0f);
    hd.engineSpeed = -5.0;
    car.MirrorHDVehicle(hd);
    EXPECT_EQ(car.engineSpeed, 0.0f);
    // The car receives the product of the two, 0.5 * 0.8 = 0.4, not the raw steering input.
    hd.steering = 0.5;
    hd.steeringScale = 0.8;
    car.MirrorHDVehicle(hd);
    EXPECT_FLOAT_EQ(car.steering, 0.4f);
}

// Whether the engine has failed is decided by its remaining life. With life left, the mirror
// leaves the timer at 30 and shows no smoke, although the model already reports 0.8; at zero life
// the timer goes to -1, meaning off, and the 0.8 comes through.
TEST_F(VehicleTest, AFailedEngineStopsItsTimerAndShowsItsSmoke) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    HDVehicleState hd;
    hd.engineEffects[2] = 0.8;
    car.failureTimers[Vehicle::kFailureEngine] = 30.0f;
    car.MirrorHDVehicle(hd);
    EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], 30.0f);
    EXPECT_EQ(car.engineEffects[2], 0.0f);
    hd.engineLife = 0.0;
    car.MirrorHDVehicle(hd);
    EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], -1.0f);
    EXPECT_FLOAT_EQ(car.engineEffects[2], 0.8f);
}

TEST_F(VehicleTest, TheWaypointIsCachedWithinAQuarterMetre) {
    // Sized before the links are set: growing the vector later could move its elements and leave
    // next and previous pointing at freed memory.
    gAIDatabase.waypoints.resize(2);
    gAIDatabase.waypoints[0].position[0] = 0.0f;
    gAIDatabase.waypoints[1].position[0] = 0.4f;
    gAIDatabase.waypoints[0].next = &gAIDatabase.waypoints[1];
    gAIDatabase.waypoints[1].previous = &gAIDatabase.waypoints[0];
    Vehicle& car = gDynMan.slots[0].vehicle;
    EXPECT_EQ(car.GetCurrentWaypoint(), &gAIDatabase.waypoints[0]);
    // 0.2 m on it keeps the cached one although the other is nearer now.
    car.position[0] = 0.2f + 1e-3f;
    EXPECT_EQ(car.GetCurrentWaypoint(), &gAIDatabase.waypoints[0]);
    // Just 0.099 m from the previous call, but 0.3 m from where the last search was made. The
    // distance counts from that search, not from the last call; otherwise a slow car could creep
    // along forever with its first waypoint.
    car.position[0] = 0.3f;
    EXPECT_EQ(car.GetCurrentWaypoint(), &gAIDatabase.waypoints[1]);
}

// The reference point lies at the offset from the car's origin, turned with the car. SetPose takes
// the wanted place of that point and works back to the origin, and GetPose goes the other way, so
// the two must use the same offset.
TEST_F(VehicleTest, PoseIsTheReferencePointAndSetPosePutsItThere) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    car.wheels[0].restHeight = car.wheels[0].centre[1] = 0.1f;
    car.wheels[1].restHeight = car.wheels[1].centre[1] = 0.1f;
    car.wheels[0].radius = car.wheels[1].radius = 0.35f;
    car.geometry.referenceZ = -1.2f;
    float offset[3];
    // Height is the wheel's height less its radius, 0.1 - 0.35 = -0.25, the level where the tyres
    // touch the ground; z comes straight from the geometry.
    car.GetReferenceOffset(offset);
    EXPECT_FLOAT_EQ(offset[1], -0.25f);
    EXPECT_FLOAT_EQ(offset[2], -1.2f);

    const float target[3] = {5.0f, 1.0f, -7.0f};
    const EulerAngles angles{0.05f, 1.2f, -0.02f};
    float origin[3];
    // Worked out before the car is moved, to show that SetPose lands on the same origin as this
    // separate calculation.
    car.OriginForReferencePoint(target, angles, origin);
    Waypoint cached;
    car.currentWaypoint = &cached;
    car.SetPose(target, angles);
    EXPECT_EQ(car.currentWaypoint, nullptr);
    float reference[3];
    EulerAngles back;
    car.GetPose(reference, back);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(reference[i], target[i], 1e-5f);
        EXPECT_FLOAT_EQ(car.position[i], origin[i]);
    }
    // Exact equality holds because the angles are kept as given; recovering them from the matrix
    // would bring in rounding.
    EXPECT_EQ(back.yaw, 1.2f);
}

TEST_F(VehicleTest, SetControlOutsideTheRaceChangesTheKindAndNothingElse) {
    Vehicle& car = AddCar(0, kControlAI).vehicle;
    Waypoint cached;
    // The cached waypoint serves as a probe: placing a car clears it, so whether it survives tells
    // if SetControl has re-placed the car.
    car.currentWaypoint = &cached;
    gGame.state = kStateInit;
    car.SetControl(kControlLocal, true);
    EXPECT_EQ(car.control, kControlLocal);
    EXPECT_NE(car.currentWaypoint, nullptr);
    // In the race the car taken over is re-placed at its own pose.
    car.SetControl(kControlAI, false);
    // Changed after the car is handed back to the AI, so that the next call is the one takeover
    // made while the race runs.
    gGame.state = kStateRunning;
    car.SetControl(kControlLocal, true);
    EXPECT_EQ(car.currentWaypoint, nullptr);
}

// A received gear is limited by the car's number of forward gears and also by 14, the highest gear
// the state message can carry: with 40 gears, 20 becomes 14. Reverse passes unchanged, and a car
// without forward gears stays in neutral.
TEST_F(VehicleTest, ARemoteGearIsKeptWithinTheGearbox) {
    Vehicle& car = gDynMan.slots[0].vehicle;
    const float zero[3] = {};
    // The angles and the matrix are passed separately and must describe the same turn, here none.
    const Matrix3 identity = EulerToMatrix({0.0f, 0.0f, 0.0f});
    struct Case {
        int forwardGears;
        int received;
        int kept;
    };
    for (const Case& c : {Case{6, 14, 6}, Case{6, -1, -1}, Case{6, 3, 3}, Case{0, 5, 0}, Case{40, 20, 14}}) {
        car.forwardGears = c.forwardGears;
        car.SetKinematicState(zero, {0.0f, 0.0f, 0.0f}, identity, zero, zero, zero, c.received);
        EXPECT_EQ(car.gear, c.kept) << c.forwardGears << " " << c.received;
    }
}

// A running timer is cut to 0, so the failure is due at once instead of in 12 s. The failure rate
// setting gates this: at 0 the call changes nothing.
TEST_F(VehicleTest, MechanicalFailureBringsARunningAIFailureForward) {
    Vehicle& car = AddCar(0, kControlAI).vehicle;
    car.failureTimers[Vehicle::kFailureEngine] = 12.0f;
    gPlayerFile.failureRate[0].value = 0;
    car.MechanicalFailure();
    EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], 12.0f);
    gPlayerFile.failureRate[0].value = 1;
    car.MechanicalFailure();
    EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], 0.0f);
    // A timer that is not running stays off.
    car.failureTimers[Vehicle::kFailureEngine] = -1.0f;
    car.MechanicalFailure();
    EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], -1.0f);
}

// The cars of the collision world are stepped in list order on the all-car ticks.
using LooseObjectsTest = SlotsTest;

TEST_F(LooseObjectsTest, TheActiveListStepsFlaggedCarsAndMovesEveryCarsGraphics) {
    // Added out of numerical order, so that the list order 4, 9, 2 cannot be mistaken for the
    // order of the slots.
    for (int slot : {4, 9, 2}) {
        AddCar(slot, kControlRemote);
        gLooseObjectMan.AddVehicle(slot);
    }
    // Adding a car that is already listed changes nothing; a second entry would have it handled
    // twice in a tick.
    gLooseObjectMan.AddVehicle(9);
    ASSERT_EQ(gLooseObjectMan.ActiveCount(), 3);
    // Without this flag the car's own update is skipped, so its time stays 0, yet its graphics and
    // its collision record still follow to x = 7.
    gDynMan.slots[9].flags &= ~VehicleSlot::kFlagStepped;
    gDynMan.slots[9].vehicle.position[0] = 7.0f;
    gLooseObjectMan.Tick(1.5f);
    EXPECT_EQ(gDynMan.slots[4].vehicle.lastUpdateTime, 1.5f);
    EXPECT_EQ(gDynMan.slots[9].vehicle.lastUpdateTime, 0.0f);
    EXPECT_EQ(gDynMan.slots[9].vehicle.geometry.placedPosition[0], 7.0f);
    EXPECT_EQ(gLooseObjectMan.VehicleRecord(9).centre[0], 7.0f);

    // Removal swaps the last record into the gap.
    gLooseObjectMan.RemoveVehicle(4);
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 2);
    // Slot 4 held index 0, so slot 2, the last entry, moves there and the list reads 2, 9. Its
    // record must learn the new index, or its own later removal would take out the wrong entry.
    EXPECT_EQ(gLooseObjectMan.Active(0)->id, 2);
    EXPECT_EQ(gLooseObjectMan.VehicleRecord(2).activeIndex, 0);
    EXPECT_EQ(gLooseObjectMan.VehicleRecord(4).activeIndex, -1);
    // An index of -1 marks a car that is not listed, which makes a second removal harmless.
    gLooseObjectMan.RemoveVehicle(4);
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 2);
}

TEST_F(VehicleTest, WhatEveryPassReadsOfACarLiesInOneCacheLineAndTheCollisionStateInTwoMore) {
    // Each pass of the all-car tick sweeps every car; in a large field a car's lines are gone from the
    // first-level cache by the next pass, so what they all read is kept together, in every slot alike.
    const auto line = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / 64; };
    // Slot 1 besides slot 0 shows that the size of a slot keeps the alignment from one record to
    // the next; a size that is not a multiple of 64 would shift it.
    for (int slot : {0, 1, 103}) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const Vehicle& car = gDynMan.slots[slot].vehicle;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&car.owner) % 64, 0u);
        // For an array the last element is named: the line starts at owner, so an array placed
        // after it lies wholly inside once its end does.
        const void* const everyPass[] = {&car.slotIndex,
                                         &car.control,
                                         &car.stopped,
                                         &car.horn,
                                         &car.stillWheelEffects,
                                         &car.sparkingWheels,
                                         &car.coolBrakes,
                                         &car.tractionLevel,
                                         &car.presentationCounter,
                                         &car.currentWaypoint,
                                         &car.waypointQueryPosition[2],
                                         &car.engineEffects[2]};
        for (const void* p : everyPass) {
            EXPECT_EQ(line(p), line(&car.owner));
        }
        // The collision pass's own state, the wheels' spark emitters and the scrape it clears.
        EXPECT_EQ(line(car.probeOrigin), line(&car.owner) + 1);
        // These are the far ends of the collision state. Since it begins on the line after owner,
        // an upper bound of one line more holds it to two lines.
        const void* const collisions[] = {&car.lastStaticTest[2], &car.probesClearOn,
                                          &car.sparkEmitters[3].velocity[2], &car.sounds.scrapePosition[2]};
        for (const void* p : collisions) {
            EXPECT_LE(line(p), line(car.probeOrigin) + 1);
        }
    }
}

TEST_F(VehicleTest, WhatTheFrameAndTheEffectsTouchOfACarLiesInFewCacheLines) {
    // The frame's presentation and every tick's effects and pit update sweep every car too: what each reads
    // and writes of a wheel, of the car's look, sounds and pit state is kept together, line by line.
    const auto line = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / 64; };
    // Compares every address with the first one in the list. Only addresses are taken, so it makes
    // no difference what the members hold.
    const auto sameLine = [&](std::initializer_list<const void*> members) {
        for (const void* p : members) {
            EXPECT_EQ(line(p), line(*members.begin()));
        }
    };
    for (int slot : {0, 1, 103}) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const VehicleSlot& record = gDynMan.slots[slot];
        const Vehicle& car = record.vehicle;
        const VehicleGeometry& look = car.geometry;
        // The slot's own index, number and flags; the car's pose and motion, and its inputs and engine.
        sameLine({&record.owner, &record.index, &record.slotNumber, &record.flags});
        // The slot's own data must not share the car's first line, which is reserved for what the
        // passes read.
        EXPECT_NE(line(&record.flags), line(&car));
        sameLine({&car.orientation.m[0][0], car.position, &car.velocity[2], &car.lastUpdateTime});
        sameLine({&car.angles, car.localVelocity, &car.angularVelocity[2], &car.localAcceleration[2],
                  &car.steering});
        sameLine({&car.throttle, &car.brake, &car.engineSpeed, &car.revLimit, &car.starterTiming[2],
                  &car.wheelCentreMean[2], &car.fuel, &car.probeDistance, &car.probeRadius});
        // Checked wheel by wheel, since a wheel record whose size is not a multiple of 64 could
        // fit for one wheel and straddle two lines for the next.
        for (int w = 0; w < Vehicle::kWheelCount; ++w) {
            SCOPED_TRACE(testing::Message() << "wheel " << w);
            const LightWheel& wheel = car.wheels[w];
            sameLine({wheel.centre, &wheel.rotation, &wheel.steerAngle, &wheel.spinRate, &wheel.frictionLimit,
                      &wheel.frictionUsage, &wheel.slipSpeed, &wheel.radius, &wheel.patch});
            const VehicleGeometry::Wheel& shown = look.wheels[w];
            sameLine({shown.centre, &shown.fromMatrices, &shown.turnsBehind, &shown.glow, &shown.fx.skid,
                      &shown.fx.spray, &shown.fx.effectCounter});
            sameLine({&look.parts[w].instance, &look.parts[w].attached});
        }
        // The pose placed every tick and every frame, the wheels' poses, and the smoke with the lights.
        sameLine({look.placedPosition, &look.placedOrientation.m[2][2], &look.heightReference});
        sameLine({look.referenceOffset, &look.referencePoint[2], look.wheelHeight, &look.wheelSpinAngle[3],
                  &look.steering, &look.lean});
        sameLine({look.wheelSteer, &look.wheelBlurRate[3], &look.detailScale, &look.rainLightThreshold});
        sameLine({&look.smoke.sources[0].intensity, &look.smoke.sources[2].lastPosition[2],
                  &look.partEmitterFlag, &look.rearLight, &look.brakeLight, &look.headlight});
        // What the frame writes of the sounds, and what the pit update and the frame read of the pit state.
        sameLine({car.sounds.position, &car.sounds.orientation.m[2][2], &car.sounds.velocity[2],
                  &car.sounds.engineSpeed});
        sameLine({&car.sounds.throttle, &car.sounds.wheelPositions[3][2]});
        // The pit state has to fit as a group: a new member placed among these can push the
        // director onto the next line.
        sameLine({&car.pit.owner, &car.pit.requestState, &car.pit.currentCrew, &car.pit.normalCrew,
                  &car.pit.stopGoCrew, &car.pit.director});
    }
}

} // namespace

} // namespace vehicle_test
