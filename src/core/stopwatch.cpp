/*
 * Turns differences of a running 64-bit count into seconds. Init chooses the clock and its
 * frequency, which Start, Lap and Elapsed then rely on; until it has run with kModeCounter, Lap
 * gives 0.0 and Elapsed just the offset. Lap moves its own reference and Elapsed measures from the
 * start, so the two can be mixed freely.
 */
#include "core/stopwatch.h"

#include "platform/clock.h"

namespace {
uint64_t PlatformFrequency(void*) {
    return platform::PerformanceFrequency();
}
uint64_t PlatformCounter(void*) {
    return platform::PerformanceCounter();
}
uint64_t FallbackCounter(void*) {
    return platform::TickCount64();
}

// The frequency function can be null because Init sets kFallbackFrequency directly instead of
// calling it.
constexpr CounterSource kFallbackSource{nullptr, nullptr, FallbackCounter};
} // namespace

CounterSource PerformanceCounterSource() {
    return CounterSource{nullptr, PlatformFrequency, PlatformCounter};
}

Stopwatch::Stopwatch() : Stopwatch(PerformanceCounterSource()) {}

Stopwatch::Stopwatch(const CounterSource& source) : source_(source), clock_(source) {}

int Stopwatch::Init(int mode) {
    if (mode == kModeCounter) {
        const uint64_t frequency = source_.frequency != nullptr && source_.counter != nullptr
                                       ? source_.frequency(source_.context)
                                       : 0;
        // The stopwatch keeps 32 bits of the frequency; a frequency whose low 32 bits are 0, or that needs
        // more than 32 bits, would make every reading wrong.
        if (frequency != 0 && frequency <= UINT32_MAX) {
            clock_ = source_;
            frequency_ = static_cast<uint32_t>(frequency);
        } else {
            clock_ = kFallbackSource;
            frequency_ = kFallbackFrequency;
        }
        // Must follow the choice of clock_, since Now reads through it and counts of two clocks
        // cannot be subtracted.
        start_ = Now();
    }
    last_ = start_;
    mode_ = mode;
    paused_ = 0;
    offset_ = 0.0;
    highScale_ = frequency_ != 0 ? 4294967296.0 / frequency_ : 0.0;
    return 0;
}

void Stopwatch::Start() {
    if (!Reads()) {
        return;
    }
    start_ = Now();
    last_ = start_;
    paused_ = 0;
    offset_ = 0.0;
}

double Stopwatch::Seconds(uint64_t counts) const {
    // At frequency 1000, a difference of 2^32 + 500 counts gives 0.5 + 4294967.296 = 4294967.796
    // seconds.
    return static_cast<double>(static_cast<uint32_t>(counts)) / frequency_ +
           static_cast<double>(static_cast<uint32_t>(counts >> 32)) * highScale_;
}

double Stopwatch::Lap() {
    if (!Reads()) {
        return 0.0;
    }
    const uint64_t now = Now();
    const uint64_t counts = now - last_;
    // The same reading ends this lap and begins the next, so no time falls between laps.
    last_ = now;
    return Seconds(counts);
}

double Stopwatch::Elapsed() const {
    if (!Reads()) {
        return offset_;
    }
    return Seconds(Now() - start_ - paused_) + offset_;
}
