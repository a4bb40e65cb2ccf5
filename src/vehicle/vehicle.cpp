/*
 * Takes a car through its life: loading its physics, moving it at each update, placing it, and
 * passing its state to graphics and sound. LoadPhysics reads the car's files and sets up the light
 * model, plus the high-detail model for the locally driven car. Update then steps one model or the
 * other, or follows received states, as control says. The high-detail model is a single global
 * whose results are mirrored into this record, so other code reads one kind of car. World and
 * car-frame values are kept side by side, and orientation must be current before one is turned
 * into the other.
 */
#include "vehicle/vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/check.h"
#include "core/config.h"
#include "engine/draw_utils.h"
#include "engine/instance.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/car_files.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/hd_car_damage.h"
#include "vehicle/hd_car_handover.h"
#include "vehicle/tire_manager.h"

namespace {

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
    // Straight up or down, the four elements used below for yaw and roll are all 0 and atan2 of
    // them would lose the heading, so it is taken from the first column instead.
    if (std::fabs(m[1][2]) == 1.0f) {
        result.yaw = std::atan2(-m[2][0], m[0][0]);
        result.roll = 0.0f;
    } else {
        result.yaw = std::atan2(m[0][2], m[2][2]);
        result.roll = std::atan2(m[1][0], m[1][1]);
    }
    return result;
}

// The car's geometry as the light model's set-up sees its shape: each component's farthest vertex along a
// direction and its place, in the graphics frame. A tyre, wing or part hangs under the body at its rest
// position, unturned.
class GeometryShape final : public LightShapeQuery {
public:
    explicit GeometryShape(const VehicleGeometry& geometry) : geometry_(geometry) {}

    bool ExtentAlong(int component, const float (&direction)[3], float (&point)[3]) const override {
        const Instance* instance = InstanceOf(component);
        if (instance == nullptr) {
            return false;
        }
        InstanceExtentAlong(instance, direction, point);
        // The body's own frame is the graphics frame, so its vertices need no shift; the other
        // instances hang under it and their points are moved by their place.
        if (component != kBody) {
            point[0] += instance->position.x;
            point[1] += instance->position.y;
            point[2] += instance->position.z;
        }
        return true;
    }

    bool Position(int component, float (&point)[3]) const override {
        const Instance* instance = InstanceOf(component);
        if (instance == nullptr) {
            return false;
        }
        point[0] = instance->position.x;
        point[1] = instance->position.y;
        point[2] = instance->position.z;
        return true;
    }

private:
    const Instance* InstanceOf(int component) const {
        if (component == kBody) {
            return geometry_.body.instance;
        }
        const int part = component - kFirstTyre;
        return part >= 0 && part < VehicleGeometry::kPartCount ? geometry_.parts[part].instance : nullptr;
    }

    const VehicleGeometry& geometry_;
};

