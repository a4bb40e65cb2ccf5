// Force gathering of the high-detail car piece by piece, on the built demo car held in place (no step): the
// undertray on the ground with its friction, which is proportional to the sliding speed below 1 m/s and
// full above, the pit jacks, the pit crew's push, the fender and the diffuser that give nothing driving
// backwards, the yaw factor of the wings, and the pushrods' share of the downforce at half rate.
#include <gtest/gtest.h>

#include <cmath>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

class HDForces : public HDDriveTest {
protected:
    void SetUp() override {
        HDDriveTest::SetUp();
        context_.ground = road_;
    }

    // The car built at the rate (200 steps a second with 1, 400 with 0).
    void Build(int halfRate) {
        car_.Release(nullptr);
        HDBuildInputs inputs = Inputs();
        inputs.halfRate = halfRate;
        car_.Build(inputs);
        ASSERT_TRUE(car_.Ready());
    }
    // Its chassis level (identity orientation) over the road at z = 50 with its undertray points at height
    // y, every body moving with velocity (m/s, world), no force gathered yet.
    void Hold(double y, const Vec3d& velocity) {
        RigidBody& chassis = *car_.chassis;
        chassis.SetOrientation(Vec3d());
        chassis.position = Vec3d(0.0, y - car_.undertrayPoint[0].y, 50.0);
        for (int i = 0; i < car_.model.BodyCount(); ++i) {
            car_.model.Body(i).velocity = velocity;
            car_.model.Body(i).SetAngularVelocity(Vec3d());
        }
        car_.model.ClearForces();
    }

    HDStepContext context_;
};

// Each undertray point pushes back 385000 N/m x its depth less 17500 N s/m x its sinking speed, with
// a friction of 2 mu along the slide: proportional to the sliding speed up to 1 m/s, at full beyond. At half
// rate the undertray reaches 1 cm deeper before it touches.
TEST_F(HDForces, TheUndertrayPushesUpAndRubsAlongTheGround) {
    const double mu = surfaces_->asphalt.collisionFriction;
    const struct {
        const char* what;
        int halfRate;
        double depth;   // m below the road
        Vec3d velocity; // m/s
        double push;    // N at each front point
        double rub;     // N along +x at each front point
    } cases[] = {
        {"touching", 0, 0.0, Vec3d(), 0.0, 0.0},
        {"5 mm in", 0, 0.005, Vec3d(), 1925.0, 0.0},
        {"sinking", 0, 0.005, Vec3d(0.0, -0.05, 0.0), 1925.0 + 875.0, 0.0},
        {"rising fast", 0, 0.005, Vec3d(0.0, 0.2, 0.0), 0.0, 0.0},
        {"sliding slowly", 0, 0.005, Vec3d(0.5, 0.0, 0.0), 1925.0, -2.0 * mu * 1925.0 * 0.5},
        {"sliding fast", 0, 0.005, Vec3d(3.0, 0.0, 0.0), 1925.0, -2.0 * mu * 1925.0},
        {"half rate, 5 mm in", 1, 0.005, Vec3d(), 0.0, 0.0},
        {"half rate, 15 mm in", 1, 0.015, Vec3d(), 1925.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.halfRate);
        // The four points lie level in the chassis frame (the car's rake is its pitch).
        for (int i = 1; i < 4; ++i) {
            ASSERT_EQ(car_.undertrayPoint[i].y, car_.undertrayPoint[0].y);
        }
        Hold(-c.depth, c.velocity);
        car_.undertrayTouched = 0;
        car_.GatherGroundContacts(context_);
        EXPECT_NEAR(car_.chassis->force.y, 4.0 * c.push, 1e-6);
        EXPECT_NEAR(car_.chassis->force.x, 4.0 * c.rub, 1e-6);
        EXPECT_NEAR(car_.undertrayClearance[0], -c.depth + (c.halfRate != 0 ? 0.01 : 0.0), 1e-12);
        EXPECT_EQ(car_.undertrayTouched, c.depth > 0.0 && !(c.halfRate != 0 && c.depth < 0.01) ? 1 : 0);
    }
}

