#include "vehicle/vehicle.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "presentation/vidman.h"
#include "race/ai_db.h"
#include "race/setup.h"
#include "vehicle/car_files.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"

namespace {

// m x v.
void Rotate(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2];
    }
}

// transpose(m) x v: a world vector in the car frame.
void RotateBack(const Matrix3& m, const float (&v)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[0][i] * v[0] + m.m[1][i] * v[1] + m.m[2][i] * v[2];
    }
}

void ToFloats(const double (&in)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<float>(in[i]);
    }
}

// The Euler angles of a row-major car-to-world matrix, as EulerToMatrix takes them. With the nose straight
// up or down (|m[1][2]| exactly 1) the whole turn about y goes to the heading and the roll is 0.
EulerAngles AnglesOfOrientation(const Matrix3& orientation) {
    const float(&m)[3][3] = orientation.m;
    EulerAngles result;
    // A rounding excess beyond 1 would give asin a NaN.
    result.pitch = -std::asin(std::clamp(m[1][2], -1.0f, 1.0f));
    if (std::fabs(m[1][2]) == 1.0f) {
        result.yaw = std::atan2(-m[2][0], m[0][0]);
        result.roll = 0.0f;
    } else {
        result.yaw = std::atan2(m[0][2], m[2][2]);
        result.roll = std::atan2(m[1][0], m[1][1]);
    }
    return result;
}

} // namespace

Vehicle::Vehicle() {
    ReleaseOwnPhysics();
}

Vehicle::~Vehicle() {
    // The high-detail model is a global of its own, released by its own destructor at exit; it may be gone
    // already when the slots are destroyed.
    ReleaseOwnPhysics();
}

void Vehicle::LoadPhysics() {
    ReleasePhysics();
    if (control < kControlLocal || control > kControlReplay) {
        return;
    }
    if (control == kControlLocal && owner != nullptr) {
        BuildHDVehicle(*owner);
    }
    // A missing physics or setup file leaves the parameters' defaults; the reader reports what it misses.
    VehicleParams params;
    VehicleSetup setup;
    const VehicleFileContext context = GameVehicleFileContext();
    const VehicleEntry* entry = owner != nullptr ? gVehicleList.Entry(owner->entryIndex) : nullptr;
    params.ReadFile(entry != nullptr ? entry->hdvFile.Text() : "", setup, 0, context);
    if (owner != nullptr && owner->setupFile[0] != '\0') {
        params.ReadFile(owner->setupFile, setup, VehicleParams::kModeSetupFile, context);
    }
    SetLightModelPace({params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold)});
}

void Vehicle::SetLightModelPace(const LightModelPasses& passes) {
    aiSubsteps = std::clamp(passes.aiMinPassesPerTick, 1, kMaxAISubsteps);
    rotationThresholdSquared = passes.aiRotationThreshold * passes.aiRotationThreshold;
    const float n = static_cast<float>(aiSubsteps);
    stepForN = 1.0f / (40.0f * n);
    stepForNPlusOne = 1.0f / (40.0f * (n + 1.0f));
    aiSubstep = stepForN;
    lastUpdateTime = static_cast<float>(gVidMan.sessionTime);
}

void Vehicle::ReleasePhysics() {
    if (control == kControlLocal) {
        ReleaseHDVehicle();
    }
    ReleaseOwnPhysics();
}

void Vehicle::ReleaseOwnPhysics() {
    std::vector<float>().swap(torqueTable);
    for (int i = 0; i < 3; ++i) {
        velocity[i] = localVelocity[i] = angularVelocity[i] = 0.0f;
        acceleration[i] = localAcceleration[i] = 0.0f;
        force[i] = torque[i] = 0.0f;
    }
    throttle = steering = brake = 0.0f;
    currentWaypoint = nullptr;
    for (LightWheel& wheel : wheels) {
        wheel.ResetState();
    }
    drivenWheelSpin = 0.0f;
    engineSpeed = 0.0f;
    engineTorque = 0.0f;
    totalRatio = 0.0f;
    gear = 0;
    previousGear = -2;
}

