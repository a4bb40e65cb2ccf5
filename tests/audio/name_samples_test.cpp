#include "audio/name_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/commentary.h"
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

// A catalogue driver without a file takes the built-in name's stitch words (a file still wins); a name with
// two built-in parts takes the first row; a driver added by name never does.
TEST_F(NameSamplesTest, CatalogueDriversWithoutFilesTakeTheBuiltInNames) {
    dir_.Write("SeasonData/Vehicles/C.veh", "Number=\"3\"\nDriver=\"Jonas Pellerin\"\n");
    dir_.Write("SeasonData/Vehicles/D.veh", "Number=\"4\"\nDriver=\"rui sandoval-ilsa marekova\"\n");
    dir_.Write("Audio/Commentary/tvJonas Pellerin_SB.wav", "RIFF");
    dir_.Write("Audio/Commentary/tvBram Veldkamp_FB.wav", "RIFF");
    ASSERT_EQ(gVehicleList.Scan(), 4);
    ASSERT_EQ(samples_.LoadDrivers(), 0);
    const int jonasRow = NameSampleList::BuiltInDriverRow("Jonas Pellerin");
    ASSERT_GE(jonasRow, 0);
    EXPECT_STREQ(NameSampleList::BuiltInDriverFragment(jonasRow), "Jonas P");
    const DriverSamples* jonas = samples_.GetDriver(2);
    ASSERT_NE(jonas, nullptr);
    for (int form = 0; form < DriverSamples::kForms; ++form) {
        const NameForm& f = jonas->forms[form];
        if (form == 6) {
            EXPECT_FALSE(f.file.Empty());
            continue;
        }
        const int speaker = form / 4;
        EXPECT_TRUE(f.file.Empty()) << form;
        EXPECT_EQ(f.entry, NameSampleList::BuiltInDriverEntry(speaker, jonasRow, form % 4)) << form;
        EXPECT_EQ(f.bank, speaker == 0 ? 31 : 41) << form;
    }
    EXPECT_EQ(jonas->forms[0].entry, NameSampleList::kPitDriverBase + 4 * jonasRow);
    EXPECT_EQ(jonas->forms[7].entry, NameSampleList::kTvDriverBase + 4 * jonasRow + 3);
    EXPECT_EQ(NameSampleList::BuiltInDriverRow("rui sandoval-ilsa marekova"), 1);
    EXPECT_EQ(samples_.GetDriver(3)->forms[0].entry, NameSampleList::BuiltInDriverEntry(0, 1, 0));
    // Catalogue drivers the table does not know stay silent.
    for (const NameForm& form : samples_.GetDriver(1)->forms) {
        EXPECT_TRUE(form.Empty());
    }
    // A built-in name added by name has only its files.
    const int bram = samples_.IndexOf("Bram Veldkamp", kCarA);
    ASSERT_GE(bram, 0);
    EXPECT_FALSE(samples_.GetDriver(bram)->forms[4].Empty());
    EXPECT_TRUE(samples_.GetDriver(bram)->forms[0].Empty());
    EXPECT_EQ(NameSampleList::BuiltInDriverRow(nullptr), -1);
    EXPECT_EQ(NameSampleList::BuiltInDriverEntry(2, 0, 0), 0);
    EXPECT_EQ(NameSampleList::BuiltInDriverEntry(0, NameSampleList::kBuiltInDrivers, 0), 0);
}

// The driver of the player's chosen car is not named while "Fidelity Unilateral Neutralizer" is 0, nor is
// any catalogue driver in a multiplayer game.
TEST_F(NameSamplesTest, ThePlayersOwnDriverIsNotNamedByTheCommentary) {
    const int32_t savedOption = gPlayerFile.fidelityUnilateralNeutralizer.value;
    const int32_t savedMode = gPlayerFile.settingsType.value;
    ASSERT_EQ(gNameSamples.LoadDrivers(), 0);
    Commentary commentary;
    // Pit-wall phrase 3 with a sentence that leads with the F form of driver A.
    commentary.tables[0].entryKind[2] = 21;
    commentary.tables[0].entryKind[3] = 21;
    const auto itemsFor = [&](int driver) {
        CommentaryEvent event;
        event.Set(3, driver, -1, -1);
        StreamItem items[3];
        return commentary.BuildItems(event, items);
    };
    struct Case {
        const char* label;
        const char* chosen;
        int32_t option;
        GameMode mode;
        int anna; // items for Anna (catalogue driver with a pit-wall FB file)
    };
    const Case cases[] = {
        {"Anna is the player's driver", kCarA, 0, GameMode::QuickRace, 1},
        {"the option names her", kCarA, 1, GameMode::QuickRace, 2},
        {"another car chosen", kCarB, 0, GameMode::QuickRace, 2},
        {"multiplayer names nobody of the catalogue", kCarB, 5, GameMode::Multiplayer, 1},
    };
    for (const Case& c : cases) {
        gNameSamples.SelectDriverOfVehicle(c.chosen);
        gPlayerFile.fidelityUnilateralNeutralizer.value = c.option;
        gPlayerFile.settingsType.value = static_cast<int32_t>(c.mode);
        EXPECT_EQ(itemsFor(0), c.anna) << c.label;
    }
    gPlayerFile.fidelityUnilateralNeutralizer.value = savedOption;
    gPlayerFile.settingsType.value = savedMode;
    gNameSamples.Free();
}

} // namespace
