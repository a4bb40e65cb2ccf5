// The driveline of the demo car on its own: the engine's torque table, stick-slip of brakes, clutch and
// gearbox, the differential, the torques it hands to the bodies, and that every interval ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "hd_fixture.h"

namespace hd_test {
namespace {

class HDDriveline : public HDBuildTest {
protected:
    void SetUp() override {
        HDBuildTest::SetUp();
        car_.Build(Inputs());
        ASSERT_TRUE(car_.Ready());
        car_.model.ClearForces();
        for (HDWheel& wheel : car_.wheels) {
            wheel.availableFriction = wheel.frictionTorque;
        }
        car_.throttle = 0.0;
        car_.clutch = 0.0;
        car_.shiftClutch = 0.0;
        car_.gear = 0;
        car_.engineSpeed = 0.0;
        car_.clutchSpeed = 0.0;
    }

    // A torque (N m) about wheel w's axle, as the tyre leaves it on the wheel body.
    void TyreTorque(int w, double torque) {
        RigidBody& body = *car_.wheels[w].body;
        body.torque += body.orientation.Column(0) * torque;
    }
    double AxleTorque(int w) const {
        const RigidBody& body = *car_.wheels[w].body;
        return body.torque.Dot(body.orientation.Column(0));
    }
    double Inertia(int w) const { return 1.0 / car_.wheels[w].inverseSpinInertia; }
};

TEST_F(HDDriveline, TheTorqueTableIsNeverReadPastItsEnds) {
    const size_t rows = car_.torqueTable.size();
    const HDTorqueRow& first = car_.torqueTable.front();
    const HDTorqueRow& last = car_.torqueTable.back();
    const double top = 32.0 * static_cast<double>(rows - 1);
    struct Case {
        const char* name;
        double speed;
        const HDTorqueRow* row;
    };
    const Case cases[] = {
        {"the table's last speed", top, &last},
        {"just beyond it", top + 1e-9, &last},
        {"far beyond it", 1e12, &last},
        {"infinite", std::numeric_limits<double>::infinity(), &last},
        {"zero", 0.0, &first},
        {"backward", -5.0, &first},
        {"far backward", -1e12, &first},
        {"not a number", std::nan(""), &first},
    };
    for (const Case& c : cases) {
        double closed = 1.0;
        double gain = 1.0;
        car_.LookupTorque(c.speed, closed, gain);
        EXPECT_NEAR(closed, c.row->closedThrottle, 1e-4) << c.name;
        EXPECT_NEAR(gain, c.row->fullThrottleGain, 1e-4) << c.name;
    }
    // An engine turning backward, however fast, only drags against the turn.
    for (const double speed : {3.0, 1e9, std::numeric_limits<double>::infinity()}) {
        double closed = 0.0;
        double gain = 0.0;
        car_.LookupTorque(speed, closed, gain);
        EXPECT_EQ(car_.EngineTorque(-speed, 1.0), -closed) << speed;
        EXPECT_GT(car_.EngineTorque(-speed, 1.0), 0.0) << speed;
    }
}

TEST_F(HDDriveline, EngineTorqueFollowsTheTableUpToItsTopSpeedAndFadesThroughStandstill) {
    // Continuous through the fade at -2 .. 2 rad/s, at any throttle.
    for (const double throttle : {0.0, 0.5, 1.0}) {
        for (const double edge : {-2.0, 2.0}) {
            EXPECT_NEAR(car_.EngineTorque(edge - 1e-9, throttle), car_.EngineTorque(edge + 1e-9, throttle),
                        1e-6)
                << edge << " at throttle " << throttle;
        }
        EXPECT_EQ(car_.EngineTorque(0.0, throttle), throttle * car_.torqueTable[0].fullThrottleGain);
    }
    // Beyond the table's top speed the engine gives what it gives there.
    const double top = car_.torqueTopSpeed;
    EXPECT_EQ(car_.EngineTorque(top * 1.5, 1.0), car_.EngineTorque(top, 1.0));
    // Between rows: linear, as the engine file's curve at 15,000 rpm (350 N m at full throttle).
    EXPECT_NEAR(car_.EngineTorque(15000.0 * 0.10471975511965977, 1.0), 350.0, 2.0);
}

TEST_F(HDDriveline, ABrakedWheelStaysStoppedUntilItsTorqueExceedsTheBrake) {
    for (HDWheel& wheel : car_.wheels) {
        wheel.availableFriction = 100.0;
    }
    TyreTorque(0, 100.5);
    TyreTorque(1, -99.0);
    // The rear wheels share theirs through the differential; neither needs more than its brake.
    TyreTorque(2, 120.0);
    car_.StepDriveline(0.005);
    EXPECT_EQ(car_.wheels[1].spinRate, 0.0);
    EXPECT_EQ(car_.wheels[2].spinRate, 0.0);
    EXPECT_EQ(car_.wheels[3].spinRate, 0.0);
    // The small excess starts the wheel turning within the same interval, the brake still holding back.
    EXPECT_NEAR(car_.wheels[0].spinRate, 0.5 * 0.005 / Inertia(0), 1e-12);
    // The brakes hold the stopped wheels with the torque they need, the brake's share of it heating them.
    EXPECT_NEAR(car_.wheels[1].appliedBrakeTorque, 99.0 - car_.wheels[1].frictionTorque, 1e-9);
}

TEST_F(HDDriveline, ReleasingTheClutchLocksEngineAndClutchAtTheirMeetingTime) {
    // Neutral: the clutch side turns with nothing behind it; the engine at 1,000 rad/s, the clutch side at
    // rest, the clutch let in fully.
    car_.engineSpeed = 1000.0;
    const double engineInertia = car_.engineInertia;
    const double clutchInertia = car_.clutchInertia;
    const double drag = car_.EngineTorque(1000.0, 0.0);
    car_.StepDriveline(0.05);
    EXPECT_EQ(car_.engineSpeed, car_.clutchSpeed);
    // The clutch only moved momentum between the two; the engine's closed-throttle drag (held at its start
    // value over the interval) took the rest.
    const double momentum = engineInertia * 1000.0 + drag * 0.05;
    EXPECT_NEAR((engineInertia + clutchInertia) * car_.engineSpeed, momentum, 1e-9);
    // And they stay together.
    car_.StepDriveline(0.05);
    EXPECT_EQ(car_.engineSpeed, car_.clutchSpeed);
}

TEST_F(HDDriveline, InNeutralTheWheelsTurnFreeOfTheEngine) {
    for (HDWheel& wheel : car_.wheels) {
        wheel.availableFriction = 0.0;
        wheel.spinRate = -100.0;
    }
    car_.engineSpeed = car_.clutchSpeed = 900.0;
    car_.throttle = 1.0;
    car_.StepDriveline(0.005);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.spinRate, -100.0);
    }
    // The engine and the clutch side, locked together, take the full-throttle torque less the clutch
    // side's drag; no baulk torque pulls them towards the wheels.
    const double torque = car_.EngineTorque(900.0, 1.0) - car_.clutchFriction;
    EXPECT_NEAR(car_.engineSpeed, 900.0 + torque * 0.005 / (car_.engineInertia + car_.clutchInertia), 1e-9);
}

