// What is seen and heard of a car: wheel smoke, skids and spray, spray under the car, engine smoke and fire,
// sparks, tyre marks, lights, steering and wheel animation, the driver's lean and the car's sounds; and the
// packed effect state other machines show the car with.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/parts_state.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/replay_status.h"
#include "physics/ground/hat_tree.h"
#include "presentation/specialfx.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/hd_car.h"
#include "vehicle/hd_car_handover.h"
#include "vehicle/vehicle.h"

namespace {

// Ground queries of the effects: how far above the point a surface may lie (m) and how far from it (m).
constexpr double kSprayRiseLimit = 1.2000000476837158;
// A surface may lie far less above a tyre's contact point than above a spray point, so a mark is
// not laid on something higher up, such as a deck over the road.
constexpr double kMarkRiseLimit = 0.10000000149011612;
// Large enough that distance alone rules out no ground; callers that care about the gap compare
// the height themselves.
constexpr double kAnyDistance = 9.999999933815813e36;
// Marks are laid this far above the ground (m) so that they do not flicker into it.
constexpr float kMarkLift = 0.05f;

// m x v + offset.
void ToWorld(const Matrix3& m, const float (&v)[3], const float (&offset)[3], float (&out)[3]) {
    // out must not be the same array as v, because v is still read after out[0] has been written.
    for (int i = 0; i < 3; ++i) {
        out[i] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2] + offset[i];
    }
}

// The world velocity (m/s) of a point of the car given in the car frame (m).
void PointVelocity(const Vehicle& car, const float (&point)[3], float (&out)[3]) {
    // Velocity of the car's origin plus angular velocity x point, worked out in the car frame and
    // then turned to world axes. With a spin of 1 rad/s about y, a point 2 m along z gains 2 m/s
    // along x.
    const float(&w)[3] = car.angularVelocity;
    const float local[3] = {car.localVelocity[0] + w[1] * point[2] - w[2] * point[1],
                            car.localVelocity[1] + w[2] * point[0] - w[0] * point[2],
                            car.localVelocity[2] + w[0] * point[1] - w[1] * point[0]};
    for (int i = 0; i < 3; ++i) {
        out[i] = car.orientation.m[i][0] * local[0] + car.orientation.m[i][1] * local[1] +
                 car.orientation.m[i][2] * local[2];
    }
}

float Length(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The surface of a height-tree patch, or null (no patch, no tree, or ground without a surface).
const SurfaceMaterial* MaterialUnder(int32_t patch) {
    // The -1 that GroundUnder returns for no ground ends here, so its result can be passed on
    // without a test of its own.
    if (patch < 0 || patch >= gHatTree.PatchCount()) {
        return nullptr;
    }
    return gSpecialFX.MaterialIndex(gHatTree.Patch(patch).materialIndex);
}

// The ground under a world point: the patch found (or -1) and its height in the query.
int32_t GroundUnder(const float (&point)[3], double riseLimit, int32_t hint, HatQuery& query,
                    float* normal = nullptr) {
    // query.patch carries the hint in and the patch found out. When nothing is found, -1 is
    // returned instead of it, so a stale hint is not taken for ground, and query.height should be
    // read only with a patch of 0 or more.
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
    // Must run after the wheel's skid, smoke and dust have been set, as it overrides them.
    // softSkid is left as it is.
    if (fx.wetSkid > 0.0f) {
        fx.skid = fx.whiteSmoke = fx.dust = 0.0f;
    }
}

} // namespace

// --- the effects step -----------------------------------------------------------------------------------

float Vehicle::WetnessAtCar() {
    // With the same wetness on and off the line the car's place makes no difference, so the
    // waypoint lookup is skipped.
    const float onPath = gWeather.wetnessOnPath;
    if (onPath == gWeather.wetnessOffPath) {
        return onPath;
    }
    // Off the racing line the track dries slower (or later): the wetness follows the distance from it. On a
    // track without a path the car counts as on the line.
    const Waypoint* point = GetCurrentWaypoint();
    if (point == nullptr) {
        return onPath;
    }
    // The car's offset from the waypoint is projected on the lateral axis, so distance along the
    // track drops out. A car 3 m across with a wetOffset of 1 is 2 m from the line the wetness is
    // measured from; the sign is dropped, so both sides count alike.
    float across = 0.0f;
    for (int k = 0; k < 3; ++k) {
        across += (position[k] - point->position[k]) * point->lateral[k];
    }
    return gWeather.WetnessAtLineOffset(std::fabs(across - point->wetOffset));
}

