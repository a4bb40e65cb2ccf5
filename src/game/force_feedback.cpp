/*
 * Turns the state of the viewed car into effects on force feedback wheels and rumble pads.
 * CreateEffects opens the controllers, finds which axis serves steering, throttle and brake, and
 * fills a fixed set of effect slots from the player profile. After that, Update runs once per
 * frame: it gathers wheel speeds and surfaces into a Frame and lets the steering, engine, brake,
 * jolt and rumble slots adjust their running effects. Each slot's description holds the values
 * last sent, and new values are compared with them to decide whether the device is written again.
 * AddForces collects impacts between updates, the jolt uses their sum, and Update then clears it.
 */
#include "game/force_feedback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/trace_log.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"

namespace di = platform::input;

namespace {

// DirectInput's nominal maximum, 10000. Profile fractions are multiplied by it to become device
// units, so 0.25 is 2500.
constexpr int32_t kFull = di::DI_FFNOMINALMAX;
// Periods of the "off" vibration and the longest the vibrations play, microseconds.
constexpr int32_t kPeriodOff = 1000000;
constexpr int32_t kLongestSteeringPeriod = 2000000;
constexpr int32_t kLongestEnginePeriod = 1000000;
constexpr int32_t kLongestBrakePeriod = 2000000;
constexpr int32_t kLongestRumblePeriod = 2000000;
// "FFB Device Type" of a rumble pad.
constexpr int32_t kRumblePad = 3;
// Jolt durations, microseconds.
constexpr uint32_t kJoltDurationPad = 300000;
constexpr uint32_t kJoltDuration = 150000;
// Shorter than both durations, so a jolt holds its full strength for 200 ms on a pad and 50 ms
// elsewhere before it fades.
constexpr uint32_t kJoltFadeTime = 100000;
// Data offsets of the X and Y axes.
constexpr int32_t kOffsetX = 0;
constexpr int32_t kOffsetY = 4;
// The rotation rate (rad/s) a rumble pad's vibrations take as full scale.
constexpr float kPadFullSpeed = 300.0f;
// Engine speed (rad/s) where a rumble pad's engine vibration starts, and its slope up to full scale.
constexpr float kPadEngineIdle = 400.0f;
// Full scale is reached about 1450 rad/s above the start, at 1850 rad/s, since 1450 x 6.8965516 is
// about 10000.
constexpr float kPadEngineSlope = 6.8965516f;
// A front wheel on dry or wet road adds this much grip to the steering force; the base is kBaseGrip.
constexpr float kBaseGrip = 0.2f;
// Both front wheels on the road give 0.2 + 0.4 + 0.4 = 1, one gives 0.6, and none leaves the base
// of 0.2.
constexpr float kRoadGrip = 0.4f;
// How much each wheel on a rumble strip pulls the wheel towards its side.
constexpr float kRumblePull[ForceFeedbackCar::kWheels] = {1.0f, -1.0f, 0.25f, -0.25f};

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void TraceHapticLine(const char* text) {
    TRACE(1, "%s", text);
}

// Float to integer by truncation; values beyond the 32-bit range (and NaN) are pinned instead of being
// undefined.
int32_t Trunc(double value) {
    // NaN is the one value unequal to itself. It has to be caught first, because both range
    // comparisons below are false for it and it would reach the cast.
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Takes 64 bits so that a wide value is limited before it is narrowed.
int32_t ClampInt(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

// Widened first because the magnitude of INT32_MIN, which Trunc can return, does not fit in 32
// bits. It becomes INT32_MAX.
int32_t AbsInt(int32_t value) {
    return ClampInt(std::llabs(static_cast<int64_t>(value)), 0, INT32_MAX);
}

// The update threshold of a slot: the entry's integer part in full-scale units, so any threshold below 1
// makes every change count.
int64_t Threshold(float entry) {
    // An entry of 2.5 gives 2 x 10000 = 20000, and 0.9 gives 0.
    return static_cast<int64_t>(Trunc(entry)) * kFull;
}

// Any value outside 1 to 4, 0 included, plays as a sine.
di::HapticEffectKind WaveKind(int32_t waveType) {
    switch (waveType) {
    case 1:
        return di::HapticEffectKind::Square;
    case 2:
        return di::HapticEffectKind::Triangle;
    case 3:
        return di::HapticEffectKind::SawtoothUp;
    case 4:
        return di::HapticEffectKind::SawtoothDown;
    default:
        return di::HapticEffectKind::Sine;
    }
}

// The base must not be negative, as a root or a fractional power of it would be NaN.
// UpdateSteering passes the magnitude and puts the sign back afterwards.
double Power(double base, float exponent) {
    if (exponent == 0.5f) {
        return std::sqrt(base);
    }
    if (exponent == 2.0f) {
        return base * base;
    }
    return std::pow(base, static_cast<double>(exponent));
}

void SetOneAxis(di::DIEFFECT& effect, int32_t offset, int32_t direction) {
    effect.cAxes = 1;
    effect.rgdwAxes[0] = static_cast<uint32_t>(offset);
    effect.rglDirection[0] = direction;
}

// The directions are starting values: UpdateJolt writes both again before each jolt.
void SetTwoAxes(di::DIEFFECT& effect, int32_t offset0, int32_t offset1) {
    effect.cAxes = 2;
    effect.rgdwAxes[0] = static_cast<uint32_t>(offset0);
    effect.rgdwAxes[1] = static_cast<uint32_t>(offset1);
    effect.rglDirection[0] = 1;
    effect.rglDirection[1] = 1;
}

// Friction and damper: the same coefficient and saturation both ways.
void SetSymmetricCondition(di::DICONDITION& condition, float coefficient, float saturation) {
    // Starts from a fresh condition, so fields not set below hold their defaults and nothing of an
    // earlier description.
    condition = di::DICONDITION();
    condition.lPositiveCoefficient = Trunc(coefficient * kFull);
    condition.lNegativeCoefficient = condition.lPositiveCoefficient;
    condition.dwPositiveSaturation = static_cast<uint32_t>(Trunc(saturation * kFull));
    condition.dwNegativeSaturation = condition.dwPositiveSaturation;
}

} // namespace

// The pointer is kept, and CreateEffects, FindAxes and UpdateSteering read controllers and
// controls through it, so the input manager has to stay alive as long as they are called.
ForceFeedback::ForceFeedback(HWInput* input) : owner(input) {
    sdlBackend_.SetLog(&TraceHapticLine);
}

ForceFeedback::~ForceFeedback() {
    ReleaseDevices();
}

// With no backend set, or after SetBackend(nullptr), the built-in SDL one serves.
di::HapticBackend* ForceFeedback::Backend() {
    return backend_ != nullptr ? backend_ : &sdlBackend_;
}

void ForceFeedback::SetBackend(di::HapticBackend* backend) {
    // Devices and effects belong to the backend that made them, so they are released before the
    // switch. The new backend comes into use with the next CreateEffects.
    ReleaseDevices();
    backend_ = backend;
}

// Accepts any number, so callers can pass the -1 of an unassigned role or slot and test the result
// for null.
di::HapticDevice* ForceFeedback::Device(int controller) const {
    return controller >= 0 && controller < kControllers ? devices_[controller].get() : nullptr;
}

bool ForceFeedback::HasForceFeedback(int controller) const {
    const di::HapticDevice* device = Device(controller);
    return device != nullptr && device->HasForceFeedback();
}

// The offset is that of the axis in the controller's data, 0 for X and 4 for Y. A missing device
// or a failed query counts as no motor.
bool ForceFeedback::IsActuator(int controller, int32_t offset) const {
    di::HapticDevice* device = Device(controller);
    if (device == nullptr) {
        return false;
    }
    di::HapticObjectInfo object;
    return di::Succeeded(device->GetObjectInfo(static_cast<uint32_t>(offset), &object)) &&
           (object.dwFlags & di::DIDOI_FFACTUATOR) != 0;
}

// Called for each axis object of a device, with the ActuatorList from CreateEffects as the
// reference. It keeps the ids of axes with a motor, in the order found, and stops the enumeration
// once the list is full, so the array cannot be overrun.
int ForceFeedback::EnumActuatorCallback(const di::HapticObjectInfo* object, void* reference) {
    ActuatorList* list = static_cast<ActuatorList*>(reference);
    if ((object->dwFlags & di::DIDOI_FFACTUATOR) != 0 && *list->count < kMaxActuators) {
        list->types[(*list->count)++] = object->dwType;
    }
    return *list->count < kMaxActuators ? di::DIENUM_CONTINUE : di::DIENUM_STOP;
}

// Fills the controller, data offset and direction of each role. The devices must already be open,
// because motors are looked up on them. It can also change the player profile, which later choices
// here and in DescribeSlot read.
void ForceFeedback::FindAxes() {
    PlayerFile& profile = gPlayerFile;
    for (int role = 0; role < 3; ++role) {
        axisControllers[role] = -1;
        axisDirections[role] = 0;
        axisOffsets[role] = 0;
    }
    static constexpr int32_t kRoleControls[3] = {kControlSteerLeft, kControlAccelerate, kControlBrake};
    for (int role = 0; role < 3; ++role) {
        const Control& control = owner->controls[kRoleControls[role]];
        if (control.kind != Control::kKindAxis || control.axisElement == nullptr) {
            continue;
        }
        // Axis halves X+, X-, Y+, ... RZ-: ids 1-12 on controller 1, 30-41 on controller 2. Sliders never
        // carry effects.
        const int32_t id = control.axisElement->id;
        int controller = -1;
        int32_t half = 0;
        if (HasForceFeedback(0) && id >= 1 && id <= 12) {
            controller = 0;
            half = id - 1;
        } else if (HasForceFeedback(1) && id >= 30 && id <= 41) {
            controller = 1;
            half = id - 30;
        }
        if (controller < 0) {
            continue;
        }
        // Two halves make one axis, and axes lie four bytes apart. Id 4 gives half 3, offset 4 (Y)
        // and, as 3 is odd, direction -1; id 30 on the second controller gives half 0, offset 0
        // (X) and direction 1.
        const int32_t offset = (half / 2) * 4;
        // Steering keeps its controller even when its own axis has no motor, because the rumble
        // pad step at the end looks for motors on that controller.
        if (role == kRoleSteering) {
            axisControllers[role] = controller;
        }
        if (IsActuator(controller, offset)) {
            axisControllers[role] = controller;
            axisOffsets[role] = offset;
            axisDirections[role] = half % 2 == 0 ? 1 : -1;
        }
    }

    // Throttle and brake effects go to the steering axis when they have no axis of their own or the
    // player asks for it; the player file then says so.
    if (IsAssigned(kRoleSteering)) {
        if (!IsAssigned(kRoleThrottle) || profile.ffbThrottleFXOnSteerAxis.value != 0) {
            axisControllers[kRoleThrottle] = axisControllers[kRoleSteering];
            axisDirections[kRoleThrottle] = axisDirections[kRoleSteering];
            axisOffsets[kRoleThrottle] = axisOffsets[kRoleSteering];
            // The stored flag matters at once: the rumble pad step below leaves throttle effects
            // on the Y motor when it is set.
            profile.ffbThrottleFXOnSteerAxis.Set(1);
        }
        if (!IsAssigned(kRoleBrake) || profile.ffbBrakeFXOnSteerAxis.value != 0) {
            axisControllers[kRoleBrake] = axisControllers[kRoleSteering];
            axisDirections[kRoleBrake] = axisDirections[kRoleSteering];
            axisOffsets[kRoleBrake] = axisOffsets[kRoleSteering];
            // DescribeSlot reads this flag too, and a jolt then uses the steering axis alone
            // instead of steering and brake together.
            profile.ffbBrakeFXOnSteerAxis.Set(1);
        }
    }

    // A rumble pad's motors: everything on the Y motor, throttle and brake on the X motor when there is
    // one and they are not asked onto the steering's.
    const int32_t steering = axisControllers[kRoleSteering];
    // With no steering controller the index is -1, Device returns null, and the roles stay as they
    // were found.
    if (profile.ffbDeviceType.value == kRumblePad && Device(steering) != nullptr &&
        IsActuator(steering, kOffsetY)) {
        for (int role = 0; role < 3; ++role) {
            axisControllers[role] = steering;
            axisOffsets[role] = kOffsetY;
            axisDirections[role] = 1;
        }
        if (IsActuator(steering, kOffsetX)) {
            if (profile.ffbThrottleFXOnSteerAxis.value == 0) {
                axisOffsets[kRoleThrottle] = kOffsetX;
            }
            if (profile.ffbBrakeFXOnSteerAxis.value == 0) {
                axisOffsets[kRoleBrake] = kOffsetX;
            }
        }
    }
}

// Fills the slot's kind and description and returns the controller to create it on, or -1 for no
// effect. The effects level opens slots step by step: steering from 1; friction, damper, jolt and
// rumble from 2; springs and brake from 3; engine from 4. FindAxes and the motor enumeration must
// have run before.
int32_t ForceFeedback::DescribeSlot(int slotIndex, int32_t level) {
    const PlayerFile& profile = gPlayerFile;
    EffectSlot& slot = slots[slotIndex];
    di::DIEFFECT& effect = slot.description;
    const int32_t steering = axisControllers[kRoleSteering];
    const int32_t throttle = axisControllers[kRoleThrottle];
    const int32_t brake = axisControllers[kRoleBrake];
    const bool steeringAxis = IsAssigned(kRoleSteering);
    const bool pad = profile.ffbDeviceType.value == kRumblePad;

    switch (slotIndex) {
    case kSlotSteering:
        // The input maximum divides the rack force in UpdateSteering, so a zero means no steering
        // effect at all.
        if (profile.ffbSteerForceExponent.value == 0.0f || profile.ffbSteerForceInputMax.value == 0.0f ||
            !steeringAxis || level < 1) {
            return -1;
        }
        slot.kind = WaveKind(profile.ffbSteerVibeWaveType.value);
        SetOneAxis(effect, axisOffsets[kRoleSteering], axisDirections[kRoleSteering]);
        return steering;
    case kSlotFriction:
    case kSlotDamper: {
        const bool friction = slotIndex == kSlotFriction;
        const float coefficient =
            friction ? profile.ffbSteerFrictionCoefficient.value : profile.ffbSteerDamperCoefficient.value;
        const float saturation =
            friction ? profile.ffbSteerFrictionSaturation.value : profile.ffbSteerDamperSaturation.value;
        if (coefficient == 0.0f || saturation == 0.0f || !steeringAxis || level < 2) {
            return -1;
        }
        slot.kind = friction ? di::HapticEffectKind::Friction : di::HapticEffectKind::Damper;
        SetOneAxis(effect, axisOffsets[kRoleSteering], axisDirections[kRoleSteering]);
        SetSymmetricCondition(effect.conditions[0], coefficient, saturation);
        return steering;
    }
    case kSlotSprings1:
    case kSlotSprings2: {
        // The two spring slots follow each other, so the difference is the controller number, 0 or
        // 1.
        const int controller = slotIndex - kSlotSprings1;
        const int32_t count = std::clamp(actuatorCounts[controller], 0, kMaxActuators);
        PlayerFile& settings = gPlayerFile;
        // Axes beyond the ones with a motor keep no spring settings.
        if (Device(controller) != nullptr) {
            for (int axis = count; axis < kMaxActuators; ++axis) {
                settings.ffbSpringSaturationPos[controller][axis].Set(0.0f);
                settings.ffbSpringCoefficientPos[controller][axis].Set(0.0f);
                settings.ffbSpringSaturationNeg[controller][axis].Set(0.0f);
                settings.ffbSpringCoefficientNeg[controller][axis].Set(0.0f);
            }
        }
        // Tested after the clearing above, so the settings of axes without a motor are dropped at
        // low effect levels too.
        if (level < 3 || !HasForceFeedback(controller) || count <= 0) {
            return -1;
        }
        slot.kind = di::HapticEffectKind::Spring;
        // The axes below are named by the object ids that EnumActuatorCallback stored, not by data
        // offsets, and the flag tells the device so.
        effect.dwFlags = di::DIEFF_OBJECTIDS | di::DIEFF_CARTESIAN;
        effect.cAxes = count;
        for (int axis = 0; axis < count; ++axis) {
            effect.rgdwAxes[axis] = actuatorLists[controller][axis];
            effect.rglDirection[axis] = axis == 0 ? 1 : 0;
            di::DICONDITION& condition = effect.conditions[axis];
            condition = di::DICONDITION();
            condition.lPositiveCoefficient =
                Trunc(settings.ffbSpringCoefficientPos[controller][axis].value * kFull);
            condition.lNegativeCoefficient =
                Trunc(settings.ffbSpringCoefficientNeg[controller][axis].value * kFull);
            condition.dwPositiveSaturation =
                static_cast<uint32_t>(Trunc(settings.ffbSpringSaturationPos[controller][axis].value * kFull));
            condition.dwNegativeSaturation =
                static_cast<uint32_t>(Trunc(settings.ffbSpringSaturationNeg[controller][axis].value * kFull));
        }
        return controller;
    }
    case kSlotEngine:
        // Without a frequency multiplier there is no period, and with both magnitude terms zero
        // the wave would be silent, so no effect is made for either.
        if (profile.ffbThrottleVibeFreqMult.value == 0.0f ||
            (profile.ffbThrottleVibeZeroMagnitude.value == 0.0f &&
             profile.ffbThrottleVibeSlope.value == 0.0f) ||
            throttle < 0 || level < 4) {
            return -1;
        }
        slot.kind = WaveKind(profile.ffbThrottleVibeWaveType.value);
        SetOneAxis(effect, axisOffsets[kRoleThrottle], axisDirections[kRoleThrottle]);
        return throttle;
    case kSlotBrake:
        if (profile.ffbBrakeVibeFreqMult.value == 0.0f ||
            (profile.ffbBrakeVibeZeroMagnitude.value == 0.0f && profile.ffbBrakeVibeSlope.value == 0.0f) ||
            brake < 0 || level < 3) {
            return -1;
        }
        slot.kind = WaveKind(profile.ffbBrakeVibeWaveType.value);
        SetOneAxis(effect, axisOffsets[kRoleBrake], axisDirections[kRoleBrake]);
        return brake;
    case kSlotJolt: {
        // One of the two controllers is enough: without steering, the jolt goes to the brake's
        // axis.
        if (profile.ffbJoltMagnitude.value == 0.0f || (steering < 0 && brake < 0) || level < 2) {
            return -1;
        }
        slot.kind = di::HapticEffectKind::ConstantForce;
        effect.dwDuration = pad ? kJoltDurationPad : kJoltDuration;
        // The envelope begins at full level with no attack time, so a jolt hits at once and then
        // fades to nothing.
        effect.hasEnvelope = true;
        effect.envelope.dwAttackLevel = static_cast<uint32_t>(kFull);
        effect.envelope.dwAttackTime = 0;
        effect.envelope.dwFadeLevel = 0;
        effect.envelope.dwFadeTime = kJoltFadeTime;
        if (steering < 0) {
            SetOneAxis(effect, axisOffsets[kRoleBrake], 1);
            return brake;
        }
        if (pad) {
            // A pad's jolt drives both motors, whichever of them the roles were given.
            SetTwoAxes(effect, kOffsetX, kOffsetY);
        } else if (brake == steering && profile.ffbBrakeFXOnSteerAxis.value == 0) {
            // With the brake on its own axis of the same controller, the jolt can point in two
            // dimensions: UpdateJolt puts the sideways part on the steering axis and the
            // lengthwise part on the brake axis.
            SetTwoAxes(effect, axisOffsets[kRoleSteering], axisOffsets[kRoleBrake]);
        } else {
            SetOneAxis(effect, axisOffsets[kRoleSteering], 1);
        }
        return steering;
    }
    case kSlotRumble:
        // A zero frequency multiplier would make the rumble's period infinite: no rumble then.
        if (profile.ffbRumbleStripMagnitude.value == 0.0f || profile.ffbRumbleStripFreqMult.value == 0.0f ||
            level < 2 || steering < 0) {
            return -1;
        }
        slot.kind = WaveKind(profile.ffbRumbleStripWaveType.value);
        SetOneAxis(effect, axisOffsets[kRoleSteering], axisDirections[kRoleSteering]);
        return steering;
    default:
        return -1;
    }
}

// Runs in a fixed order: open the devices, assign the roles, list the motors, then describe and
// create each slot. Every step reads what the one before it stored. A slot that fails stays
// inactive and does not stop the others.
void ForceFeedback::CreateEffects() {
    // A session restart runs this again while the last run's effects are still on the devices: they go
    // first, and the controllers are opened afresh.
    ReleaseDevices();
    for (int controller = 0; controller < kControllers; ++controller) {
        devices_[controller] = Backend()->Open(controller, owner->controllers[controller].device.get());
    }
    created = 0;
    FindAxes();

    for (int controller = 0; controller < kControllers; ++controller) {
        di::HapticDevice* device = Device(controller);
        if (device == nullptr) {
            continue;
        }
        // Filled before the slots are described, because the spring slots take their number of
        // axes and their ids from these lists.
        actuatorCounts[controller] = 0;
        std::fill(std::begin(actuatorLists[controller]), std::end(actuatorLists[controller]), 0u);
        ActuatorList list{&actuatorCounts[controller], actuatorLists[controller]};
        device->EnumObjects(&ForceFeedback::EnumActuatorCallback, &list, di::DIDFT_AXIS);
    }

    const PlayerFile& profile = gPlayerFile;
    for (EffectSlot& slot : slots) {
        slot.active = 0;
        slot.effect.reset();
        slot.controller = -1;
        // DescribeSlot sets only the fields its slot needs, so it has to start from an empty
        // description.
        slot.description = di::DIEFFECT();
    }
    const int32_t level = profile.ffbEffectsLevel.value;
    const float gain = profile.ffbGain.value;
    // With level or gain at 0 no slot becomes active, and Update then finds nothing to send.
    if (level != 0 && gain != 0.0f) {
        bool prepared[kControllers] = {};
        for (int index = 0; index < kSlotCount; ++index) {
            EffectSlot& slot = slots[index];
            slot.controller = DescribeSlot(index, level);
            di::HapticDevice* device = Device(slot.controller);
            if (device == nullptr) {
                continue;
            }
            if (di::Failed(device->CreateEffect(slot.kind, slot.description, &slot.effect)) || !slot.effect) {
                slot.effect.reset();
                continue;
            }
            // The controller's gain and auto-centring are set once per call; a controller whose
            // auto-centring cannot be switched off plays nothing (it is tried again with its next effect).
            if (!prepared[slot.controller]) {
                // DirectInput accepts a change of auto-centring only on a device that is not
                // acquired, so the device is released first and acquired again once the change has
                // worked.
                device->Unacquire();
                // A negative gain is raised to 0, as the unsigned cast would turn it into a huge
                // one.
                device->SetGain(static_cast<uint32_t>(std::max(Trunc(gain * kFull), 0)));
                if (di::Succeeded(device->SetAutocenter(false))) {
                    prepared[slot.controller] = true;
                    device->Acquire();
                }
            }
            if (!prepared[slot.controller]) {
                // The effect object stays in the slot, but active is still 0, so Update skips it.
                continue;
            }
            slot.effect->Download();
            if (index == kSlotJolt) {
                // Each jolt starts it.
                slot.active = 1;
                created = 1;
            } else if (di::Succeeded(slot.effect->Start(di::INFINITE, 0))) {
                // These effects play without end from here on. Update changes their parameters in
                // place and goes silent by sending a magnitude of 0.
                slot.active = 1;
                created = 1;
            }
        }
    }

    // The order must match the kPeriod indices that the update methods use: steering, throttle,
    // brake, rumble strip.
    const float multipliers[4] = {profile.ffbSteerVibeFreqMult.value, profile.ffbThrottleVibeFreqMult.value,
                                  profile.ffbBrakeVibeFreqMult.value, profile.ffbRumbleStripFreqMult.value};
    for (int i = 0; i < 4; ++i) {
        // Divided later by a speed in rad/s, the constant gives a period in microseconds, so
        // doubling the multiplier or the speed halves the period. A zero multiplier gives 0
        // instead of a division by zero, and the steering, engine and brake updates take a zero
        // period as off.
        periodConstants[i] = multipliers[i] != 0.0f ? kTwoPiMillion / multipliers[i] : 0.0f;
    }
    // Cleared so that the first strip after a restart counts as newly entered and starts the
    // rumble.
    rumbleFlag = 0;
    lastRumbleFlag = 0;
    offRoadFlag = 0;
    lastOffRoadFlag = 0;
    paused = 0;
}

void ForceFeedback::ReleaseEffects() {
    created = 0;
    for (EffectSlot& slot : slots) {
        if (slot.effect) {
            // Taken off the device before the object is destroyed.
            slot.effect->Unload();
            slot.effect.reset();
        }
        slot.active = 0;
        slot.controller = -1;
    }
}

void ForceFeedback::ReleaseDevices() {
    // Effects live on the devices, so they must be gone before the devices are closed.
    ReleaseEffects();
    for (std::unique_ptr<di::HapticDevice>& device : devices_) {
        device.reset();
    }
}

// Can be called several times between updates, and the forces add up. They are in world axes:
// UpdateJolt turns the sum into the chassis frame.
void ForceFeedback::AddForces(const double force[3], const double torque[3]) {
    for (int i = 0; i < 3; ++i) {
        forceSum[i] += force[i];
        torqueSum[i] += torque[i];
    }
}

void ForceFeedback::SendCommandToRoles(uint32_t command) {
    // A controller that carries several roles gets the command once.
    bool sent[kControllers] = {};
    for (int role = 0; role < 3; ++role) {
        const int32_t controller = axisControllers[role];
        di::HapticDevice* device = Device(controller);
        // The device is tested first because an unassigned role has controller -1, which must not
        // index the array.
        if (device != nullptr && !sent[controller]) {
            sent[controller] = true;
            device->SendForceFeedbackCommand(command);
        }
    }
}

// One frame: pass on a change of pause, measure the wheels, decide whether the car may drive the
// effects, update the live slots, and clear the collected force. The Frame is built once, so the
// slots work from the same speeds and the same driven and mimic choice.
void ForceFeedback::Update(const ForceFeedbackCar& car) {
    const PlayerFile& profile = gPlayerFile;

    // The commands go out when the pause state changes, not on every frame. The paused flag has to
    // be settled here, before the slot updates that read it.
    if (gSession.paused != 0 && paused == 0) {
        SendCommandToRoles(di::DISFFC_PAUSE);
        paused = 1;
    } else if (gSession.paused == 0 && paused == 1) {
        SendCommandToRoles(di::DISFFC_CONTINUE);
        paused = 0;
    }

    Frame frame;
    // Wheel 1 gives the front speed and wheel 0 stands in when it is missing. With neither, the
    // speed is 0, which silences the steering vibration and sends no new rumble.
    if (car.frontWheelPresent[1] != 0) {
        frame.frontSpeed = std::fabs(car.wheelRotationRate[1]);
    } else if (car.frontWheelPresent[0] != 0) {
        frame.frontSpeed = std::fabs(car.wheelRotationRate[0]);
    } else {
        frame.frontSpeed = 0.0f;
    }
    // The faster rear wheel counts, so the brake vibration ends when both stand still and not when
    // one locks.
    frame.rearSpeed = std::max(std::fabs(car.wheelRotationRate[2]), std::fabs(car.wheelRotationRate[3]));

    // The surface flags describe this frame's wheels.
    surfaceSum = 0;
    rumbleFlag = 0;
    offRoadFlag = 0;
    float grip = kBaseGrip;
    frame.pull = 0.0f;
    for (int wheel = 0; wheel < ForceFeedbackCar::kWheels; ++wheel) {
        const int32_t kind = car.wheelSurface[wheel];
        if (kind == ForceFeedbackCar::kNoSurface) {
            continue;
        }
        // UpdateJolt compares this sum with the previous one to notice a change of surface on a
        // pad.
        surfaceSum += kind;
        if ((kind == ForceFeedbackCar::kSurfaceDry || kind == ForceFeedbackCar::kSurfaceWet) && wheel < 2) {
            grip += kRoadGrip;
        }
        if (kind == ForceFeedbackCar::kSurfaceDirt || kind == ForceFeedbackCar::kSurfaceGravel) {
            offRoadFlag = 1;
        }
        if (kind == ForceFeedbackCar::kSurfaceRumble) {
            rumbleFlag = 1;
            // Both front wheels on a strip cancel out, 1 - 1 = 0, while wheels 0 and 2 add up to
            // 1.25.
            frame.pull += kRumblePull[wheel];
        }
    }

    // True for a locally controlled player's car in view. The automatic pit stop takes the wheel
    // away only when it is both in progress and enabled in the profile.
    frame.driven = car.viewedIsPlayer && car.controlType == ForceFeedbackCar::kLocalControl &&
                   !(car.autoPitState != 0 && profile.autopit.value != 0);
    frame.mimic = profile.mimicSteering.value != 0;
    if (!frame.driven) {
        frame.pull = 0.0f;
        // With neither driving nor mimicking, the flags are cleared so that UpdateRumble sees a
        // clear surface and stops a running rumble.
        if (!frame.mimic) {
            rumbleFlag = 0;
            offRoadFlag = 0;
        }
    }
    frame.gripWeight = profile.ffbSteerForceGripWeight.value * grip;

    // Both tests are needed: a slot can hold an effect that was never activated because its
    // controller could not be prepared.
    auto live = [this](int index) { return slots[index].active != 0 && slots[index].effect != nullptr; };
    if (live(kSlotSteering)) {
        UpdateSteering(car, frame);
    }
    if (live(kSlotEngine)) {
        UpdateEngine(car, frame);
    }
    if (live(kSlotBrake)) {
        UpdateBrake(car, frame);
    }
    if (live(kSlotJolt)) {
        UpdateJolt(car, frame);
    }
    if (live(kSlotRumble)) {
        UpdateRumble(frame);
    }

    // Cleared whether or not a jolt was played, so impacts from a paused or undriven frame are not
    // saved up for a later one.
    forceSum[0] = 0.0;
    forceSum[1] = 0.0;
    forceSum[2] = 0.0;
}

// Stores the values in the description before sending, which makes the description the record of
// what was last sent. The update methods compare against it.
void ForceFeedback::SendPeriodic(EffectSlot& slot, int32_t magnitude, int32_t offset, int32_t period,
                                 uint32_t flags) {
    di::DIPERIODIC& stored = slot.description.periodic;
    stored.dwMagnitude = static_cast<uint32_t>(magnitude);
    stored.lOffset = offset;
    stored.dwPeriod = static_cast<uint32_t>(period);
    slot.effect->SetParameters(slot.description, flags);
}

// Saves device writes by sending when the period has moved by more than the threshold. With a
// threshold of 1, which is 10000, a stored period of 100000 stays for 105000 and is replaced for
// 111000. Falling silent is sent at once, but another change of magnitude waits for the next due
// period. A threshold of 0 or a pause sends on every frame.
bool ForceFeedback::VibrationDue(const EffectSlot& slot, float threshold, int32_t magnitude,
                                 int32_t period) const {
    const di::DIPERIODIC& stored = slot.description.periodic;
    if (threshold == 0.0f || paused != 0) {
        return true;
    }
    if (std::llabs(static_cast<int64_t>(stored.dwPeriod) - period) > Threshold(threshold)) {
        return true;
    }
    return magnitude == 0 && stored.dwMagnitude != 0;
}

// One periodic effect carries two things: its offset is the steady steering force and its wave is
// the vibration from the turning front wheels. They are worked out separately and sent together.
void ForceFeedback::UpdateSteering(const ForceFeedbackCar& car, const Frame& frame) {
    const PlayerFile& profile = gPlayerFile;
    EffectSlot& slot = slots[kSlotSteering];
    const di::DIPERIODIC& stored = slot.description.periodic;
    const float inputMax = profile.ffbSteerForceInputMax.value;
    const float exponent = profile.ffbSteerForceExponent.value;
    const int64_t threshold = Threshold(profile.ffbSteerUpdateThresh.value);

    float force = 0.0f;
    bool computed = false;
    if (inputMax != 0.0f && exponent != 0.0f) {
        if (!frame.driven) {
            if (frame.mimic) {
                // Pull the wheel towards where the computer steers: both as 0 (full left) .. 1 (full right).
                const float s = car.steeringInput;
                // The root makes small inputs count for more: s = -0.25 gives a root of 0.5, y =
                // -0.5 and a target of 0.25.
                const float root = std::sqrt(std::fabs(s));
                const float y = s > 0.0f ? root : (s < 0.0f ? -root : 0.0f);
                const float target = (y + 1.0f) / 2.0f;
                const float left = owner->controls[kControlSteerLeft].value;
                const float right = owner->controls[kControlSteerRight].value;
                // Left and right are separate controls from 0 to 1. Left at 0.5 gives 0.25, right
                // at 0.5 gives 0.75, and neither gives the centre, 0.5.
                const float position = left > 0.0f ? (1.0f - left) / 2.0f : 0.5f + right / 2.0f;
                // The pull grows with the distance from the target and reaches its limit, half of
                // full scale, at a distance of 0.25.
                force = std::clamp(20000.0f * (position - target), -5000.0f, 5000.0f);
                // A negative input maximum reverses the force, as dividing by it does in the
                // driven case below.
                if (inputMax < 0.0f) {
                    force = -force;
                }
                computed = true;
            }
        } else {
            double grip = 0.0;
            if (car.frontWheelPresent[0] != 0) {
                grip += car.frontTireGrip[0];
            }
            if (car.frontWheelPresent[1] != 0) {
                grip += car.frontTireGrip[1];
            }
            // Halved even when one wheel is missing, so a single wheel with grip 0.8 counts as
            // 0.4.
            grip *= 0.5;
            const double weight = frame.gripWeight;
            // Blends between ignoring tyre grip and following it. Weight 0 gives 1, weight 1 gives
            // the grip itself, and weight 0.5 with grip 0.6 gives 0.8.
            const double a = (1.0 - weight) + weight * grip;
            const double b = car.steeringRackForce / inputMax * a;
            double y = Power(std::fabs(b), exponent);
            // Power received the magnitude, so the sign is restored here, turned round: a positive
            // rack force gives a negative effect force.
            if (b > 0.0) {
                y = -y;
            }
            const float w = profile.ffbSteerForceAverageWeight.value;
            // A running average over frames: a weight of 1 takes this frame alone, and 0.25 keeps
            // three quarters of the old value. The grip blend enters twice, inside the power and
            // again here, so with exponent 2 a blend of 0.5 scales the force by 0.25 x 0.5 =
            // 0.125.
            smoothedSteeringForce = static_cast<float>((1.0f - w) * smoothedSteeringForce +
                                                       w * y * profile.ffbSteerForceOutputMax.value * a);
            force = std::clamp(smoothedSteeringForce, -1.0f, 1.0f) * static_cast<float>(kFull);
            computed = true;
        }
    }
    const int32_t offset = Trunc(force);
    // Without a computed force the offset is 0 and does not cause a send by itself, but it goes
    // out with the next change of the vibration.
    const bool forceChanged =
        computed && std::llabs(static_cast<int64_t>(stored.lOffset) - offset) > threshold;

    int32_t period = kPeriodOff;
    int32_t magnitude = 0;
    const float speed = frame.frontSpeed;
    if (speed != 0.0f && profile.ffbSteerVibeFreqMult.value != 0.0f && profile.ffbEffectsLevel.value >= 4 &&
        (frame.driven || frame.mimic)) {
        const int32_t vibration = Trunc(periodConstants[kPeriodSteering] / speed);
        // A period of 0 or less, or one beyond two seconds, leaves the wave silent, while the
        // offset still carries the steering force.
        if (vibration > 0 && vibration <= kLongestSteeringPeriod) {
            period = vibration;
            // The slope is in device units per rad/s and the zero magnitude is a fraction of full
            // scale. Slope 10 at 50 rad/s with 0.1 gives 500 + 1000 = 1500.
            magnitude = ClampInt(Trunc(profile.ffbSteerVibeSlope.value * speed +
                                       profile.ffbSteerVibeZeroMagnitude.value * static_cast<float>(kFull)),
                                 0, kFull);
        }
    }

    // The effect is already playing, and DIEP_NORESTART changes it without stopping and restarting
    // the wave.
    const uint32_t flags = di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART;
    if (paused != 0) {
        // While paused, silence is sent on every frame and stored, so the wheel does not hold the
        // last force.
        SendPeriodic(slot, 0, 0, 1, flags);
        return;
    }
    // Sends when the period or the force has moved beyond the threshold, when the wave falls
    // silent, or on every frame with a threshold of 0.
    if (std::llabs(static_cast<int64_t>(stored.dwPeriod) - period) > threshold ||
        (magnitude == 0 && stored.dwMagnitude != 0) || forceChanged ||
        profile.ffbSteerUpdateThresh.value == 0.0f) {
        SendPeriodic(slot, magnitude, offset, period, flags);
    }
}

// Vibrates with the engine speed. A pad gets its strength through the offset, with the magnitude
// at 0; other devices get a wave whose period follows the speed. Anything that makes it inaudible
// ends in the same off values.
void ForceFeedback::UpdateEngine(const ForceFeedbackCar& car, const Frame& frame) {
    const PlayerFile& profile = gPlayerFile;
    EffectSlot& slot = slots[kSlotEngine];
    const float speed = car.engineSpeed;
    // While braking on a vibrating brake that shares the throttle's axis, the brake has the axis.
    const bool sharesBrakeAxis = axisControllers[kRoleThrottle] == axisControllers[kRoleBrake] &&
                                 axisOffsets[kRoleThrottle] == axisOffsets[kRoleBrake];
    bool off = speed <= 0.0f || paused != 0 ||
               (car.brakeInput != 0.0f && frame.rearSpeed != 0.0f && slots[kSlotBrake].effect != nullptr &&
                sharesBrakeAxis) ||
               (!frame.driven && !frame.mimic);
    int32_t magnitude = 0;
    int32_t offset = 0;
    int32_t period = kPeriodOff;
    if (!off) {
        if (profile.ffbDeviceType.value == kRumblePad) {
            // At 1125 rad/s the level is about 725 x 6.8965516 = 5000, and a zero magnitude of 0.5
            // makes the offset about 2500. Below 400 rad/s the level is held at 0.
            const int32_t level = std::max(0, Trunc((speed - kPadEngineIdle) * kPadEngineSlope));
            offset = ClampInt(Trunc(static_cast<float>(level) * profile.ffbThrottleVibeZeroMagnitude.value),
                              -kFull, kFull);
            // The level is also sent as the period, and since VibrationDue compares periods, a
            // change of engine speed gets noticed.
            period = level;
        } else {
            // The speed is positive here, but a negative multiplier would make the period
            // negative, so its magnitude is taken.
            period = AbsInt(Trunc(periodConstants[kPeriodThrottle] / speed));
            if (period == 0 || period > kLongestEnginePeriod) {
                off = true;
            } else {
                magnitude =
                    ClampInt(Trunc(speed * profile.ffbThrottleVibeSlope.value +
                                   profile.ffbThrottleVibeZeroMagnitude.value * static_cast<float>(kFull)),
                             0, kFull);
            }
        }
    }
    // Comes after the calculation because an unusable period can still switch the vibration off
    // there.
    if (off) {
        magnitude = 0;
        offset = 0;
        period = kPeriodOff;
    }
    if (VibrationDue(slot, profile.ffbThrottleVibeUpdateThresh.value, magnitude, period)) {
        SendPeriodic(slot, magnitude, offset, period, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART);
    }
}

// Vibrates while the brake is pressed and a rear wheel turns. The wheel speed sets the period
// alone, and the pedal sets the strength.
void ForceFeedback::UpdateBrake(const ForceFeedbackCar& car, const Frame& frame) {
    const PlayerFile& profile = gPlayerFile;
    EffectSlot& slot = slots[kSlotBrake];
    const float brake = car.brakeInput;
    const float speed = frame.rearSpeed;
    bool off = brake <= 0.0f || speed == 0.0f || paused != 0 || (!frame.driven && !frame.mimic);
    int32_t magnitude = 0;
    int32_t period = kPeriodOff;
    if (!off) {
        period = AbsInt(Trunc(periodConstants[kPeriodBrake] / speed));
        if (period == 0 || period > kLongestBrakePeriod) {
            off = true;
        } else {
            // Here the slope is a fraction of full scale: pedal 0.5, slope 0.4 and zero magnitude
            // 0.1 give 2000 + 1000 = 3000.
            magnitude = ClampInt(Trunc(brake * profile.ffbBrakeVibeSlope.value * static_cast<float>(kFull) +
                                       profile.ffbBrakeVibeZeroMagnitude.value * static_cast<float>(kFull)),
                                 0, kFull);
        }
    }
    if (off) {
        magnitude = 0;
        period = kPeriodOff;
    }
    if (VibrationDue(slot, profile.ffbBrakeVibeUpdateThresh.value, magnitude, period)) {
        SendPeriodic(slot, magnitude, 0, period, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART);
    }
}

// Plays one short push from the forces collected since the last update. It must run before Update
// clears them.
void ForceFeedback::UpdateJolt(const ForceFeedbackCar& car, const Frame& frame) {
    const PlayerFile& profile = gPlayerFile;
    if (!frame.driven || paused != 0) {
        return;
    }
    const bool pad = profile.ffbDeviceType.value == kRumblePad;
    if (pad) {
        // A pad has no rumble strip of its own: a change of surface knocks it.
        if (surfaceSum != lastSurfaceSum) {
            // A last sum of 0 means no surface had been counted, so the first contact is
            // remembered without a knock.
            if (lastSurfaceSum != 0) {
                // At 150 rad/s this adds 0.5 x 40000 = 20000, which the scaling below turns into
                // 2000 at a jolt magnitude of 1.
                forceSum[0] += frame.frontSpeed * (1.0f / kPadFullSpeed) * 40000.0f;
            }
            lastSurfaceSum = surfaceSum;
        }
    }
    // An exact comparison works because Update sets the sums to exactly 0 after each frame.
    if (forceSum[0] == 0.0 && forceSum[1] == 0.0 && forceSum[2] == 0.0) {
        return;
    }
    // Into the chassis frame: the transpose of the orientation times the force.
    const double(&m)[3][3] = car.chassisOrientation;
    // Columns 0 and 2 of the orientation give the sideways and lengthwise parts. The vertical part
    // has no axis to act on and is left out.
    const double lateral = m[0][0] * forceSum[0] + m[1][0] * forceSum[1] + m[2][0] * forceSum[2];
    const double longitudinal = m[0][2] * forceSum[0] + m[1][2] * forceSum[1] + m[2][2] * forceSum[2];

    EffectSlot& slot = slots[kSlotJolt];
    di::DIEFFECT& effect = slot.description;
    if (pad && axisControllers[kRoleSteering] >= 0) {
        effect.rglDirection[0] = 1;
        effect.rglDirection[1] = 1;
    } else if (effect.cAxes == 2) {
        // The direction comes from the two parts, while the strength is set separately below.
        effect.rglDirection[0] = Trunc(lateral);
        effect.rglDirection[1] = Trunc(-longitudinal);
    } else {
        effect.rglDirection[0] = 1;
    }
    // Turning a vector does not change its length, so the unrotated sum gives the size, with the
    // vertical part included.
    const double size =
        std::sqrt(forceSum[0] * forceSum[0] + forceSum[1] * forceSum[1] + forceSum[2] * forceSum[2]);
    // A force of 30000 with a jolt magnitude of 1 gives 3000. Full scale is reached at 100000.
    effect.constantForce.lMagnitude =
        ClampInt(Trunc(size * profile.ffbJoltMagnitude.value * 0.1), -kFull, kFull);
    slot.effect->SetParameters(effect, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_DIRECTION | di::DIEP_NORESTART);
    // The parameters were changed without a restart, so this call is what plays the jolt, once
    // through.
    slot.effect->Start(1, 0);
}

// Runs the rumble while a wheel is on a strip, and on a pad also while one is on dirt or gravel.
// The flags of the last frame tell a strip just entered, which starts the effect, from one
// continuing, which adjusts it.
void ForceFeedback::UpdateRumble(const Frame& frame) {
    const PlayerFile& profile = gPlayerFile;
    EffectSlot& slot = slots[kSlotRumble];
    const bool pad = profile.ffbDeviceType.value == kRumblePad;
    const float speed = frame.frontSpeed;
    const bool clear = pad ? (rumbleFlag == 0 && offRoadFlag == 0) : rumbleFlag == 0;
    if (speed == 0.0f || clear || (!frame.driven && !frame.mimic)) {
        const bool wasSet = pad ? (lastRumbleFlag != 0 || lastOffRoadFlag != 0) : lastRumbleFlag != 0;
        // Stops the effect once, on the first clear frame after a rumble: the last flags are
        // cleared with it, so later clear frames do nothing. Standing still on a strip changes
        // nothing.
        if (wasSet && clear) {
            rumbleFlag = 0;
            lastRumbleFlag = 0;
            offRoadFlag = 0;
            lastOffRoadFlag = 0;
            slot.effect->Stop();
        }
        return;
    }

    const float strength = profile.ffbRumbleStripMagnitude.value;
    const di::DIPERIODIC& stored = slot.description.periodic;
    int32_t magnitude = 0;
    int32_t offset = 0;
    int32_t period = kPeriodOff;
    if (pad) {
        // On a strip, a pad takes the share of full speed as the period: 150 rad/s gives 0.5 x
        // 10000 = 5000.
        period = Trunc(speed / kPadFullSpeed * static_cast<float>(kFull));
        float padOffset = 0.0f;
        if (rumbleFlag != 0) {
            padOffset = strength * speed / kPadFullSpeed * static_cast<float>(kFull);
        } else {
            // Off the road the pad shakes less than on a strip. At 150 rad/s with strength 0.5 the
            // offset is 2000, the wave adds 1500, and the period is twice the normal one.
            padOffset = strength * speed / kPadFullSpeed * 8000.0f;
            magnitude = Trunc(padOffset * 0.75f);
            period = Trunc(2.0f * periodConstants[kPeriodRumble] / speed);
        }
        offset = ClampInt(Trunc(padOffset), -kFull, kFull);
    } else {
        period = Trunc(periodConstants[kPeriodRumble] / speed);
        // Too slow a wave counts as off, and magnitude and offset keep their zeros.
        if (period > kLongestRumblePeriod) {
            period = kPeriodOff;
        } else {
            magnitude = ClampInt(Trunc(strength * static_cast<float>(kFull)), 0, kFull);
            // Pulls towards the side whose wheels are on the strip, scaled by the strength last sent.
            offset = ClampInt(Trunc(static_cast<float>(stored.dwMagnitude) *
                                    profile.ffbRumbleStripPullFactor.value * frame.pull),
                              -kFull, kFull);
        }
    }

    // Both last flags are 0 after a stop or a fresh creation, so the effect has to be started
    // again and not just updated.
    if (lastRumbleFlag == 0 && lastOffRoadFlag == 0) {
        // The strip starts with what was stored; this frame's values are taken from the next frame on.
        slot.effect->SetParameters(slot.description, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_START);
    } else {
        // VibrationDue answers true during a pause, so this silence is sent on every paused frame.
        if (paused != 0) {
            magnitude = 0;
            offset = 0;
            period = kPeriodOff;
        }
        if (VibrationDue(slot, profile.ffbRumbleStripUpdateThresh.value, magnitude, period)) {
            SendPeriodic(slot, magnitude, offset, period, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART);
        }
    }
    // Reached on frames with an active rumble, so the next frame sees a strip already entered, and
    // a later clear one knows there is something to stop.
    lastRumbleFlag = rumbleFlag;
    lastOffRoadFlag = offRoadFlag;
}
