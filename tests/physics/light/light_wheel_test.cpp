#include "physics/light/light_wheel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "light_fixture.h"

namespace {

const Matrix3 kLevel = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
// The sub-step (s).
constexpr float kSubstep = 0.0125f;

// A wheel of radius 0.3 m on level ground with 3000 N on it, friction 1.5, slip stiffness 10, free of
// brake and drive, and so heavy that no tyre force turns it within a sub-step.
LightWheel LoadedWheel() {
    LightWheel w;
    w.radius = 0.3f;
    w.load = 3000.0f;
    w.gripAtZeroLoad = 1.5f;
    w.slipStiffness = 10.0f;
    w.groundNormal[1] = 1.0f;
    w.effectiveInertia = 1e6f;
    w.inverseEffectiveInertia = 1e-6f;
    return w;
}

// On level ground the force of a wheel steered by delta is f_l (cos d, 0, -sin d) + f_g (sin d, 0, cos d),
// with f_l = -K v_l and f_g = -K (v_g - r s), K = F_max k_s / max(|v|, 1), cut to the friction circle.
TEST(LightWheelTest, TyreForceOnLevelGroundFollowsTheSteeredAxes) {
    struct Case {
        const char* name;
        float steer;       // rad
        float velocity[3]; // of the wheel point, car frame (m/s)
        float spin;        // rad/s
    };
    const std::vector<Case> cases = {
        {"rolling straight", 0.0f, {0.0f, 0.0f, -20.0f}, -20.0f / 0.3f},
        {"small side slip", 0.0f, {0.1f, 0.0f, -20.0f}, -20.0f / 0.3f},
        {"steered, small slip", 0.1f, {0.0f, 0.0f, -20.0f}, -20.0f / 0.3f},
        {"steered the other way, braking a little", -0.2f, {0.3f, 0.0f, -20.0f}, -19.9f / 0.3f},
        {"sliding sideways: on the circle", 0.05f, {5.0f, 0.0f, -10.0f}, -10.0f / 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightWheel w = LoadedWheel();
        w.spinRate = c.spin;
        for (int i = 0; i < 3; ++i) {
            w.pointVelocity[i] = c.velocity[i];
        }
        w.TyreForce(kLevel, std::cos(c.steer), std::sin(c.steer), kSubstep);

        const float L[3] = {std::cos(c.steer), 0.0f, -std::sin(c.steer)};
        const float G[3] = {std::sin(c.steer), 0.0f, std::cos(c.steer)};
        const float vl = L[0] * c.velocity[0] + L[2] * c.velocity[2];
        const float vg = G[0] * c.velocity[0] + G[2] * c.velocity[2];
        const float limit = 1.5f * 3000.0f;
        const float k = limit / std::fmax(std::hypot(vl, vg), 1.0f) * 10.0f;
        float fl = -k * vl;
        float fg = -k * (vg - 0.3f * c.spin);
        const float size = std::hypot(fl, fg);
        if (size > limit) {
            fl *= limit / size;
            fg *= limit / size;
        }
        EXPECT_FLOAT_EQ(w.frictionLimit, limit);
        EXPECT_NEAR(w.tyreForce[0], fl * L[0] + fg * G[0], 0.5f);
        EXPECT_EQ(w.tyreForce[1], 0.0f);
        EXPECT_NEAR(w.tyreForce[2], fl * L[2] + fg * G[2], 0.5f);
        EXPECT_LE(std::hypot(w.tyreForce[0], w.tyreForce[2]), limit * 1.0001f);
        // The tyre's longitudinal force acts back on the wheel.
        EXPECT_NEAR(w.driveTorque, -fg * 0.3f, 0.2f);
    }
}

// A light wheel that the tyre's force would carry past the road speed within the sub-step gets only the
// part of the force that brings it there: with slip speed s, wheel torque Q = -f r and change
// D = 2 dt r Q / I, the force shrinks by |(s - D) / (D r) Q|.
TEST(LightWheelTest, TheTyreDoesNotCarryTheWheelPastTheRoadSpeed) {
    LightWheel w = LoadedWheel();
    w.effectiveInertia = 1.7f;
    w.inverseEffectiveInertia = 1.0f / 1.7f;
    w.pointVelocity[2] = -20.0f;
    w.spinRate = -19.9f / 0.3f;
    w.TyreForce(kLevel, 1.0f, 0.0f, kSubstep);
    // Slip speed -0.1 m/s (the wheel turns slower than the road): K = 4500 / 20 x 10 = 2250, f = 225 N
    // along +z (against the motion), Q = -67.5 N m, D = -0.298 m/s: the wheel would pass the road speed.
    const float slip = -20.0f + 19.9f;
    const float f = -2250.0f * slip;
    const float q = -f * 0.3f;
    const float change = 2.0f * 0.0125f / 1.7f * 0.3f * q;
    const float cut = std::fabs((slip - change) / (change * 0.3f) * q);
    ASSERT_LT(slip * (slip - change), 0.0f);
    EXPECT_NEAR(w.tyreForce[2], std::fmax(f - cut, 0.0f), 0.05f);
    EXPECT_GT(w.tyreForce[2], 0.0f);
    EXPECT_LT(w.tyreForce[2], f);
}

// A standing wheel holds the road with the 16000 N/m and 1050 N s/m hold within 7.5 cm of its anchor;
// beyond it, or beyond the friction circle, it slides and the anchor moves to it.
TEST(LightWheelTest, AStandingWheelHoldsItsAnchor) {
    struct Case {
        float offset; // anchor ahead of the wheel point along z (m)
        bool held;
    };
    for (const Case& c : {Case{0.01f, true}, Case{0.07f, true}, Case{0.08f, false}}) {
        SCOPED_TRACE(c.offset);
        LightWheel w = LoadedWheel();
        w.spinRate = 0.0f;
        w.worldPoint[0] = 5.0f;
        w.worldPoint[2] = 7.0f;
        w.staticAnchor[0] = 5.0f;
        w.staticAnchor[1] = 7.0f + c.offset;
        w.pointVelocity[2] = 0.1f;
        w.TyreForce(kLevel, 1.0f, 0.0f, kSubstep);
        if (c.held) {
            EXPECT_NEAR(w.tyreForce[2], 16000.0f * c.offset - 1050.0f * 0.1f, 0.01f);
            EXPECT_EQ(w.staticAnchor[1], 7.0f + c.offset);
        } else {
            EXPECT_EQ(w.staticAnchor[0], 5.0f);
            EXPECT_EQ(w.staticAnchor[1], 7.0f);
        }
    }
}

// Without load the tyre gives nothing; the rolling resistance adds to the brake torque with the load.
TEST(LightWheelTest, NoLoadNoForce) {
    LightWheel w = LoadedWheel();
    w.load = 0.0f;
    w.pointVelocity[0] = 3.0f;
    w.TyreForce(kLevel, 1.0f, 0.0f, kSubstep);
    EXPECT_EQ(w.frictionLimit, 0.0f);
    EXPECT_EQ(w.frictionUsage, 0.0f);
    EXPECT_EQ(w.tyreForce[0], 0.0f);

    LightWheel rolling = LoadedWheel();
    rolling.rollingResistance = 0.01f;
    rolling.brakeTorque = 5.0f;
    rolling.spinRate = -10.0f;
    rolling.pointVelocity[2] = -3.0f;
    rolling.TyreForce(kLevel, 1.0f, 0.0f, kSubstep);
    EXPECT_FLOAT_EQ(rolling.brakeTorque, 5.0f + 0.01f * 3000.0f);
}

// A locked wheel (spin held at 0 by the brake) turns again only when the drive torque beats the brake; a
// spinning wheel that the brake would carry past zero stops there.
TEST(LightWheelTest, TheBrakeStopsTheSpinAtZero) {
    struct Case {
        const char* name;
        float spin;
        float drive;
        float brake;
        float expected; // rad/s after one sub-step
    };
    const float dt = kSubstep;
    const float inv = 1.0f / 1.7f;
    const std::vector<Case> cases = {
        {"locked, drive below the brake", 0.0f, -200.0f, 300.0f, 0.0f},
        {"locked, drive beats the brake", 0.0f, -500.0f, 300.0f, dt * inv * (-500.0f + 300.0f)},
        {"rolling, braked past zero", -1.0f, 0.0f, 3000.0f, 0.0f},
        {"rolling, braked a little", -50.0f, 0.0f, 100.0f, -50.0f + dt * inv * 100.0f},
        {"driven forward", -50.0f, -400.0f, 0.0f, -50.0f - dt * inv * 400.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightWheel w = LoadedWheel();
        w.effectiveInertia = 1.7f;
        w.inverseEffectiveInertia = inv;
        w.spinRate = c.spin;
        w.driveTorque = c.drive;
        w.brakeTorque = c.brake;
        w.IntegrateSpin(dt);
        EXPECT_NEAR(w.spinRate, c.expected, 1e-4f);
    }
}

// A wheel hanging more than 5 cm above the ground carries nothing; closer, its rigid share fades in; on
// the ground it carries spring and rigid share.
TEST(LightWheelTest, TheRigidShareFadesInOverTheLastFiveCentimetres) {
    struct Case {
        float gap; // m between tyre and ground
        float share;
    };
    for (const Case& c : {Case{0.07f, 0.0f}, Case{0.05f, 0.0f}, Case{0.025f, 0.5f}, Case{0.0f, 1.0f}}) {
        SCOPED_TRACE(c.gap);
        LightModel car;
        for (LightWheel& w : car.wheels) {
            w.radius = 0.3f;
            w.restHeight = -0.2f;
            w.centre[0] = 0.7f;
            w.centre[1] = -0.2f;
            w.springRate = 50000.0f;
            w.rigidLoad = 1000.0f;
        }
        car.orientation = kLevel;
        car.position[1] = 0.5f + c.gap; // the wheel centres 0.3 m + gap above the ground
        car.UpdateLightWheels(&light_test::FlatGround());
        for (const LightWheel& w : car.wheels) {
            EXPECT_NEAR(w.load, 1000.0f * c.share, 1.0f);
            EXPECT_EQ(w.travel, 0.0f);
        }
    }
}

// The front wheels' steering axes are kept from one sub-step to the next while the angle stands: through a
// run of angles (repeats, a return to an earlier one, both zeros) they must hold the bits of the cosine and
// sine of the angle of the moment, and the front wheels that angle; the rear ones stay straight.
TEST(LightWheelTest, TheSteeringAxesFollowTheAngleToTheBit) {
    LightModel car;
    car.orientation = kLevel;
    car.position[1] = 10.0f; // off the ground: only the axes matter here
    car.steerLock = 0.35f;
    const float steerings[] = {0.0f, 0.25f, 0.25f, -0.6f, -0.0f, -0.0f, 0.25f, 1.0f, 0.0f};
    for (float steering : steerings) {
        SCOPED_TRACE(steering);
        car.steering = steering;
        car.UpdateLightWheels(&light_test::FlatGround());
        const float angle = car.steerLock * steering;
        const float cosine = std::cos(angle);
        const float sine = std::sin(angle);
        EXPECT_EQ(0, std::memcmp(&car.steerTurn.cos, &cosine, sizeof cosine));
        EXPECT_EQ(0, std::memcmp(&car.steerTurn.sin, &sine, sizeof sine));
        for (int w = 0; w < 2; ++w) {
            EXPECT_EQ(0, std::memcmp(&car.wheels[w].steerAngle, &angle, sizeof angle));
        }
        for (int w = 2; w < 4; ++w) {
            EXPECT_EQ(car.wheels[w].steerAngle, 0.0f);
        }
    }
}

} // namespace
