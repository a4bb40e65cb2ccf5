// The game program with a player made of software: VarondaMain runs on the main thread as in the game, while
// a driver thread plays a script of steps, waiting for lines of the game's trace log and posting the mouse
// and keyboard events a player would make into SDL's event queue (SDL_PushEvent is safe from any thread).
// For the end-to-end tests of the menus on SDL's offscreen driver, where no outside program can type.
//
//   VARONDA_DRIVE=script VARONDA_DRIVE_LOGS=folder varonda_driven [game arguments]
//
// The script's lines (blank lines and lines starting with # are skipped):
//   page NAME          wait until the menus show the page NAME
//   wait TEXT          wait until the trace log holds TEXT
//   click X Y          move to and click the left button at X, Y of the 800 x 600 menu screen (each event
//                      held until the game has drawn a frame after taking it; no double click)
//   escape-until TEXT  press Escape, again and again, until the trace log holds TEXT
//   press-until SCANCODE TEXT  press the key of the scan code, again and again, until the trace log holds
//   TEXT type TEXT          type the text (ASCII) key by key, as a US keyboard gives it key SCANCODE press
//   and release the key of the scan code (28 Enter, 14 Backspace) hold SCANCODE S    hold the key of the scan
//   code down for S seconds, then let it go hold-until SCANCODE TEXT  hold the key down until the trace log
//   holds TEXT, then let it go sleep SECONDS
//   chord MODIFIER SCANCODE  press the key of the scan code while the modifier key (29 Ctrl) is held
//   frames N           wait until the game has presented N more frames, however long they take
// Each wait looks at the trace after what the previous wait found, for at most two minutes (a frames wait
// counts the pictures the game presents, as long); a wait that times out says so on stderr and ends the game
// as a termination signal does. The trace log is the file trace.txt found below VARONDA_DRIVE_LOGS.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/input/virtual_devices.h"
#include "session/entry.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kWaitLimit = std::chrono::seconds(120);
constexpr auto kPoll = std::chrono::milliseconds(100);
// The frames after a key is let go by which the game has acted on it.
constexpr int kFramesActingOnAKey = 3;
// Long enough for the game to see each state in a frame of its own.
constexpr auto kHold = std::chrono::milliseconds(250);
// The menus take two presses less than 0.55 s of their frames apart for a double click: a click's press
// comes at least this long after the one before.
constexpr auto kBetweenPresses = std::chrono::milliseconds(800);
// Long enough for the frame that took a key event to read the keyboard's state (an inactive window sleeps 25
// ms between the two).
constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr int kMenuWidth = 800;
constexpr int kMenuHeight = 600;
constexpr int kScanEscape = 1;
// The name under which the game's window layer keeps its window in an SDL window.
constexpr const char* kWindowDataName = "platform.window";

std::atomic<bool> gameEnded{false};

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

class Driver {
public:
    Driver(std::string script, std::string logs) : script_(std::move(script)), logs_(std::move(logs)) {}

