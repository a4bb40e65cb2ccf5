// Damage and repair of the high-detail car on the demo car: the aerodynamic terms an impact changes and the
// bands they stay within, what a repair leaves, a bent wheel's toe and camber held by its hub, and a wheel
// torn off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hd_drive_test.h"
#include "physics/multibody/constraints.h"

namespace hd_test {
namespace {

using HDDamage = HDDriveTest;

constexpr double kDegree = 0.017453292519943295;

// The aerodynamic terms that damage changes.
struct AeroTerms {
    double frontLift, frontDrag, rearLift, rearDrag, bodyLift, bodyDrag, diffuser;
};

AeroTerms TermsOf(const HDVehicle& car) {
    return {car.frontWing.liftParams[0], car.frontWing.dragParams[0], car.rearWing.liftParams[0],
            car.rearWing.dragParams[0],  car.bodyAero.baseLift,       car.bodyAero.baseDrag,
            car.diffuser.base[0]};
}

// Each term's change from the undamaged car.
AeroTerms Change(const AeroTerms& now, const AeroTerms& before) {
    return {now.frontLift - before.frontLift, now.frontDrag - before.frontDrag,
            now.rearLift - before.rearLift,   now.rearDrag - before.rearDrag,
            now.bodyLift - before.bodyLift,   now.bodyDrag - before.bodyDrag,
            now.diffuser - before.diffuser};
}

void ExpectChange(const AeroTerms& got, const AeroTerms& want) {
    EXPECT_NEAR(got.frontLift, want.frontLift, 1e-12);
    EXPECT_NEAR(got.frontDrag, want.frontDrag, 1e-12);
    EXPECT_NEAR(got.rearLift, want.rearLift, 1e-12);
    EXPECT_NEAR(got.rearDrag, want.rearDrag, 1e-12);
    EXPECT_NEAR(got.bodyLift, want.bodyLift, 1e-12);
    EXPECT_NEAR(got.bodyDrag, want.bodyDrag, 1e-12);
    EXPECT_NEAR(got.diffuser, want.diffuser, 1e-12);
}

// The wheel body's axle (its x axis) in its carrier's frame: toe turns it about y, camber about z.
Vec3d AxleOnCarrier(const HDVehicle& car, int w) {
    const RigidBody& carrier = car.wheels[w].spindle != nullptr ? *car.wheels[w].spindle : *car.rearAxle;
    return carrier.orientation.TransposeTimes(car.wheels[w].body->orientation.Column(0));
}
double ToeOf(const HDVehicle& car, int w) {
    const Vec3d a = AxleOnCarrier(car, w);
    return std::atan2(-a.z, a.x);
}
// The upright's toe on the chassis.
double SpindleToe(const HDVehicle& car, int w) {
    const Vec3d a = car.chassis->orientation.TransposeTimes(car.wheels[w].spindle->orientation.Column(0));
    return std::atan2(-a.z, a.x);
}
double CamberOf(const HDVehicle& car, int w) {
    const Vec3d a = AxleOnCarrier(car, w);
    return std::atan2(a.y, std::hypot(a.x, a.z));
}

TEST_F(HDDamage, ImpactsRaiseLiftAndDragWithinTheirBands) {
    StartCar(0);
    const AeroTerms undamaged = TermsOf(car_);
    struct Case {
        const char* what;
        void (*damage)(HDVehicle&);
        AeroTerms change;
    };
    const Case cases[] = {
        {"front wing", [](HDVehicle& c) { c.DamageFrontWing(0.5); }, {0.115, 0.09, 0, 0, 0, 0, 0}},
        {"front wing, huge", [](HDVehicle& c) { c.DamageFrontWing(1e6); }, {0.25, 0.2, 0, 0, 0, 0, 0}},
        {"front wing, negative", [](HDVehicle& c) { c.DamageFrontWing(-3.0); }, {0, 0, 0, 0, 0, 0, 0}},
        {"front wing, not a number",
         [](HDVehicle& c) { c.DamageFrontWing(std::nan("")); },
         {0, 0, 0, 0, 0, 0, 0}},
        {"rear wing, huge", [](HDVehicle& c) { c.DamageRearWing(1e6); }, {0, 0, 0.25, 0.2, 0, 0, 0}},
        {"body", [](HDVehicle& c) { c.DamageBody(1.0); }, {0, 0, 0, 0, 0.23, 0.18, 0}},
        {"body, huge", [](HDVehicle& c) { c.DamageBody(1e6); }, {0, 0, 0, 0, 0.25, 0.2, 0}},
        {"diffuser", [](HDVehicle& c) { c.DamageDiffuser(0.5); }, {0, 0, 0, 0, 0, 0, 0.185}},
        {"diffuser, huge", [](HDVehicle& c) { c.DamageDiffuser(1e6); }, {0, 0, 0, 0, 0, 0, 0.4}},
        // The front quarter goes to the front wing, the rest to the body.
        {"front zone", [](HDVehicle& c) { c.DamageFrontZone(0.4); }, {0.023, 0.018, 0, 0, 0.069, 0.054, 0}},
        // The draw splits the middle between body and diffuser.
        {"middle zone",
         [](HDVehicle& c) { c.DamageMiddleZone(0.4, 0.25); },
         {0, 0, 0, 0, 0.023, 0.018, 0.111}},
        {"rear zone", [](HDVehicle& c) { c.DamageRearZone(0.4); }, {0, 0, 0.023, 0.018, 0, 0, 0.111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(car_);
        ExpectChange(Change(TermsOf(car_), undamaged), c.change);
        // The coefficients in use follow at the current settings.
        EXPECT_DOUBLE_EQ(car_.frontWing.lift,
                         car_.frontWing.liftParams[0] +
                             car_.frontWing.liftParams[1] * car_.frontWing.setting +
                             car_.frontWing.liftParams[2] * car_.frontWing.setting * car_.frontWing.setting);
        EXPECT_DOUBLE_EQ(car_.bodyAero.lift,
                         car_.bodyAero.baseLift + car_.bodyAero.radiatorSetting * car_.bodyAero.radiatorLift);
        EXPECT_DOUBLE_EQ(car_.bodyAero.drag,
                         car_.bodyAero.baseDrag + car_.bodyAero.radiatorSetting * car_.bodyAero.radiatorDrag);
        // Back to undamaged for the next case: a negative amount never improves on it.
        car_.DamageFrontWing(-1e6);
        car_.DamageRearWing(-1e6);
        car_.DamageBody(-1e6);
        car_.DamageDiffuser(-1e6);
        ExpectChange(Change(TermsOf(car_), undamaged), {0, 0, 0, 0, 0, 0, 0});
    }
}

TEST_F(HDDamage, DamageTakesDownforceAwayAndAddsDrag) {
    StartCar(0);
    driver().SetMoving(60.0, 6);
    // In the air the forces of one evaluation are the aerodynamics, the suspension and gravity: the same
    // state before and after the damage leaves the aerodynamics' change alone.
    HDStepContext air;
    air.ground = nullptr;
    car_.ComputeForces(air);
    const Vec3d before = car_.chassis->force;
    car_.DamageFrontZone(2.0);
    car_.DamageRearZone(2.0);
    car_.ComputeForces(air);
    const Vec3d change = car_.chassis->force - before;
    // The car points along -z: downforce is -y, drag +z.
    EXPECT_GT(change.y, 1000.0);
    EXPECT_GT(change.z, 100.0);

    // A repair gives the wings back and leaves some of the body's and the diffuser's damage.
    car_.RepairAero();
    car_.ComputeForces(air);
    const Vec3d repaired = car_.chassis->force - before;
    EXPECT_GT(repaired.y, 0.0);
    EXPECT_LT(repaired.y, change.y * 0.8);
}

TEST_F(HDDamage, ARepairPutsTheWingsBackAndLeavesABandOfBodyAndDiffuserDamage) {
    StartCar(0);
    const AeroTerms undamaged = TermsOf(car_);
    // Body lift damage of 0.1 stays; the most damage of every kind is cut back to the lasting band.
    car_.DamageBody(0.1 / 0.23);
    car_.RepairAero();
    ExpectChange(Change(TermsOf(car_), undamaged), {0, 0, 0, 0, 0.1, 0.1 / 0.23 * 0.18, 0});

    for (void (*damage)(HDVehicle&) :
         {+[](HDVehicle& c) { c.DamageFrontWing(1e6); }, +[](HDVehicle& c) { c.DamageRearWing(1e6); },
          +[](HDVehicle& c) { c.DamageBody(1e6); }, +[](HDVehicle& c) { c.DamageDiffuser(1e6); }}) {
        damage(car_);
    }
    car_.RepairAero();
    ExpectChange(Change(TermsOf(car_), undamaged), {0, 0, 0, 0, 0.15, 0.12, 0.25});
    EXPECT_DOUBLE_EQ(car_.frontWing.lift,
                     car_.frontWing.liftParams[0] + car_.frontWing.liftParams[1] * car_.frontWing.setting +
                         car_.frontWing.liftParams[2] * car_.frontWing.setting * car_.frontWing.setting);
    EXPECT_DOUBLE_EQ(car_.bodyAero.lift,
                     car_.bodyAero.baseLift + car_.bodyAero.radiatorSetting * car_.bodyAero.radiatorLift);
    // The next build starts undamaged.
    car_.Release(nullptr);
    StartCar(0);
    ExpectChange(Change(TermsOf(car_), undamaged), {0, 0, 0, 0, 0, 0, 0});
}

TEST_F(HDDamage, ABentWheelChangesItsToeOrCamberAndTheHubHoldsItThere) {
    StartCar(0);
    const double toe0[4] = {ToeOf(car_, 0), ToeOf(car_, 1), ToeOf(car_, 2), ToeOf(car_, 3)};
    const double camber0[4] = {CamberOf(car_, 0), CamberOf(car_, 1), CamberOf(car_, 2), CamberOf(car_, 3)};
    double spindle0[4];
    for (int w = 0; w < 4; ++w) {
        spindle0[w] = SpindleToe(car_, w);
    }
    // A draw of 0.5 bends the toe only, 5 degrees per unit: wheels 0 and 3 one way, 1 and 2 the other. A
    // draw of 0 bends the camber only.
    struct Case {
        int wheel;
        double uniform;
        double toe;
        double camber;
    };
    const Case cases[] = {
        {0, 0.5, 5.0, 0.0},
        {1, 0.5, -5.0, 0.0},
        {2, 0.5, -5.0, 0.0},
        {3, 0.0, 0.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wheel);
        car_.BendWheel(c.wheel, 1.0f, c.uniform);
        EXPECT_NEAR(ToeOf(car_, c.wheel) - toe0[c.wheel], c.toe * kDegree, 1e-6);
        EXPECT_NEAR(CamberOf(car_, c.wheel) - camber0[c.wheel], c.camber * kDegree, 1e-6);
    }
    // The car stands with its wheels where the bends put them, and its hubs hold them there without
    // wrenching the uprights round.
    driver().Run(1.0, [](double) { return Controls{0.0, 1.0, 0.0, 0.0, 0}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wheel);
        EXPECT_NEAR(ToeOf(car_, c.wheel) - toe0[c.wheel], c.toe * kDegree, 1e-3);
        EXPECT_NEAR(CamberOf(car_, c.wheel) - camber0[c.wheel], c.camber * kDegree, 1e-3);
        EXPECT_NEAR(SpindleToe(car_, c.wheel), spindle0[c.wheel], 5e-4);
    }
    // And it rolls on with them.
    driver().SetMoving(20.0, 3);
    driver().Run(1.0, [](double) { return Controls{0.3, 0.0, 0.0, 0.0, 3}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wheel);
        EXPECT_NEAR(ToeOf(car_, c.wheel) - toe0[c.wheel], c.toe * kDegree, 1e-3);
        EXPECT_NEAR(CamberOf(car_, c.wheel) - camber0[c.wheel], c.camber * kDegree, 1e-3);
    }
}

TEST_F(HDDamage, ABentFrontWheelPullsTheCarAside) {
    // Rolling straight with the steering held at 0, the car with a toed-out front wheel ends up off the
    // line the straight car keeps.
    double sideways[2] = {};
    for (const bool bent : {false, true}) {
        car_.Release(nullptr);
        StartCar(0);
        if (bent) {
            car_.BendWheel(0, 1.0f, 0.5);
        }
        driver().SetMoving(25.0, 3);
        driver().Run(2.0, [](double) { return Controls{0.25, 0.0, 0.0, 0.0, 3}; });
        sideways[bent ? 1 : 0] = car_.chassis->position.x;
    }
    EXPECT_LT(std::fabs(sideways[0]), 0.05);
    EXPECT_GT(std::fabs(sideways[1] - sideways[0]), 0.3);
}

TEST_F(HDDamage, RepeatedBendsSaturateAndRetireTheCarOnceTheyAddUp) {
    StartCar(0);
    // 0.1 a bend is 0.0087 rad: the second bend passes 0.015 rad, whichever way it goes.
    EXPECT_FALSE(car_.BendWheel(2, 0.1f, 0.5));
    EXPECT_TRUE(car_.BendWheel(2, 0.1f, 0.0));
    EXPECT_TRUE(car_.BendWheel(2, 0.1f, 1.0));
    for (int i = 0; i < 20; ++i) {
        car_.BendWheel(0, 1.0f, 0.25);
    }
    EXPECT_DOUBLE_EQ(car_.wheels[0].carrierRotationAngles.y, 10.0 * kDegree);
    EXPECT_DOUBLE_EQ(car_.wheels[0].carrierRotationAngles.z, 10.0 * kDegree);
    EXPECT_EQ(car_.wheels[0].carrierRotationAngles.x, 0.0);
    EXPECT_EQ(car_.wheels[0].carrierRotation, 1);
    // A repair of the bodywork leaves the bends.
    car_.RepairAero();
    EXPECT_DOUBLE_EQ(car_.wheels[0].carrierRotationAngles.y, 10.0 * kDegree);
}

TEST_F(HDDamage, ADetachedWheelLeavesTheCarOnThree) {
    StartCar(0);
    const RigidBody* spindle = car_.wheels[1].spindle;
    car_.DetachWheel(1);
    EXPECT_EQ(car_.wheels[1].detached, 1);
    EXPECT_EQ(car_.wheels[1].pushrodBroken, 1);
    // Every bar of the spindle lets go; the hub and every other constraint still hold.
    for (int b = 0; b < car_.model.BarCount(); ++b) {
        const Bar& bar = car_.model.GetBar(b);
        const bool ofSpindle = bar.posBody == spindle || bar.negBody == spindle;
        EXPECT_EQ(bar.Released(), ofSpindle) << bar.name;
    }
    for (int h = 0; h < car_.model.HingeCount(); ++h) {
        EXPECT_FALSE(car_.model.GetHinge(h).Released());
    }

    const double rideHeight = car_.chassis->position.y;
    driver().Run(2.0, [](double) { return Controls{0.0, 1.0, 0.0, 0.0, 0}; });
    EXPECT_EQ(car_.wheels[1].load, 0.0);
    EXPECT_EQ(car_.wheels[1].frictionLimit, 0.0);
    double loads = 0.0;
    for (int w : {0, 2, 3}) {
        EXPECT_GT(car_.wheels[w].load, 300.0) << w;
        loads += car_.wheels[w].load;
    }
    // The three wheels and the corner that now rests on the road carry the car; it has settled, leaning to
    // the missing front right wheel (the car's -x side, nose down).
    EXPECT_LT(loads, Weight());
    EXPECT_GT(loads, Weight() * 0.6);
    EXPECT_LT(car_.chassis->velocity.Length(), 0.05);
    const Vec3d left = car_.chassis->orientation.Column(0);
    const Vec3d back = car_.chassis->orientation.Column(2);
    EXPECT_GT(left.y, 0.005);
    EXPECT_GT(back.y, 0.0);
    EXPECT_LT(car_.chassis->position.y, rideHeight);
    EXPECT_TRUE(std::isfinite(car_.chassis->position.y));

    // The next build (the session's restart) puts the car back on four straight wheels.
    car_.Release(nullptr);
    StartCar(0);
    driver().Run(1.0, [](double) { return Controls{0.0, 1.0, 0.0, 0.0, 0}; });
    for (int b = 0; b < car_.model.BarCount(); ++b) {
        EXPECT_FALSE(car_.model.GetBar(b).Released());
    }
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.detached, 0);
        EXPECT_EQ(wheel.pushrodBroken, 0);
        EXPECT_EQ(wheel.bend, 0.0);
        EXPECT_GT(wheel.load, Weight() * 0.15);
    }
}

// The demo car with a rigid rear axle in place of its rear uprights.
TEST_F(HDDamage, OnARigidRearAxleABentWheelTurnsOnTheAxleAndALostOneComesOffIt) {
    std::string model = WithoutBody(WithoutBody(Read("Demo.pm"), "rl_spindle"), "rr_spindle");
    model += "\n[BODY]\nname=rear_axle mass=30.0\ninertia=(3.0,3.0,0.5)\npos=(0.0,0.046,1.3725)\n"
             "\n[JOINT&HINGE]\nname=rl_hub posbody=rl_wheel negbody=rear_axle\n"
             "pos=(0.705,0.046,1.3725) axis=(1.0,0.0,0.0)\n"
             "\n[JOINT&HINGE]\nname=rr_hub posbody=rr_wheel negbody=rear_axle\n"
             "pos=(-0.705,0.046,1.3725) axis=(1.0,0.0,0.0)\n"
             "\n[JOINT]\nname=pivot posbody=rear_axle negbody=body\npos=(0.0,0.1,0.6)\n"
             "\n[BAR]\nname=track_bar posbody=rear_axle negbody=body\n"
             "pos=(0.5,0.046,1.3725) neg=(-0.4,0.046,1.3725)\n";
    Write("Demo.pm", model);
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    ASSERT_NE(car_.rearAxle, nullptr);
    driver_ = std::make_unique<Driver>(car_, *road_);
    driver_->Place(0.0, 0.285, 80.0);

    const double toe = ToeOf(car_, 3);
    // The wheel's own toe and camber on the axle and the bend add up as turns, not quite as angles.
    EXPECT_TRUE(car_.BendWheel(3, 0.4f, 0.5));
    EXPECT_NEAR(ToeOf(car_, 3) - toe, 2.0 * kDegree, 1e-4);
    driver().Run(1.0, [](double) { return Controls{0.0, 1.0, 0.0, 0.0, 0}; });
    EXPECT_NEAR(ToeOf(car_, 3) - toe, 2.0 * kDegree, 2e-3);

    car_.DetachWheel(2);
    EXPECT_EQ(car_.wheels[2].pushrodBroken, 0) << "a wheel on the axle has no pushrod of its own";
    for (int j = 0; j < car_.model.JointCount(); ++j) {
        const Joint& joint = car_.model.GetJoint(j);
        EXPECT_EQ(joint.Released(), joint.name == "RL_HUB") << joint.name;
    }
    for (int h = 0; h < car_.model.HingeCount(); ++h) {
        const Hinge& hinge = car_.model.GetHinge(h);
        EXPECT_EQ(hinge.Released(), hinge.name == "RL_HUB") << hinge.name;
    }
    EXPECT_FALSE(car_.model.FindBar("track_bar")->Released());
    driver().Run(1.0, [](double) { return Controls{0.0, 1.0, 0.0, 0.0, 0}; });
    EXPECT_EQ(car_.wheels[2].load, 0.0);
    EXPECT_GT(car_.wheels[3].load, 500.0);
    EXPECT_TRUE(std::isfinite(car_.chassis->position.y));
}

} // namespace
} // namespace hd_test
