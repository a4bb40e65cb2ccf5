#include "engine/height_points.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/vis_group.h"

namespace {

// A face whose normal lies this close to the horizontal has no height to give: seen from above it is a
// line, and the heights below would divide by nearly nothing.
constexpr float kLeastNormalY = 1e-6f;

// A face of a candidate in world coordinates: its corners, unit normal and plane distance (normal . first
// corner).
struct WorldFace {
    Vector3 corners[3];
    Vector3 normal;
    float distance = 0.0f;

    // The height of the face's plane over (x, z).
    float HeightAt(float x, float z) const { return (distance - normal.x * x - normal.z * z) / normal.y; }
};

// False for a face that names vertices, a chunk or a normal that are not there, and for a vertical face.
bool FaceInWorld(const Instance& candidate, const MeshSurface& surface, int32_t index, WorldFace& out) {
    if (index < 0 || index >= surface.GetFaceCount()) {
        return false;
    }
    const MeshFace& face = surface.faces[static_cast<size_t>(index)];
    const MeshChunk* chunk = face.chunk;
    if (chunk == nullptr || face.normalIndex < 0 ||
        static_cast<size_t>(face.normalIndex) >= surface.normals.size()) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        if (face.vertices[k] >= chunk->vertices.size()) {
            return false;
        }
        out.corners[k] = chunk->vertices[face.vertices[k]].position;
    }
    out.normal = surface.normals[static_cast<size_t>(face.normalIndex)].n;
    if ((candidate.flags & Instance::kFlagMoveable) != 0) {
        for (Vector3& corner : out.corners) {
            corner = TransformPointPlain(corner, candidate.worldMatrix);
        }
        out.normal = TransformDirectionPlain(out.normal, candidate.worldMatrix);
    }
    out.distance = Dot(out.normal, out.corners[0]);
    return std::fabs(out.normal.y) >= kLeastNormalY;
}

// Whether p lies inside the face seen from above: no two of the three edge functions in x and z have
// opposite signs. A zero agrees with either sign, so a point on an edge is inside whichever way the face is
// wound.
bool InsideFromAbove(const WorldFace& face, const Vector3& p) {
    int positive = 0;
    int negative = 0;
    for (int k = 0; k < 3; ++k) {
        const Vector3& o = face.corners[k];
        const Vector3& q = face.corners[(k + 1) % 3];
        const float edge = (q.x - o.x) * (p.z - o.z) - (q.z - o.z) * (p.x - o.x);
        positive += edge > 0.0f ? 1 : 0;
        negative += edge < 0.0f ? 1 : 0;
    }
    return positive == 0 || negative == 0;
}

// One point against one face (the candidate's), by the methods the instance's flags select; a single test
// also takes an equal value and sets the single test's states. True when a value was stored. Every face
// under or over the point is weighed by its distance alone, so the nearest is found whatever order the
// faces come in.
bool TestPoint(const Instance& self, HeightPoint& point, Instance* candidate, MeshSurface* surface,
               int32_t index, const WorldFace& face, bool single) {
    if (point.state == HeightPoint::kStateVertexSingle || point.state == HeightPoint::kStatePlaneSingle) {
        return false;
    }
    if (!InsideFromAbove(face, point.world)) {
        return false;
    }
    auto nearer = [single](float value, float stored) {
        return std::fabs(value) < std::fabs(stored) || (single && std::fabs(value) == std::fabs(stored));
    };
    const Vector3& p = point.world;
    bool stored = false;
    if ((self.flags & Instance::kFlagHeightPlaneMethod) != 0) {
        const float value = face.HeightAt(p.x, p.z) - p.y;
        if (nearer(value, point.planeValue)) {
            point.planeValue = value;
            point.state = single ? HeightPoint::kStatePlaneSingle : HeightPoint::kStatePlaneUpdate;
            stored = true;
        }
    }
    if ((self.flags & Instance::kFlagHeightVertexMethod) != 0) {
        const Vector3& v = face.corners[0];
        const float value =
            ((v.x - p.x) * face.normal.x + (v.z - p.z) * face.normal.z) / face.normal.y + (v.y - p.y);
        if (nearer(value, point.distance)) {
            point.distance = value;
            point.state = single ? HeightPoint::kStateVertexSingle : HeightPoint::kStateVertexUpdate;
            stored = true;
        }
    }
    if (stored) {
        point.hitInstance = candidate;
        point.hitSurface = surface;
        point.hitFace = index;
        point.normal = face.normal;
    }
    return stored;
}

