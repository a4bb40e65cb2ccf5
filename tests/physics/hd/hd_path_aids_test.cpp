// The driving aids that follow the AI path, on the demo car and a straight path laid along the test road:
// braking help before the path's slow points and the track's edge, steering help and its two laws with the
// grip boost, the automatic pit lane into the box and out again, spin recovery, and the path's open ends
// and points without length.
#include "physics/hd/hd_path_aids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hd_drive_test.h"
#include "hd_test_path.h"

namespace hd_test::hd_path_aids_test {
namespace {

constexpr int kSteeringHelp = 7;
constexpr int kBrakeHelp = 8;
constexpr int kSpinRecovery = 9;
constexpr int kAutoPit = 10;

Vec3d ReferenceOf(const HDVehicle& car) {
    return car.chassis->position + car.chassis->orientation * car.referencePoint;
}

class HDPathAids : public HDDriveTest {
protected:
    void SetUp() override {
        HDDriveTest::SetUp();
        path_ = StraightPath(100.0, -2500.0, 5.0, [](double) { return 60.0; });
    }

    // The demo car on the road at (x, z) heading yaw (rad), rolling forward at speed (m/s) in gear, with
    // the aids' inputs in its step context.
    void Start(double x, double z, double yaw, double speed, int gear) {
        StartCar(0);
        car_.SetPose(Vec3d(x, 0.285, z), Vec3d(0.0, yaw, 0.0));
        driver().SetMoving(speed, gear);
        inputs_.path = &path_;
        inputs_.garageOrigin = Vec3d(500.0, 0.0, 500.0);
        driver().context.pathAids = &inputs_;
        ticks_ = static_cast<int>(std::lround(driver().Elapsed() / car_.stepLength));
    }

    // One step of the car with the driver's throttle, brake and steering and the aids of levels_ (without
    // speed-sensitive steering): the driver's controls run the aids on the inputs, then the step.
    void StepWithAids(double throttle, double brake, double steeringInput) {
        HDAidSettings aids;
        for (int i = 0; i < HDVehicle::kAidCount; ++i) {
            aids.levels[i] = levels_[i];
        }
        aids.speedSensitiveSteering = 0.0;
        car_.SetupAids(aids);
        Controls c;
        c.throttle = throttle;
        c.brake = brake;
        c.steering = steeringInput;
        c.forceGear = false;
        inputs_.carPosition = ReferenceOf(car_);
        driver().Step(c);
        ++ticks_;
    }
    void RunWithAids(double seconds, double throttle, double brake, double steeringInput) {
        const int count = static_cast<int>(std::lround(seconds / car_.stepLength));
        for (int i = 0; i < count; ++i) {
            StepWithAids(throttle, brake, steeringInput);
        }
    }

    // The path point and targets of the car where it stands.
    HDPathStep PathStep() {
        HDPathStep step;
        EXPECT_TRUE(car_.FindPathPoint(driver().context, step));
        return step;
    }

