#pragma once

#include <cstdint>

// Where a stopwatch reads its counts. The default reads the platform's performance counter; tests hand in
// their own. context is passed back to both functions and is not owned.
struct CounterSource {
    void* context;
    uint64_t (*frequency)(void* context); // counts per second; 0 when there is no counter
    uint64_t (*counter)(void* context);   // the count now
};

// The platform's performance counter.
CounterSource PerformanceCounterSource();

// Measures wall-clock intervals in seconds: since the start, and since the previous lap reading.
//
// Counts are converted as (low 32 bits of a difference) / frequency + (high 32 bits) x high scale, so a
// difference above 2^32 counts converts without loss. When the counter source reports no frequency, or one
// that does not fit in 32 bits, Init(kModeCounter) falls back to the monotonic millisecond tick count
// (frequency 1000), so the readings keep their meaning and nothing is divided by zero.
class Stopwatch {
public:
    static constexpr int kModeCounter = 1;
    static constexpr uint32_t kFallbackFrequency = 1000;

    Stopwatch();
    explicit Stopwatch(const CounterSource& source);

    // Mode kModeCounter reads the counter; any other mode reads nothing and every reading is 0 (plus the
    // offset for Elapsed). Always returns 0.
    int Init(int mode);
    // Restarts both readings; nothing while no clock is in use.
    void Start();
    // Seconds since the previous Lap (or since the start, for the first one); moves the lap reference on.
    double Lap();
    // Seconds since the start, less the paused counts, plus the offset. Leaves the lap reference alone.
    double Elapsed() const;

    uint32_t Frequency() const { return frequency_; }
    double HighScale() const { return highScale_; }
    double Offset() const { return offset_; }
    uint64_t StartCount() const { return start_; }
    uint64_t LastCount() const { return last_; }
    uint64_t PausedCount() const { return paused_; }
    int Mode() const { return mode_; }
    // True while Init(kModeCounter) found the source unusable and the tick count stands in for it.
    bool UsesFallback() const {
        return clock_.counter != source_.counter || clock_.context != source_.context;
    }

private:
    bool Reads() const { return frequency_ != 0 && (mode_ & kModeCounter) != 0; }
    uint64_t Now() const { return clock_.counter(clock_.context); }
    double Seconds(uint64_t counts) const;

    uint32_t frequency_ = 0;
    double highScale_ = 0.0; // seconds per unit of the upper 32 bits of a count difference
    double offset_ = 0.0;    // seconds
    uint64_t start_ = 0;
    uint64_t last_ = 0;
    uint64_t paused_ = 0; // counts
    int mode_ = 0;
    CounterSource source_; // the counter asked for
    CounterSource clock_;  // the counter read: source_, or the tick count when source_ is unusable
};
