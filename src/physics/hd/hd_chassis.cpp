// The chassis set-up of the build (everything that is not a body: suspension units, tyres, brakes, fuel,
// aerodynamics, engine and driveline) and the brakes' heat, wear and failure.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "core/trace_log.h"
#include "physics/hd/hdvehicle.h"

namespace {

// Rows of the torque table are this far apart (rad/s).
constexpr double kChassisTorqueRowSpacing = 32.0;
// A torque table reaching beyond this many rows (about 300,000 rpm) comes from a broken engine file.
constexpr int kMaxTorqueRows = 1024;

double ChassisValue(const VehicleSetup& setup, int general) {
    return setup.General(general).Value();
}

// The largest value of a setting's range.
double LargestValue(const SetupSetting& setting) {
    // The steps count from zero, so the last one is count - 1: base 10, step 2 and count 5 give
    // 18.
    return setting.base + setting.step * (setting.count - 1);
}

// Without a generator the draw is 0, so brake failure thickness and engine life take their average
// values.
double Gaussian(const HDBuildInputs& inputs) {
    return inputs.gaussian != nullptr ? inputs.gaussian(inputs.gaussianContext) : 0.0;
}

// Zero, negative and NaN inputs give 0. For an inertia that means torque causes no acceleration,
// instead of an infinite one.
double InverseOrZero(double x) {
    return x > 0.0 ? 1.0 / x : 0.0;
}

} // namespace

// Pressure rises in proportion to the carcass temperature, and the tyre's stiffness follows it
// linearly. A ratio of 0.5 at 300 gives 150; with springKpa 1.2 and springBase 40 the rate is 220.
// Call it again after changing any of these inputs.
void HDWheel::UpdatePressure() {
    hotPressure = coldPressureRatio * carcassTemperature;
    verticalRate = hotPressure * springKpa + springBase;
}

// The disc's share shrinks with its thickness, so a worn brake makes the wheel easier to spin.
// Only the x moment, about the spin axis, is replaced; the other two are kept. The wheel's own
// inverse is refreshed even without a body.
void HDWheel::UpdateSpinInertia() {
    const double total = brakeDiscInertia * discThickness + spinInertia;
    if (body != nullptr && total > 0.0) {
        body->SetInertia(Vec3d(total, body->inertia.y, body->inertia.z));
        body->UpdateInverseInertia();
    }
    inverseSpinInertia = InverseOrZero(total);
}

// Advances one brake by dt and returns flags for what happened in this step. The order matters:
// the temperature change is taken from the old temperature, wear may end the brake, the remaining
// thickness then scales the change, and only at the end is the temperature moved.
int HDWheel::UpdateBrake(double dt, const RigidBody* carrier, double ambientTemperature,
                         double trackTemperature) {
    int result = 0;
    const double power = std::fabs(spinRate) * appliedBrakeTorque;
    const double heat = power * brakeHeating;
    double airflow = 0.0;
    if (carrier != nullptr) {
        // Forward is -z in the carrier's axes, so a local z velocity of -30 gives an airflow of
        // 30. Rolling backwards counts as no airflow.
        airflow = std::max(-carrier->orientation.TransposeTimes(carrier->velocity).z, 0.0);
    }
    // Cooling pulls towards the mean of air and track temperature, at a rate that grows with
    // airflow. Below that mean the same term warms the disc.
    double change = ((ambientTemperature + trackTemperature) * 0.5 - brakeTemperature) *
                        (airflow * brakeAirflowCooling + brakeCooling) +
                    heat;
    // A failed disc has thickness 0 and cannot pass this test again, so kBrakeFailed is returned
    // in one step only.
    if (discThickness > failureThickness) {
        const double t = brakeTemperature;
        // Wear follows the cube of the temperature: at the same power, a disc twice as hot wears
        // eight times as fast.
        discThickness -= t * t * t * brakeWearFactor * power * dt;
        if (discThickness <= failureThickness) {
            // Worn through: the brake is gone for the rest of the session.
            result |= kBrakeFailed;
            discThickness = 0.0;
            brakeTorque = 0.0;
            change = 0.0;
        } else {
            // A thinner disc holds less heat, so the same heat changes its temperature more. The
            // divisor is above failureThickness here.
            change /= discThickness;
            const double fromOptimum = std::fabs(brakeTemperature - brakeOptimumTemperature);
            if (fromOptimum > brakeFadeRange) {
                // Holds only while the torque is still above half, so the flag marks the step that
                // enters the faded range and is not repeated until the brake has recovered. Too
                // cold counts the same as too hot.
                if (brakeTorque > maxBrakeTorque * 0.5) {
                    result |= kBrakeFadeBegan;
                }
                brakeTorque = maxBrakeTorque * 0.5;
            } else {
                // With brakeFadeScale at pi / range, the torque is full at the optimum, 0.75 of it
                // at half the range and 0.5 at the edge, where it meets the fixed value above
                // without a jump.
                brakeTorque = (std::cos(fromOptimum * brakeFadeScale) * 0.25 + 0.75) * maxBrakeTorque;
            }
        }
    } else {
        // A failed brake keeps the temperature of what is left of it; a disc that never had a thickness has
        // nothing to heat or cool.
        change = failureThickness > 0.0 ? change / failureThickness : 0.0;
    }
    brakeTemperature += dt * change;
    UpdateSpinInertia();
    return result;
}

