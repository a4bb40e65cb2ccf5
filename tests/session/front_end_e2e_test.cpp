#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "phase_trace.h"

namespace front_end_e2e_test {

namespace {

// Each click waits for a few frames of the program first (none with 0): the page is up and its frames come
// before the press and the release, however slow they are under the sanitizers on a loaded machine.
using driven::drawn::Click;
namespace fs = std::filesystem;
using driven::FindBelow;
using driven::LinesAfter;
using driven::Listing;
using driven::PagesShown;

// The real program played by its driver thread; the user's data folder is the scratch folder's "home".
class FrontEndEndToEndTest : public driven::DrivenProgramTest {
protected:
    // The player and three computer-driven cars: what is checked is the player's own way.
    void SetUp() override { program_.Field(4); }
};

// A player's way through the menus into a quick race and out again, with the mouse, Space and Escape: the
// main menu's Quick Race, the circuit's Start, the session monitor's Drive; Space cuts the grid walk short;
// Escape once the race has started opens the in-race menu on the results (the player has retired), its
// Restart starts the race again behind the monitor, the monitor's Main Menu ends the session, and the main
// menu's Quit ends the program through its exit phases. The install folder is left as it was: the
// configuration, profile and trace log are the user's. Before the first page the demo's menus show their
// legal notice for three seconds, then their title.
TEST_F(FrontEndEndToEndTest, MainMenuToAQuickRaceRestartedAndBackThenQuit) {
    program_.RestoreLegalNotice();
    const std::vector<std::string> before = Listing(install_);
    const std::string iniBefore = ReadAll((install_ / "RuvoGT.ini").string());
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    ASSERT_STREQ(quickRace.caption, "Quick Race");
    const int status = Play("page MAIN MENU\n" + Click(quickRace, 0) + "page SELECTCIRCUITPAGE\n" +
                            Click(tools::MenuStartButton(), 0) +
                            "page MONITORPAGE\n"
                            "wait Entered PlayerFile::Restart()\n" +
                            Click(tools::MenuDriveButton(), 0) +
                            "wait The player drives\n"
                            "press-until 57 The race starts\n"
                            "escape-until The in-race menu opens\n"
                            "page POST RACE MONITOR\n" +
                            Click(tools::MenuRestartButton()) +
                            "page MONITORPAGE\n"
                            "wait Entered Game::Restart()\n"
                            "wait Entered PlayerFile::Restart()\n" +
                            Click(tools::MenuMainMenuButton()) +
                            "page MAIN MENU\n"
                            "wait Entered Options::Setup()\n" +
                            Click(tools::MenuQuitButton(), 0));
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
    const std::vector<std::string> pictures = LinesAfter(trace, "The picture ");
    const std::vector<std::string> shown = {"Legal.bmp shows for 3.0 s", "Gametitle.bmp shows for 0.0 s"};
    EXPECT_EQ(JoinLines(pictures), JoinLines(shown)) << Output();
    EXPECT_LT(trace.find("The picture Legal.bmp"), trace.find("Menu page \"MAIN MENU\" shown"));
    const size_t drives = trace.find("The player drives");
    const size_t menu = trace.find("The in-race menu opens");
    ASSERT_NE(drives, std::string::npos) << Output();
    ASSERT_NE(menu, std::string::npos) << Output();
    EXPECT_LT(drives, menu);
    // The second start of the session comes from the in-race menu, and the race it ended has its results
    // written before it: the restart is no Post, which writes them when the menus end a session.
    const size_t restarted = trace.find("Entered Game::Restart()", menu);
    EXPECT_NE(restarted, std::string::npos) << Output();
    const size_t written = trace.find("The session's results file is written", menu);
    EXPECT_LT(written, restarted) << Output();

    // The user's files are in the data folder; the install folder has not changed.
    const fs::path profile = FindBelow(home_, "Tester.PLR");
    EXPECT_FALSE(profile.empty()) << "the first profile is named after the login name";
    EXPECT_FALSE(FindBelow(home_, "RuvoGT.ini").empty());
    EXPECT_EQ(Listing(install_), before);
    EXPECT_EQ(ReadAll((install_ / "RuvoGT.ini").string()), iniBefore);
}

// Escape on the session monitor is its Drive: the player drives, and the race takes that Escape (nor, held on
// for a second and a half, its repeats) for no wish of its own for the in-race menu, which before the start
// would start the session again behind the monitor. The race starts with Space, and a fresh Escape then opens
// the in-race menu on the results, whose Quit ends the program.
TEST_F(FrontEndEndToEndTest, EscapeOnTheMonitorDrivesWithoutStartingTheSessionAgain) {
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    const int status = Play("page MAIN MENU\n" + Click(quickRace, 0) + "page SELECTCIRCUITPAGE\n" +
                            Click(tools::MenuStartButton(), 0) +
                            "page MONITORPAGE\n"
                            "wait Entered PlayerFile::Restart()\n"
                            "hold 1 1.5\n"
                            "wait The player drives\n"
                            "press-until 57 The race starts\n"
                            "escape-until The in-race menu opens\n"
                            "page POST RACE MONITOR\n" +
                            Click(tools::MenuSessionQuitButton(), 0));
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    const size_t drives = trace.find("The player drives");
    const size_t starts = trace.find("The race starts");
    ASSERT_NE(drives, std::string::npos) << Output();
    ASSERT_NE(starts, std::string::npos) << Output();
    const std::string driving = trace.substr(drives, starts - drives);
    EXPECT_EQ(driving.find("The in-race menu opens"), std::string::npos) << Output();
    EXPECT_EQ(driving.find("Entered Game::Restart()"), std::string::npos) << Output();
    const std::vector<std::string> way = {"MAIN MENU", "SELECTCIRCUITPAGE", "MONITORPAGE",
                                          "POST RACE MONITOR"};
    EXPECT_EQ(JoinLines(PagesShown(trace)), JoinLines(way)) << Output();
}

// Left alone on the main menu, the game races by itself: the attract mode launches a quick race the computer
// drives (nobody leaves the monitor to drive), Escape returns to the main menu, and Quit ends the program.
TEST_F(FrontEndEndToEndTest, TheAttractModeLaunchesAfterItsIdleTimeAndReturnsOnEscape) {
    program_.AddSection("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=6\n");
    const int status = Play(std::string("page MAIN MENU\n"
                                        "wait The attract mode launches QuickRace\n"
                                        "wait First tick of the session\n"
                                        "sleep 2\n"
                                        "escape-until The attract mode returns to the menus\n"
                                        "wait Entered Options::Setup()\n") +
                            Click(tools::MenuQuitButton(), 0));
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

// Escape held down from the attract race into the menus it brings back is the one press that ended the race:
// the main menu stays (its own Escape would quit the game) and its entries go on working.
TEST_F(FrontEndEndToEndTest, AnEscapeHeldFromTheAttractRaceIntoTheMenusOnlyEndsTheRace) {
    program_.AddSection("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=6\n");
    const tools::MenuEntry& quickRace = tools::MenuMainEntries(nullptr)[0];
    const int status =
        Play(std::string("page MAIN MENU\n"
                         "wait The attract mode launches QuickRace\n"
                         "wait First tick of the session\n"
                         "sleep 2\n"
                         "hold-until 1 Entered Options::Setup()\n") +
             Click(quickRace) + "page SELECTCIRCUITPAGE\nescape-until Menu page \"MAIN MENU\" shown\n" +
             Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    const size_t returned = trace.find("The attract mode returns to the menus");
    ASSERT_NE(returned, std::string::npos) << Output();
    const std::vector<std::string> way = {"MAIN MENU", "SELECTCIRCUITPAGE", "MAIN MENU"};
    EXPECT_EQ(JoinLines(PagesShown(trace.substr(returned))), JoinLines(way)) << Output();
}

// The attract race is nobody's: the computer races the player's car, but the player's profile, career and
// track records and the results folder are as the player left them. A first run only makes the profile; a
// second lets the attract race run and leaves it with Escape, and then quits.
TEST_F(FrontEndEndToEndTest, TheAttractRaceLeavesThePlayersProfileCareerAndResultsAlone) {
    program_.AddSection("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=6\n");
    ASSERT_EQ(Play("page MAIN MENU\n" + Click(tools::MenuQuitButton())), 0) << Output();
    const fs::path profile = FindBelow(home_, "Tester.PLR");
    ASSERT_FALSE(profile.empty()) << Output();
    // Every file of the player's folder (the profile, its career and whatever else is saved beside it); the
    // folders a race makes there for the cars' setups are no record.
    const auto playersFiles = [&] {
        std::string files;
        for (const std::string& name : Listing(profile.parent_path())) {
            const fs::path file = profile.parent_path() / name;
            if (fs::is_regular_file(file)) {
                files += "== " + name + "\n" + ReadAll(file.string()) + "\n";
            }
        }
        return files;
    };
    const std::string before = playersFiles();

    const int status = Play(std::string("page MAIN MENU\n"
                                        "wait The attract mode launches QuickRace\n"
                                        "wait First tick of the session\n"
                                        "sleep 3\n"
                                        "escape-until The attract mode returns to the menus\n"
                                        "wait Entered Options::Setup()\n") +
                            Click(tools::MenuQuitButton(), 0));
    ASSERT_EQ(status, 0) << Output();
    ASSERT_NE(Trace().find("Entered Steward::Post()"), std::string::npos) << Output();
    EXPECT_EQ(playersFiles(), before);
    EXPECT_TRUE(FindBelow(home_, "raceresults.txt").empty()) << "the attract race wrote a results file";
}

// Left alone again after an attract race, the main menu launches the next one, which races as the first did:
// each session's track is the scene its cars, effects and search grid go into, whatever the menus showed.
TEST_F(FrontEndEndToEndTest, ASecondAttractLaunchInOneRunRacesToo) {
    program_.AddSection("[AUTOLAUNCH]\nMODE=QuickRace\nLAUNCHTIME=6\n");
    const std::string race = "wait The attract mode launches QuickRace\n"
                             "wait First tick of the session\n"
                             "sleep 2\n"
                             "escape-until The attract mode returns to the menus\n"
                             "wait Entered Options::Setup()\n";
    const int status = Play("page MAIN MENU\n" + race + race + Click(tools::MenuQuitButton(), 0));
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    EXPECT_EQ(driven::LinesAfter(trace, "The attract mode launches ").size(), 2u) << Output();
    EXPECT_EQ(driven::LinesAfter(trace, "First tick of the session").size(), 2u) << Output();
    EXPECT_EQ(trace.find("Could not get extents of scene"), std::string::npos) << Output();
    EXPECT_EQ(trace.find("particle system"), std::string::npos) << Output();
    // The main page's car is shown again between the two races.
    const size_t returned = trace.find("The attract mode returns to the menus");
    EXPECT_NE(trace.find("The main page shows the car", returned), std::string::npos) << Output();
}

} // namespace

} // namespace front_end_e2e_test
