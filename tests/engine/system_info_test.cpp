/*
 * Checks processor and memory identification against recorded machines, then on the machine that
 * runs the tests. A FakeMachine serves register values, tick counts, memory figures and a clock
 * through the callbacks of its ProcessorProbe; a test changes its fields, calls Identify or one of
 * the CpuId functions with the probe, and compares what comes out. The fake's clock and tick
 * counter move when they are read, so those results do not depend on real time. RunAt has to
 * follow a change of probe.clockSeconds, since it turns a clock rate into ticks for that interval.
 */
#include "engine/system_info.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/engine_error.h"

namespace {

// Vendor registers of CPUID leaf 0 (EBX, EDX, ECX) as processors report them.
struct VendorRegisters {
    uint32_t ebx;
    uint32_t edx;
    uint32_t ecx;
};
// Each register holds four characters with the first in the lowest byte, so 0x756E6547 is the
// bytes 47 65 6E 75. The members follow the order of the text, which puts EDX before ECX.
constexpr VendorRegisters kIntel{0x756E6547, 0x49656E69, 0x6C65746E}; // "Genu" "ineI" "ntel"
constexpr VendorRegisters kAmd{0x68747541, 0x69746E65, 0x444D4163};   // "Auth" "enti" "cAMD"
constexpr VendorRegisters kCyrix{0x69727943, 0x736E4978, 0x64616574}; // "Cyri" "xIns" "tead"

// Builds the registers from vendor text for cases without a constant above. The parameter is an
// array of 13, so a literal that is not twelve characters and its terminator does not compile, and
// the loop needs no length check.
VendorRegisters Pack(const char (&text)[13]) {
    uint32_t words[3] = {};
    for (int i = 0; i < 12; ++i) {
        // Character i goes to word i / 4 at bit 8 * (i % 4): character 5 lands in words[1], bits 8
        // to 15. The cast through unsigned char keeps a character above 0x7F from being
        // sign-extended into the higher bytes.
        words[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
    }
    return VendorRegisters{words[0], words[1], words[2]};
}

// A machine made of recorded register values and counters that move when they are read.
struct FakeMachine {
    // The defaults describe a Pentium III with a time-stamp counter, so a test sets just the
    // fields its case is about.
    uint32_t processorType = platform::kProcessorIntelPentium;
    bool hasCpuId = true;
    VendorRegisters vendor = kIntel;
    uint32_t signature = 0x0683;
    uint32_t featureEdx = platform::kCpuIdFeatureTimeStampCounter;
    uint64_t ticks = 5000;
    // While this is 0 the counter stands still, which gives the tick arithmetic exact answers
    // however often it is read.
    uint64_t ticksPerRead = 0; // the time-stamp counter moves this far at every reading
    // Lets a test prove that the counter was left alone, which a clock of 0 by itself would not
    // show.
    int tickReads = 0;
    int cpuIdCalls = 0;
    platform::MemoryStatus memory{};
    bool memoryKnown = true;
    // Units of performanceNow in a second. At 1000 a reading adds 10, so 25 readings make a
    // quarter of a second.
    uint64_t performanceFrequency = 1000;
    uint64_t performanceNow = 1;
    // Has its own callback, so a test that wants no usable counter has to zero this as well as
    // performanceFrequency.
    uint64_t fallbackFrequency = 1000000000;

    // The callbacks capture nothing and get the machine back from the pointer stored here. A
    // copied machine would carry callbacks bound to the one it was copied from, which is why
    // copying is deleted below.
    TimerCounters counters{this,
                           [](void* self) { return static_cast<FakeMachine*>(self)->performanceFrequency; },
                           [](void* self) {
                               // A hundredth of a second passes at every reading.
                               auto* fake = static_cast<FakeMachine*>(self);
                               // The division is in whole numbers: a frequency below 100 adds 0
                               // and the clock stands still.
                               fake->performanceNow += fake->performanceFrequency / 100;
                               return fake->performanceNow;
                           },
                           [](void*) { return int32_t{0}; },
                           [](void*) { return uint64_t{0}; },
                           [](void* self) { return static_cast<FakeMachine*>(self)->fallbackFrequency; },
                           [](void*) { return uint64_t{0}; }};

    ProcessorProbe probe{this,
                         [](void* self) { return static_cast<FakeMachine*>(self)->processorType; },
                         [](void* self, uint32_t leaf, platform::CpuIdRegisters& out) {
                             auto* fake = static_cast<FakeMachine*>(self);
                             ++fake->cpuIdCalls;
                             // Cleared before any return, so a refused leaf leaves zeros and no
                             // values of an earlier call.
                             out = platform::CpuIdRegisters{};
                             if (!fake->hasCpuId) {
                                 return false;
                             }
                             if (leaf == 0) {
                                 // The registers are filled in the order EAX, EBX, ECX, EDX, so
                                 // the last two vendor words change places against
                                 // VendorRegisters. The 1 in EAX names leaf 1 as the highest one
                                 // available.
                                 out = {1, fake->vendor.ebx, fake->vendor.ecx, fake->vendor.edx};
                             } else if (leaf == 1) {
                                 out = {fake->signature, 0, 0, fake->featureEdx};
                             } else {
                                 return false;
                             }
                             return true;
                         },
                         [](void* self) {
                             auto* fake = static_cast<FakeMachine*>(self);
                             ++fake->tickReads;
                             // The counter moves before it is returned, so two successive readings
                             // differ by exactly ticksPerRead, whatever ticks started at.
                             fake->ticks += fake->ticksPerRead;
                             return fake->ticks;
                         },
                         [](void* self, platform::MemoryStatus& out) {
                             auto* fake = static_cast<FakeMachine*>(self);
                             // Written even when the result is false, so a caller that ignored the
                             // result would pick up figures it was told not to use.
                             out = fake->memory;
                             return fake->memoryKnown;
                         },
                         &counters};

    FakeMachine() = default;
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    // Ticks of the probe's measuring interval at clock MHz, with a hair more so that the truncating
    // conversion lands on the clock itself.
    void RunAt(int megahertz) {
        // At 450 MHz over a quarter of a second this gives 112500000 + 100 ticks. Dividing back
        // gives 450.0004, which truncates to 450; without the extra ticks a rounding error could
        // leave a hair under 450 and yield 449.
        ticksPerRead = static_cast<uint64_t>(megahertz * 1000000.0 * probe.clockSeconds) + 100u;
    }
};

} // namespace

TEST(SnapClockMhz, RoundsToTheNearerOfTheTwoStepsPreferringThirds) {
    struct Case {
        int32_t measured;
        int32_t snapped;
    };
    // Rounding goes both ways, 731 up to 733 and 1003 down to 1000. Values that are already a
    // step, 0 among them, come back unchanged.
    const std::vector<Case> cases = {
        {731, 733},
        {866, 866},
        {1195, 1200},
        {0, 0},
        {100, 100},
        {333, 333},
        {450, 450},
        {500, 500},
        {933, 933},
        {1400, 1400},
        {1500, 1500},
        {1003, 1000},
        // Equally far from both steps.
        {329, 333},
        {335, 333},
        {664, 666},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapClockMhz(c.measured), c.snapped) << c.measured;
    }
}