// The car file (.veh) the slot's car was made from: its catalogue entry's, else the one the slot names.
const char* CarFile(const VehicleSlot& slot) {
    const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
    return entry != nullptr ? entry->vehicleFile.Text() : slot.vehicleFile;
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

// Rebuilds what the car drives on from its files, and the order matters. The high-detail model
// comes first because SetUpLightModel reads its reference point. SetUpLightModel then finds
// tireBrand, which the pit set-up and the tyre check need. The road's grip is applied before the
// grip tables are built, so the tables match the present surface. The checks come last because
// they need both the parameters and the brand.
void Vehicle::LoadPhysics() {
    ReleasePhysics();
    damageState = kDamageNone;
    stopped = 0;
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
    const char* physicsFile = entry != nullptr ? entry->hdvFile.Text() : "";
    const bool read = params.ReadFile(physicsFile, setup, 0, context) == 0;
    if (owner != nullptr && owner->setupFile[0] != '\0') {
        // The same params and setup are passed again, so the chosen setup is laid over what the
        // physics file gave; the two reads cannot change places.
        params.ReadFile(owner->setupFile, setup, VehicleParams::kModeSetupFile, context);
    }
    SetLightModelPace({params.aiMinPassesPerTick, static_cast<float>(params.aiRotationThreshold)});
    SetUpLightModel(setup, params);
    ApplyTrackGrip();
    BuildGripTables(false);
    SetUpAIFailures(params);
    pit.InitFromVehicle(setup, tireBrand, setup.General(GeneralSetting::TireCompound).index);

    // A car simulated here (driven locally or by the AI) cannot run on files it cannot use: refused, with
    // the file and what in it. Remote and replayed cars only follow their states.
    if (owner == nullptr || (control != kControlLocal && control != kControlAI)) {
        return;
    }
    // The tyres are looked at only when this call refused nothing, so a car gives one reason at a
    // time and the tyre messages can rely on params having been read.
    if (!RefuseUnusablePhysicsFile(owner->driverName, CarFile(*owner), physicsFile, read, params,
                                   tireBrand)) {
        RefuseUnusableTyres(owner->driverName, physicsFile, params,
                            setup.General(GeneralSetting::TireCompound).index);
    }
}

// Reads the physics file into local objects and checks it as LoadPhysics does, without changing
// the car. The chosen compound is not tested here, since it can depend on the setup file, which is
// not read.
void CheckPhysicsFile(const Vehicle& car) {
    const VehicleSlot* owner = car.owner;
    if (owner == nullptr || (car.control != kControlLocal && car.control != kControlAI)) {
        return;
    }
    VehicleParams params;
    VehicleSetup setup;
    const VehicleEntry* entry = gVehicleList.Entry(owner->entryIndex);
    const char* physicsFile = entry != nullptr ? entry->hdvFile.Text() : "";
    // Quiet: what the reader has to say about the file it says when the car's physics are loaded.
    VehicleFileContext context = GameVehicleFileContext();
    context.quiet = true;
    const bool read = params.ReadFile(physicsFile, setup, 0, context) == 0;
    // The player's car takes the player's name when it is loaded; it is named so already.
    char player[VehicleSlot::kDriverNameSize] = {};
    if (car.control == kControlLocal) {
        gPlayerFile.GetPlayerName(player, sizeof player);
    }
    RefuseUnusablePhysicsFile(player[0] != '\0' ? player : owner->driverName, CarFile(*owner), physicsFile,
                              read, params, read ? gTireManager.FindBrand(params.tireBrand, true) : nullptr);
}

// The tests run from the most basic fault on, because params mean something only once the file was
// read. An unknown brand (null) is no refusal here; RefuseUnusableTyres reports it. Returns true
// when the session was refused, which tells LoadPhysics to stop checking.
bool RefuseUnusablePhysicsFile(const char* driver, const char* carFile, const char* physicsFile, bool read,
                               const VehicleParams& params, const TireBrand* brand) {
    if (!read && (physicsFile == nullptr || physicsFile[0] == '\0')) {
        // The catalogue found no physics file for the car: the car file is what is at fault.
        gSession.Refuse("The car of %s cannot be built: its car file %s cannot be read or names no physics "
                        "file (HDVehicle) that can be found",
                        driver, carFile);
    } else if (!read) {
        gSession.Refuse("The car of %s cannot be built: its physics file \"%s\" cannot be read", driver,
                        physicsFile);
    } else if (params.fault.Any()) {
        gSession.Refuse("The car of %s cannot be driven: %s: %s", driver, params.fault.file.c_str(),
                        params.fault.what.c_str());
    } else if (brand != nullptr && !brand->fault.empty()) {
        gSession.Refuse("The car of %s cannot be driven: %s: %s", driver, brand->Path(),
                        brand->fault.c_str());
    } else {
        return false;
    }
    return true;
}

// Each check makes the next one possible: a brand, then compounds in it, then the chosen compound,
// whose axle block the last message quotes. It returns at the first fault, so wheels 0 and 1, both
// on the FRONT block, do not report it twice.
void Vehicle::RefuseUnusableTyres(const char* driver, const char* physicsFile, const VehicleParams& params,
                                  int compound) const {
    // The tyre model would stand such a car on the fallback block and curves: a car nobody made, driven as
    // if it were this one.
    if (tireBrand == nullptr) {
        gSession.Refuse(
            "The car of %s cannot be driven: %s: TireBrand=\"%s\" names no tyre file (.tbc) of %s%s", driver,
            physicsFile, params.tireBrand, gConfig.SeasonDataFolder(), gConfig.VehiclesFolder());
        return;
    }
    if (tireBrand->CompoundCount() == 0) {
        gSession.Refuse(
            "The car of %s cannot be driven: %s: holds no tyre compound (emptied, cut short or no "
            "tyre file)",
            driver, tireBrand->Path());
        return;
    }
    const TireCompound* chosen = tireBrand->GetCompound(compound);
    if (chosen == nullptr) {
        gSession.Refuse("The car of %s cannot be driven: %s: has no compound %d (of %d), the one its setup "
                        "chooses",
                        driver, tireBrand->Path(), compound, tireBrand->CompoundCount());
        return;
    }
    for (int w = 0; w < kWheelCount; ++w) {
        if (gTireManager.ChooseAxle(tireBrand, compound, w).missingCurves > 0) {
            const TireCompoundAxle& axle = chosen->Axle(w);
            gSession.Refuse(
                "The car of %s cannot be driven: %s: the %s block of compound \"%s\" names a slip "
                "curve the file does not hold or that is unusable (LatCurve=\"%s\" "
                "BrakingCurve=\"%s\" TractiveCurve=\"%s\")",
                driver, tireBrand->Path(), w < 2 ? "FRONT" : "REAR", chosen->name.Text(),
                axle.latCurve.Text(), axle.brakingCurve.Text(), axle.tractiveCurve.Text());
            return;
        }
    }
}

// Looks at 19 numbers (three vectors, nine matrix elements and the engine speed); one NaN or
// infinity among them gives false. Car-frame velocity and the accelerations are not tested, but
// StopIfBroken resets them too.
bool Vehicle::StateIsFinite() const {
    const auto finite = [](const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(v[i])) {
                return false;
            }
        }
        return true;
    };
    return finite(position, 3) && finite(velocity, 3) && finite(angularVelocity, 3) &&
           finite(&orientation.m[0][0], 9) && std::isfinite(engineSpeed);
}

