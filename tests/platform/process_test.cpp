/*
 * Checks how a command line is split into words and how a program is started from such a line
 * without waiting for it. The start test runs a small shell script that is held back by a gate
 * file, so the caller can prove it went on first and then watch for the script's output file.
 * Failed starts must return false and leave a message.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ProcessTest, CommandLinesSplitIntoWordsWithQuotedBlanks) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // A quoted part keeps its blanks, single backslashes stay as they are, a backslash before a
    // quote gives a plain quote, and an empty pair of quotes is still a word.
    const Case cases[] = {
        {"viewer log.bin", {"viewer", "log.bin"}},
        {"\"C:\\Program Files\\viewer.exe\" log.bin", {"C:\\Program Files\\viewer.exe", "log.bin"}},
        {"  a\t b  ", {"a", "b"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.words);
    }
    EXPECT_TRUE(platform::SplitCommandLine(nullptr).empty());
}

// Waits up to ten seconds for a file to appear.
bool Appears(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ProcessTest, AStartedProgramRunsOnItsOwnWhileTheCallerGoesOn) {
    TempDir dir;
    // The program writes its argument into a file once the caller has let it go on (the gate file).
    const std::string script = dir.Write("viewer.sh", "#!/bin/sh\n"
                                                      "while [ ! -f \"$2\" ]; do sleep 0.05; done\n"
                                                      "echo \"$1\" > \"$3\"\n");
    // The script is started as a program by its path, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    const std::string gate = dir.File("gate");
    const std::string out = dir.File("out");
    // The quotes keep the script's path one word even if the temporary folder has a blank in it.
    const std::string line = "\"" + script + "\" telemetry.bin " + gate + " " + out;
    std::string error;
    ASSERT_TRUE(platform::StartDetachedProcess(line.c_str(), &error)) << error;
    // The call did not wait: the program is still held at its gate.
    EXPECT_FALSE(fs::exists(out));
    std::ofstream(gate) << "go";
    ASSERT_TRUE(Appears(out));
    // The shell creates the file before echo writes into it, so its appearance alone does not mean
    // the word is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(out);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "telemetry.bin");
}

TEST(ProcessTest, AProgramThatCannotBeStartedIsReported) {
    TempDir dir;
    // No word at all, blanks only, and a path where no file exists.
    for (const std::string& line :
         {std::string(""), std::string("   "), "\"" + dir.File("no-such-viewer") + "\" log.bin"}) {
        SCOPED_TRACE(line);
        std::string error;
        EXPECT_FALSE(platform::StartDetachedProcess(line.c_str(), &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
