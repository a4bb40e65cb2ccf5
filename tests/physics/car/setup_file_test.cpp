/*
 * Saves car setups to .svm files, reads them back and moves the four basic sliders, checking the
 * resulting setting indices, flags and file text. A test starts with ReadCar, which gives setup_
 * and params_ the car's data; a test that needs a different car rewrites the car file before that
 * call. Reading back goes through VehicleParams::ReadFile in setup-file mode, mostly into a second
 * VehicleSetup so that old values in setup_ can't hide a loss. WriteFile depends on the dirty flag
 * unless it is forced, so tests set one or the other on purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "car_fixture.h"

namespace {

using SetupFileTest = CarFilesTest;

// Walks the text line by line; rfind with position 0 matches only at the start of a line, so a
// prefix further along does not count. A last line without a line feed still counts, and a closing
// line feed adds no empty line. For "ab\nb\na" and the prefix "a" the result is 2.
int CountLines(const std::string& text, const std::string& prefix) {
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

// Each kind of data gets a value of its own before saving: general and wheel settings, a slider,
// the notes and the symmetry flag. Wheels 0 and 3 are both changed, so mixing up the wheels would
// show in the comparison below.
TEST_F(SetupFileTest, ASavedSetupReadsBackOverItsCar) {
    ReadCar();
    setup_.symmetric = 0;
    setup_.SetGeneralSetting(GeneralSetting::FW, 3);
    setup_.SetGeneralSetting(GeneralSetting::Fuel, 40);
    setup_.SetGeneralSetting(GeneralSetting::FinalDrive, 2);
    setup_.SetGeneralSetting(GeneralSetting::Gear6, 17);
    setup_.SetWheelSetting(0, WheelSetting::Camber, 5);
    setup_.SetWheelSetting(3, WheelSetting::RideHeight, 12);
    setup_.sliders[2] = 0.25f;
    setup_.notes.Assign("dry, low fuel");
    const std::string path = dir_.File("saved.svm");
    ASSERT_EQ(setup_.WriteFile(path.c_str(), false), 0);
    EXPECT_EQ(setup_.dirty, 0);

    // The car file has to be read first: it sets up the settings whose indices the setup file then
    // selects. Using fresh objects means that a value missing from the saved file shows up as a
    // difference.
    VehicleParams params;
    VehicleSetup read;
    ASSERT_EQ(params.ReadFile(hdvPath_.c_str(), read, 0, VehicleFileContext()), 0);
    read.StoreDefaults();
    ASSERT_EQ(params.ReadFile(path.c_str(), read, VehicleParams::kModeSetupFile, VehicleFileContext()), 0);
    for (int i = 0; i < GeneralSetting::Count; ++i) {
        // A gear the car does not have is not saved.
        if (setup_.General(i).enabled) {
            EXPECT_EQ(read.General(i).index, setup_.General(i).index) << "general " << i;
        }
    }
    for (int wheel = 0; wheel < 4; ++wheel) {
        for (int k = 0; k < WheelSetting::Count; ++k) {
            EXPECT_EQ(read.Wheel(wheel, k).index, setup_.Wheel(wheel, k).index) << wheel << " " << k;
        }
    }
    EXPECT_EQ(read.General(GeneralSetting::Gear6).index, 17);
    EXPECT_STREQ(read.notes.Text(), "dry, low fuel");
    EXPECT_EQ(read.symmetric, 0);
    EXPECT_FLOAT_EQ(read.sliders[2], 0.25f);
    EXPECT_EQ(read.custom, 1);
    // The file is plain text with line feeds only, every section closed by an empty line.
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Ride is sliders[2], set to 0.25 above. The section names the sliders in the order of their
    // indices, with Downforce as 0 and Gearing as 3.
    const std::string ending =
        "[BASIC]\nDownforce=0.700000\nBalance=0.500000\nRide=0.250000\nGearing=0.500000\nCustom=1\n\n";
    // Stops the test if the text is too short; otherwise the unsigned subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

// WriteFile returns 0 both when it skips and when it writes, so the result alone can't tell the
// two apart. The test therefore looks for the file itself.
TEST_F(SetupFileTest, NothingIsWrittenForAnUnchangedSetupUnlessForced) {
    ReadCar();
    setup_.dirty = 0;
    const std::string path = dir_.File("same.svm");
    EXPECT_EQ(setup_.WriteFile(path.c_str(), false), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(setup_.WriteFile(path.c_str(), true), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The number of Notes lines is length / 128 + 1 in whole numbers: 300 characters give 128 + 128 +
// 44, so 3 lines, and exactly 128 give a full line and an empty one. Empty notes still write one
// line.
TEST_F(SetupFileTest, NotesAreWrittenInLinesOf128AndAlwaysReadBack) {
    const struct {
        const char* name;
        std::string notes;
        // Expected number of Notes lines in the file, not of line breaks in the text.
        int lines;
        std::string readBack;
    } cases[] = {
        {"empty", "", 1, ""},
        {"300 characters", std::string(300, 'n'), 3, std::string(300, 'n')},
        {"exactly one line", std::string(128, 'x'), 2, std::string(128, 'x')},
        // Quotes and line breaks would end the value early: they are written as ' and blanks.
        {"quotes and line breaks", "soft \"B\" tyres\nstiff\r\nrear", 1, "soft 'B' tyres stiff  rear"},
        {"comment marks stay", "a // b", 1, "a // b"},
    };
    ReadCar();
    for (const auto& c : cases) {
        // The same path serves every case, so each forced write must replace the previous notes
        // completely.
        setup_.notes.Assign(c.notes.c_str());
        const std::string path = dir_.File("notes.svm");
        ASSERT_EQ(setup_.WriteFile(path.c_str(), true), 0) << c.name;
        EXPECT_EQ(CountLines(ReadAll(path), "Notes=\""), c.lines) << c.name;
        // Starts empty for each case, so notes left from the case before can't pass as read back.
        // The car's settings are not loaded here because only the notes are compared.
        VehicleSetup read;
        ASSERT_EQ(params_.ReadFile(path.c_str(), read, VehicleParams::kModeSetupFile, VehicleFileContext()),
                  0)
            << c.name;
        EXPECT_EQ(std::string(read.notes.Text()), c.readBack) << c.name;
    }
}

TEST_F(SetupFileTest, OnlyEnabledGearsAreWrittenAndNeverBelowTheGearBefore) {
    std::string text = HdvText();
    // 14 is the length of "ForwardGears=6". The text has to be changed and written before ReadCar,
    // which takes the number of gears from it.
    text.replace(text.find("ForwardGears=6"), 14, "ForwardGears=5");
    dir_.Write("car/car.hdv", text);
    ReadCar();
    // Second gear is put one step below first on purpose. Saving raises it to first gear's index,
    // 2 to 3, and does so in the setup in memory as well as in the file.
    setup_.General(GeneralSetting::Gear1).index = 3;
    setup_.General(GeneralSetting::Gear2).index = 2;
    const std::string path = dir_.File("gears.svm");
    ASSERT_EQ(setup_.WriteFile(path.c_str(), true), 0);
    const std::string written = ReadAll(path);
    // Searching for both lines as one string also checks that the gears stand next to each other
    // in ascending order.
    EXPECT_NE(written.find("Gear1Setting=3\nGear2Setting=3\n"), std::string::npos);
    EXPECT_EQ(setup_.General(GeneralSetting::Gear2).index, 3);
    EXPECT_NE(written.find("Gear5Setting="), std::string::npos);
    EXPECT_EQ(written.find("Gear6Setting="), std::string::npos);
}

TEST_F(SetupFileTest, AFailedSaveKeepsTheOldFileAndTheDirtyFlag) {
    ReadCar();
    const std::string path = dir_.File("kept.svm");
    setup_.notes.Assign("first");
    ASSERT_EQ(setup_.WriteFile(path.c_str(), true), 0);
    const std::string before = ReadAll(path);
    // The temporary file cannot be created where a folder of its name stands.
    std::filesystem::create_directory(path + ".TMP");
    // Tracing starts before the save that fails, so that its message is in the text checked at the
    // end.
    StartTraceLog();
    // Different notes make the new content differ from the old; with equal content, an overwritten
    // file would look like a kept one.
    setup_.notes.Assign("second");
    // Without the flag an unforced save returns 0 before it tries to open anything, and the
    // failure would not happen.
    setup_.dirty = 1;
    EXPECT_EQ(setup_.WriteFile(path.c_str(), false), -1);
    EXPECT_EQ(setup_.dirty, 1);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_NE(TraceText().find("Failed to open " + path + " for writing"), std::string::npos);
}

// Reading stores the Downforce slider but leaves the front wing at the index the file gives. If
// the slider were applied as SetBasicSetting does, it would derive the wing again and overwrite
// the 1.
TEST_F(SetupFileTest, BasicSettingsOfTheFileDoNotMoveTheDetailedOnes) {
    ReadCar();
    const std::string path =
        dir_.Write("basic.svm", "[FRONTWING]\nFWSetting=1\n\n[BASIC]\nDownforce=0.8\nCustom=1\n");
    ASSERT_EQ(params_.ReadFile(path.c_str(), setup_, VehicleParams::kModeSetupFile, VehicleFileContext()), 0);
    EXPECT_FLOAT_EQ(setup_.sliders[0], 0.8f);
    EXPECT_EQ(setup_.General(GeneralSetting::FW).index, 1);
}

// SetBasicSetting marks the setup dirty and clears custom, since the detailed settings now follow
// from the sliders. The calls build on each other: a slider keeps its position while the next one
// moves, and some settings depend on two sliders.
TEST_F(SetupFileTest, SlidersDeriveTheSettingsTheyGovern) {
    ReadCar();
    setup_.SetBasicSetting(0, 1.0f);
    EXPECT_EQ(setup_.custom, 0);
    EXPECT_EQ(setup_.dirty, 1);
    EXPECT_EQ(setup_.General(GeneralSetting::FW).index, 14);
    EXPECT_EQ(setup_.General(GeneralSetting::LeftFenderFlare).index, 2);

    setup_.SetBasicSetting(0, 0.5f);
    setup_.SetBasicSetting(1, 0.0f);
    EXPECT_EQ(setup_.General(GeneralSetting::RearBrake).index, 0);
    // Front anti-roll from (1 - B + R) / 2 = 0.75 with R = 0.5: 8 + round(12 x 0.5).
    EXPECT_EQ(setup_.General(GeneralSetting::FrontAntiSway).index, 14);
    EXPECT_EQ(setup_.General(GeneralSetting::RearAntiSway).index, 3);
    // Ride moves the springs and dampers of every wheel.
    setup_.SetBasicSetting(2, 0.0f);
    // Spring and slow bump drop to the bottom with the slider, while camber on wheel 1 stands at
    // 10 after the same call and so does not follow them down.
    EXPECT_EQ(setup_.Wheel(0, WheelSetting::Spring).index, 0);
    EXPECT_EQ(setup_.Wheel(0, WheelSetting::SlowBump).index, 0);
    EXPECT_EQ(setup_.Wheel(1, WheelSetting::Camber).index, 10);
}

TEST_F(SetupFileTest, GearingSliderScalesTheDefaultRatios) {
    ReadCar();
    const int defaults[] = {2, 5, 8, 10, 12, 14};
    // Half way: the default final drive and gears.
    setup_.SetBasicSetting(3, 0.5f);
    EXPECT_EQ(setup_.General(GeneralSetting::FinalDrive).index, 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(setup_.General(GeneralSetting::Gear1 + i).index, defaults[i]) << i;
    }
    // Both ratios are kept as numbers before the slider moves, because the next call changes the
    // gears they come from. A smaller ratio is a taller gear, hence the less-than checks for the
    // upper end.
    const double defaultTop = setup_.GetGearRatio(GeneralSetting::Gear6);
    const double defaultFirst = setup_.GetGearRatio(GeneralSetting::Gear1);

    // All the way up: the top gear as tall as the gear file allows; every gear taller than before.
    setup_.SetBasicSetting(3, 1.0f);
    EXPECT_LT(setup_.GetGearRatio(GeneralSetting::Gear6), defaultTop);
    EXPECT_LT(setup_.GetGearRatio(GeneralSetting::Gear1), defaultFirst);
    // All the way down: first gear as short as possible.
    setup_.SetBasicSetting(3, 0.0f);
    EXPECT_GT(setup_.GetGearRatio(GeneralSetting::Gear1), defaultFirst);
    // The indices must rise strictly, which is more than saving demands, where equal neighbours
    // pass. The loop runs to Gear7 although the car file lists six forward gears, so the unused
    // slot has to keep the order too.
    for (int i = GeneralSetting::Gear2; i <= GeneralSetting::Gear7; ++i) {
        EXPECT_GT(setup_.General(i).index, setup_.General(i - 1).index) << i;
    }
    // The sliders touch nothing else.
    EXPECT_EQ(setup_.General(GeneralSetting::Reverse).index, 0);
    EXPECT_EQ(setup_.General(GeneralSetting::DiffPreload).index, 5);
}

} // namespace
