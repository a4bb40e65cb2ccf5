#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these on every allocation and release once installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// Counts the heap allocations the arming thread makes while it is armed (only where the sanitizer's
// allocator hooks exist). Other threads are not the frame's: the audio library's mixer, for one, allocates
// as it queues its blocks.
class AllocationCounter {
public:
    static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        return installed;
#else
        return false;
#endif
    }
    static void Arm() {
        count_ = 0;
        armed_ = true;
    }
    static long Disarm() {
        armed_ = false;
        return count_;
    }

private:
    static void OnMalloc(const volatile void*, size_t) {
        if (armed_) {
            ++count_;
        }
    }
    static void OnFree(const volatile void*) {}
    static inline thread_local bool armed_ = false;
    static inline thread_local long count_ = 0;
};
