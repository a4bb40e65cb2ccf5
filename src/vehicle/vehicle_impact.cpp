/*
 * Turns a blow on a car into damage: drag and downforce, parts that break off as loose objects,
 * bent wheels and mechanical failure. ApplyImpactDamage drives it: it scales the blow, applies
 * aero damage by zone and posts the impact as a message, then tests wings, debris parts and wheels
 * in that order. Whatever breaks goes first through DetachPart, which updates the car's own state,
 * and then to the loose objects. RepairBodywork undoes the bodywork side only. The payload
 * functions pack the impact point and direction into signed bytes and read them back.
 */
#include "vehicle/vehicle_impact.h"

#include <algorithm>
#include <cmath>

#include "core/byte_io.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "physics/light/light_math.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car_damage.h"
#include "vehicle/loose_object_messages.h"
#include "vehicle/loose_objects.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_slot.h"

namespace {

// Full scale (m) of the impact point's three bytes.
constexpr float kPointScale[3] = {2.0f, 1.5f, 3.5f};
constexpr float kByteScale = 127.0f;

// The zones of the car by the impact point's z (m, car frame; the front is at negative z).
constexpr float kFrontZoneEnd = -1.0f;
constexpr float kRearZoneStart = 1.0f;

// Each aero blow adds this much drag per unit of amount; the drag rises at most this far over the undamaged
// value. Beyond the first mark the downforce halves towards the body's, beyond the second the wings give
// none.
constexpr float kDragPerAmount = 0.225f;
constexpr float kMostExtraDrag = 0.45f;
constexpr float kBodyworkDrag = 0.15f;
constexpr float kWinglessDrag = 0.3f;

// A broken-off part starts this far (m) from its place on the car at random, flies up at this speed (m/s)
// with a random spread of this much on each axis, and a body part keeps this share of the car's velocity.
constexpr float kPartScatter = 0.2f;
constexpr float kPartLift = 5.0f;
constexpr float kPartSpread = 2.0f;
constexpr float kDebrisCarry = 0.3f;

// Clamps to -127..127, so -128 is never produced and both signs have the same range. NaN fails
// both comparisons and must be caught before the cast, which is undefined for it. A point 1.75 m
// back is 1.75 / 3.5 = 0.5, stored as 64 and read back as about 1.76 m.
int8_t Quantised(float share) {
    if (share > 1.0f) {
        return 127;
    }
    if (share < -1.0f) {
        return -127;
    }
    if (std::isnan(share)) {
        return 0;
    }
    return static_cast<int8_t>(std::nearbyint(share * kByteScale));
}

int SlotNumberOf(const Vehicle& car) {
    return car.owner != nullptr ? car.owner->slotNumber : car.slotIndex;
}

// The first massInertia value is the mass and the next three are the inertia about the axes.
PartPhysics PhysicsOf(const DamagePart& part) {
    PartPhysics physics;
    physics.mass = part.massInertia[0];
    for (int k = 0; k < 3; ++k) {
        physics.inertia[k] = part.massInertia[1 + k];
    }
    physics.stiffness = part.collParams[0];
    physics.damping = part.collParams[1];
    physics.friction = part.collParams[2];
    return physics;
}

float SquaredDistance(const float (&a)[3], const float (&b)[3]) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        sum += (a[k] - b[k]) * (a[k] - b[k]);
    }
    return sum;
}

// Wheels 0 and 1 are the front pair; a drive type that is neither all nor front counts as rear
// drive.
bool IsDriven(int32_t driveType, int wheel) {
    switch (driveType) {
    case LightModel::kDriveAll:
        return true;
    case LightModel::kDriveFront:
        return wheel < 2;
    default:
        return wheel >= 2;
    }
}

} // namespace

