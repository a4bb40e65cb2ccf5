// The engine of the high-detail car outside the driveline: its condition over each step (fuel burn, oil and
// water heat, oil pressure, wear and failure), starting and stopping it, the pit-lane limiter and the brake
// bias of the cockpit, the fuel gauges, the values the effects show and the telemetry sample.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "physics/ground/hat_tree.h"
#include "physics/hd/hdvehicle.h"

namespace {

constexpr double kPi = 3.141592653589793;
// rad/s to rpm.
constexpr double kRpm = 9.549296585513721;
// The engine life a requested failure leaves: the smallest positive normal double.
constexpr double kRequestedFailure = DBL_MIN;
// A dead engine's effects thin out after this many seconds at a near standstill, and stop after these.
constexpr double kEffectsThin = -10.1;
constexpr double kEffectsStop = -15.4;

float Single(double v) {
    return static_cast<float>(v);
}

} // namespace

const char* const TelemetrySample::kChannelNames[TelemetrySample::kChannels] = {
    "Elapsed Time (s)",
    "Pos X (m)",
    "Pos Y (m)",
    "Pos Z (m)",
    "Yaw (rads)",
    "Lat Accel (m/s)",
    "Vert Accel (m/s)",
    "Long Accel (m/s)",
    "Engine RPM",
    "Clutch RPM",
    "Unfiltered Throttle",
    "Throttle",
    "Unfiltered Brake",
    "Brake",
    "Unfiltered Steering",
    "Steering",
    "Unfiltered Clutch",
    "Clutch",
#define VARONDA_WHEEL_CHANNELS                                                                               \
    "Wheelspin (rads/s)", "Suspension Deflection (m)", "Undertray Ride Height (m)", "Tyre Left Temp (K)",    \
        "Tyre Center Temp (K)", "Tyre Right Temp (K)", "Tyre Pressure (kPa)", "Tyre Wear", "Corner Weight"
    VARONDA_WHEEL_CHANNELS,
    VARONDA_WHEEL_CHANNELS,
    VARONDA_WHEEL_CHANNELS,
    VARONDA_WHEEL_CHANNELS,
#undef VARONDA_WHEEL_CHANNELS
    "Gear",
    "Water Temperature",
    "Oil Temperature",
};

