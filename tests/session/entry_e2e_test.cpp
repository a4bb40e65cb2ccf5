#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/osman.h"
#include "game_support/adapter_identity.h"
#include "phase_trace.h"
#include "platform/window/window.h"
#include "sound_fixtures.h"
#include "temp_dir.h"

namespace entry_e2e_test {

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

// Whether a stack frame of a leak report lies in the program's own code: a frame the symbolizer named, in the
// program's module or in the repository's sources (given absolute, or relative to the build folder). A frame
// of the program that could not be named ("(varonda+0x...)" with no function) is an unwinding error: the
// frame-pointer unwinder, coming up from a system library built without frame pointers, read a return
// address that is no code at all. The build folder lies inside the source folder, so the module path alone
// says nothing.
bool IsProgramFrame(const std::string& frame, const std::string& sourceDir, const std::string& program) {
    if (frame.find(" in ") == std::string::npos || frame.find("libsanitizer") != std::string::npos) {
        return false;
    }
    for (const std::string& sources : {sourceDir + "src/", sourceDir + "tests/", std::string(" ../../src/"),
                                       std::string(" ../../tests/")}) {
        if (frame.find(sources) != std::string::npos) {
            return true;
        }
    }
    return frame.find(program + "+0x") != std::string::npos;
}

// Whether every leak a sanitized run reported comes from outside the project: for each leak, the first frame
// of its allocation stack past the allocator that is either the program's or a shared library's is a shared
// library's (memory the library allocated and holds, whoever called it). Mesa's DRI driver is unloaded when
// the game's display connection closes; what the driver still held is then reported as leaked, with stacks
// that end in the unloaded driver. Those are not the game's; a leak of the game's own shows its frames. why
// receives the first block that is the project's, or the reason the output is not a clean leak report.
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
    // Whose the allocation is: the first frame past the allocator that is either the program's (ours) or
    // in a shared library (the library's, whatever called it).
    bool decided = false;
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
            decided = false;
        } else if (!block.empty() && line.find("    #") == 0) {
            block += line + "\n";
            // Frame 0 is the allocator: in the sanitizer's library (gcc) or linked into the program (clang).
            if (decided || line.find("    #0 ") == 0 || line.find("libsanitizer") != std::string::npos) {
                continue;
            }
            if (IsProgramFrame(line, sourceDir, program)) {
                ours = true;
                decided = true;
            } else if (line.find(".so") != std::string::npos && line.find(program) == std::string::npos) {
                decided = true;
            }
        }
    }
    endBlock();
    return why->empty();
}

// A folder of the game's writable files: the runs' user data folder is the scratch folder's "home".
fs::path UserFolder(const fs::path& game, const std::string& name) {
    return FindNoCase(FindNoCase(game / "home", "Varonda"), name);
}

