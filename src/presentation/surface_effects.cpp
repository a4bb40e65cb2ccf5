/*
 * Turns the state of cars and wheels into two kinds of visual effect. Smoke, flames, dust, spray
 * and sparks become requests in one shared queue, while tyre marks are written straight into the
 * ring of the reaction they belong to. The per-car and per-wheel state passed in remembers the
 * last emission or mark, and each call compares against it to space puffs out or to join a new
 * mark to the previous one. Detail level and replay state decide how much is produced. A ring
 * without room refuses quads, so SizeMarks has to run before marks can be kept.
 */
#include "presentation/surface_effects.h"

#include <algorithm>
#include <cmath>

#include "core/check.h"
#include "engine/particle_system.h"
#include "game/effects_random.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/specialfx.h"
#include "vehicle/dynman.h"
#include "vehicle/wheel_fx_state.h"

namespace {

// Close to the largest finite float, so a death time set to this lies beyond any session or replay
// time.
constexpr float kEffectForever = 3.4e38f;
// Doubles as the "no mark here" value in LayMark. Only the alpha differs from a visible mark, so a
// quad between the two fades without changing hue.
constexpr uint32_t kTransparentWhite = 0x00FFFFFFu;

// The time effects are stamped with: the replay's during playback, else the session's (s).
float EffectNow() {
    return gReplayStatus.IsPlayingBack() ? gReplayStatus.GetCurrentTime()
                                         : static_cast<float>(gClock.sessionTime);
}

// A replay that is paused or rewinding shows the marks and particles it has; it makes no new ones.
bool ReplayHoldsEffects() {
    return gReplayStatus.IsPlayingBack() && gReplayStatus.IsHeldOrRewinding();
}

int32_t DetailLevel() {
    // The clamp also protects the shifts by 4 - level elsewhere: the shift count stays within 0 to
    // 4 whatever the player file holds.
    return std::clamp(gPlayerFile.specialFX.value, 0, 4);
}

// Below a detail level the emissions are halved: at or under that "Special FX" level, outside replays, only
// every other effects tick (those whose tick number is a multiple of 20) emits.
bool BelowDetail(int32_t level) {
    // True means skip this emission. The argument is the highest setting that is still thinned:
    // with 2, settings 0 to 2 are thinned while 3 and 4 emit whenever their other conditions
    // allow.
    return DetailLevel() <= level && !gReplayStatus.IsPlayingBack() && gDynMan.tickNumber % 20 != 0;
}

// The flow value of a car's puffs: every car's flow sphere when both options are on, its own when one is.
int32_t FlowValue(bool emitterFlow, int32_t slot) {
    const bool smokeFlow = gPlayerFile.smokeFlow.value;
    if (emitterFlow && smokeFlow) {
        return ReactionRequest::kFlowEveryCar;
    }
    // Either option alone gives the same result, the car's own slot; with both off, -1 stands for
    // no flow at all.
    return emitterFlow || smokeFlow ? slot : -1;
}

// Within the gap since the last emission of a record: less than `seconds` ago and not more than `metres`
// away in x and in z.
bool WithinGap(float now, float lastTime, const float (&position)[3], const float (&lastPosition)[3],
               float seconds, float metres) {
    // Both time and distance must be small for an emission to be held back. With 0.15 s and 1 m, a
    // car at 2 m/s along x moves 0.3 m in that time, so time sets its pace; at 50 m/s it passes 1
    // m after 0.02 s, so distance does. Height is ignored.
    return now - lastTime < seconds && std::fabs(position[0] - lastPosition[0]) <= metres &&
           std::fabs(position[2] - lastPosition[2]) <= metres;
}

// The point moved by a random horizontal jitter of up to `reach` metres in x and z.
void Jittered(const float (&position)[3], float reach, float (&out)[3]) {
    out[0] = position[0] + reach * gEffectsRandom.Signed();
    out[1] = position[1];
    out[2] = position[2] + reach * gEffectsRandom.Signed();
}

void CopySurfaceEffect(const float (&from)[3], float (&to)[3]) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

void Puff(const SurfaceReaction& reaction, float time, const float (&position)[3], const float (&velocity)[3],
          float intensity, int32_t patch, bool onGround, int32_t flow) {
    ReactionRequest request;
    // The request keeps the reaction's address, not a copy, so the reaction has to outlive its
    // stay in the queue.
    request.reaction = &reaction;
    request.shape = ReactionRequest::kPuff;
    request.time = time;
    CopySurfaceEffect(position, request.position);
    CopySurfaceEffect(velocity, request.velocity);
    request.intensity = intensity;
    request.patch = patch;
    request.flow = flow;
    request.onGround = onGround ? 1 : 0;
    gSpecialFX.reactionRequests.Push(request);
}

// A colour word of white with the alpha byte round(level x scale).
uint32_t MarkColour(float level, float scale) {
    // The scale must stay at or below 255 or the alpha no longer fits its byte. A level of 0.5 at
    // scale 254 gives 127, the word 0x7FFFFFFF; a level of 1 at scale 63.5 rounds to 64, the word
    // 0x40FFFFFF.
    const float alpha = std::round(std::clamp(level, 0.0f, 1.0f) * scale);
    return static_cast<uint32_t>(alpha) << 24 | kTransparentWhite;
}

} // namespace

