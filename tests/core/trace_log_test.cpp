/*
 * These tests drive TraceLog with a command line and a temporary folder, then check its level and
 * the exact text of the file it writes. ParseCommandLine reads the trace option and, when logging
 * is on, opens the file with a header line. An entry then takes two steps: ShouldLog tests the
 * level and, if it returns true, writes the line feed and the source prefix, and Printf appends
 * the message. So Printf belongs directly after a ShouldLog that returned true.
 */
#include "core/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

// The log folder as the configuration holds it: a folder text ending in a backslash.
std::string LogFolder(const TempDir& dir) {
    return dir.Path() + "/Log\\";
}
// The log is given the folder alone, so the name trace.txt is its own choice and has to match
// here.
std::string LogFile(const TempDir& dir) {
    return dir.File("Log/trace.txt");
}

} // namespace

TEST(TraceLog, WithoutTheOptionNothingIsWrittenOrCreated) {
    TempDir dir;
    TraceLog log;
    log.ParseCommandLine("Varonda.exe config=RuvoGT.ini noPlayer", LogFolder(dir).c_str());
    EXPECT_EQ(log.Level(), 0);
    EXPECT_FALSE(log.ShouldLog(1, "game.cpp", 1));
    EXPECT_FALSE(log.ShouldLog(2, "game.cpp", 1));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Log")));
}