bool ToolExists(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs inside the virtual X server: starts the game ($1, with the arguments after it), waits for its window
// and presses Escape in it the way a player does, a key held for a moment, again and again until the game
// has ended. The window appears long before the frame loop reads the keyboard, and a key pressed and
// released between two reads is never seen, so one press might come too early; later ones do not.
// With DRIVE_OFF=1, once the session runs it first holds the accelerator key of the default controls ("A",
// scan code 30), as a player drives off, until the log says the car is under way: the session's time, not
// the wall clock's, which a loaded machine runs ahead of it. With DESTROY_WINDOW=1 another client destroys
// the window once the session runs; with KILL_DISPLAY=1 the X server itself is killed then. Every wait is
// bounded; the caller's watchdog ends a game that ignores the keys.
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
  if [ "${DRIVE_OFF:-0}" = 1 ]; then
    tries=0
    until grep -qs 'First tick of the session' "$XDG_DATA_HOME"/*/[Ll][Oo][Gg]/trace.txt || [ -f game.status ] || [ $tries -ge 1200 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    xdotool keydown --window "$window" a >>driver.out 2>&1
    tries=0
    until grep -qs 'm from its start' "$XDG_DATA_HOME"/*/[Ll][Oo][Gg]/trace.txt || [ -f game.status ] || [ $tries -ge 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    xdotool keyup --window "$window" a >>driver.out 2>&1
    # The engine idles a while before the end: a quick machine reaches 25 m and ends its run in moments.
    sleep 2
  fi
  if [ "${DESTROY_WINDOW:-0}" = 1 ]; then
    tries=0
    until grep -qs 'First tick of the session' "$XDG_DATA_HOME"/*/[Ll][Oo][Gg]/trace.txt || [ -f game.status ] || [ $tries -ge 1200 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    # Another client destroys the game's window, as a window manager or the end of the session may.
    xdotool windowclose "$window" >>driver.out 2>&1
    tries=0
    while [ ! -f game.status ] && [ $tries -lt 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  fi
  if [ "${KILL_DISPLAY:-0}" = 1 ]; then
    tries=0
    until grep -qs 'First tick of the session' "$XDG_DATA_HOME"/*/[Ll][Oo][Gg]/trace.txt || [ -f game.status ] || [ $tries -ge 1200 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    # The X server ends under the game, as a crash or the end of the user's session takes it: xvfb-run's
    # server is this script's sibling. What the game writes from now on is newer than the marker.
    touch display.killed
    for stat in /proc/[0-9]*/stat; do
      read -r pid name state parent rest <"$stat" 2>/dev/null || continue
      if [ "$parent" = "$PPID" ] && [ "$name" = "(Xvfb)" ]; then
        kill -KILL "$pid"
        echo "driver: the X server $pid was killed" >>driver.out
      fi
    done
    tries=0
    while [ ! -f game.status ] && [ $tries -lt 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  fi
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

// The demo's configuration copied into a folder, naming this machine's graphics adapter as the configuration
// tool would have written it, with a field of four: the player and three computer-driven cars (the grid size
// from which the first profile takes its opponents). What these runs check is the program's own way, which a
// small field shows as well as the demo's twenty cars and loads in a fraction of the time.
void CopyConfiguration(const fs::path& demo, const fs::path& folder) {
    std::string text = ReadAll((demo / "RuvoGT.ini").string());
    auto set = [&text](const std::string& key, const std::string& value) {
        const size_t at = text.find(key + "=");
        if (at != std::string::npos) {
            const size_t end = text.find_first_of("\r\n", at);
            text.replace(at, end - at, key + "=" + value);
        }
    };
    set("VIDEOGUID", MachineAdapterIdentity());
    set("GRIDSIZE", "4");
    std::ofstream(folder / "RuvoGT.ini", std::ios::binary) << text;
}

// A scratch copy of the demo content the game can run in and write to.
class EntryEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyConfiguration(demo_, game_);
        fs::copy(demo_ / "SeasonData", game_ / "SeasonData", fs::copy_options::recursive);
        fs::copy(demo_ / "Audio", game_ / "Audio", fs::copy_options::recursive);
        std::ofstream(game_ / "driver.sh") << kDriverScript;
        // The X11 video driver's desktop-bus connection keeps a buffer for the life of the process.
        std::ofstream(game_ / "lsan.supp") << "leak:libdbus-1.so\n";
    }

    // Runs the built program in the scratch folder on a virtual X server with SDL's X11 driver, the
    // single-instance lock in the scratch folder too, while the driver script presses Escape in its window;
    // a watchdog ends a program that does not finish; with driveOff it first holds the accelerator. The exit
    // status, or -1.
    int RunGameInX(const std::string& arguments, bool driveOff = false, const std::string& environment = "") {
        const std::string game = Quoted(game_.string());
        const std::string command =
            "cd " + game + " && " + environment + " DRIVE_OFF=" + (driveOff ? "1" : "0") +
            " SDL_VIDEODRIVER=x11 XDG_RUNTIME_DIR=" + game +
            " XDG_DATA_HOME=" + Quoted((game_ / "home").string()) +
            // The leak report must end the program with its own exit code, not an abort the test cannot
            // tell from a crash, whatever the suite's own sanitizer options say.
            // The sanitizer does not guess the bounds of the OpenGL driver's dynamic thread-local blocks: it
            // read a heap chunk's header as their bounds whenever a block started 16 bytes into a page, and
            // the leak checker's tracer crashed at exit ("Tracer caught signal 11").
            " ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" +
            " LSAN_OPTIONS=exitcode=" + std::to_string(kSanitizerExitCode) +
            ":suppressions=" + Quoted((game_ / "lsan.supp").string()) +
            " timeout -s KILL 180 xvfb-run -a -s '-screen 0 1024x768x24 -noreset' sh ./driver.sh " +
            Quoted(VARONDA_PROGRAM) + " " + arguments + " >>driver.out 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the built program in a scratch folder without X, with env's arguments first (e.g. "-u DISPLAY")
    // and afterStart run by the shell meanwhile ($pid is the program), under a watchdog; the exit status of
    // the program, or -1.
    int RunGameHeadless(const std::string& environment, const std::string& arguments,
                        const std::string& afterStart) {
        return RunGameHeadlessIn(game_, environment, arguments, afterStart);
    }
    int RunGameHeadlessIn(const fs::path& folder, const std::string& environment,
                          const std::string& arguments, const std::string& afterStart) {
        const std::string game = Quoted(folder.string());
        // The leaks of a sanitized run are the X run's concern; here only the program's own status counts.
        // exec, so that $pid is the program's own process.
        const std::string run = "exec env " + environment + " XDG_RUNTIME_DIR=" + game +
                                " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 " + Quoted(VARONDA_PROGRAM) +
                                " " + arguments + " >game.out 2>&1";
        // The shell after the start finds the game's trace log in the same user data folder.
        std::ofstream(folder / "run.sh")
            << "export XDG_DATA_HOME=" << Quoted((game_ / "home").string()) << "\n(" << run << ") &\npid=$!\n"
            << afterStart << "wait $pid\n";
        const std::string command = "cd " + game + " && timeout -s KILL 180 sh ./run.sh >>" +
                                    Quoted((game_ / "driver.out").string()) + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The game ended normally: status 0, or the sanitizer's status for leaks that are not the game's own.
    void ExpectEndedWell(int status) const {
        if (status == kSanitizerExitCode) {
            std::string why;
            const std::string sourceDir = demo_.parent_path().parent_path().string() + "/";
            EXPECT_TRUE(OnlyForeignLeaks(Output(), sourceDir, VARONDA_PROGRAM, &why)) << why << Output();
        } else {
            ASSERT_EQ(status, 0) << Output();
        }
    }
    std::string Output() const {
        return ReadAll((game_ / "game.out").string()) + ReadAll((game_ / "driver.out").string());
    }
    std::string Trace() const { return ReadAll(FindNoCase(UserFolder(game_, "Log"), "trace.txt").string()); }

    TempDir dir_;
    const fs::path game_{dir_.Path()};
    const fs::path demo_{VARONDA_DEMO_DIR};
};

// The unattended run of the demo: one session without menus, ended by a real Escape key pressed in the
// game's window, then the program quits.
// A leak is the project's when the first frame past the allocator that belongs to the program or to a shared
// library is the program's.
TEST(LeakReport, TheFirstOwnerPastTheAllocatorDecidesWhoseALeakIs) {
    const std::string header = "==1==ERROR: LeakSanitizer: detected memory leaks\n\n";
    const std::string allocator = "Indirect leak of 56 byte(s) in 1 object(s) allocated from:\n"
                                  "    #0 0x7f00 in __interceptor_calloc ../../../../src/libsanitizer/asan/"
                                  "asan_malloc_linux.cpp:77\n";
    struct Case {
        const char* frames;
        bool foreign;
    };
    const Case cases[] = {
        {"    #1 0x7f10 (/usr/lib/x86_64-linux-gnu/libdbus-1.so.3+0x58edd3)\n", true},
        // With the allocator linked into the program, its frame names the program's module.
        {"    #0 0x7f00 in malloc (/repo/build/varonda+0x179cf6e)\n"
         "    #1 0x7f10 in g_malloc0 (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a6b0)\n",
         true},
        // A word of a driver's stack that points into the program's data: no function, no owner.
        {"    #1 0x7f20 (/repo/build/varonda+0x298edd3)\n", true},
        {"    #1 0x7f30 in Game::Run() (/repo/build/varonda+0x1234)\n", false},
        {"    #1 0x7f40 in Game::Run() /repo/src/game/game.cpp:10\n", false},
        {"    #1 0x7f40 in Game::Run() ../../src/game/game.cpp:10\n", false},
        // The library's own memory, whoever asked for it.
        {"    #1 0x7f50 in SDL_realloc (/lib/x86_64-linux-gnu/libSDL2-2.0.so.0+0xa1fc1)\n"
         "    #2 0x7f60 in CreateDirect3D ../../src/platform/gfx/direct3d.cpp:71\n",
         true},
        // Templates of the standard library compiled into the program belong to their caller.
        {"    #1 0x7f70 in std::__new_allocator<int>::allocate /usr/include/c++/12/bits/new_allocator.h:137\n"
         "    #2 0x7f80 in Scene::Load /repo/src/engine/scene.cpp:40\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        std::string why;
        EXPECT_EQ(OnlyForeignLeaks(header + allocator + c.frames, "/repo/", "/repo/build/varonda", &why),
                  c.foreign);
    }
}

TEST_F(EntryEndToEndTest, SkipOptionsRunEndsOnEscape) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const int status = RunGameInX("skipoptions trace=2");
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(status));

    const std::string trace = Trace();
    ASSERT_NE(trace.find("TRACE LEVEL = 2"), std::string::npos) << Output();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << Output();

    const fs::path player = FindNoCase(UserFolder(game_, "Save"), "Tester");
    EXPECT_TRUE(fs::exists(player / "Tester.PLR"));
    // The game's files are the user's: the install folder's configuration stays as it was.
    const fs::path start = game_ / "start";
    fs::create_directory(start);
    CopyConfiguration(demo_, start);
    EXPECT_EQ(ReadAll((game_ / "RuvoGT.ini").string()), ReadAll((start / "RuvoGT.ini").string()));
}

// The demo is heard: the program opens OpenAL Soft's default device, here its wave-file output (as a
// machine's sound card would be), and as the player drives off the mix holds the demo car's engine, its
// firing frequency (rpm x 10 / 120) rising from idle towards the pit lane's limiter.
TEST_F(EntryEndToEndTest, TheDemoIsHeardOnTheDefaultDevice) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const fs::path heard = game_ / "heard.wav";
    std::ofstream(game_ / "alsoft.conf")
        << "[general]\ndrivers = wave\nsample-type = int16\nchannels = stereo\n"
        << "frequency = 44100\n[wave]\nfile = " << heard.string() << "\n";
    // The suites run with OpenAL Soft's null output (ALSOFT_DRIVERS); the game gets the configuration's.
    const int status =
        RunGameInX("skipoptions trace=2", true,
                   "ALSOFT_DRIVERS=wave ALSOFT_CONF=" + Quoted((game_ / "alsoft.conf").string()));
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(status));
    // The wave file: a RIFF header, then 16-bit stereo frames at 44.1 kHz.
    const std::string bytes = ReadAll(heard.string());
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos) << Output();
    constexpr int32_t kRate = 44100;
    std::vector<float> mix((bytes.size() - data - 8) / 2);
    for (size_t i = 0; i < mix.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[data + 8 + 2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[data + 8 + 2 * i + 1]);
        mix[i] = static_cast<float>(static_cast<int16_t>(lo | hi << 8)) / 32768.0f;
    }
    const size_t frames = mix.size() / 2;
    // At least the four seconds the engine must be heard: a quiet machine loads, drives off and ends the
    // whole run in under nine.
    ASSERT_GT(frames, static_cast<size_t>(4 * kRate)) << "the whole run is in the file";
    // Quarter seconds of the engine: loud enough to hear, and its pitch. (The file also holds the silence of
    // the loading before the session and of the end after it.)
    double lowest = 1e9;
    double highest = 0.0;
    int audible = 0;
    int windows = 0;
    for (size_t first = 0; first + kRate / 4 <= frames; first += kRate / 4) {
        ++windows;
        const double rms = ChannelRms(mix, 0, first, first + kRate / 4);
        if (rms < 0.003) {
            continue;
        }
        ++audible;
        const double pitch = DominantFrequency(mix, first, first + kRate / 4, kRate, 100.0, 4000.0);
        if (pitch > 250.0) {
            lowest = std::min(lowest, pitch);
            highest = std::max(highest, pitch);
        }
    }
    EXPECT_GE(audible, 16) << windows << " quarter seconds" << Output();
    EXPECT_LT(lowest, 450.0) << "idle: about 4000 rpm, 333 Hz";
    EXPECT_GT(highest, 2.0 * lowest) << "the engine revs up as the car drives off";
}

