#include "apps/vizcal/system_report.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vizcal {
namespace {

TEST(SystemReportTest, MemoryIsRoundedToFourMegabytesFromItsWholeSize) {
    constexpr uint64_t kMb = 1048576;
    const struct {
        uint64_t bytes;
        int32_t megabytes;
    } cases[] = {
        {0, 4},
        {124 * kMb, 128},
        {128 * kMb, 132},
        {4096 * kMb - 1, 4096}, // just under 4 GB: 4099 MB, truncated to a multiple of 4
        // A machine of 24 GB reports 24 GB, not the 4 GB a 32-bit figure would hold.
        {24576 * kMb, 24580},
        // Past what an int counts: the largest multiple of 4 it holds.
        {UINT64_MAX, INT32_MAX / 4 * 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemReport::RoundedMegabytes(c.bytes), c.megabytes) << c.bytes;
    }
}

} // namespace
} // namespace vizcal