void Vehicle::Update(float t) {
    if (control == kControlLocal && owner != nullptr) {
        StepHDVehicle(*owner, t);
        lastUpdateTime = t;
        MirrorHDVehicle(MirrorStateOf(gHDVehicle));
    } else if (control == kControlRemote) {
        lastUpdateTime = t;
    }
}

void Vehicle::MirrorHDVehicle(const HDVehicleState& hd) {
    for (int i = 0; i < 3; ++i) {
        double point = hd.chassisPosition[i];
        for (int j = 0; j < 3; ++j) {
            point += hd.chassisOrientation[i][j] * hd.referencePoint[j];
            orientation.m[i][j] = static_cast<float>(hd.chassisOrientation[i][j]);
        }
        position[i] = static_cast<float>(point);
    }
    angles = AnglesOfOrientation(orientation);

    ToFloats(hd.chassisVelocity, velocity);
    RotateBack(orientation, velocity, localVelocity);
    float worldRate[3];
    ToFloats(hd.chassisAngularVelocity, worldRate);
    RotateBack(orientation, worldRate, angularVelocity);

    for (int w = 0; w < kWheelCount; ++w) {
        const HDVehicleState::Wheel& source = hd.wheels[w];
        LightWheel& wheel = wheels[w];
        wheel.spinRate = static_cast<float>(source.spinRate);
        wheel.load = static_cast<float>(source.load);
        wheel.grip = static_cast<float>(source.grip);
        wheel.brakeTemperature = static_cast<float>(source.brakeTemperature);
    }
    switch (driveType) {
    case kDriveAll:
        drivenWheelSpin =
            (wheels[0].spinRate + wheels[1].spinRate + wheels[2].spinRate + wheels[3].spinRate) * 0.25f;
        break;
    case kDriveFront:
        drivenWheelSpin = (wheels[0].spinRate + wheels[1].spinRate) * 0.5f;
        break;
    default:
        drivenWheelSpin = (wheels[2].spinRate + wheels[3].spinRate) * 0.5f;
        break;
    }

    gear = hd.gear;
    engineSpeed = static_cast<float>(std::clamp(hd.engineSpeed, 0.0, std::max(hd.revLimit, 0.0)));
    throttle = static_cast<float>(hd.throttle);
    steering = static_cast<float>(hd.steering * hd.steeringScale);
    brake = static_cast<float>(hd.brake);

    if (hd.engineLife <= 0.0) {
        if (failureTimers[kFailureEngine] >= 0.0f) {
            failureTimers[kFailureEngine] = -1.0f;
        }
        ToFloats(hd.engineEffects, engineEffects);
    }

    fuel = static_cast<float>(hd.fuel);
    mass = baseMass + 0.75f * fuel;
    inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;

    float worldAcceleration[3];
    ToFloats(hd.chassisAcceleration, worldAcceleration);
    RotateBack(orientation, worldAcceleration, localAcceleration);
    const float factor = static_cast<float>(hd.massFactor);
    for (float& a : localAcceleration) {
        a *= factor;
    }
    Rotate(orientation, localAcceleration, acceleration);
}

void Vehicle::SyncGraphics() {
    graphics.PlaceAttachPoint(position, angles, orientation);
}

Waypoint* Vehicle::GetCurrentWaypoint() {
    if (currentWaypoint != nullptr) {
        float distanceSquared = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float d = position[i] - waypointQueryPosition[i];
            distanceSquared += d * d;
        }
        if (distanceSquared <= 0.0625f) {
            return currentWaypoint;
        }
    }
    currentWaypoint = gAIDatabase.FindNearestWaypoint(position, currentWaypoint);
    for (int i = 0; i < 3; ++i) {
        waypointQueryPosition[i] = position[i];
    }
    return currentWaypoint;
}