// A good step saves its position and angles, so a broken one can fall back on the last state that
// passed. Update calls this after stepping and skips a stopped car from then on, so the refusal is
// not repeated at each tick.
void Vehicle::StopIfBroken() {
    if (StateIsFinite()) {
        for (int k = 0; k < 3; ++k) {
            lastFinitePosition[k] = position[k];
        }
        lastFiniteAngles = angles;
        return;
    }
    // Stopped where it last stood with a state of numbers, and never stepped again this session: nothing
    // reads or draws the broken values.
    stopped = 1;
    for (int k = 0; k < 3; ++k) {
        position[k] = lastFinitePosition[k];
        velocity[k] = localVelocity[k] = angularVelocity[k] = 0.0f;
        acceleration[k] = localAcceleration[k] = 0.0f;
    }
    angles = lastFiniteAngles;
    // The matrix may hold the broken numbers itself, so it is built anew from the saved angles.
    orientation = EulerToMatrix(angles);
    engineSpeed = 0.0f;
    for (LightWheel& wheel : wheels) {
        wheel.spinRate = 0.0f;
    }
    const VehicleEntry* entry = owner != nullptr ? gVehicleList.Entry(owner->entryIndex) : nullptr;
    gSession.Refuse(
        "The car of %s (%s) was stopped: its motion is no longer a number (an absurd value in its "
        "files or its track's surfaces)",
        owner != nullptr ? owner->driverName : "", entry != nullptr ? entry->hdvFile.Text() : "");
}

