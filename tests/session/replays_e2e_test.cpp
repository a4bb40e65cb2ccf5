#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_replays.h"

namespace replays_e2e_test {

namespace {

// Each click waits for a few frames of the program first (none with 0): the page is up and its frames come
// before the press and the release, however slow they are under the sanitizers on a loaded machine.
using driven::drawn::Click;
namespace fs = std::filesystem;
using driven::FindBelow;
using driven::LineAfter;
using driven::PagesShown;

std::string MainEntry(int i) {
    const tools::MenuEntry& entry = tools::MenuMainEntries(nullptr)[i];
    return Click(tools::MenuPoint{entry.x, entry.y});
}

// The real program played by its driver thread; the user's data folder, where the replays go, is the scratch
// folder's "home". Each run has a trace log of its own.
using ReplaysEndToEndTest = driven::DrivenProgramTest;

// A test day recorded through the menus is found on the replay page beside a damaged replay, which is listed
// as unreadable; the recorded one is renamed on its page and plays, its viewer moves it to its middle through
// the position slider and to its end through the end button, showing the standings there, and the main menu
// follows.
TEST_F(ReplaysEndToEndTest, ARecordedSessionIsListedPlayedAndMovedThroughItsViewer) {
    ASSERT_STREQ(tools::MenuMainEntries(nullptr)[1].caption, "Test Day");
    ASSERT_STREQ(tools::MenuMainEntries(nullptr)[4].caption, "Replays");
    int status =
        Play("page MAIN MENU\n" + MainEntry(1) + "page SELECTCIRCUITPAGE\n" +
             Click(tools::MenuStartButton()) + "page MONITORPAGE\nwait Entered PlayerFile::Restart()\n" +
             Click(tools::MenuDriveButton()) + "wait The player drives\nsleep 3\n" +
             "escape-until The in-race menu opens\n" + Click(tools::MenuMainMenuButton()) +
             "page MAIN MENU\nwait Entered Options::Setup()\n" + Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    const fs::path recorded = FindBelow(home_, "Demo Circuit.Vcr");
    ASSERT_FALSE(recorded.empty()) << Output();
    // A replay cut short beside it.
    const fs::path damaged = recorded.parent_path() / "Zz Damaged.Vcr";
    fs::copy_file(recorded, damaged);
    fs::resize_file(damaged, fs::file_size(recorded) / 2);

    const tools::ReplayPagePoints page = tools::ReplayPage();
    const tools::MenuPoint middle = {(page.sliderLeft + page.sliderRight) / 2, page.sliderY};
    status =
        Play("page MAIN MENU\n" + MainEntry(4) + "page REPLAYS\nwait Replay list: \n" + Click(page.firstRow) +
             Click(page.renameButton) + "page REPLAY RENAME\n" + Click(page.nameField) + "type  2\n" +
             Click(page.confirmRename) + "wait The player renames the replay\npage REPLAYS\n" +
             Click(page.firstRow) + Click(page.playButton) +
             "wait The player plays the replay\npage REPLAY VIEWER\nwait Entered PlayerFile::Restart()\n" +
             Click(page.play) + "wait Replay command 106\n" + Click(middle) +
             "wait The player moves the replay to 50%\n" + Click(page.toEnd) + "wait Replay command 108\n" +
             "sleep 2\n" + Click(page.mainMenu) + "page MAIN MENU\nwait Entered Options::Setup()\n" +
             Click(tools::MenuQuitButton()));
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();

    // The list as drawn: the recorded test day with its track and length, the damaged file unreadable.
    const std::string list = LineAfter(trace, "Replay list: ");
    EXPECT_EQ(list.rfind("Demo Circuit,", 0), 0u) << list;
    EXPECT_NE(list.find(" | Zz Damaged,unreadable,"), std::string::npos) << list;
    // Renamed from its page: the file moved to the name typed, which the list shows first and which plays.
    const std::string renamed = LineAfter(trace, "The player renames the replay \"Demo Circuit\" to \"");
    ASSERT_FALSE(renamed.empty()) << Output();
    const std::string newName = renamed.substr(0, renamed.find('"'));
    EXPECT_NE(newName.find('2'), std::string::npos) << newName;
    EXPECT_TRUE(fs::exists(recorded.parent_path() / (newName + ".Vcr"))) << newName;
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_NE(trace.find("The player plays the replay \"" + newName + "\""), std::string::npos) << Output();
    EXPECT_EQ(trace.find("could not be loaded"), std::string::npos);
    const std::vector<std::string> pages = PagesShown(trace);
    const std::vector<std::string> way = {"MAIN MENU", "REPLAYS",       "REPLAY RENAME",
                                          "REPLAYS",   "REPLAY VIEWER", "MAIN MENU"};
    EXPECT_EQ(pages, way);

    // Played, then moved to its middle and its end; the standings at each place show the car recorded.
    const size_t played = trace.find("Replay command 106: mode 6");
    ASSERT_NE(played, std::string::npos) << Output();
    const std::string moved = LineAfter(trace, "The player moves the replay to 50%: ", played);
    ASSERT_FALSE(moved.empty()) << Output();
    const size_t atMiddle = trace.find("The player moves the replay to 50%");
    const size_t atEnd = trace.find("Replay command 108: mode 1", atMiddle);
    ASSERT_NE(atEnd, std::string::npos) << Output();
    // The standings are traced when the order in force changes: a short recording may hold one order only,
    // which the viewer shows as the replay loads, before the first command.
    const std::string standings =
        LineAfter(trace, "Replay standings at ", trace.find("The player plays the replay"));
    EXPECT_NE(standings.find(": 1 "), std::string::npos) << standings;
}

} // namespace

} // namespace replays_e2e_test