    void Run() {
        std::ifstream in(script_);
        std::string line;
        while (!gameEnded && std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            const size_t blank = line.find(' ');
            const std::string verb = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
            bool ok = true;
            if (verb == "page") {
                ok = WaitFor("Menu page \"" + rest + "\" shown", 0);
            } else if (verb == "wait") {
                ok = WaitFor(rest, 0);
            } else if (verb == "escape-until") {
                ok = WaitFor(rest, kScanEscape);
            } else if (verb == "press-until") {
                const size_t space = rest.find(' ');
                ok = space != std::string::npos &&
                     WaitFor(rest.substr(space + 1), std::atoi(rest.substr(0, space).c_str()));
            } else if (verb == "click") {
                int x = 0;
                int y = 0;
                std::istringstream(rest) >> x >> y;
                Click(x, y);
            } else if (verb == "type") {
                for (char c : rest) {
                    Type(c);
                }
            } else if (verb == "key") {
                Press(std::atoi(rest.c_str()), nullptr);
            } else if (verb == "hold") {
                int code = 0;
                double seconds = 0.0;
                std::istringstream(rest) >> code >> seconds;
                platform::input::PostKeyEvent(code, true);
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                platform::input::PostKeyEvent(code, false);
            } else if (verb == "hold-until") {
                const size_t space = rest.find(' ');
                const int code = std::atoi(rest.substr(0, space).c_str());
                platform::input::PostKeyEvent(code, true);
                ok = space != std::string::npos && WaitFor(rest.substr(space + 1), 0);
                platform::input::PostKeyEvent(code, false);
            } else if (verb == "chord") {
                int modifier = 0;
                int code = 0;
                std::istringstream(rest) >> modifier >> code;
                platform::input::PostKeyEvent(modifier, true);
                WaitUntilKeysTaken();
                std::this_thread::sleep_for(kHold);
                Press(code, nullptr);
                platform::input::PostKeyEvent(modifier, false);
                WaitUntilKeysTaken();
            } else if (verb == "frames") {
                ok = WaitForFrames(std::atoi(rest.c_str()), kWaitLimit);
            } else if (verb == "sleep") {
                std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(rest.c_str())));
            }
            // The time since the script began tells, in a run that failed, where the time went.
            std::fprintf(stderr, "driver: %s%s [%.1f s]\n", line.c_str(), ok ? "" : ": timed out",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count());
            if (!ok) {
                // The game ends as on Ctrl+C: its exit phases run and the test sees what it did.
                std::raise(SIGTERM);
                return;
            }
        }
    }

