#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/light/light_model.h"

namespace {

// A rear-driven engine with a flat torque curve: -20 N m closed, 300 N m at full throttle, idle 400 rad/s,
// limit 1500 rad/s, 0.1 kg m^2; gears reverse -10, first 12, second 8; 0.2 s shifts. The car itself has no
// mass and no ground: only the drivetrain and the wheels' spins move.
class LightDrivetrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        car_ = LightModel();
        car_.SetPace({2, 0.03f}, 0.0f);
        car_.revLimit = 1500.0f;
        car_.idleSpeed = 400.0f;
        car_.launchSpeed = 900.0f;
        car_.engineInertia = 0.1f;
        car_.inverseEngineInertia = 10.0f;
        car_.torqueTable.assign(2 + static_cast<size_t>(1500.0f / 32.0f), LightTorqueEntry{-20.0f, 320.0f});
        car_.forwardGears = 2;
        car_.gearRatios[0] = -10.0f;
        car_.gearRatios[1] = 12.0f;
        car_.gearRatios[2] = 8.0f;
        car_.shiftTimeUp = car_.shiftTimeDown = 0.2f;
        car_.fuel = 50.0f;
        for (LightWheel& w : car_.wheels) {
            w.spinInertia = w.effectiveInertia = 1.0f;
            w.inverseEffectiveInertia = 1.0f;
            w.radius = 0.3f;
        }
    }

    // One sub-step of the drivetrain: gear changes, engine and brake torques, spins, engine speed.
    void Substep() {
        car_.BeginLightSubstep();
        car_.UpdateEngineAndBrakes();
        car_.IntegrateLightModel();
    }

    LightModel car_;
};

TEST_F(LightDrivetrainTest, InNeutralTheOpenThrottleRevsTheEngineToItsLimit) {
    car_.engineSpeed = car_.idleSpeed;
    car_.throttle = 1.0f;
    Substep();
    EXPECT_FLOAT_EQ(car_.engineSpeed, 400.0f + 300.0f * 10.0f * car_.aiSubstep);
    for (const LightWheel& w : car_.wheels) {
        EXPECT_EQ(w.driveTorque, 0.0f);
    }
    for (int i = 0; i < 200; ++i) {
        Substep();
    }
    EXPECT_EQ(car_.engineSpeed, car_.revLimit);
}

// At idle in gear with the car standing the engine stays at idle, faster than its wheels, so only a
// driving torque passes: the open throttle drives the rear wheels forward, the closed one nothing.
TEST_F(LightDrivetrainTest, AnEngineFasterThanItsWheelsOnlyDrivesThem) {
    struct Case {
        float throttle;
        float drive; // per rear wheel (N m)
    };
    for (const Case& c : {Case{1.0f, -300.0f * 12.0f * 0.5f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(c.throttle);
        SetUp();
        car_.engineSpeed = car_.idleSpeed;
        car_.gear = 1;
        car_.throttle = c.throttle;
        car_.BeginLightSubstep();
        car_.UpdateEngineAndBrakes();
        EXPECT_EQ(car_.wheels[0].driveTorque, 0.0f);
        EXPECT_FLOAT_EQ(car_.wheels[2].driveTorque, c.drive);
        EXPECT_FLOAT_EQ(car_.wheels[3].driveTorque, c.drive);
        // The geared engine's inertia counts on the driven wheels: 144 x 0.1 / 2 + 1.
        EXPECT_FLOAT_EQ(car_.wheels[2].effectiveInertia, 8.2f);
        EXPECT_FLOAT_EQ(car_.wheels[0].effectiveInertia, 1.0f);
        car_.IntegrateLightModel();
        EXPECT_EQ(car_.engineSpeed, car_.idleSpeed);
    }
}

// First gear from neutral arms the launch: the shift governs the throttle towards the launch speed, and
// in gear the engine holds the speed the throttle asks for while the wheels are slower.
TEST_F(LightDrivetrainTest, TheLaunchHoldsTheEngineAtItsLaunchSpeed) {
    car_.engineSpeed = car_.idleSpeed;
    car_.ShiftGear(1);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.launchFlag, 1);
    for (int i = 0; i < 40 && car_.gear == 0; ++i) {
        car_.throttle = 1.0f;
        Substep();
        // Blip: (target - E + 50) x 0.01.
        if (car_.gear == 0) {
            EXPECT_GE(car_.engineSpeed, car_.idleSpeed);
        }
    }
    ASSERT_EQ(car_.gear, 1);
    EXPECT_NEAR(car_.engineSpeed, car_.launchSpeed, 60.0f);
    car_.engineSpeed = car_.launchSpeed;
    for (LightWheel& w : car_.wheels) {
        w.brakeTorque = 0.0f;
        w.effectiveInertia = 1e6f; // wheels held back: the engine alone decides
        w.inverseEffectiveInertia = 1e-6f;
    }
    car_.throttle = 1.0f;
    Substep();
    EXPECT_FLOAT_EQ(car_.engineSpeed, car_.launchSpeed);
    // Half throttle: idle + (launch - idle) / 2.
    car_.throttle = 0.5f;
    Substep();
    EXPECT_FLOAT_EQ(car_.engineSpeed, 650.0f);
    // Wheels faster than that take the engine with them.
    for (LightWheel& w : car_.wheels) {
        w.spinRate = -70.0f;
    }
    Substep();
    EXPECT_NEAR(car_.engineSpeed, 840.0f, 1.0f);
}

// A downshift at speed: neutral for the shift time with the throttle blipped towards the engine speed of
// the new gear (+50 rad/s, gain 0.01), then the gear, its ratio and its inertia.
TEST_F(LightDrivetrainTest, ADownshiftBlipsTheThrottleThenEngages) {
    car_.gear = car_.previousGear = 2;
    car_.totalRatio = 8.0f;
    car_.engineSpeed = 800.0f;
    for (LightWheel& w : car_.wheels) {
        w.spinRate = -100.0f;
    }
    EXPECT_EQ(car_.ShiftGear(1), LightModel::kShiftDown);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.launchFlag, 0);
    // A second request while the shift runs is ignored.
    EXPECT_EQ(car_.ShiftGear(2), LightModel::kShiftNone);
    car_.BeginLightSubstep();
    // Target 100 x 12 = 1200 rad/s: (1200 - 800 + 50) x 0.01 = 4, held to 1.
    EXPECT_EQ(car_.throttle, 1.0f);
    EXPECT_EQ(car_.totalRatio, 0.0f);
    car_.engineSpeed = 1190.0f;
    car_.BeginLightSubstep();
    EXPECT_FLOAT_EQ(car_.throttle, (1200.0f - 1190.0f + 50.0f) * 0.01f);
    int substeps = 2;
    while (car_.gear == 0 && substeps < 100) {
        car_.BeginLightSubstep();
        ++substeps;
    }
    EXPECT_EQ(car_.gear, 1);
    EXPECT_NEAR(substeps, 16, 1); // 0.2 s of 0.0125-s sub-steps
    EXPECT_EQ(car_.totalRatio, 12.0f);
    EXPECT_FLOAT_EQ(car_.wheels[3].effectiveInertia, 8.2f);
}

