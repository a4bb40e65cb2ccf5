// The drawn side of the surface effects: every reaction's particle system, the requests the cars queued
// turned into particles, each kind's per-frame motion with the flow around cars, rain about the camera, the
// mark quads written into their systems, and the swaying trees.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "physics/ground/hat_tree.h"
#include "presentation/camera.h"
#include "presentation/specialfx.h"
#include "track/surface_material.h"
#include "track/weather.h"
#include "vehicle/dynman.h"
#include "vehicle/hat_ground.h"
#include "vehicle/vehicle_slot.h"

namespace {

// Just under the largest float. Negated it serves as a marker: a mark quad whose death is
// -kForever has been taken back and is not drawn, and a spark with that plane offset has no ground
// to bounce on.
constexpr float kForever = 3.4e38f;
constexpr float kGravity = 9.81f; // m/s^2
// Drops live this long (s) and fall from this far above the camera (m).
constexpr float kDropLife = 0.39583334f;
// At 24 m/s a drop falls 9.5 m in its life, so it ends 1.5 m below the height it was centred on;
// at 27 m/s it ends about 2.7 m below.
constexpr float kDropHeight = 8.0f;
constexpr float kRainDiscRadius = 20.0f; // m
// One over kDropLife. Emitting capacity times this per second replaces the whole stock of drops
// once per lifetime, which keeps the system full at full rain.
constexpr float kRainRate = 2.5263157f;
// Sparks and drops are pushed off the cars within this reach (m in x and z); the sort-list half-width of
// that square's diagonal.
constexpr float kBoxReach = 4.0f;
constexpr float kBoxReachKey = 5.656854f;

float Length(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The result is written while the inputs are still being read, so out must not be the same array
// as a or b.
void CrossProduct(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Takes alpha on the 0 to 255 scale and keeps the colour bits. The clamp comes before the shift,
// since a value such as 260 would otherwise lose its top bit and turn nearly transparent. An alpha
// of 127.6 gives 128, or 0x80 in the top byte.
uint32_t WithAlpha(uint32_t colour, float alpha) {
    const long a = std::lround(std::clamp(alpha, 0.0f, 255.0f));
    return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(a) << 24;
}

// The ground under a point: its height and normal; without ground y - 0.25 and straight up.
void GroundAt(const float (&point)[3], int32_t patch, float& height, float (&normal)[3]) {
    HatQuery query;
    query.x = point[0];
    query.y = point[1];
    query.z = point[2];
    query.riseLimit = 0.25;
    query.tolerance = 1e37;
    query.patch = patch;
    // The upright normal is set before the query because the branch without ground sets the height
    // alone.
    normal[0] = 0.0f;
    normal[1] = 1.0f;
    normal[2] = 0.0f;
    if (gHatTree.GetHeightAndNormal(query, normal) != nullptr) {
        height = static_cast<float>(query.height);
    } else {
        height = point[1] - 0.25f;
    }
}

// The alpha of the attack, sustain and decay envelope at an age (s).
float EnvelopeAlpha(const ParticleRecord& p, float age) {
    if (age <= p.attackEnd) {
        return age * p.inverseAttack * p.maxAlpha;
    }
    if (age <= p.sustainEnd) {
        return p.maxAlpha;
    }
    // One second past sustainEnd with maxAlpha 200 and inverseDecay 0.5 this gives 100. Past the
    // end of the decay the result goes negative, and WithAlpha clamps it to 0.
    return p.maxAlpha * (1.0f - (age - p.sustainEnd) * p.inverseDecay);
}

// The four corners of a streak (sparks and drops): vertex numbers 1, 2, 0, 3 at position + w, + w - trail,
// - w, - w - trail.
void WriteStreak(ParticleSystem* system, const ParticleRecord& p, const float (&position)[3],
                 const float (&w)[3], const float (&trail)[3]) {
    // The leading edge lies at the position and the tail one trail behind it. With these numbers
    // the order 0, 1, 2, 3 runs round the outline of the quad, not across it. All corners take
    // p.colour, so a caller that changes the colour has to do so before this call.
    system->SetParticleVertex(p.engineIndex, 1, position[0] + w[0], position[1] + w[1], position[2] + w[2],
                              p.colour);
    system->SetParticleVertex(p.engineIndex, 2, position[0] + w[0] - trail[0], position[1] + w[1] - trail[1],
                              position[2] + w[2] - trail[2], p.colour);
    system->SetParticleVertex(p.engineIndex, 0, position[0] - w[0], position[1] - w[1], position[2] - w[2],
                              p.colour);
    system->SetParticleVertex(p.engineIndex, 3, position[0] - w[0] - trail[0], position[1] - w[1] - trail[1],
                              position[2] - w[2] - trail[2], p.colour);
}

} // namespace

// --- the particle systems -------------------------------------------------------------------------------

void SpecialFX::CreateParticles(Scene* scene) {
    // Releasing first lets this be called again for another scene. The new list has one entry per
    // reaction, because Particles looks a system up by the reaction's index.
    ReleaseParticles();
    particles_.resize(reactions_.size());
    // Marks first (the groove unscaled), then flames, particles, sparks and rain, then the rest, so that
    // the order of the systems in the scene is the order they are drawn in.
    const auto pass = [](int32_t kind) {
        // The mark kinds are taken as one unbroken range of values, here and in UpdateReaction. A
        // kind added between them would be treated as a mark in both places.
        if (kind >= kReactionSkid && kind <= kReactionWetGroove) {
            return 0;
        }
        if (kind == kReactionFlames || kind == kReactionParticle || kind == kReactionSpark ||
            kind == kReactionRain) {
            return 1;
        }
        return 2;
    };
    // The whole list is walked once per pass, so the systems are created in drawing order while
    // each still lands at the index of its reaction.
    for (int p = 0; p < 3; ++p) {
        for (size_t i = 0; i < reactions_.size(); ++i) {
            SurfaceReaction& r = *reactions_[i];
            // A failed Create counts as an error when particles were asked for. A reaction with a
            // scaled capacity of 0 is simply left undrawn.
            if (pass(r.kind) == p && !particles_[i].Create(scene, r, r.ScaledCapacity()) &&
                r.ScaledCapacity() > 0) {
                // The picture the scene could not find stays among its materials: every later set-up of the
                // scene, the cars' graphics first, fails on it. The session is refused here, with the line
                // of the file that is at fault.
                char terrainFile[256];
                TerrainIniPath(terrainFile, sizeof terrainFile);
                char error[256] = {};
                Engine::GetErrorText(error, sizeof error);
                gSession.Refuse("The track's surface file %s: REACTION=%s TEX=%s cannot be drawn (%s; is a "
                                "MASFILE line missing?)",
                                terrainFile, ReactionWordOf(r.kind), r.desc.textureName, error);
            }
        }
    }
    // A value that stands for not yet drawn, so that the first DrawMarks of each ring finds a
    // difference and writes the quads.
    drawnMarkChanges_.assign(reactions_.size(), ~0u);
    if (rainReaction != nullptr) {
        FillRainTables();
    }
}

void SpecialFX::ReleaseParticles() {
    // The change counts go together with the systems. With both lists empty, Particles returns
    // null and the emitting and updating methods return early until CreateParticles runs again.
    for (ReactionParticles& p : particles_) {
        p.Release();
    }
    particles_.clear();
    drawnMarkChanges_.clear();
}

void SpecialFX::ClearAllMarks() {
    // The ring holds the quads and the particle system their drawn copies. Were the systems alone
    // emptied, DrawMarks would still see an unchanged count and leave the marks missing until the
    // ring next changed.
    for (std::unique_ptr<SurfaceReaction>& reaction : reactions_) {
        reaction->marks.Clear();
    }
    for (ReactionParticles& p : particles_) {
        p.KillAll();
    }
}

ReactionParticles* SpecialFX::Particles(const SurfaceReaction& reaction) {
    // The bounds test covers the time before CreateParticles and after ReleaseParticles, when the
    // list is empty. The pointer returned points into that list and does not outlive a release.
    const size_t i = static_cast<size_t>(reaction.index);
    return reaction.index >= 0 && i < particles_.size() && particles_[i].Capacity() > 0 ? &particles_[i]
                                                                                        : nullptr;
}

void SpecialFX::FillRainTables() {
    for (RainClass& c : rainClasses_) {
        // Three random components scaled to length one. Should all three be zero, the direction is
        // straight up instead of a division by zero.
        float d[3] = {gEffectsRandom.Signed(), gEffectsRandom.Signed(), gEffectsRandom.Signed()};
        const float length = Length(d);
        for (int k = 0; k < 3; ++k) {
            c.direction[k] = length > 0.0f ? d[k] / length : (k == 1 ? 1.0f : 0.0f);
        }
        // A draw of 0.5 gives -25.5 m/s. The different speeds keep the classes from falling as one
        // sheet.
        c.fallSpeed = -24.0f - 3.0f * gEffectsRandom.Uniform();
    }
    for (float(&offset)[2] : rainOffsets_) {
        // Points are drawn in the square around the disc and drawn again until one lies inside it,
        // which spreads them evenly over the area. For example (15, 15) has a squared distance of
        // 450 against 400 and is rejected.
        do {
            offset[0] = kRainDiscRadius * gEffectsRandom.Signed();
            offset[1] = kRainDiscRadius * gEffectsRandom.Signed();
        } while (offset[0] * offset[0] + offset[1] * offset[1] > kRainDiscRadius * kRainDiscRadius);
    }
    rainCursor = 0;
}

// --- cars near a point ----------------------------------------------------------------------------------

void SpecialFX::SortCars() {
    carCount_ = 0;
    // This clamp is the bound on the writes into cars_, which are not checked further down. The
    // array must have at least kSlotCount places.
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int i = 0; i < count; ++i) {
        const VehicleSlot* slot = gDynMan.slotList[i];
        if (slot == nullptr || (slot->flags & VehicleSlot::kFlagInWorld) == 0) {
            continue;
        }
        const VehicleGeometry& g = slot->vehicle.geometry;
        FlowCar& car = cars_[carCount_++];
        car.slot = slot->slotNumber;
        std::memcpy(car.position, g.placedPosition, sizeof car.position);
        car.orientation = g.placedOrientation;
        for (int k = 0; k < 3; ++k) {
            car.boxMin[k] = g.boxMin[k] + g.graphicsOffset[k];
            car.boxMax[k] = g.boxMax[k] + g.graphicsOffset[k];
        }
        car.key = car.position[0] + car.position[2];
    }
    // The order by x + z is what the binary searches in CarsNear depend on. Sorting moves the
    // entries, so a pointer from FollowedCar holds until the next call of SortCars.
    std::sort(cars_, cars_ + carCount_, [](const FlowCar& a, const FlowCar& b) { return a.key < b.key; });
}

void SpecialFX::CarsNear(float x, float z, float halfWidth, int32_t& first, int32_t& end) const {
    const float key = x + z;
    // With a key of 100 and a half-width of 5 this finds the cars keyed 95 to 105. They are
    // candidates at best: (50, 50) and (0, 100) share the key 100, so callers compare x and z
    // again. The two searches hand their comparison its arguments in opposite order, hence the two
    // lambdas.
    const FlowCar* lo = std::lower_bound(cars_, cars_ + carCount_, key - halfWidth,
                                         [](const FlowCar& c, float k) { return c.key < k; });
    const FlowCar* hi = std::upper_bound(cars_, cars_ + carCount_, key + halfWidth,
                                         [](float k, const FlowCar& c) { return k < c.key; });
    // One car before them may still reach the point.
    first = static_cast<int32_t>(std::max<std::ptrdiff_t>(lo - cars_ - 1, 0));
    // One past the last candidate. With no cars both numbers are 0 and the caller's loop does not
    // run.
    end = static_cast<int32_t>(hi - cars_);
}

const SpecialFX::FlowCar* SpecialFX::FollowedCar() const {
    // The car is found by slot number, because cars_ is a sorted copy whose places differ from the
    // slot list. The result is null without a viewed car or when that car was not in the world at
    // the last SortCars.
    const VehicleSlot* viewed = gDynMan.viewed;
    if (viewed == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < carCount_; ++i) {
        if (cars_[i].slot == viewed->slotNumber) {
            return &cars_[i];
        }
    }
    return nullptr;
}

// The particle's test point, halfHeight below it along the ground normal, is moved out of the car's flow
// sphere (its centre "Vehicle Flow Offset" below the car along the normal) along the normal.
void SpecialFX::PushOutOfSphere(const FlowCar& car, const float (&normal)[3], float halfHeight,
                                float (&position)[3]) const {
    const float radius = gPlayerFile.vehicleFlowRadius.value;
    const float offset = gPlayerFile.vehicleFlowOffset.value;
    float d[3];
    for (int k = 0; k < 3; ++k) {
        const float centre = car.position[k] - normal[k] * offset;
        // The vector from the sphere's centre to the test point. The test point is the particle's
        // lower end, so a puff is lifted until its underside clears the sphere, not just its
        // middle.
        d[k] = position[k] - normal[k] * halfHeight - centre;
    }
    const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Written as a negated less-than so that a distance that is not a number also leaves the
    // position alone.
    if (!(dd < radius * radius)) {
        return;
    }
    // t along the normal with |d + t n| = radius, the positive root.
    const float b = d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2];
    // Solves t*t + 2*b*t + dd - radius*radius = 0, which needs a normal of length one. With radius
    // 2, d = (1, 0, 0) and the normal straight up, b is 0 and t is the root of 3, a lift of 1.73
    // m. Inside the sphere the root is real and t positive; the max absorbs rounding.
    const float t = -b + std::sqrt(std::max(b * b - (dd - radius * radius), 0.0f));
    for (int k = 0; k < 3; ++k) {
        position[k] += normal[k] * t;
    }
}

