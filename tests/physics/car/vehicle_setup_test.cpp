/*
 * Exercises a car's setup: discrete settings held as an index into a range, the rules that tie
 * settings to each other, and the gear pairs read from a file. Most cases give a setting a range,
 * change it through a setter or write the index directly and then normalise, and check where the
 * indexes land. Setters apply the coupling rules themselves, while a direct write to an index
 * needs NormaliseSettings before the rules hold. Loading a gear file fills the ratio table and
 * also sizes the gear and final drive settings, whose indexes then choose the pairs that the
 * ratios are computed from.
 */
#include "physics/car/vehicle_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

namespace {

// Value at an index is base + step x index, with valid indexes 0 to count - 1. The starting index
// also becomes the default, which is the pivot of the slider.
void SetRange(SetupSetting& setting, double base, double step, int count, int index) {
    setting.base = base;
    setting.step = step;
    setting.count = count;
    setting.index = index;
    setting.defaultIndex = index;
}

// The slider is linear in two halves that meet at the default index. With 11 choices and default
// 4, 0.25 is half of the lower part, 0.5 x 4 = 2, and 0.75 is half of the upper part, 4 + 0.5 x 6
// = 7. Positions outside 0 to 1 are clamped.
TEST(SetupSettingTest, SliderPivotsOnTheDefaultIndex) {
    const struct {
        int count;
        int defaultIndex;
        double f;
        int expected;
    } cases[] = {
        {11, 4, 0.0, 0},  {11, 4, 0.5, 4},  {11, 4, 1.0, 10}, {11, 4, 0.25, 2},
        {11, 4, 0.75, 7}, {11, 3, 0.75, 7}, // 0.5 x 7 = 3.5 rounds to the even 4: 3 + 4
        {11, 5, 0.25, 2},                   // 2.5 rounds to the even 2
        {11, 4, 1.7, 10}, {11, 4, -0.4, 0}, {1, 0, 0.9, 0},   {0, 0, 0.7, -1}, // no range: no choice
    };
    for (const auto& c : cases) {
        SetupSetting s;
        SetRange(s, 0.0, 1.0, c.count, c.defaultIndex);
        s.SetFromSlider(c.f);
        EXPECT_EQ(s.index, c.expected) << c.count << " " << c.defaultIndex << " " << c.f;
    }
}

TEST(VehicleSetupTest, SymmetricWheelChangesCopyToThePairedWheelOnlyWithEqualRanges) {
    VehicleSetup setup;
    SetRange(setup.Wheel(0, WheelSetting::Camber), -4.0, 0.1, 41, 10);
    SetRange(setup.Wheel(1, WheelSetting::Camber), -4.0, 0.1, 41, 10);
    SetRange(setup.Wheel(2, WheelSetting::Camber), -4.0, 0.1, 41, 10);
    // Only the count differs from wheel 2. That alone makes the ranges unequal, so the change to
    // wheel 2 below must not reach this wheel.
    SetRange(setup.Wheel(3, WheelSetting::Camber), -4.0, 0.1, 30, 10);
    setup.symmetric = 1;
    setup.SetWheelSetting(0, WheelSetting::Camber, 3);
    EXPECT_EQ(setup.Wheel(1, WheelSetting::Camber).index, 3);
    setup.SetWheelSetting(2, WheelSetting::Camber, 3);
    EXPECT_EQ(setup.Wheel(3, WheelSetting::Camber).index, 10);
    EXPECT_EQ(setup.custom, 1);
    EXPECT_EQ(setup.dirty, 1);

    setup.symmetric = 0;
    // 99 is clamped to the last index, 41 - 1 = 40. Wheel 1 keeps the 3 copied earlier because
    // symmetry is now off.
    setup.SetWheelSetting(0, WheelSetting::Camber, 99);
    EXPECT_EQ(setup.Wheel(0, WheelSetting::Camber).index, 40);
    EXPECT_EQ(setup.Wheel(1, WheelSetting::Camber).index, 3);
}

TEST(VehicleSetupTest, SettersClampAndLeaveRangelessSettingsAtZero) {
    VehicleSetup setup;
    setup.dirty = 0;
    // Wedge has no range yet, so the request for 5 collapses to 0, the index it already has, and
    // dirty stays clear. A setter marks the setup dirty only for a real change.
    setup.SetGeneralSetting(GeneralSetting::Wedge, 5);
    EXPECT_EQ(setup.General(GeneralSetting::Wedge).index, 0);
    EXPECT_EQ(setup.dirty, 0); // nothing changed
    SetRange(setup.General(GeneralSetting::Fuel), 1.0, 1.0, 100, 20);
    setup.SetGeneralSetting(GeneralSetting::Fuel, -7);
    EXPECT_EQ(setup.General(GeneralSetting::Fuel).index, 0);
    EXPECT_EQ(setup.dirty, 1);
}

TEST(VehicleSetupTest, GearsStayInOrder) {
    VehicleSetup setup;
    for (int i = GeneralSetting::Gear1; i <= GeneralSetting::Gear7; ++i) {
        // The indexes start at 1, 3, 5 and so on up to 13, leaving a gap of one between
        // neighbours. The step is 0, so the order can only be judged by index, not by value.
        SetRange(setup.General(i), 0.0, 0.0, 20, 2 * (i - GeneralSetting::Gear1) + 1);
    }
    // Gear2 set equal to Gear1 becomes Gear1 + 1.
    setup.SetGeneralSetting(GeneralSetting::Gear2, 1);
    EXPECT_EQ(setup.General(GeneralSetting::Gear2).index, 2);
    // Gear1 set above Gear2 becomes Gear2 - 1.
    setup.SetGeneralSetting(GeneralSetting::Gear1, 9);
    // The gear being set is the one that gives way; its neighbour Gear2 stays at 2. The damper
    // pairs work the other way round.
    EXPECT_EQ(setup.General(GeneralSetting::Gear1).index, 1);
    // The top gear cannot pass the last index.
    setup.General(GeneralSetting::Gear6).index = 19;
    // Writing both indexes directly bypasses the setter and leaves a tie at the end of the range.
    // Gear7 has no room to move up, so normalising has to push Gear6 down to 18.
    setup.General(GeneralSetting::Gear7).index = 19;
    setup.NormaliseSettings(kSetupAll, kSetupAll);
    EXPECT_EQ(setup.General(GeneralSetting::Gear6).index, 18);
    EXPECT_EQ(setup.General(GeneralSetting::Gear7).index, 19);
}

TEST(VehicleSetupTest, DamperPairsKeepFastAtOrBelowSlow) {
    VehicleSetup setup;
    // These references point into the setup, so they show the partner's change after each setter
    // call without being fetched again.
    SetupSetting& slow = setup.Wheel(0, WheelSetting::SlowBump);
    SetupSetting& fast = setup.Wheel(0, WheelSetting::FastBump);
    SetRange(slow, 1000.0, 500.0, 10, 2); // 2000
    SetRange(fast, 1000.0, 500.0, 10, 1); // 1500
    setup.symmetric = 0;
    // Fast raised above slow: slow follows step by step.
    setup.SetWheelSetting(0, WheelSetting::FastBump, 5);
    EXPECT_EQ(fast.index, 5);
    EXPECT_EQ(slow.index, 5);
    // Slow lowered below fast: fast follows instead.
    setup.SetWheelSetting(0, WheelSetting::SlowBump, 3);
    EXPECT_EQ(slow.index, 3);
    EXPECT_EQ(fast.index, 3);

    // With ApplySlowToFastDampers the fast damper copies the slow one.
    setup.applySlowToFastDampers = 1;
    SetupSetting& slowRebound = setup.General(GeneralSetting::Front3rdSlowRebound);
    SetupSetting& fastRebound = setup.General(GeneralSetting::Front3rdFastRebound);
    SetRange(slowRebound, 0.0, 100.0, 8, 6);
    // Fast at 1 is already below slow at 6, so the ordering rule alone would leave it there.
    // Reaching 6 takes the copy.
    SetRange(fastRebound, 0.0, 100.0, 8, 1);
    setup.NormaliseSettings(kSetupAll, kSetupAll);
    EXPECT_EQ(fastRebound.index, 6);
}

// Starts every rule test from values that a rule would have to change: all ride heights at 0.12 m,
// below the rear minimum, the compound away from 0 and the fuel below its last index.
class SetupRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup_.rules = 1;
        for (int wheel = 0; wheel < 4; ++wheel) {
            SetRange(setup_.Wheel(wheel, WheelSetting::RideHeight), 0.10, 0.01, 10, 2); // 0.12 m
        }
        SetRange(setup_.General(GeneralSetting::TireCompound), 0.0, 0.0, 3, 2);
        SetRange(setup_.General(GeneralSetting::RW), 10.0, 1.0, 10, 7);
        SetRange(setup_.General(GeneralSetting::Fuel), 1.0, 1.0, 120, 40);
    }
    VehicleSetup setup_;
};

