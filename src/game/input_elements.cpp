/*
 * Keeps the one table of input element descriptors and the code that ties a player control to a
 * key, a button or hat direction, or half of an axis. Element ids index the name list and two
 * small maps that lead to the axis and button descriptors. A bound control holds a pointer into
 * that table, so a reading written into a descriptor reaches each control bound to it. The
 * control's update only copies stored states, so keyboard and elements must be refreshed before it
 * in a frame.
 */
#include "game/input_elements.h"

#include <cmath>
#include <cstring>

#include "game/game.h"
#include "game/hwinput.h"

namespace {

// Names of 9 and 16 bytes, zero-padded, as the element and key tables hold them.
constexpr char kElementNames[kElementCount][9] = {
    "-EMPTY-",  "JOY1 X+",  "JOY1 X-",  "JOY1 Y+",  "JOY1 Y-",  "JOY1 Z+",  "JOY1 Z-",  "JOY1 RX+",
    "JOY1 RX-", "JOY1 RY+", "JOY1 RY-", "JOY1 RZ+", "JOY1 RZ-", "JOY1 B1",  "JOY1 B2",  "JOY1 B3",
    "JOY1 B4",  "JOY1 B5",  "JOY1 B6",  "JOY1 B7",  "JOY1 B8",  "JOY1 B9",  "JOY1 B10", "JOY1 B11",
    "JOY1 B12", "JOY1 B13", "JOY1 B14", "JOY1 B15", "JOY1 B16", "-EMPTY-",  "JOY2 X+",  "JOY2 X-",
    "JOY2 Y+",  "JOY2 Y-",  "JOY2 Z+",  "JOY2 Z-",  "JOY2 RX+", "JOY2 RX-", "JOY2 RY+", "JOY2 RY-",
    "JOY2 RZ+", "JOY2 RZ-", "JOY2 B1",  "JOY2 B2",  "JOY2 B3",  "JOY2 B4",  "JOY2 B5",  "JOY2 B6",
    "JOY2 B7",  "JOY2 B8",  "JOY2 B9",  "JOY2 B10", "JOY2 B11", "JOY2 B12", "JOY2 B13", "JOY2 B14",
    "JOY2 B15", "JOY2 B16", "-EMPTY-",  "-EMPTY-",  "MOUSE X+", "MOUSE X-", "MOUSE Y+", "MOUSE Y-",
    "MOUSE Z+", "MOUSE Z-", "MOUSE A",  "MOUSE B",  "MOUSE C",  "MOUSE D",  "JOY1 P0U", "JOY1 P0R",
    "JOY1 P0D", "JOY1 P0L", "JOY1 P1U", "JOY1 P1R", "JOY1 P1D", "JOY1 P1L", "JOY1 P2U", "JOY1 P2R",
    "JOY1 P2D", "JOY1 P2L", "JOY1 P3U", "JOY1 P3R", "JOY1 P3D", "JOY1 P3L", "JOY2 P0U", "JOY2 P0R",
    "JOY2 P0D", "JOY2 P0L", "JOY2 P1U", "JOY2 P1R", "JOY2 P1D", "JOY2 P1L", "JOY2 P2U", "JOY2 P2R",
    "JOY2 P2D", "JOY2 P2L", "JOY2 P3U", "JOY2 P3R", "JOY2 P3D", "JOY2 P3L", "JOY1 S0+", "JOY1 S0-",
    "JOY1 S1+", "JOY1 S1-", "JOY2 S0+", "JOY2 S0-", "JOY2 S1+", "JOY2 S1-",
};

// Scan codes 0-89 use entries 0-89, codes 128-215 entries 90-177.
constexpr int kKeyNameCount = 178;
// Codes 90 to 127 have no entry, so the upper half is shifted down: code 200 reads entry 200 - 128
// + 90 = 162, "UP_ARR".
constexpr int kFirstExtendedName = 90;
constexpr char kKeyNames[kKeyNameCount][16] = {
    "PAUSE",   "ESC",     "NUM_1",   "NUM_2",   "NUM_3",   "NUM_4",   "NUM_5",   "NUM_6",   "NUM_7",
    "NUM_8",   "NUM_9",   "NUM_0",   "MINUS",   "EQUAL",   "BACKSP",  "TAB",     "Q_KEY",   "W_KEY",
    "E_KEY",   "R_KEY",   "T_KEY",   "Y_KEY",   "U_KEY",   "I_KEY",   "O_KEY",   "P_KEY",   "LF_BRKT",
    "RT_BRKT", "ENTER",   "CTRL",    "A_KEY",   "S_KEY",   "D_KEY",   "F_KEY",   "G_KEY",   "H_KEY",
    "J_KEY",   "K_KEY",   "L_KEY",   "SEMI",    "SNGL_QT", "TILDE",   "LF_SHFT", "BK_SLSH", "Z_KEY",
    "X_KEY",   "C_KEY",   "V_KEY",   "B_KEY",   "N_KEY",   "M_KEY",   "COMMA",   "PERIOD",  "FR_SLSH",
    "RT_SHFT", "KP_STAR", "ALT",     "SPACE",   "CAPS",    "F1",      "F2",      "F3",      "F4",
    "F5",      "F6",      "F7",      "F8",      "F9",      "F10",     "NUM_LK",  "SCR_LK",  "KP 7",
    "KP 8",    "KP 9",    "KP MNUS", "KP 4",    "KP 5",    "KP 6",    "KP PLUS", "KP 1",    "KP 2",
    "KP 3",    "KP 0",    "KP DOT",  "-EMPTY-", "-EMPTY-", "OEM_102", "F11",     "F12",     "-EMPTY-",
    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-",
    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-",
    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-",
    "-EMPTY-", "KP ENT",  "CTRL",    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-",
    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-",
    "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "-EMPTY-", "KP SLSH",
    "-EMPTY-", "PRT_SCR", "RT ALT",  "SPACE",   "CAPS",    "F1",      "F2",      "F3",      "F4",
    "F5",      "F6",      "F7",      "F8",      "F9",      "F10",     "NUM_LK",  "SCR_LK",  "HOME",
    "UP_ARR",  "PG_UP",   "-EMPTY-", "LF_ARR",  "-EMPTY-", "RT_ARR",  "-EMPTY-", "END",     "DN_ARR",
    "PG_DN",   "INSERT",  "DELETE",  "LF WIN",  "RT_WIN",  "APPS",    "-EMPTY-",
};

// Must equal the number of ids IsAxisId accepts, 12 + 12 + 4 + 8, because Reset fills the array
// without a bounds check.
constexpr int kAxisElementCount = 36;
// Likewise for IsButtonId: 16 + 16 + 36, the last being 4 mouse buttons and 32 hat directions.
constexpr int kButtonElementCount = 68;

// The ranges follow the order of kElementNames and must not overlap those of IsButtonId. Ids 64
// and 65 (mouse Z) have names but belong to neither group, so they get no descriptor and cannot be
// bound.
bool IsAxisId(int32_t id) {
    return (id >= 1 && id <= 12) || (id >= 30 && id <= 41) || (id >= 60 && id <= 63) ||
           (id >= 102 && id <= 109);
}
bool IsButtonId(int32_t id) {
    return (id >= 13 && id <= 28) || (id >= 42 && id <= 57) || (id >= 66 && id <= 101);
}

// POV direction elements: four per hat, up, right, down, left, in hundredths of a degree.
int32_t PovAngle(int32_t id) {
    // Plain buttons get 0, the same angle as a hat's up direction, so the angle alone does not
    // tell the two apart.
    if (id < 70) {
        return 0;
    }
    // Hat ids start at 70 in groups of four: id 73 gives 3 * 9000 = 27000 (left), and id 74 starts
    // the next hat at 0.
    return ((id - 70) % 4) * 9000;
}

// The 104 element descriptors, with an index from id to descriptor.
struct ElementTable {
    AxisElement axes[kAxisElementCount];
    ButtonElement buttons[kButtonElementCount];
    // Position in axes or buttons, -1 when the id is not of that kind; the largest position, 67,
    // fits in int8_t.
    int8_t axisIndex[kElementCount];
    int8_t buttonIndex[kElementCount];

