/*
 * Turns a car's parameters, its chosen setup and the graphics measurements into the starting state
 * of the light model, and hands wheel placement, offset, toe, camber and sound range back in the
 * result. SetUpLightModel first fixes the wheel centres and the centre of gravity, then the offset
 * into the car frame, and the later sections build on these. Each wheel's tyre goes through
 * BindTireCompound before its suspension, since the rest height needs the tyre radius. Engine,
 * gearbox, brakes and aerodynamics follow, and SetUpReferencePoints comes last because it reads
 * the finished wheel centres.
 */
#include <algorithm>
#include <cmath>

#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/light/light_math.h"
#include "physics/light/light_model.h"
#include "physics/tire/tire_manager.h"

namespace {

using light_math::InverseOrZero;

constexpr float kSetupGravity = 9.81f;           // m/s^2
constexpr float kSetupCelsiusToKelvin = 273.16f; // as everywhere in the vehicle code
// The rolling resistance of a tyre is given against its spring rate at this pressure (kPa).
constexpr double kRollingResistancePressure = 190.0;
// The radius of a wheel is taken at this spin (rad/s) of its growth with speed, less 2 %.
constexpr double kRadiusGrowthSpin = 50.0;
constexpr double kRadiusShrink = 0.98;
constexpr double kDefaultSlipStiffness = 17.5;
// Applied to the sum of an axle's two wheels, so it amounts to 1.12 times their mean.
constexpr float kHeatScale = 0.56f;

// The numbering is relied on below: front wheels come first, left wheels are even, and the right
// wheel of an axle is the left one plus 1. Loops step by 2 or test w < 2 because of it.
constexpr int kFrontLeft = 0;
constexpr int kFrontRight = 1;
constexpr int kRearLeft = 2;
constexpr int kRearRight = 3;

float SetupWheelValue(const VehicleSetup& setup, int wheel, int k) {
    return static_cast<float>(setup.Wheel(wheel, k).Value());
}

float GeneralValue(const VehicleSetup& setup, int i) {
    return static_cast<float>(setup.General(i).Value());
}

// The last choice of a setting: its largest value when the step is positive.
float LastValue(const SetupSetting& setting) {
    // A count of 0 gives index 0 and so the base value. With base 5, step 1 and count 96 the last
    // index is 95 and the result 100.
    const int32_t last = std::max(setting.count - 1, 0);
    return static_cast<float>(setting.base + setting.step * last);
}

// Moves a pair of coordinates apart symmetrically so that first - second = span (nothing for span 0).
void Spread(float& first, float& second, float span) {
    // A span of 0 means the parameters give none, so the coordinates keep the values they came
    // with.
    if (span == 0.0f) {
        return;
    }
    // The middle stays where it was: 0.80 and -0.70 with span 1.60 have the middle 0.05 and become
    // 0.85 and -0.75.
    const float middle = (first + second) * 0.5f;
    first = middle + span * 0.5f;
    second = middle - span * 0.5f;
}

} // namespace

