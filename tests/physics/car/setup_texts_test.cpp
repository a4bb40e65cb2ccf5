/*
 * Checks the texts the garage shows for each setting and readout, in metric and imperial units and
 * with translated words. The fixture supplies setup_ and context_; the helper Text selects a unit
 * system, rebuilds the unit labels and formats one setting into its own text record. ExpectTexts
 * runs that twice for a row of the table. Later tests change display flags, values or the
 * dictionary directly and format again, so within a test the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dict.h"
#include "demo_garage_fixture.h"

namespace {

// Group number for settings of the whole car; groups 0 to 3 are the wheels.
constexpr int kGeneral = kSetupGroupGeneral;

// One setting of the demo car at a chosen index, and its text in metric and in imperial units.
struct TextCase {
    const char* what;
    // A wheel number or kGeneral; it decides whether index is read as a WheelSetting or a
    // GeneralSetting.
    int group;
    int index;
    // Position among the setting's choices, not the value shown: front wing choice 7 reads "8",
    // rear wing choice 8 reads "12 deg".
    int choice;
    const char* metric;
    const char* imperial;
};

class GarageTextsTest : public DemoGarageTest {
protected:
    // The base class runs first so that its preparation can't overwrite the factor set here. Laps
    // come from litres times this factor: 100 L x 0.04 gives 4 laps, and 60 L gives 2.4, shown as
    // 2.
    void SetUp() override {
        DemoGarageTest::SetUp();
        // A fuel factor of its own, so that the laps do not hang on the track's fuel use.
        setup_.fuelFactor = 0.04;
    }

    // The text of (group, index) in the unit system (0 metric, 1 imperial).
    std::string Text(int group, int index, int units) {
        // The labels are stored in the setup, so they have to be rebuilt after each change of unit
        // system and before formatting; otherwise the number would appear with the old unit.
        setup_.unitSystem = units;
        setup_.SetUnitLabels(context_.words);
        SetupSetting* setting = setup_.Setting(group, index);
        if (group == kGeneral) {
            setup_.FormatGeneralSetting(index, context_);
        } else {
            setup_.FormatWheelSetting(group, index);
        }
        // Returned as a std::string copy, because the next formatting of the same setting
        // overwrites the record.
        return setting->text;
    }

    void ExpectTexts(const TextCase& c) {
        SCOPED_TRACE(c.what);
        // The choice stays in place for the following rows. The final drive row selects 3.8 x 1.4
        // = 5.32, and the gear rows after it multiply by that: first gear 39/11 = 3.545 gives
        // 18.86 overall.
        setup_.Setting(c.group, c.index)->index = c.choice;
        EXPECT_EQ(Text(c.group, c.index, 0), c.metric);
        EXPECT_EQ(Text(c.group, c.index, 1), c.imperial);
    }
};

TEST_F(GarageTextsTest, EverySettingOfTheDemoCarShowsItsValueInThePlayersUnits) {
    const TextCase cases[] = {
        {"camber", 0, WheelSetting::Camber, 20, "-2.5 deg", "-2.5 deg"},
        {"pressure", 0, WheelSetting::Pressure, 30, "130 kPa", "18.9 psi"},
        {"highest pressure", 2, WheelSetting::Pressure, 60, "160 kPa", "23.2 psi"},
        {"ride height", 0, WheelSetting::RideHeight, 4, "3.0 cm", "1.181 in"},
        {"packer", 3, WheelSetting::Packer, 5, "1.0 cm", "0.394 in"},
        {"spring", 0, WheelSetting::Spring, 12, "210 N/mm", "1199 lbs/in"},
        {"slow bump", 1, WheelSetting::SlowBump, 13, "5250 N/m/s", "30.0 lbs/in/s"},
        {"fast rebound", 3, WheelSetting::FastRebound, 10, "4000 N/m/s", "22.8 lbs/in/s"},
        {"brake disc", 2, WheelSetting::BrakeDisc, 4, "3.2 cm", "1.260 in"},
        {"brake pad", 0, WheelSetting::BrakePad, 2, "3", "3"},
        {"compound", kGeneral, GeneralSetting::TireCompound, 0, "Soft Compound", "Soft Compound"},
        {"wet compound", kGeneral, GeneralSetting::TireCompound, 2, "Wet Compound", "Wet Compound"},
        {"weight bias", kGeneral, GeneralSetting::CGRear, 10, "45.0:55.0", "45.0:55.0"},
        {"brake bias", kGeneral, GeneralSetting::RearBrake, 10, "60.0:40.0", "60.0:40.0"},
        {"wedge", kGeneral, GeneralSetting::Wedge, 0, "0.00 turns", "0.00 turns"},
        {"spring anti-roll bar", kGeneral, GeneralSetting::FrontAntiSway, 9, "130 N/mm", "742 lbs/in"},
        {"toe", kGeneral, GeneralSetting::RearToeIn, 8, "0.20 deg", "0.20 deg"},
        {"caster", kGeneral, GeneralSetting::LeftCaster, 8, "5.0 deg", "5.0 deg"},
        {"steering lock", kGeneral, GeneralSetting::SteerLock, 5, "15.0 deg", "15.0 deg"},
        {"front wing", kGeneral, GeneralSetting::FW, 7, "8", "8"},
        {"rear wing", kGeneral, GeneralSetting::RW, 8, "12 deg", "12 deg"},
        {"radiator as steps", kGeneral, GeneralSetting::Radiator, 2, "3", "3"},
        {"brake duct", kGeneral, GeneralSetting::BrakeDuct, 1, "2", "2"},
        {"brake pressure", kGeneral, GeneralSetting::BrakePressure, 30, "100%", "100%"},
        {"differential", kGeneral, GeneralSetting::DiffPower, 6, "30%", "30%"},
        {"preload", kGeneral, GeneralSetting::DiffPreload, 5, "6", "6"},
        {"lowest rev limit", kGeneral, GeneralSetting::RevLimit, 0, "18500", "18500"},
        {"highest rev limit", kGeneral, GeneralSetting::RevLimit, 2, "19000", "19000"},
        {"engine braking", kGeneral, GeneralSetting::EngineBrakingMap, 1, "1", "1"},
        {"final drive", kGeneral, GeneralSetting::FinalDrive, 2, "5.32:1", "5.32:1"},
        // Reverse as a positive ratio, each gear as its pair's ratio and the overall one with 38/10 x 42/30.
        {"reverse", kGeneral, GeneralSetting::Reverse, 0, "3.64 (19.35)", "3.64 (19.35)"},
        {"first gear", kGeneral, GeneralSetting::Gear1, 1, "3.55 (18.86)", "3.55 (18.86)"},
        {"top gear", kGeneral, GeneralSetting::Gear7, 44, "1.27 (6.77)", "1.27 (6.77)"},
        {"fuel", kGeneral, GeneralSetting::Fuel, 99, "100 L (4 laps)", "26.4 gal (4 laps)"},
        {"pit-stop fuel for a lap", kGeneral, GeneralSetting::Pitstop1, 3, "25 L (1 lap)",
         " 6.6 gal (1 lap)"},
        {"pit stops", kGeneral, GeneralSetting::NumPitstops, 1, "1", "1"},
    };
    for (const TextCase& c : cases) {
        ExpectTexts(c);
    }
}

TEST_F(GarageTextsTest, DisplayFlagsAndChoicesSwitchTheTextsTheyGovern) {
    // Without the car's flags the radiator shows its opening and the rear wing its angle; bit 0 makes the
    // wing a step number, bit 2 shows tooth counts.
    setup_.garageDisplayFlags = 0;
    // Choice 2 leaves the radiator 100 - 2 = 98 % open; with the car's own flags the same choice
    // reads "3".
    General(GeneralSetting::Radiator).index = 2;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Radiator, 0), "98%");
    setup_.garageDisplayFlags = 1;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::RW, 0), "9");
    // Tooth counts replace the ratios but describe the same gears: 38/10 x 42/30 is the 5.32 shown
    // elsewhere, and 11/39 times that gives 18.862.
    setup_.garageDisplayFlags = 4;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::FinalDrive, 0), "10/38 (bevel 30/42)");
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Gear1, 0), "11/39 (18.862)");

    // A disabled gear, pit-stop amounts beyond the number of stops and a car without a fuel factor.
    General(GeneralSetting::Gear7).enabled = 0;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Gear7, 0), "N/A");
    // The number of stops decides which amounts are shown. With one stop the second amount is N/A;
    // with two it appears and the third is still N/A.
    General(GeneralSetting::NumPitstops).index = 1;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Pitstop2, 0), "N/A");
    General(GeneralSetting::NumPitstops).index = 2;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Pitstop2, 0), "60 L (2 laps)");
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Pitstop3, 0), "N/A");
    // A factor of zero gives no lap count, so only the part in brackets becomes N/A and the litres
    // remain.
    setup_.fuelFactor = 0.0;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Fuel, 0), "90 L (N/A)");

    // A radiator value of 30 is 70 % open; bar anti-roll bars are diameters.
    SetupSetting& radiator = General(GeneralSetting::Radiator);
    // With a step of 0 the value equals the base at every index, so the test does not depend on
    // the index chosen earlier. The same trick serves the anti-roll bar and the rev limit below.
    radiator.base = 30.0;
    radiator.step = 0.0;
    // Clears the tooth-count flag set above, so that the radiator is again formatted without
    // display flags.
    setup_.garageDisplayFlags = 0;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Radiator, 0), "70%");
    // The anti-roll bar is now read as a length in metres instead of a stiffness: 0.0254 m is 2.54
    // cm or exactly 1 inch.
    setup_.springBasedAntiSway = 0;
    General(GeneralSetting::FrontAntiSway).base = 0.0254;
    General(GeneralSetting::FrontAntiSway).step = 0.0;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::FrontAntiSway, 0), "2.54 cm");
    EXPECT_EQ(Text(kGeneral, GeneralSetting::FrontAntiSway, 1), "1.000 in");
    // A rev limit below 1000 rpm keeps its thousands digit.
    General(GeneralSetting::RevLimit).base = 900.0 * 0.10471975511965977;
    General(GeneralSetting::RevLimit).step = 0.0;
    EXPECT_EQ(Text(kGeneral, GeneralSetting::RevLimit, 0), "0900");
}

TEST_F(GarageTextsTest, RideHeightsShowTheWedgeHalfOnEachDiagonalWheel) {
    // One turn at 0.02 m per turn is 2 cm, so each share is 1 cm. Wheel 1 then reads 1 cm less
    // than wheel 0 beside it, and wheel 2 reads 1 cm more than wheel 3. The packer of wheel 1
    // would show -1.0 cm if the wedge reached it too.
    SetupSetting& wedge = General(GeneralSetting::Wedge);
    wedge.base = 1.0;           // turns
    setup_.wedgePushrod = 0.02; // m per turn
    EXPECT_EQ(Text(0, WheelSetting::RideHeight, 0), "3.0 cm");
    EXPECT_EQ(Text(1, WheelSetting::RideHeight, 0), "2.0 cm");
    EXPECT_EQ(Text(2, WheelSetting::RideHeight, 0), "7.0 cm");
    EXPECT_EQ(Text(3, WheelSetting::RideHeight, 0), "6.0 cm");
    // The packer is a length without the wedge.
    EXPECT_EQ(Text(1, WheelSetting::Packer, 0), "0.0 cm");
}

TEST_F(GarageTextsTest, WordsComeFromTheDictionaryAndTextsStayWithinTheirRecord) {
    // context_ keeps only a pointer to this local dictionary, so it is valid just until the test
    // body ends. The words are sorted after the last Add and before the first text is formatted.
    Dictionary words;
    words.Add("Soft Compound", "Weich");
    words.Add("turns", "Umdrehungen");
    words.Add("deg", "Grad");
    words.Add("mm", "Millimeter-Einheit"); // the label holds 15 characters
    words.Add("laps", "Runden auf der langen Rennstrecke bei Regen und Nacht");
    words.Add("Unknown", "Unbekannt");
    words.Sort();
    context_.words = &words;

    EXPECT_EQ(Text(kGeneral, GeneralSetting::TireCompound, 0), "Weich");
    EXPECT_EQ(Text(kGeneral, GeneralSetting::Wedge, 0), "0.00 Umdrehungen");
    EXPECT_EQ(Text(kGeneral, GeneralSetting::SteerLock, 0), "15.0 Grad");
    // Text rebuilt the labels in metric units just before. "N/" and 13 characters of the long word
    // fill the 15 that fit.
    EXPECT_STREQ(setup_.unitLabels[VehicleSetup::kSpringLabel], "N/Millimeter-Ei");

    // A long word is cut where the record ends, and the next setting is untouched.
    const SetupSetting after = General(GeneralSetting::Fuel + 1);
    General(GeneralSetting::Fuel).index = 99;
    const std::string fuel = Text(kGeneral, GeneralSetting::Fuel, 0);
    // The expected text is cut to the record's size less one, since the last byte holds the
    // terminating zero. The check therefore follows kTextSize if that becomes smaller.
    EXPECT_EQ(fuel, std::string("100 L (4 Runden auf der langen Re").substr(0, SetupSetting::kTextSize - 1));
    EXPECT_EQ(fuel.size(), static_cast<size_t>(SetupSetting::kTextSize - 1));
    // The values are compared with a copy taken before formatting; a reference would compare the
    // neighbour with itself and miss an overrun.
    EXPECT_EQ(General(GeneralSetting::Fuel + 1).base, after.base);
    EXPECT_EQ(General(GeneralSetting::Fuel + 1).count, after.count);

    // A brand the game does not have.
    std::strcpy(setup_.tireBrandName, "Missing");
    // With an unknown brand there is no compound name to show, so the text falls back to
    // "Unknown", which the dictionary then translates.
    EXPECT_EQ(Text(kGeneral, GeneralSetting::TireCompound, 0), "Unbekannt");
}

TEST_F(GarageTextsTest, ReadoutsShowTemperaturesAndTheDiscInThePlayersUnits) {
    // Readouts are stored once in metres and kelvin and converted only when formatted, so both
    // rounds below use the same data. 363.16 K is 90 C or 194 F, and 0.0315 m is 3.15 cm or 1.240
    // in.
    setup_.SetWheelLengthReadout(1, 0.0315f);
    setup_.SetTireTemperatureReadout(1, 0, 353.16f); // 80 C
    setup_.SetTireTemperatureReadout(1, 1, 363.16f); // 90 C
    setup_.SetTireTemperatureReadout(1, 2, 378.16f); // 105 C
    struct {
        int units;
        const char* unit;
        const char* temperature;
        const char* disc;
        // Each temperature takes three characters, so 80 and 90 get a leading blank and the
        // columns stay aligned with 105.
        const char* tyres;
        const char* middle;
    } cases[] = {
        {0, " C.", "87 C.", "3.15 cm", " 80/ 90/105 C.", " 90"},
        {1, " F.", "188 F.", "1.240 in", "176/194/221 F.", "194"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        setup_.unitSystem = c.units;
        // Without a dictionary the built-in English units are used. The call still has to follow
        // the change of unitSystem.
        setup_.SetUnitLabels(nullptr);
        char text[64];
        setup_.FormatTemperatureUnit(text, sizeof text, nullptr);
        EXPECT_STREQ(text, c.unit);
        setup_.FormatTemperature(VehicleSetup::kColdTyreTemperature, text, sizeof text);
        EXPECT_STREQ(text, c.temperature);
        setup_.FormatWheelLength(1, text, sizeof text);
        EXPECT_STREQ(text, c.disc);
        // Formatting clears this flag, so it is set by hand in each round; otherwise the check for
        // 0 would pass in the second round whether or not the call cleared it.
        setup_.tireTemperatureChanged[1] = 1;
        setup_.FormatTireTemperatures(1, 3, text, sizeof text);
        EXPECT_STREQ(text, c.tyres);
        EXPECT_EQ(setup_.tireTemperatureChanged[1], 0);
        // A count of 1 shows the middle one of the three samples, not the first.
        setup_.FormatTireTemperatures(1, 1, text, sizeof text);
        EXPECT_STREQ(text, c.middle);
        // A short buffer gets what fits.
        setup_.FormatTireTemperatures(1, 3, text, 5);
        // Five bytes hold four characters and the terminating zero, so the metric text is cut to "
        // 80/".
        EXPECT_EQ(std::strlen(text), 4u);
    }
}

} // namespace
