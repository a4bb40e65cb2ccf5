#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mesh_surface.h"
#include "engine/perf_timer.h"

struct Animation;

// One animation playing on a mesh surface (or on an instance): the surface's bones copied at creation, each
// bound to the animation channel of its name, posed from the animation's keys by the track's own timer.
// The surface's (or instance's) track list owns it; the animation belongs to its scene. Engine thread only;
// the per-frame calls (Update, Apply, SetFrame) allocate nothing.
//
// Lifecycle: created stopped at key 0 and playing once; Resume makes it pending, the next Update starts its
// timer and it runs until its length, where a play-once track stops holding its last pose and a looping
// one starts again from key 0.
struct AnimationTrack {
    static constexpr uint32_t kFlagStartPending = 0x1000;
    static constexpr uint32_t kFlagStopped = 0x2000;
    // Cleared with the others by Reset, Stop and Resume; nothing sets it.
    static constexpr uint32_t kFlagReserved = 0x4000;
    static constexpr uint32_t kFlagRunning = 0x8000;
    static constexpr uint32_t kFlagPosed = 0x10000; // the bones hold a pose the deformation must show
    static constexpr uint32_t kFlagPlayOnce = 0x20000;

    // Play once, no bones, a timer on the performance counter.
    AnimationTrack();
    ~AnimationTrack() { Clear(); }
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // Poses every bone that has a channel at time seconds (clamped to 0 .. length), blending the two keys
    // around it: the rotation by spherical interpolation, the position linearly. Key k = time / length x
    // the max key count, truncated; the next key is k + 1, and at the last key (or past it) both are the
    // last key. A channel with fewer keys than the animation's largest count clamps both indices to its own
    // last key; a channel without keys, and a bone whose channel the animation does not have, keep the
    // bone's matrix. Sets kFlagPosed and marks the surface's instance for a matrix update. Nothing without an
    // animation or when it has no keys (max key count 0 or length 0).
    void Apply(MeshSurface* surface, float time);
    // The key index becomes key (the last key when key is at or past the max key count, 0 when negative)
    // and every bone with a channel takes that key's rotation and position unblended; kFlagPosed; the
    // instance is marked. Nothing without keys, as Apply.
    void SetFrame(MeshSurface* surface, int32_t key);
    // Stopped at key 0 with the timer restarted and time 0.
    void Reset();
    // Pending: the next Update starts it. The time a paused timer spent paused is counted as paused.
    void Resume();
    // Stopped where it is; the timer is paused.
    void Stop();
    // Loops from now on (clears play once) and resumes.
    void StartLooping();
    // Pause and go on (the configuration tool's engine): a running track stops where it is, its timer
    // paused (Stop). Any other loses kFlagStartPending, kFlagStopped and kFlagPosed; when its timer is
    // paused it runs again from where it stopped (the time paused is not counted), otherwise (new or
    // reset) it is made pending and the next Update starts it from key 0.
    void TogglePause();
    // Starts a pending track, reads the running time and, at the length, stops a play-once track or starts a
    // looping one again; then Apply. Nothing without an animation with keys, or when not running.
    void Update(MeshSurface* surface);
    // Frees the timer and the bone records.
    void Clear();

    // The matrix of bone i of this track, or null when the track has no such bone.
    const Matrix4* BoneMatrix(uint32_t i) const { return i < bones.size() ? &bones[i].matrix : nullptr; }

    std::unique_ptr<PerfTimer> timer; // owned, performance counter
    uint32_t flags = kFlagPlayOnce;
    int32_t keyIndex = 0;
    float time = 0.0f; // s into the animation
    int32_t boneCount = 0;
    // Copies of the surface's bones; channel (low byte) is the index of the animation channel of the same
    // name, or MeshBone::kNoChannel.
    std::vector<MeshBone> bones;
    Animation* animation = nullptr; // not owned
    AnimationTrack* next = nullptr;
};

// Frees a list of tracks and empties it.
void FreeAnimationTracks(AnimationTrack*& first);
// Appends a track at the tail of a list.
void AppendAnimationTrack(AnimationTrack*& first, AnimationTrack* track);
