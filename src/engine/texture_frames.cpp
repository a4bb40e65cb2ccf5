#include <cmath>
#include <cstdint>

#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"

namespace {

// The playback mode is the mode word with bits 4 to 15 ignored.
constexpr uint32_t kModeMask = 0xFFFF000F;

bool Animated(const MaterialStage& stage) {
    return stage.frameCount > 1;
}

// The stage of the material with that index when it exists and is frame-animated; otherwise null.
const MaterialStage* AnimatedStage(const Material* material, int32_t stage) {
    if (material == nullptr || stage < 0 || stage >= material->StageCount()) {
        return nullptr;
    }
    const MaterialStage& s = material->stages[static_cast<size_t>(stage)];
    return Animated(s) ? &s : nullptr;
}

// One step of a chunk's frame f (below the list length) by the stage's playback mode. Returns true when the
// step ran off the end of a once-and-hide run.
bool StepFrame(int32_t& f, int32_t length, uint32_t mode) {
    const int32_t last = length - 1;
    switch (mode & kModeMask) {
    case MaterialStage::kPlaybackLoop:
        f = f >= last ? 0 : f + 1;
        return false;
    case MaterialStage::kPlaybackOnceHold:
        f = f >= last ? f : f + 1;
        return false;
    case MaterialStage::kPlaybackPingPong:
        // The negative half runs back through the frames, since bitmaps are looked up by |f|.
        f = f == last ? -f + 1 : f + 1;
        return false;
    case MaterialStage::kPlaybackOnceHide:
        if (f >= last) {
            f = -1;
            return true;
        }
        ++f;
        return false;
    default:
        return false;
    }
}

// Moves the frames of the instance's chunks that use the material into the second set (f + length, for f
// below the length) or back into the first (f - length, for f at or above it).
void MoveToFrameSet(Instance& instance, const Material* material, int32_t stage, bool second) {
    const MaterialStage* s = AnimatedStage(material, stage);
    if (s == nullptr) {
        return;
    }
    const int64_t length = s->FrameListLength();
    for (MeshSurface* surface = instance.firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            const int64_t f = chunk.currentFrame;
            if (chunk.material != material || (f >= length) == second) {
                continue;
            }
            // In 64 bits, so that no frame overflows on its way.
            const int64_t moved = second ? f + length : f - length;
            if (moved <= INT32_MAX) {
                chunk.currentFrame = static_cast<int32_t>(moved);
            }
        }
    }
}

} // namespace

void Scene::AdvanceMaterialAnimations(float seconds) {
    for (Material* m = materialLib.firstMaterial; m != nullptr; m = m->next) {
        if ((m->flags & Material::kFlagAnimated) == 0) {
            continue;
        }
        for (MaterialStage& stage : m->stages) {
            if (!Animated(stage)) {
                continue;
            }
            if (stage.frameTimer >= stage.frameTime) {
                stage.flags |= MaterialStage::kFlagFrameDue;
                // A frame time of 0 (or a broken one) steps every frame instead of poisoning the timer.
                stage.frameTimer =
                    stage.frameTime > 0.0f ? std::fmod(stage.frameTimer, stage.frameTime) : 0.0f;
            } else {
                stage.flags &= ~MaterialStage::kFlagFrameDue;
                stage.frameTimer += seconds;
            }
        }
    }
}

void Instance::AdvanceTextureFrames() {
    bool hide = false;
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        if ((surface->flags & MeshSurface::kFlagStageFrames) == 0) {
            continue;
        }
        for (MeshChunk& chunk : surface->chunks) {
            if (chunk.material == nullptr) {
                continue;
            }
            // Each animated stage that is due steps the chunk once.
            for (const MaterialStage& stage : chunk.material->stages) {
                if (Animated(stage) && (stage.flags & MaterialStage::kFlagFrameDue) != 0 &&
                    chunk.currentFrame < stage.FrameListLength()) {
                    hide |= StepFrame(chunk.currentFrame, stage.FrameListLength(), stage.playbackMode);
                }
            }
        }
    }
    if (hide) {
        // Hidden the way the game hides an instance, so that a child instance disappears too.
        SetEnabled(0, 2, 0, 0);
    }
}

void Instance::SetTextureFrame(int32_t frame, const Material* material, int32_t stage) {
    const MaterialStage* chosen = AnimatedStage(material, stage);
    if (material != nullptr && chosen == nullptr) {
        return;
    }
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            const MaterialStage* s = chosen;
            if (material == nullptr) {
                s = AnimatedStage(chunk.material, 0);
            } else if (chunk.material != material) {
                s = nullptr;
            }
            if (s != nullptr && frame < s->FrameListLength()) {
                chunk.currentFrame = frame;
            }
        }
    }
}

void Instance::UseFirstFrameSet(const Material* material, int32_t stage) {
    MoveToFrameSet(*this, material, stage, false);
}

void Instance::UseSecondFrameSet(const Material* material, int32_t stage) {
    MoveToFrameSet(*this, material, stage, true);
}

bool MaterialLib::RestartStage(const MaterialStage* stage) {
    if (stage == nullptr) {
        return false;
    }
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        for (MaterialStage& s : material->stages) {
            if (&s == stage) {
                s.frameTimer = 0.0f;
                // On a stage of one frame the bit is the MIP-file flag, not the due mark.
                if (Animated(s)) {
                    s.flags &= ~MaterialStage::kFlagFrameDue;
                }
                return true;
            }
        }
    }
    return false;
}
