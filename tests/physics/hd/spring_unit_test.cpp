#include "physics/hd/spring_unit.h"

#include <gtest/gtest.h>

#include "physics/car/vehicle_params.h"

namespace {

// A corner unit at the wheel (motion factor 1, full rate): 100 kN/m, slow bump 4000 and fast 2000 N s/m
// beyond 0.1 m/s, slow rebound 6000 and fast 3000 beyond -0.1 m/s; the stop engages 2.5 cm into bump and
// 1 cm into rebound from the static deflection.
ThirdSpringParams Travel() {
    ThirdSpringParams travel;
    travel.bumpTravel = -0.005;
    travel.reboundTravel = -0.04;
    travel.bumpStopSpring = 500000.0;
    travel.bumpStopRisingSpring = 5e7;
    travel.bumpStopDamper = 2000.0;
    travel.bumpStopRisingDamper = 2e5;
    travel.bumpStage2 = 0.1;
    travel.reboundStage2 = -0.1;
    return travel;
}

SpringUnit Unit(const ThirdSpringParams& travel) {
    SpringUnit unit;
    // Ride height 0.03, static deflection 0.01: bump limit 0.035, rebound limit 0.0.
    EXPECT_TRUE(unit.Set(1.0, 1.0, 1.0, travel, 100000.0, 0.0, 2000.0, 4000.0, 3000.0, 6000.0, 0.03, 0.01));
    return unit;
}

TEST(SpringUnit, TakesTheSetupRatesAtTheWheelAndScalesThemAlongThePushrod) {
    const SpringUnit atWheel = Unit(Travel());
    EXPECT_DOUBLE_EQ(atWheel.rate, 100000.0);
    EXPECT_DOUBLE_EQ(atWheel.slowBump, 4000.0);
    EXPECT_DOUBLE_EQ(atWheel.bumpLimit, 0.035);
    EXPECT_DOUBLE_EQ(atWheel.reboundLimit, 0.0);
    // A pushrod at 60 degrees (motion ratio squared 0.25, a = 4) at half rate: the rates grow by a times
    // the half-rate factors, the stage-two speeds by a, and the limits shrink by sqrt(a), which is how far
    // the unit moves for a wheel travel.
    SpringUnit rod;
    rod.Set(4.0, 4.0 * 0.605, 4.0 * 0.73, Travel(), 100000.0, 0.0, 2000.0, 4000.0, 3000.0, 6000.0, 0.03,
            0.01);
    EXPECT_NEAR(rod.rate, 242000.0, 1e-9);
    EXPECT_NEAR(rod.fastBump, 5840.0, 1e-9);
    EXPECT_NEAR(rod.bumpThreshold, 0.4, 1e-12);
    EXPECT_NEAR(rod.bumpStopSpring, 500000.0 * 2.42, 1e-6);
    EXPECT_NEAR(rod.bumpLimit, 0.0175, 1e-12);
    // A packer shortens the bump travel.
    rod.Set(1.0, 1.0, 1.0, Travel(), 100000.0, 0.01, 2000.0, 4000.0, 3000.0, 6000.0, 0.03, 0.01);
    EXPECT_NEAR(rod.bumpLimit, 0.025, 1e-12);
}

TEST(SpringUnit, DampingRunsSlowThenFastWithoutAStep) {
    const SpringUnit unit = Unit(Travel());
    // Between the limits only spring and damper act.
    const double x = 0.01;
    EXPECT_DOUBLE_EQ(unit.Force(x, 0.0), 1000.0);
    EXPECT_DOUBLE_EQ(unit.Force(x, 0.05) - unit.Force(x, 0.0), 0.05 * 4000.0);
    EXPECT_DOUBLE_EQ(unit.Force(x, 0.3) - unit.Force(x, 0.2), 0.1 * 2000.0);
    EXPECT_NEAR(unit.Force(x, 0.1 + 1e-9), unit.Force(x, 0.1), 1e-5);
    EXPECT_DOUBLE_EQ(unit.Force(x, -0.05) - unit.Force(x, 0.0), -0.05 * 6000.0);
    EXPECT_DOUBLE_EQ(unit.Force(x, -0.3) - unit.Force(x, -0.2), -0.1 * 3000.0);
    EXPECT_NEAR(unit.Force(x, -0.1 - 1e-9), unit.Force(x, -0.1), 1e-5);

    // Without a stage-two speed every bump speed is fast, and every rebound speed likewise.
    ThirdSpringParams single = Travel();
    single.bumpStage2 = 0.0;
    single.reboundStage2 = 0.0;
    const SpringUnit fast = Unit(single);
    EXPECT_DOUBLE_EQ(fast.Force(x, 0.001) - fast.Force(x, 0.0), 0.001 * 2000.0);
    EXPECT_DOUBLE_EQ(fast.Force(x, -0.001) - fast.Force(x, 0.0), -0.001 * 3000.0);
}

TEST(SpringUnit, BumpStopsOnlyEverPushBeyondTheirLimits) {
    const SpringUnit unit = Unit(Travel());
    struct Case {
        double x;
        double v;
        double stop; // the stop's share of the force
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},   // on the rebound limit
        {0.035, 0.0, 0.0}, // on the bump limit
        {0.02, 0.5, 0.0},  // between them, whatever the speed
        {0.045, 0.0, 0.01 * (0.01 * 5e7 + 500000.0)},
        {0.045, 0.2, 0.01 * (0.01 * 5e7 + 500000.0) + 0.2 * (0.01 * 2e5 + 2000.0)},
        {0.045, -10.0, 0.0}, // leaving the stop faster than it pushes: it does not pull
        {-0.01, 0.0, -0.01 * (0.01 * 5e7 + 500000.0)},
        {-0.01, -10.0, -0.01 * (0.01 * 5e7 + 500000.0) - 10.0 * (0.01 * 2e5 + 2000.0)},
        {-0.01, 10.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " m at " << c.v << " m/s");
        SpringUnit free = unit;
        free.bumpStopSpring = free.bumpStopRisingSpring = free.bumpStopDamper = free.bumpStopRisingDamper =
            0.0;
        EXPECT_NEAR(unit.Force(c.x, c.v) - free.Force(c.x, c.v), c.stop, 1e-6);
    }
}

TEST(SpringUnit, ReportsWhetherItDoesAnything) {
    SpringUnit unit;
    const ThirdSpringParams none;
    EXPECT_FALSE(unit.Set(1.0, 1.0, 1.0, none, 0.0, 0.01, 0.0, 0.0, 0.0, 0.0, 0.03, 0.0));
    ThirdSpringParams stopOnly;
    stopOnly.bumpStopDamper = 100.0;
    EXPECT_TRUE(unit.Set(1.0, 1.0, 1.0, stopOnly, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.03, 0.0));
    EXPECT_TRUE(unit.Set(1.0, 1.0, 1.0, none, 0.0, 0.0, 0.0, 0.0, 0.0, 500.0, 0.03, 0.0));
}

} // namespace