// --- mark rings and the request queue -------------------------------------------------------------------

void MarkRing::Allocate(int32_t capacity) {
    // Marks already in the ring are lost, and a negative capacity counts as zero.
    quads_.assign(static_cast<size_t>(std::max(capacity, 0)), MarkQuad());
    next_ = 0;
    count_ = 0;
}

void MarkRing::Release() {
    // clear alone would keep the vector's memory; shrink_to_fit asks for it to be given back.
    quads_.clear();
    quads_.shrink_to_fit();
    next_ = 0;
    count_ = 0;
}

bool MarkRing::Add(const MarkQuad& quad) {
    const int32_t capacity = Capacity();
    if (capacity == 0) {
        return false;
    }
    // Counts changes of content, since next_ and count_ alone can look the same after a full ring
    // has wrapped round.
    ++changes_;
    quads_[static_cast<size_t>(next_)] = quad;
    // Once the ring is full, next_ points at the oldest quad, which the following Add overwrites.
    next_ = next_ + 1 == capacity ? 0 : next_ + 1;
    count_ = std::min(count_ + 1, capacity);
    return true;
}

void MarkRing::Clear() {
    ++changes_;
    // The quads stay in memory but are out of reach with a count of zero, and the capacity is
    // kept.
    next_ = 0;
    count_ = 0;
}

const MarkQuad& MarkRing::At(int32_t i) const {
    VARONDA_ASSERT(i >= 0 && i < count_, "mark quad index within the ring's count");
    const int32_t capacity = Capacity();
    // Index 0 is the oldest quad. Until the ring fills, that is slot 0; afterwards it is the slot
    // to be overwritten next. With capacity 4 and six quads added, next_ is 2, so At(0) reads slot
    // 2, the third quad added, and At(3) reads slot 1, the sixth.
    const int32_t oldest = count_ < capacity ? 0 : next_;
    return quads_[static_cast<size_t>((oldest + i) % capacity)];
}

MarkQuad& MarkRing::At(int32_t i) {
    // Reuses the const version's check and index arithmetic. Casting the const away is allowed
    // because this object is itself not const.
    return const_cast<MarkQuad&>(static_cast<const MarkRing&>(*this).At(i));
}

void ReactionQueue::Push(const ReactionRequest& request) {
    // A full queue drops its oldest request to make room for the new one: the new request takes
    // the oldest slot, and moving first_ on makes that slot the newest.
    if (count_ == kCapacity) {
        requests_[first_] = request;
        first_ = first_ + 1 == kCapacity ? 0 : first_ + 1;
        return;
    }
    requests_[(first_ + count_) % kCapacity] = request;
    ++count_;
}

const ReactionRequest& ReactionQueue::At(int32_t i) const {
    VARONDA_ASSERT(i >= 0 && i < count_, "request index within the queue's count");
    return requests_[(first_ + i) % kCapacity];
}

void ReactionQueue::Clear() {
    first_ = 0;
    count_ = 0;
}

