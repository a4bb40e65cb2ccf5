#pragma once

#include <cstdint>

// The window side of the platform layer: window classes, windows, the message queue and its pump, the
// cursor, message boxes and the single-instance lock, in the shape the game's OS manager was written
// against. SDL2 backs it; SDL events become window messages when the queue is pumped. Everything here runs
// on the main thread only. Nothing of SDL shows in this header: a window is an opaque handle, and the SDL
// window under it is handed out as a void pointer for the graphics device.
//
// Headless: with SDL's dummy or offscreen video driver everything works without a display (the windows
// exist only inside SDL; message boxes go to stderr).
namespace platform {

struct Window;
using WindowHandle = Window*;

// The parent that makes a message-only window: it has no SDL window, is never shown and gets only the
// messages posted or sent to it (the network layer's hidden window needs no display).
extern WindowHandle const HWND_MESSAGE;

// The window procedure of a class: (window, message, word parameter, long parameter) -> result.
using WindowProcFn = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Window messages, with the values the game's window procedure switches on.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;

// Low word of WM_ACTIVATE's word parameter.
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;
constexpr uintptr_t WA_CLICKACTIVE = 2;

// Word parameter of WM_SIZE.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;

// Word parameter of WM_SYSCOMMAND.
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_RESTORE = 0xF120;

// Word parameter of the WM_CLOSE that a termination request from outside brings (WatchTerminationSignals);
// the close of the window manager carries 0.
constexpr uintptr_t CLOSE_TERMINATE = 1;

// Low word of WM_SETCURSOR's long parameter: the pointer is over the client area.
constexpr int HTCLIENT = 1;

// One wheel notch in the high word of WM_MOUSEWHEEL's word parameter.
constexpr int WHEEL_DELTA = 120;

// Mouse-key bits in the word parameter of the mouse messages.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_RBUTTON = 0x0002;
constexpr uintptr_t MK_SHIFT = 0x0004;
constexpr uintptr_t MK_CONTROL = 0x0008;
constexpr uintptr_t MK_MBUTTON = 0x0010;

// Class styles. Only a class with CS_DBLCLKS gets the double-click messages; others get a second down.
constexpr uint32_t CS_DBLCLKS = 0x0008;
constexpr uint32_t CS_OWNDC = 0x0020;
constexpr uint32_t CS_CLASSDC = 0x0040;

// Window styles and extended styles.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;

// Commands of ShowWindow.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// Icons a class may carry: a resource number of the program, or the system's standard application icon.
constexpr int IDI_APPLICATION = 32512;

// Indices of GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A window class. Icon 0 means none; the cursor, brush and menu are kept for completeness (the windows
// show the cursor of Mouse/ShowCursor, are never erased by the system and have no menu).
struct WindowClass {
    uint32_t size = 48;
    uint32_t style = 0;
    WindowProcFn windowProc = nullptr;
    int32_t classExtra = 0;
    int32_t windowExtra = 0;
    void* instance = nullptr;
    int32_t icon = 0;
    void* cursor = nullptr;
    void* background = nullptr;
    const char* menuName = nullptr;
    const char* className = nullptr;
    int32_t smallIcon = 0;
};

struct Msg {
    WindowHandle window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// Registers a class under its name (names compare without regard to case, at most 255 characters).
// False when the name is empty or too long, the procedure is missing or the name is taken.
bool RegisterClassEx(const WindowClass& windowClass);
// False when no class of the name exists or a window of it still exists.
bool UnregisterClass(const char* className);

// Extra SDL window flags for the top-level windows created from now on (the graphics device asks for its
// own, SDL_WINDOW_OPENGL). When SDL cannot make a window with them, the window is made without them.
void SetNativeWindowFlags(uint32_t flags);

// Creates a window of a registered class; null when the class is unknown, a child has no parent or SDL
// cannot make the window. x, y, width and height are the window rectangle: screen coordinates for a
// top-level window (its client area lies inside by the insets of AdjustWindowRectEx), client coordinates
// of the parent for a child. A top-level window (no WS_CHILD) is an SDL window: without WS_CAPTION it has
// no frame, WS_EX_TOPMOST keeps it above the others (the graphics device switches a full-screen window's
// display mode). A child window covers a rectangle of its parent's client area and draws into the
// parent's SDL window; mouse messages go to the child under the pointer (the last created child covering
// it), activation and closing to the top-level window. The title is copied. Creation sends nothing to the
// window procedure; the window is hidden until shown unless the style holds WS_VISIBLE.
WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                            int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                            void* instance);
// Sends WM_DESTROY to the window and then to its children, and frees them. Messages still queued for
// them are dropped. False for an unknown handle.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// Returns whether the window was visible before.
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
// Raises a top-level window (or the top-level window of a child) and asks for the input focus.
bool SetForegroundWindow(WindowHandle window);
bool SetWindowText(WindowHandle window, const char* title);
// Copies the title into text (at most size - 1 characters and a terminator); the length copied.
int GetWindowText(WindowHandle window, char* text, int size);
bool GetClientRect(WindowHandle window, Rect* rect);
bool GetWindowRect(WindowHandle window, Rect* rect);
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height);
WindowHandle GetParent(WindowHandle window);
// The window that has the keyboard focus (the last one set or the top-level window SDL reports focused).
WindowHandle GetFocus();
WindowHandle SetFocus(WindowHandle window);
const char* GetClassName(WindowHandle window);
// The SDL_Window under a window (a child's is its top-level window's); null for an unknown handle.
void* NativeWindowHandle(WindowHandle window);