// On sparking ground the undertray's largest scrape is kept for the car's presentation, which takes it once
// a frame; a weaker scrape in a later frame is reported too (it used to be kept only while stronger than the
// first one ever).
TEST_F(HDForces, TheUndertraysScrapeIsKeptUntilTakenAndThenGatheredAfresh) {
    Build(0);
    surfaces_->asphalt.sparks = 1;
    const auto scrape = [&](double speed) {
        Hold(-0.005, Vec3d(0.0, 0.0, -speed));
        car_.GatherGroundContacts(context_);
        return car_.TakeScrape();
    };
    const HDScrape fast = scrape(5.0);
    EXPECT_NEAR(fast.intensity, 5.0 / 128.0 * (1925.0 / 2048.0), 1e-9);
    EXPECT_NEAR(fast.size, 0.55, 1e-12);
    EXPECT_EQ(fast.point.y, car_.undertrayPoint[0].y);
    EXPECT_EQ(car_.TakeScrape().intensity, 0.0) << "taken";
    EXPECT_EQ(car_.scrapeForce, 0.0);
    const HDScrape slow = scrape(2.0);
    EXPECT_NEAR(slow.intensity, 2.0 / 128.0 * (1925.0 / 2048.0), 1e-9);
    EXPECT_NEAR(slow.size, 0.52, 1e-12);
    // Ground that does not spark makes no scrape.
    surfaces_->asphalt.sparks = 0;
    EXPECT_EQ(scrape(5.0).intensity, 0.0);
}

// Any lift switches all four jacks on, all zeros off; on, they hold each undertray point at the road plus
// its ride height plus its lift, with the car's weight on them (their 160000 N/m sag under it made up).
TEST_F(HDForces, ThePitJacksLiftTheCarByTheirHeightsAndLetItDownAtZero) {
    StartCar(0);
    driver().Run(1.0, [](double) { return Controls(); });
    const float lifts[4] = {0.06f, 0.06f, 0.04f, 0.04f};
    car_.SetJackHeights(lifts);
    ASSERT_EQ(car_.jacksOn, 1);
    driver().Run(2.0, [](double) { return Controls(); });
    for (int i = 0; i < 4; ++i) {
        const Vec3d q = car_.chassis->position + car_.chassis->orientation * car_.undertrayPoint[i];
        EXPECT_NEAR(q.y, car_.undertrayRideHeight[i] + lifts[i], 0.004) << i;
    }
    // The car's weight on the jacks, none on the tyres.
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.load, 0.0);
    }
    const float down[4] = {};
    car_.SetJackHeights(down);
    EXPECT_EQ(car_.jacksOn, 0);
    driver().Run(2.0, [](double) { return Controls(); });
    double loads = 0.0;
    for (const HDWheel& wheel : car_.wheels) {
        loads += wheel.load;
    }
    EXPECT_NEAR(loads, Weight(), Weight() * 0.01);
}

