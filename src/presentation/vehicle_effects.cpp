// The particle and mark requests of the cars: wheel smoke, skids and spray, spray under the car, engine
// smoke and fire, sparks of scraping parts, and tyre marks.
#include "presentation/vehicle_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/game.h"
#include "game/parts_state.h"
#include "game/replay_status.h"
#include "physics/ground/hat_tree.h"
#include "presentation/specialfx.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_slot.h"

namespace {

// Ground queries of the effects: how far above the point a surface may lie (m) and how far from it (m).
constexpr double kSprayRiseLimit = 1.2000000476837158;
constexpr double kMarkRiseLimit = 0.10000000149011612;
constexpr double kAnyDistance = 9.999999933815813e36;
// Marks are laid this far above the ground (m) so that they do not flicker into it.
constexpr float kMarkLift = 0.05f;

// m x v + offset.
void ToWorld(const Matrix3& m, const float (&v)[3], const float (&offset)[3], float (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2] + offset[i];
    }
}

// The world velocity (m/s) of a point of the car given in the car frame (m).
void PointVelocity(const Vehicle& car, const float (&point)[3], float (&out)[3]) {
    const float(&w)[3] = car.angularVelocity;
    const float local[3] = {car.localVelocity[0] + w[1] * point[2] - w[2] * point[1],
                            car.localVelocity[1] + w[2] * point[0] - w[0] * point[2],
                            car.localVelocity[2] + w[0] * point[1] - w[1] * point[0]};
    for (int i = 0; i < 3; ++i) {
        out[i] = car.orientation.m[i][0] * local[0] + car.orientation.m[i][1] * local[1] +
                 car.orientation.m[i][2] * local[2];
    }
}

// The surface of a height-tree patch, or null (no patch, no tree, or ground without a surface).
const SurfaceMaterial* MaterialUnder(int32_t patch) {
    if (patch < 0 || patch >= gHatTree.PatchCount()) {
        return nullptr;
    }
    return gSpecialFX.MaterialIndex(gHatTree.Patch(patch).materialIndex);
}

// The ground under a world point: the patch found (or -1) and its height in the query.
int32_t GroundUnder(const float (&point)[3], double riseLimit, int32_t hint, HatQuery& query,
                    float* normal = nullptr) {
    query.x = point[0];
    query.y = point[1];
    query.z = point[2];
    query.riseLimit = riseLimit;
    query.tolerance = kAnyDistance;
    query.patch = hint;
    const HatPoly* found =
        normal != nullptr ? gHatTree.GetHeightAndNormal(query, normal) : gHatTree.GetHeight(query);
    return found != nullptr ? query.patch : -1;
}

// Some engine smoke or fire is showing.
bool SmokeActive(const VehicleSmokeState& smoke) {
    for (const VehicleSmokeState::Source& source : smoke.sources) {
        if (source.intensity != 0.0f) {
            return true;
        }
    }
    return false;
}

// On a wet wheel the spray hides its smoke and the dust it would throw.
void SprayHidesSmoke(WheelFXState& fx) {
    if (fx.wetSkid > 0.0f) {
        fx.skid = fx.whiteSmoke = fx.dust = 0.0f;
    }
}

// The slot number a car's requests are made under. Read only when a request is made: in a large field the
// slot's record is cold by the effects pass, and most cars ask for nothing.
int32_t EffectsSlotOf(const Vehicle& car) {
    return car.owner != nullptr ? car.owner->slotNumber : car.slotIndex;
}

} // namespace

void VehicleEffects::UpdateEffects(Vehicle& car) {
    const float wetness = car.WetnessAtCar();
    SprayContext spray;
    switch (car.control) {
    case kControlLocal:
        LocalCarEffects(car, spray);
        break;
    case kControlAI:
        AIEffects(car, wetness, spray);
        break;
    case kControlRemote:
    case kControlReplay:
        DecodeEffects(car, wetness, spray);
        break;
    default:
        return;
    }
    if (wetness > 0.0f && spray.on) {
        SprayUnderCar(car, wetness, spray);
    }
}