void HDVehicle::UpdateEngineCondition(const HDStepContext& context) {
    const double dt = stepLength;
    const double a = std::fabs(engineSpeed);
    const double ambient = context.ambientTemperature + kCelsiusToKelvin;

    // Fuel; the tank body carries what is left (0.75 kg a litre).
    double use = 0.0;
    if (fuel > 0.0) {
        use = fuelConsumption * throttle * a;
        fuel -= use * fuelPerStep;
        if (fuel <= 0.0) {
            fuel = 0.0;
            requests.Retire(9);
        }
        fuelTank->mass = 1.0 + 0.75 * fuel;
        fuelTank->inverseMass = 1.0 / fuelTank->mass;
    }

    // Oil takes the combustion and friction heat, gives some to the water and some to the air.
    const double h = oilWaterHeatTransfer[0] +
                     (oilTemperature > optimumOilTemperature - 10.0 ? a * oilWaterHeatTransfer[1] : 0.0);
    const double flow = (oilTemperature - waterTemperature) * h;
    oilTemperature += dt * (use * combustionHeat + a * engineSpeedHeat +
                            (ambient - oilTemperature) * oilMinimumCooling - flow);

    // The oil pressure follows the revs and falls as hot oil thins.
    double pressure = a * 0.5358549222797928;
    if (oilTemperature > optimumOilTemperature) {
        pressure *= std::max(0.0, std::sin(kPi * optimumOilTemperature / (2.0 * oilTemperature)));
    }
    oilPressure += (pressure - oilPressure) * dt * 4.0;

    // The radiator cools the water by the air that goes through it: forward motion (along -z) fully, backward
    // motion a fifth.
    const double v = chassis->velocity.Dot(chassis->orientation.Column(2));
    const double air = v < 0.0 ? -v : 0.2 * v;
    waterTemperature +=
        dt * ((ambient - waterTemperature) * (air * radiatorCooling + waterMinimumCooling) + flow);

    if (engineLife > 0.0) {
        const double before = engineLife;
        // Wear doubles every LifetimeEngineRPM spread above its speed and every LifetimeOilTemp spread above
        // its temperature; a zero spread was stored as a zero inverse: wear at the base rate.
        const double p1 = std::exp2((a - lifetimeEngineSpeed) * inverseLifetimeEngineSpeedSpread);
        const double p2 =
            std::exp2((oilTemperature - lifetimeOilTemperature) * inverseLifetimeOilTemperatureSpread);
        engineLife -= ((p1 + p2) * 0.5 + leakRate) * dt;
        if (engineLife > 0.0) {
            return;
        }
        engineLife = 0.0;
        requests.Retire(1);
        const bool strong = before != kRequestedFailure || static_cast<float>(random.Signed()) > 0.3f;
        const double r = random.Uniform();
        const bool first = engineEffects[0] == 0.0 && engineEffects[1] == 0.0 && engineEffects[2] == 0.0;
        if (first && strong) {
            if (r >= 0.5) {
                const double r2 = random.Uniform();
                if (r2 < 0.4) {
                    engineEffects[0] = 1.0;
                } else if (r2 < 0.65) {
                    engineEffects[1] = 1.0;
                } else if (r2 < 0.9) {
                    engineEffects[2] = 1.0;
                }
            } else {
                // A grace period: the engine smokes or burns under load, leaks and runs on for a while.
                const double shifted = std::clamp(p1 <= p2 ? r - 0.04 : r + 0.04, 0.0, 0.5);
                if (shifted < 0.3) {
                    engineEffects[0] = random.Signed() * 0.4 - 0.1;
                    engineLife = shifted * 1000.0 + 1.0;
                } else if (shifted < 0.4) {
                    engineEffects[1] = random.Signed() * 0.4 - 0.1;
                    engineLife = (shifted - 0.3) * 450.0 + 1.0;
                } else {
                    engineEffects[2] = random.Signed() * 0.4 - 0.1;
                    engineLife = (shifted - 0.4) * 50.0 + 1.0;
                }
                leakRate = random.Signed() * 0.1 + 0.15;
                return;
            }
        }
        // The engine dies.
        if (engineEffects[0] != 0.0) {
            engineEffects[0] = 1.0 - random.Uniform() * 0.3;
            const double r2 = random.Uniform();
            if (r2 < 0.2) {
                engineEffects[1] = r2 + 0.1;
            }
        } else if (engineEffects[1] != 0.0) {
            engineEffects[1] = 1.0 - random.Uniform() * 0.3;
            const double r2 = random.Uniform();
            if (r2 < 0.2) {
                engineEffects[0] = r2 + 0.1;
            } else if (r2 < 0.8) {
                engineEffects[2] = 1.0 - random.Uniform() * 0.3;
            }
        } else if (engineEffects[2] != 0.0) {
            engineEffects[2] = 1.0 - random.Uniform() * 0.3;
            engineEffects[1] = 1.0 - random.Uniform() * 0.3;
        }
        leakRate = 0.0;
        for (HDTorqueRow& row : torqueTable) {
            row.fullThrottleGain = 0.0f;
        }
        requests.engineDied = 1;
        return;
    }

    // A dead engine: its smoke thins and stops once the car has stood for a while.
    if (engineLife < kEffectsStop) {
        if (leakRate > 0.0) {
            leakRate = std::min(leakRate + dt * 0.002, 0.6);
        }
    } else if (chassis->velocity.Dot(chassis->velocity) < 25.0) {
        const double before = engineLife;
        engineLife -= dt;
        if (before >= kEffectsStop && engineLife < kEffectsStop) {
            engineEffects[0] = engineEffects[1] = engineEffects[2] = 0.0;
        } else if (before >= kEffectsThin && engineLife < kEffectsThin) {
            engineEffects[2] = 0.0;
            engineEffects[0] *= 0.5;
            engineEffects[1] *= 0.5;
        }
    }
}