bool WriteImpactPayload(const float (&point)[3], const float (&impulse)[3], float verticalFactor, float time,
                        uint8_t* out, size_t size) {
    if (out == nullptr || size < static_cast<size_t>(kImpactPayloadSize)) {
        return false;
    }
    const float length =
        std::sqrt(impulse[0] * impulse[0] + impulse[1] * impulse[1] + impulse[2] * impulse[2]);
    // The direction is sent with length sqrt(verticalFactor), so its squared length gives the
    // factor back without a field of its own. Impulse (3, 0, 4) with factor 0.25 has length 5 and
    // scale 0.1, giving 0.3, 0, 0.4. A zero impulse sends zeros instead of dividing by zero.
    const float scale = length > 0.0f ? std::sqrt(std::max(verticalFactor, 0.0f)) / length : 0.0f;
    ByteWriter w(out, size);
    for (int k = 0; k < 3; ++k) {
        w.I8(Quantised(point[k] / kPointScale[k]));
    }
    for (int k = 0; k < 3; ++k) {
        w.I8(Quantised(impulse[k] * scale));
    }
    w.F32(time);
    return w.Ok();
}

// Must read in the order WriteImpactPayload writes: three point bytes, three direction bytes, then
// the time. A null or short input leaves the payload untouched.
bool ReadImpactPayload(const uint8_t* in, size_t size, ImpactPayload& payload) {
    if (in == nullptr || size < static_cast<size_t>(kImpactPayloadSize)) {
        return false;
    }
    ByteReader r(in, size);
    for (int k = 0; k < 3; ++k) {
        payload.point[k] = static_cast<float>(r.I8()) / kByteScale * kPointScale[k];
    }
    for (float& d : payload.direction) {
        d = static_cast<float>(r.I8()) / kByteScale;
    }
    payload.time = r.F32();
    return r.Ok();
}

