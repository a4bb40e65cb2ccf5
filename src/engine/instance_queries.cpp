/*
 * Answers questions about an instance's geometry and restarts its animated material frames. The
 * view test first refreshes the world matrix of a moveable instance, since the surfaces' cached
 * world places depend on it, and then goes from a cheap sphere test to the eight box corners. The
 * box and frame functions walk the linked surface list; of the two, the box function also descends
 * into the children.
 */
#include <cmath>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

// Negative means outside. The sphere test compares the result with a radius, so it needs planes
// whose normals have unit length.
float PlaneDistance(const Plane& plane, const Vector3& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

// Stages are matched by address, so another stage with equal contents does not count.
bool MaterialHasStage(const Material& material, const MaterialStage* stage) {
    for (const MaterialStage& s : material.stages) {
        if (&s == stage) {
            return true;
        }
    }
    return false;
}

bool MaterialIsFrameAnimated(const Material& material) {
    for (const MaterialStage& s : material.stages) {
        if (s.frameCount > 1) {
            return true;
        }
    }
    return false;
}

} // namespace

void Instance::SetSecondOrientation(float a, float b, float c) {
    secondOrientation = Vector3{std::fmod(a, kAngleTurn), std::fmod(b, kAngleTurn), std::fmod(c, kAngleTurn)};
    InvalidateWorldMatrices();
}

void Instance::GetSecondOrientation(float* a, float* b, float* c) const {
    if (a != nullptr) {
        *a = secondOrientation.x;
    }
    if (b != nullptr) {
        *b = secondOrientation.y;
    }
    if (c != nullptr) {
        *c = secondOrientation.z;
    }
}

void Instance::Detach() {
    if (parent != nullptr) {
        parent->DetachChild(this);
    }
}

void Instance::GetBoundingBox(Vector3& lo, Vector3& hi) const {
    if ((flags & kFlagMoveable) == 0) {
        for (const MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
            for (const Vector3& corner : surface->corners) {
                // The box only ever grows, so the caller must seed lo with large and hi with small
                // values; otherwise the starting values end up inside the result.
                lo = Vector3{std::fmin(lo.x, corner.x), std::fmin(lo.y, corner.y), std::fmin(lo.z, corner.z)};
                hi = Vector3{std::fmax(hi.x, corner.x), std::fmax(hi.y, corner.y), std::fmax(hi.z, corner.z)};
            }
        }
    }
    for (const Instance* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->GetBoundingBox(lo, hi);
    }
}

int32_t Instance::IsSurfaceVisible(const View& view, MeshSurface* surface) {
    if (surface == nullptr || surface->owner != this) {
        return 0;
    }
    const bool moveable = (flags & kFlagMoveable) != 0;
    // A rebuilt matrix makes every surface's cached world places stale, not only this one's.
    if (moveable && UpdateWorldMatrix(nullptr, nullptr) != 0) {
        for (MeshSurface* s = firstSurface; s != nullptr; s = s->next) {
            s->flags &= ~(MeshSurface::kFlagWorldCenter | MeshSurface::kFlagWorldCorners);
        }
    }
    const Vector3 centre = moveable ? SurfaceWorldCenter(*surface) : surface->center;
    bool straddles = false;
    for (const Plane& plane : view.worldPlanes) {
        const float distance = PlaneDistance(plane, centre);
        // With radius 2, a distance of -3 rejects the surface at once, -1 or 1 crosses the plane
        // and asks for the corner test, and 2 or more lies wholly inside this plane.
        if (distance < -surface->radius) {
            return 0;
        }
        straddles = straddles || distance < surface->radius;
    }
    if (!straddles) {
        return 1;
    }
    Vector3 corners[8];
    for (int k = 0; k < 8; ++k) {
        corners[k] = moveable ? TransformEnginePoint(surface->corners[k], worldMatrix) : surface->corners[k];
    }
    // The test errs towards visible: a box whose corners are outside different planes, but not all
    // outside one, still counts as seen.
    for (const Plane& plane : view.worldPlanes) {
        int outside = 0;
        for (const Vector3& corner : corners) {
            outside += PlaneDistance(plane, corner) < 0.0f ? 1 : 0;
        }
        if (outside == 8) {
            return 0;
        }
    }
    return 1;
}

void Instance::ResetStageFrames(Scene* scene, const MaterialStage* stage) {
    if (scene == nullptr) {
        scene = gEngineRecords.sceneListHead;
    }
    // The library restarts the stage even when no chunk of this instance uses it.
    if (stage != nullptr && scene != nullptr) {
        scene->GetMaterialLib()->RestartStage(stage);
    }
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            if (chunk.material == nullptr) {
                continue;
            }
            if (stage != nullptr ? MaterialHasStage(*chunk.material, stage)
                                 : MaterialIsFrameAnimated(*chunk.material)) {
                // A chunk holds one frame number, so one matching stage sends the whole chunk
                // back.
                chunk.currentFrame = -1;
            }
        }
    }
}
