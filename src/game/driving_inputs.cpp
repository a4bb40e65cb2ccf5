/*
 * Turns the state of the bound controls into steering, pedal and gear values. An axis gives its
 * value directly, while a key or button moves the value a step per call, so DrivingInputs carries
 * its state from one call to the next. HWInput::GetDrivingInputs runs one Update with the current
 * player-file rates and copies the results out. Gears are read only after SetGearControlsBound has
 * found a bound gear control.
 */
#include "game/driving_inputs.h"

#include <algorithm>

#include "game/hwinput.h"
#include "game/plrfile.h"

namespace {

// The change of a ramp in one step of dt seconds at a player-file rate.
float Ramp(float rate, float dt) {
    // At rate 1 a full travel of 1.0 takes 0.1 s; at rate 0.5 and dt 0.01 the step is 0.05, or 20
    // steps.
    return rate * dt * 10.0f;
}

bool IsAxis(const Control& control) {
    return control.kind == Control::kKindAxis;
}

// A pedal that rises towards 1 while its control is active and falls towards 0 otherwise.
float RampPedal(float current, bool active, float step) {
    return active ? std::min(current + step, 1.0f) : std::max(current - step, 0.0f);
}

// The gear controls from the highest gear down: the first active one decides.
constexpr struct {
    // Update and SetGearControlsBound both walk this table, so an entry added here is read and
    // counted as bound alike.
    ControlId control;
    int32_t gear;
} kGearControls[] = {
    {kControlSeventhGear, 7}, {kControlSixthGear, 6},  {kControlFifthGear, 5}, {kControlFourthGear, 4},
    {kControlThirdGear, 3},   {kControlSecondGear, 2}, {kControlFirstGear, 1}, {kControlReverseGear, -1},
};

} // namespace

DrivingRates DrivingRates::FromPlayerFile(const PlayerFile& profile) {
    DrivingRates rates;
    rates.steering = profile.keyboardSteering.value;
    rates.throttle = profile.keyboardThrottle.value;
    rates.brake = profile.keyboardBrake.value;
    rates.clutch = profile.keyboardClutch.value;
    rates.gearSelectButtonHold = profile.gearSelectButtonHold.value != 0;
    return rates;
}

void DrivingInputs::Update(const Control (&controls)[kControlCount], const DrivingRates& rates, float dt) {
    const Control& accelerate = controls[kControlAccelerate];
    const Control& brakeControl = controls[kControlBrake];
    if (IsAxis(accelerate)) {
        throttle = accelerate.value;
    } else {
        const float step = Ramp(rates.throttle, dt);
        if (accelerate.active != 0) {
            throttle = std::min(throttle + step, 1.0f);
        } else {
            // Braking lifts off the throttle faster.
            throttle -= brakeControl.active != 0 ? 1.5f * step : step;
        }
        throttle = std::max(throttle, 0.0f);
    }

    if (IsAxis(brakeControl)) {
        brake = brakeControl.value;
    } else {
        brake = RampPedal(brake, brakeControl.active != 0, Ramp(rates.brake, dt));
    }

    const Control& handbrakeControl = controls[kControlHandbrake];
    if (IsAxis(handbrakeControl)) {
        handbrake = handbrakeControl.value;
    } else {
        // The handbrake has no rate of its own and uses the brake's.
        handbrake = RampPedal(handbrake, handbrakeControl.active != 0, Ramp(rates.brake, dt));
    }

    const Control& left = controls[kControlSteerLeft];
    const Control& right = controls[kControlSteerRight];
    // Both sides must be axes; with only one, both are read through their active flags below.
    if (IsAxis(left) && IsAxis(right)) {
        // A left deflection wins over a simultaneous right one.
        steering = left.value > 0.0f ? -left.value : right.value;
    } else {
        const float step = Ramp(rates.steering, dt);
        const bool toLeft = left.active != 0;
        const bool toRight = right.active != 0;
        float s = steering;
        if (toLeft && !toRight) {
            // Against the current side the wheel first comes back three steps, so it moves four in all.
            if (s > 0.0f) {
                // At 0.5 with a step of 0.1 this gives 0.2, then 0.1 after the normal step. From
                // 0.1 the wheel passes the centre and ends at -0.3.
                s -= 3.0f * step;
            }
            s = std::max(s - step, -1.0f);
        } else if (toRight && !toLeft) {
            if (s < 0.0f) {
                s += 3.0f * step;
            }
            s = std::min(s + step, 1.0f);
        } else if (s > 0.0f) {
            // Reached with neither or both directions held: the wheel returns to the centre, and
            // the clamp at 0 keeps it from swinging past.
            s = std::max(s - step, 0.0f);
        } else {
            s = std::min(s + step, 0.0f);
        }
        steering = s;
    }

    if (gearControlsBound != 0) {
        requestedGear = kNoGear;
        bool found = false;
        for (const auto& entry : kGearControls) {
            if (controls[entry.control].active != 0) {
                requestedGear = entry.gear;
                found = true;
                break;
            }
        }
        // Without the hold setting, releasing the lever leaves kNoGear; with it, a gear lasts only
        // while its control is held and release asks for neutral.
        if (!found && rates.gearSelectButtonHold) {
            requestedGear = kNeutral;
        }
    }

    const Control& clutchControl = controls[kControlClutchIn];
    if (IsAxis(clutchControl)) {
        clutch = clutchControl.value;
    } else if (clutchControl.active != 0) {
        // The clutch goes in at once and only its release is ramped.
        clutch = 1.0f;
    } else {
        clutch = std::max(clutch - Ramp(rates.clutch, dt), 0.0f);
    }
}

// Update does not recompute this flag, so it must be refreshed when the bindings change. Any
// control that is not a key counts as bound.
void DrivingInputs::SetGearControlsBound(const Control (&controls)[kControlCount]) {
    gearControlsBound = 0;
    for (const auto& entry : kGearControls) {
        const Control& control = controls[entry.control];
        if (control.kind != Control::kKindKey || control.keyCode != kUnboundKey) {
            gearControlsBound = 1;
        }
    }
}

void HWInput::GetDrivingInputs(float dt, float& steering, float& throttle, float& brake, float& handbrake,
                               float& clutch, int32_t& gear) {
    // Each call advances the ramps by dt, so a second call for the same time step would move keyed
    // pedals and steering twice.
    driving.Update(controls, DrivingRates::FromPlayerFile(gPlayerFile), dt);
    steering = driving.steering;
    throttle = driving.throttle;
    brake = driving.brake;
    handbrake = driving.handbrake;
    clutch = driving.clutch;
    gear = driving.requestedGear;
}
