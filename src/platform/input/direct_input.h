#pragma once

#include <cstdint>
#include <memory>

#include "platform/window/window.h"

// The input side of the platform layer in the shape the game's input manager was written against: an input
// interface that enumerates and creates devices, the system keyboard read as a 256-byte state keyed by the
// keyboard scan codes the game uses, and game controllers read as an 80-byte joystick state. SDL2 backs
// it: the keyboard state follows the SDL key events that the window layer's queue takes (its native event
// hook), controllers are SDL joysticks. Main thread only. Nothing of SDL shows here.
//
// Headless: the keyboard always exists (it reads nothing until keys are pressed); with no joystick
// attached the controller enumeration is simply empty.
namespace platform::input {

using HRESULT = int32_t;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;
// Poll on a device that does not need polling.
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = static_cast<HRESULT>(0x80070481u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);

constexpr bool Succeeded(HRESULT result) {
    return result >= 0;
}
constexpr bool Failed(HRESULT result) {
    return result < 0;
}

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

// Device types and classes for EnumDevices and the type word of instances and capabilities.
constexpr uint32_t DI8DEVCLASS_ALL = 0;
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DI8DEVTYPE_KEYBOARD = 0x13;
constexpr uint32_t DI8DEVTYPE_JOYSTICK = 0x14;
constexpr uint32_t DI8DEVTYPE_GAMEPAD = 0x15;
constexpr uint32_t DI8DEVTYPE_DRIVING = 0x16;
constexpr uint32_t DI8DEVTYPE_FLIGHT = 0x17;
// Subtype of the keyboard: the enhanced 101/102-key keyboard.
constexpr uint32_t DI8DEVTYPEKEYBOARD_PCENH = 4;

constexpr uint32_t DIEDFL_ALLDEVICES = 0;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 1;

constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;

constexpr uint32_t DISCL_EXCLUSIVE = 0x01;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x02;
constexpr uint32_t DISCL_FOREGROUND = 0x04;
constexpr uint32_t DISCL_BACKGROUND = 0x08;
constexpr uint32_t DISCL_NOWINKEY = 0x10;

constexpr uint32_t DIDC_ATTACHED = 0x00000001;
constexpr uint32_t DIDC_POLLEDDEVICE = 0x00000002;
constexpr uint32_t DIDC_FORCEFEEDBACK = 0x00000100;

// How a property names its object.
constexpr uint32_t DIPH_DEVICE = 0;
constexpr uint32_t DIPH_BYOFFSET = 1;

// Properties.
constexpr uint32_t DIPROP_RANGE = 4;
constexpr uint32_t DIPROP_DEADZONE = 5;

// Data offsets of the joystick state.
constexpr uint32_t DIJOFS_X = 0;
constexpr uint32_t DIJOFS_Y = 4;
constexpr uint32_t DIJOFS_Z = 8;
constexpr uint32_t DIJOFS_RX = 12;
constexpr uint32_t DIJOFS_RY = 16;
constexpr uint32_t DIJOFS_RZ = 20;
constexpr uint32_t DIJOFS_SLIDER(int n) {
    return 24 + 4 * static_cast<uint32_t>(n);
}
constexpr uint32_t DIJOFS_POV(int n) {
    return 32 + 4 * static_cast<uint32_t>(n);
}
constexpr uint32_t DIJOFS_BUTTON(int n) {
    return 48 + static_cast<uint32_t>(n);
}

// The reading of a centred (or absent) point-of-view hat: all bits set.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
// Every controller axis reports this range, a centred stick the middle of it.
constexpr int32_t kAxisMinimum = 0;
constexpr int32_t kAxisMaximum = 65535;

struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
bool operator==(const GUID& a, const GUID& b);

// The system keyboard's instance.
extern const GUID GUID_SysKeyboard;

struct DIDEVICEINSTANCEA {
    uint32_t dwSize = 0;
    // Stable for a controller while it stays plugged into the same position among identical controllers,
    // so a controller unplugged and plugged in again is found again.
    GUID guidInstance;
    GUID guidProduct;
    uint32_t dwDevType = 0;
    char tszInstanceName[260] = {};
    char tszProductName[260] = {};
    GUID guidFFDriver;
    uint16_t wUsagePage = 0;
    uint16_t wUsage = 0;
};

struct DIDEVCAPS {
    uint32_t dwSize = 44;
    uint32_t dwFlags = 0;
    uint32_t dwDevType = 0;
    uint32_t dwAxes = 0;
    uint32_t dwButtons = 0;
    uint32_t dwPOVs = 0;
    uint32_t dwFFSamplePeriod = 0;
    uint32_t dwFFMinTimeResolution = 0;
    uint32_t dwFirmwareRevision = 0;
    uint32_t dwHardwareRevision = 0;
    uint32_t dwFFDriverVersion = 0;
};

// The 80-byte state of c_dfDIJoystick: axes X, Y, Z, RX, RY, RZ and two sliders in kAxisMinimum..
// kAxisMaximum (0 for an axis the controller lacks), four hats in hundredths of a degree clockwise from
// up (kPovCentred when centred or absent), 32 buttons with bit 7 set while down.
struct DIJOYSTATE {
    int32_t lX = 0;
    int32_t lY = 0;
    int32_t lZ = 0;
    int32_t lRx = 0;
    int32_t lRy = 0;
    int32_t lRz = 0;
    int32_t rglSlider[2] = {};
    uint32_t rgdwPOV[4] = {};
    uint8_t rgbButtons[32] = {};
};
static_assert(sizeof(DIJOYSTATE) == 80, "the joystick state is 80 bytes");

struct DIPROPHEADER {
    uint32_t dwSize = 0;
    uint32_t dwHeaderSize = sizeof(DIPROPHEADER);
    uint32_t dwObj = 0;
    uint32_t dwHow = DIPH_DEVICE;
};
struct DIPROPDWORD {
    DIPROPHEADER diph{sizeof(DIPROPDWORD)};
    uint32_t dwData = 0;
};
struct DIPROPRANGE {
    DIPROPHEADER diph{sizeof(DIPROPRANGE)};
    int32_t lMin = 0;
    int32_t lMax = 0;
};

// A data format: the size of the state GetDeviceState delivers.
struct DIDATAFORMAT {
    uint32_t dwDataSize = 0;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIJoystick;

class DirectInputDevice8;

// The enumeration callback: called once per device with the caller's reference; DIENUM_STOP ends it.
using EnumDevicesCallback = int (*)(const DIDEVICEINSTANCEA* instance, void* reference);

// The input interface. Creating it starts SDL's joystick subsystem; destroying it stops it again.
class DirectInput8 {
public:
    ~DirectInput8();
    DirectInput8(const DirectInput8&) = delete;
    DirectInput8& operator=(const DirectInput8&) = delete;