TEST_F(LightDrivetrainTest, GearRequestsTheCarCannotTakeAreRefused) {
    struct Case {
        const char* name;
        int request;
        float shiftTime;
        uint8_t stuck;
        int gearAfter;
    };
    const std::vector<Case> cases = {
        {"beyond the top gear", 3, 0.2f, 0, 2},
        {"below reverse", -2, 0.2f, 0, 2},
        {"stuck gearbox", 1, 0.2f, 1, 2},
        {"neutral at once", 0, 0.2f, 0, 0},
        {"a shift of no time engages at once", 1, 0.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        car_.gear = 2;
        car_.shiftTimeDown = car_.shiftTimeUp = c.shiftTime;
        car_.gearboxStuck = c.stuck;
        car_.ShiftGear(c.request);
        EXPECT_EQ(car_.gear, c.gearAfter);
        EXPECT_EQ(car_.shiftTimer, 0.0f);
    }
}

// A stopped engine holds the brakes; the starter plays its sound at its moment and starts the engine at
// idle when it has run.
TEST_F(LightDrivetrainTest, TheStarterStartsAStoppedEngine) {
    car_.brakes[0].maxTorque = 1000.0f;
    car_.brakes[1].maxTorque = 800.0f;
    car_.brakes[1].frictionTorque = 5.0f;
    car_.starterTiming[2] = 0.1f;
    car_.starterTimer = 0.14f;
    car_.brake = 0.0f;
    int sounds = 0;
    int substeps = 0;
    while (car_.engineSpeed == 0.0f && substeps < 100) {
        car_.starterSoundDue = 0;
        Substep();
        sounds += car_.starterSoundDue;
        ++substeps;
        if (car_.engineSpeed == 0.0f) {
            EXPECT_EQ(car_.brake, 1.0f);
            EXPECT_EQ(car_.wheels[0].brakeTorque, 1000.0f);
            EXPECT_EQ(car_.wheels[3].brakeTorque, 805.0f);
        }
    }
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(substeps, 12);
    EXPECT_EQ(car_.engineSpeed, car_.idleSpeed);
}

// Without fuel the throttle is closed and the engine runs down under its closed-throttle torque to 0.
TEST_F(LightDrivetrainTest, WithoutFuelTheEngineRunsDown) {
    car_.fuel = 0.0f;
    car_.engineSpeed = 401.0f;
    car_.throttle = 1.0f;
    Substep();
    EXPECT_EQ(car_.throttle, 0.0f);
    EXPECT_FLOAT_EQ(car_.engineSpeed, 401.0f - 20.0f * 10.0f * car_.aiSubstep);
    for (int i = 0; i < 300; ++i) {
        Substep();
    }
    EXPECT_EQ(car_.engineSpeed, 0.0f);
}

// An engine speed set from outside beyond the table (a received state, say) reads the table's ends.
TEST_F(LightDrivetrainTest, EngineSpeedsBeyondTheTableReadItsEnds) {
    car_.torqueTable.front() = LightTorqueEntry{-5.0f, 100.0f};
    car_.torqueTable.back() = LightTorqueEntry{-50.0f, 200.0f};
    car_.throttle = 1.0f;
    for (float speed : {1e9f, -1e9f, std::nanf("")}) {
        car_.engineSpeed = speed;
        car_.UpdateEngineAndBrakes();
        EXPECT_TRUE(std::isfinite(car_.engineTorque)) << speed;
    }
    car_.engineSpeed = 1e9f;
    car_.UpdateEngineAndBrakes();
    EXPECT_EQ(car_.engineTorque, 150.0f);
}

} // namespace
