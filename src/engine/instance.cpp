/*
 * Implements the node of the scene tree: it loads a mesh into an instance, keeps its pose and
 * world matrix, and links it to parent, siblings and surfaces. Pose setters and tree changes only
 * mark matrices as out of date; UpdateWorldMatrix rebuilds one later from the pose and the
 * parent's worldMatrix as it then stands, so a parent must be updated before its children. An
 * instance without a parent hangs in the ungrouped list of the current scene or in the list of one
 * of its groups. Surfaces are owned through raw links and freed in Destroy. A failed load returns
 * kEngineError and leaves its reason in the engine's last-error text.
 */
#include "engine/instance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/engine_files.h"
#include "engine/gfx_device.h"
#include "engine/mesh_surface.h"
#include "engine/mts_reader.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"

namespace {

constexpr float kPi = 3.1415927f;
// Flag bit: some instance below this one may hold a valid world matrix. Set on every ancestor when a matrix
// is rebuilt, so that an invalidation walks only the branches that have something to invalidate.
constexpr uint32_t kFlagDescendantMatrixValid = 0x40000000;
constexpr const char* kIllegalMeshName = "Illegal mesh file name %s";
constexpr const char* kMeshNotFound = "Could not locate mesh file %s";

// An angle within a turn is its own remainder: fmod only for the rest (NaN included).
float ReduceAngle(float angle) {
    // The result keeps the sign of the input, as fmod does: a negative angle stays negative and is
    // not moved up into the first turn.
    return std::fabs(angle) < kAngleTurn ? angle : std::fmod(angle, kAngleTurn);
}

// The output must be a different matrix from both inputs, because the loop below writes out while
// it still reads a and b.
void MultiplyMatrices(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    if (const TransformRoutines* routines = gEngineRecords.transformRoutines) {
        routines->MultiplyMatrices(a, b, out);
        return;
    }
    // Before the engine has installed its routines: the same product.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
}

// Roll about z, then pitch about x, then yaw about y, then the translation, for row vectors.
Matrix4 PoseMatrix(const Vector3& position, const Vector3& angles) {
    // With only y set to a quarter turn, sb is 1 and cb is 0: the rows become (0, 0, -1), (0, 1,
    // 0) and (1, 0, 0), so the point (0, 0, 1) turns to (1, 0, 0).
    const float sa = std::sin(angles.x);
    const float ca = std::cos(angles.x);
    const float sb = std::sin(angles.y);
    const float cb = std::cos(angles.y);
    const float sc = std::sin(angles.z);
    const float cc = std::cos(angles.z);
    Matrix4 m;
    m.m[0][0] = cc * cb + sa * sb * sc;
    m.m[0][1] = ca * sc;
    m.m[0][2] = sa * cb * sc - sb * cc;
    m.m[1][0] = sa * sb * cc - cb * sc;
    m.m[1][1] = ca * cc;
    m.m[1][2] = sb * sc + sa * cb * cc;
    m.m[2][0] = ca * sb;
    m.m[2][1] = -sa;
    m.m[2][2] = ca * cb;
    // A row vector is multiplied from the left, so the translation sits in the fourth row and is
    // added after the rotation, unturned.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.0f;
    return m;
}

Matrix4 Transposed(const Matrix4& m) {
    Matrix4 t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t.m[i][j] = m.m[j][i];
        }
    }
    return t;
}

// Appends " for file " and the name to the last-error text.
void AppendFileToError(const char* name) {
    // The present text is copied out first because the longer message is built behind it and then
    // replaces it. If formatting fails, the error stays as it was.
    char text[EngineErrorRecord::kTextSize];
    CopyEngineErrorText(text, sizeof text);
    const size_t used = std::strlen(text);
    // A long name is cut with the rest of the text.
    if (std::snprintf(text + used, sizeof text - used, " for file %s", name) >= 0) {
        SetEngineErrorText(text);
    }
}