void Vehicle::SetLightModelPace(const LightModelPasses& passes) {
    SetPace(passes, static_cast<float>(gClock.sessionTime));
}

// Gathers the car's shape, tyres, weather and player settings, runs the base class's set-up on
// them, and spreads the result to the wheel geometry, the sounds and the body probes. The geometry
// is input and output at once: the wheel centres read here are replaced by those of the result.
void Vehicle::SetUpLightModel(const VehicleSetup& setup, const VehicleParams& params) {
    LightSetupInputs inputs;
    for (int w = 0; w < kWheelCount; ++w) {
        for (int i = 0; i < 3; ++i) {
            inputs.wheelCentres[w][i] = geometry.wheelCentre[w][i];
        }
    }
    inputs.boxMeanX = 0.5f * (geometry.boxMin[0] + geometry.boxMax[0]);
    inputs.boxY = geometry.boxMin[1];
    for (int i = 0; i < 3; ++i) {
        inputs.boxMin[i] = geometry.boxMin[i];
        inputs.boxMax[i] = geometry.boxMax[i];
    }
    const GeometryShape shape(geometry);
    // The inputs keep a pointer to this local object, so shape has to outlive the set-up call
    // below.
    inputs.shape = &shape;
    if (control == kControlLocal) {
        inputs.localCar = true;
        const Vec3d& reference = gHDVehicle.referencePoint;
        const double hd[3] = {reference.x, reference.y, reference.z};
        for (int i = 0; i < 3; ++i) {
            // The graphics offset measured from the high-detail model's reference point, which
            // must be built by now: an offset of 0.30 and a reference of 0.05 on one axis give
            // 0.25.
            inputs.localOffset[i] = geometry.graphicsOffset[i] - static_cast<float>(hd[i]);
        }
    }
    // The reader has already said when the brand is unknown.
    tireBrand = gTireManager.FindBrand(params.tireBrand, true);
    inputs.compound = setup.General(GeneralSetting::TireCompound).index;
    for (int w = 0; w < kWheelCount; ++w) {
        inputs.axles[w] = gTireManager.ChooseAxle(tireBrand, inputs.compound, w).axle;
    }
    inputs.airTemperature = gWeather.airTemperature;
    inputs.fuelConsumptionMultiplier = static_cast<float>(gPlayerFile.fuelConsumptionMultiplier[0].value);
    inputs.aiAdditionalFuelMult = gPlayerFile.aiAdditionalFuelMult.value;
    // The launch speed takes a draw of the random table with no weight; drawing it keeps the later draws of
    // the table where they fall.
    gRandomTable.Uniform();

    LightSetupResult result;
    LightModel::SetUpLightModel(params, setup, inputs, result);
    for (int w = 0; w < kWheelCount; ++w) {
        for (int i = 0; i < 3; ++i) {
            geometry.wheelCentre[w][i] = result.wheelCentres[w][i];
        }
        geometry.InitWheel(w, result.wheelCentres[w], result.toe[w], result.camber[w]);
    }
    for (int i = 0; i < 3; ++i) {
        geometry.graphicsOffset[i] = result.graphicsOffset[i];
    }
    geometry.maxSteerAngle = steerLock;
    sounds.engineSpeedRange[0] = result.soundSpeedRange[0];
    sounds.engineSpeedRange[1] = result.soundSpeedRange[1];
    sounds.UpdateRpmScale();

    // The collision probes on the body, each from the centre of gravity to its point, in the body's
    // coordinates (the graphics frame).
    if (Instance* body = geometry.body.instance) {
        const float(&offset)[3] = geometry.graphicsOffset;
        ProbeSegment segments[kProbeCount];
        for (int p = 0; p < kProbeCount; ++p) {
            // Graphics coordinates are the centre-of-gravity ones less the offset. With an offset
            // of (0, 0.3, 0), a probe point (0.9, 0.1, 2) gives a segment from (0, -0.3, 0) to
            // (0.9, -0.2, 2).
            segments[p].start = Vector3{-offset[0], -offset[1], -offset[2]};
            segments[p].end = Vector3{probePoints[p][0] - offset[0], probePoints[p][1] - offset[1],
                                      probePoints[p][2] - offset[2]};
        }
        body->CreateProbes(segments, kProbeCount);
    }
    StoreProbeOrigin();
}

