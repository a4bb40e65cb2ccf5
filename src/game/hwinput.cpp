/*
 * Reads the keyboard, the game controllers, the mouse and an optional head tracker, and turns the
 * readings into states the game's controls are updated from. Setup creates the devices and Init
 * then applies the player file's axis settings and the key modes. Update polls the keyboard and
 * controllers, copies the controller readings into axis and button elements, and updates the
 * controls last so that they work on fresh values. Mouse events come in through OnEvent and wait
 * there until taken. Post releases a session's devices, and Exit whatever is left.
 */
#include "game/hwinput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/check.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/input/cursor.h"
#include "platform/input/keyboard.h"
#include "platform/input/shared_library.h"

namespace di = platform::input;

HWInput gHWInput;

// While this is null, IsLocalLaunch answers false and no key is filtered out.
bool (*HWInput::localLaunchQuery_)() = nullptr;

namespace {

// Setup, Init, Restart and Post write their trace line only while this holds.
bool OutsideFrameLoop() {
    return gSession.state != kStateRunning;
}

bool InFrameLoop() {
    return gSession.state == kStateRunning;
}

bool ValidKey(int code) {
    return code >= 0 && code < Keyboard::kKeyCount;
}

// Scan codes the keyboard reads for modifiers.
constexpr int kScanLeftCtrl = 29;
constexpr int kScanRightCtrl = 157;
constexpr int kScanLeftAlt = 56;
constexpr int kScanLeftShift = 42;
constexpr int kScanRightShift = 54;
constexpr int kScanNumLock = 69;
constexpr int kScanCapsLock = 58;

// The ranges are the three letter rows of the scan code set: Q to P, A to L and Z to M.
bool IsLetterKey(int code) {
    return (code >= 16 && code <= 25) || (code >= 30 && code <= 38) || (code >= 44 && code <= 50);
}

// A key's event code with the modifiers a keyboard state (bit 7 per key while down) shows held: left or right
// Ctrl and Shift, left Alt only, NumLock; Caps Lock held turns a letter's Shift the other way.
uint16_t EventCode(int code, const uint8_t state[Keyboard::kKeyCount]) {
    const auto down = [state](int key) { return (state[key] & 0x80) != 0; };
    uint16_t modifiers = 0;
    if (down(kScanLeftCtrl) || down(kScanRightCtrl)) {
        modifiers |= Keyboard::kCtrl;
    }
    if (down(kScanLeftAlt)) {
        modifiers |= Keyboard::kAlt;
    }
    if (down(kScanLeftShift) || down(kScanRightShift)) {
        modifiers |= Keyboard::kShift;
    }
    if (down(kScanNumLock)) {
        modifiers |= Keyboard::kNumLock;
    }
    // Must come after the Shift test, because it flips that result. Code 30 with Shift and Caps
    // Lock both down ends without kShift; with Caps Lock alone it ends with kShift. Code 2 is no
    // letter and keeps its Shift as it was.
    if (down(kScanCapsLock) && IsLetterKey(code)) {
        modifiers ^= Keyboard::kShift;
    }
    return static_cast<uint16_t>(code | modifiers);
}

// The key presses taken by the keyboard's last read (main thread only).
di::KeyPress gTakenPresses[di::kMaxKeyPresses];

// Each control's display name and the mode it gives its key; the gear controls (kGearMode) follow
// "Gear Select Button Hold".
constexpr int kGearMode = -1;
struct ControlInfo {
    const char* name;
    int mode;
};
// Indexed by control number, like controlNames, controls and the player file's controlBindings, so
// moving a row would attach a name and mode to another control's binding. Modes other than
// kGearMode are cast straight to KeyMode.
constexpr ControlInfo kControlInfo[kControlCount] = {
    {"Accelerate", 2},
    {"Brake", 2},
    {"Steer Left", 2},
    {"Steer Right", 2},
    {"Shift Up", 2},
    {"Shift Down", 2},
    {"Neutral", 2},
    {"Clutch", 2},
    {"LCD Mode", 1},
    {"Request Pit", 0},
    {"LCD Up", 1},
    {"LCD Down", 1},
    {"LCD Increase", 1},
    {"LCD Decrease", 1},
    {"TC Override", 2},
    {"Launch Control", 2},
    {"RPM Limiter", 0},
    {"Brake Bias (F)", 1},
    {"Brake Bias (R)", 1},
    {"Look Left", 2},
    {"Look Right", 2},
    {"Look Behind", 2},
    {"Vehicle Labels", 0},
    {"Instant Replay", 0},
    {"Pause", 0},
    {"Restart Race", 0},
    {"Reverse Gear", kGearMode},
    {"First Gear", kGearMode},
    {"Second Gear", kGearMode},
    {"Third Gear", kGearMode},
    {"Fourth Gear", kGearMode},
    {"Fifth Gear", kGearMode},
    {"Sixth Gear", kGearMode},
    {"Seventh Gear", kGearMode},
    {"Zero Head Tracker", 2},
    {"Ignition", 0},
    {"Starter", 0},
    {"Horn", 2},
    {"Headlights", 0},
    {"Handbrake", 2},
    {"Look Up", 2},
    {"Look Down", 2},
    {"Look Roll Left", 2},
    {"Look Roll Right", 2},
};

// The order in which the controls are bound: when two share a key, the later one's mode stays on it.
constexpr int kBindOrder[kControlCount] = {3,  2,  0,  1,  4,  5,  6,  26, 27, 28, 29, 30, 31, 32, 33,
                                           7,  21, 19, 20, 17, 18, 16, 23, 8,  9,  10, 11, 12, 13, 25,
                                           34, 24, 14, 15, 22, 35, 36, 37, 38, 39, 40, 41, 42, 43};

// Scan codes that SetKeyModes puts in Held mode: such a key triggers, and is listed as an event,
// on every frame it is down.
constexpr uint8_t kHeldKeys[] = {29, 157, 56, 42, 54, 181, 55, 26,  27,  79,  80, 81,
                                 75, 76,  77, 71, 72, 73,  14, 200, 208, 203, 205};
// In Once mode a key triggers on the frame it goes down and then only reads as down until it is
// let go.
constexpr uint8_t kOnceKeys[] = {210, 199, 201, 211, 207, 209, 197, 57, 74, 78, 2,  3,  4,  5,  6,  7,
                                 8,   9,   10,  11,  59,  60,  61,  62, 63, 64, 65, 66, 67, 68, 87, 88};
// In Repeat mode a key triggers at once, again after the repeat delay, and then at each repeat
// interval.
constexpr uint8_t kRepeatKeys[] = {13, 12};

// The load order gives the cursor indices. A file that fails to load leaves no gap, so the cursors
// after it move down by one.
constexpr const char* kCursorFiles[] = {"Cursor00.cur", "Cursor01.cur", "Cursor02.cur", "Cursor03.cur"};

} // namespace

