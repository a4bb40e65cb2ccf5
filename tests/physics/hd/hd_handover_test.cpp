// The hand-over of a moving car from the AI to the high-detail model, and the wheel and head poses the
// vehicle record draws, on the demo car.
#include <gtest/gtest.h>

#include <cmath>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

using HDHandOver = HDDriveTest;

Vec3d ReferenceOf(const HDVehicle& car) {
    return car.chassis->position + car.chassis->orientation * car.referencePoint;
}

// The engine speed a forward gear gives at a road speed, all driven wheels rolling.
double EngineSpeedIn(const HDVehicle& car, int gear, double speed) {
    return speed / car.wheels[2].radius * car.gearRatio[gear];
}

TEST_F(HDHandOver, TheGearKeepsTheEngineUnderAShareOfTheLimitThatGrowsWithSpeed) {
    StartCar(0);
    const int n = car_.forwardGears;
    ASSERT_GE(n, 5);
    const double idle = car_.idleSpeed[0];
    // Standing or rolling backwards the car is handed over in neutral at idle.
    for (const double speed : {0.0, -0.5, -8.0}) {
        SCOPED_TRACE(speed);
        const HDVehicle::HandOverGear chosen = car_.ChooseHandOverGear(speed);
        EXPECT_EQ(chosen.gear, 0);
        EXPECT_EQ(chosen.engineSpeed, idle);
    }
    // Moving, the lowest gear that keeps the engine below 0.2 + 0.018 per m/s of the rev limit (at most
    // 0.8) and above idle.
    for (const double speed : {12.0, 25.0, 40.0, 70.0}) {
        SCOPED_TRACE(speed);
        const double share = std::fmin(0.2 + 0.018 * speed, 0.8);
        const HDVehicle::HandOverGear chosen = car_.ChooseHandOverGear(speed);
        ASSERT_GE(chosen.gear, 1);
        EXPECT_NEAR(chosen.engineSpeed, EngineSpeedIn(car_, chosen.gear, speed), 1e-9);
        EXPECT_LT(chosen.engineSpeed, share * car_.revLimit);
        EXPECT_GE(chosen.engineSpeed, idle);
        if (chosen.gear > 1) {
            EXPECT_GE(EngineSpeedIn(car_, chosen.gear - 1, speed), share * car_.revLimit);
        }
    }
    // Faster than any gear allows: the top gear.
    const HDVehicle::HandOverGear top = car_.ChooseHandOverGear(200.0);
    EXPECT_EQ(top.gear, n);
    EXPECT_NEAR(top.engineSpeed, EngineSpeedIn(car_, n, 200.0), 1e-9);
}

TEST_F(HDHandOver, AHandOverMidLapKeepsTheCarsSpeedAndPoseContinuous) {
    StartCar(0);
    // The AI's car runs at 45 m/s heading 0.3 rad off the road's direction across the wide road.
    const Vec3d place(4.0, 0.285, -200.0);
    const Vec3d angles(0.0, 0.3, 0.0);
    car_.SetPose(place, angles);
    // The spindles still carry the AI's last steering: the hand-over puts them straight.
    car_.wheels[0].spindle->orientation = Matrix3d::FromEuler(Vec3d(0.0, 0.6, 0.0));
    const Vec3d forward = -Matrix3d::FromEuler(angles).Column(2);
    const Vec3d velocity = forward * 45.0;
    car_.TakeOverMotion(velocity);

    // Every body moves with the car without turning; the wheels spin with the road.
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        EXPECT_EQ(car_.model.Body(i).velocity, velocity);
    }
    EXPECT_EQ(car_.chassis->angularVelocity, Vec3d());
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_DOUBLE_EQ(wheel.spinRate, -45.0 / wheel.radius);
        EXPECT_EQ(wheel.savedSpinRate, wheel.spinRate);
        const Vec3d spin = wheel.body->orientation.Column(0) * wheel.spinRate;
        EXPECT_NEAR((wheel.body->angularVelocity - spin).Length(), 0.0, 1e-9);
    }
    // The gearbox changes up to the chosen gear as an automatic change: in neutral until its delay has run.
    const HDVehicle::HandOverGear chosen = car_.ChooseHandOverGear(45.0);
    ASSERT_GE(chosen.gear, 1);
    EXPECT_EQ(car_.targetGear, chosen.gear);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.shiftDirection, 1);
    EXPECT_EQ(car_.shiftTimer, car_.upshiftDelay);
    EXPECT_EQ(car_.lastShiftKind, HDVehicle::kShiftKindAutoUp);
    EXPECT_EQ(car_.engineSpeed, chosen.engineSpeed);
    EXPECT_EQ(car_.clutchSpeed, car_.engineSpeed);
    EXPECT_EQ(car_.savedEngineSpeed, car_.engineSpeed);
    EXPECT_EQ(car_.ignition, 1);
    EXPECT_EQ(car_.holdMode, 0);
    const Vec3d spindleAxle =
        car_.chassis->orientation.TransposeTimes(car_.wheels[0].spindle->orientation.Column(0));
    EXPECT_NEAR(spindleAxle.z, 0.0, 0.01);
    EXPECT_NEAR((ReferenceOf(car_) - place).Length(), 0.0, 1e-9);

    // The driver holds the throttle a little open: the car carries on as it was going, without a jolt,
    // and the gear engages.
    Controls hold;
    hold.throttle = 0.3;
    hold.forceGear = false;
    const double start = driver().Elapsed();
    driver().Step(hold);
    EXPECT_NEAR((ReferenceOf(car_) - (place + velocity * car_.stepLength)).Length(), 0.0, 0.005);
    driver().Run(0.5, [hold](double) { return hold; });
    EXPECT_EQ(car_.gear, chosen.gear);
    EXPECT_GT(car_.engineSpeed, car_.idleSpeed[1]);
    const double t = driver().Elapsed() - start;
    EXPECT_NEAR(ForwardSpeed(car_), 45.0, 1.5);
    const Vec3d travelled = ReferenceOf(car_) - place;
    EXPECT_NEAR(travelled.Dot(forward), 45.0 * t, 0.5);
    EXPECT_LT(std::fabs(travelled.x * forward.z - travelled.z * forward.x), 0.1) << "sideways";
    EXPECT_NEAR(car_.chassis->orientation.EulerAngles().y, 0.3, 0.01);
    EXPECT_LT(car_.chassis->angularVelocity.Length(), 0.1);
    // The wheels roll with the road.
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_NEAR(-wheel.spinRate * wheel.radius, ForwardSpeed(car_), 1.0);
    }
}

