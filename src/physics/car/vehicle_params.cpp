/*
 * Turns the figures read from a car's files into working values: forces and torques on moving
 * parts, engine torque at a speed, anti-sway rates, and drag and lift coefficients at given
 * settings. The evaluators are const and keep no state between calls, so they can be called in any
 * order once the record is filled. Parts marked as not present yield zeros. NoteRefused is the
 * exception that writes, recording a refused figure as a fault.
 */
#include "physics/car/vehicle_params.h"

#include <cmath>

#include "core/file_line.h"

namespace {

double Quadratic(const double (&c)[3], double x) {
    return c[0] + c[1] * x + c[2] * x * x;
}

} // namespace

void AeroResponse::Evaluate(const Vec3d& v, const Vec3d& w, Vec3d& force, Vec3d& torque) const {
    // A component of exactly zero falls to the second row of its pair; that makes no difference,
    // since its square removes the row from the sum.
    const double(&x)[3] = v.x > 0.0 ? left : right;
    const double(&y)[3] = v.y > 0.0 ? up : down;
    const double(&z)[3] = v.z > 0.0 ? aft : fore;
    const double xx = v.x * v.x;
    const double yy = v.y * v.y;
    const double zz = v.z * v.z;
    force = Vec3d(xx * x[0] + yy * y[0] + zz * z[0], xx * x[1] + yy * y[1] + zz * z[1],
                  xx * x[2] + yy * y[2] + zz * z[2]);
    const double rates[3] = {w.x, w.y, w.z};
    double out[3];
    for (int i = 0; i < 3; ++i) {
        // Squaring loses the direction of turn, so the next line restores it: with rot 2, a rate
        // of 3 gives -18 and a rate of -3 gives 18.
        const double t = rot[i] * rates[i] * rates[i];
        out[i] = rates[i] > 0.0 ? -t : t;
    }
    torque = Vec3d(out[0], out[1], out[2]);
}

void FenderParams::Evaluate(float x, float* drag, float* lift) const {
    if (!present) {
        *drag = 0.0f;
        *lift = 0.0f;
        return;
    }
    *drag = static_cast<float>(Quadratic(dragParams, x));
    *lift = static_cast<float>(Quadratic(liftParams, x));
}

void VehicleParams::GetTorque(double w, double* brake, double* throttle) const {
    const int n = engine.torquePointCount;
    const EngineParams::TorquePoint* points = engine.torque;
    if (n <= 0) {
        *brake = 0.0;
        *throttle = 0.0;
        return;
    }
    if (n == 1) {
        *brake = points[0].brake;
        *throttle = points[0].throttle;
    } else {
        // Finds the first point faster than w. With points at 100 and 200, w = 150 stops at i = 1
        // and f becomes 0.5; w = 250 runs to i = n, takes the last two points and f becomes 1.5,
        // which extends their line.
        int i = 0;
        while (i < n && !(w < points[i].speed)) {
            ++i;
        }
        int lo;
        int hi;
        if (i == 0) {
            lo = 0;
            hi = 1;
        } else if (i < n) {
            lo = i - 1;
            hi = i;
        } else {
            lo = n - 2;
            hi = n - 1;
        }
        const double span = points[hi].speed - points[lo].speed;
        // Two points at one speed are a step of the curve: below it the lower point holds, from it on the
        // upper one, rather than a division by zero.
        double f;
        if (span != 0.0) {
            f = (w - points[lo].speed) / span;
        } else {
            f = w < points[lo].speed ? 0.0 : 1.0;
        }
        *brake = points[lo].brake + f * (points[hi].brake - points[lo].brake);
        *throttle = points[lo].throttle + f * (points[hi].throttle - points[lo].throttle);
    }
    // Extrapolated lines can cross, so throttle torque is kept from falling below brake torque: a
    // throttle of 10 and a brake of 30 both become 20.
    if (*throttle < *brake) {
        const double mean = (*throttle + *brake) * 0.5;
        *brake = mean;
        *throttle = mean;
    }
}

double VehicleParams::GetFrontAntiSway(double x) const {
    // Without the spring-based flag x goes through a power law: a base of 0 and rates {5000, 1.5}
    // give 40000 at x = 4. With it, x is itself the amount added to the base.
    if (!springBasedAntiSway) {
        return frontAntiSwayBase + frontAntiSwayRate[0] * std::pow(x, frontAntiSwayRate[1]);
    }
    return frontAntiSwayBase + x;
}

double VehicleParams::GetRearAntiSway(double x) const {
    if (!springBasedAntiSway) {
        return rearAntiSwayBase + rearAntiSwayRate[0] * std::pow(x, rearAntiSwayRate[1]);
    }
    return rearAntiSwayBase + x;
}

void VehicleParams::GetFrontWingAero(float s, float h, float out[3], float* lift) const {
    if (!frontWingPresent) {
        out[0] = out[1] = out[2] = *lift = 0.0f;
        return;
    }
    *lift = static_cast<float>(Quadratic(fwLiftParams, s) + fwLiftHeight * (h + fwCenter[1]));
    // Side and vertical values are magnitudes from the right and down rows alone, and do not vary
    // with s or h; only lift and drag follow the setting.
    out[0] = static_cast<float>(std::fabs(frontWingResponse.right[0]));
    out[1] = static_cast<float>(std::fabs(frontWingResponse.down[1]));
    out[2] = static_cast<float>(Quadratic(fwDragParams, s));
}

void VehicleParams::GetRearWingAero(float s, float out[3], float* lift) const {
    if (!rearWingPresent) {
        out[0] = out[1] = out[2] = *lift = 0.0f;
        return;
    }
    *lift = static_cast<float>(Quadratic(rwLiftParams, s));
    out[0] = static_cast<float>(std::fabs(rearWingResponse.right[0]));
    out[1] = static_cast<float>(std::fabs(rearWingResponse.down[1]));
    out[2] = static_cast<float>(Quadratic(rwDragParams, s));
}

void VehicleParams::GetBodyAero(float duct, float radiator, float h, float out[3], float* lift) const {
    *lift = static_cast<float>(duct * brakeDuctLift + radiator * radiatorLift + bodyResponse.fore[1]);
    out[0] = static_cast<float>(std::fabs(bodyResponse.right[0]));
    out[1] = static_cast<float>(std::fabs(bodyResponse.down[1]));
    out[2] = static_cast<float>(duct * brakeDuctDrag + radiator * radiatorDrag + h * bodyDragHeightAvg +
                                bodyDragBase);
}

// Both height terms use the same h, so diffuserFrontHeight acts as an addition to the linear
// coefficient diffuserBase[1].
void VehicleParams::GetDiffuserDownforce(float h, float* value) const {
    if (!diffuserPresent) {
        *value = 0.0f;
        return;
    }
    *value = static_cast<float>(diffuserBase[0] + diffuserBase[1] * h + diffuserBase[2] * h * h +
                                diffuserFrontHeight * h);
}

void VehicleFileFault::NoteRefused(const char* path, const FileLine& line) {
    // Note keeps the first fault, so calling this after every line cannot overwrite an earlier
    // one.
    if (line.refused) {
        Note(path, std::string(line.refusedPair) + " is not a usable number");
    }
}
