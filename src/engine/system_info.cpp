/*
 * Builds a picture of the machine: processor name, features, clock, memory and a rating from 0 to
 * 4. Readings of the processor and memory go through the function pointers of a ProcessorProbe, so
 * recorded values can replace the real machine. Identify drives the work: it reads the signature
 * and vendor with CpuId, times and snaps the clock, then searches the model table. The clock has
 * to be known before that search, because some rows rate slower parts lower. Memory figures and
 * the top-clock rule follow whether or not a model was found.
 */
#include "engine/system_info.h"

#include <cstring>
#include <initializer_list>

#include "core/math_helpers.h"
#include "engine/engine_error.h"
#include "platform/clock.h"

namespace {

// The four adapters from here on give the platform calls the signatures ProcessorProbe expects;
// the machine needs no context, so it is ignored.
uint32_t MachineProcessorType(void*) {
    return platform::ProcessorType();
}

bool MachineCpuId(void*, uint32_t leaf, platform::CpuIdRegisters& out) {
    return platform::CpuId(leaf, out);
}

uint64_t ReadMachineCpuTicks(void*) {
    return platform::ReadTimeStampCounter();
}

bool MachineMemoryStatus(void*, platform::MemoryStatus& out) {
    return platform::GetMemoryStatus(out);
}

enum class Vendor { kIntel, kAmd, kCyrix, kOther };

// All 16 bits set, so each value of the four-bit model field matches.
constexpr uint16_t kAnyModel = 0xFFFF;
// Packs model numbers into a bit mask: Models({3, 5}) gives 0x28. Numbers must lie in 0 to 15, as
// the mask is 16 bits wide.
constexpr uint16_t Models(std::initializer_list<int> models) {
    uint16_t bits = 0;
    for (int model : models) {
        bits = static_cast<uint16_t>(bits | (1u << model));
    }
    return bits;
}

struct ModelEntry {
    Vendor vendor;
    uint32_t family;
    uint16_t models; // bit m set: model m
    const char* name;
    uint32_t features;
    int32_t rating;
    int32_t slowClockMhz; // at this clock or below the rating is slowRating; 0: no such limit
    int32_t slowRating;
};

constexpr uint32_t kMmx = SystemInfo::kFeatureMmx;
constexpr uint32_t kMmxPentium3Or4 = SystemInfo::kFeatureMmx | SystemInfo::kFeaturePentium3Or4;
constexpr uint32_t kMmxAthlon = SystemInfo::kFeatureMmx | SystemInfo::kFeatureAthlon;

// Searched from the top; the first row that matches names the model.
constexpr ModelEntry kModels[] = {
    {Vendor::kIntel, 5, Models({1, 2}), "Intel Pentium", 0, 0, 0, 0},
    {Vendor::kIntel, 5, Models({4}), "Intel Pentium MMX", kMmx, 0, 0, 0},
    {Vendor::kIntel, 6, Models({1}), "Intel Pentium Pro", 0, 0, 0, 0},
    {Vendor::kIntel, 6, Models({3, 5}), "Intel Pentium II", kMmx, 1, 0, 0},
    {Vendor::kIntel, 6, Models({6}), "Intel Celeron", kMmx, 1, 0, 0},
    {Vendor::kIntel, 6, Models({7, 8}), "Intel Pentium III", kMmxPentium3Or4, 2, 400, 1},
    {Vendor::kIntel, 15, kAnyModel, "Intel Pentium 4", kMmxPentium3Or4, 3, 0, 0},
    {Vendor::kAmd, 5, Models({0, 1, 2, 3}), "AMD K5", 0, 0, 0, 0},
    {Vendor::kAmd, 5, Models({6, 7}), "AMD K6 MMX", kMmx, 0, 0, 0},
    {Vendor::kAmd, 5, Models({8}), "AMD K6-2 MMX", kMmx, 0, 0, 0},
    {Vendor::kAmd, 5, Models({9}), "AMD K6-III MMX", kMmx, 1, 0, 0},
    {Vendor::kAmd, 6, Models({1, 2, 4}), "AMD Athlon", kMmxAthlon, 2, 0, 0},
    {Vendor::kAmd, 6, Models({3, 7}), "AMD Duron", kMmxAthlon, 2, 0, 0},
    {Vendor::kAmd, 6, Models({6}), "AMD Athlon 4", kMmxAthlon, 3, 1200, 2},
    {Vendor::kCyrix, 4, Models({4}), "Cyrix MediaGX", 0, 0, 0, 0},
    {Vendor::kCyrix, 5, Models({2}), "Cyrix 6x86", 0, 0, 0, 0},
    {Vendor::kCyrix, 5, kAnyModel, "Cyrix MediaGX MMX", kMmx, 0, 0, 0},
    {Vendor::kCyrix, 6, kAnyModel, "Cyrix 6x86MX", 0, 0, 0, 0},
};

// Folds ASCII letters only. The loop stops at the end of the shorter text, so the last comparison
// is true only when both ended together.
bool EqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        const char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (ca != cb) {
            return false;
        }
    }
    return *a == *b;
}

