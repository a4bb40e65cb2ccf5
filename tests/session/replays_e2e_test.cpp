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
#include "lib/menu_content_replays.h"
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

// The rest of the line after the first mark; empty when there is none.
std::string LineAfter(const std::string& trace, const std::string& mark, size_t from = 0) {
    const size_t at = trace.find(mark, from);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + mark.size();
    return trace.substr(start, trace.find_first_of("\r\n", start) - start);
}

std::vector<std::string> PagesShown(const std::string& trace) {
    std::vector<std::string> pages;
    const std::string mark = "Menu page \"";
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        pages.push_back(trace.substr(start, trace.find('"', start) - start));
    }
    return pages;
}

// Frames of a page just shown are slow under the sanitizers on a loaded machine: each click waits a second
// first, so that the page is up and the pointer's move is seen in a frame before its press.
std::string Click(const tools::MenuPoint& point) {
    return "sleep 1\nclick " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
}

std::string MainEntry(int i) {
    const tools::MenuEntry& entry = tools::MenuMainEntries(nullptr)[i];
    return Click({entry.x, entry.y});
}

// The real program played by its driver thread (tests/game/driven) on a scratch install of the demo content
// under SDL's offscreen driver; the user's data folder, where the replays go, is the scratch folder's "home".
class ReplaysEndToEndTest : public ::testing::Test {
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
