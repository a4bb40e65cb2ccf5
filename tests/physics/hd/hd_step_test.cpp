// The step of the high-detail car as a whole, on the demo car: standing, accelerating, braking and running
// flat out as the car's data say it should; the adaptive pieces, the menu and time scale, the step's time and
// spin angles, the spindle check, and a run that repeats itself exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

using HDStep = HDDriveTest;

// World height of a point of the chassis (chassis frame, m).
double HeightOf(const HDVehicle& car, const Vec3d& local) {
    return (car.chassis->position + car.chassis->orientation * local).y;
}

TEST_F(HDStep, AtRestTheCarSettlesAtItsRideHeightWithItsWeightOnItsTyres) {
    for (const int halfRate : {0, 1}) {
        SCOPED_TRACE(halfRate);
        car_.Release(nullptr);
        StartCar(halfRate);
        driver().Run(2.0, [](double) { return Controls(); });
        // The setup's ride heights, measured under the chassis's reference plane at each axle: 30 mm at the
        // front, 60 mm at the rear. The static set-up takes the tyres at their working pressure and at full
        // rate; cold, and softened for the half rate, they let the car sit a little lower.
        const double tolerance = halfRate != 0 ? 0.002 : 0.001;
        const double front =
            HeightOf(car_, Vec3d(0.0, car_.undertrayHeight[0], car_.wheels[0].restPosition.z));
        const double rear =
            HeightOf(car_, Vec3d(0.0, car_.undertrayHeight[2], car_.wheels[2].restPosition.z));
        EXPECT_NEAR(front, 0.030, tolerance);
        EXPECT_NEAR(rear, 0.060, tolerance);
        double loads = 0.0;
        for (const HDWheel& wheel : car_.wheels) {
            loads += wheel.load;
            EXPECT_EQ(wheel.spinRate, 0.0);
        }
        EXPECT_NEAR(loads, Weight(), Weight() * 0.002);
        EXPECT_LT(car_.chassis->velocity.Length(), 1e-3);
        EXPECT_LT(car_.chassis->angularVelocity.Length(), 1e-3);
    }
}

// A car left standing settles and stays still: no shaking that never decays (the direction of a tyre's
// slip at rest is noise, and it must not shake the friction the tyre has).
TEST_F(HDStep, AStandingCarComesToRestAndStays) {
    for (const int halfRate : {0, 1}) {
        SCOPED_TRACE(halfRate);
        car_.Release(nullptr);
        StartCar(halfRate);
        driver().Run(5.0, [](double) { return Controls(); });
        double squares[3] = {};
        int count = 0;
        driver().Run(5.0, [&](double) {
            const Vec3d w = car_.chassis->orientation.TransposeTimes(car_.chassis->angularVelocity);
            squares[0] += w.x * w.x;
            squares[1] += w.y * w.y;
            squares[2] += w.z * w.z;
            ++count;
            return Controls();
        });
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_LT(std::sqrt(squares[axis] / count), 1e-5) << "rad/s about axis " << axis;
        }
    }
}

TEST_F(HDStep, FullThrottleInFirstGearAcceleratesNoHarderThanTheRearTyresGrip) {
    StartCar(1);
    // Revved with the clutch out, then the clutch let in over 0.2 s with the throttle flat.
    driver().Run(0.4, [](double) {
        Controls c;
        c.throttle = 1.0;
        c.clutch = 1.0;
        c.gear = 1;
        return c;
    });
    const double mass = car_.totalMass;
    const double start = ForwardSpeed(car_);
    double used = 0.0; // the largest share of the grip the car used
    double best = 0.0;
    for (int k = 0; k < 30; ++k) {
        const double before = ForwardSpeed(car_);
        double limit = 0.0;
        int steps = 0;
        driver().Run(0.05, [&](double t) {
            Controls c;
            c.throttle = 1.0;
            c.gear = 1;
            c.clutch = std::clamp(1.0 - (0.05 * k + t) / 0.2, 0.0, 1.0);
            limit += FrictionLimit(2, 3);
            ++steps;
            return c;
        });
        const double acceleration = (ForwardSpeed(car_) - before) / 0.05;
        const double allowed = limit / steps / mass;
        // Newton: only the rear tyres push the car forward; drag and the front tyres only hold it back.
        EXPECT_LE(acceleration, allowed * 1.01) << "window " << k;
        used = std::max(used, acceleration / allowed);
        best = std::max(best, acceleration);
    }
    // It really uses that grip: the launch reaches most of it and the car is quick off the line (about
    // 1 g, 43 km/h in its first 1.5 s).
    EXPECT_GT(used, 0.8);
    EXPECT_GT(best, 0.85 * kG);
    EXPECT_GT(ForwardSpeed(car_) - start, 10.0);
    // Straight ahead, give or take the few degrees that the engine's torque reaction (rolling the car onto
    // one rear wheel) lets spinning rear wheels turn it.
    EXPECT_NEAR(car_.chassis->position.x, 0.0, 0.2);
    EXPECT_NEAR(car_.chassis->orientation.EulerAngles().y, 0.0, 0.06);
}

