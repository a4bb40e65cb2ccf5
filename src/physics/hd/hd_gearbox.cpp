// The gearbox step of the high-detail car: a gear change carried through (shift delay, engagement, the
// clutch and throttle help of semi-automatic and automatic-clutch gearboxes), then the engine governor
// (rev and pit-lane limiters, idle, starter, automatic restart, misfire, fuel feed).
#include <algorithm>
#include <cmath>

#include "physics/hd/hdvehicle.h"

void HDVehicle::StepGearbox(int shiftMode, int autoClutch, const HDStepContext& context) {
    const double dt = stepLength;
    shiftClutch = 0.0;

    if (shiftDirection != 0) {
        // The engine speed the wheels imply through the target gear, worked out in the order the driveline
        // sets the clutch side's speed when it synchronises, so that the two compare exactly.
        const double ratio =
            targetGear == -1 ? gearRatio[0] : gearRatio[std::clamp(targetGear, 0, kGearSlots - 1)];
        const double share = wheelDrive == 1 ? 0.25 : 0.5;
        double spins = 0.0;
        for (int i = 0; i < kWheelCount; ++i) {
            if (IsDriven(i)) {
                spins += wheels[i].spinRate;
            }
        }
        const double e = -ratio * share * spins;

        shiftTimer -= dt;
        if (shiftTimer <= 0.0) {
            gear = targetGear;
        }
        const bool up = shiftDirection > 0;
        // The clutch times are kept negated.
        const double clutchTime = -(up ? upshiftClutchTime : downshiftClutchTime);
        if (engineSpeed == e) {
            gear = targetGear;
            shiftDirection = 0;
        } else if (semiAutomatic) {
            // The gearbox lifts or blips the throttle itself and lets the clutch back in after the change.
            if (up ? engineSpeed > e : engineSpeed < e) {
                throttle = up ? 0.0 : 1.0;
            }
            if (shiftTimer < 0.0 && shiftTimer > -clutchTime) {
                shiftClutch = 1.0 - std::fabs(shiftTimer) / clutchTime;
            }
            if (shiftTimer <= -clutchTime && clutchSpeed == e) {
                shiftDirection = 0;
            }
        } else if (autoClutch != 0) {
            const bool lift = shiftMode == 1 || shiftMode == 3 || (autoLiftBlip & 1) != 0;
            const bool blip = shiftMode == 2 || shiftMode == 3 || (autoLiftBlip & 2) != 0;
            if (up && lift && engineSpeed > e) {
                throttle = 0.0;
            } else if (!up && blip && engineSpeed < e) {
                throttle = 1.0;
            }
            if (shiftTimer < 0.0) {
                if (shiftTimer <= -clutchTime) {
                    shiftDirection = 0;
                } else {
                    clutch = std::max(clutch, 1.0 - std::fabs(shiftTimer) / clutchTime);
                }
            }
        }
        if (shiftDirection < 0 && targetGear >= 1 && brake > 0.0 && fuel > 0.0 &&
            engineSpeed > 0.5 * revLimit) {
            requests.backfire = 1;
        }
    }

    // The governor: the rev limiter closes the throttle across its band, the RPM limiter holds the car to
    // the pit lane's speed.
    if (engineSpeed > lowerRevBand || rpmLimiter) {
        const double asked = throttle;
        if (engineSpeed > lowerRevBand) {
            const double f = (upperRevBand - engineSpeed) / (upperRevBand - lowerRevBand);
            if (f < throttle) {
                throttle = std::max(f, 0.0);
            }
        }
        if (rpmLimiter && gear != 0) {
            const double ratio = gear == -1 ? gearRatio[0] : gearRatio[std::clamp(gear, 0, kGearSlots - 1)];
            double radius = 0.0;
            int count = 0;
            for (int i = 0; i < kWheelCount; ++i) {
                if (IsDriven(i)) {
                    radius += wheels[i].radius;
                    ++count;
                }
            }
            radius /= count;
            if (ratio != 0.0) {
                const double f = 2.0 * (context.pitSpeedLimit - std::fabs(engineSpeed / ratio * radius));
                if (f < throttle) {
                    throttle = std::max(f, 0.0);
                }
            }
        }
        tractionControlCut = std::max(tractionControlCut, (asked - throttle) * 0.166);
    }

    // Idle: the engine holds itself up to its idle speed.
    if (engineSpeed < idleSpeed[1]) {
        const double f = engineSpeed <= idleSpeed[0]
                             ? idleThrottle
                             : (idleSpeed[1] - engineSpeed) * idleThrottle / (idleSpeed[1] - idleSpeed[0]);
        throttle = std::max(throttle, f);
    }

    // A stalled engine restarts by itself unless the player has a starter button of his own, outside the
    // grid walk-through and the menu.
    if (engineSpeed <= idleSpeed[0] * 0.0078125 && !(starterTimer > 0.0) && context.racePhase != 2 &&
        !context.menuOverlay && !context.starterBound && CanStartEngine(context.inPitLane)) {
        SetGear(0, kShiftAutomatic);
        StartEngine(false);
    }

    if (starterTimer > 0.0) {
        const double before = starterTimer;
        starterTimer -= dt;
        if (before > starterTiming[2] && starterTiming[2] >= starterTimer && engineSpeed < idleSpeed[0]) {
            requests.AddSound(HDCarRequests::kSoundStarter, 2, 1.0f, 1.0f);
        }
        if (starterTimer <= 0.0 && engineSpeed < idleSpeed[0]) {
            engineSpeed = idleSpeed[0];
        }
    }

    // A failing engine misfires: a smooth noise of the table, paced by the revs, takes throttle away.
    if (leakRate > 0.0 && revLimit > 0.0) {
        const double x =
            std::fabs(std::fmod(context.sessionTime * 11.5 / revLimit * engineSpeed, 2147483647.0));
        const int i = static_cast<int>(x);
        const double u0 = random.UniformAt(i);
        const double noise = u0 + (random.UniformAt(i + 1) - u0) * (x - i);
        throttle *= 1.0 - noise * leakRate * noise;
    }

    throttle *= GetFuelFeed();
}