// Takes the instance out of whatever list holds it: its parent's children, or, as the head of a top-level
// list, the current scene's ungrouped list or one of its groups' lists. Its parent stays.
void UnlinkFromSiblings(Instance* instance) {
    // Call this before changing the instance's parent: the old parent tells whose firstChild has
    // to move on. Without a previous sibling the instance must be the head of its list, so the
    // possible heads are compared one after another; an instance in no list matches none of them.
    if (instance->previousSibling != nullptr) {
        instance->previousSibling->nextSibling = instance->nextSibling;
    } else if (instance->parent != nullptr && instance->parent->firstChild == instance) {
        instance->parent->firstChild = instance->nextSibling;
    } else if (Scene* scene = gEngineRecords.sceneListHead) {
        if (scene->firstInstance == instance) {
            scene->firstInstance = instance->nextSibling;
        } else {
            for (VisGroup* group = scene->firstGroup; group != nullptr; group = group->next) {
                if (group->firstInstance == instance) {
                    group->firstInstance = instance->nextSibling;
                    break;
                }
            }
        }
    }
    // When the head was removed, previousSibling is null here, which makes the next instance a
    // proper head.
    if (instance->nextSibling != nullptr) {
        instance->nextSibling->previousSibling = instance->previousSibling;
    }
    instance->previousSibling = nullptr;
    instance->nextSibling = nullptr;
}

// The siblings choice holds for the first level only. Below it the whole child list is covered, so
// even with siblings false the complete tree under the first instance changes, surfaces included.
void ApplyFlags(Instance* first, uint32_t instanceBits, uint32_t surfaceBits, bool set, bool siblings) {
    for (Instance* i = first; i != nullptr; i = siblings ? i->nextSibling : nullptr) {
        if (set) {
            i->flags |= instanceBits;
        } else {
            i->flags &= ~instanceBits;
        }
        for (MeshSurface* s = i->firstSurface; s != nullptr; s = s->next) {
            if (set) {
                s->flags |= surfaceBits;
            } else {
                s->flags &= ~surfaceBits;
            }
        }
        if (i->firstChild != nullptr) {
            ApplyFlags(i->firstChild, instanceBits, surfaceBits, set, true);
        }
    }
}

// Values other than 0 and 1 leave their flag alone. Hiding also disables, but showing does not
// enable again. The active value is applied second and so wins: shown 0 with active 1 sets both
// flags, then clears kFlagDisabled, leaving the instance hidden but active.
void ApplyEnabled(Instance* instance, int32_t shown, int32_t active) {
    if (shown == 1) {
        instance->flags &= ~Instance::kFlagHidden;
    } else if (shown == 0) {
        instance->flags |= Instance::kFlagHidden | Instance::kFlagDisabled;
    }
    if (active == 1) {
        instance->flags &= ~Instance::kFlagDisabled;
    } else if (active == 0) {
        instance->flags |= Instance::kFlagDisabled;
    }
}

} // namespace

// Neither Destroy nor this destructor touches the parent and sibling links, so the instance must
// be out of its lists before it is deleted.
Instance::~Instance() {
    Destroy();
    Engine::RemoveProbeCandidate(this);
}

// On success the caller owns the instance in *out; on failure *out is not written. With a null out
// the mesh is still loaded, then the instance is deleted again.
int Instance::Load(Instance** out, const char* instanceName, const char* meshFileName,
                   uint32_t instanceFlags) {
    auto* instance = new (std::nothrow) Instance;
    if (instance == nullptr) {
        SetEngineErrorText("Could not create instance");
        return kEngineError;
    }
    // The flags must be in place before the mesh is loaded, because LoadMesh picks the starting
    // pose by kFlagMoveable.
    instance->flags = instanceFlags;
    if (instance->LoadNamedMesh(instanceName, meshFileName) != kEngineOk) {
        delete instance;
        return kEngineError;
    }
    if (out != nullptr) {
        *out = instance;
    } else {
        delete instance;
    }
    return kEngineOk;
}

void Instance::InvalidateWorldMatrices() {
    // The bit is read before the next line clears it. UpdateWorldMatrix sets it on the whole chain
    // of ancestors, so a clear bit means that no matrix below needs invalidating; a second call in
    // a row therefore ends after clearing this instance's own bits.
    const bool below = (flags & kFlagDescendantMatrixValid) != 0;
    flags &= ~(kFlagWorldMatrixValid | kFlagDescendantMatrixValid);
    // A car's body is placed many times a tick and carries dozens of parts that nobody may have drawn:
    // a tree none of whose matrices was rebuilt since its last invalidation is left alone.
    if (!below) {
        return;
    }
    for (Instance* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->InvalidateWorldMatrices();
    }
}

void Instance::SetPosition(float x, float y, float z) {
    position = Vector3{x, y, z};
    InvalidateWorldMatrices();
}

