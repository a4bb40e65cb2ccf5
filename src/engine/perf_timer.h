#pragma once

#include <cstdint>

#include "core/check.h"

// Where timers read their counts: the performance counter, the processor's time-stamp counter and the
// monotonic clock that stands in when either of them cannot count. context is passed back to every function
// and is not owned; a table must outlive the timers that read it.
struct TimerCounters {
    void* context;
    uint64_t (*performanceFrequency)(void* context); // counts per second; 0 when there is no counter
    uint64_t (*performanceCounter)(void* context);
    int32_t (*processorClock)(void* context); // measured clock of the time-stamp counter in MHz; 0: none
    uint64_t (*cpuTicks)(void* context);
    uint64_t (*fallbackFrequency)(void* context); // counts per second of the monotonic clock; 0: none
    uint64_t (*fallbackCounter)(void* context);
};

// The machine's counters: the platform's performance counter, the time-stamp counter with the clock that a
// processor identification measures (a quarter of a second of busy waiting per use), and the monotonic
// clock.
const TimerCounters& MachineTimerCounters();

// Measures elapsed time in seconds with the performance counter (source 1) or the time-stamp counter
// (source 2). A count difference d converts as (low 32 bits of d) / frequency + (high 32 bits of d) x
// high-word weight, so differences beyond 2^32 counts convert exactly and a counter that wraps between two
// readings still gives their distance.
//
// A source that cannot count (no frequency, a frequency that does not fit 32 bits, no measured clock) is
// replaced by the monotonic clock. A timer that has no frequency at all reads nothing and reports 0 seconds.
// Not thread-safe.
class PerfTimer {
public:
    static constexpr uint32_t kSourcePerformanceCounter = 1;
    static constexpr uint32_t kSourceCpuTicks = 2;

    // Every field 0: no source yet. The default reads the machine's counters.
    PerfTimer();
    explicit PerfTimer(const TimerCounters& counters);

    // Source 1 or 2: takes the frequency and the start from that counter, moves the lap mark to the start,
    // clears the pause and computes the high-word weight. Any other source changes nothing. When neither the
    // source nor the monotonic clock can count, the source, the frequency and the start stay as they were.
    void SetSource(uint32_t source);

    // The count now, split into 32-bit halves; with frequency 0 nothing is read and nothing written.
    void ReadCounter(uint32_t& high, uint32_t& low) const;
    // The count now; 0 with frequency 0.
    uint64_t ReadCounter() const;

    // Restarts: start and lap mark now, no pause.
    void Start();
    // Marks the pause. Resuming is the user's: add ReadCounter() - pauseMark to pausedTotal and clear
    // pauseMark.
    void Pause();

    // Seconds since the previous lap reading (or the start); the lap mark moves to now.
    double GetLapSeconds();
    // Seconds since the start less the time paused. While paused the reading stays at the pause.
    double GetRunningSeconds() const;
    // Seconds since the start, pauses included.
    double GetSecondsSinceStart() const;
    // Seconds of a count difference; 0 with frequency 0.
    double CountsToSeconds(uint64_t counts) const;

    // True when the monotonic clock stands in for the source asked for.
    bool UsesFallback() const { return fallback_; }

    uint32_t frequency = 0;      // counts per second
    double highWordWeight = 0.0; // 4294967296.0 / frequency: seconds per unit of a difference's high word
    uint64_t start = 0;          // count at the start
    uint64_t lapMark = 0;        // count at the last lap reading
    uint64_t pausedTotal = 0;    // counts spent paused
    uint64_t pauseMark = 0;      // count at the pause; 0 when not paused (a pause at count 0 does not hold)
    uint32_t source = 0;         // 1 performance counter, 2 time-stamp counter

private:
    uint64_t Now() const;

    const TimerCounters* counters_;
    bool fallback_ = false;
};

// The engine's timer table: 32 internal timers and 3 public slots that the game addresses by number. Public
// slot i (0 to 2) is record 32 + i, internal slot i (-32 to -1) record 32 + i; the other records are spare.
// Before InitTimers only the internal slots are valid.
class TimerTable {
public:
    static constexpr int kRecordCount = 42;
    static constexpr int kInternalSlots = 32;
    static constexpr int kPublicSlots = 3;

    TimerTable() = default;
    explicit TimerTable(const TimerCounters& counters);

    // Opens the public slots and puts all 35 used records on the performance counter.
    void InitTimers();
    // Restarts the slot's timer; nothing for an invalid slot.
    void StartTimer(int slot);
    // The slot's lap seconds or seconds since its start; 0.0 for an invalid slot.
    double ReadTimerLap(int slot);
    double ReadTimerSinceStart(int slot);

    // The slot's timer; null for an invalid slot.
    PerfTimer* Timer(int slot);
    // Record 0 to kRecordCount - 1.
    const PerfTimer& Record(int index) const {
        VARONDA_ASSERT(index >= 0 && index < kRecordCount, "timer record out of range");
        return records_[index];
    }
    int32_t Count() const { return count_; }

private:
    PerfTimer records_[kRecordCount];
    int32_t count_ = 0;
};
