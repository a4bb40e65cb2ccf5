#include "engine/probe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/vis_group.h"

namespace {

// The code of the normal's dominant axis, as the face data computes it: x wins only when strictly larger
// than both others, y only when strictly larger than z; even for a positive component.
uint16_t AxisCode(const Vector3& n) {
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    if (ax > ay && ax > az) {
        return n.x > 0.0f ? 0 : 1;
    }
    if (ay > az) {
        return n.y > 0.0f ? 2 : 3;
    }
    return n.z > 0.0f ? 4 : 5;
}

// The edge function of edge o -> q at p, in the plane the axis code projects onto.
float EdgeFunction(uint16_t axisCode, const Vector3& o, const Vector3& q, const Vector3& p) {
    switch (axisCode >> 1) {
    case 0:
        return (q.z - o.z) * (p.y - o.y) - (q.y - o.y) * (p.z - o.z);
    case 1:
        return (p.z - o.z) * (q.x - o.x) - (q.z - o.z) * (p.x - o.x);
    default:
        return (q.y - o.y) * (p.x - o.x) - (p.y - o.y) * (q.x - o.x);
    }
}

// Points on an edge are inside. A code above 5 (a hostile file's) is taken as a z code. Most points a probe's
// crossing gives are outside its face's triangle: the first edge with the point on its outer side decides.
bool InsideTriangle(uint16_t axisCode, const Vector3 (&v)[3], const Vector3& p) {
    const bool positive = (axisCode & 1) == 0;
    const auto inner = [positive](float e) { return positive ? e >= 0.0f : e <= 0.0f; };
    return inner(EdgeFunction(axisCode, v[0], v[1], p)) && inner(EdgeFunction(axisCode, v[1], v[2], p)) &&
           inner(EdgeFunction(axisCode, v[2], v[0], p));
}

// The face's vertices in its chunk; null when the face names vertices or a chunk that are not there.
const MeshVertex* FaceChunkVertices(const MeshFace& face) {
    const MeshChunk* chunk = face.chunk;
    if (chunk == nullptr) {
        return nullptr;
    }
    const size_t count = chunk->vertices.size();
    if (face.vertices[0] >= count || face.vertices[1] >= count || face.vertices[2] >= count) {
        return nullptr;
    }
    return chunk->vertices.data();
}

// A moveable target's matrix rows, when it turns without stretching (orthonormal rows to within 1e-5);
// false when it stretches or skews: every face is then tested in the world.
bool TurnsWithoutStretching(const Matrix4& m, Vector3 (&rows)[3]) {
    rows[0] = Vector3{m.m[0][0], m.m[0][1], m.m[0][2]};
    rows[1] = Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
    rows[2] = Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
    constexpr float kTolerance = 1e-5f;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            const float expected = i == j ? 1.0f : 0.0f;
            if (!(std::fabs(Dot(rows[i], rows[j]) - expected) < kTolerance)) {
                return false;
            }
        }
    }
    return true;
}

// A point of the probes in the mesh frame of a target whose matrix turns without stretching (rows from
// TurnsWithoutStretching), and how much to widen the face test there: the local test only passes over faces
// that are certainly out of reach, so its margin covers the float rounding of both frames. That rounding is
// a few units of the last place of the positions' size (6e-8 of it each), and the rows' allowed skew 1e-5
// of the distance: a centimetre and a ten-thousandth of the size stay far above both at any distance from
// the origin (the per-face test adds a thousandth of each face centroid's size). False when the margin is
// not finite.
bool PointInMeshFrame(const Matrix4& m, const Vector3 (&rows)[3], const Vector3& center, Vector3& local,
                      float& margin) {
    const Vector3 d{center.x - m.m[3][0], center.y - m.m[3][1], center.z - m.m[3][2]};
    local = Vector3{Dot(rows[0], d), Dot(rows[1], d), Dot(rows[2], d)};
    const float spread = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) + std::fabs(m.m[3][0]) +
                         std::fabs(m.m[3][1]) + std::fabs(m.m[3][2]);
    margin = 0.01f + 1e-4f * spread;
    return std::isfinite(margin);
}

// At most this many probes' ends are passed over in the mesh frame; a larger table tests every face.
constexpr int32_t kMaxCulledEnds = 32;

} // namespace