// Index 5 gives 0.15 m, just short of the minimum, so the rear right goes to index 6, 0.16 m. The
// rear left stays at 0.12 m, which shows that only one side is forced here.
TEST_F(SetupRulesTest, OffARoadCourseTheRearRightAndTheCompoundAreForced) {
    setup_.raceRules.roadCourse = false;
    setup_.NormaliseSettings(kSetupAll, kSetupAll);
    // The first index at or above 0.1523746 m.
    EXPECT_EQ(setup_.Wheel(3, WheelSetting::RideHeight).index, 6);
    EXPECT_EQ(setup_.Wheel(2, WheelSetting::RideHeight).index, 2);
    EXPECT_EQ(setup_.General(GeneralSetting::TireCompound).index, 0);
    // Front right follows front left + rear right - rear left: 0.12 + 0.16 - 0.12.
    EXPECT_EQ(setup_.Wheel(1, WheelSetting::RideHeight).index, 6);
    // The test day keeps the fuel.
    EXPECT_EQ(setup_.General(GeneralSetting::Fuel).index, 40);
}

TEST_F(SetupRulesTest, OnARoadCourseTheHigherRearSideIsRaisedWhenBothAreLow) {
    setup_.raceRules.roadCourse = true;
    setup_.raceRules.testDay = false;
    // Puts the rear left at 0.13 m against 0.12 m on the right, so it is the higher side and the
    // one to be raised. With equal heights the test could not tell which side the rule prefers.
    setup_.Wheel(2, WheelSetting::RideHeight).index = 3;
    setup_.NormaliseSettings(kSetupAll, kSetupAll);
    EXPECT_EQ(setup_.Wheel(2, WheelSetting::RideHeight).index, 6);
    EXPECT_EQ(setup_.Wheel(3, WheelSetting::RideHeight).index, 2);
    EXPECT_EQ(setup_.General(GeneralSetting::TireCompound).index, 2);
    // Outside a test day the fuel is forced to its last index, 120 - 1.
    EXPECT_EQ(setup_.General(GeneralSetting::Fuel).index, 119);
    // Once one side is high enough, lowering the other raises nothing.
    setup_.symmetric = 0;
    // Symmetry has to be off by now: both rear wheels have equal ranges, so the 0 would otherwise
    // be copied to wheel 2 and undo the height that satisfies the rule.
    setup_.SetWheelSetting(3, WheelSetting::RideHeight, 0);
    EXPECT_EQ(setup_.Wheel(3, WheelSetting::RideHeight).index, 0);
}