// The player drives off: the accelerator key held in the game's window takes the car forward along the
// ground, the way its nose pointed at the start, as the session's last trace of the player's car shows.
TEST_F(EntryEndToEndTest, TheAcceleratorKeyDrivesThePlayersCarForward) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const int status = RunGameInX("skipoptions trace=2", true);
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(status));
    const std::string trace = Trace();
    const size_t at = trace.find("Player car from (");
    ASSERT_NE(at, std::string::npos) << trace;
    float from[3] = {};
    float facing[2] = {};
    float to[3] = {};
    ASSERT_EQ(std::sscanf(trace.c_str() + at, "Player car from (%f, %f, %f) facing (%f, %f) to (%f, %f, %f)",
                          &from[0], &from[1], &from[2], &facing[0], &facing[1], &to[0], &to[1], &to[2]),
              8)
        << trace;
    ASSERT_NEAR(std::hypot(facing[0], facing[1]), 1.0f, 0.01f) << trace;
    // Some tens of metres from a standing start, ahead of where the nose pointed and not far to its side, and
    // still on the ground.
    const float dx = to[0] - from[0];
    const float dz = to[2] - from[2];
    const float ahead = dx * facing[0] + dz * facing[1];
    const float aside = dx * facing[1] - dz * facing[0];
    EXPECT_GT(ahead, 20.0f) << trace;
    EXPECT_LT(std::fabs(aside), 10.0f) << trace;
    EXPECT_LT(std::fabs(to[1] - from[1]), 1.0f) << trace;
}

