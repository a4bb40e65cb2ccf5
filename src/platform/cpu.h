#pragma once

#include <cstdint>

// The processor and memory side of the platform layer: the CPUID instruction, the time-stamp counter, the
// processor architecture, the memory figures and the scheduling priority of the calling thread.
namespace platform {

struct CpuIdRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

// Whether the processor has the CPUID instruction: always on x86-64, tested with the identification flag
// on 32-bit x86, never on other architectures.
bool HasCpuId();

// Runs CPUID for a leaf. False, with out zeroed, when there is no CPUID instruction or the processor does not
// report that leaf.
bool CpuId(uint32_t leaf, CpuIdRegisters& out);

// Feature bit of CPUID leaf 1, EDX: the time-stamp counter.
constexpr uint32_t kCpuIdFeatureTimeStampCounter = 0x10;

// The time-stamp counter, in processor clock ticks. 0 on processors without one this layer can read.
uint64_t ReadTimeStampCounter();

// The processor type the system reports for its processor architecture: 586 (a Pentium-class x86 processor
// with CPUID and the time-stamp counter) on every x86 processor this program runs on, 0 elsewhere.
constexpr uint32_t kProcessorIntel386 = 386;
constexpr uint32_t kProcessorIntel486 = 486;
constexpr uint32_t kProcessorIntelPentium = 586;
uint32_t ProcessorType();

// Memory figures in bytes. The page file is the commit limit: physical memory plus swap.
struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0; // what can be given to programs without swapping (MemAvailable)
    uint64_t totalPageFile = 0;
    uint64_t availablePageFile = 0;
};

// False, with out zeroed, when the system does not report its memory.
bool GetMemoryStatus(MemoryStatus& out);

// Raises the scheduling priority of the calling thread (a nice value of -10 at most) for the lifetime of the
// object and restores the previous value at its end. Where the process may not raise its priority the
// thread runs on at the priority it had.
class HighPriorityScope {
public:
    HighPriorityScope();
    ~HighPriorityScope();
    HighPriorityScope(const HighPriorityScope&) = delete;
    HighPriorityScope& operator=(const HighPriorityScope&) = delete;

    bool Raised() const { return raised_; }

private:
    int previous_ = 0;
    bool raised_ = false;
};

} // namespace platform
