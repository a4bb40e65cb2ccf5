/*
 * Offers a DirectInput-style interface over SDL joysticks and the platform's keyboard state.
 * DirectInput8 lists devices and creates them by instance GUID; each DirectInputDevice8 checks
 * arguments and acquisition state, then hands the work to a DeviceBackend for the keyboard or for
 * one joystick. A caller sets a data format, acquires the device, then polls and reads it. When a
 * joystick goes away, the next poll or read drops the acquisition and reports lost input, and a
 * later Acquire looks for the same instance again.
 */
#include "platform/input/direct_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/input/input_events.h"
#include "platform/input/keyboard.h"

namespace platform::input {

// Compared field by field, so padding inside the struct could not affect the result.
bool operator==(const GUID& a, const GUID& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The size is what identifies a format here: SetDataFormat compares it, and GetDeviceState demands
// a buffer of exactly that many bytes.
const DIDATAFORMAT c_dfDIKeyboard = {256};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIJOYSTATE)};

namespace {

// These limits match the arrays that JoystickBackend::Read fills, so raising one means extending
// the state record too.
constexpr int kMaxAxes = 8;
constexpr int kMaxPovs = 4;
constexpr int kMaxButtons = 32;
constexpr uint32_t kKeyboardButtons = 128;
// The keyboard's instance and product are one and the same.
constexpr uint32_t kKeyboardType = DI8DEVTYPE_KEYBOARD | (DI8DEVTYPEKEYBOARD_PCENH << 8);

// Clearing the array first and copying at most 259 characters keeps the name terminated whatever
// its length. A null name gives an empty string.
void CopyName(char (&target)[260], const char* name) {
    std::memset(target, 0, sizeof target);
    if (name != nullptr) {
        std::strncpy(target, name, sizeof target - 1);
    }
}

// A controller's product from SDL's 16-byte joystick GUID; its instance also carries its position among
// the attached controllers with the same GUID, so that two identical controllers differ.
GUID GuidFromSdl(const SDL_JoystickGUID& sdl, uint16_t occurrence, bool instance) {
    GUID guid;
    const uint8_t* d = sdl.data;
    guid.data1 = LoadU32LE(d);
    guid.data2 = LoadU16LE(d + 4);
    guid.data3 = LoadU16LE(d + 6);
    std::memcpy(guid.data4, d + 8, sizeof guid.data4);
    if (instance) {
        // Adding 1 makes even the first controller change the field. If data2 is 0, two identical
        // controllers get 1 and 2, while their product GUID stays the same.
        guid.data2 = static_cast<uint16_t>(guid.data2 ^ (occurrence + 1));
        guid.data3 = static_cast<uint16_t>(guid.data3 ^ 0x8000);
    }
    return guid;
}

// Types without a case of their own, the unknown type among them, count as plain joysticks.
uint32_t ControllerType(SDL_JoystickType type) {
    switch (type) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
        return DI8DEVTYPE_GAMEPAD;
    case SDL_JOYSTICK_TYPE_WHEEL:
        return DI8DEVTYPE_DRIVING;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
        return DI8DEVTYPE_FLIGHT;
    default:
        return DI8DEVTYPE_JOYSTICK;
    }
}

// The instance of the joystick at an SDL device index.
DIDEVICEINSTANCEA ControllerInstance(int index) {
    const SDL_JoystickGUID sdlGuid = SDL_JoystickGetDeviceGUID(index);
    // Counts the equal GUIDs at lower indices only: the first of two identical controllers gets 0,
    // the second 1.
    uint16_t occurrence = 0;
    for (int i = 0; i < index; ++i) {
        const SDL_JoystickGUID other = SDL_JoystickGetDeviceGUID(i);
        if (std::memcmp(other.data, sdlGuid.data, sizeof other.data) == 0) {
            ++occurrence;
        }
    }
    DIDEVICEINSTANCEA instance;
    instance.dwSize = sizeof instance;
    instance.guidInstance = GuidFromSdl(sdlGuid, occurrence, true);
    instance.guidProduct = GuidFromSdl(sdlGuid, occurrence, false);
    instance.dwDevType = ControllerType(SDL_JoystickGetDeviceType(index));
    CopyName(instance.tszInstanceName, SDL_JoystickNameForIndex(index));
    CopyName(instance.tszProductName, SDL_JoystickNameForIndex(index));
    instance.wUsagePage = 1;
    // Only the gamepad type gets 5; wheels, flight sticks and plain joysticks share 4.
    instance.wUsage = instance.dwDevType == DI8DEVTYPE_GAMEPAD ? 5 : 4;
    return instance;
}