TEST_F(HDStep, BrakingFromSpeedDeceleratesNoHarderThanTheTyresAndDragAllow) {
    StartCar(1);
    // Brakes at their working temperature, as at the end of a straight; 300 km/h in top gear with the
    // downforce on the springs.
    for (HDWheel& wheel : car_.wheels) {
        wheel.brakeTemperature = wheel.brakeOptimumTemperature;
    }
    driver().SetMoving(83.3, 7);
    driver().Run(0.3, [](double) {
        Controls c;
        c.throttle = 0.9;
        c.gear = 7;
        return c;
    });
    const double mass = car_.totalMass;
    double peak = 0.0;
    for (int k = 0; k < 200 && ForwardSpeed(car_) > 10.0; ++k) {
        const double before = ForwardSpeed(car_);
        double allowed = 0.0;
        int steps = 0;
        driver().Run(0.05, [&](double) {
            Controls c;
            c.brake = 0.85;
            const double v = ForwardSpeed(car_);
            const double dragCoefficient =
                car_.bodyAero.response.fore[2] + car_.frontWing.drag + car_.rearWing.drag;
            allowed += FrictionLimit(0, 3) + dragCoefficient * v * v;
            ++steps;
            return c;
        });
        const double deceleration = (before - ForwardSpeed(car_)) / 0.05;
        // Tyres at their limits (downforce and weight transfer included in their loads) and the drag.
        EXPECT_LE(deceleration, allowed / steps / mass * 1.01) << "at " << before << " m/s";
        peak = std::max(peak, deceleration);
    }
    EXPECT_LE(ForwardSpeed(car_), 10.0);
    // The downforce lets it brake far harder than the tyres alone could at rest: 4 to 5 g from 300 km/h, as
    // cars of its kind.
    EXPECT_GT(peak, 4.0 * kG);
    EXPECT_LT(peak, 5.0 * kG);
    EXPECT_NEAR(car_.chassis->position.x, 0.0, 0.1);
}

TEST_F(HDStep, TopSpeedInTopGearComesWherePowerMeetsDrag) {
    // The car's own 7th gear is long enough that the rev limiter does not decide the speed.
    StartCar(1);
    driver().SetMoving(88.0, 7);
    const auto flatOut = [](double) {
        Controls c;
        c.throttle = 1.0;
        c.gear = 7;
        return c;
    };
    driver().Run(16.0, flatOut);
    const double before = ForwardSpeed(car_);
    driver().Run(2.0, flatOut);
    const double v = ForwardSpeed(car_);
    EXPECT_LT(std::fabs(v - before) / 2.0, 0.01 * kG) << "still accelerating";
    EXPECT_LT(car_.engineSpeed, car_.lowerRevBand) << "on the rev limiter";
    // 320 to 360 km/h, as cars of its kind.
    EXPECT_GT(v * 3.6, 320.0);
    EXPECT_LT(v * 3.6, 360.0);
    // The engine's power goes into the air, less what the tyres take rolling and slipping.
    const double power = car_.EngineTorque(car_.engineSpeed, 1.0) * car_.engineSpeed;
    const double drag =
        (car_.bodyAero.response.fore[2] + car_.frontWing.drag + car_.rearWing.drag) * v * v * v;
    EXPECT_GT(drag / power, 0.8);
    EXPECT_LT(drag / power, 1.0);
}

