/*
 * Checks one rigid body against closed-form motion, conservation laws and hand-worked loads. A
 * step sets force and torque, calls Predict with half the step, sets the loads again and calls
 * Correct with the whole step; Correct returns a ratio that falls below 1 when the loads changed
 * sharply in between. Angular momentum is what survives a change of orientation, and angular
 * velocity follows from it through the world inverse inertia. The shared placed body has three
 * different moments, so that a mix-up of axes shows in the results.
 */
#include "physics/multibody/rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Works per component, so a failure points at the axis. A tolerance of 0.0 asks for equal values.
void ExpectVecNear(const Vec3d& actual, const Vec3d& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A placed body with unequal principal moments, turning and moving.
void Place(RigidBody& body) {
    body.Init("crate", 20.0, {2.0, 5.0, 9.0});
    body.position = {1.0, 2.0, 3.0};
    // The orientation must come before the angular velocity. Turning afterwards would keep the
    // momentum and so change the angular velocity that had just been set.
    body.SetOrientation({0.3, -0.8, 0.5});
    body.velocity = {4.0, -1.0, 0.5};
    body.SetAngularVelocity({0.7, -0.2, 1.3});
}

// The car's step: predict half the step, evaluate, correct the whole step.
double MidpointStep(RigidBody& body, double h, const Vec3d& force, const Vec3d& torque) {
    body.force = force;
    body.torque = torque;
    body.Predict(0.5 * h);
    // The loads are assigned again for the midpoint, whatever Predict left in them. Equal values
    // mean no change since the start, so Correct has nothing to rate down.
    body.force = force;
    body.torque = torque;
    return body.Correct(h);
}

double RotationalEnergy(const RigidBody& body) {
    // Half of the product of angular velocity and angular momentum gives the energy without
    // needing the world inertia matrix.
    return 0.5 * body.angularVelocity.Dot(body.angularMomentum);
}

} // namespace

TEST(RigidBody, TurningKeepsTheAngularMomentumAndChangesTheAngularVelocity) {
    RigidBody body;
    Place(body);
    // The principal moments carried into world axes, giving an independent route to the momentum.
    const Matrix3d inertia = body.orientation.SandwichDiagonal(body.inertia);
    ExpectVecNear(body.angularMomentum, inertia * Vec3d(0.7, -0.2, 1.3), 1e-14);

    const Vec3d momentum = body.angularMomentum;
    body.SetOrientation({-0.4, 1.9, 0.1});
    EXPECT_EQ(body.angularMomentum, momentum);
    ExpectVecNear(body.angularVelocity, body.worldInverseInertia * momentum, 1e-15);
    // Makes sure the turn had a real effect. With three equal moments the angular velocity would
    // not change, and the checks above would say little.
    EXPECT_GT((body.angularVelocity - Vec3d(0.7, -0.2, 1.3)).Length(), 0.1);
}

TEST(RigidBody, MidpointStepIsExactForConstantForceAndFreeMotion) {
    RigidBody body;
    body.Init("ball", 4.0, {1.0, 1.0, 1.0});
    body.position = {1.0, 2.0, 3.0};
    body.SetOrientation({});
    body.velocity = {2.0, 0.0, -1.0};
    body.SetAngularVelocity({});
    const double h = 0.01;
    EXPECT_EQ(MidpointStep(body, h, {}, {}), 1.0);
    ExpectVecNear(body.position, {1.0 + 2.0 * h, 2.0, 3.0 - h}, 1e-15);

    // From rest under 8 N: a = 2 m/s², x = a h² / 2, v = a h.
    body.velocity = {};
    body.position = {};
    EXPECT_EQ(MidpointStep(body, h, {0.0, 8.0, 0.0}, {}), 1.0);
    // With h = 0.01 the height is 0.0001 and the speed 0.02. A step that moved the body with its
    // end velocity would give 0.0002, so this tells the midpoint rule apart.
    ExpectVecNear(body.position, {0.0, 2.0 * h * h / 2, 0.0}, 1e-17);
    ExpectVecNear(body.velocity, {0.0, 2.0 * h, 0.0}, 1e-16);
}

TEST(RigidBody, CorrectRatesTheChangeOfForceAndTorqueSincePredict) {
    struct Case {
        const char* what;
        double mass;
        Vec3d inertia;
        Vec3d savedForce, force, savedTorque, torque;
        double ratio;
    };
    // Where a ratio below 1 is expected it is 0.5 / q, with q the change divided by the start
    // magnitude plus 128 times the mass, or 128 times the smallest moment for torque. The heavy
    // body has q = 3000 / 12800 = 0.234, hence no reduction. In the last case force alone would
    // give 0.564 and torque 0.064, and the smaller one is returned.
    const Case cases[] = {
        {"unchanged", 1.0, {1, 1, 1}, {1000, 0, 0}, {1000, 0, 0}, {5, 0, 0}, {5, 0, 0}, 1.0},
        // |dF| = 1000, q = 1000 / (1000 + 128) = 0.887, ratio = 0.5 / q.
        {"force doubles", 1.0, {1, 1, 1}, {1000, 0, 0}, {2000, 0, 0}, {}, {}, 0.5 * 1128.0 / 1000.0},
        // At most half the start magnitude: no rating at all.
        {"force up by half", 1.0, {1, 1, 1}, {1000, 0, 0}, {1500, 0, 0}, {}, {}, 1.0},
        // Large change but small against 128 · mass: q below 0.5.
        {"heavy body", 100.0, {1, 1, 1}, {0, 0, 0}, {0, 3000, 0}, {}, {}, 1.0},
        // Torque from 0 to 200 with the smallest moment 0.5: q = 200 / 64.
        {"torque", 1000.0, {4, 0.5, 2}, {}, {}, {0, 0, 0}, {0, 0, 200}, 0.5 * 64.0 / 200.0},
        {"both, the smaller ratio wins",
         1.0,
         {1, 1, 1},
         {1000, 0, 0},
         {2000, 0, 0},
         {0, 0, 0},
         {1000, 0, 0},
         0.5 * 128.0 / 1000.0},
    };
    for (const Case& c : cases) {
        RigidBody body;
        body.Init("b", c.mass, c.inertia);
        body.SetOrientation({});
        body.SetAngularVelocity({});
        body.force = c.savedForce;
        body.torque = c.savedTorque;
        // Predict keeps the loads it started from; Correct compares them with the ones assigned
        // below.
        body.Predict(0.001);
        body.force = c.force;
        body.torque = c.torque;
        EXPECT_NEAR(body.Correct(0.002), c.ratio, 1e-15) << c.what;
    }
}

