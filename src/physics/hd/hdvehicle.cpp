/*
 * Builds the car's model in a fixed order and takes it down again. Build reads the vehicle and
 * setup files and hands them to BuildFrom, which loads the bodies, distributes the mass and only
 * then sets up the chassis, the aids and the driver's head. The two early steps can refuse the
 * car: Fail records the reason, and Refuse then drops every body and every pointer into the model.
 * Release returns the object to the state that the constructor also sets up and that the next
 * build expects.
 */
#include "physics/hd/hdvehicle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/check.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"

namespace {

// Indexed like wheels[]: front left, front right, rear left, rear right.
const char* const kWheelBodyNames[4] = {"fl_wheel", "fr_wheel", "rl_wheel", "rr_wheel"};
const char* const kSpindleBodyNames[4] = {"fl_spindle", "fr_spindle", "rl_spindle", "rr_spindle"};
const char* const kSteeringBarNames[2] = {"fl_steering", "fr_steering"};

const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

HDVehicle::HDVehicle() {
    Release(nullptr);
}

HDVehicle::~HDVehicle() {
    Release(nullptr);
}

Vec3d HDVehicle::ToChassis(const Vec3d& world) const {
    // The transpose of a rotation is its inverse, so this undoes ToWorld. Both need a bound
    // chassis.
    return chassis->orientation.TransposeTimes(world - chassis->position);
}

Vec3d HDVehicle::ToWorld(const Vec3d& local) const {
    return chassis->position + chassis->orientation * local;
}

void HDVehicle::Build(const HDBuildInputs& inputs) {
    VehicleParams params;
    VehicleSetup setup;
    // A file that is missing leaves the defaults; the reader reports what it could not find.
    params.ReadFile(TextOrEmpty(inputs.vehicleFile), setup, 0, inputs.files);
    // Read second, into the same params and setup as the vehicle file.
    if (inputs.setupFile != nullptr && inputs.setupFile[0] != '\0') {
        params.ReadFile(inputs.setupFile, setup, VehicleParams::kModeSetupFile, inputs.files);
    }
    BuildFrom(params, setup, inputs);
}

void HDVehicle::BuildFrom(VehicleParams& params, VehicleSetup& setup, const HDBuildInputs& inputs) {
    VARONDA_ASSERT(inputs.files.tires != nullptr, "the car's tyres need the tyre manager");
    VARONDA_ASSERT(!Ready(), "a model is built only after it was released");
    owner = inputs.owner;
    buildFault = BuildFault::kNone;
    buildFaultFile.clear();
    buildFaultText.clear();
    // The build computes in 53-bit precision. Both the accepted and the refused path run on to the
    // end, where the caller's setting is put back.
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    quiet = inputs.files.quiet ? 1 : 0;
    tires = inputs.files.tires;
    // Any non-zero input becomes 1, so the shift below halves the rate at most once.
    halfRate = inputs.halfRate != 0 ? 1 : 0;
    tireWearMultiplier = inputs.tireWearMultiplier;
    surfaceWetGripDrop = std::max(inputs.surfaceWetGripDrop, 0.0);

    time = 0.0;
    const int rate = kFullRate >> halfRate;
    stepLength = 1.0 / rate;
    // Constraint drift is corrected at 0.8 of the step rate, critically damped.
    const double w = rate * 0.8;
    // At half rate: 400 >> 1 = 200 steps per second, a step of 0.005 s, w = 160 and gains of 320
    // and 25600.
    model.SetGains(2.0 * w, w * w);

    // The order matters: the mass is distributed only once BindBodies has found the bodies it
    // works on.
    if (BindBodies(params.physicalModelFile.Text()) && DistributeMass(setup, params, inputs)) {
        SetupChassis(setup, params, inputs);
        SetupAids(inputs.aids);
        PlaceDriverHead(inputs.headPhysicsFile, inputs.eyePoint);
        // Set last, so Ready() is true only for a model that went through every step.
        ready = 1;
    } else {
        Refuse();
    }
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
}

void HDVehicle::Fail(BuildFault kind, const char* file, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    buildFault = kind;
    buildFaultFile = file != nullptr ? file : "";
    buildFaultText = text;
    if (!quiet) {
        TRACE(1, "%s%s%s", buildFaultFile.c_str(), buildFaultFile.empty() ? "" : ": ", text);
    }
}

// Keeps the fault record, so the game can still ask why the build was refused.
void HDVehicle::Refuse() {
    // Nothing that a step, a pit change or the driver's head could move is left: no bodies, no pointers
    // into them.
    model.Clear();
    driverHead.Clear();
    chassis = nullptr;
    fuelTank = nullptr;
    rearAxle = nullptr;
    driverHeadBody = nullptr;
    steeringAnchor[0] = steeringAnchor[1] = nullptr;
    for (HDWheel& wheel : wheels) {
        wheel.body = nullptr;
        wheel.spindle = nullptr;
    }
    // Swapping with an empty vector frees the storage; clear() would keep the capacity.
    std::vector<HDTorqueRow>().swap(torqueTable);
    std::vector<HDOutsideForce>().swap(savedOutsideForces);
    ready = 0;
}

void HDVehicle::Release(VehicleSetup* garageReadouts) {
    // Only a model that ran has readouts; a second release must not overwrite them with zeros.
    if (garageReadouts != nullptr && Ready()) {
        garageReadouts->SetCarTemperatureReadout(static_cast<float>(oilTemperature));
        for (int i = 0; i < kWheelCount; ++i) {
            const HDWheel& wheel = wheels[i];
            garageReadouts->SetWheelTemperatureReadout(i, static_cast<float>(wheel.brakeTemperature));
            garageReadouts->SetWheelLengthReadout(i, static_cast<float>(wheel.discThickness));
            for (int zone = 0; zone < 3; ++zone) {
                garageReadouts->SetTireTemperatureReadout(i, zone,
                                                          static_cast<float>(wheel.treadTemperature[zone]));
            }
        }
    }
    driverHead.Clear();
    model.Clear();
    std::vector<HDTorqueRow>().swap(torqueTable);
    std::vector<HDOutsideForce>().swap(savedOutsideForces);
    // Resets the base part only. The model, the head and the vectors lie outside it and are
    // cleared above; the fault record also lies outside and survives. The readouts had to be
    // copied before this point.
    static_cast<HDVehicleData&>(*this) = HDVehicleData();
    for (int i = 0; i < kWheelCount; ++i) {
        wheels[i].index = i;
        for (double& t : wheels[i].treadTemperature) {
            t = HDWheel::kColdTyreTemperature;
        }
    }
}

void HDVehicle::SetupAids(const HDAidSettings& settings) {
    for (int i = 0; i < kAidCount; ++i) {
        // The clamp keeps the cast from wrapping: a level of 256 would otherwise become 0 and
        // switch the aid off.
        aids[i] = settings.allowed[i] ? static_cast<uint8_t>(std::clamp(settings.levels[i], 0, 255)) : 0;
    }
    autoLiftBlip = (settings.autoLift ? 1 : 0) + (settings.autoBlip ? 2 : 0);
    // These come after the forbidden aids are off: stability control and braking help need the anti-lock
    // brakes, automatic shifting the automatic clutch, whatever the game allows for those.
    if (aids[kStability] > 0 || aids[kBrakeHelp] > 0) {
        aids[kAntiLock] = 2;
    }
    if (aids[kShiftMode] > 0) {
        aids[kAutoClutch] = 1;
    }
    speedSensitiveSteering = settings.speedSensitiveSteering * 0.95;
}

bool HDVehicle::BindBodies(const char* file) {
    const char* path = TextOrEmpty(file);
    if (model.Load(path) != 0) {
        Fail(BuildFault::kModelFile, path, "Could not load physical model (see %s)",
             PhysicsModel::kErrorFile);
        return false;
    }
    // One slot per body, allocated here because a step must not allocate.
    savedOutsideForces.assign(static_cast<size_t>(model.BodyCount()), HDOutsideForce());
    chassis = model.FindBody("body");
    for (int k = 0; k < 2; ++k) {
        Bar* bar = model.FindBar(kSteeringBarNames[k]);
        steeringAnchor[k] = nullptr;
        if (bar != nullptr && chassis != nullptr) {
            // The model file may name the chassis as either end of the bar, so both are tried. The
            // anchor stays null when neither matches.
            if (bar->posBody == chassis) {
                steeringAnchor[k] = bar->posAnchor;
            } else if (bar->negBody == chassis) {
                steeringAnchor[k] = bar->negAnchor;
            }
        }
    }
    for (int i = 0; i < kWheelCount; ++i) {
        wheels[i].body = model.FindBody(kWheelBodyNames[i]);
        wheels[i].spindle = model.FindBody(kSpindleBodyNames[i]);
    }
    rearAxle = model.FindBody("rear_axle");
    fuelTank = model.FindBody("fuel_tank");
    driverHeadBody = model.FindBody("driver_head");

    // Every force evaluation works on the chassis, the tank and each wheel's carrier without testing them:
    // a model without one of them cannot be driven.
    const char* missing = nullptr;
    if (chassis == nullptr) {
        missing = "body";
    } else if (fuelTank == nullptr) {
        missing = "fuel_tank";
    }
    // Stops at the first body found missing, so the message names just one.
    for (int i = 0; i < kWheelCount && missing == nullptr; ++i) {
        if (wheels[i].body == nullptr) {
            // A front wheel needs its own spindle. A rear wheel may do without when there is a
            // rear axle to carry it; with neither, the axle is reported.
            missing = kWheelBodyNames[i];
        } else if (wheels[i].spindle == nullptr && (i < 2 || rearAxle == nullptr)) {
            missing = i < 2 ? kSpindleBodyNames[i] : "rear_axle";
        }
    }
    if (missing != nullptr) {
        Fail(BuildFault::kModelFile, path, "Physical model has no body \"%s\"", missing);
        return false;
    }
    return true;
}

void HDVehicle::PlaceDriverHead(const char* file, const float (&eye)[3]) {
    // The eye point is in the graphics frame, so graphicsOffset must already be set to bring it
    // into the chassis frame.
    const Vec3d rest = graphicsOffset + Vec3d(eye[0], eye[1], eye[2]);
    if (driverHeadBody != nullptr && chassis != nullptr) {
        driverHeadBody->position = ToWorld(rest);
        driverHeadBody->SetOrientation(chassis->orientation.EulerAngles());
    }
    // Also called for a model without a head body, which passes null here.
    driverHead.Load(driverHeadBody, TextOrEmpty(file), rest, Vec3d());
}