int32_t Instance::CreateProbes(const ProbeSegment* segments, int32_t count) {
    if (segments == nullptr || count < 0) {
        count = 0;
    }
    // The new table is made before the old one goes, so that it never takes the old one's address: a
    // probe test whose callback replaced the table notices the change by the address.
    std::unique_ptr<ProbeTable> table(new (std::nothrow) ProbeTable());
    if (table == nullptr) {
        probeTable.reset();
        return kEngineOk;
    }
    if (count > 0) {
        table->probes.reset(new (std::nothrow) ProbeEntry[static_cast<size_t>(count)]);
        table->events.reset(new (std::nothrow) CollisionEvent[static_cast<size_t>(count)]);
        if (table->probes == nullptr || table->events == nullptr) {
            count = 0;
        }
    }
    table->count = count;
    // Without a surface the instance's own origin stands for the centre.
    const Vector3 center = firstSurface != nullptr ? firstSurface->center : Vector3{};
    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        ProbeEntry& probe = table->probes[i];
        probe.start = segments[i].start;
        probe.end = segments[i].end;
        const float toStart = DistanceSquared(center, probe.start);
        const float toEnd = DistanceSquared(center, probe.end);
        largest = std::fmax(largest, std::fmax(toStart, toEnd));
    }
    table->radius = std::sqrt(largest);
    probeTable = std::move(table);
    return kEngineOk;
}

void Instance::SetProbe(const ProbeSegment& segment, int32_t i) {
    if (probeTable == nullptr || i < 0 || i >= probeTable->count) {
        return;
    }
    probeTable->probes[i].start = segment.start;
    probeTable->probes[i].end = segment.end;
}

int32_t Instance::GetProbeHit(int32_t i, CollisionEvent* out) const {
    if (probeTable == nullptr || i < 0 || i >= probeTable->count) {
        return 0;
    }
    const ProbeEntry& probe = probeTable->probes[i];
    if ((probe.state & ProbeEntry::kStateHit) == 0) {
        return 0;
    }
    if (out != nullptr) {
        *out = probeTable->events[i];
    }
    return 1;
}

int32_t Instance::ProbeHitCount() const {
    return probeTable != nullptr ? probeTable->hitCount : 0;
}

void Instance::ClearProbeHits(int32_t i) {
    if (probeTable == nullptr) {
        return;
    }
    int32_t first = i;
    int32_t last = i;
    if (i == ProbeTable::kAllProbes) {
        first = 0;
        last = probeTable->count - 1;
    } else if (i < 0 || i >= probeTable->count) {
        return;
    }
    for (int32_t k = first; k <= last; ++k) {
        if ((probeTable->probes[k].state & ProbeEntry::kStateHit) != 0) {
            --probeTable->hitCount;
        }
        probeTable->probes[k].state &= ~ProbeEntry::kStateHit;
        probeTable->events[k].hitSurface = nullptr;
    }
}

void Instance::SetCollisionTarget(int32_t on) {
    if (firstSurface == nullptr) {
        return;
    }
    if (on != 0) {
        firstSurface->flags |= MeshSurface::kFlagCollisionTarget;
    } else {
        firstSurface->flags &= ~MeshSurface::kFlagCollisionTarget;
    }
}

int32_t Instance::IsCollisionTarget() const {
    return firstSurface != nullptr && (firstSurface->flags & MeshSurface::kFlagCollisionTarget) != 0 ? 1 : 0;
}

Vector3 Instance::ProbeCentre() {
    UpdateWorldMatrix(nullptr, firstSurface);
    return firstSurface != nullptr ? SurfaceWorldCenter(*firstSurface)
                                   : TransformPointPlain(Vector3{}, worldMatrix);
}

Vector3 Instance::PrepareProbes() {
    const Vector3 center = ProbeCentre();
    for (int32_t i = 0; i < probeTable->count; ++i) {
        ProbeEntry& probe = probeTable->probes[i];
        // Probes that share their start (a car's all leave one point) share its turn into the world.
        const ProbeEntry* before = i > 0 ? &probeTable->probes[i - 1] : nullptr;
        probe.startWorld =
            before != nullptr && std::memcmp(&probe.start, &before->start, sizeof(Vector3)) == 0
                ? before->startWorld
                : TransformPointPlain(probe.start, worldMatrix);
        probe.endWorld = TransformPointPlain(probe.end, worldMatrix);
    }
    return center;
}

void Instance::TestProbes(Instance* target, uint32_t testFlags) {
    gEngineRecords.probeHitCount = 0;
    if (target == this || target == nullptr || probeTable == nullptr) {
        return;
    }
    const Vector3 center = PrepareProbes();
    if (!SphereReaches(*target, center) || (testFlags & ProbeTable::kTestFaces) == 0) {
        return;
    }
    TestProbeFaces(target, *target->firstSurface, center, false);
}

bool Instance::ProbesMayReach(Instance* target) {
    if (target == this || target == nullptr || probeTable == nullptr) {
        return false;
    }
    return SphereReaches(*target, ProbeCentre());
}