void Vehicle::SetControl(int32_t kind, bool apply) {
    if (kind == kControlLocal) {
        for (const VehicleSlot& slot : gDynMan.slots) {
            VARONDA_ASSERT(&slot.vehicle == this || slot.vehicle.control != kControlLocal,
                           "only one car may be driven locally");
        }
    }
    const int32_t old = control;
    control = kind;
    if (gGame.state != kStateRunning) {
        return;
    }
    if (apply && kind == kControlLocal && old != kControlLocal) {
        float reference[3];
        EulerAngles pose;
        GetPose(reference, pose);
        SetPose(reference, pose);
    }
}

void Vehicle::GetReferenceOffset(float (&offset)[3]) const {
    offset[0] = 0.0f;
    offset[1] = ((wheels[0].centre[1] - wheels[0].radius) + (wheels[1].centre[1] - wheels[1].radius)) * 0.5f;
    offset[2] = graphics.referenceZ;
}

void Vehicle::GetPose(float (&reference)[3], EulerAngles& pose) const {
    float offset[3];
    GetReferenceOffset(offset);
    Rotate(orientation, offset, reference);
    for (int i = 0; i < 3; ++i) {
        reference[i] += position[i];
    }
    pose = angles;
}

void Vehicle::SetPose(const float (&reference)[3], const EulerAngles& pose) {
    angles = pose;
    orientation = EulerToMatrix(pose);
    float offset[3];
    GetReferenceOffset(offset);
    float turned[3];
    Rotate(orientation, offset, turned);
    for (int i = 0; i < 3; ++i) {
        position[i] = reference[i] - turned[i];
    }
    currentWaypoint = nullptr;
    if (control == kControlLocal) {
        gHDVehicle.SetPose(Vec3d(position[0], position[1], position[2]),
                           Vec3d(angles.pitch, angles.yaw, angles.roll));
    }
}

void Vehicle::OriginForReferencePoint(const float (&reference)[3], const EulerAngles& pose,
                                      float (&origin)[3]) const {
    float offset[3];
    GetReferenceOffset(offset);
    float turned[3];
    Rotate(EulerToMatrix(pose), offset, turned);
    for (int i = 0; i < 3; ++i) {
        origin[i] = reference[i] - turned[i];
    }
}

void Vehicle::MechanicalFailure() {
    if (gPlayerFile.failureRate[0].value == 0 || control == kControlLocal) {
        return;
    }
    if (failureTimers[kFailureEngine] > 0.0f) {
        failureTimers[kFailureEngine] = 0.0f;
    }
}

void Vehicle::SetKinematicState(const float (&newPosition)[3], const EulerAngles& newAngles,
                                const Matrix3& matrix, const float (&newVelocity)[3],
                                const float (&newAngularVelocity)[3], const float (&newAcceleration)[3],
                                int newGear) {
    for (int i = 0; i < 3; ++i) {
        position[i] = newPosition[i];
        velocity[i] = newVelocity[i];
        angularVelocity[i] = newAngularVelocity[i];
        acceleration[i] = newAcceleration[i];
    }
    angles = newAngles;
    orientation = matrix;
    RotateBack(orientation, velocity, localVelocity);
    RotateBack(orientation, acceleration, localAcceleration);
    // A received gear indexes the ratio table: never beyond the gears this car has.
    gear = std::clamp(newGear, -1, std::clamp(forwardGears, 0, kMaxForwardGears));
}

void Vehicle::SetEngineState(float newEngineSpeed, float fuelFraction, float newThrottle) {
    engineSpeed = newEngineSpeed;
    throttle = newThrottle;
    fuel = fuelFraction * fuelCapacity;
}

void Vehicle::SetOrientationAndAcceleration(const Matrix3& matrix, const float (&newAcceleration)[3]) {
    orientation = matrix;
    for (int i = 0; i < 3; ++i) {
        acceleration[i] = newAcceleration[i];
    }
    RotateBack(orientation, acceleration, localAcceleration);
}

void Vehicle::StartEngine(bool instant) {
    if (control == kControlLocal) {
        return;
    }
    if (instant) {
        engineSpeed = std::max(engineSpeed, idleSpeed);
    } else {
        starterTimer = starterTiming[0] + starterTiming[2] + gRandomTable.Signed() * starterTiming[1];
    }
}

void Vehicle::RepairBodywork() {}
