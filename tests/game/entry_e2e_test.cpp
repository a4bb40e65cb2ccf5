#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The exit status a sanitized program ends with when LeakSanitizer reports leaks (or AddressSanitizer an
// error); set for the game's run so that it cannot be mistaken for the game's own status.
constexpr int kSanitizerExitCode = 23;

// Whether every leak a sanitized run reported comes from outside the project: no frame of any leak's
// allocation stack names a function of the project's sources or of the program. Mesa's DRI driver is
// unloaded when the game's display connection closes; what the driver still held is then reported as leaked,
// with stacks that end in the unloaded driver. Those are not the game's; a leak of the game's own shows its
// frames. why receives the first block that is the project's, or the reason the output is not a clean leak
// report.
bool OnlyForeignLeaks(const std::string& output, const std::string& sourceDir, const std::string& program,
                      std::string* why) {
    if (output.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos) {
        *why = "no leak report";
        return false;
    }
    for (const char* error : {"ERROR: AddressSanitizer", "runtime error:"}) {
        if (output.find(error) != std::string::npos) {
            *why = error;
            return false;
        }
    }
    std::istringstream in(output);
    std::string line;
    std::string block;
    bool ours = false;
    auto endBlock = [&]() {
        if (ours) {
            *why = block;
        }
        block.clear();
    };
    while (std::getline(in, line)) {
        if (line.find("leak of ") != std::string::npos) {
            endBlock();
            if (!why->empty()) {
                return false;
            }
            block = line + "\n";
            ours = false;
        } else if (!block.empty() && line.find("    #") == 0) {
            block += line + "\n";
            // A frame the symbolizer cannot name is no code of ours (our code is always named): an unwind
            // that went astray through a library without frame pointers read it from the program's data.
            // Our frames give their source files absolute or, built through the shared compiler cache,
            // relative to the build folder (build/<preset>).
            const bool named = line.find(" in ") != std::string::npos;
            const bool ourFile = line.find(sourceDir) != std::string::npos ||
                                 line.find(" ../../src/") != std::string::npos ||
                                 line.find(" ../../tools/") != std::string::npos;
            ours = ours || (named && (ourFile || line.find(program) != std::string::npos));
        }
    }
    endBlock();
    return why->empty();
}

bool ToolExists(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs inside the virtual X server: starts the game ($1, with the arguments after it), waits for its window
// and presses Escape in it the way a player does, a key held for a moment, again and again until the game
// has ended. The window appears long before the frame loop reads the keyboard, and a key pressed and
// released between two reads is never seen, so one press might come too early; later ones do not.
// Every wait is bounded; the caller's watchdog ends a game that ignores the keys.
constexpr const char* kDriverScript = R"sh(#!/bin/sh
program="$1"
shift
rm -f game.status
("$program" "$@" >game.out 2>&1; echo $? >game.status) &
window=""
tries=0
while [ -z "$window" ] && [ $tries -lt 600 ] && [ ! -f game.status ]; do
  window=$(xdotool search --name '^Varonda v' 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.1
  tries=$((tries + 1))
done
if [ -z "$window" ]; then
  echo "driver: the game window did not appear" >>driver.out
else
  xdotool windowfocus "$window" >>driver.out 2>&1
  presses=0
  while [ ! -f game.status ] && [ $presses -lt 200 ]; do
    xdotool keydown --window "$window" Escape >>driver.out 2>&1
    sleep 0.2
    xdotool keyup --window "$window" Escape >>driver.out 2>&1
    sleep 0.3
    presses=$((presses + 1))
  done
  echo "driver: Escape pressed $presses times" >>driver.out
fi
wait
[ -f game.status ] || exit 125
exit "$(cat game.status)"
)sh";

// A scratch copy of the demo content the game can run in and write to.
class EntryEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(demo_ / "RuvoGT.ini", game_ / "RuvoGT.ini");
        fs::copy(demo_ / "SeasonData", game_ / "SeasonData", fs::copy_options::recursive);
        std::ofstream(game_ / "driver.sh") << kDriverScript;
        // The X11 video driver's desktop-bus connection keeps a buffer for the life of the process.
        std::ofstream(game_ / "lsan.supp") << "leak:libdbus-1.so\n";
    }

    // Runs the built program in the scratch folder on a virtual X server with SDL's X11 driver, the
    // single-instance lock in the scratch folder too, while the driver script presses Escape in its window;
    // a watchdog ends a program that does not finish. The exit status, or -1.
    int RunGameInX(const std::string& arguments) {
        const std::string game = Quoted(game_.string());
        const std::string command =
            "cd " + game + " && SDL_VIDEODRIVER=x11 XDG_RUNTIME_DIR=" + game +
            // The leak report must end the program with its own exit code, not an abort the test cannot
            // tell from a crash, whatever the suite's own sanitizer options say.
            " ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" +
            " LSAN_OPTIONS=exitcode=" + std::to_string(kSanitizerExitCode) +
            ":suppressions=" + Quoted((game_ / "lsan.supp").string()) +
            " timeout -s KILL 180 xvfb-run -a -s '-screen 0 1024x768x24 -noreset' sh ./driver.sh " +
            Quoted(VARONDA_PROGRAM) + " " + arguments + " >>driver.out 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const {
        return ReadAll((game_ / "game.out").string()) + ReadAll((game_ / "driver.out").string());
    }
    std::string Trace() const { return ReadAll(FindNoCase(FindNoCase(game_, "Log"), "trace.txt").string()); }

    TempDir dir_;
    const fs::path game_{dir_.Path()};
    const fs::path demo_{VARONDA_DEMO_DIR};
};

