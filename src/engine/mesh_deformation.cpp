/*
 * Deforms a surface by morphing it towards another surface and by moving its vertices with bone
 * matrices. StartMorph sets the goal and direction; each UpdateDeformation then advances the morph
 * clock, picks the posing track, writes the resulting vertices to the device buffers and refits
 * the bounding box. The stored vertices stay as they are, so every update starts from the
 * undeformed shape. A morph runs only while one of the two direction flags is set.
 */
#include <algorithm>
#include <cmath>

#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

// Seconds of the last frame of the view's scene (the current scene without a view).
float FrameSeconds(const View* view) {
    // Without any scene the step is 0, so a morph clock stands still.
    const Scene* scene =
        view != nullptr && view->scene != nullptr ? view->scene : gEngineRecords.sceneListHead;
    return scene != nullptr ? scene->frameTime : 0.0f;
}

// The track whose bones pose the surface: the last one posed, else (while only a morph runs) the first with
// an animation; null when neither exists.
const AnimationTrack* PosingTrack(const AnimationTrack* first, bool& posed) {
    const AnimationTrack* found = nullptr;
    const AnimationTrack* fallback = nullptr;
    for (const AnimationTrack* track = first; track != nullptr; track = track->next) {
        if (track->animation == nullptr) {
            continue;
        }
        fallback = fallback != nullptr ? fallback : track;
        if ((track->flags & AnimationTrack::kFlagPosed) != 0) {
            found = track;
        }
    }
    posed = found != nullptr;
    return found != nullptr ? found : fallback;
}

} // namespace

int32_t MeshSurface::StartMorph(MeshSurface* target, float duration, int32_t mode, bool forward) {
    // The duration later divides the clock, so zero, negative and non-finite values are refused
    // here.
    if (target == nullptr || target == this || !std::isfinite(duration) || !(duration > 0.0f)) {
        return kEngineError;
    }
    if (morph == nullptr) {
        morph = new MorphState;
    }
    morph->target = target;
    morph->duration = duration;
    morph->mode = mode;
    // An existing state keeps its clock, so a morph can be reversed midway. A clock of 0.8 with a
    // new duration of 0.5 becomes 0.5.
    morph->time = std::clamp(morph->time, 0.0f, duration);
    flags = (flags & ~(kFlagMorphForward | kFlagMorphBackward)) |
            (forward ? kFlagMorphForward : kFlagMorphBackward);
    return kEngineOk;
}

void MeshSurface::FreeAnimationState() {
    FreeAnimationTracks(firstTrack);
    delete morph;
    morph = nullptr;
    flags &= ~(kFlagMorphForward | kFlagMorphBackward);
}

void MeshSurface::UpdateDeformation(const View* view) {
    // The engine installs its routines when it starts; before that nothing is drawn either.
    const TransformRoutines* routines = gEngineRecords.transformRoutines;
    if (routines == nullptr) {
        return;
    }
    constexpr uint32_t kMorphing = kFlagMorphForward | kFlagMorphBackward;
    // Sampled before the clock moves: when the step below ends the morph, this call still writes
    // the final shape once.
    bool morphing = morph != nullptr && morph->target != nullptr && (flags & kMorphing) != 0;
    if (morphing) {
        const float step = FrameSeconds(view);
        morph->time += (flags & kFlagMorphForward) != 0 ? step : -step;
        // Past the end, rewind jumps to 0 and stops, while hold stays at the goal with its flag
        // set. Other modes turn back: with duration 2, clock 1.9 and step 0.2, the clock is set to
        // 2 and the next such step gives 1.8.
        if (morph->time > morph->duration) {
            if (morph->mode == MorphState::kModeRewind) {
                morph->time = 0.0f;
                flags &= ~kMorphing;
            } else {
                morph->time = morph->duration;
                if (morph->mode != MorphState::kModeHold) {
                    flags = (flags & ~kMorphing) | kFlagMorphBackward;
                }
            }
        } else if (morph->time < 0.0f) {
            morph->time = 0.0f;
            flags &= ~kMorphing;
        }
    }
    bool posed = false;
    const AnimationTrack* track = PosingTrack(firstTrack, posed);
    // A track that is merely the fallback does not count as a pose; without a morph the buffers
    // stay untouched.
    if (!posed && !morphing) {
        return;
    }
    // Runs from 0 (own shape) to 1 (goal): clock 0.5 of duration 2 gives 0.25.
    const float blend = morphing ? morph->time / morph->duration : 0.0f;
    const bool withBones = !bones.empty();
    // The box starts inside out so that the first vertex sets both ends.
    float lo[3] = {kBoundsStart, kBoundsStart, kBoundsStart};
    float hi[3] = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
    bool moved = false;
    for (size_t c = 0; c < chunks.size(); ++c) {
        MeshChunk& chunk = chunks[c];
        // The morph blends in mesh coordinates, before the bone moves the vertex.
        const std::vector<MeshVertex>* goals =
            morphing && c < morph->target->chunks.size() ? &morph->target->chunks[c].vertices : nullptr;
        LockBuffers(chunk, kLockVertices);
        auto* device = static_cast<DeviceVertex*>(chunk.buffers.vertices);
        // The smaller of the two counts bounds the device writes. Without a device buffer it is 0,
        // yet the loop still runs to measure the box.
        const size_t deviceCount =
            device != nullptr
                ? std::min(chunk.vertices.size(), static_cast<size_t>(std::max(chunk.buffers.vertexCount, 0)))
                : 0;
        for (size_t i = 0; i < chunk.vertices.size(); ++i) {
            const MeshVertex& v = chunk.vertices[i];
            Vector3 source = v.position;
            // Vertices are paired by index; those beyond the end of the target's chunk keep their
            // own position.
            if (goals != nullptr && i < goals->size()) {
                const Vector3& goal = (*goals)[i].position;
                source =
                    Vector3{source.x + (goal.x - source.x) * blend, source.y + (goal.y - source.y) * blend,
                            source.z + (goal.z - source.z) * blend};
            }
            Vector3 position = source;
            // Normals are not blended by the morph; only a bone matrix turns them.
            Vector3 normal = v.normal;
            // A surface without bones follows matrix 0 as a whole. With no matrix the vertex keeps
            // its blended position.
            const Matrix4* m = track != nullptr ? track->BoneMatrix(withBones ? v.Bone() : 0) : nullptr;
            if (m != nullptr) {
                routines->TransformPoint(source, position, *m);
                routines->TransformVector(v.normal, normal, *m);
            }
            const float p[3] = {position.x, position.y, position.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            moved = true;
            if (i < deviceCount) {
                DeviceVertex& out = device[i];
                out.x = position.x;
                out.y = position.y;
                out.z = position.z;
                out.nx = normal.x;
                out.ny = normal.y;
                out.nz = normal.z;
                out.tex[0][0] = v.u;
                out.tex[0][1] = v.v;
            }
        }
        if (device != nullptr) {
            // Lighting comes after the loop has written positions and normals, and before the
            // buffer is unlocked.
            chunk.LightVertices(view, 1);
            // The device holds the positions now: nothing may copy the undeformed ones over them.
            flags |= kFlagVerticesPlaced;
        }
        UnlockBuffers(chunk, kLockVertices);
    }
    // With no vertices the box is still inside out and must not be stored.
    if (moved) {
        SetBox(lo, hi, 1);
    }
}