// The offset is added in the parent's coordinates, or the world's without a parent; the instance's
// own orientation does not turn it.
void Instance::MoveBy(float dx, float dy, float dz) {
    position.x += dx;
    position.y += dy;
    position.z += dz;
    InvalidateWorldMatrices();
}

void Instance::GetPosition(float* x, float* y, float* z) const {
    GetPositionAndOrientation(x, y, z, nullptr, nullptr, nullptr);
}

void Instance::SetOrientation(float ax, float ay, float az) {
    orientation = Vector3{ReduceAngle(ax), ReduceAngle(ay), ReduceAngle(az)};
    InvalidateWorldMatrices();
}

void Instance::SetPositionAndOrientation(float x, float y, float z, float ax, float ay, float az) {
    // The position is stored directly, and SetOrientation then invalidates for both, so the tree
    // is walked once instead of twice.
    position = Vector3{x, y, z};
    SetOrientation(ax, ay, az);
}

// These are the stored values, relative to the parent, not a world position. Null outputs are
// skipped, which lets GetPosition ask for three of the six.
void Instance::GetPositionAndOrientation(float* x, float* y, float* z, float* ax, float* ay,
                                         float* az) const {
    const float values[6] = {position.x, position.y, position.z, orientation.x, orientation.y, orientation.z};
    float* outs[6] = {x, y, z, ax, ay, az};
    for (int i = 0; i < 6; ++i) {
        if (outs[i] != nullptr) {
            *outs[i] = values[i];
        }
    }
}

// Returns 1 when the matrix was rebuilt and 0 when it was still valid. Stamps and billboards are
// rebuilt on each call, since their pose depends on the view and not only on what the setters
// stored.
int Instance::UpdateWorldMatrix(const View* view, MeshSurface* surface) {
    const bool turnsToView = (flags & (kFlagStamp | kFlagBillboard)) != 0;
    if (!turnsToView && (flags & kFlagWorldMatrixValid) != 0) {
        return 0;
    }
    // The angles taken from the view overwrite the stored orientation: a billboard takes only y, a
    // stamp all three. With a view angle of 0, y becomes kPi, half a turn. Without a view the last
    // orientation is used again.
    if (view != nullptr && turnsToView) {
        orientation.y = kPi - view->angles[1];
        if ((flags & kFlagStamp) != 0) {
            orientation.x = -view->angles[0];
            orientation.z = -view->angles[2];
        }
    }
    const Matrix4 pose = PoseMatrix(position, orientation);
    if (parent != nullptr) {
        // localMatrix is written only for an instance with a parent. The product puts the own pose
        // first and the parent's second, as row vectors need.
        localMatrix = pose;
        MultiplyMatrices(localMatrix, parent->worldMatrix, worldMatrix);
    } else {
        worldMatrix = pose;
    }
    transposedWorldMatrix = Transposed(worldMatrix);
    flags |= kFlagWorldMatrixValid;
    // This keeps the rule that InvalidateWorldMatrices relies on: without the bit on an ancestor,
    // its next move would stop there and leave this matrix marked valid though it is stale.
    for (Instance* a = parent; a != nullptr; a = a->parent) {
        a->flags |= kFlagDescendantMatrixValid;
    }
    // These flags mark values worked out with the old matrix. Clearing them makes
    // SurfaceWorldCenter transform the center again; only the surface passed in is treated.
    if (surface != nullptr) {
        surface->flags &=
            ~(MeshSurface::kFlagWorldCorners | MeshSurface::kFlagLit | MeshSurface::kFlagWorldCenter);
    }
    return 1;
}

// Sends worldMatrix as it stands, without looking at its valid flag, so UpdateWorldMatrix has to
// come first.
void Instance::ApplyWorldMatrix() {
    gGfxDevice.SetTransform(1, worldMatrix);
    gGfxDevice.currentInstance = this;
}

// The center is transformed once and kept until its flag is cleared. This does not bring
// worldMatrix up to date itself.
Vector3 Instance::SurfaceWorldCenter(MeshSurface& surface) {
    if ((surface.flags & MeshSurface::kFlagWorldCenter) == 0) {
        surface.worldCenter = TransformEnginePoint(surface.center, worldMatrix);
        surface.flags |= MeshSurface::kFlagWorldCenter;
    }
    return surface.worldCenter;
}