void VehicleEffects::LocalCarEffects(Vehicle& car, SprayContext& spray) {
    if (car.owner == nullptr || !gHDVehicle.Ready() || gHDVehicle.owner != car.owner) {
        return;
    }
    HDEffectBlock block;
    gHDVehicle.FillEffects(block, &gHatTree);
    const float time = static_cast<float>(gHDVehicle.time);
    const int32_t slot = car.owner->slotNumber;
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        const HDEffectBlock::Wheel& in = block.wheels[i];
        VehicleGeometry::Wheel& shown = car.geometry.wheels[i];
        WheelFXState& fx = shown.fx;
        fx.skid = in.values[0];
        fx.softSkid = in.values[1];
        fx.wetSkid = in.values[2];
        fx.whiteSmoke = in.values[3];
        fx.dust = in.values[4];
        fx.spray = in.values[5];
        fx.effectCounter = in.skidLevel;
        shown.glow = in.brakeGlow;
        const HDWheel& wheel = gHDVehicle.wheels[i];
        const SurfaceMaterial* material = MaterialUnder(wheel.patchIndex);
        if (material != nullptr && wheel.body != nullptr) {
            const float at[3] = {static_cast<float>(wheel.body->position.x),
                                 static_cast<float>(wheel.body->position.y),
                                 static_cast<float>(wheel.body->position.z)};
            const float moving[3] = {static_cast<float>(wheel.body->velocity.x),
                                     static_cast<float>(wheel.body->velocity.y),
                                     static_cast<float>(wheel.body->velocity.z)};
            material->EmitReactions(fx, time, at, moving, wheel.patchIndex, slot);
        }
        spray.on = spray.on || wheel.frictionLimit > 0.0;
    }
    for (int k = 0; k < 3; ++k) {
        car.geometry.smoke.sources[k].intensity = block.engine[k];
    }
    if (SmokeActive(car.geometry.smoke)) {
        gSpecialFX.EmitVehicleSmoke(car.geometry.smoke, time, block.enginePoint, block.engineVelocity, slot);
    }
    // Undertray points scraping sparking ground; an emitter the block leaves off goes out.
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        const HDEffectBlock::Sparks& sparks = block.sparks[i];
        const bool on = sparks.active != 0;
        car.SetEmitter(i, on ? 15 : 0, on ? 10 : 0, sparks.velocity);
    }
    if (car.geometry.partEmitterFlag != 0) {
        EmitPartSparks(car.geometry, car.orientation, car.position, car.wheels[0].patch);
    }
    ToWorld(car.orientation, car.wheelCentreMean, car.position, spray.point);
    spray.time = car.lastUpdateTime;
    for (int k = 0; k < 3; ++k) {
        spray.velocity[k] = car.velocity[k];
    }
}

