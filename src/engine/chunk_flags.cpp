#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"

namespace {

constexpr uint32_t kPerVertexLighting = 0x2;

// The false colour of chunk number c: two bits each of red, green and blue, 64 apart.
uint32_t ChunkCodeColour(int32_t c) {
    const auto code = static_cast<uint32_t>(c);
    const uint32_t red = (code & 3) * 64;
    const uint32_t green = ((code >> 2) & 3) * 64;
    const uint32_t blue = ((code >> 4) & 3) * 64;
    return red << 16 | green << 8 | blue;
}

void PaintChunk(MeshChunk& chunk, uint32_t rgb) {
    if (chunk.buffers.vertexBuffer == nullptr) {
        return;
    }
    MeshSurface::LockBuffers(chunk, MeshSurface::kLockVertices);
    auto* device = static_cast<DeviceVertex*>(chunk.buffers.vertices);
    if (device != nullptr) {
        const int32_t count = std::min(chunk.VertexCount(), chunk.buffers.vertexCount);
        for (int32_t i = 0; i < count; ++i) {
            device[i].diffuse = (device[i].diffuse & 0xFF000000) | rgb;
        }
    }
    MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockVertices);
}

void RelightChunk(MeshChunk& chunk, const View* view) {
    // This relight picks the lighting routine by bit 0 before bit 1: a chunk with both bits is lit per
    // triangle here although the routine chooser prefers per-vertex lighting.
    const uint32_t saved = chunk.flags;
    if ((chunk.flags & MeshChunk::kFlagLightingMask) == MeshChunk::kFlagLightingMask) {
        chunk.flags &= ~kPerVertexLighting;
    }
    chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
    chunk.Relight(view, 1);
    chunk.flags = saved;
}

} // namespace

void Instance::SetChunkFlags(uint32_t set, uint32_t mask, Scene* scene) {
    if (scene == nullptr) {
        scene = gEngineRecords.sceneListHead;
    }
    const bool paint = (set & MeshChunk::kFlagFalseColor) != 0;
    const bool relight = !paint && (mask & MeshChunk::kFlagFalseColor) != 0;
    const View* view = scene != nullptr ? scene->firstView : nullptr;
    // Without a scene the chunks of this call are numbered from 0.
    int32_t localCounter = 0;
    int32_t& counter = scene != nullptr ? scene->colourCodeCounter : localCounter;
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            chunk.flags = set | (chunk.flags & ~mask);
            if (paint) {
                PaintChunk(chunk, ChunkCodeColour(counter));
                ++counter;
            } else if (relight) {
                RelightChunk(chunk, view);
            }
        }
    }
}

void Instance::SetChunkFlagsTree(uint32_t set, uint32_t mask, Scene* scene) {
    for (Instance* i = this; i != nullptr; i = i->nextSibling) {
        i->SetChunkFlags(set, mask, scene);
        if (i->firstChild != nullptr) {
            i->firstChild->SetChunkFlagsTree(set, mask, scene);
        }
    }
}

void Instance::ScrollTextureCoords(const Material* material, int32_t pair, float du, float dv) {
    if (pair != 0 && pair != 1) {
        return;
    }
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        // Only 48-byte vertices carry the pairs scrolled here; a surface with bones takes its coordinates
        // from its deformation.
        if ((surface->flags & MeshSurface::kFlagBones) != 0) {
            continue;
        }
        for (MeshChunk& chunk : surface->chunks) {
            if (chunk.material != material) {
                continue;
            }
            for (MeshVertex& v : chunk.vertices) {
                float& u = pair == 0 ? v.u : v.workU;
                float& w = pair == 0 ? v.v : v.workV;
                u += du;
                w += dv;
            }
            chunk.buffers.bufferFlags |= MeshChunk::kBufferCoordsChanged;
        }
    }
}

void Instance::RegisterAnimatedTree(Scene& scene) {
    AnimationRegistration registration;
    RegisterAnimatedTree(scene, registration);
}

void Instance::RegisterAnimatedTree(Scene& scene, AnimationRegistration& registration) {
    std::vector<Instance*>& slots = scene.animationSlots;
    if (!registration.started) {
        // The slots already taken, and where the first free one is: from here on the table only fills, so
        // the first free slot moves forward and an instance is listed when the set holds it.
        registration.started = true;
        registration.firstFree = slots.size();
        for (size_t k = 0; k < slots.size(); ++k) {
            if (slots[k] != nullptr) {
                registration.listed.insert(slots[k]);
            } else if (registration.firstFree == slots.size()) {
                registration.firstFree = k;
            }
        }
    }
    for (Instance* i = this; i != nullptr; i = i->nextSibling) {
        bool animated = false;
        for (const MeshSurface* s = i->firstSurface; s != nullptr && !animated; s = s->next) {
            animated = (s->flags & MeshSurface::kFlagStageFrames) != 0;
        }
        // The first free slot, unless the instance holds one already; a full table takes no more.
        if (animated && registration.firstFree < slots.size() && registration.listed.insert(i).second) {
            slots[registration.firstFree] = i;
            while (registration.firstFree < slots.size() && slots[registration.firstFree] != nullptr) {
                ++registration.firstFree;
            }
        }
        if (i->firstChild != nullptr) {
            i->firstChild->RegisterAnimatedTree(scene, registration);
        }
    }
}