// Each branch works the wheels and fills the spray context with a point, a time, a velocity and
// whether a wheel can throw water. The spray under the car comes last because it needs that
// context; any other control value ends the step with no effects.
void Vehicle::UpdateEffects() {
    const float wetness = WetnessAtCar();
    SprayContext spray;
    switch (control) {
    case kControlLocal:
        LocalCarEffects(spray);
        break;
    case kControlAI:
        AIEffects(wetness, spray);
        break;
    case kControlRemote:
    case kControlReplay:
        DecodeEffects(wetness, spray);
        break;
    default:
        return;
    }
    if (wetness > 0.0f && spray.on) {
        SprayUnderCar(wetness, spray);
    }
}

// The wheel values come ready made from the detailed car model, so nothing is derived from the
// light wheels here. If that model is not ready or drives another car, the method leaves before
// touching the spray context.
void Vehicle::LocalCarEffects(SprayContext& spray) {
    if (owner == nullptr || !gHDVehicle.Ready() || gHDVehicle.owner != owner) {
        return;
    }
    HDEffectBlock block;
    gHDVehicle.FillEffects(block, &gHatTree);
    const float time = static_cast<float>(gHDVehicle.time);
    const int32_t slot = owner->slotNumber;
    for (int i = 0; i < kWheelCount; ++i) {
        const HDEffectBlock::Wheel& in = block.wheels[i];
        VehicleGraphics::Wheel& shown = graphics.wheels[i];
        WheelFXState& fx = shown.fx;
        // The order of the block's values is fixed by this copy: skid, soft skid, wet skid, white
        // smoke, dust, spray. It has to match the order in which FillEffects writes them.
        fx.skid = in.values[0];
        fx.softSkid = in.values[1];
        fx.wetSkid = in.values[2];
        fx.whiteSmoke = in.values[3];
        fx.dust = in.values[4];
        fx.spray = in.values[5];
        fx.effectCounter = in.skidLevel;
        shown.glow = in.brakeGlow;
        const HDWheel& wheel = gHDVehicle.wheels[i];
        // Reactions need both a surface and a wheel body: the body gives the emission point and
        // velocity in double precision, narrowed here to float.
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
        // One wheel with a friction limit above zero is enough to allow the spray under the car; a
        // car with all wheels off the ground throws none.
        spray.on = spray.on || wheel.frictionLimit > 0.0;
    }
    for (int k = 0; k < 3; ++k) {
        graphics.smoke.sources[k].intensity = block.engine[k];
    }
    if (SmokeActive(graphics.smoke)) {
        gSpecialFX.EmitVehicleSmoke(graphics.smoke, time, block.enginePoint, block.engineVelocity, slot);
    }
    // Undertray points scraping sparking ground; an emitter the block leaves off goes out.
    for (int i = 0; i < kWheelCount; ++i) {
        const HDEffectBlock::Sparks& sparks = block.sparks[i];
        const bool on = sparks.active != 0;
        SetEmitter(i, on ? 15 : 0, on ? 10 : 0, sparks.velocity);
    }
    if (graphics.partEmitterFlag != 0) {
        graphics.EmitPartEffects(orientation, position, wheels[0].patch);
    }
    // The spray starts from the mean of the wheel centres, carried to the world, and moves with
    // the car as a whole.
    ToWorld(orientation, wheelCentreMean, position, spray.point);
    spray.time = lastUpdateTime;
    for (int k = 0; k < 3; ++k) {
        spray.velocity[k] = velocity[k];
    }
}

