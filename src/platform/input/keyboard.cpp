/*
 * Keeps the keyboard's state by PC scan code from SDL's events. The event hook feeds NoteKeyEvent,
 * which translates the key and updates the down flags, the text each key gave and a queue of fresh
 * presses; GetKeyboardState, TextCharacter and TakeKeyPresses read these out. Those three start
 * the hook themselves, and keys pressed before that are not known. The state is global and has no
 * lock, so the events and the readers belong on one thread. The scan code conversions and
 * LayoutCharacter use none of it.
 */
#include "platform/input/keyboard.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/input/input_events.h"

namespace platform::input {

namespace {

// One key as SDL numbers it and as the PC keyboard does.
struct KeyPair {
    SDL_Scancode native;
    uint8_t scanCode;
};

// Every key of a PC keyboard (and the media keys that have a scan code) by its position. Extended keys
// (those sent with the E0 prefix) have 0x80 added.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// Lookup both ways, built from the one list. 0 means no counterpart, which works because neither
// side uses 0 for a key. The ISO key beside Enter is added in one direction only, so 0x2B still
// leads back to the backslash key.
struct KeyTables {
    uint8_t fromNative[SDL_NUM_SCANCODES] = {};
    // 16 bits wide because SDL's scancodes go beyond 255.
    uint16_t toNative[256] = {};

