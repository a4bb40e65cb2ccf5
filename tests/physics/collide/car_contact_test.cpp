#include "physics/collide/car_contact.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/light/light_model.h"

namespace {

// A 600-kg car with inertia (100, 400, 500) kg m^2, turned a quarter turn about y (its nose, -z in its frame,
// points along -x in the world), with four 0.3-m wheels at (+-0.8, 0, +-1.5).
class CarContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        car_.mass = 600.0f;
        car_.inverseMass = 1.0f / 600.0f;
        const float inertia[3] = {100.0f, 400.0f, 500.0f};
        for (int k = 0; k < 3; ++k) {
            car_.inertia[k] = inertia[k];
            car_.inverseInertia[k] = 1.0f / inertia[k];
        }
        car_.orientation = EulerToMatrix(EulerAngles{0.0f, 1.5707964f, 0.0f});
        car_.position[0] = 10.0f;
        car_.position[1] = 0.3f;
        car_.position[2] = -4.0f;
        const float centres[4][3] = {
            {0.8f, 0.0f, -1.5f}, {-0.8f, 0.0f, -1.5f}, {0.8f, 0.0f, 1.5f}, {-0.8f, 0.0f, 1.5f}};
        for (int w = 0; w < 4; ++w) {
            for (int k = 0; k < 3; ++k) {
                car_.wheels[w].centre[k] = centres[w][k];
            }
            car_.wheels[w].radius = 0.3f;
        }
    }

    // A car-frame point in the world.
    void World(const float (&local)[3], float (&world)[3]) const {
        for (int i = 0; i < 3; ++i) {
            world[i] = car_.position[i];
            for (int j = 0; j < 3; ++j) {
                world[i] += car_.orientation.m[i][j] * local[j];
            }
        }
    }

    LightModel car_;
};

TEST_F(CarContactTest, AtTheCentreOnlyTheMassAnswers) {
    car_.localVelocity[2] = -5.0f; // forward
    const float centre[3] = {car_.position[0], car_.position[1], car_.position[2]};
    const float tail[3] = {1.0f, 0.0f, 0.0f}; // world +x: out of an obstacle ahead of the car
    const CarPointResponse r = CarResponseAt(car_, 0xF, centre, tail);
    EXPECT_FLOAT_EQ(r.inverseMass, 1.0f / 600.0f);
    EXPECT_NEAR(r.normalVelocity, -5.0f, 1e-5f);
    for (float t : r.tangent) {
        EXPECT_NEAR(t, 0.0f, 1e-5f);
    }
}

TEST_F(CarContactTest, AnOffsetPointTurnsAndWeighsLess) {
    // 2 m ahead of the centre along the car, pushed sideways (car frame +x, the car's left).
    const float local[3] = {0.0f, 0.0f, -2.0f};
    float point[3];
    World(local, point);
    const float sideways[3] = {car_.orientation.m[0][0], car_.orientation.m[1][0], car_.orientation.m[2][0]};
    car_.angularVelocity[1] = 0.5f; // yaw
    const CarPointResponse r = CarResponseAt(car_, 0, point, sideways);
    // 1/m + r^2 / I_y for a lever of 2 m about y.
    EXPECT_NEAR(r.inverseMass, 1.0f / 600.0f + 4.0f / 400.0f, 1e-6f);
    // w x r: (0, 0.5, 0) x (0, 0, -2) = (-1, 0, 0): the point moves to the car's right.
    EXPECT_NEAR(r.normalVelocity, -1.0f, 1e-5f);
}

// A point inside a tyre's sphere also moves with the tyre's rim, but only across the normal: a tyre spinning
// forward rubs along the ground it touches.
TEST_F(CarContactTest, ASpinningTyreAddsItsRimAcrossTheNormal) {
    car_.wheels[0].spinRate = -10.0f; // rolling forward
    const float bottom[3] = {0.8f, -0.25f, -1.5f};
    float point[3];
    World(bottom, point);
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const CarPointResponse on = CarResponseAt(car_, 0x1, point, up);
    const CarPointResponse off = CarResponseAt(car_, 0x0, point, up);
    EXPECT_EQ(on.normalVelocity, off.normalVelocity);
    // Rim velocity (0, -w dz, w dy) with d = (0, -0.25, 0): 2.5 m/s along car +z, the car's tail: world +x.
    EXPECT_NEAR(on.tangent[0] - off.tangent[0], 2.5f, 1e-5f);
    EXPECT_NEAR(on.tangent[2] - off.tangent[2], 0.0f, 1e-5f);
}