// Smoke and skid are derived from the light wheels' friction figures, then handed to the surface
// under each wheel, which decides what is emitted. Engine effects are updated before the engine
// smoke is tested and emitted.
void Vehicle::AIEffects(float wetness, SprayContext& spray) {
    // A car without an owner falls back on its own slot index, so its effects still carry a slot
    // number.
    const int32_t slot = owner != nullptr ? owner->slotNumber : slotIndex;
    for (int i = 0; i < kWheelCount; ++i) {
        const LightWheel& wheel = wheels[i];
        WheelFXState& fx = graphics.wheels[i].fx;
        // The force the tyre could not transmit (N) makes its smoke and skid.
        const float slide = wheel.frictionLimit * (1.0f - wheel.frictionUsage);
        if (slide <= 7500.0f) {
            fx.skid = 0.0f;
        } else if (fx.skid == 0.0f) {
            // The first step over the threshold only makes the value non-zero; the build-up below
            // starts from it on the next step, so a single step of sliding gives next to no smoke.
            fx.skid = 0.00001f;
        } else {
            // The smoke builds up over several steps.
            const float target = slide > 15000.0f ? 1.0f : (slide - 7500.0f) * 0.00013333333f;
            // Only the rise is limited; a falling target is taken at once. With a friction limit
            // of 20000 N and a usage of 0.4 the slide is 12000 N and the target 0.6: from the tiny
            // start the skid goes to about 0.125, 0.25, 0.375, 0.5 and then 0.6.
            fx.skid = std::min(fx.skid + 0.125f, target);
        }
        if (slide <= 1750.0f) {
            fx.softSkid = 0.0f;
        } else {
            // Rises in a straight line from 0 at 1750 N to 1 at 3500 N, so 2625 N gives 0.5. It
            // has no build-up and is already full well before the smoke starts at 7500 N.
            fx.softSkid = slide > 3500.0f ? 1.0f : (slide - 1750.0f) * 0.00057142857f;
        }
        fx.whiteSmoke = fx.skid;
        fx.dust = fx.softSkid;
        fx.effectCounter = 20;
        fx.spray = 0.0f;
        // A wheel without a friction limit carries nothing, so it throws no water however wet the
        // track is.
        if (wheel.frictionLimit > 0.0f) {
            fx.wetSkid = wetness;
            spray.on = true;
        } else {
            fx.wetSkid = 0.0f;
        }
        SprayHidesSmoke(fx);
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        // The test comes first so that the wheel's world position and velocity are worked out only
        // when something will be emitted.
        if (material != nullptr && material->HasActiveReaction(fx)) {
            float at[3];
            ToWorld(orientation, wheel.centre, position, at);
            float moving[3];
            PointVelocity(*this, wheel.centre, moving);
            material->EmitReactions(fx, lastUpdateTime, at, moving, wheel.patch, slot);
        }
    }
    ToWorld(orientation, wheelCentreMean, position, spray.point);
    spray.time = lastUpdateTime;
    for (int k = 0; k < 3; ++k) {
        spray.velocity[k] = velocity[k];
    }
    UpdateEngineEffects();
    if (SmokeActive(graphics.smoke)) {
        float exhaust[3];
        ToWorld(orientation, emissionPoint, position, exhaust);
        gSpecialFX.EmitVehicleSmoke(graphics.smoke, lastUpdateTime, exhaust, velocity, slot);
    }
    if (graphics.partEmitterFlag != 0) {
        graphics.EmitPartEffects(orientation, position, wheels[0].patch);
    }
}

// The effects are unpacked from the state bytes instead of being computed. The ground is still
// looked up here, because the surface and the wetness under each wheel are not taken from those
// bytes.
void Vehicle::DecodeEffects(float wetness, SprayContext& spray) {
    const bool replayed = control == kControlReplay;
    // A replayed car stands where its graphics were put at the replay's time.
    const float time = replayed ? gReplayStatus.GetCurrentTime() : lastUpdateTime;
    const Matrix3& pose = replayed ? graphics.placedOrientation : orientation;
    const float(&origin)[3] = replayed ? graphics.placedPosition : position;
    const int32_t slot = owner != nullptr ? owner->slotNumber : slotIndex;
    VehiclePartsState state;
    state.Read(graphics.partsState, VehicleGraphics::kPartsStateSize, VehiclePartsState::kSize);

    // Each wheel's result is the search hint for the next one, since the wheels stand close
    // together. The value left by the last wheel also goes with the sparks further down.
    int32_t patch = -1;
    for (int i = 0; i < kWheelCount; ++i) {
        LightWheel& wheel = wheels[i];
        WheelFXState& fx = graphics.wheels[i].fx;
        const uint8_t b = state.WheelByte(i);
        // One byte per wheel holds the smoke, the skid and the skid level; smoke and skid each
        // drive two of the shown values.
        fx.skid = fx.whiteSmoke = VehiclePartsState::WheelSmoke(b);
        fx.softSkid = fx.dust = VehiclePartsState::WheelSkid(b);
        fx.effectCounter = VehiclePartsState::WheelSkidLevel(b);
        float at[3];
        ToWorld(pose, wheel.centre, origin, at);
        float moving[3];
        // While replaying, all wheels take the car's recorded velocity without the part due to its
        // rotation; otherwise each wheel's own velocity is computed.
        if (replayed) {
            std::memcpy(moving, sounds.velocity, sizeof moving);
        } else {
            PointVelocity(*this, wheel.centre, moving);
        }
        HatQuery query;
        // A wheel counts as touching when its lowest point is below the ground found. With a
        // radius of 0.33 m, a centre 0.30 m above the ground touches and one 0.40 m above it does
        // not.
        patch = GroundUnder(at, kSprayRiseLimit, patch, query);
        // A wheel over no mapped ground has nothing to spray on.
        fx.wetSkid = patch >= 0 && at[1] - wheel.radius < static_cast<float>(query.height) ? wetness : 0.0f;
        spray.on = spray.on || fx.wetSkid > 0.0f;
        fx.spray = 0.0f;
        SprayHidesSmoke(fx);
        if (patch >= 0) {
            // Stored only when ground was found, so the wheel otherwise keeps its last known
            // patch.
            wheel.patch = patch;
            if (const SurfaceMaterial* material = MaterialUnder(patch)) {
                material->EmitReactions(fx, time, at, moving, patch, slot);
            }
        }
    }
    ToWorld(pose, wheelCentreMean, origin, spray.point);
    spray.time = time;
    const float(&moving)[3] = replayed ? sounds.velocity : velocity;
    std::memcpy(spray.velocity, moving, sizeof spray.velocity);

    float exhaust[3];
    ToWorld(pose, emissionPoint, origin, exhaust);
    VehicleSmokeState::Source* sources = graphics.smoke.sources;
    sources[VehicleSmokeState::kWhiteSmoke].intensity = state.WhiteSmoke();
    sources[VehicleSmokeState::kBlackSmoke].intensity = state.BlackSmoke();
    sources[VehicleSmokeState::kFlames].intensity = state.Fire();
    gSpecialFX.EmitVehicleSmoke(graphics.smoke, time, exhaust, moving, slot);

    for (int i = 0; i < kWheelCount; ++i) {
        graphics.wheels[i].glow = state.Glow(i);
    }
    const SurfaceReaction* sparks = gSpecialFX.sparkReaction;
    if (state.emitterMask == 0 || sparks == nullptr) {
        return;
    }
    // Every emitter that is on throws the one kind, size and velocity sent.
    const float thrown[3] = {state.EmitterVelocity(0), state.EmitterVelocity(1), state.EmitterVelocity(2)};
    for (int j = 0; j < VehiclePartsState::kEmitterBits; ++j) {
        // One bit per emitter, lowest first: a mask of 5 lights emitters 0 and 2.
        if ((state.emitterMask >> j & 1u) == 0) {
            continue;
        }
        float at[3];
        ToWorld(pose, graphics.partEmitters[j].offset, origin, at);
        sparks->Emit(at, state.EmitterKind(), thrown, state.EmitterSize(), patch);
    }
}

