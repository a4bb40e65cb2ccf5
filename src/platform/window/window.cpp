/*
 * Provides windows, window classes and a message queue in the manner of the Windows API on top of
 * SDL2. PeekMessage drives it: it pumps SDL, shows each event to the hooks, translates events into
 * queued messages and hands out the front one, which DispatchMessage passes to the window's
 * procedure; SendMessage calls that procedure directly. Everything shares one State, whose list
 * owns the windows, while handles are plain addresses checked against that list. A class must be
 * registered before a window of it can be created. SDL's video is held while a top-level window
 * exists, or briefly to read the screen size.
 */
#include "platform/window/window.h"

#include "platform/clock.h"
#include "platform/window/x11_watch.h"

#include <SDL2/SDL.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <time.h>
#include <vector>

namespace platform {

// One window, owned by State::windows; the handle callers hold is its address. Name, procedure and
// style of the class are copied in at creation, so a window does not refer back to its
// ClassRecord.
struct Window {
    std::string className;
    WindowProcFn proc = nullptr;
    uint32_t classStyle = 0;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // Only a top-level window owns an SDL window; children draw into their top-level window's.
    SDL_Window* sdl = nullptr;
    // Null for top-level and message-only windows alike, so code that means only real top-level
    // windows has to test messageOnly as well.
    Window* parent = nullptr;
    // In creation order; the last one is on top.
    std::vector<Window*> children;
    // A child's client rectangle in its parent's client coordinates.
    Rect client;
    // This window's own flag only: a visible child of a hidden parent still has true here.
    // IsWindowVisible checks the whole chain of parents.
    bool visible = false;
    bool minimized = false;
    bool messageOnly = false;
    // Set before WM_DESTROY is delivered, so a second DestroyWindow from inside the procedure
    // returns false and the pointer no longer hits the window as a child.
    bool destroying = false;
    // The window that had the focus when this top-level window was switched away from.
    Window* savedFocus = nullptr;
};

namespace {
// Only its address is used: it is never a live window, so nothing can be drawn into or destroyed through
// it, and the handle is a constant that globals built before main may use.
Window messageOnlyAnchor;
} // namespace

WindowHandle const HWND_MESSAGE = &messageOnlyAnchor;

namespace {

// The key under which an SDL window carries its Window pointer: set by CreateWindowEx, read back
// when an SDL event has to find its window.
constexpr const char* kWindowDataName = "platform.window";
constexpr size_t kMaxClassName = 255;

struct ClassRecord {
    std::string name;
    WindowProcFn proc = nullptr;
    uint32_t style = 0;
    int32_t icon = 0;
};

// The queue of the main thread: a ring of fixed size, allocated once, so that pumping allocates nothing.
// Like the system's queue it holds at most 10000 messages; posting to a full queue fails.
class MessageRing {
public:
    static constexpr size_t kCapacity = 10000;

    // The caller holds State::lock. The slots are allocated on the first push, and a full ring
    // refuses the new message instead of overwriting the oldest.
    bool Push(const Msg& msg) {
        if (slots_.empty())
            slots_.resize(kCapacity);
        if (count_ == kCapacity)
            return false;
        // The tail is derived from head and count: with head_ at 9999 and two messages held, the
        // next one goes to slot 10001 % 10000 = 1.
        slots_[(head_ + count_) % kCapacity] = msg;
        ++count_;
        return true;
    }
    bool Empty() const { return count_ == 0; }
    const Msg& Front() const { return slots_[head_]; }
    // Front and Pop need a ring that is not empty, as count_ is unsigned and would wrap;
    // PeekMessage asks Empty first.
    void Pop() {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    // Drops the messages for which drop is true, keeping the order of the rest.
    template <typename Predicate> void RemoveIf(Predicate drop) {
        // Compacts in place. The write position kept does not get ahead of the read position i, so
        // no unread message is overwritten: with A, B, C and B dropped, C moves from the third
        // place to the second and the count becomes 2.
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            const Msg& msg = slots_[(head_ + i) % kCapacity];
            if (!drop(msg))
                slots_[(head_ + kept++) % kCapacity] = msg;
        }
        count_ = kept;
    }

private:
    std::vector<Msg> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

struct HookRecord {
    NativeEventHook hook = nullptr;
    void* context = nullptr;
};

struct State {
    std::vector<ClassRecord> classes;
    // Membership changes and the queue are guarded by lock, as PostMessage may come from another thread;
    // everything else is touched by the main thread only.
    std::mutex lock;
    // Held by pointer so that a window's address, which is its handle, stays the same when the
    // vector grows or closes a gap.
    std::vector<std::unique_ptr<Window>> windows;
    MessageRing queue;
    // A flag beside the queue, not a message in it: WM_QUIT is handed out once the queue is empty,
    // and a full queue cannot lose it.
    bool quitPosted = false;
    int quitCode = 0;