Vendor VendorOf(const char* text) {
    if (EqualNoCase(text, "GenuineIntel")) {
        return Vendor::kIntel;
    }
    if (EqualNoCase(text, "AuthenticAMD")) {
        return Vendor::kAmd;
    }
    if (EqualNoCase(text, "CyrixInstead")) {
        return Vendor::kCyrix;
    }
    return Vendor::kOther;
}

// Copies text into a field of size bytes, cut to size - 1 characters and terminated.
void CopyText(char* field, size_t size, const char* text) {
    // size must be at least 1: the terminator is written even when no character fits.
    size_t length = 0;
    while (length + 1 < size && text[length] != '\0') {
        field[length] = text[length];
        ++length;
    }
    field[length] = '\0';
}

// size is that of the whole field, which must already hold a terminated text. The terminator
// leaves at least one byte for CopyText, so a full field stays as it is.
void AppendText(char* field, size_t size, const char* text) {
    const size_t used = std::strlen(field);
    CopyText(field + used, size - used, text);
}

// The processor clock in MHz from the ticks of the probe's clockSeconds; 0 when the processor has no
// time-stamp counter or no performance counter can time the interval.
int32_t TimeClock(const ProcessorProbe& probe) {
    platform::CpuIdRegisters features;
    if (!probe.cpuId(probe.context, 1, features) ||
        (features.edx & platform::kCpuIdFeatureTimeStampCounter) == 0) {
        return 0;
    }
    platform::Sleep(0);
    // Lasts until the function returns, the early return below included.
    const platform::HighPriorityScope priority;
    uint32_t high = 0;
    uint32_t low = 0;
    CpuId(high, low, nullptr, probe);
    PerfTimer timer(*probe.timerCounters);
    timer.SetSource(PerfTimer::kSourcePerformanceCounter);
    if (timer.frequency == 0) {
        return 0;
    }
    // The two counter readings enclose nothing but the wait, so set-up time is not counted. The
    // unsigned difference stays right even if the counter wraps once.
    const uint64_t before = probe.cpuTicks(probe.context);
    while (timer.GetRunningSeconds() < probe.clockSeconds) {
    }
    const uint64_t ticks = probe.cpuTicks(probe.context) - before;

    // The scaling runs at a known floating-point precision, whatever the caller had set; the
    // previous setting is put back before the function goes on.
    const uint32_t previousPrecision = FpuSetPrecision(kFpuPrecision53);
    const double highDifference = static_cast<double>(static_cast<uint32_t>(ticks >> 32));
    const double lowDifference = static_cast<double>(static_cast<uint32_t>(ticks));
    // Joins the two halves again (the high one counts units of 2^32), scales to millions and
    // divides by the interval: 187,500,000 ticks in 0.25 s are 187.5 million, hence 750 MHz.
    double megahertz = ((highDifference * 4294967296.0 * 0.000001) + (lowDifference * 0.000001)) *
                       (1.0 / probe.clockSeconds);
    FpuRestorePrecision(previousPrecision);

    // Keeps the conversion to int defined and SnapClockMhz's arithmetic within range.
    if (megahertz > SystemInfo::kMaxMeasuredClockMhz) {
        megahertz = SystemInfo::kMaxMeasuredClockMhz;
    }
    return static_cast<int32_t>(megahertz);
}