// Uses an effect state of its own, separate from the wheels', with everything but the spray at
// zero, so the surface reacts to the water alone. The caller has already checked that the wetness
// is above zero.
void Vehicle::SprayUnderCar(float wetness, const SprayContext& spray) {
    WheelFXState& fx = graphics.bodySpray;
    fx.skid = fx.softSkid = fx.wetSkid = fx.whiteSmoke = fx.dust = 0.0f;
    fx.spray = wetness;
    HatQuery query;
    // No patch is remembered for the middle of the car, so the search starts without a hint.
    const int32_t patch = GroundUnder(spray.point, kSprayRiseLimit, -1, query);
    if (const SurfaceMaterial* material = MaterialUnder(patch)) {
        const int32_t slot = owner != nullptr ? owner->slotNumber : slotIndex;
        material->EmitReactions(fx, spray.time, spray.point, spray.velocity, patch, slot);
    }
}

// Works on the pose as drawn, so the marks line up with the visible wheels, and uses the skid
// values last set by the effects step. A wheel with no ground near its contact point is passed
// over.
void Vehicle::LayWheelMarks() {
    for (int i = 0; i < kWheelCount; ++i) {
        LightWheel& wheel = wheels[i];
        VehicleGraphics::Wheel& shown = graphics.wheels[i];
        // Where the tyre touches: under the wheel's centre as drawn.
        const float contact[3] = {shown.centre[0], shown.centre[1] - wheel.radius, shown.centre[2]};
        float at[3];
        ToWorld(graphics.placedOrientation, contact, graphics.placedPosition, at);
        HatQuery query;
        float normal[3] = {0.0f, 1.0f, 0.0f};
        const int32_t patch = GroundUnder(at, kMarkRiseLimit, wheel.patch, query, normal);
        if (patch < 0) {
            continue;
        }
        // The mark takes the height of the ground found instead of the tyre's, so suspension
        // travel does not lift or sink it.
        at[1] = static_cast<float>(query.height) + kMarkLift;
        wheel.patch = patch;
        if (const SurfaceMaterial* material = MaterialUnder(patch)) {
            material->LayMark(shown.fx, at, normal);
        }
    }
}

// --- the packed state -----------------------------------------------------------------------------------

