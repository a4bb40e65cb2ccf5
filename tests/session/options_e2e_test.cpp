#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_controls.h"
#include "lib/menu_content_options.h"
#include "scoped_env.h"

namespace {

// Each click waits for a few frames of the program first (none with 0): the page is up and its frames come
// before the press and the release, however slow they are under the sanitizers on a loaded machine.
using driven::drawn::Click;
namespace fs = std::filesystem;
using driven::FindBelow;
using driven::Lower;

// The main menu's way to the profile page.
std::string ToProfiles() {
    const tools::MenuEntry* entries = tools::MenuMainEntries(nullptr);
    const tools::MenuEntry& options = entries[6];
    return "page MAIN MENU\n" + Click(tools::MenuPoint{options.x, options.y}) + "page OPTIONS\n" +
           Click(tools::ProfilePage().profilesEntry) + "page PROFILES\n";
}

// From the profile page back to the main menu, and Quit.
std::string BackAndQuit() {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    return Click(points.backButton) + "page OPTIONS\n" + Click(points.backButton) + "page MAIN MENU\n" +
           Click(tools::MenuQuitButton());
}

// The value of a profile file's line "key=value" (quotes and blanks dropped); empty when there is none.
std::string ProfileValue(const fs::path& file, const std::string& key) {
    std::istringstream in(ReadAll(file.string()));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0) {
            continue;
        }
        std::string value;
        for (char c : line.substr(key.size() + 1)) {
            if (c == '/') {
                break;
            }
            if (c != '"' && c != ' ' && c != '\r') {
                value += c;
            }
        }
        return value;
    }
    return {};
}

// The only profile file below the folder; empty when there is none or more than one.
fs::path OnlyProfile(const fs::path& folder) {
    fs::path found;
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (Lower(entry.path().extension().string()) == ".plr") {
            found = entry.path();
            ++count;
        }
    }
    return count == 1 ? found : fs::path();
}

// From the main menu to the display options, where the Shadows row shows the value (each option's box
// says what it shows as the page is entered, just before the page says it is shown); then the row is clicked
// on its label (the previous value) or on its value (the next), the change waited for, and back to the main
// menu.
std::string StepShadows(const char* shown, bool forward, const char* set) {
    constexpr int kShadowsRow = 5;
    const tools::MenuEntry& options = tools::MenuMainEntries(nullptr)[6];
    const tools::OptionPagePoints display = tools::OptionPage(1);
    const std::string quoted = "\"";
    return "page MAIN MENU\n" + Click(tools::MenuPoint{options.x, options.y}) + "page OPTIONS\n" +
           Click(display.entry) + "wait Option \"Shadows\" shows " + quoted + shown + quoted + "\npage " +
           display.name + "\n" + Click(tools::OptionRowPoint(kShadowsRow, forward)) +
           "wait Option \"Shadows\" set to " + quoted + set + quoted + "\n" + Click(display.backButton) +
           "page OPTIONS\n" + Click(tools::ProfilePage().backButton) + "page MAIN MENU\n";
}

// From the main menu (already shown): the controls page's first row (Accelerate) clicked and the key pressed
// at the prompt; back to the main menu; a quick race started and driven with the key held; back to the main
// menu.
std::string RebindAccelerateAndDrive(int scanCode, const char* keyName) {
    const tools::MenuEntry* entries = tools::MenuMainEntries(nullptr);
    const tools::MenuEntry& options = entries[6];
    const tools::MenuEntry& quickRace = entries[0];
    const tools::ControlsPagePoints controls = tools::ControlsPage();
    const std::string key = std::to_string(scanCode);
    return Click(tools::MenuPoint{options.x, options.y}) + "page OPTIONS\n" + Click(controls.entry) +
           "page CONTROLS OPTIONS\n" + Click(tools::ControlsFirstRow()) +
           "page POPUP_CONTROL_SET\nwait The player binds \"Accelerate\"\n" + driven::Settle() + "key " +
           key + "\nwait Control \"Accelerate\" bound to \"" + keyName + "\"\npage CONTROLS OPTIONS\n" +
           Click(controls.backButton) + "page OPTIONS\n" + Click(tools::ProfilePage().backButton) +
           "page MAIN MENU\n" + Click(tools::MenuPoint{quickRace.x, quickRace.y}) +
           "page SELECTCIRCUITPAGE\n" + Click(tools::MenuStartButton()) +
           "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" + Click(tools::MenuDriveButton()) +
           "wait The player drives\nwait First tick of the session\nhold-until " + key +
           " m from its start\nescape-until The in-race menu opens\n" + Click(tools::MenuMainMenuButton()) +
           "page MAIN MENU\nwait Entered Options::Setup()\n";
}