// A step from old to new that ends inside the car's box is stopped on the face it came through, the first of
// the box's axes (across, up, along) whose extent the step crosses while it ends within the box on the other
// two: a spark flying into the car's side ends on the side, a raindrop falling onto it ends on its top. (Held
// to the first axis alone, no drop falling straight down would ever touch a level car.)
void SpecialFX::PushOutOfBox(const FlowCar& car, const float (&from)[3], float (&to)[3]) const {
    float a[3];
    float b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = 0.0f;
        b[i] = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Multiplying by the transposed orientation turns world offsets into the car's frame,
            // since the inverse of a rotation is its transpose. The way back at the end uses the
            // indices the other way round.
            a[i] += car.orientation.m[k][i] * (from[k] - car.position[k]);
            b[i] += car.orientation.m[k][i] * (to[k] - car.position[k]);
        }
    }
    const auto within = [&](int i) { return b[i] >= car.boxMin[i] && b[i] <= car.boxMax[i]; };
    int crossed = -1;
    for (int i = 0; i < 3 && crossed < 0; ++i) {
        const float lo = car.boxMin[i];
        const float hi = car.boxMax[i];
        // Where the step ends on the tested axis is not limited to the box. With faces at -1 and
        // 1, a step from 1.5 to 0.8 is stopped at 1, and so is one from 1.5 to -3 that would have
        // passed right through. A step that begins strictly inside the box on that axis crosses
        // nothing.
        if (within((i + 1) % 3) && within((i + 2) % 3) &&
            ((a[i] <= lo && b[i] > lo) || (a[i] >= hi && b[i] < hi))) {
            b[i] = a[i] <= lo ? lo : hi;
            crossed = i;
        }
    }
    if (crossed < 0) {
        return;
    }
    // The world position is rebuilt just when a face was crossed, so a point that misses the car
    // keeps its exact value.
    for (int i = 0; i < 3; ++i) {
        to[i] = car.position[i];
        for (int k = 0; k < 3; ++k) {
            to[i] += car.orientation.m[i][k] * b[k];
        }
    }
}