void Vehicle::SendPartsState() {
    const float now = static_cast<float>(gClock.sessionTime);
    const float elapsed = now - graphics.partsStateTime;
    // At most eight states a second are sent for a car, however often its look changes.
    if (elapsed < 0.125f) {
        return;
    }
    uint8_t previous[VehicleGraphics::kPartsStateSize];
    // The old bytes are copied out before packing, so the comparison below holds even if PackState
    // writes into the same buffer.
    std::memcpy(previous, graphics.partsState, sizeof previous);
    const uint8_t* packed = graphics.PackState();
    // An unchanged look is sent again only after 4 s.
    if (elapsed <= 4.0f && std::memcmp(previous, packed, sizeof previous) == 0) {
        return;
    }
    // Set only when a state goes out. After an unchanged look the old time stands, so the next
    // change is sent on the first call that sees it.
    graphics.partsStateTime = now;
    const int slot = owner != nullptr ? owner->slotNumber : slotIndex;
    GameMessage* message = gQueue2.Post(kMessageVehicleEvent, 2, graphics.PackedStateLength(), slot, now, 0,
                                        gSession.sessionType);
    if (message != nullptr) {
        std::memcpy(message->payload, packed, VehicleGraphics::kPartsStateSize);
    }
}

// --- the frame ------------------------------------------------------------------------------------------

void Vehicle::UpdatePresentation(float t) {
    // The order matters: the pose is placed first, then the controls and wheels are set from it,
    // then the sounds, lean and wheel animation follow. A replayed car skips the pose step, as its
    // pose comes from the recorded state.
    pit.SetCrewAnimation(static_cast<float>(gClock.frameTime), t);
    const bool moving = control == kControlLocal || control == kControlAI || control == kControlRemote;
    const bool viewed = owner != nullptr && gDynMan.viewed == owner;
    if (moving) {
        // The pose at the frame's time: the last tick's pose carried on by the motion.
        const float dt = t - lastUpdateTime;
        // The position moves on in a straight line: at 50 m/s and 0.01 s after the last update the
        // car is drawn 0.5 m ahead. The simulated position itself is not changed.
        float drawn[3];
        for (int k = 0; k < 3; ++k) {
            drawn[k] = position[k] + velocity[k] * dt;
        }
        Matrix3 turned = orientation;
        // The rotation is applied to the copy, so drawing between ticks does not disturb the
        // simulated orientation.
        const EulerAngles drawnAngles =
            turned.RotateAxis(angularVelocity[0] * dt, angularVelocity[1] * dt, angularVelocity[2] * dt);
        graphics.PlaceAttachPoint(drawn, drawnAngles, turned);
        for (int k = 0; k < 3; ++k) {
            sounds.position[k] = drawn[k];
            sounds.velocity[k] = velocity[k];
        }
        sounds.orientation = turned;
    }
    if (control == kControlLocal) {
        PresentLocalControls();
    } else if (control == kControlAI || control == kControlRemote) {
        PresentOtherControls(viewed);
    } else if (control == kControlReplay && owner != nullptr) {
        // Without a recorded state at the replay time the car keeps its last pose.
        GameMessage state;
        if (gReplayStatus.GetVehicleState(owner->slotNumber, state)) {
            owner->ApplyStateMessage(state, gReplayStatus.GetCurrentTime());
            PlayHornAndTraction();
        }
    }
    // PresentOtherControls has already updated the sounds of computer-driven and remote cars, so
    // only the local car is left to do here.
    if (control == kControlLocal) {
        UpdateSounds(viewed);
    }
    UpdateDriverLean();
    // This range test relies on the local, AI, remote and replay values lying next to each other
    // in the enumeration.
    if (control >= kControlLocal && control <= kControlReplay) {
        graphics.AnimateWheels();
        ++presentationCounter;
        // The garage and headlight checks change slowly, so they run on every 16th frame of the
        // car.
        if ((presentationCounter & 15) == 0) {
            UpdateGarageFade();
            UpdateHeadlight();
        }
    }
}

