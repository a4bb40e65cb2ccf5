/*
 * Draws the engine's debugging aids as coloured world-space lines and boxes, and bone positions as
 * particles. The switches (Scene::Show..., Instance::SetDebugFlag) mostly just write bits into
 * surface flags; the picture appears later, when DrawViewOverlays walks the render queues and
 * hands each flagged surface to DrawSurfaceOverlays. The frustum, axis, probe, line and box
 * methods draw at once instead. Lines and boxes share the device's one line buffer, filled by
 * LineBatch or DrawBoxEdges, and must be drawn between BeginLines and EndLines, so a batch has to
 * be flushed before EndLines runs.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine/vis_group.h"

namespace {

namespace gfx = platform::gfx;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;

// The bone markers: boxes of this size, textured with the engine's own picture.
constexpr char kBoneMarkerName[] = "Bone";
constexpr char kBoneMarkerBitmap[] = "DRAV.BMP";
constexpr float kBoneMarkerSize = 1000.0f;
constexpr uint32_t kBoneMarkerMaterialFlags = 64;
constexpr float kBoneMarkerStart = 0.1f;

// A vertex of the line buffer (format 0x142).
struct LineVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0;
    float u = 0.0f;
    float v = 0.0f;
};
// LineBatch copies these records byte for byte into the locked buffer and DrawBoxEdges writes them
// there in place, so a changed field order or size would garble what the device reads.
static_assert(sizeof(LineVertex) == 24, "the device's line vertex is 24 bytes");

// Returns a + b * scale: the point reached from a by going scale times along b, used for the far
// ends of normals and axes.
Vector3 Add(const Vector3& a, const Vector3& b, float scale) {
    return Vector3{a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

// Lines gathered into a buffer of the line buffer's size and drawn whenever it is full, so that drawing
// any number of lines allocates nothing.
class LineBatch {
public:
    static constexpr int32_t kRoom = 128; // vertices, the device's line buffer

    explicit LineBatch(GfxDevice& device) : device_(device) {}
    // Draws what is still pending. Callers put the batch in a block of its own so that this runs
    // before EndLines changes the depth test.
    ~LineBatch() { Flush(); }
    // A copy would hold the same pending vertices and draw them a second time.
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

    // Both ends of a line go in together, so a flush never splits one. With room for 128 vertices
    // the 65th line finds count_ at 128, flushes and starts again at 0. With no line buffer the
    // room is 0: each further call flushes first, which records the failure and resets count_, so
    // vertices_ cannot overrun.
    void Add(const Vector3& from, const Vector3& to, uint32_t colour) {
        if (count_ + 2 > Room()) {
            Flush();
        }
        // Opaque: the vertex colour's alpha byte is the caller's 0xRRGGBB with full alpha.
        const uint32_t argb = 0xFF000000 | (colour & 0xFFFFFF);
        vertices_[count_++] = LineVertex{from.x, from.y, from.z, argb, 0.0f, 0.0f};
        vertices_[count_++] = LineVertex{to.x, to.y, to.z, argb, 0.0f, 0.0f};
    }

    // Sends the pending vertices to the device and empties the batch whether or not the drawing
    // worked. The outcome is kept in result_ for Result.
    void Flush() {
        ::VertexBuffer* buffer = device_.lineBuffer;
        // An empty flush leaves result_ alone, so the destructor may follow an explicit Flush
        // without effect.
        if (count_ == 0) {
            return;
        }
        if (device_.device == nullptr || buffer == nullptr || buffer->buffer == nullptr) {
            // Lines that could not be drawn are a failure, not an empty success.
            result_ = gfx::kErrInvalidCall;
            // The lines are dropped, not kept for another try; otherwise later calls of Add would
            // run past the end of vertices_.
            count_ = 0;
            return;
        }
        void* locked = device_.LockVertexBuffer(buffer, GfxDevice::kLockAskDiscard, 0, count_);
        if (locked != nullptr) {
            std::memcpy(locked, vertices_, static_cast<size_t>(count_) * sizeof(LineVertex));
            device_.UnlockVertexBuffer(buffer);
            device_.SetVertexBuffer(buffer);
            device_.lastResult =
                device_.device->DrawPrimitive(gfx::kPtLineList, 0, static_cast<uint32_t>(count_ / 2));
            ++device_.drawCalls;
            // Only failures are stored, so a batch that succeeds after a failed one does not hide
            // the failure.
            if (gfx::Failed(device_.lastResult)) {
                result_ = device_.lastResult;
            }
        } else {
            result_ = gfx::kErrInvalidCall;
        }
        count_ = 0;
    }

    gfx::Result Result() const { return result_; }

private:
    // The smaller of the device buffer's capacity and the array here, rounded down to even because
    // a line takes two vertices: a capacity of 51 gives 50, a missing buffer 0.
    int32_t Room() const {
        const int32_t capacity = device_.lineBuffer != nullptr ? device_.lineBuffer->capacity : 0;
        return (capacity < kRoom ? capacity : kRoom) & ~1;
    }

    GfxDevice& device_;
    LineVertex vertices_[kRoom];
    int32_t count_ = 0;
    gfx::Result result_ = gfx::kOk;
};

// The states of world lines: no texture (the vertex colour), opaque, the identity world matrix (the lines
// are in world coordinates) and the depth test less-or-equal, so that lines on a surface are seen.
void BeginLines(GfxDevice& device) {
    device.SetTransform(1, device.identityMatrix);
    // The identity matrix has just replaced the world transform on the device, so it no longer
    // belongs to an instance.
    device.currentInstance = nullptr;
    device.stageCaches[0].stage = 0;
    device.stageCaches[0].SetColorMode(0);
    device.stageCaches[0].SetTexture(nullptr);
    device.stageCaches[1].Reset(1);
    device.SetRenderFlags(RenderRecord::kFlagGouraud, device.blendCache, device.alphaRefCache);
    device.SendRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
}

void EndLines(GfxDevice& device) {
    // Only the depth test is set back, and to less, whatever it was before. The transform, texture
    // stages and render flags stay as BeginLines left them, so later drawing has to set its own.
    device.SendRenderState(gfx::kRsZFunc, gfx::kCmpLess);
}

// A scene of the drawing's own, unless one is open (the drawing is then part of a frame) or the device is a
// tile renderer (its caller brackets).
class SceneBracket {
public:
    // began_ is true only when this BeginScene succeeded. Inside an open frame the call fails and
    // the frame's scene is left for its owner to end; on a tile renderer BeginScene is not even
    // tried.
    explicit SceneBracket(GfxDevice& device)
        : device_(device), began_(device.IsTileRenderer() == 0 && gfx::Succeeded(device.BeginScene())) {}
    ~SceneBracket() {
        if (began_) {
            device_.EndScene();
        }
    }
    // A copy would end the same scene twice.
    SceneBracket(const SceneBracket&) = delete;
    SceneBracket& operator=(const SceneBracket&) = delete;

private:
    GfxDevice& device_;
    bool began_;
};

// Draws the 12 edges of a box from 8 world-space corners, whose order must be the one
// boxEdgeIndices was built for. The caller has checked device.device and called BeginLines. The
// line buffer is overwritten from its start, so lines pending in a LineBatch should be flushed
// first.
gfx::Result DrawBoxEdges(GfxDevice& device, const Vector3* corners, uint32_t colour) {
    ::VertexBuffer* buffer = device.lineBuffer;
    ::IndexBuffer* edges = device.boxEdgeIndices;
    if (buffer == nullptr || buffer->buffer == nullptr || edges == nullptr || edges->buffer == nullptr) {
        return gfx::kErrInvalidCall;
    }
    auto* vertices =
        static_cast<LineVertex*>(device.LockVertexBuffer(buffer, GfxDevice::kLockAskDiscard, 0, 8));
    if (vertices == nullptr) {
        return gfx::kErrInvalidCall;
    }
    const uint32_t argb = 0xFF000000 | (colour & 0xFFFFFF);
    for (int k = 0; k < 8; ++k) {
        vertices[k] = LineVertex{corners[k].x, corners[k].y, corners[k].z, argb, 0.0f, 0.0f};
    }
    device.UnlockVertexBuffer(buffer);
    device.SetVertexBuffer(buffer);
    device.lastResult = device.device->SetIndices(edges->buffer, 0);
    if (gfx::Succeeded(device.lastResult)) {
        // Vertices 0 to 7 are used, and 12 lines take 24 indices from the start of the index
        // buffer.
        device.lastResult = device.device->DrawIndexedPrimitive(gfx::kPtLineList, 0, 8, 0, 12);
        ++device.drawCalls;
    }
    return device.lastResult;
}

// A colour of the surface's own: from its address, bright enough to be seen on a dark picture.
uint32_t SurfaceColour(const MeshSurface* surface) {
    const auto address = reinterpret_cast<uintptr_t>(surface);
    // The low bits of an allocation are alike; these mix in the higher ones.
    const auto mixed = static_cast<uint32_t>(address ^ (address >> 24) ^ (address >> 40));
    // Setting the top bit of each channel keeps it at 128 or more: 0x012345 becomes 0x81A3C5. Two
    // surfaces can still end up with the same colour.
    return (mixed & 0xFFFFFF) | 0x808080;
}

// Calls visit with every surface of the instance and its child tree.
template <typename Visit> void ForTree(Instance* instance, Visit& visit) {
    // Surfaces of the instance come first, then each child's tree by recursion. Siblings of the
    // starting instance are not visited; callers walk those themselves. The next link is read
    // after the visit, so visit must not unlink or free the surface.
    for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
        visit(*surface);
    }
    for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        ForTree(child, visit);
    }
}

// Every surface of the scene's instances: those of every group, then the ungrouped ones.
template <typename Visit> void ForEverySurface(Scene& scene, Visit visit) {
    for (VisGroup* group = scene.firstGroup; group != nullptr; group = group->next) {
        for (Instance* member = group->firstInstance; member != nullptr; member = member->nextSibling) {
            ForTree(member, visit);
        }
    }
    for (Instance* instance = scene.firstInstance; instance != nullptr; instance = instance->nextSibling) {
        ForTree(instance, visit);
    }
}

void SetOrClear(uint32_t& flags, uint32_t bits, bool on) {
    flags = on ? (flags | bits) : (flags & ~bits);
}

void SetNormalsMode(MeshSurface& surface, int32_t mode) {
    // Both bits are cleared first, so a surface shows one kind of normal at most: mode 2 gives
    // face normals, 1 vertex normals, and other values none.
    surface.flags &= ~(MeshSurface::kFlagFaceNormals | MeshSurface::kFlagVertexNormals);
    if (mode == 2) {
        surface.flags |= MeshSurface::kFlagFaceNormals;
    } else if (mode == 1) {
        surface.flags |= MeshSurface::kFlagVertexNormals;
    }
}

} // namespace

// Changes the flags of the surfaces present now; a surface added later needs another call.
void Scene::ShowEdges(int32_t on) {
    ForEverySurface(*this,
                    [on](MeshSurface& s) { SetOrClear(s.flags, MeshSurface::kFlagWireframe, on != 0); });
}

void Scene::ShowNormals(int32_t mode, float length) {
    ForEverySurface(*this, [mode](MeshSurface& s) { SetNormalsMode(s, mode); });
    // An infinite or NaN length keeps the former one, while the mode above still takes effect. A
    // negative length is accepted and draws the normals backwards.
    if (std::isfinite(length)) {
        normalLength = length;
    }
}

void Scene::ShowBoxes(int32_t on) {
    ForEverySurface(*this, [on](MeshSurface& s) { SetOrClear(s.flags, MeshSurface::kFlagShowBox, on != 0); });
}

// Switching on creates the marker particles once and flags the surfaces; switching off deletes the
// particles. The surfaces keep their flag then, but DrawSurfaceOverlays places no markers while
// boneMarkers is null.
int Scene::ShowBones(int32_t on) {
    if (on == 0) {
        if (boneMarkers != nullptr) {
            DeleteParticleSystem(boneMarkers);
            boneMarkers = nullptr;
        }
        return kEngineOk;
    }
    if (boneMarkers == nullptr) {
        // A particle system takes its materials from the current scene's library.
        if (gEngineRecords.sceneListHead != this) {
            SetEngineErrorText("Invalid parameters");
            return kEngineError;
        }
        ParticleSystemDesc desc;
        // The sizes of the two constant names include the terminating NUL, so the copied text ends
        // properly.
        std::memcpy(desc.name, kBoneMarkerName, sizeof kBoneMarkerName);
        desc.particleCount = kBoneMarkers;
        desc.size = kBoneMarkerSize;
        desc.flags = ParticleSystemDesc::kFlagBoxes;
        desc.color = kWhite;
        desc.materialFlags = kBoneMarkerMaterialFlags;
        std::memcpy(desc.textureName, kBoneMarkerBitmap, sizeof kBoneMarkerBitmap);
        ParticleSystem* system = nullptr;
        if (AddParticleSystem(&system, desc) != kEngineOk) {
            // A failed call may still have handed back a system. It is deleted here, and
            // boneMarkers stays null so that a later call can try again.
            if (system != nullptr) {
                DeleteParticleSystem(system);
            }
            return kEngineError;
        }
        boneMarkers = system;
        // All markers start at one point; DrawSurfaceOverlays moves the ones it needs to the
        // bones.
        for (int32_t i = 0; i < kBoneMarkers; ++i) {
            boneMarkers->SetParticlePosition(i, kBoneMarkerStart, kBoneMarkerStart, kBoneMarkerStart);
        }
    }
    // This also runs when the markers already exist, so a repeated call picks up surfaces added
    // since.
    ForEverySurface(*this, [](MeshSurface& s) { s.flags |= MeshSurface::kFlagShowBones; });
    return kEngineOk;
}

// Applies one debug setting to this instance, its following siblings and all their child trees. An
// unknown selector is refused before a surface is touched. For normals, value is the mode of
// SetNormalsMode; otherwise the selector itself is the bit written, and value counts as on or off.
// Selecting bones sets only the flag: the markers come from Scene::ShowBones.
int32_t Instance::SetDebugFlag(uint32_t selector, int32_t value) {
    if (selector != kDebugNormals && selector != kDebugEdges && selector != kDebugBox &&
        selector != kDebugBones) {
        return kEngineError;
    }
    for (Instance* i = this; i != nullptr; i = i->nextSibling) {
        auto apply = [selector, value](MeshSurface& s) {
            if (selector == kDebugNormals) {
                SetNormalsMode(s, value);
            } else {
                SetOrClear(s.flags, selector, value != 0);
            }
        };
        ForTree(i, apply);
    }
    return kEngineOk;
}

// Draws one world-space line at once and returns the device's result. With a null view the
// projection is not updated, so the one already set on the device applies.
gfx::Result GfxDevice::DrawLine3D(View* view, ::Texture* target, const Vector3& from, const Vector3& to,
                                  uint32_t colour) {
    if (device == nullptr) {
        return gfx::kErrInvalidCall;
    }
    if (view != nullptr) {
        view->UpdateProjection(View::kAllParts);
    }
    // A null target, the back buffer's own texture or a texture without the render-target flag
    // leaves the current target in place.
    const bool toTexture = target != nullptr && target != backBufferTexture &&
                           (target->flags & ::Texture::kFlagRenderTarget) != 0;
    if (toTexture) {
        SetRenderTarget(target, 1);
    }
    gfx::Result result = gfx::kOk;
    {
        // The bracket lives in this block so that a scene it began opens after the switch of
        // target and ends before the switch back.
        SceneBracket bracket(*this);
        BeginLines(*this);
        LineBatch batch(*this);
        batch.Add(from, to, colour);
        // Flushed by hand because the result is read, and EndLines called, before the destructor
        // runs.
        batch.Flush();
        EndLines(*this);
        result = batch.Result();
    }
    if (toTexture) {
        SetRenderTarget(nullptr, 1);
    }
    return result;
}

// Expects 8 world-space corners in the order of boxEdgeIndices, and uses the projection already
// set on the device.
gfx::Result GfxDevice::DrawBox3D(const Vector3* corners, uint32_t colour) {
    if (device == nullptr || corners == nullptr) {
        return gfx::kErrInvalidCall;
    }
    SceneBracket bracket(*this);
    BeginLines(*this);
    const gfx::Result result = DrawBoxEdges(*this, corners, colour);
    EndLines(*this);
    return result;
}

// Draws whatever overlays the surface's flags ask for. No SceneBracket is opened here, so the
// caller must have a scene open.
void GfxDevice::DrawSurfaceOverlays(Scene* scene, Instance* instance, MeshSurface* surface) {
    if (device == nullptr || scene == nullptr || instance == nullptr || surface == nullptr ||
        (surface->flags & MeshSurface::kOverlayFlags) == 0) {
        return;
    }
    // A moveable or skinned surface's vertices are in mesh coordinates; a static one's are in the world.
    const bool toWorld =
        (instance->flags & Instance::kFlagMoveable) != 0 || (surface->flags & MeshSurface::kFlagBones) != 0;
    // Taken as it stands: unlike DrawAxes and DrawProbes, this method does not update the world
    // matrix first.
    const Matrix4& world = instance->worldMatrix;
    auto place = [&](const Vector3& p) { return toWorld ? TransformPointPlain(p, world) : p; };
    auto turn = [&](const Vector3& n) { return toWorld ? TransformDirectionPlain(n, world) : n; };
    const float length = scene->normalLength;

    BeginLines(*this);
    {
        // The block ends this batch before the box below is drawn, since both fill the same line
        // buffer.
        LineBatch batch(*this);
        if ((surface->flags & MeshSurface::kFlagWireframe) != 0) {
            const bool list = (surface->flags & MeshSurface::kFlagTriangleList) != 0;
            for (const MeshChunk& chunk : surface->chunks) {
                const size_t vertexCount = chunk.vertices.size();
                const size_t n = chunk.indices.size();
                // A list takes three new indices per triangle, a strip one: 6 indices give 2
                // triangles (i = 0, 3) or 4 (i = 0 to 3). The test adds 2 to i because n - 2 would
                // wrap round for fewer than 2 indices.
                for (size_t i = 0; i + 2 < n; i += list ? 3 : 1) {
                    const uint16_t a = chunk.indices[i];
                    const uint16_t b = chunk.indices[i + 1];
                    const uint16_t c = chunk.indices[i + 2];
                    // A triangle with an index beyond the chunk's vertices is left out whole.
                    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) {
                        continue;
                    }
                    const Vector3 pa = place(chunk.vertices[a].position);
                    const Vector3 pb = place(chunk.vertices[b].position);
                    const Vector3 pc = place(chunk.vertices[c].position);
                    batch.Add(pa, pb, kWhite);
                    batch.Add(pb, pc, kWhite);
                    batch.Add(pc, pa, kWhite);
                }
            }
        }
        if ((surface->flags & MeshSurface::kFlagVertexNormals) != 0) {
            for (const MeshChunk& chunk : surface->chunks) {
                for (const MeshVertex& v : chunk.vertices) {
                    const Vector3 p = place(v.position);
                    batch.Add(p, Add(p, turn(v.normal), length), kWhite);
                }
            }
        }
        if ((surface->flags & MeshSurface::kFlagFaceNormals) != 0) {
            for (const MeshFace& face : surface->faces) {
                // Faces without a valid normal index are skipped.
                if (face.normalIndex < 0 ||
                    static_cast<size_t>(face.normalIndex) >= surface->normals.size()) {
                    continue;
                }
                const Vector3 p = place(face.centroid);
                const Vector3& n = surface->normals[static_cast<size_t>(face.normalIndex)].n;
                batch.Add(p, Add(p, turn(n), length), kWhite);
            }
        }
    }
    if ((surface->flags & MeshSurface::kFlagShowBones) != 0 &&
        (surface->flags & MeshSurface::kFlagBones) != 0 && scene->boneMarkers != nullptr) {
        ParticleSystem& markers = *scene->boneMarkers;
        // The pose the deformation shows: the track's bones once posed, else the mesh's own.
        const AnimationTrack* track = surface->firstTrack;
        // The cursor runs on from surface to surface: with enough markers, two surfaces of 20
        // bones take 0 to 19 and 20 to 39. Once the markers run out, the remaining bones get none.
        for (size_t k = 0; k < surface->bones.size() && scene->boneMarkerCursor < markers.particleCount;
             ++k) {
            const Matrix4* matrix = track != nullptr ? track->BoneMatrix(static_cast<uint32_t>(k)) : nullptr;
            const Matrix4& bone = matrix != nullptr ? *matrix : surface->bones[k].matrix;
            // Row 3 of the bone matrix is its position in mesh coordinates. It needs no toWorld
            // test, because a surface with bones is always placed by the world matrix.
            const Vector3 p = TransformPointPlain(Vector3{bone.m[3][0], bone.m[3][1], bone.m[3][2]}, world);
            markers.SetParticlePosition(scene->boneMarkerCursor++, p.x, p.y, p.z);
        }
    }
    if ((surface->flags & MeshSurface::kFlagShowBox) != 0) {
        const Vector3* corners = surface->corners;
        if (toWorld) {
            // The transformed corners are kept on the surface, and the flag says they are valid.
            // Code that changes the world matrix or the corners must clear it, or the box stays at
            // the old place.
            if ((surface->flags & MeshSurface::kFlagWorldCorners) == 0) {
                for (int k = 0; k < 8; ++k) {
                    surface->worldCorners[k] = TransformPointPlain(surface->corners[k], world);
                }
                surface->flags |= MeshSurface::kFlagWorldCorners;
            }
            corners = surface->worldCorners;
        }
        DrawBoxEdges(*this, corners, SurfaceColour(surface));
    }
    EndLines(*this);
}

// Finds surfaces through the render queues, so one whose first chunk was not queued gets no
// overlays.
void GfxDevice::DrawViewOverlays(Scene* scene, View* view) {
    if (device == nullptr || scene == nullptr || view == nullptr) {
        return;
    }
    // Markers are handed out afresh in each call, so this must come before the first surface is
    // drawn.
    scene->boneMarkerCursor = 0;
    for (std::vector<RenderRecord>& list : scene->renderLists) {
        for (RenderRecord& record : list) {
            // Only the first queuedCount entries belong to the queue's current content; the limit
            // by size keeps the index inside the vector.
            const int32_t queued = std::min(record.queuedCount, static_cast<int32_t>(record.queue.size()));
            for (int32_t i = 0; i < queued; ++i) {
                const RenderEntry& entry = record.queue[static_cast<size_t>(i)];
                MeshSurface* surface = entry.surface;
                // Once per surface: at the entry of its first chunk.
                if (surface != nullptr && (surface->flags & MeshSurface::kOverlayFlags) != 0 &&
                    !surface->chunks.empty() && entry.chunk == &surface->chunks.front()) {
                    DrawSurfaceOverlays(scene, entry.instance, surface);
                }
            }
        }
    }
    if (scene->boneMarkers != nullptr) {
        // Set after all lists are done, when the cursor equals the number of markers placed. It
        // also runs with 0, so markers from an earlier call do not linger.
        scene->boneMarkers->SetActiveCount(scene->boneMarkerCursor);
    }
}

// Shows this view's pyramid, from the eye to the far plane, as seen through target. Only target is
// updated; this view's matrix, far distance and tangents are used as they stand.
void View::DrawFrustum(View* target, uint32_t colour) {
    GfxDevice& device = gGfxDevice;
    if (device.device == nullptr || target == nullptr) {
        return;
    }
    target->UpdateProjection(kAllParts);
    // The view matrix takes world p to (p + position) R, so a camera point c lies at c R^T - position, and
    // camera axis k points along column k of R.
    const float(&r)[4][4] = viewMatrix.m;
    // Because position is added before the rotation, it holds the negated eye point: with no
    // rotation and position (0, 0, -10), the eye comes out at (0, 0, 10).
    auto toWorld = [&](float cx, float cy, float cz) {
        return Vector3{cx * r[0][0] + cy * r[0][1] + cz * r[0][2] - position[0],
                       cx * r[1][0] + cy * r[1][1] + cz * r[1][2] - position[1],
                       cx * r[2][0] + cy * r[2][1] + cz * r[2][2] - position[2]};
    };
    const Vector3 eye = toWorld(0.0f, 0.0f, 0.0f);
    // Half the far rectangle's width: a far distance of 100 with a tangent of 0.5 gives 50, from
    // -50 to 50 across.
    const float w = farClip * tanHalf[0];
    const float h = farClip * tanHalf[1];
    // The corners go round the rectangle, so joining each to the next, and the last to the first
    // by % 4, draws its sides without diagonals.
    const Vector3 corners[4] = {toWorld(-w, h, farClip), toWorld(w, h, farClip), toWorld(w, -h, farClip),
                                toWorld(-w, -h, farClip)};
    SceneBracket bracket(device);
    BeginLines(device);
    {
        LineBatch batch(device);
        for (int k = 0; k < 4; ++k) {
            batch.Add(eye, corners[k], colour);
            batch.Add(corners[k], corners[(k + 1) % 4], colour);
        }
        // The camera's axes have lengths 1, 2 and 3, so they differ in length as well as in
        // colour.
        batch.Add(eye, toWorld(1.0f, 0.0f, 0.0f), kRed);
        batch.Add(eye, toWorld(0.0f, 2.0f, 0.0f), kGreen);
        batch.Add(eye, toWorld(0.0f, 0.0f, 3.0f), kBlue);
    }
    EndLines(device);
}

void Instance::DrawAxes(View* view) {
    GfxDevice& device = gGfxDevice;
    if (device.device == nullptr || view == nullptr || firstSurface == nullptr) {
        return;
    }
    // Must come before the matrix is read below, or the axes could show an outdated placement.
    UpdateWorldMatrix(nullptr, nullptr);
    view->UpdateProjection(View::kAllParts);
    const Vector3 origin{worldMatrix.m[3][0], worldMatrix.m[3][1], worldMatrix.m[3][2]};
    SceneBracket bracket(device);
    BeginLines(device);
    {
        LineBatch batch(device);
        const uint32_t colours[3] = {kRed, kGreen, kBlue};
        for (int k = 0; k < 3; ++k) {
            Vector3 axis{worldMatrix.m[k][0], worldMatrix.m[k][1], worldMatrix.m[k][2]};
            const float size = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            // Scaling to unit length removes the instance's scale: a row (0, 0, 4) becomes (0, 0,
            // 1). A row of zero length is left alone to avoid dividing by zero, and its line
            // shrinks to a point.
            if (size > 0.0f) {
                axis = Vector3{axis.x / size, axis.y / size, axis.z / size};
            }
            batch.Add(origin, Add(origin, axis, 1.0f), colours[k]);
        }
    }
    EndLines(device);
}

// Draws each probe's segment, carried from the instance's coordinates into the world, in a colour
// chosen by its type.
void Instance::DrawProbes(View* view) {
    GfxDevice& device = gGfxDevice;
    if (device.device == nullptr || view == nullptr || probeTable == nullptr) {
        return;
    }
    UpdateWorldMatrix(nullptr, nullptr);
    view->UpdateProjection(View::kAllParts);
    SceneBracket bracket(device);
    BeginLines(device);
    {
        LineBatch batch(device);
        for (int32_t i = 0; i < probeTable->count; ++i) {
            ProbeEntry& probe = probeTable->probes[i];
            const uint32_t colour = probe.type == 1   ? kRed
                                    : probe.type == 2 ? kBlack
                                    : probe.type == 4 ? kGrey
                                                      : kGreen;
            batch.Add(TransformPointPlain(probe.start, worldMatrix),
                      TransformPointPlain(probe.end, worldMatrix), colour);
            // Drawing uses up the type: unless it is set again before the next call, the probe is
            // then drawn in green, the colour for types other than 1, 2 and 4.
            probe.type = 0;
        }
    }
    EndLines(device);
}
