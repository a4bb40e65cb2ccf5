/*
 * Feeds made-up input to SDL by two routes. A controller is attached as a virtual joystick and
 * held open; its setters write through that handle, so they return false before Attach and after
 * Detach. Keys, text and mouse input go through free functions that push a zeroed and filled
 * SDL_Event, which needs the events subsystem running. Those functions keep no state, so a press
 * lasts until the caller posts the release.
 */
#include "platform/input/virtual_devices.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/input/direct_input.h"
#include "platform/input/keyboard.h"

namespace platform::input {

namespace {

// Matches exact values only: 4500 gives right-up, while 4600 or 36000 falls to the default and
// centres the hat just as a centred reading does.
uint8_t HatFromPov(uint32_t pov) {
    switch (pov) {
    case 0:
        return SDL_HAT_UP;
    case 4500:
        return SDL_HAT_RIGHTUP;
    case 9000:
        return SDL_HAT_RIGHT;
    case 13500:
        return SDL_HAT_RIGHTDOWN;
    case 18000:
        return SDL_HAT_DOWN;
    case 22500:
        return SDL_HAT_LEFTDOWN;
    case 27000:
        return SDL_HAT_LEFT;
    case 31500:
        return SDL_HAT_LEFTUP;
    default:
        return SDL_HAT_CENTERED;
    }
}

bool EventsRunning() {
    return SDL_WasInit(SDL_INIT_EVENTS) != 0;
}

} // namespace

VirtualController::~VirtualController() {
    Detach();
}

bool VirtualController::Attach(const char* name, int axes, int buttons, int hats) {
    Detach();
    // SDL counts subsystem starts, so each success here must be paired with one SDL_QuitSubSystem;
    // joysticksStarted_ remembers that one is owed.
    joysticksStarted_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!joysticksStarted_) {
        return false;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (joystick == nullptr) {
        // The device may exist although opening it failed; it is removed before the subsystem
        // start is given back, so a failed Attach leaves nothing behind.
        if (index >= 0) {
            SDL_JoystickDetachVirtual(index);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        joysticksStarted_ = false;
        return false;
    }
    joystick_ = joystick;
    // Device indices shift as joysticks come and go, but the instance ID stays the same, so Detach
    // uses it to find this device again.
    instanceId_ = SDL_JoystickInstanceID(joystick);
    // A virtual axis rests at 0 (SDL's middle) and hats centred until set.
    return true;
}

void VirtualController::Detach() {
    if (joystick_ != nullptr) {
        auto* joystick = static_cast<SDL_Joystick*>(joystick_);
        // The device index of our instance now; others may have come and gone since it was attached.
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instanceId_) {
                // Removal needs the device index, and it renumbers the devices after it, so the
                // search stops here. The handle is closed next, and the subsystem is released last
                // because both calls depend on it.
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        SDL_JoystickClose(joystick);
        joystick_ = nullptr;
        instanceId_ = -1;
    }
    if (joysticksStarted_) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        joysticksStarted_ = false;
    }
}

bool VirtualController::SetAxis(int axis, int16_t value) {
    return joystick_ != nullptr &&
           SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick*>(joystick_), axis, value) == 0;
}

bool VirtualController::SetButton(int button, bool down) {
    return joystick_ != nullptr &&
           SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), button, down ? 1 : 0) == 0;
}

bool VirtualController::SetHat(int hat, uint32_t pov) {
    return joystick_ != nullptr &&
           SDL_JoystickSetVirtualHat(static_cast<SDL_Joystick*>(joystick_), hat, HatFromPov(pov)) == 0;
}

bool PostKeyEvent(int scanCode, bool down) {
    const int native = NativeFromScanCode(scanCode);
    if (native == SDL_SCANCODE_UNKNOWN || !EventsRunning()) {
        return false;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(native);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(native));
    // SDL_PushEvent returns 1 when queued, 0 when an event filter drops it and a negative value on
    // error, so a filtered event also counts as failure. Pushing does not change SDL's own
    // keyboard state array.
    return SDL_PushEvent(&e) == 1;
}

bool PostTextInput(const char* utf8) {
    if (utf8 == nullptr || !EventsRunning()) {
        return false;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    // The limit counts bytes, not characters, and keeps one for the terminator: a 40-byte string
    // is cut to its first 31 bytes.
    const size_t length = std::min(std::strlen(utf8), sizeof e.text.text - 1);
    std::memcpy(e.text.text, utf8, length);
    e.text.text[length] = '\0';
    return SDL_PushEvent(&e) == 1;
}

bool PostMouseMotion(void* nativeWindow, int x, int y) {
    if (nativeWindow == nullptr || !EventsRunning()) {
        return false;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(nativeWindow));
    // Only the absolute position is filled in; the relative motion stays 0 from the zeroing.
    e.motion.x = x;
    e.motion.y = y;
    return SDL_PushEvent(&e) == 1;
}

bool PostMouseButton(void* nativeWindow, int button, bool down, int x, int y) {
    if (nativeWindow == nullptr || !EventsRunning()) {
        return false;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(nativeWindow));
    e.button.button = static_cast<Uint8>(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Each press is reported as a single click, so two quick posts do not become a double click
    // through this field.
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return SDL_PushEvent(&e) == 1;
}

bool PostMouseWheel(void* nativeWindow, int notches) {
    if (nativeWindow == nullptr || !EventsRunning()) {
        return false;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(nativeWindow));
    e.wheel.y = notches;
    // Normal direction tells readers that the sign of y is not flipped; horizontal scroll stays 0.
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) == 1;
}

} // namespace platform::input