// Once the first frame is near (or the game ended before it), SIGTERM comes twice, as `timeout` sends it (to
// the program, then to its process group).
constexpr const char* kTerminateInSession =
    "tries=0\n"
    "until grep -qs 'Entered PlayerFile::Restart' \"$XDG_DATA_HOME\"/*/[Ll][Oo][Gg]/trace.txt || ! kill -0 "
    "$pid || "
    "[ $tries -ge 1200 ]; do sleep 0.1; tries=$((tries + 1)); done\n"
    "sleep 0.5\n"
    "kill -TERM $pid\n"
    "kill -TERM $pid\n";

// A termination signal during the session: the session ends, the profile is saved and the exit phases run,
// as when the player quits.
TEST_F(EntryEndToEndTest, ATerminationSignalEndsTheGameThroughItsExitPhases) {
    const int status =
        RunGameHeadless("SDL_VIDEODRIVER=offscreen", "skipoptions trace=2", kTerminateInSession);
    ASSERT_EQ(status, 0) << Output();
    const std::string trace = Trace();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << Output();
    EXPECT_NE(trace.find("Asked by the system to end: the game quits"), std::string::npos) << trace;
    // The demo content holds everything the game looks for.
    EXPECT_EQ(trace.find("Could not"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Unable to setup scene"), std::string::npos) << trace;
    const fs::path player = FindNoCase(UserFolder(game_, "Save"), "Tester");
    EXPECT_TRUE(fs::exists(player / "Tester.PLR"));
    EXPECT_TRUE(fs::exists(player / "Zorv_2002.bch"));
}

// Another X client destroys the game's window during the session: the game ends as on its close button,
// through its exit phases, saving the profile and the session's replay, and exits normally.
TEST_F(EntryEndToEndTest, AWindowDestroyedByAnotherClientEndsTheGameThroughItsExitPhases) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const int status = RunGameInX("skipoptions trace=2", false, "DESTROY_WINDOW=1");
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(status));
    const std::string trace = Trace();
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << Output();
    EXPECT_NE(trace.find("The window was closed: the game quits"), std::string::npos) << trace;
    const fs::path player = FindNoCase(UserFolder(game_, "Save"), "Tester");
    EXPECT_TRUE(fs::exists(player / "Tester.PLR"));
    EXPECT_TRUE(fs::exists(player / "Zorv_2002.bch"));
}

