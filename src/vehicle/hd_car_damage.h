#pragma once

class Vehicle;
struct VehicleSlot;

// Damage of the locally driven car's high-detail model, for the impact damage; each does nothing for a car
// the model does not belong to.
enum class ImpactZone { kFront, kMiddle, kRear };
// An impact of amount in a zone of the car: front wing and body, body and diffuser (split by the game's
// random table), rear wing and diffuser.
void DamageLocalCarAero(VehicleSlot& slot, ImpactZone zone, double amount);
// Bends wheel 0..3 by amount (5 degrees a unit, its direction drawn from the random table); a wheel bent
// beyond what its suspension takes retires the car ("Suspension", unless it has a reason already).
void BendLocalCarWheel(VehicleSlot& slot, int wheel, float amount);
// Wheel 0..3 comes off the car.
void DetachLocalCarWheel(VehicleSlot& slot, int wheel);
// The bodywork repair of a pit stop on the model: wings as new, some body and diffuser damage left.
void RepairLocalCarAero(Vehicle& car);
// The locally driven car takes no impact damage while the player's "Invulnerability" aid is on, or in the
// pit lane while the automatic pit lane aid is on. False for a car the model does not belong to.
bool LocalCarIgnoresDamage(const Vehicle& car);
