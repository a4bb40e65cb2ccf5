#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "light_fixture.h"

namespace {

using light_test::DemoCarTest;

using LightSetupTest = DemoCarTest;

constexpr float kRpm = 0.10471975511965977f; // rad/s per rpm

// The demo car's files give the light model its constants: brakes split by the rear bias, the engine's
// speeds, its gears, its mass with fuel, its steering lock, and a car at rest in neutral with its engine
// stopped.
TEST_F(LightSetupTest, TheCarsFilesGiveTheConstants) {
    Build();
    // RearBrake 0.35 + 10 x 0.005 = 0.4: the front wheels get 0.6 of the mean 5000 N m.
    EXPECT_FLOAT_EQ(car_.brakes[0].maxTorque, 3000.0f);
    EXPECT_FLOAT_EQ(car_.brakes[1].maxTorque, 2000.0f);
    EXPECT_FLOAT_EQ(car_.wheels[1].inverseAxleBrakeTorque, 1.0f / 3000.0f);
    EXPECT_FLOAT_EQ(car_.brakes[1].frictionTorque, 12.0f);
    // RevLimit 18500 + 2 x 250 rpm; idle the mean of 3800 and 4400 rpm; launch from 11000 rpm.
    EXPECT_NEAR(car_.revLimit, 19000.0f * kRpm, 0.01f);
    EXPECT_NEAR(car_.idleSpeed, 4100.0f * kRpm, 0.01f);
    EXPECT_NEAR(car_.launchSpeed, 11000.0f * kRpm, 0.01f);
    EXPECT_EQ(car_.torqueTable.size(), static_cast<size_t>(2 + static_cast<int>(car_.revLimit / 32.0f)));
    // The engine with the clutch: 0.07 + 0.005 kg m^2.
    EXPECT_FLOAT_EQ(car_.engineInertia, 0.075f);
    EXPECT_EQ(car_.forwardGears, 7);
    EXPECT_EQ(car_.driveType, LightModel::kDriveRear);
    EXPECT_LT(car_.gearRatios[0], 0.0f);
    for (int g = 2; g <= 7; ++g) {
        EXPECT_LT(car_.gearRatios[g], car_.gearRatios[g - 1]) << g;
        EXPECT_GT(car_.downshiftSpeed[g], car_.idleSpeed) << g;
        EXPECT_LT(car_.downshiftSpeed[g], car_.upshiftSpeed) << g;
    }
    EXPECT_FLOAT_EQ(car_.upshiftSpeed, 0.975f * car_.revLimit);
    // 0.03 x 0.4 + 0.03 s up, 0.06 x 0.4 + 0.04 s down.
    EXPECT_FLOAT_EQ(car_.shiftTimeUp, 0.042f);
    EXPECT_FLOAT_EQ(car_.shiftTimeDown, 0.064f);
    // 600 kg and 90 l of fuel at 0.75 kg/l; the tank holds 150.
    EXPECT_FLOAT_EQ(car_.fuel, 90.0f);
    EXPECT_FLOAT_EQ(car_.mass, 600.0f + 0.75f * 90.0f);
    EXPECT_FLOAT_EQ(car_.fuelCapacity, 150.0f);
    EXPECT_NEAR(car_.steerLock, 20.0f * 0.017453292f, 1e-5f);
    EXPECT_EQ(car_.engineSpeed, 0.0f);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.previousGear, -2);
    for (int i = 0; i < 4; ++i) {
        const LightWheel& w = car_.wheels[i];
        EXPECT_FLOAT_EQ(w.brakeTemperature, 293.16f);
        EXPECT_EQ(w.staticAnchor[0], LightWheel::kNoAnchor);
        // The demo tyre: grip 0.97 x (2.05 + 1.95) / 2, peak slip 0.06, the grip falling to 0.665 of it at
        // 5800 N on a front tyre and to 0.67 at 6300 N on a rear one.
        EXPECT_FLOAT_EQ(w.gripAtZeroLoad, 0.97f * 2.0f);
        EXPECT_FLOAT_EQ(w.slipStiffness, 1.0f / 0.06f);
        const float level = i < 2 ? 0.665f : 0.67f;
        const float load = i < 2 ? 5800.0f : 6300.0f;
        EXPECT_FLOAT_EQ(w.loadCap, load);
        EXPECT_FLOAT_EQ(w.loadSensitivity, (level - 1.0f) / load);
    }
    // Weight fractions: 45 % front, split evenly.
    EXPECT_FLOAT_EQ(car_.wheels[0].staticWeightFraction, 0.5f * 0.45f);
    EXPECT_FLOAT_EQ(car_.wheels[3].staticWeightFraction, 0.5f * 0.55f);
}

// The car's air: a drag area of 1.0 to 1.4 m^2 and a lift area of 3.0 to 4.5 m^2 (coefficients are 0.6
// times the areas), as a car of its kind; downforce only while moving forward.
TEST_F(LightSetupTest, ItsAirDragsAndPressesDownOnlyGoingForward) {
    Build();
    EXPECT_GE(car_.dragZ / 0.6f, 1.0f);
    EXPECT_LE(car_.dragZ / 0.6f, 1.4f);
    EXPECT_GE(car_.downforce / 0.6f, 3.0f);
    EXPECT_LE(car_.downforce / 0.6f, 4.5f);
    EXPECT_GT(car_.downforce, car_.bodyDownforce);
    for (float speed : {-40.0f, 40.0f}) {
        SCOPED_TRACE(speed);
        car_.localVelocity[2] = speed;
        car_.BeginLightSubstep();
        car_.ApplyAeroAndGravity();
        const float weight = car_.mass * light_test::kGravity;
        if (speed < 0.0f) {
            EXPECT_NEAR(car_.force[1], -weight - car_.downforce * 1600.0f, 1.0f);
            EXPECT_NEAR(car_.force[2], car_.dragZ * 1600.0f, 0.1f);
            EXPECT_GT(car_.torque[0], 0.0f);
        } else {
            EXPECT_NEAR(car_.force[1], -weight, 1e-3f);
            EXPECT_NEAR(car_.force[2], -car_.dragZ * 1600.0f, 0.1f);
            EXPECT_EQ(car_.torque[0], 0.0f);
        }
    }
}

