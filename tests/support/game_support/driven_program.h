#pragma once

// The real program played by its driver thread (tests/game/driven) on a scratch install of the demo content
// under SDL's offscreen driver, for the end-to-end tests of the menus: each run in a user data folder of its
// own below the scratch folder, a script of waits on trace lines, clicks and keys, and the trace log and the
// output read back afterwards. The suite that includes this defines VARONDA_DRIVEN_PROGRAM and
// VARONDA_DEMO_DIR.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_support/adapter_identity.h"
#include "temp_dir.h"

namespace driven {

namespace fs = std::filesystem;

// Quotes a text for the shell.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first file or folder of that name (without regard to case) below the folder; empty when there is none.
inline fs::path FindBelow(const fs::path& folder, const std::string& name) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return {};
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        if (Lower(entry.path().filename().string()) == Lower(name)) {
            return entry.path();
        }
    }
    return {};
}

// The names of everything below a folder, relative to it, sorted.
inline std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The rest of the trace line after the first mark at or after from; empty when there is none.
inline std::string LineAfter(const std::string& trace, const std::string& mark, size_t from = 0) {
    const size_t at = from == std::string::npos ? std::string::npos : trace.find(mark, from);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + mark.size();
    return trace.substr(start, trace.find_first_of("\r\n", start) - start);
}

// The rest of every line after the mark, in order.
inline std::vector<std::string> LinesAfter(const std::string& trace, const std::string& mark) {
    std::vector<std::string> found;
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        found.push_back(trace.substr(start, trace.find_first_of("\r\n", start) - start));
    }
    return found;
}

// The menus' pages shown, in order, from the trace log.
inline std::vector<std::string> PagesShown(const std::string& trace) {
    std::vector<std::string> pages;
    const std::string mark = "Menu page \"";
    for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        pages.push_back(trace.substr(start, trace.find('"', start) - start));
    }
    return pages;
}

// A click of the script at a point of the 800 x 600 menu screen (anything with an x and a y: a menu point or
// a main menu entry). Frames of a page just shown are slow under the sanitizers on a loaded machine: with a
// pause, the click waits that many seconds first, so that the page is up and the pointer's move is seen in a
// frame before its press.
template <typename Point> std::string Click(const Point& point, int pauseSeconds = 1) {
    return (pauseSeconds > 0 ? "sleep " + std::to_string(pauseSeconds) + "\n" : std::string()) + "click " +
           std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
}

// A step of the script that waits until the program has presented that many more frames (however slow they
// are under the sanitizers on a loaded machine): what the script last waited for is drawn and the program
// takes input again, e.g. the page just shown is up before the pointer moves or a key goes down on it.
constexpr int kSettleFrames = 10;
inline std::string Settle(int frames = kSettleFrames) {
    return frames > 0 ? "frames " + std::to_string(frames) + "\n" : std::string();
}

// A click of the script after that many frames (none with 0). The click itself waits for a frame after each
// of its events.
template <typename Point> std::string DrawnClick(const Point& point, int settleFrames = kSettleFrames) {
    return Settle(settleFrames) + "click " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
}

// The same as Click, for a suite's `using driven::drawn::Click;`.
namespace drawn {
template <typename Point> std::string Click(const Point& point, int settleFrames = kSettleFrames) {
    return DrawnClick(point, settleFrames);
}
} // namespace drawn

