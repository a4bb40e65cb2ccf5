/*
 * Holds the contents of one scene in intrusive linked lists (views, groups, instances, lights,
 * animations) and derives counters, pointer tables and render records from them. LoadFile fills
 * the lists through SceneReader; Prepare then builds surfaces, textures and device buffers and
 * ends with the render lists. Deleting an object first takes it out of its list, and for instances
 * also out of the tables that name them, so teardown can loop until a list head is null. Shadow
 * casters go before the instances they point to. The two square render targets belong to the
 * device and are shared by all scenes.
 */
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "engine/engine_files.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/scn_reader.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"

namespace {

// AddInstance sets this bit on the instance it appends; RemoveInstance leaves it set.
constexpr uint32_t kInstanceInScene = 0x8;
// Flags of the two shared square render targets.
constexpr uint32_t kSquareTargetFlags = 0x40008;

// Chunk-flag bits whose change also reaches the materials and records.
constexpr uint32_t kChunkFalseColor = 0x20;
constexpr uint32_t kChunkSpecular = 0x800;
constexpr uint32_t kChunkReflection = 0x1000;
// SetAllChunkFlags translates chunk bits into these material bits: 0x800 becomes 0x40 and 0x1000
// becomes 0x80.
constexpr uint32_t kMaterialSpecular = 0x40;
constexpr uint32_t kMaterialReflection = 0x80;
constexpr uint32_t kRecordSpecular = 0x400;
// The stage operation code of reflection stages in a compiled record.
constexpr int32_t kReflectionOperation = 8;

// Walks to the tail, so a list keeps insertion order and an append costs time in proportion to its
// length. The item must not be in the list already: appending the current tail again would link it
// to itself and make later walks endless.
template <typename T> void AppendLinked(T*& head, T* item) {
    item->next = nullptr;
    if (head == nullptr) {
        item->previous = nullptr;
        head = item;
        return;
    }
    T* last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = item;
    item->previous = last;
}

// Unlinks an item of the list; false (nothing changed) when the list does not hold it.
template <typename T> bool UnlinkListed(T*& head, T* item) {
    // An item outside this list can also have a null previous. Without this scan the code below
    // would take it for the head, replace head with its next and lose the whole list.
    bool listed = false;
    for (const T* i = head; i != nullptr && !listed; i = i->next) {
        listed = i == item;
    }
    if (!listed) {
        return false;
    }
    if (item->previous != nullptr) {
        item->previous->next = item->next;
    } else {
        head = item->next;
    }
    if (item->next != nullptr) {
        item->next->previous = item->previous;
    }
    item->previous = nullptr;
    item->next = nullptr;
    return true;
}

// The stored count bounds the index and the null test in the loop bounds the walk, so a count
// larger than the list still ends in null. With three lights, index 2 gives the last one and index
// 3 gives null without walking.
Light* NthLight(Light* head, int32_t count, int32_t index) {
    if (index < 0 || index >= count) {
        return nullptr;
    }
    Light* light = head;
    for (int32_t i = 0; i < index && light != nullptr; ++i) {
        light = light->next;
    }
    return light;
}

// Takes an instance out of the list that holds it: its parent's children, the scene's ungrouped list or a
// group's list. Its parent link stays.
void UnlinkInstance(Scene& scene, Instance* instance) {
    // An instance without a previous sibling must be the head of some list, so the possible heads
    // are compared in turn. A parent link alone does not prove membership, hence the comparison
    // with the parent's firstChild. When no head matches, no list head changes.
    if (instance->previousSibling != nullptr) {
        instance->previousSibling->nextSibling = instance->nextSibling;
    } else if (instance->parent != nullptr && instance->parent->firstChild == instance) {
        instance->parent->firstChild = instance->nextSibling;
    } else if (scene.firstInstance == instance) {
        scene.firstInstance = instance->nextSibling;
    } else {
        for (VisGroup* group = scene.firstGroup; group != nullptr; group = group->next) {
            if (group->firstInstance == instance) {
                group->firstInstance = instance->nextSibling;
                break;
            }
        }
    }
    if (instance->nextSibling != nullptr) {
        instance->nextSibling->previousSibling = instance->previousSibling;
    }
    instance->previousSibling = nullptr;
    instance->nextSibling = nullptr;
}

// Calls visit on every top-level instance of every group, then of the ungrouped list.
template <typename Visit> void ForEachTopLevel(const Scene& scene, Visit visit) {
    // Storage groups are included here, unlike in BuildInstanceTable. The next link is read after
    // visit returns, so visit must not unlink or free the instance it is given.
    for (VisGroup* group = scene.firstGroup; group != nullptr; group = group->next) {
        for (Instance* i = group->firstInstance; i != nullptr; i = i->nextSibling) {
            visit(i);
        }
    }
    for (Instance* i = scene.firstInstance; i != nullptr; i = i->nextSibling) {
        visit(i);
    }
}

// Calls visit on the instance and every instance of its child tree.
template <typename Visit> void ForEachInTree(Instance* instance, Visit& visit) {
    // The parent is visited before its children, and the recursion goes as deep as the tree.
    // Because visit is taken by non-const reference, callers pass a named functor, and that one
    // object keeps its state across the whole tree.
    visit(instance);
    for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        ForEachInTree(child, visit);
    }
}