void Vehicle::PresentLocalControls() {
    const bool ours = gHDVehicle.Ready() && gHDVehicle.owner == owner;
    // Without fuel the engine is heard as standing still, even if the wheels keep it turning.
    sounds.engineSpeed = fuel > 0.0f ? engineSpeed : 0.0f;
    sounds.throttle = throttle;
    horn = gHWInput.controls[kControlHorn].active != 0 ? 1 : 0;
    // The cut is scaled so that the sound is at full strength from a quarter upwards: a cut of 0.1
    // gives 0.4, and 0.25 or more gives 1.
    tractionLevel = ours ? std::min(4.0f * static_cast<float>(gHDVehicle.tractionControlCut), 1.0f) : 0.0f;
    PlayHornAndTraction();
    graphics.rearLight = ours ? gHDVehicle.rpmLimiter : 0;
    graphics.brakeLight = brake > 0.01f ? 1 : 0;
    // The control flips the light instead of holding it on. UpdateHeadlight can still switch it
    // back on its next turn when the dark or the wet calls for it.
    if (gHWInput.controls[kControlHeadlights].active != 0) {
        graphics.headlight = graphics.headlight != 0 ? 0 : 1;
    }
    graphics.steering = std::clamp(ours ? static_cast<float>(gHDVehicle.steering) : steering, -1.0f, 1.0f);
    PresentLocalCar(*this);
    for (int w = 0; w < kWheelCount; ++w) {
        // A wheel that has come off keeps its last sound position.
        if (graphics.IsPartAttached(w)) {
            std::memcpy(sounds.wheelPositions[w], graphics.wheels[w].centre, sizeof sounds.wheelPositions[w]);
        }
    }
    if (ours) {
        // The undertray's largest scrape of the frame is heard as a contact's scrape is, louder the harder
        // and faster, higher the faster it slides (its spark size grew by 0.01 per m/s); the next frame
        // gathers afresh.
        const HDScrape scrape = gHDVehicle.TakeScrape();
        // A louder scrape already recorded, for example from a contact, is kept; only a stronger
        // one replaces it.
        if (scrape.intensity > static_cast<double>(sounds.scrapeIntensity)) {
            sounds.scrapeIntensity = static_cast<float>(scrape.intensity);
            // A size of 0.5 gives a pitch of 0.875, and each further m/s adds 1/256. At 64 m/s the
            // size is 1.14 and the pitch 1.125.
            sounds.scrapePitch = static_cast<float>((scrape.size - 0.5) * 100.0 / 256.0 + 0.875);
            sounds.scrapePosition[0] = static_cast<float>(scrape.point.x);
            sounds.scrapePosition[1] = static_cast<float>(scrape.point.y);
            sounds.scrapePosition[2] = static_cast<float>(scrape.point.z);
        }
    }
}

void Vehicle::PresentOtherControls(bool viewed) {
    // Only a computer-driven car's lights are worked out here; those of a remote car are left as
    // they are.
    if (control == kControlAI) {
        graphics.rearLight = IsPitLimiterOn() ? 1 : 0;
        graphics.brakeLight = brake > 0.01f ? 1 : 0;
    }
    graphics.steering = std::clamp(steering, -1.0f, 1.0f);
    sounds.engineSpeed = engineSpeed;
    sounds.throttle = throttle;
    // A remote car's state messages set the horn and the traction level.
    PlayHornAndTraction();
    if (control == kControlRemote) {
        // A remote car's wheels are turned here by the frame time, from the spin rate last set.
        const float step = static_cast<float>(gClock.scaledFrameTime);
        for (int w = 0; w < kWheelCount; ++w) {
            LightWheel& wheel = wheels[w];
            // Only the first two wheels steer.
            if (w < 2) {
                wheel.steerAngle = steerLock * steering;
            }
            wheel.rotation += step * wheel.spinRate;
            // The limit is eight full turns. Taking off whole turns leaves the drawn angle the
            // same and keeps the float from losing precision as it grows; fmod keeps the sign, so
            // backward rotation works too.
            if (std::fabs(wheel.rotation) > 50.265484f) {
                wheel.rotation = std::fmod(wheel.rotation, 2.0f * std::numbers::pi_v<float>);
            }
        }
    }
    for (int w = 0; w < kWheelCount; ++w) {
        const LightWheel& wheel = wheels[w];
        // Until the light model is set up its wheels have no size and no place on the car.
        if (graphics.IsPartAttached(w) && wheel.radius > 0.0f) {
            graphics.SetWheelPose(w, wheel.centre[1], wheel.rotation, wheel.steerAngle);
            graphics.SetWheelBlur(w, wheel.spinRate);
            std::memcpy(sounds.wheelPositions[w], wheel.centre, sizeof sounds.wheelPositions[w]);
        }
    }
    UpdateSounds(viewed);
}

// Requests both sounds afresh on every frame in which they are wanted; the traction sound's level
// is its loudness.
void Vehicle::PlayHornAndTraction() {
    if (horn != 0) {
        sounds.Trigger(VehicleSoundSet::kSlotHorn, 1, 1.0f, 1.0f);
    }
    if (tractionLevel != 0.0f) {
        sounds.Trigger(VehicleSoundSet::kSlotTraction, 1, tractionLevel, 1.0f);
    }
}