DIDEVICEINSTANCEA KeyboardInstance() {
    DIDEVICEINSTANCEA instance;
    instance.dwSize = sizeof instance;
    instance.guidInstance = GUID_SysKeyboard;
    instance.guidProduct = GUID_SysKeyboard;
    instance.dwDevType = kKeyboardType;
    CopyName(instance.tszInstanceName, "Keyboard");
    CopyName(instance.tszProductName, "Keyboard");
    instance.wUsagePage = 1;
    instance.wUsage = 6;
    return instance;
}

// The SDL device index of the attached joystick with that instance, or -1.
int FindController(const GUID& instance) {
    // While the joystick subsystem is not running the list counts as empty, and the search returns
    // -1.
    const int count = SDL_WasInit(SDL_INIT_JOYSTICK) != 0 ? SDL_NumJoysticks() : 0;
    for (int i = 0; i < count; ++i) {
        if (ControllerInstance(i).guidInstance == instance) {
            return i;
        }
    }
    return -1;
}

} // namespace

// What a device reads from: the system keyboard or one SDL joystick.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual bool IsKeyboard() const = 0;
    virtual const DIDEVICEINSTANCEA& Instance() const = 0;
    virtual void Capabilities(DIDEVCAPS* caps) const = 0;
    // Makes the device readable; false while it is unplugged.
    virtual bool Open() = 0;
    // True when the device went away since Open.
    virtual bool Lost() const = 0;
    // Takes the newest state from SDL (controllers).
    virtual void Refresh() {}
    virtual void Read(void* data) const = 0;
    virtual bool HasAxisAtOffset(uint32_t offset) const = 0;
    virtual void* Native() const { return nullptr; }
};

namespace {

// The system keyboard cannot be unplugged, so opening succeeds each time and it is never lost.
// Refresh keeps its empty default.
class KeyboardBackend final : public DeviceBackend {
public:
    KeyboardBackend() : instance_(KeyboardInstance()) { StartEventHook(); }
    bool IsKeyboard() const override { return true; }
    const DIDEVICEINSTANCEA& Instance() const override { return instance_; }
    void Capabilities(DIDEVCAPS* caps) const override {
        caps->dwFlags = DIDC_ATTACHED;
        caps->dwDevType = kKeyboardType;
        caps->dwButtons = kKeyboardButtons;
    }
    bool Open() override { return true; }
    bool Lost() const override { return false; }
    // The cast relies on the 256-byte size that GetDeviceState has checked against the keyboard
    // format.
    void Read(void* data) const override { GetKeyboardState(static_cast<uint8_t*>(data)); }
    bool HasAxisAtOffset(uint32_t) const override { return false; }

private:
    DIDEVICEINSTANCEA instance_;
};

// Holds one SDL joystick, found again by instance GUID after it has been unplugged. It registers
// its own address as a removal listener, so the object must stay where it was built until its
// destructor unregisters it.
class JoystickBackend final : public DeviceBackend, public JoystickRemovalListener {
public:
    // index: the SDL device index the instance was found at.
    JoystickBackend(const DIDEVICEINSTANCEA& instance, int index) : instance_(instance) {
        // Each device holds the joystick subsystem itself, so that its SDL joystick stays valid whatever
        // the order in which the interface and its devices are released.
        holdsSubsystem_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (holdsSubsystem_) {
            // The result is not checked here: a failed open leaves joystick_ null, so Lost returns
            // true and CreateDevice turns the device away.
            OpenIndex(index);
        }
        AddJoystickRemovalListener(this);
    }
    // The order matters. The listener goes first so that no removal reaches a half-destroyed
    // object, and the joystick is closed before the subsystem hold that keeps it valid is
    // released.
    ~JoystickBackend() override {
        RemoveJoystickRemovalListener(this);
        CloseJoystick();
        if (holdsSubsystem_) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
    }

