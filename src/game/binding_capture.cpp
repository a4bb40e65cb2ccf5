#include "game/binding_capture.h"

#include "core/text_buffer.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "platform/input/keyboard.h"

namespace {

constexpr int kControllers = 2;
constexpr int kAxes = 8;
constexpr int kButtons = 16;
constexpr int kPovs = 4;
constexpr int kPovDirections = 4;
// Up, right, down, left in hundredths of a degree, in the order of the POV direction elements.
constexpr uint32_t kPovAngles[kPovDirections] = {0, 9000, 18000, 27000};

bool ValidAxis(int axis, int controller) {
    return axis >= 0 && axis < kAxes && controller >= 0 && controller < kControllers;
}

// The first element id of a controller's axes: "+" half, the "-" half is one more.
int32_t AxisPlusId(int controller, int axis) {
    return controller == 0 ? kFirstAxisPlusIds[axis] : kSecondAxisPlusIds[axis];
}

// Whether a scan code has a key name the capture accepts.
bool IsNamedKey(int32_t code) {
    return (code >= 0 && code <= 89) || (code >= 129 && code <= 215);
}

// Keys the game keeps for itself: digits, minus and equals, Shift, Caps Lock, the function keys, NumLock,
// ScrollLock, the keypad, print screen, Pause and the navigation block.
bool IsReservedKey(int32_t code) {
    if ((code >= 2 && code <= 13) || (code >= 58 && code <= 83)) {
        return true;
    }
    switch (code) {
    case 42:
    case 54:
    case 87:
    case 88:
    case 156:
    case 183:
    case 197:
    case 199:
    case 201:
    case 207:
    case 209:
    case 210:
    case 211:
        return true;
    default:
        return false;
    }
}

} // namespace

BindingCapture::BindingCapture() : BindingCapture(gHWInput, gPlayerFile) {}

BindingCapture::BindingCapture(HWInput& input, PlayerFile& profile) : input_(&input), profile_(&profile) {}

bool BindingCapture::Capture(TextBuffer& name, ControlBinding& binding, bool takeBaselines) {
    int32_t id = -1;
    if (ScanJoysticks(name, id, takeBaselines)) {
        binding.type = ControlBinding::kElement;
        binding.code = id;
        return true;
    }
    int32_t code = 0;
    if (GetFirstKey(name, code)) {
        binding.type = ControlBinding::kKey;
        binding.code = code;
        return true;
    }
    return false;
}

int32_t BindingCapture::FilterKey(int32_t code) {
    if (code == kEscape) {
        return kUnboundKey;
    }
    return IsReservedKey(code) ? kReservedKey : code;
}

float BindingCapture::Position(int axis, int controller) const {
    const Joystick& joystick = input_->controllers[controller];
    return (joystick.raw[axis] - joystick.minimum[axis]) * joystick.inverseRange[axis];
}

bool BindingCapture::ScanJoysticks(TextBuffer& name, int32_t& id, bool takeBaselines) {
    if (takeBaselines) {
        for (int c = 0; c < kControllers; ++c) {
            for (int a = 0; a < kAxes; ++a) {
                baselines_[c][a] = Position(a, c);
            }
        }
    }
    id = -1;
    for (int c = 0; c < kControllers; ++c) {
        const Joystick& joystick = input_->controllers[c];
        for (int a = 0; a < kAxes; ++a) {
            // Both tests run, so every axis that moved gets its centre written.
            if (AxisMovedUp(a, c, baselines_)) {
                id = AxisPlusId(c, a);
            }
            if (AxisMovedDown(a, c, baselines_)) {
                id = AxisPlusId(c, a) + 1;
            }
        }
        for (int b = 0; b < kButtons; ++b) {
            if (joystick.buttons[b] != 0) {
                id = kFirstButtonIds[c] + b;
            }
        }
        // Each hat counts only when the ones before it exist.
        for (int p = 0; p < kPovs && (joystick.elementFlags & Joystick::kPovFlags[p]) != 0; ++p) {
            for (int d = 0; d < kPovDirections; ++d) {
                if (joystick.pov[p] == kPovAngles[d]) {
                    id = kFirstPovIds[c] + p * kPovDirections + d;
                }
            }
        }
    }
    if (id == -1) {
        return false;
    }
    name.Assign(ElementName(id));
    return true;
}

bool BindingCapture::GetFirstKey(TextBuffer& name, int32_t& code) {
    const Keyboard& keyboard = input_->keyboard;
    if (keyboard.eventCount <= 0) {
        return false;
    }
    code = keyboard.keyEvents[0] & Keyboard::kScanCodeMask;
    if (!IsNamedKey(code)) {
        return false;
    }
    name.Assign(KeyName(code));
    return true;
}