bool Instance::SphereReaches(Instance& target, const Vector3& center) {
    if ((target.flags & kFlagHidden) != 0 || probeTable->count == 0) {
        return false;
    }
    MeshSurface* surface = target.firstSurface;
    const bool moveable = (target.flags & kFlagMoveable) != 0;
    Vector3 targetCenter;
    if (moveable) {
        target.UpdateWorldMatrix(nullptr, surface);
        if (surface != nullptr) {
            targetCenter = target.SurfaceWorldCenter(*surface);
        }
    }
    if (surface == nullptr || (surface->flags & MeshSurface::kFlagCollisionTarget) == 0) {
        return false;
    }
    if (!moveable) {
        targetCenter = surface->center;
    }
    const float reach = surface->radius + probeTable->radius;
    return DistanceSquared(targetCenter, center) < reach * reach;
}

// The faces of a static target are in the world already and carry their plane from build time; a moveable
// target's are turned into the world here, face by face, and only as far as a test needs them. A probe
// raises at most one event per call: a segment through the edge two faces share (the diagonal of a timing
// line's quad) crosses both, and a crossing must reach the trigger once. The event is that of the crossing
// nearest the probe's start.
int32_t Instance::TestProbeFaces(Instance* target, MeshSurface& surface, const Vector3& center,
                                 bool searching) {
    ProbeTable& table = *probeTable;
    const bool moveable = (target->flags & kFlagMoveable) != 0;
    const Matrix4& targetMatrix = target->worldMatrix;
    const size_t normalCount = surface.normals.size();
    auto takesPart = [searching](const ProbeEntry& probe) {
        return !searching ||
               (probe.state & (ProbeEntry::kStateActive | ProbeEntry::kStateHit)) == ProbeEntry::kStateActive;
    };
    for (int32_t i = 0; i < table.count; ++i) {
        table.probes[i].crossed = false;
    }
    Vector3 localCenter;
    float margin = 0.0f;
    Vector3 rows[3];
    const bool localCull = moveable && TurnsWithoutStretching(targetMatrix, rows) &&
                           PointInMeshFrame(targetMatrix, rows, center, localCenter, margin);
    // When every probe taking part starts at one point (a car's probes all leave its centre), a face whose
    // plane has that point behind it can raise nothing: no probe crosses it from the front. Found in the
    // mesh frame before the face is turned into the world, with an allowance far above the rounding of
    // either frame's arithmetic, so that only faces the world test would reject are passed over.
    bool sharedStart = false;
    Vector3 localStart;
    Vector3 startWorld;
    float behindAllowance = 0.0f;
    if (localCull) {
        const ProbeEntry* first = nullptr;
        sharedStart = true;
        for (int32_t i = 0; i < table.count && sharedStart; ++i) {
            const ProbeEntry& probe = table.probes[i];
            if (!takesPart(probe)) {
                continue;
            }
            if (first == nullptr) {
                first = &probe;
            }
            sharedStart = std::memcmp(&probe.startWorld, &first->startWorld, sizeof(Vector3)) == 0;
        }
        float startMargin = 0.0f;
        sharedStart = sharedStart && first != nullptr &&
                      PointInMeshFrame(targetMatrix, rows, first->startWorld, localStart, startMargin);
        behindAllowance = 0.01f + 0.1f * (startMargin + margin);
        if (sharedStart) {
            startWorld = first->startWorld;
        }
    }
    // With one start, a face can raise something only when some probe ends behind its plane: a face with
    // every end in front of it (most of a nearby car's faces that face mine) is passed over, found in the
    // mesh frame with the same kind of allowance. The ends' sphere passes over a face far from them with
    // one product.
    Vector3 localEnds[kMaxCulledEnds];
    // The probe each end belongs to.
    int32_t endProbe[kMaxCulledEnds];
    int32_t endCount = 0;
    Vector3 endCentre;
    float endRadius = 0.0f;
    float endAllowance = 0.0f;
    Vector3 segments[kMaxCulledEnds];
    float inverseSquared[kMaxCulledEnds];
    float segmentAllowance = 0.0f;
    bool endCull = sharedStart;
    if (endCull) {
        float endMargin = 0.0f;
        for (int32_t i = 0; i < table.count && endCull; ++i) {
            const ProbeEntry& probe = table.probes[i];
            if (!takesPart(probe)) {
                continue;
            }
            float m = 0.0f;
            endCull = endCount < kMaxCulledEnds &&
                      PointInMeshFrame(targetMatrix, rows, probe.endWorld, localEnds[endCount], m);
            endMargin = std::fmax(endMargin, m);
            if (endCull) {
                endProbe[endCount] = i;
            }
            ++endCount;
        }
        endCull = endCull && endCount > 0;
        if (endCull) {
            Vector3 sum{};
            for (int32_t k = 0; k < endCount; ++k) {
                sum = Vector3{sum.x + localEnds[k].x, sum.y + localEnds[k].y, sum.z + localEnds[k].z};
            }
            const float inverse = 1.0f / static_cast<float>(endCount);
            endCentre = Vector3{sum.x * inverse, sum.y * inverse, sum.z * inverse};
            float farthest = 0.0f;
            for (int32_t k = 0; k < endCount; ++k) {
                farthest = std::fmax(farthest, DistanceSquared(endCentre, localEnds[k]));
            }
            endRadius = std::sqrt(farthest) * 1.001f;
            endAllowance = 0.01f + 0.1f * (endMargin + margin);
            segmentAllowance = 0.01f + margin + endMargin + behindAllowance;
            endCull = std::isfinite(endRadius) && std::isfinite(segmentAllowance);
            for (int32_t k = 0; k < endCount; ++k) {
                const Vector3& e = localEnds[k];
                segments[k] = Vector3{e.x - localStart.x, e.y - localStart.y, e.z - localStart.z};
                const float squared = Dot(segments[k], segments[k]);
                inverseSquared[k] = squared > 0.0f ? 1.0f / squared : 0.0f;
            }
        }
    }
    // The ends (bits by end number) whose probe's segment comes within reach of a sphere (mesh frame): a
    // face a probe crosses holds the crossing, so a run of faces none of whose spheres a segment reaches is
    // passed over whole by that probe, and by every probe when no segment reaches it (the probes of a car
    // beside mine reach few of its runs, and a kept run few of them).
    const auto endsNear = [&](const Vector3& centre, float reach, uint32_t ends) {
        const float need = reach + segmentAllowance;
        const float needSquared = need * need * 1.0001f;
        const Vector3 w{centre.x - localStart.x, centre.y - localStart.y, centre.z - localStart.z};
        uint32_t near = 0;
        for (uint32_t bits = ends; bits != 0; bits &= bits - 1) {
            const int32_t k = std::countr_zero(bits);
            const Vector3& d = segments[k];
            const float along = std::clamp(Dot(w, d) * inverseSquared[k], 0.0f, 1.0f);
            const Vector3 q{w.x - along * d.x, w.y - along * d.y, w.z - along * d.z};
            near |= Dot(q, q) > needSquared ? 0u : 1u << k;
        }
        return near;
    };
    const uint32_t allEnds = endCount >= 32 ? ~0u : (1u << endCount) - 1u;
    // Runs of faces wholly out of reach are passed over as a whole (only with the runs made for these faces,
    // and only where every face of a run would be passed over one by one below).
    const bool runCull = localCull && table.radius + margin > 0.0f &&
                         surface.faceRuns.size() == (surface.faces.size() + MeshSurface::kFaceRunLength - 1) /
                                                        MeshSurface::kFaceRunLength;
    // The spheres of the faces the runs were made from; without runs each face's own.
    const MeshSurface::FaceSphere* spheres =
        runCull && surface.faceSpheres.size() == surface.faces.size() ? surface.faceSpheres.data() : nullptr;
    // The ends whose probe's segment may reach the box of those spheres: the box holds every face, grown as
    // the spheres' reach is, so a segment clear of it by more than the allowance crosses none (half of a
    // nearby car's probes point away from it). Told from the segment's own box, on any axis.
    const auto endsNearBox = [&](const Vector3& lo, const Vector3& hi) {
        uint32_t ends = allEnds;
        // Every end is finite here (the mesh-frame points were): plain comparisons do.
        const float clear = segmentAllowance * 1.001f;
        for (int32_t k = 0; k < endCount; ++k) {
            const Vector3& e = localEnds[k];
            const Vector3& s = localStart;
            const bool apart = lo.x - std::max(s.x, e.x) > clear || std::min(s.x, e.x) - hi.x > clear ||
                               lo.y - std::max(s.y, e.y) > clear || std::min(s.y, e.y) - hi.y > clear ||
                               lo.z - std::max(s.z, e.z) > clear || std::min(s.z, e.z) - hi.z > clear;
            ends &= apart ? ~(1u << k) : ~0u;
        }
        return ends;
    };
    const uint32_t boxEnds = endCull && spheres != nullptr && surface.faceBoxUsable
                                 ? endsNearBox(surface.faceBoxLo, surface.faceBoxHi)
                                 : allEnds;
    // The same tests with the tight bounds of the faces as their vertices are now (made again here when a
    // vertex moved since): a probe passes over a run or a face when either bounds say it may, so that a
    // dent that moved a face out of its sphere leaves it as unseen as before. tightEnds: the ends whose
    // probe's segment may reach the tight box.
    const bool tight = endCull && spheres != nullptr && surface.UpdateTightBounds();
    const uint32_t tightEnds =
        tight && surface.tightBoxUsable ? endsNearBox(surface.tightBoxLo, surface.tightBoxHi) : allEnds;
    // The box of the segments of those ends (mesh frame): a run whose sphere keeps clear of it, grown as the
    // segment test below grows it, is reached by none of them, told with one test instead of one a segment.
    struct SegmentsBox {
        Vector3 lo;
        Vector3 hi;
        // The sum of the corners' magnitudes: what the rounding allowances scale with.
        float size = 0.0f;
    };
    const auto boxOfSegments = [&](uint32_t ends) {
        SegmentsBox box{localStart, localStart};
        if (!endCull) {
            return box;
        }
        for (uint32_t bits = ends; bits != 0; bits &= bits - 1) {
            const Vector3& e = localEnds[std::countr_zero(bits)];
            box.lo = Vector3{std::min(box.lo.x, e.x), std::min(box.lo.y, e.y), std::min(box.lo.z, e.z)};
            box.hi = Vector3{std::max(box.hi.x, e.x), std::max(box.hi.y, e.y), std::max(box.hi.z, e.z)};
        }
        box.size = std::fabs(box.lo.x) + std::fabs(box.lo.y) + std::fabs(box.lo.z) + std::fabs(box.hi.x) +
                   std::fabs(box.hi.y) + std::fabs(box.hi.z);
        return box;
    };
    const SegmentsBox boxSegments = boxOfSegments(boxEnds);
    // A sphere (mesh frame) whose reach, grown as the segment test grows it (and by a thousandth, a
    // millimetre and a hundred-thousandth of the sizes on top), keeps clear of a box of segments is reached
    // by none of them: told with one test instead of one a segment.
    const auto clearOf = [&](const SegmentsBox& box, const Vector3& c, float reach) {
        const float clearance = (reach + segmentAllowance) * 1.001f + 1e-3f +
                                1e-5f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + box.size);
        const Vector3 out{std::max({box.lo.x - c.x, 0.0f, c.x - box.hi.x}),
                          std::max({box.lo.y - c.y, 0.0f, c.y - box.hi.y}),
                          std::max({box.lo.z - c.z, 0.0f, c.z - box.hi.z})};
        return Dot(out, out) > clearance * clearance;
    };
    const uint32_t tightBoxEnds = boxEnds & tightEnds;
    const MeshSurface::FaceSphere* tightSpheres = tight ? surface.tightSpheres.data() : nullptr;
    const SegmentsBox tightSegments = boxOfSegments(tightBoxEnds);
    // The faces go in blocks of a run's length, in their order: the sphere tests of a block pick the faces
    // in reach first, and their face records, vertices and normals are asked for from memory together (a
    // nearby car's mesh is rarely in the cache) before the first is needed.
    // With the end cull and no probe near the faces' box, no face is looked at.
    const size_t faceCount = endCull && tightBoxEnds == 0 ? 0 : surface.faces.size();
    for (size_t blockStart = 0; blockStart < faceCount; blockStart += MeshSurface::kFaceRunLength) {
        // With the tight bounds: the ends whose probes may cross a face of this block as the faces are now
        // (first, as most runs of a car beside mine are out of reach of its probes by these).
        uint32_t tightBlockEnds = tightBoxEnds;
        if (tight) {
            const MeshSurface::FaceRun& run = surface.tightRuns[blockStart / MeshSurface::kFaceRunLength];
            if (run.reach >= 0.0f) {
                if (clearOf(tightSegments, run.centre, run.reach)) {
                    continue;
                }
                tightBlockEnds = endsNear(run.centre, run.reach, tightBoxEnds);
                if (tightBlockEnds == 0) {
                    continue;
                }
            }
        }
        // With the end cull: the ends whose probes may cross a face of this block.
        uint32_t blockEnds = boxEnds;
        if (runCull) {
            const MeshSurface::FaceRun& run = surface.faceRuns[blockStart / MeshSurface::kFaceRunLength];
            const float need = run.reach + table.radius + margin;
            if (run.reach >= 0.0f) {
                if (DistanceSquared(localCenter, run.centre) > need * need * 1.0001f) {
                    continue;
                }
                if (endCull) {
                    // The segment test's reach, widened by a thousandth, a millimetre and a
                    // hundred-thousandth of the sizes: far above the rounding of either test.
                    const Vector3& c = run.centre;
                    const float clearance =
                        (run.reach + segmentAllowance) * 1.001f + 1e-3f +
                        1e-5f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + boxSegments.size);
                    const Vector3 out{std::max({boxSegments.lo.x - c.x, 0.0f, c.x - boxSegments.hi.x}),
                                      std::max({boxSegments.lo.y - c.y, 0.0f, c.y - boxSegments.hi.y}),
                                      std::max({boxSegments.lo.z - c.z, 0.0f, c.z - boxSegments.hi.z})};
                    if (Dot(out, out) > clearance * clearance) {
                        continue;
                    }
                    blockEnds = endsNear(run.centre, run.reach, boxEnds);
                    if (blockEnds == 0) {
                        continue;
                    }
                }
            }
        }
        const size_t blockEnd = std::min(blockStart + MeshSurface::kFaceRunLength, faceCount);
        // With the end cull: the box of the segments of the block's ends (mesh frame), as for the runs.
        const SegmentsBox blockSegments = boxOfSegments(blockEnds);
        // The ends both bounds keep, and the box of their segments for the tight face spheres.
        const uint32_t keptEnds = blockEnds & tightBlockEnds;
        if (tight && keptEnds == 0) {
            continue;
        }
        const SegmentsBox tightBlockSegments = tight ? boxOfSegments(keptEnds) : blockSegments;
        uint32_t inReach[MeshSurface::kFaceRunLength];
        size_t inReachCount = 0;
        for (size_t faceIndex = blockStart; faceIndex < blockEnd; ++faceIndex) {
            const Vector3& c =
                spheres != nullptr ? spheres[faceIndex].centre : surface.faces[faceIndex].centroid;
            const float faceRadius =
                spheres != nullptr ? spheres[faceIndex].radius : surface.faces[faceIndex].radius;
            if (tight && tightSpheres[faceIndex].radius >= 0.0f &&
                clearOf(tightBlockSegments, tightSpheres[faceIndex].centre,
                        tightSpheres[faceIndex].radius +
                            1e-3f * (std::fabs(tightSpheres[faceIndex].centre.x) +
                                     std::fabs(tightSpheres[faceIndex].centre.y) +
                                     std::fabs(tightSpheres[faceIndex].centre.z)))) {
                continue;
            }
            if (endCull && faceRadius >= 0.0f) {
                // A face whose sphere, grown as the per-face segment test grows it (and by a thousandth, a
                // millimetre and a hundred-thousandth of the sizes on top), keeps clear of the box is
                // reached by none of the block's segments: passed over before its vertices are read. This
                // stands for the probes' sphere below, which it is tighter than beside a car.
                const float size = std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z);
                const float clearance = (faceRadius + 1e-3f * size + segmentAllowance) * 1.001f + 1e-3f +
                                        1e-5f * (size + blockSegments.size);
                const Vector3 out{std::max({blockSegments.lo.x - c.x, 0.0f, c.x - blockSegments.hi.x}),
                                  std::max({blockSegments.lo.y - c.y, 0.0f, c.y - blockSegments.hi.y}),
                                  std::max({blockSegments.lo.z - c.z, 0.0f, c.z - blockSegments.hi.z})};
                if (Dot(out, out) > clearance * clearance) {
                    continue;
                }
            } else if (localCull) {
                // Most of a car's faces are far from the other car's probes: passed over without turning
                // each into the world.
                const float wide = faceRadius + table.radius + margin +
                                   1e-3f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z));
                if (wide > 0.0f && DistanceSquared(localCenter, c) > wide * wide) {
                    continue;
                }
            } else {
                // With the mesh-frame culls this test comes after them, on the few faces they keep.
                const Vector3 centroid = moveable ? TransformPointPlain(c, targetMatrix) : c;
                const float faceReach = faceRadius + table.radius;
                if (DistanceSquared(center, centroid) > faceReach * faceReach) {
                    continue;
                }
            }
            __builtin_prefetch(&surface.faces[faceIndex]);
            inReach[inReachCount++] = static_cast<uint32_t>(faceIndex);
        }
        // The chunk vertices of each face in reach (null: the face names a normal, chunk or vertices that
        // are not there).
        const MeshVertex* faceVertices[MeshSurface::kFaceRunLength];
        for (size_t k = 0; k < inReachCount; ++k) {
            const MeshFace& face = surface.faces[inReach[k]];
            const MeshVertex* vertices =
                face.normalIndex >= 0 && static_cast<size_t>(face.normalIndex) < normalCount
                    ? FaceChunkVertices(face)
                    : nullptr;
            faceVertices[k] = vertices;
            if (vertices != nullptr) {
                __builtin_prefetch(&vertices[face.vertices[0]].position);
                __builtin_prefetch(&surface.normals[static_cast<size_t>(face.normalIndex)]);
            }
        }
        for (size_t slot = 0; slot < inReachCount; ++slot) {
            const MeshVertex* vertices = faceVertices[slot];
            if (vertices == nullptr) {
                continue;
            }
            const MeshFace& face = surface.faces[inReach[slot]];
            const Vector3& c = spheres != nullptr ? spheres[inReach[slot]].centre : face.centroid;
            const float faceRadius = spheres != nullptr ? spheres[inReach[slot]].radius : face.radius;
            // The first vertex decides the culls below; the other two are read only for a face they keep.
            Vector3 v[3];
            v[0] = vertices[face.vertices[0]].position;
            Vector3 normal = surface.normals[static_cast<size_t>(face.normalIndex)].n;
            if (sharedStart && Dot(normal, Vector3{localStart.x - v[0].x, localStart.y - v[0].y,
                                                   localStart.z - v[0].z}) < -behindAllowance) {
                continue;
            }
            // The ends that may be behind the face's plane, of the probes that may reach its block: only
            // their probes can cross it.
            uint32_t behindEnds = 0;
            if (endCull) {
                const Vector3 toCentre{endCentre.x - v[0].x, endCentre.y - v[0].y, endCentre.z - v[0].z};
                if (Dot(normal, toCentre) - endRadius > endAllowance) {
                    continue;
                }
                for (uint32_t bits = keptEnds; bits != 0; bits &= bits - 1) {
                    const int32_t k = std::countr_zero(bits);
                    const Vector3& e = localEnds[k];
                    behindEnds |=
                        Dot(normal, Vector3{e.x - v[0].x, e.y - v[0].y, e.z - v[0].z}) > endAllowance
                            ? 0u
                            : 1u << k;
                }
                // And of those, the probes whose segment reaches the face's own sphere, grown as the runs'
                // spheres grow it (a face without a usable sphere keeps them all).
                if (behindEnds != 0 && faceRadius >= 0.0f) {
                    const float grown =
                        faceRadius + 1e-3f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z));
                    behindEnds = endsNear(c, grown, behindEnds);
                }
                // And by the face's tight sphere, grown the same way.
                const MeshSurface::FaceSphere* bound = tight ? &tightSpheres[inReach[slot]] : nullptr;
                if (behindEnds != 0 && bound != nullptr && bound->radius >= 0.0f) {
                    const Vector3& t = bound->centre;
                    const float grown =
                        bound->radius + 1e-3f * (std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z));
                    behindEnds = endsNear(t, grown, behindEnds);
                }
                if (behindEnds == 0) {
                    continue;
                }
            }
            if (localCull) {
                // The face's sphere in the world within reach of the probes' (as above without the mesh-frame
                // culls).
                const Vector3 centroid = TransformPointPlain(c, targetMatrix);
                const float faceReach = faceRadius + table.radius;
                if (DistanceSquared(center, centroid) > faceReach * faceReach) {
                    continue;
                }
            }
            v[1] = vertices[face.vertices[1]].position;
            v[2] = vertices[face.vertices[2]].position;
            float distance = face.planeDistance;
            uint16_t axisCode = face.axisCode;
            if (moveable) {
                normal = TransformDirectionPlain(normal, targetMatrix);
                for (Vector3& vertex : v) {
                    vertex = TransformPointPlain(vertex, targetMatrix);
                }
                distance = Dot(normal, v[0]);
                axisCode = AxisCode(normal);
            }
            // With one start its side of the plane is the same for every probe: a face it is not in front
            // of is crossed by none.
            const float sharedSide = sharedStart ? Dot(normal, startWorld) : 0.0f;
            if (sharedStart && !(sharedSide > distance)) {
                continue;
            }

            // Probe i against the face, in the world.
            const auto testProbe = [&](int32_t i) {
                ProbeEntry& probe = table.probes[i];
                const float s = sharedStart ? sharedSide : Dot(normal, probe.startWorld);
                const float t = Dot(normal, probe.endWorld);
                if (!(s > distance && t < distance)) {
                    return;
                }
                const float fraction = (distance - s) / (t - s);
                if (probe.crossed && !(fraction < probe.crossing)) {
                    return;
                }
                const Vector3 point{probe.startWorld.x + fraction * (probe.endWorld.x - probe.startWorld.x),
                                    probe.startWorld.y + fraction * (probe.endWorld.y - probe.startWorld.y),
                                    probe.startWorld.z + fraction * (probe.endWorld.z - probe.startWorld.z)};
                if (!InsideTriangle(axisCode, v, point)) {
                    return;
                }
                probe.crossed = true;
                probe.crossing = fraction;
                probe.type = 1;
                CollisionEvent& event = table.events[i];
                event.probingInstance = this;
                event.hitInstance = target;
                event.hitSurface = &surface;
                event.material = face.chunk->material;
                event.probeIndex = i;
                event.face = &face;
                event.userWord = 0;
                event.normal = normal;
                event.hitPoint = point;
                event.distance = std::sqrt(DistanceSquared(point, probe.endWorld));
            };
            if (endCull) {
                // In probe order, as below.
                for (uint32_t bits = behindEnds; bits != 0; bits &= bits - 1) {
                    testProbe(endProbe[std::countr_zero(bits)]);
                }
                continue;
            }
            for (int32_t i = 0; i < table.count; ++i) {
                if (takesPart(table.probes[i])) {
                    testProbe(i);
                }
            }
        }
    }

    int32_t raised = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        ProbeEntry& probe = table.probes[i];
        if (!probe.crossed) {
            continue;
        }
        probe.crossed = false;
        if ((probe.state & ProbeEntry::kStateHit) == 0) {
            ++table.hitCount;
        }
        probe.state |= ProbeEntry::kStateHit;
        ++gEngineRecords.probeHitCount;
        ++raised;
        // The callbacks get a copy: one that moves or clears this instance's probes cannot change the
        // event under the dispatcher.
        CollisionEvent event = table.events[i];
        RaiseCollisionEvent(event);
        // A callback that replaced the probe table ends the test: the probes above are gone.
        if (probeTable.get() != &table) {
            return -1;
        }
    }
    return raised;
}

