#include "vehicle/hd_car.h"

#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "gui/options.h"
#include "race/setup.h"
#include "race/steward.h"
#include "race/weather.h"
#include "vehicle/car_files.h"
#include "vehicle/garage_setup.h"
#include "vehicle/vehicle_slot.h"

HDVehicle gHDVehicle;

namespace {

double DrawGaussian(void* /*context*/) {
    return static_cast<double>(gRandomTable.Gaussian());
}

} // namespace

HDAidSettings PlayerAidSettings() {
    const PlayerFile& player = gPlayerFile;
    HDAidSettings aids;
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

HDBuildInputs HDBuildInputsFor(VehicleSlot& slot) {
    HDBuildInputs inputs;
    inputs.owner = &slot;
    const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
    inputs.vehicleFile = entry != nullptr ? entry->hdvFile.Text() : "";
    inputs.headPhysicsFile = entry != nullptr ? entry->headPhysicsFile.Text() : "";
    for (int i = 0; i < 3 && entry != nullptr; ++i) {
        inputs.eyePoint[i] = entry->eyepoint[i];
    }
    inputs.setupFile = slot.setupFile;
    inputs.files = GameVehicleFileContext();
    inputs.halfRate = gPlayerFile.halfRate.value;
    inputs.aids = PlayerAidSettings();
    inputs.menuOverlay = gOptions.overlayShown;

    const VehicleGraphics& graphics = slot.vehicle.graphics;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 3; ++i) {
            inputs.wheelPositions[w][i] = graphics.wheelCentre[w][i];
        }
    }
    inputs.heightReference = graphics.heightReference;

    inputs.ambientTemperature = gWeather.airTemperature;
    inputs.trackTemperature = gWeather.trackTemperature;
    inputs.fuelConsumptionMultiplier = gPlayerFile.fuelConsumptionMultiplier[0].value;
    inputs.tireWearMultiplier = gPlayerFile.tireWearMultiplier[0].value;
    inputs.failureRate = gPlayerFile.failureRate[0].value;
    inputs.launchControl = gPlayerFile.launchControl.value != 0;
    inputs.raceTimeScale = gSteward.raceTimeScale;
    inputs.raceSession = gGame.SessionType() == kSessionRace;
    // The track's surface materials are not read yet: no surface loses grip in the wet beyond the tyre's
    // own wet grip.
    inputs.surfaceWetGripDrop = 0.0;
    inputs.gaussian = DrawGaussian;
    return inputs;
}

void BuildHDVehicle(VehicleSlot& slot) {
    gHDVehicle.Build(HDBuildInputsFor(slot));
    float(&offset)[3] = slot.vehicle.graphics.graphicsOffset;
    offset[0] = static_cast<float>(gHDVehicle.graphicsOffset.x);
    offset[1] = static_cast<float>(gHDVehicle.graphicsOffset.y);
    offset[2] = static_cast<float>(gHDVehicle.graphicsOffset.z);
}

void ReleaseHDVehicle() {
    // The telemetry log closes with the model; the game keeps none yet.
    gHDVehicle.Release(&gGarageSetup);
}

void AddLocalCarOutsideForce(const float (&point)[3], const float (&force)[3]) {
    const RigidBody* chassis = gHDVehicle.chassis;
    if (!gHDVehicle.Ready() || chassis == nullptr) {
        return;
    }
    const Vec3d f(force[0], force[1], force[2]);
    const Vec3d r = Vec3d(point[0], point[1], point[2]) - chassis->position;
    const Vec3d t = r.Cross(f);
    gHDVehicle.outsideForce += f;
    gHDVehicle.outsideTorque += t;
    const double forceValues[3] = {f.x, f.y, f.z};
    const double torqueValues[3] = {t.x, t.y, t.z};
    gHWInput.forceFeedback.AddForces(forceValues, torqueValues);
}

void DisplaceLocalCar(const float (&offset)[3]) {
    RigidBody* chassis = gHDVehicle.chassis;
    if (!gHDVehicle.Ready() || chassis == nullptr) {
        return;
    }
    const uint32_t previous = FpuSetPrecision(kFpuPrecision53);
    const Vec3d target = chassis->position + Vec3d(offset[0], offset[1], offset[2]);
    gHDVehicle.model.MoveAssembly(chassis, target, chassis->orientation.EulerAngles(), false);
    FpuRestorePrecision(previous);
}
