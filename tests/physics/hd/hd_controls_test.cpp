// The driver's controls of the high-detail car on a built demo car at a standstill or with a velocity set:
// the inputs through the aids (speed-sensitive steering, opposite lock, traction and stability control,
// anti-lock brakes, handbrake, missing wheels, hold modes) and the gear logic (direct and sequential
// requests, automatic shifting and reverse, launch control, automatic clutch). One call of the controls at
// a time, no physics step, so that each rule shows alone.
#include <gtest/gtest.h>

#include <cmath>

#include "hd_fixture.h"
#include "hd_test_path.h"

namespace hd_test {
namespace {

constexpr double kSpeedSensitiveDefault = 0.6; // "Speed Sensitive Steering" as the profile gives it

class HDControls : public HDBuildTest {
protected:
    void SetUp() override {
        HDBuildTest::SetUp();
        car_.Build(Inputs());
        ASSERT_TRUE(car_.Ready());
        context_.neutralBound = false;
    }

    void Aids(int traction, int antiLock, int stability, int shiftMode, double speedSensitive = 0.0) {
        HDAidSettings aids;
        aids.levels[0] = traction;
        aids.levels[1] = antiLock;
        aids.levels[2] = stability;
        aids.levels[3] = shiftMode;
        aids.speedSensitiveSteering = speedSensitive;
        car_.SetupAids(aids);
    }
    // The chassis moving at (vx, vy, vz) in its own frame (m/s).
    void Moving(double vx, double vz) {
        car_.chassis->velocity = car_.chassis->orientation * Vec3d(vx, 0.0, vz);
    }
    void Apply() { car_.ApplyDriverControls(context_); }
    // The share of the brake's torque each wheel was given (its demand).
    double Demand(int w) const {
        const HDWheel& wheel = car_.wheels[w];
        return (wheel.availableFriction - wheel.frictionTorque) / wheel.brakeTorque;
    }
    // A running engine between idle and the rev band, the ignition on and the start's hold off: the
    // governor and the idle leave the throttle alone.
    void Running(double engineSpeed = 600.0) {
        car_.ignition = 1;
        car_.engineSpeed = car_.clutchSpeed = engineSpeed;
        car_.holdMode = 0;
    }
    void Engage(int gear) {
        car_.gear = car_.targetGear = gear;
        car_.shiftDirection = 0;
        car_.shiftTimer = 0.0;
    }
    HDDriverInputs& In() { return context_.driver; }

