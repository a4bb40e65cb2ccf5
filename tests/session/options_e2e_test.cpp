#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_support/adapter_identity.h"
#include "lib/menu_content.h"
#include "lib/menu_content_options.h"
#include "phase_trace.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first file or folder of that name (without regard to case) below the folder; empty when there is none.
fs::path FindBelow(const fs::path& folder, const std::string& name) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return {};
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (Lower(entry.path().filename().string()) == Lower(name)) {
            return entry.path();
        }
    }
    return {};
}

// Frames of a page just shown are slow under the sanitizers on a loaded machine: each click waits a second
// first, so that the page is up and the pointer's move is seen in a frame before its press.
std::string Click(const tools::MenuPoint& point) {
    return "sleep 1\nclick " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
}

// The main menu's way to the profile page.
std::string ToProfiles() {
    const tools::MenuEntry* entries = tools::MenuMainEntries(nullptr);
    const tools::MenuEntry& options = entries[6];
    return "page MAIN MENU\n" + Click({options.x, options.y}) + "page OPTIONS\n" +
           Click(tools::ProfilePage().profilesEntry) + "page PROFILES\n";
}

// From the profile page back to the main menu, and Quit.
std::string BackAndQuit() {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    return Click(points.backButton) + "page OPTIONS\n" + Click(points.backButton) + "page MAIN MENU\n" +
           Click(tools::MenuQuitButton());
}

// The real program played by its driver thread (tests/game/driven) on a scratch install of the demo content
// under SDL's offscreen driver; the user's data folder is the scratch folder's "home".
class OptionsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(install_);
        fs::create_directories(home_);
        std::string ini = ReadAll((demo_ / "RuvoGT.ini").string());
        const size_t at = ini.find("VIDEOGUID=");
        ini.replace(at, ini.find_first_of("\r\n", at) - at, "VIDEOGUID=" + MachineAdapterIdentity());
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary) << ini;
        for (const char* folder : {"SeasonData", "OPTIONS", "SAVE"}) {
            fs::copy(demo_ / folder, install_ / folder, fs::copy_options::recursive);
        }
    }

    // Runs the driven program with the script under a watchdog; its exit status, or -1. Each run has a trace
    // log of its own.
    int Play(const std::string& script) {
        fs::remove(FindBelow(home_, "trace.txt"));
        std::ofstream(dir_.File("drive.txt")) << script;
        const std::string command =
            "cd " + Quoted(install_.string()) + " && timeout -s KILL 300 env SDL_VIDEODRIVER=offscreen" +
            " XDG_RUNTIME_DIR=" + Quoted(dir_.Path()) + " XDG_DATA_HOME=" + Quoted(home_.string()) +
            " VARONDA_DRIVE=" + Quoted(dir_.File("drive.txt")) +
            " VARONDA_DRIVE_LOGS=" + Quoted(home_.string()) +
            " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 " + Quoted(VARONDA_DRIVEN_PROGRAM) + " trace=2 >" +
            Quoted(dir_.File("game.out")) + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return ReadAll(dir_.File("game.out")); }
    std::string Trace() const { return ReadAll(FindBelow(home_, "trace.txt").string()); }

    TempDir dir_;
    const fs::path demo_{VARONDA_DEMO_DIR};
    const fs::path install_{dir_.File("install")};
    const fs::path home_{dir_.File("home")};
};

// A player names a profile by typing (with separators and dots the field takes), which replaces the player
// the game made for itself; after a restart that profile is in use, and one made and deleted on the page
// leaves no folder behind.
TEST_F(OptionsEndToEndTest, AProfileNamedByTypingIsInUseAfterARestart) {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    int status = Play(ToProfiles() + Click(points.nameField) + "type Ann/../Lee\n" + Click(points.addButton) +
                      "wait Profile \"Ann____Lee\" created\n" + BackAndQuit());
    ASSERT_EQ(status, 0) << Output();
    const fs::path profile = FindBelow(home_, "Ann____Lee.PLR");
    ASSERT_FALSE(profile.empty()) << Output();
    EXPECT_EQ(Lower(profile.parent_path().parent_path().filename().string()), "save")
        << "one folder below the save folder: " << profile;
    EXPECT_TRUE(FindBelow(home_, "Tester").empty()) << "the player the game made for itself is gone";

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

} // namespace