// The scratch install: the demo's configuration naming this machine's graphics adapter (as the configuration
// tool would have written it), its season data, menus and default profile; the program runs in it and only
// reads it.
class DrivenProgram {
public:
    explicit DrivenProgram(const fs::path& scratch) : scratch_(scratch), install_(scratch / "install") {
        fs::create_directories(install_);
        std::string ini = ReadAll((demo_ / "RuvoGT.ini").string());
        const size_t at = ini.find("VIDEOGUID=");
        ini.replace(at, ini.find_first_of("\r\n", at) - at, "VIDEOGUID=" + MachineAdapterIdentity());
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary) << ini;
        for (const char* folder : {"SeasonData", "OPTIONS", "SAVE"}) {
            fs::copy(demo_ / folder, install_ / folder, fs::copy_options::recursive);
        }
        LeaveOutLegalNotice();
    }

    // The demo's menus archive as it is, with the legal notice that the program's first reading of the
    // menus shows for three seconds.
    void RestoreLegalNotice() const {
        fs::copy_file(demo_ / "OPTIONS" / "MENUS.MAS", install_ / "OPTIONS" / "MENUS.MAS",
                      fs::copy_options::overwrite_existing);
    }

    const fs::path& Install() const { return install_; }
    const fs::path& Demo() const { return demo_; }
    // The user data folder of that name below the scratch folder.
    fs::path User(const std::string& user = "home") const { return scratch_ / user; }

    // Sets a key of the configuration's lines as a player or the configuration tool writes it (appended to
    // the file's first section when it has no such key).
    void Configure(const std::string& key, const std::string& value) {
        std::string ini = ReadAll((install_ / "RuvoGT.ini").string());
        const size_t at = ini.find("\n" + key + "=");
        if (at == std::string::npos) {
            const size_t line = ini.find('\n');
            ini.insert(line == std::string::npos ? ini.size() : line + 1, key + "=" + value + "\n");
        } else {
            ini.replace(at + 1, ini.find_first_of("\r\n", at + 1) - at - 1, key + "=" + value);
        }
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary | std::ios::trunc) << ini;
    }

    // The field of the races a profile made on the first run drives: the configuration's grid size, from
    // which a new profile takes its quick race's, race's and championship's number of opponents. A small
    // field where a test does not need the demo's twenty cars loads and runs in a fraction of the time.
    void Field(int cars) { Configure("GRIDSIZE", std::to_string(cars)); }

    // Adds a section to the end of the configuration.
    void AddSection(const std::string& section) {
        std::ofstream(install_ / "RuvoGT.ini", std::ios::binary | std::ios::app) << "\n\n" << section;
    }

    // The shell command of one run of the program with the script, under a watchdog (its process is the
    // watchdog's, which passes a termination signal on), to be run in the install folder: the user's data
    // folder, run folder and logs are User(user); the output goes to user.out beside it.
    std::string Command(const std::string& script, const std::string& user, const std::string& arguments,
                        int watchdogSeconds) const {
        fs::create_directories(User(user));
        const fs::path drive = scratch_ / (user + "-drive.txt");
        std::ofstream(drive) << script;
        return "timeout -s KILL " + std::to_string(watchdogSeconds) +
               " env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null XDG_RUNTIME_DIR=" +
               Quoted(User(user).string()) + " XDG_DATA_HOME=" + Quoted(User(user).string()) +
               " VARONDA_DRIVE=" + Quoted(drive.string()) +
               " VARONDA_DRIVE_LOGS=" + Quoted(User(user).string()) +
               " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 " + Quoted(VARONDA_DRIVEN_PROGRAM) +
               " trace=2 " + arguments + " >" + Quoted((scratch_ / (user + ".out")).string()) + " 2>&1";
    }

    // Runs the program with the script to its end; its exit status, or -1. Each run has a trace log of its
    // own: the previous run's is removed first.
    int Play(const std::string& script, const std::string& arguments = "", const std::string& user = "home",
             int watchdogSeconds = 400) const {
        const fs::path trace = FindBelow(User(user), "trace.txt");
        if (!trace.empty()) {
            fs::remove(trace);
        }
        const std::string command =
            "cd " + Quoted(install_.string()) + " && " + Command(script, user, arguments, watchdogSeconds);
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What a run printed; its trace log.
    std::string Output(const std::string& user = "home") const {
        return ReadAll((scratch_ / (user + ".out")).string());
    }
    std::string Trace(const std::string& user = "home") const {
        return ReadAll(FindBelow(User(user), "trace.txt").string());
    }

private:
    // The install's menus archive without its legal notice (the picture's directory entry renamed, so that
    // the engine finds no such picture and the program goes on at once, as it does without one): every start
    // would otherwise wait three seconds before the menus, time that tests of the menus only wait through.
    void LeaveOutLegalNotice() const {
        const fs::path archive = install_ / "OPTIONS" / "MENUS.MAS";
        std::string bytes = ReadAll(archive.string());
        // The header's entry count, then 256-byte entries whose names start 20 bytes in.
        constexpr size_t kHeader = 24;
        constexpr size_t kEntry = 256;
        constexpr size_t kName = 20;
        uint32_t count = 0;
        if (bytes.size() >= kHeader) {
            std::memcpy(&count, bytes.data() + 16, sizeof count);
        }
        for (size_t i = 0; i < count && kHeader + (i + 1) * kEntry <= bytes.size(); ++i) {
            char* name = bytes.data() + kHeader + i * kEntry + kName;
            if (std::string(name, ::strnlen(name, kEntry - kName)) == "LEGAL.BMP") {
                std::memcpy(name, "NOTSHOWN.BMP", sizeof "NOTSHOWN.BMP");
                std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
                return;
            }
        }
        ADD_FAILURE() << "no legal notice in " << archive;
    }

    const fs::path scratch_;
    const fs::path demo_{VARONDA_DEMO_DIR};
    const fs::path install_;
};

// A test of the program's runs: its scratch folder and install; the user's data folder is "home" unless a
// run names another.
class DrivenProgramTest : public ::testing::Test {
protected:
    int Play(const std::string& script, const std::string& arguments = "") {
        return program_.Play(script, arguments);
    }
    std::string Output() const { return program_.Output(); }
    std::string Trace() const { return program_.Trace(); }

    TempDir dir_;
    // Installed and played below a folder named as a device word, which the game's own names escape: every
    // run shows that such a folder above the install and the user's data is used as it is.
    DrivenProgram program_{fs::path(dir_.Path()) / "Aux"};
    const fs::path demo_{program_.Demo()};
    const fs::path install_{program_.Install()};
    const fs::path home_{program_.User()};
};

} // namespace driven
