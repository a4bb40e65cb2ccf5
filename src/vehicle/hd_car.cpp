/*
 * Connects the game to the one detailed physics model, gHDVehicle, which drives the local player's
 * car. BuildHDVehicle collects files, options and weather into build inputs and refuses the car
 * when the model does not come up ready. StepHDVehicle then makes a fresh context from the game's
 * state, steps the model, and passes its sounds, failures and retirement back to the slot.
 * MirrorStateOf copies the model's state out, and two small functions push the car from outside.
 * The model is shared, so the functions here serve a single car at a time.
 */
#include "vehicle/hd_car.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/dict.h"
#include "core/text_file.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "track/session_rules.h"
#include "track/waypoint.h"
#include "track/weather.h"
#include "vehicle/car_files.h"
#include "vehicle/garage_setup.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_path_source.h"
#include "vehicle/vehicle_slot.h"

HDVehicle gHDVehicle;

namespace {

// The four draw functions ignore their context because they read the one global random table;
// GameRandomSource and the build inputs hand them to the model as plain function pointers.
double DrawGaussian(void* /*context*/) {
    return static_cast<double>(gRandomTable.Gaussian());
}

float DrawUniform(void* /*context*/) {
    return gRandomTable.Uniform();
}

float DrawSigned(void* /*context*/) {
    return gRandomTable.Signed();
}

float UniformAt(void* /*context*/, int index) {
    return gRandomTable.UniformAt(index);
}

// The pair {0, 89} is the unbound value.
bool IsBound(int control) {
    const BindingEntry& entry = gPlayerFile.controlBindings[control];
    // Both halves must match for a control to be unbound: {0, 12} and {3, 89} are bound, {0, 89}
    // is not.
    return !(entry.valueType == BindingEntry::kUnboundType && entry.valueCode == BindingEntry::kUnboundCode);
}

bool IsActive(int control) {
    return gHWInput.controls[control].active != 0;
}

} // namespace

HDAidSettings PlayerAidSettings() {
    const PlayerFile& player = gPlayerFile;
    HDAidSettings aids;
    // The position in this list is the aid's number, used for levels, for allowed and for
    // IsAidAllowed, so the order must match theirs: 0 is throttle control and 10 is autopit. If
    // kAidCount grew without a new entry here, the missing level would silently be 0.
    const int32_t levels[HDAidSettings::kAidCount] = {
        player.throttleControl.value, player.antilockBrakes.value, player.stabilityControl.value,
        player.shiftMode.value,       player.autoClutch.value,     player.invulnerability.value,
        player.oppositeLock.value,    player.steeringHelp.value,   player.brakeHelp.value,
        player.spinRecovery.value,    player.autopit.value,
    };
    for (int i = 0; i < HDAidSettings::kAidCount; ++i) {
        aids.levels[i] = levels[i];
        aids.allowed[i] = player.IsAidAllowed(i);
    }
    aids.autoLift = player.autoLift.value != 0;
    aids.autoBlip = player.autoBlip.value != 0;
    aids.speedSensitiveSteering = player.speedSensitiveSteering.value;
    return aids;
}

