#include "engine/shadow_caster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh_surface.h"
#include "engine/perf_timer.h"
#include "engine/scene.h"
#include "engine/shadow_receiver_grid.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

// Flags of the shadow textures: render target with a device texture.
constexpr uint32_t kShadowTextureFlags = 0x40008;

int32_t& ExpectedCasters() {
    static int32_t count = 0;
    return count;
}

int32_t& TextureBuilds() {
    static int32_t count = 0;
    return count;
}
constexpr uint32_t kShadowKeyColour = 0xFF00FF;
// Below this a view-space depth is taken as lying just in front of the eye.
constexpr float kCasterMinDepth = 1.0e-3f;

Vector3 Minus(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bool Within(const Vector3& a, const Vector3& b, float distance) {
    const Vector3 d = Minus(a, b);
    return distance >= 0.0f && Dot(d, d) <= distance * distance;
}

// The direction the sun's light travels: the scene's first directional light, or straight down when the
// scene has none (or its direction is zero), so that casters of a scene without a sun still get a view.
Vector3 SunDirection(const Scene* scene) {
    if (scene != nullptr && scene->directionalLights != nullptr) {
        const Vector3 d = scene->directionalLights->direction;
        const float length = std::sqrt(Dot(d, d));
        if (length > 0.0f && std::isfinite(length)) {
            return {d.x / length, d.y / length, d.z / length};
        }
    }
    return {0.0f, -1.0f, 0.0f};
}

bool IsHiddenOwner(const Instance* instance) {
    return (instance->flags & Instance::kFlagHidden) != 0;
}

// Takes a caster out of a list whose head is given; false when the list does not hold it.
bool UnlinkCaster(ShadowCaster*& head, ShadowCaster* caster) {
    bool listed = false;
    for (const ShadowCaster* c = head; c != nullptr && !listed; c = c->next) {
        listed = c == caster;
    }
    if (!listed) {
        return false;
    }
    (caster->previous != nullptr ? caster->previous->next : head) = caster->next;
    if (caster->next != nullptr) {
        caster->next->previous = caster->previous;
    }
    caster->previous = nullptr;
    caster->next = nullptr;
    return true;
}

void AppendToList(ShadowCaster*& head, ShadowCaster* caster) {
    caster->next = nullptr;
    caster->previous = nullptr;
    if (head == nullptr) {
        head = caster;
        return;
    }
    ShadowCaster* last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = caster;
    caster->previous = last;
}

// Calls visit on every caster of the chain starting at first, with their children.
template <typename Visit> void ForEachCaster(ShadowCaster* first, Visit& visit) {
    for (ShadowCaster* c = first; c != nullptr; c = c->next) {
        visit(c);
        ForEachCaster(c->firstChild, visit);
    }
}

// Frees a caster with its joined children; their instances, still alive, lose the pointer.
void FreeCasterTree(ShadowCaster* caster) {
    while (ShadowCaster* child = caster->firstChild) {
        caster->UnlinkChild(child);
        FreeCasterTree(child);
    }
    if (Instance* owner = caster->Owner(); owner != nullptr && owner->shadowCaster == caster) {
        owner->shadowCaster = nullptr;
    }
    caster->MarkDeleted();
    delete caster;
}

int32_t PowerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

// One corner of a receiver face on its way into the shadow buffer.
struct ClipCorner {
    float x, y, z;
    float u, v;
    float colour[4]; // a, r, g, b, 0..255
};

uint32_t PackColour(const float (&c)[4]) {
    uint32_t word = 0;
    for (const float channel : c) {
        const float rounded = std::clamp(channel + 0.5f, 0.0f, 255.0f);
        word = word << 8 | static_cast<uint32_t>(rounded);
    }
    return word;
}

// Keeps the part of the polygon where side(corner) >= 0; side is linear over the polygon, so the cut point
// of an edge is where it reaches 0. Writes at most count + 1 corners into out.
template <typename Side> int ClipPolygon(const ClipCorner* in, int count, ClipCorner* out, Side side) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const ClipCorner& a = in[i];
        const ClipCorner& b = in[(i + 1) % count];
        const float da = side(a);
        const float db = side(b);
        if (da >= 0.0f) {
            out[written++] = a;
        }
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            ClipCorner& c = out[written++];
            c.x = a.x + (b.x - a.x) * t;
            c.y = a.y + (b.y - a.y) * t;
            c.z = a.z + (b.z - a.z) * t;
            c.u = a.u + (b.u - a.u) * t;
            c.v = a.v + (b.v - a.v) * t;
            for (int k = 0; k < 4; ++k) {
                c.colour[k] = a.colour[k] + (b.colour[k] - a.colour[k]) * t;
            }
        }
    }
    return written;
}

static_assert(ShadowCaster::kBufferVertices == GfxDevice::kShadowBufferVertices,
              "the shadow buffers' default size is the device's");

} // namespace

void ExpectShadowCasters(int32_t count) {
    ExpectedCasters() = std::max(count, 0);
}

int32_t ShadowTextureBuilds() {
    return TextureBuilds();
}