// The files of the runs' user data folder, as paths below it, without the trace log every run writes.
std::set<std::string> UserFiles(const fs::path& game) {
    std::set<std::string> files;
    const fs::path user = FindNoCase(game / "home", "Varonda");
    if (fs::is_directory(user)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(user)) {
            const std::string path = fs::relative(entry.path(), user).string();
            if (entry.is_regular_file() && entry.path().filename() != "trace.txt") {
                files.insert(path);
            }
        }
    }
    return files;
}

// The X server ends under the game during the session (it crashed, the user's session ended): the game can
// neither draw nor close its window any more, but it keeps what a quit keeps, says why and ends failing.
TEST_F(EntryEndToEndTest, ALostDisplayEndsTheGameFailingWithWhatAQuitKeepsKept) {
    for (const char* tool : {"xvfb-run", "xdotool", "xauth"}) {
        ASSERT_TRUE(ToolExists(tool)) << tool << " is missing; scripts/setup installs it";
    }
    const int status = RunGameInX("skipoptions trace=2", false, "KILL_DISPLAY=1");
    EXPECT_EQ(status, platform::kDisplayLostStatus) << Output();
    EXPECT_NE(Output().find("driver: the X server"), std::string::npos) << Output();
    EXPECT_NE(Output().find("varonda: The connection to the display :"), std::string::npos) << Output();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Saved what the game keeps; it ends without a display"), std::string::npos) << trace;
    const std::set<std::string> kept = UserFiles(game_);
    // The player's files were written after the display went, not only as the game started.
    const fs::file_time_type lost = fs::last_write_time(game_ / "display.killed");
    for (const char* file : {"Save/Tester/Tester.PLR", "Save/Tester/Zorv_2002.bch", "RuvoGT.ini"}) {
        ASSERT_TRUE(kept.contains(file)) << file;
        EXPECT_GE(fs::last_write_time(FindNoCase(game_ / "home", "Varonda") / file), lost) << file;
    }
    // What the same run ended by the player keeps.
    fs::remove_all(game_ / "home");
    ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(RunGameInX("skipoptions trace=2")));
    EXPECT_EQ(kept, UserFiles(game_)) << Output();
}