// Looks at the instance's own surfaces and not at its children's. If flag holds several bits, one
// of them is enough.
bool HasSurfaceFlag(const Instance* instance, uint32_t flag) {
    for (const MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        if ((s->flags & flag) != 0) {
            return true;
        }
    }
    return false;
}

// Calls visit on the first instance of every group's list, then of the ungrouped list (when not empty).
template <typename Visit> void ForEachListHead(const Scene& scene, Visit visit) {
    // Siblings after a head are reached only if the method that visit calls walks on along them
    // itself.
    for (VisGroup* group = scene.firstGroup; group != nullptr; group = group->next) {
        if (group->firstInstance != nullptr) {
            visit(group->firstInstance);
        }
    }
    if (scene.firstInstance != nullptr) {
        visit(scene.firstInstance);
    }
}

// The loop variable is a reference to the device's slot, so the null lands in the device. That
// makes a second call harmless and lets CreateSquareTargets fill the slot again.
void FreeSquareTargets() {
    for (Texture*& target : gGfxDevice.squareTargets) {
        if (target != nullptr) {
            target->Release();
            delete target;
            target = nullptr;
        }
    }
}

// The two square render targets every scene shares; one that cannot be made is left null.
void CreateSquareTargets() {
    for (Texture*& target : gGfxDevice.squareTargets) {
        // A target left by an earlier load is kept, so loading another scene does not replace
        // textures already in use.
        if (target != nullptr) {
            continue;
        }
        target = new (std::nothrow) Texture();
        if (target == nullptr) {
            continue;
        }
        const int32_t side = gGfxDevice.squareTargetSide;
        if (target->Create(side, side, static_cast<uint32_t>(gGfxDevice.renderTargetFormatCode),
                           kSquareTargetFlags) != kEngineOk) {
            // The failed texture is freed and its slot nulled, so the next LoadFile tries again.
            target->Release();
            delete target;
            target = nullptr;
        }
    }
}

// Builds the instance-reference table of the instances holding a surface with the flag: at most `counted`
// entries, each instance once, storage groups left out.
void BuildInstanceTable(const Scene& scene, int32_t counted, uint32_t flag, std::vector<Instance*>& table) {
    if (counted <= 0) {
        return;
    }
    table.clear();
    table.reserve(static_cast<size_t>(counted));
    auto take = [&](Instance* instance) {
        // The scene's totals count marked surfaces while the table holds instances, so counted is
        // an upper bound. Two instances with three marked surfaces between them give a limit of 3
        // and a table of 2 entries.
        if (static_cast<int32_t>(table.size()) < counted && HasSurfaceFlag(instance, flag)) {
            table.push_back(instance);
        }
    };
    for (VisGroup* group = scene.firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage()) {
            continue;
        }
        for (Instance* i = group->firstInstance; i != nullptr; i = i->nextSibling) {
            take(i);
        }
    }
    for (Instance* i = scene.firstInstance; i != nullptr; i = i->nextSibling) {
        take(i);
    }
}

} // namespace

Scene::Scene() {
    ClearEngineErrorText();
}

Scene::~Scene() {
    if (boneMarkers != nullptr) {
        DeleteParticleSystem(boneMarkers);
        boneMarkers = nullptr;
    }
    // Before the groups: their instances go without the scene's instance deletion, which frees casters.
    ReleaseShadowCasters();
    // These loops end because each delete call takes the current head out of its list; a delete
    // that left the head linked would never let them finish.
    while (firstView != nullptr) {
        DeleteView(firstView);
    }
    while (firstGroup != nullptr) {
        DeleteGroup(firstGroup);
    }
    while (firstInstance != nullptr) {
        DeleteInstance(firstInstance);
    }
    for (Light** list : {&directionalLights, &staticOmniLights, &movingOmniLights}) {
        while (*list != nullptr) {
            DeleteLight(*list);
        }
    }
    // Animations go last: FreeAnimation takes an animation out of the tracks of the scene's
    // instances, and by now no instance is left to search.
    while (firstAnimation != nullptr) {
        FreeAnimation(firstAnimation);
    }
}