void HDVehicle::SetupBrakes(const VehicleSetup& setup, const VehicleParams& params,
                            const HDBuildInputs& inputs) {
    // Brake temperatures are kept in kelvin, while the inputs give the air in Celsius.
    const double airTemperature = inputs.ambientTemperature + kCelsiusToKelvin;
    const double ductSetting = ChassisValue(setup, GeneralSetting::BrakeDuct);
    for (int i = 0; i < kWheelCount; ++i) {
        HDWheel& wheel = wheels[i];
        const WheelParams& corner = params.wheels[i];
        wheel.spinAngle = wheel.savedSpinAngle = 0.0;
        wheel.spinRate = wheel.savedSpinRate = 0.0;
        wheel.anchorTime = wheel.savedAnchorTime = HDWheel::kNoAnchor;
        wheel.slipUsage = wheel.slipUsageRoot = 1.0;
        wheel.detached = 0;
        wheel.pushrodBroken = 0;
        wheel.spinInertia = corner.spinInertia;

        wheel.frictionTorque = corner.frictionTorque;
        wheel.brakeTorque = wheel.maxBrakeTorque = corner.brakeTorque;
        wheel.brakeFadeRange = corner.brakeFadeRange;
        wheel.brakeFadeScale = corner.brakeFadeRange > 0.0 ? std::numbers::pi / corner.brakeFadeRange : 0.0;
        wheel.brakeTemperature = airTemperature;
        wheel.brakeOptimumTemperature = corner.brakeOptimumTemp;
        const SetupSetting& disc = setup.Wheel(i, WheelSetting::BrakeDisc);
        // Heating and cooling are multiplied by the thickest disc on offer and later divided by
        // the actual thickness. The thickest disc thus gets the file's rates, and one half as
        // thick heats and cools twice as fast.
        const double thickest = LargestValue(disc);
        wheel.brakeHeating = thickest * corner.brakeHeating;
        wheel.brakeCooling = thickest * corner.brakeCooling[0];
        wheel.brakeAirflowCooling =
            (ductSetting * corner.brakeDuctCooling + corner.brakeCooling[1]) * thickest;
        wheel.discThickness = disc.Value();
        const double optimum = corner.brakeOptimumTemp;
        // Dividing by the cube of the optimum cancels the cube in UpdateBrake, so at the optimum
        // temperature the disc wears at brakeWearRate x power.
        wheel.brakeWearFactor = optimum > 0.0 ? corner.brakeWearRate / (optimum * optimum * optimum) : 0.0;
        const double failure = Gaussian(inputs) * corner.brakeFailure[1] + corner.brakeFailure[0];
        if (wheel.discThickness > 0.0) {
            // Keeping the failure point between 1 % and 99 % of the new disc means an extreme draw
            // can neither fail the brake before it is used nor let the disc reach zero thickness
            // unfailed.
            wheel.failureThickness =
                std::clamp(failure, wheel.discThickness * 0.01, wheel.discThickness * 0.99);
        } else {
            // A setup without a disc has no brake on this wheel.
            wheel.discThickness = 0.0;
            wheel.failureThickness = 0.0;
            wheel.brakeTorque = 0.0;
        }
        wheel.brakeDiscInertia = corner.brakeDiscInertia;
        // Must follow the choice of discThickness, which is part of the inertia.
        wheel.UpdateSpinInertia();

        wheel.patch = nullptr;
        wheel.patchIndex = -1;
        for (int32_t& hint : wheel.sampleHint) {
            hint = -1;
        }
        wheel.material = nullptr;
        wheel.surfaceGrip = 1.0;
        wheel.wetness = 0.0;
        wheel.coldPressure = setup.Wheel(i, WheelSetting::Pressure).Value();
    }
}

