// The gearbox step and governor, the engine's condition and the cockpit operations of the high-detail car,
// on a built demo car with a table of random values of the test's own.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "hd_fixture.h"

namespace hd_test {
namespace {

// The game's random table in miniature: uniform and signed values the test sets, one shared cursor.
struct TestRandom {
    float uniform[256] = {};
    float signedValues[256] = {};
    int cursor = 0;

    HDRandomSource Source() {
        HDRandomSource source;
        source.context = this;
        source.uniform = [](void* c) {
            TestRandom& r = *static_cast<TestRandom*>(c);
            return r.uniform[r.cursor++ & 255];
        };
        source.signedValue = [](void* c) {
            TestRandom& r = *static_cast<TestRandom*>(c);
            return r.signedValues[r.cursor++ & 255];
        };
        source.uniformAt = [](void* c, int i) { return static_cast<TestRandom*>(c)->uniform[i & 255]; };
        return source;
    }
    // The next draws, in order, whatever kind they are.
    void Next(std::initializer_list<float> values) {
        int i = cursor;
        for (const float v : values) {
            uniform[i & 255] = v;
            signedValues[i & 255] = v;
            ++i;
        }
    }
};

class HDEngine : public HDBuildTest {
protected:
    void SetUp() override {
        HDBuildTest::SetUp();
        HDBuildInputs inputs = Inputs();
        inputs.random = random_.Source();
        car_.Build(inputs);
        ASSERT_TRUE(car_.Ready());
        car_.holdMode = 0;
    }
    void Gearbox() { car_.StepGearbox(shiftMode_, autoClutch_, context_); }
    // A running engine at speed (rad/s) with the throttle asked, in gear, its driven wheels at rest.
    void Running(double speed, double throttle) {
        car_.ignition = 1;
        car_.engineSpeed = speed;
        car_.throttle = throttle;
    }
    // Rear wheels turning so that gear g implies the engine speed e (rad/s).
    void WheelsFor(int g, double e) {
        const double spin = -e / car_.gearRatio[g];
        car_.wheels[2].spinRate = car_.wheels[3].spinRate = spin;
    }