TEST_F(HDHandOver, ACarHandedOverStandingOrRollingBackIsPutInNeutralAtIdle) {
    for (const double speed : {0.0, -3.0}) {
        SCOPED_TRACE(speed);
        car_.Release(nullptr);
        StartCar(0);
        // The model was last in third gear with its engine off.
        car_.gear = car_.targetGear = 3;
        car_.ignition = 0;
        car_.engineSpeed = 0.0;
        car_.TakeOverMotion(-car_.chassis->orientation.Column(2) * speed);
        EXPECT_EQ(car_.targetGear, 0);
        EXPECT_EQ(car_.gear, 0);
        EXPECT_EQ(car_.shiftTimer, car_.downshiftDelay);
        EXPECT_EQ(car_.engineSpeed, car_.idleSpeed[0]);
        EXPECT_EQ(car_.clutchSpeed, car_.idleSpeed[0]);
        EXPECT_EQ(car_.ignition, 1);
        EXPECT_EQ(car_.holdMode, 0);
    }
}

TEST_F(HDHandOver, WheelPosesAreInTheChassisFrameFromTheReferencePoint) {
    StartCar(0);
    car_.SetPose(Vec3d(3.0, 0.285, -50.0), Vec3d(0.0, 1.1, 0.0));
    car_.BendWheel(1, 1.0f, 0.5);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        Vec3d position;
        Matrix3d wheel;
        Matrix3d spindle;
        car_.GetWheelPose(w, position, wheel, spindle);
        const RigidBody& chassis = *car_.chassis;
        const Vec3d world = chassis.position + chassis.orientation * (position + car_.referencePoint);
        EXPECT_NEAR((world - car_.wheels[w].body->position).Length(), 0.0, 1e-9);
        // Turned back into the world the orientations are the bodies'.
        Matrix3d back;
        Matrix3d::Multiply(chassis.orientation, wheel, back);
        Matrix3d spindleBack;
        Matrix3d::Multiply(chassis.orientation, spindle, spindleBack);
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(back.m[k], car_.wheels[w].body->orientation.m[k], 1e-12);
            EXPECT_NEAR(spindleBack.m[k], car_.wheels[w].spindle->orientation.m[k], 1e-12);
        }
        // Standing on the road the wheel's centre lies a loaded radius above it (chassis y is up here).
        EXPECT_NEAR(position.x, car_.wheels[w].restPosition.x - car_.referencePoint.x, 0.02);
        // The bent wheel's axle is turned on its upright by 5 degrees of toe.
        const Vec3d axle = spindle.TransposeTimes(wheel.Column(0));
        EXPECT_NEAR(std::atan2(-axle.z, axle.x), w == 1 ? -5.0 * 0.017453292519943295 : 0.0, 1e-6);
    }
}

TEST_F(HDHandOver, TheHeadPoseIsItsOffsetFromRestScaledByThePlayersOptions) {
    float position[3];
    float rotation[3];
    // Without a head body the view does not move.
    StartCar(0);
    car_.GetDriverHeadPose(1.0, 1.0, position, rotation);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(position[k], 0.0f);
        EXPECT_EQ(rotation[k], 0.0f);
    }
    car_.Release(nullptr);
    Write("Demo.pm", Read("Demo.pm") + "\n[BODY]\nname=driver_head mass=6.5\ninertia=(0.035,0.03,0.035)\n"
                                       "pos=(0.0,0.5,0.3)\n");
    StartCar(0);
    ASSERT_NE(car_.driverHeadBody, nullptr);
    // The head has settled on its springs below its rest place, as far down as the view goes.
    car_.GetDriverHeadPose(1.0, 1.0, position, rotation);
    EXPECT_FLOAT_EQ(position[1], static_cast<float>(car_.driverHead.minPosition.y));
    // 1 cm above its rest place and turned 0.05 rad to the left on the chassis, it reads that much, times
    // the options.
    RigidBody& head = *car_.driverHeadBody;
    const RigidBody& chassis = *car_.chassis;
    head.position =
        chassis.position + chassis.orientation * (car_.driverHead.restPosition + Vec3d(0.0, 0.01, 0.0));
    Matrix3d turned = chassis.orientation;
    turned.RotateLocal(Vec3d(0.0, 0.05, 0.0), nullptr);
    head.orientation = turned;
    car_.GetDriverHeadPose(0.5, 2.0, position, rotation);
    EXPECT_NEAR(position[0], 0.0, 1e-6);
    EXPECT_NEAR(position[1], 0.005, 1e-6);
    EXPECT_NEAR(rotation[1], 0.05 * 0.5 * 2.0, 1e-6);
    EXPECT_NEAR(rotation[0], 0.0, 1e-6);
}

} // namespace
} // namespace hd_test