TEST_F(HDStep, OverKerbsTheLeftTyresRideTheHumpsAndTheCarStaysComposed) {
    // 25 mm humps every 0.6 m under the left wheels for 150 m, taken at 30 m/s in 4th, the driver holding
    // the car on its line.
    HatTree kerbs;
    const KerbStrip strip{40.0, -110.0};
    BuildRoad(kerbs, *surfaces_, 300.0, &strip);
    HDBuildInputs inputs = Inputs();
    inputs.halfRate = 1;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    Driver driver(car_, kerbs);
    driver.Place(0.0, 0.285, 90.0);
    driver.SetMoving(30.0, 4);
    double lightest = 1e9;
    double heaviest = 0.0;
    double evaluations = 0.0;
    int steps = 0;
    driver.Run(4.0, [&](double) {
        const RigidBody& chassis = *car_.chassis;
        if (chassis.position.z < 30.0 && chassis.position.z > -100.0) {
            lightest = std::min(lightest, car_.wheels[0].load);
            heaviest = std::max(heaviest, car_.wheels[0].load);
            evaluations += car_.stepEvaluations;
            ++steps;
        }
        Controls c;
        c.gear = 4;
        c.throttle = std::clamp(0.4 + (30.0 - ForwardSpeed(car_)) * 0.2, 0.0, 1.0);
        const double drift = chassis.velocity.x / chassis.velocity.Length();
        // Heading -z, the car's left is +x: right lock (positive) brings it back from the left.
        c.steering = std::clamp(chassis.position.x * 0.05 + drift * 2.0, -0.2, 0.2);
        return c;
    });
    ASSERT_GT(steps, 100);
    // The front-left tyre is thrown about by the humps, leaving the ground at their crests.
    EXPECT_EQ(lightest, 0.0);
    EXPECT_GT(heaviest, 2.0 * Weight() / 4.0);
    // The car keeps its line, its attitude and its speed.
    EXPECT_NEAR(car_.chassis->position.x, 0.0, 0.3);
    const Vec3d angles = car_.chassis->orientation.EulerAngles();
    EXPECT_LT(std::fabs(angles.z), 0.03);
    EXPECT_LT(std::fabs(angles.y), 0.03);
    EXPECT_NEAR(ForwardSpeed(car_), 30.0, 1.5);
    // The humps' quick changes of force cut the steps into pieces (about two, each taken again shorter), but
    // the pieces stay long.
    EXPECT_GT(evaluations / steps, 2.0);
    EXPECT_LT(evaluations / steps, 12.0);
}

// The driver's steering input is positive to the right. Heading 0 the car faces -z and its left is +x, so
// right lock takes it towards -x and turns its nose that way; left lock the other way, alike.
TEST_F(HDStep, RightLockTurnsTheCarToItsRightAndLeftLockToItsLeft) {
    struct Case {
        double steering;
        double side; // sign of the world x the car should reach
    };
    double reached[2] = {};
    int index = 0;
    for (const Case& c : {Case{0.3, -1.0}, Case{-0.3, 1.0}}) {
        SCOPED_TRACE(c.steering);
        car_.Release(nullptr);
        StartCar(1);
        driver().SetMoving(15.0, 2);
        driver().Run(1.5, [&](double) {
            Controls controls;
            controls.gear = 2;
            controls.throttle = std::clamp(0.3 + (15.0 - ForwardSpeed(car_)) * 0.2, 0.0, 1.0);
            controls.steering = c.steering;
            return controls;
        });
        const Vec3d nose = car_.chassis->orientation * Vec3d(0.0, 0.0, -1.0);
        EXPECT_GT(c.side * car_.chassis->position.x, 1.0);
        EXPECT_GT(c.side * nose.x, 0.1);
        EXPECT_GT(c.side * -car_.chassis->angularVelocity.y, 0.2) << "yaw rate (rad/s) about +y";
        reached[index++] = car_.chassis->position.x;
    }
    // The car is the same on both sides.
    EXPECT_NEAR(reached[0], -reached[1], 0.1 * std::fabs(reached[0]));
}

TEST(HDStepPieces, AShorterPieceFollowsTheErrorRatio) {
    constexpr double kStep = 0.005;
    struct Case {
        const char* name;
        double ratio;
        double piece;
        bool halfRate;
        double shorter; // 0: the piece stands
    };
    const Case cases[] = {
        {"a ratio of 1 stands", 1.0, kStep, true, 0.0},
        {"not a number stands", std::nan(""), kStep, false, 0.0},
        {"0.6 halves", 0.6, kStep, false, kStep * 0.5},
        {"0.5 shortens to 0.4995", 0.5, kStep, false, kStep * 0.5 * 0.999},
        {"0.2 shortens to 0.1998", 0.2, kStep, false, kStep * 0.2 * 0.999},
        {"never below 2^-18 s", 1e-6, kStep, false, 3.814697265625e-6},
        {"half rate judges the first piece as it is", 0.6, kStep, true, kStep * 0.5},
        {"half rate judges a later piece by its share", 0.6, kStep * 0.5, true, 0.0},
        {"half rate, a later piece still too long", 0.2, kStep * 0.5, true, kStep * 0.5 * 0.4 * 0.999},
        {"full rate judges every piece as it is", 0.6, kStep * 0.5, false, kStep * 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(HDVehicle::ShorterPiece(c.ratio, c.piece, kStep, c.halfRate), c.shorter) << c.name;
    }
}

TEST_F(HDStep, TheCarStandsStillOnlyWhileTheMenuIsUpOverAScaledClock) {
    struct Case {
        double timeScale;
        bool menu;
        bool moves;
    };
    const Case cases[] = {
        {1.0, false, true}, {1.0, true, true}, {30.0, false, true}, {30.0, true, false}, {0.12, true, false}};
    StartCar(1);
    driver().SetMoving(20.0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeScale << (c.menu ? " with the menu" : ""));
        driver().context.timeScale = c.timeScale;
        driver().context.menuOverlay = c.menu;
        const Vec3d before = car_.chassis->position;
        const double time = car_.time;
        driver().Step(Controls{0.5, 0.0, 0.0, 0.0, 3});
        EXPECT_EQ(car_.chassis->position != before, c.moves);
        EXPECT_EQ(car_.time != time, c.moves);
    }
}

