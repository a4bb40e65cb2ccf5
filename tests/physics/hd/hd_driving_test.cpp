// Scripted drives of the demo car through its own controls on the generated road: the engine started by
// its starter and idling, every gear up and down by the sequential buttons, the automatic gearbox, launch
// control, and traction control and anti-lock brakes each on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

class HDDriving : public HDDriveTest {
protected:
    // The demo car at rest on the road, settled on its brakes with the engine idling, then the driver's
    // hands and feet off the controls.
    void Start() {
        car_.Release(nullptr);
        StartCar(1);
        In() = HDDriverInputs();
    }
    // The same with the engine stopped and the ignition off, as the build leaves it.
    void StartCold() {
        Start();
        car_.engineSpeed = car_.clutchSpeed = 0.0;
        car_.ignition = 0;
        car_.holdMode = 1;
    }
    void Aids(int traction, int antiLock, int shiftMode) {
        HDAidSettings aids;
        aids.levels[0] = traction;
        aids.levels[1] = antiLock;
        aids.levels[3] = shiftMode;
        aids.speedSensitiveSteering = 0.0;
        car_.SetupAids(aids);
    }
    HDDriverInputs& In() { return driver().context.driver; }
    // Steps for seconds with the inputs as they stand; on every step the check (if any) sees the car.
    void Hold(double seconds, const std::function<void()>& each = nullptr) {
        const int count = static_cast<int>(std::lround(seconds / car_.stepLength));
        for (int i = 0; i < count; ++i) {
            driver().Step();
            if (each) {
                each();
            }
        }
    }
    // One press of a sequential button: held for a step, then released.
    void Press(bool up) {
        In().shiftUp = up;
        In().shiftDown = !up;
        driver().Step();
        In().shiftUp = In().shiftDown = false;
    }
};

TEST_F(HDDriving, TheStarterStartsTheEngineAndItHoldsItsIdleInNeutral) {
    StartCold();
    Aids(0, 0, 0);
    // With the ignition off nothing happens; switched on, the car's starter cranks it by itself.
    Hold(0.5);
    EXPECT_EQ(car_.engineSpeed, 0.0);
    car_.ignition = 1;
    driver().context.starterBound = false;
    double cranked = 0.0;
    Hold(3.0, [&]() {
        if (car_.starterTimer > 0.0) {
            cranked += car_.stepLength;
        }
    });
    EXPECT_NEAR(cranked, 1.3, 0.11);
    // Idling in neutral, the brakes held for the start, the car does not creep.
    EXPECT_GT(car_.engineSpeed, car_.idleSpeed[0] * 0.95);
    EXPECT_LT(car_.engineSpeed, car_.idleSpeed[1]);
    EXPECT_LT(std::fabs(ForwardSpeed(car_)), 0.01);
    // An engine dragged down to 3000 rpm comes back to its idle; one revved up falls back to it.
    for (const double rpm : {3000.0, 9000.0}) {
        car_.engineSpeed = car_.clutchSpeed = rpm * 0.10471975511965977;
        Hold(2.0);
        EXPECT_GT(car_.engineSpeed, car_.idleSpeed[0] * 0.95) << rpm;
        EXPECT_LT(car_.engineSpeed, car_.idleSpeed[1]) << rpm;
    }
    // With a starter button of the player's own, a stalled engine waits for it.
    driver().context.starterBound = true;
    car_.engineSpeed = car_.clutchSpeed = 0.0;
    Hold(0.5);
    EXPECT_LT(car_.engineSpeed, 1.0);
    EXPECT_LE(car_.starterTimer, 0.0);
}