void SurfaceMarkSets::Clear(int32_t kind) {
    // Affects just the first reaction of this kind; a kind with no reaction is ignored.
    if (SurfaceReaction* reaction = fx_.FirstReaction(kind)) {
        reaction->marks.Clear();
    }
}

void SurfaceMarkSets::AddSegment(int32_t kind, const MarkPoint& start, const MarkPoint& end) {
    if (SurfaceReaction* reaction = fx_.FirstReaction(kind)) {
        reaction->AddMarkQuad(start, end);
    }
}

// --- reactions ------------------------------------------------------------------------------------------

int32_t SurfaceReaction::ScaledCapacity() const {
    // Groove marks keep their full capacity at any detail level, even 0.
    if (kind == kReactionGroove || kind == kReactionWetGroove) {
        return capacity;
    }
    const int32_t level = DetailLevel();
    // Each level below 4 halves the capacity: 1000 becomes 500 at level 3, 250 at 2 and 125 at 1.
    // Level 0 needs its own case, as the shift would still leave 62.
    return level == 0 ? 0 : capacity >> (4 - level);
}

void SurfaceReaction::Emit(const float (&position)[3], int32_t count, const float (&velocity)[3],
                           int32_t spread, int32_t patch) const {
    if (ScaledCapacity() <= 0) {
        return;
    }
    ReactionRequest request;
    request.reaction = this;
    request.shape = ReactionRequest::kSparks;
    request.time = EffectNow();
    CopySurfaceEffect(position, request.position);
    CopySurfaceEffect(velocity, request.velocity);
    request.patch = patch;
    // Sparks are thinned by the same halving as capacity: 16 asked for at level 2 become 4.
    request.count = count >> (4 - DetailLevel());
    request.spread = spread;
    gSpecialFX.reactionRequests.Push(request);
}

void SurfaceReaction::AddMarkQuad(const MarkPoint& start, const MarkPoint& end) {
    MarkQuad quad;
    quad.start = start;
    quad.end = end;
    quad.birth = EffectNow();
    // Only wet skids expire, after the reaction's duration in seconds. Other marks last until the
    // ring overwrites or clears them.
    quad.death = kind == kReactionWetSkid ? quad.birth + duration : kEffectForever;
    // A wet mark fades from the alpha it was laid with.
    quad.levels[0] = static_cast<float>(start.colour >> 24) / 254.0f;
    quad.levels[1] = static_cast<float>(end.colour >> 24) / 254.0f;
    marks.Add(quad);
}

SurfaceReaction* SpecialFX::FirstReaction(int32_t kind) {
    for (const std::unique_ptr<SurfaceReaction>& reaction : reactions_) {
        // List order decides between reactions of the same kind. The pointer stays owned by the
        // list, and callers must handle null.
        if (reaction->kind == kind) {
            return reaction.get();
        }
    }
    return nullptr;
}

void SpecialFX::SizeMarks() {
    for (const std::unique_ptr<SurfaceReaction>& reaction : reactions_) {
        // A range test, so it relies on the mark kinds being numbered consecutively from skid to
        // wet groove.
        if (reaction->kind >= kReactionSkid && reaction->kind <= kReactionWetGroove) {
            // No mark system draws more quads than this (the scene refuses a larger one, and the session
            // with it): a ring beyond it would be memory nothing could show.
            reaction->marks.Allocate(std::min(reaction->ScaledCapacity(), ParticleSystemDesc::kMaxQuads));
        } else {
            reaction->marks.Release();
        }
    }
}

