/*
 * Tables check the pit request toggle from each of five states and the name lookup for retirement
 * reasons.
 */
#include "vehicle/pit_state.h"

#include <gtest/gtest.h>

#include "vehicle/scoring.h"

namespace {

TEST(PitStateTest, RequestPitTogglesOnlyOutsideAStop) {
    struct Case {
        int before;
        int after;
    };
    // States 2 and 3 ignore the toggle, while 4 goes to 1 just as 0 does.
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 2}, Case{3, 3}, Case{4, 1}}) {
        VehiclePitState pit;
        pit.requestState = c.before;
        pit.ToggleRequest();
        EXPECT_EQ(pit.requestState, c.after) << c.before;
    }
}

TEST(RetirementNameTest, EveryReasonAndNoneBeyond) {
    const char* names[] = {"",       "Engine",      "Gearbox", "Clutch", "Suspension", "Brakes", "Accident",
                           "Clutch", "Electronics", "Fuel",    ""};
    // Reason 10, past the last name, gives an empty string.
    for (int reason = 0; reason < 11; ++reason) {
        EXPECT_STREQ(GetRetirementReasonName(reason), names[reason]) << reason;
    }
    EXPECT_STREQ(GetRetirementReasonName(-1), "");
}

} // namespace