// --- emission -------------------------------------------------------------------------------------------

void SpecialFX::EmitRequest(const ReactionRequest& request, float now, float dt) {
    if (request.reaction == nullptr) {
        return;
    }
    const SurfaceReaction& r = *request.reaction;
    ReactionParticles* particles = Particles(r);
    if (particles == nullptr) {
        return;
    }
    ParticleSystem* system = particles->System();
    if (request.shape == ReactionRequest::kSparks) {
        float groundHeight = 0.0f;
        float normal[3];
        GroundAt(request.position, request.patch, groundHeight, normal);
        // GroundAt does not report whether it found ground, so this second query decides whether
        // the sparks get a plane to bounce on.
        HatQuery probe;
        probe.x = request.position[0];
        probe.y = request.position[1];
        probe.z = request.position[2];
        probe.riseLimit = 0.25;
        const bool ground = gHatTree.GetHeight(probe) != nullptr;
        // The plane is stored as the dot product of its normal with a point on it; a spark is
        // below ground when its own dot product is smaller. Level ground at height 2 gives 2.
        // Without ground the offset is so low that no spark gets beneath it.
        const float planeOffset = ground ? normal[0] * request.position[0] + normal[1] * groundHeight +
                                               normal[2] * request.position[2]
                                         : -kForever;
        // Drawn once for the whole burst, which is thus shifted together along its path. A draw of
        // 1 at 40 m/s and a frame of 0.02 s moves it 0.4 m, so bursts of successive frames do not
        // line up at even gaps.
        const float r1 = gEffectsRandom.Signed();
        for (int32_t n = 0; n < request.count; ++n) {
            // The result is used without a null test. This point is reached only when Particles
            // found a system with a capacity above zero.
            ParticleRecord* p = particles->NextParticle();
            p->birth = now;
            p->death = now + p->life;
            std::memcpy(p->normal, normal, sizeof p->normal);
            p->planeOffset = planeOffset;
            for (int k = 0; k < 3; ++k) {
                // Each spark and axis has its own draw. A spread of 64 scatters the start by up to
                // 0.5 m and, in the loop below, the velocity by up to 1 m/s for a draw of 1.
                p->start[k] = request.position[k] + r1 * dt * request.velocity[k] * 0.5f +
                              gEffectsRandom.Signed() * static_cast<float>(request.spread) / 128.0f;
            }
            for (int k = 0; k < 3; ++k) {
                p->velocity[k] = request.velocity[k] +
                                 gEffectsRandom.Signed() * static_cast<float>(request.spread) / 64.0f;
            }
            float trail[3];
            for (int k = 0; k < 3; ++k) {
                // This first streak is measured against half the request's velocity. Unless the
                // game is paused, UpdateReaction redraws it later in the same Frame against the
                // camera's velocity.
                trail[k] = (p->velocity[k] - request.velocity[k] * 0.5f) / 32.0f;
            }
            float w[3];
            StreakHalfWidth(r, *p, trail, w);
            WriteStreak(system, *p, p->start, w, trail);
        }
        return;
    }

    const float speed = Length(request.velocity);
    // Besides leaving out spray from a car almost at rest, this keeps the division by speed below
    // away from zero.
    if (request.shape == ReactionRequest::kSpray && speed < 1.0f) {
        return;
    }
    ParticleRecord* p = particles->NextParticle();
    // Born at the time of the request, not of this frame, so the first update already counts the
    // time since the car asked.
    p->birth = request.time;
    p->death = request.time + p->envelopeEnd;
    // Spray gets -1 because UpdateReaction treats it by the rain spray option. For the other
    // shapes this is the slot of the emitting car, or -1 when no car is to push the puff.
    p->flow = request.shape == ReactionRequest::kSpray ? -1 : request.flow;
    // A draw of 0.5 at full intensity gives 222 on the 0 to 255 scale, at half intensity 111.
    p->maxAlpha = (64.0f * gEffectsRandom.Uniform() + 190.0f) * request.intensity;
    std::memcpy(p->start, request.position, sizeof p->start);
    if (request.shape == ReactionRequest::kSpray) {
        // Spray comes in gradually with speed: 5 m/s against a ramp speed of 20 leaves a quarter
        // of the alpha. A ramp speed of zero skips the division, as the speed is at least 1 here.
        if (speed < r.rampSpeed) {
            p->maxAlpha *= speed / r.rampSpeed;
        }
        for (int k = 0; k < 3; ++k) {
            // The velocity divided by its length is a direction, so the start moves by
            // offsetVelocity metres whatever the speed. The particle itself keeps a tenth of the
            // velocity.
            p->start[k] += request.velocity[k] * (r.offsetVelocity / speed);
            p->velocity[k] = request.velocity[k] * 0.1f;
        }
        // UpdateReaction multiplies growthVelocity by this, which makes the spray of a faster car
        // grow larger.
        p->sizeFactor = speed;
    } else {
        std::memcpy(p->velocity, request.velocity, sizeof p->velocity);
    }
    float groundHeight = 0.0f;
    // Asked after the start was shifted, so that the height belongs to the place where the
    // particle begins. The normal is kept for PushOutOfSphere.
    GroundAt(p->start, request.patch, groundHeight, p->normal);
    if (request.shape == ReactionRequest::kSpray) {
        // The start of spray lies on the ground itself; UpdateReaction adds half the current
        // height every frame.
        p->start[1] = groundHeight;
    } else if (request.onGround != 0) {
        // The puff's bottom stays on the ground while it grows.
        p->start[1] = groundHeight + r.scale[1] * 0.5f;
        // The centre rises at half the rate at which the height grows. With a scale of 1, a growth
        // of 2 and a size factor of 1 it starts at 0.5 m; after one second the puff is 3 m high
        // and its centre at 1.5 m.
        p->velocity[1] = p->sizeFactor * r.growth[1] * 0.5f;
    }
    system->SetParticlePosition(p->engineIndex, p->start[0], p->start[1], p->start[2]);
    system->SetParticleScale(p->engineIndex, r.scale[0], r.scale[1], r.scale[2]);
    // Alpha 0 keeps the puff invisible until UpdateReaction has worked out its envelope.
    system->SetParticleColor(p->engineIndex, 0x00FFFFFFu);
}

