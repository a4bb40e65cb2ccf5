// The driveline of the high-detail car: engine, clutch, gearbox, differential and the four wheel spins over
// one interval, with stick-slip friction. A stopped wheel, a locked clutch and a synchronised gearbox stay
// exactly locked until holding them takes more torque than their friction gives; the interval is cut where a
// slipping part stops or meets the speed of its partner.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/math_helpers.h"
#include "physics/hd/hdvehicle.h"

namespace {

// Rows of the torque table are this far apart (rad/s).
constexpr double kTorqueRowSpacing = 32.0;
// Below this engine speed (rad/s, either way) the closed-throttle torque fades to zero at standstill.
constexpr double kEngineFadeSpeed = 2.0;
// Below this clutch speed (rad/s) the clutch side's drag fades to zero.
constexpr double kClutchDragFadeSpeed = 2.0;
// The gearbox counts as synchronised within this speed difference (rad/s).
constexpr double kSynchronised = 1e-9;
// The most sub-intervals one interval is cut into; a case that would need more ends its interval with the
// states it has.
constexpr int kMaxSubIntervals = 64;
// What "no event" is.
constexpr double kNever = DBL_MAX;

constexpr int kUnknowns = 6; // four wheel friction torques, the gearbox torque, the clutch torque
constexpr int kGearbox = 4;
constexpr int kClutch = 5;

// -1 while turning forward of zero (friction acts backward), +1 backward, 0 at rest.
int SlipSense(double speed, double partner) {
    if (speed == partner) {
        return 0;
    }
    return speed > partner ? -1 : 1;
}

} // namespace

void HDVehicle::LookupTorque(double speed, double& closedThrottle, double& gain) const {
    closedThrottle = 0.0;
    gain = 0.0;
    const int rows = static_cast<int>(torqueTable.size());
    if (rows < 2) {
        return;
    }
    // Never past the table's end, whatever the speed (a hostile or runaway value included).
    const double top = kTorqueRowSpacing * (rows - 1);
    double v = speed;
    if (!(v > 0.0)) {
        v = 0.0;
    } else if (v > top) {
        v = top;
    }
    const double x = v / kTorqueRowSpacing;
    const int index = std::min(static_cast<int>(x), rows - 2);
    const float t = static_cast<float>(x - index);
    const HDTorqueRow& low = torqueTable[static_cast<size_t>(index)];
    const HDTorqueRow& high = torqueTable[static_cast<size_t>(index) + 1];
    closedThrottle = low.closedThrottle + (high.closedThrottle - low.closedThrottle) * t;
    gain = low.fullThrottleGain + (high.fullThrottleGain - low.fullThrottleGain) * t;
}

double HDVehicle::EngineTorque(double speed, double engineThrottle) const {
    const double s = std::min(speed, torqueTopSpeed);
    double closed = 0.0;
    double gain = 0.0;
    if (s > kEngineFadeSpeed) {
        LookupTorque(s, closed, gain);
        return closed + engineThrottle * gain;
    }
    if (s < -kEngineFadeSpeed) {
        // Turning backward the engine only drags against it.
        LookupTorque(-s, closed, gain);
        return -closed;
    }
    LookupTorque(std::fabs(s), closed, gain);
    double torque = 0.5 * s * closed;
    if (s >= 0.0) {
        torque += engineThrottle * gain;
    }
    return torque;
}