int32_t Instance::TestProbesAgainstInstance(Instance* target, const Vector3& center, uint32_t targetFlags) {
    if (target == nullptr || target == this || (target->flags & kFlagHidden) != 0) {
        return 0;
    }
    const bool moveable = (target->flags & kFlagMoveable) != 0;
    if (moveable && target->UpdateWorldMatrix(nullptr, nullptr) != 0) {
        for (MeshSurface* surface = target->firstSurface; surface != nullptr; surface = surface->next) {
            surface->flags &= ~(MeshSurface::kFlagWorldCenter | MeshSurface::kFlagWorldCorners);
        }
    }
    int32_t raised = 0;
    for (MeshSurface* surface = target->firstSurface; surface != nullptr; surface = surface->next) {
        if ((surface->flags & targetFlags) != targetFlags) {
            continue;
        }
        const Vector3 targetCenter = moveable ? target->SurfaceWorldCenter(*surface) : surface->center;
        const float reach = surface->radius + probeTable->radius;
        if (!(DistanceSquared(targetCenter, center) < reach * reach)) {
            continue;
        }
        const int32_t hits = TestProbeFaces(target, *surface, center, true);
        if (hits < 0) {
            return -1;
        }
        raised += hits;
    }
    return raised;
}

namespace {

// The active probes of the table, and how many of them hold a hit.
void CountActiveProbes(const ProbeTable& table, int32_t& active, int32_t& resolved) {
    active = 0;
    resolved = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        const uint32_t state = table.probes[i].state;
        if ((state & ProbeEntry::kStateActive) != 0) {
            ++active;
            resolved += (state & ProbeEntry::kStateHit) != 0 ? 1 : 0;
        }
    }
}

} // namespace