namespace {

// The refusal of a car whose model the build turned down, naming the file at fault: the physical model file
// (with the first line its loader wrote), the graphics for wheels placed nowhere, the tyre file, or the
// physics file for its figures.
void RefuseUnbuiltCar(const VehicleSlot& slot) {
    // Can be null, so each use below has a fallback that needs no entry.
    const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
    const HDVehicle& car = gHDVehicle;
    // The model's own account of the fault is the starting point; the cases below add to it or
    // replace it where the game knows more.
    std::string file = car.buildFaultFile;
    std::string what = car.buildFaultText;
    switch (car.buildFault) {
    case HDVehicle::BuildFault::kModelFile: {
        char why[256] = {};
        TextFile errors;
        // The error text stays empty when the file cannot be opened or has no line, and the
        // message then keeps the model's words alone.
        if (errors.OpenRead(PhysicsModel::kErrorFile, 1) && errors.GetLine(why, sizeof why) != nullptr) {
            why[std::strcspn(why, "\r\n")] = '\0';
        }
        if (why[0] != '\0') {
            what += std::string(": ") + why;
        }
        break;
    }
    case HDVehicle::BuildFault::kWheelPositions:
        // The wheels are where the car's graphics put them: graphics that did not load place none.
        file = entry != nullptr ? entry->graphicsFile.Text() : "";
        // Without a body instance the missing graphics are the cause, so this text replaces the
        // model's complaint about the wheels.
        if (slot.vehicle.geometry.body.instance == nullptr) {
            what = "its graphics could not be loaded, so its wheels have no place";
        }
        break;
    case HDVehicle::BuildFault::kTyre:
    case HDVehicle::BuildFault::kCarFigures:
    case HDVehicle::BuildFault::kNone:
        break;
    }
    if (file.empty()) {
        // Covers a fault that came without a file name, and a wheel fault on a car with no list
        // entry; the slot's vehicle file is the last resort.
        file = entry != nullptr ? entry->hdvFile.Text() : slot.vehicleFile;
    }
    if (what.empty()) {
        what = "its physical model could not be built";
    }
    gSession.Refuse("The car of %s cannot be built: %s: %s", slot.driverName, file.c_str(), what.c_str());
}

} // namespace

// The inputs point into the slot and the vehicle list and do not own those texts, so they are
// meant for a build right after this call, while both still stand.
HDBuildInputs HDBuildInputsFor(VehicleSlot& slot) {
    HDBuildInputs inputs;
    inputs.owner = &slot;
    const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
    inputs.vehicleFile = entry != nullptr ? entry->hdvFile.Text() : "";
    inputs.headPhysicsFile = entry != nullptr ? entry->headPhysicsFile.Text() : "";
    // Without an entry the loop does not run, and the eye point keeps the value the inputs were
    // made with.
    for (int i = 0; i < 3 && entry != nullptr; ++i) {
        inputs.eyePoint[i] = entry->eyepoint[i];
    }
    inputs.setupFile = slot.setupFile;
    inputs.files = GameVehicleFileContext();
    inputs.halfRate = gPlayerFile.halfRate.value;
    inputs.aids = PlayerAidSettings();
    inputs.menuOverlay = gSession.overlayShown;

    // The wheel places come from the slot's geometry, so the car's graphics must be set up before
    // the model is built.
    const VehicleGeometry& geometry = slot.vehicle.geometry;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 3; ++i) {
            inputs.wheelPositions[w][i] = geometry.wheelCentre[w][i];
        }
    }
    inputs.heightReference = geometry.heightReference;

    inputs.ambientTemperature = gWeather.airTemperature;
    inputs.trackTemperature = gWeather.trackTemperature;
    inputs.fuelConsumptionMultiplier = gPlayerFile.fuelConsumptionMultiplier[0].value;
    inputs.tireWearMultiplier = gPlayerFile.tireWearMultiplier[0].value;
    inputs.failureRate = gPlayerFile.failureRate[0].value;
    inputs.launchControl = gPlayerFile.launchControl.value != 0;
    inputs.raceTimeScale = gSessionRules.lapsScale;
    inputs.raceSession = gSession.SessionType() == kSessionRace;
    // The most any of the track's surfaces loses of its grip in the wet.
    inputs.surfaceWetGripDrop = SessionWetGripDrop();
    inputs.gaussian = DrawGaussian;
    inputs.random = GameRandomSource();
    return inputs;
}

HDRandomSource GameRandomSource() {
    HDRandomSource source;
    source.uniform = DrawUniform;
    source.signedValue = DrawSigned;
    source.uniformAt = UniformAt;
    return source;
}

