/*
 * Checks chosen entries of the global blend tables: sums clamp at 31 or 63, and scaling rounds
 * down.
 */
#include "engine/line_spans.h"

#include <gtest/gtest.h>

namespace {

TEST(BlendTables, ScaleAndSaturatingAddTables) {
    BuildBlendTables();
    EXPECT_EQ(gBlendTables.add5[31][31], 31);
    EXPECT_EQ(gBlendTables.add6[63][63], 63);
    EXPECT_EQ(gBlendTables.add5[10][11], 21);
    EXPECT_EQ(gBlendTables.add6[40][30], 63);
    // The scaled values fit level * value / 256: 255 * 31 / 256 gives 30.
    EXPECT_EQ(gBlendTables.scale5[255][31], 30);
    EXPECT_EQ(gBlendTables.scale6[128][63], 31);
    EXPECT_EQ(gBlendTables.scale5[0][31], 0);
    EXPECT_EQ(gBlendTables.scale6[255][1], 0);
}

} // namespace
