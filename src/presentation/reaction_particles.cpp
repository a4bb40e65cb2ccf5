/*
 * Owns one reaction's particle system in a scene, together with a fixed array of per-particle
 * records that mirrors it index for index. Create builds the system and gives each record its
 * randomised constants; emitters then take records in rotation with NextParticle or by index with
 * ActivateRecord, and hand them back with KillParticle or KillAll. The active list holds pointers
 * into the record array, and each record stores its own place in that list, or -1 when idle. These
 * two must change together, along with the engine's activation state. The record array keeps its
 * size from a successful Create until Release, which is what keeps those pointers valid.
 */
#include "presentation/reaction_particles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "track/surface_material.h"

// The assignment calls Release() on this new object first, so scene_ and system_ must already be
// null at this point.
ReactionParticles::ReactionParticles(ReactionParticles&& other) noexcept {
    *this = std::move(other);
}

ReactionParticles& ReactionParticles::operator=(ReactionParticles&& other) noexcept {
    if (this != &other) {
        Release();
        scene_ = std::exchange(other.scene_, nullptr);
        system_ = std::exchange(other.system_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        cursor_ = std::exchange(other.cursor_, 0);
        // Moving the vector hands over its storage, so the pointers in active_ still point at the
        // same records afterwards. Copying the records instead would leave them pointing into the
        // other object.
        records_ = std::move(other.records_);
        active_ = std::move(other.active_);
    }
    return *this;
}

ReactionParticles::~ReactionParticles() {
    Release();
}

bool ReactionParticles::Create(Scene* scene, const SurfaceReaction& reaction, int32_t capacity) {
    // Runs before the arguments are checked, so a refused call also leaves the object empty.
    Release();
    if (capacity <= 0 || scene == nullptr) {
        return false;
    }
    ParticleSystemDesc desc = reaction.desc;
    std::snprintf(desc.name, sizeof desc.name, "Reaction%02d", reaction.index);
    desc.particleCount = capacity;
    desc.scaleX = reaction.scale[0];
    desc.scaleY = reaction.scale[1];
    desc.scaleZ = reaction.scale[2];
    // Marks, sparks and drops are quads written corner by corner: their systems keep a block of vertices
    // per particle whatever the file's flags say, and draw both faces, since a streak's corners turn with
    // its flight and a mark's with the side it was laid from.
    if ((reaction.kind >= kReactionSkid && reaction.kind <= kReactionWetGroove) ||
        reaction.kind == kReactionSpark || reaction.kind == kReactionRain) {
        desc.flags |= ParticleSystemDesc::kFlagPerParticleVertices | ParticleSystemDesc::kFlagQuads;
        // Facing the view would make them single-sided too.
        desc.flags &= ~(ParticleSystemDesc::kFlagSingleSided | ParticleSystemDesc::kFlagFaceView |
                        ParticleSystemDesc::kFlagTurnToView);
    }
    ParticleSystem* system = nullptr;
    if (scene->AddParticleSystem(&system, desc) != kEngineOk) {
        char error[256] = {};
        Engine::GetErrorText(error, sizeof error);
        TRACE(1, "Could not create %d-particle system using MTS:%s or BMP:%s with flags 0x%08x", capacity,
              desc.meshName, desc.textureName, desc.flags);
        TRACE(1, "DRAV Error: %s", error);
        // A system that was built but could not be prepared is in the scene's list: it goes too, so the
        // reaction is left with no system, no records and no capacity that an emitter could trust.
        if (system != nullptr) {
            scene->DeleteParticleSystem(system);
        }
        return false;
    }
    scene_ = scene;
    system_ = system;
    capacity_ = capacity;
    cursor_ = 0;
    // Members are set only once the scene has accepted the system, so a failure above leaves
    // capacity_ at 0 and NextParticle returns null.
    records_.assign(static_cast<size_t>(capacity), ParticleRecord());
    active_.clear();
    // A record is listed at most once, so the list never outgrows this reservation and activating
    // a particle does not allocate.
    active_.reserve(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < capacity; ++i) {
        ParticleRecord& p = records_[static_cast<size_t>(i)];
        p.engineIndex = i;
        p.activePosition = -1;
        p.life = reaction.duration * (1.0f + 0.2f * gEffectsRandom.Signed());
        const float attack = reaction.envelope[0] * (1.0f + 0.2f * gEffectsRandom.Signed());
        const float sustain = reaction.envelope[1] * (1.0f + 0.2f * gEffectsRandom.Signed());
        const float decay = reaction.envelope[2] * (1.0f + 0.2f * gEffectsRandom.Signed());
        // The envelope is stored as running end times: attack 0.5, sustain 1 and decay 0.5 give
        // 0.5, 1.5 and 2. Life is drawn separately, so it need not equal envelopeEnd.
        p.attackEnd = attack;
        p.sustainEnd = attack + sustain;
        p.envelopeEnd = p.sustainEnd + decay;
        // A stage of zero length gets an inverse of 0 instead of a division by zero.
        p.inverseAttack = attack != 0.0f ? 1.0f / attack : 0.0f;
        p.inverseDecay = decay != 0.0f ? 1.0f / decay : 0.0f;
        p.maxAlpha = 214.0f + 40.0f * gEffectsRandom.Signed();
        float d[3] = {gEffectsRandom.Signed(), gEffectsRandom.Signed(), gEffectsRandom.Signed()};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0.0f) {
            for (int k = 0; k < 3; ++k) {
                p.direction[k] = d[k] / length;
            }
        } else {
            // Three zero draws have no direction to normalise, so the record takes +Y.
            p.direction[0] = 0.0f;
            p.direction[1] = 1.0f;
            p.direction[2] = 0.0f;
        }
        if (reaction.kind == kReactionRain) {
            // The drop's velocity class: the system's own generator, as the rain tables are drawn.
            p.normal[0] = static_cast<float>(gEffectsRandom.Rand() % 16);
        }
        p.sizeFactor = 1.0f + 0.2f * gEffectsRandom.Signed();
        // Alpha goes in the top byte over white. The clamp matters because a negative value would
        // wrap when made unsigned.
        p.colour = static_cast<uint32_t>(std::lround(std::fmax(p.maxAlpha, 0.0f))) << 24 | 0x00FFFFFFu;
    }
    return true;
}