// Needs the slot's geometry, setup file and list entry filled in first. On a refusal it returns
// early, leaving the ignition and the slot's graphics offset alone.
void BuildHDVehicle(VehicleSlot& slot) {
    const HDBuildInputs inputs = HDBuildInputsFor(slot);
    gHDVehicle.Build(inputs);
    if (!gHDVehicle.Ready()) {
        RefuseUnbuiltCar(slot);
        return;
    }
    // A player without an "Ignition" control could never switch it on: his car's ignition starts on, so that
    // the engine starts by itself (through its starter, unless he has a "Starter" control of his own).
    if (!IsBound(kControlIgnition)) {
        gHDVehicle.ignition = 1;
    }
    // A reference to the slot's own array, so the lines below write the model's offset straight
    // into the car's geometry, narrowed from double to float.
    float(&offset)[3] = slot.vehicle.geometry.graphicsOffset;
    offset[0] = static_cast<float>(gHDVehicle.graphicsOffset.x);
    offset[1] = static_cast<float>(gHDVehicle.graphicsOffset.y);
    offset[2] = static_cast<float>(gHDVehicle.graphicsOffset.z);
}

void ReleaseHDVehicle() {
    // The telemetry log closes with the model; the game keeps none yet.
    gHDVehicle.Release(&gGarageSetup);
}

// Collects what the model reads from the game for one step. It is made anew each time because
// weather, pit state, attached parts and controls can change between steps.
HDStepContext HDStepContextFor(VehicleSlot& slot) {
    HDStepContext context;
    context.ground = &gHatTree;
    context.timeScale = gClock.timeScale;
    context.menuOverlay = gSession.overlayShown;
    context.fiveTireSamples = gPlayerFile.tireSampling.value;
    context.pitcrewPush = gPlayerFile.pitcrewPush.value;
    const Vehicle& car = slot.vehicle;
    context.inPitLane = car.pit.inPitLane != 0;
    context.pitRequestState = car.pit.requestState;
    context.pitSpeedLimit = gSessionRules.pitSpeedLimit;
    // The context keeps the address of the record, not a copy, so it should not be held beyond the
    // step.
    context.pathAids = &PathAidInputsFor(slot);
    context.ambientTemperature = gWeather.airTemperature;
    context.trackTemperature = gWeather.trackTemperature;
    context.rain = gWeather.rain;
    context.wetnessOnPath = gWeather.wetnessOnPath;
    context.wetnessOffPath = gWeather.wetnessOffPath;
    // Where the line dries apart from the rest, each tyre's wetness follows its distance from the wet line of
    // the car's nearest waypoint (single precision, as the effects measure it); without a path every tyre
    // has the wetness on the line.
    context.racingLine = false;
    // With equal wetness on and off the line, the distance from it makes no difference, so the
    // waypoint is not looked up.
    if (gWeather.wetnessOnPath != gWeather.wetnessOffPath) {
        if (const Waypoint* point = slot.vehicle.GetCurrentWaypoint()) {
            context.racingLine = true;
            context.lineLateral = Vec3d(point->lateral[0], point->lateral[1], point->lateral[2]);
            // The waypoint's position measured along its lateral direction; adding wetOffset gives
            // the wet line on the same scale. With lateral (1, 0, 0), position (12, 0, 5) and
            // wetOffset 0.5 the line lies at 12.5, so a tyre at x = 14 is 1.5 from it.
            const float across = point->lateral[0] * point->position[0] +
                                 point->lateral[1] * point->position[1] +
                                 point->lateral[2] * point->position[2];
            context.lineOffset = static_cast<double>(across + point->wetOffset);
            std::copy(std::begin(gWeather.lineWetness), std::end(gWeather.lineWetness),
                      std::begin(context.lineWetness));
        }
    }
    context.wakeWind = Vec3d(car.wakeWind[0], car.wakeWind[1], car.wakeWind[2]);
    // Parts 0 to 3 are the wheels, in the order of the loop below; 4 and 5 are the front and rear
    // wing.
    context.frontWingAttached = car.geometry.IsPartAttached(4);
    context.rearWingAttached = car.geometry.IsPartAttached(5);
    // A car whose graphics are not loaded (a run without a scene) keeps its wheels.
    const bool drawn = car.geometry.body.instance != nullptr;
    for (int w = 0; w < 4; ++w) {
        context.wheelAttached[w] = !drawn || car.geometry.IsPartAttached(w);
    }

    context.neutralBound = IsBound(kControlNeutral);
    context.starterBound = IsBound(kControlStarter);
    context.autoReverse = gPlayerFile.autoReverse.value != 0;
    context.autoShiftOverrideTime = gPlayerFile.autoShiftOverrideTime.value;
    context.manualShiftOverrideTime = gPlayerFile.manualShiftOverrideTime.value;
    context.racePhase = gSession.RacePhase();
    context.sessionTime = gClock.sessionTime;
    // The input layer ramps digital controls by the step: it is asked once per step, and only while the
    // car takes the driver's controls.
    if (gHDVehicle.controlsEnabled) {
        // While the controls are off, the driver's inputs keep the values the context was made
        // with, so keys held down do not reach the car.
        HDDriverInputs& in = context.driver;
        gHWInput.GetDrivingInputs(static_cast<float>(gHDVehicle.stepLength), in.steering, in.throttle,
                                  in.brake, in.handbrake, in.clutch, in.gearRequest);
        in.shiftUp = IsActive(kControlShiftUp);
        in.shiftDown = IsActive(kControlShiftDown);
        in.neutral = IsActive(kControlNeutral);
        in.launchControl = IsActive(kControlLaunchControl);
        in.tcOverride = IsActive(kControlTCOverride);
    }
    return context;
}

