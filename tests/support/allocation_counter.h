#pragma once

#include <dlfcn.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these on every allocation and release once installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// Counts the heap allocations the arming thread makes while it is armed (only where the sanitizer's
// allocator hooks exist). Other threads are not the frame's: the audio library's mixer, for one, allocates
// as it queues its blocks. Nor are the OpenGL driver's own: Mesa allocates inside the calls that send a
// frame's vertices, whatever its caller keeps ready; an allocation with a driver library on its stack is
// the driver's.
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
        if (armed_ && !FromDriver()) {
            ++count_;
        }
    }

    // The driver's libraries: Mesa's drivers, its gallium and GL dispatch, LLVM.
    static bool IsDriverModule(const char* path) {
        for (const char* name : {"_dri.so", "libgallium", "libGLX", "libGL.so", "libEGL", "libglapi",
                                 "libGLdispatch", "libLLVM"}) {
            if (std::strstr(path, name) != nullptr) {
                return true;
            }
        }
        return false;
    }
    static _Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* found) {
        Dl_info info;
        const auto ip = reinterpret_cast<void*>(_Unwind_GetIP(context));
        if (dladdr(ip, &info) != 0 && info.dli_fname != nullptr && IsDriverModule(info.dli_fname)) {
            *static_cast<bool*>(found) = true;
            return _URC_END_OF_STACK;
        }
        return _URC_NO_REASON;
    }
    static bool FromDriver() {
        // The walk itself must not count.
        armed_ = false;
        bool found = false;
        _Unwind_Backtrace(&VisitFrame, &found);
        armed_ = true;
        return found;
    }
    static void OnFree(const volatile void*) {}
    static inline thread_local bool armed_ = false;
    static inline thread_local long count_ = 0;
};