TEST_F(CarContactTest, AnImpulseChangesBothVelocitiesAndTheTurn) {
    const float local[3] = {0.0f, 0.0f, -2.0f};
    float point[3];
    World(local, point);
    const float impulse[3] = {0.0f, 0.0f, 600.0f}; // world +z: the car's right (car -x)
    float r[3];
    float j[3];
    ApplyCarImpulse(car_, point, impulse, r, j);
    EXPECT_NEAR(r[2], -2.0f, 1e-5f);
    EXPECT_NEAR(j[0], -600.0f, 1e-3f);
    EXPECT_NEAR(car_.localVelocity[0], -1.0f, 1e-5f);
    EXPECT_NEAR(car_.velocity[2], 1.0f, 1e-5f);
    // r x J = (0, 0, -2) x (-600, 0, 0) = (0, 1200, 0), over I_y: the nose swings the way it is pushed.
    EXPECT_NEAR(car_.angularVelocity[1], 3.0f, 1e-5f);
}

TEST(ContactImpulseTest, ProbeContactsStopTheApproachWithLimitedFriction) {
    const float n[3] = {0.0f, 0.0f, 1.0f};
    struct Case {
        float vn;
        float slide;
        float magnitudeAlongN; // g
        float friction;        // the part across n, f g min(slide, limit)
    };
    // w = 0.01: g = -vn / w. The sliding that friction may stop is min(1, min(e, 8) / -vn).
    const Case cases[] = {
        {-2.0f, 0.5f, 200.0f, 0.25f * 200.0f * 0.25f},
        {-2.0f, 12.0f, 200.0f, 0.25f * 200.0f * 1.0f},
        {1.0f, 3.0f, 0.0f, 0.0f},
        {0.0f, 3.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vn * 100.0f + c.slide);
        const float t[3] = {c.slide, 0.0f, 0.0f};
        const ContactImpulse impulse = ProbeContactImpulse(c.vn, 0.01f, t, n, 0.25f);
        EXPECT_NEAR(impulse.magnitude * impulse.direction[2], c.magnitudeAlongN, 1e-3f);
        EXPECT_NEAR(-impulse.magnitude * impulse.direction[0], c.friction, 1e-3f);
        EXPECT_NEAR(impulse.slideSpeed, c.slide, 1e-6f);
    }
    // Nothing to push: no direction.
    const float still[3] = {};
    const ContactImpulse none = ProbeContactImpulse(0.5f, 0.01f, still, n, 0.25f);
    EXPECT_EQ(none.magnitude, 0.0f);
    EXPECT_EQ(none.direction[2], 0.0f);
    // A contact between two parties without mass takes nothing.
    EXPECT_EQ(ProbeContactImpulse(-3.0f, 0.0f, still, n, 0.25f).magnitude, 0.0f);
}

TEST(ContactImpulseTest, BoxContactsUseAUnitSlideAndOneFifthFriction) {
    const float n[3] = {1.0f, 0.0f, 0.0f};
    const float t[3] = {0.0f, 0.0f, 4.0f};
    const ContactImpulse impulse = BoxContactImpulse(-1.0f, 0.5f, t, n);
    EXPECT_NEAR(impulse.magnitude * impulse.direction[0], 2.0f, 1e-6f);
    EXPECT_NEAR(impulse.magnitude * impulse.direction[2], -0.2f * 2.0f, 1e-6f);
}

// The box push moves the car away from the vertex past the nearer side face, plus out of the probe sphere.
TEST(BoxVertexPushTest, TheCarGivesWayAlongTheShorterMove) {
    const float lo[3] = {-1.0f, 0.0f, -2.5f};
    const float hi[3] = {1.0f, 1.0f, 2.0f};
    struct Case {
        float vertex[3];
        float radius;
        float push[3];
    };
    const Case cases[] = {
        {{0.9f, 0.5f, 0.0f}, 0.0f, {-0.01f, 0.0f, 0.0f}}, // near the left side: the car moves right
        {{-0.7f, 0.5f, 0.0f}, 0.0f, {0.03f, 0.0f, 0.0f}}, // near the right side
        {{0.0f, 0.5f, -2.3f}, 0.0f, {0.0f, 0.0f, 0.02f}}, // at the nose: the car moves back
        {{0.0f, 0.5f, 1.9f}, 0.0f, {0.0f, 0.0f, -0.01f}}, // at the tail
        {{0.0f, 0.0f, -2.0f}, 3.0f, {0.0f, 0.0f, 0.15f}}, // inside the probe sphere: 0.05 + 0.1 x 1 m
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex[0] + c.vertex[2]);
        float push[3];
        BoxVertexPush(lo, hi, c.radius, c.vertex, push);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(push[k], c.push[k], 1e-6f);
        }
    }
}

} // namespace