// Only the first surface counts. An instance without surfaces leaves the outputs unchanged.
void Instance::GetWorldCenter(float* x, float* y, float* z) {
    if (firstSurface == nullptr) {
        return;
    }
    const Vector3 c = SurfaceWorldCenter(*firstSurface);
    if (x != nullptr) {
        *x = c.x;
    }
    if (y != nullptr) {
        *y = c.y;
    }
    if (z != nullptr) {
        *z = c.z;
    }
}

// Children are included only when recurse is exactly 1, and then with all their siblings and
// descendants; any nonzero siblings value continues along this level.
void Instance::SetEnabled(int32_t shown, int32_t active, int32_t recurse, int32_t siblings) {
    for (Instance* i = this; i != nullptr; i = siblings != 0 ? i->nextSibling : nullptr) {
        if (recurse == 1 && i->firstChild != nullptr) {
            i->firstChild->SetEnabled(shown, active, 1, 1);
        }
        ApplyEnabled(i, shown, active);
    }
}

// Acts on this instance alone, like SetEnabled(1, 1, 0, 0).
void Instance::Enable() {
    flags &= ~(kFlagHidden | kFlagDisabled);
}

void Instance::Disable() {
    flags |= kFlagHidden | kFlagDisabled;
}

void Instance::GetEnabled(int32_t* shown, int32_t* active) const {
    if (shown != nullptr) {
        *shown = (flags & kFlagHidden) == 0 ? 1 : 0;
    }
    if (active != nullptr) {
        *active = (flags & kFlagDisabled) == 0 ? 1 : 0;
    }
}

// Each bit of the instance's mask must be present in both the view's and the engine's mask. For
// mask 6, a view mask of 2 leaves 2 and gives 0, while 7 leaves 6 and gives 1 if the engine's mask
// has those bits too. A null view counts as having all bits; the hidden flag is not looked at.
int32_t Instance::IsVisibleInView(const View* view) const {
    if (visibilityMask == 0) {
        return 1;
    }
    const uint32_t viewMask = view != nullptr ? view->visibilityMask : 0xFFFFFFFFu;
    return (visibilityMask & viewMask & gEngineRecords.visibilityMask) == visibilityMask ? 1 : 0;
}

// The selector uses the flag bits themselves, and the flag then records that the value was set.
// With both bits given, only the first value is stored.
void Instance::SetSpecialValue(int32_t value, uint32_t selector) {
    if ((selector & kFlagSpecial1) != 0) {
        special1 = value;
        flags |= kFlagSpecial1;
    } else if ((selector & kFlagSpecial2) != 0) {
        special2 = value;
        flags |= kFlagSpecial2;
    }
}

void Instance::GetSpecialValue(int32_t* out, uint32_t selector) const {
    if (out == nullptr) {
        return;
    }
    // A value that was never set leaves *out unchanged, so the caller should fill in a default
    // first. With both bits given, the second value is returned when only that one is set.
    if ((selector & kFlagSpecial1) != 0 && (flags & kFlagSpecial1) != 0) {
        *out = special1;
    } else if ((selector & kFlagSpecial2) != 0 && (flags & kFlagSpecial2) != 0) {
        *out = special2;
    }
}

void Instance::GetName(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%s", name);
}

void Instance::SetFlags(uint32_t instanceBits, uint32_t surfaceBits, int32_t siblings) {
    ApplyFlags(this, instanceBits, surfaceBits, true, siblings != 0);
}

void Instance::ClearFlags(uint32_t instanceBits, uint32_t surfaceBits, int32_t siblings) {
    ApplyFlags(this, instanceBits, surfaceBits, false, siblings != 0);
}