    TestRandom random_;
    HDStepContext context_;
    int shiftMode_ = 0;
    int autoClutch_ = 0;
};

TEST_F(HDEngine, ASemiAutomaticUpshiftLiftsThenLetsTheShiftClutchBackIn) {
    ASSERT_EQ(car_.semiAutomatic, 1);
    car_.upshiftClutchTime = -0.1;
    Running(1500.0, 1.0);
    car_.gear = car_.targetGear = 2;
    car_.SetGear(3, HDVehicle::kShiftSequential);
    WheelsFor(3, 1200.0);
    car_.clutchSpeed = 1500.0;
    // The timer runs down over the shift delay; the engine above the new gear's speed: no throttle.
    car_.shiftTimer = car_.stepLength;
    Gearbox();
    EXPECT_EQ(car_.gear, 3);
    EXPECT_EQ(car_.throttle, 0.0);
    EXPECT_EQ(car_.shiftClutch, 0.0);
    // 0.05 s after the timer reached 0 the shift clutch is half in.
    car_.shiftTimer = -0.05 + car_.stepLength;
    Gearbox();
    EXPECT_NEAR(car_.shiftClutch, 0.5, 1e-9);
    EXPECT_EQ(car_.shiftDirection, 1);
    // After 0.1 s it is in; the change ends only once the clutch side turns at the new gear's speed.
    car_.shiftTimer = -0.1 + car_.stepLength;
    Gearbox();
    EXPECT_EQ(car_.shiftClutch, 0.0);
    EXPECT_EQ(car_.shiftDirection, 1);
    car_.clutchSpeed = -car_.gearRatio[3] * 0.5 * (car_.wheels[2].spinRate + car_.wheels[3].spinRate);
    Gearbox();
    EXPECT_EQ(car_.shiftDirection, 0);
}

TEST_F(HDEngine, ADownshiftUnderBrakesAtHighRevsAsksForABackfire) {
    Running(0.6 * car_.revLimit, 0.0);
    car_.brake = 0.5;
    car_.gear = car_.targetGear = 4;
    car_.SetGear(3, HDVehicle::kShiftSequential);
    WheelsFor(3, 0.7 * car_.revLimit);
    Gearbox();
    EXPECT_EQ(car_.requests.backfire, 1);
    EXPECT_EQ(car_.throttle, 1.0) << "the semi-automatic gearbox blips";
    // Not without fuel, not off the brakes, not at low revs.
    for (const int which : {0, 1, 2}) {
        car_.requests = HDCarRequests();
        Running(which == 2 ? 0.4 * car_.revLimit : 0.6 * car_.revLimit, 0.0);
        car_.brake = which == 1 ? 0.0 : 0.5;
        car_.fuel = which == 0 ? 0.0 : 50.0;
        car_.shiftDirection = -1;
        car_.shiftTimer = 1.0;
        Gearbox();
        EXPECT_EQ(car_.requests.backfire, 0) << which;
    }
}

TEST_F(HDEngine, TheRevLimiterClosesTheThrottleAcrossItsBandNeverBelowZero) {
    const double low = car_.lowerRevBand;
    const double high = car_.upperRevBand;
    const struct {
        double speed;
        double throttle;
    } cases[] = {{low, 1.0}, {0.5 * (low + high), 0.5}, {high, 0.0}, {high + 100.0, 0.0}};
    for (const auto& c : cases) {
        Running(c.speed, 1.0);
        car_.tractionControlCut = 0.0;
        Gearbox();
        EXPECT_NEAR(car_.throttle, c.throttle, 1e-9) << c.speed;
        EXPECT_NEAR(car_.tractionControlCut, (1.0 - c.throttle) * 0.166, 1e-9);
    }
}

TEST_F(HDEngine, ThePitLimiterHoldsThePitSpeedInGearAndLeavesNeutralToTheRevLimiter) {
    context_.pitSpeedLimit = 22.0;
    car_.rpmLimiter = 1;
    car_.gear = 2;
    const double radius = 0.5 * (car_.wheels[2].radius + car_.wheels[3].radius);
    // 1 m/s under the limit: the throttle closes to 2 x 1.
    const double speed = 21.5 / radius * car_.gearRatio[2];
    Running(speed, 1.0);
    Gearbox();
    EXPECT_NEAR(car_.throttle, 1.0, 1e-9);
    Running(22.25 / radius * car_.gearRatio[2], 1.0);
    Gearbox();
    EXPECT_NEAR(car_.throttle, 0.0, 1e-9);
    Running(21.75 / radius * car_.gearRatio[2], 1.0);
    Gearbox();
    EXPECT_NEAR(car_.throttle, 0.5, 1e-9);
    // In neutral only the rev limiter and the idle act.
    car_.gear = 0;
    Running(speed, 1.0);
    Gearbox();
    EXPECT_EQ(car_.throttle, 1.0);
}

TEST_F(HDEngine, AStalledEngineRestartsByItselfUnlessThePlayerHasAStarterOrTheGridWalkIsOn) {
    const struct {
        const char* name;
        bool starterBound;
        int phase;
        bool menu;
        bool ignition;
        bool restarts;
    } cases[] = {
        {"unbound starter", false, 0, false, true, true}, {"bound starter", true, 0, false, true, false},
        {"grid walk", false, 2, false, true, false},      {"menu", false, 0, true, true, false},
        {"ignition off", false, 0, false, false, false},
    };
    for (const auto& c : cases) {
        car_.gear = car_.targetGear = 3;
        car_.starterTimer = 0.0;
        Running(0.0, 0.0);
        car_.ignition = c.ignition ? 1 : 0;
        context_.starterBound = c.starterBound;
        context_.racePhase = c.phase;
        context_.menuOverlay = c.menu;
        Gearbox();
        EXPECT_EQ(car_.starterTimer > 0.0, c.restarts) << c.name;
        EXPECT_EQ(car_.targetGear, c.restarts ? 0 : 3) << c.name;
    }
}

TEST_F(HDEngine, TheStarterCranksForItsTimingPlaysItsSoundAndFiresTheEngineAtIdle) {
    // StarterTiming (0.3, 0.1, 1.0): 1.3 s plus up to 0.1 s either way.
    random_.Next({0.5f});
    car_.ignition = 1;
    car_.StartEngine(false);
    EXPECT_DOUBLE_EQ(car_.starterTimer, 0.3 + 1.0 + 0.1 * 0.5);
    EXPECT_EQ(car_.engineSpeed, 0.0);
    int sounds = 0;
    int steps = 0;
    while (car_.engineSpeed == 0.0 && steps < 1000) {
        car_.requests = HDCarRequests();
        Gearbox();
        sounds += car_.requests.soundCount;
        ++steps;
    }
    EXPECT_NEAR(steps * car_.stepLength, 1.35, car_.stepLength * 1.01);
    EXPECT_EQ(car_.engineSpeed, car_.idleSpeed[0]);
    EXPECT_EQ(sounds, 1);
    // Instant, or already running: the ignition only.
    car_.StopEngine();
    EXPECT_EQ(car_.ignition, 0);
    car_.StartEngine(true);
    EXPECT_EQ(car_.ignition, 1);
    EXPECT_LE(car_.starterTimer, 0.0) << "no cranking";
}

TEST_F(HDEngine, TheEngineStartsOnlyWithLifeFuelIgnitionAndAStarterOrAPitStandstill) {
    car_.ignition = 1;
    EXPECT_TRUE(car_.CanStartEngine(false));
    car_.onboardStarter = 0;
    EXPECT_FALSE(car_.CanStartEngine(false));
    EXPECT_TRUE(car_.CanStartEngine(true));
    car_.chassis->velocity = Vec3d(0.0, 0.0, -1.0);
    EXPECT_FALSE(car_.CanStartEngine(true));
    car_.onboardStarter = 1;
    car_.fuel = 0.0;
    EXPECT_FALSE(car_.CanStartEngine(false));
    car_.fuel = 10.0;
    car_.engineLife = 0.0;
    EXPECT_FALSE(car_.CanStartEngine(false));
    car_.engineLife = 100.0;
    car_.ignition = 0;
    EXPECT_FALSE(car_.CanStartEngine(false));
}

TEST_F(HDEngine, AMisfireNeverGivesMoreThrottleThanWithout) {
    car_.gear = 3;
    for (int i = 0; i < 256; ++i) {
        random_.uniform[i] = static_cast<float>((i * 37) % 256) / 256.0f;
    }
    car_.leakRate = 0.6;
    double least = 1.0;
    for (int k = 0; k < 200; ++k) {
        context_.sessionTime = k * 0.013;
        Running(900.0, 0.8);
        Gearbox();
        EXPECT_LE(car_.throttle, 0.8);
        EXPECT_GT(car_.throttle, 0.8 * 0.4 - 1e-12);
        least = std::min(least, car_.throttle);
    }
    EXPECT_LT(least, 0.75) << "it does misfire";
}

TEST_F(HDEngine, DrivenWheelsGripAboveIsStrict) {
    car_.wheels[2].slipUsage = 0.7;
    car_.wheels[3].slipUsage = 0.63;
    car_.wheels[0].slipUsage = 0.0;
    EXPECT_FALSE(car_.DrivenWheelsGripAbove(0.63));
    EXPECT_TRUE(car_.DrivenWheelsGripAbove(0.62));
    car_.wheelDrive = 2;
    EXPECT_FALSE(car_.DrivenWheelsGripAbove(0.62));
}

// --- Engine condition ---------------------------------------------------------------------------------

TEST_F(HDEngine, FuelRunsOutOnceAndTheTankKeepsItsLastMass) {
    Running(1000.0, 1.0);
    car_.fuel = 1e-9;
    car_.UpdateEngineCondition(context_);
    EXPECT_EQ(car_.fuel, 0.0);
    EXPECT_EQ(car_.requests.retirementReason, 9);
    EXPECT_EQ(car_.fuelTank->mass, 1.0);
    car_.fuelTank->mass = 5.0;
    car_.requests = HDCarRequests();
    car_.UpdateEngineCondition(context_);
    EXPECT_EQ(car_.fuelTank->mass, 5.0);
    EXPECT_EQ(car_.requests.retirementReason, 0);
    // A full tank burns by the engine's speed and throttle.
    car_.fuel = 50.0;
    car_.UpdateEngineCondition(context_);
    EXPECT_NEAR(car_.fuel, 50.0 - car_.fuelConsumption * 1000.0 * car_.fuelPerStep, 1e-12);
    EXPECT_DOUBLE_EQ(car_.fuelTank->mass, 1.0 + 0.75 * car_.fuel);
}

TEST_F(HDEngine, OilAndWaterWarmWithTheEngineAndTheOilPressureFollowsTheRevs) {
    // At rest, oil below Topt - 10: the transfer is the base value alone.
    car_.engineSpeed = 0.0;
    car_.throttle = 0.0;
    car_.oilTemperature = car_.optimumOilTemperature - 20.0;
    car_.waterTemperature = 300.0;
    const double oil = car_.oilTemperature;
    const double ambient = 20.0 + 273.16;
    car_.UpdateEngineCondition(context_);
    const double flow = (oil - 300.0) * car_.oilWaterHeatTransfer[0];
    EXPECT_NEAR(car_.oilTemperature,
                oil + car_.stepLength * ((ambient - oil) * car_.oilMinimumCooling - flow), 1e-9);
    // Oil at its optimum reads the whole pressure of the revs; hotter oil less.
    car_.oilPressure = 0.0;
    car_.engineSpeed = 1000.0;
    car_.oilTemperature = car_.optimumOilTemperature;
    car_.waterTemperature = car_.optimumOilTemperature;
    car_.UpdateEngineCondition(context_);
    const double atOptimum = car_.oilPressure;
    EXPECT_GT(atOptimum, 0.0);
    car_.oilPressure = 0.0;
    car_.oilTemperature = car_.optimumOilTemperature + 40.0;
    car_.waterTemperature = car_.oilTemperature;
    car_.UpdateEngineCondition(context_);
    EXPECT_LT(car_.oilPressure, atOptimum);
    // Driven hard for a while the engine warms up and the gauge settles near 0.536 x the revs.
    car_.oilTemperature = car_.waterTemperature = ambient;
    for (int i = 0; i < 2000; ++i) {
        car_.engineSpeed = 1500.0;
        car_.throttle = 1.0;
        car_.UpdateEngineCondition(context_);
    }
    EXPECT_GT(car_.oilTemperature, ambient + 1.0);
    EXPECT_GT(car_.waterTemperature, ambient);
    EXPECT_NEAR(car_.oilPressure, 1500.0 * 0.5358549222797928, 1500.0 * 0.1);
}

TEST_F(HDEngine, AZeroLifetimeSpreadWearsAtTheBaseRateWithoutAnInfinity) {
    car_.inverseLifetimeEngineSpeedSpread = 0.0;
    car_.inverseLifetimeOilTemperatureSpread = 0.0;
    car_.engineLife = 100.0;
    Running(3000.0, 1.0);
    car_.oilTemperature = 500.0;
    car_.UpdateEngineCondition(context_);
    EXPECT_DOUBLE_EQ(car_.engineLife, 100.0 - car_.stepLength);
    // Built from files whose spreads are 0, the inverses are 0, not infinite.
    std::string text = Read("Demo_engine.ini");
    text = Replace(text, "LifetimeEngineRPM=(17500,600) LifetimeOilTemp=(118,4)",
                   "LifetimeEngineRPM=(17500,0) LifetimeOilTemp=(118,0)");
    Write("Demo_engine.ini", text);
    car_.Release(nullptr);
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    EXPECT_EQ(car_.inverseLifetimeEngineSpeedSpread, 0.0);
    EXPECT_EQ(car_.inverseLifetimeOilTemperatureSpread, 0.0);
}

TEST_F(HDEngine, EngineFailuresGiveAGracePeriodOrKillTheEngine) {
    const auto fail = [&](std::initializer_list<float> draws, bool requested) {
        car_.engineEffects[0] = car_.engineEffects[1] = car_.engineEffects[2] = 0.0;
        car_.leakRate = 0.0;
        car_.requests = HDCarRequests();
        random_.cursor = 0;
        random_.Next(draws);
        Running(500.0, 0.5);
        car_.engineLife = 1e-12;
        if (requested) {
            car_.FailEngine();
            EXPECT_EQ(car_.engineLife, DBL_MIN);
        }
        car_.UpdateEngineCondition(context_);
    };
    // r = 0.1 (then shifted by -0.04 with the oil wearing faster than the revs here, or +0.04): smoke A
    // and a life of r' x 1000 + 1 s, with a leak; the engine runs on.
    fail({0.1f, 0.5f, 0.5f}, false);
    EXPECT_GT(car_.engineLife, 1.0);
    EXPECT_NEAR(car_.engineEffects[0], 0.5 * 0.4 - 0.1, 1e-7);
    EXPECT_NEAR(car_.leakRate, 0.5 * 0.1 + 0.15, 1e-7);
    EXPECT_EQ(car_.requests.retirementReason, 1);
    EXPECT_EQ(car_.requests.engineDied, 0);
    EXPECT_GT(car_.torqueTable[20].fullThrottleGain, 0.0f);
    // A second failure after the grace period always kills it: smoke A full, only closed-throttle torque.
    car_.engineLife = 1e-12;
    car_.requests = HDCarRequests();
    random_.Next({0.9f, 0.0f, 0.9f});
    car_.UpdateEngineCondition(context_);
    EXPECT_EQ(car_.engineLife, 0.0);
    EXPECT_EQ(car_.requests.engineDied, 1);
    EXPECT_NEAR(car_.engineEffects[0], 1.0 - 0.0 * 0.3, 1e-7);
    EXPECT_EQ(car_.leakRate, 0.0);
    for (const HDTorqueRow& row : car_.torqueTable) {
        EXPECT_EQ(row.fullThrottleGain, 0.0f);
    }
    // r >= 0.5: dies at once with one effect by the next draw (0.5: smoke B).
    fail({0.7f, 0.5f}, false);
    EXPECT_EQ(car_.requests.engineDied, 1);
    EXPECT_EQ(car_.engineEffects[0], 0.0);
    EXPECT_GT(car_.engineEffects[1], 0.69);
    // A requested failure with s() <= 0.3 is not strong: it dies with no effect at all.
    fail({0.2f, 0.1f}, true);
    EXPECT_EQ(car_.requests.engineDied, 1);
    EXPECT_EQ(car_.engineEffects[0], 0.0);
    EXPECT_EQ(car_.engineEffects[1], 0.0);
    EXPECT_EQ(car_.engineEffects[2], 0.0);
    // FailEngine leaves a life already below the smallest normal double alone.
    car_.engineLife = DBL_MIN / 4.0;
    car_.FailEngine();
    EXPECT_EQ(car_.engineLife, DBL_MIN / 4.0);
}

TEST_F(HDEngine, ADeadEnginesSmokeThinsAndStopsWhileTheCarStands) {
    car_.engineLife = 0.0;
    car_.engineEffects[0] = 0.8;
    car_.engineEffects[1] = 0.4;
    car_.engineEffects[2] = 0.6;
    const int thin = static_cast<int>(10.1 / car_.stepLength) + 2;
    for (int i = 0; i < thin; ++i) {
        car_.UpdateEngineCondition(context_);
    }
    EXPECT_NEAR(car_.engineEffects[0], 0.4, 1e-12);
    EXPECT_NEAR(car_.engineEffects[1], 0.2, 1e-12);
    EXPECT_EQ(car_.engineEffects[2], 0.0);
    for (int i = 0; i < static_cast<int>(5.4 / car_.stepLength); ++i) {
        car_.UpdateEngineCondition(context_);
    }
    EXPECT_EQ(car_.engineEffects[0], 0.0);
    EXPECT_EQ(car_.engineEffects[1], 0.0);
}

// --- Cockpit operations -------------------------------------------------------------------------------

TEST_F(HDEngine, TheBrakeBiasStepsWithinItsRange) {
    // RearBrakeRange (0.35, 0.005, 21), setting 10: 40 per cent at the rear.
    ASSERT_NEAR(car_.rearBrakeBias, 0.40, 1e-12);
    car_.StepBrakeBias(1);
    EXPECT_NEAR(car_.rearBrakeBias, 0.405, 1e-12);
    car_.StepBrakeBias(-1);
    car_.StepBrakeBias(-1);
    EXPECT_NEAR(car_.rearBrakeBias, 0.395, 1e-12);
    car_.rearBrakeSetting.index = 20;
    car_.StepBrakeBias(1);
    EXPECT_EQ(car_.rearBrakeSetting.index, 20);
    EXPECT_NEAR(car_.rearBrakeBias, 0.45, 1e-12);
    car_.rearBrakeSetting.index = 0;
    car_.StepBrakeBias(-1);
    EXPECT_EQ(car_.rearBrakeSetting.index, 0);
}

TEST_F(HDEngine, TheLimiterSwitchSoundsOnlyWhenItChanges) {
    random_.Next({0.5f, 0.2f});
    car_.SetRpmLimiter(true, false);
    EXPECT_EQ(car_.rpmLimiter, 1);
    ASSERT_EQ(car_.requests.soundCount, 1);
    EXPECT_FLOAT_EQ(car_.requests.sounds[0].gain, 1.0f - 0.15f * 0.2f);
    EXPECT_FLOAT_EQ(car_.requests.sounds[0].rate, 1.0f + 0.1f * 0.5f);
    car_.SetRpmLimiter(true, false);
    EXPECT_EQ(car_.requests.soundCount, 1);
    car_.SetRpmLimiter(false, true);
    EXPECT_EQ(car_.rpmLimiter, 0);
    EXPECT_EQ(car_.requests.soundCount, 1);
}

TEST_F(HDEngine, TheFuelGaugesStarveAndFlickerOnTheLastLitres) {
    // Noise 0.2 and 0.5 from a table whose values rise by 0.1 from index 8 (t = 2 s: i = 8, fraction 0).
    random_.uniform[8] = 0.2f;
    random_.uniform[9] = 0.3f;
    car_.time = 2.0;
    ASSERT_NEAR(car_.GaugeNoise(), 0.2, 1e-7);
    car_.ignition = 1;
    const struct {
        double fuel;
        double feed;
    } feeds[] = {{0.5, 0.5 + 0.1 + 1.5 * 0.2}, {0.9, 1.0}, {0.0, 0.0}, {0.05, 0.05 + 0.1 + 0.3}};
    for (const auto& c : feeds) {
        car_.fuel = c.fuel;
        EXPECT_NEAR(car_.GetFuelFeed(), c.feed, 1e-7) << c.fuel;
    }
    car_.ignition = 0;
    car_.fuel = 50.0;
    EXPECT_EQ(car_.GetFuelFeed(), 0.0);
    random_.uniform[8] = 0.5f;
    const struct {
        double fuel;
        double pressure;
    } pressures[] = {{2.0, 26.325}, {4.4, 58.5}, {0.0, 0.0}, {0.3, (0.0 + 0.075 * 0.5) * 58.5}};
    for (const auto& c : pressures) {
        car_.fuel = c.fuel;
        EXPECT_NEAR(car_.GetFuelPressure(), c.pressure, 1e-6) << c.fuel;
    }
    // Between table points the noise moves linearly.
    car_.time = 2.0 + 0.125;
    EXPECT_NEAR(car_.GaugeNoise(), 0.5 + (0.3 - 0.5) * 0.5, 1e-7);
}

TEST_F(HDEngine, EffectsShowSlidingTyresWetSprayBrakeGlowAndEngineSmokeUnderLoad) {
    HDEffectBlock block;
    HDWheel& sliding = car_.wheels[0];
    sliding.frictionLimit = 3000.0;
    sliding.slipUsageRoot = 0.1; // x = 0.9
    sliding.wetness = 0.0;
    HDWheel& wet = car_.wheels[1];
    wet.frictionLimit = 3000.0;
    wet.slipUsageRoot = 0.1;
    wet.wetness = 0.4;
    HDWheel& air = car_.wheels[2];
    air.frictionLimit = 0.0;
    air.slipUsageRoot = 0.0;
    air.wetness = 0.7;
    car_.wheels[3].brakeTemperature = 1148.16;
    car_.FillEffects(block, nullptr);
    const double smoke = (0.9 - 0.66f) * 2.941176697457143;
    const double skid = (0.9 - 0.39f) * 1.6393442238508078;
    EXPECT_NEAR(block.wheels[0].values[0], smoke, 1e-6);
    EXPECT_NEAR(block.wheels[0].values[1], skid, 1e-6);
    EXPECT_EQ(block.wheels[0].values[2], 0.0f);
    EXPECT_EQ(block.wheels[0].skidLevel, static_cast<int>(skid * 16.0));
    // The spray hides the smoke and the second skid.
    EXPECT_EQ(block.wheels[1].values[0], 0.0f);
    EXPECT_NEAR(block.wheels[1].values[1], skid, 1e-6);
    EXPECT_NEAR(block.wheels[1].values[2], 0.4, 1e-6);
    EXPECT_EQ(block.wheels[1].values[4], 0.0f);
    // A wheel in the air: nothing.
    for (const float v : block.wheels[2].values) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_NEAR(block.wheels[3].brakeGlow, 0.5f, 1e-6);
    EXPECT_EQ(block.engine[0], 0.0f);

    // A negative level shows nothing at idle with the throttle closed, its full size at the limit.
    car_.engineEffects[1] = -0.3;
    car_.engineSpeed = car_.idleSpeed[0];
    car_.throttle = 0.0;
    car_.FillEffects(block, nullptr);
    EXPECT_EQ(block.engine[1], 0.0f);
    car_.engineSpeed = car_.revLimit;
    car_.throttle = 1.0;
    car_.FillEffects(block, nullptr);
    EXPECT_NEAR(block.engine[1], 0.3f, 1e-6);
    const Vec3d point = car_.chassis->position + car_.chassis->orientation * car_.exhaustPoint;
    EXPECT_NEAR(block.enginePoint[2], point.z, 1e-5);
}

TEST_F(HDEngine, TheTelemetrySampleHoldsTheChannelsInTheirOrder) {
    EXPECT_STREQ(TelemetrySample::kChannelNames[0], "Elapsed Time (s)");
    EXPECT_STREQ(TelemetrySample::kChannelNames[18], "Wheelspin (rads/s)");
    EXPECT_STREQ(TelemetrySample::kChannelNames[26], "Corner Weight");
    EXPECT_STREQ(TelemetrySample::kChannelNames[27], "Wheelspin (rads/s)");
    EXPECT_STREQ(TelemetrySample::kChannelNames[53], "Corner Weight");
    EXPECT_STREQ(TelemetrySample::kChannelNames[56], "Oil Temperature");
    car_.time = 12.5;
    car_.engineSpeed = 1000.0;
    car_.clutchSpeed = 900.0;
    car_.rawThrottle = 0.8;
    car_.throttle = 0.6;
    car_.clutch = 0.25;
    car_.shiftClutch = 0.5;
    car_.gear = 4;
    car_.wheels[1].spinRate = -50.0;
    car_.wheels[3].load = 4000.0;
    car_.undertrayClearance[2] = -0.01;
    car_.undertrayClearance[0] = 0.03;
    car_.oilTemperature = 390.0;
    // Sliding sideways to the left at 10 m/s while going 20 m/s forward.
    car_.chassis->velocity = car_.chassis->orientation * Vec3d(10.0, 0.0, -20.0);
    car_.chassis->force = car_.chassis->orientation * Vec3d(0.0, 0.0, -1000.0);
    TelemetrySample sample;
    car_.GetTelemetry(sample);
    const float* v = sample.values;
    EXPECT_EQ(v[0], 12.5f);
    EXPECT_FLOAT_EQ(v[4], static_cast<float>(std::atan2(-10.0, 20.0)));
    EXPECT_FLOAT_EQ(v[7], static_cast<float>(-1000.0 * car_.chassis->inverseMass));
    EXPECT_FLOAT_EQ(v[8], static_cast<float>(1000.0 * 9.549296585513721));
    EXPECT_FLOAT_EQ(v[9], static_cast<float>(900.0 * 9.549296585513721));
    EXPECT_FLOAT_EQ(v[10], 0.8f);
    EXPECT_FLOAT_EQ(v[11], 0.6f);
    EXPECT_FLOAT_EQ(v[16], 0.75f);
    EXPECT_FLOAT_EQ(v[17], 0.375f);
    EXPECT_EQ(v[18 + 9 * 1], -50.0f);
    EXPECT_FLOAT_EQ(v[18 + 2], 0.03f);
    EXPECT_EQ(v[18 + 9 * 2 + 2], 0.0f) << "a ride height below the ground reads 0";
    EXPECT_EQ(v[18 + 9 * 3 + 8], 4000.0f);
    EXPECT_EQ(v[54], 4.0f);
    EXPECT_EQ(v[56], 390.0f);
}

} // namespace
} // namespace hd_test
