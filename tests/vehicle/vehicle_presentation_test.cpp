#include <gtest/gtest.h>

#include <cmath>

#include "game/game_clock.h"
#include "slots_fixture.h"
#include "vehicle/vehicle.h"

namespace {

// What a car's record hands its graphics once per frame.
class VehiclePresentationTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        saved_ = gClock.scaledFrameTime;
    }
    void TearDown() override {
        gClock.scaledFrameTime = saved_;
        SlotsTest::TearDown();
    }
    double saved_ = 0.0;
};

TEST_F(VehiclePresentationTest, TheGraphicsShowThePoseAtTheFramesTime) {
    VehicleSlot& car = AddCar(4, kControlAI);
    Vehicle& v = car.vehicle;
    v.position[0] = 10.0f;
    // Heading straight on, whatever pose the slot's car was left in.
    v.orientation = Matrix3::FromTwoAngles(0.0f, 0.0f);
    v.velocity[0] = 20.0f;
    v.angularVelocity[1] = 0.5f; // yaw rate, rad/s
    v.lastUpdateTime = 1.0f;
    v.brake = 0.5f;
    v.steering = 3.0f;
    // The slot's car counts the frames it was shown since the program started, over every session.
    const int32_t framesBefore = v.presentationCounter;
    v.UpdatePresentation(1.1f);
    // 0.1 s on from the last tick: 2 m further and turned by 0.05 rad.
    EXPECT_NEAR(v.geometry.placedPosition[0], 12.0f, 1e-5f);
    EXPECT_NEAR(v.geometry.placedAngles.yaw, 0.05f, 1e-5f);
    EXPECT_EQ(v.geometry.brakeLight, 1);
    EXPECT_EQ(v.geometry.steering, 1.0f) << "the steering shown stays within its range";
    EXPECT_EQ(v.presentationCounter, framesBefore + 1);
    // The record itself stays where its physics put it.
    EXPECT_EQ(v.position[0], 10.0f);
}

TEST_F(VehiclePresentationTest, ARemoteCarsWheelsTurnWithTheFrameAndItsFrontWheelsSteer) {
    VehicleSlot& car = AddCar(4, kControlRemote);
    GiveParts(car);
    Vehicle& v = car.vehicle;
    v.steerLock = 0.3f;
    v.steering = -0.5f;
    for (LightWheel& wheel : v.wheels) {
        wheel.radius = 0.33f;
        wheel.centre[1] = 0.05f;
        wheel.spinRate = -40.0f;
    }
    v.wheels[3].rotation = 50.0f;
    gClock.scaledFrameTime = 0.02;
    v.UpdatePresentation(v.lastUpdateTime);
    EXPECT_NEAR(v.geometry.wheelSpinAngle[0], -0.8f, 1e-5f);
    EXPECT_NEAR(v.geometry.wheelSteer[1], -0.15f, 1e-6f);
    EXPECT_EQ(v.geometry.wheelSteer[2], 0.0f);
    // Past 16 pi the angle is taken modulo 2 pi; below it it runs on.
    v.wheels[2].rotation = -50.3f;
    v.UpdatePresentation(v.lastUpdateTime);
    EXPECT_NEAR(v.geometry.wheelSpinAngle[2], std::fmod(-50.3f - 0.8f, 2.0f * 3.14159265f), 1e-4f);
    EXPECT_NEAR(v.geometry.wheelSpinAngle[3], 50.0f - 1.6f, 1e-4f);
    // The wheels' speed goes to the drawing, which picks the blurred tyre by it.
    EXPECT_EQ(v.geometry.wheelBlurRate[0], -40.0f);
}

TEST_F(VehiclePresentationTest, TheDriverLeansAgainstTheSidewaysAccelerationWithinItsLimits) {
    VehicleSlot& car = AddCar(4, kControlAI);
    Vehicle& v = car.vehicle;
    gClock.scaledFrameTime = 0.5;
    // Standing still there is no shaking: the lean moves half way to -0.5 x the sideways acceleration.
    v.localAcceleration[0] = 0.4f;
    v.UpdateDriverLean();
    EXPECT_NEAR(v.geometry.lean, -0.1f, 1e-6f);
    v.localAcceleration[0] = -30.0f;
    for (int i = 0; i < 20; ++i) {
        v.UpdateDriverLean();
    }
    EXPECT_FLOAT_EQ(v.geometry.lean, 0.3f);
    // Paused, the lean stays where it is.
    gClock.scaledFrameTime = 0.0;
    v.localAcceleration[0] = 30.0f;
    v.UpdateDriverLean();
    EXPECT_FLOAT_EQ(v.geometry.lean, 0.3f);
}

} // namespace
