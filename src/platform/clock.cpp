/*
 * Derives counters and tick counts from one monotonic reading in nanoseconds, and sleeps with
 * nanosleep. A clock that cannot be read gives 0 throughout.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace platform {
namespace {
constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;

bool ReadMonotonic(uint64_t& nanoseconds) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return false;
    }
    nanoseconds =
        static_cast<uint64_t>(now.tv_sec) * kNanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
    return true;
}
} // namespace

uint64_t PerformanceCounter() {
    uint64_t nanoseconds = 0;
    return ReadMonotonic(nanoseconds) ? nanoseconds : 0;
}

uint64_t PerformanceFrequency() {
    uint64_t nanoseconds = 0;
    // The reading itself is discarded; it only shows whether the clock works.
    return ReadMonotonic(nanoseconds) ? kNanosecondsPerSecond : 0;
}

uint64_t TickCount64() {
    return PerformanceCounter() / 1000000ULL;
}

uint32_t TickCount() {
    return static_cast<uint32_t>(TickCount64());
}

void Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // The nanosecond part must stay below one second, so 1500 ms becomes 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep on for what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
