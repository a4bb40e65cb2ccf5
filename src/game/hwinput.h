#pragma once

#include <cstdint>
#include <memory>

#include "core/text_buffer.h"
#include "game/binding_capture.h"
#include "game/driving_inputs.h"
#include "game/force_feedback.h"
#include "game/input_elements.h"
#include "platform/input/direct_input.h"
#include "platform/window/window.h"

namespace platform::input {
class Cursor;
class SharedLibrary;
} // namespace platform::input

class HWInput;

// The keyboard: a 256-byte state read once per frame, turned into per-key states by each key's mode, and
// the key-event list: every key typed since the last frame once, in typing order (a key pressed and let go
// between two frames too), then the frame's other triggered keys (repeats, held keys). Keys are keyboard
// scan codes 0..255; calls with other codes do nothing (queries give false).
struct Keyboard {
    static constexpr int kKeyCount = 256;
    static constexpr int kMaxEvents = 24;
    static constexpr uint16_t kScanCodeMask = 0x00FF;
    static constexpr uint16_t kCtrl = 0x1000;
    static constexpr uint16_t kAlt = 0x2000;
    static constexpr uint16_t kNumLock = 0x4000;
    static constexpr uint16_t kShift = 0x8000;
    static constexpr uint8_t kScanEscape = 1;
    // Key-state bits.
    static constexpr uint8_t kDown = 0x01;
    static constexpr uint8_t kTriggered = 0x02;
    // Down since before the device was last made: the same press, never a new one.
    static constexpr uint8_t kHeldOver = 0x04;
    // Device type once the enumeration found the keyboard.
    static constexpr int32_t kDeviceType = 19;
    // Initial repeat times, s.
    static constexpr float kRepeatDelay = 0.5f;
    static constexpr float kRepeatInterval = 0.1f;

    Keyboard();

    // Every key to Repeat, timer 0; the repeat times to the initial ones; then enumerates and creates the
    // device through the input interface. 0, or -1 with no device. A key that was down stays down without
    // triggering until it has been let go: the Escape that ended a session is not pressed again in the
    // menus that follow.
    int Create(platform::input::DirectInput8* input, platform::WindowHandle window, bool windowed);
    // Unacquires and releases the device; device type 0.
    void Release();
    void SetKeyMode(int code, KeyMode mode);
    void SetAllKeyModes(KeyMode mode);
    // Stores -|delay| and -|interval|, s.
    void SetRepeatTimes(float delay, float interval);
    // One frame of dt seconds: reads the device (not while the window lacks the focus) and rebuilds the
    // key states and the key-event list. A key typed since the last read triggers on this frame, also when
    // it was let go again before the read (then it is not down) and when it was already down before.
    void Poll(float dt);
    bool IsKeyTriggered(int code) const;
    bool IsKeyDown(int code) const;
    // State 0, the first unmodified event of the code zeroed, and the key ignored for seconds of run time
    // (seconds <= 0: not blocked).
    void ClearKey(int code, float seconds);
    // This frame's press of the key was used by whoever read it first (the menus): it leaves the event list,
    // and while the key stays down it neither triggers nor repeats, as a key held over from before.
    void UsePress(int code);
    void ClearAll();
    // As ClearAll, but a key down now stays down without triggering until it has been let go, as after
    // Create.
    void ClearAllButHeldKeys();
    // Appends a code to this frame's key-event list; dropped when the list is full.
    void AddEvent(uint16_t code);

    // The run time (s) block times are compared with: the game clock's, or the clock a test gives.
    double RunTime() const;
    void SetRunClock(double (*clock)()) { runClock_ = clock; }

    // Fields, read in place (the event count and list by cameras, vehicles, network, menus, displays).
    std::unique_ptr<platform::input::DirectInputDevice8> device;
    platform::input::DIDEVICEINSTANCEA deviceInstance;
    platform::input::DIDEVCAPS caps;
    int32_t deviceType = 0;
    uint8_t keyModes[kKeyCount];
    uint8_t keyStates[kKeyCount];
    float repeatTimers[kKeyCount];
    // Run time (s) until which a key is ignored; 0 = not blocked.
    float blockTimes[kKeyCount];
    // Stored negated, s.
    float repeatDelay = -kRepeatDelay;
    float repeatInterval = -kRepeatInterval;
    int32_t eventCount = 0;
    // Scan code in bits 0-7 plus the modifier bits (held as a typed key went down). A frame with more keys
    // lists the first 24.
    uint16_t keyEvents[kMaxEvents] = {};

private:
    double (*runClock_)() = nullptr;
};