void ReactionParticles::Release() {
    if (system_ != nullptr && scene_ != nullptr) {
        scene_->DeleteParticleSystem(system_);
    }
    scene_ = nullptr;
    system_ = nullptr;
    capacity_ = 0;
    cursor_ = 0;
    records_.clear();
    records_.shrink_to_fit();
    active_.clear();
    active_.shrink_to_fit();
}

// Hands out records as a ring: with capacity 3 the order is 0, 1, 2, 0. When the cursor meets a
// record still in use, that record is returned again without a second activation and keeps its old
// contents, so the caller must overwrite them.
ParticleRecord* ReactionParticles::NextParticle() {
    if (capacity_ <= 0) {
        return nullptr;
    }
    ParticleRecord& p = records_[static_cast<size_t>(cursor_)];
    cursor_ = cursor_ + 1 == capacity_ ? 0 : cursor_ + 1;
    if (p.activePosition < 0) {
        p.activePosition = static_cast<int32_t>(active_.size());
        active_.push_back(&p);
        system_->ActivateParticle(p.engineIndex);
    }
    return &p;
}

// Leaves the cursor alone, so NextParticle may later hand out the same record.
ParticleRecord* ReactionParticles::ActivateRecord(int32_t i) {
    if (i < 0 || i >= capacity_) {
        return nullptr;
    }
    ParticleRecord& p = records_[static_cast<size_t>(i)];
    if (p.activePosition < 0) {
        p.activePosition = static_cast<int32_t>(active_.size());
        active_.push_back(&p);
        system_->ActivateParticle(p.engineIndex);
    }
    return &p;
}

// Removes in constant time by moving the last entry into the gap: killing A in [A, B, C] leaves
// [C, B]. A forward walk over the list that kills as it goes would therefore skip the moved entry.
void ReactionParticles::KillParticle(ParticleRecord& record) {
    if (record.activePosition < 0) {
        return;
    }
    const size_t at = static_cast<size_t>(record.activePosition);
    ParticleRecord* last = active_.back();
    active_[at] = last;
    last->activePosition = static_cast<int32_t>(at);
    active_.pop_back();
    // Must follow the update of last: when the record is itself the last entry, both are the same
    // object and -1 has to win.
    record.activePosition = -1;
    system_->DeactivateParticle(record.engineIndex);
}

void ReactionParticles::KillAll() {
    // KillParticle would reorder active_ during this loop, so entries are reset directly and the
    // list is emptied afterwards. The cursor keeps its place.
    for (ParticleRecord* p : active_) {
        p->activePosition = -1;
        system_->DeactivateParticle(p->engineIndex);
    }
    active_.clear();
}