int Scene::LoadFile(const char* name) {
    if (name == nullptr) {
        return kEngineOk;
    }
    if ((settings & kSettingNoDevice) == 0) {
        CreateSquareTargets();
    }
    SceneReader reader(*this, engine);
    if (reader.LoadScene(name) != kEngineOk) {
        // Whatever the reader linked into the lists before it failed stays there, for Release or
        // the destructor to free.
        FreeSquareTargets();
        return kEngineError;
    }
    // Raised only after a successful read, so the first frame applies the loaded fog and computes
    // the per-instance state.
    settings |= kSettingFogChanged | kSettingRebuild;
    return kEngineOk;
}

// Can run again on a scene already prepared, as it does when a particle system is added: the slot
// table is reset and surfaces marked as built are skipped.
int Scene::Prepare() {
    // The slots must exist before the registration below fills them. A negative count is taken as
    // 0, since its cast to size_t would ask for an enormous vector.
    animationSlots.assign(static_cast<size_t>(instanceCount > 0 ? instanceCount : 0), nullptr);
    AnimationRegistration registration;
    // One registration object serves all the lists, so the first free slot and the set of listed
    // instances carry over from one list to the next instead of being read again.
    ForEachListHead(
        *this, [this, &registration](Instance* head) { head->RegisterAnimatedTree(*this, registration); });

    LoadProgress& progress = gEngineRecords.loadProgress;
    int32_t built = 0;
    for (Instance* i = firstInstance; i != nullptr; i = i->nextSibling) {
        if (BuildInstanceSurfaces(i) != kEngineOk) {
            return kEngineError;
        }
        // One progress step for every two top-level instances: five instances give two steps.
        if (++built % 2 == 0) {
            progress.StepDone();
        }
    }

    if ((settings & kSettingNoDevice) == 0) {
        // The order matters: textures are loaded before the counters are summed, and the device
        // resources, shadow textures among them, are created before UpdateShadowCasters, which
        // works on them.
        if (materialLib.LoadTextures() != kEngineOk) {
            return kEngineError;
        }
        materialLib.SumCounters();
        if (CreateDeviceResources() != kEngineOk) {
            return kEngineError;
        }
        UpdateShadowCasters();
        BuildShadowReceiverTable();
        BuildReflectorTable();
    }

    // Without a device SumCounters has not run in this call, so the counters are copied as they
    // stand.
    for (int32_t list = 0; list < 4; ++list) {
        recordCounts[list] = materialLib.counters[list];
    }
    BuildRenderLists(materialLib, renderLists, gGfxDevice.GetTextureStageCount());

    // What the file's MASFILE and SEARCHPATH lines added lives exactly until here.
    Engine::CloseTemporaryMasFiles();
    gEngineRecords.searchPaths.RemoveTemporary();
    return kEngineOk;
}

// Works depth first: the surfaces of all children are built before the instance's own. Skipping
// surfaces that carry kFlagBuilt is what makes repeated calls cheap.
int Scene::BuildInstanceSurfaces(Instance* instance) {
    if (instance == nullptr) {
        return kEngineOk;
    }
    for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        if (BuildInstanceSurfaces(child) != kEngineOk) {
            return kEngineError;
        }
    }
    for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
        if ((surface->flags & MeshSurface::kFlagBuilt) == 0) {
            surface->Build(0);
        }
    }
    return kEngineOk;
}

int Scene::Release() {
    // The markers are the scene's own; their materials are the library's.
    if (boneMarkers != nullptr) {
        DeleteParticleSystem(boneMarkers);
        boneMarkers = nullptr;
    }
    // Casters hold pointers to their instances, so they are freed while all instances, including
    // those in groups, still exist.
    ReleaseShadowCasters();
    while (firstView != nullptr) {
        DeleteView(firstView);
    }
    while (firstGroup != nullptr) {
        DeleteGroup(firstGroup);
    }
    while (firstInstance != nullptr) {
        if (DeleteInstance(firstInstance) != kEngineOk) {
            return kEngineError;
        }
    }
    // A failure here leaves the lights, render lists and animations in place; the destructor still
    // empties the linked lists.
    if (materialLib.ReleaseTextures() != kEngineOk) {
        return kEngineError;
    }
    // Groups and instances are already gone, so the instance walk inside finds nothing. What
    // remains for it are the shadow textures, the square targets, the buffers of the particle
    // systems and the double buffer.
    ReleaseDeviceResources();
    for (Light** list : {&directionalLights, &staticOmniLights, &movingOmniLights}) {
        while (*list != nullptr) {
            DeleteLight(*list);
        }
    }
    for (std::vector<RenderRecord>& list : renderLists) {
        list.clear();
    }
    for (int32_t& count : recordCounts) {
        count = 0;
    }
    // DeleteGroup frees its instances without going through DeleteInstanceTree, so these tables
    // can still name freed instances until they are cleared here.
    omniSlots.clear();
    animationSlots.clear();
    shadowReceivers.clear();
    shadowReceiverGrid.Clear();
    reflectors.clear();
    if (gEngineRecords.actorManager != nullptr) {
        gEngineRecords.actorManager->Clear();
    }
    while (firstAnimation != nullptr) {
        FreeAnimation(firstAnimation);
    }
    return kEngineOk;
}