// Only the size of magnitude counts, not its sign; the impulse serves the message alone. The two
// early returns come before any state is changed, so an ignored blow leaves no flash either.
void Vehicle::ApplyImpactDamage(const float (&point)[3], const float (&impulse)[3], float magnitude) {
    if (control == kControlLocal && LocalCarIgnoresDamage(*this)) {
        return;
    }
    if (control == kControlAI &&
        (gSession.RacePhase() == kPhaseReconnaissance || gSession.RacePhase() == kPhaseFormationLap)) {
        return;
    }
    impactFlash = 1;
    const DamageParams& d = damage;
    const float blow = std::fabs(magnitude);
    const float strength = static_cast<float>(gPlayerFile.damageMultiplier.value) * blow * 0.01f;
    // Stronger blows reach farther, up to radiusMax. With strength 2, radiusMult 0.5, radiusAdd
    // 0.5 and radiusMax 1.2 the reach is min(1.5, 1.2) = 1.2 m.
    const float reach = std::min(strength * d.radiusMult + d.radiusAdd, d.radiusMax);
    const float reachSquared = reach * reach;

    if (strength > d.engine) {
        MechanicalFailure();
    }
    const int slot = SlotNumberOf(*this);
    // The threshold is compared with the unscaled blow, while the amount uses the scaled strength:
    // the player's damage multiplier changes how much aero damage is done, not whether this branch
    // runs.
    if (blow > d.aeroMin) {
        const float amount = std::min(strength * d.aeroDiv, 1.0f);
        if (point[2] < kFrontZoneEnd) {
            DamageFrontZone(amount);
        } else if (point[2] < kRearZoneStart) {
            DamageMiddleZone(amount);
        } else {
            DamageRearZone(amount);
        }
        GameMessage* message =
            gQueue2.Post(kMessageVehicleEvent, kImpactSubtype, kImpactPayloadSize, slot,
                         static_cast<float>(gClock.sessionTime), 0, gSession.SessionType());
        // Without a message the damage still stands; only the report of it is dropped.
        if (message != nullptr) {
            WriteImpactPayload(point, impulse, std::min(amount * d.vertMult, 1.0f), lastUpdateTime,
                               message->payload, GameMessage::kPayloadSize);
        }
        pit.SetDamageRepair(true);
    }

    const bool inWorld = slot >= 0 && slot < LooseObjectMan::kVehicleRecords;
    // Where a part that broke off starts: near its place on the car, flying up and apart.
    const auto breakOff = [&](int32_t kind, const DamagePart& physics, int index, const float(&place)[3]) {
        // The first three values scatter the position, the last three the velocity. They are drawn
        // before the inWorld test, so a break-off takes six draws whether or not an object is
        // made.
        float scatter[6];
        for (float& s : scatter) {
            s = gRandomTable.Signed();
        }
        if (!inWorld) {
            return;
        }
        LooseObjectState state;
        state.time = lastUpdateTime;
        float turned[3];
        light_math::Rotate(orientation, place, turned);
        for (int k = 0; k < 3; ++k) {
            state.position[k] = position[k] + turned[k] + kPartScatter * scatter[k];
            state.velocity[k] = kPartSpread * scatter[3 + k];
            // Only body parts inherit motion: at 60 m/s they keep 18 m/s. Wings and wheels start
            // with the random spread and the lift alone.
            if (kind == LooseObject::kKindPart) {
                state.velocity[k] += kDebrisCarry * velocity[k];
            }
        }
        state.velocity[1] += kPartLift;
        state.angles[0] = angles.pitch;
        state.angles[1] = angles.yaw;
        state.angles[2] = angles.roll;
        gLooseObjectMan.DetachPartToWorld(kind, PhysicsOf(physics), slot, index, state);
    };
    const auto attached = [this](int part) {
        const VehiclePart& record = geometry.parts[part];
        return record.instance != nullptr && record.attached != 0;
    };
    // A wing's reach is measured across and along the car only: a blow anywhere across its span counts.
    const auto wingHit = [&](const float(&place)[3], float detach, float random) {
        const float dy = point[1] - place[1];
        const float dz = point[2] - place[2];
        const float squared = dy * dy + dz * dz;
        // The blow fades with the squared distance: at half the reach 1 - 0.25 = 75% of the
        // strength is left. The reach test comes first, so a zero reach never gets to the
        // division, and the random draw is made only when the blow is strong enough.
        return squared < reachSquared && (1.0f - squared / reachSquared) * strength > detach &&
               gRandomTable.Uniform() < random;
    };

    if (attached(VehicleGeometry::kFrontWing) &&
        wingHit(frontWingPoint, d.frontWingDetach, d.frontWingRandom)) {
        DetachPart(VehicleGeometry::kFrontWing);
        breakOff(LooseObject::kKindWing, d.frontWing, 0, frontWingPoint);
    }
    if (attached(VehicleGeometry::kRearWing) && wingHit(rearWingPoint, d.rearWingDetach, d.rearWingRandom)) {
        DetachPart(VehicleGeometry::kRearWing);
        breakOff(LooseObject::kKindWing, d.rearWing, 1, rearWingPoint);
    }
    for (int k = 0; k < DamageParams::kParts; ++k) {
        const int part = VehicleGeometry::kFirstDebris + k;
        if (!attached(part)) {
            continue;
        }
        const float squared = SquaredDistance(point, partPoints[k]);
        if (squared < reachSquared && (1.0f - squared / reachSquared) * strength > d.partDetach[k] &&
            gRandomTable.Uniform() < d.partRandom[k]) {
            DetachPart(part);
            breakOff(LooseObject::kKindPart, d.parts[k], k, partPoints[k]);
        }
    }
    for (int k = 0; k < kWheelCount; ++k) {
        if (!attached(k)) {
            continue;
        }
        const float squared = SquaredDistance(point, wheels[k].centre);
        const float share = squared < reachSquared ? (1.0f - squared / reachSquared) * strength : 0.0f;
        // Written as negated comparisons so that a NaN distance or share skips the wheel.
        if (!(squared < reachSquared) || !(share > d.wheelBend)) {
            continue;
        }
        // A wheel that passes wheelDetach but survives the random draw falls through to the
        // bending branch.
        if (share > d.wheelDetach && gRandomTable.Uniform() < d.wheelRandom) {
            const float centre[3] = {wheels[k].centre[0], wheels[k].centre[1], wheels[k].centre[2]};
            DetachPart(k);
            breakOff(LooseObject::kKindWheel, d.wheels[k], k, centre);
            if (IsDriven(driveType, k)) {
                MechanicalFailure();
            }
        } else if (control == kControlLocal && owner != nullptr && d.wheelDetach - d.wheelBend > 0.0f) {
            // Bend runs from 0 at wheelBend to 1 at wheelDetach: with limits 0.2 and 0.6 a share
            // of 0.4 bends the wheel by 0.5. The condition above keeps the divisor positive.
            BendLocalCarWheel(*owner, k,
                              std::min((share - d.wheelBend) / (d.wheelDetach - d.wheelBend), 1.0f));
        }
    }
}

