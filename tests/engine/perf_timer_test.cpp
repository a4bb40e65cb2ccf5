/*
 * Checks PerfTimer and TimerTable, mostly against counters moved by hand, so that an expected time
 * is a difference in counts divided by a frequency. A typical test builds a FakeCounters, gives
 * its table to the timer, selects a source, moves a count and reads the result. SetSource takes
 * the frequency and the starting count when it is called, so the fake is prepared before that call
 * and moved after it. Two tests build a PerfTimer without a table and time real sleeps, and the
 * TimerTable tests cover how slot numbers reach records.
 */
#include "engine/perf_timer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr uint64_t kTwoTo32 = 4294967296ULL;

// Counters the test moves by hand.
struct FakeCounters {
    // At 1000 counts per second one count is a millisecond, so moving performanceNow from 100 to
    // 1100 reads as 1.0 second.
    uint64_t performanceFrequency = 1000;
    uint64_t performanceNow = 0;
    // Zero means the tick source cannot count: a test that selects it without setting a clock gets
    // the fallback, if that has a frequency.
    int32_t clockMhz = 0;
    uint64_t ticks = 0;
    uint64_t fallbackFrequency = 1000000000;
    uint64_t fallbackNow = 0;
    // Counted up by the clock callback below, so a test can tell whether selecting a source
    // measured the clock.
    int clockMeasurements = 0;

    // The callbacks capture nothing and reach the fake through the first entry, passed back as
    // self. They read the fields when called, so changing a field after the timer is built shows
    // in its next reading.
    TimerCounters table{
        this,
        [](void* self) { return static_cast<FakeCounters*>(self)->performanceFrequency; },
        [](void* self) { return static_cast<FakeCounters*>(self)->performanceNow; },
        [](void* self) {
            auto* fake = static_cast<FakeCounters*>(self);
            ++fake->clockMeasurements;
            return fake->clockMhz;
        },
        [](void* self) { return static_cast<FakeCounters*>(self)->ticks; },
        [](void* self) { return static_cast<FakeCounters*>(self)->fallbackFrequency; },
        [](void* self) { return static_cast<FakeCounters*>(self)->fallbackNow; },
    };

    FakeCounters() = default;
    // The table holds the address of its own fake; a copied fake would carry a table that still
    // reads the original's fields.
    FakeCounters(const FakeCounters&) = delete;
    FakeCounters& operator=(const FakeCounters&) = delete;
};

} // namespace

TEST(PerfTimer, WithoutASourceEveryFieldIsZeroAndEveryReadingIsZero) {
    FakeCounters fake;
    // A nonzero count shows that the zeros below come from the missing source and not from a
    // counter standing at 0.
    fake.performanceNow = 777;
    PerfTimer timer(fake.table);
    EXPECT_EQ(timer.frequency, 0u);
    EXPECT_EQ(timer.highWordWeight, 0.0);
    EXPECT_EQ(timer.start, 0u);
    EXPECT_EQ(timer.lapMark, 0u);
    EXPECT_EQ(timer.pausedTotal, 0u);
    EXPECT_EQ(timer.pauseMark, 0u);
    EXPECT_EQ(timer.source, 0u);

    timer.Start();
    timer.Pause();
    EXPECT_EQ(timer.start, 0u);
    EXPECT_EQ(timer.pauseMark, 0u);
    fake.performanceNow = 5000;
    EXPECT_EQ(timer.GetLapSeconds(), 0.0);
    EXPECT_EQ(timer.GetRunningSeconds(), 0.0);
    EXPECT_EQ(timer.GetSecondsSinceStart(), 0.0);
    EXPECT_EQ(timer.CountsToSeconds(12345), 0.0);
    EXPECT_EQ(timer.ReadCounter(), 0u);
    // The 9s are markers: without a source the two-word ReadCounter leaves its outputs untouched,
    // while the one-value form returns 0.
    uint32_t high = 9;
    uint32_t low = 9;
    timer.ReadCounter(high, low);
    EXPECT_EQ(high, 9u);
    EXPECT_EQ(low, 9u);
}