void StepHDBrakeBias(int direction) {
    // Clears what is on show first, so that quick repeated steps do not leave older figures
    // waiting before the newest.
    gMessageCenter.Clear();
    gHDVehicle.StepBrakeBias(direction);
    // Read after the step, so the message shows the value the model accepted. A rear share of 0.42
    // is shown as "58.0:42.0", front first.
    const double rear = gHDVehicle.rearBrakeBias * 100.0;
    char label[Dictionary::kOutputSize];
    gDictionary.Translate("BRAKE BIAS", label, sizeof label);
    char text[Dictionary::kOutputSize + 32];
    std::snprintf(text, sizeof text, "%s %4.1f:%4.1f", label, 100.0 - rear, rear);
    gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
}

// Carries out what the model asked for during the step, then empties the requests. It must run
// after the step and before the next one, or the requests of two steps would mix.
void TakeHDRequests(VehicleSlot& slot) {
    HDCarRequests& requests = gHDVehicle.requests;
    Vehicle& car = slot.vehicle;
    for (int i = 0; i < requests.soundCount; ++i) {
        const HDCarRequests::Sound& sound = requests.sounds[i];
        if (sound.slot == HDCarRequests::kSoundShiftUp) {
            // The test keeps a model without a rev limit from dividing by zero. An engine speed of
            // 900 against a limit of 1200 gives 0.75.
            const float revFraction = gHDVehicle.revLimit > 0.0
                                          ? static_cast<float>(gHDVehicle.engineSpeed / gHDVehicle.revLimit)
                                          : 0.0f;
            car.sounds.PlayShiftUp(revFraction, car.GetWheelRevFraction());
        } else if (sound.slot == HDCarRequests::kSoundShiftDown) {
            car.sounds.PlayShiftDown(car.GetWheelRevFraction());
        } else {
            car.sounds.Trigger(sound.slot, sound.priority, sound.gain, sound.rate);
        }
    }
    if (requests.backfire != 0) {
        car.PostBackfire();
    }
    // The first reason stands: a later fault does not replace one already recorded for the car.
    if (requests.retirementReason != 0 && slot.scoring.retirementReason == 0) {
        slot.scoring.retirementReason = requests.retirementReason;
    }
    if (requests.engineDied != 0) {
        // Tied to the engine's own flag, not to the reason above, so the commentary hears of it
        // even when the car had retired for something else.
        gCommentaryStats.OnRetirement(slot.index, 0);
    }
    // Without this reset the same sounds and faults would be carried out again after the next
    // step.
    requests = HDCarRequests();
}

// The order matters: the requests are taken before the wheels are looked at, so a reason given by
// the model wins over failed brakes in the same step.
void StepHDVehicle(VehicleSlot& slot, float t) {
    gHDVehicle.Step(t, HDStepContextFor(slot));
    TakeHDRequests(slot);
    for (HDWheel& wheel : gHDVehicle.wheels) {
        // Several wheels can fail in one step; the first sets the reason and the others then find
        // it set. The events are cleared for each wheel below, so a failure is handled once.
        if ((wheel.events & HDWheel::kBrakeFailed) != 0 && slot.scoring.retirementReason == 0) {
            slot.scoring.retirementReason = VehicleScoring::kRetiredBrakes;
        }
        // Brake fade and worn tyres are the commentary's to report; it keeps no hooks for them.
        wheel.events = 0;
    }
}

