#pragma once

#include <cstdint>
#include <memory>

#include "platform/input/direct_input.h"

// The force-feedback side of a game controller in the shape the game's force-feedback code was written
// against: effects described by an effect record (levels 0..10000, times in microseconds, axes named by
// data offset or object type with cartesian directions), created on a controller, downloaded, started,
// changed, stopped and released; the controller's gain, auto-centring and pause. A backend opens the
// force-feedback side of a controller: SdlHapticBackend plays the effects through SDL's haptic devices,
// RecordingHapticBackend (haptic_recording.h) records every call for tests. Main thread only. Nothing of
// SDL shows here.
namespace platform::input {

// The effect kinds, one per effect type the system creates.
enum class HapticEffectKind : int32_t {
    ConstantForce = 0,
    Sine = 1,
    Square = 2,
    Triangle = 3,
    SawtoothUp = 4,
    SawtoothDown = 5,
    Spring = 6,
    Damper = 7,
    Friction = 8,
};
constexpr int kHapticEffectKinds = 9;

constexpr bool IsPeriodicKind(HapticEffectKind kind) {
    return kind >= HapticEffectKind::Sine && kind <= HapticEffectKind::SawtoothDown;
}
constexpr bool IsConditionKind(HapticEffectKind kind) {
    return kind >= HapticEffectKind::Spring && kind <= HapticEffectKind::Friction;
}

// Durations and iteration counts: play for ever.
constexpr uint32_t INFINITE = 0xFFFFFFFFu;
// Full scale of levels, magnitudes, coefficients, saturations and gains.
constexpr int32_t DI_FFNOMINALMAX = 10000;
// No trigger button.
constexpr uint32_t DIEB_NOTRIGGER = 0xFFFFFFFFu;

// Effect record flags: how the axes are named, and the direction's coordinate system.
constexpr uint32_t DIEFF_OBJECTIDS = 0x01;
constexpr uint32_t DIEFF_OBJECTOFFSETS = 0x02;
constexpr uint32_t DIEFF_CARTESIAN = 0x10;

// SetParameters flags: which parts of the record change, and whether the effect starts.
constexpr uint32_t DIEP_DIRECTION = 0x00000040;
constexpr uint32_t DIEP_TYPESPECIFICPARAMS = 0x00000100;
constexpr uint32_t DIEP_START = 0x20000000;
constexpr uint32_t DIEP_NORESTART = 0x40000000;

// Commands of SendForceFeedbackCommand.
constexpr uint32_t DISFFC_PAUSE = 0x04;
constexpr uint32_t DISFFC_CONTINUE = 0x08;

// Object types as the axis enumeration reports them, and the object flag of an axis that has a motor.
constexpr uint32_t DIDFT_ABSAXIS = 0x00000002;
constexpr uint32_t DIDFT_AXIS = 0x00000003;
constexpr uint32_t DIDFT_FFACTUATOR = 0x01000000;
constexpr uint32_t DIDFT_MAKEINSTANCE(uint32_t n) {
    return (n & 0xFFFFu) << 8;
}
constexpr uint32_t DIDFT_GETINSTANCE(uint32_t type) {
    return (type >> 8) & 0xFFFFu;
}
constexpr uint32_t DIDOI_FFACTUATOR = 0x00000001;

// Type-specific parameters. Levels are -10000..10000 (magnitudes and saturations 0..10000), times and
// periods microseconds, phase hundredths of a degree.
struct DIPERIODIC {
    uint32_t dwMagnitude = 0;
    int32_t lOffset = 0;
    uint32_t dwPhase = 0;
    uint32_t dwPeriod = 0;
};

struct DICONDITION {
    int32_t lOffset = 0;
    int32_t lPositiveCoefficient = 0;
    int32_t lNegativeCoefficient = 0;
    uint32_t dwPositiveSaturation = 0;
    uint32_t dwNegativeSaturation = 0;
    int32_t lDeadBand = 0;
};

struct DICONSTANTFORCE {
    int32_t lMagnitude = 0;
};

struct DIENVELOPE {
    uint32_t dwAttackLevel = 0;
    uint32_t dwAttackTime = 0;
    uint32_t dwFadeLevel = 0;
    uint32_t dwFadeTime = 0;
};

// One effect's description. The type-specific parameters live in the record itself: the periodic part for
// the periodic kinds, one condition per axis for the condition kinds, the constant force for that kind.
struct DIEFFECT {
    static constexpr int kMaxAxes = 8;