void HDVehicle::StepDriveline(double h) {
    // The driven wheels and how the gearbox couples them: the clutch side turns at k x (sum of their spins),
    // the differential housing takes m times the gearbox torque through the final drive.
    int driven[kWheelCount] = {};
    int drivenCount = 0;
    double share = 0.5;
    double housing = -2.0;
    int left = 2;
    int right = 3;
    switch (wheelDrive) {
    case 1:
        driven[0] = 0;
        driven[1] = 1;
        driven[2] = 2;
        driven[3] = 3;
        drivenCount = 4;
        share = 0.25;
        housing = -4.0;
        break;
    case 2:
        driven[0] = left = 0;
        driven[1] = right = 1;
        drivenCount = 2;
        break;
    default:
        driven[0] = 2;
        driven[1] = 3;
        drivenCount = 2;
        break;
    }
    bool isDriven[kWheelCount] = {};
    for (int j = 0; j < drivenCount; ++j) {
        isDriven[driven[j]] = true;
    }
    double ratio = 0.0;
    if (gear == -1) {
        ratio = gearRatio[0];
    } else if (gear >= 1 && gear <= forwardGears) {
        ratio = gearRatio[gear];
    }
    const bool neutral = ratio == 0.0;
    const double k = neutral ? 0.0 : -ratio * share;

    double torque[kWheelCount];
    for (int i = 0; i < kWheelCount; ++i) {
        torque[i] = wheels[i].TakeSpinTorque();
    }
    double drag;
    if (clutchSpeed > kClutchDragFadeSpeed) {
        drag = -clutchFriction;
    } else if (clutchSpeed < -kClutchDragFadeSpeed) {
        drag = clutchFriction;
    } else {
        drag = -0.5 * clutchFriction * clutchSpeed;
    }
    const double engine = EngineTorque(engineSpeed, throttle);
    chassis->torque += chassis->orientation.Column(2) * (engine + drag);
    const double capacity = (1.0 - shiftClutch) * (1.0 - clutch) * clutchTorque;

    int wheelSense[kWheelCount];
    for (int i = 0; i < kWheelCount; ++i) {
        wheelSense[i] = SlipSense(wheels[i].spinRate, 0.0);
    }
    int clutchSense = SlipSense(engineSpeed, clutchSpeed);

    double implied = 0.0;
    for (int j = 0; j < drivenCount; ++j) {
        implied += wheels[driven[j]].spinRate;
    }
    implied *= k;
    // The gearbox: 0 synchronised, -1 the wheels turn the clutch side faster (the baulk ring pushes it back),
    // +1 slower; in neutral nothing couples them.
    int box;
    double baulk = baulkTorque;
    double driveEstimate;
    if (neutral) {
        box = 1;
        baulk = 0.0;
        driveEstimate = 0.0;
    } else if (std::fabs(implied - clutchSpeed) < kSynchronised) {
        box = 0;
        driveEstimate = clutchSense == -1 ? -capacity : (clutchSense == 0 ? -engine : capacity);
    } else if (implied > clutchSpeed) {
        box = -1;
        driveEstimate = baulk;
    } else {
        box = 1;
        driveEstimate = -baulk;
    }

    // The differential moves torque from the faster to the slower driven wheel.
    if (wheelDrive == 1) {
        const double mean =
            0.25 * (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate);
        for (int i = 0; i < kWheelCount; ++i) {
            torque[i] -= (wheels[i].spinRate - mean) * diffPump;
        }
    } else {
        const double axleTorque = driveEstimate * k;
        const double il = wheels[left].inverseSpinInertia;
        const double ir = wheels[right].inverseSpinInertia;
        const double dw = (wheels[left].spinRate + torque[left] * (h * 0.5) * il) -
                          (wheels[right].spinRate + torque[right] * (h * 0.5) * ir);
        double lock = 0.0;
        if (dw != 0.0) {
            const double locking = axleTorque > 0.0 ? axleTorque * diffPower : -axleTorque * diffCoast;
            lock = dw > 0.0 ? dw * diffPump + locking + diffPreload : dw * diffPump - locking - diffPreload;
            lock *= 0.5;
            const double after = dw - (h * 0.5) * lock * (il + ir);
            // Never so much that the faster wheel ends up the slower one.
            if ((dw >= 0.0 && after < 0.0) || (dw < 0.0 && after > 0.0)) {
                lock *= dw / (dw - after);
            }
        }
        torque[left] -= lock;
        torque[right] += lock;
    }

    const double inverseClutch = inverseClutchInertia;
    const double inverseEngine = inverseEngineInertia;
    double sumInverse = 0.0;
    for (int j = 0; j < drivenCount; ++j) {
        sumInverse += wheels[driven[j]].inverseSpinInertia;
    }

    double remaining = h;
    for (int pass = 0;; ++pass) {
        // Unknowns: x0..x3 the friction torque at each wheel, xg the gearbox torque (k xg on each driven
        // wheel, -xg on the clutch side), xe the clutch torque (+xe on the engine, -xe on the clutch side).
        double m[kUnknowns][kUnknowns + 1] = {};
        for (int i = 0; i < kWheelCount; ++i) {
            const double inverse = wheels[i].inverseSpinInertia;
            if (wheelSense[i] != 0) {
                m[i][i] = 1.0;
                m[i][kUnknowns] = wheelSense[i] * wheels[i].availableFriction;
            } else if (!isDriven[i]) {
                m[i][i] = 1.0;
                m[i][kUnknowns] = -torque[i];
            } else {
                m[i][i] = inverse;
                m[i][kGearbox] = k * inverse;
                m[i][kUnknowns] = -torque[i] * inverse;
            }
        }
        if (box == 0) {
            double wheelTorques = 0.0;
            for (int j = 0; j < drivenCount; ++j) {
                const int i = driven[j];
                m[kGearbox][i] = k * wheels[i].inverseSpinInertia;
                wheelTorques += torque[i] * wheels[i].inverseSpinInertia;
            }
            m[kGearbox][kGearbox] = k * k * sumInverse + inverseClutch;
            m[kGearbox][kClutch] = inverseClutch;
            m[kGearbox][kUnknowns] = drag * inverseClutch - k * wheelTorques;
        } else {
            m[kGearbox][kGearbox] = 1.0;
            m[kGearbox][kUnknowns] = box == -1 ? -baulk : baulk;
        }
        if (clutchSense == 0) {
            m[kClutch][kGearbox] = inverseClutch;
            m[kClutch][kClutch] = inverseClutch + inverseEngine;
            m[kClutch][kUnknowns] = drag * inverseClutch - engine * inverseEngine;
        } else {
            m[kClutch][kClutch] = 1.0;
            m[kClutch][kUnknowns] = clutchSense == -1 ? -capacity : capacity;
        }
        double* rows[kUnknowns];
        for (int r = 0; r < kUnknowns; ++r) {
            rows[r] = m[r];
        }
        double x[kUnknowns];
        if (SolveLinearSystem(rows, kUnknowns) == 0) {
            for (int r = 0; r < kUnknowns; ++r) {
                x[r] = m[r][kUnknowns];
            }
        } else {
            // Inertias that leave the locked parts undetermined (a car file without clutch or engine
            // inertia): the locks carry nothing, the slipping parts their friction.
            for (int i = 0; i < kWheelCount; ++i) {
                x[i] = wheelSense[i] != 0 ? wheelSense[i] * wheels[i].availableFriction : -torque[i];
            }
            x[kGearbox] = box == 0 ? 0.0 : (box == -1 ? -baulk : baulk);
            x[kClutch] = clutchSense == 0 ? 0.0 : (clutchSense == -1 ? -capacity : capacity);
        }

        // A lock that would need more than its friction gives way, in the direction it is pushed.
        bool changed = false;
        for (int i = 0; i < kWheelCount; ++i) {
            if (wheelSense[i] == 0 && std::fabs(x[i]) > wheels[i].availableFriction) {
                wheelSense[i] = x[i] > 0.0 ? 1 : -1;
                changed = true;
            }
        }
        if (clutchSense == 0 && std::fabs(x[kClutch]) > capacity) {
            clutchSense = x[kClutch] > 0.0 ? 1 : -1;
            changed = true;
        }
        if (changed && pass < kMaxSubIntervals) {
            continue;
        }

        double net[kWheelCount];
        double acceleration[kWheelCount];
        for (int i = 0; i < kWheelCount; ++i) {
            HDWheel& wheel = wheels[i];
            wheel.appliedBrakeTorque = std::max(0.0, std::fabs(x[i]) - wheel.frictionTorque);
            net[i] = x[i] + torque[i] + (isDriven[i] ? k * x[kGearbox] : 0.0);
            acceleration[i] = net[i] * wheel.inverseSpinInertia;
        }
        const double clutchAcceleration = (drag - x[kGearbox] - x[kClutch]) * inverseClutch;
        const double engineAcceleration = (x[kClutch] + engine) * inverseEngine;

        // The next event: a wheel stops, the gearbox synchronises, the clutch locks.
        const auto keep = [](double when) { return when > 0.0 ? when : kNever; };
        double stops[kWheelCount];
        double tau = remaining;
        for (int i = 0; i < kWheelCount; ++i) {
            stops[i] = acceleration[i] != 0.0 ? keep(-wheels[i].spinRate / acceleration[i]) : kNever;
            tau = std::min(tau, stops[i]);
        }
        double drivenAcceleration = 0.0;
        for (int j = 0; j < drivenCount; ++j) {
            drivenAcceleration += acceleration[driven[j]];
        }
        const double closing = clutchAcceleration - k * drivenAcceleration;
        double wheelSide = 0.0;
        for (int j = 0; j < drivenCount; ++j) {
            wheelSide += wheels[driven[j]].spinRate;
        }
        wheelSide *= k;
        const double synchronise =
            closing != 0.0 && k != 0.0 && baulk != 0.0 ? keep((wheelSide - clutchSpeed) / closing) : kNever;
        const double lockClosing = clutchAcceleration - engineAcceleration;
        const double lockUp =
            lockClosing != 0.0 && capacity != 0.0 ? keep((engineSpeed - clutchSpeed) / lockClosing) : kNever;
        tau = std::min({tau, synchronise, lockUp});
        if (pass >= kMaxSubIntervals) {
            tau = remaining;
        }

        for (int i = 0; i < kWheelCount; ++i) {
            HDWheel& wheel = wheels[i];
            wheel.spinAngle += tau * wheel.spinRate;
            if (wheelSense[i] == 0 || tau == stops[i]) {
                wheel.spinRate = 0.0;
                wheelSense[i] = 0;
            } else {
                wheel.spinRate += tau * acceleration[i];
            }
        }
        if (box == 0 || tau == synchronise) {
            double newWheelSide = 0.0;
            for (int j = 0; j < drivenCount; ++j) {
                newWheelSide += wheels[driven[j]].spinRate;
            }
            clutchSpeed = k * newWheelSide;
            box = 0;
        } else {
            clutchSpeed += tau * clutchAcceleration;
        }
        if (clutchSense == 0 || tau == lockUp) {
            engineSpeed = clutchSpeed;
            clutchSense = 0;
        } else {
            engineSpeed += tau * engineAcceleration;
        }

        // The bodies take the torques of this sub-interval weighted by its share of the interval, so that a
        // torque that holds through several sub-intervals acts once, not once per cut.
        const double weight = tau / h;
        const double gearbox = x[kGearbox] * weight;
        Vec3d axles;
        for (int j = 0; j < drivenCount; ++j) {
            axles += wheels[driven[j]].body->orientation.Column(0);
        }
        const Vec3d reaction = axles * (k * gearbox);
        const double finalDrive = k * gearbox * housing * inverseFinalDrive;
        RigidBody& differential = wheelDrive == 0 && rearAxle != nullptr ? *rearAxle : *chassis;
        differential.torque -= reaction + differential.orientation.Column(2) * finalDrive;
        chassis->torque -=
            chassis->orientation.Column(2) * gearbox - differential.orientation.Column(2) * finalDrive;
        for (int i = 0; i < kWheelCount; ++i) {
            HDWheel& wheel = wheels[i];
            const Vec3d axle = wheel.body->orientation.Column(0);
            RigidBody& carrier = wheel.spindle != nullptr ? *wheel.spindle : *rearAxle;
            carrier.torque -= axle * (x[i] * weight);
            wheel.body->torque += axle * (net[i] * weight);
        }

        if (!(tau < remaining)) {
            break;
        }
        remaining -= tau;
    }
}