// The mouse, fed by the OS manager's window messages (client coordinates of the render window).
struct Mouse {
    static constexpr int kCursorSlots = 6;
    // OnEvent types; any other type is a move.
    static constexpr int kLeftButton = 0;
    static constexpr int kMiddleButton = 1;
    static constexpr int kRightButton = 2;
    static constexpr int kWheel = 3;
    static constexpr int kMove = -1;

    struct CursorSlot {
        platform::input::Cursor* handle = nullptr; // owned; freed by DestroyCursors
        uint8_t reserved[16] = {};
    };

    Mouse() = default;
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // The rectangle of the display, cursors "Cursor00.cur" to "Cursor03.cur" of the options folder, cursor 0.
    int Create();
    // The configuration's options folder followed by the name; a missing or unreadable file takes no slot.
    // True when the cursor took a slot.
    bool LoadCursor(const char* fileName);
    // False for an index outside the loaded ones; else shows that cursor and makes it current.
    bool SetCursor(int index);
    void DestroyCursors();
    // The position goes to the centre; the scales make the rectangle -1..1 wide and high.
    void SetRect(int left, int top, int right, int bottom);
    // type 0, 1, 2: left, middle, right button state := value; 3: wheel += value; else a move to x, y.
    void OnEvent(int x, int y, int type, int value);
    // The wheel notches since the last call.
    int32_t TakeWheelDelta();
    // 1 while the button (type 0, 1 or 2) is down or was pressed since the last take, so that a click whose
    // press and release both came between two frames is still seen: down at one take, up at the next.
    int32_t TakeButton(int type);
    // What the buttons did while their taker was away (the menus while a race ran) is not its: the presses
    // not taken are forgotten, and a button held now reads up at TakeButton until it is let go.
    void DiscardPresses();

    int32_t top = 0;
    int32_t bottom = 0;
    int32_t left = 0;
    int32_t right = 0;
    // Kept inside the rectangle.
    int32_t x = 0;
    int32_t y = 0;
    float xScale = 0.0f;
    float yScale = 0.0f;
    // The last move times the scales.
    float dx = 0.0f;
    float dy = 0.0f;
    // Position times the scales.
    float scaledX = 0.0f;
    float scaledY = 0.0f;
    CursorSlot cursors[kCursorSlots];
    int32_t cursorCount = 0;
    int32_t currentCursor = 0;
    int32_t leftButton = 0;
    int32_t middleButton = 0;
    int32_t rightButton = 0;
    int32_t wheel = 0;
    // Bit per button type: pressed since TakeButton last read it.
    uint8_t pressedSinceTaken = 0;
    // Bit per button type: held through DiscardPresses and not let go since.
    uint8_t heldThroughDiscard = 0;
};

// A game controller: 8 axes (X, Y, Z, RX, RY, RZ, slider 0, slider 1) normalised to -1..1 through centre,
// dead zone and sensitivity; 16 buttons; 4 point-of-view hats.
struct Joystick {
    static constexpr int kAxes = 8;
    static constexpr int kButtons = 16;
    static constexpr int kPovs = 4;
    static constexpr int32_t kDeviceType = 20;
    // Element flags of a controller that was read: bit 0 gates polling; a POV bit per hat present.
    static constexpr uint32_t kElementFlags = 0x187F;
    static constexpr uint32_t kPovFlags[kPovs] = {0x80, 0x100, 0x200, 0x400};
    static constexpr float kDefaultDeadZone = 0.05f;

    explicit Joystick(HWInput* owner);

    // Enumerates when no instance is stored yet, creates and acquires the device, then ReadCaps. 0 or -1.
    int Create(platform::WindowHandle window);
    void Release();
    // Element flags from one reading and the capabilities, then the axis ranges. 0, or -1 (flags 0).
    int ReadCaps();
    // The range fields of one axis (0..7) from the device; unchanged when the device has no such axis.
    void ComputeAxisRange(int axis);
    // Dead zone and centre clamped to 0..1, sensitivity to >= 0; then ReadCaps.
    void SetAxis(int axis, float sensitivity, float deadZone, float centre);
    // Raw and normalised axes, buttons and hats from one reading; the last values stay when it fails.
    void Poll();
    // The product name, or null without a device.
    const char* GetName() const;

