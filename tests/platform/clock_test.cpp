/*
 * Checks the platform clocks against one another on the running system: the nanosecond counter,
 * the 64-bit and 32-bit millisecond counts, and the sleep. The comparisons depend on the order in
 * which the clocks are read, since time passes between two reads. The lower bounds are exact,
 * while the upper ones are loose because a busy machine may delay a step.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, PerformanceCounterCountsNanosecondsAndNeverGoesBack) {
    EXPECT_EQ(platform::PerformanceFrequency(), 1000000000ULL);
    uint64_t previous = platform::PerformanceCounter();
    EXPECT_NE(previous, 0u);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = platform::PerformanceCounter();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, SleepLastsAtLeastItsTimeOnEveryClock) {
    const uint64_t counterBefore = platform::PerformanceCounter();
    const uint64_t ticksBefore = platform::TickCount64();
    const uint32_t shortTicksBefore = platform::TickCount();
    platform::Sleep(25);
    const uint64_t counterAfter = platform::PerformanceCounter();
    const uint64_t ticksAfter = platform::TickCount64();
    const uint32_t shortTicksAfter = platform::TickCount();

    EXPECT_GE(counterAfter - counterBefore, 25000000u);
    EXPECT_LT(counterAfter - counterBefore, 5000000000u);
    EXPECT_GE(ticksAfter - ticksBefore, 25u);
    // The 32-bit tick count is the low half of the 64-bit one, so its difference survives a wrap.
    EXPECT_GE(static_cast<uint32_t>(shortTicksAfter - shortTicksBefore), 25u);
}

TEST(Clock, TickCountsAreMillisecondsOfThePerformanceCounter) {
    // The counter must be read before the ticks. Read the other way round, a millisecond could
    // pass in between, and the unsigned subtraction below would wrap to a huge value.
    const uint64_t counter = platform::PerformanceCounter();
    const uint64_t ticks = platform::TickCount64();
    const uint32_t shortTicks = platform::TickCount();
    const uint64_t ticksLater = platform::TickCount64();
    EXPECT_GE(ticks, counter / 1000000u);
    EXPECT_LT(ticks - counter / 1000000u, 1000u);
    // The 32-bit count is the low half of the 64-bit one.
    EXPECT_LE(static_cast<uint32_t>(shortTicks - static_cast<uint32_t>(ticks)), ticksLater - ticks);
}

TEST(Clock, SleepZeroReturnsPromptly) {
    const uint64_t before = platform::PerformanceCounter();
    platform::Sleep(0);
    EXPECT_LT(platform::PerformanceCounter() - before, 1000000000u);
}