void Vehicle::BuildGripTables(bool estimate) {
    LightGripUsage usage;
    usage.maxLoad = gPlayerFile.aiMaxLoad.value;
    usage.minRadius = gPlayerFile.aiMinRadius.value;
    usage.brakePower = gPlayerFile.aiBrakePowerUsage.value;
    usage.brakeGrip = gPlayerFile.aiBrakeGripUsage.value;
    usage.cornerGrip = gPlayerFile.aiCornerGripUsage.value;
    LightModel::BuildGripTables(estimate, usage);
}

void Vehicle::BuildAISpeedProfile() {
    if (control == kControlNone) {
        return;
    }
    // The speeds are planned on the road as it is now, wet or dry.
    ApplyTrackGrip();
    // The estimate tables are in place just while the waypoint speeds are computed; the second
    // build puts the driving tables back. Without it the car would go on driving on the estimate.
    BuildGripTables(true);
    gAIDatabase.ComputeWaypointSpeeds(*this, gHatTree);
    BuildGripTables(false);
}

void Vehicle::SetTireCompound(int32_t compound, bool rebuild) {
    for (int w = 0; w < kWheelCount; ++w) {
        BindTireCompound(w, gTireManager.ChooseAxle(tireBrand, compound, w).axle, compound);
    }
    // New tyres grip as the road lets them at once, not only from the next upkeep on.
    ApplyTrackGrip();
    // Without a rebuild the old tables stay although the tyres have changed, so a caller passing
    // false has to see to the build itself.
    if (rebuild) {
        BuildGripTables(false);
    }
}

void Vehicle::ReleasePhysics() {
    // The high-detail model is one global object, so a car that is not locally driven must leave
    // it alone. This goes by control at the time of the call: release the physics before changing
    // it.
    if (control == kControlLocal) {
        ReleaseHDVehicle();
    }
    ReleaseOwnPhysics();
}

void Vehicle::ReleaseOwnPhysics() {
    std::vector<LightTorqueEntry>().swap(torqueTable);
    // The next load builds its grip, torque, gearing and fuel use unscaled: the computer driver's
    // performance is applied to them afresh, not relative to the last session's.
    aiGripFactor = 1.0f;
    failureState = 0;
    flipTimer = 0.0f;
    hasGoodPosition = 0;
    stuckTimer = 0.0f;
    gripRefreshTime = 0.0f;
    gearboxStuck = 0;
    for (int i = 0; i < 3; ++i) {
        lastGoodPosition[i] = stuckReference[i] = 0.0f;
        engineEffects[i] = 0.0f;
    }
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
    wheelEngineSpeed = 0.0f;
    engineTorque = 0.0f;
    totalRatio = 0.0f;
    gear = 0;
    // -2 lies below -1, the lowest gear SetKinematicState lets in, so it cannot be taken for a
    // gear set there.
    previousGear = -2;
    requestedGear = 0;
    shiftTimer = 0.0f;
    starterTimer = 0.0f;
    for (float& effect : engineEffects) {
        effect = 0.0f;
    }
    backfireTime = kNoBackfire;
}