    HDStepContext context_;
};

TEST_F(HDControls, WithTheControlsOffTheCarStandsOnItsBrakesAndTheAutomaticPitLaneWaits) {
    HDAidSettings aids;
    aids.levels[10] = 1;
    car_.SetupAids(aids);
    car_.controlsEnabled = 0;
    context_.inPitLane = true;
    In().steering = 0.7f;
    In().throttle = 1.0f;
    In().brake = 0.0f;
    In().clutch = 0.5f;
    In().gearRequest = 2;
    Apply();
    EXPECT_EQ(car_.rawSteering, 0.0);
    EXPECT_EQ(car_.rawThrottle, 0.0);
    EXPECT_EQ(car_.rawBrake, 1.0);
    EXPECT_EQ(car_.rawClutch, 0.0);
    EXPECT_EQ(car_.brake, 1.0);
    EXPECT_EQ(car_.targetGear, 0);
    EXPECT_EQ(car_.rpmLimiter, 0);
    EXPECT_GT(Demand(0), 0.0);

    // With the controls on the automatic pit lane takes over in the pit lane (where the path aids can steer
    // the car): the limiter, with its sound.
    car_.controlsEnabled = 1;
    In().gearRequest = -2;
    Apply();
    EXPECT_EQ(car_.rpmLimiter, 0) << "not without the path aids";
    HDPathAidInputs aidInputs;
    context_.pathAids = &aidInputs;
    Apply();
    EXPECT_EQ(car_.rpmLimiter, 0) << "not without a path";
    TestPath path = StraightPath(100.0, -100.0, 5.0, [](double) { return 20.0; });
    aidInputs.path = &path;
    Apply();
    EXPECT_EQ(car_.rpmLimiter, 1);
    ASSERT_EQ(car_.requests.soundCount, 1);
    EXPECT_EQ(car_.requests.sounds[0].slot, HDCarRequests::kSoundLimiter);
    EXPECT_EQ(car_.rawThrottle, 1.0);
}

TEST_F(HDControls, WithAutomaticReverseInReverseThePedalsSwap) {
    Aids(0, 0, 0, 3);
    Engage(-1);
    In().throttle = 0.3f;
    In().brake = 0.7f;
    Apply();
    EXPECT_FLOAT_EQ(static_cast<float>(car_.rawThrottle), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<float>(car_.rawBrake), 0.3f);
    // Without the option, or in another shift mode, they stay.
    context_.autoReverse = false;
    Apply();
    EXPECT_FLOAT_EQ(static_cast<float>(car_.rawThrottle), 0.3f);
    context_.autoReverse = true;
    Aids(0, 0, 0, 1);
    Engage(-1);
    Apply();
    EXPECT_FLOAT_EQ(static_cast<float>(car_.rawThrottle), 0.3f);
}

TEST_F(HDControls, SpeedSensitiveSteeringFallsSmoothlyToItsFullStrengthAt64MetresASecond) {
    const struct {
        double speed;
        double factor;
    } cases[] = {{0.0, 1.0}, {32.0, 0.715}, {64.0, 0.43}, {90.0, 0.43}};
    Aids(0, 0, 0, 0, kSpeedSensitiveDefault);
    In().steering = 1.0f;
    for (const auto& c : cases) {
        Moving(0.0, -c.speed);
        Apply();
        EXPECT_NEAR(car_.steering, c.factor, 1e-12) << c.speed;
        EXPECT_EQ(car_.rawSteering, 1.0) << "the raw input is before the aids";
    }
    // Strength 0 leaves the steering alone.
    Aids(0, 0, 0, 0, 0.0);
    Apply();
    EXPECT_EQ(car_.steering, 1.0);
}

TEST_F(HDControls, OppositeLockGivesBackLockOnlyWhenSteeringIntoASlideAtSpeed) {
    HDAidSettings aids;
    aids.levels[6] = 1;
    aids.speedSensitiveSteering = kSpeedSensitiveDefault;
    car_.SetupAids(aids);
    // Sliding at 40 m/s with the nose 0.2 rad right of the motion: a slip of 0.2 rad is this much lock.
    const double slip = 0.2;
    const double lock = slip * car_.inverseSteeringLock;
    const double f = 1.0 - (1.0 - std::cos(40.0 * 3.141592653589793 / 64.0)) * 0.57 * 0.5;
    ASSERT_GT(lock, f);
    ASSERT_LT(lock, 1.0);
    const struct {
        const char* name;
        double vx, vz, steering, expected;
    } cases[] = {
        {"into the slide", 40.0 * std::sin(slip), -40.0 * std::cos(slip), -0.5, -0.5 * lock},
        {"against the slide", 40.0 * std::sin(slip), -40.0 * std::cos(slip), 0.5, 0.5 * f},
        {"reversing", 40.0 * std::sin(slip), 40.0 * std::cos(slip), -0.5, -0.5 * f},
    };
    for (const auto& c : cases) {
        Moving(c.vx, c.vz);
        In().steering = static_cast<float>(c.steering);
        Apply();
        EXPECT_NEAR(car_.steering, c.expected, 1e-9) << c.name;
    }
    // Below 3 m/s nothing changes (the speed factor is then 1 anyway).
    Moving(2.0 * std::sin(slip), -2.0 * std::cos(slip));
    In().steering = -0.5f;
    Apply();
    EXPECT_NEAR(car_.steering, -0.5 * (1.0 - (1.0 - std::cos(2.0 * 3.141592653589793 / 64.0)) * 0.285), 1e-9);
}

// The lock opposite lock gives back is the speed factor the steering help after it works with: the classic
// law adds the driver's steering times that factor to its own, so the driver keeps the lock that catches the
// slide.
TEST_F(HDControls, OppositeLockHandsItsLockToTheSteeringHelp) {
    TestPath path = StraightPath(100.0, -400.0, 5.0, [](double) { return 60.0; });
    HDPathAidInputs aidInputs;
    aidInputs.path = &path;
    aidInputs.steeringHelpFunctionality = 2;
    context_.pathAids = &aidInputs;
    const double slip = 0.2;
    const double lock = slip * car_.inverseSteeringLock;
    const auto steer = [&](int helpLevel) {
        HDAidSettings aids;
        aids.levels[6] = 1;
        aids.levels[7] = helpLevel;
        aids.speedSensitiveSteering = kSpeedSensitiveDefault;
        car_.SetupAids(aids);
        Moving(40.0 * std::sin(slip), -40.0 * std::cos(slip));
        In().steering = -0.5f;
        Apply();
        return car_.steering;
    };
    // Level 3 steers alone: what the help wants here.
    const double help = steer(3);
    ASSERT_LT(help - lock, -0.2) << "the classic law takes the speed factor only beyond 0.2 against the help";
    EXPECT_NEAR(steer(2), help - 0.5 * lock, 1e-9);
}

TEST_F(HDControls, TractionControlTakesThrottleAsTheDrivenTyresSlide) {
    // Default values: grip (1.0, 0.2), levels (0.3, 0.9); the throttle untouched at a slip usage of 0.8.
    const struct {
        int level;
        double usage;
        bool override;
        double cut;
    } cases[] = {
        {2, 0.5, false, 0.27}, {1, 0.5, false, 0.09}, {2, 0.8, false, 0.0},
        {2, 0.95, false, 0.0}, {2, 0.5, true, 0.0},   {0, 0.5, false, 0.0},
    };
    for (const auto& c : cases) {
        Aids(c.level, 0, 0, 0);
        Running();
        car_.engineBrakingFactor = 0.0;
        car_.wheels[0].slipUsage = car_.wheels[1].slipUsage = 0.1; // the front wheels are not driven
        car_.wheels[2].slipUsage = car_.wheels[3].slipUsage = c.usage;
        In().throttle = 1.0f;
        In().tcOverride = c.override;
        Apply();
        EXPECT_NEAR(car_.tractionControlCut, c.cut, 1e-12) << c.level << " " << c.usage;
        EXPECT_NEAR(car_.throttle, 1.0 - c.cut, 1e-12);
    }
}

TEST_F(HDControls, StabilityControlBrakesSingleWheelsAgainstTheSlideAndKeepsSomeThrottle) {
    Aids(0, 0, 1, 0);
    ASSERT_EQ(car_.aids[1], 2) << "stability control brings the anti-lock brakes";
    Running();
    Engage(3);
    // A body slip of 0.2 rad, no steering, no yaw: e = 0.2, x = (0.2 - 0.08) x 0.45 = 0.054.
    Moving(-20.0 * std::sin(0.2), -20.0 * std::cos(0.2));
    Apply();
    EXPECT_NEAR(Demand(0), 0.0, 1e-12);
    EXPECT_NEAR(Demand(1), 0.054, 1e-12);
    EXPECT_NEAR(Demand(2), 0.0, 1e-12);
    EXPECT_NEAR(Demand(3), 0.054, 1e-12);
    EXPECT_NEAR(car_.throttle, 0.054 * 1.75, 1e-12);

    // Within the dead band (e = 0.07 at level 1) nothing; at level 2 it acts with its own gain.
    Moving(-20.0 * std::sin(0.07), -20.0 * std::cos(0.07));
    Apply();
    EXPECT_EQ(Demand(1), 0.0);
    Aids(0, 0, 2, 0);
    Apply();
    EXPECT_NEAR(Demand(1), (0.07 - 0.04) * 0.9, 1e-12);
}

TEST_F(HDControls, TheHandbrakeJoinsTheRearBrakesBeforeTheAntiLockBrakes) {
    car_.handbrakePressure = 1.5;
    Running();
    Engage(1);
    In().handbrake = 1.0f;
    Aids(0, 0, 0, 0);
    Apply();
    EXPECT_NEAR(Demand(2), 1.5, 1e-12) << "not limited";
    EXPECT_EQ(Demand(0), 0.0);
    // The anti-lock brakes, one wheel at a time on this car: a rear wheel at slip usage 0.3 gets
    // y = 0.5 and keeps 1 - 0.5 x 0.3 of its demand at level 1.
    Aids(0, 1, 0, 0);
    car_.wheels[2].slipUsage = 0.3;
    Apply();
    EXPECT_NEAR(Demand(2), 1.5 * 0.85, 1e-12);
    EXPECT_NEAR(Demand(3), 1.5, 1e-12);
}

TEST_F(HDControls, AntiLockBrakesOnTheWholeCarEaseAllFourAlike) {
    car_.abs4Wheel = 0;
    Aids(0, 2, 0, 0);
    Running();
    Engage(2);
    In().brake = 1.0f;
    car_.wheels[1].slipUsage = 0.3;
    Apply();
    // y = 0.3 + 0.2 (not limited); level 2 keeps 1 - 0.5 x 0.9 of every demand.
    const double pressure = car_.brakePressure;
    EXPECT_NEAR(Demand(0), pressure * (1.0 - car_.rearBrakeBias) * 0.55, 1e-12);
    EXPECT_NEAR(Demand(1), pressure * (1.0 - car_.rearBrakeBias) * 0.55, 1e-12);
    EXPECT_NEAR(Demand(3), pressure * car_.rearBrakeBias * 0.55, 1e-12);
}

TEST_F(HDControls, APairThatLostAWheelHasNoBrakes) {
    Aids(0, 0, 0, 0);
    Running();
    Engage(1);
    In().brake = 1.0f;
    context_.wheelAttached[1] = false;
    Apply();
    EXPECT_EQ(Demand(0), 0.0);
    EXPECT_EQ(Demand(1), 0.0);
    EXPECT_GT(Demand(2), 0.0);
}

TEST_F(HDControls, TheStartsHoldKeepsTheBrakesOnUntilAGearIsEngagedAndThePitHoldDeclutches) {
    ASSERT_EQ(car_.holdMode, 1);
    Apply();
    EXPECT_EQ(car_.brake, 1.0);
    Engage(1);
    Apply();
    EXPECT_EQ(car_.holdMode, 0);
    EXPECT_EQ(car_.brake, 0.0);
    car_.holdMode = 2;
    Apply();
    EXPECT_EQ(car_.brake, 1.0);
    EXPECT_EQ(car_.clutch, 1.0);
}

TEST_F(HDControls, TheClutchPedalCountsAsEngagedOrOutWithinATenthOfItsEnds) {
    const struct {
        float pedal;
        double clutch;
    } cases[] = {{0.05f, 0.0}, {0.95f, 1.0}, {0.5f, 0.5}, {0.1f, 0.0}};
    Aids(0, 0, 0, 0);
    Running();
    Engage(2);
    for (const auto& c : cases) {
        In().clutch = c.pedal;
        Apply();
        EXPECT_NEAR(car_.clutch, c.clutch, 1e-6) << c.pedal;
    }
}

TEST_F(HDControls, TheAutomaticClutchKeepsTheEngineAboveIdle) {
    HDAidSettings aids;
    aids.levels[4] = 1;
    car_.SetupAids(aids);
    car_.ignition = 1;
    Engage(1);
    const double low = car_.idleSpeed[0];
    const double high = car_.idleSpeed[1];
    const struct {
        double engine;
        float throttle;
        double clutch;
    } cases[] = {
        {low - 1.0, 1.0f, 1.0},
        {high + 1.0, 0.0f, 0.0},
        // Three quarters of the way up the idle band with the pedal half down: out by max(0.5, 0.25).
        {low + 0.75 * (high - low), 0.5f, (0.5 - 0.1) * 1.25},
    };
    for (const auto& c : cases) {
        car_.engineSpeed = c.engine;
        In().throttle = c.throttle;
        Apply();
        EXPECT_NEAR(car_.clutch, c.clutch, 1e-9) << c.engine;
    }
}

// --- Gear selection -----------------------------------------------------------------------------------

TEST_F(HDControls, SetGearStartsAChangeThroughNeutralAndRefusesGearsTheCarLacks) {
    Running();
    car_.time = 5.0;
    car_.SetGear(3, HDVehicle::kShiftSequential);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_EQ(car_.targetGear, 3);
    EXPECT_EQ(car_.shiftDirection, 1);
    EXPECT_EQ(car_.shiftTimer, car_.upshiftDelay);
    EXPECT_EQ(car_.lastShiftKind, HDVehicle::kShiftKindManualUp);
    EXPECT_EQ(car_.lastShiftTime, 5.0);
    // Reverse counts as an upshift; neutral and lower gears as downshifts.
    const struct {
        int from;
        int to;
        int reason;
        int direction;
        double timer;
        int kind;
    } cases[] = {
        {1, -1, HDVehicle::kShiftAutomatic, 1, car_.upshiftDelay, HDVehicle::kShiftKindAutoUp},
        {3, 2, HDVehicle::kShiftSequential, -1, car_.downshiftDelay, HDVehicle::kShiftKindManualDown},
        {3, 0, HDVehicle::kShiftAutomatic, 0, car_.downshiftDelay, HDVehicle::kShiftKindAutoDown},
        // A direct selection leaves the kind of the last change.
        {2, 4, HDVehicle::kShiftDirect, 1, car_.upshiftDelay, HDVehicle::kShiftKindAutoDown},
    };
    for (const auto& c : cases) {
        Engage(c.from);
        car_.requests = HDCarRequests();
        car_.SetGear(c.to, c.reason);
        EXPECT_EQ(car_.shiftDirection, c.direction) << c.to;
        EXPECT_EQ(car_.shiftTimer, c.timer) << c.to;
        EXPECT_EQ(car_.lastShiftKind, c.kind) << c.to;
        ASSERT_EQ(car_.requests.soundCount, 1);
        EXPECT_EQ(car_.requests.sounds[0].slot,
                  c.direction > 0 ? HDCarRequests::kSoundShiftUp : HDCarRequests::kSoundShiftDown);
    }
    // A request for the target gear, or for a gear the car does not have, changes nothing.
    Engage(4);
    for (const int g : {4, car_.forwardGears + 1, -2, 99}) {
        car_.SetGear(g, HDVehicle::kShiftDirect);
        EXPECT_EQ(car_.gear, 4) << g;
        EXPECT_EQ(car_.targetGear, 4) << g;
    }
}

TEST_F(HDControls, ADirectGearButtonAsksOnceAndTheNeutralButtonResetsItsMemory) {
    Aids(0, 0, 0, 0);
    Running();
    In().gearRequest = 2;
    Apply();
    EXPECT_EQ(car_.targetGear, 2);
    EXPECT_EQ(car_.lastDirectGear, 2);
    // Back in first by the sequential buttons, the same direct button held again does nothing.
    Engage(1);
    Apply();
    EXPECT_EQ(car_.targetGear, 1);
    In().gearRequest = -2;
    In().neutral = true;
    Apply();
    EXPECT_EQ(car_.targetGear, 0);
    EXPECT_EQ(car_.lastDirectGear, 0);
    In().neutral = false;
    In().gearRequest = 2;
    Apply();
    EXPECT_EQ(car_.targetGear, 2);
    // A seventh-gear button on a car of five gears is dropped.
    car_.forwardGears = 5;
    In().gearRequest = 7;
    Apply();
    EXPECT_EQ(car_.targetGear, 2);
}

TEST_F(HDControls, SequentialButtonsAskOnceAndRespectTheNeutralButtonsRule) {
    Aids(0, 0, 0, 0);
    Running();
    const auto press = [&](bool up) {
        In().shiftUp = up;
        In().shiftDown = !up;
        Apply();
        In().shiftUp = In().shiftDown = false;
        Apply();
    };
    Engage(1);
    In().shiftUp = true;
    Apply();
    Apply(); // held: asks once
    EXPECT_EQ(car_.targetGear, 2);
    In().shiftUp = false;
    Apply();
    // Without a Neutral button, down from first runs through neutral into reverse and back up.
    Engage(1);
    press(false);
    EXPECT_EQ(car_.targetGear, 0);
    press(false);
    EXPECT_EQ(car_.targetGear, -1);
    press(false);
    EXPECT_EQ(car_.targetGear, -1) << "nothing below reverse";
    press(true);
    EXPECT_EQ(car_.targetGear, 0);
    // With one, first is the bottom and reverse is left only by the buttons of its own.
    context_.neutralBound = true;
    Engage(1);
    press(false);
    EXPECT_EQ(car_.targetGear, 1);
    Engage(-1);
    press(true);
    EXPECT_EQ(car_.targetGear, -1);
    // Top gear is the top.
    Engage(car_.forwardGears);
    press(true);
    EXPECT_EQ(car_.targetGear, car_.forwardGears);
}

TEST_F(HDControls, AutomaticShiftingUpAtTheSoftLimitWithGripDownAtTheShiftDownSpeed) {
    Aids(0, 0, 0, 3);
    car_.time = 10.0;
    const double up = car_.softRevLimit;
    const double threshold = car_.autoUpshiftGripThreshold;
    const struct {
        const char* name;
        int gear;
        double engine;
        double rearUsage;
        int mode;
        int target;
    } cases[] = {
        {"up with grip", 3, up + 1.0, threshold + 0.01, 3, 4},
        {"not while the tyres slide", 3, up + 1.0, threshold, 3, 3},
        {"not below the soft limit", 3, up - 1.0, 1.0, 3, 3},
        {"not in top gear", 7, up + 1.0, 1.0, 3, 7},
        {"not in downshift-only mode", 3, up + 1.0, 1.0, 2, 3},
        {"down below the shift-down speed", 4, 0.0, 1.0, 3, 3},
        {"not in upshift-only mode", 4, 0.0, 1.0, 1, 4},
    };
    for (const auto& c : cases) {
        Aids(0, 0, 0, c.mode);
        Running(c.engine > 0.0 ? c.engine : car_.shiftDownSpeed[4] - 1.0);
        Engage(c.gear);
        car_.lastShiftKind = HDVehicle::kShiftKindAutoUp;
        car_.wheels[2].slipUsage = car_.wheels[3].slipUsage = c.rearUsage;
        In().throttle = 1.0f;
        Apply();
        EXPECT_EQ(car_.targetGear, c.target) << c.name;
    }
    // In first with the throttle under 0.2 and the engine under idle, neutral (not in upshift-only mode).
    for (const int mode : {3, 1}) {
        Aids(0, 0, 0, mode);
        Running(car_.idleSpeed[1] - 1.0);
        Engage(1);
        In().throttle = 0.1f;
        Apply();
        EXPECT_EQ(car_.targetGear, mode == 1 ? 1 : 0) << mode;
    }
    // From neutral, into first with throttle and the engine above idle.
    Aids(0, 0, 0, 3);
    Running(car_.idleSpeed[1] + 10.0);
    Engage(0);
    In().throttle = 0.3f;
    Apply();
    EXPECT_EQ(car_.targetGear, 1);
}

TEST_F(HDControls, AutomaticAndManualShiftsWaitForEachOther) {
    Aids(0, 0, 0, 3);
    car_.allowManualOverride = 1;
    car_.wheels[2].slipUsage = car_.wheels[3].slipUsage = 1.0;
    In().throttle = 1.0f;
    // After a manual change the automatic one waits "Manual Shift Override Time".
    Running(car_.softRevLimit + 1.0);
    Engage(3);
    car_.lastShiftKind = HDVehicle::kShiftKindManualUp;
    car_.lastShiftTime = 10.0;
    car_.time = 10.5;
    Apply();
    EXPECT_EQ(car_.targetGear, 3);
    car_.time = 10.61;
    Apply();
    EXPECT_EQ(car_.targetGear, 4);
    EXPECT_EQ(car_.lastShiftKind, HDVehicle::kShiftKindAutoUp);
    // Within "Auto Shift Override Time" of it a manual upshift is ignored, a downshift is not.
    Running(0.5 * (car_.shiftDownSpeed[4] + car_.softRevLimit));
    Engage(4);
    car_.time = 10.61 + 0.5;
    In().shiftUp = true;
    Apply();
    EXPECT_EQ(car_.targetGear, 4);
    In().shiftUp = false;
    In().shiftDown = true;
    Apply();
    EXPECT_EQ(car_.targetGear, 3);
}

TEST_F(HDControls, AutomaticReverseEngagesAfterASecondOfBrakePedalAtAStandstill) {
    Aids(0, 0, 0, 3);
    car_.time = 10.0;
    Running(car_.idleSpeed[0]);
    Engage(0);
    In().brake = 0.5f;
    const int steps = static_cast<int>(2.0 / car_.stepLength);
    for (int i = 0; i < steps - 2; ++i) {
        Apply();
    }
    EXPECT_EQ(car_.targetGear, 0);
    Apply();
    Apply();
    Apply();
    EXPECT_EQ(car_.targetGear, -1);
    // Moving at 1 m/s it does not.
    Engage(0);
    Moving(0.0, -1.0);
    for (int i = 0; i < steps + 10; ++i) {
        Apply();
    }
    EXPECT_EQ(car_.targetGear, 0);
    // In reverse the throttle pedal brakes, and a second of it leaves reverse.
    Moving(0.0, 0.0);
    Engage(-1);
    In().brake = 0.0f;
    In().throttle = 1.0f;
    Apply();
    EXPECT_EQ(car_.brake, 1.0);
    for (int i = 0; i < steps / 2 + 2; ++i) {
        Apply();
    }
    EXPECT_EQ(car_.targetGear, 0);
}

TEST_F(HDControls, LaunchControlArmsOnlyAtAStandstillInNeutralOutOfThePit) {
    ASSERT_GT(car_.launchEfficiency, 0.0);
    const struct {
        const char* name;
        int gear;
        double speed;
        int hold;
        int state;
    } cases[] = {
        {"armed", 0, 0.0, 0, 1},
        {"moving", 0, 2.0, 0, 0},
        {"in gear", 1, 0.0, 0, 0},
        {"held in the pit", 0, 0.0, 2, 0},
    };
    for (const auto& c : cases) {
        Aids(0, 0, 0, 0);
        Running();
        car_.launchState = 0;
        car_.holdMode = c.hold;
        Engage(c.gear);
        Moving(0.0, -c.speed);
        car_.requests = HDCarRequests();
        In().launchControl = true;
        Apply();
        EXPECT_EQ(car_.launchState, c.state) << c.name;
        if (c.state == 1) {
            EXPECT_EQ(car_.holdMode, 1);
            ASSERT_EQ(car_.requests.soundCount, 1);
            EXPECT_EQ(car_.requests.sounds[0].slot, HDCarRequests::kSoundLaunch);
        }
    }
}

} // namespace
} // namespace hd_test