TEST(SystemInfo, ConstructionIsEmptyAndClearsTheErrorText) {
    // A text is set first, as the check for an empty one could otherwise pass without the
    // constructor doing anything.
    SetEngineErrorText("something failed");
    const SystemInfo info;
    EXPECT_STREQ(gEngineError.text, "");
    EXPECT_EQ(info.rating, 0);
    EXPECT_STREQ(info.processorName, "");
    EXPECT_EQ(info.identified, 0);
    EXPECT_EQ(info.clock, 0);
    EXPECT_STREQ(info.adapterDescription, "");
    EXPECT_EQ(info.totalPhysical, 0u);
    EXPECT_EQ(info.availablePhysicalAgain, 0u);
    EXPECT_EQ(info.featureBits, 0u);
}

// From the lowest bit up, a signature holds stepping, model and family in four bits each, then the
// type in two; the bits from 16 up extend model and family. 0x2683 is thus type 2, family 6, model
// 8, stepping 3, and type 2 puts "Dual " before the name. Types 1 and 3 leave the vendor text as
// the name.
TEST(SystemInfo, IdentifiesRecordedProcessors) {
    struct Case {
        const char* what;
        VendorRegisters vendor;
        uint32_t signature;
        int clock;
        const char* name;
        int32_t rating;
        uint32_t features;
    };
    // A listed vendor with an unlisted model gives an empty name, while another vendor keeps its
    // own twelve characters. The rating depends on the clock too: the Pentium III rates 1 at 400
    // MHz and 2 at 450. Extended bits count: 0x00010676 ends like a Pentium III's signature, yet
    // gets neither its name nor its features.
    const std::vector<Case> cases = {
        {"Pentium", kIntel, 0x0525, 100, "Intel Pentium", 0, 0x0},
        {"Pentium MMX", kIntel, 0x0543, 200, "Intel Pentium MMX", 0, 0x1},
        {"Pentium Pro", kIntel, 0x0619, 200, "Intel Pentium Pro", 0, 0x0},
        {"Pentium II", kIntel, 0x0652, 333, "Intel Pentium II", 1, 0x1},
        {"Celeron", kIntel, 0x0665, 300, "Intel Celeron", 1, 0x1},
        {"Pentium III at 400", kIntel, 0x0683, 400, "Intel Pentium III", 1, 0x3},
        {"Pentium III at 450", kIntel, 0x0672, 450, "Intel Pentium III", 2, 0x3},
        {"two Pentium III", kIntel, 0x2683, 450, "Dual Intel Pentium III", 2, 0x3},
        {"Pentium 4", kIntel, 0x0F24, 1400, "Intel Pentium 4", 3, 0x3},
        {"Pentium 4 at 1500", kIntel, 0x0F29, 1500, "Intel Pentium 4", 4, 0x3},
        {"K5", kAmd, 0x0511, 100, "AMD K5", 0, 0x0},
        {"K6", kAmd, 0x0570, 300, "AMD K6 MMX", 0, 0x1},
        {"K6-2", kAmd, 0x058C, 450, "AMD K6-2 MMX", 0, 0x1},
        {"K6-III", kAmd, 0x0591, 450, "AMD K6-III MMX", 1, 0x1},
        {"Athlon", kAmd, 0x0642, 1000, "AMD Athlon", 2, 0x5},
        {"Duron", kAmd, 0x0671, 800, "AMD Duron", 2, 0x5},
        {"Athlon 4 at 1200", kAmd, 0x0662, 1200, "AMD Athlon 4", 2, 0x5},
        {"Athlon 4 at 1400", kAmd, 0x0662, 1400, "AMD Athlon 4", 3, 0x5},
        {"unlisted AMD model", kAmd, 0x0681, 1000, "", 0, 0x0},
        {"MediaGX", kCyrix, 0x0440, 200, "Cyrix MediaGX", 0, 0x0},
        {"6x86", kCyrix, 0x0520, 200, "Cyrix 6x86", 0, 0x0},
        {"MediaGX MMX", kCyrix, 0x0540, 200, "Cyrix MediaGX MMX", 0, 0x1},
        {"6x86MX", kCyrix, 0x0600, 200, "Cyrix 6x86MX", 0, 0x0},
        {"vendor in another case", Pack("genuineINTEL"), 0x0683, 450, "Intel Pentium III", 2, 0x3},
        {"another vendor keeps its text", Pack("VIA VIA VIA "), 0x0673, 1000, "VIA VIA VIA ", 0, 0x0},
        {"another vendor at 3 GHz", Pack("HygonGenuine"), 0x00900F01, 3000, "HygonGenuine", 4, 0x0},
        {"OverDrive keeps the vendor text", kIntel, 0x1633, 300, "GenuineIntel", 0, 0x0},
        {"type 3 keeps the vendor text", kIntel, 0x3683, 450, "GenuineIntel", 0, 0x0},
        {"today's Intel model", kIntel, 0x000906EA, 3600, "", 4, 0x0},
        {"a later model whose low bits are a Pentium III's", kIntel, 0x000A06A7, 2600, "", 4, 0x0},
        {"a later model at a Pentium III's clock", kIntel, 0x00010676, 450, "", 0, 0x0},
        {"today's AMD family", kAmd, 0x00830F10, 3600, "", 4, 0x0},
        {"two of an unlisted model", kIntel, 0x26E0, 800, "Dual ", 0, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        machine.vendor = c.vendor;
        machine.signature = c.signature;
        // The clocks in the table are ones that snapping leaves alone, so the same number serves
        // as input and as expectation.
        machine.RunAt(c.clock);
        SystemInfo info;
        info.Identify(machine.probe);
        EXPECT_STREQ(info.processorName, c.name);
        EXPECT_EQ(info.clock, c.clock);
        EXPECT_EQ(info.rating, c.rating);
        EXPECT_EQ(info.featureBits, c.features);
        // Set even where the name is empty or just the vendor text: it tells that CPUID answered,
        // not that the model is known.
        EXPECT_EQ(info.identified, 1);
    }
}

TEST(SystemInfo, MeasuredClockIsSnappedWhateverTheInterval) {
    // Both intervals are powers of two and so exact in binary. The 100 extra ticks weigh more in
    // the shorter one, 0.0032 MHz against 0.0004, still far too little to reach the next whole
    // number.
    for (const double seconds : {0.25, 1.0 / 32.0}) {
        for (const auto& [measured, snapped] : std::vector<std::pair<int, int>>{{731, 733}, {1195, 1200}}) {
            SCOPED_TRACE(seconds);
            FakeMachine machine;
            machine.probe.clockSeconds = seconds;
            machine.RunAt(measured);
            SystemInfo info;
            info.Identify(machine.probe);
            EXPECT_EQ(info.clock, snapped);
        }
    }
}

TEST(SystemInfo, FallsBackWhenTheProcessorCannotBeIdentified) {
    struct Case {
        const char* what;
        uint32_t processorType;
        bool hasCpuId;
        const char* name;
        int32_t identified;
    };
    // The processor type is judged before CPUID: the 386 has hasCpuId set and still ends as
    // "Unknown". The other text is for types that pass this test and then get no answer from
    // CPUID.
    const std::vector<Case> cases = {
        {"not an x86 processor", 0, false, "Unknown", 0},
        {"a 386", platform::kProcessorIntel386, true, "Unknown", 0},
        {"no CPUID instruction", platform::kProcessorIntelPentium, false, "Non-compatible CPU", 0},
        {"a 486 without CPUID", platform::kProcessorIntel486, false, "Non-compatible CPU", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine machine;
        machine.processorType = c.processorType;
        machine.hasCpuId = c.hasCpuId;
        // A running counter is offered, so the zero clock expected below comes from not measuring
        // and not from a counter standing still.
        machine.RunAt(2000);
        machine.memory.totalPhysical = 512u << 20;
        SystemInfo info;
        info.Identify(machine.probe);
        EXPECT_STREQ(info.processorName, c.name);
        EXPECT_EQ(info.identified, c.identified);
        EXPECT_EQ(info.clock, 0);
        EXPECT_EQ(info.rating, 0);
        EXPECT_EQ(machine.tickReads, 0);
        // The memory figures are read all the same.
        EXPECT_EQ(info.totalPhysical, 512u << 20);
    }
}

TEST(SystemInfo, A486WithCpuIdIsIdentifiedLikeAPentium) {
    FakeMachine machine;
    // The type just has to allow CPUID to be asked. The name then comes from the signature, here
    // family 5, model 4.
    machine.processorType = platform::kProcessorIntel486;
    machine.signature = 0x0543;
    machine.RunAt(200);
    SystemInfo info;
    info.Identify(machine.probe);
    EXPECT_STREQ(info.processorName, "Intel Pentium MMX");
    EXPECT_EQ(info.identified, 1);
}

TEST(SystemInfo, WithoutATimeStampCounterTheClockIsZeroAndTheCounterIsNeverRead) {
    FakeMachine machine;
    // The counter would show 450 MHz if it were read, and at that clock this signature rates 2 in
    // the table above. A clock of 0 lowers it to 1, while the name, which needs just the
    // signature, stays.
    machine.featureEdx = 0;
    machine.signature = 0x0672;
    machine.RunAt(450);
    SystemInfo info;
    info.Identify(machine.probe);
    EXPECT_EQ(machine.tickReads, 0);
    EXPECT_EQ(info.clock, 0);
    EXPECT_STREQ(info.processorName, "Intel Pentium III");
    EXPECT_EQ(info.rating, 1); // at most 400 MHz as far as anyone knows
    EXPECT_EQ(info.identified, 1);
}

TEST(SystemInfo, WithoutAnyPerformanceCounterTheClockIsZeroInsteadOfWaitingForever) {
    FakeMachine machine;
    // With a frequency of 0 the fake's performanceNow does not move either, so a loop waiting for
    // the interval to pass would not end.
    machine.performanceFrequency = 0;
    machine.fallbackFrequency = 0;
    machine.RunAt(450);
    SystemInfo info;
    info.Identify(machine.probe);
    EXPECT_EQ(info.clock, 0);
    // A clock that cannot be measured does not undo the identification.
    EXPECT_EQ(info.identified, 1);
}

TEST(SystemInfo, AnAbsurdMeasurementIsCapped) {
    FakeMachine machine;
    machine.signature = 0x0F24;
    // Two readings this far apart carry the counter past 2^64, but their unsigned difference is
    // still UINT64_MAX / 2. The expected clock is the snapped cap and not the cap itself, because
    // snapping comes last.
    machine.ticksPerRead = UINT64_MAX / 2;
    SystemInfo info;
    info.Identify(machine.probe);
    EXPECT_EQ(info.clock, SnapClockMhz(SystemInfo::kMaxMeasuredClockMhz));
    EXPECT_EQ(info.rating, 4);
}

TEST(SystemInfo, MemoryFiguresAreTheSystemsWholeFiguresAndRepeat) {
    FakeMachine machine;
    // 24 GB and 32 GB do not fit in 32 bits, and 3 GB does not fit in a signed 32-bit number, so a
    // narrowing on the way would show.
    machine.memory.totalPhysical = 24ull << 30;
    machine.memory.availablePhysical = 3ull << 30;
    machine.memory.totalPageFile = 32ull << 30;
    machine.memory.availablePageFile = 1ull << 20;
    machine.RunAt(1000);
    SystemInfo info;
    info.Identify(machine.probe);
    // A machine of 24 GB is not reported as 4 GB.
    EXPECT_EQ(info.totalPhysical, 24ull << 30);
    EXPECT_EQ(info.availablePhysical, 3ull << 30);
    EXPECT_EQ(info.totalPageFile, 32ull << 30);
    EXPECT_EQ(info.availablePageFile, 1ull << 20);
    EXPECT_EQ(info.totalPhysicalAgain, info.totalPhysical);
    EXPECT_EQ(info.availablePhysicalAgain, info.availablePhysical);

    // The fake goes on handing out the old figures but returns false. Zeros below mean that
    // Identify heeds the result and keeps nothing of its first run.
    machine.memoryKnown = false;
    info.Identify(machine.probe);
    EXPECT_EQ(info.totalPhysical, 0u);
    EXPECT_EQ(info.availablePageFile, 0u);
}

TEST(SystemInfo, IdentifyingAgainStartsFromScratch) {
    FakeMachine machine;
    machine.signature = 0x0F24;
    machine.RunAt(1400);
    SystemInfo info;
    info.Identify(machine.probe);
    // An ASSERT, since the later check for cleared bits means nothing unless some were set.
    ASSERT_EQ(info.featureBits, 0x3u);
    machine.hasCpuId = false;
    info.Identify(machine.probe);
    EXPECT_STREQ(info.processorName, "Non-compatible CPU");
    EXPECT_EQ(info.featureBits, 0u);
    EXPECT_EQ(info.rating, 0);
    EXPECT_EQ(info.identified, 0);
    EXPECT_EQ(info.clock, 0);
}

TEST(SystemInfo, AdapterDescriptionIsCutToItsField) {
    SystemInfo info;
    info.CopyAdapterDescription("Mesa llvmpipe", 0, 0);
    EXPECT_STREQ(info.adapterDescription, "Mesa llvmpipe");
    // Of a longer text 31 characters and the terminator remain; the cut falls inside the word
    // "long".
    info.CopyAdapterDescription("A display adapter with a very long description indeed", 7, 64u << 20);
    EXPECT_EQ(std::strlen(info.adapterDescription), 31u);
    EXPECT_EQ(std::string(info.adapterDescription), "A display adapter with a very l");
    EXPECT_EQ(info.adapterWord, 7);
    EXPECT_EQ(info.adapterTextureMemory, 64u << 20);
    // A null description is accepted and replaces the earlier text with an empty one.
    info.CopyAdapterDescription(nullptr, 0, 0);
    EXPECT_STREQ(info.adapterDescription, "");
}

TEST(CpuId, ReportsSignatureVendorAndTicksSince) {
    FakeMachine machine;
    machine.signature = 0x0683;
    machine.ticks = (5ull << 32) + 100;
    machine.ticksPerRead = 0;
    // high and low go in as an earlier reading and come back as the ticks passed since then.
    uint32_t high = 2;
    uint32_t low = 50;
    char vendor[16];
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(CpuId(high, low, vendor, machine.probe), 0x0683u);
    EXPECT_STREQ(vendor, "GenuineIntel");
    // The terminator goes to vendor[12]; the filler behind it shows that the next byte is not
    // touched.
    EXPECT_EQ(vendor[13], 'x');
    // (5:100) - (2:50)
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(low, 50u);

    // (5:100) - (0:200): in the low word 100 - 200 wraps to 2^32 - 100, and the high word drops
    // from 5 to 4. The vendor buffer may be null.
    high = 0;
    low = 200;
    ReadCpuTicksSince(high, low, nullptr, machine.probe);
    EXPECT_EQ(high, 4u);
    EXPECT_EQ(low, 0xFFFFFFFFu - 99u); // the low word borrowed from the high one
}

TEST(CpuId, LeavesTicksAloneWithoutATimeStampCounterAndEverythingWithoutCpuId) {
    FakeMachine machine;
    machine.featureEdx = 0;
    uint32_t high = 1;
    uint32_t low = 2;
    char vendor[13] = "untouched";
    // Signature and vendor do not need the time-stamp counter, so they are still delivered.
    EXPECT_EQ(CpuId(high, low, vendor, machine.probe), 0x0683u);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 2u);
    EXPECT_STREQ(vendor, "GenuineIntel");

    machine.hasCpuId = false;
    // The counter is available again, so whatever stays unchanged below is down to the missing
    // CPUID.
    machine.featureEdx = platform::kCpuIdFeatureTimeStampCounter;
    std::strcpy(vendor, "untouched");
    EXPECT_EQ(CpuId(high, low, vendor, machine.probe), 0u);
    EXPECT_STREQ(vendor, "untouched");
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 2u);
}

