#pragma once

#include <cstdint>

// Input that software makes, for tests and demos without hardware: SDL virtual joysticks that the
// controller enumeration finds like real ones, and key and mouse events posted into SDL's event queue, which
// the window layer's queue takes like the events of a real keyboard and mouse. Main thread only.
namespace platform::input {

// A virtual game controller. Attaching starts SDL's joystick subsystem for as long as the object lives.
class VirtualController {
public:
    VirtualController() = default;
    // Detaches.
    ~VirtualController();
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // Plugs in a controller with that many axes (at most 8 are read), buttons and hats. False when SDL
    // cannot make one. An attached controller is detached first.
    bool Attach(const char* name, int axes, int buttons, int hats);
    // Unplugs it; the input layer sees the removal as a lost device.
    void Detach();
    bool IsAttached() const { return joystick_ != nullptr; }

    // Readings the next poll delivers. An axis takes SDL's -32768..32767 (the layer reports value + 32768);
    // a hat takes hundredths of a degree in steps of 4500 or kPovCentred.
    bool SetAxis(int axis, int16_t value);
    bool SetButton(int button, bool down);
    bool SetHat(int hat, uint32_t pov);

private:
    void* joystick_ = nullptr; // SDL_Joystick opened on the virtual device
    int32_t instanceId_ = -1;
    bool joysticksStarted_ = false;
};

// Posts a key press or release of a scan code. False for a code without an SDL key or when SDL's event
// queue is not running.
bool PostKeyEvent(int scanCode, bool down);
// Posts the text (UTF-8, at most 31 bytes) that the system's text input gives after a key press.
bool PostTextInput(const char* utf8);
// Posts a move, a button press or release (1 left, 2 middle, 3 right) or a wheel turn (notches, positive
// away from the user) at client position x, y of the SDL window under a game window (its native handle).
bool PostMouseMotion(void* nativeWindow, int x, int y);
bool PostMouseButton(void* nativeWindow, int button, bool down, int x, int y);
bool PostMouseWheel(void* nativeWindow, int notches);

} // namespace platform::input