    // Keyboards (type DI8DEVTYPE_KEYBOARD or class DI8DEVCLASS_ALL): the one system keyboard. Game
    // controllers (class DI8DEVCLASS_GAMECTRL or DI8DEVCLASS_ALL): every attached SDL joystick, in SDL's
    // device order. DIERR_INVALIDPARAM without a callback.
    HRESULT EnumDevices(uint32_t devType, EnumDevicesCallback callback, void* reference, uint32_t flags);
    // The device of an enumerated instance. DIERR_DEVICENOTREG when no attached device has that instance.
    HRESULT CreateDevice(const GUID& instance, std::unique_ptr<DirectInputDevice8>* device);

private:
    friend HRESULT DirectInput8Create(void* instance, uint32_t version, std::unique_ptr<DirectInput8>* out);
    DirectInput8() = default;
    bool joysticksStarted_ = false;
};

// Creates the input interface for a program instance (any value; the layer has no use for it). Versions
// other than DIRECTINPUT_VERSION are refused as the system refuses them; DIERR_GENERIC when SDL's joystick
// subsystem cannot start.
HRESULT DirectInput8Create(void* instance, uint32_t version, std::unique_ptr<DirectInput8>* out);

class DeviceBackend;

// A keyboard or a game controller. Reading needs a data format and acquisition. A controller that is
// unplugged loses acquisition: its next read gives DIERR_INPUTLOST, Acquire gives DIERR_UNPLUGGED until the
// same controller is plugged in again, then succeeds and reads go on. The cooperative level's foreground
// flag is accepted but not enforced: the game itself stops reading the keyboard without the focus.
class DirectInputDevice8 {
public:
    explicit DirectInputDevice8(std::unique_ptr<DeviceBackend> backend);
    ~DirectInputDevice8();
    DirectInputDevice8(const DirectInputDevice8&) = delete;
    DirectInputDevice8& operator=(const DirectInputDevice8&) = delete;

    // Exactly one of DISCL_EXCLUSIVE and DISCL_NONEXCLUSIVE and at most one of DISCL_FOREGROUND and
    // DISCL_BACKGROUND, else DIERR_INVALIDPARAM; E_HANDLE for a window that no longer exists (null is
    // accepted); DIERR_ACQUIRED while acquired.
    HRESULT SetCooperativeLevel(WindowHandle window, uint32_t flags);
    // DIERR_INVALIDPARAM for a format that does not fit the device kind, DIERR_ACQUIRED while acquired.
    HRESULT SetDataFormat(const DIDATAFORMAT& format);
    HRESULT GetCapabilities(DIDEVCAPS* caps);
    // DI_NOEFFECT when already acquired; DIERR_INVALIDPARAM without a data format.
    HRESULT Acquire();
    // DI_NOEFFECT when not acquired.
    HRESULT Unacquire();
    // Controllers: takes the newest reading from SDL. DIERR_NOTACQUIRED / DIERR_INPUTLOST as for reads.
    HRESULT Poll();
    // size must be the data format's size. DIERR_NOTACQUIRED when not acquired, DIERR_INPUTLOST when the
    // device went away since it was acquired.
    HRESULT GetDeviceState(uint32_t size, void* data);
    // DIPROP_RANGE of a controller axis (by offset): kAxisMinimum..kAxisMaximum; DIERR_OBJECTNOTFOUND for an
    // axis the controller lacks or any other object; DIERR_UNSUPPORTED for other properties.
    HRESULT GetProperty(uint32_t property, DIPROPHEADER* header);
    // DIPROP_DEADZONE of the whole device is stored (the readings are never cut by it); other properties
    // give DIERR_UNSUPPORTED.
    HRESULT SetProperty(uint32_t property, const DIPROPHEADER* header);
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance);

    // The SDL_Joystick under a controller while it is plugged in and acquired, for the force-feedback
    // backend; null for the keyboard.
    void* NativeJoystick() const;

private:
    std::unique_ptr<DeviceBackend> backend_;
    const DIDATAFORMAT* format_ = nullptr;
    uint32_t cooperativeFlags_ = 0;
    uint32_t deadZone_ = 0;
    bool acquired_ = false;
};

} // namespace platform::input
