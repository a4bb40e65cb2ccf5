#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "physics/multibody/physics_model.h"

namespace {

using Constraints = ModelFileTest;

// Body A at the origin, body B one metre below, with unequal moments so that every row has an angular part.
const char* const kPair = "[BODY]\nname=A mass=3 inertia=(0.5,0.8,0.3)\n\n"
                          "[BODY]\nname=B mass=2 inertia=(0.2,0.4,0.6) pos=(0,-1,0) ori=(0.1,0.2,-0.3)\n\n";

// Acceleration of a point (at offset r from the centre of mass) of a body at rest under its forces.
Vec3d PointAcceleration(const RigidBody& body, const Vec3d& r) {
    const Vec3d alpha = body.worldInverseInertia * body.torque;
    return body.force * body.inverseMass + alpha.Cross(r);
}

Vec3d AngularAcceleration(const RigidBody& body) {
    return body.worldInverseInertia * body.torque;
}

void AddTestForces(PhysicsModel& model) {
    RigidBody& a = *model.FindBody("A");
    RigidBody& b = *model.FindBody("B");
    a.force += Vec3d(12.0, -30.0, 4.0);
    a.torque += Vec3d(1.5, -0.7, 2.0);
    b.force += Vec3d(-5.0, 8.0, 20.0);
    b.torque += Vec3d(-0.4, 3.0, 0.9);
}

double Largest(const double* values, int n) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(values[i]));
    }
    return largest;
}

} // namespace

TEST_F(Constraints, SatisfiedConstraintsWithoutForcesCarryNothing) {
    const std::string cases[] = {
        "[JOINT]\nposbody=A negbody=B pos=(0.2,-0.5,0.1)\n\n",
        "[JOINT&HINGE]\nposbody=B negbody=A pos=(0,-0.5,0) axis=(1,2,0.5)\n\n",
        "[BAR]\nposbody=A negbody=B pos=(0.3,0,0) neg=(-0.2,-1.1,0.4)\n\n",
    };
    for (const std::string& constraint : cases) {
        PhysicsModel model;
        LoadText(model, std::string(kPair) + constraint);
        // Moving together at one velocity changes nothing either.
        model.FindBody("A")->velocity = {1.0, 2.0, -3.0};
        model.FindBody("B")->velocity = {1.0, 2.0, -3.0};
        model.ClearForces();
        model.Solve();
        EXPECT_LT(Largest(model.Rhs(), model.RowCount()), 1e-9) << constraint;
    }
}

TEST_F(Constraints, ConstraintForcesCancelTheRelativeAcceleration) {
    PhysicsModel model;
    LoadText(model, std::string(kPair) +
                        "[JOINT&HINGE]\nposbody=B negbody=A pos=(0.1,-0.4,0) axis=(0.3,1,0.2)\n\n"
                        "[BAR]\nposbody=A negbody=B pos=(0.5,0,0.2) neg=(0.4,-1,-0.3)\n\n");
    model.ClearForces();
    AddTestForces(model);
    const Vec3d externalForce = model.FindBody("A")->force + model.FindBody("B")->force;
    model.Solve();
    model.ApplyConstraintForces();
    const Joint& joint = model.GetJoint(0);
    const Hinge& hinge = model.GetHinge(0);
    const Bar& bar = model.GetBar(0);
    EXPECT_GT(Largest(model.Rhs(), model.RowCount()), 1.0); // the constraints do work here

    const Vec3d jointGap = PointAcceleration(*joint.posBody, joint.posAnchor->worldOffset) -
                           PointAcceleration(*joint.negBody, joint.negAnchor->worldOffset);
    EXPECT_LT(jointGap.Length(), 1e-10);
    const Vec3d turn = AngularAcceleration(*hinge.posBody) - AngularAcceleration(*hinge.negBody);
    EXPECT_NEAR(turn.Dot(hinge.posAnchor->worldU), 0.0, 1e-10);
    EXPECT_NEAR(turn.Dot(hinge.posAnchor->worldW), 0.0, 1e-10);
    const Vec3d stretch = PointAcceleration(*bar.posBody, bar.posAnchor->worldOffset) -
                          PointAcceleration(*bar.negBody, bar.negAnchor->worldOffset);
    EXPECT_NEAR(stretch.Dot(bar.posAnchor->direction), 0.0, 1e-10);
    // The constraint forces are internal: the sum of the forces is the external sum.
    const Vec3d total = model.FindBody("A")->force + model.FindBody("B")->force;
    EXPECT_LT((total - externalForce).Length(), 1e-10);
}

TEST_F(Constraints, AJointGapClosesAtThePositionGain) {
    struct Case {
        double velocityGain;
        double positionGain;
        double acceleration; // m/s² for a 1 mm gap
    };
    // The default gains, and those of a 400 Hz step (sigma = 320 /s).
    const Case cases[] = {{256.0, 16384.0, 16.384}, {640.0, 102400.0, 102.4}};
    for (const Case& c : cases) {
        PhysicsModel model;
        model.SetGains(c.velocityGain, c.positionGain);
        LoadText(model, std::string(kPair) + "[JOINT]\nposbody=A negbody=B pos=(0,-0.5,0)\n\n");
        model.FindBody("B")->position += Vec3d(0.001, 0.0, 0.0);
        model.ClearForces();
        model.Solve();
        model.ApplyConstraintForces();
        const Joint& joint = model.GetJoint(0);
        model.UpdateConstraints();
        const Vec3d gapAcceleration = PointAcceleration(*joint.posBody, joint.posAnchor->worldOffset) -
                                      PointAcceleration(*joint.negBody, joint.negAnchor->worldOffset);
        // The gap (positive end minus negative end) is -1 mm along x: it accelerates shut.
        EXPECT_NEAR(gapAcceleration.x, c.acceleration, 1e-9 * c.acceleration);
        EXPECT_NEAR(gapAcceleration.y, 0.0, 1e-9);
        EXPECT_NEAR(gapAcceleration.z, 0.0, 1e-9);
    }
}