Keyboard::Keyboard() {
    std::fill(std::begin(keyModes), std::end(keyModes), static_cast<uint8_t>(KeyMode::Repeat));
    std::fill(std::begin(keyStates), std::end(keyStates), 0);
    std::fill(std::begin(repeatTimers), std::end(repeatTimers), 0.0f);
    std::fill(std::begin(blockTimes), std::end(blockTimes), 0.0f);
}

int Keyboard::Create(di::DirectInput8* input, platform::WindowHandle window, bool windowed) {
    SetAllKeyModes(KeyMode::Repeat);
    // A key already down is marked held over, so that Poll does not take the rest of that hold for
    // a new press.
    for (uint8_t& state : keyStates) {
        state = (state & kDown) != 0 ? kDown | kHeldOver : 0;
    }
    std::fill(std::begin(repeatTimers), std::end(repeatTimers), 0.0f);
    // Both times are stored negative because the repeat timers count up towards zero.
    repeatDelay = -kRepeatDelay;
    repeatInterval = -kRepeatInterval;
    // Keys typed before the device is made belong to what came before (the Escape that ended a session).
    di::TakeKeyPresses(gTakenPresses);

    if (input == nullptr) {
        return -1;
    }
    // The callback reports through this request by setting deviceType. Testing deviceType
    // afterwards tells a found keyboard from an enumeration that succeeded without finding one.
    HWInput::EnumRequest request{kDeviceType, this, nullptr};
    if (di::Failed(input->EnumDevices(di::DI8DEVTYPE_KEYBOARD, HWInput::EnumDeviceCallback, &request,
                                      di::DIEDFL_ATTACHEDONLY)) ||
        deviceType != kDeviceType) {
        return -1;
    }
    if (di::Failed(input->CreateDevice(di::GUID_SysKeyboard, &device)) || device == nullptr) {
        device.reset();
        return -1;
    }
    const uint32_t shared = di::DISCL_NONEXCLUSIVE | di::DISCL_NOWINKEY;
    const uint32_t first = windowed ? di::DISCL_BACKGROUND : di::DISCL_FOREGROUND;
    const uint32_t second = windowed ? di::DISCL_FOREGROUND : di::DISCL_BACKGROUND;
    // The second level is tried only when the first is refused, and the device is given up only
    // when both are. A windowed game asks for background access first, a full-screen one for
    // foreground access.
    if (di::Failed(device->SetCooperativeLevel(window, shared | first)) &&
        di::Failed(device->SetCooperativeLevel(window, shared | second))) {
        device.reset();
        return -1;
    }
    caps = di::DIDEVCAPS{};
    if (di::Failed(device->GetCapabilities(&caps)) || di::Failed(device->SetDataFormat(di::c_dfDIKeyboard))) {
        device.reset();
        return -1;
    }
    // The device is kept even when Acquire fails: Poll tries again once a read reports that it is
    // not acquired.
    return di::Succeeded(device->Acquire()) ? 0 : -1;
}

// The key states are left alone, since the next Create turns keys still marked down into held-over
// ones.
void Keyboard::Release() {
    if (device != nullptr) {
        device->Unacquire();
        device.reset();
    }
    deviceType = 0;
}

void Keyboard::SetKeyMode(int code, KeyMode mode) {
    if (ValidKey(code)) {
        keyModes[code] = static_cast<uint8_t>(mode);
    }
}

void Keyboard::SetAllKeyModes(KeyMode mode) {
    std::fill(std::begin(keyModes), std::end(keyModes), static_cast<uint8_t>(mode));
}

// Either sign is accepted. A timer already counting keeps its value; the new times count from the
// next press or repeat.
void Keyboard::SetRepeatTimes(float delay, float interval) {
    repeatDelay = -std::fabs(delay);
    repeatInterval = -std::fabs(interval);
}

void Keyboard::AddEvent(uint16_t code) {
    // The list holds 24 codes; further keys triggered in the same frame are not listed (their states
    // still are), and a count that was written from outside is not trusted.
    if (eventCount >= 0 && eventCount < kMaxEvents) {
        keyEvents[eventCount++] = code;
    }
}