// Kept apart from Release, which releases the library's textures but does not destroy the library.
int Scene::FreeMaterialLib() {
    materialLib.Destroy();
    return kEngineOk;
}

int Scene::CreateDeviceResources() {
    CreateShadowTextures();
    int result = kEngineOk;
    auto create = [&result](Instance* instance) {
        // ForEachInTree cannot be broken off, so after the first failure the result test turns the
        // remaining visits into empty ones and keeps the first error code.
        for (MeshSurface* s = instance->firstSurface; s != nullptr && result == kEngineOk; s = s->next) {
            result = s->CreateDeviceBuffers();
        }
    };
    ForEachTopLevel(*this, [&](Instance* top) {
        if (result == kEngineOk) {
            ForEachInTree(top, create);
        }
    });
    // Every system gets its buffers even when one fails; the failure still reaches Prepare.
    for (ParticleSystem* system = firstParticleSystem; system != nullptr; system = system->next) {
        if (system->CreateDeviceResources() != kEngineOk) {
            result = kEngineError;
        }
    }
    return result;
}

// Only the device side goes: surfaces and particle systems stay listed, so CreateDeviceResources
// can make their buffers again.
int Scene::ReleaseDeviceResources() {
    ReleaseShadowTextures();
    FreeSquareTargets();
    auto release = [](Instance* instance) {
        for (MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
            s->ReleaseDeviceBuffers();
        }
    };
    ForEachTopLevel(*this, [&](Instance* top) { ForEachInTree(top, release); });
    for (ParticleSystem* system = firstParticleSystem; system != nullptr; system = system->next) {
        system->ReleaseDeviceResources();
    }
    gGfxDevice.ReleaseDoubleBuffer();
    return kEngineOk;
}

void Scene::BuildShadowReceiverTable() {
    BuildInstanceTable(*this, shadowReceiverCount, MeshSurface::kFlagShadowReceiver, shadowReceivers);
    // The grid is made again by the first caster that searches it: a field of cars loaded one by one
    // prepares the scene once a car, and the track's faces would be sorted into it every time.
    shadowReceiverGrid.MarkStale();
}

void Scene::BuildReflectorTable() {
    BuildInstanceTable(*this, reflectorCount, MeshSurface::kFlagReflector, reflectors);
}

void Scene::SetAmbientColor(int32_t r, int32_t g, int32_t b) {
    ambient[0] = static_cast<float>(r) * kByteToUnit;
    ambient[1] = static_cast<float>(g) * kByteToUnit;
    ambient[2] = static_cast<float>(b) * kByteToUnit;
    // The device takes one packed word with red in bits 16 to 23, green in 8 to 15 and blue in 0
    // to 7: 255, 128, 0 becomes 0xFF8000.
    gGfxDevice.SetAmbient((static_cast<uint32_t>(r) & 0xFF) << 16 | (static_cast<uint32_t>(g) & 0xFF) << 8 |
                          (static_cast<uint32_t>(b) & 0xFF));
    if (Scene* current = gEngineRecords.sceneListHead; current != nullptr) {
        current->settings |= kSettingRebuild;
    }
}

void Scene::SetFogColor(int32_t r, int32_t g, int32_t b) {
    fogColor[0] = static_cast<int16_t>(r);
    fogColor[1] = static_cast<int16_t>(g);
    fogColor[2] = static_cast<int16_t>(b);
    settings |= kSettingFogChanged;
}

void Scene::SetFogRange(float start, float end) {
    if (start >= 0.0f) {
        fogStart = start;
    }
    // A negative start keeps the old one, and the end is compared with the start now in force.
    // With a stored start of 100, a call with -1 and 50 leaves the start at 100 and sets the end
    // to 100 as well, so the end never lies before the start.
    fogEnd = end >= fogStart ? end : fogStart;
    settings |= kSettingFogChanged;
}

void Scene::SetFogDensity(float density) {
    // A density outside 0 to 1 is ignored and does not raise the changed bit. NaN fails both
    // comparisons and is ignored too.
    if (density >= 0.0f && density <= 1.0f) {
        fogDensity = density;
        settings |= kSettingFogChanged;
    }
}

void Scene::SetFogMode(uint32_t mode) {
    // The mode must equal exactly one of the three values. A combination such as 0x60000, linear
    // with exponential, matches none and becomes 0, just as an unknown value does.
    fogMode = mode == kFogLinear || mode == kFogExponential || mode == kFogSquared ? mode : 0;
    settings |= kSettingFogChanged;
}