    float centre[kAxes];
    float deadZone[kAxes];
    float inverseRange[kAxes] = {};
    float minimum[kAxes] = {};
    std::unique_ptr<platform::input::DirectInputDevice8> device;
    platform::input::DIDEVICEINSTANCEA deviceInstance;
    platform::input::DIDEVCAPS caps;
    int32_t deviceType = 0;
    float sensitivity[kAxes];
    // Raw units.
    float halfDeadZone[kAxes] = {};
    float centreValue[kAxes] = {};
    float lowScale[kAxes] = {};
    float highScale[kAxes] = {};
    float raw[kAxes] = {};
    float value[kAxes] = {};
    uint8_t buttons[kButtons] = {};
    // Hundredths of a degree; platform::input::kPovCentred when centred.
    uint32_t pov[kPovs] = {};
    uint32_t elementFlags = 0;

private:
    HWInput* owner_;
};

// The optional head tracker: a driver library loaded at run time, absent by default. The library is named
// by the environment variable VARONDA_HEAD_TRACKER (kDefaultLibrary when unset) and exports, with C
// linkage, five functions:
//   void    VFXOpen(void)                     opens the device
//   void    VFXClose(void)
//   int32_t VFXZeroSet(void)                  the head's present pose becomes the centre
//   int32_t VFXSetVideoMode(int32_t mode)     the game passes 0
//   int32_t VFXGetTracking(int32_t* yaw, int32_t* pitch, int32_t* roll)   1 on success
// Each angle is a 16-bit count, 65536 to a turn, centred on kCentre. A library that is absent, or lacks any
// of the five, leaves tracking off with its status and one trace line; play goes on. The counts are read in
// place by the cameras.
class HeadTracker {
public:
    static constexpr const char* kLibraryVariable = "VARONDA_HEAD_TRACKER";
    static constexpr const char* kDefaultLibrary = "libVFXDrive.so";
    // Result codes (the status field keeps the last).
    static constexpr int kOk = 0;
    static constexpr int kNotLoaded = 1;
    static constexpr int kNotOpen = 3;
    static constexpr int kNoEntryPoint = 4;
    static constexpr int kUnexpectedStatus = 6;
    static constexpr int kDeviceStatus = 7;
    // The count of a head looking straight ahead.
    static constexpr int32_t kCentre = 0x8000;

    HeadTracker();
    ~HeadTracker();
    HeadTracker(const HeadTracker&) = delete;
    HeadTracker& operator=(const HeadTracker&) = delete;

    // status = Load, then, when it loaded, status = SetVideoMode(0); the status.
    int Start();
    // As Start with a library name (a path, or a name the dynamic loader searches for).
    int Start(const char* libraryName);
    // Loads the library and binds the five functions, then opens the device: 0; 1 when it cannot be
    // loaded; 4 when any function is missing (the library is let go).
    int Load(const char* libraryName);
    // 0 when the driver took the mode, 4 while unbound.
    int SetVideoMode(int32_t mode);
    // 0 when the driver zeroed, 4 while unbound.
    int ZeroSet();
    // The newest angles, as counts from the centre: 0; 7 when the driver reports status 2 or 3, 6 for any
    // other status but 1, 4 while unbound. On failure the counts keep their values. The status field takes
    // the result.
    int Read();
    // Closes the device and lets the library go: 0; 3 when none was loaded.
    int Stop();
    bool Loaded() const { return getTracking_ != nullptr; }

    int32_t status = kNotLoaded;
    // Counts from the centre (65536 to a turn) after a read.
    int32_t pitch = 0;
    int32_t yaw = 0;
    int32_t roll = 0;

private:
    void Unbind();

    std::unique_ptr<platform::input::SharedLibrary> library_;
    void (*open_)() = nullptr;
    void (*close_)() = nullptr;
    int32_t (*zeroSet_)() = nullptr;
    int32_t (*setVideoMode_)(int32_t) = nullptr;
    int32_t (*getTracking_)(int32_t*, int32_t*, int32_t*) = nullptr;
};