// Fills the tyre fields of one wheel from its axle's compound data. aiGripFactor must already hold
// its value, as it is multiplied into gripAtZeroLoad here and a later change would not reach it.
void LightModel::BindTireCompound(int wheel, const TireCompoundAxle* axle, int32_t compoundIndex) {
    LightWheel& w = wheels[wheel];
    w.compound = compoundIndex;
    // Without compound data the wheel gets no grip and no rolling resistance, but still a fallback
    // radius, which the rest height is computed from.
    if (axle == nullptr) {
        w.rollingResistance = 0.0f;
        w.radius = static_cast<float>(TireCompoundAxle::kFallbackRadius);
        w.dryGrip = w.wetGrip = w.gripAtZeroLoad = 0.0f;
        w.wear = 1.0f;
        w.aiWear = 0.0f;
        w.slipStiffness = static_cast<float>(kDefaultSlipStiffness);
        w.loadSensitivity = 0.0f;
        w.loadCap = 0.0f;
        return;
    }
    const double springRate = axle->SpringRate(kRollingResistancePressure);
    // The stored value is the compound's figure divided by the spring rate, so a stiffer tyre
    // rolls more easily; a rate of 0 gives no resistance rather than a division by zero.
    w.rollingResistance = springRate > 0.0 ? static_cast<float>(axle->rollingResistance / springRate) : 0.0f;
    // A radius of 0 would make the growth term infinite; such a tyre has only its growth.
    const double growth = axle->radius != 0.0 ? kRadiusGrowthSpin / axle->radius * axle->radiusRpm : 0.0;
    // For radius 0.33 and radiusRpm 0.0001 the growth is 50 / 0.33 * 0.0001 = 0.015, and the
    // radius becomes 0.345 * 0.98 = 0.338.
    w.radius = static_cast<float>((axle->radius + growth) * kRadiusShrink);
    // One grip number serves both directions: the mean of the two entries, scaled by aiGripMult.
    // Entries 1.6 and 1.8 with a multiplier of 1 give 1.7.
    w.dryGrip = static_cast<float>(axle->aiGripMult * (axle->dryLatLong[0] + axle->dryLatLong[1]) * 0.5);
    w.wetGrip = static_cast<float>(axle->aiGripMult * (axle->wetLatLong[0] + axle->wetLatLong[1]) * 0.5);
    w.wear = 1.0f;
    w.gripAtZeroLoad = w.dryGrip * aiGripFactor;
    w.aiWear = static_cast<float>(axle->aiWear);
    // The stiffness is the inverse of the slip at peak grip: a peak at 0.08 gives 12.5. Without a
    // positive peak the default of 17.5 stands in, which matches a peak near 0.057.
    w.slipStiffness =
        static_cast<float>(axle->aiPeakSlip > 0.0 ? 1.0 / axle->aiPeakSlip : kDefaultSlipStiffness);
    // The ramp is only a helper that turns the two aiSens values into a slope and a range; the
    // wheel keeps just those two.
    TireRamp ramp;
    ramp.Set(static_cast<float>(axle->aiSens[0]), static_cast<float>(axle->aiSens[1]));
    w.loadSensitivity = ramp.slope;
    w.loadCap = ramp.range;
}