bool HDVehicle::CanStartEngine(bool inPitLane) const {
    if (!(engineLife > 0.0) || !(fuel > 0.0) || !ignition || chassis == nullptr) {
        return false;
    }
    return onboardStarter != 0 || (inPitLane && chassis->velocity.Dot(chassis->velocity) < 1.0);
}

void HDVehicle::StartEngine(bool instant) {
    ignition = 1;
    if (engineSpeed < idleSpeed[0]) {
        if (instant) {
            engineSpeed = idleSpeed[0];
        } else {
            starterTimer = starterTiming[0] + starterTiming[2] + starterTiming[1] * random.Signed();
        }
    }
}

void HDVehicle::FailEngine() {
    if (engineLife > kRequestedFailure) {
        engineLife = kRequestedFailure;
    }
}

void HDVehicle::SetRpmLimiter(bool on, bool silent) {
    if ((rpmLimiter != 0) == on) {
        return;
    }
    rpmLimiter = on ? 1 : 0;
    if (!silent) {
        const double s = random.Signed();
        const double u = random.Uniform();
        requests.AddSound(HDCarRequests::kSoundLimiter, 2, Single(1.0 - 0.15 * u), Single(1.0 + 0.1 * s));
    }
}

void HDVehicle::StepBrakeBias(int direction) {
    SetupSetting& setting = rearBrakeSetting;
    if (direction > 0) {
        setting.index = std::min(setting.index + 1, setting.count - 1);
    } else if (direction < 0) {
        setting.index = std::max(setting.index - 1, 0);
    }
    // A setting without a range has no notch to step to.
    setting.index = std::max(setting.index, 0);
    rearBrakeBias = setting.index * setting.step + setting.base;
}

double HDVehicle::GaugeNoise() const {
    const double t = time * 4.0;
    const int i = static_cast<int>(std::lrint(static_cast<float>(t - 0.5)));
    const double u0 = random.UniformAt(i);
    return u0 + (random.UniformAt(i + 1) - u0) * (t - i);
}

double HDVehicle::GetFuelFeed() const {
    if (!ignition) {
        return 0.0;
    }
    if (fuel >= 0.9) {
        return 1.0;
    }
    if (fuel <= 0.0) {
        return 0.0;
    }
    return std::min(1.0, fuel + 0.1 + 1.5 * GaugeNoise());
}

double HDVehicle::GetFuelPressure() const {
    if (fuel >= 4.4) {
        return 58.5;
    }
    if (fuel <= 0.0) {
        return 0.0;
    }
    const double low = std::max(0.0, fuel - 0.4) * 0.25;
    const double high = std::min(fuel, 4.0) * 0.25;
    return (low + (high - low) * GaugeNoise()) * 58.5;
}

