#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_garage.h"

namespace garage_e2e_test {

namespace {

namespace fs = std::filesystem;
using driven::FindBelow;
using driven::LinesAfter;
using driven::Lower;

// Each click waits for a few frames of the program first, so that the page is up and its frames come before
// the press and the release, however slow they are under the sanitizers on a loaded machine.
std::string Click(const tools::MenuPoint& point) {
    return driven::DrawnClick(point);
}

// The value of a car or setup file's key, which may follow another on its line ("" when it has none).
std::string KeyValue(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + key.size() + 1;
    return text.substr(start, text.find_first_of(" \r\n", start) - start);
}

// The real program played by its driver thread on a scratch install of the demo content.
class GarageEndToEndTest : public driven::DrivenProgramTest {
protected:
    // The player and three computer-driven cars: what is checked is the player's own way.
    void SetUp() override { program_.Field(4); }
};

// Before a quick race the player opens the garage from the session monitor (the car turning on its display),
// adds rear wing with two clicks on its value and takes one click off the front camber, saves the setup
// under a typed name, looks at the readings page and goes back: the garage showed each new value, the named
// file holds them, and the car the player drives next reads them from the working copy.
TEST_F(GarageEndToEndTest, APlayerSetsUpTheCarSavesTheSetupAndTheCarTakesIt) {
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    ASSERT_STREQ(quickRace.caption, "Quick Race");
    const tools::MenuPoint rearWing = tools::GarageSettingPoint("RearWing", true);
    const tools::MenuPoint camber = tools::GarageSettingPoint("FLCamber", false);
    ASSERT_NE(rearWing.x, 0);
    ASSERT_NE(camber.x, 0);
    const std::string script =
        "page MAIN MENU\n" + Click({quickRace.x, quickRace.y}) + "page SELECTCIRCUITPAGE\n" +
        Click(tools::MenuStartButton()) + "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" +
        Click(tools::MenuGarageButton()) + "page GARAGE\nwait The car display shows\n" + Click(rearWing) +
        "wait The garage sets RearWing\n" + Click(rearWing) + "wait The garage sets RearWing\n" +
        Click(camber) + "wait The garage sets FLCamber\n" + Click(tools::GarageSetupsButton()) +
        "page GARAGE SETUPS\n" + Click(tools::GarageNameField()) + "type Quick\n" +
        Click(tools::GarageSaveButton()) + "wait The garage saved the setup\n" +
        Click(tools::GarageReadingsButton()) + "page GARAGE READINGS\n" + Click(tools::GarageAdjustButton()) +
        "page GARAGE SETUPS\n" + Click(tools::GarageAdjustButton()) + "page GARAGE\n" +
        Click(tools::GarageBackButton()) +
        "wait The player's car takes the garage setup\npage MONITORPAGE\n" +
        Click(tools::MenuMainMenuButton()) + "page MAIN MENU\nwait Entered Options::Setup()\n" +
        Click(tools::MenuQuitButton());
    const int status = Play(script);
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();

    // What the adjusters showed: two steps of rear wing, each a new value.
    const std::vector<std::string> wings = LinesAfter(trace, "The garage sets RearWing to ");
    ASSERT_EQ(wings.size(), 2u) << Output();
    EXPECT_NE(wings[0], wings[1]);
    EXPECT_EQ(LinesAfter(trace, "The garage sets FLCamber to ").size(), 1u);

    // The saved file (named as typed: a key lost on a loaded machine shortens the name, so the path is taken
    // from the trace) and the working copy the car reads hold the new choices.
    const std::vector<std::string> saves = LinesAfter(trace, "The garage saved the setup ");
    ASSERT_EQ(saves.size(), 1u) << Output();
    std::string savedPath = saves[0];
    std::replace(savedPath.begin(), savedPath.end(), '\\', '/');
    const fs::path saved(savedPath);
    ASSERT_TRUE(fs::exists(saved)) << savedPath;
    EXPECT_EQ(Lower(saved.filename().string())[0], 'q') << "the typed name: " << savedPath;
    EXPECT_EQ(saved.parent_path().filename().string(), "Demo") << "the track's folder: " << savedPath;
    const std::string text = ReadAll(saved.string());
    const fs::path working = FindBelow(home_, "tempGarage.svm");
    ASSERT_FALSE(working.empty());
    EXPECT_EQ(ReadAll(working.string()), text);
    const std::string demoCar = ReadAll((demo_ / "SeasonData/Vehicles/Demo/Demo.hdv").string());
    EXPECT_EQ(KeyValue(text, "RWSetting"), std::to_string(std::stoi(KeyValue(demoCar, "RWSetting")) + 2))
        << text;
    EXPECT_NE(trace.find("The player's car takes the garage setup"), std::string::npos);
    // The car turned on its display: the player's car, built from the showroom once.
    const std::vector<std::string> shown = LinesAfter(trace, "The car display shows ");
    ASSERT_EQ(shown.size(), 1u) << Output();
    EXPECT_NE(Lower(shown[0]).find(".veh"), std::string::npos) << shown[0];
    EXPECT_EQ(trace.find("DRAV error loading scene file"), std::string::npos);
}

} // namespace

} // namespace garage_e2e_test