TEST_F(HDDriving, TheSequentialButtonsTakeTheCarThroughEveryGearUpAndDown) {
    Start();
    Aids(2, 0, 0);
    driver().context.neutralBound = true;
    // First gear from neutral is a direct request; the clutch slips the car away over two seconds.
    In().gearRequest = 1;
    In().clutch = 1.0f;
    In().throttle = 0.7f;
    Hold(0.3);
    ASSERT_EQ(car_.gear, 1);
    In().gearRequest = -2;
    for (int i = 0; i < 100; ++i) {
        In().clutch = static_cast<float>(std::max(0.0, 0.9 - i * 0.009));
        Hold(0.02);
    }
    ASSERT_EQ(car_.gear, 1);
    ASSERT_GT(ForwardSpeed(car_), 8.0);
    // Up through the gears at full throttle, each change at 17,500 rpm; the gearbox lifts, engages, and
    // lets its shift clutch back in within a tenth of a second.
    In().throttle = 1.0f;
    double previousSpeed = ForwardSpeed(car_);
    for (int g = 2; g <= car_.forwardGears; ++g) {
        const double change = 17500.0 * 0.10471975511965977;
        for (int i = 0; i < 6000 && car_.engineSpeed < change; ++i) {
            driver().Step();
        }
        ASSERT_GE(car_.engineSpeed, change) << "gear " << g - 1 << " at " << ForwardSpeed(car_);
        Press(true);
        EXPECT_EQ(car_.targetGear, g);
        Hold(0.1);
        EXPECT_EQ(car_.gear, g);
        EXPECT_EQ(car_.shiftDirection, 0) << "gear " << g;
        EXPECT_LT(car_.engineSpeed, change);
        EXPECT_GT(ForwardSpeed(car_), previousSpeed);
        previousSpeed = ForwardSpeed(car_);
        if (ForwardSpeed(car_) > 75.0) {
            break; // the road ends; the top gears are tested by the other drives
        }
    }
    // Down again under braking, a gear every 0.4 s, to first; never into neutral with a Neutral button.
    In().throttle = 0.0f;
    In().brake = 0.8f;
    const int top = car_.gear;
    for (int g = top - 1; g >= 1; --g) {
        Press(false);
        EXPECT_EQ(car_.targetGear, g);
        Hold(0.4);
        EXPECT_EQ(car_.gear, g);
        EXPECT_LT(car_.engineSpeed, car_.upperRevBand);
    }
    Press(false);
    EXPECT_EQ(car_.targetGear, 1);
}

TEST_F(HDDriving, TheAutomaticGearboxDrivesOffShiftsUpStopsInNeutralAndReverses) {
    Start();
    Aids(2, 0, 3);
    ASSERT_EQ(car_.aids[4], 1) << "automatic shifting brings the automatic clutch";
    In().throttle = 0.8f;
    int highest = 0;
    Hold(8.0, [&]() { highest = std::max(highest, car_.gear); });
    EXPECT_GE(highest, 4);
    EXPECT_GT(ForwardSpeed(car_), 40.0);
    // Off the throttle and braking it shifts down, then to neutral at the stop, and the engine keeps idling.
    In().throttle = 0.0f;
    In().brake = 1.0f;
    for (int i = 0; i < 2400 && ForwardSpeed(car_) > 0.1; ++i) {
        driver().Step();
    }
    ASSERT_LT(ForwardSpeed(car_), 0.1);
    Hold(0.3);
    EXPECT_EQ(car_.gear, 0);
    EXPECT_GT(car_.engineSpeed, car_.idleSpeed[0] * 0.9);
    // Still on the brake pedal at the standstill, it selects reverse after a second of pedal; in reverse the
    // brake pedal drives the car backwards.
    Hold(1.2);
    EXPECT_EQ(car_.gear, -1);
    In().brake = 0.6f;
    Hold(3.0);
    EXPECT_LT(ForwardSpeed(car_), -1.0);
}

// Ten minutes flat out in 20 degree air, at the normal failure rate and with an engine drawn three spreads
// short of its average life: the oil settles below the temperature at which the engine starts to wear
// faster, and the engine lives. The drive to top speed runs on the road; the rest of the ten minutes holds
// what the engine's condition depends on (revs, throttle, the air through the radiator) as the road ended.
TEST_F(HDDriving, TheEngineHoldsARacePaceFlatOutForTenMinutes) {
    draws_.values = {0.0, 0.0, 0.0, 0.0, -3.0};
    Start();
    Aids(2, 0, 3);
    const double life = car_.engineLife;
    ASSERT_NEAR(life, 9000.0 - 3.0 * 1200.0, 1.0);
    In().throttle = 1.0f;
    // Kept on the road's middle: steering right (positive) while left of it or heading left.
    const auto keepStraight = [&]() {
        const double heading = -car_.chassis->orientation.Column(2).x;
        In().steering =
            static_cast<float>(std::clamp(0.02 * car_.chassis->position.x + 0.5 * heading, -0.2, 0.2));
    };
    Hold(25.0, keepStraight);
    ASSERT_GT(ForwardSpeed(car_), 85.0) << "top speed";
    ASSERT_GT(car_.engineSpeed, 17000.0 * 0.10471975511965977);
    const int steps = static_cast<int>(std::lround((600.0 - 25.0) / car_.stepLength));
    double hottest = 0.0;
    for (int i = 0; i < steps; ++i) {
        car_.UpdateEngineCondition(driver().context);
        hottest = std::max(hottest, car_.oilTemperature);
    }
    const double celsius = 273.16;
    EXPECT_LT(hottest, car_.lifetimeOilTemperature) << hottest - celsius << " degrees";
    EXPECT_GT(car_.oilTemperature, car_.optimumOilTemperature) << "working hot";
    EXPECT_LT(car_.waterTemperature, 100.0 + celsius);
    EXPECT_GT(car_.engineLife, 0.0);
    EXPECT_GT(car_.fuel, 0.0);
    // Wear at the limiter's revs, not at an overheating engine's rate.
    EXPECT_LT(life - car_.engineLife, 600.0 * 6.0);
}