void VehicleEffects::AIEffects(Vehicle& car, float wetness, SprayContext& spray) {
    // In the dry a tyre that slides too little for a soft skid has every effect off; a wheel left so by the
    // last step (and no other writer since: a change of control clears the record) keeps it untouched. In
    // a large field the wheels' effect lines are cold by this pass, and most tyres never slide.
    const bool dry = wetness == 0.0f;
    const uint8_t stillBefore = dry ? car.stillWheelEffects : 0;
    uint8_t still = 0;
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        const LightWheel& wheel = car.wheels[i];
        // The force the tyre could not transmit (N) makes its smoke and skid.
        const float slide = wheel.frictionLimit * (1.0f - wheel.frictionUsage);
        if (dry && slide <= 1750.0f) {
            spray.on = spray.on || wheel.frictionLimit > 0.0f;
            still = static_cast<uint8_t>(still | 1u << i);
            if ((stillBefore & 1u << i) == 0) {
                WheelFXState& fx = car.geometry.wheels[i].fx;
                fx.skid = fx.softSkid = fx.wetSkid = fx.whiteSmoke = fx.dust = fx.spray = 0.0f;
                fx.effectCounter = 20;
            }
            continue;
        }
        WheelFXState& fx = car.geometry.wheels[i].fx;
        if (slide <= 7500.0f) {
            fx.skid = 0.0f;
        } else if (fx.skid == 0.0f) {
            fx.skid = 0.00001f;
        } else {
            // The smoke builds up over several steps.
            const float target = slide > 15000.0f ? 1.0f : (slide - 7500.0f) * 0.00013333333f;
            fx.skid = std::min(fx.skid + 0.125f, target);
        }
        if (slide <= 1750.0f) {
            fx.softSkid = 0.0f;
        } else {
            fx.softSkid = slide > 3500.0f ? 1.0f : (slide - 1750.0f) * 0.00057142857f;
        }
        fx.whiteSmoke = fx.skid;
        fx.dust = fx.softSkid;
        fx.effectCounter = 20;
        fx.spray = 0.0f;
        if (wheel.frictionLimit > 0.0f) {
            fx.wetSkid = wetness;
            spray.on = true;
        } else {
            fx.wetSkid = 0.0f;
        }
        SprayHidesSmoke(fx);
        // A surface's reactions answer only dust, white smoke and spray (none here): a wheel without either
        // of the two has none active on any surface, and its surface is not looked up.
        if (fx.dust == 0.0f && fx.whiteSmoke == 0.0f) {
            continue;
        }
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        if (material != nullptr && material->HasActiveReaction(fx)) {
            float at[3];
            ToWorld(car.orientation, wheel.centre, car.position, at);
            float moving[3];
            PointVelocity(car, wheel.centre, moving);
            material->EmitReactions(fx, car.lastUpdateTime, at, moving, wheel.patch, EffectsSlotOf(car));
        }
    }
    car.stillWheelEffects = still;
    ToWorld(car.orientation, car.wheelCentreMean, car.position, spray.point);
    spray.time = car.lastUpdateTime;
    for (int k = 0; k < 3; ++k) {
        spray.velocity[k] = car.velocity[k];
    }
    car.UpdateEngineEffects();
    if (SmokeActive(car.geometry.smoke)) {
        float exhaust[3];
        ToWorld(car.orientation, car.emissionPoint, car.position, exhaust);
        gSpecialFX.EmitVehicleSmoke(car.geometry.smoke, car.lastUpdateTime, exhaust, car.velocity,
                                    EffectsSlotOf(car));
    }
    if (car.geometry.partEmitterFlag != 0) {
        EmitPartSparks(car.geometry, car.orientation, car.position, car.wheels[0].patch);
    }
}

void VehicleEffects::DecodeEffects(Vehicle& car, float wetness, SprayContext& spray) {
    const bool replayed = car.control == kControlReplay;
    // A replayed car stands where its graphics were put at the replay's time.
    const float time = replayed ? gReplayStatus.GetCurrentTime() : car.lastUpdateTime;
    const Matrix3& pose = replayed ? car.geometry.placedOrientation : car.orientation;
    const float(&origin)[3] = replayed ? car.geometry.placedPosition : car.position;
    const int32_t slot = car.owner != nullptr ? car.owner->slotNumber : car.slotIndex;
    VehiclePartsState state;
    state.Read(car.geometry.partsState, VehicleGeometry::kPartsStateSize, VehiclePartsState::kSize);

    int32_t patch = -1;
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        LightWheel& wheel = car.wheels[i];
        WheelFXState& fx = car.geometry.wheels[i].fx;
        const uint8_t b = state.WheelByte(i);
        fx.skid = fx.whiteSmoke = VehiclePartsState::WheelSmoke(b);
        fx.softSkid = fx.dust = VehiclePartsState::WheelSkid(b);
        fx.effectCounter = VehiclePartsState::WheelSkidLevel(b);
        float at[3];
        ToWorld(pose, wheel.centre, origin, at);
        float moving[3];
        if (replayed) {
            std::memcpy(moving, car.sounds.velocity, sizeof moving);
        } else {
            PointVelocity(car, wheel.centre, moving);
        }
        HatQuery query;
        patch = GroundUnder(at, kSprayRiseLimit, patch, query);
        // A wheel over no mapped ground has nothing to spray on.
        fx.wetSkid = patch >= 0 && at[1] - wheel.radius < static_cast<float>(query.height) ? wetness : 0.0f;
        spray.on = spray.on || fx.wetSkid > 0.0f;
        fx.spray = 0.0f;
        SprayHidesSmoke(fx);
        if (patch >= 0) {
            wheel.patch = patch;
            if (const SurfaceMaterial* material = MaterialUnder(patch)) {
                material->EmitReactions(fx, time, at, moving, patch, slot);
            }
        }
    }
    ToWorld(pose, car.wheelCentreMean, origin, spray.point);
    spray.time = time;
    const float(&moving)[3] = replayed ? car.sounds.velocity : car.velocity;
    std::memcpy(spray.velocity, moving, sizeof spray.velocity);

    float exhaust[3];
    ToWorld(pose, car.emissionPoint, origin, exhaust);
    VehicleSmokeState::Source* sources = car.geometry.smoke.sources;
    sources[VehicleSmokeState::kWhiteSmoke].intensity = state.WhiteSmoke();
    sources[VehicleSmokeState::kBlackSmoke].intensity = state.BlackSmoke();
    sources[VehicleSmokeState::kFlames].intensity = state.Fire();
    gSpecialFX.EmitVehicleSmoke(car.geometry.smoke, time, exhaust, moving, slot);

    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        car.geometry.wheels[i].glow = state.Glow(i);
    }
    const SurfaceReaction* sparks = gSpecialFX.sparkReaction;
    if (state.emitterMask == 0 || sparks == nullptr) {
        return;
    }
    // Every emitter that is on throws the one kind, size and velocity sent.
    const float thrown[3] = {state.EmitterVelocity(0), state.EmitterVelocity(1), state.EmitterVelocity(2)};
    for (int j = 0; j < VehiclePartsState::kEmitterBits; ++j) {
        if ((state.emitterMask >> j & 1u) == 0) {
            continue;
        }
        float at[3];
        ToWorld(pose, car.geometry.partEmitters[j].offset, origin, at);
        sparks->Emit(at, state.EmitterKind(), thrown, state.EmitterSize(), patch);
    }
}

