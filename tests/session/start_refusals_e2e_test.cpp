#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game_support/driven_program.h"

namespace start_refusals_e2e_test {

namespace {

namespace fs = std::filesystem;

// A start that cannot go on ends by itself, well within this many seconds, where a game left waiting (on a
// title picture, or hosting) would be ended by the watchdog.
constexpr int kWatchdogSeconds = 120;

class StartRefusalsEndToEndTest : public driven::DrivenProgramTest {
protected:
    void SetUp() override { program_.Field(2); }
    int Start(const std::string& arguments, const std::string& script = "") {
        return program_.Play(script, arguments, "home", kWatchdogSeconds);
    }
};

// Command lines the game cannot start as asked: it says why and ends failing, never hosting an open game
// for a password it could not take, nor ending well after a join that failed.
TEST_F(StartRefusalsEndToEndTest, ACommandLineThatCannotStartEndsFailingWithTheReason) {
    struct Case {
        const char* arguments;
        const char* said;
    };
    const Case cases[] = {
        {"skipoptions +dedicated +password 'se\"cret'", "+password needs a password after it"},
        {"skipoptions +dedicated +password", "+password needs a password after it"},
        {"skipoptions +connect nosuchhost.invalid:34397", "Could not join nosuchhost.invalid:34397"},
        {"skipoptions +connect 127.0.0.1:99999",
         "+connect 127.0.0.1:99999: the port after the colon must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Start(c.arguments), 1) << Output();
        EXPECT_NE(Output().find(std::string("varonda: ") + c.said), std::string::npos) << Output();
        EXPECT_EQ(Output().find("hosting"), std::string::npos) << Output();
    }
}

// The configured adapter is not this machine's and the configuration tool is not beside the game: the game
// says so and ends failing.
TEST_F(StartRefusalsEndToEndTest, AnAdapterToChooseWithoutTheConfigurationToolEndsFailing) {
    program_.Configure("VIDEOGUID", "");
    EXPECT_EQ(Start(""), 1) << Output();
    EXPECT_NE(Output().find("vizcal is not beside the game"), std::string::npos) << Output();
}

// The menus' script cut short before its DOPAGE: no page would ever show. The game names the script on the
// terminal and in the trace, and ends failing.
TEST_F(StartRefusalsEndToEndTest, AMenusScriptThatShowsNoPageIsNamedAndEndsTheGame) {
    const fs::path script = install_ / "OPTIONS" / "zorv2k2.osc";
    const std::string whole = ReadAll(script.string());
    ASSERT_GT(whole.size(), 78000u);
    std::ofstream(script, std::ios::binary | std::ios::trunc) << whole.substr(0, 78000);
    EXPECT_EQ(Start(""), 1) << Output();
    for (const std::string& told : {Output(), Trace()}) {
        EXPECT_NE(told.find("zorv2k2.osc shows no page"), std::string::npos) << told;
    }
}

// A damaged profile is told as the menus start, and they run on it: the player's Escape on the main menu is
// a normal quit.
TEST_F(StartRefusalsEndToEndTest, ANormalQuitFromTheMenusOverADamagedProfileEndsWell) {
    const std::string quit = "page MAIN MENU\n" + driven::Settle() + "escape-until Entered OSMan::Exit()\n";
    ASSERT_EQ(Start("", quit), 0) << Output();
    // The first run made the profile, named after the login name.
    fs::path profile;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home_)) {
        if (driven::Lower(entry.path().extension().string()) == ".plr") {
            profile = entry.path();
        }
    }
    ASSERT_FALSE(profile.empty()) << Output();
    std::ofstream(profile, std::ios::binary | std::ios::trunc) << "";
    EXPECT_EQ(Start("", quit), 0) << Output();
    EXPECT_NE(Output().find(profile.filename().string() + " is damaged"), std::string::npos) << Output();
    EXPECT_TRUE(ReadAll(profile.string()).empty()) << "the damaged profile is kept as it is";
}

} // namespace

} // namespace start_refusals_e2e_test