TEST_F(Constraints, APositiveBarMultiplierPushesTheEndsApart) {
    PhysicsModel model;
    // A strut holds B above a body that is too heavy to move; gravity pushes B onto it.
    LoadText(model, "[BODY]\nname=GROUND mass=1e9 inertia=(1e9,1e9,1e9)\n\n"
                    "[BODY]\nname=B mass=2 pos=(0,1,0)\n\n"
                    "[BAR]\nposbody=B negbody=GROUND pos=B neg=(0,0,0)\n\n");
    model.ClearForces();
    model.FindBody("B")->force = {0.0, -19.62, 0.0};
    model.Solve();
    EXPECT_NEAR(model.Rhs()[0], 19.62, 1e-6);
    model.ApplyConstraintForces();
    EXPECT_NEAR(model.FindBody("B")->force.y, 0.0, 1e-6);
}

TEST_F(Constraints, ABarTakesTheLengthOfAMovedAnchor) {
    PhysicsModel model;
    LoadText(model,
             std::string(kPair) + "[BAR]\nname=link posbody=A negbody=B pos=(0.3,0,0) neg=(0.3,-1,0)\n\n");
    Bar& bar = *model.FindBar("LINK");
    EXPECT_EQ(bar.posAnchor->length, 1.0);
    // The setup moves the upper mount 0.2 m up along A's own y axis.
    bar.posAnchor->localOffset += Vec3d(0.0, 0.2, 0.0);
    bar.SetLengthToCurrent();
    const Vec3d upper =
        model.FindBody("A")->position + model.FindBody("A")->orientation * bar.posAnchor->localOffset;
    EXPECT_NEAR(bar.posAnchor->length, (upper - Vec3d(0.3, -1.0, 0.0)).Length(), 1e-15);
    EXPECT_NEAR(bar.posAnchor->length, 1.2, 1e-15);
    EXPECT_EQ(bar.negAnchor->length, bar.posAnchor->length);
    // At rest and at its new length the bar needs no force.
    model.ClearForces();
    model.Solve();
    EXPECT_LT(std::fabs(model.Rhs()[0]), 1e-9);
}

TEST_F(Constraints, TheNegativeHingeAnchorFollowsThePositiveOne) {
    PhysicsModel model;
    LoadText(model,
             std::string(kPair) + "[JOINT&HINGE]\nposbody=A negbody=B pos=(0,-0.5,0) axis=(0.2,0.1,1)\n\n");
    RigidBody& b = *model.FindBody("B");
    b.SetOrientation(b.orientation.EulerAngles() + Vec3d(0.05, -0.03, 0.02));
    model.UpdateConstraints();
    const HingeAnchor& pos = *model.GetHinge(0).posAnchor;
    const HingeAnchor& neg = *model.GetHinge(0).negAnchor;
    const Vec3d negAxis = b.orientation * neg.axis;
    EXPECT_NEAR(neg.worldU.Dot(negAxis), 0.0, 1e-15);
    EXPECT_NEAR(negAxis.Cross(pos.worldU).Dot(neg.worldU), 0.0, 1e-15);
    EXPECT_GT(neg.worldU.Dot(pos.worldU), 0.99);
    EXPECT_NEAR(neg.worldW.Dot(negAxis), 0.0, 1e-15);
}

TEST_F(Constraints, RowsCoupleExactlyWhenTheirConstraintsShareABody) {
    PhysicsModel model;
    // Two perpendicular bars meet at B's centre: their matrix entry is 0, yet they share B and so couple.
    // The pair D-E shares no body with the others.
    LoadText(model, "[BODY]\nname=A pos=(1,0,0)\n\n[BODY]\nname=B\n\n[BODY]\nname=C pos=(0,1,0)\n\n"
                    "[BODY]\nname=D pos=(5,0,0)\n\n[BODY]\nname=E pos=(6,0,0)\n\n"
                    "[BAR]\nposbody=A negbody=B pos=A neg=(0,0,0)\n\n"
                    "[BAR]\nposbody=C negbody=B pos=C neg=(0,0,0)\n\n"
                    "[BAR]\nposbody=D negbody=E pos=D neg=(6,0,0)\n\n");
    ASSERT_EQ(model.RowCount(), 3);
    const int ab = model.GetBar(0).posAnchor->row;
    const int cb = model.GetBar(1).posAnchor->row;
    const int de = model.GetBar(2).posAnchor->row;
    double data[9] = {};
    double* rows[3] = {data, data + 3, data + 6};
    model.ResetPattern(rows, 3);
    EXPECT_EQ(rows[ab][cb], 1.0);
    EXPECT_EQ(rows[cb][ab], 1.0);
    EXPECT_EQ(rows[ab][de], 0.0);
    EXPECT_EQ(rows[de][cb], 0.0);
    EXPECT_EQ(rows[de][de], 1.0);
}