ShadowAtlasLayout PlanShadowAtlas(int32_t casters, int32_t largestTile, int32_t largestSide) {
    ShadowAtlasLayout layout;
    if (casters <= 0 || largestTile <= 0 || largestSide <= 0) {
        return layout;
    }
    int32_t side = std::min(PowerOfTwoAtLeast(largestTile), largestSide);
    if (side > largestTile) {
        side >>= 1;
    }
    const auto rowsFor = [casters](int32_t columns) { return (casters + columns - 1) / columns; };
    while (side > ShadowCaster::kMinTile && rowsFor(largestSide / side) * side > largestSide) {
        side >>= 1;
    }
    const int32_t columns = largestSide / side;
    if (rowsFor(columns) * side > largestSide) {
        layout.tileSide = side;
        layout.width = layout.height = largestSide;
        return layout;
    }
    const int32_t used = std::min(casters, columns);
    layout.tileSide = side;
    layout.width = PowerOfTwoAtLeast(used * side);
    layout.height = PowerOfTwoAtLeast(rowsFor(used) * side);
    return layout;
}

ShadowCaster::ShadowCaster(MeshSurface* castingSurface, int32_t casterIndex)
    : surface(castingSurface), index(casterIndex) {
    if (Instance* owner = Owner(); owner != nullptr) {
        owner->shadowCaster = this;
    }
}

ShadowCaster::~ShadowCaster() {
    Destruct();
}

Instance* ShadowCaster::Owner() const {
    return surface != nullptr ? surface->owner : nullptr;
}

ShadowCaster* ShadowCaster::Host() {
    ShadowCaster* host = this;
    while ((host->flags & kFlagJoined) != 0 && host->parentCaster != nullptr) {
        host = host->parentCaster;
    }
    return host;
}

Bitmap2D* ShadowCaster::ChooseBitmap() {
    if (scene == nullptr || scene->shadowTextures == nullptr) {
        return nullptr;
    }
    const int32_t own = Host()->index;
    // A caster made after the textures were counted has no texture or tile of its own number: it is skipped
    // rather than drawn over another caster's picture.
    if (own < 0 || own >= scene->shadowTileCount) {
        return nullptr;
    }
    const int32_t number = gGfxDevice.IsTileRenderer() != 0 ? own : 0;
    if (number >= scene->shadowTextureCount) {
        return nullptr;
    }
    return &scene->shadowTextures[number];
}

bool ShadowCaster::TileRect(int32_t& x, int32_t& y, int32_t& side) {
    if (scene == nullptr || scene->shadowTileSide <= 0 || scene->shadowTileColumns <= 0) {
        return false;
    }
    const int32_t own = Host()->index;
    if (own < 0 || own >= scene->shadowTileCount) {
        return false;
    }
    side = scene->shadowTileSide;
    if (gGfxDevice.IsTileRenderer() != 0) {
        x = 0;
        y = 0;
    } else {
        x = own % scene->shadowTileColumns * side;
        y = own / scene->shadowTileColumns * side;
    }
    return true;
}

int ShadowCaster::CreateResources(Scene* owningScene, int32_t siblings) {
    int result = kEngineOk;
    for (ShadowCaster* c = this; c != nullptr;) {
        ShadowCaster* following = siblings != 0 ? c->next : nullptr;
        c->scene = owningScene;
        const Instance* owner = c->Owner();
        ShadowCaster* parentsCaster =
            owner != nullptr && owner->parent != nullptr ? owner->parent->shadowCaster : nullptr;
        if (parentsCaster != nullptr && parentsCaster != c) {
            if (c->parentCaster != parentsCaster) {
                parentsCaster->AddChild(c);
            }
            c->flags |= c->parentCaster == parentsCaster ? kFlagJoined : 0;
        }
        if ((c->flags & kFlagCreated) == 0) {
            char name[View::kNameSize];
            std::snprintf(name, sizeof name, "SHADOWVIEW%.3d", c->index);
            auto made = std::make_unique<View>();
            if (made->Init(name) != kEngineOk) {
                result = kEngineError;
            } else {
                made->scene = owningScene;
                // Cleared to black: outside the silhouette the receivers keep their colour.
                made->SetColor(0, 0, 0);
                const int32_t side = gGfxDevice.squareTargetSide;
                made->SetViewport(0.0f, 0.0f, static_cast<float>(side), static_cast<float>(side), 1);
                c->view = std::move(made);
                c->lightDirection = SunDirection(owningScene);
                c->view->SetOrientation(std::asin(std::clamp(c->lightDirection.y, -1.0f, 1.0f)),
                                        std::atan2(-c->lightDirection.x, c->lightDirection.z), 0.0f);
                c->FitView();
                c->timer = std::make_unique<PerfTimer>();
                c->timer->SetSource(PerfTimer::kSourcePerformanceCounter);
                c->faces = std::make_unique<const MeshFace*[]>(kFaceRoom);
                c->candidates_ = std::make_unique<Candidate[]>(kMaxFaces);
                c->faceCount = 0;
                c->searchDue = true;
                c->flags |= kFlagCreated;
            }
        }
        if (c->firstChild != nullptr && c->firstChild->CreateResources(owningScene, 1) != kEngineOk) {
            result = kEngineError;
        }
        c = following;
    }
    return result;
}

void ShadowCaster::Enable() {
    flags |= kFlagEnabled;
}

void ShadowCaster::Disable() {
    flags &= ~kFlagEnabled;
}

