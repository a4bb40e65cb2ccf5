/*
 * Checks a stopwatch that turns differences of a 64-bit counter into seconds. Most tests feed it a
 * fake counter they move by hand, so the expected values are exact; two tests sleep and accept a
 * range instead. Init has to come before any reading, Start then resets the references, and
 * Elapsed and Lap read from them. Elapsed always measures from the start, while Lap measures from
 * the previous lap and moves that mark.
 */
#include "core/stopwatch.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {
// A counter the test moves by hand.
struct FakeCounter {
    uint64_t frequency = 0;
    uint64_t now = 0;

    // The source holds a raw pointer to this object, so the counter must outlive the stopwatch and
    // stay in place. The lambdas capture nothing and get the object back through their void*
    // argument, so a change to now shows in the next reading.
    CounterSource Source() {
        return CounterSource{this, [](void* self) { return static_cast<FakeCounter*>(self)->frequency; },
                             [](void* self) { return static_cast<FakeCounter*>(self)->now; }};
    }
};

constexpr uint64_t kTwoTo32 = 4294967296ULL;
} // namespace

TEST(Stopwatch, ConstructionLeavesEveryFieldZero) {
    FakeCounter fake{1000000, 777};
    Stopwatch watch(fake.Source());
    EXPECT_EQ(watch.Frequency(), 0u);
    EXPECT_EQ(watch.HighScale(), 0.0);
    EXPECT_EQ(watch.Offset(), 0.0);
    EXPECT_EQ(watch.StartCount(), 0u);
    EXPECT_EQ(watch.LastCount(), 0u);
    EXPECT_EQ(watch.PausedCount(), 0u);
    EXPECT_EQ(watch.Mode(), 0);
}

TEST(Stopwatch, InitTakesTheFrequencyAndTheStartFromTheCounter) {
    FakeCounter fake{3579545, 1000};
    Stopwatch watch(fake.Source());
    EXPECT_EQ(watch.Init(Stopwatch::kModeCounter), 0);
    EXPECT_EQ(watch.Frequency(), 3579545u);
    // The scale is the number of seconds in 2^32 counts. At 3579545 counts per second that is
    // about 1199.86.
    EXPECT_EQ(watch.HighScale(), 4294967296.0 / 3579545.0);
    EXPECT_EQ(watch.StartCount(), 1000u);
    EXPECT_EQ(watch.LastCount(), 1000u);
    EXPECT_EQ(watch.Mode(), Stopwatch::kModeCounter);
    EXPECT_FALSE(watch.UsesFallback());
}

TEST(Stopwatch, FirstLapAfterStartIsTheTimeSinceStartAndTheNextIsTheGap) {
    FakeCounter fake{1000000, 5};
    Stopwatch watch(fake.Source());
    watch.Init(Stopwatch::kModeCounter);
    fake.now = 2000000;
    watch.Start();
    EXPECT_EQ(watch.StartCount(), 2000000u);

    fake.now += 250000;
    // Measured from the Start at 2000000 and not from the Init at 5: 250000 counts at 1000000 per
    // second make 0.25 s.
    EXPECT_DOUBLE_EQ(watch.Lap(), 0.25);
    fake.now += 3;
    const double second = watch.Lap();
    EXPECT_GT(second, 0.0);
    EXPECT_DOUBLE_EQ(second, 0.000003);
    EXPECT_EQ(watch.Lap(), 0.0);
}

TEST(Stopwatch, ElapsedAndLapKeepSeparateReferences) {
    FakeCounter fake{1000, 0};
    Stopwatch watch(fake.Source());
    watch.Init(Stopwatch::kModeCounter);

    fake.now = 1500;
    EXPECT_DOUBLE_EQ(watch.Elapsed(), 1.5);
    // Asking twice gives the same answer, since Elapsed moves no reference. The lap at 1500 moves
    // only its own mark, so at 2000 the lap is 0.5 s while the elapsed time is 2.0 s.
    EXPECT_DOUBLE_EQ(watch.Elapsed(), 1.5);
    EXPECT_DOUBLE_EQ(watch.Lap(), 1.5);
    fake.now = 2000;
    EXPECT_DOUBLE_EQ(watch.Elapsed(), 2.0);
    EXPECT_DOUBLE_EQ(watch.Lap(), 0.5);
    EXPECT_DOUBLE_EQ(watch.Elapsed(), 2.0);
}

TEST(Stopwatch, StartResetsBothReferences) {
    FakeCounter fake{1000, 0};
    Stopwatch watch(fake.Source());
    watch.Init(Stopwatch::kModeCounter);
    fake.now = 4000;
    // Moves the lap mark to 4000, away from the start count. Without a reset of both in Start, the
    // later lap would span 5250 counts instead of 250.
    watch.Lap();
    fake.now = 9000;
    watch.Start();
    fake.now = 9250;
    EXPECT_DOUBLE_EQ(watch.Elapsed(), 0.25);
    EXPECT_DOUBLE_EQ(watch.Lap(), 0.25);
}