void Vehicle::UpdateHeadlight() {
    // The headlight comes on in the dark or the wet; each car's sensitivity makes them differ a little.
    const float sensitivity = graphics.rainLightThreshold;
    // A sensitivity of 0.5 gives a brightness threshold of 0.49, and the mean wetness must exceed
    // 0.5. A higher value therefore makes the light come on later in both cases.
    const float threshold = 0.94f - 0.9f * sensitivity;
    const float light = gWeather.brightness;
    const float wet = (gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f;
    if (light < threshold || sensitivity < wet) {
        // The light goes off only when it is brighter than the threshold by 0.03 and fully dry. In
        // between it stays as it was, so it does not flicker around the limit.
        graphics.headlight = 1;
    } else if (light > threshold + 0.03f && wet == 0.0f) {
        graphics.headlight = 0;
    }
}

// The lean follows the sideways acceleration with a lag, plus a shake that grows with the square
// of the speed. The acceleration's sign is reversed, so the driver leans against it.
void Vehicle::UpdateDriverLean() {
    const float s = graphics.lean;
    const float target = -0.5f * localAcceleration[0];
    float c = 0.0f;
    if (!gSession.IsPaused() || gReplayStatus.IsPlayingBack()) {
        // At 100 mph the fraction is 0.5 and c is 0.25, which makes a shake of 0.075 either way;
        // at 200 mph it is 0.3. While paused outside a playback c stays 0.
        const float fraction = Length(velocity) * 2.2369363f * 0.005f; // miles per hour / 200
        c = fraction * fraction;
    }
    const float sign = gRandomTable.Rand() % 2 == 0 ? 1.0f : -1.0f;
    const float step = static_cast<float>(gClock.scaledFrameTime);
    // Each frame closes a share of the gap equal to the frame time in seconds, so the lean settles
    // over about a second. It is held within 0.3 on either side.
    graphics.LowerPart(std::clamp(s + (target + 0.3f * c * sign - s) * step, -0.3f, 0.3f));
}

void Vehicle::UpdateGarageFade() {
    if (owner == nullptr) {
        return;
    }
    // Near its garage a car that the camera does not follow is drawn with less detail.
    float multiplier = 1.0f;
    const bool viewed = gDynMan.viewed == owner;
    // A negative pit index means the car has no garage to compare with.
    if (!viewed && owner->pitIndex >= 0) {
        float garage[3];
        EulerAngles garageAngles;
        owner->GetGaragePosition(garage, garageAngles);
        float reference[3];
        EulerAngles pose;
        GetPose(reference, pose);
        float distanceSquared = 0.0f;
        for (int k = 0; k < 3; ++k) {
            distanceSquared += (garage[k] - reference[k]) * (garage[k] - reference[k]);
        }
        // The distance is left squared, so the limit is 2 m.
        if (distanceSquared < 4.0f) {
            multiplier = gPlayerFile.garageDetail.value;
        }
    }
    // Set on every call, so a car that leaves its garage or becomes the viewed one gets its full
    // scale back.
    graphics.SetScale(multiplier);
}

// --- sounds ---------------------------------------------------------------------------------------------

void Vehicle::UpdateSounds(bool viewed) {
    // Tyre, road and wind sounds are worked out only for the viewed car; fire and cranking below
    // apply to the others too.
    if (viewed) {
        // One skid and one road sound per kind of surface under the wheels.
        int32_t skids[kWheelCount];
        int32_t roads[kWheelCount];
        int skidCount = 0;
        int roadCount = 0;
        for (const LightWheel& wheel : wheels) {
            const SurfaceMaterial* material = MaterialUnder(wheel.patch);
            if (material == nullptr) {
                continue;
            }
            // Four wheels on one surface ask for its skid sound once, since PlaySkidSound itself
            // gathers all wheels on that sound. Each wheel adds at most one entry, so the arrays
            // cannot overflow.
            if (std::find(skids, skids + skidCount, material->sounds[0]) == skids + skidCount) {
                skids[skidCount++] = material->sounds[0];
            }
            if (std::find(roads, roads + roadCount, material->sounds[1]) == roads + roadCount) {
                roads[roadCount++] = material->sounds[1];
            }
        }
        const float speed = Length(velocity);
        for (int i = 0; i < skidCount; ++i) {
            PlaySkidSound(skids[i]);
        }
        for (int i = 0; i < roadCount; ++i) {
            PlayRoadSound(roads[i], speed);
        }
        // The wind over the car grows with its speed through the air.
        const float air[3] = {wakeWind[0] - velocity[0], wakeWind[1] - velocity[1],
                              wakeWind[2] - velocity[2]};
        // The wind starts at 2 m/s of airspeed and is full at 100 m/s. At 51 m/s a is 0.5 and the
        // loudness, its square, 0.25. The pitch follows the ground speed instead.
        const float a = (Length(air) - 2.0f) * 0.010204081f;
        if (a > 0.0f) {
            sounds.Trigger(VehicleSoundSet::kSlotWind, 1, a > 1.0f ? 1.0f : a * a,
                           speed * 0.00390625f + 0.9f);
        }
    }
    const float fire = graphics.smoke.sources[VehicleSmokeState::kFlames].intensity;
    if (fire > 0.0f) {
        sounds.Trigger(VehicleSoundSet::kSlotFire, 2, fire, 1.0f);
    } else {
        // Once the flames are out the request is withdrawn, so the fire sound is not kept going by
        // an earlier one.
        sounds.ClearRequest(VehicleSoundSet::kSlotFire);
    }
    // Cranking is heard while the starter timer is above its third timing value, read from the
    // detailed model for the local car and from the car itself for a computer-driven one. A remote
    // car makes no cranking sound here.
    bool cranking = false;
    if (control == kControlLocal) {
        cranking = gHDVehicle.Ready() && gHDVehicle.owner == owner &&
                   gHDVehicle.starterTimer > gHDVehicle.starterTiming[2];
    } else if (control == kControlAI) {
        cranking = starterTimer > starterTiming[2];
    }
    if (cranking) {
        sounds.Trigger(VehicleSoundSet::kSlotCranking, 2, 1.0f, 1.0f);
    }
}

// Blends all wheels on surfaces with skid sound n into one sound: the loudest wheel sets the
// volume, while place and pitch are means weighted by each wheel's share.
void Vehicle::PlaySkidSound(int n) {
    // The locally driven car's tyres squeal a little before they slide.
    const float q = control == kControlLocal ? 0.86f : 0.5f;
    float loudest = 0.0f;
    float weight = 0.0f;
    float at[3] = {};
    float rate = 0.0f;
    for (const LightWheel& wheel : wheels) {
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        if (material == nullptr || material->sounds[0] != n) {
            continue;
        }
        // Positive once the usage drops below q. For the local car, a usage of 0.36 and a friction
        // limit of 4096 N give 0.5 x 4096 / 8192 = 0.25.
        const float g = (q - wheel.frictionUsage) * wheel.frictionLimit * 0.0001220703125f;
        loudest = std::max(loudest, g);
        // Gripping wheels have a negative share and are left out; otherwise they would push the
        // sound's place away from the sliding wheels and could bring the weight to zero.
        if (g > 0.0f) {
            weight += g;
            for (int k = 0; k < 3; ++k) {
                at[k] += g * wheel.centre[k];
            }
            // The pitch rises with sliding speed and with lost grip: a usage of 0.36 and a slip of
            // 25.6 give 1.1 - 0.18 + 0.1 = 1.02.
            rate += g * (1.1f - 0.5f * wheel.frictionUsage + wheel.slipSpeed * 0.00390625f);
        }
    }
    // This also guards the divisions below: past this point at least one share was positive, so
    // the weight is above zero.
    if (loudest <= 0.001f) {
        return;
    }
    for (float& v : at) {
        v /= weight;
    }
    sounds.TriggerAt(n, 2, std::min(loudest, 1.0f), rate / weight, at);
}

// Works like PlaySkidSound, but each wheel's share comes from its friction limit and the car's
// speed, so a rolling wheel is heard without sliding.
void Vehicle::PlayRoadSound(int n, float speed) {
    float loudest = 0.0f;
    float weight = 0.0f;
    float at[3] = {};
    float rate = 0.0f;
    // The rolling noise stops growing at 32 m/s; its pitch does not.
    const float pitch = speed * 0.00390625f + 0.8f;
    for (const LightWheel& wheel : wheels) {
        const SurfaceMaterial* material = MaterialUnder(wheel.patch);
        if (material == nullptr || material->sounds[1] != n) {
            continue;
        }
        // A friction limit of 4096 N gives 0.25 at 16 m/s and 0.5 from 32 m/s upwards. A wheel off
        // the ground, with a limit of 0, adds nothing.
        const float c = wheel.frictionLimit * std::min(speed, 32.0f) * 0.000003814697265625f;
        loudest = std::max(loudest, c);
        weight += c;
        for (int k = 0; k < 3; ++k) {
            at[k] += c * wheel.centre[k];
        }
        rate += c * pitch;
    }
    // A standing car has a share of zero on each wheel and leaves here, before the division by the
    // weight.
    if (loudest <= 0.001f) {
        return;
    }
    for (float& v : at) {
        v /= weight;
    }
    // Every wheel adds the same pitch, so the mean is that pitch: 0.925 at 32 m/s and 1.05 at 64
    // m/s. The place is in the car frame, as the wheel centres are.
    sounds.TriggerAt(n, 1, std::min(loudest, 1.0f), rate / weight, at);
}
