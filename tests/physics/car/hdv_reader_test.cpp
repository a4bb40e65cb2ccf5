/*
 * Writes car description files into a test folder, has the reader turn them into VehicleParams and
 * VehicleSetup, and checks the values that come out. The fixture holds the car's text, the folder
 * and one params_/setup_ pair. A test that needs a different car writes its altered text over
 * car/car.hdv before reading. The setup-file tests read the car first and then apply an .svm file
 * to the same pair, because what the file leaves out has to come from the car. Where messages
 * matter, the trace log is started before the read that should produce them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "car_fixture.h"
#include "physics/tire/tire_manager.h"

namespace hdv_reader_test {

namespace {

// Radians per degree (pi / 180) and radians per second per rpm (2 pi / 60), so 19000 rpm is about
// 1989.7 rad/s.
constexpr double kDeg = 0.017453292519943295;
constexpr double kRpm = 0.10471975511965977;

using HdvReaderTest = CarFilesTest;

// Changes the first occurrence in its own copy of the text. A missing pattern fails the test as
// well as leaving the text as it was, so a reworded car file cannot quietly turn a test into a
// read of the unaltered car. It uses EXPECT because gtest's ASSERT macros return void and do not
// compile in a function that returns a string.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_F(HdvReaderTest, ReadsTheCarWithItsEngineDamageAndGearFiles) {
    StartTraceLog();
    VehicleFileContext context;
    context.trackFuelUse = 2.0;
    context.fuelConsumptionMultiplier = 3;
    ReadCar(context);

    EXPECT_DOUBLE_EQ(params_.mass, 600.0);
    EXPECT_DOUBLE_EQ(params_.inertia[2], 120.0);
    EXPECT_DOUBLE_EQ(params_.cgHeight, 0.25);
    EXPECT_DOUBLE_EQ(params_.wheels[0].undertray[2], 0.45);
    EXPECT_EQ(setup_.garageDisplayFlags, 4);
    EXPECT_DOUBLE_EQ(setup_.wedgePushrod, 0.01);
    EXPECT_DOUBLE_EQ(setup_.General(GeneralSetting::Fuel).Value(), 90.0);
    EXPECT_DOUBLE_EQ(setup_.General(GeneralSetting::CGRear).Value(), 0.55);
    EXPECT_STREQ(setup_.notes.Text(), "from the car");
    // Degrees and rpm are converted, Celsius made kelvin.
    EXPECT_NEAR(setup_.General(GeneralSetting::SteerLock).Value(), 15.0 * kDeg, 1e-15);
    // Zero needs an absolute tolerance. EXPECT_DOUBLE_EQ allows 4 units in the last place, which
    // around 0.0 is next to nothing, so a rounding error left by adding up steps would fail it.
    EXPECT_NEAR(setup_.General(GeneralSetting::FrontToeIn).Value(), 0.0, 1e-15);
    EXPECT_NEAR(setup_.General(GeneralSetting::RevLimit).Value(), 19000.0 * kRpm, 1e-9);
    EXPECT_DOUBLE_EQ(params_.wheels[0].brakeOptimumTemp, 923.16);
    EXPECT_DOUBLE_EQ(params_.wheels[0].brakeCooling[1], 0.0006);
    // A range is start, step and count, and the setting is an index into it. Camber has
    // (-4.0,0.1,41) with setting 10, so -4.0 + 10 * 0.1 = -3.0 degrees, which is then converted to
    // radians.
    EXPECT_NEAR(setup_.Wheel(0, WheelSetting::Camber).Value(), -3.0 * kDeg, 1e-15);
    EXPECT_EQ(setup_.General(GeneralSetting::LeftFenderFlare).index, 2);
    EXPECT_EQ(params_.springBasedAntiSway, 1);
    EXPECT_DOUBLE_EQ(params_.GetFrontAntiSway(setup_.General(GeneralSetting::FrontAntiSway).Value()),
                     130000.0);
    EXPECT_DOUBLE_EQ(params_.front3rd.bumpTravel, 0.02);
    EXPECT_EQ(params_.wheelDrive, 2); // "front" in lower case
    EXPECT_FLOAT_EQ(setup_.sliders[0], 0.7f);

    // The aerodynamic direction that pushes along the motion is reported and kept; rotations are absolute.
    EXPECT_EQ(params_.frontWingPresent, 1);
    EXPECT_DOUBLE_EQ(params_.frontWingResponse.fore[2], -0.1);
    EXPECT_DOUBLE_EQ(params_.frontWingResponse.rot[0], 10.0);
    EXPECT_DOUBLE_EQ(params_.frontWingResponse.rot[2], 30.0);

    // The files it names, found beside it in any letter case (the paths keep the default extensions); the
    // normal engine outside restrictor-plate races.
    EXPECT_EQ(std::string(params_.physicalModelFile.Text()), dir_.File("car/Model.PM"));
    EXPECT_EQ(std::string(params_.damageFile.Text()), dir_.File("car/Damage.INI"));
    EXPECT_EQ(std::string(params_.normalEngineFile.Text()), dir_.File("car/Engine.INI"));
    EXPECT_EQ(std::string(params_.restrictorPlateEngineFile.Text()), dir_.File("car/Plate.INI"));
    EXPECT_FLOAT_EQ(params_.damage.engine, 0.5f);
    EXPECT_DOUBLE_EQ(params_.engine.engineInertia, 0.07);
    EXPECT_EQ(params_.engine.torquePointCount, 3);
    EXPECT_DOUBLE_EQ(params_.engine.idleSpeed[1], 4200.0 * kRpm);
    // The context's trackFuelUse of 2.0 and multiplier of 3 both go into the divisor: 1 / 0.000264
    // is about 3787.9. Higher consumption therefore means a smaller factor.
    EXPECT_DOUBLE_EQ(setup_.fuelFactor, 1.0 / (1.0 * 4.4e-05 * 2.0 * 3));

    // Gears: six enabled, the seventh not; the final drive and gears choose from the gear file.
    EXPECT_EQ(setup_.gearTable.GearCount(), 20);
    EXPECT_EQ(setup_.General(GeneralSetting::FinalDrive).count, 3);
    EXPECT_EQ(setup_.CountForwardGears(), 6);
    EXPECT_EQ(setup_.General(GeneralSetting::Gear7).enabled, 0);
    EXPECT_EQ(setup_.General(GeneralSetting::Gear3).index, 8);
    // The total ratio is the product of three tooth pairs, about 3.077 * 3.8 * 1.4 = 16.37.
    EXPECT_DOUBLE_EQ(setup_.GetGearRatio(GeneralSetting::Gear1), 40.0 / 13.0 * 38.0 / 10.0 * 42.0 / 30.0);

    const std::string trace = TraceText();
    EXPECT_NE(trace.find("-z force applied when moving in -z direction"), std::string::npos);
    EXPECT_EQ(trace.find("-y force"), std::string::npos);
    // No brand manager: the brand is unknown.
    EXPECT_NE(trace.find("*.hdv file references unknown tire compound \"Test\""), std::string::npos);
}

TEST_F(HdvReaderTest, RestrictorPlateRacesReadThePlateEngineAndNamesOnlyReadsNothing) {
    VehicleFileContext plate;
    plate.restrictorPlate = true;
    ReadCar(plate);
    EXPECT_DOUBLE_EQ(params_.engine.engineInertia, 0.09);
    EXPECT_EQ(params_.engine.torquePointCount, 2);

    // Fresh objects are needed here: params_ already holds the plate engine's data, so the zeros
    // below would not show that a names-only read leaves the engine, damage and gear data alone.
    VehicleParams names;
    VehicleSetup setup;
    ASSERT_EQ(names.ReadFile(hdvPath_.c_str(), setup, VehicleParams::kModeNamesOnly, VehicleFileContext()),
              0);
    EXPECT_EQ(std::string(names.normalEngineFile.Text()), dir_.File("car/Engine.INI"));
    EXPECT_EQ(std::string(names.gearFile.Text()), dir_.File("car/Gears.INI"));
    EXPECT_EQ(std::string(names.damageFile.Text()), dir_.File("car/Damage.INI"));
    EXPECT_EQ(names.engine.torquePointCount, 0);
    EXPECT_EQ(names.engine.engineInertia, 0.0);
    EXPECT_FLOAT_EQ(names.damage.engine, 0.0f);
    EXPECT_EQ(setup.gearTable.GearCount(), 0);
}

// Data files are looked up through the game's finder; this one knows a shared folder only.
std::string gSharedFolder;
// The parts are joined without a separator, so gSharedFolder must end in a slash. An empty file
// counts as not found, just like a missing one, and path is written only on success. The folder is
// a global because none of the parameters carries the test's own state.
int FindShared(const char* name, const char* extension, const char*, TextBuffer& path) {
    const std::string candidate = gSharedFolder + name + extension;
    if (ReadAll(candidate).empty()) {
        return -1;
    }
    path.Assign(candidate.c_str());
    return 0;
}

TEST_F(HdvReaderTest, DataFilesComeThroughTheContextsFinder) {
    gSharedFolder = dir_.Path() + "/common/";
    dir_.Write("common/Engine.INI", "EngineInertia=0.5\n");
    VehicleFileContext context;
    context.findDataFile = FindShared;
    ReadCar(context);
    // 0.07 is the inertia in the engine file beside the car, so 0.5 shows that the finder's file
    // was the one read.
    EXPECT_DOUBLE_EQ(params_.engine.engineInertia, 0.5);
    // Nothing else is in the shared folder: those paths stay empty and their data at the defaults.
    EXPECT_STREQ(params_.gearFile.Text(), "");
    EXPECT_FLOAT_EQ(params_.damage.engine, 0.0f);
}

// The car's "Test" has to match TEST.tbc in spite of the letter case. The setup keeps the car's
// spelling while tireBrandName takes the file's, and the compound setting gets one choice for each
// of the three [COMPOUND] sections.
TEST_F(HdvReaderTest, TyreBrandIsLookedUpWithoutItsExtension) {
    dir_.Write("tyres/TEST.tbc",
               "[COMPOUND]\nName=\"A\"\n\n[COMPOUND]\nName=\"B\"\n\n[COMPOUND]\nName=\"C\"\n");
    TireManager tires;
    ASSERT_EQ(tires.LoadAll((dir_.Path() + "/tyres/").c_str()), 1);
    VehicleFileContext context;
    context.tires = &tires;
    StartTraceLog();
    ReadCar(context);
    EXPECT_STREQ(params_.tireBrand, "Test");
    EXPECT_STREQ(setup_.tireBrandName, "Test");
    EXPECT_STREQ(params_.tireBrandName.Text(), "TEST");
    EXPECT_EQ(setup_.General(GeneralSetting::TireCompound).count, 3);
    // The sum is made in uint32_t because unsigned arithmetic wraps around, whereas a signed
    // overflow would be undefined.
    EXPECT_EQ(params_.tireCheck,
              static_cast<int32_t>(static_cast<uint32_t>(tires.Brand(0).Checksum()) + 537133609u));
    EXPECT_EQ(TraceText().find("unknown tire compound"), std::string::npos);
}

TEST_F(HdvReaderTest, SectionsNeedTheirBlankLineAndMayRepeat) {
    std::string text = HdvText();
    // [BASIC] glued to the last wheel section: its keys are offered to that wheel and lost.
    text = Replace(text, "RideHeightSetting=8\n\n[BASIC]", "RideHeightSetting=8\n[BASIC]");
    // A section header inside a longer line still opens it; a second [GENERAL] is read as well.
    text += "\nsome words [GENERAL] more words\nMass=605.0\nMass=610.0\n";
    dir_.Write("car/car.hdv", text);
    ReadCar();
    // The car's [BASIC] section sets this slider to 0.7, so 0.5 is what remains when that section
    // is lost.
    EXPECT_FLOAT_EQ(setup_.sliders[0], 0.5f);
    EXPECT_EQ(setup_.custom, 1);
    // The last line read wins: 600 from the first [GENERAL], then 605, then 610. The inertia,
    // which the added section does not mention, survives it.
    EXPECT_DOUBLE_EQ(params_.mass, 610.0);
    EXPECT_DOUBLE_EQ(params_.inertia[0], 700.0);
}

TEST_F(HdvReaderTest, ASetupFileWithAnythingButSettingsIsRefusedWhole) {
    ReadCar();
    StartTraceLog();
    // The forbidden Mass line comes last, after settings that would be accepted on their own. The
    // old notes and wing index below therefore show that nothing from a refused file is kept, not
    // even the part before the offending line.
    const std::string bad = dir_.Write("bad.svm", "[GENERAL]\nNotes=\"new\"\n\n[FRONTWING]\nFWSetting=2\n\n"
                                                  "[GENERAL]\nMass=100.0\n");
    EXPECT_EQ(params_.ReadFile(bad.c_str(), setup_, VehicleParams::kModeSetupFile, VehicleFileContext()), -1);
    EXPECT_DOUBLE_EQ(params_.mass, 600.0);
    EXPECT_EQ(setup_.General(GeneralSetting::FW).index, 7);
    EXPECT_STREQ(setup_.notes.Text(), "from the car");
    EXPECT_NE(TraceText().find("bad.svm is an illegal .SVM file"), std::string::npos);

    // Both are cleared first, so that the ones expected below can come only from reading the file.
    setup_.symmetric = 0;
    setup_.custom = 0;
    const std::string good = dir_.Write("good.svm", "[FRONTWING]\nFWSetting=2\n\n[GENERAL]\nNotes=\"new\"\n");
    EXPECT_EQ(params_.ReadFile(good.c_str(), setup_, VehicleParams::kModeSetupFile, VehicleFileContext()), 0);
    EXPECT_EQ(setup_.General(GeneralSetting::FW).index, 2);
    EXPECT_STREQ(setup_.notes.Text(), "new");
    // Without "Symmetric" and "Custom" lines the setup is symmetric and custom.
    EXPECT_EQ(setup_.symmetric, 1);
    EXPECT_EQ(setup_.custom, 1);
    EXPECT_EQ(params_.ReadFile(dir_.File("none.svm").c_str(), setup_, 1, VehicleFileContext()), -1);
}

TEST_F(HdvReaderTest, SevenGearChoicesAreReSpreadOverSixGears) {
    ReadCar();
    const std::string svm = dir_.Write(
        "seven.svm", "[DRIVELINE]\nGear1Setting=1\nGear2Setting=3\nGear3Setting=5\nGear4Setting=7\n"
                     "Gear5Setting=9\nGear6Setting=11\nGear7Setting=13\n");
    ASSERT_EQ(params_.ReadFile(svm.c_str(), setup_, 1, VehicleFileContext()), 0);
    // t = 0, 1.2, 2.4, 3.6, 4.8, 6 over the seven choices 1, 3, ... 13.
    const int expected[] = {1, 3, 6, 8, 11, 13};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(setup_.General(GeneralSetting::Gear1 + i).index, expected[i]) << i;
    }
    EXPECT_EQ(setup_.CountForwardGears(), 6);
}

TEST_F(HdvReaderTest, ForwardGearsOutsideTheSevenSlotsAreLimited) {
    const struct {
        const char* value;
        int expected;
        bool reported;
    } cases[] = {{"9", 7, true}, {"-2", 0, true}, {"7", 7, false}};
    for (const auto& c : cases) {
        dir_.Write("car/car.hdv",
                   Replace(HdvText(), "ForwardGears=6", std::string("ForwardGears=") + c.value));
        // Each case needs its own log: the last one expects no report, after two that do expect
        // one.
        StartTraceLog();
        VehicleParams params;
        VehicleSetup setup;
        ASSERT_EQ(params.ReadFile(hdvPath_.c_str(), setup, 0, VehicleFileContext()), 0);
        EXPECT_EQ(params.forwardGears, c.expected) << c.value;
        EXPECT_EQ(setup.CountForwardGears(), c.expected) << c.value;
        // The pit stop setting must stay as the car file gave it, whatever the gear count was
        // limited to.
        EXPECT_EQ(setup.General(GeneralSetting::NumPitstops).index, 1) << c.value;
        // Comparing the two booleans checks both directions: a limited value must be reported and
        // a valid 7 must not be.
        EXPECT_EQ(TraceText().find("ForwardGears=") != std::string::npos, c.reported) << c.value;
    }
}

// More gear lines than gears (one key on many lines) never reaches past the seventh gear.
TEST_F(HdvReaderTest, ManyGearLinesStayWithinTheSevenGears) {
    ReadCar();
    std::string text = "[DRIVELINE]\n";
    // Twelve lines for one key, plus the Gear2 line, make thirteen gear lines for a car with six
    // gears.
    for (int i = 0; i < 12; ++i) {
        text += "Gear1Setting=0\n";
    }
    text += "Gear2Setting=4\n";
    const std::string svm = dir_.Write("many.svm", text);
    ASSERT_EQ(params_.ReadFile(svm.c_str(), setup_, 1, VehicleFileContext()), 0);
    EXPECT_EQ(setup_.General(GeneralSetting::NumPitstops).index, 1);
    EXPECT_EQ(setup_.General(GeneralSetting::Gear1).index, 0);
    EXPECT_EQ(setup_.CountForwardGears(), 6);
    // Each gear must have a strictly higher index than the one below it, so no two gears may share
    // a choice.
    for (int i = GeneralSetting::Gear2; i <= GeneralSetting::Gear6; ++i) {
        EXPECT_GT(setup_.General(i).index, setup_.General(i - 1).index) << i;
    }
}

// Letter case does not matter, but the quotes do. 0 stands for rear and is also the result for an
// unknown or unquoted name.
TEST_F(HdvReaderTest, WheelDriveTakesOnlyItsThreeNames) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"\"REAR\"", 0}, {"\"Four\"", 1}, {"\"front\"", 2}, {"\"sideways\"", 0}, {"RWD", 0}};
    for (const auto& c : cases) {
        dir_.Write("car/car.hdv",
                   Replace(HdvText(), "WheelDrive=\"front\"", std::string("WheelDrive=") + c.text));
        // New objects for each case, so that the 2 from "front" cannot carry over into the cases
        // after it.
        VehicleParams params;
        VehicleSetup setup;
        ASSERT_EQ(params.ReadFile(hdvPath_.c_str(), setup, 0, VehicleFileContext()), 0);
        EXPECT_EQ(params.wheelDrive, c.expected) << c.text;
    }
}

// Hostile vehicle files: cut anywhere, absurd counts and indices. Nothing may crash or read out of range.
TEST_F(HdvReaderTest, HostileFilesReadWithoutHarm) {
    const std::string full = HdvText();
    // Steps of 37 characters let the cuts fall at varying places within lines, keys and numbers.
    // The first cut leaves an empty file, which still reads successfully with everything at its
    // defaults.
    for (size_t cut = 0; cut < full.size(); cut += 37) {
        dir_.Write("car/car.hdv", full.substr(0, cut));
        VehicleParams params;
        VehicleSetup setup;
        ASSERT_EQ(params.ReadFile(hdvPath_.c_str(), setup, 0, VehicleFileContext()), 0) << cut;
        for (int i = 0; i < GeneralSetting::Count; ++i) {
            const SetupSetting& s = setup.General(i);
            // The rule that every general setting must keep: with no choices the index is 0,
            // otherwise it lies within 0 to count - 1. Code that indexes by a setting relies on
            // this.
            EXPECT_TRUE(s.count <= 0 ? s.index == 0 : (s.index >= 0 && s.index < s.count)) << cut << " " << i;
        }
    }
    std::string text =
        Replace(full, "FWRange=(0,1,15) FWSetting=7", "FWRange=(0,1,1e300) FWSetting=99999999999");
    text = Replace(text, "RadiatorRange=(0,1,5)", "RadiatorRange=(0,1,nan)");
    text = Replace(text, "CamberRange=(-4.0,0.1,41) CamberSetting=10",
                   "CamberRange=(-4.0,0.1,-5) CamberSetting=3");
    dir_.Write("car/car.hdv", text);
    VehicleParams params;
    VehicleSetup setup;
    ASSERT_EQ(params.ReadFile(hdvPath_.c_str(), setup, 0, VehicleFileContext()), 0);
    // A count of 1e300 and an index beyond any integer are refused as absurd, as if absent; the reader
    // names the first.
    EXPECT_EQ(setup.General(GeneralSetting::FW).count, 0);
    EXPECT_EQ(setup.General(GeneralSetting::FW).index, 0);
    EXPECT_EQ(params.fault.what, "FWRange=(0,1,1E300) is not a usable number");
    EXPECT_EQ(setup.General(GeneralSetting::Radiator).count, 0);
    EXPECT_EQ(setup.General(GeneralSetting::Radiator).index, 0);
    // A count of -5 leaves no valid choice, so the requested index 3 falls back to 0.
    EXPECT_EQ(setup.Wheel(0, WheelSetting::Camber).index, 0);
    // A file that does not exist is an error, unlike the empty one above.
    EXPECT_EQ(params.ReadFile(dir_.File("car/none.hdv").c_str(), setup, 0, VehicleFileContext()), -1);
}

TEST_F(HdvReaderTest, AeroEvaluatorsFollowTheirQuadratics) {
    ReadCar();
    float out[3];
    float lift = 0.0f;
    params_.GetFrontWingAero(7.0f, 0.1f, out, &lift);
    EXPECT_FLOAT_EQ(lift, -0.7f - 0.35f);
    EXPECT_FLOAT_EQ(out[2], 0.08f + 0.042f);
    // Parts the file does not describe give zeros.
    params_.GetRearWingAero(5.0f, out, &lift);
    EXPECT_EQ(lift, 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    params_.GetDiffuserDownforce(0.05f, &lift);
    EXPECT_EQ(lift, 0.0f);
    // Starts at a value other than zero, so that the zero expected below must have been written by
    // Evaluate.
    float drag = 1.0f;
    params_.leftFender.Evaluate(2.0f, &drag, &lift);
    EXPECT_EQ(drag, 0.0f);
}

} // namespace

} // namespace hdv_reader_test