// Without a display the game says so and ends, instead of running a session nobody can see.
TEST_F(EntryEndToEndTest, WithoutADisplayTheGameSaysSoAndEnds) {
    const int status =
        RunGameHeadless("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", "skipoptions trace=2", "");
    ASSERT_EQ(status, 0) << Output();
    EXPECT_NE(Output().find("No display could be opened"), std::string::npos) << Output();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("No display could be opened"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Entered Game::Setup()"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Entered OSMan::Exit()"), std::string::npos) << trace;
}

// A second copy of the game, started while another holds the user's lock, says why and ends with a failure
// status before it opens a window or reads a profile.
TEST_F(EntryEndToEndTest, ASecondCopySaysWhyAndFails) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("XDG_RUNTIME_DIR", game_.c_str(), 1);
    platform::NamedMutex first;
    const platform::NamedMutex::Result held = first.Create(kAppMutexName);
    if (before != nullptr) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_EQ(held, platform::NamedMutex::Result::kCreated);
    const int status = RunGameHeadless("SDL_VIDEODRIVER=offscreen", "skipoptions trace=2", "");
    EXPECT_EQ(status, 1) << Output();
    EXPECT_NE(Output().find("varonda: Varonda is already running for this user"), std::string::npos)
        << Output();
}

// An install folder deeper than 255 characters, below a folder named like the save folder: the scenes are
// listed, the default player is made and found again, and the session runs.
TEST_F(EntryEndToEndTest, ADeepInstallFolderBelowAFolderNamedSaveRuns) {
    const fs::path install = game_ / "save" / std::string(120, 'd') / std::string(120, 'e') / "demo";
    ASSERT_GT(install.string().size(), 255u);
    fs::create_directories(install);
    CopyConfiguration(demo_, install);
    fs::copy(demo_ / "SeasonData", install / "SeasonData", fs::copy_options::recursive);
    const int status =
        RunGameHeadlessIn(install, "SDL_VIDEODRIVER=offscreen", "skipoptions trace=2", kTerminateInSession);
    ASSERT_EQ(status, 0) << Output() << ReadAll((install / "game.out").string());
    const std::string trace = ReadAll(FindNoCase(UserFolder(game_, "Log"), "trace.txt").string());
    EXPECT_EQ(JoinLines(EnteredLines(trace)), JoinLines(ExpectedSkipOptionsRun(0))) << trace;
    const fs::path player = FindNoCase(UserFolder(game_, "Save"), "Tester");
    EXPECT_TRUE(fs::exists(player / "Tester.PLR")) << trace;
}