TEST(Stopwatch, DifferencesAboveTwoTo32CountsConvertExactly) {
    // With 2^20 counts per second every term of the conversion is exact in a double, so any loss of the
    // upper 32 bits would show.
    struct Case {
        uint64_t counts;
        double seconds;
    };
    // For the first row 2^32 counts divided by 2^20 per second is 4096 s. The others add or
    // subtract small counts, so both halves of the 64-bit difference must contribute.
    const Case cases[] = {
        {kTwoTo32, 4096.0},
        {5 * kTwoTo32 + 12345, 5 * 4096.0 + 12345.0 / 1048576.0},
        {kTwoTo32 - 1, 4294967295.0 / 1048576.0},
        {1000 * kTwoTo32 + 1, 1000 * 4096.0 + 1.0 / 1048576.0},
    };
    for (const Case& c : cases) {
        FakeCounter fake{1048576, 77};
        Stopwatch watch(fake.Source());
        watch.Init(Stopwatch::kModeCounter);
        fake.now = 77 + c.counts;
        EXPECT_EQ(watch.Elapsed(), c.seconds) << c.counts;
        EXPECT_EQ(watch.Lap(), c.seconds) << c.counts;
    }
}

TEST(Stopwatch, LongIntervalOnAFastCounterKeepsItsHours) {
    // Ten hours of a 3 GHz counter is about 25 times 2^32 counts.
    FakeCounter fake{3000000000ULL, 0};
    Stopwatch watch(fake.Source());
    watch.Init(Stopwatch::kModeCounter);
    fake.now = 36000ULL * 3000000000ULL;
    EXPECT_NEAR(watch.Elapsed(), 36000.0, 1e-6);
}

TEST(Stopwatch, UnusableFrequencyFallsBackToTheTickCount) {
    // Zero cannot divide, and the other two do not fit in 32 bits. The last one has 1000 in its
    // low half, so looking at that half alone would wrongly accept it.
    const uint64_t unusable[] = {0, kTwoTo32, 2 * kTwoTo32 + 1000};
    for (uint64_t frequency : unusable) {
        FakeCounter fake{frequency, 123456};
        Stopwatch watch(fake.Source());
        watch.Init(Stopwatch::kModeCounter);
        EXPECT_TRUE(watch.UsesFallback()) << frequency;
        EXPECT_EQ(watch.Frequency(), Stopwatch::kFallbackFrequency);
        EXPECT_EQ(watch.HighScale(), 4294967296.0 / 1000.0);

        platform::Sleep(30);
        const double elapsed = watch.Elapsed();
        const double lap = watch.Lap();
        // The lower bound leaves one tick of 1 ms below the 30 ms slept.
        EXPECT_GE(elapsed, 0.029) << frequency;
        EXPECT_LT(elapsed, 5.0) << frequency;
        // No lap was taken before, so both readings start from the same count, and the lap is read
        // second.
        EXPECT_GE(lap, elapsed);
        EXPECT_LT(lap, 5.0);
    }
}

TEST(Stopwatch, ReadsNothingWithoutACounter) {
    FakeCounter fake{1000, 50};
    Stopwatch fresh(fake.Source());
    fake.now = 90000;
    EXPECT_EQ(fresh.Lap(), 0.0);
    EXPECT_EQ(fresh.Elapsed(), 0.0);
    fresh.Start();
    EXPECT_EQ(fresh.StartCount(), 0u);

    Stopwatch idle(fake.Source());
    // Mode 0 selects no counter: the frequency and scale stay zero, and every reading is 0 just as
    // before Init.
    idle.Init(0);
    EXPECT_EQ(idle.Frequency(), 0u);
    EXPECT_EQ(idle.HighScale(), 0.0);
    EXPECT_EQ(idle.Lap(), 0.0);
    EXPECT_EQ(idle.Elapsed(), 0.0);
}

TEST(Stopwatch, PlatformCounterMeasuresASleep) {
    Stopwatch watch;
    watch.Init(Stopwatch::kModeCounter);
    EXPECT_FALSE(watch.UsesFallback());
    EXPECT_EQ(watch.Frequency(), 1000000000u);
    watch.Start();
    platform::Sleep(20);
    const double first = watch.Lap();
    platform::Sleep(1);
    const double second = watch.Lap();
    EXPECT_GE(first, 0.020);
    EXPECT_LT(first, 5.0);
    EXPECT_GT(second, 0.0);
    EXPECT_LT(second, first + 5.0);
    // The two laps together cover the time from Start to the second lap without a gap. Elapsed is
    // read after them, so it cannot be shorter than their sum.
    EXPECT_GE(watch.Elapsed(), first + second);
}