int Instance::LoadMesh(const char* fileName) {
    char upper[kEngineFileNameSize];
    if (fileName == nullptr || fileName[0] == '\0') {
        SetEngineErrorName(kIllegalMeshName, "");
        return kEngineError;
    }
    if (!CopyUpperCased(fileName, upper, sizeof upper)) {
        SetEngineErrorName("File name too long %s", fileName);
        return kEngineError;
    }
    // The name is already upper-cased here, so a lower-case mts passes as well.
    if (std::strstr(upper, "MTS") == nullptr) {
        SetEngineErrorName(kIllegalMeshName, upper);
        return kEngineError;
    }
    EngineFile file;
    // The not-found message passed in has its own place for the file name, so only the other
    // failures get the name appended.
    const int32_t found = LoadEngineFile(upper, file, kMeshNotFound);
    if (found == kEngineNotFound) {
        return kEngineError;
    }
    if (found != kEngineOk) {
        AppendFileToError(upper);
        return kEngineError;
    }
    // The mesh's materials merge into the library of the scene being loaded, the current one.
    Scene* scene = gEngineRecords.sceneListHead;
    std::unique_ptr<MeshSurface> read;
    if (scene == nullptr) {
        SetEngineErrorText(kMtsErrorSceneMatlib);
        AppendFileToError(upper);
        return kEngineError;
    }
    // The file's bytes are moved into the reader and must not be used afterwards. The surface
    // stays in the unique_ptr until the load has succeeded, so an early return frees it.
    if (ReadMtsImage(this, std::move(file.bytes), scene->materialLib, read) != kEngineOk || read == nullptr) {
        AppendFileToError(upper);
        return kEngineError;
    }
    MeshSurface* surface = read.release();
    surface->owner = this;
    // A moveable instance starts at the pose stored with the mesh; others start at the origin
    // unturned. Loading another mesh into the same instance adds a surface but replaces the pose.
    if ((flags & kFlagMoveable) != 0) {
        SetPositionAndOrientation(surface->posePosition.x, surface->posePosition.y, surface->posePosition.z,
                                  surface->poseAngles.x, surface->poseAngles.y, surface->poseAngles.z);
    } else {
        SetPositionAndOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // The setter above cleared the valid flag, so this really rebuilds the matrix. The surface is
    // passed in because it is not yet in the instance's list.
    UpdateWorldMatrix(nullptr, surface);
    AppendSurface(surface);
    return kEngineOk;
}

int Instance::LoadNamedMesh(const char* instanceName, const char* fileName) {
    char upper[kNameSize];
    if (instanceName == nullptr) {
        upper[0] = '\0';
    } else if (!CopyUpperCased(instanceName, upper, sizeof upper)) {
        SetEngineErrorName("Instance name too long %s", instanceName);
        return kEngineError;
    }
    // The name is stored before the mesh is loaded and stays even if LoadMesh fails. A name that
    // is too long returns earlier and leaves the old one; a null name becomes an empty one.
    std::memcpy(name, upper, sizeof name);
    return LoadMesh(fileName);
}

int32_t Instance::GetSurfaceCount() const {
    int32_t count = 0;
    for (const MeshSurface* s = firstSurface; s != nullptr; s = s->next) {
        ++count;
    }
    return count;
}

// Counts from 0. A negative index or one past the last surface gives null.
MeshSurface* Instance::GetSurface(int32_t n) const {
    if (n < 0) {
        return nullptr;
    }
    MeshSurface* s = firstSurface;
    for (; s != nullptr && n > 0; --n) {
        s = s->next;
    }
    return s;
}

void Instance::AppendSurface(MeshSurface* surface) {
    if (surface == nullptr) {
        return;
    }
    MeshSurface* last = nullptr;
    // One walk finds the tail and also refuses a surface already in the list, which would
    // otherwise be linked to itself. A surface held by another instance must be removed there
    // first, since its links are overwritten below.
    for (MeshSurface* s = firstSurface; s != nullptr; s = s->next) {
        if (s == surface) {
            return;
        }
        last = s;
    }
    surface->owner = this;
    surface->next = nullptr;
    surface->previous = last;
    if (last != nullptr) {
        last->next = surface;
    } else {
        firstSurface = surface;
    }
}

// Searching this list first keeps a surface of another instance from being unlinked here. The
// surface is not deleted: the caller has to free it or append it elsewhere.
void Instance::RemoveSurface(MeshSurface* surface) {
    MeshSurface* s = firstSurface;
    while (s != nullptr && s != surface) {
        s = s->next;
    }
    if (s == nullptr) {
        return;
    }
    if (s->previous != nullptr) {
        s->previous->next = s->next;
    } else {
        firstSurface = s->next;
    }
    if (s->next != nullptr) {
        s->next->previous = s->previous;
    }
    s->next = nullptr;
    s->previous = nullptr;
    s->owner = nullptr;
}

// The search covers this instance, its following siblings and everything below them, but no
// earlier siblings. The comparison is case-sensitive, and LoadNamedMesh stores names upper-cased,
// so pass the name in upper case. A given out is set to null when nothing matches.
Instance* Instance::FindByName(const char* instanceName, Instance** out) {
    Instance* found = nullptr;
    if (instanceName != nullptr) {
        // Every child tree of this instance and of its following siblings comes first, in sibling order;
        // then the names of the siblings themselves, the last one first.
        for (Instance* s = this; s != nullptr && found == nullptr; s = s->nextSibling) {
            if (s->firstChild != nullptr) {
                found = s->firstChild->FindByName(instanceName);
            }
        }
        if (found == nullptr) {
            for (Instance* s = this; s != nullptr; s = s->nextSibling) {
                if (std::strncmp(s->name, instanceName, kNameSize) == 0) {
                    // There is no break, so a later sibling replaces an earlier match: of two
                    // siblings with the same name the second is returned, unless an instance below
                    // either of them already matched.
                    found = s;
                }
            }
        }
    }
    if (out != nullptr) {
        *out = found;
    }
    return found;
}

void Instance::AttachChild(Instance* child, int32_t count) {
    if (child == nullptr || child == this) {
        return;
    }
    // An ancestor cannot become a child: that would close a loop, and the walks up through parent
    // would not end.
    for (const Instance* a = parent; a != nullptr; a = a->parent) {
        if (a == child) {
            return;
        }
    }
    // Unlinking comes before the search for the tail. If the child were still the last one in this
    // very list, it would be found as the tail and linked to itself.
    UnlinkFromSiblings(child);
    Scene* scene = gEngineRecords.sceneListHead;
    if (count != 0 && scene != nullptr) {
        scene->RegisterInstance(child);
    }
    Instance* last = firstChild;
    while (last != nullptr && last->nextSibling != nullptr) {
        last = last->nextSibling;
    }
    child->previousSibling = last;
    if (last != nullptr) {
        last->nextSibling = child;
    } else {
        firstChild = child;
    }
    child->parent = this;
    if (shadowCaster != nullptr && child->shadowCaster != nullptr) {
        shadowCaster->AddChild(child->shadowCaster);
    }
    // Its world matrix now hangs off this instance's.
    child->InvalidateWorldMatrices();
}

// The stored pose is kept but no longer combined with the parent's. With an unturned parent at x
// 10 and a child at x 2, the child moves from world x 12 to 2, so set a new pose if it should stay
// in place.
void Instance::DetachChild(Instance* child) {
    if (child == nullptr || child->parent != this) {
        return;
    }
    UnlinkFromSiblings(child);
    if (shadowCaster != nullptr && child->shadowCaster != nullptr) {
        shadowCaster->RemoveChild(child->shadowCaster);
    }
    child->parent = nullptr;
    // The child goes to the end of the current scene's ungrouped list. Without a scene it ends up
    // in no list, and only the caller's pointer leads to it.
    if (Scene* scene = gEngineRecords.sceneListHead) {
        Instance* last = scene->firstInstance;
        while (last != nullptr && last->nextSibling != nullptr) {
            last = last->nextSibling;
        }
        child->previousSibling = last;
        if (last != nullptr) {
            last->nextSibling = child;
        } else {
            scene->firstInstance = child;
        }
    }
    child->InvalidateWorldMatrices();
}

void Instance::Destroy() {
    // The head moves on before the surface is deleted, so the list does not point at freed memory.
    // An explicit call followed by the destructor finds no surfaces the second time. Child
    // instances are left alone.
    while (MeshSurface* s = firstSurface) {
        firstSurface = s->next;
        s->Release();
        delete s;
    }
    probeTable.reset();
    trigger.Clear();
    FreeAnimationTracks(animationTracks);
}

// Counts the chunks of the first surface only; further surfaces add nothing.
int32_t Instance::GetChunkCount() const {
    return firstSurface != nullptr ? static_cast<int32_t>(firstSurface->chunks.size()) : 0;
}

// Returns the first exact, case-sensitive match in surface order. The pointer leads into the
// surface's own bones, so it must not be kept once that surface is deleted, for instance by
// Destroy.
const MeshBone* Instance::FindBone(const char* boneName) const {
    if (boneName == nullptr) {
        return nullptr;
    }
    for (const MeshSurface* surface = firstSurface; surface != nullptr; surface = surface->next) {
        for (const MeshBone& bone : surface->bones) {
            if (std::strcmp(bone.name, boneName) == 0) {
                return &bone;
            }
        }
    }
    return nullptr;
}