// The game run on the demo with one of its files damaged, as a user who edits files might: emptied, cut
// short, a figure that is no number or absurdly large, a section or a file removed, garbage. Instead of a
// session with a car fallen through the world, standing still or driven at "not a number", the game says
// what it cannot run with, naming the file and the value, on stderr (and in the message centre and the
// trace log), and without the menus it ends with status 1.
TEST_F(EntryEndToEndTest, DamagedContentIsRefusedWithTheFileAndTheValueNamed) {
    const fs::path car = fs::path("SeasonData") / "Vehicles" / "Demo";
    const fs::path track = fs::path("SeasonData") / "Circuits";
    // Replaces the first from with to; "" as the whole from empties the file, a null to removes it.
    struct Case {
        fs::path file;
        std::string from;
        const char* to;
        const char* said;
    };
    const std::string terrain = ReadAll((demo_ / track / "terrain.ini").string());
    const std::string zeroed = std::regex_replace(terrain, std::regex("DRY=[0-9.]+"), "DRY=0");
    const Case cases[] = {
        {track / "terrain.ini", terrain, "", "has no ground"},
        {track / "terrain.ini", terrain, "\x01\x02 garbage [[[ ===\n", "has no ground"},
        {track / "terrain.ini", terrain, zeroed.c_str(), "has no ground"},
        {car / "Demo_engine.ini", "RPMTorque=(1000.0,-32.0,40.0)", "RPMTorque=(1000.0,-32.0,nan)",
         "Demo_engine.INI: RPMTorque=(1000.0,-32.0,NAN) is not a usable number"},
        {car / "Demo_engine.ini", "RPMTorque=(1000.0,-32.0,40.0)", "RPMTorque=(1000.0,-32.0,4e30)",
         "Demo_engine.INI: RPMTorque=(1000.0,-32.0,4E30) is not a usable number"},
        {car / "Demo_gears.ini", ReadAll((demo_ / car / "Demo_gears.ini").string()), "",
         "gives no usable gear ratios"},
        {car / "Grooved.tbc", "DryLatLong=(2.05,1.95)", "DryLatLong=(nan,1.95)",
         "Grooved.tbc: DryLatLong=(NAN,1.95) is not a usable number"},
        {car / "Demo.hdv", "FWDragParams=(0.085,", "FWDragParams=(1e300,", "Demo.hdv: FWDragParams=(1E300"},
        {car / "Demo.pm", "", nullptr, "cannot be built"},
        {track / "Demo" / "Demo.aiw", "", nullptr, "has no AI path"},
        {track / "Demo" / "Demo.aiw", "[GRID]", "[GRIX]", "has no starting grid"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + (c.to != nullptr ? c.to : "(removed)"));
        const fs::path folder = game_ / ("damaged" + std::to_string(n++));
        fs::create_directories(folder);
        CopyConfiguration(demo_, folder);
        fs::copy(demo_ / "SeasonData", folder / "SeasonData", fs::copy_options::recursive);
        const fs::path damaged = folder / c.file;
        if (c.to == nullptr) {
            fs::remove(damaged);
        } else {
            std::string text = ReadAll(damaged.string());
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.from;
            text.replace(at, c.from.size(), c.to);
            std::ofstream(damaged, std::ios::binary | std::ios::trunc) << text;
        }
        // A run that were not refused would go on: it is ended after a minute, and fails.
        const int status = RunGameHeadlessIn(folder, "SDL_VIDEODRIVER=offscreen", "skipoptions trace=1",
                                             "(sleep 60; kill -TERM $pid 2>/dev/null) &\n");
        const std::string output = ReadAll((folder / "game.out").string());
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(std::string("varonda: ")), std::string::npos) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        fs::remove_all(folder);
    }
}

