#pragma once

#include <cstdint>

// The keyboard side of the input layer: the keyboard scan codes the game uses (a PC keyboard's set-1 codes,
// extended keys with 0x80 added: 0x9C keypad Enter, 0xC8 up arrow ...) against SDL's key positions, and the
// system keyboard's current state. Main thread only.
namespace platform::input {

// The scan code of an SDL scancode, 0 when the key has none.
int ScanCodeFromNative(int nativeScancode);
// The SDL scancode of a scan code, 0 (SDL_SCANCODE_UNKNOWN) when the code names no key.
int NativeFromScanCode(int scanCode);

// The 256-byte state of the system keyboard as the key events taken from SDL left it: bit 7 set while the
// key with that scan code is down.
void GetKeyboardState(uint8_t state[256]);

// A key that went down (not an auto-repeat): its scan code and the keyboard's state just after it, so that
// the modifiers held for it are known however many keys came and went before it was taken.
struct KeyPress {
    uint8_t scanCode = 0;
    uint8_t state[256] = {};
};
// The presses kept at most between two takes; presses beyond them are dropped.
constexpr int kMaxKeyPresses = 64;
// Moves the presses since the last take into presses (room for kMaxKeyPresses), oldest first; their count.
int TakeKeyPresses(KeyPress* presses);

// The character the current keyboard layout gives the key with that scan code when no modifier is held:
// its code point when that is below 256, else 0; 0 for keys that give no character.
int LayoutCharacter(int scanCode);

// The character the system's text input last gave for the key with that scan code since it went down (the
// layout's answer with the modifiers and dead keys held then, from SDL's UTF-8 text): its Unicode code point,
// or -1 when the key has given no text since it was pressed.
int TextCharacter(int scanCode);

} // namespace platform::input