void SpecialFX::StreakHalfWidth(const SurfaceReaction& r, const ParticleRecord& p, const float (&trail)[3],
                                float (&w)[3]) const {
    // The product is perpendicular to the streak and is scaled to half of scale[1], so the width
    // does not depend on the length of the trail. When the trail is zero or parallel to the
    // direction there is no such vector, and an upright one is used.
    CrossProduct(p.direction, trail, w);
    const float length = Length(w);
    if (length > 0.0f) {
        for (float& c : w) {
            c *= r.scale[1] * 0.5f / length;
        }
    } else {
        w[0] = 0.0f;
        w[1] = r.scale[1] * 0.5f;
        w[2] = 0.0f;
    }
}

void SpecialFX::EmitRain(const float (&centre)[3], float amount, float now, float dt,
                         const float (&cameraVelocity)[3]) {
    ReactionParticles* particles = rainReaction != nullptr ? Particles(*rainReaction) : nullptr;
    if (particles == nullptr) {
        return;
    }
    const SurfaceReaction& r = *rainReaction;
    // A fresh shift per call, added to the fixed table of offsets, hides the repetition of its 128
    // places.
    const float at[3] = {centre[0] + 2.0f * gEffectsRandom.Signed(), centre[1],
                         centre[2] + 2.0f * gEffectsRandom.Signed()};
    for (RainClass& c : rainClasses_) {
        // The fall as seen from the moving camera. With the camera at 32 m/s along x and a fall of
        // -24, the trail is (-1, -0.75, 0). Trails belong to the class, not the drop, so drops
        // already in the air tilt with the camera too when UpdateReaction redraws them.
        const float fall[3] = {-cameraVelocity[0], c.fallSpeed - cameraVelocity[1], -cameraVelocity[2]};
        for (int k = 0; k < 3; ++k) {
            c.trail[k] = fall[k] / 32.0f;
        }
        CrossProduct(c.direction, c.trail, c.halfWidth);
        const float length = Length(c.halfWidth);
        for (int k = 0; k < 3; ++k) {
            c.halfWidth[k] = length > 0.0f ? c.halfWidth[k] * r.scale[1] * 0.5f / length
                                           : (k == 1 ? r.scale[1] * 0.5f : 0.0f);
        }
    }
    // The top setting of 4 keeps every drop and each step down halves the number. A capacity of
    // 1000, a frame of 0.02 s and a rain of 0.25 give 25 drops at setting 4 and 6 at setting 2.
    // The shift follows the rounding, so small numbers can become zero.
    const int32_t shift = 4 - std::clamp(gPlayerFile.specialFX.value, 0, 4);
    const long drops =
        std::lround(std::fabs(dt) * static_cast<float>(r.capacity) * std::sqrt(amount) * kRainRate) >> shift;
    ParticleSystem* system = particles->System();
    // A long frame can ask for more drops than the system holds, hence the limit.
    for (long n = 0; n < std::min<long>(drops, particles->Capacity()); ++n) {
        ParticleRecord* p = particles->NextParticle();
        p->birth = now;
        p->death = now + kDropLife;
        // The cursor carries on from frame to frame, so a few drops per frame still use the whole
        // disc in turn.
        const float(&offset)[2] = rainOffsets_[static_cast<size_t>(rainCursor)];
        rainCursor = (rainCursor + 1) % kRainOffsets;
        p->start[0] = at[0] + offset[0];
        p->start[1] = at[1] + kDropHeight;
        p->start[2] = at[2] + offset[1];
        // For a drop, normal[0] is not part of a normal but a number whose low four bits choose
        // one of the 16 classes. UpdateReaction uses the same expression and so finds the same
        // fall speed and trail.
        const RainClass& c = rainClasses_[static_cast<size_t>(p->normal[0]) & 15];
        p->velocity[0] = 0.0f;
        p->velocity[1] = c.fallSpeed;
        p->velocity[2] = 0.0f;
        // The number of drops and their alpha both go with the root of the amount, so light rain
        // stays visible: at 0.25 the alpha is 0.4 of the particle's maximum.
        p->colour = WithAlpha(0x00FFFFFFu, 0.8f * std::sqrt(amount) * p->maxAlpha);
        WriteStreak(system, *p, p->start, c.halfWidth, c.trail);
    }
}