    TestPath path_;
    HDPathAidInputs inputs_;
    int levels_[HDVehicle::kAidCount] = {};
    int ticks_ = 0;
};

TEST_F(HDPathAids, PositiveSteeringTurnsTheCarRightWhereverItsSteeringArmsSit) {
    // As the driver's input, the AI's cars and the aids have it. The demo car's arms sit ahead of the
    // kingpins; moved behind them, the rack's way turns round with them.
    for (const bool armsBehind : {false, true}) {
        SCOPED_TRACE(armsBehind);
        car_.Release(nullptr);
        if (armsBehind) {
            std::string model = Read("Demo.pm");
            for (const char* from : {"pos=(0.63,0.056,-1.8075) neg=(0.2,0.056,-1.8075)",
                                     "pos=(-0.63,0.056,-1.8075) neg=(-0.2,0.056,-1.8075)"}) {
                std::string to = from;
                for (size_t at = to.find("-1.8075"); at != std::string::npos; at = to.find("-1.8075")) {
                    to.replace(at, 7, "-1.5475");
                }
                model = Replace(model, from, to);
            }
            Write("Demo.pm", model);
        }
        StartCar(0);
        ASSERT_EQ(car_.rackTravel[0] > 0.0, armsBehind);
        driver().SetMoving(20.0, 3);
        driver().Run(1.0, [](double) { return Controls{0.3, 0.0, 0.1, 0.0, 3}; });
        // The car's right is -x at heading 0; turning right raises the heading angle.
        EXPECT_LT(car_.chassis->position.x, -1.0);
        EXPECT_GT(car_.chassis->orientation.EulerAngles().y, 0.05);
    }
}

TEST_F(HDPathAids, BrakingHelpBrakesTowardsThePathsSpeed) {
    path_ = StraightPath(100.0, -2500.0, 5.0, [](double) { return 30.0; });
    struct Case {
        int level;
        double speed;
        double brake;
        double throttle;
    };
    // Level 1 brakes half of what the speed asks, within 3 m/s of the path's speed and above; level 2 all
    // of it and cuts the throttle. Centred on a straight path, the look-ahead finds no edge.
    const Case cases[] = {
        {1, 26.5, 0.0, 0.7}, {1, 28.5, 0.25, 0.7}, {1, 40.0, 0.5, 0.7},
        {2, 26.5, 0.0, 0.7}, {2, 28.5, 0.5, 0.0},  {2, 31.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level * 1000 + c.speed);
        car_.Release(nullptr);
        Start(0.0, -50.0, 0.0, c.speed, 3);
        car_.throttle = 0.7;
        car_.brake = 0.0;
        HDPathStep step = PathStep();
        EXPECT_NEAR(step.targetSpeed, 30.0, 1e-12);
        car_.ApplyBrakingHelp(c.level, step, driver().context);
        EXPECT_NEAR(car_.brake, c.brake, 0.002);
        EXPECT_DOUBLE_EQ(car_.throttle, c.throttle);
    }

    // In the wet the path's speed comes down with the grip the tyres keep: 0.8 of it at full wetness.
    car_.wetGripLoss = 0.2;
    driver().context.wetnessOnPath = 1.0;
    driver().context.wetnessOffPath = 1.0;
    HDPathStep wet = PathStep();
    car_.ApplyBrakingHelp(1, wet, driver().context);
    EXPECT_NEAR(wet.targetSpeed, 30.0 * (std::sqrt(0.8) + 0.8) / 2.0, 1e-9);
    EXPECT_NEAR(wet.targetSpeed / 30.0, 0.8472, 1e-4);
    // A tyre that keeps its grip in the wet keeps the path's speed.
    car_.wetGripLoss = 0.0;
    HDPathStep grippy = PathStep();
    car_.ApplyBrakingHelp(1, grippy, driver().context);
    EXPECT_DOUBLE_EQ(grippy.targetSpeed, 30.0);
}

TEST_F(HDPathAids, TheLookAheadKeepsTheCarSlowEnoughForTheEdgeItHeadsFor) {
    // Heading 30 degrees off the path from its middle, the car meets the edge 6 m to its right after 12 m:
    // it may go 14 + 3 x 3.1666667 + 0.8 x 12 = 33.1 m/s, with a ramp 13 m/s below.
    struct Case {
        double speed;
        double throttle;
        double brake;
    };
    const Case cases[] = {
        {12.0, 0.7, 0.0}, // the look-ahead sleeps below 14 m/s
        {30.0, (33.1 - 30.0) * 0.07692308, 0.0},
        {40.0, 0.0, (40.0 - 33.1) * 0.07692308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        car_.Release(nullptr);
        Start(0.0, -50.0, 0.5235987755982988, c.speed, 3);
        car_.throttle = 0.7;
        car_.brake = 0.0;
        HDPathStep step = PathStep();
        step.targetSpeed = 100.0;
        car_.ApplyBrakingHelp(2, step, driver().context);
        EXPECT_NEAR(car_.throttle, c.throttle, 0.003);
        EXPECT_NEAR(car_.brake, c.brake, 0.003);
    }
}

TEST_F(HDPathAids, BrakingHelpBrakesBeforeACornerThePathSpeedSaysIsTooFast) {
    // A corner at z = -400 that the path takes at 30 m/s, with the braking into it at 18 m/s^2 from the
    // straight's 70 m/s.
    const auto speed = [](double z) {
        const double before = z + 400.0;
        return before <= 0.0 ? 30.0 : std::fmin(70.0, std::sqrt(30.0 * 30.0 + 2.0 * 18.0 * before));
    };
    double cornerSpeed[3] = {};
    for (const int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        car_.Release(nullptr);
        path_ = StraightPath(100.0, -2500.0, 5.0, speed);
        Start(0.0, 0.0, 0.0, 55.0, 6);
        levels_[kBrakeHelp] = level;
        // Flat out until the corner.
        const int start = ticks_;
        while (ReferenceOf(car_).z > -400.0 && ticks_ < start + 20000) {
            StepWithAids(1.0, 0.0, 0.0);
        }
        cornerSpeed[level] = ForwardSpeed(car_);
    }
    EXPECT_GT(cornerSpeed[0], 60.0);
    EXPECT_LT(cornerSpeed[2], 33.0);
    EXPECT_GT(cornerSpeed[2], 20.0) << "the car still drives into the corner";
    EXPECT_LT(cornerSpeed[1], cornerSpeed[0] - 10.0);
}

TEST_F(HDPathAids, SteeringHelpBringsTheCarBackToThePath) {
    for (const double offset : {3.0, -3.0}) {
        SCOPED_TRACE(offset);
        car_.Release(nullptr);
        Start(offset, 0.0, 0.0, 20.0, 3);
        levels_[kSteeringHelp] = 3;
        RunWithAids(4.0, 0.35, 0.0, 0.0);
        EXPECT_LT(std::fabs(car_.chassis->position.x), 0.3);
        EXPECT_LT(std::fabs(car_.chassis->orientation.EulerAngles().y), 0.03);
        EXPECT_GT(ForwardSpeed(car_), 15.0);
    }
}

TEST_F(HDPathAids, SteeringHelpSteersTheOtherWayBackingUpAndNotAtAStandstill) {
    // Aimed along the path 1 m to its left, the help wants to turn the car a little; the help at each
    // speed (forward, m/s).
    const auto helpAt = [&](double speed) {
        car_.Release(nullptr);
        Start(1.0, -50.0, 0.0, 0.0, 3);
        car_.chassis->velocity = -car_.chassis->orientation.Column(2) * speed;
        HDPathStep step = PathStep();
        car_.ApplySteeringHelp(3, 0.0, 1.0, step, driver().context);
        return car_.steering;
    };
    const double forward = helpAt(10.0);
    const double backing = helpAt(-3.0);
    EXPECT_GT(std::fabs(forward), 0.02);
    EXPECT_GT(std::fabs(backing), 0.02);
    EXPECT_LT(forward * backing, 0.0) << "backing up the help steers the other way";
    // Between 1 m/s forward and 1 m/s backwards the help fades through 0.
    EXPECT_EQ(helpAt(0.0), 0.0);
    EXPECT_NEAR(helpAt(-0.5), backing * 0.5, 1e-9);
}

TEST_F(HDPathAids, TheHelpsLawsShareTheSteeringWithTheDriver) {
    // Far to the path's left the help wants full lock towards it (sh = -1 or +1, whichever way that is).
    Start(5.0, -50.0, 0.0, 15.0, 3);
    HDPathStep step = PathStep();
    car_.ApplySteeringHelp(3, 0.0, 1.0, step, driver().context);
    const double sh = car_.steering;
    ASSERT_NEAR(std::fabs(sh), 1.0, 1e-12);
    const double lim2 = 6.5 * car_.inverseSteeringLock * 0.017453292519943295;
    const double lim1 = 9.5 * car_.inverseSteeringLock * 0.017453292519943295;
    ASSERT_LT(lim1, 1.0);
    struct Case {
        int functionality;
        int level;
        double input; // in units of the help's direction
        double speedFactor;
        double steering; // in units of the help's direction
    };
    const Case cases[] = {
        // The limiting law holds the driver to a few degrees against the help and gives him the help's
        // lock its way.
        {0, 2, -1.0, 1.0, -lim2},
        {1, 1, -1.0, 1.0, -lim1},
        {0, 2, -1.0, 0.2, -0.2},
        {0, 2, 0.5, 1.0, 0.5},
        // The classic law adds the driver to the help, at least 0.2 his way at full input.
        {2, 2, -1.0, 1.0, -0.2},
        {3, 2, -1.0, 0.5, -0.2},
        {2, 2, 0.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.functionality * 10 + c.level);
        inputs_.steeringHelpFunctionality = c.functionality;
        car_.steering = c.input * sh * c.speedFactor;
        car_.ApplySteeringHelp(c.level, c.input * sh, c.speedFactor, step, driver().context);
        EXPECT_NEAR(car_.steering, c.steering * sh, 1e-9);
    }

    // The classic level-1 law lets the driver's steering through quickly when the help agrees with it and
    // slowly when it does not: 40 steps towards half lock.
    inputs_.steeringHelpFunctionality = 2;
    for (const double way : {1.0, -1.0}) {
        car_.steeringHelpMemory = 0.0;
        for (int i = 0; i < 40; ++i) {
            car_.steering = 0.5 * sh * way;
            car_.ApplySteeringHelp(1, 0.5 * sh * way, 1.0, step, driver().context);
        }
        const double expected = way > 0.0 ? 1.0 - std::pow(1.0 - 20.0 * car_.stepLength, 40.0)
                                          : 1.0 - std::pow(1.0 - car_.stepLength, 40.0);
        EXPECT_NEAR(car_.steering, 0.5 * sh * way * expected, 1e-9) << way;
        EXPECT_EQ(car_.steeringHelpMemory, car_.steering);
    }
}

TEST_F(HDPathAids, SteeringHelpBoostsTheGripWhileItWorksWhenThePlayerAsks) {
    Start(1.0, -50.0, 0.0, 15.0, 3);
    struct Case {
        int functionality;
        int level;
        double front;
        double rear;
        double resistance;
    };
    const Case cases[] = {
        {1, 1, 1.0399, 1.0469, 700.0}, {3, 2, 1.0898, 1.1106, 1477.0}, {0, 2, 1.0, 1.0, 0.0},
        {2, 1, 1.0, 1.0, 0.0},         {1, 3, 1.0, 1.0, 0.0}, // level 3 steers alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.functionality * 10 + c.level);
        inputs_.steeringHelpFunctionality = c.functionality;
        car_.ApplySteeringHelp(c.level, 0.0, 1.0, PathStep(), driver().context);
        for (int w = 0; w < 4; ++w) {
            const HDWheel& wheel = car_.wheels[w];
            const double gain = w < 2 ? c.front : c.rear;
            EXPECT_DOUBLE_EQ(wheel.dryLateral, wheel.boundDryLateral * gain);
            EXPECT_DOUBLE_EQ(wheel.dryLongitudinal, wheel.boundDryLongitudinal * gain);
            EXPECT_DOUBLE_EQ(wheel.rollingResistance, wheel.boundRollingResistance + c.resistance);
        }
        // The next step starts from the bound values when the boost is on; otherwise it never changed them.
        car_.ResetGripBoost(driver().context);
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_EQ(wheel.dryLateral, wheel.boundDryLateral);
            EXPECT_EQ(wheel.rollingResistance, wheel.boundRollingResistance);
        }
    }
}

TEST_F(HDPathAids, TheAutomaticPitLaneDrivesTheCarIntoItsBoxAndOutAgain) {
    // The pit lane along the path, the car's box 4.5 m to its right at z = -150, the limiter at 60 km/h.
    Start(0.0, 50.0, 0.0, 15.0, 1);
    const Vec3d spot(-4.5, 0.0, -150.0);
    inputs_.pitSpot = spot;
    inputs_.pitSpotAngles = Vec3d();
    driver().context.inPitLane = true;
    driver().context.pitRequestState = 2;
    driver().context.pitSpeedLimit = 16.7;
    car_.rpmLimiter = 1;
    // What the driver's controls raise in the pit lane: the automatic pit lane steers, brakes and recovers.
    levels_[kAutoPit] = 1;
    levels_[kSteeringHelp] = 3;
    levels_[kBrakeHelp] = 2;
    levels_[kSpinRecovery] = 2;
    double fastest = 0.0;
    for (int i = 0; i < 8000; ++i) {
        // Flat out: the aids do the rest.
        StepWithAids(1.0, 0.0, 0.0);
        fastest = std::max(fastest, ForwardSpeed(car_));
    }
    EXPECT_LT(fastest, 17.5);
    EXPECT_NEAR(car_.pitSpotOffset, -4.5, 1e-9);
    // Stopped in the box: on the spot (a box is some 5 m long), nearly square to it after turning in.
    const Vec3d reference = ReferenceOf(car_);
    EXPECT_LT(car_.chassis->velocity.Length(), 0.05);
    EXPECT_NEAR(reference.z, spot.z, 1.0);
    EXPECT_NEAR(reference.x, spot.x, 0.3);
    EXPECT_NEAR(car_.chassis->orientation.EulerAngles().y, 0.0, 0.15);

    // The stop done, the car drives out of the box back onto the lane and on down it.
    driver().context.pitRequestState = 4;
    RunWithAids(8.0, 1.0, 0.0, 0.0);
    EXPECT_LT(ReferenceOf(car_).z, spot.z - 60.0);
    EXPECT_LT(std::fabs(car_.chassis->position.x), 0.5);
    EXPECT_GT(ForwardSpeed(car_), 12.0);
}

TEST_F(HDPathAids, TheAutomaticPitLaneHoldsTheCarForTheDirectorAndTheRedLight) {
    Start(0.0, -50.0, 0.0, 10.0, 2);
    driver().context.inPitLane = true;
    driver().context.pitRequestState = 4;
    driver().context.pitSpeedLimit = 16.7;
    inputs_.pitSpot = Vec3d(-4.5, 0.0, -200.0);
    const Vec3d here = car_.chassis->position;
    struct Case {
        const char* what;
        bool director;
        bool waving;
        double directorTime;
        bool inGarage;
        bool red;
        double light; // m ahead of the car
        bool stop;
    };
    const Case cases[] = {
        {"director not waving yet", true, false, 0.0, true, false, 0.0, true},
        {"director waving its first animation", true, true, 1.05, true, false, 0.0, true},
        {"director done waving", true, true, 1.2, true, false, 0.0, false},
        {"director elsewhere", true, false, 0.0, false, false, 0.0, false},
        {"no director", false, false, 0.0, true, false, 0.0, false},
        {"red light close ahead", false, false, 0.0, false, true, 8.0, true},
        {"red light behind", false, false, 0.0, false, true, -20.0, true},
        {"red light far ahead", false, false, 0.0, false, true, 80.0, false},
        {"green light close ahead", false, false, 0.0, false, false, 8.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_.throttle = 1.0;
        car_.brake = 0.0;
        inputs_.pitDirector = c.director;
        inputs_.pitDirectorWaving = c.waving;
        inputs_.pitDirectorTime = c.directorTime;
        inputs_.pitDirectorFirstAnimation = 1.0;
        inputs_.garageOrigin = c.inGarage ? here + Vec3d(0.3, 0.0, 0.5) : here + Vec3d(0.0, 0.0, 30.0);
        inputs_.pitExitLight = c.red ? HDPathAidInputs::kPitExitRed : 0;
        inputs_.pitExitLightPlaced = true;
        inputs_.pitExitLightCentre = here + Vec3d(3.0, 2.0, -c.light);
        inputs_.pitOutPlaced = false;
        HDPathStep step = PathStep();
        car_.ApplyPitLaneDriving(step, driver().context);
        EXPECT_EQ(car_.brake == 1.0 && car_.throttle == 0.0, c.stop);
        if (!c.stop) {
            EXPECT_EQ(car_.throttle, 1.0);
        }
    }
    // The pit-out line counts as well, the nearer of the two.
    inputs_.pitDirector = false;
    inputs_.pitExitLight = HDPathAidInputs::kPitExitRed;
    inputs_.pitExitLightCentre = here + Vec3d(0.0, 0.0, -60.0);
    inputs_.pitOutPlaced = true;
    inputs_.pitOutCentre = here + Vec3d(0.0, 0.0, -5.0);
    car_.throttle = 1.0;
    car_.brake = 0.0;
    HDPathStep step = PathStep();
    car_.ApplyPitLaneDriving(step, driver().context);
    EXPECT_EQ(car_.brake, 1.0);
    // In reverse the automatic pit lane changes to neutral; in a forward gear it leaves the gearbox alone.
    car_.gear = car_.targetGear = -1;
    car_.ApplyPitLaneDriving(step, driver().context);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.targetGear, 0);
    EXPECT_EQ(car_.lastShiftKind, HDVehicle::kShiftKindAutoDown);
    car_.gear = car_.targetGear = 2;
    car_.ApplyPitLaneDriving(step, driver().context);
    EXPECT_EQ(car_.gear, 2);
    EXPECT_EQ(car_.targetGear, 2);
}

TEST_F(HDPathAids, TheAutomaticPitLaneFollowsTheCarAheadButNeverItself) {
    // The car has a slot of its own; the list holds it at a place that is not its slot number.
    int slots[3] = {};
    Start(0.0, -50.0, 0.0, 15.0, 2);
    car_.owner = reinterpret_cast<VehicleSlot*>(&slots[0]);
    driver().context.inPitLane = true;
    driver().context.pitRequestState = 0;
    inputs_.pitExitLight = HDPathAidInputs::kPitExitRed;
    const Vec3d forward = -car_.chassis->orientation.Column(2);
    const Vec3d velocity = car_.chassis->velocity;
    struct Case {
        const char* what;
        int slot;
        double ahead;    // m
        double sideways; // m
        double slowerBy; // m/s
        double throttle;
        double brake;
    };
    const Case cases[] = {
        {"itself, just ahead", 0, 2.0, 0.0, 0.0, 1.0, 0.0},
        {"another car just ahead at the same speed", 1, 2.0, 0.0, 0.0, 0.0, 0.0},
        {"another car ahead 2 m/s slower", 2, 10.0, 0.0, 2.0, 0.0, 0.4},
        {"another car ahead much slower", 2, 10.0, 0.0, 8.0, 0.0, 1.0},
        {"another car beside the lane", 1, 10.0, 3.5, 8.0, 1.0, 0.0},
        {"another car behind", 1, -2.0, 0.0, 8.0, 1.0, 0.0},
        {"another car far ahead", 1, 30.0, 0.0, 8.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HDNearbyCar cars[3];
        // The list's entry 1 is the one the case is about; entry 0 and 2 are parked far away.
        cars[0].slot = reinterpret_cast<VehicleSlot*>(&slots[2]);
        cars[0].position = Vec3d(300.0, 0.0, 300.0);
        cars[2] = cars[0];
        cars[1].slot = reinterpret_cast<VehicleSlot*>(&slots[c.slot]);
        cars[1].position = car_.chassis->position + forward * c.ahead + Vec3d(c.sideways, 0.0, 0.0);
        cars[1].velocity = velocity - forward * c.slowerBy;
        inputs_.cars = cars;
        inputs_.carCount = 3;
        car_.throttle = 1.0;
        car_.brake = 0.0;
        HDPathStep step = PathStep();
        car_.ApplyPitLaneDriving(step, driver().context);
        EXPECT_NEAR(car_.throttle, c.throttle, 1e-6);
        EXPECT_NEAR(car_.brake, c.brake, 1e-6);
    }
    // With the exit open the car keeps a gap instead: 9 m/s more room.
    inputs_.pitExitLight = 0;
    HDNearbyCar ahead[1];
    ahead[0].slot = reinterpret_cast<VehicleSlot*>(&slots[1]);
    ahead[0].position = car_.chassis->position + forward * 10.0;
    ahead[0].velocity = velocity - forward * 6.0;
    inputs_.cars = ahead;
    inputs_.carCount = 1;
    car_.throttle = 1.0;
    HDPathStep step = PathStep();
    car_.ApplyPitLaneDriving(step, driver().context);
    EXPECT_NEAR(car_.throttle, 0.6, 1e-6);
    car_.owner = nullptr;
}

TEST_F(HDPathAids, SpinRecoveryTurnsAStandingCarBackTheWayOfTheTrack) {
    // Standing across the road, the car is turned round to the path's direction and no further.
    for (const double yaw : {1.4, -2.0}) {
        SCOPED_TRACE(yaw);
        car_.Release(nullptr);
        Start(1.0, -50.0, yaw, 0.0, 0);
        levels_[kSpinRecovery] = 1;
        RunWithAids(4.0, 0.0, 0.0, 0.0);
        EXPECT_LT(std::fabs(car_.chassis->orientation.EulerAngles().y), 0.3141592653589793);
        EXPECT_LT(car_.chassis->velocity.Length(), 2.0);
        EXPECT_EQ(car_.spinRecoveryForce, Vec3d());
    }
}

TEST_F(HDPathAids, SpinRecoveryLeavesAloneWhatItShould) {
    struct Case {
        const char* what;
        int level;
        double x;
        double yaw;
        double speed;
        bool upsideDown;
        int status;
        bool nearGarage;
        bool pitDriving;
        int torque; // sign, about the car's up axis
        bool push;
    };
    const Case cases[] = {
        {"across the track", 1, 1.0, 1.0, 0.0, false, 0, false, false, -1, false},
        {"across the other way", 1, 1.0, -1.0, 0.0, false, 0, false, false, 1, false},
        {"level 0", 0, 1.0, 1.0, 0.0, false, 0, false, false, 0, false},
        {"rolling at 2.5 m/s", 1, 1.0, 1.0, 2.5, false, 0, false, false, 0, false},
        {"upside down", 1, 1.0, 1.0, 0.0, true, 0, false, false, 0, false},
        {"finished", 1, 1.0, 1.0, 0.0, false, 1, false, false, 0, false},
        {"in its garage", 1, 1.0, 1.0, 0.0, false, 0, true, false, 0, false},
        {"on the track, nearly aligned", 2, 1.0, 0.2, 0.0, false, 0, false, false, 0, false},
        // Off the track (6 m wide) the car turns towards the next point, 5 m on: aimed there, level 2
        // pushes it on.
        {"off the track, aimed, level 1", 1, 8.0, 1.0, 0.0, false, 0, false, false, 0, false},
        {"off the track, aimed, level 2", 2, 8.0, 1.0, 0.0, false, 0, false, false, 0, true},
        {"off the track, along the path", 2, 8.0, 0.0, 0.0, false, 0, false, false, 1, false},
        {"off the track, level 2 in the pit lane", 2, 8.0, 1.0, 0.0, false, 0, false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_.Release(nullptr);
        Start(c.x, -50.0, c.yaw, 0.0, 0);
        if (c.upsideDown) {
            car_.SetPose(Vec3d(c.x, 1.5, -50.0), Vec3d(0.0, c.yaw, 3.0));
        }
        car_.chassis->velocity = -car_.chassis->orientation.Column(2) * c.speed;
        car_.spinRecoveryForce = Vec3d(1.0, 1.0, 1.0);
        car_.spinRecoveryTorque = Vec3d(1.0, 1.0, 1.0);
        inputs_.scoringStatus = c.status;
        inputs_.garageOrigin =
            c.nearGarage ? car_.chassis->position + Vec3d(1.0, 0.0, 2.0) : Vec3d(500.0, 0.0, 0.0);
        levels_[kSpinRecovery] = c.level;
        levels_[kAutoPit] = c.pitDriving ? 1 : 0;
        driver().context.inPitLane = c.pitDriving;
        car_.throttle = 1.0;
        car_.brake = 0.0;
        car_.ApplySpinRecovery(levels_, driver().context);
        const Vec3d up = car_.chassis->orientation.Column(1);
        const double torque = car_.spinRecoveryTorque.Dot(up);
        EXPECT_EQ(torque > 0.0 ? 1 : (torque < 0.0 ? -1 : 0), c.torque) << torque;
        if (c.torque != 0) {
            // With a damping of the yaw rate the car may have as it settles.
            const double yawRate = car_.chassis->angularVelocity.Dot(up);
            EXPECT_NEAR(torque, c.torque * 19000.0 - 1100.0 * yawRate, 1e-6);
        }
        EXPECT_EQ(car_.spinRecoveryForce != Vec3d(), c.push);
        if (c.push) {
            EXPECT_NEAR((car_.spinRecoveryForce + car_.chassis->orientation.Column(2) * 1000.0).Length(), 0.0,
                        1e-9);
        }
        EXPECT_EQ(car_.throttle, 1.0);
    }
    // Turning a car in the pit lane, the automatic pit lane stands it on its brakes.
    car_.Release(nullptr);
    Start(1.0, -50.0, 1.0, 0.0, 0);
    levels_[kSpinRecovery] = 2;
    levels_[kAutoPit] = 1;
    driver().context.inPitLane = true;
    car_.ApplySpinRecovery(levels_, driver().context);
    EXPECT_EQ(car_.throttle, 0.0);
    EXPECT_EQ(car_.brake, 1.0);
}

TEST_F(HDPathAids, ThePathPointIsSearchedOnlyWhenTheCarHasMovedOrBeenPlaced) {
    Start(0.0, -50.0, 0.0, 0.0, 0);
    HDPathStep step;
    ASSERT_TRUE(car_.FindPathPoint(driver().context, step));
    EXPECT_EQ(path_.searches, 1);
    // 5 cm on: the same point.
    car_.chassis->position.z -= 0.05;
    ASSERT_TRUE(car_.FindPathPoint(driver().context, step));
    EXPECT_EQ(path_.searches, 1);
    car_.chassis->position.z -= 0.1;
    ASSERT_TRUE(car_.FindPathPoint(driver().context, step));
    EXPECT_EQ(path_.searches, 2);
    // Placed elsewhere, the car looks again at once.
    car_.SetPose(Vec3d(0.0, 0.285, -50.15), Vec3d());
    ASSERT_TRUE(car_.FindPathPoint(driver().context, step));
    EXPECT_EQ(path_.searches, 3);
    // Between two points the targets lie between theirs.
    path_.points[30].speed = 40.0; // z = -50
    path_.points[31].speed = 20.0; // z = -55
    car_.SetPose(Vec3d(2.0, 0.285, -53.0), Vec3d());
    const double z = car_.chassis->position.z;
    ASSERT_TRUE(car_.FindPathPoint(driver().context, step));
    const double t = (-55.0 - z) / -5.0; // of the way from z = -50 to -55
    EXPECT_NEAR(step.targetSpeed, 20.0 + t * (40.0 - 20.0), 1e-9);
    EXPECT_NEAR(step.targetOffset.x, car_.chassis->position.x * 0.5, 1e-9);
    // Without a path the aids do nothing.
    inputs_.path = nullptr;
    EXPECT_FALSE(car_.FindPathPoint(driver().context, step));
    driver().context.pathAids = nullptr;
    levels_[kSteeringHelp] = 3;
    car_.steering = 0.25;
    car_.ApplyPathAids(levels_, 0.25, 1.0, driver().context);
    EXPECT_EQ(car_.steering, 0.25);
}

TEST_F(HDPathAids, PathEndsAndPointsWithoutLengthGiveFiniteTargets) {
    struct Case {
        const char* what;
        std::function<void(TestPath&)> make;
        double carZ;
    };
    const Case cases[] = {
        // Behind the first point of an open path (it lies ahead, and has no previous point).
        {"before the start",
         [](TestPath& p) { p = StraightPath(0.0, -100.0, 5.0, [](double) { return 30.0; }); }, 2.0},
        // Past the last point (it lies behind, and has no next point).
        {"after the end", [](TestPath& p) { p = StraightPath(100.0, 0.0, 5.0, [](double) { return 30.0; }); },
         -2.0},
        // Exactly beside a point whose previous point lies on it.
        {"on a point after one without length",
         [](TestPath& p) {
             p = StraightPath(100.0, -100.0, 5.0, [](double) { return 30.0; });
             // Point 20 lies on point 21, which the car finds level with it.
             p.points[20].segmentLength = 0.0;
             p.points[20].position = p.points[21].position;
         },
         -5.0},
        // A loop of points all in one place: the aim point's walk ends.
        {"a loop without length",
         [](TestPath& p) {
             p = StraightPath(0.0, -20.0, 5.0, [](double) { return 30.0; });
             for (HDPathPoint& point : p.points) {
                 point.position = Vec3d(0.0, 0.0, -60.0);
                 point.segmentLength = 0.0;
             }
             p.points.back().next = 0;
             p.points.front().previous = static_cast<int32_t>(p.points.size()) - 1;
         },
         -58.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_.Release(nullptr);
        Start(1.5, c.carZ, 0.0, 20.0, 3);
        c.make(path_);
        // The car's chassis stands exactly level with the point it will find.
        const double z = car_.chassis->position.z;
        for (HDPathPoint& point : path_.points) {
            if (std::fabs(point.position.z - c.carZ) < 1e-6) {
                point.position.z += z - c.carZ;
            }
        }
        levels_[kSteeringHelp] = 3;
        levels_[kBrakeHelp] = 2;
        car_.throttle = 1.0;
        car_.brake = 0.0;
        car_.ApplyPathAids(levels_, 0.0, 1.0, driver().context);
        HDPathStep step = PathStep();
        EXPECT_TRUE(std::isfinite(step.targetOffset.x) && std::isfinite(step.targetOffset.z));
        EXPECT_DOUBLE_EQ(step.targetSpeed, 30.0);
        EXPECT_TRUE(std::isfinite(car_.steering));
        EXPECT_TRUE(std::isfinite(car_.throttle) && std::isfinite(car_.brake));
        // A few steps of driving on it stay finite too.
        RunWithAids(0.1, 0.5, 0.0, 0.0);
        EXPECT_TRUE(std::isfinite(car_.chassis->position.x));
    }
}

} // namespace
} // namespace hd_test::hd_path_aids_test