void Scene::GetFogColor(int32_t* r, int32_t* g, int32_t* b) const {
    if (r != nullptr) {
        *r = fogColor[0];
    }
    if (g != nullptr) {
        *g = fogColor[1];
    }
    if (b != nullptr) {
        *b = fogColor[2];
    }
}

void Scene::GetFogRange(float* start, float* end) const {
    if (start != nullptr) {
        *start = fogStart;
    }
    if (end != nullptr) {
        *end = fogEnd;
    }
}

void Scene::GetFogDensity(float* density) const {
    if (density != nullptr) {
        *density = fogDensity;
    }
}

// Keeps the two mode bits exclusive: mode 1 sets 0x200000 and clears 0x400000, mode 2 does the
// reverse and mode 0 clears both.
void Scene::SetRenderMode(int32_t mode) {
    switch (mode) {
    case 0:
        settings &= ~(kSettingRenderMode1 | kSettingRenderMode2);
        break;
    case 1:
        settings = (settings | kSettingRenderMode1) & ~kSettingRenderMode2;
        break;
    case 2:
        settings = (settings | kSettingRenderMode2) & ~kSettingRenderMode1;
        break;
    default:
        break;
    }
}

void Scene::SetAllChunkFlags(uint32_t setBits, uint32_t clearBits) {
    if ((setBits & kChunkFalseColor) != 0) {
        // Reset before the walk below, which hands the scene, and with it this counter, to the
        // chunk trees.
        colourCodeCounter = 0;
    }
    ForEachListHead(*this, [&](Instance* head) { head->SetChunkFlagsTree(setBits, clearBits, this); });
    if ((clearBits & kChunkFalseColor) != 0) {
        settings |= kSettingRebuild;
    }

    // Clearing is applied after setting, so a bit named in both arguments ends cleared. With
    // setBits 0x1800 and clearBits 0x1000, setMaterial is 0xC0 and clearMaterial 0x80, and a
    // material is left with 0x40 set and 0x80 clear.
    const uint32_t setMaterial = ((setBits & kChunkSpecular) != 0 ? kMaterialSpecular : 0) |
                                 ((setBits & kChunkReflection) != 0 ? kMaterialReflection : 0);
    const uint32_t clearMaterial = ((clearBits & kChunkSpecular) != 0 ? kMaterialSpecular : 0) |
                                   ((clearBits & kChunkReflection) != 0 ? kMaterialReflection : 0);
    for (Material* m = materialLib.firstMaterial; m != nullptr; m = m->next) {
        m->flags = (m->flags | setMaterial) & ~clearMaterial;
    }
    for (std::vector<RenderRecord>& list : renderLists) {
        for (RenderRecord& record : list) {
            // Compiled records follow only the clearing of a bit. A reflection stage loses its
            // modes and bitmap here, and a later call that sets the bit does not bring them back.
            if ((clearBits & kChunkSpecular) != 0) {
                record.flags &= ~kRecordSpecular;
            }
            if ((clearBits & kChunkReflection) != 0) {
                for (StageStates& stage : record.stages) {
                    if (stage.colorMode == kReflectionOperation) {
                        stage.colorMode = 0;
                        stage.alphaMode = 0;
                        stage.bitmap = nullptr;
                    }
                }
            }
        }
    }
}

// Reaches the top-level instances of all groups and of the ungrouped list; the surfaces of child
// instances are not visited.
void Scene::MarkInstancesForRelight() {
    ForEachTopLevel(*this, [](Instance* top) {
        for (MeshSurface* s = top->firstSurface; s != nullptr; s = s->next) {
            s->flags = (s->flags & ~MeshSurface::kFlagLit) | MeshSurface::kFlagRelight;
        }
    });
}

int Scene::CreateView(View** out, const char* name) {
    View* view = new (std::nothrow) View();
    if (view == nullptr) {
        SetEngineErrorText("Error creating view");
        return kEngineError;
    }
    if (view->Init(name) != kEngineOk) {
        delete view;
        return kEngineError;
    }
    // The view knows its scene but is in no list yet. Until AddView links it, the scene's teardown
    // does not reach it.
    view->scene = this;
    if (out != nullptr) {
        *out = view;
    }
    return kEngineOk;
}

void Scene::AddView(View* view) {
    if (view != nullptr) {
        // DeleteView uses the parent link to choose between the parent's child list and firstView,
        // so a top-level view must have none.
        view->parent = nullptr;
        AppendLinked(firstView, view);
    }
}

// Unlinks without freeing. A child view is not in firstView, so it is left where it is.
void Scene::RemoveView(View* view) {
    if (view != nullptr) {
        UnlinkListed(firstView, view);
    }
}