void Instance::TestProbesAgainstCandidates(uint32_t targetFlags) {
    gEngineRecords.probeHitCount = 0;
    if (probeTable == nullptr) {
        return;
    }
    const Vector3 center = PrepareProbes();
    int32_t active = 0;
    int32_t resolved = 0;
    CountActiveProbes(*probeTable, active, resolved);
    gEngineRecords.probeHitCount = resolved;
    if (resolved >= active) {
        return;
    }
    // By index: a callback may add or remove candidates.
    const std::vector<Instance*>& candidates = gEngineRecords.probeCandidates;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (TestProbesAgainstInstance(candidates[k], center, targetFlags) < 0) {
            return;
        }
    }
}

namespace {

// Calls visit with the instance and every instance of its child tree; stops when visit returns true.
template <typename Visit> bool VisitTree(Instance* instance, Visit& visit) {
    if (visit(instance)) {
        return true;
    }
    for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        if (VisitTree(child, visit)) {
            return true;
        }
    }
    return false;
}

} // namespace

void Instance::TestProbesAgainstScene(uint32_t targetFlags) {
    gEngineRecords.probeHitCount = 0;
    Scene* scene = gEngineRecords.sceneListHead;
    if (probeTable == nullptr || scene == nullptr) {
        return;
    }
    const Vector3 center = PrepareProbes();
    int32_t active = 0;
    int32_t resolved = 0;
    CountActiveProbes(*probeTable, active, resolved);
    gEngineRecords.probeHitCount = resolved;
    if (resolved >= active) {
        return;
    }
    // True (stop) after the first instance that gave a hit, or when a callback replaced the probe table.
    auto test = [&](Instance* target) { return TestProbesAgainstInstance(target, center, targetFlags) != 0; };
    for (VisGroup* group = scene->firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage() || group->IsEmpty()) {
            continue;
        }
        const float reach = group->radius + probeTable->radius;
        if (!(DistanceSquared(group->centre, center) <= reach * reach)) {
            continue;
        }
        for (Instance* member = group->firstInstance; member != nullptr; member = member->nextSibling) {
            if (VisitTree(member, test)) {
                return;
            }
        }
    }
    for (Instance* instance = scene->firstInstance; instance != nullptr; instance = instance->nextSibling) {
        if (VisitTree(instance, test)) {
            return;
        }
    }
}

void Instance::SetProbeActive(int32_t i, int32_t on) {
    if (probeTable == nullptr || i < 0 || i >= probeTable->count) {
        return;
    }
    uint32_t& state = probeTable->probes[i].state;
    state = on != 0 ? (state | ProbeEntry::kStateActive) : (state & ~ProbeEntry::kStateActive);
}