// Expects the bodies to exist and to stand in their starting pose: the wheel positions give the
// axle bases, and those in turn place the undertray, the tank and the aerodynamic centres.
void HDVehicle::SetupChassis(const VehicleSetup& setup, const VehicleParams& params,
                             const HDBuildInputs& inputs) {
    SetupSuspensionUnits(setup, params);
    SetupBrakes(setup, params, inputs);

    // An unknown brand is only reported, and the build goes on.
    if (tireBrand == nullptr && !quiet) {
        TRACE(1, "*.hdv file references unknown tire compound \"%s\"", params.tireBrand);
    }
    compound = setup.General(GeneralSetting::TireCompound).index;
    for (int i = 0; i < kWheelCount; ++i) {
        SetTireCompound(i, quiet != 0);
    }

    controlsEnabled = inputs.menuOverlay ? 0 : 1;
    handbrakePressure = ChassisValue(setup, GeneralSetting::HandbrakePress);
    brakePressure = ChassisValue(setup, GeneralSetting::BrakePressure);
    rearBrakeBias = ChassisValue(setup, GeneralSetting::RearBrake);
    rearBrakeSetting = setup.General(GeneralSetting::RearBrake);
    holdMode = 1;
    steeringFeedbackForce = 0.0;

    // The axle bases: midway between each axle's wheel bodies, at the height of the car's reference plane.
    const auto axleBase = [&](int left) {
        // Wheels are paired left and left + 1, so 0 gives the front axle and 2 the rear. The
        // chassis frame has its origin at cgHeight above the reference plane, hence the negative
        // y.
        const Vec3d middle = ToChassis((wheels[left].body->position + wheels[left + 1].body->position) * 0.5);
        return Vec3d(middle.x, -params.cgHeight, middle.z);
    };
    const Vec3d frontBase = axleBase(0);
    const Vec3d rearBase = axleBase(2);

    for (int i = 0; i < kWheelCount; ++i) {
        const double* offset = params.wheels[i].undertray;
        // The first two points are offsets from the front axle, the other two from the rear.
        undertrayPoint[i] = (i < 2 ? frontBase : rearBase) + Vec3d(offset[0], offset[1], offset[2]);
        undertrayHeight[i] = undertrayPoint[i].y;
        undertrayRideHeight[i] = undertrayClearance[i] = setup.Wheel(i, WheelSetting::RideHeight).Value();
    }
    undertrayLength = std::fabs(undertrayPoint[0].z - undertrayPoint[2].z);
    undertrayTouched = 0;
    scrapeForce = 0.0;

    autoUpshiftGripThreshold = params.autoUpshiftGripThresh;
    autoDownshiftGripThreshold = params.autoDownshiftGripThresh;
    abs4Wheel = params.abs4Wheel;
    for (int k = 0; k < 2; ++k) {
        tractionControlGrip[k] = params.tractionControlGrip[k];
        // Levels are forced into 0 to 1; the grip values next to them are taken as given.
        tractionControlLevel[k] = std::clamp(params.tractionControlLevel[k], 0.0, 1.0);
        absGrip[k] = params.absGrip[k];
        absLevel[k] = std::clamp(params.absLevel[k], 0.0, 1.0);
    }
    controlsSpare = 0.0;

    const SetupSetting& fuelSetting = setup.General(GeneralSetting::Fuel);
    fuel = std::max(fuelSetting.Value(), 0.0);
    // The capacity is the top of the setting's range, whatever amount the setup loads.
    fuelCapacity = LargestValue(fuelSetting);
    fuelConsumption = params.engine.fuelConsumption;
    // Includes the step length, so stepLength must be set before this runs.
    fuelPerStep = inputs.fuelConsumptionMultiplier * stepLength;
    fuelTankPosition = rearBase + Vec3d(params.fuelTankPos[0], params.fuelTankPos[1], params.fuelTankPos[2]);
    // The added 1.0 keeps an empty tank's mass above zero and its inverse finite: 100 of fuel
    // gives 76, none gives 1.
    fuelTank->mass = fuel * 0.75 + 1.0;
    fuelTank->inverseMass = 1.0 / fuelTank->mass;
    fuelTankMotion[0] = params.fuelTankMotion[0];
    fuelTankMotion[1] = params.fuelTankMotion[1] * 2.0;
    // The tank starts where its spring carries its weight (sagged by g / FuelTankMotion below the tank
    // position), as the mass distribution counted it; at the chassis centre its spring would throw it back
    // with tens of kilonewtons on the first step.
    const double sag = fuelTankMotion[0] > 0.0 ? kGravity / fuelTankMotion[0] : 0.0;
    fuelTank->position = ToWorld(fuelTankPosition - Vec3d(0.0, sag, 0.0));
    fuelTank->SetOrientation(chassis->orientation.EulerAngles());
    fuelTank->velocity = Vec3d();
    fuelTank->SetAngularVelocity(Vec3d());

    // This replaces the aerodynamic elements as a whole, so their centres are assigned after it;
    // set earlier, they would be wiped.
    SetupAero(setup, params);
    const auto at = [](const Vec3d& base, const double(&offset)[3]) {
        return base + Vec3d(offset[0], offset[1], offset[2]);
    };
    // Flares and front wing are measured from the front axle base, and the rear wing, body and
    // diffuser from the rear one.
    leftFender.center = at(frontBase, params.leftFender.center);
    rightFender.center = at(frontBase, params.rightFender.center);
    frontWing.center = at(frontBase, params.fwCenter);
    rearWing.center = at(rearBase, params.rwCenter);
    bodyAero.center = at(rearBase, params.bodyCenter);
    diffuser.center = at(rearBase, params.diffuserCenter);

    // Has to follow SetupBrakes, because the failure rate scales or zeroes the wear factors set
    // there.
    SetupEngine(setup, params, inputs);
}