// The input manager: keyboard, mouse, up to two game controllers, force feedback, the head tracker and the
// 44 player controls. One global object, main thread only. Setup, Init, Restart and Post write their trace
// lines only outside the frame loop, because the menus re-run them (Post, Setup, Init, Restart) after a
// change of controls.
class HWInput {
public:
    static constexpr int kControllers = 2;

    HWInput();
    ~HWInput();
    HWInput(const HWInput&) = delete;
    HWInput& operator=(const HWInput&) = delete;

    // Phases. Only Enter's result is used (always 0).
    int Enter();
    int Setup();
    int Init();
    int Restart();
    // Once per frame, after the steward: Poll with the frame time, then the controls.
    void Update();
    int Post();
    int Exit();
    // The keyboard, then each controller that was read, with its elements.
    void Poll(float dt);

    // The device enumeration's callback; reference points to the EnumRequest of the enumeration.
    struct EnumRequest {
        int32_t type;       // 18 nothing, 19 the keyboard, 20 the next game controller
        Keyboard* keyboard; // type 19
        HWInput* input;     // type 20: its controllers and controller count
    };
    static int EnumDeviceCallback(const platform::input::DIDEVICEINSTANCEA* instance, void* reference);

    // Controls.
    void SetControlNames();
    // Null for an index outside 0..43.
    const char* GetControlName(int index) const;
    const char* GetKeyName(int code) const;
    const char* GetElementName(int id) const;
    // Key name for type 0, element name for type 1, null for other types.
    const char* GetBindingName(const ControlBinding& binding) const;
    // Binds control index from its player-file binding with mode.
    void BindControl(int index, KeyMode mode);
    void SetControlModes();
    void SetKeyModes();
    void ApplyAxisSettings();
    void UpdateControls();
    // The element states of controller 0 or 1 from its last reading.
    void UpdateElements(int controller);

    // Whether an unattended local race runs (then only Escape reaches the keyboard queries and the event
    // list, and every control reads inactive). The attract mode installs its query; none means false.
    static bool IsLocalLaunch();
    static void SetLocalLaunchQuery(bool (*query)()) { localLaunchQuery_ = query; }

    // Fields, read in place.
    std::unique_ptr<platform::input::DirectInput8> directInput;
    Keyboard keyboard;
    Mouse mouse;
    // The screen mode's size (pixels), the mouse's range: the video manager sets it with the mode; 800 by
    // 600 until one is chosen.
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    int32_t controllerCount = 0;
    // Index 0 is "JOY1" in element names, 1 "JOY2".
    Joystick controllers[kControllers];
    // The force-feedback effects (force_feedback.cpp); released before the controllers they play on.
    ForceFeedback forceFeedback{this};
    HeadTracker headTracker;
    Control controls[kControlCount];
    TextBuffer controlNames[kControlCount];

    // Driving inputs (driving_inputs.cpp). Called by the locally driven car once per physics step of dt
    // seconds: updates the stored values from this frame's controls and the player file's rates and writes
    // them out. The gear-controls-bound flag is recomputed by Restart.
    void GetDrivingInputs(float dt, float& steering, float& throttle, float& brake, float& handbrake,
                          float& clutch, int32_t& gear);
    DrivingInputs driving;

    // Keyboard text (binding_capture.cpp). The character of a key event (scan code and modifier bits) in
    // the fonts' character set (code page 850); 0 when there is none. The text the system's text input gave
    // for the key since it went down comes first (dead keys, AltGr and the layout's shifted characters
    // included); without it, the current layout's character of the key.
    uint8_t ScanCodeToChar(uint16_t eventCode);
    // A Unicode character in code page 850; 0 when the fonts have no such character.
    static uint8_t UnicodeToFontChar(int codePoint);
    // A Windows-1252 character in code page 850; else, for an event with the Shift bit, the US layout's
    // shifted character of its scan code; else the character unchanged.
    static uint8_t TranslateChar(uint8_t character, uint16_t eventCode);
    KeyboardText keyboardText;

private:
    static bool (*localLaunchQuery_)();
};

extern HWInput gHWInput;