// Brings the car to time t in the way its control asks. A car driven locally or by the AI is
// stepped and then tested for broken numbers; a remote one follows its received states; other
// kinds are not moved here. A stopped car keeps its place but still has its time brought up to
// date.
void Vehicle::Update(float t) {
    if (stopped != 0) {
        lastUpdateTime = t;
        return;
    }
    switch (control) {
    case kControlLocal:
        if (owner != nullptr) {
            StepHDVehicle(*owner, t);
            // Copies the model's result into this record before StopIfBroken, which tests the
            // record and not the model.
            MirrorHDVehicle(MirrorStateOf(gHDVehicle));
        }
        lastUpdateTime = t;
        StopIfBroken();
        break;
    case kControlAI:
        StepLightModel(t);
        StopIfBroken();
        break;
    case kControlRemote:
        lastUpdateTime = t;
        FollowRemote(t);
        break;
    default:
        break;
    }
}

void Vehicle::StepLightModel(float t) {
    LightModel::StepLightModel(t, &gHatTree);
    // The starter's moment came in one of the tick's sub-steps: its sound.
    if (starterSoundDue != 0) {
        starterSoundDue = 0;
        sounds.Trigger(VehicleSoundState::kSlotStarter, 2, 1.0f, 1.0f);
    }
}

void Vehicle::PlayShiftSound(int from, int to) {
    if (to > from) {
        sounds.PlayShiftUp(revLimit > 0.0f ? engineSpeed / revLimit : 0.0f, GetWheelRevFraction());
    } else if (to < from) {
        sounds.PlayShiftDown(GetWheelRevFraction());
    }
}

void Vehicle::FollowRemote(float t) {
    if (owner == nullptr) {
        return;
    }
    GameMessage state;
    if (owner->ExtrapolateRemote(t, state)) {
        owner->ApplyStateMessage(state, t);
    }
}

void Vehicle::MirrorHDVehicle(const HDVehicleState& hd) {
    for (int i = 0; i < 3; ++i) {
        double point = hd.chassisPosition[i];
        for (int j = 0; j < 3; ++j) {
            // The car's position is the chassis position plus the reference point turned into the
            // world. The sum is kept in double and narrowed once at the end, which saves precision
            // far from the origin.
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
        // The effects and sounds read the tyre's slide as they read a light-model wheel's.
        wheel.frictionLimit = static_cast<float>(source.frictionLimit);
        wheel.frictionUsage = static_cast<float>(source.grip);
        wheel.slipSpeed = static_cast<float>(source.slipSpeed);
        wheel.brakeTemperature = static_cast<float>(source.brakeTemperature);
        wheel.patch = source.patch;
    }
    // Averages the driven wheels, 0 and 1 in front, 2 and 3 behind: rear wheels at 80 and 90 rad/s
    // give 85. A drive type other than all-wheel or front counts as rear.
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
    // std::clamp needs an upper bound no lower than the lower one, so a negative rev limit is
    // raised to 0 first. A NaN speed passes through the clamp and is caught by StopIfBroken.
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
    // Fuel adds 0.75 of mass per unit: a base of 800 with 100 of fuel gives 875. A mass of 0 gives
    // an inverse of 0 in place of a division by zero.
    mass = baseMass + 0.75f * fuel;
    inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;

    float worldAcceleration[3];
    ToFloats(hd.chassisAcceleration, worldAcceleration);
    RotateBack(orientation, worldAcceleration, localAcceleration);
    // The scaling is done in the car's frame and the result turned back, so acceleration and
    // localAcceleration stay the same vector in two frames.
    const float factor = static_cast<float>(hd.massFactor);
    for (float& a : localAcceleration) {
        a *= factor;
    }
    Rotate(orientation, localAcceleration, acceleration);
}

void Vehicle::SyncGraphics() {
    geometry.PlaceAttachPoint(position, angles, orientation);
}

Waypoint* Vehicle::GetCurrentWaypoint() {
    if (currentWaypoint != nullptr) {
        float distanceSquared = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float d = position[i] - waypointQueryPosition[i];
            distanceSquared += d * d;
        }
        // The limit is 0.25 squared, which saves a square root: a car 0.2 from the last search
        // place (0.04) keeps its waypoint, one 0.3 away (0.09) is searched for again. The distance
        // counts from the last search and not the last call, so slow creeping adds up and does
        // trigger one.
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
        for ([[maybe_unused]] const VehicleSlot& slot : gDynMan.slots) {
            VARONDA_ASSERT(&slot.vehicle == this || slot.vehicle.control != kControlLocal,
                           "only one car may be driven locally");
        }
    }
    const int32_t old = control;
    control = kind;
    stillWheelEffects = 0;
    coolBrakes = 0;
    sounds.localCar = kind == kControlLocal ? 1 : 0;
    // Outside a running session only the fields above change. The takeover below is for a car that
    // was not locally driven until now, not for one that already was.
    if (gSession.state != kStateRunning) {
        return;
    }
    if (apply && kind == kControlLocal && old != kControlLocal) {
        TakeOverLocalCar(*this);
    }
}

