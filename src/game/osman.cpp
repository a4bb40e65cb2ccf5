#include "game/osman.h"

#include "core/trace_log.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>

OSMan gOSMan;
platform::WindowClass gRenderWindowClass;
void* gAppInstance = nullptr;
uint8_t gWindowFocus = 1;

namespace {

constexpr int32_t kIconResource = 101;
// The frame window's style is pop-up, caption, system menu and minimise box; its rectangle is grown by the
// frame of the same style without the system menu, which changes nothing of the frame.
constexpr uint32_t kFrameStyle = 0x80CA0000;
constexpr uint32_t kFrameAdjustStyle = 0x80C20000;
constexpr uint32_t kRenderChildStyle = 0x52000000;

// The mouse coordinates of a message. They are read as signed words: a pointer left of or above the
// window (a held button drags it out) must reach the input manager as a small negative value that it
// clamps to the near edge, not as 65535.
int MouseX(intptr_t lParam) {
    return static_cast<int16_t>(platform::LoWord(static_cast<uintptr_t>(lParam)));
}
int MouseY(intptr_t lParam) {
    return static_cast<int16_t>(platform::HiWord(static_cast<uintptr_t>(lParam)));
}

void MouseOnEvent(int x, int y, int type, int value) {
    gHWInput.mouse.OnEvent(x, y, type, value);
}
void MouseSetCurrentCursor() {
    gHWInput.mouse.SetCursor(gHWInput.mouse.currentCursor);
}

bool InFrameLoop() {
    return gSession.state == kStateRunning;
}

void OnDeactivate(OSMan& os) {
    if (!os.active)
        return;
    os.active = 0;
    if (InFrameLoop() && !gSession.IsMultiplayer() && !gReplayStatus.IsPlayingBack() &&
        !gSession.IsPaused()) {
        os.pausedByDeactivation = 1;
        gSession.SetPaused(true);
        if (os.hooks.onDeactivate != nullptr) {
            os.hooks.onDeactivate();
        }
    }
}

void OnActivate(OSMan& os) {
    if (os.active)
        return;
    os.active = 1;
    platform::SetForegroundWindow(os.renderWindow);
    platform::ShowWindow(os.renderWindow, platform::SW_RESTORE);
    if (!InFrameLoop())
        return;
    const bool resumed =
        !gSession.IsMultiplayer() && !gReplayStatus.IsPlayingBack() && os.pausedByDeactivation == 1;
    if (resumed) {
        os.pausedByDeactivation = 0;
        gSession.SetPaused(false);
    }
    if (os.hooks.onActivate != nullptr) {
        os.hooks.onActivate(resumed);
    }
}

} // namespace

int OSMan::Enter() {
    TRACE(2, "Entered OSMan::Enter()");
    // Ctrl+C and SIGTERM reach the window procedure as a close that ends the game.
    platform::WatchTerminationSignals();
    const platform::NamedMutex::Result lock = mutex.Create(kAppMutexName);
    if (lock == platform::NamedMutex::Result::kCreated) {
        return 0;
    }
    // Two copies would share the user's profiles, options and logs: the second says why it ends.
    char path[512] = {};
    platform::NamedMutex::LockPath(kAppMutexName, path, static_cast<int>(sizeof(path)));
    const char* why = lock == platform::NamedMutex::Result::kAlreadyExists
                          ? "Varonda is already running for this user (its lock %s is held): "
                            "this copy ends; switch to the running one"
                          : "The lock %s that keeps a second copy of Varonda from running cannot "
                            "be taken: the game ends";
    char text[768];
    std::snprintf(text, sizeof(text), why, path);
    TRACE(1, "%s", text);
    std::fprintf(stderr, "varonda: %s\n", text);
    return 1;
}