// Entries of inputs.axles may be null; such wheels run on fallback tyre values. Running state such
// as wheel spin, loads, gear and engine speed is reset too, so a call starts the car afresh.
void LightModel::SetUpLightModel(const VehicleParams& params, const VehicleSetup& setup,
                                 const LightSetupInputs& inputs, LightSetupResult& result) {
    // Wheel placement, in the graphics frame.
    float c[4][3];
    for (int w = 0; w < kWheelCount; ++w) {
        for (int i = 0; i < 3; ++i) {
            c[w][i] = inputs.wheelCentres[w][i];
        }
    }
    // Makes each axle square and symmetric: x of 0.82 and -0.78 becomes 0.80 and -0.80, and both
    // wheels take the mean z. This has to precede the Spread calls, or it would average away a
    // left wheelbase that differs from the right one.
    if (params.alignWheels != 0) {
        for (int left = kFrontLeft; left <= kRearLeft; left += 2) {
            const int right = left + 1;
            const float z = (c[left][2] + c[right][2]) * 0.5f;
            const float half = (c[left][0] - c[right][0]) * 0.5f;
            c[left][2] = c[right][2] = z;
            c[left][0] = half;
            c[right][0] = -half;
        }
    }
    Spread(c[kFrontLeft][0], c[kFrontRight][0], static_cast<float>(params.frontWheelTrack));
    Spread(c[kRearLeft][0], c[kRearRight][0], static_cast<float>(params.rearWheelTrack));
    // The rear wheel is passed first because +z points to the rear, so rear minus front is the
    // positive wheelbase.
    Spread(c[kRearLeft][2], c[kFrontLeft][2], static_cast<float>(params.leftWheelBase));
    Spread(c[kRearRight][2], c[kFrontRight][2], static_cast<float>(params.rightWheelBase));
    for (int w = 0; w < kWheelCount; ++w) {
        for (int i = 0; i < 3; ++i) {
            result.wheelCentres[w][i] = c[w][i];
        }
    }

    // Centre of gravity and static loads.
    const float right = GeneralValue(setup, GeneralSetting::CGRight);
    const float rear = GeneralValue(setup, GeneralSetting::CGRear);
    const float leftX = (c[kFrontLeft][0] + c[kRearLeft][0]) * 0.5f;
    const float rightX = (c[kFrontRight][0] + c[kRearRight][0]) * 0.5f;
    const float cgX = leftX + right * (rightX - leftX);
    // CGRear is the share of weight on the rear axle: with axles at -1.6 and 1.5 and a share of
    // 0.55, z is -0.72 + 0.825 = 0.105.
    const float cgZ = (c[kFrontLeft][2] + c[kFrontRight][2]) * 0.5f * (1.0f - rear) +
                      (c[kRearLeft][2] + c[kRearRight][2]) * 0.5f * rear;
    // The four fractions add up to 1. With right 0.5 and rear 0.55 each front wheel carries 0.225
    // and each rear wheel 0.275.
    const float fractions[4] = {(1.0f - right) * (1.0f - rear), right * (1.0f - rear), rear * (1.0f - right),
                                right * rear};
    const float dryMass = static_cast<float>(params.mass);
    float staticLoad[4];
    float rideHeight[4];
    float rideSum = 0.0f;
    // The member is raised by three quarters of the weighted ride height: 0.04 at all wheels adds
    // 0.03. The offset and the rest heights below use the unraised params.cgHeight instead.
    cgHeight = static_cast<float>(params.cgHeight);
    for (int w = 0; w < kWheelCount; ++w) {
        // Static loads use the dry mass; fuel enters only the total mass further down.
        staticLoad[w] = dryMass * kSetupGravity * fractions[w];
        wheels[w].staticWeightFraction = fractions[w];
        rideHeight[w] = SetupWheelValue(setup, w, WheelSetting::RideHeight);
        rideSum += rideHeight[w];
        cgHeight += 0.75f * rideHeight[w] * fractions[w];
    }

    // Offset from the graphics frame to the car frame, whose origin is the centre of gravity.
    const float graphical[3] = {static_cast<float>(params.graphicalOffset[0]),
                                static_cast<float>(params.graphicalOffset[1]),
                                static_cast<float>(params.graphicalOffset[2])};
    // Added to a point in the graphics frame, this gives its place relative to the centre of
    // gravity. A cgHeight of 0.30 and a boxY of 0.05 without graphical offset give y = -0.35, so
    // the graphics origin lies 0.35 below it.
    float offset[3] = {graphical[0] - (inputs.boxMeanX + cgX),
                       -(static_cast<float>(params.cgHeight) + inputs.boxY - graphical[1]),
                       graphical[2] - cgZ};
    // A local car brings its own offset, which replaces the computed one before anything uses it;
    // wheels, probes and the result then all share the same one.
    if (inputs.localCar) {
        for (int i = 0; i < 3; ++i) {
            offset[i] = inputs.localOffset[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        result.graphicsOffset[i] = offset[i];
    }

    // Tyres.
    for (int w = 0; w < kWheelCount; ++w) {
        BindTireCompound(w, inputs.axles[w], inputs.compound);
    }

    // Suspension: each wheel's own rates blended towards the car's mean.
    float ownSpring[4];
    float slow[4];
    float fast[4];
    float mean[3] = {};
    for (int w = 0; w < kWheelCount; ++w) {
        ownSpring[w] = SetupWheelValue(setup, w, WheelSetting::Spring);
        slow[w] = (SetupWheelValue(setup, w, WheelSetting::SlowBump) +
                   SetupWheelValue(setup, w, WheelSetting::SlowRebound)) *
                  0.5f;
        fast[w] = (SetupWheelValue(setup, w, WheelSetting::FastBump) +
                   SetupWheelValue(setup, w, WheelSetting::FastRebound)) *
                  0.5f;
        mean[0] += ownSpring[w] * 0.25f;
        mean[1] += slow[w] * 0.25f;
        mean[2] += fast[w] * 0.25f;
    }
    // At 0 each wheel keeps its own rates, at 1 all take the mean: an own spring of 150 against a
    // mean of 130 becomes 140 at 0.5.
    const float even = static_cast<float>(params.aiEvenSuspension);
    const float springShare = static_cast<float>(params.aiSpringRate);
    // What the springs do not carry goes to the rigid shares set at the end of the wheel loop, so
    // the two parts add up to 1.
    const float rigidShare = 1.0f - springShare;
    // Negative for a normal car, as the front lies at -z; the weight split below therefore takes
    // an absolute value.
    const float wheelBase = c[kFrontLeft][2] - c[kRearLeft][2];
    const float air = inputs.airTemperature + kSetupCelsiusToKelvin;
    for (int w = 0; w < kWheelCount; ++w) {
        LightWheel& wheel = wheels[w];
        const WheelParams& source = params.wheels[w];
        const float spring = ownSpring[w] + (mean[0] - ownSpring[w]) * even;
        const float slowDamper = slow[w] + (mean[1] - slow[w]) * even;
        const float fastDamper = fast[w] + (mean[2] - fast[w]) * even;
        const float tyreSpring = inputs.axles[w] != nullptr
                                     ? static_cast<float>(inputs.axles[w]->SpringRate(
                                           SetupWheelValue(setup, w, WheelSetting::Pressure)))
                                     : static_cast<float>(TireCompoundAxle::kFallbackSpringRate);
        // Tyre and spring in series; a pair that adds up to nothing carries nothing.
        const float sum = tyreSpring + spring;
        // Rates of 250 and 150 combine to 250 * 150 / 400 = 93.75, less than either alone.
        const float combined = sum > 0.0f ? tyreSpring * spring / sum : 0.0f;
        wheel.springRate = combined * springShare;
        wheel.damperRate = fastDamper * static_cast<float>(params.aiDamperFast) +
                           slowDamper * static_cast<float>(params.aiDamperSlow);
        // In a series pair the softer part moves more: with tyre 250 and spring 150, 0.625 of the
        // travel falls to the suspension spring.
        wheel.travelRatio = sum > 0.0f ? tyreSpring / sum : 0.0f;
        wheel.normalSpeedLimit =
            static_cast<float>(std::fabs(source.unit.bumpStage2 - source.unit.reboundStage2) + 0.5);

        // How far the static load presses tyre and spring together: 1700 N on 100000 N/m is 0.017
        // m. The full combined rate is used, not the one reduced by springShare.
        const float sag = combined > 0.0f ? staticLoad[w] / combined : 0.0f;
        wheel.centre[0] = c[w][0] + offset[0];
        wheel.centre[2] = c[w][2] + offset[2];
        // With the computed offset, boxY and the graphical height cancel, leaving radius - ride
        // height - sag - params.cgHeight: 0.33 - 0.04 - 0.017 - 0.30 = -0.027. With a local car's
        // offset they do not cancel, so they must stay in the sum.
        wheel.restHeight = (inputs.boxY - graphical[1]) - rideHeight[w] + wheel.radius - sag + offset[1];
        wheel.centre[1] = wheel.restHeight;

        wheel.rotation = wheel.steerAngle = wheel.spinRate = 0.0f;
        wheel.driveTorque = wheel.brakeTorque = wheel.load = wheel.travel = 0.0f;
        wheel.groundNormal[0] = wheel.groundNormal[2] = 0.0f;
        wheel.groundNormal[1] = 1.0f;
        // Brakes start at air temperature, in kelvin.
        wheel.brakeTemperature = air;
        wheel.spinInertia = 2.0f * static_cast<float>(source.spinInertia);
        wheel.effectiveInertia = wheel.spinInertia;
        wheel.inverseEffectiveInertia = InverseOrZero(wheel.spinInertia);
        wheel.staticAnchor[0] = wheel.staticAnchor[1] = LightWheel::kNoAnchor;
        for (int i = 0; i < 3; ++i) {
            wheel.tyreForce[i] = 0.0f;
        }
        wheel.contactOffset = 0.0f;
        wheel.patch = -1;
        wheel.compression = wheel.rigidLoad = 0.0f;
        wheel.frictionUsage = 1.0f;

        const bool front = w < 2;
        result.toe[w] = GeneralValue(setup, front ? GeneralSetting::FrontToeIn : GeneralSetting::RearToeIn);
        result.camber[w] = SetupWheelValue(setup, w, WheelSetting::Camber);
        // One toe setting serves both wheels of an axle, so it is mirrored: 0.1 becomes 0.1 on the
        // left and -0.1 on the right. Camber is mirrored the other way, with the left wheels
        // negated.
        if (w == kFrontRight || w == kRearRight) {
            result.toe[w] = -result.toe[w];
        } else {
            result.camber[w] = -result.camber[w];
        }

        // The rigid share: the static split of the vertical force by the axles' distances, and of the pitch
        // and roll moments by each wheel's lever. A wheel on an axis of the centre of gravity has no lever
        // for that moment; a car without wheelbase splits its weight evenly.
        const float otherAxleZ = c[front ? kRearLeft : kFrontLeft][2] + offset[2];
        // A lever rule: an axle's share is the other axle's distance over the wheelbase. With the
        // rear axle at 1.4 and the front at -1.6, the front gets 1.4 / 3.0 = 0.467, halved between
        // its wheels in the next line.
        const float split = wheelBase != 0.0f ? std::fabs(otherAxleZ / wheelBase) : 0.5f;
        wheel.rigidShareForce = -0.5f * rigidShare * split;
        // A force of 0.25 / z at lever z yields a quarter of the moment, so four wheels with a
        // lever answer the whole rigid part.
        wheel.rigidShareX = wheel.centre[2] != 0.0f ? 0.25f * rigidShare / wheel.centre[2] : 0.0f;
        wheel.rigidShareZ = wheel.centre[0] != 0.0f ? -0.25f * rigidShare / wheel.centre[0] : 0.0f;
    }

    // Mass, fuel and body.
    fuel = GeneralValue(setup, GeneralSetting::Fuel);
    // The tank size is taken from the largest fuel choice the setup offers, not from a parameter
    // of its own.
    fuelCapacity = LastValue(setup.General(GeneralSetting::Fuel));
    inverseFuelCapacity = InverseOrZero(fuelCapacity);
    fuelUsePerRevolution = static_cast<float>(params.engine.fuelConsumption) *
                           inputs.fuelConsumptionMultiplier * inputs.aiAdditionalFuelMult;
    baseMass = dryMass;
    // Each unit of fuel adds 0.75 to the mass, so 100 units add 75; baseMass stays without fuel.
    mass = dryMass + 0.75f * fuel;
    inverseMass = InverseOrZero(mass);
    for (int i = 0; i < 3; ++i) {
        inertia[i] = static_cast<float>(params.inertia[i]);
        inverseInertia[i] = InverseOrZero(inertia[i]);
        torqueStabiliser[i] = static_cast<float>(params.aiTorqueStab[i]);
    }
    steerLock = LastValue(setup.General(GeneralSetting::SteerLock));
    // Scaled by aiSpringRate like the wheel springs, so both follow the same sprung share.
    antiRoll =
        static_cast<float>((params.GetFrontAntiSway(setup.General(GeneralSetting::FrontAntiSway).Value()) +
                            params.GetRearAntiSway(setup.General(GeneralSetting::RearAntiSway).Value())) *
                           params.aiSpringRate * 0.25);

    // Engine and gearbox.
    const EngineParams& engine = params.engine;
    engineSpeed = 0.0f;
    wheelEngineSpeed = 0.0f;
    engineTorque = closedThrottleTorque = throttleSpan = 0.0f;
    engineInertia = static_cast<float>(engine.engineInertia + params.clutchInertia);
    inverseEngineInertia = InverseOrZero(engineInertia);
    // Two rows are held back because the table gets 2 + revLimit / spacing rows; with this cap the
    // count cannot pass kMaxTorqueRows.
    const float largest = kTorqueRowSpacing * static_cast<float>(kMaxTorqueRows - 2);
    const float limit = GeneralValue(setup, GeneralSetting::RevLimit);
    // The table stops at kMaxTorqueRows rows; the engine never runs beyond its table.
    revLimit = limit > 0.0f ? std::fmin(limit, largest) : 0.0f;
    idleSpeed = static_cast<float>((engine.idleSpeed[0] + engine.idleSpeed[1]) * 0.5);
    driveType = params.wheelDrive;
    if (driveType != kDriveAll && driveType != kDriveFront) {
        driveType = kDriveRear;
    }
    launchFlag = 0;
    launchAvailable = engine.launchEfficiency > 0.0 ? 1 : 0;
    // The upper bound is applied last, so the rev limit wins even if the idle speed lies above it.
    launchSpeed = std::fmin(std::fmax(static_cast<float>(engine.launchSpeed[0]), idleSpeed), revLimit);
    starterTimer = 0.0f;
    for (int k = 0; k < 3; ++k) {
        starterTiming[k] = static_cast<float>(engine.starterTiming[k]);
    }
    result.soundSpeedRange[0] = static_cast<float>(engine.idleSpeed[0]) * 0.94f;
    result.soundSpeedRange[1] = revLimit * 1.02f;

    // The extra rows put at least one entry above the limit: a limit of 10.4 spacings gives 12
    // rows, 0 to 11. A limit of 0 still gives two.
    const int rows = 2 + static_cast<int>(revLimit / kTorqueRowSpacing);
    torqueTable.assign(static_cast<size_t>(rows), LightTorqueEntry());
    const float clutchFriction = static_cast<float>(params.clutchFriction);
    for (int i = 0; i < rows; ++i) {
        double closed = 0.0;
        double full = 0.0;
        params.GetTorque(static_cast<double>(kTorqueRowSpacing) * i, &closed, &full);
        // Clutch friction is taken from the closed-throttle torque only, and the span carries it
        // to full throttle. Closed -40, full 300 and friction 5 store -45 and 340, which add up to
        // 295.
        torqueTable[static_cast<size_t>(i)].closedThrottle = static_cast<float>(closed) - clutchFriction;
        torqueTable[static_cast<size_t>(i)].throttleSpan = static_cast<float>(full - closed);
    }

    totalRatio = 0.0f;
    gear = 0;
    previousGear = -2;
    requestedGear = 0;
    gearboxStuck = 0;
    // The clamp keeps the loops below within the gears the setup can hold.
    forwardGears = std::clamp(params.forwardGears, 0, kSetupForwardGears);
    for (float& ratio : gearRatios) {
        ratio = 0.0f;
    }
    // Index 0 is reverse and 1 to forwardGears are the forward gears, read from consecutive
    // settings; ratios past the last gear stay 0.
    for (int j = 0; j <= forwardGears; ++j) {
        gearRatios[j] = static_cast<float>(setup.GetGearRatio(GeneralSetting::Reverse + j));
    }
    shiftTimeUp = static_cast<float>(params.upshiftClutchTime * 0.4 + params.upshiftDelay);
    shiftTimeDown = static_cast<float>(params.downshiftClutchTime * 0.4 + params.downshiftDelay);
    shiftTimer = 0.0f;
    upshiftSpeed = revLimit * 0.975f;
    const float lowest = idleSpeed * 1.03f;
    for (float& speed : downshiftSpeed) {
        speed = lowest;
    }
    // The ratio step gives the engine speed just after an upshift into gear k, and the downshift
    // comes at 82.5 % of it, so the box does not hunt between gears. With upshiftSpeed 975 and
    // step 0.8 that is 780 * 0.825 = 643.5. Gears 0 and 1 keep the floor just above idle.
    for (int k = 2; k <= forwardGears; ++k) {
        const float step = gearRatios[k - 1] != 0.0f ? gearRatios[k] / gearRatios[k - 1] : 0.0f;
        downshiftSpeed[k] = std::fmax(step * upshiftSpeed * 0.825f, lowest);
    }
    // Ratios are engine speed over wheel speed: a limit of 1000 with ratio 4 gives a wheel speed
    // of 250.
    topGearWheelSpeed = InverseOrZero(gearRatios[forwardGears]) * revLimit;

    // Brakes by axle.
    const float rearBias = GeneralValue(setup, GeneralSetting::RearBrake);
    const float duct = GeneralValue(setup, GeneralSetting::BrakeDuct);
    for (int axle = 0; axle < 2; ++axle) {
        const WheelParams& a = params.wheels[axle * 2];
        const WheelParams& b = params.wheels[axle * 2 + 1];
        LightBrakeAxle& brakesOf = brakes[axle];
        const float share = axle == 0 ? 1.0f - rearBias : rearBias;
        // The bias divides the axle's mean torque: at a rear bias of 0.4 the front keeps 0.6 of
        // its own mean and the rear 0.4 of its own.
        brakesOf.maxTorque = static_cast<float>((a.brakeTorque + b.brakeTorque) * 0.5) * share;
        brakesOf.frictionTorque = static_cast<float>((a.frictionTorque + b.frictionTorque) * 0.5);
        brakesOf.heating = static_cast<float>(a.brakeHeating + b.brakeHeating) * kHeatScale;
        brakesOf.cooling = static_cast<float>(a.brakeCooling[0] + b.brakeCooling[0]) * kHeatScale;
        brakesOf.speedCooling = static_cast<float>(a.brakeCooling[1] + a.brakeDuctCooling * duct +
                                                   b.brakeCooling[1] + b.brakeDuctCooling * duct) *
                                kHeatScale;
        for (int w = axle * 2; w < axle * 2 + 2; ++w) {
            wheels[w].inverseAxleBrakeTorque = InverseOrZero(brakesOf.maxTorque);
        }
    }

    // Aerodynamics at the ride height.
    const float aeroHeight = 0.1f * rideSum;
    float fenderDrag[2] = {};
    float fenderLift[2] = {};
    params.leftFender.Evaluate(GeneralValue(setup, GeneralSetting::LeftFenderFlare), &fenderDrag[0],
                               &fenderLift[0]);
    params.rightFender.Evaluate(GeneralValue(setup, GeneralSetting::RightFenderFlare), &fenderDrag[1],
                                &fenderLift[1]);
    float frontWing[3];
    float frontLift = 0.0f;
    params.GetFrontWingAero(GeneralValue(setup, GeneralSetting::FW), aeroHeight, frontWing, &frontLift);
    float rearWing[3];
    float rearLift = 0.0f;
    params.GetRearWingAero(GeneralValue(setup, GeneralSetting::RW), rearWing, &rearLift);
    float body[3];
    float bodyLift = 0.0f;
    params.GetBodyAero(duct, GeneralValue(setup, GeneralSetting::Radiator), aeroHeight, body, &bodyLift);
    float diffuser = 0.0f;
    params.GetDiffuserDownforce(aeroHeight, &diffuser);
    // Fender drag has no direction of its own and is added equally to all three axes.
    const float fenders = fenderDrag[0] + fenderDrag[1];
    dragX = fenders + frontWing[0] + rearWing[0] + body[0];
    dragY = fenders + frontWing[1] + rearWing[1] + body[1];
    dragZ = fenders + frontWing[2] + rearWing[2] + body[2];
    downforce = -(diffuser + bodyLift + rearLift + frontLift + fenderLift[0] + fenderLift[1]);
    bodyDownforce = -(diffuser + bodyLift);
    undamagedDrag = dragZ;
    // Despite its name this starts as the whole downforce, with body, diffuser and fenders
    // included.
    wingDownforce = downforce;
    // The wheel centres are already in the car frame, so these positions are levers about the
    // centre of gravity.
    const float frontAxleZ = (wheels[kFrontLeft].centre[2] + wheels[kFrontRight].centre[2]) * 0.5f;
    const float rearAxleZ = (wheels[kRearLeft].centre[2] + wheels[kRearRight].centre[2]) * 0.5f;
    const float frontWingZ = frontAxleZ + static_cast<float>(params.fwCenter[2]);
    const float rearWingZ = rearAxleZ + static_cast<float>(params.rwCenter[2]);
    const float diffuserZ = rearAxleZ + static_cast<float>(params.diffuserCenter[2]);
    const float bodyZ = rearAxleZ + static_cast<float>(params.bodyCenter[2]);
    // The mean z of the parts, weighted by lift. Front lift -1.0 at -1.8 and rear lift -1.2 at 1.7
    // give 0.24 / 2.2 = 0.109, behind the centre of gravity. Fender lift counts in the divisor
    // only, as if it acted at z = 0.
    downforceArm =
        downforce != 0.0f
            ? -(rearLift * rearWingZ + frontLift * frontWingZ + diffuser * diffuserZ + bodyLift * bodyZ) /
                  downforce
            : 0.0f;
    // A bias of 0 keeps the computed arm and 1 replaces it with aiDownforceZArm.
    downforceArm += (static_cast<float>(params.aiDownforceZArm) - downforceArm) *
                    static_cast<float>(params.aiDownforceBias);
    for (float& w : wakeWind) {
        w = 0.0f;
    }

    SetUpReferencePoints(params, inputs, offset);
}