void SpecialFX::EmitVehicleSmoke(VehicleSmokeState& smoke, float time, const float (&position)[3],
                                 const float (&velocity)[3], int32_t slot) {
    const int32_t flow = FlowValue(gPlayerFile.engineEmitterFlow.value, slot);
    // Smoke keeps a tenth of the car's velocity plus a 0.25 m/s rise: at 40 m/s it drifts along at
    // 4 m/s and the car leaves it behind.
    const float rising[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f + 0.25f, velocity[2] * 0.1f};
    // Indexed by the same k as smoke.sources, so this order must match the source constants.
    const SurfaceReaction* smokes[2] = {whiteSmokeReaction, blackSmokeReaction};
    for (int k = VehicleSmokeState::kWhiteSmoke; k <= VehicleSmokeState::kBlackSmoke; ++k) {
        VehicleSmokeState::Source& source = smoke.sources[k];
        if (source.intensity == 0.0f || smokes[k] == nullptr || BelowDetail(2) ||
            WithinGap(time, source.lastTime, position, source.lastPosition, 0.15f, 1.0f)) {
            continue;
        }
        source.lastTime = time;
        // The position is stored before jitter, so the gap is measured along the car's own path
        // and not between random offsets.
        CopySurfaceEffect(position, source.lastPosition);
        float at[3];
        Jittered(position, 0.25f, at);
        Puff(*smokes[k], time, at, rising, source.intensity, -1, false, flow);
    }
    VehicleSmokeState::Source& flames = smoke.sources[VehicleSmokeState::kFlames];
    // Flames use shorter gaps than smoke, 0.06 s and 0.4 m, for a denser trail, and are thinned
    // only at detail levels 0 and 1.
    if (flames.intensity == 0.0f || flamesReaction == nullptr || BelowDetail(1) ||
        WithinGap(time, flames.lastTime, position, flames.lastPosition, 0.06f, 0.4f)) {
        return;
    }
    flames.lastTime = time;
    CopySurfaceEffect(position, flames.lastPosition);
    float at[3];
    Jittered(position, 0.15f, at);
    Puff(*flamesReaction, time, at, rising, flames.intensity, -1, false, flow);
    if (DetailLevel() >= 3) {
        // A second flame a little behind, as if emitted half a tick earlier.
        const float behind[3] = {position[0] - velocity[0] * 0.0125f, position[1] - velocity[1] * 0.0125f,
                                 position[2] - velocity[2] * 0.0125f};
        // At 40 m/s this flame starts 0.5 m back, filling the space between two emissions. It
        // leaves the stored time and position alone, so it does not delay the next flame.
        Jittered(behind, 0.15f, at);
        Puff(*flamesReaction, time - 0.0125f, at, rising, flames.intensity, -1, false, flow);
    }
}

// --- surfaces under wheels ------------------------------------------------------------------------------

bool SurfaceMaterial::HasActiveReaction(const WheelFXState& fx) const {
    for (int i = 0; i < reactionCount; ++i) {
        const int32_t kind = reactions[i]->kind;
        // A level counts only if this material has a reaction of the matching kind: a wheel with
        // dust set on a material without a dust reaction gives false. Detail level and emission
        // gaps play no part here.
        if ((kind == kReactionDust && fx.dust != 0.0f) ||
            (kind == kReactionWhiteSmoke && fx.whiteSmoke != 0.0f) ||
            (kind == kReactionSpray && fx.spray != 0.0f)) {
            return true;
        }
    }
    return false;
}

void SurfaceMaterial::EmitReactions(WheelFXState& fx, float time, const float (&position)[3],
                                    const float (&velocity)[3], int32_t patch, int32_t slot) const {
    if (ReplayHoldsEffects()) {
        return;
    }
    const int32_t flow = FlowValue(gPlayerFile.tireEmitterFlow.value, slot);
    for (int i = 0; i < reactionCount; ++i) {
        const SurfaceReaction& reaction = *reactions[i];
        if (reaction.kind == kReactionSpray) {
            const float speedSquared =
                velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
            // Spray needs a wheel that moves at least 1 m/s.
            if (fx.spray == 0.0f || BelowDetail(1) || speedSquared < 1.0f || reaction.ScaledCapacity() <= 0) {
                continue;
            }
            ReactionRequest request;
            request.reaction = &reaction;
            request.shape = ReactionRequest::kSpray;
            request.time = time;
            Jittered(position, 0.25f, request.position);
            // Spray takes the full velocity, unlike the puffs below, which take a tenth of it.
            CopySurfaceEffect(velocity, request.velocity);
            request.intensity = fx.spray;
            request.patch = patch;
            request.flow = -1;
            gSpecialFX.reactionRequests.Push(request);
        } else if (reaction.kind == kReactionWhiteSmoke || reaction.kind == kReactionDust) {
            // Dust and white smoke share the wheel's last emission: after one puffs, the other waits.
            const float intensity = reaction.kind == kReactionDust ? fx.dust : fx.whiteSmoke;
            if (intensity == 0.0f || BelowDetail(2) ||
                WithinGap(time, fx.lastEmitTime, position, fx.lastEmitPosition, 0.15f, 1.0f)) {
                continue;
            }
            fx.lastEmitTime = time;
            CopySurfaceEffect(position, fx.lastEmitPosition);
            float at[3];
            Jittered(position, 0.25f, at);
            const float drift[3] = {velocity[0] * 0.1f, velocity[1] * 0.1f, velocity[2] * 0.1f};
            Puff(reaction, time, at, drift, intensity, patch, true, flow);
        }
    }
}