    ElementTable() { Reset(); }

    // Slots are handed out in id order, so an id gets the same slot each time and pointers held by
    // controls stay valid across a reset. The contents do not survive: each descriptor returns to
    // its defaults, including the held flag set by BindButton.
    void Reset() {
        int axisCount = 0;
        int buttonCount = 0;
        for (int32_t id = 0; id < kElementCount; ++id) {
            axisIndex[id] = -1;
            buttonIndex[id] = -1;
            if (IsAxisId(id)) {
                AxisElement& axis = axes[axisCount];
                axis = AxisElement{};
                axis.id = id;
                // A name ends in '+' or '-'.
                const char* name = kElementNames[id];
                const bool plus = name[std::strlen(name) - 1] == '+';
                // Each direction of a physical axis is an element of its own, covering 0..1 or
                // -1..0.
                axis.minimum = plus ? 0.0f : -1.0f;
                axis.maximum = plus ? 1.0f : 0.0f;
                axisIndex[id] = static_cast<int8_t>(axisCount++);
            } else if (IsButtonId(id)) {
                ButtonElement& button = buttons[buttonCount];
                button = ButtonElement{};
                button.id = id;
                button.povAngle = PovAngle(id);
                buttonIndex[id] = static_cast<int8_t>(buttonCount++);
            }
        }
    }
};

// Built on the first call, so code that runs while other globals are being constructed already
// finds a filled table.
ElementTable& Elements() {
    static ElementTable table;
    return table;
}

} // namespace

// Null for an id out of range or not an axis; BindAxis relies on that to report failure.
AxisElement* FindAxisElement(int32_t id) {
    if (id < 0 || id >= kElementCount) {
        return nullptr;
    }
    ElementTable& table = Elements();
    const int index = table.axisIndex[id];
    return index >= 0 ? &table.axes[index] : nullptr;
}