// The unattended run of the demo: one session without menus, ended by a real Escape key pressed in the
// game's window, then the program quits.
// Which leak reports count as the game's: a frame that names a function of ours, by an absolute or a
// build-relative source path or in the program; not a frame the symbolizer could not name.
TEST(LeakReportTest, OnlyNamedFramesOfOursMakeALeakOurs) {
    const std::string header =
        "==1==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 56 byte(s) "
        "in 1 object(s) allocated from:\n    #0 0x7f in __interceptor_calloc "
        "../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77\n";
    const struct {
        const char* frame;
        bool ours;
    } cases[] = {
        {"    #1 0x7f  (/root/build/varonda+0x218edd3)\n", false},
        {"    #1 0x7f in Foo::Bar() ../../src/presentation/camera.cpp:12\n", true},
        {"    #1 0x7f in Foo::Bar() /root/src/presentation/camera.cpp:12\n", true},
        {"    #1 0x7f in helper (/root/build/varonda+0x1200)\n", true},
        {"    #1 0x7f in XAllocID (/usr/lib/libX11.so.6+0x1200)\n", false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(OnlyForeignLeaks(header + c.frame, "/root/", "/root/build/varonda", &why), !c.ours)
            << c.frame;
    }
}

TEST_F(EntryEndToEndTest, SkipOptionsRunEndsOnEscape) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const int status = RunGameInX("skipoptions trace=2");
    if (status == kSanitizerExitCode) {
        std::string why;
        const std::string sourceDir = demo_.parent_path().parent_path().string() + "/";
        EXPECT_TRUE(OnlyForeignLeaks(Output(), sourceDir, VARONDA_PROGRAM, &why)) << why << Output();
    } else {
        ASSERT_EQ(status, 0) << Output();
    }

    const std::string trace = Trace();
    ASSERT_NE(trace.find("TRACE LEVEL = 2"), std::string::npos) << Output();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << Output();

    const fs::path player = FindNoCase(FindNoCase(game_, "Save"), "PlayerNameNeverUsed");
    EXPECT_TRUE(fs::exists(player / "PlayerNameNeverUsed.PLR"));
    // The configuration written at exit is the one read at start, so the demo's file stays as it is.
    EXPECT_EQ(ReadAll((game_ / "RuvoGT.ini").string()), ReadAll((demo_ / "RuvoGT.ini").string()));
}

} // namespace
