#include "platform/window/window.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "x_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x11_display_lost_test {

// Where the child's hook writes the display it was told of.
int gHookFd = -1;

intptr_t Procedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// The X server ends under a window of the layer (it crashed, or the user's session ended) while the program
// goes on pumping and sending requests, as its frames do: the program's hook is called once, with the
// display's name, and the process then ends with a failure status. Xlib's own handler would end it with
// status 1 but without the hook, so the case runs in a child of its own.
TEST(X11DisplayLostTest, TheHookIsCalledOnceAndTheProcessEndsFailing) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    TempDir runtime;
    ScopedEnv display("DISPLAY", server.Display().c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t serverPid = server.Pid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        gHookFd = fds[1];
        // The suite's own video (SDL's dummy driver) ends, for the real one on the test's server.
        SDL_Quit();
        platform::SetDisplayLostHook([](const char* name) {
            const std::string said = std::string(name) + "\n";
            [[maybe_unused]] const ssize_t written = write(gHookFd, said.data(), said.size());
        });
        platform::WindowClass windowClass;
        windowClass.windowProc = &Procedure;
        windowClass.className = "DisplayLostTest";
        if (!platform::RegisterClassEx(windowClass))
            _exit(10);
        platform::WindowHandle window = platform::CreateWindowEx(
            0, "DisplayLostTest", "Display lost", platform::WS_CAPTION, 0, 0, 320, 240, nullptr, nullptr);
        if (window == nullptr || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
            // Why, for the failure's report: the child's output goes with the test's.
            std::fprintf(stderr, "no window on the test's X server: %s\n", SDL_GetError());
            _exit(11);
        }
        platform::ShowWindow(window, platform::SW_SHOW);
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
        kill(serverPid, SIGKILL);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            platform::SetWindowText(window, "Display lost");
            while (platform::PeekMessage(&msg, true)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(12);
    }
    close(fds[1]);
    ASSERT_GT(child, 0);
    std::string heard;
    char buffer[256];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        heard.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), platform::kDisplayLostStatus)
        << "10, 11: no window; 12: the process went on against the dead display";
    EXPECT_NE(WEXITSTATUS(status), 0);
    // Once, naming the test's server (Xlib may add the screen's number).
    EXPECT_EQ(heard.rfind(server.Display(), 0), 0u) << heard;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), '\n'), 1) << heard;
}

} // namespace x11_display_lost_test
