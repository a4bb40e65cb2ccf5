/*
 * Checks RandomTable by seeding it with known values and comparing its two tables, its read cursor
 * and its mixing of random bits with figures worked out by hand. Seeding comes first in each test:
 * it fills both tables from the runtime generator and puts the cursor back to 0. Uniform, Signed,
 * RandomBits and Gaussian each take one reading at the cursor and move it on, while UniformAt and
 * SignedAt look at a slot and leave it alone.
 */
#include "game/random_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomTableTest, TablesHoldTheRuntimeGeneratorsFirst512Draws) {
    RandomTable table;
    table.SeedWith(1, 0);
    // The runtime generator's first draws from seed 1.
    const int first[] = {41, 18467, 6334, 26500, 19169};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(table.UniformAt(i), static_cast<float>(first[i]) / 32767.0f);
    }
    // The five UniformAt reads above have not moved the cursor.
    EXPECT_EQ(table.Cursor(), 0u);
    EXPECT_EQ(table.GeneratorState(), 0u);

    // The same seed gives the same tables; the generator state is taken as given.
    RandomTable again;
    again.SeedWith(1, 77);
    EXPECT_EQ(again.GeneratorState(), 77u);
    for (int i = 0; i < RandomTable::kTableSize; ++i) {
        ASSERT_EQ(again.UniformAt(i), table.UniformAt(i));
        ASSERT_EQ(again.SignedAt(i), table.SignedAt(i));
    }
}

TEST(RandomTableTest, ValuesCoverTheirRangesBothEndsIncluded) {
    struct Case {
        uint32_t seed;
        int index;
        bool uniform;
        float value;
    };
    // Seeds whose draw at the index is 32767 or 0.
    const std::vector<Case> cases = {
        {26, 226, true, 1.0f},
        {402, 13, true, 0.0f},
        {171, 108, false, -1.0f},
        {151, 28, false, 1.0f},
    };
    for (const Case& c : cases) {
        RandomTable table;
        table.SeedWith(c.seed, 0);
        EXPECT_EQ(c.uniform ? table.UniformAt(c.index) : table.SignedAt(c.index), c.value) << c.seed;
    }
    for (uint32_t seed : {0u, 5u, 12345u, 0xFFFFFFFFu}) {
        RandomTable table;
        table.SeedWith(seed, 0);
        for (int i = 0; i < RandomTable::kTableSize; ++i) {
            ASSERT_GE(table.UniformAt(i), 0.0f);
            ASSERT_LE(table.UniformAt(i), 1.0f);
            ASSERT_GE(table.SignedAt(i), -1.0f);
            ASSERT_LE(table.SignedAt(i), 1.0f);
        }
    }
}

TEST(RandomTableTest, ReadsWrapAfter256AndShareOneCursor) {
    RandomTable table;
    table.SeedWith(99, 0);
    std::vector<float> first;
    for (int i = 0; i < 256; ++i) {
        first.push_back(table.Uniform());
    }
    std::vector<float> second;
    for (int i = 0; i < 256; ++i) {
        second.push_back(table.Uniform());
    }
    // The cursor counts on to 512 and is reduced to a slot by 256, so read 257 returns slot 0
    // again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(table.Cursor(), 512u);

    table.SeedWith(99, 0);
    EXPECT_EQ(table.Uniform(), table.UniformAt(0));
    // Signed reads slot 1, not slot 0, because the Uniform call before it has already moved the
    // shared cursor.
    EXPECT_EQ(table.Signed(), table.SignedAt(1));
    EXPECT_EQ(table.Uniform(), table.UniformAt(2));
}

TEST(RandomTableTest, RandomBitsMixesClocksStateTableAndRuntimeDraw) {
    RandomTable table;
    table.SeedWith(1, 5);
    // state 5 x 219837 + 439674 = 1538859; u = 41 / 32767 gives -4; the 513th draw from seed 1 is 29790:
    // 1000 + 1538859 + (2000 + 4) x 59581.
    EXPECT_EQ(table.RandomBits(1000, 2000), 120940183u);
    EXPECT_EQ(table.GeneratorState(), 1538859u);
    EXPECT_EQ(table.Cursor(), 1u);

    RandomTable other;
    other.SeedWith(1, 5);
    other.RandomBits(1000, 2000);
    // Both tables must now take their own 514th draw; with one generator shared between them the
    // two calls would differ.
    EXPECT_EQ(table.RandomBits(7, 8), other.RandomBits(7, 8));
}

TEST(RandomTableTest, GaussianCentresTheBitCount) {
    struct Case {
        uint32_t bits;
        float whole; // set bits - 16
    };
    const std::vector<Case> cases = {{0xFFFFFFFFu, 16}, {0x0000FFFFu, 0}, {0u, -16}, {0x80000001u, -14}};
    for (const Case& c : cases) {
        RandomTable table;
        table.SeedWith(3, 0);
        const float smoothing = table.SignedAt(0);
        // For 0x80000001 two bits are set, so whole is 2 - 16 = -14.
        EXPECT_FLOAT_EQ(table.Gaussian(c.bits), (c.whole + 0.5f * smoothing) * 0.35355338f) << c.bits;
        EXPECT_EQ(table.Cursor(), 1u);
    }
}

TEST(RandomTableTest, SeedFromTheClocksFillsTheTables) {
    RandomTable table;
    // Moves the cursor to 1 first, so the check for 0 shows that Seed resets it.
    table.Uniform();
    table.Seed();
    EXPECT_EQ(table.Cursor(), 0u);
    float sum = 0.0f;
    for (int i = 0; i < RandomTable::kTableSize; ++i) {
        sum += table.UniformAt(i);
    }
    EXPECT_GT(sum, 0.0f);
    const float g = table.Gaussian();
    // The extremes are 16 whole steps plus half a signed reading of 1, hence 16.5.
    EXPECT_GE(g, -16.5f * 0.35355338f);
    EXPECT_LE(g, 16.5f * 0.35355338f);
}

} // namespace