void Keyboard::Poll(float dt) {
    if (device == nullptr) {
        return;
    }
    eventCount = 0;
    // The keys typed since the last read, in the order they were typed: within one slow frame a quick typist
    // presses and lets go of several keys, which the state read below neither orders nor, once let go, sees.
    const int pressCount = di::TakeKeyPresses(gTakenPresses);
    // The pending presses were taken before this test, so keys typed while the window has no focus
    // are dropped instead of arriving when the focus returns.
    if (gWindowFocus == 0) {
        return;
    }
    uint8_t snapshot[kKeyCount];
    di::HRESULT result = device->GetDeviceState(sizeof snapshot, snapshot);
    // A lost device is acquired again and read once more within the same frame. If that fails too,
    // the frame's reading is skipped and the next Poll starts afresh.
    if (result == di::DIERR_INPUTLOST || result == di::DIERR_NOTACQUIRED) {
        if (di::Failed(device->Acquire())) {
            return;
        }
        result = device->GetDeviceState(sizeof snapshot, snapshot);
    }
    if (di::Failed(result)) {
        return;
    }

    const double runTime = RunTime();
    // During a running local launch only Escape is listed as an event. The states of the other
    // keys are still kept up to date below, but IsKeyDown and IsKeyTriggered hide them.
    const bool onlyEscape = HWInput::IsLocalLaunch() && InFrameLoop();
    // Each typed key is listed once, with the modifiers held as it went down; the key states below stay the
    // frame's reading, so the controls see only keys down when it was taken.
    bool typed[kKeyCount] = {};
    for (int i = 0; i < pressCount; ++i) {
        const int code = gTakenPresses[i].scanCode;
        if (runTime < blockTimes[code] || (onlyEscape && code != kScanEscape)) {
            continue;
        }
        // Also keeps the loop below from listing the same press a second time.
        typed[code] = true;
        AddEvent(EventCode(code, gTakenPresses[i].state));
    }
    for (int code = 1; code < kKeyCount; ++code) {
        // A blocked key keeps the state 0 that ClearKey gave it, so if it is still down when the
        // block ends it counts as a new press.
        if (runTime < blockTimes[code]) {
            continue;
        }
        uint8_t& state = keyStates[code];
        if ((snapshot[code] & 0x80) == 0) {
            // A key typed and let go again since the last read (a tap shorter than a slow frame) is still
            // a press: it triggers on this frame without being down, so that a control bound to it (the
            // instant replay, pause) takes it as it takes a press the reading saw.
            state = typed[code] ? kTriggered : 0;
            continue;
        }
        // A held-over key stays down without triggering until it is seen up, which writes 0 to its
        // state above, or until it is typed again.
        if ((state & kHeldOver) != 0 && !typed[code]) {
            continue;
        }
        // The typed test catches a key let go and pressed again between two reads, when both
        // readings show it down. For a key that stays down in Held mode none of the branches
        // applies, so its state keeps kTriggered from frame to frame.
        if ((state & kDown) == 0 || typed[code]) {
            state = kDown | kTriggered;
            repeatTimers[code] = repeatDelay;
        } else if (keyModes[code] == static_cast<uint8_t>(KeyMode::Once)) {
            state = kDown;
        } else if (keyModes[code] == static_cast<uint8_t>(KeyMode::Repeat)) {
            // With an interval of 0.05 and frames of 0.02 seconds, the timer runs from -0.05
            // through -0.03 and -0.01 to 0.01 and the key triggers on the third frame. The timer
            // then starts again at -0.05, and the 0.01 left over is dropped.
            repeatTimers[code] += dt;
            state = kDown;
            if (repeatTimers[code] >= 0.0f) {
                state = kDown | kTriggered;
                repeatTimers[code] = repeatInterval;
            }
        }
        // Typed keys were listed above with the modifiers of their own moment. What remains are
        // repeats, Held keys and presses that only the state reading shows.
        if ((state & kTriggered) != 0 && !typed[code] && (!onlyEscape || code == kScanEscape)) {
            AddEvent(EventCode(code, snapshot));
        }
    }
}

bool Keyboard::IsKeyTriggered(int code) const {
    if (!ValidKey(code) || (code != kScanEscape && HWInput::IsLocalLaunch() && InFrameLoop())) {
        return false;
    }
    return (keyStates[code] & kTriggered) != 0;
}

bool Keyboard::IsKeyDown(int code) const {
    if (!ValidKey(code) || (code != kScanEscape && HWInput::IsLocalLaunch() && InFrameLoop())) {
        return false;
    }
    return (keyStates[code] & kDown) != 0;
}

void Keyboard::ClearKey(int code, float seconds) {
    if (!ValidKey(code)) {
        return;
    }
    keyStates[code] = 0;
    for (int i = 0; i < eventCount && i < kMaxEvents; ++i) {
        if (keyEvents[i] == code) {
            // The entry is overwritten and not removed, so the count and the places of the other
            // events stay the same.
            keyEvents[i] = 0;
            break;
        }
    }
    blockTimes[code] = seconds > 0.0f ? static_cast<float>(RunTime() + seconds) : 0.0f;
}

// Uses up a press so that nothing later in the frame reacts to it. Unlike ClearKey it sets no
// block time: a key still down becomes held over and can trigger again once it is let go and
// pressed.
void Keyboard::UsePress(int code) {
    if (!ValidKey(code)) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < eventCount && i < kMaxEvents; ++i) {
        // Comparing without the modifier bits removes the key's events whatever Ctrl, Alt or Shift
        // went with them. The kept events move down in place, in order; this works because kept
        // never passes i.
        if ((keyEvents[i] & kScanCodeMask) != code) {
            keyEvents[kept++] = keyEvents[i];
        }
    }
    eventCount = kept;
    keyStates[code] = (keyStates[code] & kDown) != 0 ? kDown | kHeldOver : 0;
}

// ClearKey sets the block times and Poll tests them, so both must take the time from here,
// whichever clock is in use.
double Keyboard::RunTime() const {
    return runClock_ != nullptr ? runClock_() : gClock.runTime;
}

void Keyboard::ClearAllButHeldKeys() {
    uint8_t held[kKeyCount];
    for (int code = 0; code < kKeyCount; ++code) {
        // Noted before ClearAll wipes the states, and copied back after it.
        held[code] = (keyStates[code] & kDown) != 0 ? kDown | kHeldOver : 0;
    }
    ClearAll();
    std::copy(std::begin(held), std::end(held), std::begin(keyStates));
}

