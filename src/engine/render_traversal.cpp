/*
 * Turns a scene into queued mesh chunks and has the device draw them, view by view.
 * BuildRenderLists must have compiled one record per material first; those records hold the draw
 * state and the queues. Scene::Render does the once-a-frame work and then runs its views. An
 * active view empties the shared queues, walks the instance trees and visibility groups, culls
 * surfaces and pushes the chunks of visible ones, and the device draws the queues before the next
 * view reuses them. Surface flags remember placed vertices, lighting and world-space bounds, so
 * later views can skip that work until a matrix is rebuilt.
 */
#include <algorithm>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"

namespace {

// Stage types as the compilation reads them; the surface bit belongs to the mesh code.
constexpr uint32_t kStageTypeModifiers = MaterialStage::kTypeSurfaceBit;

// Material flag of two-sided materials: the record draws them without culling.
constexpr uint32_t kMaterialNoCull = 0x800;

// Reads the verdict the cull tests left in the surface flags, so it must run after them. A surface
// that straddles a plane counts as visible.
bool IsVisible(uint32_t surfaceFlags) {
    return (surfaceFlags & (MeshSurface::kFlagInView | MeshSurface::kFlagPartlyInside)) != 0;
}

// Culls a surface of a moveable (or animated) instance where the instance's matrix puts it. The cull centre
// of every surface is the first surface's; world centre and corners are kept until the matrix changes.
void CullByWorldCenter(const Instance& instance, const View& view, MeshSurface& surface) {
    if ((surface.flags & MeshSurface::kFlagWorldCenter) == 0) {
        surface.worldCenter = TransformEnginePoint(instance.firstSurface->center, instance.worldMatrix);
        surface.flags |= MeshSurface::kFlagWorldCenter;
    }
    surface.CullAgainstView(view, surface.worldCenter);
    // Corners matter only when the first test leaves the surface straddling, so the eight
    // transforms are put off until then. TestFrustum then settles the verdict in the same flags.
    if ((surface.flags & MeshSurface::kFlagPartlyInside) != 0) {
        if ((surface.flags & MeshSurface::kFlagWorldCorners) == 0) {
            for (int k = 0; k < 8; ++k) {
                surface.worldCorners[k] = TransformEnginePoint(surface.corners[k], instance.worldMatrix);
            }
            surface.flags |= MeshSurface::kFlagWorldCorners;
        }
        surface.TestFrustum(view, surface.worldCorners);
    }
}

// The per-frame lighting work of a moving surface: its omni lights and its half vector.
void PrepareSurfaceLighting(Scene& scene, Instance& instance, const View* view, MeshSurface& surface) {
    // The first chunk's flag answers for the whole surface, and a surface without chunks collects
    // no lights.
    if (!surface.chunks.empty() && (surface.chunks.front().flags & MeshChunk::kFlagSceneLights) != 0) {
        scene.CollectSurfaceLights(&instance, &surface, &instance.worldMatrix);
    }
    if ((surface.flags & MeshSurface::kFlagNeedsHalfVector) != 0) {
        surface.ComputeHalfVector(view);
    }
}

// Renders every top-level instance of a list that is not hidden.
void RenderList(Scene* scene, View* view, Instance* first) {
    // RenderTree does not step to the siblings of an instance without a parent, so the top level
    // is walked here.
    for (Instance* instance = first; instance != nullptr; instance = instance->nextSibling) {
        if ((instance->flags & Instance::kFlagHidden) == 0) {
            instance->RenderTree(scene, view);
        }
    }
}

// Sphere test, then the box test when the sphere straddles a plane; true when the group is (partly) seen.
bool CullGroup(VisGroup& group, const View& view) {
    uint32_t state = group.CullSphere(view);
    // The box verdict replaces the sphere's, so a group whose sphere straddles a plane can still
    // be rejected.
    if (state == VisGroup::kStatePartial) {
        state = group.CullBox(view);
    }
    return (state & (VisGroup::kStateInside | VisGroup::kStatePartial)) != 0;
}

// Draws the groups that pass the cull test, or all non-storage groups when the view carries
// kFlagAllGroups. The test runs in both cases, but its result then no longer decides.
void RenderDynamicGroups(Scene* scene, View* view) {
    const bool all = (view->flags & View::kFlagAllGroups) != 0;
    for (VisGroup* group = scene->firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage()) {
            continue;
        }
        const bool seen = CullGroup(*group, *view);
        if ((seen || all) && !group->IsEmpty()) {
            RenderList(scene, view, group->firstInstance);
        }
    }
}