void SpecialFX::RecentreRain(const float (&from)[3], const float (&to)[3]) {
    ReactionParticles* particles = rainReaction != nullptr ? Particles(*rainReaction) : nullptr;
    if (particles == nullptr) {
        return;
    }
    for (int32_t i = 0; i < particles->ActiveCount(); ++i) {
        ParticleRecord& p = particles->Active(i);
        p.start[0] += to[0] - from[0] + 2.0f * gEffectsRandom.Signed();
        p.start[1] += to[1] - from[1];
        p.start[2] += to[2] - from[2] + 2.0f * gEffectsRandom.Signed();
    }
    // A step of zero time moves no drop by its fall but writes the corners at the new places at
    // once, without waiting for the next Frame.
    UpdateReaction(*rainReaction, EffectTime(), 0.0f);
}

// --- per frame ------------------------------------------------------------------------------------------

float SpecialFX::EffectTime() const {
    // During playback this time can run backwards, which is why a negative dt reaches the methods
    // below.
    return gReplayStatus.IsPlayingBack() ? gReplayStatus.GetCurrentTime()
                                         : static_cast<float>(gClock.sessionTime);
}

void SpecialFX::UpdateReaction(const SurfaceReaction& r, float now, float dt) {
    if (r.kind >= kReactionSkid && r.kind <= kReactionWetGroove) {
        // UpdateMarks changes the ring. The cast is valid because reactions_ owns its entries as
        // non-const objects.
        UpdateMarks(const_cast<SurfaceReaction&>(r), now);
        return;
    }
    ReactionParticles* particles = Particles(r);
    if (particles == nullptr || r.kind == kReactionParticle || r.kind == kReactionUnknown) {
        return;
    }
    ParticleSystem* system = particles->System();
    const FlowCar* followed = FollowedCar();
    // The flow sphere's centre lies the offset away from the car, so at radius plus offset from
    // the car in x or z the sphere can no longer be reached.
    const float reach = gPlayerFile.vehicleFlowRadius.value + gPlayerFile.vehicleFlowOffset.value;
    const float cameraVelocity[3] = {gCamMan.listener.velocity[0], gCamMan.listener.velocity[1],
                                     gCamMan.listener.velocity[2]};
    // The index moves on only for a particle that is kept. After a kill the same place is read
    // again, as another particle may now be there.
    for (int32_t i = 0; i < particles->ActiveCount();) {
        ParticleRecord& p = particles->Active(i);
        // Rewinding a replay takes away what was born after the new time.
        if (p.birth > now || p.death < now) {
            particles->KillParticle(p);
            continue;
        }
        ++i;
        const float age = now - p.birth;
        if (r.kind == kReactionSpark || r.kind == kReactionRain) {
            // Saved before the move, because PushOutOfBox needs both ends of the step.
            const float from[3] = {p.start[0], p.start[1], p.start[2]};
            if (r.kind == kReactionSpark) {
                for (int k = 0; k < 3; ++k) {
                    p.start[k] += dt * p.velocity[k];
                }
                p.velocity[1] -= std::fabs(dt) * kGravity;
                const float height =
                    p.normal[0] * p.start[0] + p.normal[1] * p.start[1] + p.normal[2] * p.start[2];
                if (height < p.planeOffset) {
                    // Back onto the ground, reflected, and slowed by half (rewinding retraces the bounce).
                    const float below = p.planeOffset - height;
                    // On level ground a spark at 10 m/s forward and 6 m/s down leaves at 5 forward
                    // and 3 up. Rewinding doubles instead: 3 up becomes 6 down again.
                    const float vn = p.normal[0] * p.velocity[0] + p.normal[1] * p.velocity[1] +
                                     p.normal[2] * p.velocity[2];
                    const float factor = dt < 0.0f ? 2.0f : 0.5f;
                    for (int k = 0; k < 3; ++k) {
                        p.start[k] += p.normal[k] * below;
                        p.velocity[k] = (p.velocity[k] - 2.0f * vn * p.normal[k]) * factor;
                    }
                }
            } else {
                const RainClass& c = rainClasses_[static_cast<size_t>(p.normal[0]) & 15];
                // A drop falls by the speed of its class alone and does not drift sideways.
                // Slanted streaks come from the camera's motion in the trail.
                p.start[1] += dt * c.fallSpeed;
            }
            const int32_t option =
                r.kind == kReactionSpark ? gPlayerFile.sparkFlow.value : gPlayerFile.raindropFlow.value;
            float test[3] = {from[0], from[1], from[2]};
            if (r.kind == kReactionRain) {
                // The step tested for rain begins 1/32 s of fall above the new height, 0.75 m at
                // -24 m/s, whatever dt is. A drop put down by RecentreRain with no time step is
                // therefore still caught by a car's top.
                test[1] = p.start[1] - rainClasses_[static_cast<size_t>(p.normal[0]) & 15].fallSpeed / 32.0f;
            }
            // Option 1 tests the followed car alone, 2 all cars but that one, 3 all cars including
            // it, and 0 none. The rain spray option below is read the same way.
            if (option == 1 && followed != nullptr &&
                std::fabs(followed->position[0] - p.start[0]) < kBoxReach &&
                std::fabs(followed->position[2] - p.start[2]) < kBoxReach) {
                PushOutOfBox(*followed, test, p.start);
            } else if (option >= 2) {
                int32_t first = 0;
                int32_t end = 0;
                CarsNear(p.start[0], p.start[2], kBoxReachKey, first, end);
                for (int32_t c = first; c < end; ++c) {
                    const FlowCar& car = cars_[c];
                    if ((&car == followed && (option & 1) == 0) ||
                        std::fabs(car.position[0] - p.start[0]) >= kBoxReach ||
                        std::fabs(car.position[2] - p.start[2]) >= kBoxReach) {
                        continue;
                    }
                    // The result is stored in the particle's start, so a stopped spark goes on
                    // from the car's face in the next frame.
                    PushOutOfBox(car, test, p.start);
                }
            }
            if (r.kind == kReactionSpark) {
                float trail[3];
                for (int k = 0; k < 3; ++k) {
                    // Measured against the camera, so a spark that moves along with it draws a
                    // short streak and one that flies past a long one.
                    trail[k] = (p.velocity[k] - cameraVelocity[k]) / 32.0f;
                }
                float w[3];
                StreakHalfWidth(r, p, trail, w);
                WriteStreak(system, p, p.start, w, trail);
            } else {
                const RainClass& c = rainClasses_[static_cast<size_t>(p.normal[0]) & 15];
                WriteStreak(system, p, p.start, c.halfWidth, c.trail);
            }
            continue;
        }

        // Puffs and spray.
        float position[3];
        float scale[3];
        for (int k = 0; k < 3; ++k) {
            // Worked out anew from the birth state, unlike sparks and drops, which are moved step
            // by step. The pushes below change this local copy alone, so a puff returns to its
            // path when the car has gone, and rewinding retraces it.
            position[k] = p.start[k] + age * p.velocity[k];
        }
        if (r.kind == kReactionSpray) {
            // With a duration of 2 s, an age of 0.5 s and a power of 0.5 the spread is 0.5. A
            // scale of 1, a growth of 2, a growthVelocity of 0.1 and a speed of 10 m/s then give a
            // size of 2.5.
            const float spread =
                r.duration > 0.0f ? std::pow(std::max(age / r.duration, 0.0f), r.power) : 0.0f;
            for (int k = 0; k < 3; ++k) {
                scale[k] = r.scale[k] + spread * (r.growth[k] + p.sizeFactor * r.growthVelocity[k]);
            }
            position[1] += scale[1] * 0.5f;
        } else {
            for (int k = 0; k < 3; ++k) {
                scale[k] = r.scale[k] + age * p.sizeFactor * r.growth[k];
            }
        }
        const float halfHeight = scale[1] * 0.5f;
        if (r.kind == kReactionSpray) {
            const int32_t option = gPlayerFile.rainsprayFlow.value;
            if (option == 1 && followed != nullptr &&
                std::fabs(followed->position[0] - position[0]) < reach &&
                std::fabs(followed->position[2] - position[2]) < reach) {
                PushOutOfSphere(*followed, p.normal, halfHeight, position);
            } else if (option >= 2) {
                int32_t first = 0;
                int32_t end = 0;
                CarsNear(position[0], position[2], reach * 1.4142135f, first, end);
                for (int32_t c = first; c < end; ++c) {
                    const FlowCar& car = cars_[c];
                    if ((&car == followed && (option & 1) == 0) ||
                        std::fabs(car.position[0] - position[0]) >= reach ||
                        std::fabs(car.position[2] - position[2]) >= reach) {
                        continue;
                    }
                    // Each push starts from the position the previous car left, so between close
                    // cars the lifts add up.
                    PushOutOfSphere(car, p.normal, halfHeight, position);
                }
            }
        } else if (p.flow != -1) {
            const bool smokeFlow = gPlayerFile.smokeFlow.value != 0;
            int32_t first = 0;
            int32_t end = 0;
            CarsNear(position[0], position[2], reach * 1.4142135f, first, end);
            for (int32_t c = first; c < end; ++c) {
                const FlowCar& car = cars_[c];
                const bool own = car.slot == p.flow;
                // With smoke flow every car but the emitter pushes; without it only the emitter does.
                if (smokeFlow == own || std::fabs(car.position[0] - position[0]) >= reach ||
                    std::fabs(car.position[2] - position[2]) >= reach) {
                    continue;
                }
                PushOutOfSphere(car, p.normal, halfHeight, position);
            }
        }
        // The alpha follows from the age alone, so it is right at any replay time and does not
        // change while time stands still.
        p.colour = WithAlpha(0x00FFFFFFu, EnvelopeAlpha(p, age));
        system->SetParticlePosition(p.engineIndex, position[0], position[1], position[2]);
        system->SetParticleScale(p.engineIndex, scale[0], scale[1], scale[2]);
        system->SetParticleColor(p.engineIndex, p.colour);
    }
}