// A fresh world matrix for a moveable candidate, its surfaces' cached world places dropped when it moved.
void RefreshCandidate(Instance& candidate) {
    if ((candidate.flags & Instance::kFlagMoveable) != 0 &&
        candidate.UpdateWorldMatrix(nullptr, nullptr) != 0) {
        for (MeshSurface* surface = candidate.firstSurface; surface != nullptr; surface = surface->next) {
            surface->flags &= ~(MeshSurface::kFlagWorldCenter | MeshSurface::kFlagWorldCorners);
        }
    }
}

// The instance's centre (its first surface's, else its origin) from a fresh world matrix, and its points'
// world positions: transformed for the vertex method, as given for the plane method.
Vector3 PreparePoints(Instance& instance) {
    instance.UpdateWorldMatrix(nullptr, instance.firstSurface);
    const Vector3 centre = instance.firstSurface != nullptr
                               ? instance.SurfaceWorldCenter(*instance.firstSurface)
                               : TransformPointPlain(Vector3{}, instance.worldMatrix);
    HeightPointTable& table = *instance.heightPoints;
    const bool transform = (instance.flags & Instance::kFlagHeightVertexMethod) != 0;
    for (int32_t i = 0; i < table.count; ++i) {
        HeightPoint& point = table.points[i];
        point.world = transform ? TransformPointPlain(point.local, instance.worldMatrix) : point.local;
    }
    return centre;
}

// Drops the instance's points onto the height targets of one candidate. Grouped candidates are reached in
// three dimensions, ungrouped ones in x and z only.
void UpdateAgainstSurfaces(Instance& self, const Vector3& centre, Instance& candidate, bool grouped) {
    RefreshCandidate(candidate);
    const bool moveable = (candidate.flags & Instance::kFlagMoveable) != 0;
    HeightPointTable& table = *self.heightPoints;
    for (MeshSurface* surface = candidate.firstSurface; surface != nullptr; surface = surface->next) {
        if ((surface->flags & MeshSurface::kFlagHeightTarget) == 0) {
            continue;
        }
        const Vector3 c = moveable ? candidate.SurfaceWorldCenter(*surface) : surface->center;
        const float dx = c.x - centre.x;
        const float dy = grouped ? c.y - centre.y : 0.0f;
        const float dz = c.z - centre.z;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < surface->radius + table.radius)) {
            continue;
        }
        for (int32_t f = 0; f < surface->GetFaceCount(); ++f) {
            WorldFace face;
            if (!FaceInWorld(candidate, *surface, f, face)) {
                continue;
            }
            for (int32_t i = 0; i < table.count; ++i) {
                TestPoint(self, table.points[i], &candidate, surface, f, face, false);
            }
        }
    }
}

// The candidate and its child tree; the instance itself and hidden instances are passed over.
void UpdateAgainstTree(Instance& self, const Vector3& centre, Instance& candidate, bool grouped) {
    if (&candidate != &self && (candidate.flags & Instance::kFlagHidden) == 0) {
        UpdateAgainstSurfaces(self, centre, candidate, grouped);
    }
    for (Instance* child = candidate.firstChild; child != nullptr; child = child->nextSibling) {
        UpdateAgainstTree(self, centre, *child, grouped);
    }
}

} // namespace

int32_t Instance::CreateHeightPoints(int32_t count, const Vector3* positions) {
    if (count < 0 || count > HeightPointTable::kMaxPoints || (count > 0 && positions == nullptr)) {
        return kEngineError;
    }
    auto table = std::make_unique<HeightPointTable>();
    table->count = count;
    table->points = std::make_unique<HeightPoint[]>(static_cast<size_t>(count));
    Vector3 lo = count > 0 ? positions[0] : Vector3{};
    Vector3 hi = lo;
    for (int32_t i = 0; i < count; ++i) {
        HeightPoint& point = table->points[i];
        point.local = positions[i];
        point.distance = HeightPointTable::kStartValue;
        point.planeValue = HeightPointTable::kStartValue;
        lo = Vector3{std::fmin(lo.x, point.local.x), std::fmin(lo.y, point.local.y),
                     std::fmin(lo.z, point.local.z)};
        hi = Vector3{std::fmax(hi.x, point.local.x), std::fmax(hi.y, point.local.y),
                     std::fmax(hi.z, point.local.z)};
    }
    if (count == 1) {
        table->radius = std::sqrt(Dot(positions[0], positions[0]));
    } else if (count > 1) {
        const Vector3 d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        table->radius = std::sqrt(Dot(d, d)) / 2.0f;
    }
    heightPoints = std::move(table);
    SetHeightMethod(1);
    return kEngineOk;
}