// Leaves the engine stopped with the ignition off and the driveline at rest. Later parts use
// earlier ones: the downshift speeds need softRevLimit, idleSpeed and the gear ratios.
void HDVehicle::SetupEngine(const VehicleSetup& setup, const VehicleParams& params,
                            const HDBuildInputs& inputs) {
    const EngineParams& engine = params.engine;
    engineBrakingFactor = ChassisValue(setup, GeneralSetting::EngineBrakingMap) * 0.09549296585513721;
    rpmLimiter = 0;
    ignition = 0;
    engineSpeed = savedEngineSpeed = 0.0;
    engineInertia = engine.engineInertia;
    inverseEngineInertia = InverseOrZero(engineInertia);
    // Written as a negation so that NaN is caught too. The build continues with an inverse inertia
    // of zero.
    if (!(engineInertia > 0.0) && !quiet) {
        TRACE(1, "Engine inertia %g is not positive; the engine cannot turn", engineInertia);
    }
    idleThrottle = engine.idleThrottle;
    idleSpeed[0] = engine.idleSpeed[0];
    idleSpeed[1] = engine.idleSpeed[1];

    revLimit = ChassisValue(setup, GeneralSetting::RevLimit);
    // The band is centred on the limit: a limit of 1000 with revLimitLogic 20 gives 990 to 1010.
    upperRevBand = revLimit + engine.revLimitLogic * 0.5;
    lowerRevBand = revLimit - engine.revLimitLogic * 0.5;
    softRevLimit = revLimit * 0.975;

    // The table runs to twice the last torque point's speed, one row every 32 rad/s and one beyond.
    double top = 0.0;
    if (engine.torquePointCount > 0) {
        // Takes the last point as the fastest, so the points must be in ascending order of speed.
        top = 2.0 * engine.torque[engine.torquePointCount - 1].speed;
    }
    // Two rows are held back for the 2 added below: 1022 x 32 = 32704 rad/s yields exactly 1024
    // rows.
    const double largest = (kMaxTorqueRows - 2) * kChassisTorqueRowSpacing;
    if (!(top > 0.0)) {
        top = 0.0;
    } else if (top > largest) {
        if (!quiet) {
            TRACE(1, "Engine torque curve reaches %g rad/s; its table stops at %g rad/s", top * 0.5, largest);
        }
        top = largest;
    }
    torqueTopSpeed = top;
    // A last point at 500 gives top 1000 and 2 + 31 = 33 rows, the last at 1024. Each speed up to
    // top therefore has a row on both sides. Without torque points there are still two rows.
    const int rows = 2 + static_cast<int>(top / kChassisTorqueRowSpacing);
    torqueTable.assign(static_cast<size_t>(rows), HDTorqueRow());
    for (int i = 0; i < rows; ++i) {
        double closed = 0.0;
        double full = 0.0;
        params.GetTorque(i * kChassisTorqueRowSpacing, &closed, &full);
        torqueTable[static_cast<size_t>(i)].closedThrottle = static_cast<float>(closed);
        // Stored as the gain over closed throttle: -40 closed and 300 full become -40 and 340, and
        // their sum gives the full torque back.
        torqueTable[static_cast<size_t>(i)].fullThrottleGain = static_cast<float>(full - closed);
    }

    const double airTemperature = inputs.ambientTemperature + kCelsiusToKelvin;
    optimumOilTemperature = engine.optimumOilTemp;
    combustionHeat = engine.combustionHeat;
    engineSpeedHeat = engine.engineSpeedHeat;
    oilMinimumCooling = engine.oilMinimumCooling;
    oilWaterHeatTransfer[0] = engine.oilWaterHeatTransfer[0];
    oilWaterHeatTransfer[1] = engine.oilWaterHeatTransfer[1];
    waterMinimumCooling = engine.waterMinimumCooling;
    // The oil starts halfway to its optimum, the water at air temperature: air at 300 and an
    // optimum of 380 put the oil at 340.
    oilTemperature = (airTemperature + optimumOilTemperature) * 0.5;
    waterTemperature = airTemperature;

    engineLife = Gaussian(inputs) * engine.lifetimeVar + engine.lifetimeAvg;
    // A wide spread can draw a life below zero: average 1000, spread 400 and a draw of -3 give
    // -200, which is replaced by 1000.
    if (!(engineLife > 0.0)) {
        engineLife = engine.lifetimeAvg;
    }
    // Rate 0 switches off brake wear and gives the engine a practically endless life. Rates 2 and
    // 3 apply the race's time scale, and other values keep the file's figures.
    switch (inputs.failureRate) {
    case 0:
        engineLife = DBL_MAX;
        for (HDWheel& wheel : wheels) {
            wheel.brakeWearFactor = 0.0;
        }
        break;
    case 2:
    case 3:
        for (HDWheel& wheel : wheels) {
            // Brakes are scaled in any session, the engine only in a race. At a scale of 4, brakes
            // wear four times as fast and engine life falls to a quarter.
            wheel.brakeWearFactor *= inputs.raceTimeScale;
        }
        // A race run at a fraction of its real length wears the engine as fast.
        if (inputs.raceSession && inputs.raceTimeScale > 0.0) {
            engineLife /= inputs.raceTimeScale;
        }
        break;
    default:
        break;
    }
    lifetimeEngineSpeed = engine.lifetimeEngineSpeed[0];
    inverseLifetimeEngineSpeedSpread = InverseOrZero(engine.lifetimeEngineSpeed[1]);
    lifetimeOilTemperature = engine.lifetimeOilTemp[0];
    inverseLifetimeOilTemperatureSpread = InverseOrZero(engine.lifetimeOilTemp[1]);
    // The limit lies three spreads above the mean oil temperature.
    lifetimeOilTemperatureLimit = engine.lifetimeOilTemp[0] + 3.0 * engine.lifetimeOilTemp[1];
    onboardStarter = engine.onboardStarter;
    for (int k = 0; k < 3; ++k) {
        starterTiming[k] = engine.starterTiming[k];
    }
    launchState = 0;
    launchEfficiency = engine.launchEfficiency;
    if (inputs.launchControl) {
        // Launch control only raises the efficiency; a car already above 0.75 keeps its own.
        launchEfficiency = std::max(launchEfficiency, 0.75);
    }
    launchSpeed[0] = engine.launchSpeed[0];
    launchSpeed[1] = engine.launchSpeed[1];

    wheelDrive = params.wheelDrive;
    diffPump = ChassisValue(setup, GeneralSetting::DiffPump) * params.diffPumpTorque;
    diffPower = ChassisValue(setup, GeneralSetting::DiffPower);
    diffCoast = ChassisValue(setup, GeneralSetting::DiffCoast);
    diffPreload = ChassisValue(setup, GeneralSetting::DiffPreload);
    clutchSpeed = savedClutchSpeed = 0.0;
    clutchInertia = params.clutchInertia;
    inverseClutchInertia = InverseOrZero(clutchInertia);
    clutchTorque = params.clutchTorque;
    clutchWear = params.clutchWear;
    clutchFriction = params.clutchFriction;
    baulkTorque = params.baulkTorque;
    allowManualOverride = params.allowManualOverride;
    semiAutomatic = params.semiAutomatic;
    upshiftDelay = params.upshiftDelay;
    upshiftClutchTime = -params.upshiftClutchTime;
    downshiftDelay = params.downshiftDelay;
    downshiftClutchTime = -params.downshiftClutchTime;

    // The setup has seven forward gears; a file asking for more gets those.
    forwardGears = std::clamp(params.forwardGears, 0, kGearSlots - 1);
    for (int i = 0; i < kGearSlots; ++i) {
        // Slot 0 holds reverse. With five forward gears, slots 1 to 5 are filled and the rest stay
        // at 0, which the loop below must not divide by.
        gearRatio[i] = i <= forwardGears ? setup.GetGearRatio(GeneralSetting::Reverse + i) : 0.0;
    }
    const double finalDrive = setup.GetFinalDriveRatio();
    inverseFinalDrive = finalDrive != 0.0 ? 1.0 / finalDrive : 0.0;
    for (int i = 0; i < kGearSlots; ++i) {
        shiftDownSpeed[i] = idleSpeed[1];
        if (i >= 2 && gearRatio[i - 1] != 0.0) {
            // This is the speed at which dropping one gear brings the engine to 82.5 % of the soft
            // limit. Ratios of 2.0 over 2.5 and a soft limit of 800 give 0.8 x 660 = 528. The
            // result is not allowed below idleSpeed[1], which reverse and first gear use directly.
            shiftDownSpeed[i] =
                std::max(idleSpeed[1], gearRatio[i] / gearRatio[i - 1] * softRevLimit * 0.825);
        }
    }

    // Shift, starter, leak and request state is cleared so that a rebuilt car does not carry on a
    // shift or a fault from before.
    gear = 0;
    targetGear = 0;
    shiftDirection = 0;
    lastDirectGear = -2;
    lastShiftKind = kShiftKindManualUp;
    lastShiftTime = 0.0;
    autoReverseAccumulator = 0.0f;
    previousShiftRequest = 0;
    previousNeutral = 0;
    shiftTimer = 0.0;
    starterTimer = 0.0;
    oilPressure = 0.0;
    leakRate = 0.0;
    engineEffects[0] = engineEffects[1] = engineEffects[2] = 0.0;
    requests = HDCarRequests();
    random = inputs.random;
    outsideForce = Vec3d();
    outsideTorque = Vec3d();
}