TEST_F(HDDriving, LaunchControlHoldsTheRevsThenLaunchesCleanly) {
    Start();
    Aids(0, 0, 0);
    // Armed at a standstill in neutral: the brakes on, the revs held in the launch window at full throttle.
    In().launchControl = true;
    In().throttle = 1.0f;
    Hold(0.1);
    ASSERT_EQ(car_.launchState, 1);
    In().gearRequest = 1;
    Hold(1.0);
    EXPECT_EQ(car_.gear, 1);
    EXPECT_EQ(car_.brake, 1.0);
    EXPECT_GT(car_.engineSpeed, car_.launchSpeed[0] * 0.95);
    EXPECT_LT(car_.engineSpeed, car_.launchSpeed[1]);
    EXPECT_LT(ForwardSpeed(car_), 0.05);
    // Released: the clutch comes in as the tyres can take it, with traction control, and the car goes.
    In().launchControl = false;
    double leastUsage = 1.0;
    Hold(1.5, [&]() {
        leastUsage = std::min({leastUsage, car_.wheels[2].slipUsage, car_.wheels[3].slipUsage});
    });
    EXPECT_EQ(car_.launchState, 2);
    EXPECT_GT(ForwardSpeed(car_), 10.0);
    EXPECT_GT(leastUsage, 0.3) << "the rear tyres never spin away";
    // Off the throttle the launch ends.
    In().throttle = 0.5f;
    driver().Step();
    EXPECT_EQ(car_.launchState, 0);
}

TEST_F(HDDriving, TractionControlKeepsTheRearTyresGrippingUnderFullThrottle) {
    // Full throttle in second at 15 m/s, with and without traction control: without it the rear tyres
    // spin up and slide; with it they keep working and the car pulls no less.
    const auto run = [&](int level, double& leastUsage, double& gain) {
        Start();
        Aids(level, 0, 0);
        driver().SetMoving(15.0, 2);
        In().gearRequest = 2;
        car_.lastDirectGear = 2;
        In().throttle = 1.0f;
        leastUsage = 1.0;
        const double before = ForwardSpeed(car_);
        Hold(1.0, [&]() {
            leastUsage = std::min({leastUsage, car_.wheels[2].slipUsage, car_.wheels[3].slipUsage});
        });
        gain = ForwardSpeed(car_) - before;
    };
    double usageOff = 0.0;
    double gainOff = 0.0;
    double usageOn = 0.0;
    double gainOn = 0.0;
    run(0, usageOff, gainOff);
    run(2, usageOn, gainOn);
    EXPECT_LT(usageOff, 0.5);
    EXPECT_GT(usageOn, usageOff + 0.2);
    EXPECT_GT(gainOn, gainOff * 0.9);
}

TEST_F(HDDriving, AntiLockBrakesKeepTheWheelsTurningUnderFullBrakes) {
    // Full brakes from 30 m/s in fourth: without anti-lock brakes the wheels lock; with them they keep
    // turning and the car stops no later.
    const auto run = [&](int level, int& lockedSteps, double& distance) {
        Start();
        Aids(0, level, 0);
        driver().SetMoving(30.0, 4);
        In().gearRequest = 0;
        In().brake = 1.0f;
        lockedSteps = 0;
        const double start = car_.chassis->position.z;
        Hold(3.0, [&]() {
            if (ForwardSpeed(car_) > 3.0 && car_.wheels[0].spinRate == 0.0) {
                ++lockedSteps;
            }
        });
        distance = start - car_.chassis->position.z;
        EXPECT_LT(ForwardSpeed(car_), 0.5);
    };
    int lockedOff = 0;
    int lockedOn = 0;
    double distanceOff = 0.0;
    double distanceOn = 0.0;
    run(0, lockedOff, distanceOff);
    run(2, lockedOn, distanceOn);
    EXPECT_GT(lockedOff, 50);
    EXPECT_LT(lockedOn, lockedOff / 5);
    EXPECT_LT(distanceOn, distanceOff * 1.05);
}

} // namespace
} // namespace hd_test