void SurfaceMaterial::LayMark(WheelFXState& fx, const float (&position)[3], const float (&normal)[3]) const {
    if (ReplayHoldsEffects()) {
        return;
    }
    const float step[3] = {position[0] - fx.lastMarkPoint[0], position[1] - fx.lastMarkPoint[1],
                           position[2] - fx.lastMarkPoint[2]};
    const float lengthSquared = step[0] * step[0] + step[1] * step[1] + step[2] * step[2];
    // Steps of up to 0.1 m are skipped without moving the stored point, so a slow wheel adds them
    // up over several calls until a quad is long enough. This also keeps the division below away
    // from zero.
    if (lengthSquared <= 0.01f) {
        return;
    }
    // Across the direction of travel, on the ground.
    const float scale = fx.markHalfWidth / std::sqrt(lengthSquared);
    // The cross product of step and normal, scaled to the half width. A step of (2, 0, 0) with
    // normal (0, 1, 0) and half width 0.1 gives a scale of 0.05 and the result (0, 0, 0.1). The
    // width comes out right only for a normal of unit length at right angles to the step.
    const float halfWidth[3] = {(step[1] * normal[2] - step[2] * normal[1]) * scale,
                                (step[2] * normal[0] - step[0] * normal[2]) * scale,
                                (step[0] * normal[1] - step[1] * normal[0]) * scale};
    // The three kinds, colours, laid and fx.lastMarkColours share one index order, so a change to
    // one must be made in all.
    const int32_t kinds[3] = {kReactionSkid, kReactionSoftSkid, kReactionWetSkid};
    const uint32_t colours[3] = {MarkColour(fx.skid, 254.0f), MarkColour(fx.softSkid, 254.0f),
                                 MarkColour(fx.wetSkid, 63.5f)};
    // A kind this material lacks stays transparent, so a mark begun later on another surface fades
    // in from nothing.
    uint32_t laid[3] = {kTransparentWhite, kTransparentWhite, kTransparentWhite};
    // A jump of 20 m or more (the car was put elsewhere) leaves no quad across the gap.
    const bool continuous = lengthSquared < 400.0f;
    for (int i = 0; i < reactionCount; ++i) {
        SurfaceReaction& reaction = *reactions[i];
        for (int k = 0; k < 3; ++k) {
            if (reaction.kind != kinds[k]) {
                continue;
            }
            // Recorded even when no quad follows, so that after a jump the next step can start
            // from the new place at the right strength.
            laid[k] = colours[k];
            // A quad is dropped only if both ends are transparent. With one visible end it is
            // still laid, which makes a mark fade in at its start and out at its end.
            if (!continuous || ((fx.lastMarkColours[k] | colours[k]) >> 24) == 0) {
                continue;
            }
            MarkPoint start;
            CopySurfaceEffect(fx.lastMarkPoint, start.position);
            CopySurfaceEffect(fx.lastMarkHalfWidth, start.halfWidth);
            start.colour = fx.lastMarkColours[k];
            MarkPoint end;
            CopySurfaceEffect(position, end.position);
            CopySurfaceEffect(halfWidth, end.halfWidth);
            end.colour = colours[k];
            reaction.AddMarkQuad(start, end);
        }
    }
    // Stored even if nothing was laid. The end edge of this quad becomes the start edge of the
    // next, so neighbouring quads meet without a gap.
    CopySurfaceEffect(position, fx.lastMarkPoint);
    CopySurfaceEffect(halfWidth, fx.lastMarkHalfWidth);
    for (int k = 0; k < 3; ++k) {
        fx.lastMarkColours[k] = laid[k];
    }
}
