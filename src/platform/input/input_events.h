#pragma once

#include <cstdint>

// Inside the input layer only: the one native event hook through which the layer follows SDL's key and
// joystick device events.
namespace platform::input {

// Adds the hook to the window layer's queue once for the life of the process.
void StartEventHook();

// The keyboard state's and text's part of the hook (keyboard.cpp).
void NoteKeyEvent(const void* event);

// Controllers that want to hear of their removal. The listener is called on the main thread, inside the
// queue's pump, with the SDL instance id of the removed joystick.
class JoystickRemovalListener {
public:
    virtual void OnJoystickRemoved(int32_t instanceId) = 0;

protected:
    ~JoystickRemovalListener() = default;
};
void AddJoystickRemovalListener(JoystickRemovalListener* listener);
void RemoveJoystickRemovalListener(JoystickRemovalListener* listener);

} // namespace platform::input
