#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

// The window layer's watch over the X windows under its top-level windows, when SDL's X11 driver runs.
// Another X client (a tool, the window manager, the end of the session) may destroy the game's window: the
// game must hear of it as a close, and the protocol errors of requests that still name the gone window must
// not end the process, as Xlib's own error handler would. Nothing here does anything under another video
// driver. Main thread only, except the error handler, which Xlib may call on whichever thread reads the
// connection.
namespace platform::x11 {

// After SDL's video started: with the X11 driver, delivers SDL's raw X events (SDL_SYSWMEVENT), puts the
// layer's error handler in front of SDL's and takes Xlib's fatal I/O errors (the connection lost) to the
// program's display-lost hook (SetDisplayLostHook).
void StartWatch();
// Watches a new top-level SDL window's X window.
void WatchWindow(SDL_Window* window);
// The SDL window whose X window the event says was destroyed, when it is a watched window; null otherwise.
SDL_Window* DestroyedWindow(const SDL_Event& event);
// Destroys a top-level SDL window (watched or not). Errors about a watched window that another client already
// destroyed are waited for and taken before it is forgotten.
void DestroyWatchedWindow(SDL_Window* window);
// Before SDL's video stops (SDL then puts Xlib's handler back and closes the connection): waits for the
// answers to every request sent, so that errors about the watched windows still come to the layer's handler,
// and forgets the windows.
void StopWatch();
// Protocol errors about watched windows that the handler took instead of ending the process (for the trace
// and the tests).
uint64_t TakenErrors();

} // namespace platform::x11
