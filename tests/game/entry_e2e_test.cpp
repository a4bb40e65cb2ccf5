#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "phase_trace.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Quotes a text for the shell.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The path of a file the game made, whatever case the configuration gave its folders.
fs::path FindNoCase(const fs::path& folder, const std::string& name) {
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string candidate = entry.path().filename().string();
            if (std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                return entry.path();
            }
        }
    }
    return folder / name;
}

// A scratch copy of the demo content the game can run in and write to.
class EntryEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(demo_ / "RuvoGT.ini", game_ / "RuvoGT.ini");
        fs::copy(demo_ / "SeasonData", game_ / "SeasonData", fs::copy_options::recursive);
    }

    // Runs the built program in the scratch folder, headless, with the single-instance lock in the
    // scratch folder too; a watchdog ends a program that does not finish. The exit status, or -1.
    int RunGame(const std::string& arguments, const std::string& environment) {
        const std::string command = "cd " + Quoted(game_.string()) +
                                    " && SDL_VIDEODRIVER=dummy XDG_RUNTIME_DIR=" + Quoted(game_.string()) +
                                    " " + environment + " timeout -s KILL 120 " + Quoted(VARONDA_PROGRAM) +
                                    " " + arguments + " >game.out 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return ReadAll((game_ / "game.out").string()); }
    std::string Trace() const { return ReadAll(FindNoCase(FindNoCase(game_, "Log"), "trace.txt").string()); }

    TempDir dir_;
    const fs::path game_{dir_.Path()};
    const fs::path demo_{VARONDA_DEMO_DIR};
};

// The unattended run of the demo: one session without menus, ended where the player presses Escape (the
// test switch of the input manager gives the Escape key event until the keyboard reader exists), then the
// program quits.
TEST_F(EntryEndToEndTest, SkipOptionsRunEndsOnEscape) {
    ASSERT_EQ(RunGame("skipoptions trace=2", "VARONDA_TEST_ESCAPE_AFTER_FRAMES=30"), 0) << Output();

    const std::string trace = Trace();
    ASSERT_NE(trace.find("TRACE LEVEL = 2"), std::string::npos) << Output();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0)));

    const fs::path player = FindNoCase(FindNoCase(game_, "Save"), "PlayerNameNeverUsed");
    EXPECT_TRUE(fs::exists(player / "PlayerNameNeverUsed.PLR"));
    // The configuration written at exit is the one read at start, so the demo's file stays as it is.
    EXPECT_EQ(ReadAll((game_ / "RuvoGT.ini").string()), ReadAll((demo_ / "RuvoGT.ini").string()));
}

} // namespace