bool BindingCapture::AxisMovedUp(int axis, int controller, const float (&baselines)[2][8]) {
    if (!ValidAxis(axis, controller)) {
        return false;
    }
    const float baseline = baselines[controller][axis];
    if (Position(axis, controller) - baseline > kAxisMoveThreshold) {
        profile_->axisCenter[controller][axis].Set(baseline < kAxisEndMargin ? 0.0f : 0.5f);
        return true;
    }
    return false;
}

bool BindingCapture::AxisMovedDown(int axis, int controller, const float (&baselines)[2][8]) {
    if (!ValidAxis(axis, controller)) {
        return false;
    }
    const float baseline = baselines[controller][axis];
    if (Position(axis, controller) - baseline < -kAxisMoveThreshold) {
        profile_->axisCenter[controller][axis].Set(baseline > 1.0f - kAxisEndMargin ? 1.0f : 0.5f);
        return true;
    }
    return false;
}

BindingCapture::PromptResult BindingCapture::CaptureControl(int control, TextBuffer& name,
                                                            bool takeBaselines) {
    if (control < 0 || control >= PlayerFile::kBindingCount) {
        return PromptResult::kWaiting;
    }
    ControlBinding binding{ControlBinding::kKey, kUnboundKey};
    if (!Capture(name, binding, takeBaselines)) {
        return PromptResult::kWaiting;
    }
    BindingEntry& entry = profile_->controlBindings[control];
    if (binding.type == ControlBinding::kKey) {
        const int32_t code = FilterKey(binding.code);
        if (code == kReservedKey) {
            entry.Set(ControlBinding::kKey, kUnboundKey);
            return PromptResult::kReserved;
        }
        entry.Set(ControlBinding::kKey, code);
        return PromptResult::kStored;
    }
    entry.Set(binding.type, binding.code);
    return PromptResult::kStored;
}

uint8_t HWInput::ScanCodeToChar(uint16_t eventCode) {
    keyboardText.lastCharacter = 0;
    if (const int typed = platform::input::TextCharacter(eventCode & Keyboard::kScanCodeMask); typed >= 0) {
        keyboardText.lastCharacter = UnicodeToFontChar(typed);
        return keyboardText.lastCharacter;
    }
    uint8_t keyState[Keyboard::kKeyCount];
    platform::input::GetKeyboardState(keyState);
    if (eventCode == (Keyboard::kShift | 57)) {
        eventCode = 57;
    }
    // Only a bare scan code names a key of the layout, so an event with modifier bits gives no layout
    // character here; TranslateChar supplies the shifted ones.
    int character = eventCode <= Keyboard::kScanCodeMask ? platform::input::LayoutCharacter(eventCode) : 0;
    const bool shiftDown = (keyState[42] & 0x80) != 0 || (keyState[54] & 0x80) != 0;
    if (shiftDown && character >= 'a' && character <= 'z') {
        character -= 'a' - 'A';
    }
    keyboardText.lastCharacter = TranslateChar(static_cast<uint8_t>(character), eventCode);
    return keyboardText.lastCharacter;
}

uint8_t HWInput::UnicodeToFontChar(int codePoint) {
    // Latin-1 and Windows-1252 agree from 161 on; the no-break space is code page 850's own.
    constexpr int kLatinFSmallHook = 0x192;
    constexpr int kNoBreakSpace = 160;
    if (codePoint >= 0 && codePoint < 128) {
        return static_cast<uint8_t>(codePoint);
    }
    if (codePoint == kNoBreakSpace) {
        return 0xFF;
    }
    if (codePoint > kNoBreakSpace && codePoint <= 255) {
        return TranslateChar(static_cast<uint8_t>(codePoint), 0);
    }
    if (codePoint == kLatinFSmallHook) {
        return TranslateChar(131, 0);
    }
    return 0;
}

uint8_t HWInput::TranslateChar(uint8_t character, uint16_t eventCode) {
    // Windows-1252 characters 131 and 161..255 in code page 850, the fonts' character set, in rows of 16 from
    // 160 (itself not mapped); 166 (broken bar) becomes the box-drawing vertical line 0xB3.
    static constexpr uint8_t kCodePage850[6][16] = {
        {0x00, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xB3, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE},
        {0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8},
        {0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8},
        {0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1},
        {0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B},
        {0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98},
    };
    if (character == 131) {
        return 0x9F;
    }
    if (character >= 161) {
        const int index = character - 160;
        return kCodePage850[index / 16][index % 16];
    }
    // The US layout's shifted characters by scan code 0..53 ('\0' where the key has none), for events that
    // carry the Shift bit.
    static constexpr char kShifted[54] = {
        0,   0,   '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 0,   0,   'Q', 'W',
        'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0,   0,   'A', 'S', 'D', 'F', 'G', 'H',
        'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?',
    };
    // The low 12 bits may be anything up to 4095, far past the table.
    const unsigned scanCode = eventCode & 0x0FFFu;
    if ((eventCode & Keyboard::kShift) != 0 && scanCode < sizeof kShifted && kShifted[scanCode] != 0) {
        return static_cast<uint8_t>(kShifted[scanCode]);
    }
    return character;
}