    KeyTables() {
        for (const KeyPair& key : kKeys) {
            // The scan codes in the list must be unique: with a repeated one, the later entry
            // would win in toNative.
            fromNative[key.native] = key.scanCode;
            toNative[key.scanCode] = static_cast<uint16_t>(key.native);
        }
        // The key beside Enter on keyboards with the ISO layout sits where the backslash is on others.
        fromNative[SDL_SCANCODE_NONUSHASH] = 0x2B;
    }
};

const KeyTables& Tables() {
    static const KeyTables tables;
    return tables;
}

// The keyboard as the key events left it, bit 7 per scan code while down.
uint8_t gKeys[256];
// The code point of the text each key gave since it went down, -1 for none; the key that went down last, to
// which the next text belongs.
int gText[256];
// 0 before the first key press and after a key without a scan code; text that arrives then is
// dropped.
int gLastKeyDown = 0;
// The presses not yet taken, in the order they came.
KeyPress gPresses[kMaxKeyPresses];
// Entries of gPresses in use, from 0 to kMaxKeyPresses.
int gPressCount = 0;

// The last code point of UTF-8 text (a dead key may hand over its own mark before the character); -1 for
// text that holds none or is not well formed.
int LastCodePoint(const char* text) {
    int last = -1;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int length = 0;
        int cp = 0;
        // The lead byte gives the length and the top bits of the code point. For C3 A9 the length
        // is 2 and cp starts as 0x03; the next byte adds 0x29, which makes (0x03 << 6) | 0x29 =
        // 0xE9.
        if (*p < 0x80) {
            length = 1;
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            length = 2;
            cp = *p & 0x1F;
        } else if ((*p & 0xF0) == 0xE0) {
            length = 3;
            cp = *p & 0x0F;
        } else if ((*p & 0xF8) == 0xF0) {
            length = 4;
            cp = *p & 0x07;
        } else {
            return -1;
        }
        for (int i = 1; i < length; ++i) {
            // Text cut off inside a character stops here as well: the closing zero is no
            // continuation byte, so the loop does not read past the end.
            if ((p[i] & 0xC0) != 0x80) {
                return -1;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        last = cp;
        p += length;
    }
    return last;
}

// Sets the texts to -1 during static initialisation; the array's own zeros would read as a typed
// character 0.
struct TextStart {
    TextStart() { std::fill(std::begin(gText), std::end(gText), -1); }
};
const TextStart kTextStart;

// The character of a key on the US layout without modifiers, 0 for keys without one.
SDL_Keycode UsCharacter(SDL_Scancode key) {
    // SDL numbers A to Z in sequence, and 1 to 9 likewise. Its 0 comes after 9, so that digit
    // needs a case of its own.
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        return 'a' + (key - SDL_SCANCODE_A);
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) {
        return '1' + (key - SDL_SCANCODE_1);
    }
    switch (key) {
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_RETURN:
        return '\r';
    case SDL_SCANCODE_ESCAPE:
        return 27;
    case SDL_SCANCODE_BACKSPACE:
        return '\b';
    case SDL_SCANCODE_TAB:
        return '\t';
    case SDL_SCANCODE_SPACE:
        return ' ';
    case SDL_SCANCODE_MINUS:
        return '-';
    case SDL_SCANCODE_EQUALS:
        return '=';
    case SDL_SCANCODE_LEFTBRACKET:
        return '[';
    case SDL_SCANCODE_RIGHTBRACKET:
        return ']';
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return '\\';
    case SDL_SCANCODE_SEMICOLON:
        return ';';
    case SDL_SCANCODE_APOSTROPHE:
        return '\'';
    case SDL_SCANCODE_GRAVE:
        return '`';
    case SDL_SCANCODE_COMMA:
        return ',';
    case SDL_SCANCODE_PERIOD:
        return '.';
    case SDL_SCANCODE_SLASH:
        return '/';
    default:
        return 0;
    }
}

} // namespace

// Right Ctrl, for example, gives 0x9D, which is 0x1D with the extended bit. Numbers out of range
// and keys without a scan code give 0.
int ScanCodeFromNative(int nativeScancode) {
    if (nativeScancode <= 0 || nativeScancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return Tables().fromNative[nativeScancode];
}

// Gives SDL_SCANCODE_UNKNOWN for a scan code that is out of range or belongs to no listed key.
int NativeFromScanCode(int scanCode) {
    if (scanCode <= 0 || scanCode > 255) {
        return SDL_SCANCODE_UNKNOWN;
    }
    return Tables().toNative[scanCode];
}

void NoteKeyEvent(const void* event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    if (e.type == SDL_TEXTINPUT) {
        // SDL sends the text right after the key press that typed it.
        if (gLastKeyDown != 0) {
            gText[gLastKeyDown] = LastCodePoint(e.text.text);
        }
        return;
    }
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) {
        return;
    }
    const int code = ScanCodeFromNative(e.key.keysym.scancode);
    if (code != 0) {
        // Done before the press is queued, so the copy of the keyboard stored with it already
        // shows this key as down.
        gKeys[code] = e.type == SDL_KEYDOWN ? 0x80 : 0;
    }
    if (e.type == SDL_KEYDOWN) {
        // Set for auto-repeats too, so the text that a held key repeats goes to that key.
        gLastKeyDown = code;
        // Auto-repeats are not fresh presses: holding a key queues one entry and keeps its text.
        if (code != 0 && e.key.repeat == 0) {
            // Forgets the text of the previous press, so TextCharacter gives -1 until new text
            // arrives.
            gText[code] = -1;
            // Once the queue is full, further presses are left out until TakeKeyPresses empties
            // it; gKeys and the texts go on following the keys.
            if (gPressCount < kMaxKeyPresses) {
                KeyPress& press = gPresses[gPressCount++];
                press.scanCode = static_cast<uint8_t>(code);
                std::memcpy(press.state, gKeys, sizeof gKeys);
            }
        }
    }
}

// Hands over the queued presses and empties the queue, so each press is delivered once. The
// caller's array needs room for kMaxKeyPresses entries.
int TakeKeyPresses(KeyPress* presses) {
    StartEventHook();
    const int count = gPressCount;
    std::copy(gPresses, gPresses + count, presses);
    gPressCount = 0;
    return count;
}

// Copies the flags as the last pumped event left them; the call itself pumps no events.
void GetKeyboardState(uint8_t state[256]) {
    StartEventHook();
    std::memcpy(state, gKeys, sizeof gKeys);
}

int TextCharacter(int scanCode) {
    StartEventHook();
    return scanCode > 0 && scanCode < 256 ? gText[scanCode] : -1;
}

// Gives the unshifted character the key has in the current layout: on a German one, scan code 0x15
// gives 'z' where a US one gives 'y'. Characters above 255 and keys without a character, such as
// F1, give 0.
int LayoutCharacter(int scanCode) {
    const int native = NativeFromScanCode(scanCode);
    if (native == SDL_SCANCODE_UNKNOWN) {
        return 0;
    }
    // SDL knows the layout only while its video runs; before that the keys give their US characters.
    const SDL_Keycode key = SDL_WasInit(SDL_INIT_VIDEO) != 0
                                ? SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(native))
                                : UsCharacter(static_cast<SDL_Scancode>(native));
    // Keys without a character have codes with bit 30 set (SDLK_SCANCODE_MASK); Delete is 127 there.
    return key > 0 && key < 256 && key != SDLK_DELETE ? static_cast<int>(key) : 0;
}

} // namespace platform::input