TEST(PerfTimer, PerformanceCounterSourceTakesFrequencyAndStart) {
    FakeCounters fake;
    fake.performanceFrequency = 3579545;
    fake.performanceNow = (7ull << 32) + 11;
    PerfTimer timer(fake.table);
    // Leftover pause state that SetSource has to clear, or the new source would subtract counts
    // that belong to the old one.
    timer.pausedTotal = 5;
    timer.pauseMark = 6;
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    EXPECT_EQ(timer.source, 1u);
    EXPECT_EQ(timer.frequency, 3579545u);
    EXPECT_EQ(timer.highWordWeight, 4294967296.0 / 3579545.0);
    EXPECT_EQ(timer.start, (7ull << 32) + 11);
    EXPECT_EQ(timer.lapMark, timer.start);
    EXPECT_EQ(timer.pausedTotal, 0u);
    EXPECT_EQ(timer.pauseMark, 0u);
    EXPECT_FALSE(timer.UsesFallback());
    uint32_t high = 0;
    uint32_t low = 0;
    timer.ReadCounter(high, low);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(low, 11u);
    EXPECT_EQ(fake.clockMeasurements, 0);
}

TEST(PerfTimer, TimeStampCounterSourceRunsAtTheMeasuredClock) {
    FakeCounters fake;
    fake.clockMhz = 733;
    fake.ticks = 1000;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourceCpuTicks);
    EXPECT_EQ(fake.clockMeasurements, 1);
    EXPECT_EQ(timer.source, 2u);
    EXPECT_EQ(timer.frequency, 733000000u);
    EXPECT_EQ(timer.start, 1000u);
    EXPECT_FALSE(timer.UsesFallback());
    // 733 MHz becomes 733000000 counts per second, so 366500000 ticks are half a second.
    fake.ticks += 366500000;
    fake.performanceNow += 99999; // not read
    EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 0.5);
}

TEST(PerfTimer, SourcesThatCannotCountFallBackToTheMonotonicClock) {
    struct Case {
        const char* what;
        uint32_t source;
        uint64_t performanceFrequency;
        int32_t clockMhz;
    };
    // A source is usable only if its frequency is above zero and fits in 32 bits: 4500 MHz is
    // 4500000000 Hz, over the limit of 4294967295. Each case leaves the other source usable, which
    // shows that the timer goes to the fallback and not to that other source.
    const std::vector<Case> cases = {
        {"no performance frequency", 1, 0, 733},
        {"a performance frequency of 2^32 (its low word is 0)", 1, kTwoTo32, 733},
        {"a performance frequency beyond 32 bits", 1, kTwoTo32 + 1000, 733},
        {"no time-stamp counter", 2, 1000, 0},
        {"a clock of 4.5 GHz, beyond 32 bits in Hz", 2, 1000, 4500},
        {"a negative clock", 2, 1000, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCounters fake;
        fake.performanceFrequency = c.performanceFrequency;
        fake.clockMhz = c.clockMhz;
        fake.fallbackNow = 2000000000;
        PerfTimer timer(fake.table);
        timer.SetSource(c.source);
        EXPECT_TRUE(timer.UsesFallback());
        // The source field keeps the requested number even on the fallback, so UsesFallback is
        // what tells the two apart.
        EXPECT_EQ(timer.source, c.source);
        EXPECT_EQ(timer.frequency, 1000000000u);
        EXPECT_EQ(timer.start, 2000000000u);
        // 250000000 of 1000000000 counts per second is 0.25 s. The other two counters move as
        // well, so reading the wrong one would give a different time.
        fake.fallbackNow += 250000000;
        fake.performanceNow += 77777;
        fake.ticks += 77777;
        EXPECT_DOUBLE_EQ(timer.GetLapSeconds(), 0.25);
        EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 0.25);
    }
}

TEST(PerfTimer, WhenNothingCanCountTheTimerKeepsWhatItHad) {
    FakeCounters fake;
    fake.performanceFrequency = 0;
    fake.fallbackFrequency = 0;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    EXPECT_EQ(timer.frequency, 0u);
    EXPECT_EQ(timer.source, 0u);
    EXPECT_EQ(timer.GetLapSeconds(), 0.0);

    fake.performanceFrequency = 1000;
    fake.performanceNow = 40;
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    ASSERT_EQ(timer.frequency, 1000u);
    // The count moves before the failing switch, so a restart would show as a start of 540. The
    // old start of 40 holds, and (540 - 40) / 1000 gives 0.5.
    fake.performanceNow = 540;
    timer.SetSource(PerfTimer::kSourceCpuTicks); // clock 0 and no fallback either
    EXPECT_EQ(timer.source, 1u);
    EXPECT_EQ(timer.frequency, 1000u);
    EXPECT_EQ(timer.start, 40u);
    EXPECT_EQ(timer.lapMark, 40u);
    EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 0.5);

    timer.SetSource(7);
    EXPECT_EQ(timer.source, 1u);
}

