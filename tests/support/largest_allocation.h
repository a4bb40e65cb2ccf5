#pragma once

#include <algorithm>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these on every allocation and release once installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// The largest single allocation the watching thread makes between Watch and Stop (only where the
// sanitizer's allocator hooks exist): a reader handed a header that promises more than its file holds must
// not size a buffer for the promise.
class LargestAllocation {
public:
    static bool Available() {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        return installed;
#else
        return false;
#endif
    }
    static void Watch() {
        largest_ = 0;
        watching_ = true;
    }
    static size_t Stop() {
        watching_ = false;
        return largest_;
    }

private:
    static void OnMalloc(const volatile void*, size_t size) {
        if (watching_) {
            largest_ = std::max(largest_, size);
        }
    }
    static void OnFree(const volatile void*) {}

    static inline thread_local bool watching_ = false;
    static inline thread_local size_t largest_ = 0;
};