// The key modes and repeat timers are not touched; a timer is set again by the next press in any
// case.
void Keyboard::ClearAll() {
    eventCount = 0;
    std::fill(std::begin(keyStates), std::end(keyStates), 0);
    std::fill(std::begin(blockTimes), std::end(blockTimes), 0.0f);
    std::fill(std::begin(keyEvents), std::end(keyEvents), 0);
}

Mouse::~Mouse() {
    DestroyCursors();
}

int Mouse::Create() {
    SetRect(0, 0, gHWInput.screenWidth - 1, gHWInput.screenHeight - 1);
    for (const char* name : kCursorFiles) {
        LoadCursor(name);
    }
    // Cursor files that did not load are no error here: with none loaded this call changes
    // nothing, and Create still returns 0.
    SetCursor(0);
    return 0;
}

bool Mouse::LoadCursor(const char* fileName) {
    if (fileName == nullptr || cursorCount < 0 || cursorCount >= kCursorSlots) {
        return false;
    }
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s%s", gConfig.OptionsFolder(), fileName);
    // snprintf returns the length the full path needs, so 512 or more means the path was cut short
    // and would name a different file.
    if (length < 0 || length >= static_cast<int>(sizeof path)) {
        return false;
    }
    di::Cursor* cursor = di::LoadCursorFromFile(path);
    if (cursor == nullptr) {
        return false;
    }
    cursors[cursorCount++].handle = cursor;
    return true;
}

bool Mouse::SetCursor(int index) {
    if (index < 0 || index >= cursorCount || index >= kCursorSlots || cursors[index].handle == nullptr) {
        return false;
    }
    di::SetCursor(cursors[index].handle);
    currentCursor = index;
    return true;
}

void Mouse::DestroyCursors() {
    // The cursor in use is deselected before the handles are destroyed. Exit calls this and so
    // does the destructor, and nulling each handle keeps a cursor from being destroyed twice.
    di::SetCursor(nullptr);
    for (CursorSlot& slot : cursors) {
        di::DestroyCursor(slot.handle);
        slot.handle = nullptr;
    }
    cursorCount = 0;
}

void Mouse::SetRect(int newLeft, int newTop, int newRight, int newBottom) {
    top = newTop;
    bottom = newBottom;
    left = newLeft;
    right = newRight;
    // The pointer jumps to the middle of the new rectangle, and each scale becomes one over half
    // the side. For 0 to 800 that gives x = 400 and xScale = 1/400.
    x = (left + right) >> 1;
    y = (top + bottom) >> 1;
    // A rectangle without width or height gets scale 0 rather than an infinite one.
    xScale = right != left ? 1.0f / (static_cast<float>(right - left) * 0.5f) : 0.0f;
    yScale = bottom != top ? 1.0f / (static_cast<float>(bottom - top) * 0.5f) : 0.0f;
}

void Mouse::OnEvent(int newX, int newY, int type, int value) {
    if (type >= kLeftButton && type <= kRightButton) {
        // A button's event type doubles as its bit number in both masks. Any event of the button,
        // press or release, ends its discard. A press is also remembered, so that a click released
        // before TakeButton is called still counts.
        const auto bit = static_cast<uint8_t>(1u << type);
        heldThroughDiscard = static_cast<uint8_t>(heldThroughDiscard & ~bit);
        if (value != 0) {
            pressedSinceTaken |= bit;
        }
    }
    switch (type) {
    case kLeftButton:
        leftButton = value;
        return;
    case kMiddleButton:
        middleButton = value;
        return;
    case kRightButton:
        rightButton = value;
        return;
    case kWheel:
        wheel += value;
        return;
    default:
        break;
    }
    // Measured before x and y change and from the unclamped position, so pushing against an edge
    // still shows as movement. With x at a right edge of 800 and xScale 1/400, an event at 810
    // gives dx 0.025 while x stays at 800.
    dx = static_cast<float>(newX - x) * xScale;
    dy = static_cast<float>(newY - y) * yScale;
    x = std::max(left, std::min(newX, right));
    y = std::max(top, std::min(newY, bottom));
    // The position is scaled without subtracting the centre: in a rectangle from 0 to 800 scaledX
    // runs from 0 to 2, with 1 in the middle.
    scaledX = static_cast<float>(x) * xScale;
    scaledY = static_cast<float>(y) * yScale;
}

// Wheel events add up until they are taken; a second call returns 0 unless another event came
// between.
int32_t Mouse::TakeWheelDelta() {
    const int32_t delta = wheel;
    wheel = 0;
    return delta;
}

// Returns 1 for as long as the button is down, and 1 a single time for a click that was already
// released. After DiscardPresses a button that was down then gives 0 until it has an event of its
// own or is found up here.
int32_t Mouse::TakeButton(int type) {
    const int32_t down = type == kLeftButton     ? leftButton
                         : type == kMiddleButton ? middleButton
                         : type == kRightButton  ? rightButton
                                                 : 0;
    if (type < kLeftButton || type > kRightButton) {
        return 0;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << type);
    const bool pressed = (pressedSinceTaken & bit) != 0;
    // Cleared before the discard test, so a press is used up even when the answer is 0.
    pressedSinceTaken = static_cast<uint8_t>(pressedSinceTaken & ~bit);
    if ((heldThroughDiscard & bit) != 0) {
        if (down == 0) {
            heldThroughDiscard = static_cast<uint8_t>(heldThroughDiscard & ~bit);
        }
        return 0;
    }
    return down != 0 || pressed ? 1 : 0;
}

// Drops clicks nobody has taken yet. Buttons down at this moment are masked as well, so that the
// rest of their hold is not reported as a press.
void Mouse::DiscardPresses() {
    pressedSinceTaken = 0;
    heldThroughDiscard = static_cast<uint8_t>((leftButton != 0 ? 1u << kLeftButton : 0u) |
                                              (middleButton != 0 ? 1u << kMiddleButton : 0u) |
                                              (rightButton != 0 ? 1u << kRightButton : 0u));
}

