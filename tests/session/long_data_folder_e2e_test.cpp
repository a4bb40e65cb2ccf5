#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "game_support/driven_program.h"
#include "lib/menu_content.h"

namespace long_data_folder_e2e_test {

namespace {

namespace fs = std::filesystem;
using driven::Click;
using driven::Listing;
using driven::PagesShown;

// The length of a path as the game's paths hold it (escaped as the names it makes are).
int EscapedLength(const std::string& path) {
    std::string escaped(path.size() * 4 + 1, '\0');
    EscapeFileName(path.c_str(), escaped.data(), static_cast<int>(escaped.size()));
    return static_cast<int>(std::string(escaped.c_str()).size());
}

// A user data folder below the scratch folder, made of folders with blanks and letters outside ASCII, whose
// path the game holds in length characters (each of its folders short enough for the file system).
std::string UserOfLength(const fs::path& scratch, int length) {
    const std::string prefix = scratch.string() + "/";
    std::string user;
    int segment = 0;
    while (true) {
        const int left = length - EscapedLength(prefix + user) - (user.empty() ? 0 : 1);
        if (left <= 0) {
            break;
        }
        std::string name =
            "segment " + std::to_string(++segment) + " VERY LONG FOLDER NAME \xc3\xa9t\xc3\xa9 ";
        while (EscapedLength(name) > left || EscapedLength(name) > 200) {
            name.pop_back();
        }
        while (EscapedLength(name) < std::min(left, 200)) {
            name += 'x';
        }
        user += (user.empty() ? "" : "/") + name;
    }
    return user;
}

// Everything below the scratch folder that is neither the install, the user's data folder, nor the run's own
// script and output beside it.
std::vector<std::string> OutsideTheDataFolder(const fs::path& scratch, const std::string& user) {
    std::vector<std::string> outside;
    const fs::path userFolder = scratch / user;
    for (const std::string& name : Listing(scratch)) {
        const fs::path path = scratch / name;
        if (name.rfind("install", 0) == 0 || path == userFolder ||
            path.string().rfind(userFolder.string() + "/", 0) == 0 || path == scratch / (user + ".out") ||
            path == scratch / (user + "-drive.txt") ||
            userFolder.string().rfind(path.string() + "/", 0) == 0) {
            continue;
        }
        outside.push_back(name);
    }
    return outside;
}

class LongDataFolderTest : public driven::DrivenProgramTest {
protected:
    void SetUp() override { program_.Field(2); }

    const fs::path scratch_ = fs::path(dir_.Path()) / "Aux";
};

// A user data folder longer than the game's paths can hold whole is refused at start: the program names the
// folder, its length and the most it takes, tells the player to set XDG_DATA_HOME to a shorter folder, writes
// nothing (no configuration, profile or trace in folders cut from it) and ends with a failure status.
TEST_F(LongDataFolderTest, AFolderTooLongForTheGamesPathsIsRefusedAndNothingIsWritten) {
    for (const int length : {Config::kLongestDataFolder + 1, 400}) {
        SCOPED_TRACE(length);
        const std::string user = UserOfLength(scratch_, length);
        const fs::path home = program_.User(user);
        ASSERT_EQ(EscapedLength(home.string()), length);
        const std::vector<std::string> install = Listing(install_);

        // Nothing to drive: the program ends before its menus.
        const int status = program_.Play("", "", user, 120);

        EXPECT_EQ(status, 1) << program_.Output(user);
        const std::string output = program_.Output(user);
        EXPECT_NE(output.find(home.string()), std::string::npos) << output;
        EXPECT_NE(output.find(" is " + std::to_string(length) + " characters long"), std::string::npos)
            << output;
        EXPECT_NE(output.find("at most " + std::to_string(Config::kLongestDataFolder) + " characters"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("set XDG_DATA_HOME to a shorter folder"), std::string::npos) << output;
        EXPECT_TRUE(Listing(home).empty()) << "written in the data folder: " << Listing(home).front();
        EXPECT_EQ(OutsideTheDataFolder(scratch_, user), std::vector<std::string>());
        EXPECT_EQ(Listing(install_), install);
        // The next folder starts from a scratch folder without this one.
        fs::remove(scratch_ / (user + ".out"));
        fs::remove(scratch_ / (user + "-drive.txt"));
        fs::remove_all(scratch_ / fs::path(user).begin()->string());
    }
}

// A user data folder just within the limit, blanks and letters outside ASCII in it, still runs: every file
// the game writes lies inside it, and a second start finds the profile the first one made.
TEST_F(LongDataFolderTest, AFolderJustWithinTheLimitKeepsEveryFileInsideIt) {
    const std::string user = UserOfLength(scratch_, Config::kLongestDataFolder);
    const fs::path home = program_.User(user);
    ASSERT_EQ(EscapedLength(home.string()), Config::kLongestDataFolder);
    const std::vector<std::string> install = Listing(install_);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const int status = program_.Play("page MAIN MENU\n" + Click(tools::MenuQuitButton()), "", user);
        ASSERT_EQ(status, 0) << program_.Output(user);
        const std::string trace = program_.Trace(user);
        ASSERT_FALSE(trace.empty()) << program_.Output(user);
        const std::vector<std::string> pages = PagesShown(trace);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.front(), "MAIN MENU") << "no profile name asked for";
        std::vector<std::string> profiles;
        for (const std::string& name : Listing(home)) {
            if (driven::Lower(fs::path(name).extension().string()) == ".plr") {
                profiles.push_back(driven::Lower(name));
            }
        }
        EXPECT_EQ(profiles, std::vector<std::string>{"varonda/save/tester/tester.plr"});
        EXPECT_EQ(OutsideTheDataFolder(scratch_, user), std::vector<std::string>());
        EXPECT_EQ(Listing(install_), install);
    }
}

} // namespace

} // namespace long_data_folder_e2e_test
