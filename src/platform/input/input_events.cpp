/*
 * Passes SDL events from the window layer on to the keyboard code and to the listeners for
 * joystick removal. Adding a listener starts the hook by itself, so no set-up call is needed
 * first. Listeners are held as plain pointers and must be removed before they are destroyed.
 */
#include "platform/input/input_events.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "platform/window/window.h"

namespace platform::input {

namespace {

// Built on first use, so a listener may register during static initialisation.
std::vector<JoystickRemovalListener*>& Listeners() {
    static std::vector<JoystickRemovalListener*> listeners;
    return listeners;
}

void OnNativeEvent(const void* event, void*) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
        NoteKeyEvent(event);
        break;
    case SDL_JOYDEVICEREMOVED: {
        // A listener may remove itself while it is told; walk a copy.
        const std::vector<JoystickRemovalListener*> listeners = Listeners();
        for (JoystickRemovalListener* listener : listeners) {
            listener->OnJoystickRemoved(e.jdevice.which);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void StartEventHook() {
    static bool started = false;
    if (!started) {
        // Stays false when the hook could not be added, so the next call tries again.
        started = AddNativeEventHook(OnNativeEvent, nullptr);
    }
}

void AddJoystickRemovalListener(JoystickRemovalListener* listener) {
    StartEventHook();
    std::vector<JoystickRemovalListener*>& listeners = Listeners();
    // Adding a listener twice keeps one entry, so it is told once.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

void RemoveJoystickRemovalListener(JoystickRemovalListener* listener) {
    std::vector<JoystickRemovalListener*>& listeners = Listeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

} // namespace platform::input
