#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_notices.h"
#include "lib/menu_content_options.h"

namespace own_file_notices_e2e_test {

namespace {

// Each click waits for a few frames of the program first: the page is up and its frames come before the press
// and the release, however slow they are under the sanitizers on a loaded machine.
using driven::drawn::Click;
namespace fs = std::filesystem;
using driven::FindBelow;
using driven::LinesAfter;
using driven::PagesShown;

// The text without its blanks: a notice's lines are broken between words and inside a path.
std::string Squeezed(const std::string& text) {
    std::string squeezed;
    std::copy_if(text.begin(), text.end(), std::back_inserter(squeezed),
                 [](unsigned char c) { return std::isspace(c) == 0; });
    return squeezed;
}

// The notice as the menus drew it, its lines one after the other.
std::string DrawnNotice(const std::string& trace) {
    std::string drawn;
    for (const std::string& line : LinesAfter(trace, "The notice shows \"")) {
        drawn += line.substr(0, line.rfind('"')) + "\n";
    }
    return drawn;
}

// The program's message on the terminal that starts with the text; empty when there is none.
std::string Said(const std::string& output, const std::string& start) {
    const std::string prefix = "varonda: ";
    const size_t at = output.find(prefix + start);
    if (at == std::string::npos) {
        return {};
    }
    const size_t begin = at + prefix.size();
    return output.substr(begin, output.find_first_of("\r\n", begin) - begin);
}

// The main menu's way to the profile page.
std::string ToProfiles() {
    const tools::MenuEntry& options = tools::MenuMainEntries(nullptr)[6];
    return "page MAIN MENU\n" + Click(tools::MenuPoint{options.x, options.y}) + "page OPTIONS\n" +
           Click(tools::ProfilePage().profilesEntry) + "page PROFILES\n";
}

// From the profile page back to the main menu, and Quit.
std::string BackAndQuit() {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    return Click(points.backButton) + "page OPTIONS\n" + Click(points.backButton) + "page MAIN MENU\n" +
           Click(tools::MenuQuitButton());
}

// The real program played by its driver thread; the user's data folder is the scratch folder's "home".
class OwnFileNoticesEndToEndTest : public driven::DrivenProgramTest {
protected:
    void SetUp() override { program_.Field(2); }
};

// The player's own files damaged after a first run made them: the career file cut inside a line, the profile
// turned to garbage. The next start puts the notice up over the main menu, naming the file by its real path
// (below the scratch folder "Aux", which the game's own names escape) and saying that it is kept and not
// saved over, as the terminal says it; the whole text is drawn, wrapped to the box. The notice stays until
// the player's OK (or Escape) takes it down, over the main menu again, and does not come back however often
// the profile is read; the damaged file is still as it was when the game has ended.
TEST_F(OwnFileNoticesEndToEndTest, ADamagedCareerOrProfileIsToldInTheMenusByItsRealPath) {
    const std::string quit = "page MAIN MENU\n" + Click(tools::MenuQuitButton());
    ASSERT_EQ(Play(quit), 0) << Output();
    const fs::path career = FindBelow(home_, "Zorv_2002.bch");
    const fs::path profile = FindBelow(home_, "Tester.PLR");
    ASSERT_FALSE(career.empty()) << Output();
    ASSERT_FALSE(profile.empty()) << Output();
    const std::string careerText = ReadAll(career.string());
    const std::string profileText = ReadAll(profile.string());

    struct Case {
        fs::path file;
        std::string damaged;
        std::string said; // the start of the message, with the file's real path
        std::string dismiss;
    };
    const Case cases[] = {
        {career, careerText.substr(0, careerText.find('\n', careerText.size() / 2) + 4),
         "The career file " + career.string() + " is damaged (it is cut short",
         Click(tools::MenuNoticeOkButton())},
        {profile, "\x97\x02\xff garbage ==\n\x01\n",
         "The profile " + profile.string() + " is damaged (it holds no setting",
         driven::Settle() + "key 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        std::ofstream(c.file, std::ios::binary | std::ios::trunc) << c.damaged;
        ASSERT_EQ(Play("page FILE NOTICE\n" + c.dismiss + quit), 0) << Output();
        const std::string trace = Trace();

        const std::string said = Said(Output(), c.said);
        ASSERT_FALSE(said.empty()) << Output();
        EXPECT_NE(said.find("kept as it is"), std::string::npos) << said;
        const std::string drawn = DrawnNotice(trace);
        EXPECT_EQ(Squeezed(drawn), Squeezed(said)) << drawn;
        EXPECT_GT(std::count(drawn.begin(), drawn.end(), '\n'), 1) << "wrapped to the box: " << drawn;

        const std::vector<std::string> pages = PagesShown(trace);
        const std::vector<std::string> way = {"MAIN MENU", "FILE NOTICE", "MAIN MENU"};
        EXPECT_EQ(pages, way);
        EXPECT_EQ(ReadAll(c.file.string()), c.damaged) << "kept as it is";
        std::ofstream(career, std::ios::binary | std::ios::trunc) << careerText;
        std::ofstream(profile, std::ios::binary | std::ios::trunc) << profileText;
    }
}

// A profile chosen on the profile page whose career file is damaged: the notice comes up over the profile
// page, naming that career file, and its OK goes back to the profile page. The profile the game started on is
// sound: nothing is told before the choice.
TEST_F(OwnFileNoticesEndToEndTest, AProfileChosenInTheMenusWithADamagedCareerIsTold) {
    const tools::ProfilePagePoints points = tools::ProfilePage();
    ASSERT_EQ(Play(ToProfiles() + Click(points.nameField) + "type Bob\n" + Click(points.addButton) +
                   "wait Profile \"Bob\" created\n" + BackAndQuit()),
              0)
        << Output();
    const fs::path bob = FindBelow(home_, "Bob.PLR");
    ASSERT_FALSE(bob.empty()) << Output();
    const fs::path career = bob.parent_path() / "Zorv_2002.bch";
    ASSERT_TRUE(fs::exists(career)) << Output();
    // The game starts on the profile written last: the sound one.
    fs::last_write_time(bob, fs::last_write_time(bob) - std::chrono::hours(1));
    const std::string text = ReadAll(career.string());
    const std::string damaged = text.substr(0, text.find('\n', text.size() / 2) + 4);
    std::ofstream(career, std::ios::binary | std::ios::trunc) << damaged;

    ASSERT_EQ(Play(ToProfiles() + Click(points.chooserForward) + "page FILE NOTICE\n" +
                   Click(tools::MenuNoticeOkButton()) + "page PROFILES\n" + BackAndQuit()),
              0)
        << Output();
    const std::string trace = Trace();
    const std::string said = Said(Output(), "The career file " + career.string() + " is damaged");
    ASSERT_FALSE(said.empty()) << Output();
    EXPECT_EQ(Squeezed(DrawnNotice(trace)), Squeezed(said)) << trace;
    const std::vector<std::string> pages = PagesShown(trace);
    const std::vector<std::string> way = {"MAIN MENU", "OPTIONS", "PROFILES", "FILE NOTICE",
                                          "PROFILES",  "OPTIONS", "MAIN MENU"};
    EXPECT_EQ(pages, way);
    EXPECT_EQ(ReadAll(career.string()), damaged) << "kept as it is";
}

} // namespace

} // namespace own_file_notices_e2e_test