TEST(CpuId, ReadCpuTicksSplitsTheCounter) {
    FakeMachine machine;
    // The sixteen digits are all different, so swapped or overlapping halves would show.
    machine.ticks = 0x123456789ABCDEF0ull;
    uint32_t high = 0;
    uint32_t low = 0;
    EXPECT_EQ(ReadCpuTicks(high, low, machine.probe), 0x123456789ABCDEF0ull);
    EXPECT_EQ(high, 0x12345678u);
    EXPECT_EQ(low, 0x9ABCDEF0u);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuIdOnThisMachine, ReportsAVendorAndASignature) {
    platform::CpuIdRegisters leaf0;
    ASSERT_TRUE(platform::HasCpuId());
    ASSERT_TRUE(platform::CpuId(0, leaf0));
    // EAX of leaf 0 is the highest supported leaf; below 1 there would be no signature to read.
    EXPECT_GE(leaf0.eax, 1u);

    uint32_t high = 0;
    uint32_t low = 0;
    char vendor[13] = {};
    EXPECT_NE(CpuId(high, low, vendor), 0u);
    EXPECT_EQ(std::strlen(vendor), 12u);

    const uint64_t first = platform::ReadTimeStampCounter();
    const uint64_t second = platform::ReadTimeStampCounter();
    EXPECT_NE(first, 0u);
    // Equal readings are accepted, a counter that runs backwards is not.
    EXPECT_GE(second, first);
}