// The real program played by its driver thread; each run has a trace log of its own.
class OptionsEndToEndTest : public driven::DrivenProgramTest {
protected:
    // The player and three computer-driven cars: what is checked is the player's own way.
    void SetUp() override { program_.Field(4); }
};

// A player whose login gives no name starts on the forced page, its field already taking the keys, and names
// a profile by typing (with separators and dots the field takes), which replaces the player the game made for
// itself; after a restart that profile is in use, and one made and deleted on the profile page leaves no
// folder behind.
TEST_F(OptionsEndToEndTest, AProfileNamedByTypingIsInUseAfterARestart) {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    int status = 0;
    {
        const ScopedEnv user("USER", "dr who");
        status = Play("page POPUP_ADDPROFILE_FORCED\n" + driven::Settle() + "type Ann/../Lee\n" +
                      Click(points.addButton) + "wait Profile \"Ann____Lee\" created\npage MAIN MENU\n" +
                      Click(tools::MenuQuitButton()));
    }
    ASSERT_EQ(status, 0) << Output();
    const fs::path profile = FindBelow(home_, "Ann____Lee.PLR");
    ASSERT_FALSE(profile.empty()) << Output() << Trace();
    EXPECT_EQ(Lower(profile.parent_path().parent_path().filename().string()), "save")
        << "one folder below the save folder: " << profile;
    EXPECT_TRUE(FindBelow(home_, "Player").empty()) << "the player the game made for itself is gone";

    status = Play(ToProfiles() + Click(points.nameField) + "type Bob\n" + Click(points.addButton) +
                  "wait Profile \"Bob\" created\n" + Click(points.deleteButton) +
                  "wait Profile \"Bob\" deleted\n" + BackAndQuit());
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Ann____Lee.PLR"), std::string::npos) << "the profile loaded at the start";
    EXPECT_TRUE(FindBelow(home_, "Bob").empty());
    EXPECT_FALSE(FindBelow(home_, "Ann____Lee.PLR").empty());
    EXPECT_TRUE(FindBelow(home_, "Tester.PLR").empty()) << "no default player was made again";
}

// What a player sets through the pages lasts and takes effect. First run: an option stepped back with a click
// on its row's short label, far from its text, and Accelerate rebound to L on the controls page (L was the
// speed limiter's, which loses it), then a quick race driven off with L held. The profile holds the option
// and both bindings, and the car drove away from its start. Second run: the page shows the option as read
// back, and a click on its value steps it forward from there.
TEST_F(OptionsEndToEndTest, OptionsAndBindingsSetOnThePagesLastAndTakeEffect) {
    constexpr int kScanL = 38;
    int status = Play(StepShadows("Medium", false, "Low") + RebindAccelerateAndDrive(kScanL, "L_KEY") +
                      Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    // A wait that times out ends the game as a signal does, which also quits with 0.
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    fs::path profile = OnlyProfile(home_);
    ASSERT_FALSE(profile.empty()) << Output();
    EXPECT_EQ(ProfileValue(profile, "Shadows"), "1") << "a step back";
    EXPECT_EQ(ProfileValue(profile, "Control - Accelerate"), "(0,38)");
    EXPECT_EQ(ProfileValue(profile, "Control - Speed Limiter"), "(0,89)") << "one key drives one control";

    // The car went its distance from the start with the key held (the driver held it until the game said
    // so); leaving the race before its start puts it back on the grid.
    const std::string trace = Trace();
    const size_t drives = trace.find("The player drives");
    ASSERT_NE(drives, std::string::npos) << Output();
    EXPECT_NE(trace.find(" m from its start", drives), std::string::npos) << trace.substr(drives);

    status = Play(StepShadows("Low", true, "Medium") + Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    // A wait that times out ends the game as a signal does, which also quits with 0.
    ASSERT_EQ(Output().find(": timed out"), std::string::npos) << Output();
    profile = OnlyProfile(home_);
    ASSERT_FALSE(profile.empty()) << Output();
    EXPECT_EQ(ProfileValue(profile, "Shadows"), "2") << "a step forward from the value read back";
}

} // namespace