// A car out of fuel in the pit lane is pushed by its crew with the throttle pedal: 93.75 N per m/s below
// 8 m/s, forward in a forward gear or neutral, backward in reverse; not at a stop of request state 3, not
// when the player turned "Pitcrew Push" off, not outside the pit lane.
TEST_F(HDForces, ThePitCrewPushesACarOutOfFuelWithThePedal) {
    Build(0);
    const struct {
        const char* what;
        double speed;
        int gear;
        bool inPitLane;
        int request;
        bool push;
        double force; // N along -z
    } cases[] = {
        {"at rest", 0.0, 1, true, 0, true, 750.0},
        {"at 4 m/s", 4.0, 0, true, 0, true, 375.0},
        {"at 8 m/s", 8.0, 1, true, 0, true, 0.0},
        {"in reverse", 0.0, -1, true, 0, true, -750.0},
        {"at its stop", 0.0, 1, true, 3, true, 0.0},
        {"asked not to", 0.0, 1, true, 0, false, 0.0},
        {"out of the pit lane", 0.0, 1, false, 0, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hold(0.5, Vec3d(0.0, 0.0, -c.speed));
        car_.gear = c.gear;
        car_.rawThrottle = 1.0;
        context_.inPitLane = c.inPitLane;
        context_.pitRequestState = c.request;
        context_.pitcrewPush = c.push;
        car_.ApplyPitcrewPush(context_);
        EXPECT_NEAR(car_.chassis->force.z, -c.force, 1e-9);
    }
}

// Driving backwards, the fender flares and the diffuser give nothing; forwards they press the car down.
TEST_F(HDForces, FendersAndDiffuserActOnlyGoingForward) {
    Build(0);
    ASSERT_EQ(car_.diffuser.present, 1);
    car_.leftFender.present = 1;
    car_.leftFender.lift = -0.2;
    car_.leftFender.drag = 0.05;
    car_.leftFender.center = Vec3d(0.5, 0.3, 0.5);
    const auto downforce = [&](double speed, bool withParts) {
        car_.diffuser.present = withParts ? 1 : 0;
        car_.leftFender.present = withParts ? 1 : 0;
        Hold(0.5, Vec3d(0.0, 0.0, -speed));
        car_.undertrayClearance[0] = car_.undertrayClearance[1] = 0.03;
        car_.undertrayClearance[2] = car_.undertrayClearance[3] = 0.06;
        car_.GatherAeroForces(context_);
        return car_.chassis->force.y;
    };
    EXPECT_LT(downforce(50.0, true), downforce(50.0, false) - 100.0);
    EXPECT_EQ(downforce(-50.0, true), downforce(-50.0, false));
}

// A wing's lift falls with the yaw of the air over it: all of it straight ahead, 1 - sideways of it with the
// air coming from the side, 1 - (1 - cos^8) x sideways in between (cos of the yaw).
TEST_F(HDForces, TheYawFactorTakesTheWingsLiftAwayInSidewaysAir) {
    Build(0);
    car_.frontWing.liftSideways = 0.4;
    car_.rearWing.liftSideways = 0.6;
    const double pi = 3.141592653589793;
    for (const double yaw : {0.0, pi / 4.0, pi / 2.0}) {
        SCOPED_TRACE(yaw);
        Hold(0.5, Vec3d(-30.0 * std::sin(yaw), 0.0, -30.0 * std::cos(yaw)));
        car_.frontWingClearance = 0.05;
        car_.GatherAeroForces(context_);
        const double c8 = std::pow(std::cos(yaw), 8.0);
        const double front = car_.frontWing.liftHeight * 0.05 + car_.frontWing.lift;
        EXPECT_NEAR(car_.frontWing.response.fore[1], (1.0 - (1.0 - c8) * 0.4) * front, 1e-9);
        EXPECT_NEAR(car_.rearWing.response.fore[1], (1.0 - (1.0 - c8) * 0.6) * car_.rearWing.lift, 1e-9);
    }
}

// At half rate the softer springs leave the downforce's share of each wheel's load to its pushrod: speed
// squared times the axle's coefficient on top of the spring; at full rate nothing.
TEST_F(HDForces, AtHalfRateThePushrodsCarryTheDownforcesShare) {
    for (const int halfRate : {0, 1}) {
        SCOPED_TRACE(halfRate);
        Build(halfRate);
        if (halfRate != 0) {
            ASSERT_GT(car_.frontHalfRateDownforce, 0.0);
            ASSERT_GT(car_.rearHalfRateDownforce, 0.0);
        }
        const auto pushrods = [&](double speed, double(&forces)[4]) {
            Hold(0.5, Vec3d(0.0, 0.0, -speed));
            car_.GatherSuspensionForces();
            for (int i = 0; i < 4; ++i) {
                forces[i] = car_.wheels[i].springForce;
            }
        };
        double still[4];
        double moving[4];
        pushrods(0.0, still);
        pushrods(60.0, moving);
        for (int i = 0; i < 4; ++i) {
            const double share = i < 2 ? car_.frontHalfRateDownforce : car_.rearHalfRateDownforce;
            EXPECT_NEAR(moving[i] - still[i], halfRate != 0 ? 3600.0 * share : 0.0,
                        1e-6 * (1.0 + 3600.0 * share))
                << i;
        }
    }
}

} // namespace
} // namespace hd_test
