#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/remote_spring.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

// A spring that has followed a car standing at the origin, so that its target's motion is known.
RemoteSpring Settled() {
    RemoteSpring spring;
    float p[3] = {0.0f, 0.0f, 0.0f};
    spring.Step(p, kStep, false, 0.0f, RemoteSpring::Options{});
    return spring;
}

TEST(RemoteSpringTest, TheLatencyChoosesWhetherAndHowStiffly) {
    const RemoteSpring::Options options; // threshold 0.1 s, collision 0.3 s, constants 25 .. 120
    struct Case {
        const char* what;
        bool known;
        float latency;
        bool on;
        float constant;
    } cases[] = {
        {"not known yet", false, 0.2f, false, RemoteSpring::kInitialConstant},
        {"at the threshold", true, 0.1f, false, RemoteSpring::kInitialConstant},
        {"just above it: the stiffest", true, 0.1001f, true, 120.0f},
        {"at the collision threshold: the softest", true, 0.3f, true, 25.0f},
        {"far beyond it", true, 5.0f, true, 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteSpring spring = Settled();
        float p[3] = {1.0f, 0.0f, 0.0f};
        spring.Step(p, kStep, c.known, c.latency, options);
        EXPECT_EQ(p[0] < 1.0f, c.on) << "a spring that is on shows the car short of its target";
        EXPECT_NEAR(spring.constant, c.constant, 0.1f);
        if (c.on) {
            EXPECT_NEAR(spring.damping, 2.0f * std::sqrt(spring.constant), 0.001f);
        }
        EXPECT_EQ(spring.targetPosition[0], 1.0f);
    }
}

TEST(RemoteSpringTest, ACarSeenLateIsEasedToItsTargetAndAJumpIsTakenAtOnce) {
    const RemoteSpring::Options options;
    RemoteSpring spring;
    // A car at 30 m/s, followed while its latency is low.
    float target = 0.0f;
    for (int i = 0; i < 10; ++i) {
        target += 30.0f * kStep;
        float p[3] = {target, 0.0f, 0.0f};
        spring.Step(p, kStep, true, 0.05f, options);
        EXPECT_EQ(p[0], target);
    }
    // Late now, and a new state puts it 2 m further: the car is eased there, not put there, and catches up.
    float ahead = 0.0f;
    float farthestPast = 0.0f;
    for (int i = 0; i < 120; ++i) {
        target += 30.0f * kStep + (i == 0 ? 2.0f : 0.0f);
        float p[3] = {target, 0.0f, 0.0f};
        spring.Step(p, kStep, true, 0.2f, options);
        if (i == 0) {
            EXPECT_LT(p[0], target - 1.0f) << "the first step is no jump";
        }
        ahead = p[0] - target;
        farthestPast = std::max(farthestPast, ahead);
    }
    EXPECT_NEAR(ahead, 0.0f, 0.05f);
    EXPECT_LT(farthestPast, 1.0f);

    // More than 16 m from where the spring would go: taken at once.
    float p[3] = {target, 0.0f, 20.0f};
    spring.Step(p, kStep, true, 0.2f, options);
    EXPECT_EQ(p[2], 20.0f);

    // A step of no time (the game paused) changes nothing.
    const RemoteSpring before = spring;
    float still[3] = {target + 5.0f, 0.0f, 20.0f};
    spring.Step(still, 0.0f, true, 0.2f, options);
    EXPECT_EQ(still[0], target + 5.0f);
    EXPECT_EQ(spring.position[0], before.position[0]);
    EXPECT_EQ(spring.targetPosition[0], before.targetPosition[0]);
}

TEST(RemoteSpringTest, EverySlotHasItsOwnSpringAndALoadedCarStartsAfresh) {
    RemoteSpringOf(3).position[0] = 7.0f;
    EXPECT_EQ(RemoteSpringOf(4).position[0], 0.0f);
    EXPECT_EQ(&RemoteSpringOf(-1), &RemoteSpringOf(104)) << "a number beyond the slots reaches no slot's";
    RemoteSpringOf(3).Reset();
    EXPECT_EQ(RemoteSpringOf(3).position[0], 0.0f);
    EXPECT_EQ(RemoteSpringOf(3).constant, RemoteSpring::kInitialConstant);
}

} // namespace
