#include "audio/name_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "temp_dir.h"

namespace {

constexpr char kCarA[] = "SEASONDATA\\VEHICLES\\A.VEH";
constexpr char kCarB[] = "SEASONDATA\\VEHICLES\\B.VEH";

// A catalogue of two cars, "Anna Bell" in car 1 (A.VEH) and "Carl Dee" in car 2 (B.VEH); the commentary
// folder holds Anna's pit-wall FB and TV SE forms and the forms of a driver "Guest" of no car.
class NameSamplesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSeason_ = gConfig.SeasonDataFolder();
        savedVehicles_ = gConfig.VehiclesFolder();
        savedPath_ = gPlayerFile.GetProfilePath();
        savedVehicle_ = gPlayerFile.vehicleFile.value.Text();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        dir_.Write("SeasonData/Vehicles/A.veh", "Number=\"1\"\nDriver=\"Anna Bell\"\n");
        dir_.Write("SeasonData/Vehicles/B.veh", "Number=\"2\"\nDriver=\"Carl Dee\"\n");
        for (const char* form : {"pwsAnna Bell_FB", "tvAnna Bell_SE", "tvGuest_FE"}) {
            dir_.Write(std::string("Audio/Commentary/") + form + ".wav", "RIFF");
        }
        ASSERT_EQ(gVehicleList.Scan(), 2);
        ASSERT_EQ(samples_.LoadDrivers(), 0);
    }
    void TearDown() override {
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gConfig.SetFolder(ConfigFolder::SeasonData, savedSeason_.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, savedVehicles_.c_str());
        gPlayerFile.SetProfilePath(savedPath_.c_str());
        gPlayerFile.vehicleFile.Set(savedVehicle_.c_str());
    }

    std::vector<int> InUse() {
        std::vector<int> flags;
        for (int i = 0; i < samples_.DriverCount(); ++i) {
            flags.push_back(samples_.GetDriver(i)->inUse);
        }
        return flags;
    }

    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    NameSampleList samples_;
    std::string savedSeason_;
    std::string savedVehicles_;
    std::string savedPath_;
    std::string savedVehicle_;
};

TEST_F(NameSamplesTest, EveryCatalogueDriverGetsTheFormsWhoseFilesExist) {
    ASSERT_EQ(samples_.DriverCount(), 2);
    const DriverSamples* anna = samples_.GetDriver(0);
    EXPECT_STREQ(anna->name.Text(), "Anna Bell");
    EXPECT_EQ(anna->catalogueIndex, 0);
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        const bool expected = form == 0 || form == 7;
        EXPECT_EQ(!anna->forms[form].Empty(), expected) << form;
    }
    EXPECT_EQ(std::string(anna->forms[0].file.Text()), "Audio\\Commentary\\pwsAnna Bell_FB.wav");
    const DriverSamples* carl = samples_.GetDriver(1);
    EXPECT_STREQ(carl->name.Text(), "Carl Dee");
    for (const NameForm& form : carl->forms) {
        EXPECT_TRUE(form.Empty());
    }
    EXPECT_EQ(samples_.GetDriver(2), nullptr);

    // An empty catalogue leaves no drivers.
    gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
    gVehicleList.Scan();
    EXPECT_EQ(samples_.LoadDrivers(), 1);
    EXPECT_EQ(samples_.DriverCount(), 0);
}

TEST_F(NameSamplesTest, TheDriverOfTheChosenVehicleIsTheOneInUse) {
    EXPECT_EQ(samples_.SelectDriverOfVehicle(kCarB), samples_.GetDriver(1));
    EXPECT_EQ(InUse(), (std::vector<int>{0, 1}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle("seasondata\\vehicles\\a.veh"), samples_.GetDriver(0));
    EXPECT_EQ(InUse(), (std::vector<int>{1, 0}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle("SEASONDATA\\VEHICLES\\NONE.VEH"), nullptr);
    EXPECT_EQ(InUse(), (std::vector<int>{0, 0}));
    EXPECT_EQ(samples_.SelectDriverOfVehicle(nullptr), nullptr);
}

TEST_F(NameSamplesTest, IndexOfFindsOrAddsDriversByNameAndCar) {
    struct Case {
        const char* label;
        const char* name;
        const char* vehicle;
        int index;
    };
    const Case cases[] = {
        {"a catalogue driver in its car", "carl dee", kCarB, 1},
        {"a catalogue driver in another car is added", "Anna Bell", kCarB, 2},
        {"and found again, whatever the car", "ANNA BELL", kCarA, 0},
        {"the added one in a third car", "Anna Bell", "SEASONDATA\\VEHICLES\\C.VEH", 2},
        {"a name with files of its own", "Guest", kCarA, 3},
        {"a name without any file", "Nobody", kCarA, -1},
        {"no name", nullptr, kCarA, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(samples_.IndexOf(c.name, c.vehicle), c.index) << c.label;
    }
    EXPECT_EQ(samples_.DriverCount(), 4);
    EXPECT_EQ(samples_.GetDriver(2)->catalogueIndex, -1);

    // The local player's name stands for the driver of the player's car.
    gPlayerFile.SetProfilePath("Save\\Zed\\Zed.PLR");
    gPlayerFile.vehicleFile.Set(kCarB);
    EXPECT_EQ(samples_.IndexOf("ZED", kCarB), 1);
}

} // namespace