TEST(RigidBody, RestoreReturnsToTheStateBeforePredict) {
    RigidBody body;
    Place(body);
    body.force = {10.0, 20.0, -5.0};
    body.torque = {1.0, -2.0, 3.0};
    const Vec3d position = body.position;
    const Matrix3d orientation = body.orientation;
    const Vec3d velocity = body.velocity;
    const Vec3d momentum = body.angularMomentum;
    const Vec3d angularVelocity = body.angularVelocity;
    body.Predict(0.01);
    body.force = {};
    body.torque = {};
    body.Correct(0.02);
    // The saved state must outlive Correct as well, and it includes the force and torque that were
    // cleared after Predict.
    body.Restore();
    EXPECT_EQ(body.position, position);
    EXPECT_EQ(body.orientation, orientation);
    EXPECT_EQ(body.velocity, velocity);
    EXPECT_EQ(body.angularMomentum, momentum);
    EXPECT_EQ(body.force, Vec3d(10.0, 20.0, -5.0));
    EXPECT_EQ(body.torque, Vec3d(1.0, -2.0, 3.0));
    ExpectVecNear(body.angularVelocity, angularVelocity, 1e-15);
}

TEST(RigidBody, FreeTumblingKeepsMomentumAndEnergy) {
    RigidBody body;
    Place(body);
    const Vec3d momentum = body.angularMomentum;
    const double energy = RotationalEnergy(body);
    // 4000 steps of 1/400 s make ten seconds of free tumbling.
    for (int step = 0; step < 4000; ++step) {
        MidpointStep(body, 1.0 / 400.0, {}, {});
    }
    // Exact equality is intended: without torque no step may alter the momentum. Energy depends on
    // the integrated orientation as well, so it gets a relative tolerance.
    EXPECT_EQ(body.angularMomentum, momentum);
    EXPECT_NEAR(RotationalEnergy(body), energy, 1e-4 * energy);
    // The orientation stays a rotation.
    const Matrix3d& r = body.orientation;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(r.Column(i).Dot(r.Column(j)), i == j ? 1.0 : 0.0, 1e-12);
        }
    }
}

TEST(RigidBody, ForcesAtPointsAndOffsetsGiveTheSameTorque) {
    RigidBody a;
    Place(a);
    // Loads accumulate in the body, so both start from zero for the totals to be comparable.
    a.force = {};
    a.torque = {};
    const Vec3d point(2.0, 0.5, 3.5);
    const Vec3d f(0.0, 100.0, -30.0);
    // The offset from the centre is (1,-1.5,0.5), so the expected torque is its cross product with
    // the force, (-5,30,100).
    a.AddForceAtPoint(point, f);
    RigidBody b;
    Place(b);
    b.force = {};
    b.torque = {};
    EXPECT_EQ(b.AddForceAtOffset(point - b.position, f), f);
    EXPECT_EQ(a.force, b.force);
    ExpectVecNear(a.torque, b.torque, 1e-13);
    ExpectVecNear(a.torque, (point - a.position).Cross(f), 1e-13);
    b.SubtractForceAtOffset(point - b.position, f);
    ExpectVecNear(b.force, {}, 0.0);
    ExpectVecNear(b.torque, {}, 1e-13);
}

TEST(RigidBody, AnImpulseChangesThePointVelocityByTheInverseEffectiveMass) {
    RigidBody body;
    Place(body);
    const Vec3d point = body.position + Vec3d(0.4, -0.3, 0.8);
    const Vec3d n = Vec3d(0.2, 1.0, -0.1).Normalised();
    double before = 0.0;
    double inverseEffectiveMass = 0.0;
    Vec3d tangential;
    // Yields the point's speed along n, the speed gained along n per unit of impulse, and the part
    // of the velocity across n.
    body.PointResponse(point, n, before, inverseEffectiveMass, &tangential);
    EXPECT_NEAR(tangential.Dot(n), 0.0, 1e-14);
    // Off the centre of mass an impulse also spins the body, so the point yields more than 1 / 20
    // per unit of impulse.
    EXPECT_GT(inverseEffectiveMass, body.inverseMass);

    const double j = 7.5;
    // The offset here runs from the point to the centre, the reverse of what AddForceAtOffset
    // takes. Swapping it would turn the spin the wrong way and break the check below.
    body.ApplyImpulse(n * j, body.position - point);
    double after = 0.0;
    double unused = 0.0;
    body.PointResponse(point, n, after, unused, nullptr);
    EXPECT_NEAR(after - before, j * inverseEffectiveMass, 1e-12);
}