Joystick::Joystick(HWInput* owner) : owner_(owner) {
    std::fill(std::begin(centre), std::end(centre), 0.5f);
    std::fill(std::begin(deadZone), std::end(deadZone), kDefaultDeadZone);
    std::fill(std::begin(sensitivity), std::end(sensitivity), 1.0f);
    std::fill(std::begin(pov), std::end(pov), di::kPovCentred);
}

int Joystick::Create(platform::WindowHandle window) {
    // Back to the defaults on each creation, so the player's axis settings have to be applied
    // again afterwards, as Init does.
    std::fill(std::begin(deadZone), std::end(deadZone), kDefaultDeadZone);
    std::fill(std::begin(sensitivity), std::end(sensitivity), 1.0f);

    di::DirectInput8* input = owner_->directInput.get();
    if (input == nullptr) {
        return -1;
    }
    // One enumeration fills every controller it has a device for, so with two attached the second
    // controller finds its type already set and goes straight to CreateDevice. Release zeroes the
    // type, which makes the next Create enumerate again.
    if (deviceType != kDeviceType) {
        owner_->controllerCount = 0;
        HWInput::EnumRequest request{kDeviceType, nullptr, owner_};
        if (di::Failed(input->EnumDevices(di::DI8DEVCLASS_GAMECTRL, HWInput::EnumDeviceCallback, &request,
                                          di::DIEDFL_ATTACHEDONLY)) ||
            deviceType != kDeviceType) {
            return -1;
        }
    }
    if (di::Failed(input->CreateDevice(deviceInstance.guidInstance, &device)) || device == nullptr) {
        device.reset();
        return -1;
    }
    // DirectInput refuses a new data format or cooperative level while the device is acquired.
    device->Unacquire();
    caps = di::DIDEVCAPS{};
    if (di::Failed(device->SetDataFormat(di::c_dfDIJoystick)) ||
        di::Failed(device->SetCooperativeLevel(window, di::DISCL_EXCLUSIVE | di::DISCL_BACKGROUND)) ||
        di::Failed(device->GetCapabilities(&caps))) {
        device.reset();
        return -1;
    }
    // DirectInput's own dead zone is set to nothing for the whole device, because Poll applies the
    // one from SetAxis and the two would add up.
    di::DIPROPDWORD noDeadZone;
    noDeadZone.diph.dwHow = di::DIPH_DEVICE;
    noDeadZone.dwData = 0;
    device->SetProperty(di::DIPROP_DEADZONE, &noDeadZone.diph);
    device->Acquire();
    return ReadCaps();
}

void Joystick::Release() {
    if (device != nullptr) {
        device->Unacquire();
        device.reset();
    }
    deviceType = 0;
    // A released controller reads as idle: otherwise a button held while it was unplugged would keep being
    // seen by the binding capture, which reads the controllers without asking whether they exist.
    std::fill(std::begin(raw), std::end(raw), 0.0f);
    std::fill(std::begin(value), std::end(value), 0.0f);
    std::fill(std::begin(buttons), std::end(buttons), uint8_t{0});
    std::fill(std::begin(pov), std::end(pov), platform::input::kPovCentred);
    // With no flags set HWInput::Poll passes this controller over, so the idle values stay.
    elementFlags = 0;
}

int Joystick::ReadCaps() {
    // Cleared first, so that each early return below leaves the controller marked as absent and
    // unpolled.
    elementFlags = 0;
    if (device == nullptr) {
        return -1;
    }
    device->Poll();
    di::DIJOYSTATE state;
    if (di::Failed(device->GetDeviceState(sizeof state, &state))) {
        return -1;
    }
    caps = di::DIDEVCAPS{};
    if (di::Failed(device->GetCapabilities(&caps))) {
        return -1;
    }
    uint32_t flags = kElementFlags;
    for (int i = 0; i < kPovs; ++i) {
        if (caps.dwPOVs > static_cast<uint32_t>(i)) {
            flags |= kPovFlags[i];
        }
    }
    elementFlags = flags;
    // For a device that is not attached the axis ranges stay as they were, and the call still
    // succeeds.
    if ((caps.dwFlags & di::DIDC_ATTACHED) == 0) {
        return 0;
    }
    for (int axis = 0; axis < kAxes; ++axis) {
        ComputeAxisRange(axis);
    }
    return 0;
}

void Joystick::ComputeAxisRange(int axis) {
    if (device == nullptr || axis < 0 || axis >= kAxes) {
        return;
    }
    di::DIPROPRANGE range;
    // The eight axes are 32-bit fields at the start of DIJOYSTATE, so axis 6, the first slider,
    // lies at offset 24.
    range.diph.dwObj = static_cast<uint32_t>(axis) * 4;
    range.diph.dwHow = di::DIPH_BYOFFSET;
    if (di::Failed(device->GetProperty(di::DIPROP_RANGE, &range.diph))) {
        return;
    }
    const auto min = static_cast<float>(range.lMin);
    const auto max = static_cast<float>(range.lMax);
    const float span = max - min;
    minimum[axis] = min;
    inverseRange[axis] = span != 0.0f ? 1.0f / span : 0.0f;
    // For a range of 0 to 1000, a centre of 0.5 and a dead zone of 0.1, the centre value is 500
    // and half the dead zone 50. That leaves 450 units of travel on either side, and both scales
    // become 1/450.
    centreValue[axis] = min + span * centre[axis];
    halfDeadZone[axis] = span * deadZone[axis] * 0.5f;
    const float low = centreValue[axis] - (min + halfDeadZone[axis]);
    const float high = (max - halfDeadZone[axis]) - centreValue[axis];
    // A side without travel, as with the centre set at the end of the range, gets scale 0 in place
    // of a division by zero.
    lowScale[axis] = low != 0.0f ? 1.0f / low : 0.0f;
    highScale[axis] = high != 0.0f ? 1.0f / high : 0.0f;
}