// Grows a client rectangle to the window rectangle of a style: caption height and frame widths of the
// window manager's decorations (fixed, as SDL cannot report them before the window exists). Returns true.
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool menu, uint32_t exStyle);
// SM_CXSCREEN and SM_CYSCREEN: the desktop of the first display; 0 when there is no video.
int GetSystemMetrics(int index);

// The message queue of the main thread. Looking at the queue first takes every waiting SDL event and
// appends its messages: activation (WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS from the focus events), the
// close button (WM_CLOSE, also when another X client destroys the window), minimise and restore (WM_SIZE),
// the mouse (WM_SETCURSOR before each move and button press, WM_MOUSEMOVE, the button messages, WM_MOUSEWHEEL
// with the pointer's screen position) and SDL_QUIT (as PostQuitMessage). Key events make no messages.
// Messages come out in the order they were appended; the quit message comes once the queue is empty.
// PeekMessage with remove false leaves the message where it is.
bool PeekMessage(Msg* msg, bool remove);
// Takes the next message, waiting for one; false when it is WM_QUIT.
bool GetMessage(Msg* msg);
// Keys reach the game through the keyboard device, never as messages, so there is nothing to translate:
// returns false.
bool TranslateMessage(const Msg& msg);
// Calls the window procedure of the message's window; 0 when it has none (a message to no window).
intptr_t DispatchMessage(const Msg& msg);
// Appends a message; false when the window is not null and not a window. The one call here that any
// thread may make (the network's socket thread posts its events).
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window procedure at once.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);
// What the system does with a message nobody handles: WM_CLOSE destroys the window, WM_SYSCOMMAND
// minimises or restores, WM_SETCURSOR and WM_ERASEBKGND are not handled (0); everything else gives 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// SIGINT and SIGTERM (Ctrl+C, `timeout`, the end of the user's session) become WM_CLOSE with
// CLOSE_TERMINATE, appended for every top-level window the next time the queue is looked at, or for no
// window while none exists. Signals within half a second of the first are the same request (`timeout`
// signals the program and then its process group, and the queue may take the request in between); one that
// comes later, once the queue took the request, ends the process at once, as the system does, for a program
// that did not end. Call once, at start.
void WatchTerminationSignals();

// The connection to the display lost under SDL's X11 driver (the X server ended, or the link to it broke):
// no window, graphics or sound call can run any more, as each would reach the dead display again. The hook
// is called once, on the thread that found the connection lost (the main thread, the only one that talks to
// the display), with the display's name; it may only do what needs no display (write the files a quit
// would have written, say why). Once it returns, the process ends with kDisplayLostStatus, without the exit
// handlers and destructors, which would reach the display. Without a hook, Xlib's own handler says so and
// ends the process (status 1), as it does in any program. Null removes the hook.
constexpr int kDisplayLostStatus = 1;
using DisplayLostHook = void (*)(const char* display);
void SetDisplayLostHook(DisplayLostHook hook);
DisplayLostHook GetDisplayLostHook();

// SDL's headless video drivers (dummy, offscreen) make windows that nobody sees. They are used only when
// asked for: by SDL_VIDEODRIVER, or by the program (a dedicated host draws nothing). Otherwise, without a
// display, top-level windows cannot be made and NoDisplay says why.
void AllowHeadlessVideo(bool allow);
// True when video could not start the last time a top-level window or the desktop size was asked for: no
// display could be opened (SDL found none, or only a headless driver nobody asked for).
bool NoDisplay();

// Platform code that needs the raw SDL events (the keyboard's text input, device arrival) sees every event
// the queue takes, before it is translated; event points to an SDL_Event. The hook runs on the main thread
// inside PeekMessage. False when the hook is already added.
using NativeEventHook = void (*)(const void* event, void* context);
bool AddNativeEventHook(NativeEventHook hook, void* context);
void RemoveNativeEventHook(NativeEventHook hook, void* context);

// Low and high 16-bit words (the high word of the wheel message is signed).
constexpr uint16_t LoWord(uintptr_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
constexpr uint16_t HiWord(uintptr_t value) {
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}
constexpr intptr_t MakeLParam(int32_t low, int32_t high) {
    return static_cast<intptr_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}

// Confines the pointer to a rectangle of the screen (window-relative for a full-screen window), or
// releases it (null).
bool ClipCursor(const Rect* rect);
// The rectangle set last; false when none is.
bool GetClipCursor(Rect* rect);
// Raises (show) or lowers the display count and returns the new count; the pointer is visible while the
// count is 0 or more. The count starts at 0.
int ShowCursor(bool show);

// Message-box buttons and results.
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_ICONERROR = 0x00000010;
constexpr uint32_t MB_ICONWARNING = 0x00000030;
constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
// Shows a modal box with one button; without a display (or when SDL cannot show it) the caption and
// text are written to stderr. Returns IDOK.
int MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t type);

// A named, system-wide mutex standing in for the single-instance mutex: an advisory lock (flock) on the
// file of the name in $XDG_RUNTIME_DIR (or /tmp when that is unset). The lock lives as long as the object
// holds it, and the system drops it when the process ends, however it ends.
class NamedMutex {
public:
    enum class Result { kCreated, kAlreadyExists, kFailed };

    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the lock file if needed and takes the lock without waiting. kAlreadyExists when another
    // holder (another process or another object) has it; kFailed when the file cannot be opened or the
    // name is empty, holds a '/' or is too long. A held lock is closed first.
    Result Create(const char* name);
    // Drops the lock; the file stays, so that no second process can take a lock on a different file.
    void Close();
    bool IsHeld() const { return fd_ >= 0; }

    // The file a name locks: "<dir>/<name>", dir from $XDG_RUNTIME_DIR or "/tmp".
    static bool LockPath(const char* name, char* path, int size);

private:
    int fd_ = -1;
};

} // namespace platform