TEST(TraceLog, OptionSetsTheLevelAndStartsTheFile) {
    struct Case {
        const char* commandLine;
        bool logging;
        int level;
    };
    // Values above 2 are held at 2, even a number too large for an int. Zero, negative,
    // non-numeric and missing values leave logging off, and the option name must be in lower case.
    const Case cases[] = {
        {"trace=1", true, 1},
        {"trace=2", true, 2},
        {"trace=5", true, 2},
        {"Varonda.exe +host trace=2 noPlayer", true, 2},
        {"trace=99999999999999999999", true, 2},
        {"trace=0", false, 0},
        {"trace=-1", false, 0},
        {"trace=x", false, 0},
        {"trace=", false, 0},
        {"TRACE=2", false, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TraceLog log;
        log.ParseCommandLine(c.commandLine, LogFolder(dir).c_str());
        // This call also writes the entry prefix, which is why the expected file ends in a prefix
        // without a message.
        EXPECT_EQ(log.ShouldLog(1, "game.cpp", 1), c.logging) << c.commandLine;
        EXPECT_EQ(std::filesystem::exists(LogFile(dir)), c.logging) << c.commandLine;
        if (c.logging) {
            EXPECT_EQ(log.Level(), c.level) << c.commandLine;
            log.Close();
            EXPECT_EQ(ReadAll(LogFile(dir)),
                      "\nTRACE LEVEL = " + std::to_string(c.level) + "\ngame.cpp        1: ")
                << c.commandLine;
        } else {
            // A refused value may leave the level at or below zero; the test does not ask for
            // exactly zero.
            EXPECT_LE(log.Level(), 0) << c.commandLine;
        }
    }
}

TEST(TraceLog, FileLayoutIsOneEntryPerLineWithoutAFinalLineFeed) {
    TempDir dir;
    TraceLog log;
    log.ParseCommandLine("trace=2", LogFolder(dir).c_str());
    if (log.ShouldLog(2, "C:\\Source\\game.cpp", 42)) {
        log.Printf("Entered %s::%s()", "Game", "Enter");
    }
    // A line feed inside a message is written as it is: the second line gets neither prefix nor
    // indent.
    if (log.ShouldLog(1, "/work/src/core/config.cpp", 7)) {
        log.Printf("first\nsecond");
    }
    if (log.ShouldLog(2, "dynman.cpp", 12345)) {
        log.Printf("tick %d", 400);
    }
    // Entries are flushed at once: the file is complete before it is closed.
    EXPECT_EQ(ReadAll(LogFile(dir)), "\nTRACE LEVEL = 2"
                                     "\ngame.cpp       42: Entered Game::Enter()"
                                     "\nconfig.cpp      7: first\nsecond"
                                     "\ndynman.cpp  12345: tick 400");
}

TEST(TraceLog, SourceNameIsCutOrPaddedToTwelveColumns) {
    struct Case {
        const char* source;
        int line;
        const char* prefix;
    };
    // The part after the last slash of either kind is cut or padded to twelve characters, then the
    // line number is right-aligned in five. The 13 characters of hdvehicle.cpp lose their last
    // one, while 123456 is wider than its column and is written in full.
    const Case cases[] = {
        {"/work/src/vehicle/tire_manager_long.cpp", 9, "\ntire_manager    9: "},
        {"C:\\Dev\\Source\\hdvehicle.cpp", 100, "\nhdvehicle.cp  100: "},
        {"D:\\mixed/dir\\sub/steward.cpp", 3, "\nsteward.cpp     3: "},
        {"x.c", 123456, "\nx.c         123456: "},
        {"folder/", 1, "\n                1: "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TraceLog log;
        log.ParseCommandLine("trace=1", LogFolder(dir).c_str());
        ASSERT_TRUE(log.ShouldLog(1, c.source, c.line)) << c.source;
        log.Close();
        EXPECT_EQ(ReadAll(LogFile(dir)), std::string("\nTRACE LEVEL = 1") + c.prefix) << c.source;
    }
}

TEST(TraceLog, LevelOneWritesErrorsOnly) {
    TempDir dir;
    TraceLog log;
    log.ParseCommandLine("trace=1", LogFolder(dir).c_str());
    EXPECT_FALSE(log.ShouldLog(2, "game.cpp", 10));
    EXPECT_TRUE(log.ShouldLog(1, "game.cpp", 11));
    log.Printf("error");
    EXPECT_EQ(ReadAll(LogFile(dir)), "\nTRACE LEVEL = 1\ngame.cpp       11: error");
}

TEST(TraceLog, OpenReplacesAnOldLogAndCreatesOneFolderLevel) {
    TempDir dir;
    dir.Write("Log/trace.txt", "an old log that must go");
    {
        TraceLog log;
        log.ParseCommandLine("trace=2", LogFolder(dir).c_str());
    }
    EXPECT_EQ(ReadAll(LogFile(dir)), "\nTRACE LEVEL = 2");

    // Only the last folder level is created: a missing parent makes the file impossible, and logging off.
    TraceLog deep;
    // The folder "missing" does not exist, so Log cannot be created inside it and the level falls
    // back to 0.
    deep.ParseCommandLine("trace=2", (dir.Path() + "/missing\\Log\\").c_str());
    EXPECT_EQ(deep.Level(), 0);
    EXPECT_FALSE(deep.ShouldLog(1, "game.cpp", 1));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

TEST(TraceLog, CloseTurnsLoggingOff) {
    TempDir dir;
    TraceLog log;
    log.ParseCommandLine("trace=2", LogFolder(dir).c_str());
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.ShouldLog(1, "game.cpp", 1));
    // Printf on a closed log must do nothing; the file keeps just its header.
    log.Printf("nothing");
    EXPECT_EQ(ReadAll(LogFile(dir)), "\nTRACE LEVEL = 2");
}

TEST(TraceLog, MacroWritesThroughTheGlobalLogWithThisFilesName) {
    TempDir dir;
    gTraceLog.ParseCommandLine("trace=1", LogFolder(dir).c_str());
    // The first TRACE must stay on the very next line, since its line number is part of the
    // expected text. Not even a comment may come between.
    const int line = __LINE__ + 1;
    TRACE(1, "Could not open \"%s\"", "x.ini");
    TRACE(2, "not written at level 1");
    // The global log outlives this test, so it is closed here to keep later TRACE calls out of
    // this folder.
    gTraceLog.Close();
    char expected[128];
    std::snprintf(expected, sizeof expected, "\nTRACE LEVEL = 1\ntrace_log_te%5d: Could not open \"x.ini\"",
                  line);
    EXPECT_EQ(ReadAll(LogFile(dir)), expected);
}