// The player's own files damaged after a first run made them: the configuration cut inside a folder's name,
// the profile emptied. The game says which file at start and ends with status 1, and neither file is written
// over; the temporary files of saves that never finished are gone after the start.
TEST_F(EntryEndToEndTest, DamagedOwnFilesAreNamedAndKept) {
    ASSERT_EQ(RunGameHeadless("SDL_VIDEODRIVER=offscreen", "skipoptions trace=2", kTerminateInSession), 0)
        << Output();
    const fs::path user = FindNoCase(game_ / "home", "Varonda");
    const fs::path player = FindNoCase(UserFolder(game_, "Save"), "Tester");
    const fs::path profile = player / "Tester.PLR";
    const fs::path configurationFile = user / "RuvoGT.ini";
    const std::string configuration = ReadAll(configurationFile.string());
    const std::string profileText = ReadAll(profile.string());
    ASSERT_NE(configuration.find("SEASONDIR="), std::string::npos) << configuration;
    ASSERT_FALSE(profileText.empty());
    struct Case {
        fs::path file;
        std::string text;
        std::vector<const char*> said;
    };
    const Case cases[] = {
        {configurationFile,
         configuration.substr(0, configuration.find("SEASONDIR=") + 14),
         {"RuvoGT.ini is damaged (it is cut short", "SEASONDIR and TRACKSDIR"}},
        {profile, "", {"The profile", "Tester.PLR is damaged (it holds no setting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        std::ofstream(c.file, std::ios::binary | std::ios::trunc) << c.text;
        std::ofstream(player / "Tester.TMP") << "half a profile";
        std::ofstream(player / "Zorv_2002.bch.tmp") << "half a career";
        const int status = RunGameHeadless("SDL_VIDEODRIVER=offscreen", "skipoptions trace=1",
                                           "(sleep 60; kill -TERM $pid 2>/dev/null) &\n");
        const std::string output = ReadAll((game_ / "game.out").string());
        EXPECT_EQ(status, 1) << output;
        for (const char* said : c.said) {
            EXPECT_NE(output.find(said), std::string::npos) << said << "\n" << output;
        }
        EXPECT_EQ(ReadAll(c.file.string()), c.text);
        if (c.file == profile) {
            EXPECT_FALSE(fs::exists(player / "Tester.TMP"));
            EXPECT_FALSE(fs::exists(player / "Zorv_2002.bch.tmp"));
        }
        std::ofstream(configurationFile, std::ios::binary | std::ios::trunc) << configuration;
        std::ofstream(profile, std::ios::binary | std::ios::trunc) << profileText;
    }
}

} // namespace

} // namespace entry_e2e_test