// Copies the model into plain values, so the result stays valid after the model changes or is
// released. Without a chassis it returns the state as first made.
HDVehicleState MirrorStateOf(const HDVehicle& car) {
    HDVehicleState state;
    if (car.chassis == nullptr) {
        return state;
    }
    const RigidBody& chassis = *car.chassis;
    // Sources and targets are paired by position, so an entry added or moved in one array needs
    // the same change in the other.
    const Vec3d* vectors[4] = {&car.referencePoint, &chassis.position, &chassis.velocity,
                               &chassis.angularVelocity};
    double* targets[4] = {state.referencePoint, state.chassisPosition, state.chassisVelocity,
                          state.chassisAngularVelocity};
    for (int k = 0; k < 4; ++k) {
        targets[k][0] = vectors[k]->x;
        targets[k][1] = vectors[k]->y;
        targets[k][2] = vectors[k]->z;
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            state.chassisOrientation[row][column] = chassis.orientation(row, column);
        }
    }
    // The chassis's acceleration from the forces the step left on it.
    const Vec3d acceleration = chassis.force * chassis.inverseMass;
    // Force times inverse mass: a force of 8000 with an inverse mass of 0.00125 gives 10. It is
    // meaningful after a step, while the forces are still on the chassis.
    state.chassisAcceleration[0] = acceleration.x;
    state.chassisAcceleration[1] = acceleration.y;
    state.chassisAcceleration[2] = acceleration.z;
    state.massFactor = 1.0;
    for (int w = 0; w < HDVehicle::kWheelCount; ++w) {
        const HDWheel& wheel = car.wheels[w];
        HDVehicleState::Wheel& out = state.wheels[w];
        out.spinRate = wheel.spinRate;
        out.load = wheel.load;
        // Some fields change their name on the way: grip takes slipUsage here, patch takes
        // patchIndex, and steeringScale below takes steeringLockRatio.
        out.grip = wheel.slipUsage;
        out.frictionLimit = wheel.frictionLimit;
        out.slipSpeed = wheel.slipSpeed;
        out.brakeTemperature = wheel.brakeTemperature;
        out.patch = wheel.patchIndex;
    }
    state.gear = car.gear;
    state.engineSpeed = car.engineSpeed;
    state.revLimit = car.revLimit;
    state.throttle = car.throttle;
    state.steering = car.steering;
    state.steeringScale = car.steeringLockRatio;
    state.brake = car.brake;
    state.engineLife = car.engineLife;
    for (int k = 0; k < 3; ++k) {
        state.engineEffects[k] = car.engineEffects[k];
    }
    state.fuel = car.fuel;
    return state;
}

// Takes a push on the car from outside, such as a contact, at a given point. Without a ready model
// neither the car nor the force feedback gets it.
void AddLocalCarOutsideForce(const float (&point)[3], const float (&force)[3]) {
    if (!gHDVehicle.Ready()) {
        return;
    }
    const Vec3d f(force[0], force[1], force[2]);
    // The model applies the force and returns the torque that goes with it; both go on to the
    // force feedback, so the driver feels the same push as the car.
    const Vec3d t = gHDVehicle.AddOutsideForce(Vec3d(point[0], point[1], point[2]), f);
    const double forceValues[3] = {f.x, f.y, f.z};
    const double torqueValues[3] = {t.x, t.y, t.z};
    gHWInput.forceFeedback.AddForces(forceValues, torqueValues);
}

// Moves the model by an offset, not to a position. It does nothing while the model is not ready,
// so the caller need not check first.
void DisplaceLocalCar(const float (&offset)[3]) {
    if (!gHDVehicle.Ready()) {
        return;
    }
    gHDVehicle.Displace(Vec3d(offset[0], offset[1], offset[2]));
}
