/*
 * In builds without NDEBUG, checks that VARONDA_ASSERT passes a true condition and dies naming a
 * false one.
 */
#include "core/check.h"

#include <gtest/gtest.h>

#ifndef NDEBUG
TEST(CheckTest, ABrokenPromiseStopsTheProgramNamingWhatWasBroken) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int slot = 7;
    VARONDA_ASSERT(slot < 8, "slot out of range");
    EXPECT_DEATH(VARONDA_ASSERT(slot < 4, "slot out of range"),
                 "check_test.cpp:[0-9]+: assertion failed: slot < 4 \\(slot out of range\\)");
}
#endif