// True when an earlier link of the list already names the group (each linked group is drawn once).
bool LinkedBefore(const GroupNameNode* first, const GroupNameNode* node) {
    // Scans from the head of the list up to the node itself, so the first link to a group is the
    // one that draws it.
    for (const GroupNameNode* earlier = first; earlier != node; earlier = earlier->next) {
        if (earlier->target == node->target) {
            return true;
        }
    }
    return false;
}

// Draws the group the camera is in without culling it, then the groups it links to if they pass
// the cull test. Links are followed one level deep: the links of a linked group are not read. With
// no camera group, it falls back to culling every group.
void RenderLinkedGroups(Scene* scene, View* view) {
    VisGroup* cameraGroup = scene->FindCameraGroup(view);
    if (cameraGroup == nullptr) {
        scene->cameraGroup = nullptr;
        RenderDynamicGroups(scene, view);
        return;
    }
    RenderList(scene, view, cameraGroup->firstInstance);
    for (GroupNameNode* node = cameraGroup->linkNames; node != nullptr; node = node->next) {
        auto* linked = static_cast<VisGroup*>(node->target);
        // An unresolved link names no group; a link back to the camera group or a repeated one would queue
        // the same chunks twice and crowd others out of their queues.
        if (linked == nullptr || linked == cameraGroup || LinkedBefore(cameraGroup->linkNames, node)) {
            continue;
        }
        if (CullGroup(*linked, *view)) {
            RenderList(scene, view, linked->firstInstance);
        }
    }
}

} // namespace