void VehicleEffects::SprayUnderCar(Vehicle& car, float wetness, const SprayContext& spray) {
    WheelFXState& fx = car.geometry.bodySpray;
    fx.skid = fx.softSkid = fx.wetSkid = fx.whiteSmoke = fx.dust = 0.0f;
    fx.spray = wetness;
    HatQuery query;
    const int32_t patch = GroundUnder(spray.point, kSprayRiseLimit, -1, query);
    if (const SurfaceMaterial* material = MaterialUnder(patch)) {
        const int32_t slot = car.owner != nullptr ? car.owner->slotNumber : car.slotIndex;
        material->EmitReactions(fx, spray.time, spray.point, spray.velocity, patch, slot);
    }
}

void VehicleEffects::LayWheelMarks(Vehicle& car) {
    // Headless no frame draws the track: marks nobody sees are not laid (the wheels' effect states, which
    // the car's state messages carry, are kept by the tick all the same).
    if (gSession.headless) {
        return;
    }
    for (int i = 0; i < Vehicle::kWheelCount; ++i) {
        LightWheel& wheel = car.wheels[i];
        VehicleGeometry::Wheel& shown = car.geometry.wheels[i];
        // Where the tyre touches: under the wheel's centre as drawn.
        const float contact[3] = {shown.centre[0], shown.centre[1] - wheel.radius, shown.centre[2]};
        float at[3];
        ToWorld(car.geometry.placedOrientation, contact, car.geometry.placedPosition, at);
        HatQuery query;
        float normal[3] = {0.0f, 1.0f, 0.0f};
        const int32_t hint = shown.markPatch >= 0 ? shown.markPatch : wheel.patch;
        const int32_t patch = GroundUnder(at, kMarkRiseLimit, hint, query, normal);
        if (patch < 0) {
            continue;
        }
        at[1] = static_cast<float>(query.height) + kMarkLift;
        shown.markPatch = patch;
        if (const SurfaceMaterial* material = MaterialUnder(patch)) {
            material->LayMark(shown.fx, at, normal);
        }
    }
}

void VehicleEffects::EmitPartSparks(const VehicleGeometry& geometry, const Matrix3& orientation,
                                    const float (&position)[3], int32_t patch) {
    const SurfaceReaction* sparks = gSpecialFX.sparkReaction;
    if (sparks == nullptr) {
        return;
    }
    for (const PartEmitter& emitter : geometry.partEmitters) {
        if (emitter.count == 0) {
            continue;
        }
        float at[3];
        for (int i = 0; i < 3; ++i) {
            at[i] = orientation.m[i][0] * emitter.offset[0] + orientation.m[i][1] * emitter.offset[1] +
                    orientation.m[i][2] * emitter.offset[2] + position[i];
        }
        sparks->Emit(at, emitter.count, emitter.velocity, emitter.spread, patch);
    }
}
