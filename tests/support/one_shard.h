#pragma once

#include <set>
#include <string>
#include <vector>

// ctest runs a suite of many tests in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), and gtest deals the
// tests to the shards in turn: the tests of one fixture land in as many shards as it has tests, and what its
// SetUpTestSuite loads once (a whole demo session, say) is loaded again in every shard. A fixture named here
// keeps its tests in one shard: in the turn of its first test they all go to that shard. Everything else is
// dealt as gtest deals it. Only a run without a filter of its own is dealt this way.
#define VARONDA_KEEP_IN_ONE_SHARD(Fixture)                                                                   \
    [[maybe_unused]] static const bool kVarondaOneShard##Fixture = ::one_shard::Keep(#Fixture)

namespace one_shard {

// Registers a fixture (a parameterised one by its class name, without the instantiation's prefix); true.
bool Keep(const char* fixture);

// The fixtures registered.
const std::set<std::string>& Kept();

// One test as gtest registered it: its suite's name ("Prefix/Fixture" for a parameterised one) and its own.
struct Test {
    std::string suite;
    std::string name;
};

// The "Suite.Name" of every test of the shard, in the order given, with the kept fixtures' tests together in
// the shard of their first test's turn. Disabled tests take no turn, as in gtest.
std::vector<std::string> Deal(const std::vector<Test>& tests, const std::set<std::string>& kept, int shards,
                              int shard);

} // namespace one_shard