void ShadowCaster::AddChild(ShadowCaster* caster) {
    if (caster == nullptr) {
        return;
    }
    for (const ShadowCaster* a = this; a != nullptr; a = a->parentCaster) {
        if (a == caster) {
            return;
        }
    }
    if (caster->parentCaster != nullptr) {
        caster->parentCaster->UnlinkChild(caster);
    } else if (caster->scene != nullptr) {
        caster->scene->RemoveShadow(caster);
    }
    AppendToList(firstChild, caster);
    caster->parentCaster = this;
    caster->flags |= kFlagJoined;
}

void ShadowCaster::RemoveChild(ShadowCaster* caster) {
    if (caster == nullptr || caster->parentCaster != this) {
        return;
    }
    UnlinkChild(caster);
    caster->flags &= ~kFlagJoined;
    if (Scene* owningScene = caster->scene != nullptr ? caster->scene : scene; owningScene != nullptr) {
        AppendToList(owningScene->firstShadowCaster, caster);
    }
}

void ShadowCaster::UnlinkChild(ShadowCaster* caster) {
    if (caster != nullptr && caster->parentCaster == this && UnlinkCaster(firstChild, caster)) {
        caster->parentCaster = nullptr;
    }
}

void ShadowCaster::MarkDeleted() {
    flags = kFlagEnabled;
}

void ShadowCaster::Destruct() {
    view.reset();
    timer.reset();
    faces.reset();
    candidates_.reset();
    faceCount = 0;
    flags &= ~kFlagCreated;
}

void ShadowCaster::ForgetReceiverFaces() {
    faceCount = 0;
    searchDue = true;
}

int ShadowCaster::Render(int32_t siblings) {
    int first = kNothingDrawn;
    for (ShadowCaster* c = this; c != nullptr; c = siblings != 0 ? c->next : nullptr) {
        const int result = (c->flags & kFlagEnabled) != 0 ? c->RenderOwn() : kNothingDrawn;
        if (c == this) {
            first = result;
        }
    }
    return first;
}

int ShadowCaster::RenderOwn() {
    ShadowCaster* host = Host();
    bitmap = ChooseBitmap();
    Texture* texture = bitmap != nullptr ? bitmap->texture : nullptr;
    if (texture == nullptr || (texture->flags & Texture::kFlagRenderTarget) == 0 || host->view == nullptr) {
        bitmap = nullptr;
        return kEngineNotFound;
    }
    if (host == this) {
        int32_t x = 0;
        int32_t y = 0;
        int32_t side = 0;
        if (!TileRect(x, y, side)) {
            bitmap = nullptr;
            return kEngineNotFound;
        }
        if (view->viewportX != x || view->viewportY != y || view->viewportWidth != side ||
            view->viewportHeight != side) {
            view->SetViewport(static_cast<float>(x), static_cast<float>(y), static_cast<float>(side),
                              static_cast<float>(side), 1);
        }
        view->SetRenderTarget(texture);
    }
    Instance* owner = Owner();
    if (owner == nullptr || IsHiddenOwner(owner)) {
        return kNothingDrawn;
    }
    const bool inView = (surface->flags & (MeshSurface::kFlagInView | MeshSurface::kFlagPartlyInside)) != 0;
    int result = kNothingDrawn;
    if (host == this) {
        if (inView || firstChild != nullptr) {
            SetUpView();
            gGfxDevice.DrawShadowCaster(this, inView ? 0 : kDrawClearOnly);
            flags |= kFlagRendered;
            result = inView ? kEngineOk : kNothingDrawn;
        }
    } else if (inView) {
        gGfxDevice.DrawShadowCaster(this, 0);
        result = kEngineOk;
    }
    // The device texture itself was drawn into, so its device copy is current.
    texture->flags |= Texture::kFlagResident;
    if (firstChild != nullptr) {
        firstChild->Render(1);
    }
    return result;
}

// Field of view and clip planes around the caster's bounding sphere, seen from kViewDistance away. A
// degenerate surface still gets a usable (tiny) field; a huge one keeps the near plane in front of the eye.
void ShadowCaster::FitView() {
    const float r = surface != nullptr ? std::max(surface->radius, 1.0e-3f) : 1.0e-3f;
    const float field = 2.0f * std::fabs(std::atan2(kFieldScale * r, kViewDistance));
    view->SetFieldOfView(field, field, 1);
    view->SetClipPlanes(std::max(kViewDistance - kClipScale * r, 1.0f), kViewDistance + kClipScale * r);
}

void ShadowCaster::SetUpView() {
    Instance* owner = Owner();
    if ((owner->flags & Instance::kFlagWorldMatrixValid) == 0) {
        owner->UpdateWorldMatrix(nullptr, nullptr);
    }
    FitView();

    // A static instance keeps its vertices in world coordinates and its position at zero, so the view aims
    // at the surface's world centre; so does an animated surface, whose centre moves with its tracks.
    Vector3 point;
    if ((owner->flags & Instance::kFlagMoveable) == 0 || surface->firstTrack != nullptr) {
        point = owner->SurfaceWorldCenter(*surface);
    } else {
        point = {owner->worldMatrix.m[3][0], owner->worldMatrix.m[3][1], owner->worldMatrix.m[3][2]};
    }
    aim_ = point;
    const Vector3 d = SunDirection(scene);
    if (d.x != lightDirection.x || d.y != lightDirection.y || d.z != lightDirection.z) {
        lightDirection = d;
        view->SetOrientation(std::asin(std::clamp(d.y, -1.0f, 1.0f)), std::atan2(-d.x, d.z), 0.0f);
    }
    // The eye stands kViewDistance back along the light; the view keeps the negated eye point.
    view->SetPosition(kViewDistance * d.x - point.x, kViewDistance * d.y - point.y,
                      kViewDistance * d.z - point.z);
    view->UpdateWorldPlanes();
    view->UpdateProjection(View::kAllParts);
}

