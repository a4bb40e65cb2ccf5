#include "platform/window/x11_watch.h"

#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform::x11 {

namespace {

// The game has one or two top-level windows at a time.
constexpr size_t kSlots = 8;

// The X windows watched, 0 for a free slot. Atomic, as Xlib calls the error handler on the thread that reads
// the answer (the graphics driver's requests come from the main thread too, but Xlib does not promise it).
std::atomic<unsigned long> gXWindows[kSlots];
// The SDL window of each slot; main thread only.
SDL_Window* gSdlWindows[kSlots] = {};
std::atomic<XErrorHandler> gPrevious{nullptr};
std::atomic<uint64_t> gTaken{0};
std::atomic<DisplayLostHook> gDisplayLost{nullptr};
std::atomic<XIOErrorHandler> gPreviousIO{nullptr};
std::atomic<bool> gLost{false};
// The connection SDL opened, while the watch runs; main thread only.
Display* gDisplay = nullptr;
bool gRunning = false;

bool IsWatched(unsigned long xWindow) {
    if (xWindow == 0)
        return false;
    for (const auto& slot : gXWindows)
        if (slot.load() == xWindow)
            return true;
    return false;
}

// Only the errors a gone window brings are taken: a request naming it as a window or as a drawable. Every
// other error goes on to the handler that was there before (SDL's, which ends the process through Xlib's), as
// it did without the watch. The handler calls no Xlib function, as Xlib requires.
int OnXError(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        IsWatched(error->resourceid)) {
        gTaken.fetch_add(1);
        return 0;
    }
    const XErrorHandler previous = gPrevious.load();
    return previous != nullptr && previous != OnXError ? previous(display, error) : 0;
}

// Xlib calls it once it finds the connection gone, and ends the process if it returns: what would run after
// (SDL's, the graphics driver's and the game's own calls) would meet the dead display again. The program's
// hook writes what needs writing; then the process ends here, without the exit handlers, which would close
// the windows and the graphics driver over the dead connection.
int OnXIOError(Display* display) {
    // A second loss (another thread's request, or a request made in the hook after all) has nothing to add.
    if (gLost.exchange(true))
        _exit(kDisplayLostStatus);
    const DisplayLostHook hook = gDisplayLost.load();
    if (hook == nullptr) {
        const XIOErrorHandler previous = gPreviousIO.load();
        return previous != nullptr ? previous(display) : 0;
    }
    // The display's name is the connection's own copy: reading it sends nothing.
    hook(display != nullptr ? DisplayString(display) : "");
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(kDisplayLostStatus);
}

bool Xlib() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

int SlotOf(SDL_Window* window) {
    for (size_t i = 0; i < kSlots; ++i)
        if (gSdlWindows[i] == window && gXWindows[i].load() != 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void StartWatch() {
    if (gRunning || !Xlib())
        return;
    gRunning = true;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const XErrorHandler previous = XSetErrorHandler(OnXError);
    if (previous != OnXError)
        gPrevious.store(previous);
    // Kept for the life of the process, beyond the watch: a connection lost while SDL closes the display
    // still ends the game through the hook.
    const XIOErrorHandler previousIO = XSetIOErrorHandler(OnXIOError);
    if (previousIO != OnXIOError)
        gPreviousIO.store(previousIO);
}

void WatchWindow(SDL_Window* window) {
    if (!gRunning || window == nullptr)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    gDisplay = info.info.x11.display;
    for (size_t i = 0; i < kSlots; ++i) {
        if (gXWindows[i].load() == 0) {
            gSdlWindows[i] = window;
            gXWindows[i].store(info.info.x11.window);
            return;
        }
    }
}

SDL_Window* DestroyedWindow(const SDL_Event& event) {
    if (!gRunning || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return nullptr;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify)
        return nullptr;
    for (size_t i = 0; i < kSlots; ++i)
        if (gXWindows[i].load() == x.xdestroywindow.window && x.xdestroywindow.window != 0)
            return gSdlWindows[i];
    return nullptr;
}

void DestroyWatchedWindow(SDL_Window* window) {
    const int slot = SlotOf(window);
    SDL_DestroyWindow(window);
    if (slot < 0)
        return;
    // SDL's destruction of a window that is already gone fails: its error must come while the window is
    // still known to the handler.
    if (gDisplay != nullptr)
        XSync(gDisplay, False);
    gSdlWindows[slot] = nullptr;
    gXWindows[slot].store(0);
}

void StopWatch() {
    if (!gRunning)
        return;
    if (gDisplay != nullptr)
        XSync(gDisplay, False);
    for (size_t i = 0; i < kSlots; ++i) {
        gSdlWindows[i] = nullptr;
        gXWindows[i].store(0);
    }
    gDisplay = nullptr;
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    gRunning = false;
}

uint64_t TakenErrors() {
    return gTaken.load();
}

} // namespace platform::x11

namespace platform {

void SetDisplayLostHook(DisplayLostHook hook) {
    x11::gDisplayLost.store(hook);
}

DisplayLostHook GetDisplayLostHook() {
    return x11::gDisplayLost.load();
}

} // namespace platform
