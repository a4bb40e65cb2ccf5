// Moving, stopping and pushing the high-detail car between steps, and the forces of one evaluation that
// follow settings rather than the car's motion: the fuel tank's spring and the wings' drag.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hd_drive_test.h"

namespace hd_test::hd_pose_test {
namespace {

using HDPose = HDDriveTest;

// Every body's position relative to the chassis, in the chassis frame.
std::vector<Vec3d> Shape(HDVehicle& car) {
    std::vector<Vec3d> shape;
    const RigidBody& chassis = *car.chassis;
    for (int i = 0; i < car.model.BodyCount(); ++i) {
        const RigidBody& body = car.model.Body(i);
        shape.push_back(chassis.orientation.TransposeTimes(body.position - chassis.position));
    }
    return shape;
}

void ExpectSameShape(const std::vector<Vec3d>& a, const std::vector<Vec3d>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR((a[i] - b[i]).Length(), 0.0, 1e-12) << "body " << i;
    }
}

Vec3d ReferenceOf(const HDVehicle& car) {
    return car.chassis->position + car.chassis->orientation * car.referencePoint;
}

TEST_F(HDPose, SetPosePutsTheReferencePointOnThePositionAndMovesTheWholeCar) {
    StartCar(1);
    driver().SetMoving(10.0, 2);
    driver().Step(Controls{0.3, 0.0, 0.0, 0.0, 2});
    const std::vector<Vec3d> shape = Shape(car_);
    std::vector<Vec3d> velocities;
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        velocities.push_back(car_.model.Body(i).velocity);
    }
    for (const Vec3d angles : {Vec3d(), Vec3d(0.1, 1.0, -0.2)}) {
        const Vec3d target(12.0, 3.0, -40.0);
        car_.SetPose(target, angles);
        EXPECT_NEAR((ReferenceOf(car_) - target).Length(), 0.0, 1e-12);
        const Matrix3d expected = Matrix3d::FromEuler(angles);
        for (int k = 0; k < 9; ++k) {
            EXPECT_NEAR(car_.chassis->orientation.m[k], expected.m[k], 1e-12);
        }
        ExpectSameShape(Shape(car_), shape);
        // Velocities keep their world values; the tyres let go of their anchors.
        for (int i = 0; i < car_.model.BodyCount(); ++i) {
            EXPECT_EQ(car_.model.Body(i).velocity, velocities[static_cast<size_t>(i)]);
        }
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_EQ(wheel.anchorTime, HDWheel::kNoAnchor);
            EXPECT_EQ(wheel.savedAnchorTime, HDWheel::kNoAnchor);
        }
    }
}

TEST_F(HDPose, DisplaceMovesTheWholeCarAndKeepsItsAnchors) {
    StartCar(1);
    const std::vector<Vec3d> shape = Shape(car_);
    std::vector<Vec3d> positions;
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        positions.push_back(car_.model.Body(i).position);
    }
    const Matrix3d orientation = car_.chassis->orientation;
    const double anchorTime = car_.wheels[2].anchorTime;

    car_.Displace(Vec3d());
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        EXPECT_NEAR((car_.model.Body(i).position - positions[static_cast<size_t>(i)]).Length(), 0.0, 1e-12);
    }
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(car_.chassis->orientation.m[k], orientation.m[k], 1e-12);
    }

    const Vec3d offset(0.3, 0.05, -0.2);
    car_.Displace(offset);
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        EXPECT_NEAR((car_.model.Body(i).position - (positions[static_cast<size_t>(i)] + offset)).Length(),
                    0.0, 1e-12);
    }
    ExpectSameShape(Shape(car_), shape);
    EXPECT_EQ(car_.wheels[2].anchorTime, anchorTime);
}

