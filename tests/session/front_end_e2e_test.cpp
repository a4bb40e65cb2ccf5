#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_support/adapter_identity.h"
#include "lib/menu_content.h"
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

// The first file of that name (without regard to case) below the folder; empty when there is none.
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

// The names of everything below a folder, relative to it, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Point(const tools::MenuPoint& point) {
    return std::to_string(point.x) + " " + std::to_string(point.y);
}

// The menus' pages shown, in order, from the trace log.
std::vector<std::string> PagesShown(const std::string& trace) {
    std::vector<std::string> pages;
    const std::string mark = "Menu page \"";
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        pages.push_back(trace.substr(start, trace.find('"', start) - start));
    }
    return pages;
}

// The real program, played by its driver thread (tests/game/driven), on a scratch install of the demo
// content under SDL's offscreen driver; the user's data folder is the scratch folder's "home".
class FrontEndEndToEndTest : public ::testing::Test {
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

    void AddAttractMode(const std::string& section) {
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary | std::ios::app) << "\n\n" << section;
    }

    // Runs the driven program with the script under a watchdog; its exit status, or -1.
    int Play(const std::string& script) {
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

// A player's way through the menus into a quick race and out again, with the mouse and Escape: the main
// menu's Quick Race, the circuit's Start, the session monitor's Drive; Escape once the race has started opens
// the in-race menu on the results (the player has retired), its Restart starts the race again behind the
// monitor, the monitor's Main Menu ends the session, and the main menu's Quit ends the program through its
// exit phases. The install folder is left as it was: the configuration, profile and trace log are the user's.
TEST_F(FrontEndEndToEndTest, MainMenuToAQuickRaceRestartedAndBackThenQuit) {
    const std::vector<std::string> before = Listing(install_);
    const std::string iniBefore = ReadAll((install_ / "RuvoGT.ini").string());
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    ASSERT_STREQ(quickRace.caption, "Quick Race");
    const int status = Play("page MAIN MENU\n"
                            "click " +
                            std::to_string(quickRace.x) + " " + std::to_string(quickRace.y) + "\n" +
                            "page SELECTCIRCUITPAGE\n"
                            "click " +
                            Point(tools::MenuStartButton()) + "\n" +
                            "page MONITORPAGE\n"
                            "wait Entered PlayerFile::Restart()\n"
                            "click " +
                            Point(tools::MenuDriveButton()) + "\n" +
                            "wait The player drives\n"
                            "wait The race starts\n"
                            "escape-until The in-race menu opens\n"
                            "page POST RACE MONITOR\n"
                            "sleep 1\n"
                            "click " +
                            Point(tools::MenuRestartButton()) + "\n" +
                            "page MONITORPAGE\n"
                            "wait Entered Game::Restart()\n"
                            "wait Entered PlayerFile::Restart()\n"
                            "sleep 1\n"
                            "click " +
                            Point(tools::MenuMainMenuButton()) + "\n" +
                            "page MAIN MENU\n"
                            "wait Entered Options::Setup()\n"
                            "click " +
                            Point(tools::MenuQuitButton()) + "\n");
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    ASSERT_FALSE(trace.empty()) << Output();

    // The phases: the menus start a session, Restart starts it again, and after it the program ends.
    const std::vector<std::string> entered = EnteredLines(trace);
    EXPECT_EQ(JoinLines(entered), JoinLines(ExpectedSkipOptionsRun(1))) << Output();

    const std::vector<std::string> pages = PagesShown(trace);
    const std::vector<std::string> way = {"MAIN MENU",         "SELECTCIRCUITPAGE", "MONITORPAGE",
                                          "POST RACE MONITOR", "MONITORPAGE",       "MAIN MENU"};
    EXPECT_EQ(JoinLines(pages), JoinLines(way)) << Output();
    const size_t drives = trace.find("The player drives");
    const size_t menu = trace.find("The in-race menu opens");
    ASSERT_NE(drives, std::string::npos) << Output();
    ASSERT_NE(menu, std::string::npos) << Output();
    EXPECT_LT(drives, menu);
    // The second start of the session comes from the in-race menu.
    EXPECT_NE(trace.find("Entered Game::Restart()", menu), std::string::npos) << Output();

    // The user's files are in the data folder; the install folder has not changed.
    const fs::path profile = FindBelow(home_, "Tester.PLR");
    EXPECT_FALSE(profile.empty()) << "the first profile is named after the login name";
    EXPECT_FALSE(FindBelow(home_, "RuvoGT.ini").empty());
    EXPECT_EQ(Listing(install_), before);
    EXPECT_EQ(ReadAll((install_ / "RuvoGT.ini").string()), iniBefore);
}

// Left alone on the main menu, the game races by itself: the attract mode launches a quick race the computer
// drives (nobody leaves the monitor to drive), Escape returns to the main menu, and Quit ends the program.
TEST_F(FrontEndEndToEndTest, TheAttractModeLaunchesAfterItsIdleTimeAndReturnsOnEscape) {
    AddAttractMode("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=6\n");
    const int status = Play("page MAIN MENU\n"
                            "wait The attract mode launches QuickRace\n"
                            "wait First tick of the session\n"
                            "sleep 2\n"
                            "escape-until The attract mode returns to the menus\n"
                            "wait Entered Options::Setup()\n"
                            "click " +
                            Point(tools::MenuQuitButton()) + "\n");
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << Output();
    const size_t launched = trace.find("The attract mode launches QuickRace");
    const size_t returned = trace.find("The attract mode returns to the menus");
    ASSERT_NE(launched, std::string::npos) << Output();
    ASSERT_NE(returned, std::string::npos) << Output();
    EXPECT_EQ(trace.find("The player drives"), std::string::npos) << "nobody drove: the computer did";
    const std::vector<std::string> pages = PagesShown(trace.substr(returned));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), "MAIN MENU");
}

} // namespace