void Scene::DeleteView(View* view) {
    if (view == nullptr) {
        return;
    }
    // A child must have its parent link set: that link makes the recursive call take the child out
    // of firstChild, which is what ends this loop.
    while (view->firstChild != nullptr) {
        DeleteView(view->firstChild);
    }
    if (view->parent != nullptr) {
        // Later siblings go first, by recursion. For children A, B and C, deleting A calls the
        // deletion of B, which calls that of C, so they are freed in the order C, B, A.
        while (view->next != nullptr) {
            DeleteView(view->next);
        }
        UnlinkListed(view->parent->firstChild, view);
        view->parent = nullptr;
    } else {
        RemoveView(view);
    }
    // The background map is loaded for the view by the scene file and goes with it.
    if (view->backgroundTexture != nullptr) {
        view->backgroundTexture->Release();
        delete view->backgroundTexture;
        view->backgroundTexture = nullptr;
    }
    delete view;
}

View* Scene::FindView(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (View* view = firstView; view != nullptr; view = view->next) {
        if (std::strcmp(view->name, name) == 0) {
            return view;
        }
        if (view->firstChild != nullptr && std::strcmp(view->firstChild->name, name) == 0) {
            return view->firstChild;
        }
    }
    return nullptr;
}

// The instance must not be in a list yet, and its children should already be attached:
// RegisterInstance counts the tree as it is at this moment, and adding the same instance twice
// would count it twice.
void Scene::AddInstance(Instance* instance) {
    if (instance == nullptr) {
        return;
    }
    instance->nextSibling = nullptr;
    instance->flags |= kInstanceInScene;
    RegisterInstance(instance);
    Instance* last = firstInstance;
    while (last != nullptr && last->nextSibling != nullptr) {
        last = last->nextSibling;
    }
    instance->previousSibling = last;
    if (last != nullptr) {
        last->nextSibling = instance;
    } else {
        firstInstance = instance;
    }
}

// Adds the whole tree to the scene's totals, so a tree must pass through here once. Prepare later
// sizes the animation slots from instanceCount.
void Scene::RegisterInstance(Instance* instance) {
    if (instance == nullptr) {
        return;
    }
    auto count = [this](Instance* i) {
        ++instanceCount;
        // Read from each instance itself, so a moveable child below a static parent has its
        // vertices counted as moveable.
        const bool moveable = (i->flags & Instance::kFlagMoveable) != 0;
        for (MeshSurface* s = i->firstSurface; s != nullptr; s = s->next) {
            ++surfaceCount;
            faceCount += s->GetFaceCount();
            for (MeshChunk& chunk : s->chunks) {
                (moveable ? moveableVertexCount : staticVertexCount) += chunk.VertexCount();
                // Each chunk is one entry of its material's render queue.
                if (chunk.material != nullptr) {
                    chunk.material->AddRef();
                }
            }
        }
    };
    ForEachInTree(instance, count);
}

void Scene::RemoveInstance(Instance* instance) {
    if (instance == nullptr) {
        return;
    }
    // UnlinkInstance would also take the instance out of a group or a parent, so this search
    // restricts removal to the ungrouped list.
    for (Instance* i = firstInstance; i != nullptr; i = i->nextSibling) {
        if (i == instance) {
            UnlinkInstance(*this, instance);
            return;
        }
    }
}

void Scene::DeleteInstanceTree(Instance* instance) {
    // Children go first because UnlinkInstance reads the parent's firstChild, so the parent must
    // outlive them. That unlinking also moves firstChild on and ends the loop.
    while (instance->firstChild != nullptr) {
        DeleteInstanceTree(instance->firstChild);
    }
    instance->Destroy();
    DeleteInstanceShadow(instance);
    // Slots are nulled rather than erased, which keeps the table's size and the positions of the
    // others. The two tables below are compacted instead.
    for (Instance*& slot : animationSlots) {
        if (slot == instance) {
            slot = nullptr;
        }
    }
    for (std::vector<Instance*>* table : {&shadowReceivers, &reflectors}) {
        std::erase(*table, instance);
    }
    UnlinkInstance(*this, instance);
    delete instance;
}

void Scene::FreeUnplacedInstance(Instance* instance) {
    if (instance == nullptr) {
        return;
    }
    // Children first: a child's caster may hang below this instance's caster.
    while (Instance* child = instance->firstChild) {
        // The parent steps past the child by hand, because this method does not unlink what it
        // frees; otherwise firstChild would go on pointing at freed memory.
        instance->firstChild = child->nextSibling;
        FreeUnplacedInstance(child);
    }
    DeleteInstanceShadow(instance);
    delete instance;
}

int Scene::DeleteInstance(Instance* instance) {
    if (instance == nullptr) {
        return kEngineOk;
    }
    // For children A, B and C of one parent, deleting B removes C and then B, while A stays.
    // Siblings of a top-level instance are spared. The loop moves on because each deletion unlinks
    // the next sibling.
    if (instance->parent != nullptr) {
        while (instance->nextSibling != nullptr) {
            DeleteInstanceTree(instance->nextSibling);
        }
    }
    DeleteInstanceTree(instance);
    return kEngineOk;
}