TEST_F(HDDriveline, AGearIsSynchronisedByTheBaulkTorqueAndThenStaysLocked) {
    // Rolling with the clutch out, second gear goes in while the clutch side still stands.
    for (HDWheel& wheel : car_.wheels) {
        wheel.spinRate = -60.0;
        wheel.availableFriction = 0.0;
    }
    car_.clutch = 1.0;
    car_.gear = 2;
    const double k = -car_.gearRatio[2] * 0.5;
    car_.StepDriveline(0.05);
    const double wheelSide = k * (car_.wheels[2].spinRate + car_.wheels[3].spinRate);
    EXPECT_EQ(car_.clutchSpeed, wheelSide);
    EXPECT_GT(car_.clutchSpeed, 0.0);
    // The baulk torque moved momentum through the gear: what each rear wheel lost, the clutch side took
    // times the ratio; the front wheels felt nothing.
    const double wheelMomentum = (car_.wheels[2].spinRate + 60.0) / car_.wheels[2].inverseSpinInertia;
    EXPECT_NEAR(wheelMomentum, -k * car_.clutchInertia * car_.clutchSpeed, 1e-9);
    EXPECT_EQ(car_.wheels[0].spinRate, -60.0);
    // Locked from then on.
    car_.StepDriveline(0.005);
    EXPECT_NEAR(car_.clutchSpeed, k * (car_.wheels[2].spinRate + car_.wheels[3].spinRate), 1e-9);
}