void Joystick::SetAxis(int axis, float newSensitivity, float newDeadZone, float newCentre) {
    if (axis < 0 || axis >= kAxes) {
        return;
    }
    deadZone[axis] = std::clamp(newDeadZone, 0.0f, 1.0f);
    centre[axis] = std::clamp(newCentre, 0.0f, 1.0f);
    sensitivity[axis] = std::max(newSensitivity, 0.0f);
    // Poll works with the centre value, half dead zone and scales that ReadCaps derives for each
    // axis, so a new centre or dead zone has no effect until they are computed again.
    ReadCaps();
}

void Joystick::Poll() {
    if (device == nullptr) {
        return;
    }
    device->Poll();
    di::DIJOYSTATE state;
    di::HRESULT result = device->GetDeviceState(sizeof state, &state);
    if (result == di::DIERR_INPUTLOST || result == di::DIERR_NOTACQUIRED) {
        if (di::Failed(device->Acquire())) {
            return;
        }
        result = device->GetDeviceState(sizeof state, &state);
    }
    if (di::Failed(result)) {
        return;
    }
    // The order must match the offsets in ComputeAxisRange, because index i picks both the reading
    // here and the range found there.
    const int32_t readings[kAxes] = {state.lX,  state.lY,  state.lZ,           state.lRx,
                                     state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
    for (int i = 0; i < kAxes; ++i) {
        raw[i] = static_cast<float>(readings[i]);
    }
    for (int i = 0; i < kAxes; ++i) {
        const float r = raw[i];
        const float c = centreValue[i];
        const float h = halfDeadZone[i];
        const float s = sensitivity[i];
        if (r == 0.0f) {
            value[i] = -1.0f;
        } else if (r < c) {
            if (h != 0.0f && r + h > c) {
                value[i] = 0.0f;
            } else {
                // Measures the travel beyond the dead zone as a fraction of what that side has.
                // With centre 500, half dead zone 50 and scale 1/450, a reading of 225 gives
                // 225/450 = 0.5 and is stored as -0.5.
                float x = std::min((c - (r + h)) * lowScale[i], 1.0f);
                if (s != 1.0f) {
                    x = ((1.0f - s) * x + s) * x;
                }
                value[i] = -x;
            }
        } else {
            if (h != 0.0f && r - h < c) {
                value[i] = 0.0f;
            } else {
                // The mirror image for the high side: with the same figures a reading of 775 gives
                // 0.5.
                float x = std::min(((r - h) - c) * highScale[i], 1.0f);
                // The curve keeps 0 and 1 in place and bends what lies between. An x of 0.5
                // becomes 0.375 at sensitivity 0.5 and 0.75 at sensitivity 2; at 1 it would not
                // change, so the step is skipped.
                if (s != 1.0f) {
                    x = ((1.0f - s) * x + s) * x;
                }
                value[i] = x;
            }
        }
    }
    for (int i = 0; i < kPovs; ++i) {
        pov[i] = state.rgdwPOV[i];
    }
    for (int i = 0; i < kButtons; ++i) {
        // DirectInput marks a pressed button in the top bit, which the shift turns into 0 or 1.
        buttons[i] = static_cast<uint8_t>(state.rgbButtons[i] >> 7);
    }
}

const char* Joystick::GetName() const {
    return device != nullptr ? deviceInstance.tszProductName : nullptr;
}

HeadTracker::HeadTracker() = default;

HeadTracker::~HeadTracker() {
    Stop();
}

int HeadTracker::Start() {
    const char* name = std::getenv(kLibraryVariable);
    // An environment variable that is set but empty counts as not set.
    return Start(name != nullptr && name[0] != '\0' ? name : kDefaultLibrary);
}

int HeadTracker::Start(const char* libraryName) {
    status = Load(libraryName);
    if (status == kOk) {
        status = SetVideoMode(0);
    }
    return status;
}

int HeadTracker::Load(const char* libraryName) {
    // Closes a library from an earlier start before its pointers are replaced.
    Stop();
    library_ = std::make_unique<di::SharedLibrary>();
    if (libraryName == nullptr || !library_->Open(libraryName)) {
        TRACE(1, "Head tracker library %s not loaded (%s); head tracking off",
              libraryName != nullptr ? libraryName : "", library_->Error());
        library_.reset();
        return kNotLoaded;
    }
    open_ = reinterpret_cast<void (*)()>(library_->Symbol("VFXOpen"));
    close_ = reinterpret_cast<void (*)()>(library_->Symbol("VFXClose"));
    zeroSet_ = reinterpret_cast<int32_t (*)()>(library_->Symbol("VFXZeroSet"));
    setVideoMode_ = reinterpret_cast<int32_t (*)(int32_t)>(library_->Symbol("VFXSetVideoMode"));
    getTracking_ =
        reinterpret_cast<int32_t (*)(int32_t*, int32_t*, int32_t*)>(library_->Symbol("VFXGetTracking"));
    if (open_ == nullptr || close_ == nullptr || zeroSet_ == nullptr || setVideoMode_ == nullptr ||
        getTracking_ == nullptr) {
        TRACE(1, "Head tracker library %s lacks its functions; head tracking off", libraryName);
        // Either all five functions are bound or none is, so the pointers that were found are
        // dropped too. Stop is not used here because it would call close_ without a matching
        // open_.
        Unbind();
        return kNoEntryPoint;
    }
    open_();
    TRACE(2, "Head tracker started from %s", libraryName);
    return kOk;
}

int HeadTracker::SetVideoMode(int32_t mode) {
    if (setVideoMode_ == nullptr) {
        return kNoEntryPoint;
    }
    setVideoMode_(mode);
    return kOk;
}

int HeadTracker::ZeroSet() {
    if (zeroSet_ == nullptr) {
        return kNoEntryPoint;
    }
    zeroSet_();
    return kOk;
}

int HeadTracker::Read() {
    if (getTracking_ == nullptr) {
        status = kNoEntryPoint;
        return status;
    }
    // An angle the library leaves unwritten keeps kCentre and so comes out as 0.
    int32_t counts[3] = {kCentre, kCentre, kCentre}; // yaw, pitch, roll
    const int32_t result = getTracking_(&counts[0], &counts[1], &counts[2]);
    // Only a result of 1 brings new angles. With any other the last yaw, pitch and roll stay and
    // only the status changes.
    if (result == 1) {
        // A count outside 16 bits (a faulty driver) is taken as the nearest one inside.
        yaw = std::clamp(counts[0], 0, 0xFFFF) - kCentre;
        pitch = std::clamp(counts[1], 0, 0xFFFF) - kCentre;
        roll = std::clamp(counts[2], 0, 0xFFFF) - kCentre;
        status = kOk;
    } else {
        status = result == 2 || result == 3 ? kDeviceStatus : kUnexpectedStatus;
    }
    return status;
}

int HeadTracker::Stop() {
    if (!Loaded()) {
        Unbind();
        return kNotOpen;
    }
    // Has to run before Unbind, which lets go of the library this function lives in.
    close_();
    Unbind();
    return kOk;
}

void HeadTracker::Unbind() {
    open_ = nullptr;
    close_ = nullptr;
    zeroSet_ = nullptr;
    setVideoMode_ = nullptr;
    getTracking_ = nullptr;
    // Goes last, since the pointers cleared above lead into this library.
    library_.reset();
}

// Each joystick keeps this pointer and reaches directInput and controllerCount through it, so the
// object must stay at its address.
HWInput::HWInput() : controllers{Joystick(this), Joystick(this)} {
    for (Control& control : controls) {
        control = Control(this);
    }
}

HWInput::~HWInput() = default;

bool HWInput::IsLocalLaunch() {
    return localLaunchQuery_ != nullptr && localLaunchQuery_();
}

int HWInput::Enter() {
    TRACE(2, "Entered HWInput::Enter()");
    mouse.Create();
    // ShowCursor moves a counter, and the pointer is hidden only once the count is below zero, so
    // a single call may not be enough.
    while (platform::ShowCursor(false) >= 0) {
    }
    SetControlNames();
    if (gPlayerFile.vfx3DHeadTracking.value == 1) {
        headTracker.Start();
    }
    return 0;
}

int HWInput::Setup() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Setup()");
    }
    // Failing to get DirectInput does not stop the game: the devices are left uncreated and the
    // result is 0 all the same.
    if (di::Failed(di::DirectInput8Create(gAppInstance, di::DIRECTINPUT_VERSION, &directInput))) {
        directInput.reset();
        return 0;
    }
    platform::WindowHandle window = gOSMan.frameWindow;
    keyboard.Create(directInput.get(), window, gConfig.Windowed());
    controllers[0].Create(window);
    controllers[1].Create(window);
    controllers[1].Release();
    controllers[0].Release();
    // Both releases have zeroed deviceType, so this call enumerates the controllers again and does
    // not reuse the first round's result.
    controllers[0].Create(window);
    controllers[1].Create(window);
    SetControlModes();
    return 0;
}