private:
    std::string Trace() {
        std::error_code error;
        if (trace_.empty() && fs::is_directory(logs_, error)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(logs_, error)) {
                if (Lower(entry.path().filename().string()) == "trace.txt") {
                    trace_ = entry.path().string();
                    break;
                }
            }
        }
        std::ifstream in(trace_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits for the text after what the last wait found; with a key's scan code, presses that key meanwhile,
    // once a second: held for a frame or more, then let go.
    bool WaitFor(const std::string& text, int pressKey) {
        const auto end = std::chrono::steady_clock::now() + kWaitLimit;
        int presses = 0;
        while (!gameEnded && std::chrono::steady_clock::now() < end) {
            const std::string trace = Trace();
            const size_t at = trace.find(text, found_);
            if (at != std::string::npos) {
                found_ = at + text.size();
                if (pressKey != 0) {
                    std::fprintf(stderr, "driver: key %d pressed %d times\n", pressKey, presses);
                }
                return true;
            }
            if (pressKey != 0) {
                platform::input::PostKeyEvent(pressKey, true);
                WaitUntilKeysTaken();
                std::this_thread::sleep_for(kHold);
                platform::input::PostKeyEvent(pressKey, false);
                WaitUntilKeysTaken();
                // The frames that act on the press (the race menu opens on the frame after the one that
                // read the key) come before the trace is looked at again: on a loaded machine whose frames
                // are slow, a second press would otherwise reach the page the first one opened (an Escape
                // there is its way back or on).
                WaitForFrames(kFramesActingOnAKey, std::chrono::seconds(10));
                ++presses;
                std::this_thread::sleep_for(4 * kHold);
            } else {
                std::this_thread::sleep_for(kPoll);
            }
        }
        return false;
    }

    // Waits (at most the limit) until the game has presented that many frames after the ones already
    // presented; false when it has not.
    static bool WaitForFrames(int frames, std::chrono::steady_clock::duration limit) {
        const uint64_t target = platform::gfx::PresentedFrames() + static_cast<uint64_t>(std::max(frames, 0));
        const auto end = std::chrono::steady_clock::now() + limit;
        while (platform::gfx::PresentedFrames() < target) {
            if (gameEnded || std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Waits (a bounded time) until the game has taken the mouse events from SDL's queue and drawn a frame
    // after taking them: the frame that read the pointer's new state. Held by the clock alone, a move and a
    // press could be taken in one slow frame, and the press land where the pointer was before.
    static void WaitUntilMouseSeen() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gameEnded && std::chrono::steady_clock::now() < limit &&
               SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEWHEEL) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        WaitForFrames(1, std::chrono::seconds(10));
    }

    // The game's window and its size: the window the game's window layer made (the graphics layer makes
    // windows of its own for its contexts).
    static SDL_Window* GameWindow(int& width, int& height) {
        for (Uint32 id = 1; id < 64; ++id) {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (window != nullptr && SDL_GetWindowData(window, kWindowDataName) != nullptr) {
                SDL_GetWindowSize(window, &width, &height);
                return window;
            }
        }
        return nullptr;
    }

    // The scan code of the US key that types the character (its own letter or digit; a key of the row
    // otherwise: the text event carries the character itself).
    static int ScanCodeOf(char c) {
        static const std::string kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
        static const int kFirst[] = {2, 16, 30, 44};
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (int row = 0; row < 4; ++row) {
            if (const size_t at = kRows[row].find(lower); at != std::string::npos) {
                return kFirst[row] + static_cast<int>(at);
            }
        }
        switch (c) {
        case ' ':
            return 57;
        case '.':
            return 52;
        case '/':
            return 53;
        case '\\':
            return 43;
        default:
            return 12; // the minus key
        }
    }

    // Waits (a bounded time) until the game has taken every key and text event from SDL's queue. The game
    // reads the keyboard as a state once a frame, after taking the queue's events: a key let go before the
    // game took its press would never be seen, however long it was held by the clock, when a frame is slow.
    static void WaitUntilKeysTaken() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gameEnded && std::chrono::steady_clock::now() < limit &&
               SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_TEXTINPUT) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A key press with the text the system gives for it (none for a null text), seen down by one frame and
    // up by the next. Held by the clock instead, a press lasted into a second frame on a loaded machine,
    // whose long frame time ran past the menus' repeat delay and typed the key twice. The settling pause lets
    // the frame that took an event read the keyboard before the next event is posted: taken in the same
    // frame, a release would hide its press (and a press the release before it).
    static void Press(int scanCode, const char* text) {
        platform::input::PostKeyEvent(scanCode, true);
        if (text != nullptr) {
            platform::input::PostTextInput(text);
        }
        WaitUntilKeysTaken();
        std::this_thread::sleep_for(kSettle);
        platform::input::PostKeyEvent(scanCode, false);
        WaitUntilKeysTaken();
        std::this_thread::sleep_for(kSettle);
    }

    static void Type(char c) {
        const char text[2] = {c, '\0'};
        Press(ScanCodeOf(c), text);
    }

    static void Click(int x, int y) {
        int width = 0;
        int height = 0;
        SDL_Window* window = GameWindow(width, height);
        if (window == nullptr) {
            std::fprintf(stderr, "driver: no window to click in\n");
            return;
        }
        const int wx = x * width / kMenuWidth;
        const int wy = y * height / kMenuHeight;
        // Each event is seen in a frame of its own, which is all the menus need of a click: a hold by the
        // clock on top only adds to every test's time.
        const bool posted = platform::input::PostMouseMotion(window, wx, wy);
        WaitUntilMouseSeen();
        std::this_thread::sleep_until(lastPress + kBetweenPresses);
        platform::input::PostMouseButton(window, 1, true, wx, wy);
        lastPress = std::chrono::steady_clock::now();
        WaitUntilMouseSeen();
        platform::input::PostMouseButton(window, 1, false, wx, wy);
        WaitUntilMouseSeen();
        std::fprintf(stderr, "driver: clicked %d, %d of a %d x %d window%s\n", wx, wy, width, height,
                     posted ? "" : " (not posted)");
    }

    // When the last click pressed the button.
    static inline std::chrono::steady_clock::time_point lastPress;

    std::string script_;
    const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    std::string logs_;
    std::string trace_;
    size_t found_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const char* script = std::getenv("VARONDA_DRIVE");
    const char* logs = std::getenv("VARONDA_DRIVE_LOGS");
    std::thread driver;
    if (script != nullptr && logs != nullptr) {
        driver = std::thread([s = std::string(script), l = std::string(logs)] { Driver(s, l).Run(); });
    }
    const int status = VarondaMain(argc, argv);
    gameEnded = true;
    if (driver.joinable()) {
        driver.join();
    }
    return status;
}
