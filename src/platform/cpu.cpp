/*
 * Reports processor features, memory figures and the calling thread's priority through CPUID,
 * sysinfo, /proc/meminfo and nice values. On x86 the processor functions use the real
 * instructions; elsewhere they return false or 0, so callers need no conditional code.
 * GetMemoryStatus takes its totals from sysinfo and prefers the kernel's own estimate of available
 * memory.
 */
#include "platform/cpu.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VARONDA_X86 1
#endif

namespace platform {
namespace {

constexpr int kHighPriorityNice = -10;

// MemAvailable of /proc/meminfo in bytes; false when the file or the line is missing (kernels before 3.14).
bool ReadMemAvailable(uint64_t& bytes) {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kilobytes = 0;
        // The label must match before the number is converted, so other lines of the file give no
        // conversion and are passed over.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            bytes = static_cast<uint64_t>(kilobytes) * 1024u;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

bool HasCpuId() {
#ifdef VARONDA_X86
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

bool CpuId(uint32_t leaf, CpuIdRegisters& out) {
    out = CpuIdRegisters{};
#ifdef VARONDA_X86
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    // __get_cpuid checks the highest supported leaf of the same range (and on 32-bit x86 the presence of
    // the instruction itself) before running it.
    if (__get_cpuid(leaf, &a, &b, &c, &d) == 0) {
        return false;
    }
    out = CpuIdRegisters{a, b, c, d};
    return true;
#else
    (void)leaf;
    return false;
#endif
}

uint64_t ReadTimeStampCounter() {
#ifdef VARONDA_X86
    return __rdtsc();
#else
    return 0;
#endif
}

uint32_t ProcessorType() {
#ifdef VARONDA_X86
    return kProcessorIntelPentium;
#else
    return 0;
#endif
}

bool GetMemoryStatus(MemoryStatus& out) {
    out = MemoryStatus{};
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return false;
    }
    // sysinfo counts in units of mem_unit bytes; a zero unit is taken as single bytes.
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    out.totalPhysical = static_cast<uint64_t>(info.totalram) * unit;
    uint64_t available = 0;
    if (!ReadMemAvailable(available)) {
        available = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
    }
    // The two figures can come from different sources, so the available one is capped at the
    // total.
    out.availablePhysical = available < out.totalPhysical ? available : out.totalPhysical;
    out.totalPageFile = out.totalPhysical + static_cast<uint64_t>(info.totalswap) * unit;
    out.availablePageFile = out.availablePhysical + static_cast<uint64_t>(info.freeswap) * unit;
    return true;
}

// On Linux the PRIO_PROCESS priority of "process 0" is that of the calling thread.
HighPriorityScope::HighPriorityScope() {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0) {
        return;
    }
    previous_ = current;
    // Lower nice values mean higher priority: a thread already at -15 is left alone, and raised_
    // stays false.
    if (current > kHighPriorityNice && setpriority(PRIO_PROCESS, 0, kHighPriorityNice) == 0) {
        raised_ = true;
    }
}

HighPriorityScope::~HighPriorityScope() {
    if (raised_) {
        // Acts on the calling thread, so the object must end on the thread that created it.
        setpriority(PRIO_PROCESS, 0, previous_);
    }
}

} // namespace platform
