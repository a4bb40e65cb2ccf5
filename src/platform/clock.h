#pragma once

#include <cstdint>

// Time services of the platform layer. Everything reads the monotonic clock (CLOCK_MONOTONIC), which never
// jumps with changes of the wall-clock time, so every interval measured with it is right.
namespace platform {

// The high-resolution performance counter: nanoseconds since an arbitrary start. 0 when the monotonic clock
// cannot be read.
uint64_t PerformanceCounter();

// Counts per second of PerformanceCounter: 1e9 (it fits in 32 bits), or 0 when the monotonic clock cannot
// be read.
uint64_t PerformanceFrequency();

// Milliseconds since an arbitrary start. The 32-bit count wraps after about 49.7 days, like the system's tick
// count; compare two readings by their difference, never by order.
uint32_t TickCount();
uint64_t TickCount64();

// Suspends the calling thread for at least ms milliseconds; 0 gives up the rest of its time slice.
void Sleep(uint32_t ms);

} // namespace platform