// With undamaged drag 1.0, a blow of amount 1 gives 1.225, past the first mark, so downforce moves
// halfway to the body's. A second gives 1.45, the ceiling and past the second mark, so only the
// body's downforce is left.
void Vehicle::AddAeroDamage(float amount) {
    dragZ = std::min(dragZ + kDragPerAmount * amount, undamagedDrag + kMostExtraDrag);
    if (dragZ > undamagedDrag + kBodyworkDrag) {
        // Raised only from kDamageNone, so a lost wheel is not downgraded to bodywork damage.
        if (damageState == kDamageNone) {
            damageState = kDamageBodywork;
        }
        downforce = std::min(downforce, (bodyDownforce + downforce) * 0.5f);
    }
    if (dragZ > undamagedDrag + kWinglessDrag) {
        downforce = bodyDownforce;
    }
    BuildGripTables(false);
}

void Vehicle::DamageFrontZone(float amount) {
    AddAeroDamage(amount);
    if (owner != nullptr) {
        DamageLocalCarAero(*owner, ImpactZone::kFront, amount);
    }
}

void Vehicle::DamageMiddleZone(float amount) {
    AddAeroDamage(amount);
    if (owner != nullptr) {
        DamageLocalCarAero(*owner, ImpactZone::kMiddle, amount);
    }
}

void Vehicle::DamageRearZone(float amount) {
    AddAeroDamage(amount);
    if (owner != nullptr) {
        DamageLocalCarAero(*owner, ImpactZone::kRear, amount);
    }
}

void Vehicle::DetachPart(int part) {
    if (part >= 0 && part < kWheelCount) {
        // The first retirement reason is kept; a wheel lost later does not replace it.
        if (owner != nullptr && owner->scoring.retirementReason == 0) {
            owner->scoring.retirementReason = VehicleScoring::kRetiredAccident;
        }
        geometry.DetachWheel(part);
        damageState = kDamageWheelLost;
        if (owner != nullptr) {
            DetachLocalCarWheel(*owner, part);
        }
    } else if (part == VehicleGeometry::kFrontWing || part == VehicleGeometry::kRearWing) {
        geometry.DetachPart(part);
        pit.SetDamageRepair(true);
        if (damageState == kDamageNone) {
            damageState = kDamageBodywork;
        }
        // Losing either wing drops downforce to the body's value at once, whatever the drag has
        // reached.
        downforce = bodyDownforce;
        BuildGripTables(false);
    } else if (part >= VehicleGeometry::kFirstDebris && part < VehicleGeometry::kPartCount) {
        geometry.DetachPart(part);
    }
    gCommentaryStats.OnPlayerIncident(SlotNumberOf(*this), part);
}

// Puts both wings back but no wheels or debris parts, and a car in the wheel-lost state stays in
// it.
void Vehicle::RepairBodywork() {
    geometry.AttachPart(VehicleGeometry::kFrontWing);
    geometry.AttachPart(VehicleGeometry::kRearWing);
    pit.SetDamageRepair(false);
    if (damageState == kDamageBodywork) {
        damageState = kDamageNone;
    }
    if (dragZ != undamagedDrag) {
        // Each repair removes half of the extra drag: from 1.4 over an undamaged 1.0 it goes to
        // 1.2, then 1.1.
        dragZ = (dragZ + undamagedDrag) * 0.5f;
    }
    const VehiclePart& rear = geometry.parts[VehicleGeometry::kRearWing];
    // Decided by the rear wing alone, after the attach calls above. A car whose scene has no rear
    // wing instance counts as having its wing.
    downforce = rear.instance != nullptr && rear.attached == 0 ? bodyDownforce : wingDownforce;
    BuildGripTables(false);
    RepairLocalCarAero(*this);
}