void SpecialFX::UpdateMarks(SurfaceReaction& r, float now) {
    MarkRing& ring = r.marks;
    const bool playing = gReplayStatus.IsPlayingBack();
    // Dry skids do not fade here. Outside playback their quads are left as they are and just
    // drawn.
    if (r.kind == kReactionSkid || r.kind == kReactionSoftSkid) {
        // Rewinding a replay takes back the marks laid after the new time.
        for (int32_t i = 0; playing && i < ring.Count(); ++i) {
            MarkQuad& quad = ring.At(i);
            // The second test passes over quads already taken back. Without it the ring would be
            // touched, and all its quads rewritten, in every frame.
            if (quad.birth > now && quad.death > -kForever) {
                quad.death = -kForever;
                ring.Touch();
            }
        }
    } else if (r.kind == kReactionWetSkid) {
        for (int32_t i = 0; i < ring.Count(); ++i) {
            MarkQuad& quad = ring.At(i);
            if (quad.death <= -kForever) {
                continue;
            }
            // The age as a share of the duration; a duration of zero counts as fully aged.
            const float d = r.duration > 0.0f ? (now - quad.birth) / r.duration : 1.0f;
            const float startLevel = quad.levels[0];
            const float endLevel = quad.levels[1];
            // Each end fades from its own level: a level of 0.75 at a share of 0.25 gives 127, and
            // the end is gone once the share reaches its level. The quad is taken back when both
            // ends are gone, so a strip can dry from one end.
            const float a0 = d < startLevel ? std::round((startLevel - d) * 254.0f) : 0.0f;
            const float a1 = d < endLevel ? std::round((endLevel - d) * 254.0f) : 0.0f;
            if (now > quad.death || now < quad.birth || (a0 <= 0.0f && a1 <= 0.0f)) {
                quad.death = -kForever;
            } else {
                quad.start.colour = WithAlpha(quad.start.colour, a0);
                quad.end.colour = WithAlpha(quad.end.colour, a1);
            }
            // The fade alters the colours all the time, so a ring with a live wet quad is redrawn
            // every frame. An empty or fully dried ring is not.
            ring.Touch();
        }
    }
    DrawMarks(r);
}