int OSMan::CreateWindows(int width, int height, bool windowed) {
    gRenderWindowClass = platform::WindowClass{};
    gRenderWindowClass.style = platform::CS_CLASSDC;
    gRenderWindowClass.windowProc = &OSMan::WindowProc;
    gRenderWindowClass.instance = gAppInstance;
    gRenderWindowClass.icon = kIconResource;
    gRenderWindowClass.className = kRenderClassName;

    char title[64];
    std::snprintf(title, sizeof(title), "%s v%0.3f", "Varonda", static_cast<double>(GameSession::kVersion));
    // A dedicated host needs no display; a game without one would run a session nobody sees.
    platform::AllowHeadlessVideo(gSession.netMode == kNetDedicated);

    if (windowed) {
        frameClass = gRenderWindowClass;
        frameClass.style = 0;
        frameClass.className = kFrameClassName;
        if (!platform::RegisterClassEx(frameClass))
            return 1;

        int32_t left = std::max(0, platform::GetSystemMetrics(platform::SM_CXSCREEN) / 2 - width / 2);
        int32_t top = std::max(0, platform::GetSystemMetrics(platform::SM_CYSCREEN) / 2 - height / 2);
        platform::Rect rect{left, top, left + width, top + height};
        platform::AdjustWindowRectEx(&rect, kFrameAdjustStyle, false, platform::WS_EX_DLGMODALFRAME);
        frameWindow = platform::CreateWindowEx(platform::WS_EX_DLGMODALFRAME, kFrameClassName, title,
                                               kFrameStyle, rect.left, rect.top, rect.right - rect.left,
                                               rect.bottom - rect.top, nullptr, gAppInstance);

        gRenderWindowClass.icon = 0;
        if (!platform::RegisterClassEx(gRenderWindowClass))
            return 1;
        renderWindow = platform::CreateWindowEx(0, kRenderClassName, nullptr, kRenderChildStyle, 0, 0, width,
                                                height, frameWindow, gAppInstance);
        platform::ClipCursor(nullptr);
    } else {
        gRenderWindowClass.icon = platform::IDI_APPLICATION;
        if (!platform::RegisterClassEx(gRenderWindowClass))
            return 1;
        renderWindow =
            platform::CreateWindowEx(platform::WS_EX_TOPMOST, kRenderClassName, title, platform::WS_POPUP, 0,
                                     0, width, height, nullptr, gAppInstance);
        frameWindow = renderWindow;
        platform::Rect confine{0, 0, width, height};
        platform::ClipCursor(&confine);
    }

    if (frameWindow == nullptr && platform::NoDisplay()) {
        TRACE(1, "No display could be opened");
        platform::MessageBox(nullptr, "No display could be opened (is DISPLAY or WAYLAND_DISPLAY set?).",
                             "Varonda", platform::MB_OK | platform::MB_ICONERROR);
        // Nothing was made that needs destroying; the classes go, so that a later call can register them.
        renderWindow = nullptr;
        platform::UnregisterClass(kRenderClassName);
        platform::UnregisterClass(kFrameClassName);
        return 1;
    }
    platform::ShowWindow(frameWindow, platform::SW_SHOWNORMAL);
    active = 1;
    return 0;
}

void OSMan::DestroyWindows() {
    // Destroying sends WM_DESTROY, which posts the quit message; the handles are cleared first so that
    // nothing reached from the window procedure meanwhile sees a window that is going away.
    platform::WindowHandle render = renderWindow;
    platform::WindowHandle frame = frameWindow;
    renderWindow = nullptr;
    frameWindow = nullptr;
    platform::DestroyWindow(render);
    platform::UnregisterClass(kRenderClassName);
    if (frame != render) {
        platform::DestroyWindow(frame);
        platform::UnregisterClass(kFrameClassName);
    }
    platform::ClipCursor(nullptr);
}

intptr_t OSMan::WindowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) {
    using namespace platform;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        return 0;
    case WM_ACTIVATE:
        if (LoWord(wParam) == WA_INACTIVE)
            OnDeactivate(gOSMan);
        else
            OnActivate(gOSMan);
        return 1;
    case WM_SETFOCUS:
        gWindowFocus = 1;
        return 1;
    case WM_KILLFOCUS:
        gWindowFocus = 0;
        return 1;
    case WM_CLOSE:
        // Closing the window (its close button, the window manager) or a termination request from the
        // system (Ctrl+C, SIGTERM) ends the game as quitting in the menus does: the session ends, the
        // profile is saved and the exit phases run; the windows stay for those phases.
        if (gSession.state == kStateExit) {
            gOSMan.DestroyWindows();
        } else if (!gSession.quitRequest) {
            if (wParam == CLOSE_TERMINATE) {
                TRACE(1, "Asked by the system to end: the game quits");
            } else {
                TRACE(1, "The window was closed: the game quits");
            }
            gSession.RequestQuit();
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        MouseSetCurrentCursor();
        return 1;
    case WM_MOUSEMOVE:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), -1, 0);
        return 0;
    case WM_LBUTTONDOWN:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 0, 1);
        return 0;
    case WM_LBUTTONUP:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 0, 0);
        return 0;
    case WM_MBUTTONDOWN:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 1, 1);
        return 0;
    case WM_MBUTTONUP:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 1, 0);
        return 0;
    case WM_RBUTTONDOWN:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 2, 1);
        return 0;
    case WM_RBUTTONUP:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 2, 0);
        return 0;
    case WM_MOUSEWHEEL:
        MouseOnEvent(MouseX(lParam), MouseY(lParam), 3,
                     static_cast<int32_t>(static_cast<uint32_t>(wParam)) > 0 ? 1 : -1);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int OSMan::PumpMessages() {
    platform::Msg msg;
    while (platform::PeekMessage(&msg, true)) {
        if (msg.message == platform::WM_QUIT)
            return -1;
        // A termination request that came while no window existed is the game's all the same.
        if (msg.window == nullptr && msg.message == platform::WM_CLOSE) {
            WindowProc(nullptr, msg.message, msg.wParam, msg.lParam);
            continue;
        }
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
    }
    if (!active) {
        int32_t sleepMs = gPlayerFile.GetInactiveSleepTime();
        if (sleepMs >= 0)
            platform::Sleep(static_cast<uint32_t>(sleepMs));
    }
    return 0;
}

void OSMan::Exit() {
    TRACE(2, "Entered OSMan::Exit()");
    mutex.Close();
}