TEST_F(SetupRulesTest, RearSpoilerAngleOfTheRaceChoosesTheNearestWing) {
    setup_.raceRules.hasRearSpoilerAngle = true;
    setup_.raceRules.rearSpoilerAngle = 12.3;
    setup_.SetGeneralSetting(GeneralSetting::RW, 9);
    // The wing values are 10 + index, so 12.3 is nearest to 12 at index 2, and the requested 9 is
    // overridden. With rules off the same request goes through.
    EXPECT_EQ(setup_.General(GeneralSetting::RW).index, 2);
    setup_.rules = 0;
    setup_.SetGeneralSetting(GeneralSetting::RW, 9);
    EXPECT_EQ(setup_.General(GeneralSetting::RW).index, 9);
}

TEST(VehicleSetupTest, ReadoutsAndDefaults) {
    VehicleSetup setup;
    EXPECT_FLOAT_EQ(setup.tireTemperatureReadout[3][2], 359.86f);
    EXPECT_FLOAT_EQ(setup.carTemperatureReadout, 293.16f);
    // Cleared first so that the flag checked below can only have been set by the readout setter.
    setup.tireTemperatureChanged[1] = 0;
    setup.SetTireTemperatureReadout(1, 2, 370.0f);
    EXPECT_FLOAT_EQ(setup.tireTemperatureReadout[1][2], 370.0f);
    EXPECT_EQ(setup.tireTemperatureChanged[1], 1);

    SetRange(setup.General(GeneralSetting::FW), 0.0, 1.0, 10, 4);
    setup.StoreDefaults();
    setup.General(GeneralSetting::FW).index = 8;
    setup.sliders[0] = 0.9f;
    setup.dirty = 0;
    setup.ResetToDefaults();
    EXPECT_EQ(setup.General(GeneralSetting::FW).index, 4);
    // 0.5 is the slider position that maps to the default index, so resetting the sliders along
    // with the indexes keeps the two in agreement.
    EXPECT_FLOAT_EQ(setup.sliders[0], 0.5f);
    EXPECT_EQ(setup.dirty, 1);
}