void SpecialFX::DrawMarks(const SurfaceReaction& r) {
    ReactionParticles* particles = Particles(r);
    const size_t index = static_cast<size_t>(r.index);
    // The quads are rewritten only when the ring has changed since the last time, which spares
    // unchanged skids and grooves the work each frame.
    if (particles == nullptr || index >= drawnMarkChanges_.size() ||
        drawnMarkChanges_[index] == r.marks.Changes()) {
        return;
    }
    drawnMarkChanges_[index] = r.marks.Changes();
    particles->KillAll();
    ParticleSystem* system = particles->System();
    // The ring may hold more quads than the system has particles; those beyond the capacity are
    // not drawn. Quad i always goes into record i.
    for (int32_t i = 0; i < r.marks.Count() && i < particles->Capacity(); ++i) {
        const MarkQuad& quad = r.marks.At(i);
        if (quad.death <= -kForever) {
            continue;
        }
        ParticleRecord& p = *particles->ActivateRecord(i);
        const MarkPoint& a = quad.start;
        const MarkPoint& b = quad.end;
        // The corners run from the start's one side to the end's same side, across the end and
        // back, so that the quad does not twist.
        system->SetParticleVertex(p.engineIndex, 0, a.position[0] + a.halfWidth[0],
                                  a.position[1] + a.halfWidth[1], a.position[2] + a.halfWidth[2], a.colour);
        system->SetParticleVertex(p.engineIndex, 1, b.position[0] + b.halfWidth[0],
                                  b.position[1] + b.halfWidth[1], b.position[2] + b.halfWidth[2], b.colour);
        system->SetParticleVertex(p.engineIndex, 2, b.position[0] - b.halfWidth[0],
                                  b.position[1] - b.halfWidth[1], b.position[2] - b.halfWidth[2], b.colour);
        system->SetParticleVertex(p.engineIndex, 3, a.position[0] - a.halfWidth[0],
                                  a.position[1] - a.halfWidth[1], a.position[2] - a.halfWidth[2], a.colour);
    }
}

