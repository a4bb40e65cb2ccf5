// Binding a tyre compound to a wheel: its geometry, vertical spring, friction, curves, camber, temperature
// and wear constants.
#include <cmath>
#include <numbers>

#include "core/check.h"
#include "core/trace_log.h"
#include "physics/hd/hdvehicle.h"

namespace {

constexpr double kBindingHalfPi = 1.5707963267948966;
// 1 / 359.86 K, the temperature at which cold pressures are given.
constexpr double kBindingInverseColdTyreTemperature = 0.002778858444950814;
// At half rate the tyre's vertical spring and damper are softened to keep its bounce stable at 200 Hz.
constexpr double kHalfRateTyreFactor = 0.92;

} // namespace

void HDVehicle::SetTireCompound(int w, bool quietTrace) {
    VARONDA_ASSERT(w >= 0 && w < kWheelCount, "wheel out of range");
    VARONDA_ASSERT(tires != nullptr, "the tyres come from the tyre manager");
    HDWheel& wheel = wheels[w];
    // Without the brand or compound the wheel gets the manager's default block and curves; it stands on the
    // fallback radius and a constant fallback spring, as the static set-up assumed.
    const TireAxleChoice choice = tires->ChooseAxle(tireBrand, compound, w);
    const TireCompoundAxle& block = *choice.axle;

    wheel.radius = choice.Radius();
    wheel.radiusRpm = block.radiusRpm;
    wheel.contactHalfWidth = 0.45 * block.width;
    wheel.contactHalfLength = 0.15 * block.width;
    wheel.verticalRate = choice.SpringRate(wheel.coldPressure);
    wheel.verticalDamping = block.damper;

    wheel.loadSensitivity.Fit(block.loadSens[0], block.loadSens[1], block.loadSens[2]);
    wheel.dryLateral = block.dryLatLong[0];
    wheel.dryMinusWetLateral = block.dryLatLong[0] - block.wetLatLong[0];
    wheel.dryLongitudinal = block.dryLatLong[1];
    wheel.dryMinusWetLongitudinal = block.dryLatLong[1] - block.wetLatLong[1];
    wheel.lateralPeak.Set(block.latPeak[0], block.latPeak[1], block.latPeak[2], quietTrace);
    wheel.longitudinalPeak.Set(block.longPeak[0], block.longPeak[1], block.longPeak[2], quietTrace);

    wheel.lateralCurve = choice.lateral;
    wheel.brakingCurve = choice.braking;
    wheel.tractiveCurve = choice.tractive;
    if (choice.missingCurves > 0 && !quietTrace) {
        TRACE(1, "Could not find one of tire slip curves %s/%s/%s", block.latCurve.Text(),
              block.brakingCurve.Text(), block.tractiveCurve.Text());
    }
    // The lateral curve's slope at the origin: every term takes the lateral curve.
    const double e = wheel.lateralCurve->Evaluate(1.0, 0.0001);
    const double slope = 2500.0 * (2.0 * e + e + e);
    wheel.inverseInitialSlope = slope > 0.0 ? 1.0 / slope : 0.0;

    const double optimum = block.camberLatLong[0];
    if (optimum >= kBindingHalfPi && !quietTrace) {
        TRACE(1, "Tire optimum camber angle should be less than 90 degrees");
    }
    wheel.optimumCamber = optimum;
    wheel.camberScale = optimum > 0.0 ? kBindingHalfPi / optimum : 0.0;
    wheel.camberThrust = block.camberLatLong[1];
    wheel.camberGripLoss = block.camberLatLong[2] * 0.6366197723675814;
    wheel.camberFalloff = optimum < kBindingHalfPi ? std::numbers::pi / (kBindingHalfPi - optimum) : 0.0;

    for (double& t : wheel.treadTemperature) {
        t = HDWheel::kColdTyreTemperature;
    }
    wheel.carcassTemperature = HDWheel::kColdTyreTemperature;
    wheel.coldPressureRatio = wheel.coldPressure * kBindingInverseColdTyreTemperature;
    wheel.hotPressure = wheel.coldPressure;

    wheel.referenceSpeed = 14.0;
    wheel.springBase = choice.noCompound ? TireCompoundAxle::kFallbackSpringRate : block.springBase;
    wheel.springKpa = choice.noCompound ? 0.0 : block.springKpa;
    if (halfRate != 0) {
        wheel.referenceSpeed = 17.5;
        wheel.springBase *= kHalfRateTyreFactor;
        wheel.springKpa *= kHalfRateTyreFactor;
        wheel.verticalDamping *= kHalfRateTyreFactor;
    }
    wheel.inverseReferenceSpeed = 1.0 / wheel.referenceSpeed;

    wheel.optimumTemperature = block.optimumTemp + kCelsiusToKelvin;
    wheel.optimumPressureBase = block.optimumPressureBase;
    wheel.optimumPressureMult = block.optimumPressureMult;
    wheel.rollingResistance = wheel.boundRollingResistance = block.rollingResistance;
    wheel.rollingHeating = block.heating[0];
    wheel.slidingHeating = block.heating[1] * wheel.inverseInitialSlope;
    for (int k = 0; k < 3; ++k) {
        wheel.transfer[k] = block.transfer[k];
    }
    wheel.tread = 1.0;
    wheel.wearRate = wheel.inverseInitialSlope * tireWearMultiplier * block.wearRate;
    wheel.boundDryLateral = wheel.dryLateral;
    wheel.boundDryLongitudinal = wheel.dryLongitudinal;

    wheel.UpdatePressure();
    // The grip the tyre has as bound, so that the first evaluations before its first upkeep have friction.
    wheel.UpdateGripFactor();

    const double dry = block.dryLatLong[0] + block.dryLatLong[1];
    wetGripLoss = dry > 0.0 ? surfaceWetGripDrop * (block.wetLatLong[0] + block.wetLatLong[1]) / dry : 0.0;
}
