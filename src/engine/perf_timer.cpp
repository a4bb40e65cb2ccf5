/*
 * Turns differences between 64-bit counter readings into seconds, with all counters reached
 * through a table of function pointers. SetSource comes first: until it has found a usable
 * frequency, the timer reads nothing and reports zero. From then on each reading goes through Now,
 * and CountsToSeconds does the scaling. The timer table sits on top and maps slot numbers to a
 * fixed array of timers.
 */
#include "engine/perf_timer.h"

#include <cstdint>

#include "engine/system_info.h"
#include "platform/clock.h"
#include "platform/cpu.h"

namespace {

uint64_t MachinePerformanceFrequency(void*) {
    return platform::PerformanceFrequency();
}

uint64_t MachinePerformanceCounter(void*) {
    return platform::PerformanceCounter();
}

// A temporary processor identification measures the clock, as the engine always has.
int32_t MachineProcessorClock(void*) {
    SystemInfo info;
    info.Identify();
    return info.clock;
}

uint64_t MachineCpuTicks(void*) {
    return platform::ReadTimeStampCounter();
}

// The fallback pair repeats the performance counter functions, so a time-stamp source without a
// usable clock counts in performance-counter units.
constexpr TimerCounters kMachineCounters{
    nullptr,         MachinePerformanceFrequency, MachinePerformanceCounter, MachineProcessorClock,
    MachineCpuTicks, MachinePerformanceFrequency, MachinePerformanceCounter};

constexpr uint64_t kMegahertz = 1000000;

bool FitsFrequency(uint64_t frequency) {
    return frequency != 0 && frequency <= UINT32_MAX;
}

} // namespace

const TimerCounters& MachineTimerCounters() {
    return kMachineCounters;
}

PerfTimer::PerfTimer() : counters_(&kMachineCounters) {}

PerfTimer::PerfTimer(const TimerCounters& counters) : counters_(&counters) {}

void PerfTimer::SetSource(uint32_t newSource) {
    if (newSource != kSourcePerformanceCounter && newSource != kSourceCpuTicks) {
        return;
    }
    uint64_t sourceFrequency = 0;
    if (newSource == kSourcePerformanceCounter) {
        sourceFrequency = counters_->performanceFrequency(counters_->context);
    } else {
        // 3000 MHz becomes 3000000000 and fits; 4300 MHz becomes 4300000000, above 4294967295, and
        // goes to the fallback.
        const int32_t megahertz = counters_->processorClock(counters_->context);
        sourceFrequency = megahertz > 0 ? static_cast<uint64_t>(megahertz) * kMegahertz : 0;
    }
    // The frequency is kept in 32 bits: a 0 would divide every reading by zero, and a clock of 4295 MHz or
    // more would wrap into a wrong rate.
    bool useFallback = !FitsFrequency(sourceFrequency);
    if (useFallback) {
        sourceFrequency = counters_->fallbackFrequency(counters_->context);
    }
    if (FitsFrequency(sourceFrequency)) {
        // These fields must be set before Now is called, because Now picks the counter from
        // fallback_ and source.
        fallback_ = useFallback;
        source = newSource;
        frequency = static_cast<uint32_t>(sourceFrequency);
        start = Now();
    }
    // Runs even when no frequency was found: the lap mark then returns to the old start and a
    // pause is dropped.
    lapMark = start;
    pausedTotal = 0;
    pauseMark = 0;
    highWordWeight = frequency != 0 ? 4294967296.0 / frequency : 0.0;
}

uint64_t PerfTimer::Now() const {
    // Tested before source, which still holds the number asked for while the fallback is counting.
    if (fallback_) {
        return counters_->fallbackCounter(counters_->context);
    }
    if (source == kSourceCpuTicks) {
        return counters_->cpuTicks(counters_->context);
    }
    return counters_->performanceCounter(counters_->context);
}

void PerfTimer::ReadCounter(uint32_t& high, uint32_t& low) const {
    if (frequency == 0) {
        return;
    }
    const uint64_t now = Now();
    high = static_cast<uint32_t>(now >> 32);
    low = static_cast<uint32_t>(now);
}

uint64_t PerfTimer::ReadCounter() const {
    return frequency != 0 ? Now() : 0;
}

void PerfTimer::Start() {
    if (frequency == 0) {
        return;
    }
    start = Now();
    pauseMark = 0;
    pausedTotal = 0;
    lapMark = start;
}

void PerfTimer::Pause() {
    // A second call during a pause keeps the first mark, so the running time stays frozen at the
    // earlier moment.
    if (frequency == 0 || pauseMark != 0) {
        return;
    }
    pauseMark = Now();
}

double PerfTimer::CountsToSeconds(uint64_t counts) const {
    if (frequency == 0) {
        return 0.0;
    }
    // With frequency 1000, a difference of 4294968296 has low half 1000 and high half 1: 1.0 +
    // 4294967.296 = 4294968.296 seconds.
    return static_cast<double>(static_cast<uint32_t>(counts)) / frequency +
           static_cast<double>(static_cast<uint32_t>(counts >> 32)) * highWordWeight;
}

double PerfTimer::GetLapSeconds() {
    if (frequency == 0) {
        return 0.0;
    }
    const uint64_t now = Now();
    // Unsigned subtraction survives a wrap: a mark 10 counts below 2^64 and a reading of 5 give
    // 15.
    const uint64_t counts = now - lapMark;
    // The same reading ends this lap and begins the next, so no counts are lost between laps.
    lapMark = now;
    return CountsToSeconds(counts);
}

double PerfTimer::GetRunningSeconds() const {
    if (frequency == 0) {
        return 0.0;
    }
    const uint64_t end = pauseMark != 0 ? pauseMark : Now();
    // Start 100, pause mark 200 and 30 counts already paused give 70 counts.
    return CountsToSeconds(end - start - pausedTotal);
}

double PerfTimer::GetSecondsSinceStart() const {
    if (frequency == 0) {
        return 0.0;
    }
    return CountsToSeconds(Now() - start);
}

TimerTable::TimerTable(const TimerCounters& counters) {
    for (PerfTimer& record : records_) {
        record = PerfTimer(counters);
    }
}

void TimerTable::InitTimers() {
    count_ = kPublicSlots;
    // Calling this again restarts the used records and clears their pauses; the spare ones keep
    // frequency 0.
    for (int i = 0; i < kInternalSlots + kPublicSlots; ++i) {
        records_[i].SetSource(PerfTimer::kSourcePerformanceCounter);
    }
}

PerfTimer* TimerTable::Timer(int slot) {
    // count_ is 0 until InitTimers, which is what keeps slot 0 and up closed before then.
    if (slot < -kInternalSlots || slot >= count_) {
        return nullptr;
    }
    return &records_[kInternalSlots + slot];
}

void TimerTable::StartTimer(int slot) {
    if (PerfTimer* timer = Timer(slot)) {
        timer->Start();
    }
}

double TimerTable::ReadTimerLap(int slot) {
    PerfTimer* timer = Timer(slot);
    return timer != nullptr ? timer->GetLapSeconds() : 0.0;
}

// Leaves the lap mark alone, so it can be mixed freely with lap readings.
double TimerTable::ReadTimerSinceStart(int slot) {
    PerfTimer* timer = Timer(slot);
    return timer != nullptr ? timer->GetSecondsSinceStart() : 0.0;
}
