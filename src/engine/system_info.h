#pragma once

#include <cstdint>

#include "engine/perf_timer.h"
#include "platform/cpu.h"

// What the processor identification reads of the machine. context is passed back to every function and is
// not owned. Tests hand in recorded register values and counters of their own.
struct ProcessorProbe {
    void* context;
    uint32_t (*processorType)(void* context); // 486, 586 ...; see platform::ProcessorType
    bool (*cpuId)(void* context, uint32_t leaf, platform::CpuIdRegisters& out); // false: no CPUID
    uint64_t (*cpuTicks)(void* context);                                        // time-stamp counter
    bool (*memoryStatus)(void* context, platform::MemoryStatus& out);
    const TimerCounters* timerCounters; // the performance counter the clock measurement waits on
    // How long the clock measurement counts processor ticks. A power-of-two fraction of a second keeps the
    // scaling to ticks per second exact.
    double clockSeconds = 0.25;
};

const ProcessorProbe& MachineProcessorProbe();

// Processor signature and vendor: 0 when the processor has no CPUID instruction (vendor and ticks are then
// left alone), else the signature of CPUID leaf 1 (EAX: type in bits 12-13, family 8-11, model 4-7).
// When the processor has a time-stamp counter, the 64-bit tick value high:low is replaced by the ticks
// elapsed since it. With a vendor buffer (13 bytes), the twelve vendor characters of leaf 0 and a NUL are
// written into it.
uint32_t CpuId(uint32_t& high, uint32_t& low, char* vendor,
               const ProcessorProbe& probe = MachineProcessorProbe());
// The timer code's name for CpuId.
inline uint32_t ReadCpuTicksSince(uint32_t& high, uint32_t& low, char* vendor,
                                  const ProcessorProbe& probe = MachineProcessorProbe()) {
    return CpuId(high, low, vendor, probe);
}
// The time-stamp counter, also split into high and low words.
uint64_t ReadCpuTicks(uint32_t& high, uint32_t& low, const ProcessorProbe& probe = MachineProcessorProbe());

// Rounds a measured clock to the nearer of the 12.5 MHz and the 66.67 MHz steps (a tie takes the 66.67 MHz
// step): 731 becomes 733, 866 stays 866, 1195 becomes 1200.
int32_t SnapClockMhz(int32_t measured);

// The processor, clock, memory and first display adapter of the machine, with a coarse performance rating
// from 0 to 4 for the configuration tool's recommendations. Fields in the order the engine keeps them.
struct SystemInfo {
    static constexpr uint32_t kFeatureMmx = 0x1;             // an MMX-class model
    static constexpr uint32_t kFeaturePentium3Or4 = 0x2;     // Pentium III or 4
    static constexpr uint32_t kFeatureAthlon = 0x4;          // an Athlon-class model
    static constexpr int32_t kRatingTopClockMhz = 1500;      // from this clock on every processor rates 4
    static constexpr int32_t kMaxMeasuredClockMhz = 1000000; // a larger measurement is taken as this

    int32_t rating = 0;
    // "Unknown", the vendor text, "Non-compatible CPU", or an optional "Dual " and a model name (empty for
    // a model of the three known vendors that the model table does not list).
    char processorName[32] = {};
    int32_t identified = 0; // 1 when the identification ran to its end
    int32_t clock = 0;      // MHz; 0 when it was not measured (no x86 processor, or no time-stamp counter)
    char adapterDescription[32] = {};
    // Bytes, as the system reports them: 64 bits wide, since machines hold more than 4 GB and a figure cut
    // at 32 bits would report them as 4 GB.
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPageFile = 0;
    uint64_t availablePageFile = 0;
    uint64_t totalPhysicalAgain = 0;
    uint64_t availablePhysicalAgain = 0;
    int32_t adapterWord = 0;
    uint32_t adapterTextureMemory = 0;
    uint32_t featureBits = 0;

    // Every field 0 and every text empty; clears the engine's last-error text, as every engine object does.
    SystemInfo();

    // Identifies the processor, measures its clock (busy-waiting a quarter of a second at raised priority)
    // and reads the memory figures. The adapter fields are left to CopyAdapterDescription.
    void Identify(const ProcessorProbe& probe = MachineProcessorProbe());

    // Takes over the first display adapter's description (cut to 31 characters), its word and its texture
    // memory; a null description empties the text.
    void CopyAdapterDescription(const char* description, int32_t word, uint32_t textureMemory);
};
