#pragma once

#include <cstdio>

// The diagnostic log every module writes through. Its level comes only from the command line ("trace="):
// 0 (or less) writes nothing and creates no file, 1 writes errors, 2 errors and phase tracing. Each entry
// starts on a new line with the source file's name (12 columns) and line number (5 columns); every entry is
// flushed at once so the log is complete up to a crash. Main thread only.
class TraceLog {
public:
    TraceLog() = default;
    ~TraceLog() { Close(); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Looks for "trace=" anywhere in the command line; when a number follows, it becomes the level and the
    // log is opened in logFolder (a folder text ending in a backslash, as the configuration holds it).
    void ParseCommandLine(const char* commandLine, const char* logFolder);
    // Level 0 or below: nothing. Above 2: level 2. Creates the folder (one level), replaces
    // "<logFolder>trace.txt" and writes the level; a file that cannot be created turns logging off.
    void Open(const char* logFolder);
    // Closes the file and turns logging off.
    void Close();

    // The gate of every log statement: false when the requested level is above the configured one (one
    // comparison); otherwise writes the entry's prefix and returns true, and the caller's Printf follows.
    bool ShouldLog(int level, const char* sourceFile, int sourceLine) {
        return level <= level_ && WritePrefix(sourceFile, sourceLine);
    }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int Level() const { return level_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    bool WritePrefix(const char* sourceFile, int sourceLine);

    int level_ = 0;
    std::FILE* file_ = nullptr;
};

extern TraceLog gTraceLog;

// One log statement: TRACE(1, "Could not open \"%s\"", name). Costs one comparison when the level is off.
#define TRACE(level, ...)                                                                                    \
    do {                                                                                                     \
        if (gTraceLog.ShouldLog((level), __FILE__, __LINE__)) {                                              \
            gTraceLog.Printf(__VA_ARGS__);                                                                   \
        }                                                                                                    \
    } while (0)