void ShadowCaster::BuildReceiverGeometry() {
    vertexCount = 0;
    Instance* owner = Owner();
    if ((flags & kFlagJoined) != 0 || owner == nullptr || IsHiddenOwner(owner) || scene == nullptr ||
        view == nullptr || faces == nullptr || candidates_ == nullptr || timer == nullptr) {
        return;
    }
    // The caster's square of the texture, half a texel in, so that filtering never reaches a neighbour.
    const Bitmap2D* shadow = ChooseBitmap();
    int32_t x = 0;
    int32_t y = 0;
    int32_t side = 0;
    if (shadow == nullptr || shadow->texture == nullptr || shadow->texture->width <= 0 ||
        shadow->texture->height <= 0 || !TileRect(x, y, side)) {
        return;
    }
    const float width = static_cast<float>(shadow->texture->width);
    const float height = static_cast<float>(shadow->texture->height);
    clipU0_ = (static_cast<float>(x) + 0.5f) / width;
    clipU1_ = (static_cast<float>(x + side) - 0.5f) / width;
    clipV0_ = (static_cast<float>(y) + 0.5f) / height;
    clipV1_ = (static_cast<float>(y + side) - 0.5f) / height;
    textureWidth_ = width;
    textureHeight_ = height;
    const bool search = searchDue || timer->GetSecondsSinceStart() >= static_cast<double>(refreshInterval);
    if (search) {
        MeasureVertices();
    }
    // Bilinear filtering reads the texels within one of a point: beyond a texel and a half of the picture's
    // bounds every texel read is the black of the clear.
    pictureU0_ = clipU0_;
    pictureU1_ = clipU1_;
    pictureV0_ = clipV0_;
    pictureV1_ = clipV1_;
    if (float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f; SilhouetteBounds(u0, v0, u1, v1)) {
        pictureU0_ = std::max(clipU0_, u0 - 1.5f / width);
        pictureU1_ = std::min(clipU1_, u1 + 1.5f / width);
        pictureV0_ = std::max(clipV0_, v0 - 1.5f / height);
        pictureV1_ = std::min(clipV1_, v1 + 1.5f / height);
    }

    const Vector3 centre = owner->SurfaceWorldCenter(*surface);
    if (search) {
        timer->Start();
        searchDue = false;
        faceCount = 0;
        candidateCount_ = 0;
        if (writeCursor == nullptr || writeRoom < 3) {
            return;
        }
        const float radius = kSearchScale * surface->radius;
        const Vector3 eye{view->position[0], view->position[1], view->position[2]};
        ShadowReceiverGrid& grid = scene->shadowReceiverGrid;
        if (grid.IsStale()) {
            grid.Build(scene->shadowReceivers);
        }
        SearchReceivers(grid, centre, radius, eye);
        Candidate* const first = candidates_.get();
        std::sort_heap(first, first + candidateCount_, Nearer{});
        searchCentre_ = centre;
        searchLight_ = lightDirection;
        searchRadius_ = radius;
        listedRadius_ = 0.0f;
        for (int32_t i = 0; i < candidateCount_; ++i) {
            listedRadius_ = std::max(listedRadius_, first[i].face->radius);
        }
        // A face beyond reach of the square would write nothing: it is listed without being projected.
        const float reach = EmitReach();
        for (int32_t i = 0; i < candidateCount_ && vertexCount < kMaxVertices && writeRoom >= 3; ++i) {
            faces[faceCount++] = first[i].face;
            if (first[i].distance <= reach) {
                EmitFace(*first[i].face);
            }
        }
        candidateCount_ = 0;
        return;
    }
    const float reach = EmitReach();
    for (int32_t i = 0; i < faceCount && candidates_[i].distance <= reach; ++i) {
        EmitFace(*faces[i]);
    }
}

// The receivers' faces from the scene's grid, cell by cell, nearest the line of light first. Once the list
// is full, a cell whose nearest possible face is farther than the farthest listed one (which only nearer
// faces, or an equally near one found earlier, replace) holds nothing to take, nor do the cells after it.
void ShadowCaster::SearchReceivers(ShadowReceiverGrid& grid, const Vector3& centre, float radius,
                                   const Vector3& eye) {
    grid.BeginSearch();
    for (const ShadowReceiverGrid::NearCell& near : grid.NearestCells(centre, radius, lightDirection)) {
        if (candidateCount_ == kMaxFaces && near.bound > candidates_[0].distance) {
            break;
        }
        for (const ShadowReceiverGrid::Entry& entry : grid.CellFaces(near.cell)) {
            // With the list full, a face that would not displace its farthest is passed over unread.
            const Candidate found{AcrossDistance(entry.centroid, entry.radius, centre), grid.Order(&entry),
                                  nullptr};
            if (candidateCount_ == kMaxFaces && !Nearer{}(found, candidates_[0])) {
                continue;
            }
            const MeshSurface* receiver = grid.UsableSurface(entry, centre, radius);
            const MeshFace* face =
                receiver != nullptr ? ShadowReceiverGrid::FaceOf(*receiver, entry) : nullptr;
            if (face != nullptr) {
                ConsiderFace(*receiver, *face, found, centre, radius, eye);
            }
        }
    }
}

