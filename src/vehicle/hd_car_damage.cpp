/*
 * Passes damage, wheel loss and repair of a slot's car on to the one high-detail model. The entry
 * points share ModelOf, which yields the model only for the locally controlled car that owns it;
 * for another car they return before changing anything. Random numbers are drawn from the game's
 * shared table only after the model was found, so damage to other cars does not advance its
 * sequence here.
 */
#include "vehicle/hd_car_damage.h"

#include "core/check.h"
#include "game/random_table.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The model when it is this car's.
HDVehicle* ModelOf(const Vehicle& car) {
    // A null owner is refused first, since it would compare equal to a model whose owner is null
    // too.
    if (car.control != kControlLocal || car.owner == nullptr || !gHDVehicle.Ready() ||
        gHDVehicle.owner != car.owner) {
        return nullptr;
    }
    return &gHDVehicle;
}

} // namespace

void DamageLocalCarAero(VehicleSlot& slot, ImpactZone zone, double amount) {
    HDVehicle* model = ModelOf(slot.vehicle);
    if (model == nullptr) {
        return;
    }
    switch (zone) {
    case ImpactZone::kFront:
        model->DamageFrontZone(amount);
        break;
    case ImpactZone::kMiddle:
        model->DamageMiddleZone(amount, static_cast<double>(gRandomTable.Uniform()));
        break;
    case ImpactZone::kRear:
        model->DamageRearZone(amount);
        break;
    }
}

void BendLocalCarWheel(VehicleSlot& slot, int wheel, float amount) {
    // Checked before the model lookup, so a bad index shows up for a car without the model too.
    VARONDA_ASSERT(wheel >= 0 && wheel < HDVehicle::kWheelCount, "wheel index 0..3");
    HDVehicle* model = ModelOf(slot.vehicle);
    if (model == nullptr) {
        return;
    }
    const bool broken = model->BendWheel(wheel, amount, static_cast<double>(gRandomTable.Uniform()));
    if (broken && slot.scoring.retirementReason == 0) {
        slot.scoring.retirementReason = VehicleScoring::kRetiredSuspension;
    }
}

void DetachLocalCarWheel(VehicleSlot& slot, int wheel) {
    VARONDA_ASSERT(wheel >= 0 && wheel < HDVehicle::kWheelCount, "wheel index 0..3");
    HDVehicle* model = ModelOf(slot.vehicle);
    if (model != nullptr) {
        model->DetachWheel(wheel);
    }
}

void RepairLocalCarAero(Vehicle& car) {
    HDVehicle* model = ModelOf(car);
    if (model != nullptr) {
        model->RepairAero();
    }
}

bool LocalCarIgnoresDamage(const Vehicle& car) {
    const HDVehicle* model = ModelOf(car);
    if (model == nullptr) {
        return false;
    }
    constexpr int kInvulnerability = 5;
    constexpr int kAutoPitLane = 10;
    return model->aids[kInvulnerability] != 0 || (car.pit.inPitLane != 0 && model->aids[kAutoPitLane] != 0);
}
