#pragma once

#include <cstdint>

// The player controls and the input elements they bind to. An input element is one named half of a
// controller axis, one button or one point-of-view direction, with a fixed id 0..109 and a fixed name
// ("JOY1 X+"); a control is one of the 44 player actions, bound to one keyboard key or one element.

// What a key does while it is held: Once triggers on the first frame only, Repeat on the first frame and
// then at the repeat times, Held on every frame. The keyboard treats any value above Held as Held.
enum class KeyMode : int32_t { Once = 0, Repeat = 1, Held = 2 };

// The controls, indexed as the player file's controlBindings.
enum ControlId : int32_t {
    kControlAccelerate = 0,
    kControlBrake = 1,
    kControlSteerLeft = 2,
    kControlSteerRight = 3,
    kControlShiftUp = 4,
    kControlShiftDown = 5,
    kControlNeutral = 6,
    kControlClutchIn = 7,
    kControlDisplayMode = 8,
    kControlPitRequest = 9,
    kControlPitMenuUp = 10,
    kControlPitMenuDown = 11,
    kControlPitMenuInc = 12,
    kControlPitMenuDec = 13,
    kControlTCOverride = 14,
    kControlLaunchControl = 15,
    kControlSpeedLimiter = 16,
    kControlBiasForward = 17,
    kControlBiasRearward = 18,
    kControlLookLeft = 19,
    kControlLookRight = 20,
    kControlRearLook = 21,
    kControlDisplayVehicleLabels = 22,
    kControlInstantReplay = 23,
    kControlPause = 24,
    kControlRestartRace = 25,
    kControlReverseGear = 26,
    kControlFirstGear = 27,
    kControlSecondGear = 28,
    kControlThirdGear = 29,
    kControlFourthGear = 30,
    kControlFifthGear = 31,
    kControlSixthGear = 32,
    kControlSeventhGear = 33,
    kControlZeroHMD = 34,
    kControlIgnition = 35,
    kControlStarter = 36,
    kControlHorn = 37,
    kControlHeadlights = 38,
    kControlHandbrake = 39,
    kControlLookUp = 40,
    kControlLookDown = 41,
    kControlLookRollLeft = 42,
    kControlLookRollRight = 43,
    kControlCount = 44,
};

// The scan code that stands for no key.
constexpr int32_t kUnboundKey = 89;
constexpr int kElementCount = 110;

// A binding as the player file keeps it: type 0 a key (code is a scan code), type 1 an element (code is
// an element id). (0, 89) is unbound.
struct ControlBinding {
    static constexpr int32_t kKey = 0;
    static constexpr int32_t kElement = 1;
    int32_t type = kKey;
    int32_t code = kUnboundKey;
};

// Element ids of the first controller's axes (X, Y, Z, RX, RY, RZ, S0, S1), "+" halves; the "-" half is
// one more. The second controller's are kSecondAxisPlusIds.
inline constexpr int32_t kFirstAxisPlusIds[8] = {1, 3, 5, 7, 9, 11, 102, 104};
inline constexpr int32_t kSecondAxisPlusIds[8] = {30, 32, 34, 36, 38, 40, 106, 108};
// First button and first POV direction element of each controller.
inline constexpr int32_t kFirstButtonIds[2] = {13, 42};
inline constexpr int32_t kFirstPovIds[2] = {70, 86};

// An element: the id is its index in the name table.
struct InputElement {
    int32_t id = 0;
};

// One half of an axis: value holds the reading when it lies inside minimum..maximum, else 0; a "+" half
// holds 0..1, a "-" half -1..0.
struct AxisElement : InputElement {
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// A button or a point-of-view direction (povAngle in hundredths of a degree; 0 for buttons).
struct ButtonElement : InputElement {
    // Held: state follows the button; otherwise state is 1 on the first frame of each press only.
    void SetButtonState(bool down);

    int32_t held = 0;
    int32_t pressLatch = 0;
    int32_t state = 0;
    int32_t povAngle = 0;
};

// The element descriptors are static objects that live for the whole process; controls point at them.
// Null for an id that names no element of the kind (axis: 1-12, 30-41, 60-63, 102-109; button or POV
// direction: 13-28, 42-57, 66-101).
AxisElement* FindAxisElement(int32_t id);
ButtonElement* FindButtonElement(int32_t id);
// Back to the state at start: values, states, latches and held flags 0.
void ResetInputElements();

// The names: an element name for 0..109 and "" from 110 up (or below 0); a key name for a scan code
// (codes 0-89 and 128-215 have table entries, "-EMPTY-" where the key has no name, any other code "").
const char* ElementName(int32_t id);
const char* KeyName(int32_t code);

class HWInput;

// One player control, read in place by the vehicle, camera, display, steward and replay code.
struct Control {
    static constexpr int32_t kKindKey = 0;
    static constexpr int32_t kKindButton = 1;
    static constexpr int32_t kKindAxis = 2;

    // The key-mode changes go to the input manager's keyboard; the key query too.
    explicit Control(HWInput* owner = nullptr) : owner_(owner) {}

    // type 0: BindKey; type 1: BindButton (held when mode is Held), else BindAxis; other types nothing.
    // 0, or -1 when an element binding names no element (the control is then unbound).
    int Bind(const ControlBinding& binding, KeyMode mode);
    void BindKey(int32_t code, KeyMode mode);
    int BindButton(int32_t id, bool held);
    int BindAxis(int32_t id);
    // The old key goes back to Once, the new one takes mode.
    void SetKey(int32_t code, KeyMode mode);
    // Keys only: the key's mode := this control's mode.
    void ApplyKeyMode();
    // This frame's active flag and value from the key or element.
    void Update();

    int32_t kind = kKindKey;
    int32_t keyCode = kUnboundKey;
    KeyMode keyMode = KeyMode::Once;
    ButtonElement* buttonElement = nullptr;
    AxisElement* axisElement = nullptr;
    int32_t active = 0;
    float value = 0.0f;

private:
    HWInput* owner_;
};
