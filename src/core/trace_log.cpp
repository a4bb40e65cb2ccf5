/*
 * Turns a number found on the command line into a log level and, when that level is positive, a
 * text file that stays open until Close. An entry begins in WritePrefix and is finished and
 * flushed by Printf; both do nothing without an open file. Close and a failed Open put the level
 * back to 0, so the level test alone then rejects statements of level 1 and up.
 */
#include "core/trace_log.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"

TraceLog gTraceLog;

void TraceLog::ParseCommandLine(const char* commandLine, const char* logFolder) {
    if (commandLine == nullptr) {
        return;
    }
    const char* option = std::strstr(commandLine, "trace=");
    if (option == nullptr) {
        return;
    }
    // Read as "%d" would, but an out-of-range number saturates instead of being undefined.
    const char* digits = option + std::strlen("trace=");
    char* end = nullptr;
    // Leading spaces and a sign are accepted. "trace=abc" leaves end at digits and the level
    // untouched, while "trace=9" stores 9, which Open lowers to 2.
    const long value = std::strtol(digits, &end, 10);
    if (end == digits) {
        return;
    }
    if (value > INT_MAX) {
        level_ = INT_MAX;
    } else if (value < INT_MIN) {
        level_ = INT_MIN;
    } else {
        level_ = static_cast<int>(value);
    }
    Open(logFolder);
}

void TraceLog::Open(const char* logFolder) {
    if (level_ <= 0) {
        return;
    }
    if (level_ > 2) {
        level_ = 2;
    }
    // With a file already open, a further call ignores the folder and only adds another level
    // line.
    if (file_ == nullptr) {
        const char* folder = logFolder != nullptr ? logFolder : "";
        if (folder[0] != '\0') {
            platform::CreateDirectory(folder);
        }
        // No separator is inserted: the folder "logs" would give "logstrace.txt".
        const std::string path = std::string(folder) + "trace.txt";
        file_ = platform::OpenFile(path.c_str(), "w");
        if (file_ == nullptr) {
            level_ = 0;
            return;
        }
    }
    std::fprintf(file_, "\nTRACE LEVEL = %d", level_);
    std::fflush(file_);
}

void TraceLog::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    level_ = 0;
}

bool TraceLog::WritePrefix(const char* sourceFile, int sourceLine) {
    if (file_ == nullptr) {
        return false;
    }
    // The compiler's file names hold slashes; the system's own held backslashes. Either ends the folder.
    const char* name = sourceFile != nullptr ? sourceFile : "";
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            name = p + 1;
        }
    }
    std::fprintf(file_, "\n%-12.12s%5d: ", name, sourceLine);
    return true;
}

void TraceLog::Printf(const char* format, ...) {
    if (file_ == nullptr || format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file_, format, args);
    va_end(args);
    std::fflush(file_);
}