int32_t Scene::GetInstanceCount() const {
    int32_t count = 0;
    ForEachTopLevel(*this, [&count](Instance*) { ++count; });
    return count;
}

// Numbers instances in the order of ForEachTopLevel: with one group of two instances, index 2 is
// the first ungrouped one. A negative or too large index matches nothing and gives null. Adding or
// removing an instance shifts the numbers after it.
Instance* Scene::GetInstance(int32_t index) const {
    Instance* found = nullptr;
    int32_t i = 0;
    ForEachTopLevel(*this, [&](Instance* instance) {
        if (i++ == index) {
            found = instance;
        }
    });
    return found;
}

Instance* Scene::FindInstance(const char* name, Instance* subtree) const {
    if (name == nullptr) {
        return nullptr;
    }
    if (subtree != nullptr) {
        return subtree->FindByName(name);
    }
    // Groups are searched before the ungrouped list and the first match wins, so with duplicate
    // names the grouped instance is the one returned.
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        if (group->firstInstance != nullptr) {
            if (Instance* found = group->firstInstance->FindByName(name); found != nullptr) {
                return found;
            }
        }
    }
    return firstInstance != nullptr ? firstInstance->FindByName(name) : nullptr;
}

int Scene::CreateLight(Light** out, const char* name, uint32_t type) {
    if (type != kLightDirectional && type != kLightMovingOmni && type != kLightStaticOmni) {
        SetEngineErrorText("Could not create light");
        return kEngineError;
    }
    Light* light = new (std::nothrow) Light();
    if (light == nullptr) {
        SetEngineErrorText("Could not create light");
        return kEngineError;
    }
    if (light->Init(name, type) != kEngineOk) {
        delete light;
        return kEngineError;
    }
    AddLight(light, type);
    if (out != nullptr) {
        *out = light;
    }
    return kEngineOk;
}

// The type argument chooses the list here, while RemoveLight chooses it by the light's own Type().
// The two must agree, or removal searches the wrong list and the light stays linked.
void Scene::AddLight(Light* light, uint32_t type) {
    if (light == nullptr) {
        return;
    }
    switch (type) {
    case kLightDirectional:
        AppendLinked(directionalLights, light);
        ++directionalCount;
        break;
    case kLightMovingOmni:
        AppendLinked(movingOmniLights, light);
        ++movingOmniCount;
        break;
    case kLightStaticOmni:
        AppendLinked(staticOmniLights, light);
        ++staticOmniCount;
        break;
    default:
        return;
    }
    omniLightCount = staticOmniCount + movingOmniCount;
    // Each insertion, even of a directional light, resets all the slots to their defaults; nothing
    // stored in them survives.
    omniSlots.assign(static_cast<size_t>(omniLightCount), LightSlot{});
}

void Scene::RemoveLight(Light* light) {
    if (light == nullptr) {
        return;
    }
    switch (light->Type()) {
    case kLightDirectional:
        // The count drops only when the light was really in the list, so removing the same light
        // twice does no harm.
        if (UnlinkListed(directionalLights, light)) {
            --directionalCount;
        }
        break;
    case kLightMovingOmni:
        if (UnlinkListed(movingOmniLights, light)) {
            --movingOmniCount;
        }
        break;
    case kLightStaticOmni:
        if (UnlinkListed(staticOmniLights, light)) {
            --staticOmniCount;
        }
        break;
    default:
        break;
    }
    // The slot table keeps its length here: after one of three omni lights is removed,
    // omniLightCount is 2 while omniSlots still has 3 entries until the next insertion.
    omniLightCount = staticOmniCount + movingOmniCount;
}

void Scene::DeleteLight(Light* light) {
    if (light == nullptr) {
        return;
    }
    // Must come before the delete, since it reads the light's type and its neighbours' links.
    RemoveLight(light);
    light->ClearName();
    delete light;
}

Light* Scene::FindLight(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // With duplicate names a directional light wins over a static omni, and that over a moving
    // one.
    for (Light* list : {directionalLights, staticOmniLights, movingOmniLights}) {
        for (Light* light = list; light != nullptr; light = light->next) {
            if (std::strcmp(light->name, name) == 0) {
                return light;
            }
        }
    }
    return nullptr;
}

void Scene::GetLightCounts(int32_t* directional, int32_t* staticOmni, int32_t* movingOmni) const {
    if (directional != nullptr) {
        *directional = directionalCount;
    }
    if (staticOmni != nullptr) {
        *staticOmni = staticOmniCount;
    }
    if (movingOmni != nullptr) {
        *movingOmni = movingOmniCount;
    }
}