// This machine's clock does not change while the program runs, and every measurement spins a core for the
// whole interval: the engine's start and every timer that counts processor ticks would each pay for it.
// The first identification measures it; the rest take that figure.
int32_t MeasureClock(const ProcessorProbe& probe) {
    // The machine's probe is recognised by address, so a copy of it is timed afresh on each call,
    // like a test's probe.
    if (&probe == &MachineProcessorProbe()) {
        // Initialised once, even with several threads calling. A result of 0 is kept too and not
        // tried again.
        static const int32_t machineClock = TimeClock(probe);
        return machineClock;
    }
    return TimeClock(probe);
}

} // namespace

// The quarter second the identification has always timed the clock over, now once per process.
constexpr double kMachineClockSeconds = 0.25;

// Built on first use and the same object on every call; MeasureClock relies on that address.
const ProcessorProbe& MachineProcessorProbe() {
    static const ProcessorProbe probe{nullptr,
                                      MachineProcessorType,
                                      MachineCpuId,
                                      ReadMachineCpuTicks,
                                      MachineMemoryStatus,
                                      &MachineTimerCounters(),
                                      kMachineClockSeconds};
    return probe;
}

uint32_t CpuId(uint32_t& high, uint32_t& low, char* vendor, const ProcessorProbe& probe) {
    platform::CpuIdRegisters leaf0;
    platform::CpuIdRegisters leaf1;
    // Both leaves are read before anything is written, so a failure leaves the caller's values
    // untouched.
    if (!probe.cpuId(probe.context, 0, leaf0) || !probe.cpuId(probe.context, 1, leaf1)) {
        return 0;
    }
    if ((leaf1.edx & platform::kCpuIdFeatureTimeStampCounter) != 0) {
        // A start of 0:0 yields the raw counter. Afterwards high:low holds a duration, not a
        // reading, so timing another interval needs a new start from ReadCpuTicks.
        const uint64_t since = (static_cast<uint64_t>(high) << 32) | low;
        const uint64_t elapsed = probe.cpuTicks(probe.context) - since;
        high = static_cast<uint32_t>(elapsed >> 32);
        low = static_cast<uint32_t>(elapsed);
    }
    if (vendor != nullptr) {
        // The vendor text lies in EBX, EDX, ECX order, lowest byte first: "Genu", "ineI", "ntel".
        const uint32_t words[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
        for (int w = 0; w < 3; ++w) {
            for (int b = 0; b < 4; ++b) {
                vendor[w * 4 + b] = static_cast<char>((words[w] >> (8 * b)) & 0xFF);
            }
        }
        vendor[12] = '\0';
    }
    return leaf1.eax;
}

// Reads the counter without the feature check CpuId makes; the caller must know that the processor
// has one.
uint64_t ReadCpuTicks(uint32_t& high, uint32_t& low, const ProcessorProbe& probe) {
    const uint64_t ticks = probe.cpuTicks(probe.context);
    high = static_cast<uint32_t>(ticks >> 32);
    low = static_cast<uint32_t>(ticks);
    return ticks;
}

int32_t SnapClockMhz(int32_t measured) {
    // Both candidates stay in integers, as multiples of 50/4 and 200/3. For 731 they are 725 and
    // 733, at distances 6 and 2, so 733 wins. 0 stays 0, which keeps an unmeasured clock
    // recognisable.
    const int32_t quarterSteps = ((4 * measured + 25) / 50) * 50 / 4;
    const int32_t thirdSteps = ((3 * measured + 100) / 200) * 200 / 3;
    const int32_t quarterDistance =
        quarterSteps > measured ? quarterSteps - measured : measured - quarterSteps;
    const int32_t thirdDistance = thirdSteps > measured ? thirdSteps - measured : measured - thirdSteps;
    return quarterDistance < thirdDistance ? quarterSteps : thirdSteps;
}

SystemInfo::SystemInfo() {
    ClearEngineErrorText();
}

void SystemInfo::Identify(const ProcessorProbe& probe) {
    // Clears the results of an earlier call; the adapter fields are kept.
    rating = 0;
    featureBits = 0;
    identified = 0;
    clock = 0;
    CopyText(processorName, sizeof processorName, "Unknown");

    const uint32_t type = probe.processorType(probe.context);
    // Any other type skips CPUID and keeps "Unknown", with identified and clock at 0.
    if (type == platform::kProcessorIntel486 || type == platform::kProcessorIntelPentium) {
        uint32_t high = 0;
        uint32_t low = 0;
        // The name field doubles as the vendor buffer; its 32 bytes exceed the 13 needed.
        if (CpuId(high, low, processorName, probe) == 0) {
            CopyText(processorName, sizeof processorName, "Non-compatible CPU");
        } else {
            clock = SnapClockMhz(MeasureClock(probe));
            const uint32_t signature = CpuId(high, low, processorName, probe);
            // Signature 0x683, for example, splits into type 0, family 6 and model 8, which with
            // the Intel vendor text is a Pentium III.
            const uint32_t processorType = (signature >> 12) & 0x3;
            const uint32_t family = (signature >> 8) & 0xF;
            const uint32_t model = (signature >> 4) & 0xF;
            // The table names processors of the years before the extended model and family fields: a
            // signature with either set is a later processor whose low model bits only look like a listed
            // one (family 6 model 0xA7, a recent server processor, is not a Pentium III).
            const bool extended = ((signature >> 16) & 0xFFF) != 0;
            // Type 1 (OverDrive) and type 3 keep the vendor text as name and rate 0.
            if (processorType == 0 || processorType == 2) {
                // Has to come before the copy below, which overwrites the vendor text held in
                // processorName.
                const Vendor vendor = VendorOf(processorName);
                if (vendor != Vendor::kOther) {
                    CopyText(processorName, sizeof processorName, processorType == 2 ? "Dual " : "");
                    // Row order matters: Cyrix family 5 model 2 also fits the any-model row
                    // further down. Without the break both names would be appended.
                    for (const ModelEntry& entry : kModels) {
                        if (!extended && entry.vendor == vendor && entry.family == family &&
                            ((entry.models >> model) & 1) != 0) {
                            AppendText(processorName, sizeof processorName, entry.name);
                            featureBits |= entry.features;
                            // A Pentium III rates 1 at 400 MHz and 2 at 450. An unmeasured clock
                            // of 0 counts as slow.
                            rating = (entry.slowClockMhz != 0 && clock <= entry.slowClockMhz)
                                         ? entry.slowRating
                                         : entry.rating;
                            break;
                        }
                    }
                }
            }
            // Also set for an unlisted model or unknown vendor: it tells that CPUID answered, not
            // that a name was found.
            identified = 1;
        }
    }

    platform::MemoryStatus memory;
    if (!probe.memoryStatus(probe.context, memory)) {
        // Drops whatever a failed call may have partly filled in.
        memory = platform::MemoryStatus{};
    }
    totalPhysical = memory.totalPhysical;
    availablePhysical = memory.availablePhysical;
    totalPageFile = memory.totalPageFile;
    availablePageFile = memory.availablePageFile;
    totalPhysicalAgain = totalPhysical;
    availablePhysicalAgain = availablePhysical;
    // Comes after the table search, which would otherwise overwrite it, and holds for processors
    // the table does not list.
    if (clock >= kRatingTopClockMhz) {
        rating = 4;
    }
}

void SystemInfo::CopyAdapterDescription(const char* description, int32_t word, uint32_t textureMemory) {
    // CopyText reads through its pointer, so null is turned into an empty text first.
    CopyText(adapterDescription, sizeof adapterDescription, description != nullptr ? description : "");
    adapterWord = word;
    adapterTextureMemory = textureMemory;
}