TEST(PerfTimer, EachLapIsTheTimeSinceThePreviousOne) {
    FakeCounters fake;
    fake.performanceFrequency = 1000000;
    fake.performanceNow = 123;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    timer.Start();
    fake.performanceNow += 10000;
    EXPECT_DOUBLE_EQ(timer.GetLapSeconds(), 0.010);
    fake.performanceNow += 10000;
    EXPECT_DOUBLE_EQ(timer.GetLapSeconds(), 0.010);
    // Each lap reading moves lapMark to the count it saw, so a second reading at the same count is
    // zero. The start stays put, which is why the total below is still 0.020.
    EXPECT_EQ(timer.GetLapSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 0.020);
}

TEST(PerfTimer, ACounterThatWrapsStillGivesTheDistance) {
    FakeCounters fake;
    // 500 counts bring this to 0 and 500 more to the value set below; unsigned subtraction modulo
    // 2^64 still yields 1000.
    fake.performanceNow = UINT64_MAX - 499;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    fake.performanceNow = 500; // 1000 counts later
    EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 1.0);
    EXPECT_DOUBLE_EQ(timer.GetRunningSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(timer.GetLapSeconds(), 1.0);
}

TEST(PerfTimer, DifferencesBeyond2To32CountsConvertThroughTheHighWordWeight) {
    FakeCounters fake;
    fake.performanceFrequency = 3579545;
    fake.performanceNow = 1;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    const uint64_t counts = 5 * kTwoTo32 + 12345;
    fake.performanceNow += counts;
    const double seconds = timer.GetSecondsSinceStart();
    // Exact equality holds because this repeats the timer's own split: low word over frequency,
    // plus high word times highWordWeight. The single division on the next line may round
    // differently, hence its tolerance.
    EXPECT_EQ(seconds, 12345.0 / 3579545.0 + 5.0 * (4294967296.0 / 3579545.0));
    EXPECT_NEAR(seconds, static_cast<double>(counts) / 3579545.0, 1e-9);
    EXPECT_GT(seconds, 5999.0);
}

TEST(PerfTimer, PausedRunningSecondsStandStillAndGoOnAfterTheUserResumes) {
    FakeCounters fake;
    fake.performanceNow = 100;
    PerfTimer timer(fake.table);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    fake.performanceNow = 1100;
    EXPECT_DOUBLE_EQ(timer.GetRunningSeconds(), 1.0);

    // While pauseMark is set, running time is measured up to it: at count 3100 it is still (1100 -
    // 100) / 1000 = 1.0. GetSecondsSinceStart ignores pauses and gives 3.0.
    timer.Pause();
    EXPECT_EQ(timer.pauseMark, 1100u);
    fake.performanceNow = 3100;
    EXPECT_DOUBLE_EQ(timer.GetRunningSeconds(), 1.0);
    timer.Pause(); // the first mark holds
    EXPECT_EQ(timer.pauseMark, 1100u);
    EXPECT_DOUBLE_EQ(timer.GetSecondsSinceStart(), 3.0);

    // Resuming, as the timer's users do it.
    timer.pausedTotal += timer.ReadCounter() - timer.pauseMark;
    // A zero mark means not paused, and it may be cleared only after the line above has used it.
    // That line added 3100 - 1100 = 2000, so at count 3600 the running time is (3600 - 100 - 2000)
    // / 1000 = 1.5.
    timer.pauseMark = 0;
    EXPECT_DOUBLE_EQ(timer.GetRunningSeconds(), 1.0);
    fake.performanceNow = 3600;
    EXPECT_DOUBLE_EQ(timer.GetRunningSeconds(), 1.5);

    timer.Start();
    EXPECT_EQ(timer.pausedTotal, 0u);
    EXPECT_EQ(timer.start, 3600u);
    EXPECT_EQ(timer.GetRunningSeconds(), 0.0);
}

TEST(PerfTimer, MeasuresRealTimeOnTheMachineCounters) {
    PerfTimer timer;
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    ASSERT_NE(timer.frequency, 0u);
    platform::Sleep(20);
    const double lap = timer.GetLapSeconds();
    EXPECT_GE(lap, 0.020);
    // The upper bound is loose because a sleep may last well beyond the time asked for.
    EXPECT_LT(lap, 2.0);
}

