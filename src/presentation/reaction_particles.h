#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Scene;
struct ParticleSystem;
struct SurfaceReaction;

// One particle of a reaction, beside its engine particle of the same index.
struct ParticleRecord {
    int32_t engineIndex = 0;
    int32_t activePosition = -1; // in the active list; -1 inactive
    float birth = 0.0f;          // s
    float death = 0.0f;          // s
    float life = 0.0f;           // duration x (1 + 0.2 r), s
    float attackEnd = 0.0f;      // s of age
    float sustainEnd = 0.0f;
    float envelopeEnd = 0.0f;
    float inverseAttack = 0.0f; // 1 / attack part, 0 when it is zero
    float inverseDecay = 0.0f;
    float maxAlpha = 0.0f; // 0..254
    float start[3] = {};   // m, world
    float velocity[3] = {};
    int32_t flow = -1; // -1 none, 0..103 the emitting car's sphere, 104 every car's
    float direction[3] = {0.0f, 1.0f, 0.0f};
    // The ground's normal under the particle; for rain the drop's velocity class 0..15 in [0].
    float normal[3] = {0.0f, 1.0f, 0.0f};
    uint32_t colour = 0x00FFFFFF;
    float planeOffset = 0.0f; // sparks: normal . point of the ground plane
    float sizeFactor = 1.0f;  // 1 + 0.2 r; SPRAY: the emission speed (m/s)
    // Mark quads: the starting alpha level of each end (0..1).
    float startLevel = 0.0f;
    float endLevel = 0.0f;
};

// The engine particle system of one reaction with its particle records in a fixed ring: emitting takes the
// record at the ring cursor, reusing a live particle when the ring comes round, so nothing is allocated
// once the session runs. Owned by SpecialFX beside the reaction of the same index. Main thread only.
class ReactionParticles {
public:
    ReactionParticles() = default;
    ReactionParticles(const ReactionParticles&) = delete;
    ReactionParticles& operator=(const ReactionParticles&) = delete;
    ReactionParticles(ReactionParticles&& other) noexcept;
    ReactionParticles& operator=(ReactionParticles&& other) noexcept;
    ~ReactionParticles();

    // Creates the system "Reaction%02d" of capacity particles in the scene, with the records and their
    // random life, envelope, alpha, direction, class and size. A failure is traced and leaves capacity 0
    // (no system, no records); so does a capacity of 0 or less. True when created.
    bool Create(Scene* scene, const SurfaceReaction& reaction, int32_t capacity);
    // Frees the records and deletes the system from its scene.
    void Release();

    // The record at the ring cursor, activated when it was not; the cursor moves on. Null without capacity.
    ParticleRecord* NextParticle();
    // Activates record i (0 .. capacity - 1) in place, for systems drawn from a ring of their own (marks).
    ParticleRecord* ActivateRecord(int32_t i);
    void KillParticle(ParticleRecord& record);
    void KillAll();

    int32_t Capacity() const { return capacity_; }
    int32_t ActiveCount() const { return static_cast<int32_t>(active_.size()); }
    ParticleRecord& Active(int32_t i) { return *active_[static_cast<size_t>(i)]; }
    ParticleRecord& Record(int32_t i) { return records_[static_cast<size_t>(i)]; }
    ParticleSystem* System() const { return system_; }

private:
    Scene* scene_ = nullptr;
    ParticleSystem* system_ = nullptr; // the scene's list holds it; Release deletes it
    int32_t capacity_ = 0;
    int32_t cursor_ = 0;
    std::vector<ParticleRecord> records_;
    std::vector<ParticleRecord*> active_; // reserved to the capacity
};