// Later steps override earlier ones, so their order matters. For example, a base stage with
// colorOp 3 starts with colour mode 3 and alpha mode 4; a blended material turns the alpha mode
// into 2, a keyed stage then into 3, and the factor flag finally makes the colour mode 6.
void RenderRecord::Compile(Material& material, int32_t deviceStageCount) {
    flags = kFlagGouraud;
    for (StageStates& stage : stages) {
        stage = StageStates{};
    }
    // A negative reference count becomes 0, since the cast to size_t below would turn it into a
    // huge size.
    queueCapacity = std::max(material.referenceCount, 0);
    queuedCount = 0;
    queue.assign(static_cast<size_t>(queueCapacity), RenderEntry{});

    // A record holds eight stage blocks, so stages beyond the eighth are not compiled.
    const int32_t stageCount = std::min(material.StageCount(), 8);
    for (int32_t k = 0; k < stageCount; ++k) {
        MaterialStage& source = material.stages[static_cast<size_t>(k)];
        StageStates& states = stages[k];
        const uint32_t type = source.type & ~kStageTypeModifiers;
        // The dynamic bit is dropped for this comparison only, so fixed and dynamic reflection
        // stages compile alike.
        if ((type & ~MaterialStage::kTypeDynamic) == MaterialStage::kTypeReflection) {
            states.colorMode = 8;
            states.alphaMode = 1;
            states.coordIndex = 1;
            source.texCoordSet = 1;
        } else if (type == MaterialStage::kTypeBase) {
            // A stage that starts a further pass of a multi-pass material replaces what is under it.
            if (k >= 1 && deviceStageCount > 0 && k % deviceStageCount == 0) {
                // With two device stages, k = 2, 4 and 6 land here; with one, every k from 1 on.
                // The test for a positive count also guards the modulo against division by zero.
                states.colorMode = 1;
                states.alphaMode = 2;
            } else {
                // Rows are indexed by colorOp and give the colour mode and alpha mode: colorOp 5
                // yields 9 and 4. Row 0 is never read, and a value outside 1 to 7 keeps the
                // defaults, 7 and 0.
                static constexpr int32_t kByColorOp[8][2] = {{-1, -1}, {1, 2}, {2, 2},  {3, 4},
                                                             {4, 2},   {9, 4}, {10, 4}, {11, 4}};
                if (source.colorOp >= 1 && source.colorOp <= 7) {
                    states.colorMode = kByColorOp[source.colorOp][0];
                    states.alphaMode = kByColorOp[source.colorOp][1];
                }
            }
            states.coordIndex = source.texCoordSet;
        } else if (type == MaterialStage::kTypeAlphaImage) {
            // The flag word belongs to the whole record, so one alpha image stage makes every
            // stage of the material draw blended.
            flags |= kFlagBlend;
            states.colorMode = 2;
            states.alphaMode = 2;
            states.coordIndex = 0;
        }

        if ((material.flags & kMaterialNoCull) != 0) {
            flags |= kFlagNoCull;
        }
        if ((material.flags & Material::kFlagSpecular) != 0) {
            flags |= kFlagSpecular;
        }
        if ((source.flags & (MaterialStage::kFlagMipFiles | MaterialStage::kFlagMipGenerated)) != 0) {
            states.mipFilter = 1;
        }
        // Must follow the type branches, because it replaces the alpha mode they chose.
        if ((material.flags & Material::kFlagBlended) != 0) {
            flags |= kFlagBlend;
            states.alphaMode = 2;
        }
        // Comes after the blend step so that a keyed stage of a blended material ends with alpha
        // mode 3, while the record keeps both the blend and the alpha test flag.
        if ((source.flags & MaterialStage::kFlagKeyed) != 0) {
            flags |= kFlagAlphaTest;
            states.alphaMode = 3;
        }
        if ((source.flags & MaterialStage::kFlagModulateFactor) != 0) {
            states.colorMode = 6;
        }
        // Clamp wins when a stage has both the clamp and the mirror flag; with neither, the
        // texture wraps.
        states.addressU = (source.flags & MaterialStage::kFlagClampU) != 0    ? 1
                          : (source.flags & MaterialStage::kFlagMirrorU) != 0 ? 2
                                                                              : 0;
        states.addressV = (source.flags & MaterialStage::kFlagClampV) != 0    ? 1
                          : (source.flags & MaterialStage::kFlagMirrorV) != 0 ? 2
                                                                              : 0;
    }
}

void RenderRecord::Destruct() {
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    std::vector<RenderEntry>().swap(queue);
    queueCapacity = 0;
    queuedCount = 0;
}

void BuildRenderLists(MaterialLib& library, std::vector<RenderRecord> (&lists)[4], int32_t deviceStageCount) {
    int32_t counts[4] = {};
    // First pass: numbers the materials within their lists and counts them. Three materials
    // falling in lists 0, 2 and 0 get the indices 0, 0 and 1, and the counts become 2, 0, 1, 0.
    for (Material* m = library.firstMaterial; m != nullptr; m = m->next) {
        m->renderIndex = counts[MaterialLib::ListOf(m->flags)]++;
    }
    for (int l = 0; l < 4; ++l) {
        // Each list gets its final size before anything is compiled, so records do not move
        // afterwards. The swap also frees the old records together with their queues.
        std::vector<RenderRecord>(static_cast<size_t>(counts[l])).swap(lists[l]);
    }
    for (Material* m = library.firstMaterial; m != nullptr; m = m->next) {
        lists[MaterialLib::ListOf(m->flags)][static_cast<size_t>(m->renderIndex)].Compile(*m,
                                                                                          deviceStageCount);
    }
}