TEST(PerfTimer, TimeStampCounterSourceMeasuresRealTime) {
    PerfTimer timer;
    timer.SetSource(PerfTimer::kSourceCpuTicks);
    ASSERT_NE(timer.frequency, 0u);
    // The machine's monotonic clock is read just before and just after each reading of the timer, so the
    // time the timer saw lies between the shortest and the longest span of the clock's readings: a wait for
    // the processor between two readings widens the bracket instead of skewing the comparison.
    const uint64_t startEarliest = platform::PerformanceCounter();
    timer.Start();
    const uint64_t startLatest = platform::PerformanceCounter();
    platform::Sleep(50);
    const uint64_t endEarliest = platform::PerformanceCounter();
    const double measured = timer.GetSecondsSinceStart();
    const uint64_t endLatest = platform::PerformanceCounter();
    const double frequency = static_cast<double>(platform::PerformanceFrequency());
    const double shortest = static_cast<double>(endEarliest - startLatest) / frequency;
    const double longest = static_cast<double>(endLatest - startEarliest) / frequency;
    ASSERT_GE(shortest, 0.050);
    // The clock was measured to whole megahertz and snapped to its nominal step.
    EXPECT_GE(measured, 0.9 * shortest);
    // With a shortest span of 0.050 s and a longest of 0.052 s, readings from 0.045 to 0.0572 s
    // pass.
    EXPECT_LE(measured, 1.1 * longest);
}

TEST(TimerTable, SlotsMapOntoRecordsAroundThe32Internal) {
    FakeCounters fake;
    fake.performanceNow = 10;
    TimerTable table(fake.table);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.Timer(0), nullptr); // no public slot before the set-up
    // Slot n is record n + 32, so the internal slots -32 to -1 resolve even while Count is 0.
    EXPECT_EQ(table.Timer(-1), &table.Record(31));

    table.InitTimers();
    EXPECT_EQ(table.Count(), 3);
    // The set-up starts the 32 internal records and the 3 public ones, 35 in all, on source 1; the
    // rest keep no source.
    for (int i = 0; i < TimerTable::kRecordCount; ++i) {
        EXPECT_EQ(table.Record(i).source, i < 35 ? 1u : 0u) << i;
        EXPECT_EQ(table.Record(i).frequency, i < 35 ? 1000u : 0u) << i;
    }
    EXPECT_EQ(table.Timer(0), &table.Record(32));
    EXPECT_EQ(table.Timer(2), &table.Record(34));
    EXPECT_EQ(table.Timer(-32), &table.Record(0));
    // Valid slots run from -32 to Count() - 1, and anything outside gives null.
    EXPECT_EQ(table.Timer(3), nullptr);
    EXPECT_EQ(table.Timer(-33), nullptr);
    EXPECT_EQ(table.Timer(1000), nullptr);
    EXPECT_EQ(table.Timer(-1000), nullptr);
}

TEST(TimerTable, ReadingsGoToTheirSlotAndInvalidSlotsReadZero) {
    FakeCounters fake;
    fake.performanceNow = 10;
    TimerTable table(fake.table);
    table.InitTimers();
    fake.performanceNow = 1000;
    table.StartTimer(0);
    table.StartTimer(-1);
    fake.performanceNow = 1010;
    EXPECT_DOUBLE_EQ(table.ReadTimerLap(0), 0.010);
    fake.performanceNow = 1020;
    EXPECT_DOUBLE_EQ(table.ReadTimerLap(0), 0.010);
    EXPECT_DOUBLE_EQ(table.ReadTimerSinceStart(0), 0.020);

    EXPECT_DOUBLE_EQ(table.ReadTimerLap(-1), 0.020);
    // Slot -1 is record 31, so only that mark moves to 1020; its neighbour still holds the count
    // of 10 from the set-up.
    EXPECT_EQ(table.Record(31).lapMark, 1020u);
    EXPECT_EQ(table.Record(30).lapMark, 10u);
    EXPECT_DOUBLE_EQ(table.ReadTimerSinceStart(1), 1.010); // never restarted: since the set-up

    EXPECT_EQ(table.ReadTimerLap(3), 0.0);
    EXPECT_EQ(table.ReadTimerSinceStart(3), 0.0);
    EXPECT_EQ(table.ReadTimerLap(-33), 0.0);
    // Starting an invalid slot does nothing.
    table.StartTimer(3);
    table.StartTimer(-33);
    EXPECT_EQ(table.Record(TimerTable::kRecordCount - 1).start, 0u);
}