// A pair is (driving, driven) teeth and its ratio is driven / driving. The shortest gear has the
// largest ratio, so 37/13 = 2.85 sorts ahead of 31/15 = 2.07 although the file lists it second.
TEST(GearFileTest, PairsAreSortedShortestFirstAndRatiosGuarded) {
    TempDir dir;
    const std::string path =
        dir.Write("gears.ini", "[GEAR_RATIOS]\nRatio=(15,31)\nRatio=(13,37)\nratio=(x,3)\n"
                               "Ratio=(0,20)\n\n"
                               "[FINAL_DRIVE]\nRatio=(10,38)\nBevel=(20,40)\n");
    VehicleSetup setup;
    ASSERT_EQ(setup.LoadGearFile(path.c_str()), 0);
    const GearRatioTable& table = setup.gearTable;
    ASSERT_EQ(table.GearCount(), 3); // the line that does not parse is not a pair
    EXPECT_EQ(table.GetGearTeeth(0, 0), 13);
    EXPECT_EQ(table.GetGearTeeth(0, 1), 37);
    EXPECT_EQ(table.GetGearTeeth(1, 1), 31);
    EXPECT_EQ(table.GetGearTeeth(2, 0), 0); // no driving teeth sorts last
    // An index past the last pair reads as 0 teeth.
    EXPECT_EQ(table.GetGearTeeth(5, 0), 0);
    EXPECT_EQ(setup.General(GeneralSetting::Gear4).count, 3);
    EXPECT_EQ(setup.General(GeneralSetting::Reverse).count, 3);
    EXPECT_EQ(setup.General(GeneralSetting::FinalDrive).count, 1);

    setup.General(GeneralSetting::Gear1).index = 1;
    // The overall ratio is gear x final drive x bevel: 31/15 x 38/10 x 40/20, about 15.7. Reverse
    // uses the same product with its sign turned.
    EXPECT_DOUBLE_EQ(setup.GetGearRatio(GeneralSetting::Gear1), 31.0 / 15.0 * 3.8 * 2.0);
    setup.General(GeneralSetting::Reverse).index = 0;
    EXPECT_DOUBLE_EQ(setup.GetGearRatio(GeneralSetting::Reverse), -37.0 / 13.0 * 3.8 * 2.0);
    EXPECT_DOUBLE_EQ(setup.GetFinalDriveRatio(), 3.8 * 2.0);
    // Selects the pair with no driving teeth. Its ratio is reported as 0 instead of dividing by
    // zero, and a setting that is not a gear gives 0 as well.
    setup.General(GeneralSetting::Gear2).index = 2;
    EXPECT_EQ(setup.GetGearRatio(GeneralSetting::Gear2), 0.0);
    EXPECT_EQ(setup.GetGearRatio(GeneralSetting::Pitstop1), 0.0);
}

TEST(GearFileTest, AMissingFileOrBevelKeepsTheBevel) {
    TempDir dir;
    VehicleSetup setup;
    EXPECT_EQ(setup.gearTable.bevel.a, 30);
    EXPECT_EQ(setup.gearTable.bevel.b, 42);
    const std::string path = dir.Write("g.ini", "[FINAL_DRIVE]\nRatio=(10,38)\n");
    ASSERT_EQ(setup.LoadGearFile(path.c_str()), 0);
    EXPECT_EQ(setup.gearTable.bevel.b, 42);
    EXPECT_EQ(setup.LoadGearFile(dir.File("none.ini").c_str()), -1);
    // A failed load does not keep the earlier pairs: the one final drive read above is gone, its
    // setting has no choices and the ratio falls to 0.
    EXPECT_EQ(setup.gearTable.FinalCount(), 0);
    EXPECT_EQ(setup.General(GeneralSetting::FinalDrive).count, 0);
    EXPECT_EQ(setup.GetFinalDriveRatio(), 0.0);
}

TEST(GearFileTest, ASectionGivenTwiceKeepsItsLastOccurrenceWithinItsStore) {
    TempDir dir;
    // The first occurrence is longer than the last: the store is sized by the last.
    const std::string path =
        dir.Write("twice.ini", "[GEAR_RATIOS]\nRatio=(10,30)\nRatio=(11,30)\nRatio=(12,30)\n"
                               "Ratio=(13,30)\n\n[FINAL_DRIVE]\nRatio=(10,40)\n\n"
                               "[GEAR_RATIOS]\nRatio=(20,30)\nRatio=(21,30)\n");
    VehicleSetup setup;
    ASSERT_EQ(setup.LoadGearFile(path.c_str()), 0);
    ASSERT_EQ(setup.gearTable.GearCount(), 2);
    EXPECT_EQ(setup.gearTable.GetGearTeeth(0, 0), 20);
    EXPECT_EQ(setup.gearTable.GetGearTeeth(1, 0), 21);
    // The final drive section stands between the two gear sections and must survive the second one
    // replacing the first.
    EXPECT_EQ(setup.gearTable.FinalCount(), 1);
}

} // namespace