Light* Scene::GetDirectionalLight(int32_t index) const {
    return NthLight(directionalLights, directionalCount, index);
}

Light* Scene::GetStaticOmniLight(int32_t index) const {
    return NthLight(staticOmniLights, staticOmniCount, index);
}

Light* Scene::GetMovingOmniLight(int32_t index) const {
    return NthLight(movingOmniLights, movingOmniCount, index);
}

// Applies the same selection as BuildInstanceTable but reads the surface flags afresh, without the
// limit of the stored surface count and without changing the table.
int32_t Scene::CountShadowReceivers() const {
    const auto receives = [](const Instance* instance) {
        for (const MeshSurface* surface = instance->firstSurface; surface != nullptr;
             surface = surface->next) {
            if ((surface->flags & MeshSurface::kFlagShadowReceiver) != 0) {
                return true;
            }
        }
        return false;
    };
    int32_t count = 0;
    for (const VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage()) {
            continue;
        }
        for (const Instance* instance = group->firstInstance; instance != nullptr;
             instance = instance->nextSibling) {
            count += receives(instance) ? 1 : 0;
        }
    }
    for (const Instance* instance = firstInstance; instance != nullptr; instance = instance->nextSibling) {
        count += receives(instance) ? 1 : 0;
    }
    return count;
}

int Scene::CreateInstanceNamed(Instance** out, const char* instanceName, uint32_t createFlags) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    *out = nullptr;
    // Filled with zeros so that the fixed-size copy into the instance's name carries a terminated,
    // padded string. A null name leaves it empty.
    char upper[Instance::kNameSize] = {};
    if (instanceName != nullptr && !CopyUpperCased(instanceName, upper, sizeof upper)) {
        SetEngineErrorName("Instance name too long %s", instanceName);
        return kEngineError;
    }
    auto* instance = new Instance();
    std::memcpy(instance->name, upper, sizeof upper);
    // The surface request is an option of this call and not an instance flag, so it is masked out.
    // createFlags 0x5 stores 0x4 together with kFlagMadeByProgram and adds one surface.
    instance->flags = (createFlags & ~kCreateWithSurface) | Instance::kFlagMadeByProgram;
    if ((createFlags & kCreateWithSurface) != 0) {
        instance->AppendSurface(new MeshSurface());
    }
    *out = instance;
    return kEngineOk;
}

int32_t Scene::PickInstance(PickRecord& record) const {
    const View* view = firstView;
    if (view == nullptr) {
        return 0;
    }
    // The first match in list order wins, not the one nearest to the rectangle's centre.
    for (Instance* instance = firstInstance; instance != nullptr; instance = instance->nextSibling) {
        // A hidden instance keeps the cull bits of the last frame it was drawn in.
        if ((instance->flags & Instance::kFlagPickable) == 0 ||
            (instance->flags & Instance::kFlagHidden) != 0) {
            continue;
        }
        const bool moveable = (instance->flags & Instance::kFlagMoveable) != 0;
        bool seen = false;
        int32_t box[4] = {0, 0, 0, 0}; // left, top, right, bottom
        for (const MeshSurface* surface = instance->firstSurface; surface != nullptr;
             surface = surface->next) {
            if ((surface->flags & (MeshSurface::kFlagInView | MeshSurface::kFlagPartlyInside)) == 0) {
                continue;
            }
            for (const Vector3& corner : surface->corners) {
                // Corners of a static instance are used as world positions directly; those of a
                // moveable one must first go through its world matrix.
                const Vector3 world = moveable ? TransformEnginePoint(corner, instance->worldMatrix) : corner;
                int32_t x = 0;
                int32_t y = 0;
                view->ProjectPoint(world, &x, &y);
                // The first projected corner seeds the box. Starting from the zeros would stretch
                // the box to the screen origin.
                if (!seen) {
                    box[0] = box[2] = x;
                    box[1] = box[3] = y;
                    seen = true;
                }
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x);
                box[3] = std::max(box[3], y);
            }
        }
        // Touching edges count as meeting: with the record's left at 100, a box whose right edge
        // is 100 is picked and one ending at 99 is not.
        if (!seen || box[0] > record.right || box[2] < record.left || box[1] > record.bottom ||
            box[3] < record.top) {
            continue;
        }
        // In doubles: the rectangle's edges may lie anywhere in the int32 range.
        const double dx = (static_cast<double>(box[0]) + box[2] - record.left - record.right) / 2.0;
        const double dy = (static_cast<double>(box[1]) + box[3] - record.top - record.bottom) / 2.0;
        record.instance = instance;
        record.distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        // The count stops at the largest int32 value, because overflowing a signed integer is
        // undefined behaviour.
        if (record.pickCount < INT32_MAX) {
            ++record.pickCount;
        }
        return 1;
    }
    return 0;
}