ButtonElement* FindButtonElement(int32_t id) {
    if (id < 0 || id >= kElementCount) {
        return nullptr;
    }
    ElementTable& table = Elements();
    const int index = table.buttonIndex[id];
    return index >= 0 ? &table.buttons[index] : nullptr;
}

void ResetInputElements() {
    Elements().Reset();
}

const char* ElementName(int32_t id) {
    return id >= 0 && id < kElementCount ? kElementNames[id] : "";
}

// Gives an empty string, not null, for codes 90 to 127, above 215 or negative; unused codes inside
// the table give "-EMPTY-".
const char* KeyName(int32_t code) {
    if (code >= 0 && code < kFirstExtendedName) {
        return kKeyNames[code];
    }
    if (code >= 128 && code < 128 + kKeyNameCount - kFirstExtendedName) {
        return kKeyNames[code - 128 + kFirstExtendedName];
    }
    return "";
}

// A held element follows the button. Otherwise a press counts for one call only, with the latch
// blocking it until release: down, down, up, down gives 1, 0, 0, 1. Calling this twice for one
// reading would therefore swallow the press.
void ButtonElement::SetButtonState(bool down) {
    if (held != 0) {
        state = down ? 1 : 0;
    } else if (!down) {
        pressLatch = 0;
        state = 0;
    } else if (pressLatch == 0) {
        state = 1;
        pressLatch = 1;
    } else {
        state = 0;
    }
}

int Control::Bind(const ControlBinding& binding, KeyMode mode) {
    switch (binding.type) {
    case ControlBinding::kKey:
        BindKey(binding.code, mode);
        return 0;
    case ControlBinding::kElement:
        // The id alone does not say which kind it is, so button is tried first and axis second. An
        // id that is neither returns -1 and leaves the control as a key control on kUnboundKey.
        // Modes other than Held make the button one-shot.
        if (BindButton(binding.code, mode == KeyMode::Held) == 0) {
            return 0;
        }
        return BindAxis(binding.code);
    default:
        return 0;
    }
}

void Control::BindKey(int32_t code, KeyMode mode) {
    kind = kKindKey;
    SetKey(code, mode);
    buttonElement = nullptr;
    axisElement = nullptr;
}

int Control::BindButton(int32_t id, bool held) {
    kind = kKindButton;
    buttonElement = FindButtonElement(id);
    keyCode = kUnboundKey;
    keyMode = KeyMode::Once;
    axisElement = nullptr;
    if (buttonElement == nullptr) {
        kind = kKindKey;
        return -1;
    }
    // The flag belongs to the element: the last control bound to it decides.
    buttonElement->held = held ? 1 : 0;
    return 0;
}

int Control::BindAxis(int32_t id) {
    kind = kKindAxis;
    axisElement = FindAxisElement(id);
    keyCode = kUnboundKey;
    keyMode = KeyMode::Once;
    buttonElement = nullptr;
    if (axisElement == nullptr) {
        kind = kKindKey;
        return -1;
    }
    return 0;
}

void Control::SetKey(int32_t code, KeyMode mode) {
    // The old key goes back to Once even when another control still uses it.
    if (owner_ != nullptr) {
        // Must come before the new mode is set: when old and new code are the same key, the
        // reverse order would leave it on Once.
        owner_->keyboard.SetKeyMode(keyCode, KeyMode::Once);
    }
    keyCode = code;
    keyMode = mode;
    if (owner_ != nullptr) {
        owner_->keyboard.SetKeyMode(code, mode);
    }
}

// Sets the key's mode again from the control's own copy, which restores a shared key that another
// control's SetKey put back to Once.
void Control::ApplyKeyMode() {
    if (kind == kKindKey && owner_ != nullptr) {
        owner_->keyboard.SetKeyMode(keyCode, keyMode);
    }
}

void Control::Update() {
    if (HWInput::IsLocalLaunch() && gSession.state == kStateRunning) {
        active = 0;
        value = 0.0f;
        return;
    }
    switch (kind) {
    case kKindAxis:
        // The sign is dropped so that both halves of an axis read as a positive amount: -0.7 on a
        // minus element gives value 0.7 and active 1. Exactly 0.5 is still inactive.
        value = axisElement != nullptr ? std::fabs(axisElement->value) : 0.0f;
        active = value > 0.5f ? 1 : 0;
        break;
    case kKindButton:
        active = buttonElement != nullptr ? buttonElement->state : 0;
        value = active != 0 ? 1.0f : 0.0f;
        break;
    case kKindKey:
        // Uses the triggered state, not the down state, so the key's mode decides in which frames
        // a key kept down counts.
        active = owner_ != nullptr && owner_->keyboard.IsKeyTriggered(keyCode) ? 1 : 0;
        value = active != 0 ? 1.0f : 0.0f;
        break;
    default:
        break;
    }
}