// Pushes each chunk into its material's record and marks stale buffers for refilling. The surface
// should have passed culling already, as nothing here tests visibility. Shadow objects leave
// before any flag is touched.
void MeshSurface::Queue(Scene* scene, Instance* instance) {
    if ((flags & kFlagShadowObject) != 0) {
        return;
    }
    for (MeshChunk& chunk : chunks) {
        Material* material = chunk.material;
        if (scene != nullptr && material != nullptr) {
            std::vector<RenderRecord>& list = scene->renderLists[MaterialLib::ListOf(material->flags)];
            // A material whose list changed since the records were built has no record there to take it.
            const int32_t index = material->renderIndex;
            if (index >= 0 && index < static_cast<int32_t>(list.size())) {
                // The result is ignored: a full queue drops the chunk for this view, and the
                // buffer flags below are updated all the same.
                list[static_cast<size_t>(index)].Push(instance, this, &chunk, material);
            }
        }
        // A clear surface flag means the chunk's buffers hold old data, so their filled or lit
        // mark is removed too.
        if ((flags & kFlagVerticesPlaced) == 0) {
            chunk.buffers.bufferFlags &= ~MeshChunk::kBufferFilled;
        }
        if ((flags & kFlagLit) == 0) {
            chunk.buffers.bufferFlags &= ~MeshChunk::kBufferLit;
        }
    }
    // Set after the loop so that every chunk sees the old flags. The next view that queues this
    // surface then leaves the buffers as they are, unless something clears the flags in between.
    flags |= kFlagVerticesPlaced | kFlagLit;
}

// Renders this instance and its subtree. The walk goes on to siblings only when the instance has a
// parent, so calling it on a first child covers all the children, while a top-level call stays
// with one instance.
void Instance::RenderTree(Scene* scene, View* view) {
    const uint32_t engineMask = gEngineRecords.visibilityMask;
    for (Instance* i = this; i != nullptr; i = i->parent != nullptr ? i->nextSibling : nullptr) {
        // A mask of 0 always passes. Otherwise the view and the engine must both have every bit of
        // it: mask 0x6 against a view mask of 0x2 leaves 0x2 and fails. A failed test ends this
        // walk.
        if (i->visibilityMask != 0 &&
            (view->visibilityMask & i->visibilityMask & engineMask) != i->visibilityMask) {
            return;
        }
        // The parent goes first, so its world matrix has been updated before its children are
        // rendered. A disabled instance queues nothing itself, but its children are still visited.
        i->Render(scene, view);
        if (i->firstChild != nullptr) {
            i->firstChild->RenderTree(scene, view);
        }
    }
}

void Instance::Render(Scene* scene, View* view) {
    // Done before the disabled test, so a disabled instance's matrix is still updated.
    const bool rebuilt = UpdateWorldMatrix(view, nullptr) != 0;
    if ((flags & kFlagDisabled) != 0) {
        return;
    }
    if (animationTracks != nullptr) {
        UpdateAnimationTracks(scene);
    }
    for (MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        // A new matrix makes the kept world centre, corners and lighting stale. Clearing the flags
        // makes the cull and lighting steps work them out again when they are next needed.
        if (rebuilt) {
            surface->flags &=
                ~(MeshSurface::kFlagWorldCorners | MeshSurface::kFlagLit | MeshSurface::kFlagWorldCenter);
        }
        if ((surface->flags & MeshSurface::kFlagMorphTarget) != 0) {
            continue;
        }
        if (surface->firstTrack != nullptr) {
            RenderAnimatedSurface(scene, view, surface);
        } else {
            RenderSurface(scene, view, surface);
        }
    }
}