// Wheels a few millimetres off their mirror image in the graphics are made symmetric; the track and
// wheelbase values of the file, when set, spread them.
TEST_F(LightSetupTest, WheelsAreAlignedAndSpread) {
    struct Case {
        const char* name;
        bool align;
        float frontTrack;
        float leftBase;
    };
    const std::vector<Case> cases = {
        {"aligned", true, 0.0f, 0.0f},
        {"as the graphics have them", false, 0.0f, 0.0f},
        {"front track and left wheelbase", true, 1.6f, 3.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params_.alignWheels = c.align ? 1 : 0;
        params_.frontWheelTrack = c.frontTrack;
        params_.leftWheelBase = c.leftBase;
        LightSetupInputs inputs = Inputs();
        inputs.wheelCentres[0][0] += 0.004f;
        inputs.wheelCentres[1][2] -= 0.003f;
        car_ = LightModel();
        Build(inputs);
        const float(&w)[4][3] = result_.wheelCentres;
        if (!c.align) {
            EXPECT_EQ(w[0][0], inputs.wheelCentres[0][0]);
            EXPECT_EQ(w[1][2], inputs.wheelCentres[1][2]);
            continue;
        }
        if (c.frontTrack != 0.0f) {
            EXPECT_FLOAT_EQ(w[0][0] - w[1][0], c.frontTrack);
            EXPECT_FLOAT_EQ(w[2][2] - w[0][2], c.leftBase);
            // The right side keeps its aligned wheelbase.
            EXPECT_FLOAT_EQ(w[3][2] - w[1][2],
                            inputs.wheelCentres[2][2] -
                                0.5f * (inputs.wheelCentres[0][2] + inputs.wheelCentres[1][2]));
            continue;
        }
        EXPECT_FLOAT_EQ(w[0][0], -w[1][0]);
        EXPECT_FLOAT_EQ(w[0][2], w[1][2]);
        EXPECT_FLOAT_EQ(w[2][0], -w[3][0]);
        // The car frame's origin is the centre of gravity: with 45 % of the weight on the front axle, 55 %
        // of the wheelbase behind it.
        const float front = car_.wheels[0].centre[2];
        const float rear = car_.wheels[2].centre[2];
        EXPECT_NEAR(-front / (rear - front), 0.55f, 1e-4f);
    }
}

// A rev limit of 1000 rad/s gives a table of 2 + 31 rows (0 .. 1024 rad/s); an absurd one stops at the
// table's largest size and the engine is held within it.
TEST_F(LightSetupTest, TheTorqueTableCoversTheRevLimit) {
    struct Case {
        double revLimit;
        size_t rows;
        float limit;
    };
    for (const Case& c :
         {Case{1000.0, 33, 1000.0f}, Case{1e12, 1024, 32.0f * 1022.0f}, Case{-5.0, 2, 0.0f}}) {
        SCOPED_TRACE(c.revLimit);
        SetupSetting& limit = setup_.General(GeneralSetting::RevLimit);
        limit.base = c.revLimit;
        limit.step = 0.0;
        Build();
        EXPECT_EQ(car_.torqueTable.size(), c.rows);
        EXPECT_FLOAT_EQ(car_.revLimit, c.limit);
    }
}

// Files that leave out what the model divides by (no wheelbase, no track, no springs, no tyres, no mass,
// no inertia) give a model of finite numbers that steps without a fault.
TEST_F(LightSetupTest, BrokenFilesGiveAFiniteModel) {
    params_.mass = 0.0;
    for (double& i : params_.inertia) {
        i = 0.0;
    }
    for (int w = 0; w < 4; ++w) {
        SetupSetting& spring = setup_.Wheel(w, WheelSetting::Spring);
        spring.base = 0.0;
        spring.step = 0.0;
        params_.wheels[w].spinInertia = 0.0;
    }
    LightSetupInputs inputs;
    Build(inputs);
    Run(20);
    const auto finite = [](const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(v[i])) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(finite(car_.position, 3));
    EXPECT_TRUE(finite(car_.velocity, 3));
    EXPECT_TRUE(finite(car_.angularVelocity, 3));
    for (const LightWheel& w : car_.wheels) {
        EXPECT_TRUE(std::isfinite(w.restHeight));
        EXPECT_TRUE(std::isfinite(w.rigidShareForce));
        EXPECT_TRUE(std::isfinite(w.rigidShareX));
        EXPECT_TRUE(std::isfinite(w.rigidShareZ));
        EXPECT_TRUE(std::isfinite(w.spinRate));
    }
    car_.BuildGripTables(false, LightGripUsage());
    EXPECT_TRUE(finite(car_.gripTables.cornerSpeed, LightGripTables::kEntries));
}

} // namespace