int HWInput::Init() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Init()");
    }
    // Needs the controllers Setup created, because Create would overwrite the dead zones and
    // sensitivities set here.
    ApplyAxisSettings();
    SetControlModes();
    SetKeyModes();
    return 0;
}

int HWInput::Restart() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Restart()");
    }
    mouse.SetRect(0, 0, screenWidth, screenHeight);
    // The Escape that opened the in-race menu, still held as the session starts again, is no new press: the
    // session monitor shown again would take it as its Drive.
    keyboard.ClearAllButHeldKeys();
    // Force feedback: the effects of this session's bindings and settings.
    if (gPlayerFile.ffbEffectsLevel.value != 0) {
        forceFeedback.CreateEffects();
    }
    // Driving inputs: whether any gear control is bound, with this session's bindings.
    driving.SetGearControlsBound(controls);
    return 0;
}

void HWInput::Update() {
    // frameTime is real time, so key repeat goes on while the session is paused.
    Poll(static_cast<float>(gClock.frameTime));
    UpdateControls();
}

int HWInput::Post() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Post()");
    }
    keyboard.SetAllKeyModes(KeyMode::Repeat);
    // Force feedback: the effects, and then (also after a run that created none) the force-feedback
    // devices, which go before the controllers they were opened from.
    if (forceFeedback.created == 1) {
        forceFeedback.ReleaseEffects();
    }
    forceFeedback.ReleaseDevices();
    controllers[1].Release();
    controllers[0].Release();
    keyboard.Release();
    // The interface goes after the devices that were created from it.
    directInput.reset();
    return 0;
}

int HWInput::Exit() {
    TRACE(2, "Entered HWInput::Exit()");
    // Force feedback: whatever is left goes before the controllers.
    forceFeedback.ReleaseDevices();
    // Releasing skips a device that is already gone, so Exit can follow Post.
    controllers[1].Release();
    controllers[0].Release();
    mouse.DestroyCursors();
    keyboard.Release();
    directInput.reset();
    // If the option was switched off after Enter, the head tracker's destructor does the stopping.
    if (gPlayerFile.vfx3DHeadTracking.value == 1) {
        headTracker.Stop();
    }
    return 0;
}

void HWInput::Poll(float dt) {
    keyboard.Poll(dt);
    for (int c = 0; c < kControllers; ++c) {
        // A released controller, or one whose ReadCaps failed, has no flags and is skipped
        // together with its elements.
        if ((controllers[c].elementFlags & 1) != 0) {
            controllers[c].Poll();
            UpdateElements(c);
        }
    }
}

