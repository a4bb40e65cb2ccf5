#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "light_fixture.h"

namespace {

using light_test::DemoCarTest;
using light_test::kGravity;
using light_test::kTick;

using LightDrivingTest = DemoCarTest;

// A car dropped 2 cm onto level ground with its engine off settles on its springs: its weight on its
// tyres, its wheels held by the static hold, its centre of gravity at the height the set-up aims for.
TEST_F(LightDrivingTest, AtRestItSettlesOnItsTyresAndStays) {
    Build();
    car_.position[1] += 0.02f;
    Run(120);

    const float weight = car_.mass * kGravity;
    EXPECT_NEAR(TotalLoad(), weight, 0.005f * weight);
    EXPECT_LT(Speed(), 1e-3f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(std::fabs(car_.angularVelocity[i]), 1e-3f) << i;
    }
    // A stopped engine holds the brakes: the spins stay exactly 0, so the tyres hold their anchors.
    for (const LightWheel& w : car_.wheels) {
        EXPECT_EQ(w.spinRate, 0.0f);
        EXPECT_GT(w.load, 0.0f);
    }
    EXPECT_LT(std::hypot(car_.position[0], car_.position[2]), 0.01f);

    // Each axle stands at its ride height: the centre of gravity lies CGHeight above the ground less the
    // ride height at each axle, so the car pitches by the rake.
    const float frontRide = static_cast<float>(setup_.Wheel(0, WheelSetting::RideHeight).Value());
    const float rearRide = static_cast<float>(setup_.Wheel(2, WheelSetting::RideHeight).Value());
    const float rear = static_cast<float>(setup_.General(GeneralSetting::CGRear).Value());
    const float cg = static_cast<float>(params_.cgHeight);
    EXPECT_NEAR(car_.position[1], cg + frontRide * (1.0f - rear) + rearRide * rear, 0.003f);
    const float wheelbase = car_.wheels[2].centre[2] - car_.wheels[0].centre[2];
    // Nose down with the rear higher: a turn about +x lifts the rear (+z).
    EXPECT_NEAR(car_.angles.pitch, -(rearRide - frontRide) / wheelbase, 0.003f);
    EXPECT_NEAR(car_.angles.roll, 0.0f, 1e-4f);

    // The same run again gives the same car to the last bit.
    const LightModel first = car_;
    car_ = LightModel();
    Build();
    car_.position[1] += 0.02f;
    t_ = 0.0f;
    Run(120);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(car_.position[i], first.position[i]);
        EXPECT_EQ(car_.velocity[i], first.velocity[i]);
    }
}

// From rest in first gear at full throttle, shifting at the shift points: the car gathers speed along its
// heading, never faster than its tyres allow.
TEST_F(LightDrivingTest, ItAcceleratesWithinItsGripAndShiftsUp) {
    Build();
    Run(40);
    StartEngine();
    car_.ShiftGear(1);
    int highest = 0;
    float previous = 0.0f;
    float worst = 0.0f;
    float speedAt3 = 0.0f;
    for (int tick = 0; tick < 320; ++tick) {
        if (car_.shiftTimer <= 0.0f && car_.gear >= 1 && car_.gear < car_.forwardGears &&
            car_.engineSpeed >= car_.upshiftSpeed) {
            car_.ShiftGear(car_.gear + 1);
        }
        if (car_.shiftTimer <= 0.0f) {
            car_.throttle = 1.0f;
        }
        car_.brake = 0.0f;
        Run(1);
        // Whatever sub-step skipped them, a tick ends with the angles of the orientation it ends with.
        Matrix3 unturned = car_.orientation;
        const EulerAngles angles = unturned.RotateAxis(0.0f, 0.0f, 0.0f);
        ASSERT_EQ(0, std::memcmp(&angles, &car_.angles, sizeof angles)) << tick;
        highest = std::max(highest, car_.gear);
        const float speed = Speed();
        const float accel = std::fabs(speed - previous) / kTick;
        worst = std::max(worst, accel / GripLimit(speed));
        previous = speed;
        if (tick == 119) {
            speedAt3 = speed;
        }
    }
    // About 100 km/h in 3 s and 200 km/h in 8 s, as a car of its kind (its light model's tyres grip a
    // little more than the real ones, so it is a little quicker off the line).
    EXPECT_GT(speedAt3, 25.0f);
    EXPECT_LT(speedAt3, 40.0f);
    EXPECT_GT(Speed(), 50.0f);
    EXPECT_GE(highest, 4);
    EXPECT_LE(worst, 1.02f);
    // Straight ahead along -z, level.
    EXPECT_LT(car_.velocity[2], 0.0f);
    EXPECT_LT(std::fabs(car_.position[0]), 0.05f);
    EXPECT_LT(std::fabs(car_.angles.yaw), 0.002f);
    EXPECT_LE(car_.engineSpeed, car_.revLimit);
}

