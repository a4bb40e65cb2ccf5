#pragma once

#include <cstdint>

#include "track/mark_sets.h"

class SpecialFX;
struct SurfaceReaction;

// One emission asked of a reaction's particles: spray behind a wheel, a puff of smoke, dust or flame, or a
// shower of sparks, with everything the particle system needs to place it. The vehicle effects queue them
// on the effects tick; the particle systems take them from the queue.
struct ReactionRequest {
    static constexpr int32_t kSpray = 0;
    static constexpr int32_t kPuff = 1;
    static constexpr int32_t kSparks = 2;
    // The flow value of a puff that every car's flow sphere pushes.
    static constexpr int32_t kFlowEveryCar = 104;

    const SurfaceReaction* reaction = nullptr; // owned by SpecialFX
    int32_t shape = kSpray;
    float time = 0.0f;      // s, session time (replay time during playback)
    float position[3] = {}; // m, world
    float velocity[3] = {}; // m/s, world
    float intensity = 0.0f; // 0..1: spray and puffs
    int32_t patch = -1;     // height-tree patch hint under the point, -1 none
    // -1 no flow, 0..103 the emitting car's flow sphere only, kFlowEveryCar every car's.
    int32_t flow = -1;
    uint8_t onGround = 0; // a puff whose bottom stays on the ground while it grows
    int32_t count = 0;    // sparks
    int32_t spread = 0;   // sparks: position spread / 128 m, velocity spread / 64 m/s
};

// The requests of the session, oldest first, in a fixed ring: asking never allocates, and when the ring is
// full the oldest request gives way.
class ReactionQueue {
public:
    static constexpr int32_t kCapacity = 2048;

    void Push(const ReactionRequest& request);
    int32_t Count() const { return count_; }
    // Request i, 0 the oldest held.
    const ReactionRequest& At(int32_t i) const;
    void Clear();

private:
    ReactionRequest requests_[kCapacity];
    int32_t first_ = 0;
    int32_t count_ = 0;
};

// The mark sets of the current surfaces: each kind's quads go to the first reaction of that kind.
class SurfaceMarkSets final : public MarkSets {
public:
    explicit SurfaceMarkSets(SpecialFX& fx) : fx_(fx) {}
    void Clear(int32_t kind) override;
    void AddSegment(int32_t kind, const MarkPoint& start, const MarkPoint& end) override;

private:
    SpecialFX& fx_;
};
