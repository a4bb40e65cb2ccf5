// The driver's controls of the high-detail car for one step: the inputs of the step through the driving
// aids (speed-sensitive steering, opposite lock, traction and stability control, anti-lock brakes), the
// gear logic (sequential and direct requests, automatic shifting and reverse, launch control, automatic
// clutch), the brake distribution and the hold modes, in a fixed order that ends with the gearbox step.
#include <algorithm>
#include <cmath>

#include "physics/hd/hd_path_aids.h"
#include "physics/hd/hdvehicle.h"

namespace {

// pi / 64: speed-sensitive steering reaches its full strength at 64 m/s.
constexpr double kSteeringSpeedScale = 0.04908738521234052;
// Opposite lock and stability control act only above 3 m/s (squared).
constexpr double kSlideSpeedSquared = 9.0;
// The largest double below 1.75: stability control's throttle per unit of braking.
constexpr double kStabilityThrottle = 1.7499999999999998;

int SignOf(double v) {
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

} // namespace

bool HDVehicle::DrivenWheelsGripAbove(double threshold) const {
    for (int i = 0; i < kWheelCount; ++i) {
        if (IsDriven(i) && !(wheels[i].slipUsage > threshold)) {
            return false;
        }
    }
    return true;
}

void HDVehicle::SetGear(int g, int reason) {
    // A gear the car does not have (a seventh-gear button on a six-speed car, a request from outside) is
    // dropped like any request that cannot be served; it never reads a ratio past the table.
    if (g < -1 || g > forwardGears) {
        return;
    }
    if (g == targetGear) {
        return;
    }
    const int direction = g == -1 ? 1 : (g == 0 ? 0 : (g > gear ? 1 : -1));
    shiftDirection = direction;
    targetGear = g;
    gear = 0;
    if (direction == 1) {
        shiftTimer = upshiftDelay;
        requests.AddSound(HDCarRequests::kSoundShiftUp, 0, 1.0f, 1.0f);
        if (reason == kShiftSequential) {
            lastShiftKind = kShiftKindManualUp;
        } else if (reason == kShiftAutomatic) {
            lastShiftKind = kShiftKindAutoUp;
        }
    } else {
        shiftTimer = downshiftDelay;
        requests.AddSound(HDCarRequests::kSoundShiftDown, 0, 1.0f, 1.0f);
        if (reason == kShiftSequential) {
            lastShiftKind = kShiftKindManualDown;
        } else if (reason == kShiftAutomatic) {
            lastShiftKind = kShiftKindAutoDown;
        }
    }
    lastShiftTime = time;
}

void HDVehicle::ApplyDriverControls(const HDStepContext& context) {
    const double dt = stepLength;
    int level[kAidCount];
    for (int i = 0; i < kAidCount; ++i) {
        level[i] = aids[i];
    }
    bool autoReverseAllowed = context.autoReverse && aids[kShiftMode] == 3;

    // The inputs; a car whose controls are off stands on its brakes.
    double sIn = 0.0;
    double tIn = 0.0;
    double bIn = 1.0;
    double hIn = 0.0;
    double cIn = 0.0;
    int gReq = -2;
    int q = 0;
    bool neutralButton = false;
    bool launchButton = false;
    bool tcOverride = false;
    if (controlsEnabled) {
        const HDDriverInputs& in = context.driver;
        sIn = in.steering;
        tIn = in.throttle;
        bIn = in.brake;
        hIn = in.handbrake;
        cIn = in.clutch;
        gReq = in.gearRequest;
        q = in.shiftUp && !in.shiftDown ? 1 : (in.shiftDown && !in.shiftUp ? -1 : 0);
        neutralButton = in.neutral;
        launchButton = in.launchControl;
        tcOverride = in.tcOverride;
        // Automatic pit lane: in the pit lane the aids drive the car at the limiter.
        if (level[kAutoPit] > 0 && context.pathAids != nullptr && context.pathAids->path != nullptr) {
            if (context.inPitLane) {
                SetRpmLimiter(true, false);
                q = 0;
                autoReverseAllowed = false;
                tIn = 1.0;
                level[kTraction] = 2;
                level[kAntiLock] = 2;
                level[kStability] = 2;
                level[kShiftMode] = 3;
                level[kAutoClutch] = 1;
                level[kSteeringHelp] = 3;
                level[kBrakeHelp] = 2;
                level[kSpinRecovery] = 2;
                autoReverseAccumulator = 0.0f;
            } else {
                SetRpmLimiter(false, false);
            }
        }
    } else {
        autoReverseAllowed = false;
    }

    // In reverse with automatic reverse the pedals swap: the brake pedal drives, the throttle brakes.
    const bool reversing = autoReverseAllowed && gear == -1;
    throttle = reversing ? bIn : tIn;
    brake = reversing ? tIn : bIn;
    if (!autoReverseAllowed) {
        autoReverseAccumulator = 0.0f;
    }
    steering = sIn;
    clutch = cIn;

    // Sequential requests: not against an automatic change just made, not in the automatic direction
    // unless the car allows it, and a held button asks once.
    int m = level[kShiftMode];
    if (q != 0 &&
        ((q > 0 && lastShiftKind == kShiftKindAutoUp) || (q < 0 && lastShiftKind == kShiftKindAutoDown)) &&
        time < lastShiftTime + context.autoShiftOverrideTime) {
        q = 0;
    }
    if (!allowManualOverride && ((q > 0 && (m == 1 || m == 3)) || (q < 0 && (m == 2 || m == 3)))) {
        q = 0;
    }
    int r = 0;
    if (q != previousShiftRequest) {
        previousShiftRequest = q;
        r = q;
    }
    bool neutralEdge = false;
    const uint8_t neutralState = neutralButton ? 1 : 0;
    if (neutralState != previousNeutral) {
        previousNeutral = neutralState;
        neutralEdge = neutralButton;
    }

    rawSteering = steering;
    rawClutch = clutch;
    rawThrottle = throttle;
    rawBrake = brake;

    // The engine-braking map keeps a little throttle on as the engine revs, to soften its braking.
    const double p = engineBrakingFactor * engineSpeed;
    if (p > 0.0) {
        throttle = (p + throttle) / (p + 1.0);
    }

    // Launch control, first half: armed at a standstill in neutral with the button held, launching once it
    // is released, over when the throttle comes off.
    const double speedSquared = chassis->velocity.Dot(chassis->velocity);
    switch (launchState) {
    case 0:
        if (launchButton && launchEfficiency != 0.0 && gear == 0 && holdMode != 2 && speedSquared < 4.0) {
            holdMode = 1;
            launchState = 1;
            PlayLaunchSound();
        }
        break;
    case 1:
        r = 0;
        if (!launchButton) {
            launchState = 2;
            PlayLaunchSound();
        }
        break;
    default:
        if (throttle < 0.8) {
            launchState = 0;
        }
        break;
    }
    if (launchState != 0) {
        if (m == 0) {
            m = 1;
        } else if (m == 2) {
            m = 3;
        }
        level[kShiftMode] = m;
        level[kTraction] = 2;
    }

    // Speed-sensitive steering, then opposite lock, which may give back lock to catch a slide.
    double f = 1.0;
    if (speedSensitiveSteering > 0.0) {
        const double v = std::sqrt(speedSquared);
        f = v < 64.0 ? 1.0 - (1.0 - std::cos(v * kSteeringSpeedScale)) * speedSensitiveSteering * 0.5
                     : 1.0 - speedSensitiveSteering;
        steering = f * steering;
    }
    const Vec3d local = chassis->orientation.TransposeTimes(chassis->velocity);
    const bool sliding = local.x * local.x + local.z * local.z > kSlideSpeedSquared && local.z < 0.0;
    if (level[kOppositeLock] > 0 && sliding) {
        const double b = std::atan2(-local.x, -local.z) * inverseSteeringLock;
        if (SignOf(b) != 0 && SignOf(b) == SignOf(sIn) && std::fabs(b) > f) {
            // The factor follows, so that the steering help that comes next allows the same lock.
            if (std::fabs(b) <= 1.0) {
                f = std::fabs(b);
                steering = sIn * f;
            } else {
                f = 1.0;
                steering = sIn;
            }
        }
    }

    // The aids that follow the AI path: the steering help's grip boost of the last step undone, braking
    // help, the automatic pit lane's driving and steering help on the controls as they stand, then spin
    // recovery (which clears its push whatever its level).
    ResetGripBoost(context);
    if (level[kSteeringHelp] > 0 || level[kBrakeHelp] > 0) {
        ApplyPathAids(level, sIn, f, context);
    }
    ApplySpinRecovery(level, context);

    // Gear logic: automatic shifting, then the manual requests.
    const int n = forwardGears;
    if (m != 0 && r == 0) {
        const bool waiting =
            lastShiftKind <= kShiftKindManualUp && !(time > lastShiftTime + context.manualShiftOverrideTime);
        if (!waiting) {
            if (gear == -1) {
                // In reverse the throttle pedal brakes: a second of full pedal leaves reverse.
                if (reversing) {
                    float acc = autoReverseAccumulator;
                    autoReverseAccumulator = 0.0f;
                    if (tIn > 0.0) {
                        acc += static_cast<float>(tIn * dt);
                        autoReverseAccumulator = acc;
                        if (acc > 1.0f) {
                            SetGear(0, kShiftAutomatic);
                            autoReverseAccumulator = 0.0f;
                        }
                    }
                }
            } else if (gear == 0) {
                const float saved = autoReverseAccumulator;
                autoReverseAccumulator = 0.0f;
                if (autoReverseAllowed && shiftDirection == 0 && bIn > 0.0 && speedSquared < 1.0) {
                    const float acc = saved + static_cast<float>(bIn * dt);
                    autoReverseAccumulator = acc;
                    if (acc > 1.0f) {
                        SetGear(-1, kShiftAutomatic);
                        autoReverseAccumulator = 0.0f;
                    }
                } else if (shiftDirection == 0 && tIn >= 0.2 && engineSpeed > idleSpeed[1] && m != 2) {
                    SetGear(1, kShiftAutomatic);
                }
            } else if (shiftDirection == 0) {
                if (engineSpeed > softRevLimit) {
                    if (gear < n && launchState != 1 && m != 2 &&
                        DrivenWheelsGripAbove(autoUpshiftGripThreshold)) {
                        SetGear(gear + 1, kShiftAutomatic);
                    }
                } else if (m != 1) {
                    if (gear == 1) {
                        if (tIn < 0.2 && engineSpeed < idleSpeed[1]) {
                            SetGear(0, kShiftAutomatic);
                        }
                    } else if (gear >= 2 && gear < kGearSlots && engineSpeed < shiftDownSpeed[gear] &&
                               DrivenWheelsGripAbove(autoDownshiftGripThreshold)) {
                        SetGear(gear - 1, kShiftAutomatic);
                    }
                }
            }
        }
    }
    if (gReq >= -1 && gReq != lastDirectGear) {
        SetGear(gReq, kShiftDirect);
        lastDirectGear = gReq;
    } else if (r != 0) {
        // With a bound Neutral button sequential shifting never enters neutral from first gear nor leaves
        // reverse upward; without one it runs through neutral into reverse and back.
        const int t = targetGear;
        if (r > 0) {
            if (!(context.neutralBound && t <= -1) && t < n) {
                SetGear(t + 1, kShiftSequential);
            }
        } else if (t > -1 && !(context.neutralBound && t == 1)) {
            SetGear(t - 1, kShiftSequential);
        }
    }
    if (neutralEdge) {
        SetGear(0, kShiftDirect);
        lastDirectGear = 0;
    }

    for (int k = 0; k < 2; ++k) {
        if (steeringAnchor[k] != nullptr) {
            steeringAnchor[k]->localOffset.x = steeringRestX[k] + rackTravel[k] * steering;
        }
    }

    // Traction control: less throttle as the driven tyres slide.
    tractionControlCut = 0.0;
    if (level[kTraction] > 0 && !tcOverride) {
        const double g = DrivenSlipUsage();
        const double y = std::clamp(tractionControlGrip[0] * g + tractionControlGrip[1], 0.0, 1.0);
        const double k = tractionControlLevel[level[kTraction] == 1 ? 0 : 1];
        const double reduced = throttle * (1.0 + (y - 1.0) * k);
        tractionControlCut = throttle - reduced;
        throttle = reduced;
    }

    // Clutch: launch control holds the revs in its window and lets the clutch in as the tyres can take it;
    // otherwise the automatic clutch keeps the engine above idle.
    if (launchState != 0) {
        bool window = false;
        if (launchState == 1) {
            clutch = 1.0;
            window = true;
        } else {
            clutch = 0.0;
            if (gear == 1 && engineSpeed > clutchSpeed) {
                double tyres = 0.0;
                for (int i = 0; i < kWheelCount; ++i) {
                    if (IsDriven(i)) {
                        const HDWheel& wheel = wheels[i];
                        tyres += (wheel.radius - wheel.deflection) * wheel.frictionLimit;
                    }
                }
                const double engineSide = gearRatio[1] != 0.0 && clutchTorque != 0.0
                                              ? launchEfficiency / gearRatio[1] * tyres / clutchTorque
                                              : 0.0;
                clutch = std::clamp(1.0 - engineSide, 0.0, 1.0);
                window = true;
            }
        }
        if (window && engineSpeed > launchSpeed[0]) {
            if (engineSpeed < launchSpeed[1]) {
                throttle =
                    std::min(throttle, (launchSpeed[1] - engineSpeed) / (launchSpeed[1] - launchSpeed[0]));
            } else {
                throttle = 0.0;
            }
        }
        if (launchState == 2 && engineSpeed < idleSpeed[0]) {
            clutch = 1.0;
        }
    } else {
        if (level[kAutoClutch] > 0) {
            if (engineSpeed < idleSpeed[0]) {
                clutch = 1.0;
            } else if (engineSpeed < idleSpeed[1]) {
                const double x = (idleSpeed[1] - engineSpeed) / (idleSpeed[1] - idleSpeed[0]);
                clutch = std::max(1.0 - tIn, x);
            } else {
                clutch = 0.0;
            }
        }
        // A pedal within a tenth of either end counts as that end.
        if (clutch < 0.1) {
            clutch = 0.0;
        } else if (clutch > 0.9) {
            clutch = 1.0;
        } else {
            clutch = (clutch - 0.1) * 1.25;
        }
    }

    switch (holdMode) {
    case 1:
        if (gear == 0 || launchState == 1) {
            brake = 1.0;
        } else {
            holdMode = 0;
        }
        break;
    case 2:
        clutch = 1.0;
        brake = 1.0;
        break;
    default:
        break;
    }

    const double pressure = brakePressure * brake;
    double demand[kWheelCount];
    demand[0] = demand[1] = pressure * (1.0 - rearBrakeBias);
    demand[2] = demand[3] = pressure * rearBrakeBias;

    // Stability control brakes single wheels against a slide and keeps a little throttle on meanwhile.
    if (level[kStability] > 0 && sliding) {
        const double yawRate = chassis->angularVelocity.Dot(chassis->orientation.Column(1));
        const double beta = std::atan2(-local.x, -local.z);
        const double e = beta - halfSteeringLock * steering - 0.1 * yawRate;
        const bool high = level[kStability] >= 2;
        const double band = high ? 0.04 : 0.08;
        const double x = e > 0.0 ? e - band : e + band;
        if (e > 0.0 ? x > 0.0 : x < 0.0) {
            const double limit = high ? 0.3 : 0.15;
            const double push = std::clamp(x * (high ? 0.9 : 0.45), -limit, limit);
            demand[0] -= push;
            demand[1] += push;
            demand[2] -= push;
            demand[3] += push;
            for (double& d : demand) {
                d = std::clamp(d, 0.0, 1.0);
            }
            throttle = std::max(throttle, std::min(std::fabs(push) * kStabilityThrottle, 0.175));
        }
    }
    // The handbrake on the rear wheels, after stability control and before the anti-lock brakes (so they
    // ease it too); not limited.
    demand[2] += hIn * handbrakePressure;
    demand[3] += hIn * handbrakePressure;

    if (level[kAntiLock] > 0) {
        const double k = absLevel[level[kAntiLock] == 1 ? 0 : 1];
        if (abs4Wheel) {
            for (int i = 0; i < kWheelCount; ++i) {
                const double y = std::clamp(absGrip[0] * wheels[i].slipUsage + absGrip[1], 0.0, 1.0);
                demand[i] *= 1.0 + (y - 1.0) * k;
            }
        } else {
            double least = 1.0;
            for (const HDWheel& wheel : wheels) {
                least = std::min(least, wheel.slipUsage);
            }
            const double y = absGrip[0] * least + absGrip[1];
            for (double& d : demand) {
                d *= 1.0 + (y - 1.0) * k;
            }
        }
    }

    // A pair of wheels that lost one of them has no brakes.
    if (!context.wheelAttached[0] || !context.wheelAttached[1]) {
        demand[0] = demand[1] = 0.0;
    }
    if (!context.wheelAttached[2] || !context.wheelAttached[3]) {
        demand[2] = demand[3] = 0.0;
    }
    for (int i = 0; i < kWheelCount; ++i) {
        wheels[i].availableFriction = wheels[i].frictionTorque + demand[i] * wheels[i].brakeTorque;
    }

    StepGearbox(level[kShiftMode], level[kAutoClutch], context);
}

bool HDVehicle::IsDriven(int wheel) const {
    switch (wheelDrive) {
    case 1:
        return true;
    case 2:
        return wheel < 2;
    default:
        return wheel >= 2;
    }
}

double HDVehicle::DrivenSlipUsage() const {
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < kWheelCount; ++i) {
        if (IsDriven(i)) {
            sum += wheels[i].slipUsage;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

void HDVehicle::PlayLaunchSound() {
    const double s = random.Signed();
    const double u = random.Uniform();
    requests.AddSound(HDCarRequests::kSoundLaunch, 2, static_cast<float>(1.0 - 0.15 * u),
                      static_cast<float>(1.0 + 0.1 * s));
}
