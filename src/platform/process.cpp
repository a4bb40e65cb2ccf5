/*
 * Splits command lines into words and starts other programs without waiting for them.
 * StartDetachedProcess splits its text, turns a first word holding a separator into a native path
 * and searches PATH for a bare name; StartDetachedProgram takes path and arguments as given. Both
 * build an argument array over strings they own, spawn with the caller's environment and pass the
 * child to a detached thread that collects its end. A failure returns false and fills error, which
 * may be null.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace platform {

std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> words;
    if (commandLine == nullptr) {
        return words;
    }
    const char* c = commandLine;
    for (;;) {
        while (*c == ' ' || *c == '\t') {
            ++c;
        }
        if (*c == '\0') {
            break;
        }
        std::string word;
        bool quoted = false;
        // A quote only switches whether blanks end the word, so it may open in the middle: a"b c"d
        // gives the single word ab cd. A quote left open runs to the end of the text.
        for (; *c != '\0'; ++c) {
            if (*c == '\\' && c[1] == '"') {
                word += '"';
                ++c;
            } else if (*c == '"') {
                quoted = !quoted;
            } else if (!quoted && (*c == ' ' || *c == '\t')) {
                break;
            } else {
                // A backslash that is not followed by a double quote lands here and is kept, so
                // C:\dir comes through whole.
                word += *c;
            }
        }
        // Pushed even when empty, so a pair of quotes with nothing between them is an empty
        // argument.
        words.push_back(word);
    }
    return words;
}

namespace {

// Nobody waits for the program; a thread only collects its end so that it leaves no zombie.
void CollectWhenEnded(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

bool StartDetachedProgram(const char* path, std::string* error) {
    return StartDetachedProgram(path, {}, error);
}

bool StartDetachedProgram(const char* path, const std::vector<std::string>& arguments, std::string* error) {
    if (path == nullptr || path[0] == '\0') {
        if (error != nullptr) {
            *error = "no program named";
        }
        return false;
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        // argv points into the strings of words, so words must stay unchanged until the spawn call
        // has returned.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int result = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself instead of setting errno, so strerror gets the
    // result.
    if (result != 0) {
        if (error != nullptr) {
            *error = std::strerror(result);
        }
        return false;
    }
    CollectWhenEnded(child);
    return true;
}

bool StartDetachedProcess(const char* commandLine, std::string* error) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) {
        if (error != nullptr) {
            *error = "no program named";
        }
        return false;
    }
    // A bare name is looked up along PATH; anything with a separator is a path of the system's own form.
    if (words[0].find_first_of("\\/") != std::string::npos) {
        words[0] = NativePath(words[0].c_str());
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        if (error != nullptr) {
            *error = std::strerror(result);
        }
        return false;
    }
    CollectWhenEnded(child);
    return true;
}

} // namespace platform