int HWInput::EnumDeviceCallback(const di::DIDEVICEINSTANCEA* instance, void* reference) {
    const auto* request = static_cast<const EnumRequest*>(reference);
    if (instance == nullptr || request == nullptr) {
        return di::DIENUM_CONTINUE;
    }
    switch (request->type) {
    case Keyboard::kDeviceType:
        if (request->keyboard != nullptr) {
            request->keyboard->deviceInstance = *instance;
            request->keyboard->deviceType = Keyboard::kDeviceType;
        }
        break;
    case Joystick::kDeviceType:
        // Devices take the controllers in the order they are enumerated, and those beyond
        // kControllers are ignored. The count starts from the 0 that Joystick::Create sets.
        if (HWInput* input = request->input;
            input != nullptr && input->controllerCount >= 0 && input->controllerCount < kControllers) {
            Joystick& joystick = input->controllers[input->controllerCount];
            joystick.deviceInstance = *instance;
            joystick.deviceType = Joystick::kDeviceType;
            ++input->controllerCount;
        }
        break;
    default:
        break;
    }
    return di::DIENUM_CONTINUE;
}

void HWInput::SetControlNames() {
    for (int i = 0; i < kControlCount; ++i) {
        controlNames[i].Assign(kControlInfo[i].name);
    }
}

const char* HWInput::GetControlName(int index) const {
    if (index < 0 || index >= kControlCount) {
        return nullptr;
    }
    return controlNames[index].Text();
}

const char* HWInput::GetKeyName(int code) const {
    return KeyName(code);
}

const char* HWInput::GetElementName(int id) const {
    return ElementName(id);
}

const char* HWInput::GetBindingName(const ControlBinding& binding) const {
    switch (binding.type) {
    case ControlBinding::kKey:
        return KeyName(binding.code);
    case ControlBinding::kElement:
        return ElementName(binding.code);
    default:
        return nullptr;
    }
}

void HWInput::BindControl(int index, KeyMode mode) {
    VARONDA_ASSERT(index >= 0 && index < kControlCount, "control index out of range");
    if (index < 0 || index >= kControlCount) {
        return;
    }
    const BindingEntry& entry = gPlayerFile.controlBindings[index];
    controls[index].Bind(ControlBinding{entry.valueType, entry.valueCode}, mode);
}

void HWInput::SetControlModes() {
    // With the option at 1 a gear control's key keeps triggering while it is down; otherwise it
    // triggers once per press.
    const KeyMode gearMode = gPlayerFile.gearSelectButtonHold.value == 1 ? KeyMode::Held : KeyMode::Once;
    for (int index : kBindOrder) {
        const int mode = kControlInfo[index].mode;
        BindControl(index, mode == kGearMode ? gearMode : static_cast<KeyMode>(mode));
    }
}

void HWInput::SetKeyModes() {
    for (uint8_t code : kHeldKeys) {
        keyboard.SetKeyMode(code, KeyMode::Held);
    }
    for (uint8_t code : kOnceKeys) {
        keyboard.SetKeyMode(code, KeyMode::Once);
    }
    for (uint8_t code : kRepeatKeys) {
        keyboard.SetKeyMode(code, KeyMode::Repeat);
    }
    // Comes after the three tables, so that a mode applied by a control replaces the table's mode
    // for the same key.
    for (Control& control : controls) {
        control.ApplyKeyMode();
    }
}

void HWInput::ApplyAxisSettings() {
    const int count = std::clamp(controllerCount, 0, kControllers);
    for (int j = 0; j < count; ++j) {
        for (int a = 0; a < Joystick::kAxes; ++a) {
            // The stored sensitivity is doubled, so 0.5 gives the straight line of Joystick::Poll
            // and 0.25 gives 0.5, which is gentler around the centre.
            controllers[j].SetAxis(a, 2.0f * gPlayerFile.axisSensitivity[j][a].value,
                                   gPlayerFile.axisDeadZone[j][a].value, gPlayerFile.axisCenter[j][a].value);
        }
    }
}

void HWInput::UpdateControls() {
    for (Control& control : controls) {
        control.Update();
    }
}

void HWInput::UpdateElements(int controller) {
    if (controller < 0 || controller >= kControllers) {
        return;
    }
    const Joystick& joystick = controllers[controller];
    const int32_t* plusIds = controller == 0 ? kFirstAxisPlusIds : kSecondAxisPlusIds;
    for (int i = 0; i < Joystick::kAxes; ++i) {
        // Each axis feeds two elements, the minus one having the id after the plus one. A value of
        // 0.5 goes to the plus element if it exceeds that element's minimum, while the minus
        // element receives 0 unless its maximum lies above 0.5. The minus element keeps the
        // negative sign.
        const float v = joystick.value[i];
        if (AxisElement* plus = FindAxisElement(plusIds[i]); plus != nullptr) {
            plus->value = v > plus->minimum ? v : 0.0f;
        }
        if (AxisElement* minus = FindAxisElement(plusIds[i] + 1); minus != nullptr) {
            minus->value = v < minus->maximum ? v : 0.0f;
        }
    }
    for (int i = 0; i < Joystick::kButtons; ++i) {
        if (ButtonElement* button = FindButtonElement(kFirstButtonIds[controller] + i); button != nullptr) {
            button->SetButtonState(joystick.buttons[i] != 0);
        }
    }
    for (int p = 0; p < Joystick::kPovs; ++p) {
        // Each hat is read only when every hat before it is present.
        if ((joystick.elementFlags & Joystick::kPovFlags[p]) == 0) {
            break;
        }
        for (int direction = 0; direction < 4; ++direction) {
            // Each hat takes four ids in a row, so the second hat's direction 2 is the first id
            // plus 6.
            ButtonElement* element = FindButtonElement(kFirstPovIds[controller] + p * 4 + direction);
            if (element != nullptr) {
                // Only the exact angle counts. DirectInput gives hundredths of a degree, so a hat
                // pushed diagonally to 4500 sets no element whose angle is 0 or 9000.
                element->state = joystick.pov[p] == static_cast<uint32_t>(element->povAngle) ? 1 : 0;
            }
        }
    }
}