void Instance::RenderSurface(Scene* scene, View* view, MeshSurface* surface) {
    // The centre and corners of an instance that cannot move are used directly as world
    // coordinates; a moveable one needs them put through its matrix.
    if ((flags & kFlagMoveable) == 0) {
        surface->CullAgainstView(*view, surface->center);
        if ((surface->flags & MeshSurface::kFlagPartlyInside) != 0) {
            surface->TestFrustum(*view, surface->corners);
        }
    } else {
        CullByWorldCenter(*this, *view, *surface);
    }
    if (!IsVisible(surface->flags)) {
        return;
    }
    if ((flags & kFlagMoveable) == 0) {
        // Relighting waits until the surface is first seen, and clearing the flag afterwards keeps
        // it from being repeated for each view.
        if ((surface->flags & MeshSurface::kFlagRelight) != 0) {
            for (MeshChunk& chunk : surface->chunks) {
                chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
                chunk.Relight(view, 1);
            }
            surface->flags &= ~MeshSurface::kFlagRelight;
        }
    } else if ((surface->flags & (MeshSurface::kFlagLit | MeshSurface::kFlagShadowObject)) == 0) {
        // Queue sets kFlagLit afterwards, so this work is not repeated for further views until a
        // rebuilt matrix clears the flag.
        PrepareSurfaceLighting(*scene, *this, view, *surface);
    }
    surface->Queue(scene, this);
}

void Instance::RenderAnimatedSurface(Scene* scene, View* view, MeshSurface* surface) {
    // Animation comes before the matrix update, and both before culling, so that the surface is
    // tested where this frame puts it.
    surface->UpdateAnimations();
    UpdateWorldMatrix(view, surface);
    // Deformed vertices serve every view of the frame; child views reuse them.
    if (view->parent == nullptr) {
        surface->UpdateDeformation(view);
    }
    CullByWorldCenter(*this, *view, *surface);
    if (!IsVisible(surface->flags)) {
        return;
    }
    if ((surface->flags & MeshSurface::kFlagLit) == 0) {
        PrepareSurfaceLighting(*scene, *this, view, *surface);
    }
    surface->Queue(scene, this);
}

// Relights every surface at once, seen or not, and clears the flag so that RenderSurface does not
// do it again. Siblings are followed by the same rule as in RenderTree.
void Instance::RelightTree(const View* view) {
    for (Instance* i = this; i != nullptr; i = i->parent != nullptr ? i->nextSibling : nullptr) {
        for (MeshSurface* surface = i->firstSurface; surface != nullptr; surface = surface->next) {
            for (MeshChunk& chunk : surface->chunks) {
                chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
                chunk.Relight(view, 1);
            }
            surface->flags &= ~MeshSurface::kFlagRelight;
        }
        if (i->firstChild != nullptr) {
            i->firstChild->RelightTree(view);
        }
    }
}

void View::Render(Scene* drawnScene) {
    if (drawnScene == nullptr) {
        return;
    }
    if ((flags & kFlagActive) != 0) {
        // The queues belong to the scene and are shared by its views; without the reset, chunks of
        // the previous view would be drawn again here.
        drawnScene->ResetRenderQueues();
        if (renderCallback != nullptr) {
            renderCallback(userData);
        }
        UpdateWorldPlanes();
        UpdateProjection(kAllParts);
        // Instances outside any group are walked whatever group method the scene uses.
        RenderList(drawnScene, this, drawnScene->firstInstance);
        switch (drawnScene->settings & Scene::kGroupMethodMask) {
        case Scene::kSettingDynamic:
            RenderDynamicGroups(drawnScene, this);
            break;
        case Scene::kSettingLinkSingle:
            RenderLinkedGroups(drawnScene, this);
            break;
        default:
            break;
        }
        // Needs the finished queues, and must run before a child or the next view resets them.
        gGfxDevice.DrawViewMaterials(drawnScene, this);
        gGfxDevice.DrawViewOverlays(drawnScene, this);
        if ((flags & kFlagParticles) != 0) {
            for (ParticleSystem* system = drawnScene->firstParticleSystem; system != nullptr;
                 system = system->next) {
                system->Render(drawnScene, this);
            }
        }
    }
    // Stands outside the active test, so an inactive view still renders its child. An active child
    // sets its own projection, which is why this view's is updated again afterwards.
    if (firstChild != nullptr) {
        firstChild->Render(drawnScene);
        UpdateProjection(kAllParts);
    }
}