    bool IsKeyboard() const override { return false; }
    const DIDEVICEINSTANCEA& Instance() const override { return instance_; }
    // The counts come from the last successful open and remain after the controller is unplugged;
    // only the flags follow its present state.
    void Capabilities(DIDEVCAPS* caps) const override {
        caps->dwFlags = 0;
        if (joystick_ != nullptr && !removed_ && SDL_JoystickGetAttached(joystick_)) {
            caps->dwFlags |= DIDC_ATTACHED;
            // SDL_JoystickIsHaptic returns 1 for yes, 0 for no and a negative value on error,
            // hence the exact comparison.
            if (SDL_WasInit(SDL_INIT_HAPTIC) != 0 && SDL_JoystickIsHaptic(joystick_) == 1) {
                caps->dwFlags |= DIDC_FORCEFEEDBACK;
            }
        }
        caps->dwDevType = instance_.dwDevType;
        caps->dwAxes = static_cast<uint32_t>(axes_);
        caps->dwButtons = static_cast<uint32_t>(buttons_);
        caps->dwPOVs = static_cast<uint32_t>(povs_);
    }
    // A joystick that is still attached is kept as it is. Otherwise the old handle is closed and
    // the instance is looked up afresh, because a controller plugged back in may have another SDL
    // index.
    bool Open() override {
        if (!holdsSubsystem_) {
            return false;
        }
        if (joystick_ != nullptr && !removed_ && SDL_JoystickGetAttached(joystick_)) {
            return true;
        }
        CloseJoystick();
        const int index = FindController(instance_.guidInstance);
        return index >= 0 && OpenIndex(index);
    }
    // Checks both the flag set by the removal listener and SDL's own view, so either one is enough
    // to report the loss.
    bool Lost() const override {
        return joystick_ == nullptr || removed_ || !SDL_JoystickGetAttached(joystick_);
    }
    void Refresh() override { SDL_JoystickUpdate(); }
    // Fills a local record and copies it whole, since the caller's buffer is untyped and need not
    // be aligned. Axes the controller lacks keep the record's initial values.
    void Read(void* data) const override {
        DIJOYSTATE state;
        int32_t* axes[kMaxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                   &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        // SDL's signed range is shifted to start at zero: -32768 becomes 0, the centre 0 becomes
        // 32768, and 32767 becomes 65535.
        for (int i = 0; i < axes_; ++i) {
            *axes[i] = static_cast<int32_t>(SDL_JoystickGetAxis(joystick_, i)) + 32768;
        }
        // Runs over all four entries, not just povs_, so that a missing hat reads as centred and
        // not as pointing up, which is 0.
        for (int i = 0; i < kMaxPovs; ++i) {
            state.rgdwPOV[i] = i < povs_ ? PovFromHat(SDL_JoystickGetHat(joystick_, i)) : kPovCentred;
        }
        for (int i = 0; i < buttons_; ++i) {
            // A pressed button sets the high bit, the form in which DirectInput callers test it.
            state.rgbButtons[i] = SDL_JoystickGetButton(joystick_, i) != 0 ? 0x80 : 0;
        }
        std::memcpy(data, &state, sizeof state);
    }
    bool HasAxisAtOffset(uint32_t offset) const override {
        // Axes are 32-bit values lying one after another at the start of DIJOYSTATE. Offset 8 is
        // axis 2 and exists with three or more axes; offset 6 falls inside an axis and is refused.
        return offset % 4 == 0 && offset / 4 < static_cast<uint32_t>(axes_);
    }
    void* Native() const override { return Lost() ? nullptr : joystick_; }

    // Compares SDL's instance id, which stays with one connection, unlike a device index. It only
    // sets the flag; the handle is closed later, by Open or the destructor.
    void OnJoystickRemoved(int32_t instanceId) override {
        if (joystick_ != nullptr && instanceId == instanceId_) {
            removed_ = true;
        }
    }

    // Angles are hundredths of a degree clockwise from up, so right is 9000 and down-left is
    // 22500. Any other combination of hat bits counts as centred.
    static uint32_t PovFromHat(uint8_t hat) {
        switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kPovCentred;
        }
    }

private:
    bool OpenIndex(int index) {
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (joystick == nullptr) {
            return false;
        }
        joystick_ = joystick;
        instanceId_ = SDL_JoystickInstanceID(joystick);
        removed_ = false;
        // The lower bound turns SDL's negative error result into 0, and the upper one keeps Read
        // inside its arrays: a controller with 10 axes reports 8.
        axes_ = std::clamp(SDL_JoystickNumAxes(joystick), 0, kMaxAxes);
        buttons_ = std::clamp(SDL_JoystickNumButtons(joystick), 0, kMaxButtons);
        povs_ = std::clamp(SDL_JoystickNumHats(joystick), 0, kMaxPovs);
        return true;
    }
    // Safe to repeat, as the handle is cleared after closing. removed_ is left alone; OpenIndex
    // resets it when a new joystick opens.
    void CloseJoystick() {
        if (joystick_ != nullptr) {
            SDL_JoystickClose(joystick_);
            joystick_ = nullptr;
            instanceId_ = -1;
        }
    }

    DIDEVICEINSTANCEA instance_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instanceId_ = -1;
    bool holdsSubsystem_ = false;
    bool removed_ = false;
    int axes_ = 0;
    int buttons_ = 0;
    int povs_ = 0;
};

} // namespace