    Window* focus = nullptr;
    uint32_t nativeFlags = 0;
    // Whether this layer holds its one reference to SDL's video subsystem; AcquireVideo and
    // ReleaseVideoWhenUnused keep it paired.
    bool videoHeld = false;
    bool headlessAllowed = false;
    bool noDisplay = false;
    // The pointer is shown while this is 0 or more. It counts on while video is off, and
    // AcquireVideo applies it later.
    int cursorCount = 0;
    bool clipSet = false;
    // In screen coordinates, and meaningful only while clipSet is true; ApplyClip turns it into
    // each window's own coordinates.
    Rect clip;
    // MK_ bits of the mouse buttons held, kept from the button events.
    uintptr_t buttons = 0;
    // The pointer in screen coordinates, for the messages' x and y.
    std::atomic<int32_t> pointerX{0};
    std::atomic<int32_t> pointerY{0};
    std::vector<HookRecord> hooks;
};

// Built on the first call, so it is also ready for a caller that runs before main.
State& GetState() {
    static State state;
    return state;
}

// The termination request: 0 none, 1 asked (set by the signal handler), 2 taken by the queue.
volatile std::sig_atomic_t gTermination = 0;
// When the request's first signal came (the performance counter, ns). Lock-free, so the handler may use it.
std::atomic<uint64_t> gTerminationAsked{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
// Signals this soon after the first belong to the same request (ns).
constexpr uint64_t kSameTerminationRequest = 500000000ULL;

void OnTerminationSignal(int number) {
    // `timeout` signals the program and then its whole process group: a burst of signals that is one
    // request, even when the queue takes the request between two of them. A signal that comes later, once
    // the queue took the request, means the program did not end: the system's default ends it now. The
    // performance counter only reads the monotonic clock, which a signal handler may do.
    const uint64_t now = PerformanceCounter();
    if (gTermination == 0) {
        // The time is stored before the state moves on, so state 2, which is reached only through
        // 1, finds a valid time to compare with.
        gTerminationAsked = now;
        gTermination = 1;
        return;
    }
    if (gTermination == 2 && now - gTerminationAsked >= kSameTerminationRequest) {
        // For example, once the queue took the request, a signal 100 ms after the first is ignored
        // and one 600 ms after it ends the program. The handler's mask holds the raised signal
        // back until the handler returns; then the default action applies.
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

// A termination request becomes the close message of every top-level window (of no window while none
// exists), so the game ends the way it ends on a close.
void TakeTerminationRequest(State& s) {
    if (gTermination != 1)
        return;
    gTermination = 2;
    bool posted = false;
    std::vector<Window*> tops;
    {
        // The windows are gathered under the lock and posted to after it is released, because
        // PostMessage takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(s.lock);
        for (const auto& w : s.windows)
            if (w->parent == nullptr && !w->messageOnly)
                tops.push_back(w.get());
    }
    // PostMessage stands on the left of the || so that it still runs for the remaining windows
    // after one post has succeeded.
    for (Window* top : tops)
        posted = PostMessage(top, WM_CLOSE, CLOSE_TERMINATE, 0) || posted;
    // DispatchMessage delivers a message without a window to no procedure, so here the message
    // loop itself has to notice the WM_CLOSE.
    if (!posted)
        PostMessage(nullptr, WM_CLOSE, CLOSE_TERMINATE, 0);
}

// Compares addresses and does not look inside window, so a handle to a destroyed window may be
// asked about. Off the main thread the caller must hold State::lock, as PostMessage does.
bool IsLive(const State& s, const Window* window) {
    if (window == nullptr)
        return false;
    for (const auto& w : s.windows)
        if (w.get() == window)
            return true;
    return false;
}

Window* TopLevel(Window* window) {
    while (window->parent != nullptr)
        window = window->parent;
    return window;
}

// Ignores letter case. The pointer leads into the classes vector, so it holds only until a class
// is registered or unregistered.
ClassRecord* FindClass(State& s, const char* name) {
    if (name == nullptr)
        return nullptr;
    for (auto& c : s.classes)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

struct Insets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The frame a style puts around the client area. SDL cannot tell the window manager's decorations before a
// window exists, so these are fixed; CreateWindowEx takes them off again, so a rectangle grown by
// AdjustWindowRectEx gives exactly the client area asked for.
Insets FrameInsets(uint32_t style, uint32_t exStyle, bool menu) {
    // Only the widest matching border counts. With WS_THICKFRAME and WS_CAPTION the insets are 4
    // at the sides and bottom and 4 + 19 = 23 on top, so a client area of 800 by 600 has an outer
    // size of 808 by 627; a menu adds 19 more on top.
    int32_t frame = 0;
    if (style & WS_THICKFRAME)
        frame = 4;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = 3;
    else if (style & WS_BORDER)
        frame = 1;
    // Compared with the whole mask, as a style holding only some of the WS_CAPTION bits has a
    // border but no caption.
    int32_t caption = (style & WS_CAPTION) == WS_CAPTION ? 19 : 0;
    int32_t menuBar = menu ? 19 : 0;
    return Insets{frame, frame + caption + menuBar, frame, frame};
}

void SetHints() {
    // The game ends through its menus; SDL must neither turn Ctrl+C into a quit event the frame loop
    // ignores, nor quit when the last window is closed, nor report the pointer outside the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
}

bool IsHeadlessDriver(const char* driver) {
    return driver != nullptr && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0);
}

// Whether a headless driver was asked for: by SDL_VIDEODRIVER (or SDL's hint), or by the program.
bool HeadlessAskedFor(const State& s) {
    // Any non-empty value counts as asking, whichever driver it names.
    const char* variable = std::getenv("SDL_VIDEODRIVER");
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return s.headlessAllowed || (variable != nullptr && variable[0] != '\0') ||
           (hint != nullptr && hint[0] != '\0');
}

bool AcquireVideo(State& s) {
    if (s.videoHeld)
        return true;
    // The hints go in before the subsystem starts, since SDL reads the one about signal handlers
    // while starting.
    SetHints();
    // Assumed until video has really started, so both failing returns below leave NoDisplay
    // answering true.
    s.noDisplay = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // Without a display SDL falls back to a driver that draws nowhere: a session nobody can see would run
    // for ever. That is only wanted when asked for.
    if (IsHeadlessDriver(SDL_GetCurrentVideoDriver()) && !HeadlessAskedFor(s)) {
        // videoHeld is still false here, so ReleaseVideoWhenUnused would not give this reference
        // back; it has to happen on the spot.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s.noDisplay = false;
    s.videoHeld = true;
    x11::StartWatch();
    SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return true;
}

void ReleaseVideoWhenUnused(State& s) {
    if (!s.videoHeld)
        return;
    // One remaining SDL window keeps video running. DestroyWindow therefore calls this after its
    // windows have left the list, and CreateWindowEx calls it when SDL gave no window.
    for (const auto& w : s.windows)
        if (w->sdl != nullptr)
            return;
    x11::StopWatch();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s.videoHeld = false;
}

void ApplyClip(State& s, Window* window) {
    if (window->sdl == nullptr)
        return;
    if (!s.clipSet) {
        SDL_SetWindowMouseRect(window->sdl, nullptr);
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    // SDL wants the rectangle relative to the window and inside it. A clip from x 100 to 500 on a
    // window at 200 that is 800 wide becomes max(-100, 0) = 0 to min(300, 800) = 300. The 64-bit
    // arithmetic keeps extreme clip values from overflowing in the subtraction.
    int64_t left = std::max<int64_t>(int64_t{s.clip.left} - x, 0);
    int64_t top = std::max<int64_t>(int64_t{s.clip.top} - y, 0);
    int64_t right = std::min<int64_t>(int64_t{s.clip.right} - x, w);
    int64_t bottom = std::min<int64_t>(int64_t{s.clip.bottom} - y, h);
    // A clip that misses the window altogether lifts the limit for this window instead of giving
    // SDL an empty rectangle.
    if (right <= left || bottom <= top) {
        SDL_SetWindowMouseRect(window->sdl, nullptr);
        return;
    }
    SDL_Rect rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
    SDL_SetWindowMouseRect(window->sdl, &rect);
}

// Input that finds the queue full is lost, as on the system the game was written for.
void Append(State& s, Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The message carries the time and pointer position of this moment, not of its later delivery.
    // The window is not checked here, so callers pass one they know to be live.
    Msg msg{window, message, wParam, lParam, TickCount(), s.pointerX.load(), s.pointerY.load()};
    std::lock_guard<std::mutex> guard(s.lock);
    s.queue.Push(msg);
}

Window* FromSdlId(State& s, uint32_t id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    if (sdl == nullptr)
        return nullptr;
    auto* window = static_cast<Window*>(SDL_GetWindowData(sdl, kWindowDataName));
    // The SDL window may carry no pointer of this layer, or one whose window is gone; both give
    // null.
    return IsLive(s, window) ? window : nullptr;
}

// The window under a point of a top-level window's client area, and the point in its client coordinates.
Window* WindowAt(Window* window, int32_t x, int32_t y, int32_t* localX, int32_t* localY) {
    for (;;) {
        Window* hit = nullptr;
        // Runs backwards because the last child created is on top. Each hit makes the point
        // relative to that child and searches again: with a child at 10,10 holding a grandchild at
        // 5,5, the point 20,20 becomes 10,10 and then 5,5. Right and bottom edges lie outside, and
        // without a hit the window itself is the answer.
        for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
            Window* child = *it;
            if (child->visible && !child->destroying && x >= child->client.left && x < child->client.right &&
                y >= child->client.top && y < child->client.bottom) {
                hit = child;
                break;
            }
        }
        if (hit == nullptr)
            break;
        x -= hit->client.left;
        y -= hit->client.top;
        window = hit;
    }
    *localX = x;
    *localY = y;
    return window;
}

// The buttons come from the state kept by Translate, while Shift and Ctrl are asked of SDL at the
// moment of translation.
uintptr_t KeyBits(const State& s) {
    uintptr_t bits = s.buttons;
    SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        bits |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        bits |= MK_CONTROL;
    return bits;
}

void NotePointer(State& s, Window* top, int32_t x, int32_t y) {
    int wx = 0, wy = 0;
    if (top->sdl != nullptr)
        SDL_GetWindowPosition(top->sdl, &wx, &wy);
    // SDL gives event coordinates relative to the window's client area; adding the window's
    // position makes them screen coordinates, which Msg and the wheel message need.
    s.pointerX.store(wx + x);
    s.pointerY.store(wy + y);
}

void TranslateWindowEvent(State& s, const SDL_WindowEvent& e) {
    Window* window = FromSdlId(s, e.windowID);
    if (window == nullptr)
        return;
    // WM_ACTIVATE carries the minimized state in the high word of wParam, hence the shift by 16.
    uintptr_t minimizedWord = window->minimized ? uintptr_t{1} << 16 : 0;
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
        window->visible = true;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        window->visible = false;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // ShowWindow sets the flag and sends WM_SIZE itself, so SDL's later event for the same
        // change finds the flag set and adds no second message.
        if (!window->minimized) {
            window->minimized = true;
            Append(s, window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Only the way back from minimized is reported here; an ordinary change of size,
        // maximizing included, arrives as SIZE_CHANGED.
        if (window->minimized) {
            window->minimized = false;
            int w = 0, h = 0;
            SDL_GetWindowSize(window->sdl, &w, &h);
            Append(s, window, WM_SIZE, SIZE_RESTORED, MakeLParam(w, h));
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Append(s, window, WM_SIZE, SIZE_RESTORED, MakeLParam(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        Append(s, window, WM_ACTIVATE, WA_ACTIVE | minimizedWord, 0);
        Window* focus = window;
        // The focus returns to the child that had it when the window was left, provided that child
        // still exists and still belongs to this window; otherwise the top-level window takes it.
        if (window->savedFocus != nullptr && IsLive(s, window->savedFocus) &&
            TopLevel(window->savedFocus) == window)
            focus = window->savedFocus;
        window->savedFocus = nullptr;
        s.focus = focus;
        Append(s, focus, WM_SETFOCUS, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Append(s, window, WM_ACTIVATE, WA_INACTIVE | minimizedWord, 0);
        // Only a focus inside this window's tree is taken away, so a loss reported after another
        // window gained the focus leaves the newer one alone.
        if (s.focus != nullptr && TopLevel(s.focus) == window) {
            window->savedFocus = s.focus;
            Append(s, s.focus, WM_KILLFOCUS, 0, 0);
            s.focus = nullptr;
        }
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // A request only: the window goes when its procedure calls DestroyWindow or passes the
        // message to DefWindowProc.
        Append(s, window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

struct ButtonMessages {
    uintptr_t bit;
    uint32_t down;
    uint32_t up;
    uint32_t doubleClick;
};

// False for buttons other than left, middle and right, whose events Translate then drops without
// touching the held buttons.
bool ButtonFor(uint8_t button, ButtonMessages* out) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        *out = {MK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        return true;
    case SDL_BUTTON_MIDDLE:
        *out = {MK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
        return true;
    case SDL_BUTTON_RIGHT:
        *out = {MK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
        return true;
    default:
        return false;
    }
}

void Translate(State& s, const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        // PostQuitMessage takes State::lock, as Append does, so Translate must be entered without
        // holding it.
        PostQuitMessage(0);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(s, e.window);
        break;
    case SDL_SYSWMEVENT:
        // Another X client destroyed the window: the game hears it as the close button, to quit the same
        // way, and the layer takes the errors of what it still sends to the window until then.
        if (SDL_Window* gone = x11::DestroyedWindow(e)) {
            auto* window = static_cast<Window*>(SDL_GetWindowData(gone, kWindowDataName));
            if (IsLive(s, window) && !window->destroying)
                Append(s, window, WM_CLOSE, 0, 0);
        }
        break;
    case SDL_MOUSEMOTION: {
        Window* top = FromSdlId(s, e.motion.windowID);
        if (top == nullptr)
            break;
        NotePointer(s, top, e.motion.x, e.motion.y);
        int32_t x = 0, y = 0;
        Window* target = WindowAt(top, e.motion.x, e.motion.y, &x, &y);
        // Queued ahead of the move, so the window can choose its pointer shape first; lParam names
        // the message that caused it in the high word.
        Append(s, target, WM_SETCURSOR, reinterpret_cast<uintptr_t>(target),
               MakeLParam(HTCLIENT, WM_MOUSEMOVE));
        Append(s, target, WM_MOUSEMOVE, KeyBits(s), MakeLParam(x, y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        ButtonMessages button;
        if (!ButtonFor(e.button.button, &button))
            break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Updated before the window is looked up, so a release still clears its bit when no window
        // of ours is found. KeyBits below thus includes a button going down and leaves out one
        // going up.
        if (down)
            s.buttons |= button.bit;
        else
            s.buttons &= ~button.bit;
        Window* top = FromSdlId(s, e.button.windowID);
        if (top == nullptr)
            break;
        NotePointer(s, top, e.button.x, e.button.y);
        int32_t x = 0, y = 0;
        Window* target = WindowAt(top, e.button.x, e.button.y, &x, &y);
        uint32_t message = button.up;
        if (down) {
            // SDL counts clicks in a row, and every even one is a double click: counts 1, 2, 3, 4
            // give down, double, down, double. A class without CS_DBLCLKS gets plain downs.
            bool second =
                (target->classStyle & CS_DBLCLKS) && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
            message = second ? button.doubleClick : button.down;
            Append(s, target, WM_SETCURSOR, reinterpret_cast<uintptr_t>(target),
                   MakeLParam(HTCLIENT, message));
        }
        Append(s, target, message, KeyBits(s), MakeLParam(x, y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        Window* top = FromSdlId(s, e.wheel.windowID);
        if (top == nullptr || e.wheel.y == 0)
            break;
        int64_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -int64_t{e.wheel.y} : e.wheel.y;
        // The delta has to fit a signed 16-bit half of wParam; unclamped, a very large turn would
        // wrap round and scroll the other way.
        int64_t delta = std::clamp<int64_t>(notches * WHEEL_DELTA, SHRT_MIN, SHRT_MAX);
        // The wheel goes to the window with the focus, with the pointer in screen coordinates.
        Window* target = s.focus != nullptr && TopLevel(s.focus) == top ? s.focus : top;
        // Going through uint16_t keeps the sign bits of a negative delta out of the upper part:
        // -120 becomes 0xFF88 in the high word, with the key bits below it.
        uintptr_t wParam =
            (static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | KeyBits(s);
        Append(s, target, WM_MOUSEWHEEL, wParam, MakeLParam(s.pointerX.load(), s.pointerY.load()));
        break;
    }
    default:
        break;
    }
}

void TakeSdlEvents(State& s) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return;
    SDL_PumpEvents();
    SDL_Event e;
    // The pump ran once before the loop, and this takes only what is already queued.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        // An index rather than an iterator, because a hook may add another hook and make the
        // vector move. The hooks see the event before it is translated.
        for (size_t i = 0; i < s.hooks.size(); ++i)
            s.hooks[i].hook(&e, s.hooks[i].context);
        Translate(s, e);
    }
}

void SendDestroy(State& s, Window* window) {
    window->destroying = true;
    if (window->proc != nullptr)
        window->proc(window, WM_DESTROY, 0, 0);
    // A copy, since the procedures called below may destroy children and change the list; each
    // child is therefore checked again before its turn. Parents hear WM_DESTROY before their
    // children.
    std::vector<Window*> children = window->children;
    for (Window* child : children)
        if (IsLive(s, child) && !child->destroying)
            SendDestroy(s, child);
}

void CollectTree(Window* window, std::vector<Window*>* out) {
    out->push_back(window);
    for (Window* child : window->children)
        CollectTree(child, out);
}

// With video running, the driver in use decides. Before that, SDL_VIDEODRIVER may name a headless
// driver, and a session with neither DISPLAY nor WAYLAND_DISPLAY set counts as headless too.
bool IsHeadless() {
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (IsHeadlessDriver(driver))
        return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((display == nullptr || display[0] == '\0') && (wayland == nullptr || wayland[0] == '\0'))
            return true;
    }
    return false;
}

} // namespace

// Refuses a missing, empty or over-long name, a missing procedure, and a name already registered
// in any letter case.
bool RegisterClassEx(const WindowClass& windowClass) {
    State& s = GetState();
    const char* name = windowClass.className;
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaxClassName ||
        windowClass.windowProc == nullptr)
        return false;
    if (FindClass(s, name) != nullptr)
        return false;
    s.classes.push_back(ClassRecord{name, windowClass.windowProc, windowClass.style, windowClass.icon});
    return true;
}

bool UnregisterClass(const char* className) {
    State& s = GetState();
    ClassRecord* record = FindClass(s, className);
    if (record == nullptr)
        return false;
    // A class stays registered while a window of it exists, whatever letter case the caller uses.
    for (const auto& w : s.windows)
        if (strcasecmp(w->className.c_str(), record->name.c_str()) == 0)
            return false;
    s.classes.erase(s.classes.begin() + (record - s.classes.data()));
    return true;
}

// Extra SDL flags for top-level windows created from now on; existing windows keep theirs.
void SetNativeWindowFlags(uint32_t flags) {
    GetState().nativeFlags = flags;
}

// Takes the outer rectangle and derives the client area by removing the frame. Returns null for an
// unknown class, a dead parent of a child, or when SDL gives no video or window. The procedure
// gets no message during creation. Without WS_CHILD a parent is not kept, and HWND_MESSAGE
// outweighs WS_CHILD.
WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                            int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                            void* instance) {
    (void)instance;
    State& s = GetState();
    ClassRecord* record = FindClass(s, className);
    if (record == nullptr)
        return nullptr;
    bool messageOnly = parent == HWND_MESSAGE;
    bool child = !messageOnly && (style & WS_CHILD) != 0;
    if (child && !IsLive(s, parent))
        return nullptr;

    auto window = std::make_unique<Window>();
    window->className = record->name;
    window->proc = record->proc;
    window->classStyle = record->style;
    window->title = title != nullptr ? title : "";
    window->style = style;
    window->exStyle = exStyle;
    window->visible = !messageOnly && (style & WS_VISIBLE) != 0;
    window->minimized = !messageOnly && (style & WS_MINIMIZE) != 0;
    window->messageOnly = messageOnly;

    Insets insets = FrameInsets(style, exStyle, false);
    // Undoes AdjustWindowRectEx: 808 by 627 with a thick frame and caption gives 800 by 600 again.
    // A size smaller than the frame gives 0, not a negative size.
    int32_t clientW = std::max(width - insets.left - insets.right, 0);
    int32_t clientH = std::max(height - insets.top - insets.bottom, 0);
    if (child) {
        window->parent = parent;
        window->client =
            Rect{x + insets.left, y + insets.top, x + insets.left + clientW, y + insets.top + clientH};
    } else if (!messageOnly) {
        if (!AcquireVideo(s))
            return nullptr;
        uint32_t flags = window->visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if ((style & WS_CAPTION) != WS_CAPTION)
            flags |= SDL_WINDOW_BORDERLESS;
        if (exStyle & WS_EX_TOPMOST)
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (window->minimized)
            flags |= SDL_WINDOW_MINIMIZED;
        int w = std::max(clientW, 1);
        int h = std::max(clientH, 1);
        SDL_Window* sdl = SDL_CreateWindow(window->title.c_str(), x + insets.left, y + insets.top, w, h,
                                           flags | s.nativeFlags);
        // A second try without the program's extra flags, so that a flag this system cannot honour
        // does not cost the whole window.
        if (sdl == nullptr && s.nativeFlags != 0)
            sdl = SDL_CreateWindow(window->title.c_str(), x + insets.left, y + insets.top, w, h, flags);
        if (sdl == nullptr) {
            // Video may have been started just for this window, so it is given back if no other
            // window uses it.
            ReleaseVideoWhenUnused(s);
            return nullptr;
        }
        // The pointer remains valid after the unique_ptr moves into the list below, as the Window
        // itself stays where it is.
        SDL_SetWindowData(sdl, kWindowDataName, window.get());
        x11::WatchWindow(sdl);
        window->sdl = sdl;
    }

    Window* handle = window.get();
    {
        // PostMessage may be searching the list from another thread at this moment.
        std::lock_guard<std::mutex> guard(s.lock);
        s.windows.push_back(std::move(window));
    }
    if (child)
        parent->children.push_back(handle);
    if (handle->sdl != nullptr && s.clipSet)
        ApplyClip(s, handle);
    return handle;
}

// Works in a fixed order: the tree hears WM_DESTROY while still linked, then leaves its parent,
// then the focus fields let go of it, then the SDL windows go, and last its queued messages and
// the objects. False for a dead window or one already being destroyed.
bool DestroyWindow(WindowHandle window) {
    State& s = GetState();
    if (!IsLive(s, window) || window->destroying)
        return false;
    SendDestroy(s, window);
    if (!IsLive(s, window))
        return true;

    std::vector<Window*> tree;
    // Gathered only after the procedures have run, as they may have added or destroyed children.
    CollectTree(window, &tree);
    if (window->parent != nullptr) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    auto inTree = [&tree](const Window* w) { return std::find(tree.begin(), tree.end(), w) != tree.end(); };
    // The focus and the saved focus of other windows are bare pointers, so they must be cleared
    // before the objects are freed. No WM_KILLFOCUS is sent for this.
    if (inTree(s.focus))
        s.focus = nullptr;
    for (const auto& w : s.windows)
        if (inTree(w->savedFocus))
            w->savedFocus = nullptr;
    for (Window* w : tree)
        if (w->sdl != nullptr) {
            x11::DestroyWatchedWindow(w->sdl);
            w->sdl = nullptr;
        }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Messages and windows go under one lock, so another thread cannot post to a window
        // between the two steps. Messages without a window stay queued.
        s.queue.RemoveIf([&inTree](const Msg& m) { return m.window != nullptr && inTree(m.window); });
        s.windows.erase(
            std::remove_if(s.windows.begin(), s.windows.end(),
                           [&inTree](const std::unique_ptr<Window>& w) { return inTree(w.get()); }),
            s.windows.end());
    }
    ReleaseVideoWhenUnused(s);
    return true;
}

bool IsWindow(WindowHandle window) {
    return IsLive(GetState(), window);
}

// Returns whether the window's own flag was visible before, not whether the call succeeded. A
// child has no SDL window, so for it only the flag changes.
bool ShowWindow(WindowHandle window, int command) {
    State& s = GetState();
    if (!IsLive(s, window))
        return false;
    bool wasVisible = window->visible;
    if (window->messageOnly)
        return false;
    bool activates = command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE;
    if (command == SW_HIDE) {
        window->visible = false;
        if (window->sdl != nullptr)
            SDL_HideWindow(window->sdl);
        return wasVisible;
    }
    window->visible = true;
    if (window->sdl == nullptr)
        return wasVisible;
    SDL_ShowWindow(window->sdl);
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
        SDL_MinimizeWindow(window->sdl);
        if (!window->minimized) {
            window->minimized = true;
            // Sent straight to the procedure, with the flag already set, so the caller sees the
            // window minimized when this returns.
            SendMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
    } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && window->minimized) {
        SDL_RestoreWindow(window->sdl);
        window->minimized = false;
        int w = 0, h = 0;
        SDL_GetWindowSize(window->sdl, &w, &h);
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeLParam(w, h));
    }
    // Takes the focus only when no window has it, and sends no WM_SETFOCUS; SDL's focus event
    // brings that message for a top-level window.
    if (activates && s.focus == nullptr)
        s.focus = window;
    return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
    State& s = GetState();
    if (!IsLive(s, window))
        return false;
    for (Window* w = window; w != nullptr; w = w->parent)
        if (!w->visible)
            return false;
    return true;
}

bool IsIconic(WindowHandle window) {
    State& s = GetState();
    return IsLive(s, window) && window->minimized;
}

bool SetForegroundWindow(WindowHandle window) {
    State& s = GetState();
    if (!IsLive(s, window) || window->messageOnly)
        return false;
    Window* top = TopLevel(window);
    if (top->sdl != nullptr)
        SDL_RaiseWindow(top->sdl);
    // A child of this top-level window that already has the focus keeps it; only a focus
    // elsewhere, or none, moves to the top-level window.
    if (s.focus == nullptr || TopLevel(s.focus) != top)
        s.focus = top;
    return true;
}

bool SetWindowText(WindowHandle window, const char* title) {
    State& s = GetState();
    if (!IsLive(s, window))
        return false;
    window->title = title != nullptr ? title : "";
    if (window->sdl != nullptr)
        SDL_SetWindowTitle(window->sdl, window->title.c_str());
    return true;
}

int GetWindowText(WindowHandle window, char* text, int size) {
    State& s = GetState();
    if (text == nullptr || size <= 0)
        return 0;
    text[0] = '\0';
    if (!IsLive(s, window))
        return 0;
    // One byte is kept for the terminator: the title Window with a size of 4 gives Win and returns
    // 3. The cut counts bytes, not characters.
    size_t length = std::min(window->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, window->title.data(), length);
    text[length] = '\0';
    return static_cast<int>(length);
}

bool GetClientRect(WindowHandle window, Rect* rect) {
    State& s = GetState();
    if (!IsLive(s, window) || rect == nullptr)
        return false;
    // A message-only window has neither an SDL window nor a parent and so reports an empty
    // rectangle, still with true.
    int w = 0, h = 0;
    if (window->sdl != nullptr)
        SDL_GetWindowSize(window->sdl, &w, &h);
    else if (window->parent != nullptr) {
        w = window->client.right - window->client.left;
        h = window->client.bottom - window->client.top;
    }
    *rect = Rect{0, 0, w, h};
    return true;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
    State& s = GetState();
    if (!IsLive(s, window) || rect == nullptr)
        return false;
    Insets insets = FrameInsets(window->style, window->exStyle, false);
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (window->sdl != nullptr) {
        SDL_GetWindowPosition(window->sdl, &x, &y);
        SDL_GetWindowSize(window->sdl, &w, &h);
    } else if (window->parent != nullptr) {
        x = window->client.left;
        y = window->client.top;
        w = window->client.right - window->client.left;
        h = window->client.bottom - window->client.top;
        // A child's client rectangle is kept in its parent's client coordinates; make it screen ones.
        for (Window* p = window->parent; p != nullptr; p = p->parent) {
            // Climbs to the top-level window, adding each client origin on the way: a child at 10
            // inside a panel at 50 inside a window at 200 lies at 260. SDL's position is that of
            // the client area, so the parents' frames are not added.
            if (p->sdl != nullptr) {
                int px = 0, py = 0;
                SDL_GetWindowPosition(p->sdl, &px, &py);
                x += px;
                y += py;
            } else {
                x += p->client.left;
                y += p->client.top;
            }
        }
    }
    *rect = Rect{x - insets.left, y - insets.top, x + w + insets.right, y + h + insets.bottom};
    return true;
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
    State& s = GetState();
    if (!IsLive(s, window) || window->messageOnly)
        return false;
    Insets insets = FrameInsets(window->style, window->exStyle, false);
    int32_t clientW = std::max(width - insets.left - insets.right, 0);
    int32_t clientH = std::max(height - insets.top - insets.bottom, 0);
    // A top-level window hears of a new size later, through SDL's event and the queue; a child has
    // no SDL window, so it gets WM_SIZE at once in the other branch.
    if (window->sdl != nullptr) {
        SDL_SetWindowPosition(window->sdl, x + insets.left, y + insets.top);
        SDL_SetWindowSize(window->sdl, std::max(clientW, 1), std::max(clientH, 1));
        if (s.clipSet)
            ApplyClip(s, window);
    } else {
        window->client =
            Rect{x + insets.left, y + insets.top, x + insets.left + clientW, y + insets.top + clientH};
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeLParam(clientW, clientH));
    }
    return true;
}

WindowHandle GetParent(WindowHandle window) {
    State& s = GetState();
    return IsLive(s, window) ? window->parent : nullptr;
}

WindowHandle GetFocus() {
    return GetState().focus;
}

// Returns the window that had the focus. Null can mean that none had it or that the window was
// refused.
WindowHandle SetFocus(WindowHandle window) {
    State& s = GetState();
    if (window != nullptr && (!IsLive(s, window) || window->messageOnly))
        return nullptr;
    Window* old = s.focus;
    if (old == window)
        return old;
    // Changed before the messages go out, so GetFocus already gives the new window inside the old
    // one's WM_KILLFOCUS.
    s.focus = window;
    if (old != nullptr)
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(window), 0);
    // Looked up again because the old window's procedure may have destroyed this one while
    // handling WM_KILLFOCUS.
    if (window != nullptr && IsLive(s, window))
        SendMessage(window, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
    return old;
}

// The text belongs to the window and is valid only until the window is destroyed.
const char* GetClassName(WindowHandle window) {
    State& s = GetState();
    return IsLive(s, window) ? window->className.c_str() : nullptr;
}

// A child gives the SDL window of its top-level window, which it draws into; a message-only window
// gives null.
void* NativeWindowHandle(WindowHandle window) {
    State& s = GetState();
    if (!IsLive(s, window))
        return nullptr;
    return TopLevel(window)->sdl;
}

// Grows a client rectangle to the outer one, using the same insets that CreateWindowEx removes: 0,
// 0, 800, 600 with a thick frame and caption becomes -4, -23, 804, 604.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool menu, uint32_t exStyle) {
    if (rect == nullptr)
        return false;
    Insets insets = FrameInsets(style, exStyle, menu);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return true;
}

int GetSystemMetrics(int index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    State& s = GetState();
    // Works before any window exists: video is started for the question and released again below
    // if no window uses it. 0 stands for an unknown index or a failure.
    if (!AcquireVideo(s))
        return 0;
    SDL_DisplayMode mode;
    int value = 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        value = index == SM_CXSCREEN ? mode.w : mode.h;
    ReleaseVideoWhenUnused(s);
    return value;
}

void WatchTerminationSignals() {
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    // One handler at a time: a SIGINT never interrupts the handling of a SIGTERM half way.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // System calls that a signal interrupts are resumed where the system allows it, so the rest of
    // the program sees fewer EINTR failures.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Read when video starts, so it has to be set before the first top-level window or screen size
// query to have an effect.
void AllowHeadlessVideo(bool allow) {
    GetState().headlessAllowed = allow;
}

// Tells about the latest attempt to start video; false as long as none was made.
bool NoDisplay() {
    return GetState().noDisplay;
}

bool PeekMessage(Msg* msg, bool remove) {
    State& s = GetState();
    // Both steps run before the lock is taken, because they queue messages and lock for
    // themselves.
    TakeSdlEvents(s);
    TakeTerminationRequest(s);
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.queue.Empty()) {
        if (msg != nullptr)
            *msg = s.queue.Front();
        if (remove)
            s.queue.Pop();
        return true;
    }
    // Reached only with an empty queue, so messages still waiting are handled before the program
    // hears WM_QUIT. Without remove the flag stays and the next call reports it again.
    if (s.quitPosted) {
        if (msg != nullptr)
            *msg =
                Msg{nullptr,           WM_QUIT,          static_cast<uintptr_t>(s.quitCode), 0, TickCount(),
                    s.pointerX.load(), s.pointerY.load()};
        if (remove)
            s.quitPosted = false;
        return true;
    }
    return false;
}

bool GetMessage(Msg* msg) {
    Msg local;
    Msg* out = msg != nullptr ? msg : &local;
    while (!PeekMessage(out, true)) {
        // A message posted by another thread, or a signal's request, does not wake SDL, so the
        // wait is cut into pieces of 10 ms. The null event leaves what arrived in SDL's queue for
        // the next PeekMessage.
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
            SDL_WaitEventTimeout(nullptr, 10);
        else
            Sleep(5);
    }
    return out->message != WM_QUIT;
}

// Translate queues no key messages, so there is nothing to turn into characters.
bool TranslateMessage(const Msg& msg) {
    (void)msg;
    return false;
}

intptr_t DispatchMessage(const Msg& msg) {
    State& s = GetState();
    // The window may have been destroyed since the caller took the message from the queue, and a
    // message may have no window; both give 0.
    if (!IsLive(s, msg.window) || msg.window->proc == nullptr)
        return 0;
    return msg.window->proc(msg.window, msg.message, msg.wParam, msg.lParam);
}

// May be called from any thread. One lock covers the check and the push, so the window cannot
// leave the list in between. False for a dead window or a full queue.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (window != nullptr && !IsLive(s, window))
        return false;
    return s.queue.Push(
        Msg{window, message, wParam, lParam, TickCount(), s.pointerX.load(), s.pointerY.load()});
}

// Runs the procedure at once, ahead of everything queued, and returns its answer. It reads the
// window list without the lock, so it belongs to the main thread.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    State& s = GetState();
    if (!IsLive(s, window) || window->proc == nullptr)
        return 0;
    return window->proc(window, message, wParam, lParam);
}

// A second call before WM_QUIT is taken replaces the exit code and does not produce a second
// WM_QUIT.
void PostQuitMessage(int exitCode) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.quitPosted = true;
    s.quitCode = exitCode;
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so 0xF023 is compared as 0xF020.
        if ((wParam & 0xFFF0) == SC_MINIMIZE)
            ShowWindow(window, SW_MINIMIZE);
        else if ((wParam & 0xFFF0) == SC_RESTORE)
            ShowWindow(window, SW_RESTORE);
        return 0;
    default:
        return 0;
    }
}

bool AddNativeEventHook(NativeEventHook hook, void* context) {
    State& s = GetState();
    if (hook == nullptr)
        return false;
    // Hook and context together identify an entry: the same function may be added again with
    // another context, and removal needs the same pair.
    for (const auto& h : s.hooks)
        if (h.hook == hook && h.context == context)
            return false;
    s.hooks.push_back(HookRecord{hook, context});
    return true;
}

void RemoveNativeEventHook(NativeEventHook hook, void* context) {
    State& s = GetState();
    s.hooks.erase(std::remove_if(s.hooks.begin(), s.hooks.end(),
                                 [&](const HookRecord& h) { return h.hook == hook && h.context == context; }),
                  s.hooks.end());
}

bool ClipCursor(const Rect* rect) {
    State& s = GetState();
    // Remembered as well as applied, so a window created or moved later through this layer gets
    // the limit too. Null lifts it everywhere.
    s.clipSet = rect != nullptr;
    if (rect != nullptr)
        s.clip = *rect;
    for (const auto& w : s.windows)
        ApplyClip(s, w.get());
    return true;
}

bool GetClipCursor(Rect* rect) {
    State& s = GetState();
    if (!s.clipSet || rect == nullptr)
        return false;
    *rect = s.clip;
    return true;
}

int ShowCursor(bool show) {
    State& s = GetState();
    // Calls add up: after two hides the count is -2, and it takes two shows before the pointer
    // appears again.
    s.cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s.cursorCount;
}

// Shows a box with a single button and returns IDOK in every case, whatever buttons type asks for.
// Without a display, or when SDL cannot show the box, the text goes to stderr instead.
int MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type) {
    State& s = GetState();
    const char* body = text != nullptr ? text : "";
    const char* title = caption != nullptr ? caption : "Error";
    if (!IsHeadless()) {
        uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
        // The icon is a value within the 0xF0 bits rather than a flag of its own, so the whole
        // group is compared.
        if ((type & 0xF0) == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        else if ((type & 0xF0) == MB_ICONWARNING)
            flags = SDL_MESSAGEBOX_WARNING;
        SDL_Window* parent = IsLive(s, owner) ? TopLevel(owner)->sdl : nullptr;
        if (SDL_ShowSimpleMessageBox(flags, title, body, parent) == 0)
            return IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", title, body);
    std::fflush(stderr);
    return IDOK;
}

} // namespace platform