TEST(CpuIdOnThisMachine, IdentificationMeasuresAClockAndReadsTheMemory) {
    SystemInfo info;
    info.Identify();
    EXPECT_EQ(info.identified, 1);
    EXPECT_GT(info.clock, 0);
    // The engine and every processor-tick timer identify again: they get the one measured clock.
    SystemInfo again;
    again.Identify();
    EXPECT_EQ(again.clock, info.clock);
    EXPECT_GT(info.totalPhysical, 0u);
    EXPECT_LE(info.availablePhysical, info.totalPhysical);
    // Equality has to be allowed, for a machine that has no swap space to add to its physical
    // memory.
    EXPECT_GE(info.totalPageFile, info.totalPhysical);
}
#else
TEST(CpuIdOnThisMachine, ElsewhereTheProcessorIsUnknown) {
    EXPECT_FALSE(platform::HasCpuId());
    SystemInfo info;
    info.Identify();
    EXPECT_STREQ(info.processorName, "Unknown");
    EXPECT_EQ(info.clock, 0);
}
#endif

TEST(MemoryStatus, ThisMachineReportsConsistentFigures) {
    platform::MemoryStatus memory;
    ASSERT_TRUE(platform::GetMemoryStatus(memory));
    EXPECT_GT(memory.totalPhysical, 0u);
    EXPECT_GT(memory.availablePhysical, 0u);
    EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
    EXPECT_GE(memory.totalPageFile, memory.totalPhysical);
    EXPECT_GE(memory.availablePageFile, memory.availablePhysical);
}