TEST_F(HDDriveline, TheDifferentialPullsTheRearWheelsTogetherNeverApart) {
    car_.clutch = 1.0;
    car_.gear = 1;
    const double k = -car_.gearRatio[1] * 0.5;
    for (HDWheel& wheel : car_.wheels) {
        wheel.availableFriction = 0.0;
    }
    // Equal speeds and torques: no lock torque, both rear wheels alike.
    car_.wheels[2].spinRate = car_.wheels[3].spinRate = -50.0;
    car_.clutchSpeed = k * -100.0;
    TyreTorque(2, 40.0);
    TyreTorque(3, 40.0);
    car_.StepDriveline(0.005);
    EXPECT_EQ(car_.wheels[2].spinRate, car_.wheels[3].spinRate);

    // A huge preload on a small difference is cut: it closes the difference by half the interval and at
    // most swings it the other way as far by its end, never further.
    struct Case {
        double preload;
        double pump;
    };
    for (const Case c : {Case{1e6, 0.0}, Case{0.0, 1e6}}) {
        car_.model.ClearForces();
        car_.diffPreload = c.preload;
        car_.diffPump = c.pump;
        car_.wheels[2].spinRate = -50.0;
        car_.wheels[3].spinRate = -50.2;
        car_.clutchSpeed = k * -100.2;
        car_.StepDriveline(0.005);
        EXPECT_LE(std::fabs(car_.wheels[2].spinRate - car_.wheels[3].spinRate), 0.2 + 1e-9);
    }
}

TEST_F(HDDriveline, TheWheelBodyTakesTheSpinTorqueOnceWhenAnIntervalIsCut) {
    // A wheel braking to a stop within the interval against a tyre torque the brake then holds: the torque
    // handed back to the wheel body over the interval is the spin it lost, neither more nor less.
    const double h = 0.01;
    HDWheel& wheel = car_.wheels[0];
    wheel.availableFriction = 500.0;
    wheel.spinRate = 2.0;
    TyreTorque(0, 100.0);
    car_.StepDriveline(h);
    EXPECT_EQ(wheel.spinRate, 0.0);
    EXPECT_NEAR(AxleTorque(0) * h, Inertia(0) * (0.0 - 2.0), 1e-9);
    // The spindle took the brake's reaction, averaged over the interval in the same way.
    const RigidBody& spindle = *wheel.spindle;
    const double stop = 2.0 * Inertia(0) / 400.0;
    const double reaction = -(-500.0 * stop + -100.0 * (h - stop)) / h;
    EXPECT_NEAR(spindle.torque.Dot(wheel.body->orientation.Column(0)), reaction, 1e-9);
}

TEST_F(HDDriveline, EveryIntervalEndsWithFiniteStates) {
    // Random states (a fixed-seed generator): speeds, torques, frictions, gears and clutches of every kind,
    // the wheels often exactly stopped and the clutch often exactly locked.
    uint64_t seed = 0x9e3779b97f4a7c15u;
    const auto next = [&]() {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const auto maybeZero = [&](double value) { return next() < 0.3 ? 0.0 : value; };
    for (int trial = 0; trial < 2000; ++trial) {
        car_.model.ClearForces();
        for (int w = 0; w < 4; ++w) {
            car_.wheels[w].spinRate = maybeZero((next() - 0.5) * 400.0);
            car_.wheels[w].availableFriction = maybeZero(next() * 3000.0);
            TyreTorque(w, (next() - 0.5) * 4000.0);
        }
        car_.engineSpeed = (next() - 0.1) * 2000.0;
        car_.clutchSpeed = next() < 0.3 ? car_.engineSpeed : (next() - 0.1) * 2000.0;
        car_.gear = static_cast<int>(next() * 9.0) - 1;
        car_.clutch = next() < 0.5 ? 0.0 : next();
        car_.throttle = next();
        car_.wheelDrive = static_cast<int>(next() * 3.0);
        car_.StepDriveline(0.005);
        ASSERT_TRUE(std::isfinite(car_.engineSpeed) && std::isfinite(car_.clutchSpeed)) << trial;
        for (const HDWheel& wheel : car_.wheels) {
            ASSERT_TRUE(std::isfinite(wheel.spinRate) && std::isfinite(wheel.spinAngle)) << trial;
        }
    }
}

} // namespace
} // namespace hd_test
