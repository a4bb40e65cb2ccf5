/*
 * Exercises the pit stop menu of a vehicle: stepping through its values and lines, the texts it
 * shows, the tyre sets on offer and the laps of the planned stops. A test adjusts the fixture's
 * setup, the weather or the profile, then calls Pit, which sets the session type and fills slot
 * 0's pit state from that setup and brand. The order matters, because the menu counts and planned
 * stops are worked out in that call. Units and the lap limit are instead set afterwards, before
 * the call that formats the texts or asks for the next stop. The fixture resets the game, slot and
 * weather globals these steps share.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "game/game.h"
#include "game/plrfile.h"
#include "physics/car/vehicle_setup.h"
#include "physics/tire/tire_manager.h"
#include "session/game.h"
#include "temp_dir.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/pit_state.h"
#include "vehicle/vehicle_slot.h"

namespace {

// A brand of two dry compounds and a wet one.
const char* const kBrandFile = "[COMPOUND]\nName=\"Soft Compound\"\nWetWeather=0\n\n"
                               "[COMPOUND]\nName=\"Hard Compound\"\nWetWeather=0\n\n"
                               "[COMPOUND]\nName=\"Wet Compound\"\nWetWeather=1\n";

// Slot 0's pit state with a setup of 5 fuel values (10, 20 .. 50 litres, 30 chosen) and 8 rear-wing values
// (index 2 chosen), on the brand above.
class PitMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGame = Game();
        gDynMan.ResetAllSlots();
        brand_.Load(dir_.Write("brand.tbc", kBrandFile).c_str());
        // An item's amount is base + step * index, so index 2 stands for 10 + 10 * 2 = 30 litres
        // and the highest index, 4, for 50.
        SetupSetting& fuel = setup_.General(GeneralSetting::Fuel);
        fuel.base = 10.0;
        fuel.step = 10.0;
        fuel.count = 5;
        fuel.index = 2;
        SetupSetting& wing = setup_.General(GeneralSetting::RW);
        wing.base = 0.0;
        wing.step = 1.0;
        wing.count = 8;
        wing.index = 2;
        savedUnits_ = gPlayerFile.measurementUnits.value;
        savedOffset_ = gPlayerFile.raceStintOffset.value;
        gPlayerFile.raceStintOffset.value = 0;
        gWeather.rain = 0.0f;
    }
    void TearDown() override {
        gPlayerFile.measurementUnits.value = savedUnits_;
        gPlayerFile.raceStintOffset.value = savedOffset_;
        gWeather.rain = 0.0f;
        gSessionRules.lapLimit = INT32_MAX;
        slot().scoring.Reset();
        slot().vehicle.pit.Reset();
        gDynMan.ResetAllSlots();
        gGame = Game();
    }

    static VehicleSlot& slot() { return gDynMan.slots[0]; }
    VehiclePitState& Pit(int session, int compound = 0) {
        // The session type comes first because InitFromVehicle chooses the tyre sets by it. The
        // result is slot 0's own state each time, so a second call in a test also changes what an
        // earlier reference shows.
        gGame.sessionType = session;
        VehiclePitState& pit = slot().vehicle.pit;
        pit.Reset();
        pit.InitFromVehicle(setup_, &brand_, compound);
        return pit;
    }

    TempDir dir_;
    TireBrand brand_;
    VehicleSetup setup_;
    decltype(gPlayerFile.measurementUnits.value) savedUnits_{};
    int32_t savedOffset_ = 0;
};

TEST_F(PitMenuTest, FuelAndWingStopAtTheirEndsTheOtherItemsWrap) {
    VehiclePitState& pit = Pit(kSessionPractice1);
    // With both switched on, these two items have the values 0 and 1 that the cases below wrap
    // between.
    pit.SetStopGoItem(true);
    pit.SetDamageRepair(true);
    struct Case {
        int item;
        int start;
        int steps; // positive: NextMenuValue, negative: PrevMenuValue
        int expected;
    };
    // Practice: soft and hard offered (no rain), so TYRES has "No Change" and two sets.
    for (const Case& c :
         {Case{VehiclePitState::kItemFuel, 3, 3, 4}, Case{VehiclePitState::kItemFuel, 1, -3, 0},
          Case{VehiclePitState::kItemWing, 6, 2, 7}, Case{VehiclePitState::kItemStopGo, 1, 1, 0},
          Case{VehiclePitState::kItemStopGo, 0, -1, 1}, Case{VehiclePitState::kItemDamage, 1, 1, 0},
          Case{VehiclePitState::kItemTyres, 2, 1, 0}, Case{VehiclePitState::kItemTyres, 0, -1, 2}}) {
        pit.menu[c.item].valueIndex = c.start;
        // One step per call, so the end of the range is met on the way: fuel from 3 with three
        // steps reaches 4 and stays, while tyres with three values go from 2 back to 0.
        for (int k = 0; k < std::abs(c.steps); ++k) {
            if (c.steps > 0) {
                pit.NextMenuValue(c.item);
            } else {
                pit.PrevMenuValue(c.item);
            }
        }
        EXPECT_EQ(pit.menu[c.item].valueIndex, c.expected)
            << GetPitMenuItemName(c.item) << " from " << c.start;
    }
    // The valid items are 0 to 4; a number past them gives this text instead of reading beyond the
    // names.
    EXPECT_STREQ(GetPitMenuItemName(5), "ERROR");
}

TEST_F(PitMenuTest, CursorSkipsSingleValueLinesAndStopsAfterOnePass) {
    VehiclePitState pit;
    for (PitMenuItem& item : pit.menu) {
        item.count = 1;
    }
    // No line has two values: the cursor stays where it is instead of looking for ever.
    EXPECT_EQ(pit.NextMenuLine(2, true), 2);
    EXPECT_EQ(pit.NextMenuLine(2, false), 2);
    pit.menu[VehiclePitState::kItemFuel].count = 5;
    pit.menu[VehiclePitState::kItemWing].count = 3;
    EXPECT_EQ(pit.NextMenuLine(1, true), 3);
    EXPECT_EQ(pit.NextMenuLine(3, true), 1);
    EXPECT_EQ(pit.NextMenuLine(1, false), 3);
    EXPECT_EQ(pit.NextMenuLine(4, true), 1);
}

TEST_F(PitMenuTest, MenuTextsShowLitresOrGallonsLapsWingChangeAndPenalty) {
    setup_.fuelFactor = 0.5;
    VehiclePitState& pit = Pit(kSessionRace);
    pit.menu[VehiclePitState::kItemWing].valueIndex = 4;
    slot().scoring.AddStopGoPenalty(10);
    pit.SetDamageRepair(true);
    gPlayerFile.measurementUnits.value = 0;
    pit.FormatMenuValues();
    // 30 litres at 0.5 laps per litre last 15 laps.
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemFuel].text, "30/15");
    // The wing is shown counted from one, with its change against the setup in brackets: index 4
    // reads 5, two above the setup's index 2.
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemWing].text, "5 (+2)");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemDamage].text, "Repair");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemStopGo].text, "Yes/3");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemTyres].text, "Soft Compound");

    gPlayerFile.measurementUnits.value = 1;
    pit.menu[VehiclePitState::kItemWing].valueIndex = 1;
    pit.NextMenuValue(VehiclePitState::kItemDamage);
    pit.menu[VehiclePitState::kItemTyres].valueIndex = 0;
    slot().scoring.ServePenalty();
    // The texts are stored in the items, so they have to be formatted again after the units,
    // values or penalty change.
    pit.FormatMenuValues();
    // 30 litres are about 7.93 US gallons, shown with one decimal and padded in front; the laps
    // stay at 15 because they do not depend on the unit.
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemFuel].text, " 7.9/15");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemWing].text, "2 (-1)");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemDamage].text, "Do Not Repair");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemStopGo].text, "N/A");
    EXPECT_STREQ(pit.menu[VehiclePitState::kItemTyres].text, "No Change");
}

TEST_F(PitMenuTest, TyreSetsFollowTheLockedCompoundAndTheRain) {
    struct Case {
        int session;
        float rain;
        int compound; // on the car
        int sets;     // offered
        int chosen;   // the TYRES value of the compound on the car
    };
    // Practice offers both dry sets; from qualifying the soft one on the car is the only dry set; wet sets
    // come in qualifying only with rain, in the race always.
    for (const Case& c : {Case{kSessionPractice1, 0.0f, 1, 2, 2}, Case{kSessionPractice1, 0.5f, 0, 3, 1},
                          Case{kSessionQualify, 0.0f, 0, 1, 1}, Case{kSessionQualify, 0.3f, 0, 2, 1},
                          Case{kSessionRace, 0.0f, 0, 2, 1}}) {
        gWeather.rain = c.rain;
        VehiclePitState& pit = Pit(c.session, c.compound);
        // Value 0 is "No Change", so the item has one value more than there are sets, and a
        // compound's value is one above its place among them: compound 1 in practice is value 2.
        EXPECT_EQ(pit.menu[VehiclePitState::kItemTyres].count, c.sets + 1) << c.session << " " << c.rain;
        EXPECT_EQ(pit.menu[VehiclePitState::kItemTyres].valueIndex, c.chosen) << c.session;
        // The lock starts with qualifying and relies on the session constants rising from practice
        // to the race; before that, -1 means that no compound is locked.
        EXPECT_EQ(pit.lockedCompound, c.session >= kSessionQualify ? c.compound : -1);
    }
    VehiclePitState& pit = Pit(kSessionRace, 0);
    EXPECT_EQ(pit.TyreCompoundOf(1), 3);
    // In the race the hard set is not offered, so value 2 is the wet one. "No Change" and a value
    // past the last set both give 0.
    EXPECT_EQ(pit.TyreCompoundOf(2), 5);
    EXPECT_EQ(pit.TyreCompoundOf(0), 0);
    EXPECT_EQ(pit.TyreCompoundOf(3), 0);
    // The code is taken from the name without regard to case.
    EXPECT_EQ(ParseTyreCompound("monsoon compound"), 6);
    EXPECT_EQ(ParseTyreCompound("Intermediate Compound"), 4);
    EXPECT_EQ(ParseTyreCompound("Slicks"), 1);
}

TEST_F(PitMenuTest, PlannedStopsFollowTheFuelOfEachStint) {
    setup_.General(GeneralSetting::NumPitstops).count = 4;
    setup_.General(GeneralSetting::NumPitstops).index = 2;
    // The Pitstop settings hold the fuel index to fill to at each stop: 4 is 50 litres and 1 is 20
    // litres.
    setup_.General(GeneralSetting::Pitstop1).count = 5;
    setup_.General(GeneralSetting::Pitstop1).index = 4;
    setup_.General(GeneralSetting::Pitstop2).count = 5;
    setup_.General(GeneralSetting::Pitstop2).index = 1;
    setup_.fuelFactor = 0.5; // laps per litre
    gPlayerFile.raceStintOffset.value = 1;
    VehiclePitState& pit = Pit(kSessionRace);
    // 30 litres: 15 laps less 1; then 50 litres: 25 more less 1; then 20 litres: 10 more less 1.
    ASSERT_EQ(pit.plannedStopCount, 2);
    EXPECT_EQ(pit.plannedStops[0].lap, 14);
    EXPECT_EQ(pit.plannedStops[1].lap, 38);
    // This entry lies past plannedStopCount and marks the lap on which the fuel of the last stint
    // ends, less the offset.
    EXPECT_EQ(pit.plannedStops[2].lap, 47);
    EXPECT_EQ(pit.plannedStops[0].fuelIndex, 4);

    gSessionRules.lapLimit = 40;
    slot().scoring.laps = 0;
    EXPECT_EQ(pit.NextPlannedStopLap(), 14);
    // Only a stop after the laps already done counts, so at lap 14 the answer moves on from 14 to
    // 38.
    slot().scoring.laps = 14;
    EXPECT_EQ(pit.NextPlannedStopLap(), 38);
    gSessionRules.lapLimit = 38;
    EXPECT_EQ(pit.NextPlannedStopLap(), -1) << "a stop at the lap limit is no stop";

    // Without a known fuel use the stops lie far beyond any race.
    setup_.fuelFactor = 0.0;
    VehiclePitState& unknown = Pit(kSessionRace);
    // Each stint counts as 1024 laps, and the stint offset of 1 is not taken off.
    EXPECT_EQ(unknown.plannedStops[0].lap, 1024);
    EXPECT_EQ(unknown.plannedStops[1].lap, 2048);
    EXPECT_EQ(unknown.plannedStops[2].lap, 3072);
}

TEST_F(PitMenuTest, FuelAmountRoundsToTheNearestValueWithinTheItem) {
    VehiclePitState& pit = Pit(kSessionRace);
    struct Case {
        float litres;
        int index;
    };
    // The index is (litres - 10) / 10, rounded and held within 0 to 4: 24 gives 1.4 and so 1, 26
    // gives 1.6 and so 2, and 400 gives 39 and is held at 4.
    for (const Case& c : {Case{24.0f, 1}, Case{26.0f, 2}, Case{-5.0f, 0}, Case{400.0f, 4}}) {
        pit.SetFuelAmount(c.litres);
        EXPECT_EQ(pit.menu[VehiclePitState::kItemFuel].valueIndex, c.index) << c.litres;
    }
    // Depends on the last case above, which left the index at 4; the 50 litres below are 10 + 10 *
    // 4.
    pit.SetFuelAmount(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(pit.menu[VehiclePitState::kItemFuel].valueIndex, 4) << "no number changes nothing";
    EXPECT_FLOAT_EQ(pit.FuelTarget(), 50.0f);
}

} // namespace