    uint32_t dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    uint32_t dwDuration = INFINITE;
    uint32_t dwSamplePeriod = 0;
    uint32_t dwGain = DI_FFNOMINALMAX;
    uint32_t dwTriggerButton = DIEB_NOTRIGGER;
    uint32_t dwTriggerRepeatInterval = 0;
    // Axes 0..kMaxAxes: data offsets (DIEFF_OBJECTOFFSETS: 0 X, 4 Y, 8 Z, 12 RX, 16 RY, 20 RZ) or object
    // types from the axis enumeration (DIEFF_OBJECTIDS), each with its cartesian direction.
    int32_t cAxes = 0;
    uint32_t rgdwAxes[kMaxAxes] = {};
    int32_t rglDirection[kMaxAxes] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope;
    uint32_t dwStartDelay = 0;
    DIPERIODIC periodic;
    DICONDITION conditions[kMaxAxes];
    DICONSTANTFORCE constantForce;
};

// One axis of a controller as the axis enumeration and the object query report it.
struct HapticObjectInfo {
    uint32_t dwType = 0;
    uint32_t dwOfs = 0;
    uint32_t dwFlags = 0;
};

// Called once per axis with the caller's reference; DIENUM_STOP ends the enumeration.
using EnumHapticObjectsCallback = int (*)(const HapticObjectInfo* object, void* reference);

// An effect on a controller. Destroying it releases it (unloading it from the device first).
class HapticEffect {
public:
    virtual ~HapticEffect() = default;

    // Puts the effect on the device (Start does so too when it is not there yet).
    virtual HRESULT Download() = 0;
    // Plays it iterations times (INFINITE: until stopped); flags 0.
    virtual HRESULT Start(uint32_t iterations, uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
    // Takes a new description (DIEP_* says which parts changed); DIEP_START starts the effect afterwards.
    virtual HRESULT SetParameters(const DIEFFECT& effect, uint32_t flags) = 0;
    // Takes the effect off the device; it can be downloaded again.
    virtual HRESULT Unload() = 0;
};

// The force-feedback side of one game controller. It must be destroyed before the input device it was
// opened from; its effects may outlive it (they then do nothing).
class HapticDevice {
public:
    virtual ~HapticDevice() = default;

    // The controller can play effects (DIDC_FORCEFEEDBACK).
    virtual bool HasForceFeedback() const = 0;
    // The axis at a data offset: DI_OK with DIDOI_FFACTUATOR in the flags when a motor drives it;
    // DIERR_OBJECTNOTFOUND for an axis the controller lacks.
    virtual HRESULT GetObjectInfo(uint32_t offset, HapticObjectInfo* object) = 0;
    // Every axis of the controller in data-offset order (objectTypes DIDFT_AXIS).
    virtual HRESULT EnumObjects(EnumHapticObjectsCallback callback, void* reference,
                                uint32_t objectTypes) = 0;
    // Acquisition of the controller's input device (reading needs it; effects do not).
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Overall strength 0..10000.
    virtual HRESULT SetGain(uint32_t gain) = 0;
    // The device's own centring spring.
    virtual HRESULT SetAutocenter(bool on) = 0;
    // DISFFC_PAUSE or DISFFC_CONTINUE: every playing effect of the controller.
    virtual HRESULT SendForceFeedbackCommand(uint32_t command) = 0;
    // A new effect of that kind, not yet on the device. DIERR_UNSUPPORTED when the controller cannot play
    // the kind or anything near it; DIERR_INVALIDPARAM for a description it cannot take.
    virtual HRESULT CreateEffect(HapticEffectKind kind, const DIEFFECT& effect,
                                 std::unique_ptr<HapticEffect>* out) = 0;
};

// Where the trace lines of a backend go (the game passes one that writes its trace log).
using HapticLogFn = void (*)(const char* text);

class HapticBackend {
public:
    virtual ~HapticBackend() = default;
    // The force-feedback side of game controller 0 or 1 whose input device is given (null when the
    // controller has none); null when there is none.
    virtual std::unique_ptr<HapticDevice> Open(int controller, DirectInputDevice8* device) = 0;

    void SetLog(HapticLogFn log) { log_ = log; }

protected:
    void Log(const char* text) const {
        if (log_ != nullptr) {
            log_(text);
        }
    }

private:
    HapticLogFn log_ = nullptr;
};

// Effects through SDL's haptic devices, opened from the controller's SDL joystick. SDL has no square wave:
// a square wave plays as a sine. A controller that lacks a periodic wave plays the nearest one it has. Each
// such stand-in is said once per backend in its log. The backend must outlive the devices it opened.
class SdlHapticBackend final : public HapticBackend {
public:
    SdlHapticBackend() = default;
    std::unique_ptr<HapticDevice> Open(int controller, DirectInputDevice8* device) override;

    // Writes "what played as what" the first time that stand-in is used.
    void ReportStandIn(HapticEffectKind wanted, HapticEffectKind played);

private:
    // [wanted][played]: 1 once that stand-in was said.
    uint8_t said_[kHapticEffectKinds][kHapticEffectKinds] = {};
    bool saidNoSubsystem_ = false;
};

// The name of a kind ("sine", "constant force", ...), for log lines.
const char* HapticEffectKindName(HapticEffectKind kind);

} // namespace platform::input
