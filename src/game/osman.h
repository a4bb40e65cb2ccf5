#pragma once

#include "platform/window/window.h"

#include <cstdint>

// What the OS manager asks of the game above it when the user switches away and back. Filled by the
// program, each skipped when null.
struct OSManHooks {
    // The game was paused because the user switched away: the sound pauses too.
    void (*onDeactivate)() = nullptr;
    // The user came back to a running session; resumed when the switch had paused it (the sound resumes
    // then). The pit crews take their places again.
    void (*onActivate)(bool resumed) = nullptr;
};

// The OS manager: the game's thin layer over the desktop. It keeps a second copy of the game from running,
// registers the two window classes and creates the game's windows for the video manager, owns the window
// procedure (activation and pausing when the user switches away, focus, the mouse for the input manager,
// closing) and pumps the message queue for the phase machine, the menus and the loading screens.
// Main thread only: the window procedure runs inside PumpMessages.
class OSMan {
public:
    // Writes its trace line, has termination signals delivered as a close (see WindowProc) and takes the
    // single-instance mutex. 1 when the mutex cannot be created or another copy of the game holds it, else 0.
    int Enter();
    // Called by the video manager with the configuration's size and windowed flag. 0 on success, 1 when
    // a window class cannot be registered or no display can be opened (a dedicated host needs none); other
    // failures of window creation itself are not detected.
    int CreateWindows(int width, int height, bool windowed);
    // Destroys the render window and then the frame window when it is another window, unregisters both
    // classes and releases the cursor confinement.
    void DestroyWindows();
    // The window procedure of both classes. A close is swallowed until the exit phase, except one that
    // the system's termination request brings (CLOSE_TERMINATE), which asks the game to quit.
    static intptr_t WindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
    // Handles every waiting message; 0 normally, -1 when the quit message was taken. While the game is
    // not active it then sleeps the player's "Inactive Sleep Time" (none when that is negative).
    int PumpMessages();
    // Writes its trace line and closes the mutex. The last step of Game::Exit.
    void Exit();

    // The SDL window the render window draws into, for the graphics device; null without windows.
    void* NativeRenderWindow() const { return platform::NativeWindowHandle(renderWindow); }

    // Fields, read in place by the video, sound and input code.
    platform::WindowClass frameClass; // "DRAVApp", the framed window of windowed mode
    platform::NamedMutex mutex;       // held from Enter to Exit
    // The top-level window; in full-screen mode the same window as renderWindow.
    platform::WindowHandle frameWindow = nullptr;
    platform::WindowHandle renderWindow = nullptr; // the window the device draws into
    uint8_t active = 0;                            // 1 while the game is the active application
    uint8_t pausedByDeactivation = 0;              // 1 while paused because the user switched away
    OSManHooks hooks;
};

extern OSMan gOSMan;

// The class record of the render window ("DRAVRealtime").
extern platform::WindowClass gRenderWindowClass;
// The program instance handle, stored by the entry point; the input system's creation reads it.
extern void* gAppInstance;
// 1 while the game window has the keyboard focus (read by the keyboard reader); initially 1.
extern uint8_t gWindowFocus;

// The names of the single-instance mutex and of the two window classes.
inline constexpr const char* kAppMutexName = "_Varonda_APP_MUTEX_";
inline constexpr const char* kFrameClassName = "DRAVApp";
inline constexpr const char* kRenderClassName = "DRAVRealtime";
