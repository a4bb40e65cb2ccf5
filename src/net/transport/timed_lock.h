#pragma once

#include <chrono>
#include <thread>

namespace ZedUvuvid {

// Takes the mutex when it comes free within the wait; false (not taken) otherwise. The waits it serves are a
// few milliseconds at most, so it tries and yields instead of sleeping in the system; the mutex stays a
// plain one that every thread tool understands.
template <typename Mutex> bool TryLockFor(Mutex& mutex, std::chrono::microseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

} // namespace ZedUvuvid