void SpecialFX::Frame() {
    // Has to come first: the flow tests in UpdateReaction read the sorted list, and without this
    // they would use the cars' places of the last frame.
    SortCars();
    const bool playing = gReplayStatus.IsPlayingBack();
    // The pause applies to the live session alone. A replay keeps updating, and one that stands
    // still has a dt of zero by itself.
    const bool paused = gSession.IsPaused() && !playing;
    const float now = EffectTime();
    float dt = 0.0f;
    if (playing) {
        // Negative while the replay is rewound, which moves sparks and drops backwards.
        dt = now - lastReplayTime_;
    } else if (!paused) {
        dt = static_cast<float>(gClock.scaledFrameTime);
    }
    lastReplayTime_ = now;
    const float camera[3] = {gCamMan.listener.position[0], gCamMan.listener.position[1],
                             gCamMan.listener.position[2]};
    const float cameraVelocity[3] = {gCamMan.listener.velocity[0], gCamMan.listener.velocity[1],
                                     gCamMan.listener.velocity[2]};

    // What the cars asked for since the last frame.
    for (int32_t i = 0; i < reactionRequests.Count(); ++i) {
        EmitRequest(reactionRequests.At(i), now, dt);
    }
    reactionRequests.Clear();

    if (!paused) {
        const float rain = gWeather.rain;
        if (rain > 0.0f && rainReaction != nullptr) {
            // The rain is centred where the camera will be in a quarter of a second, 10 m ahead at
            // 40 m/s, because drops need about a third of a second to fall to its height.
            const float centre[3] = {camera[0] + cameraVelocity[0] * 0.25f,
                                     camera[1] + cameraVelocity[1] * 0.25f,
                                     camera[2] + cameraVelocity[2] * 0.25f};
            EmitRain(centre, rain, now, dt, cameraVelocity);
        }
        for (const std::unique_ptr<SurfaceReaction>& r : reactions_) {
            UpdateReaction(*r, now, dt);
        }
    } else {
        // Paused: smoke, dust and spray stand where they are; nothing falls or fades.
        for (const std::unique_ptr<SurfaceReaction>& r : reactions_) {
            // Takes the kinds from dust to spray as one range of values. They are placed by age,
            // so they stand still as long as the effect time does; updating them still lets the
            // cars' flow move them.
            if (r->kind >= kReactionDust && r->kind <= kReactionSpray) {
                UpdateReaction(*r, now, 0.0f);
            }
        }
    }

    // Shrinks with the camera's speed: 430 at rest, 230 at 50 m/s and 0 from 107.5 m/s on, where
    // the max keeps it from going negative.
    const float visibility = std::max(0.0f, 430.0f - 4.0f * std::sqrt(cameraVelocity[0] * cameraVelocity[0] +
                                                                      cameraVelocity[1] * cameraVelocity[1] +
                                                                      cameraVelocity[2] * cameraVelocity[2]));
    for (SwayingTree& tree : trees_) {
        tree.Sway(dt, camera, visibility, gWeather.rain);
    }
}

// --- swaying trees --------------------------------------------------------------------------------------

void SpecialFX::BuildTrees(Scene* scene) {
    // Freeing first keeps a second call from adding the same trees twice. Without a scene the list
    // stays empty.
    FreeTrees();
    if (scene == nullptr) {
        return;
    }
    const int32_t count = scene->GetInstanceCount();
    int32_t trees = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Instance* instance = scene->GetInstance(i);
        trees += instance != nullptr && IsSwayingTree(*instance) ? 1 : 0;
    }
    // The trees are counted beforehand so that the list has its full room at once and no tree
    // already built is moved when the next is added.
    trees_.reserve(static_cast<size_t>(trees));
    for (int32_t i = 0; i < count; ++i) {
        Instance* instance = scene->GetInstance(i);
        if (instance != nullptr && IsSwayingTree(*instance)) {
            trees_.emplace_back().Build(instance);
        }
    }
}

void SpecialFX::FreeTrees() {
    trees_.clear();
}
