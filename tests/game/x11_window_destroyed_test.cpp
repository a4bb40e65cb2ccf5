#include "game/game.h"
#include "game/osman.h"
#include "platform/window/window.h"
#include "platform/window/x11_watch.h"
#include "scoped_env.h"
#include "session/game.h"
#include "temp_dir.h"
#include "x_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x11_window_destroyed_test {

// What the game's pump loop does until it is asked to quit: pump the messages and keep sending requests to
// its window (here its title, as a frame's drawing would), at most for a few seconds. True once asked to
// quit.
bool PumpUntilQuitRequested() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gSession.quitRequest && std::chrono::steady_clock::now() < end) {
        SDL_SetWindowTitle(static_cast<SDL_Window*>(gOSMan.NativeRenderWindow()), "Varonda");
        gOSMan.PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gSession.quitRequest;
}

// Another X client destroys the game's window (as `xdotool windowclose`, a window manager or the end of the
// session may): the game is asked to quit as by the close button, and the errors of the requests that still
// name the gone window, up to the exit phase's own destruction of the windows, do not end the process. Xlib's
// handler would end it with status 1, so the case runs in a child of its own.
TEST(X11WindowDestroyedTest, AWindowDestroyedByAnotherClientAsksTheGameToQuit) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0)
        << "xdotool is installed by scripts/setup";
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    TempDir runtime;
    ScopedEnv display("DISPLAY", server.Display().c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const pid_t child = fork();
    if (child == 0) {
        // The suite's own video (SDL's dummy driver) ends, for the real one on the test's server.
        SDL_Quit();
        gGame.state = kStateRunning;
        gSession.quitRequest = false;
        if (gOSMan.CreateWindows(320, 240, true) != 0 || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0)
            _exit(10);
        gOSMan.PumpMessages();
        if (std::system("xdotool search --name '^Varonda v' windowclose >/dev/null 2>&1") != 0)
            _exit(11);
        if (!PumpUntilQuitRequested())
            _exit(12);
        if (!platform::IsWindow(gOSMan.frameWindow))
            _exit(13);
        // The exit phase destroys the windows, which ends the pump.
        gGame.state = kStateExit;
        platform::PostMessage(gOSMan.frameWindow, platform::WM_CLOSE, 0, 0);
        int pumps = 0;
        while (gOSMan.PumpMessages() != -1)
            if (++pumps > 100)
                _exit(14);
        _exit(platform::x11::TakenErrors() > 0 ? 0 : 15);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: no window, 11: xdotool failed, 12: no quit request, 13: the "
           "window went before the exit phase, 14: the exit phase did not end the pump, 15: no error came";
    gGame.state = kStateEnter;
}

} // namespace x11_window_destroyed_test