void HDVehicle::FillEffects(HDEffectBlock& block, const HatTree* ground) const {
    for (int i = 0; i < kWheelCount; ++i) {
        const HDWheel& wheel = wheels[i];
        HDEffectBlock::Wheel& out = block.wheels[i];
        const bool touching = wheel.frictionLimit > 0.0;
        const double x = touching ? 1.0 - wheel.slipUsageRoot : 0.0;
        const double smoke = x > 0.66f ? (x - 0.66f) * 2.941176697457143 : 0.0;
        const double skid = x > 0.39f ? (x - 0.39f) * 1.6393442238508078 : 0.0;
        const double spray = touching ? wheel.wetness : 0.0;
        out.values[0] = Single(smoke);
        out.values[1] = Single(skid);
        out.values[2] = Single(spray);
        out.values[3] = Single(smoke);
        out.values[4] = Single(skid);
        out.values[5] = 0.0f;
        out.skidLevel = static_cast<int32_t>(skid * 16.0);
        if (spray > 0.0) {
            // On a wet road the spray hides the smoke.
            out.values[0] = out.values[3] = out.values[4] = 0.0f;
        }
        // Glow from 750 to 1000 degrees Celsius.
        out.brakeGlow = Single(std::clamp((wheel.brakeTemperature - 1023.16) * 0.004, 0.0, 1.0));
    }

    if (engineEffects[0] == 0.0 && engineEffects[1] == 0.0 && engineEffects[2] == 0.0) {
        block.engine[0] = block.engine[1] = block.engine[2] = 0.0f;
    } else {
        // A negative level shows only under load.
        const double load =
            revLimit > 0.0 ? std::clamp(-(engineSpeed / revLimit) * throttle, -1.0, 0.0) : 0.0;
        for (int k = 0; k < 3; ++k) {
            block.engine[k] = Single(engineEffects[k] > 0.0 ? engineEffects[k] : load * engineEffects[k]);
        }
        const Vec3d point = ToWorld(exhaustPoint);
        const double p[3] = {point.x, point.y, point.z};
        const double v[3] = {chassis->velocity.x, chassis->velocity.y, chassis->velocity.z};
        for (int k = 0; k < 3; ++k) {
            block.enginePoint[k] = Single(p[k]);
            block.engineVelocity[k] = Single(v[k]);
        }
    }

    // An undertray point scraping sparking ground faster than 5 m/s throws sparks.
    for (int i = 0; i < kWheelCount; ++i) {
        HDEffectBlock::Sparks& sparks = block.sparks[i];
        sparks.active = 0;
        const int32_t hint = undertrayHint[i];
        if (!(undertrayClearance[i] < 0.0) || ground == nullptr || hint < 0 || hint >= ground->PatchCount()) {
            continue;
        }
        const GroundMaterial* material = ground->Patch(hint).material;
        if (material == nullptr || material->sparks == 0) {
            continue;
        }
        const Vec3d q = ToWorld(undertrayPoint[i]);
        const Vec3d velocity = chassis->velocity + chassis->angularVelocity.Cross(q - chassis->position);
        if (velocity.Dot(velocity) > 25.0) {
            sparks.active = 1;
            sparks.velocity[0] = Single(0.5 * velocity.x);
            sparks.velocity[1] = Single(0.5 * velocity.y + 3.0);
            sparks.velocity[2] = Single(0.5 * velocity.z);
        }
    }
}

void HDVehicle::GetTelemetry(TelemetrySample& sample) const {
    float* out = sample.values;
    const Vec3d local = chassis->orientation.TransposeTimes(chassis->velocity);
    const Vec3d acceleration = chassis->orientation.TransposeTimes(chassis->force) * chassis->inverseMass;
    const double head[18] = {
        time,
        chassis->position.x,
        chassis->position.y,
        chassis->position.z,
        std::atan2(-local.x, -local.z),
        acceleration.x,
        acceleration.y,
        acceleration.z,
        engineSpeed * kRpm,
        clutchSpeed * kRpm,
        rawThrottle,
        throttle,
        rawBrake,
        brake,
        rawSteering,
        steering,
        1.0 - clutch,
        (1.0 - shiftClutch) * (1.0 - clutch),
    };
    int k = 0;
    for (const double v : head) {
        out[k++] = Single(v);
    }
    for (int i = 0; i < kWheelCount; ++i) {
        const HDWheel& wheel = wheels[i];
        const double values[9] = {
            wheel.spinRate,
            wheel.springDeflection,
            std::max(0.0, undertrayClearance[i]),
            wheel.treadTemperature[0],
            wheel.treadTemperature[1],
            wheel.treadTemperature[2],
            wheel.hotPressure,
            wheel.tread,
            wheel.load,
        };
        for (const double v : values) {
            out[k++] = Single(v);
        }
    }
    out[k++] = static_cast<float>(gear);
    out[k++] = Single(waterTemperature);
    out[k++] = Single(oilTemperature);
}