// Across the light: the shadow view looks along it, so this is how far from the middle of the caster's
// square a face lies (less its radius).
float ShadowCaster::AcrossDistance(const Vector3& centroid, float radius, const Vector3& centre) const {
    const Vector3 d = Minus(centroid, centre);
    const float along = Dot(d, lightDirection);
    const Vector3 across{d.x - along * lightDirection.x, d.y - along * lightDirection.y,
                         d.z - along * lightDirection.z};
    return std::sqrt(Dot(across, across)) - radius;
}

void ShadowCaster::ConsiderFace(const MeshSurface& receiver, const MeshFace& face, Candidate found,
                                const Vector3& centre, float radius, const Vector3& eye) {
    const auto normalCount = static_cast<int32_t>(receiver.normals.size());
    if (face.normalIndex < 0 || face.normalIndex >= normalCount ||
        !Within(face.centroid, centre, radius + face.radius)) {
        return;
    }
    const Vector3& n = receiver.normals[static_cast<size_t>(face.normalIndex)].n;
    if (!(Dot(n, centre) > face.planeDistance) || !(Dot(Minus(face.centroid, eye), n) > 0.0f)) {
        return;
    }
    const MeshChunk* chunk = face.chunk;
    if (chunk == nullptr || face.vertices[0] >= chunk->vertices.size() ||
        face.vertices[1] >= chunk->vertices.size() || face.vertices[2] >= chunk->vertices.size()) {
        return;
    }
    // The face's own centroid and radius, should the grid's copy differ.
    found.distance = AcrossDistance(face.centroid, face.radius, centre);
    found.face = &face;
    Candidate* const first = candidates_.get();
    if (candidateCount_ < kMaxFaces) {
        first[candidateCount_++] = found;
        std::push_heap(first, first + candidateCount_, Nearer{});
    } else if (Nearer{}(found, first[0])) {
        std::pop_heap(first, first + candidateCount_, Nearer{});
        first[candidateCount_ - 1] = found;
        std::push_heap(first, first + candidateCount_, Nearer{});
    }
}

// How far across the light a listed face may lie (less its radius, from the line of the last search) and
// still reach this frame's picture of the caster. Seen from the view's eye the picture's corners lie within
// some angle of the line of light through the caster, and that cone widens with the depth; a face reaches
// the picture only if some point of its sphere lies within the cone. Its depth is bounded by the search
// radius, the faces' radius and how far the caster moved since; the move also shifts the line across the
// light. Unbounded when the light turned since the search or the depths are not small beside the view's
// distance (there the cone's bound fails).
float ShadowCaster::EmitReach() const {
    constexpr float kUnbounded = std::numeric_limits<float>::infinity();
    if (searchLight_.x != lightDirection.x || searchLight_.y != lightDirection.y ||
        searchLight_.z != lightDirection.z || view->pixelScale[0] == 0.0f || view->pixelScale[1] == 0.0f) {
        return kUnbounded;
    }
    const Vector3 moved = Minus(aim_, searchCentre_);
    const float along = Dot(moved, lightDirection);
    const Vector3 shift{moved.x - along * lightDirection.x, moved.y - along * lightDirection.y,
                        moved.z - along * lightDirection.z};
    const float depth = searchRadius_ + 2.0f * listedRadius_ + std::sqrt(Dot(moved, moved));
    if (!(depth < 0.5f * kViewDistance)) {
        return kUnbounded;
    }
    // The tangent of the widest corner: texture coordinates back to the view's x / z and y / z.
    float corner = 0.0f;
    for (const float u : {pictureU0_, pictureU1_}) {
        for (const float v : {pictureV0_, pictureV1_}) {
            const float x = (u * textureWidth_ - view->centre[0]) / view->pixelScale[0];
            const float y = (v * textureHeight_ - view->centre[1]) / view->pixelScale[1];
            corner = std::max(corner, std::sqrt(x * x + y * y));
        }
    }
    const float reach = corner * (kViewDistance + depth) + std::sqrt(Dot(shift, shift));
    // A margin for the rounding of the projection.
    return std::isfinite(reach) ? reach * 1.01f + 1.0e-3f : kUnbounded;
}