void Scene::ResetRenderQueues() {
    for (std::vector<RenderRecord>& list : renderLists) {
        for (RenderRecord& record : list) {
            // Resetting the count is enough: old entries stay in place and are overwritten, and
            // nothing is freed or allocated.
            record.queuedCount = 0;
        }
    }
}

// Covers grouped and ungrouped instances alike, and uses the scene's first view for all of them.
void Scene::RelightAll() {
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        for (Instance* instance = group->firstInstance; instance != nullptr;
             instance = instance->nextSibling) {
            instance->RelightTree(firstView);
        }
    }
    for (Instance* instance = firstInstance; instance != nullptr; instance = instance->nextSibling) {
        instance->RelightTree(firstView);
    }
}

void Scene::AdvanceTextureAnimations(float seconds) {
    for (Bitmap2D* array = materialLib.firstBitmapArray; array != nullptr; array = array->next) {
        // A frame count of 0 or less still stands for one bitmap, so the head of the array is
        // always looked at.
        const int32_t frames = array->frameCount > 0 ? array->frameCount : 1;
        for (int32_t i = 0; i < frames; ++i) {
            Texture* texture = array[i].texture;
            if (texture != nullptr && (texture->flags & Texture::kFlagResident) != 0) {
                texture->idleTime += seconds;
            }
        }
    }
}

void Scene::GetRenderStats(uint32_t* const (&outs)[kRenderStatCount]) const {
    // A null pointer skips that counter, so callers can ask for just the ones they want.
    for (int32_t i = 0; i < kRenderStatCount; ++i) {
        if (outs[i] != nullptr) {
            *outs[i] = renderStats[i];
        }
    }
}

void Scene::CountDrawnChunk(bool triangleList, int32_t indexCount, int32_t vertexCount) {
    ++renderStats[kStatChunks];
    // A list uses three indices per triangle, while a strip gains one with each index after the
    // second: 12 indices count as 4 triangles in a list and 10 in a strip.
    renderStats[kStatTriangles] += static_cast<uint32_t>(triangleList ? indexCount / 3 : indexCount - 2);
    renderStats[kStatVertices] += static_cast<uint32_t>(vertexCount);
}

void Scene::Render() {
    // Cleared once per frame, before anything is drawn, so the counters add up over all views.
    for (uint32_t& word : renderStats) {
        word = 0;
    }
    for (Instance* instance : animationSlots) {
        if (instance != nullptr) {
            instance->AdvanceTextureFrames();
        }
    }
    for (ShadowCaster* caster = firstShadowCaster; caster != nullptr; caster = caster->next) {
        caster->flags &= ~ShadowCaster::kFlagRendered;
    }
    if ((settings & kSettingRebuild) != 0) {
        MarkInstancesForRelight();
        if ((settings & (kSettingRenderMode1 | kSettingRenderMode2)) != 0) {
            RelightAll();
        }
        // kSettingRenderMode2 is used up by one rebuild, while kSettingRenderMode1 stays set and
        // relights everything at each later rebuild too.
        settings &= ~(kSettingRebuild | kSettingRenderMode2);
    }
    // A tile renderer keeps one scene open for the whole frame; the game brackets it.
    const bool bracket = gGfxDevice.IsTileRenderer() == 0;
    if (bracket) {
        gGfxDevice.BeginScene();
    }
    // Runs inside the open scene and before the views, so that reflection bitmaps are ready when
    // materials using them are drawn.
    if (reflectionMappers.Count() > 0) {
        RenderReflectionMappers();
    }
    for (View* view = firstView; view != nullptr; view = view->next) {
        view->Render(this);
    }
    if (bracket) {
        gGfxDevice.EndScene();
    }
    // The lap is read after drawing, so the animation steps below take effect in the next frame,
    // and code reading frameTime while drawing sees the previous frame's value.
    frameTime = static_cast<float>(gEngineRecords.engineTimer.GetLapSeconds());
    AdvanceMaterialAnimations(frameTime);
    AdvanceTextureAnimations(frameTime);
}
