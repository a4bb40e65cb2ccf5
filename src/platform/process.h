#pragma once

#include <string>
#include <vector>

// Starting another program. The game starts programs it never waits for (the telemetry viewer); the child
// runs on its own and its end is collected by the system, not by the game.
namespace platform {

// The words of a command line in the system's form: words separated by blanks, a word in double quotes
// may hold blanks (the quotes are not part of it), a backslash before a double quote keeps the quote.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Starts the program named by the first word of the command line (a system path: backslashes and any
// letter case, looked up along PATH when it holds no separator) with the other words as its arguments, and
// returns at once. The child is never waited for: it is started detached, so it leaves no zombie behind.
// False, with the reason in error, when the command line is empty or the program cannot be started.
bool StartDetachedProcess(const char* commandLine, std::string* error);

// Starts the program at path (a native path, taken as it is: not split into words, not looked up along
// PATH) with no arguments but its own path, the caller's environment and current folder, and returns at
// once; like StartDetachedProcess, the child is never waited for. False, with the reason in error, when
// the path is empty or the program cannot be started.
bool StartDetachedProgram(const char* path, std::string* error);
// The same with the arguments after the program's own path, each handed over as it is.
bool StartDetachedProgram(const char* path, const std::vector<std::string>& arguments, std::string* error);

} // namespace platform