DirectInput8::~DirectInput8() {
    if (joysticksStarted_) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

// Empties the caller's pointer before the version checks, so every failure after the null check
// leaves it null. Only the exact version is accepted; older and newer ones get different errors.
HRESULT DirectInput8Create(void*, uint32_t version, std::unique_ptr<DirectInput8>* out) {
    if (out == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    out->reset();
    if (version < DIRECTINPUT_VERSION) {
        return DIERR_OLDDIRECTINPUTVERSION;
    }
    if (version > DIRECTINPUT_VERSION) {
        return DIERR_BETADIRECTINPUTVERSION;
    }
    std::unique_ptr<DirectInput8> input(new DirectInput8());
    // Controllers must go on reporting while another window has the focus, as a background device does.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    input->joysticksStarted_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!input->joysticksStarted_) {
        // The new object is destroyed on this return, and joysticksStarted_ being false keeps its
        // destructor from quitting a subsystem it did not start.
        return DIERR_GENERIC;
    }
    StartEventHook();
    *out = std::move(input);
    return DI_OK;
}

// The keyboard comes first, then the controllers in SDL's order. The record handed to the callback
// is a local, so a callback that wants to keep it must copy it. Stopping early still returns
// DI_OK, as does a device type that matches nothing.
HRESULT DirectInput8::EnumDevices(uint32_t devType, EnumDevicesCallback callback, void* reference, uint32_t) {
    if (callback == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    const bool keyboards = devType == DI8DEVCLASS_ALL || devType == DI8DEVTYPE_KEYBOARD;
    const bool controllers = devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL;
    if (keyboards) {
        const DIDEVICEINSTANCEA instance = KeyboardInstance();
        if (callback(&instance, reference) == DIENUM_STOP) {
            return DI_OK;
        }
    }
    if (controllers) {
        // Every listed joystick is attached: SDL lists only those.
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            const DIDEVICEINSTANCEA instance = ControllerInstance(i);
            if (callback(&instance, reference) == DIENUM_STOP) {
                break;
            }
        }
    }
    return DI_OK;
}

// Accepts the instance GUIDs that EnumDevices reports, not product GUIDs, except for the keyboard,
// where the two are equal. The caller's pointer is null after any failure past the first check.
HRESULT DirectInput8::CreateDevice(const GUID& instance, std::unique_ptr<DirectInputDevice8>* device) {
    if (device == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    device->reset();
    if (instance == GUID_SysKeyboard) {
        *device = std::make_unique<DirectInputDevice8>(std::make_unique<KeyboardBackend>());
        return DI_OK;
    }
    const int index = FindController(instance);
    if (index < 0) {
        return DIERR_DEVICENOTREG;
    }
    auto backend = std::make_unique<JoystickBackend>(ControllerInstance(index), index);
    // The controller may have gone or failed to open since the lookup; returning here destroys the
    // backend, which unregisters its listener.
    if (backend->Lost()) {
        return DIERR_DEVICENOTREG;
    }
    *device = std::make_unique<DirectInputDevice8>(std::move(backend));
    return DI_OK;
}

DirectInputDevice8::DirectInputDevice8(std::unique_ptr<DeviceBackend> backend)
    : backend_(std::move(backend)) {}

// Defined here because destroying the owned backend needs the complete DeviceBackend type.
DirectInputDevice8::~DirectInputDevice8() = default;

HRESULT DirectInputDevice8::SetCooperativeLevel(WindowHandle window, uint32_t flags) {
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    const uint32_t sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const uint32_t focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Exactly one sharing flag is required, so both and neither are refused. For focus only the
    // pair is refused; giving neither flag is accepted.
    if ((sharing != DISCL_EXCLUSIVE && sharing != DISCL_NONEXCLUSIVE) ||
        focus == (DISCL_FOREGROUND | DISCL_BACKGROUND)) {
        return DIERR_INVALIDPARAM;
    }
    if (window != nullptr && !IsWindow(window)) {
        return E_HANDLE;
    }
    cooperativeFlags_ = flags;
    return DI_OK;
}

HRESULT DirectInputDevice8::SetDataFormat(const DIDATAFORMAT& format) {
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    // The expected format follows from the kind of device, so a keyboard format on a joystick is
    // refused by its size.
    const DIDATAFORMAT& expected = backend_->IsKeyboard() ? c_dfDIKeyboard : c_dfDIJoystick;
    if (format.dwDataSize != expected.dwDataSize) {
        return DIERR_INVALIDPARAM;
    }
    // Points at the constant of this module and not at the caller's object, which may therefore be
    // short-lived.
    format_ = &expected;
    return DI_OK;
}

// The caller must fill in dwSize beforehand. Neither a data format nor acquisition is needed, so
// an unplugged controller can be queried too.
HRESULT DirectInputDevice8::GetCapabilities(DIDEVCAPS* caps) {
    if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) {
        return DIERR_INVALIDPARAM;
    }
    *caps = DIDEVCAPS{};
    backend_->Capabilities(caps);
    return DI_OK;
}

HRESULT DirectInputDevice8::Acquire() {
    if (format_ == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    // A device that is still marked acquired but has been lost goes on to Open, which is how a
    // replugged controller comes back without an Unacquire.
    if (acquired_ && !backend_->Lost()) {
        return DI_NOEFFECT;
    }
    // Cleared before the attempt, so that a failed Open leaves the device unacquired.
    acquired_ = false;
    if (!backend_->Open()) {
        return DIERR_UNPLUGGED;
    }
    acquired_ = true;
    return DI_OK;
}

HRESULT DirectInputDevice8::Unacquire() {
    if (!acquired_) {
        return DI_NOEFFECT;
    }
    // Only the flag changes. The joystick stays open, so the next Acquire finds it ready if it is
    // still attached.
    acquired_ = false;
    return DI_OK;
}

HRESULT DirectInputDevice8::Poll() {
    if (!acquired_) {
        return DIERR_NOTACQUIRED;
    }
    if (backend_->Lost()) {
        // Dropping the acquisition means the loss is reported once; later calls return
        // DIERR_NOTACQUIRED until Acquire succeeds.
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    if (backend_->IsKeyboard()) {
        return DI_NOEFFECT;
    }
    backend_->Refresh();
    return DI_OK;
}

// Does not refresh anything itself: a controller's values are those of SDL's latest update,
// normally from Poll. Arguments are checked before acquisition, so a wrong size gives
// DIERR_INVALIDPARAM even on an unacquired device.
HRESULT DirectInputDevice8::GetDeviceState(uint32_t size, void* data) {
    if (data == nullptr || format_ == nullptr || size != format_->dwDataSize) {
        return DIERR_INVALIDPARAM;
    }
    if (!acquired_) {
        return DIERR_NOTACQUIRED;
    }
    if (backend_->Lost()) {
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    backend_->Read(data);
    return DI_OK;
}

HRESULT DirectInputDevice8::GetProperty(uint32_t property, DIPROPHEADER* header) {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) {
        return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_RANGE) {
        // The stated size shows that a whole DIPROPRANGE stands behind the header, which the cast
        // below depends on.
        if (header->dwSize != sizeof(DIPROPRANGE)) {
            return DIERR_INVALIDPARAM;
        }
        // A range belongs to one axis, named by its byte offset in the joystick state. A keyboard
        // has no axes and fails here for any offset.
        if (header->dwHow != DIPH_BYOFFSET || !backend_->HasAxisAtOffset(header->dwObj)) {
            return DIERR_OBJECTNOTFOUND;
        }
        // The header is the first member of the range record the caller passed.
        auto* range = reinterpret_cast<DIPROPRANGE*>(header);
        range->lMin = kAxisMinimum;
        range->lMax = kAxisMaximum;
        return DI_OK;
    }
    if (property == DIPROP_DEADZONE) {
        // The dead zone is held once for the whole device, so asking for a single axis is refused.
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        reinterpret_cast<DIPROPDWORD*>(header)->dwData = deadZone_;
        return DI_OK;
    }
    return DIERR_UNSUPPORTED;
}

HRESULT DirectInputDevice8::SetProperty(uint32_t property, const DIPROPHEADER* header) {
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) {
        return DIERR_INVALIDPARAM;
    }
    if (property == DIPROP_DEADZONE) {
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        const uint32_t value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // The limit itself is allowed: 10000 is stored, while 10001 is refused and the earlier
        // value stays.
        if (value > 10000) {
            return DIERR_INVALIDPARAM;
        }
        deadZone_ = value;
        return DI_OK;
    }
    return DIERR_UNSUPPORTED;
}

// Copies the record taken when the device was created, so it works without acquisition and after
// the controller is unplugged.
HRESULT DirectInputDevice8::GetDeviceInfo(DIDEVICEINSTANCEA* instance) {
    if (instance == nullptr) {
        return DIERR_INVALIDPARAM;
    }
    *instance = backend_->Instance();
    return DI_OK;
}

// Null for a keyboard, for an unacquired device and for a lost joystick. The backend keeps
// ownership, so the caller must not close the handle or hold it past a new Acquire or the device's
// destruction.
void* DirectInputDevice8::NativeJoystick() const {
    return acquired_ ? backend_->Native() : nullptr;
}

} // namespace platform::input