// Measures the box of the vertices of this caster's surface and of its joined children's.
void ShadowCaster::MeasureVertices() {
    verticesMeasured_ = false;
    if (surface != nullptr && surface->firstTrack == nullptr && surface->morph == nullptr &&
        surface->bones.empty()) {
        constexpr float kStart = std::numeric_limits<float>::max();
        Vector3 low{kStart, kStart, kStart};
        Vector3 high{-kStart, -kStart, -kStart};
        for (const MeshChunk& chunk : surface->chunks) {
            for (const MeshVertex& vertex : chunk.vertices) {
                const Vector3& p = vertex.position;
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
        }
        vertexLow_ = low;
        vertexHigh_ = high;
        verticesMeasured_ = low.x <= high.x && low.y <= high.y && low.z <= high.z;
    }
    for (ShadowCaster* child = firstChild; child != nullptr; child = child->next) {
        child->MeasureVertices();
    }
}

// The texture-coordinate bounds of the picture this frame's view takes of the caster and its joined
// children: the corners of the boxes of their vertices, placed by their instances' world matrices as the
// device draws them, projected as the receivers' vertices are. False when some part's vertices were not
// measured or their box does not project.
bool ShadowCaster::SilhouetteBounds(float& u0, float& v0, float& u1, float& v1) const {
    float bounds[4] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    if (!AddSilhouette(*this, bounds)) {
        return false;
    }
    u0 = bounds[0];
    v0 = bounds[1];
    u1 = bounds[2];
    v1 = bounds[3];
    return u0 <= u1 && v0 <= v1;
}

bool ShadowCaster::AddSilhouette(const ShadowCaster& caster, float (&bounds)[4]) const {
    const Instance* owner = caster.Owner();
    if (owner == nullptr || !caster.verticesMeasured_) {
        return false;
    }
    const Matrix4& m = view->viewMatrix;
    for (int k = 0; k < 8; ++k) {
        const Vector3 corner{(k & 1) != 0 ? caster.vertexHigh_.x : caster.vertexLow_.x,
                             (k & 2) != 0 ? caster.vertexHigh_.y : caster.vertexLow_.y,
                             (k & 4) != 0 ? caster.vertexHigh_.z : caster.vertexLow_.z};
        const Vector3 q = TransformPointPlain(TransformPointPlain(corner, owner->worldMatrix), m);
        if (!(q.z > kCasterMinDepth)) {
            return false;
        }
        const float u = (q.x / q.z * view->pixelScale[0] + view->centre[0]) / textureWidth_;
        const float v = (-q.y / q.z * view->pixelScale[1] + view->centre[1]) / textureHeight_;
        if (!std::isfinite(u) || !std::isfinite(v)) {
            return false;
        }
        bounds[0] = std::min(bounds[0], u);
        bounds[1] = std::min(bounds[1], v);
        bounds[2] = std::max(bounds[2], u);
        bounds[3] = std::max(bounds[3], v);
    }
    for (const ShadowCaster* child = caster.firstChild; child != nullptr; child = child->next) {
        if (!AddSilhouette(*child, bounds)) {
            return false;
        }
    }
    return true;
}

void ShadowCaster::EmitFace(const MeshFace& face) {
    const MeshChunk* chunk = face.chunk;
    if (writeCursor == nullptr || writeRoom < 3 || chunk == nullptr) {
        return;
    }
    for (const uint16_t k : face.vertices) {
        if (k >= chunk->vertices.size()) {
            return;
        }
    }
    const Matrix4& m = view->viewMatrix;
    // Most faces of the list fall wholly beside the caster's picture: the projection of the face's sphere
    // tells them at the cost of one point. Within depth z a point off the centre (x, y, z) by at most the
    // radius projects off x / z by at most radius * (z + |x|) / (z * (z - radius)).
    if (const Vector3 c = TransformPointPlain(face.centroid, m); c.z - face.radius > kCasterMinDepth) {
        const float spread = face.radius / (c.z * (c.z - face.radius)) * 1.001f;
        const float u = (c.x / c.z * view->pixelScale[0] + view->centre[0]) / textureWidth_;
        const float v = (-c.y / c.z * view->pixelScale[1] + view->centre[1]) / textureHeight_;
        const float du = spread * (c.z + std::fabs(c.x)) * std::fabs(view->pixelScale[0]) / textureWidth_;
        const float dv = spread * (c.z + std::fabs(c.y)) * std::fabs(view->pixelScale[1]) / textureHeight_;
        if (u + du < pictureU0_ || u - du > pictureU1_ || v + dv < pictureV0_ || v - dv > pictureV1_) {
            return;
        }
    }
    ClipCorner corners[kMaxClippedCorners];
    for (int i = 0; i < 3; ++i) {
        const Vector3 q = TransformPointPlain(chunk->vertices[face.vertices[i]].position, m);
        const float qz = std::max(q.z, kCasterMinDepth);
        // Texture rows run down the picture while view y runs up; the view's centre is its tile's.
        corners[i].u = (q.x / qz * view->pixelScale[0] + view->centre[0]) / textureWidth_;
        corners[i].v = (-q.y / qz * view->pixelScale[1] + view->centre[1]) / textureHeight_;
    }
    // Most faces of the list lie wholly beyond one edge of the square, and the cut would leave nothing of
    // them: they are passed over before the rest of their corners is made.
    const auto allBeyond = [&corners](auto beyond) {
        return beyond(corners[0]) && beyond(corners[1]) && beyond(corners[2]);
    };
    if (allBeyond([this](const ClipCorner& c) { return c.u < pictureU0_; }) ||
        allBeyond([this](const ClipCorner& c) { return c.u > pictureU1_; }) ||
        allBeyond([this](const ClipCorner& c) { return c.v < pictureV0_; }) ||
        allBeyond([this](const ClipCorner& c) { return c.v > pictureV1_; })) {
        return;
    }
    int count = 0;
    bool inside = true;
    for (const uint16_t k : face.vertices) {
        const MeshVertex& vertex = chunk->vertices[k];
        const Vector3& p = vertex.position;
        ClipCorner& c = corners[count++];
        c.x = p.x + kNormalOffset * vertex.normal.x;
        c.y = p.y + kNormalOffset * vertex.normal.y;
        c.z = p.z + kNormalOffset * vertex.normal.z;
        for (int b = 0; b < 4; ++b) {
            c.colour[b] = static_cast<float>(vertex.color >> (24 - 8 * b) & 0xFF);
        }
        inside = inside && c.u >= clipU0_ && c.u <= clipU1_ && c.v >= clipV0_ && c.v <= clipV1_;
    }
    if (inside) {
        for (int i = 0; i < 3; ++i) {
            const ClipCorner& c = corners[i];
            ShadowVertex& out = *writeCursor++;
            out = ShadowVertex{c.x, c.y, c.z, chunk->vertices[face.vertices[i]].color, c.u, c.v};
        }
        writeRoom -= 3;
        vertexCount += 3;
        return;
    }
    // The shadow view looks from kViewDistance away at a few metres, so texture coordinates are as good as
    // linear over a face: the face is cut in them, by the four edges of the square in turn.
    ClipCorner other[kMaxClippedCorners];
    count = ClipPolygon(corners, count, other, [this](const ClipCorner& c) { return c.u - clipU0_; });
    count = ClipPolygon(other, count, corners, [this](const ClipCorner& c) { return clipU1_ - c.u; });
    count = ClipPolygon(corners, count, other, [this](const ClipCorner& c) { return c.v - clipV0_; });
    count = ClipPolygon(other, count, corners, [this](const ClipCorner& c) { return clipV1_ - c.v; });
    if (count < 3 || writeRoom < 3 * (count - 2)) {
        return;
    }
    for (int i = 1; i + 1 < count; ++i) {
        for (const ClipCorner* c : {&corners[0], &corners[i], &corners[i + 1]}) {
            ShadowVertex& out = *writeCursor++;
            out = ShadowVertex{c->x, c->y, c->z, PackColour(c->colour), c->u, c->v};
        }
    }
    writeRoom -= 3 * (count - 2);
    vertexCount += 3 * (count - 2);
}

void Instance::SetShadowActive(int32_t on, int32_t children, int32_t siblings) {
    for (Instance* i = this; i != nullptr; i = children != 0 && siblings != 0 ? i->nextSibling : nullptr) {
        if (children != 0 && i->firstChild != nullptr) {
            i->firstChild->SetShadowActive(on, children, 1);
        }
        if (i->shadowCaster != nullptr) {
            if (on != 0) {
                i->shadowCaster->Enable();
            } else {
                i->shadowCaster->Disable();
            }
        }
    }
}

int Scene::AddShadow(MeshSurface* surface, Instance* parent) {
    // An instance has one caster: a second one would leave the first unreachable from its instance.
    if (surface == nullptr || (surface->owner != nullptr && surface->owner->shadowCaster != nullptr)) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    auto* caster = new (std::nothrow) ShadowCaster(surface, shadowCasterCount);
    if (caster == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    caster->scene = this;
    if (parent != nullptr && parent->shadowCaster != nullptr) {
        AppendToList(parent->shadowCaster->firstChild, caster);
        caster->parentCaster = parent->shadowCaster;
    } else {
        AppendToList(firstShadowCaster, caster);
    }
    ++shadowCasterCount;
    return kEngineOk;
}

void Scene::RemoveShadow(ShadowCaster* caster) {
    if (caster != nullptr) {
        UnlinkCaster(firstShadowCaster, caster);
    }
}

int Scene::DeleteShadowChain(ShadowCaster* caster, int32_t siblings) {
    if (caster == nullptr || caster->scene != this) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    while (caster != nullptr) {
        ShadowCaster* following = siblings != 0 ? caster->next : nullptr;
        if (caster->parentCaster != nullptr) {
            caster->parentCaster->UnlinkChild(caster);
        } else {
            RemoveShadow(caster);
        }
        int32_t freed = 0;
        auto count = [&freed](ShadowCaster*) { ++freed; };
        ForEachCaster(caster->firstChild, count);
        FreeCasterTree(caster);
        shadowCasterCount = std::max(shadowCasterCount - (freed + 1), 0);
        caster = following;
    }
    return kEngineOk;
}

void Scene::UpdateShadowCasters() {
    // Casters added since the textures were made get theirs now.
    if ((settings & kSettingShadowTextures) != 0 && shadowTileCount < shadowCasterCount) {
        CreateShadowTextures();
    }
    if (firstShadowCaster != nullptr) {
        firstShadowCaster->CreateResources(this, 1);
    }
}

void Scene::CreateShadowTextures() {
    const bool tile = gGfxDevice.IsTileRenderer() != 0;
    // Textures made for fewer casters than there are now are made again: per caster on a tile renderer, an
    // atlas with room for them all elsewhere.
    if ((settings & kSettingShadowTextures) != 0 && (tile || shadowTileCount < shadowCasterCount)) {
        ReleaseShadowTextures();
    }
    // The textures a caster chose and the buffer it wrote into belong to the device state being rebuilt.
    auto reset = [](ShadowCaster* c) {
        c->bitmap = nullptr;
        c->writeCursor = nullptr;
        c->writeRoom = 0;
        c->vertexCount = 0;
        c->flags &= ~ShadowCaster::kFlagRendered;
    };
    ForEachCaster(firstShadowCaster, reset);
    if ((settings & kSettingShadowTextures) != 0) {
        return;
    }
    const int32_t wanted = shadowCasterCount <= 0 ? 0 : (tile ? shadowCasterCount : 1);
    if (wanted == 0) {
        return;
    }
    // A tile renderer's casters each get a texture of their own; elsewhere they share the atlas.
    const int32_t largestSide = std::min(ShadowCaster::kAtlasSide, Bitmap2D::kMaxSide);
    // Room for the casters announced as well, so that the atlas is not made again as they come.
    const int32_t planned = std::max(shadowCasterCount, ExpectedCasters());
    const ShadowAtlasLayout atlas =
        tile ? ShadowAtlasLayout{} : PlanShadowAtlas(planned, gGfxDevice.squareTargetSide, largestSide);
    if (!tile && atlas.Capacity() == 0) {
        return;
    }
    // The engine's two spare square targets only held room for render targets such as these.
    for (Texture*& target : gGfxDevice.squareTargets) {
        if (target != nullptr) {
            target->Release();
            delete target;
            target = nullptr;
        }
    }
    Bitmap2D* array = new (std::nothrow) Bitmap2D[static_cast<size_t>(wanted)];
    if (array == nullptr) {
        return;
    }
    const int32_t side = gGfxDevice.squareTargetSide;
    const int32_t width = tile ? side : atlas.width;
    const int32_t height = tile ? side : atlas.height;
    for (int32_t i = 0; i < wanted; ++i) {
        char name[Bitmap2D::kNameSize];
        std::snprintf(name, sizeof name, "SHADOWTEX%.3d", i);
        if (array[i].Create(name, width, height, static_cast<uint32_t>(gGfxDevice.renderTargetFormatCode),
                            kShadowTextureFlags) != kEngineOk) {
            for (int32_t j = 0; j < i; ++j) {
                array[j].Unload();
            }
            delete[] array;
            return;
        }
        array[i].texture->SetKeyColor(kShadowKeyColour);
    }
    // The library frees a listed array by its first record's frame count.
    array[0].SetFrameCount(wanted);
    materialLib.AddBitmaps(array);
    // Both buffers are made here at the size a frame of every caster needs (several megabytes with a full
    // field), so that the first frame with shadows does not stop to make them.
    const int64_t frameVertices =
        static_cast<int64_t>(tile ? shadowCasterCount : planned) * gGfxDevice.shadowBufferVertices;
    if (frameVertices > std::numeric_limits<int32_t>::max() ||
        gGfxDevice.CreateDoubleBuffer(gGfxDevice.shadowBufferVertices) != kEngineOk ||
        gGfxDevice.ReserveDoubleBuffer(static_cast<int32_t>(frameVertices)) != kEngineOk) {
        gGfxDevice.ReleaseDoubleBuffer();
        materialLib.RemoveBitmaps(array);
        return;
    }
    shadowTextures = array;
    shadowTextureCount = wanted;
    shadowTileSide = tile ? side : atlas.tileSide;
    shadowTileColumns = tile ? 1 : atlas.Columns();
    shadowTileCount = tile ? wanted : atlas.Capacity();
    settings |= kSettingShadowTextures;
    ++TextureBuilds();
}

void Scene::ReleaseShadowTextures() {
    if ((settings & kSettingShadowTextures) != 0 && shadowTextures != nullptr) {
        auto forget = [](ShadowCaster* c) { c->bitmap = nullptr; };
        ForEachCaster(firstShadowCaster, forget);
        for (int32_t i = 0; i < shadowTextureCount; ++i) {
            shadowTextures[i].Unload();
        }
        if (materialLib.HoldsBitmaps(shadowTextures)) {
            materialLib.RemoveBitmaps(shadowTextures);
        } else {
            delete[] shadowTextures;
        }
        gGfxDevice.ReleaseDoubleBuffer();
    }
    shadowTextures = nullptr;
    shadowTextureCount = 0;
    shadowTileSide = 0;
    shadowTileColumns = 0;
    shadowTileCount = 0;
    settings &= ~kSettingShadowTextures;
}

void Scene::DeleteInstanceShadow(Instance* instance) {
    if (ShadowCaster* caster = instance->shadowCaster; caster != nullptr) {
        instance->shadowCaster = nullptr;
        while (caster->firstChild != nullptr) {
            caster->RemoveChild(caster->firstChild);
        }
        if (caster->parentCaster != nullptr) {
            caster->parentCaster->UnlinkChild(caster);
        } else {
            RemoveShadow(caster);
        }
        caster->MarkDeleted();
        delete caster;
    }
    // Receiver faces of the instance's tree are about to go: every caster searches again.
    const Instance* top = instance;
    while (top->parent != nullptr) {
        top = top->parent;
    }
    if (std::find(shadowReceivers.begin(), shadowReceivers.end(), top) != shadowReceivers.end()) {
        shadowReceiverGrid.MarkStale();
        auto forget = [](ShadowCaster* c) { c->ForgetReceiverFaces(); };
        ForEachCaster(firstShadowCaster, forget);
    }
}

void Scene::ReleaseShadowCasters() {
    while (ShadowCaster* caster = firstShadowCaster) {
        RemoveShadow(caster);
        FreeCasterTree(caster);
    }
    shadowCasterCount = 0;
}