void Vehicle::GetReferenceOffset(float (&offset)[3]) const {
    offset[0] = 0.0f;
    // The mean height of the lowest points of the two front tyres: centres at -0.02 and -0.04 with
    // radii of 0.33 give -0.35 and -0.37, so -0.36.
    offset[1] = ((wheels[0].centre[1] - wheels[0].radius) + (wheels[1].centre[1] - wheels[1].radius)) * 0.5f;
    offset[2] = geometry.referenceZ;
}

float Vehicle::GroundClearance() const {
    float offset[3];
    GetReferenceOffset(offset);
    // The reference point normally lies below the origin, hence the sign: an offset of -0.36 gives
    // a clearance of 0.36. One above the origin gives 0.
    return std::fmax(-offset[1], 0.0f);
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

// The reverse of GetPose: the turned offset is subtracted, so the reference point, and not the
// car's origin, lands on the given place. The new orientation has to be set first, since it turns
// the offset.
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
    // The probes sweep from the new place, not from the old one across the track.
    StoreProbeOrigin();
}

// Works out the origin SetPose would give the car for this pose, without moving it.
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
    if (gPlayerFile.failureRate[0].value == 0) {
        return;
    }
    if (control == kControlLocal) {
        // The model fails its engine at its next condition update (it may grant a grace period).
        if (gHDVehicle.Ready() && gHDVehicle.owner == owner) {
            gHDVehicle.FailEngine();
        }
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
        gHDVehicle.StartEngine(instant);
        return;
    }
    if (instant) {
        engineSpeed = std::max(engineSpeed, idleSpeed);
    } else {
        // The random draw varies the wait by starterTiming[1]: timings of 1.0, 0.2 and 0.5 with a
        // draw of 0.5 give 1.0 + 0.5 + 0.1 = 1.6.
        starterTimer = starterTiming[0] + starterTiming[2] + gRandomTable.Signed() * starterTiming[1];
    }
}

void Vehicle::ShiftGear(int requested) {
    const ShiftResult shift = LightModel::ShiftGear(requested);
    if (shift == kShiftUp) {
        sounds.PlayShiftUp(revLimit > 0.0f ? engineSpeed / revLimit : 0.0f, GetWheelRevFraction());
        return;
    }
    if (shift != kShiftDown) {
        return;
    }
    sounds.PlayShiftDown(GetWheelRevFraction());
    // A backfire needs a downshift into a forward gear under braking, with fuel left and the
    // engine above half its limit: over 400 rad/s with a limit of 800.
    if (requested >= 1 && brake > 0.0f && fuel > 0.0f && engineSpeed > revLimit * 0.5f) {
        PostBackfire();
    }
}

void Vehicle::PostBackfire() {
    const float now = static_cast<float>(gClock.sessionTime);
    // The negated test also returns when the difference is NaN. The new time is stored before the
    // post, so further calls within the interval post nothing.
    if (!(now - backfireTime > kBackfireInterval)) {
        return;
    }
    backfireTime = now;
    gQueue2.Post(kMessageVehicleEvent, 0, 0, slotIndex, lastUpdateTime, 0, gSession.SessionType());
}
