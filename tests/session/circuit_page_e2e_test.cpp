#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_garage.h"
#include "lib/menu_content_options.h"
#include "lib/menu_content_weekend.h"

namespace circuit_page_e2e_test {

namespace {

namespace fs = std::filesystem;
using driven::LineAfter;
using driven::LinesAfter;
using driven::Lower;

// Each click waits for a few frames of the program first, so that the page is up and its frames come before
// the press and the release, however slow they are under the sanitizers on a loaded machine.
std::string Click(const tools::MenuPoint& point) {
    return driven::DrawnClick(point);
}

tools::MenuPoint MainEntry(int index) {
    const tools::MenuEntry& entry = tools::MenuMainEntries(nullptr)[index];
    return {entry.x, entry.y};
}

// The circuit page's Back, centred under its lists like the other pages' Back buttons.
constexpr tools::MenuPoint kCircuitBack{400, 520 + tools::kMenuButtonHeight / 2};

// The last line of the driver list's highlight before the session monitor opened: what the player saw on
// clicking Start.
std::string HighlightBeforeStart(const std::string& trace) {
    const size_t monitor = trace.find("Menu page \"MONITORPAGE\"");
    const std::string before = trace.substr(0, monitor);
    const std::vector<std::string> shown = LinesAfter(before, "The driver list highlights ");
    return shown.empty() ? std::string() : shown.back();
}

// The value of a profile file's line "key=value" (quotes dropped); empty when there is none.
std::string ProfileValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + key.size() + 2;
    std::string value = text.substr(start, text.find_first_of("\r\n", start) - start);
    value = value.substr(0, value.find("//"));
    std::erase(value, '"');
    std::erase(value, ' ');
    return value;
}

// The real program played by its driver thread; the player and one computer-driven car.
class CircuitPageEndToEndTest : public driven::DrivenProgramTest {
protected:
    void SetUp() override { program_.Field(2); }
};

// A profile added on the profile page after the circuit page was seen opens the circuit page on the car it
// will drive: the team and driver highlighted are those of the car the quick race then loads for the player.
TEST_F(CircuitPageEndToEndTest, ANewProfilesCircuitPageHighlightsTheCarItDrives) {
    const tools::ProfilePagePoints profiles = tools::ProfilePage();
    const std::string script =
        "page MAIN MENU\n" + Click(MainEntry(0)) + "page SELECTCIRCUITPAGE\n" + Click(kCircuitBack) +
        "page MAIN MENU\n" + Click(MainEntry(6)) + "page OPTIONS\n" + Click(profiles.profilesEntry) +
        "page PROFILES\n" + Click(profiles.nameField) + "type Newcomer\n" + Click(profiles.addButton) +
        "wait Profile \"Newcomer\" created\n" + Click(profiles.backButton) + "page OPTIONS\n" +
        Click(profiles.backButton) + "page MAIN MENU\n" + Click(MainEntry(0)) + "page SELECTCIRCUITPAGE\n" +
        Click(tools::MenuStartButton()) + "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" +
        Click(tools::MenuMainMenuButton()) + "page MAIN MENU\nwait Entered Options::Setup()\n" +
        Click(tools::MenuQuitButton());
    const int status = Play(script);
    ASSERT_EQ(status, 0) << Output();
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    const std::string trace = Trace();
    ASSERT_NE(trace.find("Profile \"Newcomer\" created"), std::string::npos) << Output();

    // The session loads the car of the profile's "Vehicle File" for the player.
    const fs::path profile = driven::FindBelow(home_, "Newcomer.PLR");
    ASSERT_FALSE(profile.empty()) << Output();
    std::string driven = ProfileValue(ReadAll(profile.string()), "Vehicle File");
    driven = driven.substr(driven.find_last_of("\\/") + 1);
    ASSERT_FALSE(driven.empty());
    const std::string highlighted = HighlightBeforeStart(trace);
    EXPECT_NE(Lower(highlighted).find(Lower(driven)), std::string::npos)
        << "highlighted " << highlighted << ", driven " << driven;
}

// A driver clicked on the circuit page is the car the garage shows: the second driver of the profile's team
// (the demo team's Ilsa Marekova, car 2), not the car the lists last passed over.
TEST_F(CircuitPageEndToEndTest, TheGarageShowsTheCarOfTheDriverClicked) {
    const std::string script =
        "page MAIN MENU\n" + Click(MainEntry(0)) + "page SELECTCIRCUITPAGE\n" +
        Click(tools::MenuListRow(2, 1)) + "wait The player chooses the car\n" +
        Click(tools::MenuStartButton()) + "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" +
        Click(tools::MenuGarageButton()) + "page GARAGE\nwait The car display shows\n" +
        Click(tools::GarageBackButton()) + "page MONITORPAGE\n" + Click(tools::MenuMainMenuButton()) +
        "page MAIN MENU\nwait Entered Options::Setup()\n" + Click(tools::MenuQuitButton());
    const int status = Play(script);
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();

    const std::string chosen = LineAfter(trace, "The player chooses the car ");
    ASSERT_NE(chosen.find("Ilsa Marekova"), std::string::npos) << trace;
    const std::vector<std::string> shown = LinesAfter(trace, "The car display shows ");
    ASSERT_EQ(shown.size(), 1u) << Output();
    EXPECT_NE(Lower(shown[0]).find("car02.veh"), std::string::npos) << shown[0];
}

} // namespace

} // namespace circuit_page_e2e_test
