#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "one_shard.h"

namespace {

// A suite of tests as gtest registers them: a kept fixture of three between plain ones, a parameterised kept
// fixture of two, and disabled tests, which take no turn.
const std::vector<one_shard::Test> kTests = {
    {"Plain", "A"},
    {"Plain", "B"},
    {"Kept", "One"},
    {"Kept", "Two"},
    {"Kept", "Three"},
    {"Plain", "DISABLED_C"},
    {"Other", "D"},
    {"Weather/KeptParam", "Run/0"},
    {"Weather/KeptParam", "Run/1"},
    {"DISABLED_Off", "E"},
    {"Other", "F"},
    {"Other", "G"},
};

TEST(OneShardTest, AKeptFixtureRunsWhollyInTheShardOfItsFirstTurnAndTheRestIsDealtInTurn) {
    const std::set<std::string> kept = {"Kept", "KeptParam"};
    const std::vector<std::vector<std::string>> expected = {
        {"Plain.A", "Other.D", "Other.G"},
        {"Plain.B", "Weather/KeptParam.Run/0", "Weather/KeptParam.Run/1"},
        {"Kept.One", "Kept.Two", "Kept.Three", "Other.F"},
    };
    std::multiset<std::string> all;
    for (int shard = 0; shard < 3; ++shard) {
        SCOPED_TRACE(shard);
        const std::vector<std::string> dealt = one_shard::Deal(kTests, kept, 3, shard);
        EXPECT_EQ(dealt, expected[static_cast<size_t>(shard)]);
        all.insert(dealt.begin(), dealt.end());
    }
    // Every test that runs, once.
    EXPECT_EQ(all.size(), 10u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 10u);
}

// Without kept fixtures the deal is gtest's own: test i of the runnable ones in shard i % shards.
TEST(OneShardTest, WithoutKeptFixturesEveryTestTakesItsOwnTurn) {
    EXPECT_EQ(one_shard::Deal(kTests, {}, 4, 1), (std::vector<std::string>{"Plain.B", "Other.D", "Other.G"}));
    EXPECT_EQ(one_shard::Deal(kTests, {}, 1, 0).size(), 10u);
    // A shard count that is no count deals nothing.
    EXPECT_TRUE(one_shard::Deal(kTests, {"Kept"}, 0, 0).empty());
}

} // namespace
