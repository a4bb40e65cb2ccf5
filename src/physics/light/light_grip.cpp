/*
 * Condenses the car's tyres, brakes, drag and weight transfer into lookup tables, then answers
 * planning questions from them: speed after braking, speed through a corner, acceleration left for
 * the drive. BuildGripTables has to run before the estimates, and again when the values it reads
 * change. Its grip tables are indexed by total load and its corner speeds by curvature.
 * EstimateCornerSpeed starts from the tabled speed and refines it with CornerMargin;
 * RenewCornerSpeeds and FillCornerSpeed keep such results in a cache. The throttle and brake-share
 * getters work from the engine torque and wheel state the simulation last left in the model.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/light/light_math.h"
#include "physics/light/light_model.h"

namespace {

using light_math::MaxOf;
using light_math::MinOf;
using light_math::RotateBack;

constexpr float kGripGravity = 9.81f; // m/s^2
constexpr float kTopSpeed = 128.0f;   // m/s: the estimates look no faster
constexpr float kSearchWidth = 4.0f;  // m/s either side of the table's corner speed
constexpr float kBisectStop = 0.4f;   // m/s: the corner-speed table's search ends below this step
// Stands in for available / demand when the demand is zero, which would otherwise divide by zero;
// it counts as ample grip.
constexpr float kNoDemandRatio = 1024.0f;
// Rolling resistance counted as drag at this speed (m/s, squared): 64 m/s.
constexpr float kRollingDragSpeedSquared = 4096.0f;
// Each wheel's share of the rolling drag, front and rear.
constexpr float kRollingShare[4] = {0.225f, 0.225f, 0.275f, 0.275f};
// The usage of the estimate mode (speed planning) and the traction usage of the normal mode.
constexpr float kEstimateBrakeUsage = 0.92f;
constexpr float kEstimateCornerUsage = 0.84f;
constexpr float kTractionUsage = 0.97f;

// Friction force (N) of a wheel at load n (N).
float WheelGrip(const LightWheel& w, float n) {
    // The friction coefficient varies linearly with load up to loadCap and stays constant beyond.
    // With sensitivity -0.00005, cap 6000 and zero-load grip 1.6, a load of 4000 N gives 0.8 x 1.6
    // x 4000 = 5120 N.
    return (MinOf(n, w.loadCap) * w.loadSensitivity + 1.0f) * w.gripAtZeroLoad * n;
}

bool IsDriven(int32_t driveType, int wheel) {
    switch (driveType) {
    case LightModel::kDriveAll:
        return true;
    case LightModel::kDriveFront:
        return wheel < 2;
    default:
        return wheel >= 2;
    }
}

} // namespace

float LightModel::GripAt(int table, float load) const {
    return LightGripTables::Lookup(gripTables.grip[table], load * gripTables.inverseLoadStep);
}

void LightModel::BuildGripTables(bool estimate, const LightGripUsage& usage) {
    LightGripTables& t = gripTables;
    // RenewCornerSpeeds stores this count with the cache, which ties the cached speeds to the
    // tables they were computed from.
    ++gripTablesBuilt;
    // The floors keep the divisions by maxLoad and minRadius finite, and fmax also replaces an
    // input that is not a number.
    const float maxLoad = std::fmax(usage.maxLoad, 0.1f);
    const float minRadius = std::fmax(usage.minRadius, 0.1f);
    const int last = LightGripTables::kEntries - 1;
    t.inverseLoadStep = static_cast<float>(last) / maxLoad;
    // Curvature times this is the table position: 1 / minRadius lands on the last entry, 0 on the
    // first.
    t.inverseCurvatureStep = static_cast<float>(last) * minRadius;

    // Load moves to the front under braking, to the rear under drive and across in a corner: by the
    // centre of gravity's height over the wheelbase or the track. A car without either moves none.
    const float wheelbase =
        std::fabs(wheels[1].centre[2] + wheels[0].centre[2] - wheels[2].centre[2] - wheels[3].centre[2]) *
        0.5f;
    const float track =
        std::fabs(wheels[0].centre[0] - wheels[1].centre[0] + wheels[2].centre[0] - wheels[3].centre[0]) *
        0.5f;
    // The factor 0.5 splits the transferred load between the two wheels of an axle. With the
    // centre of gravity at 0.3 m and a 3 m wheelbase, along is 0.05, so 15000 N of tyre force
    // moves 750 N onto each front wheel under braking.
    const float along = wheelbase > 0.0f ? 0.5f * cgHeight / wheelbase : 0.0f;
    const float across = track > 0.0f ? 0.5f * cgHeight / track : 0.0f;
    for (int i = 0; i <= last; ++i) {
        const float total = static_cast<float>(i) * maxLoad / static_cast<float>(last);
        float n[4];
        float sum = 0.0f;
        for (int w = 0; w < kWheelCount; ++w) {
            n[w] = total * wheels[w].staticWeightFraction;
            // The tyre force before any transfer sets the size of the transfer; it is a single
            // pass, not iterated to a balance.
            sum += WheelGrip(wheels[w], n[w]);
        }
        const float dl = sum * along;
        const float dt = sum * across;
        t.grip[LightGripTables::kBraking][i] =
            WheelGrip(wheels[0], n[0] + dl) + WheelGrip(wheels[1], n[1] + dl) +
            WheelGrip(wheels[2], n[2] - dl) + WheelGrip(wheels[3], n[3] - dl);
        t.grip[LightGripTables::kCorneringRight][i] =
            WheelGrip(wheels[0], n[0] - dt) + WheelGrip(wheels[1], n[1] + dt) +
            WheelGrip(wheels[2], n[2] - dt) + WheelGrip(wheels[3], n[3] + dt);
        t.grip[LightGripTables::kCorneringLeft][i] =
            WheelGrip(wheels[0], n[0] + dt) + WheelGrip(wheels[1], n[1] - dt) +
            WheelGrip(wheels[2], n[2] + dt) + WheelGrip(wheels[3], n[3] - dt);
        float traction = 0.0f;
        for (int w = 0; w < kWheelCount; ++w) {
            if (IsDriven(driveType, w)) {
                // Drive unloads the front wheels and loads the rear ones, the reverse of the
                // braking table, and undriven wheels add nothing.
                traction += WheelGrip(wheels[w], w < 2 ? n[w] - dl : n[w] + dl);
            }
        }
        t.grip[LightGripTables::kTraction][i] = traction;
    }

    float radiusSum = 0.0f;
    int driven = 0;
    float brakeForce = 0.0f;
    float rolling = 0.0f;
    const float rollingLoad = kRollingDragSpeedSquared * downforce + kGripGravity * mass;
    for (int w = 0; w < kWheelCount; ++w) {
        const LightWheel& wheel = wheels[w];
        if (IsDriven(driveType, w)) {
            radiusSum += wheel.radius;
            ++driven;
        }
        // A wheel without radius has no lever: it neither brakes nor rolls the car.
        if (wheel.radius > 0.0f) {
            brakeForce += brakes[w < 2 ? 0 : 1].maxTorque / wheel.radius;
            rolling += kRollingShare[w] * wheel.rollingResistance * rollingLoad / wheel.radius;
        }
    }
    t.drivenRadius = driven > 0 ? radiusSum / static_cast<float>(driven) : 0.0f;
    t.brakeDecelLimit = brakeForce * inverseMass;
    // Dividing by the squared reference speed turns the rolling force into a coefficient of speed
    // squared that can be added to the drag. It matches the rolling force exactly at 64 m/s; 409.6
    // N there adds 0.1.
    t.effectiveDrag = dragZ + rolling / kRollingDragSpeedSquared;

    float brakeUsage = usage.brakePower;
    float brakeGrip = usage.brakeGrip;
    float cornerGrip = usage.cornerGrip;
    float tractionGrip = kTractionUsage;
    if (estimate) {
        // The wheels' grip carries the AI factor; the speed plan is made without it.
        const float p = aiGripFactor != 0.0f ? 1.0f / aiGripFactor : 1.0f;
        // The brake torque limit does not come from tyre grip, so it is not divided by the AI
        // factor as the three grip usages are.
        brakeUsage = kEstimateBrakeUsage;
        brakeGrip = p * kEstimateBrakeUsage;
        cornerGrip = p * kEstimateCornerUsage;
        tractionGrip = p * kEstimateBrakeUsage;
    }
    t.brakeDecelLimit *= brakeUsage;
    // The scaling has to precede the corner-speed search below, which reads these tables through
    // GripAt.
    for (int i = 0; i <= last; ++i) {
        t.grip[LightGripTables::kBraking][i] *= brakeGrip;
        t.grip[LightGripTables::kCorneringRight][i] *= cornerGrip;
        t.grip[LightGripTables::kCorneringLeft][i] *= cornerGrip;
        t.grip[LightGripTables::kTraction][i] *= tractionGrip;
    }

    // Corner speeds: bisection for the speed at which the better side's grip meets the demand, then a
    // secant step between the last two speeds.
    for (int j = 0; j <= last; ++j) {
        // The curvature of entry j, the inverse of the scaling by inverseCurvatureStep.
        const float k = static_cast<float>(j) / (static_cast<float>(last) * minRadius);
        float v = 0.0f;
        float step = kTopSpeed;
        float previousSpeed = 0.0f;
        float previousRatio = 0.0f;
        float ratio = 0.0f;
        bool moved = false;
        for (;;) {
            const float demand = mass * v * v * k;
            const float load = downforce * v * v + kGripGravity * mass;
            const float available = MaxOf(GripAt(LightGripTables::kCorneringRight, load),
                                          GripAt(LightGripTables::kCorneringLeft, load));
            ratio = demand != 0.0f ? available / demand : kNoDemandRatio;
            if (step < kBisectStop) {
                break;
            }
            previousSpeed = v;
            previousRatio = ratio;
            moved = true;
            // Nine moves of 128, 64, ... 0.5 m/s can reach 255.5 m/s. Entry 0, a straight with no
            // demand, ends there, and EstimateCornerSpeed cuts it to kTopSpeed.
            v += available >= demand ? step : -step;
            step *= 0.5f;
        }
        if (moved && ratio != previousRatio) {
            // Finds where the ratio crosses 1 on the line through the last two speeds: 1.02 at 50
            // m/s and 0.98 at 50.5 give fraction 0.5 and 50.25 m/s. The clamp lets the result pass
            // either speed by at most one last step.
            const float fraction = std::clamp((ratio - 1.0f) / (ratio - previousRatio), -1.0f, 2.0f);
            v += (previousSpeed - v) * fraction;
        }
        t.cornerSpeed[j] = MaxOf(v, 0.0f);
    }
}

float LightModel::GetZeroDragThrottle() const {
    if (throttleSpan == 0.0f) {
        return 0.0f;
    }
    // Solves closed + span x throttle = 0 for the throttle: -40 and 400 N m give 0.1.
    return std::clamp(-closedThrottleTorque / throttleSpan, 0.0f, 1.0f);
}

float LightModel::GetDragBalanceThrottle() const {
    if (totalRatio == 0.0f || throttleSpan == 0.0f) {
        return 0.0f;
    }
    float wake[3];
    RotateBack(orientation, wakeWind, wake);
    const float air = localVelocity[2] - wake[2];
    // The drag force times the wheel radius is the torque at the wheels, and the total ratio
    // brings it to the engine. Air speed 50, drag 0.8, radius 0.33 and ratio 8 need 82.5 N m; with
    // closed -40 and span 400 the throttle is 0.306.
    const float needed = air * air * gripTables.effectiveDrag * gripTables.drivenRadius / totalRatio;
    return std::clamp((needed - closedThrottleTorque) / throttleSpan, 0.0f, 1.0f);
}

// The share of full braking at which the wheel with the most grip for its brake reaches its
// friction limit.
float LightModel::GetTractionUsage() const {
    const float share = driveType == kDriveAll ? 0.25f : 0.5f;
    float largest = 0.0f;
    for (int w = 0; w < kWheelCount; ++w) {
        const LightWheel& wheel = wheels[w];
        float q = wheel.radius * wheel.frictionLimit;
        if (IsDriven(driveType, w)) {
            // Closed-throttle torque, when negative, already brakes the driven wheels, so it uses
            // up part of what their tyres can hold.
            q += share * totalRatio * closedThrottleTorque;
        }
        largest = MaxOf(largest, q * wheel.inverseAxleBrakeTorque);
    }
    return std::clamp(largest, 0.0f, 1.0f);
}

float LightModel::EstimateBrakingSpeed(float speed, float distance, float factor) const {
    const float load = downforce * speed * speed + kGripGravity * mass;
    const float braking =
        MinOf(GripAt(LightGripTables::kBraking, load) * inverseMass, gripTables.brakeDecelLimit);
    // The deceleration at the entry speed is held over the whole distance, although downforce and
    // drag would fall as the car slows.
    const float decel = braking + gripTables.effectiveDrag * speed * speed * inverseMass;
    if (decel <= 0.0f) {
        return speed < 1.0f ? 0.0f : speed;
    }
    const float disc = speed * speed - 2.0f * decel * distance;
    if (disc <= 0.0f) {
        return 0.0f;
    }
    // factor blends from the entry speed (0) to the full braking result (1). From 80 m/s at 30
    // m/s^2 over 100 m the root is 20 m/s, so factor 0.5 gives 50.
    return speed + factor * (std::sqrt(disc) - speed);
}

// The lateral grip left over, in N; negative means the car cannot hold the line at this speed.
// gravity is an acceleration in the same axes as the curvatures: a gravity[1] of -9.81 adds the
// weight to the load, and gravity[0] shifts the lateral demand, as banking does. The sign of the
// demand picks the cornering table.
float LightModel::CornerMargin(float speed, float verticalCurvature, const float (&gravity)[3],
                               float curvature) const {
    const float v2 = speed * speed;
    const float load = downforce * v2 - (v2 * verticalCurvature + gravity[1]) * mass;
    const float demand = (v2 * curvature - gravity[0]) * mass;
    if (demand >= 0.0f) {
        return GripAt(LightGripTables::kCorneringLeft, load) - demand;
    }
    return GripAt(LightGripTables::kCorneringRight, load) + demand;
}

float LightModel::EstimateCornerSpeed(float verticalCurvature, const float (&gravity)[3], float curvature,
                                      float step) const {
    // A step that is no step (0, negative, tiny or no number) would never end the search.
    if (!(step >= kMinSearchStep)) {
        step = kMinSearchStep;
    }
    float u = LightGripTables::Lookup(gripTables.cornerSpeed,
                                      std::fabs(curvature) * gripTables.inverseCurvatureStep);
    // A guess that is not a number fails the comparison and becomes 0.
    u = u >= 0.0f ? MinOf(u, kTopSpeed) : 0.0f;
    float lo = u - kSearchWidth;
    float hi = u + kSearchWidth;
    if (lo < 0.0f) {
        lo = 0.0f;
        hi = 2.0f * kSearchWidth;
    }
    for (;;) {
        const float mLo = CornerMargin(lo, verticalCurvature, gravity, curvature);
        const float mHi = CornerMargin(hi, verticalCurvature, gravity, curvature);
        if (mLo * mHi <= 0.0f) {
            // Equal margins whose product is not positive are both zero, and the interpolation
            // would divide by zero.
            if (mLo == mHi) {
                return (lo + hi) * 0.5f;
            }
            // A sign change brackets the limit. Margins of 3000 N at 46 m/s and -1000 N at 54 give
            // 46 + 8 x 3000 / 4000 = 52 m/s.
            return lo + (hi - lo) * mLo / (mLo - mHi);
        }
        const bool positive = mLo > 0.0f && mHi > 0.0f;
        if (positive || mLo < mHi) {
            // Grip to spare, or the margin grows with speed: look faster.
            if (mLo < mHi || hi >= kTopSpeed) {
                return kTopSpeed;
            }
            // Only hi moves, so the bracket widens upwards from lo; the downward search slides
            // both ends instead.
            hi = MinOf(hi + step, kTopSpeed);
        } else {
            // No speed down to standstill leaves grip to spare. Margins that are not numbers fail
            // the tests above and move the search down too.
            if (lo <= 0.0f) {
                return 0.0f;
            }
            hi = lo;
            lo = MaxOf(lo - step, 0.0f);
        }
    }
}

// Empties the cache and records the inputs its next entries will rest on. Floats are kept as bit
// patterns, which compare exactly even when they are not numbers. The cache is written from const
// methods, so const does not mean free of writes here.
void LightModel::RenewCornerSpeeds(float step, uint32_t keysStamp) const {
    CornerSpeedCache& cache = cornerSpeedCache;
    cache.Empty();
    cache.filled = 1;
    cache.mass = std::bit_cast<uint32_t>(mass);
    cache.downforce = std::bit_cast<uint32_t>(downforce);
    cache.tables = gripTablesBuilt;
    cache.step = std::bit_cast<uint32_t>(step);
    cache.keys = keysStamp;
}

float LightModel::FillCornerSpeed(CornerSpeedCache::Entry& entry, uint32_t key, float verticalCurvature,
                                  const float (&gravity)[3], float curvature) const {
    // The step comes from the cache, not the caller, so RenewCornerSpeeds has to have set it
    // before the first fill.
    entry.speed = EstimateCornerSpeed(verticalCurvature, gravity, curvature,
                                      std::bit_cast<float>(cornerSpeedCache.step));
    entry.key = key;
    return entry.speed;
}

float LightModel::EstimateDriveAccel(float speed, float verticalCurvature, const float (&gravity)[3],
                                     float curvature) const {
    const float v2 = speed * speed;
    const float load = downforce * v2 - (v2 * verticalCurvature + gravity[1]) * mass;
    const float lateral = std::fabs(v2 * curvature - gravity[0]) * mass;
    const float grip = GripAt(LightGripTables::kCorneringLeft, load);
    // Lateral and longitudinal force share one friction circle: with grip 10000 N and 6000 N used
    // sideways, 0.8 of the traction remains. With nothing left the drive stays 0 and only drag and
    // slope act.
    const float rest = grip * grip - lateral * lateral;
    float drive = 0.0f;
    if (rest > 0.0f && grip > 0.0f) {
        const float r = wheels[driveType == kDriveFront ? 0 : 2].radius;
        float engine = 0.0f;
        if (r > 0.0f) {
            for (int i = 1; i <= std::min(forwardGears, kMaxForwardGears); ++i) {
                const float turn = speed / r * gearRatios[i];
                // The first gear that stays below the rev limit is taken at full throttle. When
                // none does, the engine contributes nothing.
                if (turn < revLimit) {
                    float closed = 0.0f;
                    float span = 0.0f;
                    TorqueAt(turn, closed, span);
                    engine = (closed + span) * gearRatios[i] / r * inverseMass;
                    break;
                }
            }
        }
        const float traction =
            GripAt(LightGripTables::kTraction, load) * inverseMass * std::sqrt(rest) / grip;
        drive = MinOf(engine, traction);
    }
    // A positive gravity[2] slows the car, and the result may be negative.
    return drive - gripTables.effectiveDrag * v2 * inverseMass - gravity[2];
}