void Instance::FreeHeightPoints() {
    heightPoints.reset();
}

void Instance::SetHeightMethod(int32_t vertex) {
    flags &= ~(kFlagHeightVertexMethod | kFlagHeightPlaneMethod);
    flags |= vertex != 0 ? kFlagHeightVertexMethod : kFlagHeightPlaneMethod;
}

void Instance::EnableHeightPoints(int32_t on) {
    flags = on != 0 ? (flags | kFlagHeightPoints) : (flags & ~kFlagHeightPoints);
}

int32_t Instance::HeightPointsEnabled() const {
    return (flags & kFlagHeightPoints) != 0 ? 1 : 0;
}

int32_t Instance::SetHeightPointLocal(int32_t i, const Vector3* local) {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count || local == nullptr) {
        return kEngineError;
    }
    heightPoints->points[i].local = *local;
    return kEngineOk;
}

int32_t Instance::GetHeightPointWorld(int32_t i, Vector3* world) const {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count || world == nullptr) {
        return kEngineError;
    }
    *world = heightPoints->points[i].world;
    return kEngineOk;
}

float Instance::GetHeightDistance(int32_t i, Vector3* normal) const {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count) {
        return 0.0f;
    }
    const HeightPoint& point = heightPoints->points[i];
    if (normal != nullptr &&
        (point.state == HeightPoint::kStateVertexUpdate || point.state == HeightPoint::kStateVertexSingle)) {
        *normal = point.normal;
    }
    return point.distance;
}

float Instance::GetHeightPlaneValue(int32_t i, Vector3* normal) const {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count) {
        return 0.0f;
    }
    const HeightPoint& point = heightPoints->points[i];
    if (point.state != HeightPoint::kStatePlaneUpdate && point.state != HeightPoint::kStatePlaneSingle) {
        return 0.0f;
    }
    if (normal != nullptr) {
        *normal = point.normal;
    }
    return point.planeValue;
}

void Instance::SetHeightDistance(int32_t i, float value) {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count) {
        return;
    }
    heightPoints->points[i].distance = value;
    heightPoints->points[i].state = HeightPoint::kStateNone;
}

void Instance::SetAllHeightDistances(float value) {
    if (heightPoints == nullptr) {
        return;
    }
    for (int32_t i = 0; i < heightPoints->count; ++i) {
        HeightPoint& point = heightPoints->points[i];
        point.distance = value;
        point.planeValue = value;
        point.state = HeightPoint::kStateNone;
    }
}

void Instance::ClearHeightHits() {
    if (heightPoints == nullptr) {
        return;
    }
    for (int32_t i = 0; i < heightPoints->count; ++i) {
        heightPoints->points[i].hitInstance = nullptr;
        heightPoints->points[i].state = HeightPoint::kStateNone;
    }
}

int32_t Instance::TestHeightPointFace(int32_t i, Instance* candidate, MeshSurface* surface, int32_t index) {
    if (heightPoints == nullptr || i < 0 || i >= heightPoints->count || candidate == nullptr ||
        candidate == this || surface == nullptr || surface->owner != candidate) {
        return 0;
    }
    PreparePoints(*this);
    RefreshCandidate(*candidate);
    HeightPoint& point = heightPoints->points[i];
    WorldFace face;
    if (FaceInWorld(*candidate, *surface, index, face)) {
        TestPoint(*this, point, candidate, surface, index, face, true);
    }
    return point.state != HeightPoint::kStateNone ? 1 : 0;
}

void Scene::UpdateHeightPoints(Instance* instance) {
    if (instance == nullptr || instance->heightPoints == nullptr || instance->heightPoints->count == 0 ||
        instance->HeightPointsEnabled() == 0) {
        return;
    }
    const Vector3 centre = PreparePoints(*instance);
    const float radius = instance->heightPoints->radius;
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage() || group->IsEmpty()) {
            continue;
        }
        const Vector3 d{group->centre.x - centre.x, group->centre.y - centre.y, group->centre.z - centre.z};
        if (!(std::sqrt(Dot(d, d)) <= group->radius + radius)) {
            continue;
        }
        for (Instance* member = group->firstInstance; member != nullptr; member = member->nextSibling) {
            UpdateAgainstTree(*instance, centre, *member, true);
        }
    }
    for (Instance* other = firstInstance; other != nullptr; other = other->nextSibling) {
        UpdateAgainstTree(*instance, centre, *other, false);
    }
}