TEST_F(HDPose, OutsideForcesAddUpAndActOnEveryEvaluationUntilCleared) {
    StartCar(1);
    const Vec3d centre = car_.chassis->position;
    const Vec3d first(1000.0, 0.0, 0.0);
    const Vec3d second(0.0, 0.0, -500.0);
    const Vec3d t1 = car_.AddOutsideForce(centre + Vec3d(0.0, 0.0, 1.0), first);
    const Vec3d t2 = car_.AddOutsideForce(centre + Vec3d(0.5, 0.2, 0.0), second);
    EXPECT_EQ(t1, Vec3d(0.0, 0.0, 1.0).Cross(first));
    EXPECT_EQ(t2, Vec3d(0.5, 0.2, 0.0).Cross(second));
    EXPECT_EQ(car_.outsideForce, first + second);
    EXPECT_EQ(car_.outsideTorque, t1 + t2);

    // Each evaluation adds them to the chassis.
    car_.ComputeForces(driver().context);
    const Vec3d pushed = car_.chassis->force;
    const Vec3d turned = car_.chassis->torque;
    car_.outsideForce = Vec3d();
    car_.outsideTorque = Vec3d();
    car_.ComputeForces(driver().context);
    EXPECT_NEAR((pushed - car_.chassis->force - (first + second)).Length(), 0.0, 1e-9);
    EXPECT_NEAR((turned - car_.chassis->torque - (t1 + t2)).Length(), 0.0, 1e-9);
}

TEST_F(HDPose, StopMotionStopsTheCarButNotTheEngine) {
    StartCar(1);
    driver().SetMoving(30.0, 4);
    driver().Run(0.2, [](double) { return Controls{0.5, 0.0, 0.1, 0.0, 4}; });
    car_.outsideForce = Vec3d(100.0, 0.0, 0.0);
    car_.spinRecoveryTorque = Vec3d(0.0, 50.0, 0.0);
    const double engine = car_.engineSpeed;
    const double angle = car_.wheels[0].spinAngle;
    car_.StopMotion();
    for (int i = 0; i < car_.model.BodyCount(); ++i) {
        EXPECT_EQ(car_.model.Body(i).velocity, Vec3d());
        EXPECT_EQ(car_.model.Body(i).angularVelocity, Vec3d());
    }
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.spinRate, 0.0);
    }
    EXPECT_EQ(car_.wheels[0].spinAngle, angle);
    EXPECT_EQ(car_.engineSpeed, engine);
    EXPECT_EQ(car_.outsideForce, Vec3d());
    EXPECT_EQ(car_.spinRecoveryTorque, Vec3d());
    // The next step starts from rest.
    driver().Step(Controls{0.0, 1.0, 0.0, 1.0, 0});
    EXPECT_LT(car_.chassis->velocity.Length(), 0.1);
}

TEST_F(HDPose, TheFuelTankStartsWhereItsSpringCarriesIt) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    car_.model.ClearForces();
    car_.ApplyFuelTankSpring();
    // Its spring holds up the tank's weight and nothing more: no jolt on the first step.
    const Vec3d expected(0.0, car_.fuelTank->mass * kG, 0.0);
    EXPECT_NEAR((car_.fuelTank->force - expected).Length(), 0.0, 1e-9);
}

TEST_F(HDPose, AWingsDragFollowsItsSetting) {
    StartCar(1);
    driver().SetMoving(60.0, 6);
    car_.ComputeForces(driver().context);
    const Vec3d before = car_.chassis->force;
    // Rear wing from setting 8 to 16: 0.021 more drag per step of the setting (N per (m/s)^2).
    car_.ApplyPitSetting(GeneralSetting::RW, car_.rearWing.setting + 8.0);
    car_.ComputeForces(driver().context);
    const Vec3d change = car_.chassis->force - before;
    const Vec3d rearward = car_.chassis->orientation.Column(2);
    // The wing's own airspeed barely differs from the car's at this pitch.
    EXPECT_NEAR(change.Dot(rearward), 8.0 * 0.021 * 60.0 * 60.0, 5.0);
    // And it presses the car down harder.
    EXPECT_LT(change.Dot(car_.chassis->orientation.Column(1)), -8.0 * 0.05 * 60.0 * 60.0 * 0.9);
}

} // namespace
} // namespace hd_test::hd_pose_test
