/*
 * Plays effects described in DirectInput terms through SDL's haptic API. Open finds the joystick
 * behind an input device, opens its haptic side and wraps both in a device object, whose
 * CreateEffect converts a DIEFFECT into an SDL record. That record stays in the effect object
 * until Download, or a Start that finds it not yet downloaded, hands it to SDL and gets an id, by
 * which the effect is then run, updated, stopped and destroyed. The device and its effects share
 * one SdlHaptic, so the SDL handle closes when the last of them goes. SDL failures come back as
 * DIERR codes.
 */
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/input/haptic.h"

namespace platform::input {

namespace {

// Axes the SDL direction and condition records can name: x, y and z.
constexpr int kSdlAxes = 3;
// Axes of a controller's input state: X, Y, Z, RX, RY, RZ and two sliders.
constexpr int kControllerAxes = 8;

// An open SDL haptic device, shared by the device object and its effects so that an effect released
// after its device never touches a closed one. Holds SDL's haptic subsystem while it lives.
struct SdlHaptic {
    SdlHaptic() = default;
    ~SdlHaptic() {
        // Null when Open gave up before a handle was opened; then only the subsystem is given
        // back.
        if (haptic != nullptr) {
            SDL_HapticClose(haptic);
        }
        // Comes after the close, which still needs the subsystem. SDL counts the starts of a
        // subsystem, so this undoes just the one made in Open.
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    SdlHaptic(const SdlHaptic&) = delete;
    SdlHaptic& operator=(const SdlHaptic&) = delete;

    SDL_Haptic* haptic = nullptr;
    // The bits SDL_HapticQuery gave: the effect types the device plays and abilities such as gain,
    // autocenter and pause.
    unsigned int features = 0;
    int axes = 0;
};

// The value serves twice: as the type field of SDL's record and as the feature bit that Plays
// looks for. 0 means SDL has no such effect.
uint16_t SdlTypeOf(HapticEffectKind kind) {
    switch (kind) {
    case HapticEffectKind::ConstantForce:
        return SDL_HAPTIC_CONSTANT;
    case HapticEffectKind::Sine:
        return SDL_HAPTIC_SINE;
    case HapticEffectKind::Square:
        return 0; // SDL has no square wave
    case HapticEffectKind::Triangle:
        return SDL_HAPTIC_TRIANGLE;
    case HapticEffectKind::SawtoothUp:
        return SDL_HAPTIC_SAWTOOTHUP;
    case HapticEffectKind::SawtoothDown:
        return SDL_HAPTIC_SAWTOOTHDOWN;
    case HapticEffectKind::Spring:
        return SDL_HAPTIC_SPRING;
    case HapticEffectKind::Damper:
        return SDL_HAPTIC_DAMPER;
    case HapticEffectKind::Friction:
        return SDL_HAPTIC_FRICTION;
    }
    return 0;
}

// Signed levels -10000..10000 to SDL's -32767..32767.
int16_t ToSdlLevel(int64_t level) {
    // The 64-bit parameter lets a huge unsigned magnitude clamp to the top instead of turning
    // negative. 5000 becomes 5000 * 32767 / 10000 = 16383, and -10000 becomes -32767.
    level = std::clamp<int64_t>(level, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
    return static_cast<int16_t>(level * 32767 / DI_FFNOMINALMAX);
}

// Unsigned levels 0..10000 to 0..top.
uint16_t ToSdlUnsigned(uint32_t level, uint32_t top) {
    // Clamping before the multiplication keeps it within 32 bits: the largest product is 10000 *
    // 65535 = 655350000. A level of 2500 with top 0xFFFF gives 16383.
    return static_cast<uint16_t>(std::min<uint32_t>(level, DI_FFNOMINALMAX) * top / DI_FFNOMINALMAX);
}

// Microseconds to SDL's milliseconds.
uint32_t ToSdlLength(uint32_t microseconds) {
    // INFINITE has to be caught before the division, which would turn it into a finite 4294967 ms.
    return microseconds == INFINITE ? SDL_HAPTIC_INFINITY : microseconds / 1000;
}
uint16_t ToSdlShortTime(uint32_t microseconds) {
    // SDL keeps delays and envelope times in 16 bits. 70 seconds stops at 65535 ms here; a bare
    // cast would wrap it to 4464.
    return static_cast<uint16_t>(std::min<uint32_t>(microseconds / 1000, 0xFFFF));
}
// A period of 0 ms means nothing to SDL; the shortest it plays is 1 ms.
uint16_t ToSdlPeriod(uint32_t microseconds) {
    // Rounds to the nearest millisecond: 1499 gives 1 and 1500 gives 2. The sum is made in 64 bits
    // so that a period near the 32-bit limit cannot wrap.
    const uint64_t milliseconds = (static_cast<uint64_t>(microseconds) + 500) / 1000;
    return static_cast<uint16_t>(std::clamp<uint64_t>(milliseconds, 1, 0xFFFF));
}

// The controller axis an effect axis names (0 X, 1 Y, ...), -1 when it names none.
int AxisIndexOf(const DIEFFECT& effect, int k) {
    const uint32_t axis = effect.rgdwAxes[k];
    // Axes come either as object ids, with the index in the instance part, or as data offsets four
    // bytes apart, so offset 4 is axis 1. The caller keeps k below DIEFFECT::kMaxAxes.
    const uint32_t index = (effect.dwFlags & DIEFF_OBJECTIDS) != 0 ? DIDFT_GETINSTANCE(axis) : axis / 4;
    return index < static_cast<uint32_t>(kControllerAxes) ? static_cast<int>(index) : -1;
}

// SDL's record of an effect. Axes beyond what SDL can name (or the device drives) are left out.
SDL_HapticEffect ToSdlEffect(uint16_t sdlType, HapticEffectKind kind, const DIEFFECT& effect,
                             int hapticAxes) {
    SDL_HapticEffect out;
    // The record is a union whose members differ in size. Zeroing it all means that the fields not
    // set below, such as the condition slots of unnamed axes, hold 0.
    SDL_memset(&out, 0, sizeof(out));
    out.type = sdlType;
    SDL_HapticDirection direction;
    SDL_memset(&direction, 0, sizeof(direction));
    direction.type = SDL_HAPTIC_CARTESIAN;
    // Bounds the writes into SDL's three-entry arrays and leaves out axes the device does not
    // drive.
    const int usable = std::min(hapticAxes, kSdlAxes);
    const int axisCount = std::clamp(effect.cAxes, 0, DIEFFECT::kMaxAxes);
    for (int k = 0; k < axisCount; ++k) {
        const int axis = AxisIndexOf(effect, k);
        if (axis >= 0 && axis < usable) {
            // Stored by controller axis and not by position in the effect. On a device with two
            // haptic axes, an effect over offsets 4 and 8 puts its first component in dir[1] and
            // drops the second. No scaling is needed, since only the ratio of Cartesian components
            // counts for SDL.
            direction.dir[axis] = effect.rglDirection[k];
        }
    }
    const uint32_t length = ToSdlLength(effect.dwDuration);
    const uint16_t delay = ToSdlShortTime(effect.dwStartDelay);
    // Without an envelope the attack and fade times are 0, so the effect runs at its plain level
    // from start to end.
    const uint16_t attackLength = effect.hasEnvelope ? ToSdlShortTime(effect.envelope.dwAttackTime) : 0;
    const uint16_t attackLevel = effect.hasEnvelope ? ToSdlUnsigned(effect.envelope.dwAttackLevel, 32767) : 0;
    const uint16_t fadeLength = effect.hasEnvelope ? ToSdlShortTime(effect.envelope.dwFadeTime) : 0;
    const uint16_t fadeLevel = effect.hasEnvelope ? ToSdlUnsigned(effect.envelope.dwFadeLevel, 32767) : 0;

    // The kind decides which member of the union is filled, so it must agree with sdlType; SDL
    // reads the member that the type names.
    if (kind == HapticEffectKind::ConstantForce) {
        SDL_HapticConstant& c = out.constant;
        c.type = sdlType;
        c.direction = direction;
        c.length = length;
        c.delay = delay;
        c.level = ToSdlLevel(effect.constantForce.lMagnitude);
        c.attack_length = attackLength;
        c.attack_level = attackLevel;
        c.fade_length = fadeLength;
        c.fade_level = fadeLevel;
    } else if (IsPeriodicKind(kind)) {
        SDL_HapticPeriodic& p = out.periodic;
        p.type = sdlType;
        p.direction = direction;
        p.length = length;
        p.delay = delay;
        p.period = ToSdlPeriod(effect.periodic.dwPeriod);
        p.magnitude = ToSdlLevel(effect.periodic.dwMagnitude);
        p.offset = ToSdlLevel(effect.periodic.lOffset);
        // Phase is in hundredths of a degree and a full turn is 36000, so 45000 becomes 9000, a
        // quarter turn.
        p.phase = static_cast<uint16_t>(effect.periodic.dwPhase % 36000);
        p.attack_length = attackLength;
        p.attack_level = attackLevel;
        p.fade_length = fadeLength;
        p.fade_level = fadeLevel;
    } else {
        SDL_HapticCondition& c = out.condition;
        c.type = sdlType;
        c.direction = direction;
        c.length = length;
        c.delay = delay;
        for (int k = 0; k < axisCount; ++k) {
            const int axis = AxisIndexOf(effect, k);
            if (axis < 0 || axis >= usable) {
                continue;
            }
            // Conditions are listed in the order of the effect's axes, so entry k belongs to the
            // axis that rgdwAxes[k] names. The positive side goes to SDL's right fields and the
            // negative side to its left ones.
            const DICONDITION& condition = effect.conditions[k];
            c.right_sat[axis] = ToSdlUnsigned(condition.dwPositiveSaturation, 0xFFFF);
            c.left_sat[axis] = ToSdlUnsigned(condition.dwNegativeSaturation, 0xFFFF);
            c.right_coeff[axis] = ToSdlLevel(condition.lPositiveCoefficient);
            c.left_coeff[axis] = ToSdlLevel(condition.lNegativeCoefficient);
            // A negative dead band is raised to 0 before the cast; as an unsigned number -1 would
            // be huge and end up as the full range.
            c.deadband[axis] = ToSdlUnsigned(static_cast<uint32_t>(std::max(condition.lDeadBand, 0)), 0xFFFF);
            c.center[axis] = ToSdlLevel(condition.lOffset);
        }
    }
    return out;
}

// An effect is either off the device (id_ is -1) or on it (id_ is 0 or more). Download and Unload
// move it between the two, and calls that find nothing to do answer DI_NOEFFECT.
class SdlHapticEffect final : public HapticEffect {
public:
    // Only builds the record; SDL hears of the effect at Download or Start.
    SdlHapticEffect(std::shared_ptr<SdlHaptic> haptic, uint16_t sdlType, HapticEffectKind kind,
                    const DIEFFECT& effect)
        : haptic_(std::move(haptic)), sdlType_(sdlType), kind_(kind),
          effect_(ToSdlEffect(sdlType, kind, effect, haptic_->axes)) {}
    // The body runs before haptic_ lets go of its share, so the SDL device is still open when the
    // effect is destroyed on it.
    ~SdlHapticEffect() override { Unload(); }
    SdlHapticEffect(const SdlHapticEffect&) = delete;
    SdlHapticEffect& operator=(const SdlHapticEffect&) = delete;

    HRESULT Download() override {
        if (id_ >= 0) {
            return DI_NOEFFECT;
        }
        id_ = SDL_HapticNewEffect(haptic_->haptic, &effect_);
        if (id_ < 0) {
            // Brings a failure back to the one off-device value, so a later Download or Start
            // tries again.
            id_ = -1;
            return DIERR_GENERIC;
        }
        return DI_OK;
    }

    HRESULT Start(uint32_t iterations, uint32_t) override {
        // Starting an effect that is not on the device downloads it first, so callers may skip
        // Download. The start flags are ignored.
        if (id_ < 0 && Failed(Download())) {
            return DIERR_GENERIC;
        }
        const uint32_t times = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
        return SDL_HapticRunEffect(haptic_->haptic, id_, times) == 0 ? DI_OK : DIERR_GENERIC;
    }

    HRESULT Stop() override {
        if (id_ < 0) {
            return DI_NOEFFECT;
        }
        return SDL_HapticStopEffect(haptic_->haptic, id_) == 0 ? DI_OK : DIERR_GENERIC;
    }

    // SDL takes the whole record each time, so every part is sent whatever the flags name; an effect that is
    // playing goes on playing with the new values.
    HRESULT SetParameters(const DIEFFECT& effect, uint32_t flags) override {
        // The record is rebuilt even while the effect is off the device, so that the next Download
        // sends the new values.
        effect_ = ToSdlEffect(sdlType_, kind_, effect, haptic_->axes);
        if (id_ >= 0 && SDL_HapticUpdateEffect(haptic_->haptic, id_, &effect_) < 0) {
            return DIERR_GENERIC;
        }
        // DIEP_START plays the effect once, and through Start it also downloads an effect that was
        // not on the device.
        if ((flags & DIEP_START) != 0) {
            return Start(1, 0);
        }
        return DI_OK;
    }

    HRESULT Unload() override {
        if (id_ < 0) {
            return DI_NOEFFECT;
        }
        SDL_HapticDestroyEffect(haptic_->haptic, id_);
        id_ = -1;
        return DI_OK;
    }

private:
    // Must stay declared before effect_: members are initialised in declaration order, and
    // building effect_ reads haptic_->axes.
    std::shared_ptr<SdlHaptic> haptic_;
    // Type and kind of the wave that really plays, which may differ from the one asked of
    // CreateEffect. SetParameters rebuilds from them, so an update keeps the substitute wave.
    uint16_t sdlType_;
    HapticEffectKind kind_;
    SDL_HapticEffect effect_;
    // SDL's effect id while the effect is on the device.
    int id_ = -1;
};

class SdlHapticDevice final : public HapticDevice {
public:
    // The axis count is clamped to 0..8, so the negative count SDL gives on an error means no
    // axes.
    SdlHapticDevice(SdlHapticBackend* backend, DirectInputDevice8* input, std::shared_ptr<SdlHaptic> haptic,
                    int joystickAxes)
        : backend_(backend), input_(input), haptic_(std::move(haptic)),
          axes_(std::clamp(joystickAxes, 0, kControllerAxes)) {}

    // Holds without a test because Open makes a device only after SDL has opened its haptic side.
    bool HasForceFeedback() const override { return true; }

    HRESULT GetObjectInfo(uint32_t offset, HapticObjectInfo* object) override {
        if (object == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        if (offset % 4 != 0 || offset / 4 >= static_cast<uint32_t>(axes_)) {
            return DIERR_OBJECTNOTFOUND;
        }
        *object = AxisInfo(static_cast<int>(offset / 4));
        return DI_OK;
    }

    HRESULT EnumObjects(EnumHapticObjectsCallback callback, void* reference, uint32_t objectTypes) override {
        if (callback == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        // This device lists nothing but axes, so a request for other object types succeeds without
        // a callback.
        if ((objectTypes & DIDFT_AXIS) == 0) {
            return DI_OK;
        }
        for (int axis = 0; axis < axes_; ++axis) {
            const HapticObjectInfo object = AxisInfo(axis);
            if (callback(&object, reference) == DIENUM_STOP) {
                break;
            }
        }
        return DI_OK;
    }

    // Acquisition belongs to the input device; the SDL haptic handle is open from Open onwards and
    // takes no part in it.
    HRESULT Acquire() override { return input_->Acquire(); }
    HRESULT Unacquire() override { return input_->Unacquire(); }

    HRESULT SetGain(uint32_t gain) override {
        if ((haptic_->features & SDL_HAPTIC_GAIN) == 0) {
            return DIERR_UNSUPPORTED;
        }
        // Maps 0..10000 to SDL's 0..100 percent, rounding down: 5050 gives 50, and gains below 100
        // give 0.
        const int percent = static_cast<int>(std::min<uint32_t>(gain, DI_FFNOMINALMAX) / 100);
        return SDL_HapticSetGain(haptic_->haptic, percent) == 0 ? DI_OK : DIERR_GENERIC;
    }

    // A device without its own centring spring has none to switch off, so "off" succeeds there.
    HRESULT SetAutocenter(bool on) override {
        if ((haptic_->features & SDL_HAPTIC_AUTOCENTER) == 0) {
            return on ? DIERR_UNSUPPORTED : DI_OK;
        }
        return SDL_HapticSetAutocenter(haptic_->haptic, on ? 100 : 0) == 0 ? DI_OK : DIERR_GENERIC;
    }

    HRESULT SendForceFeedbackCommand(uint32_t command) override {
        // Pause and continue are the two commands carried out. Others are refused before the
        // feature test, so they get the same answer on every device.
        if (command != DISFFC_PAUSE && command != DISFFC_CONTINUE) {
            return DIERR_INVALIDPARAM;
        }
        if ((haptic_->features & SDL_HAPTIC_PAUSE) == 0) {
            return DIERR_UNSUPPORTED;
        }
        const int result =
            command == DISFFC_PAUSE ? SDL_HapticPause(haptic_->haptic) : SDL_HapticUnpause(haptic_->haptic);
        return result == 0 ? DI_OK : DIERR_GENERIC;
    }

    HRESULT CreateEffect(HapticEffectKind kind, const DIEFFECT& effect,
                         std::unique_ptr<HapticEffect>* out) override {
        if (out == nullptr) {
            return DIERR_INVALIDPARAM;
        }
        // Done before the remaining checks so that a refused creation leaves the caller with a
        // null effect.
        out->reset();
        if (effect.cAxes < 0 || effect.cAxes > DIEFFECT::kMaxAxes) {
            return DIERR_INVALIDPARAM;
        }
        HapticEffectKind played = kind;
        if (!Plays(kind)) {
            // One wave can take the place of another, but a constant force, spring, damper or
            // friction has no substitute here.
            if (!IsPeriodicKind(kind)) {
                return DIERR_UNSUPPORTED;
            }
            // The nearest wave this device plays: a sine first, then the other shapes.
            static constexpr HapticEffectKind kWaves[] = {HapticEffectKind::Sine, HapticEffectKind::Triangle,
                                                          HapticEffectKind::SawtoothUp,
                                                          HapticEffectKind::SawtoothDown};
            // The search takes the first match in list order. A square wave always comes this way,
            // since its SDL type is 0; on a device that plays sine and triangle it becomes a sine.
            const HapticEffectKind* found = std::find_if(std::begin(kWaves), std::end(kWaves),
                                                         [this](HapticEffectKind k) { return Plays(k); });
            if (found == std::end(kWaves)) {
                return DIERR_UNSUPPORTED;
            }
            played = *found;
            backend_->ReportStandIn(kind, played);
        }
        *out = std::make_unique<SdlHapticEffect>(haptic_, SdlTypeOf(played), played, effect);
        // Says only that the record was built. A device that has no room for the effect shows it
        // at Download or Start.
        return DI_OK;
    }

private:
    bool Plays(HapticEffectKind kind) const {
        const uint16_t type = SdlTypeOf(kind);
        return type != 0 && (haptic_->features & type) != 0;
    }

    // The haptic axes are the controller's first axes in order (a wheel's X, a pad's X and Y); SDL names
    // at most three.
    HapticObjectInfo AxisInfo(int axis) const {
        // With two haptic axes, axes 0 and 1 are reported as actuators and the rest as plain axes.
        const bool actuator = axis < std::min(haptic_->axes, kSdlAxes);
        HapticObjectInfo object;
        object.dwType = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<uint32_t>(axis)) |
                        (actuator ? DIDFT_FFACTUATOR : 0);
        object.dwOfs = static_cast<uint32_t>(axis) * 4;
        object.dwFlags = actuator ? DIDOI_FFACTUATOR : 0;
        return object;
    }

    // Not owned; CreateEffect reports substitutes through it, so the backend must outlive the
    // device.
    SdlHapticBackend* backend_;
    // Not owned; Acquire and Unacquire go through it, so the input device must outlive this one.
    DirectInputDevice8* input_;
    std::shared_ptr<SdlHaptic> haptic_;
    int axes_;
};

} // namespace

// The controller number is ignored: the joystick behind the input device decides which haptic
// device is opened. A null result means no force feedback.
std::unique_ptr<HapticDevice> SdlHapticBackend::Open(int, DirectInputDevice8* device) {
    if (device == nullptr) {
        return nullptr;
    }
    SDL_Joystick* joystick = static_cast<SDL_Joystick*>(device->NativeJoystick());
    if (joystick == nullptr) {
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) {
        // Open may run again and again without the subsystem; the flag keeps the message to one
        // per backend.
        if (!saidNoSubsystem_) {
            saidNoSubsystem_ = true;
            char line[256];
            std::snprintf(line, sizeof(line), "No force feedback: %s", SDL_GetError());
            Log(line);
        }
        return nullptr;
    }
    // From here the shared record holds the subsystem and gives it back when the last user goes.
    auto haptic = std::make_shared<SdlHaptic>();
    // SDL answers 1 for yes, 0 for no and a negative number for an error; the last two both end
    // here, and the shared record's destructor gives the subsystem back.
    if (SDL_JoystickIsHaptic(joystick) != 1) {
        return nullptr;
    }
    haptic->haptic = SDL_HapticOpenFromJoystick(joystick);
    if (haptic->haptic == nullptr) {
        return nullptr;
    }
    haptic->features = SDL_HapticQuery(haptic->haptic);
    // A negative count signals an error and is taken as 0, which leaves no axis marked as an
    // actuator.
    haptic->axes = std::max(SDL_HapticNumAxes(haptic->haptic), 0);
    return std::make_unique<SdlHapticDevice>(this, device, std::move(haptic), SDL_JoystickNumAxes(joystick));
}

void SdlHapticBackend::ReportStandIn(HapticEffectKind wanted, HapticEffectKind played) {
    // One flag for each pair of wanted and played kinds, so a substitution is logged once however
    // many effects use it. The reference lets the assignment below mark the table itself.
    uint8_t& said = said_[static_cast<int>(wanted)][static_cast<int>(played)];
    if (said != 0) {
        return;
    }
    said = 1;
    char line[128];
    std::snprintf(line, sizeof(line), "Force feedback: %s effects play as %s", HapticEffectKindName(wanted),
                  HapticEffectKindName(played));
    Log(line);
}

const char* HapticEffectKindName(HapticEffectKind kind) {
    switch (kind) {
    case HapticEffectKind::ConstantForce:
        return "constant force";
    case HapticEffectKind::Sine:
        return "sine";
    case HapticEffectKind::Square:
        return "square";
    case HapticEffectKind::Triangle:
        return "triangle";
    case HapticEffectKind::SawtoothUp:
        return "sawtooth up";
    case HapticEffectKind::SawtoothDown:
        return "sawtooth down";
    case HapticEffectKind::Spring:
        return "spring";
    case HapticEffectKind::Damper:
        return "damper";
    case HapticEffectKind::Friction:
        return "friction";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "unknown";
}

} // namespace platform::input