TEST_F(HDStep, AfterEveryStepTheTimeIsTheTickTimeAndTheSpinAnglesStayWithinATurn) {
    StartCar(1);
    driver().SetMoving(30.0, 4);
    car_.wheels[1].spinAngle = -1.0;
    // A backward turn for wheel 1: its angle stays negative.
    car_.wheels[1].spinRate = 5.0;
    for (int i = 0; i < 100; ++i) {
        driver().Step(Controls{0.3, 0.0, 0.0, 0.0, 4});
        for (int w = 0; w < 4; ++w) {
            EXPECT_LT(std::fabs(car_.wheels[w].spinAngle), kTwoPi);
        }
    }
    const float tick = 12.3456f;
    car_.Step(tick, driver().context);
    EXPECT_EQ(car_.time, static_cast<double>(tick));
    // Rolling forward the wheels turn backward about their axles.
    EXPECT_LT(car_.wheels[0].spinAngle, 0.0);
}

TEST_F(HDStep, ASpindleWrenchedOutOfLineIsPutBackOnTheChassis) {
    StartCar(1);
    RigidBody& spindle = *car_.wheels[0].spindle;
    // Turned about the vertical: its axle points the other way.
    spindle.SetOrientation(Vec3d(0.0, 3.141592653589793, 0.0));
    driver().Step(Controls{});
    const Vec3d axle = spindle.orientation.Column(0);
    EXPECT_GT(axle.Dot(car_.chassis->orientation.Column(0)), 0.99);
    const Vec3d rest = car_.chassis->position + car_.chassis->orientation * car_.wheels[0].restPosition;
    EXPECT_LT((spindle.position - rest).Length(), 1e-9);
    // Its wheel is seated on it again.
    EXPECT_GT(car_.wheels[0].body->orientation.Column(0).Dot(axle), 0.999999);
}

TEST_F(HDStep, AModelThatIsNotReadyIsNotStepped) {
    HDStepContext context;
    car_.Step(1.0f, context);
    EXPECT_EQ(car_.time, 0.0);
    // A refused build is left alone as well.
    Write("Demo.pm", WithoutBody(Read("Demo.pm"), "fuel_tank"));
    car_.Build(Inputs());
    ASSERT_FALSE(car_.Ready());
    car_.Step(1.0f, context);
    EXPECT_EQ(car_.time, 0.0);
}

TEST_F(HDStep, TheSameDriveTwiceEndsInTheSameState) {
    const auto drive = [](double t) {
        Controls c;
        c.throttle = t < 2.0 ? 0.6 : 0.0;
        c.brake = t < 2.0 ? 0.0 : 0.5;
        c.steering = t > 1.0 && t < 1.6 ? 0.2 : 0.0;
        c.gear = t < 0.3 ? 0 : 1;
        return c;
    };
    StartCar(1);
    driver().Run(2.5, drive);
    const Vec3d position = car_.chassis->position;
    const Vec3d velocity = car_.chassis->velocity;
    const double engine = car_.engineSpeed;
    const double spin = car_.wheels[3].spinRate;
    car_.Release(nullptr);
    StartCar(1);
    driver().Run(2.5, drive);
    EXPECT_EQ(std::memcmp(&position, &car_.chassis->position, sizeof position), 0);
    EXPECT_EQ(std::memcmp(&velocity, &car_.chassis->velocity, sizeof velocity), 0);
    EXPECT_EQ(engine, car_.engineSpeed);
    EXPECT_EQ(spin, car_.wheels[3].spinRate);
    EXPECT_LT(car_.chassis->position.z, 77.0) << "the drive went somewhere";
}

} // namespace
} // namespace hd_test