// Full brakes from 50 m/s with the engine idling in neutral: the car stops in a straight line, never
// braking harder than its tyres and its drag allow, and its wheels lock.
TEST_F(LightDrivingTest, ItBrakesToAStopWithinItsGrip) {
    Build();
    Run(40);
    StartEngine();
    const float start = 50.0f;
    car_.velocity[2] = -start;
    car_.localVelocity[2] = -start;
    for (LightWheel& w : car_.wheels) {
        w.spinRate = -start / w.radius;
    }
    float previous = start;
    float worst = 0.0f;
    float hardest = 0.0f;
    int ticks = 0;
    for (; ticks < 400 && Speed() > 0.05f; ++ticks) {
        car_.brake = 1.0f;
        car_.throttle = 0.0f;
        Run(1);
        const float speed = Speed();
        const float decel = (previous - speed) / kTick;
        worst = std::max(worst, decel / GripLimit(previous));
        hardest = std::max(hardest, decel);
        previous = speed;
    }
    const float distance = -car_.position[2];
    EXPECT_LT(Speed(), 0.05f);
    EXPECT_LE(worst, 1.02f);
    // Somewhere between 2 and 5 g at best.
    EXPECT_GT(hardest, 2.0f * kGravity);
    EXPECT_LT(hardest, 5.0f * kGravity);
    // v^2 / (2 a) between the two: no stop shorter than the best grip gives, none longer than 1 g gives.
    EXPECT_GT(distance, start * start / (2.0f * GripLimit(start)));
    EXPECT_LT(distance, start * start / (2.0f * kGravity));
    EXPECT_LT(std::fabs(car_.position[0]), 0.05f);
}

// Steady steering at a held speed: the car runs round a circle whose lateral acceleration the tyres carry,
// turning to the right (its -x side, a positive turn about +y) for positive steering.
TEST_F(LightDrivingTest, ItCornersWithinItsGrip) {
    Build();
    Run(40);
    StartEngine();
    car_.ShiftGear(2);
    const float target = 25.0f;
    float worst = 0.0f;
    float lateral = 0.0f;
    for (int tick = 0; tick < 600; ++tick) {
        const float speed = Speed();
        if (car_.shiftTimer <= 0.0f) {
            car_.throttle = std::clamp((target - speed) * 0.5f + 0.3f, 0.0f, 1.0f);
        }
        if (car_.shiftTimer <= 0.0f && car_.gear < car_.forwardGears &&
            car_.engineSpeed >= car_.upshiftSpeed) {
            car_.ShiftGear(car_.gear + 1);
        }
        car_.brake = 0.0f;
        car_.steering = tick < 200 ? 0.0f : 0.4f;
        Run(1);
        const float a = std::hypot(car_.acceleration[0], car_.acceleration[2]);
        worst = std::max(worst, a / GripLimit(Speed()));
        lateral = car_.localAcceleration[0];
    }
    EXPECT_LE(worst, 1.02f);
    EXPECT_NEAR(Speed(), target, 1.5f);
    // The centripetal acceleration points to the car's right, and matches v^2 / R of the path it drives.
    EXPECT_LT(lateral, -2.0f);
    const float yawRate = car_.angularVelocity[1];
    EXPECT_NEAR(-lateral, Speed() * std::fabs(yawRate), 0.1f * -lateral);
    EXPECT_GT(yawRate, 0.0f);
    EXPECT_GT(car_.orientation.m[1][1], 0.99f);
}

// Off the mapped ground (or without ground) the wheels carry nothing and the car falls freely.
TEST_F(LightDrivingTest, WithoutGroundTheCarFalls) {
    Build();
    for (int i = 0; i < 8; ++i) {
        t_ += kTick;
        car_.StepLightModel(t_, nullptr);
    }
    for (const LightWheel& w : car_.wheels) {
        EXPECT_EQ(w.load, 0.0f);
        EXPECT_EQ(w.patch, -1);
    }
    // Free fall, less a little vertical drag.
    const float fall = kGravity * 8 * kTick;
    EXPECT_LT(car_.velocity[1], -0.99f * fall);
    EXPECT_GT(car_.velocity[1], -fall);
}

} // namespace
